#pragma once
// The two tool bars of the song page: the Copy / Paste / Insert / Delete
// buttons of the song chain, and the ring of 16 pattern buttons with the four
// bank buttons from which patterns are dragged onto the bars. During song
// playback the ring lights the playing pattern. Neither bar writes to the
// engine.
//
// Thread contract: message thread only.

#include "gui/toolkit/vek_switch_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekPatternRecallInfoReader;
class VekSongChainView;
class VekTimer;
class ZuGuiInterface;

// A switch button that draws one letter over its images.
class VekSwitchButtonLetter : public VekSwitchButton
{
public:
    VekSwitchButtonLetter (ZuGuiInterface* inGui, int inParameterId, const juce::String& inLetter,
                           const juce::Image (&inImages)[8]);
    const juce::String& GetLetter() const { return letter; }
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    juce::String letter;
};

class VekSongToolBar : public juce::Component, public juce::Button::Listener
{
public:
    enum ButtonIndex { kCopy, kPaste, kInsert, kDelete, kButtonCount };

    VekSongToolBar (ZuGuiInterface* inGui, VekPatternRecallInfoReader* inPatternStore, VekSongChainView* inChain);
    ~VekSongToolBar() override;

    void buttonClicked (juce::Button*) override;
    void SetSelectionState (bool inNoSelection);
    // The copied pattern values: the Paste and Insert tooltips name them.
    void SetCopiedList (const std::vector<int>& inValues);

    VekSwitchButtonLetter& GetButton (int inIndex) { return *buttons[static_cast<size_t> (inIndex)]; }
    juce::Label& GetCaption (int inIndex) { return *captions[static_cast<size_t> (inIndex)]; }

private:
    ZuGuiInterface* gui;
    VekPatternRecallInfoReader* patternStore;
    VekSongChainView* chain;
    std::array<std::unique_ptr<VekSwitchButtonLetter>, kButtonCount> buttons;
    std::array<std::unique_ptr<juce::Label>, kButtonCount> captions;
    bool somethingCopied = false;
};

// A bank button of the ring: lit while its bank plays.
class VekBankSelectButton : public VekSwitchButton
{
public:
    VekBankSelectButton (int inBank, const juce::Image (&inImages)[8], const juce::Image& inPlaying,
                         const juce::Image& inPlayingOver);
    bool playing = false;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;

private:
    juce::Image playingImage, playingOverImage;
};

// A pattern button of the ring: the source of pattern drags onto the bars.
class VekPatternSelectButton : public ZuSwitchButton
{
public:
    VekPatternSelectButton (int inIndex, const juce::Image* const (&inImages)[8], const juce::Image& inPlaying,
                            const juce::Image& inPlayingOver);
    int GetIndex() const { return index; }
    // bank x 16 + index.
    int value;
    bool playing = false;
    bool IsDragging() const { return dragging; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;

private:
    int index;
    bool dragging = false;
    juce::Image playingImage, playingOverImage;
};

class VekPatternSelectorToolBar : public juce::Component, public juce::Button::Listener
{
public:
    VekPatternSelectorToolBar (ZuGuiInterface* inGui, VekTimer* inTimer);
    ~VekPatternSelectorToolBar() override;

    void buttonClicked (juce::Button*) override;
    void resized() override;
    // exclusive: only the playing pattern and bank are lit; else only those
    // two take inOn. An empty bar (255) lights nothing.
    void ShowPlayingPattern (bool inOn, int inValue, bool inExclusive);

    VekBankSelectButton& GetBankButton (int inBank) { return *banks[static_cast<size_t> (inBank)]; }
    VekPatternSelectButton& GetPatternButton (int inIndex) { return *patterns[static_cast<size_t> (inIndex)]; }

    static constexpr const char* kDragDescription = "SONGPatternDrag";

private:
    ZuGuiInterface* gui;
    VekTimer* timer;
    std::array<std::unique_ptr<VekBankSelectButton>, 4> banks;
    std::array<std::unique_ptr<VekPatternSelectButton>, 16> patterns;
    std::array<std::array<juce::Image, 8>, 16> patternImages;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The replica's pattern recall section: the song-mode button, and on the
// larger controller a ring of sixteen pattern buttons with four bank
// buttons. A pattern click asks the engine for that pattern (or, with song
// mode on, record armed and the transport stopped, writes it into the song
// as an undoable edit); the lit buttons follow the engine's current bank
// and pattern, erase mode and the controller lights. Pattern and bank
// buttons are dragged onto each other to copy or (Ctrl) swap, dragged out of
// the window as MIDI files, and Ctrl-clicked to learn a MIDI note (the
// toolkit's draggable buttons).
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

class VekPatternRecallDraggableImageButton;
class VekPatternDraggableImageButton;

// Song mode with record armed and the transport stopped: a pattern chosen
// on the replica goes into the song rather than playing.
bool IsSongEditFromReplica (ZuGuiInterface* inGui);
// Writes the song entry at inPosition as one undoable step through the
// editor's command layer; false when there is no editor or store.
bool WriteSongEntryFromReplica (ZuGuiInterface* inGui, VekPatternRecallInfoReader* inPatterns, int inPosition, int inEntry);

class VekPatternRecallSection : public UIEventSender,
                                public VekSection,
                                public juce::Button::Listener,
                                public ZuParameterListener,
                                public ZuKernelListener
{
public:
    explicit VekPatternRecallSection (const VekPanelContext& inContext);
    ~VekPatternRecallSection() override;

    virtual void ReloadImages();
    ZuSwitchButton& GetSongModeButton() { return *songModeButton; }

    void Refresh() override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

protected:
    static bool HitsChild (juce::Component& inChild, juce::Point<int> inPoint);

    VekPatternRecallInfoReader* patternStore;
    ZuSwitchButton* songModeButton = nullptr;
    juce::Point<int> songModeOrigin { 0, 0 };

private:
    // Last: removed before the members the callbacks read.
    KernelListenerSubscription kernelSubscription;
    ParameterSubscription parameterSubscription;
};

class VekZelkoPatternRecallSection : public VekPatternRecallSection, public ZuGuiMessageListener
{
public:
    explicit VekZelkoPatternRecallSection (const VekPanelContext& inContext);
    ~VekZelkoPatternRecallSection() override;

    void ReloadImages() override;
    void Refresh() override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;

    VekPatternRecallDraggableImageButton& GetBankButton (int inBank) { return *banks[static_cast<size_t> (inBank)]; }
    VekPatternDraggableImageButton& GetPatternButton (int inPattern) { return *patterns[static_cast<size_t> (inPattern)]; }
    int GetCurrentBank() const { return currentBank; }
    int GetCurrentPattern() const { return currentPattern; }
    int GetRequestedPattern() const { return requestedPattern; }

private:
    void RecallOrRecord (int inPattern, int inBank);
    void RequestBank (int inBank);
    void RequestPattern (int inPattern);
    void Show (int inPattern, int inBank);
    void LightAll (bool inAll);
    static std::array<int, 8> BankImages (int inBank);
    static std::array<int, 8> PatternImages (int inPattern);

    std::array<VekPatternRecallDraggableImageButton*, 4> banks {};
    std::array<VekPatternDraggableImageButton*, 16> patterns {};
    int currentBank = 0, currentPattern = 0;
    int requestedBank = -1, requestedPattern = -1;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription patternParameters;
};

} // namespace CORVANE_ZELKO_NUVO

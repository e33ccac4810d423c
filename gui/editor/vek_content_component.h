#pragma once
// The editor window's body inside its main viewport: the controller replica
// between two framed screens that slide open and closed (the sequencer
// screen above it, the studio screen below it), the two pairs of open/close
// buttons on the replica's edges, and the drag of a pattern out of the
// window as a MIDI file. The component grows and shrinks with the screens;
// the replica is rebuilt whole when the controller layout changes.
//
// Thread contract: message thread only. The slides run on JUCE's component
// animator; the two closing timers stop when their slide has ended and when
// the component is destroyed.

#include "gui/editor/vek_main_window_body.h"

#include <functional>

namespace CORVANE_ZELKO_NUVO {

// A screen's open/close button on the replica's edge (direction 1 upper
// pair, 0 lower pair), drawn from registry images 3 to 6.
class VekOpenClosePanelButton : public juce::Button
{
public:
    VekOpenClosePanelButton (ZuGuiInterface* inGui, int inDirection);
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    int GetDirection() const { return direction; }

private:
    int direction;
    juce::Image images[4];
};

class VekContentComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::MultiTimer,
                            public juce::ChangeListener,
                            public ZuGuiMessageListener,
                            public juce::DragAndDropContainer
{
public:
    static constexpr int kSlideMs = 1000;

    // inViewport: the editor's main viewport (borrowed, may be null).
    // onSizeLimits: the editor's size-limit update, run after every closing tick.
    VekContentComponent (const VekPanelContext& inContext, juce::Viewport* inViewport, std::function<void()> onSizeLimits);
    ~VekContentComponent() override;

    void SetPreset (CorvanePreset* inPreset);
    CorvanePreset* GetPreset() const { return currentPreset; }
    // Page 0 instrument edit, 1 mixer, 2 library, 3 studio.
    void OpenStudioScreen (bool inOpen, int inPage);
    // Page 1 sequencer, 2 song, 3 preferences, 0 unchanged.
    void OpenSequencerScreen (bool inOpen, int inPage);
    int GetPanelTop() const { return mainPanel != nullptr ? mainPanel->getY() : 0; }
    void RebuildForLayout();
    void ToggleWhiteLook();

    VekMainPanel* GetMainPanel() const { return mainPanel.get(); }
    VekTopPanel& GetTopPanel() { return *topPanel; }
    VekSeqPanel& GetSeqPanel() { return *seqPanel; }
    VekScreenComponent& GetSequencerScreen() { return *sequencerScreen; }
    VekScreenComponent& GetStudioScreen() { return *studioScreen; }
    VekOpenClosePanelButton& GetButton (bool inUpper, bool inLeft) { return inUpper ? (inLeft ? upperLeft : upperRight) : (inLeft ? lowerLeft : lowerRight); }
    int GetPendingStudioPage() const { return pendingStudioPage; }
    int GetMainPanelBuildCount() const { return mainPanelBuilds; }

    // Writes the pattern (0-63) as a MIDI file for a drag out of the window;
    // an empty File when it cannot. Set by the editor.
    std::function<juce::File (int inPattern)> exportPattern;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback (int inTimerId) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& inDetails,
                                               juce::StringArray& outFiles, bool& outCanMove) override;

private:
    void BuildMainPanel();
    void AddButtons();
    void ShowStudioPage (int inPage);
    void PostLayout (int inWhat, int inValue);

    VekPanelContext context;
    ZuGuiInterface* gui;
    juce::Viewport* viewport;
    std::function<void()> updateSizeLimits;
    CorvanePreset* currentPreset = nullptr;
    std::unique_ptr<VekTopPanel> topPanel;
    std::unique_ptr<VekSeqPanel> seqPanel;
    std::unique_ptr<VekScreenComponent> sequencerScreen, studioScreen;
    std::unique_ptr<VekMainPanel> mainPanel;
    VekOpenClosePanelButton upperLeft, upperRight, lowerLeft, lowerRight;
    juce::ComponentAnimator animator;
    int pendingStudioPage = -1;
    int mainPanelBuilds = 0;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
};

} // namespace CORVANE_ZELKO_NUVO

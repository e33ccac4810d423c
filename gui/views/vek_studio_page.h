#pragma once
// The studio page: the 16 instrument strips in four groups of four (each
// group a column that slides open and shut under its own button) and the
// instrument edit view between the columns in the edit modes. Without
// strips it shows a background picture; on the "Techno Box" picture the
// pads play on a click and flash when their notes arrive.
//
// Display modes: 0 no strips; 1 eight strips (1-8, or 9-16 with the second
// half) in two columns; 2 as 1 with the edit view; 3 all sixteen in four
// columns; 4 sixteen compact strips in two columns with the edit view.
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"
#include "gui/views/vek_mini_drum_strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekInstrumentEditView;

class VekStudioView : public VekPageView,
                      public UIEventSender,
                      public juce::Button::Listener,
                      public CorvaneMidiManagerListener,
                      public ZuParameterListener,
                      public ZuGuiMessageListener,
                      public juce::DragAndDropContainer,
                      public juce::MultiTimer,
                      public VekMiniDrumViewListener
{
public:
    enum Background { kNoBackground = 1, kPictures = 2, kTechnoBox = 3 };

    explicit VekStudioView (const VekPanelContext& inContext);
    ~VekStudioView() override;

    // VekPageView
    void SetPreset (CorvanePreset* inPreset) override;
    void SetStudioMode (int inMode, int inPad) override;

    void SetDisplayMode (int inMode, int inInstrument);
    void SetSecondHalf (bool inOn);
    void SetShowAllPads (bool inOn);

    int GetDisplayMode() const { return displayMode; }
    int GetSelectedInstrument() const { return selectedInstrument; }
    int GetBackground() const { return background; }
    int GetDragSource() const { return dragSource; }
    float GetFlashLevel (int inPad) const { return flashLevels[static_cast<size_t> (inPad & 15)]; }
    VekMiniDrumView& GetStrip (int inIndex) { return *strips[static_cast<size_t> (inIndex & 15)]; }
    juce::Component& GetGroup (int inGroup) { return *groups[static_cast<size_t> (inGroup & 3)]; }
    ZuSwitchButton& GetGroupButton (int inButton) { return *groupButtons[static_cast<size_t> (inButton % 6)]; }
    VekInstrumentEditView* GetEditView() const { return editView.get(); }
    // The background menu's choice (1 none, 2 pictures, 3 Techno Box).
    void ApplyBackgroundChoice (int inChoice);

    // Component
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void timerCallback (int inTimerId) override;

    // Listeners
    void OnNote (int inNote, bool inOn) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;

    // VekMiniDrumViewListener
    void SetDragSource (int inStrip) override { dragSource = inStrip; }
    void DropOn (int inStrip) override;
    void EditInstrument (int inStrip, bool inOn) override;
    void HighlightInstrument (int inStrip, bool inOn) override;
    void InstrumentPresetChanged (int inStrip) override;

private:
    void LayOut();
    void UpdateStripVisibility();
    void SlideGroup (int inButton, bool inOpen);
    int StripUnder (juce::Point<int> inPoint) const;
    bool FlashWouldBeCovered() const;
    void StartFlashTimer();
    void PaintTechnoBox (juce::Graphics&);
    void PaintPictures (juce::Graphics&);

    VekPanelContext context;
    VekPresetFilterManager* filterManager;
    std::array<std::unique_ptr<juce::Component>, 4> groups;
    std::array<std::unique_ptr<VekMiniDrumView>, 16> strips;
    std::unique_ptr<VekInstrumentEditView> editView;
    std::array<std::unique_ptr<ZuSwitchButton>, 6> groupButtons;
    juce::Image pictureMode1, pictureMode0, technoBox, alternatePicture;
    float crossFade = -1.0f;
    int crossFadeFrom = 0;
    CorvanePreset* currentPreset = nullptr;
    int selectedInstrument = 0;
    int displayMode = 0;
    int dragSource = -1;
    static constexpr int kStripHeight = 80, kCompactStripHeight = 35, kColumnWidth = 179, kTopMargin = 26, kLeftMargin = 5,
                         kRowGap = 9, kColumnGap = 7;
    juce::ComponentAnimator animator;
    int background = kNoBackground;
    bool alternateLook = false;
    int pressedPad = -1;
    bool secondHalf = false;
    bool showAll = false;
    std::array<float, 16> flashLevels {};
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
};

} // namespace CORVANE_ZELKO_NUVO

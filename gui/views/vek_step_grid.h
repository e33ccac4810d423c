#pragma once
// The sequencer's editing views and the step grid of one track.
//
// VekSeqMouseEditableComponent decides whether a press starts an edit (a
// band from 15 px below the top to 4 px above the bottom), opens one undo
// transaction for the whole press and hands every mouse position of it to
// EditAt. The step grid and the automation graph derive from it.
//
// VekSequencerStepsComponent shows the 16 steps of its track on the shown
// page of the current pattern: a click toggles a step, a drag paints the new
// state over the steps it crosses. For the current instrument's track the
// press goes to the engine as the controller's step button; every other
// track is written through undoable pattern actions. A MIDI file or sliced
// loop dropped on the grid fills the current pattern.
//
// Thread contract: message thread only.

#include "gui/toolkit/ui_event_sender.h"
#include "gui/views/vek_step_buttons.h"
#include "midi/blink_timer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

struct PatternStore;
class VekUIEventManager;

class VekSeqMouseEditableComponent : public juce::Component, public UIEventSender, public ZuParameterListener
{
public:
    VekSeqMouseEditableComponent (ZuGuiInterface* inGui, int inTrack, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                                  VekUIEventManager* inCommands);
    ~VekSeqMouseEditableComponent() override;

    // One mouse position of an edit; true when something changed (repaint).
    virtual bool EditAt (int x, int y, const juce::MouseEvent&) = 0;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    int GetTrack() const { return track; }
    bool IsEditing() const { return editing; }
    int GetStartStep() const { return startStep; }

protected:
    void PassToParent (const juce::MouseEvent&, void (juce::Component::*inHandler) (const juce::MouseEvent&));
    // The grid position under x: clamped into the 16 steps.
    int PositionAt (int x) const;
    PatternStore* Store() const;

    VekUIEventManager* commands;
    int stepWidth = 40;
    int firstStepX = 1;
    int track;
    bool dragged = false;
    bool editing = false;
    int startStep = -1;
    float startValue = 0.0f;
    int lastStep = -1;

private:
    // Last: removed before the members the callbacks read.
    ParameterSubscription previewSubscription;
};

class VekSequencerStepsComponent : public VekSeqMouseEditableComponent,
                                   public VekTimerListener,
                                   public ZuGuiMessageListener,
                                   public juce::FileDragAndDropTarget,
                                   public juce::ChangeListener
{
public:
    // Strip kind 0: a track row's grid; any other kind the controller
    // replica's step strip, with the controller's cells (the smaller
    // controller's with inTovik) and their second-function labels.
    VekSequencerStepsComponent (ZuGuiInterface* inGui, int inTrack, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                                VekUIEventManager* inCommands, int inStripKind = 0, bool inTovik = false);
    ~VekSequencerStepsComponent() override;

    bool EditAt (int x, int y, const juce::MouseEvent&) override;
    // One step of the shown page (position 0-15) on or off.
    virtual void SetStep (int inPosition, bool inOn);
    virtual void RefreshFromPattern();
    virtual void LayoutButtons();

    VekStepSeqButton& GetButton (int inPosition) { return *buttons[static_cast<size_t> (inPosition & 15)]; }
    int GetStripKind() const { return stripKind; }
    // Section strips: the step buttons' labels for the controller layout and state.
    void SetStepLabels (int inLayout, int inState);
    int GetPatternLength() const { return patternLength; }
    int GetShownPage() const { return page; }
    bool IsDropHighlighted() const { return getComponentEffect() != nullptr; }

    void resized() override { LayoutButtons(); }
    void paintOverChildren (juce::Graphics&) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void OnBlink (int inItemIndex, bool inPhase) override;
    // Undo and redo of steps the engine set (the controller's step presses)
    // tell no view: the grid re-reads the store after every undo step.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { RefreshFromPattern(); }

    bool isInterestedInFileDrag (const juce::StringArray& inFiles) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& inFiles, int x, int y) override;
    virtual void MidiFileDropped (const juce::String& inPath);
    virtual void RexFileDropped (const juce::String& inPath);

private:
    void SetPlayStep (int inStep);
    void PerformPatternAction (int inKind, int inBank, int inPattern, int inStep, uint32_t inNew, uint32_t inOld);

    int stripKind;
    juce::UndoManager* undoManager = nullptr;
    std::array<std::unique_ptr<VekStepSeqButton>, 16> buttons;
    int page = 0;
    bool accentMode = false;
    int playStep = -1;
    int numerator = 4, denominator = 4;
    int stepsPerWholeNote = 16;
    int patternLength = 16;
    juce::DropShadowEffect dropShadow;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription gridParameters;
};

// The grid of one track row of the sequencer page.
class VekTrackStepComp : public VekSequencerStepsComponent
{
public:
    using VekSequencerStepsComponent::VekSequencerStepsComponent;
};

} // namespace CORVANE_ZELKO_NUVO

/*
 * Turns mouse gestures over a row of sixteen cells into edits of one track's steps, and keeps the
 * cells showing what the pattern store holds. The base class filters presses to an editing band,
 * remembers the start step and hands each position to EditAt; the row's EditAt decides which cells
 * change and passes them to SetStep. From there an edit goes either to the engine as a parameter
 * or through an undoable action on the store. The way back is RefreshFromPattern, which parameter
 * changes, track messages and delayed calls run to reread the shown page. The playing light is
 * moved separately by SetPlayStep and OnBlink.
 */
#include "gui/views/vek_step_grid.h"

#include "gui/editor/vek_pattern_file_helper.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_sequencer_support.h"
#include "patterns/pattern_store.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

using namespace seq;

namespace {
constexpr int kPlayBlinkItem = 50;
const int kGridListened[] = { kParam_PlayState, kParam_Pattern, kParam_Page, kParam_HeldSteps, kParam_CurrentStep, kParam_AccentMode };
} // namespace

//==============================================================================
VekSeqMouseEditableComponent::VekSeqMouseEditableComponent (ZuGuiInterface* inGui, int inTrack, VekTimer* inBlinkTimer,
                                                            VekTimer* inSecondTimer, VekUIEventManager* inCommands)
    : UIEventSender (inGui, inBlinkTimer, inSecondTimer), commands (inCommands), track (juce::jlimit (0, 15, inTrack))
{
    previewSubscription = ParameterSubscription (gui, this);
    for (int i = 0; i < 16; ++i)
        previewSubscription.Add (kParam_FirstStepPreview + i);
}

VekSeqMouseEditableComponent::~VekSeqMouseEditableComponent() = default;

PatternStore* VekSeqMouseEditableComponent::Store() const { return LiveStore (commands); }

int VekSeqMouseEditableComponent::PositionAt (int x) const
{
    // The clamp allows the right edge itself, so the result needs its own limit: with firstStepX 0
    // and stepWidth 40, x 95 gives 2, x 640 gives 16 cut to 15, and a negative x gives 0.
    const int clamped = juce::jlimit (firstStepX, firstStepX + 16 * stepWidth, x);
    return juce::jmin ((clamped - firstStepX) / juce::jmax (1, stepWidth), 15);
}

void VekSeqMouseEditableComponent::PassToParent (const juce::MouseEvent& e,
                                                 void (juce::Component::*inHandler) (const juce::MouseEvent&))
{
    if (auto* parent = getParentComponent())
        (parent->*inHandler) (e.getEventRelativeTo (parent));
}

void VekSeqMouseEditableComponent::mouseDown (const juce::MouseEvent& e)
{
    const int y = e.y, height = getHeight();
    // Presses in the top 15 and bottom 3 pixel rows go to the parent: at a height of 59, y 15 to
    // 55 edits.
    if (y < 15 || y > height - 4)
    {
        PassToParent (e, &juce::Component::mouseDown);
        return;
    }
    editing = true;
    startStep = PositionAt (e.x);
    startValue = static_cast<float> (height - juce::jmin (y, height)) / static_cast<float> (juce::jmax (1, height));
    // -1 tells EditAt that the next call is the first of this gesture.
    lastStep = -1;
    // Opened once per press, so the undo actions of one whole drag are taken back together.
    if (auto* undo = gui->GetUndoManager())
        undo->beginNewTransaction ("Pattern Edit");
    if (EditAt (e.x, e.y, e))
        repaint();
}

void VekSeqMouseEditableComponent::mouseDrag (const juce::MouseEvent& e)
{
    dragged = true;
    if (editing)
    {
        if (EditAt (e.x, e.y, e))
            repaint();
    }
    else
        PassToParent (e, &juce::Component::mouseDrag);
}

void VekSeqMouseEditableComponent::mouseUp (const juce::MouseEvent&)
{
    dragged = false;
    editing = false;
    startStep = -1;
    lastStep = -1;
}

void VekSeqMouseEditableComponent::mouseEnter (const juce::MouseEvent& e) { PassToParent (e, &juce::Component::mouseEnter); }
void VekSeqMouseEditableComponent::mouseExit (const juce::MouseEvent& e) { PassToParent (e, &juce::Component::mouseExit); }

//==============================================================================
VekSequencerStepsComponent::VekSequencerStepsComponent (ZuGuiInterface* inGui, int inTrack, VekTimer* inBlinkTimer,
                                                        VekTimer* inSecondTimer, VekUIEventManager* inCommands, int inStripKind,
                                                        bool inTovik)
    : VekSeqMouseEditableComponent (inGui, inTrack, inBlinkTimer, inSecondTimer, inCommands),
      stripKind (inStripKind), dropShadow()
{
    setName ("VekTrackStepComp " + juce::String (track + 1));
    dropShadow.setShadowProperties (juce::DropShadow (PaletteColour (Palette::stepGridInkColourId).withAlpha (0.6f), 4, {}));
    for (int i = 0; i < 16; ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        if (stripKind == 0)
            button = std::make_unique<VekPatternViewSeqStepButton> (i, gui);
        else if (inTovik)
            button = std::make_unique<VekTovikSeqStepButton> (i, gui);
        else
            button = std::make_unique<VekHWSeqStepButton> (i, gui);
        addAndMakeVisible (*button);
    }
    SetStepLabels (IntParameter (gui, kParam_ControllerLayout), IntParameter (gui, kParam_ControllerPresent));
    LayoutButtons();
    RefreshFromPattern();
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_TRACK_CHANGED });
    gridParameters = ParameterSubscription (gui, this, kGridListened);
    if (stripKind != 0)
        for (int id : { kParam_ControllerLayout, kParam_ControllerPresent })
            gridParameters.Add (id);
    undoManager = gui->GetUndoManager();
    if (undoManager != nullptr)
        undoManager->addChangeListener (this);
}

VekSequencerStepsComponent::~VekSequencerStepsComponent()
{
    if (undoManager != nullptr)
        undoManager->removeChangeListener (this);
    // The component holds a bare pointer to dropShadow, a member that is destroyed before the
    // component base.
    setComponentEffect (nullptr);
}

void VekSequencerStepsComponent::SetStepLabels (int inLayout, int inState)
{
    if (stripKind == 0)
        return;
    for (int i = 0; i < 16 && i < kToolbarLabelCount; ++i)
    {
        // State 1 keeps label 12 and clears 13, state 3 does the reverse; in other states layout 0
        // keeps 12 and layout 1 keeps 13. A cleared text still goes to SetLabel, which replaces
        // the old label.
        juce::String text = kToolbarLabels[i];
        // "Tune" and "Metro" belong to one controller each, and only in some of its states.
        if (i == 12 && ((inLayout == 1 && inState != 1) || inState == 3))
            text.clear();
        if (i == 13 && ((inLayout == 0 && inState != 3) || inState == 1))
            text.clear();
        if (auto* hw = dynamic_cast<VekHWSeqStepButton*> (buttons[static_cast<size_t> (i)].get()))
            hw->SetLabel (text, this);
    }
}

void VekSequencerStepsComponent::LayoutButtons()
{
    // Uses the same origin and width as PositionAt; if the two differed, a click would edit
    // another cell than the one under the mouse.
    for (int i = 0; i < 16; ++i)
        buttons[static_cast<size_t> (i)]->setBounds (i * stepWidth + firstStepX, 0, stepWidth, 59);
}

bool VekSequencerStepsComponent::EditAt (int x, int, const juce::MouseEvent&)
{
    const int position = PositionAt (x);
    if (startStep < 0)
        return false;
    // Read anew at each call. A press on an empty step 3 sets it; once its cell shows the hit, a
    // drag over step 5 finds startOn true and sets that step too, so a drag spreads the start
    // step's new state.
    const bool startOn = GetButton (startStep).on;
    if (lastStep == -1)
    {
        lastStep = position;
        // A disabled step (beyond the pattern's end) cannot be set.
        if (! GetButton (position).isEnabled())
            return false;
        SetStep (position, ! startOn);
        return true;
    }
    // Coming back to the start step must not toggle it again, and movement within one cell does
    // nothing.
    if (position == lastStep || position == startStep)
        return false;
    lastStep = position;
    if (! GetButton (position).isEnabled() || GetButton (position).on == startOn)
        return false;
    SetStep (position, startOn);
    return true;
}

void VekSequencerStepsComponent::SetStep (int inPosition, bool inOn)
{
    const int position = juce::jlimit (0, 15, inPosition);
    // The engine path needs all four conditions: this row's track is the current instrument, pad
    // mode is not 1, and tune and song mode are 0. Otherwise the store is edited from here.
    if (track == CurrentInstrument (gui) && gui->GetParameter (kParam_PadMode) != 1.0f && gui->GetParameter (kParam_TuneMode) == 0.0f
        && gui->GetParameter (kParam_SongMode) == 0.0f)
    {
        // The engine edits its own track as the controller's step button
        // would; the grid shows what it stored once the next blocks ran.
        gui->SetValue (kParam_HeldSteps, static_cast<float> (position), false);
        // The delayed calls may come after the row is deleted; the safe pointer then reads null.
        // The second call catches a store that had not changed after 30 ms.
        juce::Component::SafePointer<VekSequencerStepsComponent> self (this);
        for (int delayMs : { 30, 120 })
            juce::Timer::callAfterDelay (delayMs, [self] {
                if (self != nullptr)
                    self->RefreshFromPattern();
            });
        return;
    }
    PatternStore* store = Store();
    if (store == nullptr)
        return;
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    // The store counts steps on through the pages: page 2, position 5 is step 37.
    const int step = CurrentPage (gui) * 16 + position;
    if (accentMode)
        PerformPatternAction (3, bank, pattern, step, inOn ? 1u : 0u,
                              static_cast<uint32_t> (GetStepAccent (*store, bank, pattern, step, track)));
    else
    {
        int velocity = 64;
        // The parameter is scaled by 127 and truncated, so 0.5 gives 63. With the fixed velocity
        // off a new hit gets 64.
        if (gui->GetParameter (kParam_FixedPadVelocityOn) != 0.0f)
            velocity = juce::jlimit (0, 127, static_cast<int> (gui->GetParameter (kParam_FixedPadVelocity) * 127.0f));
        PerformPatternAction (2, bank, pattern, step, inOn ? static_cast<uint32_t> (velocity) : 0u,
                              static_cast<uint32_t> (GetStepVelocity (*store, bank, pattern, step, track)));
    }
    GetButton (position).on = inOn;
    GetButton (position).repaint();
}

void VekSequencerStepsComponent::PerformPatternAction (int inKind, int inBank, int inPattern, int inStep, uint32_t inNew,
                                                       uint32_t inOld)
{
    auto* action = new VekPatternAction (inKind, inBank, inPattern, inStep, track, inNew, inOld, Store(), commands, 0);
    // The undo manager takes ownership of the action; without one the action has to be run and
    // deleted here, and cannot be undone.
    if (auto* undo = gui->GetUndoManager())
        undo->perform (action, {});
    else
    {
        action->perform();
        delete action;
    }
}

void VekSequencerStepsComponent::RefreshFromPattern()
{
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    const int oldPage = page;
    page = CurrentPage (gui);
    accentMode = gui->GetParameter (kParam_AccentMode) > 0.0f;
    const PatternStore* store = Store();
    if (store != nullptr)
    {
        patternLength = CORVANE_ZELKO_NUVO::GetPatternLength (*store, bank, pattern);
        stepsPerWholeNote = StepsPerWholeNote (GetPatternResolution (*store, bank, pattern));
        GetPatternSignature (*store, bank, pattern, numerator, denominator);
    }
    // With 16 steps per whole note and a denominator of 4 this is 4, so steps 0, 4, 8 and 12 get a
    // marker. With 12 and 8 it is 1.5: steps 0, 3, 6 and so on fall on whole beats, and the steps
    // between give a fraction.
    const float stepsPerBeat = static_cast<float> (stepsPerWholeNote) / static_cast<float> (juce::jmax (1, denominator));
    for (int i = 0; i < 16; ++i)
    {
        auto& button = GetButton (i);
        const int step = page * 16 + i;
        const int value = store == nullptr ? 0
                          : accentMode     ? GetStepAccent (*store, bank, pattern, step, track)
                                           : GetStepVelocity (*store, bank, pattern, step, track);
        // Called on its own line: behind an || it could be skipped and the mode left unset.
        bool changed = button.SetAccentMode (accentMode);
        const float beats = static_cast<float> (step) / stepsPerBeat;
        const bool marker = std::floor (beats) == beats;
        changed = changed || button.on != (value != 0) || button.beatMarker != marker || button.isEnabled() != (step < patternLength);
        button.on = value != 0;
        button.beatMarker = marker;
        button.setEnabled (step < patternLength);
        if (changed)
            button.repaint();
    }
    if (oldPage != page)
        repaint();
}

void VekSequencerStepsComponent::SetPlayStep (int inStep)
{
    const int shown = CurrentPage (gui);
    // The page may have moved before its own change notice came; the light must go by the page now
    // shown.
    if (shown != page)
        RefreshFromPattern();
    if (playStep >= 0)
        GetButton (playStep % 16).SetPlaying (false);
    playStep = inStep;
    // The sign is tested first because -1 / 16 is 0 in C++ and would match page 0. On page 2 step
    // 37 lights cell 5; a step on another page lights none.
    if (inStep >= 0 && inStep / 16 == page)
        GetButton (inStep % 16).SetPlaying (true);
}

void VekSequencerStepsComponent::paintOverChildren (juce::Graphics& g)
{
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font();
    font.setHeight (12.0f);
    g.setFont (font);
    g.setColour (PaletteColour (Palette::stepGridInkColourId));
    // Numbers run on through the pages: page 1 shows 17 to 32.
    for (int i = 0; i < 16; ++i)
        g.drawFittedText (juce::String (page * 16 + i + 1), 16 + i * stepWidth, 34, 22, 20, juce::Justification::centred, 1);
}

void VekSequencerStepsComponent::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_CurrentStep)
    {
        // A NaN or infinity has no int value, so it counts as no step. 63 is the last step of four
        // pages of 16.
        SetPlayStep (std::isfinite (inValue) ? juce::jlimit (-1, 63, static_cast<int> (inValue)) : -1);
        RefreshFromPattern();
    }
    else if (inId == kParam_PlayState && inValue == 0.0f)
    {
        // Stopped: the engine's last step report may have been its final
        // playing step (a stop between two reports sends none after it).
        SetPlayStep (-1);
    }
    else if (inId == kParam_Pattern || inId == kParam_Page || inId == kParam_HeldSteps || inId == kParam_AccentMode || inId == kParam_FirstStepPreview + track)
        RefreshFromPattern();
    else if (inId == kParam_ControllerPresent && stripKind != 0)
        SetStepLabels (IntParameter (gui, kParam_ControllerLayout), static_cast<int> (inValue));
    else if (inId == kParam_ControllerLayout && stripKind != 0)
        SetStepLabels (static_cast<int> (inValue), IntParameter (gui, kParam_ControllerPresent));
}

void VekSequencerStepsComponent::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inType != kGuiMessage_TRACK_CHANGED || inMessage == nullptr || inMessage->GetIntCount() < 1)
        return;
    // The low 16 bits name the track and the rest is ignored here: 0x20003 means track 3. A value
    // of 16 refreshes the row whatever its track.
    const int target = inMessage->GetInts()[0] & 0xFFFF;
    if (target == track || target == 16)
        RefreshFromPattern();
}

void VekSequencerStepsComponent::OnBlink (int inItemIndex, bool inPhase)
{
    // Switches the light of the play step on and off while its page is shown; other item numbers
    // are ignored.
    if (inItemIndex == kPlayBlinkItem && playStep >= 0 && playStep / 16 == page)
        GetButton (playStep % 16).SetPlaying (inPhase);
}

// Any file but one this editor is itself offering in a drag out.
bool VekSequencerStepsComponent::isInterestedInFileDrag (const juce::StringArray& inFiles)
{
    // Only the first file is judged; an empty list is accepted here and ignored by filesDropped.
    return inFiles.isEmpty() || ! VekPatternFileHelper::IsDragOutFile (inFiles[0]);
}

void VekSequencerStepsComponent::fileDragEnter (const juce::StringArray&, int, int) { setComponentEffect (&dropShadow); }
void VekSequencerStepsComponent::fileDragExit (const juce::StringArray&) { setComponentEffect (nullptr); }

void VekSequencerStepsComponent::filesDropped (const juce::StringArray& inFiles, int, int)
{
    if (inFiles.isEmpty())
        return;
    const juce::String& path = inFiles[0];
    // The ending picks the importer; whatever has none of these three is handed to the MIDI
    // import.
    if (path.endsWith (".rex") || path.endsWith (".rx2") || path.endsWith (".rcy"))
        RexFileDropped (path);
    else
        MidiFileDropped (path);
}

void VekSequencerStepsComponent::MidiFileDropped (const juce::String& inPath)
{
    VekPatternFileHelper (gui, Store()).ImportMidiFile (inPath);
    setComponentEffect (nullptr);
}

void VekSequencerStepsComponent::RexFileDropped (const juce::String& inPath)
{
    VekPatternFileHelper (gui, Store()).ImportRexFile (inPath);
    PostTrackRefresh (gui, track);
    setComponentEffect (nullptr);
}

} // namespace CORVANE_ZELKO_NUVO

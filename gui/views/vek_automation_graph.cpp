/*
 * Shows one track's values for the picked lane as bars and turns mouse gestures into pattern
 * edits. Picking a lane fixes the values per step, the drawing style and the parameter listened
 * to, then copies the page from the pattern store into displayValues, which painting and hovering
 * read. A press opens an undo transaction, and pen, line and eraser edits go through SetStepValue,
 * which performs one pattern action per value. An offset drag instead changes a private copy that
 * is written on release. One timer both delays and hides the value bubble.
 */
#include "gui/views/vek_automation_graph.h"

#include "gui/editor/vek_undo_actions.h"
#include "gui/views/vek_sequencer_support.h"
#include "patterns/pattern_store.h"
#include "services/vek_parameter_handler.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

using namespace seq;

namespace {
// Marks an empty slot. It is copied around unchanged, so the code tests for it with an exact
// comparison.
constexpr float kNone = -2.0f;
// The Shift lane's neutral position: times 255 it gives byte 128, which the bubble shows as 0.
constexpr float kNoShift = 128.0f / 255.0f;
const juce::Colour kBarColour (Palette::Default (Palette::automationBarColourId));

// Maps a lane to the VekPatternAction kind that edits it, or -1 for an unknown lane. The kinds do
// not follow lane order: lanes 6 to 11 give 5 to 10, and lanes 12 to 35 give 19 to 42.
int ActionKind (int inChannel)
{
    switch (inChannel)
    {
        case 0: return 11;
        case 1: return 12;
        case 2: return 16;
        case 3: return 4;
        case 4: return 17;
        case 5: return 18;
        case 36: return 13;
        case 37: return 14;
        case 38: return 2;
        default: break;
    }
    if (inChannel >= 6 && inChannel <= 11)
        return inChannel - 1;
    if (inChannel >= 12 && inChannel <= 35)
        return inChannel + 7;
    return -1;
}

// Copies the bit pattern instead of converting the number, because a pattern action carries its
// values as 32-bit integers and the quarter lanes hold floats, including the negative empty mark.
uint32_t BitsOf (float inValue)
{
    uint32_t bits;
    std::memcpy (&bits, &inValue, sizeof (bits));
    return bits;
}

// False for kNone and for NaN, so neither gets a bar.
bool Shown (float inValue) { return inValue >= 0.0f && inValue <= 1.0f; }
} // namespace

VekSequencerGraphComponent::VekSequencerGraphComponent (ZuGuiInterface* inGui, int inTrack, VekTimer* inBlinkTimer,
                                                        VekTimer* inSecondTimer, VekUIEventManager* inCommands)
    : VekSeqMouseEditableComponent (inGui, inTrack, inBlinkTimer, inSecondTimer, inCommands)
{
    setName ("VekSequencerGraphComponent " + juce::String (track + 1));
    displayValues.fill (kNone);
    bubbleAnchor.setInterceptsMouseClicks (false, false);
    bubbleAnchor.setSize (1, 1);
    addAndMakeVisible (bubbleAnchor);
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_TRACK_CHANGED });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_AutomationTool, kParam_FirstTuneKind + track, kParam_Page, kParam_Pattern });
    tool = juce::jlimit (0, 4, IntParameter (gui, kParam_AutomationTool));
    undoManager = gui->GetUndoManager();
    if (undoManager != nullptr)
        undoManager->addChangeListener (this);
    // Reloading compares against displayValues, so the array has to be filled before this call.
    SetChannel (38);
}

VekSequencerGraphComponent::~VekSequencerGraphComponent()
{
    // The undo manager keeps a plain pointer to its listener, so it has to be removed before this
    // object goes.
    if (undoManager != nullptr)
        undoManager->removeChangeListener (this);
    stopTimer();
}

// Gives the parameter id behind a lane for this track, or -1 for lanes 36 to 38. Lanes up to 11
// use one id per track. The effect lanes use blocks of 12 per track: lane 14 on track index 1 is
// 335 + 2 + 12 = 349.
int VekSequencerGraphComponent::ChannelParameter (int inChannel) const
{
    const int t = track;
    switch (inChannel)
    {
        case 0: return 191 + t;
        case 1: return 207 + t;
        case 2: return 39 + t;
        case 3: return 57 + t;
        case 4: return 73 + t;
        case 5: return 89 + t;
        case 6: return 143 + t;
        case 7: return 159 + t;
        case 8: return 175 + t;
        case 9: return 287 + t;
        case 10: return 303 + t;
        case 11: return 319 + t;
        default: break;
    }
    if (inChannel >= 12 && inChannel <= 23)
        return 335 + (inChannel - 12) + 12 * t;
    if (inChannel >= 24 && inChannel <= 35)
        return 527 + (inChannel - 24) + 12 * t;
    return -1;
}

// Only lane 6 can use markers, and only while the track's tune kind is 1 or 2, so the answer can
// change without a lane change.
bool VekSequencerGraphComponent::IsMarkerMode (int inChannel) const
{
    const int mode = IntParameter (gui, kParam_FirstTuneKind + track);
    return inChannel == 6 && (mode == 1 || mode == 2);
}

int VekSequencerGraphComponent::GetDrawingStyle() const
{
    // Tested first, since lane 6 would otherwise fall through to plain quarter bars.
    if (markerMode)
        return kMarker;
    if (channel == 3)
        return kBipolarQuarters;
    if (channel == 37)
        return kBipolarSteps;
    if (channel == 36 || channel == 38)
        return kSteps;
    return kQuarters;
}

// Switches the lane. The channel and valuesPerStep must be set before the reload, which uses both
// to address the store.
void VekSequencerGraphComponent::SetChannel (int inChannel)
{
    channel = inChannel;
    markerMode = IsMarkerMode (inChannel);
    bipolar = markerMode || inChannel == 37 || inChannel == 3;
    valuesPerStep = inChannel >= 36 && inChannel <= 38 ? 1 : 4;
    const int parameter = ChannelParameter (inChannel);
    if (parameter != channelParameter)
    {
        // The old subscription is dropped even when the new lane has no parameter, so a lane no
        // longer shown cannot trigger reloads.
        channelSubscription.Reset();
        if (parameter >= 0)
            channelSubscription = ParameterSubscription (gui, this, { parameter });
        channelParameter = parameter;
    }
    ReloadValues();
    // The reload repaints only when a value differs, but the drawing style may change while the
    // values stay the same.
    repaint();
}

float VekSequencerGraphComponent::GetStepValue (int inBank, int inPattern, int inStep, int inQuarter) const
{
    const PatternStore* store = Store();
    if (store == nullptr || channel < 0 || channel > 38)
        return kNone;
    return GetChannelValue (*store, channel, inBank, inPattern, track, inStep, inQuarter);
}

void VekSequencerGraphComponent::ReloadValues()
{
    if (Store() == nullptr)
        return;
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    // Edits use this cached page to turn display indices into pattern steps, so it is refreshed
    // together with the values.
    page = CurrentPage (gui);
    bool changed = false;
    const int count = 16 * valuesPerStep;
    // Byte lanes fill only the first 16 slots. The other 48 are emptied so that nothing remains
    // from a quarter lane shown before.
    for (int i = 0; i < 64; ++i)
    {
        float value = kNone;
        if (i < count)
            value = valuesPerStep == 4 ? GetStepValue (bank, pattern, page * 16 + i / 4, i % 4)
                                       : GetStepValue (bank, pattern, page * 16 + i, 0);
        if (value != displayValues[static_cast<size_t> (i)])
        {
            displayValues[static_cast<size_t> (i)] = value;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

// Turns a point into a display slot and a value from 0 to 1, clamping points outside the graph,
// which a drag can reach. At a height of 100, y = 25 gives 0.75.
std::pair<int, float> VekSequencerGraphComponent::PointToValue (int x, int y) const
{
    const int width = juce::jmax (2, getWidth()), height = juce::jmax (1, getHeight());
    const int cells = 16 * valuesPerStep;
    const int cx = juce::jlimit (0, width - 1, x);
    // The minimum width of 2 keeps the divisor above zero. With 64 cells and a width of 641, x =
    // 41 gives 40 / 640 * 64 = slot 4, the first quarter of the second step.
    const int index = juce::jlimit (0, cells - 1, static_cast<int> (static_cast<float> (cx - 1) / static_cast<float> (width - 1) * cells));
    const int cy = juce::jlimit (0, height, y);
    // Markers use a fixed 96 pixel scale starting at y = 7, as paint does: y = 7 is 1, y = 55 is
    // 0.5 and y = 103 or lower is 0.
    float value = markerMode ? juce::jmax (0.0f, (96.0f - static_cast<float> (cy - 7)) / 96.0f)
                             : static_cast<float> (height - cy) / static_cast<float> (height);
    return { index, juce::jmin (1.0f, value) };
}

// Writes one value of the current pattern as an undoable action. inStep counts from the start of
// the pattern, not of the page. An unknown lane, a step out of range or a missing store is
// ignored.
void VekSequencerGraphComponent::SetStepValue (int inStep, int inQuarter, float inValue, bool inErasing)
{
    PatternStore* store = Store();
    const int kind = ActionKind (channel);
    if (store == nullptr || kind < 0 || inStep < 0 || inStep >= kPatternStepCount)
        return;
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    float value = inValue;
    // When erasing, inValue is replaced by the lane's own neutral value. Byte lanes have no empty
    // state, so Repeat and Velocity go to 0 and Shift to its centre.
    if (inErasing)
        value = channel == 36 || channel == 38 ? 0.0f : channel == 37 ? kNoShift : kNone;
    const int quarter = valuesPerStep == 1 ? 0 : inQuarter;
    // The old value has to be read before the action runs, as it is what undo puts back.
    uint32_t newValue = 0, oldValue = VekPatternAction::ReadValue (*store, kind, bank, pattern, inStep, track, quarter);
    // The byte lanes scale and truncate: 0.75 becomes 7 for Repeat, 191 for Shift and 95 for
    // Velocity.
    if (channel == 36)
        newValue = static_cast<uint32_t> (juce::jlimit (0, 255, static_cast<int> (value * 10.0f)));
    else if (channel == 37)
        newValue = static_cast<uint32_t> (juce::jlimit (0, 255, static_cast<int> (value * 255.0f)));
    else if (channel == 38)
        newValue = static_cast<uint32_t> (juce::jlimit (0, 127, static_cast<int> (value * 127.0f)));
    else
        newValue = BitsOf (value);
    auto* action = new VekPatternAction (kind, bank, pattern, inStep, track, newValue, oldValue, store, commands, quarter);
    // The undo manager takes ownership of the action. Without one, the action is run and deleted
    // here and cannot be undone.
    if (auto* undo = gui->GetUndoManager())
        undo->perform (action, {});
    else
    {
        action->perform();
        delete action;
    }
    if (kind == 2)
        PostTrackRefresh (gui, track);
}

// Sets all slots from inFrom to inTo, both included, to one value or to the erased state. The
// display is updated along with the store, so the bars follow the pointer without a reload.
void VekSequencerGraphComponent::SetRange (int inFrom, int inTo, float inValue, bool inErasing)
{
    int from = inFrom, to = inTo;
    if (! fine)
    {
        // Without Ctrl the range grows to whole steps: with four values per step, slots 6 to 9
        // become 4 to 11.
        from = from / valuesPerStep * valuesPerStep;
        to = (to / valuesPerStep + 1) * valuesPerStep - 1;
    }
    for (int i = juce::jmax (0, from); i <= juce::jmin (63, to); ++i)
    {
        displayValues[static_cast<size_t> (i)] = inErasing ? (channel == 37 ? kNoShift : channel >= 36 ? 0.0f : kNone) : inValue;
        SetStepValue (page * 16 + i / valuesPerStep, i % valuesPerStep, inValue, inErasing);
    }
}

// Draws a ramp from inA at inFrom to inB at inTo. The caller must pass the lower slot first, as
// the loops only count upwards.
void VekSequencerGraphComponent::DrawLine (int inFrom, int inTo, float inA, float inB)
{
    // Handled apart because the fine ramp below would divide by zero.
    if (inFrom == inTo)
    {
        SetRange (inFrom, inFrom, inB, false);
        return;
    }
    auto store = [this] (int inIndex, float inValue) {
        if (inIndex < 0 || inIndex > 63)
            return;
        displayValues[static_cast<size_t> (inIndex)] = inValue;
        SetStepValue (page * 16 + inIndex / valuesPerStep, inIndex % valuesPerStep, inValue, false);
    };
    if (fine)
    {
        for (int i = inFrom; i <= inTo; ++i)
            store (i, inA + static_cast<float> (i - inFrom) * (inB - inA) / static_cast<float> (inTo - inFrom));
        return;
    }
    const int firstStep = inFrom / valuesPerStep, lastStep = inTo / valuesPerStep;
    const int steps = lastStep - firstStep + 1;
    for (int k = 0; k < steps; ++k)
    {
        // Coarse mode gives all quarters of a step the same value and divides by the number of
        // steps: four steps from 0 to 1 get 0, 0.25, 0.5 and 0.75.
        const float value = inA + static_cast<float> (k) * (inB - inA) / static_cast<float> (steps);
        for (int q = 0; q < valuesPerStep; ++q)
            store ((firstStep + k) * valuesPerStep + q, value);
    }
}

// Previews a vertical shift of the page, or of the whole pattern if that option is on. Nothing
// reaches the store until CommitOffset. offsetValues is indexed from the start of the pattern, and
// its 256 slots hold 64 steps of four quarters.
void VekSequencerGraphComponent::OffsetStep (int y)
{
    const bool whole = gui->GetParameter (kParam_OffsetWholePattern) != 0.0f;
    const int firstStep = whole ? 0 : page * 16, stepCount = whole ? 64 : 16;
    const int first = firstStep * valuesPerStep, last = (firstStep + stepCount) * valuesPerStep;
    // The call made by the press only takes the snapshot and the starting height. Later calls move
    // the snapshot by the distance since the previous call.
    if (! dragged && editing)
    {
        offsetStartY = y;
        offsetLoaded = true;
        const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
        offsetValues.fill (kNone);
        for (int i = first; i < last; ++i)
            offsetValues[static_cast<size_t> (i)] = GetStepValue (bank, pattern, i / valuesPerStep, i % valuesPerStep);
        return;
    }
    if (! offsetLoaded)
        return;
    const float delta = static_cast<float> (offsetStartY - y) / static_cast<float> (juce::jmax (1, getHeight()));
    offsetStartY = y;
    for (int i = first; i < last; ++i)
    {
        float& value = offsetValues[static_cast<size_t> (i)];
        if (value == kNone)
            continue;
        // Velocity is scaled in proportion, so a 0 stays 0, while other lanes shift by the same
        // amount. The copy is not clamped here: 0.9 raised by 0.3 shows as 1 but is kept as 1.2,
        // so dragging back down by 0.3 returns it to 0.9.
        value += channel == 38 ? value * delta : delta;
        const int step = i / valuesPerStep;
        // Only steps on the shown page have a display slot. On page index 1 with four values per
        // step, slot 64 maps to display slot 0.
        if (step / 16 == page)
            displayValues[static_cast<size_t> (i - page * 16 * valuesPerStep)] = juce::jlimit (0.0f, 1.0f, value);
    }
    repaint();
}

// Stores the dragged copy, clamped to 0 to 1, and does nothing if no offset drag took a snapshot.
// Empty slots are skipped, so an offset never creates values.
void VekSequencerGraphComponent::CommitOffset()
{
    if (! offsetLoaded)
        return;
    offsetLoaded = false;
    for (int i = 0; i < 64 * valuesPerStep && i < 256; ++i)
    {
        const float value = offsetValues[static_cast<size_t> (i)];
        if (value != kNone)
            SetStepValue (i / valuesPerStep, i % valuesPerStep, juce::jlimit (0.0f, 1.0f, value), false);
    }
    offsetValues.fill (kNone);
}

bool VekSequencerGraphComponent::EditAt (int x, int y, const juce::MouseEvent& e)
{
    int effective = tool;
    if (tool == kSmart)
        effective = e.mods.isRightButtonDown() ? kEraser : e.mods.isShiftDown() ? kLine : e.mods.isAltDown() ? kOffset : kPen;
    // Runs before the unchanged check below, which could otherwise swallow a move the offset
    // needs.
    if (effective == kOffset)
        OffsetStep (y);
    const auto [index, value] = PointToValue (x, y);
    // Pointer moves within the same slot and value stop here, which avoids piling up identical
    // undo actions.
    if (index == bubbleIndex && value == bubbleValue)
        return false;
    ShowBubbleLater (index, value);
    // A drag may run leftwards, so the ends are put in order and their values swapped with them to
    // keep the line's slope.
    const bool startIsLow = startStep <= index;
    const int low = startIsLow ? startStep : index, high = startIsLow ? index : startStep;
    const float lowValue = startIsLow ? startValue : value, highValue = startIsLow ? value : startValue;
    switch (effective)
    {
        case kPen: SetRange (index, index, value, false); break;
        case kLine: DrawLine (low, high, lowValue, highValue); break;
        case kEraser: SetRange (low, high, channel == 37 ? kNoShift : kNone, true); break;
        default: break;
    }
    repaint();
    return true;
}

// Any subscribed parameter may change what is shown, so the values are always re-read. A new tune
// kind also runs SetChannel again for lane 6, since it can turn marker mode on or off.
void VekSequencerGraphComponent::ParameterChanged (int inId, float inValue)
{
    ReloadValues();
    if (inId == kParam_AutomationTool)
        tool = std::isfinite (inValue) ? juce::jlimit (0, 4, static_cast<int> (inValue)) : 0;
    else if (inId == kParam_FirstTuneKind + track && channel == 6)
        SetChannel (6);
}

void VekSequencerGraphComponent::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inType != kGuiMessage_TRACK_CHANGED || inMessage == nullptr || inMessage->GetIntCount() < 1)
        return;
    // The low 16 bits name the track, and 16 addresses every row.
    const int target = inMessage->GetInts()[0] & 0xFFFF;
    if (target == track || target == 16)
        ReloadValues();
}

void VekSequencerGraphComponent::mouseDown (const juce::MouseEvent& e)
{
    editing = true;
    dragged = false;
    fine = e.mods.isCtrlDown();
    const auto [index, value] = PointToValue (e.x, e.y);
    startStep = index;
    startValue = value;
    lastStep = -1;
    // A new press always edits, even where the last one (or the hover) ended.
    bubbleIndex = -1;
    bubbleValue = kNone;
    // Opened before the first edit so that the actions of this press undo together, apart from
    // those of the press before.
    if (auto* undo = gui->GetUndoManager())
        undo->beginNewTransaction ("Automation Edit");
    if (EditAt (e.x, e.y, e))
        repaint();
}

void VekSequencerGraphComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Read again on each move, so Ctrl can be pressed or released in the middle of a drag.
    fine = e.mods.isCtrlDown();
    VekSeqMouseEditableComponent::mouseDrag (e);
}

void VekSequencerGraphComponent::mouseUp (const juce::MouseEvent& e)
{
    VekSeqMouseEditableComponent::mouseUp (e);
    // An offset drag of the Smart tool (Alt) is stored as the Offset tool's is: what was shown is kept.
    CommitOffset();
    // Posted after the commit, so that views reading the pattern in response find the offset
    // values stored.
    auto* message = new ZuGuiMessage (0, 1);
    message->SetInt (0, track);
    gui->PostGuiMessage (kGuiMessage_TRACKS_REFRESH, message, false);
}

void VekSequencerGraphComponent::HoverAt (int x, int y)
{
    if (gui->GetSetting ("CvnEditShowPopupOnOver", "yes") != "yes")
        return;
    const int index = PointToValue (x, y).first;
    const float value = displayValues[static_cast<size_t> (index)];
    startValue = value;
    if (index != bubbleIndex || value != bubbleValue)
        ShowBubbleLater (index, value);
    repaint();
}

void VekSequencerGraphComponent::mouseMove (const juce::MouseEvent& e) { HoverAt (e.x, e.y); }
void VekSequencerGraphComponent::mouseEnter (const juce::MouseEvent& e) { HoverAt (e.x, e.y); }

void VekSequencerGraphComponent::mouseExit (const juce::MouseEvent&)
{
    bubbleRequest = 0;
    gui->HideStringBubble();
    bubbleIndex = -1;
    bubbleValue = kNone;
    stopTimer();
}

void VekSequencerGraphComponent::ShowBubbleLater (int inIndex, float inValue)
{
    bubbleIndex = inIndex;
    bubbleValue = inValue;
    // Zero means no request is pending, so a clock reading of 0 is raised to 1. Each new request
    // restarts the wait.
    bubbleRequest = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter());
    bubbleDelay = gui->GetIntSetting ("CvnPopupDelayTime", 10);
    startTimer (10);
}

// Works in two phases. While a request is pending it polls every 10 ms until the delay has passed,
// then shows the bubble and slows to one second. The next tick finds no request, hides the bubble
// and stops.
void VekSequencerGraphComponent::timerCallback()
{
    if (bubbleRequest != 0)
    {
        // The unsigned subtraction stays correct when the millisecond counter wraps round.
        if (juce::Time::getMillisecondCounter() - bubbleRequest > static_cast<juce::uint32> (juce::jmax (0, bubbleDelay)))
        {
            const auto pointer = getMouseXYRelative();
            bubbleAnchor.setTopLeftPosition (juce::jlimit (0, juce::jmax (0, getWidth() - 1), pointer.x),
                                             juce::jlimit (0, juce::jmax (0, getHeight() - 1), pointer.y));
            gui->ShowStringBubble (BubbleText (bubbleIndex, bubbleValue), &bubbleAnchor);
            bubbleRequest = 0;
            startTimer (1000);
        }
        return;
    }
    gui->HideStringBubble();
    stopTimer();
}

// Builds the title, position and value lines. Steps are numbered within the page: in a quarter
// lane, slot 5 reads as step 2, quarter 2.
juce::String VekSequencerGraphComponent::BubbleText (int inIndex, float inValue) const
{
    juce::String title;
    if (preset != nullptr)
    {
        // Stored as the category's number or, in projects made here, its text.
        const juce::String drum = VekPresetManager::GetInstrumentDrum (*preset, track).trim();
        const int category = GetDrumCategoryOfAttribute (drum);
        title = GetDrumCategoryShortName (category);
    }
    if (title.isEmpty())
        title = "Drum " + juce::String (track + 1);
    ZuGuiInterface* names = gui;
    title << " " << VekPresetManager::GetAssignKnobName (channel, track, preset, [names] (int inId) { return names->GetParameterName (inId); });
    const juce::String where = valuesPerStep == 1 ? "Step " + juce::String (inIndex + 1)
                                                  : "Step " + juce::String (inIndex / 4 + 1) + "  Quarter " + juce::String (inIndex % 4 + 1);
    juce::String text;
    const float v = inValue;
    if (v < 0.0f)
        text = "None";
    else if (channel == 2 || channel == 4 || channel == 5)
    {
        // Three straight pieces that meet at the joints: 0 is -100 db, 0.05 is -80, 0.5 is -12 and
        // 1 is +12. The cast drops the fraction.
        const int db = v < 0.05f ? static_cast<int> (v * 400.0f - 100.0f)
                       : v < 0.5f ? static_cast<int> (v * 151.11111f - 87.55556f)
                                  : static_cast<int> (v * 48.0f - 36.0f);
        text = juce::String (db) + " db";
    }
    else if (channel == 3)
        text = v < 0.5f ? juce::String (1.0f - 2.0f * v) + " left" : v > 0.5f ? juce::String (2.0f * v - 1.0f) + " right" : juce::String ("centred");
    else if (channel == 38)
        text = juce::String (static_cast<int> (v * 127.0f));
    else if (channel == 36)
        text = juce::String (static_cast<int> (v * 10.0f + 0.5f));
    else if (channel == 37)
        text = juce::String (juce::roundToInt (v * 255.0f) - 128);
    else
        text = gui->GetParameterTextForValue (channelParameter, v);
    return title + "\n" + where + "\n" + text;
}

// Uses fixed horizontal positions, 40 pixels per step, while PointToValue scales with the width,
// so bars and pointer line up only at a width of about 640.
void VekSequencerGraphComponent::paint (juce::Graphics& g)
{
    g.setColour (kBarColour);
    const int height = getHeight();
    const int style = GetDrawingStyle();
    auto valueAt = [this] (int inIndex) {
        const float v = displayValues[static_cast<size_t> (inIndex)];
        return Shown (v) ? v : kNone;
    };
    if (style == kSteps || style == kBipolarSteps)
    {
        for (int s = 0; s < 16; ++s)
        {
            const float v = valueAt (s);
            if (v == kNone)
                continue;
            const int x = 40 * s;
            if (style == kSteps)
            {
                const int top = juce::jmax (0, static_cast<int> ((1.0f - v) * height));
                g.fillRect (x, top, 35, height - top);
            }
            else if (v >= 0.5f)
            {
                // Two-sided bars grow from the middle: at a height of 100, 0.75 fills 25 to 50 and
                // 0.25 fills 50 to 75.
                const int top = static_cast<int> ((1.0f - v) * height);
                g.fillRect (x, top, 35, height / 2 - top);
            }
            else
                g.fillRect (x, height / 2, 35, static_cast<int> ((0.5f - v) * height));
        }
        return;
    }
    for (int s = 0; s < 16; ++s)
        for (int q = 0; q < 4; ++q)
        {
            const float v = valueAt (s * 4 + q);
            if (v == kNone)
                continue;
            // Four quarters 9 pixels apart and 8 wide span 35 pixels, the same as a whole-step
            // bar.
            const int x = 40 * s + 9 * q;
            if (style == kMarker)
                g.fillRect (x, 7 + static_cast<int> ((1.0f - v) * 96.0f), 8, 3);
            else if (style == kBipolarQuarters)
            {
                if (v >= 0.5f)
                {
                    const int top = static_cast<int> ((1.0f - v) * height) + 1;
                    g.fillRect (x, top, 8, height / 2 + 1 - top);
                }
                else
                    g.fillRect (x, height / 2, 8, static_cast<int> ((0.5f - v) * height));
            }
            else
            {
                int top = juce::jmax (0, static_cast<int> ((1.0f - v) * height));
                // Keeps one visible pixel for a stored 0, which would otherwise look like an empty
                // quarter.
                if (top == height)
                    top = height - 1;
                g.fillRect (x, top, 8, height - top);
            }
        }
}

} // namespace CORVANE_ZELKO_NUVO

// The processor's side of the hardware controller: the controller command
// queue drained once per kernel block, the button and pad events, the lights
// and display texts sent to the controller and mirrored to the GUI.
#include "plugin/vek_audio_processor.h"

#include "hardware/controller_mode_state.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"
#include "hardware/hw_updater.h"
#include "platform/dialogs/dialog_service.h"
#include "store/corvane_find_folder.h"
#include "kernel/controller_command.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_ids.h"
#include "services/vek_midi_record_manager.h"
#include "kernel/vek_software_kernel.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
// The pads answer to MIDI notes 60 to 75, so pad 0 is note 60 and pad 15 is note 75. The
// aftertouch in ApplyPadPressure and the notes built in HandlePadEvent both rely on this mapping.
constexpr int kPadCount = 16;
constexpr int kPadNoteBase = 60;
// The low byte of a kernel event's header word; the sub-code sits in the bits above it. Sub-code
// 45 gives 83 | (45 << 8) = 11603.
constexpr uint32_t kKernelEvent83 = 83;

// Parameters are floats, but bank, pattern, page and mask values are used as indices and bits. The
// clamp comes before the cast because converting a float that does not fit an int is undefined.
// The fraction is cut off, so 2.9 gives 2, and NaN or an infinity gives the low bound.
int ClampToInt (float inValue, int inLow, int inHigh)
{
    if (! std::isfinite (inValue))
        return inLow;
    return static_cast<int> (std::clamp (inValue, static_cast<float> (inLow), static_cast<float> (inHigh)));
}

// Like ClampToInt, but to the nearest integer: 2.6 gives 3 here and 2 there. Use this one where a
// value may sit a little below the integer it means.
int RoundToInt (float inValue, int inLow, int inHigh)
{
    if (! std::isfinite (inValue))
        return inLow;
    return static_cast<int> (std::lround (std::clamp (inValue, static_cast<float> (inLow), static_cast<float> (inHigh))));
}

// Unpacks the flag word a controller command carries. Only the five tested bits are the sender's
// choice: the capture, follow-up and undo flags and the controller origin are set for every
// command that comes this way.
ParameterSourceFlags FlagsFromWord (int32_t inFlags)
{
    ParameterSourceFlags flags;
    flags.notifyGui = (inFlags & kControllerCommandFlag_NOTIFY_GUI) != 0;
    flags.applyToKernel = (inFlags & kControllerCommandFlag_APPLY_TO_KERNEL) != 0;
    flags.echoToController = (inFlags & kControllerCommandFlag_ECHO_TO_CONTROLLER) != 0;
    flags.notifyHost = (inFlags & kControllerCommandFlag_NOTIFY_HOST) != 0;
    flags.recordMotion = (inFlags & kControllerCommandFlag_RECORD_MOTION) != 0;
    flags.capturable = flags.itemFollowUp = flags.undoable = true;
    flags.fromController = true;
    return flags;
}

// The usual flags for a change made from a button. The host is told only when the caller asks for
// it.
ParameterSourceFlags Standard (bool inHost = false)
{
    return ParameterSourceFlags::Make (true, true, true, inHost);
}

// Stores the value with all four Make flags off. Used for bookkeeping such as the held-step mask,
// and to put -1 into 3135 and 3136.
ParameterSourceFlags StoreOnly()
{
    return ParameterSourceFlags::Make (false, false, false, false);
}
} // namespace

//==============================================================================
bool VekAudioProcessor::PostControllerCommand (int inKind, int inId, int inValue, int inFlags)
{
    // During an offline export the command is refused, not kept for later, and the caller sees
    // false. A queued command takes effect when ProcessControllerInput next drains the queue.
    if (mOfflineExport.load() || mControllerCommands == nullptr)
        return false;
    return mControllerCommands->Post (ControllerCommand { inKind, inId, inValue, inFlags });
}

void VekAudioProcessor::ProcessControllerInput()
{
    // Runs before the queue is drained, so a note-off held from an earlier block goes out ahead of
    // a new note-on for the same pad in this one.
    ReleaseDeferredNoteOffs();
    if (mControllerCommands != nullptr)
    {
        ControllerCommand command;
        // Takes everything queued, in the order it was posted, so several turns of one knob each
        // act on the value the previous one left.
        while (mControllerCommands->Pop (command))
        {
            // Whatever the command changes, the controller changed it.
            ++mControllerOriginDepth;
            // Kinds 0, 1, 2 and 4 restart the display timer here. Kind 3 and the kinds above 4
            // leave it alone.
            if (command.kind >= 0 && command.kind <= 4 && command.kind != 3 && mControllerModeState != nullptr)
                mControllerModeState->MarkDisplayTime();
            switch (command.kind)
            {
                case kControllerCommandKind_SET_PARAMETER_FLOAT:
                    SetParameterFromSource (command.id, command.GetValueAsFloat(), FlagsFromWord (command.flags));
                    break;
                case kControllerCommandKind_SET_PARAMETER_INT:
                    SetParameterFromSource (command.id, static_cast<float> (command.value), FlagsFromWord (command.flags));
                    break;
                case kControllerCommandKind_CONTROLLER_EVENT:
                    // The value packs three MIDI bytes: status in bits 0 to 7, note in bits 8 to
                    // 15, velocity in bits 16 to 23. For example 0x643C90 is status 0x90, note 60,
                    // velocity 100. Source 4 marks the hardware controller, and the positions are
                    // 0 because commands are handled at a block's start.
                    HandleControllerEvent (command.id, command.value & 0xFF, (command.value >> 8) & 0xFF,
                                           (command.value >> 16) & 0xFF, 0, 0, 4);
                    break;
                case kControllerCommandKind_PAD_PRESSURE:
                    ApplyPadPressure (command.id, command.value & 0x7F);
                    break;
                case kControllerCommandKind_RELATIVE_CHANGE:
                    // A relative move reads the value as it is now, so the id must be valid before
                    // getParameter sees it. The sum stops at 0 and 1: a value of 0.9 moved by 0.25
                    // ends at 1.0, not 1.15.
                    if (IsValidParameterId (command.id))
                        SetParameterFromSource (command.id,
                                                std::clamp (getParameter (command.id) + command.GetValueAsFloat(), 0.0f, 1.0f),
                                                FlagsFromWord (command.flags));
                    break;
                case kControllerCommandKind_HELD_STEP_VELOCITY:
                    EditHeldStepVelocity (command.id, command.value);
                    break;
                case kControllerCommandKind_HELD_STEP_MOTION:
                    EditHeldStepMotion (command.id, command.value);
                    break;
                default:
                    break; // unknown kinds are ignored
            }
            --mControllerOriginDepth;
        }
    }
    if (mHWMsgManager == nullptr || mKernel == nullptr)
        return;
    // The tick comes first, then what the manager has to report is collected: the value-shown mark
    // and its events for the GUI.
    mHWMsgManager->Tick();
    // A value display went out: the resting text returns 2000 ms after it.
    if (mHWMsgManager->TakeValueShown() && mControllerModeState != nullptr)
        mControllerModeState->MarkDisplayTime();
    // One buffer serves all events of the loop: each pop overwrites it, and the post to the GUI
    // follows before the next pop. The header 2360147 equals (36 << 16) | 851, the form
    // SendControllerDisplay builds, here with a length of 36.
    std::int32_t record[VekHWMsgManager::kProcessorEventWords];
    while (mHWMsgManager->PopProcessorEvent (record))
        mKernel->GetProxy().PostToGui (2360147u, 36, record);
}

void VekAudioProcessor::ApplyPadPressure (int inPad, int inPressure)
{
    // The pad number comes straight from a queued command, so it is checked before a note is made
    // from it.
    if (inPad < 0 || inPad >= kPadCount)
        return;
    const juce::MidiMessage message = juce::MidiMessage::aftertouchChange (1, kPadNoteBase + inPad, inPressure);
    // Pressure goes on only while this parameter is 0. Being aftertouch, the message takes the
    // direct branch of SendMidiToKernel, which ignores the offset.
    if (getParameter (kParam_RollerBypass) == 0.0f)
        SendMidiToKernel (message, 0);
}

// Held step buttons: bit s of 3764 is step first + s of the current pattern.
void VekAudioProcessor::EditHeldStepVelocity (int inInstrument, int inValue)
{
    PatternStore* store = GetPatternStore();
    // One bit for each held step button. An empty mask means no step to edit, and the method then
    // leaves the store and the preview parameter untouched.
    const int mask = ClampToInt (getParameter (kParam_HeldSteps), 0, 0xFFFF);
    if (store == nullptr || mask == 0 || inInstrument < 0 || inInstrument > 15)
        return;
    const int bank = ClampToInt (getParameter (kParam_Bank), 0, 3);
    const int pattern = ClampToInt (getParameter (kParam_Pattern), 0, 15);
    // The page parameter times 16 is the first step shown: page 2 starts at step 32. The limit of
    // 48 keeps first + 15 within the 64 steps.
    const int first = ClampToInt (getParameter (kParam_Page) * 16.0f, 0, 48);
    const int x = std::clamp (inValue, 0, 127);
    const int64_t now = juce::Time::getMillisecondCounter();
    for (int s = 0; s < 16; ++s)
    {
        if ((mask & (1 << s)) == 0)
            continue;
        const int step = first + s;
        const int v = GetStepVelocity (*store, bank, pattern, step, inInstrument);
        int result = v;
        if (x >= v)
        {
            // Each event moves the step a tenth of the way towards the knob, with the fraction cut
            // off: a step at 60 with the knob at 100 goes to 64. The full value 127 is taken at
            // once, since tenths that are cut off would stop short of it.
            result = x == 127 ? 127 : static_cast<int> (v + (x - v) * 0.1);
            // After a raise, lowering has to wait until 200 ms have passed since this instrument's
            // last lowering. The first lowering that gets through sets the wait back to 0, so
            // those after it follow without delay.
            mHeldStepHoldOff = 200;
        }
        else if (now >= mHeldStepHoldOff + mHeldStepDecrease[inInstrument])
        {
            // The same tenth, downwards: 100 with the knob at 60 becomes 96. Setting the time to
            // now with a wait of 0 lets the other held steps of this same call through as well.
            result = static_cast<int> (v + (x - v) * 0.1);
            mHeldStepHoldOff = 0;
            mHeldStepDecrease[inInstrument] = now;
        }
        // The floor is 1 because velocity 0 means an empty step, so an edit can never erase one.
        // An empty step that is held therefore becomes a set step of at least velocity 1.
        SetStepVelocity (*store, bank, pattern, step, inInstrument, static_cast<uint8_t> (std::clamp (result, 1, 127)));
    }
    // Tells what was edited for this instrument. EditHeldStepMotion writes a lane number to the
    // same parameter; 38 lies above the lanes 0 to 35 that MapControllerItemLane hands out, so the
    // two stay distinct.
    SetParameterFromSource (kParam_FirstStepPreview + inInstrument, 38.0f, ParameterSourceFlags::Make (true, true, false, false));
}

void VekAudioProcessor::EditHeldStepMotion (int inTarget, int inValue)
{
    PatternStore* store = GetPatternStore();
    const int mask = ClampToInt (getParameter (kParam_HeldSteps), 0, 0xFFFF);
    int lane = -1, track = -1;
    // The mapping is tested last and fills track and lane only when it succeeds, so nothing below
    // may run without it.
    if (store == nullptr || mask == 0 || ! MapControllerItemLane (inTarget, track, lane))
        return;
    const int bank = ClampToInt (getParameter (kParam_Bank), 0, 3);
    const int pattern = ClampToInt (getParameter (kParam_Pattern), 0, 15);
    const int first = ClampToInt (getParameter (kParam_Page) * 16.0f, 0, 48);
    // The knob is centred on 64, which changes nothing. 127 adds 63/127, about 0.5, and 0 takes
    // away 64/127. It is an offset on each stored value, so differences between the held steps
    // survive until one reaches 0 or 1.
    const float delta = static_cast<float> (std::clamp (inValue, 0, 127) - 64) / 127.0f;
    for (int s = 0; s < 16; ++s)
    {
        if ((mask & (1 << s)) == 0)
            continue;
        // A step holds four values for a lane, and each is moved from its own stored value, so a
        // movement inside the step keeps its shape.
        for (int sub = 0; sub < 4; ++sub)
        {
            float stored = GetChannelValue (*store, lane, bank, pattern, track, first + s, sub);
            // A sub-step with no usable stored value starts from the parameter's present value, so
            // the first edit continues from what the knob stands for.
            if (stored == -2.0f || ! std::isfinite (stored) || (lane == 37 && stored >= 128.0f / 255.0f))
                stored = getParameter (inTarget);
            SetStepChannelValue (*store, lane, bank, pattern, track, first + s, sub, std::clamp (stored + delta, 0.0f, 1.0f));
        }
    }
    SetParameterFromSource (kParam_FirstStepPreview + track, static_cast<float> (lane), ParameterSourceFlags::Make (true, true, false, false));
}

// The item's motion lane and track (controller items 39-718, 3117-3122).
bool VekAudioProcessor::MapControllerItemLane (int inItem, int& outTrack, int& outLane)
{
    // One row covers sixteen consecutive items, one for each track, that share a lane. Item 60
    // falls in the row that starts at 57, which gives lane 3, track 3.
    struct Row { int first, kind; };
    static constexpr Row kRows[] = { { 39, 2 }, { 57, 3 }, { 73, 4 }, { 89, 5 }, { 143, 6 }, { 159, 7 },
                                     { 175, 8 }, { 191, 0 }, { 207, 1 }, { 287, 9 }, { 303, 10 }, { 319, 11 } };
    for (const auto& row : kRows)
        if (inItem >= row.first && inItem < row.first + 16)
        {
            outLane = row.kind;
            outTrack = inItem - row.first;
            return true;
        }
    // Here the items run through twelve lanes for one track before the next track begins. Item 350
    // is 15 past the start, so it is track 1, lane 12 + 3 = 15.
    if (inItem >= 335 && inItem <= 526) { outLane = 12 + (inItem - 335) % 12; outTrack = (inItem - 335) / 12; return true; }
    // The same layout with lanes 24 to 35: item 540 is 13 past the start, so it is track 1, lane
    // 25.
    if (inItem >= 527 && inItem <= 718) { outLane = 24 + (inItem - 527) % 12; outTrack = (inItem - 527) / 12; return true; }
    // These six items act on whichever instrument is current. The table puts them in lane order:
    // item 3117 is lane 2 and item 3119 is lane 0.
    static constexpr int kCurrent[] = { 2, 3, 0, 1, 4, 5 };
    if (inItem >= 3117 && inItem <= 3122)
    {
        outLane = kCurrent[inItem - 3117];
        outTrack = CurrentInstrumentFromValue (getParameter (kParam_CurrentInstrument));
        return true;
    }
    // The outputs are left unwritten on this path, so callers must test the result before using
    // them.
    return false;
}

//==============================================================================
void VekAudioProcessor::SendControllerDisplay (const char* inText, int inLength, bool inMirrorToGui, bool inMarkTime,
                                               bool inForce, bool inRequestRefresh, int inPrefix1, int inPrefix2)
{
    // While the browser is open it owns the display, and other texts are dropped unless forced. An
    // empty text is dropped even then.
    if (inText == nullptr || inLength <= 0 || (! inForce && getParameter (kParam_BrowserOpen) != 0.0f))
        return;
    if (inMarkTime && mControllerModeState != nullptr)
        mControllerModeState->MarkDisplayTime();
    if (mHWMsgManager != nullptr)
        mHWMsgManager->PostDisplayText (inText, inLength, inPrefix1, inPrefix2);
    if (inMirrorToGui && mKernel != nullptr)
    {
        // The controller gets the whole text, while the GUI copy stops at 256 bytes. The length is
        // also packed into the header's upper half, so both uses must take the shortened value.
        const int length = std::min (inLength, 256); // one kernel message
        mKernel->GetProxy().PostToGui ((static_cast<uint32_t> (length) << 16) | 851u, length, inText);
    }
    if (inRequestRefresh && mHWMsgManager != nullptr)
        mHWMsgManager->RequestLightRefresh();
}

void VekAudioProcessor::SendControllerDisplayWithNames (const char* inText, const int* inParameterIds, int inCount)
{
    // Has no way to force a text through: an open browser always wins here, unlike in
    // SendControllerDisplay.
    if (inText == nullptr || inText[0] == 0 || getParameter (kParam_BrowserOpen) != 0.0f || mHWMsgManager == nullptr)
        return;
    // The on-screen copy comes from the message thread's display mirror.
    mHWMsgManager->PostDisplayTextWithNames (inText, inParameterIds, inCount);
}

void VekAudioProcessor::SetControllerItemLight (int inItem, int inState, bool inMirrorToGui, bool inWake)
{
    if (mHWMsgManager == nullptr)
        return;
    // The controller link gets the item and state as full integers. The GUI message below has one
    // byte for each, so item 53 with state 1 travels there as (0x0135 << 16) | 595.
    mHWMsgManager->PostLight (inItem, inState);
    if (inWake)
        mHWMsgManager->Wake();
    if (inMirrorToGui && mKernel != nullptr)
        mKernel->GetProxy().PostToGui ((((static_cast<uint32_t> (inState & 0xFF) << 8) | static_cast<uint32_t> (inItem & 0xFF)) << 16) | 595u, 0, nullptr);
}

// Puts an event with up to sixteen words into a kernel message. Returns false, with nothing sent,
// when there is no kernel, the count is out of range or no message could be staged.
bool VekAudioProcessor::StageControllerEvent (int inSubCode, const int* inWords, int inCount)
{
    if (mKernel == nullptr || inCount < 0 || inCount > 16)
        return false;
    // The size covers the header word and the payload but not the size word itself, which is why 4
    // more bytes are staged. Three payload words give a size of 16 in a record of 20 bytes.
    const unsigned size = static_cast<unsigned> (4 + 4 * inCount);
    KernelMessage* record = mKernel->StageMessage (size + 4);
    if (record == nullptr)
        return false;
    record->words[0] = static_cast<int32_t> (size);
    record->words[1] = static_cast<int32_t> (kKernelEvent83 | (static_cast<uint32_t> (inSubCode) << 8));
    // With a count of 0 the word pointer is never read, so callers may pass null, as
    // HandleStepButton does for event 43.
    for (int i = 0; i < inCount; ++i)
        record->words[2 + i] = inWords[i];
    return true;
}

void VekAudioProcessor::ShowControllerRestingText()
{
    if (mHWMsgManager != nullptr)
        mHWMsgManager->RequestRestingText();
}

int VekAudioProcessor::GetControllerRestingText (char* outText, int inCapacity)
{
    if (outText == nullptr || inCapacity <= 0)
        return 0;
    // Terminated before anything else, so every later return leaves a valid string in the buffer.
    outText[0] = 0;
    juce::String text;
    CorvanePreset* preset = GetCurrentPreset();
    // Outside tune mode the text is the preset's name, with a second line for the kit when it has
    // a different name. Without a preset there is nothing to show and the length is 0.
    if (getParameter (kParam_TuneMode) == 0.0f)
    {
        if (preset == nullptr)
            return 0;
        text = preset->GetName();
        const juce::String kit = preset->GetAttribute ("Kit");
        if (kit.isNotEmpty() && kit != preset->GetName())
            text += "\nKit: " + kit;
    }
    else
    {
        // Tune mode always gives two lines: without a preset the first is empty and the mode stays
        // on the second.
        text = (preset != nullptr ? preset->GetName() : juce::String()) + "\n"
             + GetParameterTextForValue (3836, getParameter (kParam_TuneMode));
    }
    // The pointer belongs to the local string, which must stay alive and unchanged until the copy
    // is done. The length is in bytes, not characters, and one byte of the capacity is kept for
    // the terminator.
    const char* utf8 = text.toRawUTF8();
    const int length = std::min (static_cast<int> (std::strlen (utf8)), inCapacity - 1);
    std::memcpy (outText, utf8, static_cast<size_t> (length));
    outText[length] = 0;
    return length;
}

int VekAudioProcessor::GetCurrentPatternLength()
{
    PatternStore* store = GetPatternStore();
    // Without a store callers still need a usable length, so one page of 16 steps is assumed.
    if (store == nullptr)
        return 16;
    return ::CORVANE_ZELKO_NUVO::GetPatternLength (*store, ClampToInt (getParameter (kParam_Bank), 0, 3), ClampToInt (getParameter (kParam_Pattern), 0, 15));
}

void VekAudioProcessor::SetCurrentPatternLength (int inLength)
{
    // The full qualification selects the free function that takes a store, whatever the class
    // itself declares under that name. Without a store the request is dropped.
    if (PatternStore* store = GetPatternStore())
        ::CORVANE_ZELKO_NUVO::SetPatternLength (*store, ClampToInt (getParameter (kParam_Bank), 0, 3), ClampToInt (getParameter (kParam_Pattern), 0, 15), inLength);
}

void VekAudioProcessor::MarkControllerDisplayTime()
{
    if (mControllerModeState != nullptr)
        mControllerModeState->MarkDisplayTime();
}

bool VekAudioProcessor::GetControllerParameterDisplay (int inId, char* outName, char* outText, int inCapacity)
{
    if (! IsValidParameterId (inId) || outName == nullptr || outText == nullptr || inCapacity <= 0)
        return false;
    const juce::String name = GetParameterName (inId);
    const juce::String text = GetParameterTextForValue (inId, getParameter (inId));
    // Each buffer must hold inCapacity bytes, as the one size limits both copies.
    name.copyToUTF8 (outName, static_cast<size_t> (inCapacity));
    text.copyToUTF8 (outText, static_cast<size_t> (inCapacity));
    // A parameter without a name reports false even though both buffers have been written.
    return name.isNotEmpty();
}

bool VekAudioProcessor::IsControllerStepLit (int inStep)
{
    PatternStore* store = GetPatternStore();
    // The step counts through the whole pattern, 0 to 63, not from the start of the page shown.
    if (store == nullptr || inStep < 0 || inStep > 63)
        return false;
    const int bank = ClampToInt (getParameter (kParam_Bank), 0, 3);
    const int pattern = ClampToInt (getParameter (kParam_Pattern), 0, 15);
    const int track = CurrentInstrumentFromValue (getParameter (kParam_CurrentInstrument));
    // In accent mode the lights show the accents of the current instrument, otherwise its set
    // steps. ToggleStepFromController makes the same choice, so a button changes what its light
    // shows.
    return getParameter (kParam_AccentMode) > 0.0f ? GetStepAccent (*store, bank, pattern, inStep, track) != 0
                                      : GetStepVelocity (*store, bank, pattern, inStep, track) != 0;
}

// A running frame clock for pad notes. With 32-frame blocks, offset 5 in block 10 is frame 325.
// The count wraps at 32 bits, so two times must be compared by their signed difference and never
// with a plain less-than.
uint32_t VekAudioProcessor::PadClockFrames (int inOffsetInBlock) const
{
    const uint32_t blocks = mKernel != nullptr ? mKernel->GetBlockCounter() : 0u;
    return blocks * static_cast<uint32_t> (kKernelBlockFrames)
           + static_cast<uint32_t> (std::clamp (inOffsetInBlock, 0, kKernelBlockFrames - 1));
}

void VekAudioProcessor::ReleaseDeferredNoteOffs()
{
    // Only note-offs deferred before this block: one deferred in it would
    // land in the same block as its note-on, which it waited to avoid.
    if (mDeferredNoteOffPads == 0 && mDeferredNoteOffMask)
        return;
    // A note-off deferred at frame 325 is not due in its own block, which starts at 320
    // (difference -5), but is due in the next, which starts at 352 (difference 27). One deferred
    // at exactly 320 gives 0 and also waits.
    const uint32_t blockStart = PadClockFrames (0);
    for (auto& entry : mPadNotes)
    {
        if (! entry.noteOff || static_cast<int32_t> (blockStart - entry.position) <= 0)
            continue;
        // Replays the note-off with the note, source and pressed pad kept when it was deferred, so
        // it takes the same road as its note-on. It goes at offset 0, since this runs at a block's
        // start.
        PlayPadMessage (juce::MidiMessage::noteOff (1, entry.note, static_cast<juce::uint8> (0)), entry.learnedPad,
                        entry.source, 0);
        // The entry's place in the array is its pad number, which is also its bit in the mask.
        // Both are cleared together, so the mask keeps matching the noteOff fields.
        mDeferredNoteOffPads &= ~(1u << (&entry - mPadNotes.data()));
        entry.noteOff = false;
        entry.hasNoteOn = false;
        entry.position = blockStart;
    }
}

// Sends one finished pad message down the road its source calls for, then echoes it to the GUI.
// Immediate notes from HandlePadEvent and late ones from ReleaseDeferredNoteOffs both pass here,
// so each message is echoed once, when it really goes out.
void VekAudioProcessor::PlayPadMessage (const juce::MidiMessage& inMessage, int inLearnedPad, int inSource, int inOffset)
{
    const auto* data = inMessage.getRawData();
    switch (inSource)
    {
        case 0: mKernel->GetProxy().PostControllerMidi (data[0], data[1], data[2]); break;
        // The MIDI output gets the note learned for the pad that was pressed, while the kernel
        // gets the pad's own note. The two differ when a pad has a learned note, or when a pitch
        // pad plays another instrument.
        case 1: case 2: case 4:
            if (mMidiRecordManager != nullptr)
                mMidiRecordManager->QueuePadMidi (data[0], mMidiRecordManager->LearnedNote (kParam_FirstPad + inLearnedPad, data[1]),
                                                  data[2]);
            mKernel->GetProxy().PostPadMidi (data[0], data[1], data[2]);
            break;
        default: SendMidiToKernel (inMessage, inOffset); break;
    }
    EchoMidiToGui (inMessage);
}

//==============================================================================
bool VekAudioProcessor::HandleControllerEvent (int inId, int inStatus, int inNote, int inVelocity, int inSamplePosition,
                                               int inBlockStart, int inSource)
{
    // A MIDI-learned note and the hardware controller are controllers: the
    // changes they cause are told to MIDI learn's listeners.
    const bool fromController = inSource == 3 || inSource == 4;
    // A depth rather than a flag, because the calls nest: a command from ProcessControllerInput
    // has raised it already and still needs it after this call returns.
    if (fromController)
        ++mControllerOriginDepth;
    const bool handled = DispatchControllerEvent (inId, inStatus, inNote, inVelocity, inSamplePosition, inBlockStart,
                                                  inSource);
    if (fromController)
        --mControllerOriginDepth;
    // The result is kept in a local so that there is a single way out and the depth always comes
    // back to its old value, whether or not the id was known.
    return handled;
}

// Finds the action for a control's id: ranges first, then single ids. True means the id is known,
// even if this press or release did nothing; false means an unknown id or no kernel. Several
// controls carry an index rather than a strength in the velocity byte.
bool VekAudioProcessor::DispatchControllerEvent (int inId, int inStatus, int inNote, int inVelocity,
                                                 int inSamplePosition, int inBlockStart, int inSource)
{
    if (mKernel == nullptr)
        return false;
    // A note-on with velocity 0 is a release by MIDI convention, so it counts as noteOn but not as
    // pressed. Step buttons use noteOn, because their velocity byte is the step number and step 0
    // must still register.
    const bool noteOn = (inStatus & 0xF0) == 0x90;
    const bool pressed = noteOn && inVelocity > 0;
    // The value is cut to 0 or 1 before it is flipped, so the result is exactly 0 or 1 even if
    // something in between was stored.
    auto toggle = [this] (int inParam, const ParameterSourceFlags& inFlags) {
        SetParameterFromSource (inParam, 1.0f - static_cast<float> (ClampToInt (getParameter (inParam), 0, 1)), inFlags);
    };
    const int sel = ClampToInt (getParameter (kParam_CopyEraseMode), 0, 2);

    if (inId >= 7 && inId <= 38)
    {
        if (pressed)
            toggle (inId, Standard (true));
        return true;
    }
    // The note byte is not passed on: HandlePadEvent derives the note from the pad number.
    if (inId >= kParam_FirstPad && inId < kParam_FirstPad + kPadCount)
        return HandlePadEvent (inId - kParam_FirstPad, inStatus, inVelocity, inSamplePosition, inBlockStart, inSource);
    // Sixteen pattern buttons start at 3060 and four bank buttons at 3056. They share one path,
    // with the flag choosing the parameter: 3136 for a pattern, 3135 for a bank.
    if ((inId >= 3060 && inId <= 3075) || (inId >= 3056 && inId <= 3059))
    {
        const bool pattern = inId >= 3060;
        const int index = pattern ? inId - 3060 : inId - 3056;
        // In a copy or erase mode the press marks the item instead of switching to it, and the
        // request parameter is set to -1 so that no switch is left standing.
        if (pressed && sel != 0)
        {
            if (mControllerModeState != nullptr)
                mControllerModeState->AddSelectedItem (sel, ControllerSelectionItem { pattern ? 2 : 3, index });
            SetParameterFromSource (pattern ? 3136 : 3135, -1.0f, StoreOnly());
            return true;
        }
        if (pressed && pattern && getParameter (kParam_SongMode) != 0.0f && getParameter (kParam_Record) > 0.0f && getParameter (kParam_PlayState) != 1.0f)
        {
            // Song edit: the pattern goes into the song at the song position,
            // as an undoable action on the message thread (kernel event 83/45:
            // position, new code, old code).
            PatternStore* store = GetPatternStore();
            // The new code is bank * 16 + pattern, so bank 2, pattern 5 is 37. The bank is the
            // current one unless the keep parameter is on, in which case it is the next bank.
            const int b = ClampToInt (getParameter (kParam_KeepNextPattern) == 0.0f ? getParameter (kParam_Bank) : getParameter (kParam_NextBank), 0, 3);
            const int position = ClampToInt (getParameter (kParam_SongPosition), 0, 63);
            // The old code travels along so that the action can be undone; -1 stands in when there
            // is no store to read it from.
            const int words[3] = { position, b * 16 + index, store != nullptr ? GetSongEntry (*store, position) : -1 };
            StageControllerEvent (45, words, 3);
            return true;
        }
        // The button's learned note goes out as the pads' notes do, unless
        // the sequencer's MIDI is on (it sends the switch itself). A release
        // leaves as a note-off.
        if (getParameter (kParam_SendMidiFromPads) != 0.0f && getParameter (kParam_SendMidiFromSequencer) == 0.0f
            && (inSource == 2 || inSource == 4) && mMidiRecordManager != nullptr)
        {
            // A result outside 0 to 127 is not a MIDI note, so nothing is queued. Otherwise the
            // note keeps the event's channel and takes a fixed velocity of 64.
            const int note = mMidiManager.GetLearnedNoteForParameter (inId);
            if (note >= 0 && note < 128)
                mMidiRecordManager->QueuePadMidi ((pressed ? 0x90 : 0x80) | (inStatus & 0x0F), note, 64);
        }
        if (pressed)
        {
            // The pattern message carries the next bank in bits 24 and up and the pattern in bits
            // 16 to 23; the bank message carries only its index. The GUI message is posted before
            // the parameter changes.
            const int q = ClampToInt (getParameter (kParam_NextBank), 0, 3);
            if (pattern)
                mKernel->GetProxy().PostToGui ((((static_cast<uint32_t> (q) << 8) | static_cast<uint32_t> (index)) << 16) | 2899u, 0, nullptr);
            else
                mKernel->GetProxy().PostToGui ((static_cast<uint32_t> (index) << 16) | 3155u, 0, nullptr);
            SetParameterFromSource (pattern ? 3136 : 3135, static_cast<float> (index), Standard());
        }
        return true;
    }
    switch (inId)
    {
        // The velocity byte is the step index here, and the limit to 15 keeps it within the
        // sixteen bits of the held-step mask.
        case 3764: return HandleStepButton (std::clamp (inVelocity, 0, 15), noteOn);
        case 3863:
            HandlePerformanceMode (std::clamp (inVelocity, 0, 5), pressed);
            return true;
        case 3801:
            // Acts only on a real note-off status, whose velocity byte carries the tab number. A
            // note-on with velocity 0 does not count here, since 0 is itself a tab value.
            if ((inStatus & 0xF0) == 0x80)
                SetParameterFromSource (kParam_BrowserTab, static_cast<float> (inVelocity), Standard());
            return true;
        case 3791:
        {
            auto flags = Standard();
            flags.force = true;
            SetParameterFromSource (kParam_JogPress, pressed ? 1.0f : 0.0f, flags);
            return true;
        }
        case 3792:
        {
            auto flags = Standard();
            flags.force = true;
            SetParameterFromSource (kParam_TapTempo, 1.0f, flags);
            return true;
        }
        case 3143: case 3144: case 3138: case 3123: case 3146:
            if (pressed)
                toggle (inId, Standard());
            return true;
        // These two differ from the toggles above only in that the host is told of the change.
        case 105: case 107:
            if (pressed)
                toggle (inId, Standard (true));
            return true;
        case 3116:
            // This control carries its instrument in the note byte, not in the velocity byte as
            // the others do.
            if (pressed)
                SetParameterFromSource (kParam_CurrentInstrument, CurrentInstrumentToValue (inNote), Standard());
            return true;
        // Momentary buttons: the parameter is 1 while the button is down and goes back to 0 on its
        // release.
        case 3803: case 3804:
            SetParameterFromSource (inId, pressed ? 1.0f : 0.0f, Standard());
            return true;
        case 3124:
        {
            const int current = ClampToInt (getParameter (kParam_PadMode), 0, 3);
            if (pressed)
            {
                // The velocity byte names the button: 38 is mode 1, 39 is mode 3, 40 is mode 2.
                // Pressing the button of the active mode returns to 0. Modes 2 and 3 stay after
                // the release, while mode 1 lasts only as long as its button is held.
                const int m = inVelocity == 38 ? 1 : inVelocity == 39 ? 3 : inVelocity == 40 ? 2 : 0;
                SetParameterFromSource (kParam_PadMode, current == m ? 0.0f : static_cast<float> (m), Standard());
            }
            else if (current == 1)
                SetParameterFromSource (kParam_PadMode, 0.0f, Standard());
            return true;
        }
        case 3844:
            if (pressed)
                SetParameterFromSource (kParam_SongState, inVelocity == 16 ? 1.0f : inVelocity == 17 ? 2.0f : 0.0f, Standard());
            return true;
        case 3830:
            if (pressed)
                toggle (3830, ParameterSourceFlags::Make (true, false, false, false));
            return true;
        case 3148: case 3149:
            if (pressed)
                SetParameterFromSource (inId, 1.0f, ParameterSourceFlags::Make (false, true, false, false));
            return true;
        case 3781:
            // Choosing the active mode again switches it off. With mode 1 on, velocity 1 gives 0
            // and velocity 2 gives mode 2.
            if (pressed)
                SetParameterFromSource (kParam_CopyEraseMode, sel == inVelocity ? 0.0f : static_cast<float> (std::clamp (inVelocity, 0, 2)), Standard());
            return true;
        default:
            return false;
    }
}

bool VekAudioProcessor::HandlePadEvent (int inPad, int inStatus, int inVelocity, int inSamplePosition, int inBlockStart,
                                        int inSource)
{
    const bool playing = getParameter (kParam_PlayState) == 1.0f;
    const bool recording = getParameter (kParam_Record) != 0.0f;
    const bool pressed = (inStatus & 0xF0) == 0x90 && inVelocity > 0;
    const int sel = ClampToInt (getParameter (kParam_CopyEraseMode), 0, 2);
    // While recording into a running pattern pads must keep playing, so the copy and erase modes
    // do not take them over then. Sources 0 and 3 always play.
    if (sel != 0 && inSource != 0 && inSource != 3 && ! (recording && playing))
    {
        // Copy and erase modes: a pad press chooses the pad, nothing plays.
        if (pressed && mControllerModeState != nullptr)
            mControllerModeState->AddSelectedItem (sel, ControllerSelectionItem { 1, inPad });
        return true;
    }
    int pad = inPad;
    // In tune mode the sixteen pads play pitches of the current instrument instead of sixteen
    // instruments. Sources 0 and 1 are left out, and so is pad mode 1.
    if (sel == 0 && inSource >= 2 && getParameter (kParam_TuneMode) != 0.0f && getParameter (kParam_TunePadsPlayPitches) != 0.0f && getParameter (kParam_PadMode) != 1.0f)
    {
        const int c = CurrentInstrumentFromValue (getParameter (kParam_CurrentInstrument));
        const int mode = ClampToInt (getParameter (kParam_FirstTuneKind + c), 0, 2);
        if (mode == 1 || mode == 2)
        {
            // One pad is one step of 1/48. With an offset of 0, pad 8 gives 24/48 = 0.5, the
            // middle of the range, and pad 0 gives 16/48. The pitch is set before the note is
            // sent, so the note starts with it.
            const float pitch = std::clamp ((getParameter (kParam_TuneOffset) + static_cast<float> (inPad) + 24.0f - 8.0f) / 48.0f, 0.0f, 1.0f);
            SetParameterFromSource (kParam_FirstAssignKnob + c, pitch, ParameterSourceFlags::Make (true, true, true, true, true));
            pad = c;
        }
    }
    const int velocity = std::clamp (inVelocity, 0, 127);
    const int note = kPadNoteBase + pad;
    const juce::MidiMessage message = pressed ? juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (velocity))
                                              : juce::MidiMessage::noteOff (1, note, static_cast<juce::uint8> (velocity));
    // Indexed by the pad that sounds, not the one pressed: in pitch mode all pads share the
    // current instrument's entry. The pressed pad is kept apart as learnedPad for the MIDI output.
    auto& entry = mPadNotes[static_cast<size_t> (pad)];
    // Host MIDI knows its offset inside the kernel block; every other source
    // runs at a block's start.
    const int offset = inSource == 3 ? inSamplePosition - inBlockStart : 0;
    const uint32_t now = PadClockFrames (offset);
    if (! pressed)
    {
        // A note-off within 32 frames of its note-on (the same block
        // included) waits for the next block, so the note sounds.
        const int32_t elapsed = static_cast<int32_t> (now - entry.position);
        // With a note-on at frame 320, a note-off at 352 is held back (32 frames) and one at 353
        // goes out at once. A note-off without a recorded note-on is never held. The position now
        // takes the note-off's time, which ReleaseDeferredNoteOffs needs to tell whether a new
        // block has begun.
        if (entry.hasNoteOn && elapsed >= 0 && elapsed <= kKernelBlockFrames)
        {
            entry.noteOff = true;
            mDeferredNoteOffPads |= 1u << pad;
            entry.note = note;
            entry.position = now;
            entry.source = inSource;
            entry.learnedPad = inPad;
            return true;
        }
        entry.hasNoteOn = false;
        entry.noteOff = false;
        mDeferredNoteOffPads &= ~(1u << pad);
    }
    else
    {
        // A new press cancels a note-off still waiting for this pad. Left in place, it would go
        // out in the next block and cut the new note short.
        entry.hasNoteOn = true;
        entry.noteOff = false;
        mDeferredNoteOffPads &= ~(1u << pad);
        entry.note = note;
        entry.position = now;
    }
    PlayPadMessage (message, inPad, inSource, offset);

    if (sel == 0 && mHWMsgManager != nullptr)
    {
        bool lit = pressed;
        const int padMode = ClampToInt (getParameter (kParam_PadMode), 0, 3);
        // A soloed pad in solo mode, or a muted one in mute mode, shows that state with its light,
        // so a press inverts it: the light goes dark while the pad is down.
        if ((padMode == 3 && getParameter (kParam_FirstSolo + pad) != 0.0f) || (padMode == 2 && getParameter (kParam_FirstMute + pad) != 0.0f))
            lit = ! lit;
        const bool secondBank = getParameter (kParam_PadBank) != 0.0f;
        // The controller shows eight pads at a time on items 53 to 60. Pad 0 is item 53 in the
        // first bank, and pad 8 is 45 + 8 = 53 in the second. Pads of the bank not shown change no
        // light.
        if (! secondBank && pad < 8)
            SetControllerItemLight (53 + pad, lit ? 1 : 0, false, true);
        else if (secondBank && pad >= 8)
            SetControllerItemLight (45 + pad, lit ? 1 : 0, false, true);
    }
    return true;
}

bool VekAudioProcessor::HandleStepButton (int inStep, bool inNoteOn)
{
    const int n = inStep;
    // Velocity 0 counts as pressed: the step buttons send no velocity.
    const bool pressed = inNoteOn;
    // In tune mode the step buttons act as pads: each plays its own pitch, or all play the current
    // instrument. Pad mode 1 is let through, so the function buttons below still work and button
    // 12 can leave tune mode.
    if (getParameter (kParam_TuneMode) != 0.0f && getParameter (kParam_PadMode) != 1.0f)
    {
        const int c = CurrentInstrumentFromValue (getParameter (kParam_CurrentInstrument));
        const int padId = getParameter (kParam_TunePadsPlayPitches) != 0.0f ? kParam_FirstPad + n : kParam_FirstPad + c;
        const int velocity = getParameter (kParam_FullVelocity) != 0.0f ? 127 : ClampToInt (getParameter (kParam_FixedPadVelocity) * 127.0f, 0, 127);
        // Goes back in as a controller event, so the note passes the same deferral, recording and
        // light handling as a real pad.
        return HandleControllerEvent (padId, pressed ? 0x90 : 0x80, 0, velocity, 0, 0, 4);
    }
    // Pressing only records the button in this mask. Outside tune mode the step action waits for
    // the release, because the knobs may edit the held step in between.
    const int mask = ClampToInt (getParameter (kParam_HeldSteps), 0, 0xFFFF);
    if (pressed)
    {
        auto flags = StoreOnly();
        if (getParameter (kParam_PatternLengthMode) != 0.0f)
        {
            // Pattern-length mode: the kernel reads the step index.
            SetParameterFromSource (kParam_HeldSteps, static_cast<float> (n), ParameterSourceFlags::Make (false, true, true, false));
        }
        // Must be the last write on a press: in pattern-length mode the same parameter has just
        // carried the step index, and this puts the mask back.
        SetParameterFromSource (kParam_HeldSteps, static_cast<float> (mask | (1 << n)), flags);
        return true;
    }
    // The bit is cleared first, so that whatever this release triggers already sees the button as
    // up.
    SetParameterFromSource (kParam_HeldSteps, static_cast<float> (mask & ~(1 << n)), StoreOnly());
    bool heldEdit = false;
    // One parameter for each of the sixteen instruments; 0 or more marks an edit made while a step
    // was held. Every mark is reset to -1, even after the first is found, so a later release is a
    // plain toggle again.
    for (int id = 3872; id <= 3887; ++id)
        if (getParameter (id) >= 0.0f)
        {
            SetParameterFromSource (id, -1.0f, ParameterSourceFlags::Make (false, true, false, false));
            heldEdit = true;
        }
    if (heldEdit)
    {
        // Edited while held: a set step stays as it is, an empty one is set.
        PatternStore* store = GetPatternStore();
        // Page 2, button 5 is step 32 + 5 = 37.
        const int step = (ClampToInt (getParameter (kParam_Page) * 16.0f, 0, 48) + n) % 64;
        const int track = CurrentInstrumentFromValue (getParameter (kParam_CurrentInstrument));
        if (getParameter (kParam_AccentMode) == 0.0f && store != nullptr
            && GetStepVelocity (*store, ClampToInt (getParameter (kParam_Bank), 0, 3), ClampToInt (getParameter (kParam_Pattern), 0, 15), step, track) != 0)
            return true;
        ToggleStepFromController (n);
        return true;
    }
    if (getParameter (kParam_PadMode) == 1.0f)
    {
        const auto flags = ParameterSourceFlags::Make (true, false, true, false);
        // With pad mode 1 on, the buttons are functions: 0 to 7 request a page, 8 stages event 43,
        // and 9 and 10 stage event 38 with 0 or 1. Buttons 12 and 13 depend on the controller
        // layout, and 11 and 14 do nothing.
        if (n <= 7)
            SetParameterFromSource (kParam_PageRequest, static_cast<float> (n), ParameterSourceFlags::Make (true, false, false, false));
        else if (n == 8)
            StageControllerEvent (43, nullptr, 0);
        else if (n == 9 || n == 10)
        {
            const int words[2] = { n == 10 ? 1 : 0, 0 };
            StageControllerEvent (38, words, 2);
        }
        else if (n == 12 && getParameter (kParam_ControllerLayout) == 0.0f)
            SetParameterFromSource (kParam_TuneMode, 1.0f - static_cast<float> (ClampToInt (getParameter (kParam_TuneMode), 0, 1)), flags);
        else if (n == 13 && getParameter (kParam_ControllerLayout) == 1.0f)
            SetParameterFromSource (kParam_Metronome, 1.0f - static_cast<float> (ClampToInt (getParameter (kParam_Metronome), 0, 1)), flags);
        else if (n == 15)
            SetParameterFromSource (kParam_FullVelocity, 1.0f - static_cast<float> (ClampToInt (getParameter (kParam_FullVelocity), 0, 1)), flags);
        return true;
    }
    if (getParameter (kParam_SongMode) == 0.0f)
    {
        ToggleStepFromController (n);
        return true;
    }
    // Song mode: the step button chooses a song position.
    PatternStore* store = GetPatternStore();
    // Page and button together give the song position, page 1 with button 3 being position 19.
    const int s = ClampToInt (getParameter (kParam_Page) * 16.0f + static_cast<float> (n), 0, 63);
    SetParameterFromSource (kParam_SongPosition, static_cast<float> (s), ParameterSourceFlags::Make (true, false, true, false));
    const int code = store != nullptr ? GetSongEntry (*store, s) : -1;
    // A position without an entry is still selected, but the next pattern stays as it was.
    if (code < 0)
        return true;
    // Code 37 splits into bank 2 and pattern 5. The bank is written first, so it is in place when
    // the pattern, the write sent with the full standard flags, goes out.
    SetParameterFromSource (kParam_NextBank, static_cast<float> (code / 16), ParameterSourceFlags::Make (true, false, true, false));
    SetParameterFromSource (kParam_NextPattern, static_cast<float> (code % 16), Standard());
    return true;
}

// Audio thread: only flags for the controller message thread, which does
// the binding; while a scan runs the link is busy and the command waits for
// the user to ask again.
void VekAudioProcessor::ControllerPresenceCommand()
{
    // While a scan runs the request is dropped, not queued.
    if (mHWMsgManager == nullptr || mHWMsgManager->IsControllerScanRunning())
        return;
    // Works as a switch: with no controller present it asks for a rebind, otherwise for a detach.
    // Setting the parameter to 0 after the detach request makes the next command a rebind.
    if (RoundToInt (getParameter (kParam_ControllerPresent), 0, 4) == 0)
    {
        mHWMsgManager->RequestProcessorRebind();
        return;
    }
    mHWMsgManager->RequestProcessorDetach();
    ParameterSourceFlags flags;
    flags.capturable = flags.itemFollowUp = flags.undoable = true;
    // Written without the notify, kernel and echo flags, so the value itself changes but no such
    // message is asked for.
    SetParameterFromSource (kParam_ControllerPresent, 0.0f, flags);
}

void VekAudioProcessor::ControllerBeatPulse()
{
    if (mHWMsgManager != nullptr)
        mHWMsgManager->SetPulseFlag();
}

int VekAudioProcessor::GetControllerKind()
{
    const int present = RoundToInt (getParameter (kParam_ControllerPresent), 0, 4);
    // The test before the question mark is taken as a whole: value 3 always gives 1, value 1
    // always gives 3, and for other values the layout decides. HandlePerformanceMode uses the
    // result as the highest step of the roller's cycle.
    return present == 3 || (getParameter (kParam_ControllerLayout) == 1.0f && present != 1) ? 1 : 3;
}

// The performance modes: master filter (0), slicer (1), roller (2) and three
// modes (3-5) that exclude each other.
void VekAudioProcessor::HandlePerformanceMode (int k, bool inPressed)
{
    const auto guiStore = ParameterSourceFlags::Make (true, false, false, false);
    const auto echoed = ParameterSourceFlags::Make (true, true, true, false);
    const auto bypass = ParameterSourceFlags::Make (true, true, false, true);
    // Parameter ids of modes 0 to 2, indexed by the mode. Modes 3 to 5 have no entry, so every
    // access must be limited to k < 3.
    static constexpr int kBypass[3] = { 6, 110, 3152 };
    static constexpr int kType[3] = { 5, 111, 3150 };
    if (inPressed)
    {
        // A press only notes which button is down and clears the touch mark. The mode itself
        // changes on release, once it is known whether the touch surface was used in between.
        SetParameterFromSource (kParam_HeldLivePad, static_cast<float> (k), guiStore);
        SetParameterFromSource (kParam_TouchSlotState, 0.0f, guiStore);
        return;
    }
    SetParameterFromSource (kParam_HeldLivePad, -1.0f, guiStore);
    const bool functionMode = getParameter (kParam_PadMode) == 1.0f;
    if (getParameter (kParam_TouchSlotState) != 0.0f && ! functionMode)
        return; // the touch surface was used while the button was held
    const bool on = getParameter (kParam_FirstLivePadMode + k) != 0.0f;
    // In function mode the release of a mode that is off switches it on. Modes 3 to 5 are written
    // as a group, so exactly one of them is on afterwards, and that one also becomes the selected
    // mode.
    if (! on && functionMode)
    {
        if (k >= 3)
        {
            for (int m = 3; m <= 5; ++m)
                SetParameterFromSource (kParam_FirstLivePadMode + m, m == k ? 1.0f : 0.0f, echoed);
            SetParameterFromSource (kParam_SelectedLivePad, static_cast<float> (k), echoed);
        }
        else
            SetParameterFromSource (kParam_FirstLivePadMode + k, 1.0f, echoed);
        return;
    }
    // Choosing one of the modes 3 to 5 bypasses the three effects, except those that are switched
    // on to stay.
    if (k >= 3)
        for (int e = 0; e < 3; ++e)
            if (getParameter (kParam_FirstLivePadMode + e) == 0.0f)
                SetParameterFromSource (kBypass[e], 1.0f, bypass);
    const bool current = RoundToInt (getParameter (kParam_SelectedLivePad), -1, 8) == k;
    if (current)
    {
        // A release on the selected mode while it is on switches it off; an effect is bypassed as
        // well. If it is off, the release moves an effect on to its next setting instead.
        if (on)
        {
            SetParameterFromSource (kParam_FirstLivePadMode + k, 0.0f, echoed);
            if (k < 3)
                SetParameterFromSource (kBypass[k], 1.0f, bypass);
            return;
        }
        const auto cycled = ParameterSourceFlags::Make (true, true, true, true);
        if (k == 0)
        {
            // Eight types are stored as sevenths. Adding 0.5 before the cut rounds to the nearest
            // one, so a float a little below its seventh is still read right: 3/7 gives 3 and
            // moves on to 4/7, and 7/7 goes back to 0.
            int n = ClampToInt (getParameter (kParam_MasterFilterType) * 7.0f + 0.5f, 0, 7) + 1;
            SetParameterFromSource (kParam_MasterFilterType, static_cast<float> (n > 7 ? 0 : n) / 7.0f, cycled);
        }
        else if (k == 1)
        {
            // The setting is counted in units of 1/32 and doubles each time: 0, 1, 2, 4, 8, 16,
            // 32, then 0 again. A stored 0.125 is 4, so the next value is 8/32 = 0.25.
            int n = ClampToInt (getParameter (kParam_SlicerEffect) * 32.0f, 0, 32);
            n = n == 0 ? 1 : n * 2;
            SetParameterFromSource (kParam_SlicerEffect, static_cast<float> (n > 32 ? 0 : n) * 0.03125f, cycled);
        }
        else if (k == 2)
        {
            const int kind = GetControllerKind();
            // With a kind of 3 the cycle is 0, 1/3, 2/3, 1 and back to 0. With a kind of 1 the
            // value written is always 0.
            int n = ClampToInt (getParameter (kParam_RollerEffect) * static_cast<float> (kind) + 0.5f, 0, kind) + 1;
            if (n > kind)
                n = 0;
            SetParameterFromSource (kParam_RollerEffect, kind == 1 ? 0.0f : static_cast<float> (n) / static_cast<float> (kind), cycled);
        }
    }
    else if (k < 3)
    {
        // Selecting another effect bypasses the ones left behind, except any that is switched on
        // to stay.
        for (int e = 0; e < 3; ++e)
            if (e != k && getParameter (kParam_FirstLivePadMode + e) == 0.0f)
                SetParameterFromSource (kBypass[e], 1.0f, bypass);
        // Writes the type's own value back, so nothing changes in sound: the write is there only
        // for the one flag it carries. The new effect is then let through at once if the surface
        // is being touched.
        SetParameterFromSource (kType[k], getParameter (kType[k]), ParameterSourceFlags::Make (false, false, true, false));
        if (getParameter (kParam_ControllerTouch) != 0.0f)
            SetParameterFromSource (kBypass[k], 0.0f, bypass);
    }
    // Also reached when an effect was chosen: any of the modes 3 to 5 other than this one is
    // switched off, which keeps them exclusive.
    for (int m = 3; m <= 5; ++m)
        if (m != k && getParameter (kParam_FirstLivePadMode + m) != 0.0f)
            SetParameterFromSource (kParam_FirstLivePadMode + m, 0.0f, echoed);
    // Written even when the mode was already selected, but then without the second flag.
    SetParameterFromSource (kParam_SelectedLivePad, static_cast<float> (k), ParameterSourceFlags::Make (true, ! current, true, false));
}

// A step of the current instrument on or off in the current pattern (its
// accent while parameter 3138 is on). The audio thread only reads the store:
// the edit goes to the message thread as kernel event 83/39 (kind 2 trig or
// 3 accent; bank | pattern << 8 | step << 16 | track << 24; new value; old
// value), which performs it as an undoable action on the processor's undo
// manager and then has the lights redrawn.
void VekAudioProcessor::ToggleStepFromController (int inButton)
{
    PatternStore* store = GetPatternStore();
    if (store == nullptr)
        return;
    const int bank = ClampToInt (getParameter (kParam_Bank), 0, 3);
    const int pattern = ClampToInt (getParameter (kParam_Pattern), 0, 15);
    const int track = CurrentInstrumentFromValue (getParameter (kParam_CurrentInstrument));
    const int step = (ClampToInt (getParameter (kParam_Page) * 16.0f, 0, 48) + inButton) % 64;
    // Without a fixed velocity a new step gets 64. The fixed one is at least 1, because a velocity
    // of 0 would leave the step empty.
    const int velocity = getParameter (kParam_FixedPadVelocityOn) == 0.0f ? 64 : ClampToInt (getParameter (kParam_FixedPadVelocity) * 127.0f, 1, 127);
    const bool accent = getParameter (kParam_AccentMode) != 0.0f;
    const int old = accent ? GetStepAccent (*store, bank, pattern, step, track) : GetStepVelocity (*store, bank, pattern, step, track);
    const int value = accent ? (old != 0 ? 0 : 1) : (old != 0 ? 0 : velocity);
    // Bank 1, pattern 2, step 5, track 3 packs to 1 + 512 + 327680 + 50331648 = 50659841. The
    // receiver needs the old value beside the new one to undo the edit.
    const int words[4] = { accent ? 3 : 2, bank | (pattern << 8) | (step << 16) | (track << 24), value, old };
    StageControllerEvent (39, words, 4);
}

bool VekAudioProcessor::StartControllerFirmwareUpdate()
{
    VekHWMapper* const mapper = VekHWMapper::GetInstance();
    // Only one session may run at a time, so a request during an unfinished one is refused. A
    // finished session is kept until the next start replaces it.
    if (mapper == nullptr || (mFirmwareUpdate != nullptr && ! mFirmwareUpdate->IsFinished()))
        return false;
    // The old session goes first. A session is given a reference to the dialog object, which is
    // created once and kept, so that object must outlive every session that uses it.
    mFirmwareUpdate.reset();
    if (mFirmwareUpdateUi == nullptr)
        mFirmwareUpdateUi = std::make_unique<DialogFirmwareUpdateUi> (GetDialogService());
    mFirmwareUpdate = std::make_unique<FirmwareUpdateSession> (mapper->GetLink(), *mFirmwareUpdateUi);
    mFirmwareUpdate->Start (CorvaneFindFolder::GetInstance()->GetResourcesFolder().getChildFile ("update"));
    // True says that a session was started, not that the update succeeded.
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

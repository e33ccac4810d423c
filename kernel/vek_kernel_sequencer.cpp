// The product kernel's side of the sequencer and of MIDI input: the clock
// step before each block (steps, beats, metronome, pattern and song
// publications), the events the player produces, recording and pads on the
// MIDI input, and the choke groups.

#include "kernel/vek_software_kernel.h"
#include "core/held_in_order.h"
#include "engine/program/sample_slot_bank.h"

#include "core/module_type_registry.h"
#include "core/global_kernel_records.h"
#include "core/kernel_globals.h"
#include "core/kernel_message.h"
#include "kernel/parameter_mirror.h"
#include "engine/program/program.h"
#include "engine/program/program_base.h"
#include "kernel/audio_processor_interface.h"
#include "patterns/pattern_store.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kTopSpecShuffleField = 6;
constexpr int kTopSpecBlock = 1173;
constexpr uint32_t kSettledHeader = 9043;     // type 83, event code 35
constexpr uint32_t kStillMovingHeader = 8787; // type 83, event code 34


} // namespace

void VekSoftwareKernel::RunSequencerClock()
{
    if (mProcessor != nullptr)
        mProcessor->UpdateControllerMode();
    if (mPlayer == nullptr)
        return;

    SequencerBlockInputs inputs;
    inputs.mSampleRate = GetSampleRate();
    inputs.mKernelTempo = GetTempo();
    inputs.mExternalTempo = GetGlobals()->mHostTempo;
    const ModuleRecordSpan top = LookUpGlobalModuleRecord (kTopSpecBlock);
    inputs.mSwingAmount = top.mBytes != nullptr ? GetRecordFloat (top.mBytes, kTopSpecShuffleField) : 0.0f;
    mPlayer->SetBlockInputs (inputs);
    // Transport changes reach the player through the play state (3147), so the
    // clock step carries no separate start or stop request.
    mPlayer->ClockStep (false, false, GetCallbackCount());
    // A resting block reports no step and no beat.
    if (mPlayer->IsRestingBlock())
        return;

    int previous = 0, step = 0;
    bool patternChanged = false;
    const bool stepChanged = mPlayer->GetStepReport (&previous, &step, &patternChanged);
    bool beatFlag = false;
    const bool beat = mPlayer->GetBeatReport (&beatFlag);

    if (beat && mProcessor != nullptr)
        mProcessor->ControllerBeatPulse();
    if (beat && ReadParameter (kParam_Metronome) != 0.0f && mPlayer->GetPlayState() == 1)
        TriggerClick (step > 0 || beatFlag ? 1 : 0); // the low click off the bar's first beat

    if (! stepChanged)
        return;
    mLastReportedStep = step;
    PublishParameter (kParam_CurrentStep, static_cast<float> (step), ParameterSourceFlags::Make (true, true, true, false));
    if (patternChanged)
    {
        PublishParameter (kParam_Bank, static_cast<float> (mPlayer->GetBank()), ParameterSourceFlags::Make (false, true, true, false));
        PublishParameter (kParam_Pattern, static_cast<float> (mPlayer->GetPattern()), ParameterSourceFlags::Make (true, true, true, false));
        PublishParameter (kParam_NextPattern, -1.0f, ParameterSourceFlags::Make (false, false, false, false));
        PublishParameter (kParam_NextBank, -1.0f, ParameterSourceFlags::Make (false, false, false, false));
        if (ReadParameter (kParam_SongMode) != 0.0f && ReadParameter (kParam_PlayState) == 1.0f && mPatternStore != nullptr)
        {
            const int length = std::max (GetSongLength (*mPatternStore), 1);
            const float position = ReadParameter (kParam_SongPosition);
            const int next = ((std::isfinite (position) ? static_cast<int> (std::clamp (position, 0.0f, 63.0f)) : 0) + 1) % length;
            PublishParameter (kParam_SongPosition, static_cast<float> (next), ParameterSourceFlags::Make (true, true, true, false));
        }
        mPlayer->ClearPatternChanged();
    }
}

// The player runs before the block counter moves on: the block its notes
// play in is the counter's next value.
void VekSoftwareKernel::EmitSequencerEvent (uint32_t inEvent, float inValue)
{
    const int kind = static_cast<int> (inEvent & 0xFFu);
    const int status = static_cast<int> ((inEvent >> 8) & 0xFFu);
    const int note = static_cast<int> ((inEvent >> 16) & 0xFFu);
    const int velocity = static_cast<int> ((inEvent >> 24) & 0xFFu);
    switch (kind)
    {
        case kKernelMessageType_PAD_MIDI:
            if (mSequencerMidiOut != nullptr)
                mSequencerMidiOut->QueueSequencerMidi (status, note, velocity, GetBlockCounter() + 1);
            GetProxy().PostPadMidi (status, note, velocity);
            if (IsEditorOpen())
                GetProxy().PostMidiEchoToGui (status, note, velocity);
            return;
        case kKernelMessageType_CONTROLLER_MIDI:
        {
            if (mSequencerMidiOut != nullptr)
                mSequencerMidiOut->QueueSequencerMidi (status, note, velocity, GetBlockCounter() + 1);
            // The controller link plays the pad; without one the note goes
            // straight to the instruments as controller MIDI.
            const bool taken = mProcessor != nullptr
                               && mProcessor->HandleControllerEvent (kParam_FirstPadNote + note, status, note, velocity, 0, 0,
                                                                     inValue != 0.0f ? 1 : 0);
            if (! taken)
                GetProxy().PostControllerMidi (status, note, velocity);
            return;
        }
        case kKernelMessageType_KERNEL_COMMAND:
            GetProxy().PostToKernel (inEvent, 0, nullptr);
            return;
        case kKernelMessageType_PARAMETER_CHANGED:
        {
            ParameterSourceFlags flags;
            flags.notifyGui = flags.applyToKernel = flags.capturable = flags.itemFollowUp = flags.undoable = true;
            PublishParameter (static_cast<int> ((inEvent >> 8) & 0xFFFFu), inValue, flags);
            return;
        }
        default:
            return;
    }
}

void VekSoftwareKernel::SendMidiClock (int inOperation)
{
    // The player sends only while the clock source is "send" (3831 = 2).
    if (mMidiClockOut == nullptr)
        return;
    switch (inOperation)
    {
        case kSequencerClock_TICK:     mMidiClockOut->SendClock(); break;
        case kSequencerClock_START:    mMidiClockOut->SendStart(); break;
        case kSequencerClock_STOP:     mMidiClockOut->SendStop(); break;
        case kSequencerClock_CONTINUE: mMidiClockOut->SendContinue(); break;
        default: break;
    }
}

bool VekSoftwareKernel::HandleMidiInput (int inStatus, int inData1, int inData2, int inKind)
{
    WakeRestingWalks();
    const int high = inStatus & 0xF0;
    const bool pressure = high == 0xA0 || high == 0xD0;
    bool result = false;
    if (mPlayer != nullptr)
    {
        if (inKind != kKernelMessageType_CONTROLLER_MIDI && ! pressure && ReadParameter (kParam_Record) != 0.0f
            && (ReadParameter (kParam_RollerBypass) != 0.0f || inKind != kKernelMessageType_HOST_MIDI)
            && ! mPlayer->RecordPadNote (inStatus, inData1, inData2, mCopier.IsPending()))
            return true; // a pad marked for erasing plays nothing
        if (inKind == kKernelMessageType_PAD_MIDI || pressure)
            result = mPlayer->HandlePadNote (inStatus, inData1, inData2);
    }
    if (high == 0x90 && inData2 > 0
        && (inKind == kKernelMessageType_HOST_MIDI || inKind == kKernelMessageType_PAD_MIDI
            || inKind == kKernelMessageType_CONTROLLER_MIDI))
        ApplyChokeGroups (inStatus & 0xF, inData1);
    return result;
}

void VekSoftwareKernel::AllNotesOff()
{
    WakeRestingWalks();
    for (int t = 0; t < kKernelTrackCount; ++t)
        ReleaseTrackVoices (t);
}

// An instrument's note silences every sounding instrument that shares one of
// its choke groups (itself included, so its previous voice stops too).
void VekSoftwareKernel::ApplyChokeGroups (int inChannel, int inNote)
{
    const ModuleRecordSpan settings = LookUpGlobalModuleRecord (kGlobalKernelSettingsBlock);
    if (settings.mBytes == nullptr)
        return;
    uint32_t masks[kKernelTrackCount];
    for (int t = 0; t < kKernelTrackCount; ++t)
        masks[t] = static_cast<uint32_t> (GetRecordInt (settings.mBytes, kGlobalKernelSettingsField_FIRST_CHOKE + t)) & 0xFFFFu;
    for (int i = 0; i < kKernelTrackCount; ++i)
    {
        if (masks[i] == 0 || ! ProgramTakesNote (i, inChannel, inNote))
            continue;
        for (int j = 0; j < kKernelTrackCount; ++j)
            if ((masks[j] & masks[i]) != 0 && CountSoundingVoices (j) > 0)
            {
                ReleaseTrackVoices (j);
                if (mInstruments[j] != nullptr)
                    mInstruments[j]->MarkIdle();
            }
    }
}

void VekSoftwareKernel::StartProgramVoices (int inTrack, int inNote, int inVelocity, uint32_t inPayload, bool inPending)
{
    PluginSoftwareKernel::StartProgramVoices (inTrack, inNote, inVelocity, inPayload, inPending);
    if (inTrack >= 0 && inTrack < kKernelTrackCount && mInstruments[inTrack] != nullptr)
        mInstruments[inTrack]->Wake (inNote, inVelocity, 1);
}

// ---------------------------------------------------------------- commands

int VekSoftwareKernel::HandleCommand (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords)
{
    const int code = static_cast<int> ((inHeader >> 8) & 0x7Fu);
    const int a2 = static_cast<int> ((inHeader >> 16) & 0xFFu);
    const int a3 = static_cast<int> ((inHeader >> 24) & 0xFFu);
    switch (code)
    {
        case kCommand_CancelSampleLoads:
            if (GetSampleBank() != nullptr)
                GetSampleBank()->RequestCancel();
            return 0;
        case kCommand_AssignSample:
            AssignSampleFromCommand (inPayload, inPayloadWords);
            return 0;
        case 33:
            if (mProcessor != nullptr)
                mProcessor->ControllerPresenceCommand();
            return 0;
        case kCommand_ControllerLight:
            // A2 0 lights, 1 darkens; the light goes out through the
            // controller message thread's queue.
            if (a2 < 2 && mProcessor != nullptr)
                mProcessor->SetControllerItemLight (a3, a2 == 0 ? 1 : 0, false, true);
            return 0;
        case kCommand_ControllerDisplay:
            SendDisplayFromCommand (static_cast<int> ((inHeader >> 16) & 0xFFFFu), inPayload, inPayloadWords);
            return 0;
        case kCommand_SetPreviewSource:
            SetPreviewFromCommand (inPayload, inPayloadWords);
            return 0;
        case kCommand_ShowLoadedText:
            if (mProcessor != nullptr)
                mProcessor->ShowLoadedText (a2);
            return 0;
        case 44:
            ResendGroupCommand (a2, a3);
            return 0;
        case 10: case 12: case 30:
            return 0;
        case 11:
            SelectPlayerPattern (a2, a3);
            return 0;
        case 31:
            if (mProcessor != nullptr)
                mProcessor->HandleControllerEvent (kParam_FirstPadNote + a2, 0x90, a2, a3, 0, 0, 2);
            return 0;
        case 32:
            if (a3 != 0 && a2 >= kTrackNoteBase && a2 < kTrackNoteBase + kKernelTrackCount)
                ResetProgram (a2 - kTrackNoteBase, 0);
            if (mProcessor != nullptr)
                mProcessor->HandleControllerEvent (kParam_FirstPadNote + a2, 0x80, a2, a3, 0, 0, 2);
            return 0;
        case 36:
        {
            // Settle check of an edit: answered with "settled" (35) when the
            // value is still the one the GUI saw, else "still moving" (34).
            if (inPayload == nullptr || inPayloadWords < 2)
                return 0;
            const int id = static_cast<int> (inPayload[0]);
            if (! IsValidParameterId (id))
                return 0;
            float expected;
            std::memcpy (&expected, &inPayload[1], sizeof (float));
            // Behind the held ones, so that they are answered in order; the
            // dispatcher asks once per edit, a later check replaces a held one.
            if (mHeldSettleCount == 0 && AnswerSettleCheck (id, expected))
                return 0;
            mHeldSettleValues[id] = expected;
            if (mSettleHeld[id] == 0)
            {
                mSettleHeld[id] = 1;
                mHeldSettleIds[mHeldSettleCount++] = static_cast<uint16_t> (id);
            }
            return 0;
        }
        default:
            return -1;
    }
}

bool VekSoftwareKernel::AnswerSettleCheck (int inId, float inExpected)
{
    const float current = ReadParameter (inId);
    uint32_t currentBits;
    std::memcpy (&currentBits, &current, sizeof (float));
    const bool settled = current == inExpected;
    KernelMessage* const message = StageMessage (settled ? 16 : 20);
    if (message == nullptr)
        return false;
    message->words[0] = settled ? 16 : 20;
    message->words[1] = static_cast<int32_t> (settled ? kSettledHeader : kStillMovingHeader);
    message->words[2] = inId;
    message->words[3] = static_cast<int32_t> (currentBits);
    if (settled && mProcessor != nullptr)
        mProcessor->ClearPendingEdit (inId);
    return true;
}

// At the start of a block: the value is checked when the answer leaves.
void VekSoftwareKernel::AnswerHeldSettleChecks()
{
    TellHeldInOrder (mHeldSettleIds, mHeldSettleCount, [this] (int inId) {
        if (! AnswerSettleCheck (inId, mHeldSettleValues[inId]))
            return false;
        mSettleHeld[inId] = 0;
        return true;
    });
}

// Command 3: a flags word, then the text packed four bytes a word, low byte
// first. At most 128 bytes of text are taken, and never more words than the
// message holds.
void VekSoftwareKernel::SendDisplayFromCommand (int inByteLength, const uint32_t* inPayload, int inPayloadWords)
{
    if (mProcessor == nullptr || inPayload == nullptr || inPayloadWords < 1 || inByteLength < 8)
        return;
    constexpr int kMaxTextWords = 32;
    const int words = std::min ({ (inByteLength - 8) / 4, inPayloadWords - 1, kMaxTextWords });
    if (words <= 0)
        return;
    char text[4 * kMaxTextWords + 1] = {};
    for (int w = 0; w < words; ++w)
        for (int b = 0; b < 4; ++b)
            text[4 * w + b] = static_cast<char> ((inPayload[1 + w] >> (8 * b)) & 0xFFu);
    const uint32_t flags = inPayload[0];
    mProcessor->SendControllerDisplay (text, 4 * words, true, (flags & 0xFFu) != 0, true, ((flags >> 8) & 0xFFu) != 0,
                                       static_cast<int> ((flags >> 16) & 0xFFu), static_cast<int> (flags >> 24));
}

} // namespace CORVANE_ZELKO_NUVO

// Parameter application in the product kernel: engine targets into module
// records and connections, then the behaviour of the system ids (transport,
// banks and patterns, pad modes, tap tempo, loops, pages, effect bypass).

#include "kernel/vek_software_kernel.h"

#include "core/module_type_registry.h"
#include "engine/program/program_records.h"
#include "core/global_kernel_records.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_display.h"
#include "kernel/parameter_mirror.h"
#include "engine/program/program_base.h"
#include "platform/system/float_to_int.h"
#include "platform/system/steady_clock.h"
#include "kernel/audio_processor_interface.h"
#include "patterns/pattern_store.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// System parameter ids.

constexpr int kGlobalKernelSettingsBlockId = 1171;
constexpr int kSettingsTempoIndex = 4;
constexpr int kSettingsClockSourceIndex = 8;
// Both insert rows step by 12 per track, so track 2's second insert bypass is 537 + 24 = 561.
// ApplyBypassAllEffects reads these ids back to learn what a slot returns to when the common
// bypass is let go.
constexpr int kFirstEffectBypassInsert1 = 345; // + 12 i
constexpr int kFirstEffectBypassInsert2 = 537; // + 12 i
// Entry e belongs to the global record block 1164 + e in ApplyBypassAllEffects. The ids do not
// rise with the slot number, so sorting the table would hand a slot the bypass value of another
// one.
constexpr int kGlobalEffectBypassIds[kGlobalEffectSlotCount] = { 753, 765, 729, 741 };

constexpr uint32_t kRecordEventHeader = 10835; // type 83, event code 42
constexpr int kStandAloneBinding = 1;

// Indexed by the pattern resolution, which StepsPerBar clamps to 0..10 first. Index 5 gives 4
// steps per beat, so a 4/4 bar has 16 steps.
constexpr double kStepsPerBeat[11] = { 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 32 };


const ParameterSourceFlags kPublished = ParameterSourceFlags::Make (true, true, true, false, false);
const ParameterSourceFlags kPublishedNoController = ParameterSourceFlags::Make (true, true, false, false, false);
const ParameterSourceFlags kToHost = ParameterSourceFlags::Make (false, false, false, true, false);
const ParameterSourceFlags kMirror = ParameterSourceFlags::Make (false, false, false, false, false);
const ParameterSourceFlags kTapped = ParameterSourceFlags::Make (false, true, true, true, true);

// Turns a normalised 0..1 value into an index by adding one half and truncating: 0.4 with 7 steps
// is 2.8 + 0.5 = 3.3, so 3. The clamp admits -1 to 2, so an input outside 0..1 gives an index
// outside 0..inSteps; check the result before using it to index a table.
int RoundedIndex (float inValue, int inSteps)
{
    const double x = std::clamp (static_cast<double> (FiniteOrFallback (inValue, 0.0f)), -1.0, 2.0);
    return TruncatedInt (x * inSteps + 0.5, -inSteps, 2 * inSteps + 1, 0);
}

// The lower bound doubles as the fallback. Callers that need to tell "nothing chosen" from index 0
// therefore pass -1 as inLow, and those that need a usable index pass 0.
int IntegerOf (float inValue, int inLow, int inHigh)
{
    return TruncatedInt (inValue, inLow, inHigh, inLow);
}

} // namespace

// The kernel's own parameter changes leave through here, and the flags choose who hears of them.
// Without a processor the call does nothing, so a handler cannot count on reading back a value it
// has just published.
void VekSoftwareKernel::PublishParameter (int inId, float inValue, const ParameterSourceFlags& inFlags)
{
    if (mProcessor != nullptr)
        mProcessor->SetParameterFromSource (inId, inValue, inFlags);
}

// A forwarded change is applied to the kernel, may be recorded as motion and is capturable
// whatever the caller asks; the arguments decide the remaining flags.
void VekSoftwareKernel::ForwardParameter (int inId, float inValue, bool inNotifyGui, bool inEchoToController,
                                          bool inNotifyHost, bool inItemFollowUp, bool inUndoable)
{
    ParameterSourceFlags flags;
    flags.notifyGui = inNotifyGui;
    flags.applyToKernel = true;
    flags.echoToController = inEchoToController;
    flags.notifyHost = inNotifyHost;
    flags.recordMotion = true;
    flags.capturable = true;
    flags.itemFollowUp = inItemFollowUp;
    flags.undoable = inUndoable;
    PublishParameter (inId, inValue, flags);
}

// Reads the bank parameter, not mKernelBank. That member moves when kParam_Pattern is handled, so
// between a bank change and the pattern change after it the two can differ.
int VekSoftwareKernel::CurrentBank() const { return IntegerOf (ReadParameter (kParam_Bank), 0, kPatternBankCount - 1); }
int VekSoftwareKernel::CurrentPattern() const
{
    return IntegerOf (ReadParameter (kParam_Pattern), 0, kPatternsPerBank - 1);
}

// Applies one value in two passes: engine records and connections first, then the system behaviour
// of the id. Several handlers ignore the argument and read the parameter back
// (kParam_MasterFilterType, kParam_Pattern), so the parameter store must already hold the new
// value when this is called.
void VekSoftwareKernel::SetParameter (int inId, float inValue, bool inItemFollowUp)
{
    // NaN and infinity stop here, before they can reach a record or an index calculation.
    if (! IsValidParameterId (inId) || ! std::isfinite (inValue))
        return;
    WakeRestingWalks();
    ApplyEngineTargets (inId, inValue);
    RunSystemParameter (inId, inValue, inItemFollowUp);
}

// Writes one raw value into a module record through the setter of the block's type. Program 0 is
// the global one and 1 to kKernelTrackCount are the tracks, hence the inProgram - 1 where a track
// index is needed. False means nothing was written; ApplyEngineTargets then leaves the display
// value alone.
bool VekSoftwareKernel::ApplyRecordParameter (int inProgram, int inBlock, int inIndex, int inRaw, float* outDisplay,
                                              int32_t* outUnit)
{
    if (inProgram < 0 || inProgram > kKernelTrackCount)
        return false;
    if (inProgram >= 1 && ! IsTrackActiveAndLoaded (inProgram - 1))
        return false; // a program that is not loaded takes its values with its records
    // This setter may run on any thread: a strip record's write is told
    // once it has landed, so a mix at rest sees it in its next block.
    const ModuleRecordSpan record = FindModuleRecordToWrite (inProgram, inBlock);
    if (record.mBytes == nullptr)
        return false;
    const ModuleParameterSetter setter = GetModuleParameterSetter (GetModuleBlockType (inBlock));
    if (setter == nullptr)
        return false;
    float display = 0.0f;
    ParameterUnitCode unit = 13;
    int32_t fieldIds[4] = { -1, -1, -1, -1 };
    int32_t fieldValues[4] = {};
    // The setter does the conversion: it takes the raw number, writes the record and hands back
    // the display value and its unit. The tempo handling below depends on it having run, since it
    // reads the record and not inRaw.
    setter (inRaw, inIndex, &display, &unit, fieldIds, fieldValues, record.mBytes, GetGlobals());
    NoteStripRecordWrite (inProgram, inBlock);
    if (outDisplay != nullptr)
        *outDisplay = display;
    if (outUnit != nullptr)
        *outUnit = unit;

    if (inProgram == 0 && inBlock == kGlobalKernelSettingsBlockId)
    {
        const float tempo = GetRecordFloat (record.mBytes, kGlobalKernelSettingsField_TEMPO);
        const bool external = GetRecordInt (record.mBytes, kGlobalKernelSettingsField_SYNC) != 0;
        // The record's tempo is the internal tempo; it plays unless an
        // external clock leads.
        if (inIndex == kSettingsTempoIndex)
            KeepInternalTempo (tempo, ! external);
        else if (inIndex == kSettingsClockSourceIndex && inRaw != 1)
            SetTempo (GetKernelTempo());
    }
    return true;
}

// Resolves one parameter into a short list of engine targets and writes them in order. The list
// ends at the first target that is not usable, so later entries are not looked at. displayIndex
// names the target whose result becomes the parameter's shown value.
void VekSoftwareKernel::ApplyEngineTargets (int inId, float inValue)
{
    if (mDisplay == nullptr)
        return;
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = -1;
    float display = inValue;
    ParameterUnitCode unit = 13;
    mDisplay->ResolveTargets (inId, inValue, targets, displayIndex, display, unit);
    for (int i = 0; i < kEngineTargetCount && IsEngineTargetUsable (targets[i]); ++i)
    {
        const EngineTarget& target = targets[i];
        switch (target.mKind)
        {
            case kEngineTargetKind_RECORD:
            {
                // An effect parameter read for another kind than the slot
                // carries (a restore applies the values before the slot's
                // kind value) would land on an unrelated word of its record.
                if (target.mExtra1 >= 0 && GetModuleBlockType (target.mBlock) == kModuleTypeId_EFFECT)
                {
                    // A negative mExtra1 means the target is not tied to an effect kind and skips
                    // this check. The break leaves the switch and not the loop: the remaining
                    // targets are still applied, and no display value is stored for this one.
                    const ModuleRecordSpan slot = FindModuleRecord (target.mProgram, target.mBlock);
                    if (slot.mBytes != nullptr && GetEffectSlotCarriedType (slot.mBytes) != target.mExtra1)
                        break;
                }
                // Working copies, because the setter overwrites them. The resolver's display and
                // unit stay intact for the other targets of the same parameter.
                float shown = display;
                int32_t shownUnit = unit;
                if (ApplyRecordParameter (target.mProgram, target.mBlock, target.mIndex, target.mRaw, &shown, &shownUnit)
                    && i == displayIndex)
                    mDisplay->StoreValue (inId, shown, shownUnit);
                break;
            }
            case kEngineTargetKind_FIELD:
            {
                const ModuleRecordSpan record = FindModuleRecordToWrite (target.mProgram, target.mBlock);
                const uint16_t* descriptor =
                    record.mBytes != nullptr
                        ? GetModuleFieldKind (GetModuleFieldTable (GetModuleBlockType (target.mBlock)), target.mIndex)
                        : nullptr;
                if (descriptor != nullptr)
                {
                    // In the field descriptor, word 1 is the size in bytes and word 2 the offset
                    // behind the record header. The header size must be added, or the copy would
                    // land on the header itself.
                    const int offset = static_cast<int> (sizeof (RuntimeRecordHeader)) + descriptor[2];
                    const int size = descriptor[1];
                    // The copy has to end inside the record. A field that does not fit is left out
                    // instead of running into the memory behind it.
                    if (offset >= 0 && size > 0 && offset + size <= record.mSize)
                        target.mValue.CopyBytes (record.mBytes + offset, size);
                    NoteStripRecordWrite (target.mProgram, target.mBlock);
                }
                // The shown value comes from the resolver here and not from a setter, so unlike a
                // RECORD target it is stored even when there was no record to write.
                if (i == displayIndex)
                    mDisplay->StoreValue (inId, display, unit);
                break;
            }
            case kEngineTargetKind_CONNECTION:
            {
                // Connections are set on track programs. Program 0, the global one, is skipped,
                // and the track index is one less than the program number.
                if (target.mProgram < 1 || target.mProgram > kKernelTrackCount)
                    break;
                Program* const program = GetProgram (target.mProgram - 1);
                if (program == nullptr)
                    break;
                // Packs four numbers into one key: mExtra1 from bit 20, mExtra2 in bits 16-19, the
                // block in bits 4-15 and the index in bits 0-3. With 2, 1, 5 and 3 the key is
                // 0x210053. An index above 15 or a block above 4095 would spill into its neighbour
                // and name another connection.
                const uint32_t key = ((((static_cast<uint32_t> (target.mExtra1) << 4) | static_cast<uint32_t> (target.mExtra2)) << 12
                                       | static_cast<uint32_t> (target.mBlock))
                                      << 4)
                                     | static_cast<uint32_t> (target.mIndex);
                program->SetConnectionAmountByKey (key, target.mRaw);
                break;
            }
            default: break;
        }
    }
}

// Quarter notes per bar times steps per quarter: 6/8 at resolution index 5 is 6 * 4 / 8 = 3 beats
// of 4 steps, so 12. The result can be fractional (7/8 at index 1 gives 3.5), and callers truncate
// it themselves. It is above zero on each path, so callers may divide by it.
double VekSoftwareKernel::StepsPerBar (int inBank, int inPattern) const
{
    if (mPatternStore == nullptr)
        return 16.0;
    int numerator = 4, denominator = 4;
    GetPatternSignature (*mPatternStore, inBank, inPattern, numerator, denominator);
    const int resolution = BoundPatternResolution (GetPatternResolution (*mPatternStore, inBank, inPattern));
    const double steps = numerator * 4.0 / std::max (denominator, 1) * kStepsPerBeat[std::clamp (resolution, 0, 10)];
    return steps > 0.0 ? steps : 16.0;
}

// Runs the behaviour tied to system ids. A case that returns ends the work; other ids fall through
// to the step previews, then the controller follow-up, then the motion flags.
// RunDeferredStoreEdits also enters here directly, without the engine pass, for edits that had to
// wait.
void VekSoftwareKernel::RunSystemParameter (int inId, float inValue, bool inItemFollowUp)
{
    // The transport and kit parameters reset programs and voices here.
    WakeRestingWalks();
    const float x = inValue;
    switch (inId)
    {
        case kParam_MasterFilterType:
            // Positions 0 to 2 of the eight select filter kind 0 and the rest kind 1: 0.3 rounds
            // to position 2, 0.4 to position 3.
            SetMasterFilterKind (RoundedIndex (ReadParameter (kParam_MasterFilterType), 7) > 2 ? 1 : 0);
            return;
        case kParam_LoopMode:
            if (x == 0.0f)
                return;
            // Switching the loop on anchors it at the last reported step. Loop and accent mode
            // switch each other off, and both end copy/erase mode; switching either off touches
            // nothing.
            UpdateLoopPosition (CurrentBank(), CurrentPattern(), true);
            PublishParameter (kParam_AccentMode, 0.0f, kMirror);
            PublishParameter (kParam_CopyEraseMode, 0.0f, kMirror);
            return;
        case kParam_LoopDivide:
            UpdateLoopPosition (CurrentBank(), CurrentPattern(), true);
            return;
        case kParam_HostNextPattern:
        {
            // The host sends the pattern as 0..1, so 0.2 is pattern 3. It is passed on only if it
            // is neither waiting nor playing already. The kParam_NextPattern handler makes the
            // matching comparison before it reports to the host, and together the two checks keep
            // the values from going back and forth without end.
            const int v = RoundedIndex (x, 15);
            if (v != IntegerOf (ReadParameter (kParam_NextPattern), -1, 15) && v != CurrentPattern())
                PublishParameter (kParam_NextPattern, static_cast<float> (v), kPublished);
            return;
        }
        case kParam_HostNextBank:
        {
            const int v = RoundedIndex (x, 3);
            if (v != IntegerOf (ReadParameter (kParam_NextBank), -1, 3) && v != CurrentBank())
                PublishParameter (kParam_NextBank, static_cast<float> (v), kPublished);
            return;
        }
        case kParam_CurrentInstrument:
            if (mDisplay != nullptr)
                mDisplay->SetCurrentInstrument (CurrentInstrumentFromValue (x));
            return;
        case kParam_PadMode:
            ApplyPadMode (IntegerOf (x, -1, 4));
            return;
        // A switch that changes both must set the bank before the pattern: the kParam_Pattern
        // handler reads the bank parameter to find out which pattern is being left and which is
        // entered.
        case kParam_Bank:
            PublishParameter (kParam_NextBank, -1.0f, kMirror);
            return;
        case kParam_Pattern:
        {
            const int bank = CurrentBank(), pattern = CurrentPattern();
            // Needs the old pair still in mKernelBank and mKernelPattern. Updating them first
            // would make old and new equal, and the motion values of the pattern left behind would
            // stay on the instrument.
            RestoreMotionLeftBehind (mKernelBank, mKernelPattern, bank, pattern);
            mKernelBank = bank;
            mKernelPattern = pattern;
            PublishParameter (kParam_NextPattern, -1.0f, kMirror);
            return;
        }
        case kParam_NextBank:
        {
            // In copy/erase mode a bank choice is handed to the controller as an event instead of
            // switching: bank 2 becomes event id 3058. Patterns do the same from 3060 on.
            if (ReadParameter (kParam_CopyEraseMode) != 0.0f)
            {
                if (mProcessor != nullptr && x >= 0.0f && x < 4.0f)
                    mProcessor->HandleControllerEvent (3056 + TableIndex (x, 4), 0x90, TableIndex (x, 4), 64, 0, 0, 2);
                return;
            }
            // Written as a negated comparison so that NaN would be turned away too. The value -1,
            // nothing waiting, also ends here.
            if (! (x >= 0.0f) || x > 3.0f)
                return;
            const int bank = TableIndex (x, 4);
            if (bank != RoundedIndex (ReadParameter (kParam_HostNextBank), 3))
                PublishParameter (kParam_HostNextBank, static_cast<float> (bank) / 3.0f, kToHost);
            // Choosing a bank does not move the player by itself. The waiting pattern, or the
            // current one if none waits, is published again, and its handler calls
            // SelectPlayerPattern with the new bank. kParam_KeepNextPattern suppresses this.
            if (ReadParameter (kParam_KeepNextPattern) == 0.0f)
            {
                const float next = ReadParameter (kParam_NextPattern);
                PublishParameter (kParam_NextPattern, next >= 0.0f ? next : static_cast<float> (CurrentPattern()), kPublished);
            }
            return;
        }
        case kParam_NextPattern:
        {
            if (ReadParameter (kParam_CopyEraseMode) != 0.0f)
            {
                if (mProcessor != nullptr && x >= 0.0f && x < 16.0f)
                    mProcessor->HandleControllerEvent (3060 + TableIndex (x, 16), 0x90, TableIndex (x, 16), 64, 0, 0, 2);
                return;
            }
            const float nextBank = ReadParameter (kParam_NextBank);
            // A waiting bank goes with the waiting pattern; without one (-1) the pattern is looked
            // for in the current bank.
            const int bank = nextBank >= 0.0f && nextBank < 4.0f ? TableIndex (nextBank, 4) : CurrentBank();
            if (bank != RoundedIndex (ReadParameter (kParam_HostNextBank), 3))
                PublishParameter (kParam_HostNextBank, static_cast<float> (bank) / 3.0f, kToHost);
            if (x >= 0.0f && x < 16.0f)
            {
                const int pattern = TableIndex (x, 16);
                if (pattern != RoundedIndex (ReadParameter (kParam_HostNextPattern), 15))
                    PublishParameter (kParam_HostNextPattern, static_cast<float> (pattern) / 15.0f, kToHost);
                SelectPlayerPattern (pattern, bank);
            }
            return;
        }
        case kParam_CurrentStep:
            // The visible page follows playback: step 37 lies on page 2. It stays put while steps
            // are held, so the steps under the user's fingers do not change their meaning, and
            // also in song mode or with follow mode off.
            if (x >= 0.0f && x < 64.0f && ReadParameter (kParam_HeldSteps) == 0.0f && ReadParameter (kParam_FollowMode) != 0.0f
                && ReadParameter (kParam_SongMode) == 0.0f)
            {
                const int page = TableIndex (x / 16.0f, 4);
                if (page != IntegerOf (ReadParameter (kParam_Page), -1, 4))
                    PublishParameter (kParam_Page, static_cast<float> (page), kPublished);
            }
            return;
        case kParam_AccentMode:
            if (x == 0.0f)
                return;
            PublishParameter (kParam_CopyEraseMode, 0.0f, kMirror);
            PublishParameter (kParam_LoopMode, 0.0f, kMirror);
            return;
        case kParam_Resolution:
        case kParam_Length:
            UpdateLoopDivide (CurrentBank(), CurrentPattern(), false);
            return;
        case kParam_PatternLengthMode:
            if (mProcessor != nullptr)
                mProcessor->ToggleControllerPatternLengthMode (x);
            // Entering the mode notes the present length, which the kParam_HeldSteps handler uses
            // to find the page the new end falls on. Leaving it refits the loop divide to the
            // length that is now set.
            if (x != 0.0f && mPatternStore != nullptr)
                mKeptPatternLength = GetPatternLength (*mPatternStore, CurrentBank(), CurrentPattern());
            else
                UpdateLoopDivide (CurrentBank(), CurrentPattern(), false);
            return;
        case kParam_SongMode:
        {
            if (x == 0.0f || mPatternStore == nullptr)
                return;
            // A song entry packs bank and pattern as bank * 16 + pattern, so 37 is bank 2, pattern
            // 5. A negative entry holds no pattern and leaves everything as it is.
            const int entry = GetSongEntry (*mPatternStore, IntegerOf (ReadParameter (kParam_SongPosition), 0, 63));
            if (entry < 0)
                return;
            PublishParameter (kParam_SongState, 2.0f, kPublished);
            // The bank has to be in place before the pattern is published, because the
            // kParam_NextPattern handler reads it to decide where the pattern is taken from.
            PublishParameter (kParam_NextBank, static_cast<float> (entry / 16), kMirror);
            PublishParameter (kParam_NextPattern, static_cast<float> (entry % 16), kPublished);
            return;
        }
        case kParam_SongPosition:
        {
            if (ReadParameter (kParam_SongMode) == 0.0f || mPatternStore == nullptr)
                return;
            const int entry = GetSongEntry (*mPatternStore, IntegerOf (x, -1, 64));
            if (entry < 0)
                return;
            PublishParameter (kParam_NextBank, static_cast<float> (entry / 16), kMirror);
            PublishParameter (kParam_NextPattern, static_cast<float> (entry % 16), kPublished);
            return;
        }
        case kParam_Record:
            // Recording switched on while stopped is not staged here. ApplyPlayState does that
            // when playback starts.
            if (x != 0.0f && IsPlayerPlaying())
                StageRecordStart();
            return;
        case kParam_PlayState:
            ApplyPlayState (IntegerOf (x, -1, 3));
            return;
        case kParam_PlayPause:
            PublishParameter (kParam_PlayState, ReadParameter (kParam_PlayState) == 1.0f ? 2.0f : 1.0f, kPublished);
            return;
        case kParam_Stop:
            PublishParameter (kParam_PlayState, 0.0f, kPublished);
            return;
        case kParam_HeldSteps:
        {
            if (ReadParameter (kParam_PatternLengthMode) != 0.0f)
            {
                // Must come before anything else in this branch. The edit runs again later from
                // the top, and it needs kParam_PatternLengthMode still on to be taken as a length
                // change.
                if (DeferWhileCopying (inId, x))
                    return;
                const int step = IntegerOf (x, 0, 15);
                // The pressed step sets the end within the page that holds the present last step.
                // Length 40 and step 4 give 32 + 4 + 1 = 37. A length that fills its page, such as
                // 32, ends on the page before the next one starts, so 16 is taken off: 16 + 4 + 1
                // = 21. A kept length of 0 is held at base 0.
                int base = mKeptPatternLength - mKeptPatternLength % 16;
                if (mKeptPatternLength % 16 == 0)
                    base -= 16;
                mKeptPatternLength = std::clamp (std::max (base, 0) + step + 1, 1, kPatternStepCount);
                if (mPatternStore != nullptr)
                    SetPatternLength (*mPatternStore, CurrentBank(), CurrentPattern(), mKeptPatternLength);
                if (mProcessor != nullptr)
                    mProcessor->ShowControllerPatternLength (mKeptPatternLength);
                PublishParameter (kParam_PatternLengthMode, 0.0f, kPublished);
            }
            else if (mProcessor != nullptr)
                mProcessor->HandleControllerEvent (kParam_HeldSteps, 0x80, 17, IntegerOf (x, 0, 127), 0, 0, 2);
            PublishParameter (kParam_HeldSteps, 0.0f, kMirror);
            return;
        }
        case kParam_CopyEraseMode:
        {
            const int mode = IntegerOf (x, 0, 2);
            if (mode == 1)
            {
                // Mode 1 sets the pad mode aside and mode 0 brings it back. Zero in mSavedPadMode
                // means there is nothing to bring back, which is why it is cleared again on
                // leaving; a second 0 then changes no pad mode.
                mSavedPadMode = IntegerOf (ReadParameter (kParam_PadMode), 0, 3);
                PublishParameter (kParam_PadMode, 0.0f, kMirror);
            }
            else if (mode == 0)
            {
                if (mSavedPadMode != 0)
                    PublishParameter (kParam_PadMode, static_cast<float> (mSavedPadMode), kMirror);
                mSavedPadMode = 0;
                ClearPlayerEraseMarks();
            }
            if (mProcessor != nullptr)
                mProcessor->SetControllerCopyEraseMode (mode);
            return;
        }
        case 3790:
        case 3791:
            return;
        case kParam_TapTempo:
            ApplyTapTempo();
            return;
        case kParam_BypassAllEffects:
            ApplyBypassAllEffects (x);
            return;
        case kParam_PageDown:
            // The page moves on the value 0; other values are ignored and, as the test comes
            // first, are not queued either. While a copy is taken the edit waits, because in pad
            // mode 1 this call writes to the pattern store.
            if (x == 0.0f && ! DeferWhileCopying (inId, x))
                ApplyPatternPage (-1);
            return;
        case kParam_PageUp:
            if (x == 0.0f && ! DeferWhileCopying (inId, x))
                ApplyPatternPage (1);
            return;
        case kParam_SongState:
            if (ReadParameter (kParam_TuneMode) != 0.0f)
                PublishParameter (kParam_TuneMode, 0.0f, kPublished);
            return;
        default:
            break;
    }
    if (inId >= kParam_FirstStepPreview && inId < kParam_FirstStepPreview + kKernelTrackCount)
    {
        ApplyStepPreview (inId - kParam_FirstStepPreview, x);
        return;
    }
    // Tried before the motion flags: if the touched parameter had its motion on,
    // FollowUpControllerItem clears the flag and the work is done. ApplyMotionFlag in turn ignores
    // ids outside the flag range and values other than 0.
    if (inItemFollowUp && FollowUpControllerItem (inId))
        return;
    ApplyMotionFlag (inId, x);
}

// Mode 2 works on mutes and mode 3 on solos. Leaving one of them remembers its switches, and
// entering it brings them back. mLastPadMode tells which mode is being left, so it is updated at
// the very end.
void VekSoftwareKernel::ApplyPadMode (int inMode)
{
    if (inMode != 0 && ReadParameter (kParam_CopyEraseMode) != 0.0f)
        PublishParameter (kParam_CopyEraseMode, 0.0f, kPublished);
    const int previous = mLastPadMode;
    auto save = [this] (int inFirst, uint8_t* outSaved) {
        for (int t = 0; t < kKernelTrackCount; ++t)
            outSaved[t] = ReadParameter (inFirst + t) != 0.0f ? 1 : 0;
    };
    switch (inMode)
    {
        case 0:
            if (previous == 3)
            {
                // The switches are remembered before they are cleared; the other order would save
                // zeros.
                save (kParam_FirstSolo, mSavedSolos);
                mSolosSaved = true;
                for (int t = 0; t < kKernelTrackCount; ++t)
                    PublishParameter (kParam_FirstSolo + t, 0.0f, kPublishedNoController);
            }
            else if (previous == 2)
            {
                save (kParam_FirstMute, mSavedMutes);
                mMutesSaved = true;
                for (int t = 0; t < kKernelTrackCount; ++t)
                    PublishParameter (kParam_FirstMute + t, 0.0f, kPublishedNoController);
            }
            break;
        case 1:
        {
            if (previous == 3)
            {
                // Going to mode 1 remembers the switches but leaves them in force, unlike mode 0,
                // which also clears them.
                save (kParam_FirstSolo, mSavedSolos);
                mSolosSaved = true;
            }
            else if (previous == 2)
            {
                save (kParam_FirstMute, mSavedMutes);
                mMutesSaved = true;
            }
            const int bank = CurrentBank(), pattern = CurrentPattern();
            const int length = mPatternStore != nullptr ? GetPatternLength (*mPatternStore, bank, pattern) : 16;
            // Whole bars only: 40 steps at 16 per bar count as 2. ApplyPatternPage later takes
            // this count as the stretch to repeat when the pattern grows, so it is fixed on
            // entering the mode and not recounted with each added bar.
            const int bars = static_cast<int> (length / StepsPerBar (bank, pattern));
            mBarCount = bars > 0 ? bars : 1;
            break;
        }
        case 2:
        case 3:
        {
            // Mode 2 keeps mutes and sets solos aside; mode 3 the other way round.
            const bool muteMode = inMode == 2;
            const int clearFirst = muteMode ? kParam_FirstSolo : kParam_FirstMute;
            const int restoreFirst = muteMode ? kParam_FirstMute : kParam_FirstSolo;
            uint8_t* const clearSaved = muteMode ? mSavedSolos : mSavedMutes;
            uint8_t* const restoreSaved = muteMode ? mSavedMutes : mSavedSolos;
            // References, not copies: the assignments after the loop change the members
            // themselves.
            bool& clearCounted = muteMode ? mSolosSaved : mMutesSaved;
            bool& restoreCounted = muteMode ? mMutesSaved : mSolosSaved;
            bool savedNow = false;
            for (int t = 0; t < kKernelTrackCount; ++t)
            {
                // Saves only when no earlier save is waiting and the mode is really being entered;
                // otherwise the zeros published below would replace the user's switches. The
                // result goes through savedNow, because setting clearCounted inside the loop would
                // end the saving after the first track.
                if (! clearCounted && previous != inMode)
                {
                    clearSaved[t] = ReadParameter (clearFirst + t) != 0.0f ? 1 : 0;
                    savedNow = true;
                }
                PublishParameter (clearFirst + t, 0.0f, kPublishedNoController);
                if (previous != 1)
                    PublishParameter (restoreFirst + t, static_cast<float> (restoreSaved[t]), kPublished);
                else if (restoreSaved[t] == 1)
                {
                    PublishParameter (restoreFirst + t, 0.0f, kPublished);
                    if (muteMode)
                        restoreSaved[t] = 0;
                }
            }
            clearCounted = savedNow || clearCounted;
            // The remembered set has been used up, so the next time this kind is put aside it is
            // saved afresh.
            restoreCounted = false;
            break;
        }
        default:
            break;
    }
    mLastPadMode = inMode;
}

void VekSoftwareKernel::ApplyTapTempo()
{
    // Measures the gap since the tap before. The first tap has no predecessor and gets a huge gap,
    // which sends it into the restart below. The time is stored for rejected taps too, so the next
    // tap is measured from here.
    const int64_t now = GetHighResolutionCounter();
    const double seconds = mTapTime != 0 ? static_cast<double> (now - mTapTime) / static_cast<double> (GetHighResolutionFrequency())
                                         : 1.0e9;
    mTapTime = now;
    const bool hostTempo = IntegerOf (ReadParameter (kParam_HostBinding), 0, 16) != kStandAloneBinding
                           && ReadParameter (kParam_FollowHostTempo) != 0.0f;
    // Six seconds between taps is 60 / 6 = 10 beats per minute, the lowest tempo accepted below. A
    // longer gap starts a new series, a gap of zero or less cannot be turned into a tempo, and a
    // host that leads the tempo is not overruled. In these cases the present tempo is reported and
    // the smoothing forgotten.
    if (seconds >= 6.0 || seconds <= 0.0 || hostTempo)
    {
        mLastTappedTempo = -1.0f;
        PublishParameter (kParam_TappedTempo, GetTempo(), kTapped);
        return;
    }
    // From the second interval on, the new tempo counts one third and the running value two
    // thirds, so one uneven tap does not throw the tempo off. After 100, a gap of 0.5 s (120)
    // gives 106.7, published as (106.7 - 10) / 290 = 0.333.
    float tempo = std::clamp (static_cast<float> (60.0 / seconds), 10.0f, 300.0f);
    if (mLastTappedTempo > 0.0f)
        tempo = mLastTappedTempo * 2.0f / 3.0f + tempo / 3.0f;
    mLastTappedTempo = tempo;
    PublishParameter (kParam_TempoNormalised, (tempo - 10.0f) / 290.0f, kTapped);
}

// Writes the bypass byte straight into the effect records and leaves the slots' own bypass
// parameters untouched. That is what lets the release work: with a value other than 1 each slot
// goes back to what its parameter says.
void VekSoftwareKernel::ApplyBypassAllEffects (float inValue)
{
    auto setBypass = [] (uint8_t* ioRecord, bool inOn) {
        // The bypass sits in the second byte of the slot word, so the record is addressed by byte
        // and the other three bytes keep their contents.
        if (ioRecord != nullptr)
            ioRecord[kEffectField_SLOT_WORD * 4 + 1] = inOn ? 1 : 0;
    };
    const bool all = inValue == 1.0f;
    for (int t = 0; t < kKernelTrackCount; ++t)
        for (int slot = 0; slot < 2; ++slot)
        {
            const int ownId = (slot == 0 ? kFirstEffectBypassInsert1 : kFirstEffectBypassInsert2) + 12 * t;
            setBypass (static_cast<uint8_t*> (GetModuleRecord (t + 1, kFirstInsertSlotBlock + slot)),
                       all || ReadParameter (ownId) != 0.0f);
        }
    for (int e = 0; e < kGlobalEffectSlotCount; ++e)
        setBypass (GetGlobalModuleRecord (1164 + e).mBytes, all || ReadParameter (kGlobalEffectBypassIds[e]) != 0.0f);
}

// Has two uses. In pad mode 1 it lengthens or shortens the pattern by one bar and shows its last
// page; otherwise it turns the visible page and wraps round at both ends.
void VekSoftwareKernel::ApplyPatternPage (int inDirection)
{
    const int bank = CurrentBank(), pattern = CurrentPattern();
    int length = mPatternStore != nullptr ? GetPatternLength (*mPatternStore, bank, pattern) : 16;
    int newBars = 0;
    if (IntegerOf (ReadParameter (kParam_PadMode), 0, 3) == 1 && mPatternStore != nullptr)
    {
        const double stepsPerBar = StepsPerBar (bank, pattern);
        const int barSteps = static_cast<int> (stepsPerBar);
        const int bars = static_cast<int> (length / stepsPerBar);
        newBars = bars + inDirection;
        // Shortening a pattern of one bar would leave none. The length then stays, newBars is 0,
        // and the call turns the page instead.
        if (newBars != 0 && barSteps > 0)
        {
            const int newLength = static_cast<uint8_t> (barSteps * newBars);
            if (newLength >= 1 && newLength <= kPatternStepCount)
            {
                const int oldLength = length;
                SetPatternLength (*mPatternStore, bank, pattern, newLength);
                // A pattern not resident yet (a switch still on its way) is
                // not read here; its cells are reset, so there is nothing to copy.
                const bool resident = IsPatternResident (*mPatternStore, bank, pattern);
                if (! resident)
                    WantPatternResident (*mPatternStore, bank, pattern);
                // Lengthening fills the new bars from the existing ones. From 32 to 48 steps at 16
                // per bar, b runs over bar 2 alone; shortening copies nothing.
                if (newLength > oldLength && resident)
                    for (int b = std::max (bars, 0); b < newBars; ++b)
                    {
                        // The new bars repeat the stretch counted when pad mode 1 was entered:
                        // with mBarCount 2, bar 2 is copied from bar 0 and bar 3 from bar 1. A
                        // pattern of at most one bar repeats its first.
                        const int sourceBar = bars <= 1 ? 0 : b % std::max (mBarCount, 1);
                        for (int t = 0; t < kKernelTrackCount; ++t)
                            for (int s = 0; s < barSteps; ++s)
                            {
                                const RecallCell* from = FindCell (*mPatternStore, bank, pattern, t, sourceBar * barSteps + s);
                                RecallCell* to = FindCell (*mPatternStore, bank, pattern, t, b * barSteps + s);
                                // A missing cell is skipped, and so is a cell that would be copied
                                // onto itself, since memcpy does not allow source and destination
                                // to overlap.
                                if (from != nullptr && to != nullptr && from != to)
                                    std::memcpy (static_cast<void*> (to), from, sizeof (RecallCell));
                            }
                    }
                PublishParameter (kParam_Length, static_cast<float> (newLength), kPublished);
            }
            length = newLength;
        }
    }
    // Rounded up, so a partly filled page counts: 33 steps take 3 pages.
    const int pages = (length + 15) / 16;
    int page;
    if (newBars != 0)
        page = pages - 1;
    else
    {
        // Past the last page comes the first, and before the first comes the last: with 3 pages,
        // up from page 2 gives 0 and down from page 0 gives 2.
        page = IntegerOf (ReadParameter (kParam_Page), -1, 4) + inDirection;
        if (page < 0)
            page = pages - 1;
        else if (page > pages - 1)
            page = 0;
    }
    if (page >= 0 && page <= 3)
        PublishParameter (kParam_Page, static_cast<float> (page), kPublished);
}

// Refits the loop divide to the pattern's length. kParam_LoopDivideSteps holds how many times half
// the pattern can be halved down to one step, and kParam_LoopDivide is the chosen share of those
// halvings. With inKeepDivide the share itself stays, and only the number of halvings and the
// position are renewed.
void VekSoftwareKernel::UpdateLoopDivide (int inBank, int inPattern, bool inKeepDivide)
{
    const int length = mPatternStore != nullptr ? GetPatternLength (*mPatternStore, inBank, inPattern) : 16;
    // Length 16 gives log2 = 4 and so 3 halvings: 8 to 4, 2, 1. Length 1 gives -1, which the code
    // below treats as no divide.
    const int steps = length >= 2 ? static_cast<int> (std::floor (std::log2 (static_cast<double> (length)))) - 1 : -1;
    const int old = IntegerOf (ReadParameter (kParam_LoopDivideSteps), 0, 8);
    // Keeps the loop's length in steps where it can. At length 16 a divide of 1/3 is one halving,
    // a loop of 4. At length 64 there are 5 halvings, so the numerator is 1 + 5 - 3 = 3 and the
    // divide 3/5: 32 halved three times is 4 again. A negative numerator means half the new
    // pattern is already shorter than the old loop, and the divide becomes 0.
    const int numerator = TruncatedInt (ReadParameter (kParam_LoopDivide) * static_cast<double> (old), -64, 64, 0) + steps - old;
    float divide = numerator >= 0 && steps > 0 ? static_cast<float> (numerator) / static_cast<float> (steps) : 0.0f;
    divide = std::clamp (divide, 0.0f, 1.0f);
    ParameterSourceFlags withHost = kPublished;
    withHost.notifyHost = true;
    // Published ahead of the divide and the position, because the halvings in force are the
    // product of the two parameters and UpdateLoopPosition reads both back.
    PublishParameter (kParam_LoopDivideSteps, static_cast<float> (std::max (steps, 0)), withHost);
    if (! inKeepDivide)
    {
        ParameterSourceFlags toHostGui = kToHost;
        toHostGui.notifyGui = true;
        PublishParameter (kParam_LoopDivide, divide, toHostGui);
    }
    UpdateLoopPosition (inBank, inPattern, false);
}

// Finds the loop window that holds a step and publishes its place as a fraction of the possible
// places. With length 32, 4 halvings and a divide of 0.5, the loop is 16 halved twice, 4 steps.
// Step 13 lies in the window starting at 12, and 12 / 7 / 4 is about 0.43.
void VekSoftwareKernel::UpdateLoopPosition (int inBank, int inPattern, bool inReset)
{
    int length = mPatternStore != nullptr ? GetPatternLength (*mPatternStore, inBank, inPattern) : 16;
    length = std::max (length, 1);
    double loop = std::max (length / 2, 1);
    const float halvings = ReadParameter (kParam_LoopDivide) * static_cast<float> (IntegerOf (ReadParameter (kParam_LoopDivideSteps), 0, 8));
    // A fractional count is rounded up: 1.2 halvings divide twice. Eight is the upper limit, as
    // for kParam_LoopDivideSteps.
    for (int h = 0; h < 8 && static_cast<float> (h) < halvings; ++h)
        loop /= 2.0;
    // Can become 0 when a short loop is halved below one step. The tests on loopSteps further down
    // keep that from being used as a divisor and report position 0.
    const int loopSteps = static_cast<int> (loop);
    int step = mLastReportedStep;
    // A reset, or a loop that is not being moved, is anchored at the last reported step; otherwise
    // the player's running counter decides.
    if (ReadParameter (kParam_LoopMoveMode) > 0.0f && ! inReset)
        step = GetPlayerStepCounter();
    int start = loopSteps >= 1 ? (step / loopSteps) * loopSteps : 0;
    int positions = loopSteps >= 1 ? length / loopSteps : 1;
    // The last window starts one window before the end, so the fraction is taken over one place
    // fewer and the last window reads as 1.
    if (positions > 1)
        positions -= 1;
    // The step counter may have run past the pattern's length, so whole lengths are taken off. The
    // guard bounds the work to 64 rounds.
    for (int guard = 0; start > length && guard < 64; ++guard)
        start -= length;
    ParameterSourceFlags flags;
    flags.notifyGui = flags.capturable = flags.itemFollowUp = flags.undoable = true;
    const double value = loopSteps >= 1 && positions > 0 ? start / static_cast<double> (positions) / loopSteps : 0.0;
    PublishParameter (kParam_LoopPosition, static_cast<float> (value), flags);
}

// ---------------------------------------------------------------- sequencer side

void VekSoftwareKernel::SelectPlayerPattern (int inPattern, int inBank)
{
    if (mPlayer != nullptr)
        mPlayer->SelectPattern (inPattern, inBank);
}

bool VekSoftwareKernel::IsPlayerPlaying() const
{
    // The player's own state leads when there is a player; the parameter answers in its absence.
    return mPlayer != nullptr ? mPlayer->GetPlayState() == 1 : ReadParameter (kParam_PlayState) == 1.0f;
}

// Motion that arrives while a copy is pending is dropped, not queued, unlike the edits that go
// through DeferWhileCopying.
void VekSoftwareKernel::RecordParameterMotion (int inId, float inValue)
{
    // Nothing is written while the start-of-recording copy is taken: the
    // undo step must hold the store as it was before the recording.
    if (mPlayer != nullptr && ReadParameter (kParam_Record) != 0.0f && ! mCopier.IsPending())
        mPlayer->RecordMotion (inId, inValue);
}

// True means the edit has been queued and the caller must return without touching the store;
// RunDeferredStoreEdits hands it to RunSystemParameter again later. False means the caller goes
// ahead now.
bool VekSoftwareKernel::DeferWhileCopying (int inId, float inValue)
{
    // The copier reads the whole store on its own thread: writing it now
    // would race that read and tear the undo step.
    if (! mCopier.IsPending())
        return false;
    if (mDeferredStoreEditCount == kMaxDeferredStoreEdits) // a burst within a few ms: the oldest goes
    {
        std::memmove (mDeferredStoreEdits, mDeferredStoreEdits + 1, sizeof (mDeferredStoreEdits) - sizeof (mDeferredStoreEdits[0]));
        --mDeferredStoreEditCount;
    }
    mDeferredStoreEdits[mDeferredStoreEditCount++] = { inId, inValue };
    return true;
}

void VekSoftwareKernel::RunDeferredStoreEdits()
{
    const bool heldNotes = mPlayer != nullptr && mPlayer->HasHeldRecordedNotes();
    if ((mDeferredStoreEditCount == 0 && ! heldNotes) || mCopier.IsPending())
        return;
    const int count = mDeferredStoreEditCount;
    // Cleared before the loop, so that an edit which has to wait once more joins a fresh queue.
    // Clearing it afterwards would throw that edit away.
    mDeferredStoreEditCount = 0;
    for (int i = 0; i < count; ++i)
        RunSystemParameter (mDeferredStoreEdits[i].mId, mDeferredStoreEdits[i].mValue, false);
    // Notes recorded while the snapshot was taken, after the edits that
    // waited with them.
    if (heldNotes)
        mPlayer->WriteHeldRecordedNotes();
}

void VekSoftwareKernel::StageRecordStart()
{
    // If no message can be staged, no copy is requested either.
    if (KernelMessage* const message = StageMessage (8))
    {
        message->words[0] = 8;
        message->words[1] = static_cast<int32_t> (kRecordEventHeader);
        // The copier is asked only when the GUI will wait for its copy.
        mCopier.Request (mPatternStore);
    }
}

// States are 0 stop, 1 play and 2 pause. Another value returns before the song handling below.
// Stop and pause both end a recording, while starting with record on stages one.
void VekSoftwareKernel::ApplyPlayState (int inState)
{
    const bool recording = ReadParameter (kParam_Record) != 0.0f;
    switch (inState)
    {
        case 0:
            if (recording)
                PublishParameter (kParam_Record, 0.0f, kPublished);
            if (mPlayer != nullptr)
                mPlayer->Stop();
            for (int t = 0; t < kKernelTrackCount; ++t)
                ResetProgram (t, 0);
            // Comes after the player has stopped and the programs are reset, so the base values
            // are the last thing applied. The -1 stands for every track. Pausing does not do this,
            // so the motion values stay as they were.
            ResendUsedMotionGroups (-1);
            mTransportPlaying = false;
            break;
        case 1:
            // The copy is requested before the player starts, so that it is already pending when
            // the first recorded motion arrives and RecordParameterMotion holds back.
            if (recording)
                StageRecordStart();
            if (mPlayer != nullptr)
                mPlayer->Start (mSongStartPosition >= 0.0 ? mSongStartPosition : 0.0);
            if (mSongStartPosition >= 0.0)
                mTransportPpq = mSongStartPosition;
            mSongStartPosition = -1.0;
            mTransportPlaying = true;
            break;
        case 2:
            if (recording)
                PublishParameter (kParam_Record, 0.0f, kPublished);
            if (mPlayer != nullptr)
                mPlayer->Pause();
            mTransportPlaying = false;
            break;
        default:
            return;
    }
    if (ReadParameter (kParam_SongMode) == 0.0f || mPatternStore == nullptr)
        return;
    if (inState == 0)
        PublishParameter (kParam_SongPosition, 0.0f, kPublished);
    else if (inState == 1)
    {
        // Held at 1 or more because it is the divisor of the remainder below. Starting moves the
        // song on by one entry and wraps: position 3 of 4 goes to 0.
        const int length = std::max (GetSongLength (*mPatternStore), 1);
        const int next = (IntegerOf (ReadParameter (kParam_SongPosition), 0, 63) + 1) % length;
        PublishParameter (kParam_SongPosition, static_cast<float> (next), kPublished);
    }
}

void VekSoftwareKernel::ClearPlayerEraseMarks()
{
    if (mPlayer != nullptr)
        mPlayer->ClearEraseMarks();
}

int VekSoftwareKernel::GetPlayerStepCounter() const
{
    // A negative step from the player counts as 0, so the window arithmetic in UpdateLoopPosition
    // does not go below the pattern's start.
    return mPlayer != nullptr ? std::max (mPlayer->GetCurrentStep(), 0) : mLastReportedStep;
}

// Preview of held steps' motion on instrument inInstrument: the channel's
// current values are kept aside first and written back when the preview ends.
void VekSoftwareKernel::ApplyStepPreview (int inInstrument, float inValue)
{
    constexpr int kChannels = kMotionFloatChannelCount;
    constexpr int kVelocityChannel = 38;
    constexpr int kFirstPreviewVelocity = 4464;
    float* const snapshot = mMotionSnapshot[inInstrument];
    // A negative value ends the preview, and the negated test would catch NaN as well. Saved
    // values are written back and their entries set to -1, which marks them as empty for the next
    // preview.
    if (! (inValue >= 0.0f))
    {
        ParameterSourceFlags stored;
        stored.itemFollowUp = stored.undoable = true;
        for (int k = 0; k < kChannels; ++k)
            if (snapshot[k] != -1.0f)
            {
                const int id = GetMotionTargetParameter (inInstrument, k);
                if (id >= 0)
                    PublishParameter (id, snapshot[k], stored);
                snapshot[k] = -1.0f;
            }
        return;
    }
    // Stops at the first channel that already holds a saved value. A further preview before the
    // first has ended therefore keeps the original values; saving again would store the previewed
    // ones as if they were the user's.
    for (int k = 0; k < kChannels && snapshot[k] == -1.0f; ++k)
    {
        const int id = GetMotionTargetParameter (inInstrument, k);
        snapshot[k] = id >= 0 ? ReadParameter (id) : -1.0f;
    }
    if (mPatternStore == nullptr)
        return;
    const int channel = IntegerOf (inValue, 0, 64);
    // One bit per step of the visible page. Sixteen bits fit into a float without loss, so the
    // mask survives being carried as a parameter.
    const uint32_t held = static_cast<uint32_t> (IntegerOf (ReadParameter (kParam_HeldSteps), 0, 0xFFFF));
    const int page = IntegerOf (ReadParameter (kParam_Page), 0, 3);
    const bool playing = ReadParameter (kParam_PlayState) == 1.0f;
    ParameterSourceFlags velocityFlags;
    velocityFlags.echoToController = velocityFlags.undoable = true;
    for (int s = 0; s < 16; ++s)
    {
        if ((held & (1u << s)) == 0)
            continue;
        // Bit 5 on page 2 is step 37 of the pattern. Steps are taken in rising order, so when
        // several are held the last one with a stored value is what remains.
        const int step = page * 16 + s;
        const int bank = CurrentBank(), pattern = CurrentPattern();
        // A pattern not resident yet is not read: it reads as reset cells.
        const bool resident = IsPatternResident (*mPatternStore, bank, pattern);
        if (! resident)
            WantPatternResident (*mPatternStore, bank, pattern);
        // During playback just the requested channel is sent to the controller, and the flags do
        // not ask for it to be applied to the kernel. When stopped, the stored channels of the
        // step are applied so they can be heard, and only the requested one is echoed.
        if (playing && channel != kVelocityChannel)
        {
            // The value -2 stands for no stored motion; a pattern that is not resident is given
            // the same value, so both are passed over below.
            const float stored = resident ? GetChannelValue (*mPatternStore, channel, bank, pattern, inInstrument, step, 0) : -2.0f;
            const int id = GetMotionTargetParameter (inInstrument, channel);
            if (stored != -2.0f && id >= 0)
            {
                ParameterSourceFlags echo;
                echo.echoToController = echo.capturable = echo.itemFollowUp = echo.undoable = true;
                PublishParameter (id, stored, echo);
            }
        }
        else if (! playing)
            for (int k = 0; k < kChannels; ++k)
            {
                const float stored = resident ? GetChannelValue (*mPatternStore, k, bank, pattern, inInstrument, step, 0) : -2.0f;
                const int id = GetMotionTargetParameter (inInstrument, k);
                if (stored == -2.0f || id < 0)
                    continue;
                ParameterSourceFlags applied;
                applied.applyToKernel = true;
                applied.echoToController = k == channel;
                applied.undoable = true;
                PublishParameter (id, stored, applied);
            }
        // Velocity has its own preview parameter per instrument and is sent whether or not the
        // transport runs. A pattern that is not resident shows 0.
        if (channel == kVelocityChannel)
            PublishParameter (kFirstPreviewVelocity + inInstrument,
                              static_cast<float> (resident ? GetStepVelocity (*mPatternStore, bank, pattern, step, inInstrument) : 0),
                              velocityFlags);
    }
}

} // namespace CORVANE_ZELKO_NUVO

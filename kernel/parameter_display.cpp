/*
 * Turns a parameter id and its value into the writes the engine needs, and works out the number
 * and unit shown for it. An id is first brought to its host id, then a table picks the branch that
 * computes program, block, word and raw value into an array of targets the caller owns. Effect and
 * macro ids also consult the stored state, because their targets depend on the loaded effect type
 * or on the macro's assignments. When a resolution names a display target, the shown value comes
 * from running the module's own setter on a copy of the live record; otherwise it is the value
 * kept per id in relaxed atomics.
 */
#include "kernel/parameter_display.h"
#include "platform/system/float_to_int.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/typed_value.h"
#include "kernel/parameter_mirror.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {


//==============================================================================
// Targets

void ClearEngineTarget (EngineTarget& outTarget)
{
    // Assigning a fresh object also clears the extras and the typed value, which SetRecord leaves
    // as they are, so nothing of an earlier resolution stays in a reused array.
    outTarget = EngineTarget();
}

bool IsEngineTargetUsable (const EngineTarget& inTarget)
{
    // These three come from 16-bit fields that hold -1 or less when a place could not be named;
    // zero is a real program (the global one), so only negatives are refused.
    if (inTarget.mProgram < 0 || inTarget.mBlock < 0 || inTarget.mIndex < 0)
        return false;
    // A connection keeps its destination block and pin in the extras, so it is usable only when
    // both of those are named too.
    if (inTarget.mKind == kEngineTargetKind_CONNECTION)
        return inTarget.mExtra1 >= 0 && inTarget.mExtra2 >= 0;
    // A record or field passes without a look at the extras: for a record, mExtra1 is at most the
    // effect type the write was meant for.
    return inTarget.mKind == kEngineTargetKind_RECORD || inTarget.mKind == kEngineTargetKind_FIELD;
}

namespace {

// The raw word for a full value of 1.0; half gives 8128 and a quarter 4064.
constexpr int kRawMax = 16256;

// Blocks the resolution names.
constexpr int kFirstInstrumentFilterBlock = 1153;
// In these three blocks each strip owns four consecutive words from 4 * (strip + 1): the level or
// send first, the two switches of ids 7-38 next. In the levels block the fourth word takes ids
// 1735-1750.
constexpr int kStripLevelsBlock = 1161;
constexpr int kStripSend1Block = 1162;
constexpr int kStripSend2Block = 1163;
constexpr int kFirstGlobalEffectBlock = 1164;   // master 1, master 2, return 1, return 2
constexpr int kMasterMultiModeFilterBlock = 1168;
constexpr int kLevelsBlock = 1169;
constexpr int kSettingsBlock = 1171;
constexpr int kMasterFilterBlock = 1172;
constexpr int kTopSettingsBlock = 1173;
constexpr int kSlicerBlock = 1174;
constexpr int kAssignmentBlock = 55;
constexpr int kFirstSampleServerBlock = 32;
constexpr int kSampleOscillatorBlock = 41;

// Assignment entries of the assignment block: fifteen 16-bit words each.
constexpr int kAssignmentFirstByte = 8;
// Four entries of 30 bytes make up one macro's 120. Macro 2, entry 1 starts at byte 8 + 240 + 30 =
// 278.
constexpr int kAssignmentMacroBytes = 120;
constexpr int kAssignmentEntryBytes = 30;
constexpr int kZoneGroupTypeId = 102;

// Owners of effect slots.
constexpr int kOwnerReturn1 = 16;
constexpr int kOwnerReturn2 = 17;
constexpr int kOwnerMaster = 18;

// Effect type parameters: 834 + (master 1, master 2, return 1, return 2),
// 838 + t and 854 + t an instrument's first and second insert.
constexpr int kFirstGlobalEffectTypeId = 834;
constexpr int kFirstInsertEffectTypeId = 838;
// Effect type parameters count from 0 while module types of effects begin here: a parameter value
// of 3 means module type 25.
constexpr int kEffectTypeOffset = 22;


// Integer part of a value, 0 when not finite, kept within 16 bits.
int IntOf (float inValue)
{
    return TruncatedInt (inValue, -32768, 32767, 0);
}

// Raw parameter word of a normalised value (kept within 0..1).
int RawOf (double inValue)
{
    // Tested before the clamp, because a NaN passes through std::clamp and casting it to int is
    // undefined. An infinity gives 0 as well, not the full word.
    if (! std::isfinite (inValue))
        return 0;
    // The fraction is dropped, not rounded: 0.3 gives 4876 from 4876.8.
    return static_cast<int> (std::clamp (inValue, 0.0, 1.0) * kRawMax);
}

// The raw value is stored as given, so a caller with a wider range limits it first. mExtra1 is
// left alone; MakeEffectTarget fills it after this call.
void SetRecord (EngineTarget& outTarget, int inProgram, int inBlock, int inIndex, int inRaw)
{
    outTarget.mKind = kEngineTargetKind_RECORD;
    outTarget.mProgram = static_cast<int16_t> (inProgram);
    outTarget.mBlock = static_cast<int16_t> (inBlock);
    outTarget.mIndex = static_cast<int16_t> (inIndex);
    outTarget.mRaw = inRaw;
}

// Writes one byte of a module's data. The value is limited here, so a choice of -1 is written as 0
// and 300 as 255 instead of wrapping round.
void SetByteField (EngineTarget& outTarget, int inProgram, int inBlock, int inField, int inByte)
{
    outTarget.mKind = kEngineTargetKind_FIELD;
    outTarget.mProgram = static_cast<int16_t> (inProgram);
    outTarget.mBlock = static_cast<int16_t> (inBlock);
    outTarget.mIndex = static_cast<int16_t> (inField);
    outTarget.mValue.mKind = 0;
    outTarget.mValue.mBytes[0] = static_cast<uint8_t> (std::clamp (inByte, 0, 255));
}

// The value goes in as it is, without a clamp or a test for NaN. Its bits are copied with memcpy
// because the bytes of the typed value are not a float object.
void SetFloatField (EngineTarget& outTarget, int inProgram, int inBlock, int inField, float inValue)
{
    outTarget.mKind = kEngineTargetKind_FIELD;
    outTarget.mProgram = static_cast<int16_t> (inProgram);
    outTarget.mBlock = static_cast<int16_t> (inBlock);
    outTarget.mIndex = static_cast<int16_t> (inField);
    outTarget.mValue.mKind = kTypedValueKind_FLOAT;
    std::memcpy (outTarget.mValue.mBytes, &inValue, sizeof (float));
}

// Filter type 0-7 of a master filter type value; -1 outside.
int MasterFilterKind (float inValue)
{
    // Adding a half before the floor picks the nearest of eight steps: 0.3 gives 2 (from 2.6), 0.5
    // gives 4 and 1.0 gives 7.
    return FlooredInt (static_cast<double> (inValue) * 7.0 + 0.5, -1, 8, -1);
}

// Ids 3187-3378 mirror host ids; 3379-3762 are second effect ids (handled in
// their own ranges). Returns the host id, or -1.
int HostIdOfSecondId (int inId)
{
    struct Range { int first; int count; int hostFirst; };
    // Twelve runs of 16 ids cover 3187-3378 without a gap. Id 3240 is the sixth of the run at 3235
    // and maps to 57 + 5 = 62.
    static constexpr Range kRanges[] = {
        { 3187, 16, 191 }, { 3203, 16, 207 }, { 3219, 16, 39 }, { 3235, 16, 57 },
        { 3251, 16, 73 },  { 3267, 16, 89 },
        { 3283, 16, 143 }, { 3299, 16, 159 }, { 3315, 16, 175 },
        { 3331, 16, 287 }, { 3347, 16, 303 }, { 3363, 16, 319 },
    };
    if (inId < 3187 || inId > 3378)
        return -1;
    for (const auto& range : kRanges)
        if (inId >= range.first && inId < range.first + range.count)
            return range.hostFirst + (inId - range.first);
    return -1;
}

// The branch of the resolution an id takes (after the current instrument's
// copies and the second ids are brought to their host ids), in the order the
// ranges are tested: decided once per id into a table, not by a walk down the
// ranges on every resolution.
enum ResolveBranch : uint8_t
{
    kResolve_Direct, kResolve_Level, kResolve_Shuffle, kResolve_MasterCutoff, kResolve_MasterResonance,
    kResolve_MasterFilterType, kResolve_MasterFilterOn, kResolve_MuteSolo, kResolve_StripLevel, kResolve_Pan,
    kResolve_Send1, kResolve_Send2, kResolve_OnOff, kResolve_SlicerRate, kResolve_SlicerOn, kResolve_SlicerPattern,
    kResolve_Macro, kResolve_InstrumentFilter, kResolve_Insert1, kResolve_Insert2, kResolve_ProjectEffect,
    kResolve_ProjectEffectSwitch, kResolve_InsertSwitch, kResolve_SampleByte, kResolve_SampleServer,
    kResolve_SampleFloat, kResolve_SampleOscillator, kResolve_TopSetting24, kResolve_StripWord,
    kResolve_ChokeGroup, kResolve_ZoneByte, kResolve_InsertPlain, kResolve_ProjectEffectPlain,
    kResolve_SettingsLevel, kResolve_ClockSource,
};

// Constexpr, so that the same tests fill the table at compile time and can also be run for one id
// at run time. The literal ranges do not list 3187-3378: the caller maps such an id to its host id
// first. A new range needs a branch in ResolveTargetsOnly as well, or it ends in the direct
// default there.
constexpr ResolveBranch ClassifyResolvedId (int id)
{
    auto inRange = [id] (int inFirst, int inLast) { return id >= inFirst && id <= inLast; };
    if (id == 0) return kResolve_Level;
    if (id == 2) return kResolve_Shuffle;
    if (id == 3) return kResolve_MasterCutoff;
    if (id == 4) return kResolve_MasterResonance;
    if (id == kParam_MasterFilterType) return kResolve_MasterFilterType;
    if (id == 6) return kResolve_MasterFilterOn;
    if (inRange (7, 38)) return kResolve_MuteSolo;
    // Eighteen ids, not sixteen: after the strips of the sixteen instruments two more follow, up
    // to word 72 of the levels block.
    if (inRange (39, 56)) return kResolve_StripLevel;
    if (inRange (57, 72)) return kResolve_Pan;
    if (inRange (73, 88)) return kResolve_Send1;
    if (inRange (89, 104)) return kResolve_Send2;
    // These ids have no engine target; their value is only shown, as on or off.
    if (id == 105 || id == 2986 || id == 2989 || id == 3138 || id == 3144 || id == 3153 || id == 3835 || id == 3836)
        return kResolve_OnOff;
    if (id == 109) return kResolve_SlicerRate;
    if (id == 110) return kResolve_SlicerOn;
    if (id == 111) return kResolve_SlicerPattern;
    // Two runs of 48 ids, each three macros of sixteen instruments: the first holds macros 0-2,
    // the second 3-5.
    if (inRange (143, 190) || inRange (287, 334)) return kResolve_Macro;
    if (inRange (191, 238)) return kResolve_InstrumentFilter;
    // Each run holds 16 instruments of 12 parameters, 192 ids; the second run carries the second
    // ids, which HostIdOfSecondId leaves unmapped.
    if (inRange (335, 526) || inRange (3379, 3570)) return kResolve_Insert1;
    if (inRange (527, 718) || inRange (3571, 3762)) return kResolve_Insert2;
    if (inRange (719, 766)) return kResolve_ProjectEffect;
    if (inRange (834, 837)) return kResolve_ProjectEffectSwitch;
    if (inRange (838, 869)) return kResolve_InsertSwitch;
    if (inRange (1010, 1105)) return kResolve_SampleByte;
    if (inRange (1106, 1489)) return kResolve_SampleServer;
    if (inRange (1506, 1601)) return kResolve_SampleFloat;
    if (inRange (1602, 1633)) return kResolve_SampleOscillator;
    if (id == 1637) return kResolve_TopSetting24;
    if (inRange (1735, 1750)) return kResolve_StripWord;
    if (inRange (2375, 2390)) return kResolve_ChokeGroup;
    if (inRange (2391, 2406)) return kResolve_ZoneByte;
    // 512 ids: two slots of 16 instruments with 16 parameters each. Unlike the ranges of twelve
    // above, these do not use the host numbering of effect parameters.
    if (inRange (2407, 2918)) return kResolve_InsertPlain;
    if (inRange (2919, 2982)) return kResolve_ProjectEffectPlain;
    if (id == 3114) return kResolve_SettingsLevel;
    if (id == kParam_ClockSource) return kResolve_ClockSource;
    return kResolve_Direct;
}

struct ResolveBranchTable
{
    // One byte for each parameter id holds its ResolveBranch and is cast back on reading; the
    // index must have passed IsValidParameterId.
    uint8_t branch[kNumParameterIds] {};
};

constexpr ResolveBranchTable MakeResolveBranchTable()
{
    ResolveBranchTable table;
    for (int id = 0; id < kNumParameterIds; ++id)
        table.branch[id] = ClassifyResolvedId (id);
    return table;
}

// Being constexpr, the table is filled before the program runs, so a resolution needs no first-use
// setup or lock.
constexpr ResolveBranchTable kResolveBranches = MakeResolveBranchTable();

// Atomic because a test may flip it while another thread resolves. Relaxed order is enough: both
// ways give the same branch for an id.
std::atomic<bool> gPlainResolveBranches { false };

// The entry is a plain byte pointer with no promise of alignment, so the word is copied out, in
// the machine's own byte order. The caller has already checked that the whole entry lies within
// the block.
int16_t ReadEntryWord (const uint8_t* inEntry, int inWord)
{
    int16_t word;
    std::memcpy (&word, inEntry + 2 * inWord, sizeof (word));
    return word;
}

} // namespace

//==============================================================================

ParameterDisplay::ParameterDisplay (VekParameterHandler* inHandler)
    : mHandler (inHandler)
{
    // Gives each id a defined entry, so GetStoredValue returns 0 and the plain unit for one that
    // was never stored.
    for (int i = 0; i < kNumParameterIds; ++i)
    {
        mDisplayValues[i].store (0.0f, std::memory_order_relaxed);
        mDisplayUnits[i].store (kParameterUnit_PLAIN, std::memory_order_relaxed);
    }
}

ParameterDisplay::~ParameterDisplay() = default;

// An instrument out of range is ignored and the former one stays, which keeps the ids computed
// from it in ResolveTargetsOnly within their runs of sixteen.
void ParameterDisplay::SetCurrentInstrument (int inInstrument)
{
    if (inInstrument >= 0 && inInstrument < kKernelProgramCount)
        mCurrentInstrument.store (inInstrument, std::memory_order_relaxed);
}

// Without a reader everything reads as 0; the master filter type then resolves to kind 0 and a
// macro shows its entry 0.
float ParameterDisplay::ReadParameter (int inId) const
{
    return mReader != nullptr ? mReader->Get (inId) : 0.0f;
}

void ParameterDisplay::StoreValue (int inId, float inDisplay, ParameterUnitCode inUnit)
{
    // The id indexes both arrays directly, so an invalid one is dropped here.
    if (! IsValidParameterId (inId))
        return;
    mDisplayValues[inId].store (inDisplay, std::memory_order_relaxed);
    mDisplayUnits[inId].store (inUnit, std::memory_order_relaxed);
}

// True means only that the id is valid, not that a value was ever stored for it. On false the
// outputs are untouched.
bool ParameterDisplay::GetStoredValue (int inId, float& outDisplay, ParameterUnitCode& outUnit) const
{
    if (! IsValidParameterId (inId))
        return false;
    outDisplay = mDisplayValues[inId].load (std::memory_order_relaxed);
    outUnit = mDisplayUnits[inId].load (std::memory_order_relaxed);
    return true;
}

// The stored type wins when it is a valid module type; otherwise the type is worked out from the
// effect type parameter. Returns -1 when neither gives a valid type.
int ParameterDisplay::GetEffectType (int inOwner, int inSlot) const
{
    if (mSource != nullptr)
    {
        const int stored = mSource->GetStoredEffectType (inOwner, inSlot);
        if (IsValidModuleTypeId (stored))
            return stored;
    }
    int typeId = -1;
    // Instrument 3, second insert: 838 + 16 + 3 = 857.
    if (inOwner >= 0 && inOwner < kKernelProgramCount)
        typeId = kFirstInsertEffectTypeId + 16 * inSlot + inOwner;
    else if (inOwner == kOwnerReturn1 || inOwner == kOwnerReturn2)
        typeId = kFirstGlobalEffectTypeId + 2 + (inOwner - kOwnerReturn1);
    else if (inOwner == kOwnerMaster)
        typeId = kFirstGlobalEffectTypeId + inSlot;
    const float value = ReadParameter (typeId);
    if (! std::isfinite (value))
        return -1;
    // Rounds to the nearest whole number before the offset is added, so a value of 1.9999 still
    // counts as 2 and gives type 24.
    const int type = FlooredInt (static_cast<double> (value) + 0.5, -1000, 1000, 0) + kEffectTypeOffset;
    return IsValidModuleTypeId (type) ? type : -1;
}

// Points one effect parameter at the word of the effect loaded in that slot. Each early return
// leaves the target cleared, which the end of ResolveTargetsOnly turns into an id without a
// display target.
void ParameterDisplay::MakeEffectTarget (int inOwner, int inSlot, int inParameter, float inValue,
                                         bool inHostNumbering, EngineTarget& outTarget) const
{
    if (inSlot < 0 || inSlot > 1)
        return;
    int program = 0;
    int block = -1;
    if (inOwner >= 0 && inOwner < kKernelProgramCount)
    {
        // Programs 1 and up belong to the instruments, so instrument 0 is program 1. The returns
        // and the master stay on program 0.
        program = inOwner + 1;
        block = kFirstInsertSlotBlock + inSlot;
    }
    else if (inOwner == kOwnerReturn1 || inOwner == kOwnerReturn2)
        block = kFirstGlobalEffectBlock + 2 + (inOwner - kOwnerReturn1);
    else if (inOwner == kOwnerMaster)
        block = kFirstGlobalEffectBlock + inSlot;
    else
        return;

    // The same parameter number means a different word in each effect type, so the type is looked
    // up at every resolution and not kept.
    const int type = GetEffectType (inOwner, inSlot);
    const int index = effect_catalogue::GetEffectParamBlockIndex (type, inParameter, inHostNumbering);
    // The carried effect record lies in Effect words 10-39.
    if (index == effect_catalogue::kNoParameterCode || index + 10 < 0 || index + 10 >= 10 + kCarriedEffectRecordWords)
        return;
    // Each parameter has its own top value, and the word is a truncated share of it: with a top of
    // 127, a value of 0.5 writes 63.
    const int max = effect_catalogue::GetEffectParamMax (type, inParameter, inHostNumbering);
    const double x = std::isfinite (inValue) ? std::clamp (static_cast<double> (inValue), 0.0, 1.0) : 0.0;
    SetRecord (outTarget, program, block, index + 10, static_cast<int> (max * x));
    // An index means something only in the kind it was read for: the
    // engine drops the write when its slot carries another kind.
    if (index >= 0)
        outTarget.mExtra1 = static_cast<int16_t> (type);
}

// Spreads one macro position over the entries assigned to it. Entry and target share their index,
// so a skipped entry leaves its target cleared and the display index still points at the right
// one; kMacroEntryCount must therefore not exceed kEngineTargetCount.
void ParameterDisplay::MakeMacroTargets (int inInstrument, int inMacro, float inValue,
                                         EngineTarget (&outTargets)[kEngineTargetCount], int inDisplayIndex,
                                         float& ioDisplay) const
{
    if (mSource == nullptr || inInstrument < 0 || inInstrument >= kKernelProgramCount || inMacro < 0
        || inMacro >= kMacroCount)
        return;
    int size = 0;
    const uint8_t* assignments = mSource->GetStoredBlock (inInstrument + 1, kAssignmentBlock, size);
    if (assignments == nullptr)
        return;

    // A value that is not finite counts as 0, so the arithmetic and the casts below stay defined.
    const double x = std::isfinite (inValue) ? std::clamp (static_cast<double> (inValue), 0.0, 1.0) : 0.0;
    const int program = inInstrument + 1;
    for (int entry = 0; entry < kMacroEntryCount; ++entry)
    {
        const int offset = kAssignmentFirstByte + inMacro * kAssignmentMacroBytes + entry * kAssignmentEntryBytes;
        // A block too short for the whole table ends the loop here; the targets of the entries
        // before stay valid.
        if (offset + kAssignmentEntryBytes > size)
            break;
        const uint8_t* words = assignments + offset;
        const int kind = ReadEntryWord (words, 0);
        // Kind 1 drives a parameter and kind 2 a connection; an entry of another kind is unused
        // and skipped.
        if (kind != 1 && kind != 2)
            continue;
        const int typeId = ReadEntryWord (words, 3);
        const int block = GetModuleBlockId (ReadEntryWord (words, 2), typeId, ReadEntryWord (words, 4));
        // The module an entry names may have no block; only that entry is dropped, the others
        // still resolve.
        if (block < 0)
            continue;
        const int parameter = ReadEntryWord (words, 5);
        const int minimum = ReadEntryWord (words, 7);
        const int maximum = ReadEntryWord (words, 8);
        const bool relative = ReadEntryWord (words, 14) == 1;

        // A straight line from minimum to maximum: 4000 to 12000 at 0.25 gives 6000. With the
        // minimum above the maximum the macro works in reverse, so 100 to 0 at 0.25 gives 75.
        int raw = static_cast<int> ((maximum - minimum) * x + minimum);
        if (relative)
        {
            // A relative entry moves its assignment value by the macro's distance from the middle
            // and ignores minimum and maximum. A current 0.6 with the macro at 0.75 gives 0.85,
            // raw 13817; the macro at 0.5 changes nothing.
            const float current = mSource->GetAssignmentValue (inInstrument, inMacro, entry);
            const double moved = (std::isfinite (current) ? current : 0.0f) + x - 0.5;
            raw = static_cast<int> (std::clamp (moved, 0.0, 1.0) * kRawMax);
        }

        EngineTarget& target = outTargets[entry];
        // Blocks from kFirstKernelBlock on are global and addressed through program 0, even when
        // an instrument's macro drives them.
        const int targetProgram = block >= kFirstKernelBlock ? 0 : program;
        if (kind == 2)
        {
            // A connection's key packs 7-bit blocks and 4-bit pins.
            const int destination = GetModuleBlockId (ReadEntryWord (words, 9), ReadEntryWord (words, 10),
                                                      ReadEntryWord (words, 11));
            const int sourcePin = ReadEntryWord (words, 12);
            const int destinationPin = ReadEntryWord (words, 13);
            if (block > kLastConnectableBlock || destination < 0 || destination > kLastConnectableBlock
                || sourcePin < 0 || sourcePin > 15 || destinationPin < 0 || destinationPin > 15)
                continue;
            // For a connection the block and index name the source block and pin, the extras the
            // destination block and pin, and the raw value is the amount. Both ends lie in the
            // instrument's own program.
            target.mKind = kEngineTargetKind_CONNECTION;
            target.mProgram = static_cast<int16_t> (program);
            target.mBlock = static_cast<int16_t> (block);
            target.mIndex = static_cast<int16_t> (sourcePin);
            target.mExtra1 = static_cast<int16_t> (destination);
            target.mExtra2 = static_cast<int16_t> (destinationPin);
            target.mRaw = std::clamp (raw, -32768, 32767);
            continue;
        }
        if (parameter < 0)
            continue;
        // Such an entry takes the macro position itself as a float field; minimum and maximum do
        // not apply. A relative one falls through to the raw word below.
        if (! relative && typeId == kZoneGroupTypeId)
        {
            SetFloatField (target, targetProgram, block, parameter, static_cast<float> (x));
            // The shown number is changed only for the entry on display, so another entry of the
            // same macro cannot overwrite it.
            if ((parameter == 1 || parameter == 2) && entry == inDisplayIndex)
            {
                int zoneSize = 0;
                const uint8_t* zone = mSource->GetStoredBlock (inInstrument + 1, kFirstSampleZoneBlock, zoneSize);
                const int byte = parameter == 1 ? 13 : 14;
                if (zone != nullptr && zoneSize > byte)
                {
                    const int c = zone[byte];
                    // Shows the position as a count from 1 up to the zone's byte c. With c = 8,
                    // 0.5 gives n = 4 and shows 5; at 1.0 n equals c, and showing c itself avoids
                    // a 9. With c = 0 it shows 0.
                    const int n = static_cast<int> (c * x);
                    ioDisplay = static_cast<float> (n == c ? c : n + 1);
                }
            }
            continue;
        }
        // Limited to 16 bits because a wide minimum and maximum, or a position on such a line, is
        // not bounded by kRawMax.
        SetRecord (target, targetProgram, block, parameter, std::clamp (raw, -32768, 32767));
    }
}

void ParameterDisplay::SetPlainRangeLookupForTests (bool inPlain)
{
    gPlainResolveBranches.store (inPlain, std::memory_order_relaxed);
}

// Resolves and also keeps the shown value when no target can supply it, so that GetStoredValue
// finds it later. Use ResolveTargetsOnly where nothing may be stored.
void ParameterDisplay::ResolveTargets (int inId, float inValue, EngineTarget (&outTargets)[kEngineTargetCount],
                                       int& outDisplayIndex, float& outDisplay, ParameterUnitCode& outUnit)
{
    ResolveTargetsOnly (inId, inValue, outTargets, outDisplayIndex, outDisplay, outUnit);
    if (outDisplayIndex == kNoDisplayTarget)
        StoreValue (inId, outDisplay, outUnit);
}

void ParameterDisplay::ResolveTargetsOnly (int inId, float inValue, EngineTarget (&outTargets)[kEngineTargetCount],
                                           int& outDisplayIndex, float& outDisplay, ParameterUnitCode& outUnit) const
{
    // The branches write only the targets they need, so the rest must be cleared or the caller
    // would send old ones again.
    for (auto& target : outTargets)
        ClearEngineTarget (target);
    // The first target supplies the display unless a branch says otherwise: direct() drops it, a
    // macro picks its own entry.
    outDisplayIndex = 0;
    outDisplay = inValue;
    outUnit = kParameterUnit_PLAIN;
    if (! IsValidParameterId (inId))
    {
        outDisplayIndex = kNoDisplayTarget;
        return;
    }

    const float x = inValue;
    // The raw word and the whole number of the value, worked out only by
    // the branches that write them.
    auto raw = [x] { return RawOf (x); };
    auto choice = [x] { return IntOf (x); };
    auto direct = [&] (float inDisplay, ParameterUnitCode inUnit)
    {
        // Only the display is settled here. Targets a branch has already written stay and are
        // still sent, as for pan and the master filter type.
        outDisplayIndex = kNoDisplayTarget;
        outDisplay = inDisplay;
        outUnit = inUnit;
    };

    int id = inId;
    const int current = GetCurrentInstrument();
    // Ids 3117-3122 follow the current instrument: with instrument 4, id 3117 becomes strip level
    // id 43. The instrument is read once above, so one resolution cannot mix two of them.
    switch (id)
    {
        case 3117: id = 39 + current; break;
        case 3118: id = 57 + current; break;
        case 3119: id = 191 + current; break;
        case 3120: id = 207 + current; break;
        case 3121: id = 73 + current; break;
        case 3122: id = 89 + current; break;
        default:
        {
            const int host = HostIdOfSecondId (id);
            if (host >= 0)
                id = host;
            break;
        }
    }

    // Looked up with the mapped id, not with inId, which the copies and second ids would otherwise
    // miss.
    const ResolveBranch branch = gPlainResolveBranches.load (std::memory_order_relaxed)
                                     ? ClassifyResolvedId (id)
                                     : static_cast<ResolveBranch> (kResolveBranches.branch[id]);
    switch (branch)
    {
        case kResolve_Level:
            SetRecord (outTargets[0], 0, kLevelsBlock, 5, raw ());
            break;
        case kResolve_Shuffle:
            // Only half the range is used, so a full value writes 8128.
            SetRecord (outTargets[0], 0, kTopSettingsBlock, 4, RawOf (x * 0.5));
            break;
        case kResolve_MasterCutoff:
        {
            // The filter type decides which of the two master filter blocks is in use: kinds 0-2
            // have their own block, all others, -1 among them, go to the multi-mode filter.
            const int kind = MasterFilterKind (ReadParameter (kParam_MasterFilterType));
            if (kind >= 0 && kind <= 2)
                SetRecord (outTargets[0], 0, kMasterFilterBlock, 7, raw ());
            else
                SetRecord (outTargets[0], 0, kMasterMultiModeFilterBlock, 5, raw ());
            break;
        }
        case kResolve_MasterResonance:
        {
            const int kind = MasterFilterKind (ReadParameter (kParam_MasterFilterType));
            if (kind >= 0 && kind <= 2)
                SetRecord (outTargets[0], 0, kMasterFilterBlock, 8, raw ());
            else
            {
                SetRecord (outTargets[0], 0, kMasterMultiModeFilterBlock, 6, raw ());
                // Kinds 6 and 7 also tie word 4 to the resonance, kind 7 in reverse: at 0.25, word
                // 6 gets 4064 and word 4 gets 12192.
                if (kind == 6)
                    SetRecord (outTargets[1], 0, kMasterMultiModeFilterBlock, 4, raw ());
                else if (kind == 7)
                    SetRecord (outTargets[1], 0, kMasterMultiModeFilterBlock, 4, RawOf (1.0 - x));
            }
            break;
        }
        case kResolve_MasterFilterType:
        {
            // Kinds 0-2 are written as they are; the others become settings of the multi-mode
            // filter. Word 3 is 0 for kind 4 and 1 for the rest; word 4 is set to its low end for
            // kind 3 and its high end for kind 5. Kinds 6 and 7 leave word 4 to the resonance.
            const int kind = MasterFilterKind (x);
            if (kind >= 0 && kind <= 2)
                SetRecord (outTargets[0], 0, kMasterFilterBlock, 9, kind);
            else if (kind == 3)
            {
                SetRecord (outTargets[0], 0, kMasterMultiModeFilterBlock, 3, 1);
                SetRecord (outTargets[1], 0, kMasterMultiModeFilterBlock, 4, 0);
            }
            else if (kind == 4)
                SetRecord (outTargets[0], 0, kMasterMultiModeFilterBlock, 3, 0);
            else if (kind == 5)
            {
                SetRecord (outTargets[0], 0, kMasterMultiModeFilterBlock, 3, 1);
                SetRecord (outTargets[1], 0, kMasterMultiModeFilterBlock, 4, kRawMax);
            }
            else
                SetRecord (outTargets[0], 0, kMasterMultiModeFilterBlock, 3, 1);
            // Shows the kind as a plain number; the words written above differ by kind and would
            // not show it.
            direct (static_cast<float> (std::clamp (kind, -32768, 32767)), kParameterUnit_PLAIN);
            break;
        }
        case kResolve_MasterFilterOn:
            // Both filter blocks get the switch, so it holds whichever of them the type selects.
            SetRecord (outTargets[0], 0, kMasterFilterBlock, 11, choice ());
            SetRecord (outTargets[1], 0, kMasterMultiModeFilterBlock, 7, choice ());
            break;
        case kResolve_MuteSolo:
        {
            // Id 25 gives n = 2 and word 4 * 2 + 6 = 14. The levels and both sends get the same
            // switch, so a strip's sends follow its main level.
            const int n = (id - 7) % 16;
            const int index = 4 * n + (id < 23 ? 5 : 6);
            SetRecord (outTargets[0], 0, kStripLevelsBlock, index, choice ());
            SetRecord (outTargets[1], 0, kStripSend1Block, index, choice ());
            SetRecord (outTargets[2], 0, kStripSend2Block, index, choice ());
            break;
        }
        case kResolve_StripLevel:
            SetRecord (outTargets[0], 0, kStripLevelsBlock, 4 * (id - 39 + 1), raw ());
            break;
        case kResolve_Pan:
        {
            const int n = id - 57;
            // A value that is not finite counts as the centre here, not as 0, which would be one
            // side.
            const double xx = std::isfinite (x) ? std::clamp (static_cast<double> (x), 0.0, 1.0) : 0.5;
            // Bends the straight position along an arc tangent, scaled so that 0, 0.5 and 1 stay
            // where they are: 0.75 becomes about 0.893.
            const double m = std::atan (3.0 * (2.0 * xx - 1.0)) / std::atan (3.0) * 0.5 + 0.5;
            // The two gains mirror each other: at the centre both are 0.75, raw 12192, and at
            // either end one is full and the other 0. At m = 0.893 they are about 0.20 and 0.99.
            SetRecord (outTargets[0], n + 1, kFirstVcaBlock, 8, RawOf (1.0 - m * m));
            SetRecord (outTargets[1], n + 1, kFirstVcaBlock + 1, 8, RawOf (1.0 - (m - 1.0) * (m - 1.0)));
            // Neither gain alone tells the position, so the bent position itself is shown.
            direct (static_cast<float> (m), kParameterUnit_BALANCE);
            break;
        }
        case kResolve_Send1:
            SetRecord (outTargets[0], 0, kStripSend1Block, 4 * (id - 73 + 1), raw ());
            break;
        case kResolve_Send2:
            SetRecord (outTargets[0], 0, kStripSend2Block, 4 * (id - 89 + 1), raw ());
            break;
        case kResolve_OnOff:
            direct (x, kParameterUnit_ON_OFF);
            break;
        case kResolve_SlicerRate:
            // Six steps with truncation: 0.5 gives 2, and 5 is reached only at 1.0.
            SetRecord (outTargets[0], 0, kSlicerBlock, 8, IntOf (x * 5.0f));
            break;
        case kResolve_SlicerOn:
            SetRecord (outTargets[0], 0, kSlicerBlock, 11, choice ());
            break;
        case kResolve_SlicerPattern:
            SetRecord (outTargets[0], 0, kSlicerBlock, 9, IntOf (x * 32.0f));
            break;
        case kResolve_Macro:
        {
            // Id 170 gives macro 1 of instrument 11, id 300 macro 3 of instrument 13.
            const int macro = id < 191 ? (id - 143) / 16 : 3 + (id - 287) / 16;
            const int n = (id < 191 ? id - 143 : id - 287) % 16;
            // Another parameter chooses which entry of the macro is shown; a number outside the
            // entries falls back to the first.
            const int entry = IntOf (ReadParameter (MacroDisplayParameter (n, macro)));
            outDisplayIndex = entry >= 0 && entry < kMacroEntryCount ? entry : 0;
            MakeMacroTargets (n, macro, x, outTargets, outDisplayIndex, outDisplay);
            break;
        }
        case kResolve_InstrumentFilter:
        {
            // Two instruments share one filter block, the second one's words seven further on. Id
            // 212 is instrument 5, base word 8: block 1155, word 15. The last sixteen ids write a
            // choice of 0-2 instead of a raw word.
            const int n = (id - 191) % 16;
            const int base = id < 207 ? 7 : id < 223 ? 8 : 9;
            const int value = id < 223 ? raw () : IntOf (x * 2.0f);
            SetRecord (outTargets[0], 0, kFirstInstrumentFilterBlock + n / 2, base + (n % 2) * 7, value);
            break;
        }
        case kResolve_Insert1:
        {
            // Twelve ids per instrument: id 350 is number 15, so instrument 1, parameter 3.
            const int n = id - (id < 3379 ? 335 : 3379);
            MakeEffectTarget (n / 12, 0, n % 12, x, true, outTargets[0]);
            break;
        }
        case kResolve_Insert2:
        {
            const int n = id - (id < 3571 ? 527 : 3571);
            MakeEffectTarget (n / 12, 1, n % 12, x, true, outTargets[0]);
            break;
        }
        case kResolve_ProjectEffect:
        {
            // Id 745 is number 26: group 2, the first master slot, parameter 2.
            const int n = (id - 719) % 12;
            const int group = (id - 719) / 12;   // return 1, return 2, master 1, master 2
            if (group < 2)
                MakeEffectTarget (kOwnerReturn1 + group, 0, n, x, true, outTargets[0]);
            else
                MakeEffectTarget (kOwnerMaster, group - 2, n, x, true, outTargets[0]);
            break;
        }
        case kResolve_ProjectEffectSwitch:
            // The ids follow the order of the four global effect blocks, so the id's distance from
            // 834 picks the block.
            SetRecord (outTargets[0], 0, kFirstGlobalEffectBlock + (id - 834), 11, choice ());
            break;
        case kResolve_InsertSwitch:
        {
            // Id 860 gives n = 6, so program 7, and lies in the second run: the second insert
            // slot.
            const int n = (id - 838) % 16;
            SetRecord (outTargets[0], n + 1, id < 854 ? kFirstInsertSlotBlock : kSecondInsertSlotBlock, 11, choice ());
            break;
        }
        case kResolve_SampleByte:
        {
            // Six samples per instrument: id 1017 is number 7, so program 2 and the second sample
            // block.
            const int n = id - 1010;
            SetByteField (outTargets[0], n / 6 + 1, kFirstSampleBlock + n % 6, 4, choice ());
            break;
        }
        case kResolve_SampleServer:
        {
            // Four runs of 96 ids fill words 5-8. Id 1300 is number 194: run 2, n = 2, so word 7
            // of block 34 in program 1.
            const int n = (id - 1106) % 96;
            const int index = 5 + (id - 1106) / 96;
            SetRecord (outTargets[0], n / 6 + 1, kFirstSampleServerBlock + n % 6, index, raw ());
            break;
        }
        case kResolve_SampleFloat:
        {
            const int n = id - 1506;
            SetFloatField (outTargets[0], n / 6 + 1, kFirstSampleBlock + n % 6, 10, x);
            break;
        }
        case kResolve_SampleOscillator:
        {
            const int n = (id - 1602) % 16;
            SetRecord (outTargets[0], n + 1, kSampleOscillatorBlock, id < 1618 ? 11 : 12, choice ());
            break;
        }
        case kResolve_TopSetting24:
            SetRecord (outTargets[0], 0, kTopSettingsBlock, 24, choice ());
            break;
        case kResolve_StripWord:
            // The fourth word of each strip's group: id 1735 writes word 7, id 1736 word 11.
            SetRecord (outTargets[0], 0, kStripLevelsBlock, 4 * (id - 1735) + 7, choice ());
            break;
        case kResolve_ChokeGroup:
        {
            // One bit per choke group 1-16; any other value leaves the word clear.
            const int group = choice ();
            // Group 3 gives 4 and group 16 gives 32768, which no longer fits a signed 16-bit word;
            // it must not go through the 16-bit clamp the macros use.
            const int word = group >= 1 && group <= 16 ? (1 << (group - 1)) : 0;
            SetRecord (outTargets[0], 0, kSettingsBlock, 10 + (id - 2375), word);
            break;
        }
        case kResolve_ZoneByte:
            SetByteField (outTargets[0], id - 2391 + 1, kFirstSampleZoneBlock, 6, choice ());
            break;
        case kResolve_InsertPlain:
        {
            // Id 2700 is number 293, in the second slot; 293 % 256 = 37 gives instrument 2,
            // parameter 5.
            const int n = (id - 2407) % 256;
            MakeEffectTarget (n / 16, id < 2663 ? 0 : 1, n % 16, x, false, outTargets[0]);
            break;
        }
        case kResolve_ProjectEffectPlain:
        {
            // Sixteen ids per group in the same group order as the host-numbered range: id 2960 is
            // number 41, so the first master slot, parameter 9.
            const int n = (id - 2919) % 16;
            const int group = (id - 2919) / 16;
            if (group < 2)
                MakeEffectTarget (kOwnerReturn1 + group, 0, n, x, false, outTargets[0]);
            else
                MakeEffectTarget (kOwnerMaster, group - 2, n, x, false, outTargets[0]);
            break;
        }
        case kResolve_SettingsLevel:
            SetRecord (outTargets[0], 0, kSettingsBlock, 4, raw ());
            break;
        case kResolve_ClockSource:
            SetRecord (outTargets[0], 0, kSettingsBlock, 8, choice ());
            break;
        case kResolve_Direct:
        default:
            direct (x, kParameterUnit_PLAIN);
            break;
    }

    // An id with no target keeps its own display entry.
    if (outDisplayIndex != kNoDisplayTarget && ! IsEngineTargetUsable (outTargets[0]))
        outDisplayIndex = kNoDisplayTarget;
}

// Works out what the module itself would show for a value, without writing to the engine or to the
// stored entries. On false the outputs are untouched.
bool ParameterDisplay::GetDisplayValue (int inId, float inValue, float& outDisplay, ParameterUnitCode& outUnit) const
{
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = kNoDisplayTarget;
    float display = inValue;
    ParameterUnitCode unit = kParameterUnit_PLAIN;
    ResolveTargetsOnly (inId, inValue, targets, displayIndex, display, unit);
    if (displayIndex < 0 || displayIndex >= kEngineTargetCount)
        return false;
    const EngineTarget& target = targets[displayIndex];
    // Only a record write has a module setter to run; fields and connections have no display of
    // their own here.
    if (target.mKind != kEngineTargetKind_RECORD || ! IsEngineTargetUsable (target) || mSource == nullptr)
        return false;

    const int type = GetModuleBlockType (target.mBlock);
    if (! IsValidModuleTypeId (type))
        return false;
    int size = 0;
    // The setter works on the module's present record, so a module without one cannot be asked for
    // its display.
    const uint8_t* live = mSource->GetLiveRecord (target.mProgram, target.mBlock, size);
    if (live == nullptr || size <= 0)
        return false;
    // The copy must hold the whole record and also four bytes for each field the type may have,
    // whichever is larger; otherwise the setter could write past the end of the scratch.
    const int needed = std::max (GetModuleRecordSize (type), 4 * GetModuleFieldLimit (type));
    if (needed > kScratchRecordBytes)
        return false;

    // The setter writes into its record: give it a copy, never the record the
    // engine plays from.
    alignas(16) uint8_t scratch[kScratchRecordBytes] = {};
    // A live record larger than the scratch is cut, and the rest of the scratch stays zero when
    // the record is shorter.
    std::memcpy (scratch, live, static_cast<size_t> (std::min (size, kScratchRecordBytes)));
    int32_t fieldIds[kMaxModuleFieldUpdates] = {};
    int32_t fieldValues[kMaxModuleFieldUpdates] = {};
    // Display and unit go in with the values of the resolution and may be replaced by the setter.
    // The field updates it reports and its changes to the scratch are dropped, because only the
    // display is wanted.
    RunModuleParameterSetter (type, target.mRaw, target.mIndex, &display, &unit, fieldIds, fieldValues, scratch,
                              mGlobals);
    outDisplay = display;
    outUnit = unit;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

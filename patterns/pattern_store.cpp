#include "patterns/pattern_store.h"
#include "patterns/pattern_store_detail.h"
#include "platform/system/float_to_int.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

using namespace pattern_store_detail;

namespace {

// Values in (0, 0.00001) are recording noise, not a real motion value.
constexpr float kMotionNoiseFloor = 0.00001f;

float StorableMotionValue (float inValue) noexcept
{
    return std::isfinite (inValue) ? inValue : kMotionNoValue;
}

// All-zero bytes: the shift and the motion values are folded (pattern_store.h).
void MotionClearCell (RecallCell& ioCell) noexcept
{
    ioCell.mChannelMask = 0;
    ioCell.mShift = kStepShiftOnGrid;
    std::memset (reinterpret_cast<uint8_t*> (&ioCell) + kRecallCellMotionOffset, 0, sizeof (ioCell.mMotion));
}

uint8_t ByteFromValue (float inValue) noexcept
{
    return static_cast<uint8_t> (TruncatedInt (inValue, 0, 255, 0));
}

// Stores one float of a cell and marks the pattern; no mask change.
bool StoreMotionValue (PatternStore& ioStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                       int inSubStep, float inValue) noexcept
{
    RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr || ! IsFloatChannel (inChannel) || ! IsValidSubStep (inSubStep))
        return false;
    cell->mMotion[inChannel][inSubStep] = StorableMotionValue (inValue);
    MarkModified (ioStore.mPatterns[inBank][inPattern]);
    return true;
}

int EffectChannel (int inEffect, int inParameter) noexcept
{
    if (inEffect < 0 || inEffect >= kEffectSlotCount || inParameter < 0 || inParameter >= kEffectMotionParameterCount)
        return -1;
    return kMotionChannel_EFFECT1_FIRST + kEffectMotionParameterCount * inEffect + inParameter;
}

// True for a value that counts as motion: 0, or 0.00001 to 1.
bool IsCleanMotionValue (float inValue) noexcept
{
    return inValue >= 0.0f && inValue <= 1.0f && ! (inValue > 0.0f && inValue < kMotionNoiseFloor);
}

// Whether every motion value of the cell is "no value" (zero folded bytes):
// then the cell holds no channel and has nothing to clean. Other threads may
// write the cells meanwhile: every load is a relaxed atomic, aligned words
// in the middle and bytes at the two ends.
bool CellMotionIsEmpty (const RecallCell& inCell) noexcept
{
    const uint8_t* at = reinterpret_cast<const uint8_t*> (&inCell) + kRecallCellMotionOffset;
    const uint8_t* const end = at + sizeof (inCell.mMotion);
    for (; at < end && (reinterpret_cast<std::uintptr_t> (at) & 7) != 0; ++at)
        if (LoadSharedByte (*at) != 0)
            return false;
    uint64_t any = 0;
    for (; at + 8 <= end; at += 8)
        any |= __atomic_load_n (reinterpret_cast<const uint64_t*> (at), __ATOMIC_RELAXED);
    for (; at < end; ++at)
        any |= LoadSharedByte (*at);
    return any == 0;
}

} // namespace

// ---- Addressing and bounds -------------------------------------------------

RecallPattern* FindPattern (PatternStore& inStore, int inBank, int inPattern) noexcept
{
    return IsValidPatternAddress (inBank, inPattern) ? &inStore.mPatterns[inBank][inPattern] : nullptr;
}

const RecallPattern* FindPattern (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    return IsValidPatternAddress (inBank, inPattern) ? &inStore.mPatterns[inBank][inPattern] : nullptr;
}

RecallCell* FindCell (PatternStore& inStore, int inBank, int inPattern, int inTrack, int inStep) noexcept
{
    return IsValidCellAddress (inBank, inPattern, inTrack, inStep)
               ? &inStore.mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep]
               : nullptr;
}

const RecallCell* FindCell (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inStep) noexcept
{
    return IsValidCellAddress (inBank, inPattern, inTrack, inStep)
               ? &inStore.mPatterns[inBank][inPattern].mTracks[inTrack].mSteps[inStep]
               : nullptr;
}

int BoundPatternResolution (int inStored) noexcept
{
    return (inStored >= 0 && inStored <= kMaxPatternResolution) ? inStored : kDefaultPatternResolution;
}

int BoundPatternLength (int inStored) noexcept
{
    if (inStored < kMinPatternLength)
        return kMinPatternLength;
    if (inStored > kMaxPatternLength)
        return kMaxPatternLength;
    return inStored;
}

int BoundSignatureValue (int inStored) noexcept
{
    if (inStored < 1)
        return 1;
    if (inStored > 255)
        return 255;
    return inStored;
}

int BoundSongLength (int inStored) noexcept
{
    return (inStored >= 0 && inStored <= kSongChainEntryCount) ? inStored : 0;
}

int BoundSongEntry (int inIndex, int inStored) noexcept
{
    return (inStored >= 0 && inStored < kPatternCount) ? inStored : inIndex;
}

// ---- Resets ----------------------------------------------------------------

void InitRecallCell (RecallCell& outCell) noexcept
{
    std::memset (&outCell, 0, sizeof (RecallCell));
}

void InitRecallTrack (RecallTrack& outTrack) noexcept
{
    std::memset (&outTrack, 0, sizeof (RecallTrack));
}

// Zeroes cells the audio thread may be reading, each byte a relaxed atomic
// store as every other edit of a live pattern makes it.
void ClearSharedCells (void* outCells, std::size_t inBytes) noexcept
{
    auto* const bytes = static_cast<uint8_t*> (outCells);
    for (std::size_t i = 0; i < inBytes; ++i)
        StoreSharedByte (bytes[i], 0);
}

void CopySharedBytes (void* outTo, const void* inFrom, std::size_t inBytes) noexcept
{
    auto* const to = static_cast<uint8_t*> (outTo);
    const auto* const from = static_cast<const uint8_t*> (inFrom);
    for (std::size_t i = 0; i < inBytes; ++i)
        StoreSharedByte (to[i], LoadSharedByte (from[i]));
}

void InitRecallPattern (RecallPattern& outPattern) noexcept
{
    SetDefaultHeader (outPattern);
    for (auto& track : outPattern.mTracks)
        InitRecallTrack (track);
    MarkModified (outPattern);
}

void ResetSongChain (SongChain& outChain) noexcept
{
    for (int i = 0; i < kSongChainEntryCount; ++i)
        outChain.mEntries[i] = static_cast<uint8_t> (i);
    outChain.mLength = kSongChainEntryCount;
}

void InitPatternStore (PatternStore& outStore) noexcept
{
    std::memset (&outStore, 0, sizeof (PatternStore));
    InitZeroPatternStore (outStore);
}

void ClearRecallPatternModified (RecallPattern& ioPattern) noexcept
{
    ioPattern.mModified = 0;
}

PatternStore& GetStore (VekPatternRecallInfoReader& inReader) noexcept
{
    return inReader.GetStore();
}

const PatternStore& GetStore (const VekPatternRecallInfoReader& inReader) noexcept
{
    return inReader.GetStore();
}

// ---- Plain readers ---------------------------------------------------------

int GetPatternResolution (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    return pattern != nullptr ? BoundPatternResolution (pattern->mResolution) : kDefaultPatternResolution;
}

int GetPatternLength (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    return pattern != nullptr ? BoundPatternLength (pattern->mLength) : kDefaultPatternLength;
}

void GetPatternSignature (const PatternStore& inStore, int inBank, int inPattern, int& outNumerator,
                          int& outDenominator) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    if (pattern == nullptr)
    {
        outNumerator = kDefaultSignatureNumerator;
        outDenominator = kDefaultSignatureDenominator;
        return;
    }
    outNumerator = BoundSignatureValue (pattern->mSignatureNumerator);
    outDenominator = BoundSignatureValue (pattern->mSignatureDenominator);
}

int GetStepVelocity (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    return cell != nullptr ? cell->mVelocity : 0;
}

int GetStepAccent (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    return cell != nullptr ? cell->mAccent : 0;
}

int GetStepShift (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    return cell != nullptr ? static_cast<int> (cell->mShift) : kStepShiftOnGrid;
}

int GetStepRepeat (const PatternStore& inStore, int inBank, int inPattern, int inStep, int inTrack) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    return cell != nullptr ? cell->mRepeat : 0;
}

float GetStepEffectParamValue (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inEffect,
                               int inParameter, int inStep, int inSubStep) noexcept
{
    return ReadMotionValue (inStore, EffectChannel (inEffect, inParameter), inBank, inPattern, inTrack, inStep, inSubStep);
}

float GetChannelValue (const PatternStore& inStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                       int inSubStep) noexcept
{
    if (IsFloatChannel (inChannel))
        return ReadMotionValue (inStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep);

    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr)
        return kMotionNoValue;
    switch (inChannel)
    {
        case kMotionChannel_REPEAT: return static_cast<float> (cell->mRepeat) / 10.0f;
        case kMotionChannel_SHIFT: return static_cast<float> (cell->mShift) / 255.0f;
        case kMotionChannel_VELOCITY: return static_cast<float> (cell->mVelocity) / 127.0f;
        default: return kMotionNoValue;
    }
}

int GetSongLength (const PatternStore& inStore) noexcept
{
    return BoundSongLength (inStore.mSongChain.mLength);
}

int GetSongEntry (const PatternStore& inStore, int inIndex) noexcept
{
    if (inIndex < 0 || inIndex >= kSongChainEntryCount)
        return -1;
    return BoundSongEntry (inIndex, inStore.mSongChain.mEntries[inIndex]);
}

bool IsPatternEmpty (const PatternStore& inStore, int inBank, int inPattern) noexcept
{
    const RecallPattern* const pattern = FindPattern (inStore, inBank, inPattern);
    if (pattern == nullptr)
        return true;
    for (const auto& track : pattern->mTracks)
        for (const auto& cell : track.mSteps)
            if (cell.mVelocity != 0 || cell.mAccent != 0)
                return false;
    return true;
}

bool IsChannelUsedInTrack (const PatternStore& inStore, int inBank, int inPattern, int inTrack, int inChannel) noexcept
{
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return false;
    const RecallTrack& track = inStore.mPatterns[inBank][inPattern].mTracks[inTrack];
    for (const auto& cell : track.mSteps)
    {
        if (IsFloatChannel (inChannel))
        {
            if ((cell.mChannelMask & (uint64_t {1} << inChannel)) != 0)
                return true;
        }
        else if (inChannel == kMotionChannel_REPEAT)
        {
            if (cell.mRepeat != 0)
                return true;
        }
        else if (inChannel == kMotionChannel_SHIFT)
        {
            if (cell.mShift != kStepShiftOnGrid)
                return true;
        }
        else if (inChannel == kMotionChannel_VELOCITY)
        {
            if (cell.mVelocity != 0)
                return true;
        }
        else
        {
            return false;
        }
    }
    return false;
}

bool IsStoreEmpty (const PatternStore& inStore) noexcept
{
    for (int bank = 0; bank < kPatternBankCount; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            if (PatternCellsMayHoldData (inStore, bank, pattern) && ! IsPatternEmpty (inStore, bank, pattern))
                return false;
    return true;
}

// ---- Writers ---------------------------------------------------------------

void SetPatternLength (PatternStore& ioStore, int inBank, int inPattern, int inLength)
{
    if (RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern))
    {
        pattern->mLength = static_cast<uint8_t> (BoundPatternLength (inLength));
        MarkModified (*pattern);
    }
}

void SetPatternResolution (PatternStore& ioStore, int inBank, int inPattern, int inResolution)
{
    if (RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern))
    {
        pattern->mResolution = static_cast<uint8_t> (BoundPatternResolution (inResolution));
        MarkModified (*pattern);
    }
}

void SetPatternSignature (PatternStore& ioStore, int inBank, int inPattern, int inNumerator, int inDenominator)
{
    if (RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern))
    {
        pattern->mSignatureNumerator = static_cast<uint8_t> (BoundSignatureValue (inNumerator));
        pattern->mSignatureDenominator = static_cast<uint8_t> (BoundSignatureValue (inDenominator));
        MarkModified (*pattern);
    }
}

#define VEK_SET_STEP_BYTE(Name, Field)                                                                              \
    void Name (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack, uint8_t inValue)          \
    {                                                                                                               \
        if (RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep))                        \
        {                                                                                                           \
            cell->Field = inValue;                                                                                  \
            MarkModified (ioStore.mPatterns[inBank][inPattern]);                                                    \
        }                                                                                                           \
    }

VEK_SET_STEP_BYTE (SetStepVelocity, mVelocity)
VEK_SET_STEP_BYTE (SetStepAccent, mAccent)
VEK_SET_STEP_BYTE (SetStepShift, mShift)
VEK_SET_STEP_BYTE (SetStepRepeat, mRepeat)

#undef VEK_SET_STEP_BYTE

void SetStepVelocityAndShift (PatternStore& ioStore, int inBank, int inPattern, int inStep, int inTrack,
                              uint8_t inVelocity, uint8_t inShift)
{
    if (RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep))
    {
        cell->mVelocity = inVelocity;
        cell->mShift = inShift;
        MarkModified (ioStore.mPatterns[inBank][inPattern]);
    }
}

void SetStepCutoff (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_CUTOFF, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepResonance (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_RESONANCE, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepVolume (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_VOLUME, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepPanning (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_PANNING, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepAux1 (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_AUX1, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepAux2 (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, kMotionChannel_AUX2, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepAssign (PatternStore& ioStore, int inAssign, int inBank, int inPattern, int inTrack, int inStep,
                    int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, AssignChannel (inAssign), inBank, inPattern, inTrack, inStep, inSubStep, inValue);
}

void SetStepEffectParamValue (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inEffect,
                              int inParameter, int inStep, int inSubStep, float inValue)
{
    StoreMotionValue (ioStore, EffectChannel (inEffect, inParameter), inBank, inPattern, inTrack, inStep, inSubStep,
                      inValue);
}

void SetStepChannelValue (PatternStore& ioStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                          int inSubStep, float inValue)
{
    if (inChannel >= kMotionChannel_CUTOFF && inChannel < kMotionChannel_EFFECT1_FIRST)
    {
        // Channels 0-11 keep their mask bit in step with the values.
        if (StoreMotionValue (ioStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep, inValue))
            UpdateStepChannelMask (ioStore, inBank, inPattern, inTrack, inStep, uint64_t {1} << inChannel,
                                   StorableMotionValue (inValue));
        return;
    }
    if (IsFloatChannel (inChannel))
    {
        // Effect channels get their bits from RebuildTrackMasks.
        StoreMotionValue (ioStore, inChannel, inBank, inPattern, inTrack, inStep, inSubStep, inValue);
        return;
    }

    RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr || std::isnan (inValue))
        return;
    const uint8_t byte = ByteFromValue (inValue);
    switch (inChannel)
    {
        case kMotionChannel_REPEAT: cell->mRepeat = byte; break;
        case kMotionChannel_SHIFT: cell->mShift = byte; break;
        case kMotionChannel_VELOCITY: cell->mVelocity = byte; break;
        default: return;
    }
    MarkModified (ioStore.mPatterns[inBank][inPattern]);
}

void UpdateStepChannelMask (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep, uint64_t inBits,
                            float inValue)
{
    RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr)
        return;
    const uint64_t bits = inBits & kMotionChannelMaskBits;
    MarkModified (ioStore.mPatterns[inBank][inPattern]);
    if (inValue != kMotionNoValue)
    {
        cell->mChannelMask |= bits;
        return;
    }

    int lowest = 0;
    while (lowest < kMotionFloatChannelCount && (bits & (uint64_t {1} << lowest)) == 0)
        ++lowest;
    if (lowest == kMotionFloatChannelCount)
        lowest = 0;
    for (int sub = 0; sub < kMotionSubStepCount; ++sub)
        if (cell->mMotion[lowest][sub] != kMotionNoValue)
            return;
    cell->mChannelMask &= ~bits;
}

void RebuildTrackMasks (PatternStore& ioStore, int inTrack, bool inSingleValue, uint64_t inPatterns)
{
    if (inTrack < 0 || inTrack >= kPatternTrackCount)
        return;
    // Reset cells have nothing to rebuild: untouched patterns are not read.
    // Only the patterns asked for are looked up (each look is a system call).
    for (int bit = 0; bit < kPatternCount; ++bit)
        if (((inPatterns >> bit) & 1) != 0 && ! PatternCellsMayHoldData (ioStore, bit / kPatternsPerBank, bit % kPatternsPerBank))
            inPatterns &= ~(uint64_t {1} << bit);
    int index = -1;
    for (auto& bank : ioStore.mPatterns)
    {
        for (auto& pattern : bank)
        {
            if (((inPatterns >> ++index) & 1) == 0)
                continue;
            bool changed = false;
            for (auto& cell : pattern.mTracks[inTrack].mSteps)
            {
                uint64_t mask = 0;
                // A cell without motion has an empty mask and nothing to clean.
                for (int channel = CellMotionIsEmpty (cell) ? kMotionFloatChannelCount : 0; channel < kMotionFloatChannelCount; ++channel)
                {
                    const bool firstOnly = inSingleValue && channel == kMotionChannel_ASSIGN_FIRST;
                    const int subCount = firstOnly ? 1 : kMotionSubStepCount;
                    bool used = false;
                    for (int sub = 0; sub < subCount; ++sub)
                    {
                        const float value = cell.mMotion[channel][sub];
                        if (IsCleanMotionValue (value))
                        {
                            used = true;
                        }
                        else if (std::memcmp (&value, &kMotionNoValue, sizeof (float)) != 0)
                        {
                            cell.mMotion[channel][sub] = kMotionNoValue;
                            changed = true;
                        }
                    }
                    if (used)
                        mask |= uint64_t {1} << channel;
                }
                if (cell.mChannelMask != mask)
                {
                    cell.mChannelMask = mask;
                    changed = true;
                }
            }
            if (changed)
                MarkModified (pattern);
        }
    }
}

void EraseTrackChannelMotion (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inChannel)
{
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return;
    RecallPattern& pattern = ioStore.mPatterns[inBank][inPattern];
    for (auto& cell : pattern.mTracks[inTrack].mSteps)
    {
        if (IsFloatChannel (inChannel))
        {
            for (int sub = 0; sub < kMotionSubStepCount; ++sub)
                cell.mMotion[inChannel][sub] = kMotionNoValue;
            cell.mChannelMask &= ~(uint64_t {1} << inChannel);
        }
        else if (inChannel == kMotionChannel_REPEAT)
        {
            cell.mRepeat = 0;
        }
        else if (inChannel == kMotionChannel_SHIFT)
        {
            cell.mShift = kStepShiftOnGrid;
        }
    }
    MarkModified (pattern);
}

void ClearStep (PatternStore& ioStore, int inBank, int inPattern, int inTrack, int inStep)
{
    if (RecallCell* const cell = FindCell (ioStore, inBank, inPattern, inTrack, inStep))
    {
        ClearSharedCells (cell, sizeof (RecallCell));
        MarkModified (ioStore.mPatterns[inBank][inPattern]);
    }
}

void ClearTrack (PatternStore& ioStore, int inBank, int inPattern, int inTrack)
{
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return;
    RecallPattern& pattern = ioStore.mPatterns[inBank][inPattern];
    ClearSharedCells (&pattern.mTracks[inTrack], sizeof (RecallTrack));
    MarkModified (pattern);
}

void ClearTrackMotion (PatternStore& ioStore, int inBank, int inPattern, int inTrack)
{
    if (! IsValidCellAddress (inBank, inPattern, inTrack, 0))
        return;
    RecallPattern& pattern = ioStore.mPatterns[inBank][inPattern];
    for (auto& cell : pattern.mTracks[inTrack].mSteps)
        MotionClearCell (cell);
    MarkModified (pattern);
}

void ClearPatternMotion (PatternStore& ioStore, int inBank, int inPattern)
{
    RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern);
    if (pattern == nullptr)
        return;
    for (auto& track : pattern->mTracks)
        for (auto& cell : track.mSteps)
            MotionClearCell (cell);
}

void ResetPattern (PatternStore& ioStore, int inBank, int inPattern, bool inWithHeader)
{
    RecallPattern* const pattern = FindPattern (ioStore, inBank, inPattern);
    if (pattern == nullptr)
        return;
    if (IsPatternResident (ioStore, inBank, inPattern))
    {
        for (auto& track : pattern->mTracks)
            ClearSharedCells (&track, sizeof (RecallTrack));
    }
    else if (PatternCellsMayHoldData (ioStore, inBank, inPattern))
    {
        // Nothing plays a pattern that is not resident: its pages can go back
        // rather than be written, so a reset costs no memory.
        ReleasePatternCells (*pattern);
    }
    if (inWithHeader)
        SetDefaultHeader (*pattern);
    MarkModified (*pattern);
}

void ResetBank (PatternStore& ioStore, int inBank, bool inWithHeader)
{
    if (inBank < 0 || inBank >= kPatternBankCount)
        return;
    for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        ResetPattern (ioStore, inBank, pattern, inWithHeader);
}

void SetSongLength (PatternStore& ioStore, int inLength)
{
    const int length = inLength < 0 ? 0 : (inLength > kSongChainEntryCount ? kSongChainEntryCount : inLength);
    ioStore.mSongChain.mLength = static_cast<uint8_t> (length);
}

void SetSongEntry (PatternStore& ioStore, int inIndex, int inPatternNumber)
{
    if (inIndex < 0 || inIndex >= kSongChainEntryCount || inPatternNumber < 0 || inPatternNumber >= kPatternCount)
        return;
    ioStore.mSongChain.mEntries[inIndex] = static_cast<uint8_t> (inPatternNumber);
}

} // namespace CORVANE_ZELKO_NUVO

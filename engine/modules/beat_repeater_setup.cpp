/*
 * Binding resets the state, unless the keep-state flag is set and the state is already set up. The
 * record limit derived from the sample rate then steers the memory side: one call trims or refills
 * what the sample buffers keep resident, another extends it as the recorded end advances. These
 * counts and the set-up mark are published here with atomic stores. Page edits treat a step code
 * of -1 as an empty slot; clearing builds on resizing, and resizing on copying. Parameter words go
 * into the record, not into the state.
 */
#include "engine/modules/beat_repeater.h"
#include "engine/modules/beat_repeater_internal.h"

#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// The beat repeater outside its audio path: the state's set-up at bind, the
// step pages and tables as they are filled and edited, the memory it keeps
// resident, and its parameter words. The block process is in
// beat_repeater.cpp.

namespace CORVANE_ZELKO_NUVO
{

namespace
{

using namespace beat_repeater_detail;

// The record limit is four beats at this tempo: 4 x 60 / 40 = 6 seconds.
constexpr int32_t kRecordBeatsPerMinute = 40;

constexpr ParameterUnitCode kUnitFraction = 11;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;

// An accepted index writes record field index - 1, so 7 goes to field 6.
constexpr int kFirstParamIndex = 7;
constexpr int kLastParamIndex = 11;

// One row per table, one column per action. Table E holds 2 throughout, so its actions differ in
// mQuantSteps instead.
constexpr int32_t kTableLengths[kBeatRepeaterTableCount][kBeatRepeaterActionCount] = {
    {64, 32, 16, 8, 4, 2}, // A
    {16, 12, 8, 4, 2, 1},  // B
    {16, 12, 8, 8, 4, 2},  // C
    {32, 16, 12, 8, 4, 2}, // D
    {2, 2, 2, 2, 2, 2},    // E
};
constexpr int32_t kTableQuantSteps[kBeatRepeaterActionCount] = {4, 8, 16, 32, 64, 128}; // table E
constexpr int kTableE = 4;

// inBuffersAreZero: the block is fresh from its zeroed arena (its first
// bind, when the kernel is built), so the buffers need no clearing. Set up
// before, only what was recorded since is cleared: the rest holds zeros and
// stays as resident as it was.
void SetUpState(BeatRepeaterState* ioState, float inSampleRate, bool inBuffersAreZero)
{
    BeatRepeaterState& s = *ioState;
    const int32_t limit = BeatRepeater_GetRecordLimit(inSampleRate);
    int32_t written = 0;
    // The old recorded end is bounded by the whole buffer, not by the new limit, because the last
    // recording may have run at a faster rate. A state not yet set up has no usable recorded end,
    // so the span up to the new limit is cleared.
    if (!inBuffersAreZero)
        written = s.mSetUp == 1 ? ClampIndex(s.mRecordedEnd, 0, kBeatRepeaterBufferSamples) : limit;
    s.mTransportBeats = 0.0;
    s.mFramePosition = 0.0;
    s.mPreviousFramePosition = 0.0;
    s.mPreviousBlockPosition = 0.0;
    s.mBufferIndex = 0;
    s.mRecordPosition = 0;
    __atomic_store_n(&s.mRecordLimit, limit, __ATOMIC_RELAXED);
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
            std::memset(s.mBuffers[b][c], 0, static_cast<size_t>(written) * sizeof(float));
    // Reset only after the clear, whose length came from the old value. Later set-ups rely on the
    // samples past this mark being zero.
    __atomic_store_n(&s.mRecordedEnd, 0, __ATOMIC_RELAXED);
    s.mPeaks[0] = 0.0f;
    s.mPeaks[1] = 0.0f;
    s.mGrid = {kBeatRepeaterIndexUnset, kBeatRepeaterIndexUnset, kBeatRepeaterIndexUnset};
    BeatRepeater_InitPatterns(ioState);
    s.mCurrent = EmptyAction();
    s.mHasCurrent = 0;
    s.mNewRepeat = 0;
    s.mSpeedReset = 1;
    s.mAlternateToggle = 0;
    s.mFoldToggle = 0;
    s.mReleased = 1;
    s.mPendingSwitch = 1;
    s.mHold[0] = 0;
    s.mHold[1] = 0;
    s.mRepeatStartTime = 0.0;
    s.mRepeatSamples = 1;
    s.mReadPosition = -1.0;
    s.mLevel = 0.5f;
    s.mSpeed = 1.0f;
    s.mSpeedTarget = 1.0f;
    s.mLastAction = 0;
    s.mLastEffect = -1;
    s.mLastLength = 0;
    s.mRememberedStart = 0;
    s.mStoredAction = -1;
    s.mStoredEffect = -1;
    s.mFadeCounter = 0;
    s.mFadeLength = kFadeReferenceSamples;
    s.mPageCleared = 0;
    s.mZeroFrom = 0;
    s.mZeroRunStart = -1;
    s.mZeroRunEnd = 0;
    // Until this reads 1, BeatRepeater_KeepAhead does nothing and a bind with the keep-state flag
    // still performs the set-up.
    __atomic_store_n(&s.mSetUp, static_cast<uint8_t>(1), __ATOMIC_RELAXED);
}

inline bool ApplyBeatRepeaterParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                                SetterResult* outResult)
{
    if (inIndex < kFirstParamIndex || inIndex > kLastParamIndex)
        return false;
    const int32_t field = inIndex - 1;
    if (inIndex == kFirstParamIndex)
    {
        // Raw 0 maps to 0.0 and kRawParameterMax to 1.0. The pair carries the float as its bits,
        // while the other indices pass the integer itself.
        const float amount = static_cast<float>(inRaw) / static_cast<float>(kRawParameterMax);
        SetRecordFloat(ioRecord, field, amount);
        outResult->Display(amount, kUnitFraction);
        outResult->AddPair(field, FloatBits(amount));
    }
    else
    {
        SetRecordInt(ioRecord, field, inRaw);
        outResult->Display(static_cast<float>(inRaw), inIndex == kLastParamIndex ? kUnitSwitch : kUnitInteger);
        outResult->AddPair(field, inRaw);
    }
    outResult->changed = true;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Step grid and tables

void BeatRepeater_InitPatterns(BeatRepeaterState* ioState)
{
    const RepeatAction empty = EmptyAction();
    for (RepeatPage& page : ioState->mPages)
    {
        page.mStepCount = kBeatRepeaterDefaultPageSteps;
        for (RepeatAction& slot : page.mSlots)
            slot = empty;
    }
    ioState->mPageCount = kBeatRepeaterPageCount;
    ioState->mPageCounter = 0;
    for (int t = 0; t < kBeatRepeaterTableCount; ++t)
        for (int i = 0; i < kBeatRepeaterActionCount; ++i)
        {
            RepeatAction action = empty;
            // Marks the entry as filled; the -1 from EmptyAction would make it read as an empty
            // slot.
            action.mStepCode = 0;
            action.mLength = kTableLengths[t][i];
            action.mQuantSteps = t == kTableE ? kTableQuantSteps[i] : 0;
            ioState->mTables[t][i] = action;
        }
}

// The step code is derived from the position and written to the caller's action as well as to the
// slot. If the position has no slot on this page, the call returns false and changes neither.
bool BeatRepeater_StoreStep(RepeatPage* ioPage, RepeatAction* ioAction, const RepeatGridPosition& inPosition)
{
    const int32_t slot = BeatRepeater_SlotIndex(*ioPage, inPosition);
    if (slot < 0)
        return false;
    ioAction->mStepCode = BeatRepeater_GridCode(inPosition);
    ioPage->mSlots[slot] = *ioAction;
    return true;
}

// Only the step code changes; the slot's other fields keep their old values, so check the code
// before reading them. A position without a slot is ignored.
void BeatRepeater_ClearStep(RepeatPage* ioPage, const RepeatGridPosition& inPosition)
{
    const int32_t slot = BeatRepeater_SlotIndex(*ioPage, inPosition);
    if (slot >= 0)
        ioPage->mSlots[slot].mStepCode = -1;
}

// Rescales the source's slots to inSteps and replaces whatever the target held. A page index out
// of range or a step count below 1 leaves the target untouched. A source of zero steps yields an
// empty page of the new length.
void BeatRepeater_CopyPage(BeatRepeaterState* ioState, int32_t inFrom, int32_t inTo, int32_t inSteps)
{
    const int32_t count = ClampIndex(ioState->mPageCount, 1, kBeatRepeaterPageCount);
    if (inFrom < 0 || inFrom >= count || inTo < 0 || inTo >= count || inSteps < 1)
        return;
    const int32_t steps = inSteps > kBeatRepeaterMaxPageSteps ? kBeatRepeaterMaxPageSteps : inSteps;
    static_assert(sizeof(RepeatPage) <= 16384, "a page copy fits the stack");
    // Copied by value because BeatRepeater_ResizePage passes one page as both source and target;
    // through a reference, the emptying loop below would wipe the steps before they are read.
    const RepeatPage source = ioState->mPages[inFrom];
    RepeatPage& target = ioState->mPages[inTo];
    const int32_t oldSteps = PageSteps(source);
    const RepeatAction empty = EmptyAction();
    for (RepeatAction& slot : target.mSlots)
        slot = empty;
    target.mStepCount = steps;
    if (oldSteps < 1)
        return;
    // Slot j of S steps lands on slot j x S' / S; when gathering, the first
    // step to land on a slot keeps it.
    for (int32_t j = 0; j < oldSteps * kBeatRepeaterSlotsPerStep; ++j)
    {
        if (source.mSlots[j].mStepCode == -1)
            continue;
        // From 16 to 32 steps, slot 5 moves to 5 x 32 / 16 = 10. From 32 to 16, slots 4 and 5 both
        // give 2, and slot 4 wins if both are filled.
        const int32_t to = static_cast<int32_t>(static_cast<int64_t>(j) * steps / oldSteps);
        if (to < steps * kBeatRepeaterSlotsPerStep && target.mSlots[to].mStepCode == -1)
            target.mSlots[to] = source.mSlots[j];
    }
}

// Only lengthens: a page already at inSteps or beyond is left alone, so no step is dropped. A zero
// or negative count also ends at that test, as PageSteps is at least 0.
void BeatRepeater_ResizePage(BeatRepeaterState* ioState, int32_t inIndex, int32_t inSteps)
{
    const int32_t count = ClampIndex(ioState->mPageCount, 1, kBeatRepeaterPageCount);
    if (inIndex < 0 || inIndex >= count)
        return;
    const int32_t steps = inSteps > kBeatRepeaterMaxPageSteps ? kBeatRepeaterMaxPageSteps : inSteps;
    if (PageSteps(ioState->mPages[inIndex]) >= steps)
        return;
    BeatRepeater_CopyPage(ioState, inIndex, inIndex, steps);
}

void BeatRepeater_ClearPage(BeatRepeaterState* ioState, int32_t inIndex, int32_t inSteps)
{
    const int32_t count = ClampIndex(ioState->mPageCount, 1, kBeatRepeaterPageCount);
    if (inIndex < 0 || inIndex >= count)
        return;
    BeatRepeater_ResizePage(ioState, inIndex, inSteps);
    RepeatPage& page = ioState->mPages[inIndex];
    // The count is read back after the resize, so a page longer than inSteps keeps its length and
    // is cleared to its own end.
    const int32_t slots = PageSteps(page) * kBeatRepeaterSlotsPerStep;
    for (int32_t j = 0; j < slots; ++j)
        page.mSlots[j].mStepCode = -1;
}

// ---------------------------------------------------------------------------
// Module

int32_t BeatRepeater_GetRecordLimit(float inSampleRate)
{
    // At 44100 this gives 44100 x 60 / 40 x 4 = 264600 samples, before the cut to the buffer size.
    // The negated test also sends a NaN rate to 0, and comparing before the cast keeps a huge rate
    // from overflowing int32_t.
    const double limit = static_cast<double>(inSampleRate) * 60.0 / kRecordBeatsPerMinute * 4.0;
    if (!(limit > 0.0))
        return 0;
    return limit < kBeatRepeaterBufferSamples ? static_cast<int32_t>(limit) : kBeatRepeaterBufferSamples;
}

// Returns 0 when bound, or -1 if the instance or record is null or the common bind fails. The
// common bind runs even when the state is kept; only the reset is skipped.
int32_t BeatRepeater_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                          KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    BeatRepeaterState* const state = GetBeatRepeaterState(ioInstance);
    if ((ioInstance->mFlags & kModuleKeepStateFlag) != 0 && state->mSetUp == 1)
        return 0;
    const bool fresh = (ioInstance->mFlags & kModuleUntouchedBlockFlag) != 0;
    // The mark counts for one set-up: afterwards the buffers may hold recordings, which a later
    // bind must clear.
    ioInstance->mFlags &= ~kModuleUntouchedBlockFlag;
    SetUpState(state, inGlobals != nullptr ? inGlobals->mRate.mSampleRate : kFallbackSampleRate, fresh);
    return 0;
}

int32_t BeatRepeater_GetHeadroomSamples(int32_t inRecordLimit)
{
    // The limit is six seconds at the rate.
    return ClampIndex(inRecordLimit, 0, kBeatRepeaterBufferSamples) / 4;
}

namespace
{

// Byte distance from the start of the instance to one channel's samples, the form in which the
// commit and decommit calls take a range.
size_t BufferOffset(const ModuleInstance* inInstance, const BeatRepeaterState* inState, int inBuffer, int inChannel)
{
    return static_cast<size_t>(reinterpret_cast<const uint8_t*>(inState->mBuffers[inBuffer][inChannel])
                               - reinterpret_cast<const uint8_t*>(inInstance));
}

// Makes [inFrom, inTo) of each buffer resident and records the new extent.
void CommitSamples(ModuleInstancePools* ioPools, ModuleInstance* ioInstance, BeatRepeaterState* ioState, int32_t inFrom,
                   int32_t inTo)
{
    if (inTo > inFrom)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
                CommitModuleInstanceBytes(ioPools, ioInstance,
                                          BufferOffset(ioInstance, ioState, b, c) + static_cast<size_t>(inFrom) * sizeof(float),
                                          static_cast<size_t>(inTo - inFrom) * sizeof(float));
    // Stored with release after the commits, so a thread that loads the new count with acquire
    // finds that memory already resident. An empty range still updates the count.
    __atomic_store_n(&ioState->mResidentSamples, inTo, __ATOMIC_RELEASE);
}

} // namespace

void BeatRepeater_KeepResidentFor(ModuleInstancePools* ioPools, ModuleInstance* ioInstance, float inSampleRate)
{
    BeatRepeaterState* const state = GetBeatRepeaterState(ioInstance);
    if (ioPools == nullptr || state == nullptr)
        return;
    const int32_t rateLimit = BeatRepeater_GetRecordLimit(inSampleRate);
    int32_t limit = rateLimit;
    int32_t recorded = 0;
    if (state->mSetUp == 1)
    {
        // Taking the larger limit keeps a recording made at a faster rate resident when the
        // requested rate is lower.
        limit = std::max(limit, ClampIndex(__atomic_load_n(&state->mRecordLimit, __ATOMIC_RELAXED), 0,
                                           kBeatRepeaterBufferSamples));
        recorded = ClampIndex(__atomic_load_n(&state->mRecordedEnd, __ATOMIC_RELAXED), 0, limit);
    }
    // Past what was recorded the buffers hold zeros: what a faster rate or
    // an earlier recording made resident there is given back.
    const int32_t wanted = std::min(limit, recorded + BeatRepeater_GetHeadroomSamples(rateLimit));
    const size_t kept = static_cast<size_t>(wanted) * sizeof(float);
    const size_t whole = static_cast<size_t>(kBeatRepeaterBufferSamples) * sizeof(float);
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
            DecommitModuleInstanceBytes(ioPools, ioInstance, BufferOffset(ioInstance, state, b, c) + kept, whole - kept);
    CommitSamples(ioPools, ioInstance, state, 0, wanted);
}

// Returns true only when it commits more. With a limit of 264600 the headroom is 66150 and its
// quarter 16537: if 66150 samples are resident, nothing happens up to a recorded end of 49613,
// while 49614 extends them to 49614 + 66150 = 115764.
bool BeatRepeater_KeepAhead(ModuleInstancePools* ioPools, ModuleInstance* ioInstance)
{
    BeatRepeaterState* const state = GetBeatRepeaterState(ioInstance);
    if (ioPools == nullptr || state == nullptr || __atomic_load_n(&state->mSetUp, __ATOMIC_RELAXED) != 1)
        return false;
    const int32_t limit =
        ClampIndex(__atomic_load_n(&state->mRecordLimit, __ATOMIC_RELAXED), 0, kBeatRepeaterBufferSamples);
    const int32_t recorded = ClampIndex(__atomic_load_n(&state->mRecordedEnd, __ATOMIC_RELAXED), 0, limit);
    const int32_t resident = ClampIndex(__atomic_load_n(&state->mResidentSamples, __ATOMIC_ACQUIRE), 0, limit);
    const int32_t headroom = BeatRepeater_GetHeadroomSamples(limit);
    // Waiting until less than a quarter of the headroom remains avoids a commit on every call. The
    // minimum with the limit ends the commits once the whole limit is resident.
    if (std::min(limit, recorded + headroom / 4) <= resident)
        return false;
    CommitSamples(ioPools, ioInstance, state, resident, std::min(limit, recorded + headroom));
    return true;
}

bool RegisterBeatRepeaterKernels()
{
    ModuleOperations operations;
    operations.mBind = &BeatRepeater_Bind;
    operations.mProcessBlock = &BeatRepeater_ProcessBlock;
    return RegisterModuleOperations(kModuleTypeId_BEAT_REPEATER, operations);
}

// ---------------------------------------------------------------------------
// Parameters

VEK_DEFINE_APPLY_SETTER(BeatRepeater, &ApplyBeatRepeaterParameter)

VEK_DEFINE_APPLY_LOADER(BeatRepeater, &ApplyBeatRepeaterParameter, kFirstParamIndex, kLastParamIndex)

} // namespace CORVANE_ZELKO_NUVO

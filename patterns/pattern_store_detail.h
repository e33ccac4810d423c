#pragma once

// Small helpers the pattern store's source files share (internal).
//
// Thread contract: as the store's own functions: they touch only the store
// passed in, on the thread that owns it.

#include "patterns/pattern_store.h"

namespace CORVANE_ZELKO_NUVO
{
namespace pattern_store_detail
{

inline constexpr bool IsValidSubStep (int inSubStep) noexcept
{
    return inSubStep >= 0 && inSubStep < kMotionSubStepCount;
}

inline constexpr bool IsFloatChannel (int inChannel) noexcept
{
    return inChannel >= 0 && inChannel < kMotionFloatChannelCount;
}

inline void MarkModified (RecallPattern& ioPattern) noexcept
{
    ioPattern.mModified = 1;
}

inline void SetDefaultHeader (RecallPattern& ioPattern) noexcept
{
    ioPattern.mResolution = kDefaultPatternResolution;
    ioPattern.mLength = kDefaultPatternLength;
    ioPattern.mSignatureNumerator = kDefaultSignatureNumerator;
    ioPattern.mSignatureDenominator = kDefaultSignatureDenominator;
}

inline float ReadMotionValue (const PatternStore& inStore, int inChannel, int inBank, int inPattern, int inTrack, int inStep,
                       int inSubStep) noexcept
{
    const RecallCell* const cell = FindCell (inStore, inBank, inPattern, inTrack, inStep);
    if (cell == nullptr || ! IsFloatChannel (inChannel) || ! IsValidSubStep (inSubStep))
        return kMotionNoValue;
    return cell->mMotion[inChannel][inSubStep];
}

inline int AssignChannel (int inAssign) noexcept
{
    if (inAssign < 0 || inAssign >= kAssignableParameterCount)
        return -1;
    return kMotionChannel_ASSIGN_FIRST + inAssign;
}

// A block of zero bytes holds reset cells already: only the pattern headers
// and the chain have values of their own.
inline void InitZeroPatternStore (PatternStore& ioStore) noexcept
{
    for (auto& bank : ioStore.mPatterns)
    {
        for (auto& pattern : bank)
        {
            SetDefaultHeader (pattern);
            MarkModified (pattern);
        }
    }
    ResetSongChain (ioStore.mSongChain);
}

} // namespace pattern_store_detail
} // namespace CORVANE_ZELKO_NUVO

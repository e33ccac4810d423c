#pragma once
// What the beat repeater's audio path (beat_repeater.cpp) and its set-up,
// pages and parameters (beat_repeater_setup.cpp) share: an empty step, the
// clamps of grid and page indices, and the rates they fall back to.
//
// Thread contract: pure helpers; any thread. Nothing allocates or locks.

#include "engine/modules/beat_repeater.h"

#include <cstdint>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{
namespace beat_repeater_detail
{

constexpr float kFallbackSampleRate = 44100.0f;
constexpr int32_t kFadeReferenceSamples = 500; // at 44100 Hz

inline RepeatAction EmptyAction()
{
    RepeatAction action;
    std::memset(&action, 0, sizeof(action));
    action.mStepCode = -1;
    action.mFoldMode = -1;
    action.mSpare = -1.0f;
    return action;
}

inline int32_t ClampIndex(int32_t inValue, int32_t inLow, int32_t inHigh)
{
    return inValue < inLow ? inLow : (inValue > inHigh ? inHigh : inValue);
}

inline int32_t GridIndex(int32_t inIndex)
{
    return inIndex < 0 ? 0 : (inIndex > 3 ? 3 : inIndex);
}

inline int32_t PageSteps(const RepeatPage& inPage)
{
    return ClampIndex(inPage.mStepCount, 0, kBeatRepeaterMaxPageSteps);
}

} // namespace beat_repeater_detail
} // namespace CORVANE_ZELKO_NUVO

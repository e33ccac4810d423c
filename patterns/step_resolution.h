#pragma once
// Steps per quarter note of each pattern resolution code (header byte 0 of a
// pattern). Read-only; any thread.

namespace CORVANE_ZELKO_NUVO {

constexpr int kStepResolutionCount = 10;

constexpr float kStepsPerQuarterByResolution[kStepResolutionCount] = {
    0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f
};

// Codes come from stored patterns: anything outside the table reads as the
// default resolution (code 5, four steps per quarter note).
constexpr int kDefaultStepResolution = 5;

constexpr float GetStepsPerQuarter (int inResolutionCode) noexcept
{
    return (inResolutionCode >= 0 && inResolutionCode < kStepResolutionCount)
               ? kStepsPerQuarterByResolution[inResolutionCode]
               : kStepsPerQuarterByResolution[kDefaultStepResolution];
}

} // namespace CORVANE_ZELKO_NUVO

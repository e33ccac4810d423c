#pragma once

// Small helpers the sequencer player's source files share (internal).
//
// Thread contract: pure functions and constants; any thread.

#include "kernel/sequencer_player.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO
{
namespace sequencer_detail
{

inline constexpr int kStatusNoteOff = 0x80;
inline constexpr int kStatusNoteOn = 0x90;
inline constexpr int kStatusPolyPressure = 0xA0;
inline constexpr int kStatusChannelPressure = 0xD0;

inline constexpr int kLastPadNote = kSequencerFirstPadNote + kSequencerTrackCount - 1;
inline constexpr float kRepeatRampStart = 5.0f;
inline constexpr int kMaxVelocity = 127;

inline double Frac (double inValue)
{
    return inValue - std::floor (inValue);
}

inline int Mod (long long inValue, int inModulus)
{
    if (inModulus <= 0)
        return 0;
    const long long m = inValue % inModulus;
    return static_cast<int> (m < 0 ? m + inModulus : m);
}

inline double Wrap (double inValue, double inModulus)
{
    if (! (inModulus > 0.0) || ! std::isfinite (inValue))
        return 0.0;
    double v = std::fmod (inValue, inModulus);
    if (v < 0.0)
        v += inModulus;
    return v >= inModulus ? 0.0 : v;
}

inline int ClampVelocity (int inVelocity)
{
    return std::clamp (inVelocity, 1, kMaxVelocity);
}

} // namespace sequencer_detail
} // namespace CORVANE_ZELKO_NUVO

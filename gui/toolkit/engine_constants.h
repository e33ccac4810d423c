#pragma once
// Engine constants shared by the kernel, the sound modules and the module
// panels: block durations and rates of the supported sample rates, circle and
// root constants, and the 4-lane vectors of the SIMD kernels.
//
// Every value is a compile-time constant (constexpr, constant-initialised), so
// nothing here depends on load order or on the GUI library, and the audio
// thread reads them as plain loads. The header includes nothing of the tree:
// lower layers may copy or include it.
//
// Thread contract: read-only, any thread.

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfSqrt2 = 0.70710677f;
constexpr float kQuarterSqrt2 = 0.35355338f;

constexpr float kBlockDuration44100 = 32.0f / 44100.0f;
constexpr float kBlockDuration48000 = 32.0f / 48000.0f;
constexpr float kBlockDuration96000 = 32.0f / 96000.0f;
constexpr float kBlockDuration192000 = 32.0f / 192000.0f;
constexpr float kBlockDuration88200 = 32.0f / 88200.0f;

constexpr float kBlockRate44100 = 1.0f / kBlockDuration44100;
constexpr float kBlockRate48000 = 1.0f / kBlockDuration48000;
constexpr float kBlockRate96000 = 1.0f / kBlockDuration96000;
constexpr float kBlockRate192000 = 1.0f / kBlockDuration192000;
constexpr float kBlockRate88200 = 1.0f / kBlockDuration88200;

struct BlockTiming
{
    float duration; // seconds per 32-frame block
    float rate;     // blocks per second
};

// The pair of a host sample rate; any rate but the five supported ones gets
// the 44100 Hz pair.
constexpr BlockTiming GetBlockTiming (double inSampleRate)
{
    if (inSampleRate == 48000.0)  return { kBlockDuration48000, kBlockRate48000 };
    if (inSampleRate == 88200.0)  return { kBlockDuration88200, kBlockRate88200 };
    if (inSampleRate == 96000.0)  return { kBlockDuration96000, kBlockRate96000 };
    if (inSampleRate == 192000.0) return { kBlockDuration192000, kBlockRate192000 };
    return { kBlockDuration44100, kBlockRate44100 };
}

// Four equal lanes, read with one aligned 16-byte load.
struct alignas (16) FloatVector4
{
    float lanes[4];
};

constexpr FloatVector4 kZeroV { { 0.0f, 0.0f, 0.0f, 0.0f } };
constexpr FloatVector4 kTwoV { { 2.0f, 2.0f, 2.0f, 2.0f } };
constexpr FloatVector4 kHalfV { { 0.5f, 0.5f, 0.5f, 0.5f } };
constexpr FloatVector4 kBlockStepV { { 0.03125f, 0.03125f, 0.03125f, 0.03125f } };
constexpr FloatVector4 kPointNineV { { 0.9f, 0.9f, 0.9f, 0.9f } };
constexpr FloatVector4 kTenThirteenthsV { { 10.0f / 13.0f, 10.0f / 13.0f, 10.0f / 13.0f, 10.0f / 13.0f } };
constexpr FloatVector4 kThreeThirteenthsV { { 3.0f / 13.0f, 3.0f / 13.0f, 3.0f / 13.0f, 3.0f / 13.0f } };

// 10^-7 and ln(2^(1/12)) as the single-precision library functions give them.
inline const float kCompressorFloor = std::pow (10.0f, -7.0f);
inline const float kLogSemitone = std::log (1.0594631f);

} // namespace CORVANE_ZELKO_NUVO

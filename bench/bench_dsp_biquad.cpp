// One equaliser band on a 32-frame stereo block: settled, and while its
// parameters glide (coefficients recomputed every call).

#include "engine/modules/dsp/biquad_band.h"

#include <benchmark/benchmark.h>

using namespace CORVANE_ZELKO_NUVO;

static void BM_BiquadStereoSettled(benchmark::State& state)
{
    BiquadBand band;
    Biquad_Init(&band, 1.0f / 44100.0f);
    Biquad_SetGain(&band, 2.0f);
    Biquad_SetFrequency(&band, 3000.0f);
    Biquad_Snap(&band);
    float left[32];
    float right[32];
    for (int i = 0; i < 32; ++i)
        left[i] = right[i] = (i % 7) * 0.1f - 0.3f;
    for (auto _ : state)
    {
        Biquad_ProcessStereo(&band, left, right, 32);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BiquadStereoSettled);

static void BM_BiquadStereoGliding(benchmark::State& state)
{
    BiquadBand band;
    Biquad_Init(&band, 1.0f / 44100.0f);
    float left[32];
    float right[32];
    for (int i = 0; i < 32; ++i)
        left[i] = right[i] = (i % 7) * 0.1f - 0.3f;
    int call = 0;
    for (auto _ : state)
    {
        // A new target every call keeps frequency and bandwidth moving.
        Biquad_SetFrequency(&band, (call & 1) != 0 ? 500.0f : 8000.0f);
        Biquad_SetBandwidth(&band, (call & 1) != 0 ? 0.3f : 3.0f);
        ++call;
        Biquad_ProcessStereo(&band, left, right, 32);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BiquadStereoGliding);

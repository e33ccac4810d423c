// The whole-block denormal flush and its check against the per-value flush
// over the same 32 values: audio-sized values (tail 0), and a decaying tail
// that crosses into the flushed and subnormal range (tail 1; subnormal
// arithmetic is slow on most processors whichever form runs). Also the sum
// of two blocks that finds whether every sum is finite.

#include "engine/modules/dsp/block_math.h"
#include "engine/program/module_glue.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

constexpr int kFrames = 32;

void Fill(float* outValues, bool inTail)
{
    for (int i = 0; i < kFrames; ++i)
        outValues[i] = (i % 2 == 0 ? 1.0f : -1.0f) * (inTail ? std::ldexp(1.0f, -4 * i) : 0.3f + 0.01f * i);
}

void BM_FlushDenormalPerValue(benchmark::State& ioState)
{
    float values[kFrames];
    for (auto _ : ioState)
    {
        Fill(values, ioState.range(0) != 0);
        benchmark::ClobberMemory();
        for (float& value : values)
            value = FlushDenormal(value);
        benchmark::DoNotOptimize(values[kFrames - 1]);
    }
}
BENCHMARK(BM_FlushDenormalPerValue)->Arg(0)->Arg(1)->ArgName("tail");

void BM_FlushDenormalsInBlock(benchmark::State& ioState)
{
    float values[kFrames];
    for (auto _ : ioState)
    {
        Fill(values, ioState.range(0) != 0);
        benchmark::ClobberMemory();
        FlushDenormalsInBlock(values, kFrames);
        benchmark::DoNotOptimize(values[kFrames - 1]);
    }
}
BENCHMARK(BM_FlushDenormalsInBlock)->Arg(0)->Arg(1)->ArgName("tail");

void BM_IsKeptByDenormalFlush(benchmark::State& ioState)
{
    float values[kFrames];
    for (int i = 0; i < kFrames; ++i)
        values[i] = 0.25f + 0.01f * static_cast<float>(i);
    for (auto _ : ioState)
    {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(IsKeptByDenormalFlush(values, kFrames));
    }
}
BENCHMARK(BM_IsKeptByDenormalFlush);

// A track's two bus pairs summed into its input, finding on the way whether
// its inserts may take the input as finite.
void BM_SumBlocksKnownFinite(benchmark::State& ioState)
{
    float first[kFrames];
    float second[kFrames];
    float sum[kFrames];
    Fill(first, false);
    Fill(second, true);
    for (auto _ : ioState)
    {
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(SumBlocksKnownFinite(first, second, sum));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SumBlocksKnownFinite);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

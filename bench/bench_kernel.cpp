// The kernel rendering 32-frame blocks: idle, and with all 16 tracks loaded
// with a synthesised program (keyboard, oscillator, envelope, amplifier) and
// one held note each (16 voices). Prints the cost per block and the
// real-time factor (block duration / cost).

#include "tests/kernel/wired_program.h"
#include "kernel/program_base.h"
#include <benchmark/benchmark.h>
#include <memory>
#include <new>

namespace CORVANE_ZELKO_NUVO {
namespace {

class BenchKernel : public PluginSoftwareKernel
{
public:
    BenchKernel() : PluginSoftwareKernel (new (std::nothrow) KernelGlobals()) {}

    void Render (int inBlocks)
    {
        for (int b = 0; b < inBlocks; ++b)
            RenderOne();
    }

    void RenderOne()
    {
        RenderBlock (0, nullptr, 34, out, kKernelFrames);
        KernelMessage drained;
        while (GetProxy().PopToGui (drained))
            ;
    }

    float out[34 * kKernelFrames] = {};
};

void ReportRealTime (benchmark::State& ioState, double inRate)
{
    const double blockSeconds = kKernelFrames / inRate;
    ioState.counters["realtime_factor"] = benchmark::Counter (
        blockSeconds * static_cast<double> (ioState.iterations()), benchmark::Counter::kIsRate);
}

void BM_KernelIdleBlock (benchmark::State& ioState)
{
    auto kernel = std::make_unique<BenchKernel>();
    kernel->Init();
    for (auto _ : ioState)
        kernel->RenderOne();
    ReportRealTime (ioState, 44100.0);
}
BENCHMARK (BM_KernelIdleBlock);

void BM_Kernel16VoicesBlock (benchmark::State& ioState)
{
    auto kernel = std::make_unique<BenchKernel>();
    kernel->Init();
    kernel->Render (2);
    for (int prog = 1; prog <= 16; ++prog)
        if (! test::LoadVoiceProgram (*kernel, prog, [&] (int inBlocks) { kernel->Render (inBlocks); }))
        {
            ioState.SkipWithError ("the program did not load");
            return;
        }
    for (int track = 0; track < 16; ++track)
        kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + track, 100);
    kernel->Render (4);
    for (auto _ : ioState)
        kernel->RenderOne();
    ReportRealTime (ioState, 44100.0);
}
BENCHMARK (BM_Kernel16VoicesBlock);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

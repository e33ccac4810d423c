// The product kernel rendering 32-frame blocks through its whole path (voices,
// instrument pairs and inserts, send mixers, returns, the master strip mixer
// and chain, the output stage into 34 channels): idle; 16 held voices of a
// small synthesised program (keyboard, oscillator, envelope, amplifier); 16
// held voices of a heavy one (three oscillators, three envelopes, two
// amplifiers); and a full kit of 16 instruments playing 16th notes at 120
// BPM; and 16 voices through voice filters with the pair filters, the master
// filter and the slicer at work. Prints the cost per block and the real-time
// factor (block duration / cost).

#include "tests/kernel/wired_program.h"
#include "engine/modules/strip_mixer.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "kernel/parameter_mirror.h"
#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr double kRate = 44100.0;
constexpr int kMasterMixerBlock = 1161;

class BenchKernel : public VekSoftwareKernel
{
public:
    void Render (int inBlocks)
    {
        for (int b = 0; b < inBlocks; ++b)
            RenderOne();
    }

    void RenderOne()
    {
        RenderBlock (0, nullptr, kKernelMaxOutputs, out, kKernelFrames);
        KernelMessage drained;
        while (GetProxy().PopToGui (drained))
            ;
    }

    // Every strip at unity, meters on, as an open mixer view has them.
    void OpenStrips()
    {
        uint8_t* const record = GetGlobalModuleRecord (kMasterMixerBlock).mBytes;
        const float unity = 1.0f;
        for (int s = 0; s < kMixer20StripCount; ++s)
            std::memcpy (record + 4 * Mixer20LevelField (s), &unity, 4);
        const int32_t on = 1;
        std::memcpy (record + 4 * kMixer20Field_COMPUTE_PEAK, &on, 4);
    }

    // The master chain working: every instrument's low-pass closing, the
    // master stereo filter engaged low, the slicer repeating 1/16 bars of a
    // playing transport.
    void EngageMasterChain()
    {
        for (int t = 0; t < kKernelTrackCount; ++t)
        {
            parameters.Set (kParam_FirstInstrumentFilterType + t, 0.0f);
            parameters.Set (kParam_FirstInstrumentCutoff + t, 0.5f);
        }
        for (int k = 0; k < 8; ++k)
            SetGlobal (1153 + k, 7, 6000);
        SetGlobal (1172, 7, 5000);
        SetGlobal (1172, 11, 0);
        parameters.Set (3147, 1.0f);
        SetParameter (3147, 1.0f, false);
        Render (44100 * 2 / kKernelFrames); // a bar recorded
        SetGlobal (1174, 8, 4);
        SetGlobal (1174, 9, 64);
        SetGlobal (1174, 11, 0);
    }

    void SetGlobal (int inBlock, int inIndex, int inRaw)
    {
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        if (ModuleParameterSetter setter = GetModuleParameterSetter (GetModuleBlockType (inBlock)))
            setter (inRaw, inIndex, &display, &unit, ids, values, GetGlobalModuleRecord (inBlock).mBytes, GetGlobals());
    }

    ParameterMirror parameters;
    float out[kKernelMaxOutputs * kKernelFrames] = {};
};

std::unique_ptr<BenchKernel> MakeKernel (benchmark::State& ioState, const test::WiredProgram* inProgram)
{
    auto kernel = std::make_unique<BenchKernel>();
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    kernel->OpenStrips();
    kernel->Render (2);
    if (inProgram == nullptr)
        return kernel;
    for (int prog = 1; prog <= kKernelTrackCount; ++prog)
        if (! test::LoadVoiceProgram (*kernel, prog, [&] (int inBlocks) { kernel->Render (inBlocks); }, *inProgram))
        {
            ioState.SkipWithError ("the program did not load");
            return nullptr;
        }
    return kernel;
}

void ReportRealTime (benchmark::State& ioState)
{
    const double blockSeconds = kKernelFrames / kRate;
    ioState.counters["realtime_factor"] = benchmark::Counter (
        blockSeconds * static_cast<double> (ioState.iterations()), benchmark::Counter::kIsRate);
}

void BM_KernelIdleBlock (benchmark::State& ioState)
{
    auto kernel = MakeKernel (ioState, nullptr);
    for (auto _ : ioState)
        kernel->RenderOne();
    ReportRealTime (ioState);
}
BENCHMARK (BM_KernelIdleBlock);

void HeldVoices (benchmark::State& ioState, const test::WiredProgram& inProgram)
{
    auto kernel = MakeKernel (ioState, &inProgram);
    if (kernel == nullptr)
        return;
    for (int track = 0; track < kKernelTrackCount; ++track)
        kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + track, 100);
    kernel->Render (4);
    for (auto _ : ioState)
        kernel->RenderOne();
    ReportRealTime (ioState);
}

void BM_Kernel16VoicesBlock (benchmark::State& ioState) { HeldVoices (ioState, test::SimpleVoiceProgram()); }
BENCHMARK (BM_Kernel16VoicesBlock);

void BM_Kernel16HeavyVoicesBlock (benchmark::State& ioState) { HeldVoices (ioState, test::HeavyVoiceProgram()); }
BENCHMARK (BM_Kernel16HeavyVoicesBlock);

// 16 voices of oscillators through voice filters, every pair filter, the
// master filter and the slicer at work.
void BM_Kernel16FilterVoicesMasterChain (benchmark::State& ioState)
{
    const test::WiredProgram program = test::HeavyFilterProgram();
    auto kernel = MakeKernel (ioState, &program);
    if (kernel == nullptr)
        return;
    for (int track = 0; track < kKernelTrackCount; ++track)
        kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + track, 100);
    kernel->EngageMasterChain();
    for (auto _ : ioState)
        kernel->RenderOne();
    ReportRealTime (ioState);
}
BENCHMARK (BM_Kernel16FilterVoicesMasterChain);

// A 16th note at 120 BPM lasts 5512.5 frames: about 172 blocks, half of
// them gated. Every instrument plays every 16th.
void BM_KernelKitSixteenthNotes (benchmark::State& ioState)
{
    const test::WiredProgram program = test::HeavyVoiceProgram();
    auto kernel = MakeKernel (ioState, &program);
    if (kernel == nullptr)
        return;
    constexpr int kBlocksPerSixteenth = 172;
    int block = 0;
    for (auto _ : ioState)
    {
        const int phase = block % kBlocksPerSixteenth;
        if (phase == 0 || phase == kBlocksPerSixteenth / 2)
        {
            ioState.PauseTiming();
            for (int track = 0; track < kKernelTrackCount; ++track)
                kernel->GetProxy().PostHostMidi (phase == 0 ? 0x90 : 0x80, kTrackNoteBase + track, 100);
            ioState.ResumeTiming();
        }
        kernel->RenderOne();
        ++block;
    }
    ReportRealTime (ioState);
}
BENCHMARK (BM_KernelKitSixteenthNotes);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

// Vca, MiniMixer, RingMod and CVModulator: one 32-frame block per iteration
// (the Vca under the mode the kernel renders in: flush-to-zero on).

#include "engine/modules/amplifier.h"
#include "core/block_denormal_mode.h"
#include "engine/modules/module_registration.h"
#include "engine/program/connection.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// The bench builds and binds the instance; the timed loop calls the process
// directly with fixed connections: inPins[k] connections into input k, each
// from an audio buffer holding a sine (or a control buffer holding 0.2).
struct ModuleRun
{
    ModuleRun(int32_t inType, std::vector<int32_t> inPinCounts, std::vector<bool> inAudioPins)
        : bench(inType), counts(std::move(inPinCounts))
    {
        RegisterSoundModules();
        bench.Bind();
        int total = 0;
        for (int32_t count : counts)
            total += count;
        sources.resize(static_cast<size_t>(total));
        int next = 0;
        for (size_t pin = 0; pin < counts.size(); ++pin)
            for (int32_t n = 0; n < counts[pin]; ++n, ++next)
            {
                PinBuffer& source = sources[static_cast<size_t>(next)];
                const bool audio = inAudioPins[pin];
                source = audio ? InitSilentPinBuffer() : InitNullPinBuffer();
                for (int i = 0; i < kPinBufferAudioValues; ++i)
                    source.mValues[i] = audio ? 0.5f * std::sin(0.13f * static_cast<float>(i * (next + 1))) : 0.2f;
                connections.push_back(Connection::Make(audio ? kPinKind_AUDIO : kPinKind_CONTROL, 52, 0,
                                                       kConnectionPolarity_ADD, bench.GetBlockId(),
                                                       static_cast<int>(pin), 0, kRawParameterMax, 0));
            }
        for (PinBuffer& source : sources)
            sourcePointers.push_back(&source);
    }

    int32_t Block()
    {
        return ProcessModuleByType(bench.GetInstance(), connections.data(), sourcePointers.data(), counts.data());
    }

    ModuleBench bench;
    std::vector<int32_t> counts;
    std::vector<PinBuffer> sources;
    std::vector<Connection> connections;
    std::vector<PinBuffer*> sourcePointers;
};

// inPinCounts: how many sources feed each of the Vca's inputs; a silent
// audio input (a voice after its sample) once the DC follower has settled.
void RunVca(benchmark::State& ioState, std::vector<int32_t> inPinCounts, bool inSilent = false)
{
    ModuleRun run(kModuleTypeId_VCA, std::move(inPinCounts), {true, false, false, false});
    if (inSilent)
        std::fill(run.sources[0].mValues, run.sources[0].mValues + kPinBufferAudioValues, 0.0f);
    float left[kKernelBlockFrames] = {};
    float right[kKernelBlockFrames] = {};
    const ScopedBlockDenormalMode mode(run.bench.GetGlobals());
    for (auto _ : ioState)
    {
        // Each block runs its own glide, as the first amplifier of a voice.
        Vca_ForgetSharedGlide(run.bench.GetGlobals());
        Vca_SetMixBuffers(run.bench.GetInstance(), left, right);
        run.Block();
        benchmark::DoNotOptimize(left[31]);
        benchmark::ClobberMemory();
    }
}

// The kit voice's stereo pair: two amplifiers of one kernel on one envelope,
// the second taking the first one's glide. With inHeldSilent, the pair after
// its voice has fallen silent: zeros into settled followers, the gains moving
// on as the held-silence process moves them.
void RunKitVoicePair(benchmark::State& ioState, bool inHeldSilent)
{
    ModuleRun first(kModuleTypeId_VCA, {1, 1, 0, 0}, {true, false, false, false});
    ModuleRun second(kModuleTypeId_VCA, {1, 1, 0, 0}, {true, false, false, false});
    second.bench.GetInstance()->mGlobals = first.bench.GetGlobals();
    if (inHeldSilent)
        for (ModuleRun* run : {&first, &second})
            std::fill(run->sources[0].mValues, run->sources[0].mValues + kPinBufferAudioValues, 0.0f);
    float left[kKernelBlockFrames] = {};
    float right[kKernelBlockFrames] = {};
    const ScopedBlockDenormalMode mode(first.bench.GetGlobals());
    for (auto _ : ioState)
    {
        Vca_ForgetSharedGlide(first.bench.GetGlobals());
        for (ModuleRun* run : {&first, &second})
        {
            Vca_SetMixBuffers(run->bench.GetInstance(), left, right);
            if (inHeldSilent)
                Vca_ProcessHeldSilence(run->bench.GetInstance(), run->connections.data(), run->sourcePointers.data(),
                                       run->counts.data());
            else
                run->Block();
        }
        benchmark::DoNotOptimize(left[31]);
        benchmark::ClobberMemory();
    }
}

void BM_VcaKitVoicePair(benchmark::State& ioState)
{
    RunKitVoicePair(ioState, false);
}
BENCHMARK(BM_VcaKitVoicePair);

void BM_VcaKitVoicePairHeldSilence(benchmark::State& ioState)
{
    RunKitVoicePair(ioState, true);
}
BENCHMARK(BM_VcaKitVoicePairHeldSilence);

void BM_Vca(benchmark::State& ioState)
{
    RunVca(ioState, {1, 1, 1, 1});
}
BENCHMARK(BM_Vca);

// As the built-in kit wires it: the oscillator's audio and an envelope.
void BM_VcaKitVoice(benchmark::State& ioState)
{
    RunVca(ioState, {1, 1, 0, 0});
}
BENCHMARK(BM_VcaKitVoice);

void BM_VcaKitVoiceSilent(benchmark::State& ioState)
{
    RunVca(ioState, {1, 1, 0, 0}, true);
}
BENCHMARK(BM_VcaKitVoiceSilent);

void BM_MiniMixer(benchmark::State& ioState)
{
    ModuleRun run(kModuleTypeId_MINI_MIXER, {1, 1, 1, 1, 1, 1}, {true, true, true, true, true, false});
    for (auto _ : ioState)
    {
        run.Block();
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[31]);
    }
}
BENCHMARK(BM_MiniMixer);

void BM_RingModSine(benchmark::State& ioState)
{
    ModuleRun run(kModuleTypeId_RING_MOD, {0, 1, 0, 0, 0, 0}, {false, true, true, false, false, false});
    for (auto _ : ioState)
    {
        run.Block();
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[31]);
    }
}
BENCHMARK(BM_RingModSine);

void BM_RingModInput(benchmark::State& ioState)
{
    ModuleRun run(kModuleTypeId_RING_MOD, {0, 1, 1, 0, 0, 0}, {false, true, true, false, false, false});
    for (auto _ : ioState)
    {
        run.Block();
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[31]);
    }
}
BENCHMARK(BM_RingModInput);

void BM_CVModulator(benchmark::State& ioState)
{
    ModuleRun run(kModuleTypeId_CV_MODULATOR, {1, 1}, {false, false});
    for (auto _ : ioState)
    {
        run.Block();
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[3]);
    }
}
BENCHMARK(BM_CVModulator);

} // namespace

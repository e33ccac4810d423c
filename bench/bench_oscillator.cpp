// One 32-frame Oscillator block per iteration, for every model with the
// main waveforms, at control rate (a constant pitch input) and with an
// audio-rate FM source; and the built-in kit's oscillator (model 0 saw, no
// input connected, only its audio output read).

#include "engine/modules/module_registration.h"
#include "engine/modules/oscillator.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

void OscillatorBlock(benchmark::State& ioState)
{
    RegisterSoundModules();
    const int model = static_cast<int>(ioState.range(0));
    const int waveform = static_cast<int>(ioState.range(1));
    const bool audioFm = ioState.range(2) != 0;

    ModuleBench bench(kModuleTypeId_OSCILLATOR);
    bench.SetParameter(5, model);
    bench.SetParameter(12, waveform);
    if (bench.Bind() != 0)
    {
        ioState.SkipWithError("bind failed");
        return;
    }

    // One pitch connection, driven here rather than through the bench so
    // that nothing but the kernel runs in the loop.
    PinBuffer source = audioFm ? InitSilentPinBuffer() : InitNullPinBuffer();
    for (int n = 0; n < kPinBufferAudioValues; ++n)
        source.mValues[n] = audioFm ? 0.05f * std::sin(0.3f * n) : 0.0f;
    const Connection connection = Connection::Make(audioFm ? kPinKind_AUDIO : kPinKind_CONTROL, 52, 0,
                                                   kConnectionPolarity_ADD_WITHOUT_OFFSET, bench.GetBlockId(),
                                                   kOscillatorInput_FM, 0, kRawParameterMax, 0);
    PinBuffer* sources[1] = {&source};
    const int32_t counts[4] = {1, 0, 0, 0};
    ModuleInstance* const instance = bench.GetInstance();

    for (auto _ : ioState)
    {
        ProcessModuleByType(instance, &connection, sources, counts);
        benchmark::DoNotOptimize(GetModulePin(instance, kOscillatorOutput_AUDIO)->mValues[0]);
    }
    ioState.SetItemsProcessed(ioState.iterations() * kKernelBlockFrames);
}

void Arguments(benchmark::internal::Benchmark* ioBenchmark)
{
    ioBenchmark->ArgNames({"model", "wave", "audioFm"});
    for (int model = 0; model < kOscillatorModelCount; ++model)
        for (int waveform : {kOscillatorWaveform_SAW, kOscillatorWaveform_SQUARE, kOscillatorWaveform_SINE,
                             kOscillatorWaveform_TRI, kOscillatorWaveform_PINK_NOISE})
            for (int audioFm : {0, 1})
                ioBenchmark->Args({model, waveform, audioFm});
}

BENCHMARK(OscillatorBlock)->Apply(Arguments);

void OscillatorKitVoice(benchmark::State& ioState)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_OSCILLATOR);
    if (bench.Bind() != 0)
    {
        ioState.SkipWithError("bind failed");
        return;
    }
    ModuleInstance* const instance = bench.GetInstance();
    // As in a voice: an output nobody reads has no buffer.
    GetModulePinArray(instance)[kOscillatorOutput_SYNC] = nullptr;
    const int32_t counts[4] = {0, 0, 0, 0};
    for (auto _ : ioState)
    {
        ProcessModuleByType(instance, nullptr, nullptr, counts);
        benchmark::DoNotOptimize(GetModulePin(instance, kOscillatorOutput_AUDIO)->mValues[0]);
    }
    ioState.SetItemsProcessed(ioState.iterations() * kKernelBlockFrames);
}
BENCHMARK(OscillatorKitVoice);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

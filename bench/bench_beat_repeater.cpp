// Cost of one 32-frame block of the beat repeater: released (recording
// only, on sound and on silence), engaged with forward slices, and engaged with reversed, folded,
// alternating slices (the blended read on every frame).

#include "engine/modules/beat_repeater.h"
#include "engine/modules/module_registration.h"
#include "engine/program/module_glue.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/aligned_memory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

struct Rig
{
    std::unique_ptr<KernelGlobals> globals{new KernelGlobals()};
    std::unique_ptr<PinBufferPool> pool{new PinBufferPool()};
    ModuleInstance* instance = nullptr;
    alignas(8) uint8_t record[48] = {};
    float left[32];
    float right[32];
    double position = 3.5;
    int64_t frame = 0;
    bool silent = false;

    Rig()
    {
        RegisterSoundModules();
        SetKernelSampleRate(globals.get(), 44100.0f);
        const size_t bytes = static_cast<size_t>(GetModuleInstancePayloadBytes(6));
        instance = static_cast<ModuleInstance*>(AlignedAlloc16(bytes));
        std::memset(static_cast<void*>(instance), 0, bytes);
        InitModulePins(instance, kModuleTypeId_BEAT_REPEATER);
        InitModuleInstance(record, 0, 1174, globals.get());
        SetRecordInt(record, kBeatRepeaterField_BYPASS, 1);
        SetModulePin(instance, 0, AllocateAudioPinBuffer(pool.get()));
        SetModulePin(instance, 1, AllocateAudioPinBuffer(pool.get()));
        BindModuleByType(instance, kModuleTypeId_BEAT_REPEATER, record, 0, globals.get());
    }
    ~Rig() { AlignedFree(instance); }

    void Block()
    {
        for (int n = 0; n < 32; ++n)
        {
            left[n] = silent ? 0.0f : 0.5f * std::sin(0.01f * static_cast<float>((frame + n) % 6283));
            right[n] = -left[n];
        }
        BeatRepeater_SetTransportPosition(instance, position);
        const StereoBlock io{left, right};
        BeatRepeater_ProcessBlock(instance, &io, nullptr, 0);
        position += 32.0 * 120.0 / (60.0 * 44100.0);
        frame += 32;
    }
};

void RunBench(benchmark::State& ioState, bool inEngaged, int32_t inAction, int32_t inEffect, bool inSilent = false)
{
    Rig rig;
    rig.silent = inSilent;
    for (int b = 0; b < 4000; ++b) // record a bar first
        rig.Block();
    if (inEngaged)
    {
        SetRecordInt(rig.record, kBeatRepeaterField_ACTION_NUMBER, inAction);
        SetRecordInt(rig.record, kBeatRepeaterField_EFFECT_NUMBER, inEffect);
        SetRecordInt(rig.record, kBeatRepeaterField_BYPASS, 0);
        for (int b = 0; b < 200; ++b)
            rig.Block();
    }
    for (auto _ : ioState)
    {
        rig.Block();
        benchmark::DoNotOptimize(GetModulePin(rig.instance, 0)->mValues[0]);
    }
}

void BM_BeatRepeaterReleased(benchmark::State& ioState)
{
    RunBench(ioState, false, 0, 0);
}
// An idle instance: silence recorded over silence.
void BM_BeatRepeaterReleasedOnSilence(benchmark::State& ioState)
{
    RunBench(ioState, false, 0, 0, true);
}
void BM_BeatRepeaterForwardSlices(benchmark::State& ioState)
{
    RunBench(ioState, true, 4, 64);
}
void BM_BeatRepeaterReversedFoldedAlternating(benchmark::State& ioState)
{
    RunBench(ioState, true, 2, kBeatRepeaterEffect_REVERSE | kBeatRepeaterEffect_FOLD | kBeatRepeaterEffect_ALTERNATE);
}

} // namespace

BENCHMARK(BM_BeatRepeaterReleased);
BENCHMARK(BM_BeatRepeaterReleasedOnSilence);
BENCHMARK(BM_BeatRepeaterForwardSlices);
BENCHMARK(BM_BeatRepeaterReversedFoldedAlternating);

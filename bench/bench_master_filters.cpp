// One 32-frame block of each master-chain filter: the StereoFilter and the
// MultiModeFilter on a stereo pair, the DualStereoFilter on a pair buffer
// (and the kernel's worst case, all eight pairs).

#include "engine/modules/dual_stereo_filter.h"
#include "engine/modules/multi_mode_filter.h"
#include "engine/modules/stereo_filter.h"

#include "engine/program/module_glue.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Times one 32-frame block through three filters on the same fixed input. Each benchmark makes
// globals at 44.1 kHz, lays instances over aligned static bytes, sets up their pins, fills a
// record with defaults, overrides a few fields and binds; the timed loop then holds only process
// calls. The overrides come after the defaults, which could otherwise replace them, and before the
// bind, so the filter starts from the final record. The static storage is reused when a benchmark
// function runs again, so the whole setup is repeated on every call.
struct Signal
{
    alignas(16) float left[32];
    alignas(16) float right[32];
    alignas(16) float pair[128];

    Signal()
    {
        for (int i = 0; i < 32; ++i)
        {
            // The second term is a small sawtooth: i % 7 - 3 runs from -3 to 3, so it climbs from
            // -0.06 to 0.06 and drops back every 7 frames, adding edges to the smooth sine.
            left[i] = 0.4f * std::sin(0.05f * i) + ((i % 7) - 3) * 0.02f;
            right[i] = 0.3f * std::sin(0.11f * i);
            // Four lanes per frame, left in the even ones and right in the odd: frame 2 fills
            // pair[8] and pair[10] from left[2], pair[9] and pair[11] from right[2].
            for (int lane = 0; lane < 4; ++lane)
                pair[4 * i + lane] = lane % 2 == 0 ? left[i] : right[i];
        }
    }
};

// The caller must keep the returned owner for the whole run, since the bind gets only the raw
// pointer.
std::unique_ptr<KernelGlobals> MakeGlobals()
{
    std::unique_ptr<KernelGlobals> globals(new KernelGlobals());
    SetKernelSampleRate(globals.get(), 44100.0f);
    return globals;
}

} // namespace

static void BM_StereoFilterBlock(benchmark::State& state)
{
    auto globals = MakeGlobals();
    alignas(16) static uint8_t storage[kStereoFilterInstanceBytes];
    uint32_t record[kStereoFilterRecordWords] = {};
    static PinBuffer out[2] = {InitSilentPinBuffer(), InitSilentPinBuffer()};
    ModuleInstance* const instance = reinterpret_cast<ModuleInstance*>(storage);
    InitModulePins(instance, kModuleTypeId_STEREO_FILTER);
    SetModulePin(instance, 0, &out[0]);
    SetModulePin(instance, 1, &out[1]);
    StereoFilter_WriteKernelDefaults(record);
    SetRecordInt(record, kStereoFilterField_BYPASS, 0);
    SetRecordInt(record, kStereoFilterField_TYPE, static_cast<int32_t>(state.range(0)));
    SetRecordFloat(record, kStereoFilterField_FREQUENCY, 0.6f);
    SetRecordFloat(record, kStereoFilterField_RESONANCE, 0.7f);
    StereoFilter_Bind(instance, record, 0, kModuleTypeId_STEREO_FILTER, globals.get());
    static Signal signal;
    StereoFilterBlockIo io{signal.left, signal.right, 0.0f, 0.0f, 1.0f};
    for (auto _ : state)
    {
        StereoFilter_ProcessBlock(instance, &io);
        benchmark::DoNotOptimize(out[0].mValues);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StereoFilterBlock)->Arg(0)->Arg(4)->ArgName("mode");

static void BM_DualStereoFilterBlock(benchmark::State& state)
{
    auto globals = MakeGlobals();
    const int count = static_cast<int>(state.range(0));
    // Each pair has its own instance bytes and record, so no filter state is shared; count must
    // not exceed 8.
    alignas(16) static uint8_t storage[8][kDualStereoFilterInstanceBytes];
    static uint32_t records[8][kDualStereoFilterRecordWords];
    for (int k = 0; k < count; ++k)
    {
        ModuleInstance* const instance = reinterpret_cast<ModuleInstance*>(storage[k]);
        InitModulePins(instance, kModuleTypeId_DUAL_STEREO_FILTER);
        DualStereoFilter_WriteKernelDefaults(records[k]);
        SetRecordFloat(records[k], DualStereoFilterFrequencyField(0), 0.5f);
        SetRecordInt(records[k], DualStereoFilterTypeField(1), 4);
        DualStereoFilter_Bind(instance, records[k], 0, kModuleTypeId_DUAL_STEREO_FILTER, globals.get());
    }
    static Signal signal;
    // Argument 1: all pairs in one call, as the kernel hands them over;
    // argument 2: the saturation through the maths library's tanh, one pair
    // after another (the form the kernel ran before).
    const bool together = state.range(1) != 0;
    // This switch takes no instance, so it outlives the call and has to be turned off again after
    // the loop.
    SetDualStereoFilterExactSaturation(state.range(2) != 0);
    ModuleInstance* instances[8];
    const float* pairs[8];
    for (int k = 0; k < count; ++k)
    {
        instances[k] = reinterpret_cast<ModuleInstance*>(storage[k]);
        pairs[k] = signal.pair;
    }
    // One iteration covers count blocks, so the time for 8 pairs must be divided by 8 to compare
    // it with the single pair.
    for (auto _ : state)
    {
        if (together)
            DualStereoFilter_ProcessBlocks(instances, pairs, count);
        else
            for (int k = 0; k < count; ++k)
                DualStereoFilter_ProcessBlock(instances[k], pairs[k]);
        benchmark::ClobberMemory();
    }
    SetDualStereoFilterExactSaturation(false);
}
// Neighbouring rows of 8 differ in one argument: the first two show the cost of the library tanh,
// the last two the effect of one joint call.
BENCHMARK(BM_DualStereoFilterBlock)
    ->Args({1, 0, 0})
    ->Args({8, 0, 1})
    ->Args({8, 0, 0})
    ->Args({8, 1, 0})
    ->ArgNames({"pairs", "together", "library_tanh"});

static void BM_MultiModeFilterBlock(benchmark::State& state)
{
    auto globals = MakeGlobals();
    alignas(16) static uint8_t storage[kMultiModeFilterInstanceBytes];
    uint32_t record[kMultiModeFilterRecordWords] = {};
    static PinBuffer out[2] = {InitSilentPinBuffer(), InitSilentPinBuffer()};
    ModuleInstance* const instance = reinterpret_cast<ModuleInstance*>(storage);
    InitModulePins(instance, kModuleTypeId_MULTI_MODE_FILTER);
    SetModulePin(instance, 0, &out[0]);
    SetModulePin(instance, 1, &out[1]);
    MultiModeFilter_WriteKernelDefaults(record);
    SetRecordInt(record, kMultiModeFilterField_BYPASS, 0);
    // Written straight into the record, in the field's own scale: 1500 here, where the
    // StereoFilter's frequency field above gets 0.6.
    SetRecordFloat(record, kMultiModeFilterField_CUTOFF, 1500.0f);
    SetRecordFloat(record, kMultiModeFilterField_RES, 0.6f);
    SetRecordInt(record, kMultiModeFilterField_BP_MULTIMODE, static_cast<int32_t>(state.range(0)));
    MultiModeFilter_Bind(instance, record, 0, kModuleTypeId_MULTI_MODE_FILTER, globals.get());
    static Signal signal;
    MultiModeFilterBlockIo io{signal.left, signal.right, 0.0f, 0.0f, 0.0f};
    for (auto _ : state)
    {
        MultiModeFilter_ProcessBlock(instance, &io);
        benchmark::DoNotOptimize(out[0].mValues);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MultiModeFilterBlock)->Arg(0)->Arg(1)->ArgName("bp_multimode");

// Cost of one 32-frame block of each insert effect of the mda family and the
// vocal filter, at 44.1 and 96 kHz, with busy settings (sweeps, LFOs and
// modulation running); and the worst case of one effect type in every one of
// the 36 insert slots (32 instrument inserts, 2 master inserts, the 2
// returns), each with its slot's wet/dry crossfade, as a share of the block
// period ("share" counter: CPU seconds per second of audio, printed with a
// unit suffix, so "45.6ms" reads 4.56 % of the block period).

#include "tests/engine/module_bench.h"

#include "engine/modules/mda_effects.h"
#include "engine/modules/module_registration.h"
#include "engine/modules/vocal_filter.h"
#include "core/delay_memory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr int kInsertSlots = 36;

// Resident whole: the units bind directly, with no announcement ahead of
// them as the kernel makes, and an unannounced dub delay would find no memory.
DelayBlockPool& SharedPool()
{
    static DelayBlockPool pool;
    static const bool ready = (pool.Prepare(kDelayPoolBlockCount), true);
    (void)ready;
    return pool;
}

int32_t Raw(double inFraction)
{
    return static_cast<int32_t>(std::lround(inFraction * kRawParameterMax));
}

// Busy settings: every path of the effect working.
void Configure(ModuleBench* ioBench, int32_t inType)
{
    auto set = [ioBench](int32_t inIndex, int32_t inRaw) { ioBench->SetParameter(inIndex, inRaw); };
    switch (inType)
    {
    case kModuleTypeId_MDA_DEGRADE: set(9, Raw(0.9)); set(11, Raw(0.8)); break;
    case kModuleTypeId_MDA_FLANGER: set(7, Raw(0.6)); set(8, Raw(0.8)); set(9, Raw(0.8)); break;
    case kModuleTypeId_MDA_ROUND_PANNER: set(8, Raw(0.9)); break;
    case kModuleTypeId_MDA_SUB_BASS: set(7, kRawParameterMax); set(9, 0); break; // the sine source
    case kModuleTypeId_MDA_LIMITER: set(7, Raw(0.3)); set(11, kRawParameterMax); break;
    case kModuleTypeId_MDA_DUB_DELAY: set(4, Raw(0.3)); set(5, Raw(0.8)); set(7, Raw(0.5)); set(9, Raw(0.5)); break;
    case kModuleTypeId_MDA_DETUNE: set(3, Raw(0.7)); set(4, Raw(0.5)); set(6, kRawParameterMax); break;
    case kModuleTypeId_MDA_LESLIE: set(3, 0); set(4, Raw(0.6)); set(8, Raw(0.8)); break;
    case kModuleTypeId_VOCAL_FILTER:
        set(3, Raw(0.8));
        set(5, 1);
        set(6, Raw(0.5));
        for (int k = 0; k < kVowelCount; ++k)
        {
            set(10 + 3 * k, Raw(0.2 + 0.15 * k));
            set(11 + 3 * k, Raw(0.8 - 0.12 * k));
        }
        set(7, Raw(0.8));
        break;
    default: break;
    }
}

struct EffectUnit
{
    std::unique_ptr<ModuleBench> bench;
    ModuleInstance* instance = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    bool bound = false; // false: the effect refused its bind (no memory) and would time a dry path
};

EffectUnit MakeUnit(int32_t inType, float inRate)
{
    RegisterSoundModules();
    ModuleBenchOptions options;
    options.mSampleRate = inRate;
    EffectUnit unit;
    unit.bench = std::make_unique<ModuleBench>(inType, options);
    unit.bench->GetGlobals()->mDelayBlockPool = &SharedPool();
    Configure(unit.bench.get(), inType);
    unit.bound = unit.bench->Bind() == 0;
    unit.instance = unit.bench->GetInstance();
    unit.left = GetModulePin(unit.instance, 0)->mValues;
    unit.right = GetModulePin(unit.instance, 1)->mValues;
    return unit;
}

struct Input
{
    float left[32];
    float right[32];
    int64_t frame = 0;

    void Next()
    {
        for (int n = 0; n < 32; ++n)
        {
            left[n] = 0.5f * std::sin(0.031f * static_cast<float>((frame + n) % 20268));
            right[n] = 0.4f * std::sin(0.017f * static_cast<float>((frame + n) % 36960));
        }
        frame += 32;
    }
};

// Blocks past every effect's start-up: the dub delay clears its line a
// slice per block (47 blocks), which is not the steady cost.
constexpr int kWarmUpBlocks = 64;

void BM_InsertEffectBlock(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const float rate = static_cast<float>(state.range(1));
    EffectUnit unit = MakeUnit(type, rate);
    if (!unit.bound)
    {
        state.SkipWithError("the effect was not bound");
        return;
    }
    Input input;
    const float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int b = 0; b < kWarmUpBlocks; ++b)
    {
        input.Next();
        const StereoBlock io{input.left, input.right};
        ProcessBlockByType(unit.instance, &io, gains, 0);
    }
    for (auto _ : state)
    {
        input.Next();
        const StereoBlock io{input.left, input.right};
        ProcessBlockByType(unit.instance, &io, gains, 0);
        benchmark::DoNotOptimize(unit.left[31]);
        benchmark::DoNotOptimize(unit.right[31]);
    }
    state.SetLabel(GetModuleTypeName(type));
    state.counters["share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 32.0 / rate,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One effect type in every insert slot, each with the slot's crossfade.
void BM_AllInsertSlotsBusy(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const float rate = static_cast<float>(state.range(1));
    // The delay block pool holds 35 dub delays: the 36th slot stays dry.
    const int slots = type == kModuleTypeId_MDA_DUB_DELAY ? kInsertSlots - 1 : kInsertSlots;
    std::vector<EffectUnit> units;
    for (int s = 0; s < slots; ++s)
    {
        units.push_back(MakeUnit(type, rate));
        if (!units.back().bound)
        {
            state.SkipWithError("an effect was not bound");
            return;
        }
    }
    Input input;
    const float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float dry = 0.75f, wet = 0.75f;
    for (int b = 0; b < kWarmUpBlocks; ++b)
    {
        input.Next();
        const StereoBlock io{input.left, input.right};
        for (EffectUnit& unit : units)
            ProcessBlockByType(unit.instance, &io, gains, 0);
    }
    for (auto _ : state)
    {
        input.Next();
        const StereoBlock io{input.left, input.right};
        for (EffectUnit& unit : units)
        {
            ProcessBlockByType(unit.instance, &io, gains, 0);
            for (int n = 0; n < 32; ++n)
            {
                unit.left[n] = input.left[n] * dry + unit.left[n] * wet;
                unit.right[n] = input.right[n] * dry + unit.right[n] * wet;
            }
            benchmark::DoNotOptimize(unit.left[31]);
        }
    }
    state.SetLabel(GetModuleTypeName(type));
    // Seconds of audio per second of work, inverted: the share of the period.
    state.counters["share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 32.0 / rate,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (EffectUnit& unit : units)
        unit.bench.reset();
}

void EffectArguments(benchmark::internal::Benchmark* ioBenchmark)
{
    for (int32_t type : {kModuleTypeId_MDA_DEGRADE, kModuleTypeId_MDA_FLANGER, kModuleTypeId_MDA_ROUND_PANNER,
                         kModuleTypeId_MDA_SUB_BASS, kModuleTypeId_MDA_LIMITER, kModuleTypeId_MDA_DUB_DELAY,
                         kModuleTypeId_MDA_DETUNE, kModuleTypeId_MDA_LESLIE, kModuleTypeId_VOCAL_FILTER})
        for (int64_t rate : {44100, 96000})
            ioBenchmark->Args({type, rate});
}

void HeaviestArguments(benchmark::internal::Benchmark* ioBenchmark)
{
    for (int32_t type : {kModuleTypeId_VOCAL_FILTER, kModuleTypeId_MDA_LESLIE, kModuleTypeId_MDA_SUB_BASS,
                         kModuleTypeId_MDA_DUB_DELAY})
        for (int64_t rate : {44100, 96000, 192000})
            ioBenchmark->Args({type, rate});
}

} // namespace

BENCHMARK(BM_InsertEffectBlock)->Apply(EffectArguments);
BENCHMARK(BM_AllInsertSlotsBusy)->Apply(HeaviestArguments);

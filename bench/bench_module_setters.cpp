// Cost of the module parameter setters, which run on the audio thread for
// every automated or modulated word: each registered type's setter over each
// of its first 48 words, at a mid-range raw value, on a zeroed record.

#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr int32_t kWords = 48;
constexpr int32_t kRawMid = 8128;

// The types whose setter is more than the empty slot's.
std::vector<int32_t> TypesWithSetters()
{
    std::vector<int32_t> types;
    for (int32_t type = 0; type < kModuleTypeCount; ++type)
    {
        const ModuleParameterSetter setter = GetModuleParameterSetter(type);
        if (setter != nullptr && setter != static_cast<ModuleParameterSetter>(&EmptySlotFunction))
            types.push_back(type);
    }
    return types;
}

alignas(16) uint8_t sRecord[1 << 14];
KernelGlobals sGlobals;

void BM_EverySetter(benchmark::State& ioState)
{
    const std::vector<int32_t> types = TypesWithSetters();
    uint8_t* const record = sRecord;
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    for (auto _ : ioState)
    {
        for (int32_t type : types)
        {
            std::memset(record, 0, sizeof(RuntimeRecordHeader));
            const ModuleParameterSetter setter = GetModuleParameterSetter(type);
            for (int32_t word = 0; word < kWords; ++word)
                setter(kRawMid, word, &display, &unit, ids, values, record, &sGlobals);
        }
        benchmark::DoNotOptimize(record);
        benchmark::DoNotOptimize(values);
    }
    ioState.SetItemsProcessed(ioState.iterations() * static_cast<int64_t>(types.size()) * kWords);
}

} // namespace

// A fixed count, so instruction counts (callgrind) compare run for run.
BENCHMARK(BM_EverySetter)->Iterations(2000);

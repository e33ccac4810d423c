// Cost of resolving a parameter change into its engine targets (the audio
// thread does it for every change): a plain record id, the pan split, an
// effect parameter (effect type lookup), a macro with four assignment
// entries, and a sweep over every id.

#include "kernel/parameter_display.h"
#include "kernel/parameter_mirror.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Times ResolveTargets on canned data. BenchSource answers every query with fixed values or the
// same small block, and Fixture connects it and a parameter mirror to a display before timing
// starts. The single-id benchmarks share one loop that moves the value on each pass, while the
// last one holds the value at 0.5 and walks through all ids.
class BenchSource : public ParameterTargetSource
{
public:
    BenchSource()
    {
        for (int macro = 0; macro < 6; ++macro)
            for (int entry = 0; entry < 4; ++entry)
            {
                // Entries are 30 bytes, four to a macro's 120, after 8 leading bytes: macro 1,
                // entry 2 lands at 8 + 120 + 60 = 188. The six words not listed are zero.
                const int16_t words[15] = { 1, 1, 0, 3, static_cast<int16_t> (entry), 7, 0, 0, 16256 };
                std::memcpy (mBlock + 8 + macro * 120 + entry * 30, words, sizeof (words));
            }
    }
    const uint8_t* GetStoredBlock (int, int, int& outSize) const override
    {
        outSize = static_cast<int> (sizeof (mBlock));
        return mBlock;
    }
    int GetStoredEffectType (int, int) const override { return 28; }
    float GetAssignmentValue (int, int, int) const override { return 0.5f; }
    // Null with size 0 reports that there is no live record.
    const uint8_t* GetLiveRecord (int, int, int& outSize) const override
    {
        outSize = 0;
        return nullptr;
    }
    int GetPatternLength (int, int) const override { return 16; }

private:
    uint8_t mBlock[8 + 6 * 120] = {};
};

struct Fixture
{
    Fixture()
    {
        display->SetParameterReader (&mirror);
        display->SetTargetSource (&source);
    }
    // Mirror and source are declared before display, so they are destroyed after it; it was given
    // their addresses.
    ParameterMirror mirror;
    BenchSource source;
    std::unique_ptr<ParameterDisplay> display = std::make_unique<ParameterDisplay>();
};

void ResolveOne (benchmark::State& ioState, int inId)
{
    Fixture f;
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = 0;
    float shown = 0.0f;
    ParameterUnitCode unit = 0;
    float value = 0.0f;
    for (auto _ : ioState)
    {
        // The value climbs in steps of 0.001 and restarts at 0 once it reaches 1, so consecutive
        // calls never get the same value. It can overshoot 1 by at most one step.
        value = value < 1.0f ? value + 0.001f : 0.0f;
        f.display->ResolveTargets (inId, value, targets, displayIndex, shown, unit);
        benchmark::DoNotOptimize (targets);
    }
}

void BM_ResolveLevel (benchmark::State& ioState) { ResolveOne (ioState, 39); }
void BM_ResolvePan (benchmark::State& ioState) { ResolveOne (ioState, 57); }
void BM_ResolveEffectParameter (benchmark::State& ioState) { ResolveOne (ioState, 338); }
void BM_ResolveMacro (benchmark::State& ioState) { ResolveOne (ioState, 143); }
void BM_ResolveUntargetedId (benchmark::State& ioState) { ResolveOne (ioState, 4000); }

void BM_ResolveEveryId (benchmark::State& ioState)
{
    Fixture f;
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = 0;
    float shown = 0.0f;
    ParameterUnitCode unit = 0;
    for (auto _ : ioState)
    {
        for (int id = 0; id < kNumParameterIds; ++id)
            f.display->ResolveTargets (id, 0.5f, targets, displayIndex, shown, unit);
        benchmark::DoNotOptimize (targets);
    }
    // Counts each id as an item, so the printed rate is ids per second, not sweeps.
    ioState.SetItemsProcessed (ioState.iterations() * kNumParameterIds);
}

BENCHMARK (BM_ResolveLevel);
BENCHMARK (BM_ResolvePan);
BENCHMARK (BM_ResolveEffectParameter);
BENCHMARK (BM_ResolveMacro);
BENCHMARK (BM_ResolveUntargetedId);
BENCHMARK (BM_ResolveEveryId);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

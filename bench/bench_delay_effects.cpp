// The delay-line effects in an Effect slot: the cost of one 32-frame block of
// each (memory cleared, noise in), and the block in which an effect is
// inserted while playing (its bind, which resets the one before, plus its
// first block), with the worst such block over all iterations.

#include "tests/engine/modules/delay_effect_rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr int32_t kTypes[] = {kModuleTypeId_CHORUS,  kModuleTypeId_DELAY,        kModuleTypeId_REVERB,
                              kModuleTypeId_REVERB2, kModuleTypeId_PLATE_REVERB, kModuleTypeId_HALDEN_MODULAR_CHORUS};

EffectRig& SharedRig(float inRate)
{
    static EffectRig* rig = new EffectRig();
    rig->RemoveAll();
    rig->SetRate(inRate);
    return *rig;
}

struct Noise
{
    uint32_t seed = 1u;
    float left[kKernelBlockFrames];
    float right[kKernelBlockFrames];
    void Next()
    {
        for (int i = 0; i < kKernelBlockFrames; ++i)
        {
            seed = seed * 196314165u + 907633515u;
            left[i] = static_cast<float>(static_cast<int32_t>(seed)) * 1e-10f;
            right[i] = -left[i];
        }
    }
};

void BM_EffectBlock(benchmark::State& state)
{
    const int32_t type = kTypes[state.range(0)];
    EffectRig& rig = SharedRig(static_cast<float>(state.range(1)));
    EffectRig::Slot* slot = rig.Add(type);
    Noise noise;
    for (int b = 0; b < 600; ++b)
    {
        noise.Next();
        rig.Process(slot, noise.left, noise.right);
        rig.Transfer();
    }
    for (auto _ : state)
    {
        noise.Next();
        rig.Process(slot, noise.left, noise.right);
        rig.Transfer();
        benchmark::DoNotOptimize(slot->Left()[0]);
    }
    state.SetLabel(GetModuleTypeName(type));
}

// Insert (rebind the slot with another effect's record) and render that
// block, again and again while the others keep playing.
void BM_InsertWhilePlaying(benchmark::State& state)
{
    EffectRig& rig = SharedRig(44100.0f);
    std::vector<EffectRig::Slot*> slots;
    for (int32_t type : kTypes)
        slots.push_back(rig.Add(type, {}, kRawParameterMax, 1 + static_cast<int>(slots.size())));
    EffectRig::Slot* other = rig.Add(kModuleTypeId_DELAY, {}, kRawParameterMax, 0);
    Noise noise;
    double worst = 0.0;
    size_t next = 0;
    for (auto _ : state)
    {
        noise.Next();
        EffectRig::Slot* slot = slots[next++ % slots.size()];
        const auto start = std::chrono::steady_clock::now();
        BindModuleByType(slot->instance, kModuleTypeId_EFFECT, slot->record.data(), 0, rig.Globals());
        for (EffectRig::Slot* s : slots)
            rig.Process(s, noise.left, noise.right);
        rig.Process(other, noise.left, noise.right);
        rig.Transfer();
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, micros);
    }
    state.counters["worst_block_us"] = worst;
    state.counters["budget_us_44k1"] = 32.0 / 44100.0 * 1e6;
}

} // namespace

BENCHMARK(BM_EffectBlock)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {44100, 192000}});
BENCHMARK(BM_InsertWhilePlaying)->Iterations(600);

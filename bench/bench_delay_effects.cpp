// The delay-line effects in an Effect slot: the cost of one 32-frame block of
// each (memory cleared, noise in), and the block in which another effect
// type is inserted while playing (its bind, the one before set to fade out,
// plus the first block of both), with the worst such block over all
// iterations.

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
    if (slot == nullptr || !DelayEffect_HasMemory(slot->CarriedInstance()))
    {
        state.SkipWithError("the effect has no memory: it would time a dry copy");
        return;
    }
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

// Insert (load another effect type's record into a playing slot, as the
// kernel does, and bind it; the old effect fades out) and render that block,
// again and again while the others keep playing. Each slot swaps between its
// own type and the next one.
void BM_InsertWhilePlaying(benchmark::State& state)
{
    EffectRig& rig = SharedRig(44100.0f);
    constexpr size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);
    std::vector<EffectRig::Slot*> slots;
    std::vector<std::vector<uint8_t>> records[2];
    for (size_t k = 0; k < kTypeCount; ++k)
    {
        const int owner = 1 + static_cast<int>(k);
        slots.push_back(rig.Add(kTypes[k], {}, kRawParameterMax, owner));
        records[0].push_back(rig.MakeRecord(kTypes[k], {}, kRawParameterMax, owner));
        records[1].push_back(rig.MakeRecord(kTypes[(k + 1) % kTypeCount], {}, kRawParameterMax, owner));
    }
    EffectRig::Slot* other = rig.Add(kModuleTypeId_DELAY, {}, kRawParameterMax, 0);
    Noise noise;
    double worst = 0.0;
    size_t next = 0;
    int changed = 0;
    for (auto _ : state)
    {
        noise.Next();
        const size_t index = next % slots.size();
        const int side = static_cast<int>((next / slots.size() + 1) % 2);
        ++next;
        EffectRig::Slot* slot = slots[index];
        const int32_t before = GetEffectSlotState(slot->instance)->mCarriedType;
        rig.Announce(records[side][index]); // off the audio thread in the kernel
        const auto start = std::chrono::steady_clock::now();
        rig.LoadAnnounced(slot, records[side][index]);
        for (EffectRig::Slot* s : slots)
            rig.Process(s, noise.left, noise.right);
        rig.Process(other, noise.left, noise.right);
        rig.Transfer();
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, micros);
        changed += GetEffectSlotState(slot->instance)->mCarriedType != before ? 1 : 0;
    }
    if (changed != static_cast<int>(state.iterations()))
        state.SkipWithError("a load left its slot's type as it was");
    state.counters["worst_block_us"] = worst;
    state.counters["budget_us_44k1"] = 32.0 / 44100.0 * 1e6;
}

} // namespace

BENCHMARK(BM_EffectBlock)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {44100, 192000}});
BENCHMARK(BM_InsertWhilePlaying)->Iterations(600);

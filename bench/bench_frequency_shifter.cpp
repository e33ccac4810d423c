// Frequency shifter: one 32-frame block per iteration, a fixed shift with
// only the audio input connected, a shift modulated through "FM" and "AM",
// and as the default sample-player program sets it (0 Hz, all "Audio B",
// "FM" connected at amount 0) on a playing sample and on the last bits of a
// tail; each under the mode the kernel renders in (flush-to-zero on), and
// each with the four-lane form (form:0) and the eight-lane AVX one (form:1).
// And the shifters of several voices, each run whole (side:0) or begun one
// after another with their chains run side by side (side:1).

#include "engine/modules/frequency_shifter.h"
#include "core/block_denormal_mode.h"
#include "engine/modules/module_registration.h"
#include "engine/program/connection.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Forces the benchmark's form for its run; false (and the run skipped)
// where the processor lacks it.
struct BenchForm
{
    BenchForm(benchmark::State& ioState, int64_t inForm) : saved(BodShift_GetChainForm())
    {
        available = BodShift_UseChainForm(inForm != 0 ? kBodShiftChains_AVX : kBodShiftChains_SSE);
        if (!available)
            ioState.SkipWithError("the processor lacks this form");
    }
    ~BenchForm() { BodShift_UseChainForm(saved); }
    BodShiftChainForm saved;
    bool available = false;
};

struct ShifterRun
{
    explicit ShifterRun(bool inModulated, bool inKitVoice = false, float inInputScale = 1.0f)
        : bench(kModuleTypeId_BOD_SHIFT)
    {
        RegisterSoundModules();
        bench.SetParameter(kBodShiftParam_RANGE, 3);
        bench.SetParameter(kBodShiftParam_FREQUENCY, inKitVoice ? kRawParameterMax / 2 : 10000);
        bench.SetParameter(kBodShiftParam_MIXTURE, inKitVoice ? kRawParameterMax : 4000);
        bench.Bind();
        const int32_t pins = inModulated ? kBodShiftInputCount : 1;
        for (int pin = 0; pin < kBodShiftInputCount; ++pin)
            counts[pin] = pin < pins ? 1 : 0;
        for (int pin = 0; pin < pins; ++pin)
        {
            const bool audio = pin == kBodShiftInput_AUDIO;
            sources[pin] = audio ? InitSilentPinBuffer() : InitNullPinBuffer();
            for (int n = 0; n < kPinBufferAudioValues; ++n)
                sources[pin].mValues[n] = audio ? inInputScale * 0.5f * std::sin(0.1f * n) : -0.4f;
            const int32_t amount = inKitVoice && !audio ? 0 : kRawParameterMax;
            connections.push_back(Connection::Make(audio ? kPinKind_AUDIO : kPinKind_CONTROL, 52, 0,
                                                   kConnectionPolarity_ADD, bench.GetBlockId(), pin, 0, amount, 0));
            sourcePointers.push_back(&sources[pin]);
        }
    }

    void Block(int64_t inBlock)
    {
        // A slow sweep of the modulation input.
        if (counts[kBodShiftInput_FM] != 0)
            sources[kBodShiftInput_FM].mValues[0] = -0.5f + static_cast<float>(inBlock % 1000) * 0.001f;
        // Each block runs its own chains, as the first shifter of a voice.
        BodShift_ForgetSharedChains(bench.GetGlobals());
        BodShift_Process(bench.GetInstance(), connections.data(), sourcePointers.data(), counts);
    }

    ModuleBench bench;
    int32_t counts[kBodShiftInputCount] = {};
    PinBuffer sources[kBodShiftInputCount];
    std::vector<Connection> connections;
    std::vector<PinBuffer*> sourcePointers;
};

void BM_FrequencyShifterBlock(benchmark::State& ioState)
{
    ShifterRun run(ioState.range(0) != 0);
    const BenchForm form(ioState, ioState.range(1));
    if (!form.available)
        return;
    const ScopedBlockDenormalMode mode(run.bench.GetGlobals());
    int64_t block = 0;
    for (auto _ : ioState)
    {
        run.Block(block++);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(kBodShiftOutput_MIX)->mValues[31]);
    }
}
BENCHMARK(BM_FrequencyShifterBlock)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"modulated", "form"});

// The kit voice's shifter: "FM" alone connected (so no "AM"), amount 0.
// tail:1 feeds values some 1e-30 in size, where every section flushes;
// tail:2 silence into chains at rest (a voice after its sample).
void BM_FrequencyShifterKitVoice(benchmark::State& ioState)
{
    const int64_t tail = ioState.range(0);
    ShifterRun run(false, true, tail == 1 ? 2e-30f : tail == 2 ? 0.0f : 1.0f);
    run.counts[kBodShiftInput_FM] = 1;
    run.sources[kBodShiftInput_FM] = InitNullPinBuffer();
    run.connections.push_back(Connection::Make(kPinKind_CONTROL, 52, 0, kConnectionPolarity_ADD,
                                               run.bench.GetBlockId(), kBodShiftInput_FM, 0, 0, 0));
    run.sourcePointers.push_back(&run.sources[kBodShiftInput_FM]);
    const BenchForm form(ioState, ioState.range(1));
    if (!form.available)
        return;
    const ScopedBlockDenormalMode mode(run.bench.GetGlobals());
    for (auto _ : ioState)
    {
        BodShift_ForgetSharedChains(run.bench.GetGlobals());
        BodShift_Process(run.bench.GetInstance(), run.connections.data(), run.sourcePointers.data(), run.counts);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(kBodShiftOutput_MIX)->mValues[31]);
    }
}
BENCHMARK(BM_FrequencyShifterKitVoice)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"tail", "form"});

// The kit voice's two shifters on a mono sample: one kernel, the same block
// into both, the second taking the first one's chains.
void BM_FrequencyShifterKitVoicePair(benchmark::State& ioState)
{
    ShifterRun left(false, true);
    ShifterRun right(false, true);
    right.bench.GetInstance()->mGlobals = left.bench.GetGlobals();
    const BenchForm form(ioState, ioState.range(0));
    if (!form.available)
        return;
    const ScopedBlockDenormalMode mode(left.bench.GetGlobals());
    for (auto _ : ioState)
    {
        BodShift_ForgetSharedChains(left.bench.GetGlobals());
        for (ShifterRun* run : {&left, &right})
            BodShift_Process(run->bench.GetInstance(), run->connections.data(), run->sourcePointers.data(),
                             run->counts);
        benchmark::DoNotOptimize(right.bench.GetOutputPin(kBodShiftOutput_MIX)->mValues[31]);
    }
}
BENCHMARK(BM_FrequencyShifterKitVoicePair)->Arg(0)->Arg(1)->ArgName("form");

// The first shifters of n voices (a block each, time per block of all of
// them): run whole one after another, or begun and their chains run side by
// side as the kernel's voices run them.
void BM_FrequencyShifterVoices(benchmark::State& ioState)
{
    const int voices = static_cast<int>(ioState.range(0));
    const bool side = ioState.range(1) != 0;
    std::vector<std::unique_ptr<ShifterRun>> runs;
    for (int v = 0; v < voices; ++v)
        runs.push_back(std::make_unique<ShifterRun>(false, true));
    struct alignas(16) Storage
    {
        uint8_t bytes[kBodShiftPendingBytes];
    };
    std::vector<Storage> storage(static_cast<size_t>(voices));
    for (Storage& s : storage)
        BodShift_ClearPending(s.bytes);
    std::vector<void*> waiting;
    waiting.reserve(static_cast<size_t>(voices));
    const ScopedBlockDenormalMode mode(runs[0]->bench.GetGlobals());
    for (auto _ : ioState)
    {
        waiting.clear();
        for (int v = 0; v < voices; ++v)
        {
            ShifterRun& run = *runs[static_cast<size_t>(v)];
            // Each block runs its own chains, as the first shifter of a voice.
            BodShift_ForgetSharedChains(run.bench.GetGlobals());
            BodShift_ClearPending(storage[static_cast<size_t>(v)].bytes);
            if (!side)
                BodShift_Process(run.bench.GetInstance(), run.connections.data(), run.sourcePointers.data(), run.counts);
            else if (BodShift_BeginBlock(run.bench.GetInstance(), run.connections.data(), run.sourcePointers.data(),
                                         run.counts, storage[static_cast<size_t>(v)].bytes))
                waiting.push_back(storage[static_cast<size_t>(v)].bytes);
        }
        BodShift_RunPending(waiting.data(), static_cast<int>(waiting.size()));
        benchmark::DoNotOptimize(runs.back()->bench.GetOutputPin(kBodShiftOutput_MIX)->mValues[31]);
    }
}
BENCHMARK(BM_FrequencyShifterVoices)->ArgsProduct({{1, 2, 4, 8, 16}, {0, 1}})->ArgNames({"voices", "side"});

} // namespace

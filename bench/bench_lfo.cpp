// Lfo: one 32-frame block per iteration, free-running with nothing
// connected, and with a gate and all three modulation inputs connected.

#include "engine/modules/lfo.h"
#include "engine/modules/module_registration.h"
#include "engine/program/connection.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// The bench only builds and binds the instance; the timed loop calls the
// process directly on fixed connections and source buffers.
struct LfoRun
{
    LfoRun(int32_t inWave, bool inConnected) : bench(kModuleTypeId_LFO)
    {
        RegisterSoundModules();
        bench.SetParameter(kLfoParam_SHAPE, inWave);
        bench.SetParameter(kLfoParam_RATE, 12000);
        bench.SetParameter(kLfoParam_FADE_IN, 4000);
        bench.Bind();
        connected = inConnected;
        for (int pin = 0; pin < kLfoInputCount; ++pin)
        {
            counts[pin] = inConnected ? 1 : 0;
            if (!inConnected)
                continue;
            sources[pin] = InitNullPinBuffer();
            for (float& v : sources[pin].mValues)
                v = pin == kLfoInput_TRIG ? 0.0f : -0.3f;
            connections.push_back(Connection::Make(pin == kLfoInput_TRIG ? kPinKind_TRIGGER : kPinKind_CONTROL, 52,
                                                   0, kConnectionPolarity_ADD, bench.GetBlockId(), pin, 0,
                                                   kRawParameterMax, 0));
            sourcePointers.push_back(&sources[pin]);
        }
    }

    void Block(int64_t inBlock)
    {
        if (!connected)
        {
            Lfo_Process(bench.GetInstance(), nullptr, nullptr, nullptr);
            return;
        }
        // Gate on for 200 blocks, off for 200.
        sources[kLfoInput_TRIG].mValues[0] = (inBlock / 200) % 2 == 0 ? 1.0f : 0.0f;
        Lfo_Process(bench.GetInstance(), connections.data(), sourcePointers.data(), counts);
    }

    ModuleBench bench;
    bool connected = false;
    int32_t counts[kLfoInputCount] = {};
    PinBuffer sources[kLfoInputCount];
    std::vector<Connection> connections;
    std::vector<PinBuffer*> sourcePointers;
};

void BM_LfoBlock(benchmark::State& ioState)
{
    LfoRun run(static_cast<int32_t>(ioState.range(0)), ioState.range(1) != 0);
    int64_t block = 0;
    for (auto _ : ioState)
    {
        run.Block(block++);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[0]);
    }
}
BENCHMARK(BM_LfoBlock)
    ->ArgsProduct({{kLfoWave_RAMP, kLfoWave_SINE, kLfoWave_TRIANGLE, kLfoWave_RANDOM}, {0, 1}})
    ->ArgNames({"wave", "inputs"});

} // namespace

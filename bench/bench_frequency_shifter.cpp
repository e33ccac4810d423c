// Frequency shifter: one 32-frame block per iteration, a fixed shift with
// only the audio input connected, and a shift modulated through "FM" and
// "AM".

#include "engine/modules/frequency_shifter.h"
#include "engine/modules/module_registration.h"
#include "engine/program/connection.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

struct ShifterRun
{
    explicit ShifterRun(bool inModulated) : bench(kModuleTypeId_BOD_SHIFT)
    {
        RegisterSoundModules();
        bench.SetParameter(kBodShiftParam_RANGE, 3);
        bench.SetParameter(kBodShiftParam_FREQUENCY, 10000);
        bench.SetParameter(kBodShiftParam_MIXTURE, 4000);
        bench.Bind();
        const int32_t pins = inModulated ? kBodShiftInputCount : 1;
        for (int pin = 0; pin < kBodShiftInputCount; ++pin)
            counts[pin] = pin < pins ? 1 : 0;
        for (int pin = 0; pin < pins; ++pin)
        {
            const bool audio = pin == kBodShiftInput_AUDIO;
            sources[pin] = audio ? InitSilentPinBuffer() : InitNullPinBuffer();
            for (int n = 0; n < kPinBufferAudioValues; ++n)
                sources[pin].mValues[n] = audio ? 0.5f * std::sin(0.1f * n) : -0.4f;
            connections.push_back(Connection::Make(audio ? kPinKind_AUDIO : kPinKind_CONTROL, 52, 0,
                                                   kConnectionPolarity_ADD, bench.GetBlockId(), pin, 0,
                                                   kRawParameterMax, 0));
            sourcePointers.push_back(&sources[pin]);
        }
    }

    void Block(int64_t inBlock)
    {
        // A slow sweep of the modulation input.
        if (counts[kBodShiftInput_FM] != 0)
            sources[kBodShiftInput_FM].mValues[0] = -0.5f + static_cast<float>(inBlock % 1000) * 0.001f;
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
    int64_t block = 0;
    for (auto _ : ioState)
    {
        run.Block(block++);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(kBodShiftOutput_MIX)->mValues[31]);
    }
}
BENCHMARK(BM_FrequencyShifterBlock)->Arg(0)->Arg(1)->ArgName("modulated");

} // namespace

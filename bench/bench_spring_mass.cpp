// Spring-mass model: one 32-frame block per iteration, each spring type,
// with and without the four modulation inputs connected.

#include "engine/modules/module_registration.h"
#include "engine/modules/spring_mass.h"
#include "engine/program/connection.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Drives the spring-mass module directly with hand-built connections, one per connected input pin.
// The constructor sets parameters, binds the module and wires its inputs; Block then feeds an
// occasional pulse and processes once. The wiring stays fixed, so only the pulse sample changes
// between blocks.
struct SpringRun
{
    SpringRun(int32_t inSpringType, bool inModulated) : bench(kModuleTypeId_SPRING_MASS)
    {
        RegisterSoundModules();
        // Spring type ids lie two apart, one for each spring.
        for (int j = 0; j < kSpringMassSpringCount; ++j)
            bench.SetParameter(kSpringMassParam_SPRING_TYPE + 2 * j, inSpringType);
        bench.Bind();
        counts[0] = 1;
        // Connections per pin: unmodulated gives 1, 0, 0, ..., matching the single entry in the
        // two vectors, which must follow pin order.
        for (int pin = 1; pin < kSpringMassInputCount; ++pin)
            counts[pin] = inModulated ? 1 : 0;
        sources[0] = InitSilentPinBuffer();
        connections.push_back(Connection::Make(kPinKind_AUDIO, 52, 0, kConnectionPolarity_ADD, bench.GetBlockId(), 0,
                                               0, kRawParameterMax, 0));
        sourcePointers.push_back(&sources[0]);
        for (int pin = 1; pin < kSpringMassInputCount && inModulated; ++pin)
        {
            sources[pin] = InitNullPinBuffer();
            for (float& v : sources[pin].mValues)
                v = -0.3f;
            connections.push_back(Connection::Make(kPinKind_CONTROL, 52, 0, kConnectionPolarity_ADD,
                                                   bench.GetBlockId(), pin, 0, kRawParameterMax, 0));
            sourcePointers.push_back(&sources[pin]);
        }
    }

    void Block(int64_t inBlock)
    {
        // A one-sample pulse on blocks 0, 100, 200 and so on, every 3200 frames; the other blocks
        // must write 0 to clear it.
        sources[0].mValues[0] = inBlock % 100 == 0 ? 1.0f : 0.0f;
        SpringMass_Process(bench.GetInstance(), connections.data(), sourcePointers.data(), counts);
    }

    ModuleBench bench;
    int32_t counts[kSpringMassInputCount] = {};
    // sourcePointers points into this array, so a copied or moved SpringRun would still refer to
    // the old object's buffers.
    PinBuffer sources[kSpringMassInputCount];
    std::vector<Connection> connections;
    std::vector<PinBuffer*> sourcePointers;
};

void BM_SpringMassBlock(benchmark::State& ioState)
{
    SpringRun run(static_cast<int32_t>(ioState.range(0)), ioState.range(1) != 0);
    int64_t block = 0;
    for (auto _ : ioState)
    {
        run.Block(block++);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[0]);
    }
}
// Modulation is measured with spring type 0 only.
BENCHMARK(BM_SpringMassBlock)
    ->ArgNames({"springType", "modulated"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1});

} // namespace

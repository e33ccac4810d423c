// Envelope: one 32-frame block per iteration (four groups), idle, and
// cycling through all its stages with its time and gain inputs connected.

#include "engine/modules/envelope.h"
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
struct EnvelopeRun
{
    explicit EnvelopeRun(bool inModulated) : bench(kModuleTypeId_ENVELOPE)
    {
        RegisterSoundModules();
        void* const record = bench.GetRecord();
        SetRecordInt(record, kEnvelopeField_MODE, 0);
        SetRecordFloat(record, kEnvelopeField_ATTACK_TIME, 20.0f);
        SetRecordFloat(record, kEnvelopeField_PRE_DECAY_LEVEL, 0.5f);
        SetRecordFloat(record, kEnvelopeField_PRE_DECAY_TIME, 10.0f);
        SetRecordFloat(record, kEnvelopeField_DECAY_TIME, 30.0f);
        SetRecordFloat(record, kEnvelopeField_RELEASE_TIME, 40.0f);
        bench.Bind();
        modulated = inModulated;
        for (int pin = 0; pin < kEnvelopeInputCount; ++pin)
            counts[pin] = pin == 0 || inModulated ? 1 : 0;
        for (int pin = 0; pin < kEnvelopeInputCount; ++pin)
        {
            if (counts[pin] == 0)
                continue;
            sources[pin] = InitNullPinBuffer();
            for (float& v : sources[pin].mValues)
                v = pin == 0 ? 0.0f : -0.4f;
            connections.push_back(Connection::Make(kPinKind_CONTROL, 52, 0, kConnectionPolarity_ADD,
                                                   bench.GetBlockId(), pin, 0, kRawParameterMax, 0));
            sourcePointers.push_back(&sources[pin]);
        }
    }

    void Block(int64_t inBlock)
    {
        // Gate on for 80 blocks, off for 80.
        sources[0].mValues[0] = (inBlock / 80) % 2 == 0 ? 1.0f : 0.0f;
        Envelope_Process(bench.GetInstance(), connections.data(), sourcePointers.data(), counts);
    }

    ModuleBench bench;
    bool modulated = false;
    int32_t counts[kEnvelopeInputCount] = {};
    PinBuffer sources[kEnvelopeInputCount];
    std::vector<Connection> connections;
    std::vector<PinBuffer*> sourcePointers;
};

void BM_EnvelopeIdle(benchmark::State& ioState)
{
    EnvelopeRun run(false);
    for (auto _ : ioState)
    {
        run.Block(80); // gate low: the envelope rests
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[0]);
    }
}
BENCHMARK(BM_EnvelopeIdle);

void BM_EnvelopeCycling(benchmark::State& ioState)
{
    EnvelopeRun run(ioState.range(0) != 0);
    int64_t block = 0;
    for (auto _ : ioState)
    {
        run.Block(block++);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[0]);
    }
}
BENCHMARK(BM_EnvelopeCycling)->Arg(0)->Arg(1)->ArgName("inputs");

// The steady blocks a kit voice spends most of its envelope's time in: a
// long decay (0) or a long release (1), neither ending.
void BM_EnvelopeSteady(benchmark::State& ioState)
{
    EnvelopeRun run(false);
    void* const record = run.bench.GetRecord();
    SetRecordFloat(record, kEnvelopeField_ATTACK_TIME, 0.0f);
    SetRecordFloat(record, kEnvelopeField_PRE_DECAY_LEVEL, 1.0f);
    SetRecordFloat(record, kEnvelopeField_DECAY_TIME, 600000.0f);
    SetRecordFloat(record, kEnvelopeField_RELEASE_TIME, 600000.0f);
    const bool release = ioState.range(0) != 0;
    // Gate high for the first blocks, then low for a release.
    run.Block(0);
    run.Block(1);
    if (release)
        run.Block(80);
    const int64_t gateBlock = release ? 80 : 1;
    if (Envelope_GetStage(run.bench.GetInstance()) != (release ? kEnvelopeStage_RELEASE : kEnvelopeStage_DECAY))
        ioState.SkipWithError("not in the stage to time");
    for (auto _ : ioState)
    {
        run.Block(gateBlock);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(0)->mValues[0]);
    }
}
BENCHMARK(BM_EnvelopeSteady)->Arg(0)->Arg(1)->ArgName("release");

} // namespace

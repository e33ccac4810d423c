// Keyboard: one 32-frame block per iteration of a voice's keyboard gliding
// (exponential portamento), its velocity read, with its four key-tracking
// outputs read or (as in the factory kit) none of them.

#include "engine/modules/keyboard.h"
#include "engine/modules/module_registration.h"
#include "tests/engine/module_bench.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

struct KeyboardRun
{
    explicit KeyboardRun(bool inTracked) : bench(kModuleTypeId_KEYBOARD)
    {
        RegisterSoundModules();
        // The owning program's record table, with a header that glides.
        table.assign(kModuleBlockCount, nullptr);
        table[kProgramHeaderBlock] = header;
        bench.GetGlobals()->mProgramPointers[0][0] = table.data();
        const uint32_t packed = SetBitField(0, 1u, kProgramHeaderPortamentoMode);
        SetRecordInt(header, kProgramHeaderField_PACKED, static_cast<int32_t>(packed));
        SetRecordFloat(header, kProgramHeaderField_PORTAMENTO, 0.5f);
        bench.Bind();
        AddPinBufferReader(bench.GetOutputPin(kKeyboardPin_VELOCITY));
        for (int k = 0; k < kKeyboardRangeCount && inTracked; ++k)
            AddPinBufferReader(bench.GetOutputPin(kKeyboardPin_FIRST_KEY_FOLLOW + k));
        Keyboard_NoteOnVelocity(bench.GetInstance(), 60, 100);
    }

    void Block(int64_t inBlock)
    {
        // A new note every 64 blocks, so the glide keeps moving.
        if (inBlock % 64 == 0)
            Keyboard_NoteOn(bench.GetInstance(), inBlock % 128 == 0 ? 72 : 48);
        Keyboard_Process(bench.GetInstance(), nullptr, nullptr, nullptr);
    }

    ModuleBench bench;
    alignas(8) uint8_t header[64] = {};
    std::vector<uint8_t*> table;
};

void BM_KeyboardBlock(benchmark::State& ioState)
{
    KeyboardRun run(ioState.range(0) != 0);
    int64_t block = 0;
    for (auto _ : ioState)
    {
        run.Block(block++);
        benchmark::DoNotOptimize(run.bench.GetOutputPin(kKeyboardPin_VELOCITY)->mValues[0]);
    }
}
BENCHMARK(BM_KeyboardBlock)->Arg(0)->Arg(1)->ArgName("tracked");

} // namespace

// The program-level pass of one program: after its modules it glides the
// macros of its inputs block, wherever that block sits among the program's
// bound program-level blocks.

#include "kernel/test_voice_fixture.h"

#include "engine/program/program_records.h"

#include <cmath>

using namespace CORVANE_ZELKO_NUVO;
using namespace voice_test;

TEST(ProgramPass, EachPassGlidesTheInputsBlockMacrosOnce)
{
    KernelRig local;
    local.BuildInstrument(0, false);
    Program& program = local.P(0);
    InitModuleInstance(program.GetModuleRecord(kProgInputsBlock), 1, kProgInputsBlock, local.globals.get());
    local.StartProgram(0);

    // Without a bound inputs block the pass runs as before.
    ASSERT_EQ(program.GetModuleInstance(kProgInputsBlock), nullptr);
    program.ProcessModules(1, nullptr);

    const int type = GetModuleBlockType(kProgInputsBlock);
    const Connection macro =
        Connection::Make(GetModuleOutputPinKind(type, 0), kProgInputsBlock, 0, 0, kOscBlock, 1, 0, 16256, 0);
    ASSERT_EQ(program.AddRuntimeConnection(0, macro), 0);
    ModuleInstance* const inputs = program.GetModuleInstance(kProgInputsBlock);
    ASSERT_NE(inputs, nullptr);
    ProgInputsMacroState* const state = GetProgInputsMacroState(inputs);
    ASSERT_NE(state, nullptr);
    PinBuffer* const pin = GetModulePin(inputs, 0);
    ASSERT_NE(pin, nullptr);
    state->mTargets[0] = 1.0f;

    program.ProcessModules(1, nullptr);
    EXPECT_NEAR(pin->mValues[0], 0.02f, 1e-7f) << "one step of the glide";
    for (int pass = 1; pass < 50; ++pass)
        program.ProcessModules(1, nullptr);
    EXPECT_NEAR(pin->mValues[0], 1.0f - std::pow(0.98f, 50.0f), 1e-5f) << "one step per pass";

    ASSERT_EQ(program.RemoveRuntimeConnection(0), 0);
    program.ProcessModules(1, nullptr);
    program.Stop(0, 0);
}

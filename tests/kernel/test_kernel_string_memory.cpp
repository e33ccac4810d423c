// The plucked strings' lines (the kernel's scratch arena) are resident only
// once a program with a plucked string is sent: loading one while the kernel
// renders makes them resident on the posting thread, so its binds and its
// notes take no page fault and no allocation on the rendering thread, and it
// sounds as it does with the arena resident from the start. A string bound
// before the arena is in stays silent and asks the memory keeper for it.

#include <gtest/gtest.h>

#include "engine/modules/plucked_string.h"
#include "playing_load_fixture.h"
#include "support/resident_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kSineTrack = kTrackA;
constexpr int kStringTrack = kTrackB;

// An oscillator plucks the string, whose output the envelope gates.
WiredProgram StringProgram()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 }, string { kModuleTypeId_KARPLUS_STRONG, 0 };
    return { { kb, osc, string, env, vca },
             { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, string, kKarplusStrongInput_AUDIO },
               { string, kKarplusStrongOutput_OUT, vca, 0 } } };
}

// A kernel playing a sine on one track; the string program is loaded onto
// another while it plays, and both are played.
struct StringRun : CountedBlocks
{
    size_t residentBeforeLoad = 0, residentAfter = 0;
};

StringRun RunStringLoad (bool inArenaResidentFromTheStart)
{
    StringRun run;
    auto kernel = std::make_unique<MixKernel>();
    EXPECT_TRUE (kernel->IsValid());
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    KernelGlobals* const globals = kernel->GetGlobals();
    if (inArenaResidentFromTheStart)
        globals->MakeScratchResident();
    EXPECT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*kernel, kSineTrack + 1, [&] (int inBlocks) { kernel->Render (inBlocks); }, PlayingSineProgram()));
    kernel->SetStripLevel (kSineTrack, 0.5f);
    kernel->SetStripLevel (kStringTrack, 0.5f);
    kernel->GetProgram (kSineTrack)->SetNoteRange (0, 59);

    // Counted from here: every block the kernel renders, with the program
    // load's posts made between blocks as the GUI makes them.
    auto render = [&] (int inBlocks) { RenderCountedBlocks (*kernel, inBlocks, run); };
    render (200); // settle: the sine's first notes touch what they need
    run.Clear();
    run.residentBeforeLoad = ResidentBytes (globals->mScratchArena, kKernelScratchBytes);
    EXPECT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*kernel, kStringTrack + 1, render, StringProgram()));
    kernel->GetProgram (kStringTrack)->SetNoteRange (60, 127);
    for (int hit = 0; hit < 6; ++hit)
    {
        EXPECT_TRUE (kernel->GetProxy().PostHostMidi (0x90, 60 + hit, 110));
        render (30);
        EXPECT_TRUE (kernel->GetProxy().PostHostMidi (0x80, 60 + hit, 0));
        render (30);
    }
    run.residentAfter = ResidentBytes (globals->mScratchArena, kKernelScratchBytes);
    return run;
}

float Peak (const std::vector<float>& inSignal)
{
    float peak = 0.0f;
    for (float v : inSignal)
        peak = std::max (peak, std::fabs (v));
    return peak;
}

TEST (KernelStringMemory, AStringLoadedWhilePlayingFindsItsLinesResidentAndSoundsAsWithThemFromTheStart)
{
    // The resident run first: the string's code and tables are then mapped
    // in this process when the counted run meets them.
    const StringRun resident = RunStringLoad (true);
    const StringRun lazy = RunStringLoad (false);
    EXPECT_EQ (lazy.residentBeforeLoad, 0u) << "no string yet: no line resident";
    EXPECT_EQ (lazy.residentAfter, kKernelScratchBytes);
    EXPECT_EQ (resident.residentBeforeLoad, kKernelScratchBytes);
#if VEK_REALTIME_COUNTING
    EXPECT_EQ (lazy.faults, 0) << "pages first touched while rendering; with the arena resident: " << resident.faults;
    EXPECT_EQ (lazy.allocations, 0);
#endif
    ASSERT_EQ (lazy.output.size(), resident.output.size());
    EXPECT_GT (Peak (lazy.output), 0.01f) << "the strings sounded";
    EXPECT_TRUE (lazy.output == resident.output) << "the same render bit for bit";
}

TEST (KernelStringMemory, AStringBoundBeforeItsArenaIsSilentAndTheKeeperBringsTheArena)
{
    MixKernel kernel;
    ASSERT_TRUE (kernel.IsValid());
    kernel.Init();
    kernel.Reset();
    kernel.SetParameterReader (&kernel.parameters);
    KernelGlobals* const globals = kernel.GetGlobals();
    ASSERT_FALSE (globals->IsScratchResident());

    // A record that reached the kernel without its announcement (the GUI's
    // posts always announce): the bind finds no line.
    ModuleInstance* const instance = AllocateModuleInstance (globals->mModuleInstancePools, kModuleTypeId_KARPLUS_STRONG);
    ASSERT_NE (instance, nullptr);
    std::vector<uint8_t> record = MakeRuntimeRecord (kModuleTypeId_KARPLUS_STRONG, 1, globals);
    ASSERT_FALSE (record.empty());
    ASSERT_EQ (BindModuleByType (instance, kModuleTypeId_KARPLUS_STRONG, record.data(), 2, globals), 0);
    EXPECT_EQ (GetKarplusStrongState (instance)->mLine.mBuffer, nullptr);
    EXPECT_EQ (ResidentBytes (globals->mScratchArena, kKernelScratchBytes), 0u);

    kernel.GetMemoryKeeper().KeepPoolsNow();
    EXPECT_TRUE (globals->IsScratchResident());
    ASSERT_EQ (BindModuleByType (instance, kModuleTypeId_KARPLUS_STRONG, record.data(), 2, globals), 0);
    EXPECT_EQ (GetKarplusStrongState (instance)->mLine.mBuffer, globals->mScratchArena + 2 * 2 * kStringLineLength);
    ResetModuleByType (instance);
    ReleaseModuleBlock (globals->mModuleInstancePools, instance);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

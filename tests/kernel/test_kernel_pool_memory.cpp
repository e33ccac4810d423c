// The voice pools of a kernel are resident only as far as the programs
// posted so far can take blocks at once (every voice playing the program
// with the most voice modules of a pool). A program with more modules per
// voice than those before, loaded while the kernel renders, makes its share
// resident on the posting thread: all voices starting on it at once take no
// page fault and no allocation on the rendering thread, and it sounds as it
// does with the pools resident whole from the start.

#include <gtest/gtest.h>

#include "playing_load_fixture.h"
#include "support/resident_pages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kSineTrack = kTrackA;
constexpr int kWideTrack = kTrackB;
constexpr int kEnvelopePool = 2; // the envelopes' pool

// Every envelope a voice can hold, each gated by the keyboard and opening
// one of the two amplifiers.
WiredProgram WideProgram()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        vcas[2] = { { kModuleTypeId_VCA, 0 }, { kModuleTypeId_VCA, 1 } };
    WiredProgram program { { kb, osc, vcas[0], vcas[1] }, { { osc, 0, vcas[0], 0 }, { osc, 0, vcas[1], 0 } } };
    for (int e = 0; e < 6; ++e)
    {
        const WiredModule env { kModuleTypeId_ENVELOPE, e };
        program.mModules.push_back (env);
        program.mConnections.push_back ({ kb, 0, env, 0 });
        program.mConnections.push_back ({ env, 0, vcas[e % 2], 1, 4000 });
    }
    return program;
}

struct WideRun : CountedBlocks
{
    size_t residentBeforeLoad = 0, residentAfter = 0, poolBytes = 0;
};

WideRun RunWideLoad (bool inPoolsResidentWhole)
{
    WideRun run;
    auto kernel = std::make_unique<MixKernel>();
    EXPECT_TRUE (kernel->IsValid());
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    ModuleInstancePools* const pools = kernel->GetGlobals()->mModuleInstancePools;
    if (inPoolsResidentWhole)
        for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
            if (IsBoundedModulePool (pool))
                PrepareModulePoolBlocks (pools, pool, pools->mPools[pool]->GetBlockCount());
    EXPECT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*kernel, kSineTrack + 1, [&] (int inBlocks) { kernel->Render (inBlocks); }, PlayingSineProgram()));
    kernel->SetStripLevel (kSineTrack, 0.5f);
    kernel->SetStripLevel (kWideTrack, 0.5f);
    kernel->GetProgram (kSineTrack)->SetNoteRange (0, 59);

    auto render = [&] (int inBlocks) { RenderCountedBlocks (*kernel, inBlocks, run); };
    render (200); // settle: the sine's first notes touch what they need
    run.Clear();
    const BlockPool& envelopes = *pools->mPools[kEnvelopePool];
    run.poolBytes = static_cast<size_t> (envelopes.GetBlockSize()) * static_cast<size_t> (envelopes.GetBlockCount());
    run.residentBeforeLoad = ResidentBytes (pools->mArenas[kEnvelopePool], run.poolBytes);
    EXPECT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*kernel, kWideTrack + 1, render, WideProgram()));
    kernel->GetProgram (kWideTrack)->SetNoteRange (60, 127);
    // Every voice at once, twice over.
    for (int round = 0; round < 2; ++round)
    {
        for (int note = 0; note < kKernelVoiceCount; ++note)
            EXPECT_TRUE (kernel->GetProxy().PostHostMidi (0x90, 60 + note, 100));
        render (40);
        for (int note = 0; note < kKernelVoiceCount; ++note)
            EXPECT_TRUE (kernel->GetProxy().PostHostMidi (0x80, 60 + note, 0));
        render (60);
    }
    run.residentAfter = ResidentBytes (pools->mArenas[kEnvelopePool], run.poolBytes);
    return run;
}

TEST (KernelPoolMemory, AWideProgramLoadedWhilePlayingFindsItsVoicesBlocksResidentAndSoundsAsWithWholePools)
{
    // The whole run first: code and tables are then mapped in this process
    // when the counted run meets them.
    const WideRun whole = RunWideLoad (true);
    const WideRun bounded = RunWideLoad (false);
    const size_t envelopeBlock = static_cast<size_t> (kModuleInstancePoolLayouts[kEnvelopePool].mBlockBytes);
    EXPECT_LT (bounded.residentBeforeLoad, bounded.poolBytes / 3) << "a sine's voices hold one envelope each";
    EXPECT_GE (bounded.residentAfter, kKernelVoiceCount * 6 * envelopeBlock) << "every voice's six envelopes";
    EXPECT_LT (bounded.residentAfter, bounded.poolBytes);
    EXPECT_GE (whole.residentBeforeLoad, whole.poolBytes - ReservedRegion::GetPageBytes());
#if VEK_REALTIME_COUNTING
    EXPECT_EQ (bounded.faults, 0) << "pages first touched while rendering; with whole pools: " << whole.faults;
    EXPECT_EQ (bounded.allocations, 0);
#endif
    ASSERT_EQ (bounded.output.size(), whole.output.size());
    EXPECT_TRUE (bounded.output == whole.output) << "the same render bit for bit";
}

TEST (KernelPoolMemory, TheVoicePoolsStartInAHeadroomAndTheKeeperFollowsTheirUse)
{
    ModuleInstancePools pools;
    ASSERT_TRUE (CreateModuleInstancePools (&pools, true));
    BlockPool& blocks = *pools.mPools[kEnvelopePool];
    const size_t blockBytes = static_cast<size_t> (blocks.GetBlockSize());
    const size_t poolBytes = blockBytes * static_cast<size_t> (blocks.GetBlockCount());
    EXPECT_LE (ResidentBytes (pools.mArenas[kEnvelopePool], poolBytes),
               (kBoundedPoolHeadroomBlocks + 1) * blockBytes + ReservedRegion::GetPageBytes());

    // Past the headroom a block is refused, not faulted in, until announced
    // or until the keeper follows the high-water mark.
    std::vector<ModuleInstance*> taken;
    while (ModuleInstance* const instance = AllocateModuleInstance (&pools, kModuleTypeId_ENVELOPE))
        taken.push_back (instance);
    EXPECT_EQ (static_cast<int> (taken.size()), kBoundedPoolHeadroomBlocks);
    KeepModulePoolsCommitted (&pools);
    EXPECT_NE (AllocateModuleInstance (&pools, kModuleTypeId_ENVELOPE), nullptr);
    PrepareModulePoolBlocks (&pools, kEnvelopePool, blocks.GetBlockCount());
    int more = 0;
    while (AllocateModuleInstance (&pools, kModuleTypeId_ENVELOPE) != nullptr)
        ++more;
    EXPECT_EQ (kBoundedPoolHeadroomBlocks + 1 + more, blocks.GetBlockCount()) << "the whole pool can still be had";
    DestroyModuleInstancePools (&pools);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The pool counts of a program's posted blocks, as a walk over every block
// finds them, for sets that sit on the words' and levels' edges.
TEST (KernelPoolMemory, PostedBlocksCountPerPoolAsAWalkOverEveryBlockDoes)
{
    std::vector<std::array<uint64_t, 2>> sets = { { 0, 0 }, { ~uint64_t { 0 }, ~uint64_t { 0 } },
                                                  { uint64_t { 1 } << 45, 0 }, { uint64_t { 1 } << 46, 0 },
                                                  { uint64_t { 1 } << 63, 1 }, { 0, uint64_t { 1 } << 63 },
                                                  { 0x00003FFFFFFFFFFFull, 0 }, { 0xFFFFC00000000000ull, 0 } };
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 24; ++i)
    {
        std::array<uint64_t, 2> set {};
        for (uint64_t& word : set)
        {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            word = seed & (i % 2 == 0 ? seed >> 3 : ~uint64_t { 0 }); // sparse and dense
        }
        sets.push_back (set);
    }
    for (const auto& set : sets)
    {
        for (int pool : { -1, kModuleInstancePoolCount })
        {
            int32_t voice = -1, program = -1;
            CountPostedPoolBlocks ({ set[0], set[1] }, pool, voice, program);
            EXPECT_EQ (voice + program, 0) << "no such pool: " << pool;
        }
        for (int pool = 0; pool < kModuleInstancePoolCount; ++pool)
        {
            int32_t voice = 0, program = 0;
            for (int block = 0; block <= kLastConnectableBlock; ++block)
                if (((set[static_cast<size_t> (block / 64)] >> (block % 64)) & 1) != 0
                    && GetModuleInstancePoolIndex (GetModuleBlockType (block)) == pool)
                    ++(block <= kLastVoiceBlock ? voice : program);
            const uint64_t posted[2] = { set[0], set[1] };
            int32_t gotVoice = -1, gotProgram = -1;
            CountPostedPoolBlocks (posted, pool, gotVoice, gotProgram);
            EXPECT_EQ (gotVoice, voice) << pool << " " << std::hex << set[0] << " " << set[1];
            EXPECT_EQ (gotProgram, program) << pool << " " << std::hex << set[0] << " " << set[1];
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

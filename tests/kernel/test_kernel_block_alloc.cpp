// The kernel takes all its memory when it is built. Rendering blocks with
// busy rings, record loads that bind the global effect slots, reloads and
// staged reports allocates nothing, frees nothing and takes no lock.
// malloc, free and the pthread locks are interposed in this executable and
// counted on this thread while counting is on.

#include "recording_kernel.h"

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using Counting = RealtimeCounting;

// The tests below expect zeros, which a counter that never moves would also give. This one makes a
// known number of calls under counting and expects exactly those.
TEST (KernelMemory, TheCountersSeeWhatTheyCount)
{
    if (! VEK_REALTIME_COUNTING)
        GTEST_SKIP() << "a sanitizer build counts nothing";
    std::mutex m;
    long allocations = 0, frees = 0, locks = 0;
    {
        Counting counting;
        // The pointers themselves are volatile, so the compiler cannot drop the unused malloc/free
        // and new/delete pairs.
        void* volatile p = std::malloc (16);
        std::free (p);
        auto* volatile q = new int (3);
        delete q;
        m.lock();
        m.unlock();
        // Copied while counting is still on, so that the expectations can run after it has ended
        // and add nothing of their own.
        allocations = gAllocations;
        frees = gFrees;
        locks = gLocks;
    }
    // malloc and new make 2, free and delete make 2; the lock makes 1 because unlocking is not
    // counted.
    EXPECT_EQ (allocations, 2);
    EXPECT_EQ (frees, 2);
    EXPECT_EQ (locks, 1);
}

TEST (KernelMemory, EverythingIsAllocatedWhenTheKernelIsBuilt)
{
    // Needed here as well: with nothing counted, built would stay 0 and the last expectation would
    // fail.
    if (! VEK_REALTIME_COUNTING)
        GTEST_SKIP() << "a sanitizer build counts nothing";
    std::unique_ptr<VekSoftwareKernel> kernel;
    long built = 0;
    long initAllocations = 0;
    {
        Counting counting;
        kernel = std::make_unique<VekSoftwareKernel>();
        built = gAllocatedBytes;
    }
    ASSERT_TRUE (kernel->IsValid());
    {
        // A second scope starts the counters again, so what the build took does not show in the
        // count for Init and Reset.
        Counting counting;
        kernel->Init();
        kernel->Reset();
        initAllocations = gAllocations;
    }
    EXPECT_EQ (initAllocations, 0);
    const long instance = built; // make_unique counted the object itself
    std::printf ("kernel instance: %zu bytes object, %ld bytes in all (%.1f MiB)\n", sizeof (VekSoftwareKernel),
                 instance, static_cast<double> (instance) / (1024.0 * 1024.0));
    RecordProperty ("kernel_instance_bytes", std::to_string (instance));
    // built includes the object itself, so only a strictly larger figure shows that the
    // constructor took further memory through the counted calls.
    EXPECT_GT (instance, static_cast<long> (sizeof (VekSoftwareKernel)));
}

TEST (KernelMemory, BusyBlocksAllocateNothingAndTakeNoLock)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    kernel->recording = false;
    kernel->programChannel[0] = 0;
    kernel->LoadTrack (0);
    AudioKernelProxy& proxy = kernel->GetProxy();

    std::vector<uint8_t> effect (160, 0);
    effect[24] = kModuleTypeId_BYPASS;
    effect[40 + 10] = kModuleTypeId_BYPASS;
    std::vector<uint8_t> settings (112, 0);
    // The buffers get their full size before the counted scopes begin; RenderBlock writes into
    // ready memory.
    std::vector<float> out (kKernelMaxOutputs * kKernelFrames);

    long allocations = 0, frees = 0, locks = 0;
    int effectBinds = 0;
    for (int block = 0; block < 400; ++block)
    {
        // GUI side (its writers lock their ring; never the audio thread).
        proxy.PostSetParameter (block % 4000, 0.5f, true, false, true, false, false);
        proxy.PostGuiMidiMessage (0x90, 60 + block % 12, 100);
        if (block % 3 == 0)
        {
            // Only every third block posts, yet block % 4 still runs through 0, 3, 2, 1, so all
            // four instances checked at the end get a record.
            proxy.PostModuleRecord (0, 2, kModuleTypeId_EFFECT, block % 4, effect.data(), 160, false);
            // Counts records posted, not slots bound: blocks 0, 3 ... 399 make 134. The loop at
            // the end looks at the slots themselves.
            ++effectBinds;
        }
        if (block % 5 == 0)
        {
            SetRecordFloat (settings.data(), 6, 100.0f + static_cast<float> (block % 50));
            proxy.PostModuleRecord (0, 2, kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 0, settings.data(), 112, false);
        }
        if (block % 40 == 0)
            proxy.PostReloadProgram (1);
        if (block % 40 == 12)
            proxy.PostProgramLoaded (1);
        proxy.PostToKernelRaw (MakeRecord ({ MakeKernelMessageHeader (0x85, 0, 0, 0) }, 4)); // malformed
        KernelMessage drained;
        // Nobody else reads the ring to the GUI here, so it is emptied in each block, before
        // counting starts.
        while (proxy.PopToGui (drained))
            ;

        // Lives to the end of the loop body: the host and pad MIDI posts, the staged report and
        // the render are counted, the GUI posts above are not.
        Counting counting;
        proxy.PostHostMidi (0x90, 40 + block % 20, 90);
        // Releases the note started ten blocks earlier: block 0 starts 40, block 10 ends it.
        proxy.PostHostMidi (0x80, 40 + (block + 10) % 20, 0);
        proxy.PostHostMidi (0xB1, 1, block % 128);
        proxy.PostHostMidi (0xD1, block % 128, 0);
        proxy.PostPadMidi (0x99, 36, 100);
        // Staging can yield null; the block then renders without a report.
        if (KernelMessage* record = kernel->StageMessage (12))
        {
            record->words[0] = 12;
            record->words[1] = static_cast<int32_t> (MakeKernelMessageHeader (12, 1, 2, 1));
        }
        kernel->RenderBlock (0, nullptr, kKernelMaxOutputs, out.data(), kKernelFrames);
        allocations += gAllocations;
        frees += gFrees;
        locks += gLocks;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);

    // The effect slots were really bound on the way.
    EXPECT_GT (effectBinds, 100);
    for (int block = 1164; block <= 1167; ++block)
    {
        ModuleInstance* slot = kernel->GetModuleInstance (0, block);
        ASSERT_NE (slot, nullptr);
        EXPECT_TRUE (IsModuleInstanceBound (slot));
        EXPECT_EQ (GetEffectSlotState (slot)->mCarriedType, kModuleTypeId_BYPASS);
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

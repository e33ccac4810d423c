// VekRtas's Process allocates nothing, frees nothing and takes no lock, with
// MIDI both ways and the bypass switched. malloc, free and the pthread locks
// are interposed in this executable, so they also catch the loaded library's
// calls, counted on the calling thread while counting is on.

#include "platform/rtas/rtas_test_host.h"
#include <atomic>
#include <mutex>
#include <pthread.h>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

const auto* const gFreshFolders = ::testing::AddGlobalTestEnvironment (new FreshFolders);

using Counting = RealtimeCounting;

TEST (RtasRealtime, TheCountersSeeTheLoadedLibrary)
{
    // The library's own allocations (building an instance) must be seen, or
    // a zero below would prove nothing.
    auto& lib = RtasLibrary::Get();
    ASSERT_NE (lib.handle, nullptr) << dlerror();
    ASSERT_TRUE (lib.IsComplete());
    ASSERT_EQ (lib.open (nullptr), 1);
    VekRtasType* type = lib.getType (lib.newPlugIn(), 0);
    ASSERT_NE (type, nullptr);
    VekRtasInstance* instance = nullptr;
    {
        Counting counting;
        instance = lib.createInstance (type);
        if (VEK_REALTIME_COUNTING) // a sanitizer build counts nothing
            EXPECT_GT (gAllocations, 0);
    }
    ASSERT_NE (instance, nullptr);
    lib.destroyInstance (instance);
    EXPECT_EQ (lib.close (nullptr), 1);
}

TEST (RtasRealtime, ProcessNeitherAllocatesNorLocks)
{
    auto& lib = RtasLibrary::Get();
    ASSERT_TRUE (lib.IsComplete());
    ASSERT_EQ (lib.open (nullptr), 1);
    VekRtasType* type = lib.getType (lib.newPlugIn(), 0);
    VekRtasInstance* instance = lib.createInstance (type);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (lib.prepare (instance, 44100.0, 512), 1);

    // Warm up outside the count: first blocks may settle lazily built state.
    HostBlock warm (512);
    for (int call = 0; call < 100; ++call)
        ASSERT_EQ (lib.process (instance, &warm.data), 1);

    std::vector<HostBlock> blocks;
    for (int frames : { 512, 37, 1, 64, 333 })
    {
        blocks.emplace_back (frames);
        std::vector<VekRtasMidiEvent> events;
        for (int i = 0; i < 200; ++i)
            events.push_back (ShortEvent (i % frames, static_cast<uint8_t> (i % 2 == 0 ? 0x90 : 0x80),
                                          static_cast<uint8_t> (60 + i % 16), 100));
        blocks.back().SetMidiIn (events);
    }

    int rendered = 0;
    {
        Counting counting;
        for (int call = 0; call < 300; ++call)
        {
            auto& block = blocks[static_cast<size_t> (call) % blocks.size()];
            if (call == 150)
                lib.setControlValue (instance, 0, 1.0f);
            if (call == 200)
                lib.setControlValue (instance, 0, 0.0f);
            lib.setControlValue (instance, 1 + call % 769, 0.5f);
            rendered += lib.process (instance, &block.data);
        }
    }
    EXPECT_EQ (rendered, 300);
    EXPECT_EQ (gAllocations, 0);
    EXPECT_EQ (gFrees, 0);
    EXPECT_EQ (gLocks, 0);

    lib.destroyInstance (instance);
    EXPECT_EQ (lib.close (nullptr), 1);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

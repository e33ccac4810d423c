// The rings take their memory only when they are built (the message rings
// map their slots, zero-filled and resident, outside the heap): posting and
// popping on every ring, wrapping many times, takes no memory from the heap
// and frees none.

#include "kernel/audio_kernel_proxy.h"
#include "kernel/controller_command.h"
#include "core/lock_free_queue.h"
#include "tests/support/resident_pages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/resource.h>

namespace {

std::atomic<bool> gCounting { false };
std::atomic<long> gAllocations { 0 };
std::atomic<long> gAllocatedBytes { 0 };
std::atomic<long> gFrees { 0 };

void* CountedAllocate (std::size_t inSize)
{
    if (gCounting.load())
    {
        ++gAllocations;
        gAllocatedBytes += static_cast<long> (inSize);
    }
    void* p = std::malloc (inSize == 0 ? 1 : inSize);
    if (p == nullptr)
        std::abort();
    return p;
}

void CountedFree (void* inPointer)
{
    if (inPointer != nullptr && gCounting.load())
        ++gFrees;
    std::free (inPointer);
}

struct CountingScope
{
    CountingScope() { gAllocations = 0; gAllocatedBytes = 0; gFrees = 0; gCounting = true; }
    ~CountingScope() { gCounting = false; }
};

} // namespace

void* operator new (std::size_t inSize) { return CountedAllocate (inSize); }
void* operator new[] (std::size_t inSize) { return CountedAllocate (inSize); }
void* operator new (std::size_t inSize, const std::nothrow_t&) noexcept { return CountedAllocate (inSize); }
void* operator new[] (std::size_t inSize, const std::nothrow_t&) noexcept { return CountedAllocate (inSize); }
void operator delete (void* inPointer) noexcept { CountedFree (inPointer); }
void operator delete[] (void* inPointer) noexcept { CountedFree (inPointer); }
void operator delete (void* inPointer, std::size_t) noexcept { CountedFree (inPointer); }
void operator delete[] (void* inPointer, std::size_t) noexcept { CountedFree (inPointer); }
void operator delete (void* inPointer, const std::nothrow_t&) noexcept { CountedFree (inPointer); }
void operator delete[] (void* inPointer, const std::nothrow_t&) noexcept { CountedFree (inPointer); }

using namespace CORVANE_ZELKO_NUVO;

TEST (RingAllocation, ProxyMapsItsSlotBuffersOnceAtConstruction)
{
    std::unique_ptr<AudioKernelProxy> proxy;
    {
        CountingScope scope;
        proxy = std::make_unique<AudioKernelProxy>();
    }
    ASSERT_TRUE (proxy->IsAllocated());
    // The proxy itself comes from the heap; its four rings' slots do not.
    EXPECT_EQ (gAllocations.load(), 1);
    EXPECT_EQ (gAllocatedBytes.load(), static_cast<long> (sizeof (AudioKernelProxy)));
}

// A new ring's slots are resident from the start (the audio thread pushes
// into them and pops from them without a page fault) and read free.
TEST (RingAllocation, NewRingIsResidentAndEveryByteReadsFree)
{
    constexpr int kSlots = 1024;
    KernelMessageQueue queue (kSlots);
    ASSERT_TRUE (queue.IsAllocated());
    rusage before {}, after {};
    getrusage (RUSAGE_THREAD, &before);
    bool free = true;
    for (int slot = 0; slot < kSlots; ++slot)
        free = queue.IsSlotFree (slot) && free;
    getrusage (RUSAGE_THREAD, &after);
    EXPECT_TRUE (free);
    EXPECT_EQ (after.ru_minflt - before.ru_minflt, 0) << "reading a new ring faulted its pages in";
}

// The controller-to-GUI ring (no audio thread on either side) takes its pages
// only as it reaches them, and reads back what was posted, wrapping too, as a
// resident ring of the same size does; the rings the audio thread writes
// first are resident from the start.
TEST (RingAllocation, ControllerRingTakesItsPagesOnFirstUseAndReadsBackAsAResidentRing)
{
    using test::ResidentBytes;
    constexpr int kSlots = 64;
    AudioKernelProxy proxy (kSlots, kSlots, kSlots, kSlots);
    ASSERT_TRUE (proxy.IsAllocated());
    const KernelMessageQueue& ring = proxy.GetControllerToGuiRing();
    EXPECT_EQ (ResidentBytes (ring.GetSlotMemory(), ring.GetSlotMemoryBytes()), 0u);

    // Popping an empty ring reads its first slot (the shared zero page).
    KernelMessage out;
    EXPECT_FALSE (proxy.PopToGui (out));

    AudioKernelProxy plain (kSlots, kSlots, kSlots, kSlots); // the same records through a resident ring
    uint8_t bytes[64];
    for (int round = 0; round < 3 * kSlots; ++round) // wraps three times
    {
        for (int i = 0; i < 64; ++i)
            bytes[i] = static_cast<uint8_t> (round * 7 + i);
        const int length = round % 60;
        ASSERT_TRUE (proxy.PostToGuiFromController (595 + static_cast<uint32_t> (round), length, bytes));
        ASSERT_TRUE (plain.PostToGui (595 + static_cast<uint32_t> (round), length, bytes));
        KernelMessage fromResident;
        ASSERT_TRUE (plain.PopToGui (fromResident));
        ASSERT_TRUE (proxy.PopToGui (out));
        EXPECT_EQ (std::memcmp (out.words, fromResident.words, sizeof (out.words)), 0) << "round " << round;
        if (round == 0)
            EXPECT_LE (ResidentBytes (ring.GetSlotMemory(), ring.GetSlotMemoryBytes()), 2 * ReservedRegion::GetPageBytes());
    }
    EXPECT_FALSE (proxy.PopToGui (out));

    KernelMessageQueue audio (kSlots);
    EXPECT_EQ (ResidentBytes (audio.GetSlotMemory(), audio.GetSlotMemoryBytes()),
               (audio.GetSlotMemoryBytes() + ReservedRegion::GetPageBytes() - 1) / ReservedRegion::GetPageBytes()
                   * ReservedRegion::GetPageBytes());
}

// The GUI-to-kernel ring's writers make its slots resident as they reach
// them, the slot after each one they fill before they hand it over: the
// audio thread that drains it looks no further, so it never meets an
// untouched page, and a ring that has carried a few records holds only
// their pages.
TEST (RingAllocation, GuiRingIsResidentAheadOfItsWritersOnly)
{
    using test::ResidentBytes;
    constexpr int kSlots = 256;
    const size_t page = ReservedRegion::GetPageBytes();
    const size_t slot = KernelMessage::kByteCount;
    auto pagesOf = [&] (size_t inBytes) { return (inBytes + page - 1) / page * page; };
    AudioKernelProxy proxy (kSlots, kSlots, kSlots, kSlots);
    ASSERT_TRUE (proxy.IsAllocated());
    const KernelMessageQueue& ring = proxy.GetGuiToKernelRing();
    const auto* base = static_cast<const uint8_t*> (ring.GetSlotMemory());
    EXPECT_LE (ResidentBytes (base, ring.GetSlotMemoryBytes()), pagesOf (slot));

    KernelMessageQueue plain (kSlots); // the same records through a resident ring
    long popFaults = 0;
    KernelMessage out, fromPlain;
    for (int posted = 0; posted < 3 * kSlots; ++posted) // wraps three times
    {
        ASSERT_TRUE (proxy.PostSetParameter (posted, 0.25f, true, false, false, false, false)) << posted;
        if (posted < kSlots)
        {
            // Every slot the audio side may look at is resident; nothing past them.
            const size_t reach = std::min (size_t (posted + 2) * slot, ring.GetSlotMemoryBytes());
            EXPECT_EQ (ResidentBytes (base, reach), pagesOf (reach)) << posted;
            EXPECT_LE (ResidentBytes (base, ring.GetSlotMemoryBytes()), pagesOf (reach)) << posted;
        }
        if (posted % 3 != 2)
            continue; // three records wait, then the audio side takes them
        for (int i = 0; i < 3; ++i)
        {
            rusage before {}, after {};
            getrusage (RUSAGE_THREAD, &before);
            const bool popped = proxy.PopFromGui (out);
            getrusage (RUSAGE_THREAD, &after);
            popFaults += after.ru_minflt - before.ru_minflt;
            ASSERT_TRUE (popped);
            ASSERT_TRUE (plain.Push (out.words));
            ASSERT_TRUE (plain.Pop (fromPlain.words));
            EXPECT_EQ (std::memcmp (out.words, fromPlain.words, sizeof (out.words)), 0);
            EXPECT_EQ ((static_cast<uint32_t> (out.words[1]) >> 8) & 0xFFFFu, static_cast<uint32_t> (posted - 2 + i))
                << "records keep their order";
        }
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        EXPECT_FALSE (proxy.PopFromGui (out));
        getrusage (RUSAGE_THREAD, &after);
        popFaults += after.ru_minflt - before.ru_minflt;
    }
    EXPECT_EQ (popFaults, 0) << "the audio side met an untouched page";
    EXPECT_EQ (ResidentBytes (base, ring.GetSlotMemoryBytes()), pagesOf (ring.GetSlotMemoryBytes()));
}

TEST (RingAllocation, PostingAndPoppingAllocateNothing)
{
    auto proxy = std::make_unique<AudioKernelProxy>();
    auto commands = std::make_unique<ControllerCommandQueue>();
    auto words = std::make_unique<CALockFreeQueueExt> (64, 4, -1);

    const uint16_t fields[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    const int32_t ids[4] = { 6, 7, 0, 0 };
    const int32_t values[4] = { 1, 2, 0, 0 };
    uint8_t bytes[600];
    for (int i = 0; i < 600; ++i)
        bytes[i] = static_cast<uint8_t> (i);
    KernelMessage m;
    m.Clear();
    m.words[0] = 4;
    m.words[1] = 83;

    long popped = 0;
    {
        CountingScope scope;
        for (int round = 0; round < 3000; ++round) // wraps every ring several times
        {
            bool ok = true;
            ok &= proxy->PostHostMidi (0xD0, 1, 0);
            ok &= proxy->PostPadMidi (0x90, 60, 100);
            ok &= proxy->PostControllerMidi (0xB0, 1, 2);
            ok &= proxy->PostToKernel (83, 8, bytes);
            ok &= proxy->PostGuiMidiMessage (0x80, 60, 0);
            ok &= proxy->PostSetParameter (round, 0.5f, true, true, false, false, false);
            ok &= proxy->PostAddConnection (1, 2, fields);
            ok &= proxy->PostRemoveConnection (1, 2);
            ok &= proxy->PostSetConnectionAmount (1, 2, 100);
            ok &= proxy->PostSetConnectionPolarity (1, 2, 1);
            ok &= proxy->PostRemoveModuleNode (1, 3, 0, 1);
            ok &= proxy->PostReloadProgram (1);
            ok &= proxy->PostProgramLoaded (1);
            ok &= proxy->PostModuleRecord (1, 1, 3, 0, bytes, 600, false);
            ok &= proxy->PostModuleFieldValues (1, 3, ids, values);
            ok &= proxy->PostSampleInstrumentValue (1, 1100, 2, bytes, 300);
            ok &= proxy->PostToKernelRaw (m);
            ok &= proxy->PushToGui (m);
            ok &= proxy->PostToGui (83, 36, bytes);
            ok &= proxy->PostMidiEchoToGui (0xFA, 0, 0);
            ok &= proxy->PostKernelEventToGui (3, 0, 0);
            ok &= proxy->PostToGuiFromController (595, 0, nullptr);
            ok &= commands->Post ({ 0, round, 7, 1 });
            ok &= words->Write (values);
            if (! ok)
                break;

            KernelMessage out;
            int32_t four[4];
            ControllerCommand command;
            while (proxy->PopFromHost (out)) ++popped;
            while (proxy->PopFromGui (out)) ++popped;
            while (proxy->PopToGui (out)) ++popped;
            while (commands->Pop (command)) ++popped;
            while (words->Read (four)) ++popped;
        }
    }
    EXPECT_EQ (popped, 3000L * 26);
    EXPECT_EQ (gAllocations.load(), 0);
    EXPECT_EQ (gFrees.load(), 0);
}

// Everything the audio thread calls in the kernel's foundations runs without
// touching the heap: pools, pin buffers, dispatch, the Effect slot, delay
// memory and panics. Global operator new/delete are counted while armed.

#include "core/delay_memory.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/pin_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

using namespace CORVANE_ZELKO_NUVO;

namespace
{
// Gates both counters, so allocations made during set-up or by the test framework itself do not
// count. Relaxed ordering is enough because the thread that arms the flag also runs the measured
// loop.
std::atomic<bool> sArmed{false};
std::atomic<int> sNews{0};
std::atomic<int> sDeletes{0};

void* CountedNew(std::size_t inSize)
{
    // Counted before malloc is tried, so a request that then fails still shows up as a touch of
    // the heap.
    if (sArmed.load(std::memory_order_relaxed))
        sNews.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, so an empty request asks
    // for one byte.
    if (void* const block = std::malloc(inSize == 0 ? 1 : inSize))
        return block;
    throw std::bad_alloc();
}

void CountedDelete(void* inBlock)
{
    // Deleting null frees nothing, so it does not count as heap use.
    if (inBlock != nullptr && sArmed.load(std::memory_order_relaxed))
        sDeletes.fetch_add(1, std::memory_order_relaxed);
    std::free(inBlock);
}
} // namespace

// The plain, array, nothrow and sized forms all end in the same malloc and free pair, so whichever
// form the library picks, a block is counted and freed the matching way.
void* operator new(std::size_t inSize)
{
    return CountedNew(inSize);
}
void* operator new[](std::size_t inSize)
{
    return CountedNew(inSize);
}
void* operator new(std::size_t inSize, const std::nothrow_t&) noexcept
{
    try
    {
        // CountedNew reports failure by throwing, which a noexcept function must turn into null.
        return CountedNew(inSize);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t inSize, const std::nothrow_t&) noexcept
{
    try
    {
        return CountedNew(inSize);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* inBlock) noexcept
{
    CountedDelete(inBlock);
}
void operator delete[](void* inBlock) noexcept
{
    CountedDelete(inBlock);
}
// The size is ignored because free does not need it. Without this form a sized delete could depend
// on the library's default forwarding.
void operator delete(void* inBlock, std::size_t) noexcept
{
    CountedDelete(inBlock);
}
void operator delete[](void* inBlock, std::size_t) noexcept
{
    CountedDelete(inBlock);
}

namespace
{

int32_t SmallBind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoice, int32_t inType, KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoice, inType, inGlobals);
    return 0;
}

int32_t SmallProcess(ModuleInstance* ioInstance, const Connection*, PinBuffer* const*, const int32_t*)
{
    if (PinBuffer* const out = GetModulePin(ioInstance, 0))
        FillPinBuffer(out, 0.25f);
    return 0;
}

void SmallReset(ModuleInstance*) {}

void SmallBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float*, int32_t)
{
    PinBuffer* const left = GetModulePin(ioInstance, 0);
    // An unconnected pin can be null or point at a buffer shared between instances, and a write to
    // the shared one would be heard by everything that reads it.
    if (left != nullptr && inInput != nullptr && !IsSharedZeroPinBuffer(left))
        left->mValues[0] = inInput->mLeft[0];
}

} // namespace

TEST(KernelRealTime, ProcessingAllocatesNothing)
{
    ModuleOperations operations;
    operations.mBind = &SmallBind;
    operations.mProcess = &SmallProcess;
    operations.mReset = &SmallReset;
    operations.mProcessBlock = &SmallBlock;
    ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_CHORUS, operations));
    // The oscillator registers no reset or block function, since the dispatch table has no such
    // entries for it and would refuse the registration.
    ModuleOperations voice;
    voice.mBind = &SmallBind;
    voice.mProcess = &SmallProcess;
    ASSERT_TRUE(RegisterModuleOperations(kModuleTypeId_OSCILLATOR, voice));

    // Everything is built first: this is where memory is taken.
    auto globals = std::make_unique<KernelGlobals>();
    auto pins = std::make_unique<PinBufferPool>();
    auto delays = std::make_unique<DelaySlotTable>();
    auto blocks = std::make_unique<DelayBlockPool>();
    blocks->Prepare(kDelayPoolBlockCount); // bound directly below, no post ahead
    ModuleInstancePools pools;
    ASSERT_TRUE(CreateModuleInstancePools(&pools));
    ASSERT_TRUE(delays->Setup(globals.get()));
    globals->mPinBufferPool = pins.get();
    globals->mModuleInstancePools = &pools;
    globals->mDelaySlotTable = delays.get();
    globals->mDelayBlockPool = blocks.get();
    SetKernelSampleRate(globals.get(), 48000.0f);

    alignas(16) uint8_t oscillatorRecord[112] = {};
    alignas(16) uint8_t effectRecord[160] = {};
    InitModuleInstance(effectRecord, 3, 49, globals.get());
    // The carried type is stored twice, in byte 24 of the slot's record and in the header of the
    // record nested inside it, and both must name the same type.
    effectRecord[24] = kModuleTypeId_CHORUS;
    GetRuntimeRecordHeader(effectRecord + kEffectCarriedRecordOffset)->mTypeId = kModuleTypeId_CHORUS;
    const float input[32] = {0.75f};
    const StereoBlock block{input, input};
    const float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    sNews = 0;
    sDeletes = 0;
    sArmed = true;
    // Fifty rounds outlast the 36 blocks of the effect pool, so losing one carried block per round
    // would drain it before the loop ends.
    for (int round = 0; round < 50; ++round)
    {
        // A voice module with a connected output.
        ModuleInstance* const oscillator = AllocateModuleInstance(&pools, kModuleTypeId_OSCILLATOR);
        BindModuleByType(oscillator, kModuleTypeId_OSCILLATOR, oscillatorRecord, round % 16, globals.get());
        // Set after the bind. The reset below hands the buffer back to the pool, so it has to run
        // before the module block is released, or the buffer would be lost.
        GetModulePinArray(oscillator)[0] = AllocateAudioPinBuffer(pins.get());
        ProcessModuleByType(oscillator, nullptr, nullptr, nullptr);
        float control[4];
        AverageBlockToControl(GetModulePin(oscillator, 0), control);
        ResetModuleByType(oscillator);
        ReleaseModuleBlock(&pools, oscillator);

        // An insert slot carrying an effect.
        ModuleInstance* const slot = AllocateModuleInstance(&pools, kModuleTypeId_EFFECT);
        // The slot's buffers go in before its bind, because the bind passes these same buffers on
        // to the carried effect.
        GetModulePinArray(slot)[0] = AllocateAudioPinBuffer(pins.get());
        GetModulePinArray(slot)[1] = AllocateAudioPinBuffer(pins.get());
        BindModuleByType(slot, kModuleTypeId_EFFECT, effectRecord, 0, globals.get());
        ProcessModuleByType(slot, nullptr, nullptr, nullptr);
        ProcessBlockByType(GetEffectSlotState(slot)->mCarried, &block, gains, 0);
        // Resetting the slot also resets and releases the carried instance, which is why just the
        // slot's own block is released afterwards.
        ResetModuleByType(slot);
        ReleaseModuleBlock(&pools, slot);

        // Delay lines and pool memory, taken at bind and given back at reset.
        DelayHandle handles[4];
        for (DelayHandle& handle : handles)
            delays->Acquire(&handle, kDelaySlotType_SHORT, 3, 3172);
        const int32_t reverb = delays->Allocate(kDelaySlotType_REVERB, 3, 10000);
        for (int b = 0; b < 8; ++b)
        {
            for (DelayHandle& handle : handles)
            {
                // Each pass writes one sample and moves the index on by 32 frames, wrapped at the
                // line length so that it stays inside the line. Eight blocks advance it by 256
                // frames.
                handle.mWriteWindow[0] = 1.0f;
                *handle.mLag = 300;
                *handle.mWriteIndex = (*handle.mWriteIndex + 32) % kDelayLineShortFrames;
            }
            delays->RunTransfers();
        }
        delays->Release(reverb);
        for (int k = 3; k >= 0; --k)
            DelaySlotTable::ReleaseHandle(&handles[k]);
        float* const line = blocks->Allocate(16384);
        blocks->Free(line, 16384);

        // Refusals and panics on the way.
        delays->Allocate(kDelaySlotType_FOUR, 1, 100);
        FillPinBuffer(&kNullPinBuffer, -0.5f);
        KernelPanicEntry recent[4];
        ReadRecentKernelPanics(recent, 4);
        CollectKernelUsageCounters(globals.get());
        TakeScratchFloats(globals.get(), 64);
        // Without this the 64 floats taken in each round would add up to 3200 over the loop.
        ResetScratchCursors(globals.get());
    }
    // Disarmed before the first check, since a failing expectation builds its message on the heap.
    sArmed = false;

    EXPECT_EQ(sNews.load(), 0);
    EXPECT_EQ(sDeletes.load(), 0);
    // The free counts must be back at their full size, which shows that each round returned what
    // it took: no heap use alone would not reveal a leak inside a pool.
    EXPECT_EQ(pins->mAudioFreeCount, kAudioPinBufferCount);
    EXPECT_EQ(pools.mPools[0]->GetFreeCount(), 208);
    EXPECT_EQ(pools.mPools[1]->GetFreeCount(), 64);
    EXPECT_EQ(pools.mPools[4]->GetFreeCount(), 36);
    EXPECT_EQ(blocks->GetFreeBlockCount(), kDelayPoolBlockCount);
    // The counters were last collected after the slot's reset in the final round, so they show 36
    // free blocks and not the 35 seen while an effect is carried.
    EXPECT_EQ(globals->mUsage.mFreeModuleBlocks[4], 36);
    DestroyModuleInstancePools(&pools);
}

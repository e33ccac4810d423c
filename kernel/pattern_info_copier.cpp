#include "kernel/pattern_info_copier.h"

#include "patterns/pattern_store.h"
#include "core/idle_backoff.h"

#include <chrono>
#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

namespace
{
// The polling period while the host renders: a copy starts at most this
// long after it is asked. Only while the host renders nothing (no request
// can come) the sleep stretches to the cap; the resume or the next block
// wakes it.
constexpr auto kCopierPollPeriod = std::chrono::milliseconds(2);
constexpr auto kCopierIdleCap = std::chrono::milliseconds(2000);
} // namespace

VekPatternInfoCopier::VekPatternInfoCopier()
{
    // Nothing reads the copy before the first one is made: its pages become
    // resident only then, on the copier's thread.
    mCopy = CreateBlankPatternStore(); // null when the block cannot be had
}

VekPatternInfoCopier::~VekPatternInfoCopier()
{
    Stop();
}

void VekPatternInfoCopier::Start(HostRenderWatch* inWatch)
{
    if (mThread.joinable() || mCopy == nullptr)
        return;
    // A watch without room for the waker is not watched: the poll stays short.
    mWatch = inWatch != nullptr && inWatch->AddWaker(&VekPatternInfoCopier::Nudge, this) ? inWatch : nullptr;
    mSleeperPlace = mWatch != nullptr ? mWatch->AddSleeper(&mWake) : -1;
    mExit.store(false, std::memory_order_release);
    mThread = std::thread([this] { Run(); });
}

void VekPatternInfoCopier::Stop()
{
    mExit.store(true, std::memory_order_release);
    mWake.Signal();
    if (mThread.joinable())
        mThread.join();
    if (mWatch != nullptr)
    {
        mWatch->RemoveWaker(&VekPatternInfoCopier::Nudge, this);
        mWatch->RemoveSleeper(mSleeperPlace);
    }
    mWatch = nullptr;
    mSleeperPlace = -1;
}

void VekPatternInfoCopier::Nudge(void* inCopier)
{
    static_cast<VekPatternInfoCopier*>(inCopier)->mWake.Signal();
}

bool VekPatternInfoCopier::Request(const PatternStore* inSource)
{
    if (inSource == nullptr || mCopy == nullptr || IsPending())
        return false;
    mHasCopy.store(false, std::memory_order_release);
    mSource.store(inSource, std::memory_order_release);
    return true;
}

const PatternStore* VekPatternInfoCopier::GetCopy() const
{
    return !IsPending() && mHasCopy.load(std::memory_order_acquire) ? mCopy.get() : nullptr;
}

bool VekPatternInfoCopier::RunOnce()
{
    const PatternStore* const source = mSource.load(std::memory_order_acquire);
    if (source == nullptr || mCopy == nullptr)
        return false;
    // Patterns of reset cells are reset in the copy by giving its pages back:
    // the copy of an unused pattern costs no memory, and the source's pages
    // are not read where they were never written.
    for (int bank = 0; bank < kPatternBankCount; ++bank)
    {
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        {
            const RecallPattern& from = source->mPatterns[bank][pattern];
            RecallPattern& to = mCopy->mPatterns[bank][pattern];
            if (!PatternCellsAreReset(*source, bank, pattern))
            {
                std::memcpy(static_cast<void*>(&to), &from, sizeof(RecallPattern));
                continue;
            }
            std::memcpy(static_cast<void*>(&to), &from, kRecallPatternHeaderSize);
            ReleasePatternCells(to);
        }
    }
    std::memcpy(static_cast<void*>(&mCopy->mSongChain), &source->mSongChain, sizeof(SongChain));
    mHasCopy.store(true, std::memory_order_release);
    mCompleted.fetch_add(1, std::memory_order_acq_rel);
    mSource.store(nullptr, std::memory_order_release);
    return true;
}

void VekPatternInfoCopier::Run()
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "VekPatternInfoC"); // 15 characters at most
#endif
    IdleBackoff backoff(kCopierPollPeriod, kCopierIdleCap);
    backoff.SetSleeperPlace(mSleeperPlace);
    while (!mExit.load(std::memory_order_acquire))
    {
        const bool copied = RunOnce();
        const auto sleep = backoff.Next(mWatch, copied);
        if (!mExit.load(std::memory_order_acquire))
            mWake.Wait(static_cast<int>(sleep.count()));
    }
}

} // namespace CORVANE_ZELKO_NUVO

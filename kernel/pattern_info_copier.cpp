#include "kernel/pattern_info_copier.h"

#include "patterns/pattern_store.h"
#include "core/idle_backoff.h"

#include <cstring>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

namespace
{
// A request wakes the copier; this only bounds its sleep.
constexpr int kCopierSleepCapMs = 10000;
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
    (void) inWatch; // nothing to poll for: the places on the watch stay free
    if (mThread.joinable() || mCopy == nullptr)
        return;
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
    mWake.Signal();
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
    // A signal given while it copies is kept for the next wait, so a
    // request is never missed.
    while (!mExit.load(std::memory_order_acquire))
    {
        RunOnce();
        if (!mExit.load(std::memory_order_acquire))
            mWake.Wait(kCopierSleepCapMs);
    }
}

} // namespace CORVANE_ZELKO_NUVO

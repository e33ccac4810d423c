#include "core/stream_server.h"
#include "core/idle_backoff.h"
#include "core/wake_event.h"
#include "platform/coreaudio/ca_threads.h"
#include "platform/system/reserved_memory.h"
#include "platform/system/resident_pages.h"
#include "platform/system/steady_clock.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr size_t kBlockBytes = size_t (kStreamBlockFrames) * sizeof (float);

struct WorkerThreadCommand
{
    int32_t mCode = 0;
    int32_t mArg1 = 0;
    int32_t mArg2 = 0;
    int64_t mArg3 = 0;
};
static_assert (sizeof (WorkerThreadCommand) == 24, "24-byte commands");

enum CommandCode
{
    kCommand_OPEN = 0, kCommand_READ = 1, kCommand_WARM = 2, kCommand_CLOSE = 3,
    kCommand_CREATE = 4, kCommand_ADD = 5, kCommand_RELEASE = 6, kCommand_SET_INFO = 7
};

// One producer, one consumer; a full FIFO refuses the push.
class SPSCLockFreeFIFO
{
public:
    bool Push (const WorkerThreadCommand& inCommand)
    {
        const uint32_t tail = mTail.load (std::memory_order_relaxed);
        const uint32_t next = (tail + 1) % kSlots;
        if (next == mHead.load (std::memory_order_acquire))
            return false;
        mSlots[tail] = inCommand;
        mTail.store (next, std::memory_order_release);
        return true;
    }
    bool Pop (WorkerThreadCommand& outCommand)
    {
        const uint32_t head = mHead.load (std::memory_order_relaxed);
        if (head == mTail.load (std::memory_order_acquire))
            return false;
        outCommand = mSlots[head];
        mHead.store ((head + 1) % kSlots, std::memory_order_release);
        return true;
    }
    bool IsEmpty() const { return mHead.load (std::memory_order_acquire) == mTail.load (std::memory_order_acquire); }

private:
    static constexpr uint32_t kSlots = kStreamFifoCapacity + 1;
    std::atomic<uint32_t> mHead { 0 };
    std::atomic<uint32_t> mTail { 0 };
    WorkerThreadCommand mSlots[kSlots];
};

// Used by the worker alone (and by the constructor and destructor).
class StreamBlockPool
{
public:
    StreamBlockPool()
    {
        // Reserved address space: the pool costs memory only where blocks
        // are written, and each block starts on a page of its own.
        if (! mArena.Reserve (size_t (kStreamBlockPoolBlocks) * kBlockBytes))
            return;
        for (int i = 0; i < kStreamBlockPoolBlocks; ++i)
            mNext[i] = i + 1 < kStreamBlockPoolBlocks ? i + 1 : -1;
        mHead = 0;
        mFree = kStreamBlockPoolBlocks;
        mZero = Take();
        // Streams read the zero block whole: resident before any can.
        MakePagesResident (mZero, kBlockBytes);
    }
    float* Take()
    {
        if (mHead < 0)
            return nullptr;
        const int index = mHead;
        mHead = mNext[index];
        mNext[index] = -1;
        mUsers[index] = 1;
        --mFree;
        return Arena() + size_t (index) * kStreamBlockFrames;
    }
    // One more sample object holds a block taken here as its first block.
    void Share (float* inBlock)
    {
        const int index = IndexOf (inBlock);
        if (index >= 0)
            ++mUsers[index];
    }
    // The worker has written inFrames frames from the start of a block it
    // took; what an earlier holder left past them is cleared here, so a
    // block holds zeros past its frames without being cleared whole when it
    // comes back. A first block's pages past its frames stay untouched, so a
    // short sample costs its own pages, not the block's: no stream reads past
    // a first block's frames until its region or file changes, and before
    // that the worker makes the block resident whole (MakeFirstBlocksResident).
    void Filled (float* inBlock, uint32_t inFrames)
    {
        const int index = IndexOf (inBlock);
        if (index < 0)
            return;
        const uint32_t frames = std::min (inFrames, uint32_t (kStreamBlockFrames));
        if (mWritten[index] > frames)
            std::memset (inBlock + frames, 0, size_t (mWritten[index] - frames) * sizeof (float));
        mWritten[index] = frames;
    }
    // Not cleared: the next holder's Filled clears what it does not write.
    void Release (float* inBlock)
    {
        const int index = IndexOf (inBlock);
        if (index < 0 || --mUsers[index] > 0)
            return;
        mNext[index] = mHead;
        mHead = index;
        ++mFree;
    }
    // A block, or the zero block when none is left.
    float* TakeOrZero() { float* b = Take(); return b != nullptr ? b : mZero; }
    float* Zero() const { return mZero; }
    int FreeCount() const { return mFree.load (std::memory_order_relaxed); }
    bool IsValid() const { return mArena.GetData() != nullptr; }

private:
    float* Arena() const { return static_cast<float*> (mArena.GetData()); }
    // The index of a block of the pool other than the zero block, else -1.
    int IndexOf (const float* inBlock) const
    {
        if (inBlock == nullptr || inBlock == mZero || Arena() == nullptr)
            return -1;
        const ptrdiff_t offset = inBlock - Arena();
        if (offset < 0 || offset % kStreamBlockFrames != 0 || offset / kStreamBlockFrames >= kStreamBlockPoolBlocks)
            return -1;
        return static_cast<int> (offset / kStreamBlockFrames);
    }

    ReservedRegion mArena;
    float* mZero = nullptr;
    int mHead = -1;
    std::atomic<int> mFree { 0 };   // written by the worker, read by the stats
    int mNext[kStreamBlockPoolBlocks] = {};
    uint32_t mWritten[kStreamBlockPoolBlocks] = {};   // frames from the start that may hold data
    uint16_t mUsers[kStreamBlockPoolBlocks] = {};     // holders of a taken block
};

// What a first block was read from: a file (as the system knows it, with its
// size and last change), its layout and the play region. Two sample objects
// of equal keys hold the same frames in their first blocks, so they share
// them (instances that load the same kit read its samples once).
struct FirstBlockKey
{
    bool mKnown = false;
    uint64_t mDevice = 0, mFile = 0, mBytes = 0;
    int64_t mChangedSeconds = 0, mChangedNanoseconds = 0;
    AudioFileInfo mInfo;
    int32_t mMode = 0, mStart = -1, mEnd = -1;

    bool operator== (const FirstBlockKey& inOther) const
    {
        const AudioFileInfo& a = mInfo;
        const AudioFileInfo& b = inOther.mInfo;
        return mKnown && inOther.mKnown && mDevice == inOther.mDevice && mFile == inOther.mFile
            && mBytes == inOther.mBytes && mChangedSeconds == inOther.mChangedSeconds
            && mChangedNanoseconds == inOther.mChangedNanoseconds && mMode == inOther.mMode
            && mStart == inOther.mStart && mEnd == inOther.mEnd && a.mSampleRate == b.mSampleRate
            && a.mDataOffset == b.mDataOffset && a.mFrameCount == b.mFrameCount && a.mKind == b.mKind
            && a.mBigEndian == b.mBigEndian && a.mFormat == b.mFormat && a.mChannels == b.mChannels
            && a.mBytesPerSample == b.mBytesPerSample;
    }
};

struct AudioFileHelper
{
    bool mFree = true;
    int32_t mIndex = -1;
    FILE* mFile = nullptr;
    AudioFileInfo mInfo;

    void Release()
    {
        StdioFileClose (mFile);
        mFile = nullptr;
        mInfo = AudioFileInfo();
        mFree = true;
    }
};

struct SampleObject
{
    std::atomic<bool> mFree { true };
    int32_t mIndex = 0;
    std::atomic<int32_t> mHelper { -1 };
    // Block 0 of the region, one per channel. The worker never writes a
    // published block: it fills new ones and swaps the pointers, and frees
    // the old ones once no stream of the object is reading (mReaders).
    std::atomic<float*> mFirst[2] = { { nullptr }, { nullptr } };
    std::atomic<int32_t> mReaders { 0 };   // audio threads inside ReadStream on this object
    bool mFirstPending = false;            // worker: the pool had no blocks for a reload
    std::atomic<int32_t> mMode { 0 };
    std::atomic<int32_t> mStart { -1 };
    std::atomic<int32_t> mEnd { -1 };
    // What the audio thread needs of the helper, copied when the file changes.
    std::atomic<int32_t> mChannels { 0 };
    std::atomic<int32_t> mFrames { 0 };
    FirstBlockKey mFirstKey;               // worker: what the published first blocks hold
    // Changes of the file or region queued for the worker, and those it has
    // carried out: while they differ, a stream that starts now may still
    // read the first block from before the change.
    std::atomic<uint32_t> mChangesAsked { 0 };
    std::atomic<uint32_t> mChangesMade { 0 };
};

// The key of what the object's first blocks hold once read from the helper's
// file (unknown, so never shared, where the system cannot tell the file).
FirstBlockKey MakeFirstBlockKey (const AudioFileHelper& inHelper, const SampleObject& inObject)
{
    FirstBlockKey key;
    struct stat status {};
    const int descriptor = inHelper.mFile != nullptr ? fileno (inHelper.mFile) : -1;
    if (descriptor < 0 || fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        return key;
    key.mKnown = true;
    key.mDevice = uint64_t (status.st_dev);
    key.mFile = uint64_t (status.st_ino);
    key.mBytes = uint64_t (status.st_size);
    key.mChangedSeconds = int64_t (status.st_mtim.tv_sec);
    key.mChangedNanoseconds = int64_t (status.st_mtim.tv_nsec);
    key.mInfo = inHelper.mInfo;
    key.mMode = inObject.mMode.load();
    key.mStart = inObject.mStart.load();
    key.mEnd = inObject.mEnd.load();
    return key;
}


// CLAIMED: taken by an audio thread that has not yet published its uid and
// client; the worker looks only at OPEN slots.
enum SlotState : uint8_t { kSlot_FREE = 0, kSlot_OPEN = 1, kSlot_CLOSING = 2, kSlot_CLAIMED = 3 };

struct StreamSlot
{
    std::atomic<uint8_t> mState { kSlot_FREE };
    int32_t mIndex = 0;
    // Written by the worker; the audio thread reads a pair only after seeing
    // its block number, and keeps what it read only when the number still
    // holds afterwards. The audio thread publishes its position before it
    // looks at a block number, and the worker takes the number away before
    // it looks at the position (both sequentially consistent): so either the
    // worker sees where the stream reads and leaves that pair alone, or the
    // stream sees the number gone and plays silence. A pair is never read
    // while it is written, and the worker rewrites a pair only after the
    // position store that follows the stream's last read of it.
    float* mPairs[2][2] = {};           // [0] pair A (even blocks), [1] pair B (odd blocks)
    std::atomic<int32_t> mLoaded[2] = { { -1 }, { -1 } };
    std::atomic<int32_t> mUid { -1 };
    std::atomic<int32_t> mClient { -1 };
    std::atomic<bool> mPrepared { false };   // the worker has taken the pairs
    std::atomic<bool> mNoMemory { false };   // the pool had no blocks for them
    // Written by the audio thread after each read; the worker reads ahead of it.
    std::atomic<int32_t> mPosition { 0 };
};

int64_t RegionLength (int32_t inStart, int32_t inEnd)
{
    return inStart < 0 || inEnd < inStart ? 0 : int64_t (inEnd) - inStart + 1;
}

int32_t PercentToFrame (int32_t inPercent, uint32_t inFrames)
{
    if (inFrames == 0)
        return 0;
    const int32_t p = std::clamp (inPercent, 0, 100);
    return static_cast<int32_t> (double (p) * double (inFrames - 1) * 0.01);
}

void PrintUid (uint32_t inUid)
{
    std::printf ("SampleObjectManager::GetSampleObject (inSampleUID (%d) >= kMaxSampleObjectNb)\n", int (inUid));
}

class StreamServerImpl final : public StreamServer
{
public:
    StreamServerImpl();
    ~StreamServerImpl() override;
    bool Start();

    // clients
    int RegisterClient (StreamingService::Listener* inListener);
    int UnregisterClient (int inClient);
    void SetClientSuspended (int inClient, bool inSuspended);
    void WatchClientHost (int inClient, HostRenderWatch* inWatch);
    // audio thread
    StreamHandle OpenStream (int inClient, uint32_t inUid);
    int ReadStream (int inClient, StreamHandle inHandle, float* const out[2], int n, int restart, int* channels, uint8_t* refill);
    void PrefetchNextRead (StreamSlot& inSlot, SampleObject& inObject, int64_t inPosition, int inFrames, int64_t inLength,
                           int inChannels);
    void CloseStream (int inClient, int inSlot);
    // message side
    uint32_t CreateSampleObject (int inClient, FILE* inFile, const StreamRegion& inRegion, const AudioFileInfo& inInfo);
    int AddSampleObject (int inClient, uint32_t inUid, FILE* inFile, const AudioFileInfo& inInfo);
    void SetSampleObjectInfo (uint32_t inUid, const StreamRegion& inRegion);
    void ReleaseSampleObject (int inClient, uint32_t inUid);
    StreamServerStats GetStats();
    int64_t GetRegionLength (uint32_t inUid);
    bool IsSampleObjectReady (uint32_t inUid);
    bool WaitIdle (int inTimeoutMs);
    bool AreStreamsReady (int inClient, int inReachFrames, bool* outWantsWorker = nullptr);
    int64_t WaitForStreams (int inClient, int64_t inBudgetNs, int inReachFrames);

private:
    void Run();
    bool ReadAhead (StreamSlot& ioSlot);
    bool ReadAheadAll();
    void Execute (const WorkerThreadCommand& inCommand);
    // Pushes a change of the object inUid (or of none, for -1).
    void PushServer (const WorkerThreadCommand& inCommand, int32_t inUid = -1);
    // The object a command changes, or -1.
    static int32_t ChangedObject (const WorkerThreadCommand& inCommand);
    bool PushClient (int inClient, const WorkerThreadCommand& inCommand);
    void LoadFirstBlock (SampleObject& ioObject, bool inFirstLoad = false);
    void RetireFirstBlocks (SampleObject& ioObject, float* const inFresh[2]);
    void MakeFirstBlocksResident (const SampleObject& inObject);
    const SampleObject* FindFirstBlockTwin (const SampleObject& inObject, const FirstBlockKey& inKey) const;
    void ReclaimRetired();
    void RetryPendingFirstBlocks();
    bool LoadBlock (StreamSlot& ioSlot, SampleObject& inObject, int inBlock);
    void Prepare (StreamSlot& ioSlot);
    void FinishClose (StreamSlot& ioSlot);
    void SweepClosing();
    const float* BlockSource (StreamSlot& ioSlot, SampleObject& inObject, int inBlock, int inChannel);

    // Worker: whether every registered client's host renders nothing (at
    // least one registered): suspended, or no block for IdleBackoff's
    // pause; then each watched client's next block wakes the worker.
    bool MaySleepLong();

    struct Client
    {
        std::atomic<bool> mFree { true };
        std::atomic<bool> mSuspended { false };
        std::atomic<StreamingService::Listener*> mListener { nullptr };
        // The client's host and the worker's place on it (under mListenerMutex).
        std::atomic<HostRenderWatch*> mWatch { nullptr };
        std::atomic<int> mPlace { -1 };
        uint32_t mSeen = 0; // worker: the host's render count at the last look
    };
    Client mClients[kStreamServerClientSlots];
    SPSCLockFreeFIFO mClientFifos[kStreamServerClientSlots];
    SPSCLockFreeFIFO mServerFifo;
    std::mutex mServerPushMutex;          // the message side may have several threads
    std::mutex mManagerMutex;             // finding and claiming objects and helpers
    std::mutex mListenerMutex;            // a listener is never called after it unregisters
    uint8_t* mReadBuffer = nullptr;       // 256 KiB: one block of raw stereo 32-bit frames
    StreamBlockPool mPool;
    SampleObject mObjects[kMaxSampleObjectNb];
    AudioFileHelper mHelpers[kMaxAudioHelperNb];
    StreamSlot mSlots[kStreamSlotCount];
    VekWakeEvent mWake;
    int64_t mActiveAt = 0; // worker: when a client last rendered or a stream moved, ns
    CAPThread mWorker;
    std::atomic<bool> mStop { false };
    std::atomic<uint64_t> mDropped { 0 };
    std::atomic<uint64_t> mMissed { 0 };
    std::atomic<uint64_t> mLoadedBlocks { 0 };
    std::atomic<uint64_t> mPasses { 0 };
    std::atomic<uint64_t> mStreamWaits { 0 };
    // One past the highest slot ever opened: the scans stop there.
    std::atomic<int> mSlotsInUse { 0 };
    int64_t mLastPositions = 0;   // worker: what the last scan saw, to tell moving streams
    // Worker: first blocks taken out of use, each freed once no stream of
    // its object can still be reading it.
    struct RetiredBlock { float* mBlock; int32_t mObject; };
    static constexpr int kRetiredCapacity = 256;
    RetiredBlock mRetired[kRetiredCapacity] = {};
    int mRetiredCount = 0;
    int mPendingFirstBlocks = 0;
};

StreamServerImpl::StreamServerImpl()
    : mWorker ([this] { Run(); }, 31, "StreamingWorker")
{
    mReadBuffer = static_cast<uint8_t*> (std::aligned_alloc (4096, size_t (kStreamBlockFrames) * 2 * 4));
    for (int i = 0; i < kMaxSampleObjectNb; ++i)
    {
        mObjects[i].mIndex = i;
        mObjects[i].mFirst[0] = mPool.Zero();
        mObjects[i].mFirst[1] = mPool.Zero();
    }
    for (int i = 0; i < kMaxAudioHelperNb; ++i)
        mHelpers[i].mIndex = i;
    for (int i = 0; i < kStreamSlotCount; ++i)
    {
        mSlots[i].mIndex = i;
        for (auto& pair : mSlots[i].mPairs)
            pair[0] = pair[1] = mPool.Zero();
    }
}

bool StreamServerImpl::Start()
{
    return mReadBuffer != nullptr && mPool.IsValid() && mWorker.Start();
}

StreamServerImpl::~StreamServerImpl()
{
    mStop.store (true);
    mWake.Signal();
    mWorker.Join();
    for (auto& helper : mHelpers)
        helper.Release();
    std::free (mReadBuffer);
}

int StreamServerImpl::RegisterClient (StreamingService::Listener* inListener)
{
    for (int c = 0; c < kStreamServerClientSlots; ++c)
    {
        bool expected = true;
        if (mClients[c].mFree.compare_exchange_strong (expected, false))
        {
            std::lock_guard<std::mutex> lock (mListenerMutex);
            mClients[c].mListener.store (inListener);
            // A new client renders: the worker looks again.
            mWake.Signal();
            return c;
        }
    }
    return -1;
}

int StreamServerImpl::UnregisterClient (int inClient)
{
    if (inClient < 0 || inClient >= kStreamServerClientSlots)
        return -1;
    {
        // Waits for a callback in progress, so the listener can go right after.
        std::lock_guard<std::mutex> lock (mListenerMutex);
        mClients[inClient].mListener.store (nullptr);
        if (HostRenderWatch* const watch = mClients[inClient].mWatch.exchange (nullptr))
            watch->RemoveSleeper (mClients[inClient].mPlace.exchange (-1));
    }
    mClients[inClient].mSuspended.store (false);
    mClients[inClient].mFree.store (true);
    return 0;
}

void StreamServerImpl::SetClientSuspended (int inClient, bool inSuspended)
{
    if (inClient < 0 || inClient >= kStreamServerClientSlots)
        return;
    const bool was = mClients[inClient].mSuspended.exchange (inSuspended);
    // A signal given between the worker's look and its sleep is kept: a
    // resume never slips in between.
    if (was && ! inSuspended)
        mWake.Signal();
}

void StreamServerImpl::WatchClientHost (int inClient, HostRenderWatch* inWatch)
{
    if (inClient < 0 || inClient >= kStreamServerClientSlots || mClients[inClient].mFree.load())
        return;
    {
        std::lock_guard<std::mutex> lock (mListenerMutex);
        Client& client = mClients[inClient];
        if (HostRenderWatch* const old = client.mWatch.exchange (nullptr))
            old->RemoveSleeper (client.mPlace.exchange (-1));
        if (inWatch != nullptr)
        {
            client.mPlace.store (inWatch->AddSleeper (&mWake));
            client.mWatch.store (inWatch);
        }
    }
    mWake.Signal();
}

bool StreamServerImpl::MaySleepLong()
{
    // Held through the look: an unregistering client's watch stays alive.
    std::lock_guard<std::mutex> lock (mListenerMutex);
    const int64_t now = GetSystemSteadyClock().GetNanoseconds();
    bool any = false, rendering = false;
    for (Client& client : mClients)
    {
        if (client.mFree.load())
            continue;
        any = true;
        if (client.mSuspended.load())
            continue; // its resume wakes the worker
        rendering = true;
        HostRenderWatch* const watch = client.mWatch.load();
        if (watch == nullptr || client.mPlace.load() < 0)
            return false; // nothing would wake the worker for its blocks
        const uint32_t rendered = watch->GetRendered();
        if (rendered != client.mSeen)
        {
            client.mSeen = rendered;
            mActiveAt = now;
        }
    }
    if (! any)
        return false;
    if (! rendering)
        return true;
    if (now - mActiveAt < std::chrono::nanoseconds (IdleBackoff::kHostPause).count())
        return false;
    // Armed, a block of any client from now on wakes the worker; one that
    // came meanwhile keeps the short poll.
    for (Client& client : mClients)
    {
        if (client.mFree.load() || client.mSuspended.load())
            continue;
        HostRenderWatch* const watch = client.mWatch.load();
        if (watch == nullptr || ! watch->ArmSleeper (client.mPlace.load(), client.mSeen))
        {
            mActiveAt = now;
            return false;
        }
    }
    return true;
}

bool StreamServerImpl::PushClient (int inClient, const WorkerThreadCommand& inCommand)
{
    if (mClientFifos[inClient].Push (inCommand))
        return true;
    mDropped.fetch_add (1, std::memory_order_relaxed);
    return false;
}

void StreamServerImpl::PushServer (const WorkerThreadCommand& inCommand, int32_t inUid)
{
    {
        // Counted before the push, so the worker's count never runs ahead.
        std::atomic<uint32_t>* const asked = inUid >= 0 && inUid < kMaxSampleObjectNb ? &mObjects[inUid].mChangesAsked : nullptr;
        if (asked != nullptr)
            asked->fetch_add (1, std::memory_order_release);
        std::lock_guard<std::mutex> lock (mServerPushMutex);
        if (! mServerFifo.Push (inCommand))
        {
            mDropped.fetch_add (1, std::memory_order_relaxed);
            if (asked != nullptr)
                asked->fetch_sub (1, std::memory_order_release);
        }
    }
    // The message side may wake the worker; the audio thread never does.
    mWake.Signal();
}

int32_t StreamServerImpl::ChangedObject (const WorkerThreadCommand& inCommand)
{
    int64_t uid = -1;
    if (inCommand.mCode == kCommand_CREATE || inCommand.mCode == kCommand_ADD || inCommand.mCode == kCommand_RELEASE)
        uid = inCommand.mArg2;
    else if (inCommand.mCode == kCommand_SET_INFO)
        uid = inCommand.mArg3 & 0xFFFFFFFF;
    return uid >= 0 && uid < kMaxSampleObjectNb ? int32_t (uid) : -1;
}

StreamHandle StreamServerImpl::OpenStream (int inClient, uint32_t inUid)
{
    if (inUid == kNoSampleObject || inClient < 0 || inClient >= kStreamServerClientSlots)
        return -1;
    if (inUid >= uint32_t (kMaxSampleObjectNb))
        return -1;   // no printing on the audio thread
    // Slots are shared by every client's audio thread: claim one atomically.
    for (int i = 0; i < kStreamSlotCount; ++i)
    {
        StreamSlot& slot = mSlots[i];
        uint8_t expected = kSlot_FREE;
        if (slot.mState.load (std::memory_order_relaxed) != kSlot_FREE
            || ! slot.mState.compare_exchange_strong (expected, kSlot_CLAIMED, std::memory_order_acq_rel))
            continue;
        slot.mUid.store (int32_t (inUid), std::memory_order_relaxed);
        slot.mClient.store (inClient, std::memory_order_relaxed);
        slot.mPosition.store (0, std::memory_order_relaxed);
        slot.mState.store (kSlot_OPEN, std::memory_order_release);
        int inUse = mSlotsInUse.load (std::memory_order_relaxed);
        while (inUse < i + 1 && ! mSlotsInUse.compare_exchange_weak (inUse, i + 1, std::memory_order_relaxed))
        {
        }
        const StreamHandle handle = StreamHandle (uint32_t (i) | (inUid << 16));
        WorkerThreadCommand command;
        command.mCode = kCommand_OPEN;
        command.mArg1 = inClient;
        command.mArg2 = handle;
        PushClient (inClient, command);
        return handle;
    }
    return -1;
}

const float* StreamServerImpl::BlockSource (StreamSlot& ioSlot, SampleObject& inObject, int inBlock, int inChannel)
{
    // Sequentially consistent with the worker's swap and its look at
    // mReaders: either the worker sees this reader and keeps the old block,
    // or this load sees the new one.
    if (inBlock == 0)
        return inObject.mFirst[inChannel].load (std::memory_order_seq_cst);
    const int side = inBlock & 1;
    if (ioSlot.mLoaded[side].load (std::memory_order_seq_cst) != inBlock)
        return nullptr;
    return ioSlot.mPairs[side][inChannel];
}

int StreamServerImpl::ReadStream (int inClient, StreamHandle inHandle, float* const out[2], int n, int restart,
                                  int* outChannels, uint8_t* outRefill)
{
    n = std::clamp (n, 0, kStreamBlockFrames);
    auto silence = [&] (int inFrom) {
        for (int c = 0; c < 2; ++c)
            if (out[c] != nullptr)
                std::fill (out[c] + inFrom, out[c] + n, 0.0f);
    };
    const uint32_t uid = uint32_t (inHandle) >> 16;
    const int index = inHandle & 0xFFFF;
    if (inHandle < 0 || uid >= uint32_t (kMaxSampleObjectNb) || index >= kStreamSlotCount
        || inClient < 0 || inClient >= kStreamServerClientSlots)
    {
        silence (0);
        return -1;
    }
    StreamSlot& slot = mSlots[index];
    SampleObject& object = mObjects[uid];
    // Counted before any block pointer is read, uncounted after the last frame is copied.
    struct ReaderCount
    {
        explicit ReaderCount (std::atomic<int32_t>& inReaders) : mReaders (inReaders) { mReaders.fetch_add (1, std::memory_order_seq_cst); }
        ~ReaderCount() { mReaders.fetch_sub (1, std::memory_order_release); }
        std::atomic<int32_t>& mReaders;
    } reading (object.mReaders);
    if (slot.mState.load (std::memory_order_acquire) != kSlot_OPEN || slot.mUid.load (std::memory_order_relaxed) != int32_t (uid)
        || slot.mClient.load (std::memory_order_relaxed) != inClient || object.mHelper.load (std::memory_order_acquire) < 0)
    {
        silence (0);
        return -1;
    }
    const int channels = object.mChannels.load (std::memory_order_acquire) == 2 ? 2 : 1;
    if (outChannels != nullptr)
        *outChannels = channels;
    const int64_t length = RegionLength (object.mStart.load (std::memory_order_acquire), object.mEnd.load (std::memory_order_acquire));
    const int blocks = int ((length + kStreamBlockFrames - 1) / kStreamBlockFrames);
    if (restart != 0)
    {
        slot.mPosition.store (0, std::memory_order_seq_cst);
        // A restarted stream needs block 1 again unless its pair still holds it.
        if (blocks > 1 && slot.mLoaded[1].load (std::memory_order_acquire) != 1)
        {
            WorkerThreadCommand command;
            command.mCode = kCommand_READ;
            command.mArg1 = inHandle;
            command.mArg2 = 1;
            command.mArg3 = 1;
            PushClient (inClient, command);
        }
    }
    const int64_t p = slot.mPosition.load (std::memory_order_relaxed);
    if (p >= length)
    {
        silence (0);
        return 0;
    }
    const bool reverse = object.mMode.load (std::memory_order_relaxed) == kStreamRegionMode_REVERSE;
    const int32_t start = object.mStart.load (std::memory_order_relaxed);
    const int32_t end = object.mEnd.load (std::memory_order_relaxed);

    int done = 0;
    while (done < n)
    {
        const int64_t position = p + done;
        if (position >= length)
        {
            silence (done);
            break;
        }
        const int block = int (position / kStreamBlockFrames);
        const int offset = int (position % kStreamBlockFrames);
        const int run = int (std::min<int64_t> ({ n - done, kStreamBlockFrames - offset, length - position }));
        for (int c = 0; c < channels; ++c)
        {
            if (out[c] == nullptr)
                continue;
            const float* source = BlockSource (slot, object, block, c);
            if (source == nullptr)
            {
                if (c == 0)
                    mMissed.fetch_add (1, std::memory_order_relaxed);
                std::fill (out[c] + done, out[c] + done + run, 0.0f);
                continue;
            }
            if (! reverse)
                std::memcpy (out[c] + done, source + offset, size_t (run) * sizeof (float));
            else
            {
                // Block k holds, in file order, the k-th run counted back from the end.
                const int64_t blockStart = std::max<int64_t> (start, int64_t (end) - int64_t (block + 1) * kStreamBlockFrames + 1);
                for (int i = 0; i < run; ++i)
                {
                    const int64_t frame = int64_t (end) - (position + i);
                    const int64_t at = frame - blockStart;
                    out[c][done + i] = at >= 0 && at < kStreamBlockFrames ? source[at] : 0.0f;
                }
            }
            // The worker refills a pair only once the stream has left it (see
            // StreamSlot); should the number have changed all the same, the
            // stream plays silence, never a mix.
            std::atomic_thread_fence (std::memory_order_acquire);
            if (block > 0 && slot.mLoaded[block & 1].load (std::memory_order_relaxed) != block)
            {
                if (c == 0)
                    mMissed.fetch_add (1, std::memory_order_relaxed);
                std::fill (out[c] + done, out[c] + done + run, 0.0f);
            }
        }
        done += run;
    }
    if (channels == 1 && out[1] != nullptr)
        std::fill (out[1], out[1] + n, 0.0f);

    const int k0 = int (p / kStreamBlockFrames);
    const int k1 = int ((p + n) / kStreamBlockFrames);
    if (k1 != k0 && k1 + 1 < blocks)
    {
        WorkerThreadCommand command;
        command.mCode = kCommand_READ;
        command.mArg1 = inHandle;
        command.mArg2 = k1 + 1;
        command.mArg3 = 1;
        PushClient (inClient, command);
        if (outRefill != nullptr)
            *outRefill = 1;
    }
    slot.mPosition.store (int32_t (std::min<int64_t> (p + n, INT32_MAX)), std::memory_order_seq_cst);
    if (! reverse)
        PrefetchNextRead (slot, object, p + n, n, length, channels);
    return 1;
}

// The frames the stream's next read most likely copies (as many as this one
// read, from where it stopped): a block the worker wrote long ago is out of
// the caches, and the copy would otherwise wait for memory.
void StreamServerImpl::PrefetchNextRead (StreamSlot& inSlot, SampleObject& inObject, int64_t inPosition, int inFrames,
                                         int64_t inLength, int inChannels)
{
    if (inPosition >= inLength || inFrames <= 0)
        return;
    // Within the block the position is in (a prefetch past the region's end
    // reads nothing that matters).
    const uint64_t position = uint64_t (inPosition);
    const int block = int (position / kStreamBlockFrames);
    const int offset = int (position % kStreamBlockFrames);
    const int last = std::min (offset + inFrames, kStreamBlockFrames) - 1;
    for (int c = 0; c < inChannels; ++c)
        if (const float* const source = BlockSource (inSlot, inObject, block, c))
        {
            // Every line from the first frame's to the last frame's.
            const uintptr_t end = reinterpret_cast<uintptr_t> (source + last);
            for (uintptr_t line = reinterpret_cast<uintptr_t> (source + offset); line <= end; line += 64)
                __builtin_prefetch (reinterpret_cast<const void*> (line));
            __builtin_prefetch (source + last);
        }
}

void StreamServerImpl::CloseStream (int inClient, int inSlot)
{
    if (inSlot < 0 || inSlot >= kStreamSlotCount || inClient < 0 || inClient >= kStreamServerClientSlots)
        return;
    StreamSlot& slot = mSlots[inSlot];
    uint8_t expected = kSlot_OPEN;
    if (slot.mClient.load (std::memory_order_relaxed) != inClient
        || ! slot.mState.compare_exchange_strong (expected, kSlot_CLOSING, std::memory_order_acq_rel))
        return;
    // The worker also sweeps closing slots, so a full FIFO cannot leak one.
    WorkerThreadCommand command;
    command.mCode = kCommand_CLOSE;
    command.mArg1 = inClient;
    command.mArg2 = inSlot;
    PushClient (inClient, command);
}

uint32_t StreamServerImpl::CreateSampleObject (int inClient, FILE* inFile, const StreamRegion& inRegion, const AudioFileInfo& inInfo)
{
    if (inFile == nullptr || inInfo.mChannels < 1 || inInfo.mChannels > 2)
        return kNoSampleObject;
    std::lock_guard<std::mutex> lock (mManagerMutex);
    int uid = -1;
    for (int i = 0; i < kMaxSampleObjectNb && uid < 0; ++i)
        if (mObjects[i].mFree.load())
            uid = i;
    int helper = -1;
    for (int i = 0; i < kMaxAudioHelperNb && helper < 0; ++i)
        if (mHelpers[i].mFree)
            helper = i;
    if (uid < 0 || helper < 0)
        return kNoSampleObject;
    AudioFileHelper& h = mHelpers[helper];
    h.mFree = false;
    h.mFile = inFile;
    h.mInfo = inInfo;
    SampleObject& object = mObjects[uid];
    object.mMode.store (inRegion.mMode);
    object.mStart.store (PercentToFrame (inRegion.mStartPercent, inInfo.mFrameCount));
    object.mEnd.store (inInfo.mFrameCount == 0 ? -1 : PercentToFrame (inRegion.mEndPercent, inInfo.mFrameCount));
    object.mChannels.store (inInfo.mChannels);
    object.mFrames.store (int32_t (inInfo.mFrameCount));
    object.mFree.store (false);
    WorkerThreadCommand command;
    command.mCode = kCommand_CREATE;
    command.mArg1 = inClient;
    command.mArg2 = uid;
    command.mArg3 = helper;
    PushServer (command, uid);
    return uint32_t (uid);
}

int StreamServerImpl::AddSampleObject (int inClient, uint32_t inUid, FILE* inFile, const AudioFileInfo& inInfo)
{
    if (inUid >= uint32_t (kMaxSampleObjectNb))
    {
        PrintUid (inUid);
        return -1;
    }
    if (inFile == nullptr || inInfo.mChannels < 1 || inInfo.mChannels > 2)
        return -1;
    std::lock_guard<std::mutex> lock (mManagerMutex);
    int helper = -1;
    for (int i = 0; i < kMaxAudioHelperNb && helper < 0; ++i)
        if (mHelpers[i].mFree)
            helper = i;
    if (helper < 0)
        return -1;
    mHelpers[helper].mFree = false;
    mHelpers[helper].mFile = inFile;
    mHelpers[helper].mInfo = inInfo;
    WorkerThreadCommand command;
    command.mCode = kCommand_ADD;
    command.mArg1 = inClient;
    command.mArg2 = int32_t (inUid);
    command.mArg3 = helper;
    PushServer (command, int32_t (inUid));
    return helper;
}

void StreamServerImpl::SetSampleObjectInfo (uint32_t inUid, const StreamRegion& inRegion)
{
    if (inUid >= uint32_t (kMaxSampleObjectNb))
    {
        PrintUid (inUid);
        return;
    }
    const uint32_t frames = uint32_t (std::max (0, mObjects[inUid].mFrames.load()));
    WorkerThreadCommand command;
    command.mCode = kCommand_SET_INFO;
    command.mArg1 = PercentToFrame (inRegion.mStartPercent, frames);
    command.mArg2 = frames == 0 ? -1 : PercentToFrame (inRegion.mEndPercent, frames);
    command.mArg3 = (int64_t (inRegion.mMode) << 32) | int64_t (inUid);
    PushServer (command, int32_t (inUid));
}

void StreamServerImpl::ReleaseSampleObject (int inClient, uint32_t inUid)
{
    if (inUid >= uint32_t (kMaxSampleObjectNb))
        PrintUid (inUid);
    WorkerThreadCommand command;
    command.mCode = kCommand_RELEASE;
    command.mArg1 = inClient;
    command.mArg2 = int32_t (inUid);
    PushServer (command, inUid < uint32_t (kMaxSampleObjectNb) ? int32_t (inUid) : -1);
}

// --- worker side

void StreamServerImpl::LoadFirstBlock (SampleObject& ioObject, bool inFirstLoad)
{
    const int helper = ioObject.mHelper.load();
    if (helper < 0 || helper >= kMaxAudioHelperNb)
        return;
    AudioFileHelper& h = mHelpers[helper];
    const int channels = h.mInfo.mChannels == 2 ? 2 : 1;
    // Streams may be reading the current block 0 right now: the new one is
    // read into blocks of its own.
    ReclaimRetired();
    const FirstBlockKey key = MakeFirstBlockKey (h, ioObject);
    float* fresh[2] = { mPool.Zero(), mPool.Zero() };
    bool complete = true;
    const SampleObject* const twin = FindFirstBlockTwin (ioObject, key);
    for (int c = 0; c < channels; ++c)
    {
        if (twin != nullptr)
            mPool.Share (fresh[c] = twin->mFirst[c].load());
        else
            fresh[c] = mPool.TakeOrZero();
        complete = complete && fresh[c] != mPool.Zero();
    }
    ioObject.mFirstKey = complete ? key : FirstBlockKey();
    if (twin != nullptr)
    {
        if (ioObject.mFirstPending)
            --mPendingFirstBlocks;
        ioObject.mFirstPending = false;
        if (! inFirstLoad)
            for (int c = 0; c < channels; ++c)
                MakePagesResident (fresh[c], kBlockBytes);
    }
    else if (! complete)
    {
        // Silence until the blocks the streams still hold come back.
        for (auto& block : fresh)
        {
            mPool.Release (block);
            block = mPool.Zero();
        }
        if (! ioObject.mFirstPending)
            ++mPendingFirstBlocks;
        ioObject.mFirstPending = true;
    }
    else
    {
        if (ioObject.mFirstPending)
            --mPendingFirstBlocks;
        ioObject.mFirstPending = false;
        const int32_t start = ioObject.mStart.load();
        const int32_t end = ioObject.mEnd.load();
        const int64_t length = RegionLength (start, end);
        const uint32_t count = uint32_t (std::min<int64_t> (length, kStreamBlockFrames));
        const uint32_t first = uint32_t (ioObject.mMode.load() == kStreamRegionMode_REVERSE ? std::max<int64_t> (start, int64_t (end) - (kStreamBlockFrames - 1)) : std::max (start, 0));
        float scratch[1];
        float* out[2] = { fresh[0], channels == 2 ? fresh[1] : scratch };   // scratch is never written for mono
        ReadAudioFrames (h.mFile, h.mInfo, out, mReadBuffer, count, first);
        for (int c = 0; c < channels; ++c)
        {
            mPool.Filled (fresh[c], count);
            // A reload: streams that read the region before it changed may
            // read the new block as far as the old region reached.
            if (! inFirstLoad)
                MakePagesResident (fresh[c], kBlockBytes);
        }
    }
    RetireFirstBlocks (ioObject, fresh);
}

// Another live object whose published first blocks hold what inObject's
// would (not the ones inObject holds now), or null.
const SampleObject* StreamServerImpl::FindFirstBlockTwin (const SampleObject& inObject, const FirstBlockKey& inKey) const
{
    if (! inKey.mKnown)
        return nullptr;
    const int channels = inKey.mInfo.mChannels == 2 ? 2 : 1;
    for (const SampleObject& other : mObjects)
    {
        if (&other == &inObject || other.mFree.load() || other.mFirstPending || ! (other.mFirstKey == inKey))
            continue;
        float* const left = other.mFirst[0].load();
        if (left == mPool.Zero() || left == inObject.mFirst[0].load() || (channels == 2 && other.mFirst[1].load() == mPool.Zero()))
            continue;
        return &other;
    }
    return nullptr;
}

// Before an object's region or file changes: streams may then read its
// published first blocks past the frames they hold, so the pages there,
// untouched so far, become resident first (what they hold is unchanged).
void StreamServerImpl::MakeFirstBlocksResident (const SampleObject& inObject)
{
    for (const auto& first : inObject.mFirst)
    {
        float* const block = first.load();
        if (block != nullptr && block != mPool.Zero())
            MakePagesResident (block, kBlockBytes);
    }
}

// Publishes inFresh as the object's block 0 and sets the blocks it replaces
// aside until no stream of the object can be reading them.
void StreamServerImpl::RetireFirstBlocks (SampleObject& ioObject, float* const inFresh[2])
{
    for (int c = 0; c < 2; ++c)
    {
        float* const old = ioObject.mFirst[c].exchange (inFresh[c], std::memory_order_seq_cst);
        if (old == nullptr || old == mPool.Zero() || old == inFresh[c])
            continue;
        while (mRetiredCount == kRetiredCapacity)
        {
            // Streams are inside every object with blocks set aside: a read
            // lasts microseconds, so the wait is short.
            ReclaimRetired();
            if (mRetiredCount == kRetiredCapacity)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        mRetired[mRetiredCount++] = { old, ioObject.mIndex };
    }
}

void StreamServerImpl::ReclaimRetired()
{
    for (int i = 0; i < mRetiredCount;)
    {
        // A reader that came in after the swap sees the new pointer; one
        // that came in before is counted here until it leaves.
        if (mObjects[mRetired[i].mObject].mReaders.load (std::memory_order_seq_cst) != 0)
        {
            ++i;
            continue;
        }
        mPool.Release (mRetired[i].mBlock);
        mRetired[i] = mRetired[--mRetiredCount];
    }
}

void StreamServerImpl::RetryPendingFirstBlocks()
{
    for (int i = 0; i < kMaxSampleObjectNb && mPendingFirstBlocks > 0; ++i)
        if (mObjects[i].mFirstPending && ! mObjects[i].mFree.load())
        {
            LoadFirstBlock (mObjects[i]);
            if (mObjects[i].mFirstPending)
                return;   // still no memory
        }
}

void StreamServerImpl::Prepare (StreamSlot& ioSlot)
{
    const int32_t uid = ioSlot.mUid.load();
    if (ioSlot.mPrepared.load (std::memory_order_relaxed) || uid < 0 || uid >= kMaxSampleObjectNb)
        return;
    const int helper = mObjects[uid].mHelper.load();
    if (helper < 0 || helper >= kMaxAudioHelperNb)
        return;
    const int channels = mHelpers[helper].mInfo.mChannels == 2 ? 2 : 1;
    for (auto& pair : ioSlot.mPairs)
        for (int c = 0; c < channels; ++c)
            pair[c] = mPool.TakeOrZero();
    ioSlot.mPrepared.store (true, std::memory_order_release);
}

// Loads the block the stream reads now and the one after it, whichever its
// pairs lack: the next block is read as soon as the stream has left the
// pair that will hold it. True when a block was read.
bool StreamServerImpl::ReadAhead (StreamSlot& ioSlot)
{
    const int32_t uid = ioSlot.mUid.load();
    if (uid < 0 || uid >= kMaxSampleObjectNb)
        return false;
    Prepare (ioSlot);
    if (! ioSlot.mPrepared.load (std::memory_order_relaxed) || ioSlot.mNoMemory.load (std::memory_order_relaxed))
        return false;
    SampleObject& object = mObjects[uid];
    const int64_t length = RegionLength (object.mStart.load(), object.mEnd.load());
    const int blocks = int ((length + kStreamBlockFrames - 1) / kStreamBlockFrames);
    const int64_t position = ioSlot.mPosition.load (std::memory_order_relaxed);
    if (position >= length)
        return false;
    const int current = int (position / kStreamBlockFrames);
    bool read = false;
    for (int block = std::max (current, 1); block <= current + 1 && block < blocks; ++block)
        if (ioSlot.mLoaded[block & 1].load (std::memory_order_relaxed) != block)
            read = LoadBlock (ioSlot, object, block) || read;
    return read;
}

bool StreamServerImpl::ReadAheadAll()
{
    bool read = false;
    int64_t positions = 0;
    const int inUse = mSlotsInUse.load (std::memory_order_relaxed);
    for (int i = 0; i < inUse; ++i)
    {
        StreamSlot& slot = mSlots[i];
        if (slot.mState.load (std::memory_order_acquire) != kSlot_OPEN)
            continue;
        positions += int64_t (i + 1) * slot.mPosition.load (std::memory_order_relaxed);
        read = ReadAhead (slot) || read;
    }
    const bool moved = positions != mLastPositions;
    mLastPositions = positions;
    return read || moved;
}

// Whether every open stream of the client has the blocks its next
// inReachFrames frames lie in (or the pool had none to give it). A stream
// whose next frames lie in its first block, which the object holds, needs
// nothing of the worker; outWantsWorker then tells whether it still lacks the
// block after the one it reads (or has not been prepared), which the worker
// should read while the render goes on.
bool StreamServerImpl::AreStreamsReady (int inClient, int inReachFrames, bool* outWantsWorker)
{
    const int64_t reach = std::clamp (inReachFrames, 1, kStreamBlockFrames);
    bool wants = false;
    const int inUse = mSlotsInUse.load (std::memory_order_relaxed);
    for (int i = 0; i < inUse; ++i)
    {
        StreamSlot& slot = mSlots[i];
        if (slot.mState.load (std::memory_order_acquire) != kSlot_OPEN || slot.mClient.load (std::memory_order_relaxed) != inClient)
            continue;
        const int32_t uid = slot.mUid.load (std::memory_order_relaxed);
        if (uid < 0 || uid >= kMaxSampleObjectNb || mObjects[uid].mHelper.load (std::memory_order_acquire) < 0)
            continue;
        const SampleObject& object = mObjects[uid];
        // A change of the file or region the worker has yet to carry out
        // would be heard later than the hit that follows it.
        if (object.mChangesMade.load (std::memory_order_acquire) != object.mChangesAsked.load (std::memory_order_acquire))
            return false;
        const int64_t length = RegionLength (object.mStart.load (std::memory_order_relaxed), object.mEnd.load (std::memory_order_relaxed));
        const int blocks = int ((length + kStreamBlockFrames - 1) / kStreamBlockFrames);
        const int64_t position = slot.mPosition.load (std::memory_order_relaxed);
        if (position >= length)
            continue;
        const int current = int (position / kStreamBlockFrames);
        const int reached = int ((std::min (position + reach, length) - 1) / kStreamBlockFrames);
        // An unprepared stream has none of its later blocks yet.
        const bool prepared = slot.mPrepared.load (std::memory_order_acquire);
        if (prepared && slot.mNoMemory.load (std::memory_order_relaxed))
            continue;
        for (int block = std::max (current, 1); block <= current + 1 && block < blocks; ++block)
            if (! prepared || slot.mLoaded[block & 1].load (std::memory_order_acquire) != block)
            {
                if (block <= reached)
                    return false;
                wants = true;
            }
    }
    if (outWantsWorker != nullptr)
        *outWantsWorker = wants;
    return true;
}

int64_t StreamServerImpl::WaitForStreams (int inClient, int64_t inBudgetNs, int inReachFrames)
{
    if (inClient < 0 || inClient >= kStreamServerClientSlots || inBudgetNs <= 0)
        return 0;
    bool wantsWorker = false;
    if (AreStreamsReady (inClient, inReachFrames, &wantsWorker))
    {
        // A block wanted soon is read while the render goes on, so that the
        // render seldom has to stop for it (a signal to a worker that is
        // already awake is one atomic exchange).
        if (wantsWorker)
            mWake.Signal();
        return 0;
    }
    mStreamWaits.fetch_add (1, std::memory_order_relaxed);
    const int64_t start = GetHighResolutionCounter();
    const int64_t perSecond = GetHighResolutionFrequency();
    const int64_t deadline = start + int64_t (double (inBudgetNs) * double (perSecond) * 1.0e-9);
    int64_t now = start;
    do
    {
        mWake.Signal();
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        now = GetHighResolutionCounter();
    } while (! AreStreamsReady (inClient, inReachFrames) && now < deadline);
    return int64_t (double (now - start) * 1.0e9 / double (perSecond));
}

bool StreamServerImpl::LoadBlock (StreamSlot& ioSlot, SampleObject& inObject, int inBlock)
{
    const int helper = inObject.mHelper.load();
    if (inBlock <= 0 || helper < 0 || helper >= kMaxAudioHelperNb || ! ioSlot.mPrepared.load (std::memory_order_relaxed))
        return false;
    const int side = inBlock & 1;
    AudioFileHelper& h = mHelpers[helper];
    const int channels = h.mInfo.mChannels == 2 ? 2 : 1;
    float* const* pair = ioSlot.mPairs[side];
    if (pair[0] == mPool.Zero() || (channels == 2 && pair[1] == mPool.Zero()))
    {
        // No memory for this stream: its later blocks stay silent, and
        // nobody waits for them.
        ioSlot.mNoMemory.store (true, std::memory_order_release);
        return false;
    }
    if (ioSlot.mLoaded[side].load (std::memory_order_relaxed) == inBlock)
        return false;
    const int32_t start = inObject.mStart.load();
    const int32_t end = inObject.mEnd.load();
    const int64_t length = RegionLength (start, end);
    const int64_t from = int64_t (inBlock) * kStreamBlockFrames;
    if (from >= length)
        return false;
    // The old number goes before the first frame is overwritten. A stream
    // that has moved on since its position was read may be reading this
    // pair now: then the pair is left alone.
    const int32_t old = ioSlot.mLoaded[side].exchange (-1, std::memory_order_seq_cst);
    const int current = int (ioSlot.mPosition.load (std::memory_order_seq_cst) / kStreamBlockFrames);
    if (inBlock != current && inBlock != current + 1)
    {
        ioSlot.mLoaded[side].store (old, std::memory_order_release);
        return false;
    }
    std::atomic_thread_fence (std::memory_order_release);
    const uint32_t count = uint32_t (std::min<int64_t> (kStreamBlockFrames, length - from));
    int64_t first = start + from;
    if (inObject.mMode.load() == kStreamRegionMode_REVERSE)
        first = std::max<int64_t> (start, int64_t (end) - int64_t (inBlock + 1) * kStreamBlockFrames + 1);
    float scratch[1];
    float* out[2] = { pair[0], channels == 2 ? pair[1] : scratch };
    ReadAudioFrames (h.mFile, h.mInfo, out, mReadBuffer, count, uint32_t (first));
    std::fill (out[0] + count, out[0] + kStreamBlockFrames, 0.0f);
    if (channels == 2)
        std::fill (out[1] + count, out[1] + kStreamBlockFrames, 0.0f);
    for (int c = 0; c < channels; ++c)
        mPool.Filled (pair[c], kStreamBlockFrames);
    mLoadedBlocks.fetch_add (1, std::memory_order_relaxed);
    ioSlot.mLoaded[side].store (inBlock, std::memory_order_release);
    return true;
}

void StreamServerImpl::FinishClose (StreamSlot& ioSlot)
{
    for (auto& pair : ioSlot.mPairs)
        for (auto& buffer : pair)
        {
            mPool.Release (buffer);
            buffer = mPool.Zero();
        }
    ioSlot.mLoaded[0].store (-1);
    ioSlot.mLoaded[1].store (-1);
    ioSlot.mPrepared.store (false);
    ioSlot.mNoMemory.store (false);
    ioSlot.mPosition.store (0);
    ioSlot.mUid.store (-1);
    ioSlot.mClient.store (-1);
    ioSlot.mState.store (kSlot_FREE, std::memory_order_release);
}

void StreamServerImpl::SweepClosing()
{
    const int inUse = mSlotsInUse.load (std::memory_order_relaxed);
    for (int i = 0; i < inUse; ++i)
        if (mSlots[i].mState.load (std::memory_order_acquire) == kSlot_CLOSING)
            FinishClose (mSlots[i]);
}

void StreamServerImpl::Execute (const WorkerThreadCommand& inCommand)
{
    auto tell = [&] (int inClient, int inWhat, int inUid) {
        if (inClient < 0 || inClient >= kStreamServerClientSlots)
            return;
        std::lock_guard<std::mutex> lock (mListenerMutex);
        if (auto* listener = mClients[inClient].mListener.load())
        {
            if (inWhat == 0) listener->SampleObjectLoaded (inUid);
            else if (inWhat == 1) listener->SampleObjectSwapped (inUid);
            else listener->SampleObjectReleased (inUid);
        }
    };
    switch (inCommand.mCode)
    {
    case kCommand_OPEN:
    case kCommand_READ:
    {
        const StreamHandle handle = inCommand.mCode == kCommand_OPEN ? inCommand.mArg2 : inCommand.mArg1;
        const int index = handle & 0xFFFF;
        const int32_t uid = int32_t (uint32_t (handle) >> 16);
        if (handle < 0 || index >= kStreamSlotCount || uid >= kMaxSampleObjectNb)
            return;
        StreamSlot& slot = mSlots[index];
        // A command for a stream that has closed (or another's) is stale.
        if (slot.mState.load (std::memory_order_acquire) != kSlot_OPEN || slot.mUid.load() != uid)
            return;
        // Both come down to reading ahead of the stream's position: a request
        // for a block the stream has already passed would overwrite the pair
        // that holds its next one.
        ReadAhead (slot);
        return;
    }
    case kCommand_CLOSE:
        SweepClosing();
        return;
    case kCommand_CREATE:
    {
        const int uid = inCommand.mArg2;
        const int helper = int (inCommand.mArg3);
        if (uid < 0 || uid >= kMaxSampleObjectNb || helper < 0 || helper >= kMaxAudioHelperNb)
            return;
        mObjects[uid].mHelper.store (helper, std::memory_order_release);
        // The region is the one the object was made with: no stream reads
        // past the frames of the block.
        LoadFirstBlock (mObjects[uid], true);
        tell (inCommand.mArg1, 0, uid);
        return;
    }
    case kCommand_ADD:
    {
        const int uid = inCommand.mArg2;
        const int helper = int (inCommand.mArg3);
        if (uid < 0 || uid >= kMaxSampleObjectNb || helper < 0 || helper >= kMaxAudioHelperNb)
            return;
        SampleObject& object = mObjects[uid];
        const int old = object.mHelper.load();
        const int d = old >= 0 ? mHelpers[old].mInfo.mChannels : 0;
        const int e = mHelpers[helper].mInfo.mChannels;
        MakeFirstBlocksResident (object);
        if (d == 2 && e == 1)
        {
            float* const keepLeft[2] = { object.mFirst[0].load(), mPool.Zero() };
            RetireFirstBlocks (object, keepLeft);
        }
        object.mHelper.store (helper, std::memory_order_release);
        object.mChannels.store (e, std::memory_order_release);
        object.mFrames.store (int32_t (mHelpers[helper].mInfo.mFrameCount));
        // The play region keeps its percentages' meaning on the new file.
        object.mStart.store (std::min (object.mStart.load(), std::max (0, int32_t (mHelpers[helper].mInfo.mFrameCount) - 1)));
        object.mEnd.store (std::min (object.mEnd.load(), int32_t (mHelpers[helper].mInfo.mFrameCount) - 1));
        LoadFirstBlock (object);
        if (old >= 0 && old != helper)
        {
            std::lock_guard<std::mutex> lock (mManagerMutex);
            mHelpers[old].Release();
        }
        tell (inCommand.mArg1, 1, uid);
        return;
    }
    case kCommand_RELEASE:
    {
        const int uid = inCommand.mArg2;
        if (uid < 0 || uid >= kMaxSampleObjectNb)
        {
            std::printf ("SampleObjectManager::ReleaseSampleObject (inSampleUID (%d) >= kMaxSampleObjectNb)\n", uid);
            return;
        }
        SampleObject& object = mObjects[uid];
        float* const none[2] = { mPool.Zero(), mPool.Zero() };
        RetireFirstBlocks (object, none);
        if (object.mFirstPending)
        {
            object.mFirstPending = false;
            --mPendingFirstBlocks;
        }
        object.mFirstKey = FirstBlockKey();
        const int helper = object.mHelper.exchange (-1);
        object.mStart.store (-1);
        object.mEnd.store (-1);
        object.mChannels.store (0);
        object.mFrames.store (0);
        {
            std::lock_guard<std::mutex> lock (mManagerMutex);
            if (helper >= 0 && helper < kMaxAudioHelperNb)
                mHelpers[helper].Release();
            else if (helper >= kMaxAudioHelperNb)
                std::printf ("SampleObjectManager::ReleaseAudioHelper ((unsigned)inHelperId (%d) < (kMaxSampleObjectNb*2))\n", helper);
            object.mFree.store (true);
        }
        tell (inCommand.mArg1, 2, uid);
        return;
    }
    case kCommand_SET_INFO:
    {
        const int uid = int (inCommand.mArg3 & 0xFFFFFFFF);
        const int32_t mode = int32_t (inCommand.mArg3 >> 32);
        if (uid < 0 || uid >= kMaxSampleObjectNb || mObjects[uid].mFree.load())
            return;
        SampleObject& object = mObjects[uid];
        if (object.mMode.load() != mode || object.mStart.load() != inCommand.mArg1 || object.mEnd.load() != inCommand.mArg2)
        {
            MakeFirstBlocksResident (object);
            object.mMode.store (mode);
            object.mStart.store (inCommand.mArg1);
            object.mEnd.store (inCommand.mArg2);
            LoadFirstBlock (object);
        }
        return;
    }
    default:
        return;
    }
}

void StreamServerImpl::Run()
{
    // The audio threads never wake the worker: it looks at the FIFOs and at
    // the streams' positions on its own timer, often while streams move (a
    // render faster than real time uses up a block in a fraction of its
    // length) and rarely while nothing plays.
    // While every client's host renders nothing (suspended, or no block for
    // a while) nothing can come from an audio thread: each empty look
    // doubles the sleep up to the cap, and the message side's pushes, a
    // resume and a client's first block after a pause wake the worker.
    constexpr auto kMovingPoll = std::chrono::milliseconds (10);
    constexpr auto kIdlePoll = std::chrono::milliseconds (100);
    constexpr auto kSuspendedPollCap = std::chrono::milliseconds (1600);
    auto suspendedPoll = kIdlePoll;
    while (! mStop.load())
    {
        bool busy = false;
        for (int c = 0; c < kStreamServerClientSlots; ++c)
        {
            WorkerThreadCommand command;
            if (mClientFifos[c].Pop (command))
            {
                Execute (command);
                busy = true;
            }
        }
        WorkerThreadCommand command;
        if (mServerFifo.Pop (command))
        {
            Execute (command);
            const int32_t changed = ChangedObject (command);
            if (changed >= 0)
                mObjects[changed].mChangesMade.fetch_add (1, std::memory_order_release);
            busy = true;
        }
        const bool moving = ReadAheadAll();
        SweepClosing();
        ReclaimRetired();
        RetryPendingFirstBlocks();
        mPasses.fetch_add (1);
        if (busy || moving)
            mActiveAt = GetSystemSteadyClock().GetNanoseconds();
        if (busy)
        {
            suspendedPoll = kIdlePoll;
            continue;
        }
        bool found = mStop.load() || ! mServerFifo.IsEmpty();
        for (auto& fifo : mClientFifos)
            found = found || ! fifo.IsEmpty();
        if (found)
            continue;
        if (moving || ! MaySleepLong())
        {
            suspendedPoll = kIdlePoll;
            mWake.Wait (static_cast<int> ((moving ? kMovingPoll : kIdlePoll).count()));
            continue;
        }
        suspendedPoll = std::min (kSuspendedPollCap, suspendedPoll * 2);
        // A wake-up (a push, a resume or a block) starts the doubling again.
        if (mWake.Wait (static_cast<int> (suspendedPoll.count())))
            suspendedPoll = kIdlePoll;
    }
}

StreamServerStats StreamServerImpl::GetStats()
{
    StreamServerStats stats;
    stats.mFreeBlocks = mPool.FreeCount();   // as the worker left it (see WaitIdle)
    for (auto& slot : mSlots)
        stats.mOpenStreams += slot.mState.load() != kSlot_FREE ? 1 : 0;
    for (auto& object : mObjects)
        stats.mUsedSampleObjects += object.mFree.load() ? 0 : 1;
    stats.mDroppedCommands = mDropped.load();
    stats.mMissedBlocks = mMissed.load();
    stats.mBlocksLoaded = mLoadedBlocks.load();
    stats.mStreamWaits = mStreamWaits.load();
    return stats;
}

int64_t StreamServerImpl::GetRegionLength (uint32_t inUid)
{
    if (inUid >= uint32_t (kMaxSampleObjectNb))
        return 0;
    return RegionLength (mObjects[inUid].mStart.load(), mObjects[inUid].mEnd.load());
}

bool StreamServerImpl::IsSampleObjectReady (uint32_t inUid)
{
    if (inUid >= uint32_t (kMaxSampleObjectNb) || mObjects[inUid].mFree.load())
        return false;
    const float* const first = mObjects[inUid].mFirst[0].load (std::memory_order_acquire);
    return first != nullptr && first != mPool.Zero();
}

bool StreamServerImpl::WaitIdle (int inTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (inTimeoutMs);
    auto empty = [&] {
        bool e = mServerFifo.IsEmpty();
        for (auto& fifo : mClientFifos)
            e = e && fifo.IsEmpty();
        return e;
    };
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (empty())
        {
            // One more full pass after the FIFOs emptied: the last command has run.
            const uint64_t seen = mPasses.load();
            mWake.Signal();
            while (mPasses.load() < seen + 2 && std::chrono::steady_clock::now() < deadline)
            {
                mWake.Signal();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            if (empty())
                return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

CAMutex gCreationMutex ("StreamServerCreation");
std::atomic<StreamServerImpl*> gServer { nullptr };

StreamServerImpl* Server() { return gServer.load (std::memory_order_acquire); }

} // namespace

StreamServer* StreamServer::GetInstance()
{
    return gServer.load (std::memory_order_acquire);
}

void StreamingService_CreateServer()
{
    const bool locked = gCreationMutex.Lock();
    if (gServer.load() == nullptr)
    {
        auto* server = new (std::nothrow) StreamServerImpl();
        if (server != nullptr && server->Start())
            gServer.store (server, std::memory_order_release);
        else
        {
            std::printf ("StreamingService_CreateServer (no memory for the block pool)\n");
            delete server;
        }
    }
    if (locked)
        gCreationMutex.Unlock();
}

void StreamingService_DestroyServer()
{
    const bool locked = gCreationMutex.Lock();
    delete gServer.exchange (nullptr);
    if (locked)
        gCreationMutex.Unlock();
}

void StartStreamingService() { StreamingService_CreateServer(); }
void StopStreamingService() { StreamingService_DestroyServer(); }

int StreamingService_RegisterClient (StreamingService::Listener* inListener)
{
    auto* s = Server();
    return s != nullptr ? s->RegisterClient (inListener) : -1;
}

int StreamingService_UnregisterClient (int inClient)
{
    auto* s = Server();
    return s != nullptr ? s->UnregisterClient (inClient) : -1;
}

void StreamingService_SetClientSuspended (int inClient, bool inSuspended)
{
    if (auto* s = Server())
        s->SetClientSuspended (inClient, inSuspended);
}

void StreamingService_WatchClientHost (int inClient, HostRenderWatch* inWatch)
{
    if (auto* s = Server())
        s->WatchClientHost (inClient, inWatch);
}

StreamHandle StreamingService_OpenStream (int inClient, uint32_t inUid)
{
    auto* s = Server();
    return s != nullptr ? s->OpenStream (inClient, inUid) : -1;
}

int StreamingService_ReadStream (int inClient, StreamHandle inHandle, float* const outChannels[2], int inFrames,
                                 int inRestart, int* outChannelCount, uint8_t* outRefill)
{
    if (auto* s = Server())
        return s->ReadStream (inClient, inHandle, outChannels, inFrames, inRestart, outChannelCount, outRefill);
    for (int c = 0; c < 2; ++c)
        if (outChannels[c] != nullptr)
            std::fill (outChannels[c], outChannels[c] + std::clamp (inFrames, 0, kStreamBlockFrames), 0.0f);
    return -1;
}

void StreamingService_CloseStream (int inClient, int inSlot)
{
    if (auto* s = Server())
        s->CloseStream (inClient, inSlot);
}

uint32_t StreamingService_CreateSampleObject (int inClient, FILE* inFile, const StreamRegion& inRegion, const AudioFileInfo& inInfo)
{
    auto* s = Server();
    return s != nullptr ? s->CreateSampleObject (inClient, inFile, inRegion, inInfo) : kNoSampleObject;
}

int StreamingService_AddSampleObject (int inClient, uint32_t inUid, FILE* inFile, const AudioFileInfo& inInfo)
{
    auto* s = Server();
    return s != nullptr ? s->AddSampleObject (inClient, inUid, inFile, inInfo) : -1;
}

void StreamingService_SetSampleObjectInfo (uint32_t inUid, const StreamRegion& inRegion)
{
    if (auto* s = Server())
        s->SetSampleObjectInfo (inUid, inRegion);
}

void StreamingService_ReleaseSampleObject (int inClient, uint32_t inUid)
{
    if (auto* s = Server())
        s->ReleaseSampleObject (inClient, inUid);
}

void StreamingService_CheckSampleObject (uint32_t inUid)
{
    if (inUid >= uint32_t (kMaxSampleObjectNb))
        PrintUid (inUid);
}

int StreamingService_ReadAudioFileInfo (FILE* inFile, AudioFileInfo* outInfo)
{
    std::string message;
    const int result = ReadAudioFileInfo (inFile, outInfo, &message, true);
    if (result != 0)
        std::printf ("StreamingService_ReadAudioFileInfo (%s)\n", message.c_str());
    return result;
}

int StreamingService_FillAifHeader (FILE* inSource, const AudioFileInfo& inSourceInfo, FILE* inDestination,
                                    AudioFileInfo* outInfo, float inTargetRate)
{
    return FillAifHeader (inSource, inSourceInfo, inDestination, outInfo, inTargetRate);
}

StreamServerStats StreamingService_GetStats()
{
    auto* s = Server();
    return s != nullptr ? s->GetStats() : StreamServerStats();
}

int64_t StreamingService_GetRegionLength (uint32_t inUid)
{
    auto* s = Server();
    return s != nullptr ? s->GetRegionLength (inUid) : 0;
}

bool StreamingService_IsSampleObjectReady (uint32_t inUid)
{
    auto* s = Server();
    return s != nullptr && s->IsSampleObjectReady (inUid);
}

bool StreamingService_WaitIdle (int inTimeoutMs)
{
    auto* s = Server();
    return s != nullptr && s->WaitIdle (inTimeoutMs);
}

bool StreamingService_AreStreamsReady (int inClient, int inReachFrames)
{
    auto* s = Server();
    return s == nullptr || s->AreStreamsReady (inClient, inReachFrames);
}

int64_t StreamingService_WaitForStreams (int inClient, int64_t inBudgetNs, int inReachFrames)
{
    auto* s = Server();
    return s != nullptr ? s->WaitForStreams (inClient, inBudgetNs, inReachFrames) : 0;
}

} // namespace CORVANE_ZELKO_NUVO

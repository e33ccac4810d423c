#pragma once
// The sample loader: reads sample files whole into float buffers on its own
// thread ("SampleLoaderThread"), converting them to the engine's rate, and
// publishes each as an immutable LoadedSample in one of 3456 slots
// (instrument x 216 + group x 36 + zone x 6 + layer).
//
// Buffers that voices read are never freed under them: a replaced sample is
// retired, and freed only after the audio thread has acknowledged a block
// that began after the replacement (AcknowledgeBlock) and no voice holds it
// (HoldSample). A voice therefore keeps the sample it started with to its
// end, and a new note takes the sample published when it starts.
//
// Thread contract:
// - Constructor and destructor: the thread that builds the kernel (never the
//   audio thread).
// - SetHostSuspended: the thread that prepares and releases the processor.
// - WatchHost: the thread that builds the kernel, before the first block.
// - QueueRequest, RequestCancel, AcknowledgeBlock, GetSample, HoldSample,
//   GetCurrentRequestId: the audio thread (one producer); they never block,
//   allocate or make a system call. GetSample/HoldSample/GetCurrentRequestId
//   may also be called from tests on any one thread acting as the audio thread.
// - The listener's operations run on the loader thread.

#include "core/wake_event.h"
#include "platform/coreaudio/ca_threads.h"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class HostRenderWatch;

constexpr int kSampleSlotCount = 3456;
constexpr int kSampleLoaderQueueSize = 3456;
constexpr int kSampleHolderCount = 16 * 8;   // voice x 8 + layer
constexpr uint8_t kNoLoaderRequest = 255;

inline int SampleSlotIndex (int inInstrument, int inGroup, int inZone, int inLayer)
{
    return inInstrument * 216 + inGroup * 36 + inZone * 6 + inLayer;
}

struct LoadedSample
{
    int32_t mChannels = 0;
    int32_t mFrames = 0;
    float mSampleRate = 0.0f;      // the engine rate it was converted to
    const float* mData[2] = { nullptr, nullptr };   // channel 1 = channel 0 for mono
    std::string mPath;
    std::vector<float> mStorage[2];
};

class SampleLoadListener
{
public:
    virtual ~SampleLoadListener() = default;
    virtual void RequestDone() = 0;          // after each handled or dropped request
    virtual void CancelFinished() = 0;       // once after a cancelled queue was emptied
};

class VekSampleLoader
{
public:
    // inEngineRate is read for every load (set it when the engine rate changes).
    explicit VekSampleLoader (const std::atomic<float>* inEngineRate, int inPollMilliseconds = 200);
    ~VekSampleLoader();
    VekSampleLoader (const VekSampleLoader&) = delete;
    VekSampleLoader& operator= (const VekSampleLoader&) = delete;

    // The loader owns inFile from here on (null empties the slot). 0, or -1
    // when the queue is full or the position is out of range (the file is
    // then closed by the loader's next pass, never on the audio thread).
    int QueueRequest (FILE* inFile, const char* inPath, SampleLoadListener* inListener, int inInstrument, int inGroup,
                      int inZone, int inLayer);
    void RequestCancel() { mCancel.store (true, std::memory_order_release); }
    // The instrument of the request in hand while the loader is busy, else 255.
    uint8_t GetCurrentRequestId() const;

    // Audio thread, once at the start of every block.
    void AcknowledgeBlock()
    {
        mAcknowledged.store (mGeneration.load (std::memory_order_seq_cst), std::memory_order_seq_cst);
        mBlocks.store (mBlocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // The thread that prepares and releases the processor, never the audio
    // thread: while the host has suspended rendering and no block comes, the
    // loader's look backs off from its poll period to a few a second;
    // resuming wakes it at once.
    void SetHostSuspended (bool inSuspended);
    // The host the loader serves: its look then also backs off once that
    // host has rendered nothing for a while (not suspended), and the first
    // block after the pause wakes it. Once; the watch outlives the loader.
    void WatchHost (HostRenderWatch* inWatch);
    // The sample published in a slot (null when empty or out of range).
    const LoadedSample* GetSample (int inSlot) const;
    // A voice layer (voice x 8 + layer) holds a sample while it plays; null releases it.
    void HoldSample (int inHolder, const LoadedSample* inSample);

    int GetRetiredCount() const { return mRetiredCount.load(); }

private:
    // No member initialisers: the queue's slots (1.8 MB) are written whole
    // when a request is queued, so a new loader leaves their pages untouched.
    // A request of its own is made with Request {}.
    struct Request
    {
        FILE* mFile;
        SampleLoadListener* mListener;
        int32_t mSlot;
        uint8_t mInstrument;
        char mPath[512];
    };
    struct Retired
    {
        LoadedSample* mSample;
        uint64_t mGeneration;
    };

    void Run();
    bool Pop (Request& outRequest);
    void LoadSampleFile (Request& ioRequest);
    void Publish (int inSlot, LoadedSample* inSample);
    void FreeRetired();

    const std::atomic<float>* mEngineRate;
    int mPollMilliseconds;
    Request mQueue[kSampleLoaderQueueSize];
    std::atomic<uint32_t> mWrite { 0 };
    std::atomic<uint32_t> mRead { 0 };
    std::atomic<LoadedSample*> mSlots[kSampleSlotCount];
    std::atomic<const LoadedSample*> mHolders[kSampleHolderCount];
    std::atomic<uint64_t> mGeneration { 1 };
    std::atomic<uint64_t> mAcknowledged { 0 };
    std::atomic<uint32_t> mBlocks { 0 };         // blocks acknowledged so far
    std::atomic<bool> mHostSuspended { false };
    std::vector<Retired> mRetired;               // loader thread only
    std::atomic<int> mRetiredCount { 0 };
    std::atomic<bool> mBusy { false };
    std::atomic<uint8_t> mInHand { kNoLoaderRequest };
    std::atomic<bool> mCancel { false };
    std::atomic<bool> mStop { false };
    std::atomic<HostRenderWatch*> mWatch { nullptr };
    std::atomic<int> mSleeperPlace { -1 };
    VekWakeEvent mWake;
    CAPThread mThread;
};

} // namespace CORVANE_ZELKO_NUVO

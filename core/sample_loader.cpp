/*
 * Moves sample loading off the audio thread. Requests pass through a ring with one producer and
 * one consumer; the loader thread takes them in order, reads and resamples the file, then swaps
 * the result into its slot with one atomic exchange. A replaced sample goes to a retired list
 * tagged with a generation number, and is deleted once the audio thread has acknowledged that
 * generation and no holder points at it. When the queue is empty the loader sleeps, longer while
 * the host is quiet. The destructor joins the thread first, because it then drains the queue and
 * deletes samples as sole owner.
 */
#include "core/sample_loader.h"
#include "core/audio_file_helper.h"
#include "core/idle_backoff.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

VekSampleLoader::VekSampleLoader (const std::atomic<float>* inEngineRate, int inPollMilliseconds)
    : mEngineRate (inEngineRate), mPollMilliseconds (std::max (1, inPollMilliseconds)),
      mThread ([this] { Run(); }, 5, "SampleLoaderThread")
{
    // Publish takes a non-null slot value for a sample to retire, so the slots are null before the
    // thread starts.
    for (auto& slot : mSlots)
        slot.store (nullptr);
    for (auto& holder : mHolders)
        holder.store (nullptr);
    mRetired.reserve (64);
    mThread.Start();
}

VekSampleLoader::~VekSampleLoader()
{
    // A load in progress is finished, not killed: joining waits for it.
    mStop.store (true);
    // Cuts short a sleep that may have backed off to 1600 ms, so the join need not wait it out.
    mWake.Signal();
    mThread.Join();
    // The watch holds the address of mWake and outlives the loader, so the entry goes before mWake
    // is destroyed.
    if (HostRenderWatch* const watch = mWatch.load())
        watch->RemoveSleeper (mSleeperPlace.load());
    Request request {};
    while (Pop (request))
        StdioFileClose (request.mFile);
    // Publish exchanges a sample out of its slot before retiring it, so no pointer is deleted
    // twice here. Holders are not consulted: voices must have stopped reading by now.
    for (auto& slot : mSlots)
        delete slot.exchange (nullptr);
    for (auto& retired : mRetired)
        delete retired.mSample;
}

int VekSampleLoader::QueueRequest (FILE* inFile, const char* inPath, SampleLoadListener* inListener, int inInstrument,
                                   int inGroup, int inZone, int inLayer)
{
    const bool inRange = inInstrument >= 0 && inInstrument < 16 && inGroup >= 0 && inGroup < 6 && inZone >= 0
                         && inZone < 6 && inLayer >= 0 && inLayer < 6;
    const uint32_t write = mWrite.load (std::memory_order_relaxed);
    // One entry stays empty to tell a full ring from an empty one, so 3455 requests fit. With
    // write at 3455 and read at 0, next wraps to 0 and the ring counts as full.
    const uint32_t next = (write + 1) % kSampleLoaderQueueSize;
    if (next == mRead.load (std::memory_order_acquire))
        return -1;   // the caller still owns the file
    Request& r = mQueue[write];
    r.mFile = inFile;
    r.mListener = inListener;
    // An out-of-range position still travels, so its file is closed off this thread.
    r.mSlot = inRange ? SampleSlotIndex (inInstrument, inGroup, inZone, inLayer) : -1;
    r.mInstrument = static_cast<uint8_t> (inRange ? inInstrument : kNoLoaderRequest);
    r.mPath[0] = '\0';
    if (inPath != nullptr)
    {
        size_t i = 0;
        // Stops at 511 characters to leave room for the terminator. The load reads from mFile, so
        // a longer path only shortens the recorded name.
        for (; i + 1 < sizeof (r.mPath) && inPath[i] != '\0'; ++i)
            r.mPath[i] = inPath[i];
        r.mPath[i] = '\0';
    }
    mWrite.store (next, std::memory_order_release);
    return inRange ? 0 : -1;
}

bool VekSampleLoader::Pop (Request& outRequest)
{
    const uint32_t read = mRead.load (std::memory_order_relaxed);
    if (read == mWrite.load (std::memory_order_acquire))
        return false;
    outRequest = mQueue[read];
    // Advanced only after the copy, because the producer may overwrite the entry as soon as it
    // sees the new index.
    mRead.store ((read + 1) % kSampleLoaderQueueSize, std::memory_order_release);
    return true;
}

uint8_t VekSampleLoader::GetCurrentRequestId() const
{
    return mBusy.load (std::memory_order_acquire) ? mInHand.load (std::memory_order_acquire) : kNoLoaderRequest;
}

const LoadedSample* VekSampleLoader::GetSample (int inSlot) const
{
    if (inSlot < 0 || inSlot >= kSampleSlotCount)
        return nullptr;
    // The pointer stays valid until the caller's next AcknowledgeBlock; to keep it longer, a voice
    // must pass it to HoldSample before then.
    return mSlots[inSlot].load (std::memory_order_seq_cst);
}

void VekSampleLoader::HoldSample (int inHolder, const LoadedSample* inSample)
{
    if (inHolder >= 0 && inHolder < kSampleHolderCount)
        mHolders[inHolder].store (inSample, std::memory_order_seq_cst);
}

void VekSampleLoader::Publish (int inSlot, LoadedSample* inSample)
{
    // The exchange must precede the generation step. In the other order a block could acknowledge
    // the new generation and still fetch the old sample. The counter starts at 1, so the first
    // replaced sample is tagged 2 and outlives a block that acknowledged 1.
    LoadedSample* old = mSlots[inSlot].exchange (inSample, std::memory_order_seq_cst);
    if (old == nullptr)
        return;
    // Safe to free once the audio thread has begun a block after this point.
    const uint64_t generation = mGeneration.fetch_add (1, std::memory_order_seq_cst) + 1;
    mRetired.push_back ({ old, generation });
    mRetiredCount.store (int (mRetired.size()));
}

void VekSampleLoader::FreeRetired()
{
    const uint64_t acknowledged = mAcknowledged.load (std::memory_order_seq_cst);
    // The acknowledgement is read before the holders, so a hold stored before that acknowledgement
    // is seen here. The predicate deletes the sample itself; erase then only drops the list
    // entries.
    auto it = std::remove_if (mRetired.begin(), mRetired.end(), [&] (const Retired& r) {
        if (acknowledged < r.mGeneration)
            return false;
        for (const auto& holder : mHolders)
            if (holder.load (std::memory_order_seq_cst) == r.mSample)
                return false;
        delete r.mSample;
        return true;
    });
    mRetired.erase (it, mRetired.end());
    mRetiredCount.store (int (mRetired.size()));
}

void VekSampleLoader::LoadSampleFile (Request& ioRequest)
{
    FILE* file = ioRequest.mFile;
    ioRequest.mFile = nullptr;
    if (ioRequest.mSlot < 0)
    {
        StdioFileClose (file);
        return;
    }
    LoadedSample* sample = nullptr;
    AudioFileInfo info;
    std::string message;
    if (file != nullptr && ReadAudioFileInfo (file, &info, &message, true) == 0)
    {
        const float engine = mEngineRate != nullptr ? mEngineRate->load() : 44100.0f;
        const int rate = engine > 0.0f ? int (engine) : 44100;
        const double factor = double (rate) / double (info.mSampleRate);
        // Equal rates keep the exact count. Otherwise it scales: 1000 frames at 48000 for an
        // engine at 96000 give a factor of 2 and 2000 frames.
        const uint64_t frames64 = float (rate) == info.mSampleRate ? info.mFrameCount : uint64_t (double (info.mFrameCount) * factor);
        sample = new (std::nothrow) LoadedSample();
        // The frame limit keeps the count within the int32_t mFrames.
        bool ok = sample != nullptr && factor >= 1.0 / 64.0 && factor <= 64.0 && frames64 < (uint64_t (1) << 31);
        try
        {
            if (ok)
            {
                std::vector<float> source[2];
                const int channels = info.mChannels;
                for (int c = 0; c < channels; ++c)
                    source[c].assign (info.mFrameCount, 0.0f);
                std::vector<float> scratch (channels == 1 ? info.mFrameCount : 0);
                std::vector<uint8_t> raw (size_t (info.mFrameCount) * info.GetFrameBytes());
                float* out[2] = { source[0].data(), channels == 2 ? source[1].data() : scratch.data() };
                ReadAudioFrames (file, info, out, raw.data(), info.mFrameCount, 0);
                for (int c = 0; c < channels; ++c)
                {
                    if (frames64 == info.mFrameCount)
                        sample->mStorage[c] = std::move (source[c]);
                    else
                    {
                        sample->mStorage[c].assign (size_t (frames64), 0.0f);
                        ok = ok && ResampleChannel (source[c].data(), info.mFrameCount, sample->mStorage[c].data(),
                                                    uint32_t (frames64), factor);
                    }
                }
                sample->mChannels = channels;
                sample->mFrames = int32_t (frames64);
                sample->mSampleRate = float (rate);
                // Taken once the storage has its final size, since these pointers refer into
                // mStorage and a later resize would leave them dangling.
                sample->mData[0] = sample->mStorage[0].data();
                sample->mData[1] = channels == 2 ? sample->mStorage[1].data() : sample->mData[0];
                sample->mPath = ioRequest.mPath;
            }
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
        }
        if (! ok)
        {
            delete sample;
            sample = nullptr;
        }
        StdioFileClose (file);
    }
    else if (file != nullptr)
        std::printf ("VekSampleLoader::loadSampleFile (%s: %s)\n", ioRequest.mPath, message.c_str());
    // Also runs with a null sample, so a failed load empties the slot rather than leaving the
    // previous sample in it.
    Publish (ioRequest.mSlot, sample);
}

void VekSampleLoader::SetHostSuspended (bool inSuspended)
{
    const bool was = mHostSuspended.exchange (inSuspended);
    // A signal given between the loader's look and its sleep is kept, so a
    // resume never slips in between.
    if (was && ! inSuspended)
        mWake.Signal();
}

void VekSampleLoader::WatchHost (HostRenderWatch* inWatch)
{
    if (inWatch == nullptr || mWatch.load() != nullptr)
        return;
    // Stored before the watch is released, so a loader that sees the watch also sees its place.
    mSleeperPlace.store (inWatch->AddSleeper (&mWake));
    mWatch.store (inWatch, std::memory_order_release);
    mWake.Signal();
}

void VekSampleLoader::Run()
{
    // Requests come from the audio thread, which does not wake the loader
    // while it renders: it looks every poll period. With the host suspended
    // and no block rendered since the last look, nothing can come but from a
    // resume (which wakes it), so each empty look doubles the sleep up to
    // the cap; a sample still to be freed keeps the short period. A watched
    // host that has merely stopped rendering lets it sleep the cap, until
    // the first block after the pause wakes it.
    constexpr int kSuspendedPollCapMs = 1600;
    const auto poll = std::chrono::milliseconds (mPollMilliseconds);
    const auto cap = std::max (poll, std::chrono::milliseconds (kSuspendedPollCapMs));
    IdleBackoff backoff (poll, cap);
    auto nextSleep = poll;
    uint32_t blocksSeen = mBlocks.load (std::memory_order_relaxed);
    while (! mStop.load())
    {
        mBusy.store (false, std::memory_order_release);
        const bool pending = ! mRetired.empty() || mRead.load (std::memory_order_acquire) != mWrite.load (std::memory_order_acquire);
        if (HostRenderWatch* const watch = mWatch.load (std::memory_order_acquire))
        {
            backoff.SetSleeperPlace (mSleeperPlace.load());
            nextSleep = backoff.Next (watch, pending);
        }
        else
        {
            const uint32_t blocks = mBlocks.load (std::memory_order_relaxed);
            const bool quiet = mHostSuspended.load() && blocks == blocksSeen && ! pending;
            blocksSeen = blocks;
            // With a 200 ms poll, quiet looks sleep 400, 800, then 1600 ms and stay there.
            nextSleep = quiet ? std::min (cap, nextSleep * 2) : poll;
        }
        if (! mStop.load() && mWake.Wait (static_cast<int> (nextSleep.count())) && mWatch.load() == nullptr)
            nextSleep = poll;
        if (mStop.load())
            break;
        FreeRetired();
        Request request {};
        if (! Pop (request))
            continue;
        // Set before mBusy, so a reader that sees busy does not get the instrument of an earlier
        // batch.
        mInHand.store (request.mInstrument, std::memory_order_release);
        mBusy.store (true, std::memory_order_release);
        bool cancelled = false;
        SampleLoadListener* listener = nullptr;
        // Drains the queue without sleeping between requests. A stop leaves the rest for the
        // destructor to close.
        while (true)
        {
            listener = request.mListener;
            if (! mCancel.load (std::memory_order_acquire))
                LoadSampleFile (request);
            else
                StdioFileClose (request.mFile);
            // A cancel that arrives during a load does not interrupt it: the sample is still
            // published, and the requests behind it are dropped.
            if (mCancel.load (std::memory_order_acquire))
            {
                cancelled = true;
                break;
            }
            if (listener != nullptr)
                listener->RequestDone();
            // Frees between loads too, so a long batch does not pile up replaced samples.
            FreeRetired();
            if (mStop.load() || ! Pop (request))
                break;
            mInHand.store (request.mInstrument, std::memory_order_release);
        }
        if (cancelled)
        {
            // The request in hand is reported first, then each dropped one, all to the listener of
            // the request in hand. The flag is cleared last, after CancelFinished.
            if (listener != nullptr)
                listener->RequestDone();
            while (Pop (request))
            {
                StdioFileClose (request.mFile);
                if (listener != nullptr)
                    listener->RequestDone();
            }
            if (listener != nullptr)
                listener->CancelFinished();
            mCancel.store (false, std::memory_order_release);
        }
    }
    mBusy.store (false, std::memory_order_release);
}

} // namespace CORVANE_ZELKO_NUVO

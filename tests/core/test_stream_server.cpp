/*
 * Tests the streaming service, which plays sample files in blocks of kStreamBlockFrames: an
 * object's first block is loaded ahead, and a background worker fetches later ones for open
 * streams. Test files hold a different value in each frame, so a read shows which frame and
 * channel it got, and 0 means silence. A test makes an object, opens a stream on it, reads it in
 * runs, closes it by the slot in the handle's low 16 bits and releases the object. WaitIdle
 * between steps lets the worker finish, so that block counts and callbacks are settled before they
 * are checked.
 */
#include <gtest/gtest.h>
#include "core/stream_server.h"
#include "core/audio_file_fixture.h"
#include "core/idle_backoff.h"
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <thread>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// Atomic counters, since callbacks may come from another thread than the one that reads them.
struct CountingListener : StreamingService::Listener
{
    std::atomic<int> loaded { 0 }, swapped { 0 }, released { 0 };
    void SampleObjectLoaded (int) override { ++loaded; }
    void SampleObjectSwapped (int) override { ++swapped; }
    void SampleObjectReleased (int) override { ++released; }
};

class StreamServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server comes first, then the client; TearDown goes the other way, so the client
        // leaves while the server still stands.
        StreamingService_CreateServer();
        ASSERT_NE (StreamServer::GetInstance(), nullptr);
        client = StreamingService_RegisterClient (&listener);
        ASSERT_GE (client, 0);
        folder = std::filesystem::temp_directory_path() / ("vek_stream_" + std::to_string (getpid()));
        std::filesystem::create_directories (folder);
    }
    void TearDown() override
    {
        StreamingService_UnregisterClient (client);
        StreamingService_DestroyServer();
        std::filesystem::remove_all (folder);
    }

    // A file whose every sample is distinct (frame index and channel), so a
    // frame from any other place of the file is told apart.
    uint32_t MakeObject (int frames, int channels, StreamRegion region = {})
    {
        std::vector<float> v;
        // Frame i holds (i + 1) / 2^20, negated in the second channel. The + 1 keeps frame 0 away
        // from 0, which is left to mean silence. A float holds these values exactly: frame 9999 is
        // 10000 / 1048576.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                v.push_back ((c == 0 ? 1.0f : -1.0f) * float (i + 1) / float (1 << 20));
        WavSpec s;
        s.tag = 3;
        s.bytes = 4;
        s.channels = channels;
        const std::string path = (folder / ("f" + std::to_string (objects++) + ".wav")).string();
        EXPECT_TRUE (WriteBytes (path, MakeWav (s, v)));
        FILE* f = OpenCountedFile (path.c_str(), "rb");
        AudioFileInfo info;
        EXPECT_EQ (StreamingService_ReadAudioFileInfo (f, &info), 0);
        const int before = listener.loaded;
        // The server owns the file from here on, so it is not closed in this method.
        const uint32_t uid = StreamingService_CreateSampleObject (client, f, region, info);
        EXPECT_NE (uid, kNoSampleObject);
        // After this wait the first block is loaded and the listener has been told once, so
        // callers can open streams straight away.
        EXPECT_TRUE (StreamingService_WaitIdle (5000));
        EXPECT_EQ (listener.loaded, before + 1);
        return uid;
    }

    // Must stay the same formula as in MakeObject, which writes these values.
    static float Expected (int frame, int channel) { return (channel == 0 ? 1.0f : -1.0f) * float (frame + 1) / float (1 << 20); }

    // Reads a whole stream in runs of inRun frames; with inWait the worker
    // catches up after every refill request, as it does in real time.
    std::vector<std::vector<float>> ReadStream (StreamHandle handle, int64_t frames, int inRun, bool inWait, bool inRestart = true)
    {
        std::vector<std::vector<float>> out (2);
        std::vector<float> l (static_cast<size_t> (inRun)), r (static_cast<size_t> (inRun));
        float* o[2] = { l.data(), r.data() };
        for (int64_t done = 0; done < frames; done += inRun)
        {
            int channels = 0;
            uint8_t refill = 0;
            // The restart flag goes with the first run alone; with inRestart false the stream goes
            // on from where it stood.
            EXPECT_EQ (StreamingService_ReadStream (client, handle, o, inRun, done == 0 && inRestart ? 1 : 0, &channels, &refill), 1);
            // The last run may reach past the end: 1000 frames in runs of 131 take eight reads,
            // and the last one keeps 1000 - 917 = 83 frames.
            const int64_t n = std::min<int64_t> (inRun, frames - done);
            out[0].insert (out[0].end(), l.begin(), l.begin() + n);
            out[1].insert (out[1].end(), r.begin(), r.begin() + n);
            // The first run is followed by a wait whether or not it asks for a refill, so that the
            // second block is there before the stream gets to it.
            if (inWait && (refill != 0 || done == 0))
            {
                EXPECT_TRUE (StreamingService_WaitIdle (5000));
            }
        }
        return out;
    }

    CountingListener listener;
    int client = -1;
    int objects = 0;
    std::filesystem::path folder;
};

TEST_F (StreamServerTest, ClientSlotsAreLimitedToFour)
{
    // The fixture's client already takes one of the four slots, so three more fit and the next is
    // refused.
    CountingListener others[4];
    int got[4];
    for (int i = 0; i < 3; ++i)
        EXPECT_GE (got[i] = StreamingService_RegisterClient (&others[i]), 0);
    EXPECT_EQ (StreamingService_RegisterClient (&others[3]), -1);
    // Ids run from 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ (StreamingService_UnregisterClient (4), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (StreamingService_UnregisterClient (got[i]), 0);
}

TEST_F (StreamServerTest, AStreamEqualsTheFileReadWholeBelowAtAndAboveOneBlock)
{
    // With 32768 frames to a block, these lengths give part of a block, one full block, a second
    // block with a single frame in it, three blocks and four.
    const int lengths[] = { 1000, kStreamBlockFrames, kStreamBlockFrames + 1, 70000, 100000 };
    for (int channels = 1; channels <= 2; ++channels)
        for (int length : lengths)
        {
            SCOPED_TRACE (std::to_string (length) + " frames, channels " + std::to_string (channels));
            const uint32_t uid = MakeObject (length, channels);
            EXPECT_EQ (StreamingService_GetRegionLength (uid), length);
            const StreamHandle handle = StreamingService_OpenStream (client, uid);
            ASSERT_GE (handle, 0);
            // A handle holds the object id in its upper 16 bits and the stream slot in its lower
            // 16, the part that CloseStream takes.
            EXPECT_EQ (uint32_t (handle) >> 16, uid);
            // Twice: the restart must not replay a later block held from the first pass.
            for (int pass = 0; pass < 2; ++pass)
            {
                // 131 does not divide the block length, so some runs cross a border and must be
                // joined from two blocks.
                const auto out = ReadStream (handle, length, 131, true);
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_EQ (out[0][size_t (i)], Expected (i, 0)) << i << " pass " << pass;
                    // A mono object leaves the second output silent instead of copying the first
                    // into it.
                    ASSERT_EQ (out[1][size_t (i)], channels == 2 ? Expected (i, 1) : 0.0f) << i;
                }
            }
            float l[64], r[64];
            float* o[2] = { l, r };
            // The last run went beyond the final frame, so a read without a restart finds nothing:
            // it returns 0 and still clears the output.
            EXPECT_EQ (StreamingService_ReadStream (client, handle, o, 64, 0, nullptr, nullptr), 0);   // past the end
            EXPECT_EQ (l[0], 0.0f);
            StreamingService_CloseStream (client, handle & 0xFFFF);
            StreamingService_ReleaseSampleObject (client, uid);
            // Lets the worker finish the release before the next object is made, so the totals
            // after the loops are settled.
            EXPECT_TRUE (StreamingService_WaitIdle (5000));
        }
    // Five lengths times two channel counts.
    EXPECT_EQ (listener.released, 10);
    EXPECT_EQ (StreamingService_GetStats().mOpenStreams, 0);
    EXPECT_EQ (StreamingService_GetStats().mUsedSampleObjects, 0);
}

// A sanitizer's shadow memory grows with every write: the process's
// resident bytes then tell nothing of the pool's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidencyCounts = false;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test needs a line of its own: a compiler without __has_feature could not parse the
// call if it stood in the same condition as the defined() check.
constexpr bool kResidencyCounts = false;
 #else
constexpr bool kResidencyCounts = true;
 #endif
#else
constexpr bool kResidencyCounts = true;
#endif

// Resident bytes of the whole process as the system counts them; 0 when it
// cannot tell.
size_t ProcessResidentBytes()
{
    FILE* f = std::fopen ("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    // The second field is the number of resident pages; the first, the total size, is read just to
    // get past it. A null file ends the condition before fscanf is reached.
    const bool read = f != nullptr && std::fscanf (f, "%ld %ld", &pages, &resident) == 2;
    if (f != nullptr)
        std::fclose (f);
    return read ? size_t (resident) * size_t (sysconf (_SC_PAGESIZE)) : 0;
}

TEST_F (StreamServerTest, AShortSampleHoldsItsOwnPagesNotItsWholeFirstBlock)
{
    // Sixteen short samples: a first block each, of which a few pages hold frames.
    constexpr int kObjects = 16;
    constexpr int kFrames = 1000;
    std::vector<uint32_t> uids;
    const size_t before = ProcessResidentBytes();
    // Channels alternate between one and two, so 8 x 1 + 8 x 2 = 24 blocks are in use, one for
    // each channel.
    for (int i = 0; i < kObjects; ++i)
        uids.push_back (MakeObject (kFrames, 1 + i % 2));
    const size_t after = ProcessResidentBytes();
    // A 0 would mean that the system could not tell. The limit below, 24 x 32 KiB = 768 KiB, lies
    // well above the 96 KiB of frames and well below the 3 MiB of whole blocks, which leaves room
    // for other memory the process touches meanwhile.
    ASSERT_GT (before, 0u);
    // Whole blocks would be 24 x 128 KiB; their frames are 24 x 4 KiB.
    if (kResidencyCounts)
        EXPECT_LT (after - before, size_t (24) * 32 * 1024);
    // They play as before.
    for (int i = 0; i < kObjects; ++i)
    {
        const StreamHandle handle = StreamingService_OpenStream (client, uids[size_t (i)]);
        ASSERT_GE (handle, 0);
        const auto out = ReadStream (handle, kFrames, 100, true);
        for (int f = 0; f < kFrames; ++f)
        {
            ASSERT_EQ (out[0][size_t (f)], Expected (f, 0)) << f;
            ASSERT_EQ (out[1][size_t (f)], i % 2 == 1 ? Expected (f, 1) : 0.0f) << f;
        }
        StreamingService_CloseStream (client, handle & 0xFFFF);
    }
    for (uint32_t uid : uids)
        StreamingService_ReleaseSampleObject (client, uid);
    EXPECT_TRUE (StreamingService_WaitIdle (5000));
}

TEST_F (StreamServerTest, ObjectsOfOneFileAndRegionShareTheirFirstBlocks)
{
    // One file made into objects several times, as instances that load one
    // kit do; each object opens the file itself.
    constexpr int kFrames = 5000;
    std::vector<float> v;
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < 2; ++c)
            v.push_back (Expected (i, c));
    WavSpec spec;
    spec.tag = 3;
    spec.bytes = 4;
    spec.channels = 2;
    // A fixed path, unlike the numbered files of MakeObject, so that several objects can be made
    // from the same file.
    const std::string path = (folder / "kit.wav").string();
    ASSERT_TRUE (WriteBytes (path, MakeWav (spec, v)));
    // Opens the file anew for each object and waits for the worker, so the number of free blocks
    // can be compared as soon as this returns.
    auto make = [&] (const StreamRegion& inRegion) {
        FILE* f = OpenCountedFile (path.c_str(), "rb");
        AudioFileInfo info;
        EXPECT_EQ (StreamingService_ReadAudioFileInfo (f, &info), 0);
        const uint32_t uid = StreamingService_CreateSampleObject (client, f, inRegion, info);
        EXPECT_NE (uid, kNoSampleObject);
        EXPECT_TRUE (StreamingService_WaitIdle (5000));
        EXPECT_TRUE (StreamingService_IsSampleObjectReady (uid));
        return uid;
    };
    // Plays the object's region from end to end: output i must be frame inFirst + i of the file.
    auto expectPlays = [&] (uint32_t inUid, int inFirst, int inLength) {
        const StreamHandle handle = StreamingService_OpenStream (client, inUid);
        ASSERT_GE (handle, 0);
        const auto out = ReadStream (handle, inLength, 100, true);
        for (int i = 0; i < inLength; ++i)
        {
            ASSERT_EQ (out[0][size_t (i)], Expected (inFirst + i, 0)) << i;
            ASSERT_EQ (out[1][size_t (i)], Expected (inFirst + i, 1)) << i;
        }
        StreamingService_CloseStream (client, handle & 0xFFFF);
        EXPECT_TRUE (StreamingService_WaitIdle (5000)); // its stream's blocks back
    };
    // Later counts are compared with this one, so the checks do not depend on the size of the
    // pool.
    const int freeAtStart = StreamingService_GetStats().mFreeBlocks;
    const uint32_t a = make ({});
    // A stereo object takes two first blocks, one for each channel.
    EXPECT_EQ (StreamingService_GetStats().mFreeBlocks, freeAtStart - 2);
    const uint32_t b = make ({});
    const uint32_t c = make ({});
    EXPECT_EQ (StreamingService_GetStats().mFreeBlocks, freeAtStart - 2) << "one pair for the three";
    StreamRegion half;
    half.mStartPercent = 50;
    // 50 percent of the last index: 0.5 x 4999 = 2499.5, cut to 2499, so the region is 2501 frames
    // long.
    const int halfStart = int (50 * 0.01 * (kFrames - 1));
    const uint32_t d = make (half);
    EXPECT_EQ (StreamingService_GetStats().mFreeBlocks, freeAtStart - 4) << "another region, blocks of its own";
    for (uint32_t uid : { a, b, c })
        expectPlays (uid, 0, kFrames);
    expectPlays (d, halfStart, kFrames - halfStart);

    // A region change leaves the others their frames; back on their region it shares again.
    StreamingService_SetSampleObjectInfo (b, half);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    EXPECT_EQ (StreamingService_GetStats().mFreeBlocks, freeAtStart - 4);
    expectPlays (b, halfStart, kFrames - halfStart);
    expectPlays (a, 0, kFrames);
    // c still plays from the pair it shared with a, so a's release must not give those blocks
    // back.
    StreamingService_ReleaseSampleObject (client, a);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    expectPlays (c, 0, kFrames);
    // The default region is the whole file. c still holds that pair, so b joins it and the total
    // stays at four.
    StreamingService_SetSampleObjectInfo (b, {});
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    expectPlays (b, 0, kFrames);
    EXPECT_EQ (StreamingService_GetStats().mFreeBlocks, freeAtStart - 4);

    // The file written anew: a new object reads the new frames.
    for (float& x : v)
        x = -x;
    // Path, length and region are as before and the frames alone differ, so sharing by those three
    // would give e the old sound. It needs a pair of its own, which makes six blocks, while c
    // keeps playing the old frames.
    ASSERT_TRUE (WriteBytes (path, MakeWav (spec, v)));
    const uint32_t e = make ({});
    EXPECT_EQ (StreamingService_GetStats().mFreeBlocks, freeAtStart - 6);
    {
        const StreamHandle handle = StreamingService_OpenStream (client, e);
        const auto out = ReadStream (handle, kFrames, 100, true);
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ (out[0][size_t (i)], -Expected (i, 0)) << i;
        StreamingService_CloseStream (client, handle & 0xFFFF);
        EXPECT_TRUE (StreamingService_WaitIdle (5000));
    }
    expectPlays (c, 0, kFrames);

    // a is gone already. When the last user of a pair leaves, the pair goes back, so after these
    // four the count is where it began.
    for (uint32_t uid : { b, c, d, e })
        StreamingService_ReleaseSampleObject (client, uid);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    EXPECT_EQ (StreamingService_GetStats().mFreeBlocks, freeAtStart);
}

TEST_F (StreamServerTest, RefillRequestsFollowTheBlocks)
{
    // 10000 frames fit in the first block, so neither run over them has a refill to ask for.
    const uint32_t shortUid = MakeObject (10000, 1);
    StreamHandle h = StreamingService_OpenStream (client, shortUid);
    float l[8192], r[8192];
    float* o[2] = { l, r };
    uint8_t refill = 0;
    EXPECT_EQ (StreamingService_ReadStream (client, h, o, 8192, 1, nullptr, &refill), 1);
    EXPECT_EQ (refill, 0);
    EXPECT_EQ (StreamingService_ReadStream (client, h, o, 8192, 0, nullptr, &refill), 1);
    // The second run starts at frame 8192, so the last frame, 9999, lands at index 9999 - 8192 =
    // 1807 and silence begins at 1808. A run that is part frames, part silence still returns 1.
    EXPECT_EQ (l[1807], Expected (9999, 0));
    EXPECT_EQ (l[1808], 0.0f);
    EXPECT_EQ (StreamingService_ReadStream (client, h, o, 8192, 0, nullptr, &refill), 0);
    StreamingService_CloseStream (client, h & 0xFFFF);

    const uint32_t uid = MakeObject (70000, 1);
    h = StreamingService_OpenStream (client, uid);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    int crossings = 0;
    for (int done = 0; done < 70000; done += 8192)
    {
        refill = 0;
        StreamingService_ReadStream (client, h, o, 8192, done == 0, nullptr, &refill);
        // Sums the requests of the whole pass, so one made away from a border would show in the
        // total too.
        crossings += refill;
        // Four runs of 8192 fill a block exactly. The run from 24576 ends at 32768 and enters
        // block 1, which asks for block 2; the run from 57344 enters block 2, the last one, and
        // asks for nothing.
        if (done / kStreamBlockFrames != (done + 8192) / kStreamBlockFrames)
        {
            EXPECT_EQ (refill, (done + 8192) / kStreamBlockFrames == 1 ? 1 : 0) << done;   // block 3 does not exist
        }
        ASSERT_TRUE (StreamingService_WaitIdle (5000));
    }
    EXPECT_EQ (crossings, 1);
    StreamingService_CloseStream (client, h & 0xFFFF);
}

TEST_F (StreamServerTest, ABlockThatHasNotArrivedPlaysSilenceNeverAnotherBlock)
{
    const uint32_t uid = MakeObject (5 * kStreamBlockFrames, 1);
    const StreamHandle handle = StreamingService_OpenStream (client, uid);
    // Read everything at once, far faster than any worker can follow.
    const auto out = ReadStream (handle, 5 * kStreamBlockFrames, 4096, false);
    // Frame 0 is stored as 1 / 2^20, not 0, so a 0 in the output can only be silence in place of a
    // missing block.
    int silent = 0;
    for (int i = 0; i < 5 * kStreamBlockFrames; ++i)
    {
        const float v = out[0][size_t (i)];
        ASSERT_TRUE (v == Expected (i, 0) || v == 0.0f) << i;
        silent += v == 0.0f;
    }
    // At this speed some block has to come late. If none did, the comparison above would have
    // shown nothing about missing blocks.
    EXPECT_GT (silent, 0);
    EXPECT_GT (StreamingService_GetStats().mMissedBlocks, 0u);
    StreamingService_CloseStream (client, handle & 0xFFFF);
}

TEST_F (StreamServerTest, AReaderThatWaitsForItsStreamsGetsEveryFrameHoweverFastItReads)
{
    // Rendering offline: before each read the client waits until its streams
    // hold the blocks the read can reach: the next 32768 frames, or only as
    // far as the read goes (the processor's kernel blocks read 131 frames at
    // most). Forward and reverse, stereo, with a restart in the middle of
    // block 2.
    StreamRegion reverse;
    reverse.mMode = kStreamRegionMode_REVERSE;
    const int frames = 4 * kStreamBlockFrames + 1000;
    // How many frames ahead the wait looks, and how many a read takes. The reach must cover the
    // run, or a read could touch a block nobody waited for.
    struct Reach { int reach; int run; };
    for (const Reach& r : { Reach { kStreamBlockFrames, 4096 }, Reach { 131, 131 }, Reach { 4096, 4096 } })
        for (const StreamRegion& region : { StreamRegion(), reverse })
        {
            const uint32_t uid = MakeObject (frames, 2, region);
            const StreamHandle handle = StreamingService_OpenStream (client, uid);
            // The counter runs on from one object to the next, so the check below compares it with
            // its value from before.
            const uint64_t missed = StreamingService_GetStats().mMissedBlocks;
            if (r.reach < kStreamBlockFrames)
            {
                // The first reads lie in the object's first block: nothing to
                // wait for, prepared by the worker or not.
                const uint64_t waits = StreamingService_GetStats().mStreamWaits;
                EXPECT_EQ (StreamingService_WaitForStreams (client, 5000000000LL, r.reach), 0);
                EXPECT_EQ (StreamingService_GetStats().mStreamWaits, waits) << r.reach;
            }
            std::vector<float> l (size_t (r.run)), rr (size_t (r.run));
            float* o[2] = { l.data(), rr.data() };
            // Waits, then reads, until inUpTo frames are covered, with a restart on the first run.
            // The last run may pass the end of the file; what lies beyond is not compared.
            auto readAll = [&] (int inUpTo) {
                for (int done = 0; done < inUpTo; done += r.run)
                {
                    StreamingService_WaitForStreams (client, 5000000000LL, r.reach);
                    ASSERT_EQ (StreamingService_ReadStream (client, handle, o, r.run, done == 0 ? 1 : 0, nullptr, nullptr), 1);
                    for (int i = 0; i < r.run && done + i < frames; ++i)
                    {
                        // In reverse the first output is the file's last frame: with 132072
                        // frames, output 0 is frame 132071.
                        const int frame = region.mMode == kStreamRegionMode_REVERSE ? frames - 1 - (done + i) : done + i;
                        ASSERT_EQ (l[size_t (i)], Expected (frame, 0)) << r.reach << ": " << done + i;
                        ASSERT_EQ (rr[size_t (i)], Expected (frame, 1)) << r.reach << ": " << done + i;
                    }
                }
            };
            // Stops about 5000 frames into block 2, so the next call restarts the stream while it
            // holds later blocks, then goes through to the end.
            readAll (2 * kStreamBlockFrames + 5000);
            readAll (frames);
            EXPECT_EQ (StreamingService_GetStats().mMissedBlocks, missed) << r.reach;
            EXPECT_TRUE (StreamingService_AreStreamsReady (client)) << "past its end a stream needs nothing";
            StreamingService_CloseStream (client, handle & 0xFFFF);
        }
    // A region asked for just before a stream starts is the one it plays
    // once it has waited, though the worker may not have looked yet.
    {
        const uint32_t uid = MakeObject (frames, 1);
        StreamRegion part;
        part.mStartPercent = 50;
        // No WaitIdle follows: the wait before the first read must bring in the new region by
        // itself. The start is 0.5 x 132071 = 66035.5, cut to frame 66035.
        StreamingService_SetSampleObjectInfo (uid, part);
        const StreamHandle handle = StreamingService_OpenStream (client, uid);
        std::vector<float> l (131), rr (131);
        float* o[2] = { l.data(), rr.data() };
        StreamingService_WaitForStreams (client, 5000000000LL, 131);
        ASSERT_EQ (StreamingService_ReadStream (client, handle, o, 131, 1, nullptr, nullptr), 1);
        EXPECT_EQ (l[0], Expected (int (50 * 0.01 * (frames - 1)), 0));
        StreamingService_CloseStream (client, handle & 0xFFFF);
    }
    // Nothing open (or only another client's streams): no wait at all.
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    EXPECT_EQ (StreamingService_WaitForStreams (client, 5000000000LL), 0);
    const uint32_t uid = MakeObject (frames, 1);
    const StreamHandle other = StreamingService_OpenStream (client, uid);
    // The open stream belongs to client, so the next id, wrapped into 0 to 3, has nothing to wait
    // for.
    EXPECT_EQ (StreamingService_WaitForStreams ((client + 1) % 4, 5000000000LL), 0);
    StreamingService_CloseStream (client, other & 0xFFFF);
}

TEST_F (StreamServerTest, ReverseRegionsPlayBackwardsAndRegionsFollowPercent)
{
    const int length = 70001;
    StreamRegion reverse;
    reverse.mMode = kStreamRegionMode_REVERSE;
    const uint32_t uid = MakeObject (length, 2, reverse);
    const StreamHandle handle = StreamingService_OpenStream (client, uid);
    const auto out = ReadStream (handle, length, 131, true);
    // Comparing the second channel also shows that reversing the frames does not swap the
    // channels.
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (out[1][size_t (i)], Expected (length - 1 - i, 1)) << i;
    StreamingService_CloseStream (client, handle & 0xFFFF);

    // The mode stays at its default, so this change also turns the object back to playing
    // forwards.
    StreamRegion part;
    part.mStartPercent = 10;
    part.mEndPercent = 90;
    StreamingService_SetSampleObjectInfo (uid, part);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    // Percentages are taken of the last index, and both ends belong to the region: 10 and 90
    // percent of 70000 are 7000 and 63000, which makes 56001 frames.
    const int first = int (10 * 0.01 * (length - 1)), last = int (90 * 0.01 * (length - 1));
    EXPECT_EQ (StreamingService_GetRegionLength (uid), last - first + 1);
    const StreamHandle again = StreamingService_OpenStream (client, uid);
    const auto middle = ReadStream (again, last - first + 1, 131, true);
    for (int i = 0; i <= last - first; ++i)
        ASSERT_EQ (middle[0][size_t (i)], Expected (first + i, 0)) << i;
    StreamingService_CloseStream (client, again & 0xFFFF);
}

TEST_F (StreamServerTest, RegionChangesAndFileSwapsWhileStreamsPlayNeverShowAHalfWrittenFirstBlock)
{
    // An audio thread restarts its streams over and over (block 0 each time)
    // while the message side changes the region and swaps the file under
    // them: every frame read is one of the files' own frames or silence.
    const int frames = kStreamBlockFrames + 5000;
    const uint32_t uid = MakeObject (frames, 2);
    std::vector<FILE*> files;
    std::vector<AudioFileInfo> infos;
    // One mono and one stereo file with the same values as the object, so a frame read before or
    // after a swap passes the same check.
    for (int channels : { 1, 2 })
    {
        std::vector<float> v;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                v.push_back (Expected (i, c));
        WavSpec s;
        s.tag = 3;
        s.bytes = 4;
        s.channels = channels;
        const std::string path = (folder / ("swap" + std::to_string (channels) + ".wav")).string();
        ASSERT_TRUE (WriteBytes (path, MakeWav (s, v)));
        infos.emplace_back();
        files.push_back (OpenCountedFile (path.c_str(), "rb"));
        ASSERT_EQ (StreamingService_ReadAudioFileInfo (files.back(), &infos.back()), 0);
    }
    std::atomic<bool> stop { false };
    std::atomic<int> bad { -1 };
    std::atomic<int> reads { 0 };
    std::thread audio ([&] {
        std::vector<float> l (512), r (512);
        float* o[2] = { l.data(), r.data() };
        const StreamHandle handles[2] = { StreamingService_OpenStream (client, uid), StreamingService_OpenStream (client, uid) };
        while (! stop.load())
        {
            for (StreamHandle h : handles)
                for (int run = 0; run < 4; ++run)
                {
                    // Four runs of 512 stay within 2048 frames, so each round keeps to block 0,
                    // the one being replaced under it.
                    StreamingService_ReadStream (client, h, o, 512, run == 0 ? 1 : 0, nullptr, nullptr);
                    // The second channel is stored negated and is turned back here for the same
                    // check; from a mono file it is 0.
                    for (int i = 0; i < 512; ++i)
                        for (float v : { l[size_t (i)], -r[size_t (i)] })
                        {
                            // Undoes the file's formula: for a whole frame, v x 2^20 - 1 is an
                            // integer from 0 to frames - 1. Which frame it is cannot be checked,
                            // since the region may change at any moment.
                            const double frame = double (v) * double (1 << 20) - 1.0;
                            if (v != 0.0f && (frame != std::floor (frame) || frame < 0 || frame >= frames))
                                bad = i;
                        }
                }
            ++reads;
        }
        for (StreamHandle h : handles)
            StreamingService_CloseStream (client, h & 0xFFFF);
    });
    for (int change = 0; change < 60; ++change)
    {
        StreamRegion region;
        // The start runs over 0 to 6 percent and the end over 100 to 96, and every third change,
        // from the first on, plays in reverse.
        region.mStartPercent = change % 7;
        region.mEndPercent = 100 - change % 5;
        region.mMode = change % 3 == 0 ? kStreamRegionMode_REVERSE : 0;
        StreamingService_SetSampleObjectInfo (uid, region);
        if (change % 10 == 9)
        {
            // The server owns a file once it has it: each is handed over once.
            const int which = (change / 10) % 2;
            if (files[size_t (which)] != nullptr)
            {
                EXPECT_GE (StreamingService_AddSampleObject (client, uid, files[size_t (which)], infos[size_t (which)]), 0);
                files[size_t (which)] = nullptr;
            }
        }
        // The round in progress may have begun before the change. Two more are awaited, so that
        // the second has run wholly after it.
        const int seen = reads.load();
        while (reads.load() < seen + 2)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    EXPECT_EQ (bad.load(), -1);
    for (FILE* f : files)
        if (f != nullptr)
            StdioFileClose (f);
    StreamingService_ReleaseSampleObject (client, uid);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    // Both files went in under the same id, so releasing that one object must leave none in use.
    EXPECT_EQ (StreamingService_GetStats().mUsedSampleObjects, 0);
}

TEST_F (StreamServerTest, BadHandlesAndFullSlotsAreRefused)
{
    EXPECT_EQ (StreamingService_OpenStream (client, kNoSampleObject), -1);
    EXPECT_EQ (StreamingService_OpenStream (client, kMaxSampleObjectNb), -1);
    float l[32] = { 1.0f }, r[32] = { 1.0f };
    float* o[2] = { l, r };
    // A handle for object 600 in slot 0, where no stream was opened. The refusal still clears the
    // output, which began with 1, so a caller that ignores the result plays silence.
    EXPECT_EQ (StreamingService_ReadStream (client, int32_t (600u << 16), o, 32, 0, nullptr, nullptr), -1);
    EXPECT_EQ (l[0], 0.0f);
    const uint32_t uid = MakeObject (100, 1);
    std::vector<StreamHandle> handles;
    for (int i = 0; i < kStreamSlotCount; ++i)
        handles.push_back (StreamingService_OpenStream (client, uid));
    // A set drops duplicates, so its full size shows that no slot was given out twice.
    EXPECT_EQ (std::set<StreamHandle> (handles.begin(), handles.end()).size(), size_t (kStreamSlotCount));
    EXPECT_EQ (StreamingService_OpenStream (client, uid), -1);
    // Another client cannot close or read this client's streams.
    StreamingService_CloseStream ((client + 1) % 4, handles[0] & 0xFFFF);
    EXPECT_EQ (StreamingService_ReadStream ((client + 1) % 4, handles[0], o, 32, 0, nullptr, nullptr), -1);
    for (StreamHandle h : handles)
        StreamingService_CloseStream (client, h & 0xFFFF);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    EXPECT_EQ (StreamingService_GetStats().mOpenStreams, 0);
}

TEST_F (StreamServerTest, StreamSlotsAreClaimedAtomicallyAcrossClients)
{
    const uint32_t uid = MakeObject (40000, 2);
    CountingListener others[3];
    int clients[4] = { client, StreamingService_RegisterClient (&others[0]), StreamingService_RegisterClient (&others[1]),
                       StreamingService_RegisterClient (&others[2]) };
    // The test's own record of which thread holds a slot, with -1 for nobody.
    std::atomic<int> owner[kStreamSlotCount];
    for (auto& o : owner)
        o = -1;
    std::atomic<bool> clash { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            float l[131], r[131];
            float* o[2] = { l, r };
            for (int round = 0; round < 200; ++round)
            {
                StreamHandle mine[8];
                for (auto& h : mine)
                {
                    h = StreamingService_OpenStream (clients[t], uid);
                    // The four clients compete for the same slots, so an open may be refused; that
                    // is no error here.
                    if (h < 0)
                        continue;
                    int expected = -1;
                    // The slot must have no owner at this point. The strong form matters: the weak
                    // one may fail for no reason and would report a clash that did not happen.
                    if (! owner[h & 0xFFFF].compare_exchange_strong (expected, t))
                        clash = true;
                    StreamingService_ReadStream (clients[t], h, o, 131, 1, nullptr, nullptr);
                }
                for (auto h : mine)
                    if (h >= 0)
                    {
                        // Cleared before the close. Once closed, the slot may go to another thread
                        // at once, whose claim would then find this thread's mark and count as a
                        // clash.
                        owner[h & 0xFFFF] = -1;
                        StreamingService_CloseStream (clients[t], h & 0xFFFF);
                    }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE (clash);
    ASSERT_TRUE (StreamingService_WaitIdle (5000));
    // Starts at 1, because the first entry is the fixture's client, which TearDown unregisters.
    for (int i = 1; i < 4; ++i)
        StreamingService_UnregisterClient (clients[i]);
}

// Context switches (each a wake-up) of the streaming worker so far.
long WorkerSwitches()
{
    long total = 0;
    DIR* tasks = opendir ("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = readdir (tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        FILE* f = std::fopen ((std::string ("/proc/self/task/") + entry->d_name + "/status").c_str(), "r");
        // A thread may end between the listing and this open; it is then left out.
        if (f == nullptr)
            continue;
        char line[256];
        bool named = false;
        // sscanf matches from the start of a line, so the voluntary pattern does not catch the
        // nonvoluntary line, and the two counts are added up separately.
        long switches = 0, value = 0;
        while (std::fgets (line, sizeof (line), f) != nullptr)
        {
            // The 21 characters are the five of the label, a tab and the 15 of StreamingWorker,
            // which is as long as a thread name can be on Linux.
            if (std::strncmp (line, "Name:\tStreamingWorker", 21) == 0)
                named = true;
            else if (std::sscanf (line, "voluntary_ctxt_switches: %ld", &value) == 1
                     || std::sscanf (line, "nonvoluntary_ctxt_switches: %ld", &value) == 1)
                switches += value;
        }
        std::fclose (f);
        // Without a thread of that name the total is 0, whereas -1 means that the task folder
        // could not be opened.
        total += named ? switches : 0;
    }
    closedir (tasks);
    return total;
}

// A watched client whose host stops calling (not suspended): once no block
// has come for a while the worker's idle look backs off to a few a second,
// and the client's first block after the pause wakes it, so a stream opened
// in that block has its next block loaded within a few polls, not at the end
// of a long sleep.
TEST_F (StreamServerTest, AWatchedClientsPauseLetsTheWorkerSleepAndItsNextBlockWakesIt)
{
    HostRenderWatch watch;
    StreamingService_WatchClientHost (client, &watch);
    // Longer than two blocks, so the stream opened later has a block beyond the first to wait for.
    // A shorter object would be ready at once and show nothing.
    const uint32_t uid = MakeObject (2 * kStreamBlockFrames + 100, 1);
    // Some 50 ms of regular blocks make the client look alive before its host falls silent.
    for (int block = 0; block < 50; ++block)
    {
        watch.NoteBlockRendered();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // The pause has to last kHostPause before it counts as one; the extra second lets the idle
    // sleep grow before the wake-ups are counted.
    std::this_thread::sleep_for (IdleBackoff::kHostPause + std::chrono::milliseconds (1000));
    const long before = WorkerSwitches();
    ASSERT_GE (before, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    EXPECT_LE (WorkerSwitches() - before, 3) << "wake-ups of the worker over a paused second (10 unwatched)";

    const StreamHandle handle = StreamingService_OpenStream (client, uid);
    ASSERT_GE (handle, 0);
    // Comes after the open, so the stream is already waiting when this block wakes the worker.
    watch.NoteBlockRendered();
    int polls = 0;
    // At 1 ms or more a poll this gives up after five seconds or so, and a worker that stays
    // asleep then fails the limit below.
    while (! StreamingService_AreStreamsReady (client) && polls < 5000)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ++polls;
    }
    EXPECT_LT (polls, 300) << "the stream opened on the first block waited for a backed-off sleep";
    StreamingService_CloseStream (client, handle & 0xFFFF);
    // The service was given the address of a local object, so the watch is taken back before that
    // object goes out of scope.
    StreamingService_WatchClientHost (client, nullptr);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

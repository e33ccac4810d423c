/*
 * Runs a sample loader on real WAV files in a temporary folder and watches it through its slots,
 * its retired count and a counting listener. A test queues open files for slots, waits until the
 * listener or the slot shows the result, then looks at the data. Loading goes on in the
 * background, so the tests poll instead of expecting a result on return. Replaced samples are
 * retired first and freed after blocks have been acknowledged; the last test plays voices on a
 * second thread to check that held samples survive.
 */
#include <gtest/gtest.h>
#include "core/sample_loader.h"
#include "core/audio_file_fixture.h"
#include <atomic>
#include <filesystem>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;
using namespace std::chrono_literals;

// The counters are atomic because the tests poll them while callbacks may arrive on another
// thread.
struct CountingListener : SampleLoadListener
{
    std::atomic<int> done { 0 }, cancelled { 0 };
    void RequestDone() override { ++done; }
    void CancelFinished() override { ++cancelled; }
};

class SampleLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("vek_loader_" + std::to_string (getpid()));
        std::filesystem::create_directories (folder);
    }
    void TearDown() override { std::filesystem::remove_all (folder); }

    // A mono file of constant value inValue at inRate.
    FILE* File (float inValue, int inFrames, uint32_t inRate = 44100)
    {
        WavSpec s;
        // Format tag 3 is IEEE float, so with four bytes a sample the values can be compared
        // exactly.
        s.tag = 3;
        s.bytes = 4;
        s.rate = inRate;
        const std::string path = (folder / ("f" + std::to_string (count++) + ".wav")).string();
        EXPECT_TRUE (WriteBytes (path, MakeWav (s, std::vector<float> (size_t (inFrames), inValue))));
        return OpenCountedFile (path.c_str(), "rb");
    }

    // The bound only ends a failing test: a loaded machine may take long.
    template <typename F>
    static bool WaitFor (F inCondition, VekSampleLoader* ioLoader = nullptr)
    {
        for (int i = 0; i < 60000; ++i)
        {
            // Takes the audio side's part where no audio thread runs: each round acknowledges one
            // block, so that retired samples can be freed.
            if (ioLoader != nullptr)
                ioLoader->AcknowledgeBlock();
            if (inCondition())
                return true;
            std::this_thread::sleep_for (1ms);
        }
        return false;
    }

    // The loader is given this address, so the value must outlive it; a fixture member outlives a
    // loader declared in a test body.
    std::atomic<float> rate { 44100.0f };
    std::filesystem::path folder;
    int count = 0;
};

TEST_F (SampleLoaderTest, LoadsConvertsEmptiesAndReportsEachRequest)
{
    VekSampleLoader loader (&rate, 5);
    CountingListener listener;
    EXPECT_EQ (loader.GetCurrentRequestId(), kNoLoaderRequest);
    // The last four numbers name the slot; SampleSlotIndex turns the same four into the index used
    // for the lookup below.
    ASSERT_EQ (loader.QueueRequest (File (0.25f, 1000), "a.wav", &listener, 3, 1, 2, 4), 0);
    ASSERT_EQ (loader.QueueRequest (File (0.5f, 48000, 48000), "b.wav", &listener, 3, 1, 2, 5), 0);
    ASSERT_TRUE (WaitFor ([&] { return listener.done == 2; }));
    const LoadedSample* a = loader.GetSample (SampleSlotIndex (3, 1, 2, 4));
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->mFrames, 1000);
    EXPECT_EQ (a->mChannels, 1);
    // A mono sample has one buffer, and both channel pointers lead to it.
    EXPECT_EQ (a->mData[1], a->mData[0]);
    EXPECT_EQ (a->mData[0][500], 0.25f);
    EXPECT_EQ (a->mPath, "a.wav");
    const LoadedSample* b = loader.GetSample (SampleSlotIndex (3, 1, 2, 5));
    ASSERT_NE (b, nullptr);
    // 44100 / 48000 = 0.91875: one second of audio stays one second, so 48000 frames become about
    // 44100.
    EXPECT_EQ (b->mFrames, int (48000 * 0.91875));
    EXPECT_EQ (b->mSampleRate, 44100.0f);
    EXPECT_NEAR (b->mData[0][20000], 0.5f, 1e-3f);

    // A null file empties the slot; a damaged one leaves it empty; both are reported.
    ASSERT_EQ (loader.QueueRequest (nullptr, nullptr, &listener, 3, 1, 2, 4), 0);
    Bytes broken = MakeWav (WavSpec {}, TestTone (10, 1));
    // Byte 22 of a plain WAV header is the low byte of the channel count.
    broken[22] = 5;   // five channels
    const std::string brokenPath = (folder / "broken.wav").string();
    WriteBytes (brokenPath, broken);
    ASSERT_EQ (loader.QueueRequest (OpenCountedFile (brokenPath.c_str(), "rb"), "broken.wav", &listener, 3, 1, 2, 5), 0);
    // The counter runs on from the first two requests, so 4 means that both the emptying and the
    // failed load were reported.
    ASSERT_TRUE (WaitFor ([&] { return listener.done == 4; }));
    EXPECT_EQ (loader.GetSample (SampleSlotIndex (3, 1, 2, 4)), nullptr);
    EXPECT_EQ (loader.GetSample (SampleSlotIndex (3, 1, 2, 5)), nullptr);
    // The replaced samples are freed once a block has been acknowledged.
    EXPECT_TRUE (WaitFor ([&] { return loader.GetRetiredCount() == 0; }, &loader));
    EXPECT_EQ (loader.QueueRequest (nullptr, nullptr, &listener, 16, 0, 0, 0), -1);   // no such instrument
}

TEST_F (SampleLoaderTest, CancellingDropsTheWaitingRequestsAndReportsOnce)
{
    VekSampleLoader loader (&rate, 50);
    CountingListener listener;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (loader.QueueRequest (File (0.1f, 200000), "x.wav", &listener, 0, 0, 0, i % 6), 0);
    loader.RequestCancel();
    ASSERT_TRUE (WaitFor ([&] { return listener.cancelled == 1; }));
    // Checked without a wait: requests dropped by the cancel count as done too, and their reports
    // must come before CancelFinished.
    EXPECT_EQ (listener.done, 10);
    ASSERT_TRUE (WaitFor ([&] { return loader.GetCurrentRequestId() == kNoLoaderRequest; }));
}

// A voice reads the sample it started with to its end while the loader
// replaces that slot again and again: no freed buffer is read (AddressSanitizer
// checks it) and every frame a voice plays belongs to its own sample.
TEST_F (SampleLoaderTest, ReassigningWhileVoicesPlayNeverFreesOrSwitchesAPlayingSample)
{
    VekSampleLoader loader (&rate, 1);
    CountingListener listener;
    constexpr int kSlot = 0;
    ASSERT_EQ (loader.QueueRequest (File (0.125f, 4000), "first", &listener, 0, 0, 0, 0), 0);
    ASSERT_TRUE (WaitFor ([&] { return loader.GetSample (kSlot) != nullptr; }));

    std::atomic<bool> stop { false };
    std::atomic<bool> mixed { false };
    std::atomic<int> notes { 0 };
    std::thread audio ([&] {
        struct VoiceState { const LoadedSample* sample = nullptr; int position = 0; float value = 0.0f; };
        VoiceState voices[16];
        int block = 0;
        while (! stop)
        {
            // A voice fetches a sample and places its hold between two acknowledgements, so a
            // sample replaced in that gap must not have been freed yet.
            loader.AcknowledgeBlock();
            for (int v = 0; v < 16; ++v)
            {
                VoiceState& voice = voices[v];
                // Staggers the starts: voice 0 may start in blocks 0, 7 and 14, voice 1 in 6 and
                // 13.
                if (voice.sample == nullptr && (block + v) % 7 == 0)
                {
                    voice.sample = loader.GetSample (kSlot);
                    loader.HoldSample (v * 8, voice.sample);
                    voice.position = 0;
                    if (voice.sample != nullptr)
                    {
                        voice.value = voice.sample->mData[0][0];
                        ++notes;
                    }
                }
                if (voice.sample == nullptr)
                    continue;
                // Each file holds one constant, so a frame unlike the voice's first one comes from
                // another sample.
                for (int i = 0; i < 32 && voice.position < voice.sample->mFrames; ++i, ++voice.position)
                    if (voice.sample->mData[0][voice.position] != voice.value)
                        mixed = true;
                if (voice.position >= voice.sample->mFrames)
                {
                    // The hold ends after the last read. Dropped earlier, it would let the loader
                    // free a sample still being read.
                    loader.HoldSample (v * 8, nullptr);
                    voice.sample = nullptr;
                }
            }
            ++block;
            std::this_thread::sleep_for (50us);
        }
        // Voices cut off by the stop still hold samples, which would keep the retired count above
        // 0.
        for (int v = 0; v < 16; ++v)
            loader.HoldSample (v * 8, nullptr);
    });
    for (int i = 0; i < 30; ++i)
    {
        // Values step by 1/64, so a replacement differs from the one before it. File() runs again
        // for each try, so a refused request is repeated with a new file.
        while (loader.QueueRequest (File (float (i + 2) / 64.0f, 2000 + 100 * i), "next", &listener, 0, 0, 0, 0) != 0)
            std::this_thread::sleep_for (1ms);
        if (i % 10 == 9)
            loader.RequestCancel();
        // Voices start notes between the replacements, however slowly the
        // audio thread gets its turns.
        const int started = notes;
        if (! WaitFor ([&] { return notes > started; }))
        {
            ADD_FAILURE() << "no note started";
            break;
        }
    }
    // The first request plus 30 replacements; the three cancels must not swallow a report.
    ASSERT_TRUE (WaitFor ([&] { return listener.done == 31; }));
    stop = true;
    audio.join();
    EXPECT_FALSE (mixed);
    EXPECT_GT (notes, 30);
    // The audio thread has ended, so this wait acknowledges the blocks itself.
    EXPECT_TRUE (WaitFor ([&] { return loader.GetRetiredCount() == 0; }, &loader));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

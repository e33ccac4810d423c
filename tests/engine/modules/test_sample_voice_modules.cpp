// The sample oscillator and the sample player at voice level, on a bench
// with a real sample slot bank and a real streaming service.

#include <gtest/gtest.h>
#include "engine/modules/sample_modules.h"
#include "engine/modules/module_registration.h"
#include "engine/program/sample_slot_bank.h"
#include "core/audio_file_fixture.h"
#include "core/stream_server.h"
#include "engine/module_bench.h"

#include <filesystem>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// A sawtooth that starts again every 1000 frames: frame 0 is -0.5, frame 500 is 0 and frame 999 is
// 0.499. Neighbouring frames differ, so a read position that is off by one shows as a wrong value.
std::vector<float> Ramp (int inFrames)
{
    std::vector<float> ramp;
    for (int i = 0; i < inFrames; ++i)
        ramp.push_back (float (i % 1000) / 1000.0f - 0.5f);
    return ramp;
}

// Loads the ramp from a WAV file into a real bank, so tests can compare output frames with ramp
// frames. Benches from MakeBench point at this fixture's bank, so they must be finished before
// TearDown shuts it down.
class SampleOscillatorBench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterSoundModules();
        // The process id in the name keeps test processes that run at the same time off each
        // other's file.
        path = (std::filesystem::temp_directory_path() / ("vek_sosc_" + std::to_string (getpid()) + ".wav")).string();
        WavSpec spec;
        // Format tag 3 in a WAV header is IEEE float; at 4 bytes a sample the ramp is stored
        // without rounding to integers, which the close comparisons need.
        spec.tag = 3;
        spec.bytes = 4;
        WriteBytes (path, MakeWav (spec, ramp));
        bank.Init (&rate, 2);
        bank.AssignSample (0, 0, 0, 0, OpenCountedFile (path.c_str(), "rb"), path.c_str(), nullptr, nullptr);
        // The sample is not there as soon as it is assigned, so poll for it, up to 5000 times with
        // a millisecond's sleep between.
        for (int i = 0; i < 5000 && bank.GetLoader()->GetSample (0) == nullptr; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // If this fails, GoogleTest skips the test body but still runs TearDown.
        ASSERT_NE (bank.GetLoader()->GetSample (0), nullptr);
        bank.BeginBlock();
    }
    void TearDown() override
    {
        bank.Shutdown();
        std::filesystem::remove (path);
    }
    // 8128 is halfway between raw 0, which is -24 semitones, and raw 16256, which is +24, so it
    // stands for no transposition.
    std::unique_ptr<ModuleBench> MakeBench()
    {
        auto bench = std::make_unique<ModuleBench> (kModuleTypeId_SAMPLE_OSCILLATOR);
        bench->GetGlobals()->mSampleBank = &bank;
        // The default record's pitch word is 0: two octaves down; play at pitch.
        bench->SetParameter (kSampleOscillatorParam_PITCH, 8128);
        return bench;
    }

    std::vector<float> ramp = Ramp (3000);
    // Declared before the bank, which is given its address: members are destroyed in reverse
    // order, so the rate outlives the bank.
    std::atomic<float> rate { 44100.0f };
    SampleSlotBank bank;
    std::string path;
};

TEST_F (SampleOscillatorBench, PlaysTheLoadedSampleFrameForFrameAndEndsAtTheFrameOffset)
{
    bank.SetFrameOffset (0, 0, 0, 0, 1000);   // the last 1000 frames are not played
    auto bench = MakeBench();
    ASSERT_EQ (bench->Bind(), 0);
    bench->Process (100);
    const std::vector<float>& out = bench->GetCapture (0);
    // 100 blocks of 32 frames each: 2000 playable frames, then 1200 that must be silent.
    ASSERT_EQ (out.size(), 3200u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_FLOAT_EQ (out[size_t (i)], ramp[size_t (i)]) << "frame " << i;
    for (size_t i = 2000; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << "past the playable length, frame " << i;
    EXPECT_EQ (bench->GetCapture (1), out) << "a mono sample on both outputs";
}

TEST_F (SampleOscillatorBench, PitchAndModulationAreLimitedToTwoOctaves)
{
    // A step of 4 means each output frame moves four sample frames. The 0 only selects the other
    // branch; the real step there is a quarter. Unlimited, 24 + 48 semitones would be 72; held to
    // 24, the ratio is 2^(24/12) = 4.
    struct Case { int raw; float fm; int step; };
    // +24 and FM +1 (48 semitones) plays two octaves up; -24 and FM -1 two down.
    for (const Case c : { Case { 16256, 1.0f, 4 }, Case { 0, -1.0f, 0 } })
    {
        auto bench = MakeBench();
        bench->SetParameter (kSampleOscillatorParam_PITCH, c.raw);
        bench->AddInput (1, BenchSignal::Constant (c.fm));
        ASSERT_EQ (bench->Bind(), 0);
        bench->Process (4);
        const std::vector<float>& out = bench->GetCapture (0);
        if (c.step == 4)
        {
            // Output frame 95 needs ramp frame 380, so the comparison stays well short of the
            // ramp's jump at frame 1000.
            for (int i = 0; i < 96; ++i)
                ASSERT_NEAR (out[size_t (i)], ramp[size_t (4 * i)], 1.0e-6f) << i;
        }
        else
        {
            // A quarter of a frame per output frame: 32 output frames take 8.
            for (int i = 0; i < 96; i += 4)
                ASSERT_NEAR (out[size_t (i)], ramp[size_t (i / 4)], 1.0e-6f) << i;
        }
        // Done while the instance still exists, before the next case binds another one to the same
        // bank.
        SampleOscillator_Reset (bench->GetInstance());
    }
}

TEST_F (SampleOscillatorBench, SixteenPlayersTakenLeaveItSilent)
{
    // Only the addresses matter: each one identifies a player to the bank, and the same address
    // later unregisters it.
    int tags[16];
    for (int& tag : tags)
        ASSERT_GE (bank.RegisterPlayer (&tag, 0), 0);
    auto bench = MakeBench();
    ASSERT_EQ (bench->Bind(), 0);
    // Bind succeeds even when no player slot is left; the instance records -1 and renders silence.
    EXPECT_EQ (SampleOscillator_GetPlayerSlot (bench->GetInstance()), -1);
    bench->Process (4);
    for (float v : bench->GetCapture (0))
        ASSERT_EQ (v, 0.0f);
    // A bank reset frees the slot under a bound oscillator: it falls silent.
    for (int& tag : tags)
        bank.UnregisterPlayer (&tag);
    auto second = MakeBench();
    ASSERT_EQ (second->Bind(), 0);
    second->Process (2);
    bank.Reset (0);
    second->Process (2);
    // Two blocks ran before the reset, so frames 64 to 127 are the ones rendered after it.
    for (int i = 64; i < 128; ++i)
        ASSERT_EQ (second->GetCapture (0)[size_t (i)], 0.0f);
}

// The player: a sample instrument in records laid out as the program's.
struct NullListener : StreamingService::Listener
{
    // Registering a client takes a listener. These tests ignore its callbacks and use
    // StreamingService_WaitIdle to know when work is done.
    void SampleObjectLoaded (int) override {}
    void SampleObjectSwapped (int) override {}
    void SampleObjectReleased (int) override {}
};

// Builds the three record tables by hand as byte buffers: 8 groups of 192 bytes, 64 zones of 144
// and 1024 samples of 72. The fields set here lie behind the first 24 bytes of a record. At first
// no zone answers; a test opens one with Answer before it binds.
class SamplePlayerBench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterSoundModules();
        StreamingService_CreateServer();
        client = StreamingService_RegisterClient (&listener);
        ASSERT_GE (client, 0);
        path = (std::filesystem::temp_directory_path() / ("vek_splay_" + std::to_string (getpid()) + ".wav")).string();
        WavSpec spec;
        spec.tag = 3;
        spec.bytes = 4;
        WriteBytes (path, MakeWav (spec, ramp));
        FILE* f = OpenCountedFile (path.c_str(), "rb");
        AudioFileInfo info;
        ASSERT_EQ (ReadAudioFileInfo (f, &info), 0);
        uid = StreamingService_CreateSampleObject (client, f, StreamRegion(), info);
        ASSERT_NE (uid, kNoSampleObject);
        ASSERT_TRUE (StreamingService_WaitIdle (5000));
        // Every sample record names the same sample object, so whichever record a layer picks, the
        // ramp is what plays.
        for (int s = 0; s < 1024; ++s)
        {
            uint8_t* body = samples.data() + s * 72 + 24;
            const uint16_t id = uint16_t (uid);
            const float root = 0.0f, gain = 1.0f;
            std::memcpy (body, &id, 2);
            std::memcpy (body + 4, &root, 4);
            body[8] = 1;
            std::memcpy (body + 40, &gain, 4);
        }
        for (int z = 0; z < 64; ++z)
        {
            uint8_t* zone = zones.data() + z * 144 + 24;
            zone[1] = 0;   // answers nothing until set
            // 0xFF bytes read as int16 -1, an empty layer entry. The 72 bytes hold 36 entries and
            // end at record offset 140, where the last int32 fills the record up to 144.
            std::memset (zone + 44, 0xFF, 72);
            const int32_t last = -1;
            std::memcpy (zones.data() + z * 144 + 140, &last, 4);
        }
        // Group 0 lists every zone; the other groups list none.
        for (int group = 1; group < 8; ++group)
            std::memset (groups.data() + group * 192 + 24 + 40, 0xFF, 128);
        for (int slot = 0; slot < 64; ++slot)
        {
            const int16_t entry = int16_t (slot);
            std::memcpy (groups.data() + 24 + 40 + 2 * slot, &entry, 2);
        }
    }
    void TearDown() override
    {
        // Release first and let the service go idle, so that the client is unregistered and the
        // file removed only after the release has been worked off.
        StreamingService_ReleaseSampleObject (client, uid);
        StreamingService_WaitIdle (5000);
        StreamingService_UnregisterClient (client);
        std::filesystem::remove (path);
    }
    // Opens both 0 to 127 ranges of a zone and points layer i at sample record i. Entries from
    // inLayers on keep their -1. At most 36 layers fit before the writes reach the field behind
    // the list.
    void Answer (int inZone, int inMode, int inLayers)
    {
        uint8_t* zone = zones.data() + inZone * 144 + 24;
        zone[0] = 0; zone[1] = 127; zone[2] = 0; zone[3] = 127; zone[4] = uint8_t (inMode);
        for (int i = 0; i < inLayers; ++i)
        {
            const int16_t layer = int16_t (i);
            std::memcpy (zone + 44 + 2 * i, &layer, 2);
        }
    }
    // The globals get raw pointers into the fixture's vectors, so these must not be resized while
    // a bench is in use.
    std::unique_ptr<ModuleBench> MakeBench (int inVoice = 3)
    {
        ModuleBenchOptions options;
        options.mVoiceIndex = inVoice;
        auto bench = std::make_unique<ModuleBench> (kModuleTypeId_SAMPLE_PLAYER, options);
        KernelGlobals* globals = bench->GetGlobals();
        globals->mStreamingClient = client;
        globals->mProgramPointers[0][kProgramPointer_ZONE_GROUPS] = groups.data();
        globals->mProgramPointers[0][kProgramPointer_ZONES] = zones.data();
        globals->mProgramPointers[0][kProgramPointer_SAMPLES] = samples.data();
        return bench;
    }

    NullListener listener;
    int client = -1;
    uint32_t uid = kNoSampleObject;
    std::vector<float> ramp = Ramp (2000);
    std::string path;
    std::vector<uint8_t> groups = std::vector<uint8_t> (8 * 192, 0);
    std::vector<uint8_t> zones = std::vector<uint8_t> (64 * 144, 0);
    std::vector<uint8_t> samples = std::vector<uint8_t> (1024 * 72, 0);
};

TEST_F (SamplePlayerBench, StreamsTheAnsweringSamplesIntoItsVoicesOwnSlices)
{
    Answer (0, 2, 1);
    auto bench = MakeBench (3);
    ASSERT_EQ (bench->Bind(), 0);
    EXPECT_EQ (SamplePlayer_GetOpenStreamCount (bench->GetInstance()), 1);
    // 80 blocks give 2560 frames, 560 more than the sample has, so the end of the stream is
    // rendered too.
    bench->Process (80);
    const std::vector<float>& out = bench->GetCapture (0);
    // A new reader holds one frame before the sample's first.
    for (int i = 0; i < 1999; ++i)
        ASSERT_NEAR (out[size_t (i)], ramp[size_t (i)], 1.0e-6f) << i;
    for (size_t i = 2000; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
    // Voice 3 reads slices 24-31, never another voice's.
    const KernelGlobals* globals = bench->GetGlobals();
    // With eight slices a voice, voice 3 starts at 3 * 8 = 24. The largest magnitude found in the
    // other slices must be exactly 0, as a single stray write would raise it.
    float touched = 0.0f;
    for (int slice = 0; slice < kSamplePlayerSliceCount; ++slice)
        if (slice < 24 || slice >= 32)
            for (float v : globals->mSamplePlayerSlices[slice].mLeft)
                touched = std::max (touched, std::fabs (v));
    EXPECT_EQ (touched, 0.0f);
}

TEST_F (SamplePlayerBench, NoAnsweringZoneIsSilentAndTwelveLayersOpenEight)
{
    {
        auto bench = MakeBench();
        ASSERT_EQ (bench->Bind(), 0);
        EXPECT_EQ (SamplePlayer_GetOpenStreamCount (bench->GetInstance()), 0);
        bench->Process (4);
        for (float v : bench->GetCapture (0))
            ASSERT_EQ (v, 0.0f);
    }
    Answer (0, 2, 12);
    auto bench = MakeBench();
    ASSERT_EQ (bench->Bind(), 0);
    // Twelve layers ask for a stream each, but a voice opens no more than its eight slices can
    // take.
    EXPECT_EQ (SamplePlayer_GetOpenStreamCount (bench->GetInstance()), 8);
    bench->Process (2);
    // Eight copies of the same sample sum.
    EXPECT_NEAR (bench->GetCapture (0)[10], 8.0f * ramp[10], 1.0e-5f);
    // The check is on the drop in the count, so streams open elsewhere in the service do not
    // matter. The wait after the reset lets the closing finish before the count is read again.
    const int openBefore = StreamingService_GetStats().mOpenStreams;
    SamplePlayer_Reset (bench->GetInstance());
    StreamingService_WaitIdle (5000);
    EXPECT_EQ (StreamingService_GetStats().mOpenStreams, openBefore - 8) << "the reset closes its streams";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

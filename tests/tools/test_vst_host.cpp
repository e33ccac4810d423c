/*
 * Drives the hosting class directly, in this process, against a fake plug-in whose outputs report
 * what it was given: notes, inputs, transport, rate and block size. The fixture loads and opens
 * the host at 48 kHz, each Run processes one block into shared buffers, and Out reads them back,
 * so values seen are those of the latest block. Tests without the fixture cover failed loads and
 * the callback, where the load itself or the settings made before it matter. The order throughout
 * is Load, Open, then Process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <pluginterfaces/vst2.x/aeffectx.h>

#include "tools/vekhost/vst_host.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kOutputs = 34;
constexpr int kInputs = 2;
// Channels of the fake plug-in (see fake_vst_plugin.cpp).
constexpr int kLevel = 0;
// Like the level channel, scaled by 1/128: velocity 100 shows as 0.78125, exact in a float, so
// tests may compare with ==.
constexpr int kVelocity = 1;
// First of two neighbouring channels; the second input comes back on the one after it.
constexpr int kInputEcho = 2;
// The transport channels describe the start of the block, so tests read them at frame 0.
constexpr int kPpq = 4;
constexpr int kTempo = 5;
constexpr int kFlags = 6;
constexpr int kSamplePos = 7;
constexpr int kRate = 8;
constexpr int kBlock = 9;

// Makes a short three-byte message. The offset is passed on unchecked, which lets a test hand over
// one outside the block.
VstHostMidiEvent Midi(int inOffset, uint8_t inStatus, uint8_t inData1, uint8_t inData2)
{
    VstHostMidiEvent event;
    event.sampleOffset = inOffset;
    event.bytes[0] = inStatus;
    event.bytes[1] = inData1;
    event.bytes[2] = inData2;
    return event;
}

class HostedFake : public ::testing::Test
{
protected:
    static constexpr int kBlockSize = 256;

    void SetUp() override
    {
        ASSERT_TRUE(mHost.Load(VEK_FAKE_VST_PATH)) << mHost.GetError();
        ASSERT_TRUE(mHost.Open(48000.0, kBlockSize)) << mHost.GetError();
        // -7 is a value no check expects, so a frame the plug-in did not write can't pass for
        // silence.
        mOutputs.assign(kOutputs, std::vector<float>(kBlockSize, -7.0f));
        // The pointers stay good because the vectors are not resized after this.
        for (int c = 0; c < kOutputs; ++c)
            mPointers[c] = mOutputs[size_t(c)].data();
    }

    // Returns what Process returns. Without inputs a null pointer is passed, which the host must
    // turn into silence. After a block shorter than 256, frames past its end are not part of the
    // result.
    bool Run(int inFrames, const std::vector<VstHostMidiEvent>& inEvents = {}, const float* const* inInputs = nullptr)
    {
        return mHost.Process(inFrames, inInputs, mPointers, inEvents.data(), int(inEvents.size()));
    }

    float Out(int inChannel, int inFrame) const { return mOutputs[size_t(inChannel)][size_t(inFrame)]; }

    VstHostedPlugin mHost;
    std::vector<std::vector<float>> mOutputs;
    float* mPointers[kOutputs] = {};
};

TEST_F(HostedFake, LoadReportsEffectInfoAndNames)
{
    const VstPluginInfo info = mHost.GetInfo();
    EXPECT_EQ(info.magic, kEffectMagic);
    EXPECT_EQ(info.numInputs, kInputs);
    EXPECT_EQ(info.numOutputs, kOutputs);
    EXPECT_EQ(info.numParams, 4);
    EXPECT_EQ(info.numPrograms, 0);
    // Only these three flags are required; others may be set as well.
    const int32_t wanted = effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks;
    EXPECT_EQ(info.flags & wanted, wanted);
    EXPECT_EQ(info.uniqueID, ('V' << 24) | ('k' << 16) | ('F' << 8) | 'k');
    EXPECT_EQ(mHost.GetEffectName(), "Fake Vek Synth");
    // Indexes start at 0 and the names at 1. An index of 34 is one past the last output and gives
    // an empty name.
    EXPECT_EQ(mHost.GetOutputName(2), "Fake Out 3");
    EXPECT_EQ(mHost.GetOutputName(kOutputs), "");
    // Rate and block size reached the plug-in before it was resumed.
    ASSERT_TRUE(Run(kBlockSize));
    EXPECT_EQ(Out(kRate, 0), 48000.0f);
    EXPECT_EQ(Out(kBlock, 0), float(kBlockSize));
    EXPECT_FLOAT_EQ(Out(12, 0), 0.012f);
}

TEST(VstHostedPluginLoad, FailuresLeaveNoPluginAndSayWhy)
{
    struct Case
    {
        const char* path;
        intptr_t versionAnswer;
        const char* reason;
    };
    // Each row fails at a different stage: opening the library, finding its entry point, checking
    // the returned effect, the plug-in declining the host version, and the path being empty.
    const Case cases[] = {
        {"/nonexistent/folder/none.so", 2400, "dlopen failed: /nonexistent/folder/none.so"},
        {VEK_FAKE_VST_NO_ENTRY_PATH, 2400, "no VSTPluginMain entry point"},
        {VEK_FAKE_VST_BAD_MAGIC_PATH, 2400, "bad magic 0x12345678"},
        {VEK_FAKE_VST_PATH, 0, "VSTPluginMain returned no plug-in (host version answer 0)"},
        {"", 2400, "empty path"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        VstHostedPlugin host;
        host.SetVersionAnswer(c.versionAnswer);
        EXPECT_FALSE(host.Load(c.path));
        EXPECT_FALSE(host.IsLoaded());
        EXPECT_NE(host.GetError().find(c.reason), std::string::npos) << host.GetError();
        // After a failed load the host holds no effect, so Open, Process and GetChunk must refuse
        // and not call into one.
        EXPECT_FALSE(host.Open(44100.0, 64));
        float channel[4] = {};
        float* outputs[1] = {channel};
        EXPECT_FALSE(host.Process(4, nullptr, outputs, nullptr, 0));
        std::vector<uint8_t> chunk;
        EXPECT_FALSE(host.GetChunk(chunk));
    }
}

// A refused load must leave nothing behind that blocks the next one on the same object. Close may
// be called twice, the second time with nothing loaded.
TEST(VstHostedPluginLoad, SameHostLoadsAgainAfterAFailure)
{
    VstHostedPlugin host;
    host.SetVersionAnswer(0);
    EXPECT_FALSE(host.Load(VEK_FAKE_VST_PATH));
    host.SetVersionAnswer(2400);
    ASSERT_TRUE(host.Load(VEK_FAKE_VST_PATH)) << host.GetError();
    EXPECT_TRUE(host.Open(44100.0, 64));
    host.Close();
    host.Close();
    EXPECT_FALSE(host.IsLoaded());
}

TEST_F(HostedFake, MidiReachesThePluginAtItsSampleOffsets)
{
    // Handed over out of order: the host sorts by offset, keeping equal
    // offsets in their order (note-off then note-on at 200).
    const std::vector<VstHostMidiEvent> events = {
        Midi(200, 0x89, 64, 0), Midi(10, 0x99, 64, 100), Midi(200, 0x99, 70, 64)};
    ASSERT_TRUE(Run(kBlockSize, events));
    // The level is 0 up to the frame before the note, then 64 / 128 = 0.5 from frame 10 to 199,
    // and 70 / 128 from frame 200 on. Checking both sides of each change catches an offset that is
    // wrong by one.
    EXPECT_EQ(Out(kLevel, 9), 0.0f);
    EXPECT_EQ(Out(kLevel, 10), 64.0f / 128.0f);
    EXPECT_EQ(Out(kVelocity, 10), 100.0f / 128.0f);
    EXPECT_EQ(Out(kLevel, 199), 64.0f / 128.0f);
    EXPECT_EQ(Out(kLevel, 200), 70.0f / 128.0f);
    EXPECT_EQ(Out(kVelocity, 255), 64.0f / 128.0f);

    // A short block: offsets count from its own start.
    ASSERT_TRUE(Run(17, {Midi(16, 0x89, 70, 0)}));
    // 16 is the last valid offset in a block of 17. Note 70 still sounds from the block before, so
    // the state of the notes carries over.
    EXPECT_EQ(Out(kLevel, 15), 70.0f / 128.0f);
    EXPECT_EQ(Out(kLevel, 16), 0.0f);
}

TEST_F(HostedFake, ProcessRefusesWhatThePluginCannotTake)
{
    // An offset equal to the block length is already one too far; valid ones run from 0 to length
    // - 1.
    EXPECT_FALSE(Run(kBlockSize, {Midi(kBlockSize, 0x99, 60, 100)}));
    EXPECT_FALSE(Run(17, {Midi(-1, 0x99, 60, 100)}));
    // The size given to Open is an upper limit: shorter blocks pass, one frame more is refused.
    EXPECT_FALSE(Run(kBlockSize + 1));
    EXPECT_FALSE(mHost.Process(8, nullptr, nullptr, nullptr, 0));
    float* withHole[kOutputs];
    for (int c = 0; c < kOutputs; ++c)
        withHole[c] = mPointers[c];
    // One missing channel among the 34 is enough for a refusal, since the plug-in writes to all of
    // them.
    withHole[20] = nullptr;
    EXPECT_FALSE(mHost.Process(8, nullptr, withHole, nullptr, 0));
    // Refusals happen before the plug-in is called, so none of the five attempts is counted. A
    // block of zero frames is accepted.
    EXPECT_EQ(mHost.GetProcessCallCount(), 0);
    EXPECT_TRUE(Run(0));
}

TEST_F(HostedFake, InputsReachThePluginAndDefaultToSilence)
{
    // The ramps differ in slope and sign, 0.1 against -0.2 at frame 100, so swapped channels would
    // show.
    std::vector<float> left(kBlockSize), right(kBlockSize);
    for (int i = 0; i < kBlockSize; ++i)
    {
        left[size_t(i)] = float(i) * 0.001f;
        right[size_t(i)] = -float(i) * 0.002f;
    }
    const float* inputs[kInputs] = {left.data(), right.data()};
    ASSERT_TRUE(Run(kBlockSize, {}, inputs));
    EXPECT_EQ(Out(kInputEcho, 100), left[100]);
    EXPECT_EQ(Out(kInputEcho + 1, 100), right[100]);
    // The second block has no inputs and must read as silence, not as the ramps left from the
    // first.
    ASSERT_TRUE(Run(kBlockSize));
    EXPECT_EQ(Out(kInputEcho, 100), 0.0f);
    EXPECT_EQ(Out(kInputEcho + 1, 100), 0.0f);
}

TEST_F(HostedFake, TransportIsReportedAndAdvancesWhilePlaying)
{
    VstHostTransport transport;
    transport.tempo = 90.0;
    transport.playing = true;
    mHost.SetTransport(transport);

    const int valid = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    ASSERT_TRUE(Run(kBlockSize));
    // The changed flag accompanies the first block after playing starts or stops and is gone in
    // the next.
    EXPECT_EQ(int(Out(kFlags, 0)), valid | kVstTransportPlaying | kVstTransportChanged);
    EXPECT_EQ(Out(kTempo, 0), 90.0f);
    EXPECT_EQ(Out(kPpq, 0), 0.0f);
    EXPECT_EQ(Out(kSamplePos, 0), 0.0f);

    ASSERT_TRUE(Run(100));
    EXPECT_EQ(int(Out(kFlags, 0)), valid | kVstTransportPlaying);
    EXPECT_EQ(Out(kSamplePos, 0), float(kBlockSize));
    // 256 frames at 48 kHz and 90 BPM are 256 / 48000 * 1.5 = 0.008 quarters. The position moves
    // by the frames processed, so after the block of 100 it stands at 356.
    EXPECT_FLOAT_EQ(Out(kPpq, 0), float(kBlockSize / 48000.0 * 90.0 / 60.0));
    EXPECT_EQ(mHost.GetTransport().samplePosition, double(kBlockSize + 100));

    // Starts from the host's current transport so that stopping keeps the position reached; the
    // local copy still says 0.
    transport = mHost.GetTransport();
    transport.playing = false;
    mHost.SetTransport(transport);
    ASSERT_TRUE(Run(kBlockSize));
    EXPECT_EQ(int(Out(kFlags, 0)), valid | kVstTransportChanged);
    ASSERT_TRUE(Run(kBlockSize));
    EXPECT_EQ(int(Out(kFlags, 0)), valid);
    // Two blocks have run since the stop and the position is still 356.
    EXPECT_EQ(Out(kSamplePos, 0), float(kBlockSize + 100));
    // One request for each of the four blocks.
    EXPECT_EQ(mHost.GetTimeRequestCount(), 4);
}

TEST(VstHostedPluginTime, BarStartFollowsFourFour)
{
    // 120 BPM at 48 kHz: one quarter is 24000 frames; frame 24000 * 9 is
    // ppq 9, inside the bar that starts at ppq 8.
    VstHostedPlugin host;
    ASSERT_TRUE(host.Load(VEK_FAKE_VST_PATH));
    ASSERT_TRUE(host.Open(48000.0, 64));
    VstHostTransport transport;
    transport.playing = true;
    transport.samplePosition = 24000.0 * 9;
    host.SetTransport(transport);

    // Asks through the callback as a plug-in would, without processing a block. The answer is a
    // pointer carried in the integer result, so it is checked for null first.
    const auto* time =
        reinterpret_cast<const VstTimeInfo*>(host.HandleHostCallback(audioMasterGetTime, 0, 0, nullptr, 0.0f));
    ASSERT_NE(time, nullptr);
    EXPECT_DOUBLE_EQ(time->ppqPos, 9.0);
    // The bar start is the position rounded down to a multiple of four quarters: 9 becomes 8.
    EXPECT_DOUBLE_EQ(time->barStartPos, 8.0);
    EXPECT_EQ(time->timeSigNumerator, 4);
    EXPECT_EQ(time->timeSigDenominator, 4);
    EXPECT_EQ(time->sampleRate, 48000.0);
}

TEST_F(HostedFake, OutputMidiIsCollectedWithCallIndexAndOffset)
{
    for (int call = 0; call < 100; ++call)
    {
        std::vector<VstHostMidiEvent> events;
        if (call == 3)
            events.push_back(Midi(5, 0x99, 66, 90));
        ASSERT_TRUE(Run(kBlockSize, events));
    }
    const std::vector<VstReceivedMidiEvent>& received = mHost.GetReceivedMidi();
    // One echoed note and two Active Sensing messages. The fake sends the latter on every 50th
    // call, and as indexes count from 0 they carry 49 and 99.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].callIndex, 3);
    EXPECT_EQ(received[0].deltaFrames, 5);
    EXPECT_EQ(received[0].type, kVstMidiType);
    // The note went in with status 0x99 and is echoed as 0x90, on the first channel.
    EXPECT_EQ(received[0].bytes[0], 0x90);
    EXPECT_EQ(received[0].bytes[1], 66);
    EXPECT_EQ(received[0].bytes[2], 90);
    for (size_t i : {size_t(1), size_t(2)})
    {
        EXPECT_EQ(received[i].bytes[0], 0xFE);
        EXPECT_EQ(received[i].deltaFrames, 0);
    }
    EXPECT_EQ(received[1].callIndex, 49);
    EXPECT_EQ(received[2].callIndex, 99);
    mHost.ClearReceivedMidi();
    EXPECT_TRUE(mHost.GetReceivedMidi().empty());
}

TEST_F(HostedFake, AutomationFromThePluginIsRecordedInOrder)
{
    // Note 127 makes the fake change its own first parameter, wrapped in begin and end of an edit.
    // The host must keep all three steps in that order, because the value belongs between them.
    ASSERT_TRUE(Run(kBlockSize, {Midi(3, 0x99, 127, 127)}));
    const std::vector<VstAutomationRecord>& records = mHost.GetAutomation();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, kVstAutomationKind_BEGIN_EDIT);
    EXPECT_EQ(records[1].kind, kVstAutomationKind_AUTOMATE);
    EXPECT_EQ(records[1].index, 0);
    EXPECT_EQ(records[1].value, 1.0f);
    EXPECT_EQ(records[2].kind, kVstAutomationKind_END_EDIT);
    EXPECT_EQ(mHost.GetParameter(0), 1.0f);
}

TEST_F(HostedFake, ParametersAndTheirTexts)
{
    mHost.SetParameter(1, 0.25f);
    EXPECT_EQ(mHost.GetParameter(1), 0.25f);
    EXPECT_EQ(mHost.GetParameterName(1), "Param 2");
    EXPECT_EQ(mHost.GetParameterDisplay(1), "0.250");
    // Out of range: never reaches the plug-in.
    mHost.SetParameter(4, 0.9f);
    mHost.SetParameter(-1, 0.9f);
    EXPECT_EQ(mHost.GetParameter(4), 0.0f);
    EXPECT_EQ(mHost.GetParameterName(4), "");
    EXPECT_EQ(mHost.GetParameterDisplay(-1), "");
}

TEST_F(HostedFake, ChunkRoundTripRestoresState)
{
    mHost.SetParameter(0, 0.1f);
    mHost.SetParameter(3, 0.9f);
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(mHost.GetChunk(chunk)) << mHost.GetError();
    // A four-byte tag and four floats make 20 bytes. The size is asserted before the tag is cut
    // out of the front.
    ASSERT_EQ(chunk.size(), 4u + 4u * sizeof(float));
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "FAKE");

    // Both values are changed before the restore, so the chunk alone can bring the old ones back.
    // The floats travel as raw bytes, hence the exact comparison.
    mHost.SetParameter(0, 0.7f);
    mHost.SetParameter(3, 0.2f);
    ASSERT_TRUE(mHost.SetChunk(chunk));
    EXPECT_EQ(mHost.GetParameter(0), 0.1f);
    EXPECT_EQ(mHost.GetParameter(3), 0.9f);
}

TEST_F(HostedFake, ReopenAtAnotherRateAndBlockSize)
{
    // Opens again without a Close in between. The new limit replaces the 256 of the fixture, so 65
    // frames are now too many.
    ASSERT_TRUE(mHost.Open(44100.0, 64));
    EXPECT_FALSE(Run(65));
    ASSERT_TRUE(Run(64));
    EXPECT_EQ(Out(kRate, 0), 44100.0f);
    EXPECT_EQ(Out(kBlock, 0), 64.0f);
    // A rate or block size of zero is refused.
    EXPECT_FALSE(mHost.Open(0.0, 64));
    EXPECT_FALSE(mHost.Open(44100.0, 0));
}

TEST(VstHostedPluginCallback, AnswersTheHostQueries)
{
    VstHostedPlugin host;
    ASSERT_TRUE(host.Load(VEK_FAKE_VST_PATH));
    ASSERT_TRUE(host.Open(96000.0, 128));
    EXPECT_EQ(host.HandleHostCallback(audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(host.HandleHostCallback(audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 96000);
    EXPECT_EQ(host.HandleHostCallback(audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 128);
    EXPECT_EQ(host.HandleHostCallback(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f),
              kVstProcessLevelUser);
    EXPECT_EQ(host.HandleHostCallback(audioMasterCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent"), 0.0f), 1);
    // A known "no" is -1, while an opcode the host doesn't handle gets 0, as the last query here
    // shows.
    EXPECT_EQ(host.HandleHostCallback(audioMasterCanDo, 0, 0, const_cast<char*>("offline"), 0.0f), -1);
    // The host writes the text into the caller's buffer, so it is sized by the VST constant; the
    // result 1 says that it was filled.
    char vendor[kVstMaxVendorStrLen] = {};
    EXPECT_EQ(host.HandleHostCallback(audioMasterGetVendorString, 0, 0, vendor, 0.0f), 1);
    EXPECT_STREQ(vendor, "Corvane");
    EXPECT_EQ(host.HandleHostCallback(9999, 0, 0, nullptr, 0.0f), 0);

    // A file render says so before the plug-in is resumed.
    VstHostedPlugin offline;
    // Set before Load and Open, so the plug-in can already see the offline level while it is being
    // prepared.
    offline.SetOfflineRender(true);
    ASSERT_TRUE(offline.Load(VEK_FAKE_VST_PATH));
    ASSERT_TRUE(offline.Open(44100.0, 64));
    EXPECT_EQ(offline.HandleHostCallback(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f),
              kVstProcessLevelOffline);
}

}  // namespace
}  // namespace CORVANE_ZELKO_NUVO

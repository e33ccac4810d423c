// A pad whose streamed sample ends long before its held note: once the
// player has ended and its shifter and amplifier have settled, the voice
// falls silent and leaves them out. Rendered with and without that path the
// outputs are the same bits, and so they are when the sample's region is
// lengthened while the voice rings silent: an ended note stays ended (in both
// paths), and the next hit plays the longer region. A connection made while
// the voice rings silent wakes it, heard at once as if it had never been
// silent.

#include "sample_kit_fixture.h"
#include "core/stream_server.h"
#include "engine/modules/frequency_shifter.h"
#include "engine/program/envelope_record.h"
#include "engine/program/module_glue.h"
#include "engine/program/voice.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = 3;
constexpr int kSampleFrames = 6000;

// Keyboard gate -> envelope -> amplifier level; player -> shifter -> amplifier
// audio: the make-up of the factory kit's pads. With inEnvelopeHeard the
// envelope feeds the amplifier's audio as well, which the voice never
// leaves out.
WiredProgram ShiftedPlayerProgram (bool inEnvelopeHeard)
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, env { kModuleTypeId_ENVELOPE, 0 },
        player { kModuleTypeId_SAMPLE_PLAYER, 0 }, shifter { kModuleTypeId_BOD_SHIFT, 0 }, vca { kModuleTypeId_VCA, 0 };
    WiredProgram program { { kb, env, player, shifter, vca },
                           { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { player, 0, shifter, 0 }, { shifter, 2, vca, 0 } } };
    if (inEnvelopeHeard)
        program.mConnections.push_back ({ env, 0, vca, 0 });
    return program;
}

struct Scenario
{
    bool silencePath;
    bool lengthen;   // the region grows from a tenth to the whole sample while the first hit rings silent
    bool envelopeHeard = false;
    bool wire = false; // the envelope is wired into an audio input while the first hit rings silent
    float decayMs = 50.0f;
    float shiftHz = 0.0f;
    bool wireShifter = false; // into the shifter's audio, not the amplifier's
};

struct Take
{
    std::vector<float> left, right;
    uint64_t silentBlocks = 0;
    uint64_t silentBeforeEdit = 0;
};

Take Play (const Scenario& inScenario, int inBlockSize)
{
    Take take;
    SampleKit kit;
    const std::string path = WriteOneShot ("silent-" + std::to_string (inBlockSize), SeededOneShot (57u, kSampleFrames, 0.3f));
    std::string message;
    int id = -1;
    [&] {
        ASSERT_TRUE (kit.Prepare());
        ASSERT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*kit.processor->GetKernel(), kTrack + 1,
                                                           [&kit] (int inBlocks) { kit.Render (32 * inBlocks); },
                                                           ShiftedPlayerProgram (inScenario.envelopeHeard)));
        LetHitsOverlap (kit.processor->GetKernel()->GetProgram (kTrack));
        // An envelope that holds while the note does, well past the sample.
        uint8_t* const envelope = kit.processor->GetKernel()->GetProgram (kTrack)->GetModuleRecord (14);
        ASSERT_NE (envelope, nullptr);
        SetRecordFloat (envelope, kEnvelopeField_DECAY_TIME, inScenario.decayMs);
        SetRecordFloat (envelope, kEnvelopeField_SUSTAIN_LEVEL, 0.7f);
        SetRecordFloat (envelope, kEnvelopeField_RELEASE_TIME, 20.0f);
        SetRecordInt (envelope, kEnvelopeField_NO_SUSTAIN, 0);
        if (inScenario.shiftHz != 0.0f)
        {
            uint8_t* const shifter = kit.processor->GetKernel()->GetProgram (kTrack)->GetModuleRecord (
                GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_BOD_SHIFT, 0));
            ASSERT_NE (shifter, nullptr);
            SetRecordFloat (shifter, kBodShiftField_SHIFT_HZ, inScenario.shiftHz);
        }
        kit.processor->GetUIEventManager()->SetParameter (39 + kTrack, 90.0f / 114.0f, true);
        id = kit.processor->CreateStreamSample (path, &message);
        ASSERT_GE (id, 0) << message;
        StreamRegion tenth;
        tenth.mEndPercent = 10;
        StreamingService_SetSampleObjectInfo (static_cast<uint32_t> (id), tenth);
        InstrumentWriter writer { kit.processor->GetKernel()->GetProgram (kTrack) };
        writer.SetSample (0, id);
        writer.SetZone (0, 0, 127, 1, { 0 });
        writer.SetGroupZones (1);
        ASSERT_TRUE (StreamingService_WaitIdle (5000));
        kit.Render (32 * 8, inBlockSize);
    }();
    if (::testing::Test::HasFatalFailure())
        return take;

    SetVoiceSilencePath (inScenario.silencePath);
    std::vector<std::vector<float>> frames (2);
    const uint64_t before = GetSilentVoiceBlockCount();
    // The first hit, held: its tenth of the sample ends after some 19 blocks,
    // the amplifier's DC follower's tail some 500 blocks later.
    kit.Render (32 * 700, inBlockSize, { { 96, Hit (kTrack) } }, &frames);
    take.silentBeforeEdit = GetSilentVoiceBlockCount() - before;
    if (inScenario.wire)
    {
        Program* const program = kit.processor->GetKernel()->GetProgram (kTrack);
        const int env = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_ENVELOPE, 0);
        const int into = GetModuleBlockId (kModuleLevel_VOICE,
                                           inScenario.wireShifter ? kModuleTypeId_BOD_SHIFT : kModuleTypeId_VCA, 0);
        const Connection heard =
            Connection::Make (GetModuleOutputPinKind (kModuleTypeId_ENVELOPE, 0), env, 0, 0, into, 0, 0, 16256, 0);
        const ConnectionManager& list = program->GetConnectionManager();
        int index = 0;
        while (index < list.GetConnectionCount() && list.GetConnectionAt (index).GetKey() < heard.GetKey())
            ++index;
        EXPECT_EQ (program->AddRuntimeConnection (index, heard), 0);
    }
    if (inScenario.lengthen)
    {
        StreamRegion whole;
        StreamingService_SetSampleObjectInfo (static_cast<uint32_t> (id), whole);
        EXPECT_TRUE (StreamingService_WaitIdle (5000));
    }
    kit.Render (32 * 200, inBlockSize, {}, &frames);
    // A second hit on top, then both notes off and the tails.
    kit.Render (32 * 700, inBlockSize, { { 64, Hit (kTrack) }, { 32 * 650, juce::MidiMessage::noteOff (1, 60 + kTrack) },
                                         { 32 * 651, juce::MidiMessage::noteOff (1, 60 + kTrack) } },
                &frames);
    take.silentBlocks = GetSilentVoiceBlockCount() - before;
    SetVoiceSilencePath (true);
    take.left = frames[0];
    take.right = frames[1];
    kit.processor.reset();
    std::filesystem::remove (path);
    return take;
}

bool SameBits (const std::vector<float>& inA, const std::vector<float>& inB)
{
    return inA.size() == inB.size() && std::memcmp (inA.data(), inB.data(), inA.size() * sizeof (float)) == 0;
}

// The last frame that is not zero, or -1.
int LastSounding (const std::vector<float>& inFrames, int inFrom, int inTo)
{
    for (int i = inTo - 1; i >= inFrom; --i)
        if (inFrames[static_cast<size_t> (i)] != 0.0f)
            return i;
    return -1;
}

void ExpectWokenAsIfNeverSilent (const Take& fast, const Take& plain, const Take& unwired)
{
    EXPECT_GT (fast.silentBeforeEdit, 50u) << "the held hit fell silent before the edit";
    EXPECT_EQ (fast.silentBlocks, fast.silentBeforeEdit) << "and woke with the edit for good";
    EXPECT_EQ (plain.silentBlocks, 0u);
    EXPECT_TRUE (SameBits (fast.left, plain.left) && SameBits (fast.right, plain.right));

    // The wired envelope is heard from the edit's block on.
    const size_t edit = 32 * 700;
    ASSERT_EQ (fast.left.size(), unwired.left.size());
    ASSERT_GT (fast.left.size(), edit + 32 * 200);
    EXPECT_EQ (std::memcmp (fast.left.data(), unwired.left.data(), edit * sizeof (float)), 0);
    EXPECT_GE (LastSounding (fast.left, static_cast<int> (edit), static_cast<int> (edit + 32)), static_cast<int> (edit));
    EXPECT_EQ (LastSounding (unwired.left, static_cast<int> (edit), static_cast<int> (edit + 32 * 200)), -1);
}

class SilentVoices : public ::testing::TestWithParam<int>
{
};

TEST_P (SilentVoices, RenderAsWithoutTheSilencePathThroughARegionLengthenedWhileSilent)
{
    const int block = GetParam();
    const Take fast = Play ({ true, true }, block);
    const Take plain = Play ({ false, true }, block);
    const Take unedited = Play ({ true, false }, block);
    if (HasFatalFailure())
        return;

    EXPECT_GT (fast.silentBeforeEdit, 50u) << "the held hit fell silent before the edit";
    EXPECT_GT (fast.silentBlocks, fast.silentBeforeEdit + 200u) << "and stayed so";
    EXPECT_EQ (plain.silentBlocks, 0u);
    EXPECT_TRUE (SameBits (fast.left, plain.left) && SameBits (fast.right, plain.right));

    // Up to the second hit, the edit changed nothing: an ended note stays
    // ended. The second hit plays the lengthened region.
    const size_t secondStart = 32 * 900 + 64;
    ASSERT_EQ (fast.left.size(), unedited.left.size());
    ASSERT_GT (fast.left.size(), secondStart);
    EXPECT_EQ (std::memcmp (fast.left.data(), unedited.left.data(), secondStart * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (fast.right.data(), unedited.right.data(), secondStart * sizeof (float)), 0);
    EXPECT_GT (LastSounding (fast.left, 96, 32 * 900), 96) << "the first hit sounds";
    const int longEnd = LastSounding (fast.left, static_cast<int> (secondStart), static_cast<int> (fast.left.size()));
    const int shortEnd = LastSounding (unedited.left, static_cast<int> (secondStart), static_cast<int> (unedited.left.size()));
    EXPECT_GT (longEnd - shortEnd, kSampleFrames / 2) << "the lengthened region plays from the next note";
}

TEST_P (SilentVoices, NeverFallWhileAnAmplifierHearsAnotherSource)
{
    const int block = GetParam();
    const Take fast = Play ({ true, true, true }, block);
    const Take plain = Play ({ false, true, true }, block);
    if (HasFatalFailure())
        return;
    EXPECT_EQ (fast.silentBlocks, 0u);
    EXPECT_TRUE (SameBits (fast.left, plain.left) && SameBits (fast.right, plain.right));
}

TEST_P (SilentVoices, WakeWhenTheirConnectionsChange)
{
    const int block = GetParam();
    // A decay that still runs while the voice is silent moves the
    // amplifier's gains all the while; a shifted shifter's oscillator turns
    // on, heard once the envelope feeds the shifter.
    struct Case
    {
        float decayMs;
        float shiftHz;
        bool wireShifter;
    };
    for (const Case& c : { Case { 4000.0f, 0.0f, false }, Case { 50.0f, 115.0f, true }, Case { 4000.0f, 115.0f, true },
                           Case { 4000.0f, 0.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << "decay " << c.decayMs << " ms, shift " << c.shiftHz << " Hz, into the "
                                         << (c.wireShifter ? "shifter" : "amplifier"));
        const Take fast = Play ({ true, false, false, true, c.decayMs, c.shiftHz, c.wireShifter }, block);
        const Take plain = Play ({ false, false, false, true, c.decayMs, c.shiftHz, c.wireShifter }, block);
        const Take unwired = Play ({ true, false, false, false, c.decayMs, c.shiftHz }, block);
        if (HasFatalFailure())
            return;
        ExpectWokenAsIfNeverSilent (fast, plain, unwired);
    }
}

INSTANTIATE_TEST_SUITE_P (HostBlockSizes, SilentVoices, ::testing::Values (32, 100, 256));

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

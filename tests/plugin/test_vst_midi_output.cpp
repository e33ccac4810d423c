// Sequencer notes in the host's MIDI output through the built VST 2.4 library:
// a project with a pattern goes in as the host's chunk, the host plays, and
// the notes come back through audioMasterProcessEvents at the sample
// position of their kernel block, only while "Send Midi from Sequencer" is on.

#include "plugin_test_support.h"
#include "patterns/pattern_store.h"
#include "tools/vekhost/vst_host.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The global settings file with "Send Midi from Sequencer" (key 1) set as given.
void WriteGlobalSettings (bool inSendFromSequencer)
{
    const auto file = SettingsFolder().getChildFile ("plugin.prefs");
    SettingsFolder().createDirectory();
    file.replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"1\" val=\"")
                          + (inSendFromSequencer ? "1" : "0") + "\"/>\n</PROPERTIES>\n");
}

// A project whose first pattern plays note 60 on beat 1 and note 61 on beat 3.
std::vector<uint8_t> ProjectWithPattern()
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (48000.0, 512);
    SetStepVelocity (*processor->GetPatternStore(), 0, 0, 0, 0, 100);
    SetStepVelocity (*processor->GetPatternStore(), 0, 0, 8, 1, 80);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    return std::vector<uint8_t> (bytes, bytes + state.getSize());
}

struct Heard
{
    int64_t sample;
    int status, note, velocity;
};

// Plays two beats and a half at 120 BPM in host calls of 100 frames.
std::vector<Heard> PlayThroughTheEntry (const std::vector<uint8_t>& inChunk)
{
    VstHostedPlugin plugin;
    EXPECT_TRUE (plugin.Load (std::getenv ("VEK_VST_PATH"))) << plugin.GetError();
    EXPECT_TRUE (plugin.Open (48000.0, 512));
    EXPECT_TRUE (plugin.SetChunk (inChunk));
    VstHostTransport transport;
    transport.playing = true;
    std::vector<std::vector<float>> channels (34, std::vector<float> (100, 0.0f));
    std::vector<float*> outs;
    for (auto& c : channels)
        outs.push_back (c.data());
    plugin.ClearReceivedMidi();
    for (int call = 0; call < 600; ++call)
    {
        transport.samplePosition = call * 100.0;
        plugin.SetTransport (transport);
        plugin.Process (100, nullptr, outs.data(), nullptr, 0);
    }
    std::vector<Heard> heard;
    for (const auto& e : plugin.GetReceivedMidi())
        if ((e.bytes[0] & 0xE0) == 0x80) // note on or off
            heard.push_back ({ e.callIndex * 100 + e.deltaFrames, e.bytes[0], e.bytes[1], e.bytes[2] });
    return heard;
}

TEST (VstMidiOutput, SequencerNotesReachTheHostAtTheirBlockOnlyWhenSwitchedOn)
{
    const auto chunk = ProjectWithPattern();

    WriteGlobalSettings (true);
    const auto heard = PlayThroughTheEntry (chunk);
    std::vector<Heard> ons;
    for (const auto& h : heard)
        if ((h.status & 0xF0) == 0x90 && h.velocity > 0)
            ons.push_back (h);
    ASSERT_EQ (ons.size(), 2u);
    EXPECT_EQ (ons[0].note, 60);
    EXPECT_EQ (ons[0].velocity, 100);
    EXPECT_EQ (ons[1].note, 61);
    EXPECT_EQ (ons[1].velocity, 80);
    // Host calls of 100 frames cut blocks across calls: each note still lands
    // on the first frame of its 32-frame kernel block, counted from the start.
    EXPECT_EQ (ons[0].sample % 32, 0);
    EXPECT_EQ (ons[1].sample % 32, 0);
    EXPECT_LT (ons[0].sample, 64);
    EXPECT_NEAR (ons[1].sample - ons[0].sample, 48000, 64); // two beats later
    EXPECT_EQ (heard.size(), 4u) << "each note on has its note off";

    WriteGlobalSettings (false);
    EXPECT_TRUE (PlayThroughTheEntry (chunk).empty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

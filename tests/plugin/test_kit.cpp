// A kit of synthesised programs (keyboard, oscillator, envelope, amplifier),
// built through the program model and loaded the way the GUI loads one, played
// by host MIDI through the processor: the right notes sound on the right
// output pairs; routing, mute, solo and strip levels act; the clip indicator
// follows the output stage; and the output does not depend on the host's
// block size.

#include "plugin_test_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/wired_program.h"
#include "kernel/parameter_ids.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kChannels = 34;
constexpr float kUnityLevel = 90.0f / 114.0f; // 0 dB on the strip's level law

struct Kit
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { kChannels, 512 };

    bool Prepare()
    {
        if (processor == nullptr)
            return false;
        processor->prepareToPlay (44100.0, 32);
        Render (32 * 30);
        return true;
    }

    // Renders inFrames in host blocks of inBlockSize; the MIDI events carry
    // absolute frame numbers counted from the first frame rendered here.
    // Appends channels 0..inKeep-1 of every frame to outFrames (may be null).
    void Render (int inFrames, int inBlockSize = 32, const std::vector<std::pair<int, juce::MidiMessage>>& inEvents = {},
                 std::vector<std::vector<float>>* outFrames = nullptr)
    {
        for (int done = 0; done < inFrames;)
        {
            const int n = std::min (inBlockSize, inFrames - done);
            juce::MidiBuffer midi;
            for (const auto& event : inEvents)
                if (event.first >= done && event.first < done + n)
                    midi.addEvent (event.second, event.first - done);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), kChannels, n);
            processor->processBlock (block, midi);
            if (outFrames != nullptr)
                for (int c = 0; c < static_cast<int> (outFrames->size()); ++c)
                    (*outFrames)[static_cast<size_t> (c)].insert ((*outFrames)[static_cast<size_t> (c)].end(),
                                                                  block.getReadPointer (c), block.getReadPointer (c) + n);
            done += n;
        }
    }

    // Peaks of every channel over inFrames.
    std::vector<float> Peaks (int inFrames, const std::vector<std::pair<int, juce::MidiMessage>>& inEvents = {})
    {
        std::vector<std::vector<float>> frames (kChannels);
        Render (inFrames, 32, inEvents, &frames);
        std::vector<float> peaks (kChannels, 0.0f);
        for (int c = 0; c < kChannels; ++c)
            for (float v : frames[static_cast<size_t> (c)])
                peaks[static_cast<size_t> (c)] = std::max (peaks[static_cast<size_t> (c)], std::fabs (v));
        return peaks;
    }

    bool Load (int inTrack)
    {
        return LoadVoiceProgram (*processor->GetKernel(), inTrack + 1, [this] (int inBlocks) { Render (32 * inBlocks); });
    }

    // The GUI's road: the mirror, then the kernel through its ring.
    void SetFromGui (int inId, float inValue) { processor->GetUIEventManager()->SetParameter (inId, inValue, true); }
    float Get (int inId) { return processor->getParameter (inId); }
};

juce::MidiMessage NoteOn (int inTrack) { return juce::MidiMessage::noteOn (1, kTrackNoteBase + inTrack, static_cast<juce::uint8> (100)); }
juce::MidiMessage NoteOff (int inTrack) { return juce::MidiMessage::noteOff (1, kTrackNoteBase + inTrack); }

class KitThroughTheProcessor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (kit.Prepare());
        for (int t : { 0, 3 })
        {
            ASSERT_TRUE (kit.Load (t)) << t;
            kit.SetFromGui (kParam_FirstLevel + t, kUnityLevel);
        }
        kit.Render (32 * 4);
    }

    Kit kit;
};

TEST_F (KitThroughTheProcessor, NotesSoundOnTheirPairsWithRoutingMuteAndSolo)
{
    std::vector<float> peaks = kit.Peaks (32 * 200, { { 0, NoteOn (0) } });
    EXPECT_GT (peaks[0], 1.0e-3f);
    EXPECT_GT (peaks[1], 1.0e-3f);
    for (int c = 2; c < kChannels; ++c)
        EXPECT_EQ (peaks[static_cast<size_t> (c)], 0.0f) << c;
    // A note no program takes sounds nowhere else.
    kit.Render (32 * 4, 32, { { 0, NoteOff (0) } });
    kit.Render (32 * 2000);

    // Instrument 3 on auxiliary pair 2 (channels 4 and 5).
    kit.SetFromGui (kParam_FirstAuxOutputPair + 3, 2.0f);
    kit.Render (32 * 4);
    peaks = kit.Peaks (32 * 200, { { 0, NoteOn (3) } });
    EXPECT_GT (peaks[4], 1.0e-3f);
    EXPECT_GT (peaks[5], 1.0e-3f);
    EXPECT_EQ (peaks[0], 0.0f) << "it left the main mix";
    EXPECT_EQ (peaks[2], 0.0f);

    // Mute and solo act on the strips.
    kit.Render (32 * 4, 32, { { 0, NoteOn (0) } });
    peaks = kit.Peaks (32 * 100);
    ASSERT_GT (peaks[0], 1.0e-3f);
    kit.SetFromGui (kParam_FirstMute + 0, 1.0f);
    kit.Render (32 * 200);
    EXPECT_LT (kit.Peaks (32 * 10)[0], 1.0e-4f) << "muted";
    kit.SetFromGui (kParam_FirstMute + 0, 0.0f);
    kit.Render (32 * 200);
    EXPECT_GT (kit.Peaks (32 * 10)[0], 1.0e-3f);
    kit.SetFromGui (kParam_FirstSolo + 3, 1.0f);
    kit.Render (32 * 200);
    peaks = kit.Peaks (32 * 10);
    EXPECT_LT (peaks[0], 1.0e-4f) << "another strip soloed";
    EXPECT_GT (peaks[4], 1.0e-3f) << "the soloed strip still plays on its pair";
}

// The processor writes the channels the kernel knows silent as zeros without
// copying them: whatever the host left in its buffers, every channel comes
// out as the kernel rendered it, and a pair that moves takes its sound along
// (the pairs are read again after the parameter write).
TEST_F (KitThroughTheProcessor, EveryChannelIsWrittenOverWhatTheHostLeftInIt)
{
    const auto renderOverGarbage = [this] (int inBlocks, const juce::MidiMessage* inNote) {
        std::vector<float> peaks (kChannels, 0.0f);
        for (int b = 0; b < inBlocks; ++b)
        {
            for (int c = 0; c < kChannels; ++c)
                std::fill (kit.buffer.getWritePointer (c), kit.buffer.getWritePointer (c) + 32, 7.0f);
            juce::MidiBuffer midi;
            if (inNote != nullptr && b == 0)
                midi.addEvent (*inNote, 0);
            juce::AudioBuffer<float> block (kit.buffer.getArrayOfWritePointers(), kChannels, 32);
            kit.processor->processBlock (block, midi);
            for (int c = 0; c < kChannels; ++c)
                for (int i = 0; i < 32; ++i)
                    peaks[static_cast<size_t> (c)] = std::max (peaks[static_cast<size_t> (c)], std::fabs (block.getSample (c, i)));
        }
        return peaks;
    };
    const auto soundsOnlyOn = [] (const std::vector<float>& inPeaks, int inFirstChannel) {
        for (int c = 0; c < kChannels; ++c)
        {
            if (c / 2 == inFirstChannel / 2)
            {
                EXPECT_GT (inPeaks[static_cast<size_t> (c)], 1.0e-3f) << c;
                EXPECT_LT (inPeaks[static_cast<size_t> (c)], 7.0f) << c;
            }
            else
                EXPECT_EQ (inPeaks[static_cast<size_t> (c)], 0.0f) << c;
        }
    };
    EXPECT_EQ (renderOverGarbage (20, nullptr), std::vector<float> (kChannels, 0.0f)) << "silence everywhere";

    kit.SetFromGui (kParam_FirstAuxOutputPair + 3, 2.0f); // instrument 4 on channels 4 and 5
    kit.Render (32 * 4);
    const juce::MidiMessage note = NoteOn (3);
    soundsOnlyOn (renderOverGarbage (100, &note), 4);

    kit.SetFromGui (kParam_FirstAuxOutputPair + 3, 5.0f); // channels 10 and 11
    kit.Render (32 * 4);
    soundsOnlyOn (renderOverGarbage (50, nullptr), 10);
    kit.SetFromGui (kParam_FirstAuxOutputPair + 3, 0.0f); // the main mix again
    kit.Render (32 * 4);
    soundsOnlyOn (renderOverGarbage (50, nullptr), 0);
}

TEST_F (KitThroughTheProcessor, AllNotesOffLeavesNoVoiceHanging)
{
    kit.Render (32 * 100, 32, { { 0, NoteOn (0) }, { 0, NoteOn (3) } });
    ASSERT_GT (kit.Peaks (32 * 10)[0], 1.0e-3f);
    kit.Render (32 * 4, 32, { { 0, juce::MidiMessage::allNotesOff (1) } });
    kit.Render (44100 * 3);
    EXPECT_EQ (kit.Peaks (32 * 10)[0], 0.0f);
    EXPECT_EQ (kit.processor->GetKernel()->GetProgram (0)->CountSoundingVoices(), 0);
}

TEST_F (KitThroughTheProcessor, StripLevelScalesTheInstrument)
{
    kit.Render (32 * 400, 32, { { 0, NoteOn (0) } });
    const float unity = kit.Peaks (32 * 20)[0];
    ASSERT_GT (unity, 1.0e-3f);
    kit.SetFromGui (kParam_FirstLevel + 0, kUnityLevel - 6.0f / 114.0f); // -6 dB
    kit.Render (32 * 400);
    EXPECT_NEAR (kit.Peaks (32 * 20)[0], unity * 0.501f, unity * 0.03f);
}

TEST_F (KitThroughTheProcessor, TheClipIndicatorFollowsTheHardClip)
{
    // Both strips at +24 dB and the main volume at its top drive the output
    // far over full scale.
    for (int t : { 0, 3 })
        kit.SetFromGui (kParam_FirstLevel + t, 1.0f);
    kit.SetFromGui (0, 1.0f);
    kit.Render (32 * 50, 32, { { 0, NoteOn (0) }, { 0, NoteOn (3) } });
    const std::vector<float> peaks = kit.Peaks (32 * 40);
    EXPECT_LE (peaks[0], 1.0f) << "hard clip";
    EXPECT_EQ (kit.Get (kParam_ClipIndicator), 1.0f);

    kit.Render (32 * 4, 32, { { 0, NoteOff (0) }, { 0, NoteOff (3) } });
    kit.Render (44100 * 4);
    EXPECT_EQ (kit.Get (kParam_ClipIndicator), 0.0f);
}

TEST (KitBlockSizes, OutputIsBitIdenticalForEveryHostBlockSize)
{
    // Events on kernel-block boundaries are heard from the same frame
    // whatever the host's block size (one inside a block is taken by the
    // block covering it, or the next when that one has already been rendered).
    const std::vector<std::pair<int, juce::MidiMessage>> events = {
        { 32 * 31, NoteOn (0) }, { 32 * 156, NoteOn (1) }, { 32 * 281, NoteOff (0) }, { 32 * 375, NoteOn (0) },
        { 32 * 468, NoteOff (1) },
    };
    std::vector<std::vector<float>> reference;
    for (int blockSize : { 32, 1, 7, 64, 100, 512 })
    {
        SCOPED_TRACE (blockSize);
        Kit kit;
        ASSERT_TRUE (kit.Prepare());
        for (int t : { 0, 1 })
        {
            ASSERT_TRUE (kit.Load (t));
            kit.SetFromGui (kParam_FirstLevel + t, kUnityLevel);
        }
        kit.Render (32 * 4);
        std::vector<std::vector<float>> frames (2);
        kit.Render (20000, blockSize, events, &frames);
        if (reference.empty())
        {
            reference = frames;
            float peak = 0.0f;
            for (float v : reference[0])
                peak = std::max (peak, std::fabs (v));
            ASSERT_GT (peak, 1.0e-3f);
            continue;
        }
        ASSERT_EQ (frames[0].size(), reference[0].size());
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < frames[0].size(); ++i)
                ASSERT_EQ (frames[static_cast<size_t> (c)][i], reference[static_cast<size_t> (c)][i]) << c << " " << i;
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

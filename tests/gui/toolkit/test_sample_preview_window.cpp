// The sample preview panel in a real window with a scripted engine preview.

#include <gtest/gtest.h>
#include "gui_test_harness.h"
#include "gui_test_input.h"
#include "gui/toolkit/sample_preview.h"
#include "gui/toolkit/vek_look_and_feels.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// Drives AudioSamplePreviewComponent through files, clicks and saved state, with a scripted host
// standing in for the engine. The fixture owns one host per test, and each test gives the panel a
// pointer to it, so calls made by the panel end up in the host's records. Loading finishes while
// messages are pumped, so the tests set a file, pump until a condition holds, and then compare the
// panel's texts with what the host recorded. The host outlives each panel, which lets a test close
// the panel in an inner scope and then check what its destructor asked for.
struct FakePreviewHost : SamplePreviewHost
{
    std::vector<juce::File> started;
    int stops = 0, triggers = 0;
    bool playing = false;
    bool releasesOnStop = true; // false: an engine that never lets go
    std::map<int, float> values;
    std::vector<std::pair<int, float>> writes;
    // The key is instrument * 100 + key, so instrument 3 with key 56 is stored under 356; this
    // stays unambiguous while keys are below 100.
    std::map<int, juce::String> paths;

    bool StartPreview (const juce::File& inFile, float) override
    {
        started.push_back (inFile);
        playing = true;
        return true;
    }
    // The call is counted even when the preview refuses to end, so a test can tell "was asked to
    // stop" from "did stop".
    void StopPreview() override
    {
        ++stops;
        if (releasesOnStop)
            playing = false;
    }
    bool IsPreviewPlaying() override { return playing; }
    double GetPreviewProgress() override { return playing ? 0.5 : 0.0; }
    void SetPreviewGain (float) override {}
    // Indexing the map inserts 0.0 for an id that was not there, so a mere read also makes count()
    // return 1 for that id.
    float GetParameter (int inId) override { return values[inId]; }
    void SetParameter (int inId, float inValue) override
    {
        values[inId] = inValue;
        writes.emplace_back (inId, inValue);
    }
    void FlushPendingSamples() override {}
    juce::String GetSamplePath (int inInstrument, int inKey) override { return paths[inInstrument * 100 + inKey]; }
    void TriggerInstrumentPreview() override { ++triggers; }
    void LoadPreviewSampleIntoInstrument (const juce::File&) override {}
};

// Per process: copies of the binary run at once would delete each other's.
juce::File TestFile (const juce::String& inName)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String (getpid()) + "_" + inName);
}

// Writes a mono sine at a quarter of full scale; 44100 Hz for 2.0 seconds gives 88200 samples. The
// old file is deleted first because a juce::FileOutputStream appends to an existing one. The
// writer owns the stream, and its destruction on return completes the WAV header and closes the
// file, so callers get a finished file.
juce::File WriteWav (const juce::String& inName, double inRate, int inBits, double inSeconds)
{
    auto file = TestFile (inName);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), inRate, 1, inBits, {}, 0));
    juce::AudioBuffer<float> buffer (1, static_cast<int> (inRate * inSeconds));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

// The shared look and feel is created before the test body and deleted after it, so panels local
// to a test are gone by then. Pumping comes before the deletion, so messages still queued are
// handled while the instance exists.
class SamplePreview : public ::testing::Test
{
protected:
    void SetUp() override { VekLookAndFeel::CreateInstance(); }
    void TearDown() override
    {
        Pump (20);
        VekLookAndFeel::DeleteInstance();
    }
    FakePreviewHost host;
};

TEST_F (SamplePreview, ShowsTheFileAndPlaysItThroughTheEngine)
{
    // Keys 56 and 57 of instrument 3 turn up as layers 1 and 2, and the full path is cut to its
    // file name. The instrument box selects id 4 for index 3, since a juce::ComboBox reserves id 0
    // for "nothing selected".
    host.paths[3 * 100 + 56] = "/samples/kit/Kick 01.wav";
    host.paths[3 * 100 + 57] = "Snare.wav";
    const auto file = WriteWav ("vek_preview_test.wav", 44100.0, 24, 2.0);
    {
        AudioSamplePreviewComponent panel (&host, 3);
        panel.setLookAndFeel (VekLookAndFeel::GetInstance());
        panel.setSize (220, 420);
        EXPECT_EQ (panel.layerBox.getItemText (0), "Layer 1: Kick 01.wav");
        EXPECT_EQ (panel.layerBox.getItemText (1), "Layer 2: Snare.wav");
        EXPECT_EQ (panel.instrumentBox.getSelectedId(), 4);
        ShowOnDesktop (panel);

        panel.SetFileToPreview (file, false);
        ASSERT_TRUE (PumpUntil ([&] { return panel.GetLoadCount() == 1; }));
        EXPECT_EQ (panel.GetValueText (0), "WAV file");
        EXPECT_EQ (panel.GetValueText (1), "00:02");
        EXPECT_EQ (panel.GetValueText (2), "44.1 kHz");
        EXPECT_EQ (panel.GetValueText (3), "24 bits");
        // Every caption fits its column whole, with a gap before its value.
        for (int row = 0; row < 4; ++row)
        {
            const auto& caption = panel.GetCaption (row);
            const int needed = caption.getFont().getStringWidth (caption.getText()) + caption.getBorderSize().getLeftAndRight();
            EXPECT_GE (caption.getWidth(), needed + 4) << caption.getText();
            EXPECT_GE (panel.GetValue (row).getX(), caption.getRight()) << caption.getText();
        }
        // The same file again is not loaded again.
        panel.SetFileToPreview (file, true);
        // That nothing happens cannot be awaited as a condition, so a fixed time is pumped to give
        // a second load the chance to show up in the count.
        Pump (250);
        EXPECT_EQ (panel.GetLoadCount(), 1);

        ClickWith (panel.playButton, { 45, 40 }, Left());
        ASSERT_EQ (host.started.size(), 1u);
        EXPECT_EQ (host.started[0], file);
        EXPECT_TRUE (PumpUntil ([&] { return panel.playButton.GetProgress() == 0.5; }));
        Screenshot (panel, "sample_preview_playing");

        // Gain 2.0 is parameter 1.0; the sixteenth instrument is track 15,
        // 1.0 as the engine reads the current instrument (track / 15).
        panel.gainSlider.setValue (2.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (host.values[3869], 1.0f);
        panel.instrumentBox.setSelectedId (16, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (host.values[3116], 1.0f);
        panel.instrumentBox.setSelectedId (2, juce::sendNotificationSync);
        // Id 2 is track 1, stored as 1/15, about 0.0667. Multiplying by 15 and adding 0.5 gives
        // about 1.5, which truncates to 1 whatever the float rounding did.
        EXPECT_EQ (static_cast<int> (host.values[3116] * 15.0f + 0.5f), 1);
        panel.layerBox.setSelectedId (3, juce::sendNotificationSync);
        // The layer is sent as a plain zero-based index, id 3 becoming 2.0, and not scaled to 0..1
        // like the instrument.
        EXPECT_FLOAT_EQ (host.values[3867], 2.0f);
        panel.removeFromDesktop();
        panel.setLookAndFeel (nullptr);
    }
    // Closed while playing: the preview is stopped.
    EXPECT_EQ (host.stops, 1);
    EXPECT_FALSE (host.playing);
    file.deleteFile();
}

TEST_F (SamplePreview, AutoPreviewUnreadableFilesAndAStuckEngine)
{
    const auto file = WriteWav ("vek_preview_auto.wav", 48000.0, 16, 0.5);
    const auto junk = TestFile ("vek_preview_junk.wav");
    junk.replaceWithText ("not audio at all");
    // StopPreview will now be counted but leave the preview playing, so the panel's destructor
    // never sees it end.
    host.releasesOnStop = false;
    juce::uint32 start = 0;
    {
        AudioSamplePreviewComponent panel (&host, 0);
        panel.SetFileToPreview (junk, false);
        ASSERT_TRUE (PumpUntil ([&] { return ! panel.isVisible(); }));
        EXPECT_EQ (panel.GetValueText (0), "");

        // No notification is sent, so the later start shows that the panel reads the button's
        // state itself and does not depend on a click callback.
        panel.autoPreview.setToggleState (true, juce::dontSendNotification);
        panel.SetFileToPreview (file, true);
        ASSERT_TRUE (PumpUntil ([&] { return ! host.started.empty(); }));
        EXPECT_TRUE (panel.isVisible());
        EXPECT_EQ (panel.GetValueText (2), "48.0 kHz");
        // Half a second shows as zero: the duration is not rounded up.
        EXPECT_EQ (panel.GetValueText (1), "00:00");
        // Taken as the last step in the scope, so the elapsed time below is essentially that of
        // the panel's destructor.
        start = juce::Time::getMillisecondCounter();
    }
    // The engine never let go: the destructor stopped it and gave up after
    // its time-out.
    EXPECT_EQ (host.stops, 1);
    // The lower bound shows that the destructor really waited for the engine. The unsigned
    // subtraction stays right even if the millisecond counter wraps in between.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 150u);
    // The destructor gave up after its time-out instead of waiting for ever.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 20000u);
    file.deleteFile();
    junk.deleteFile();
}

TEST_F (SamplePreview, WhatIsNotARegularFileIsNeverOpenedAndThePanelSaysWhy)
{
    // Opening a pipe blocks until a writer comes: the message thread would hang.
    const auto pipe = TestFile ("vek_preview_pipe.wav");
    const auto folder = TestFile ("vek_preview_folder.wav");
    pipe.deleteFile();
    // mkfifo fails if the path already exists, hence the deletion just before it.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    folder.createDirectory();
    const auto file = WriteWav ("vek_preview_after_pipe.wav", 44100.0, 16, 0.5);
    {
        AudioSamplePreviewComponent panel (&host, 0);
        panel.setLookAndFeel (VekLookAndFeel::GetInstance());
        panel.setSize (220, 420);
        ShowOnDesktop (panel);
        panel.autoPreview.setToggleState (true, juce::dontSendNotification);
        const std::pair<juce::File, const char*> cases[] = { { pipe, "Not a regular file (a pipe)" },
                                                             { folder, "Not a regular file (a folder)" } };
        for (const auto& [unopened, text] : cases)
        {
            panel.SetFileToPreview (unopened, true);
            ASSERT_TRUE (PumpUntil ([&] { return panel.GetValueText (0) == text; })) << text;
            EXPECT_TRUE (panel.isVisible()) << text;
            EXPECT_EQ (panel.GetValueText (1), "") << text;
            // A refused path does not count as a load, so the count is still 0 after both cases.
            EXPECT_EQ (panel.GetLoadCount(), 0) << text;
            ClickWith (panel.playButton, { 45, 40 }, Left());
            EXPECT_TRUE (host.started.empty()) << text << ": nothing plays";
        }
        // The next sound previews as ever.
        panel.SetFileToPreview (file, true);
        ASSERT_TRUE (PumpUntil ([&] { return host.started.size() == 1u; }));
        EXPECT_EQ (panel.GetValueText (0), "WAV file");
        panel.removeFromDesktop();
        panel.setLookAndFeel (nullptr);
    }
    pipe.deleteFile();
    folder.deleteRecursively();
    file.deleteFile();
}

TEST_F (SamplePreview, StateXmlRoundTripAndForeignElements)
{
    AudioSamplePreviewComponent panel (&host, 0);
    juce::XmlElement other ("SomethingElse");
    other.setAttribute ("volume", 0.2);
    // The tag name decides: the volume of 0.2 under a foreign tag must not reach the slider.
    panel.RestoreStateXml (other);
    juce::XmlElement empty ("PreviewSampleButtonState");
    panel.RestoreStateXml (empty);
    EXPECT_DOUBLE_EQ (panel.gainSlider.getValue(), 1.0);
    // Reads insert entries too, so an absent id means the parameter was neither written nor read
    // through the host.
    EXPECT_TRUE (host.values.count (3865) == 0);

    juce::XmlElement state ("PreviewSampleButtonState");
    state.setAttribute ("auto_play_state", 1);
    state.setAttribute ("inPatch_state", 0);
    state.setAttribute ("volume", 1.5);
    panel.RestoreStateXml (state);
    EXPECT_TRUE (panel.autoPreview.getToggleState());
    // The stored flag and the parameter run opposite ways here: inPatch_state 0 arrives as 1.0,
    // and saving gives 0 again.
    EXPECT_FLOAT_EQ (host.values[3865], 1.0f);
    // The gain range of 0 to 2 is halved for the parameter, so 1.5 becomes 0.75.
    EXPECT_FLOAT_EQ (host.values[3869], 0.75f);
    const auto saved = panel.CreateStateXml();
    EXPECT_EQ (saved->getIntAttribute ("auto_play_state"), 1);
    EXPECT_EQ (saved->getIntAttribute ("inPatch_state"), 0);
    EXPECT_DOUBLE_EQ (saved->getDoubleAttribute ("volume"), 1.5);

    // A stored volume out of range is clamped.
    state.setAttribute ("volume", 80.0);
    panel.RestoreStateXml (state);
    EXPECT_DOUBLE_EQ (panel.gainSlider.getValue(), 2.0);
    state.setAttribute ("volume", "nan");
    panel.RestoreStateXml (state);
    // The slider stood at 2.0 from the clamped case, so 1.0 shows that a volume that is not a
    // number resets the gain to its default and does not leave the old value.
    EXPECT_DOUBLE_EQ (panel.gainSlider.getValue(), 1.0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

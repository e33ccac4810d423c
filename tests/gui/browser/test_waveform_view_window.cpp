// The waveform view in a real window: the overview is built in the
// background and drawn when ready (a long file never stalls the message
// thread), the markers clamp and mirror as documented, a drag reports only
// what it moved (start, end in sample units, mirrored when reversed), a
// start line cannot pass the end line, and a dropped sound file reaches the
// listeners. The last view to go waits for a read under way to end.

#include <gtest/gtest.h>
#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"
#include "gui/browser/vek_waveform_view.h"
#include "gui/toolkit/vek_look_and_feels.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

struct Heard : VekWaveformComponentListener
{
    std::vector<std::array<float, 4>> changes;
    juce::StringArray drops;
    int releases = 0;
    void MarkersChanged (float a, float b, float c, float d) override { changes.push_back ({ a, b, c, d }); }
    void SoundFileDropped (const juce::String& inPath) override { drops.add (inPath); }
    void MarkersReleased() override { ++releases; }
};

// A reader of generated audio: inChannels, inFrames, the right channel
// silent so that mono and stereo differ.
std::unique_ptr<juce::AudioFormatReader> MakeReader (int inChannels, int inFrames)
{
    juce::AudioBuffer<float> audio (inChannels, inFrames);
    audio.clear();
    for (int i = 0; i < inFrames; ++i)
        audio.setSample (0, i, std::sin (static_cast<float> (i) * 0.05f) * static_cast<float> (i) / inFrames);
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        // The writer owns (and deletes) the stream; the bytes stay here.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, static_cast<unsigned> (inChannels), 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, inFrames);
    }
    auto data = std::make_unique<juce::MemoryInputStream> (bytes, true);
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (data.release(), true));
}

struct Waveform : ::testing::Test
{
    Waveform()
    {
        VekLookAndFeel::CreateInstance();
        view.setSize (290, 115);
        view.AddListener (&heard);
        ShowOnDesktop (view);
    }
    ~Waveform() override
    {
        view.removeFromDesktop();
        Pump (10);
        VekLookAndFeel::DeleteInstance();
    }
    void Drag (int inFrom, int inTo)
    {
        PressToDrag (view, { inFrom, 20 });
        const int step = inTo > inFrom ? 5 : -5;
        for (int x = inFrom; (step > 0 ? x < inTo : x > inTo); x += step)
            DragTo (view, { x, 20 });
        DragTo (view, { inTo, 20 });
        ReleaseAt (view, { inTo, 20 });
    }
    VekWaveformComponent view;
    Heard heard;
};

TEST_F (Waveform, EmptyViewSaysNoSampleAndIgnoresMarkers)
{
    view.SetMarkers (0.3f, 0.3f, 0.6f, 0.6f);
    EXPECT_FALSE (view.HasReader());
    EXPECT_EQ (view.GetMarker (0).x, 0.0f);
    Screenshot (view, "waveform_empty");
}

TEST_F (Waveform, OverviewIsBuiltInTheBackgroundAndMonoDiffersFromStereo)
{
    // Three minutes of stereo audio: SetReader returns before the overview
    // is read; the view draws its frame and markers meanwhile.
    view.SetReader (MakeReader (2, 44100 * 60 * 3));
    EXPECT_TRUE (view.HasReader());
    EXPECT_FALSE (view.IsOverviewReady());
    Screenshot (view, "waveform_reading");
    ASSERT_TRUE (PumpUntil ([&] { return view.IsOverviewReady(); }, 8000));
    const int g = view.GetGroupSize();
    EXPECT_EQ (g, 44100 * 180 / 290);
    EXPECT_GE (view.GetOverview().size(), 290u);
    EXPECT_LE (view.GetOverview().size(), 2u * 290u);
    const std::vector<float> stereo = view.GetOverview();

    view.SetReader (MakeReader (1, 44100 * 60 * 3));
    ASSERT_TRUE (PumpUntil ([&] { return view.IsOverviewReady(); }, 8000));
    ASSERT_EQ (view.GetOverview().size(), stereo.size());
    // The silent right channel halves the stereo mean.
    EXPECT_NEAR (view.GetOverview()[200], 2.0f * stereo[200], 1.0e-3f);
    Screenshot (view, "waveform_overview");

    // A new reader while one is read: only the new one is drawn.
    view.SetReader (MakeReader (1, 44100 * 60 * 2));
    view.SetReader (MakeReader (2, 4000));
    ASSERT_TRUE (PumpUntil ([&] { return view.IsOverviewReady(); }, 8000));
    EXPECT_EQ (view.GetGroupSize(), 4000 / 290);
}

TEST_F (Waveform, MarkersClampMirrorAndDragsReportWhatMoved)
{
    view.SetReader (MakeReader (1, 44100));
    ASSERT_TRUE (PumpUntil ([&] { return view.IsOverviewReady(); }, 4000));
    view.SetMarkers (0.2f, 0.1f, 0.9f, 0.8f);
    EXPECT_FLOAT_EQ (view.GetMarker (0).x, 0.2f);
    EXPECT_FLOAT_EQ (view.GetMarker (1).x, 0.2f);
    EXPECT_FLOAT_EQ (view.GetMarker (2).x, 0.8f);
    EXPECT_FLOAT_EQ (view.GetMarker (3).x, 0.8f);
    view.SetMarkers (0.1f, 0.1f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (view.GetMarker (2).x, 1.0f);

    // The start line dragged right: start and loop start reported, the end not.
    view.SetMarkers (0.0f, 0.0f, 1.0f, 1.0f);
    Drag (view.GetMarkerPixel (0) + 4, 141);
    ASSERT_EQ (heard.changes.size(), 1u);
    EXPECT_NEAR (heard.changes[0][0], 0.5f, 0.03f);
    EXPECT_EQ (heard.changes[0][3], -1.0f);
    EXPECT_EQ (heard.releases, 1);
    // Dragged against the end line it stops short of it.
    Drag (view.GetMarkerPixel (0) + 4, 285);
    EXPECT_LT (view.GetMarker (0).x, view.GetMarker (2).x);
    Screenshot (view, "waveform_markers");

    // Reversed: the line drawn at 0.3 is the sample's end at 0.7.
    heard.changes.clear();
    view.SetReversed (true);
    view.SetMarkers (0.0f, 0.0f, 1.0f, 1.0f);
    const int w = view.getWidth() - 2 * VekWaveformComponent::kMargin;
    Drag (view.GetMarkerPixel (0) + 4, static_cast<int> (0.3f * w) + 4);
    ASSERT_EQ (heard.changes.size(), 1u);
    EXPECT_NEAR (heard.changes[0][3], 0.7f, 0.03f);
    EXPECT_EQ (heard.changes[0][0], -1.0f);
    Screenshot (view, "waveform_reversed");

    // A press beside every handle moves nothing.
    heard.changes.clear();
    Drag (100, 150);
    EXPECT_TRUE (heard.changes.empty());
}

TEST_F (Waveform, DroppedSoundFilesReachTheListeners)
{
    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/tmp/kick.wav" }));
    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/tmp/kick.AIFF" }));
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/notes.txt" }));
    view.filesDropped ({ "/tmp/kick.wav" }, 10, 10);
    view.filesDropped ({ "relative.wav" }, 10, 10);
    ASSERT_EQ (heard.drops.size(), 1);
    EXPECT_EQ (heard.drops[0], "/tmp/kick.wav");
}

// A reader whose first read is held, as a file on a slow drive holds it:
// until the worker is asked to stop, and then for longer than JUCE's own
// thread pool waited for a job before it killed the thread.
struct HeldRead
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, returned = false, destroyed = false;
};

class HeldReader : public juce::AudioFormatReader
{
public:
    explicit HeldReader (std::shared_ptr<HeldRead> inState) : juce::AudioFormatReader (nullptr, "held"), state (std::move (inState))
    {
        sampleRate = 44100.0;
        bitsPerSample = 16;
        lengthInSamples = 44100 * 10;
        numChannels = 1;
    }
    ~HeldReader() override
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->destroyed = true;
        state->changed.notify_all();
    }
    bool readSamples (int* const* outChannels, int inChannels, int inOffset, juce::int64, int inCount) override
    {
        for (int c = 0; c < inChannels; ++c)
            if (outChannels[c] != nullptr)
                std::memset (outChannels[c] + inOffset, 0, sizeof (int) * static_cast<size_t> (inCount));
        std::unique_lock<std::mutex> lock (state->mutex);
        if (state->entered)
            return true;
        state->entered = true;
        state->changed.notify_all();
        while (! juce::Thread::currentThreadShouldExit())
            state->changed.wait_for (lock, std::chrono::milliseconds (5));
        lock.unlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (6000));
        lock.lock();
        state->returned = true;
        return true;
    }

private:
    std::shared_ptr<HeldRead> state;
};

TEST (WaveformWorker, TheLastViewToGoWaitsForTheReadUnderWay)
{
    VekLookAndFeel::CreateInstance();
    auto state = std::make_shared<HeldRead>();
    {
        VekWaveformComponent view;
        view.setSize (290, 115);
        view.SetReader (std::make_unique<HeldReader> (state));
        std::unique_lock<std::mutex> lock (state->mutex);
        state->changed.wait (lock, [&] { return state->entered; });
    }
    // The view's end stopped the worker: the read came back by itself (the
    // thread was not killed in it) and the reader is gone with its job.
    const std::lock_guard<std::mutex> lock (state->mutex);
    EXPECT_TRUE (state->returned);
    EXPECT_TRUE (state->destroyed);
    VekLookAndFeel::DeleteInstance();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

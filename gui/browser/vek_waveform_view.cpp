/*
 * Boils a sample file down to one loudness value per group of samples and draws these as bars
 * under two draggable lines. SetReader cancels the running job, raises the generation and queues
 * an OverviewJob in the shared Pool; the job reads on the worker and posts its result to the
 * message thread, where TakeOverview checks the generation. The markers hold positions as drawn, 0
 * at the left and 1 at the right, for painting, hit test and drag alike. For a reversed sample,
 * SetMarkers and mouseUp convert to and from sample positions.
 */
#include "gui/browser/vek_waveform_view.h"

#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/palette.h"

#include <cmath>
#include <functional>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Both colours are set once, at load time, while paint asks for the skin colours afresh.
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));
const juce::Colour kLightBlue (Palette::Default (Palette::textColourId));
constexpr int kChunkSamples = 1 << 16;

juce::Colour SecondSkinColour()
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    return lookAndFeel != nullptr ? lookAndFeel->greyColour : PaletteColour (Palette::padLineColourId);
}
} // namespace

// Carries an overview from the worker to the view. The reader travels with it, so that one thread
// at a time uses it.
struct VekWaveformComponent::OverviewResult
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::vector<float> values;
    float peak = 1.0f;
    int generation = 0;
};

namespace {
// One overview, read a chunk per time slice so that a cancelled job, or the
// worker asked to stop, ends within one chunk. When it ends (read whole or
// cancelled) the result goes to the message thread, which frees the reader
// of one nobody wants; the job itself then holds nothing.
class OverviewJob : public juce::TimeSliceClient
{
public:
    using Deliver = std::function<void (VekWaveformComponent&, std::shared_ptr<VekWaveformComponent::OverviewResult>)>;

    // The reader must not be null, as it is dereferenced here. Only its properties are looked at;
    // the sample data is left to the worker.
    OverviewJob (std::unique_ptr<juce::AudioFormatReader> inReader, int inGroupSize, int inGeneration,
                 std::shared_ptr<std::atomic<bool>> inCancelled, juce::Component::SafePointer<VekWaveformComponent> inView,
                 Deliver inDeliver)
        : groupSize (juce::jmax (1, inGroupSize)),
          cancelled (std::move (inCancelled)),
          view (inView),
          deliver (std::move (inDeliver))
    {
        result = std::make_shared<VekWaveformComponent::OverviewResult>();
        result->reader = std::move (inReader);
        result->generation = inGeneration;
        const juce::AudioFormatReader& source = *result->reader;
        length = source.lengthInSamples;
        // Channels past the second are left out of the overview.
        channels = juce::jlimit (1, 2, static_cast<int> (source.numChannels));
        // With no channels the length counts as 0, so the first slice hands over an empty overview
        // without reading.
        if (source.numChannels == 0)
            length = 0;
        // A whole number of groups, so that no group is split between two chunks: groups of 1000
        // give 65 * 1000 = 65000 samples. For a group larger than kChunkSamples the product is 0,
        // and the chunk is then one group.
        chunk = juce::jmax (groupSize, (kChunkSamples / groupSize) * groupSize);
    }

    // Worker thread.
    int useTimeSlice() override
    {
        // A return of -1 takes the job off the thread; 0 asks for the next slice without a wait.
        if (result == nullptr)
            return -1;
        if (! cancelled->load() && start < length)
        {
            ReadChunk();
            if (start < length)
                return 0;
            // paint divides by the peak, so a silent file gets 1 instead of 0.
            result->peak = peak > 0.0f ? peak : 1.0f;
        }
        HandOver();
        return -1;
    }

    // True once the job has handed its result over; the worker may still
    // be returning from its last slice.
    bool IsOver() const { return over.load(); }

private:
    // Turns the next chunk into one value per group: the RMS of each channel, averaged over the
    // channels. RMS values of 0.6 and 0.2 give 0.4.
    void ReadChunk()
    {
        // Allocated in the first reading slice, so a job still waiting its turn holds no sample
        // memory.
        if (buffer.getNumSamples() != chunk)
            buffer.setSize (channels, chunk);
        const int count = static_cast<int> (juce::jmin<juce::int64> (chunk, length - start));
        // Samples the reader does not deliver count as silence, not as left-overs of the chunk
        // before.
        buffer.clear();
        result->reader->read (&buffer, 0, count, start, true, channels > 1);
        for (int c = 0; c < count; c += groupSize)
        {
            // The last group of a file can be shorter, and dividing by n keeps its level right:
            // 2500 samples in groups of 1000 leave 500.
            const int n = juce::jmin (groupSize, count - c);
            double value = 0.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* data = buffer.getReadPointer (ch, c);
                double sum = 0.0;
                for (int s = 0; s < n; ++s)
                    sum += static_cast<double> (data[s]) * data[s];
                value += std::sqrt (sum / n);
            }
            const float rms = static_cast<float> (value / channels);
            result->values.push_back (rms);
            peak = juce::jmax (peak, rms);
        }
        start += count;
    }

    void HandOver()
    {
        auto done = std::move (result);
        // An ended job stays in the pool until a later Add, so its sample memory is given back
        // now.
        buffer.setSize (0, 0);
        // The posted message can run after Add has deleted this job, so it captures copies and not
        // the job itself.
        auto target = view;
        auto handOver = deliver;
        auto flag = cancelled;
        over.store (true);
        if (done == nullptr)
            return;
        // The SafePointer turns null when the view is deleted; it is tested on the message thread,
        // where views come and go.
        juce::MessageManager::callAsync ([done, target, handOver, flag] {
            // A cancelled or orphaned result only frees its reader here.
            if (target != nullptr && ! flag->load())
                handOver (*target.getComponent(), done);
        });
    }

    std::shared_ptr<VekWaveformComponent::OverviewResult> result;
    int groupSize;
    // Shared with the view, which sets it; the job only reads it.
    std::shared_ptr<std::atomic<bool>> cancelled;
    juce::Component::SafePointer<VekWaveformComponent> view;
    Deliver deliver;
    juce::int64 length = 0, start = 0;
    int channels = 1, chunk = 1;
    float peak = 0.0f;
    juce::AudioBuffer<float> buffer;
    // Set by the worker and read by Add on the message thread, hence atomic.
    std::atomic<bool> over { false };
};
} // namespace

// One background thread for every waveform, as the file lists have theirs:
// it looks at its exit flag between slices and its wait is woken by the
// stop, so the last view joins it without a time limit and it is never
// killed in the middle of a read. Message thread only.
struct VekWaveformComponent::Pool
{
    Pool() { thread.startThread (juce::Thread::Priority::low); }
    ~Pool() { thread.stopThread (-1); } // it stops within one chunk; never killed

    void Add (std::unique_ptr<OverviewJob> inJob)
    {
        // Jobs that ended are taken off (after any slice of theirs under
        // way) and deleted here, on the message thread.
        for (auto it = jobs.begin(); it != jobs.end();)
        {
            if ((*it)->IsOver())
            {
                // The thread keeps a plain pointer, so the job must be off its list before it is
                // deleted.
                thread.removeTimeSliceClient (it->get());
                it = jobs.erase (it);
            }
            else
                ++it;
        }
        thread.addTimeSliceClient (inJob.get());
        jobs.push_back (std::move (inJob));
    }

    juce::TimeSliceThread thread { "Waveform overview" };
    // No slice can be running when these are destroyed, as ~Pool stops the thread first.
    std::vector<std::unique_ptr<OverviewJob>> jobs;
};

VekWaveformComponent::VekWaveformComponent()
{
    setName ("VekWaveformComponent");
    // With y 0 at the top, 0 and 1 are the bottom and top of the left line, 2 and 3 the top and
    // bottom of the right one. So n ^ 1 is the other end of the same line.
    markers = { juce::Point<float> (0.0f, 1.0f), juce::Point<float> (0.0f, 0.0f), juce::Point<float> (1.0f, 0.0f),
                juce::Point<float> (1.0f, 1.0f) };
}

VekWaveformComponent::~VekWaveformComponent()
{
    // The job can outlive the view; the flag makes it stop reading at its next slice.
    if (jobCancelled != nullptr)
        jobCancelled->store (true);
}

// Null and repeated listeners are ignored. The pointers are borrowed, so a listener has to be
// removed before it is deleted.
void VekWaveformComponent::AddListener (VekWaveformComponentListener* inListener)
{
    if (inListener != nullptr)
        listeners.addIfNotAlreadyThere (inListener);
}

void VekWaveformComponent::RemoveListener (VekWaveformComponentListener* inListener) { listeners.removeAllInstancesOf (inListener); }

void VekWaveformComponent::SetReader (std::unique_ptr<juce::AudioFormatReader> inReader)
{
    // Each job has its own flag, so cancelling the old one can not touch the job started below.
    if (jobCancelled != nullptr)
        jobCancelled->store (true);
    jobCancelled.reset();
    ++generation;
    reader.reset();
    overview.clear();
    peak = 1.0f;
    overviewReady = false;
    // True from here on, although reader stays null until TakeOverview; in between paint writes
    // "Reading...".
    hasReader = inReader != nullptr;
    markers = { juce::Point<float> (0.0f, 1.0f), juce::Point<float> (0.0f, 0.0f), juce::Point<float> (1.0f, 0.0f),
                juce::Point<float> (1.0f, 1.0f) };
    changed = {};
    if (inReader != nullptr)
    {
        const juce::int64 length = juce::jmax<juce::int64> (0, inReader->lengthInSamples);
        // One group per pixel of the present width: 480000 samples at 600 pixels give groups of
        // 800. A view with no width yet aims for about 100 groups. A file with fewer samples than
        // pixels gives 0, which jlimit raises to 1.
        const juce::int64 quotient = getWidth() > 0 ? length / getWidth() : length / 100;
        groupSize = static_cast<int> (juce::jlimit<juce::int64> (1, 1 << 24, quotient));
        jobCancelled = std::make_shared<std::atomic<bool>> (false);
        // The lambda is written in a member function so that it can call the private TakeOverview,
        // which OverviewJob can not.
        pool->Add (std::make_unique<OverviewJob> (std::move (inReader), groupSize, generation, jobCancelled, this,
                                                  [] (VekWaveformComponent& inView, std::shared_ptr<OverviewResult> inResult) {
                                                      inView.TakeOverview (std::move (inResult));
                                                  }));
    }
    repaint();
}

void VekWaveformComponent::TakeOverview (std::shared_ptr<OverviewResult> inResult)
{
    if (inResult == nullptr || inResult->generation != generation)
        return;
    reader = std::move (inResult->reader);
    overview = std::move (inResult->values);
    peak = inResult->peak;
    overviewReady = true;
    repaint();
}

void VekWaveformComponent::SetMarkers (float inStart, float inLoopStart, float inLoopEnd, float inEnd)
{
    if (! hasReader)
        return;
    inLoopStart = juce::jmax (inLoopStart, inStart);
    inLoopEnd = juce::jmin (inLoopEnd, inEnd);
    // An end of 0 is taken as the whole sample: 0, 0, 0, 0 becomes 0, 0, 1, 1.
    if (inEnd == 0.0f)
        inEnd = inLoopEnd = 1.0f;
    if (! reversed)
    {
        markers[0].x = inStart;
        markers[1].x = inLoopStart;
        markers[2].x = inLoopEnd;
        markers[3].x = inEnd;
    }
    else
    {
        // Mirrored, the end of the sample lies at the left: 0.2, 0.3, 0.7, 0.9 is stored as 0.1,
        // 0.3, 0.7, 0.8.
        markers[0].x = 1.0f - inEnd;
        markers[1].x = 1.0f - inLoopEnd;
        markers[2].x = 1.0f - inLoopStart;
        markers[3].x = 1.0f - inStart;
    }
    repaint();
}

void VekWaveformComponent::SetReversed (bool inOn)
{
    // The markers are not mirrored here. SetMarkers goes by this flag, so set the direction before
    // the points.
    reversed = inOn;
    repaint();
}

int VekWaveformComponent::GetMarkerPixel (int inIndex) const
{
    // Gives the left edge of the handle: at a width of 208 and x 0.5 this is 100, and the handle,
    // 8 pixels wide, is centred on the line at 104.
    const int w = getWidth() - 2 * kMargin;
    return static_cast<int> (markers[static_cast<size_t> (inIndex & 3)].x * static_cast<float> (w));
}

void VekWaveformComponent::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const int m = kMargin;
    const float W = static_cast<float> (width - 2 * m), H = static_cast<float> (height - 2 * m);
    if (! hasReader)
    {
        g.setColour (SecondSkinColour().brighter (0.9f));
        g.setFont (juce::Font (12.0f));
        g.drawText ("No Sample", getLocalBounds(), juce::Justification::centred);
        return;
    }
    auto column = [this, width] (int inC) { return reversed ? width - 3 - inC : inC; };
    g.setColour (CurrentSkinColour().withAlpha (0.25f));
    for (int c = 3; c <= width - 4; ++c)
    {
        g.fillRect (column (c), 3, 1, 1);
        g.fillRect (column (c), height - 3, 1, 1);
    }
    for (int r = 3; r <= height - 4; ++r)
    {
        g.fillRect (3, r, 1, 1);
        g.fillRect (width - 3, r, 1, 1);
    }
    for (int r = 14; r < height - 3; r += 11)
        for (int c = 5; c < width - 3; c += 2)
            g.fillRect (column (c), r, 1, 1);

    if (overviewReady)
    {
        // The view may have become narrower since the group size was chosen, so the bars are
        // limited to the inner width.
        const int count = juce::jmin (static_cast<int> (overview.size()), width - 2 * m);
        for (int i = 0; i < count; ++i)
        {
            // Scaled to the loudest group, which fills the height. With H at 92, a v of 0.5 gives
            // a bar of 46 pixels from y 50 down to 96.
            const float v = overview[static_cast<size_t> (i)] / peak;
            const int x = reversed ? width - m - 3 - i : m + i;
            const int barHeight = static_cast<int> (v * H);
            const int y = static_cast<int> (H - v * H + static_cast<float> (m));
            // The gradient spans the drawing height and not the single bar, so equal heights have
            // equal colours in all bars.
            g.setGradientFill (juce::ColourGradient (kOrange.withAlpha (0.6f), static_cast<float> (x), static_cast<float> (m),
                                                     kLightBlue.withAlpha (0.65f), static_cast<float> (x), H, false));
            g.fillRect (x, y, 1, barHeight);
        }
    }
    else
    {
        g.setColour (SecondSkinColour().brighter (0.9f).withAlpha (0.6f));
        g.setFont (juce::Font (11.0f));
        g.drawText ("Reading...", getLocalBounds(), juce::Justification::centred);
    }

    // Both ends of a line light up together, whichever one the mouse is on.
    auto partner = [] (int n) { return n ^ 1; };
    auto lit = [&] (int n) { return hovered == n || hovered == partner (n); };
    auto held = [&] (int n) { return dragged == n || dragged == partner (n); };
    for (int n : { 0, 2 })
    {
        g.setColour (kOrange.withAlpha (lit (n) ? 0.9f : 0.4f));
        const auto a = markers[static_cast<size_t> (n)], b = markers[static_cast<size_t> (n + 1)];
        g.drawLine (a.x * W + m, a.y * H + 2 * m, b.x * W + m, b.y * H + 2 * m);
    }
    for (int n = 0; n < 4; ++n)
    {
        const auto p = markers[static_cast<size_t> (n)];
        // MarkerAt tests the same x range, so the two have to change together.
        const juce::Rectangle<int> square (static_cast<int> (p.x * W), static_cast<int> (p.y * H), 2 * m, 2 * m);
        const bool l = lit (n), h = held (n);
        g.setColour (l ? kOrange.withAlpha (h ? 0.3f : 0.7f) : kLightBlue.withAlpha (h ? 0.3f : 0.7f));
        g.fillRect (square);
        g.setColour (l ? kOrange.withAlpha (h ? 0.4f : 0.7f) : (h ? kLightBlue.withAlpha (0.9f) : kLightBlue));
        g.drawRect (square, 1);
    }
    g.setColour (kLightBlue.withAlpha (0.2f));
    g.fillRect (2, 2, static_cast<int> (markers[0].x * W) + 2, static_cast<int> (H));
    g.fillRect (m + static_cast<int> (markers[2].x * W), 2, m + static_cast<int> (W - markers[2].x * W), static_cast<int> (H));
    if (fileHover)
    {
        g.setColour (kOrange.withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 2);
    }
}

// Only x is tested, so a line can be grabbed at any height. The search goes on after a hit and the
// highest index wins: with the markers at their defaults, x 3 gives 1, not 0.
int VekWaveformComponent::MarkerAt (int inX) const
{
    const float W = static_cast<float> (getWidth() - 2 * kMargin);
    int found = -1;
    for (int n = 0; n < 4; ++n)
    {
        const float left = markers[static_cast<size_t> (n)].x * W;
        if (left < static_cast<float> (inX) && static_cast<float> (inX) < left + 2 * kMargin)
            found = n;
    }
    return found;
}

void VekWaveformComponent::mouseMove (const juce::MouseEvent& e)
{
    if (! hasReader)
        return;
    const int now = MarkerAt (e.x);
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void VekWaveformComponent::mouseExit (const juce::MouseEvent&)
{
    // During a drag the highlight stays, even when the mouse leaves the view.
    if (hovered != -1 && dragged == -1)
    {
        hovered = -1;
        repaint();
    }
}

void VekWaveformComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! hasReader)
        return;
    // A new press starts a new gesture: only what it moves is reported.
    changed = {};
    const int found = MarkerAt (e.x);
    if (found != -1)
        dragged = found;
}

void VekWaveformComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged < 0)
        return;
    const float W = static_cast<float> (getWidth() - 2 * kMargin);
    // W is a divisor below, and a very narrow view makes it 0 or less.
    if (W <= 0.0f)
        return;
    // A handle's width as a share of W. The start line moving right is refused beyond 1 - s, the
    // end line moving left below s.
    const float s = 2.0f * kMargin / W;
    const float clamped = static_cast<float> (juce::jlimit (0, getWidth(), e.x));
    float p = clamped >= static_cast<float> (getWidth()) ? 1.0f : clamped / W;
    const bool movingLeft = markers[static_cast<size_t> (dragged)].x > static_cast<float> (e.x) / W;
    bool accepted = true;
    if (movingLeft)
        accepted = dragged == 0 || (dragged == 1 && p >= 0.0f) || (dragged >= 2 && p >= s);
    else
        accepted = (dragged <= 1 && p <= 1.0f - s) || (dragged == 2 && p <= 1.0f) || dragged == 3;
    if (! accepted)
        return;
    p = juce::jlimit (0.0f, 1.0f, p);
    // The lines must not meet or cross. Such a move is dropped whole, and the line stays at its
    // last accepted place.
    if (dragged <= 1 && p >= markers[2].x)
        return;
    if (dragged >= 2 && p <= markers[0].x)
        return;
    // Both ends of a line take the same x, so a drag makes start and loop start equal, or loop end
    // and end.
    const int other = dragged ^ 1;
    markers[static_cast<size_t> (dragged)].x = p;
    markers[static_cast<size_t> (other)].x = p;
    changed[static_cast<size_t> (dragged)] = changed[static_cast<size_t> (other)] = true;
    repaint();
}

void VekWaveformComponent::mouseUp (const juce::MouseEvent&)
{
    if (changed[0] || changed[1] || changed[2] || changed[3])
    {
        // Moving the left line to 0.25 reports 0.25, 0.25, -1, -1; in a reversed view the same
        // move reports -1, -1, 0.75, 0.75.
        auto value = [this] (int n, bool inMirror) {
            if (! changed[static_cast<size_t> (n)])
                return -1.0f;
            const float x = markers[static_cast<size_t> (n)].x;
            return inMirror ? 1.0f - x : x;
        };
        const float start = reversed ? value (3, true) : value (0, false);
        const float loopStart = reversed ? value (2, true) : value (1, false);
        const float loopEnd = reversed ? value (1, true) : value (2, false);
        const float end = reversed ? value (0, true) : value (3, false);
        // Cleared after the values are taken and before the calls, so a listener that calls back
        // into the view meets no old changes.
        changed = {};
        for (int i = listeners.size(); --i >= 0;)
            listeners[i]->MarkersChanged (start, loopStart, loopEnd, end);
    }
    dragged = -1;
    // Sent at every release, also when no marker moved. Counting down lets a listener remove
    // itself during the call.
    for (int i = listeners.size(); --i >= 0;)
        listeners[i]->MarkersReleased();
    repaint();
}

bool VekWaveformComponent::IsSoundFileName (const juce::String& inPath)
{
    // Ignores case, unlike CountsAsAudio in the sample browser.
    const juce::String extension = juce::File (inPath).getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".aif" || extension == ".aiff";
}

bool VekWaveformComponent::isInterestedInFileDrag (const juce::StringArray& inFiles)
{
    return inFiles.size() > 0 && IsSoundFileName (inFiles[0]);
}

void VekWaveformComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    fileHover = true;
    repaint();
}

void VekWaveformComponent::fileDragExit (const juce::StringArray&)
{
    fileHover = false;
    repaint();
}

void VekWaveformComponent::filesDropped (const juce::StringArray& inFiles, int, int)
{
    fileHover = false;
    // Only the first file of a drop is passed on, and only with an absolute path.
    if (inFiles.size() > 0 && IsSoundFileName (inFiles[0]) && juce::File::isAbsolutePath (inFiles[0]))
        for (int i = listeners.size(); --i >= 0;)
            listeners[i]->SoundFileDropped (inFiles[0]);
    repaint();
}

} // namespace CORVANE_ZELKO_NUVO

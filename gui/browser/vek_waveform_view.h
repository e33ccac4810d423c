#pragma once
// The waveform of one sample file, a bar per pixel column, with the start
// and end points as two draggable lines (a handle at each end), the parts
// outside them greyed, and a mirrored drawing for a reversed sample. The
// owner hands it a reader and the points and hears of changes through
// VekWaveformComponentListener. A WAV or AIFF file dropped on it is passed
// on to the listeners.
//
// The overview is read in the background in bounded chunks, so a large
// file never stalls the message thread; the view draws its frame and
// markers at once and the bars when the overview is ready.
//
// Thread contract: message thread only (the overview is read on one worker
// thread shared by every view, which hands the result back to the message
// thread; the last view to go joins it without a time limit).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekWaveformComponentListener
{
public:
    virtual ~VekWaveformComponentListener() = default;
    // Sample units 0 to 1 in the order start, loop start, loop end, end;
    // -1 for a point that did not move.
    virtual void MarkersChanged (float inStart, float inLoopStart, float inLoopEnd, float inEnd) = 0;
    virtual void SoundFileDropped (const juce::String& inPath) = 0;
    virtual void MarkersReleased() = 0;
};

class VekWaveformComponent : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    VekWaveformComponent();
    ~VekWaveformComponent() override;

    void AddListener (VekWaveformComponentListener* inListener);
    void RemoveListener (VekWaveformComponentListener* inListener);
    // Takes the reader (null: "No Sample"), starts its overview and puts the
    // markers back to the whole sample.
    void SetReader (std::unique_ptr<juce::AudioFormatReader> inReader);
    void SetMarkers (float inStart, float inLoopStart, float inLoopEnd, float inEnd);
    void SetReversed (bool inOn);

    bool HasReader() const { return hasReader; }
    bool IsOverviewReady() const { return overviewReady; }
    bool IsReversed() const { return reversed; }
    const std::vector<float>& GetOverview() const { return overview; }
    float GetPeak() const { return peak; }
    int GetGroupSize() const { return groupSize; }
    juce::Point<float> GetMarker (int inIndex) const { return markers[static_cast<size_t> (inIndex & 3)]; }
    int GetHoveredMarker() const { return hovered; }
    // Pixel x of a marker's handle in the view.
    int GetMarkerPixel (int inIndex) const;
    static constexpr int kMargin = 4;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& inFiles) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& inFiles, int, int) override;
    static bool IsSoundFileName (const juce::String& inPath);

    struct OverviewResult;

private:
    int MarkerAt (int inX) const;
    void TakeOverview (std::shared_ptr<OverviewResult> inResult);

    std::unique_ptr<juce::AudioFormatReader> reader;
    bool hasReader = false, overviewReady = false;
    std::vector<float> overview;
    float peak = 1.0f;
    int groupSize = 1;
    std::array<juce::Point<float>, 4> markers;
    int hovered = -1, dragged = -1;
    std::array<bool, 4> changed {};
    bool reversed = false, fileHover = false;
    juce::Array<VekWaveformComponentListener*> listeners;
    std::shared_ptr<std::atomic<bool>> jobCancelled;
    int generation = 0;
    struct Pool;
    juce::SharedResourcePointer<Pool> pool;
};

} // namespace CORVANE_ZELKO_NUVO

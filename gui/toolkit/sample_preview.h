#pragma once
// The sample browser's audio preview panel: type, duration, sample rate and
// bit depth of the selected file, play on request or when selected ("Auto
// preview"), the preview volume, and auditioning inside the current
// instrument ("In Patch preview") on a chosen instrument and sample layer.
//
// The sound itself is played by the engine's preview source; the panel asks
// for it through SamplePreviewHost (the command layer), which also writes the
// panel's parameters and knows the instruments' layer samples.
//
// Only a regular file is ever opened; for anything else (a pipe, socket,
// device or folder named like a sound) the panel says so in its type row and
// plays nothing.
//
// Thread contract: message thread only. Closing the panel stops its preview
// and waits for the engine at most kStopWaitMs.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class SamplePreviewHost
{
public:
    virtual ~SamplePreviewHost() = default;
    // The engine's preview source: plays the file at the gain (0 to 2); false
    // when it cannot. Stop never blocks; IsPlaying turns false once the
    // engine has let the file go.
    virtual bool StartPreview (const juce::File& inFile, float inGain) = 0;
    virtual void StopPreview() = 0;
    virtual bool IsPreviewPlaying() = 0;
    // Read position / length of the playing preview, 0 when none.
    virtual double GetPreviewProgress() = 0;
    virtual void SetPreviewGain (float inGain) = 0;

    virtual float GetParameter (int inParameterId) = 0;
    virtual void SetParameter (int inParameterId, float inValue) = 0;
    virtual void FlushPendingSamples() = 0;
    // The sample path held for an instrument (0-15) under a key.
    virtual juce::String GetSamplePath (int inInstrument, int inKey) = 0;
    virtual void TriggerInstrumentPreview() = 0;
    virtual void LoadPreviewSampleIntoInstrument (const juce::File& inFile) = 0;
};

class AudioSamplePreviewGainSlider : public juce::Slider
{
public:
    AudioSamplePreviewGainSlider();
    void paint (juce::Graphics&) override;
    int GetFrameIndex() const;

private:
    juce::Image strip;
};

class AudioSamplePreviewPlayButton : public juce::Button
{
public:
    AudioSamplePreviewPlayButton();
    void SetProgress (double inProgress);
    double GetProgress() const { return progress; }
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;

private:
    juce::Image offImage, offOverImage, onImage, onOverImage, frameImage;
    double progress = 0.0;
};

class AudioSamplePreviewComponent : public juce::Component,
                                    public juce::Button::Listener,
                                    public juce::ComboBox::Listener,
                                    public juce::MultiTimer,
                                    public juce::Slider::Listener
{
public:
    static constexpr int kStopWaitMs = 200;

    AudioSamplePreviewComponent (SamplePreviewHost* inHost, int inInitialInstrument);
    ~AudioSamplePreviewComponent() override;

    void SetFileToPreview (const juce::File& inFile, bool inPlayWhenLoaded);
    void ClearFile();
    void UpdateLayerList (int inInstrument);
    std::unique_ptr<juce::XmlElement> CreateStateXml() const;
    void RestoreStateXml (const juce::XmlElement& inElement);

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback (int inTimerId) override;
    void resized() override;

    const juce::File& GetFile() const { return file; }
    int GetLoadCount() const { return loadCount; }
    juce::String GetValueText (int inRow) const { return values[static_cast<size_t> (inRow)]->getText(); }
    const juce::Label& GetCaption (int inRow) const { return *captions[static_cast<size_t> (inRow)]; }
    const juce::Label& GetValue (int inRow) const { return *values[static_cast<size_t> (inRow)]; }

    AudioSamplePreviewPlayButton playButton;
    AudioSamplePreviewGainSlider gainSlider;
    juce::ToggleButton autoPreview { "Auto preview" }, inPatchPreview { "In Patch preview" };
    juce::ComboBox instrumentBox { "instr_num" }, layerBox { "layer_num" };

private:
    void LoadFile();
    void StartPlaying();
    void StopPlaying();

    SamplePreviewHost* host; // borrowed
    juce::File file;
    bool playWhenLoaded = false;
    bool previewing = false;
    bool loaded = false;
    int loadCount = 0;
    juce::AudioFormatManager formats;
    std::array<std::unique_ptr<juce::Label>, 4> captions, values;
    juce::Label volumeLabel { {}, "VOLUME" };
};

} // namespace CORVANE_ZELKO_NUVO

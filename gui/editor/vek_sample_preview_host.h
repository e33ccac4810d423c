#pragma once
// The command layer's side of the sample browser's preview panel: the panel's
// parameters go through the UI event manager with the flags each one needs,
// the sound itself (at the panel's gain, with its read position for the play
// button's bar) through the processor's preview source, which the plugin
// hands in as function objects (this layer does not see the processor).
//
// Thread contract: message thread only. Nothing here waits for the audio
// thread: Start replaces any preview, Stop silences it at once.

#include "gui/toolkit/sample_preview.h"

#include <functional>

namespace CORVANE_ZELKO_NUVO {

class VekUIEventManager;

class VekSamplePreviewHost : public SamplePreviewHost,
                             private juce::Timer
{
public:
    // The processor's preview source.
    struct PreviewEngine
    {
        // Plays the file; false with a message when it was refused.
        std::function<bool (const juce::String& inPath, juce::String& outMessage)> play;
        std::function<void()> stop;
        std::function<bool()> isPlaying;
        // The level of this preview and the next (0 to 2); may be empty.
        std::function<void (float)> setGain;
        // Read position / length of the sounding preview; may be empty.
        std::function<double()> progress;
    };

    // How long an in-patch preview holds the pad.
    static constexpr int kPadHoldMs = 50;

    VekSamplePreviewHost (VekUIEventManager& inCommands, PreviewEngine inEngine);
    ~VekSamplePreviewHost() override;

    bool StartPreview (const juce::File& inFile, float inGain) override;
    void StopPreview() override;
    bool IsPreviewPlaying() override;
    double GetPreviewProgress() override;
    void SetPreviewGain (float inGain) override;

    float GetParameter (int inParameterId) override;
    void SetParameter (int inParameterId, float inValue) override;
    void FlushPendingSamples() override;
    juce::String GetSamplePath (int inInstrument, int inKey) override;
    void TriggerInstrumentPreview() override;
    void LoadPreviewSampleIntoInstrument (const juce::File& inFile) override;

    // Why the last StartPreview was refused (empty after a success).
    const juce::String& GetLastRefusal() const { return mLastRefusal; }

private:
    void timerCallback() override;
    // Track of the current instrument (parameter 3116).
    int CurrentTrack();

    VekUIEventManager& mCommands;
    PreviewEngine mEngine;
    juce::String mLastRefusal;
    int mHeldTrack = -1;
};

} // namespace CORVANE_ZELKO_NUVO

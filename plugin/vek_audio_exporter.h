#pragma once
// The "Audio Exporter" thread: one offline render of a pattern (or of a whole
// bank) into a WAV file, run while the host's processing is suspended.
//
// Thread contract: Start, Stop and destruction on the message thread; the
// render itself runs on the thread. One job per exporter. A host restore that
// arrives meanwhile is applied on this thread once the render has ended.
// The render is stopped by its own flag, checked between blocks, and waited
// for: the thread is never killed, so the processor is always resumed and
// the parameters the render changed restored.

#include "gui/editor/audio_export_job.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class VekAudioExporter : public AudioExportJob, private juce::Thread
{
public:
    VekAudioExporter (VekAudioProcessor& inProcessor, const juce::File& inFile, int inBank, int inPattern);
    ~VekAudioExporter() override;

    void Start() override { startThread (juce::Thread::Priority::normal); }
    // A stopped render writes nothing: an older file stays as it was and no
    // partial file is left behind.
    bool Stop (int inTimeoutMs) override;
    bool IsRunning() const override { return isThreadRunning(); }
    bool WaitUntilDone (int inTimeoutMs) { return waitForThreadToExit (inTimeoutMs); }
    bool Succeeded() const { return succeeded.load(); }

private:
    void run() override;

    VekAudioProcessor& processor;
    const juce::File file;
    const int bank;
    const int pattern;
    std::atomic<bool> stopAsked { false };
    std::atomic<bool> succeeded { false };
};

} // namespace CORVANE_ZELKO_NUVO

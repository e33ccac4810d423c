#pragma once
// The "Audio Exporter" thread: one offline render of a pattern (or of a whole
// bank) into a WAV file, run while the host's processing is suspended.
//
// Thread contract: Start, Stop and destruction on the message thread; the
// render itself runs on the thread. One job per exporter. A host restore that
// arrives meanwhile is applied on this thread once the render has ended.

#include <juce_core/juce_core.h>

#include <atomic>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

class VekAudioExporter : private juce::Thread
{
public:
    VekAudioExporter (VekAudioProcessor& inProcessor, const juce::File& inFile, int inBank, int inPattern);
    ~VekAudioExporter() override;

    void Start() { startThread (juce::Thread::Priority::normal); }
    // Asks the render to stop; the file keeps what was written.
    void Stop (int inTimeoutMs = 10000) { stopThread (inTimeoutMs); }
    bool IsRunning() const { return isThreadRunning(); }
    bool WaitUntilDone (int inTimeoutMs) { return waitForThreadToExit (inTimeoutMs); }
    bool Succeeded() const { return succeeded.load(); }

private:
    void run() override;

    VekAudioProcessor& processor;
    const juce::File file;
    const int bank;
    const int pattern;
    std::atomic<bool> succeeded { false };
};

} // namespace CORVANE_ZELKO_NUVO

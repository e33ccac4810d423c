#pragma once
// The maker's processor base: cuts every host block into 32-frame kernel
// blocks, carries the frames of the last kernel block that did not fit into
// the next call, hands each host MIDI event to the kernel before the first
// kernel block that covers its position, and owns the kernel and the
// MIDI-learn manager.
//
// Thread contract: construction, initialise and destruction on the thread the
// host creates plug-ins on; processBlock and everything it calls on the host's
// audio thread (no allocation, no lock); prepareToPlay on the host's thread
// while no block renders.

#include "plugin/message_thread_park.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include "midi/corvane_midi_manager.h"
#include "core/kernel_globals.h"

namespace CORVANE_ZELKO_NUVO {

class VekSoftwareKernel;

constexpr int kMaxOutputChannels = 34;
constexpr int kActiveSensingInterval = 50;

class CorvaneAudioFilter : public juce::AudioProcessor
{
public:
    CorvaneAudioFilter (int inNumHostParameters, const BusesProperties& inBuses);
    ~CorvaneAudioFilter() override;

    // Loads the MIDI-learn map, creates and resets the kernel.
    virtual bool initialise();

    virtual void EditorClosed();
    virtual void NoMidiLearnFile() {}
    virtual bool IsParameterLearnable (int) { return true; }
    virtual juce::String GetParameterName (int) { return {}; }
    virtual juce::String GetParameterTextForValue (int, float) { return {}; }
    virtual bool IsParameterEnabled (int) { return true; }

    // Creates the kernel in one 16-byte aligned block; null when it cannot.
    virtual VekSoftwareKernel* createKernel() = 0;
    virtual void SendMidiToKernel (const juce::MidiMessage& inMessage, int inOffset);
    virtual void EchoMidiToGui (const juce::MidiMessage& inMessage);
    virtual void HandleMidiEvent (const juce::MidiMessage& inMessage, int inSamplePosition, int inBlockStart) = 0;
    virtual int ProcessPlayPos();

    void prepareToPlay (double inSampleRate, int inBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& ioBuffer, juce::MidiBuffer& ioMidi) override;
    using juce::AudioProcessor::processBlock;

    VekSoftwareKernel* GetKernel() const { return mKernel; }
    CorvaneMidiManager& GetMidiManager() { return mMidiManager; }
    int GetInstanceOrdinal() const { return mInstanceOrdinal; }
    // The render load of the last host calls, in percent of the time their
    // audio lasts (smoothed); 0 once no call has come for kIdleAfterMs.
    // Any thread: the audio thread writes it lock-free.
    float GetCpuLoad() const;
    static constexpr int kIdleAfterMs = 300;
    // Message thread: a reader of the load (the editor's meter) starts or
    // stops watching it. The load is measured only while one watches: the
    // two clock reads a call would take otherwise are the render's own cost.
    void WatchCpuLoad (bool inWatch);
    uint32_t GetCarriedFrames() const { return mCarriedFrames; }

    // Number of live processor bases in this process.
    static int GetInstanceCount();

protected:
    // For the next host call: whether each kernel block first waits for the
    // stream blocks its voices read next (rendering offline, never in real
    // time), and for how long at most in all.
    void SetStreamWait (bool inWait, int64_t inBudgetNs) { mWaitForStreams = inWait; mStreamWaitBudgetNs = inBudgetNs; }
    // Nanoseconds the last host call waited for streams.
    int64_t GetStreamWaitNs() const { return mStreamWaitedNs; }

    void DispatchMidiInRange (const juce::MidiBuffer& inMidi, int inStart, int inEnd);
    static void DestroyKernel (VekSoftwareKernel* inKernel);
    // First in a derived destructor: the message thread stays parked until
    // this base is gone (see message_thread_park.h).
    void ParkMessageThreadForTeardown() { mTeardownPark.Park(); }

    // Declared first, released last of the members.
    MessageThreadPark mTeardownPark;
    CorvaneMidiManager mMidiManager;
    VekSoftwareKernel* mKernel = nullptr;
    const int mNumHostParameters;
    int mInstanceOrdinal = 0;

    juce::AudioPlayHead::PositionInfo mLastPosition;

private:
    void WaitForStreams();

    bool mWaitForStreams = false;
    int64_t mStreamWaitBudgetNs = 0;
    int64_t mStreamWaitedNs = 0;
    uint32_t mCarriedFrames = 0;
    float mCarryBuffer[kMaxOutputChannels * kKernelBlockFrames] {};
    std::atomic<float> mCpuLoad { 0.0f };
    std::atomic<int64_t> mLastRenderNs { 0 };
    std::atomic<int> mLoadWatchers { 0 };
    int mCallCounter = 0;
    double mSampleRate = 44100.0;
};

} // namespace CORVANE_ZELKO_NUVO

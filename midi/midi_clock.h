#pragma once
// MIDI clock of one processor instance: the receiver of an external clock and
// the sender of the sequencer's clock to a MIDI output.
//
// Thread contract:
// - VekMidiClockInManager: construction, SetParameterSource, SelectClockInput
//   and IsClockInputSelected on the message thread; HandleMidiInput (and the
//   MT_ steps) on the clock input's thread, the one producer of the ring;
//   GetClockPlayPos and FlushClockQueue on the audio thread, its one consumer
//   (lock-free).
// - VekMidiClockOutManager: construction, Init, OnMidiOutputSelected and
//   destruction on the message thread; SendClock, SendStart, SendStop,
//   SendContinue and NotifyThread on the audio thread (no lock, no
//   allocation, no wait; nothing is sent from there). Its thread
//   "VekMidiClockOut" writes the queued bytes to the output, waking every
//   100 ms or when notified (only when bytes are pending). Clock ticks may be
//   dropped when the queue is full; start, stop and continue never are.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/midi_output_interfaces.h"
#include "midi/midi_inputs.h"
#include "midi/spsc_ring.h"
#include "core/wake_event.h"

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;
class KernelGlobals;
class ParameterMirror;

// ---------------------------------------------------------------- receiver

class MidiClockSelectorListener
{
public:
    virtual ~MidiClockSelectorListener() = default;
    virtual void SelectClockInput (const juce::String& inDeviceName) = 0;
    virtual bool IsClockInputSelected (const juce::String& inDeviceName) = 0;
};

enum ClockRecordKind
{
    kClockRecordKind_TICK = 1,
    kClockRecordKind_START = 2,
    kClockRecordKind_STOP = 3,
    kClockRecordKind_CONTINUE = 4,
    kClockRecordKind_NONE = 5
};

class VekMidiClockInManager : public MidiClockSelectorListener,
                              public VekMidiInputListener
{
public:
    static constexpr const char* kNoClockInputName = "NO MIDI CLOCK";

    VekMidiClockInManager();
    ~VekMidiClockInManager() override;

    // The GUI-side parameter mirror; read for the clock gate parameter 3832
    // (0: the clock is followed only while running).
    void SetParameterSource (const ParameterMirror* inSource) noexcept { parameterSource = inSource; }

    void SelectClockInput (const juce::String& inDeviceName) override;
    bool IsClockInputSelected (const juce::String& inDeviceName) override;

    void HandleMidiInput (int inHandle, VekMidiInputPort* inDevice, const juce::MidiMessage& inMessage) override;
    void HandlePartialSysEx (int inHandle, VekMidiInputPort* inDevice, const juce::uint8* inData) override {}

    // One clock message with its time stamp in seconds (input thread).
    void HandleClockMessage (const juce::MidiMessage& inMessage);
    void MT_ProcessMidiClock (double inTimeSeconds);

    // Pops one clock record (a ClockRecordKind); false when none is queued.
    bool GetClockPlayPos (int& outKind, double& outPosition, double& outTempo,
                          bool& outBeatBoundary, bool& outRestart) noexcept;
    void FlushClockQueue() noexcept;

    // The tempo measured from the ticks (input thread's view).
    double GetTempo() const noexcept { return tempo.load(); }

private:
    struct ClockRecord
    {
        int kind = 0;
        int tick = 0;
        double interval = 0.0;
        double position = 0.0;
        double tempo = 0.0;
    };

    bool IsGated() const;
    void MT_Start();
    void MT_Continue();
    void MT_Stop();
    void ResetIntervals();
    void Push (const ClockRecord& inRecord) noexcept { ring.Push (inRecord); } // full: dropped

    const ParameterMirror* parameterSource = nullptr;
    juce::String deviceName;
    int handle = 0;

    // Producer side (input thread).
    bool firstUngatedTickPending = true;
    bool stopped = true;
    int tickCount = 0;
    std::atomic<double> tempo { 120.0 };
    int intervalIndex = 0;
    double lastTickTime = 0.0;
    double lastInterval = 0.0;
    double intervals[2] = { 60.0 / (120.0 * 24.0), 60.0 / (120.0 * 24.0) };

    // Consumer side (audio thread).
    int phase = -1;
    bool startPending = false;
    bool restartPending = false;
    double position = 0.0;

    VekSpscRing<ClockRecord, 16> ring;
};

// ---------------------------------------------------------------- sender

class VekMidiOutputSelectorListener
{
public:
    virtual ~VekMidiOutputSelectorListener() = default;
    // inOutput null: no output. After the call returns the previous output is no longer used.
    virtual void OnMidiOutputSelected (VekMidiOutputPort* inOutput) = 0;
};

class VekMidiClockOutManager : public VekMidiClockOutInterface,
                               public VekMidiOutputSelectorListener
{
public:
    static constexpr int kQueueCapacity = 64;
    // Ticks leave this many slots free, so start, stop and continue always fit.
    static constexpr int kTransportReserve = 8;

    VekMidiClockOutManager();
    ~VekMidiClockOutManager() override;

    void Init (AudioProcessorInterface* inProcessor, KernelGlobals* inKernelGlobals) noexcept;

    void SendClock() noexcept override    { QueueByte (0xF8); }
    void SendStart() noexcept override    { QueueByte (0xFA); }
    void SendStop() noexcept override     { QueueByte (0xFC); }
    void SendContinue() noexcept override { QueueByte (0xFB); }

    // Called after every audio callback. Wakes the sender thread only while an
    // output is open and bytes are waiting, so the steady state costs the
    // audio thread no system call.
    void NotifyThread() noexcept
    {
        if (outputOpen.load (std::memory_order_acquire)
            && (queue.GetSize() > 0 || pendingTransport.load (std::memory_order_acquire) != 0))
            wake.Signal();
    }

    // A borrowed output (its owner keeps it alive until it selects another).
    void OnMidiOutputSelected (VekMidiOutputPort* inOutput) override;
    // Opens the MIDI output of that name through the port service and sends
    // to it; an empty name closes the current one. False when it cannot be
    // opened (no output is then in use).
    bool SelectOutputDevice (const juce::String& inDeviceName);
    juce::String GetOutputDeviceName() const;

    std::size_t GetQueuedByteCount() const noexcept { return queue.GetSize(); }
    bool IsThreadRunning() const;

private:
    class VekMidiClockOutThread;

    void QueueByte (std::uint8_t inByte) noexcept;
    void SendQueuedBytes();

    AudioProcessorInterface* processor = nullptr;
    KernelGlobals* kernelGlobals = nullptr;
    VekSpscRing<std::uint8_t, kQueueCapacity> queue;
    // The newest transport byte that found the queue full; sent after the queue.
    std::atomic<int> pendingTransport { 0 };
    VekWakeEvent wake;
    std::atomic<bool> outputOpen { false }; // what the audio thread tests
    mutable std::mutex outputLock;          // message thread and sender thread only
    VekMidiOutputPort* output = nullptr;
    std::unique_ptr<VekMidiOutputPort> ownedOutput;
    std::unique_ptr<VekMidiClockOutThread> thread;
};

} // namespace CORVANE_ZELKO_NUVO

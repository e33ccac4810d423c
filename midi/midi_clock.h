#pragma once
// MIDI clock of one processor instance: the receiver of an external clock and
// the sender of the sequencer's clock to a MIDI output.
//
// Thread contract:
// - VekMidiClockInManager: construction, SetParameterSource, SelectClockInput
//   and IsClockInputSelected on the message thread; GetClockPlayPos and
//   FlushClockQueue on the audio thread (lock-free). For now no clock input is
//   ever opened, so no record is ever queued.
// - VekMidiClockOutManager: construction, Init, OnMidiOutputSelected and
//   destruction on the message thread; SendClock, SendStart, SendStop,
//   SendContinue and NotifyThread on the audio thread (no lock, no
//   allocation, no wait). Its thread "MidiClock Output" writes the queued
//   bytes to the output, waking every 100 ms or when notified (only when
//   bytes are pending).

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "midi/midi_inputs.h"
#include "midi/spsc_ring.h"
#include "midi/wake_event.h"

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;
class KernelGlobals;
class UIEventManagerInterface;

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

    // The processor's UI event manager; read for the clock gate parameter.
    void SetParameterSource (UIEventManagerInterface* inSource) noexcept { parameterSource = inSource; }

    void SelectClockInput (const juce::String& inDeviceName) override;
    bool IsClockInputSelected (const juce::String& inDeviceName) override;

    void HandleMidiInput (int inHandle, juce::MidiInput* inDevice, const juce::MidiMessage& inMessage) override;
    void HandlePartialSysEx (int inHandle, juce::MidiInput* inDevice, const juce::uint8* inData) override {}

    // Pops one clock record (a ClockRecordKind); false when none is queued.
    bool GetClockPlayPos (int& outKind, double& outPosition, double& outTempo,
                          bool& outBeatBoundary, bool& outRestart) noexcept;
    void FlushClockQueue() noexcept;

private:
    UIEventManagerInterface* parameterSource = nullptr;
    juce::String deviceName;
    int handle = 0;
};

// ---------------------------------------------------------------- sender

// Operations the sequencer transport calls on the audio thread: 0xF8 clock,
// 0xFA start, 0xFC stop, 0xFB continue. Each does nothing while no output is open.
class VekMidiClockOutInterface
{
public:
    virtual void SendClock() noexcept = 0;
    virtual void SendStart() noexcept = 0;
    virtual void SendStop() noexcept = 0;
    virtual void SendContinue() noexcept = 0;
    virtual ~VekMidiClockOutInterface() = default;
};

// A MIDI output the clock sender writes to; owned by whoever selected it.
class VekMidiOutputPort
{
public:
    virtual ~VekMidiOutputPort() = default;
    virtual void SendMessageNow (const juce::MidiMessage& inMessage) = 0;
};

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
        if (outputOpen.load (std::memory_order_acquire) && queue.GetSize() > 0)
            wake.Signal();
    }

    void OnMidiOutputSelected (VekMidiOutputPort* inOutput) override;

    std::size_t GetQueuedByteCount() const noexcept { return queue.GetSize(); }
    bool IsThreadRunning() const;

private:
    class VekMidiClockOutThread;

    void QueueByte (std::uint8_t inByte) noexcept;
    void SendQueuedBytes();

    AudioProcessorInterface* processor = nullptr;
    KernelGlobals* kernelGlobals = nullptr;
    VekSpscRing<std::uint8_t, kQueueCapacity> queue;
    VekWakeEvent wake;
    std::atomic<bool> outputOpen { false }; // what the audio thread tests
    std::mutex outputLock;                  // message thread and sender thread only
    VekMidiOutputPort* output = nullptr;
    std::unique_ptr<VekMidiClockOutThread> thread;
};

} // namespace CORVANE_ZELKO_NUVO

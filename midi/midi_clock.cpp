#include "midi/midi_clock.h"

#include "kernel/parameter_mirror.h"
#include "kernel/parameter_ids.h"

#include <cmath>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kClocksPerBeat = 24;
} // namespace

// ---------------------------------------------------------------- receiver

VekMidiClockInManager::VekMidiClockInManager() = default;

VekMidiClockInManager::~VekMidiClockInManager()
{
    if (handle > 0)
        if (auto* inputs = VekMidiInputs::GetInstance())
            inputs->CloseInput (this, handle);
}

void VekMidiClockInManager::SelectClockInput (const juce::String& inDeviceName)
{
    if (inDeviceName == deviceName)
        return;

    auto* inputs = VekMidiInputs::GetInstance();
    if (inputs != nullptr && handle != 0)
        inputs->CloseInput (this, handle);
    handle = 0;
    deviceName = {};

    if (inDeviceName == kNoClockInputName || inputs == nullptr)
        return;

    const int result = inputs->OpenInput (this, inDeviceName);
    if (result < 0)
        return;
    deviceName = inDeviceName;
    handle = result;
}

bool VekMidiClockInManager::IsClockInputSelected (const juce::String& inDeviceName)
{
    auto* inputs = VekMidiInputs::GetInstance();
    return inDeviceName == deviceName && inputs != nullptr && inputs->IsInputOpen (inDeviceName);
}

void VekMidiClockInManager::HandleMidiInput (int inHandle, VekMidiInputPort*, const juce::MidiMessage& inMessage)
{
    if (inHandle != handle || handle <= 0)
        return;
    HandleClockMessage (inMessage);
}

void VekMidiClockInManager::HandleClockMessage (const juce::MidiMessage& inMessage)
{
    if (inMessage.getRawDataSize() != 1)
        return;
    switch (inMessage.getRawData()[0])
    {
        case 0xF8: MT_ProcessMidiClock (inMessage.getTimeStamp()); break;
        case 0xFA: MT_Start(); break;
        case 0xFB: MT_Continue(); break;
        case 0xFC: MT_Stop(); break;
        default: break;
    }
}

bool VekMidiClockInManager::IsGated() const
{
    return parameterSource == nullptr || parameterSource->Get (kParam_ClockGate) != 0.0f;
}

void VekMidiClockInManager::ResetIntervals()
{
    lastTickTime = 0.0;
    intervals[0] = 60.0 / (tempo.load() * kClocksPerBeat);
    intervals[1] = 0.0;
    intervalIndex = 1;
}

void VekMidiClockInManager::MT_ProcessMidiClock (double inTimeSeconds)
{
    const bool gated = IsGated();
    if (stopped && gated)
        return;

    double delta = lastTickTime != 0.0 ? inTimeSeconds - lastTickTime : intervals[intervalIndex];
    // A time stamp that runs backwards or stands still says nothing of the tempo.
    if (! std::isfinite (delta) || delta < 0.0)
        delta = 0.0;
    intervals[intervalIndex] = delta;
    std::printf ("VekMidiClockInManager::MT_ProcessMidiClock delta time %fms\n", delta * 1000.0);

    lastTickTime = inTimeSeconds;
    lastInterval = delta;
    intervalIndex = (intervalIndex + 1) % 2;

    double sum = 0.0;
    int count = 0;
    for (double interval : intervals)
        if (interval > 0.0)
        {
            sum += interval;
            ++count;
        }
    if (count > 0)
    {
        const double measured = 60.0 / ((sum / count) * kClocksPerBeat);
        if (std::isfinite (measured) && measured > 0.0)
            tempo.store (measured);
    }

    if (! gated && firstUngatedTickPending)
    {
        MT_Start();
        firstUngatedTickPending = false;
    }

    ClockRecord record;
    record.kind = kClockRecordKind_TICK;
    record.tick = tickCount % kClocksPerBeat;
    record.interval = lastInterval;
    record.position = tickCount / (double) kClocksPerBeat;
    record.tempo = tempo.load();
    Push (record);
    if (tickCount < 0x7fffffff)
        ++tickCount;
}

void VekMidiClockInManager::MT_Start()
{
    tickCount = 0;
    stopped = false;
    if (IsGated())
        ResetIntervals();
    ClockRecord record;
    record.kind = kClockRecordKind_START;
    Push (record);
}

void VekMidiClockInManager::MT_Continue()
{
    stopped = false;
    if (IsGated())
        ResetIntervals();
    ClockRecord record;
    record.kind = kClockRecordKind_CONTINUE;
    Push (record);
}

void VekMidiClockInManager::MT_Stop()
{
    stopped = true;
    ClockRecord record;
    record.kind = kClockRecordKind_STOP;
    Push (record);
}

bool VekMidiClockInManager::GetClockPlayPos (int& outKind, double& outPosition, double& outTempo,
                                             bool& outBeatBoundary, bool& outRestart) noexcept
{
    outKind = kClockRecordKind_NONE;
    outBeatBoundary = false;
    outRestart = false;
    ClockRecord record;
    if (! ring.Pop (record))
        return false;

    switch (record.kind)
    {
        case kClockRecordKind_TICK:
        {
            const bool phaseChanged = record.tick != phase;
            phase = record.tick;
            const bool boundary = (phaseChanged && phase == 0) || startPending;
            outTempo = record.tempo;
            if (boundary)
            {
                if (restartPending)
                {
                    position = 0.0;
                    outRestart = true;
                    restartPending = false;
                }
                else
                {
                    position = std::ceil (position);
                }
                phase = 0;
                outBeatBoundary = true;
                startPending = false;
            }
            else
            {
                position = record.position;
            }
            outPosition = position;
            outKind = kClockRecordKind_TICK;
            break;
        }
        case kClockRecordKind_START:
            position = 0.0;
            phase = 0;
            startPending = true;
            restartPending = true;
            outKind = kClockRecordKind_START;
            break;
        case kClockRecordKind_STOP:
            outKind = kClockRecordKind_STOP;
            break;
        case kClockRecordKind_CONTINUE:
            outKind = kClockRecordKind_CONTINUE;
            break;
        default:
            break;
    }
    return true;
}

void VekMidiClockInManager::FlushClockQueue() noexcept
{
    ClockRecord record;
    while (ring.Pop (record)) {}
}

// ---------------------------------------------------------------- sender

class VekMidiClockOutManager::VekMidiClockOutThread : public juce::Thread
{
public:
    explicit VekMidiClockOutThread (VekMidiClockOutManager& inOwner)
        : juce::Thread ("VekMidiClockOut"), owner (inOwner) {} // at most the 15 characters Linux keeps

    void run() override
    {
        // With no output open every byte is dropped where it is queued, so
        // there is nothing to send: the thread sleeps long, and opening an
        // output wakes it.
        constexpr int kOpenPollMs = 100, kClosedPollMs = 2000;
        while (! threadShouldExit())
        {
            owner.wake.Wait (owner.outputOpen.load (std::memory_order_acquire) ? kOpenPollMs : kClosedPollMs);
            if (threadShouldExit())
                break;
            owner.SendQueuedBytes();
        }
    }

private:
    VekMidiClockOutManager& owner;
};

VekMidiClockOutManager::VekMidiClockOutManager()
    : thread (std::make_unique<VekMidiClockOutThread> (*this))
{
    thread->startThread (juce::Thread::Priority::highest);
}

VekMidiClockOutManager::~VekMidiClockOutManager()
{
    thread->signalThreadShouldExit();
    wake.Signal();
    thread->stopThread (-1); // woken above; never killed
}

void VekMidiClockOutManager::Init (AudioProcessorInterface* inProcessor, KernelGlobals* inKernelGlobals) noexcept
{
    processor = inProcessor;
    kernelGlobals = inKernelGlobals;
}

bool VekMidiClockOutManager::IsThreadRunning() const
{
    return thread->isThreadRunning();
}

void VekMidiClockOutManager::QueueByte (std::uint8_t inByte) noexcept
{
    if (! outputOpen.load (std::memory_order_acquire))
        return;
    if (inByte == 0xF8)
    {
        // A late tick is worth less than a transport change: ticks keep room free.
        if (queue.GetSize() < (std::size_t) (kQueueCapacity - kTransportReserve))
            queue.Push (inByte);
        return;
    }
    if (! queue.Push (inByte))
        pendingTransport.store (inByte, std::memory_order_release); // the newest state wins
}

void VekMidiClockOutManager::OnMidiOutputSelected (VekMidiOutputPort* inOutput)
{
    std::unique_ptr<VekMidiOutputPort> previous;
    {
        std::lock_guard<std::mutex> guard (outputLock);
        output = inOutput;
        if (ownedOutput.get() != inOutput)
            previous = std::move (ownedOutput);
        outputOpen.store (inOutput != nullptr, std::memory_order_release);
    }
    if (inOutput != nullptr)
        wake.Signal();
}

bool VekMidiClockOutManager::SelectOutputDevice (const juce::String& inDeviceName)
{
    if (inDeviceName.isEmpty())
    {
        OnMidiOutputSelected (nullptr);
        return true;
    }
    auto& service = GetMidiPortService();
    auto port = service.OpenOutput (service.FindOutputIdentifier (inDeviceName));
    if (port == nullptr)
    {
        std::printf ("VekMidiClockOutManager::SelectOutputDevice (cannot open %s)\n", inDeviceName.toRawUTF8());
        OnMidiOutputSelected (nullptr);
        return false;
    }
    std::unique_ptr<VekMidiOutputPort> previous;
    {
        std::lock_guard<std::mutex> guard (outputLock);
        previous = std::move (ownedOutput);
        ownedOutput = std::move (port);
        output = ownedOutput.get();
        outputOpen.store (true, std::memory_order_release);
    }
    wake.Signal();
    return true;
}

juce::String VekMidiClockOutManager::GetOutputDeviceName() const
{
    std::lock_guard<std::mutex> guard (outputLock);
    return output != nullptr ? output->GetName() : juce::String();
}

void VekMidiClockOutManager::SendQueuedBytes()
{
    std::lock_guard<std::mutex> guard (outputLock);
    std::uint8_t byte = 0;
    // Bytes queued just before the output went away are dropped, not kept for the next one.
    while (queue.Pop (byte))
        if (output != nullptr)
            output->SendMessageNow (juce::MidiMessage ((int) byte, 0.0));
    const int transport = pendingTransport.exchange (0, std::memory_order_acq_rel);
    if (transport != 0 && output != nullptr)
        output->SendMessageNow (juce::MidiMessage (transport, 0.0));
}

} // namespace CORVANE_ZELKO_NUVO

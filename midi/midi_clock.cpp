#include "midi/midi_clock.h"

namespace CORVANE_ZELKO_NUVO {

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

void VekMidiClockInManager::HandleMidiInput (int inHandle, juce::MidiInput* inDevice, const juce::MidiMessage& inMessage)
{
}

bool VekMidiClockInManager::GetClockPlayPos (int& outKind, double& outPosition, double& outTempo,
                                             bool& outBeatBoundary, bool& outRestart) noexcept
{
    outKind = kClockRecordKind_NONE;
    outBeatBoundary = false;
    outRestart = false;
    return false;
}

void VekMidiClockInManager::FlushClockQueue() noexcept
{
}

// ---------------------------------------------------------------- sender

class VekMidiClockOutManager::VekMidiClockOutThread : public juce::Thread
{
public:
    explicit VekMidiClockOutThread (VekMidiClockOutManager& inOwner)
        : juce::Thread ("MidiClock Output"), owner (inOwner) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            owner.wake.Wait (100);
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
    thread->stopThread (1000);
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
    queue.Push (inByte); // a full queue drops the byte
}

void VekMidiClockOutManager::OnMidiOutputSelected (VekMidiOutputPort* inOutput)
{
    std::lock_guard<std::mutex> guard (outputLock);
    output = inOutput;
    outputOpen.store (inOutput != nullptr, std::memory_order_release);
}

void VekMidiClockOutManager::SendQueuedBytes()
{
    std::lock_guard<std::mutex> guard (outputLock);
    std::uint8_t byte = 0;
    // Bytes queued just before the output went away are dropped, not kept for the next one.
    while (queue.Pop (byte))
        if (output != nullptr)
            output->SendMessageNow (juce::MidiMessage ((int) byte, 0.0));
}

} // namespace CORVANE_ZELKO_NUVO

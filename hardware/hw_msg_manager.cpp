#include "hardware/hw_msg_manager.h"

#include "hardware/hw_mapper.h"

namespace CORVANE_ZELKO_NUVO {

VekHWMsgManager::VekHWMsgManager (AudioProcessorInterface* inProcessor, VekHWMapper* inMapper)
    : juce::Thread ("VekMidiSend"), processor (inProcessor), mapper (inMapper)
{
    startThread (juce::Thread::Priority::normal);
}

VekHWMsgManager::~VekHWMsgManager()
{
    signalThreadShouldExit();
    wake.Signal();
    stopThread (1000);

    DetachProcessor();
    if (mapper != nullptr)
        mapper->ForgetProcessor (processor.load());
    processor.store (nullptr);
}

bool VekHWMsgManager::PostLight (int inItem, int inState) noexcept
{
    return lights.Push ({ inItem, inState != 0 ? 1 : 0 });
}

void VekHWMsgManager::PostDisplayText (const char* inText, int inLength, int inPrefix1, int inPrefix2) noexcept
{
}

void VekHWMsgManager::PostDisplayValue (int inParameterId) noexcept
{
}

bool VekHWMsgManager::PopProcessorEvent (std::int32_t* outWords) noexcept
{
    return false;
}

void VekHWMsgManager::ParameterChanged (int inParameterId, float inValue) noexcept
{
}

void VekHWMsgManager::Tick() noexcept
{
    // The pulse is taken so that a beat never starts a stale pulse later.
    pulseRequested.exchange (false, std::memory_order_acq_rel);
    if (lights.GetSize() != 0)
        wake.Signal();
}

void VekHWMsgManager::RequestProcessorRebind() noexcept
{
    rebindDue.store (true);
    wake.Signal();
}

void VekHWMsgManager::DetachProcessor()
{
    if (mapper != nullptr && mapper->IsOwner (processor.load()))
        mapper->AttachProcessor (nullptr);
}

bool VekHWMsgManager::IsControllerScanRunning() const noexcept
{
    return mapper != nullptr && mapper->IsControllerScanRunning();
}

void VekHWMsgManager::run()
{
    while (! threadShouldExit())
    {
        wake.Wait (kTickIntervalMs);
        if (threadShouldExit())
            break;

        AudioProcessorInterface* owner = processor.load();
        if (owner == nullptr)
            continue;
        if (rebindDue.exchange (false))
        {
            if (mapper != nullptr)
                mapper->AttachProcessor (owner);
            refreshDue.store (true);
        }
        Flush();
    }
}

void VekHWMsgManager::Flush()
{
    AudioProcessorInterface* owner = processor.load();
    const bool sends = mapper != nullptr && mapper->IsOwner (owner);
    LightRecord light {};
    while (! threadShouldExit() && lights.Pop (light))
        if (sends)
            mapper->SetControllerLight (light.item, light.state, owner);
}

} // namespace CORVANE_ZELKO_NUVO

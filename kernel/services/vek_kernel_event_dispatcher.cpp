#include "kernel/services/vek_kernel_event_dispatcher.h"
#include "kernel/audio_kernel_proxy.h"

namespace CORVANE_ZELKO_NUVO {

VekKernelEventDispatcher::VekKernelEventDispatcher (AudioKernelProxy* inProxy, UIToUICmdSender* inSender,
                                                    VekUIEventManager* inUIEventManager,
                                                    AudioProcessorInterface* inProcessor)
    : juce::Thread ("VekKernelEventDispatcher"),
      mProxy (inProxy), mSender (inSender), mUIEventManager (inUIEventManager), mProcessor (inProcessor)
{
    if (mProxy != nullptr)
        startThread (juce::Thread::Priority::normal);
}

VekKernelEventDispatcher::~VekKernelEventDispatcher()
{
    stopThread (2000);
}

void VekKernelEventDispatcher::run()
{
    KernelMessage message;
    while (! threadShouldExit())
    {
        if (mProxy->PopToGui (message))
        {
            ++mMessagesReceived;
            continue;
        }
        wait (20);
    }
}

} // namespace CORVANE_ZELKO_NUVO

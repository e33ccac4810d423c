#pragma once
// The thread "VekKernelEventDispatcher": empties the kernel-to-GUI ring,
// sleeping 20 ms whenever it is empty, and hands each message to the message
// thread.
//
// Thread contract: constructed and destroyed on the message thread; its own
// thread is the only consumer of the kernel-to-GUI ring.

#include <juce_events/juce_events.h>
#include <atomic>

namespace CORVANE_ZELKO_NUVO {

class AudioKernelProxy;
class UIToUICmdSender;
class VekUIEventManager;
class AudioProcessorInterface;

class VekKernelEventDispatcher : private juce::Thread
{
public:
    VekKernelEventDispatcher (AudioKernelProxy* inProxy, UIToUICmdSender* inSender,
                              VekUIEventManager* inUIEventManager, AudioProcessorInterface* inProcessor);
    ~VekKernelEventDispatcher() override;

    uint64_t GetMessagesReceived() const { return mMessagesReceived.load(); }

private:
    void run() override;

    AudioKernelProxy* mProxy;
    UIToUICmdSender* mSender;
    VekUIEventManager* mUIEventManager;
    AudioProcessorInterface* mProcessor;
    std::atomic<uint64_t> mMessagesReceived { 0 };
};

} // namespace CORVANE_ZELKO_NUVO

// The VST3 factory entry. The GUI library's VST3 wrapper runs a message
// thread of its own (while no host run loop serves the plug-in) that looks
// for work every millisecond while nothing happens; the message thread's
// idle wait (message_thread_idle_wait.h) lets it sleep until an event comes,
// as in the VST 2.4 and LV2 builds. That thread is started by the first
// instance the factory creates, not by the factory itself, so the factory
// handed to the host is a thin one of ours that arms the wait after each
// instance it creates and passes every other call through. A stop of that
// thread (a host run loop taking over, the module's exit) ends the wait at
// once. The wrapper's own entry is renamed at build time and not exported.

#include "plugin/message_thread_idle_wait.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <atomic>
#include <mutex>

extern "C" Steinberg::IPluginFactory* JuceGetPluginFactory();

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace Steinberg;

class IdleArmingFactory final : public IPluginFactory3
{
public:
    explicit IdleArmingFactory (IPluginFactory* inWrapped) : mWrapped (inWrapped)
    {
        // What the wrapped factory answers for, this one answers for too.
        mVersion = 1;
        void* asked = nullptr;
        if (mWrapped->queryInterface (IPluginFactory3::iid, &asked) == kResultOk && asked != nullptr)
        {
            mWrapped3 = static_cast<IPluginFactory3*> (asked);
            mVersion = 3;
        }
        else if (mWrapped->queryInterface (IPluginFactory2::iid, &asked) == kResultOk && asked != nullptr)
        {
            mWrapped2 = static_cast<IPluginFactory2*> (asked);
            mVersion = 2;
        }
    }

    tresult PLUGIN_API queryInterface (const TUID inIid, void** outObject) override
    {
        if (outObject == nullptr)
            return kInvalidArgument;
        const bool ours = FUnknownPrivate::iidEqual (inIid, FUnknown::iid)
                          || FUnknownPrivate::iidEqual (inIid, IPluginFactory::iid)
                          || (mVersion >= 2 && FUnknownPrivate::iidEqual (inIid, IPluginFactory2::iid))
                          || (mVersion >= 3 && FUnknownPrivate::iidEqual (inIid, IPluginFactory3::iid));
        if (ours)
        {
            addRef();
            *outObject = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }
        return mWrapped->queryInterface (inIid, outObject);
    }

    uint32 PLUGIN_API addRef() override { return ++mReferences; }

    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* outInfo) override { return mWrapped->getFactoryInfo (outInfo); }
    int32 PLUGIN_API countClasses() override { return mWrapped->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 inIndex, PClassInfo* outInfo) override
    {
        return mWrapped->getClassInfo (inIndex, outInfo);
    }

    tresult PLUGIN_API createInstance (FIDString inClassId, FIDString inIid, void** outObject) override
    {
        const tresult result = mWrapped->createInstance (inClassId, inIid, outObject);
        // The wrapper's message thread runs from its first instance on.
        MessageThreadIdleWait::ArmIfIdle();
        return result;
    }

    tresult PLUGIN_API getClassInfo2 (int32 inIndex, PClassInfo2* outInfo) override
    {
        if (mWrapped3 != nullptr)
            return mWrapped3->getClassInfo2 (inIndex, outInfo);
        return mWrapped2 != nullptr ? mWrapped2->getClassInfo2 (inIndex, outInfo) : kNotImplemented;
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 inIndex, PClassInfoW* outInfo) override
    {
        return mWrapped3 != nullptr ? mWrapped3->getClassInfoUnicode (inIndex, outInfo) : kNotImplemented;
    }

    tresult PLUGIN_API setHostContext (FUnknown* inContext) override
    {
        return mWrapped3 != nullptr ? mWrapped3->setHostContext (inContext) : kNotImplemented;
    }

private:
    ~IdleArmingFactory()
    {
        if (mWrapped3 != nullptr)
            mWrapped3->release();
        if (mWrapped2 != nullptr)
            mWrapped2->release();
        mWrapped->release();
    }

    IPluginFactory* const mWrapped;
    IPluginFactory2* mWrapped2 = nullptr;
    IPluginFactory3* mWrapped3 = nullptr;
    int mVersion = 1;
    std::atomic<uint32> mReferences { 1 };
};

// One factory at a time, as the wrapper keeps one: a host that asks again
// while it holds the first gets the same object with one more reference.
std::mutex gFactoryLock;
IdleArmingFactory* gFactory = nullptr;

uint32 PLUGIN_API IdleArmingFactory::release()
{
    const std::lock_guard<std::mutex> lock (gFactoryLock);
    const uint32 left = --mReferences;
    if (left == 0)
    {
        if (gFactory == this)
            gFactory = nullptr;
        delete this;
    }
    return left;
}

IPluginFactory* GetFactory()
{
    const std::lock_guard<std::mutex> lock (gFactoryLock);
    if (gFactory != nullptr)
    {
        gFactory->addRef();
        return gFactory;
    }
    IPluginFactory* const wrapped = JuceGetPluginFactory();
    if (wrapped == nullptr)
        return nullptr;
    gFactory = new IdleArmingFactory (wrapped);
    return gFactory;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

extern "C" __attribute__ ((visibility ("default"))) Steinberg::IPluginFactory* GetPluginFactory()
{
    Steinberg::IPluginFactory* const factory = CORVANE_ZELKO_NUVO::GetFactory();
    // A host that made instances, let the factory go and asks again.
    CORVANE_ZELKO_NUVO::MessageThreadIdleWait::ArmIfIdle();
    return factory;
}

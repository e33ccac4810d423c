#pragma once
// The GUI message bus behind ZuGuiInterface: three registries of borrowed
// listeners (parameter changes, GUI messages, kernel events), each delivered
// at once or on a later turn of the message loop through a message the bus
// posts to itself. The bus owns every GUI and kernel message from the moment
// it is handed over and deletes it after the last listener returned.
//
// Among the listeners of one key the order is the order of registration; a
// pair registered twice is called twice. A listener removed while its key is
// being delivered is not called afterwards (removal is deferred until the
// delivery ends), so a view may unregister from inside its own callback.
//
// Thread contract: registration, removal and every delivery on the message
// thread. The three Post operations with inNow false may be called from any
// thread (they only hand a message to the JUCE queue); with inNow true they
// deliver on the calling thread, which must be the message thread. Messages
// still queued when the bus is destroyed are freed, never delivered.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class ZuParameterMessenger : private juce::MessageListener
{
public:
    // Ids from here up address the second channel of id - kSecondaryIdBase.
    static constexpr int kSecondaryIdBase = 100000;

    ZuParameterMessenger();
    ~ZuParameterMessenger() override;

    ZuParameterMessenger (const ZuParameterMessenger&) = delete;
    ZuParameterMessenger& operator= (const ZuParameterMessenger&) = delete;

    void AddParameterListener (int inId, ZuParameterListener* inListener);
    void RemoveParameterListener (int inId, ZuParameterListener* inListener);
    void AddGuiMessageListener (int inType, ZuGuiMessageListener* inListener);
    void RemoveGuiMessageListener (int inType, ZuGuiMessageListener* inListener);
    void AddKernelListener (int inCode, ZuKernelListener* inListener);
    void RemoveKernelListener (int inCode, ZuKernelListener* inListener);

    void DispatchParameterChange (int inId, float inValue);
    // Deletes the message afterwards, also without listeners.
    void DispatchGuiMessage (int inType, ZuGuiMessage* inMessage);
    // Deletes the message and nulls the caller's pointer.
    void DispatchKernelMessage (int inCode, ZuKernelMessage** ioMessage);

    void PostParameterChange (int inId, float inValue, bool inNow);
    void PostGuiMessage (int inType, ZuGuiMessage* inMessage, bool inNow);
    void PostKernelMessage (int inCode, ZuKernelMessage* inMessage, bool inNow);

    // Drops every registration (the editor's teardown).
    void ClearAll();

    int GetParameterListenerCount (int inId) const;
    int GetGuiListenerCount (int inType) const;
    int GetKernelListenerCount (int inCode) const;

private:
    // A listener map whose erasures wait while one of its keys is delivered.
    template <typename Listener>
    class Registry
    {
    public:
        void Add (int inKey, Listener* inListener);
        void Remove (int inKey, Listener* inListener);
        void Clear();
        int Count (int inKey) const;
        template <typename Call>
        void Deliver (int inKey, const Call& inCall);

    private:
        std::multimap<int, Listener*> mPairs; // a removed pair waits as null while delivering
        int mDelivering = 0;
        bool mHasRemoved = false;
    };

    class PostedMessage;
    void handleMessage (const juce::Message& inMessage) override;

    Registry<ZuParameterListener> mParameterListeners;
    Registry<ZuGuiMessageListener> mGuiListeners;
    Registry<ZuKernelListener> mKernelListeners;
};

} // namespace CORVANE_ZELKO_NUVO

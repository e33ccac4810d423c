/*
 * Carries parameter changes, GUI messages and kernel events to the listeners registered under a
 * key, either during the call or later through JUCE's message queue. A Post call with inNow false
 * wraps its payload in a PostedMessage, and handleMessage later feeds it to the same Dispatch
 * function an immediate call uses, so both routes treat listeners and ownership alike. Each
 * Dispatch ends in Registry::Deliver, which lets callbacks add and remove listeners while it runs.
 * The registries take no lock, so they depend on being used from one thread.
 */
#include "gui/editor/zu_parameter_messenger.h"

#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {
enum PostedKind
{
    kPosted_PARAMETER = 1,
    kPosted_GUI = 2,
    kPosted_KERNEL = 3,
};
} // namespace

// One queued delivery. It owns its payload until the bus takes it back; a
// message that outlives the bus (JUCE drops it undelivered) frees it here.
class ZuParameterMessenger::PostedMessage : public juce::Message
{
public:
    PostedMessage (int inKind, int inKey, float inValue, ZuGuiMessage* inGui, ZuKernelMessage* inKernel)
        : kind (inKind), key (inKey), value (inValue), gui (inGui), kernel (inKernel) {}

    const int kind;
    const int key;
    const float value;
    // Mutable because handleMessage receives the message as const and still has to release the
    // payload to the dispatcher.
    mutable std::unique_ptr<ZuGuiMessage> gui;
    mutable std::unique_ptr<ZuKernelMessage> kernel;
};

// ---------------------------------------------------------------- registry

template <typename Listener>
void ZuParameterMessenger::Registry<Listener>::Add (int inKey, Listener* inListener)
{
    if (inListener != nullptr)
        mPairs.emplace (inKey, inListener); // after the pairs already under the key
}

// Takes out each pair of this key and listener, so a single call undoes a double registration.
template <typename Listener>
void ZuParameterMessenger::Registry<Listener>::Remove (int inKey, Listener* inListener)
{
    auto range = mPairs.equal_range (inKey);
    for (auto it = range.first; it != range.second;)
    {
        if (it->second != inListener)
        {
            ++it;
            continue;
        }
        // mDelivering covers the whole registry, so a removal under another key waits too. Nulling
        // in place keeps the iterators that Deliver has collected valid; erasing here would leave
        // them dangling.
        if (mDelivering > 0)
        {
            it->second = nullptr; // erased once the delivery has ended
            mHasRemoved = true;
            ++it;
        }
        else
        {
            it = mPairs.erase (it);
        }
    }
}

template <typename Listener>
void ZuParameterMessenger::Registry<Listener>::Clear()
{
    if (mDelivering == 0)
    {
        mPairs.clear();
        return;
    }
    // During a delivery the pairs stay as nulls, so the remaining calls are skipped and the
    // outermost Deliver erases them.
    for (auto& pair : mPairs)
        pair.second = nullptr;
    mHasRemoved = true;
}

template <typename Listener>
int ZuParameterMessenger::Registry<Listener>::Count (int inKey) const
{
    int count = 0;
    auto range = mPairs.equal_range (inKey);
    // Pairs nulled but not yet erased are left out, so the count is right even from inside a
    // callback.
    for (auto it = range.first; it != range.second; ++it)
        count += it->second != nullptr ? 1 : 0;
    return count;
}

template <typename Listener>
template <typename Call>
void ZuParameterMessenger::Registry<Listener>::Deliver (int inKey, const Call& inCall)
{
    // The range is fixed before the first call; pairs added meanwhile go after
    // it and are not called in this delivery.
    auto range = mPairs.equal_range (inKey);
    if (range.first == range.second)
        return;
    std::vector<typename std::multimap<int, Listener*>::iterator> order;
    for (auto it = range.first; it != range.second; ++it)
        order.push_back (it);

    ++mDelivering;
    // The null test runs just before each call, so a listener removed by an earlier callback of
    // the same round is skipped.
    for (auto it : order)
        if (it->second != nullptr)
            inCall (*it->second);
    --mDelivering;

    // A callback may start another delivery in this registry. With two levels open the inner one
    // brings the count from 2 to 1 and erases nothing; the outer one cleans up at 0.
    if (mDelivering == 0 && mHasRemoved)
    {
        for (auto it = mPairs.begin(); it != mPairs.end();)
            it = it->second == nullptr ? mPairs.erase (it) : std::next (it);
        mHasRemoved = false;
    }
}

// ---------------------------------------------------------------- bus

ZuParameterMessenger::ZuParameterMessenger() = default;

ZuParameterMessenger::~ZuParameterMessenger() = default;

void ZuParameterMessenger::AddParameterListener (int inId, ZuParameterListener* inListener) { mParameterListeners.Add (inId, inListener); }
void ZuParameterMessenger::RemoveParameterListener (int inId, ZuParameterListener* inListener) { mParameterListeners.Remove (inId, inListener); }
void ZuParameterMessenger::AddGuiMessageListener (int inType, ZuGuiMessageListener* inListener) { mGuiListeners.Add (inType, inListener); }
void ZuParameterMessenger::RemoveGuiMessageListener (int inType, ZuGuiMessageListener* inListener) { mGuiListeners.Remove (inType, inListener); }
void ZuParameterMessenger::AddKernelListener (int inCode, ZuKernelListener* inListener) { mKernelListeners.Add (inCode, inListener); }
void ZuParameterMessenger::RemoveKernelListener (int inCode, ZuKernelListener* inListener) { mKernelListeners.Remove (inCode, inListener); }

void ZuParameterMessenger::ClearAll()
{
    mParameterListeners.Clear();
    mGuiListeners.Clear();
    mKernelListeners.Clear();
}

int ZuParameterMessenger::GetParameterListenerCount (int inId) const { return mParameterListeners.Count (inId); }
int ZuParameterMessenger::GetGuiListenerCount (int inType) const { return mGuiListeners.Count (inType); }
int ZuParameterMessenger::GetKernelListenerCount (int inCode) const { return mKernelListeners.Count (inCode); }

void ZuParameterMessenger::DispatchParameterChange (int inId, float inValue)
{
    if (inId < kSecondaryIdBase)
    {
        mParameterListeners.Deliver (inId, [&] (ZuParameterListener& l) { l.ParameterChanged (inId, inValue); });
        return;
    }
    // Id 100007 reaches the listeners registered under id 7 as a secondary change of 7.
    const int primary = inId - kSecondaryIdBase;
    mParameterListeners.Deliver (primary, [&] (ZuParameterListener& l) { l.SecondaryParameterChanged (primary, inValue); });
}

void ZuParameterMessenger::DispatchGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    // Listeners borrow the message for the length of the call; one that keeps the pointer is left
    // with a deleted object.
    std::unique_ptr<ZuGuiMessage> owned (inMessage);
    mGuiListeners.Deliver (inType, [&] (ZuGuiMessageListener& l) { l.HandleGuiMessage (inType, owned.get()); });
}

void ZuParameterMessenger::DispatchKernelMessage (int inCode, ZuKernelMessage** ioMessage)
{
    if (ioMessage == nullptr)
        return;
    // The caller's pointer is nulled before a listener runs. A null kernel message is dropped
    // here, whereas a null GUI message is still delivered.
    std::unique_ptr<ZuKernelMessage> owned (*ioMessage);
    *ioMessage = nullptr;
    if (owned == nullptr)
        return;
    const ZuKernelEvent event = owned->Decode (inCode);
    mKernelListeners.Deliver (inCode, [&] (ZuKernelListener& l) { l.HandleKernelEvent (event); });
}

void ZuParameterMessenger::PostParameterChange (int inId, float inValue, bool inNow)
{
    if (inNow)
        DispatchParameterChange (inId, inValue);
    else
        postMessage (new PostedMessage (kPosted_PARAMETER, inId, inValue, nullptr, nullptr));
}

void ZuParameterMessenger::PostGuiMessage (int inType, ZuGuiMessage* inMessage, bool inNow)
{
    if (inNow)
        DispatchGuiMessage (inType, inMessage);
    else
        postMessage (new PostedMessage (kPosted_GUI, inType, 0.0f, inMessage, nullptr));
}

void ZuParameterMessenger::PostKernelMessage (int inCode, ZuKernelMessage* inMessage, bool inNow)
{
    // Only this function's own copy of the pointer is nulled; the caller's still holds the old
    // address and must not be used again.
    if (inNow)
        DispatchKernelMessage (inCode, &inMessage);
    else
        postMessage (new PostedMessage (kPosted_KERNEL, inCode, 0.0f, nullptr, inMessage));
}

void ZuParameterMessenger::handleMessage (const juce::Message& inMessage)
{
    const auto* posted = dynamic_cast<const PostedMessage*> (&inMessage);
    if (posted == nullptr)
        return;
    switch (posted->kind)
    {
        case kPosted_PARAMETER:
            DispatchParameterChange (posted->key, posted->value);
            break;
        case kPosted_GUI:
            // The dispatcher deletes what it is given, so the payload has to be released; passing
            // get() would free it twice.
            DispatchGuiMessage (posted->key, posted->gui.release());
            break;
        case kPosted_KERNEL:
        {
            ZuKernelMessage* message = posted->kernel.release();
            DispatchKernelMessage (posted->key, &message);
            break;
        }
        default:
            break;
    }
}

} // namespace CORVANE_ZELKO_NUVO

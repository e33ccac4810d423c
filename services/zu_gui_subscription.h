#pragma once
// A listener's registrations with the editor's interface, written once and
// undone by themselves: a subscription registers its listener for each key
// it is given (parameter ids, GUI message types or kernel event codes) and
// removes every one of them when it is reset or dies.
//
// A view declares its subscriptions after the members its callbacks read,
// so they are destroyed first and no callback can reach a member already
// gone. Removal is the interface's own: it drops every registration of the
// (key, listener) pair, so two subscriptions of one listener should not
// share a key.
//
// Thread contract: message thread only, like the interface's Add and Remove.

#include "services/zu_gui_interface.h"

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace subscription_detail {
inline void Add (ZuGuiInterface& inGui, int inKey, ZuParameterListener* inListener) { inGui.AddParameterListener (inKey, inListener); }
inline void Remove (ZuGuiInterface& inGui, int inKey, ZuParameterListener* inListener) { inGui.RemoveParameterListener (inKey, inListener); }
inline void Add (ZuGuiInterface& inGui, int inKey, ZuGuiMessageListener* inListener) { inGui.AddGuiMessageListener (inKey, inListener); }
inline void Remove (ZuGuiInterface& inGui, int inKey, ZuGuiMessageListener* inListener) { inGui.RemoveGuiMessageListener (inKey, inListener); }
inline void Add (ZuGuiInterface& inGui, int inKey, ZuKernelListener* inListener) { inGui.AddKernelListener (inKey, inListener); }
inline void Remove (ZuGuiInterface& inGui, int inKey, ZuKernelListener* inListener) { inGui.RemoveKernelListener (inKey, inListener); }
} // namespace subscription_detail

template <typename Listener>
class ZuGuiSubscription
{
public:
    // Empty: registers nothing until it is given an interface and a listener.
    ZuGuiSubscription() = default;

    // Both borrowed; the interface must outlive the subscription. Registers
    // inListener for each key, in the order given.
    ZuGuiSubscription (ZuGuiInterface* inGui, Listener* inListener, std::initializer_list<int> inKeys = {})
        : gui (inGui), listener (inListener)
    {
        for (int key : inKeys)
            Add (key);
    }
    template <typename Keys, typename = decltype (std::begin (std::declval<const Keys&>()))>
    ZuGuiSubscription (ZuGuiInterface* inGui, Listener* inListener, const Keys& inKeys) : gui (inGui), listener (inListener)
    {
        for (int key : inKeys)
            Add (key);
    }

    ~ZuGuiSubscription() { Reset(); }

    ZuGuiSubscription (const ZuGuiSubscription&) = delete;
    ZuGuiSubscription& operator= (const ZuGuiSubscription&) = delete;

    ZuGuiSubscription (ZuGuiSubscription&& inOther) noexcept
        : gui (std::exchange (inOther.gui, nullptr)), listener (std::exchange (inOther.listener, nullptr)),
          keys (std::move (inOther.keys))
    {
        inOther.keys.clear();
    }
    // Removes this subscription's own registrations, then takes the other's.
    ZuGuiSubscription& operator= (ZuGuiSubscription&& inOther) noexcept
    {
        if (this != &inOther)
        {
            Reset();
            gui = std::exchange (inOther.gui, nullptr);
            listener = std::exchange (inOther.listener, nullptr);
            keys = std::move (inOther.keys);
            inOther.keys.clear();
        }
        return *this;
    }

    // One more key, registered now; nothing without an interface and listener.
    void Add (int inKey)
    {
        if (gui == nullptr || listener == nullptr)
            return;
        subscription_detail::Add (*gui, inKey, listener);
        keys.push_back (inKey);
    }

    // Removes every registration, in the order they were made. The
    // interface and listener stay, so keys may be added again.
    void Reset()
    {
        if (gui != nullptr && listener != nullptr)
            for (int key : keys)
                subscription_detail::Remove (*gui, key, listener);
        keys.clear();
    }

    // The keys registered now, in registration order.
    const std::vector<int>& GetKeys() const { return keys; }
    bool IsEmpty() const { return keys.empty(); }

private:
    ZuGuiInterface* gui = nullptr;
    Listener* listener = nullptr;
    std::vector<int> keys;
};

using ParameterSubscription = ZuGuiSubscription<ZuParameterListener>;
using GuiMessageSubscription = ZuGuiSubscription<ZuGuiMessageListener>;
using KernelListenerSubscription = ZuGuiSubscription<ZuKernelListener>;

} // namespace CORVANE_ZELKO_NUVO

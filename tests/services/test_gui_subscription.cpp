// Subscriptions with the editor's interface: each key registered once and
// removed when the subscription dies, is reset or is replaced by another;
// a moved subscription hands its registrations over and removes nothing.

#include "services/zu_gui_subscription.h"

#include "kernel/parameter_ids.h"
#include "services/zu_gui_message.h"
#include "support/fake_gui_interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kCode = 2;

// A view as the editor's views hold them: its subscriptions last.
struct View : ZuParameterListener, ZuGuiMessageListener, ZuKernelListener
{
    // The subscriptions start out empty and are filled by move assignment, so each temporary built
    // here hands over its registration and then dies without removing it. Declared last, they are
    // destroyed first, while the other members and the listener bases are still whole.
    explicit View (ZuGuiInterface* inGui)
    {
        // The assignment to gui sits inside the argument, so the two lines that follow can already
        // use the member.
        parameters = ParameterSubscription (gui = inGui, this, { kParam_Page, kParam_Pattern });
        messages = GuiMessageSubscription (gui, this, { kGuiMessage_TRACK_CHANGED });
        kernel = KernelListenerSubscription (gui, this, { kCode });
    }
    void ParameterChanged (int, float) override { ++heard; }
    void HandleGuiMessage (int, ZuGuiMessage*) override { ++heard; }
    void HandleKernelEvent (const ZuKernelEvent&) override { ++heard; }

    ZuGuiInterface* gui = nullptr;
    int heard = 0;
    ParameterSubscription parameters;
    GuiMessageSubscription messages;
    KernelListenerSubscription kernel;
};

struct Listener : ZuParameterListener
{
    void ParameterChanged (int, float) override { ++heard; }
    int heard = 0;
};

// Adds up the three kinds, so zero means nothing is left of any. Kernel listeners are counted for
// kCode alone, the one code View uses.
int Registered (FakeGuiInterface& inGui)
{
    return static_cast<int> (inGui.parameterListeners.size() + inGui.guiListeners.size())
           + inGui.kernelListeners.GetListenerCount (kCode);
}

TEST (GuiSubscription, EachKindRegistersItsKeysAndRemovesThemWhenItDies)
{
    // Declared before the view, so the interface outlives it even if the test ends early.
    FakeGuiInterface gui;
    auto view = std::make_unique<View> (&gui);
    EXPECT_EQ (gui.parameterListeners.count (kParam_Page), 1u);
    EXPECT_EQ (gui.parameterListeners.count (kParam_Pattern), 1u);
    EXPECT_EQ (gui.guiListeners.count (kGuiMessage_TRACK_CHANGED), 1u);
    EXPECT_EQ (gui.kernelListeners.GetListenerCount (kCode), 1);

    gui.NotifyParameterChanged (kParam_Page, 1.0f, true);
    gui.PostGuiMessage (kGuiMessage_TRACK_CHANGED, new ZuGuiMessage (0, 0), true);
    auto* message = new ZuKernelMessage();
    gui.SendKernelMessage (kCode, &message);
    // One call from each kind makes three; a key registered twice would raise the count.
    EXPECT_EQ (view->heard, 3);

    view.reset();
    EXPECT_EQ (Registered (gui), 0);
    // Nothing is left to call a view that is gone.
    gui.NotifyParameterChanged (kParam_Page, 0.0f, true);
}

TEST (GuiSubscription, AMoveHandsTheRegistrationsOverAndAnAssignmentDropsTheOldOnes)
{
    FakeGuiInterface gui;
    Listener listener;
    ParameterSubscription held;
    {
        ParameterSubscription first (&gui, &listener, { kParam_Page });
        // Once moved from, first dies at the end of the block while held lives on, so a destructor
        // that still removed its keys would show in the next count.
        held = std::move (first);
    } // the moved-from one removes nothing
    EXPECT_EQ (gui.parameterListeners.count (kParam_Page), 1u);
    EXPECT_TRUE (held.GetKeys() == std::vector<int> { kParam_Page });

    ParameterSubscription moved (std::move (held));
    EXPECT_TRUE (held.IsEmpty());
    EXPECT_EQ (gui.parameterListeners.count (kParam_Page), 1u);

    // Replacing a subscription removes its own keys and keeps the new ones.
    moved = ParameterSubscription (&gui, &listener, { kParam_Pattern });
    // The temporary registers Pattern before the assignment drops Page, and then dies empty. Both
    // counts are needed: one shows the old key gone, the other that the temporary's end did not
    // take the new one with it.
    EXPECT_EQ (gui.parameterListeners.count (kParam_Page), 0u);
    EXPECT_EQ (gui.parameterListeners.count (kParam_Pattern), 1u);
    gui.NotifyParameterChanged (kParam_Page, 1.0f, true);
    gui.NotifyParameterChanged (kParam_Pattern, 1.0f, true);
    // Two notices were sent, but only the one for Pattern still has a listener.
    EXPECT_EQ (listener.heard, 1);
}

TEST (GuiSubscription, ResetRemovesAtOnceAndLeavesOtherListenersOfTheKey)
{
    FakeGuiInterface gui;
    Listener mine, other;
    // Page is shared by two listeners and Pattern belongs to one. After the reset only Pattern can
    // be checked by its count; for Page, a notice must reach other and not mine.
    ParameterSubscription subscription (&gui, &mine, { kParam_Page, kParam_Pattern });
    ParameterSubscription others (&gui, &other, { kParam_Page });

    subscription.Reset();
    EXPECT_TRUE (subscription.IsEmpty());
    EXPECT_EQ (gui.parameterListeners.count (kParam_Pattern), 0u);
    gui.NotifyParameterChanged (kParam_Page, 1.0f, true);
    EXPECT_EQ (mine.heard, 0);
    EXPECT_EQ (other.heard, 1);

    // It keeps its interface and listener: keys may follow again.
    subscription.Add (kParam_Bank);
    gui.NotifyParameterChanged (kParam_Bank, 1.0f, true);
    EXPECT_EQ (mine.heard, 1);
    subscription.Reset();
    // A second reset finds no keys left and has to be harmless.
    subscription.Reset();
    EXPECT_EQ (gui.parameterListeners.count (kParam_Bank), 0u);
}

// Covers both ways to lack an interface: the default constructor, which is given neither interface
// nor listener, and a null interface beside a real listener. Keys added in that state are not kept
// for later either.
TEST (GuiSubscription, WithoutAnInterfaceNothingIsRegistered)
{
    Listener listener;
    ParameterSubscription empty;
    empty.Add (kParam_Page);
    ParameterSubscription unbound (nullptr, &listener, { kParam_Page });
    unbound.Add (kParam_Pattern);
    EXPECT_TRUE (empty.IsEmpty());
    EXPECT_TRUE (unbound.IsEmpty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

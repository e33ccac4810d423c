#include "gui_test_input.h"

#include "gui_test_harness.h"

#include <memory>

namespace CORVANE_ZELKO_NUVO::test {

namespace {
juce::int64 gTime = 1000000000;

// A synthetic event; the real pointer stays where it is (during a drag the
// drag image window under it would get the server's own motion events, with
// no button down, and end the drag).
void Send (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    auto* top = inComponent.getTopLevelComponent();
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return;
    const auto point = top->getLocalPoint (&inComponent, inPoint);
    juce::ModifierKeys::currentModifiers = inMods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, point.toFloat(), inMods,
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
}

juce::ModifierKeys WithLeftIfNone (juce::ModifierKeys inMods)
{
    return inMods.isAnyMouseButtonDown() ? inMods : inMods.withFlags (juce::ModifierKeys::leftButtonModifier);
}

// Moves the real pointer and returns once the library has taken the
// server's events for the move: one coming later, with no button down,
// would end a synthetic press or drag, or move a menu's highlight after its
// keys.
void MoveRealPointer (juce::Point<int> inTarget)
{
    juce::Desktop::setMousePosition (inTarget);
    TakeServerEvents();
}

// The press of a gesture, with the real pointer at the point once the
// server's event for its move has been taken.
void Press (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    MoveRealPointer (inComponent.localPointToGlobal (inPoint));
    Send (inComponent, inPoint, inMods.withoutMouseButtons());
    Send (inComponent, inPoint, WithLeftIfNone (inMods));
}
} // namespace

juce::ModifierKeys Left() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
juce::ModifierKeys LeftCtrl() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier); }
juce::ModifierKeys Right() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

void PressAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Press (inComponent, inPoint, inMods);
    Pump (10);
}

void PressToDrag (juce::Component& inComponent, juce::Point<int> inPoint)
{
    MoveRealPointer ({ 1, 1 });
    Send (inComponent, inPoint, {});
    Send (inComponent, inPoint, Left());
    Pump (10);
}

void DragTo (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Send (inComponent, inPoint, WithLeftIfNone (inMods));
    Pump (5);
}

void ReleaseAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Send (inComponent, inPoint, inMods.withoutMouseButtons());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    Pump (10);
}

void ClickWith (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    // The release follows the press with no message in between: a pop-up
    // menu the press opened never sees the button held, however late the
    // release would otherwise come (held past 250 ms, a menu takes the
    // release as the choice of the item under the pointer, or closes).
    Press (inComponent, inPoint, inMods);
    ReleaseAt (inComponent, inPoint, inMods);
}

juce::Component* FindOpenMenu()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* c = juce::Desktop::getInstance().getComponent (i))
            if (c->isVisible() && (c->getName() == "menu" || juce::String (typeid (*c).name()).contains ("MenuWindow")))
                return c;
    return nullptr;
}

bool ChooseMenuItem (int inIndex)
{
    if (! PumpUntil ([] { return FindOpenMenu() != nullptr; })) // a checked build opens it slowly
        return false;
    juce::Component::SafePointer<juce::Component> menu (FindOpenMenu());
    // Nothing highlighted by the pointer: the keys alone choose. The menu
    // looks at the pointer on a 20 Hz timer; once the library knows the
    // pointer has left, a timer of that period started then fires after
    // the menu's next look, which has taken any highlight away. (After the
    // first key the menu ignores the pointer until it comes back over it.)
    MoveRealPointer (menu->getScreenBounds().getBottomRight().translated (150, 150));
    struct Look : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            fired = true;
        }
        bool fired = false;
    } look;
    look.startTimerHz (20);
    PumpUntil ([&] { return look.fired || menu == nullptr; });
    if (menu == nullptr)
        return false;
    for (int i = 0; i <= inIndex; ++i)
        PressKey (*menu, juce::KeyPress (juce::KeyPress::downKey));
    PressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    // The choice reaches its callback after the menu has gone, in a
    // message posted then: one posted after it runs later.
    PumpUntil ([] { return FindOpenMenu() == nullptr; });
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    PumpUntil ([delivered] { return *delivered; });
    return true;
}

} // namespace CORVANE_ZELKO_NUVO::test

#include "gui_test_input.h"

#include "gui_test_harness.h"

namespace CORVANE_ZELKO_NUVO::test {

namespace {
juce::int64 gTime = 1000000000;

// inWarp: move the real pointer too (hover checks read it). Not during a
// drag: the drag image window under the pointer would get the server's own
// motion events, with no button down, and end the drag.
void Send (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods, bool inWarp = true)
{
    auto* top = inComponent.getTopLevelComponent();
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return;
    if (inWarp)
        juce::Desktop::setMousePosition (inComponent.localPointToGlobal (inPoint));
    const auto point = top->getLocalPoint (&inComponent, inPoint);
    juce::ModifierKeys::currentModifiers = inMods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, point.toFloat(), inMods,
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
}

// Sees the server's own motion event for a warp reach the library: until it
// has, it may arrive in the middle of a synthetic press, with the real
// (empty) modifiers, and end the press or change its keys.
struct WarpArrival : juce::MouseListener
{
    explicit WarpArrival (juce::Point<int> inTarget) : target (inTarget) { juce::Desktop::getInstance().addGlobalMouseListener (this); }
    ~WarpArrival() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }
    void mouseMove (const juce::MouseEvent& e) override { arrived = arrived || e.getScreenPosition() == target; }
    void mouseDrag (const juce::MouseEvent& e) override { mouseMove (e); }
    juce::Point<int> target;
    bool arrived = false;
};

juce::ModifierKeys WithLeftIfNone (juce::ModifierKeys inMods)
{
    return inMods.isAnyMouseButtonDown() ? inMods : inMods.withFlags (juce::ModifierKeys::leftButtonModifier);
}
} // namespace

juce::ModifierKeys Left() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
juce::ModifierKeys LeftCtrl() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier); }
juce::ModifierKeys Right() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

// The press of a gesture, once the server's motion event for the pointer's
// move has reached the library.
static void Press (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    // The server's motion event for the warp (no button down) is handled
    // before the press, not in the middle of it.
    const auto global = inComponent.localPointToGlobal (inPoint);
    const bool moves = juce::Desktop::getMousePosition() != global;
    WarpArrival arrival (global);
    juce::Desktop::setMousePosition (global);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    PumpUntil ([&] { return source.getScreenPosition().roundToInt() == global && (arrival.arrived || ! moves); }, 1000);
    Pump (20);
    Send (inComponent, inPoint, inMods.withoutMouseButtons());
    Send (inComponent, inPoint, WithLeftIfNone (inMods));
}

void PressAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Press (inComponent, inPoint, inMods);
    Pump (10);
}

void PressToDrag (juce::Component& inComponent, juce::Point<int> inPoint)
{
    juce::Desktop::setMousePosition ({ 1, 1 });
    Pump (50);
    Send (inComponent, inPoint, {}, false);
    Send (inComponent, inPoint, Left(), false);
    Pump (10);
}

void DragTo (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Send (inComponent, inPoint, WithLeftIfNone (inMods), false);
    Pump (5);
}

void ReleaseAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Send (inComponent, inPoint, inMods.withoutMouseButtons(), false);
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
    if (! PumpUntil ([] { return FindOpenMenu() != nullptr; }, 5000)) // a checked build opens it slowly
        return false;
    auto* menu = FindOpenMenu();
    // Nothing highlighted by the pointer: the keys alone choose.
    juce::Desktop::setMousePosition (menu->getScreenBounds().getBottomRight().translated (150, 150));
    Pump (150);
    for (int i = 0; i <= inIndex; ++i)
        PressKey (*menu, juce::KeyPress (juce::KeyPress::downKey));
    PressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    // The choice reaches its callback after the menu has gone, which a
    // loaded machine takes a while to get to.
    PumpUntil ([] { return FindOpenMenu() == nullptr; }, 5000);
    Pump (60);
    return true;
}

} // namespace CORVANE_ZELKO_NUVO::test

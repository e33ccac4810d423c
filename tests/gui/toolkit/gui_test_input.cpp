#include "gui_test_input.h"

#include "gui_test_harness.h"

#include <iostream>
#include <optional>

namespace CORVANE_ZELKO_NUVO::test {

namespace {
juce::int64 gTime = 1000000000;

// The server's own motion event for a warp carries no button and the real
// (empty) modifiers: handled in the middle of a synthetic press it would end
// the press or change its keys. So every warp is settled before the next
// synthetic event.
void WarpTo (juce::Point<int> inGlobal)
{
    juce::Desktop::setMousePosition (inGlobal);
    Settle();
}

// A synthetic event through the top-level peer; the real pointer stays.
// inHeld: the buttons show in the global modifiers too, as for a button
// held down; a click's press carries them in its event only.
void Send (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods, bool inHeld = true)
{
    auto* top = inComponent.getTopLevelComponent();
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return;
    const auto point = top->getLocalPoint (&inComponent, inPoint);
    juce::ModifierKeys::currentModifiers = inHeld ? inMods : inMods.withoutMouseButtons();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, point.toFloat(), inMods,
                            juce::MouseInputSource::defaultPressure, 0.0f, gTime += 10);
}

juce::ModifierKeys WithLeftIfNone (juce::ModifierKeys inMods)
{
    return inMods.isAnyMouseButtonDown() ? inMods : inMods.withFlags (juce::ModifierKeys::leftButtonModifier);
}
} // namespace

juce::ModifierKeys Left() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
juce::ModifierKeys LeftCtrl() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier); }
juce::ModifierKeys Right() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

// The press of a gesture, with the real pointer already there (hover
// checks read it) and the server done with its move.
static void Press (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods, bool inHeld = true)
{
    WarpTo (inComponent.localPointToGlobal (inPoint));
    Send (inComponent, inPoint, inMods.withoutMouseButtons());
    Send (inComponent, inPoint, WithLeftIfNone (inMods), inHeld);
}

void PressAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Press (inComponent, inPoint, inMods);
    Settle();
    Pump (10);
}

void PressToDrag (juce::Component& inComponent, juce::Point<int> inPoint)
{
    WarpTo ({ 1, 1 });
    Send (inComponent, inPoint, {});
    Send (inComponent, inPoint, Left());
    Settle();
    Pump (10);
}

void DragTo (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Send (inComponent, inPoint, WithLeftIfNone (inMods));
    Settle();
    Pump (5);
}

void ReleaseNow (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    Send (inComponent, inPoint, inMods.withoutMouseButtons());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
}

void ReleaseAt (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    ReleaseNow (inComponent, inPoint, inMods);
    Settle();
    Pump (10);
}

void ClickWith (juce::Component& inComponent, juce::Point<int> inPoint, juce::ModifierKeys inMods)
{
    // The release follows the press with no message in between, and the
    // press is not held: a pop-up menu the press opened never sees a button
    // down (its opening may take past 250 ms on a loaded machine, and a menu
    // takes a release that late as the choice of the item under the pointer).
    Press (inComponent, inPoint, inMods, false);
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

namespace {
// Why a menu choice failed, for the test's output.
void SayWhy (const char* inWhat)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    int focusedPeers = 0;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        focusedPeers += juce::ComponentPeer::getPeer (i)->isFocused() ? 1 : 0;
    std::cerr << "ChooseMenuItem: " << inWhat << " (application active: " << juce::Process::isForegroundProcess()
              << ", focused component: " << (focused != nullptr ? typeid (*focused).name() : "none")
              << ", focused windows: " << focusedPeers << ")" << std::endl;
}

// A point of the menu window on none of its items (its border), or none.
std::optional<juce::Point<int>> PointOnNoItem (juce::Component& inMenu)
{
    for (int y = 0; y < std::min (4, inMenu.getHeight()); ++y)
        for (int x = 0; x < std::min (8, inMenu.getWidth()); ++x)
            if (inMenu.getComponentAt (x, y) == &inMenu)
                return juce::Point<int> { x, y };
    return std::nullopt;
}
} // namespace

bool ChooseMenuItem (int inIndex)
{
    const auto open = [] {
        auto* menu = FindOpenMenu();
        return menu != nullptr && menu->isShowing() && menu->getPeer() != nullptr ? menu : nullptr;
    };
    // A checked build opens it slowly; the time is only a guard.
    if (! PumpUntil ([&] { return open() != nullptr; }, 20000))
    {
        SayWhy ("no menu opened");
        return false;
    }
    juce::Component::SafePointer<juce::Component> menu (open());
    // On screen and painted, and the server's crossing events for it handled.
    menu->getPeer()->performAnyPendingRepaintsNow();
    Settle();
    if (menu == nullptr || ! menu->isVisible())
    {
        SayWhy ("the menu closed as it opened");
        return false;
    }
    // The pointer rests over the menu, where no item is under it: the keys
    // alone choose, and the menu never sees the pointer leave for a window
    // that is not ours (without a window manager the focus may follow it).
    const auto spot = PointOnNoItem (*menu);
    const auto rest = spot ? menu->localPointToGlobal (*spot) : menu->getScreenBounds().getBottomRight().translated (150, 150);
    juce::Desktop::setMousePosition (rest);
    Settle();
    // A key stops the menu following the pointer until it sees the pointer
    // more than 2 pixels from where it last saw it; then the highlight goes
    // back to what is under the pointer (here nothing). It sees the pointer
    // in its mouse moves and in a 20 Hz timer, and the warp may reach it as
    // an enter alone: on a loaded machine the timer's first look then comes
    // after the keys and takes the warp for a move, and Return finds nothing
    // to choose. So the menu is told where the pointer rests before any key.
    if (menu != nullptr)
    {
        const auto at = menu->getLocalPoint (nullptr, rest).toFloat();
        const auto now = juce::Time::getCurrentTime();
        menu->mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                           juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                           juce::MouseInputSource::defaultTiltY, menu, menu, now, at, now, 0, false));
    }
    for (int i = 0; i <= inIndex + 1; ++i)
    {
        if (menu == nullptr || ! menu->isVisible())
        {
            SayWhy ("the menu closed before its keys");
            return false;
        }
        PressKey (*menu, juce::KeyPress (i <= inIndex ? juce::KeyPress::downKey : juce::KeyPress::returnKey));
    }
    // The choice reaches its callback after the menu has gone.
    if (! PumpUntil ([] { return FindOpenMenu() == nullptr; }, 20000))
    {
        SayWhy (FindOpenMenu() != menu.getComponent() ? "another menu opened after Return"
                : menu->isCurrentlyModal (false)       ? "the menu took no choice from its keys"
                                                       : "the menu chose but stayed on screen");
        // Closed, so that a caller that makes the gesture again starts clean.
        juce::PopupMenu::dismissAllActiveMenus();
        PumpUntil ([] { return FindOpenMenu() == nullptr; }, 20000);
        return false;
    }
    Settle();
    Pump (20);
    return true;
}

} // namespace CORVANE_ZELKO_NUVO::test

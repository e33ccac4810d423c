#include "gui/toolkit/window_manager_atoms.h"

// The GUI library declares its X window system only with the X headers in;
// this unit therefore stays out of the shared precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

void MakeWindowManagerAtomsExist()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    // The library keeps its atoms in a table it never writes again after it
    // opened the display; filling the ones it found missing is the only way
    // in short of reopening the display.
    auto& atoms = const_cast<juce::XWindowSystemUtilities::Atoms&> (windowSystem->getAtoms());
    using Atoms = juce::XWindowSystemUtilities::Atoms;
    const std::pair<::Atom*, const char*> wanted[] = {
        { &atoms.protocols, "WM_PROTOCOLS" },
        { &atoms.protocolList[Atoms::TAKE_FOCUS], "WM_TAKE_FOCUS" },
        { &atoms.protocolList[Atoms::DELETE_WINDOW], "WM_DELETE_WINDOW" },
        { &atoms.protocolList[Atoms::PING], "_NET_WM_PING" },
        { &atoms.changeState, "WM_CHANGE_STATE" },
        { &atoms.state, "WM_STATE" },
        { &atoms.windowType, "_NET_WM_WINDOW_TYPE" },
        { &atoms.windowState, "_NET_WM_STATE" },
        { &atoms.windowStateHidden, "_NET_WM_STATE_HIDDEN" },
    };
    juce::XWindowSystemUtilities::ScopedXLock lock;
    for (const auto& [atom, name] : wanted)
        if (*atom == None)
            *atom = Atoms::getCreating (display, name);
   #endif
}

} // namespace CORVANE_ZELKO_NUVO

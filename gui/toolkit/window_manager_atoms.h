#pragma once
// Makes the X atoms of the window-manager protocols exist on the display the
// GUI library uses.
//
// The GUI library looks those atoms up once, when it opens its display, and
// only if they already exist; on an X server with no window manager (a
// bare Xvfb, a kiosk, some test hosts) they do not, and every later call
// that reads a window's state with them fails with BadAtom: dozens a second
// from the views' "am I on screen" checks. A host that keeps Xlib's default
// error handler ends on the first one. Creating the atoms (what any window
// manager does at start) and handing them to the library turns those calls
// into plain reads of a property that is not set.
//
// Thread contract: message thread, before the editor's first window is made.
// Does nothing when no display is open or every atom is already known.

namespace CORVANE_ZELKO_NUVO {

void MakeWindowManagerAtomsExist();

} // namespace CORVANE_ZELKO_NUVO

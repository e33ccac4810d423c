#pragma once
// Floor 6, the GUI toolkit: look-and-feels, the image registry and embedded
// artwork, widgets, knobs and switches, the toolbar, bubbles and the constant
// tables. It includes the services (the GUI interface and messages) and the
// floors below.
//
// Thread contract: message thread only; views repaint only what changed and
// run their timers only while showing. Details in each header.

#include "gui/toolkit/editor_services.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/ui_event_sender.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_widgets.h"

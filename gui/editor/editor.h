#pragma once
// Floor 6, the editor: the editor shell, the GUI command layer (the UI event
// manager) with its undo actions, preset loader, toolbar library and sample
// preview host. It includes the toolkit beside it and the floors below.
//
// Thread contract: the message thread, except the parameter funnel of the
// UI event manager (SetParameter without sending, GetParameter), which any
// thread may call, the audio thread included: it writes only the atomic
// mirror and marks the id for the message thread. Loader work runs on the
// editor's worker threads and reports back on the message thread. Details in
// each header.

#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_ui_event_manager.h"

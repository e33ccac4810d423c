#pragma once
// The sound designer's and the effects' windows: the module-graph editor,
// the sample-instrument editor, the effect edit window and the parameter
// assignment windows. The command layer opens them through the factories
// its collaborators carry; InstallEditorWindows fills those.
//
// Thread contract: message thread only.

#include "gui/editor/vek_ui_event_manager.h"

namespace CORVANE_ZELKO_NUVO {

void InstallEditorWindows (VekUIEventManager::Collaborators& ioCollaborators);

} // namespace CORVANE_ZELKO_NUVO

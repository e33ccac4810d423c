#include "gui/editors/vek_editor_windows.h"

namespace CORVANE_ZELKO_NUVO {

void InstallEditorWindows (VekUIEventManager::Collaborators& ioCollaborators)
{
    // Each window adds its factory here as it is built.
    (void) ioCollaborators;
}

} // namespace CORVANE_ZELKO_NUVO

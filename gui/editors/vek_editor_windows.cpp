#include "gui/editors/vek_editor_windows.h"

#include "gui/editors/vek_module_graph_editor.h"

namespace CORVANE_ZELKO_NUVO {

void InstallEditorWindows (VekUIEventManager::Collaborators& ioCollaborators)
{
    // Each window adds its factory here as it is built.
    ioCollaborators.makeModuleGraphEditor = [] (ZuGuiInterface& inGui, VekUIEventManager& inCommands) {
        return std::unique_ptr<VekInstrumentEditorWindow> (std::make_unique<PluginEditorWindow> (inGui, inCommands));
    };
}

} // namespace CORVANE_ZELKO_NUVO

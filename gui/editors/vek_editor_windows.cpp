/*
 * Connects the command layer to three editor windows by storing one lambda for each in the
 * collaborators, so that opening a window needs no knowledge of its class.
 */
#include "gui/editors/vek_editor_windows.h"

#include "gui/editors/vek_assignment_window.h"
#include "gui/editors/vek_module_graph_editor.h"
#include "gui/editors/vek_sample_instrument_editor.h"
#include "store/program_section.h"

namespace CORVANE_ZELKO_NUVO {

// The assignment lambda copies chunkManager and programs here, so both must be set in the
// collaborators before this call; a later change does not reach it.
void InstallEditorWindows (VekUIEventManager::Collaborators& ioCollaborators)
{
    // Each window adds its factory here as it is built.
    ioCollaborators.openAssignmentWindow = [chunks = ioCollaborators.chunkManager, programs = ioCollaborators.programs] (ZuGuiInterface& inGui, int inInstrument, int inKnob) {
        VekIntrumentParamAssignWindow::FindOrCreate (&inGui, chunks, programs, inInstrument, inKnob);
    };
    ioCollaborators.makeModuleGraphEditor = [] (ZuGuiInterface& inGui, VekUIEventManager& inCommands) {
        return std::unique_ptr<VekInstrumentEditorWindow> (std::make_unique<PluginEditorWindow> (inGui, inCommands));
    };
    ioCollaborators.makeSampleInstrumentEditor = [] (ZuGuiInterface&, VekUIEventManager& inCommands) -> std::unique_ptr<VekInstrumentEditorWindow> {
        // The window's constructor takes both by reference, so if either is missing the factory
        // yields nullptr instead of a window.
        if (inCommands.GetChunkManager() == nullptr || inCommands.GetProgramSection() == nullptr)
            return nullptr;
        return std::make_unique<SampleInstrumentEditorWindow> (*inCommands.GetChunkManager(), *inCommands.GetProgramSection(), inCommands,
                                                               inCommands.GetUndoManager());
    };
}

} // namespace CORVANE_ZELKO_NUVO

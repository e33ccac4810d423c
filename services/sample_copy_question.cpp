/*
 * Settles whether a project save copies its audio samples, then hands the answer to onSave.
 * SaveWithSampleQuestion asks ProjectUsesSamples first and answers at once when the setting, the
 * samples or a missing editor decide it. Otherwise the dialog's callback stores a ticked choice
 * and then calls onSave.
 */
#include "services/sample_copy_question.h"

#include "services/zu_gui_interface.h"
#include "platform/dialogs/dialog_service.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

bool ProjectUsesSamples (const VekPresetChunkManager& inChunks)
{
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
        if (! inChunks.GetSamplePaths (slot).empty())
            return true;
    return false;
}

void SaveWithSampleQuestion (const VekPresetChunkManager& inChunks, int inSetting, ZuGuiInterface* inEditor,
                             std::function<void (bool)> onSave)
{
    const bool usesSamples = ProjectUsesSamples (inChunks);
    if (inSetting != kSampleCopy_Ask || ! usesSamples || inEditor == nullptr)
    {
        if (onSave)
            onSave (inSetting == kSampleCopy_Always && usesSamples);
        return;
    }

    // The editor may close while the box is open: an editor window is
    // watched, and the setting is left alone once it is gone.
    auto* component = dynamic_cast<juce::Component*> (inEditor);
    juce::Component::SafePointer<juce::Component> watched (component);
    GetDialogService().AskQuestionWithToggle (
        DialogIcon::none, "Save a copy?", "Do you want to save a copy of the audio samples with the project?", "Yes",
        "No", "Don't ask me again", [inEditor, component, watched, onSave] (bool inCopy, bool inDontAskAgain) {
            // watched is null both for an editor that is no Component and for a window that has
            // closed; the raw component pointer, only compared with null, tells the two apart.
            const bool editorOpen = component == nullptr || watched != nullptr;
            if (inDontAskAgain && editorOpen)
                inEditor->SetValue (kParam_SaveSampleCopies, inCopy ? 1.0f : 0.0f);
            if (onSave)
                onSave (inCopy);
        });
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Picks the dialog service callers get: the installed one while there is one, else the shared JUCE
 * service.
 */
#include "platform/dialogs/dialog_service.h"
#include "platform/dialogs/juce_dialog_service.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
DialogService* gInstalled = nullptr;
}

DialogService& GetDialogService()
{
    if (gInstalled != nullptr)
        return *gInstalled;
    return JuceDialogService::GetShared();
}

void SetDialogService (DialogService* inService) { gInstalled = inService; }

} // namespace CORVANE_ZELKO_NUVO

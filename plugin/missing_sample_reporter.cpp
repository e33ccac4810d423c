#include "plugin/missing_sample_reporter.h"

#include "platform/dialogs/dialog_service.h"

namespace CORVANE_ZELKO_NUVO {

MissingSampleReporter::MissingSampleReporter() : mSelf (std::make_shared<MissingSampleReporter*> (this)) {}

MissingSampleReporter::~MissingSampleReporter()
{
    *mSelf = nullptr;
}

void MissingSampleReporter::OnMissingSamples (const std::vector<MissingSample>& inMissing)
{
    if (inMissing.empty())
        return;
    // The samples of an earlier load no longer matter: the project they
    // belonged to was replaced.
    mPending = inMissing;
    ShowPending();
}

void MissingSampleReporter::SetEditorOpen (bool inOpen)
{
    mEditorOpen = inOpen;
    ShowPending();
}

void MissingSampleReporter::ShowPending()
{
    if (! mEditorOpen || mShowing || mPending.empty())
        return;
    const juce::String message = DescribeMissingSamples (mPending);
    mPending.clear();
    mShowing = true;
    std::weak_ptr<MissingSampleReporter*> self = mSelf;
    GetDialogService().ShowAlert (DialogIcon::warning, "File not found", message, [self] {
        const auto alive = self.lock();
        if (alive == nullptr || *alive == nullptr)
            return;
        (*alive)->mShowing = false;
        (*alive)->ShowPending();
    });
}

juce::String MissingSampleReporter::DescribeMissingSamples (const std::vector<MissingSample>& inMissing)
{
    return CORVANE_ZELKO_NUVO::DescribeMissingSamples (inMissing, "The project is loaded without them.");
}

} // namespace CORVANE_ZELKO_NUVO

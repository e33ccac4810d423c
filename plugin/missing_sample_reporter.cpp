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
    juce::String text;
    int listed = 0;
    for (const auto& sample : inMissing)
    {
        if (listed == kListedSamples)
            break;
        if (text.isNotEmpty())
            text << "\n";
        if (sample.refused)
            text << "Can not use " << sample.path << " (it lies outside the library)";
        else
            text << "Can not find " << sample.path;
        if (sample.slot >= 0 && sample.slot < kSamplePathSlotCount)
            text << " (instrument " << (sample.slot + 1) << ")";
        ++listed;
    }
    const int more = static_cast<int> (inMissing.size()) - listed;
    if (more > 0)
        text << "\n... and " << more << (more == 1 ? " more sample" : " more samples");
    text << "\n\nThe project is loaded without them.";
    return text;
}

} // namespace CORVANE_ZELKO_NUVO

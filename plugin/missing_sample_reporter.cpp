#include "plugin/missing_sample_reporter.h"

#include "platform/dialogs/dialog_service.h"

#include <mutex>
#include <set>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Every instance of the process starts from the same library: a damaged
// start-up project is told to the first of them only.
bool FirstReportOf (const juce::String& inPath)
{
    static std::mutex lock;
    static std::set<juce::String> reported;
    const std::lock_guard<std::mutex> guard (lock);
    return reported.insert (inPath).second;
}

} // namespace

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

void MissingSampleReporter::OnProjectNotLoaded (const juce::String& inName, const juce::String& inPath,
                                                const juce::String& inPlaying)
{
    if (! FirstReportOf (inPath))
        return;
    mPendingProject = "The project \"" + inName + "\" could not be loaded: its file is missing, unreadable or damaged ("
                      + inPath + ").";
    if (inPlaying.isNotEmpty())
        mPendingProject << "\n\n\"" << inPlaying << "\" plays instead.";
    ShowPending();
}

void MissingSampleReporter::SetEditorOpen (bool inOpen)
{
    mEditorOpen = inOpen;
    ShowPending();
}

void MissingSampleReporter::ShowPending()
{
    if (! mEditorOpen || mShowing || ! HasPendingReport())
        return;
    juce::String title = "File not found";
    juce::String message;
    if (mPendingProject.isNotEmpty())
    {
        title = "Project not loaded";
        message = mPendingProject;
        mPendingProject.clear();
    }
    else
    {
        message = DescribeMissingSamples (mPending);
        mPending.clear();
    }
    mShowing = true;
    std::weak_ptr<MissingSampleReporter*> self = mSelf;
    GetDialogService().ShowAlert (DialogIcon::warning, title, message, [self] {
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

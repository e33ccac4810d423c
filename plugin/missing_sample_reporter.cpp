#include "plugin/missing_sample_reporter.h"

#include "platform/dialogs/dialog_service.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace CORVANE_ZELKO_NUVO {

// The questions of one load's report.
struct MissingSampleReporter::Round
{
    int generation = 0;
    std::vector<MissingSample> questions; // one per missing file
    std::vector<MissingSample> unusable;  // told in the closing alert
    size_t next = 0;
};

namespace {
constexpr int kAnswerYes = 1, kAnswerSkipAll = 3;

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
    // belonged to was replaced (its questions end at their next answer).
    mPending = inMissing;
    ++mGeneration;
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

bool MissingSampleReporter::IsCurrent (const Round& inRound) const
{
    return inRound.generation == mGeneration;
}

void MissingSampleReporter::ShowPending()
{
    if (! mEditorOpen || mShowing || ! HasPendingReport())
        return;
    if (mPendingProject.isNotEmpty())
    {
        const juce::String message = mPendingProject;
        mPendingProject.clear();
        mShowing = true;
        std::weak_ptr<MissingSampleReporter*> self = mSelf;
        GetDialogService().ShowAlert (DialogIcon::warning, "Project not loaded", message, [self] {
            const auto alive = self.lock();
            if (alive == nullptr || *alive == nullptr)
                return;
            (*alive)->mShowing = false;
            (*alive)->ShowPending();
        });
        return;
    }
    auto round = std::make_shared<Round>();
    round->generation = mGeneration;
    for (const auto& sample : mPending)
    {
        if (sample.refused || sample.unplayable)
        {
            round->unusable.push_back (sample);
            continue;
        }
        // One question per file, however many records name it.
        const bool asked = std::any_of (round->questions.begin(), round->questions.end(),
                                        [&] (const MissingSample& inAsked) { return inAsked.path == sample.path; });
        if (! asked)
            round->questions.push_back (sample);
    }
    mPending.clear();
    mShowing = true;
    AskNext (round);
}

void MissingSampleReporter::AskNext (std::shared_ptr<Round> ioRound)
{
    if (! IsCurrent (*ioRound) || ioRound->next >= ioRound->questions.size())
    {
        FinishRound (ioRound);
        return;
    }
    const MissingSample sample = ioRound->questions[ioRound->next++];
    std::weak_ptr<MissingSampleReporter*> self = mSelf;
    GetDialogService().AskChoice (
        DialogIcon::none, "File not found", "Can not find " + sample.path, { "Yes", "Skip", "Skip all" },
        [self, ioRound, sample] (int inAnswer) {
            const auto alive = self.lock();
            if (alive == nullptr || *alive == nullptr)
                return;
            MissingSampleReporter& reporter = **alive;
            if (inAnswer == kAnswerSkipAll)
                ioRound->next = ioRound->questions.size();
            if (inAnswer != kAnswerYes || ! reporter.IsCurrent (*ioRound))
            {
                reporter.AskNext (ioRound);
                return;
            }
            GetDialogService().ChooseFile (kLocateTitle, {}, kLocatePatterns, false,
                                           [self, ioRound, sample] (const juce::File& inChosen) {
                                               const auto again = self.lock();
                                               if (again == nullptr || *again == nullptr)
                                                   return;
                                               MissingSampleReporter& r = **again;
                                               // A cancelled chooser leaves the sample missing.
                                               if (inChosen != juce::File() && r.IsCurrent (*ioRound)
                                                   && (! r.mRelocator || ! r.mRelocator (sample, inChosen)))
                                               {
                                                   MissingSample unusable = sample;
                                                   unusable.path = inChosen.getFullPathName();
                                                   unusable.unplayable = true;
                                                   ioRound->unusable.push_back (unusable);
                                               }
                                               r.AskNext (ioRound);
                                           });
        });
}

void MissingSampleReporter::FinishRound (std::shared_ptr<Round> ioRound)
{
    if (! IsCurrent (*ioRound) || ioRound->unusable.empty())
    {
        mShowing = false;
        ShowPending();
        return;
    }
    std::weak_ptr<MissingSampleReporter*> self = mSelf;
    GetDialogService().ShowAlert (DialogIcon::warning, "File not found", DescribeMissingSamples (ioRound->unusable), [self] {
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

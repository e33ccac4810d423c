#pragma once
// Asks the user about the samples a project load could not find, through
// the dialog service. Each missing file is one question ("File not found",
// "Can not find <path>"), however many instruments or layers name it:
// "Yes" opens a chooser ("Please locate file...") and the chosen file takes
// the missing one's place; "Skip" leaves it missing; "Skip all" leaves it
// and every file still to come missing and asks nothing more for this load.
// Paths that were refused (outside the library) and files the user picked
// that could not take the place are told in one alert after the questions.
// Once per file in the process, a start-up project that could not be
// loaded is told first ("Project not loaded"), with what plays instead.
//
// A host that only loads or scans the plug-in never sees a window: the
// report waits until the editor is open (it is shown at once when the editor
// already is). A newer load's report replaces one that waits, and ends the
// questions of an older load at their next answer; one that arrives while a
// question is up is asked after it.
//
// Thread contract: message thread only (the chunk manager posts its reports
// there; the loading thread never calls in).

#include "store/sample_path_list.h"

#include <functional>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class MissingSampleReporter final : public MissingSampleListener
{
public:
    // Puts inChosen where inMissing.path was (every entry that names it) and
    // lets the engine play it; false when the file could not take the place.
    using Relocator = std::function<bool (const MissingSample& inMissing, const juce::File& inChosen)>;

    MissingSampleReporter();
    ~MissingSampleReporter() override;

    void SetRelocator (Relocator inRelocator) { mRelocator = std::move (inRelocator); }

    void OnMissingSamples (const std::vector<MissingSample>& inMissing) override;

    // The editor opened or closed.
    void SetEditorOpen (bool inOpen);

    // The start-up project inName (file inPath) did not load; inPlaying
    // plays instead.
    void OnProjectNotLoaded (const juce::String& inName, const juce::String& inPath, const juce::String& inPlaying);

    bool HasPendingReport() const { return ! mPending.empty() || mPendingProject.isNotEmpty(); }
    // Expires with the reporter (for callbacks that may outlive it).
    std::weak_ptr<MissingSampleReporter*> GetAliveToken() const { return mSelf; }
    bool IsAsking() const { return mShowing; }

    // The alert's text for samples that could not be used (at most
    // kListedSamples lines of paths).
    static juce::String DescribeMissingSamples (const std::vector<MissingSample>& inMissing);
    static constexpr int kListedSamples = kListedMissingSamples;

    static constexpr const char* kLocateTitle = "Please locate file...";
    static constexpr const char* kLocatePatterns = "*.wav;*.aif;*.aiff";

private:
    struct Round;
    void ShowPending();
    void AskNext (std::shared_ptr<Round> ioRound);
    void FinishRound (std::shared_ptr<Round> ioRound);
    bool IsCurrent (const Round& inRound) const;

    std::vector<MissingSample> mPending;
    juce::String mPendingProject; // the text of a start-up project's alert
    bool mEditorOpen = false;
    bool mShowing = false;
    int mGeneration = 0;
    Relocator mRelocator;
    std::shared_ptr<MissingSampleReporter*> mSelf; // the dialogs' callbacks check it
};

} // namespace CORVANE_ZELKO_NUVO

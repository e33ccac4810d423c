#pragma once
// Tells the user which samples a project load could not find: one alert
// ("File not found") per load, listing them all, through the dialog service;
// and, once per file in the process, a start-up project that could not be
// loaded ("Project not loaded"), with what plays instead.
//
// A host that only loads or scans the plug-in never sees a window: the
// report waits until the editor is open (it is shown at once when the editor
// already is). A newer load's report replaces one that waits; one that
// arrives while an alert is up is shown after it.
//
// Thread contract: message thread only (the chunk manager posts its reports
// there; the loading thread never calls in).

#include "store/sample_path_list.h"

#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class MissingSampleReporter final : public MissingSampleListener
{
public:
    MissingSampleReporter();
    ~MissingSampleReporter() override;

    void OnMissingSamples (const std::vector<MissingSample>& inMissing) override;

    // The editor opened or closed.
    void SetEditorOpen (bool inOpen);

    // The start-up project inName (file inPath) did not load; inPlaying
    // plays instead.
    void OnProjectNotLoaded (const juce::String& inName, const juce::String& inPath, const juce::String& inPlaying);

    bool HasPendingReport() const { return ! mPending.empty() || mPendingProject.isNotEmpty(); }

    // The alert's text for a report (at most kListedSamples lines of paths).
    static juce::String DescribeMissingSamples (const std::vector<MissingSample>& inMissing);
    static constexpr int kListedSamples = kListedMissingSamples;

private:
    void ShowPending();

    std::vector<MissingSample> mPending;
    juce::String mPendingProject; // the text of a start-up project's alert
    bool mEditorOpen = false;
    bool mShowing = false;
    std::shared_ptr<MissingSampleReporter*> mSelf; // the alert's callback checks it
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Shows the progress of a library export or import in the editor: every
// fraction the job reports becomes GUI message 40 (the job's text and the
// fraction) posted through the editor's interface.
//
// Thread contract: build, SetGuiInterface and destroy on the message
// thread. SetProgress may be called from any thread but the audio thread;
// a worker thread's fractions are handed over to the message thread, where
// only the latest one still waiting is posted. Nothing is posted once the
// adapter is gone or has no interface.

#include "store/library_events.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class ZuGuiInterface;

class LibraryJobProgress : public CorvaneProgressListener
{
public:
    enum class Job
    {
        exportProject,
        importProject
    };

    // "Exporting project..." or "Importing project...".
    static juce::String GetText (Job inJob);

    LibraryJobProgress (Job inJob, ZuGuiInterface* inGui);
    ~LibraryJobProgress() override;

    // Null stops the posts (the editor closed).
    void SetGuiInterface (ZuGuiInterface* inGui);

    void SetProgress (float inFraction) override;

    LibraryJobProgress (const LibraryJobProgress&) = delete;
    LibraryJobProgress& operator= (const LibraryJobProgress&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> mShared;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Moving the library to another folder: the whole library tree is copied
// into the chosen folder on a worker, every copied file is read back and
// compared with its original, and only then is the library switched over
// (the caller does that on the message thread). A copy that is cancelled,
// fails or does not compare equal takes back every file and folder it made,
// so the chosen folder and the library stay as they were. The old library is
// left in place. Links in the library are copied as links, never followed
// (a link into the library points into the copy); a library holding a pipe,
// socket or device is refused, as no copy could take it.
//
// Thread contract: build, Start, Cancel and destroy on the message thread;
// the callbacks arrive on the message thread (never after destruction).

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekLibraryMove
{
public:
    enum class Result { kMoved, kCancelled, kFailed };

    // Why a target folder cannot take the library (empty when it can): the
    // library itself, a folder inside it (the copy would copy itself), a
    // folder that holds the library, a folder that already has files
    // under the names the library's files would take, or a library that
    // cannot be listed or copied whole.
    static juce::String CheckTarget (const juce::File& inLibrary, const juce::File& inTarget);

    VekLibraryMove();
    ~VekLibraryMove();

    // Starts the copy (false while one runs or when CheckTarget refuses).
    // onProgress gets 0..1; onDone the result and, on failure, why.
    bool Start (const juce::File& inLibrary, const juce::File& inTarget, std::function<void (double)> onProgress,
                std::function<void (Result, const juce::String&)> onDone);
    // Stops the copy at the next file; everything copied so far is taken back.
    void Cancel();
    bool IsRunning() const;

    // Tests: runs on the worker after each file copied (its index).
    void SetFileCopiedHook (std::function<void (int)> inHook) { fileCopiedHook = std::move (inHook); }

private:
    class Worker;
    std::unique_ptr<Worker> worker;
    std::function<void (int)> fileCopiedHook;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

} // namespace CORVANE_ZELKO_NUVO

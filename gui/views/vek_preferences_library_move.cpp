#include "gui/views/vek_preferences_library_move.h"

#include "store/stream_file_copy.h"

#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

juce::Array<juce::File> ListAll (const juce::File& inFolder, int inWhat)
{
    juce::Array<juce::File> found;
    for (const auto& entry : juce::RangedDirectoryIterator (inFolder, true, "*", inWhat))
        found.add (entry.getFile());
    return found;
}

bool SameContents (const juce::File& inA, const juce::File& inB)
{
    if (inA.getSize() != inB.getSize())
        return false;
    juce::FileInputStream a (inA), b (inB);
    if (! a.openedOk() || ! b.openedOk())
        return false;
    constexpr int kChunk = 1 << 16;
    juce::HeapBlock<char> bufferA (kChunk), bufferB (kChunk);
    for (;;)
    {
        const int readA = a.read (bufferA, kChunk);
        const int readB = b.read (bufferB, kChunk);
        if (readA != readB)
            return false;
        if (readA <= 0)
            return true;
        if (std::memcmp (bufferA, bufferB, static_cast<size_t> (readA)) != 0)
            return false;
    }
}

} // namespace

juce::String VekLibraryMove::CheckTarget (const juce::File& inLibrary, const juce::File& inTarget)
{
    if (inTarget == juce::File() || ! inTarget.isDirectory())
        return "The chosen folder does not exist.";
    if (inTarget == inLibrary)
        return "This folder is the library folder already.";
    if (inTarget.isAChildOf (inLibrary))
        return "The new library folder cannot be inside the library folder.";
    if (inLibrary.isAChildOf (inTarget))
        return "The new library folder cannot hold the library folder.";
    for (const auto& file : ListAll (inLibrary, juce::File::findFiles))
        if (inTarget.getChildFile (file.getRelativePathFrom (inLibrary)).exists())
            return "The chosen folder already holds " + file.getRelativePathFrom (inLibrary) + ".";
    return {};
}

class VekLibraryMove::Worker : public juce::Thread
{
public:
    Worker (const juce::File& inLibrary, const juce::File& inTarget, std::function<void (int)> inHook,
            std::function<void (double)> inProgress, std::function<void (Result, const juce::String&)> inDone,
            std::shared_ptr<std::atomic<bool>> inAlive)
        : juce::Thread ("Library move"), library (inLibrary), target (inTarget), hook (std::move (inHook)),
          onProgress (std::move (inProgress)), onDone (std::move (inDone)), alive (std::move (inAlive))
    {
    }
    ~Worker() override { stopThread (-1); }

    std::atomic<bool> cancelled { false };

    void run() override
    {
        juce::String why;
        const Result result = Copy (why);
        if (result != Result::kMoved)
            TakeBack();
        Post ([this, result, why] {
            if (onDone)
                onDone (result, why);
        });
    }

private:
    void Post (std::function<void()> inCall)
    {
        auto token = alive;
        juce::MessageManager::callAsync ([token, inCall] {
            if (token->load())
                inCall();
        });
    }

    bool MakeFolder (const juce::File& inFolder)
    {
        if (inFolder.isDirectory())
            return true;
        if (! MakeFolder (inFolder.getParentDirectory()))
            return false;
        if (! inFolder.createDirectory().wasOk())
            return false;
        madeFolders.push_back (inFolder);
        return true;
    }

    Result Copy (juce::String& outWhy)
    {
        const auto folders = ListAll (library, juce::File::findDirectories);
        const auto files = ListAll (library, juce::File::findFiles);
        juce::int64 total = 0, done = 0;
        for (const auto& file : files)
            total += file.getSize();
        for (const auto& folder : folders)
            if (! MakeFolder (target.getChildFile (folder.getRelativePathFrom (library))))
            {
                outWhy = "Could not make the folder " + folder.getRelativePathFrom (library) + ".";
                return Result::kFailed;
            }
        int index = 0;
        for (const auto& file : files)
        {
            if (cancelled.load() || threadShouldExit())
                return Result::kCancelled;
            const juce::File copy = target.getChildFile (file.getRelativePathFrom (library));
            if (copy.exists())
            {
                outWhy = "The chosen folder already holds " + file.getRelativePathFrom (library) + ".";
                return Result::kFailed;
            }
            if (! MakeFolder (copy.getParentDirectory()))
            {
                outWhy = "Could not make the folder for " + file.getRelativePathFrom (library) + ".";
                return Result::kFailed;
            }
            juce::FileInputStream in (file);
            if (! in.openedOk() || ! CopyStreamToFile (in, file.getSize(), copy))
            {
                outWhy = "Could not copy " + file.getRelativePathFrom (library) + ".";
                return Result::kFailed;
            }
            madeFiles.push_back (copy);
            done += file.getSize();
            if (hook)
                hook (index);
            ++index;
            const double fraction = total > 0 ? 0.9 * static_cast<double> (done) / static_cast<double> (total)
                                              : 0.9 * index / std::max (1, files.size());
            Post ([this, fraction] {
                if (onProgress)
                    onProgress (fraction);
            });
        }
        // The library switches only to a copy that reads back as the original.
        for (const auto& file : files)
        {
            if (cancelled.load() || threadShouldExit())
                return Result::kCancelled;
            if (! SameContents (file, target.getChildFile (file.getRelativePathFrom (library))))
            {
                outWhy = "The copy of " + file.getRelativePathFrom (library) + " differs from the original.";
                return Result::kFailed;
            }
        }
        Post ([this] {
            if (onProgress)
                onProgress (1.0);
        });
        return Result::kMoved;
    }

    void TakeBack()
    {
        for (auto it = madeFiles.rbegin(); it != madeFiles.rend(); ++it)
            it->deleteFile();
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            if (it->isDirectory() && ListAll (*it, juce::File::findFilesAndDirectories).isEmpty())
                it->deleteFile();
    }

    juce::File library, target;
    std::function<void (int)> hook;
    std::function<void (double)> onProgress;
    std::function<void (Result, const juce::String&)> onDone;
    std::shared_ptr<std::atomic<bool>> alive;
    std::vector<juce::File> madeFiles, madeFolders;
};

VekLibraryMove::VekLibraryMove() = default;

VekLibraryMove::~VekLibraryMove()
{
    alive->store (false);
    if (worker != nullptr)
    {
        worker->cancelled = true;
        worker.reset();
    }
}

bool VekLibraryMove::Start (const juce::File& inLibrary, const juce::File& inTarget, std::function<void (double)> onProgress,
                            std::function<void (Result, const juce::String&)> onDone)
{
    if (IsRunning() || CheckTarget (inLibrary, inTarget).isNotEmpty())
        return false;
    worker = std::make_unique<Worker> (inLibrary, inTarget, fileCopiedHook, std::move (onProgress), std::move (onDone), alive);
    worker->startThread();
    return true;
}

void VekLibraryMove::Cancel()
{
    if (worker != nullptr)
        worker->cancelled = true;
}

bool VekLibraryMove::IsRunning() const { return worker != nullptr && worker->isThreadRunning(); }

} // namespace CORVANE_ZELKO_NUVO

/*
 * Copies a folder tree on a background thread and undoes the copy unless it finishes and compares
 * equal. Start checks the target and hands the paths and callbacks to a Worker, whose run lists
 * the tree, makes the folders, copies files and links, and then compares them. The Worker notes
 * what it creates, and TakeBack works from those notes after a failure or a cancel. Progress and
 * result go back through the message queue, guarded by a flag that the owner and the queued calls
 * share.
 */
#include "gui/views/vek_preferences_library_move.h"

#include "store/library_walk.h"
#include "store/stream_file_copy.h"

#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

// The library's entries for the copy: links are entries of their own and
// never followed, so a link loop or a link to another tree neither runs on
// for ever nor copies that tree. Why not, or empty.
juce::String ListLibrary (const juce::File& inLibrary, std::vector<TreeEntry>& outEntries)
{
    juce::String why;
    if (! ListTreeKeepingLinks (inLibrary, outEntries, why))
        return "The library cannot be read: " + why + ".";
    why = FindUncopiableEntry (outEntries);
    return why.isNotEmpty() ? "The library cannot be copied whole: " + why + "." : juce::String();
}

// Compares sizes first, then the bytes in blocks of 64 KB: 100000 bytes take reads of 65536 and
// 34464, and a third that returns 0 and ends the loop as equal. Two empty files are equal at the
// first read.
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
    std::vector<TreeEntry> entries;
    const juce::String why = ListLibrary (inLibrary, entries);
    if (why.isNotEmpty())
        return why;
    for (const auto& entry : entries)
    {
        const juce::File placed = inTarget.getChildFile (entry.relativePath);
        // Folders may exist already and are shared, but a file or link in the way refuses the
        // move. The separate link test catches a link whose target is gone, for which exists() is
        // false.
        if (entry.kind != TreeEntry::Kind::folder && (placed.exists() || placed.isSymbolicLink()))
            return "The chosen folder already holds " + entry.relativePath + ".";
    }
    return {};
}

// One Worker serves one move. Its run, Copy and TakeBack work on its own thread; the posted
// callbacks run on the message thread.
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
    // Waits without a time limit. Copy sees the stop request before its next entry and returns
    // kCancelled, so TakeBack has run too before the members go.
    ~Worker() override { stopThread (-1); }

    std::atomic<bool> cancelled { false };

    void run() override
    {
        juce::String why;
        const Result result = Copy (why);
        // The clean-up comes before the result is posted, so onDone finds it finished.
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
        // The call holds its own share of the flag, which therefore outlives the owner. The owner
        // clears it on the message thread, where it is also read, so a call still queued at that
        // time is dropped.
        auto token = alive;
        juce::MessageManager::callAsync ([token, inCall] {
            if (token->load())
                inCall();
        });
    }

    // Climbs to the nearest existing parent and creates downwards, noting each new folder. With
    // only T present, T/a/b notes T/a and then T/a/b. A single createDirectory would make T/a as
    // well, but unnoted, and TakeBack would leave it behind.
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
        // Listed afresh, as the library may have changed since CheckTarget looked at it.
        std::vector<TreeEntry> entries;
        outWhy = ListLibrary (library, entries);
        if (outWhy.isNotEmpty())
            return Result::kFailed;
        juce::int64 total = 0, done = 0;
        int fileCount = 0;
        for (const auto& entry : entries)
            if (entry.kind == TreeEntry::Kind::file)
            {
                total += entry.size;
                ++fileCount;
            }
        for (const auto& entry : entries)
            if (entry.kind == TreeEntry::Kind::folder && ! MakeFolder (target.getChildFile (entry.relativePath)))
            {
                outWhy = "Could not make the folder " + entry.relativePath + ".";
                return Result::kFailed;
            }
        int index = 0;
        for (const auto& entry : entries)
        {
            if (entry.kind == TreeEntry::Kind::folder)
                continue;
            if (cancelled.load() || threadShouldExit())
                return Result::kCancelled;
            const juce::File copy = target.getChildFile (entry.relativePath);
            if (copy.exists() || copy.isSymbolicLink())
            {
                outWhy = "The chosen folder already holds " + entry.relativePath + ".";
                return Result::kFailed;
            }
            if (! MakeFolder (copy.getParentDirectory()))
            {
                outWhy = "Could not make the folder for " + entry.relativePath + ".";
                return Result::kFailed;
            }
            if (entry.kind == TreeEntry::Kind::link)
            {
                // The link itself, pointing where it pointed (into the copy
                // when it pointed into the library).
                if (! MakeLink (copy, LinkTextForCopy (library, target, entry.relativePath, entry.linkText)))
                {
                    outWhy = "Could not make the link " + entry.relativePath + ".";
                    return Result::kFailed;
                }
                madeFiles.push_back (copy);
                continue;
            }
            const juce::File file = library.getChildFile (entry.relativePath);
            juce::FileInputStream in (file);
            if (! in.openedOk() || ! CopyStreamToFile (in, file.getSize(), copy))
            {
                outWhy = "Could not copy " + entry.relativePath + ".";
                return Result::kFailed;
            }
            madeFiles.push_back (copy);
            done += file.getSize();
            if (hook)
                hook (index);
            ++index;
            // Copying fills the first nine tenths and the comparison the rest: 50 of 200 bytes
            // gives 0.225. When all files are empty the file count is used instead, so 2 of 4
            // gives 0.45.
            const double fraction = total > 0 ? 0.9 * static_cast<double> (done) / static_cast<double> (total)
                                              : 0.9 * index / std::max (1, fileCount);
            Post ([this, fraction] {
                if (onProgress)
                    onProgress (fraction);
            });
        }
        // The library switches only to a copy that reads back as the original.
        for (const auto& entry : entries)
        {
            if (cancelled.load() || threadShouldExit())
                return Result::kCancelled;
            const juce::File copy = target.getChildFile (entry.relativePath);
            // A folder counts as equal without a look, since its contents are entries of their
            // own. A link is compared by its text, a file by its bytes.
            const bool same = entry.kind == TreeEntry::Kind::folder
                              || (entry.kind == TreeEntry::Kind::link
                                      ? ReadLinkText (copy) == LinkTextForCopy (library, target, entry.relativePath, entry.linkText)
                                      : SameContents (library.getChildFile (entry.relativePath), copy));
            if (! same)
            {
                outWhy = "The copy of " + entry.relativePath + " differs from the original.";
                return Result::kFailed;
            }
        }
        Post ([this] {
            if (onProgress)
                onProgress (1.0);
        });
        return Result::kMoved;
    }

    // Parents were noted before their children, so going backwards empties a folder before its own
    // turn comes. A folder that has since received something else is not empty and stays.
    void TakeBack()
    {
        for (auto it = madeFiles.rbegin(); it != madeFiles.rend(); ++it)
            it->deleteFile();
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            if (it->isDirectory() && it->getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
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
    // The flag goes down first, so callbacks already queued do nothing; resetting the worker then
    // waits for its thread to end.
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

// Only raises a flag. The end is reported through onDone, and a cancel that comes after the last
// entry was compared still ends as kMoved.
void VekLibraryMove::Cancel()
{
    if (worker != nullptr)
        worker->cancelled = true;
}

// Turns false when the thread ends, which can be before the posted onDone has run.
bool VekLibraryMove::IsRunning() const { return worker != nullptr && worker->isThreadRunning(); }

} // namespace CORVANE_ZELKO_NUVO

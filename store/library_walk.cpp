#include "store/library_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Deeper than any library we write; a chain of distinct links cannot go on.
constexpr int kMaxDepth = 32;

using FolderKey = std::pair<dev_t, ino_t>;

class PosixLibraryWalkFileSystem : public LibraryWalkFileSystem
{
public:
    int Stat (const std::string& inPath, struct stat& outInfo) override { return stat (inPath.c_str(), &outInfo); }
    bool ListFolder (const std::string& inPath, std::vector<std::string>& outNames) override;
    bool ReadBytes (const std::string& inPath, std::int64_t inOffset, std::size_t inCount, std::vector<char>& outBytes) override;
};

std::atomic<LibraryWalkFileSystem*> gInstalledSystem { nullptr };

// The calls that stalled and have not come back, for every walk of the
// process: a later walk skips those paths, and folders on a device that
// stalled away from the library's own, at once instead of stalling again.
// Never destroyed: a stuck walker may come back while the process exits.
struct StallRegistry
{
    std::mutex mutex;
    std::multiset<std::string> paths;
    std::multiset<dev_t> devices;
    int stuck = 0;
};

StallRegistry& Stalls()
{
    static auto* registry = new StallRegistry();
    return *registry;
}

bool IsAtOrBelow (const std::string& inPath, const std::string& inTop)
{
    return inPath == inTop || (inPath.size() > inTop.size() && inPath.compare (0, inTop.size(), inTop) == 0
                               && inPath[inTop.size()] == '/');
}

// One walk on its own thread, shared with the caller that waits for it.
struct WalkState
{
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t progress = 0;   // calls come back
    bool done = false;
    bool abandoned = false;
    std::vector<std::string> files;
    std::vector<std::string> skipped;
    // The call under way, and the device of the folder it lies in when that
    // is not the library's own.
    std::string callPath;
    bool inCall = false;
    bool callOffRootDevice = false;
    dev_t callDevice = 0;
    // What the caller put in the registry when it gave up on the walk.
    bool registeredDevice = false;
};

class Walker
{
public:
    Walker (std::shared_ptr<WalkState> inState, LibraryWalkFileSystem& inSystem) : state (std::move (inState)), system (inSystem) {}

    void Run (const std::string& inRoot)
    {
        struct stat info {};
        int result = -1;
        if (! Skipped (inRoot, 0, false) && Call (inRoot, 0, false, [&] { result = system.Stat (inRoot, info); })
            && result == 0 && S_ISDIR (info.st_mode))
        {
            rootDevice = info.st_dev;
            entered.insert ({ info.st_dev, info.st_ino });
            Walk (inRoot, info.st_dev, 0);
        }
        Finish();
    }

    // One call on inPath, as the walk makes its own; false when it was
    // skipped. A stall in it also leaves out the device inPath lies on,
    // once the call has found that out (MarkDevice): a mount whose reads
    // stall holds every file on it.
    bool RunOne (const std::string& inPath, const std::function<void (LibraryWalkFileSystem&, Walker&)>& inBody)
    {
        bool ran = false;
        if (! Skipped (inPath, 0, false))
            ran = Call (inPath, 0, false, [&] { inBody (system, *this); });
        Finish();
        return ran;
    }

    // During RunOne: the call's path lies on inDevice. True when that device
    // has stalled before (the call should not go on).
    bool MarkDevice (dev_t inDevice)
    {
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            state->callDevice = inDevice;
            state->callOffRootDevice = true;
        }
        bool stalled = false;
        {
            auto& stalls = Stalls();
            const std::lock_guard<std::mutex> lock (stalls.mutex);
            stalled = stalls.devices.count (inDevice) != 0;
        }
        if (stalled)
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            state->skipped.push_back (state->callPath);
        }
        return stalled;
    }

private:
    void Finish()
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        if (state->abandoned)
            Deregister();
        state->done = true;
        state->changed.notify_all();
    }

    // False when the caller gave up on this walk while the call was under way.
    template <typename Body>
    bool Call (const std::string& inPath, dev_t inFolderDevice, bool inKnownFolder, Body&& inBody)
    {
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            if (state->abandoned)
                return false;
            state->callPath = inPath;
            state->callOffRootDevice = inKnownFolder && inFolderDevice != rootDevice;
            state->callDevice = inFolderDevice;
            state->inCall = true;
        }
        inBody();
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->inCall = false;
        if (state->abandoned)
            return false;
        ++state->progress;
        state->changed.notify_all();
        return true;
    }

    bool Skipped (const std::string& inPath, dev_t inFolderDevice, bool inKnownFolder)
    {
        bool skip = false;
        {
            auto& stalls = Stalls();
            const std::lock_guard<std::mutex> lock (stalls.mutex);
            skip = inKnownFolder && inFolderDevice != rootDevice && stalls.devices.count (inFolderDevice) != 0;
            for (auto it = stalls.paths.begin(); ! skip && it != stalls.paths.end(); ++it)
                skip = IsAtOrBelow (inPath, *it);
        }
        if (skip)
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            state->skipped.push_back (inPath);
        }
        return skip;
    }

    bool Walk (const std::string& inFolder, dev_t inDevice, int inDepth)
    {
        if (Skipped (inFolder, inDevice, true))
            return true;
        std::vector<std::string> names;
        bool listed = false;
        if (! Call (inFolder, inDevice, true, [&] { listed = system.ListFolder (inFolder, names); }))
            return false;
        if (! listed)
            return true;
        std::sort (names.begin(), names.end());
        for (const auto& name : names)
        {
            const std::string path = inFolder + "/" + name;
            if (Skipped (path, inDevice, true))
                continue;
            struct stat info {};
            int result = -1;
            if (! Call (path, inDevice, true, [&] { result = system.Stat (path, info); }))
                return false;
            if (result != 0)
                continue;   // a dangling link, or gone since the listing
            if (S_ISREG (info.st_mode))
            {
                const std::lock_guard<std::mutex> lock (state->mutex);
                state->files.push_back (path);
            }
            else if (S_ISDIR (info.st_mode) && inDepth < kMaxDepth && entered.insert ({ info.st_dev, info.st_ino }).second)
            {
                if (! Walk (path, info.st_dev, inDepth + 1))
                    return false;
            }
        }
        return true;
    }

    // The stuck call has come back: later walks may try its path again.
    void Deregister()
    {
        auto& stalls = Stalls();
        const std::lock_guard<std::mutex> lock (stalls.mutex);
        if (const auto found = stalls.paths.find (state->callPath); found != stalls.paths.end())
            stalls.paths.erase (found);
        if (state->registeredDevice)
            if (const auto found = stalls.devices.find (state->callDevice); found != stalls.devices.end())
                stalls.devices.erase (found);
        --stalls.stuck;
    }

    std::shared_ptr<WalkState> state;
    LibraryWalkFileSystem& system;
    dev_t rootDevice = 0;
    std::set<FolderKey> entered;
};

std::vector<std::string> SortedNames (DIR* inFolder)
{
    std::vector<std::string> names;
    while (const dirent* entry = readdir (inFolder))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back (name);
    }
    std::sort (names.begin(), names.end());
    return names;
}

bool ListBelow (const std::string& inFolder, const juce::String& inRelative, int inDepth, std::set<FolderKey>& ioEntered,
                std::vector<TreeEntry>& outEntries, juce::String& outWhy)
{
    const juce::String shown = inRelative.isEmpty() ? juce::String ("the folder itself") : inRelative;
    if (inDepth > kMaxDepth)
    {
        outWhy = shown + " lies deeper than " + juce::String (kMaxDepth) + " folders";
        return false;
    }
    DIR* folder = opendir (inFolder.c_str());
    if (folder == nullptr)
    {
        outWhy = shown + " cannot be read";
        return false;
    }
    const std::vector<std::string> names = SortedNames (folder);
    closedir (folder);

    for (const auto& name : names)
    {
        const std::string path = inFolder + "/" + name;
        struct stat info {};
        if (lstat (path.c_str(), &info) != 0)
            continue;   // gone since the listing
        TreeEntry entry;
        entry.relativePath = inRelative.isEmpty() ? juce::String::fromUTF8 (name.c_str())
                                                  : inRelative + "/" + juce::String::fromUTF8 (name.c_str());
        if (S_ISLNK (info.st_mode))
        {
            entry.kind = TreeEntry::Kind::link;
            entry.linkText = ReadLinkText (juce::File (juce::String::fromUTF8 (path.c_str())));
        }
        else if (S_ISREG (info.st_mode))
        {
            entry.kind = TreeEntry::Kind::file;
            entry.size = static_cast<juce::int64> (info.st_size);
        }
        else if (S_ISDIR (info.st_mode))
            entry.kind = TreeEntry::Kind::folder;
        outEntries.push_back (entry);
        if (entry.kind != TreeEntry::Kind::folder)
            continue;
        // Without links a tree cannot meet itself again, but a bind mount can.
        if (! ioEntered.insert ({ info.st_dev, info.st_ino }).second)
        {
            outWhy = entry.relativePath + " is a folder met before";
            return false;
        }
        if (! ListBelow (path, entry.relativePath, inDepth + 1, ioEntered, outEntries, outWhy))
            return false;
    }
    return true;
}

} // namespace

bool ListTreeKeepingLinks (const juce::File& inRoot, std::vector<TreeEntry>& outEntries, juce::String& outWhy)
{
    outEntries.clear();
    const std::string root = inRoot.getFullPathName().toStdString();
    struct stat info {};
    if (root.empty() || stat (root.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
    {
        outWhy = "the folder does not exist";
        return false;
    }
    std::set<FolderKey> entered { { info.st_dev, info.st_ino } };
    return ListBelow (root, {}, 0, entered, outEntries, outWhy);
}

juce::String FindUncopiableEntry (const std::vector<TreeEntry>& inEntries)
{
    for (const auto& entry : inEntries)
        if (entry.kind == TreeEntry::Kind::other)
            return entry.relativePath + " is not a file, a folder or a link (a pipe, socket or device), which cannot be copied";
    return {};
}

std::string LinkTextForCopy (const juce::File& inFromRoot, const juce::File& inToRoot, const juce::String& inRelativePath,
                             const std::string& inText)
{
    if (inText.empty())
        return inText;
    const bool absolute = inText.front() == '/';
    const juce::String text = juce::String::fromUTF8 (inText.c_str());
    const juce::File link = inFromRoot.getChildFile (inRelativePath);
    const juce::File pointed = absolute ? juce::File (text) : link.getParentDirectory().getChildFile (text);
    if (pointed == inFromRoot || pointed.isAChildOf (inFromRoot))
    {
        // Relative text read from the copy's place reaches the same spot of the copy.
        if (! absolute)
            return inText;
        return inToRoot.getChildFile (pointed.getRelativePathFrom (inFromRoot)).getFullPathName().toStdString();
    }
    return absolute ? inText : pointed.getFullPathName().toStdString();
}

std::string ReadLinkText (const juce::File& inLink)
{
    std::vector<char> buffer (4096);
    const ssize_t length = readlink (inLink.getFullPathName().toRawUTF8(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t> (length) >= buffer.size())
        return {};
    return std::string (buffer.data(), static_cast<std::size_t> (length));
}

bool MakeLink (const juce::File& inLink, const std::string& inText)
{
    return ! inText.empty() && symlink (inText.c_str(), inLink.getFullPathName().toRawUTF8()) == 0;
}

bool IsRegularFile (const juce::File& inFile)
{
    struct stat info {};
    return inFile != juce::File() && stat (inFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool PosixLibraryWalkFileSystem::ListFolder (const std::string& inPath, std::vector<std::string>& outNames)
{
    DIR* folder = opendir (inPath.c_str());
    if (folder == nullptr)
        return false;
    outNames = SortedNames (folder);
    closedir (folder);
    return true;
}

bool PosixLibraryWalkFileSystem::ReadBytes (const std::string& inPath, std::int64_t inOffset, std::size_t inCount,
                                            std::vector<char>& outBytes)
{
    outBytes.clear();
    // Never blocks in the open itself on a FIFO put in a file's place.
    const int file = open (inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    struct stat info {};
    bool read = fstat (file, &info) == 0 && S_ISREG (info.st_mode) && inOffset >= 0;
    if (read)
    {
        const auto size = static_cast<std::int64_t> (info.st_size);
        const std::size_t available = size > inOffset ? static_cast<std::size_t> (size - inOffset) : 0;
        outBytes.resize (std::min (inCount, available));
        std::size_t got = 0;
        while (read && got < outBytes.size())
        {
            const ssize_t step = pread (file, outBytes.data() + got, outBytes.size() - got, static_cast<off_t> (inOffset) + static_cast<off_t> (got));
            if (step > 0)
                got += static_cast<std::size_t> (step);
            else if (step == 0)
                break;
            else if (errno != EINTR)
                read = false;
        }
        outBytes.resize (got);
    }
    close (file);
    if (! read)
        outBytes.clear();
    return read;
}

LibraryWalkFileSystem& GetPosixLibraryWalkFileSystem()
{
    static PosixLibraryWalkFileSystem system;
    return system;
}

void SetLibraryWalkFileSystem (LibraryWalkFileSystem* inSystem) { gInstalledSystem.store (inSystem); }

int CountStuckLibraryWalks()
{
    auto& stalls = Stalls();
    const std::lock_guard<std::mutex> lock (stalls.mutex);
    return stalls.stuck;
}

namespace {

LibraryWalkFileSystem& InstalledSystem()
{
    LibraryWalkFileSystem* installed = gInstalledSystem.load();
    return installed != nullptr ? *installed : GetPosixLibraryWalkFileSystem();
}

// Waits for the walk while its calls come back; inLock holds the state's
// mutex throughout. True when a call stalled.
bool WaitForWalk (WalkState& ioState, std::unique_lock<std::mutex>& inLock)
{
    bool stalled = false;
    while (! ioState.done && ! stalled)
    {
        const std::uint64_t before = ioState.progress;
        // Only a call that does not come back stalls the walk; a walker
        // the machine has not run for a while is waited for.
        stalled = ! ioState.changed.wait_for (inLock, std::chrono::milliseconds (kLibraryWalkStallMs),
                                              [&] { return ioState.done || ioState.progress != before; })
                  && ioState.inCall;
    }
    return stalled;
}

// After WaitForWalk: joins a walk that ended. One that stalled is given up
// on: its path (and device, when that is not the library's own) goes into
// the registry, and the thread, which stays in its call (nothing can take
// it out of the kernel), is left to end by itself when the call comes back.
void EndWalk (WalkState& ioState, std::unique_lock<std::mutex>& inLock, std::thread& inThread, bool inStalled)
{
    if (! inStalled)
    {
        inLock.unlock();
        inThread.join();
        return;
    }
    ioState.abandoned = true;
    {
        auto& registry = Stalls();
        const std::lock_guard<std::mutex> registryLock (registry.mutex);
        registry.paths.insert (ioState.callPath);
        ioState.registeredDevice = ioState.callOffRootDevice;
        if (ioState.registeredDevice)
            registry.devices.insert (ioState.callDevice);
        ++registry.stuck;
    }
    inLock.unlock();
    inThread.detach();
}

} // namespace

LibraryWalkResult ForEachRegularFileBelow (const juce::File& inRoot, const std::function<void (const juce::File&)>& inVisit)
{
    // Each stall costs the caller one wait; past a few the walk ends with
    // what it has.
    constexpr int kMaxStallsPerWalk = 4;
    LibraryWalkResult result;
    const std::string root = inRoot.getFullPathName().toStdString();
    if (root.empty())
        return result;
    LibraryWalkFileSystem& system = InstalledSystem();

    std::vector<std::string> found;
    std::set<std::string> seen;
    auto take = [&] (const std::vector<std::string>& inFiles) {
        for (const auto& file : inFiles)
            if (seen.insert (file).second)
                found.push_back (file);
    };
    for (int stalls = 0;; ++stalls)
    {
        auto state = std::make_shared<WalkState>();
        LibraryWalkFileSystem* const calls = &system;   // outlives a stuck thread (the contract)
        std::thread thread ([state, calls, root] { Walker (state, *calls).Run (root); });
        std::unique_lock<std::mutex> lock (state->mutex);
        const bool stalled = WaitForWalk (*state, lock);
        take (state->files);
        for (const auto& path : state->skipped)
            if (const auto text = juce::String::fromUTF8 (path.c_str()); ! result.stalled.contains (text))
                result.skipped.addIfNotAlreadyThere (text);
        const std::string callPath = state->callPath;
        EndWalk (*state, lock, thread, stalled);
        if (! stalled)
            break;
        // The walk starts again, skipping what stalled.
        result.stalled.add (juce::String::fromUTF8 (callPath.c_str()));
        if (stalls + 1 >= kMaxStallsPerWalk)
            break;
    }
    result.complete = result.stalled.isEmpty() && result.skipped.isEmpty();
    for (const auto& file : found)
        inVisit (juce::File (juce::String::fromUTF8 (file.c_str())));
    return result;
}

WatchedCall CallWatched (const std::string& inPath, WatchedBody inBody)
{
    if (inPath.empty())
        return WatchedCall::skipped;
    auto state = std::make_shared<WalkState>();
    LibraryWalkFileSystem* const calls = &InstalledSystem();   // outlives a stuck thread (the contract)
    std::thread thread ([state, calls, inPath, body = std::move (inBody)] {
        Walker (state, *calls).RunOne (inPath, [&] (LibraryWalkFileSystem& inSystem, Walker& inWalker) {
            struct stat info {};
            const bool found = inSystem.Stat (inPath, info) == 0;
            if (found && inWalker.MarkDevice (info.st_dev))
                return;
            if (body)
                body (inSystem, found ? &info : nullptr);
        });
    });
    std::unique_lock<std::mutex> lock (state->mutex);
    const bool stalled = WaitForWalk (*state, lock);
    const bool skipped = ! state->skipped.empty();
    EndWalk (*state, lock, thread, stalled);
    return stalled ? WatchedCall::stalled : skipped ? WatchedCall::skipped : WatchedCall::answered;
}

WatchedCall IsFolderWatched (const juce::File& inFolder, bool& outIsFolder)
{
    outIsFolder = false;
    if (inFolder == juce::File())
        return WatchedCall::answered;   // no folder to ask: none there
    auto isFolder = std::make_shared<std::atomic<bool>> (false);
    const WatchedCall answer = CallWatched (inFolder.getFullPathName().toStdString(),
                                            [isFolder] (LibraryWalkFileSystem&, const struct stat* inInfo) {
                                                isFolder->store (inInfo != nullptr && S_ISDIR (inInfo->st_mode));
                                            });
    outIsFolder = answer == WatchedCall::answered && isFolder->load();
    return answer;
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// A walk of the library tree that a damaged or unusual folder cannot stall:
// only regular files are handed on (a FIFO, socket or device would block the
// first open for ever), every folder is entered once however many links
// lead to it (a link loop ends at its first repeat), and the walk stops at a
// fixed depth. Each folder's entries come in name order, so two scans of the
// same tree see the same files in the same order.
//
// A dead network mount blocks even a stat, in the kernel, where nothing can
// interrupt it. So the walk's calls run on a thread of their own, and the
// caller gives up on one that has not come back after kLibraryWalkStallMs:
// that thread is left to end by itself, the walk starts again without the
// path that stalled, and every later walk of the process skips that path
// (and folders on that device, when it is not the library's own) at once
// until the call comes back. The files found are handed on afterwards, on
// the caller's thread. A caller's own call on a path (a file's read, a
// folder's check) runs under the same watch with CallWatched: a mount that
// answers the walk but stalls on read holds the caller at most that long,
// and then every later call on that mount is left out at once.
//
// Thread contract: any thread but the audio thread (file system calls); the
// record of stalled calls is locked; the tree listing and link helpers keep
// no state.

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

// True when inFile names a regular file (after links). Stats only: never
// opens, so it cannot block on a FIFO.
bool IsRegularFile (const juce::File& inFile);

// The calls the walk makes, one interface so that a test can stall one the
// way a dead mount does.
class LibraryWalkFileSystem
{
public:
    virtual ~LibraryWalkFileSystem() = default;
    // As stat(2), links followed: 0, or -1.
    virtual int Stat (const std::string& inPath, struct stat& outInfo) = 0;
    // The names in a folder but "." and ".."; false when it cannot be read.
    virtual bool ListFolder (const std::string& inPath, std::vector<std::string>& outNames) = 0;
    // Up to inCount bytes of a regular file from inOffset (fewer at its
    // end); false when it is not a regular file or cannot be read.
    virtual bool ReadBytes (const std::string& inPath, std::int64_t inOffset, std::size_t inCount, std::vector<char>& outBytes) = 0;
};

LibraryWalkFileSystem& GetPosixLibraryWalkFileSystem();
// Tests: the system later walks use (null: the POSIX one). It must outlive
// every walk that uses it, stuck ones too (CountStuckLibraryWalks () == 0).
void SetLibraryWalkFileSystem (LibraryWalkFileSystem* inSystem);
// Walks given up on whose call has not come back yet.
int CountStuckLibraryWalks();

constexpr int kLibraryWalkStallMs = 2000;

struct LibraryWalkResult
{
    bool complete = true;       // nothing stalled or was skipped
    juce::StringArray stalled;  // paths whose call this walk gave up on
    juce::StringArray skipped;  // paths left out for an earlier walk's stall
};

// Calls inVisit for every regular file below inRoot (hidden files included).
LibraryWalkResult ForEachRegularFileBelow (const juce::File& inRoot, const std::function<void (const juce::File&)>& inVisit);

enum class WatchedCall
{
    answered,   // the call came back
    stalled,    // given up on after kLibraryWalkStallMs; left out from now on
    skipped     // left out at once: its path, or its device's reads, stalled before
};

// The call's body gets the walk's file system and inPath's stat (null when
// inPath has none). It runs on a thread that may outlive CallWatched: it
// must own everything it touches (captured by value or shared).
using WatchedBody = std::function<void (LibraryWalkFileSystem& inSystem, const struct stat* inInfo)>;

// Stats inPath and runs inBody, on a thread of its own under the walk's
// watch: the caller waits while the calls come back and gives up on one
// that has not after kLibraryWalkStallMs. A stall after the stat answered
// (a read) leaves out the whole device for every later call and walk.
WatchedCall CallWatched (const std::string& inPath, WatchedBody inBody);
// Whether inFolder is a folder, asked under that watch (outIsFolder is
// false unless it answered; File() answers at once, with no folder).
WatchedCall IsFolderWatched (const juce::File& inFolder, bool& outIsFolder);

// One entry of a tree listed for a copy or a move. A link is an entry of
// its own and never entered: a copy makes the link again, so a folder link
// never drags another tree (or, in a loop, the tree itself) into the copy.
struct TreeEntry
{
    enum class Kind { folder, file, link, other };
    juce::String relativePath;   // from the listed root
    Kind kind = Kind::other;
    juce::int64 size = 0;        // files
    std::string linkText;        // links: their text as stored
};

// Lists everything below inRoot (the root itself is entered even when it is
// a link), each folder before its contents, in name order. False, with why
// in outWhy, when a folder cannot be read or the tree is deeper than a
// library ever is.
bool ListTreeKeepingLinks (const juce::File& inRoot, std::vector<TreeEntry>& outEntries, juce::String& outWhy);

// Why the tree cannot be copied whole (empty when it can): the first entry
// that is neither a folder, a regular file nor a link (a FIFO, socket or
// device holds nothing a copy could take, and opening one may block).
juce::String FindUncopiableEntry (const std::vector<TreeEntry>& inEntries);

// The text a copy at inToRoot of the link inRelativePath (below inFromRoot)
// gets so that it points where the original pointed: a link into the
// copied tree points into the copy (relative text stays as it was), any
// other ends where the original ended (relative text becomes absolute, as
// the copy's folder differs).
std::string LinkTextForCopy (const juce::File& inFromRoot, const juce::File& inToRoot, const juce::String& inRelativePath,
                             const std::string& inText);

// The stored text of the link inLink (empty when it is none).
std::string ReadLinkText (const juce::File& inLink);
// Makes inLink, a new link with the text inText.
bool MakeLink (const juce::File& inLink, const std::string& inText);

} // namespace CORVANE_ZELKO_NUVO

#include "store/library_walk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Deeper than any library we write; a chain of distinct links cannot go on.
constexpr int kMaxDepth = 32;

using FolderKey = std::pair<dev_t, ino_t>;

void Walk (const std::string& inFolder, int inDepth, std::set<FolderKey>& ioEntered,
           const std::function<void (const juce::File&)>& inVisit)
{
    DIR* folder = opendir (inFolder.c_str());
    if (folder == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir (folder))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back (name);
    }
    closedir (folder);
    std::sort (names.begin(), names.end());

    for (const auto& name : names)
    {
        const std::string path = inFolder + "/" + name;
        struct stat info {};
        if (stat (path.c_str(), &info) != 0)
            continue;   // a dangling link, or gone since the listing
        if (S_ISREG (info.st_mode))
            inVisit (juce::File (juce::String::fromUTF8 (path.c_str())));
        else if (S_ISDIR (info.st_mode) && inDepth < kMaxDepth
                 && ioEntered.insert ({ info.st_dev, info.st_ino }).second)
            Walk (path, inDepth + 1, ioEntered, inVisit);
    }
}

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

void ForEachRegularFileBelow (const juce::File& inRoot, const std::function<void (const juce::File&)>& inVisit)
{
    const std::string root = inRoot.getFullPathName().toStdString();
    struct stat info {};
    if (root.empty() || stat (root.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return;
    std::set<FolderKey> entered { { info.st_dev, info.st_ino } };
    Walk (root, 0, entered, inVisit);
}

} // namespace CORVANE_ZELKO_NUVO

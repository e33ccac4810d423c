#include "store/library_walk.h"

#include <dirent.h>
#include <sys/stat.h>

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

} // namespace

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

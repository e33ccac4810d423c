#pragma once
// A scratch folder for the targets that write files, made once per process
// and removed at exit. It lies in memory (/dev/shm) where there is one: a
// save syncs its file, which on a disk costs more than the rest of an input.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {

inline const juce::File& FuzzScratchFolder (const char* inName)
{
    static const juce::File* folder = [inName] {
        const juce::File memory ("/dev/shm");
        const juce::File base = memory.isDirectory() && memory.hasWriteAccess()
                                    ? memory
                                    : juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto* f = new juce::File (base.getChildFile (juce::String (inName) + "-" + juce::String (getpid())));
        f->createDirectory();
        std::atexit ([] { FuzzScratchFolder ("").deleteRecursively(); });
        return f;
    }();
    return *folder;
}

} // namespace CORVANE_ZELKO_NUVO

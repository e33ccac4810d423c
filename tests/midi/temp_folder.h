#pragma once
// A fresh folder under $TMPDIR for one test, removed afterwards.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {

class ScopedTempFolder
{
public:
    ScopedTempFolder()
    {
        const char* base = std::getenv ("TMPDIR");
        std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/vek_midi_test_XXXXXX";
        if (mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
    }

    ~ScopedTempFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool IsValid() const { return folder.isDirectory(); }
    juce::File GetChildFile (const char* inName) const { return folder.getChildFile (inName); }

private:
    juce::File folder;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Shared fixtures of the processor tests: fresh settings folders, the GUI
// library initialised once, and a processor driven block by block.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "plugin/vek_audio_processor.h"
#include <cstdlib>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// Points every root at a fresh folder so no test touches the user's own.
class FreshFoldersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mRoot = juce::File::createTempFile ("vek-plugin-tests");
        mRoot.createDirectory();
        setenv ("VEK_SETTINGS_DIR", mRoot.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_LIBRARY_DIR", mRoot.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_TEMP_DIR", mRoot.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
        // An installed library: nothing asks where it is.
        mRoot.getChildFile ("library").createDirectory();
        mInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        mInitialiser.reset();
        mRoot.deleteRecursively();
    }

private:
    juce::File mRoot;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mInitialiser;
};

inline juce::File SettingsFolder()
{
    return juce::File (juce::String (std::getenv ("VEK_SETTINGS_DIR")));
}

struct ProcessorDeleter
{
    void operator() (VekAudioProcessor* inProcessor) const { delete inProcessor; }
};
using ProcessorPtr = std::unique_ptr<VekAudioProcessor, ProcessorDeleter>;

} // namespace CORVANE_ZELKO_NUVO::test

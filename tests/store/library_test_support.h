#pragma once
// Small library fixtures: a chunk interface that stores a few recognisable
// bytes as a project, and a writer of project files into a test library.

#include "store/store.h"

#include "store/scoped_test_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

// Stores the text it holds as the project chunk; a read takes the text back.
class TextChunks : public CorvanePresetChunkInterface
{
public:
    bool ReadProjectChunk (juce::InputStream* inStream, CorvanePreset&) override
    {
        project = inStream != nullptr ? inStream->readEntireStreamAsString() : juce::String ("default");
        ++reads;
        return true;
    }
    bool WriteProjectChunk (juce::OutputStream& outStream, const CorvanePreset&) override
    {
        return outStream.writeText (project, false, false, nullptr);
    }
    juce::String project { "project" };
    int reads = 0;
};

struct ProjectSpec
{
    juce::String tree;   // "User", "Factory" or "Factory/Demo"
    juce::String name;
    juce::String id;
    std::map<juce::String, juce::String> attributes {};
    std::map<int, std::map<juce::String, juce::String>> instruments {};
    juce::String edition { "NUVO" }; // empty: none
};

// Writes library/tree/name/name.dat with the given header and body text.
inline juce::File WriteProject (const juce::File& inLibrary, const ProjectSpec& inSpec, const juce::String& inBody = "body")
{
    VekPreset preset (inSpec.id, inSpec.name);
    for (const auto& [key, value] : inSpec.attributes)
        preset.SetAttribute (key, value);
    if (inSpec.edition.isNotEmpty())
        preset.SetAttribute ("ZelkoByGenreVersion", inSpec.edition);
    for (const auto& [slot, values] : inSpec.instruments)
        for (const auto& [key, value] : values)
            preset.SetInstrumentAttribute (slot, key, value);
    const juce::File file = inLibrary.getChildFile (inSpec.tree).getChildFile (inSpec.name).getChildFile (inSpec.name + ".dat");
    file.getParentDirectory().createDirectory();
    preset.SetFile (file);
    TextChunks chunks;
    chunks.project = inBody;
    EXPECT_TRUE (preset.CorvanePreset::Save (chunks, false));
    return file;
}

// Records every event a manager or filter model delivers.
struct RecordingListener : CorvanePresetManagerListener
{
    void HandlePresetManagerEvent (int inCode, int inA, int inB, void* inPointer) override
    {
        events.push_back ({ inCode, inA, inB, inPointer });
    }
    int Count (int inCode) const
    {
        int count = 0;
        for (const auto& event : events)
            count += event.code == inCode ? 1 : 0;
        return count;
    }
    std::vector<PresetManagerEvent> events;
};

// The managers a processor keeps over fresh folders: the library index, a
// chunk manager and the main filter manager, with no message thread.
class LibraryManagersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presets = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
        presets->GetEventQueue().SetPoster (nullptr);
        chunks = std::make_unique<VekPresetChunkManager> (nullptr);
        filter = std::make_unique<VekPresetFilterManager>();
        filter->GetEventQueue().SetPoster (nullptr);
        filter->Attach (chunks.get(), presets, kFilterManagerMode_MAIN);
    }

    void TearDown() override
    {
        filter = nullptr;
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
    }

    juce::File Library() const { return juce::File (folders.library().string()); }

    ScopedTestFolders folders;
    VekPresetManager* presets = nullptr;
    std::unique_ptr<VekPresetChunkManager> chunks;
    std::unique_ptr<VekPresetFilterManager> filter;
};

} // namespace CORVANE_ZELKO_NUVO

#include "store/vek_preset_manager.h"
#include "store/corvane_find_folder.h"

#include <atomic>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {

const char* const kNewProjectId = "New Project";

std::mutex gInstanceMutex;
std::atomic<VekPresetManager*> gInstance { nullptr };

} // namespace

CorvanePresetManager::CorvanePresetManager (CorvaneFindFolder* inFolders)
    : mFolders (inFolders)
{
}

CorvanePresetManager::~CorvanePresetManager() = default;

CorvanePreset* CorvanePresetManager::RegisterPreset (std::unique_ptr<CorvanePreset> inPreset)
{
    if (inPreset == nullptr || inPreset->GetId().isEmpty() || inPreset->GetId() == kNewProjectId)
        return nullptr;

    const juce::ScopedLock lock (mPresetsLock);
    auto& slot = mPresets[inPreset->GetId()];
    if (slot != nullptr)
        return nullptr;
    slot = std::move (inPreset);
    return slot.get();
}

CorvanePreset* CorvanePresetManager::FindPresetByKey (const juce::String& inKey)
{
    if (inKey == kNewProjectId)
        return GetNewProjectPreset();

    const juce::ScopedLock lock (mPresetsLock);
    const auto found = mPresets.find (inKey);
    return found != mPresets.end() ? found->second.get() : nullptr;
}

CorvanePreset* CorvanePresetManager::FindPresetById (const juce::String& inId)
{
    if (auto* preset = FindPresetByKey (inId))
        return preset;
    return GetNewProjectPreset();
}

namespace {

// The first id of "prefered_preset_0.prefs": (int32 position, id NUL) records.
juce::String ReadFirstPreferredId (const juce::File& inFile)
{
    juce::MemoryBlock data;
    if (! inFile.existsAsFile() || inFile.getSize() > 1024 * 1024 || ! inFile.loadFileAsData (data) || data.getSize() < 5)
        return {};
    const auto* bytes = static_cast<const char*> (data.getData());
    std::size_t end = 4;
    while (end < data.getSize() && bytes[end] != 0)
        ++end;
    if (end >= data.getSize() || end - 4 > 1024)
        return {}; // a short last record is no record
    return juce::String::fromUTF8 (bytes + 4, static_cast<int> (end - 4));
}

} // namespace

CorvanePreset* CorvanePresetManager::GetInitialPreset (CorvanePresetChunkInterface* inChunkInterface)
{
    (void) inChunkInterface;
    if (mFolders == nullptr)
        return GetNewProjectPreset();
    const juce::File library = mFolders->GetLibraryFolder();
    const juce::String id = ReadFirstPreferredId (library.getChildFile ("prefered_preset_0.prefs"));
    if (id.isEmpty())
        return GetNewProjectPreset();
    if (auto* known = FindPresetByKey (id))
        return known;

    // The id only names the preset; the file is found below the library's
    // own folders, never built from the id.
    for (const char* folder : { "Factory", "User" })
    {
        const juce::File base = library.getChildFile (folder);
        if (! base.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (base, true, "*.dat", juce::File::findFiles))
        {
            const juce::File file = entry.getFile();
            if (! file.isAChildOf (library) || file.getRelativePathFrom (base).retainCharacters ("/").length() > 3)
                continue;
            auto preset = std::make_unique<VekPreset> (nullptr, file, "VekProject");
            preset->SetOrigin (1);
            preset->ReadHeader();
            if (preset->GetId() == id)
                if (auto* registered = RegisterPreset (std::move (preset)))
                    return registered;
        }
    }
    return GetNewProjectPreset();
}

CorvanePreset* CorvanePresetManager::GetNewProjectPreset()
{
    const juce::ScopedLock lock (mPresetsLock);
    if (mNewProjectPreset == nullptr)
        mNewProjectPreset = MakeNewProjectPreset();
    return mNewProjectPreset.get();
}

std::unique_ptr<CorvanePreset> CorvanePresetManager::MakeNewProjectPreset() const
{
    auto preset = std::make_unique<CorvanePreset> (kNewProjectId, kNewProjectId);
    preset->SetAttribute ("Fact_User", "Factory");
    return preset;
}

VekPresetManager* VekPresetManager::CreateInstance (CorvaneFindFolder* inFolders)
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    if (gInstance.load() == nullptr)
        gInstance.store (new VekPresetManager (inFolders));
    return gInstance.load();
}

VekPresetManager* VekPresetManager::GetInstance()
{
    return gInstance.load();
}

void VekPresetManager::DeleteInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceMutex);
    delete gInstance.exchange (nullptr);
}

VekPresetManager::VekPresetManager (CorvaneFindFolder* inFolders)
    : CorvanePresetManager (inFolders)
{
}

VekPresetManager::~VekPresetManager() = default;

std::unique_ptr<CorvanePreset> VekPresetManager::MakeNewProjectPreset() const
{
    auto preset = std::make_unique<VekPreset> (kNewProjectId, kNewProjectId);
    preset->SetAttribute ("Fact_User", "Factory");
    return preset;
}

} // namespace CORVANE_ZELKO_NUVO

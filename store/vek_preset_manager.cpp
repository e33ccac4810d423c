#include "store/vek_preset_manager.h"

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

CorvanePreset* CorvanePresetManager::GetInitialPreset (CorvanePresetChunkInterface* inChunkInterface)
{
    (void) inChunkInterface;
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

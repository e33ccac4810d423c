#include "store/vek_preset_chunk_manager.h"
#include "store/pattern_store.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

VekProjectPreset::VekProjectPreset() = default;

float VekProjectPreset::GetParameterValue (int inId) const
{
    if (inId < 0 || inId >= kProjectParameterCount)
        return 0.0f;
    const juce::ScopedLock lock (mProjectLock);
    return mParameterValues[static_cast<size_t> (inId)];
}

bool VekProjectPreset::SetParameterValue (int inId, float inValue)
{
    if (inId < 0 || inId >= kProjectParameterCount || ! std::isfinite (inValue))
        return false;
    const juce::ScopedLock lock (mProjectLock);
    mParameterValues[static_cast<size_t> (inId)] = inValue;
    return true;
}

void VekProjectPreset::CopyParameterValues (ProjectParameterValues& outValues) const
{
    const juce::ScopedLock lock (mProjectLock);
    outValues = mParameterValues;
}

void VekProjectPreset::SetParameterValues (const ProjectParameterValues& inValues)
{
    const juce::ScopedLock lock (mProjectLock);
    mParameterValues = inValues;
}

VekPresetChunkManager::VekPresetChunkManager (VekParameterHandler* inParameterHandler)
    : mParameterHandler (inParameterHandler), mPatternStore (CreatePatternStore())
{
}

VekPresetChunkManager::~VekPresetChunkManager() = default;

uint8_t* VekPresetChunkManager::GetBlock (int inInstrument, int inBlockId, int* outSize)
{
    (void) inInstrument;
    (void) inBlockId;
    if (outSize != nullptr)
        *outSize = 0;
    return nullptr;
}

void* VekPresetChunkManager::GetLiveBlock (int inInstrument, int inBlockId)
{
    (void) inInstrument;
    (void) inBlockId;
    return nullptr;
}

PatternStore* VekPresetChunkManager::GetPatternStore()
{
    return mPatternStore.get();
}

std::unique_ptr<PatternStore> VekPresetChunkManager::SwapPatternStore (std::unique_ptr<PatternStore> inStore)
{
    const juce::ScopedLock lock (GetProjectLock());
    std::swap (mPatternStore, inStore);
    return inStore;
}

} // namespace CORVANE_ZELKO_NUVO

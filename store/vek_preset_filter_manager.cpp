#include "store/vek_preset_filter_manager.h"
#include "store/pattern_store_stream.h"

#include "store/host_state_chunk.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_manager.h"

#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

VekPresetFilterManager::VekPresetFilterManager() = default;

VekPresetFilterManager::~VekPresetFilterManager()
{
    mCurrentPreset.store (nullptr);
}

void VekPresetFilterManager::Attach (VekPresetChunkManager* inChunkManager, VekPresetManager* inPresetManager,
                                     int inMode, CorvanePreset* inInitialPreset)
{
    const juce::ScopedLock lock (mPresetLock);
    mChunkManager = inChunkManager;
    mPresetManager = inPresetManager;
    mMode = inMode;
    if (inInitialPreset != nullptr)
        ReplaceCurrentPreset (inInitialPreset);
}

void VekPresetFilterManager::SetCurrentPreset (CorvanePreset* inPreset)
{
    const juce::ScopedLock lock (mPresetLock);
    ReplaceCurrentPreset (inPreset);
}

// Caller holds the preset lock.
void VekPresetFilterManager::ReplaceCurrentPreset (CorvanePreset* inPreset)
{
    if (mMode != kFilterManagerMode_MAIN)
    {
        mCurrentPreset.store (inPreset);
        return;
    }
    if (inPreset != nullptr && inPreset == mOwnedPreset.get())
        return;

    std::unique_ptr<CorvanePreset> copy = inPreset != nullptr ? inPreset->Clone() : nullptr;
    mCurrentPreset.store (copy.get());
    mRetiredPreset = std::move (mOwnedPreset);
    mOwnedPreset = std::move (copy);
}

CorvanePreset* VekPresetFilterManager::GetCurrentOrDefaultPreset() const
{
    if (auto* current = GetCurrentPreset())
        return current;
    return mPresetManager != nullptr ? mPresetManager->GetNewProjectPreset() : nullptr;
}

CorvanePreset* VekPresetFilterManager::FindPreset (const juce::String& inKey) const
{
    return mPresetManager != nullptr ? mPresetManager->FindPresetByKey (inKey) : nullptr;
}

bool VekPresetFilterManager::LockPresets (bool inLock)
{
    const std::thread::id self = std::this_thread::get_id();
    if (inLock)
    {
        if (! mPresetLock.tryEnter())
            return false;
        if (mLockPresetsDepth++ == 0)
            mLockPresetsOwner.store (self);
        return true;
    }

    // Leaving a lock this thread never took would break it for its owner.
    if (mLockPresetsOwner.load() != self || mLockPresetsDepth <= 0)
    {
        std::fprintf (stderr, "VekPresetFilterManager::LockPresets (false without a held lock)\n");
        return false;
    }
    if (--mLockPresetsDepth == 0)
        mLockPresetsOwner.store (std::thread::id());
    mPresetLock.exit();
    return true;
}

bool VekPresetFilterManager::SaveHostState (juce::OutputStream& inStream)
{
    if (mChunkManager == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::SaveHostState (not attached)\n");
        return false;
    }

    const juce::ScopedLock presetLock (mPresetLock);
    const juce::ScopedLock projectLock (mChunkManager->GetProjectLock());

    auto contents = std::make_unique<HostStateContents>();
    CorvanePreset* current = GetCurrentPreset();
    if (current != nullptr)
        contents->presetKey = current->GetId();
    mChunkManager->GetProject().CopyParameterValues (contents->parameterValues);

    // The whole project travels as its preset file: header, then the project
    // chunk (image with the patterns, sample paths, programs, values).
    std::unique_ptr<CorvanePreset> writer = current != nullptr ? current->Clone()
                                                               : std::make_unique<VekPreset> ("", "Untitled");
    juce::MemoryOutputStream file (contents->presetFile, false);
    if (! writer->WriteToStream (*mChunkManager, file))
    {
        std::fprintf (stderr, "VekPresetFilterManager::SaveHostState (the project chunk could not be written)\n");
        return false;
    }
    file.flush();
    contents->presetFile.setSize (file.getDataSize());
    return WriteHostStateChunk (inStream, *contents);
}

bool VekPresetFilterManager::LoadHostState (juce::InputStream& inStream)
{
    if (mChunkManager == nullptr || mPresetManager == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::LoadHostState (not attached)\n");
        return false;
    }

    const juce::ScopedLock presetLock (mPresetLock);
    const juce::ScopedLock projectLock (mChunkManager->GetProjectLock());

    auto contents = std::make_unique<HostStateContents>();
    if (! ReadHostStateChunk (inStream, *contents))
        return false;

    CorvanePreset* preset = mPresetManager->FindPresetById (contents->presetKey);
    if (dynamic_cast<VekPreset*> (preset) == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::LoadHostState (preset \"%s\" is not a project)\n",
                      contents->presetKey.toRawUTF8());
        return false;
    }

    if (contents->presetFile.getSize() > 0)
    {
        if (! ReadProjectFromPresetFile (*contents, *preset, nullptr, preset))
            return false;
    }
    // The patterns go first: a section the store refuses leaves everything
    // as it was.
    else if (! contents->patternSection.empty())
    {
        PatternStore* const store = mChunkManager->GetPatternStore();
        uint32_t position = 0;
        if (store == nullptr
            || ! ReadPatternStore (*store, contents->patternVersion, contents->patternSection.data(),
                                   contents->patternSection.size(), position))
        {
            std::fprintf (stderr, "VekPresetFilterManager::LoadHostState (pattern section refused)\n");
            return false;
        }
    }
    mChunkManager->GetProject().SetParameterValues (contents->parameterValues);
    ReplaceCurrentPreset (preset);
    return true;
}

bool VekPresetFilterManager::ReadHostState (juce::InputStream& inStream, HostStateContents& ioContents,
                                            const ProjectParameterValues& inDefaults, CorvanePreset*& outPreset)
{
    outPreset = nullptr;
    if (mChunkManager == nullptr || mPresetManager == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::ReadHostState (not attached)\n");
        return false;
    }
    if (! ReadHostStateChunk (inStream, ioContents, &inDefaults))
        return false;
    CorvanePreset* preset = mPresetManager->FindPresetById (ioContents.presetKey);
    if (dynamic_cast<VekPreset*> (preset) == nullptr)
    {
        std::fprintf (stderr, "VekPresetFilterManager::ReadHostState (preset \"%s\" is not a project)\n",
                      ioContents.presetKey.toRawUTF8());
        return false;
    }
    if (ioContents.presetFile.getSize() > 0
        && ! ReadProjectFromPresetFile (ioContents, *preset, ioContents.patternTarget, preset))
        return false;
    ioContents.patternsRead = ioContents.patternsRead || ioContents.presetFile.getSize() > 0;
    outPreset = preset;
    return true;
}

bool VekPresetFilterManager::ReadProjectFromPresetFile (const HostStateContents& inContents, CorvanePreset& inLibraryPreset,
                                                        PatternStore* inPatternTarget, CorvanePreset*& outPreset)
{
    PresetFileParts parts;
    if (! ParsePresetFile (inContents.presetFile.getData(), inContents.presetFile.getSize(), parts) || ! parts.hasBody)
    {
        std::fprintf (stderr, "VekPresetFilterManager (the project in the host state is damaged; nothing changed)\n");
        return false;
    }
    // The record as it was saved, tied to the library record's place so
    // relative sample paths resolve where the project lives.
    auto restored = std::make_unique<VekPreset> (nullptr, inLibraryPreset.GetFile(), inLibraryPreset.GetRootTag());
    restored->ReadXml (parts.header.get());
    // Only a preset the library knows comes back as saved; an unknown key
    // loads into the default preset, as older chunks do.
    if (restored->GetId() != inContents.presetKey || inLibraryPreset.GetId() != inContents.presetKey)
        restored = nullptr;
    CorvanePreset& reader = restored != nullptr ? static_cast<CorvanePreset&> (*restored) : inLibraryPreset;
    if (restored != nullptr)
        restored->SetLibraryRoot (inLibraryPreset.GetLibraryRoot());

    juce::MemoryInputStream body (parts.body, false);
    if (! mChunkManager->ReadProjectChunkInto (&body, reader, inPatternTarget))
        return false;
    if (restored != nullptr)
    {
        mRestoredPreset = std::move (restored);
        outPreset = mRestoredPreset.get();
    }
    return true;
}

void VekPresetFilterManager::CommitHostState (const HostStateContents& inContents, CorvanePreset* inPreset)
{
    if (mChunkManager == nullptr || inPreset == nullptr)
        return;
    const juce::ScopedLock presetLock (mPresetLock);
    const juce::ScopedLock projectLock (mChunkManager->GetProjectLock());
    mChunkManager->GetProject().SetParameterValues (inContents.parameterValues);
    ReplaceCurrentPreset (inPreset);
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The library index of presets. Today it holds the presets registered with
// it and the default "New Project" preset; the library scan, the attribute
// catalogue and the listeners come with the library store.
//
// Thread contract: the singleton is created and deleted by the process-wide
// set-up and teardown. Lookups and registration are serialised by the
// manager and may come from the message thread and the host's state threads;
// a returned preset stays valid until the manager is deleted.

#include "store/corvane_preset.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvaneFindFolder;
class CorvanePresetChunkInterface;

class CorvanePresetManager
{
public:
    explicit CorvanePresetManager (CorvaneFindFolder* inFolders);
    virtual ~CorvanePresetManager();

    CorvanePresetManager (const CorvanePresetManager&) = delete;
    CorvanePresetManager& operator= (const CorvanePresetManager&) = delete;

    CorvaneFindFolder* GetFolderLocator() const { return mFolders; }

    // Takes the preset; refuses (null) one without an id or with an id
    // already taken ("New Project" is the template's).
    CorvanePreset* RegisterPreset (std::unique_ptr<CorvanePreset> inPreset);

    // The preset of that key (the template answers "New Project"); null
    // when there is none.
    CorvanePreset* FindPresetByKey (const juce::String& inKey);

    // The registered preset of that id, else the default "New Project" preset.
    CorvanePreset* FindPresetById (const juce::String& inId);

    // The preset a new instance starts with: the first preferred preset,
    // else the default "New Project" preset.
    CorvanePreset* GetInitialPreset (CorvanePresetChunkInterface* inChunkInterface);

    // The "New Project" template, made on first use.
    CorvanePreset* GetNewProjectPreset();

protected:
    virtual std::unique_ptr<CorvanePreset> MakeNewProjectPreset() const;

private:
    CorvaneFindFolder* mFolders = nullptr;
    mutable juce::CriticalSection mPresetsLock;
    std::map<juce::String, std::unique_ptr<CorvanePreset>> mPresets;
    std::unique_ptr<CorvanePreset> mNewProjectPreset;
};

// The product's library index, one per process.
class VekPresetManager : public CorvanePresetManager
{
public:
    static VekPresetManager* CreateInstance (CorvaneFindFolder* inFolders);
    // Null before CreateInstance.
    static VekPresetManager* GetInstance();
    static void DeleteInstance();

    ~VekPresetManager() override;

private:
    explicit VekPresetManager (CorvaneFindFolder* inFolders);

    std::unique_ptr<CorvanePreset> MakeNewProjectPreset() const override;
};

} // namespace CORVANE_ZELKO_NUVO

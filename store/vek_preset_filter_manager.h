#pragma once
// The filter manager's project side: which preset is current, the preset
// lock and the host state chunk. The filtered preset lists, the events to
// listeners and the project edits come with the library store.
//
// Ownership of the current preset follows the mode: the main manager
// (kFilterManagerMode_MAIN) holds its own copy; the others borrow the
// pointer they are given.
//
// Thread contract: Attach, SetCurrentPreset and the lookups run on the
// message thread; SaveHostState and LoadHostState run on the thread the host
// uses for its state calls. GetCurrentPreset may be read from any thread but
// the audio thread; a replaced copy is kept alive until the next replacement
// so a reader on another thread does not lose it at once. Lock order: the
// preset lock first, then the project lock. No lock is taken on the audio
// thread.

#include "store/corvane_preset.h"

#include "store/host_state_chunk.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

class VekPresetChunkManager;
class VekPresetManager;
struct PatternStore;

enum FilterManagerMode
{
    kFilterManagerMode_NONE = -1,     // not attached yet
    kFilterManagerMode_MAIN = 0,      // the project that plays; owns its current preset
    kFilterManagerMode_BROWSER = 1,
    kFilterManagerMode_MINI_DRUM = 2,
};

class VekPresetFilterManager
{
public:
    VekPresetFilterManager();
    virtual ~VekPresetFilterManager();

    VekPresetFilterManager (const VekPresetFilterManager&) = delete;
    VekPresetFilterManager& operator= (const VekPresetFilterManager&) = delete;

    // Takes the project and the preset manager (both borrowed). With an
    // initial preset, the main mode stores a copy, other modes the pointer.
    void Attach (VekPresetChunkManager* inChunkManager, VekPresetManager* inPresetManager,
                 int inMode, CorvanePreset* inInitialPreset = nullptr);

    int GetMode() const { return mMode; }

    // Null when there is none.
    CorvanePreset* GetCurrentPreset() const { return mCurrentPreset.load(); }

    // Under the preset lock: the main mode replaces its copy with a copy of
    // inPreset, other modes take the pointer. Null clears it.
    void SetCurrentPreset (CorvanePreset* inPreset);

    // The current preset, else the preset manager's "New Project" preset.
    CorvanePreset* GetCurrentOrDefaultPreset() const;

    // The preset of that key through the preset manager; null when unknown.
    CorvanePreset* FindPreset (const juce::String& inKey) const;

    // true: tries to enter the preset lock without waiting and says whether
    // it got it. false: leaves it again; refused (false) on a thread that
    // holds no LockPresets (true) entry.
    bool LockPresets (bool inLock);

    // Writes the host state chunk of the current project under the preset
    // and project locks. With no current preset the chunk carries an empty
    // key, so the project is never lost. False when not attached or when the
    // stream refused a write.
    bool SaveHostState (juce::OutputStream& inStream);

    // Reads a host state chunk under the preset and project locks. Bad data
    // is refused as a whole: false, and neither the project nor the current
    // preset changes. On success the project takes the chunk's values and
    // the preset of the chunk's key (the "New Project" preset for an unknown
    // key) becomes current.
    bool LoadHostState (juce::InputStream& inStream);

    // The two halves of a load for a caller that swaps the pattern store
    // itself. ReadHostState checks a whole chunk and changes nothing: the
    // patterns go into ioContents' pattern target, non-finite values take
    // inDefaults, and outPreset gets the preset to make current.
    // CommitHostState then makes the project take the values and the preset
    // current.
    bool ReadHostState (juce::InputStream& inStream, HostStateContents& ioContents,
                        const ProjectParameterValues& inDefaults, CorvanePreset*& outPreset);
    void CommitHostState (const HostStateContents& inContents, CorvanePreset* inPreset);

private:
    void ReplaceCurrentPreset (CorvanePreset* inPreset);
    // Reads the project of a version 3 chunk whole into the engine memory
    // (patterns into inPatternTarget, else the project's store); false, with
    // nothing changed, when any part is damaged. outPreset becomes the
    // record as saved when its header names the chunk's key.
    bool ReadProjectFromPresetFile (const HostStateContents& inContents, CorvanePreset& inLibraryPreset,
                                    PatternStore* inPatternTarget, CorvanePreset*& outPreset);

    VekPresetChunkManager* mChunkManager = nullptr;
    VekPresetManager* mPresetManager = nullptr;
    int mMode = kFilterManagerMode_NONE;

    juce::CriticalSection mPresetLock;
    std::atomic<std::thread::id> mLockPresetsOwner {};
    int mLockPresetsDepth = 0; // written only by the owner while it holds the lock

    std::atomic<CorvanePreset*> mCurrentPreset { nullptr };
    std::unique_ptr<CorvanePreset> mOwnedPreset;   // main mode: the current copy
    std::unique_ptr<CorvanePreset> mRetiredPreset; // the copy it replaced
    std::unique_ptr<CorvanePreset> mRestoredPreset; // the record a host state brought
};

} // namespace CORVANE_ZELKO_NUVO

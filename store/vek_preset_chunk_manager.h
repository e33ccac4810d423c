#pragma once
// The owner of the engine's stored memory: the project and, later, the
// program images, the module records and the pattern store.
//
// Today the project holds only its parameter values (one per ParameterId),
// guarded by the project lock; block and pattern-store access answer null
// until the images exist.
//
// Thread contract: the project lock guards every read and write of the
// project; it is taken on the message thread and the host's state threads,
// never on the audio thread. The accessors below take it themselves (it is
// re-entrant), so callers may also hold it around a series of them.

#include "store/project_image.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class VekParameterHandler;
struct PatternStore;

// Parameters 0 to 4482 are mirrored in the GUI and kept with the project.
constexpr int kProjectParameterCount = 4483;

using ProjectParameterValues = std::array<float, kProjectParameterCount>;

// How a preset record hands its body to the engine memory.
class CorvanePresetChunkInterface
{
public:
    virtual ~CorvanePresetChunkInterface() = default;
};

class VekPresetChunkInterface : public CorvanePresetChunkInterface
{
};

// The stored project.
class VekProjectPreset
{
public:
    VekProjectPreset();

    juce::CriticalSection& GetProjectLock() const { return mProjectLock; }

    // 0 for an id outside 0-4482.
    float GetParameterValue (int inId) const;
    // Refuses an id outside 0-4482 and a value that is not finite.
    bool SetParameterValue (int inId, float inValue);

    void CopyParameterValues (ProjectParameterValues& outValues) const;
    void SetParameterValues (const ProjectParameterValues& inValues);

    // The project image on a stream: an int32 length N, then N bytes. Each
    // operation holds the project lock for its whole run. A refused image
    // (wrong magic or version, N outside 9..38,536,832, fewer bytes than N
    // on the stream, a pattern section past the image) changes nothing and
    // answers false. Without a stream the default image is loaded.
    // inPatterns: the project's pattern store (the chunk manager's).
    bool LoadProjectImage (juce::InputStream* inStream, PatternStore& ioPatterns);
    bool LoadKit (juce::InputStream* inStream);
    bool LoadPatterns (juce::InputStream* inStream, PatternStore& ioPatterns);
    bool LoadPatternBank (juce::InputStream* inStream, PatternStore& ioPatterns, int inSourceBank, int inDestinationBank);
    bool LoadPattern (juce::InputStream* inStream, PatternStore& ioPatterns, int inSourceBank, int inDestinationBank,
                      int inSourcePattern, int inDestinationPattern);
    bool WriteProjectImage (juce::OutputStream& outStream, const PatternStore& inPatterns);

    // The stored and live project records (call under the project lock).
    ProjectImageRecords& GetRecords() { return mRecords; }
    const ProjectImageRecords& GetRecords() const { return mRecords; }

private:
    // Fills the image buffer from the stream or with the default image; its
    // length, or 0 when refused.
    std::size_t FillImageBuffer (juce::InputStream* inStream);
    bool EnsureImageBuffer();

    mutable juce::CriticalSection mProjectLock;
    ProjectParameterValues mParameterValues {};
    ProjectImageRecords mRecords;
    // Taken on the first image operation and kept for the object's life.
    std::unique_ptr<uint8_t[]> mImageBuffer;
};

class VekPresetChunkManager : public VekPresetChunkInterface
{
public:
    // inParameterHandler: the processor's parameter cache, borrowed.
    explicit VekPresetChunkManager (VekParameterHandler* inParameterHandler);
    ~VekPresetChunkManager() override;

    VekPresetChunkManager (const VekPresetChunkManager&) = delete;
    VekPresetChunkManager& operator= (const VekPresetChunkManager&) = delete;

    VekPresetChunkInterface* GetChunkInterface() { return this; }
    VekParameterHandler* GetParameterHandler() const { return mParameterHandler; }

    VekProjectPreset& GetProject() { return mProject; }
    const VekProjectPreset& GetProject() const { return mProject; }
    juce::CriticalSection& GetProjectLock() const { return mProject.GetProjectLock(); }

    // The stored record of a block, header included (instrument 0 = the
    // project's own blocks); null when absent. outSize (may be null) gets
    // its size in bytes, 0 when absent.
    uint8_t* GetBlock (int inInstrument, int inBlockId, int* outSize);

    // The live module record of a block in engine memory; null when absent.
    void* GetLiveBlock (int inInstrument, int inBlockId);

    // The project's pattern store, owned here; null until it exists.
    PatternStore* GetPatternStore();

    // Puts inStore in the place of the project's pattern store and hands
    // back the one it replaces. The caller makes sure no reader of the old
    // store runs (the audio thread between two blocks).
    std::unique_ptr<PatternStore> SwapPatternStore (std::unique_ptr<PatternStore> inStore);

private:
    VekProjectPreset mProject;
    std::unique_ptr<PatternStore> mPatternStore;
    VekParameterHandler* mParameterHandler = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

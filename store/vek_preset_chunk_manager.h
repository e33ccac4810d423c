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

#include "store/chunk_parameter_access.h"
#include "store/corvane_preset.h"
#include "store/project_image.h"
#include "store/sample_path_list.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

// A project body read and checked, not yet applied (vek_preset_chunk_manager.cpp).
struct StagedProjectChunk;
struct SharedProjectBody;

class VekParameterHandler;
struct PatternStore;

// Parameters 0 to 4482 are mirrored in the GUI and kept with the project.
constexpr int kProjectParameterCount = 4483;

using ProjectParameterValues = std::array<float, kProjectParameterCount>;

class VekPreset;
class VekProgramPreset;

// The 16 program images of the project chunk (instrument 1-16), as the
// program image code reads and writes them. The chunk manager keeps the
// bytes of each image as they came until such a section is attached, so a
// chunk still round trips whole. A block of length 0 stands for the slot's
// default program (LoadDefaultProgram with kind 0); it is never checked.
class ProgramImageSection
{
public:
    virtual ~ProgramImageSection() = default;
    // The image of instrument 1-16 as it is now.
    virtual bool WriteProgramImage (int inInstrument, juce::MemoryBlock& outImage) = 0;
    // Whether an image could be read; changes nothing.
    virtual bool CheckProgramImage (int inInstrument, const void* inImage, std::size_t inLength) = 0;
    // Reads the image into instrument inInstrument (checked before).
    virtual void LoadProgramImage (int inInstrument, const void* inImage, std::size_t inLength) = 0;
    virtual void LoadDefaultProgram (int inInstrument, int inKind) = 0;
    // The image version last read into the instrument (6 when current).
    virtual int GetProgramImageVersion (int inInstrument) const = 0;
    // What assignment slot 0-5 of the instrument drives: 2 sample pitch,
    // 1 oscillator pitch, 0 no pitch.
    virtual int GetAssignPitchKind (int inInstrument, int inSlot) const
    {
        (void) inInstrument;
        (void) inSlot;
        return 0;
    }
    // The program of instrument 1-16 as it is now; null when not kept here.
    virtual const VekProgramPreset* GetProgramPreset (int inInstrument) const
    {
        (void) inInstrument;
        return nullptr;
    }
    // The same for a change (the slot then holds a program of its own).
    virtual VekProgramPreset* EditProgramPreset (int inInstrument)
    {
        (void) inInstrument;
        return nullptr;
    }
    // The effect kind of insert 0 or 1 of the instrument; -1 when unknown.
    virtual int GetInsertEffectKind (int inInstrument, int inInsert) const
    {
        (void) inInstrument;
        (void) inInsert;
        return -1;
    }
};

// The chunk interface of the product: whole and partial reads of a stored
// project chunk into the engine memory. Each returns false when the chunk
// was refused; nothing is then changed.
class VekPresetChunkInterface : public CorvanePresetChunkInterface
{
public:
    virtual bool ReadInstrumentFromChunk (juce::InputStream& inStream, int inSourceSlot, int inDestinationSlot,
                                          const CorvanePreset& inSource, CorvanePreset& ioDestination) = 0;
    virtual bool LoadDefaultInstrument (int inKind, int inSlot) = 0;
    virtual bool ReadKitFromChunk (juce::InputStream& inStream, const CorvanePreset& inSource, CorvanePreset& ioDestination) = 0;
    virtual bool ReadPatternsFromChunk (juce::InputStream& inStream, PatternStore* inTarget = nullptr) = 0;
    // inTarget: a store no reader uses, for the caller to bring in between
    // two blocks (null: the project's own store).
    virtual bool ReadPatternBankFromChunk (juce::InputStream& inStream, int inSourceBank, int inDestinationBank,
                                           PatternStore* inTarget = nullptr) = 0;
    virtual bool ReadPatternFromChunk (juce::InputStream& inStream, int inSourceBank, int inDestinationBank,
                                       int inSourcePattern, int inDestinationPattern, PatternStore* inTarget = nullptr) = 0;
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

    // The same reads from an image in memory (no length word).
    bool LoadProjectImageBytes (const uint8_t* inImage, std::size_t inLength, PatternStore& ioPatterns);
    // Only the records of an image whose pattern section was taken out.
    bool LoadProjectRecordsBytes (const uint8_t* inImage, std::size_t inLength);
    bool LoadKitBytes (const uint8_t* inImage, std::size_t inLength);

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
    // Taken for each image operation and freed when it ends (see the .cpp).
    std::unique_ptr<uint8_t[]> mImageBuffer;
};

// Older projects stored pitch motion unquantised: a value (0-1, 0.5 the root)
// brought to a whole semitone (toward the root) of a +-24 semitone range,
// in the precision those projects were written with.
float QuantizePitchValue (float inValue);

// An instrument's "Generator" attribute as its kind: 1 "Analog", 2 "Physical
// Model", 3 "Sample", 0 anything else.
int GetGeneratorKind (const juce::String& inName);

// Versions of the project chunk: 6 is written, 1 to 6 are read.
constexpr int kProjectChunkVersion = 6;
constexpr int kProjectChunkOldestVersion = 1;
constexpr int kProgramImageCapacity = 69469;
constexpr int kChunkParameterCount = 2983; // ids 0-2982 travel in the chunk

// The project chunk, little-endian:
//   uint16 version (6)
//   int32 L, L bytes: the project image (at most its capacity)
//   (version 6) the sample path list "SPth"
//   16 x (int32 M, M bytes): the program images of instruments 1-16
//   NUL-terminated UTF-8 XML "VstParams": "VstParam" id/name/value for ids 0-2982
// A chunk is read and checked whole before anything changes: a damaged or
// foreign chunk leaves the project, the programs and the values as they were.
class VekPresetChunkManager : public VekPresetChunkInterface
{
public:
    // inParameterHandler: the processor's parameter cache, borrowed (may be null).
    explicit VekPresetChunkManager (ChunkParameterAccess* inParameterHandler);
    ~VekPresetChunkManager() override;

    VekPresetChunkManager (const VekPresetChunkManager&) = delete;
    VekPresetChunkManager& operator= (const VekPresetChunkManager&) = delete;

    VekPresetChunkInterface* GetChunkInterface() { return this; }
    // The handler given at construction, as the type its callers know (by
    // default the parameter handler, which the services floor defines).
    template <typename Handler = VekParameterHandler>
    Handler* GetParameterHandler() const { return static_cast<Handler*> (mParameterHandler); }

    VekProjectPreset& GetProject() { return mProject; }
    const VekProjectPreset& GetProject() const { return mProject; }
    juce::CriticalSection& GetProjectLock() const { return mProject.GetProjectLock(); }

    // The stored record of a block, header included (instrument 0 = the
    // project's own blocks, 1-16 a program's); null when absent. outSize
    // (may be null) gets its size in bytes, 0 when absent. Programs are
    // reached through the program section (none set: null). The writable
    // form makes a slot that held its default program hold its own, since
    // the caller may change it; readers take the const form.
    uint8_t* GetBlock (int inInstrument, int inBlockId, int* outSize);
    const uint8_t* GetBlock (int inInstrument, int inBlockId, int* outSize) const;
    // A stored 16-bit parameter word of a block (header words counted), as
    // a signed value; 0 when the block or the word is absent.
    int GetBlockParameterRaw (int inInstrument, int inBlockId, int inParameterIndex) const;

    // The live module record of a block in engine memory; null when absent.
    void* GetLiveBlock (int inInstrument, int inBlockId);

    // The project's pattern store, owned here; null until it exists.
    PatternStore* GetPatternStore();

    // Puts inStore in the place of the project's pattern store and hands
    // back the one it replaces. The caller makes sure no reader of the old
    // store runs (the audio thread between two blocks).
    std::unique_ptr<PatternStore> SwapPatternStore (std::unique_ptr<PatternStore> inStore);

    // The program images of the chunk go through this section (borrowed;
    // null: the images are kept as bytes, see ProgramImageSection).
    void SetProgramImageSection (ProgramImageSection* inSection);

    // The knob parameters' values and texts the pitch report shows.
    class ParameterTexts
    {
    public:
        virtual ~ParameterTexts() = default;
        virtual float GetParameterValue (int inId) const = 0;
        virtual juce::String GetParameterText (int inId) const = 0;
    };
    // Null: the project's values, shown as numbers.
    void SetParameterTexts (const ParameterTexts* inTexts) { mParameterTexts = inTexts; }

    // The pitch report (diagnostic; nothing in the product asks for it).
    // With inDetail, each instrument's six knob values and what each knob
    // drives; without, the three counts with the instruments they name.
    void WritePitchReport (bool inDetail, juce::OutputStream& outText, int outCounts[5]) override;

    // Whole reads and writes (CorvanePresetChunkInterface).
    bool ReadProjectChunk (juce::InputStream* inStream, CorvanePreset& inPreset) override;
    bool WriteProjectChunk (juce::OutputStream& outStream, const CorvanePreset& inPreset) override;

    // A whole read whose patterns go into inPatternTarget (a store no reader
    // uses, for the caller to swap in) instead of the project's own store.
    bool ReadProjectChunkInto (juce::InputStream* inStream, CorvanePreset& inPreset, PatternStore* inPatternTarget);

    // A restore in two halves that needs no second store. StageProjectChunk
    // reads a project body (as a preset file holds it, deflated when
    // inCompressed) whole and checks it, changing nothing; null when it is
    // refused. ApplyStagedProjectChunk then makes it the project, writing the
    // project's own pattern store: the caller makes sure nothing reads that
    // store meanwhile (the kernel suspended). inPreset is the same both times.
    std::shared_ptr<StagedProjectChunk> StageProjectChunk (const uint8_t* inBody, std::size_t inSize, bool inCompressed,
                                                           const CorvanePreset& inPreset);
    void ApplyStagedProjectChunk (StagedProjectChunk& ioChunk, CorvanePreset& inPreset);
    // A whole read of a body staged once for the process (the start-up
    // project every instance reads): as staging and applying it, with its
    // patterns written from the shared bytes. False (nothing changed) when
    // the rest of the body is refused.
    bool ReadSharedProjectChunk (const SharedProjectBody& inBody, CorvanePreset& inPreset);
    // The sample files a staged chunk names that were found (what its load
    // will open).
    static int CountStagedSamples (const StagedProjectChunk& inChunk);

    bool ReadInstrumentFromChunk (juce::InputStream& inStream, int inSourceSlot, int inDestinationSlot,
                                  const CorvanePreset& inSource, CorvanePreset& ioDestination) override;
    bool LoadDefaultInstrument (int inKind, int inSlot) override;
    bool ReadKitFromChunk (juce::InputStream& inStream, const CorvanePreset& inSource, CorvanePreset& ioDestination) override;
    bool ReadPatternsFromChunk (juce::InputStream& inStream, PatternStore* inTarget = nullptr) override;
    bool ReadPatternBankFromChunk (juce::InputStream& inStream, int inSourceBank, int inDestinationBank,
                                   PatternStore* inTarget = nullptr) override;
    bool ReadPatternFromChunk (juce::InputStream& inStream, int inSourceBank, int inDestinationBank,
                               int inSourcePattern, int inDestinationPattern, PatternStore* inTarget = nullptr) override;

    // The sample paths of slot 0-15 (the current map); under the project lock.
    SamplePathMap GetSamplePaths (int inSlot) const;
    void SetSamplePaths (int inSlot, const SamplePathMap& inMap);
    // The library folder stored paths must stay in (the preset's folder when empty).
    void SetLibraryFolder (const juce::File& inFolder);

    // Told, on the message thread, of the samples a load could not find.
    // inPost runs a job on the message thread (default: the GUI library's
    // message queue); tests hand in their own.
    void SetMissingSampleListener (MissingSampleListener* inListener);
    void SetMessageThreadPoster (std::function<void (std::function<void()>)> inPost);
    // Samples found on disk but refused when the project's instruments took
    // them, told to the same listener the same way (nothing when empty).
    void ReportMissingSamples (std::vector<MissingSample> inMissing) { ReportMissing (std::move (inMissing)); }

    // The values a read starts from (ids 0-2982); zeros until set.
    void SetParameterDefaults (const ProjectParameterValues& inDefaults);

    // The stored program image bytes of instrument 1-16 (without a section).
    juce::MemoryBlock GetStoredProgramImage (int inInstrument) const;

private:
    struct ParsedChunk;
    friend struct StagedProjectChunk;
    // After a chunk is parsed and its image read: values, programs, paths
    // and the fix-ups. inPatternsWithCells: the patterns not left reset (bit
    // per pattern), the only ones the fix-ups need to look at.
    void ApplyParsedChunk (ParsedChunk& ioChunk, CorvanePreset& inPreset, PatternStore& ioPatterns,
                           uint64_t inPatternsWithCells);
    bool ParseChunk (juce::InputStream* inStream, const CorvanePreset& inPreset, ParsedChunk& outChunk);
    void ApplyParameterTable (const ParsedChunk& inChunk, int inFirst, int inCount);
    void ApplyProjectFixups (int inVersion, const CorvanePreset& inPreset, PatternStore* ioPatterns,
                             uint64_t inPatternsWithCells = ~uint64_t {0});
    // inAttributeSlot: the preset's instrument whose "Drum" attribute counts.
    void ApplyInstrumentFixups (int inInstrument, const CorvanePreset& inPreset, int inAttributeSlot,
                                PatternStore* ioPatterns, uint64_t inPatternsWithCells = ~uint64_t {0});
    // Bank, pattern and instrument are one index each, or -1 for all.
    void ApplyPatternFixups (int inVersion, int inBank, int inPattern, int inInstrument, PatternStore& ioPatterns,
                             bool inWithKnobs);
    void QuantizePitchMotion (PatternStore& ioPatterns, int inBank, int inPattern, int inInstrument, bool inWithKnobs);
    int GetPitchKind (int inInstrument, int inSlot) const;
    void SetValue (int inId, float inValue);
    float GetValue (int inId) const;
    void LoadProgram (int inInstrument, const uint8_t* inImage, std::size_t inLength);
    // A program read from a chunk older than the sample path list becomes a
    // sample instrument named by the preset attributes (see
    // legacy_sample_conversion.h); its sample paths go into slot inSlot.
    // The instruments' generator kinds (3096 + i) from their "Generator"
    // attributes and, with inWithTempo, the tempo (3114) from "ProjectBPM".
    void ReadInstrumentGenerators (const CorvanePreset& inPreset, bool inWithTempo);
    void ConvertLegacyProgram (int inSlot, CorvanePreset& ioDestination, int inDestinationSlot,
                               const CorvanePreset* inSource, int inSourceSlot, std::vector<MissingSample>& ioMissing);
    void ReportMissing (std::vector<MissingSample> inMissing);
    SamplePathContext MakeContext (const CorvanePreset& inPreset) const;

    VekProjectPreset mProject;
    std::unique_ptr<PatternStore> mPatternStore;
    ChunkParameterAccess* mParameterHandler = nullptr;
    ProgramImageSection* mProgramSection = nullptr;
    const ParameterTexts* mParameterTexts = nullptr;
    std::array<juce::MemoryBlock, 16> mStoredPrograms;
    SamplePathMaps mSamplePaths;
    juce::File mLibraryFolder;
    std::unique_ptr<ProjectParameterValues> mDefaults;

    std::mutex mListenerMutex;
    MissingSampleListener* mMissingListener = nullptr;
    std::function<void (std::function<void()>)> mPostToMessageThread;
    std::shared_ptr<int> mAlive; // posted jobs check it before they run
};

} // namespace CORVANE_ZELKO_NUVO

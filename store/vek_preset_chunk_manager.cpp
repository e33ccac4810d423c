/*
 * Saves and restores a project as one binary chunk: version, project image, sample path list,
 * sixteen program blocks and an XML table of parameter values. Reading has two halves: ParseChunk
 * checks the bytes and notes pointers into them, then ApplyParsedChunk changes values, paths and
 * programs, so a chunk refused by the checks leaves the project as it was. A plain stream read, a
 * staged chunk and a shared body all end in that apply step, and each loads the project image and
 * patterns before it. The larger reads and writes hold the project lock, while the missing-sample
 * listener has its own mutex because it is fetched later, from a posted job.
 */
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_chunk_manager_detail.h"

#include "store/corvane_find_folder.h"
#include "store/legacy_sample_conversion.h"
#include "store/parameter_document.h"
#include "patterns/pattern_store.h"
#include "engine/program/block_header.h"
#include "store/program_image.h"
#include "store/project_body_reader.h"
#include "store/shared_project_bodies.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <optional>

namespace CORVANE_ZELKO_NUVO {

using namespace chunk_manager_detail;

VekProjectPreset::VekProjectPreset() = default;

// An id outside the table reads as 0, which a caller cannot tell from a stored zero.
float VekProjectPreset::GetParameterValue (int inId) const
{
    if (inId < 0 || inId >= kProjectParameterCount)
        return 0.0f;
    const juce::ScopedLock lock (mProjectLock);
    return mParameterValues[static_cast<size_t> (inId)];
}

// Refuses NaN and infinity as well as unknown ids, and then leaves the table untouched. The size
// of a finite value is not checked.
bool VekProjectPreset::SetParameterValue (int inId, float inValue)
{
    if (inId < 0 || inId >= kProjectParameterCount || ! std::isfinite (inValue))
        return false;
    const juce::ScopedLock lock (mProjectLock);
    mParameterValues[static_cast<size_t> (inId)] = inValue;
    return true;
}

// The whole table is copied under one lock, so the result cannot mix values from before and after
// a SetParameterValues call.
void VekProjectPreset::CopyParameterValues (ProjectParameterValues& outValues) const
{
    const juce::ScopedLock lock (mProjectLock);
    outValues = mParameterValues;
}

// Replaces the table in one locked step. Unlike SetParameterValue it takes the numbers as they
// come, so keeping them finite is up to the caller.
void VekProjectPreset::SetParameterValues (const ProjectParameterValues& inValues)
{
    const juce::ScopedLock lock (mProjectLock);
    mParameterValues = inValues;
}

//==============================================================================
namespace {

// The rest of a stream into memory, bounded.
bool ReadAll (juce::InputStream& inStream, juce::MemoryBlock& outData)
{
    const juce::int64 left = inStream.getNumBytesRemaining();
    if (inStream.getTotalLength() >= 0 && left >= 0)
    {
        // Tested before the block is sized, so a huge stated length is turned down without
        // allocating for it.
        if (left > kPresetMaxBodyBytes)
            return false;
        outData.setSize (static_cast<std::size_t> (left));
        return left == 0 || ReadExactly (inStream, outData.getData(), static_cast<std::size_t> (left));
    }
    // The length is unknown here, so one byte more than the limit is asked for: a body of exactly
    // the limit passes, while a longer one returns limit + 1 and fails. The stream trims outData
    // to the bytes written when it is destroyed.
    juce::MemoryOutputStream out (outData, false);
    return out.writeFromInputStream (inStream, kPresetMaxBodyBytes + 1) <= kPresetMaxBodyBytes;
}

} // namespace

// The shared int holds no information. Its lifetime is the signal: posted jobs keep a weak pointer
// to it and can tell whether the manager still exists.
VekPresetChunkManager::VekPresetChunkManager (ChunkParameterAccess* inParameterHandler)
    : mPatternStore (CreateSparsePatternStore()), mParameterHandler (inParameterHandler), mAlive (std::make_shared<int> (0))
{
    // The default poster looks for a message manager without creating one, so a process that has
    // none gets a line on stderr and the job is dropped. SetMessageThreadPoster replaces it.
    mPostToMessageThread = [] (std::function<void()> inJob) {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (std::move (inJob));
        else
            std::fprintf (stderr, "VekPresetChunkManager (no message thread; missing samples not reported)\n");
    };
}

// Keeps a copy of the table. Until this is called, loading a project resets each chunk parameter
// to 0 instead.
void VekPresetChunkManager::SetParameterDefaults (const ProjectParameterValues& inDefaults)
{
    mDefaults = std::make_unique<ProjectParameterValues> (inDefaults);
}

// Dropping the token makes jobs that are still waiting in the message queue return without
// touching the manager.
VekPresetChunkManager::~VekPresetChunkManager()
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    mAlive.reset();
}

namespace {
// The bytes of a program's stored block that lie inside its place.
int ProgramBlockBytes (const VekProgramPreset& inProgram, const uint8_t* inBlock, int inBlockId)
{
    // The header states one size and the place allows another; the smaller wins, so a reader stays
    // inside the place. A header that says 600 bytes in a place of 512 gives 512.
    return inBlock != nullptr ? std::min (BlockHeader::GetBlockBytes (inBlock), inProgram.GetStoredPlaceBytes (inBlockId)) : 0;
}
} // namespace

// Instrument 0 means the project's own records, 1 to 16 mean the programs, and any other number
// gives null. Programs also need a program section. The pointer refers to stored data that the
// manager does not hand over.
uint8_t* VekPresetChunkManager::GetBlock (int inInstrument, int inBlockId, int* outSize)
{
    // Set first, so the paths that find no block report a size of 0 next to their null pointer.
    if (outSize != nullptr)
        *outSize = 0;
    if (inInstrument == 0)
        return mProject.GetRecords().GetStoredBlock (inBlockId, outSize);
    VekProgramPreset* const program = mProgramSection != nullptr && inInstrument >= 1 && inInstrument <= 16
                                          ? mProgramSection->EditProgramPreset (inInstrument)
                                          : nullptr;
    uint8_t* const block = program != nullptr ? program->GetStoredBlock (inBlockId) : nullptr;
    if (outSize != nullptr)
        *outSize = block != nullptr ? ProgramBlockBytes (*program, block, inBlockId) : 0;
    return block;
}

// Follows the same numbering as the writable overload, but asks the section for the preset through
// GetProgramPreset instead of EditProgramPreset, as reading needs no editable program.
const uint8_t* VekPresetChunkManager::GetBlock (int inInstrument, int inBlockId, int* outSize) const
{
    if (outSize != nullptr)
        *outSize = 0;
    if (inInstrument == 0)
        return mProject.GetRecords().GetStoredBlock (inBlockId, outSize);
    const VekProgramPreset* const program = mProgramSection != nullptr && inInstrument >= 1 && inInstrument <= 16
                                                ? mProgramSection->GetProgramPreset (inInstrument)
                                                : nullptr;
    const uint8_t* const block = program != nullptr ? program->GetStoredBlock (inBlockId) : nullptr;
    if (outSize != nullptr)
        *outSize = block != nullptr ? ProgramBlockBytes (*program, block, inBlockId) : 0;
    return block;
}

// Reads one signed 16-bit word by its index in the block. A missing block or an index past its end
// gives 0, the same as a stored zero.
int VekPresetChunkManager::GetBlockParameterRaw (int inInstrument, int inBlockId, int inParameterIndex) const
{
    const juce::ScopedLock lock (GetProjectLock());
    int bytes = 0;
    const uint8_t* const block = GetBlock (inInstrument, inBlockId, &bytes);
    // The whole word has to fit: in a block of 10 bytes index 4 ends at 2 * 4 + 2 = 10 and is
    // read, while index 5 would end at 12 and gives 0.
    if (block == nullptr || inParameterIndex < 0 || 2 * inParameterIndex + 2 > bytes)
        return 0;
    int16_t word = 0;
    // Copied byte by byte because the block pointer carries no promise of 16-bit alignment.
    std::memcpy (&word, block + 2 * inParameterIndex, sizeof (word));
    return word;
}

void* VekPresetChunkManager::GetLiveBlock (int inInstrument, int inBlockId)
{
    (void) inInstrument;
    (void) inBlockId;
    return nullptr;
}

// The manager keeps ownership. After SwapPatternStore a pointer taken earlier refers to the store
// that was handed back to the swap's caller.
PatternStore* VekPresetChunkManager::GetPatternStore()
{
    return mPatternStore.get();
}

// The old store goes back to the caller, so whatever destroys it does so after the project lock is
// released. Null is accepted, but WriteProjectChunk then returns false until another store is
// swapped in.
std::unique_ptr<PatternStore> VekPresetChunkManager::SwapPatternStore (std::unique_ptr<PatternStore> inStore)
{
    const juce::ScopedLock lock (GetProjectLock());
    std::swap (mPatternStore, inStore);
    return inStore;
}

// The section is kept as a plain pointer and not owned, so it has to stay valid while it is set.
// With null, programs exist only as the raw bytes in mStoredPrograms, which are written back
// unchanged.
void VekPresetChunkManager::SetProgramImageSection (ProgramImageSection* inSection)
{
    mProgramSection = inSection;
}

// Gives a copy of the bytes that LoadProgram last kept, not the program as edited since in the
// section. Instruments count from 1 here and the array from 0.
juce::MemoryBlock VekPresetChunkManager::GetStoredProgramImage (int inInstrument) const
{
    return inInstrument >= 1 && inInstrument <= 16 ? mStoredPrograms[static_cast<size_t> (inInstrument - 1)]
                                                   : juce::MemoryBlock();
}

// Slots count from 0 here, unlike the instrument numbers. The map is returned as a copy, so it can
// be used after the lock is gone.
SamplePathMap VekPresetChunkManager::GetSamplePaths (int inSlot) const
{
    const juce::ScopedLock lock (GetProjectLock());
    return inSlot >= 0 && inSlot < 16 ? mSamplePaths[static_cast<size_t> (inSlot)] : SamplePathMap();
}

void VekPresetChunkManager::SetSamplePaths (int inSlot, const SamplePathMap& inMap)
{
    const juce::ScopedLock lock (GetProjectLock());
    if (inSlot >= 0 && inSlot < 16)
        mSamplePaths[static_cast<size_t> (inSlot)] = inMap;
}

// A folder set here comes before the preset's library root and the global folder in MakeContext;
// an empty file brings those back into play.
void VekPresetChunkManager::SetLibraryFolder (const juce::File& inFolder)
{
    mLibraryFolder = inFolder;
}

// The listener is looked up when a posted report runs, not when the load happens, so a change made
// in between applies to reports still waiting.
void VekPresetChunkManager::SetMissingSampleListener (MissingSampleListener* inListener)
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    mMissingListener = inListener;
}

// An empty function turns reporting off, since ReportMissing returns early without a poster.
void VekPresetChunkManager::SetMessageThreadPoster (std::function<void (std::function<void()>)> inPost)
{
    mPostToMessageThread = std::move (inPost);
}

void VekPresetChunkManager::ReportMissing (std::vector<MissingSample> inMissing)
{
    if (inMissing.empty() || ! mPostToMessageThread)
        return;
    // The loading thread may be the host's state thread or an offline
    // render: nothing is asked there. The message thread hears of it later.
    std::weak_ptr<int> alive = mAlive;
    // std::function needs a copyable callable, so the list sits behind a shared pointer and
    // copying the job does not copy the samples.
    auto shared = std::make_shared<std::vector<MissingSample>> (std::move (inMissing));
    mPostToMessageThread ([this, alive, shared] {
        if (alive.expired())
            return;
        MissingSampleListener* listener = nullptr;
        {
            const std::lock_guard<std::mutex> lock (mListenerMutex);
            if (alive.expired())
                return;
            listener = mMissingListener;
        }
        // Called after the mutex is released, so the listener may call SetMissingSampleListener
        // from its callback without a deadlock.
        if (listener != nullptr)
            listener->OnMissingSamples (*shared);
    });
}

// Settles where sample paths are resolved. The library folder is the first one found among the
// folder set on the manager, the preset's library root, the global folder finder and the preset's
// own folder. It stays empty if the preset has no file either.
SamplePathContext VekPresetChunkManager::MakeContext (const CorvanePreset& inPreset) const
{
    SamplePathContext context;
    if (inPreset.GetFile() != juce::File())
        context.presetFolder = inPreset.GetFile().getParentDirectory();
    context.libraryFolder = mLibraryFolder != juce::File() ? mLibraryFolder : inPreset.GetLibraryRoot();
    if (context.libraryFolder == juce::File())
        if (auto* folders = CorvaneFindFolder::GetInstanceIfExists())
            context.libraryFolder = folders->GetLibraryFolder();
    if (context.libraryFolder == juce::File())
        context.libraryFolder = context.presetFolder;
    return context;
}

float VekPresetChunkManager::GetValue (int inId) const
{
    return mProject.GetParameterValue (inId);
}

// The project table turns down a non-finite value by itself; the same test guards the handler, so
// both keep their previous value.
void VekPresetChunkManager::SetValue (int inId, float inValue)
{
    mProject.SetParameterValue (inId, inValue);
    if (mParameterHandler != nullptr && std::isfinite (inValue))
        mParameterHandler->SetParameterValue (inId, inValue);
}

//==============================================================================
bool VekPresetChunkManager::WriteProjectChunk (juce::OutputStream& outStream, const CorvanePreset& inPreset)
{
    // Held for the whole write, so image, paths, programs and values belong to one state of the
    // project.
    const juce::ScopedLock lock (GetProjectLock());
    if (mPatternStore == nullptr)
        return false;
    // writeShort puts the low byte first, which is the order ParseChunk uses to rebuild the
    // version.
    if (! outStream.writeShort (static_cast<short> (kProjectChunkVersion))
        || ! mProject.WriteProjectImage (outStream, *mPatternStore))
        return false;

    std::vector<uint8_t> paths;
    // The list goes out without a length in front; ParseChunk finds its size from the list's own
    // bytes.
    if (! BuildSamplePathList (mSamplePaths, MakeContext (inPreset), paths)
        || ! outStream.write (paths.data(), paths.size()))
        return false;

    // Each slot is a 4-byte length followed by that many bytes. A length of 0 makes the reader
    // load the slot's default program.
    for (int instrument = 1; instrument <= 16; ++instrument)
    {
        juce::MemoryBlock image;
        if (mProgramSection != nullptr)
        {
            // A present section is the authority, so edits reach the chunk; the stored bytes serve
            // only when there is none.
            if (! mProgramSection->WriteProgramImage (instrument, image))
                return false;
        }
        else if (! mStoredPrograms[static_cast<size_t> (instrument - 1)].isEmpty())
            image = mStoredPrograms[static_cast<size_t> (instrument - 1)];
        else
            image.reset(); // copying an empty block hands memcpy a null pointer in this JUCE
        // ParseChunk refuses a program above this capacity, so writing one would make a chunk that
        // could not be loaded again.
        if (image.getSize() > static_cast<std::size_t> (kProgramImageCapacity)
            || ! outStream.writeInt (static_cast<int> (image.getSize()))
            || ! outStream.write (image.getData(), image.getSize()))
            return false;
    }

    juce::XmlElement root ("VstParams");
    for (int id = 0; id < kChunkParameterCount; ++id)
    {
        auto* parameter = root.createNewChildElement ("VstParam");
        parameter->setAttribute ("id", id);
        juce::String name;
        if (mParameterHandler != nullptr)
        {
            char text[256] = {};
            int length = 0;
            mParameterHandler->GetParameterName (id, text, static_cast<int> (sizeof (text)), length);
            // The reported length is clamped to the buffer less its last byte: a handler that
            // reports 300 gives at most 255 bytes.
            name = juce::String::fromUTF8 (text, juce::jlimit (0, 255, length));
        }
        parameter->setAttribute ("name", name);
        parameter->setAttribute ("value", FormatValue (GetValue (id)));
    }
    // writeString adds a terminating NUL, and that is where ParseChunk stops reading the document.
    return outStream.writeString (root.toString (juce::XmlElement::TextFormat().withoutHeader()));
}

// Checks the chunk and fills outChunk without changing the project. Image, path list and programs
// are kept as pointers, so the bytes behind them have to outlive outChunk: the caller's memory for
// a memory stream, outChunk.bytes for others.
bool VekPresetChunkManager::ParseChunk (juce::InputStream* inStream, const CorvanePreset& inPreset, ParsedChunk& outChunk)
{
    if (inStream == nullptr)
        return false;
    // A chunk already in memory is read where it lies: a copy of the 38 MB
    // image costs more in fresh pages than the whole rest of a restore.
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (inStream))
    {
        const juce::int64 at = memory->getPosition();
        if (memory->getDataSize() - static_cast<std::size_t> (at) > static_cast<std::size_t> (kPresetMaxBodyBytes))
            return false;
        data = static_cast<const uint8_t*> (memory->getData()) + at;
        size = memory->getDataSize() - static_cast<std::size_t> (at);
        // Moved to the end so that the caller finds the stream consumed, just as after the copying
        // branch.
        memory->setPosition (static_cast<juce::int64> (memory->getDataSize()));
    }
    else
    {
        if (! ReadAll (*inStream, outChunk.bytes))
            return false;
        data = static_cast<const uint8_t*> (outChunk.bytes.getData());
        size = outChunk.bytes.getSize();
    }
    // Two bytes of version and four of image length are the least that the reads below need.
    if (size < 6)
        return false;
    // Low byte first: the bytes 6 and 0 give version 6, and 1 and 2 would give 1 + 512 = 513.
    outChunk.version = data[0] | (data[1] << 8);
    if (outChunk.version < kProjectChunkOldestVersion || outChunk.version > kProjectChunkVersion)
    {
        std::fprintf (stderr, "ReadProjectChunk (version %d refused)\n", outChunk.version);
        return false;
    }
    std::size_t position = 2;
    const int32_t imageLength = ReadLE32 (data + position);
    position += 4;
    // The signed test comes first, so a negative length is refused before the casts to an unsigned
    // type could turn it into a huge one. The length is then held against what remains: with 1000
    // bytes in all, at most 994 are left for the image.
    if (imageLength <= static_cast<int32_t> (kProjectImageMagicBytes)
        || static_cast<std::size_t> (imageLength) > kProjectImageCapacity
        || static_cast<std::size_t> (imageLength) > size - position
        || GetProjectImageVersion (data + position, static_cast<std::size_t> (imageLength)) < 1)
        return false;
    outChunk.image = data + position;
    outChunk.imageLength = static_cast<std::size_t> (imageLength);
    position += outChunk.imageLength;

    // From version 6 on the chunk names its samples itself. Older ones leave hasPaths false, which
    // makes ApplyParsedChunk convert the program's legacy samples.
    if (outChunk.version >= 6)
    {
        const std::size_t listSize = GetSamplePathListSize (data + position, size - position);
        // Without a size the start of the programs cannot be found, so the whole chunk is refused.
        if (listSize == 0)
            return false;
        outChunk.hasPaths = true;
        outChunk.pathList = data + position;
        outChunk.pathListLength = listSize;
        // Damage inside a list whose size is known is not fatal. The result is kept, and
        // ApplyParsedChunk logs it and uses the paths that were read.
        outChunk.pathResult = ReadSamplePathList (data + position, listSize, MakeContext (inPreset), outChunk.paths,
                                                  outChunk.missing);
        position += listSize;
    }

    for (int i = 0; i < 16; ++i)
    {
        // Each length is checked against the remainder before it is added, so position cannot pass
        // size and this unsigned subtraction cannot wrap.
        if (size - position < 4)
            return false;
        const int32_t length = ReadLE32 (data + position);
        position += 4;
        if (length < 0 || length > kProgramImageCapacity || static_cast<std::size_t> (length) > size - position)
            return false;
        // An empty block stands for the slot's default program.
        if (length > 0 && mProgramSection != nullptr
            && ! mProgramSection->CheckProgramImage (i + 1, data + position, static_cast<std::size_t> (length)))
            return false;
        outChunk.programs[static_cast<size_t> (i)] = data + position;
        outChunk.programLengths[static_cast<size_t> (i)] = static_cast<std::size_t> (length);
        position += static_cast<std::size_t> (length);
    }

    // The parameter document: up to its NUL (or the end).
    std::size_t textLength = 0;
    while (position + textLength < size && data[position + textLength] != 0)
        ++textLength;
    // Instances that start from the same project read the same document:
    // it is parsed once per process.
    const char* const text = reinterpret_cast<const char*> (data + position);
    const auto document = FindOrParseParameterDocument (text, textLength, [text, textLength] {
        return ReadParameterDocument (text, textLength, kChunkParameterCount);
    });
    // An unreadable document does not refuse the chunk. parametersParsed stays false, and the
    // apply step then leaves out the table and the fix-ups.
    if (document->parsed)
    {
        outChunk.parametersParsed = true;
        outChunk.parameters = document->values;
    }
    return true;
}

// Takes an instrument number from 1 to 16. An empty image selects the default program in the
// section.
void VekPresetChunkManager::LoadProgram (int inInstrument, const uint8_t* inImage, std::size_t inLength)
{
    if (mProgramSection != nullptr)
    {
        if (inLength == 0)
            mProgramSection->LoadDefaultProgram (inInstrument, 0);
        else
            mProgramSection->LoadProgramImage (inInstrument, inImage, inLength);
    }
    // Kept even when a section took the image, so that GetStoredProgramImage can return it.
    mStoredPrograms[static_cast<size_t> (inInstrument - 1)].replaceAll (inImage, inLength);
}

// The match is exact and case-sensitive; any other name, the empty one included, gives 0.
int GetGeneratorKind (const juce::String& inName)
{
    if (inName == "Analog")
        return 1;
    if (inName == "Physical Model")
        return 2;
    if (inName == "Sample")
        return 3;
    return 0;
}

// Fills values 3096 to 3111 with one generator kind per slot, and on request 3114 with the tempo.
// A preset that is not a VekPreset leaves the generator values as they are.
void VekPresetChunkManager::ReadInstrumentGenerators (const CorvanePreset& inPreset, bool inWithTempo)
{
    const auto* vek = dynamic_cast<const VekPreset*> (&inPreset);
    if (vek != nullptr)
        for (int i = 0; i < 16; ++i)
            SetValue (3096 + i, static_cast<float> (GetGeneratorKind (vek->GetInstrumentAttribute (i, "Generator"))));
    if (inWithTempo)
    {
        // 10-300 BPM; 0 (absent) lets the fix-ups choose.
        const double bpm = inPreset.GetAttribute ("ProjectBPM").getDoubleValue();
        const bool valid = std::isfinite (bpm) && bpm >= 10.0 && bpm <= 300.0;
        // Maps 10 to 300 BPM onto 0 to 1: 120 BPM gives 110 / 290, about 0.379, and 300 gives 1.
        SetValue (3114, valid ? static_cast<float> ((bpm - 10.0) / 290.0) : 0.0f);
    }
}

// Works on the program that the section holds now, so the slot's program has to be loaded first.
// The slot counts from 0 and becomes an instrument number by adding 1. Samples that cannot be
// found are added to ioMissing.
void VekPresetChunkManager::ConvertLegacyProgram (int inSlot, CorvanePreset& ioDestination, int inDestinationSlot,
                                                  const CorvanePreset* inSource, int inSourceSlot,
                                                  std::vector<MissingSample>& ioMissing)
{
    auto* destination = dynamic_cast<VekPreset*> (&ioDestination);
    const auto* source = dynamic_cast<const VekPreset*> (inSource);
    const VekProgramPreset* program = mProgramSection != nullptr ? mProgramSection->GetProgramPreset (inSlot + 1) : nullptr;
    SamplePathMap& map = mSamplePaths[static_cast<size_t> (inSlot)];
    if (program == nullptr || ! HasLegacySampleOscillator (*program))
    {
        // Nothing to convert; the old sample attributes go all the same.
        map.clear();
        if (destination != nullptr)
        {
            for (int k = 0; k < 6; ++k)
                destination->RemoveInstrumentAttribute (inDestinationSlot, "SAMPLE_PATH_" + juce::String (k), {}, false);
            destination->RemoveInstrumentAttribute (inDestinationSlot, "ROOT_PATH", {}, false);
        }
        return;
    }
    // Asked for only after a legacy oscillator was found, so other programs are merely read.
    VekProgramPreset* editable = mProgramSection->EditProgramPreset (inSlot + 1);
    if (editable == nullptr)
        return;
    const juce::File library = MakeContext (ioDestination).libraryFolder;
    ConvertLegacySamples (mProject, *editable, inSlot + 1, destination, inDestinationSlot, source, inSourceSlot, library,
                          map, ioMissing);
}

// Sets only the ids for which the document had a value; the rest keep what was set before the
// call. The range is cut off at kChunkParameterCount.
void VekPresetChunkManager::ApplyParameterTable (const ParsedChunk& inChunk, int inFirst, int inCount)
{
    for (int id = inFirst; id < inFirst + inCount && id < kChunkParameterCount; ++id)
    {
        // These two ids are not taken from the document, so they keep the value they had before
        // this step.
        if (id == 767 || id == 768)
            continue;
        const auto& value = inChunk.parameters[static_cast<size_t> (id)];
        if (value.has_value())
            SetValue (id, *value);
    }
}

bool VekPresetChunkManager::ReadProjectChunk (juce::InputStream* inStream, CorvanePreset& inPreset)
{
    return ReadProjectChunkInto (inStream, inPreset, nullptr);
}

// A null stream loads the default project. A false result comes from a missing pattern store or a
// refused image or chunk, before values, paths or programs are touched.
bool VekPresetChunkManager::ReadProjectChunkInto (juce::InputStream* inStream, CorvanePreset& inPreset,
                                                  PatternStore* inPatternTarget)
{
    const juce::ScopedLock lock (GetProjectLock());
    // A caller can have the patterns loaded into a store of its own while everything else goes
    // into this manager.
    PatternStore* patterns = inPatternTarget != nullptr ? inPatternTarget : mPatternStore.get();
    if (patterns == nullptr)
        return false;

    auto resetValues = [this] {
        for (int id = 0; id < kChunkParameterCount; ++id)
            SetValue (id, mDefaults != nullptr ? (*mDefaults)[static_cast<size_t> (id)] : 0.0f);
    };

    if (inStream == nullptr)
    {
        // The default project: default image, default programs, default values.
        if (! mProject.LoadProjectImage (nullptr, *patterns))
            return false;
        resetValues();
        for (int instrument = 1; instrument <= 16; ++instrument)
        {
            if (mProgramSection != nullptr)
                mProgramSection->LoadDefaultProgram (instrument, 0);
            // Dropped so that no bytes of the previous project are written back when there is no
            // section.
            mStoredPrograms[static_cast<size_t> (instrument - 1)].reset();
        }
        for (auto& map : mSamplePaths)
            map.clear();
        return true;
    }

    // Everything is read and checked before the first change.
    auto chunk = std::make_unique<ParsedChunk>();
    if (! ParseChunk (inStream, inPreset, *chunk))
    {
        std::fprintf (stderr, "ReadProjectChunk (damaged or foreign chunk refused; the project is kept)\n");
        return false;
    }
    // The last step that can refuse. It comes before ApplyParsedChunk, which has no way to report
    // failure.
    if (! mProject.LoadProjectImageBytes (chunk->image, chunk->imageLength, *patterns))
    {
        std::fprintf (stderr, "ReadProjectChunk (project image refused; the project is kept)\n");
        return false;
    }
    // All 64 bits are set because this route has no record of which patterns hold cells; the
    // staged routes pass a mask taken from their body.
    ApplyParsedChunk (*chunk, inPreset, *patterns, ~uint64_t {0});
    return true;
}

// Expects the project image and patterns to be loaded already. The order matters, as later steps
// override earlier ones: defaults, then generators and tempo from the preset, then paths and
// programs, then the parameter table, and last the fix-ups.
void VekPresetChunkManager::ApplyParsedChunk (ParsedChunk& ioChunk, CorvanePreset& inPreset, PatternStore& ioPatterns,
                                              uint64_t inPatternsWithCells)
{
    auto* const chunk = &ioChunk;
    auto* const patterns = &ioPatterns;
    for (int id = 0; id < kChunkParameterCount; ++id)
        SetValue (id, mDefaults != nullptr ? (*mDefaults)[static_cast<size_t> (id)] : 0.0f);
    ReadInstrumentGenerators (inPreset, true);
    if (chunk->hasPaths)
    {
        if (chunk->pathResult != 0)
            std::fprintf (stderr, "ReadProjectChunk (damaged sample path list; the paths read so far are kept)\n");
        // Copied rather than moved, so CountStagedSamples still gives the right count for a staged
        // chunk after it was applied.
        mSamplePaths = chunk->paths;
    }
    else
        for (auto& map : mSamplePaths)
            map.clear(); // older chunks name their samples in the preset's attributes

    for (int i = 0; i < 16; ++i)
    {
        // Has to come before the conversion below, which inspects the program now in the slot.
        LoadProgram (i + 1, chunk->programs[static_cast<size_t> (i)], chunk->programLengths[static_cast<size_t> (i)]);
        if (! chunk->hasPaths)
            ConvertLegacyProgram (i, inPreset, i, nullptr, -1, chunk->missing);
    }

    if (chunk->parametersParsed)
    {
        // The fix-ups come after the table because they would otherwise work on defaults that the
        // table then overwrites.
        ApplyParameterTable (*chunk, 0, kChunkParameterCount);
        ApplyProjectFixups (chunk->version, inPreset, patterns, inPatternsWithCells);
        ApplyPatternFixups (chunk->version, -1, -1, -1, *patterns, true);
    }
    // Sent once, after the legacy conversions have added their finds. The list is moved out of the
    // chunk, so it is empty afterwards.
    ReportMissing (std::move (chunk->missing));
}

// Keeps the unpacked body together with the parse result that points into it; the parsed part is
// of no use once the body is gone.
struct StagedProjectChunk
{
    StagedProjectBody body;
    std::unique_ptr<VekPresetChunkManager::ParsedChunk> parsed;
};

// Prepares a load without changing the project: it unpacks the body, parses the rest and returns
// both for ApplyStagedProjectChunk. A refused body gives null.
std::shared_ptr<StagedProjectChunk> VekPresetChunkManager::StageProjectChunk (const uint8_t* inBody, std::size_t inSize,
                                                                             bool inCompressed, const CorvanePreset& inPreset)
{
    auto staged = std::make_shared<StagedProjectChunk>();
    if (! StageProjectBody (inBody, inSize, inCompressed, staged->body))
    {
        std::fprintf (stderr, "ReadProjectChunk (damaged or foreign chunk refused; the project is kept)\n");
        return nullptr;
    }
    // What is left of the body is checked as a whole read checks it; the
    // parsed parts point into the staged bytes, which stay with them.
    staged->parsed = std::make_unique<ParsedChunk>();
    // The last argument tells the stream not to copy, so ParseChunk's pointers lead into the
    // staged body and not into this short-lived stream.
    juce::MemoryInputStream rest (staged->body.body.data(), staged->body.body.size(), false);
    // Taken only now, so the unpacking above runs without blocking other users of the project.
    // Parsing needs it for the library folder and the program section.
    const juce::ScopedLock lock (GetProjectLock());
    if (! ParseChunk (&rest, inPreset, *staged->parsed))
    {
        std::fprintf (stderr, "ReadProjectChunk (damaged or foreign chunk refused; the project is kept)\n");
        return nullptr;
    }
    return staged;
}

// Loads from a body that other instances may use too. It is taken as const, and what differs per
// instance goes into the local ParsedChunk.
bool VekPresetChunkManager::ReadSharedProjectChunk (const SharedProjectBody& inBody, CorvanePreset& inPreset)
{
    const juce::ScopedLock lock (GetProjectLock());
    if (mPatternStore == nullptr)
        return false;
    // Parsed for this instance (its library folder and programs), pointing
    // into the shared bytes, which outlive this call.
    ParsedChunk parsed;
    juce::MemoryInputStream rest (inBody.staged.body.data(), inBody.staged.body.size(), false);
    if (! ParseChunk (&rest, inPreset, parsed))
    {
        std::fprintf (stderr, "ReadProjectChunk (damaged or foreign chunk refused; the project is kept)\n");
        return false;
    }
    // Loads the records alone, as the patterns come from the staged body. A refusal here comes
    // before the pattern store has been touched.
    if (! mProject.LoadProjectRecordsBytes (parsed.image, parsed.imageLength))
    {
        std::fprintf (stderr, "ReadProjectChunk (project image refused; the project is kept)\n");
        return false;
    }
    // Written before the apply step, whose fix-ups work on the patterns in this store.
    WriteStagedPatterns (inBody.staged, *mPatternStore);
    ApplyParsedChunk (parsed, inPreset, *mPatternStore, StagedPatternsWithCells (inBody.staged));
    return true;
}

// Counts the entries marked as existing over all slots. A chunk older than version 6 has no path
// list and so gives 0, even if its programs use samples.
int VekPresetChunkManager::CountStagedSamples (const StagedProjectChunk& inChunk)
{
    if (inChunk.parsed == nullptr)
        return 0;
    int count = 0;
    for (const SamplePathMap& map : inChunk.parsed->paths)
        for (const auto& entry : map)
            count += entry.second.exists ? 1 : 0;
    return count;
}

// Puts a chunk from StageProjectChunk into the project. Without a pattern store or a parse result
// it returns with nothing changed, and the caller is not told.
void VekPresetChunkManager::ApplyStagedProjectChunk (StagedProjectChunk& ioChunk, CorvanePreset& inPreset)
{
    const juce::ScopedLock lock (GetProjectLock());
    if (mPatternStore == nullptr || ioChunk.parsed == nullptr)
        return;
    // Checked when staged: neither can be refused now.
    mProject.LoadProjectRecordsBytes (ioChunk.parsed->image, ioChunk.parsed->imageLength);
    WriteStagedPatterns (ioChunk.body, *mPatternStore);
    // Moves the list of missing samples out of the staged chunk, so applying the same chunk again
    // does not report those from its path list a second time.
    ApplyParsedChunk (*ioChunk.parsed, inPreset, *mPatternStore, StagedPatternsWithCells (ioChunk.body));
}

} // namespace CORVANE_ZELKO_NUVO

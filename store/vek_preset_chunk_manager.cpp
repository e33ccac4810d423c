#include "store/vek_preset_chunk_manager.h"

#include "platform/xml/guarded_xml.h"
#include "store/corvane_find_folder.h"
#include "store/legacy_sample_conversion.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/project_body_reader.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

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

//==============================================================================
namespace {

constexpr int kHiHatClosed = 3;
constexpr int kHiHatOpen = 4;

bool ReadExactly (juce::InputStream& inStream, void* outBuffer, std::size_t inCount)
{
    auto* bytes = static_cast<char*> (outBuffer);
    std::size_t done = 0;
    while (done < inCount)
    {
        const int got = inStream.read (bytes + done, static_cast<int> (juce::jmin<std::size_t> (inCount - done, 1u << 30)));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t> (got);
    }
    return true;
}

// The rest of a stream into memory, bounded.
bool ReadAll (juce::InputStream& inStream, juce::MemoryBlock& outData)
{
    const juce::int64 left = inStream.getNumBytesRemaining();
    if (inStream.getTotalLength() >= 0 && left >= 0)
    {
        if (left > kPresetMaxBodyBytes)
            return false;
        outData.setSize (static_cast<std::size_t> (left));
        return left == 0 || ReadExactly (inStream, outData.getData(), static_cast<std::size_t> (left));
    }
    juce::MemoryOutputStream out (outData, false);
    return out.writeFromInputStream (inStream, kPresetMaxBodyBytes + 1) <= kPresetMaxBodyBytes;
}

int32_t ReadLE32 (const uint8_t* inBytes)
{
    return static_cast<int32_t> (juce::ByteOrder::littleEndianInt (inBytes));
}

juce::String FormatValue (float inValue)
{
    // Nine significant digits bring every float back exactly.
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (inValue));
    return text;
}

} // namespace

struct VekPresetChunkManager::ParsedChunk
{
    juce::MemoryBlock bytes; // empty when the chunk is read where it lies
    int version = 0;
    const uint8_t* image = nullptr;
    std::size_t imageLength = 0;
    bool hasPaths = false;
    int pathResult = 0;
    SamplePathMaps paths;
    std::vector<MissingSample> missing;
    const uint8_t* pathList = nullptr;
    std::size_t pathListLength = 0;
    std::array<const uint8_t*, 16> programs {};
    std::array<std::size_t, 16> programLengths {};
    bool parametersParsed = false;
    std::vector<std::optional<float>> parameters;
};

VekPresetChunkManager::VekPresetChunkManager (ChunkParameterAccess* inParameterHandler)
    : mPatternStore (CreateSparsePatternStore()), mParameterHandler (inParameterHandler), mAlive (std::make_shared<int> (0))
{
    mPostToMessageThread = [] (std::function<void()> inJob) {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (std::move (inJob));
        else
            std::fprintf (stderr, "VekPresetChunkManager (no message thread; missing samples not reported)\n");
    };
}

void VekPresetChunkManager::SetParameterDefaults (const ProjectParameterValues& inDefaults)
{
    mDefaults = std::make_unique<ProjectParameterValues> (inDefaults);
}

VekPresetChunkManager::~VekPresetChunkManager()
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    mAlive.reset();
}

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

void VekPresetChunkManager::SetProgramImageSection (ProgramImageSection* inSection)
{
    mProgramSection = inSection;
}

juce::MemoryBlock VekPresetChunkManager::GetStoredProgramImage (int inInstrument) const
{
    return inInstrument >= 1 && inInstrument <= 16 ? mStoredPrograms[static_cast<size_t> (inInstrument - 1)]
                                                   : juce::MemoryBlock();
}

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

void VekPresetChunkManager::SetLibraryFolder (const juce::File& inFolder)
{
    mLibraryFolder = inFolder;
}

void VekPresetChunkManager::SetMissingSampleListener (MissingSampleListener* inListener)
{
    const std::lock_guard<std::mutex> lock (mListenerMutex);
    mMissingListener = inListener;
}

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
        if (listener != nullptr)
            listener->OnMissingSamples (*shared);
    });
}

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

void VekPresetChunkManager::SetValue (int inId, float inValue)
{
    mProject.SetParameterValue (inId, inValue);
    if (mParameterHandler != nullptr && std::isfinite (inValue))
        mParameterHandler->SetParameterValue (inId, inValue);
}

//==============================================================================
bool VekPresetChunkManager::WriteProjectChunk (juce::OutputStream& outStream, const CorvanePreset& inPreset)
{
    const juce::ScopedLock lock (GetProjectLock());
    if (mPatternStore == nullptr)
        return false;
    if (! outStream.writeShort (static_cast<short> (kProjectChunkVersion))
        || ! mProject.WriteProjectImage (outStream, *mPatternStore))
        return false;

    std::vector<uint8_t> paths;
    if (! BuildSamplePathList (mSamplePaths, MakeContext (inPreset), paths)
        || ! outStream.write (paths.data(), paths.size()))
        return false;

    for (int instrument = 1; instrument <= 16; ++instrument)
    {
        juce::MemoryBlock image;
        if (mProgramSection != nullptr)
        {
            if (! mProgramSection->WriteProgramImage (instrument, image))
                return false;
        }
        else if (! mStoredPrograms[static_cast<size_t> (instrument - 1)].isEmpty())
            image = mStoredPrograms[static_cast<size_t> (instrument - 1)];
        else
            image.reset(); // copying an empty block hands memcpy a null pointer in this JUCE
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
            name = juce::String::fromUTF8 (text, juce::jlimit (0, 255, length));
        }
        parameter->setAttribute ("name", name);
        parameter->setAttribute ("value", FormatValue (GetValue (id)));
    }
    return outStream.writeString (root.toString (juce::XmlElement::TextFormat().withoutHeader()));
}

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
        memory->setPosition (static_cast<juce::int64> (memory->getDataSize()));
    }
    else
    {
        if (! ReadAll (*inStream, outChunk.bytes))
            return false;
        data = static_cast<const uint8_t*> (outChunk.bytes.getData());
        size = outChunk.bytes.getSize();
    }
    if (size < 6)
        return false;
    outChunk.version = data[0] | (data[1] << 8);
    if (outChunk.version < kProjectChunkOldestVersion || outChunk.version > kProjectChunkVersion)
    {
        std::fprintf (stderr, "ReadProjectChunk (version %d refused)\n", outChunk.version);
        return false;
    }
    std::size_t position = 2;
    const int32_t imageLength = ReadLE32 (data + position);
    position += 4;
    if (imageLength <= static_cast<int32_t> (kProjectImageMagicBytes)
        || static_cast<std::size_t> (imageLength) > kProjectImageCapacity
        || static_cast<std::size_t> (imageLength) > size - position
        || GetProjectImageVersion (data + position, static_cast<std::size_t> (imageLength)) < 1)
        return false;
    outChunk.image = data + position;
    outChunk.imageLength = static_cast<std::size_t> (imageLength);
    position += outChunk.imageLength;

    if (outChunk.version >= 6)
    {
        const std::size_t listSize = GetSamplePathListSize (data + position, size - position);
        if (listSize == 0)
            return false;
        outChunk.hasPaths = true;
        outChunk.pathList = data + position;
        outChunk.pathListLength = listSize;
        outChunk.pathResult = ReadSamplePathList (data + position, listSize, MakeContext (inPreset), outChunk.paths,
                                                  outChunk.missing);
        position += listSize;
    }

    for (int i = 0; i < 16; ++i)
    {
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
    XmlReadLimits limits;
    limits.maxBytes = 16 * 1024 * 1024;
    const XmlReadResult document = ParseXmlText (reinterpret_cast<const char*> (data + position), textLength, limits);
    if (document.root != nullptr)
    {
        outChunk.parametersParsed = true;
        outChunk.parameters.assign (kChunkParameterCount, std::nullopt);
        for (auto* child : document.root->getChildIterator())
        {
            const int id = child->getIntAttribute ("id", -1);
            const double value = child->getDoubleAttribute ("value", 0.0);
            if (id >= 0 && id < kChunkParameterCount && std::isfinite (value))
                outChunk.parameters[static_cast<size_t> (id)] = static_cast<float> (value);
        }
    }
    return true;
}

void VekPresetChunkManager::LoadProgram (int inInstrument, const uint8_t* inImage, std::size_t inLength)
{
    if (mProgramSection != nullptr)
    {
        if (inLength == 0)
            mProgramSection->LoadDefaultProgram (inInstrument, 0);
        else
            mProgramSection->LoadProgramImage (inInstrument, inImage, inLength);
    }
    mStoredPrograms[static_cast<size_t> (inInstrument - 1)].replaceAll (inImage, inLength);
}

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
        SetValue (3114, valid ? static_cast<float> ((bpm - 10.0) / 290.0) : 0.0f);
    }
}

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
    VekProgramPreset* editable = mProgramSection->EditProgramPreset (inSlot + 1);
    if (editable == nullptr)
        return;
    const juce::File library = MakeContext (ioDestination).libraryFolder;
    ConvertLegacySamples (mProject, *editable, inSlot + 1, destination, inDestinationSlot, source, inSourceSlot, library,
                          map, ioMissing);
}

void VekPresetChunkManager::ApplyParameterTable (const ParsedChunk& inChunk, int inFirst, int inCount)
{
    for (int id = inFirst; id < inFirst + inCount && id < kChunkParameterCount; ++id)
    {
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

bool VekPresetChunkManager::ReadProjectChunkInto (juce::InputStream* inStream, CorvanePreset& inPreset,
                                                  PatternStore* inPatternTarget)
{
    const juce::ScopedLock lock (GetProjectLock());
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
    if (! mProject.LoadProjectImageBytes (chunk->image, chunk->imageLength, *patterns))
    {
        std::fprintf (stderr, "ReadProjectChunk (project image refused; the project is kept)\n");
        return false;
    }
    ApplyParsedChunk (*chunk, inPreset, *patterns, ~uint64_t {0});
    return true;
}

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
        mSamplePaths = chunk->paths;
    }
    else
        for (auto& map : mSamplePaths)
            map.clear(); // older chunks name their samples in the preset's attributes

    for (int i = 0; i < 16; ++i)
    {
        LoadProgram (i + 1, chunk->programs[static_cast<size_t> (i)], chunk->programLengths[static_cast<size_t> (i)]);
        if (! chunk->hasPaths)
            ConvertLegacyProgram (i, inPreset, i, nullptr, -1, chunk->missing);
    }

    if (chunk->parametersParsed)
    {
        ApplyParameterTable (*chunk, 0, kChunkParameterCount);
        ApplyProjectFixups (chunk->version, inPreset, patterns, inPatternsWithCells);
        ApplyPatternFixups (chunk->version, -1, -1, -1, *patterns, true);
    }
    ReportMissing (std::move (chunk->missing));
}

struct StagedProjectChunk
{
    StagedProjectBody body;
    std::unique_ptr<VekPresetChunkManager::ParsedChunk> parsed;
};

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
    juce::MemoryInputStream rest (staged->body.body.data(), staged->body.body.size(), false);
    const juce::ScopedLock lock (GetProjectLock());
    if (! ParseChunk (&rest, inPreset, *staged->parsed))
    {
        std::fprintf (stderr, "ReadProjectChunk (damaged or foreign chunk refused; the project is kept)\n");
        return nullptr;
    }
    return staged;
}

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

void VekPresetChunkManager::ApplyStagedProjectChunk (StagedProjectChunk& ioChunk, CorvanePreset& inPreset)
{
    const juce::ScopedLock lock (GetProjectLock());
    if (mPatternStore == nullptr || ioChunk.parsed == nullptr)
        return;
    // Checked when staged: neither can be refused now.
    mProject.LoadProjectRecordsBytes (ioChunk.parsed->image, ioChunk.parsed->imageLength);
    WriteStagedPatterns (ioChunk.body, *mPatternStore);
    ApplyParsedChunk (*ioChunk.parsed, inPreset, *mPatternStore, StagedPatternsWithCells (ioChunk.body));
}

float QuantizePitchValue (float inValue)
{
    // The single and double precision steps are those of the older build.
    const float raw = std::trunc (inValue * 16256.0f);
    const float normalised = raw / 16256.0f;
    const double semitones = std::trunc ((static_cast<double> (normalised) - 0.5) * 48.0);
    const float shifted = static_cast<float> (semitones) + 24.0f;
    return static_cast<float> (static_cast<double> (shifted) / 48.0);
}

int VekPresetChunkManager::GetPitchKind (int inInstrument, int inSlot) const
{
    if (mProgramSection == nullptr)
        return 0;
    const int kind = mProgramSection->GetAssignPitchKind (inInstrument + 1, inSlot);
    return kind == 1 || kind == 2 ? kind : 0;
}

void VekPresetChunkManager::ApplyProjectFixups (int inVersion, const CorvanePreset& inPreset, PatternStore* ioPatterns,
                                                uint64_t inPatternsWithCells)
{
    if (inVersion < 2)
    {
        SetValue (1636, 0.0f);
        SetValue (1635, 1.0f);
        SetValue (1634, 1.0f);
    }
    for (int k = 0; k < 4; ++k)
    {
        const int word = mProject.GetRecords().GetProjectBlockWord (1164 + k, 11);
        if (word >= 0)
            SetValue (834 + k, static_cast<float> (static_cast<int8_t> ((word >> 8) & 0xFF) - 22));
    }
    SetValue (3124, 0.0f);
    SetValue (110, 1.0f);
    for (int i = 0; i < 16; ++i)
        ApplyInstrumentFixups (i, inPreset, i, ioPatterns, inPatternsWithCells);

    if (inVersion < 4)
    {
        // Older projects paired closed and open hi-hats by their order.
        std::array<bool, 16> paired {};
        int pairs = 0;
        for (int a = 0; a < 16; ++a)
        {
            if (paired[static_cast<size_t> (a)])
                continue;
            const int category = static_cast<int> (GetValue (3080 + a));
            if (category != kHiHatClosed && category != kHiHatOpen)
                continue;
            const int wanted = category == kHiHatClosed ? kHiHatOpen : kHiHatClosed;
            for (int b = a + 1; b < 16; ++b)
                if (! paired[static_cast<size_t> (b)] && static_cast<int> (GetValue (3080 + b)) == wanted)
                {
                    ++pairs;
                    SetValue (2375 + a, static_cast<float> (pairs));
                    SetValue (2375 + b, static_cast<float> (pairs));
                    paired[static_cast<size_t> (a)] = paired[static_cast<size_t> (b)] = true;
                    break;
                }
        }
    }

    if (GetValue (3114) == 0.0f)
        SetValue (3114, GetValue (1) != 0.0f ? GetValue (1) : 11.0f / 29.0f);
}

void VekPresetChunkManager::ApplyInstrumentFixups (int inInstrument, const CorvanePreset& inPreset, int inAttributeSlot,
                                                   PatternStore* ioPatterns, uint64_t inPatternsWithCells)
{
    const int i = inInstrument;
    // What the first knob drives decides how the track's motion is kept.
    const int pitchKind = GetPitchKind (i, 0);
    SetValue (3171 + i, static_cast<float> (pitchKind));
    if (ioPatterns != nullptr)
        RebuildTrackMasks (*ioPatterns, i, pitchKind != 0, inPatternsWithCells);

    if (mProgramSection != nullptr)
        for (int insert = 0; insert < 2; ++insert)
        {
            const int kind = mProgramSection->GetInsertEffectKind (i + 1, insert);
            if (kind >= 0)
                SetValue ((insert == 0 ? 838 : 854) + i, static_cast<float> (static_cast<int8_t> (kind & 0xFF) - 22));
        }

    const int programVersion = mProgramSection != nullptr ? mProgramSection->GetProgramImageVersion (i + 1) : 6;
    if (programVersion <= 2)
    {
        SetValue (287 + i, 0.0f);
        SetValue (303 + i, 0.0f);
        SetValue (319 + i, 0.0f);
        SetValue (770 + i, 143.0f);
        SetValue (786 + i, 159.0f);
        SetValue (802 + i, 175.0f);
    }
    else if (programVersion == 3)
    {
        for (int base : { 770, 786, 802 })
            SetValue (base + i, GetValue (base + i) - static_cast<float> (i));
    }
    else if (programVersion == 4)
    {
        for (auto [a, b] : { std::pair<int, int> { 770, 335 }, { 786, 351 }, { 802, 367 } })
        {
            const float first = GetValue (a + i);
            SetValue (a + i, GetValue (b + i));
            SetValue (b + i, first);
        }
    }
    SetValue (7 + i, 0.0f);
    SetValue (23 + i, 0.0f);
    if (GetValue (3096 + i) == 0.0f)
        SetValue (3096 + i, 1.0f);

    const auto* vek = dynamic_cast<const VekPreset*> (&inPreset);
    const juce::String drum = vek != nullptr ? vek->GetInstrumentAttribute (inAttributeSlot, "Drum") : juce::String();
    int category = 18;
    if (inPreset.GetXmlVersion() < 2)
    {
        category = drum.getIntValue();
        if (category == 0)
            category = 18;
    }
    else
        category = GetDrumCategoryIndex (drum);
    SetValue (3080 + i, static_cast<float> (juce::jlimit (0, 18, category)));
}

void VekPresetChunkManager::ApplyPatternFixups (int inVersion, int inBank, int inPattern, int inInstrument,
                                                PatternStore& ioPatterns, bool inWithKnobs)
{
    constexpr int kPitchChannel = kMotionChannel_ASSIGN_FIRST;
    if (inVersion < 3)
    {
        // Older builds kept one pitch value per step: it holds for the whole step.
        for (int track = 0; track < kPatternTrackCount; ++track)
        {
            if ((inInstrument >= 0 && track != inInstrument) || GetPitchKind (track, 0) == 0)
                continue;
            for (int bank = 0; bank < kPatternBankCount; ++bank)
                for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
                {
                    if ((inBank >= 0 && bank != inBank) || (inPattern >= 0 && pattern != inPattern))
                        continue;
                    for (int step = 0; step < kPatternStepCount; ++step)
                    {
                        const RecallCell* cell = FindCell (ioPatterns, bank, pattern, track, step);
                        if (cell == nullptr)
                            continue;
                        const float first = cell->mMotion[kPitchChannel][0];
                        for (int sub = 1; sub < kMotionSubStepCount; ++sub)
                            SetStepChannelValue (ioPatterns, kPitchChannel, bank, pattern, track, step, sub, first);
                    }
                }
        }
    }
    // Only what was just read: a value quantised twice drops a semitone, so
    // the patterns the project already had are left alone.
    if (inVersion < 4)
        QuantizePitchMotion (ioPatterns, inBank, inPattern, inInstrument, inWithKnobs);
}

void VekPresetChunkManager::QuantizePitchMotion (PatternStore& ioPatterns, int inBank, int inPattern, int inInstrument,
                                                 bool inWithKnobs)
{
    // Each pitch knob's own motion channel is tested and rewritten, and its
    // own knob value requantised once.
    constexpr int kKnobBases[6] = { 143, 159, 175, 287, 303, 319 };
    for (int track = 0; track < kPatternTrackCount; ++track)
        for (int slot = 0; slot < 6; ++slot)
        {
            if ((inInstrument >= 0 && track != inInstrument) || GetPitchKind (track, slot) == 0)
                continue;
            const int channel = kMotionChannel_ASSIGN_FIRST + slot;
            for (int bank = 0; bank < kPatternBankCount; ++bank)
                for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
                {
                    if ((inBank >= 0 && bank != inBank) || (inPattern >= 0 && pattern != inPattern)
                        || ! IsChannelUsedInTrack (ioPatterns, bank, pattern, track, channel))
                        continue;
                    for (int step = 0; step < kPatternStepCount; ++step)
                    {
                        RecallCell* cell = FindCell (ioPatterns, bank, pattern, track, step);
                        if (cell == nullptr)
                            continue;
                        for (FoldedMotionValue& stored : cell->mMotion[channel])
                        {
                            const float value = stored;
                            if (value != kMotionNoValue && std::isfinite (value))
                                stored = QuantizePitchValue (value);
                        }
                    }
                }
            // The knob values come with a whole read only.
            if (inWithKnobs)
            {
                const int knob = kKnobBases[slot] + track;
                SetValue (knob, QuantizePitchValue (GetValue (knob)));
            }
        }
}

//==============================================================================
void VekPresetChunkManager::WritePitchReport (bool inDetail, juce::OutputStream& outText, int outCounts[5])
{
    constexpr int kKnobBases[6] = { 143, 159, 175, 287, 303, 319 };
    for (int i = 0; i < 5; ++i)
        outCounts[i] = 0;
    const juce::ScopedLock lock (GetProjectLock());
    juce::String noPitch, multiple, multiHandling;
    for (int n = 0; n < 16; ++n)
    {
        const VekProgramPreset* program = mProgramSection != nullptr ? mProgramSection->GetProgramPreset (n + 1) : nullptr;
        if (inDetail)
        {
            outText.writeString ("\tDrum " + juce::String (n + 1) + "\n");
            for (int k = 0; k < 6; ++k)
            {
                const int id = kKnobBases[k] + n;
                const float value = mParameterTexts != nullptr ? mParameterTexts->GetParameterValue (id) : GetValue (id);
                const juce::String text = mParameterTexts != nullptr ? mParameterTexts->GetParameterText (id) : FormatValue (value);
                outText.writeString ("\t\tParam " + juce::String (k + 1) + ": " + FormatValue (value) + ": " + text + "\n");
            }
        }
        if (program == nullptr)
            continue;
        int pitchSlots = 0;
        bool multiSlot = false;
        for (int slot = 0; slot < 6; ++slot)
        {
            bool notPitch = true;
            int ranges = 0;
            const int pitches = program->WriteAssignPitchReport (slot, inDetail ? &outText : nullptr, &notPitch, &ranges, inDetail);
            pitchSlots += notPitch ? 0 : 1;
            outCounts[3] += pitches;
            outCounts[4] += program->GetAssignPitchKind (slot) == 1 ? 1 : 0;
            if (pitches > 1)
            {
                ++outCounts[2];
                multiSlot = true;
            }
        }
        const juce::String mark = " [" + juce::String (n + 1) + "] ";
        if (pitchSlots == 0)
        {
            ++outCounts[0];
            noPitch << mark;
        }
        else if (pitchSlots > 1)
        {
            ++outCounts[1];
            multiple << mark;
        }
        if (multiSlot)
            multiHandling << mark;
    }
    if (! inDetail)
    {
        outText.writeString ("\tInstrument with no pitch: " + juce::String (outCounts[0]) + noPitch + "\n");
        outText.writeString ("\tInstrument with multiple param pitch: " + juce::String (outCounts[1]) + multiple + "\n");
        outText.writeString ("\tInstrument with param handling multi pitch: " + juce::String (outCounts[2]) + multiHandling + "\n");
    }
}

//==============================================================================
bool VekPresetChunkManager::ReadInstrumentFromChunk (juce::InputStream& inStream, int inSourceSlot, int inDestinationSlot,
                                                     const CorvanePreset& inSource, CorvanePreset& ioDestination)
{
    if (inSourceSlot < 0 || inSourceSlot > 15 || inDestinationSlot < 0 || inDestinationSlot > 15)
        return false;
    const juce::ScopedLock lock (GetProjectLock());
    auto chunk = std::make_unique<ParsedChunk>();
    if (! ParseChunk (&inStream, inSource, *chunk))
        return false;
    const int a = inSourceSlot, b = inDestinationSlot;
    if (const auto* source = dynamic_cast<const VekPreset*> (&inSource))
        SetValue (3096 + b, static_cast<float> (GetGeneratorKind (source->GetInstrumentAttribute (a, "Generator"))));

    if (chunk->hasPaths)
    {
        SamplePathMap map;
        std::vector<MissingSample> missing;
        ReadSamplePathListSlot (chunk->pathList, chunk->pathListLength, a, b, MakeContext (inSource), map, missing);
        mSamplePaths[static_cast<size_t> (b)] = map;
        ReportMissing (std::move (missing));
    }
    else
        mSamplePaths[static_cast<size_t> (b)].clear();
    LoadProgram (b + 1, chunk->programs[static_cast<size_t> (a)], chunk->programLengths[static_cast<size_t> (a)]);
    if (! chunk->hasPaths)
    {
        std::vector<MissingSample> missing;
        ConvertLegacyProgram (b, ioDestination, b, &inSource, a, missing);
        ReportMissing (std::move (missing));
    }

    if (chunk->parametersParsed)
    {
        auto copy = [&] (int inTarget, int inSourceId) {
            const auto& value = chunk->parameters[static_cast<size_t> (inSourceId)];
            if (value.has_value())
                SetValue (inTarget, *value);
        };
        for (int s : { 112, 124, 143, 159, 175, 287, 303, 319, 770, 786, 802, 191, 207, 223, 239, 255, 271, 1602, 1618 })
            copy (s + b, s + a);
        for (int s : { 1506, 1010, 1106, 1202, 1298, 1394 })
            for (int j = 0; j < 6; ++j)
                copy (s + 6 * b + j, s + 6 * a + j);
        for (int s : { 335, 527 })
            for (int j = 0; j < 12; ++j)
                copy (s + 12 * b + j, s + 12 * a + j);
        ApplyInstrumentFixups (b, inSource, a, mPatternStore.get());
    }
    ioDestination.SetModified (true);
    return true;
}

bool VekPresetChunkManager::LoadDefaultInstrument (int inKind, int inSlot)
{
    if (inSlot < 0 || inSlot > 15)
        return false;
    const juce::ScopedLock lock (GetProjectLock());
    if (mProgramSection != nullptr)
        mProgramSection->LoadDefaultProgram (inSlot + 1, inKind);
    mStoredPrograms[static_cast<size_t> (inSlot)].reset();
    mSamplePaths[static_cast<size_t> (inSlot)].clear();
    return true;
}

bool VekPresetChunkManager::ReadKitFromChunk (juce::InputStream& inStream, const CorvanePreset& inSource,
                                              CorvanePreset& ioDestination)
{
    const juce::ScopedLock lock (GetProjectLock());
    auto chunk = std::make_unique<ParsedChunk>();
    if (! ParseChunk (&inStream, inSource, *chunk) || ! mProject.LoadKitBytes (chunk->image, chunk->imageLength))
        return false;
    // The kit's instruments, not the project's tempo.
    ReadInstrumentGenerators (inSource, false);
    if (chunk->hasPaths)
        mSamplePaths = chunk->paths;
    else
        for (auto& map : mSamplePaths)
            map.clear();
    for (int i = 0; i < 16; ++i)
    {
        LoadProgram (i + 1, chunk->programs[static_cast<size_t> (i)], chunk->programLengths[static_cast<size_t> (i)]);
        if (! chunk->hasPaths)
            ConvertLegacyProgram (i, ioDestination, i, &inSource, i, chunk->missing);
    }
    if (chunk->parametersParsed)
    {
        ApplyParameterTable (*chunk, 0, kChunkParameterCount);
        ApplyProjectFixups (chunk->version, ioDestination, mPatternStore.get());
    }
    ReportMissing (std::move (chunk->missing));
    ioDestination.SetModified (true);
    return true;
}

namespace {

// The version and the project image of a chunk; the rest is not read.
bool ReadChunkImage (juce::InputStream& inStream, juce::MemoryBlock& outImage, int& outVersion)
{
    uint8_t head[6];
    if (! ReadExactly (inStream, head, sizeof (head)))
        return false;
    outVersion = head[0] | (head[1] << 8);
    const int32_t length = ReadLE32 (head + 2);
    if (outVersion < kProjectChunkOldestVersion || outVersion > kProjectChunkVersion
        || length <= static_cast<int32_t> (kProjectImageMagicBytes) || static_cast<std::size_t> (length) > kProjectImageCapacity)
        return false;
    outImage.setSize (static_cast<std::size_t> (length));
    return ReadExactly (inStream, outImage.getData(), static_cast<std::size_t> (length));
}

} // namespace

bool VekPresetChunkManager::ReadPatternsFromChunk (juce::InputStream& inStream, PatternStore* inTarget)
{
    juce::MemoryBlock image;
    int version = 0;
    const juce::ScopedLock lock (GetProjectLock());
    PatternStore* const patterns = inTarget != nullptr ? inTarget : mPatternStore.get();
    if (patterns == nullptr || ! ReadChunkImage (inStream, image, version)
        || ! mProject.GetRecords().LoadPatterns (*patterns, static_cast<const uint8_t*> (image.getData()), image.getSize()))
        return false;
    ApplyPatternFixups (version, -1, -1, -1, *patterns, false);
    return true;
}

bool VekPresetChunkManager::ReadPatternBankFromChunk (juce::InputStream& inStream, int inSourceBank, int inDestinationBank,
                                                      PatternStore* inTarget)
{
    juce::MemoryBlock image;
    int version = 0;
    const juce::ScopedLock lock (GetProjectLock());
    PatternStore* const patterns = inTarget != nullptr ? inTarget : mPatternStore.get();
    if (patterns == nullptr || ! ReadChunkImage (inStream, image, version)
        || ! mProject.GetRecords().LoadPatternBank (*patterns, static_cast<const uint8_t*> (image.getData()),
                                                    image.getSize(), inSourceBank, inDestinationBank))
        return false;
    ApplyPatternFixups (version, inDestinationBank, -1, -1, *patterns, false);
    return true;
}

bool VekPresetChunkManager::ReadPatternFromChunk (juce::InputStream& inStream, int inSourceBank, int inDestinationBank,
                                                  int inSourcePattern, int inDestinationPattern, PatternStore* inTarget)
{
    juce::MemoryBlock image;
    int version = 0;
    const juce::ScopedLock lock (GetProjectLock());
    PatternStore* const patterns = inTarget != nullptr ? inTarget : mPatternStore.get();
    if (patterns == nullptr || ! ReadChunkImage (inStream, image, version)
        || ! mProject.GetRecords().LoadPattern (*patterns, static_cast<const uint8_t*> (image.getData()),
                                                image.getSize(), inSourceBank, inDestinationBank, inSourcePattern,
                                                inDestinationPattern))
        return false;
    ApplyPatternFixups (version, inDestinationBank, inDestinationPattern, -1, *patterns, false);
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

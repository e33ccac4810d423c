// The chunk manager's partial loads: one instrument, a kit or patterns read from
// a project chunk into the current project.

#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_chunk_manager_detail.h"

#include "patterns/pattern_store.h"
#include "store/program_image.h"

#include <juce_events/juce_events.h>

namespace CORVANE_ZELKO_NUVO {

using namespace chunk_manager_detail;

//==============================================================================
bool VekPresetChunkManager::ReadInstrumentFromChunk (juce::InputStream& inStream, int inSourceSlot, int inDestinationSlot,
                                                     const CorvanePreset& inSource, CorvanePreset& ioDestination)
{
    if (inSourceSlot < 0 || inSourceSlot > 15 || inDestinationSlot < 0 || inDestinationSlot > 15)
        return false;
    // Held from the parse to the last fix-up, so no other thread holding this lock sees a
    // half-replaced instrument. The lock is re-entrant, so a call below that takes it again does
    // not block.
    const juce::ScopedLock lock (GetProjectLock());
    auto chunk = std::make_unique<ParsedChunk>();
    // The last point of refusal: past it the project is changed step by step and the function
    // answers true.
    if (! ParseChunk (&inStream, inSource, *chunk))
        return false;
    const int a = inSourceSlot, b = inDestinationSlot;
    // Id 3096 + slot lies above the chunk's own ids 0-2982, so the value copies below cannot bring
    // it. A generator named "Sample" loaded into slot 3 sets id 3099 to 3.
    if (const auto* source = dynamic_cast<const VekPreset*> (&inSource))
        SetValue (3096 + b, static_cast<float> (GetGeneratorKind (source->GetInstrumentAttribute (a, "Generator"))));

    if (chunk->hasPaths)
    {
        SamplePathMap map;
        std::vector<MissingSample> missing;
        // One slot of the list is read: the entries of slot a, resolved from the source preset's
        // place, become the map of slot b.
        ReadSamplePathListSlot (chunk->pathList, chunk->pathListLength, a, b, MakeContext (inSource), map, missing);
        mSamplePaths[static_cast<size_t> (b)] = map;
        ReportMissing (std::move (missing));
    }
    else
        mSamplePaths[static_cast<size_t> (b)].clear();
    // Programs count from 1 and slots from 0, hence b + 1 beside index a. The conversion below
    // works on the program loaded here and on a path map already emptied, so both steps come
    // first.
    LoadProgram (b + 1, chunk->programs[static_cast<size_t> (a)], chunk->programLengths[static_cast<size_t> (a)]);
    if (! chunk->hasPaths)
    {
        std::vector<MissingSample> missing;
        ConvertLegacyProgram (b, ioDestination, b, &inSource, a, missing);
        ReportMissing (std::move (missing));
    }

    if (chunk->parametersParsed)
    {
        // A parameter the chunk does not carry leaves the target's present value alone.
        auto copy = [&] (int inTarget, int inSourceId) {
            const auto& value = chunk->parameters[static_cast<size_t> (inSourceId)];
            if (value.has_value())
                SetValue (inTarget, *value);
        };
        // One id per instrument after each base: from slot 2 to slot 5, base 112 copies id 114 to
        // id 117.
        for (int s : { 112, 124, 143, 159, 175, 287, 303, 319, 770, 786, 802, 191, 207, 223, 239, 255, 271, 1602, 1618 })
            copy (s + b, s + a);
        // Six ids in a row per instrument: from slot 1 to slot 3 with j = 2, base 1506 copies id
        // 1514 to id 1526.
        for (int s : { 1506, 1010, 1106, 1202, 1298, 1394 })
            for (int j = 0; j < 6; ++j)
                copy (s + 6 * b + j, s + 6 * a + j);
        // Twelve ids in a row per instrument: slot 15 with j = 11 reaches 335 + 180 + 11 = 526,
        // the last id before the next base.
        for (int s : { 335, 527 })
            for (int j = 0; j < 12; ++j)
                copy (s + 12 * b + j, s + 12 * a + j);
        // Follows the copies because it corrects the values they brought: slot b is changed, while
        // the attributes are read from source slot a.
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
    // An image of length 0 stands for the default program, so emptying the bytes is enough without
    // a section; inKind then has no effect.
    mStoredPrograms[static_cast<size_t> (inSlot)].reset();
    mSamplePaths[static_cast<size_t> (inSlot)].clear();
    return true;
}

bool VekPresetChunkManager::ReadKitFromChunk (juce::InputStream& inStream, const CorvanePreset& inSource,
                                              CorvanePreset& ioDestination)
{
    const juce::ScopedLock lock (GetProjectLock());
    auto chunk = std::make_unique<ParsedChunk>();
    // Both checks come before the first change made here, and a refused kit image leaves the
    // records as they were.
    if (! ParseChunk (&inStream, inSource, *chunk) || ! mProject.LoadKitBytes (chunk->image, chunk->imageLength))
        return false;
    // The kit's instruments, not the project's tempo.
    ReadInstrumentGenerators (inSource, false);
    if (chunk->hasPaths)
        mSamplePaths = chunk->paths;
    else
        for (auto& map : mSamplePaths)
            map.clear();
    // The path maps are settled before this loop, since a conversion writes the paths it finds
    // into them.
    for (int i = 0; i < 16; ++i)
    {
        LoadProgram (i + 1, chunk->programs[static_cast<size_t> (i)], chunk->programLengths[static_cast<size_t> (i)]);
        if (! chunk->hasPaths)
            ConvertLegacyProgram (i, ioDestination, i, &inSource, i, chunk->missing);
    }
    if (chunk->parametersParsed)
    {
        // The whole table goes in first; the fix-ups then correct the values according to the
        // chunk's version.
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
    // Two version bytes and four length bytes, low byte first: 06 00 10 27 00 00 reads as version
    // 6 and length 10000.
    uint8_t head[6];
    if (! ReadExactly (inStream, head, sizeof (head)))
        return false;
    outVersion = head[0] | (head[1] << 8);
    const int32_t length = ReadLE32 (head + 2);
    // A negative length fails the comparison with the magic's size, so the cast after it sees a
    // positive number. The buffer is sized only once the length is within the capacity.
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
    // A caller's store can be filled aside and swapped in later; without one the project's own
    // store is written in place.
    PatternStore* const patterns = inTarget != nullptr ? inTarget : mPatternStore.get();
    if (patterns == nullptr || ! ReadChunkImage (inStream, image, version)
        || ! mProject.GetRecords().LoadPatterns (*patterns, static_cast<const uint8_t*> (image.getData()), image.getSize()))
        return false;
    // The three -1 stand for every bank, pattern and instrument, as the whole store was replaced.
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
    // Just the destination bank is corrected; running over the others would alter patterns that
    // did not come from this chunk.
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
    // Bank and pattern are both named, so the fix-ups stay within the one pattern just loaded, for
    // all its instruments.
    ApplyPatternFixups (version, inDestinationBank, inDestinationPattern, -1, *patterns, false);
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

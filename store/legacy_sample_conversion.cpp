/*
 * Rewrites a stored program that plays attribute-named samples through block 41 so that it plays
 * them through block 45 and a zone of Sample records. ConvertLegacySamples drives the work: if
 * HasLegacySampleOscillator finds a block in use, it first moves the graph and the knob targets
 * inside the stored program. It then allocates group, zone and samples in that order, since each
 * call takes the number returned by the one before. GetLegacySamplePath and FindVelocityLayerFile
 * turn attributes into files, and the results go to outMap and ioMissing. The old path attributes
 * are removed last, because the steps before still read them.
 */
#include "store/legacy_sample_conversion.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "engine/program/value_variant.h"
#include "store/corvane_preset.h"
#include "store/engine_memory_access.h"
#include "store/program_image.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kSampleOscillatorBlock = 41;
constexpr int kSamplePlayerBlock = 45;
// Sample slot k (0-5) keeps its settings in block 32 + k, so blocks 32 to 37 are read.
constexpr int kFirstSampleServerBlock = 32;
// The raw word that scales to 1.0: 16256 becomes 100 in sample fields 8 and 9, and 8128 becomes
// 50.
constexpr int kRawOne = 16256;

// inByte is a byte offset and must be even, because it is halved into a word index: byte 20 is
// word 10. The value starts at 0, so a read that stores nothing gives 0.
int16_t ReadWord (const VekProgramPreset& inProgram, int inBlock, int inByte)
{
    int16_t value = 0;
    inProgram.GetStoredWord (inBlock, inByte / 2, &value);
    return value;
}

// A stored record's in-use word (byte 6) set to 65535: the record is free.
void MarkFree (VekProgramPreset& ioProgram, int inBlock)
{
    // A missing block, or a place shorter than 8 bytes, is left alone, since bytes 6 and 7 must
    // both lie inside the place.
    if (uint8_t* block = ioProgram.GetStoredBlock (inBlock))
        if (ioProgram.GetStoredPlaceBytes (inBlock) >= 8)
            block[6] = block[7] = 0xFF;
}

// Renumbers the oscillator's mode for zone field 6. The mode is a stored word and can hold other
// numbers than 0-3; those pass through unchanged.
int MapOscillatorMode (int inMode)
{
    switch (inMode)
    {
        case 0: return 3;
        case 1: return 2;
        case 2: return 0;
        case 3: return 1;
        default: return inMode;
    }
}

// A row or column count of an old physical-model instrument: no zone holds
// more samples than this.
constexpr int kMaxLayerGrid = 36;

} // namespace

juce::File FindVelocityLayerFile (const juce::File& inFolder, int inRow, int inColumn, int inLayer)
{
    if (! inFolder.isDirectory())
        return {};
    // Stored values count from 0 but the file names count from 001, so 0 gives "001" and 59 gives
    // "060".
    auto number = [] (int inValue) { return juce::String (inValue + 1).paddedLeft ('0', 3); };
    const juce::String a = number (inRow), b = number (inColumn), c = number (inLayer);
    // The patterns differ in where the velocity part stands. Row 0, column 11 and layer 2 give
    // "*_001_*_012_velo_003.*" first; a later pattern is tried only when the earlier ones find
    // nothing.
    const juce::String patterns[3] = { "*_" + a + "_*_" + b + "_velo_" + c + ".*", "*_velo_" + c + "_*_" + a + "_*_" + b + ".*",
                                       "*_" + a + "_velo_" + c + "_*_" + b + ".*" };
    for (const auto& pattern : patterns)
    {
        auto found = inFolder.findChildFiles (juce::File::findFiles, false, pattern);
        if (! found.isEmpty())
        {
            // The first by name, so every machine finds the same file.
            found.sort();
            return found[0];
        }
    }
    return {};
}

// Index -1 reads the attributes without a suffix. For index 2, packing "True" gives library /
// "Fact_User" value / preset name / "SAMPLE_PATH_2" value; "SAMPLE_IN_LIB" leaves out the two
// middle folders; with other packing values the stored path stands alone. The result is only built
// text: the caller still has to pass it through ResolveStoredSamplePath.
juce::String GetLegacySamplePath (const VekPreset& inPreset, int inInstrument, int inIndex, const juce::File& inLibrary)
{
    const juce::String suffix = inIndex == -1 ? juce::String() : "_" + juce::String (inIndex);
    const juce::String packing = inPreset.GetInstrumentAttribute (inInstrument, "SAMPLE_PACKED" + suffix);
    juce::String base;
    if (packing == "True" || packing == "SAMPLE_IN_LIB")
    {
        base = inLibrary.getFullPathName() + "/";
        if (packing == "True")
            base << inPreset.GetAttribute ("Fact_User") << "/" << inPreset.GetName() << "/";
    }
    const juce::String value = inPreset.GetInstrumentAttribute (inInstrument, inIndex == -1 ? juce::String ("ROOT_PATH")
                                                                                             : "SAMPLE_PATH" + suffix);
    // The test is on the value, not the joined text, because the base alone would make an unset
    // slot look like a path. Backslashes are replaced after joining, so those in the base are
    // covered too.
    return value.isEmpty() ? juce::String() : (base + value).replaceCharacter ('\\', '/');
}

bool HasLegacySampleOscillator (const VekProgramPreset& inProgram)
{
    // Word 3 is bytes 6 and 7, which MarkFree sets to 0xFFFF, read here as -1. Once the oscillator
    // is freed this answers false, so a second conversion leaves the graph alone.
    const uint8_t* block = inProgram.GetStoredBlock (kSampleOscillatorBlock);
    return block != nullptr && BlockHeader::GetWord3 (block) != -1;
}

void ConvertLegacySamples (VekProjectPreset& ioProject, VekProgramPreset& ioProgram, int inInstrument,
                           VekPreset* inDestination, int inDestinationSlot, const VekPreset* inSource, int inSourceSlot,
                           const juce::File& inLibrary, SamplePathMap& outMap, std::vector<MissingSample>& ioMissing)
{
    outMap.clear();
    // The preset and its slot are chosen by the same test so that they always belong together. A
    // source with a negative slot counts as no source. The result can still be null, and then no
    // samples are made.
    const VekPreset* attributes = inSource != nullptr && inSourceSlot >= 0 ? inSource : inDestination;
    const int attributeSlot = inSource != nullptr && inSourceSlot >= 0 ? inSourceSlot : inDestinationSlot;

    if (HasLegacySampleOscillator (ioProgram))
    {
        // The generator comes from the destination even when the sample attributes come from
        // inSource. Without a destination it is empty, so the program gets its player and zone but
        // no samples.
        const juce::String generator = inDestination != nullptr
                                           ? inDestination->GetInstrumentAttribute (inDestinationSlot, "Generator")
                                           : juce::String();
        // These words are read while the oscillator block still stands; further down it is removed
        // and marked free.
        const int oscillatorMode = ReadWord (ioProgram, kSampleOscillatorBlock, 20);
        const int16_t rowCount = ReadWord (ioProgram, kSampleOscillatorBlock, 22);
        const int16_t columnCount = ReadWord (ioProgram, kSampleOscillatorBlock, 24);

        // The oscillator's connections, moved to the sample player (from the
        // last to the first; its input 3 has no counterpart there).
        std::vector<Connection> moved;
        const ConnectionManager& connections = ioProgram.GetConnectionManager();
        for (int i = connections.GetConnectionCount() - 1; i >= 0; --i)
        {
            // A changed copy is collected and the manager is left as it is during the walk. The
            // copies are added back only once the player node exists.
            Connection c = connections.GetConnectionAt (i);
            // Both ends are tested before either is changed, so a connection from the oscillator
            // to itself has both ends moved.
            const bool into = c.GetDestinationBlock() == kSampleOscillatorBlock;
            const bool from = c.GetSourceBlock() == kSampleOscillatorBlock;
            if (! into && ! from)
                continue;
            if (into && c.GetDestinationPin() == 3)
                continue;
            if (into)
                c.SetDestinationBlock (kSamplePlayerBlock);
            if (from)
                c.SetSourceBlock (kSamplePlayerBlock);
            moved.push_back (c);
        }

        // The player takes the oscillator's place in the graph.
        int x = -1, y = -1;
        ioProgram.GetNodePosition (kSampleOscillatorBlock, &x, &y);
        ioProgram.RemoveModuleNode (kSampleOscillatorBlock);
        // The player gets the position read from the oscillator before its removal; x and y stay
        // -1 if none was delivered.
        ioProgram.AddModuleNode (kSamplePlayerBlock, 0, x, y);
        static constexpr uint16_t kPlayerHead[6] = { 0x0100, 0x6800, 0x0006, 0x0000, 0x0000, 0x1FC0 };
        if (uint8_t* player = ioProgram.GetStoredBlock (kSamplePlayerBlock))
            if (ioProgram.GetStoredPlaceBytes (kSamplePlayerBlock) >= 12)
                for (int w = 0; w < 6; ++w)
                {
                    // Words are stored low byte first: 0x1FC0 is written as C0, then 1F. Word 3 of
                    // the head is 0 and not 0xFFFF, so the player's record counts as in use.
                    player[2 * w] = static_cast<uint8_t> (kPlayerHead[w] & 0xFF);
                    player[2 * w + 1] = static_cast<uint8_t> (kPlayerHead[w] >> 8);
                }
        MarkFree (ioProgram, kSampleOscillatorBlock);
        for (const Connection& c : moved)
            ioProgram.AddConnection (c.GetSourceBlock(), c.GetSourcePin(), c.GetDestinationBlock(), c.GetDestinationPin(),
                                     c.GetAmount(), c.GetSecondValue(), c.GetPolarity());

        // Knob targets on the oscillator's pitch and sample choice.
        for (int slot = 0; slot < kAssignSlotCount; ++slot)
            for (int entry = 0; entry < kAssignEntriesPerSlot; ++entry)
            {
                // Entries lie one after another, slot by slot, from word 4 on. Slot 1, entry 0
                // therefore starts kAssignEntriesPerSlot * kAssignEntryWords words after slot 0,
                // entry 0.
                const int first = 4 + kAssignEntryWords * (kAssignEntriesPerSlot * slot + entry);
                int16_t active = 0, type = 0, parameter = 0;
                ioProgram.GetStoredWord (kVekProgSpecBlock, first, &active);
                ioProgram.GetStoredWord (kVekProgSpecBlock, first + 3, &type);
                ioProgram.GetStoredWord (kVekProgSpecBlock, first + 5, &parameter);
                // Inactive entries and those aimed at other module types keep their words. The
                // three variables start at 0, so an entry that cannot be read is skipped as
                // inactive.
                if (active != 1 || type != kModuleTypeId_SAMPLE_OSCILLATOR)
                    continue;
                if (parameter == 7)
                {
                    // Parameter 7 of the oscillator is parameter 5 of the player, so type and
                    // parameter must change together.
                    ioProgram.SetStoredWord (kVekProgSpecBlock, first + 3, kModuleTypeId_SAMPLE_PLAYER);
                    ioProgram.SetStoredWord (kVekProgSpecBlock, first + 5, 5);
                }
                else if (parameter == 13 || parameter == 14)
                {
                    // Parameters 13 and 14 have their target in the zone group, not the player, as
                    // its parameters 1 and 2. Words 2 and 4 are set as well, to 1 and 0.
                    ioProgram.SetStoredWord (kVekProgSpecBlock, first + 2, 1);
                    ioProgram.SetStoredWord (kVekProgSpecBlock, first + 3, kModuleTypeId_SAMPLE_ZONE_GROUP);
                    ioProgram.SetStoredWord (kVekProgSpecBlock, first + 4, 0);
                    ioProgram.SetStoredWord (kVekProgSpecBlock, first + 5, parameter == 13 ? 1 : 2);
                }
            }

        // One zone in one group of the sample instrument.
        std::array<VekProgramPreset*, kProgramSlotCount> programs {};
        // Two numberings are in use from here on: the Alloc calls take inInstrument (1-16), while
        // the field setters, the programs array and the missing list take slot (0-15). Instrument
        // 1 is slot 0.
        const int slot = inInstrument - 1;
        programs[static_cast<size_t> (slot)] = &ioProgram;
        EngineMemoryAccess memory (ioProject, programs);
        const int group = memory.AllocSampleZoneGroup (inInstrument, kSampleInstrumentBlock, 0);
        // A failed group gives zone -1. zoneField then does nothing and both sample branches are
        // skipped, but the graph changes made above remain.
        const int zone = group >= 0 ? memory.AllocSampleZone (inInstrument, group, 0) : -1;
        auto zoneField = [&] (int inField, int64_t inValue) {
            if (zone >= 0)
                memory.SetSampleZoneField (slot, zone, inField, ValueVariant (inValue));
        };
        zoneField (2, 0);
        zoneField (3, 127);
        zoneField (4, 0);

        if (generator == "Sample" && zone >= 0 && attributes != nullptr)
        {
            SamplePathContext context;
            context.libraryFolder = inLibrary;
            context.presetFolder = inLibrary;
            int created = 0;
            for (int k = 0; k < 6; ++k)
            {
                const juce::String legacy = GetLegacySamplePath (*attributes, attributeSlot, k, inLibrary);
                if (legacy.isEmpty())
                    continue;
                // An empty result means the path was refused. It is reported with sample -1 and
                // its legacy text, and no record is allocated for it.
                const juce::String path = ResolveStoredSamplePath (legacy, false, context);
                if (path.isEmpty())
                {
                    ioMissing.push_back ({ slot, -1, legacy, true });
                    continue;
                }
                // The record takes the slot number k as its index, so an unset slot 1 leaves index
                // 1 unused.
                const int sample = memory.AllocSample (inInstrument, zone, k);
                if (sample < 0)
                    continue;
                const juce::File file (path);
                SamplePathEntry entry;
                entry.sampleId = sample;
                entry.path = path;
                entry.relative = file.isAChildOf (inLibrary);
                entry.factory = file.isAChildOf (inLibrary.getChildFile ("Factory"));
                entry.exists = file.existsAsFile();
                outMap[sample] = entry;
                // A missing file keeps its record and its map entry; it is reported with its
                // sample number and the resolved path, unlike a refused one.
                if (! entry.exists)
                    ioMissing.push_back ({ slot, sample, path, false });

                const int server = kFirstSampleServerBlock + k;
                memory.SetSampleField (slot, sample, 3, ValueVariant (int64_t { 1 }));
                // Only zero or not zero matters in the word at byte 8: zero gives 1, anything else
                // gives 2.
                memory.SetSampleField (slot, sample, 4, ValueVariant (int64_t { ReadWord (ioProgram, server, 8) != 0 ? 2 : 1 }));
                memory.SetSampleField (slot, sample, 2, ValueVariant (0.0f));
                memory.SetSampleField (slot, sample, 8, ValueVariant (ReadWord (ioProgram, server, 12) / static_cast<float> (kRawOne) * 100.0f));
                memory.SetSampleField (slot, sample, 9, ValueVariant (ReadWord (ioProgram, server, 14) / static_cast<float> (kRawOne) * 100.0f));
                memory.SetSampleField (slot, sample, 10, ValueVariant (ReadWord (ioProgram, server, 18) / static_cast<float> (kRawOne)));
                // Reached only for slots that became a Sample record; the server blocks of skipped
                // slots stay as they were.
                MarkFree (ioProgram, server);
                ++created;
            }
            // Velocity split evenly among the samples.
            const int step = created == 0 ? 127 : 127 / created;
            // Writes only the borders between neighbours, one fewer than there are samples. Three
            // samples give step 127 / 3 = 42, so fields 11 and 12 get 42 and 84; a single sample
            // gets no border.
            for (int i = 0; i + 1 < created; ++i)
                zoneField (11 + i, step * (i + 1));
            // With at most one sample the mode is 3 whatever the oscillator held; the stored mode
            // counts only from two samples up.
            zoneField (6, created <= 1 ? 3 : MapOscillatorMode (oscillatorMode));
        }
        else if (generator == "Physical Model" && zone >= 0 && attributes != nullptr && inDestination != nullptr)
        {
            // The counts are stored words and may be negative or huge. Limiting them to 0-36
            // bounds the folder searches below, which run up to six times per cell.
            const int rows = juce::jlimit (0, kMaxLayerGrid, static_cast<int> (rowCount));
            const int columns = juce::jlimit (0, kMaxLayerGrid, static_cast<int> (columnCount));
            zoneField (6, 5);
            zoneField (7, rowCount);
            zoneField (8, columnCount);
            SamplePathContext context;
            context.libraryFolder = inLibrary;
            context.presetFolder = inLibrary;
            const juce::String legacyRoot = GetLegacySamplePath (*attributes, attributeSlot, -1, inLibrary);
            const juce::String root = legacyRoot.isEmpty() ? juce::String() : ResolveStoredSamplePath (legacyRoot, false, context);
            // An unset root is not an error and is not reported; only a root that was named and
            // refused is.
            if (legacyRoot.isNotEmpty() && root.isEmpty())
                ioMissing.push_back ({ slot, -1, legacyRoot, true });
            int index = 0, layers = 0;
            for (int row = 0; row < rows && root.isNotEmpty(); ++row)
                for (int column = 0; column < columns; ++column)
                {
                    // The grid position is only a key to the attribute holding the real row value:
                    // "59" in "PARAM1_SAMPLE_VAL_0" makes row 0 look for "060". An empty attribute
                    // reads as 0 and looks for "001".
                    const int x = inDestination->GetInstrumentAttribute (inDestinationSlot, "PARAM1_SAMPLE_VAL_" + juce::String (row)).getIntValue();
                    const int y = inDestination->GetInstrumentAttribute (inDestinationSlot, "PARAM2_SAMPLE_VAL_" + juce::String (column)).getIntValue();
                    layers = 0;
                    for (int v = 0; v < 6; ++v)
                    {
                        const juce::File file = FindVelocityLayerFile (juce::File (root), x, y, v);
                        if (file == juce::File())
                            continue;
                        ++layers;
                        // The index runs on across all cells and moves only when a file was found,
                        // so absent layers leave no gap. It also moves when the allocation fails.
                        const int sample = memory.AllocSample (inInstrument, zone, index++);
                        if (sample < 0)
                            continue;
                        SamplePathEntry entry;
                        entry.path = file.getFullPathName();
                        entry.relative = entry.factory = true;
                        entry.exists = true;
                        outMap[sample] = entry;
                        memory.SetSampleField (slot, sample, 3, ValueVariant (int64_t { 1 }));
                        memory.SetSampleField (slot, sample, 4, ValueVariant (int64_t { 1 }));
                        memory.SetSampleField (slot, sample, 2, ValueVariant (0.0f));
                        memory.SetSampleField (slot, sample, 8, ValueVariant (0.0f));
                        memory.SetSampleField (slot, sample, 9, ValueVariant (100.0f));
                    }
                }
            zoneField (9, layers);
        }
    }

    // This runs even when there was no oscillator to convert. It must stay after the sample
    // branches, since attributes may point to this same preset. Only the destination loses its
    // paths; inSource is const and keeps its own.
    if (inDestination != nullptr)
    {
        for (int k = 0; k < 6; ++k)
            inDestination->RemoveInstrumentAttribute (inDestinationSlot, "SAMPLE_PATH_" + juce::String (k), {}, false);
        inDestination->RemoveInstrumentAttribute (inDestinationSlot, "ROOT_PATH", {}, false);
    }
}

} // namespace CORVANE_ZELKO_NUVO

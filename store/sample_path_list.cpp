/*
 * Stores the sample paths of the slots as a nested chunk list and reads them back, accepting files
 * inside the library folder. The outer list holds one list per slot: a head with slot number and
 * entry count, then an id chunk and a path chunk per sample. Both readers measure the list with
 * GetSamplePathListSize and share ReadSlotEntries, which resolves the paths and collects missing
 * or refused samples. RepointFactorySamples builds on a full read and writes the list again if a
 * file was found elsewhere; DescribeMissingSamples turns the collected samples into text.
 */
#include "store/sample_path_list.h"

#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr uint32_t kSamplePathListType = MakeChunkId ("SPth");
constexpr uint32_t kSlotListType = MakeChunkId ("Slot");
constexpr uint32_t kHeadChunkId = MakeChunkId ("Head");
constexpr uint32_t kMoIdChunkId = MakeChunkId ("MoId");

juce::File LibraryOf (const SamplePathContext& inContext)
{
    return inContext.libraryFolder != juce::File() ? inContext.libraryFolder : inContext.presetFolder;
}

// A folder does not count as inside itself, and an empty folder holds nothing, so with neither
// folder set in the context each path is refused.
bool IsInside (const juce::File& inFile, const juce::File& inFolder)
{
    return inFolder != juce::File() && inFile.isAChildOf (inFolder);
}

// Reads one slot list's entries; the stream stands after the slot's list header.
int ReadSlotEntries (MemoryChunkInputStream& ioStream, int inReportSlot, bool inUseStoredSlot,
                     const SamplePathContext& inContext, SamplePathMaps* ioMaps, SamplePathMap* ioSingle,
                     std::vector<MissingSample>& ioMissing)
{
    uint8_t head[4] = {};
    uint32_t headSize = sizeof (head);
    if (ReadChunk (ioStream, kHeadChunkId, &headSize, head) != 0 || headSize < 4)
        return -1;
    const int storedSlot = head[0];
    // In this mode the stored number is used as an index into the maps, so it is checked first.
    // With a single map it selects nothing.
    if (inUseStoredSlot && storedSlot > 15)
        return -1;
    // Low byte first: 0x2C, 0x01 means 300 entries.
    const int count = head[2] | (head[3] << 8);
    SamplePathMap& map = ioSingle != nullptr ? *ioSingle : (*ioMaps)[static_cast<size_t> (storedSlot)];
    const int slot = inUseStoredSlot ? storedSlot : inReportSlot;
    // Cleared before the entries are read, so a failure part of the way leaves those read so far.
    // If two lists name the same slot, the later one replaces the earlier.
    map.clear();
    for (int i = 0; i < count; ++i)
    {
        uint8_t id[2] = {};
        uint32_t idSize = sizeof (id);
        if (ReadChunk (ioStream, kMoIdChunkId, &idSize, id) != 0 || idSize != 2)
            return -1;
        std::string stored;
        bool relative = false, factory = false;
        if (ReadPathChunk (ioStream, &stored, &relative, &factory) != 0)
            return -1;
        const int blockId = (id[0] | (id[1] << 8)) + kFirstSampleBlockId;
        const juce::String text = juce::String::fromUTF8 (stored.data(), static_cast<int> (stored.size()));
        // The stored number counts up from kFirstSampleBlockId, so it can be too high but not too
        // low. Both chunks of the entry have been read by now, so the stream stands at the next
        // entry.
        if (blockId > kLastSampleBlockId)
        {
            ioMissing.push_back ({ slot, blockId, text, true, factory });
            continue;
        }
        const juce::String path = ResolveStoredSamplePath (text, relative, inContext);
        if (path.isEmpty())
        {
            std::fprintf (stderr, "ReadSamplePathList (path refused, it leaves the library: %s)\n", stored.c_str());
            ioMissing.push_back ({ slot, blockId, text, true, factory });
            continue;
        }
        SamplePathEntry entry;
        entry.path = path;
        entry.relative = relative;
        entry.factory = factory;
        entry.exists = juce::File (path).existsAsFile();
        // An absent file is reported yet kept in the map, so its path is not lost; a refused path
        // is reported and left out.
        if (! entry.exists)
            ioMissing.push_back ({ slot, blockId, path, false, factory });
        map[blockId] = entry;
    }
    return 0;
}

} // namespace

// Gives the full path, or an empty string for a refused one. Whether the file exists is not asked
// here.
juce::String ResolveStoredSamplePath (const juce::String& inStored, bool inRelative, const SamplePathContext& inContext)
{
    if (inStored.isEmpty())
        return {};
    const juce::String normalised = inStored.replaceCharacter ('\\', '/');
    juce::File file;
    if (juce::File::isAbsolutePath (normalised))
        file = juce::File (normalised);
    else
    {
        // A path stored as absolute need not be so on this platform, such as C:/a.wav on macOS. It
        // is then looked up below the preset folder, so there must be one.
        if (! inRelative && inContext.presetFolder == juce::File())
            return {};
        if (normalised.startsWithChar ('~'))
            return {};
        // getChildFile folds "." and ".." lexically; the check below sees the result.
        file = inContext.presetFolder.getChildFile (normalised);
    }
    // Also catches symbolic links that lead out of the library.
    const juce::File library = LibraryOf (inContext);
    if (! IsInside (file, library))
        return {};
    const juce::File real = file.getLinkedTarget();
    // The library's own link is followed as well, so that a library folder that is itself a link
    // is compared by its target.
    if (real != file && ! IsInside (real, library.getLinkedTarget()))
        return {};
    // For a link this is the path of the link, not of its target.
    return file.getFullPathName();
}

// outBytes is emptied first and filled at the very end, so it is empty after a failure. One entry
// that can not be written fails the whole list.
bool BuildSamplePathList (const SamplePathMaps& inMaps, const SamplePathContext& inContext, std::vector<uint8_t>& outBytes)
{
    outBytes.clear();
    auto writer = std::make_unique<ChunkWriter>();
    uint32_t listPosition = 0;
    if (writer->BeginList (kSamplePathListType, &listPosition) != 0)
        return false;
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
    {
        const SamplePathMap& map = inMaps[static_cast<size_t> (slot)];
        // The head has 16 bits for the count.
        if (map.size() > 0xFFFF)
            return false;
        uint32_t slotPosition = 0;
        const uint8_t head[4] = { static_cast<uint8_t> (slot), 0, static_cast<uint8_t> (map.size() & 0xFF),
                                  static_cast<uint8_t> (map.size() >> 8) };
        // An empty slot gets its list too, since the readers expect kSamplePathSlotCount lists in
        // a row.
        if (writer->BeginList (kSlotListType, &slotPosition) != 0 || writer->WriteChunk (kHeadChunkId, 4, head) != 0)
            return false;
        for (const auto& [blockId, entry] : map)
        {
            if (blockId < kFirstSampleBlockId || blockId > kLastSampleBlockId)
                return false;
            const int number = blockId - kFirstSampleBlockId;
            const uint8_t id[2] = { static_cast<uint8_t> (number & 0xFF), static_cast<uint8_t> (number >> 8) };
            const juce::File file (entry.path.replaceCharacter ('\\', '/'));
            juce::String stored = file.getFullPathName();
            bool relative = entry.relative;
            // The relative flag survives only for a file below the preset folder; another file is
            // written with its full path and the flag cleared.
            if (relative && inContext.presetFolder != juce::File() && file.isAChildOf (inContext.presetFolder))
                stored = file.getRelativePathFrom (inContext.presetFolder);
            else
                relative = false;
            // Entries must carry absolute paths: a relative one does not say which folder it
            // starts from.
            if (! juce::File::isAbsolutePath (entry.path.replaceCharacter ('\\', '/')))
                return false;
            if (writer->WriteChunk (kMoIdChunkId, 2, id) != 0
                || writer->WritePathChunk (stored.toStdString(), relative, entry.factory) != 0)
                return false;
        }
        if (writer->EndList (slotPosition) != 0)
            return false;
    }
    if (writer->EndList (listPosition) != 0)
        return false;
    outBytes.assign (writer->GetData(), writer->GetData() + writer->GetSize());
    return true;
}

// Length of the list at the start of inData, or 0 when that is not a whole sample path list;
// further bytes may follow it. The size field does not count the chunk header, hence the sum at
// the end.
std::size_t GetSamplePathListSize (const uint8_t* inData, std::size_t inSize)
{
    if (inData == nullptr || inSize < kListHeaderBytes)
        return 0;
    MemoryChunkInputStream stream (inData, inSize);
    uint32_t size = 0;
    if (ExpectList (stream, kSamplePathListType, &size) != 0 || size < 4
        || static_cast<std::size_t> (size) > inSize - kChunkHeaderBytes)
        return 0;
    return static_cast<std::size_t> (size) + kChunkHeaderBytes;
}

int ReadSamplePathList (const uint8_t* inData, std::size_t inSize, const SamplePathContext& inContext,
                        SamplePathMaps& outMaps, std::vector<MissingSample>& ioMissing)
{
    const std::size_t total = GetSamplePathListSize (inData, inSize);
    // Refuses a list too short to hold even its empty slots.
    if (total == 0 || total - kListHeaderBytes < kEmptySamplePathListBody)
        return -1;
    MemoryChunkInputStream stream (inData, total);
    uint32_t size = 0;
    // Moves this new stream past the list header; the same bytes already passed this test in
    // GetSamplePathListSize.
    ExpectList (stream, kSamplePathListType, &size);
    for (int i = 0; i < kSamplePathSlotCount; ++i)
    {
        uint32_t slotSize = 0;
        if (ExpectList (stream, kSlotListType, &slotSize) != 0)
            return -1;
        // The map is chosen by the number in the slot's head, not by i. The entries are read in
        // sequence, so the next list must begin right after the last entry. After a -1, earlier
        // slots have already been replaced.
        if (ReadSlotEntries (stream, i, true, inContext, &outMaps, nullptr, ioMissing) != 0)
            return -1;
    }
    return 0;
}

// inSourceSlot is the list's place in the row, not the number in its head; inDestinationSlot
// merely labels the missing samples. The walk goes on to the last slot after the map is filled, so
// a damaged later list still gives -1, with outMap already changed.
int ReadSamplePathListSlot (const uint8_t* inData, std::size_t inSize, int inSourceSlot, int inDestinationSlot,
                            const SamplePathContext& inContext, SamplePathMap& outMap,
                            std::vector<MissingSample>& ioMissing)
{
    const std::size_t total = GetSamplePathListSize (inData, inSize);
    if (total == 0 || inSourceSlot < 0 || inSourceSlot >= kSamplePathSlotCount)
        return -1;
    std::size_t position = kListHeaderBytes;
    for (int i = 0; i < kSamplePathSlotCount; ++i)
    {
        // A new stream per list lets the walk jump by the stored size without reading the entries
        // of the other slots.
        MemoryChunkInputStream stream (inData + position, total - position);
        uint32_t slotSize = 0;
        // The size must fit into what is left, or position would pass total and the next
        // subtraction would wrap.
        if (ExpectList (stream, kSlotListType, &slotSize) != 0 || slotSize < 4
            || slotSize > total - position - kChunkHeaderBytes)
            return -1;
        if (i == inSourceSlot && ReadSlotEntries (stream, inDestinationSlot, false, inContext, nullptr, &outMap, ioMissing) != 0)
            return -1;
        position += kChunkHeaderBytes + slotSize;
    }
    return 0;
}

namespace {

// The file below inFactoryFolder that a factory sample's stored path names:
// what follows one of its "Factory" folders (the last that leads to a file).
juce::File FindInFactoryFolder (const juce::String& inStored, const juce::File& inFactoryFolder)
{
    juce::StringArray parts;
    parts.addTokens (inStored.replaceCharacter ('\\', '/'), "/", "");
    parts.removeEmptyStrings();
    // A last part named Factory has nothing after it, hence size - 2. For
    // /Old/Factory/Kits/Factory/a.wav this tries a.wav first, then Kits/Factory/a.wav.
    for (int k = parts.size() - 2; k >= 0; --k)
    {
        if (parts[k] != "Factory")
            continue;
        juce::File file = inFactoryFolder;
        bool safe = true;
        for (int j = k + 1; j < parts.size() && safe; ++j)
        {
            // A dot part rules out this candidate; the search goes on with an earlier Factory
            // folder.
            safe = parts[j] != "." && parts[j] != "..";
            file = file.getChildFile (parts[j]);
        }
        if (safe && file.isAChildOf (inFactoryFolder) && file.existsAsFile())
            return file;
    }
    return {};
}

} // namespace

bool RepointFactorySamples (const uint8_t* inList, std::size_t inSize, const SamplePathContext& inContext,
                            const juce::File& inFactoryFolder, std::vector<uint8_t>& outList,
                            std::vector<MissingSample>& outUnplaced)
{
    const std::size_t total = GetSamplePathListSize (inList, inSize);
    if (total == 0)
        return false;
    // This copy is the result when nothing changes. inList is read again below, so it must not
    // point into outList.
    outList.assign (inList, inList + total);
    SamplePathMaps maps;
    std::vector<MissingSample> missing;
    if (ReadSamplePathList (inList, total, inContext, maps, missing) != 0)
        return false;
    bool repointed = false;
    for (const auto& sample : missing)
    {
        if (! sample.factory || sample.slot < 0 || sample.slot >= kSamplePathSlotCount
            || sample.blockId < kFirstSampleBlockId || sample.blockId > kLastSampleBlockId)
            continue;
        const juce::File found = FindInFactoryFolder (sample.path, inFactoryFolder);
        if (found == juce::File())
        {
            // Not refused for where it lies: this library lacks the file.
            MissingSample lacking = sample;
            lacking.refused = false;
            outUnplaced.push_back (lacking);
            continue;
        }
        SamplePathEntry entry;
        entry.path = found.getFullPathName();
        entry.factory = true;
        entry.exists = true;
        // Replaces the entry of an absent file, or adds one where the path was refused and so left
        // out of the map.
        maps[static_cast<size_t> (sample.slot)][sample.blockId] = entry;
        repointed = true;
    }
    // Only a list that changed is written again: the other entries keep
    // their stored bytes.
    if (repointed && ! BuildSamplePathList (maps, inContext, outList))
        return false;
    return true;
}

// Names up to kListedMissingSamples samples and counts the rest: two beyond the limit give "...
// and 2 more samples". An empty list still gives the closing text, after two line breaks.
juce::String DescribeMissingSamples (const std::vector<MissingSample>& inMissing, const juce::String& inClosing)
{
    juce::String text;
    int listed = 0;
    for (const auto& sample : inMissing)
    {
        if (listed == kListedMissingSamples)
            break;
        if (text.isNotEmpty())
            text << "\n";
        // Unplayable is asked first, so it decides the wording even if the sample is also marked
        // refused.
        if (sample.unplayable)
            text << "Can not play " << sample.path;
        else if (sample.refused)
            text << "Can not use " << sample.path << " (it lies outside the library)";
        else
            text << "Can not find " << sample.path;
        // Slots count from 0 and the text from 1, so slot 0 reads as instrument 1. A number
        // outside the slots gets no such note.
        if (sample.slot >= 0 && sample.slot < kSamplePathSlotCount)
            text << " (instrument " << (sample.slot + 1) << ")";
        ++listed;
    }
    const int more = static_cast<int> (inMissing.size()) - listed;
    if (more > 0)
        text << "\n... and " << more << (more == 1 ? " more sample" : " more samples");
    text << "\n\n" << inClosing;
    return text;
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Loads a small list of preset ids from a file of binary records and keeps it for lookups by
 * index. The constructor reads the whole file and passes it to ParseRecords, which can also be
 * used alone; a missing, oversized or unreadable file leaves the list empty.
 */
#include "store/corvane_prefered_presets.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// A preferred list is a few ids; anything larger is not ours.
constexpr juce::int64 kMaxPreferredFileBytes = 256 * 1024;

} // namespace

CorvanePreferedPresetManager::CorvanePreferedPresetManager (const juce::File& inFile)
    : mFile (inFile)
{
    juce::MemoryBlock data;
    if (mFile.existsAsFile() && mFile.getSize() <= kMaxPreferredFileBytes && mFile.loadFileAsData (data))
        mEntries = ParseRecords (data.getData(), data.getSize());
}

juce::String CorvanePreferedPresetManager::MakeFileName (int inNumber)
{
    return "prefered_preset_" + juce::String (inNumber) + ".prefs";
}

juce::String CorvanePreferedPresetManager::GetName (int inIndex) const
{
    return inIndex >= 0 && inIndex < mEntries.size() ? mEntries[inIndex] : juce::String();
}

// Records are applied in file order: (0, A), (0, B), (5, C) give B, A, C, since the first finds an
// empty list and appends, and 5 is past the end.
juce::StringArray CorvanePreferedPresetManager::ParseRecords (const void* inData, std::size_t inSize)
{
    juce::StringArray entries;
    const auto* bytes = static_cast<const uint8_t*> (inData);
    std::size_t position = 0;
    while (position < inSize)
    {
        uint8_t word[4] = {};
        // At least one byte is taken, so the loop ends; a single stray byte at the end inserts an
        // empty id at the front.
        const std::size_t available = std::min<std::size_t> (4, inSize - position);
        std::memcpy (word, bytes + position, available);
        position += available;
        // A short read is a 0 position.
        const int32_t at = available == 4 ? static_cast<int32_t> (juce::ByteOrder::littleEndianInt (word)) : 0;
        std::size_t end = position;
        while (end < inSize && bytes[end] != 0)
            ++end;
        const juce::String id = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + position),
                                                        static_cast<int> (end - position));
        position = end < inSize ? end + 1 : end;
        if (at >= 0 && at < entries.size())
            entries.insert (at, id);
        else
            entries.add (id);
    }
    return entries;
}

} // namespace CORVANE_ZELKO_NUVO

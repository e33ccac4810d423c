#pragma once
// The list of preset ids the library names for a new instance to start
// with: "prefered_preset_<n>.prefs" at the top of the library folder, made
// of records (int32 little-endian position, UTF-8 id, NUL) up to the end of
// the file. The file comes with the library content; nothing writes it.
//
// Thread contract: read once when the preset manager is built; const after.

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreferedPresetManager
{
public:
    // inFile need not exist (the list is then empty).
    explicit CorvanePreferedPresetManager (const juce::File& inFile);
    virtual ~CorvanePreferedPresetManager() = default;

    static juce::String MakeFileName (int inNumber);

    // The id at the index; empty outside the list.
    juce::String GetName (int inIndex) const;
    const juce::StringArray& GetEntries() const { return mEntries; }
    const juce::File& GetFile() const { return mFile; }

    // Reads the records of the bytes: a position 0 to count - 1 inserts
    // before that entry, any other position appends; a record cut short by
    // the end reads its missing position as 0 and its text to the end.
    static juce::StringArray ParseRecords (const void* inData, std::size_t inSize);

private:
    juce::File mFile;
    juce::StringArray mEntries;
};

} // namespace CORVANE_ZELKO_NUVO

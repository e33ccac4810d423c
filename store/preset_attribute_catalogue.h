#pragma once
// The attribute catalogue of the library: the known keys, their flags and
// their fixed values, and a small position map used by the browser's lists.
//
// Thread contract: owned by the preset manager and used under its rules.

#include <juce_core/juce_core.h>

#include <map>

namespace CORVANE_ZELKO_NUVO {

enum PresetAttributeFlags
{
    kAttrMultiValued = 1,   // a preset may carry several values of the key
    kAttrLibraryValued = 2, // the value list comes from the library index
    kAttrPersistent = 8,    // written into the preset file
    kAttrOrCombined = 16,   // a filter joins its matches with the other such keys
};

class PresetAttributeCatalogue
{
public:
    // A known key keeps its flags and values; a position of 0 or more makes
    // the key the one at that position (a later definition replaces it).
    void DefineKey (const juce::String& inKey, int inFlags, int inPosition = -1);
    // Unknown keys are ignored; a value already listed is not added again.
    void AddValue (const juce::String& inKey, const juce::String& inValue);
    bool IsKnown (const juce::String& inKey) const { return mKeys.count (inKey) != 0; }
    juce::StringArray GetKeys() const;
    juce::StringArray GetValues (const juce::String& inKey) const;
    juce::String GetKeyAtPosition (int inPosition) const;

    // Unknown keys: not multi-valued, not library-valued, persistent, not or-combined.
    bool IsMultiValued (const juce::String& inKey) const { return HasFlag (inKey, kAttrMultiValued, false); }
    bool IsLibraryValued (const juce::String& inKey) const { return HasFlag (inKey, kAttrLibraryValued, false); }
    bool IsPersistent (const juce::String& inKey) const { return HasFlag (inKey, kAttrPersistent, true); }
    bool IsOrCombined (const juce::String& inKey) const { return HasFlag (inKey, kAttrOrCombined, false); }

private:
    bool HasFlag (const juce::String& inKey, int inFlag, bool inUnknown) const;

    struct Key
    {
        int flags = 0;
        juce::StringArray values;
    };
    std::map<juce::String, Key> mKeys;
    std::map<int, juce::String> mPositions;
};

} // namespace CORVANE_ZELKO_NUVO

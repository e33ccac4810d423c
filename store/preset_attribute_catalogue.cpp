/*
 * Answers questions about preset keys from two maps, one from key name to flags and values, the
 * other from position to key name. DefineKey has to come before AddValue for the same key, since
 * values for a missing key are dropped. The const lookups use find, so asking about a missing key
 * does not create it.
 */
#include "store/preset_attribute_catalogue.h"

namespace CORVANE_ZELKO_NUVO {

void PresetAttributeCatalogue::DefineKey (const juce::String& inKey, int inFlags, int inPosition)
{
    if (mKeys.count (inKey) == 0)
        mKeys[inKey].flags = inFlags;
    // Giving a known key a second position leaves the first in place, so both then name it.
    if (inPosition >= 0)
        mPositions[inPosition] = inKey;
}

void PresetAttributeCatalogue::AddValue (const juce::String& inKey, const juce::String& inValue)
{
    const auto found = mKeys.find (inKey);
    if (found != mKeys.end() && ! found->second.values.contains (inValue))
        found->second.values.add (inValue);
}

juce::StringArray PresetAttributeCatalogue::GetKeys() const
{
    juce::StringArray keys;
    for (const auto& entry : mKeys)
        keys.add (entry.first);
    return keys;
}

juce::StringArray PresetAttributeCatalogue::GetValues (const juce::String& inKey) const
{
    const auto found = mKeys.find (inKey);
    return found != mKeys.end() ? found->second.values : juce::StringArray();
}

juce::String PresetAttributeCatalogue::GetKeyAtPosition (int inPosition) const
{
    const auto found = mPositions.find (inPosition);
    return found != mPositions.end() ? found->second : juce::String();
}

bool PresetAttributeCatalogue::HasFlag (const juce::String& inKey, int inFlag, bool inUnknown) const
{
    const auto found = mKeys.find (inKey);
    return found != mKeys.end() ? (found->second.flags & inFlag) != 0 : inUnknown;
}

} // namespace CORVANE_ZELKO_NUVO

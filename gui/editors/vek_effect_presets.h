#pragma once
// Effect presets: named sets of an effect panel's control values, kept per
// effect type in the process-wide effect-preset store (shared by every
// plug-in instance of the process) and in one XML file per type
// ("presets.fx" followed by the type, in the settings folder's "Fx" folder).
// Built-in presets carry the factory flag: they are never written over,
// deleted or stored in a user's file.
//
// Thread contract: message thread only.

#include <juce_core/juce_core.h>

#include <vector>

namespace CORVANE_ZELKO_NUVO {

// What a stored value belongs to.
enum FxPresetKind : int { kFxPresetKnob = 0, kFxPresetToggle = 1, kFxPresetSwitch = 2, kFxPresetSlider = 3 };

struct FxPresetParam
{
    float value = -1.0f;
    int kind = -1;
    int id = -1;
};

struct FxPreset
{
    juce::String name;
    bool factory = false;
    std::vector<FxPresetParam> params;
};

namespace fx_presets {

// The store's presets of a type, in store order.
std::vector<FxPreset> GetPresets (int inType);
bool IsNameUsed (int inType, const juce::String& inName);
// Null when the type has no preset of that name (exact comparison).
bool FindPreset (int inType, const juce::String& inName, FxPreset& outPreset);
void Append (int inType, const FxPreset& inPreset);
// Removes the first preset of the name; false when none.
bool Remove (int inType, const juce::String& inName);
void RemoveType (int inType);

// The file of a type (empty when the folders are not set up).
juce::File GetPresetFile (int inType);
// Reads a preset file; false (nothing read) for a missing, oversized or
// malformed file or a foreign root element. Presets whose name came earlier
// in the file are skipped.
bool ReadPresetFile (const juce::File& inFile, std::vector<FxPreset>& outPresets);
// Writes the presets (factory ones left out) through the checked writer;
// the old file stays when any write fails.
bool WritePresetFile (const juce::File& inFile, const std::vector<FxPreset>& inPresets);

// The built-in presets of a type (empty for types without).
std::vector<FxPreset> GetFactoryPresets (int inType);

} // namespace fx_presets
} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The per-user settings store: the small values other systems keep in the
// registry ("LIB_PATH", the library folder). The real store is one XML
// properties file ("registry.prefs" in the settings folder), read through the
// guarded XML reader and written to a temporary file that is then renamed
// over the old one, so a crash or a full disk leaves the previous values.
// The scripted store holds the values in memory and records every write.
//
// Thread contract: a store serialises its own calls; any thread but the
// audio thread.

#include "platform/files/safe_file_stream.h" // ReplaceFileAtomically, for the stores

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    // Empty when absent.
    virtual juce::String GetValue (const juce::String& inName) = 0;
    // False when the value could not be stored (the old one stays).
    virtual bool SetValue (const juce::String& inName, const juce::String& inValue) = 0;
};

class PropertiesFileSettingsStore : public SettingsStore
{
public:
    explicit PropertiesFileSettingsStore (const juce::File& inFile);

    juce::String GetValue (const juce::String& inName) override;
    bool SetValue (const juce::String& inName, const juce::String& inValue) override;

    const juce::File& GetFile() const { return mFile; }

private:
    // The file's values; a missing or damaged file reads as none.
    std::map<juce::String, juce::String> Read() const;

    juce::File mFile;
    juce::CriticalSection mLock;
};

class ScriptedSettingsStore : public SettingsStore
{
public:
    std::map<juce::String, juce::String> values;
    std::vector<std::pair<juce::String, juce::String>> writes;
    bool refuseWrites = false;

    juce::String GetValue (const juce::String& inName) override;
    bool SetValue (const juce::String& inName, const juce::String& inValue) override;
};

} // namespace CORVANE_ZELKO_NUVO

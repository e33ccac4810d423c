#pragma once
// VekParameterHandler: the processor's cache of parameter values and the
// names of parameters. Names are built from the current preset's instrument
// attributes ("Drum", "AssignParameter_0" to "_5") and from the effect types
// the cache holds, so they follow kit and effect changes.
//
// Thread contract: values are relaxed atomics and may be read and written
// from the host's threads and the message thread (not meant for the audio
// thread, which reads the GUI-side mirror). The global settings (ids 2984 to
// 3037) are read from "plugin.prefs" in the settings folder when the handler
// is made and written back when it is destroyed (the thread that creates and
// deletes plug-ins). Names are built on the calling
// thread (host or message thread); the preset list lock is only tried, never
// waited for: while it is busy the last name built for that id is returned.

#include "kernel/parameter_ids.h"
#include "store/chunk_parameter_access.h"
#include "store/settings_file.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekPresetFilterManager;

// Category texts of an instrument's "Drum" attribute (0-17).
constexpr int kDrumCategoryCount = 18;
const char* GetDrumCategoryShortName (int inCategory);   // "" outside 0-17

class VekParameterHandler : public ChunkParameterAccess
{
public:
    static constexpr int kNameBufferBytes = 256;
    // Longest attribute text taken into a name, in characters.
    static constexpr int kMaxAttributeCharacters = 255;

    explicit VekParameterHandler (int inInstanceOrdinal);
    ~VekParameterHandler() override;

    static constexpr int kGlobalSettingCount = 54;
    static constexpr const char* kGlobalSettingsFileName = "plugin.prefs";
    // Default of global setting key 0-53 (0 outside).
    static float GetGlobalSettingDefault (int inKey);

    // The value a new project gives an id, before the global settings file
    // is read (0 for an id outside 0-4482).
    float GetDefaultValue (int inId) const;

    // Writes the global settings to "plugin.prefs" and closes the file;
    // nothing happens when no file is open (also run by the destructor).
    void SaveGlobalSettings();

    VekParameterHandler (const VekParameterHandler&) = delete;
    VekParameterHandler& operator= (const VekParameterHandler&) = delete;

    // The cache. Ids outside 0-4482 are refused (set) or read 0 (get); ids
    // 3112, 3113 and 3115 read -1 and 2983 and 3038-3079 read 0, none stored.
    // A set also updates the current-instrument copies (3117-3122): a set of
    // the current instrument's level, pan, cutoff, resonance or sends, or of
    // the current instrument (3116), sets the copies; a set of a copy sets
    // the current instrument's value. Other instruments' values leave them.
    void SetParameterValue (int inId, float inValue) override;
    virtual float GetParameterValue (int inId) const;
    // The id a set of inId moves along with it in the cache: the copy
    // (3117-3122) of the current instrument's level, pan, cutoff, resonance
    // or sends, or that value for a copy; -1 for any other id. Atomics only.
    int GetCurrentInstrumentTwin (int inId) const;

    // Writes the NUL-terminated UTF-8 name of an id into outBuffer (at most
    // inCapacity bytes, NUL included, never cut inside a character) and its
    // length in bytes. Empty without a preset filter manager.
    void GetParameterName (int inId, char* outBuffer, int inCapacity, int& outLength) override;
    juce::String GetParameterNameString (int inId);
    // Host parameters (0-768) that control nothing and are named "Unused N":
    // hosts are told they are not for automation.
    static bool IsUnusedHostParameter (int inId);

    // The parameter values (ids 0-2982) back to their defaults; settings,
    // system values and preset-derived values stay.
    void ResetParameterValues();

    // Borrowed; null detaches (names are empty again).
    void SetPresetFilterManager (VekPresetFilterManager* inManager) { mFilterManager.store (inManager); }
    VekPresetFilterManager* GetPresetFilterManager() const { return mFilterManager.load(); }

    int GetInstanceOrdinal() const { return mInstanceOrdinal; }
    void SetSampleRate (double inRate) { SetParameterValue (kParam_SampleRate, static_cast<float> (inRate)); }
    double GetSampleRate() const { return GetParameterValue (kParam_SampleRate); }

private:
    struct NameContext;

    void SetDefaults();
    void LoadGlobalSettings();
    void WriteParameterDefaults();
    int CurrentInstrument() const;          // 0-15, from the cached 3116
    void RefreshCurrentInstrumentCopies();  // 3117-3122 from the current instrument's values
    void Store (int inId, float inValue);
    float Load (int inId) const;
    bool BuildName (int inId, const NameContext& inContext, char* outBuffer, int inCapacity, int& outLength) const;

    int mInstanceOrdinal;
    std::atomic<VekPresetFilterManager*> mFilterManager { nullptr };
    std::unique_ptr<std::atomic<float>[]> mValues;
    std::unique_ptr<float[]> mDefaults;
    std::unique_ptr<SettingsPropertiesFile> mSettingsFile;

    juce::CriticalSection mNameCacheLock;
    std::unique_ptr<juce::String[]> mNameCache;
};

} // namespace CORVANE_ZELKO_NUVO

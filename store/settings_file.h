#pragma once
// The small XML properties files of the settings folder ("last_preset.prefs",
// "last_controller.prefs" and kin).
//
// Thread contract: message thread or the thread that creates and deletes
// plug-in instances; a file object is used by one thread at a time.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

// A properties file whose saves go through the safe file writer: the GUI
// library's own save would rename a file over the old one without checking
// the last flush. The layout is the library's XML one, byte for byte. Save
// through this type (its save and saveIfNeeded hide the base's; the base's
// own saving is switched off, so a call through a base pointer writes
// nothing and returns false). A delay before saving is not kept: a file
// that saves on change saves at once.
class SettingsPropertiesFile : public juce::PropertiesFile
{
public:
    SettingsPropertiesFile (const juce::File& inFile, const Options& inOptions);
    ~SettingsPropertiesFile() override;

    bool save();
    bool saveIfNeeded();

protected:
    void propertyChanged() override;

private:
    bool mMaySave;
    bool mSaveOnChange;
    juce::InterProcessLock* mProcessLock;
};

// True when inFile holds well-formed XML with the root <PROPERTIES>, read by
// the guarded reader; else outError says why.
bool IsReadableSettingsFile (const juce::File& inFile, juce::String& outError);

// Opens a properties file with the caller's options. A file the guarded
// reader refuses is never handed to the GUI library's parser: it is moved
// aside as "<name>.damaged" with a message on stderr, and the object opens
// empty (the defaults); if it cannot be moved, the object is not tied to
// any file, so the damaged file is neither read nor saved over.
std::unique_ptr<SettingsPropertiesFile> OpenGuardedPropertiesFile (const juce::File& inFile,
                                                                  const juce::PropertiesFile::Options& inOptions);

// Opens inFile as an XML properties file that is written only when the
// caller saves it (saveIfNeeded, save, or the object's destruction after a
// change). A missing file opens empty; null only when inFile is not a file path.
std::unique_ptr<SettingsPropertiesFile> OpenSettingsPropertiesFile (const juce::File& inFile);

// The same for a file of the settings folder, by name: "last_preset.prefs".
std::unique_ptr<SettingsPropertiesFile> OpenSettingsPropertiesFile (const juce::String& inFileName);

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The small XML properties files of the settings folder ("last_preset.prefs",
// "last_controller.prefs" and kin).
//
// Thread contract: message thread or the thread that creates and deletes
// plug-in instances; a file object is used by one thread at a time.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

// True when inFile holds well-formed XML with the root <PROPERTIES>, read by
// the guarded reader; else outError says why.
bool IsReadableSettingsFile (const juce::File& inFile, juce::String& outError);

// Opens a properties file with the caller's options. A file the guarded
// reader refuses is never handed to the GUI library's parser: it is moved
// aside as "<name>.damaged" with a message on stderr, and the object opens
// empty (the defaults); if it cannot be moved, the object is not tied to
// any file, so the damaged file is neither read nor saved over.
std::unique_ptr<juce::PropertiesFile> OpenGuardedPropertiesFile (const juce::File& inFile,
                                                                  const juce::PropertiesFile::Options& inOptions);

// Opens inFile as an XML properties file that is written only when the
// caller saves it (saveIfNeeded, save, or the object's destruction after a
// change). A missing file opens empty; null only when inFile is not a file path.
std::unique_ptr<juce::PropertiesFile> OpenSettingsPropertiesFile (const juce::File& inFile);

// The same for a file of the settings folder, by name: "last_preset.prefs".
std::unique_ptr<juce::PropertiesFile> OpenSettingsPropertiesFile (const juce::String& inFileName);

} // namespace CORVANE_ZELKO_NUVO

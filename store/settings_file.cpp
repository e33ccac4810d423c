#include "store/settings_file.h"

#include "store/corvane_find_folder.h"
#include "platform/xml/guarded_xml.h"

#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Settings files hold a few keys; anything far larger is not ours.
constexpr juce::int64 kMaxSettingsFileBytes = 1024 * 1024;

} // namespace

bool IsReadableSettingsFile (const juce::File& inFile, juce::String& outError)
{
    XmlReadLimits limits;
    limits.maxBytes = kMaxSettingsFileBytes;
    const XmlReadResult read = ReadXmlFile (inFile, limits);
    if (read.root == nullptr)
    {
        outError = read.error;
        return false;
    }
    if (! read.root->hasTagName ("PROPERTIES"))
    {
        outError = inFile.getFullPathName() + ": not a settings file (root <" + read.root->getTagName() + ">)";
        return false;
    }
    return true;
}

std::unique_ptr<juce::PropertiesFile> OpenGuardedPropertiesFile (const juce::File& inFile,
                                                                  const juce::PropertiesFile::Options& inOptions)
{
    if (inFile == juce::File())
        return nullptr;

    // The GUI library's own parser reads a file only after ours accepted it:
    // on damaged text it can read past the end or never return.
    juce::File target = inFile;
    juce::String error;
    if (inFile.exists() && inFile.getSize() > 0 && ! IsReadableSettingsFile (inFile, error))
    {
        const juce::File aside = inFile.withFileExtension (inFile.getFileExtension() + ".damaged");
        aside.deleteFile();
        const bool moved = inFile.moveFileTo (aside);
        std::fprintf (stderr, "Settings file refused, defaults used: %s%s\n", error.toRawUTF8(),
                      moved ? (" (kept as " + aside.getFileName() + ")").toRawUTF8() : " (left in place, not saved over)");
        // A file that cannot be moved aside is neither read nor written.
        if (! moved)
            target = juce::File();
    }
    return std::make_unique<juce::PropertiesFile> (target, inOptions);
}

std::unique_ptr<juce::PropertiesFile> OpenSettingsPropertiesFile (const juce::File& inFile)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // the owner saves explicitly
    return OpenGuardedPropertiesFile (inFile, options);
}

std::unique_ptr<juce::PropertiesFile> OpenSettingsPropertiesFile (const juce::String& inFileName)
{
    if (inFileName.isEmpty() || inFileName == "." || inFileName == ".." || inFileName.containsChar ('/'))
        return nullptr;
    return OpenSettingsPropertiesFile (CorvaneFindFolder::GetInstance()->GetSettingsFolder().getChildFile (inFileName));
}

} // namespace CORVANE_ZELKO_NUVO

#include "store/settings_file.h"

#include "store/corvane_find_folder.h"
#include "platform/files/safe_file_stream.h"
#include "platform/xml/guarded_xml.h"

#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Settings files hold a few keys; anything far larger is not ours.
constexpr juce::int64 kMaxSettingsFileBytes = 1024 * 1024;

juce::PropertiesFile::Options WithoutOwnSaving (juce::PropertiesFile::Options inOptions)
{
    inOptions.doNotSave = true;
    inOptions.millisecondsBeforeSaving = -1;
    inOptions.storageFormat = juce::PropertiesFile::storeAsXML;
    return inOptions;
}

// What the GUI library stores as a child element instead of an attribute:
// a value that is itself XML. Only text that opens with '<' can be, and it
// is parsed by the guarded reader.
std::unique_ptr<juce::XmlElement> ParseXmlValue (const juce::String& inValue)
{
    if (! inValue.trimStart().startsWithChar ('<'))
        return nullptr;
    const juce::String text = inValue;
    return ParseXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8()).root;
}

} // namespace

SettingsPropertiesFile::SettingsPropertiesFile (const juce::File& inFile, const Options& inOptions)
    : juce::PropertiesFile (inFile, WithoutOwnSaving (inOptions)),
      mMaySave (! inOptions.doNotSave),
      mSaveOnChange (inOptions.millisecondsBeforeSaving >= 0),
      mProcessLock (inOptions.processLock)
{
}

SettingsPropertiesFile::~SettingsPropertiesFile()
{
    saveIfNeeded();
}

void SettingsPropertiesFile::propertyChanged()
{
    juce::PropertiesFile::propertyChanged(); // tells listeners, marks the file changed
    if (mSaveOnChange)
        saveIfNeeded();
}

bool SettingsPropertiesFile::saveIfNeeded()
{
    const juce::ScopedLock lock (getLock());
    return ! needsToBeSaved() || save();
}

bool SettingsPropertiesFile::save()
{
    const juce::ScopedLock lock (getLock());
    const juce::File& file = getFile();
    if (! mMaySave || file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // The GUI library's layout: one VALUE per key, XML values as children.
    juce::XmlElement document ("PROPERTIES");
    auto& properties = getAllProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", properties.getAllKeys()[i]);
        if (auto child = ParseXmlValue (properties.getAllValues()[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", properties.getAllValues()[i]);
    }

    std::unique_ptr<juce::InterProcessLock::ScopedLockType> processLock;
    if (mProcessLock != nullptr)
    {
        processLock = std::make_unique<juce::InterProcessLock::ScopedLockType> (*mProcessLock);
        if (! processLock->isLocked())
            return false;
    }
    juce::String error;
    if (! WriteFileSafely (file, [&] (juce::OutputStream& out) { document.writeTo (out, {}); return true; }, &error))
    {
        std::fprintf (stderr, "Settings file not saved, the old one kept: %s\n", error.toRawUTF8());
        return false;
    }
    setNeedsToBeSaved (false);
    return true;
}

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

std::unique_ptr<SettingsPropertiesFile> OpenGuardedPropertiesFile (const juce::File& inFile,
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
    return std::make_unique<SettingsPropertiesFile> (target, inOptions);
}

std::unique_ptr<SettingsPropertiesFile> OpenSettingsPropertiesFile (const juce::File& inFile)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // the owner saves explicitly
    return OpenGuardedPropertiesFile (inFile, options);
}

std::unique_ptr<SettingsPropertiesFile> OpenSettingsPropertiesFile (const juce::String& inFileName)
{
    if (inFileName.isEmpty() || inFileName == "." || inFileName == ".." || inFileName.containsChar ('/'))
        return nullptr;
    return OpenSettingsPropertiesFile (CorvaneFindFolder::GetInstance()->GetSettingsFolder().getChildFile (inFileName));
}

} // namespace CORVANE_ZELKO_NUVO

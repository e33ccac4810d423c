#include "store/settings_file.h"

#include "store/corvane_find_folder.h"

namespace CORVANE_ZELKO_NUVO {

std::unique_ptr<juce::PropertiesFile> OpenSettingsPropertiesFile (const juce::File& inFile)
{
    if (inFile == juce::File())
        return nullptr;

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // the owner saves explicitly
    return std::make_unique<juce::PropertiesFile> (inFile, options);
}

std::unique_ptr<juce::PropertiesFile> OpenSettingsPropertiesFile (const juce::String& inFileName)
{
    if (inFileName.isEmpty() || inFileName == "." || inFileName == ".." || inFileName.containsChar ('/'))
        return nullptr;
    return OpenSettingsPropertiesFile (CorvaneFindFolder::GetInstance()->GetSettingsFolder().getChildFile (inFileName));
}

} // namespace CORVANE_ZELKO_NUVO

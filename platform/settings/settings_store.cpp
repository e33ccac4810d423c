#include "platform/settings/settings_store.h"

#include "platform/xml/guarded_xml.h"

#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr juce::int64 kMaxSettingsBytes = 1024 * 1024;
}

PropertiesFileSettingsStore::PropertiesFileSettingsStore (const juce::File& inFile) : mFile (inFile)
{
}

std::map<juce::String, juce::String> PropertiesFileSettingsStore::Read() const
{
    std::map<juce::String, juce::String> values;
    if (! mFile.existsAsFile())
        return values;
    XmlReadLimits limits;
    limits.maxBytes = kMaxSettingsBytes;
    const XmlReadResult read = ReadXmlFile (mFile, limits);
    if (read.root == nullptr || ! read.root->hasTagName ("PROPERTIES"))
    {
        std::fprintf (stderr, "PropertiesFileSettingsStore (settings refused: %s)\n",
                      read.root == nullptr ? read.error.toRawUTF8() : "not a properties file");
        return values;
    }
    for (auto* child : read.root->getChildWithTagNameIterator ("VALUE"))
        if (child->hasAttribute ("name"))
            values[child->getStringAttribute ("name")] = child->getStringAttribute ("val");
    return values;
}

juce::String PropertiesFileSettingsStore::GetValue (const juce::String& inName)
{
    const juce::ScopedLock lock (mLock);
    const auto values = Read();
    const auto found = values.find (inName);
    return found != values.end() ? found->second : juce::String();
}

bool PropertiesFileSettingsStore::SetValue (const juce::String& inName, const juce::String& inValue)
{
    const juce::ScopedLock lock (mLock);
    auto values = Read();
    values[inName] = inValue;

    // The layout of the GUI library's properties files, so either can read it.
    juce::XmlElement root ("PROPERTIES");
    for (const auto& [name, value] : values)
    {
        auto* child = root.createNewChildElement ("VALUE");
        child->setAttribute ("name", name);
        child->setAttribute ("val", value);
    }
    const juce::String text = root.toString();
    return ReplaceFileAtomically (mFile, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String ScriptedSettingsStore::GetValue (const juce::String& inName)
{
    const auto found = values.find (inName);
    return found != values.end() ? found->second : juce::String();
}

bool ScriptedSettingsStore::SetValue (const juce::String& inName, const juce::String& inValue)
{
    writes.emplace_back (inName, inValue);
    if (refuseWrites)
        return false;
    values[inName] = inValue;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

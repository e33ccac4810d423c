// The learn file "midi.prefs": the maps and the channel filter as XML.
#include "midi/corvane_midi_manager.h"
#include "platform/files/safe_file_stream.h"
#include "platform/xml/guarded_xml.h"
#include "kernel/parameter_ids.h"

#include <cstdio>
#include <limits>

namespace CORVANE_ZELKO_NUVO {

namespace {

const char* const kMappingRootTag = "CorvaneMidiMapping";
const char* const kChannelAttribute = "channel";
const char* const kCCTag = "CC";
const char* const kCCNumberAttribute = "cc_number";
const char* const kCCParameterAttribute = "param_number";
const char* const kNoteTag = "Note";
const char* const kNoteNumberAttribute = "note_number";
const char* const kNotePadAttribute = "prog_number";

// A learn file holds at most a few thousand entries; anything far larger is not ours.
constexpr juce::int64 kMaxMappingFileBytes = 4 * 1024 * 1024;

// Reads a decimal integer attribute. False when it is absent or is not a
// whole number that fits in 32 bits (so "abc" or "1e9" never turn into 0).
bool ReadIntAttribute (const juce::XmlElement& inElement, const char* inName, juce::int64& outValue)
{
    if (! inElement.hasAttribute (inName))
        return false;
    const juce::String text = inElement.getStringAttribute (inName).trim();
    const bool negative = text.startsWithChar ('-');
    const juce::String digits = negative ? text.substring (1) : text;
    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
        return false;
    const juce::int64 magnitude = digits.getLargeIntValue();
    outValue = negative ? -magnitude : magnitude;
    return outValue >= std::numeric_limits<int>::min() && outValue <= std::numeric_limits<int>::max();
}

} // namespace

bool CorvaneMidiManager::LoadMapping (const juce::File& inFile)
{
    if (! inFile.existsAsFile())
        return false;

    // The guarded reader bounds the size and never reads past the text or
    // follows a document type; a damaged file keeps the current maps.
    XmlReadLimits limits;
    limits.maxBytes = kMaxMappingFileBytes;
    const XmlReadResult read = ReadXmlFile (inFile, limits);
    if (read.root == nullptr)
    {
        std::printf ("CorvaneMidiManager::LoadMapping (file refused, current mapping kept: %s)\n", read.error.toRawUTF8());
        return false;
    }
    const std::unique_ptr<juce::XmlElement>& root = read.root;
    if (! root->getTagName().equalsIgnoreCase (kMappingRootTag))
        return false;

    int newChannel = 0;
    juce::int64 number = 0;
    if (ReadIntAttribute (*root, kChannelAttribute, number))
    {
        // Clamped: a filter beyond 16 would silently reject every message.
        newChannel = (int) juce::jlimit<juce::int64> (0, kMidiChannelFilterMax, number);
        if (newChannel != number)
            std::printf ("CorvaneMidiManager::LoadMapping (channel (%lld) out of range, %d used)\n", (long long) number, newChannel);
    }

    std::multimap<int, int> ccMap;
    std::multimap<int, int> noteMap;
    int skipped = 0;

    for (const auto* child : root->getChildIterator())
    {
        const juce::String tag = child->getTagName();
        if (tag.equalsIgnoreCase (kCCTag))
        {
            juce::int64 cc = -1, parameter = -1;
            if (! ReadIntAttribute (*child, kCCNumberAttribute, cc)
                || ! ReadIntAttribute (*child, kCCParameterAttribute, parameter)
                || ! IsValidMidiNumber ((int) cc) || ! IsValidParameterId ((int) parameter))
            {
                ++skipped;
                continue;
            }
            // A later entry for the same controller replaces the earlier one.
            ccMap.erase ((int) cc);
            ccMap.emplace ((int) cc, (int) parameter);
        }
        else if (tag.equalsIgnoreCase (kNoteTag))
        {
            juce::int64 note = -1, pad = 0;
            // A note without its pad index is skipped rather than mapped to the
            // parameter just below the pads.
            if (! ReadIntAttribute (*child, kNoteNumberAttribute, note)
                || ! ReadIntAttribute (*child, kNotePadAttribute, pad))
            {
                ++skipped;
                continue;
            }
            const juce::int64 parameter = kParam_FirstPad + pad;
            if (! IsValidMidiNumber ((int) note) || parameter < 0 || parameter >= kMidiLearnParameterIdCount)
            {
                ++skipped;
                continue;
            }
            // A later entry for the same parameter replaces the earlier note.
            for (auto it = noteMap.begin(); it != noteMap.end();)
                it = (it->second == (int) parameter) ? noteMap.erase (it) : std::next (it);
            noteMap.emplace ((int) note, (int) parameter);
        }
    }

    if (skipped > 0)
        std::printf ("CorvaneMidiManager::LoadMapping (%d entries skipped)\n", skipped);

    learnMaps.Edit ([&] (MidiLearnMap& m) {
        m.ccMap = std::move (ccMap);
        m.noteMap = std::move (noteMap);
    });
    channel.store (newChannel);
    return true;
}

bool CorvaneMidiManager::SaveMapping (const juce::File& inFile) const
{
    juce::XmlElement root (kMappingRootTag);
    root.setAttribute (kChannelAttribute, channel.load());

    learnMaps.ReadLive ([&] (const MidiLearnMap& m) {
        for (const auto& entry : m.ccMap)
        {
            auto* element = root.createNewChildElement (kCCTag);
            element->setAttribute (kCCNumberAttribute, entry.first);
            element->setAttribute (kCCParameterAttribute, entry.second);
        }
        for (const auto& entry : m.noteMap)
        {
            auto* element = root.createNewChildElement (kNoteTag);
            element->setAttribute (kNoteNumberAttribute, entry.first);
            element->setAttribute (kNotePadAttribute, entry.second - kParam_FirstPad);
        }
        return 0;
    });

    inFile.getParentDirectory().createDirectory();
    // Written to a temporary file and moved over the old one, so a failed
    // write leaves the previous map in place.
    juce::XmlElement::TextFormat format; // UTF-8 declaration, no document type, wrap at 60
    if (! WriteFileSafely (inFile, [&] (juce::OutputStream& out) { root.writeTo (out, format); return true; }))
    {
        std::printf ("CorvaneMidiManager::SaveMapping (cannot write %s)\n", inFile.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The one reader of XML that comes from disk (settings files, the MIDI-learn
// file, preset headers). It is a small parser of its own: it never reads
// outside the text it is given, runs in time linear in the text, bounds the
// nesting and the element count, refuses document type declarations, and
// reports the first fault with its byte offset. The GUI library's parser is
// never handed a file that this reader refuses.
//
// Thread contract: pure functions, any thread but the audio thread (they allocate).

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

struct XmlReadLimits
{
    juce::int64 maxBytes = 4 * 1024 * 1024;
    int maxDepth = 64;
    int maxElements = 100000;
    int maxAttributesPerElement = 1024;
};

struct XmlReadResult
{
    std::unique_ptr<juce::XmlElement> root; // null when refused
    juce::String error;                     // why it was refused; empty on success
};

// Parses inLength bytes of UTF-8 text (a leading byte-order mark is skipped).
XmlReadResult ParseXmlText (const char* inText, std::size_t inLength, const XmlReadLimits& inLimits = {});

// Reads and parses a file; refused when missing, larger than the limit or
// malformed. The error names the file.
XmlReadResult ReadXmlFile (const juce::File& inFile, const XmlReadLimits& inLimits = {});

} // namespace CORVANE_ZELKO_NUVO

/*
 * Packs the state a host keeps for the plugin into one binary stream and unpacks it again. Both
 * directions follow the same order: magic text, version, preset key, value count, parameter
 * values, then a tail chosen by the version, which is a preset file, a pattern section or nothing.
 * Numbers are little-endian and texts zero-terminated UTF-8. The reader expects damaged input: it
 * checks a stored length before allocating for it and hands over its result only after the whole
 * chunk has been read.
 */
#include "store/host_state_chunk.h"
#include "patterns/pattern_store_stream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

const char* const kHostStateMagic = "ZelkoNuvoHostState";

namespace {

constexpr int kValueBytes = 4;

// Reads exactly inCount bytes; streams may hand out fewer per call.
bool ReadExactly (juce::InputStream& inStream, void* outBuffer, int inCount)
{
    auto* bytes = static_cast<char*> (outBuffer);
    int done = 0;
    while (done < inCount)
    {
        const int got = inStream.read (bytes + done, inCount - done);
        // Zero means the stream has ended; without this exit the loop would never finish. Bytes
        // read up to then stay consumed.
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

bool ReadInt32 (juce::InputStream& inStream, int32_t& outValue)
{
    uint8_t bytes[4];
    if (! ReadExactly (inStream, bytes, 4))
        return false;
    // Matches writeInt, which puts the low byte first: the bytes 02 00 00 00 give 2 on any
    // machine.
    outValue = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes));
    return true;
}

// A zero-terminated UTF-8 text of at most inMaxBytes bytes before the zero.
bool ReadBoundedText (juce::InputStream& inStream, int inMaxBytes, juce::String& outText)
{
    std::vector<char> bytes;
    bytes.reserve (64);
    for (;;)
    {
        char c = 0;
        if (! ReadExactly (inStream, &c, 1))
            return false;
        if (c == 0)
            break;
        // Tested after the zero, so a text of exactly inMaxBytes bytes passes and one byte more
        // fails. The limit keeps a stream without a zero from growing the buffer on and on.
        if (static_cast<int> (bytes.size()) >= inMaxBytes)
            return false;
        bytes.push_back (c);
    }
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), static_cast<int> (bytes.size())))
        return false;
    outText = juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
    return true;
}

bool Refuse (const char* inReason)
{
    std::fprintf (stderr, "ReadHostStateChunk (%s)\n", inReason);
    return false;
}

} // namespace

bool WriteHostStateChunk (juce::OutputStream& inStream, const HostStateContents& inContents)
{
    const int keyBytes = static_cast<int> (inContents.presetKey.getNumBytesAsUTF8());
    // Tested before anything is written, so this refusal leaves the stream untouched. The reader
    // applies the same limit to the key.
    if (keyBytes > kHostStateMaxKeyBytes)
    {
        std::fprintf (stderr, "WriteHostStateChunk (preset key of %d bytes is too long)\n", keyBytes);
        return false;
    }

    std::vector<uint8_t> values (static_cast<size_t> (kProjectParameterCount) * kValueBytes);
    for (size_t i = 0; i < inContents.parameterValues.size(); ++i)
    {
        uint32_t bits = 0;
        // The float travels as its bit pattern and so comes back exactly. The buffer is sized by
        // kProjectParameterCount but the loop runs over the array, so the two counts must agree.
        std::memcpy (&bits, &inContents.parameterValues[i], sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (values.data() + i * kValueBytes, &bits, sizeof (bits));
    }

    const bool withFile = inContents.presetFile.getSize() > 0;
    if (withFile && inContents.presetFile.getSize() > kHostStateMaxPresetFileBytes)
        return false;
    const bool withPatterns = ! withFile && inContents.patterns != nullptr;
    // The version tells the reader which tail follows. A preset file wins when patterns are given
    // too; with neither, the chunk ends after the values.
    const int version = withFile ? kHostStateVersion : withPatterns ? kHostStatePatternVersion : kOldestHostStateVersion;
    // From here on a false return can leave part of a chunk in the stream, so the caller must
    // discard what was written.
    if (! (inStream.writeString (kHostStateMagic)
           && inStream.writeInt (version)
           && inStream.writeString (inContents.presetKey)
           && inStream.writeInt (kProjectParameterCount)
           && inStream.write (values.data(), values.size())))
        return false;
    if (withFile)
    {
        if (! (inStream.writeInt (static_cast<int> (inContents.presetFile.getSize()))
               && inStream.write (inContents.presetFile.getData(), inContents.presetFile.getSize())))
            return false;
        if (static_cast<int> (inContents.categories.size()) > kHostStateMaxCategories
            || ! inStream.writeInt (static_cast<int> (inContents.categories.size())))
            return false;
        for (const auto& [index, category] : inContents.categories)
        {
            if (category.values.size() > kHostStateMaxCategoryValues
                || ! (inStream.writeInt (index) && inStream.writeString (category.key)
                      && inStream.writeInt (category.values.size())))
                return false;
            for (const auto& value : category.values)
                if (! inStream.writeString (value))
                    return false;
        }
        return true;
    }
    if (! withPatterns)
        return true;

    // The whole buffer is written, zeros included, whatever position ends up as, because the
    // reader accepts only the exact size that belongs to the pattern version.
    std::vector<uint8_t> section (kPatternSectionSizeV7);
    uint32_t position = 0;
    if (! WritePatternStore (*inContents.patterns, section.data(), section.size(), position))
        return false;
    return inStream.writeInt (kPatternStreamVersion)
        && inStream.writeInt (static_cast<int> (section.size()))
        && inStream.write (section.data(), section.size());
}

bool ReadHostStateChunk (juce::InputStream& inStream, HostStateContents& outContents,
                         const ProjectParameterValues* inDefaults)
{
    juce::String magic;
    // With the magic's own 18 bytes as the limit, a foreign stream is turned away after at most 19
    // bytes.
    if (! ReadBoundedText (inStream, static_cast<int> (std::strlen (kHostStateMagic)), magic) || magic != kHostStateMagic)
        return Refuse ("not a host state chunk");

    int32_t version = 0;
    if (! ReadInt32 (inStream, version))
        return Refuse ("truncated before the version");
    if (version < kOldestHostStateVersion || version > kHostStateVersion)
        return Refuse ("unknown version");

    juce::String key;
    if (! ReadBoundedText (inStream, kHostStateMaxKeyBytes, key))
        return Refuse ("bad preset key");

    int32_t count = 0;
    if (! ReadInt32 (inStream, count))
        return Refuse ("truncated before the value count");
    // Values are stored by position, without ids, so they can be matched to parameters only when
    // the count is the same.
    if (count != kProjectParameterCount)
        return Refuse ("wrong value count");

    std::vector<uint8_t> bytes (static_cast<size_t> (kProjectParameterCount) * kValueBytes);
    if (! ReadExactly (inStream, bytes.data(), static_cast<int> (bytes.size())))
        return Refuse ("truncated values");

    // Decoded into a copy so a refusal leaves the caller's contents alone.
    auto contents = std::make_unique<HostStateContents>();
    for (size_t i = 0; i < contents->parameterValues.size(); ++i)
    {
        uint32_t bits = 0;
        std::memcpy (&bits, bytes.data() + i * kValueBytes, sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        // A NaN or infinity at index 5 becomes inDefaults[5] and is counted; without defaults it
        // makes the whole chunk fail.
        if (! std::isfinite (value))
        {
            if (inDefaults == nullptr)
                return Refuse ("value not finite");
            value = (*inDefaults)[i];
            ++contents->defaultedValueCount;
        }
        contents->parameterValues[i] = value;
    }
    contents->presetKey = key;

    if (version >= 3)
    {
        int32_t fileBytes = 0;
        // Zero and negative sizes drop out before the cast to unsigned, and the limit is applied
        // before setSize allocates.
        if (! ReadInt32 (inStream, fileBytes) || fileBytes <= 0
            || static_cast<uint32_t> (fileBytes) > kHostStateMaxPresetFileBytes)
            return Refuse ("bad preset file size");
        // A stream of unknown length reports a negative total; left is then -1, the early test is
        // skipped, and ReadExactly finds the shortfall instead.
        const juce::int64 left = inStream.getTotalLength() >= 0 ? inStream.getNumBytesRemaining() : -1;
        if (left >= 0 && left < fileBytes)
            return Refuse ("truncated preset file");
        contents->presetFile.setSize (static_cast<size_t> (fileBytes));
        if (! ReadExactly (inStream, contents->presetFile.getData(), fileBytes))
            return Refuse ("truncated preset file");
        if (version >= 4)
        {
            int32_t categoryCount = 0;
            if (! ReadInt32 (inStream, categoryCount) || categoryCount < 0 || categoryCount > kHostStateMaxCategories)
                return Refuse ("bad category count");
            for (int32_t c = 0; c < categoryCount; ++c)
            {
                int32_t index = 0, valueCount = 0;
                FilterCategory category;
                if (! ReadInt32 (inStream, index) || ! ReadBoundedText (inStream, kHostStateMaxKeyBytes, category.key)
                    || ! ReadInt32 (inStream, valueCount) || valueCount < 0 || valueCount > kHostStateMaxCategoryValues)
                    return Refuse ("bad category");
                for (int32_t v = 0; v < valueCount; ++v)
                {
                    juce::String value;
                    if (! ReadBoundedText (inStream, kHostStateMaxKeyBytes, value))
                        return Refuse ("bad category value");
                    category.values.add (value);
                }
                // A repeated index replaces the category read earlier under it.
                contents->categories[index] = std::move (category);
            }
            // Set even for a count of 0, so an empty list can be told from a version 3 chunk,
            // which has no category section.
            contents->hasCategories = true;
        }
    }
    else if (version == 2)
    {
        int32_t patternVersion = 0, patternBytes = 0;
        if (! ReadInt32 (inStream, patternVersion) || ! ReadInt32 (inStream, patternBytes))
            return Refuse ("truncated before the patterns");
        const std::size_t expected = PatternSectionSize (patternVersion);
        // An expected size of 0 is refused as a pattern version that cannot be read. The negative
        // test must precede the cast to an unsigned size.
        if (expected == 0 || patternBytes < 0 || static_cast<std::size_t> (patternBytes) != expected)
            return Refuse ("bad pattern section size");
        const juce::int64 left = inStream.getTotalLength() >= 0 ? inStream.getNumBytesRemaining() : -1;
        if (left >= 0 && left < patternBytes)
            return Refuse ("truncated patterns");
        contents->patternSection.resize (expected);
        if (! ReadExactly (inStream, contents->patternSection.data(), patternBytes))
            return Refuse ("truncated patterns");
        // The section is kept as raw bytes beside its version; decoding it is left to the caller.
        contents->patternsRead = true;
        contents->patternVersion = patternVersion;
    }

    outContents = std::move (*contents);
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

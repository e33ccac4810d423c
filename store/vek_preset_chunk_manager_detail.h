#pragma once

// What the chunk manager's source files share (internal): the parsed form of a
// project chunk and the stream helpers that read one.
//
// Thread contract: as the chunk manager's own functions; the helpers touch only
// what they are given.

#include "store/vek_preset_chunk_manager.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{

struct VekPresetChunkManager::ParsedChunk
{
    juce::MemoryBlock bytes; // empty when the chunk is read where it lies
    int version = 0;
    const uint8_t* image = nullptr;
    std::size_t imageLength = 0;
    bool hasPaths = false;
    int pathResult = 0;
    SamplePathMaps paths;
    std::vector<MissingSample> missing;
    const uint8_t* pathList = nullptr;
    std::size_t pathListLength = 0;
    std::array<const uint8_t*, 16> programs {};
    std::array<std::size_t, 16> programLengths {};
    bool parametersParsed = false;
    std::vector<std::optional<float>> parameters;
};

namespace chunk_manager_detail
{

inline bool ReadExactly (juce::InputStream& inStream, void* outBuffer, std::size_t inCount)
{
    auto* bytes = static_cast<char*> (outBuffer);
    std::size_t done = 0;
    while (done < inCount)
    {
        const int got = inStream.read (bytes + done, static_cast<int> (juce::jmin<std::size_t> (inCount - done, 1u << 30)));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t> (got);
    }
    return true;
}

inline int32_t ReadLE32 (const uint8_t* inBytes)
{
    return static_cast<int32_t> (juce::ByteOrder::littleEndianInt (inBytes));
}

inline juce::String FormatValue (float inValue)
{
    // Nine significant digits bring every float back exactly.
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (inValue));
    return text;
}

} // namespace chunk_manager_detail
} // namespace CORVANE_ZELKO_NUVO

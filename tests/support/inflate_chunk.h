#pragma once
// A host state chunk as plain bytes: the chunk is zlib-compressed, and the
// tests that compare two saves compare what they hold.
//
// Thread contract: any thread; no state.

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// Empty when the chunk does not inflate (or would exceed 64 MB).
inline std::vector<uint8_t> InflateChunk (const std::vector<uint8_t>& inChunk)
{
    std::vector<uint8_t> plain (64u << 20);
    uLongf size = static_cast<uLongf> (plain.size());
    if (uncompress (plain.data(), &size, inChunk.data(), static_cast<uLong> (inChunk.size())) != Z_OK)
        return {};
    plain.resize (size);
    return plain;
}

} // namespace CORVANE_ZELKO_NUVO::test

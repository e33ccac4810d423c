#pragma once
// The artwork compiled into the program: every image row of the registry
// (set, id, skin -> encoded bytes), the legends printed on the keys, and the
// named images and font packs of the look-and-feels. The bytes are read-only and live for the whole program.
//
// Thread contract: read-only tables, any thread.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

struct EmbeddedArtRow
{
    int16_t set, id, skin;
    int32_t offset, size;
    int16_t width, height, frames;
};

struct EmbeddedArtNamed
{
    const char* name;
    int32_t offset, size;
    int16_t width, height;
};

// A key's legend as artgen printed it: the key's function and where it lies
// in the image (the same for every skin of the id).
struct EmbeddedArtCaption
{
    int16_t set, id;
    const char* text;
    int16_t x, y, width, height;
};

const EmbeddedArtRow* GetEmbeddedArtRows (int& outCount);
const EmbeddedArtCaption* GetEmbeddedArtCaptions (int& outCount);
const EmbeddedArtNamed* GetEmbeddedArtNamed (int& outCount);
const unsigned char* GetEmbeddedArtBlob (int64_t& outSize);

// The bytes of a named image or font pack; null and 0 when absent.
const unsigned char* FindEmbeddedArt (const char* inName, int& outSize);

} // namespace CORVANE_ZELKO_NUVO

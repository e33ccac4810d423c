/*
 * Places the encoded artwork in read-only data through the assembler and pairs it with generated
 * tables whose entries give offsets and sizes into that one block. The getters hand out the tables
 * and the block as they stand, so a caller adds an entry's offset to the block's start. The lookup
 * by name also checks the entry against the block's size.
 */
#include "gui/toolkit/embedded_art.h"

#include <cstring>

// The blob written by tools/artgen, assembled straight into read-only data:
// no byte array to compile.
__asm__ (".section .rodata\n"
         ".balign 16\n"
         ".hidden vek_embedded_art_begin\n"
         ".hidden vek_embedded_art_end\n"
         "vek_embedded_art_begin:\n"
         ".incbin \"" VEK_ART_BLOB "\"\n"
         "vek_embedded_art_end:\n"
         ".byte 0\n"
         ".previous\n");

extern "C" const unsigned char vek_embedded_art_begin[];
extern "C" const unsigned char vek_embedded_art_end[];

#include "art_hash.inc"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Part of the compiled text, so a compiler cache never hands back an object
// that holds older art.
[[maybe_unused]] volatile const char* const kArtBlobHash = VEK_ART_BLOB_HASH;

constexpr EmbeddedArtRow kRows[] = {
#include "art_rows.inc"
};
constexpr EmbeddedArtNamed kNamed[] = {
#include "art_named.inc"
};
constexpr EmbeddedArtCaption kCaptions[] = {
#include "art_captions.inc"
};
} // namespace

const EmbeddedArtRow* GetEmbeddedArtRows (int& outCount)
{
    outCount = (int) (sizeof (kRows) / sizeof (kRows[0]));
    return kRows;
}

const EmbeddedArtCaption* GetEmbeddedArtCaptions (int& outCount)
{
    outCount = (int) (sizeof (kCaptions) / sizeof (kCaptions[0]));
    return kCaptions;
}

const EmbeddedArtNamed* GetEmbeddedArtNamed (int& outCount)
{
    outCount = (int) (sizeof (kNamed) / sizeof (kNamed[0]));
    return kNamed;
}

const unsigned char* GetEmbeddedArtBlob (int64_t& outSize)
{
    // The end label stands before the trailing zero byte, so that byte is not counted.
    outSize = vek_embedded_art_end - vek_embedded_art_begin;
    return vek_embedded_art_begin;
}

const unsigned char* FindEmbeddedArt (const char* inName, int& outSize)
{
    int64_t blobSize = 0;
    const auto* blob = GetEmbeddedArtBlob (blobSize);
    // A matching name whose range does not fit is passed over like a mismatch. In a blob of 100
    // bytes, offset 90 with size 10 is found, with size 11 not.
    for (const auto& entry : kNamed)
        if (std::strcmp (entry.name, inName) == 0 && entry.offset >= 0 && entry.size > 0
            && (int64_t) entry.offset + entry.size <= blobSize)
        {
            outSize = entry.size;
            return blob + entry.offset;
        }
    outSize = 0;
    return nullptr;
}

} // namespace CORVANE_ZELKO_NUVO

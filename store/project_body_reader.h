#pragma once
// A project body (the project chunk of a preset file: chunk version, the
// project image, sample paths, programs, parameter document) read whole and
// checked without writing any store, in a compact form: everything but the
// image's pattern section is kept; of the section only which patterns are
// reset (their cells all hold the reset value), their headers and the song
// chain. A compressed body is inflated as a stream, so no 38 MB copy of it is
// ever made; writing the patterns reads the body a second time, as far as
// the last pattern that is not reset.
//
// Thread contract: StageProjectBody is a pure function of its arguments (any
// thread). WriteStagedPatterns writes the store it is given: the caller makes
// sure nothing else reads or writes that store meanwhile.

#include "patterns/pattern_store.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

constexpr int kStagedPatternCount = kPatternBankCount * kPatternsPerBank;

struct StagedProjectBody
{
    // The body as the chunk reader reads it, its image cut to the magic, the
    // version byte and the records after the pattern section (the image
    // length field gives the cut length).
    std::vector<uint8_t> body;
    int patternVersion = 0;
    // A bit per pattern (bank * 16 + pattern) whose cells are all reset, and
    // the header bytes of every pattern.
    uint64_t resetPatterns = 0;
    std::array<std::array<uint8_t, 4>, kStagedPatternCount> headers {};
    std::array<uint8_t, kSongChainSize> chain {};
    // The body as given, read again for the patterns that are not reset.
    const uint8_t* source = nullptr;
    std::size_t sourceSize = 0;
    bool sourceCompressed = false;
};

// Reads the body at inData (deflated as a zlib stream when inCompressed);
// the bytes must stay as they are until the staged patterns are written.
// False, with a message, for a stream that does not inflate to its end, a
// body over kPresetMaxBodyBytes, or one whose image is too short for its
// length field, has a wrong magic or version, or is too short for its pattern
// section; what the chunk reader checks after the image is left to it.
bool StageProjectBody (const uint8_t* inData, std::size_t inSize, bool inCompressed, StagedProjectBody& outBody);

// The patterns and the song chain, as reading the whole section would leave
// them; a reset pattern's cells are reset without touching their pages
// (ResetPatternCellsInPlace).
void WriteStagedPatterns (const StagedProjectBody& inBody, PatternStore& ioStore);

// The patterns WriteStagedPatterns leaves other than reset (bit per pattern,
// bank * 16 + pattern).
inline uint64_t StagedPatternsWithCells (const StagedProjectBody& inBody) { return ~inBody.resetPatterns; }

} // namespace CORVANE_ZELKO_NUVO

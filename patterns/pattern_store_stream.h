#pragma once
// The pattern store as one section of the project image: written in the
// current layout (version 7), read in that and every older layout (1-6).
//
// Section (version 7, 38,535,489 bytes): 64 patterns in bank order, each the
// 4 header bytes (resolution, length, signature numerator, denominator)
// and its 1,024 cells track-major; then the 64 song chain entries and the
// song length. Older layouts: versions 1-3 have a 2-byte header and
// 152-byte cells (u32 mask, channels 0-8), version 4 a 2-byte header and
// 200-byte cells (channels 0-11), versions 5 and 6 a 4-byte header and
// 200-byte cells. The chain is always 65 bytes. Cells hold plain values:
// the store's folded fields (pattern_store.h) are unfolded on write and
// folded on read.
//
// Every operation takes the buffer's size and a position that it advances
// only on success. A section that does not fit in the bytes left, a version
// outside 1-7, or a bank or pattern out of range is refused (false) before
// anything is written: the store and the position stay as they were.
// Stored values are bounded as pattern_store.h says, non-finite motion
// values read as -2.0 and mask bits of channels the layout does not carry
// are cleared.
//
// Thread contract: the loading or saving thread, under the project lock;
// never the audio thread (a whole section is 38 MB of copying).

#include "patterns/pattern_store.h"

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

constexpr int kPatternStreamVersion = 7;
constexpr int kOldestPatternStreamVersion = 1;
constexpr std::size_t kPatternSectionSizeV7 = 38535489;

// Sizes of one layout's parts; 0 for a version outside 1-7.
std::size_t PatternStreamHeaderSize (int inVersion) noexcept;  // 2 or 4
std::size_t PatternStreamCellSize (int inVersion) noexcept;    // 152, 200 or 588
std::size_t PatternStreamPatternSize (int inVersion) noexcept;
std::size_t PatternStreamBankSize (int inVersion) noexcept;
std::size_t PatternSectionSize (int inVersion) noexcept;

// Writes the whole store in version 7 at ioPosition; false when fewer than
// 38,535,489 bytes are left in the buffer.
bool WritePatternStore (const PatternStore& inStore, uint8_t* outBuffer, std::size_t inBufferSize, uint32_t& ioPosition);

// Reads a whole section of that version into the store (every pattern marked
// modified; the chain by the version's rules).
bool ReadPatternStore (PatternStore& ioStore, int inVersion, const uint8_t* inBuffer, std::size_t inBufferSize, uint32_t& ioPosition);

// Reads the song chain (its kSongChainSize bytes at inBytes) by the rules of
// that version; false for an unknown version.
bool ReadSongChain (SongChain& outChain, int inVersion, const uint8_t* inBytes) noexcept;

// True when one pattern's bytes of that version (a whole pattern is there)
// read as a reset pattern: the current layout, every cell the reset cell as
// the writer stores it. Older layouts answer false.
bool IsResetPatternStream (int inVersion, const uint8_t* inBytes) noexcept;
// The header half of reading one pattern (the pattern marked modified, as a
// whole read marks it); its cells are left as they are.
void ReadPatternStreamHeader (RecallPattern& outPattern, int inVersion, const uint8_t* inBytes) noexcept;

// Skips inSourceBank banks of the section at ioPosition, reads the next 16
// patterns into inDestinationBank; the position ends directly after them.
bool ReadPatternBank (PatternStore& ioStore, int inVersion, const uint8_t* inBuffer, std::size_t inBufferSize, uint32_t& ioPosition,
                      int inSourceBank, int inDestinationBank);

// Skips to one pattern of the section and reads it into the destination;
// the position ends directly after it.
bool ReadPattern (PatternStore& ioStore, int inVersion, const uint8_t* inBuffer, std::size_t inBufferSize, uint32_t& ioPosition,
                  int inSourceBank, int inSourcePattern, int inDestinationBank, int inDestinationPattern);

// Advances the position over a whole section; false for an unknown version
// or when the position would pass 2^32 - 1.
bool SkipPatternStore (int inVersion, uint32_t& ioPosition);

// The signature that layouts up to version 4 do not store, derived from the
// bounded length and resolution code.
void DerivePatternSignature (int inResolution, int inLength, int& outNumerator, int& outDenominator) noexcept;

} // namespace CORVANE_ZELKO_NUVO

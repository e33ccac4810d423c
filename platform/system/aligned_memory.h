#pragma once
// Blocks aligned to 16 bytes, for records that SIMD code reads (the kernel
// block among them).
//
// Thread contract: any thread except the audio thread (these allocate).

#include <cstddef>

namespace CORVANE_ZELKO_NUVO {

constexpr std::size_t kAlignedMemoryAlignment = 16;

// A block of at least inSize bytes whose address is a multiple of 16;
// null when inSize is 0 or the memory cannot be had. Free with AlignedFree.
void* AlignedAlloc16 (std::size_t inSize) noexcept;

// Frees a block from AlignedAlloc16; null is accepted.
void AlignedFree (void* inBlock) noexcept;

} // namespace CORVANE_ZELKO_NUVO

#include "platform/system/aligned_memory.h"

#include <cstdlib>

namespace CORVANE_ZELKO_NUVO {

void* AlignedAlloc16 (std::size_t inSize) noexcept
{
    // No pool comes near this; a larger request is a bad size, refused here
    // rather than by the allocator (the sanitizers' allocators abort on it).
    constexpr std::size_t kLargestBlock = std::size_t (1) << 39;
    if (inSize == 0 || inSize > kLargestBlock)
        return nullptr;

    void* block = nullptr;
    if (posix_memalign (&block, kAlignedMemoryAlignment, inSize) != 0)
        return nullptr;
    return block;
}

void AlignedFree (void* inBlock) noexcept
{
    std::free (inBlock);
}

} // namespace CORVANE_ZELKO_NUVO

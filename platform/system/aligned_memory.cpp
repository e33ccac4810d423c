#include "platform/system/aligned_memory.h"

#include <cstdlib>

namespace CORVANE_ZELKO_NUVO {

void* AlignedAlloc16 (std::size_t inSize) noexcept
{
    if (inSize == 0)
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

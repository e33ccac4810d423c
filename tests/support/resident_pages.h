#pragma once
// Resident bytes of a range, whole pages, as the system reports them
// (mincore); zero when it cannot tell. For tests that check what memory a
// step makes resident.

#include "platform/system/reserved_memory.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

inline size_t ResidentBytes (const void* inData, size_t inBytes)
{
    const size_t page = ReservedRegion::GetPageBytes();
    const uintptr_t start = reinterpret_cast<uintptr_t> (inData) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t> (inData) + inBytes + page - 1) / page * page;
    std::vector<unsigned char> pages ((end - start) / page);
    if (mincore (reinterpret_cast<void*> (start), end - start, pages.data()) != 0)
        return 0;
    size_t resident = 0;
    for (unsigned char p : pages)
        resident += (p & 1) != 0 ? page : 0;
    return resident;
}

} // namespace CORVANE_ZELKO_NUVO::test

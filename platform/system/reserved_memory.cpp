#include "platform/system/reserved_memory.h"
#include "platform/system/resident_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
 #define MADV_POPULATE_WRITE 23
#endif

namespace CORVANE_ZELKO_NUVO {

void MakePagesResident (void* inData, std::size_t inSize) noexcept
{
    if (inData == nullptr || inSize == 0)
        return;
    const std::size_t page = ReservedRegion::GetPageBytes();
    const auto data = reinterpret_cast<std::uintptr_t> (inData);
    const std::uintptr_t start = data / page * page;
    const std::uintptr_t end = data + inSize;
    if (madvise (reinterpret_cast<void*> (start), end - start, MADV_POPULATE_WRITE) == 0)
        return;
    // Older kernels: fault each page in with a write that keeps its value,
    // so pages already in use are left as they are.
    for (std::uintptr_t at = data; at < end; at = (at / page + 1) * page)
        __atomic_fetch_add (reinterpret_cast<unsigned char*> (at), 0, __ATOMIC_RELAXED);
}

std::size_t ReservedRegion::GetPageBytes() noexcept
{
    static const std::size_t page = [] {
        const long bytes = sysconf (_SC_PAGESIZE);
        return bytes > 0 ? static_cast<std::size_t> (bytes) : std::size_t (4096);
    }();
    return page;
}

bool ReservedRegion::Reserve (std::size_t inBytes) noexcept
{
    Release();
    if (inBytes == 0)
        return false;
    const std::size_t page = GetPageBytes();
    const std::size_t bytes = (inBytes + page - 1) / page * page;
    void* const data = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED)
        return false;
    mData = data;
    mSize = bytes;
    mCommittedPrefix.store (0, std::memory_order_release);
    return true;
}

void ReservedRegion::Release() noexcept
{
    if (mData != nullptr)
        munmap (mData, mSize);
    mData = nullptr;
    mSize = 0;
    mCommittedPrefix.store (0, std::memory_order_release);
}

void ReservedRegion::Commit (std::size_t inOffset, std::size_t inBytes) noexcept
{
    if (mData == nullptr || inOffset >= mSize || inBytes == 0)
        return;
    const std::size_t end = inBytes > mSize - inOffset ? mSize : inOffset + inBytes;
    MakePagesResident (static_cast<char*> (mData) + inOffset, end - inOffset);
}

void ReservedRegion::Decommit (std::size_t inOffset, std::size_t inBytes) noexcept
{
    if (mData == nullptr || inOffset >= mSize || inBytes == 0)
        return;
    const std::size_t page = GetPageBytes();
    const std::size_t end = (inBytes > mSize - inOffset ? mSize : inOffset + inBytes) / page * page;
    std::size_t first = (inOffset + page - 1) / page * page;
    const std::size_t prefix = mCommittedPrefix.load (std::memory_order_acquire);
    if (first < prefix)
        first = (prefix + page - 1) / page * page;
    if (first < end)
        madvise (static_cast<char*> (mData) + first, end - first, MADV_DONTNEED);
}

void ReservedRegion::CommitPrefix (std::size_t inBytes) noexcept
{
    if (inBytes > mSize)
        inBytes = mSize;
    std::size_t done = mCommittedPrefix.load (std::memory_order_acquire);
    if (inBytes <= done)
        return;
    Commit (done, inBytes - done);
    // Two threads may commit at once: the published prefix only grows.
    while (done < inBytes
           && ! mCommittedPrefix.compare_exchange_weak (done, inBytes, std::memory_order_release, std::memory_order_acquire))
    {
    }
}

} // namespace CORVANE_ZELKO_NUVO

#include "platform/system/page_residency.h"

#if defined(__linux__)
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace CORVANE_ZELKO_NUVO {

ProcPagemapSource::ProcPagemapSource() noexcept
{
#if defined(__linux__)
    mFile = ::open ("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
#endif
}

ProcPagemapSource::~ProcPagemapSource()
{
#if defined(__linux__)
    if (mFile >= 0)
        ::close (mFile);
#endif
}

std::size_t ProcPagemapSource::ReadEntries (std::uint64_t inFirstPage, std::uint64_t* outEntries, std::size_t inCount) const noexcept
{
#if defined(__linux__)
    if (mFile < 0)
        return 0;
    std::size_t done = 0;
    while (done < inCount)
    {
        const off_t offset = static_cast<off_t> ((inFirstPage + done) * sizeof (std::uint64_t));
        const ssize_t got = ::pread (mFile, outEntries + done, (inCount - done) * sizeof (std::uint64_t), offset);
        if (got <= 0)
            break;
        done += static_cast<std::size_t> (got) / sizeof (std::uint64_t);
        if (static_cast<std::size_t> (got) % sizeof (std::uint64_t) != 0)
            break; // a torn entry: count only whole ones
    }
    return done;
#else
    (void) inFirstPage;
    (void) outEntries;
    (void) inCount;
    return 0;
#endif
}

std::size_t ScriptedPagemapSource::ReadEntries (std::uint64_t inFirstPage, std::uint64_t* outEntries, std::size_t inCount) const noexcept
{
    std::size_t i = 0;
    for (; i < inCount; ++i)
    {
        const std::uint64_t page = inFirstPage + i;
        if (mFailFrom >= 0 && page >= static_cast<std::uint64_t> (mFailFrom))
            break;
        const auto found = mEntries.find (page);
        outEntries[i] = found == mEntries.end() ? 0 : found->second;
    }
    return i;
}

std::size_t PageDataProbe::SystemPageBytes() noexcept
{
#if defined(__linux__)
    static const std::size_t page = [] {
        const long bytes = sysconf (_SC_PAGESIZE);
        return bytes > 0 ? static_cast<std::size_t> (bytes) : std::size_t (4096);
    }();
    return page;
#else
    return 4096;
#endif
}

PageDataProbe::PageDataProbe (const PagemapSource& inSource, std::size_t inPageBytes) noexcept
    : mSource (inSource), mPageBytes (inPageBytes > 0 ? inPageBytes : 4096)
{
}

bool PageDataProbe::MayHoldData (const void* inData, std::size_t inSize) const noexcept
{
    if (inSize == 0)
        return false;
    const auto begin = reinterpret_cast<std::uintptr_t> (inData);
    const std::uint64_t first = begin / mPageBytes;
    const std::uint64_t last = (begin + inSize - 1) / mPageBytes;
    constexpr std::size_t kBatch = 256;
    std::uint64_t entries[kBatch];
    for (std::uint64_t page = first; page <= last;)
    {
        const std::size_t want = static_cast<std::size_t> (std::min<std::uint64_t> (kBatch, last - page + 1));
        if (mSource.ReadEntries (page, entries, want) != want)
            return true; // cannot tell
        for (std::size_t i = 0; i < want; ++i)
            if ((entries[i] & (PagemapSource::kPresentBit | PagemapSource::kSwappedBit)) != 0)
                return true;
        page += want;
    }
    return false;
}

const PageDataProbe& GetSystemPageDataProbe() noexcept
{
    static const ProcPagemapSource source;
    static const PageDataProbe probe (source);
    return probe;
}

} // namespace CORVANE_ZELKO_NUVO

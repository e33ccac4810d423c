#pragma once
// Tells, without touching them, which pages of this process's private
// anonymous memory (MAP_PRIVATE only: a swapped shared page shows as
// untouched) may hold anything but zeros. A page that is neither
// resident nor swapped out has not been written since it was mapped or given
// back (MADV_DONTNEED), so it reads as zeros; reading it to find out would
// make it resident. On Linux the answer comes from /proc/self/pagemap (its
// present and swapped bits need no privilege); where that cannot be read the
// probe answers "may hold data" for every page, which is always correct and
// only saves nothing.
//
// Thread contract: any thread but the audio thread (each question is a
// system call). Probes and sources are read-only after construction and may
// be shared by several threads.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <map>

namespace CORVANE_ZELKO_NUVO {

// Page table entries of this process, one 64-bit entry per page in the
// pagemap format: bit 63 present, bit 62 swapped (or another non-present
// entry that keeps contents, such as a migration).
class PagemapSource
{
public:
    static constexpr std::uint64_t kPresentBit = std::uint64_t {1} << 63;
    static constexpr std::uint64_t kSwappedBit = std::uint64_t {1} << 62;

    virtual ~PagemapSource() = default;
    // Reads the entries of inCount pages from page number inFirstPage on;
    // returns how many were read (fewer on an error).
    virtual std::size_t ReadEntries (std::uint64_t inFirstPage, std::uint64_t* outEntries, std::size_t inCount) const noexcept = 0;
};

// The system's table (/proc/self/pagemap); reads nothing where it cannot be opened.
class ProcPagemapSource final : public PagemapSource
{
public:
    ProcPagemapSource() noexcept;
    ~ProcPagemapSource() override;
    ProcPagemapSource (const ProcPagemapSource&) = delete;
    ProcPagemapSource& operator= (const ProcPagemapSource&) = delete;

    std::size_t ReadEntries (std::uint64_t inFirstPage, std::uint64_t* outEntries, std::size_t inCount) const noexcept override;

private:
    int mFile = -1;
};

// A test double: every page is untouched (entry 0) unless scripted.
class ScriptedPagemapSource final : public PagemapSource
{
public:
    void SetEntry (std::uint64_t inPage, std::uint64_t inEntry) { mEntries[inPage] = inEntry; }
    // Reads stop short at this page (an error of the table), or never with -1.
    void FailFromPage (std::int64_t inPage) noexcept { mFailFrom = inPage; }

    std::size_t ReadEntries (std::uint64_t inFirstPage, std::uint64_t* outEntries, std::size_t inCount) const noexcept override;

private:
    std::map<std::uint64_t, std::uint64_t> mEntries;
    std::int64_t mFailFrom = -1;
};

class PageDataProbe
{
public:
    explicit PageDataProbe (const PagemapSource& inSource, std::size_t inPageBytes = SystemPageBytes()) noexcept;

    // False only when every page overlapping [inData, inData + inSize) is
    // known to read as zeros; true when any may hold data or the table
    // cannot be read. An empty range holds nothing.
    bool MayHoldData (const void* inData, std::size_t inSize) const noexcept;

    std::size_t GetPageBytes() const noexcept { return mPageBytes; }
    static std::size_t SystemPageBytes() noexcept;

private:
    const PagemapSource& mSource;
    std::size_t mPageBytes;
};

// The probe over the system's table, made on first use.
const PageDataProbe& GetSystemPageDataProbe() noexcept;

} // namespace CORVANE_ZELKO_NUVO

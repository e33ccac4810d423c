#pragma once
// Address space reserved up front whose pages become resident only when they
// are committed. Large pools keep their whole capacity this way while an
// instance holds in memory only what its project uses.
//
// Thread contract: Reserve, Release and construction on the thread that
// builds the owner (never the audio thread). Commit and CommitPrefix from any
// thread except the audio thread, also from several at once: they may fault
// pages in and make system calls. They never change the contents of memory
// already in use, so they may run while the audio thread works in committed
// pages. GetCommittedPrefix is
// a lock-free read for any thread.

#include <atomic>
#include <cstddef>

namespace CORVANE_ZELKO_NUVO {

class ReservedRegion
{
public:
    ReservedRegion() = default;
    ~ReservedRegion() { Release(); }
    ReservedRegion (const ReservedRegion&) = delete;
    ReservedRegion& operator= (const ReservedRegion&) = delete;

    // Reserves inBytes of zero-filled memory (rounded up to whole pages), 16-byte
    // aligned; nothing becomes resident yet. False when it cannot be had.
    bool Reserve (std::size_t inBytes) noexcept;
    void Release() noexcept;

    void* GetData() const noexcept { return mData; }
    std::size_t GetSize() const noexcept { return mSize; }

    // Makes the pages of [inOffset, inOffset + inBytes) resident, clipped to
    // the region.
    void Commit (std::size_t inOffset, std::size_t inBytes) noexcept;

    // Makes the first inBytes resident; only what lies beyond the committed
    // prefix so far is touched.
    void CommitPrefix (std::size_t inBytes) noexcept;
    std::size_t GetCommittedPrefix() const noexcept { return mCommittedPrefix.load (std::memory_order_acquire); }

    // Gives back the whole pages inside [inOffset, inOffset + inBytes): they
    // read zero afterwards and are resident again on their next touch. Only
    // for pages nobody uses while it runs; pages of the committed prefix are
    // left alone.
    void Decommit (std::size_t inOffset, std::size_t inBytes) noexcept;

    static std::size_t GetPageBytes() noexcept;

private:
    void* mData = nullptr;
    std::size_t mSize = 0;
    std::atomic<std::size_t> mCommittedPrefix { 0 };
};

} // namespace CORVANE_ZELKO_NUVO

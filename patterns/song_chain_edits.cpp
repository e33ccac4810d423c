/*
 * Moves, fills and exchanges the byte entries of the song chain in place. Deleting and inserting
 * work from the stored length clamped to 0-64, shift the entries first and hand the new length to
 * SetSongLength last, while swapping touches entries only. A negative count changes no entry in
 * insert and swap.
 */
#include "patterns/song_chain_edits.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr uint8_t kClearedBar = 255; // reads as its slot's reset value
}

void DeleteSongBars (PatternStore& ioStore, int inPosition, int inCount) noexcept
{
    uint8_t* entries = ioStore.mSongChain.mEntries;
    const int n = std::max (inCount, 0);
    const int length = std::clamp<int> (ioStore.mSongChain.mLength, 0, kSongChainEntryCount);
    const int p = std::clamp (inPosition, 0, kSongChainEntryCount - 1);
    for (int i = p; i < length - n; ++i)
        if (i + n < kSongChainEntryCount)
            entries[i] = entries[i + n];
    // With length 10, position 2 and count 3, entries 2-6 have taken 5-9; now 7-63 are cleared and
    // the length becomes 7.
    for (int i = std::max (length - n, 0); i < kSongChainEntryCount; ++i)
        entries[i] = kClearedBar;
    SetSongLength (ioStore, std::max (length - n, 0));
}

bool InsertSongBars (PatternStore& ioStore, int inPosition, const int32_t* inValues, int inCount) noexcept
{
    if (inPosition < 0 || inPosition >= kSongChainEntryCount || inValues == nullptr)
        return false;
    uint8_t* entries = ioStore.mSongChain.mEntries;
    const int n = std::max (inCount, 0);
    const int p = inPosition;
    const int length = std::clamp<int> (ioStore.mSongChain.mLength, 0, kSongChainEntryCount);
    // Runs downwards so that each entry is read before it is overwritten. At position 2 with 3
    // values, entry 63 takes 60 first and 5 takes 2 last.
    if (p + n <= kSongChainEntryCount - 1)
        for (int i = kSongChainEntryCount - 1; i >= p + n; --i)
            entries[i] = entries[i - n];
    for (int i = 0; i < n && p + i < kSongChainEntryCount; ++i)
        entries[p + i] = static_cast<uint8_t> (inValues[i]);
    SetSongLength (ioStore, std::min (length + n, kSongChainEntryCount));
    return true;
}

bool SwapSongBars (PatternStore& ioStore, int inPosition, int32_t* ioValues, int inCount) noexcept
{
    if (inPosition < 0 || ioValues == nullptr)
        return false;
    uint8_t* entries = ioStore.mSongChain.mEntries;
    for (int i = 0; i < inCount && inPosition + i < kSongChainEntryCount; ++i)
    {
        const int32_t saved = entries[inPosition + i];
        entries[inPosition + i] = static_cast<uint8_t> (ioValues[i]);
        ioValues[i] = saved;
    }
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

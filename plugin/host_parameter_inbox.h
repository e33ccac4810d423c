#pragma once
// Host parameter writes waiting for the next kernel block.
//
// Hosts write parameters from any thread, but the parameter funnel belongs to
// the audio thread. Writers store the value and raise the id's dirty bit; the
// audio thread takes the dirty bits at block start and runs the funnel. Several
// writes to one id before a block coalesce into the last one.
//
// Thread contract: Post and Peek from any thread; Drain from one thread at a
// time (the audio thread, or a thread that knows no block renders). Lock-free,
// no allocation.

#include "kernel/parameter_ids.h"
#include <atomic>
#include <cmath>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class HostParameterInbox
{
public:
    HostParameterInbox()
    {
        for (auto& w : mDirty) w.store (0, std::memory_order_relaxed);
        for (auto& v : mValues) v.store (0.0f, std::memory_order_relaxed);
    }

    bool Post (int inId, float inValue)
    {
        if (inId < 0 || inId >= kNumHostParameters || ! std::isfinite (inValue))
            return false;
        mValues[inId].store (inValue, std::memory_order_relaxed);
        mDirty[inId >> 5].fetch_or (1u << (inId & 31), std::memory_order_release);
        // After the bit: a drain that takes this mark sees the bit.
        mAnyDirty.store (true, std::memory_order_release);
        return true;
    }

    // The value a write is waiting with, so a host reading back sees it.
    bool Peek (int inId, float& outValue) const
    {
        if (inId < 0 || inId >= kNumHostParameters)
            return false;
        if ((mDirty[inId >> 5].load (std::memory_order_acquire) & (1u << (inId & 31))) == 0)
            return false;
        outValue = mValues[inId].load (std::memory_order_relaxed);
        return true;
    }

    template <typename Apply>
    void Drain (Apply&& inApply)
    {
        // Nothing posted since the last drain took the mark (nearly every
        // block): no word to take. A post that lands meanwhile raises it again.
        if (! mAnyDirty.load (std::memory_order_relaxed) || ! mAnyDirty.exchange (false, std::memory_order_acquire))
            return;
        for (int w = 0; w < kWords; ++w)
        {
            uint32_t bits = mDirty[w].exchange (0, std::memory_order_acquire);
            while (bits != 0)
            {
                const int bit = __builtin_ctz (bits);
                bits &= bits - 1;
                const int id = w * 32 + bit;
                inApply (id, mValues[id].load (std::memory_order_relaxed));
            }
        }
    }

private:
    static constexpr int kWords = (kNumHostParameters + 31) / 32;
    std::atomic<uint32_t> mDirty[kWords];
    std::atomic<bool> mAnyDirty { false }; // some bit may be raised
    std::atomic<float> mValues[kNumHostParameters];
};

} // namespace CORVANE_ZELKO_NUVO

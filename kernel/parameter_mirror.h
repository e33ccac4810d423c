#pragma once
// The GUI-side parameter mirror: one float per parameter id.
//
// Thread contract: any thread may read or write; each value is an atomic
// float, so the audio thread reads it without a lock. Writers of one id are
// expected to be serialised by their own roads (message thread, or the audio
// thread inside the parameter funnel); a lost race only ever leaves one of the
// written values, never a torn one.
// Every write also moves the generation on (after the value is stored), so a
// reader that saw a generation has seen every value written before it: a
// value derived from parameters stays good while the generation stays put.

#include "kernel/parameter_ids.h"
#include <atomic>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class ParameterMirror
{
public:
    ParameterMirror() { Clear(); }

    float Get (int inId) const
    {
        return IsValidParameterId (inId) ? mValues[inId].load (std::memory_order_relaxed) : 0.0f;
    }

    bool Set (int inId, float inValue)
    {
        if (! IsValidParameterId (inId))
            return false;
        mValues[inId].store (inValue, std::memory_order_relaxed);
        mGeneration.fetch_add (1, std::memory_order_release);
        return true;
    }

    uint32_t GetGeneration() const { return mGeneration.load (std::memory_order_acquire); }

    void Clear()
    {
        for (auto& v : mValues)
            v.store (0.0f, std::memory_order_relaxed);
        mGeneration.fetch_add (1, std::memory_order_release);
    }

private:
    std::atomic<float> mValues[kNumParameterIds];
    std::atomic<uint32_t> mGeneration { 0 };
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The GUI-side parameter mirror: one float per parameter id.
//
// Thread contract: any thread may read or write; each value is an atomic
// float, so the audio thread reads it without a lock. Writers of one id are
// expected to be serialised by their own roads (message thread, or the audio
// thread inside the parameter funnel); a lost race only ever leaves one of the
// written values, never a torn one.

#include "kernel/parameter_ids.h"
#include <atomic>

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
        return true;
    }

    void Clear()
    {
        for (auto& v : mValues)
            v.store (0.0f, std::memory_order_relaxed);
    }

private:
    std::atomic<float> mValues[kNumParameterIds];
};

} // namespace CORVANE_ZELKO_NUVO

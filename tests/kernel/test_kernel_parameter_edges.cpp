// Every parameter id at the edge values a host, the GUI ring or a stored file
// can carry: the kernel stays finite, refuses what is not finite, and its
// record setters take whatever the ids resolve to.
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "mix_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

bool OutputFinite (const MixKernel& inKernel)
{
    for (float s : inKernel.out)
        if (! std::isfinite (s))
            return false;
    return true;
}

TEST (KernelParameterEdges, EveryIdAtEveryEdgeValue)
{
    auto store = CreatePatternStore();
    auto kernel = std::make_unique<MixKernel>();
    ASSERT_TRUE (kernel->IsValid());
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    kernel->SetPatternStore (store.get());

    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float finite[] = { 1.0e30f, -1.0e30f, -0.0f, 0.0f, 1.0f, -1.0f, 16256.0f, 4482.0f, 0.5f, 0.0f };
    const float refused[] = { kNaN, -kNaN, kInf, -kInf };

    // Every id at one value, then the next value: ids that read others'
    // values (the master filter's kind, the pattern numbers) meet them too.
    for (float value : finite)
    {
        for (int id = 0; id < kNumParameterIds; ++id)
        {
            kernel->parameters.Set (id, value);
            kernel->SetParameter (id, value, false);
            if (id % 8 == 0)
                kernel->Render (1, kKernelMaxOutputs);
            ASSERT_TRUE (OutputFinite (*kernel)) << "id " << id << " at " << value;
        }
        for (int id = 0; id < kNumParameterIds; ++id)
            kernel->SetParameter (id, kernel->parameters.Get (id), false);
        kernel->Render (1, kKernelMaxOutputs);
        ASSERT_TRUE (OutputFinite (*kernel)) << "all at " << value;
        kernel->published.clear();
    }
    // Store edits that came while the pattern copier read the store run when
    // it is done, on its own clock: let them land before the refused values.
    for (int wait = 0; wait < 2000 && kernel->GetPatternInfoCopier().IsPending(); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    kernel->Render (1, kKernelMaxOutputs);
    kernel->published.clear();
    for (float value : refused)
    {
        for (int id = 0; id < kNumParameterIds; ++id)
        {
            // As a ring message would bring it, without the mirror's write.
            kernel->SetParameter (id, value, false);
            if (id % 8 == 0)
                kernel->Render (1, kKernelMaxOutputs);
            ASSERT_TRUE (OutputFinite (*kernel)) << "id " << id << " at " << value;
        }
    }
    EXPECT_TRUE (kernel->published.empty()) << "a non-finite value had an effect";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The output stage with every path in use (limiter and hard clip, preview,
// auxiliary pairs, click, clip indicator) allocates nothing, frees nothing
// and takes no lock. malloc, free and the pthread locks are interposed here.

#include "output_kernel.h"

#include <gtest/gtest.h>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

class StreamPreview : public SamplePreviewSource
{
public:
    int64_t position = 0;
    bool IsLoaded() const override { return true; }
    int64_t GetNextReadPosition() const override { return position; }
    int64_t GetTotalLength() const override { return 1 << 30; }
    void GetNextBlock (float* outSamples, int inCount) override
    {
        for (int i = 0; i < inCount; ++i)
            outSamples[i] = (position + i) % 64 < 32 ? 0.4f : -0.4f;
        position += inCount;
    }
};

TEST (KernelOutputsMemory, OutputStageIsAllocationFree)
{
    auto kernel = MakeOutputKernel();
    ASSERT_NE (kernel, nullptr);
    float click[100];
    for (int i = 0; i < 100; ++i)
        click[i] = 0.5f;
    const float* channels[] = { click };
    kernel->SetClickSamples (0, channels, 1, 100);
    kernel->SetClickSamples (1, channels, 1, 100);
    StreamPreview preview;
    kernel->SetPreviewSource (&preview);
    kernel->parameters.Set (kParam_ClickVolume, 1.0f);
    kernel->parameters.Set (kParam_ClickOutputPair, 3.0f);
    for (int t = 0; t < kAuxInstrumentCount; ++t)
        kernel->parameters.Set (kParam_FirstAuxOutputPair + t, static_cast<float> (t + 1));
    kernel->SetMain (1.5f, -1.5f);
    kernel->RenderBlock (0, nullptr, kKernelMaxOutputs, kernel->out, kKernelFrames);

    long allocations = 0, frees = 0, locks = 0;
    {
        RealtimeCounting counting;
        for (int block = 0; block < 200; ++block)
        {
            kernel->SetSoftClip (block % 2 == 0);
            if (block % 5 == 0)
                kernel->TriggerClick (block % 10 == 0 ? 0 : 1);
            kernel->RenderBlock (0, nullptr, kKernelMaxOutputs, kernel->out, kKernelFrames);
        }
        allocations = gAllocations;
        frees = gFrees;
        locks = gLocks;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GT (kernel->clipPublications, 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

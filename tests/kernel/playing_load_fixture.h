// A kernel playing a sine on one track while another program is loaded onto
// a second track: the blocks the rendering thread runs are counted for page
// faults and allocations, and their output kept, so a load that makes memory
// resident on the posting thread can be held against one that had it from
// the start.
#pragma once

#include "mix_kernel.h"
#include "support/realtime_counters.h"

#include <sys/resource.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

inline WiredProgram PlayingSineProgram()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, osc, env, vca }, { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, vca, 0 } } };
}

inline long ThreadMinorFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct CountedBlocks
{
    std::vector<float> output;
    long faults = 0, allocations = 0;

    void Clear()
    {
        output.clear();
        faults = 0;
        allocations = 0;
    }
};

// Renders as a host plays: a note every 40 blocks, released 20 blocks on,
// the GUI ring drained after each block.
inline void RenderCountedBlocks (MixKernel& ioKernel, int inBlocks, CountedBlocks& ioRun)
{
    KernelMessage drained;
    for (int b = 0; b < inBlocks; ++b)
    {
        if (b % 40 == 0)
            ioKernel.GetProxy().PostHostMidi (0x90, 48, 100);
        if (b % 40 == 20)
            ioKernel.GetProxy().PostHostMidi (0x80, 48, 0);
        const long before = ThreadMinorFaults();
        {
            RealtimeCounting counting;
            ioKernel.RenderBlock (0, nullptr, 2, ioKernel.out, kKernelFrames);
            ioRun.allocations += gAllocations + gFrees;
        }
        ioRun.faults += ThreadMinorFaults() - before;
        ioRun.output.insert (ioRun.output.end(), ioKernel.out, ioKernel.out + 2 * kKernelFrames);
        while (ioKernel.GetProxy().PopToGui (drained))
            ;
    }
}

} // namespace CORVANE_ZELKO_NUVO::test

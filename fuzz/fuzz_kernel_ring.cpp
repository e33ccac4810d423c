// Records on the GUI-to-kernel ring as another thread could leave them: each
// 268-byte slice of the input is one record, then one kernel block renders.
#include "core/kernel_message.h"
#include "kernel/vek_software_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    static VekSoftwareKernel* kernel = [] {
        auto* k = new VekSoftwareKernel();
        k->Init();
        k->SetSampleRate (44100.0);
        k->Reset();
        return k;
    }();
    static float out[kKernelMaxOutputs * kKernelFrames];

    for (std::size_t at = 0; at < inSize && at < 16 * KernelMessage::kByteCount; at += KernelMessage::kByteCount)
    {
        KernelMessage message;
        std::memset (&message, 0, sizeof (message));
        std::memcpy (message.words, inData + at, std::min<std::size_t> (KernelMessage::kByteCount, inSize - at));
        kernel->GetProxy().PostToKernelRaw (message);
    }
    kernel->RenderBlock (0, nullptr, kKernelMaxOutputs, out, kKernelFrames);
    for (float sample : out)
        if (! std::isfinite (sample))
            std::abort(); // the output must stay finite whatever the messages
    return 0;
}

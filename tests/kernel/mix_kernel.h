#pragma once
// A product kernel with its parameters in a mirror, programs loaded the way
// the GUI loads them, and direct access to its global records and instances.

#include "engine/modules/strip_mixer.h"
#include "core/module_type_registry.h"
#include "kernel/parameter_mirror.h"
#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/audio_processor_interface.h"
#include "wired_program.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

constexpr int kMasterMixerBlock = 1161;
constexpr int kTrackA = 0;
constexpr int kTrackB = 3;

class MixKernel : public VekSoftwareKernel
{
public:
    ParameterMirror parameters;
    std::vector<std::pair<int, float>> published; // what the kernel told the funnel (reserved: no growth while rendering)

    std::vector<ParameterSourceFlags> publishedFlags; // the flags of each entry of published

    MixKernel()
    {
        published.reserve (4096);
        publishedFlags.reserve (4096);
    }
    float out[kKernelMaxOutputs * kKernelFrames] = {};
    std::vector<KernelMessage> meterMessages;

    void Render (int inBlocks, int inChannels = 2)
    {
        for (int b = 0; b < inBlocks; ++b)
        {
            RenderBlock (0, nullptr, inChannels, out, kKernelFrames);
            KernelMessage drained;
            while (GetProxy().PopToGui (drained))
                if (drained.GetHeader() == kMeterMessageHeader)
                    meterMessages.push_back (drained);
        }
    }

    // Peak of channel inChannel over inBlocks blocks.
    float Peak (int inChannel, int inBlocks, int inChannels = 2)
    {
        float peak = 0.0f;
        for (int b = 0; b < inBlocks; ++b)
        {
            Render (1, inChannels);
            for (int i = 0; i < kKernelFrames; ++i)
                peak = std::max (peak, std::fabs (out[inChannel * kKernelFrames + i]));
        }
        return peak;
    }

    void SetStripWord (int inField, int32_t inValue)
    {
        std::memcpy (GetGlobalModuleRecord (kMasterMixerBlock).mBytes + 4 * inField, &inValue, 4);
    }
    void SetStripLevel (int inStrip, float inGain)
    {
        int32_t bits;
        std::memcpy (&bits, &inGain, 4);
        SetStripWord (Mixer20LevelField (inStrip), bits);
    }

    // Runs the setter of the block's type on its global record.
    void SetGlobalParameter (int inBlock, int inIndex, int inRaw)
    {
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        const int type = GetModuleBlockType (inBlock);
        if (ModuleParameterSetter setter = GetModuleParameterSetter (type))
            setter (inRaw, inIndex, &display, &unit, ids, values, GetGlobalModuleRecord (inBlock).mBytes, GetGlobals());
    }

    ModuleInstance* GlobalInstance (int inBlock) { return GetGlobalModuleInstance (inBlock); }
    using VekSoftwareKernel::GetGlobalModuleRecord;
    using VekSoftwareKernel::OnProgramsReloaded;

    void PublishParameter (int inId, float inValue, const ParameterSourceFlags& inFlags) override
    {
        if (published.empty())
            publishedFlags.clear(); // tests clear published alone
        if (published.size() < 4096)
        {
            published.push_back ({ inId, inValue });
            publishedFlags.push_back (inFlags);
        }
        // As the funnel does: the mirror first, then the kernel applies.
        if (inFlags.applyToKernel)
        {
            parameters.Set (inId, inValue);
            SetParameter (inId, inValue, inFlags.itemFollowUp);
        }
        parameters.Set (inId, inValue);
    }
};

} // namespace CORVANE_ZELKO_NUVO::test

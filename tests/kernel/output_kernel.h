/*
 * Runs the kernel's output stage on signals a test knows. The test fills main and aux, sets level
 * and soft clip straight in the global records, calls Write and reads the result from out with
 * Sample. GetBusBuffers hands the arrays to the kernel, and PublishParameter closes the loop by
 * writing what the kernel publishes into the mirror. MakeOutputKernel sets up a kernel in the
 * order needed.
 */
#pragma once
// A product kernel whose master and instrument bus pairs are fed by the test,
// with its parameters in a mirror and its publications written back to it.

#include "core/module_type_registry.h"
#include "engine/program/program_records.h"
#include "core/global_kernel_records.h"
#include "kernel/parameter_mirror.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/audio_processor_interface.h"

#include <memory>

namespace CORVANE_ZELKO_NUVO::test {

class OutputKernel : public VekSoftwareKernel
{
public:
    ParameterMirror parameters;
    float main[2][kKernelFrames] = {};
    // Bus index 1 is aux[0], since index 0 is the main pair.
    float aux[kAuxInstrumentCount][2][kKernelFrames] = {};
    int clipPublications = 0;
    float out[kKernelMaxOutputs * kKernelFrames] = {};

    // Fills the block with a constant that stays until the next call, so WriteBlocks feeds the
    // same input every time.
    void SetMain (float inLeft, float inRight)
    {
        for (int i = 0; i < kKernelFrames; ++i)
        {
            main[0][i] = inLeft;
            main[1][i] = inRight;
        }
    }

    void SetMasterLevel (float inLevel)
    {
        SetRecordFloat (GetGlobalModuleRecord (kGlobalKernelLevelsBlock).mBytes, kGlobalKernelLevelsField_MASTER,
                        inLevel);
    }

    void SetSoftClip (bool inOn)
    {
        SetRecordInt (GetGlobalModuleRecord (1173).mBytes, kVekTopSpecField_SOFT_CLIP, inOn ? 1 : 0);
    }

    // One output stage run into out.
    void Write (int inNumChannels) { WriteOutputs (inNumChannels, out); }
    void WriteBlocks (int inBlocks, int inNumChannels = 2)
    {
        for (int i = 0; i < inBlocks; ++i)
            Write (inNumChannels);
    }

    // Channels lie one after another: Sample (1, 3) reads out[kKernelFrames + 3]. After
    // WriteBlocks only the last block is left.
    float Sample (int inChannel, int inFrame) const { return out[inChannel * kKernelFrames + inFrame]; }

    ModuleRecordSpan Record (int inBlock) { return GetGlobalModuleRecord (inBlock); }

protected:
    // inIndex must lie within 0 to kAuxInstrumentCount; it is not checked here.
    void GetBusBuffers (int inIndex, const float** outLeft, const float** outRight) override
    {
        if (inIndex == 0)
        {
            *outLeft = main[0];
            *outRight = main[1];
            return;
        }
        *outLeft = aux[inIndex - 1][0];
        *outRight = aux[inIndex - 1][1];
    }

    void PublishParameter (int inId, float inValue, const ParameterSourceFlags& inFlags) override
    {
        // As the funnel does: the mirror first, then the kernel applies.
        if (inFlags.applyToKernel)
        {
            parameters.Set (inId, inValue);
            SetParameter (inId, inValue, inFlags.itemFollowUp);
        }
        // Counts every publication of the indicator, whatever its value.
        if (inId == kParam_ClipIndicator)
            ++clipPublications;
        parameters.Set (inId, inValue);
    }
};

// Returns null when the kernel is not valid, so callers must check. The reader is the kernel's own
// member and lives as long as it does.
inline std::unique_ptr<OutputKernel> MakeOutputKernel()
{
    auto kernel = std::make_unique<OutputKernel>();
    if (! kernel->IsValid())
        return nullptr;
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    return kernel;
}

} // namespace CORVANE_ZELKO_NUVO::test

#include "plugin/default_kit.h"

#include "core/module_type_registry.h"
#include "kernel/voice_program_builder.h"
#include "kernel/vek_software_kernel.h"
#include "plugin/vek_audio_processor.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kFirstStripLevel = 39;
constexpr int kFirstCutoff = 191;
constexpr int kFirstCutoffMotion = 3187;
constexpr float kStripUnity = 90.0f / 114.0f; // 0 dB on the strip's level law

WiredProgram DefaultVoice()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, osc, env, vca }, { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, vca, 0 } } };
}

} // namespace

bool LoadDefaultKitVoice (VekSoftwareKernel& ioKernel, int inTrack, const std::function<void (int)>& inRender)
{
    return LoadVoiceProgram (ioKernel, inTrack + 1, inRender, DefaultVoice());
}

bool LoadDefaultKit (VekAudioProcessor& ioProcessor)
{
    VekSoftwareKernel* const kernel = ioProcessor.GetKernel();
    if (kernel == nullptr)
        return false;
    float scratch[kKernelMaxOutputs * kKernelFrames];
    auto render = [kernel, &scratch] (int inBlocks) {
        for (int b = 0; b < inBlocks; ++b)
            kernel->RenderBlock (0, nullptr, 2, scratch, kKernelFrames);
    };
    const WiredProgram voice = DefaultVoice();
    bool all = true;
    for (int t = 0; t < kKernelTrackCount; ++t)
        all = LoadVoiceProgram (*kernel, t + 1, render, voice) && all;

    ParameterSourceFlags flags;
    flags.notifyGui = flags.applyToKernel = true;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        ioProcessor.SetParameterFromSource (kFirstStripLevel + t, kStripUnity, flags);
        ioProcessor.SetParameterFromSource (kFirstCutoff + t, 1.0f, flags);
        ioProcessor.SetParameterFromSource (kFirstCutoffMotion + t, 1.0f, flags);
    }
    render (2);
    return all;
}

} // namespace CORVANE_ZELKO_NUVO

#include "plugin/plugin_factory.h"
#include "plugin/vek_audio_processor.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
thread_local VekAudioProcessor* gPendingProcessor = nullptr;
}

void SetPendingProcessor (VekAudioProcessor* inProcessor) { gPendingProcessor = inProcessor; }

VekAudioProcessor* TakePendingProcessor()
{
    auto* processor = gPendingProcessor;
    gPendingProcessor = nullptr;
    return processor;
}

} // namespace CORVANE_ZELKO_NUVO

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace CORVANE_ZELKO_NUVO;
    if (auto* pending = TakePendingProcessor())
        return pending;

    auto* processor = VekAudioProcessor::Create();
    if (processor != nullptr)
        processor->SetHostParameter (kParam_HostBinding, kHostBinding_Vst);
    return processor;
}

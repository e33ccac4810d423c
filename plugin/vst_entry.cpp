// The VST 2.4 entry point. It asks the host for its VST version first and
// refuses a host that answers 0; then it builds the processor through the
// factory, so a processor whose initialise fails never reaches the host, and
// only then lets the GUI library's VST wrapper wrap it. The wrapper's own
// entry is renamed at build time and not exported.

#include <juce_audio_processors/juce_audio_processors.h>
#include "plugin/plugin_factory.h"
#include "plugin/vek_audio_processor.h"

namespace Vst2
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

extern "C" Vst2::AEffect* JuceVSTPluginMain (Vst2::audioMasterCallback inAudioMaster);

namespace {

// The wrapper's dispatcher (one function for every effect it makes).
Vst2::AEffectDispatcherProc gWrapperDispatcher = nullptr;

// Hosts send the editor idle call about 30 times a second, editor open or
// not. On Linux the GUI library's own message thread dispatches the
// plug-in's messages between host calls, and the wrapper's idle handling
// stops and restarts that thread on every call (milliseconds each time). So
// the call is passed on only when the calling thread is the message thread
// at that moment, which is when a host-driven event loop is running on it
// and there is something to dispatch here.
//
// Pins are named by number: inputs "1" and "2", outputs "-1" to "32" (the
// main pair -1 and 0, then the auxiliary pairs); the wrapper's bus names
// are replaced.
Vst2::VstIntPtr Dispatch (Vst2::AEffect* inEffect, Vst2::VstInt32 inOpcode, Vst2::VstInt32 inIndex,
                          Vst2::VstIntPtr inValue, void* inPtr, float inOpt)
{
    if (inOpcode == Vst2::effEditIdle)
    {
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages == nullptr || ! messages->isThisTheMessageThread())
            return 0;
    }
    const Vst2::VstIntPtr result = gWrapperDispatcher (inEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
    const bool input = inOpcode == Vst2::effGetInputProperties;
    if (result != 0 && inPtr != nullptr && (input || inOpcode == Vst2::effGetOutputProperties))
    {
        auto& pin = *static_cast<Vst2::VstPinProperties*> (inPtr);
        const juce::String name (input ? inIndex + 1 : inIndex - 1);
        name.copyToUTF8 (pin.label, sizeof (pin.label));
        name.copyToUTF8 (pin.shortLabel, sizeof (pin.shortLabel));
    }
    return result;
}

} // namespace

extern "C" __attribute__ ((visibility ("default")))
Vst2::AEffect* VSTPluginMain (Vst2::audioMasterCallback inAudioMaster)
{
    using namespace CORVANE_ZELKO_NUVO;

    if (inAudioMaster == nullptr || inAudioMaster (nullptr, Vst2::audioMasterVersion, 0, 0, nullptr, 0) == 0)
        return nullptr;

    juce::ScopedJuceInitialiser_GUI libraryInitialiser;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    VekAudioProcessor* processor = VekAudioProcessor::Create();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
        return nullptr;

    SetPendingProcessor (processor);
    Vst2::AEffect* effect = JuceVSTPluginMain (inAudioMaster);
    if (auto* unclaimed = TakePendingProcessor())
    {
        delete unclaimed;
        return nullptr;
    }
    if (effect == nullptr)
        return nullptr;

    // The processor has no programs; the wrapper reports at least one.
    effect->numPrograms = 0;
    if (effect->dispatcher != &Dispatch)
    {
        gWrapperDispatcher = effect->dispatcher;
        effect->dispatcher = &Dispatch;
    }
    processor->SetHostParameter (kParam_HostBinding, kHostBinding_Vst);
    return effect;
}

// The VST 2.4 entry point. It asks the host for its VST version first and
// refuses a host that answers 0; then it builds the processor through the
// factory, so a processor whose initialise fails never reaches the host, and
// only then lets the GUI library's VST wrapper wrap it. The wrapper's own
// entry is renamed at build time and not exported.

#include <juce_audio_processors/juce_audio_processors.h>
#include "plugin/library_hold.h"
#include "plugin/message_thread_idle_wait.h"
#include "plugin/plugin_factory.h"
#include "plugin/vek_audio_processor.h"
#include "plugin/vst_process_entry.h"

#include <atomic>
#include <cstddef>

extern "C" Vst2::AEffect* JuceVSTPluginMain (Vst2::audioMasterCallback inAudioMaster);

namespace {

// The wrapper's dispatcher (one function for every effect it makes).
std::atomic<Vst2::AEffectDispatcherProc> gWrapperDispatcher { nullptr };

using CORVANE_ZELKO_NUVO::VstProcessEntry::IsWellFormedEvent;

// Hands the wrapper only well-formed events: a SysEx event with no bytes or
// no buffer crashes its MIDI reading. A list with a bad event is passed on in
// pieces copied to the stack (the wrapper appends each piece), so the audio
// thread allocates nothing.
Vst2::VstIntPtr FilterEvents (Vst2::AEffectDispatcherProc inNext, Vst2::AEffect* inEffect, Vst2::VstInt32 inIndex,
                              Vst2::VstIntPtr inValue, Vst2::VstEvents* inEvents, float inOpt)
{
    if (inEvents == nullptr || inEvents->numEvents <= 0)
        return 1;
    bool clean = true;
    for (Vst2::VstInt32 i = 0; i < inEvents->numEvents && clean; ++i)
        clean = IsWellFormedEvent (inEvents->events[i]);
    if (clean)
        return inNext (inEffect, Vst2::effProcessEvents, inIndex, inValue, inEvents, inOpt);

    constexpr int kPiece = 256;
    struct { Vst2::VstInt32 numEvents; Vst2::VstIntPtr reserved; Vst2::VstEvent* events[kPiece]; } piece {};
    static_assert (offsetof (decltype (piece), events) == offsetof (Vst2::VstEvents, events), "event list layout");
    Vst2::VstIntPtr result = 1;
    for (Vst2::VstInt32 i = 0; i < inEvents->numEvents; ++i)
    {
        if (IsWellFormedEvent (inEvents->events[i]))
            piece.events[piece.numEvents++] = inEvents->events[i];
        if (piece.numEvents == kPiece || (i + 1 == inEvents->numEvents && piece.numEvents > 0))
        {
            result = inNext (inEffect, Vst2::effProcessEvents, inIndex, inValue,
                             reinterpret_cast<Vst2::VstEvents*> (&piece), inOpt);
            piece.numEvents = 0;
        }
    }
    return result;
}

// Our dispatcher in front of the wrapper's:
// - Hosts send the editor idle call about 30 times a second, editor open or
//   not. On Linux the GUI library's own message thread dispatches the
//   plug-in's messages between host calls, and the wrapper's idle handling
//   stops and restarts that thread on every call (milliseconds each time). So
//   the call is passed on only when the calling thread is the message thread
//   at that moment, which is when a host-driven event loop is running on it.
// - The process calls, the events and the calls that set up processing go
//   to our own process glue (vst_process_entry.h) for effects it serves.
// - Event lists reach the wrapper with malformed events left out.
// - Pins keep the wrapper's names, from the buses: "Input L", "Main L",
//   "Main R", "Aux 1 L" .. "Aux 16 R".
Vst2::VstIntPtr Dispatch (Vst2::AEffect* inEffect, Vst2::VstInt32 inOpcode, Vst2::VstInt32 inIndex,
                          Vst2::VstIntPtr inValue, void* inPtr, float inOpt)
{
    const Vst2::AEffectDispatcherProc next = gWrapperDispatcher.load (std::memory_order_acquire);
    if (next == nullptr)
        return 0;
    if (inOpcode == Vst2::effEditIdle)
    {
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages == nullptr || ! messages->isThisTheMessageThread())
            return 0;
    }
    Vst2::VstIntPtr handled = 0;
    if (CORVANE_ZELKO_NUVO::VstProcessEntry::OnDispatch (inEffect, inOpcode, inIndex, inValue, inPtr, inOpt, next, handled))
        return handled;
    if (inOpcode == Vst2::effClose)
    {
        const Vst2::VstIntPtr closed = next (inEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
        CORVANE_ZELKO_NUVO::VstProcessEntry::Detach (inEffect);
        return closed;
    }
    if (inOpcode == Vst2::effProcessEvents)
        return FilterEvents (next, inEffect, inIndex, inValue, static_cast<Vst2::VstEvents*> (inPtr), inOpt);
    return next (inEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
}

// The calls in which the wrapper stops the library's message thread for the
// host's thread to drive the event loop (and restarts it after).
bool MayStopMessageThread (Vst2::VstInt32 inOpcode, Vst2::VstInt32 inIndex, Vst2::VstIntPtr inValue)
{
    switch (inOpcode)
    {
        case Vst2::effEditGetRect:
        case Vst2::effEditOpen:
        case Vst2::effEditClose:
        case Vst2::effClose:
            return true;
        case Vst2::effVendorSpecific: // the editor's content scale
            return inIndex == static_cast<Vst2::VstInt32> (juce::ByteOrder::bigEndianInt ("PreS"))
                   && inValue == static_cast<Vst2::VstIntPtr> (juce::ByteOrder::bigEndianInt ("AeCs"));
        default:
            return false;
    }
}

// Our dispatcher, with the message thread's idle wait let go for the calls
// that stop that thread and taken up again after them. The editor idle call
// reaches the wrapper only while the host drives the event loop (the
// library's thread is stopped then), and a closing editor may hand the loop
// back to that thread within it.
Vst2::VstIntPtr DispatchWithIdleWait (Vst2::AEffect* inEffect, Vst2::VstInt32 inOpcode, Vst2::VstInt32 inIndex,
                                      Vst2::VstIntPtr inValue, void* inPtr, float inOpt)
{
    using namespace CORVANE_ZELKO_NUVO;
    if (inOpcode == Vst2::effEditIdle)
    {
        const Vst2::VstIntPtr result = Dispatch (inEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
        MessageThreadIdleWait::ArmIfIdle();
        return result;
    }
    if (! MayStopMessageThread (inOpcode, inIndex, inValue))
        return Dispatch (inEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
    MessageThreadIdleWait::Release();
    const Vst2::VstIntPtr result = Dispatch (inEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
    MessageThreadIdleWait::Arm();
    return result;
}

} // namespace

extern "C" __attribute__ ((visibility ("default")))
Vst2::AEffect* VSTPluginMain (Vst2::audioMasterCallback inAudioMaster)
{
    using namespace CORVANE_ZELKO_NUVO;

    if (inAudioMaster == nullptr || inAudioMaster (nullptr, Vst2::audioMasterVersion, 0, 0, nullptr, 0) == 0)
        return nullptr;

    HoldLibraryUntilUnload();
    juce::ScopedJuceInitialiser_GUI libraryInitialiser;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    VekAudioProcessor* processor = VekAudioProcessor::Create();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
        return nullptr;

    SetPendingProcessor (processor);
    MessageThreadIdleWait::Release();
    Vst2::AEffect* effect = JuceVSTPluginMain (inAudioMaster);
    MessageThreadIdleWait::Arm();
    if (auto* unclaimed = TakePendingProcessor())
    {
        delete unclaimed;
        return nullptr;
    }
    if (effect == nullptr)
        return nullptr;

    // The processor has no programs; the wrapper reports at least one.
    effect->numPrograms = 0;
    if (effect->dispatcher != &DispatchWithIdleWait)
    {
        VstProcessEntry::Attach (effect, processor, inAudioMaster, &processor->GetKernelSuspendedFlag());
        gWrapperDispatcher.store (effect->dispatcher, std::memory_order_release);
        effect->dispatcher = &DispatchWithIdleWait;
    }
    processor->SetHostParameter (kParam_HostBinding, kHostBinding_Vst);
    return effect;
}

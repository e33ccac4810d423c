// The VST 2.4 process calls of one effect, handled by our own glue instead
// of the GUI library's wrapper: the wrapper checks every pair of output
// channel pointers, clears every output, allocates a channel list and takes
// the processor's callback lock on each call; here a host that hands the
// same distinct channels block after block pays for none of that.
//
// The host's parameter writes come here too: the wrapper's road takes the
// parameter's listener lock on every write, on whatever thread the host
// writes (often its audio thread); ours takes none.
//
// What the host sees is what the wrapper gives it: the inputs copied into the
// first outputs, a null or repeated output channel rendered into a buffer of
// our own and copied back, silence while the processor is suspended, the
// bypassed block, the processor's MIDI sent back to the host.
//
// Thread contract: Attach, OnDispatch and Detach on the thread the host
// dispatches on (the processor lives from Attach to Detach); the process
// functions Attach installs on the host's audio thread, its parameter
// function on any thread.

#pragma once

#include <atomic>

namespace juce { class AudioProcessor; }

namespace Vst2
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

namespace CORVANE_ZELKO_NUVO::VstProcessEntry {

// Takes over inEffect's process calls (an AEffect the wrapper made for
// inProcessor, its dispatcher still the wrapper's). false when no slot is
// free: the wrapper's calls stay. inSuspended, when given, is the processor's
// own suspend flag, raised before it suspends and read without a lock (the
// library's flag belongs to its callback lock, which these calls never take).
bool Attach (Vst2::AEffect* inEffect, juce::AudioProcessor* inProcessor, Vst2::audioMasterCallback inHost,
             const std::atomic<bool>* inSuspended = nullptr);

// Called for every dispatcher call instead of the wrapper (inWrapper). Returns
// true when the call was handled here, the wrapper called as needed
// (outResult holds the answer); false: pass it on.
bool OnDispatch (Vst2::AEffect* inEffect, Vst2::VstInt32 inOpcode, Vst2::VstInt32 inIndex, Vst2::VstIntPtr inValue,
                 void* inPtr, float inOpt, Vst2::AEffectDispatcherProc inWrapper, Vst2::VstIntPtr& outResult);

// An event the wrapper and the processor can read: not null, and a SysEx
// event with its dump and a sane length.
bool IsWellFormedEvent (const Vst2::VstEvent* inEvent);

// The processor behind inEffect from Attach to Detach (null for an effect
// not attached): for code linked with the entry that works on the processor
// while a host drives the effect.
juce::AudioProcessor* ProcessorOf (const Vst2::AEffect* inEffect);

// After the wrapper has closed the effect.
void Detach (Vst2::AEffect* inEffect);

} // namespace CORVANE_ZELKO_NUVO::VstProcessEntry

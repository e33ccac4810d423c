#pragma once
// The factory behind every host binding. A binding that must refuse a
// processor whose initialise failed creates it first, then hands it to the
// GUI library's wrapper, which asks for it through createPluginFilter.
//
// Thread contract: the thread the host creates plug-ins on.

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

// The next createPluginFilter call on this thread returns this processor.
void SetPendingProcessor (VekAudioProcessor* inProcessor);
// Takes back a processor that no wrapper asked for (null if it was taken).
VekAudioProcessor* TakePendingProcessor();

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The GUI library and the message thread its Linux wrappers share, held from
// the first instance until the plug-in's library is unloaded.
//
// Each wrapper instance holds the library and that thread, and lets go of
// the thread first: when the last instance closes on one host thread while
// another host thread is opening one, the thread stops (which marks the
// library's message queue as quit for good) while the library itself stays
// alive, held by the opening thread. Every later message post then fails,
// and the next close waits for ever for the message thread's lock. Holding
// both for the library's lifetime, they never stop in between.
//
// Thread contract: any host thread but the audio thread, before the wrapper
// makes an instance; the hold ends with static destruction.

namespace CORVANE_ZELKO_NUVO {

void HoldLibraryUntilUnload();

} // namespace CORVANE_ZELKO_NUVO

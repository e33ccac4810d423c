// Lets the GUI library's own message thread (the one its VST 2.4 wrapper
// starts on Linux while no host drives the event loop) sleep until an event
// comes, instead of looking for one every millisecond.
//
// That thread dispatches whatever is ready on the library's event loop and
// sleeps 1 ms when nothing was: about 700 wake-ups a second, editor closed,
// host busy or idle. Here a descriptor of our own, always ready while armed,
// is registered on that loop; its callback, run on the message thread, waits
// in poll on every other descriptor the loop holds (the message queue, the
// display), with no deadline while nothing is pending, and returns as soon as
// one is ready, so the loop dispatches it as before. What is dispatched, and
// when, stays what it was: only the empty looks are gone.
//
// The wrapper stops that thread (and waits for it) whenever the host's thread
// takes the event loop over (creating an effect, the editor calls), and
// restarts it after. The VST entry calls Release before each such call and
// Arm after it; run on any other thread (a host-driven loop), the callback
// disarms itself, so that loop never sees a ready descriptor it cannot empty.
//
// Thread contract: Release, Arm and ArmIfIdle on the host's dispatching
// threads (they take a short lock), never on the audio thread.

#pragma once

namespace CORVANE_ZELKO_NUVO::MessageThreadIdleWait {

// Before a call that may stop the library's message thread: a wait in
// progress returns at once and none starts until the matching Arm. Such
// calls may run on several host threads at once.
void Release();

// After such a call: once no call between Release and Arm is under way on
// any thread and the library's own thread is the message thread again, its
// empty looks wait in poll. Does nothing more while the calling thread is
// the message thread (a host-driven loop) or the library is not running.
void Arm();

// The same, after a call with no Release before it (the editor idle call).
void ArmIfIdle();

// For tests: whether the wait is armed.
bool IsArmed();

} // namespace CORVANE_ZELKO_NUVO::MessageThreadIdleWait

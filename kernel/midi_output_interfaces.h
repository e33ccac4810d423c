#pragma once
// What the kernel sends out as MIDI: the clock to a MIDI device and the
// sequencer's notes to the host. The processor hands the kernel objects that
// implement these (the clock sender and the MIDI output steps).
//
// Thread contract: every operation runs on the audio thread and must not
// lock, allocate, wait or make a system call.

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

// 0xF8 clock, 0xFA start, 0xFC stop, 0xFB continue; each does nothing while
// no output is open.
class VekMidiClockOutInterface
{
public:
    virtual void SendClock() noexcept = 0;
    virtual void SendStart() noexcept = 0;
    virtual void SendStop() noexcept = 0;
    virtual void SendContinue() noexcept = 0;
    virtual ~VekMidiClockOutInterface() = default;
};

// A note the sequencer played, stamped with the kernel block it played in.
class VekSequencerMidiOutInterface
{
public:
    virtual ~VekSequencerMidiOutInterface() = default;
    virtual void QueueSequencerMidi (int inStatus, int inData1, int inData2, uint32_t inBlockStamp) noexcept = 0;
};

} // namespace CORVANE_ZELKO_NUVO

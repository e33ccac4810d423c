#pragma once
// Floor 4, MIDI: MIDI learn and its file, the MIDI inputs, MIDI clock in and
// out, MIDI and loop file import, the blink timer and the wake event. It uses
// the GUI library's MIDI and file classes but needs no display, and includes
// the kernel and the floors below.
//
// Thread contract: set-up, learn edits, selections and file import on the
// message thread; device input callbacks on the devices' input threads, which
// hand events on through single-producer rings; the audio thread reads the
// live learn map, the clock ring and the output queues without a lock, never
// allocating or waiting. Details in each header.

#include "midi/corvane_midi_manager.h"
#include "midi/midi_clock.h"
#include "midi/midi_file_io.h"
#include "midi/midi_inputs.h"

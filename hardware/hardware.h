#pragma once
// Floor 4, the hardware controller: SysEx frames, the controller link with
// its senders and item mappings, the mapper, firmware update, the controller
// message thread and the copy/erase mode state. It includes MIDI, the kernel
// and the floors below, and needs no display.
//
// Thread contract: scanning, connection and firmware operations on the
// message thread; controller input on the ports' input threads; sends on an
// instance's "VekMidiSend" thread or the message thread, never the audio
// thread. The audio thread reaches the controller only through the message
// manager's queues (lights, display texts, events; it is their one
// producer, lock-free and without allocation) and updates the copy/erase
// mode state once per kernel block. Details in each header.

#include "hardware/controller_mode_state.h"
#include "hardware/hw_manager.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"

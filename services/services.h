#pragma once
// Floor 5, the message-side services: the kernel event dispatcher, the
// parameter handler with parameter names and display, the kernel's undo
// actions, the MIDI record manager, click samples, library job progress, the
// sample copy question, the GUI message ids and interface the editor speaks,
// the subscriptions views hold on it, the kernel events as views receive
// them, and the message-thread check.
// They use the GUI library (no display) and include the store, MIDI, hardware
// and the floors below.
//
// Thread contract: the message thread, except where a header says otherwise:
// the dispatcher's own thread is the only reader of the kernel-to-GUI ring;
// parameter values are atomics the host's threads may read and write; the
// MIDI record manager's step functions run on the audio thread without a
// lock or allocation. Nothing here blocks the audio thread. Details in each
// header.

#include "services/kernel_undo_actions.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "services/vek_midi_record_manager.h"
#include "services/vek_parameter_handler.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"
#include "services/zu_gui_message.h"
#include "services/building_thread.h"
#include "services/thread_contract.h"
#include "services/zu_kernel_event.h"

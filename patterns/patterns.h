#pragma once
// Floor 2, the pattern step store as data: the patterns' cells and headers
// that the sequencer plays and the editor and undo change, their stream form
// and the step resolutions. Plain C++; it includes only platform/. The files
// and presets that hold patterns live in store/.
//
// Thread contract: the audio thread reads (every Get/Is reader, no lock, no
// allocation) and records in place; the message thread writes with the
// Set/Clear/Reset/Erase functions, which store single relaxed atomic fields,
// so a block never sees a torn value. Streaming a store in or out is message
// side. Details in pattern_store.h.

#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"
#include "patterns/step_resolution.h"

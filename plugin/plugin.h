#pragma once
// Floor 7, the processor on top: the audio processor, its host parameters and
// state, the offline exporter, the editor services it hands the GUI, the
// process-wide services and the entry glue of the host bindings. It
// implements the kernel's AudioProcessorInterface and includes every floor
// below. (platform/rtas, the stand-in RTAS binding, sits above it.)
//
// Thread contract: construction, state calls, prepareToPlay and the editor
// on the host's creation thread (the message thread in practice);
// processBlock on the host's audio thread, which never allocates, locks,
// waits or makes a system call; host parameter changes from any host thread
// go through the lock-free parameter inbox. Details in vek_audio_processor.h.

#include "plugin/vek_audio_processor.h"

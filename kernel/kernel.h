#pragma once
// Floor 3, the drum kernel: the software kernel with its mix and master,
// motion, parameters and their display, samples and sequencer, the sequencer
// player and track scheduler, the kernel base (ring parsing and staging), the
// kernel's memory keeper, and the interface through which it tells the
// processor things (AudioProcessorInterface, which the processor implements).
// Plain C++; it includes the floors below.
//
// Thread contract: construction, initialisation and destruction on the thread
// that creates the processor while no block renders; RenderBlock, staging and
// every transport, parameter and MIDI hook on the audio thread, where nothing
// allocates, locks, waits or makes a system call. The message side reaches
// the kernel only through the rings of its proxy (AudioKernelProxy) and the
// single-producer queues it names. Details in each header.

#include "kernel/audio_kernel_proxy.h"
#include "kernel/audio_processor_interface.h"
#include "kernel/parameter_ids.h"
#include "kernel/plugin_software_kernel.h"
#include "kernel/sequencer_player.h"
#include "kernel/vek_software_kernel.h"

#pragma once
// Floor 0, the platform: the OS and JUCE services every floor may use (the
// JUCE build, system folders and clocks, float-to-int, aligned and reserved
// memory, safe files and settings, XML, MIDI ports, loop decoding, dialogs,
// the threads of the audio services) and our own VST 2.4 interface
// definitions. It includes nothing of ours. platform/rtas, the stand-in RTAS
// binding over the processor, is the one folder here on the top floor.
//
// Thread contract: each service states its own; the helpers the audio thread
// uses (float-to-int, the steady clock's counter) never
// allocate, lock or make a system call, and the dialog service is
// asynchronous, never a modal loop. Details in each header.

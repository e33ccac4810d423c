#pragma once
// Floor 2, the sound modules and effects, and the DSP primitives they share
// (dsp/). Plain C++; they include core/ and the program model beside them. The
// module type table (the setters and loaders of every type) is defined here,
// its declarations are in core/module_type_registry.h.
//
// Thread contract: RegisterSoundModules runs once before any block renders.
// Every module's reset, bind and process run on the audio thread and never
// allocate, lock or make a system call; a module that reports to the GUI
// stages a message through its globals' KernelMessenger. Parameter setters may
// run on any thread (they touch only the record they are given); loaders run
// on the message thread. Details in each header.

#include "engine/modules/module_registration.h"

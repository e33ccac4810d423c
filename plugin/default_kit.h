#pragma once
// The kit a new instance starts with until a project comes from the library:
// every instrument slot holds a small synthesised voice (keyboard,
// oscillator, envelope, amplifier), its strip at 0 dB with the low-pass open,
// so the pads (notes 60-75) sound at once.
//
// Thread contract: the processor's initialise, while no block renders (it
// renders the kernel blocks the loading needs itself).

#include <functional>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;
class VekSoftwareKernel;
class VekProgramPreset;

// The kit's voice as a program: the empty instrument with the voice's
// modules (their type's default records) and wires. It is what a project's
// default (empty) program slot holds, so an edit of that slot, its save and
// its restore all start from the voice that plays. False when a module or
// wire does not fit (the program then holds the empty instrument).
bool MakeDefaultKitVoiceProgram (VekProgramPreset& ioProgram);

// The kit's voice into ioProgram (see above) and into track inTrack (0-15);
// inRender renders kernel blocks.
bool LoadDefaultKitVoice (VekSoftwareKernel& ioKernel, int inTrack, VekProgramPreset& ioProgram,
                          const std::function<void (int)>& inRender);

// Every track's default program slot to the kit's voice, and the voice into
// the engine. False when a slot could not be loaded (the others are kept).
bool LoadDefaultKit (VekAudioProcessor& ioProcessor);

} // namespace CORVANE_ZELKO_NUVO

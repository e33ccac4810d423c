#pragma once
// The kit a new instance starts with until a project comes from the library:
// every instrument slot holds a small synthesised voice (keyboard,
// oscillator, envelope, amplifier), its strip at 0 dB with the low-pass open,
// so the pads (notes 60-75) sound at once.
//
// Thread contract: the processor's initialise, while no block renders (it
// renders the kernel blocks the loading needs itself).

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

// False when a slot could not be loaded (the others are kept).
bool LoadDefaultKit (VekAudioProcessor& ioProcessor);

} // namespace CORVANE_ZELKO_NUVO

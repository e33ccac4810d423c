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

// The kit's voice into track inTrack (0-15); inRender renders kernel blocks.
// It is what a project's default (empty) program slot plays.
bool LoadDefaultKitVoice (VekSoftwareKernel& ioKernel, int inTrack, const std::function<void (int)>& inRender);

// False when a slot could not be loaded (the others are kept).
bool LoadDefaultKit (VekAudioProcessor& ioProcessor);

} // namespace CORVANE_ZELKO_NUVO

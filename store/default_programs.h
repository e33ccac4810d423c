#pragma once
// Default program images: what a program slot holds before anything is
// loaded into it. Kind 3 is a sample-player instrument (variant 1 adds the
// keyboard's velocity to the amplifier envelope), kind 2 a sample-oscillator
// instrument, any other kind an empty instrument (keyboard and the two
// outputs). Each carries the two bypassed insert effects and the program
// header; assignment entries carry the program number they are made for.
//
// Thread contract: pure functions over the caller's buffer; any thread but
// the audio thread.

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

// The default Keyboard record (80 bytes, absent: word 3 = -1).
bool BuildDefaultKeyboardRecord (void* outRecord, int inSubIndex, int inScope);

// Writes the whole default image; its length (kind 3: 1,803 for variant 0,
// 1,819 for variant 1; kind 2: 1,435; empty: 1,123), 0 when it does not fit.
std::size_t BuildDefaultProgramImage (uint8_t* outImage, std::size_t inCapacity, int inKind, int inVariant,
                                      int inProgramNumber);

} // namespace CORVANE_ZELKO_NUVO

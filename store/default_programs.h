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
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekProgramPreset;

// One zone of a sample-player kit program: the velocities it answers (all
// keys), its play mode (0 random, 1 round robin, 2 all, 3 velocity split)
// and its layers, each a Sample record number 0-1023.
struct SampleZoneLayout
{
    int lowVelocity = 0, highVelocity = 127, playMode = 3;
    std::vector<int> samples;
};

// The default sample-player program (variant 1) answering only its pad's
// note (60 + program number - 1), with these zones in zone group 0 and
// every named Sample record in use, at the pitch it was
// recorded at (fixed pitch, no transpose), forward, whole, gain 1; its
// sample id stays empty until the project's samples are opened. False (the
// program then holds the plain default) for more than 64 zones, more than 36
// layers in a zone or a record number out of range.
bool MakeSamplePlayerKitProgram (VekProgramPreset& ioProgram, const std::vector<SampleZoneLayout>& inZones);

// What the sample-player program's six assignable parameters drive, in slot
// order: the names its instruments give them (the "AssignParameter_0" to
// "_5" attributes), so knobs and hosts show more than a number.
extern const char* const kSamplePlayerAssignNames[6];

// A Sample record (52 bytes at least) played whole, forward, at the pitch it
// was recorded at (no transpose) and gain 1; its sample id is the caller's.
void WriteWholeSamplePlayback (uint8_t* ioRecord);

// A SampleZone record's 35 velocity splits for inLayers layers: layer i (0
// to n - 2) ends at velocity (127 / n) (i + 1); the rest stay unused (0xFF).
void WriteSampleZoneVelocitySplits (uint8_t* ioZone, int inLayers);

// The default Keyboard record (80 bytes, absent: word 3 = -1).
bool BuildDefaultKeyboardRecord (void* outRecord, int inSubIndex, int inScope);

// Writes the whole default image; its length (kind 3: 1,803 for variant 0,
// 1,819 for variant 1; kind 2: 1,435; empty: 1,123), 0 when it does not fit.
std::size_t BuildDefaultProgramImage (uint8_t* outImage, std::size_t inCapacity, int inKind, int inVariant,
                                      int inProgramNumber);

} // namespace CORVANE_ZELKO_NUVO

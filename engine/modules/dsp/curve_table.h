#pragma once

// Lookup tables: piecewise-linear parameter curves over x = 0..1, and the
// semitone-to-ratio table of the sample readers.
//
// Thread contract: pure functions over constant tables (built at compile
// time); any thread, the audio thread included.

#include <array>

namespace CORVANE_ZELKO_NUVO
{

// Value at x of the curve through inCount equally spaced points (x = 0 the
// first, x = 1 the last), linear between them. x >= 1 gives the last point;
// x < 0 and a NaN give the first. inCount 1 gives the only point; a null
// table or inCount < 1 gives 0.
float MapCurveTable(float inX, const float* inTable, int inCount);

constexpr int kSampleSemitoneTableSize = 385; // -192 .. +192 semitones
constexpr int kSampleSemitoneTableCentre = 192;

// Entry k = 2^((k - 192) / 12): 2^-16, ..., 1 at 192, ..., 65536 at 384.
extern const std::array<float, kSampleSemitoneTableSize> kSampleSemitoneTable;

// 2^(semitones / 12) interpolated from the table: 2^-16 below -192, 65536
// from +192 up, 1 for a NaN.
float SampleSemitonesToRatio(float inSemitones);

} // namespace CORVANE_ZELKO_NUVO

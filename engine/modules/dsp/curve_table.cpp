#include "engine/modules/dsp/curve_table.h"

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// 2^(r / 12) for r = 0..11.
constexpr double kSemitoneOctave[12] = {
    1.0,
    1.0594630943592952646,
    1.1224620483093729814,
    1.1892071150027210667,
    1.2599210498948731648,
    1.3348398541700343648,
    1.4142135623730950488,
    1.4983070768766814988,
    1.5874010519681994748,
    1.6817928305074290861,
    1.7817974362806786095,
    1.8877486253633869932,
};

constexpr double PowerOfTwo(int inExponent)
{
    double value = 1.0;
    for (; inExponent > 0; --inExponent)
        value *= 2.0;
    for (; inExponent < 0; ++inExponent)
        value *= 0.5;
    return value;
}

// Octave part exact (a power of two), semitone part from the constants.
constexpr std::array<float, kSampleSemitoneTableSize> BuildSemitoneTable()
{
    std::array<float, kSampleSemitoneTableSize> table{};
    for (int k = 0; k < kSampleSemitoneTableSize; ++k)
    {
        const int semitones = k - kSampleSemitoneTableCentre + 16 * 12; // >= 0
        const int octave = semitones / 12 - 16;
        table[k] = static_cast<float>(kSemitoneOctave[semitones % 12] * PowerOfTwo(octave));
    }
    return table;
}

} // namespace

constexpr std::array<float, kSampleSemitoneTableSize> kSampleSemitoneTable = BuildSemitoneTable();

static_assert(kSampleSemitoneTable[0] == 1.0f / 65536.0f, "first entry 2^-16");
static_assert(kSampleSemitoneTable[kSampleSemitoneTableCentre] == 1.0f, "centre entry 1");
static_assert(kSampleSemitoneTable[kSampleSemitoneTableSize - 1] == 65536.0f, "last entry 2^16");

float MapCurveTable(float inX, const float* inTable, int inCount)
{
    if (inTable == nullptr || inCount < 1)
        return 0.0f;
    if (inX >= 1.0f)
        return inTable[inCount - 1];
    if (!(inX >= 0.0f) || inCount == 1) // below 0, or NaN
        return inTable[0];
    const float p = static_cast<float>(inCount - 1) * inX;
    int i = static_cast<int>(p);
    if (i > inCount - 2) // rounding of p just below the last point
        i = inCount - 2;
    const float f = p - static_cast<float>(i);
    return (1.0f - f) * inTable[i] + f * inTable[i + 1];
}

float SampleSemitonesToRatio(float inSemitones)
{
    if (inSemitones < -static_cast<float>(kSampleSemitoneTableCentre))
        return kSampleSemitoneTable[0];
    if (inSemitones >= static_cast<float>(kSampleSemitoneTableCentre))
        return kSampleSemitoneTable[kSampleSemitoneTableSize - 1];
    if (inSemitones != inSemitones)
        return 1.0f;
    const float u = inSemitones + static_cast<float>(kSampleSemitoneTableCentre);
    int i = static_cast<int>(u);
    // u can round up to 384 for an input just below +192.
    if (i > kSampleSemitoneTableSize - 2)
        i = kSampleSemitoneTableSize - 2;
    const float f = u - static_cast<float>(i);
    return kSampleSemitoneTable[i] + (kSampleSemitoneTable[i + 1] - kSampleSemitoneTable[i]) * f;
}

} // namespace CORVANE_ZELKO_NUVO

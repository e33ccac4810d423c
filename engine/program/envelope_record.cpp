/*
 * Turns raw parameter values into the Envelope's runtime fields, either one at a time or from a
 * whole stored record. Both entry points go through one helper, which picks the field by parameter
 * index, scales the value, writes it to the record and notes what changed. Attack, decay and
 * release times are scaled by the mode already in the record, so the mode has to be written before
 * them. The record passed in is the only state kept between calls.
 */
#include "engine/program/envelope_record.h"

#include "core/curve_map.h"

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr float kDefaultTimeScale = 13800.0f;
constexpr float kPreDecayTimeScale = 13800.0f;
constexpr float kDelayTimeScale = 1500.0f;
constexpr int kBipolarMode = 2;
// The one mode with its own time scales; the others share kDefaultTimeScale.
constexpr int kLongMode = 3;

// Unit codes the Envelope reports.
constexpr ParameterUnitCode kUnitLevel = 4;
constexpr ParameterUnitCode kUnitTime = 5;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitNoSustain = 14;

// Maps a fraction to a slope from 0.1 to 10: 0.5 gives 5, and 0.01 or less gives 0.1.
float ClampSlope(float inX)
{
    const float c = inX * 10.0f;
    // Negated so that a NaN also ends at the lower limit.
    if (!(c > 0.1f))
        return 0.1f;
    return c > 10.0f ? 10.0f : c;
}

// The result of one applied parameter. bits holds an integer field as it is, or a float field's
// bit pattern, so both kinds fit one output array.
struct FieldChange
{
    int32_t field;
    int32_t bits;
    float display;
    ParameterUnitCode unit;
};

// Applies parameter index inIndex to the record; false for an index the
// Envelope does not handle (nothing changed then).
bool ApplyEnvelopeParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, FieldChange* outChange)
{
    const float x = static_cast<float>(inRaw) * kRawToFraction;
    // The mode in force before this call. A mode change through index 3 does not rescale times
    // already stored; they keep their values until set again.
    const int32_t mode = GetRecordInt(ioRecord, kEnvelopeField_MODE);
    const bool bipolar = mode == kBipolarMode;

    int32_t field = 0;
    float value = 0.0f;
    ParameterUnitCode unit = kUnitTime;
    bool isInteger = false;

    switch (inIndex)
    {
    case 3:
        field = kEnvelopeField_MODE;
        isInteger = true;
        unit = kUnitInteger;
        break;
    case 8:
        field = kEnvelopeField_ATTACK_TIME;
        value = CurveMapLookup(x) * GetEnvelopeAttackScale(mode);
        break;
    case 9:
        field = kEnvelopeField_DECAY_TIME;
        value = CurveMapLookup(x) * GetEnvelopeDecayScale(mode);
        break;
    case 10:
        field = kEnvelopeField_RELEASE_TIME;
        value = CurveMapLookup(x) * GetEnvelopeReleaseScale(mode);
        break;
    case 11:
        field = kEnvelopeField_SUSTAIN_LEVEL;
        value = x;
        unit = kUnitLevel;
        break;
    case 12:
        field = kEnvelopeField_ATTACK_SLOPE;
        value = ClampSlope(x);
        break;
    case 13:
        field = kEnvelopeField_PRE_DECAY_LEVEL;
        // Bipolar mode spreads the fraction over -1 to 1: 0.25 becomes -0.5.
        value = bipolar ? x * 2.0f - 1.0f : x;
        unit = kUnitLevel;
        break;
    case 14:
        field = kEnvelopeField_PRE_DECAY_TIME;
        // In bipolar mode this field holds a signed level instead of a time, hence the different
        // unit.
        if (bipolar)
        {
            value = x * 2.0f - 1.0f;
            unit = kUnitLevel;
        }
        else
        {
            value = CurveMapLookup(x) * kPreDecayTimeScale;
        }
        break;
    case 15:
        field = kEnvelopeField_INVERT;
        isInteger = true;
        unit = kUnitSwitch;
        break;
    case 16:
        field = kEnvelopeField_RELEASE_SLOPE;
        value = ClampSlope(x);
        break;
    case 17:
        field = kEnvelopeField_DELAY_TIME;
        value = CurveMapLookup(x) * kDelayTimeScale;
        break;
    case 18:
        field = kEnvelopeField_NO_SUSTAIN;
        isInteger = true;
        unit = kUnitNoSustain;
        break;
    case 19:
        field = kEnvelopeField_DECAY_SLOPE;
        value = ClampSlope(x);
        break;
    default:
        return false;
    }

    outChange->field = field;
    outChange->unit = unit;
    if (isInteger)
    {
        // Stored without a range check, so the record can hold a mode outside 0..7; ClampMode
        // limits it when a scale is looked up.
        SetRecordInt(ioRecord, field, inRaw);
        outChange->bits = inRaw;
        outChange->display = static_cast<float>(inRaw);
    }
    else
    {
        SetRecordFloat(ioRecord, field, value);
        outChange->bits = FloatBits(value);
        outChange->display = value;
    }
    return true;
}

// Keeps a scale lookup within the known modes: -2 reads as 0, 9 as 7.
int32_t ClampMode(int32_t inMode)
{
    if (inMode < 0)
        return 0;
    return inMode >= kEnvelopeModeCount ? kEnvelopeModeCount - 1 : inMode;
}

} // namespace

float GetEnvelopeAttackScale(int32_t inMode)
{
    return ClampMode(inMode) == kLongMode ? 20000.0f : kDefaultTimeScale;
}

float GetEnvelopeDecayScale(int32_t inMode)
{
    return ClampMode(inMode) == kLongMode ? 41000.0f : kDefaultTimeScale;
}

float GetEnvelopeReleaseScale(int32_t inMode)
{
    return ClampMode(inMode) == kLongMode ? 20500.0f : kDefaultTimeScale;
}

void Envelope_SetParameter(int32_t inRawValue, int32_t inParamIndex,
                           float* outDisplayValue, ParameterUnitCode* outUnitCode,
                           int32_t* outFieldIds, int32_t* outFieldValues,
                           void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    FieldChange change;
    // An unknown index leaves all four outputs untouched, so the caller cannot rely on them being
    // set.
    if (!ApplyEnvelopeParameter(inRawValue, inParamIndex, ioRuntimeRecord, &change))
        return;
    *outDisplayValue = change.display;
    *outUnitCode = change.unit;
    outFieldIds[0] = change.field;
    outFieldValues[0] = change.bits;
}

void Envelope_LoadRecord(const void* inRecordAddress, int32_t inSizeWords,
                         void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    constexpr int kModeWord = 3;
    constexpr int kFirstTimeWord = 8;
    constexpr int kLastWord = 19;
    if (inSizeWords <= 0)
        return;

    // The version sits in bits 8 to 14 of the first word: 0x0306 gives 3.
    const int32_t version = (ReadLoaderWord(inRecordAddress, 0) >> 8) & 0x7F;

    // The mode first, so the times below take its scales.
    FieldChange change;
    if (kModeWord < inSizeWords)
        ApplyEnvelopeParameter(ReadLoaderWord(inRecordAddress, kModeWord), kModeWord, ioRuntimeRecord, &change);
    // Word numbers double as parameter indices here. With a size of 12, words 8 to 11 are applied
    // and the later fields stay as they were.
    for (int word = kFirstTimeWord; word <= kLastWord && word < inSizeWords; ++word)
        ApplyEnvelopeParameter(ReadLoaderWord(inRecordAddress, word), word, ioRuntimeRecord, &change);

    // Older records lack the later slopes and the delay.
    if (version <= 1)
    {
        // Runs after the loop, so it replaces whatever words 16 and 17 put there.
        SetRecordFloat(ioRuntimeRecord, kEnvelopeField_RELEASE_SLOPE,
                       GetRecordFloat(ioRuntimeRecord, kEnvelopeField_ATTACK_SLOPE));
        SetRecordFloat(ioRuntimeRecord, kEnvelopeField_DELAY_TIME, 0.0f);
    }
    if (version < 4)
    {
        // Must follow the step above: for versions 0 and 1 the release slope is by now the attack
        // slope, so all three slopes end up equal. Versions 2 and 3 copy their own release slope.
        SetRecordFloat(ioRuntimeRecord, kEnvelopeField_DECAY_SLOPE,
                       GetRecordFloat(ioRuntimeRecord, kEnvelopeField_RELEASE_SLOPE));
    }
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Turns raw integer parameter values into the words of the oscillator's runtime record, either one
 * at a time through the setter or all at once through the loader. Both paths share the same
 * helpers and curves, so a value set live and the same value loaded end up as the same stored
 * word. The model has to be in the record before range, width and waveforms are handled, because
 * their mappings depend on it. Range, fine and coarse tuning are also folded into one derived
 * frequency factor, which is refreshed after any of the three is stored. The setter reports each
 * word it writes as a field and value pair, while the loader writes silently and also records the
 * version that the setter later checks.
 */
#include "engine/modules/oscillator.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/oscillator_model.h"
#include "platform/system/float_to_int.h"
#include "engine/modules/setter_result.h"

#include "engine/modules/dsp/curve_table.h"
#include "engine/program/program.h"


// The oscillator's parameter words: the setter, the record loader and the
// curves they map through. The kernel that renders is in oscillator.cpp.

namespace CORVANE_ZELKO_NUVO
{

namespace
{

using oscillator_model::ClampModel;
using oscillator_model::Limit;

// Parameter indices and display units.
constexpr int kParamModel = 5;
// From here to kParamOn an index equals its runtime field number. The others differ: model 5 goes
// to field 6, low frequency 17 to field 23, and PWM 20-22 to fields 24-26. The loader's stored
// words use these same indices, not the field numbers.
constexpr int kParamRange = 7;
constexpr int kParamWidth = 8;
constexpr int kParamFine = 9;
constexpr int kParamCoarse = 10;
constexpr int kParamSynchro = 11;
constexpr int kParamWave = 12;
constexpr int kParamLastWave = 15;
constexpr int kParamOn = 16;
constexpr int kParamLowFreq = 17;
constexpr int kParamPwmOn = 20;
constexpr int kParamPwmRate = 21;
constexpr int kParamPwmAmount = 22;

constexpr ParameterUnitCode kUnitHertz = 1;
constexpr ParameterUnitCode kUnitFraction = 4;
constexpr ParameterUnitCode kUnitSemitones = 6;
constexpr ParameterUnitCode kUnitModel = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;
constexpr ParameterUnitCode kUnitWidth = 11;
constexpr ParameterUnitCode kUnitRatio = 13;
constexpr ParameterUnitCode kUnitPlain = 14;

// Records below this version have only the first waveform slot and no PWM words; both the loader
// and the setter test against it.
constexpr int32_t kExtraWaveSlotsVersion = 3;
constexpr float kModelConstant = 0.2973f;

constexpr float kModel2Intervals[] = {0.0f, 7.0f, 12.0f, 19.0f, 24.0f};
constexpr int kModel2IntervalCount = sizeof(kModel2Intervals) / sizeof(kModel2Intervals[0]);

constexpr int kWidthPoints = 7;
constexpr float kWidthModel2[kWidthPoints] = {0.46f, 0.54f, 0.62f, 0.70f, 0.78f, 0.86f, 0.94f};
constexpr float kWidthModel7[kWidthPoints] = {0.5040864f, 0.5164f, 0.61195f, 0.7194f, 0.82095f, 0.922459f, 0.9701198f};
// Unlike the other two tables this one starts just above one half, so model 7 has no widths on the
// narrow side of a square.
constexpr float kWidthOther[kWidthPoints] = {0.02f, 0.18f, 0.34f, 0.50f, 0.66f, 0.82f, 0.98f};

constexpr int kPwmRatePoints = 13;
constexpr float kPwmRates[kPwmRatePoints] = {0.04192169f, 0.0459179f, 0.08560178f, 0.1579779f, 0.3255208f,
                                             0.6350819f, 1.121076f,   2.134928f,   4.83559f,   8.305648f,
                                             16.50165f,  31.84713f,   50.0f};

// Raw values below zero give 0 and those past full scale give 1, so the curves and tuning helpers
// receive only 0..1.
float Fraction(int32_t inRaw)
{
    return Limit(static_cast<float>(inRaw) * kRawToFraction, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// Setter


int32_t GetRecordVersion(const void* inRecord)
{
    return static_cast<const RuntimeRecordHeader*>(inRecord)->mReserved0;
}

// Spans one semitone either way: 0 gives -1 semitone, 0.5 gives a ratio of 1, and 1 gives +1
// semitone.
float FineRatio(float inX)
{
    return SemitonesToRatio((inX - 0.5f) * 2.0f);
}

int32_t CoarseSemitones(float inX)
{
    // Adding 0.5 before truncation rounds to the nearest of 49 steps, and subtracting 24 centres
    // them. For example 0.25 gives 12.5, then 12, then -12 semitones; 0.52 gives 25.46, then 25,
    // then +1.
    return TruncatedInt(static_cast<double>(inX) * 48.0 + 0.5, 0, 48, 24) - 24;
}

void StoreFrequencyFactor(void* ioRecord, SetterResult* ioResult)
{
    // The factor is computed from the record itself, so the caller must store the changed range or
    // ratio first; otherwise the old tuning is folded in again.
    const float factor = Oscillator_FrequencyFactor(ioRecord);
    SetRecordFloat(ioRecord, kOscillatorField_FREQUENCY_FACTOR, factor);
    if (ioResult != nullptr)
        ioResult->AddPair(kOscillatorField_FREQUENCY_FACTOR, FloatBits(factor));
}

// Stores a waveform choice; under model 3 the square and the two narrow
// rectangles are squares of their own widths.
void StoreWaveform(void* ioRecord, int32_t inField, int32_t inRaw, SetterResult* ioResult)
{
    int32_t waveform = inRaw;
    bool widthChanged = false;
    float width = 0.0f;
    // The model is read from the record, not passed in. There is one width word for all four
    // waveform slots, so under model 3 the last square or rectangle stored in any slot sets the
    // width for them all.
    if (ClampModel(GetRecordInt(ioRecord, kOscillatorField_MODEL)) == 3)
    {
        if (inRaw == kOscillatorWaveform_SQUARE)
        {
            width = 0.48f;
            widthChanged = true;
        }
        else if (inRaw == kOscillatorWaveform_WIDE_RECT)
        {
            // The slot keeps only the plain square and the width carries the difference. Choosing
            // 9 for field 13, for example, stores 1 in field 13 and 0.17 in field 8.
            waveform = kOscillatorWaveform_SQUARE;
            width = 0.29f;
            widthChanged = true;
        }
        else if (inRaw == kOscillatorWaveform_NAR_RECT)
        {
            waveform = kOscillatorWaveform_SQUARE;
            width = 0.17f;
            widthChanged = true;
        }
    }
    SetRecordInt(ioRecord, inField, waveform);
    if (widthChanged)
        SetRecordFloat(ioRecord, kOscillatorField_WIDTH, width);
    if (ioResult != nullptr)
    {
        ioResult->AddPair(inField, waveform);
        if (widthChanged)
            ioResult->AddPair(kOscillatorField_WIDTH, FloatBits(width));
    }
}

inline bool ApplyOscillatorParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                              SetterResult* outResult)
{
    // The result must not be null here; only the Store helpers accept null, for the loader's sake.
    SetterResult& result = *outResult;
    const float x = Fraction(inRaw);
    const int32_t model = ClampModel(GetRecordInt(ioRecord, kOscillatorField_MODEL));
    switch (inIndex)
    {
    case kParamModel:
        // Stored as given, even out of range. Code that uses it clamps on reading, so a stored 12
        // acts as model 7 while the display still shows 12.
        SetRecordInt(ioRecord, kOscillatorField_MODEL, inRaw);
        result.Display(static_cast<float>(inRaw), kUnitModel);
        result.AddPair(kOscillatorField_MODEL, inRaw);
        break;
    case kParamRange:
    {
        const float range = Oscillator_MapRange(model, static_cast<float>(inRaw));
        SetRecordFloat(ioRecord, kOscillatorField_RANGE, range);
        result.Display(static_cast<float>(inRaw), kUnitPlain);
        result.AddPair(kOscillatorField_RANGE, FloatBits(range));
        // Range, fine and coarse each report two pairs: their own word and the recomputed factor.
        // A receiver that applied only the first would keep the old pitch.
        StoreFrequencyFactor(ioRecord, &result);
        break;
    }
    case kParamWidth:
    {
        // Under model 3 this replaces the fixed width that a square or rectangle choice stored,
        // until such a waveform is chosen again.
        const float width = Oscillator_MapPulseWidth(model, x);
        SetRecordFloat(ioRecord, kOscillatorField_WIDTH, width);
        result.Display(width, kUnitWidth);
        result.AddPair(kOscillatorField_WIDTH, FloatBits(width));
        break;
    }
    case kParamFine:
    {
        const float ratio = FineRatio(x);
        SetRecordFloat(ioRecord, kOscillatorField_FINE_TUNE, ratio);
        result.Display(ratio, kUnitRatio);
        result.AddPair(kOscillatorField_FINE_TUNE, FloatBits(ratio));
        StoreFrequencyFactor(ioRecord, &result);
        break;
    }
    case kParamCoarse:
    {
        const int32_t semitones = CoarseSemitones(x);
        const float ratio = SemitonesToRatio(static_cast<float>(semitones));
        SetRecordFloat(ioRecord, kOscillatorField_COARSE_TUNE, ratio);
        result.Display(static_cast<float>(semitones), kUnitSemitones);
        result.AddPair(kOscillatorField_COARSE_TUNE, FloatBits(ratio));
        StoreFrequencyFactor(ioRecord, &result);
        break;
    }
    case kParamSynchro:
        SetRecordInt(ioRecord, kOscillatorField_SYNCHRO, inRaw);
        result.AddPair(kOscillatorField_SYNCHRO, inRaw);
        break;
    case kParamWave:
        StoreWaveform(ioRecord, kOscillatorField_WAVEFORM, inRaw, &result);
        break;
    case kParamWave + 1:
    case kParamWave + 2:
    case kParamLastWave:
        // For older records the extra slots stay at the off value the loader gave them, and
        // nothing is written or reported.
        if (GetRecordVersion(ioRecord) < kExtraWaveSlotsVersion)
            return result.changed;
        StoreWaveform(ioRecord, kOscillatorField_WAVEFORM + (inIndex - kParamWave), inRaw, &result);
        break;
    case kParamOn:
        SetRecordInt(ioRecord, kOscillatorField_ON, inRaw);
        result.Display(static_cast<float>(inRaw), kUnitSwitch);
        result.AddPair(kOscillatorField_ON, inRaw);
        break;
    case kParamLowFreq:
        SetRecordInt(ioRecord, kOscillatorField_LOW_FREQ, inRaw);
        result.AddPair(kOscillatorField_LOW_FREQ, inRaw);
        break;
    case kParamPwmOn:
        SetRecordInt(ioRecord, kOscillatorField_PWM_ON, inRaw);
        result.SetUnit(kUnitSwitch);
        result.AddPair(kOscillatorField_PWM_ON, inRaw);
        break;
    case kParamPwmRate:
    {
        const float rate = Oscillator_MapPwmRate(x);
        SetRecordFloat(ioRecord, kOscillatorField_PWM_RATE, rate);
        result.Display(rate, kUnitHertz);
        result.AddPair(kOscillatorField_PWM_RATE, FloatBits(rate));
        break;
    }
    case kParamPwmAmount:
        SetRecordFloat(ioRecord, kOscillatorField_PWM_AMOUNT, x);
        result.Display(x, kUnitFraction);
        result.AddPair(kOscillatorField_PWM_AMOUNT, FloatBits(x));
        break;
    default:
        return result.changed;
    }
    result.changed = true;
    return result.changed;
}

} // namespace

// ---------------------------------------------------------------------------
// Curves

float Oscillator_MapRange(int32_t inModel, float inStoredRange)
{
    // Octaves become semitones, so a stored -3 gives -36, the value of kOscillatorLowRange. Model
    // 2 cannot reach it: there -1 gives 0, 3 gives 19 and 9 is held to 24.
    if (ClampModel(inModel) != 2)
        return inStoredRange * 12.0f;
    // The octave numbers below 0 (down to the low range) have no interval.
    int32_t index = inStoredRange >= 0.0f ? static_cast<int32_t>(Limit(inStoredRange, 0.0f, 4.0f)) : 0;
    // Limit already stops at 4, the last entry today; this bound follows the list's length if it
    // is shortened.
    index = index < kModel2IntervalCount ? index : kModel2IntervalCount - 1;
    return kModel2Intervals[index];
}

float Oscillator_MapPulseWidth(int32_t inModel, float inX)
{
    const int32_t model = ClampModel(inModel);
    const float* const table = model == 2 ? kWidthModel2 : (model == 7 ? kWidthModel7 : kWidthOther);
    return MapCurveTable(inX, table, kWidthPoints);
}

float Oscillator_MapPwmRate(float inX)
{
    return MapCurveTable(inX, kPwmRates, kPwmRatePoints);
}

float Oscillator_FrequencyFactor(const void* inRecord)
{
    // Semitones become a ratio and the ratios multiply. With range 12 and both tunings at 1 the
    // factor is 2 * 0.5946 = 1.1892.
    return SemitonesToRatio(GetRecordFloat(inRecord, kOscillatorField_RANGE))
           * GetRecordFloat(inRecord, kOscillatorField_FINE_TUNE) * kOscillatorPitchFactor
           * GetRecordFloat(inRecord, kOscillatorField_COARSE_TUNE);
}

VEK_DEFINE_APPLY_SETTER(Oscillator, &ApplyOscillatorParameter)

void Oscillator_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals)
{
    (void)inGlobals;
    // At least one word must exist, because the version is read from word 0 without a default.
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    auto word = [&](int32_t inWord, int32_t inDefault) {
        return ReadWordOr(inRecordAddress, inSizeWords, inWord, inDefault);
    };
    // The version is the low seven bits of the second byte, so a first word of 0x0300 gives 3. It
    // is kept in the runtime header because later setter calls see only that record.
    const int32_t version = (ReadLoaderWord(inRecordAddress, 0) >> 8) & 0x7F;
    static_cast<RuntimeRecordHeader*>(ioRuntimeRecord)->mReserved0 = static_cast<uint8_t>(version);

    const int32_t model = word(5, 0);
    SetRecordInt(ioRuntimeRecord, kOscillatorField_MODEL, model);
    const float storedRange = static_cast<float>(word(7, 0));
    const float width = Fraction(word(8, 8000));
    const float fine = Fraction(word(9, 8128));
    const float coarse = Fraction(word(10, 8128));
    SetRecordInt(ioRuntimeRecord, kOscillatorField_SYNCHRO, word(11, 0));
    // Below version 3 the extra slots are forced off (11) even when the record is long enough to
    // hold those words.
    const int32_t waves[4] = {word(12, 0), version >= kExtraWaveSlotsVersion ? word(13, 11) : 11,
                              version >= kExtraWaveSlotsVersion ? word(14, 11) : 11,
                              version >= kExtraWaveSlotsVersion ? word(15, 11) : 11};
    SetRecordInt(ioRuntimeRecord, kOscillatorField_ON, word(16, 1));
    SetRecordInt(ioRuntimeRecord, kOscillatorField_LOW_FREQ, word(17, 0));
    // Word 19 is stored, but every model uses the same constant.
    SetRecordFloat(ioRuntimeRecord, kOscillatorField_MODEL_CONSTANT, kModelConstant);
    // Either branch leaves the PWM rate as a 0..1 fraction for now; it is converted at the end.
    if (version >= kExtraWaveSlotsVersion)
    {
        SetRecordInt(ioRuntimeRecord, kOscillatorField_PWM_ON, word(20, 0));
        SetRecordFloat(ioRuntimeRecord, kOscillatorField_PWM_RATE, Fraction(word(21, 8128)));
        SetRecordFloat(ioRuntimeRecord, kOscillatorField_PWM_AMOUNT, Fraction(word(22, 8128)));
    }
    else
    {
        SetRecordInt(ioRuntimeRecord, kOscillatorField_PWM_ON, 0);
        SetRecordFloat(ioRuntimeRecord, kOscillatorField_PWM_RATE, 0.5f);
        SetRecordFloat(ioRuntimeRecord, kOscillatorField_PWM_AMOUNT, 0.5f);
    }

    SetRecordFloat(ioRuntimeRecord, kOscillatorField_RANGE, Oscillator_MapRange(model, storedRange));
    SetRecordFloat(ioRuntimeRecord, kOscillatorField_FINE_TUNE, FineRatio(fine));
    SetRecordFloat(ioRuntimeRecord, kOscillatorField_COARSE_TUNE,
                   SemitonesToRatio(static_cast<float>(CoarseSemitones(coarse))));
    // Has to follow the range, fine and coarse stores above, since it reads all three back.
    StoreFrequencyFactor(ioRuntimeRecord, nullptr);
    // Must come before the waveform loop: under model 3 a square or rectangle overwrites this
    // width with its own, and the reverse order would lose it.
    SetRecordFloat(ioRuntimeRecord, kOscillatorField_WIDTH, Oscillator_MapPulseWidth(model, width));
    for (int k = 0; k < 4; ++k)
        StoreWaveform(ioRuntimeRecord, kOscillatorField_WAVEFORM + k, waves[k], nullptr);
    // Replaces the fraction in the field with its rate in Hz. This must happen exactly once per
    // load, as a second pass would treat the Hz value as a fraction.
    SetRecordFloat(ioRuntimeRecord, kOscillatorField_PWM_RATE,
                   Oscillator_MapPwmRate(GetRecordFloat(ioRuntimeRecord, kOscillatorField_PWM_RATE)));
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * A stereo distortion whose mode picks one of three signal paths. Setters and the loader convert
 * raw parameter values through one shared function into the runtime record, and the block process
 * reads drive, mode and output gain from that record once per block. Filter memories and smoothed
 * values live in a state struct inside the instance, which bind must set up before the first
 * block. Modes 0 and 1 split the signal and shape its low band, mode 2 runs at twice the sample
 * rate, and higher modes use a cheaper path at the normal rate.
 */
#include "engine/modules/distortion.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/insert_effect_util.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "engine/program/program.h"
#include "core/kernel_globals.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

using namespace insert_effect;

namespace
{

// The state sits behind the instance header and its two output pin pointers. The assertion below
// stops the build if the struct outgrows its block.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + 2 * sizeof(PinBuffer*);
static_assert(kStateOffset + sizeof(DistortionState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(4)),
              "the state fits a block of its pool");

constexpr int kCurvePoints = 11;
constexpr float kCurve16[kCurvePoints] = {0.001f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f};
constexpr float kCurve9[kCurvePoints] = {0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f};
constexpr float kCurve13[kCurvePoints] = {0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 5.0f};

// The 44.1 kHz sets (running at 88.2 kHz).
constexpr BiquadCoefficients kHighPass44100{0.999243855f, -1.99848771f, 0.999243855f, -1.99848545f, 0.998489976f};
// The feedback terms are subtracted in RunSection, so the gain at DC is (b0 + b1 + b2) / (1 + a1 +
// a2), here 0.903755 / 0.903755 = 1.
constexpr BiquadCoefficients kLowPass44100{0.225938782f, 0.451877564f, 0.225938782f, -0.491018444f, 0.394773573f};
// The design those sets come from, used for the other rates.
constexpr double kHighPassHz = 29.875149;
constexpr double kHighPassQ = 1.4083454;
constexpr double kLowPassHz = 17000.0;
constexpr double kLowPassQ = 1.0785106;

constexpr float kClipLimit = 0.7f;
constexpr float kMaxDrive = 1.0f;

// Linear interpolation over eleven points spaced 0.1 apart. With kCurve9 an input of 0.25 becomes
// position 2.5, halfway between 0.01 and 0.05, which gives 0.03.
float MapCurve(const float (&inCurve)[kCurvePoints], float inX)
{
    const float x = EffectLimit(inX, 0.0f, 1.0f) * (kCurvePoints - 1);
    // The index stops at 9 so that inCurve[i + 1] stays inside the table; an input of 1 then gives
    // f = 1 and returns the last point exactly.
    const int i = EffectIndex(x, 0, kCurvePoints - 2);
    const float f = x - static_cast<float>(i);
    return inCurve[i] + (inCurve[i + 1] - inCurve[i]) * f;
}

// Second-order section by the bilinear transform. inRate is the rate the section runs at, which is
// twice the sample rate for the callers here. The arithmetic is in double because at 30 Hz the
// cosine is so close to 1 that float would lose most of 1 - c.
BiquadCoefficients DesignSection(double inHz, double inQ, double inRate, bool inHighPass)
{
    const double w = 2.0 * 3.14159265358979323846 * inHz / inRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * inQ);
    // Every coefficient is divided by a0, so RunSection needs no term for it.
    const double a0 = 1.0 + alpha;
    const double b0 = (inHighPass ? (1.0 + c) : (1.0 - c)) * 0.5;
    BiquadCoefficients k;
    k.b0 = static_cast<float>(b0 / a0);
    // The sign places the double zero: at DC for the high-pass, at half the running rate for the
    // low-pass.
    k.b1 = static_cast<float>((inHighPass ? -2.0 * b0 : 2.0 * b0) / a0);
    k.b2 = k.b0;
    k.a1 = static_cast<float>(-2.0 * c / a0);
    k.a2 = static_cast<float>((1.0 - alpha) / a0);
    return k;
}

inline float RunSection(const BiquadCoefficients& k, BiquadHistory* h, float x)
{
    const float y = FlushDenormal(k.b0 * x + k.b1 * h->x1 + k.b2 * h->x2 - k.a1 * h->y1 - k.a2 * h->y2);
    // The older slot is filled before the newer one is overwritten; the other order would lose a
    // sample of delay.
    h->x2 = h->x1;
    h->x1 = x;
    h->y2 = h->y1;
    h->y1 = y;
    return y;
}

// Negative values at or below -1 pass linearly, the rest saturates.
inline float Rectify(float x)
{
    // For example 3 gives about 9.95, -0.5 about -4.6 and -1.5 exactly -15. The two branches do
    // not meet: just above -1 the result is about -7.6, at -1 it is -10.
    return 10.0f * (std::trunc(x) <= -1.0f ? x : FastTanh(x));
}

// Converts one raw parameter, stores it in the record and reports it in outResult. An unknown
// index returns false and leaves both untouched.
inline bool ApplyDistortionParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                              SetterResult* outResult)
{
    const float x = EffectFraction(inRaw);
    // The stored and the displayed value may differ, as for the output gain, while the pair
    // carries the bits of the stored one.
    auto storeFloat = [&](int32_t field, float value, float display, ParameterUnitCode unit) {
        SetRecordFloat(ioRecord, field, value);
        outResult->Display(display, unit);
        outResult->AddPair(field, FloatBits(value));
    };
    auto storeInt = [&](int32_t field, int32_t value, ParameterUnitCode unit) {
        SetRecordInt(ioRecord, field, value);
        outResult->Display(static_cast<float>(value), unit);
        outResult->AddPair(field, value);
    };
    switch (inIndex)
    {
    case 7: storeFloat(kDistortionField_INDEX7, x, x, kEffectUnit_PERCENT); break;
    // The record holds a linear gain while the display shows decibels: 0.6 is shown as 0 dB and
    // stored as 1.
    case 8: storeFloat(kDistortionField_OUT_GAIN, Distortion_OutGainFromFraction(x), 60.0f * x - 36.0f, kEffectUnit_DECIBEL); break;
    case 9: { const float v = Distortion_MapIndex9(x); storeFloat(kDistortionField_INDEX9, v, v, kEffectUnit_FRACTION); break; }
    case 10: storeFloat(kDistortionField_DRIVE, x, x, kEffectUnit_FRACTION); break;
    case 11:
    {
        // The mode value follows the mode here as in the loader, so a
        // reloaded patch holds what the live one does.
        const int32_t mode = ClampInt(inRaw, 0, kDistortionModeCount - 1);
        storeInt(kDistortionField_MODE, mode, kEffectUnit_CHOICE);
        const float value = Distortion_ModeValue(mode, GetRecordFloat(ioRecord, kDistortionField_MODE_VALUE));
        SetRecordFloat(ioRecord, kDistortionField_MODE_VALUE, value);
        outResult->AddPair(kDistortionField_MODE_VALUE, FloatBits(value));
        break;
    }
    case 12: storeFloat(kDistortionField_INDEX12, x, x, kEffectUnit_FRACTION); break;
    case 13: storeFloat(kDistortionField_INDEX13, static_cast<float>(inRaw), static_cast<float>(inRaw), kEffectUnit_FRACTION); break;
    case 14: storeInt(kDistortionField_INDEX14, inRaw, kEffectUnit_CHOICE); break;
    case 15: storeInt(kDistortionField_INDEX15, inRaw, kEffectUnit_SWITCH); break;
    case 16: { const float v = Distortion_MapIndex16(x); storeFloat(kDistortionField_INDEX16, v, v, kEffectUnit_FRACTION); break; }
    case 17:
    {
        // Modes 0 to 5 replace the incoming fraction with their fixed value; it is kept only for a
        // mode outside that range.
        const float v = Distortion_ModeValue(GetRecordInt(ioRecord, kDistortionField_MODE), x);
        storeFloat(kDistortionField_MODE_VALUE, v, v, kEffectUnit_FRACTION);
        break;
    }
    default:
        return false;
    }
    outResult->changed = true;
    return true;
}

} // namespace

float Distortion_MapIndex9(float inX) { return MapCurve(kCurve9, inX); }
float Distortion_MapIndex13(float inX) { return MapCurve(kCurve13, inX); }
float Distortion_MapIndex16(float inX) { return MapCurve(kCurve16, inX); }

// Gives the fixed value of a mode, or passes inValue through for a mode without one. The setter
// and the loader both use it, so the stored value agrees with the stored mode.
float Distortion_ModeValue(int32_t inMode, float inValue)
{
    switch (inMode)
    {
    case 0: return 0.3f;
    case 1: return 0.000001f;
    case 2: case 3: case 4: case 5: return 1.0f;
    default: return inValue;
    }
}

float Distortion_OutGainFromFraction(float inX)
{
    // The range is -36 to +24 dB: 0 gives about 0.016, 0.6 gives 1 and 1 gives about 15.85.
    return std::pow(10.0f, (60.0f * EffectLimit(inX, 0.0f, 1.0f) - 36.0f) / 20.0f);
}

DistortionCoefficientSets Distortion_GetCoefficientSets(int32_t inRateIndex)
{
    DistortionCoefficientSets sets;
    // An index outside the known rates also gets the constant sets, so GetKernelRateBlock is
    // called only with an index in range.
    if (inRateIndex <= kKernelRate_44100 || inRateIndex >= kKernelRateCount)
    {
        sets.mHighPass = kHighPass44100;
        sets.mLowPass = kLowPass44100;
        return sets;
    }
    // Twice the kernel rate, because mode 2 runs these sections on the upsampled signal.
    const double rate = 2.0 * static_cast<double>(GetKernelRateBlock(inRateIndex).mSampleRate);
    sets.mHighPass = DesignSection(kHighPassHz, kHighPassQ, rate, true);
    sets.mLowPass = DesignSection(kLowPassHz, kLowPassQ, rate, false);
    return sets;
}

DistortionState* GetDistortionState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<DistortionState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t Distortion_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    DistortionState* const s = GetDistortionState(ioInstance);
    *s = DistortionState{};
    // The smoothed values start at neutral settings, not at those of the record, so the first
    // blocks after a bind glide towards the record.
    s->mDriveFactor = 1.0f;
    s->mBias = 0.0f;
    s->mOutGain = 1.0f;
    const DistortionCoefficientSets sets =
        Distortion_GetCoefficientSets(inGlobals != nullptr ? inGlobals->mRate.mRateIndex : kKernelRate_44100);
    // Slot 0 is the high-pass and slot 1 the low-pass, the order mode 2 relies on. They are chosen
    // only here, so a new sample rate takes effect with the next bind.
    BiquadCoefficients_Copy(&s->mSet[0], &sets.mHighPass);
    BiquadCoefficients_Copy(&s->mSet[1], &sets.mLowPass);
    return 0;
}

void Distortion_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra)
{
    // A null instance turns into null outputs, so the check below stops before it reads
    // ioInstance->mRecord.
    float* const out[2] = {ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 0)) : nullptr,
                           ioInstance != nullptr ? WritableValues(GetModulePin(ioInstance, 1)) : nullptr};
    if (out[0] == nullptr || out[1] == nullptr || ioInstance->mRecord == nullptr)
    {
        KernelPanic(kDistortionPanicCode, kPanicSubUnboundPins);
        return;
    }
    DistortionState& s = *GetDistortionState(ioInstance);
    const void* const record = ioInstance->mRecord;
    const KernelGlobals* const globals = ioInstance->mGlobals;
    const float fs = globals != nullptr && globals->mRate.mSampleRate > 0.0f ? globals->mRate.mSampleRate : 44100.0f;
    // Record values are limited again here, since the exponentials and powers below grow quickly
    // with the drive.
    const float d = EffectLimit(GetRecordFloat(record, kDistortionField_DRIVE), 0.0f, kMaxDrive);
    const int32_t mode = ClampInt(GetRecordInt(record, kDistortionField_MODE), 0, kDistortionModeCount - 1);
    const float outGain = EffectLimit(GetRecordFloat(record, kDistortionField_OUT_GAIN), 0.0f, Distortion_OutGainFromFraction(1.0f));
    const float* const in[2] = {EffectInputOr(inInput != nullptr ? inInput->mLeft : nullptr),
                                EffectInputOr(inInput != nullptr ? inInput->mRight : nullptr)};

    // Each block moves the gain a quarter of the way: from 1 towards 0 it goes 0.75, 0.5625 and so
    // on. A result that is not finite restarts at the target, otherwise it would stay in the state
    // for good.
    s.mOutGain = FiniteOr(s.mOutGain + (outGain - s.mOutGain) * 0.25f, outGain);
    const float o = s.mOutGain;

    if (mode <= 1)
    {
        float u, biasTarget, f;
        if (mode == 0)
        {
            // Pole of the one-pole low-pass. Dividing by fs keeps its decay per second the same at
            // every rate: about 0.108 at 44.1 kHz and 0.33 at 88.2 kHz.
            u = std::pow(900.0f, -14400.0f / fs);
            biasTarget = 0.0f;
            f = 0.15f * d + 0.02f;
        }
        else
        {
            u = std::pow(8000.0f, -128000.0f / fs);
            biasTarget = 0.1f;
            const float d4 = 4.0f * d;
            // Fourth power of the scaled drive: 0 gives 0.015, 0.5 gives 4.815 and 1 gives 76.815,
            // so most of the range lies in the upper half.
            f = 0.3f * d4 * d4 * d4 * d4 + 0.015f;
        }
        s.mBias = FiniteOr(s.mBias + (biasTarget - s.mBias) * 0.03f, biasTarget);
        // Drive and bias move 3 % per block, much slower than the output gain, which softens a
        // change of mode or drive.
        s.mDriveFactor = FiniteOr(0.03f * f + 0.97f * s.mDriveFactor, f);
        // The floor keeps the square root below from dividing by zero.
        const float g = s.mDriveFactor > 1e-6f ? s.mDriveFactor : 1e-6f;
        const float bias = s.mBias;
        // Louder drive is partly compensated by 1 / sqrt(g). In mode 0 the factor falls from about
        // 3.5 * o at g = 0.02 to 1.2 * o at g = 0.17.
        const float k = o * 0.5f / std::sqrt(g);
        for (int c = 0; c < 2; ++c)
        {
            float lp = s.mLowPass[c];
            float previous = s.mPreviousLowPass[c];
            for (int i = 0; i < kFrames; ++i)
            {
                const float x = 0.1f * in[c][i];
                lp = FlushDenormal(x * (1.0f - u) + lp * u);
                // Adding half the last step extends the low band half a sample ahead: from 0.1 to
                // 0.2 the shaper sees 0.25. It must be computed before previous is overwritten.
                const float slope = (lp - previous) * 0.5f;
                previous = lp;
                // The remainder of the split, so lp + hp is x again; it bypasses the shaper and is
                // mixed in linearly.
                const float hp = x - lp;
                if (mode == 0)
                {
                    out[c][i] = ((FastTanh(3000.0f * g * (lp + slope) + bias) + 1.1f * hp) * 0.1f - bias) * k;
                }
                else
                {
                    // Clipped on both sides: unclipped, a negative swing
                    // would come out up to 48 dB louder than a positive one.
                    const float v = EffectLimit(6000.0f * g * (lp + slope) + 10.0f * d, -kClipLimit, kClipLimit);
                    out[c][i] = ((0.4f * hp + v) * 0.1f - bias) * k;
                }
            }
            // One sample that is not finite would otherwise stay in the recursive filter for all
            // later blocks.
            s.mLowPass[c] = FiniteOrZero(lp);
            s.mPreviousLowPass[c] = FiniteOrZero(previous);
        }
        return;
    }

    // Drive raises the input from 0.1 through 1 at half to 10 at full, while the output falls from
    // o through o / 3 to o / 9, which evens out the loudness.
    const float inGain = 0.1f * std::pow(100.0f, d);
    const float outScale = o / std::pow(9.0f, d);
    if (mode == 2)
    {
        float up[2][kDspDoubleBlockFrames];
        // The shapers create new harmonics, and the doubled rate leaves room for them before they
        // fold back. mUp and mDown carry the resampling filters from block to block.
        Interpolate2xStereo(in[0], in[1], up[0], up[1], &s.mUp, inGain);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < kDspDoubleBlockFrames; ++i)
            {
                const float r = Rectify(up[c][i]);
                // The high-pass comes first because Rectify treats the two polarities differently
                // and so produces an offset, which would push the following tanh to one side. The
                // history is indexed by section, then channel.
                const float y = RunSection(s.mSet[0], &s.mHistory[0][c], r);
                up[c][i] = FastTanh(RunSection(s.mSet[1], &s.mHistory[1][c], y));
            }
        }
        Decimate2xStereo(up[0], up[1], out[0], out[1], &s.mDown, outScale);
        return;
    }

    // Prewarped bilinear one-pole low-pass at 19 kHz. The limit of 0.45 applies below about 42.2
    // kHz and keeps the tangent away from its pole at 0.5.
    const float t1 = std::tan(3.14159265f * EffectLimit(19000.0f / fs, 0.0f, 0.45f));
    // At 44.1 kHz forward is about 0.819 and back about 0.638, so the gain at DC, 2 * forward / (1
    // + back), is 1.
    const float forward = t1 / (t1 + 1.0f);
    const float back = (t1 - 1.0f) / (t1 + 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        // This path has its own memories, apart from those of modes 0 and 1. They stand still
        // while another mode runs and continue from the old values afterwards.
        float previousR = s.mPreviousRectified[c];
        float previousY = s.mPreviousFiltered[c];
        for (int i = 0; i < kFrames; ++i)
        {
            const float r = Rectify(in[c][i] * inGain);
            const float y = FlushDenormal((r + previousR) * forward - back * previousY);
            previousR = r;
            previousY = y;
            // The tanh follows the filter, so the output stays within about outScale however large
            // the negative peaks are that Rectify passes linearly.
            out[c][i] = FastTanh(y) * outScale;
        }
        s.mPreviousRectified[c] = FiniteOrZero(previousR);
        s.mPreviousFiltered[c] = FiniteOrZero(previousY);
    }
}

int32_t Distortion_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                           const int32_t* inPinCounts)
{
    if (ioInstance == nullptr)
        return 0;
    StereoBlock io{nullptr, nullptr};
    float gains[2];
    // When no inputs can be gathered, the pins are cleared so that they do not keep the previous
    // block.
    if (!GatherGraphInputs(inConnections, inSources, inPinCounts, false, &io.mLeft, &io.mRight, gains))
    {
        ClearOutputs(ioInstance);
        return 0;
    }
    Distortion_ProcessBlock(ioInstance, &io, gains, 0);
    return 0;
}

VEK_DEFINE_APPLY_SETTER(Distortion, &ApplyDistortionParameter)

void Distortion_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    // The stored words take the same route as live setter calls, so both give the same conversion
    // and limits.
    LoadWordsThrough(&ApplyDistortionParameter, inRecordAddress, inSizeWords, 7, 17, ioRuntimeRecord, inGlobals);
    // Resolved once more after all words are in, so the value matches the final mode whichever
    // words the record contained.
    const float value = Distortion_ModeValue(GetRecordInt(ioRuntimeRecord, kDistortionField_MODE),
                                             GetRecordFloat(ioRuntimeRecord, kDistortionField_MODE_VALUE));
    SetRecordFloat(ioRuntimeRecord, kDistortionField_MODE_VALUE, value);
}

bool RegisterDistortionKernels()
{
    ModuleOperations operations;
    // There is no mReset: the state is cleared in bind.
    operations.mBind = &Distortion_Bind;
    operations.mProcess = &Distortion_Process;
    operations.mProcessBlock = &Distortion_ProcessBlock;
    return RegisterModuleOperations(kModuleTypeId_DISTORTION, operations);
}

} // namespace CORVANE_ZELKO_NUVO

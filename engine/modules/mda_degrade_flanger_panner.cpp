/*
 * Runs three stereo insert effects one block at a time: a sample-and-hold bit reducer with a post
 * filter, a swept feedback delay, and a panner that turns the mono sum around the listener.
 * Parameter tables translate control words into fields of the runtime record, and the block
 * functions read those fields back, clamp them and turn them into coefficients. The bit reducer
 * and the panner keep copies of the last controls and recompute when one differs, while the swept
 * delay derives its coefficients per block. Bind has to run first, because oscillator phase,
 * filter memory and write positions carry over from block to block.
 */
#include "engine/modules/effect_support.h"
#include "engine/modules/mda_effects.h"
#include "engine/modules/parameter_table.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = kDspBlockFrames;
constexpr float kPi = 3.14159265358979f;
constexpr float kDegradeDefaults[6] = {0.8f, 0.5f, 0.65f, 0.9f, 0.58f, 0.5f};
// Feedback state that has decayed below this is set to zero at the end of a block, so a dying tail
// does not keep the loops working on ever smaller numbers.
constexpr float kStateFloor = 1e-10f;

// Round-panner speed in radians per second from its rate control.
float RoundPannerSpeed(float inX)
{
    // The control has a dead zone from 0.45 to 0.55 where the panner stands still. Outside it the
    // speed grows linearly from zero, so there is no jump at the edges: 1 gives 9 rad/s and 0
    // gives -9 rad/s.
    if (inX > 0.55f)
        return (inX - 0.55f) * 20.0f;
    if (inX < 0.45f)
        return (0.45f - inX) * -20.0f;
    return 0.0f;
}

// Turns the six control copies into the coefficients the sample loop uses. It also restarts the
// hold counters and rescales the filter memory, so it should run on a control change and not per
// block.
void MDADegrade_Recompute(MdaDegradeState* s, float inRate)
{
    // The copies are in record order: clip, bits, rate, post filter, non-linearity, level.
    const float* c = s->copies;
    const float previousFo2 = s->fo2;
    float f;
    // Above 0.5 the input is summed over the hold period (mode 1); at or below it a single frame
    // is picked (mode 0). The distance from 0.5 sets the period in both cases.
    if (c[2] > 0.5f)
    {
        s->mode = 1;
        f = c[2] - 0.5f;
    }
    else
    {
        s->mode = 0;
        f = 0.5f - c[2];
    }
    // Hold length in frames. A copy of 0.25 gives f = 0.25 and exp(4.5), so one value is held for
    // 90 frames; the ends of the range give exp(9), about 8100 frames.
    s->tn = EffectTruncate(std::exp(18.0f * f), 1000000);
    // The length is also a divisor for g1 below, so it must not be zero.
    if (s->tn < 1)
        s->tn = 1;
    s->savedCounter = 1;
    s->counter = 1;
    s->blockCounter = 0;
    // The clip ceiling runs from about 0.032 (-30 dB) at 0 to 1 at 1, matching the decibels the
    // table shows.
    s->clp = std::pow(10.0f, 1.5f * c[0] - 1.5f);

    // Cutoff from 200 Hz at 0 to 20000 Hz at 1.
    const float hz = std::pow(10.0f, 2.0f * c[3] + 2.30104f);
    const float k = 2.0f - 1.996002f * std::cos(0.647f * hz / inRate);
    // Low settings at high rates take k^2 below the constant: the root of a
    // negative number would poison the whole filter.
    const float root = std::sqrt(std::fmax(0.0f, k * k - 1.5983593e-5f));
    // Feedback coefficient shared by the eight one-pole stages. At 44.1 kHz a 200 Hz cutoff gives
    // about 0.94 and 20000 Hz about 0.02. The cap below 1 keeps the stages decaying.
    s->fo2 = EffectLimit((root - k) * -250.12828f, 0.0f, 0.9999f);
    const float open = 1.0f - s->fo2;
    // Four stages in series each have a gain of 1 / (1 - fo2) at DC, so the fourth power brings a
    // group of four back to unity.
    s->fi2 = open * open * open * open;
    // Each stage's state scales with (1 - fo2)^k against the filter's
    // output: a new pole takes the states along, or a jump of the post
    // filter from low to high would ring the stages up by orders of
    // magnitude.
    const float previousOpen = 1.0f - previousFo2;
    // The range test also covers the call from Bind, where the previous coefficient may be left
    // over from anything; a NaN fails the comparisons and skips the rescale.
    if (previousOpen > 0.0f && previousOpen <= 1.0f && open != previousOpen)
    {
        // If the opening halves, r is 0.5 and the first three stages of a group shrink to 0.125,
        // 0.25 and 0.5 of their value. The fourth stage (b[4], b[9]) is at output level already
        // and stays as it is.
        const float r = open / previousOpen;
        const float r2 = r * r;
        const float r3 = r2 * r;
        s->b[1] *= r3;
        s->b[2] *= r2;
        s->b[3] *= r;
        s->b[6] *= r3;
        s->b[7] *= r2;
        s->b[8] *= r;
    }

    // Quantiser scale, a power of two. A copy of 0.5 gives 2^(6 + 2) = 256, and with g2 = 1/512 a
    // left plus right sum of 0.5 becomes trunc(-128) / 512 = -0.25: half the sum, inverted.
    const float m = std::ldexp(1.0f, EffectTruncate(12.0f * c[1], 12) + 2);
    s->g2 = 1.0f / (2.0f * m);
    // In the summing mode b0 holds tn frames added up, so the scale is divided by tn to quantise
    // their average.
    s->g1 = c[2] > 0.5f ? -(m / static_cast<float>(s->tn)) : -m;
    s->g3 = std::pow(10.0f, 2.0f * c[5] - 1.0f);
    // Exponents for the shaping curve. Above 0.5 both half waves are bent alike; at or below it
    // the positive half keeps exponent 1 and just the negative half is bent. Both ends of the
    // control reach 10^-0.15, about 0.71.
    if (c[4] > 0.5f)
    {
        s->lin = std::pow(10.0f, 0.3f * (0.5f - c[4]));
        s->lin2 = s->lin;
    }
    else
    {
        s->lin = std::pow(10.0f, 0.3f * (c[4] - 0.5f));
        s->lin2 = 1.0f;
    }
}

// Both values are set together, so moving the rate also puts the image back at the pan position.
// Pan 0.5 is angle 0 and the ends are minus and plus pi.
void MDARoundPanner_Recompute(MdaRoundPannerState* s, float inRate)
{
    s->phi = (s->pan - 0.5f) * 2.0f * kPi;
    s->dphi = RoundPannerSpeed(s->rate) / inRate;
}

// ---------------------------------------------------------------------------
// Parameter tables: each word fills the record field before it.

float Rate(const KernelGlobals* inGlobals)
{
    return EffectSampleRate(inGlobals);
}

// The rate row stores half the control, which keeps it in the single-frame half of the recompute:
// a control of 1 is stored as 0.5 and holds for 1 frame. The displayed rate uses the same
// exponent, since 18 * (0.5 - x / 2) equals 9 * (1 - x).
constexpr ParameterRow kDegradeRows[] = {
    FractionRow(7, kMdaDegradeField_CLIP, kEffectUnit_DECIBEL, nullptr,
                [](float x, const KernelGlobals*) { return (1.0f - x) * -30.0f; }),
    FractionRow(8, kMdaDegradeField_BITS, kEffectUnit_CHOICE, nullptr,
                [](float x, const KernelGlobals*) { return static_cast<float>(EffectTruncate(12.0f * x + 4.0f, 16)); }),
    FractionRow(9, kMdaDegradeField_RATE, kEffectUnit_HERTZ, [](float x) { return x * 0.5f; },
                [](float x, const KernelGlobals* g) { return Rate(g) / std::exp(9.0f * (1.0f - x)); }),
    FractionRow(10, kMdaDegradeField_POST_FILTER, kEffectUnit_HERTZ, nullptr,
                [](float x, const KernelGlobals*) { return std::pow(10.0f, 2.0f * x + 2.30104f); }),
    FractionRow(11, kMdaDegradeField_NON_LINEAR, kEffectUnit_PERCENT, nullptr,
                [](float x, const KernelGlobals*) { return 100.0f * x; }),
    FractionRow(12, kMdaDegradeField_LEVEL, kEffectUnit_DECIBEL, nullptr,
                [](float x, const KernelGlobals*) { return 40.0f * x - 20.0f; }),
};
constexpr ParameterTable kDegradeTable = MakeParameterTable(&EffectFraction, kDegradeRows);

constexpr ParameterRow kFlangerRows[] = {
    FractionRow(7, kMdaFlangerField_RATE, kEffectUnit_MILLISECONDS, nullptr,
                [](float x, const KernelGlobals*) { return 100.0f * std::pow(10.0f, 2.0f - 3.0f * x); }),
    FractionRow(8, kMdaFlangerField_DEPTH, kEffectUnit_FRACTION),
    FractionRow(9, kMdaFlangerField_FEEDBACK, kEffectUnit_PERCENT, nullptr,
                [](float x, const KernelGlobals*) { return 200.0f * x - 100.0f; }),
    FractionRow(10, kMdaFlangerField_MIN_DELAY, kEffectUnit_PERCENT, nullptr,
                [](float x, const KernelGlobals*) { return 100.0f * x; }),
};
constexpr ParameterTable kFlangerTable = MakeParameterTable(&EffectFraction, kFlangerRows);

// The rate is shown through the same speed function the sound uses, converted from radians to
// degrees, so the dead zone shows as 0 and full speed as about 516.
constexpr ParameterRow kRoundPannerRows[] = {
    FractionRow(7, kMdaRoundPannerField_PAN, kEffectUnit_FRACTION, nullptr,
                [](float x, const KernelGlobals*) { return 128.0f * (x - 0.5f); }),
    FractionRow(8, kMdaRoundPannerField_RATE, kEffectUnit_DEGREES_PER_SECOND, nullptr,
                [](float x, const KernelGlobals*) { return 57.296f * RoundPannerSpeed(x); }),
};
constexpr ParameterTable kRoundPannerTable = MakeParameterTable(&EffectFraction, kRoundPannerRows);

} // namespace

MdaDegradeState* GetMdaDegradeState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaDegradeState>(inInstance, kModuleTypeId_MDA_DEGRADE);
}

MdaFlangerState* GetMdaFlangerState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaFlangerState>(inInstance, kModuleTypeId_MDA_FLANGER);
}

MdaRoundPannerState* GetMdaRoundPannerState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaRoundPannerState>(inInstance, kModuleTypeId_MDA_ROUND_PANNER);
}

// ---------------------------------------------------------------------------
// Setters and loaders

VEK_DEFINE_TABLE_SETTER(MDADegrade, kDegradeTable)

VEK_DEFINE_TABLE_LOADER(MDADegrade, kDegradeTable)

VEK_DEFINE_TABLE_SETTER(MDAFlanger, kFlangerTable)

void MDAFlanger_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals)
{
    // Words 7 to 10 are fractions for the flanger and the sub bass alike;
    // each stores them through its own table.
    const RuntimeRecordHeader* header = static_cast<const RuntimeRecordHeader*>(ioRuntimeRecord);
    // A null record falls back to the flanger table.
    const bool subBass = header != nullptr && (header->mTypeId & kModuleTypeIdMask) == kModuleTypeId_MDA_SUB_BASS;
    LoadRecordFromTable(subBass ? MDASubBass_ParameterTable() : kFlangerTable, inRecordAddress, inSizeWords,
                        ioRuntimeRecord, inGlobals);
}

VEK_DEFINE_TABLE_SETTER(MDARoundPanner, kRoundPannerTable)

VEK_DEFINE_TABLE_LOADER(MDARoundPanner, kRoundPannerTable)

// ---------------------------------------------------------------------------
// Degrade

int32_t MDADegrade_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaDegradeState* const s = GetMdaDegradeState(ioInstance);
    if (s == nullptr)
        return -1;
    std::memcpy(s->copies, kDegradeDefaults, sizeof(s->copies));
    // Cleared before the recompute, so its rescale works on zeros whatever coefficient an earlier
    // use left behind.
    std::memset(s->b, 0, sizeof(s->b));
    s->blockCounter = 0;
    MDADegrade_Recompute(s, EffectSampleRate(inGlobals));
    return 0;
}

void MDADegrade_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaDegradeState* const s = GetMdaDegradeState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    // The loop relies on the six record fields being consecutive from CLIP in the order of the
    // copies. Each copy is updated even after a change has been found.
    bool changed = false;
    for (int i = 0; i < 6; ++i)
    {
        const float value = EffectLimit(GetRecordFloat(ioInstance->mRecord, kMdaDegradeField_CLIP + i), 0.0f, 1.0f);
        changed = changed || value != s->copies[i];
        s->copies[i] = value;
    }
    if (changed)
        MDADegrade_Recompute(s, EffectSampleRate(ioInstance->mGlobals));

    // Once per hold period the counter returns to the position saved after the last block with
    // signal. That differs from the running counter just after blocks that took the silent branch
    // at the end.
    s->blockCounter += kFrames;
    if (s->blockCounter >= s->tn)
    {
        s->blockCounter = 0;
        s->counter = s->savedCounter;
    }

    float b0 = s->b[0], b1 = s->b[1], b2 = s->b[2], b3 = s->b[3], b4 = s->b[4];
    float b5 = s->b[5], b6 = s->b[6], b7 = s->b[7], b8 = s->b[8], b9 = s->b[9];
    int32_t counter = s->counter;
    const float mode = static_cast<float>(s->mode);
    const float fi2 = s->fi2, fo2 = s->fo2, gain = s->fi2 * s->g3;
    for (int i = 0; i < kFrames; ++i)
    {
        // In mode 0 the old b0 is multiplied away; in mode 1 it accumulates. A non-finite sum is
        // dropped here, because it would otherwise stay in the accumulator and the filter.
        b0 = FiniteOrZero(inL[i] + inR[i] + mode * b0);
        if (counter >= s->tn)
        {
            counter = 0;
            // The limit keeps the scaled value finite before truncation. Truncation is toward
            // zero, so inputs smaller than one step become silence.
            const float h = std::trunc(EffectLimit(s->g1 * b0, -1.0e9f, 1.0e9f)) * s->g2;
            // A fractional power of a negative number is NaN, so the sign is taken out before the
            // power and put back after it. Both halves are clipped at the same ceiling.
            if (h > 0.0f)
                b5 = std::fmin(std::pow(h, s->lin2), s->clp);
            else
                b5 = std::fmax(-std::pow(-h, s->lin), -s->clp);
            b0 = 0.0f;
        }
        ++counter;
        // The held value b5 feeds four stages, then b4 feeds four more. The output level g3 is
        // folded into the first group's input gain.
        b1 = gain * b5 + fo2 * b1;
        b2 = b1 + fo2 * b2;
        b3 = b2 + fo2 * b3;
        b4 = b3 + fo2 * b4;
        b6 = fi2 * b4 + fo2 * b6;
        b7 = b6 + fo2 * b7;
        b8 = b7 + fo2 * b8;
        b9 = b8 + fo2 * b9;
        outL[i] = b9;
        outR[i] = b9;
    }
    // With the first stage silent the whole memory is cleared, the held value included. The saved
    // counter is left alone, and the running counter still advances.
    if (std::fabs(b1) >= kStateFloor)
    {
        const float b[10] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9};
        std::memcpy(s->b, b, sizeof(b));
        s->savedCounter = counter;
    }
    else
        std::memset(s->b, 0, sizeof(s->b));
    s->counter = counter;
}

// ---------------------------------------------------------------------------
// Flanger

int32_t MDAFlanger_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaFlangerState* const s = GetMdaFlangerState(ioInstance);
    if (s == nullptr)
        return -1;
    s->writeIndex = 0;
    s->phase = 0.0f;
    s->fb = 0.0f;
    s->lastLeft = 0.0f;
    s->lastRight = 0.0f;
    return 0;
}

void MDAFlanger_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaFlangerState* const s = GetMdaFlangerState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    const void* record = ioInstance->mRecord;
    const float r = EffectLimit(GetRecordFloat(record, kMdaFlangerField_RATE), 0.0f, 1.0f);
    const float p = EffectLimit(GetRecordFloat(record, kMdaFlangerField_DEPTH), 0.0f, 1.0f);
    const float q = EffectLimit(GetRecordFloat(record, kMdaFlangerField_FEEDBACK), 0.0f, 1.0f);
    const float m = EffectLimit(GetRecordFloat(record, kMdaFlangerField_MIN_DELAY), 0.0f, 1.0f);
    const float fs = EffectSampleRate(ioInstance->mGlobals);
    // The phase spans -1 to 1, a width of 2, so one sweep takes 2 / step frames: a rate of 2/3
    // gives one sweep per second and 1 gives ten.
    s->step = std::pow(10.0f, 3.0f * r - 2.0f) * 2.0f / fs;
    s->dep = 2000.0f * p * p;
    // The order matters, as the minimum is taken from the full depth before the depth is reduced
    // to the remaining sweep. Depth 0.5 and minimum 0.25 give 500, then 375 and 125, so the delay
    // moves between 375 and 500 frames.
    s->dem = s->dep - s->dep * m;
    s->dep -= s->dem;
    // Feedback from -0.95 to 0.95, with none at 0.5; staying below 1 lets the repeats die away.
    s->fb = 1.9f * q - 0.95f;
    // At the bottom of the rate control the sweep stops at phase 0, which holds the longest delay,
    // dem plus dep.
    if (r < 0.01f)
    {
        s->step = 0.0f;
        s->phase = 0.0f;
    }

    // Wrapping by mask needs the line length to be a power of two.
    constexpr int32_t kMask = kMdaFlangerLineFrames - 1;
    float phase = FiniteOrZero(s->phase);
    float lastL = s->lastLeft, lastR = s->lastRight;
    int32_t index = s->writeIndex & kMask;
    float* const lineL = s->lines[0];
    float* const lineR = s->lines[1];
    for (int i = 0; i < kFrames; ++i)
    {
        phase += s->step;
        // The parabola below is 0 at both -1 and 1, so this wrap causes no jump in the delay.
        if (phase > 1.0f)
            phase -= 2.0f;
        // Writing moves downward, so a frame written n frames ago is found at index + n.
        index = (index - 1) & kMask;
        lineL[index] = FiniteOrZero(lastL * s->fb + inL[i]);
        lineR[index] = FiniteOrZero(lastR * s->fb + inR[i]);
        // The limit keeps the read offset non-negative, which makes the integer cast a floor.
        const float d = EffectLimit((1.0f - phase * phase) * s->dep + s->dem, 0.0f, 2046.0f);
        const int32_t whole = static_cast<int32_t>(d);
        const float frac = d - static_cast<float>(whole);
        const int32_t j = (index + whole) & kMask;
        const int32_t j1 = (j + 1) & kMask;
        lastL = lineL[j] + (lineL[j1] - lineL[j]) * frac;
        lastR = lineR[j] + (lineR[j1] - lineR[j]) * frac;
        outL[i] = -lastL;
        outR[i] = -lastR;
    }
    s->phase = phase;
    s->writeIndex = index;
    if (std::fabs(lastL) > kStateFloor)
    {
        s->lastLeft = lastL;
        s->lastRight = lastR;
    }
    else
    {
        s->lastLeft = 0.0f;
        s->lastRight = 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Round panner

int32_t MDARoundPanner_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                            KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaRoundPannerState* const s = GetMdaRoundPannerState(ioInstance);
    if (s == nullptr)
        return -1;
    s->phi = 0.0f;
    // Copies no control can hold: the first block takes the record's pan
    // and rate, so the panner turns at the speed its display shows from the
    // start (copies of 0 would keep the bind's 5 rad/s for a record at 0).
    s->pan = -1.0f;
    s->rate = -1.0f;
    // Provisional, since the impossible copies above force a recompute on the first block.
    s->dphi = 5.0f / EffectSampleRate(inGlobals);
    return 0;
}

void MDARoundPanner_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                                 int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaRoundPannerState* const s = GetMdaRoundPannerState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    const float pan = EffectLimit(GetRecordFloat(ioInstance->mRecord, kMdaRoundPannerField_PAN), 0.0f, 1.0f);
    const float rate = EffectLimit(GetRecordFloat(ioInstance->mRecord, kMdaRoundPannerField_RATE), 0.0f, 1.0f);
    if (pan != s->pan || rate != s->rate)
    {
        s->pan = pan;
        s->rate = rate;
        MDARoundPanner_Recompute(s, EffectSampleRate(ioInstance->mGlobals));
    }
    double phi = s->phi;
    for (int i = 0; i < kFrames; ++i)
    {
        const float m = (inL[i] + inR[i]) * 0.5f;
        const float half = static_cast<float>(phi * 0.5);
        // The gains are the cosine and sine of one angle, so their squares add to 1 and the power
        // stays constant. At phi 0 both are 0.707; at pi / 2 the left is 0 and the right 1.
        outL[i] = -std::sin(half - 0.7854f) * m;
        outR[i] = std::sin(half + 0.7854f) * m;
        phi += s->dphi;
    }
    // The gains use half the angle, so they repeat after 4 pi; wrapping at 2 pi would flip the
    // sign of both outputs.
    constexpr double kFourPi = 12.566371;
    if (phi >= kFourPi)
        phi -= kFourPi;
    else if (phi < 0.0)
        phi += kFourPi;
    // Catches an angle more than one period out, and replaces a non-finite one with 0. The negated
    // test is true for NaN.
    if (!(phi >= 0.0 && phi < kFourPi))
        phi = std::isfinite(phi) ? std::fmod(std::fmod(phi, kFourPi) + kFourPi, kFourPi) : 0.0;
    s->phi = static_cast<float>(phi);
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Renders two stereo insert effects a block at a time: a sub bass that mixes a synthesised low
 * tone into the dry signal, and a limiter that scales both channels by one smoothed gain. Bind
 * loads default parameter copies and derives coefficients from them; ProcessBlock compares the
 * clamped record fields with those copies and recomputes when one differs. Filter memories, phase
 * and gain sit in the instance state and carry over between blocks. The parameter rows repeat the
 * Recompute formulas for display, so the two must change together.
 */
#include "engine/modules/effect_support.h"
#include "engine/modules/mda_effects.h"
#include "engine/modules/parameter_table.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = kDspBlockFrames;
constexpr float kStateFloor = 1e-10f;
// In the order of copies: threshold, trim, attack, release, knee. A knee of 0.4 is not above 0.5,
// so a freshly bound limiter uses the hard branch.
constexpr float kLimiterDefaults[5] = {0.6f, 0.6f, 0.15f, 0.5f, 0.4f};

// -k / (log10(1 - 10^e) fs), 0 where the logarithm has no finite value.
float ReleaseTimeDisplay(float inScale, float inExponent, float inRate)
{
    // An exponent of 0 gives 1 - 1 = 0, which has no logarithm; the negated test also turns away
    // NaN. Exponent -2 with scale 301.03 at 48000 gives 301.03 / (0.004365 * 48000), about 1.44.
    const float inner = 1.0f - std::pow(10.0f, inExponent);
    if (!(inner > 0.0f))
        return 0.0f;
    const float log = std::log10(inner);
    return log < 0.0f ? -inScale / (log * inRate) : 0.0f;
}

float Rate(const KernelGlobals* inGlobals)
{
    return EffectSampleRate(inGlobals);
}

// Each word fills the record field before it.
constexpr ParameterRow kSubBassRows[] = {
    FractionRow(7, kMdaSubBassField_TYPE, kEffectUnit_CHOICE, nullptr,
                [](float x, const KernelGlobals*) { return 1.0f + std::trunc(3.5f * x); }),
    FractionRow(8, kMdaSubBassField_TUNE, kEffectUnit_HERTZ, nullptr,
                [](float x, const KernelGlobals* g) {
                    // 0.0726 is the 0.456159 of MDASubBass_Recompute over 2 pi, so this is the
                    // oscillator step as whole hertz: x = 0.6 at 48000 gives 87.5, shown as 87.
                    return std::trunc(std::pow(10.0f, 1.5f * x - 2.5f) * Rate(g) * 0.0726f);
                }),
    FractionRow(9, kMdaSubBassField_THRESHOLD, kEffectUnit_DECIBEL, nullptr,
                [](float x, const KernelGlobals*) { return 60.0f * x - 60.0f; }),
    FractionRow(10, kMdaSubBassField_RELEASE, kEffectUnit_MILLISECONDS, nullptr,
                [](float x, const KernelGlobals* g) { return ReleaseTimeDisplay(301.03f, -2.0f - 3.0f * x, Rate(g)); }),
};
constexpr ParameterTable kSubBassTable = MakeParameterTable(&EffectFraction, kSubBassRows);

// Decibels are cut toward zero, not rounded: x = 0.51 gives -19.6 and shows -19. The threshold and
// trim lines are 20 log10 of the hard-knee threshold and the trim in MDALimiter_Recompute.
constexpr ParameterRow kLimiterRows[] = {
    FractionRow(7, kMdaLimiterField_THRESHOLD, kEffectUnit_DECIBEL, nullptr,
                [](float x, const KernelGlobals*) { return std::trunc(40.0f * x - 40.0f); }),
    FractionRow(8, kMdaLimiterField_TRIM, kEffectUnit_DECIBEL, nullptr,
                [](float x, const KernelGlobals*) { return std::trunc(40.0f * x - 20.0f); }),
    FractionRow(9, kMdaLimiterField_ATTACK, kEffectUnit_MILLISECONDS, nullptr,
                [](float x, const KernelGlobals* g) { return ReleaseTimeDisplay(301030.1f, -2.0f * x, Rate(g)); }),
    FractionRow(10, kMdaLimiterField_RELEASE, kEffectUnit_MILLISECONDS, nullptr,
                [](float x, const KernelGlobals* g) {
                    return ReleaseTimeDisplay(301.0301f, -2.0f - 3.0f * x, Rate(g));
                }),
    FractionRow(11, kMdaLimiterField_KNEE, kEffectUnit_PERCENT, nullptr,
                [](float x, const KernelGlobals*) { return std::trunc(100.0f * x); }),
};
constexpr ParameterTable kLimiterTable = MakeParameterTable(&EffectFraction, kLimiterRows);

// Besides deriving the coefficients this puts sw and dvd back to 1, which restarts the octave
// divider. Calling it on every block, and not just after a change, would break up the divided
// tone.
void MDASubBass_Recompute(MdaSubBassState* s)
{
    s->sw = 1.0f;
    s->dvd = 1.0f;
    s->source = EffectTruncate(3.5f * s->type, 3);
    if (s->source < 0)
        s->source = 0;
    // With source 3 tune sets the pitch of the sine, so the filter coefficient is fixed. For the
    // other sources tune sets the filter: 0.6 gives 10^-1.8, about 0.0158.
    s->filti = s->source == 3 ? 0.018f : std::pow(10.0f, 2.0f * s->tune - 3.0f);
    s->filto = 1.0f - s->filti;
    s->thr = std::pow(10.0f, 3.0f * s->threshold - 3.0f);
    s->rls = 1.0f - std::pow(10.0f, -2.0f - 3.0f * s->release);
    // Radians per sample without the sample rate in it, so the pitch in hertz scales with the
    // rate: tune 0.6 gives 0.02512 * 0.456159, about 0.0115.
    s->step = std::pow(10.0f, 1.5f * s->tune - 2.5f) * 0.456159f;
}

void MDALimiter_Recompute(MdaLimiterState* s)
{
    const float* c = s->copies;
    // With the knee copy above 0.5 threshold is a multiplier that falls as c[0] rises; otherwise
    // it is a level that rises with it. At c[0] = 0.6 the two are about 0.631 and 0.158.
    s->threshold = c[4] > 0.5f ? std::pow(10.0f, 1.0f - 2.0f * c[0]) : std::pow(10.0f, 2.0f * c[0] - 2.0f);
    s->trim = std::pow(10.0f, 2.0f * c[1] - 1.0f);
    s->attack = std::pow(10.0f, -2.0f * c[2]);
    s->release = std::pow(10.0f, -2.0f - 3.0f * c[3]);
}

} // namespace

MdaSubBassState* GetMdaSubBassState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaSubBassState>(inInstance, kModuleTypeId_MDA_SUB_BASS);
}

MdaLimiterState* GetMdaLimiterState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaLimiterState>(inInstance, kModuleTypeId_MDA_LIMITER);
}

VEK_DEFINE_TABLE_SETTER(MDASubBass, kSubBassTable)

const ParameterTable& MDASubBass_ParameterTable()
{
    return kSubBassTable;
}

VEK_DEFINE_TABLE_SETTER(MDALimiter, kLimiterTable)

VEK_DEFINE_TABLE_LOADER(MDALimiter, kLimiterTable)

// ---------------------------------------------------------------------------
// Sub bass

int32_t MDASubBass_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaSubBassState* const s = GetMdaSubBassState(ioInstance);
    if (s == nullptr)
        return -1;
    s->type = 0.0f;
    s->wet = 0.3f;
    s->tune = 0.6f;
    s->threshold = 0.6f;
    s->release = 0.65f;
    s->dry = 1.0f;
    // The derived values of the copies, so a record equal to them renders.
    MDASubBass_Recompute(s);
    return 0;
}

void MDASubBass_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaSubBassState* const s = GetMdaSubBassState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    const void* record = ioInstance->mRecord;
    const float type = EffectLimit(GetRecordFloat(record, kMdaSubBassField_TYPE), 0.0f, 1.0f);
    const float tune = EffectLimit(GetRecordFloat(record, kMdaSubBassField_TUNE), 0.0f, 1.0f);
    const float threshold = EffectLimit(GetRecordFloat(record, kMdaSubBassField_THRESHOLD), 0.0f, 1.0f);
    const float release = EffectLimit(GetRecordFloat(record, kMdaSubBassField_RELEASE), 0.0f, 1.0f);
    // The copies hold clamped values, so a field that stays out of range does not count as a
    // change on every block.
    if (type != s->type || tune != s->tune || threshold != s->threshold || release != s->release)
    {
        s->type = type;
        s->tune = tune;
        s->threshold = threshold;
        s->release = release;
        MDASubBass_Recompute(s);
    }

    float f1 = s->f1, f2 = s->f2, f3 = s->f3, f4 = s->f4;
    float sw = s->sw, dvd = s->dvd, phase = s->phase, envelope = s->envelope;
    const float filti = s->filti, filto = s->filto, thr = s->thr;
    for (int i = 0; i < kFrames; ++i)
    {
        // The filters feed on their own output, so a single NaN would stay in them for good; it
        // becomes 0 here, before f2 sees it.
        f1 = FiniteOrZero((inL[i] + inR[i]) * filti + filto * f1);
        f2 = filto * f2 + filti * f1;
        const float d = f2 > thr ? 1.0f : (f2 < -thr ? -1.0f : 0.0f);
        // Values between -thr and thr give d = 0 and leave the divider alone. dvd turns over only
        // when sw goes negative, once per input cycle, so from 1 it needs two input cycles to come
        // back to 1: an octave down.
        if (d * sw < 0.0f)
        {
            sw = -sw;
            if (sw < 0.0f)
                dvd = -dvd;
        }
        // Jumps to 1 on a positive excursion, then shrinks by rls per sample. Only source 3 writes
        // it back to envelope, so the decay builds up there alone.
        const float e = f2 > thr ? 1.0f : envelope * s->rls;
        float source;
        switch (s->source)
        {
        case 3:
            source = std::sin(phase) * e;
            phase = std::fmod(phase + s->step, 6.283185f);
            envelope = e;
            break;
        case 2: source = 2.0f * f2 * dvd; break;
        case 1: source = d * dvd; break;
        default: source = d; break;
        }
        // Two more passes of the same filter round off the steps of the switched sources before
        // the mix.
        f3 = source * filti + filto * f3;
        f4 = filto * f4 + filti * f3;
        outL[i] = inL[i] * s->dry + f4 * s->wet;
        outR[i] = inR[i] * s->dry + f4 * s->wet;
    }
    // Tails below the floor become zero, so the filters do not go on computing with denormal
    // numbers during silence.
    s->f1 = std::fabs(f1) < kStateFloor ? 0.0f : f1;
    s->f2 = std::fabs(f2) < kStateFloor ? 0.0f : f2;
    s->f3 = std::fabs(f3) < kStateFloor ? 0.0f : f3;
    s->f4 = std::fabs(f4) < kStateFloor ? 0.0f : f4;
    s->sw = sw;
    s->dvd = dvd;
    s->phase = phase;
    s->envelope = envelope;
}

// ---------------------------------------------------------------------------
// Limiter

int32_t MDALimiter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaLimiterState* const s = GetMdaLimiterState(ioInstance);
    if (s == nullptr)
        return -1;
    for (int i = 0; i < 5; ++i)
        s->copies[i] = kLimiterDefaults[i];
    // The limiter starts closed: the gain climbs from silence by the release coefficient, about
    // 0.000316 per sample at the default 0.5.
    s->gain = 0.0f;
    MDALimiter_Recompute(s);
    return 0;
}

void MDALimiter_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                             int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaLimiterState* const s = GetMdaLimiterState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    bool changed = false;
    for (int i = 0; i < 5; ++i)
    {
        // The fields are reached by adding i to the first, so the five must lie in a row in the
        // order of copies.
        const float value =
            EffectLimit(GetRecordFloat(ioInstance->mRecord, kMdaLimiterField_THRESHOLD + i), 0.0f, 1.0f);
        changed = changed || value != s->copies[i];
        s->copies[i] = value;
    }
    if (changed)
        MDALimiter_Recompute(s);

    // An attack coefficient of 1 and a loud peak would take g below 0 (an
    // inverted, amplified output): the gain stays in 0..1.
    float g = EffectLimit(s->gain, 0.0f, 1.0f);
    const float threshold = s->threshold, attack = s->attack, release = s->release, trim = s->trim;
    if (s->copies[4] > 0.5f)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            // The detector is the input sum before any gain, so the target depends on the input
            // alone: a sum of 1 with a threshold of 0.631 aims at 1 / 1.631, about 0.613.
            const float sum = std::fabs(FiniteOrZero(inL[i] + inR[i]));
            const float target = 1.0f / (sum * threshold + 1.0f);
            if (g > target)
                g -= (g - target) * attack;
            else
                g += (target - g) * release;
            g = EffectLimit(g, 0.0f, 1.0f);
            outL[i] = inL[i] * trim * g;
            outR[i] = inR[i] * trim * g;
        }
    }
    else
    {
        for (int i = 0; i < kFrames; ++i)
        {
            // The detector is the channel mean after the present gain, so this loop feeds back:
            // the gain falls while the level is over the threshold and otherwise climbs toward 1.
            // Trim comes afterwards and does not affect it.
            const float level = g * 0.5f * std::fabs(FiniteOrZero(inL[i] + inR[i]));
            if (level > threshold)
                g -= (level - threshold) * attack;
            else
                g += (1.0f - g) * release;
            g = EffectLimit(g, 0.0f, 1.0f);
            outL[i] = inL[i] * trim * g;
            outR[i] = inR[i] * trim * g;
        }
    }
    s->gain = g;
}

} // namespace CORVANE_ZELKO_NUVO

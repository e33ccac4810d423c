/*
 * Produces a wet-only stereo chorus from four modulated delay lines, two per output side. The
 * parameter table writes mapped values into a record, and bind acquires all four lines or none.
 * Each block reads the record, derives one target delay per voice from sine phases or filtered
 * noise, and ramps the voice there from its previous delay while writing input plus feedback into
 * its line. Phases, filter memory and delays live in the instance and carry over between blocks.
 * Bind must have obtained the lines before a block writes any output; reset hands them back.
 */
#include "engine/modules/delay_effects.h"

#include "engine/modules/delay_effects_common.h"
#include "engine/program/program.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO
{

using namespace delayfx;

namespace
{

constexpr int kVoices = 4;
// Wrap masks with this length minus one, which is correct only while the length is a power of two.
constexpr int32_t kChorusLineFrames = kDelayLineShortFrames;
constexpr int32_t kChorusFillLength = 3172;
// Each voice reads four neighbouring samples, so the highest start, 60, ends at window[63].
constexpr int32_t kMaxWindowOffset = 60;
constexpr float kFadeStep = 1.0f / 192.0f;
constexpr float kBaseGlide = 0.005f;
// A lossless loop (feedback 1) grows without bound on a held input; the
// loop keeps a little loss at the top of the knob.
constexpr float kMaxFeedback = 0.97f;
constexpr int32_t kPanicChorusPins = 25;
constexpr int32_t kPanicSubPins = 14;

constexpr float kRateCurve[] = {0.01f, 0.03f, 0.1f, 0.4f, 0.7f, 1.0f, 1.8f, 2.9f, 5.0f};
constexpr float kSpreadCurve[] = {0.0001f, 0.0005f, 0.001f, 0.01f, 0.02f, 0.05f, 0.1f, 0.4f, 1.0f};
constexpr float kDelayCurve[] = {300.0f,  350.0f,  400.0f,  500.0f,  600.0f,  800.0f,  1000.0f,
                                 1500.0f, 2000.0f, 2500.0f, 3000.0f, 3500.0f, 4000.0f, 5000.0f};

struct ChorusState
{
    DelayHandle mHandles[kVoices];
    int32_t mWritePosition;
    float mSlowPhases[kVoices];
    float mFastPhases[kVoices];
    // The delay, in frames, that the last block ramped to; the next ramp starts from it, which
    // keeps the read position continuous across blocks.
    float mPrevious[kVoices];
    uint32_t mSeeds[kVoices];
    float mX1[kVoices], mX2[kVoices], mY1[kVoices], mY2[kVoices];
    float mBase;
    int32_t mFirstBlock;
    float mFade;
    int32_t mHasMemory;
};

static_assert(EffectStateFitsPool<ChorusState>(4), "the chorus fits a block of its pool");

// Runs on partly filled sets too: bind calls it after a failed acquire, when some handles are
// still the empty value with index -1.
void ReleaseHandles(ChorusState* ioState)
{
    for (int k = kVoices - 1; k >= 0; --k)
        DelaySlotTable::ReleaseHandle(&ioState->mHandles[k]);
    ioState->mHasMemory = 0;
}

inline int32_t Wrap(int32_t inValue)
{
    return inValue & (kChorusLineFrames - 1);
}

inline float Flushed(float inValue)
{
    // Values far below 1e-25 vanish in the rounding of the sum and come back as exact zero, so
    // denormals don't circulate in the feedback loop. Floating-point reassociation by the compiler
    // would remove the effect.
    return (inValue + 1e-25f) - 1e-25f;
}

// Gives cycles per second. With sync on, a code of zero or more multiplies the beat rate and a
// negative one divides it: at tempo 120, code 2 gives 4 Hz and code -2 gives 1 Hz. The branch on
// the sign also keeps zero out of the divisor.
float LfoRate(const void* inRecord, const KernelGlobals* inGlobals)
{
    if (IntField(inRecord, kChorusField_SYNC) == 0)
        return FiniteOrZero(Field(inRecord, kChorusField_RATE)) * 0.5f;
    const int32_t code = IntField(inRecord, kChorusField_SYNC_CODE);
    const float tempo = TempoOf(inGlobals);
    if (code >= 0)
        return static_cast<float>(code) * tempo / 60.0f;
    return tempo / (60.0f * static_cast<float>(-code));
}

} // namespace

float Chorus_MapRate(float inX)
{
    return MapCurveTable(inX, kRateCurve, 9);
}

float Chorus_MapSpread(float inX)
{
    return MapCurveTable(inX, kSpreadCurve, 9);
}

// The delay row halves this and adds 80 before storing, so the table's ends 300 and 5000 become
// 230 and 2580 frames.
float Chorus_MapDelayTime(float inX)
{
    return MapCurveTable(inX, kDelayCurve, 14);
}

int32_t Chorus_SyncCode(float inX)
{
    return TempoSyncCode(inX);
}

namespace
{

// The rate shows as its sync division while the switch is on.
void SetChorusRate(SetterReport& ioReport, const ParameterInput& inInput)
{
    const float rate = Chorus_MapRate(inInput.x);
    const int32_t code = Chorus_SyncCode(inInput.x);
    // Both words are written whatever the switch says, so toggling sync later finds a matching
    // rate and code without this setter running again.
    ioReport.Float(kChorusField_RATE, rate);
    ioReport.Int(kChorusField_SYNC_CODE, code);
    if (IntField(inInput.record, kChorusField_SYNC) != 0)
        ioReport.Display(static_cast<float>(code), kEffectUnit_SYNC);
    else
        ioReport.Display(rate, kEffectUnit_HERTZ);
}

// The sync switch first, so that the rate word sees it as the live one.
constexpr ParameterRow kChorusRows[] = {
    RawIntRow(15, kChorusField_SYNC, kEffectUnit_SWITCH),
    FractionRow(7, kChorusField_SHAPING, kEffectUnit_PERCENT),
    OwnRow(9, &SetChorusRate),
    FractionRow(10, kChorusField_DEPTH, kEffectUnit_FRACTION, [](float x) { return 0.75f * x; }),
    RawIntRow(11, kChorusField_SHAPE, kEffectUnit_CHOICE),
    FractionRow(12, kChorusField_SPREAD, kEffectUnit_FRACTION, &Chorus_MapSpread),
    FractionRow(13, kChorusField_DELAY, kEffectUnit_MILLISECONDS,
                [](float x) { return Chorus_MapDelayTime(x) * 0.5f + 80.0f; }),
    FractionRow(14, kChorusField_FEEDBACK, kEffectUnit_FRACTION),
};
constexpr ParameterTable kChorusTable = MakeParameterTable(&ToFraction, kChorusRows);

} // namespace

VEK_DEFINE_TABLE_SETTER(Chorus, kChorusTable)

VEK_DEFINE_TABLE_LOADER(Chorus, kChorusTable)

int32_t Chorus_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    ChorusState* const state = EffectStateOf<ChorusState>(ioInstance);
    // A bind that keeps its state skips this block, so lines, seeds, phases, filter memory and
    // fade carry on from before.
    if (!KeepsState(ioInstance))
    {
        // Must come before the loop below, which overwrites the handles and would lose track of
        // lines still held.
        if (state->mHasMemory != 0)
            ReleaseHandles(state);
        DelaySlotTable* const table = SlotTableOf(inGlobals);
        bool ok = table != nullptr;
        for (int k = 0; k < kVoices; ++k)
        {
            // Emptied even when an earlier acquire failed, so that the release after the loop
            // never meets a stale handle.
            state->mHandles[k] = DelayHandle{nullptr, -1, nullptr, nullptr, nullptr, nullptr};
            if (ok)
                ok = table->Acquire(&state->mHandles[k], kDelaySlotType_SHORT, DelayGroupOf(inRecord),
                                    kChorusFillLength)
                     >= 0;
        }
        // All or nothing: with one line missing, the others are returned and the block process
        // leaves its outputs alone.
        state->mHasMemory = ok ? 1 : 0;
        if (!ok)
            ReleaseHandles(state);
        for (int k = 0; k < kVoices; ++k)
        {
            // Different seeds, 1000000 to 4000000, give each voice its own noise sequence; equal
            // ones would make the voices move together.
            state->mSeeds[k] = 1000000u * static_cast<uint32_t>(k + 1);
            state->mSlowPhases[k] = state->mFastPhases[k] = state->mPrevious[k] = 0.0f;
            state->mX1[k] = state->mX2[k] = state->mY1[k] = state->mY2[k] = 0.0f;
        }
        state->mFade = 0.0f;
    }
    state->mWritePosition = 0;
    // Restarts even when the state is kept, so the base delay glides up from zero after every
    // bind.
    state->mBase = 0.0f;
    state->mFirstBlock = 1;
    return 0;
}

// Clears mHasMemory along with the lines, so later blocks return early instead of using released
// windows.
void Chorus_Reset(ModuleInstance* ioInstance)
{
    if (ioInstance != nullptr)
        ReleaseHandles(EffectStateOf<ChorusState>(ioInstance));
}

void Chorus_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra)
{
    (void)inExtra;
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return;
    ChorusState* const state = EffectStateOf<ChorusState>(ioInstance);
    float* outLeft;
    float* outRight;
    if (!GetEffectOutputs(ioInstance, &outLeft, &outRight))
    {
        KernelPanic(kPanicChorusPins, kPanicSubPins);
        return;
    }
    if (state->mHasMemory == 0)
        return; // no lines: the slot passes the dry signal
    const void* const record = ioInstance->mRecord;
    const KernelGlobals* const globals = ioInstance->mGlobals;
    const float fs = SampleRateOf(globals);
    const float* inLeft;
    const float* inRight;
    GetEffectInputs(inInput, &inLeft, &inRight);
    // Null gains mean unity, while a non-finite gain mutes its channel rather than entering the
    // feedback loop.
    const float gainLeft = inInputGains != nullptr ? FiniteOrZero(inInputGains[0]) : 1.0f;
    const float gainRight = inInputGains != nullptr ? FiniteOrZero(inInputGains[1]) : 1.0f;

    const float rate = FiniteOrZero(LfoRate(record, globals));
    const float delay = std::clamp(FiniteOrZero(Field(record, kChorusField_DELAY)), 0.0f, 4000.0f);
    state->mBase = FiniteOrZero(state->mBase + (delay - state->mBase) * kBaseGlide);
    const float c = std::clamp(FiniteOrZero(Field(record, kChorusField_SHAPING)), 0.0f, 1.0f);
    // Peaks in the middle of the range: c = 0 gives 1, c = 0.5 gives 1.5 and c = 1 gives 1 again.
    const float outputGain = (2.0f - 2.0f * c) * c + 1.0f;
    const float d = std::clamp(FiniteOrZero(Field(record, kChorusField_SPREAD)), 0.0f, 1.0f) * 0.85f;
    const float depth = std::clamp(FiniteOrZero(Field(record, kChorusField_DEPTH)), 0.0f, 1.0f);
    const float feedback = std::clamp(FiniteOrZero(Field(record, kChorusField_FEEDBACK)), 0.0f, kMaxFeedback);

    float targets[kVoices];
    if (IntField(record, kChorusField_SHAPE) == 0)
    {
        // Voices 0 and 2 feed the left output and 1 and 3 the right. Each pair sits a quarter
        // cycle apart, and the spread shifts the right pair against the left by up to 0.85 of a
        // half cycle.
        const float offsets[kVoices] = {0.0f, d * kPi, kPi * 0.5f, d * kPi + kPi * 0.5f};
        // The phases move once per block, hence the factor kFrames.
        const float slowStep = kDspTwoPi * kFrames * rate / fs;
        const float fastStep = slowStep * 8.0f;
        for (int k = 0; k < kVoices; ++k)
        {
            const float m = depth * 140.0f
                                * (0.1f * std::sin(offsets[k] + state->mFastPhases[k])
                                   + std::sin(offsets[k] + state->mSlowPhases[k]))
                            + state->mBase;
            // Full depth swings up to 154 frames around the base, so the floor matters while the
            // base is small. With a delay of 1000, the first block after a bind has a base of only
            // 5 and is raised to 40.
            targets[k] = std::max(FiniteOrZero(m), 40.0f);
            state->mSlowPhases[k] = std::fmod(FiniteOrZero(state->mSlowPhases[k] + slowStep), kDspTwoPi);
            state->mFastPhases[k] = std::fmod(FiniteOrZero(state->mFastPhases[k] + fastStep), kDspTwoPi);
        }
    }
    else
    {
        // The 0.1 keeps the tangent above zero at rate 0, where the division would otherwise be
        // infinite.
        const float f = 1.0f / std::tan((2.0f * rate + 0.1f) * 15.0f * kPi / fs);
        // Normalises a second-order low-pass to unity gain at DC. It runs once per block on one
        // noise value per voice, giving a slow random drift.
        const float g = 1.0f / (1.0f + 8.0f * f + f * f);
        for (int k = 0; k < kVoices; ++k)
        {
            state->mSeeds[k] = NextNoiseSeed(state->mSeeds[k]);
            const float x0 = NoiseSeedToFloat(state->mSeeds[k]);
            const float y = FiniteOrZero(g * (x0 + 2.0f * state->mX1[k] + state->mX2[k])
                                         - 2.0f * g * (1.0f - f * f) * state->mY1[k]
                                         - g * (1.0f - 8.0f * f + f * f) * state->mY2[k]);
            state->mX2[k] = state->mX1[k];
            state->mX1[k] = x0;
            state->mY2[k] = FlushDenormal(state->mY1[k]);
            state->mY1[k] = FlushDenormal(y);
            // The tanh squashes the boosted noise, so the excursion stays around 140 frames on
            // either side of the base.
            targets[k] = FastTanh(depth * 100.0f * y) * 140.0f + state->mBase;
        }
        // Pulls voices 1 to 3 towards voice 0: at d = 0 all four share one delay, and at the
        // largest d, 0.85, they keep 15% of voice 0. Voice 0 must stay unblended here, as the
        // others read it.
        for (int k = 1; k < kVoices; ++k)
            targets[k] = targets[k] * d + (1.0f - d) * targets[0];
        for (float& m : targets)
            m = std::max(FiniteOrZero(m), 30.0f);
    }

    float steps[kVoices];
    int32_t bases[kVoices];
    for (int k = 0; k < kVoices; ++k)
    {
        targets[k] = std::min(targets[k], static_cast<float>(kChorusLineFrames - 256));
        // Dividing by the block length puts the target at frame 0 of the next block, where
        // mPrevious takes over.
        steps[k] = (targets[k] - state->mPrevious[k]) / static_cast<float>(kFrames);
        bases[k] = Wrap(state->mWritePosition - static_cast<int32_t>(state->mPrevious[k]));
    }

    for (int i = 0; i < kFrames; ++i)
    {
        float fade = 1.0f;
        if (state->mFade < 1.0f)
        {
            fade = state->mFade;
            state->mFade += kFadeStep;
        }
        const float inputs[2] = {inLeft[i] * gainLeft * fade, inRight[i] * gainRight * fade};
        float values[kVoices];
        for (int k = 0; k < kVoices; ++k)
        {
            const float p = state->mPrevious[k] + static_cast<float>(i) * steps[k];
            const int32_t n = static_cast<int32_t>(p);
            const float t = p - static_cast<float>(n);
            // Offset into the window, i minus the whole frames the delay has grown since the block
            // began. From 100 with a step of 0.5, frame 10 has p = 105 and r = 5. A delay growing
            // faster than one frame per frame makes this negative, which wraps to a large number
            // and is set to 0 below.
            int32_t r = Wrap(Wrap(state->mWritePosition + i - n) - bases[k]);
            if (r > kMaxWindowOffset)
                r = 0;
            const float* const window = state->mHandles[k].mReadWindow + r;
            const float y0 = Flushed(window[0]);
            const float y1 = Flushed(window[1]);
            const float y2 = Flushed(window[2]);
            const float y3 = Flushed(window[3]);
            // Four-point cubic interpolation: t = 0 returns y2 and t = 1 returns y1, the older
            // sample, since a larger delay reaches further back.
            const float v = ((((y0 - y3) * 0.5f + (y2 - y1) * 1.5f) * t + (2.0f * y1 + y3 - 2.5f * y2 - 0.5f * y0)) * t
                             + (y1 - y3) * 0.5f)
                                * t
                            + y2;
            values[k] = FiniteOrZero(v);
            // Even voices record the left input and odd ones the right, each with its own
            // feedback, so the channels don't mix inside the lines.
            state->mHandles[k].mWriteWindow[i] = values[k] * feedback + inputs[k & 1];
        }
        outLeft[i] = (values[0] + values[2]) * outputGain * 0.5f;
        outRight[i] = (values[1] + values[3]) * outputGain * 0.5f;
    }

    // One position serves all four lines, so they must advance together.
    state->mWritePosition += kFrames;
    if (state->mWritePosition >= kChorusLineFrames)
        state->mWritePosition = 0;
    for (int k = 0; k < kVoices; ++k)
    {
        *state->mHandles[k].mLag = EffectIndex(targets[k], 0, kChorusLineFrames - 256);
        // Stored from the same target as the lag above, so the next block's base offset and the
        // lag agree.
        state->mPrevious[k] = targets[k];
        *state->mHandles[k].mWriteIndex = state->mWritePosition;
    }
    state->mFirstBlock = 0;
}

// Doesn't check for null; the caller must pass a bound instance.
bool Chorus_HasMemory(ModuleInstance* inInstance)
{
    return EffectStateOf<ChorusState>(inInstance)->mHasMemory != 0;
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Runs a plate-style reverb: a mono, band-limited input goes through a predelay, four parallel
 * combs and four series allpasses into a tank whose two halves feed each other. Bind takes the
 * delay memory from the kernel's block pool and queues it for clearing. ProcessBlock refreshes the
 * settings from the record, then clears a slice per block in silence until the queue is done, and
 * only after that produces sound. Samples move in groups of kLanes, so filter states carry over
 * from one group to the next. Reset, or a bind that runs out of memory, frees everything.
 */
#include "engine/modules/delay_effects.h"

#include "engine/modules/delay_effects_common.h"
#include "engine/modules/dsp/delay_networks.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO
{

using namespace delayfx;

namespace
{

constexpr int kTankDelays = 12;
constexpr int kCombs = 4;
// Share of the remaining distance covered per block: from 0 towards 1 the gain reads 0.05, then
// 0.0975, and so on.
constexpr float kGainGlide = 0.05f;

struct ElementSpec
{
    int32_t mLength;
    float mGain;
};

// Indexed by kD0 to kD11. The first four diffuse the input, 4 to 7 form the left half and 8 to 11
// the right. An allpass with gain 0 is a plain delay. The output taps reach up to 5374 frames back
// into entry 5, so no length may drop below the offsets used in ProcessBlock.
constexpr ElementSpec kTank[kTankDelays] = {
    {210, 0.75f},   {158, 0.75f}, {562, 0.625f}, {410, 0.625f}, {996, -0.7f}, {6598, 0.0f},
    {2667, 0.7f},   {5512, 0.0f}, {1345, -0.5f}, {6249, 0.0f},  {3936, 0.5f}, {4687, 0.0f}};
constexpr ElementSpec kCombSpecs[kCombs] = {{4412, 0.175f}, {440, 0.125f}, {2200, 0.175f}, {8888, 0.05f}};

enum Tank
{
    kD0 = 0, kD1, kD2, kD3, kD4, kD5, kD6, kD7, kD8, kD9, kD10, kD11
};

// The state owns the memory of its delays, combs and predelay. mHasMemory is set only when all of
// them got theirs.
struct Reverb2State
{
    float mSmoothedGain;
    LaneDelay mDelays[kTankDelays];
    LaneDelay mPredelay;
    LaneDelay mCombs[kCombs];
    float mInputState;
    float mDampingStates[2];
    float mDamping;
    float mBandwidth;
    float mDecay;
    SliceClear mClear;
    int32_t mHasMemory;
};

static_assert(EffectStateFitsPool<Reverb2State>(4), "reverb 2 fits a block of its pool");

int32_t PredelayLength(const void* inRecord)
{
    const float fraction = std::clamp(FiniteOrZero(Field(inRecord, kReverb2Field_PREDELAY_LENGTH)), 0.0f, 1.0f);
    return EffectIndex(fraction * static_cast<float>(kLaneAllpassMaxLength), 0, kLaneAllpassMaxLength);
}

// Turns a non-finite field into 0 and limits the rest, so a bad record cannot push a feedback gain
// past inHigh.
float Gain(const void* inRecord, int32_t inField, float inHigh)
{
    return std::clamp(FiniteOrZero(Field(inRecord, inField)), 0.0f, inHigh);
}

// Runs over every delay, including those that never got memory, because a failed bind ends here as
// well.
void FreeAll(Reverb2State* ioState)
{
    for (LaneDelay& delay : ioState->mDelays)
        LaneDelay_Free(&delay);
    for (LaneDelay& comb : ioState->mCombs)
        LaneDelay_Free(&comb);
    LaneDelay_Free(&ioState->mPredelay);
    ioState->mHasMemory = 0;
}

inline LaneVector Scaled(const LaneVector& inX, float inGain)
{
    LaneVector y;
    for (int lane = 0; lane < kLanes; ++lane)
        y.v[lane] = inX.v[lane] * inGain;
    return y;
}

inline LaneVector Sum(const LaneVector& inA, const LaneVector& inB)
{
    LaneVector y;
    for (int lane = 0; lane < kLanes; ++lane)
        y.v[lane] = inA.v[lane] + inB.v[lane];
    return y;
}

// Lane value = state, then state = (1 - u) a + u state, lane by lane.
inline LaneVector Damp(const LaneVector& inX, float inU, float* ioState)
{
    // The output lags the filter by one sample, and the state links the last lane of a group to
    // the first of the next. With u = 0.25, state 0 and an input of ones the lanes read 0, 0.75,
    // 0.9375.
    LaneVector y;
    for (int lane = 0; lane < kLanes; ++lane)
    {
        y.v[lane] = *ioState;
        *ioState = FlushDenormal((1.0f - inU) * inX.v[lane] + inU * *ioState);
    }
    return y;
}

} // namespace

namespace
{

// The stored maxima match the limits ProcessBlock gives to Gain(): 0.65 for the decay and 0.9 x
// 0.9 = 0.81 for the predelay feedback. Raising one side alone would have no effect or be clipped.
constexpr ParameterRow kReverb2Rows[] = {
    FractionRow(4, kReverb2Field_INDEX4, kEffectUnit_PERCENT),
    FractionRow(5, kReverb2Field_GAIN, kEffectUnit_FRACTION),
    FractionRow(6, kReverb2Field_DAMPING, kEffectUnit_FRACTION),
    FractionRow(7, kReverb2Field_BANDWIDTH, kEffectUnit_FRACTION),
    FractionRow(8, kReverb2Field_DECAY, kEffectUnit_PERCENT, [](float x) { return 0.65f * x; },
                [](float x, const KernelGlobals*) { return 100.0f * x; }),
    FractionRow(9, kReverb2Field_PREDELAY_LENGTH, kEffectUnit_PERCENT, [](float x) { return x * x; },
                [](float x, const KernelGlobals*) { return 100.0f * x * x; }),
    FractionRow(10, kReverb2Field_PREDELAY_FEEDFORWARD, kEffectUnit_FRACTION, [](float x) { return x * x; }),
    FractionRow(11, kReverb2Field_PREDELAY_FEEDBACK, kEffectUnit_PERCENT,
                [](float x) { return (0.9f * x) * (0.9f * x); },
                [](float x, const KernelGlobals*) { return 100.0f * x; }),
};
constexpr ParameterTable kReverb2Table = MakeParameterTable(&ToFraction, kReverb2Rows);

} // namespace

VEK_DEFINE_TABLE_SETTER(Reverb2, kReverb2Table)

VEK_DEFINE_TABLE_LOADER(Reverb2, kReverb2Table)

int32_t Reverb2_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    Reverb2State* const state = EffectStateOf<Reverb2State>(ioInstance);
    // Set straight to the target, even for a kept state, so the first block does not glide from an
    // old gain.
    state->mSmoothedGain = Gain(inRecord, kReverb2Field_GAIN, 1.0f);
    if (KeepsState(ioInstance))
    {
        float* left;
        float* right;
        if (GetEffectOutputs(ioInstance, &left, &right))
            WriteSilence(left, right);
        return 0;
    }
    // Has to come before the loops, which overwrite each LaneDelay and with it the only record of
    // the old memory.
    if (state->mHasMemory != 0)
        FreeAll(state);
    DelayBlockPool* const pool = BlockPoolOf(inGlobals);
    bool ok = pool != nullptr;
    // The queue is emptied before the buffers are added, so nothing from an earlier bind is left
    // in it.
    SliceClear_Reset(&state->mClear);
    for (int k = 0; k < kTankDelays; ++k)
    {
        state->mDelays[k] = LaneDelay{};
        // ok doubles as the request for memory: after the first failure the remaining delays are
        // set up without it.
        LaneDelay_Init(&state->mDelays[k], kTank[k].mGain, kTank[k].mLength, ok, pool);
        ok = ok && LaneDelay_HasMemory(&state->mDelays[k]);
        SliceClear_Add(&state->mClear, state->mDelays[k].mBuffer, state->mDelays[k].mLength);
    }
    for (int k = 0; k < kCombs; ++k)
    {
        state->mCombs[k] = LaneDelay{};
        LaneDelay_InitLong(&state->mCombs[k], kCombSpecs[k].mGain, kCombSpecs[k].mLength, ok, pool);
        ok = ok && LaneDelay_HasMemory(&state->mCombs[k]);
        SliceClear_Add(&state->mClear, state->mCombs[k].mBuffer, state->mCombs[k].mLength);
    }
    state->mPredelay = LaneDelay{};
    LaneAllpass_Init(&state->mPredelay, Gain(inRecord, kReverb2Field_PREDELAY_FEEDBACK, 0.81f),
                     Gain(inRecord, kReverb2Field_PREDELAY_FEEDFORWARD, 1.0f), PredelayLength(inRecord), ok, pool);
    ok = ok && LaneDelay_HasMemory(&state->mPredelay);
    // Only the predelay's current length: a longer one clears what it adds.
    SliceClear_Add(&state->mClear, state->mPredelay.mBuffer, state->mPredelay.mLength);
    state->mHasMemory = ok ? 1 : 0;
    // A partial set goes back to the pool. The bind still returns 0, and ProcessBlock then leaves
    // the outputs alone.
    if (!ok)
        FreeAll(state);
    state->mDamping = Gain(inRecord, kReverb2Field_DAMPING, 1.0f);
    state->mBandwidth = Gain(inRecord, kReverb2Field_BANDWIDTH, 1.0f);
    state->mDecay = Gain(inRecord, kReverb2Field_DECAY, 0.65f);
    state->mInputState = 0.0f;
    state->mDampingStates[0] = state->mDampingStates[1] = 0.0f;
    return 0;
}

void Reverb2_Reset(ModuleInstance* ioInstance)
{
    if (ioInstance != nullptr)
        FreeAll(EffectStateOf<Reverb2State>(ioInstance));
}

void Reverb2_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                          int32_t inExtra)
{
    (void)inInputGains;
    (void)inExtra;
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return;
    Reverb2State* const state = EffectStateOf<Reverb2State>(ioInstance);
    float* outLeft;
    float* outRight;
    if (state->mHasMemory == 0 || !GetEffectOutputs(ioInstance, &outLeft, &outRight))
        return; // no memory (or nowhere to write): the slot passes the dry signal
    const void* const record = ioInstance->mRecord;
    const float* inLeft;
    const float* inRight;
    GetEffectInputs(inInput, &inLeft, &inRight);

    const float u = state->mDamping = Gain(record, kReverb2Field_DAMPING, 1.0f);
    const float b = state->mBandwidth = Gain(record, kReverb2Field_BANDWIDTH, 1.0f);
    const float g = state->mDecay = Gain(record, kReverb2Field_DECAY, 0.65f);
    // The glide also runs during the clearing blocks, so the gain has usually settled before the
    // first audible one.
    state->mSmoothedGain += (Gain(record, kReverb2Field_GAIN, 1.0f) - state->mSmoothedGain) * kGainGlide;
    // Refreshes gains and length every block. The null pool means that no memory can be taken on
    // the audio path; the predelay works within what it got at bind.
    LaneAllpass_Init(&state->mPredelay, Gain(record, kReverb2Field_PREDELAY_FEEDBACK, 0.81f),
                     Gain(record, kReverb2Field_PREDELAY_FEEDFORWARD, 1.0f), PredelayLength(record), false, nullptr);

    if (!SliceClear_IsDone(&state->mClear))
    {
        // Clearing is spread over blocks to bound the work done in any one of them.
        SliceClear_Step(&state->mClear, kSliceClearFloatsPerBlock);
        WriteSilence(outLeft, outRight);
        return;
    }

    LaneDelay* const d = state->mDelays;
    const float gain = state->mSmoothedGain;
    for (int group = 0; group < kFrames / kLanes; ++group)
    {
        const int first = group * kLanes;
        LaneVector x;
        for (int lane = 0; lane < kLanes; ++lane)
        {
            // The filter state goes out before it is updated, a delay of one sample. With b = 0.5
            // and a constant 1 the lanes read 0, 0.5, 0.75.
            x.v[lane] = state->mInputState;
            const float mono = FiniteOrZero((inLeft[first + lane] + inRight[first + lane]) * 0.5f);
            state->mInputState = FlushDenormal(mono * b + (1.0f - b) * state->mInputState);
        }
        const LaneVector m = LaneAllpass2_Step(&state->mPredelay, x);
        // All four combs hear the same predelay output and are summed; the allpasses after them
        // run in series, and their result feeds both tank halves.
        LaneVector s = LaneComb_Step(&state->mCombs[3], m);
        s = Sum(s, LaneComb_Step(&state->mCombs[2], m));
        s = Sum(s, LaneComb_Step(&state->mCombs[1], m));
        s = Sum(s, LaneComb_Step(&state->mCombs[0], m));
        LaneVector diffused = LaneAllpass_Step(&d[kD0], s);
        diffused = LaneAllpass_Step(&d[kD1], diffused);
        diffused = LaneAllpass_Step(&d[kD2], diffused);
        diffused = LaneAllpass_Step(&d[kD3], diffused);

        // Left half, fed by the right half's end through the damped tap.
        const LaneVector t = LaneDelay_TapDamped(&d[kD10]);
        const LaneVector w = LaneAllpass_Step(&d[kD11], t);
        // The decay gain is applied four times on the way round the tank, twice in each half. At
        // the limit of 0.65 that leaves about 0.18 per round.
        LaneVector a = LaneAllpass_Step(&d[kD4], Sum(Scaled(w, g), diffused));
        a = LaneAllpass_Step(&d[kD5], a);
        a = Damp(a, u, &state->mDampingStates[0]);
        a = LaneAllpass_Step(&d[kD6], Scaled(a, g));
        const LaneVector leftEnd = LaneAllpass_Step(&d[kD7], a);

        // Right half.
        LaneVector e = LaneAllpass_Step(&d[kD8], Sum(Scaled(leftEnd, g), diffused));
        e = LaneAllpass_Step(&d[kD9], e);
        e = Damp(e, u, &state->mDampingStates[1]);
        // The result is not needed: the next group picks this delay up through the damped tap, and
        // the output taps read it below.
        LaneAllpass_Step(&d[kD10], Scaled(e, g));

        for (int lane = 0; lane < kLanes; ++lane)
        {
            // Taps are taken after the whole group has been stepped, so the lane is subtracted: an
            // offset of 394 becomes 393 for the next lane, one sample later.
            auto tap = [&](int inDelay, int32_t inBack) { return LaneDelay_Tap(&d[inDelay], inBack - lane); };
            // The left output adds mostly taps of the right half and subtracts those of the left,
            // and the right output mirrors this. The mixed signs keep the two sides from sounding
            // alike.
            const float left = tap(kD9, 394) + tap(kD9, 4407) - tap(kD10, 2835) + tap(kD11, 2958) - tap(kD5, 2949)
                               - tap(kD6, 277) - tap(kD7, 1580);
            const float right = tap(kD5, 523) + tap(kD5, 5374) - tap(kD6, 1820) + tap(kD7, 3961) - tap(kD9, 3128)
                                - tap(kD10, 496) - tap(kD11, 179);
            outLeft[first + lane] = FiniteOrZero(FlushDenormal(left * gain));
            outRight[first + lane] = FiniteOrZero(FlushDenormal(right * gain));
        }
    }
}

bool Reverb2_HasMemory(ModuleInstance* inInstance)
{
    return EffectStateOf<Reverb2State>(inInstance)->mHasMemory != 0;
}

bool Reverb2_IsClearing(ModuleInstance* inInstance)
{
    const Reverb2State* const state = EffectStateOf<Reverb2State>(inInstance);
    return state->mHasMemory != 0 && !SliceClear_IsDone(&state->mClear);
}

} // namespace CORVANE_ZELKO_NUVO

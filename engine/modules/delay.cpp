/*
 * Runs a stereo echo on two long delay lines, either side by side or crossed as ping-pong. The
 * setters store times in frames together with tempo divisions, and each block picks one of the two
 * as its target. Bind acquires both lines or none and starts a silence countdown covering a whole
 * line. Within a block, every frame reads both lines, mixes feedback with input, filters and
 * saturates the sum, writes it back and moves the read position towards the target delay. The
 * outputs carry only the delayed signal.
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

constexpr int32_t kLineFrames = kDelayLineLongFrames;
constexpr int32_t kFillLength = 96000;
constexpr float kMinDelay = 65.0f;
// Stays 32 frames below the 96000-frame fill length.
constexpr float kMaxDelay = 95968.0f;
constexpr float kTempoGlide = 0.001f;
constexpr float kFeedbackScale = 1.6f;
constexpr float kGlideRate = 0.005f;
// Together these bound the read speed to between about 0.51 and 1.97 frames per frame, so a large
// time change bends the pitch instead of jumping.
constexpr float kGlideSlowest = -0.492063493f;
constexpr float kGlideFastest = 0.96875f;
constexpr float kDampingHertz = 300.0f;
constexpr float kLevelPingPong = 0.0375f;
constexpr float kLevelNormal = 0.25f;
constexpr int32_t kPanicDelayPins = 26;
constexpr int32_t kPanicSubPins = 14;

// A repeat passes the feedback gain, 0.6 and the line input's 0.5 (0.6 on
// a crossed line in ping-pong), and the write's tanh stage doubles it: 0.96
// per repeat at feedback 1, 1.152 in ping-pong, which would run away. The
// crossed lines' feedback is scaled to the plain repeat's gain.
constexpr float kPingPongFeedbackScale = 0.5f / 0.6f;
// The damped write adds a 300 Hz band-pass to half the signal: at full
// damping a repeat there is 1.35 times louder, so the feedback is held
// where that repeat stays below unity.
constexpr float kDampingPeak = 0.35f;

constexpr float kTimeCurve[] = {200.0f, 400.0f, 800.0f, 1600.0f, 3200.0f, 6400.0f, 12800.0f, 17000.0f, 22050.0f};
constexpr float kDivisions[] = {16.0f, 12.0f, 8.0f, 6.0f, 4.0f, 3.0f, 2.6666667f, 2.0f,
                                1.5f,  1.3333334f, 1.0f, 0.75f, 0.6666667f, 0.5f, 0.33333334f, 0.25f};
constexpr float kIndex17Curve[] = {0.01f, 0.01f, 0.01f, 0.01f, 0.5f, 0.76f, 0.99f, 1.01f, 1.03f, 1.0f, 1.0f};

struct DelayState
{
    // One line per output: index 0 is heard on the left, index 1 on the right.
    DelayHandle mHandles[2];
    float mW1[2];
    float mW2[2];
    // Carries the second line's feedback mix into the next frame, where ping-pong feeds it to the
    // first line.
    float mPreviousU1;
    // The delay in frames that each line has actually reached, which may still be on its way to
    // the setting.
    float mCurrent[2];
    float mGain[2];
    // Frames left during which the lines are written but read as zero; negative once they may be
    // heard.
    int32_t mSilence;
    float mTempo1;
    float mTempo2;
    float mAntiDenormal;
    // Read position within the window; only its fraction survives from one block to the next.
    float mRead[2];
    int32_t mHasMemory;
};

static_assert(EffectStateFitsPool<DelayState>(4), "the delay fits a block of its pool");

// Also called after a failed acquire and from reset, so it runs on handles that are still empty.
void ReleaseHandles(DelayState* ioState)
{
    DelaySlotTable::ReleaseHandle(&ioState->mHandles[1]);
    DelaySlotTable::ReleaseHandle(&ioState->mHandles[0]);
    ioState->mHasMemory = 0;
}

// A non-finite value becomes the lower bound, so a broken time turns into the shortest delay and a
// broken feedback into none.
float Clamped(float inValue, float inLow, float inHigh)
{
    return std::clamp(FiniteOr(inValue, inLow), inLow, inHigh);
}

void SetTime(SetterReport* ioReport, void* ioRecord, int32_t inTimeField, int32_t inDivisionField, float inX,
             const KernelGlobals* inGlobals)
{
    // The doubled table runs from 400 to 44100 frames. The time is stored in frames, so its length
    // in milliseconds depends on the sample rate: 44100 frames show as 1000 at 44100 Hz.
    const float time = Delay_MapTime1(inX) * 2.0f;
    const float division = Delay_SyncDivision(inX);
    // Time and division are both stored for the same knob position, so switching sync needs no new
    // knob move.
    ioReport->Float(inTimeField, time);
    ioReport->Float(inDivisionField, division);
    if (Field(ioRecord, kDelayField_SYNC) != 0.0f)
        ioReport->Display(division, kEffectUnit_SYNC);
    else
        ioReport->Display(time / SampleRateOf(inGlobals) * 999.99994f, kEffectUnit_MILLISECONDS);
}

} // namespace

float Delay_MapTime1(float inX)
{
    return MapCurveTable(inX, kTimeCurve, 9);
}

float Delay_MapTime2(float inX)
{
    return MapCurveTable(inX, kTimeCurve, 9);
}

float Delay_SyncDivision(float inX)
{
    // The negated test sends NaN, as well as zero and below, to the fastest division.
    if (!(inX > 0.0f))
        return 32.0f;
    // Sixteen equal steps: x = 0.25 picks index 4, a division of 4. At x = 1 the product is 16,
    // and the limit brings it back to the last entry.
    return kDivisions[EffectIndex(inX * 16.0f, 0, 15)];
}

float Delay_MapIndex17(float inX)
{
    return MapCurveTable(inX, kIndex17Curve, 11);
}

namespace
{

void SetTime1(SetterReport& ioReport, const ParameterInput& inInput)
{
    SetTime(&ioReport, inInput.record, kDelayField_TIME1, kDelayField_DIVISION1, inInput.x, inInput.globals);
}

void SetTime2(SetterReport& ioReport, const ParameterInput& inInput)
{
    SetTime(&ioReport, inInput.record, kDelayField_TIME2, kDelayField_DIVISION2, inInput.x, inInput.globals);
}

// The link copies the first line's time, feedback and level to the second.
void SetLink(SetterReport& ioReport, const ParameterInput& inInput)
{
    // The copies are made for either switch position, so the second line's own time, feedback and
    // level are replaced when the link is turned off as well.
    ioReport.Int(kDelayField_LINK, inInput.raw);
    ioReport.Float(kDelayField_TIME2, Field(inInput.record, kDelayField_TIME1));
    ioReport.Float(kDelayField_FEEDBACK2, Field(inInput.record, kDelayField_FEEDBACK1));
    ioReport.Float(kDelayField_INDEX14, Field(inInput.record, kDelayField_INDEX13));
    ioReport.Display(static_cast<float>(inInput.raw), kEffectUnit_SWITCH);
}

// In the order the loader runs them: the link last, as a user sets it after
// the times it copies.
constexpr ParameterRow kDelayRows[] = {
    RawFloatRow(19, kDelayField_SYNC, kEffectUnit_SWITCH),
    FractionRow(7, kDelayField_INDEX7, kEffectUnit_SWITCH),
    OwnRow(9, &SetTime1),
    OwnRow(10, &SetTime2),
    FractionRow(11, kDelayField_FEEDBACK1, kEffectUnit_FRACTION),
    FractionRow(12, kDelayField_FEEDBACK2, kEffectUnit_FRACTION),
    FractionRow(13, kDelayField_INDEX13, kEffectUnit_FRACTION),
    FractionRow(14, kDelayField_INDEX14, kEffectUnit_FRACTION),
    RawIntRow(15, kDelayField_INDEX15, kEffectUnit_CHOICE),
    FractionRow(16, kDelayField_DAMPING, kEffectUnit_PERCENT, nullptr,
                [](float x, const KernelGlobals*) { return 100.0f * x; }),
    FractionRow(17, kDelayField_INDEX17, kEffectUnit_FRACTION, &Delay_MapIndex17),
    RawFloatRow(20, kDelayField_PING_PONG, kEffectUnit_SWITCH),
    OwnRow(18, &SetLink),
};
constexpr ParameterTable kDelayTable = MakeParameterTable(&ToFraction, kDelayRows);

} // namespace

VEK_DEFINE_TABLE_SETTER(Delay, kDelayTable)

VEK_DEFINE_TABLE_LOADER(Delay, kDelayTable)

int32_t Delay_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                   KernelGlobals* inGlobals)
{
    if (ioInstance == nullptr || inRecord == nullptr)
        return -1;
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    DelayState* const state = EffectStateOf<DelayState>(ioInstance);
    // Lines from an earlier bind go back first; the loop below overwrites their handles.
    if (state->mHasMemory != 0)
        ReleaseHandles(state);
    DelaySlotTable* const table = SlotTableOf(inGlobals);
    bool ok = table != nullptr;
    for (int k = 0; k < 2; ++k)
    {
        state->mHandles[k] = DelayHandle{nullptr, -1, nullptr, nullptr, nullptr, nullptr};
        if (ok)
            ok = table->Acquire(&state->mHandles[k], kDelaySlotType_LONG, DelayGroupOf(inRecord), kFillLength) >= 0;
    }
    state->mHasMemory = ok ? 1 : 0;
    // One missing line returns the other, so a block runs with both lines or not at all.
    if (!ok)
        ReleaseHandles(state);
    state->mCurrent[0] = Clamped(Field(inRecord, kDelayField_TIME1), kMinDelay, kMaxDelay);
    state->mCurrent[1] = Clamped(Field(inRecord, kDelayField_TIME2), kMinDelay, kMaxDelay);
    for (int k = 0; k < 2; ++k)
    {
        // Without lines the lag pointer is null.
        if (ok)
            *state->mHandles[k].mLag = static_cast<int32_t>(state->mCurrent[k]);
        state->mW1[k] = state->mW2[k] = 0.0f;
        // Feedback starts from zero and ramps up in the first block.
        state->mGain[k] = 0.0f;
        state->mRead[k] = 0.0f;
    }
    state->mPreviousU1 = 0.0f;
    // Until a whole line's length has been written, reads give zero, so nothing the line held
    // before is heard.
    state->mSilence = kFillLength;
    state->mTempo1 = state->mTempo2 = kKernelDefaultTempo;
    state->mAntiDenormal = 1e-25f;
    return 0;
}

// Later blocks return early until a new bind acquires lines.
void Delay_Reset(ModuleInstance* ioInstance)
{
    if (ioInstance != nullptr)
        ReleaseHandles(EffectStateOf<DelayState>(ioInstance));
}

void Delay_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                        int32_t inExtra)
{
    (void)inInputGains;
    (void)inExtra;
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return;
    DelayState* const state = EffectStateOf<DelayState>(ioInstance);
    float* outLeft;
    float* outRight;
    if (!GetEffectOutputs(ioInstance, &outLeft, &outRight))
    {
        KernelPanic(kPanicDelayPins, kPanicSubPins);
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

    const float link = IntField(record, kDelayField_LINK) != 0 ? 1.0f : 0.0f;
    const float pingPong = Field(record, kDelayField_PING_PONG) != 0.0f ? 1.0f : 0.0f;
    const bool sync = Field(record, kDelayField_SYNC) != 0.0f;

    // Flipping the sign each block keeps the tiny offset from building up as a constant level.
    state->mAntiDenormal = -state->mAntiDenormal;
    const float a = state->mAntiDenormal;
    const float tempo = TempoOf(globals);
    // Two smoothing stages in series, stepped once per block, make synced delays drift to a new
    // tempo without a sudden start.
    state->mTempo1 += (tempo - state->mTempo1) * kTempoGlide;
    state->mTempo2 += (state->mTempo1 - state->mTempo2) * kTempoGlide;

    float d1;
    float d2;
    if (sync)
    {
        const float division1 = Clamped(Field(record, kDelayField_DIVISION1), 0.01f, 64.0f);
        const float division2 = Clamped(Field(record, kDelayField_DIVISION2), 0.01f, 64.0f);
        // A division counts repeats per beat: tempo 120 and division 2 give 4 per second, or 12000
        // frames at 48000 Hz.
        d1 = fs / std::min(state->mTempo2 * division1 / 60.0f, 2000.0f);
        d2 = fs / std::min(state->mTempo2 * division2 / 60.0f, 2000.0f);
    }
    else
    {
        d1 = Field(record, kDelayField_TIME1);
        d2 = Field(record, kDelayField_TIME2);
    }
    float targets[2];
    targets[0] = Clamped(d1, kMinDelay, kMaxDelay);
    targets[1] = Clamped((d2 * (1.0f - link) + d1 * link) * (1.0f - pingPong) + d2 * pingPong, kMinDelay, kMaxDelay);

    const float damping = Clamped(Field(record, kDelayField_DAMPING), 0.0f, 1.0f);
    // Full damping limits feedback to 1 / 1.35, about 0.74; smaller settings pass unchanged.
    const float fbLimit = 1.0f / (1.0f + kDampingPeak * damping);
    const float fb1 = Clamped(Field(record, kDelayField_FEEDBACK1), 0.0f, 1.0f);
    const float fb2 = Clamped(Field(record, kDelayField_FEEDBACK2), 0.0f, 1.0f);
    const float modeScale = pingPong != 0.0f ? kPingPongFeedbackScale : 1.0f;
    float gainTargets[2];
    gainTargets[0] = std::min(fb1, fbLimit) * kFeedbackScale * modeScale;
    gainTargets[1] = std::min(((fb2 * (1.0f - link) + fb1 * link) * (1.0f - pingPong) + fb2 * pingPong), fbLimit)
                     * kFeedbackScale * modeScale;
    float gainSteps[2];
    // A linear ramp, reaching the target exactly on the last frame because the loop uses i + 1.
    for (int k = 0; k < 2; ++k)
        gainSteps[k] = (gainTargets[k] - state->mGain[k]) / static_cast<float>(kFrames);

    // Tuning coefficient of the band-pass below, about 0.039 at 48000 Hz.
    const float f = 2.0f * std::sin(kPi * kDampingHertz / fs);
    const float level = pingPong != 0.0f ? kLevelPingPong : kLevelNormal;

    float remaining[2];
    for (int k = 0; k < 2; ++k)
        remaining[k] = state->mCurrent[k] - targets[k];

    // Fixed for the whole block, so reading starts on a block boundary.
    const bool silent = state->mSilence >= 0;
    for (int i = 0; i < kFrames; ++i)
    {
        float y[2];
        for (int k = 0; k < 2; ++k)
        {
            if (silent)
            {
                y[k] = 0.0f;
                continue;
            }
            // The interpolation also reads r + 1, so the limit of 62 keeps the second read within
            // window[63].
            const float position = std::clamp(state->mRead[k], 0.0f, 62.0f);
            const int32_t r = static_cast<int32_t>(position);
            const float t = position - static_cast<float>(r);
            const float* const window = state->mHandles[k].mReadWindow;
            y[k] = FiniteOrZero((1.0f - t) * window[r] + t * window[r + 1] + a);
        }
        const float gainLeft = state->mGain[0] + gainSteps[0] * static_cast<float>(i + 1);
        const float gainRight = state->mGain[1] + gainSteps[1] * static_cast<float>(i + 1);
        const float inL = inLeft[i];
        const float inR = inRight[i];
        const float u0 = (gainLeft * y[0] + (inR + inL) * pingPong + inL * (1.0f - pingPong)) * 0.6f;
        const float u1 = (gainRight * y[1] + inR * (1.0f - pingPong)) * 0.6f;
        float s[2];
        s[0] = u0 * (1.0f - pingPong) * 0.5f + pingPong * state->mPreviousU1 * 0.6f;
        s[1] = pingPong * u0 * 0.6f + u1 * (1.0f - pingPong) * 0.5f;
        state->mPreviousU1 = u1;
        for (int k = 0; k < 2; ++k)
        {
            // The filter's band-pass output is mW1 and its low-pass is mW2. The low-pass must be
            // updated first, as the band-pass step uses its new value.
            const float n = s[k] - state->mW1[k];
            state->mW2[k] = FlushDenormal(state->mW2[k] + f * state->mW1[k]);
            state->mW1[k] = FlushDenormal(state->mW1[k] + f * (n - state->mW2[k]));
            // At full damping, 300 Hz passes at 1.5 x 0.9 = 1.35, while frequencies far from it
            // drop to 0.45.
            const float shaped = ((a + state->mW1[k] + 0.5f * s[k]) * damping * 0.9f + s[k] * (1.0f - damping)) * level;
            // Quiet signals leave with a gain of 2. Dividing by the level afterwards sets the
            // ceiling: about 8 in plain mode and 53 in ping-pong.
            state->mHandles[k].mWriteWindow[i] = FastTanh(shaped) * 2.0f / level;
            // A delay 100 frames too long gives a step of 0.5: the read advances 1.5 frames and
            // the remaining distance shrinks by the same 0.5. A delay that is too short gives a
            // negative step and a slower read.
            const float step = std::clamp(remaining[k] * kGlideRate, kGlideSlowest, kGlideFastest);
            state->mRead[k] += 1.0f + step;
            remaining[k] -= step;
        }
        outLeft[i] = y[0];
        outRight[i] = y[1];
    }

    for (int k = 0; k < 2; ++k)
    {
        state->mGain[k] = gainTargets[k];
        // Whole frames are dropped here because the lag and write index below account for them.
        state->mRead[k] -= std::floor(state->mRead[k]);
        state->mCurrent[k] = Clamped(remaining[k] + targets[k], kMinDelay, kMaxDelay);
        *state->mHandles[k].mLag = static_cast<int32_t>(state->mCurrent[k]);
        // The line is exactly its buffer: 96000 is a whole number of blocks.
        int32_t* const writeIndex = state->mHandles[k].mWriteIndex;
        *writeIndex += kFrames;
        if (*writeIndex >= kLineFrames || *writeIndex < 0)
            *writeIndex = 0;
    }
    // Counted after the block, so the silence test above sees the value from before this block's
    // writes.
    if (state->mSilence >= 0)
        state->mSilence -= kFrames;
}

// The instance must not be null; it is used unchecked.
bool Delay_HasMemory(ModuleInstance* inInstance)
{
    return EffectStateOf<DelayState>(inInstance)->mHasMemory != 0;
}

} // namespace CORVANE_ZELKO_NUVO

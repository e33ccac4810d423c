/*
 * Turns a gate into a staged level, four control values per block, and writes it to the output
 * pin. Envelope_Process finds the gate edge, gathers the modulation frames, then tries
 * RunSteadyBlock and falls back to RunFullBlock. Both paths carry the same EnvelopeState from
 * block to block, so a change to the maths of one has to be made in the other as well. The
 * settings are read from the runtime record in each block, so an edit reaches a sounding envelope.
 * Envelope_Bind must come first: it attaches the record and globals and decides whether the old
 * stage survives.
 */
#include "engine/modules/envelope.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/voice_program_context.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

// GetEnvelopeState places the state directly behind the instance header, so the two together must
// fit one block of pool 2.
static_assert(sizeof(ModuleInstance) + sizeof(EnvelopeState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(2)),
              "the Envelope's state fits its pool block");

namespace
{

// The value of the mode field that turns the two pre-decay fields into start and peak levels.
constexpr int kBipolarMode = 2;
// A voice whose per-voice entry holds this takes no new rising edge.
constexpr uint8_t kVoiceEntryNoRetrigger = 10;
// Levels closer than this count as equal, which lets the pre-decay stage be skipped when it would
// have nothing to do.
constexpr float kLevelEpsilon = 1e-6f;

// NaN gives the low end.
float Limit(float inValue, float inLow, float inHigh)
{
    // The order of the tests matters: NaN fails the first comparison and so falls through to
    // inLow.
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

bool IsKnownStage(int32_t inStage)
{
    // The stage is a plain integer in the instance's memory. Callers treat a value outside this
    // list as idle, so a new stage must be added here or it is reset in the next block.
    switch (inStage)
    {
    case kEnvelopeStage_IDLE:
    case kEnvelopeStage_DELAY:
    case kEnvelopeStage_ATTACK:
    case kEnvelopeStage_PRE_DECAY:
    case kEnvelopeStage_DECAY:
    case kEnvelopeStage_SUSTAIN:
    case kEnvelopeStage_RELEASE:
    case kEnvelopeStage_END:
        return true;
    default:
        return false;
    }
}

// What the runtime record asks for, every value brought into its legal range.
struct EnvelopeSettings
{
    bool bipolar;
    bool inverted;
    // The decay runs on into the release by itself, and a closing gate is ignored.
    bool noSustain;
    float attackMs;
    float decayMs;
    float releaseMs;
    float sustain;
    float attackCurve;
    float decayCurve;
    float releaseCurve;
    // Standard mode: how much of the span from sustain up to peak is left after the pre-decay.
    // Bipolar mode: the peak, -1..1.
    float preDecayLevel; // field 12 as stored
    // Standard mode: milliseconds. Bipolar mode: the start and end level, -1..1.
    float preDecayTime;  // field 13 as stored
    float delayMs;
};

float ReadCurve(const void* inRecord, int32_t inField)
{
    return Limit(GetRecordFloat(inRecord, inField), kEnvelopeMinCurve, kEnvelopeMaxCurve);
}

float ReadTime(const void* inRecord, int32_t inField)
{
    return Limit(GetRecordFloat(inRecord, inField), 0.0f, kEnvelopeMaxSegmentMs);
}

EnvelopeSettings ReadSettings(const void* inRecord)
{
    EnvelopeSettings settings;
    // Modes other than the bipolar one run as the standard envelope (the
    // long mode differs only in the time scales its setter applies).
    settings.bipolar = GetRecordInt(inRecord, kEnvelopeField_MODE) == kBipolarMode;
    settings.inverted = GetRecordInt(inRecord, kEnvelopeField_INVERT) != 0;
    settings.noSustain = GetRecordInt(inRecord, kEnvelopeField_NO_SUSTAIN) != 0;
    settings.attackMs = ReadTime(inRecord, kEnvelopeField_ATTACK_TIME);
    settings.decayMs = ReadTime(inRecord, kEnvelopeField_DECAY_TIME);
    settings.releaseMs = ReadTime(inRecord, kEnvelopeField_RELEASE_TIME);
    settings.sustain = Limit(GetRecordFloat(inRecord, kEnvelopeField_SUSTAIN_LEVEL), 0.0f, 1.0f);
    settings.attackCurve = ReadCurve(inRecord, kEnvelopeField_ATTACK_SLOPE);
    settings.decayCurve = ReadCurve(inRecord, kEnvelopeField_DECAY_SLOPE);
    settings.releaseCurve = ReadCurve(inRecord, kEnvelopeField_RELEASE_SLOPE);
    // Only made finite here, because the legal range of these two fields depends on the mode;
    // RunFullBlock applies the limits.
    settings.preDecayLevel = FiniteOr(GetRecordFloat(inRecord, kEnvelopeField_PRE_DECAY_LEVEL), 0.0f);
    settings.preDecayTime = FiniteOr(GetRecordFloat(inRecord, kEnvelopeField_PRE_DECAY_TIME), 0.0f);
    settings.delayMs = Limit(GetRecordFloat(inRecord, kEnvelopeField_DELAY_TIME), 0.0f, kEnvelopeMaxSegmentMs);
    return settings;
}

// The levels and times of one group.
struct GroupTargets
{
    // In standard mode this is 0; in bipolar mode it is also the level the envelope rests at after
    // its end.
    float start;     // m: start and end level
    float peak;      // t
    float sustain;   // o
    float preDecay;  // l
    float preDecayMs;
    float attackMs;
    float decayMs;
    float releaseMs;
    // Applied to the output alone, never to the stored level.
    float gain;
};

// Modulation is relative: 100 ms with a factor of 0.5 gives 150 ms, and a factor of -1 gives 0,
// which is raised to inMinimum.
float ScaleTime(float inMs, float inFactor, float inMinimum)
{
    return Limit(inMs * (1.0f + inFactor), inMinimum, kEnvelopeMaxSegmentMs);
}

bool DiffersFrom(float inA, float inB)
{
    return std::fabs(inA - inB) > kLevelEpsilon;
}

// The phase mRemaining starts at 1 and is multiplied by mFactor each step until it reaches mEnd.
// With 4 ms, 1 ms steps and curve c, the factor is exp(-c/4), so four steps give exp(-c), which is
// mEnd. A time of one step or less gets factor 0 and ends on its first step. The phase itself is
// left alone, so this also serves a running segment.
void ShapeSegment(EnvelopeSegment* ioSegment, float inMs, float inCurve, float inStepMs)
{
    const double curve = Limit(inCurve, kEnvelopeMinCurve, kEnvelopeMaxCurve);
    // Ends after inMs / inStepMs steps (at least one).
    ioSegment->mFactor = inMs > inStepMs ? std::exp(-curve * inStepMs / inMs) : 0.0;
    ioSegment->mEnd = std::exp(-curve);
    // Maps the phase from 1..mEnd onto 1..0. The curve must be above 0, since a curve of 0 would
    // make mEnd 1 and this a division by zero.
    ioSegment->mNorm = 1.0 / (1.0 - ioSegment->mEnd);
    // Time and curve are stored as passed in, because RetimeSegment and RunSteadyBlock compare
    // them exactly with the next block's values.
    ioSegment->mMs = inMs;
    ioSegment->mCurve = inCurve;
}

// Sets up the ramp only; the caller sets mStage and the level. The value inFrom is not output from
// here: the first NextSegmentValue is already one step along.
void StartSegment(EnvelopeState* ioState, float inFrom, float inTo, float inMs, float inCurve, float inStepMs)
{
    EnvelopeSegment* const segment = &ioState->mSegment;
    segment->mRemaining = 1.0;
    segment->mStart = inFrom;
    segment->mTarget = inTo;
    ShapeSegment(segment, inMs, inCurve, inStepMs);
}

// Follows a time input without restarting the segment.
void RetimeSegment(EnvelopeState* ioState, float inMs, float inCurve, float inStepMs)
{
    // Keeping the phase means a new time changes only the speed: going from 100 to 200 ms doubles
    // the steps still to come without a jump in the value. The comparison also saves the two
    // exponentials while nothing changes.
    if (inMs != ioState->mSegment.mMs || inCurve != ioState->mSegment.mCurve)
        ShapeSegment(&ioState->mSegment, inMs, inCurve, inStepMs);
}

bool IsRemainingDone(double inRemaining, double inEnd)
{
    // The slack covers rounding on the step that lands on the end.
    return inRemaining <= inEnd * (1.0 + 1e-9);
}

bool IsSegmentDone(const EnvelopeSegment* inSegment)
{
    return IsRemainingDone(inSegment->mRemaining, inSegment->mEnd);
}

// The value at the segment's phase, before its end.
float RunningSegmentValue(const EnvelopeSegment* inSegment)
{
    // Measured from the target, so the tail keeps its precision.
    const double left = (inSegment->mRemaining - inSegment->mEnd) * inSegment->mNorm;
    // With start 1, target 0.5 and 0.4 of the way left, this gives 0.5 + 0.5 * 0.4 = 0.7. A target
    // moved during the segment is therefore approached smoothly.
    return static_cast<float>(inSegment->mTarget + (inSegment->mStart - inSegment->mTarget) * left);
}

// Advances one step; the target once ended.
float NextSegmentValue(EnvelopeSegment* ioSegment)
{
    // The phase only shrinks, so once a segment has ended further calls keep returning the target.
    // The release relies on this while it waits for the next block.
    ioSegment->mRemaining *= ioSegment->mFactor;
    if (IsSegmentDone(ioSegment))
        return ioSegment->mTarget;
    return RunningSegmentValue(ioSegment);
}

// Shifts the level after the gain, so level 0 gives -kPinBufferLevel whatever the gain. Inverting
// flips the sign of the whole result.
float OutputValue(float inValue, float inGain, bool inInverted)
{
    const float v = inValue * inGain;
    return inInverted ? kPinBufferLevel - v : v - kPinBufferLevel;
}

// The block of an envelope that rests, holds its sustain, or decays or
// releases without reaching its end in this block, and takes no edge: the
// values the full path gives, computed from only what that stage reads.
// False (nothing changed) for any other block, which takes the full path.
// inTimed: the stage's time input is connected (else its frame is +0 in
// every group, and so is the time it gives).
bool RunSteadyBlock(EnvelopeState* ioState, const void* inRecord, const PinFrame* inFrames, bool inTimed,
                    bool inSusConnected, bool inAmConnected, PinBuffer* ioOutput)
{
    // The checks that can refuse the block all come before the first write to the state, because
    // RunFullBlock then starts from that same state.
    const int32_t stage = ioState->mStage;
    const bool decay = stage == kEnvelopeStage_DECAY;
    const bool release = stage == kEnvelopeStage_RELEASE;
    if (stage != kEnvelopeStage_IDLE && stage != kEnvelopeStage_SUSTAIN && !decay && !release)
        return false;
    const PinFrame& sus = inFrames[kEnvelopeInput_SUS - 1];
    const PinFrame& am = inFrames[kEnvelopeInput_AM - 1];
    EnvelopeSegment* const segment = &ioState->mSegment;
    // The segment's phase after each group's step.
    double remaining[kPinFrameValues];
    // Walks the phase ahead in a local copy. A step that would end the segment means a stage
    // change, which only the full path handles.
    if (decay || release)
    {
        // The segment keeps its shape in every group and no step lands on its end.
        const float ms = ReadTime(inRecord, decay ? kEnvelopeField_DECAY_TIME : kEnvelopeField_RELEASE_TIME);
        const float curve = ReadCurve(inRecord, decay ? kEnvelopeField_DECAY_SLOPE : kEnvelopeField_RELEASE_SLOPE);
        // A changed curve needs ShapeSegment, so the full path takes this block and later ones can
        // be steady again.
        if (curve != segment->mCurve)
            return false;
        const PinFrame& times = inFrames[(decay ? kEnvelopeInput_DEC : kEnvelopeInput_REL) - 1];
        const float minimum = decay ? kEnvelopeMinSegmentMs : kEnvelopeMinReleaseMs;
        double phase = segment->mRemaining;
        for (int g = 0; g < kPinFrameValues; ++g)
        {
            // An exact comparison works because mMs was stored from the same ScaleTime result.
            // Without a connected time input the groups after the first would repeat the same
            // test.
            if ((g == 0 || inTimed) && ScaleTime(ms, times.mValues[g], minimum) != segment->mMs)
                return false;
            phase *= segment->mFactor;
            if (IsRemainingDone(phase, segment->mEnd))
                return false;
            remaining[g] = phase;
        }
    }

    // From here on the block is accepted and the state may change. The record fields are read
    // singly, to avoid the cost of ReadSettings.
    const bool bipolar = GetRecordInt(inRecord, kEnvelopeField_MODE) == kBipolarMode;
    const bool inverted = GetRecordInt(inRecord, kEnvelopeField_INVERT) != 0;
    const float sustain = Limit(GetRecordFloat(inRecord, kEnvelopeField_SUSTAIN_LEVEL), 0.0f, 1.0f);
    // The first block after a bind has no earlier sustain to glide from, so it starts at the
    // record's value. The smoothing runs in idle and release too, so that the next decay finds it
    // up to date.
    const float previousSustain = ioState->mFirstBlock != 0 ? sustain : ioState->mSustain;
    const float nextSustain = previousSustain + (sustain - previousSustain) * kEnvelopeSustainSmoothing;
    ioState->mSustain = FlushDenormal(nextSustain);
    ioState->mFirstBlock = 0;

    // The resting level is whatever the last end left in mLevel: 0 for the standard envelope, the
    // start level for the bipolar one.
    if (stage == kEnvelopeStage_IDLE && !inAmConnected)
    {
        // Every group rests at the one level at unit gain.
        if (ioOutput != nullptr)
        {
            const float out = OutputValue(ioState->mLevel, 1.0f, inverted);
            for (int g = 0; g < kPinFrameValues; ++g)
                ioOutput->mValues[g] = out;
        }
        return true;
    }
    for (int g = 0; g < kPinFrameValues; ++g)
    {
        float value = ioState->mLevel;
        if (release)
        {
            // The release runs to the level it started for.
            segment->mRemaining = remaining[g];
            value = RunningSegmentValue(segment);
        }
        else if (stage != kEnvelopeStage_IDLE)
        {
            // The bipolar envelope sustains at the middle of the 0..1 range; the sustain field and
            // the SUS input do not affect it.
            float o = 0.5f;
            if (!bipolar)
            {
                // Spreads the block's step over the groups: from 0.4 to 0.6 they get 0.45, 0.5,
                // 0.55 and 0.6, so the last group lands on the value the next block starts from.
                const float smoothed = previousSustain + (nextSustain - previousSustain) * (g + 1) * 0.25f;
                o = Limit(smoothed, 0.0f, 1.0f);
                // The input is an offset from 1: 0 leaves the sustain alone, -1 or less mutes it,
                // and 1 doubles it, which may exceed 1.
                if (inSusConnected)
                    o *= Limit(1.0f + sus.mValues[g], 0.0f, 1e6f);
            }
            if (stage == kEnvelopeStage_SUSTAIN)
                value = o;
            else
            {
                // The decay aims at the sustain level of now.
                segment->mTarget = o;
                segment->mRemaining = remaining[g];
                value = RunningSegmentValue(segment);
            }
        }
        // Stored without the gain, as a later release starts from this level and has the gain
        // applied again.
        ioState->mLevel = value;
        if (ioOutput != nullptr)
        {
            // A negative AM value mutes instead of flipping the output.
            const float gain = inAmConnected ? Limit(am.mValues[g], 0.0f, 1e6f) : 1.0f;
            ioOutput->mValues[ControlSlotOfGroup(g)] = OutputValue(value, gain, inverted);
        }
    }
    return true;
}

// Any block the steady path does not take: an edge, an attack, a delay, a
// pre-decay, a segment's end. Out of line, so that the steady blocks most
// envelopes spend their time in run through few cache lines of code.
__attribute__((noinline)) void RunFullBlock(ModuleInstance* ioInstance, EnvelopeState* state, const void* record,
                                            const KernelGlobals* globals, PinBuffer* output, PinBuffer* endPin,
                                            int32_t edge, const PinFrame* frames, bool modulated, bool susConnected,
                                            bool amConnected)
{
    // The trigger has no frame, so each pin's frame sits at its index minus one.
    const PinFrame& att = frames[kEnvelopeInput_ATT - 1];
    const PinFrame& dec = frames[kEnvelopeInput_DEC - 1];
    const PinFrame& rel = frames[kEnvelopeInput_REL - 1];
    const PinFrame& sus = frames[kEnvelopeInput_SUS - 1];
    const PinFrame& am = frames[kEnvelopeInput_AM - 1];
    const EnvelopeSettings settings = ReadSettings(record);
    // One step per group, a quarter of the block: a block of 0.8 ms advances the segments by 0.2
    // ms at a time.
    const float stepMs = globals->mRate.mBlockPeriodMilliseconds * 0.25f;

    // The smoothed sustain moves once per block; its step is spread over the
    // four groups so that it never jumps at a block boundary.
    const float previousSustain = state->mFirstBlock != 0 ? settings.sustain : state->mSustain;
    const float nextSustain = previousSustain + (settings.sustain - previousSustain) * kEnvelopeSustainSmoothing;
    state->mSustain = FlushDenormal(nextSustain);
    state->mFirstBlock = 0;

    // Worked out for the whole block up front, since an edge needs the first group's targets and
    // the end stage needs the gains of the groups still to come.
    GroupTargets targets[kPinFrameValues];
    for (int g = 0; g < kPinFrameValues; ++g)
    {
        GroupTargets& t = targets[g];
        // With nothing connected the later groups would compute the same times and gain, so they
        // copy those of the first.
        if (g == 0 || modulated)
        {
            t.attackMs = ScaleTime(settings.attackMs, att.mValues[g], kEnvelopeMinSegmentMs);
            t.decayMs = ScaleTime(settings.decayMs, dec.mValues[g], kEnvelopeMinSegmentMs);
            t.releaseMs = ScaleTime(settings.releaseMs, rel.mValues[g], kEnvelopeMinReleaseMs);
            t.gain = amConnected ? Limit(am.mValues[g], 0.0f, 1e6f) : 1.0f;
        }
        else
        {
            t.attackMs = targets[0].attackMs;
            t.decayMs = targets[0].decayMs;
            t.releaseMs = targets[0].releaseMs;
            t.gain = targets[0].gain;
        }
        // Stored levels of -1..1 become 0..1, so -0.5 gives 0.25. Setting the pre-decay level
        // equal to the peak makes the envelope skip that stage.
        if (settings.bipolar)
        {
            t.start = Limit((settings.preDecayTime + 1.0f) * 0.5f, 0.0f, 1.0f);
            t.peak = Limit((settings.preDecayLevel + 1.0f) * 0.5f, 0.0f, 1.0f);
            t.sustain = 0.5f;
            t.preDecay = t.peak;
            t.preDecayMs = 0.0f;
        }
        else
        {
            const float smoothed = previousSustain + (nextSustain - previousSustain) * (g + 1) * 0.25f;
            float o = Limit(smoothed, 0.0f, 1.0f);
            if (susConnected)
                o *= Limit(1.0f + sus.mValues[g], 0.0f, 1e6f);
            const float p = Limit(settings.preDecayLevel, 0.01f, 1.0f);
            t.start = 0.0f;
            t.peak = 1.0f;
            t.sustain = o;
            // With sustain 0.5 and p 0.4 this is 0.5 * 0.4 + 0.5 = 0.7. At p = 1 or sustain 1 it
            // equals the peak, and the pre-decay stage is skipped.
            t.preDecay = (1.0f - o) * p + o;
            t.preDecayMs = Limit(settings.preDecayTime, kEnvelopeMinSegmentMs, kEnvelopeMaxSegmentMs);
        }
    }

    const GroupTargets& first = targets[0];
    // Taken before the edge changes the stage, as both branches below ask what the envelope was
    // doing until now.
    const bool held = (state->mStage & kEnvelopeStage_HELD_MASK) != 0;
    // An opening gate restarts even a running envelope, except for a held one in legato mono,
    // which carries on untouched. The group loop runs the new stage in this same block.
    if (edge == kGateChange_OPENED && !(held && IsEnvelopeLegatoMono(ioInstance)))
    {
        state->mDelayTimer = 0.0f;
        if (settings.delayMs > 0.0f)
        {
            state->mLevel = 0.0f;
            state->mStage = kEnvelopeStage_DELAY;
        }
        else if (!(settings.attackMs > 0.0f))
        {
            // Reached with a stored attack time of zero. The test uses the stored time because the
            // scaled one has already been raised to kEnvelopeMinSegmentMs. The envelope starts at
            // its peak, or goes straight to the decay if there is no pre-decay to run.
            if (DiffersFrom(first.peak, first.preDecay))
            {
                state->mLevel = first.peak;
                state->mStage = kEnvelopeStage_PRE_DECAY;
                StartSegment(state, first.peak, first.preDecay, first.preDecayMs, settings.decayCurve, stepMs);
            }
            else
            {
                state->mLevel = first.preDecay;
                state->mStage = kEnvelopeStage_DECAY;
                StartSegment(state, first.preDecay, first.sustain, first.decayMs, settings.decayCurve, stepMs);
            }
        }
        else
        {
            state->mLevel = first.start;
            state->mStage = kEnvelopeStage_ATTACK;
            StartSegment(state, first.start, first.peak, first.attackMs, settings.attackCurve, stepMs);
        }
    }
    else if (edge == kGateChange_CLOSED && !settings.noSustain)
    {
        if (held)
        {
            state->mStage = kEnvelopeStage_RELEASE;
            // Starts from the current level, so a note released halfway through its attack falls
            // from there without a jump.
            StartSegment(state, state->mLevel, first.start, first.releaseMs, settings.releaseCurve, stepMs);
        }
        else if (state->mStage == kEnvelopeStage_DELAY)
        {
            // A gate that closes during the delay leaves nothing to release. The group loop turns
            // this into idle in its first group, and the END pin stays low.
            state->mStage = kEnvelopeStage_END;
        }
    }

    // The stage is read afresh in each group, so one block can pass through several short stages.
    for (int g = 0; g < kPinFrameValues; ++g)
    {
        const GroupTargets& t = targets[g];
        EnvelopeSegment* const segment = &state->mSegment;
        float value = state->mLevel;
        switch (state->mStage)
        {
        case kEnvelopeStage_DELAY:
            value = 0.0f;
            // The group that completes the delay still outputs 0, and the attack's first step
            // follows in the next group. With a delay of 1 ms and steps of 0.2 ms the fifth group
            // completes it, even if the sum comes out slightly below 1.
            state->mDelayTimer += stepMs;
            // A little slack so that rounding never adds a group.
            if (state->mDelayTimer >= settings.delayMs - stepMs * 1e-3f)
            {
                state->mStage = kEnvelopeStage_ATTACK;
                StartSegment(state, 0.0f, t.peak, t.attackMs, settings.attackCurve, stepMs);
            }
            break;
        case kEnvelopeStage_ATTACK:
            RetimeSegment(state, t.attackMs, settings.attackCurve, stepMs);
            value = NextSegmentValue(segment);
            if (IsSegmentDone(segment))
            {
                if (DiffersFrom(t.peak, t.preDecay))
                {
                    state->mStage = kEnvelopeStage_PRE_DECAY;
                    StartSegment(state, t.peak, t.preDecay, t.preDecayMs, settings.decayCurve, stepMs);
                    // The group that ends a stage outputs the level reached; the segment just
                    // started takes its first step in the next group.
                    value = t.peak;
                }
                else
                {
                    state->mStage = kEnvelopeStage_DECAY;
                    StartSegment(state, t.preDecay, t.sustain, t.decayMs, settings.decayCurve, stepMs);
                    value = t.preDecay;
                }
            }
            break;
        case kEnvelopeStage_PRE_DECAY:
            // The pre-decay level follows the sustain level it depends on.
            segment->mTarget = t.preDecay;
            // There is no RetimeSegment here: a changed pre-decay time or slope takes effect the
            // next time the stage starts.
            value = NextSegmentValue(segment);
            if (IsSegmentDone(segment))
            {
                state->mStage = kEnvelopeStage_DECAY;
                StartSegment(state, t.preDecay, t.sustain, t.decayMs, settings.decayCurve, stepMs);
                value = t.preDecay;
            }
            break;
        case kEnvelopeStage_DECAY:
            RetimeSegment(state, t.decayMs, settings.decayCurve, stepMs);
            // Aim at the sustain level of now, so the decay lands where the
            // sustain stage continues.
            segment->mTarget = t.sustain;
            value = NextSegmentValue(segment);
            if (IsSegmentDone(segment))
            {
                value = t.sustain;
                // Without a sustain stage the release begins here, whether or not the gate is
                // still open.
                if (settings.noSustain)
                {
                    state->mStage = kEnvelopeStage_RELEASE;
                    StartSegment(state, t.sustain, t.start, t.releaseMs, settings.releaseCurve, stepMs);
                }
                else
                {
                    state->mStage = kEnvelopeStage_SUSTAIN;
                }
            }
            break;
        case kEnvelopeStage_SUSTAIN:
            // Taken from the targets in each group, so the smoothed sustain and the SUS input stay
            // audible while the note is held.
            value = t.sustain;
            break;
        case kEnvelopeStage_RELEASE:
            RetimeSegment(state, t.releaseMs, settings.releaseCurve, stepMs);
            value = NextSegmentValue(segment);
            // The release may finish only in the first group. One that reaches its target in a
            // later group holds it, still in RELEASE, until the next block, where the ended
            // segment is found again. The END pin thus goes high for a whole block's processing,
            // and the next group moves on to idle.
            if (IsSegmentDone(segment) && g == 0)
            {
                value = t.start;
                state->mStage = kEnvelopeStage_END;
                if (endPin != nullptr)
                    endPin->mValues[0] = 1.0f;
            }
            break;
        case kEnvelopeStage_END:
        {
            // Settles on the start level and fills the groups that are left, each with its own
            // gain. The return skips the level store at the loop's end, so mLevel has to be set
            // here.
            state->mLevel = t.start;
            state->mStage = kEnvelopeStage_IDLE;
            if (output != nullptr)
                for (int rest = g; rest < kPinFrameValues; ++rest)
                    output->mValues[ControlSlotOfGroup(rest)] = OutputValue(t.start, targets[rest].gain, settings.inverted);
            return;
        }
        default: // idle
            break;
        }
        state->mLevel = value;
        if (output != nullptr)
            output->mValues[ControlSlotOfGroup(g)] = OutputValue(value, t.gain, settings.inverted);
    }
}

} // namespace

// Null for a null instance or one of another type, so callers can hand in any module without
// checking it first.
EnvelopeState* GetEnvelopeState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_ENVELOPE)
        return nullptr;
    return reinterpret_cast<EnvelopeState*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

const EnvelopeState* GetEnvelopeState(const ModuleInstance* inInstance)
{
    // The cast only reuses the lookup above, which writes nothing; the result is const again for
    // the caller.
    return GetEnvelopeState(const_cast<ModuleInstance*>(inInstance));
}

bool IsEnvelopeLegatoMono(const ModuleInstance* inInstance)
{
    // Both settings belong to the program that owns the instance, not to the envelope's record.
    // Without a program header the answer is false, so each opening gate restarts the envelope.
    const uint8_t* const header = GetOwnerProgramRecord(inInstance, kProgramHeaderBlock);
    if (header == nullptr)
        return false;
    const uint32_t packed = static_cast<uint32_t>(GetRecordInt(header, kProgramHeaderField_PACKED));
    return GetBitField(packed, kProgramHeaderLegato) != 0 && GetBitField(packed, kProgramHeaderPlayMode) > 1;
}

int32_t Envelope_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    EnvelopeState* const state = GetEnvelopeState(ioInstance);
    if (state == nullptr)
        return -1;

    // Read after BindModuleCommon, since the decision rests on the flags as the bind leaves them.
    const bool keep = (ioInstance->mFlags & kModuleKeepStateFlag) != 0;
    // Old gate bits are dropped so that the first gate after a bind is seen as new; the legato
    // case below puts one back on purpose.
    uint32_t word = ioInstance->mPackedWord & ~(kModuleGateAnyBit | kModuleGateAllBit | kModuleLegatoBit);
    // A legato note keeps a running envelope: the gate it brings is no new
    // rising edge.
    if (keep && IsKnownStage(state->mStage) && state->mStage != kEnvelopeStage_IDLE
        && state->mStage != kEnvelopeStage_RELEASE && state->mStage != kEnvelopeStage_END
        && IsEnvelopeLegatoMono(ioInstance))
        word |= kModuleGateAnyBit | kModuleLegatoBit;
    ioInstance->mPackedWord = word;

    // A kept state holds its stage, level and segment, so the curve goes on where it was.
    if (!keep)
    {
        state->mStage = kEnvelopeStage_IDLE;
        state->mLevel = 0.0f;
        state->mDelayTimer = 0.0f;
        state->mSustain = 0.0f;
        state->mSegment = EnvelopeSegment{1.0, 0.0, 0.0, 1.0, 0.0f, 0.0f, 0.0f, 0.0f};
    }
    // Set for kept states as well: the new record's sustain is taken over at once instead of
    // gliding from the old record's, or from the 0 set above.
    state->mFirstBlock = 1;
    return 0;
}

int32_t Envelope_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts)
{
    EnvelopeState* const state = GetEnvelopeState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr)
        return 0;
    const void* const record = ioInstance->mRecord;
    KernelGlobals* const globals = ioInstance->mGlobals;
    // A missing output does not stop the envelope: its stages still advance, so it is in the right
    // place when asked for its stage.
    PinBuffer* const output = IsWritablePin(state->mPins[kEnvelopeOutput_OUTPUT]) ? state->mPins[kEnvelopeOutput_OUTPUT]
                                                                                  : nullptr;
    PinBuffer* const endPin = IsWritablePin(state->mPins[kEnvelopeOutput_END]) ? state->mPins[kEnvelopeOutput_END]
                                                                               : nullptr;
    // END is low except in the block that finishes the envelope.
    if (endPin != nullptr)
        FillPinBuffer(endPin, 0.0f);
    if (!IsKnownStage(state->mStage))
        state->mStage = kEnvelopeStage_IDLE;

    int32_t counts[kEnvelopeInputCount];
    // The counts are used only when both arrays exist, because they serve as offsets into both
    // further down.
    BoundPinCounts(inConnections != nullptr && inSources != nullptr ? inPinCounts : nullptr, kEnvelopeInputCount,
                   counts);
    const int32_t triggers = counts[kEnvelopeInput_TRIG];
    // Without a trigger connection a running envelope is cut off at once, with no release and no
    // END pulse.
    if (triggers == 0)
    {
        // Nothing can start or release it: it rests.
        if (output != nullptr)
            FillPinBuffer(output, -kPinBufferLevel);
        state->mStage = kEnvelopeStage_IDLE;
        state->mLevel = 0.0f;
        state->mFirstBlock = 0;
        return 0;
    }

    int32_t edge = DetectGateChange(ioInstance, inSources, triggers);
    // The voice index is checked before it is used on the table. Only an opening edge is dropped;
    // a closing one still releases the envelope.
    const int32_t voice = GetModuleInstanceVoice(ioInstance);
    if (edge == kGateChange_OPENED && voice < kKernelVoiceCount
        && globals->mVoicePrograms[voice].mIdle == kVoiceEntryNoRetrigger)
        edge = kGateChange_NONE;

    // Without a modulation input every group has the same times and gain.
    // Only the pins from the first connected one to the last are gathered:
    // an unconnected pin's frame is +0 either way.
    int firstModulated = kEnvelopeInputCount;
    // Zero doubles as "none connected", as the modulation pins start at 1.
    int lastModulated = 0;
    for (int pin = kEnvelopeInput_ATT; pin < kEnvelopeInputCount; ++pin)
    {
        if (counts[pin] > 0)
        {
            firstModulated = firstModulated < pin ? firstModulated : pin;
            lastModulated = pin;
        }
    }
    const bool modulated = lastModulated != 0;
    PinFrame frames[kEnvelopeInputCount - 1];
    // A zero frame leaves times and sustain unscaled, since both use 1 plus the value.
    std::memset(frames, 0, sizeof(frames));
    if (modulated)
    {
        PinFrame* const gathered = frames + (firstModulated - 1);
        const int pins = lastModulated - firstModulated + 1;
        // Connections and sources lie pin after pin with the trigger's first. Pins before the
        // first modulated one have no entries, so skipping the trigger's is enough to reach it.
        GatherModuleInputs(ioInstance, inConnections + triggers, inSources + triggers, counts + firstModulated, pins,
                           gathered);
        for (int pin = 0; pin < pins; ++pin)
            for (float& value : gathered[pin].mValues)
                value = FiniteOr(value, 0.0f);
    }
    // The levels need these flags beside the frames: the zero of an unconnected AM pin, taken as a
    // gain, would mute the envelope.
    const bool susConnected = counts[kEnvelopeInput_SUS] > 0;
    const bool amConnected = counts[kEnvelopeInput_AM] > 0;
    // Matters only to a steady decay or release; the other steady stages read no time input.
    const bool timed = counts[state->mStage == kEnvelopeStage_RELEASE ? kEnvelopeInput_REL : kEnvelopeInput_DEC] > 0;
    // An edge always needs the full path. With mSteadyShortcuts off every block takes it.
    if (edge == kGateChange_NONE && globals->mSteadyShortcuts
        && RunSteadyBlock(state, record, frames, timed, susConnected, amConnected, output))
        return 0;

    RunFullBlock(ioInstance, state, record, globals, output, endPin, edge, frames, modulated, susConnected,
                 amConnected);
    return 0;
}

int32_t Envelope_GetStage(const ModuleInstance* inInstance)
{
    const EnvelopeState* const state = GetEnvelopeState(inInstance);
    // An unknown stage reads as idle, in line with what the next Envelope_Process would make of
    // it.
    return state != nullptr && IsKnownStage(state->mStage) ? state->mStage : kEnvelopeStage_IDLE;
}

bool Envelope_IsActive(const ModuleInstance* inInstance)
{
    // The delay counts as active although its level is still 0, so a voice waiting for its attack
    // is not mistaken for a finished one.
    return Envelope_GetStage(inInstance) != kEnvelopeStage_IDLE;
}

void RegisterEnvelopeKernels()
{
    // Until this has run, the dispatch table has no bind or process from here for the envelope
    // type.
    ModuleOperations operations;
    operations.mBind = &Envelope_Bind;
    operations.mProcess = &Envelope_Process;
    RegisterModuleOperations(kModuleTypeId_ENVELOPE, operations);
}

} // namespace CORVANE_ZELKO_NUVO

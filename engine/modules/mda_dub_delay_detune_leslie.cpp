/*
 * Holds an echo with filtered, limited feedback, a two-way detuner and a rotary speaker, and
 * registers the block functions of the whole effect family. Setters do the costly maths and leave
 * ready coefficients in the runtime record; the block functions clamp those and run the audio
 * through a ring buffer kept in the instance state. Several controls feed more than one field, so
 * small helpers recompute the dependent fields and report each one. The echo takes its buffer from
 * the delay pool at bind and gives it back at reset, while the other two keep their buffers inside
 * the state.
 */
#include "engine/modules/effect_support.h"
#include "engine/modules/mda_effects.h"
#include "engine/modules/parameter_table.h"

#include "core/delay_memory.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = kDspBlockFrames;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kStateFloor = 1e-10f;
// The ring is one longer than the highest position, so wrapping subtracts kRing and not
// kMdaDubDelayFrames.
constexpr int32_t kRing = kMdaDubDelayFrames + 1; // positions 0 .. N

// ---------------------------------------------------------------------------
// Dub delay helpers

void DubDelaySetFeedback(void* ioRecord, float inFeedback)
{
    // The release is the per-frame decay of the limiter envelope in the feedback path. 0.9997
    // takes about 2300 frames to halve, 0.8 about three.
    SetRecordFloat(ioRecord, kMdaDubDelayField_RELEASE, inFeedback > 0.0f ? 0.9997f : 0.8f);
    SetRecordFloat(ioRecord, kMdaDubDelayField_FEEDBACK, std::fabs(inFeedback));
}

void DubDelaySetTone(void* ioRecord, float inTone, float inRate)
{
    // The loop's tone is a mix of the full signal and its low-passed copy. At 0 the mix is 1 and
    // 0, so the signal is unchanged; above 0 part of the low pass is subtracted, which thins the
    // bass; below 0 the mix fades over to the low pass alone.
    float high, low, a;
    if (inTone >= 0.0f)
    {
        high = 1.0f;
        low = -0.5f * inTone;
        a = 0.25f * inTone;
    }
    else
    {
        low = -inTone;
        high = inTone + 1.0f;
        a = 0.5f * (inTone + 1.0f);
    }
    SetRecordFloat(ioRecord, kMdaDubDelayField_HIGH_MIX, high);
    SetRecordFloat(ioRecord, kMdaDubDelayField_LOW_MIX, low);
    // The one-pole coefficient for a cutoff of 10^(4.5a + 2.2) Hz. Tone -1 gives about 158 Hz and
    // tone 1 about 2100 Hz. It depends on the sample rate, so a record is tuned for the rate it
    // was set at.
    SetRecordFloat(ioRecord, kMdaDubDelayField_TONE,
                   std::exp(-kTwoPi * std::pow(10.0f, 4.5f * a + 2.2f) / inRate));
}

// A position of the ring; the part not yet cleared reads silence.
inline float DubDelayRead(const MdaDubDelayState* s, int32_t inPosition)
{
    // Depends on the clear running from the top down: positions at or above clearFrom have been
    // zeroed or written since, and those below still hold whatever the allocation contained.
    return inPosition >= s->clearFrom ? s->buffer[inPosition] : 0.0f;
}

// ---------------------------------------------------------------------------
// Leslie helpers

void LeslieSetSpeeds(void* ioRecord, float inRate)
{
    // The mode and speed are read from the record, so callers must store them before calling.
    const int32_t mode = GetRecordInt(ioRecord, kMdaLeslieField_MODE);
    // rotor target, horn target, rotor inertia time, horn inertia time
    static constexpr float kModes[3][4] = {{5.31f, 6.40f, 0.14f, 0.09f},
                                           {0.49f, 0.66f, 0.27f, 0.18f},
                                           {0.0f, 0.0f, 0.12f, 0.1f}};
    if (mode < 0 || mode > 2)
        return; // no targets for other modes: the current ones stay
    // The stored speed is already in radians per frame for a 1 Hz row, so multiplying by a row's
    // Hz gives the phase step directly.
    const float speed = EffectLimit(GetRecordFloat(ioRecord, kMdaLeslieField_SPEED), 0.0f, 1.0f);
    const float* row = kModes[mode];
    SetRecordFloat(ioRecord, kMdaLeslieField_ROTOR_TARGET, row[0] * speed);
    SetRecordFloat(ioRecord, kMdaLeslieField_HORN_TARGET, row[1] * speed);
    // The coefficient falls to a tenth over the row's time: raised to the power time * rate it is
    // 10^-1. In the first mode the rotor covers 90 percent of a speed change in 0.14 s.
    SetRecordFloat(ioRecord, kMdaLeslieField_ROTOR_INERTIA, std::pow(10.0f, -1.0f / (row[2] * inRate)));
    SetRecordFloat(ioRecord, kMdaLeslieField_HORN_INERTIA, std::pow(10.0f, -1.0f / (row[3] * inRate)));
}

// Reports the raw bits of the stored floats. A mode change alters the inertia as well and reports
// four fields; a speed change alters the two targets.
void LeslieReportSpeeds(const void* inRecord, SetterResult* ioResult, bool inInertia)
{
    const int32_t fields[4] = {kMdaLeslieField_ROTOR_TARGET, kMdaLeslieField_HORN_TARGET,
                               kMdaLeslieField_ROTOR_INERTIA, kMdaLeslieField_HORN_INERTIA};
    for (int i = 0; i < (inInertia ? 4 : 2); ++i)
        ioResult->AddPair(fields[i], GetRecordInt(inRecord, fields[i]));
}

// A throb is amount times level, so this has to run after either one changes. With a null result
// the fields are still stored and the caller does its own reporting.
void LeslieUpdateThrobs(void* ioRecord, SetterResult* ioResult)
{
    const float level = GetRecordFloat(ioRecord, kMdaLeslieField_LEVEL);
    const float rotor = GetRecordFloat(ioRecord, kMdaLeslieField_ROTOR_AMOUNT) * level;
    const float horn = GetRecordFloat(ioRecord, kMdaLeslieField_HORN_AMOUNT) * level;
    SetRecordFloat(ioRecord, kMdaLeslieField_ROTOR_THROB, rotor);
    SetRecordFloat(ioRecord, kMdaLeslieField_HORN_THROB, horn);
    if (ioResult == nullptr)
        return;
    ioResult->AddPair(kMdaLeslieField_ROTOR_THROB, FloatBits(rotor));
    ioResult->AddPair(kMdaLeslieField_HORN_THROB, FloatBits(horn));
}

inline float Cube(float inValue)
{
    return inValue * inValue * inValue;
}

// ---------------------------------------------------------------------------
// Parameter tables

void DubDelaySetFeedbackWord(SetterReport& ioReport, const ParameterInput& inInput)
{
    // One control writes two fields, and both are reported, or a listener would keep the old
    // release.
    DubDelaySetFeedback(inInput.record, inInput.x);
    ioReport.Display(inInput.x, kEffectUnit_FRACTION);
    ioReport.Stored(kMdaDubDelayField_FEEDBACK);
    ioReport.Stored(kMdaDubDelayField_RELEASE);
}

void DubDelaySetToneWord(SetterReport& ioReport, const ParameterInput& inInput)
{
    // Centres the control: 0.5 becomes tone 0, which leaves the repeats unfiltered.
    const float tone = 2.0f * inInput.x - 1.0f;
    DubDelaySetTone(inInput.record, tone, EffectSampleRate(inInput.globals));
    ioReport.Display(100.0f * tone, kEffectUnit_FRACTION);
    ioReport.Stored(kMdaDubDelayField_TONE);
    ioReport.Stored(kMdaDubDelayField_HIGH_MIX);
    ioReport.Stored(kMdaDubDelayField_LOW_MIX);
}

// The delay time and the LFO rate get the setter's scaling, so a reloaded
// delay has the time it had when it was saved.
constexpr ParameterRow kDubDelayRows[] = {
    FractionRow(3, kMdaDubDelayField_LEVEL, kEffectUnit_DECIBEL, nullptr,
                [](float x, const KernelGlobals*) { return std::trunc(40.0f * x - 40.0f); }),
    FractionRow(4, kMdaDubDelayField_DELAY, kEffectUnit_MILLISECONDS, [](float x) { return 0.988f * x + 0.012f; },
                [](float x, const KernelGlobals*) { return 1000.0f * (0.988f * x + 0.012f); }),
    OwnRow(5, &DubDelaySetFeedbackWord),
    OwnRow(6, &DubDelaySetToneWord),
    FractionRow(7, kMdaDubDelayField_LFO_DEPTH, kEffectUnit_FRACTION),
    FractionRow(8, kMdaDubDelayField_LFO_RATE, kEffectUnit_HERTZ, [](float x) { return 9.5f * x + 0.5f; }),
    FractionRow(9, kMdaDubDelayField_MIX, kEffectUnit_FRACTION),
};
constexpr ParameterTable kDubDelayTable = MakeParameterTable(&EffectFraction, kDubDelayRows);

// A full control stores about 1.189, just inside the 1.19 ceiling the block function applies.
constexpr ParameterRow kDetuneRows[] = {
    // Up to three semitones, following the control as the display does.
    FractionRow(3, kMdaDetuneField_RATIO, kEffectUnit_SEMITONE,
                [](float x) { return std::exp(3.0f * x * std::log(1.05946314f)); },
                [](float x, const KernelGlobals*) { return 300.0f * x; }),
    FractionRow(4, kMdaDetuneField_MIX, kEffectUnit_FRACTION),
    FractionRow(5, kMdaDetuneField_LEVEL, kEffectUnit_DECIBEL, nullptr,
                [](float x, const KernelGlobals*) { return std::trunc(40.0f * x - 20.0f); }),
    FractionRow(6, kMdaDetuneField_BUFFER, kEffectUnit_FRACTION),
};
constexpr ParameterTable kDetuneTable = MakeParameterTable(&EffectFraction, kDetuneRows);

// The speed mode is stored the way the setter takes it (the raw mode).
void LeslieSetMode(SetterReport& ioReport, const ParameterInput& inInput)
{
    // Any raw value is stored, but one outside 0 to 2 leaves the targets and inertia as they were.
    SetRecordInt(inInput.record, kMdaLeslieField_MODE, inInput.raw);
    LeslieSetSpeeds(inInput.record, EffectSampleRate(inInput.globals));
    ioReport.Display(static_cast<float>(inInput.raw), kEffectUnit_CHOICE);
    LeslieReportSpeeds(inInput.record, &ioReport.Result(), true);
}

void LeslieSetSpeed(SetterReport& ioReport, const ParameterInput& inInput)
{
    const float fs = EffectSampleRate(inInput.globals);
    // Twice 2 pi times the control, per frame. A control of 0.5 therefore turns the rotor at the
    // table's own rate, 5.31 Hz in the first mode, and 1 turns it twice as fast.
    SetRecordFloat(inInput.record, kMdaLeslieField_SPEED, 2.0f * kTwoPi * inInput.x / fs);
    LeslieSetSpeeds(inInput.record, fs);
    ioReport.Display(inInput.x, kEffectUnit_FRACTION);
    LeslieReportSpeeds(inInput.record, &ioReport.Result(), false);
}

// A rotor or horn amount, shown and reported as the throb it gives.
void LeslieSetAmount(SetterReport& ioReport, const ParameterInput& inInput, int32_t inAmountField,
                     int32_t inThrobField)
{
    // Squared for finer control at the low end. The factor 0.9 keeps the throb below the level, so
    // the modulated gain in the block function never crosses zero.
    SetRecordFloat(inInput.record, inAmountField, 0.9f * inInput.x * inInput.x);
    LeslieUpdateThrobs(inInput.record, nullptr);
    ioReport.Display(GetRecordFloat(inInput.record, inThrobField), kEffectUnit_FRACTION);
    ioReport.Stored(inThrobField);
}

void LeslieSetHornDepth(SetterReport& ioReport, const ParameterInput& inInput)
{
    // Deeper than the horn ring holds would wrap the Doppler read round the
    // ring (at 96 kHz and above): the depth stays inside it.
    const float x = inInput.x;
    // Half the Doppler swing in frames. At 44.1 kHz a full control gives about 58, so the read
    // offset moves between 0 and about 116 frames.
    const float depth = EffectLimit(x * x * EffectSampleRate(inInput.globals) / 760.0f, 0.0f, kMdaLeslieMaxHornDepth);
    ioReport.Float(kMdaLeslieField_HORN_DEPTH, depth);
    ioReport.Display(depth, kEffectUnit_FRACTION);
}

void LeslieSetLevel(SetterReport& ioReport, const ParameterInput& inInput)
{
    // From 0.04 at 0 through 0.4 in the middle to 4 at 1, which is also the ceiling the block
    // function puts on the level and the throbs.
    const float level = 0.4f * std::pow(10.0f, 2.0f * inInput.x - 1.0f);
    ioReport.Display(level, kEffectUnit_DECIBEL);
    ioReport.Float(kMdaLeslieField_LEVEL, level);
    // Comes after the level is stored, because the throbs are computed from the record's level.
    LeslieUpdateThrobs(inInput.record, &ioReport.Result());
}

// The crossover row stores a one-pole coefficient that falls as the control rises, from about
// 0.988 to about 0.354, so a higher control sends more of the spectrum to the rotor.
constexpr ParameterRow kLeslieRows[] = {
    OwnRow(3, &LeslieSetMode),
    OwnRow(4, &LeslieSetSpeed),
    FractionRow(5, kMdaLeslieField_ROTOR_WIDTH, kEffectUnit_FRACTION, [](float x) { return x * x; }),
    OwnRow(6, [](SetterReport& r, const ParameterInput& in) {
        LeslieSetAmount(r, in, kMdaLeslieField_ROTOR_AMOUNT, kMdaLeslieField_ROTOR_THROB);
    }),
    FractionRow(7, kMdaLeslieField_HORN_WIDTH, kEffectUnit_FRACTION, [](float x) { return x * x; }),
    OwnRow(8, &LeslieSetHornDepth),
    OwnRow(9, [](SetterReport& r, const ParameterInput& in) {
        LeslieSetAmount(r, in, kMdaLeslieField_HORN_AMOUNT, kMdaLeslieField_HORN_THROB);
    }),
    FractionRow(10, kMdaLeslieField_CROSSOVER, kEffectUnit_FRACTION,
                [](float x) { return 1.0f - std::pow(10.0f, (2.27f - 0.54f * x) * x - 1.92f); }),
    OwnRow(11, &LeslieSetLevel),
};
constexpr ParameterTable kLeslieTable = MakeParameterTable(&EffectFraction, kLeslieRows);

} // namespace

MdaDubDelayState* GetMdaDubDelayState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaDubDelayState>(inInstance, kModuleTypeId_MDA_DUB_DELAY);
}

MdaDetuneState* GetMdaDetuneState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaDetuneState>(inInstance, kModuleTypeId_MDA_DETUNE);
}

MdaLeslieState* GetMdaLeslieState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<MdaLeslieState>(inInstance, kModuleTypeId_MDA_LESLIE);
}

// ---------------------------------------------------------------------------
// Dub delay

VEK_DEFINE_TABLE_SETTER(MDADubDelay, kDubDelayTable)

VEK_DEFINE_TABLE_LOADER(MDADubDelay, kDubDelayTable)

void MDADubDelay_Reset(ModuleInstance* ioInstance)
{
    // Returns the ring to the pool. The cleared pointer makes a second call do nothing and lets
    // the next bind allocate again; until then the block function leaves its outputs unwritten.
    MdaDubDelayState* const s = GetMdaDubDelayState(ioInstance);
    if (s == nullptr || s->buffer == nullptr)
        return;
    DelayBlockPool* const pool = ioInstance->mGlobals != nullptr ? ioInstance->mGlobals->mDelayBlockPool : nullptr;
    if (pool != nullptr)
        pool->Free(s->buffer, kMdaDubDelayWords);
    s->buffer = nullptr;
}

int32_t MDADubDelay_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                         KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaDubDelayState* const s = GetMdaDubDelayState(ioInstance);
    if (s == nullptr)
        return -1;
    // A rebind keeps the ring it already has. The memory arrives uncleared, which is why reads go
    // through DubDelayRead until the sliced clear is done.
    if (s->buffer == nullptr && inGlobals != nullptr && inGlobals->mDelayBlockPool != nullptr)
        s->buffer = inGlobals->mDelayBlockPool->AllocateUncleared(kMdaDubDelayWords);
    // The clear runs a slice per block, from the top, ahead of the writes.
    s->clearFrom = kMdaDubDelayWords;
    // The first write steps down from 0 to the top of the ring, the part that is cleared first.
    s->writeIndex = 0;
    s->filter = 0.0f;
    s->envelope = 0.0f;
    s->phase = 0.0f;
    s->readDelay = 0.0f;
    s->smoothedDelay = 0.0f;
    // Without a ring the bind reports failure, though the rest of the state is already set.
    return s->buffer != nullptr ? 0 : -1;
}

void MDADubDelay_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                              int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaDubDelayState* const s = GetMdaDubDelayState(ioInstance);
    float* outL;
    float* outR;
    // Without memory the effect writes nothing and its slot passes the dry
    // signal.
    if (s == nullptr || s->buffer == nullptr || ioInstance->mRecord == nullptr
        || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    if (s->clearFrom > 0)
    {
        // Runs before the sample loop so that this block's writes land on cleared positions. The
        // slice must cover more words than a block writes; if the writes overtook the clear, a
        // later slice would wipe fresh echoes.
        const int32_t from = s->clearFrom > kMdaDubDelayClearWordsPerBlock ? s->clearFrom - kMdaDubDelayClearWordsPerBlock : 0;
        std::memset(s->buffer + from, 0, static_cast<size_t>(s->clearFrom - from) * sizeof(float));
        s->clearFrom = from;
    }

    const void* record = ioInstance->mRecord;
    const float fs = EffectSampleRate(ioInstance->mGlobals);
    const float d = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_LEVEL), 0.0f, 1.0f);
    const float c = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_MIX), 0.0f, 1.0f);
    const float w = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_FEEDBACK), 0.0f, 1.0f);
    const float A = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_TONE), 0.0f, 1.0f);
    const float B = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_HIGH_MIX), -1.0f, 1.0f);
    const float C = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_LOW_MIX), -1.0f, 1.0f);
    const float D = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_RELEASE), 0.0f, 1.0f);
    const float delay = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_DELAY), 0.0f, 1.0f);
    const float depth = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_LFO_DEPTH), 0.0f, 1.0f);
    const float rate = EffectLimit(GetRecordFloat(record, kMdaDubDelayField_LFO_RATE), 0.0f, 10.0f);

    // The cap leaves room for the interpolation partner one frame further back.
    const float e = EffectLimit(fs * delay, 0.0f, static_cast<float>(kMdaDubDelayFrames - 2));
    // The modulation depth is at most 4.9 percent of the delay. It is subtracted along with its
    // sine below, so the delay is only ever shortened: 10000 frames at full depth moves between
    // 9020 and 10000.
    const float h = 0.049f * depth * e;
    const float u = kTwoPi * 100.0f * rate / fs;
    // Squared mix curves. At mix 0 the wet gain is 0 and the dry gain twice the level; at 0.5 they
    // are 0.75 and 1.5 times the level; at 1 just the wet signal is left.
    const float wet = (1.0f - (1.0f - c) * (1.0f - c)) * d;
    const float dry = 2.0f * d * (1.0f - c * c);

    float o = FiniteOrZero(s->smoothedDelay);
    // Moves one percent of the way to the modulated target per block, so a new delay time is
    // approached gradually.
    o += (e - o - h - std::sin(s->phase) * h) * 0.01f;
    o = EffectLimit(o, 0.0f, static_cast<float>(kMdaDubDelayFrames - 2));
    s->smoothedDelay = o;
    s->phase += u;
    if (s->phase > kTwoPi)
        s->phase -= kTwoPi;
    // Written as a negated range test so that a NaN phase restarts at 0 too.
    if (!(s->phase >= 0.0f && s->phase <= kTwoPi))
        s->phase = 0.0f;
    float readDelay = EffectLimit(s->readDelay, 0.0f, static_cast<float>(kMdaDubDelayFrames - 2));
    // The read position moves a hundredth of the distance per frame, about a third of it within a
    // 32-frame block. A changed delay is heard as a pitch glide and not as a click.
    const float glide = (o - readDelay) / 100.0f;

    float m = s->filter;
    float envelope = s->envelope;
    int32_t index = s->writeIndex;
    float* const buffer = s->buffer;
    for (int i = 0; i < kFrames; ++i)
    {
        readDelay += glide;
        // The write position moves downward through 0..N, so older frames lie at higher positions.
        --index;
        if (index < 0)
            index = kMdaDubDelayFrames;
        // The delay is never negative here, so the cast rounds down and the remainder is the
        // interpolation weight.
        const int32_t whole = static_cast<int32_t>(readDelay);
        int32_t position = index + whole;
        if (position > kMdaDubDelayFrames)
            position -= kRing;
        // The next older frame, wrapping from the last position to 0.
        const int32_t next = position < kMdaDubDelayFrames ? position + 1 : 0;
        const float a0 = DubDelayRead(s, position);
        const float g = a0 + (DubDelayRead(s, next) - a0) * (readDelay - static_cast<float>(whole));
        // A non-finite value is replaced before it enters the ring, where it would come back on
        // each repeat.
        const float H = FiniteOrZero(g * w + inL[i]);
        // One-pole low pass of the loop signal; the two mix gains then blend it with the
        // unfiltered signal.
        m = (m - H) * A + H;
        float y = H * B + m * C;
        // A peak follower that rises at once and decays by the release. Since the envelope is
        // never below the current peak, dividing by it keeps what is written within plus and minus
        // 1: a value of 2 sets the envelope to 2 and is stored as 1. Quiet signals pass unscaled.
        envelope *= D;
        if (std::fabs(y) > envelope)
            envelope = std::fabs(y);
        if (envelope > 1.0f)
            y /= envelope;
        buffer[index] = y;
        outL[i] = inL[i] * dry + g * wet;
        outR[i] = inR[i] * dry + g * wet;
    }
    s->readDelay = readDelay;
    s->writeIndex = index;
    // Clears the filter and the envelope together; the ring keeps its contents, so echoes still in
    // it are heard.
    if (std::fabs(m) >= kStateFloor)
    {
        s->filter = m;
        s->envelope = envelope;
    }
    else
    {
        s->filter = 0.0f;
        s->envelope = 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Detune

VEK_DEFINE_TABLE_SETTER(MDADetune, kDetuneTable)

VEK_DEFINE_TABLE_LOADER(MDADetune, kDetuneTable)

int32_t MDADetune_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                       KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaDetuneState* const s = GetMdaDetuneState(ioInstance);
    if (s == nullptr)
        return -1;
    std::memset(s->buffer, 0, sizeof(s->buffer));
    std::memset(s->window, 0, sizeof(s->window));
    // A length of 0 matches no real size, so the first block builds the window.
    s->length = 0;
    s->writeIndex = 0;
    s->p1 = 0.0f;
    s->p2 = 0.0f;
    return 0;
}

void MDADetune_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                            int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaDetuneState* const s = GetMdaDetuneState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    const void* record = ioInstance->mRecord;
    const float c = EffectLimit(GetRecordFloat(record, kMdaDetuneField_RATIO), 1.0f, 1.19f);
    const float a = EffectLimit(GetRecordFloat(record, kMdaDetuneField_MIX), 0.0f, 1.0f);
    const float b = EffectLimit(GetRecordFloat(record, kMdaDetuneField_LEVEL), 0.0f, 1.0f);
    const float size = EffectLimit(GetRecordFloat(record, kMdaDetuneField_BUFFER), 0.0f, 1.0f);
    // Buffer length as a power of two, which the masks below need: size 0 gives 256, 0.5 gives
    // 1024 and 1 gives 4096. The maximum has to be a power of two as well.
    int32_t h = 1 << (8 + static_cast<int32_t>(4.9f * size));
    if (h > kMdaDetuneMaxFrames)
        h = kMdaDetuneMaxFrames;
    // The raised-cosine window is rebuilt only when the length changes. Two points half a buffer
    // apart add up to 1, which the crossfade in tap relies on.
    if (h != s->length)
    {
        s->length = h;
        for (int32_t k = 0; k < h; ++k)
            s->window[k] = 0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(k) / static_cast<float>(h));
        // A shorter buffer: the positions come back inside it.
        s->writeIndex &= h - 1;
        s->p1 = std::fmod(FiniteOrZero(s->p1), static_cast<float>(h));
        s->p2 = std::fmod(FiniteOrZero(s->p2), static_cast<float>(h));
    }
    const int32_t mask = h - 1;
    const int32_t half = h / 2;
    // Curves for the mix: both gains are 0.75 times the level at 0.5, and one of them is 0 at
    // either end.
    const float wet = a * b * (2.0f - a);
    const float dry = b * (1.0f - a * a);
    // The left read moves slower than the write and sounds lower by the ratio; the right read
    // moves faster and sounds higher by the same ratio.
    const float stepDown = 1.0f / c;
    const float length = static_cast<float>(h);
    float* const buffer = s->buffer;
    const float* const window = s->window;
    int32_t index = s->writeIndex;
    float p1 = s->p1, p2 = s->p2;

    // Reads two points half a buffer apart and crossfades them by the distance from the write
    // position. As one point crosses the write position its weight is 0 and the other's is 1, so
    // the jump between newest and oldest frames is not heard. In a 1024-frame buffer, a distance
    // of 512 uses the first point alone.
    auto tap = [&](float inPosition) {
        int32_t i = static_cast<int32_t>(inPosition);
        const float t = inPosition - static_cast<float>(i);
        // Needed because adding the length to a tiny negative position can round up to the length
        // itself.
        i &= mask;
        const int32_t i2 = (i + 1) & mask;
        const int32_t i3 = (i2 + half) & mask;
        const float v = buffer[i];
        const float w = buffer[i3] + (buffer[(i3 + 1) & mask] - buffer[i3]) * t;
        return ((buffer[i2] - v) * t + v - w) * window[(i2 - index) & mask] + w;
    };

    for (int n = 0; n < kFrames; ++n)
    {
        index = (index - 1) & mask;
        // The wet gain is applied on the way in, so a mix change reaches the shifted sound only as
        // new frames are read.
        buffer[index] = FiniteOrZero((inL[n] + inR[n]) * wet);
        p1 -= stepDown;
        if (p1 < 0.0f)
            p1 += length;
        p2 -= c;
        if (p2 < 0.0f)
            p2 += length;
        outL[n] = inL[n] * dry + tap(p1);
        outR[n] = inR[n] * dry + tap(p2);
    }
    s->writeIndex = index;
    s->p1 = p1;
    s->p2 = p2;
}

// ---------------------------------------------------------------------------
// Rotary speaker

VEK_DEFINE_TABLE_SETTER(MDALeslie, kLeslieTable)

VEK_DEFINE_TABLE_LOADER(MDALeslie, kLeslieTable)

int32_t MDALeslie_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                       KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    MdaLeslieState* const s = GetMdaLeslieState(ioInstance);
    if (s == nullptr)
        return -1;
    // Clears the horn ring and both speeds, so the rotor and horn start from rest and run up to
    // their targets.
    std::memset(s, 0, sizeof(*s));
    // Close to a quarter turn, where the cubed cosine is almost 0 and so agrees with the cleared
    // hornCube.
    s->hornPhase = 1.6f;
    return 0;
}

void MDALeslie_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                            int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    MdaLeslieState* const s = GetMdaLeslieState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);

    const void* record = ioInstance->mRecord;
    const float L0 = EffectLimit(GetRecordFloat(record, kMdaLeslieField_LEVEL), 0.0f, 4.0f);
    const float l = EffectLimit(GetRecordFloat(record, kMdaLeslieField_CROSSOVER), 0.0f, 0.9999f);
    const float g = EffectLimit(GetRecordFloat(record, kMdaLeslieField_HORN_THROB), 0.0f, 4.0f);
    const float t = EffectLimit(GetRecordFloat(record, kMdaLeslieField_ROTOR_THROB), 0.0f, 4.0f);
    const float m = EffectLimit(GetRecordFloat(record, kMdaLeslieField_HORN_WIDTH), 0.0f, 1.0f);
    const float u = EffectLimit(GetRecordFloat(record, kMdaLeslieField_ROTOR_WIDTH), 0.0f, 1.0f);
    const float o = EffectLimit(GetRecordFloat(record, kMdaLeslieField_HORN_DEPTH), 0.0f, kMdaLeslieMaxHornDepth);
    const float hm = EffectLimit(GetRecordFloat(record, kMdaLeslieField_HORN_INERTIA), 0.0f, 1.0f);
    const float lm = EffectLimit(GetRecordFloat(record, kMdaLeslieField_ROTOR_INERTIA), 0.0f, 1.0f);
    const float ht = EffectLimit(GetRecordFloat(record, kMdaLeslieField_HORN_TARGET), 0.0f, 0.1f);
    const float lt = EffectLimit(GetRecordFloat(record, kMdaLeslieField_ROTOR_TARGET), 0.0f, 0.1f);

    // Speeds follow their targets once per block with the per-frame inertia
    // coefficients taken to the 32nd power, so the inertia times are times
    // (taken once per block they would last 32 times longer); the phases
    // advance by one block's worth, so the rotor and horn turn at their
    // target rates.
    const float hornInertia = std::pow(hm, static_cast<float>(kFrames));
    const float rotorInertia = std::pow(lm, static_cast<float>(kFrames));
    // The new speed is the old one weighted by the inertia plus the target weighted by the rest,
    // so it settles on the target without overshoot.
    s->hornSpeed = hornInertia * s->hornSpeed + (1.0f - hornInertia) * ht;
    s->rotorSpeed = rotorInertia * s->rotorSpeed + (1.0f - rotorInertia) * lt;
    const float hornPhase = s->hornPhase + kFrames * s->hornSpeed;
    const float rotorPhase = s->rotorPhase + kFrames * s->rotorSpeed;
    // Sine and cosine are computed once per block and reached by straight ramps. The slopes start
    // from the stored end values, so blocks join without a step and rounding errors do not build
    // up.
    constexpr float kStep = 1.0f / kFrames;
    const float dHornCube = (Cube(std::cos(hornPhase)) - s->hornCube) * kStep;
    const float dRotorCos = (std::cos(rotorPhase) - s->rotorCos) * kStep;
    const float dHornSin = (std::sin(hornPhase) - s->hornSin) * kStep;
    const float dRotorSin = (std::sin(rotorPhase) - s->rotorSin) * kStep;

    float f1 = s->filter1, f2 = s->filter2;
    float hornCube = s->hornCube, rotorCos = s->rotorCos, hornSin = s->hornSin, rotorSin = s->rotorSin;
    int32_t index = s->hornIndex;
    // Brings an index from outside the ring back to a valid position before it is used for
    // writing.
    if (index < 0 || index >= kMdaLeslieHornFrames)
        index = 0;
    float* const ring = s->hornBuffer;
    for (int i = 0; i < kFrames; ++i)
    {
        const float sum = FiniteOrZero(inL[i] + inR[i]);
        // Two equal one-pole stages give the low band. The high band is the input minus that band,
        // so the two add back up to the input.
        f1 = (f1 - sum) * l + sum;
        f2 = (f2 - f1) * l + f1;
        // The rotor carries the low band, with a gain that swings around the level by the rotor
        // throb.
        const float K = (L0 - t * rotorCos) * f2;
        // The horn's gain follows the cube of the cosine, which stays near 0 for much of the turn
        // and peaks sharply as the horn comes round.
        float H = (L0 - hornCube * g) * (sum - f2);
        --index;
        if (index < 0)
            index = kMdaLeslieHornFrames - 1;
        // The Doppler offset runs from 0 to twice the depth as the cubed cosine goes from -1 to 1.
        // With the depth limited to the ring, one subtraction is enough to wrap it.
        float position = (hornCube + 1.0f) * o + static_cast<float>(index);
        if (position >= static_cast<float>(kMdaLeslieHornFrames))
            position -= static_cast<float>(kMdaLeslieHornFrames);
        int32_t j = static_cast<int32_t>(position);
        const float frac = position - static_cast<float>(j);
        if (j >= kMdaLeslieHornFrames)
            j -= kMdaLeslieHornFrames;
        const int32_t j1 = j + 1 < kMdaLeslieHornFrames ? j + 1 : 0;
        // Stored before the read, so an offset of 0 reads the current frame. The horn signal then
        // becomes the direct sound plus its moving echo.
        ring[index] = H;
        H += ring[j] + (ring[j1] - ring[j]) * frac;
        // The width terms enter the two channels with opposite signs, so they cancel in a mono sum
        // and leave twice the rotor and horn signal.
        const float O = H * m * hornSin;
        const float P = K * u * rotorSin;
        outL[i] = O - P + K + H;
        outR[i] = P - O + K + H;
        hornCube += dHornCube;
        rotorCos += dRotorCos;
        hornSin += dHornSin;
        rotorSin += dRotorSin;
    }
    // The ramp ends are kept as the starting points of the next block's slopes.
    s->hornCube = hornCube;
    s->rotorCos = rotorCos;
    s->hornSin = hornSin;
    s->rotorSin = rotorSin;
    s->hornIndex = index;
    // Phases are used through whole sines and cosines here, so wrapping at 2 pi changes nothing
    // and keeps the floats precise.
    s->rotorPhase = std::fmod(rotorPhase, kTwoPi);
    s->hornPhase = std::fmod(hornPhase, kTwoPi);
    s->filter1 = std::fabs(f1) < kStateFloor ? 0.0f : f1;
    s->filter2 = std::fabs(f2) < kStateFloor ? 0.0f : f2;
}

// ---------------------------------------------------------------------------

bool RegisterMdaEffectKernels()
{
    // One registration row per effect type. The dub delay is the row with a reset function,
    // because it holds pool memory that must be given back.
    struct Row
    {
        int32_t type;
        ModuleResetFunction reset;
        ModuleBindFunction bind;
        ModuleBlockFunction block;
    };
    const Row rows[] = {
        {kModuleTypeId_MDA_DEGRADE, nullptr, &MDADegrade_Bind, &MDADegrade_ProcessBlock},
        {kModuleTypeId_MDA_FLANGER, nullptr, &MDAFlanger_Bind, &MDAFlanger_ProcessBlock},
        {kModuleTypeId_MDA_ROUND_PANNER, nullptr, &MDARoundPanner_Bind, &MDARoundPanner_ProcessBlock},
        {kModuleTypeId_MDA_SUB_BASS, nullptr, &MDASubBass_Bind, &MDASubBass_ProcessBlock},
        {kModuleTypeId_MDA_LIMITER, nullptr, &MDALimiter_Bind, &MDALimiter_ProcessBlock},
        {kModuleTypeId_MDA_DUB_DELAY, &MDADubDelay_Reset, &MDADubDelay_Bind, &MDADubDelay_ProcessBlock},
        {kModuleTypeId_MDA_DETUNE, nullptr, &MDADetune_Bind, &MDADetune_ProcessBlock},
        {kModuleTypeId_MDA_LESLIE, nullptr, &MDALeslie_Bind, &MDALeslie_ProcessBlock},
    };
    bool all = true;
    for (const Row& row : rows)
    {
        ModuleOperations operations;
        operations.mReset = row.reset;
        operations.mBind = row.bind;
        operations.mProcessBlock = row.block;
        // The call stands before the && so that it runs for every row; the other way round, one
        // failure would leave the remaining effects unregistered.
        all = RegisterModuleOperations(row.type, operations) && all;
    }
    return all;
}

} // namespace CORVANE_ZELKO_NUVO

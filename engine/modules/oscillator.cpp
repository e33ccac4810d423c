/*
 * Renders one 32-sample block of an oscillator voice, a saw, square, sine, triangle or noise, from
 * a runtime record and the state kept behind the instance. Bind prepares that state and writes
 * rate-dependent coefficients into the record; Process repairs the state, settles pulse width and
 * frequency, runs one generator, then applies gain ramp, tone filter and triangle shaping. Saw and
 * pulse generators write into a ring that is read one block late, so a band-limited step can still
 * reshape samples already written. Sine uses the start of the ring as scratch space, and noise
 * bypasses it. Process does nothing until the instance has a record and globals.
 */
#include "engine/modules/oscillator.h"
#include "engine/modules/oscillator_model.h"

#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/voice_program_context.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "engine/program/program.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = kKernelBlockFrames;
constexpr float kInverseFrames = 1.0f / static_cast<float>(kFrames);
constexpr double kTwoPi = 6.283185307179586476925;
// The reader starts 32 places from the writer in a 64-sample ring, which puts it one block behind.
// A step rewrites the 20 samples before the write position and so can reach into the previous
// block; the delay lets those samples be finished before they are read.
constexpr int kRingLatency = 32;
// In a 64-place ring, 54 forward is the same as 10 back. The correction must land behind the
// writer, because the writer assigns its slot and would wipe out anything added ahead of it.
constexpr int kDcIndexLead = 54;          // ten samples behind the writer
constexpr float kMaxStepOffset = 128.0f;  // two samples, in 1/64 sample
constexpr float kSyncOffsetLimit = 64.0f; // one sample
constexpr float kMaxGain = 16.0f;

// Saw DC compensation per hertz, as tuned at 44.1 kHz; scaled by the rate so
// the saw stays centred at every rate.
constexpr float kSawDcPerHertzAt44k = 0.0004f;
constexpr float kReferenceRate = 44100.0f;
// Triangle integrator gain per hertz and sample at 44.1 kHz, made a gain per
// hertz and second so the level is the same at every rate.
constexpr float kTriangleSlope = 0.001923077f * kReferenceRate;
constexpr float kTriangleOutputScale = 0.08333f;
constexpr float kTriangleLimit = 0.75f;
constexpr float kDpwScale = 0.09375f;

// Pitch noise is in hertz before the detune scaling. The two filter values become per-sample
// coefficients in Oscillator_Bind, and mixJ and mixI weight the high-passed and low-passed parts
// in the tone filter. levelTrim applies to saw and square even for model 0, where the
// differentiated saw's peak of 0.375 times 1.333333 gives 0.5.
struct ModelTraits
{
    float pitchNoise;
    float filterA; // Hz, 0 = none
    float filterB;
    float mixJ;
    float mixI;
    float levelTrim;
};

// Rows are looked up by the clamped model number from the record, so reordering them changes the
// sound of every record that holds such a number.
constexpr ModelTraits kModelTraits[kOscillatorModelCount] = {
    {0.1f, 0.0f, 0.0f, 1.0f, 1.0f, 1.333333f},
    {0.05f, 1000.0f, 4000.0f, -0.5f, -0.7f, 1.428571f},
    {0.2f, 2000.0f, 1000.0f, -1.5f, -0.66f, 1.515152f},
    {0.35f, 138.0f, 173.0f, 0.55f, 0.55f, 1.53846f},
    {0.075f, 100.0f, 100.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
    {0.1f, 150.0f, 250.0f, -0.9f, -0.55f, 1.818182f},
};

// Rounds up by integer division, so the alignment must not be 0 but need not be a power of two: 50
// at alignment 16 gives 65 / 16 * 16 = 64.
constexpr size_t AlignUp(size_t inValue, size_t inAlignment)
{
    return (inValue + inAlignment - 1) / inAlignment * inAlignment;
}

// The state begins at the first multiple of 16 bytes after the instance and its output pin
// pointers. GetOscillatorState and OutputPin both depend on this layout, so the pin array and this
// offset must change together.
constexpr size_t kStateOffset = AlignUp(sizeof(ModuleInstance) + kOscillatorOutputPinCount * sizeof(PinBuffer*), 16);
static_assert(kStateOffset + sizeof(OscillatorState) <= static_cast<size_t>(GetModuleInstancePayloadBytes(0)),
              "oscillator state fits its pool block");
// The largest offset, 128, at the last of the 20 samples selects entry 128 + 64 * 19 = 1344, and
// the interpolation also reads entry 1345.
static_assert(128 + 64 * (kOscillatorStepSamples - 1) + 1 < kOscillatorStepTableSize,
              "the step insertion stays inside the table");

using oscillator_model::ClampModel;
using oscillator_model::Limit;

// The fractional part of a phase less than one cycle outside 0..1.
double Wrap(double inPhase)
{
    // One correction is enough for inputs from -1 up to but not including 2: 1.3 becomes 0.3 and
    // -0.2 becomes 0.8. A phase further out would stay out of range.
    return inPhase >= 1.0 ? inPhase - 1.0 : (inPhase < 0.0 ? inPhase + 1.0 : inPhase);
}

// Gain of a differentiated parabola, kept while the frequency holds.
struct DpwGain
{
    // No real frequency has this value, so the first Get computes the gain.
    double frequency = -1.0;
    double gain = 0.0;

    // Only the frequency is compared, so the half step must follow from it and the scale must stay
    // fixed for the life of the object; the generators make a new one per block. At 441 Hz and
    // 44100 Hz the half step is 0.005 and the gain is 44100 * 0.09375 / (0.995 * 441), about 9.42.
    double Get(double inFrequency, double inHalfStep, double inScale)
    {
        if (inFrequency != frequency)
        {
            frequency = inFrequency;
            gain = inScale / ((1.0 - inHalfStep) * inFrequency);
        }
        return gain;
    }
};

double WrapTwoPi(double inPhase)
{
    // Written as a negated range test so that NaN also enters the branch. After fmod, adding two
    // pi to a tiny negative remainder can round to two pi itself, and NaN is still NaN; the second
    // test turns both into 0.
    if (!(inPhase >= 0.0 && inPhase < kTwoPi))
    {
        inPhase = std::fmod(inPhase, kTwoPi);
        if (inPhase < 0.0)
            inPhase += kTwoPi;
        if (!(inPhase >= 0.0 && inPhase < kTwoPi))
            inPhase = 0.0;
    }
    return inPhase;
}

// The output pins sit right after the instance, before the state.
PinBuffer* OutputPin(ModuleInstance* inInstance, int inPin)
{
    return reinterpret_cast<PinBuffer**>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance))[inPin];
}

bool IsWritable(const PinBuffer* inPin)
{
    // The shared zero buffer is excluded because a write to it would be seen by everything else
    // that reads it as silence.
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin);
}

bool IsTriangle(int32_t inWaveform)
{
    return inWaveform == kOscillatorWaveform_TRI || inWaveform == kOscillatorWaveform_TRI_SAW;
}

// A sync input sample: the sub-sample place of the master's restart, 0 for
// none; anything else a source may hold is held to 0..2 samples.
float SyncOffset(const float* inSync, int inFrame)
{
    if (inSync == nullptr)
        return 0.0f;
    const float value = inSync[inFrame];
    // NaN fails the first comparison and reads as no sync, while infinity is held to 128.
    return value > 0.0f ? (value < kMaxStepOffset ? value : kMaxStepOffset) : 0.0f;
}

// Working data for one Process call; it borrows the state and the sync samples and owns neither.
// freq first collects the frequency modulation sum and is then overwritten with hertz. saw1 is
// filled by Oscillator_DpwPulse alone, for the triangle mix that follows it.
struct Block
{
    OscillatorState* state;
    float rate;
    float period; // 1 / rate
    float freq[kFrames];
    const float* sync; // 32 samples, or null
    bool constantFrequency; // every freq[] the same
    float saw1[kFrames];
    float dcStep;
};

// A block's 32 samples into the ring from inIndex on, as two straight runs
// (the ring is two blocks long), so each run is one vector loop.
void WriteRingBlock(float* ioRing, int32_t inIndex, const float* inValues)
{
    // With a start of 40, the first run fills places 40 to 63 with 24 samples and the second puts
    // the other 8 in places 0 to 7. The second run is empty when the block fits before the end.
    const int start = inIndex & kOscillatorRingMask;
    const int first = kOscillatorRingSize - start < kFrames ? kOscillatorRingSize - start : kFrames;
    for (int i = 0; i < first; ++i)
        ioRing[start + i] = inValues[i];
    for (int i = first; i < kFrames; ++i)
        ioRing[start + i - kOscillatorRingSize] = inValues[i];
}

// out = ring (from inIndex on) * gain * trim for the block's 32 samples.
void ReadRingBlock(const float* inRing, int32_t inIndex, const float* inGains, float inTrim, float* outValues)
{
    const int start = inIndex & kOscillatorRingMask;
    const int first = kOscillatorRingSize - start < kFrames ? kOscillatorRingSize - start : kFrames;
    for (int i = 0; i < first; ++i)
        outValues[i] = inRing[start + i] * inGains[i] * inTrim;
    for (int i = first; i < kFrames; ++i)
        outValues[i] = inRing[start + i - kOscillatorRingSize] * inGains[i] * inTrim;
}

// ---------------------------------------------------------------------------
// Band-limited steps

// Adds a step of the given size, which happened inOffset / 64 of a sample
// before the last sample written, to the 20 samples that end there. The
// write index is left where it was.
void Oscillator_InsertStep(float* ioRing, int32_t inWriteIndex, float inOffset, float inAmplitude)
{
    // The limit keeps the table lookup inside the bound asserted above. An offset of 12.25 gives
    // entry 12 and fraction 0.25: the oldest of the 20 samples blends entries 12 and 13, the next
    // one 76 and 77, and so on in strides of 64. Values are added, so steps that fall close
    // together pile up correctly.
    const float x = Limit(inOffset, 0.0f, kMaxStepOffset);
    const int first = static_cast<int>(x);
    const float frac = x - static_cast<float>(first);
    int32_t w = (inWriteIndex - kOscillatorStepSamples) & kOscillatorRingMask;
    for (int k = 0; k < kOscillatorStepSamples; ++k)
    {
        const int e = first + kOscillatorStepPhases * k;
        const float a = kOscillatorStepTable[static_cast<size_t>(e)];
        const float b = kOscillatorStepTable[static_cast<size_t>(e + 1)];
        ioRing[w] += (a + (b - a) * frac) * inAmplitude;
        w = (w + 1) & kOscillatorRingMask;
    }
}

// The saw's cycle restart: the phase gains 1 and a unit step is added.
void Oscillator_InsertSawStep(float* ioRing, int32_t inWriteIndex, double* ioPhase, float inPeriod64)
{
    // The overshoot below -0.5, in cycles, times the period in 1/64 samples tells how long ago the
    // restart happened. At 480 Hz and 48000 Hz the period is 6400, so a phase of -0.503 gives
    // 19.2, or 0.3 of a sample. It must be taken before the phase gains 1. Callers advance the
    // write index first, so the step ends on the sample just written.
    const float offset = static_cast<float>(-0.5 - *ioPhase) * inPeriod64;
    *ioPhase += 1.0;
    Oscillator_InsertStep(ioRing, inWriteIndex, offset, 1.0f);
}

// A hard sync of the saw: the phase jumps to where the new cycle has got to,
// with a step of the jump's size. (The writer keeps its place, so the reader
// still trails it by a whole block.)
void SyncSaw(float* ioRing, int32_t inWriteIndex, double* ioPhase, float inOffset, double inIncrement)
{
    const float offset = inOffset < kSyncOffsetLimit ? inOffset : kSyncOffsetLimit;
    // The new cycle began at 0.5 and has been falling for the offset's share of a sample. With an
    // offset of 32 and an increment of 0.01 the phase becomes 0.495; coming from 0.1, the inserted
    // step is 0.395 high. The step size needs the old phase, so the phase is stored last.
    const double phase = 0.5 - static_cast<double>(offset) * inIncrement / kOscillatorStepPhases;
    Oscillator_InsertStep(ioRing, inWriteIndex, offset, static_cast<float>(phase - *ioPhase));
    *ioPhase = phase;
}

// ---------------------------------------------------------------------------
// Generators

// Control-rate falling saw, frequency glided from the last block's to this
// block's; inSync adds hard sync.
void SawBlepControl(Block& ioBlock, bool inSync)
{
    OscillatorState* const s = ioBlock.state;
    float* const ring = s->mRing;
    int32_t w = s->mWriteIndex;
    // Derived from the writer each block, so the correction stays ten samples behind it whatever
    // generator ran before.
    int32_t dc = (w + kDcIndexLead) & kOscillatorRingMask;
    double phase = s->mSawPhase;
    const float f0 = s->mPreviousFrequency;
    const float df = (s->mFrequency - f0) * kInverseFrames;
    for (int i = 0; i < kFrames; ++i)
    {
        // The glide starts on the previous block's frequency and stops one step short of the
        // current one, which is where the next block begins.
        const float f = f0 + df * static_cast<float>(i);
        const double increment = static_cast<double>(f) * ioBlock.period;
        phase -= increment;
        ring[w] = static_cast<float>(phase);
        // At 48000 Hz dcStep is 0.0003675, so a 440 Hz saw has about 0.162 taken off each sample.
        // The last ten samples of a block get theirs during the next block, still before the
        // reader arrives.
        ring[dc] -= f * ioBlock.dcStep;
        w = (w + 1) & kOscillatorRingMask;
        dc = (dc + 1) & kOscillatorRingMask;
        const float sync = inSync ? SyncOffset(ioBlock.sync, i) : 0.0f;
        // Sync takes priority over the natural restart. It already places the phase near the top
        // of the cycle, so doing both in one sample would add a second jump.
        if (sync > 0.0f)
            SyncSaw(ring, w, &phase, sync, increment);
        else if (phase < -0.5)
            Oscillator_InsertSawStep(ring, w, &phase, ioBlock.rate / f * kOscillatorStepPhases);
    }
    s->mSawPhase = static_cast<float>(phase);
    s->mWriteIndex = w;
    s->mDcIndex = dc;
}

void Oscillator_SawBlep(Block& ioBlock)
{
    SawBlepControl(ioBlock, false);
}

void Oscillator_SawBlepSync(Block& ioBlock)
{
    SawBlepControl(ioBlock, true);
}

// Audio-rate synced saw: a frequency per sample, no DC compensation.
void Oscillator_SawBlepSyncPerSample(Block& ioBlock)
{
    OscillatorState* const s = ioBlock.state;
    float* const ring = s->mRing;
    int32_t w = s->mWriteIndex;
    double phase = s->mSawPhase;
    for (int i = 0; i < kFrames; ++i)
    {
        // This frequency comes from Process after limiting and already includes modulation and
        // pitch noise; the smoothed frequency in the state is not used here.
        const float f = ioBlock.freq[i];
        const double increment = static_cast<double>(f) * ioBlock.period;
        phase -= increment;
        ring[w] = static_cast<float>(phase);
        w = (w + 1) & kOscillatorRingMask;
        const float sync = SyncOffset(ioBlock.sync, i);
        if (sync > 0.0f)
            SyncSaw(ring, w, &phase, sync, increment);
        else if (phase < -0.5)
            Oscillator_InsertSawStep(ring, w, &phase, ioBlock.rate / f * kOscillatorStepPhases);
    }
    s->mSawPhase = static_cast<float>(phase);
    s->mWriteIndex = w;
}

// A counter far past its period (after a sudden pitch rise) would make the
// pulse toggle at every sample until it caught up.
float BoundCounter(float inCounter, float inPeriod64)
{
    // The negated comparison also catches NaN, which goes to 0 along with infinity. If the period
    // drops from 6400 to 640 while the counter is at 5000, the counter exceeds 1280 and becomes
    // 5000 mod 640 = 520. Up to two periods are left alone, since the normal threshold handling
    // deals with them.
    if (!(inCounter <= 2.0f * inPeriod64))
        return std::isfinite(inCounter) ? std::fmod(inCounter, inPeriod64) : 0.0f;
    return inCounter;
}

// Control-rate pulse: high for pw of the period, low for the rest. With
// inSync the period is the block's own and a sync sample restarts the cycle.
void PulseBlepControl(Block& ioBlock, bool inSync)
{
    OscillatorState* const s = ioBlock.state;
    float* const ring = s->mRing;
    int32_t w = s->mWriteIndex;
    float state = s->mPulseState;
    float counter = s->mPulseCounter;
    const float pw = s->mPulseWidth;
    const float p0 = ioBlock.rate / s->mPreviousFrequency;
    // Without sync the period, not the frequency, moves in a straight line across the block. With
    // sync it stays at the value for the previous frequency.
    const float dp = inSync ? 0.0f : (ioBlock.rate / s->mFrequency - p0) * kInverseFrames;
    for (int i = 0; i < kFrames; ++i)
    {
        const float period64 = (p0 + dp * static_cast<float>(i)) * kOscillatorStepPhases;
        // The counter runs in 1/64 samples, the same unit as step offsets and sync values, so the
        // three can be compared and copied without conversion.
        counter = BoundCounter(counter, period64) + kOscillatorStepPhases;
        // The old level is written first. If this sample crosses a threshold, the step reshapes it
        // together with the 19 before it, and the next sample is written at the new level.
        ring[w] = state;
        w = (w + 1) & kOscillatorRingMask;
        const float sync = inSync ? SyncOffset(ioBlock.sync, i) : 0.0f;
        if (sync > 0.0f)
        {
            // The cycle restarts as if it had begun that far back. A pulse that is already high
            // keeps its level and merely starts its high part again, so no step is needed; the
            // threshold test is skipped to avoid a second change in the same sample.
            counter = sync;
            if (state < 0.0f)
            {
                state = 0.5f;
                Oscillator_InsertStep(ring, w, sync, 2.0f * state);
            }
            continue;
        }
        // The counter covers the whole cycle here. With a period of 6400 and a width of 0.25, the
        // pulse falls at 1600 and rises at 6400. A counter of 1620 at the fall gives an offset of
        // 20.
        const float threshold = state > 0.0f ? pw * period64 : period64;
        if (counter >= threshold)
        {
            const float old = state;
            const float offset = counter - threshold;
            state = -state;
            // The period is subtracted on the rise alone, because the fall's threshold is measured
            // from the same cycle start. The offset was taken before this, while the counter still
            // matched the threshold.
            if (old < 0.0f)
                counter -= period64;
            Oscillator_InsertStep(ring, w, offset, 2.0f * state);
        }
    }
    s->mPulseState = state;
    s->mPulseCounter = counter;
    s->mWriteIndex = w;
}

void Oscillator_PulseBlep(Block& ioBlock)
{
    PulseBlepControl(ioBlock, false);
}

void Oscillator_PulseBlepSync(Block& ioBlock)
{
    PulseBlepControl(ioBlock, true);
}

// Audio-rate synced pulse: low for pw of the period, high for the rest, the
// counter restarting at each change.
void Oscillator_PulseBlepSyncPerSample(Block& ioBlock)
{
    OscillatorState* const s = ioBlock.state;
    float* const ring = s->mRing;
    int32_t w = s->mWriteIndex;
    float state = s->mPulseState;
    float counter = s->mPulseCounter;
    const float pw = s->mPulseWidth;
    for (int i = 0; i < kFrames; ++i)
    {
        const float period64 = std::floor(ioBlock.rate / ioBlock.freq[i] * kOscillatorStepPhases);
        counter = BoundCounter(counter, period64) + kOscillatorStepPhases;
        ring[w] = state;
        w = (w + 1) & kOscillatorRingMask;
        float sync = SyncOffset(ioBlock.sync, i);
        if (sync > 0.0f)
        {
            counter = 0.0f;
            s->mAfterSync = 1;
            if (state < 0.0f)
            {
                state = 0.5f;
                // Folds the offset into one sample by dropping whole samples: 100 becomes 36 and
                // 128 becomes 64. Sync values have been limited to 128, so this runs at most once.
                while (sync > kSyncOffsetLimit)
                    sync -= kSyncOffsetLimit;
                Oscillator_InsertStep(ring, w, sync, 2.0f * state);
            }
            continue;
        }
        const float threshold = (s->mAfterSync != 0 || state > 0.0f) ? (1.0f - pw) * period64 : pw * period64;
        if (counter >= threshold)
        {
            state = -state;
            // Unlike the control-rate pulse, each half is timed from its own start. What is left
            // after the subtraction is both the time since the change, used as the step offset,
            // and the start of the next half.
            counter -= threshold;
            s->mAfterSync = 0;
            Oscillator_InsertStep(ring, w, counter, 2.0f * state);
        }
    }
    s->mPulseState = state;
    s->mPulseCounter = counter;
    s->mWriteIndex = w;
}

// Differentiated parabola: the rising saw (2p - 1) * 0.375 without its steep
// edge's aliasing.
void Oscillator_DpwSaw(Block& ioBlock)
{
    OscillatorState* const s = ioBlock.state;
    float* const ring = s->mRing;
    int32_t w = s->mWriteIndex;
    double phase = s->mParabolicPhase;
    double square = s->mParabolicSquare;
    const double scale = static_cast<double>(ioBlock.rate) * kDpwScale;
    if (ioBlock.constantFrequency)
    {
        // One frequency: only the phase runs frame by frame; the parabola,
        // its difference and the gain are whole-block passes (the same
        // operations on the same values as the loop below).
        const double f = ioBlock.freq[0];
        const double h = 0.5 * f * ioBlock.period;
        // The difference of two neighbouring squares is 4 * step * v, with v taken midway between
        // the two phases, and this gain turns it into 0.375 * v, slightly raised by 1 / (1 - h).
        // At the wrap v jumps from 1 to -1 but its square is 1 on both sides, so the parabola has
        // no jump to alias.
        const double gain = scale / ((1.0 - h) * f);
        // One longer than the block: entry 0 holds the last square of the previous block, so the
        // first difference continues across the boundary. Entries 1 to 32 hold phases first and
        // are then squared in place.
        double squares[kFrames + 1];
        squares[0] = square;
        const double step = 2.0 * h;
        if (step >= 0.0 && phase >= 0.0)
        {
            // A phase that starts at 0 or above and only grows never needs
            // the wrap from below: the same values with one test a frame.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
            for (int i = 0; i < kFrames; ++i)
            {
                const double next = phase + step;
                phase = next >= 1.0 ? next - 1.0 : next;
                squares[i + 1] = phase;
            }
        }
        else
        {
            for (int i = 0; i < kFrames; ++i)
            {
                phase = Wrap(phase + step);
                squares[i + 1] = phase;
            }
        }
        for (int i = 1; i <= kFrames; ++i)
        {
            // Entry 0 is skipped because it is already a square.
            const double v = 2.0 * squares[i] - 1.0;
            squares[i] = v * v;
        }
        float values[kFrames];
        for (int i = 0; i < kFrames; ++i)
            values[i] = static_cast<float>((squares[i + 1] - squares[i]) * gain);
        WriteRingBlock(ring, w, values);
        // The phase and its square are saved as a pair and are shared with Oscillator_DpwPulse.
        // Changing one without the other would put a spike in the first difference of the next
        // block.
        s->mParabolicPhase = static_cast<float>(phase);
        s->mParabolicSquare = static_cast<float>(squares[kFrames]);
        s->mWriteIndex = (w + kFrames) & kOscillatorRingMask;
        return;
    }
    DpwGain gain;
    for (int i = 0; i < kFrames; ++i)
    {
        const double f = ioBlock.freq[i];
        const double h = 0.5 * f * ioBlock.period;
        phase = Wrap(phase + 2.0 * h);
        const double v = 2.0 * phase - 1.0;
        const double next = v * v;
        // The gain follows the frequency of this sample while the difference spans the step just
        // taken with it, so a changing frequency leaves the level steady.
        ring[w] = static_cast<float>((next - square) * gain.Get(f, h, scale));
        square = next;
        w = (w + 1) & kOscillatorRingMask;
    }
    s->mParabolicPhase = static_cast<float>(phase);
    s->mParabolicSquare = static_cast<float>(square);
    s->mWriteIndex = w;
}

// Two such saws, the second ahead by the pulse width: their difference is a
// pulse high for that share of the period. The second saw is differentiated
// over the phase advance alone, so a changing width moves its edge instead
// of adding a spike that grows as the frequency falls. The first saw is kept
// per sample.
void Oscillator_DpwPulse(Block& ioBlock)
{
    OscillatorState* const s = ioBlock.state;
    float* const ring = s->mRing;
    int32_t w = s->mWriteIndex;
    double phase = s->mParabolicPhase;
    double square = s->mParabolicSquare;
    const double c0 = s->mPreviousPulseWidth;
    const double dc = (static_cast<double>(s->mPulseWidth) - c0) / kFrames;
    const double scale = static_cast<double>(ioBlock.rate) * kDpwScale;
    DpwGain dpwGain;
    for (int i = 0; i < kFrames; ++i)
    {
        const double f = ioBlock.freq[i];
        const double h = 0.5 * f * ioBlock.period;
        phase = Wrap(phase + 2.0 * h);
        // The width is at most 0.99, so the sum stays below 2 and a single wrap is enough. The
        // width glides from the previous block's value to this one's.
        const double phase2 = Wrap(phase + c0 + dc * i);
        const double v1 = 2.0 * phase - 1.0;
        const double v2 = 2.0 * phase2 - 1.0;
        // The second saw's phase one advance earlier, at the current width. Using its stored
        // previous square instead would count a width change as extra phase movement and divide it
        // by a small frequency.
        const double u2 = 2.0 * Wrap(phase2 - 2.0 * h) - 1.0;
        const double next1 = v1 * v1;
        const double gain = dpwGain.Get(f, h, scale);
        const double saw1 = (next1 - square) * gain;
        const double saw2 = (v2 * v2 - u2 * u2) * gain;
        // With a width of 0.25 and the small gain correction left aside, the difference is -0.75 *
        // 0.25 = -0.1875 while both saws are in the same cycle and 0.75 * 0.75 = 0.5625 once the
        // second has wrapped. The swing is 0.75 and the average is 0.
        ring[w] = static_cast<float>(saw1 - saw2);
        ioBlock.saw1[i] = static_cast<float>(saw1);
        square = next1;
        w = (w + 1) & kOscillatorRingMask;
    }
    s->mParabolicPhase = static_cast<float>(phase);
    s->mParabolicSquare = static_cast<float>(square);
    s->mWriteIndex = w;
}

// 32 samples of 0.5 sin(phase + n w0) by the two-multiply recursion into the
// start of the ring memory; returns the phase after them.
double RecurseSine(float* outRing, double inPhase, double inStep)
{
    const double phase = WrapTwoPi(inPhase);
    // The recursion needs the two sines before the first output, so it starts one and two steps
    // back and its first result is sin(phase). Starting from true sines each block keeps rounding
    // errors from growing over time.
    double y1 = std::sin(phase - inStep);
    double y2 = std::sin(phase - 2.0 * inStep);
    const double twoCos = 2.0 * std::cos(inStep);
    for (int i = 0; i < kFrames; ++i)
    {
        const double y = twoCos * y1 - y2;
        outRing[i] = static_cast<float>(0.5 * y);
        y2 = y1;
        y1 = y;
    }
    // The phase is advanced from the block's start rather than recovered from the last samples, so
    // the next block can start from true sines again.
    return WrapTwoPi(phase + kFrames * inStep);
}

// Control-rate sine at the smoothed frequency.
void Oscillator_SineRecursive(Block& ioBlock)
{
    OscillatorState* const s = ioBlock.state;
    const double step = static_cast<double>(s->mFrequency) * kTwoPi * ioBlock.period;
    // The samples go to the first 32 ring places regardless of the write index, and Process reads
    // them back from there in the same block. The sine therefore has no block of delay and leaves
    // both ring indices alone.
    s->mSinePhase = static_cast<float>(RecurseSine(s->mRing, s->mSinePhase, step));
}

// Audio-rate sine, a phase step per sample (the recursion gives the same
// samples when the whole block holds one frequency).
void Oscillator_SinePhase(Block& ioBlock)
{
    OscillatorState* const s = ioBlock.state;
    const double step = kTwoPi * ioBlock.period;
    if (ioBlock.constantFrequency)
    {
        s->mSinePhase = static_cast<float>(RecurseSine(s->mRing, s->mSinePhase, step * ioBlock.freq[0]));
        return;
    }
    double phase = s->mSinePhase;
    for (int i = 0; i < kFrames; ++i)
    {
        phase = WrapTwoPi(phase);
        // The sample is taken before the phase moves, so the phase kept for the next block is that
        // of its first sample, as in the recursive version.
        s->mRing[i] = static_cast<float>(0.5 * std::sin(phase));
        phase += step * ioBlock.freq[i];
    }
    s->mSinePhase = static_cast<float>(WrapTwoPi(phase));
}

// ---------------------------------------------------------------------------
// Block helpers

bool IsVoicePressureSource(const ModuleInstance* inInstance, const Connection& inConnection)
{
    // The record is tested for null before its header is read; an instance without one does not
    // count as a voice.
    return inConnection.GetSourceBlock() == kProgInputsBlock && inConnection.GetSourcePin() == 1
           && inInstance->mRecord != nullptr
           && static_cast<const RuntimeRecordHeader*>(inInstance->mRecord)->mLevel == kModuleLevel_VOICE;
}

float VoicePressure(const ModuleInstance* inInstance)
{
    const KernelGlobals* const globals = inInstance->mGlobals;
    const int32_t voice = GetModuleInstanceVoice(inInstance);
    if (globals == nullptr || globals->mVoiceValueTables[0] == nullptr || voice >= kKernelVoiceCount)
        return 0.0f;
    return globals->mVoiceValueTables[0][voice];
}

// Sums the "FM" connections, per sample for audio sources. True when one of
// them is an audio source (the block then runs at audio rate).
bool SumFrequencyModulation(const ModuleInstance* inInstance, const Connection* inConnections,
                            PinBuffer* const* inSources, const int32_t* inPinCounts, float* outFm)
{
    std::memset(outFm, 0, kFrames * sizeof(float));
    if (inConnections == nullptr || inSources == nullptr || inPinCounts == nullptr)
        return false;
    // The connection list is packed pin by pin with this input first, so its sources begin at
    // index 0. The count is clamped so that a bad value cannot lead past the list.
    int32_t count = inPinCounts[kOscillatorInput_FM];
    count = count < 0 ? 0 : (count > kMaxConnections ? kMaxConnections : count);
    bool audio = false;
    for (int32_t n = 0; n < count; ++n)
    {
        const PinBuffer* const source = inSources[n];
        if (source == nullptr)
            continue;
        const Connection& connection = inConnections[n];
        const float amount = static_cast<float>(connection.GetAmount()) * kRawToFraction;
        // Modes 1 and 2 drop the level; no FM connection is inverted.
        const float level = connection.GetPolarity() == kConnectionPolarity_ADD ? source->mOffset : 0.0f;
        if (GetPinBufferKind(source) == kPinBufferKind_AUDIO)
        {
            // One audio source switches the whole block to audio rate, yet control sources still
            // add their constant value to every sample of the same sum.
            audio = true;
            for (int i = 0; i < kFrames; ++i)
                outFm[i] += (source->mValues[i] + level) * amount;
            continue;
        }
        // A control source contributes its first value for the whole block. For the voice pressure
        // pin, the voice's own table entry is added on top, with the same level and amount.
        float value = (source->mValues[0] + level) * amount;
        if (IsVoicePressureSource(inInstance, connection))
            value += (VoicePressure(inInstance) + level) * amount;
        for (int i = 0; i < kFrames; ++i)
            outFm[i] += value;
    }
    return audio;
}

// The first source of the "SYNC" input, or null.
const float* FindSyncSource(PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    if (inSources == nullptr || inPinCounts == nullptr || inPinCounts[kOscillatorInput_SYNC] <= 0)
        return nullptr;
    int32_t index = 0;
    // Skips the connections of all pins before this one: counts of 2, 1 and 0 give index 3.
    // Negative counts are taken as 0, and further sync sources are ignored.
    for (int pin = 0; pin < kOscillatorInput_SYNC; ++pin)
        index += inPinCounts[pin] > 0 ? inPinCounts[pin] : 0;
    if (index >= kMaxConnections || inSources[index] == nullptr)
        return nullptr;
    return inSources[index]->mValues;
}

// Puts back into range whatever a damaged or foreign state could hold, so
// no index leaves the ring and no phase runs away.
void SanitiseState(OscillatorState* ioState)
{
    // The mask works as a modulo because the ring size is a power of two, and it brings a negative
    // index into range as well.
    ioState->mWriteIndex &= kOscillatorRingMask;
    ioState->mReadIndex &= kOscillatorRingMask;
    ioState->mDcIndex &= kOscillatorRingMask;
    // The negated range test also rejects NaN. The bounds reach past -0.5 and 0.5 because a phase
    // may rest a little outside the cycle between samples.
    if (!(ioState->mSawPhase >= -1.5f && ioState->mSawPhase <= 1.5f))
        ioState->mSawPhase = 0.0f;
    if (!(ioState->mSyncPhase >= -1.5f && ioState->mSyncPhase <= 1.5f))
        ioState->mSyncPhase = 0.0f;
    if (ioState->mPulseState != 0.5f && ioState->mPulseState != -0.5f)
        ioState->mPulseState = 0.5f;
    if (!std::isfinite(ioState->mPulseCounter))
        ioState->mPulseCounter = 0.0f;
    // A phase just below 1 can round to 1.0f when it is saved. Resetting it to 0 lands on the same
    // point of the cycle, and the saved square, about 1 there, still fits.
    if (!(ioState->mParabolicPhase >= 0.0f && ioState->mParabolicPhase < 1.0f))
        ioState->mParabolicPhase = 0.0f;
    // 1 is the square that belongs to phase 0, since (2 * 0 - 1) squared is 1.
    if (!(ioState->mParabolicSquare >= 0.0f && ioState->mParabolicSquare <= 1.0f))
        ioState->mParabolicSquare = 1.0f;
    ioState->mFrequency = Limit(ioState->mFrequency, kOscillatorMinFrequency, kOscillatorMaxFrequency);
    ioState->mPreviousFrequency = Limit(ioState->mPreviousFrequency, kOscillatorMinFrequency, kOscillatorMaxFrequency);
    ioState->mPulseWidth = Limit(ioState->mPulseWidth, 0.01f, 0.99f);
    ioState->mPreviousPulseWidth = Limit(ioState->mPreviousPulseWidth, 0.01f, 0.99f);
    ioState->mGain = Limit(ioState->mGain, 0.0f, kMaxGain);
    // The triangle output is the difference of these two values, so they are reset together;
    // clearing one alone would leave an offset.
    if (!std::isfinite(ioState->mTriangleValue) || !std::isfinite(ioState->mTriangleHighPass))
    {
        ioState->mTriangleValue = 0.0f;
        ioState->mTriangleHighPass = 0.0f;
    }
    if (ioState->mTriangleDirection != 1.0f && ioState->mTriangleDirection != -1.0f)
        ioState->mTriangleDirection = 1.0f;
    if (!std::isfinite(ioState->mFilterA) || !std::isfinite(ioState->mFilterB))
    {
        ioState->mFilterA = 0.0f;
        ioState->mFilterB = 0.0f;
    }
    for (float& pink : ioState->mPink)
        if (!std::isfinite(pink))
            pink = 0.0f;
    if (!std::isfinite(ioState->mPitchNoise))
        ioState->mPitchNoise = 0.0f;
}

} // namespace
// ---------------------------------------------------------------------------
// Kernel

OscillatorState* GetOscillatorState(ModuleInstance* inInstance)
{
    // The offset holds for this module type alone. Another type lays out the bytes behind its
    // instance differently, so a mismatch gives null.
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_OSCILLATOR)
        return nullptr;
    return reinterpret_cast<OscillatorState*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t Oscillator_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    OscillatorState* const s = GetOscillatorState(ioInstance);
    if (s == nullptr || inRecord == nullptr || inGlobals == nullptr)
        return -1;

    const uint32_t counter = SeedNoiseFromCounter(inGlobals);
    // An instance that keeps its state carries on with its phases, ring and smoothed frequency,
    // with no first-block jump. The coefficients and noise states further down are set in both
    // cases.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) != 0)
    {
        s->mNoiseSeed = counter;
    }
    else
    {
        // Saved across the memset so that a restarted voice does not begin its noise from a zero
        // seed each time.
        const uint32_t noiseSeed = s->mNoiseSeed;
        std::memset(static_cast<void*>(s), 0, sizeof(OscillatorState));
        s->mNoiseSeed = noiseSeed;
        s->mWriteIndex = 0;
        s->mReadIndex = kRingLatency;
        s->mDcIndex = kDcIndexLead;
        s->mFrequency = 20.0f;
        s->mPreviousFrequency = 20.0f;
        s->mPeriod = inGlobals->mRate.mSampleRate / 20.0f;
        s->mPulseState = 0.5f;
        // These two belong together: (2 * 0.01187 - 1) squared is about 0.953. A mismatch would
        // make the first differentiated sample a click.
        s->mParabolicPhase = 0.01187f;
        s->mParabolicSquare = 0.953f;
        // A start phase from the clock so that voices do not line up; kept
        // inside the saw's cycle.
        float start = static_cast<float>(counter & 0xFFu) * 0.0038f;
        // The low byte of the counter gives 0 to 0.969. A value of 200 gives 0.76, which becomes
        // -0.24, so both falling phases start within -0.5 to 0.5.
        start = start > 0.5f ? start - 1.0f : start;
        s->mSawPhase = start;
        s->mSyncPhase = start;
        s->mPulseWidth = 0.5f;
        s->mPreviousPulseWidth = 0.5f;
        s->mGain = 1.0f;
        s->mTriangleDirection = 1.0f;
        s->mFirstBlock = 1;
    }

    const float T = inGlobals->mRate.mInverseSampleRate;
    // A fixed base raised to a multiple of the sample period gives a per-sample decay that amounts
    // to the same loss per second at any rate. At 48000 Hz the triangle leak comes to about
    // 0.9923. The coefficients depend on the rate, so a rate change needs a new bind.
    SetRecordFloat(inRecord, kOscillatorField_PITCH_NOISE_COEFFICIENT, std::pow(80.0f, -1280.0f * T));
    SetRecordFloat(inRecord, kOscillatorField_TRIANGLE_LEAK, std::pow(10.0f, -160.0f * T));
    const int32_t waveform = GetRecordInt(inRecord, kOscillatorField_WAVEFORM);
    const int32_t model = ClampModel(GetRecordInt(inRecord, kOscillatorField_MODEL));
    if (IsTriangle(waveform))
    {
        SetRecordFloat(inRecord, kOscillatorField_FILTER_A, std::pow(30.0f, -480.0f * T));
        SetRecordFloat(inRecord, kOscillatorField_FILTER_B, 1.0f);
    }
    else if (model != 0)
    {
        const float a = kModelTraits[model].filterA;
        const float b = kModelTraits[model].filterB;
        // For 1000 Hz at 48000 Hz the exponent is -1/3, which gives 0.1. An entry of 0 gives a
        // coefficient of 1, which freezes that filter's memory and lets none of the input in.
        SetRecordFloat(inRecord, kOscillatorField_FILTER_A, a > 0.0f ? std::pow(a, -16.0f * a * T) : 1.0f);
        SetRecordFloat(inRecord, kOscillatorField_FILTER_B, b > 0.0f ? std::pow(b, -16.0f * b * T) : 1.0f);
    }

    s->mPitchNoiseSeed = 0;
    s->mPitchNoise = 0.0f;
    s->mPwmPhase = 0.0f;
    s->mRestartIntegrator = 1;
    s->mWriteIndex &= kOscillatorRingMask;
    s->mReadIndex &= kOscillatorRingMask;
    // With both indices equal, the reader would take the block just written, before later steps
    // had reached back into it. Half a ring of distance restores the one-block delay.
    if (s->mReadIndex == s->mWriteIndex)
        s->mReadIndex = (s->mReadIndex + kRingLatency) & kOscillatorRingMask;
    return 0;
}

int32_t Oscillator_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                           const int32_t* inPinCounts)
{
    OscillatorState* const s = GetOscillatorState(ioInstance);
    if (s == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr)
        return 0;
    const void* const record = ioInstance->mRecord;
    const KernelGlobals* const globals = ioInstance->mGlobals;
    // Runs before anything uses the state, because the generators mask and wrap on the assumption
    // that their starting values are in range.
    SanitiseState(s);

    Block block;
    block.state = s;
    block.rate = globals->mRate.mSampleRate;
    block.period = globals->mRate.mInverseSampleRate;
    block.sync = nullptr;
    block.constantFrequency = false;
    block.dcStep = kSawDcPerHertzAt44k * kReferenceRate * block.period;
    const float T = block.period;

    // 1. Model and waveform.
    const int32_t model = ClampModel(GetRecordInt(record, kOscillatorField_MODEL));
    const ModelTraits& traits = kModelTraits[model];
    const int32_t waveform = GetRecordInt(record, kOscillatorField_WAVEFORM);
    // A new waveform counts as a first block, so frequency and pulse width jump to their targets
    // instead of gliding from values that belonged to the old sound.
    if (waveform != s->mLastWaveform)
    {
        s->mFirstBlock = 1;
        s->mRestartIntegrator = 1;
        s->mLastWaveform = waveform;
    }
    const VoiceProgramContext context = ReadVoiceProgramContext(ioInstance);

    // 2. Control inputs.
    PinFrame frames[3];
    GatherModuleInputs(ioInstance, inConnections, inSources, inPinCounts, 3, frames);
    const bool amConnected = inPinCounts != nullptr && inPinCounts[kOscillatorInput_AM] > 0;
    // With nothing connected the gain is 1. A connected source at 0 silences the oscillator, so
    // the two cases must be told apart by the pin count, not by the gathered value.
    const float am = amConnected ? Limit(frames[kOscillatorInput_AM].mValues[0], 0.0f, kMaxGain) : 1.0f;

    // 3. Pulse width.
    float pw = 1.0f - GetRecordFloat(record, kOscillatorField_WIDTH) + frames[kOscillatorInput_PWM].mValues[0];
    if (GetRecordInt(record, kOscillatorField_PWM_ON) != 0)
    {
        const double phase = WrapTwoPi(s->mPwmPhase);
        // The sine is taken at the old phase, and the phase then moves by one block's worth. The
        // factor 0.49 keeps the sweep at full amount within 0.01 to 0.99 around a width of 0.5,
        // before the tighter limit below.
        pw += static_cast<float>(std::sin(phase)) * Limit(GetRecordFloat(record, kOscillatorField_PWM_AMOUNT), 0.0f, 1.0f)
              * 0.49f;
        const float rate = Limit(GetRecordFloat(record, kOscillatorField_PWM_RATE), 0.0f, 1000.0f);
        s->mPwmPhase = static_cast<float>(WrapTwoPi(phase + rate * kTwoPi * globals->mRate.mBlockPeriodSeconds));
    }
    pw = Limit(pw, 0.01f, 0.95f);
    // Moves 30 percent of the way per block: from 0.5 towards 0.7 the width goes to 0.56, then
    // 0.602. This spreads jumps of the control over several blocks.
    s->mPulseWidth -= (s->mPulseWidth - pw) * 0.3f;

    // 4. Frequency modulation.
    bool audioRate = SumFrequencyModulation(ioInstance, inConnections, inSources, inPinCounts, block.freq);

    // 5. Pitch noise.
    float noise[kFrames] = {};
    if (model != 0)
    {
        const float c = Limit(GetRecordFloat(record, kOscillatorField_PITCH_NOISE_COEFFICIENT), 0.0f, 1.0f);
        // The result is a deviation in hertz that is added to the frequency later. A unison detune
        // of 0.2 raises the model's depth by 0.2 * 6.5 + 1 = 2.3, and the square gets about a
        // tenth of it.
        const float depth = (context.mUnisonDetune * 1.3f * 5.0f + 1.0f) * traits.pitchNoise
                            * (waveform == kOscillatorWaveform_SQUARE ? 0.099f : 1.0f);
        uint32_t seed = s->mPitchNoiseSeed;
        float n = s->mPitchNoise;
        for (int i = 0; i < kFrames; ++i)
        {
            seed = NextNoiseSeed(seed);
            // White noise smoothed by a one-pole filter whose coefficient was made in
            // Oscillator_Bind. All 32 values are computed even at control rate, where just the
            // first is used, so the noise moves at the same speed on both paths.
            n = FlushDenormal(NoiseSeedToFloat(seed) * (1.0f - c) + n * c);
            noise[i] = n * depth;
        }
        s->mPitchNoiseSeed = seed;
        s->mPitchNoise = n;
    }

    // 6. Frequency.
    const float range = GetRecordFloat(record, kOscillatorField_RANGE);
    const bool lowRange = range == kOscillatorLowRange;
    const float factor = Limit(GetRecordFloat(record, kOscillatorField_FREQUENCY_FACTOR), 0.0f, 1.0e6f);
    const float base = (lowRange ? 0.06f : 1.0f) * context.mTuningFrequency * factor;
    if (audioRate)
    {
        // Replaces each modulation sum with a frequency in place. A modulation of 0.25 is 12
        // semitones. Voice and unison detune are not applied on this path, in contrast to the one
        // below.
        for (int i = 0; i < kFrames; ++i)
            block.freq[i] = Limit(SemitonesToRatio(block.freq[i] * 48.0f) * base + noise[i], kOscillatorMinFrequency,
                                  kOscillatorMaxFrequency);
    }
    else
    {
        const int32_t voice = GetModuleInstanceVoice(ioInstance);
        int32_t ordinal = static_cast<const RuntimeRecordHeader*>(record)->mInstance;
        ordinal = ordinal < 8 ? ordinal : 8;
        // Multiplying by 7 modulo 32 gives 32 neighbouring voices different, scattered offsets:
        // voice 0 gets -1 and voice 1 gets -0.5625, times 0.159 semitones at full voice detune.
        // The second term spreads oscillators in the same way over -1, 0.5, 0 and -0.5. Only
        // freq[0] becomes a frequency here; the other entries still hold modulation sums.
        const float semitones = static_cast<float>((voice * 7) % 32 - 16) * 0.0625f * context.mVoiceDetune * 0.6f
                                    * 0.265f
                                + context.mUnisonDetune * 2.6f * static_cast<float>((ordinal * 7) % 4 - 2) * 0.5f
                                      * 0.06f
                                + block.freq[0] * 48.0f;
        block.freq[0] = Limit(SemitonesToRatio(semitones) * base + noise[0], kOscillatorMinFrequency,
                              kOscillatorMaxFrequency);
    }
    const float f0 = block.freq[0];

    // 7. Smoothing.
    s->mPreviousFrequency = s->mFrequency;
    // Covers 80 percent of the distance per block, so 100 Hz heading for 200 Hz reaches 180. The
    // old value was saved just before, because the control-rate generators glide from it.
    s->mFrequency -= (s->mFrequency - f0) * 0.8f;
    if (s->mFirstBlock != 0)
    {
        // Without this, a new note or waveform would sweep in from whatever frequency the state
        // held.
        s->mFrequency = f0;
        s->mPreviousFrequency = f0;
        s->mPreviousPulseWidth = s->mPulseWidth;
    }
    s->mPulseWidth = Limit(s->mPulseWidth + noise[0] * 0.001f, 0.01f, 0.99f);
    // A half-width pulse spends equal times high and low, which is what makes its integral a
    // symmetric triangle. This overrides the modulated width.
    if (IsTriangle(waveform))
        s->mPulseWidth = 0.5f;

    // 8. Path and sync.
    if (!audioRate && (model == 0 || IsTriangle(waveform)))
    {
        // Model 0 and the triangles use the per-sample generators even without audio modulation.
        // Filling the array gives them, the triangle integrator and the sync output a valid
        // frequency at every sample. The value is the unsmoothed one.
        for (int i = 1; i < kFrames; ++i)
            block.freq[i] = f0;
        audioRate = true;
        block.constantFrequency = true;
    }
    block.sync = FindSyncSource(inSources, inPinCounts);
    const bool sync = block.sync != nullptr;

    // 9. Generator.
    s->mPeriod = block.rate / s->mPreviousFrequency;
    const bool controlSaw = !audioRate && waveform == kOscillatorWaveform_SAW;
    bool generated = true;
    // From here audioRate means that freq[] is filled with frequencies, not that an audio source
    // is connected. Sync changes the generator for saw and square; sine and triangles run free of
    // it.
    switch (waveform)
    {
    case kOscillatorWaveform_SAW:
        if (!audioRate)
            sync ? Oscillator_SawBlepSync(block) : Oscillator_SawBlep(block);
        else
            sync ? Oscillator_SawBlepSyncPerSample(block) : Oscillator_DpwSaw(block);
        break;
    case kOscillatorWaveform_SQUARE:
        if (!audioRate)
            sync ? Oscillator_PulseBlepSync(block) : Oscillator_PulseBlep(block);
        else
            sync ? Oscillator_PulseBlepSyncPerSample(block) : Oscillator_DpwPulse(block);
        break;
    case kOscillatorWaveform_SINE:
        audioRate ? Oscillator_SinePhase(block) : Oscillator_SineRecursive(block);
        break;
    case kOscillatorWaveform_TRI:
    case kOscillatorWaveform_TRI_SAW:
        Oscillator_DpwPulse(block);
        break;
    default:
        generated = false;
        break;
    }
    if (generated && !controlSaw)
        s->mDcIndex = (s->mDcIndex + kFrames) & kOscillatorRingMask;

    // 10. Output with the gain ramp.
    float out[kFrames];
    float gains[kFrames];
    const float gainStep = (am - s->mGain) * kInverseFrames;
    // The first sample is already one step on and the last one reaches the new gain, so the next
    // block continues from there without repeating a value.
    for (int i = 0; i < kFrames; ++i)
        gains[i] = s->mGain + gainStep * static_cast<float>(i + 1);
    bool written = true;
    switch (waveform)
    {
    case kOscillatorWaveform_SAW:
    case kOscillatorWaveform_SQUARE:
    case kOscillatorWaveform_TRI:
    case kOscillatorWaveform_TRI_SAW:
    {
        // Triangles stay untrimmed because their ring holds the pulse that is about to be
        // integrated, not the finished sound.
        const float trim = IsTriangle(waveform) ? 1.0f : traits.levelTrim;
        ReadRingBlock(s->mRing, s->mReadIndex, gains, trim, out);
        // Reader and writer both move one block for these waveforms, and neither moves for sine or
        // noise, so the distance set in Oscillator_Bind holds across waveform changes.
        s->mReadIndex = (s->mReadIndex + kFrames) & kOscillatorRingMask;
        break;
    }
    case kOscillatorWaveform_SINE:
        for (int i = 0; i < kFrames; ++i)
            out[i] = s->mRing[i] * gains[i];
        break;
    case kOscillatorWaveform_WHITE_NOISE:
    {
        uint32_t seed = s->mNoiseSeed;
        for (int i = 0; i < kFrames; ++i)
        {
            seed = NextNoiseSeed(seed);
            out[i] = NoiseSeedToFloat(seed) * 0.3f * gains[i];
        }
        s->mNoiseSeed = seed;
        break;
    }
    case kOscillatorWaveform_PINK_NOISE:
    {
        uint32_t seed = s->mNoiseSeed;
        float b0 = s->mPink[0];
        float b1 = s->mPink[1];
        float b2 = s->mPink[2];
        for (int i = 0; i < kFrames; ++i)
        {
            seed = NextNoiseSeed(seed);
            const float white = NoiseSeedToFloat(seed) * 0.3f;
            // Three one-pole filters with slow, medium and fast decay, added to some direct white
            // noise, approximate the 3 dB per octave fall of pink noise. Their memories are kept
            // in the state so that blocks join without a break.
            b0 = FlushDenormal(0.99765f * b0 + 0.099046f * white);
            b1 = FlushDenormal(0.963f * b1 + 0.2965164f * white);
            b2 = FlushDenormal(0.57f * b2 + 1.0526913f * white);
            out[i] = (b0 + b1 + b2 + 0.1848f * white) * gains[i] * 0.125f;
        }
        s->mNoiseSeed = seed;
        s->mPink[0] = b0;
        s->mPink[1] = b1;
        s->mPink[2] = b2;
        break;
    }
    default:
        // An unknown waveform leaves out[] unset, and this flag stops it from being copied to the
        // pin.
        written = false;
        break;
    }

    // 11. Model tone filter.
    const bool filtered = waveform == kOscillatorWaveform_SAW || waveform == kOscillatorWaveform_SQUARE
                          || waveform == kOscillatorWaveform_SINE || waveform == kOscillatorWaveform_WHITE_NOISE
                          || waveform == kOscillatorWaveform_PINK_NOISE;
    if (model != 0 && filtered)
    {
        const float A = Limit(GetRecordFloat(record, kOscillatorField_FILTER_A), 0.0f, 1.0f);
        const float B = Limit(GetRecordFloat(record, kOscillatorField_FILTER_B), 0.0f, 1.0f);
        float a = s->mFilterA;
        float b = s->mFilterB;
        for (int i = 0; i < kFrames; ++i)
        {
            const float x = out[i];
            a = FlushDenormal((1.0f - A) * x + A * a);
            b = FlushDenormal((1.0f - B) * x + B * b);
            // x - b is a high-pass and a is a low-pass, mixed with the model's weights. For a
            // steady input both memories settle at x, so model 1 ends at -0.7 * x, while a sudden
            // change passes mainly through mixJ.
            out[i] = (x - b) * traits.mixJ + traits.mixI * a;
        }
        s->mFilterA = a;
        s->mFilterB = b;
    }

    // 12. A new range restarts the triangle.
    const int32_t rangeWhole = static_cast<int32_t>(Limit(range, -10000.0f, 10000.0f));
    // Whole numbers are compared, so a change within the same whole range value does not restart
    // the triangle. The limit comes before the cast because converting an out-of-range float to an
    // integer is undefined.
    if (rangeWhole != s->mLastRange)
    {
        s->mTriangleValue = 0.0f;
        s->mLastRange = rangeWhole;
    }

    // 13. Triangles.
    if (IsTriangle(waveform))
    {
        float value = s->mTriangleValue;
        if (!lowRange)
        {
            float hp = s->mTriangleHighPass;
            if (s->mRestartIntegrator != 0)
            {
                value -= hp;
                hp = 0.0f;
            }
            const float G = Limit(GetRecordFloat(record, kOscillatorField_TRIANGLE_LEAK), 0.0f, 1.0f);
            // The slope shrinks as the sample rate grows, because more samples then add up in each
            // half period.
            const float slope = kTriangleSlope * T;
            for (int i = 0; i < kFrames; ++i)
            {
                // Integrates the gain-ramped pulse read from the ring. Weighting by frequency
                // cancels the longer half periods of low notes: a pulse of 0.375 gains 84.81 *
                // 0.375 / 2 = 15.9 per half period, so it swings about 7.95 each way, or 0.66
                // after the output scale and before the leak. That leaves some room below the 0.75
                // limit.
                value += block.freq[i] * slope * out[i];
                hp = FlushDenormal(G * hp + (1.0f - G) * value);
                out[i] = Limit((value - hp) * kTriangleOutputScale, -kTriangleLimit, kTriangleLimit);
            }
            // Moving both by the same amount leaves the output as it is and
            // keeps the integrator from drifting.
            value -= hp;
            s->mTriangleHighPass = 0.0f;
        }
        else
        {
            float direction = s->mTriangleDirection;
            // A direct ramp without band limiting, which ignores the pulse in out[]. At 480 Hz and
            // 48000 Hz the step is 0.02, so the rise from -0.5 to 0.5 takes 50 samples and the
            // full cycle 100.
            const float step = s->mFrequency * T * 2.0f;
            for (int i = 0; i < kFrames; ++i)
            {
                value += direction * step;
                if (value >= 0.5f)
                {
                    // Reflects the overshoot so that the period keeps its fractional length: 0.51
                    // turns into 0.49 on the way down. The limit covers a step so large that the
                    // reflection would pass the other end.
                    value = Limit(1.0f - value, -0.5f, 0.5f);
                    direction = -1.0f;
                }
                else if (value <= -0.5f)
                {
                    value = Limit(-1.0f - value, -0.5f, 0.5f);
                    direction = 1.0f;
                }
                out[i] = value * gains[i];
            }
            s->mTriangleDirection = direction;
        }
        s->mTriangleValue = value;

        float mix = 0.0f;
        if (waveform == kOscillatorWaveform_TRI)
            mix = model == 1 ? 0.02f : (model == 3 ? -0.005f : 0.0f);
        else
            mix = model == 7 ? 0.4f : (model == 3 ? -0.14f : 0.0f);
        // Uses the first saw that Oscillator_DpwPulse left in the block, which has no gain applied
        // yet, hence the gains here. Both triangle waveforms run that generator, so the array is
        // filled whenever this is reached.
        if (model != 0 && mix != 0.0f)
            for (int i = 0; i < kFrames; ++i)
                out[i] += mix * block.saw1[i] * 2.0f * gains[i];
    }

    PinBuffer* const audio = OutputPin(ioInstance, kOscillatorOutput_AUDIO);
    if (IsWritable(audio))
    {
        if (written)
            std::memcpy(audio->mValues, out, sizeof(out));
        // The offset follows the gain even when no samples were written. Modulation inputs that
        // add the source's level read it from here.
        audio->mOffset = am * 0.5f;
    }

    // 14. "SYNC" output: where in each sample a cycle restarts.
    PinBuffer* const syncOut = OutputPin(ioInstance, kOscillatorOutput_SYNC);
    if (IsWritable(syncOut))
    {
        // A separate falling phase, which an incoming sync does not touch. It runs for every
        // waveform, including noise, so this output can drive another oscillator whatever is being
        // heard.
        float phase = s->mSyncPhase;
        for (int i = 0; i < kFrames; ++i)
        {
            // On the control path the entries after freq[0] still hold modulation sums, so the
            // smoothed frequency has to be used there.
            const float f = audioRate ? block.freq[i] : s->mFrequency;
            const float before = phase - f * T;
            float value = 0.0f;
            if (before < -0.5f)
            {
                // Converts the overshoot into 1/64 samples as the saw restart does: 0.003 of a
                // cycle with a period of 6400 gives 19.2. This is the scale SyncOffset expects at
                // the receiving oscillator, where 0 means no restart.
                const float period64 = std::floor(block.rate / f * kOscillatorStepPhases);
                // Rounding (and a frequency that moved inside the sample) can
                // land a hair past one sample; readers expect 0..64.
                value = std::min ((-0.5f - before) * period64, kSyncOffsetLimit);
                phase = before + 1.0f;
            }
            else
                phase = before;
            syncOut->mValues[i] = value;
        }
        s->mSyncPhase = phase;
    }

    // 15. End of block.
    s->mFirstBlock = 0;
    s->mRestartIntegrator = 0;
    s->mPreviousPulseWidth = s->mPulseWidth;
    // The ramp ended on this gain, so the next one starts from it.
    s->mGain = am;
    return 0;
}

void RegisterOscillatorKernels()
{
    ModuleOperations operations;
    operations.mBind = &Oscillator_Bind;
    operations.mProcess = &Oscillator_Process;
    RegisterModuleOperations(kModuleTypeId_OSCILLATOR, operations);
}

} // namespace CORVANE_ZELKO_NUVO

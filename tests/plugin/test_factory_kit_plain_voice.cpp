// The factory kit played through the engine's frequency shifter and
// amplifier, and again through a plain per-sample form of each kept here
// (every section and running value flushed on its own, one sample at a
// time, no block tricks): the two renders agree within 1e-6 on every output.
// And with the voices ending once silent for good (a voice whose sample has
// ended and whose shifters and amplifiers have settled) or rendered in full
// until their envelopes end, the renders are the same bits, as they are with
// either of the shifters' vector forms, and with the voices' shifters
// side by side or each alone.

#include "plugin_test_support.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "engine/modules/amplifier.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/frequency_shifter.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "engine/program/program_base.h"
#include "engine/program/voice.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/vek_software_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Returns an empty File when VEK_BUILD_DIR is unset, so a run outside the build meets the tests'
// check for the library's first preset file before it renders anything.
juce::File FactoryLibrary()
{
    const char* build = std::getenv ("VEK_BUILD_DIR");
    return build != nullptr ? juce::File (juce::String (build)).getChildFile ("factory-library") : juce::File();
}

// A NaN fails the first comparison and comes back as inLow, where std::clamp would hand the NaN
// on. Limit (NaN, 0, 1) is 0, so a bad record field cannot spread into the running state.
float Limit (float inValue, float inLow, float inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

float Amount (const Connection& inConnection)
{
    return static_cast<float> (inConnection.GetAmount()) * kRawToFraction;
}

// A null globals pointer, a zero or negative rate, a NaN and anything from 1e7 up all give 44100,
// so the divisions by the rate below stay finite.
float Rate (const KernelGlobals* inGlobals)
{
    const float rate = inGlobals != nullptr ? inGlobals->mRate.mSampleRate : 0.0f;
    return rate > 0.0f && rate < 1e7f ? rate : 44100.0f;
}

// Without globals the tails are ended, so the plain forms clear their settled state unless the
// flag says otherwise.
bool EndsTails (const KernelGlobals* inGlobals)
{
    return inGlobals == nullptr || inGlobals->mEndQuietTails;
}

// The state starts at the first byte after the ModuleInstance header. The caller picks the type
// and nothing checks it, so bind and process of one module must name the same State.
template <typename State>
State* Payload (ModuleInstance* inInstance)
{
    return reinterpret_cast<State*> (reinterpret_cast<uint8_t*> (inInstance) + sizeof (ModuleInstance));
}

// ---------------------------------------------------------------------------
// The frequency shifter, one sample at a time.

struct PlainShifterState
{
    // Bind leaves these pointers alone and process only reads them. They are wired from outside
    // through this layout, so they must keep their place at the start of the state.
    PinBuffer* pins[kBodShiftOutputCount];
    // The oscillator's two values, a sine-like pair a quarter turn apart, stepped once per sample
    // and carried from block to block.
    float s, c;
    // Row 0 is the in-phase chain and row 1 the quadrature chain. Both are fed the same input and
    // differ only in their coefficients.
    BodShiftSection chains[2][kBodShiftSections];
};

int32_t PlainShifterBind (ModuleInstance* ioInstance, void* inRecord, int32_t inVoice, int32_t inType,
                          KernelGlobals* inGlobals)
{
    if (BindModuleCommon (ioInstance, inRecord, inVoice, inType, inGlobals) == nullptr || inRecord == nullptr)
        return -1;
    auto* const state = Payload<PlainShifterState> (ioInstance);
    // A bind that carries the keep-state flag goes on with the old oscillator phase and chain
    // contents. Any other bind starts from the same fixed point, which makes two renders
    // comparable.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        // This start puts the orbit value s^2 + c^2 - k s c at exactly 0.25 for every k, the value
        // process steers back to after each block.
        state->s = 0.5f;
        state->c = 0.0f;
        std::memset (state->chains, 0, sizeof (state->chains));
    }
    return 0;
}

// Runs one sample through first-order all-pass sections in series, each computing out = (in + last
// out) * coefficient - last in. From a cleared section with coefficient 0.5, the inputs 1, 0 give
// 0.5 and then (0 + 0.5) * 0.5 - 1 = -0.75.
float PlainChain (BodShiftSection* ioSections, const float* inCoefficients, float inValue)
{
    for (int i = 0; i < kBodShiftSections; ++i)
    {
        const float out = FlushDenormal ((inValue + ioSections[i].mLastOut) * inCoefficients[i] - ioSections[i].mLastIn);
        // Both history values must be stored before inValue is overwritten, since the section
        // remembers its own input and the next section takes this output as its input. The output
        // is flushed first because it feeds back.
        ioSections[i] = BodShiftSection { inValue, out };
        inValue = out;
    }
    return inValue;
}

int32_t PlainShifterProcess (ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                             const int32_t* inPinCounts)
{
    auto* const state = Payload<PlainShifterState> (ioInstance);
    const void* const record = ioInstance->mRecord;
    if (record == nullptr)
        return 0;
    float scratch[kBodShiftOutputCount][kPinBufferAudioValues];
    float* outputs[kBodShiftOutputCount];
    // An output that nobody can write to gets a scratch row, so the sample loop can store all
    // three outputs without testing pins on every sample.
    for (int pin = 0; pin < kBodShiftOutputCount; ++pin)
        outputs[pin] = IsWritablePin (state->pins[pin]) ? state->pins[pin]->mValues : scratch[pin];
    int32_t counts[kBodShiftInputCount];
    BoundPinCounts (inPinCounts, kBodShiftInputCount, counts);
    const PinBuffer* const input = inConnections != nullptr && counts[0] > 0 ? inSources[0] : nullptr;
    // With no input the outputs are zeroed, since downstream readers would otherwise see the
    // previous block. The oscillator and the chains stand still meanwhile and resume where they
    // were.
    if (input == nullptr)
    {
        for (float* out : outputs)
            std::memset (out, 0, sizeof (float) * kPinBufferAudioValues);
        return 0;
    }
    const float amount = Amount (inConnections[0]);
    // Connections lie pin after pin in one array, so each pin's first index is the sum of the
    // counts before it. Counts of 1, 2, 1 put the second pin's connections at 1 and the third's at
    // 3.
    const int32_t fmFirst = counts[0];
    const int32_t amFirst = fmFirst + counts[1];
    const bool fmConnected = counts[1] > 0;
    const bool amConnected = counts[2] > 0;
    float fm = 0.0f;
    if (fmConnected || amConnected)
    {
        PinFrame frames[2];
        // Gathers the second and third pins together, though only the first value of the first
        // frame is used. The modulation is therefore one value per block, and a non-finite one
        // counts as 0.
        GatherModuleInputs (ioInstance, inConnections + fmFirst, inSources + fmFirst, counts + 1, 2, frames);
        fm = fmConnected ? FiniteOrZero (frames[0].mValues[0]) : 0.0f;
    }
    // The depth is the amount set on the pin's first connection, not the signal arriving through
    // it. Unconnected, it is 1.
    const float depth = amConnected ? Amount (inConnections[amFirst]) : 1.0f;
    const float rate = Rate (ioInstance->mGlobals);
    // The step is worked out once and held for the whole block. The orbit check after the loop
    // relies on that, because its formula contains the same k.
    const float k = BodShift_OscillatorStep (
        BodShift_ShiftFrequency (record, rate, fmConnected || amConnected, fm, depth), rate);
    const float mix = Limit (GetRecordFloat (record, kBodShiftField_MIXTURE), 0.0f, 1.0f);
    bool silent = true;
    for (int n = 0; n < kPinBufferAudioValues; ++n)
    {
        const float raw = input->mValues[n] * amount;
        // A NaN has to be caught before Limit, which would turn it into -1e6 and send a huge step
        // through the chains. Infinities are left to Limit and become plus or minus 1e6.
        const float x = raw == raw ? Limit (raw, -1.0e6f, 1.0e6f) : 0.0f;
        // Stays true only if each sample of the block is exactly zero after scaling; a single tiny
        // value keeps the tails running.
        silent = silent && x == 0.0f;
        // The order matters: c is advanced with the s just updated. That keeps the pair on a
        // closed orbit, whereas stepping both from the old values would multiply s^2 + c^2 by 1 +
        // k^2 on every sample.
        state->s -= k * state->c;
        state->c += k * state->s;
        const float i = PlainChain (state->chains[0], kBodShiftInPhaseCoefficients, x);
        const float q = PlainChain (state->chains[1], kBodShiftQuadratureCoefficients, x);
        // The two products are the same in both outputs and only the sign of the quadrature one
        // differs, which gives the two opposite shifts.
        const float a = state->c * q + state->s * i;
        const float b = state->s * i - state->c * q;
        outputs[kBodShiftOutput_A][n] = a;
        outputs[kBodShiftOutput_B][n] = b;
        // A linear crossfade: a mixture of 0 is output A alone, 1 is output B alone, and 0.5
        // leaves s * i, as the quadrature parts cancel.
        outputs[kBodShiftOutput_MIX][n] = (1.0f - mix) * a + mix * b;
    }
    // Tails are cut only at the end of a block, after the outputs are written, so the decision
    // never changes samples already rendered.
    if (silent && EndsTails (ioInstance->mGlobals))
    {
        bool quiet = true;
        // Each section of both chains has to be below the limit in both its values. Clearing one
        // chain while the other still rings would upset the balance between the two outputs.
        for (const auto& chain : state->chains)
            for (const BodShiftSection& section : chain)
                quiet = quiet && std::fabs (section.mLastIn) <= kQuietTailEnd && std::fabs (section.mLastOut) <= kQuietTailEnd;
        if (quiet)
            std::memset (state->chains, 0, sizeof (state->chains));
    }
    // The oscillator's orbit, s^2 + c^2 - k s c, held near 0.25.
    const float invariant = state->s * state->s + state->c * state->c - k * state->s * state->c;
    // Written as a negated comparison so that a NaN also lands here. A collapsed or non-finite
    // orbit cannot be scaled back, so the oscillator restarts from its bind values.
    if (! (invariant > 1.0e-6f) || ! std::isfinite (invariant))
    {
        state->s = 0.5f;
        state->c = 0.0f;
    }
    else if (std::fabs (invariant - 0.25f) > 0.0025f)
    {
        // Corrects only a drift of more than one percent. Scaling both values by the same factor
        // restores the amplitude and keeps the phase: an orbit value of 0.26 gives sqrt (0.25 /
        // 0.26), about 0.981.
        const float scale = std::sqrt (0.25f / invariant);
        state->s *= scale;
        state->c *= scale;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The amplifier, one frame at a time (its state is the engine's: the voice
// hands it the mix buffers).

int32_t PlainVcaBind (ModuleInstance* ioInstance, void* inRecord, int32_t inVoice, int32_t inType,
                      KernelGlobals* inGlobals)
{
    if (BindModuleCommon (ioInstance, inRecord, inVoice, inType, inGlobals) == nullptr || inRecord == nullptr)
        return -1;
    VcaState* const state = Payload<VcaState> (ioInstance);
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0)
    {
        // 0.75 is what the pan law in process gives each side at the centre, so these are the
        // centred gains.
        state->mLastLeft = state->mLastRight = 0.75f;
        state->mDcState = 0.0f;
        // The per-sample decay of the follower that tracks the input's offset. At 44100 it is
        // 4^(-64 / 44100), about 0.998, and its complement is about 0.002, so a steady input is
        // followed with a gain of one.
        state->mDcCoefficient = std::pow (4.0f, -64.0f / Rate (inGlobals));
        state->mDcComplement = 1.0f - state->mDcCoefficient;
        state->mOutGain = Limit (GetRecordFloat (inRecord, kVcaField_OUT_GAIN), 0.0f, kVcaMaxOutGain);
        state->mMixLeft = state->mMixRight = nullptr;
    }
    // These are set even when the state is kept. A rebound voice keeps its follower, output gain
    // and mix pointers but begins its gain and level afresh, and the first-block flag makes
    // process skip the ramps from old targets.
    state->mGain = 0.0f;
    state->mLastTarget = 0.0f;
    state->mLevel = Limit (GetRecordFloat (inRecord, kVcaField_LEVEL), 0.0f, 1.0f);
    state->mFirstBlock = 1;
    return 0;
}

int32_t PlainVcaProcess (ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts)
{
    VcaState* const state = Payload<VcaState> (ioInstance);
    const void* const record = ioInstance->mRecord;
    if (record == nullptr || inConnections == nullptr || inSources == nullptr || GetRecordInt (record, kVcaField_ENABLED) == 0)
        return 0;
    int32_t counts[kVcaInputCount];
    BoundPinCounts (inPinCounts, kVcaInputCount, counts);
    // Nothing is heard without a source, with a zero amount or before the mix buffers have been
    // handed over. Returning here leaves the level, gain and first-block flag as they were, so the
    // first block that sounds still counts as the first.
    if (counts[0] == 0 || inSources[0] == nullptr || inConnections[0].GetAmount() == 0 || state->mMixLeft == nullptr
        || state->mMixRight == nullptr)
        return 0;
    const float amount = Amount (inConnections[0]);
    const float* const source = inSources[0]->mValues;
    PinFrame frames[kVcaInputCount - 1];
    // The audio pin is left out, so a pin's frame sits one below its pin number: frames[0] is the
    // envelope, frames[1] the amplitude modulation and frames[2] the pan.
    GatherModuleInputsByGroup (ioInstance, inConnections + counts[0], inSources + counts[0], counts + 1,
                               kVcaInputCount - 1, frames);

    const float levelTarget = Limit (GetRecordFloat (record, kVcaField_LEVEL), 0.0f, 1.0f);
    const float lastLevel = state->mLevel;
    // The level covers a fifth of the remaining distance per block. Going from 0 to a target of 1
    // it reaches 0.2, then 0.36.
    const float level = FlushDenormal (lastLevel + (levelTarget - lastLevel) * 0.2f);
    state->mLevel = level;
    // Gain targets at the borders of the groups: knots[0] is where the block starts and knots[g +
    // 1] is where group g ends.
    float knots[kPinFrameValues + 1];
    for (int g = 0; g < kPinFrameValues; ++g)
    {
        // An unconnected envelope counts as fully open and an unconnected modulation as none,
        // leaving the level alone as the target.
        const float e = counts[kVcaInput_ENV] > 0 ? FiniteOrZero (frames[0].mValues[g]) : 1.0f;
        const float a = counts[kVcaInput_AM] > 0 ? FiniteOrZero (frames[1].mValues[g]) : 0.0f;
        const float l = lastLevel + (level - lastLevel) * (g + 1) * 0.25f;
        // The modulation acts as a factor of 4a + 1, so 0.25 doubles the gain and -0.25 silences
        // it. The level term moves in quarters from the last block's value to the new one.
        knots[g + 1] = Limit ((a * 4.0f + 1.0f) * e * l, -1e4f, 1e4f);
    }
    float g = state->mGain;
    // A first block starts with the gain already at its first target, so the attack is not
    // softened by a climb from zero. Later blocks continue from the knot where the previous one
    // ended.
    if (state->mFirstBlock != 0)
        g = knots[0] = knots[1];
    else
        knots[0] = state->mLastTarget;
    if (std::fabs (g) <= 1e-10f)
        g = 0.0f;
    state->mLastTarget = knots[kPinFrameValues];

    // Read once before the loop, because the mode is cleared at the end of this same call.
    const bool fading = Vca_GetMode (ioInstance) == kVcaMode_FAST_RELEASE;
    const float c = state->mDcCoefficient;
    float lp = state->mDcState;
    // Taken before the loop changes the follower. The tail may be cut only if the follower was
    // quiet at the start of the block as well as at its end.
    const bool quietFollower = std::fabs (lp) <= kQuietTailEnd;
    bool silent = quietFollower;
    for (int i = 0; i < kKernelBlockFrames; ++i)
        silent = silent && FiniteOrZero (source[i]) * amount == 0.0f;
    // With zero input and an empty follower each output sample is zero, so the mix can be skipped.
    // The gain still moves in the loop, so the voice resumes with the same gain it would have had.
    const bool atRest = silent && lp == 0.0f;
    constexpr int kGroupFrames = kKernelBlockFrames / kPinFrameValues;
    float y[kKernelBlockFrames];
    for (int i = 0; i < kKernelBlockFrames; ++i)
    {
        const int group = i / kGroupFrames;
        // The +1 makes each group's last frame land exactly on its closing knot. With 8 frames per
        // group, the first is at 1/8 of the way and the eighth at 8/8.
        const float target = knots[group] + (knots[group + 1] - knots[group]) * (static_cast<float> (i % kGroupFrames + 1) / kGroupFrames);
        const float in = FiniteOrZero (source[i]) * amount;
        // The gain closes one percent of the distance to the target per sample, which smooths the
        // corners between the knots.
        g = FlushDenormal (g + (target - g) * 0.01f);
        lp = atRest ? 0.0f : FlushDenormal (lp * c + in * state->mDcComplement);
        // The follower is updated with the current sample first, then subtracted, which removes a
        // constant offset from the signal before the gain is applied.
        y[i] = (in - lp) * g * 0.5f;
        // A half-cosine fade over the block: factor 1 at the first frame, 0.5 halfway, and close
        // to 0 at the last.
        if (fading)
            y[i] *= (std::cos (static_cast<float> (i) * 3.14159265358979323846f / kKernelBlockFrames) + 1.0f) * 0.5f;
        y[i] = FlushDenormal (y[i]);
    }
    // Drops what is left of the follower once input and follower are both quiet, so that the next
    // silent block finds it at exactly zero and counts as at rest.
    if (! atRest && silent && std::fabs (lp) <= kQuietTailEnd && EndsTails (ioInstance->mGlobals))
        lp = 0.0f;
    state->mDcState = lp;
    state->mGain = g;

    // Uses the last pan value of the block, doubled and added to the record's own pan. The sum is
    // limited again, as the squares below assume a range of -0.5 to 0.5.
    const float p = Limit (FiniteOrZero (frames[2].mValues[kPinFrameValues - 1]) * 2.0f
                               + Limit (GetRecordFloat (record, kVcaField_PAN), -0.5f, 0.5f),
                           -0.5f, 0.5f);
    // Fully left (-0.5) gives 1 and 0, the centre gives 0.75 on both sides, and fully right gives
    // 0 and 1.
    const float left = 1.0f - (p + 0.5f) * (p + 0.5f);
    const float right = 1.0f - (p - 0.5f) * (p - 0.5f);
    // On a first block the pan starts in place instead of gliding from the centred gains or from a
    // previous note's position.
    if (state->mFirstBlock != 0)
    {
        state->mLastLeft = left;
        state->mLastRight = right;
    }
    const float lastOutGain = state->mOutGain;
    const float outGain = lastOutGain + (Limit (GetRecordFloat (record, kVcaField_OUT_GAIN), 0.0f, kVcaMaxOutGain) - lastOutGain) * 0.25f;
    state->mOutGain = outGain;
    for (int i = 0; ! atRest && i < kKernelBlockFrames; ++i)
    {
        // Starts at 0 and stops one step short of 1, so the new gains are reached on the next
        // block's first frame and no value is played twice.
        const float t = static_cast<float> (i) * (1.0f / kKernelBlockFrames);
        const float gainNow = lastOutGain + (outGain - lastOutGain) * t;
        // Adds to the buffers, since other voices share them; an assignment would erase what they
        // have mixed so far.
        state->mMixLeft[i] += y[i] * (state->mLastLeft + (left - state->mLastLeft) * t) * gainNow;
        state->mMixRight[i] += y[i] * (state->mLastRight + (right - state->mLastRight) * t) * gainNow;
    }
    // Stored only after the mix loop, which still ramps from the old values.
    state->mLastLeft = left;
    state->mLastRight = right;
    state->mFirstBlock = 0;
    if (fading)
    {
        // The fade lasts one block. Clearing just the mode bits keeps the rest of the packed word,
        // and a zero gain means the voice does not come back at its old loudness.
        ioInstance->mPackedWord = (ioInstance->mPackedWord & ~kModuleModeMask) | kVcaMode_NONE;
        state->mGain = 0.0f;
    }
    return 0;
}

// The plain forms stand in for the engine's until the scope ends.
struct PlainVoiceModules
{
    // Registers bind and process as a pair for each module. They must be swapped together, because
    // the plain shifter's process reads a state that only its own bind lays out.
    PlainVoiceModules()
    {
        ModuleOperations shifter;
        shifter.mBind = &PlainShifterBind;
        shifter.mProcess = &PlainShifterProcess;
        RegisterModuleOperations (kModuleTypeId_BOD_SHIFT, shifter);
        ModuleOperations vca;
        vca.mBind = &PlainVcaBind;
        vca.mProcess = &PlainVcaProcess;
        RegisterModuleOperations (kModuleTypeId_VCA, vca);
    }
    // Registration is not tied to one processor, so the engine's own kernels have to be put back
    // or later renders would use the plain forms too.
    ~PlainVoiceModules()
    {
        RegisterBodShiftKernels();
        RegisterVcaKernels();
    }
};

// Eight seconds of the factory kit: its pattern under the host's transport
// and every pad struck by the host on each sixteenth, with rests long enough
// for every tail to end; all 34 outputs, channel after channel per block.
// The kit's pads in 16ths, two seconds on and two off; with inOneBurst only
// the first pad's hit plays and eight seconds follow it.
std::vector<float> RenderFactoryKit (VekAudioProcessor& ioProcessor, int inHostBlock, bool inPlain,
                                     bool inOneBurst = false)
{
    QuarterNoteHead head;
    ioProcessor.setPlayHead (&head);
    ioProcessor.prepareToPlay (44100.0, inHostBlock);
    std::unique_ptr<PlainVoiceModules> plain;
    // Held by a pointer so that the swap can be conditional and still last until the function
    // returns, covering every block rendered here.
    if (inPlain)
        plain = std::make_unique<PlainVoiceModules>();
    constexpr int kSixteenth = 44100 / 8;
    constexpr int kFrames = 44100 * 8;
    juce::AudioBuffer<float> buffer (34, inHostBlock);
    std::vector<float> out;
    out.reserve (static_cast<size_t> (kFrames) * 34);
    for (int done = 0; done < kFrames; done += inHostBlock)
    {
        // Two quarter notes per second, which is 120 to the minute and makes a sixteenth 5512
        // frames in whole numbers.
        head.ppq = done / 44100.0 * 2.0;
        // Decided once per host block from its first frame. Seconds 0, 1, 4 and 5 play, and 2, 3,
        // 6 and 7 rest.
        head.playing = inOneBurst ? done < kSixteenth : done / 44100 % 4 < 2;
        juce::MidiBuffer midi;
        // Steps of 5 modulo 16 reach all sixteen pads before repeating: 60, 65, 70, 75, then 64.
        // The velocity climbs by one with each hit.
        for (int f = done; f < done + inHostBlock; ++f)
            if (head.playing && f % kSixteenth == 0)
                midi.addEvent (juce::MidiMessage::noteOn (10, 60 + (f / kSixteenth) * 5 % 16, juce::uint8 (70 + f / kSixteenth % 50)), f - done);
        buffer.clear();
        ioProcessor.processBlock (buffer, midi);
        for (int c = 0; c < 34; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + inHostBlock);
    }
    // The play head is a local, so the processor must let go of it before this function returns.
    ioProcessor.setPlayHead (nullptr);
    return out;
}

// The factory kit's main pair with the host striking pads (note 60 + pad)
// at the given frames and no transport.
std::vector<float> StrikeFactoryKit (int inHostBlock, const std::vector<std::pair<int, int>>& inHits, int inFrames)
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    if (processor == nullptr)
        return {};
    processor->prepareToPlay (44100.0, inHostBlock);
    juce::AudioBuffer<float> buffer (34, inHostBlock);
    std::vector<float> out;
    out.reserve (static_cast<size_t> (inFrames) * 2);
    for (int done = 0; done < inFrames; done += inHostBlock)
    {
        juce::MidiBuffer midi;
        for (const auto& [frame, pad] : inHits)
            if (frame >= done && frame < done + inHostBlock)
                midi.addEvent (juce::MidiMessage::noteOn (10, 60 + pad, juce::uint8 (100)), frame - done);
        buffer.clear();
        processor->processBlock (buffer, midi);
        for (int i = 0; i < inHostBlock; ++i)
        {
            out.push_back (buffer.getSample (0, i));
            out.push_back (buffer.getSample (1, i));
        }
    }
    // The last host block may run past inFrames. Trimming it makes takes the same length whatever
    // the host block.
    out.resize (static_cast<size_t> (inFrames) * 2);
    return out;
}

} // namespace

TEST (FactoryKitPlainVoice, TheEnginesShifterAndAmplifierSoundAsTheirPlainPerSampleForms)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    // Set before the first processor is created, so that the library is in place by the time one
    // looks for it.
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    for (const int hostBlock : { 32, 100 })
    {
        SCOPED_TRACE (hostBlock);
        ProcessorPtr engine { VekAudioProcessor::Create() };
        ASSERT_NE (engine, nullptr);
        const std::vector<float> fast = RenderFactoryKit (*engine, hostBlock, false);
        ProcessorPtr reference { VekAudioProcessor::Create() };
        ASSERT_NE (reference, nullptr);
        const std::vector<float> plain = RenderFactoryKit (*reference, hostBlock, true);
        ASSERT_EQ (fast.size(), plain.size());
        double worst = 0.0, peak = 0.0;
        size_t differing = 0;
        for (size_t n = 0; n < fast.size(); ++n)
        {
            const double difference = std::abs (double (fast[n]) - double (plain[n]));
            worst = std::max (worst, difference);
            // Compares bytes, so even 0 and -0 count as different. This number is only reported;
            // the test's verdict rests on the worst difference.
            differing += std::memcmp (&fast[n], &plain[n], sizeof (float)) != 0 ? 1 : 0;
            peak = std::max (peak, std::abs (double (plain[n])));
        }
        EXPECT_GT (peak, 0.05) << "audible";
        EXPECT_LE (worst, 1e-6);
        RecordProperty ("worst_difference_" + std::to_string (hostBlock), std::to_string (worst));
        RecordProperty ("differing_values_" + std::to_string (hostBlock), std::to_string (differing));
        std::printf ("host block %d: worst difference %g, %zu of %zu values differ in any bit\n", hostBlock, worst,
                     differing, fast.size());
    }
}

TEST (FactoryKitSilentVoices, EndAtSilenceWithTheSameBitsAsRunningTheirEnvelopesOut)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    // A pad's voice falls silent seconds before its envelopes end. Ending it
    // there, or rendering it in full until they do (a re-hit restarting it
    // at once either way), gives the same bits; after one hit the voice
    // ends and the block's walks and mix rest.
    for (const bool oneBurst : { false, true })
    for (const int hostBlock : { 32, 100, 256 })
    {
        SCOPED_TRACE (hostBlock);
        SCOPED_TRACE (oneBurst ? "one burst" : "bursts");
        ProcessorPtr engine { VekAudioProcessor::Create() };
        ASSERT_NE (engine, nullptr);
        // The count runs on across processors, so only the difference over one render says
        // anything. It is read before the reference starts.
        const uint64_t endedBefore = GetSilentEndedVoiceCount();
        const std::vector<float> ending = RenderFactoryKit (*engine, hostBlock, false, oneBurst);
        const uint64_t ended = GetSilentEndedVoiceCount() - endedBefore;
        const uint32_t restingWalks = engine->GetKernel()->GetRestingWalkBlocks();
        ProcessorPtr reference { VekAudioProcessor::Create() };
        ASSERT_NE (reference, nullptr);
        // This setting holds for all processors, so it is switched only around the reference
        // render and put back at once.
        SetSilentVoiceUse (SilentVoiceUse::kRenderOn);
        const std::vector<float> full = RenderFactoryKit (*reference, hostBlock, false, oneBurst);
        SetSilentVoiceUse (SilentVoiceUse::kEnd);
        EXPECT_GT (ended, 0u) << "voices ended at silence";
        if (oneBurst)
        {
            // 11025 blocks; the hit's sample lasts under two seconds.
            EXPECT_GT (restingWalks, 5000u) << "the walks rested once the voice had ended";
            EXPECT_LT (reference->GetKernel()->GetRestingWalkBlocks(), 1000u) << "the reference's voice ran on";
        }
        ASSERT_EQ (ending.size(), full.size());
        EXPECT_EQ (std::memcmp (ending.data(), full.data(), ending.size() * sizeof (float)), 0);
        std::printf ("host block %d: %llu voices ended at silence, %u blocks walked at rest, %u blocks at rest\n",
                     hostBlock, static_cast<unsigned long long> (ended), restingWalks,
                     engine->GetKernel()->GetBlocksAtRest());
    }
}

// A pad struck again after its last hit has fallen silent starts where a
// first hit of it would, and sounds as one: the re-hit of the kit's closed
// hat heard over what the first hit leaves (its returns' tails) is the lone
// hit, from its first frame on, at host blocks that do and do not divide
// into the engine's 32-frame blocks and at notes anywhere in them.
TEST (FactoryKitReHits, APadStruckAfterItsHitHasFallenSilentStartsWhereAFirstHitWould)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    constexpr int kPad = 2;          // a 0.15-second hat
    constexpr int kFirst = 4000;
    // The odd 13 frames move the re-hit to another place in the 32-frame block than the first hit.
    // At offset 0 the first hit is at 0 in its block and the second, at frame 26063, is at 15.
    constexpr int kGap = 22050 + 13; // half a second: silent long before
    constexpr int kFrames = kFirst + kGap + 8192;
    const uint64_t endedBefore = GetSilentEndedVoiceCount();
    for (const int hostBlock : { 32, 100, 256 })
    for (const int offset : { 0, 17, 31 })
    {
        SCOPED_TRACE (hostBlock);
        SCOPED_TRACE (offset);
        const int first = kFirst + offset, again = first + kGap;
        const std::vector<float> both = StrikeFactoryKit (hostBlock, { { first, kPad }, { again, kPad } }, kFrames);
        const std::vector<float> firstOnly = StrikeFactoryKit (hostBlock, { { first, kPad } }, kFrames);
        const std::vector<float> againOnly = StrikeFactoryKit (hostBlock, { { again, kPad } }, kFrames);
        ASSERT_EQ (both.size(), static_cast<size_t> (kFrames) * 2);
        ASSERT_EQ (firstOnly.size(), both.size());
        ASSERT_EQ (againOnly.size(), both.size());
        // The onset: the first frame the re-hit (or the lone hit) adds to.
        const auto onset = [&] (const std::vector<float>& inAdded, const std::vector<float>* inUnder) {
            for (size_t n = static_cast<size_t> (first) * 2; n < inAdded.size(); ++n)
                if (std::abs (inAdded[n] - (inUnder != nullptr ? (*inUnder)[n] : 0.0f)) > 1e-6f)
                    return static_cast<int> (n / 2);
            return -1;
        };
        const int lone = onset (againOnly, nullptr);
        ASSERT_GE (lone, again) << "the lone hit sounds";
        EXPECT_LT (lone, again + 2 * 32 + hostBlock) << "within the block cutting's reach";
        EXPECT_EQ (onset (both, &firstOnly), lone);
        double worst = 0.0;
        // If the re-hit starts like a first one, the two lone takes add up to the double one. The
        // sum is checked within a tolerance, not bit for bit, because adding floats in another
        // order rounds differently.
        for (size_t n = static_cast<size_t> (again) * 2; n < both.size(); ++n)
            worst = std::max (worst, std::abs (double (both[n]) - double (firstOnly[n]) - double (againOnly[n])));
        EXPECT_LE (worst, 1e-6) << "the re-hit sounds as the lone hit";
    }
    EXPECT_GT (GetSilentEndedVoiceCount(), endedBefore) << "the first hits ended at silence";
}

// While a pad's instrument filter is needed it runs whenever the pad has a
// voice, silent or not, ringing on from what it was given: the pad's silent
// voice runs on until the filter is no longer needed, and then ends. Either
// way the bits are those of voices running their envelopes out.
TEST (FactoryKitSilentVoices, RunOnWhileTheirInstrumentFilterIsNeeded)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    constexpr int kPad = 2;
    struct Take
    {
        std::vector<float> out;
        // -1 is a count no program can give, so a take that never got a processor fails the
        // expectations instead of passing as silent.
        int soundingWhileFiltered = -1, soundingAfter = -1;
    };
    const auto play = [] (SilentVoiceUse inUse) {
        Take take;
        SetSilentVoiceUse (inUse);
        ProcessorPtr processor { VekAudioProcessor::Create() };
        if (processor == nullptr)
            return take;
        processor->prepareToPlay (44100.0, 32);
        juce::AudioBuffer<float> buffer (34, 32);
        // Both takes share this renderer and its block counts, so parameter changes fall on the
        // same frame in each. A hit goes into the call's first block, at frame 5.
        const auto render = [&] (int inBlocks, bool inHit) {
            for (int b = 0; b < inBlocks; ++b)
            {
                juce::MidiBuffer midi;
                if (inHit && b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (10, 60 + kPad, juce::uint8 (100)), 5);
                buffer.clear();
                processor->processBlock (buffer, midi);
                take.out.insert (take.out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 32);
            }
        };
        VekUIEventManager* const ui = processor->GetUIEventManager();
        render (64, false);
        ui->SetParameter (kParam_FirstInstrumentFilterType + kPad, 0.5f, true); // band-pass: always needed
        render (8, false);
        // 1378 blocks of 32 frames are 44096 frames, just under a second at 44100.
        render (1378, true); // a second: the hat's sample ended long before
        take.soundingWhileFiltered = processor->GetKernel()->GetProgram (kPad)->CountSoundingVoices();
        // All three settings are needed together to make the filter idle. The 64 blocks after them
        // give the voice time to be found silent and ended.
        ui->SetParameter (kParam_FirstInstrumentFilterType + kPad, 0.0f, true); // low-pass, fully open
        ui->SetParameter (kParam_FirstInstrumentCutoff + kPad, 1.0f, true);
        ui->SetParameter (kParam_FirstInstrumentCutoffMotion + kPad, 1.0f, true);
        render (64, false);
        take.soundingAfter = processor->GetKernel()->GetProgram (kPad)->CountSoundingVoices();
        SetSilentVoiceUse (SilentVoiceUse::kEnd);
        return take;
    };
    const uint64_t endedBefore = GetSilentEndedVoiceCount();
    const Take ending = play (SilentVoiceUse::kEnd);
    const uint64_t ended = GetSilentEndedVoiceCount() - endedBefore;
    const Take full = play (SilentVoiceUse::kRenderOn);
    EXPECT_EQ (ending.soundingWhileFiltered, 1) << "the filtered pad's silent voice ran on";
    EXPECT_EQ (ending.soundingAfter, 0) << "and ended once the filter was no longer needed";
    EXPECT_EQ (ended, 1u);
    EXPECT_EQ (full.soundingAfter, 1) << "the reference's voice runs on";
    ASSERT_EQ (ending.out.size(), full.out.size());
    EXPECT_EQ (std::memcmp (ending.out.data(), full.out.data(), ending.out.size() * sizeof (float)), 0);
    EXPECT_GT (*std::max_element (ending.out.begin(), ending.out.end()), 0.01f) << "the hit sounds";
}

// The factory kit with the shifters' four-lane form and with the eight-lane
// one forced: the same bits, at host blocks that are and are not a multiple
// of eight frames.
TEST (FactoryKitShifterForms, RenderTheSameBitsWithEitherForm)
{
    if (! BodShift_HasChainForm (kBodShiftChains_AVX))
        GTEST_SKIP() << "the processor has no AVX";
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    // The chain form is a global choice; it is remembered here and put back at the end so later
    // tests run with the form the engine picked.
    const BodShiftChainForm chosen = BodShift_GetChainForm();
    // 37 leaves 5 frames over after four groups of eight, so the host's blocks do not line up with
    // either vector width.
    for (const int hostBlock : { 32, 37 })
    {
        SCOPED_TRACE (hostBlock);
        std::vector<float> renders[2];
        for (const BodShiftChainForm form : { kBodShiftChains_SSE, kBodShiftChains_AVX })
        {
            ASSERT_TRUE (BodShift_UseChainForm (form));
            ProcessorPtr processor { VekAudioProcessor::Create() };
            ASSERT_NE (processor, nullptr);
            // The form itself is the index, so the two forms' values have to be 0 and 1.
            renders[form] = RenderFactoryKit (*processor, hostBlock, false);
        }
        ASSERT_EQ (renders[0].size(), renders[1].size());
        EXPECT_EQ (std::memcmp (renders[0].data(), renders[1].data(), renders[0].size() * sizeof (float)), 0);
        const float peak = *std::max_element (renders[0].begin(), renders[0].end());
        EXPECT_GT (peak, 0.05f) << "audible";
    }
    BodShift_UseChainForm (chosen);
}

// The factory kit with its voices' shifters run side by side and each on
// its own: the same bits, for as many voices at once as the table gives
// (pads struck together on every sixteenth, at notes and velocities that
// move, so each voice's chains start from states of their own), through
// both chain forms.
TEST (FactoryKitSideBySide, VoicesRenderTheSameBitsAsOneAfterAnother)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    const BodShiftChainForm chosen = BodShift_GetChainForm();
    const auto render = [] (int inVoices, int inHostBlock) {
        ProcessorPtr processor { VekAudioProcessor::Create() };
        std::vector<float> out;
        if (processor == nullptr)
            return out;
        processor->prepareToPlay (44100.0, inHostBlock);
        constexpr int kSixteenth = 44100 / 8;
        constexpr int kFrames = 44100 * 2;
        juce::AudioBuffer<float> buffer (34, inHostBlock);
        out.reserve (static_cast<size_t> (kFrames) * 34);
        for (int done = 0; done < kFrames; done += inHostBlock)
        {
            juce::MidiBuffer midi;
            for (int f = done; f < done + inHostBlock; ++f)
            {
                // The hits of one sixteenth start a few frames apart.
                const int step = f / kSixteenth;
                const int within = f % kSixteenth;
                // Hits start 7 frames apart from the beginning of each sixteenth, so 13 voices
                // start at frames 0 to 84. None starts in the last 5512 frames, which leaves room
                // for the tails.
                if (within % 7 != 0 || within / 7 >= inVoices || f >= kFrames - kSixteenth)
                    continue;
                // Steps of 5 modulo 16 keep the pads of one sixteenth distinct for up to 16
                // voices. The first sixteenth strikes 0, 5, 10, 15, 4, and the next begins at pad
                // 3.
                const int pad = (step * 3 + within / 7 * 5) % 16;
                midi.addEvent (juce::MidiMessage::noteOn (10, 60 + pad, juce::uint8 (60 + (step * 11 + pad) % 60)),
                               f - done);
            }
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 34; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + inHostBlock);
        }
        return out;
    };
    for (const BodShiftChainForm form : { kBodShiftChains_SSE, kBodShiftChains_AVX })
    {
        // A form that cannot be selected is passed over, so the other one is still tested on a
        // processor without AVX.
        if (! BodShift_UseChainForm (form))
            continue;
        // The counts fall below, on and just above the four and eight lanes of the two forms, so
        // full groups and leftovers both occur.
        for (const int voices : { 1, 3, 4, 5, 8, 13 })
        {
            SCOPED_TRACE (voices);
            SCOPED_TRACE (form == kBodShiftChains_AVX ? "AVX" : "SSE");
            const uint64_t before = GetSideBySideShifterBlockCount();
            const std::vector<float> sideBySide = render (voices, 32);
            const uint64_t together = GetSideBySideShifterBlockCount() - before;
            // Turned off only for the reference render and on again before the checks, since the
            // setting outlives the processor.
            SetVoiceShiftersSideBySide (false);
            const std::vector<float> alone = render (voices, 32);
            SetVoiceShiftersSideBySide (true);
            ASSERT_EQ (sideBySide.size(), alone.size());
            EXPECT_EQ (std::memcmp (sideBySide.data(), alone.data(), alone.size() * sizeof (float)), 0);
            EXPECT_GT (*std::max_element (alone.begin(), alone.end()), 0.01f) << "audible";
            // Equal bits alone would also result if the shifters had never been grouped, so the
            // count shows that the grouped path ran. With one hit per sixteenth nothing is
            // demanded of it.
            if (voices > 1)
                EXPECT_GT (together, 0u) << "shifters ran side by side";
        }
    }
    BodShift_UseChainForm (chosen);
}

} // namespace CORVANE_ZELKO_NUVO::test

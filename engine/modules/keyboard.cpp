/*
 * Turns the note a voice plays into control signals: one gate per key range, key tracking with
 * glide and bend, and velocity. Note events only store a target note and a velocity in the state
 * behind the instance's pins; each process call then moves the glide one step and fills the
 * tracking and velocity pins that have readers. Gates do not wait for the process call, as a
 * separate function writes them straight from the note. Range edges, slopes and flags live in the
 * record, and the loader passes stored words through the parameter setter so that they meet the
 * same limits. The bind steps of the program inputs and of the key trigger are here too, with the
 * registration of all three module types.
 */
#include "engine/modules/keyboard.h"
#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"

#include "engine/modules/voice_program_context.h"
#include "engine/program/module_glue.h"
#include "core/curve_map.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// These parameter numbers are also word positions in a stored record of the current layout, so
// changing one changes how saved records are read.
constexpr int kTrigStateParam = 5;
constexpr int kGlideParam = 7;
constexpr int kFirstRangeParam = 8;
constexpr int kRangeParamStride = 8;
constexpr int kLastRangeParam = kFirstRangeParam + kKeyboardRangeCount * kRangeParamStride - 1;
constexpr int kOldRangeWordStride = 6;
constexpr int kCurrentLayoutVersion = 4;

constexpr int32_t kUnitFraction = 4;
constexpr int32_t kUnitMilliseconds = 5;
constexpr int32_t kUnitPlain = 14;

// The curved ranges bend over this many semitones on each side of an edge.
constexpr float kKnee = 9.0f;
constexpr float kKneeWidth = 2.0f * kKnee;
// A glide never counts past this, so its clock cannot lose precision.
constexpr float kMaxGlideElapsedMs = 1.0e6f;

// The state follows the instance header and its array of pin pointers, so the pin count decides
// where the state starts. KeyboardOutputPin relies on the same layout.
constexpr size_t kKeyboardStateOffset = sizeof(ModuleInstance) + kKeyboardPinCount * sizeof(PinBuffer*);
constexpr size_t kKeyTriggStateOffset = sizeof(ModuleInstance) + sizeof(PinBuffer*);

// The state is reached by a cast from raw bytes. These checks stop the build if a new pin or state
// field misaligns it or pushes it past the end of its block.
static_assert(kKeyboardStateOffset % alignof(KeyboardState) == 0, "keyboard state is aligned");
static_assert(kKeyboardStateOffset + sizeof(KeyboardState)
                  <= static_cast<size_t>(GetModuleInstancePayloadBytes(3)),
              "keyboard state fits its pool block");
static_assert(kKeyTriggStateOffset + sizeof(KeyTriggState)
                  <= static_cast<size_t>(GetModuleInstancePayloadBytes(1)),
              "key trigger state fits its pool block");

// Holds the result to 0..1, so a negative or oversized raw value lands on the nearer end.
float Fraction(int32_t inRaw)
{
    const float x = static_cast<float>(inRaw) * kRawToFraction;
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// The zero buffer is shared, so a value written into it would show up at every pin that points to
// it.
bool IsWritable(const PinBuffer* inPin)
{
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin);
}

// Lets the process call skip work for a pin that nothing is connected to.
bool HasReader(const PinBuffer* inPin)
{
    return IsWritable(inPin) && GetPinBufferReaderCount(inPin) > 0;
}

void WritePin(PinBuffer* ioPin, float inValue)
{
    if (IsWritable(ioPin))
        FillPinBuffer(ioPin, inValue);
}

bool IsKeyboard(const ModuleInstance* inInstance)
{
    return inInstance != nullptr && GetModuleInstanceType(inInstance) == kModuleTypeId_KEYBOARD;
}

int32_t ClampNote(int32_t inNote)
{
    return inNote < 0 ? 0 : (inNote > 127 ? 127 : inNote);
}

uint32_t GetRangeWord(const void* inRecord, int inRange)
{
    return static_cast<uint32_t>(GetRecordInt(inRecord, GetKeyboardRangePackedField(inRange)));
}

// Key tracking of one range, in semitones.
float ComputeKeyFollow(const void* inRecord, int inRange, float inPitch)
{
    // Edges, pivot and flags are packed in one word, while the two slopes are floats in fields of
    // their own.
    const uint32_t word = GetRangeWord(inRecord, inRange);
    const float low = static_cast<float>(GetBitField(word, kKeyboardRangeLow));
    const float high = static_cast<float>(GetBitField(word, kKeyboardRangeHigh));
    const float pivot = static_cast<float>(GetBitField(word, kKeyboardRangePivot));
    const float highSlope = GetRecordFloat(inRecord, GetKeyboardRangeHighSlopeField(inRange));
    if (GetBitField(word, kKeyboardRangeCurve) == 0)
    {
        // Without the curve flag the pitch is held between the edges and scaled around the pivot.
        // With edges 36 and 96, pivot 60 and slope 0.5, a pitch of 100 is held to 96 and gives 18.
        // The upper edge is applied last, so it wins if the edges are crossed.
        float clamped = inPitch > low ? inPitch : low;
        clamped = clamped < high ? clamped : high;
        return (clamped - pivot) * highSlope;
    }

    // Slopes are stored as 0..1 and read here as -1..1, so 0.5 is flat. The curved form does not
    // use the pivot: tracking is 0 in the middle of a wide range and grows outwards from each
    // edge.
    const float lowSlope = GetRecordFloat(inRecord, GetKeyboardRangeLowSlopeField(inRange)) * 2.0f - 1.0f;
    const float upSlope = highSlope * 2.0f - 1.0f;
    float lowPart = 0.0f;
    if (inPitch <= low - kKnee)
        lowPart = (inPitch - low) * lowSlope;
    else if (inPitch < low + kKnee)
    {
        // u runs from -1 at nine semitones below the edge to 0 at nine above it. At u = -1 the
        // parabola gives -9 times the slope, the same value and steepness as the straight line it
        // meets; at u = 0 both are zero. On the edge itself u is -0.5, which gives -2.25 times the
        // slope.
        const float u = (inPitch - low - kKnee) / kKneeWidth;
        lowPart = -kKnee * lowSlope * u * u;
    }
    float highPart = 0.0f;
    if (inPitch >= high + kKnee)
        highPart = (inPitch - high) * upSlope;
    else if (inPitch > high - kKnee)
    {
        // Mirror image of the low knee: u is 0 at nine semitones below the upper edge and -1 at
        // nine above, where the result is 9 times the slope and joins the straight line.
        const float u = (high - kKnee - inPitch) / kKneeWidth;
        highPart = kKnee * upSlope * u * u;
    }
    // The parts are added rather than chosen between, because in a range narrower than 18
    // semitones both knees act on the same pitch.
    return lowPart + highPart;
}

// Moves the current note one step towards the target, so it must run exactly once per process
// call. The mode decides whether inPortamento is a smoothing amount (1) or a duration in
// milliseconds (2); other modes jump to the target.
void Glide(KeyboardState* ioState, int32_t inMode, float inPortamento, float inMsPerSample)
{
    const float p = inPortamento;
    switch (inMode)
    {
    case 1:
        // Covers a fixed share of what is left, so the glide slows as it nears the target. With p
        // = 0 it arrives at once; with p = 1 it covers a quarter, so 60 to 72 goes 63, 65.25 and
        // on.
        ioState->mCurrentNote += (ioState->mTargetNote - ioState->mCurrentNote) / (3.0f * p + 1.0f);
        break;
    case 2:
    {
        // Dividing the step by the time left, not by the whole time, gives even steps over the
        // remaining distance. From 60 to 64 with p = 4 and steps of 1 ms the shares are 1/4, 1/3,
        // 1/2 and 1, and the accumulator goes 61, 62, 63, 64.
        const float left = p - ioState->mGlideElapsed;
        if (left > 0.0f)
        {
            // Never more than the rest of the way in one block: a tiny time
            // left must not throw the note past its target.
            float share = inMsPerSample / left;
            share = share < 1.0f ? share : 1.0f;
            ioState->mGlideAccumulator += (ioState->mTargetNote - ioState->mCurrentNote) * share;
        }
        else
            ioState->mGlideAccumulator = ioState->mTargetNote;
        // The audible note moves in whole semitones, rounded up: 60.25 sounds as 61. The unrounded
        // position stays in the accumulator, as feeding the rounded note back into it would
        // distort the next step.
        ioState->mCurrentNote = std::ceil(ioState->mGlideAccumulator);
        const float elapsed = ioState->mGlideElapsed + inMsPerSample;
        ioState->mGlideElapsed = elapsed < kMaxGlideElapsedMs ? elapsed : kMaxGlideElapsedMs;
        break;
    }
    default:
        ioState->mCurrentNote = ioState->mTargetNote;
        break;
    }
}


// Replaces one field of a range's packed word and keeps its neighbours. The whole new word is
// reported, since the record is addressed by word and not by bit field.
void SetRangeBits(void* ioRecord, int inRange, uint32_t inValue, BitFieldSpec inSpec, SetterResult* ioResult)
{
    const int32_t field = GetKeyboardRangePackedField(inRange);
    const uint32_t word = SetBitField(GetRangeWord(ioRecord, inRange), inValue, inSpec);
    SetRecordInt(ioRecord, field, static_cast<int32_t>(word));
    ioResult->hasUnit = true;
    ioResult->unit = kUnitPlain;
    ioResult->AddPair(field, static_cast<int32_t>(word));
}

// Stores one raw parameter value in the record and describes the change in outResult. An index
// outside the known parameters leaves both the record and the result untouched.
inline bool ApplyKeyboardParameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                            SetterResult* outResult)
{
    SetterResult& result = *outResult;
    const float x = Fraction(inRaw);
    if (inIndex == kTrigStateParam)
    {
        SetRecordFloat(ioRecord, kKeyboardField_TRIG_STATE, x);
        result.changed = true;
        return result.changed;
    }
    if (inIndex == kGlideParam)
    {
        // Also derives the coefficient, so both fields must be read back from the record
        // afterwards to be reported.
        Keyboard_UpdateGlide(ioRecord, x);
        const float time = GetRecordFloat(ioRecord, kKeyboardField_GLIDE_TIME);
        result.changed = true;
        result.hasDisplay = true;
        result.display = time;
        result.hasUnit = true;
        result.unit = kUnitMilliseconds;
        result.AddPair(kKeyboardField_GLIDE_TIME, FloatBits(time));
        // The coefficient changes with the time; report it too so that a
        // copy of the record kept elsewhere stays whole.
        result.AddPair(kKeyboardField_GLIDE_COEFFICIENT,
                       FloatBits(GetRecordFloat(ioRecord, kKeyboardField_GLIDE_COEFFICIENT)));
        return result.changed;
    }
    if (inIndex < kFirstRangeParam || inIndex > kLastRangeParam)
        return result.changed;

    // Each range owns eight consecutive indices. Index 14 is 6 past the first, which makes it
    // range 0, slot 6, the low slope.
    const int range = (inIndex - kFirstRangeParam) / kRangeParamStride;
    // Only the low eight bits count: a larger value wraps instead of being held, so 300 is stored
    // from 44.
    const uint32_t note = static_cast<uint32_t>(inRaw) & 0xFFu;
    const uint32_t bit = static_cast<uint32_t>(inRaw) & 1u;
    switch ((inIndex - kFirstRangeParam) % kRangeParamStride)
    {
    case 0:
        SetRangeBits(ioRecord, range, note, kKeyboardRangeLow, &result);
        break;
    case 1:
        SetRangeBits(ioRecord, range, note, kKeyboardRangeHigh, &result);
        break;
    case 2:
        SetRangeBits(ioRecord, range, note, kKeyboardRangePivot, &result);
        break;
    case 3:
    {
        const int32_t field = GetKeyboardRangeHighSlopeField(range);
        SetRecordFloat(ioRecord, field, x);
        // The stored value is the same with or without the curve flag; only the reading differs.
        // 0.75 shows as 0.5 on a curved range and as 0.75 on a flat one, matching
        // ComputeKeyFollow.
        const bool curved = GetBitField(GetRangeWord(ioRecord, range), kKeyboardRangeCurve) != 0;
        result.hasDisplay = true;
        result.display = curved ? x * 2.0f - 1.0f : x;
        result.hasUnit = true;
        result.unit = kUnitFraction;
        result.AddPair(field, FloatBits(x));
        break;
    }
    case 4:
        SetRangeBits(ioRecord, range, bit, kKeyboardRangeBend, &result);
        break;
    case 5:
        return result.changed; // the stored bend range of a key range is not used
    case 6:
    {
        const int32_t field = GetKeyboardRangeLowSlopeField(range);
        SetRecordFloat(ioRecord, field, x);
        result.hasDisplay = true;
        result.display = x * 2.0f - 1.0f;
        result.hasUnit = true;
        result.unit = kUnitFraction;
        result.AddPair(field, FloatBits(x));
        break;
    }
    default:
        SetRangeBits(ioRecord, range, bit, kKeyboardRangeCurve, &result);
        break;
    }
    result.changed = true;
    return result.changed;
}

// A word past the end of a short record gives false and leaves outValue alone.
bool ReadStoredWord(const void* inRecordAddress, int32_t inSizeWords, int32_t inWord, int32_t* outValue)
{
    if (inWord >= inSizeWords)
        return false;
    *outValue = ReadLoaderWord(inRecordAddress, inWord);
    return true;
}

// A word the record does not hold is skipped, so the runtime record keeps the value it already
// had. The setter's report is dropped, as only the stored value matters while loading.
void LoadWordInto(const void* inRecordAddress, int32_t inSizeWords, int32_t inWord, int32_t inParam, void* ioRecord)
{
    int32_t value = 0;
    SetterResult unused;
    if (ReadStoredWord(inRecordAddress, inSizeWords, inWord, &value))
        ApplyKeyboardParameter(value, inParam, ioRecord, nullptr, &unused);
}

// A keyboard's output pins, which sit right after the instance, before its
// state (the process reads them without the general pin lookup).
PinBuffer* KeyboardOutputPin(ModuleInstance* inKeyboard, int inPin)
{
    return reinterpret_cast<PinBuffer**>(reinterpret_cast<uint8_t*>(inKeyboard) + sizeof(ModuleInstance))[inPin];
}

} // namespace

// Returns null for a null instance or one of another type, whose memory behind the header is laid
// out differently. Callers use that as their type check.
KeyboardState* GetKeyboardState(ModuleInstance* inInstance)
{
    if (!IsKeyboard(inInstance))
        return nullptr;
    return reinterpret_cast<KeyboardState*>(reinterpret_cast<uint8_t*>(inInstance) + kKeyboardStateOffset);
}

KeyTriggState* GetKeyTriggState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_KEY_TRIGG)
        return nullptr;
    return reinterpret_cast<KeyTriggState*>(reinterpret_cast<uint8_t*>(inInstance) + kKeyTriggStateOffset);
}

// Closes the gates only; the note, glide and velocity in the state are left as they are.
void Keyboard_Reset(ModuleInstance* ioInstance)
{
    if (!IsKeyboard(ioInstance))
        return;
    WritePin(GetModulePin(ioInstance, kKeyboardPin_TRIG), 0.0f);
    for (int k = 0; k < kKeyboardRangeCount; ++k)
        WritePin(GetModulePin(ioInstance, kKeyboardPin_FIRST_RANGE_GATE + k), 0.0f);
}

int32_t Keyboard_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    KeyboardState* const state = GetKeyboardState(ioInstance);
    // With the keep-state flag the last note survives the bind, so the next glide starts from it
    // instead of from 0.
    if (state != nullptr && (ioInstance->mFlags & kModuleKeepStateFlag) == 0)
        state->mCurrentNote = 0.0f;
    return 0;
}

void Keyboard_NoteOn(ModuleInstance* ioInstance, int32_t inNote)
{
    KeyboardState* const state = GetKeyboardState(ioInstance);
    if (state == nullptr)
        return;
    // The current note is not touched here, so a new note during a glide sets off from the pitch
    // reached so far. The clock restarts so that a timed glide gets its full duration again.
    state->mTargetNote = static_cast<float>(ClampNote(inNote));
    state->mGlideElapsed = 0.0f;
    state->mGlideAccumulator = state->mCurrentNote;
}

void Keyboard_NoteOnVelocity(ModuleInstance* ioInstance, int32_t inNote, int32_t inVelocity)
{
    KeyboardState* const state = GetKeyboardState(ioInstance);
    if (state == nullptr)
        return;
    Keyboard_NoteOn(ioInstance, inNote);
    // Velocity has the same 0..127 range as a note, so the same clamp serves.
    state->mVelocity = ClampNote(inVelocity);
}

// Writes inValue to the trigger pin and to the gate of each range that holds the note. Ranges may
// overlap, and then several gates change together. Gates of other ranges are not written, so
// lowering a gate takes a note inside its range.
void KeyTrigg_SetRangeGates(ModuleInstance* ioInstance, int32_t inNote, float inValue)
{
    if (ioInstance == nullptr)
        return;
    WritePin(GetModulePin(ioInstance, kKeyboardPin_TRIG), inValue);
    if (!IsKeyboard(ioInstance) || ioInstance->mRecord == nullptr)
        return;
    for (int k = 0; k < kKeyboardRangeCount; ++k)
    {
        const uint32_t word = GetRangeWord(ioInstance->mRecord, k);
        const int32_t low = static_cast<int32_t>(GetBitField(word, kKeyboardRangeLow));
        const int32_t high = static_cast<int32_t>(GetBitField(word, kKeyboardRangeHigh));
        // Both edges belong to the range, so equal edges select a single note and crossed edges
        // select none.
        if (low <= inNote && inNote <= high)
            WritePin(GetModulePin(ioInstance, kKeyboardPin_FIRST_RANGE_GATE + k), inValue);
    }
}

int32_t Keyboard_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts)
{
    KeyboardState* const state = GetKeyboardState(ioInstance);
    if (state == nullptr || ioInstance->mRecord == nullptr || ioInstance->mGlobals == nullptr)
        return 0;
    const void* const record = ioInstance->mRecord;
    const float msPerSample = ioInstance->mGlobals->mRate.mMillisecondsPerSample;
    // One bit per range whose tracking pin has a reader. It decides whether the full voice context
    // is needed at all, and then which ranges are computed.
    uint32_t tracked = 0;
    for (int k = 0; k < kKeyboardRangeCount; ++k)
        tracked |= HasReader(KeyboardOutputPin(ioInstance, kKeyboardPin_FIRST_KEY_FOLLOW + k)) ? 1u << k : 0u;
    if (tracked == 0)
    {
        // Nobody reads the key tracking: only the glide moves on (so a reader
        // connected later hears the note where it would have been).
        int32_t mode;
        float portamento;
        ReadVoiceProgramPortamento(ioInstance, &mode, &portamento);
        Glide(state, mode, portamento, msPerSample);
    }
    else
    {
        const VoiceProgramContext context = ReadVoiceProgramContext(ioInstance);
        Glide(state, context.mPortamentoMode, context.mPortamento, msPerSample);

        // Transposition is added after the glide, so a change of transpose is heard at once
        // instead of being glided to.
        const float basePitch = state->mCurrentNote + static_cast<float>(context.mKernelTranspose)
                                + context.mProgramTranspose;
        // The factor of 2 makes a bend value of 0.5 reach the whole range: with a range of 2
        // semitones it gives 2.
        const float bend =
            context.mBendEnabled ? context.mBend * 2.0f * static_cast<float>(context.mBendRange) : 0.0f;
        // Each pass handles the lowest set bit and then clears it: 1010 in binary gives range 1,
        // then range 3, then ends. The loop test also keeps __builtin_ctz from being called with
        // 0, for which its result is undefined.
        for (; tracked != 0; tracked &= tracked - 1)
        {
            const int k = __builtin_ctz(tracked);
            PinBuffer* const pin = KeyboardOutputPin(ioInstance, kKeyboardPin_FIRST_KEY_FOLLOW + k);
            const bool bends = GetBitField(GetRangeWord(record, k), kKeyboardRangeBend) != 0;
            const float pitch = basePitch + (bends ? bend : 0.0f);
            FillPinBuffer(pin, ComputeKeyFollow(record, k, pitch) * kKeyFollowScale);
        }
    }
    PinBuffer* const velocity = KeyboardOutputPin(ioInstance, kKeyboardPin_VELOCITY);
    // The subtraction moves the zero-based velocity down, so velocity 0 gives -kPinBufferLevel and
    // not silence at 0.
    if (HasReader(velocity))
        FillPinBuffer(velocity, static_cast<float>(state->mVelocity) * kVelocityScale - kPinBufferLevel);
    return 0;
}

// Keeps the time and the coefficient derived from it in step; writing the time field directly
// would leave the coefficient stale.
void Keyboard_UpdateGlide(void* ioRecord, float inX)
{
    if (ioRecord == nullptr)
        return;
    const float time = CurveMapToTime(inX);
    // A time of zero keeps this value, meaning the whole way in one step, and avoids the division
    // below.
    float coefficient = 1.0f;
    if (time > 0.0f)
    {
        // 1 - e^(-1/time) by its series; short times leave the series' range
        // of use, so the coefficient is held to a stable one-pole 0..1.
        const float r = -1.0f / time;
        // For a time of 2, r is -0.5, the series gives about 0.604 and the coefficient is about
        // 0.396. For a time of 0.25, r is -4 and the series falls to about -5.67, so the
        // coefficient would be 6.67 and is held to 1.
        const float series = 1.0f + r + r * r * 0.5f + r * r * r * (1.0f / 6.0f);
        coefficient = 1.0f - series;
        coefficient = coefficient > 0.0f ? (coefficient < 1.0f ? coefficient : 1.0f) : 0.0f;
    }
    SetRecordFloat(ioRecord, kKeyboardField_GLIDE_TIME, time);
    SetRecordFloat(ioRecord, kKeyboardField_GLIDE_COEFFICIENT, coefficient);
}

VEK_DEFINE_APPLY_SETTER(Keyboard, &ApplyKeyboardParameter)

void Keyboard_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                         KernelGlobals* inGlobals)
{
    (void)inGlobals;
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    // The layout version sits in bits 8 to 14 of the first word: 0x0412 gives 4.
    const int32_t version = (ReadLoaderWord(inRecordAddress, 0) >> 8) & 0x7F;
    LoadWordInto(inRecordAddress, inSizeWords, kTrigStateParam, kTrigStateParam, ioRuntimeRecord);
    LoadWordInto(inRecordAddress, inSizeWords, kGlideParam, kGlideParam, ioRuntimeRecord);

    if (version >= kCurrentLayoutVersion)
    {
        for (int32_t word = kFirstRangeParam; word <= kLastRangeParam; ++word)
            LoadWordInto(inRecordAddress, inSizeWords, word, word, ioRuntimeRecord);
        return;
    }
    // Older records keep five used words and a spare per range; they had no
    // low slope and always curved.
    for (int k = 0; k < kKeyboardRangeCount; ++k)
    {
        // Old ranges lie six words apart but map to parameters eight apart, so for k = 1 words
        // from 14 on feed parameters from 16 on. The five words are the low edge, high edge,
        // pivot, high slope and bend flag.
        const int32_t firstWord = kFirstRangeParam + kOldRangeWordStride * k;
        const int32_t firstParam = kFirstRangeParam + kRangeParamStride * k;
        for (int i = 0; i < 5; ++i)
            LoadWordInto(inRecordAddress, inSizeWords, firstWord + i, firstParam + i, ioRuntimeRecord);
        SetRecordFloat(ioRuntimeRecord, GetKeyboardRangeLowSlopeField(k), 0.0f);
        // Set on the word as just loaded, so the edges, pivot and bend flag stay as they were
        // read.
        const uint32_t word = SetBitField(GetRangeWord(ioRuntimeRecord, k), 1u, kKeyboardRangeCurve);
        SetRecordInt(ioRuntimeRecord, GetKeyboardRangePackedField(k), static_cast<int32_t>(word));
    }
}

int32_t KeyTrigg_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    KeyTriggState* const state = GetKeyTriggState(ioInstance);
    // The setting is copied at bind time, so a later change in the record does not reach the state
    // through this function until the next bind. Without a record the old copy stays.
    if (state != nullptr && inRecord != nullptr)
        state->mTrigState = GetRecordInt(inRecord, kKeyTriggField_TRIG_STATE);
    return 0;
}

int32_t ProgInputs_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    const bool keepsState = (ioInstance->mFlags & kModuleKeepStateFlag) != 0;
    if (!keepsState && inGlobals != nullptr)
    {
        // Holds the count to the range 0 to kKernelVoiceCount before it is used to index the
        // tables.
        const int voices = inGlobals->mVoiceCount < 0 ? 0
                                                      : (inGlobals->mVoiceCount > kKernelVoiceCount ? kKernelVoiceCount
                                                                                                    : inGlobals->mVoiceCount);
        // The tables belong to the globals, so this resets the entries of all active voices and
        // not just the one being bound.
        for (float* table : inGlobals->mVoiceValueTables)
            if (table != nullptr)
                for (int v = 0; v < voices; ++v)
                    table[v] = kProgInputsRestValue;
    }
    for (int k = 0; k < kProgramMacroCount; ++k)
    {
        PinBuffer* const pin = GetModulePin(ioInstance, k);
        if (IsWritablePin(pin))
            pin->mValues[0] = kProgInputsRestValue;
    }
    if (ProgInputsMacroState* const state = GetProgInputsMacroState(ioInstance))
    {
        // The bend rests at its centre; the other inputs at their lowest.
        for (int k = 0; k < kProgramMacroCount; ++k)
        {
            const float rest = k == kProgramMacro_PITCH_BEND ? 0.0f : kProgInputsRestValue;
            // The smoothed value restarts at rest even when state is kept, while a kept target
            // survives.
            state->mSmoothed[k] = rest;
            if (!keepsState)
                state->mTargets[k] = rest;
        }
    }
    return 0;
}

void RegisterKeyboardKernels()
{
    // Only the bind is filled in for the program inputs and the key trigger; their other
    // operations stay at the defaults of ModuleOperations.
    ModuleOperations progInputs;
    progInputs.mBind = &ProgInputs_Bind;
    RegisterModuleOperations(kModuleTypeId_PROG_INPUTS, progInputs);

    ModuleOperations keyboard;
    keyboard.mReset = &Keyboard_Reset;
    keyboard.mBind = &Keyboard_Bind;
    keyboard.mProcess = &Keyboard_Process;
    RegisterModuleOperations(kModuleTypeId_KEYBOARD, keyboard);

    ModuleOperations keyTrigg;
    keyTrigg.mBind = &KeyTrigg_Bind;
    RegisterModuleOperations(kModuleTypeId_KEY_TRIGG, keyTrigg);
}

} // namespace CORVANE_ZELKO_NUVO

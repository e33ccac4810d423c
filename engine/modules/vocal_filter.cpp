/*
 * Turns parameter changes into record words and, block by block, turns those words into a formant
 * filter tuned by a cursor among vowel points. The setter and the loader write the runtime record;
 * the block process reads it again in each block, so a change is heard without a call into the
 * module state. Cursor, radius, weights and report countdown live in the instance state, which
 * bind must fill before the first block. Within a block the order is cursor, weights, smoothed
 * frequencies, coefficients, audio, report. A target change reaches the process through a counter
 * in the record.
 */
#include "engine/modules/vocal_filter.h"

#include "engine/modules/effect_support.h"
#include "core/kernel_message.h"
#include "engine/modules/parameter_table.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr float kTwoPi = 6.28318530717958647692f;
// X and Y that bind gives the vowels. The block process overwrites them with the record's
// positions before it computes a weight.
constexpr float kVowelPositions[kVowelCount][2] = {{0.5f, 0.1f}, {0.7f, 0.3f}, {0.6f, 0.7f}, {0.4f, 0.7f}, {0.3f, 0.3f}};

// Four of these in a row raise a weight to the 16th power, which falls below the normal float
// range quickly: 0.003 ends near 4e-41. Flushing at each step keeps such values out of the later
// arithmetic.
inline float Squared(float inValue)
{
    return FlushDenormal(inValue * inValue);
}

// False when there is no kernel or no free message slot.
bool StageCursorReport(const ModuleInstance* inInstance, float inX, float inY)
{
    KernelMessenger* const messenger = inInstance->mGlobals != nullptr ? inInstance->mGlobals->mMessenger : nullptr;
    if (messenger == nullptr)
        return false;
    KernelMessage* const record = messenger->StageMessage(kVocalFilterReportBytes);
    if (record == nullptr)
        return false;
    // Reads the record without a null check; the block process has already returned when the
    // instance has no record.
    const auto* const header = static_cast<const RuntimeRecordHeader*>(inInstance->mRecord);
    // The size leaves out this first word: 20 bytes in all, so 16 follow.
    record->words[0] = kVocalFilterReportBytes - 4;
    record->words[1] = static_cast<int32_t>(kKernelMessageType_KERNEL_EVENT | (kVocalFilterReportEvent << 8));
    // The instance is shifted as an unsigned value above the low eight bits, which leaves those
    // for the owner.
    record->words[2] = static_cast<int32_t>((static_cast<uint32_t>(header->mInstance) << 8) | header->mOwner);
    // The message words are integers, so the coordinates travel as float bit patterns and the
    // receiver has to convert them back.
    record->words[3] = FloatBits(inX);
    record->words[4] = FloatBits(inY);
    return true;
}

} // namespace

VocalFilterState* GetVocalFilterState(ModuleInstance* inInstance)
{
    return GetInsertEffectState<VocalFilterState>(inInstance, kModuleTypeId_VOCAL_FILTER);
}

// Stays squared because the weight formula needs d^2, which saves a root per vowel. From (0.5,
// 0.5) to a vowel at (0.5, 0.1) it gives 0.16. fmax also turns a NaN coordinate into 0.
float VocalFilter_VowelDistance(float inX, float inY, const VowelPoint& inPoint)
{
    const float dx = std::fmax(inX, 0.0f) - std::fmax(inPoint.x, 0.0f);
    const float dy = std::fmax(inY, 0.0f) - std::fmax(inPoint.y, 0.0f);
    return dx * dx + dy * dy;
}

namespace
{

// Writes one parameter into the record and lists the changed fields with their new bits in
// outResult. An index outside 3 to 23 returns false with both untouched.
inline bool ApplyVocalFilterParameter(int32_t inRawValue, int32_t inParamIndex, void* ioRuntimeRecord,
                               const KernelGlobals* inGlobals, SetterResult* outResult)
{
    if (inParamIndex < 3 || inParamIndex > 8 + 3 * kVowelCount)
        return false;
    const float x = EffectFraction(inRawValue);
    SetterResult& result = *outResult;
    result.changed = true;
    auto storeFloat = [&](int32_t inField, ParameterUnitCode inUnit) {
        SetRecordFloat(ioRuntimeRecord, inField, x);
        result.Display(x, inUnit);
        result.AddPair(inField, FloatBits(x));
    };
    auto storeInt = [&](int32_t inField) {
        SetRecordInt(ioRuntimeRecord, inField, inRawValue);
        result.Display(static_cast<float>(inRawValue), kEffectUnit_SWITCH);
        result.AddPair(inField, inRawValue);
    };
    // Counts target writes, so that the process notices a target set again to the same value,
    // which a comparison of coordinates would miss.
    auto jump = [&]() {
        const int32_t counter = GetRecordInt(ioRuntimeRecord, kVocalFilterField_JUMP_COUNTER) + 1;
        SetRecordInt(ioRuntimeRecord, kVocalFilterField_JUMP_COUNTER, counter);
        result.AddPair(kVocalFilterField_JUMP_COUNTER, counter);
    };
    switch (inParamIndex)
    {
    case 3: storeFloat(kVocalFilterField_MIX, kEffectUnit_FRACTION); break;
    case 4: storeFloat(kVocalFilterField_WIDTH, kEffectUnit_POSITION); break;
    case 5: storeInt(kVocalFilterField_LFO_ON); break;
    case 6:
    {
        // The turn per block is worked out here, so the process needs no trigonometry. With x = 1
        // at 48000 Hz the angle is 2 pi / 1500, a full turn in 1500 blocks. The stored pair holds
        // for the sample rate in force at this call.
        const float angle = kTwoPi * x * 32.0f / EffectSampleRate(inGlobals);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        SetRecordFloat(ioRuntimeRecord, kVocalFilterField_LFO_RATE, x);
        SetRecordFloat(ioRuntimeRecord, kVocalFilterField_LFO_COS, c);
        SetRecordFloat(ioRuntimeRecord, kVocalFilterField_LFO_SIN, s);
        result.Display(9.99f * x + 0.01f, kEffectUnit_HERTZ);
        result.AddPair(kVocalFilterField_LFO_RATE, FloatBits(x));
        result.AddPair(kVocalFilterField_LFO_COS, FloatBits(c));
        result.AddPair(kVocalFilterField_LFO_SIN, FloatBits(s));
        break;
    }
    case 7:
        storeFloat(kVocalFilterField_TARGET_X, kEffectUnit_POSITION);
        jump();
        break;
    case 8:
        storeFloat(kVocalFilterField_TARGET_Y, kEffectUnit_POSITION);
        jump();
        break;
    default:
    {
        // Index 16 gives k = 2 and part = 1, so field 14 + 6 + 1 = 21, the third vowel's X. The
        // last index, 23, gives field 28, just below the jump counter at 29.
        const int32_t k = (inParamIndex - 9) / 3;
        const int32_t part = (inParamIndex - 9) % 3;
        const int32_t field = kVocalFilterField_FIRST_VOWEL + 3 * k + part;
        if (part == 0)
            storeInt(field);
        else
            storeFloat(field, kEffectUnit_POSITION);
        break;
    }
    }
    return true;
}

} // namespace

VEK_DEFINE_APPLY_SETTER(VocalFilter, &ApplyVocalFilterParameter)

void VocalFilter_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                            KernelGlobals* inGlobals)
{
    // Through the setter, the cursor target included: its jump counter rises,
    // so a reloaded filter puts the cursor where it was saved.
    LoadWordsThrough(&ApplyVocalFilterParameter, inRecordAddress, inSizeWords, 3, 8 + 3 * kVowelCount,
                     ioRuntimeRecord, inGlobals);
}

// Sets the whole state to a known start and returns 0, or -1 when the instance has no state of
// this module type.
int32_t VocalFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                         KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals);
    VocalFilterState* const s = GetVocalFilterState(ioInstance);
    if (s == nullptr)
        return -1;
    s->radius = 0.0f;
    s->reportCountdown = kVocalFilterReportBlocks;
    // A loaded record has a counter above 0, so the first block sees a difference and takes the
    // saved target.
    s->seenJumpCounter = 0;
    // Differs from the starting cursor at 0.5, so the first report goes out even if the cursor
    // never moves.
    s->reportedX = -2.0f;
    s->reportedY = -2.0f;
    // The share of the remaining way a weight moves per block: 0.9 at 44100 Hz, about 0.83 at
    // 48000 Hz, and 1, no smoothing, at 39690 Hz or below.
    s->smoothing = EffectLimit(39690.0f / EffectSampleRate(inGlobals), 0.0f, 1.0f);
    FormantBank_Init(&s->bank, inGlobals);
    for (int k = 0; k < kVowelCount; ++k)
    {
        s->weights[k] = 0.0f;
        s->smoothedWeights[k] = 0.0f;
        VowelPoint_Init(&s->vowels[k]);
        VowelPoint_SetFormants(&s->vowels[k], k, 0);
        VowelPoint_Set(&s->vowels[k], kVowelPositions[k][0], kVowelPositions[k][1]);
    }
    VowelPoint_Init(&s->cursor);
    // The cursor starts at the centre with radius 0, so the LFO has nothing to turn until a jump
    // sets a radius.
    VowelPoint_Set(&s->cursor, 0.5f, 0.5f);
    s->cursorX = 0.5f;
    s->cursorY = 0.5f;
    return 0;
}

void VocalFilter_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                              int32_t inExtra)
{
    (void) inInputGains;
    (void) inExtra;
    VocalFilterState* const s = GetVocalFilterState(ioInstance);
    float* outL;
    float* outR;
    if (s == nullptr || ioInstance->mRecord == nullptr || !GetEffectOutputs(ioInstance, &outL, &outR))
        return;
    const float* inL;
    const float* inR;
    GetEffectInputs(inInput, &inL, &inR);
    const void* record = ioInstance->mRecord;

    for (int k = 0; k < kVowelCount; ++k)
        VowelPoint_Set(&s->vowels[k], GetRecordFloat(record, kVocalFilterField_FIRST_VOWEL + 3 * k + 1),
                       GetRecordFloat(record, kVocalFilterField_FIRST_VOWEL + 3 * k + 2));
    FormantBank_SetWidth(&s->bank, GetRecordFloat(record, kVocalFilterField_WIDTH));
    FormantBank_SetMix(&s->bank, GetRecordFloat(record, kVocalFilterField_MIX));

    float x, y;
    VowelPoint_Get(&s->cursor, &x, &y);
    // The turn is about the pad centre, so the cursor is taken as an offset from (0.5, 0.5) and
    // moved back after scaling.
    float g = x - 0.5f;
    float h = y - 0.5f;
    if (GetRecordInt(record, kVocalFilterField_LFO_ON) != 0)
    {
        const float c = EffectLimit(GetRecordFloat(record, kVocalFilterField_LFO_COS), -1.0f, 1.0f);
        const float sn = EffectLimit(GetRecordFloat(record, kVocalFilterField_LFO_SIN), -1.0f, 1.0f);
        g = c * g - sn * h;
        h = sn * g + c * h;
    }
    const float l = std::sqrt(g * g + h * h);
    // Scaling to the stored radius keeps the cursor on its circle, as small length errors would
    // otherwise add up over many turns. At the exact centre there is no direction to scale, and
    // the factor 1 avoids a division by zero.
    const float scale = l != 0.0f ? s->radius / l : 1.0f;
    const float cursorX = scale * g + 0.5f;
    const float cursorY = scale * h + 0.5f;

    const int32_t counter = GetRecordInt(record, kVocalFilterField_JUMP_COUNTER);
    // Tests for a difference, not for a larger value. On a jump the target replaces the turned
    // position in the cursor, but this block's weights still use the position computed above; the
    // target counts from the next block.
    if (counter == s->seenJumpCounter)
        VowelPoint_Set(&s->cursor, cursorX, cursorY);
    else
    {
        s->seenJumpCounter = counter;
        VowelPoint_Set(&s->cursor, GetRecordFloat(record, kVocalFilterField_TARGET_X),
                       GetRecordFloat(record, kVocalFilterField_TARGET_Y));
        // The radius comes from the point as just set, so it agrees with what the next block reads
        // back. A point at (0.8, 0.9) gives offsets 0.3 and 0.4 and a radius of 0.5.
        const float dx = s->cursor.x - 0.5f;
        const float dy = s->cursor.y - 0.5f;
        s->radius = std::sqrt(dx * dx + dy * dy);
    }
    s->cursorX = cursorX;
    s->cursorY = cursorY;

    // (1 - d^2)^16 with 1 - d^2 held at 0: beyond a distance of 1 the power
    // would grow again and weigh the far corner like the vowel under the
    // cursor.
    float weights[kVowelCount];
    float sum = 0.0f;
    for (int k = 0; k < kVowelCount; ++k)
    {
        float w = std::fmax(0.0f, 1.0f - VocalFilter_VowelDistance(cursorX, cursorY, s->vowels[k]));
        // The high power favours the nearest vowel strongly: 0.84 falls to about 0.06, while 0.99
        // stays near 0.85.
        w = Squared(Squared(Squared(Squared(w))));
        weights[k] = FiniteOrZero(w);
        sum += weights[k];
    }
    // Division by the sum makes the weights add up to 1, so the frequencies below become a
    // weighted mean. The test also keeps a zero sum out of the division.
    if (sum > 0.0f)
    {
        for (int k = 0; k < kVowelCount; ++k)
            s->weights[k] = weights[k] / sum;
    }
    // A cursor far from every vowel keeps the last blend.
    float frequencies[kFormantCount] = {};
    for (int k = 0; k < kVowelCount; ++k)
    {
        // With smoothing 0.9 a weight going from 0 to 1 passes 0.9 and then 0.99. Smoothing the
        // weights makes the formants glide when the cursor jumps.
        float v = s->smoothedWeights[k] + (s->weights[k] - s->smoothedWeights[k]) * s->smoothing;
        v = FiniteOrZero(v); // never 1: five weights of 1 would put the formants 5x too high
        s->smoothedWeights[k] = v;
        for (int j = 0; j < kFormantCount; ++j)
            frequencies[j] += v * s->vowels[k].formants[j];
    }
    // Coefficients follow from the bank's settings, so this comes after width, mix and frequency
    // are set and before the audio runs.
    for (int j = 0; j < kFormantCount; ++j)
    {
        s->bank.frequency[j] = frequencies[j];
        Formant_ComputeCoefficients(&s->bank, j);
    }
    FormantBank_ProcessStereo(&s->bank, inL, inR, outL, outR);

    if (--s->reportCountdown <= 0)
    {
        // Restarts whether or not a report goes out, so a failed one is tried again a full
        // countdown later.
        s->reportCountdown = kVocalFilterReportBlocks;
        if ((cursorX != s->reportedX || cursorY != s->reportedY) && StageCursorReport(ioInstance, cursorX, cursorY))
        {
            // Stored after successful staging only; otherwise a cursor that then stood still would
            // never be reported.
            s->reportedX = cursorX;
            s->reportedY = cursorY;
        }
    }
}

// Enters bind and the block process for this module type and passes on the registry's answer.
bool RegisterVocalFilterKernels()
{
    ModuleOperations operations;
    operations.mBind = &VocalFilter_Bind;
    operations.mProcessBlock = &VocalFilter_ProcessBlock;
    return RegisterModuleOperations(kModuleTypeId_VOCAL_FILTER, operations);
}

} // namespace CORVANE_ZELKO_NUVO

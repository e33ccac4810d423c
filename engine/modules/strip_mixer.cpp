#include "engine/modules/strip_mixer.h"

#include "core/module_type_registry.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "engine/modules/parameter_table.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr int kFrames = 32;
constexpr int kOutputPinCount = 2;
constexpr int kFirstStripIndex = 4;
constexpr int kComputePeakIndex = 84;
constexpr int kComputePeakWord = 84;

constexpr ParameterUnitCode kUnitDecibels = 0;
constexpr ParameterUnitCode kUnitInteger = 8;
constexpr ParameterUnitCode kUnitSwitch = 9;

// A glide this close to its target lands on it, so a muted strip's gain
// reaches exactly 0 (and the strip is skipped) instead of creeping toward it.
// So does one whose step no longer moves the gain: near 1 a float step is
// wider than the snap, and the gain would rest short of the level at a
// place set by where the glide began.
constexpr float kGlideSnap = 1e-7f;

constexpr float kSilentBlock[kFrames] = {};
constexpr uint32_t kAllStrips = (1u << kMixer20StripCount) - 1;

static_assert(kMixer20Field_COMPUTE_PEAK < kMixer20RuntimeRecordWords, "the meter switch is a record word");
static_assert(Mixer20OutputField(kMixer20StripCount - 1) < kMixer20Field_COMPUTE_PEAK, "strips before the switch");

// The state follows the instance header and its two output pins, inside a
// block of the mixer's instance pool.
constexpr size_t kStateOffset = sizeof(ModuleInstance) + kOutputPinCount * sizeof(PinBuffer*);
constexpr int kMixer20Pool = 2;
static_assert(kStateOffset + sizeof(Mixer20State) <= static_cast<size_t>(GetModuleInstancePayloadBytes(kMixer20Pool)),
              "the mixer state fits a block of its pool");

float Glide(float inValue, float inTarget, float inAmount)
{
    const float next = inValue + (inTarget - inValue) * inAmount;
    return std::fabs(next - inTarget) < kGlideSnap || next == inValue ? inTarget : next;
}

// std::fmax of a meter and a peak without the library call: the meters start
// at 0 and only ever take these results, so a meter is never NaN, and a NaN
// peak leaves it as fmax does.
inline float MeterMax(float inMeter, float inPeak)
{
    if (inMeter != inMeter)
        return inPeak;
    return inPeak > inMeter ? inPeak : inMeter;
}

int32_t ClampLevelRaw(int32_t inRaw)
{
    if (inRaw < 0)
        return 0;
    return inRaw > kRawParameterMax ? kRawParameterMax : inRaw;
}

float BlockPeak(const float* inBuffer)
{
#if defined(__SSE2__)
    // The largest magnitude, NaN passed over, as the loop below gives it:
    // magnitudes are +0 or more, so the order they are compared in does not
    // matter.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_setzero_ps();
    for (int i = 0; i < kFrames; i += 4)
        peaks = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inBuffer + i), magnitude), peaks); // a > b ? a : b
    float lanes[4];
    _mm_storeu_ps(lanes, peaks);
    float peak = 0.0f;
    for (const float lane : lanes)
        peak = lane > peak ? lane : peak;
    return peak;
#else
    float peak = 0.0f;
    for (int i = 0; i < kFrames; ++i)
    {
        const float magnitude = std::fabs(inBuffer[i]);
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
#endif
}

// Adds one strip into a bus with its gain ramp, four frames at a time, and
// returns the strip's peak per channel.
#if defined(__GNUC__)
typedef float Lane4 __attribute__((vector_size(16)));
typedef int32_t LaneMask4 __attribute__((vector_size(16)));

inline Lane4 LoadLanes(const float* inValues)
{
    Lane4 lanes;
    std::memcpy(&lanes, inValues, sizeof(lanes));
    return lanes;
}

inline void StoreLanes(float* outValues, Lane4 inLanes)
{
    std::memcpy(outValues, &inLanes, sizeof(inLanes));
}

inline Lane4 AbsLanes(Lane4 inLanes)
{
    LaneMask4 bits;
    std::memcpy(&bits, &inLanes, sizeof(bits));
    bits &= 0x7FFFFFFF;
    std::memcpy(&inLanes, &bits, sizeof(bits));
    return inLanes;
}

// The frames of one strip: with a ramp each frame i takes gain + i * step;
// without (kLanded) the gain itself.
template <bool kLanded>
inline void MixStripLanes(const float* inLeft, const float* inRight, float* ioBusLeft, float* ioBusRight,
                          float inGain, float inStep, Lane4* outPeakLeft, Lane4* outPeakRight)
{
    const Lane4 step = {inStep, inStep, inStep, inStep};
    const Lane4 gain = {inGain, inGain, inGain, inGain};
    Lane4 index = {0.0f, 1.0f, 2.0f, 3.0f};
    const Lane4 four = {4.0f, 4.0f, 4.0f, 4.0f};
    Lane4 peakLeft = {0.0f, 0.0f, 0.0f, 0.0f};
    Lane4 peakRight = peakLeft;
    for (int i = 0; i < kFrames; i += 4)
    {
        Lane4 g = gain;
        if (!kLanded)
        {
            g = gain + index * step;
            index += four;
        }
        const Lane4 left = LoadLanes(inLeft + i) * g;
        const Lane4 right = LoadLanes(inRight + i) * g;
        StoreLanes(ioBusLeft + i, LoadLanes(ioBusLeft + i) + left);
        StoreLanes(ioBusRight + i, LoadLanes(ioBusRight + i) + right);
        const Lane4 absLeft = AbsLanes(left);
        const Lane4 absRight = AbsLanes(right);
        peakLeft = absLeft > peakLeft ? absLeft : peakLeft;
        peakRight = absRight > peakRight ? absRight : peakRight;
    }
    *outPeakLeft = peakLeft;
    *outPeakRight = peakRight;
}

void MixStrip(const float* inLeft, const float* inRight, float* ioBusLeft, float* ioBusRight, float inGain,
              float inStep, float* outPeakLeft, float* outPeakRight)
{
    Lane4 peakLeft;
    Lane4 peakRight;
    // A landed glide: gain + i x (+-0) is the gain bit for bit when the gain
    // is above 0 (a -0 gain plus +0 would be +0).
    if (inStep == 0.0f && inGain > 0.0f)
        MixStripLanes<true>(inLeft, inRight, ioBusLeft, ioBusRight, inGain, inStep, &peakLeft, &peakRight);
    else
        MixStripLanes<false>(inLeft, inRight, ioBusLeft, ioBusRight, inGain, inStep, &peakLeft, &peakRight);
    float left = peakLeft[0];
    float right = peakRight[0];
    for (int lane = 1; lane < 4; ++lane)
    {
        left = peakLeft[lane] > left ? peakLeft[lane] : left;
        right = peakRight[lane] > right ? peakRight[lane] : right;
    }
    *outPeakLeft = left;
    *outPeakRight = right;
}
#else
void MixStrip(const float* inLeft, const float* inRight, float* ioBusLeft, float* ioBusRight, float inGain,
              float inStep, float* outPeakLeft, float* outPeakRight)
{
    float left = 0.0f;
    float right = 0.0f;
    for (int i = 0; i < kFrames; ++i)
    {
        const float g = inGain + static_cast<float>(i) * inStep;
        const float l = inLeft[i] * g;
        const float r = inRight[i] * g;
        ioBusLeft[i] += l;
        ioBusRight[i] += r;
        left = std::fabs(l) > left ? std::fabs(l) : left;
        right = std::fabs(r) > right ? std::fabs(r) : right;
    }
    *outPeakLeft = left;
    *outPeakRight = right;
}
#endif

// Bit k set where strip k is marked silent; none without marks.
uint32_t SilentStripBits(const bool* inSilentStrips)
{
    if (inSilentStrips == nullptr)
        return 0;
    static_assert(sizeof(bool) == 1 && kMixer20StripCount % 4 == 0, "four one-byte marks a word");
    uint32_t bits = 0;
    for (int k = 0; k < kMixer20StripCount; k += 4)
    {
        uint32_t marks;
        std::memcpy(&marks, inSilentStrips + k, sizeof(marks));
        // Bytes of 0 or 1: the multiply gathers byte j's bit at bit 24 + j
        // (no two products share a bit, so nothing carries).
        bits |= (((marks & 0x01010101u) * 0x01020408u) >> 24 & 0xFu) << k;
    }
    return bits;
}

// The strips the strip loop of Mixer20_MixBlock passes over without mixing
// or moving a gain: at rest (gain at or below 0 with a level at or below 0, a
// corrupt level counting as 0, or muted), silent with their glide landed
// (the next gain is the gain, bit for bit), and, with any strip soloed,
// every strip that is not held. Bit k of the result is strip k; outMuted gets
// the muted strips (a passed-over muted strip still has its meters cleared)
// and outAnySolo whether a strip is soloed. Four strips at a time: a strip's
// level, solo, mute and output words are one 16-byte row of the record; the
// glide is Glide's operations in Glide's order.
// inWords: the record's words from strip 0's level on.
uint32_t FindRestingStrips(const uint8_t* inWords, const float* inStripScale, const float* inGains,
                           uint32_t inSilentBits, uint32_t* outMuted, bool* outAnySolo)
{
#if defined(__SSE2__)
    static_assert(Mixer20SoloField(0) == Mixer20LevelField(0) + 1 && Mixer20MuteField(0) == Mixer20LevelField(0) + 2
                      && Mixer20LevelField(1) == Mixer20LevelField(0) + 4 && kMixer20StripCount % 4 == 0
                      && kMixer20FirstHeldStrip % 4 == 0,
                  "four words per strip, whole groups of four strips");
    const uint8_t* const words = inWords;
    const __m128i zero = _mm_setzero_si128();
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128i ones = _mm_set1_epi32(-1);
    uint32_t atRest = 0;
    uint32_t muted = 0;
    uint32_t held = 0;
    uint32_t soloed = 0;
    for (int k = 0; k < kMixer20StripCount; k += 4)
    {
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16 * k));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16 * (k + 1)));
        const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16 * (k + 2)));
        const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16 * (k + 3)));
        const __m128i levelSolo01 = _mm_unpacklo_epi32(r0, r1);
        const __m128i levelSolo23 = _mm_unpacklo_epi32(r2, r3);
        const __m128i muteOut01 = _mm_unpackhi_epi32(r0, r1);
        const __m128i muteOut23 = _mm_unpackhi_epi32(r2, r3);
        __m128 level = _mm_castsi128_ps(_mm_unpacklo_epi64(levelSolo01, levelSolo23));
        const __m128i solo = _mm_unpackhi_epi64(levelSolo01, levelSolo23);
        const __m128i mute = _mm_unpacklo_epi64(muteOut01, muteOut23);
        if (inStripScale != nullptr)
            level = _mm_mul_ps(_mm_loadu_ps(inStripScale + k), level);
        // Not finite counts as 0, which is at or below 0 (NaN compares false).
        const __m128i notFinite = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(level), exponent), exponent);
        const __m128i finite = _mm_xor_si128(notFinite, ones);
        const __m128 noLevel = _mm_or_ps(_mm_cmple_ps(level, _mm_setzero_ps()), _mm_castsi128_ps(notFinite));
        const __m128 gain = _mm_loadu_ps(inGains + k);
        const __m128 noGain = _mm_cmple_ps(gain, _mm_setzero_ps());
        const __m128i soloLanes = _mm_xor_si128(_mm_cmpeq_epi32(solo, zero), ones);
        const __m128i heldLanes = k >= kMixer20FirstHeldStrip ? ones : soloLanes;
        const __m128i mutedLanes = _mm_andnot_si128(heldLanes, _mm_xor_si128(_mm_cmpeq_epi32(mute, zero), ones));
        const uint32_t soloBits = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(soloLanes)));
        const uint32_t heldBits = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(heldLanes)));
        const uint32_t mutedBits = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(mutedLanes)));
        const uint32_t noLevelBits = static_cast<uint32_t>(_mm_movemask_ps(noLevel));
        const uint32_t noGainBits = static_cast<uint32_t>(_mm_movemask_ps(noGain));
        atRest |= (noGainBits & (mutedBits | noLevelBits)) << k;
        const uint32_t silentBits = inSilentBits >> k & 0xFu;
        if (silentBits != 0)
        {
            // The target: the level where finite, 0 where not or muted.
            const __m128 target = _mm_andnot_ps(_mm_castsi128_ps(mutedLanes),
                                                _mm_and_ps(level, _mm_castsi128_ps(finite)));
            const __m128 moved =
                _mm_add_ps(gain, _mm_mul_ps(_mm_sub_ps(target, gain), _mm_set1_ps(kMixer20StripGlide)));
            const __m128 distance =
                _mm_and_ps(_mm_sub_ps(moved, target), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
            const __m128 snap = _mm_or_ps(_mm_cmplt_ps(distance, _mm_set1_ps(kGlideSnap)), _mm_cmpeq_ps(moved, gain));
            const __m128 next = _mm_or_ps(_mm_and_ps(snap, target), _mm_andnot_ps(snap, moved));
            const __m128i landed = _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(next, gain)),
                                                 _mm_cmpeq_epi32(_mm_castps_si128(next), _mm_castps_si128(gain)));
            atRest |= (static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(landed))) & silentBits) << k;
        }
        muted |= mutedBits << k;
        held |= heldBits << k;
        soloed |= soloBits << k;
    }
    *outMuted = muted;
    *outAnySolo = soloed != 0;
    return soloed != 0 ? (atRest | (~held & kAllStrips)) : atRest;
#else
    // Every strip takes the loop's own tests.
    bool anySolo = false;
    for (int k = 0; k < kMixer20StripCount; ++k)
    {
        int32_t solo;
        std::memcpy(&solo, inWords + 4 * (Mixer20SoloField(k) - Mixer20LevelField(0)), sizeof(solo));
        anySolo = anySolo || solo != 0;
    }
    *outMuted = 0;
    *outAnySolo = anySolo;
    return 0;
#endif
}

float* WritablePinValues(PinBuffer* inPin)
{
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin) ? inPin->mValues : nullptr;
}

inline bool ApplyMixer20Parameter(int32_t inRaw, int32_t inIndex, void* ioRecord, const KernelGlobals*,
                           SetterResult* outResult)
{
    if (inIndex == kComputePeakIndex)
    {
        const int32_t on = inRaw != 0 ? 1 : 0;
        SetRecordInt(ioRecord, kMixer20Field_COMPUTE_PEAK, on);
        ReportOneField(outResult, kMixer20Field_COMPUTE_PEAK, on, static_cast<float>(on), kUnitSwitch);
        return true;
    }
    if (inIndex < kFirstStripIndex || inIndex >= kComputePeakIndex)
        return false;
    const int strip = (inIndex - kFirstStripIndex) / 4;
    switch ((inIndex - kFirstStripIndex) % 4)
    {
    case 0:
    {
        const float gain = Mixer20_LevelToGain(inRaw);
        SetRecordFloat(ioRecord, Mixer20LevelField(strip), gain);
        ReportOneField(outResult, Mixer20LevelField(strip), FloatBits(gain), Mixer20_LevelToDecibels(inRaw), kUnitDecibels);
        return true;
    }
    case 1:
        SetRecordInt(ioRecord, Mixer20MuteField(strip), inRaw);
        ReportOneField(outResult, Mixer20MuteField(strip), inRaw, static_cast<float>(inRaw), kUnitSwitch);
        return true;
    case 2:
        SetRecordInt(ioRecord, Mixer20SoloField(strip), inRaw);
        ReportOneField(outResult, Mixer20SoloField(strip), inRaw, static_cast<float>(inRaw), kUnitSwitch);
        return true;
    default:
        SetRecordInt(ioRecord, Mixer20OutputField(strip), inRaw);
        ReportOneField(outResult, Mixer20OutputField(strip), inRaw, static_cast<float>(inRaw), kUnitInteger);
        return true;
    }
}

} // namespace

float Mixer20_LevelToDecibels(int32_t inRaw)
{
    return static_cast<float>(ClampLevelRaw(inRaw)) / static_cast<float>(kRawParameterMax) * 114.0f - 90.0f;
}

float Mixer20_LevelToGain(int32_t inRaw)
{
    if (inRaw <= 0)
        return 0.0f;
    return std::pow(10.0f, Mixer20_LevelToDecibels(inRaw) / 20.0f);
}

void Mixer20_ClearState(Mixer20State* outState)
{
    std::memset(outState, 0, sizeof(Mixer20State));
}

bool Mixer20_MixBlock(Mixer20State* ioState, const void* inRecord, const StereoBlock* inStrips,
                      const float* inStripScale, float inMasterLevel, float* outLeft, float* outRight,
                      const bool* inSilentStrips, Mixer20QuietCache* ioQuiet)
{
    std::memset(outLeft, 0, kFrames * sizeof(float));
    std::memset(outRight, 0, kFrames * sizeof(float));
    // Only the buses mixed into last block need clearing; the rest are zero.
    for (uint32_t written = ioState->busWritten; written != 0; written &= written - 1)
        std::memset(&ioState->bus[__builtin_ctz(written)], 0, sizeof(ioState->bus[0]));
    ioState->busWritten = 0;
    if (ioState->meterReset)
    {
        std::memset(ioState->meters, 0, sizeof(ioState->meters));
        ioState->meterReset = 0;
    }

    const bool computePeak = GetRecordInt(inRecord, kMixer20Field_COMPUTE_PEAK) == 1;
    const uint32_t silentStrips = SilentStripBits(inSilentStrips);
    const bool allSilent = inSilentStrips != nullptr && inStripScale == nullptr && silentStrips == kAllStrips;
    const uint8_t* stripWords = static_cast<const uint8_t*>(inRecord) + 4 * Mixer20LevelField(0);
    constexpr size_t kStripWordBytes = sizeof(ioQuiet->words);
    if (ioQuiet != nullptr)
    {
        // The cache speaks of the words and gains this block begins with, or
        // takes them now and knows nothing yet. What follows is found from its
        // copy, so a word written meanwhile is compared next block.
        if (std::memcmp(ioQuiet->words, stripWords, kStripWordBytes) != 0
            || std::memcmp(ioQuiet->gains, ioState->stripGain, sizeof(ioQuiet->gains)) != 0)
        {
            std::memcpy(ioQuiet->words, stripWords, kStripWordBytes);
            std::memcpy(ioQuiet->gains, ioState->stripGain, sizeof(ioQuiet->gains));
            ioQuiet->valid = 0;
            ioQuiet->restKnown = 0;
        }
        stripWords = reinterpret_cast<const uint8_t*>(ioQuiet->words);
    }
    // The strips would do as they did last block: nothing (no strip is mixed,
    // so nothing reaches the outputs, the buses or the meters either).
    const bool quiet = ioQuiet != nullptr && allSilent && ioQuiet->valid != 0;
    bool anySolo = false;
    uint32_t mutedStrips = 0;
    uint32_t resting = 0;
    if (quiet)
    {
    }
    else if (ioQuiet != nullptr && inStripScale == nullptr && ioQuiet->restKnown != 0
             && ioQuiet->restSilent == silentStrips)
    {
        resting = ioQuiet->resting;
        mutedStrips = ioQuiet->muted;
        anySolo = ioQuiet->anySolo != 0;
    }
    else
    {
        resting = FindRestingStrips(stripWords, inStripScale, ioState->stripGain, silentStrips, &mutedStrips, &anySolo);
        if (ioQuiet != nullptr && inStripScale == nullptr)
        {
            ioQuiet->restKnown = 1;
            ioQuiet->restSilent = silentStrips;
            ioQuiet->resting = resting;
            ioQuiet->muted = mutedStrips;
            ioQuiet->anySolo = anySolo ? 1u : 0u;
        }
    }

    bool changed = false; // a gain moved or a strip was mixed
    bool mainMixed = false;
    for (uint32_t mutedResting = resting & mutedStrips; mutedResting != 0; mutedResting &= mutedResting - 1)
    {
        const int k = __builtin_ctz(mutedResting);
        ioState->meters[2 * k] = 0.0f;
        ioState->meters[2 * k + 1] = 0.0f;
    }
    // The other strips in order (the order they add into a bus in).
    for (uint32_t moving = quiet ? 0u : ~resting & kAllStrips; moving != 0; moving &= moving - 1)
    {
        const int k = __builtin_ctz(moving);
        const float scale = inStripScale != nullptr ? inStripScale[k] : 1.0f;
        float target = scale * GetRecordFloat(inRecord, Mixer20LevelField(k));
        if (!std::isfinite(target)) // a corrupt level would stick in the glide
            target = 0.0f;
        const bool held = GetRecordInt(inRecord, Mixer20SoloField(k)) != 0 || k >= kMixer20FirstHeldStrip;
        const float gain = ioState->stripGain[k];
        const bool muted = GetRecordInt(inRecord, Mixer20MuteField(k)) != 0 && !held;
        if (muted)
        {
            target = 0.0f;
            ioState->meters[2 * k] = 0.0f;
            ioState->meters[2 * k + 1] = 0.0f;
            if (gain <= 0.0f)
                continue;
        }
        else if (target <= 0.0f && gain <= 0.0f)
        {
            continue;
        }
        if (anySolo && !held)
            continue; // silent at once; gain and meters stay

        const float next = Glide(gain, target, kMixer20StripGlide);
        // A silent strip adds nothing and its peaks are 0, which leave its
        // meters as they are: only its gain moves on.
        if (inSilentStrips != nullptr && inSilentStrips[k])
        {
            changed = changed || next != gain;
            ioState->stripGain[k] = next;
            continue;
        }
        changed = true;
        const float step = (next - gain) / static_cast<float>(kFrames);
        const bool toMain = GetRecordInt(inRecord, Mixer20OutputField(k)) == 0;
        float* const busLeft = toMain ? outLeft : ioState->bus[k].left;
        float* const busRight = toMain ? outRight : ioState->bus[k].right;
        const float* const inLeft = inStrips != nullptr && inStrips[k].mLeft != nullptr ? inStrips[k].mLeft : kSilentBlock;
        const float* const inRight =
            inStrips != nullptr && inStrips[k].mRight != nullptr ? inStrips[k].mRight : kSilentBlock;

        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        if (inSilentStrips == nullptr || !inSilentStrips[k])
        {
            MixStrip(inLeft, inRight, busLeft, busRight, gain, step, &peakLeft, &peakRight);
            if (!toMain)
                ioState->busWritten |= 1u << k;
            mainMixed = mainMixed || toMain;
        }
        // A muted strip's meters read 0 while it fades out.
        if (computePeak && !muted)
        {
            ioState->meters[2 * k] = MeterMax(ioState->meters[2 * k], peakLeft);
            ioState->meters[2 * k + 1] = MeterMax(ioState->meters[2 * k + 1], peakRight);
        }
        ioState->stripGain[k] = next;
    }

    // Nothing changed: the gains end as they began, as the cache holds them.
    if (ioQuiet != nullptr)
        ioQuiet->valid = allSilent && !changed ? 1u : 0u;

    const float masterLevel = std::isfinite(inMasterLevel) ? inMasterLevel : 0.0f;
    ioState->masterGain = Glide(ioState->masterGain, masterLevel, kMixer20MasterGlide);
    // With nothing mixed into them the outputs are zeros, whose peak leaves
    // the main meters as they are (a meter is never negative or NaN).
    if (computePeak && mainMixed)
    {
        const float m = ioState->masterGain;
        float* const meters = ioState->meters;
        meters[kMixer20MainMeter] = MeterMax(meters[kMixer20MainMeter], m * BlockPeak(outLeft));
        meters[kMixer20MainMeter + 1] = MeterMax(meters[kMixer20MainMeter + 1], m * BlockPeak(outRight));
    }
    return mainMixed;
}

bool Mixer20_QuietHolds(const void* inRecord, const Mixer20QuietCache* inQuiet)
{
    return inRecord != nullptr && inQuiet != nullptr && inQuiet->valid != 0
           && std::memcmp(inQuiet->words, static_cast<const uint8_t*>(inRecord) + 4 * Mixer20LevelField(0),
                          sizeof(inQuiet->words))
                  == 0;
}

void Mixer20_RestBlock(Mixer20State* ioState, float inMasterLevel)
{
    if (ioState->meterReset)
    {
        std::memset(ioState->meters, 0, sizeof(ioState->meters));
        ioState->meterReset = 0;
    }
    const float masterLevel = std::isfinite(inMasterLevel) ? inMasterLevel : 0.0f;
    ioState->masterGain = Glide(ioState->masterGain, masterLevel, kMixer20MasterGlide);
}

void Mixer20_TakeMeters(Mixer20State* ioState, float* outMeters)
{
    std::memcpy(outMeters, ioState->meters, sizeof(ioState->meters));
    ioState->meterReset = 1;
}

float* Mixer20_GetBusBuffer(Mixer20State* ioState, int32_t inIndex)
{
    if (ioState == nullptr || inIndex < 0 || inIndex >= kMixer20BusBufferCount)
        return nullptr;
    Mixer20Bus& bus = ioState->bus[inIndex / 2];
    return (inIndex & 1) == 0 ? bus.left : bus.right;
}

Mixer20State* GetMixer20State(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return nullptr;
    return reinterpret_cast<Mixer20State*>(reinterpret_cast<uint8_t*>(inInstance) + kStateOffset);
}

int32_t Mixer20_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals)
{
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    Mixer20_ClearState(GetMixer20State(ioInstance));
    return 0;
}

int32_t Mixer20_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                        const int32_t* inPinCounts)
{
    if (inConnections != nullptr && inSources != nullptr && inPinCounts != nullptr)
        return 0;
    PinBuffer** const pins = GetModulePinArray(ioInstance);
    if (pins == nullptr)
        return 0;
    for (int pin = 0; pin < kOutputPinCount; ++pin)
    {
        float* const values = WritablePinValues(pins[pin]);
        if (values != nullptr)
            std::memset(values, 0, kFrames * sizeof(float));
    }
    return 0;
}

bool Mixer20_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inStrips, const float* inStripScale,
                          float inMasterLevel, const bool* inSilentStrips, Mixer20QuietCache* ioQuiet)
{
    if (ioInstance == nullptr || ioInstance->mRecord == nullptr)
        return true;
    PinBuffer** const pins = GetModulePinArray(ioInstance);
    float scratchLeft[kFrames];
    float scratchRight[kFrames];
    float* left = pins != nullptr ? WritablePinValues(pins[0]) : nullptr;
    float* right = pins != nullptr ? WritablePinValues(pins[1]) : nullptr;
    // Without an output buffer the buses and meters still run.
    left = left != nullptr ? left : scratchLeft;
    right = right != nullptr ? right : scratchRight;
    const bool mixed = Mixer20_MixBlock(GetMixer20State(ioInstance), ioInstance->mRecord, inStrips, inStripScale,
                                        inMasterLevel, left, right, inSilentStrips, ioQuiet);
    // Without the pins, nothing is known of what they hold.
    return mixed || left == scratchLeft || right == scratchRight;
}

bool RegisterMixer20Module()
{
    ModuleOperations operations;
    operations.mBind = &Mixer20_Bind;
    operations.mProcess = &Mixer20_Process;
    return RegisterModuleOperations(kModuleTypeId_MIXER20, operations);
}

VEK_DEFINE_APPLY_SETTER(Mixer20, &ApplyMixer20Parameter)

void Mixer20_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                        KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    // The peak switch is stored at its own word, apart from its index.
    SetterResult peak;
    if (kComputePeakWord < inSizeWords)
        ApplyMixer20Parameter(ReadLoaderWord(inRecordAddress, kComputePeakWord), kComputePeakIndex, ioRuntimeRecord,
                              inGlobals, &peak);
    // Stored word n is parameter index n: the setter's path, so a switch
    // stored as any non-zero value reloads as on, as it was set.
    LoadWordsThrough(&ApplyMixer20Parameter, inRecordAddress, inSizeWords, kFirstStripIndex, kComputePeakWord - 1,
                     ioRuntimeRecord, inGlobals);
}

} // namespace CORVANE_ZELKO_NUVO

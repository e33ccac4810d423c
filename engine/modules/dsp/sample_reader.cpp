#include "engine/modules/dsp/sample_reader.h"
#include "engine/modules/dsp/curve_table.h"
#include "core/stream_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO {

namespace {

template <typename T>
T Load (const uint8_t* inAt)
{
    T value;
    std::memcpy (&value, inAt, sizeof (T));
    return value;
}

float FiniteOr (float inValue, float inFallback)
{
    return std::isfinite (inValue) ? inValue : inFallback;
}

// Integer part of a finite value clamped to 0..inHigh.
int ClampToIndex (float inValue, int inHigh)
{
    if (! (inValue > 0.0f))
        return 0;
    return inValue >= float (inHigh) ? inHigh : int (inValue);
}

} // namespace

float SampleInterpolate (float t, float y0, float y1, float y2, float y3)
{
    const float a = y0 - y3;
    const float b = y2 - y1;
    const float c1 = y2 - y0;
    const float c2 = y2 - 2.0f * y1 + y0;
    const float c3 = 3.0f * a + 9.0f * b;
    const float c4 = -(5.0f * a + 15.0f * b);
    const float c5 = 2.0f * a + 6.0f * b;
    float v = y1 + (t * 0.5f) * (c1 + t * (c2 + t * (c3 + t * (c4 + t * c5))));
    v += 1e-25f;
    v -= 1e-25f;
    return v;
}

namespace {

// Opens the samples one zone answers with; returns the new count.
int OpenZoneSamples (int inClient, uint8_t* ioZoneRecord, const uint8_t* inGroup, int inVelocity,
                     const SampleInstrumentView& inInstrument, int inCount, int inCapacity, int32_t* outHandles,
                     const uint8_t** outSamples, uint32_t* ioRandom)
{
    int count = inCount;
    auto open = [&] (int inLayerEntry) -> bool {
        if (inLayerEntry < 0 || inLayerEntry >= kSampleInstrumentSamples || count >= inCapacity)
            return false;
        const uint8_t* sample = inInstrument.mSamples + size_t (inLayerEntry) * size_t (inInstrument.mSampleStride) + size_t (inInstrument.mBodyOffset);
        const int32_t handle = StreamingService_OpenStream (inClient, Load<uint16_t> (sample));
        if (handle == -1)
            return false;
        outHandles[count] = handle;
        outSamples[count] = sample;
        ++count;
        return true;
    };

    const uint8_t* zone = ioZoneRecord + inInstrument.mBodyOffset;
    int16_t layers[kSampleZoneLayers];
    int listed[kSampleZoneLayers];
    int n = 0;
    for (int i = 0; i < kSampleZoneLayers; ++i)
    {
        layers[i] = Load<int16_t> (zone + 44 + 2 * i);
        if (layers[i] >= 0)
            listed[n++] = layers[i];
    }
    const int mode = zone[4];
    int chosen = -1;
    switch (mode)
    {
    case 0:
        if (n > 0)
            chosen = int (NextEngineRandom (ioRandom) >> 8) % n;
        break;
    case 1:
        if (n > 0)
        {
            const int32_t last = Load<int32_t> (ioZoneRecord + inInstrument.mZoneLastLayerOffset);
            chosen = last >= 0 && last < n - 1 ? last + 1 : 0;
        }
        break;
    case 2:
        for (int i = 0; i < n && count < inCapacity; ++i)
            open (listed[i]);
        break;
    case 3:
    case 4:
        if (n > 0)
        {
            int k = 0;
            while (k < n - 1 && inVelocity >= int (int8_t (zone[8 + k])))
                ++k;
            chosen = k;
        }
        break;
    case 5:
    {
        const float groupX = std::clamp (FiniteOr (Load<float> (inGroup + 0), 0.0f), 0.0f, 1.0f);
        const float groupY = std::clamp (FiniteOr (Load<float> (inGroup + 4), 0.0f), 0.0f, 1.0f);
        const int X = zone[5], Y = zone[6], V = zone[7];
        int x = ClampToIndex (float (X) * groupX, X);
        int y = ClampToIndex (float (Y) * groupY, Y);
        int v = ClampToIndex (float (inVelocity) * (1.0f / 127.0f) * float (V), V);
        if (X > 0 && x == X) --x;
        if (Y > 0 && y == Y) --y;
        if (V > 0 && v == V) --v;
        const int index = x * Y + y * V + v;
        // A grid larger than the zone's layers opens nothing for it.
        if (index >= 0 && index < kSampleZoneLayers && layers[index] >= 0)
            open (layers[index]);
        break;
    }
    default:
        break;
    }
    if (chosen >= 0 && open (listed[chosen]))
    {
        const int32_t last = chosen;
        std::memcpy (ioZoneRecord + inInstrument.mZoneLastLayerOffset, &last, 4);
    }
    return count;
}

bool HasTables (const SampleInstrumentView& inInstrument)
{
    return inInstrument.mGroups != nullptr && inInstrument.mZones != nullptr && inInstrument.mSamples != nullptr;
}

// The zones group inGroup lists, in list order, from inCount on.
// ioVisited marks the zones this note has looked at already: a zone a
// damaged file lists twice, or in two groups, sounds once.
int SelectGroupSamples (int inClient, int inGroup, int inKey, int inVelocity, const SampleInstrumentView& inInstrument,
                        int inCount, int inCapacity, int32_t* outHandles, const uint8_t** outSamples, uint32_t* ioRandom,
                        uint64_t* ioVisited)
{
    const uint8_t* group = inInstrument.mGroups + size_t (inGroup) * size_t (inInstrument.mGroupStride) + size_t (inInstrument.mBodyOffset);
    int count = inCount;
    // The list names zone records; its first negative entry ends it, and an
    // entry past the zone table (a damaged file) is passed over.
    for (int entry = 0; entry < kSampleZoneSlots && count < inCapacity; ++entry)
    {
        const int number = Load<int16_t> (group + 40 + 2 * entry);
        if (number < 0)
            break;
        if (number >= kSampleZoneSlots || (*ioVisited >> number & 1u) != 0)
            continue;
        *ioVisited |= uint64_t (1) << number;
        uint8_t* zoneRecord = inInstrument.mZones + size_t (number) * size_t (inInstrument.mZoneStride);
        const uint8_t* zone = zoneRecord + inInstrument.mBodyOffset;
        if (inKey < zone[0] || inKey > zone[1] || inVelocity < zone[2] || inVelocity > zone[3])
            continue;
        count = OpenZoneSamples (inClient, zoneRecord, group, inVelocity, inInstrument, count, inCapacity, outHandles,
                                 outSamples, ioRandom);
    }
    return count;
}

} // namespace

int SelectZoneSamples (int inClient, int inGroup, int inKey, int inVelocity, const SampleInstrumentView& inInstrument,
                       int inCapacity, int32_t* outHandles, const uint8_t** outSamples, uint32_t* ioRandom)
{
    if (! HasTables (inInstrument) || inGroup < 0 || inGroup >= kSampleZoneGroups || inCapacity <= 0)
        return 0;
    uint64_t visited = 0;
    return SelectGroupSamples (inClient, inGroup, inKey, inVelocity, inInstrument, 0, inCapacity, outHandles, outSamples,
                               ioRandom, &visited);
}

int SelectInstrumentSamples (int inClient, int inKey, int inVelocity, const SampleInstrumentView& inInstrument,
                             int inCapacity, int32_t* outHandles, const uint8_t** outSamples, uint32_t* ioRandom)
{
    if (! HasTables (inInstrument) || inCapacity <= 0)
        return 0;
    int count = 0;
    uint64_t visited = 0;
    for (int group = 0; group < kSampleZoneGroups && count < inCapacity; ++group)
        count = SelectGroupSamples (inClient, group, inKey, inVelocity, inInstrument, count, inCapacity, outHandles,
                                    outSamples, ioRandom, &visited);
    return count;
}

void SamplePlayer_CloseStreams (int inClient, int inCount, const int32_t* inHandles)
{
    for (int i = 0; i < inCount; ++i)
        if (inHandles[i] != -1)
            StreamingService_CloseStream (inClient, inHandles[i] & 0xFFFF);
}

void SampleReader_Init (SampleReader* outReader)
{
    outReader->mFrac = 0.0f;
    outReader->mHeld = 1;
    outReader->mLeft = nullptr;
    outReader->mRight = nullptr;
    outReader->mRatioPitch = __builtin_nanf ("");
    outReader->mRatio = 1.0f;
}

namespace {

// True when every one of inCount values is a zero of either sign. Over such
// a window the interpolation gives +0 for every frame (its denormal guard
// turns a signed zero into +0), so a reader past the end of its sample
// skips the arithmetic and writes gain x 0 straight away.
bool IsSilentWindow (const float* inValues, int inCount)
{
#if defined(__SSE2__)
    // Every word's bits but the sign ORed together, four at a time.
    __m128i bits4 = _mm_setzero_si128();
    int at = 0;
    for (; at + 4 <= inCount; at += 4)
        bits4 = _mm_or_si128 (bits4, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (inValues + at)));
    bits4 = _mm_slli_epi32 (bits4, 1);
    if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (bits4, _mm_setzero_si128())) != 0xFFFF)
        return false;
    uint32_t rest = 0;
    for (; at < inCount; ++at)
    {
        uint32_t word;
        std::memcpy (&word, inValues + at, sizeof word);
        rest |= word;
    }
    return (rest & 0x7FFFFFFFu) == 0;
#endif
    for (int i = 0; i < inCount; i += 8)
    {
        uint32_t bits = 0;
        const int end = std::min (i + 8, inCount);
        for (int k = i; k < end; ++k)
        {
            uint32_t word;
            std::memcpy (&word, inValues + k, sizeof word);
            bits |= word;
        }
        if ((bits & 0x7FFFFFFFu) != 0)
            return false;
    }
    return true;
}

// The read positions of the 32 frames from inStart; returns the position
// after the last one, added up frame by frame as the interpolation does.
float FramePositions (float inStart, float inStep, float* outPositions)
{
    float position = inStart;
    for (int j = 0; j < 32; ++j)
    {
        outPositions[j] = position;
        position += inStep;
    }
    return position;
}

// How many buffer values from the start the 32 frames read.
int WindowReach (const float* inPositions)
{
    return std::min (int (inPositions[31]), kSampleReaderFrames - 4) + 4;
}

// The 32 frames of one channel (or two sharing their positions) by
// SampleInterpolate, four frames at a time where the processor has SSE2:
// each lane does the scalar form's operations in its order, so every frame
// is the same bit for bit.
void InterpolateFrames (const float* inPositions, const float* const* inChannels, float* const* outChannels,
                        int inChannelCount, float inGain)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128i last = _mm_set1_epi32 (kSampleReaderFrames - 4);
    const __m128 gain = _mm_set1_ps (inGain);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 guard = _mm_set1_ps (1e-25f);
    const __m128 sign = _mm_set1_ps (-0.0f);
    for (; j + 4 <= 32; j += 4)
    {
        const __m128 position = _mm_loadu_ps (inPositions + j);
        __m128i index = _mm_cvttps_epi32 (position);
        const __m128i over = _mm_cmpgt_epi32 (index, last);
        index = _mm_or_si128 (_mm_andnot_si128 (over, index), _mm_and_si128 (over, last));
        const __m128 t = _mm_sub_ps (position, _mm_cvtepi32_ps (index));
        const __m128 halfT = _mm_mul_ps (t, half);
        alignas (16) int32_t at[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
        for (int c = 0; c < inChannelCount; ++c)
        {
            const float* b = inChannels[c];
            const __m128 y0 = _mm_setr_ps (b[at[0]], b[at[1]], b[at[2]], b[at[3]]);
            const __m128 y1 = _mm_setr_ps (b[at[0] + 1], b[at[1] + 1], b[at[2] + 1], b[at[3] + 1]);
            const __m128 y2 = _mm_setr_ps (b[at[0] + 2], b[at[1] + 2], b[at[2] + 2], b[at[3] + 2]);
            const __m128 y3 = _mm_setr_ps (b[at[0] + 3], b[at[1] + 3], b[at[2] + 3], b[at[3] + 3]);
            const __m128 a = _mm_sub_ps (y0, y3);
            const __m128 d = _mm_sub_ps (y2, y1);
            const __m128 c1 = _mm_sub_ps (y2, y0);
            const __m128 c2 = _mm_add_ps (_mm_sub_ps (y2, _mm_mul_ps (_mm_set1_ps (2.0f), y1)), y0);
            const __m128 c3 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (3.0f), a), _mm_mul_ps (_mm_set1_ps (9.0f), d));
            const __m128 c4 = _mm_xor_ps (sign, _mm_add_ps (_mm_mul_ps (_mm_set1_ps (5.0f), a),
                                                            _mm_mul_ps (_mm_set1_ps (15.0f), d)));
            const __m128 c5 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (2.0f), a), _mm_mul_ps (_mm_set1_ps (6.0f), d));
            __m128 inner = _mm_add_ps (c4, _mm_mul_ps (t, c5));
            inner = _mm_add_ps (c3, _mm_mul_ps (t, inner));
            inner = _mm_add_ps (c2, _mm_mul_ps (t, inner));
            inner = _mm_add_ps (c1, _mm_mul_ps (t, inner));
            __m128 v = _mm_add_ps (y1, _mm_mul_ps (halfT, inner));
            v = _mm_sub_ps (_mm_add_ps (v, guard), guard);
            _mm_storeu_ps (outChannels[c] + j, _mm_mul_ps (gain, v));
        }
    }
#endif
    for (; j < 32; ++j)
    {
        const float position = inPositions[j];
        const int i = std::min (int (position), kSampleReaderFrames - 4);
        const float t = position - float (i);
        for (int c = 0; c < inChannelCount; ++c)
        {
            const float* b = inChannels[c];
            outChannels[c][j] = inGain * SampleInterpolate (t, b[i], b[i + 1], b[i + 2], b[i + 3]);
        }
    }
}

// At unit speed from a whole position every frame j reads at t = 0, where
// the interpolation gives y1 + 0 x (its polynomial): y1 itself, through the
// denormal guard, as long as the polynomial is finite. Values of the window
// all below 2^100 keep every term finite, so those frames are the straight
// copy below, bit for bit; a window with a larger, infinite or NaN value
// returns false and takes the full interpolation.
bool UnitStepFrames (const float* const* inChannels, float* const* outChannels, int inChannelCount, float inGain)
{
    constexpr int kReach = 35; // frames 0..31 read values 0..34
    for (int c = 0; c < inChannelCount; ++c)
    {
        const float* const b = inChannels[c];
        int k = 0;
#if defined(__SSE2__)
        // NaN compares false, so it fails the test like a large value.
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
        const __m128 limit = _mm_set1_ps (0x1p100f);
        __m128 small = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        for (; k + 4 <= kReach; k += 4)
            small = _mm_and_ps (small, _mm_cmplt_ps (_mm_and_ps (_mm_loadu_ps (b + k), magnitude), limit));
        if (_mm_movemask_ps (small) != 0xF)
            return false;
#endif
        bool finite = true;
        for (; k < kReach; ++k)
            finite = finite & (std::fabs (b[k]) < 0x1p100f);
        if (! finite)
            return false;
    }
    for (int c = 0; c < inChannelCount; ++c)
    {
        const float* const b = inChannels[c] + 1;
        float* const out = outChannels[c];
        int j = 0;
#if defined(__SSE2__)
        const __m128 gain = _mm_set1_ps (inGain);
        const __m128 guard = _mm_set1_ps (1e-25f);
        for (; j + 4 <= 32; j += 4)
            _mm_storeu_ps (out + j, _mm_mul_ps (gain, _mm_sub_ps (_mm_add_ps (_mm_loadu_ps (b + j), guard), guard)));
#endif
        for (; j < 32; ++j)
        {
            float v = b[j] + 1e-25f;
            v -= 1e-25f;
            out[j] = inGain * v;
        }
    }
    return true;
}

int FinishInterpolation (SampleReader* ioReader, float inPosition)
{
    const int whole = std::min (int (inPosition), kSampleReaderFrames - 3);
    ioReader->mFrac = inPosition - std::floor (inPosition);
    return whole;
}

} // namespace

int SampleReader_InterpolateMono (SampleReader* ioReader, float inRatio, float* outFrames, float inGain)
{
    const float step = 1.0f / inRatio;
    const float* b = ioReader->mLeft;
    // The common case of a sample at its own pitch: 32 whole frames on.
    if (step == 1.0f && ioReader->mFrac == 0.0f)
    {
        if (IsSilentWindow (b, 35))
        {
            std::fill (outFrames, outFrames + 32, inGain * 0.0f);
            return FinishInterpolation (ioReader, 32.0f);
        }
        if (UnitStepFrames (&b, &outFrames, 1, inGain))
            return FinishInterpolation (ioReader, 32.0f);
    }
    float positions[32];
    const float next = FramePositions (ioReader->mFrac, step, positions);
    if (IsSilentWindow (b, WindowReach (positions)))
        std::fill (outFrames, outFrames + 32, inGain * 0.0f);
    else
        InterpolateFrames (positions, &b, &outFrames, 1, inGain);
    return FinishInterpolation (ioReader, next);
}

int SampleReader_InterpolateStereo (SampleReader* ioReader, float inRatio, float* outLeft, float* outRight, float inGain)
{
    const float step = 1.0f / inRatio;
    const float* l = ioReader->mLeft;
    const float* r = ioReader->mRight;
    const float* const channels[2] = { l, r };
    float* const outputs[2] = { outLeft, outRight };
    if (step == 1.0f && ioReader->mFrac == 0.0f)
    {
        if (IsSilentWindow (l, 35) && IsSilentWindow (r, 35))
        {
            std::fill (outLeft, outLeft + 32, inGain * 0.0f);
            std::fill (outRight, outRight + 32, inGain * 0.0f);
            return FinishInterpolation (ioReader, 32.0f);
        }
        if (UnitStepFrames (channels, outputs, 2, inGain))
            return FinishInterpolation (ioReader, 32.0f);
    }
    float positions[32];
    const float next = FramePositions (ioReader->mFrac, step, positions);
    const int reach = WindowReach (positions);
    if (IsSilentWindow (l, reach) && IsSilentWindow (r, reach))
    {
        std::fill (outLeft, outLeft + 32, inGain * 0.0f);
        std::fill (outRight, outRight + 32, inGain * 0.0f);
    }
    else
    {
        InterpolateFrames (positions, channels, outputs, 2, inGain);
    }
    return FinishInterpolation (ioReader, next);
}

float SampleReader_Gain (const uint8_t* inSample)
{
    return inSample != nullptr ? FiniteOr (Load<float> (inSample + 40), 0.0f) : 0.0f;
}

int SampleReader_Render (SampleReader* ioReader, float* outLeft, float* outRight, int inClient, int32_t inHandle,
                         const uint8_t* inSample, float inKey, float inTune, float inPitchMod, int inRestart,
                         uint8_t* outRefillQueued)
{
    if (ioReader->mLeft == nullptr || ioReader->mRight == nullptr || inSample == nullptr)
    {
        std::fill (outLeft, outLeft + 32, 0.0f);
        std::fill (outRight, outRight + 32, 0.0f);
        return -1;
    }
    const float root = FiniteOr (Load<float> (inSample + 4), 60.0f);
    const bool fixed = inSample[8] == 1;
    const float gain = SampleReader_Gain (inSample);
    float pitch = fixed ? inTune + root : inKey + inTune - root;
    pitch += kSampleReaderMaxSemitones * FiniteOr (inPitchMod, 0.0f);
    pitch = std::clamp (FiniteOr (pitch, 0.0f), -kSampleReaderMaxSemitones, kSampleReaderMaxSemitones);
    // Equal pitches give the same ratio (+0 and -0 alike).
    if (! (pitch == ioReader->mRatioPitch))
    {
        ioReader->mRatio = SampleSemitonesToRatio (-pitch);
        ioReader->mRatioPitch = pitch;
    }
    const float ratio = ioReader->mRatio;

    const int held = std::clamp (ioReader->mHeld, 0, kSampleReaderFrames);
    float* into[2] = { ioReader->mLeft + held, ioReader->mRight + held };
    int channels = 1;
    const int read = StreamingService_ReadStream (inClient, inHandle, into, kSampleReaderFrames - held, inRestart, &channels,
                                                  outRefillQueued);
    int used;
    if (channels == 2)
        used = SampleReader_InterpolateStereo (ioReader, ratio, outLeft, outRight, gain);
    else
    {
        used = SampleReader_InterpolateMono (ioReader, ratio, outLeft, gain);
        std::memcpy (outRight, outLeft, 32 * sizeof (float));
    }
    ioReader->mHeld = kSampleReaderFrames - used;
    std::memmove (ioReader->mLeft, ioReader->mLeft + used, size_t (ioReader->mHeld) * sizeof (float));
    std::memmove (ioReader->mRight, ioReader->mRight + used, size_t (ioReader->mHeld) * sizeof (float));
    return read;
}

bool SampleReader_HoldsSilence (const SampleReader* inReader)
{
    if (inReader->mLeft == nullptr || inReader->mRight == nullptr)
        return true;
    const int held = std::clamp (inReader->mHeld, 0, kSampleReaderFrames);
    return IsSilentWindow (inReader->mLeft, held) && IsSilentWindow (inReader->mRight, held);
}

} // namespace CORVANE_ZELKO_NUVO

#include "kernel/vek_software_kernel.h"
#include "kernel/output_clip.h"
#include "patterns/pattern_store.h"
#include "engine/program/sample_slot_bank.h"
#include "platform/system/float_to_int.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/program.h"
#include "engine/program/program_records.h"
#include "core/global_kernel_records.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "kernel/parameter_mirror.h"
#include "kernel/audio_processor_interface.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <new>

namespace CORVANE_ZELKO_NUVO {

namespace {


struct GlobalRecordPlace
{
    int mBlock;
    int mOffset;
};

// Byte offsets of the global records in the area; each record has its
// module type's record size.
constexpr GlobalRecordPlace kGlobalRecordPlaces[] = {
    { 1169, 0 },    { 1171, 40 },   { 1161, 152 },  { 1162, 504 },  { 1163, 856 },
    { 1164, 1208 }, { 1165, 1368 }, { 1166, 1528 }, { 1167, 1688 }, { 1172, 1848 },
    { 1168, 1896 }, { 1174, 1944 }, { 1173, 1992 }, { 1153, 2024 }, { 1154, 2144 },
    { 1155, 2264 }, { 1156, 2384 }, { 1157, 2504 }, { 1158, 2624 }, { 1159, 2744 },
    { 1160, 2864 },
};

constexpr int kFirstGlobalEffectBlock = 1164;

constexpr int kTopSpecBlock = 1173;

constexpr float kMasterGlide = 0.01f;
constexpr float kDenormalGuard = 1e-25f;
constexpr float kSilentLevelDb = -140.0f;
// Levels above this are treated as this, so that an infinite input cannot
// leave the detector stuck at infinity.
constexpr float kMaxLevelDb = 200.0f;
// Last safety bound behind the limiter: its detector lags, so a burst far
// above full scale would otherwise pass almost unchanged.
constexpr float kLimiterSafetyCeiling = 8.0f;
constexpr uint32_t kClipCheckFrames = 512;

float LevelDb (float inMagnitude)
{
    if (! (inMagnitude > 0.0f))
        return kSilentLevelDb;
    return std::min (20.0f * std::log10 (inMagnitude), kMaxLevelDb);
}

} // namespace

float MeterLevelDb (float inMagnitude)
{
    // Zero, subnormal and NaN magnitudes take the exact path.
    if (! (inMagnitude >= std::numeric_limits<float>::min()))
        return LevelDb (inMagnitude);
    uint32_t bits = 0;
    std::memcpy (&bits, &inMagnitude, sizeof (bits));
    int exponent = static_cast<int> (bits >> 23) - 127;
    const uint32_t mantissaBits = (bits & 0x7fffffu) | 0x3f800000u;
    float f = 0.0f;
    std::memcpy (&f, &mantissaBits, sizeof (f));
    if (f >= 1.41421356f)
    {
        f *= 0.5f;
        ++exponent;
    }
    // ln f = 2 (t + t^3/3 + t^5/5 + ...) with t = (f - 1) / (f + 1), |t| < 0.172:
    // the terms after t^9 are below 1e-9.
    const float t = (f - 1.0f) / (f + 1.0f);
    const float t2 = t * t;
    const float lnF = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (0.2f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    constexpr float kDbPerOctave = 6.02059991f; // 20 log10 (2)
    constexpr float kDbPerNeper = 8.68588964f;  // 20 / ln (10)
    return std::min (kDbPerOctave * static_cast<float> (exponent) + kDbPerNeper * lnF, kMaxLevelDb);
}

// MeterLevelDb of 32 magnitudes, four at a time: the same operations in the
// same order, so each level equals the one-at-a-time result; zero, subnormal
// and NaN magnitudes are taken one at a time.
void MeterLevelsDb (const float* inMagnitudes, float* outLevels)
{
#if defined(__GNUC__)
    typedef float Lane4 __attribute__((vector_size(16)));
    typedef int32_t Int4 __attribute__((vector_size(16)));
    uint32_t special = 0; // bit i: magnitude i is zero, subnormal or NaN
    for (int i = 0; i < 32; i += 4)
    {
        Lane4 magnitude;
        std::memcpy (&magnitude, inMagnitudes + i, sizeof (magnitude));
        Int4 bits;
        std::memcpy (&bits, &magnitude, sizeof (bits));
        Int4 exponent = ((bits >> 23) & 0xFF) - 127;
        const Int4 mantissaBits = (bits & 0x7fffff) | 0x3f800000;
        Lane4 f;
        std::memcpy (&f, &mantissaBits, sizeof (f));
        const Int4 high = f >= 1.41421356f;
        f = high ? f * 0.5f : f;
        exponent -= high; // a true lane is -1
        const Lane4 t = (f - 1.0f) / (f + 1.0f);
        const Lane4 t2 = t * t;
        const Lane4 lnF = 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (0.2f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
        Lane4 exponentValue;
        for (int lane = 0; lane < 4; ++lane)
            exponentValue[lane] = static_cast<float> (exponent[lane]);
        const Lane4 db = 6.02059991f * exponentValue + 8.68588964f * lnF;
        const Lane4 level = kMaxLevelDb < db ? Lane4 { kMaxLevelDb, kMaxLevelDb, kMaxLevelDb, kMaxLevelDb } : db;
        std::memcpy (outLevels + i, &level, sizeof (level));
        const Int4 normal = magnitude >= std::numeric_limits<float>::min();
#if defined(__SSE2__)
        __m128 normalLanes;
        std::memcpy (&normalLanes, &normal, sizeof (normalLanes));
        special |= (static_cast<uint32_t> (_mm_movemask_ps (normalLanes)) ^ 0xFu) << i;
#else
        for (int lane = 0; lane < 4; ++lane)
            special |= static_cast<uint32_t> (normal[lane] + 1) << (i + lane); // 1 where not normal
#endif
    }
    // After the loop, which then has no call in it and keeps its constants
    // in registers.
    for (; special != 0; special &= special - 1)
    {
        const int i = __builtin_ctz (special);
        outLevels[i] = MeterLevelDb (inMagnitudes[i]);
    }
#else
    for (int i = 0; i < 32; ++i)
        outLevels[i] = MeterLevelDb (inMagnitudes[i]);
#endif
}

namespace {

// NaN becomes silence; everything else passes.
float Finite (float inSample) { return inSample == inSample ? inSample : 0.0f; }


// The places indexed by block from the lowest global block on: every block
// reads its record several times a block.
constexpr int kLowestGlobalRecordBlock = 1153;
constexpr int kGlobalRecordBlockSpan = 22;
struct GlobalRecordOffsets
{
    int mOffsets[kGlobalRecordBlockSpan];
};
constexpr GlobalRecordOffsets MakeGlobalRecordOffsets()
{
    GlobalRecordOffsets table {};
    for (int& offset : table.mOffsets)
        offset = -1;
    for (const GlobalRecordPlace& place : kGlobalRecordPlaces)
        table.mOffsets[place.mBlock - kLowestGlobalRecordBlock] = place.mOffset;
    return table;
}
constexpr GlobalRecordOffsets kGlobalRecordOffsets = MakeGlobalRecordOffsets();

int FindGlobalRecordOffset (int inBlock)
{
    const int index = inBlock - kLowestGlobalRecordBlock;
    return index >= 0 && index < kGlobalRecordBlockSpan ? kGlobalRecordOffsets.mOffsets[index] : -1;
}

} // namespace

namespace {

Program* MakeVekProgram (KernelGlobals* inGlobals)
{
    return new (std::nothrow) VekProgram (inGlobals);
}

} // namespace

VekSoftwareKernel::VekSoftwareKernel()
    : PluginSoftwareKernel (new (std::nothrow) KernelGlobals (ScratchResidency::kWhenAnnounced), &MakeVekProgram)
{
    AllocateGlobalModules();
    GetMemoryKeeper().SetOwnerKeeping (&VekSoftwareKernel::KeepSlicerAhead, this);
    // Every oscillator and keyboard reads the tuning and transpose here.
    if (KernelGlobals* const globals = GetGlobals())
        globals->mKernelSettingsRecord = LookUpGlobalModuleRecord (kGlobalKernelSettingsBlock).mBytes;
    for (auto& instrument : mMotionSnapshot)
        for (float& value : instrument)
            value = -1.0f;
    mPlayer = new (std::nothrow) SequencerPlayer();
    if (mPlayer != nullptr)
        mPlayer->AttachSink (this);
    mCopier.Start (&GetProxy().GetRenderWatch());
    CreateSampleServices();
}

VekSoftwareKernel::~VekSoftwareKernel()
{
    // The keeper reaches the slicer until it stops.
    GetMemoryKeeper().Stop();
    GetMemoryKeeper().SetOwnerKeeping (nullptr, nullptr);
    mCopier.Stop();
    DestroySampleServices();
    delete mPlayer;
    ReleaseGlobalModules();
}

void VekSoftwareKernel::SetParameterReader (const ParameterMirror* inMirror)
{
    mParameters = inMirror;
    mFilterSettingsKnown = false;
    if (mPlayer != nullptr)
        mPlayer->AttachParameterReader (inMirror);
}

void VekSoftwareKernel::SetPatternStore (PatternStore* inStore)
{
    mPatternStore = inStore;
    if (mPlayer != nullptr)
        mPlayer->AttachPatternStore (inStore);
    // Only a store that is not resident whole needs the keeper; its round
    // makes the pattern the player just took resident before this returns.
    KeepPatternStoreResident (inStore != nullptr && GetResidentPatterns (*inStore) != ~uint64_t {0} ? inStore : nullptr);
}

void VekSoftwareKernel::Init()
{
    PluginSoftwareKernel::Init();
    ResetGlobalRecords();
    GlobalKernelSettings_Init (LookUpGlobalModuleRecord (kGlobalKernelSettingsBlock).mBytes);
    BindGlobalModules();
    mBlocksPer20ms = static_cast<uint32_t> (20.0 * GetSampleRate() / kKernelFrames / 1000.0);
}

void VekSoftwareKernel::Reset()
{
    WakeRestingWalks();
    ResetGlobalRecords();
    // A cleared settings record would leave the tempo at 0 and the tuning
    // unset until a project's record arrives.
    GlobalKernelSettings_Init (LookUpGlobalModuleRecord (kGlobalKernelSettingsBlock).mBytes);
    BindGlobalModules();
    ResetOutputState();
    mTransportPlaying = false;
    mTransportPpq = 0.0;
    if (mPlayer != nullptr)
        mPlayer->Reset();
    mSongStartPosition = -1.0;
}

void VekSoftwareKernel::ResetGlobalRecords()
{
    std::memset (mGlobalRecords, 0, sizeof (mGlobalRecords));
    for (const GlobalRecordPlace& place : kGlobalRecordPlaces)
        InitModuleInstance (mGlobalRecords + place.mOffset, 0, place.mBlock, GetGlobals());
    // A cleared levels record would hold the master at silence until a
    // project's record arrives: it gets its construction values again.
    GlobalKernelLevels_Init (LookUpGlobalModuleRecord (kGlobalKernelLevelsBlock).mBytes);
    NoteStripRecordWrite (0, kFirstGlobalMixerBlock);
}

void VekSoftwareKernel::ResetOutputState()
{
    mMasterGain = 1.0f;
    mLevelEnvelope = 0.0f;
    mGainReduction = 0.0f;
    mClipFlag = false;
    mClipBlockCounter = 0;
    mClickActive = false;
    mClickIndex = 0;
    for (int& position : mClickPositions)
        position = 0;
}

bool VekSoftwareKernel::SetSampleRate (double inRate)
{
    WakeRestingWalks();
    const double before = GetSampleRate();
    if (! PluginSoftwareKernel::SetSampleRate (inRate))
        return false;
    PrepareSlicerForRate (GetSampleRate() != before);
    mBlocksPer20ms = static_cast<uint32_t> (20.0 * GetSampleRate() / kKernelFrames / 1000.0);
    // Samples load (and the bank plays them) at the engine's rate.
    mSampleEngineRate.store (static_cast<float> (GetSampleRate()));
    return true;
}

bool VekSoftwareKernel::SetSampleRate (double inRate, int /*inHostBlockSize*/)
{
    const double before = GetSampleRate();
    return SetSampleRate (inRate) && GetSampleRate() != before;
}

ModuleInstance* VekSoftwareKernel::GetGlobalModuleInstance (int inBlock)
{
    if (inBlock >= 1153 && inBlock < 1153 + kInstrumentPairCount)
        return mInstrumentFilters[inBlock - 1153];
    if (inBlock >= kFirstGlobalMixerBlock && inBlock < kFirstGlobalMixerBlock + kGlobalMixerCount)
        return mMixers[inBlock - kFirstGlobalMixerBlock];
    const int slot = inBlock - kFirstGlobalEffectBlock;
    if (slot >= 0 && slot < kGlobalEffectSlotCount)
        return mGlobalEffects[slot];
    switch (inBlock)
    {
        case 1168: return mMasterMultiModeFilter;
        case 1172: return mMasterStereoFilter;
        case 1174: return mBeatRepeater;
        default: return nullptr; // the record-only blocks
    }
}

ModuleRecordSpan VekSoftwareKernel::LookUpGlobalModuleRecord (int inBlock)
{
    const int offset = FindGlobalRecordOffset (inBlock);
    if (offset < 0)
        return {};
    return { mGlobalRecords + offset, GetModuleRecordSize (GetModuleBlockType (inBlock)) };
}

ModuleRecordSpan VekSoftwareKernel::GetGlobalModuleRecord (int inBlock)
{
    const ModuleRecordSpan span = VekSoftwareKernel::LookUpGlobalModuleRecord (inBlock);
    if (span.mBytes != nullptr)
        NoteStripRecordWrite (0, inBlock);
    return span;
}


void VekSoftwareKernel::StartTransport (double inPpq)
{
    mSongStartPosition = std::isfinite (inPpq) ? inPpq : 0.0;
    mTransportPpq = mSongStartPosition;
    PublishParameter (kParam_PlayState, 1.0f, ParameterSourceFlags::Make (true, true, true, false));
}

void VekSoftwareKernel::StopTransport (bool inStop)
{
    PublishParameter (kParam_PlayState, inStop ? 0.0f : 2.0f, ParameterSourceFlags::Make (true, true, true, false));
}

void VekSoftwareKernel::Locate (double inPpq, int inFlags)
{
    if (! std::isfinite (inPpq))
        return;
    mTransportPpq = inPpq;
    if (mPlayer != nullptr)
        mPlayer->Locate (inPpq, inFlags != 0);
}

bool VekSoftwareKernel::IsPlaying() const
{
    return mPlayer != nullptr && mPlayer->GetPlayState() == 1;
}

void VekSoftwareKernel::PrepareExport (bool inStopAtEnd)
{
    if (mPlayer == nullptr)
        return;
    mPlayer->Reset();
    mPlayer->SetStopAtEnd (inStopAtEnd);
}

void VekSoftwareKernel::QueueItemRelease (int inId)
{
    if (mPlayer != nullptr)
        mPlayer->QueueParameterReset (inId);
}

int VekSoftwareKernel::ReadParameterInt (int inId, int inLow, int inHigh) const
{
    const float value = ReadParameter (inId);
    return TruncatedInt (value, inLow, inHigh, inLow);
}

void VekSoftwareKernel::SetClickSamples (int inIndex, const float* const* inChannels, int inNumChannels, int inLength)
{
    if (inIndex < 0 || inIndex >= kKernelClickCount)
        return;
    ClickData& click = mClicks[inIndex];
    const bool usable = inChannels != nullptr && inNumChannels > 0 && inChannels[0] != nullptr && inLength > 0;
    click.mSamples = usable ? inChannels[0] : nullptr;
    click.mLength = usable ? inLength : 0;
    mClickPositions[inIndex] = 0;
    if (mClickIndex == inIndex)
        mClickActive = false;
}

void VekSoftwareKernel::TriggerClick (int inIndex)
{
    if (inIndex < 0 || inIndex >= kKernelClickCount)
        return;
    mClickActive = true;
    mClickIndex = inIndex;
    mClickPositions[inIndex] = 0;
}

void VekSoftwareKernel::RenderClick()
{
    const ClickData& click = mClicks[mClickIndex];
    if (click.mSamples == nullptr || click.mLength <= 0)
        return;
    int& position = mClickPositions[mClickIndex];
    if (position < 0 || position >= click.mLength)
        position = 0;
    const int count = std::min (kKernelFrames, click.mLength - position);
    const float volume = ReadParameter (kParam_ClickVolume);
    float* const left = mClickBuffers[mClickIndex][0];
    float* const right = mClickBuffers[mClickIndex][1];
    for (int i = 0; i < kKernelFrames; ++i)
    {
        const float sample = i < count ? click.mSamples[position + i] * volume : 0.0f;
        left[i] = sample;
        right[i] = sample;
    }
    position += kKernelFrames;
    if (position >= click.mLength)
    {
        position = 0;
        mClickActive = false;
    }
}

bool VekSoftwareKernel::ApplyHardClip (float* ioLeft, float* ioRight)
{
    return HardClipBlock (ioLeft, ioRight, mLevelEnvelope, mClipFlag);
}

bool HardClipBlock (float* ioLeft, float* ioRight, float& ioEnvelope, bool& ioClipped)
{
    static_assert (kKernelFrames == 32, "the meter levels come 32 at a time");
    // One pass gives each frame's larger magnitude (a NaN counts as
    // silence), their peak, and whether every sample is a number.
    alignas (16) float magnitudes[kKernelFrames];
    bool allNumbers = true;
    float peak = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    __m128 peaks = _mm_setzero_ps();
    __m128 numbers = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (int i = 0; i < kKernelFrames; i += 4)
    {
        const __m128 left = _mm_loadu_ps (ioLeft + i);
        const __m128 right = _mm_loadu_ps (ioRight + i);
        const __m128 leftNumber = _mm_cmpord_ps (left, left);
        const __m128 rightNumber = _mm_cmpord_ps (right, right);
        // Both magnitudes are numbers of +0 or more: equal ones have the
        // same bits, so max gives std::max's choice.
        const __m128 magnitude = _mm_max_ps (_mm_and_ps (_mm_and_ps (left, magnitudeBits), leftNumber),
                                             _mm_and_ps (_mm_and_ps (right, magnitudeBits), rightNumber));
        _mm_store_ps (magnitudes + i, magnitude);
        peaks = _mm_max_ps (peaks, magnitude);
        numbers = _mm_and_ps (numbers, _mm_and_ps (leftNumber, rightNumber));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    allNumbers = _mm_movemask_ps (numbers) == 0xF;
#else
    for (int i = 0; i < kKernelFrames; ++i)
    {
        allNumbers = allNumbers && ioLeft[i] == ioLeft[i] && ioRight[i] == ioRight[i];
        magnitudes[i] = std::max (std::fabs (Finite (ioLeft[i])), std::fabs (Finite (ioRight[i])));
        peak = std::max (peak, magnitudes[i]);
    }
#endif

    // On a silent block (every sample zero or minus zero) whose envelope
    // already rests where silence holds it, every frame would leave the
    // envelope as it is and the samples at zero.
    if (allNumbers && peak == 0.0f)
    {
        const float next = ioEnvelope + (kSilentLevelDb - ioEnvelope) * (kSilentLevelDb > ioEnvelope ? 0.05f : 0.005f);
        if (next == ioEnvelope)
        {
            if (ioEnvelope > 0.0f)
                ioClipped = true;
            return true;
        }
    }
    // The envelope only drives the clip indicator (and seeds the limiter's
    // when soft clip is switched on): no sample depends on it, so it takes
    // the cheaper meter level.
    float levels[kKernelFrames];
    MeterLevelsDb (magnitudes, levels);
    float envelope = ioEnvelope;
    float highest = -std::numeric_limits<float>::infinity(); // of the envelope's steps
    for (const float level : levels)
    {
        envelope += (level - envelope) * (level > envelope ? 0.05f : 0.005f);
        highest = std::max (highest, envelope);
    }
    ioEnvelope = envelope;
    ioClipped = ioClipped || highest > 0.0f;

    // Numbers within -1..1 are their own clamp.
    if (allNumbers && peak <= 1.0f)
        return false;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps (-1.0f);
    const __m128 high = _mm_set1_ps (1.0f);
    for (float* const channel : { ioLeft, ioRight })
        for (int i = 0; i < kKernelFrames; i += 4)
        {
            const __m128 values = _mm_loadu_ps (channel + i);
            // A NaN becomes 0; -0 stays -0, as std::clamp leaves it.
            const __m128 finite = _mm_and_ps (values, _mm_cmpord_ps (values, values));
            _mm_storeu_ps (channel + i, _mm_min_ps (_mm_max_ps (finite, low), high));
        }
#else
    for (int i = 0; i < kKernelFrames; ++i)
    {
        ioRight[i] = std::clamp (Finite (ioRight[i]), -1.0f, 1.0f);
        ioLeft[i] = std::clamp (Finite (ioLeft[i]), -1.0f, 1.0f);
    }
#endif
    return false;
}

void VekSoftwareKernel::ApplyLimiter (float* ioLeft, float* ioRight)
{
    for (int i = 0; i < kKernelFrames; ++i)
    {
        float left = Finite (ioLeft[i]);
        float right = Finite (ioRight[i]);
        const float leftPower = left * left + kDenormalGuard - kDenormalGuard;
        const float rightPower = right * right + kDenormalGuard - kDenormalGuard;
        const float level = LevelDb (std::sqrt (std::max (leftPower, rightPower)));
        mLevelEnvelope += (level - mLevelEnvelope) * (level > mLevelEnvelope ? 0.05f : 0.001f);
        const float over = mLevelEnvelope + 12.0f;
        if (over > 0.0f)
        {
            const float target = 6.0f * (1.0f - std::exp (-over / 6.0f)) - over;
            mGainReduction += (target - mGainReduction) * (target < mGainReduction ? 0.7f : 0.05f);
            const float gain = std::pow (10.0f, mGainReduction / 20.0f);
            left *= gain;
            right *= gain;
        }
        if (mLevelEnvelope > 0.0f)
            mClipFlag = true;
        ioLeft[i] = std::clamp (left, -kLimiterSafetyCeiling, kLimiterSafetyCeiling);
        ioRight[i] = std::clamp (right, -kLimiterSafetyCeiling, kLimiterSafetyCeiling);
    }
}

void VekSoftwareKernel::WriteOutputs (int inNumOutputs, float* outOutputs)
{
    if (outOutputs == nullptr || inNumOutputs <= 0)
        return;
    inNumOutputs = std::min (inNumOutputs, kKernelMaxOutputs);
    static_assert (kKernelMaxOutputs <= 64, "a bit per output channel");
    // The main pair is copied whole below; any other channel starts silent.
    const uint64_t channels = inNumOutputs == 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << inNumOutputs) - 1;
    const uint64_t others = channels & ~uint64_t { 3 };
    const bool own = outOutputs == mOwnOutputs;
    uint64_t clear = own ? others & ~mOwnSilentChannels : channels;
    if (clear == channels)
        std::memset (outOutputs, 0, sizeof (float) * static_cast<size_t> (inNumOutputs) * kKernelFrames);
    else
        for (; clear != 0; clear &= clear - 1)
            std::memset (outOutputs + __builtin_ctzll (clear) * kKernelFrames, 0, sizeof (float) * kKernelFrames);
    uint64_t written = 0; // channels other than the main pair given sound

    const float* busLeft = mSilence;
    const float* busRight = mSilence;
    GetBusBuffers (0, &busLeft, &busRight);
    // Silence in, the glide landed, nothing added and the clip stage at rest.
    bool atRest = busLeft == mSilence && busRight == mSilence && ! mClickActive;
    const float target = GetGlobalMasterLevel (LookUpGlobalModuleRecord (kGlobalKernelLevelsBlock).mBytes);
    const auto glide = [target] (float inGain) {
        const float next = inGain + kMasterGlide * (target - inGain);
        return next + kDenormalGuard - kDenormalGuard;
    };
    const float settled = mMasterGain;
    const float afterOne = glide (settled);
    if (std::memcmp (&afterOne, &settled, sizeof (float)) == 0)
    {
        // A glide step that leaves the gain as it is leaves it for every
        // frame: the frames no longer wait on each other.
        for (int i = 0; i < kKernelFrames; ++i)
        {
            mFrameGains[i] = settled;
            mMainLeft[i] = busLeft[i] * 2.0f * settled;
            mMainRight[i] = busRight[i] * 2.0f * settled;
        }
    }
    else
    {
        atRest = false;
        for (int i = 0; i < kKernelFrames; ++i)
        {
            mMasterGain = glide (mMasterGain);
            mFrameGains[i] = mMasterGain;
            mMainLeft[i] = busLeft[i] * 2.0f * mMasterGain;
            mMainRight[i] = busRight[i] * 2.0f * mMasterGain;
        }
    }

    if (mPreviewSource != nullptr && mPreviewSource->IsLoaded()
        && mPreviewSource->GetNextReadPosition() < mPreviewSource->GetTotalLength())
    {
        atRest = false;
        std::memset (mPreview, 0, sizeof (mPreview));
        mPreviewSource->GetNextBlock (mPreview, kKernelFrames);
        for (int i = 0; i < kKernelFrames; ++i)
        {
            mMainLeft[i] += mPreview[i];
            mMainRight[i] += mPreview[i];
        }
    }

    mClipFlag = false;
    const ModuleRecordSpan topSpec = LookUpGlobalModuleRecord (kTopSpecBlock);
    const bool softClip = topSpec.mBytes != nullptr && GetRecordInt (topSpec.mBytes, kVekTopSpecField_SOFT_CLIP) != 0;
    if (softClip)
    {
        atRest = false;
        ApplyLimiter (mMainLeft, mMainRight);
    }
    else
    {
        atRest = ApplyHardClip (mMainLeft, mMainRight) && atRest && ! mClipFlag;
    }

    std::memcpy (outOutputs, mMainLeft, sizeof (mMainLeft));
    if (inNumOutputs > 1)
        std::memcpy (outOutputs + kKernelFrames, mMainRight, sizeof (mMainRight));

    // The pairs are read again only after a parameter write.
    const uint32_t generation = mParameters != nullptr ? mParameters->GetGeneration() : 0u;
    if (! mAuxPairsKnown || mAuxPairsMirror != mParameters || generation != mAuxPairsGeneration)
    {
        uint32_t mask = 0;
        for (int t = 1; t <= kAuxInstrumentCount; ++t)
        {
            const float pairValue = ReadParameter (kParam_FirstAuxOutputPair + t - 1) - 1.0f;
            // At -1 and below (the main mix, the default) or NaN there is no
            // pair, whatever the truncation would give.
            const int pair = ! (pairValue > -1.0f) || ! std::isfinite (pairValue) ? -1
                                                                                  : TruncatedInt (pairValue, -1, 16, -1);
            mAuxPairs[t - 1] = static_cast<int8_t> (pair);
            if (pair >= 0)
                mask |= 1u << (t - 1);
        }
        mAuxPairMask = mask;
        mAuxPairsGeneration = generation;
        mAuxPairsMirror = mParameters;
        mAuxPairsKnown = true;
    }
    for (uint32_t routed = mAuxPairMask; routed != 0; routed &= routed - 1)
    {
        const int t = __builtin_ctz (routed) + 1;
        const int pair = mAuxPairs[t - 1];
        if (2 * pair + 3 >= inNumOutputs)
            continue;
        const float* left = mSilence;
        const float* right = mSilence;
        GetBusBuffers (t, &left, &right);
        if (left == mSilence && right == mSilence)
            continue; // adds zeros (the gains are finite)
        float* const outLeft = outOutputs + (2 * pair + 2) * kKernelFrames;
        float* const outRight = outLeft + kKernelFrames;
        written |= uint64_t { 3 } << (2 * pair + 2);
        for (int i = 0; i < kKernelFrames; ++i)
        {
            outLeft[i] += left[i] * mFrameGains[i];
            outRight[i] += right[i] * mFrameGains[i];
        }
    }

    if (mClickActive)
    {
        RenderClick();
        const int pair = ReadParameterInt (kParam_ClickOutputPair, -1, 16);
        if (pair >= 0 && 2 * pair + 1 < inNumOutputs)
        {
            const float* const click = mClickBuffers[mClickIndex][0];
            float* const outLeft = outOutputs + 2 * pair * kKernelFrames;
            float* const outRight = outLeft + kKernelFrames;
            written |= uint64_t { 3 } << (2 * pair);
            for (int i = 0; i < kKernelFrames; ++i)
            {
                outLeft[i] += click[i];
                outRight[i] += click[i];
            }
        }
    }
    if (own)
        mOwnSilentChannels = others & ~written;
    NoteBlockSettled (atRest && written == 0);
}

void VekSoftwareKernel::RenderBlock (int inA, const float* inB, int inNumChannels, float* outChannels, int inFrames)
{
    // Samples retired before this block may be freed once it has begun.
    if (mSampleBank)
        mSampleBank->BeginBlock();
    if (mHeldSettleCount != 0)
        AnswerHeldSettleChecks();
    if (mParameters == nullptr)
    {
        // Nothing to play from yet: the rings are still served (so no message
        // waits or is lost) but every channel stays silent.
        PluginSoftwareKernel::RenderBlock (inA, inB, inNumChannels, outChannels, inFrames);
        if (outChannels != nullptr && inNumChannels > 0)
            std::memset (outChannels, 0,
                         sizeof (float) * kKernelFrames * static_cast<size_t> (std::min (inNumChannels, kKernelMaxOutputs)));
        return;
    }
    RunDeferredStoreEdits();
    RunSequencerClock();
    PluginSoftwareKernel::RenderBlock (inA, inB, inNumChannels, outChannels, inFrames);
    UpdateClipIndicator();
}

void VekSoftwareKernel::UpdateClipIndicator()
{
    if (mClipBlockCounter <= kClipCheckFrames)
    {
        mClipBlockCounter += kKernelFrames;
        return;
    }
    mClipBlockCounter = 0;
    const int shown = ReadParameterInt (kParam_ClipIndicator, -1, 2);
    const int clipped = mClipFlag ? 1 : 0;
    mClipFlag = false;
    if (shown != clipped)
    {
        PublishParameter (kParam_ClipIndicator, shown == 0 ? 1.0f : 0.0f, ParameterSourceFlags::Make (true, true, true, true));
    }
}

} // namespace CORVANE_ZELKO_NUVO

// The slicer's block in its real pool: only what has been recorded and a
// headroom ahead of it are resident, kept so between blocks as the kernel's
// memory keeper does, and a long engaged hold at every rate and a change to
// a slower tempo play as with the whole block resident, without a page fault
// inside the block process.

#include "engine/modules/beat_repeater.h"
#include "engine/modules/module_registration.h"
#include "engine/program/module_glue.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/reserved_memory.h"
#include "support/resident_pages.h"
#include "test_beat_repeater_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;
using CORVANE_ZELKO_NUVO::test::ResidentBytes;

namespace
{

constexpr int kBlock = 32;

long ThreadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The kernel's slicer: its block taken from the real pools, bound at a rate.
class PooledSlicer
{
public:
    explicit PooledSlicer(float inSampleRate, float inTempo)
        : mGlobals(new KernelGlobals()), mPins(new PinBufferPool())
    {
        RegisterSoundModules();
        mOk = CreateModuleInstancePools(&mPools);
        SetKernelSampleRate(mGlobals.get(), inSampleRate);
        mGlobals->mTempo = inTempo;
        mGlobals->mPinBufferPool = mPins.get();
        mGlobals->mModuleInstancePools = &mPools;
        mInstance = mOk ? AllocateModuleInstance(&mPools, kModuleTypeId_BEAT_REPEATER) : nullptr;
        mOk = mInstance != nullptr;
        if (!mOk)
            return;
        InitModuleInstance(mRecord, 0, 1174, mGlobals.get());
        SetRecordInt(mRecord, kBeatRepeaterField_BYPASS, 1);
        for (int pin = 0; pin < 2; ++pin)
        {
            PinBuffer* const buffer = AllocateAudioPinBuffer(mPins.get());
            std::memset(buffer->mValues, 0, sizeof(buffer->mValues));
            SetModulePin(mInstance, pin, buffer);
        }
        BeatRepeater_KeepResidentFor(&mPools, mInstance, inSampleRate);
        Bind();
    }

    // What the kernel does when the host sets a new rate: the new rate's
    // part made resident, the set-up again, the rest given back.
    void ChangeRate(float inSampleRate)
    {
        SetKernelSampleRate(mGlobals.get(), inSampleRate);
        BeatRepeater_KeepResidentFor(&mPools, mInstance, inSampleRate);
        Bind();
        BeatRepeater_KeepResidentFor(&mPools, mInstance, inSampleRate);
    }

    ~PooledSlicer() { DestroyModuleInstancePools(&mPools); }

    bool IsReady() const { return mOk; }
    ModuleInstance* Instance() { return mInstance; }
    BeatRepeaterState* State() { return GetBeatRepeaterState(mInstance); }
    KernelGlobals* Globals() { return mGlobals.get(); }
    ModuleInstancePools* Pools() { return &mPools; }

    void Bind()
    {
        mInstance->mFlags &= ~kModuleKeepStateFlag;
        BindModuleByType(mInstance, kModuleTypeId_BEAT_REPEATER, mRecord, 0, mGlobals.get());
    }

    // Every buffer resident up to the record limit, as before any keeping.
    void CommitWhole()
    {
        BeatRepeaterState* const state = State();
        const size_t bytes = static_cast<size_t>(state->mRecordLimit) * sizeof(float);
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
                CommitModuleInstanceBytes(&mPools, mInstance,
                                          static_cast<size_t>(reinterpret_cast<uint8_t*>(state->mBuffers[b][c])
                                                              - reinterpret_cast<uint8_t*>(mInstance)),
                                          bytes);
    }

    void SetTempo(float inTempo) { mGlobals->mTempo = inTempo; }

    void Set(int32_t inIndex, int32_t inRaw) { repeater_test::SetRepeaterParameter(mRecord, mGlobals.get(), inIndex, inRaw); }
    void Engage(int32_t inAction, int32_t inEffect) { repeater_test::EngageRepeater(mRecord, mGlobals.get(), inAction, inEffect); }
    void Release() { Set(11, 1); }

    // Blocks of a ramp (left) and minus half of it (right) until the position
    // reaches inBeats; the output goes into the hash, the block process's
    // minor faults into the count.
    void RunTo(double inBeats)
    {
        const double step = kBlock * BeatRepeater_ClampTempo(mGlobals->mTempo) / (60.0 * mGlobals->mRate.mSampleRate);
        float left[kBlock];
        float right[kBlock];
        while (mPosition < inBeats)
        {
            for (int n = 0; n < kBlock; ++n)
            {
                left[n] = static_cast<float>((mFrame + n) % 1048576) * 9.5367431640625e-07f;
                right[n] = -0.5f * left[n];
            }
            // The keeper's round comes every 50 ms.
            if (mBlock++ % mBlocksPerRound == 0)
                BeatRepeater_KeepAhead(&mPools, mInstance);
            BeatRepeater_SetTransportPosition(mInstance, mPosition);
            const StereoBlock io{left, right};
            const long before = ThreadMinorFaults();
            ProcessBlockByType(mInstance, &io, nullptr, 0);
            mFaults += ThreadMinorFaults() - before;
            for (int c = 0; c < 2; ++c)
            {
                const float* const out = GetModulePin(mInstance, c)->mValues;
                for (int n = 0; n < kBlock; ++n)
                {
                    uint32_t bits;
                    std::memcpy(&bits, &out[n], sizeof(bits));
                    mHash = (mHash ^ bits) * 1099511628211ull;
                }
            }
            mFrame += kBlock;
            mPosition += step;
        }
    }

    void SetPosition(double inBeats) { mPosition = inBeats; }
    uint64_t Hash() const { return mHash; }
    long Faults() const { return mFaults; }
    void ForgetFaults() { mFaults = 0; }
    void KeepEvery50Ms() { mBlocksPerRound = static_cast<int64_t>(0.05 * mGlobals->mRate.mSampleRate / kBlock); }

private:
    std::unique_ptr<KernelGlobals> mGlobals;
    std::unique_ptr<PinBufferPool> mPins;
    ModuleInstancePools mPools;
    ModuleInstance* mInstance = nullptr;
    alignas(8) uint8_t mRecord[48] = {};
    bool mOk = false;
    double mPosition = 0.0;
    int64_t mFrame = 0;
    uint64_t mHash = 1469598103934665603ull;
    long mFaults = 0;
    int64_t mBlock = 0;
    int64_t mBlocksPerRound = 1;
};

constexpr int32_t kTableA = 64;

// Released from just before a bar start, then a long hold at four times the
// slice length (its reads run past the bar, and past the record limit when
// it starts early in a bar), a reversed eighth, a release and a last roll.
void PlayLongHold(PooledSlicer* ioSlicer, double inEngageAt, int32_t inEffect)
{
    ioSlicer->SetPosition(3.9);
    ioSlicer->RunTo(4.1); // warm-up: the stack and the pins, not counted
    ioSlicer->ForgetFaults();
    ioSlicer->RunTo(inEngageAt);
    ioSlicer->Engage(0, inEffect);
    ioSlicer->RunTo(inEngageAt + 5.0);
    ioSlicer->Engage(3, kTableA | kBeatRepeaterEffect_REVERSE);
    ioSlicer->RunTo(inEngageAt + 7.0);
    ioSlicer->Release();
    ioSlicer->RunTo(inEngageAt + 8.5);
    ioSlicer->Engage(4, kTableA | kBeatRepeaterEffect_ALTERNATE);
    ioSlicer->RunTo(inEngageAt + 9.5);
}

TEST(BeatRepeaterMemory, ALongHoldPlaysAsBeforeAtEveryRateWithoutAPageFault)
{
    struct Case
    {
        float rate;
        float tempo;
        double engageAt;
        int32_t effect;
        uint64_t hash;
        float madeAt = 0.0f; // else made at this rate, then set to the case's
    };
    constexpr int32_t kLongA = kTableA | kBeatRepeaterEffect_LONG;
    constexpr int32_t kLongB = kBeatRepeaterEffect_LONG;
    // The hashes are of the renders made while the whole block was resident.
    const Case cases[] = {
        {44100.0f, 40.0f, 7.95, kLongA, 0x0bd88a7439992df3ull},
        {48000.0f, 40.0f, 7.95, kLongA, 0xf868635d0d3bdbdbull},
        {96000.0f, 40.0f, 7.95, kLongA, 0x0b8ad9cb5280e69full},
        {192000.0f, 40.0f, 7.95, kLongA, 0x2ba736403157b8dbull},
        {44100.0f, 125.0f, 7.95, kLongA, 0x618870ba7618f6a3ull},
        {192000.0f, 125.0f, 7.95, kLongA, 0x76aa94e76562819full},
        {44100.0f, 120.0f, 4.2, kLongB, 0x8caa2cef9dc191f3ull},
        {48000.0f, 120.0f, 4.2, kLongB, 0xe22c3ca9bcf35e3bull},
        {96000.0f, 60.0f, 4.2, kLongB, 0x8d3c9f0c7b26d9afull},
        {192000.0f, 120.0f, 4.2, kLongB, 0xae5ec1c5ddb8c04bull},
        {48000.0f, 120.0f, 4.2, kLongB, 0xe22c3ca9bcf35e3bull, 44100.0f},
        {192000.0f, 120.0f, 4.2, kLongB, 0xae5ec1c5ddb8c04bull, 44100.0f},
        {44100.0f, 120.0f, 4.2, kLongB, 0x8caa2cef9dc191f3ull, 192000.0f},
    };
    for (const Case& c : cases)
    {
        // Made at the rate, or at another one and then set to it.
        PooledSlicer slicer(c.madeAt > 0.0f ? c.madeAt : c.rate, c.tempo);
        ASSERT_TRUE(slicer.IsReady());
        if (c.madeAt > 0.0f)
            slicer.ChangeRate(c.rate);
        slicer.KeepEvery50Ms();
        SCOPED_TRACE(testing::Message() << "made at " << c.madeAt);
        PlayLongHold(&slicer, c.engageAt, c.effect);
        EXPECT_EQ(slicer.Hash(), c.hash) << c.rate << " Hz, " << c.tempo << " bpm";
        EXPECT_EQ(slicer.Faults(), 0) << c.rate << " Hz, " << c.tempo << " bpm";
        // Nothing past the record limit was touched.
        const size_t page = ReservedRegion::GetPageBytes();
        const size_t used = static_cast<size_t>(BeatRepeater_GetRecordLimit(c.rate)) * sizeof(float);
        for (int b = 0; b < 2; ++b)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LE(ResidentBytes(slicer.State()->mBuffers[b][ch], sizeof(slicer.State()->mBuffers[b][ch])),
                          used + 3 * page)
                    << c.rate << " Hz, " << c.tempo << " bpm, buffer " << b << ch;
    }
}

// Recording at a fast tempo, then at the slowest: the bar the slicer records
// grows to six seconds while it plays, and the keeper's rounds grow the
// resident part ahead of it in time. The render equals one with the whole
// block resident from the start.
TEST(BeatRepeaterMemory, ASlowerTempoGrowsTheResidentRecordingInTimeAndPlaysAsWithAllOfItResident)
{
    for (const float rate : {44100.0f, 192000.0f})
    {
        uint64_t hashes[2] = {};
        for (int upFront = 0; upFront < 2; ++upFront)
        {
            PooledSlicer slicer(rate, 240.0f);
            ASSERT_TRUE(slicer.IsReady());
            slicer.KeepEvery50Ms();
            if (upFront == 1)
                slicer.CommitWhole();
            slicer.RunTo(8.0);
            const size_t fastBar = static_cast<size_t>(BeatRepeater_GetBarSamples(rate, 240.0f)) * sizeof(float);
            const size_t headroom = static_cast<size_t>(BeatRepeater_GetHeadroomSamples(slicer.State()->mRecordLimit))
                                    * sizeof(float);
            const size_t limit = static_cast<size_t>(slicer.State()->mRecordLimit) * sizeof(float);
            if (upFront == 0)
                EXPECT_LE(ResidentBytes(slicer.State()->mBuffers[0][0], limit),
                          fastBar + headroom + 2 * ReservedRegion::GetPageBytes())
                    << rate << ": only the fast bar and the headroom";
            slicer.SetTempo(40.0f);
            slicer.RunTo(9.5); // longer than the fast bar in time
            slicer.Engage(0, kTableA | kBeatRepeaterEffect_LONG);
            slicer.RunTo(13.0);
            slicer.Release();
            slicer.RunTo(14.0);
            EXPECT_EQ(slicer.Faults(), 0) << rate << (upFront == 1 ? " up front" : " kept ahead");
            EXPECT_GT(ResidentBytes(slicer.State()->mBuffers[0][0], limit), fastBar + headroom) << rate;
            hashes[upFront] = slicer.Hash();
        }
        EXPECT_EQ(hashes[0], hashes[1]) << rate;
    }
}

} // namespace

#include "engine/modules/dual_stereo_filter.h"

#include "dsp_test_util.h"
#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"
#include "test_stereo_filter_model.h"
#include "kernel/parameter_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr int kFrames = 32;
constexpr int kLanes = 4;
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};

// One instrument-pair filter driven the way the kernel drives it.
class DualFilterRig
{
public:
    explicit DualFilterRig(float inRate = 44100.0f) : mGlobals(new KernelGlobals())
    {
        SetKernelSampleRate(mGlobals.get(), inRate);
        InitModulePins(Instance(), kModuleTypeId_DUAL_STEREO_FILTER);
        DualStereoFilter_WriteKernelDefaults(mRecord);
    }

    ModuleInstance* Instance() { return reinterpret_cast<ModuleInstance*>(mStorage); }
    DualStereoFilterState* State() { return GetDualStereoFilterState(Instance()); }
    void* Record() { return mRecord; }
    KernelGlobals* Globals() { return mGlobals.get(); }

    void Set(int inGroup, float inFrequency, float inResonance, int32_t inMode)
    {
        SetRecordFloat(mRecord, DualStereoFilterFrequencyField(inGroup), inFrequency);
        SetRecordFloat(mRecord, DualStereoFilterResonanceField(inGroup), inResonance);
        SetRecordInt(mRecord, DualStereoFilterTypeField(inGroup), inMode);
    }

    void Bind(bool inKeepState = false)
    {
        Instance()->mFlags = inKeepState ? kModuleKeepStateFlag : 0u;
        ASSERT_EQ(DualStereoFilter_Bind(Instance(), mRecord, 0, kModuleTypeId_DUAL_STEREO_FILTER, mGlobals.get()),
                  0);
    }

    // Interleaves the four lane signals block by block; appends the four
    // output buffers after each block.
    void Run(const std::vector<float>* inLanes, std::vector<float>* outLanes)
    {
        const size_t frames = inLanes[0].size();
        float pair[kLanes * kFrames];
        for (size_t start = 0; start + kFrames <= frames; start += kFrames)
        {
            for (int i = 0; i < kFrames; ++i)
                for (int lane = 0; lane < kLanes; ++lane)
                    pair[kLanes * i + lane] = inLanes[lane][start + i];
            DualStereoFilter_ProcessBlock(Instance(), pair);
            if (outLanes == nullptr)
                continue;
            for (int group = 0; group < 2; ++group)
            {
                float* buffers[2];
                ASSERT_TRUE(DualStereoFilter_GetChannelBuffers(Instance(), group, buffers));
                for (int side = 0; side < 2; ++side)
                    outLanes[2 * group + side].insert(outLanes[2 * group + side].end(), buffers[side],
                                                      buffers[side] + kFrames);
            }
        }
    }

private:
    std::unique_ptr<KernelGlobals> mGlobals;
    alignas(16) uint8_t mStorage[kDualStereoFilterInstanceBytes] = {};
    uint32_t mRecord[kDualStereoFilterRecordWords] = {};
};

} // namespace

TEST(DualStereoFilterResponse, GroupsFilterTheirOwnLanesIndependently)
{
    struct Case
    {
        float rate;
        float frequency[2];
        float resonance[2];
        int32_t mode[2];
    };
    const Case cases[] = {
        {44100.0f, {0.5f, 0.6f}, {0.3f, 0.5f}, {4, 0}},
        {96000.0f, {0.65f, 0.45f}, {0.6f, 0.1f}, {0, 2}},
        {48000.0f, {0.55f, 0.55f}, {0.0f, 0.7f}, {1, 4}},
    };
    constexpr size_t kWindow = 4096;
    constexpr size_t kSettle = 8192;
    for (const Case& c : cases)
        for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0})
        {
            DualFilterRig rig(c.rate);
            for (int group = 0; group < 2; ++group)
                rig.Set(group, c.frequency[group], c.resonance[group], c.mode[group]);
            rig.Bind();
            // Each group is probed at its own ratio of its own cutoff.
            std::vector<float> lanes[kLanes];
            double omegas[2];
            for (int group = 0; group < 2; ++group)
            {
                const double fc = StereoFilter_MapFrequency(c.frequency[group]);
                const double bin = std::max(1.0, std::round(fc * ratio * kWindow / c.rate));
                omegas[group] = 2.0 * ladder_model::kPi * bin / kWindow;
                lanes[2 * group] = dsp_test::MakeSine(kSettle + kWindow, omegas[group], 0.01);
                lanes[2 * group + 1] = dsp_test::MakeSine(kSettle + kWindow, omegas[group], 0.005);
            }
            std::vector<float> out[kLanes];
            rig.Run(lanes, out);
            for (int lane = 0; lane < kLanes; ++lane)
            {
                const int group = lane / 2;
                const double fc = std::min(13000.0, static_cast<double>(StereoFilter_MapFrequency(c.frequency[group])));
                if (fc * ratio > c.rate * 0.4)
                    continue;
                const double g = ladder_model::CutoffCoefficient(fc, c.rate);
                const double resK = StereoFilter_GetModeGain(c.resonance[group], c.mode[group]) *
                                    ladder_model::Compensation(fc);
                const double amplitude = lane % 2 == 0 ? 0.01 : 0.005;
                const double expected =
                    amplitude * std::abs(ladder_model::Response(omegas[group], g, resK, 1.0, c.mode[group]));
                if (expected < amplitude * 1e-3)
                    continue;
                const double measured = dsp_test::Amplitude(out[lane], omegas[group], kSettle, kWindow);
                EXPECT_NEAR(dsp_test::ToDecibels(measured / expected), 0.0, 0.25)
                    << "rate " << c.rate << " lane " << lane << " at " << ratio << " x fc";
            }
        }
}

TEST(DualStereoFilterResponse, FrequencyGlidesFourPercentPerBlock)
{
    DualFilterRig rig;
    rig.Set(0, 0.0f, 0.1f, 0);
    rig.Set(1, 0.0f, 0.1f, 0);
    rig.Bind();
    EXPECT_FLOAT_EQ(rig.State()->freqSmooth[0], 20.0f);
    SetRecordFloat(rig.Record(), DualStereoFilterFrequencyField(0), 1.0f);
    DualStereoFilter_ProcessBlock(rig.Instance(), nullptr);
    EXPECT_NEAR(rig.State()->freqSmooth[0], 20.0f + (30000.0f - 20.0f) * 0.0403696485f, 0.01f);
    EXPECT_FLOAT_EQ(rig.State()->freqSmooth[1], 20.0f);
    for (int b = 0; b < 20; ++b)
        DualStereoFilter_ProcessBlock(rig.Instance(), nullptr);
    EXPECT_LT(rig.State()->freqSmooth[0], 30000.0f * 0.6f); // still on its way
}

TEST(DualStereoFilterLifecycle, BindAlwaysRestartsFromSilence)
{
    DualFilterRig rig;
    rig.Bind();
    std::vector<float> lanes[kLanes];
    for (auto& lane : lanes)
        lane = dsp_test::MakeSine(32 * 10, 0.1, 0.5);
    rig.Run(lanes, nullptr);
    ASSERT_NE(rig.State()->y[3][0], 0.0f);
    ASSERT_NE(rig.State()->out[0][5], 0.0f);
    rig.Bind(true); // the keep-state flag is not consulted
    for (int s = 0; s < 4; ++s)
        for (int lane = 0; lane < kLanes; ++lane)
        {
            EXPECT_EQ(rig.State()->y[s][lane], 0.0f);
            EXPECT_EQ(rig.State()->previous[s][lane], 0.0f);
        }
    EXPECT_EQ(rig.State()->feedback[0], 0.0f);
    EXPECT_EQ(rig.State()->gPrev[0], 0.0f);
    EXPECT_EQ(rig.State()->out[0][5], 0.0f);

    float* buffers[2] = {nullptr, nullptr};
    EXPECT_FALSE(DualStereoFilter_GetChannelBuffers(rig.Instance(), 2, buffers));
    EXPECT_EQ(buffers[0], nullptr);
    EXPECT_FALSE(DualStereoFilter_GetChannelBuffers(rig.Instance(), -1, buffers));
}

TEST(DualStereoFilterStability, FiniteAndBoundedAtMaximumResonanceAtEveryRate)
{
    for (float rate : kRates)
        for (int32_t mode = -1; mode <= 8; ++mode)
            for (float frequency : {0.0f, 0.5f, 1.0f})
            {
                DualFilterRig rig(rate);
                rig.Set(0, frequency, 1.0f, mode);
                rig.Set(1, 1.0f - frequency, 1.0f, 7 - mode);
                rig.Bind();
                std::vector<float> lanes[kLanes];
                for (int lane = 0; lane < kLanes; ++lane)
                {
                    lanes[lane].resize(32 * 300);
                    for (size_t n = 0; n < lanes[lane].size(); ++n)
                        lanes[lane][n] = ((n / (31 + 6 * lane)) % 2 == 0 ? 4.0f : -4.0f);
                }
                std::vector<float> out[kLanes];
                rig.Run(lanes, out);
                for (const auto& lane : out)
                    for (float v : lane)
                    {
                        ASSERT_TRUE(std::isfinite(v)) << rate << " mode " << mode;
                        ASSERT_LE(std::fabs(v), 16.0f) << rate << " mode " << mode;
                    }
            }
}

TEST(DualStereoFilterStability, NoDenormalsAfterSilence)
{
    dsp_test::ScopedDenormalsVisible visible;
    for (int32_t mode = 0; mode < kLadderModeCount; ++mode)
    {
        DualFilterRig rig;
        rig.Set(0, 0.0f, 1.0f, mode);
        rig.Set(1, 1.0f, 1.0f, mode);
        rig.Bind();
        std::vector<float> lanes[kLanes];
        for (auto& lane : lanes)
            lane = dsp_test::MakeSine(32 * 50, 0.05, 0.9);
        rig.Run(lanes, nullptr);
        for (int b = 0; b < 3000; ++b)
        {
            DualStereoFilter_ProcessBlock(rig.Instance(), nullptr);
            for (int lane = 0; lane < kLanes; ++lane)
                for (int i = 0; i < kFrames; ++i)
                    ASSERT_TRUE(dsp_test::IsZeroOrNormal(rig.State()->out[lane][i])) << "mode " << mode;
        }
        const float* words = &rig.State()->y[0][0];
        for (int i = 0; i < 36; ++i)
            EXPECT_TRUE(dsp_test::IsZeroOrNormal(words[i])) << "mode " << mode << " word " << i;
    }
}

TEST(DualStereoFilterParameters, SetterCoversBothGroups)
{
    uint32_t record[kDualStereoFilterRecordWords] = {};
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        int32_t storedBits;
        float display;
        ParameterUnitCode unit;
    };
    const Case cases[] = {
        {7, 8128, 12, FloatBits(0.5f), 917.0f, 15},
        {9, 1, 14, 2, 2.0f, 8},
        {8, 16256, 13, FloatBits(1.0f), 2.45f, 4},
        {10, 16256, 16, FloatBits(1.0f), 1.0f, 4},
        {11, 3, 15, 1, 1.0f, 9},
        {14, 16256, 24, FloatBits(1.0f), 30000.0f, 15},
        {16, 2, 26, 4, 4.0f, 8},
        {16, 9, 26, 4, 4.0f, 8},
        {16, -2, 26, 0, 0.0f, 8},
        {15, 8128, 25, FloatBits(0.5f), 1.225f, 4},
        {17, 0, 28, FloatBits(0.0f), 0.0f, 4},
        {18, 1, 27, 1, 1.0f, 9},
    };
    for (const Case& c : cases)
    {
        float display = -99.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        DualStereoFilter_SetParameter(c.raw, c.index, &display, &unit, ids, values, record, nullptr);
        EXPECT_EQ(ids[0], c.field) << c.index;
        EXPECT_EQ(values[0], c.storedBits) << c.index << " raw " << c.raw;
        EXPECT_EQ(GetRecordInt(record, c.field), c.storedBits) << c.index;
        EXPECT_NEAR(display, c.display, 1e-3f) << c.index;
        EXPECT_EQ(unit, c.unit) << c.index;
    }
    for (int32_t index : {3, 6, 12, 13, 19, 20, 21})
    {
        uint32_t before[kDualStereoFilterRecordWords];
        std::memcpy(before, record, sizeof(record));
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        DualStereoFilter_SetParameter(100, index, nullptr, nullptr, ids, values, record, nullptr);
        EXPECT_EQ(std::memcmp(before, record, sizeof(record)), 0) << index;
        EXPECT_EQ(ids[0], 0) << index;
    }
}

TEST(DualStereoFilterParameters, LoaderFillsBothGroups)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_DUAL_STEREO_FILTER);
    ASSERT_FALSE(stored.empty());
    const int32_t words[] = {16256, 8128, 2, 4064, 1, 0, 0, 0, 16256, 1, 0, 7};
    for (int i = 0; i < 12; ++i)
        ModuleBench::PutStoredWord(&stored, 7 + i, words[i]);
    uint32_t record[kDualStereoFilterRecordWords] = {};
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&DualStereoFilter_LoadRecord, stored, record, nullptr));
    EXPECT_FLOAT_EQ(GetRecordFloat(record, 12), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, 13), 0.5f);
    EXPECT_EQ(GetRecordInt(record, 14), 4);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, 16), 0.25f);
    EXPECT_EQ(GetRecordInt(record, 15), 1);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, 24), 0.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, 25), 1.0f);
    EXPECT_EQ(GetRecordInt(record, 26), 2);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, 28), 0.0f);
    EXPECT_EQ(GetRecordInt(record, 27), 1); // 7 clamped
}

TEST(DualStereoFilterParameters, KernelDefaults)
{
    uint32_t record[kDualStereoFilterRecordWords] = {};
    DualStereoFilter_WriteKernelDefaults(record);
    for (int group = 0; group < 2; ++group)
    {
        EXPECT_FLOAT_EQ(GetRecordFloat(record, DualStereoFilterFrequencyField(group)), 0.99f);
        EXPECT_FLOAT_EQ(GetRecordFloat(record, DualStereoFilterResonanceField(group)), 0.1f);
        EXPECT_EQ(GetRecordInt(record, DualStereoFilterTypeField(group)), 0);
    }
    EXPECT_EQ(record[0], 0u); // the header is the kernel's
}

TEST(DualStereoFilterLifecycle, BindsThroughTheDispatch)
{
    RegisterSoundModules();
    DualFilterRig rig;
    rig.Set(0, 0.0f, 0.1f, 0);
    ASSERT_EQ(BindModuleByType(rig.Instance(), kModuleTypeId_DUAL_STEREO_FILTER, rig.Record(), 0, rig.Globals()), 0);
    EXPECT_TRUE(IsModuleInstanceBound(rig.Instance()));
    EXPECT_EQ(GetModuleInstanceType(rig.Instance()), kModuleTypeId_DUAL_STEREO_FILTER);
    EXPECT_FLOAT_EQ(rig.State()->freqSmooth[0], 20.0f);
}

namespace
{

// Seeded white noise and a decaying low tone, the two kinds of input the
// instrument filters see (a drum's attack and its body), at a given peak.
std::vector<float> MakeDrumLike(size_t inCount, uint32_t inSeed, float inPeak)
{
    std::vector<float> out(inCount);
    uint32_t seed = inSeed;
    for (size_t n = 0; n < inCount; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
        const float decay = std::exp(-static_cast<float>(n % 8192) / 2000.0f);
        out[n] = inPeak * decay * (0.5f * noise + 0.5f * std::sin(0.01f * static_cast<float>(n)));
    }
    return out;
}

struct ExactSaturation
{
    ExactSaturation() { SetDualStereoFilterExactSaturation(true); }
    ~ExactSaturation() { SetDualStereoFilterExactSaturation(false); }
};

} // namespace

// The saturation's own exponential against the maths library's tanh, over
// every mode, low to full resonance, quiet to three times full scale, at two
// rates. Up to full scale the two stay within a millionth (-120 dB, about
// half a millionth measured); at three times full scale within three
// millionths of it (about one measured), a few steps of a float at that
// level: far below hearing and below a 24-bit output's own step.
TEST(DualStereoFilterSaturation, FastFormStaysWithinAMillionthOfTheLibraryTanh)
{
    constexpr size_t kLength = 32 * 1400; // about a second
    double worst = 0.0;
    for (float rate : {44100.0f, 96000.0f})
        for (int32_t mode = 0; mode < kLadderModeCount; ++mode)
            for (float resonance : {0.1f, 0.7f, 1.0f})
                for (float peak : {0.05f, 1.0f, 3.0f})
                {
                    std::vector<float> lanes[kLanes];
                    for (int lane = 0; lane < kLanes; ++lane)
                        lanes[lane] = MakeDrumLike(kLength, 17u + static_cast<uint32_t>(lane), peak);
                    std::vector<float> out[2][kLanes];
                    for (int exact = 0; exact < 2; ++exact)
                    {
                        std::unique_ptr<ExactSaturation> scope(exact != 0 ? new ExactSaturation() : nullptr);
                        DualFilterRig rig(rate);
                        rig.Set(0, 0.45f, resonance, mode);
                        rig.Set(1, 0.8f, resonance, 7 - mode);
                        rig.Bind();
                        rig.Run(lanes, out[exact]);
                    }
                    double caseWorst = 0.0;
                    for (int lane = 0; lane < kLanes; ++lane)
                        for (size_t n = 0; n < kLength; ++n)
                            caseWorst = std::max(caseWorst,
                                                 std::fabs(static_cast<double>(out[0][lane][n]) - out[1][lane][n]));
                    // Over full scale the bound grows with the level: a float's
                    // own step there is already a few ten-millionths.
                    EXPECT_LE(caseWorst, 1e-6 * std::max(1.0f, peak))
                        << "rate " << rate << " mode " << mode << " resonance " << resonance << " peak " << peak;
                    worst = std::max(worst, caseWorst);
                }
    RecordProperty("worst_difference", std::to_string(worst));
}

// Filters handed over together give exactly what each gives alone, in
// every count the kernel can hand over (the groups of four and the rest).
TEST(DualStereoFilterBatch, TogetherEqualsOneByOneBitForBit)
{
    constexpr int kPairs = 8;
    constexpr int kBlocks = 200;
    for (int count : {1, 3, 4, 5, 8})
    {
        DualFilterRig alone[kPairs];
        DualFilterRig together[kPairs];
        for (int k = 0; k < count; ++k)
            for (DualFilterRig* rig : {&alone[k], &together[k]})
            {
                rig->Set(0, 0.3f + 0.08f * static_cast<float>(k), 0.2f + 0.1f * static_cast<float>(k), k % 8);
                rig->Set(1, 0.9f - 0.05f * static_cast<float>(k), 0.9f, (k + 3) % 8);
                rig->Bind();
            }
        std::vector<float> input[kPairs];
        for (int k = 0; k < count; ++k)
            input[k] = MakeDrumLike(kLanes * kFrames * kBlocks, 5u + static_cast<uint32_t>(k), 1.5f);
        ModuleInstance* instances[kPairs];
        const float* pairs[kPairs];
        for (int b = 0; b < kBlocks; ++b)
        {
            for (int k = 0; k < count; ++k)
            {
                pairs[k] = input[k].data() + static_cast<size_t>(kLanes * kFrames * b);
                instances[k] = together[k].Instance();
                DualStereoFilter_ProcessBlock(alone[k].Instance(), pairs[k]);
            }
            DualStereoFilter_ProcessBlocks(instances, pairs, count);
            for (int k = 0; k < count; ++k)
            {
                // Everything but the noise seed, which each bind draws from a
                // process-wide counter.
                const DualStereoFilterState* a = alone[k].State();
                const DualStereoFilterState* t = together[k].State();
                ASSERT_EQ(std::memcmp(a->y, t->y, offsetof(DualStereoFilterState, seed)), 0)
                    << count << " filters, filter " << k << ", block " << b;
                ASSERT_EQ(std::memcmp(a->out, t->out, sizeof(a->out)), 0)
                    << count << " filters, filter " << k << ", block " << b;
            }
        }
    }
}

// The Filter's setter, loader and curves, its frequency response per model
// and type against an ideal ladder at the mapped cutoff, the notch, the
// self-oscillation of a lone resonant filter, and its safety: finite output
// at every rate with everything at maximum, stored values far outside their
// tables, and no denormal numbers after silence.

#include "engine/module_bench.h"
#include "engine/modules/dsp_test_util.h"
#include "engine/modules/filter.h"
#include "engine/modules/module_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

using dsp_test::kPi;

// Parameter indices as Filter_SetParameter takes them. The loader test uses the same numbers as
// word positions in a stored record: word 5 is the model, 8 the resonance, 9 the fine tune, 11 the
// type. They are separate from the kFilterField values, which address the loaded record.
constexpr int kParamModel = 5;
constexpr int kParamCutoff = 7;
constexpr int kParamResonance = 8;
constexpr int kParamFineTune = 9;
constexpr int kParamNotch = 10;
constexpr int kParamType = 11;
constexpr int kParamSubtype = 12;
constexpr int kParamGain = 13;

// The sample rates the finite-output tests loop over. The response tests pick two rates each,
// because every measured point there renders 32768 frames.
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};

// Turns a 0..1 position into the integer the setter expects, rounding to nearest. These tests
// store 16256 for a full resonance of 1, and on that scale 0.5 becomes 8128. Model, type and
// subtype are plain integers and must not go through this.
int32_t Raw(float inX)
{
    return static_cast<int32_t>(std::lround(inX * kRawParameterMax));
}

// The setter reports float fields as their bit pattern in an int32_t, so the value has to be
// reinterpreted, not converted. memcpy does that without breaking the aliasing rules.
float AsFloat(int32_t inBits)
{
    float value;
    std::memcpy(&value, &inBits, 4);
    return value;
}

// Everything one setter call hands back. The display and unit start at -1 and the arrays at 0, so
// a test can tell an output the setter left alone from one it wrote.
struct SetterCall
{
    float display = -1.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
};

// Calls the setter directly on a record. Filter_SetParameter takes the raw value before the index,
// the reverse of this helper's order, so take care when changing either argument.
SetterCall Set(void* ioRecord, int32_t inIndex, int32_t inRaw)
{
    SetterCall call;
    Filter_SetParameter(inRaw, inIndex, &call.display, &call.unit, call.ids, call.values, ioRecord, nullptr);
    return call;
}

// The knobs of one test case. Cutoff, resonance and notch are 0..1 positions that MakeBench scales
// with Raw. Model, type and subtype pass through unchanged.
struct Settings
{
    int model = 0;
    int type = 0;
    float cutoff = 0.5f;
    float resonance = 0.0f;
    int subtype = 0;
    // By the formula in the notch test, 0.5 puts the dip exactly on the cutoff, 0 puts it at 1.3
    // times the cutoff and 1 at 0.7 times.
    float notch = 0.5f;
    float rate = 44100.0f;
};

class FilterTest : public testing::Test
{
protected:
    // The sound modules are registered before each test body, as the benches there look the filter
    // up by its module type id.
    void SetUp() override { RegisterSoundModules(); }

    // Builds a bench and applies the settings through the setter, but doesn't bind it. Callers add
    // their inputs first, then call Bind, then Process.
    static std::unique_ptr<ModuleBench> MakeBench(const Settings& inSettings)
    {
        ModuleBenchOptions options;
        options.mSampleRate = inSettings.rate;
        auto bench = std::make_unique<ModuleBench>(kModuleTypeId_FILTER, options);
        EXPECT_TRUE(bench->IsValid());
        // The model goes in before the type because the setter resolves a type against the model
        // already in the record: with model 3 stored, asking for HP2 stores LP4.
        bench->SetParameter(kParamModel, inSettings.model);
        bench->SetParameter(kParamType, inSettings.type);
        bench->SetParameter(kParamSubtype, inSettings.subtype);
        bench->SetParameter(kParamCutoff, Raw(inSettings.cutoff));
        bench->SetParameter(kParamResonance, Raw(inSettings.resonance));
        bench->SetParameter(kParamNotch, Raw(inSettings.notch));
        return bench;
    }

    // Gain at the frequency of a whole-period sine nearest inFrequency (a
    // small level, so the saturation stays linear); the frequency measured
    // goes to outFrequency.
    static double Gain(const Settings& inSettings, double inFrequency, double* outFrequency = nullptr)
    {
        constexpr int kFrames = 16384;
        constexpr float kLevel = 0.02f;
        auto bench = MakeBench(inSettings);
        // Rounding to whole periods in the window keeps the sine from leaking into other
        // frequencies. At 44100 Hz, 1000 Hz gives 371.5 periods, rounded to 372, so the measured
        // frequency is about 1001.3 Hz. The floor of one period keeps very low requests from
        // becoming 0 Hz.
        const double periods = std::max(1.0, std::round(inFrequency * kFrames / inSettings.rate));
        if (outFrequency != nullptr)
            *outFrequency = periods * inSettings.rate / kFrames;
        bench->AddInput(kFilterInput_AUDIO, BenchSignal::Sine(static_cast<float>(inFrequency), kLevel,
                                                              inSettings.rate, kFrames));
        EXPECT_EQ(bench->Bind(), 0);
        // Renders twice the window length. The first 16384 frames let the filter settle, and only
        // the second 16384 are measured.
        bench->Process(2 * kFrames / kKernelBlockFrames);
        const double omega = 2.0 * kPi * periods / kFrames;
        // The last two arguments are the first frame and the number of frames. Dividing by the
        // input level turns the amplitude into a gain.
        return dsp_test::Amplitude(bench->GetCapture(kFilterOutput_AUDIO), omega, kFrames, kFrames) / kLevel;
    }

    // The tiny offset keeps the logarithm finite for a silent output: a gain of 0 reads as -300 dB
    // instead of minus infinity.
    static double Db(double inGain) { return 20.0 * std::log10(inGain + 1e-15); }

    // Root mean square from frame inFrom to the end, summed in double. inFrom must be less than
    // the size, as the divisor is the number of frames left.
    static double Rms(const std::vector<float>& inValues, size_t inFrom)
    {
        double sum = 0.0;
        for (size_t i = inFrom; i < inValues.size(); ++i)
            sum += static_cast<double>(inValues[i]) * inValues[i];
        return std::sqrt(sum / static_cast<double>(inValues.size() - inFrom));
    }

    // True when each value is finite and its magnitude is at most inBound. An empty vector also
    // gives true, so the caller must have processed some blocks for the result to mean anything.
    static bool AllFiniteWithin(const std::vector<float>& inValues, float inBound)
    {
        return std::all_of(inValues.begin(), inValues.end(),
                           [inBound](float v) { return std::isfinite(v) && std::fabs(v) <= inBound; });
    }

    // Every float of the instance's state.
    static std::vector<float> StateValues(ModuleBench& inBench)
    {
        // The members are listed by hand, so a float added to FilterState goes unchecked by the
        // finite and denormal tests until it is appended here too.
        const FilterState* const s = GetFilterState(inBench.GetInstance());
        std::vector<float> values;
        values.push_back(s->mInput);
        values.insert(values.end(), s->mStage, s->mStage + 4);
        values.insert(values.end(), s->mStageInput, s->mStageInput + 4);
        values.insert(values.end(), s->mLastStage4, s->mLastStage4 + 2);
        for (const auto& section : s->mNotch)
            values.insert(values.end(), section, section + 4);
        return values;
    }
};

// ---------------------------------------------------------------------------
// Setter, loader and curves

TEST_F(FilterTest, DefaultRecordLoadsAnOpenClassicLowPass)
{
    ModuleBench bench(kModuleTypeId_FILTER);
    ASSERT_TRUE(bench.IsValid());
    const void* record = bench.GetRecord();
    EXPECT_EQ(GetRecordInt(record, kFilterField_MODEL), 0);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_CUTOFF), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_RESONANCE), 0.0f);
    EXPECT_NEAR(GetRecordFloat(record, kFilterField_FINE_TUNE), 1.0f, 1e-4f);
    // The default notch position is a little under one half, 8000 / 16256 or about 0.492, so the
    // dip doesn't sit exactly on the cutoff by default.
    EXPECT_NEAR(GetRecordFloat(record, kFilterField_NOTCH_OFFSET), 8000.0f / 16256.0f, 1e-6f);
    EXPECT_EQ(GetRecordInt(record, kFilterField_TYPE), kFilterType_LP2);
    // The input drive, display and mix fields are derived from model and type. Checking them here
    // shows that loading fills them in without any setter call.
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_INPUT_DRIVE), 0.5f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_DISPLAY), 0.01f);
    EXPECT_EQ(GetRecordInt(record, kFilterField_MIX), kFilterMix_STAGE2);
    EXPECT_FLOAT_EQ(Filter_MapCutoff(record), 17070.0f);
}

TEST_F(FilterTest, LoaderDerivesModeFieldsAndShortRecordsKeepDefaults)
{
    ModuleBench bench(kModuleTypeId_FILTER);
    // Starts from the default stored words and overwrites four of them, so that whatever differs
    // from the default record afterwards comes from these four.
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_FILTER);
    ModuleBench::PutStoredWord(&stored, 5, 1);          // model 1
    ModuleBench::PutStoredWord(&stored, 8, 16256);      // resonance 1
    ModuleBench::PutStoredWord(&stored, 9, 0);          // fine tune 0.9
    ModuleBench::PutStoredWord(&stored, 11, kFilterType_HP4);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&Filter_LoadRecord, stored, bench.GetRecord(), bench.GetGlobals()));
    const void* record = bench.GetRecord();
    EXPECT_EQ(GetRecordInt(record, kFilterField_MODEL), 1);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_FINE_TUNE), 0.9f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_INPUT_DRIVE), 1.7f);
    // After loading, the display field holds 0.2, the value a model change writes for model 1, and
    // not the 0.02 that a resonance update writes, although a resonance of 1 was loaded as well.
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_DISPLAY), 0.2f);
    EXPECT_EQ(GetRecordInt(record, kFilterField_MIX), kFilterMix_HP4);

    // A record cut after word 6: the rest reads as the default record's.
    std::vector<uint8_t> padded(stored.size() + kModuleRecordAddressBias, 0);
    // The loader reads its words from kModuleRecordAddressBias bytes past the pointer it is given,
    // so the stored words are copied to that offset in a larger buffer.
    std::memcpy(padded.data() + kModuleRecordAddressBias, stored.data(), stored.size());
    // A count of 7 covers words 0 to 6. Cutoff is word 7, resonance 8 and type 11, so all three
    // must come from the defaults, even though the buffer still holds a resonance of 16256 and
    // type HP4 beyond the count.
    Filter_LoadRecord(padded.data(), 7, bench.GetRecord(), nullptr);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_CUTOFF), 1.0f);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_RESONANCE), 0.0f);
    EXPECT_EQ(GetRecordInt(record, kFilterField_TYPE), kFilterType_LP2);
}

TEST_F(FilterTest, SetterStoresReportsAndDisplays)
{
    ModuleBench bench(kModuleTypeId_FILTER);
    void* record = bench.GetRecord();

    // A model change reports two updates: the model itself and the display field that depends on
    // it. The second value is a float sent as bits, hence AsFloat.
    SetterCall call = Set(record, kParamModel, 1);
    EXPECT_EQ(GetRecordInt(record, kFilterField_MODEL), 1);
    EXPECT_FLOAT_EQ(call.display, 1.0f);
    EXPECT_EQ(call.unit, 8);
    EXPECT_EQ(call.ids[0], kFilterField_MODEL);
    EXPECT_EQ(call.values[0], 1);
    EXPECT_EQ(call.ids[1], kFilterField_DISPLAY);
    EXPECT_FLOAT_EQ(AsFloat(call.values[1]), 0.2f);

    // Raw 8128 is position 0.5. The display shows the mapped frequency, not the position, and
    // 227.1 Hz is what the curve table below lists for model 1 at 0.5.
    call = Set(record, kParamCutoff, 8128);
    EXPECT_NEAR(call.display, 227.1f, 0.5f);
    EXPECT_EQ(call.unit, 15);
    EXPECT_EQ(call.ids[0], kFilterField_CUTOFF);

    // The resonance reports three updates. Besides its own field it rewrites the display and input
    // drive fields, both of which depend on the model.
    call = Set(record, kParamResonance, 16256);
    EXPECT_FLOAT_EQ(call.display, 1.0f);
    EXPECT_EQ(call.unit, 4);
    EXPECT_EQ(call.ids[1], kFilterField_DISPLAY);
    EXPECT_FLOAT_EQ(AsFloat(call.values[1]), 0.02f); // the resonance update's constant
    EXPECT_EQ(call.ids[2], kFilterField_INPUT_DRIVE);
    EXPECT_FLOAT_EQ(AsFloat(call.values[2]), 1.7f);

    // The two ends of the raw range give a factor of 0.9 and 1.1, so fine tune covers ten percent
    // either way.
    EXPECT_FLOAT_EQ(Set(record, kParamFineTune, 0).display, 0.9f);
    EXPECT_FLOAT_EQ(Set(record, kParamFineTune, 16256).display, 1.1f);
    EXPECT_EQ(Set(record, kParamFineTune, 0).unit, 13);

    // Model 3 always runs as a 4-pole low-pass.
    Set(record, kParamModel, 3);
    // The update sent back must carry the type really stored, LP4, and not the HP2 asked for, or
    // the caller would go on showing a type the filter doesn't run.
    call = Set(record, kParamType, kFilterType_HP2);
    EXPECT_EQ(GetRecordInt(record, kFilterField_TYPE), kFilterType_LP4);
    EXPECT_EQ(call.values[0], kFilterType_LP4);

    // Model 2: the subtype picks the 4-pole form.
    Set(record, kParamModel, 2);
    Set(record, kParamType, kFilterType_LP2);
    // With model 2 the same LP2 type moves from the two-stage to the four-stage mix once the
    // subtype is 1. The type is reported again as the second update.
    call = Set(record, kParamSubtype, 1);
    EXPECT_EQ(GetRecordInt(record, kFilterField_MIX), kFilterMix_STAGE4);
    EXPECT_EQ(call.ids[1], kFilterField_TYPE);

    // Indices 13-17 only report.
    std::vector<uint8_t> before(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + 88);
    call = Set(record, kParamGain, 0);
    // The displayed gain is worked out from the drive in the record, not from the raw 0 passed in.
    // A drive of 1.6, for instance, would show as about 4.08 dB.
    EXPECT_NEAR(call.display, 20.0f * std::log10(GetRecordFloat(record, kFilterField_INPUT_DRIVE)), 1e-4f);
    EXPECT_EQ(call.unit, 0);
    for (int index = 14; index <= 17; ++index)
        Set(record, index, 16256);
    EXPECT_EQ(0, std::memcmp(before.data(), record, before.size()));

    // Unknown indices leave the outputs alone.
    call = Set(record, 40, 100);
    EXPECT_FLOAT_EQ(call.display, -1.0f);
    EXPECT_EQ(call.ids[0], 0);
}

TEST_F(FilterTest, CutoffCurvesPerModelAndType)
{
    // One point on a curve: the model and type choose the curve, x is the stored cutoff position
    // and hertz the expected result.
    struct Case
    {
        int model;
        int type;
        float x;
        float hertz;
    };
    // Model 7 has a curve per type. Type 4 runs from 5 Hz to 5 x 1.059^82, about 550 Hz, while
    // types 2, 5 and 7 map to 0 Hz. In the last row model 99 lands on model 7 and gives its 23050
    // Hz, and model -3 with x 2 gives model 0's top of 17070 Hz.
    const Case cases[] = {
        {0, 0, 0.0f, 8.3f},      {0, 0, 1.0f, 17070.0f},  {0, 1, 0.05f, 8.55f},   {0, 5, 0.75f, 2159.0f},
        {1, 0, 0.5f, 227.1f},    {4, 0, 0.5f, 227.1f},    {6, 3, 0.9f, 10017.0f}, {2, 0, 0.5f, 814.0f},
        {2, 4, 1.0f, 16050.0f},  {3, 1, 0.5f, 917.0f},    {3, 1, 1.0f, 30000.0f}, {7, 0, 1.0f, 23050.0f},
        {7, 1, 0.0f, 13.9f},     {7, 4, 0.0f, 5.0f},      {7, 4, 1.0f, 5.0f * std::pow(1.059f, 82.0f)},
        {7, 6, 0.5f, 1263.0f},   {7, 2, 0.5f, 0.0f},      {7, 5, 0.5f, 0.0f},     {7, 7, 0.5f, 0.0f},
        // Out-of-range stored values: the nearest model, x held to 0..1.
        {99, 0, 1.0f, 23050.0f}, {-3, 0, 2.0f, 17070.0f},
    };
    for (const Case& c : cases)
    {
        ModuleBench bench(kModuleTypeId_FILTER);
        void* record = bench.GetRecord();
        // The fields are written directly, past the setter, so that out-of-range models and
        // positions reach Filter_MapCutoff unchanged.
        SetRecordInt(record, kFilterField_MODEL, c.model);
        SetRecordInt(record, kFilterField_TYPE, c.type);
        SetRecordFloat(record, kFilterField_CUTOFF, c.x);
        // The tolerance is relative with a small fixed part: about 1.7 Hz at 17070 Hz, and still
        // 0.001 Hz where the expected value is 0 and a relative tolerance would vanish.
        EXPECT_NEAR(Filter_MapCutoff(record), c.hertz, c.hertz * 1e-4f + 1e-3f)
            << "model " << c.model << " type " << c.type << " x " << c.x;
    }
}

TEST_F(FilterTest, ModeConstantsAndResonanceDrive)
{
    // Expected results of one Filter_UpdateMode call: the drive it returns, and the two fields it
    // may write.
    struct Case
    {
        int model;
        int type;
        int subtype;
        float drive;       // at resonance 1
        float inputDrive;  // field 13
        float display;     // field 18 (starting from -1)
    };
    // A display of -1 means the call must leave that field alone, as with model 7, or with model 2
    // at type 4 and subtype 1. That last row also returns a drive of 0, where subtype 0 gives 1.0.
    const Case cases[] = {
        {0, 0, 0, 2.9f, 0.5f, 0.01f}, {0, 1, 0, 3.3f, 0.5f, 0.01f},  {0, 4, 0, 3.2f, 0.5f, 0.01f},
        {1, 0, 0, 1.3f, 1.7f, 0.02f}, {1, 5, 0, 2.2f, 1.7f, 0.02f},  {2, 0, 1, 1.8f, 1.6f, 0.04f},
        {2, 4, 0, 1.0f, 1.6f, 0.04f}, {2, 4, 1, 0.0f, 1.6f, -1.0f},  {3, 6, 0, 2.9f, 0.8f, -0.2f},
        {7, 1, 0, 2.0f, 0.5f, -1.0f}, {7, 3, 0, 0.01f, 0.5f, -1.0f}, {5, 0, 0, 0.0f, 1.0f, 0.01f},
    };
    for (const Case& c : cases)
    {
        ModuleBench bench(kModuleTypeId_FILTER);
        void* record = bench.GetRecord();
        SetRecordInt(record, kFilterField_MODEL, c.model);
        SetRecordInt(record, kFilterField_TYPE, c.type);
        SetRecordInt(record, kFilterField_SUBTYPE, c.subtype);
        SetRecordFloat(record, kFilterField_RESONANCE, 1.0f);
        // Preset to a value that no row expects to be written, so an untouched field can be told
        // from a rewritten one.
        SetRecordFloat(record, kFilterField_DISPLAY, -1.0f);
        EXPECT_FLOAT_EQ(Filter_UpdateMode(record), c.drive) << "model " << c.model << " type " << c.type;
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_INPUT_DRIVE), c.inputDrive) << "model " << c.model;
        EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_DISPLAY), c.display) << "model " << c.model;
    }

    ModuleBench bench(kModuleTypeId_FILTER);
    void* record = bench.GetRecord();
    // Filter_SetModelGain is checked apart from Filter_UpdateMode because it treats model 7
    // differently: it writes 0.1 for HP2, while HP1 leaves the -1 in place.
    SetRecordFloat(record, kFilterField_DISPLAY, -1.0f);
    SetRecordInt(record, kFilterField_MODEL, 7);
    SetRecordInt(record, kFilterField_TYPE, kFilterType_HP2);
    Filter_SetModelGain(record);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_DISPLAY), 0.1f);
    SetRecordFloat(record, kFilterField_DISPLAY, -1.0f);
    SetRecordInt(record, kFilterField_TYPE, kFilterType_HP1);
    Filter_SetModelGain(record);
    EXPECT_FLOAT_EQ(GetRecordFloat(record, kFilterField_DISPLAY), -1.0f);
}

TEST_F(FilterTest, StageMixPerModelTypeAndSubtype)
{
    struct Case
    {
        int model;
        int type;
        int subtype;
        int mix;
    };
    // Model 2 has its own mapping: type 6 gives HP2 where model 0 gives HP1, and type 3 with
    // subtype 2 gives HP4. Model 3 ends on stage 4 even for type 6. Types such as 250 and -9 fall
    // back to the stage 2 mix.
    const Case cases[] = {
        {0, 0, 0, kFilterMix_STAGE2}, {0, 1, 0, kFilterMix_STAGE4}, {1, 2, 0, kFilterMix_BP2},
        {1, 3, 1, kFilterMix_BP4},    {7, 4, 0, kFilterMix_HP2},    {0, 5, 0, kFilterMix_HP4},
        {0, 6, 0, kFilterMix_HP1},    {0, 7, 0, kFilterMix_STAGE2}, {2, 0, 0, kFilterMix_STAGE2},
        {2, 0, 1, kFilterMix_STAGE4}, {2, 6, 0, kFilterMix_HP2},    {2, 3, 2, kFilterMix_HP4},
        {3, 6, 0, kFilterMix_STAGE4}, {0, 250, 0, kFilterMix_STAGE2}, {0, -9, 0, kFilterMix_STAGE2},
    };
    for (const Case& c : cases)
    {
        ModuleBench bench(kModuleTypeId_FILTER);
        void* record = bench.GetRecord();
        SetRecordInt(record, kFilterField_MODEL, c.model);
        SetRecordInt(record, kFilterField_TYPE, c.type);
        SetRecordInt(record, kFilterField_SUBTYPE, c.subtype);
        Filter_SelectMix(record);
        EXPECT_EQ(GetRecordInt(record, kFilterField_MIX), c.mix) << "model " << c.model << " type " << c.type;
    }
}

// ---------------------------------------------------------------------------
// Frequency response

// Passband gain of each model: input drive x output gain (x 2 for the two
// half steps of models 1-7).
double PassbandGain(int inModel, int inType)
{
    // The first factor in each case is the input drive from the mode constants test, so a changed
    // drive must be changed in both places. Model 0 gives 0.5 x 2.8 = 1.4. Model 1 gives 1.7, or
    // 2.38 for HP2, which has a higher output gain.
    switch (inModel)
    {
    case 0:
        return 0.5 * 2.8;
    case 1:
        return 1.7 * (inType == kFilterType_HP2 ? 0.7 : 0.5) * 2.0;
    case 2:
        return 1.6 * 0.55 * 2.0;
    case 3:
        return 0.8 * 1.0 * 2.0;
    default:
        return 0.5 * 1.3 * 2.0;
    }
}

// An ideal ladder: four identical one-pole stages at the cutoff, mixed.
double LadderGain(const float* inMix, double inFrequency, double inCutoff)
{
    // One pole at the cutoff, 1 / (1 + j f / fc). At the cutoff its gain is about 0.707, so a mix
    // that takes stage 4 alone gives 0.25, or -12 dB.
    const std::complex<double> stage = 1.0 / std::complex<double>(1.0, inFrequency / inCutoff);
    // Entry 0 of the mix weighs the unfiltered input and entry k the output of stage k. The sum is
    // kept complex because high-pass and band-pass shapes come from phases cancelling, which
    // adding magnitudes would lose.
    std::complex<double> sum = inMix[0];
    std::complex<double> power = 1.0;
    for (int k = 1; k < 5; ++k)
    {
        power *= stage;
        sum += static_cast<double>(inMix[k]) * power;
    }
    return std::abs(sum);
}

TEST_F(FilterTest, LadderResponseFollowsTheCutoffCurve)
{
    // Lowest cutoff of each model's two-step path (0 Hz maps there).
    const float kLowest[kFilterModelCount] = {5.0f, 8.0f, 20.0f, 20.0f, 0.0f, 0.0f, 0.0f, 10.0f};
    // The type loop stops one short of the count: the notch isn't a plain stage mix and has a test
    // of its own.
    for (float rate : {44100.0f, 96000.0f})
        for (int model : {0, 1, 2, 3, 7})
            for (int type = 0; type < kFilterTypeCount - 1; ++type)
            {
                Settings settings;
                settings.model = model;
                settings.type = type;
                settings.cutoff = model == 7 && type == kFilterType_HP1 ? 0.2f : 0.45f;
                settings.rate = rate;
                auto bench = MakeBench(settings);
                const void* record = bench->GetRecord();
                const float cutoff = std::max(Filter_MapCutoff(record), kLowest[model]);
                // The mix and type are read back from the record, so the ideal uses what the
                // setter chose. For model 3 that is LP4 whichever type was asked for.
                const float* const mix = kFilterMixTable[GetRecordInt(record, kFilterField_MIX)];
                const int usedType = GetRecordInt(record, kFilterField_TYPE);
                const double passband = PassbandGain(model, usedType);
                for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0})
                {
                    // A 10 Hz filter is measured across the audio band.
                    const double wanted = cutoff * (cutoff < 20.0f ? 20.0 : 1.0) * ratio;
                    double frequency = 0.0;
                    // Gain rounds to whole periods, so the ideal must be evaluated at the
                    // frequency it returns and not at the one wanted.
                    const double measured = Db(Gain(settings, wanted, &frequency));
                    const double expected = Db(passband * LadderGain(mix, frequency, cutoff));
                    // Deep in the stopband a 1 dB match would ask too much, so the output only has
                    // to be below -50 dB there.
                    if (expected < -60.0)
                        EXPECT_LT(measured, -50.0);
                    else
                        EXPECT_NEAR(measured, expected, 1.0)
                            << "rate " << rate << " model " << model << " type " << type << " at " << frequency
                            << " Hz, cutoff " << cutoff;
                }
            }
}

TEST_F(FilterTest, ModelsWithoutCutoffSilenceLowPassAndPassHighPass)
{
    for (int model : {4, 5, 6})
        for (int type : {kFilterType_LP2, kFilterType_LP4, kFilterType_BP2, kFilterType_BP4, kFilterType_HP2,
                         kFilterType_HP4, kFilterType_HP1})
        {
            Settings settings;
            settings.model = model;
            settings.type = type;
            // Relies on the enum placing the high-pass types after the low-pass and band-pass
            // ones. A high-pass takes in the raw input, so it still passes sound when the stages
            // give none; the others must be exactly 0, not just small.
            const bool passes = type >= kFilterType_HP2;
            const double gain = Gain(settings, 1000.0);
            if (passes)
                EXPECT_NEAR(gain, 2.0, 0.02) << "model " << model << " type " << type;
            else
                EXPECT_EQ(gain, 0.0) << "model " << model << " type " << type;
        }
}

TEST_F(FilterTest, NotchDipsAtItsOffsetAndRingsAtTheCutoff)
{
    // Model 2 rings with less resonance, so its peak is lower and wider.
    struct Case
    {
        int model;
        float cutoff;
        double minPeak;   // dB at the cutoff
        double tolerance; // dB, three octaves away
    };
    const Case cases[] = {{0, 0.7f, 15.0, 1.0}, {1, 0.7f, 15.0, 1.0}, {2, 0.5f, 8.0, 4.0}};
    for (float rate : {44100.0f, 96000.0f})
        for (const Case& c : cases)
            for (float offset : {0.0f, 1.0f})
            {
                Settings settings;
                settings.model = c.model;
                settings.type = kFilterType_NOTCH;
                settings.cutoff = c.cutoff;
                settings.resonance = 1.0f;
                settings.notch = offset;
                settings.rate = rate;
                // This bench is never bound. It only supplies the mapped cutoff for the settings,
                // and Gain builds its own bench for each measurement.
                auto bench = MakeBench(settings);
                const double g = Filter_MapCutoff(bench->GetRecord());
                // An offset of 0 gives (0.5 x 0.6 + 1) = 1.3 times the cutoff and an offset of 1
                // gives 0.7 times, so the dip is checked on both sides of the peak.
                const double h = ((1.0 - offset - 0.5) * 0.6 + 1.0) * g;
                EXPECT_LT(Db(Gain(settings, h)), -25.0) << "model " << c.model << " dip at " << h;
                EXPECT_GT(Db(Gain(settings, g)), c.minPeak) << "model " << c.model << " peak at " << g;
                // Far from the cutoff the notch must sit near 0 dB. Unlike the ladder responses,
                // no passband factor applies here.
                EXPECT_NEAR(Db(Gain(settings, g / 8.0)), 0.0, c.tolerance) << "model " << c.model;
                EXPECT_NEAR(Db(Gain(settings, g * 8.0)), 0.0, c.tolerance) << "model " << c.model;
            }
}

TEST_F(FilterTest, FrequencyModulationMovesTheCutoffBy192SemitonesPerUnit)
{
    Settings settings;
    settings.model = 1;
    settings.type = kFilterType_LP4;
    settings.cutoff = 0.45f;
    auto bench = MakeBench(settings);
    const double cutoff = Filter_MapCutoff(bench->GetRecord());
    // The reference: the gain right at the unmodulated cutoff.
    const double open = Gain(settings, cutoff);

    // One octave up: the gain at twice the cutoff is the old gain at it.
    auto raised = MakeBench(settings);
    constexpr int kFrames = 16384;
    raised->AddInput(kFilterInput_AUDIO, BenchSignal::Sine(static_cast<float>(2.0 * cutoff), 0.02f, 44100.0f, kFrames));
    // 12 / 192 of a unit is 0.0625, which at 192 semitones per unit raises the cutoff by 12
    // semitones, one octave.
    raised->AddInput(kFilterInput_FM, BenchSignal::Constant(12.0f / 192.0f), kRawParameterMax,
                     kConnectionPolarity_ADD);
    ASSERT_EQ(raised->Bind(), 0);
    // Repeats the settle-then-measure steps of Gain, which can't be used here because it connects
    // no FM input.
    raised->Process(2 * kFrames / kKernelBlockFrames);
    const double periods = std::round(2.0 * cutoff * kFrames / 44100.0);
    const double shifted = dsp_test::Amplitude(raised->GetCapture(0), 2.0 * kPi * periods / kFrames, kFrames, kFrames)
                           / 0.02;
    EXPECT_NEAR(Db(shifted), Db(open), 0.5);
}

TEST_F(FilterTest, AmplitudeInputScalesTheOutput)
{
    for (int model : {0, 1})
    {
        Settings settings;
        settings.model = model;
        auto plain = MakeBench(settings);
        auto half = MakeBench(settings);
        const BenchSignal sine = BenchSignal::Sine(100.0f, 0.02f, 44100.0f);
        plain->AddInput(kFilterInput_AUDIO, sine);
        half->AddInput(kFilterInput_AUDIO, sine);
        half->AddInput(kFilterInput_AM, BenchSignal::Constant(0.5f));
        ASSERT_EQ(plain->Bind(), 0);
        ASSERT_EQ(half->Bind(), 0);
        plain->Process(256);
        half->Process(256);
        // Skips the first half of the 256 blocks so that the start-up transient doesn't enter the
        // ratio. Comparing two benches cancels the model's own gain.
        const size_t from = 128 * kKernelBlockFrames;
        EXPECT_NEAR(Rms(half->GetCapture(0), from) / Rms(plain->GetCapture(0), from), 0.5, 0.01)
            << "model " << model;
    }
}

// ---------------------------------------------------------------------------
// Self-oscillation

TEST_F(FilterTest, LoneResonantFilterRingsAtItsCutoff)
{
    // One lone filter with no input connected. Where sustains is false, only the comparison with
    // the quiet filter applies.
    struct Case
    {
        int model;
        int type;
        bool sustains; // a steady oscillation, not only ringing noise
    };
    const Case cases[] = {
        {0, kFilterType_LP2, true}, {0, kFilterType_LP4, true}, {1, kFilterType_LP4, true},
        {3, kFilterType_LP4, true}, {2, kFilterType_LP2, false}, {7, kFilterType_LP4, false},
    };
    constexpr int kBlocks = 1536;
    // The first 1024 of 1536 blocks give the oscillation time to build up; the last 512 are
    // measured.
    const size_t from = 1024 * kKernelBlockFrames;
    for (float rate : {44100.0f, 192000.0f})
        for (const Case& c : cases)
        {
            Settings settings;
            settings.model = c.model;
            settings.type = c.type;
            settings.rate = rate;
            auto quiet = MakeBench(settings);
            // Both benches share one Settings object. MakeBench has already applied the old values
            // to the quiet one, so raising the resonance here affects only the loud one.
            settings.resonance = 1.0f;
            auto loud = MakeBench(settings);
            ASSERT_EQ(quiet->Bind(), 0);
            ASSERT_EQ(loud->Bind(), 0);
            quiet->Process(kBlocks);
            loud->Process(kBlocks);
            const std::vector<float>& out = loud->GetCapture(0);
            const double rms = Rms(out, from);
            // A factor of 100 is 40 dB above the same filter without resonance.
            EXPECT_GT(rms, 100.0 * Rms(quiet->GetCapture(0), from)) << "model " << c.model << " rate " << rate;
            if (!c.sustains)
                continue;
            EXPECT_GT(rms, 0.1) << "model " << c.model << " rate " << rate;
            // The strongest component lies at the cutoff.
            const double cutoff = Filter_MapCutoff(loud->GetRecord());
            double best = 0.0;
            double bestFrequency = 0.0;
            const size_t count = out.size() - from;
            // Scans one octave either side of the cutoff in steps of 0.5 percent, about 278
            // probes. The step is far finer than the 6 percent allowed below, so the grid itself
            // can't fail the test.
            for (double f = cutoff * 0.5; f < cutoff * 2.0; f *= 1.005)
            {
                const double a = dsp_test::Amplitude(out, 2.0 * kPi * f / rate, from, count);
                if (a > best)
                {
                    best = a;
                    bestFrequency = f;
                }
            }
            EXPECT_NEAR(bestFrequency / cutoff, 1.0, 0.06) << "model " << c.model << " rate " << rate;
        }
}

// ---------------------------------------------------------------------------
// Safety

TEST_F(FilterTest, FiniteAtMaximumResonanceAndDriveAtEveryRate)
{
    for (float rate : kRates)
        for (int model = 0; model < kFilterModelCount; ++model)
            for (int type = 0; type < kFilterTypeCount; ++type)
            {
                Settings settings;
                settings.model = model;
                settings.type = type;
                settings.cutoff = 1.0f;
                settings.resonance = 1.0f;
                settings.notch = 0.0f;
                settings.rate = rate;
                auto bench = MakeBench(settings);
                // The level of 8 is 400 times the one used for the response tests, so the
                // saturation is driven hard. The FM ramp from -1 to 1 asks for 192 semitones, or
                // 16 octaves, either way.
                bench->AddInput(kFilterInput_AUDIO, BenchSignal::Sine(55.0f, 8.0f, rate));
                bench->AddInput(kFilterInput_FM, BenchSignal::Ramp(-1.0f, 1.0f, 64));
                bench->AddInput(kFilterInput_RM, BenchSignal::Constant(1.0f));
                ASSERT_EQ(bench->Bind(), 0);
                bench->Process(96);
                EXPECT_TRUE(AllFiniteWithin(bench->GetCapture(0), 1000.0f))
                    << "rate " << rate << " model " << model << " type " << type;
            }
}

TEST_F(FilterTest, ZeroHertzCutoffWithoutInputStaysFinite)
{
    // Model 7 maps these types to 0 Hz; the noise kick scales with 1 / cutoff.
    for (float rate : kRates)
        for (int type : {kFilterType_BP2, kFilterType_BP4, kFilterType_HP4, kFilterType_NOTCH})
        {
            Settings settings;
            settings.model = 7;
            settings.type = type;
            settings.resonance = 1.0f;
            settings.rate = rate;
            auto bench = MakeBench(settings);
            bench->AddInput(kFilterInput_RM, BenchSignal::Constant(1.0f));
            // Pushes the cutoff down by 192 semitones on top of the 0 Hz mapping, the smallest
            // value the division by the cutoff can meet in this test.
            bench->AddInput(kFilterInput_FM, BenchSignal::Constant(-1.0f));
            ASSERT_EQ(bench->Bind(), 0);
            bench->Process(64);
            EXPECT_TRUE(AllFiniteWithin(bench->GetCapture(0), 42.0f)) << "type " << type << " rate " << rate;
            // The state is checked along with the output, because a bad value held in a stage
            // could show up only in later blocks.
            for (float v : StateValues(*bench))
                EXPECT_TRUE(std::isfinite(v));
        }
}

TEST_F(FilterTest, ZeroHertzCutoffKickIsScaledByAGuardedCutoff)
{
    // Without the floor under the cutoff the kick would be divided by the
    // drift term alone (a fraction of a hertz) and saturate the ladder.
    for (int type : {kFilterType_BP2, kFilterType_HP4})
    {
        Settings settings;
        settings.model = 7;
        settings.type = type;
        settings.resonance = 1.0f;
        auto bench = MakeBench(settings);
        ASSERT_EQ(bench->Bind(), 0);
        bench->Process(512);
        // Measured from frame 0, so the start-up, where the kick arrives, counts as well.
        EXPECT_LT(Rms(bench->GetCapture(0), 0), 0.05) << "type " << type;
        EXPECT_LT(std::fabs(GetFilterState(bench->GetInstance())->mInput), 0.1f) << "type " << type;
    }
}

TEST_F(FilterTest, StoredValuesOutsideTheirRangeAreHeld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One damaged field. The value is kept as raw bits so that integers and floats such as NaN can
    // go through the same SetRecordInt call.
    struct Damage
    {
        int field;
        int32_t bits;
    };
    // Model, type and mix select table entries, so they must be held to their range before use.
    // The float fields need their own check, since NaN fails ordinary comparisons and can slip
    // through a simple clamp.
    const Damage damages[] = {
        {kFilterField_MODEL, 1000},          {kFilterField_MODEL, -7},
        {kFilterField_TYPE, 99},             {kFilterField_TYPE, -1},
        {kFilterField_MIX, 12345},           {kFilterField_MIX, -2},
        {kFilterField_CUTOFF, FloatBits(nan)}, {kFilterField_CUTOFF, FloatBits(inf)},
        {kFilterField_RESONANCE, FloatBits(nan)}, {kFilterField_FINE_TUNE, FloatBits(nan)},
        {kFilterField_NOTCH_OFFSET, FloatBits(-inf)}, {kFilterField_INPUT_DRIVE, FloatBits(nan)},
    };
    for (const Damage& damage : damages)
        for (int type : {kFilterType_LP4, kFilterType_NOTCH})
        {
            Settings settings;
            settings.model = 1;
            settings.type = type;
            auto bench = MakeBench(settings);
            bench->AddInput(kFilterInput_AUDIO, BenchSignal::Sine(200.0f, 0.5f, 44100.0f));
            ASSERT_EQ(bench->Bind(), 0);
            bench->Process(4);
            // The damage is done after four good blocks and without the setter or loader, so the
            // processing itself has to hold the values in range.
            SetRecordInt(bench->GetRecord(), damage.field, damage.bits);
            bench->Process(32);
            EXPECT_TRUE(AllFiniteWithin(bench->GetCapture(0), 200.0f)) << "field " << damage.field;
        }
}

TEST_F(FilterTest, NonFiniteInputsNeverReachTheState)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int model : {0, 1})
        for (int type : {kFilterType_LP4, kFilterType_NOTCH})
            for (int pin : {kFilterInput_AUDIO, kFilterInput_FM, kFilterInput_RM, kFilterInput_AM})
            {
                Settings settings;
                settings.model = model;
                settings.type = type;
                auto bench = MakeBench(settings);
                std::vector<float> bad(64, 0.1f);
                bad[3] = nan;
                bad[40] = inf;
                if (pin == kFilterInput_AUDIO)
                    bench->AddInput(pin, BenchSignal::Audio(bad));
                else
                {
                    bench->AddInput(kFilterInput_AUDIO, BenchSignal::Sine(200.0f, 0.5f, 44100.0f));
                    // The AM pin gets infinity and the FM and RM pins get NaN, as constants, so
                    // the bad value is there in every block and not just for a sample or two.
                    bench->AddInput(pin, BenchSignal::Constant(pin == kFilterInput_AM ? inf : nan));
                }
                ASSERT_EQ(bench->Bind(), 0);
                bench->Process(16);
                EXPECT_TRUE(AllFiniteWithin(bench->GetCapture(0), 200.0f)) << "model " << model << " pin " << pin;
                // A NaN in a recursive filter's state feeds back into each later sample and never
                // decays, so the state must stay finite even where the output looks normal.
                for (float v : StateValues(*bench))
                    EXPECT_TRUE(std::isfinite(v));
            }
}

TEST_F(FilterTest, NoDenormalsAfterSilence)
{
    // Must stay in scope for the whole test: if the processor flushed tiny numbers to zero, the
    // checks below would have nothing to find.
    dsp_test::ScopedDenormalsVisible visible;
    for (float rate : {44100.0f, 192000.0f})
        for (int model : {0, 1, 2, 3, 5, 7})
            for (int type = 0; type < kFilterTypeCount; ++type)
            {
                Settings settings;
                settings.model = model;
                settings.type = type;
                settings.cutoff = 0.1f;
                settings.resonance = 0.3f;
                settings.rate = rate;
                auto bench = MakeBench(settings);
                // 65536 frames, of which the first 2048 carry a sine and the rest are zeros, so
                // the filter has a long silence in which to decay.
                std::vector<float> burst(1 << 16, 0.0f);
                for (int n = 0; n < 2048; ++n)
                    burst[n] = 0.8f * static_cast<float>(std::sin(0.05 * n));
                bench->AddInput(kFilterInput_AUDIO, BenchSignal::Audio(burst));
                ASSERT_EQ(bench->Bind(), 0);
                // Stops one block short of the buffer's length, so the run ends within the
                // silence.
                bench->Process(static_cast<int32_t>(burst.size() / kKernelBlockFrames) - 1);
                for (float v : StateValues(*bench))
                    EXPECT_TRUE(v == 0.0f || std::fabs(v) > 1e-30f)
                        << "rate " << rate << " model " << model << " type " << type << " state " << v;
                const std::vector<float>& out = bench->GetCapture(0);
                EXPECT_TRUE(std::all_of(out.begin(), out.end(), dsp_test::IsZeroOrNormal))
                    << "rate " << rate << " model " << model << " type " << type;
            }
}

// ---------------------------------------------------------------------------
// Kernel plumbing

TEST_F(FilterTest, MissingOutputAbortsTheVoiceBlock)
{
    Settings settings;
    auto bench = MakeBench(settings);
    ASSERT_EQ(bench->Bind(), 0);
    // The pin is cleared after a successful Bind, and the flag is zeroed just before the block, so
    // the -1 can only come from processing without an output.
    SetModulePin(bench->GetInstance(), kFilterOutput_AUDIO, nullptr);
    bench->GetGlobals()->mAbortFlag = 0;
    EXPECT_EQ(bench->ProcessBlock(), 0);
    EXPECT_EQ(bench->GetGlobals()->mAbortFlag, -1);
}

TEST_F(FilterTest, ProcessRewritesTypeAndQualityFields)
{
    Settings settings;
    settings.model = 3;
    auto bench = MakeBench(settings);
    ASSERT_EQ(bench->Bind(), 0);
    // Written past the setter, which would have stored LP4 itself. The correction seen after one
    // block is therefore the work of the processing.
    SetRecordInt(bench->GetRecord(), kFilterField_TYPE, kFilterType_HP2);
    bench->Process(1);
    EXPECT_EQ(GetRecordInt(bench->GetRecord(), kFilterField_TYPE), kFilterType_LP4);
    EXPECT_EQ(GetRecordInt(bench->GetRecord(), kFilterField_QUALITY), 1);
    EXPECT_FLOAT_EQ(bench->GetOutputPin(0)->mOffset, 0.0f);

    Settings classic;
    auto other = MakeBench(classic);
    ASSERT_EQ(other->Bind(), 0);
    // Seeded with 7 so that the 0 read afterwards must have been written by the block. Model 0
    // gives quality 0, where model 3 gave 1.
    SetRecordInt(other->GetRecord(), kFilterField_QUALITY, 7);
    other->Process(1);
    EXPECT_EQ(GetRecordInt(other->GetRecord(), kFilterField_QUALITY), 0);
}

TEST_F(FilterTest, KeptStateContinuesAndAFreshBindClears)
{
    for (bool keep : {false, true})
    {
        ModuleBenchOptions options;
        options.mKeepState = keep;
        ModuleBench bench(kModuleTypeId_FILTER, options);
        bench.SetParameter(kParamModel, 1);
        bench.SetParameter(kParamCutoff, Raw(0.5f));
        bench.AddInput(kFilterInput_AUDIO, BenchSignal::Audio(std::vector<float>(kKernelBlockFrames, 0.3f)));
        ASSERT_EQ(bench.Bind(), 0);
        bench.Process(64);
        const float before = GetFilterState(bench.GetInstance())->mStage[3];
        // The state has to be nonzero first, or the kept and the cleared case would look the same.
        ASSERT_NE(before, 0.0f);
        // Binds the same instance to the same record a second time. Only mKeepState differs
        // between the two passes, so it alone decides whether stage 4 survives.
        ASSERT_EQ(BindModuleByType(bench.GetInstance(), kModuleTypeId_FILTER, bench.GetRecord(), 0,
                                   bench.GetGlobals()),
                  0);
        EXPECT_EQ(GetFilterState(bench.GetInstance())->mStage[3], keep ? before : 0.0f);
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

// The spring-mass model: a struck mass rings down at the rate the damping
// time gives, stays finite at every damping value (strong negative "DAMP"
// included) and at the ends of every other setting, restarts at rest on
// every bind, and its setter and loader.

#include "engine/modules/spring_mass.h"

#include "engine/module_bench.h"
#include "engine/modules/module_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

constexpr int32_t kFull = kRawParameterMax;
constexpr int32_t kHalf = kRawParameterMax / 2;

// Changes only the sample rate; the other bench options keep their defaults.
ModuleBenchOptions Options(float inRate)
{
    ModuleBenchOptions options;
    options.mSampleRate = inRate;
    return options;
}

// inAt must be less than inFrames, as the write is not range checked.
std::vector<float> ImpulseAt(size_t inFrames, size_t inAt, float inAmplitude)
{
    std::vector<float> samples(inFrames, 0.0f);
    samples[inAt] = inAmplitude;
    return samples;
}

// A linear congruential generator: the unsigned product wraps at 2^32, and the result, read as
// signed, is scaled by about 2^-31 to lie between about -1 and 1. Seed 0 steps to 907633515, which
// gives about 0.423 at amplitude 1. Equal seeds give equal signals, so separate renders can be
// compared.
std::vector<float> Noise(size_t inFrames, float inAmplitude, uint32_t inSeed)
{
    std::vector<float> samples(inFrames);
    for (float& value : samples)
    {
        inSeed = inSeed * 196314165u + 907633515u;
        value = inAmplitude * static_cast<float>(static_cast<int32_t>(inSeed)) * 4.656613e-10f;
    }
    return samples;
}

// The caller keeps inFrom + inCount within the signal and inCount above 0, since the sum is
// divided by it.
double Rms(const std::vector<float>& inSignal, size_t inFrom, size_t inCount)
{
    double sum = 0.0;
    for (size_t n = inFrom; n < inFrom + inCount; ++n)
        sum += static_cast<double>(inSignal[n]) * inSignal[n];
    return std::sqrt(sum / static_cast<double>(inCount));
}

// Gives 0 for an empty signal. A NaN is skipped, because std::max keeps its first argument when
// the comparison is false; that is why the tests check each sample with std::isfinite and do not
// rely on the peak.
double Peak(const std::vector<float>& inSignal)
{
    double peak = 0.0;
    for (float value : inSignal)
        peak = std::max(peak, static_cast<double>(std::fabs(value)));
    return peak;
}

// Mid-range settings with input and output both on the middle one of masses 0 to 4, so a strike is
// heard at the mass it hits. These differ from the module's own default record, which goes in at
// mass 0 and out at mass 4.
struct Knobs
{
    int32_t inputIndex = 2;
    int32_t outputIndex = 2;
    int32_t dampingRaw = kHalf;
    int32_t stiffnessRaw = kHalf;
    int32_t massRaw = kHalf;
    int32_t inGainRaw = kHalf;
    int32_t outGainRaw = kFull;
    int32_t ownMassRaw = kHalf;
    int32_t ownStiffnessRaw = kHalf;
    int32_t springType = 0;
};

void Apply(ModuleBench* ioBench, const Knobs& inKnobs)
{
    ioBench->SetParameter(kSpringMassParam_INPUT_INDEX, inKnobs.inputIndex);
    ioBench->SetParameter(kSpringMassParam_OUTPUT_INDEX, inKnobs.outputIndex);
    ioBench->SetParameter(kSpringMassParam_DAMPING, inKnobs.dampingRaw);
    ioBench->SetParameter(kSpringMassParam_STIFFNESS, inKnobs.stiffnessRaw);
    ioBench->SetParameter(kSpringMassParam_MASS, inKnobs.massRaw);
    ioBench->SetParameter(kSpringMassParam_INPUT_GAIN, inKnobs.inGainRaw);
    ioBench->SetParameter(kSpringMassParam_OUTPUT_GAIN, inKnobs.outGainRaw);
    for (int k = 0; k < kSpringMassMassCount; ++k)
        ioBench->SetParameter(kSpringMassParam_MASS_OF + k, inKnobs.ownMassRaw);
    // Stiffness and type alternate in the parameter list, so each steps by 2 per spring. The
    // record keeps them apart: there the types lie side by side.
    for (int j = 0; j < kSpringMassSpringCount; ++j)
    {
        ioBench->SetParameter(kSpringMassParam_SPRING_STIFFNESS + 2 * j, inKnobs.ownStiffnessRaw);
        ioBench->SetParameter(kSpringMassParam_SPRING_TYPE + 2 * j, inKnobs.springType);
    }
}

// The four control values are held constant for the whole render, and at 0 they are still
// connected as inputs.
struct Drive
{
    std::vector<float> audio;
    float am = 0.0f;
    float mass = 0.0f;
    float stiffness = 0.0f;
    float damp = 0.0f;
};

// Settings and inputs are in place before the bind, and each call builds a new bench, so no motion
// carries over from one render to the next.
std::vector<float> Render(const Knobs& inKnobs, const Drive& inDrive, int inBlocks, float inRate = 44100.0f)
{
    ModuleBench bench(kModuleTypeId_SPRING_MASS, Options(inRate));
    RegisterSoundModules();
    Apply(&bench, inKnobs);
    bench.AddInput(kSpringMassInput_AUDIO, BenchSignal::Audio(inDrive.audio));
    bench.AddInput(kSpringMassInput_AM, BenchSignal::Constant(inDrive.am));
    bench.AddInput(kSpringMassInput_MASS, BenchSignal::Constant(inDrive.mass));
    bench.AddInput(kSpringMassInput_STIF, BenchSignal::Constant(inDrive.stiffness));
    bench.AddInput(kSpringMassInput_DAMP, BenchSignal::Constant(inDrive.damp));
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a vector cannot do.
    EXPECT_EQ(bench.Bind(), 0);
    bench.Process(inBlocks);
    return bench.GetCapture(kSpringMassOutput_OUT);
}

// Asks the module's own setter for the time, in seconds, that a raw value stands for. The outputs
// that are not needed are passed as null, and the result is read back from a scratch record.
float DampingTime(int32_t inRaw)
{
    std::vector<uint32_t> record(32, 0);
    SpringMass_SetParameter(inRaw, kSpringMassParam_DAMPING, nullptr, nullptr, nullptr, nullptr, record.data(),
                            nullptr);
    return GetRecordFloat(record.data(), kSpringMassField_DAMPING_TIME);
}

} // namespace

TEST(SpringMass, StruckMassRingsDownAtTheRateOfTheDampingTime)
{
    // Velocities lose (1 - d) each sample, so every mode's amplitude falls
    // by sqrt(d) per sample: about e^(-t / (2 tau)).
    for (float rate : {44100.0f, 96000.0f})
    {
        for (int32_t raw : {6000, 9000, 12000})
        {
            const double tau = DampingTime(raw);
            const double T = 1.0 / rate;
            const double y = -T / tau;
            // The first four terms of the series for e^y, then the square root, because the loss
            // applies to velocity. With tau 0.01 s at 44100 Hz, y is -1/441 and the factor about
            // 0.99887 per sample.
            const double perSample = std::sqrt(1.0 + y + y * y / 2.0 + y * y * y / 6.0);
            Knobs knobs;
            knobs.dampingRaw = raw;
            // Three time constants plus 20000 frames leave room for both measuring windows, even
            // after rounding down to whole blocks.
            const size_t frames = static_cast<size_t>(std::ceil(3.0 * tau * rate)) + 20000;
            const int blocks = static_cast<int>(frames / kKernelBlockFrames);
            Drive drive;
            drive.audio = ImpulseAt(static_cast<size_t>(blocks) * kKernelBlockFrames, 64, 1.0f);
            const std::vector<float> out = Render(knobs, drive, blocks, rate);

            // Mean power over long windows, compared a few time constants apart.
            const size_t window = static_cast<size_t>(0.01 * rate);
            // The strike is at frame 64, so the first window opens 136 frames after it.
            const size_t first = 200;
            // Two time constants later the amplitude should have fallen to about e^-1, or 0.37 of
            // what it was, whatever tau and the rate are.
            const size_t second = first + static_cast<size_t>(2.0 * tau * rate);
            ASSERT_LE(second + window, out.size());
            const double measured = Rms(out, second, window) / Rms(out, first, window);
            const double expected = std::pow(perSample, static_cast<double>(second - first));
            SCOPED_TRACE(testing::Message() << "rate " << rate << " tau " << tau);
            // Comparing logarithms makes this a 5 percent tolerance on the decay rate. The
            // expected logarithm is about -1, so the margin is about 0.05.
            EXPECT_NEAR(std::log(measured), std::log(expected), 0.05 * std::fabs(std::log(expected)));
            EXPECT_GT(Peak(out), 1e-3); // it rang at all
        }
    }
}

TEST(SpringMass, StaysFiniteAtEveryDampingValue)
{
    // Down to DAMP -1 and far below it the damping time would go to nothing;
    // more damping must never make more output than none.
    Drive base;
    base.audio = Noise(4096, 1.0f, 99u);
    for (float rate : {44100.0f, 192000.0f})
    {
        for (int32_t raw = 0; raw <= kFull; raw += 2032)
        {
            Knobs knobs;
            knobs.dampingRaw = raw;
            Drive none = base;
            // The peak at DAMP 0 with the same raw value and rate, rendered once and used as the
            // ceiling for the negative DAMP values below.
            const double reference = Peak(Render(knobs, none, 100, rate));
            for (float damp : {-1e6f, -10.0f, -1.0f, -0.999f, -0.99f, -0.9f, -0.5f, 0.0f, 1.0f, 100.0f, 1e6f})
            {
                Drive drive = base;
                drive.damp = damp;
                const std::vector<float> out = Render(knobs, drive, 100, rate);
                for (float value : out)
                {
                    ASSERT_TRUE(std::isfinite(value)) << "raw " << raw << " damp " << damp << " rate " << rate;
                }
                // Only negative DAMP adds damping, so only there must the peak stay under the
                // reference. Zero and positive values are checked for finite output alone.
                if (damp < 0.0f)
                {
                    // One percent of slack for differences in the waveform; the small constant
                    // keeps the limit above 0 when the reference is silent.
                    EXPECT_LE(Peak(out), reference * 1.01 + 1e-9) << "raw " << raw << " damp " << damp;
                }
            }
        }
    }
}

TEST(SpringMass, StaysFiniteAtTheEndsOfEveryOtherSetting)
{
    Drive drive;
    drive.audio = Noise(4096, 1.0f, 5u);
    // Counts the 3 * 32 * 9 = 864 combinations, names the failing one, and also picks the settings
    // that have no loop of their own.
    int configurations = 0;
    for (int32_t springType : {0, 1, 2})
        for (int32_t ownMass : {0, kFull})
            for (int32_t ownStiffness : {0, kFull})
                for (int32_t stiffness : {0, kFull})
                    for (int32_t inGain : {0, kFull})
                        for (int32_t damping : {0, kFull})
                            for (float mass : {-1.0f, 0.0f, 50.0f})
                                for (float stiff : {-1.0f, 0.0f, 50.0f})
                                {
                                    Knobs knobs;
                                    knobs.springType = springType;
                                    // The masses' own setting and the common one go to the same
                                    // end together, which gives the lightest and the heaviest
                                    // masses.
                                    knobs.ownMassRaw = ownMass;
                                    knobs.massRaw = ownMass;
                                    knobs.ownStiffnessRaw = ownStiffness;
                                    knobs.stiffnessRaw = stiffness;
                                    knobs.inGainRaw = inGain;
                                    knobs.dampingRaw = damping;
                                    // Input runs 0, 1, 2, 3, 4 while output runs 0, 3, 1, 4, 2, so
                                    // the pairs vary without two more loops. Configuration 7 has
                                    // input 2, output 1, AM 10 and DAMP 0.
                                    knobs.inputIndex = (configurations % 5);
                                    knobs.outputIndex = (configurations * 3) % 5;
                                    Drive d = drive;
                                    d.mass = mass;
                                    d.stiffness = stiff;
                                    d.am = (configurations % 3) == 0 ? -1.0f : 10.0f;
                                    d.damp = (configurations % 2) == 0 ? -1.0f : 0.0f;
                                    const std::vector<float> out = Render(knobs, d, 40);
                                    for (float value : out)
                                    {
                                        ASSERT_TRUE(std::isfinite(value)) << "configuration " << configurations;
                                    }
                                    ++configurations;
                                }
}

TEST(SpringMass, TypeOneAndTwoSpringsOnlyPullOrOnlyPush)
{
    // Masses at rest on springs of rest length 0: types 1 and 2 pull with
    // the full spacing, balanced on every inner mass, so nothing moves
    // without input; a push moves the struck mass towards its neighbour.
    for (int32_t type : {0, 1, 2})
    {
        Knobs knobs;
        knobs.springType = type;
        Drive drive;
        drive.audio = std::vector<float>(64, 0.0f);
        // Frame 40 falls in the second block of 32, so the first block runs without input and
        // shows whether the masses stay at rest.
        drive.audio[40] = 1.0f;
        ModuleBench bench(kModuleTypeId_SPRING_MASS, Options(44100.0f));
        RegisterSoundModules();
        Apply(&bench, knobs);
        bench.AddInput(kSpringMassInput_AUDIO, BenchSignal::Audio(drive.audio));
        ASSERT_EQ(bench.Bind(), 0);
        bench.Process(1);
        // Points into the live instance, so the same pointer shows the new positions after the
        // next Process.
        const SpringMassState* const state = GetSpringMassState(bench.GetInstance());
        ASSERT_NE(state, nullptr);
        for (int k = 0; k < kSpringMassMassCount; ++k)
            EXPECT_NEAR(state->mPosition[k], k + 1.0, 1e-9) << "type " << type << " mass " << k;
        bench.Process(1);
        // Mass 2 is the struck one and rests at 3.0; a positive impulse must move it up from
        // there.
        EXPECT_GT(state->mPosition[2], 3.0) << "type " << type;
    }
}

TEST(SpringMass, EveryBindRestartsAtRest)
{
    ModuleBenchOptions options = Options(44100.0f);
    options.mKeepState = true; // it resets whatever the flag says
    ModuleBench bench(kModuleTypeId_SPRING_MASS, options);
    RegisterSoundModules();
    bench.AddInput(kSpringMassInput_AUDIO, BenchSignal::Audio(Noise(256, 1.0f, 3u)));
    ASSERT_EQ(bench.Bind(), 0);
    bench.Process(10);
    ModuleInstance* const instance = bench.GetInstance();
    SpringMassState* const state = GetSpringMassState(instance);
    ASSERT_NE(state, nullptr);
    // Makes sure the noise has moved the first mass; otherwise the checks after the second bind
    // would pass without any reset.
    ASSERT_NE(state->mPosition[0], 1.0);
    // Calls the module's bind directly on the used instance, so the reset seen below is the work
    // of this function and not of the bench.
    ASSERT_EQ(SpringMass_Bind(instance, bench.GetRecord(), 0, kModuleTypeId_SPRING_MASS, bench.GetGlobals()), 0);
    for (int k = 0; k < kSpringMassMassCount; ++k)
    {
        EXPECT_EQ(state->mPosition[k], k + 1.0);
        EXPECT_EQ(state->mVelocity[k], 0.0);
        EXPECT_EQ(state->mMass[k], 1.0);
    }
    // No block has run since the bind, so the gain still has its starting value of 0.
    EXPECT_EQ(state->mOutputGain, 0.0);
    // The output pin sits after the state, untouched by the bind.
    EXPECT_EQ(GetModulePin(instance, kSpringMassOutput_OUT), bench.GetOutputPin(kSpringMassOutput_OUT));
    // Two null pins would also compare equal above, so this rules that out.
    EXPECT_NE(GetModulePin(instance, kSpringMassOutput_OUT), nullptr);
}

TEST(SpringMass, WithoutAudioInputTheOutputIsSilent)
{
    ModuleBench bench(kModuleTypeId_SPRING_MASS, Options(44100.0f));
    RegisterSoundModules();
    // AM is connected on purpose: a control signal alone must not set the masses moving, and the
    // peak must be exactly 0.
    bench.AddInput(kSpringMassInput_AM, BenchSignal::Constant(0.5f));
    ASSERT_EQ(bench.Bind(), 0);
    bench.Process(4);
    EXPECT_EQ(Peak(bench.GetCapture(kSpringMassOutput_OUT)), 0.0);
}

TEST(SpringMass, StoredIndicesOutsideTheirRangeAreClamped)
{
    // Writes straight into the record, because the setter clamps too and would hide what the
    // module does with a bad stored value. The noise seed is fixed, so the captures of two calls
    // can be compared for exact equality.
    auto render = [](int32_t inInput, int32_t inOutput, int32_t inType) {
        ModuleBench bench(kModuleTypeId_SPRING_MASS, Options(44100.0f));
        RegisterSoundModules();
        SetRecordInt(bench.GetRecord(), kSpringMassField_INPUT_MASS, inInput);
        SetRecordInt(bench.GetRecord(), kSpringMassField_OUTPUT_MASS, inOutput);
        for (int j = 0; j < kSpringMassSpringCount; ++j)
            SetRecordInt(bench.GetRecord(), kSpringMassField_SPRING_TYPE + j, inType);
        bench.AddInput(kSpringMassInput_AUDIO, BenchSignal::Audio(Noise(512, 1.0f, 8u)));
        EXPECT_EQ(bench.Bind(), 0);
        bench.Process(16);
        return bench.GetCapture(kSpringMassOutput_OUT);
    };
    // 1000 and 77 must act as mass 4 and type 9 as type 2; in the next line the negative values
    // must act as 0.
    EXPECT_EQ(render(4, 4, 2), render(1000, 77, 9));
    EXPECT_EQ(render(0, 0, 0), render(-5, -100000, -1));
}

TEST(SpringMass, SetterMapsEachParameterAndReportsOnePair)
{
    struct Case
    {
        int32_t index;
        int32_t raw;
        int32_t field;
        double value;
        bool isInt;
    };
    const double x = kHalf * static_cast<double>(kRawToFraction);
    // Raw values are taken as 16-bit words: 0xFFFD is -3 and is clamped to 0, as is 0xFFFF, which
    // is -1. Too large an index goes to the top of its range: 9 becomes mass 4, and 7 becomes type
    // 2.
    const Case cases[] = {
        {7, 3, 6, 3, true},
        {7, 9, 6, 4, true},
        {7, 0xFFFD, 6, 0, true}, // -3 as a stored word
        {8, 2, 7, 2, true},
        {9, kFull, 12, 12.0, false},
        {9, 0, 12, 0.1, false},
        {10, 0, 11, 1e6, false},
        {10, kFull, 11, 5e8, false},
        {11, 0, 10, 5e-4, false},
        {11, kFull, 10, 1999.9998779 * 5e-4, false},
        {12, kHalf, 8, std::pow(500.0, x) * 1e7, false},
        {13, kHalf, 9, x, false},
        {14, 0, 13, 0.0, false},
        {14, kFull, 13, 0.1, false},
        {15, kFull, 20, 12.0, false},
        {19, 0, 24, 0.1, false},
        {20, kFull, 25, 5.0, false},
        {30, 0, 30, 0.1, false},
        {21, 1, 14, 1, true},
        {31, 7, 19, 2, true},
        {25, 0xFFFF, 16, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " raw " << c.raw);
        std::vector<uint32_t> record(32, 0);
        // Display and unit start at -1, so a setter that leaves them alone is noticed.
        float display = -1.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[4] = {};
        int32_t values[4] = {};
        SpringMass_SetParameter(c.raw, c.index, &display, &unit, ids, values, record.data(), nullptr);
        EXPECT_EQ(ids[0], c.field);
        // The ids start as zeros, and a 0 in second place shows that only one field was reported.
        EXPECT_EQ(ids[1], 0);
        EXPECT_EQ(unit, 13);
        // Holds for float fields too: the reported value is compared with the field's word read as
        // an integer.
        EXPECT_EQ(values[0], GetRecordInt(record.data(), c.field));
        const double stored = c.isInt ? GetRecordInt(record.data(), c.field) : GetRecordFloat(record.data(), c.field);
        // The tolerance is relative, so where the expected value is 0 the stored one must be
        // exactly 0.
        EXPECT_NEAR(stored, c.value, std::fabs(c.value) * 1e-5);
        EXPECT_NEAR(display, stored, std::fabs(stored) * 1e-7);
    }

    // Indices it does not handle touch nothing.
    for (int32_t index : {3, 6, 32})
    {
        std::vector<uint32_t> record(32, 0xCDCDCDCDu);
        float display = -1.0f;
        ParameterUnitCode unit = -1;
        int32_t ids[4] = {};
        SpringMass_SetParameter(100, index, &display, &unit, ids, nullptr, record.data(), nullptr);
        EXPECT_EQ(display, -1.0f);
        EXPECT_EQ(unit, -1);
        EXPECT_EQ(ids[0], 0);
        for (uint32_t word : record)
            EXPECT_EQ(word, 0xCDCDCDCDu);
    }
}

TEST(SpringMass, LoaderGivesTheSetterState)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_SPRING_MASS);
    // 64 bytes are 32 words of 16 bits, so word 31, the last parameter, is also the last word.
    ASSERT_EQ(stored.size(), 64u);
    // Neighbouring words get different values, so a loader that reads one word too early or too
    // late gives a different record.
    for (int32_t word = 7; word <= 31; ++word)
        ModuleBench::PutStoredWord(&stored, word, (word * 997) % kFull);
    // The fill would push the mass indices and spring types to the top of their ranges, where the
    // clamp hides differences. These values are in range, and the types become 0, 2, 1, 0, 2, 1.
    ModuleBench::PutStoredWord(&stored, 7, 3);
    ModuleBench::PutStoredWord(&stored, 8, 1);
    for (int32_t word = 21; word <= 31; word += 2)
        ModuleBench::PutStoredWord(&stored, word, word % 3);

    std::vector<uint32_t> loaded(32, 0);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&SpringMass_LoadRecord, stored, loaded.data(), nullptr));
    std::vector<uint32_t> set(32, 0);
    // The reference record: the same stored words go through the setter one at a time, each read
    // as a signed 16-bit value at byte 2 * word, so word 7 is at byte 14.
    for (int32_t word = 7; word <= 31; ++word)
    {
        int16_t raw;
        std::memcpy(&raw, stored.data() + 2 * word, 2);
        SpringMass_SetParameter(raw, word, nullptr, nullptr, nullptr, nullptr, set.data(), nullptr);
    }
    // The 25 parameters fill fields 6 to 30. Whole words are compared, so floats must match bit
    // for bit and the loader's arithmetic must give exactly the setter's result.
    for (int field = 6; field <= 30; ++field)
        EXPECT_EQ(loaded[static_cast<size_t>(field)], set[static_cast<size_t>(field)]) << "field " << field;

    // The default record: output on the last mass, all springs two-sided.
    std::vector<uint8_t> fresh = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_SPRING_MASS);
    std::vector<uint32_t> defaults(32, 0);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&SpringMass_LoadRecord, fresh, defaults.data(), nullptr));
    EXPECT_EQ(GetRecordInt(defaults.data(), kSpringMassField_INPUT_MASS), 0);
    EXPECT_EQ(GetRecordInt(defaults.data(), kSpringMassField_OUTPUT_MASS), 4);
    for (int j = 0; j < kSpringMassSpringCount; ++j)
        EXPECT_EQ(GetRecordInt(defaults.data(), kSpringMassField_SPRING_TYPE + j), 0);
}

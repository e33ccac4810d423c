// The pitch a played note sounds at, measured on the main pair: the kernel's
// tuning reaches every oscillator, the kernel's and the program's transpose
// and the pitch bend (through the program header) reach the keyboard, and
// out-of-range settings are held to their ranges.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/modules/oscillator.h"
#include "core/block_map.h"
#include "engine/program/program.h"
#include "engine/program/program_records.h"
#include "core/global_kernel_records.h"
#include "mix_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = kTrackA;
constexpr double kRate = 44100.0;

// Keyboard key tracking into the oscillator's pitch; a sine without model
// colour so that zero crossings give the frequency.
WiredProgram TrackedSineProgram()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, osc, env, vca },
             { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, vca, 0 }, { kb, 1, osc, 0 } } };
}

// Rising zero crossings, interpolated between samples: the mean period.
double MeasureFrequency (const std::vector<float>& inSignal)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < inSignal.size(); ++i)
        if (inSignal[i - 1] < 0.0f && inSignal[i] >= 0.0f)
        {
            const double t = (i - 1) + inSignal[i - 1] / static_cast<double> (inSignal[i - 1] - inSignal[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double Cents (double inMeasured, double inExpected) { return 1200.0 * std::log2 (inMeasured / inExpected); }

class KernelPitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<MixKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader (&kernel->parameters);
        for (int t = 0; t < kKernelTrackCount; ++t)
            kernel->parameters.Set (kParam_FirstInstrumentFilterType + t, 0.0f);
        ASSERT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*kernel, kTrack + 1, [this] (int inBlocks) { kernel->Render (inBlocks); },
                                       TrackedSineProgram()));
        kernel->SetStripLevel (kTrack, 0.5f);
        Program* const program = kernel->GetProgram (kTrack);
        program->SetNoteRange (0, 127);
        uint8_t* const osc = program->GetModuleRecord (GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 0));
        ASSERT_NE (osc, nullptr);
        SetRecordInt (osc, kOscillatorField_WAVEFORM, 2);
        SetRecordInt (osc, kOscillatorField_MODEL, 0);
        // The record's own range and tune, 9 semitones above the pivot (60)
        // and the 24 semitones of the key-tracking pin's level 0.5: note 69
        // sounds at the tuning times this.
        rangeFactor = GetRecordFloat (osc, kOscillatorField_FREQUENCY_FACTOR) * std::pow (2.0, (9.0 + 24.0) / 12.0);
        kernel->Render (4);
    }

    double rangeFactor = 1.0;

    uint8_t* Settings() { return kernel->GetGlobalModuleRecord (kGlobalKernelSettingsBlock).mBytes; }

    void SetBend (bool inEnabled, uint32_t inRange)
    {
        uint8_t* const header = kernel->GetProgram (kTrack)->GetModuleRecord (kProgramHeaderBlock);
        uint32_t packed = static_cast<uint32_t> (GetRecordInt (header, kProgramHeaderField_PACKED));
        packed = SetBitField (packed, inEnabled ? 1u : 0u, kProgramHeaderBendEnabled);
        packed = SetBitField (packed, inRange, kProgramHeaderBendRange);
        SetRecordInt (header, kProgramHeaderField_PACKED, static_cast<int32_t> (packed));
    }

    // The host's pitch bend wheel (14 bits) on the track.
    void Bend (int inValue14)
    {
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0xE0 | (1 << kTrack), inValue14 & 0x7F, inValue14 >> 7));
        kernel->Render (1);
    }

    // Frequency of the note held for about half a second, after its glides.
    double Measure()
    {
        kernel->Render (60);
        std::vector<float> signal;
        for (int b = 0; b < 700; ++b)
        {
            kernel->Render (1);
            signal.insert (signal.end(), kernel->out, kernel->out + kKernelFrames);
        }
        return MeasureFrequency (signal);
    }

    double Play (int inNote)
    {
        EXPECT_TRUE (kernel->GetProxy().PostHostMidi (0x90, inNote, 100));
        const double f = Measure();
        EXPECT_TRUE (kernel->GetProxy().PostHostMidi (0x80, inNote, 0));
        kernel->Render (600);
        return f;
    }

    std::unique_ptr<MixKernel> kernel;
};

TEST_F (KernelPitch, TuningAndBothTransposesSetThePitch)
{
    struct Case
    {
        const char* what;
        int tuneRaw;         // -1: the word is written directly
        float tuneWord;
        int32_t transposeRaw;
        float programTranspose;
        double expected;     // Hz, note 69 at a unity range
    };
    const double fifth = std::pow (2.0, 7.0 / 12.0);
    const Case cases[] = {
        { "concert pitch", 8128, 0.0f, 0, 0.0f, 440.0 },
        { "tuning 432", -1, 432.0f, 0, 0.0f, 432.0 },
        { "tuning raw 0", 0, 0.0f, 0, 0.0f, 420.0 },
        { "tuning raw top", 16256, 0.0f, 0, 0.0f, 460.0 },
        { "kernel transpose +7", 8128, 0.0f, 7, 0.0f, 440.0 * fifth },
        { "kernel transpose -12", 8128, 0.0f, -12 & 0xFFFF, 0.0f, 220.0 },
        { "program transpose +7", 8128, 0.0f, 0, 7.0f, 440.0 * fifth },
        { "both at 432", -1, 432.0f, 7, -7.0f, 432.0 },
        { "stored tuning far above", -1, 1.0e6f, 0, 0.0f, 460.0 },
        { "stored tuning not a number", -1, std::nanf (""), 0, 0.0f, 440.0 },
    };
    for (const Case& c : cases)
    {
        if (c.tuneRaw >= 0)
            kernel->SetGlobalParameter (kGlobalKernelSettingsBlock, 6, c.tuneRaw);
        else
            SetRecordFloat (Settings(), kGlobalKernelSettingsField_TUNE, c.tuneWord);
        kernel->SetGlobalParameter (kGlobalKernelSettingsBlock, 5, c.transposeRaw);
        SetProgramTranspose (kernel->GetGlobals(), kTrack, c.programTranspose);
        const double f = Play (69);
        EXPECT_NEAR (Cents (f, c.expected * rangeFactor), 0.0, 1.0) << c.what << ": " << f << " Hz";
    }
}

TEST_F (KernelPitch, OutOfRangeTransposesAreHeldToTheirRange)
{
    kernel->SetGlobalParameter (kGlobalKernelSettingsBlock, 6, 8128);
    const double reference = Play (40);
    // A transpose word from a damaged record (or set directly) is clamped,
    // as is a program transpose far outside any musical use.
    SetRecordInt (Settings(), kGlobalKernelSettingsField_TRANSPOSE, 1000000);
    EXPECT_NEAR (Cents (Play (40), reference * 16.0), 0.0, 1.0) << "kernel transpose held to +48";
    SetRecordInt (Settings(), kGlobalKernelSettingsField_TRANSPOSE, 0);
    SetProgramTranspose (kernel->GetGlobals(), kTrack, std::nanf (""));
    EXPECT_NEAR (Cents (Play (40), reference), 0.0, 1.0) << "a program transpose that is not a number is 0";
    SetProgramTranspose (kernel->GetGlobals(), kTrack, -1.0e9f);
    EXPECT_EQ (kernel->GetGlobals()->mProgramValues[kTrack], -kMaxProgramTransposeSemitones);
}

TEST_F (KernelPitch, PitchBendMovesThePitchByTheBendRange)
{
    kernel->SetGlobalParameter (kGlobalKernelSettingsBlock, 6, 8128);
    struct Case
    {
        bool enabled;
        uint32_t range;    // the header's 5-bit field
        double semitones;  // at full bend up
    };
    const Case cases[] = { { true, 2, 2.0 }, { true, 12, 12.0 }, { false, 12, 0.0 }, { true, 31, 15.0 } };
    for (const Case& c : cases)
    {
        SetBend (c.enabled, c.range);
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, 69, 100));
        Bend (8192);
        const double centre = Measure();
        EXPECT_NEAR (Cents (centre, 440.0 * rangeFactor), 0.0, 1.0);
        // A sweep up, down and back: each position holds its pitch.
        const int sweep[] = { 12288, 16383, 4096, 0, 8192 };
        for (int v : sweep)
        {
            Bend (v);
            const double expected = c.semitones * (v - 8192) / 8192.0 * 100.0;
            EXPECT_NEAR (Cents (Measure(), centre), expected, 1.5) << "range " << c.range << " bend " << v;
        }
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x80, 69, 0));
        kernel->Render (600);
    }
}

// The instrument finds its sounding voice by note and reads its keyboard
// gate; other notes, and the note once released, find nothing.
TEST_F (KernelPitch, TheInstrumentFindsItsVoiceByNote)
{
    VekProgram* const instrument = kernel->GetInstrument (kTrack);
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (instrument->FindVoiceByNote (69), 0.0f);
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, 69, 100));
    kernel->Render (4);
    EXPECT_GT (instrument->FindVoiceByNote (69), 0.0f);
    EXPECT_EQ (instrument->FindVoiceByNote (70), 0.0f);
    EXPECT_EQ (kernel->GetInstrument (kTrack + 1)->FindVoiceByNote (69), 0.0f) << "another instrument's voice";
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x80, 69, 0));
    kernel->Render (2);
    EXPECT_EQ (instrument->FindVoiceByNote (69), 0.0f) << "the gate closed";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

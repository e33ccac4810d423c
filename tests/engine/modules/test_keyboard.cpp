// The Keyboard's note, velocity and key-tracking outputs, its glides, bend
// and range gates, the KeyTrigg bind, and the setter and loader.

#include "engine/module_bench.h"
#include "engine/modules/keyboard.h"
#include "engine/modules/module_registration.h"
#include "core/curve_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{
namespace
{

// Checks the keyboard module by driving it through a test bench: the fixture builds a program
// header, binds the module, sets range parameters in the record, plays notes and reads the output
// pins after a block. The order matters, because key-follow and velocity pins are filled by block
// processing once they have a reader, while the range gates are written directly by their own
// call. Glide tests start notes without running a block, so that they can count blocks from the
// first one. Separate tests cover the KeyTrigg bind, the loader's two stored layouts and the
// program-input module's rest state.
constexpr int kParamGlide = 7;

// Parameter index of one slot of a range, both counted from 0. Range 1's high slope is 8 + 8 * 1 +
// 3 = 19, and the last slot of range 3 is 39.
int RangeParam(int inRange, int inSlot)
{
    return 8 + 8 * inRange + inSlot; // low, high, pivot, high slope, bend, -, low slope, curve
}

// The starting values mark what the setter left alone: a display still at -100, a unit still at -1
// or a first id still at 0 means nothing was reported there.
struct SetterCall
{
    float display = -100.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
};

float AsFloat(int32_t inBits)
{
    float value;
    std::memcpy(&value, &inBits, 4);
    return value;
}

class KeyboardTest : public testing::Test
{
protected:
    // Registration comes before the bench is built from a module type. The globals keep a raw
    // pointer into mTable, so the vector must not be resized while the bench is in use.
    void SetUp() override
    {
        RegisterSoundModules();
        mBench = std::make_unique<ModuleBench>(kModuleTypeId_KEYBOARD);
        ASSERT_TRUE(mBench->IsValid());
        // The owning program's record table, with its header.
        mTable.assign(kModuleBlockCount, nullptr);
        mTable[kProgramHeaderBlock] = mHeader;
        mBench->GetGlobals()->mProgramPointers[0][0] = mTable.data();
    }

    // Pass false to leave the pins without readers, which makes block processing skip the
    // key-follow and velocity outputs. Readers are added after the bind, once it has succeeded.
    void BindWithReaders(bool inReaders = true)
    {
        ASSERT_EQ(mBench->Bind(), 0);
        if (!inReaders)
            return;
        for (int pin = 0; pin < kKeyboardPinCount; ++pin)
            AddPinBufferReader(mBench->GetOutputPin(pin));
    }

    ModuleInstance* Keyboard() { return mBench->GetInstance(); }
    void* Record() { return mBench->GetRecord(); }
    float Out(int inPin) { return mBench->GetOutputPin(inPin)->mValues[0]; }
    // Key-follow pins carry the distance from note 60 divided by 48, so note 72 gives 0.25 on the
    // pin and 12 semitones here.
    float KeyFollowSemitones(int inRange) { return Out(kKeyboardPin_FIRST_KEY_FOLLOW + inRange) * 48.0f; }

    // Takes the index first, whereas the setter takes the raw value first. The change goes into
    // the bench's record, and tests that call this after the bind hear it on the next note without
    // binding again.
    SetterCall Set(int inIndex, int32_t inRaw)
    {
        SetterCall call;
        Keyboard_SetParameter(inRaw, inIndex, &call.display, &call.unit, call.ids, call.values, Record(), nullptr);
        return call;
    }

    // Builds the packed word from 0, so each call replaces the whole setup: leaving out the bend
    // arguments turns bend off and sets its range and value back to 0.
    void SetHeader(int inPortamentoMode, float inPortamento, bool inBend = false, uint32_t inBendRange = 0,
                   float inBendValue = 0.0f)
    {
        uint32_t packed = SetBitField(0, static_cast<uint32_t>(inPortamentoMode), kProgramHeaderPortamentoMode);
        packed = SetBitField(packed, inBend ? 1u : 0u, kProgramHeaderBendEnabled);
        packed = SetBitField(packed, inBendRange, kProgramHeaderBendRange);
        SetRecordInt(mHeader, kProgramHeaderField_PACKED, static_cast<int32_t>(packed));
        SetRecordFloat(mHeader, kProgramHeaderField_PORTAMENTO, inPortamento);
        SetRecordFloat(mHeader, 13, inBendValue);
    }

    // Plays a note and runs one block.
    void Play(int inNote, int inVelocity = 100)
    {
        Keyboard_NoteOnVelocity(Keyboard(), inNote, inVelocity);
        mBench->ProcessBlock();
    }

    std::unique_ptr<ModuleBench> mBench;
    alignas(8) uint8_t mHeader[64] = {};
    std::vector<uint8_t*> mTable;
};

TEST_F(KeyboardTest, NoteAndVelocityReachTheOutputs)
{
    BindWithReaders();
    struct Case
    {
        int note, velocity, heardNote, heardVelocity;
    };
    // The last two cases run past both ends: 200 and 300 are held to 127, and -5 and -1 to 0. Note
    // 127 therefore reads (127 - 60) / 48, about 1.396.
    const Case cases[] = {{60, 100, 60, 100}, {72, 127, 72, 127}, {0, 1, 0, 1},
                          {127, 0, 127, 0},   {200, 300, 127, 127}, {-5, -1, 0, 0}};
    for (const Case& c : cases)
    {
        Play(c.note, c.velocity);
        for (int k = 0; k < kKeyboardRangeCount; ++k)
        {
            // With no glide set in the header, the note is reached at once, so all control values
            // of the block must be equal, not just the first.
            const PinBuffer* pin = mBench->GetOutputPin(kKeyboardPin_FIRST_KEY_FOLLOW + k);
            for (int v = 0; v < kPinBufferControlValues; ++v)
                EXPECT_NEAR(pin->mValues[v], (c.heardNote - 60) / 48.0f, 1e-6f) << c.note;
        }
        // Control outputs are written less the pin level.
        EXPECT_NEAR(Out(kKeyboardPin_VELOCITY) + kPinBufferLevel, c.heardVelocity * 0.007874f, 1e-6f) << c.velocity;
    }
}

TEST_F(KeyboardTest, OutputsWithoutReadersKeepTheirValue)
{
    BindWithReaders(false);
    // 9.0 lies far outside what the keyboard writes for these notes, so a pin that still holds it
    // was not touched.
    for (int pin = 0; pin < kKeyboardPinCount; ++pin)
        FillPinBuffer(mBench->GetOutputPin(pin), 9.0f);
    Play(72);
    for (int pin = 0; pin < kKeyboardPinCount; ++pin)
        EXPECT_EQ(Out(pin), 9.0f) << pin;
    // No new note is played here: the one started while nobody listened must still be held, and it
    // appears on this one pin while its neighbours keep 9.0.
    AddPinBufferReader(mBench->GetOutputPin(kKeyboardPin_FIRST_KEY_FOLLOW + 2));
    mBench->ProcessBlock();
    EXPECT_NEAR(KeyFollowSemitones(2), 12.0f, 1e-5f);
    EXPECT_EQ(Out(kKeyboardPin_FIRST_KEY_FOLLOW), 9.0f);
}

TEST_F(KeyboardTest, RangeGatesOpenOnlyInsideTheirRange)
{
    BindWithReaders();
    Set(RangeParam(0, 0), 36);
    Set(RangeParam(0, 1), 59);
    Set(RangeParam(1, 0), 60);
    Set(RangeParam(1, 1), 72);
    Set(RangeParam(2, 0), 80); // low above high: never
    Set(RangeParam(2, 1), 70);

    struct Step
    {
        int note;
        float value;
        float expected[5]; // TRIG, Trig 1 .. Trig 4
    };
    // The steps depend on their order, since a gate keeps its value when the note is outside its
    // range. Note 72 is the inclusive top of range 1 and sets it to 0.5, while range 0 still shows
    // the 1 left by note 40. Range 3 was not set and takes all the notes tried here.
    const Step steps[] = {
        {65, 1.0f, {1, 0, 1, 0, 1}},
        {65, 0.0f, {0, 0, 0, 0, 0}},
        {40, 1.0f, {1, 1, 0, 0, 1}},
        {72, 0.5f, {0.5f, 1, 0.5f, 0, 0.5f}}, // the gates outside keep their value
    };
    for (const Step& step : steps)
    {
        KeyTrigg_SetRangeGates(Keyboard(), step.note, step.value);
        EXPECT_EQ(Out(kKeyboardPin_TRIG), step.expected[0]) << step.note;
        for (int k = 0; k < kKeyboardRangeCount; ++k)
            EXPECT_EQ(Out(kKeyboardPin_FIRST_RANGE_GATE + k), step.expected[k + 1]) << step.note << " range " << k;
    }

    GetModuleResetFunction(kModuleTypeId_KEYBOARD)(Keyboard());
    // Trying all 128 notes includes 70 to 80, where a test that swapped the crossed limits or
    // joined its two comparisons with "or" would open the gate.
    for (int note = 0; note < 128; ++note)
    {
        KeyTrigg_SetRangeGates(Keyboard(), note, 1.0f);
        EXPECT_EQ(Out(kKeyboardPin_FIRST_RANGE_GATE + 2), 0.0f) << note;
    }
}

// The gate's edges as a module that reads it sees them.
TEST_F(KeyboardTest, GateEdgesReachAReader)
{
    BindWithReaders();
    // The reader's own instance holds the last gate state seen, so it must be the same object in
    // each call. It starts zeroed, which matches a closed gate and gives no edge at first.
    ModuleInstance reader{};
    const PinBuffer* trig = mBench->GetOutputPin(kKeyboardPin_TRIG);
    const int32_t none = kGateChange_NONE;
    EXPECT_EQ(DetectGateChange(&reader, &trig, 1), none);
    KeyTrigg_SetRangeGates(Keyboard(), 60, 1.0f);
    EXPECT_EQ(DetectGateChange(&reader, &trig, 1), kGateChange_OPENED);
    // The edge was used up by the call before; the gate is still open but has not changed since.
    EXPECT_EQ(DetectGateChange(&reader, &trig, 1), none);
    KeyTrigg_SetRangeGates(Keyboard(), 60, 0.0f);
    EXPECT_EQ(DetectGateChange(&reader, &trig, 1), kGateChange_CLOSED);
    // Opened again so that the reset below has an open gate to close.
    KeyTrigg_SetRangeGates(Keyboard(), 64, 1.0f);
    EXPECT_EQ(DetectGateChange(&reader, &trig, 1), kGateChange_OPENED);
    // The reset closes it.
    GetModuleResetFunction(kModuleTypeId_KEYBOARD)(Keyboard());
    EXPECT_EQ(DetectGateChange(&reader, &trig, 1), kGateChange_CLOSED);
}

TEST(KeyTriggTest, BindCopiesTheTrigStateAndResetClosesTheGate)
{
    RegisterSoundModules();
    ModuleBench bench(kModuleTypeId_KEY_TRIGG);
    ASSERT_TRUE(bench.IsValid());
    // Written before the bind because the bind is what copies this field from the record into the
    // instance's state.
    SetRecordInt(bench.GetRecord(), kKeyTriggField_TRIG_STATE, 5);
    ASSERT_EQ(bench.Bind(), 0);
    ASSERT_NE(GetKeyTriggState(bench.GetInstance()), nullptr);
    EXPECT_EQ(GetKeyTriggState(bench.GetInstance())->mTrigState, 5);
    // The same call serves both module types; here the gate lands on output pin 0, and it is
    // written although the test adds no reader.
    KeyTrigg_SetRangeGates(bench.GetInstance(), 60, 1.0f);
    EXPECT_EQ(bench.GetOutputPin(0)->mValues[0], 1.0f);
    GetModuleResetFunction(kModuleTypeId_KEY_TRIGG)(bench.GetInstance());
    EXPECT_EQ(bench.GetOutputPin(0)->mValues[0], 0.0f);
}

TEST_F(KeyboardTest, PlainRangesTrackTheirEdgeNotesOutside)
{
    BindWithReaders();
    Set(RangeParam(0, 0), 48);
    Set(RangeParam(0, 1), 72);
    Set(RangeParam(0, 2), 60);
    Set(RangeParam(0, 3), 8128); // half slope
    // Notes outside are first held to the nearest edge, then scaled around the pivot: note 30
    // counts as 48 and gives (48 - 60) * 0.5 = -6, and note 110 counts as 72 and gives 6. Inside,
    // 54 gives -3.
    const std::pair<int, float> cases[] = {{30, -6.0f}, {48, -6.0f}, {54, -3.0f}, {66, 3.0f}, {72, 6.0f}, {110, 6.0f}};
    for (const auto& [note, semitones] : cases)
    {
        Play(note);
        EXPECT_NEAR(KeyFollowSemitones(0), semitones, 1e-4f) << note;
    }
}

TEST_F(KeyboardTest, CurvedRangesBendSmoothlyAtTheirEdges)
{
    BindWithReaders();
    Set(RangeParam(0, 0), 48);
    Set(RangeParam(0, 1), 72);
    Set(RangeParam(0, 7), 1);    // curve mode
    // The same raw 8128 that means half slope in a plain range means slope 0 here, because curve
    // mode spreads the raw scale over -1 to 1.
    Set(RangeParam(0, 3), 8128); // both slopes at the middle: flat
    Set(RangeParam(0, 6), 8128);
    for (int note = 0; note < 128; note += 3)
    {
        Play(note);
        EXPECT_EQ(KeyFollowSemitones(0), 0.0f) << note;
    }
    Set(RangeParam(0, 3), 16256); // rising above the high note
    Set(RangeParam(0, 6), 0);     // falling below the low note
    const std::pair<int, float> cases[] = {{30, 18.0f}, {39, 9.0f}, {48, 2.25f}, {57, 0.0f}, {60, 0.0f},
                                           {63, 0.0f},  {72, 2.25f}, {81, 9.0f}, {100, 28.0f}};
    for (const auto& [note, semitones] : cases)
    {
        Play(note);
        EXPECT_NEAR(KeyFollowSemitones(0), semitones, 1e-4f) << note;
    }
}

TEST_F(KeyboardTest, SetterReportsDisplayUnitAndPairs)
{
    // 8128 is half of 16256, so the time is the curve's value at 0.5. One call fills two record
    // fields, the time and the coefficient derived from it, here 1 - exp(-1 / 106.25), about
    // 0.0094.
    SetterCall glide = Set(kParamGlide, 8128);
    EXPECT_NEAR(glide.display, CurveMapToTime(0.5f), 1e-3f);
    EXPECT_NEAR(glide.display, 106.25f, 1e-3f);
    EXPECT_EQ(glide.unit, 5);
    EXPECT_EQ(glide.ids[0], kKeyboardField_GLIDE_TIME);
    EXPECT_NEAR(AsFloat(glide.values[0]), 106.25f, 1e-3f);
    EXPECT_EQ(glide.ids[1], kKeyboardField_GLIDE_COEFFICIENT);
    EXPECT_NEAR(GetRecordFloat(Record(), kKeyboardField_GLIDE_COEFFICIENT), 1.0f - std::exp(-1.0f / 106.25f), 1e-6f);

    // A zero time has no finite 1 / time, so the coefficient must come out as exactly 1, which
    // covers the whole distance in one step.
    Set(kParamGlide, 0);
    EXPECT_EQ(GetRecordFloat(Record(), kKeyboardField_GLIDE_TIME), 0.0f);
    EXPECT_EQ(GetRecordFloat(Record(), kKeyboardField_GLIDE_COEFFICIENT), 1.0f);
    // Times far below a millisecond leave the series' range: the coefficient
    // stays a stable one-pole value.
    for (int32_t raw : {1, 20, 200, 1000})
    {
        Set(kParamGlide, raw);
        const float coefficient = GetRecordFloat(Record(), kKeyboardField_GLIDE_COEFFICIENT);
        EXPECT_GE(coefficient, 0.0f) << raw;
        EXPECT_LE(coefficient, 1.0f) << raw;
    }

    // 0x1FF is wider than the eight bits checked here and must end up as 0xFF. The reported value
    // is the whole packed word shared by the range's small settings, hence the bit-field read.
    SetterCall low = Set(RangeParam(1, 0), 0x1FF);
    EXPECT_EQ(low.unit, 14);
    EXPECT_EQ(low.ids[0], GetKeyboardRangePackedField(1));
    EXPECT_EQ(GetBitField(static_cast<uint32_t>(low.values[0]), kKeyboardRangeLow), 0xFFu);
    EXPECT_EQ(low.display, -100.0f); // no display value

    SetterCall plainSlope = Set(RangeParam(1, 3), 4064);
    EXPECT_NEAR(plainSlope.display, 0.25f, 1e-6f);
    EXPECT_EQ(plainSlope.unit, 4);
    Set(RangeParam(1, 7), 1);
    // The same raw value displays differently by mode: 4064 / 16256 = 0.25 in a plain range, and 2
    // * 0.25 - 1 = -0.5 in a curved one.
    EXPECT_NEAR(Set(RangeParam(1, 3), 4064).display, -0.5f, 1e-6f);
    SetterCall lowSlope = Set(RangeParam(1, 6), 16256);
    EXPECT_NEAR(lowSlope.display, 1.0f, 1e-6f);
    EXPECT_EQ(lowSlope.ids[0], GetKeyboardRangeLowSlopeField(1));

    // None of these is a parameter: slot 5 of a range is a gap, 40 is one past the last range
    // slot, and 6, 3 and -1 lie below the glide. The setter must report no field for them.
    for (int index : {RangeParam(1, 5), 40, 6, 3, -1})
        EXPECT_EQ(Set(index, 100).ids[0], 0) << index;
}

// Glides by the program header's portamento mode.
TEST_F(KeyboardTest, PortamentoGlidesTheNote)
{
    BindWithReaders();
    SetHeader(0, 0.0f);
    Play(60);
    EXPECT_NEAR(KeyFollowSemitones(0), 0.0f, 1e-5f);
    Play(72);
    EXPECT_NEAR(KeyFollowSemitones(0), 12.0f, 1e-5f); // no portamento: at once

    // Mode 1: a share 1 / (3p + 1) of the distance per block.
    SetHeader(0, 0.0f);
    // Returns to 60 with portamento off, so the glide below starts from an exact note and not from
    // wherever the last one ended.
    Play(60);
    SetHeader(1, 1.0f);
    // Starts the note without running a block, so that the loop's first block is also the glide's
    // first step.
    Keyboard_NoteOn(Keyboard(), 72);
    for (int block = 1; block <= 8; ++block)
    {
        mBench->ProcessBlock();
        // With p = 1 the share is 1 / 4, so 0.75 of the distance is left after each block: 3
        // semitones after the first, 5.25 after the second.
        EXPECT_NEAR(KeyFollowSemitones(0), 12.0f * (1.0f - std::pow(0.75f, static_cast<float>(block))), 1e-3f)
            << block;
    }
}

// Mode 2 moves in whole semitones, rounding up, and lands on the target once
// the portamento time has run out.
TEST_F(KeyboardTest, WholeSemitonePortamentoLandsOnTheTarget)
{
    BindWithReaders();
    const float msPerStep = mBench->GetGlobals()->mRate.mMillisecondsPerSample;
    // Both directions are needed because rounding up acts differently on them: it brings a rising
    // note nearer its target but holds a falling one back.
    for (int target : {72, 48})
    {
        SetHeader(0, 0.0f);
        Play(60);
        SetHeader(2, 1.0f);
        Keyboard_NoteOn(Keyboard(), target);
        // Each block takes one step off the time, and one more block is allowed for landing. If a
        // step were 0.25, this would be ceil(4) + 1 = 5 blocks.
        const int blocksToLand = static_cast<int>(std::ceil(1.0f / msPerStep)) + 1;
        float previous = 0.0f;
        for (int block = 1; block <= blocksToLand + 3; ++block)
        {
            mBench->ProcessBlock();
            const float semitones = KeyFollowSemitones(0);
            EXPECT_NEAR(semitones, std::round(semitones), 1e-4f) << block;
            if (target > 60)
            {
                EXPECT_GE(semitones, previous) << block;
            }
            else
            {
                EXPECT_LE(semitones, previous) << block;
            }
            // The note has to stay between its start and its target throughout; a rounded step
            // must not carry it past either end.
            EXPECT_GE(semitones, std::min(0, target - 60) - 1e-4f);
            EXPECT_LE(semitones, std::max(0, target - 60) + 1e-4f);
            if (block == 1)
            {
                EXPECT_NE(semitones, static_cast<float>(target - 60));
            }
            if (block >= blocksToLand)
            {
                // Compared exactly, because the glide must end on the target itself and stay there
                // for the remaining blocks, not merely come close.
                EXPECT_EQ(semitones, static_cast<float>(target - 60)) << block;
            }
            previous = semitones;
        }
    }

    // A time that runs out just after the first block must not fling the
    // note past its target.
    SetHeader(0, 0.0f);
    Play(72);
    // After the first block about 0.0001 of a step is left, so a share worked out by dividing by
    // the remaining time would be huge. The bounds below allow at most one semitone past the
    // target.
    SetHeader(2, msPerStep * 1.0001f);
    Keyboard_NoteOn(Keyboard(), 60);
    for (int block = 0; block < 4; ++block)
    {
        mBench->ProcessBlock();
        EXPECT_GE(KeyFollowSemitones(0), -1.0f - 1e-4f) << block;
        EXPECT_LE(KeyFollowSemitones(0), 12.0f + 1e-4f) << block;
    }
    EXPECT_NEAR(KeyFollowSemitones(0), 0.0f, 1e-4f);
}

// Without a key-tracking reader only the glide moves on: block by block the
// state is the one a keyboard with a reader reaches, in every portamento
// mode and for headers out of range, and a reader connected mid-glide hears
// the note where the other keyboard has it.
TEST_F(KeyboardTest, UntrackedGlideFollowsTheTrackedOne)
{
    ModuleBench tracked(kModuleTypeId_KEYBOARD);
    ASSERT_TRUE(tracked.IsValid());
    // Both keyboards read the same header table, so each SetHeader call reaches the two of them
    // alike.
    tracked.GetGlobals()->mProgramPointers[0][0] = mTable.data();
    ASSERT_EQ(tracked.Bind(), 0);
    AddPinBufferReader(tracked.GetOutputPin(kKeyboardPin_FIRST_KEY_FOLLOW + 1));
    BindWithReaders(false);
    struct Case
    {
        int mode;
        float portamento;
    };
    // Beside ordinary glides there are a negative time, a NaN, a mode above the ones tested
    // elsewhere and a long time. The skipped path has to treat these odd values just as the full
    // one does.
    const Case cases[] = {{0, 0.5f}, {1, 0.3f}, {1, 7.0f}, {2, 0.02f}, {2, -1.0f}, {3, 0.5f}, {1, std::nanf("")}};
    for (const Case& c : cases)
    {
        SetHeader(c.mode, c.portamento, true, 3, 0.25f);
        for (ModuleInstance* keyboard : {Keyboard(), tracked.GetInstance()})
            Keyboard_NoteOn(keyboard, 60);
        mBench->ProcessBlock();
        tracked.ProcessBlock();
        for (ModuleInstance* keyboard : {Keyboard(), tracked.GetInstance()})
            Keyboard_NoteOn(keyboard, 79);
        for (int block = 0; block < 40; ++block)
        {
            mBench->ProcessBlock();
            tracked.ProcessBlock();
            const KeyboardState* const a = GetKeyboardState(Keyboard());
            const KeyboardState* const b = GetKeyboardState(tracked.GetInstance());
            // Compares bytes, not floats, so a NaN in both states would still match, while a
            // difference in the last bit fails.
            ASSERT_EQ(std::memcmp(a, b, sizeof(KeyboardState)), 0) << c.mode << " " << c.portamento << " " << block;
        }
    }
    SetHeader(1, 0.9f, true, 3, 0.25f);
    for (ModuleInstance* keyboard : {Keyboard(), tracked.GetInstance()})
        Keyboard_NoteOn(keyboard, 48);
    // At 0.9 each block covers 1 / 3.7 of the distance, about 27%, so the glide is still under way
    // when the reader is attached.
    for (int block = 0; block < 3; ++block)
    {
        mBench->ProcessBlock();
        tracked.ProcessBlock();
    }
    AddPinBufferReader(mBench->GetOutputPin(kKeyboardPin_FIRST_KEY_FOLLOW + 1));
    mBench->ProcessBlock();
    tracked.ProcessBlock();
    const PinBuffer* const heard = mBench->GetOutputPin(kKeyboardPin_FIRST_KEY_FOLLOW + 1);
    const PinBuffer* const expected = tracked.GetOutputPin(kKeyboardPin_FIRST_KEY_FOLLOW + 1);
    EXPECT_EQ(std::memcmp(heard->mValues, expected->mValues, sizeof(heard->mValues)), 0);
}

TEST_F(KeyboardTest, BendAndTransposeMoveTheTracking)
{
    BindWithReaders();
    Set(RangeParam(1, 4), 0); // range 2 ignores the bend
    struct Case
    {
        bool enabled;
        uint32_t range;
        float bend;
        float transpose;
        float bent;   // range 1
        float unbent; // range 2
    };
    const float nan = std::nanf("");
    // The bend in semitones is 2 * value * range: 2 * -0.25 * 12 = -6. The value is held to 1, so
    // 50 with range 2 gives 4, and a NaN bend or transpose counts as 0. Transpose moves both
    // ranges, including the one that ignores bend.
    const Case cases[] = {
        {true, 2, 0.5f, 0.0f, 2.0f, 0.0f},     {false, 2, 0.5f, 0.0f, 0.0f, 0.0f},
        {true, 12, -0.25f, 0.0f, -6.0f, 0.0f}, {true, 31, 1.0f, 0.0f, 30.0f, 0.0f}, // the range is held to 15
        {true, 31, nan, 0.0f, 0.0f, 0.0f},     {true, 2, 50.0f, 0.0f, 4.0f, 0.0f},
        {false, 0, 0.0f, 12.0f, 12.0f, 12.0f}, {false, 0, 0.0f, nan, 0.0f, 0.0f},
        {false, 0, 0.0f, 1e9f, 67.0f, 67.0f}, // 60 + 96 tracks as the range's top note
    };
    for (const Case& c : cases)
    {
        SetHeader(0, 0.0f, c.enabled, c.range, c.bend);
        mBench->GetGlobals()->mProgramValues[0] = c.transpose;
        Play(60);
        EXPECT_NEAR(KeyFollowSemitones(0), c.bent, 1e-4f) << c.range << " " << c.bend << " " << c.transpose;
        EXPECT_NEAR(KeyFollowSemitones(1), c.unbent, 1e-4f) << c.range << " " << c.bend << " " << c.transpose;
    }
}

// Stored records: version 4 and later keep 8 words per range; older ones 6
// (no low slope, always curved).
TEST(KeyboardLoaderTest, ReadsBothRangeLayouts)
{
    for (int version : {3, 5})
    {
        // 40 words are the 8 in front of the ranges plus 4 ranges of 8. The older layout fills
        // just the first 32 of them.
        std::vector<int16_t> words(2 + 40, 0);
        int16_t* stored = words.data() + 2; // the loader sees 4 bytes in front
        stored[0] = static_cast<int16_t>(version << 8);
        stored[1] = static_cast<int16_t>(kModuleTypeId_KEYBOARD << 8);
        stored[2] = 40;
        stored[7] = 8128;
        const int stride = version >= 4 ? 8 : 6;
        for (int k = 0; k < kKeyboardRangeCount; ++k)
        {
            int16_t* range = stored + 8 + stride * k;
            // The notes differ from range to range, so a loader that steps by the wrong stride
            // finds the wrong number and fails.
            range[0] = static_cast<int16_t>(10 + k);
            range[1] = static_cast<int16_t>(100 + k);
            range[2] = static_cast<int16_t>(50 + k);
            range[3] = 16256;
            range[4] = static_cast<int16_t>(k & 1);
            // Slot 5 carries no setting; 77 equals none of the notes expected below, so it stands
            // out if it is taken for one.
            range[5] = 77;
            if (version >= 4)
            {
                range[6] = 4064;
                range[7] = 0;
            }
        }
        std::vector<uint8_t> record(static_cast<size_t>(GetModuleRecordSize(kModuleTypeId_KEYBOARD)), 0);
        Keyboard_LoadRecord(words.data(), 40, record.data(), nullptr);
        EXPECT_NEAR(GetRecordFloat(record.data(), kKeyboardField_GLIDE_TIME), CurveMapToTime(0.5f), 1e-3f);
        for (int k = 0; k < kKeyboardRangeCount; ++k)
        {
            const uint32_t packed = static_cast<uint32_t>(GetRecordInt(record.data(), GetKeyboardRangePackedField(k)));
            EXPECT_EQ(GetBitField(packed, kKeyboardRangeLow), 10u + k) << version;
            EXPECT_EQ(GetBitField(packed, kKeyboardRangeHigh), 100u + k) << version;
            EXPECT_EQ(GetBitField(packed, kKeyboardRangePivot), 50u + k) << version;
            EXPECT_EQ(GetBitField(packed, kKeyboardRangeBend), static_cast<uint32_t>(k & 1)) << version;
            // The old layout has no curve word, so the loader itself must set the bit: the record
            // starts zeroed and would otherwise read as plain.
            EXPECT_EQ(GetBitField(packed, kKeyboardRangeCurve), version >= 4 ? 0u : 1u) << version;
            EXPECT_FLOAT_EQ(GetRecordFloat(record.data(), GetKeyboardRangeHighSlopeField(k)), 1.0f);
            EXPECT_FLOAT_EQ(GetRecordFloat(record.data(), GetKeyboardRangeLowSlopeField(k)),
                            version >= 4 ? 0.25f : 0.0f);
        }
        // A short size reads nothing past it.
        std::vector<uint8_t> partial(record.size(), 0);
        // Words count from 0, so a size of 9 ends with word 8, the first range's low note. Its
        // high note, 100 in word 9, must stay unread and leave the field at 0.
        Keyboard_LoadRecord(words.data(), 9, partial.data(), nullptr);
        EXPECT_EQ(GetBitField(static_cast<uint32_t>(GetRecordInt(partial.data(), GetKeyboardRangePackedField(0))),
                              kKeyboardRangeHigh),
                  0u);
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

namespace CORVANE_ZELKO_NUVO
{
namespace
{

// A fresh program-input instance puts every input at rest: the per-voice
// tables, the outputs and the smoothed values; one that keeps its state
// keeps the per-voice values the program wrote and its targets.
TEST(ProgInputsTest, BindPutsTheInputsAtRest)
{
    RegisterSoundModules();
    for (const bool keep : {false, true})
    {
        ModuleBenchOptions options;
        options.mKeepState = keep;
        ModuleBench bench(kModuleTypeId_PROG_INPUTS, options);
        ASSERT_TRUE(bench.IsValid());
        // Fixed so that the bind has a known limit: voices from 12 on must keep their values even
        // when the state is cleared.
        bench.GetGlobals()->mVoiceCount = 12;
        for (int v = 0; v < kKernelVoiceCount; ++v)
        {
            // The two tables get different values, neither of them the rest value -0.5, so a
            // skipped or mixed-up table shows.
            bench.SetVoiceValue(0, v, 0.25f);
            bench.SetVoiceValue(1, v, 0.125f);
        }
        ASSERT_EQ(bench.Bind(), 0);
        const KernelGlobals* globals = bench.GetGlobals();
        for (int v = 0; v < kKernelVoiceCount; ++v)
        {
            const bool cleared = !keep && v < 12;
            EXPECT_EQ(globals->mVoiceValueTables[0][v], cleared ? -0.5f : 0.25f) << keep << " voice " << v;
            EXPECT_EQ(globals->mVoiceValueTables[1][v], cleared ? -0.5f : 0.125f) << keep << " voice " << v;
        }
        ProgInputsMacroState* const state = GetProgInputsMacroState(bench.GetInstance());
        ASSERT_NE(state, nullptr);
        for (int k = 0; k < kProgramMacroCount; ++k)
        {
            // Moves the targets and outputs away from rest, so that the second bind has something
            // to put back.
            state->mTargets[k] = 0.3f;
            bench.GetOutputPin(k)->mValues[0] = 0.3f;
        }
        // A second bind, with the outputs attached.
        ASSERT_EQ(BindModuleByType(bench.GetInstance(), kModuleTypeId_PROG_INPUTS, bench.GetRecord(), 0,
                                   bench.GetGlobals()),
                  0);
        for (int k = 0; k < kProgramMacroCount; ++k)
        {
            // Pitch bend rests at 0 in the smoothed values and targets, while its output pin goes
            // to -0.5 like the others. Keeping the state spares the targets alone: outputs and
            // smoothed values return to rest in both runs.
            const float rest = k == kProgramMacro_PITCH_BEND ? 0.0f : -0.5f;
            EXPECT_EQ(bench.GetOutputPin(k)->mValues[0], -0.5f) << k;
            EXPECT_EQ(state->mSmoothed[k], rest) << k;
            EXPECT_EQ(state->mTargets[k], keep ? 0.3f : rest) << k;
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

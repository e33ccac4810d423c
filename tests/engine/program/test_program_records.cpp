// Setters and loaders of the program-level records, with good and bad
// stored data, and the macro smoothing of the program-input module.

#include "engine/program/program_records.h"

#include "engine/module_bench.h"
#include "engine/program/envelope_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

struct SetterResult
{
    float display = -1234.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[4] = {};
    int32_t values[4] = {};
};

SetterResult RunSetter(ModuleParameterSetter inSetter, int32_t inRaw, int32_t inIndex, void* ioRecord)
{
    SetterResult result;
    inSetter(inRaw, inIndex, &result.display, &result.unit, result.ids, result.values, ioRecord, nullptr);
    return result;
}

float Bits(int32_t inBits)
{
    float value;
    std::memcpy(&value, &inBits, 4);
    return value;
}

// A runtime record with guard bytes behind it that no loader may touch.
struct GuardedRecord
{
    explicit GuardedRecord(size_t inBytes) : mBytes(inBytes + kGuard, 0), mSize(inBytes)
    {
        std::memset(mBytes.data() + inBytes, 0xA5, kGuard);
    }
    uint8_t* Data() { return mBytes.data(); }
    bool GuardIntact() const
    {
        for (size_t i = mSize; i < mBytes.size(); ++i)
            if (mBytes[i] != 0xA5)
                return false;
        return true;
    }
    static constexpr size_t kGuard = 64;
    std::vector<uint8_t> mBytes;
    size_t mSize;
};

// ---------------------------------------------------------------------------
// Effect

class EffectRecordTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_GE(InitModuleInstance(mRecord.Data(), 2, kSecondInsertSlotBlock, &mGlobals), 0); }

    void Load(const std::vector<uint8_t>& inStored)
    {
        ASSERT_TRUE(ModuleBench::RunRecordLoader(&Effect_LoadRecord, inStored, mRecord.Data(), &mGlobals));
    }

    RuntimeRecordHeader* Carried() { return GetRuntimeRecordHeader(mRecord.Data() + kEffectCarriedRecordOffset); }

    KernelGlobals mGlobals;
    GuardedRecord mRecord{kEffectRecordBytes};
};

TEST_F(EffectRecordTest, LoaderFillsTheSlotAndTheCarriedHeader)
{
    mRecord.Data()[kEffectField_SLOT_WORD * 4 + 3] = 0x77; // byte 3 stays
    Load(ModuleBench::MakeEffectStoredRecord(kModuleTypeId_DELAY, 8128, 1));
    const uint8_t* const slot = mRecord.Data() + kEffectField_SLOT_WORD * 4;
    EXPECT_EQ(slot[0], kModuleTypeId_DELAY);
    EXPECT_EQ(slot[1], 1);
    EXPECT_EQ(slot[2], 1); // the second slot is instance 1
    EXPECT_EQ(slot[3], 0x77);
    EXPECT_NEAR(GetRecordFloat(mRecord.Data(), kEffectField_WET), 0.5f, 1e-6f);
    EXPECT_TRUE(IsRuntimeRecordLoaded(mRecord.Data()));
    EXPECT_EQ(Carried()->mTypeId, kModuleTypeId_DELAY);
    EXPECT_EQ(Carried()->mLevel, kCarriedEffectLevel);
    EXPECT_EQ(Carried()->mOwner, 2);
    EXPECT_EQ(Carried()->mInstance, 1);
    EXPECT_EQ(Carried()->mBlockId, kSecondInsertSlotBlock);
    EXPECT_TRUE(IsEffectSlotBypassed(mRecord.Data()));
    EXPECT_EQ(GetEffectSlotCarriedType(mRecord.Data()), kModuleTypeId_DELAY);
    EXPECT_TRUE(mRecord.GuardIntact());
}

TEST_F(EffectRecordTest, LoaderRefusesToCarryWhatTheSlotCannotHold)
{
    // An Effect carrying an Effect, and one carrying an Envelope (whose
    // loader would write its own fields): named, but nothing is loaded.
    for (int32_t carried : {static_cast<int32_t>(kModuleTypeId_EFFECT), static_cast<int32_t>(kModuleTypeId_ENVELOPE)})
    {
        std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord(kModuleTypeId_BYPASS, 100);
        std::vector<uint8_t> nested = carried == kModuleTypeId_EFFECT
                                          ? ModuleBench::MakeEffectStoredRecord(kModuleTypeId_BYPASS)
                                          : ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_ENVELOPE);
        ASSERT_FALSE(nested.empty());
        stored.resize(20);
        stored.insert(stored.end(), nested.begin(), nested.end());
        ModuleBench::PutStoredWord(&stored, 2, static_cast<int32_t>(stored.size() / 2));
        std::memset(mRecord.Data() + kEffectCarriedRecordOffset + 24, 0, kEffectRecordBytes - 64);
        Load(stored);
        EXPECT_EQ(GetEffectSlotCarriedType(mRecord.Data()), carried);
        EXPECT_FALSE(IsEffectSlotCarriedType(carried));
        for (size_t i = kEffectCarriedRecordOffset + 24; i < kEffectRecordBytes; ++i)
            ASSERT_EQ(mRecord.Data()[i], 0) << carried << " byte " << i;
        EXPECT_TRUE(mRecord.GuardIntact());
    }
}

TEST_F(EffectRecordTest, ShortRecordKeepsWhatItDoesNotHold)
{
    Load(ModuleBench::MakeEffectStoredRecord(kModuleTypeId_DELAY, 16256));
    std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord(kModuleTypeId_CHORUS, 8128);
    stored.resize(2 * 10); // words 0-9: bypass and wet, no carried type
    ModuleBench::PutStoredWord(&stored, 2, 10);
    Load(stored);
    EXPECT_EQ(GetEffectSlotCarriedType(mRecord.Data()), kModuleTypeId_DELAY);
    EXPECT_NEAR(GetRecordFloat(mRecord.Data(), kEffectField_WET), 0.5f, 1e-6f);
}

TEST_F(EffectRecordTest, SetterBypassAndWet)
{
    Load(ModuleBench::MakeEffectStoredRecord(kModuleTypeId_DELAY));
    SetterResult wet = RunSetter(&Effect_SetParameter, 8128, 9, mRecord.Data());
    EXPECT_NEAR(GetRecordFloat(mRecord.Data(), kEffectField_WET), 0.5f, 1e-6f);
    EXPECT_NEAR(wet.display, 50.0f, 1e-4f);
    EXPECT_EQ(wet.unit, 11);
    EXPECT_EQ(wet.ids[0], kEffectField_WET);
    EXPECT_NEAR(Bits(wet.values[0]), 0.5f, 1e-6f);

    SetterResult bypass = RunSetter(&Effect_SetParameter, 0x101, 7, mRecord.Data());
    EXPECT_TRUE(IsEffectSlotBypassed(mRecord.Data()));
    EXPECT_EQ(bypass.display, 257.0f);
    EXPECT_EQ(bypass.unit, 9);
    EXPECT_EQ(bypass.ids[0], kEffectField_SLOT_WORD);
    EXPECT_EQ(bypass.values[0], GetRecordInt(mRecord.Data(), kEffectField_SLOT_WORD));
    EXPECT_EQ(GetEffectSlotCarriedType(mRecord.Data()), kModuleTypeId_DELAY);

    // Unhandled indices leave every output alone.
    for (int32_t index : {3, 8, 10 + 100})
    {
        SetterResult none = RunSetter(&Effect_SetParameter, 5, index, mRecord.Data());
        EXPECT_EQ(none.display, -1234.0f) << index;
        EXPECT_EQ(none.ids[0], 0);
    }
}

// A carried setter that reports four updates.
int32_t gCarriedIndex = -1;
void* gCarriedRecord = nullptr;
void ReportingSetter(int32_t inRaw, int32_t inIndex, float* outDisplay, ParameterUnitCode* outUnit, int32_t* outIds,
                     int32_t* outValues, void* ioRecord, KernelGlobals*)
{
    gCarriedIndex = inIndex;
    gCarriedRecord = ioRecord;
    *outDisplay = 42.0f;
    *outUnit = 3;
    const int32_t ids[4] = {7, 0, 29, 30};
    for (int i = 0; i < 4; ++i)
    {
        outIds[i] = ids[i];
        outValues[i] = inRaw + i;
    }
}

TEST_F(EffectRecordTest, CarriedSetterIdsComeBackTenHigher)
{
    Load(ModuleBench::MakeEffectStoredRecord(kModuleTypeId_DELAY));
    SetterResult result;
    RunCarriedEffectSetter(&ReportingSetter, kModuleTypeId_DELAY, 100, 17 - 10, &result.display, &result.unit,
                           result.ids, result.values, mRecord.Data(), nullptr);
    EXPECT_EQ(gCarriedIndex, 7);
    EXPECT_EQ(gCarriedRecord, mRecord.Data() + kEffectCarriedRecordOffset);
    EXPECT_EQ(result.display, 42.0f);
    EXPECT_EQ(result.unit, 3);
    const int32_t expected[4] = {17, 0, 39, 0}; // 30 lies past the carried area
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(result.ids[i], expected[i]) << i;
    EXPECT_EQ(result.values[0], 100);
    EXPECT_EQ(result.values[2], 102);
    EXPECT_EQ(result.values[3], 0);

    // Not for a type the slot cannot carry.
    gCarriedIndex = -1;
    SetterResult refused;
    RunCarriedEffectSetter(&ReportingSetter, kModuleTypeId_ENVELOPE, 100, 7, &refused.display, &refused.unit,
                           refused.ids, refused.values, mRecord.Data(), nullptr);
    EXPECT_EQ(gCarriedIndex, -1);
    EXPECT_EQ(refused.ids[0], 0);
}

TEST_F(EffectRecordTest, SetterForwardsOnlyToCarriableTypes)
{
    // A carried type without a setter changes nothing.
    Load(ModuleBench::MakeEffectStoredRecord(kModuleTypeId_BYPASS));
    std::vector<uint8_t> before(mRecord.Data(), mRecord.Data() + kEffectRecordBytes);
    SetterResult none = RunSetter(&Effect_SetParameter, 8128, 17, mRecord.Data());
    EXPECT_EQ(none.ids[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(mRecord.Data(), mRecord.Data() + kEffectRecordBytes), before);

    // An Envelope named in the slot word is not run, though it has a setter.
    mRecord.Data()[kEffectField_SLOT_WORD * 4] = kModuleTypeId_ENVELOPE;
    before.assign(mRecord.Data(), mRecord.Data() + kEffectRecordBytes);
    none = RunSetter(&Effect_SetParameter, 8128, 10 + 9, mRecord.Data());
    EXPECT_EQ(none.ids[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(mRecord.Data(), mRecord.Data() + kEffectRecordBytes), before);
}

// ---------------------------------------------------------------------------
// Sample server settings and top settings

TEST(SampleServerSettings, SetterValuesUnitsAndUpdates)
{
    uint8_t record[48] = {};
    SetterResult silent = RunSetter(&SampleServerSettings_SetParameter, 0, 9, record);
    EXPECT_NEAR(silent.display, -120.0f, 1e-3f);
    EXPECT_EQ(silent.unit, 0);
    EXPECT_EQ(silent.ids[0], kSampleServerField_GAIN);
    SetterResult unity = RunSetter(&SampleServerSettings_SetParameter, 8128, 9, record);
    EXPECT_NEAR(unity.display, 0.0f, 1e-4f);
    EXPECT_NEAR(GetRecordFloat(record, kSampleServerField_GAIN), 0.5f, 1e-6f);
    SetterResult negative = RunSetter(&SampleServerSettings_SetParameter, -100, 9, record);
    EXPECT_NEAR(negative.display, -120.0f, 1e-3f);

    SetterResult reverse = RunSetter(&SampleServerSettings_SetParameter, 1, 4, record);
    EXPECT_EQ(GetRecordInt(record, kSampleServerField_REVERSE), 1);
    EXPECT_EQ(reverse.unit, 8);
    EXPECT_EQ(reverse.ids[0], kSampleServerField_REVERSE);
    EXPECT_EQ(reverse.values[0], 1);

    for (int32_t index = 5; index <= 8; ++index)
    {
        SetterResult window = RunSetter(&SampleServerSettings_SetParameter, 16256, index, record);
        const int32_t field = kSampleServerField_START + index - 5;
        EXPECT_NEAR(GetRecordFloat(record, field), 1.0f, 1e-6f);
        EXPECT_EQ(window.unit, 5);
        EXPECT_EQ(window.ids[0], field);
    }
    SetterResult none = RunSetter(&SampleServerSettings_SetParameter, 1, 10, record);
    EXPECT_EQ(none.ids[0], 0);
    EXPECT_EQ(none.display, -1234.0f);
}

TEST(SampleServerSettings, LoaderLimitsTheWindowFractions)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_SAMPLE_SERVER_SETTINGS);
    ASSERT_FALSE(stored.empty());
    ModuleBench::PutStoredWord(&stored, 4, 1);
    ModuleBench::PutStoredWord(&stored, 5, 20000);
    ModuleBench::PutStoredWord(&stored, 6, -300);
    ModuleBench::PutStoredWord(&stored, 7, 8128);
    ModuleBench::PutStoredWord(&stored, 9, 16256);
    GuardedRecord record(48);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&SampleServerSettings_LoadRecord, stored, record.Data(), nullptr));
    EXPECT_EQ(GetRecordInt(record.Data(), kSampleServerField_REVERSE), 1);
    EXPECT_EQ(GetRecordFloat(record.Data(), kSampleServerField_START), 1.0f);
    EXPECT_EQ(GetRecordFloat(record.Data(), kSampleServerField_FADE_IN_END), 0.0f);
    EXPECT_NEAR(GetRecordFloat(record.Data(), kSampleServerField_FADE_OUT_START), 0.5f, 1e-6f);
    EXPECT_NEAR(GetRecordFloat(record.Data(), kSampleServerField_GAIN), 1.0f, 1e-6f);
    EXPECT_TRUE(record.GuardIntact());

    // A record cut after word 6 keeps the fields it does not hold.
    SetRecordFloat(record.Data(), kSampleServerField_END, 0.75f);
    stored.resize(14);
    ModuleBench::PutStoredWord(&stored, 2, 7);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&SampleServerSettings_LoadRecord, stored, record.Data(), nullptr));
    EXPECT_EQ(GetRecordFloat(record.Data(), kSampleServerField_END), 0.75f);
    EXPECT_EQ(GetRecordFloat(record.Data(), kSampleServerField_FADE_IN_END), 0.0f);
}

TEST(VekTopSpec, SetterAndLoader)
{
    uint8_t record[32] = {};
    SetterResult shuffle = RunSetter(&VekTopSpec_SetParameter, 8128, 4, record);
    EXPECT_NEAR(GetRecordFloat(record, kVekTopSpecField_SHUFFLE), 0.5f, 1e-6f);
    EXPECT_EQ(shuffle.unit, 4);
    EXPECT_EQ(shuffle.ids[0], kVekTopSpecField_SHUFFLE);
    SetterResult clip = RunSetter(&VekTopSpec_SetParameter, 1, 24, record);
    EXPECT_EQ(GetRecordInt(record, kVekTopSpecField_SOFT_CLIP), 1);
    EXPECT_EQ(clip.unit, 9);
    EXPECT_EQ(clip.values[0], 1);
    EXPECT_EQ(RunSetter(&VekTopSpec_SetParameter, 1, 5, record).ids[0], 0);

    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_VEK_TOP_SPEC);
    ASSERT_FALSE(stored.empty());
    ModuleBench::PutStoredWord(&stored, 4, 4064);
    GuardedRecord loaded(32);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&VekTopSpec_LoadRecord, stored, loaded.Data(), nullptr));
    EXPECT_NEAR(GetRecordFloat(loaded.Data(), kVekTopSpecField_SHUFFLE), 0.25f, 1e-6f);
    EXPECT_EQ(GetRecordInt(loaded.Data(), kVekTopSpecField_SOFT_CLIP), 0);
    EXPECT_TRUE(loaded.GuardIntact());
}

// ---------------------------------------------------------------------------
// Program header

uint32_t Packed(const uint8_t* inRecord)
{
    return static_cast<uint32_t>(GetRecordInt(inRecord, kProgramHeaderField_PACKED));
}

TEST(ProgramHeader, LoaderPacksTheDefaultRecord)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_PROGRAM_HEADER);
    ASSERT_FALSE(stored.empty());
    GuardedRecord record(64);
    SetRecordInt(record.Data(), 8, 0x12345678); // runtime word 8 keeps its value
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&ProgramHeader_LoadRecord, stored, record.Data(), nullptr));
    const uint32_t packed = Packed(record.Data());
    EXPECT_EQ(GetBitField(packed, kProgramHeaderPlayMode), 1u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderBendEnabled), 1u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderBendRange), 2u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderVelocityEnabled), 1u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderLegato), 0u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderAftertouchEnabled), 1u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderExpressionEnabled), 1u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderUnison), 1u);
    EXPECT_EQ(packed >> 19, 0u);
    EXPECT_NEAR(GetRecordFloat(record.Data(), kProgramHeaderField_UNISON_DETUNE), 6000 * kRawToFraction, 1e-6f);
    const uint8_t* const notes = record.Data() + kProgramHeaderField_NOTES * 4;
    EXPECT_EQ(notes[0], 0);
    EXPECT_EQ(notes[1], 127);
    EXPECT_EQ(notes[2], 8);
    EXPECT_EQ(notes[3], 0);
    EXPECT_EQ(GetRecordInt(record.Data(), 8), 0x12345678);
    EXPECT_TRUE(record.GuardIntact());
}

TEST(ProgramHeader, LoaderMasksWidthsAndLimitsNotesAndPolyphony)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_PROGRAM_HEADER);
    ModuleBench::PutStoredWord(&stored, 4, 0x7F);   // play mode, 3 bits
    ModuleBench::PutStoredWord(&stored, 7, 40);     // bend range, 5 bits
    ModuleBench::PutStoredWord(&stored, 11, -1);    // portamento mode, 2 bits
    ModuleBench::PutStoredWord(&stored, 25, 200);   // lowest note
    ModuleBench::PutStoredWord(&stored, 26, 0x1FF); // highest note
    ModuleBench::PutStoredWord(&stored, 18, 0);     // polyphony
    GuardedRecord record(64);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&ProgramHeader_LoadRecord, stored, record.Data(), nullptr));
    const uint32_t packed = Packed(record.Data());
    EXPECT_EQ(GetBitField(packed, kProgramHeaderPlayMode), 7u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderBendRange), 8u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderPortamentoMode), 3u);
    EXPECT_EQ(GetBitField(packed, kProgramHeaderDecayEnabled), 0u);
    EXPECT_EQ(packed >> 19, 0u);
    const uint8_t* const notes = record.Data() + kProgramHeaderField_NOTES * 4;
    EXPECT_EQ(notes[0], 127);
    EXPECT_EQ(notes[1], 127);
    EXPECT_EQ(notes[2], 1);
    ModuleBench::PutStoredWord(&stored, 18, 100);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&ProgramHeader_LoadRecord, stored, record.Data(), nullptr));
    EXPECT_EQ(notes[2], kProgramHeaderMaxPolyphony);

    // A record cut before the note words keeps the note range.
    stored.resize(2 * 20);
    ModuleBench::PutStoredWord(&stored, 2, 20);
    ModuleBench::PutStoredWord(&stored, 4, 2);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&ProgramHeader_LoadRecord, stored, record.Data(), nullptr));
    EXPECT_EQ(GetBitField(Packed(record.Data()), kProgramHeaderPlayMode), 2u);
    EXPECT_EQ(notes[0], 127);
    EXPECT_EQ(notes[2], kProgramHeaderMaxPolyphony);
}

// ---------------------------------------------------------------------------
// Sample-instrument records

struct BodyCase
{
    int32_t type;
    ModuleRecordLoader loader;
    size_t recordBytes;
    size_t copiedBytes;
};

TEST(SampleInstrumentRecords, LoadersCopyTheirBodyBytes)
{
    const BodyCase cases[] = {
        {kModuleTypeId_SAMPLE, &Sample_LoadRecord, 72, 48},
        {kModuleTypeId_SAMPLE_ZONE, &SampleZone_LoadRecord, 144, 116},
        {kModuleTypeId_SAMPLE_ZONE_GROUP, &SampleZoneGroup_LoadRecord, 192, 168},
        {kModuleTypeId_SAMPLE_INSTRUMENT, &SampleInstrument_LoadRecord, 40, 16},
    };
    for (const BodyCase& c : cases)
    {
        std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(c.type);
        ASSERT_GE(stored.size(), 8 + c.copiedBytes) << c.type;
        // Recognisable body bytes (zone layers stay in range).
        for (size_t i = 8; i < stored.size(); ++i)
            stored[i] = static_cast<uint8_t>((i - 8) % 2 == 1 ? i & 3 : i * 7 & 0x3F);
        GuardedRecord record(c.recordBytes);
        std::memset(record.Data() + 24, 0xEE, c.recordBytes - 24);
        ASSERT_TRUE(ModuleBench::RunRecordLoader(c.loader, stored, record.Data(), nullptr));
        EXPECT_EQ(std::memcmp(record.Data() + 24, stored.data() + 8, c.copiedBytes), 0) << c.type;
        if (c.type == kModuleTypeId_SAMPLE_ZONE)
        {
            EXPECT_EQ(GetRecordInt(record.Data(), kSampleZoneField_LAST_LAYER), -1);
        }
        else if (24 + c.copiedBytes < c.recordBytes)
        {
            EXPECT_EQ(record.Data()[24 + c.copiedBytes], 0xEE) << c.type;
        }
        EXPECT_TRUE(record.GuardIntact()) << c.type;

        // A size that holds only 8 body bytes copies only those.
        std::memset(record.Data() + 24, 0xEE, c.recordBytes - 24);
        std::vector<uint8_t> padded(stored.size() + 4);
        std::memcpy(padded.data() + 4, stored.data(), stored.size());
        c.loader(padded.data(), 4, record.Data(), nullptr);
        EXPECT_EQ(std::memcmp(record.Data() + 24, stored.data() + 8, 8), 0);
        EXPECT_EQ(record.Data()[24 + 8], 0xEE) << c.type;
        c.loader(padded.data(), 0, record.Data(), nullptr);
        c.loader(padded.data(), -5, record.Data(), nullptr);
        EXPECT_TRUE(record.GuardIntact()) << c.type;
    }
}

TEST(SampleInstrumentRecords, ZoneLayersOutsideTheSampleRecordsBecomeEmpty)
{
    std::vector<uint8_t> stored = ModuleBench::MakeDefaultStoredRecord(kModuleTypeId_SAMPLE_ZONE);
    auto putLayer = [&](int inLayer, int16_t inValue) { std::memcpy(stored.data() + 8 + 44 + 2 * inLayer, &inValue, 2); };
    putLayer(0, 5);
    putLayer(1, 1023);
    putLayer(2, 1024);
    putLayer(3, -2);
    putLayer(4, 32767);
    GuardedRecord record(144);
    ASSERT_TRUE(ModuleBench::RunRecordLoader(&SampleZone_LoadRecord, stored, record.Data(), nullptr));
    const int16_t expected[] = {5, 1023, -1, -1, -1, -1};
    for (int layer = 0; layer < 6; ++layer)
    {
        int16_t value;
        std::memcpy(&value, record.Data() + 24 + 44 + 2 * layer, 2);
        EXPECT_EQ(value, expected[layer]) << layer;
    }
}

// ---------------------------------------------------------------------------
// Program-input macros

struct alignas(16) ProgInputsBlock
{
    ModuleInstance mInstance{};
    PinBuffer* mPins[4] = {};
    ProgInputsMacroState mState{};
};

static_assert(offsetof(ProgInputsBlock, mState) == kProgInputsMacroStateOffset, "state follows the four pins");

TEST(SmoothProgramMacros, GlidesTowardsTheTargets)
{
    ProgInputsBlock block;
    InitModulePins(&block.mInstance, kModuleTypeId_PROG_INPUTS);
    PinBuffer pins[3] = {InitNullPinBuffer(), InitNullPinBuffer(), InitNullPinBuffer()};
    for (int k = 0; k < 3; ++k)
        block.mPins[k] = &pins[k];
    ASSERT_EQ(block.mPins[3], &kNullPinBuffer); // pin 3 stays idle
    ProgInputsMacroState* const state = GetProgInputsMacroState(&block.mInstance);
    ASSERT_EQ(state, &block.mState);
    state->mTargets[0] = 1.0f;
    state->mTargets[1] = -0.5f;
    state->mTargets[2] = std::numeric_limits<float>::quiet_NaN();
    state->mTargets[3] = 1.0f;

    SmoothProgramMacros(&block.mInstance);
    EXPECT_NEAR(pins[0].mValues[0], 0.02f, 1e-7f);
    EXPECT_NEAR(pins[1].mValues[0], -0.01f, 1e-7f);
    EXPECT_EQ(pins[2].mValues[0], 0.0f);
    for (int b = 1; b < 50; ++b)
        SmoothProgramMacros(&block.mInstance);
    EXPECT_NEAR(pins[0].mValues[0], 1.0f - std::pow(0.98f, 50.0f), 1e-5f);
    EXPECT_NEAR(pins[0].mValues[0], 0.636f, 1e-3f);
    EXPECT_NEAR(state->mSmoothed[3], pins[0].mValues[0], 1e-7f);
    EXPECT_EQ(kNullPinBuffer.mValues[0], 0.0f);
    EXPECT_EQ(state->mSmoothed[2], 0.0f);

    // Not a program-input instance: nothing happens.
    ProgInputsBlock other;
    InitModulePins(&other.mInstance, kModuleTypeId_LFO);
    EXPECT_EQ(GetProgInputsMacroState(&other.mInstance), nullptr);
    SmoothProgramMacros(&other.mInstance);
    SmoothProgramMacros(nullptr);
}

} // namespace

// The access layer to the stored engine memory: blocks and words by
// instrument, the sample-instrument allocators, the numbered sample fields,
// parameters through the setters, and the display names.

#include "store/engine_memory_access.h"

#include "engine/program/block_header.h"
#include "core/module_type_registry.h"
#include "engine/program/value_variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Fixture with one project and a full set of programs behind a single access object. Calls that
// take an instrument count the project as 0 and the programs from 1, while calls that take a slot
// count programs from 0, so program object 0 is instrument 1 in one call and slot 0 in another.
// Check which numbering a method uses before adding a case.
class EngineMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The access layer gets plain pointers; the fixture keeps ownership of the programs
        // through its unique_ptr array.
        std::array<VekProgramPreset*, kProgramSlotCount> raw {};
        for (int slot = 0; slot < kProgramSlotCount; ++slot)
        {
            programs[static_cast<size_t> (slot)] = std::make_unique<VekProgramPreset>();
            programs[static_cast<size_t> (slot)]->SetProgramNumber (slot + 1);
            raw[static_cast<size_t> (slot)] = programs[static_cast<size_t> (slot)].get();
        }
        access = std::make_unique<EngineMemoryAccess> (project, raw);
    }

    // Narrowing to 16 bits makes stored words compare as signed numbers. A stored 0xFFFF and the
    // -1 that GetBlockWord gives for block 1168 then look the same, so the missing-block check
    // below calls GetBlockWord directly.
    int16_t Word (int inInstrument, int inBlock, int inWord) { return static_cast<int16_t> (access->GetBlockWord (inInstrument, inBlock, inWord)); }

    VekProjectPreset project;
    std::array<std::unique_ptr<VekProgramPreset>, kProgramSlotCount> programs;
    // Declared last so that it is destroyed first, before the project and programs it points into.
    std::unique_ptr<EngineMemoryAccess> access;
};

TEST_F (EngineMemory, BlocksAndWordsByInstrument)
{
    int bytes = 0;
    EXPECT_NE (access->GetBlock (0, 1161, &bytes), nullptr);
    EXPECT_EQ (bytes, 170);
    EXPECT_EQ (access->GetBlockWord (0, 1161, 0), 0x0302);
    // The project has no block 1168: reading a word gives -1, and a write to such a gap, as with
    // 1170 next, is refused with false.
    EXPECT_EQ (access->GetBlockWord (0, 1168, 0), -1);
    EXPECT_FALSE (access->WriteBlockWord (0, 1170, 3, 1));
    // Instrument 17 is one past the last program. The size is written on failure too: bytes still
    // held 170 from the first lookup and must drop to 0.
    EXPECT_EQ (access->GetBlock (17, 0, &bytes), nullptr);
    EXPECT_EQ (bytes, 0);
    EXPECT_EQ (access->GetBlock (-1, 0), nullptr);
    EXPECT_EQ (access->GetLiveBlock (17, 0), nullptr);

    // Instrument k is slot k - 1.
    EXPECT_EQ (access->GetBlock (3, 0, &bytes), programs[2]->GetStoredBlock (0));
    EXPECT_EQ (bytes, 80);
    EXPECT_TRUE (access->WriteBlockWord (3, 20, 9, 777));
    EXPECT_EQ (Word (3, 21, 9), 777); // both outputs
    // The neighbouring program keeps its default 8128, so the write to instrument 3 touched one
    // program.
    EXPECT_EQ (Word (2, 20, 9), 8128);
    EXPECT_TRUE (access->WriteBlockWord (0, 1169, 4, 1234));
    EXPECT_EQ (Word (0, 1169, 4), 1234);

    // An address made of several parts must resolve to the very same pointer as the plain block
    // number, here block 50 of the first program and block 1163 of the project.
    EXPECT_EQ (access->GetBlockByAddress (1, 1, kModuleTypeId_EFFECT, 1), programs[0]->GetStoredBlock (50));
    EXPECT_EQ (access->GetBlockByAddress (0, 2, kModuleTypeId_MIXER20, 2), access->GetBlock (0, 1163));
    EXPECT_EQ (access->GetBlockByAddress (1, 1, kModuleTypeId_OSCILLATOR, 9), nullptr);
    // The payload begins 8 bytes into a sample record. Block 0 exists but is no sample record, so
    // it has no payload.
    EXPECT_EQ (access->GetSampleRecordPayload (1, kSampleInstrumentBlock), programs[0]->GetStoredBlock (kSampleInstrumentBlock) + 8);
    EXPECT_EQ (access->GetSampleRecordPayload (1, 0), nullptr);
    EXPECT_EQ (access->GetProgramConnectionManager (16), &programs[15]->GetConnectionManager());
    EXPECT_EQ (access->GetProgramConnectionManager (0), nullptr);
    EXPECT_EQ (access->FindAmpEnvelope (4), 0);
    // 16 is refused here although it is the last valid instrument for GetProgramConnectionManager
    // above.
    EXPECT_EQ (access->FindAmpEnvelope (16), -1);
    // Slots count from 0: slot 5 is the program whose number was set to 6.
    access->SetCurrentSlot (5);
    EXPECT_EQ (access->GetCurrentProgramPreset(), programs[5].get());
}

TEST_F (EngineMemory, SampleRecordsAreAllocatedUntilTheKindIsFull)
{
    // The default program already uses group 0 and zone 0.
    EXPECT_EQ (access->AllocSampleZoneGroup (1, kSampleInstrumentBlock, 1), kFirstSampleZoneGroupBlock + 1);
    // The instrument's group list starts at word 4, so position 1 is word 5. It stores the index
    // of the group within its kind, not its block number.
    EXPECT_EQ (Word (1, kSampleInstrumentBlock, 5), 1);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ (access->AllocSampleZoneGroup (1, kSampleInstrumentBlock, i), kFirstSampleZoneGroupBlock + i);
    // Word 4 is list position 0, the one the failing call below aims at. A refused allocation must
    // leave the old entry in place.
    const int16_t before = Word (1, kSampleInstrumentBlock, 4);
    EXPECT_EQ (access->AllocSampleZoneGroup (1, kSampleInstrumentBlock, 0), -1); // a ninth
    EXPECT_EQ (Word (1, kSampleInstrumentBlock, 4), before);
    EXPECT_EQ (access->AllocSampleZoneGroup (1, kSampleInstrumentBlock, 8), -1);  // past the list
    EXPECT_EQ (access->AllocSampleZoneGroup (1, kFirstSampleZoneBlock, 0), -1);   // not an instrument
    EXPECT_EQ (access->AllocSampleZoneGroup (0, kSampleInstrumentBlock, 0), -1);  // the project has none

    const int group = kFirstSampleZoneGroupBlock + 3;
    // Zone 0 is taken by the default program, so the first free one is index 1. The group's zone
    // list starts at word 24, which puts position 5 at word 29.
    EXPECT_EQ (access->AllocSampleZone (1, group, 5), kFirstSampleZoneBlock + 1);
    EXPECT_EQ (Word (1, group, 24 + 5), 1);
    const int zone = kFirstSampleZoneBlock + 1;
    // No sample is in use yet, so index 0 is handed out and stored at word 26 + 35 = 61. Position
    // 35 is the last one in a zone; 36 is refused below.
    EXPECT_EQ (access->AllocSample (1, zone, 35), kFirstSampleBlock);
    EXPECT_EQ (Word (1, zone, 26 + 35), 0);
    EXPECT_TRUE (BlockHeader::IsInUse (programs[0]->GetStoredBlock (kFirstSampleBlock)));
    EXPECT_EQ (access->AllocSample (1, zone, 36), -1);

    // An allocated sample is written with the program and comes back.
    EXPECT_EQ (access->SetSampleField (0, kFirstSampleBlock, 2, ValueVariant (2.5f)), 0);
    std::vector<uint8_t> image (GetProgramImageCapacity());
    // The buffer starts at full capacity and is cut to the size actually written, so the reader is
    // given exactly the image.
    image.resize (programs[0]->WriteProgramImageTo (image.data(), image.size()));
    auto again = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (again->ReadProgramImage (image.data(), image.size()));
    const uint8_t* const sample = again->GetStoredBlock (kFirstSampleBlock);
    ASSERT_TRUE (BlockHeader::IsInUse (sample));
    float value = 0.0f;
    // Field 2 sits at byte 12, which is 4 bytes into the payload. memcpy reads it from the raw
    // bytes without alignment or aliasing trouble.
    std::memcpy (&value, sample + 12, 4);
    EXPECT_FLOAT_EQ (value, 2.5f);
    float gain = 0.0f;
    std::memcpy (&gain, sample + 8 + 40, 4);
    EXPECT_FLOAT_EQ (gain, 1.0f); // the default record's last body value survives
}

TEST_F (EngineMemory, NumberedSampleFields)
{
    // None of these three records is allocated first: the field setters also write to records that
    // are not in use.
    const int sample = kFirstSampleBlock + 7, zone = kFirstSampleZoneBlock + 2, group = kFirstSampleZoneGroupBlock + 1;
    const uint8_t* const s = programs[0]->GetStoredBlock (sample);
    // Each field number has its own offset and width: 1 is a 32-bit integer at byte 8, 4 a single
    // byte at 17, 7 a double at 32 and 9 a float at 44. The chosen values are exact in binary, so
    // plain equality is enough.
    EXPECT_EQ (access->SetSampleField (0, sample, 1, ValueVariant (int64_t (4242))), 0);
    EXPECT_EQ (access->SetSampleField (0, sample, 4, ValueVariant (int64_t (9))), 0);
    EXPECT_EQ (access->SetSampleField (0, sample, 7, ValueVariant (0.125)), 0);
    EXPECT_EQ (access->SetSampleField (0, sample, 9, ValueVariant (75.0f)), 0);
    int32_t id = 0;
    double d = 0.0;
    float f = 0.0f;
    std::memcpy (&id, s + 8, 4);
    std::memcpy (&d, s + 32, 8);
    std::memcpy (&f, s + 44, 4);
    EXPECT_EQ (id, 4242);
    EXPECT_EQ (s[17], 9);
    EXPECT_EQ (d, 0.125);
    EXPECT_EQ (f, 75.0f);
    EXPECT_EQ (access->SetSampleField (0, sample, 11, ValueVariant (1.0f)), -1);
    // A string cannot fill a numeric field, so the variant's type is checked as well as the field
    // number.
    EXPECT_EQ (access->SetSampleField (0, sample, 2, ValueVariant (std::string ("x"))), -1);
    EXPECT_EQ (access->SetSampleField (0, zone, 2, ValueVariant (1.0f)), -1); // another kind
    EXPECT_EQ (access->SetSampleField (16, sample, 2, ValueVariant (1.0f)), -1);

    const uint8_t* const z = programs[0]->GetStoredBlock (zone);
    EXPECT_EQ (access->SetSampleZoneField (0, zone, 6, ValueVariant (int64_t (3))), 0);
    EXPECT_EQ (z[12], 3);
    EXPECT_EQ (access->SetSampleZoneField (0, zone, 11, ValueVariant (int64_t (64))), 0);
    EXPECT_EQ (z[16], 64);
    // The highest zone field lands at byte 52 + 70 = 122 as a 16-bit word; 83 is already out of
    // range in the loop below.
    EXPECT_EQ (access->SetSampleZoneField (0, zone, 82, ValueVariant (int64_t (1023))), 0);
    int16_t last = 0;
    std::memcpy (&last, z + 52 + 70, 2);
    EXPECT_EQ (last, 1023);
    for (int field : { 1, 10, 46, 83 })
        EXPECT_EQ (access->SetSampleZoneField (0, zone, field, ValueVariant (int64_t (1))), -1) << field;

    const uint8_t* const g = programs[0]->GetStoredBlock (group);
    EXPECT_EQ (access->SetSampleZoneGroupField (0, group, 5, ValueVariant (int64_t (17))), 0);
    int16_t w = 0;
    std::memcpy (&w, g + 50, 2);
    EXPECT_EQ (w, 17);
    // Fields 5 and 14 are two numbers for the same word at byte 50, so this write replaces the 17
    // with 18.
    EXPECT_EQ (access->SetSampleZoneGroupField (0, group, 14, ValueVariant (int64_t (18))), 0);
    std::memcpy (&w, g + 50, 2);
    EXPECT_EQ (w, 18);
    EXPECT_EQ (access->SetSampleZoneGroupField (0, group, 2, ValueVariant (0.5f)), 0);
    std::memcpy (&f, g + 12, 4);
    EXPECT_EQ (f, 0.5f);
    for (int field : { 0, 3, 12, 77 })
        EXPECT_EQ (access->SetSampleZoneGroupField (0, group, field, ValueVariant (int64_t (1))), -1) << field;
}

TEST_F (EngineMemory, ParametersGoThroughTheSetterIntoBothRecords)
{
    // Zeroed beforehand, so a non-zero first id shows that the setter filled the list.
    int32_t ids[4] = {}, values[4] = {};
    // Envelope 1 of program 2: the stored word and the setter's runtime fields.
    ASSERT_TRUE (access->SetBlockParameter (2, 14, 9, 4000, ids, values));
    EXPECT_EQ (Word (2, 14, 9), 4000);
    ASSERT_NE (ids[0], 0);
    const auto* live = static_cast<const uint8_t*> (access->GetLiveBlock (2, 14));
    // Each id names a field of the live record and the value at the same index is what was put
    // there. The live record is checked apart from the stored word because one call must update
    // both.
    EXPECT_EQ (GetRecordInt (live, ids[0]), values[0]);
    // A project mixer strip.
    ASSERT_TRUE (access->SetBlockParameter (0, 1161, 4, 8000, ids, values));
    EXPECT_EQ (Word (0, 1161, 4), 8000);
    EXPECT_FALSE (access->SetBlockParameter (0, 1168, 4, 8000, ids, values));
    EXPECT_FALSE (access->SetBlockParameter (18, 14, 9, 4000, ids, values));
}

TEST (EngineMemoryNames, BlocksTypesPinsAndDrumKinds)
{
    // Block numbers and module type numbers are separate series: the keyboard is block 48 but type
    // 47. Block names carry an instance number where type names do not.
    EXPECT_STREQ (GetBlockDisplayName (20), "Output 1");
    EXPECT_STREQ (GetBlockDisplayName (21), "Output 2");
    EXPECT_STREQ (GetBlockDisplayName (48), "Keyboard");
    EXPECT_STREQ (GetBlockDisplayName (14), "Envelope 1");
    EXPECT_STREQ (GetModuleDisplayName (7), "Output");
    EXPECT_STREQ (GetModuleDisplayName (47), "Keyboard");
    EXPECT_STREQ (GetModuleDisplayName (40), "Dual Phaser");
    EXPECT_STREQ (GetModuleDisplayName (11), "RingMod");
    EXPECT_STREQ (GetModuleDisplayName (6), "Envelope");
    EXPECT_STREQ (GetStoredDrumKindName (3), "Hi Hat");
    EXPECT_STREQ (GetStoredDrumKindName (0), "Empty");
    // An unknown kind gives an empty string rather than null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ (GetStoredDrumKindName (4), "");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

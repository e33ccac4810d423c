// The Envelope's setter and loader, and the curves they use.

#include "core/curve_map.h"
#include "engine/program/envelope_record.h"
#include "core/module_type_registry.h"
#include "engine/program/record_upgrade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace CORVANE_ZELKO_NUVO;

TEST(CurveMap, LevelCurveInterpolatesAndClamps)
{
    EXPECT_FLOAT_EQ(CurveMapLookup(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(CurveMapLookup(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(CurveMapLookup(1.0f / 14.0f), 0.005138231f);
    EXPECT_FLOAT_EQ(CurveMapLookup(13.0f / 14.0f), 0.6666667f);
    EXPECT_NEAR(CurveMapLookup(13.5f / 14.0f), (0.6666667f + 1.0f) / 2.0f, 1e-6f);
    EXPECT_NEAR(CurveMapLookup(0.5f / 14.0f), 0.005138231f / 2.0f, 1e-7f);
    EXPECT_FLOAT_EQ(CurveMapLookup(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(CurveMapLookup(7.0f), 1.0f);
    EXPECT_FLOAT_EQ(CurveMapLookup(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(CurveMap, TimeCurveScalesTo13600)
{
    EXPECT_FLOAT_EQ(CurveMapToTime(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(CurveMapToTime(1.0f), 13600.0f);
    EXPECT_FLOAT_EQ(CurveMapToTime(0.5f), 0.0078125f * 13600.0f);
    EXPECT_FLOAT_EQ(CurveMapToTime(2.0f), 13600.0f);
    EXPECT_FLOAT_EQ(CurveMapToTime(-1.0f), 0.0f);
}

namespace
{

struct EnvelopeRecord
{
    uint32_t words[20] = {};
    int32_t Mode() const { return GetRecordInt(words, kEnvelopeField_MODE); }
    float Float(int inField) const { return GetRecordFloat(words, inField); }
};

struct SetResult
{
    bool reported;
    float display;
    ParameterUnitCode unit;
    int32_t id;
    int32_t value;
};

SetResult Set(EnvelopeRecord& ioRecord, int32_t inRaw, int32_t inIndex)
{
    SetResult result{false, -99.0f, -99, 0, 0};
    int32_t ids[4] = {0, 0, 0, 0};
    int32_t values[4] = {0, 0, 0, 0};
    Envelope_SetParameter(inRaw, inIndex, &result.display, &result.unit, ids, values, ioRecord.words, nullptr);
    result.reported = ids[0] != 0;
    result.id = ids[0];
    result.value = values[0];
    EXPECT_EQ(ids[1] | ids[2] | ids[3], 0);
    return result;
}

struct SetterCase
{
    int32_t index;
    int32_t mode;
    int32_t raw;
    int32_t field;
    float expected; // field value and display value
    ParameterUnitCode unit;
    bool integer;
};

} // namespace

TEST(EnvelopeSetter, EachIndexSetsOneFieldAndReportsIt)
{
    const float x = 8128 * kRawToFraction;
    const float curve = CurveMapLookup(x);
    const SetterCase cases[] = {
        {3, 0, 3, kEnvelopeField_MODE, 3.0f, 8, true},
        {8, 0, 8128, kEnvelopeField_ATTACK_TIME, curve * 13800.0f, 5, false},
        {8, 3, 8128, kEnvelopeField_ATTACK_TIME, curve * 20000.0f, 5, false},
        {9, 3, 8128, kEnvelopeField_DECAY_TIME, curve * 41000.0f, 5, false},
        {10, 3, 8128, kEnvelopeField_RELEASE_TIME, curve * 20500.0f, 5, false},
        {10, 7, 8128, kEnvelopeField_RELEASE_TIME, curve * 13800.0f, 5, false},
        {11, 0, 8128, kEnvelopeField_SUSTAIN_LEVEL, x, 4, false},
        {12, 0, 8128, kEnvelopeField_ATTACK_SLOPE, x * 10.0f, 5, false},
        {12, 0, 0, kEnvelopeField_ATTACK_SLOPE, 0.1f, 5, false},
        {12, 0, 30000, kEnvelopeField_ATTACK_SLOPE, 10.0f, 5, false},
        {13, 0, 8128, kEnvelopeField_PRE_DECAY_LEVEL, x, 4, false},
        {13, 2, 4064, kEnvelopeField_PRE_DECAY_LEVEL, 4064 * kRawToFraction * 2.0f - 1.0f, 4, false},
        {14, 0, 8128, kEnvelopeField_PRE_DECAY_TIME, curve * 13800.0f, 5, false},
        {14, 2, 16256, kEnvelopeField_PRE_DECAY_TIME, 16256 * kRawToFraction * 2.0f - 1.0f, 4, false},
        {15, 0, 1, kEnvelopeField_INVERT, 1.0f, 9, true},
        {16, 0, 1625, kEnvelopeField_RELEASE_SLOPE, 1625 * kRawToFraction * 10.0f, 5, false},
        {17, 0, 8128, kEnvelopeField_DELAY_TIME, curve * 1500.0f, 5, false},
        {18, 0, 1, kEnvelopeField_NO_SUSTAIN, 1.0f, 14, true},
        {19, 0, 16256, kEnvelopeField_DECAY_SLOPE, 10.0f, 5, false},
    };
    for (const SetterCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " mode " << c.mode);
        EnvelopeRecord record;
        SetRecordInt(record.words, kEnvelopeField_MODE, c.mode);
        const SetResult result = Set(record, c.raw, c.index);
        ASSERT_TRUE(result.reported);
        EXPECT_EQ(result.id, c.field);
        EXPECT_EQ(result.unit, c.unit);
        EXPECT_NEAR(result.display, c.expected, std::fabs(c.expected) * 1e-6f + 1e-6f);
        EXPECT_EQ(result.value, static_cast<int32_t>(record.words[c.field]));
        if (c.integer)
            EXPECT_EQ(GetRecordInt(record.words, c.field), static_cast<int32_t>(c.expected));
        else
            EXPECT_FLOAT_EQ(record.Float(c.field), result.display);
    }
}

TEST(EnvelopeSetter, UnhandledIndexTouchesNothing)
{
    for (int32_t index : {0, 2, 4, 5, 6, 7, 20, 100, -1})
    {
        EnvelopeRecord record;
        const SetResult result = Set(record, 8128, index);
        EXPECT_FALSE(result.reported) << index;
        EXPECT_EQ(result.display, -99.0f);
        EXPECT_EQ(result.unit, -99);
        for (uint32_t w : record.words)
            EXPECT_EQ(w, 0u);
    }
}

TEST(EnvelopeSetter, TimeKeepsTheScaleOfTheModeInForce)
{
    EnvelopeRecord record;
    Set(record, 16256, 8); // mode 0: full attack = 13800 ms
    Set(record, 3, 3);     // mode 3 afterwards
    EXPECT_FLOAT_EQ(record.Float(kEnvelopeField_ATTACK_TIME), 13800.0f);
    Set(record, 16256, 8);
    EXPECT_FLOAT_EQ(record.Float(kEnvelopeField_ATTACK_TIME), 20000.0f);
}

TEST(EnvelopeSetter, StoredModeOutsideTheTableIsClamped)
{
    for (int32_t mode : {-1, 8, 99, -32768})
    {
        EnvelopeRecord record;
        SetRecordInt(record.words, kEnvelopeField_MODE, mode);
        Set(record, 16256, 9);
        EXPECT_FLOAT_EQ(record.Float(kEnvelopeField_DECAY_TIME), 13800.0f) << mode;
    }
}

namespace
{

// A stored record with the loader's 4-byte bias in front.
struct LoaderBuffer
{
    alignas(4) uint8_t bytes[4 + 2 * 32] = {};
    int16_t* Words() { return reinterpret_cast<int16_t*>(bytes + 4); }
    const void* Address() const { return bytes; }
};

LoaderBuffer DefaultEnvelopeRecord()
{
    LoaderBuffer buffer;
    EXPECT_TRUE(MakeDefaultModuleRecord(buffer.bytes + 4, "Envelope", 0, 0, sizeof(buffer.bytes) - 4));
    return buffer;
}

} // namespace

TEST(EnvelopeLoader, EqualsApplyingEveryParameterThroughTheSetter)
{
    for (int16_t mode : {0, 2, 3})
    {
        SCOPED_TRACE(mode);
        LoaderBuffer stored = DefaultEnvelopeRecord();
        int16_t* w = stored.Words();
        w[3] = mode;
        for (int n = 8; n <= 19; ++n)
            w[n] = static_cast<int16_t>(700 * n);
        w[15] = 1;
        w[18] = 1;

        EnvelopeRecord loaded;
        Envelope_LoadRecord(stored.Address(), 20, loaded.words, nullptr);

        EnvelopeRecord expected;
        Set(expected, w[3], 3);
        for (int n = 8; n <= 19; ++n)
            Set(expected, w[n], n);
        for (int f = 0; f < 20; ++f)
            EXPECT_EQ(loaded.words[f], expected.words[f]) << "field " << f;
    }
}

TEST(EnvelopeLoader, OlderVersionsDeriveTheMissingSlopes)
{
    LoaderBuffer stored = DefaultEnvelopeRecord();
    int16_t* w = stored.Words();
    w[12] = 1000; // attack slope
    w[16] = 5000; // release slope
    w[17] = 9000; // delay time
    w[19] = 16000;

    w[0] = static_cast<int16_t>(0 | 1 << 8);
    EnvelopeRecord v1;
    Envelope_LoadRecord(stored.Address(), 20, v1.words, nullptr);
    EXPECT_FLOAT_EQ(v1.Float(kEnvelopeField_RELEASE_SLOPE), v1.Float(kEnvelopeField_ATTACK_SLOPE));
    EXPECT_FLOAT_EQ(v1.Float(kEnvelopeField_DELAY_TIME), 0.0f);
    EXPECT_FLOAT_EQ(v1.Float(kEnvelopeField_DECAY_SLOPE), v1.Float(kEnvelopeField_ATTACK_SLOPE));

    w[0] = static_cast<int16_t>(0 | 3 << 8);
    EnvelopeRecord v3;
    Envelope_LoadRecord(stored.Address(), 20, v3.words, nullptr);
    EXPECT_FLOAT_EQ(v3.Float(kEnvelopeField_RELEASE_SLOPE), 5000 * kRawToFraction * 10.0f);
    EXPECT_GT(v3.Float(kEnvelopeField_DELAY_TIME), 0.0f);
    EXPECT_FLOAT_EQ(v3.Float(kEnvelopeField_DECAY_SLOPE), v3.Float(kEnvelopeField_RELEASE_SLOPE));

    w[0] = static_cast<int16_t>(0 | 4 << 8);
    EnvelopeRecord v4;
    Envelope_LoadRecord(stored.Address(), 20, v4.words, nullptr);
    EXPECT_FLOAT_EQ(v4.Float(kEnvelopeField_DECAY_SLOPE), 16000 * kRawToFraction * 10.0f);
}

TEST(EnvelopeLoader, ReadsNoWordPastTheGivenSize)
{
    LoaderBuffer stored = DefaultEnvelopeRecord();
    for (int n = 8; n < 32; ++n)
        stored.Words()[n] = 16256;
    EnvelopeRecord loaded;
    for (int f = 6; f < 20; ++f)
        SetRecordFloat(loaded.words, f, -5.0f);
    Envelope_LoadRecord(stored.Address(), 11, loaded.words, nullptr);
    EXPECT_FLOAT_EQ(loaded.Float(kEnvelopeField_ATTACK_TIME), 13800.0f); // word 8
    EXPECT_FLOAT_EQ(loaded.Float(kEnvelopeField_RELEASE_TIME), 13800.0f); // word 10
    EXPECT_FLOAT_EQ(loaded.Float(kEnvelopeField_SUSTAIN_LEVEL), -5.0f);   // word 11 absent
    EXPECT_FLOAT_EQ(loaded.Float(kEnvelopeField_INVERT), -5.0f);

    EnvelopeRecord untouched;
    Envelope_LoadRecord(stored.Address(), 0, untouched.words, nullptr);
    for (uint32_t w : untouched.words)
        EXPECT_EQ(w, 0u);
}

TEST(EnvelopeLoader, DefaultRecordsNotInUseKeepTheirModeAndLoadSafely)
{
    // Word 3 of a default record is -1 (block present, not in use).
    LoaderBuffer stored = DefaultEnvelopeRecord();
    EnvelopeRecord loaded;
    Envelope_LoadRecord(stored.Address(), 20, loaded.words, nullptr);
    EXPECT_EQ(loaded.Mode(), -1);
    EXPECT_FLOAT_EQ(loaded.Float(kEnvelopeField_SUSTAIN_LEVEL), 8000 * kRawToFraction);
    EXPECT_FLOAT_EQ(loaded.Float(kEnvelopeField_DECAY_TIME), CurveMapLookup(2000 * kRawToFraction) * 13800.0f);
}

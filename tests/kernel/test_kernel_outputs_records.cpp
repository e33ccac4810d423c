// The kernel's levels and settings records: construction values, setter
// conversions and the loaders' handling of stored words.

#include "core/curve_map.h"
#include "core/module_type_registry.h"
#include "core/global_kernel_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct SetResult
{
    float display = -12345.0f;
    ParameterUnitCode unit = -1;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
};

SetResult SetLevels (void* inRecord, int32_t inRaw, int32_t inIndex)
{
    SetResult r;
    GlobalKernelLevels_SetParameter (inRaw, inIndex, &r.display, &r.unit, r.ids, r.values, inRecord, nullptr);
    return r;
}

SetResult SetSettings (void* inRecord, int32_t inRaw, int32_t inIndex)
{
    SetResult r;
    GlobalKernelSettings_SetParameter (inRaw, inIndex, &r.display, &r.unit, r.ids, r.values, inRecord, nullptr);
    return r;
}

// A stored record as a loader sees it: 4 bytes, then 16-bit words.
std::vector<uint8_t> StoredRecord (std::initializer_list<std::pair<int, int16_t>> inWords, int inWordCount = 32)
{
    std::vector<uint8_t> bytes (kModuleRecordAddressBias + 2 * inWordCount, 0);
    for (const auto& [word, value] : inWords)
        std::memcpy (bytes.data() + kModuleRecordAddressBias + 2 * word, &value, 2);
    return bytes;
}

TEST (GlobalKernelRecords, InitGivesTheConstructionValues)
{
    uint32_t levels[10] = {};
    uint32_t settings[28] = {};
    GlobalKernelLevels_Init (levels);
    GlobalKernelSettings_Init (settings);
    EXPECT_EQ (GetRecordFloat (levels, 6), 0.0f);
    EXPECT_EQ (GetRecordFloat (levels, 7), 1.0f);
    EXPECT_EQ (GetRecordFloat (levels, 8), 1.0f);
    EXPECT_EQ (GetRecordFloat (settings, 6), 120.0f);
    EXPECT_EQ (GetRecordFloat (settings, 8), 440.0f);
    EXPECT_EQ (GetRecordFloat (settings, 9), 44100.0f);
    EXPECT_EQ (GetRecordInt (settings, 10), 0);
}

TEST (GlobalKernelRecords, LevelsSetterConvertsAndDisplays)
{
    uint32_t record[10] = {};
    GlobalKernelLevels_Init (record);
    for (int32_t index : { 4, 5, 6 })
        for (int32_t raw : { 0, 4000, 8128, 16256 })
        {
            const SetResult r = SetLevels (record, raw, index);
            const float value = CurveMapLookup (raw * kRawToFraction);
            EXPECT_FLOAT_EQ (GetRecordFloat (record, index + 2), value);
            EXPECT_EQ (r.ids[0], index + 2);
            EXPECT_EQ (r.values[0], FloatBits (value));
            if (index == 5)
            {
                EXPECT_EQ (r.unit, 0);
                EXPECT_FLOAT_EQ (r.display, value > 0.0f ? 20.0f * std::log10 (2.0f * value) : -90.0f);
            }
            else
            {
                EXPECT_EQ (r.unit, 4);
                EXPECT_FLOAT_EQ (r.display, value);
            }
        }
    EXPECT_EQ (SetLevels (record, 0, 5).display, -90.0f);
    // A master of 0.5 reads 0 dB.
    int32_t raw = 0;
    while (CurveMapLookup ((raw + 1) * kRawToFraction) <= 0.5f)
        ++raw;
    SetLevels (record, raw, 5);
    const float master = GetRecordFloat (record, 7);
    EXPECT_NEAR (20.0f * std::log10 (2.0f * master), 0.0f, 0.05f);
}

TEST (GlobalKernelRecords, SettingsSetterConverts)
{
    struct Case { int32_t index; int32_t raw; float value; int32_t unit; };
    const Case cases[] = {
        { 4, 16256, 300.0f, 2 }, { 4, 0, 10.0f, 2 }, { 6, 8128, 440.0f, 1 }, { 6, 0, 420.0f, 1 },
        { 7, 0, 44100.0f, 15 }, { 7, 1, 48000.0f, 15 }, { 7, 2, 96000.0f, 15 }, { 7, 5, 96000.0f, 15 },
    };
    uint32_t record[28] = {};
    GlobalKernelSettings_Init (record);
    for (const Case& c : cases)
    {
        const SetResult r = SetSettings (record, c.raw, c.index);
        EXPECT_NEAR (GetRecordFloat (record, c.index + 2), c.value, 1e-3f) << c.index << " " << c.raw;
        EXPECT_NEAR (r.display, c.value, 1e-3f);
        EXPECT_EQ (r.unit, c.unit);
        EXPECT_EQ (r.ids[0], c.index + 2);
        EXPECT_EQ (r.values[0], FloatBits (GetRecordFloat (record, c.index + 2)));
    }
    struct IntCase { int32_t index; int32_t unit; };
    for (const IntCase& c : { IntCase { 8, 8 }, IntCase { 9, 8 }, IntCase { 10, 13 }, IntCase { 25, 13 } })
    {
        const SetResult r = SetSettings (record, 37, c.index);
        EXPECT_EQ (GetRecordInt (record, c.index + 2), 37);
        EXPECT_EQ (r.ids[0], c.index + 2);
        EXPECT_EQ (r.values[0], 37);
        EXPECT_EQ (r.display, 37.0f);
        EXPECT_EQ (r.unit, c.unit);
    }
    // Transpose: the raw value is the stored word (signed semitones), held
    // to the transpose range.
    struct TransposeCase { int32_t raw; int32_t semitones; };
    for (const TransposeCase& c : { TransposeCase { 7, 7 }, TransposeCase { 0xFFFD, -3 }, TransposeCase { 9000, 48 },
                                    TransposeCase { 0x8000, -48 }, TransposeCase { 0, 0 } })
    {
        const SetResult t = SetSettings (record, c.raw, 5);
        EXPECT_EQ (GetRecordInt (record, 7), c.semitones) << c.raw;
        EXPECT_EQ (t.display, static_cast<float> (c.semitones));
        EXPECT_EQ (t.unit, 6);
        EXPECT_EQ (t.values[0], c.semitones);
    }
}

TEST (GlobalKernelRecords, OtherIndicesChangeNothing)
{
    uint32_t levels[10], settings[28];
    std::memset (levels, 0xAB, sizeof (levels));
    std::memset (settings, 0xAB, sizeof (settings));
    const std::vector<uint32_t> levelsBefore (std::begin (levels), std::end (levels));
    const std::vector<uint32_t> settingsBefore (std::begin (settings), std::end (settings));
    for (int32_t index : { -1, 0, 3, 7, 26, 1000 })
    {
        const SetResult l = SetLevels (levels, 100, index);
        EXPECT_EQ (l.display, -12345.0f);
        EXPECT_EQ (l.ids[0], 0);
        if (index != 7)
        {
            const SetResult s = SetSettings (settings, 100, index);
            EXPECT_EQ (s.display, -12345.0f);
            EXPECT_EQ (s.ids[0], 0);
        }
    }
    EXPECT_EQ (std::vector<uint32_t> (std::begin (levels), std::end (levels)), levelsBefore);
    EXPECT_EQ (std::vector<uint32_t> (std::begin (settings), std::end (settings)), settingsBefore);
}

TEST (GlobalKernelRecords, LevelsLoaderUsesTheCurveAndClamps)
{
    uint32_t record[10] = {};
    const auto stored = StoredRecord ({ { 4, 8128 }, { 5, -500 }, { 6, 30000 } });
    GlobalKernelLevels_LoadRecord (stored.data(), 32, record, nullptr);
    EXPECT_FLOAT_EQ (GetRecordFloat (record, 6), CurveMapLookup (8128 * kRawToFraction));
    EXPECT_EQ (GetRecordFloat (record, 7), 0.0f);
    EXPECT_EQ (GetRecordFloat (record, 8), 1.0f);
}

TEST (GlobalKernelRecords, SettingsLoaderClampsStoredWords)
{
    uint32_t record[28] = {};
    const auto stored = StoredRecord ({ { 4, -200 }, { 5, -7 }, { 6, 32000 }, { 7, 1 }, { 8, 2 }, { 9, 1 },
                                        { 10, 5 }, { 25, -1 } });
    GlobalKernelSettings_LoadRecord (stored.data(), 32, record, nullptr);
    EXPECT_EQ (GetRecordFloat (record, 6), 10.0f);
    EXPECT_EQ (GetRecordInt (record, 7), -7);
    EXPECT_EQ (GetRecordFloat (record, 8), 460.0f);
    EXPECT_EQ (GetRecordFloat (record, 9), 48000.0f);
    EXPECT_EQ (GetRecordInt (record, 10), 2);
    EXPECT_EQ (GetRecordInt (record, 11), 1);
    EXPECT_EQ (GetRecordInt (record, 12), 5);
    EXPECT_EQ (GetRecordInt (record, 27), 0xFFFF);   // 16 groups, no more

    const auto wild = StoredRecord ({ { 5, 30000 }, { 8, -4 } });
    GlobalKernelSettings_LoadRecord (wild.data(), 32, record, nullptr);
    EXPECT_EQ (GetRecordInt (record, 7), kGlobalKernelMaxTranspose);
    EXPECT_EQ (GetRecordInt (record, 10), 0);
}

TEST (GlobalKernelRecords, LoadersReadNoWordPastTheStoredRecord)
{
    // A record of 6 words: tempo (word 4) is there, transpose and on are not.
    uint32_t record[28] = {};
    GlobalKernelSettings_Init (record);
    SetRecordInt (record, 12, 77);
    auto stored = StoredRecord ({ { 4, 16256 } }, 5);
    GlobalKernelSettings_LoadRecord (stored.data(), 5, record, nullptr);
    EXPECT_EQ (GetRecordFloat (record, 6), 300.0f);
    EXPECT_EQ (GetRecordFloat (record, 8), 440.0f);
    EXPECT_EQ (GetRecordInt (record, 12), 77);

    uint32_t levels[10] = {};
    GlobalKernelLevels_Init (levels);
    auto shortLevels = StoredRecord ({ { 4, 16256 } }, 5);
    GlobalKernelLevels_LoadRecord (shortLevels.data(), 5, levels, nullptr);
    EXPECT_EQ (GetRecordFloat (levels, 6), 1.0f);
    EXPECT_EQ (GetRecordFloat (levels, 7), 1.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

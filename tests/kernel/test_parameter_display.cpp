// Resolution of parameter ids into engine targets, the display table, and the
// display of a value computed on a scratch copy of the live record.

#include "kernel/parameter_display.h"

#include "core/block_map.h"
#include "engine/program/typed_value.h"
#include "core/global_kernel_records.h"
#include "kernel/parameter_mirror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct Expected
{
    int kind;
    int program;
    int block;
    int index;
    int raw;
};

// A project held in plain arrays: stored blocks, live records and
// assignment values.
class FakeSource : public ParameterTargetSource
{
public:
    std::map<std::pair<int, int>, std::vector<uint8_t>> stored;   // (instrument, block)
    std::map<std::pair<int, int>, std::vector<uint8_t>> live;     // (program, block)
    float assignmentValue = 0.0f;
    int effectType = -1;

    const uint8_t* GetStoredBlock (int inInstrument, int inBlock, int& outSize) const override
    {
        return Find (stored, inInstrument, inBlock, outSize);
    }
    int GetStoredEffectType (int, int) const override { return effectType; }
    float GetAssignmentValue (int, int, int) const override { return assignmentValue; }
    const uint8_t* GetLiveRecord (int inProgram, int inBlock, int& outSize) const override
    {
        return Find (live, inProgram, inBlock, outSize);
    }
    int GetPatternLength (int, int) const override { return 16; }

    // Writes assignment entry (macro, entry) of an instrument's block 55.
    void SetAssignment (int inInstrument, int inMacro, int inEntry, std::vector<int16_t> inWords)
    {
        auto& block = stored[{ inInstrument + 1, 55 }];
        block.resize (8 + 6 * 120, 0);
        inWords.resize (15, 0);
        std::memcpy (block.data() + 8 + inMacro * 120 + inEntry * 30, inWords.data(), 30);
    }

private:
    static const uint8_t* Find (const std::map<std::pair<int, int>, std::vector<uint8_t>>& inMap, int inA, int inB,
                                int& outSize)
    {
        const auto it = inMap.find ({ inA, inB });
        outSize = it != inMap.end() ? static_cast<int> (it->second.size()) : 0;
        return it != inMap.end() ? it->second.data() : nullptr;
    }
};

class ParameterDisplayTest : public ::testing::Test
{
protected:
    ParameterDisplayTest()
    {
        display.SetParameterReader (&mirror);
    }

    struct Resolution
    {
        EngineTarget targets[kEngineTargetCount];
        int displayIndex = 99;
        float display = -99.0f;
        ParameterUnitCode unit = -99;
    };

    Resolution Resolve (int inId, float inValue)
    {
        Resolution r;
        display.ResolveTargets (inId, inValue, r.targets, r.displayIndex, r.display, r.unit);
        return r;
    }

    static void ExpectTargets (const Resolution& inResolution, const std::vector<Expected>& inExpected)
    {
        for (int i = 0; i < kEngineTargetCount; ++i)
        {
            SCOPED_TRACE ("target " + std::to_string (i));
            const EngineTarget& t = inResolution.targets[i];
            if (i >= static_cast<int> (inExpected.size()))
            {
                EXPECT_FALSE (IsEngineTargetUsable (t));
                EXPECT_EQ (t.mProgram, -1);
                EXPECT_EQ (t.mBlock, -1);
                EXPECT_EQ (t.mValue.mKind, kTypedValueKind_INVALID);
                continue;
            }
            const Expected& e = inExpected[static_cast<size_t> (i)];
            EXPECT_TRUE (IsEngineTargetUsable (t));
            EXPECT_EQ (t.mKind, e.kind);
            EXPECT_EQ (t.mProgram, e.program);
            EXPECT_EQ (t.mBlock, e.block);
            EXPECT_EQ (t.mIndex, e.index);
            if (e.kind != kEngineTargetKind_FIELD)
            {
                EXPECT_EQ (t.mRaw, e.raw);
            }
        }
    }

    ParameterMirror mirror;
    ParameterDisplay display;
};

constexpr int R (double inX) { return static_cast<int> (inX * 16256); }

struct RecordCase
{
    int id;
    float value;
    std::vector<std::pair<int, float>> parameters;   // set in the reader first
    std::vector<Expected> targets;
    int displayIndex;
};

// Every id (and a few outside) with values across and beyond 0..1, under a
// reader and a source that reach each branch's inputs: master filter kinds,
// macro display entries, slot effect kinds, assignments and a current
// instrument. One line per resolution and the stored display after it.
std::string SweepResolutions (ParameterDisplay& ioDisplay, ParameterMirror& ioMirror, FakeSource& ioSource)
{
    std::string text;
    const float values[] = { 0.0f, 0.3f, 0.5f, 1.0f, 1.7f, -0.4f, 3.0f, 12.0f, 0.999f,
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (int state = 0; state < 4; ++state)
    {
        ioMirror.Clear();
        ioSource.stored.clear();
        ioSource.effectType = -1;
        ioDisplay.SetCurrentInstrument (0);
        if (state >= 1)
        {
            ioMirror.Set (5, state == 1 ? 0.2f : state == 2 ? 0.9f : 1.0f); // master filter kind
            for (int n = 0; n < 16; ++n)
                for (int m = 0; m < 6; ++m)
                    ioMirror.Set (1638 + 6 * n + m, static_cast<float> ((n + m + state) % 5));
            for (int t = 834; t < 870; ++t)
                ioMirror.Set (t, static_cast<float> (6 + (t * 7 + state) % 80)); // effect kinds
            ioDisplay.SetCurrentInstrument (state * 5);
            for (int instrument = 0; instrument < 16; instrument += 3)
                for (int macro = 0; macro < 6; ++macro)
                {
                    ioSource.SetAssignment (instrument, macro, 0, { 1, 0, 0, 8, 0, static_cast<int16_t> (3 + macro), 0, 100, 9000 });
                    ioSource.SetAssignment (instrument, macro, 1, { 2, 0, 0, 1, 0, 0, 0, 0, 16256, 0, 8, 0, 0, 1, 0 });
                    ioSource.SetAssignment (instrument, macro, 2, { 1, 0, 1, 102, 0, 1, 0, 0, 1000, 0, 0, 0, 0, 0, static_cast<int16_t> (state == 3 ? 1 : 0) });
                }
        }
        if (state == 3)
            ioSource.effectType = 50;
        for (int id = -2; id < kNumParameterIds + 2; ++id)
            for (float value : values)
            {
                EngineTarget targets[kEngineTargetCount];
                int displayIndex = 99;
                float shown = -99.0f;
                ParameterUnitCode unit = -99;
                ioDisplay.ResolveTargets (id, value, targets, displayIndex, shown, unit);
                float stored = -77.0f;
                ParameterUnitCode storedUnit = -77;
                ioDisplay.GetStoredValue (id, stored, storedUnit);
                char line[512];
                int at = std::snprintf (line, sizeof (line), "%d %d %g: %d %a %d | %a %d |", state, id, static_cast<double> (value),
                                        displayIndex, static_cast<double> (shown), static_cast<int> (unit),
                                        static_cast<double> (stored), static_cast<int> (storedUnit));
                for (const EngineTarget& t : targets)
                    at += std::snprintf (line + at, sizeof (line) - static_cast<size_t> (at), " %d,%d,%d,%d,%d,%d,%d,%d,%d,%02x%02x%02x%02x%02x%02x%02x%02x",
                                         t.mKind, t.mProgram, t.mRaw, t.mBlock, t.mIndex, t.mExtra1, t.mExtra2, t.mValue.mKind,
                                         t.mValue.mLength, t.mValue.mBytes[0], t.mValue.mBytes[1], t.mValue.mBytes[2],
                                         t.mValue.mBytes[3], t.mValue.mBytes[4], t.mValue.mBytes[5], t.mValue.mBytes[6],
                                         t.mValue.mBytes[7]);
                text += line;
                text += '\n';
            }
    }
    return text;
}

TEST_F (ParameterDisplayTest, TheRangeTableResolvesEveryIdAsTestingTheRangesInTurn)
{
    // Each way in a display of its own: the sweep stores displays as it goes.
    FakeSource source;
    auto sweep = [&] (bool inPlain) {
        ParameterDisplay own;
        own.SetParameterReader (&mirror);
        own.SetTargetSource (&source);
        ParameterDisplay::SetPlainRangeLookupForTests (inPlain);
        std::string text = SweepResolutions (own, mirror, source);
        ParameterDisplay::SetPlainRangeLookupForTests (false);
        return text;
    };
    const std::string plain = sweep (true);
    const std::string table = sweep (false);
    ASSERT_GT (plain.size(), 0u);
    if (plain != table)
    {
        size_t at = 0;
        while (at < plain.size() && at < table.size() && plain[at] == table[at])
            ++at;
        const size_t line = plain.rfind ('\n', at) == std::string::npos ? 0 : plain.rfind ('\n', at) + 1;
        ADD_FAILURE() << "first difference:\n  " << plain.substr (line, plain.find ('\n', at) - line) << "\n  "
                      << table.substr (line, table.find ('\n', at) - line);
    }
}

TEST_F (ParameterDisplayTest, IdsResolveToTheirRecordTargets)
{
    const std::vector<RecordCase> cases = {
        { 0, 0.5f, {}, { { 1, 0, 1169, 5, R (0.5) } }, 0 },
        { 2, 1.0f, {}, { { 1, 0, 1173, 4, R (0.5) } }, 0 },
        // Master cutoff and resonance follow the master filter type (5).
        { 3, 0.25f, { { 5, 0.0f } }, { { 1, 0, 1172, 7, R (0.25) } }, 0 },
        { 3, 0.25f, { { 5, 4.0f / 7 } }, { { 1, 0, 1168, 5, R (0.25) } }, 0 },
        { 4, 0.25f, { { 5, 2.0f / 7 } }, { { 1, 0, 1172, 8, R (0.25) } }, 0 },
        { 4, 0.25f, { { 5, 6.0f / 7 } }, { { 1, 0, 1168, 6, R (0.25) }, { 1, 0, 1168, 4, R (0.25) } }, 0 },
        { 4, 0.25f, { { 5, 1.0f } }, { { 1, 0, 1168, 6, R (0.25) }, { 1, 0, 1168, 4, R (0.75) } }, 0 },
        { 4, 0.25f, { { 5, 3.0f / 7 } }, { { 1, 0, 1168, 6, R (0.25) } }, 0 },
        // Filter type: display decided here.
        { 5, 0.0f, {}, { { 1, 0, 1172, 9, 0 } }, -1 },
        { 5, 0.28f, {}, { { 1, 0, 1172, 9, 2 } }, -1 },
        { 5, 0.43f, {}, { { 1, 0, 1168, 3, 1 }, { 1, 0, 1168, 4, 0 } }, -1 },
        { 5, 0.57f, {}, { { 1, 0, 1168, 3, 0 } }, -1 },
        { 5, 0.71f, {}, { { 1, 0, 1168, 3, 1 }, { 1, 0, 1168, 4, 16256 } }, -1 },
        { 5, 1.0f, {}, { { 1, 0, 1168, 3, 1 } }, -1 },
        { 6, 1.0f, {}, { { 1, 0, 1172, 11, 1 }, { 1, 0, 1168, 7, 1 } }, 0 },
        // Mute and solo: three strip records.
        { 7, 1.0f, {}, { { 1, 0, 1161, 5, 1 }, { 1, 0, 1162, 5, 1 }, { 1, 0, 1163, 5, 1 } }, 0 },
        { 22, 1.0f, {}, { { 1, 0, 1161, 65, 1 }, { 1, 0, 1162, 65, 1 }, { 1, 0, 1163, 65, 1 } }, 0 },
        { 23, 1.0f, {}, { { 1, 0, 1161, 6, 1 }, { 1, 0, 1162, 6, 1 }, { 1, 0, 1163, 6, 1 } }, 0 },
        { 38, 0.0f, {}, { { 1, 0, 1161, 66, 0 }, { 1, 0, 1162, 66, 0 }, { 1, 0, 1163, 66, 0 } }, 0 },
        // Levels (returns at 55 and 56), sends, and their second ids.
        { 39, 1.0f, {}, { { 1, 0, 1161, 4, 16256 } }, 0 },
        { 55, 0.5f, {}, { { 1, 0, 1161, 68, R (0.5) } }, 0 },
        { 56, 0.5f, {}, { { 1, 0, 1161, 72, R (0.5) } }, 0 },
        { 3219, 0.5f, {}, { { 1, 0, 1161, 4, R (0.5) } }, 0 },
        { 3234, 0.5f, {}, { { 1, 0, 1161, 64, R (0.5) } }, 0 },
        { 73, 0.5f, {}, { { 1, 0, 1162, 4, R (0.5) } }, 0 },
        { 88, 0.5f, {}, { { 1, 0, 1162, 64, R (0.5) } }, 0 },
        { 3251, 0.5f, {}, { { 1, 0, 1162, 4, R (0.5) } }, 0 },
        { 89, 0.5f, {}, { { 1, 0, 1163, 4, R (0.5) } }, 0 },
        { 3282, 0.5f, {}, { { 1, 0, 1163, 64, R (0.5) } }, 0 },
        // Slicer.
        { 109, 0.4f, {}, { { 1, 0, 1174, 8, 2 } }, 0 },
        { 110, 1.0f, {}, { { 1, 0, 1174, 11, 1 } }, 0 },
        { 111, 0.25f, {}, { { 1, 0, 1174, 9, 8 } }, 0 },
        // Instrument filters: two instruments per filter block.
        { 191, 0.5f, {}, { { 1, 0, 1153, 7, R (0.5) } }, 0 },
        { 192, 0.5f, {}, { { 1, 0, 1153, 14, R (0.5) } }, 0 },
        { 206, 0.5f, {}, { { 1, 0, 1160, 14, R (0.5) } }, 0 },
        { 3187, 0.5f, {}, { { 1, 0, 1153, 7, R (0.5) } }, 0 },
        { 207, 0.5f, {}, { { 1, 0, 1153, 8, R (0.5) } }, 0 },
        { 208, 0.5f, {}, { { 1, 0, 1153, 15, R (0.5) } }, 0 },
        { 3218, 0.5f, {}, { { 1, 0, 1160, 15, R (0.5) } }, 0 },
        { 223, 1.0f, {}, { { 1, 0, 1153, 9, 2 } }, 0 },
        { 224, 0.5f, {}, { { 1, 0, 1153, 16, 1 } }, 0 },
        // Effect type switches.
        { 834, 6.0f, {}, { { 1, 0, 1164, 11, 6 } }, 0 },
        { 837, 8.0f, {}, { { 1, 0, 1167, 11, 8 } }, 0 },
        { 838, 6.0f, {}, { { 1, 1, 49, 11, 6 } }, 0 },
        { 853, 6.0f, {}, { { 1, 16, 49, 11, 6 } }, 0 },
        { 854, 6.0f, {}, { { 1, 1, 50, 11, 6 } }, 0 },
        { 869, 6.0f, {}, { { 1, 16, 50, 11, 6 } }, 0 },
        // Sample server settings of the six layers.
        { 1106, 0.5f, {}, { { 1, 1, 32, 5, R (0.5) } }, 0 },
        { 1201, 0.5f, {}, { { 1, 16, 37, 5, R (0.5) } }, 0 },
        { 1202, 0.5f, {}, { { 1, 1, 32, 6, R (0.5) } }, 0 },
        { 1298, 0.5f, {}, { { 1, 1, 32, 7, R (0.5) } }, 0 },
        { 1489, 0.5f, {}, { { 1, 16, 37, 8, R (0.5) } }, 0 },
        { 1602, 1.0f, {}, { { 1, 1, 41, 11, 1 } }, 0 },
        { 1633, 1.0f, {}, { { 1, 16, 41, 12, 1 } }, 0 },
        { 1637, 1.0f, {}, { { 1, 0, 1173, 24, 1 } }, 0 },
        { 1735, 3.0f, {}, { { 1, 0, 1161, 7, 3 } }, 0 },
        { 1750, 3.0f, {}, { { 1, 0, 1161, 67, 3 } }, 0 },
        { 3114, 0.5f, {}, { { 1, 0, 1171, 4, R (0.5) } }, 0 },
        { 3831, 1.0f, {}, { { 1, 0, 1171, 8, 1 } }, 0 },
        // Values outside 0..1 do not leave the raw word's range.
        { 0, 7.0f, {}, { { 1, 0, 1169, 5, 16256 } }, 0 },
        { 0, -3.0f, {}, { { 1, 0, 1169, 5, 0 } }, 0 },
        { 0, std::numeric_limits<float>::quiet_NaN(), {}, { { 1, 0, 1169, 5, 0 } }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("id " + std::to_string (c.id) + " value " + std::to_string (c.value));
        mirror.Clear();
        for (const auto& p : c.parameters)
            mirror.Set (p.first, p.second);
        const Resolution r = Resolve (c.id, c.value);
        ExpectTargets (r, c.targets);
        EXPECT_EQ (r.displayIndex, c.displayIndex);
    }
}

// The master filter's kind comes from an outside float (host, GUI, ring,
// stored project): a huge or non-finite value must reach a clamped
// conversion, never a bare cast. In the sanitizer build (float-cast-overflow,
// no recovery) a bare cast here aborts the test.
TEST_F (ParameterDisplayTest, MasterFilterKindOfEdgeValuesIsClamped)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case { float type; int kind; };
    // Kinds -1 and 8 lie outside the table and take the multi-mode filter.
    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), -1 }, { kInf, -1 }, { -kInf, -1 },
        { 1e30f, 8 }, { -1e30f, -1 }, { 3e9f, 8 }, { -3e9f, -1 }, { -0.0f, 0 }, { 0.0f, 0 },
        { 2.0f / 7, 2 }, { 1.0f, 7 }, { 1.2f, 8 }, { -0.2f, -1 }, { std::numeric_limits<float>::denorm_min(), 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.type));
        const bool simple = c.kind >= 0 && c.kind <= 2;

        mirror.Clear();
        const Resolution type = Resolve (5, c.type);
        if (simple)
            ExpectTargets (type, { { 1, 0, 1172, 9, c.kind } });
        else
            EXPECT_EQ (type.targets[0].mBlock, 1168);
        EXPECT_EQ (type.displayIndex, -1);
        EXPECT_EQ (type.display, static_cast<float> (c.kind));

        // Cutoff and resonance read the stored kind.
        mirror.Set (5, c.type);
        ExpectTargets (Resolve (3, 0.25f), { { 1, 0, simple ? 1172 : 1168, simple ? 7 : 5, R (0.25) } });
        if (simple)
            ExpectTargets (Resolve (4, 0.25f), { { 1, 0, 1172, 8, R (0.25) } });
        else if (c.kind == 7)
            ExpectTargets (Resolve (4, 0.25f), { { 1, 0, 1168, 6, R (0.25) }, { 1, 0, 1168, 4, R (0.75) } });
        else
            ExpectTargets (Resolve (4, 0.25f), { { 1, 0, 1168, 6, R (0.25) } });
    }
}

TEST_F (ParameterDisplayTest, PanSplitsIntoBothVcasAndDecidesItsDisplay)
{
    Resolution r = Resolve (57, 0.5f);
    ExpectTargets (r, { { 1, 1, 20, 8, R (0.75) }, { 1, 1, 21, 8, R (0.75) } });
    EXPECT_EQ (r.displayIndex, -1);
    EXPECT_FLOAT_EQ (r.display, 0.5f);
    EXPECT_EQ (r.unit, kParameterUnit_BALANCE);

    r = Resolve (60, 0.0f);
    ExpectTargets (r, { { 1, 4, 20, 8, 16256 }, { 1, 4, 21, 8, 0 } });
    EXPECT_NEAR (r.display, 0.0f, 1e-6f);

    r = Resolve (3235, 1.0f);   // second id of instrument 1's pan
    ExpectTargets (r, { { 1, 1, 20, 8, 0 }, { 1, 1, 21, 8, 16256 } });

    float stored = 0.0f;
    ParameterUnitCode unit = 0;
    ASSERT_TRUE (display.GetStoredValue (3235, stored, unit));
    EXPECT_NEAR (stored, 1.0f, 1e-6f);
    EXPECT_EQ (unit, kParameterUnit_BALANCE);
}

TEST_F (ParameterDisplayTest, CurrentInstrumentIdsFollowTheCurrentInstrument)
{
    display.SetCurrentInstrument (3);
    ExpectTargets (Resolve (3117, 0.5f), { { 1, 0, 1161, 16, R (0.5) } });
    ExpectTargets (Resolve (3118, 0.5f), { { 1, 4, 20, 8, R (0.75) }, { 1, 4, 21, 8, R (0.75) } });
    ExpectTargets (Resolve (3119, 0.5f), { { 1, 0, 1154, 14, R (0.5) } });
    ExpectTargets (Resolve (3120, 0.5f), { { 1, 0, 1154, 15, R (0.5) } });
    ExpectTargets (Resolve (3121, 0.5f), { { 1, 0, 1162, 16, R (0.5) } });
    ExpectTargets (Resolve (3122, 0.5f), { { 1, 0, 1163, 16, R (0.5) } });

    display.SetCurrentInstrument (16);   // refused
    display.SetCurrentInstrument (-1);
    EXPECT_EQ (display.GetCurrentInstrument(), 3);
}

TEST_F (ParameterDisplayTest, ChokeGroupIsOneBitOfTheWord)
{
    const std::vector<std::pair<float, int>> cases = {
        { 0.0f, 0 }, { 1.0f, 1 }, { 3.0f, 4 }, { 16.0f, 0x8000 }, { 17.0f, 0 }, { -1.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 }, { 1.0e9f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        ExpectTargets (Resolve (2375, c.first), { { 1, 0, 1171, 10, c.second } });
    }
    ExpectTargets (Resolve (2390, 2.0f), { { 1, 0, 1171, 25, 2 } });
}

TEST_F (ParameterDisplayTest, FieldTargetsCarryTypedValues)
{
    Resolution r = Resolve (1010, 3.0f);
    ExpectTargets (r, { { 2, 1, 56, 4, 0 } });
    EXPECT_EQ (r.targets[0].mValue.mKind, 0);
    EXPECT_EQ (r.targets[0].mValue.mBytes[0], 3);

    ExpectTargets (Resolve (1015, 1.0f), { { 2, 1, 61, 4, 0 } });
    ExpectTargets (Resolve (1016, 1.0f), { { 2, 2, 56, 4, 0 } });
    ExpectTargets (Resolve (1105, 1.0f), { { 2, 16, 61, 4, 0 } });

    r = Resolve (1601, 0.25f);
    ExpectTargets (r, { { 2, 16, 61, 10, 0 } });
    EXPECT_EQ (r.targets[0].mValue.mKind, kTypedValueKind_FLOAT);
    float gain = 0.0f;
    std::memcpy (&gain, r.targets[0].mValue.mBytes, sizeof (gain));
    EXPECT_FLOAT_EQ (gain, 0.25f);

    r = Resolve (2406, 300.0f);   // a byte never wraps
    ExpectTargets (r, { { 2, 16, 1080, 6, 0 } });
    EXPECT_EQ (r.targets[0].mValue.mBytes[0], 255);
}

TEST_F (ParameterDisplayTest, EffectParametersUseTheSlotsEffectType)
{
    // Effect type parameters hold the ModuleTypeId minus 22.
    mirror.Set (838, 6.0f);    // instrument 1, first insert: Delay (28)
    mirror.Set (854 + 15, 1.0f);   // instrument 16, second insert: bit crusher (23)
    mirror.Set (836, 8.0f);    // return 1: plate (30)
    mirror.Set (837, 0.0f);    // return 2: bypass (22)
    mirror.Set (834, 10.0f);   // master 1: distortion (32)
    mirror.Set (835, 41.0f);   // master 2: compressor (63)
    mirror.Set (838 + 1, 76.0f);   // instrument 2, first insert: vocal filter (98)

    const std::vector<std::pair<int, std::vector<Expected>>> cases = {
        { 335, { { 1, 1, 49, 29, 1 } } },            // delay parameter 0: a switch
        { 338, { { 1, 1, 49, 19, 16256 } } },        // delay parameter 3
        { 342, { { 1, 1, 49, 22, 16256 } } },        // delay parameter 7
        { 343, {} },                                  // delay has 8 parameters
        { 345, { { 1, 1, 49, 7, 1 } } },             // bypass switch
        { 346, { { 1, 1, 49, 9, 16256 } } },         // dry/wet
        { 3379, { { 1, 1, 49, 29, 1 } } },           // second id of 335
        { 527 + 12 * 15, { { 1, 16, 50, 19, 15 } } },   // crusher parameter 0: 15 steps
        { 719, { { 1, 0, 1166, 17, 16256 } } },
        { 731, { { 1, 0, 1167, 22, 0 } } },           // bypass effect: every maximum 0
        { 743, { { 1, 0, 1164, 21, 1 } } },
        { 755, { { 1, 0, 1165, 18, 16256 } } },
        // Direct numbering addresses the second page (vocal filter only).
        { 2407, {} },
        { 2423, { { 1, 2, 49, 20, 16256 } } },
        { 2417, { { 1, 1, 49, 7, 1 } } },             // direct parameter 10: bypass
        { 2422, {} },                                 // direct parameter 15
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        const Resolution r = Resolve (c.first, 1.0f);
        ExpectTargets (r, c.second);
        EXPECT_EQ (r.displayIndex, c.second.empty() ? -1 : 0);
    }

    // A stored effect type wins over the parameter.
    FakeSource source;
    source.effectType = 98;
    display.SetTargetSource (&source);
    ExpectTargets (Resolve (2407, 1.0f), { { 1, 1, 49, 20, 16256 } });
    ExpectTargets (Resolve (2919, 1.0f), { { 1, 0, 1166, 20, 16256 } });
    ExpectTargets (Resolve (2935, 1.0f), { { 1, 0, 1167, 20, 16256 } });
    ExpectTargets (Resolve (2951, 1.0f), { { 1, 0, 1164, 20, 16256 } });
    ExpectTargets (Resolve (2967, 1.0f), { { 1, 0, 1165, 20, 16256 } });
    ExpectTargets (Resolve (2663, 1.0f), { { 1, 1, 50, 20, 16256 } });

    // An effect type outside the registry resolves nothing.
    source.effectType = -1;
    mirror.Set (838, 5000.0f);
    ExpectTargets (Resolve (335, 1.0f), {});
}

TEST_F (ParameterDisplayTest, IdsWithoutTargetsKeepTheirOwnDisplayEntry)
{
    const std::vector<std::pair<int, ParameterUnitCode>> cases = {
        { 105, kParameterUnit_ON_OFF }, { 2986, kParameterUnit_ON_OFF }, { 3153, kParameterUnit_ON_OFF },
        { 239, kParameterUnit_PLAIN },  { 286, kParameterUnit_PLAIN },   { 1, kParameterUnit_PLAIN },
        { 4000, kParameterUnit_PLAIN }, { 4482, kParameterUnit_PLAIN },
        // Macros while no project is attached.
        { 143, kParameterUnit_PLAIN },  { 190, kParameterUnit_PLAIN },   { 287, kParameterUnit_PLAIN },
        { 334, kParameterUnit_PLAIN },  { 3283, kParameterUnit_PLAIN },  { 3378, kParameterUnit_PLAIN },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        const Resolution r = Resolve (c.first, 0.625f);
        ExpectTargets (r, {});
        EXPECT_EQ (r.displayIndex, -1);
        float stored = 0.0f;
        ParameterUnitCode unit = -1;
        ASSERT_TRUE (display.GetStoredValue (c.first, stored, unit));
        EXPECT_FLOAT_EQ (stored, 0.625f);
        EXPECT_EQ (unit, c.second);
    }
}

TEST_F (ParameterDisplayTest, BadIdsResolveNothingAndStoreNothing)
{
    for (int id : { -1, 4483, 65535, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (id);
        const Resolution r = Resolve (id, 1.0f);
        ExpectTargets (r, {});
        EXPECT_EQ (r.displayIndex, -1);
        float stored = 0.0f;
        ParameterUnitCode unit = 0;
        EXPECT_FALSE (display.GetStoredValue (id, stored, unit));
        display.StoreValue (id, 1.0f, 0);   // refused, no write outside the table
    }
}

TEST_F (ParameterDisplayTest, MacroAssignmentsGiveOneTargetPerEntry)
{
    FakeSource source;
    display.SetTargetSource (&source);
    const int instrument = 2;
    // Entry 0: oscillator 2's parameter 7, full range.
    source.SetAssignment (instrument, 0, 0, { 1, 3, 0, 3, 1, 7, 0, 0, 16256, 0, 0, 0, 0, 0, 0 });
    // Entry 1: envelope 1's attack, relative to its current value.
    source.SetAssignment (instrument, 0, 1, { 1, 3, 0, 6, 0, 8, 0, 0, 16256, 0, 0, 0, 0, 0, 1 });
    // Entry 2: the amount of the connection Lfo 1 pin 0 -> oscillator 1 pin 2.
    source.SetAssignment (instrument, 0, 2, { 2, 3, 0, 8, 0, 0, 0, -8128, 8128, 0, 3, 0, 0, 2, 0 });
    // Entry 3: zone group 1's parameter 1, written as a float field.
    source.SetAssignment (instrument, 0, 3, { 1, 3, 1, 102, 0, 1, 0, 0, 16256, 0, 0, 0, 0, 0, 0 });
    source.assignmentValue = 0.25f;
    auto& zone = source.stored[{ instrument + 1, 1080 }];
    zone.assign (144, 0);
    zone[13] = 10;

    const int oscillator2 = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 1);
    const int envelope1 = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_ENVELOPE, 0);
    const int lfo1 = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_LFO, 0);
    const int oscillator1 = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 0);
    ASSERT_GE (oscillator2, 0);

    mirror.Set (1638 + 6 * instrument + 0, 3.0f);   // the zone entry gives the display
    const int id = 143 + instrument;
    Resolution r = Resolve (id, 0.5f);
    EXPECT_EQ (r.displayIndex, 3);
    ExpectTargets (r, { { 1, 3, oscillator2, 7, R (0.5) },
                        { 1, 3, envelope1, 8, R (0.25) },
                        { 0, 3, lfo1, 0, 0 },
                        { 2, 3, kFirstSampleZoneGroupBlock, 1, 0 } });
    EXPECT_EQ (r.targets[2].mExtra1, oscillator1);
    EXPECT_EQ (r.targets[2].mExtra2, 2);
    float field = 0.0f;
    std::memcpy (&field, r.targets[3].mValue.mBytes, sizeof (field));
    EXPECT_EQ (r.targets[3].mValue.mKind, kTypedValueKind_FLOAT);
    EXPECT_FLOAT_EQ (field, 0.5f);
    EXPECT_FLOAT_EQ (r.display, 6.0f);   // (int)(10 x 0.5) + 1

    r = Resolve (id, 1.0f);
    EXPECT_FLOAT_EQ (r.display, 10.0f);   // n equals the zone count
    EXPECT_EQ (r.targets[2].mRaw, 8128);

    // Relative moves stay within the raw range.
    source.assignmentValue = 0.9f;
    r = Resolve (id, 1.0f);
    EXPECT_EQ (r.targets[1].mRaw, 16256);

    // A display entry outside 0-3 names the first entry.
    mirror.Set (1638 + 6 * instrument + 0, 9.0f);
    EXPECT_EQ (Resolve (id, 0.5f).displayIndex, 0);

    // The same macro through its second id.
    source.assignmentValue = 0.25f;
    ExpectTargets (Resolve (3283 + instrument, 0.5f), { { 1, 3, oscillator2, 7, R (0.5) },
                                                        { 1, 3, envelope1, 8, R (0.25) },
                                                        { 0, 3, lfo1, 0, 0 },
                                                        { 2, 3, kFirstSampleZoneGroupBlock, 1, 0 } });
}

TEST_F (ParameterDisplayTest, BadAssignmentEntriesGiveEmptyTargets)
{
    FakeSource source;
    display.SetTargetSource (&source);
    // Macro 4 of instrument 0 (id 287 + 16 = 303).
    source.SetAssignment (0, 4, 0, { 1, 1, 0, 3, 50, 7, 0, 0, 16256 });                 // no such instance
    source.SetAssignment (0, 4, 1, { 7, 1, 0, 3, 0, 7, 0, 0, 16256 });                  // unknown kind
    source.SetAssignment (0, 4, 2, { 2, 1, 0, 8, 0, 0, 0, 0, 16256, 0, 3, 0, 0, 40 });  // pin beyond 15
    source.SetAssignment (0, 4, 3, { 1, 1, 0, 3, 0, 4, 0, 0, 16256 });                  // usable
    const int oscillator1 = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 0);

    const Resolution r = Resolve (303, 1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (IsEngineTargetUsable (r.targets[i])) << i;
    EXPECT_TRUE (IsEngineTargetUsable (r.targets[3]));
    EXPECT_EQ (r.targets[3].mBlock, oscillator1);

    // A stored block too short for its entries is not read past its end.
    auto& block = source.stored[{ 1, 55 }];
    block.resize (8 + 4 * 120 + 30);   // macro 4 entry 0 only
    const Resolution cut = Resolve (303, 1.0f);
    EXPECT_FALSE (IsEngineTargetUsable (cut.targets[0]));
    EXPECT_FALSE (IsEngineTargetUsable (cut.targets[3]));
}

TEST_F (ParameterDisplayTest, DisplayOfAValueRunsTheSetterOnACopy)
{
    FakeSource source;
    display.SetTargetSource (&source);
    auto& levels = source.live[{ 0, kGlobalKernelLevelsBlock }];
    levels.assign (static_cast<size_t> (GetModuleRecordSize (kModuleTypeId_GLOBAL_KERNEL_LEVELS)), 0);
    SetRecordFloat (levels.data(), kGlobalKernelLevelsField_MASTER, 0.123f);
    const std::vector<uint8_t> before = levels;

    float value = 0.0f;
    ParameterUnitCode unit = -1;
    ASSERT_TRUE (display.GetDisplayValue (0, 1.0f, value, unit));
    EXPECT_NEAR (value, 20.0f * std::log10 (2.0f), 1e-3f);
    EXPECT_EQ (unit, kParameterUnit_DECIBEL);
    EXPECT_EQ (levels, before);

    // Nothing is stored by asking.
    float stored = -1.0f;
    ASSERT_TRUE (display.GetStoredValue (0, stored, unit));
    EXPECT_EQ (stored, 0.0f);
}

TEST_F (ParameterDisplayTest, DisplayOfAValueNeedsARecordTarget)
{
    float value = 0.0f;
    ParameterUnitCode unit = 0;
    EXPECT_FALSE (display.GetDisplayValue (0, 1.0f, value, unit));   // no project attached

    FakeSource source;
    display.SetTargetSource (&source);
    EXPECT_FALSE (display.GetDisplayValue (0, 1.0f, value, unit));   // no live record
    EXPECT_FALSE (display.GetDisplayValue (57, 0.5f, value, unit));  // display decided without a record
    EXPECT_FALSE (display.GetDisplayValue (1010, 1.0f, value, unit)); // a field target
    EXPECT_FALSE (display.GetDisplayValue (4483, 1.0f, value, unit));

    // Asking for a direct id's display leaves its table entry alone.
    display.StoreValue (5, 2.0f, kParameterUnit_PLAIN);
    EXPECT_FALSE (display.GetDisplayValue (5, 1.0f, value, unit));
    ASSERT_TRUE (display.GetStoredValue (5, value, unit));
    EXPECT_EQ (value, 2.0f);
}

TEST (EffectCatalogue, BlockIndexMaximaAndNames)
{
    using namespace effect_catalogue;
    EXPECT_EQ (GetEffectParamBlockIndex (28, 0, true), 19);
    EXPECT_EQ (GetEffectParamBlockIndex (99, 9, true), 6);
    EXPECT_EQ (GetEffectParamBlockIndex (98, 0, false), 10);
    EXPECT_EQ (GetEffectParamBlockIndex (98, 9, false), 23);
    EXPECT_EQ (GetEffectParamBlockIndex (28, 0, false), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (63, 10, true), kBypassCode);
    EXPECT_EQ (GetEffectParamBlockIndex (63, 11, false), kDryWetCode);
    EXPECT_EQ (GetEffectParamBlockIndex (29, 0, true), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (22, 5, true), 12);
    EXPECT_EQ (GetEffectParamBlockIndex (200, 10, true), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (28, 12, true), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (28, -1, true), kNoParameterCode);

    EXPECT_EQ (GetEffectParamMax (23, 0, true), 15);
    EXPECT_EQ (GetEffectParamMax (23, 1, true), 9);
    EXPECT_EQ (GetEffectParamMax (24, 2, true), 1);
    EXPECT_EQ (GetEffectParamMax (24, 0, true), 16256);
    EXPECT_EQ (GetEffectParamMax (98, 0, false), 16256);
    EXPECT_EQ (GetEffectParamMax (22, 11, true), 0);
    EXPECT_EQ (GetEffectParamMax (28, 10, true), 1);

    EXPECT_EQ (GetEffectBlockParamCount (40), 30);
    EXPECT_EQ (GetEffectBlockParamCount (22), 0);
    EXPECT_EQ (GetEffectBlockParamCount (-7), 0);
    EXPECT_STREQ (GetEffectTypeName (99), "Graph EQ");
    EXPECT_STREQ (GetEffectTypeName (5), "-");
    EXPECT_STREQ (GetEffectTypeName (1000), "-");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

/*
 * Checks the effect catalogue's answers, looked up by kind number, against fixed expected values:
 * names, parameter counts, word positions, maxima, menus, default records and host id bases. The
 * lookups take plain integers and return plain values, while the record builders fill a word array
 * owned by the test, whose outer and nested words are then read back. The tests share no state.
 * Where a builder is followed by an adjusting step, the second works on the record that the first
 * left behind. The last test covers the curve maps, forwards and back through their inverse.
 */
#include "engine/program/effect_catalogue.h"
#include "core/curve_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::effect_catalogue;

namespace {

struct EffectRecord
{
    // Starts zeroed, so a word that a builder leaves alone reads 0.
    int16_t words[kEffectRecordWords] = {};
    // Word numbers count from kEffectNestedFirstWord, so SetNested (9, 15) writes
    // words[kEffectNestedFirstWord + 9]. The value has to fit a signed 16-bit word.
    void SetNested (int inWord, int inValue) { words[kEffectNestedFirstWord + inWord] = static_cast<int16_t> (inValue); }
    int Nested (int inWord) const { return words[kEffectNestedFirstWord + inWord]; }
};

} // namespace

TEST (EffectCatalogue, NamesCountsAndSizes)
{
    struct Row { int kind; const char* name; int count; int blockCount; };
    // Kinds without an entry, and the numbers -1 and 1000, answer alike: the name "-" and two zero
    // counts. Kind 93 shows that the two counts are independent, with 2 parameters but no block
    // parameters.
    const Row rows[] = {
        { 10, "Reverb", 7, 12 }, { 22, "-", 0, 0 }, { 23, "Crush", 2, 12 }, { 29, "-", 0, 0 },
        { 34, "Param EQ", 10, 24 }, { 93, "Scratcher", 2, 0 }, { 98, "VocFlt", 5, 24 }, { 99, "Graph EQ", 10, 15 },
        { 5, "-", 0, 0 }, { -1, "-", 0, 0 }, { 1000, "-", 0, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.kind);
        EXPECT_STREQ (GetEffectTypeName (row.kind), row.name);
        EXPECT_EQ (GetEffectParamCount (row.kind, true), row.count);
        EXPECT_EQ (GetEffectBlockParamCount (row.kind), row.blockCount);
    }
    // The flag selects between two counts for one kind: 98 has 5 parameters with true and 10 with
    // false, while 34 has 10 and 0.
    EXPECT_EQ (GetEffectParamCount (98, false), 10);
    EXPECT_EQ (GetEffectParamCount (34, false), 0);
}

TEST (EffectCatalogue, ParameterWordsCodesAndMaxima)
{
    // Parameter order need not follow word order: parameter 0 of kind 28 sits in word 19 and
    // parameter 7 in word 12. Indices 10 and 11 give the bypass and dry/wet codes in place of a
    // word number.
    EXPECT_EQ (GetEffectParamBlockIndex (28, 0, true), 19);
    EXPECT_EQ (GetEffectParamBlockIndex (28, 7, true), 12);
    EXPECT_EQ (GetEffectParamBlockIndex (28, 8, true), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (28, 10, true), kBypassCode);
    EXPECT_EQ (GetEffectParamBlockIndex (28, 11, true), kDryWetCode);
    EXPECT_EQ (GetEffectParamBlockIndex (22, 4, true), 12); // bypass answers word 12
    EXPECT_EQ (GetEffectParamBlockIndex (93, 0, true), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (29, 0, true), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (98, 9, false), 23);
    EXPECT_EQ (GetEffectParamBlockIndex (34, 0, false), kNoParameterCode);
    EXPECT_EQ (GetEffectParamBlockIndex (34, 12, true), kNoParameterCode);

    // The maximum is the largest raw value of a parameter. A kind without parameters (22) and an
    // index past the count (9 of kind 10's 7) both give 0.
    EXPECT_EQ (GetEffectParamMax (23, 0), 15);
    EXPECT_EQ (GetEffectParamMax (23, 1), 9);
    EXPECT_EQ (GetEffectParamMax (32, 0), 1);  // clamp 2
    EXPECT_EQ (GetEffectParamMax (97, 0), 1);  // half
    EXPECT_EQ (GetEffectParamMax (34, 2), 1);  // switch
    EXPECT_EQ (GetEffectParamMax (34, 0), 16256);
    EXPECT_EQ (GetEffectParamMax (22, 0), 0);
    EXPECT_EQ (GetEffectParamMax (10, 9), 0);

    EXPECT_TRUE (IsEffectParamEditable (24, 0));
    EXPECT_FALSE (IsEffectParamEditable (24, 2));  // fixed switch
    EXPECT_FALSE (IsEffectParamEditable (24, 6));  // fixed continuous
    EXPECT_FALSE (IsEffectParamEditable (24, 7));  // past the count
}

TEST (EffectCatalogue, NormalisedReadings)
{
    // Raw words become fractions by a rule that depends on the parameter: 15 of 15 reads 1.0 for
    // kind 23, and 8128 of 16256 reads 0.5 for kind 32.
    EffectRecord record;
    record.SetNested (9, 15);
    EXPECT_FLOAT_EQ (GetEffectParamNormalised (record.words, 23, 0, true), 1.0f);
    record.SetNested (11, 5);
    // The raw 5 is clamped to 2, so a reading may exceed 1 even though GetEffectParamMax gives 1
    // for this parameter.
    EXPECT_FLOAT_EQ (GetEffectParamNormalised (record.words, 32, 0, true), 2.0f);
    record.SetNested (11, 1);
    EXPECT_FLOAT_EQ (GetEffectParamNormalised (record.words, 32, 0, true), 1.0f);
    record.SetNested (3, 1);
    EXPECT_FLOAT_EQ (GetEffectParamNormalised (record.words, 97, 0, true), 0.5f);
    record.SetNested (10, 8128);
    EXPECT_FLOAT_EQ (GetEffectParamNormalised (record.words, 32, 1, true), 0.5f);
    EXPECT_FLOAT_EQ (GetEffectParamNormalised (record.words, 32, 7, true), 0.0f);
}

TEST (EffectCatalogue, MenusFollowTheSlotKinds)
{
    std::vector<EffectMenuItem> menu;
    // An item's id is the base plus its kind, here 100 + 28 = 128, and the tick marks the kind
    // passed in as current.
    FillEffectTypeMenu (17, 28, menu, 100);
    ASSERT_EQ (menu.size(), 15u);
    EXPECT_EQ (menu[0].text, "-");
    EXPECT_EQ (menu[1].text, "Delay");
    EXPECT_EQ (menu[2].text, "Plate");
    EXPECT_EQ (menu[3].text, "Reverb");
    EXPECT_EQ (menu[1].id, 128);
    EXPECT_TRUE (menu[1].ticked);
    EXPECT_FALSE (menu[0].ticked);

    EXPECT_TRUE (IsEffectTypeExcluded (24, 16));
    EXPECT_FALSE (IsEffectTypeExcluded (24, 3));
    for (int slot : { 0, 16, 18, 40 })
        EXPECT_TRUE (IsEffectTypeExcluded (29, slot));
    EXPECT_EQ (GetEffectMenuKinds (0).size(), 19u);
    EXPECT_EQ (GetEffectMenuKinds (18).size(), 18u);

    std::vector<EffectMenuItem> slot;
    // With the flag set the slot menu has two entries, and the kinds move into the submenu of
    // "Change". With it clear the same 19 entries stand at the top level.
    FillEffectSlotMenu (3, slot, 500, true, 24);
    ASSERT_EQ (slot.size(), 2u);
    EXPECT_EQ (slot[0].text, "Disable");
    EXPECT_EQ (slot[0].id, 501);
    EXPECT_EQ (slot[1].text, "Change");
    EXPECT_EQ (slot[1].subItems.size(), 19u);
    // Emptied so that the size below counts the second call's items alone.
    slot.clear();
    FillEffectSlotMenu (3, slot, 500, false, 22);
    EXPECT_EQ (slot.size(), 19u);
}

TEST (EffectCatalogue, DefaultRecordsAndSettings)
{
    EffectRecord record;
    BuildDefaultEffectRecord (record.words, 2, 28, 1);
    EXPECT_EQ (record.words[0], 0x0101);
    // The shift binds before the or: 49 * 256 + 2 = 12546. Nested word 1 is packed the same way,
    // with the effect kind 28 in its high byte.
    EXPECT_EQ (record.words[1], 49 << 8 | 2);
    EXPECT_EQ (record.words[2], 40);
    EXPECT_EQ (record.words[3], 1);
    EXPECT_EQ (record.words[8], -1);
    EXPECT_EQ (record.words[9], 0);
    EXPECT_EQ (record.Nested (0), 0x0103);
    EXPECT_EQ (record.Nested (1), 28 << 8 | 2);
    EXPECT_EQ (record.Nested (2), 21);
    EXPECT_EQ (record.Nested (3), -1);
    EXPECT_EQ (record.Nested (16), 8192);
    EXPECT_EQ (record.Nested (18), 1);
    EXPECT_EQ (record.Nested (17), 0);

    EffectRecord scratcher;
    BuildDefaultEffectRecord (scratcher.words, 0, 93, 1);
    // Kind 93 gets an outer record, but its nested words stay at zero.
    for (int w = kEffectNestedFirstWord; w < kEffectRecordWords; ++w)
        EXPECT_EQ (scratcher.words[w], 0);

    EffectRecord reverb;
    // The return value is the wet amount, and the same number is stored in word 9. 4876 is about
    // 0.3 of the full 16256.
    EXPECT_EQ (BuildDefaultEffectSetting (10, 18, 2, reverb.words), 4876);
    EXPECT_EQ (reverb.words[0] & 0xFF, 2);
    EXPECT_EQ (reverb.words[1] & 0xFF, 2);
    EXPECT_EQ (reverb.words[9], 4876);

    EffectRecord chorus;
    EXPECT_EQ (BuildDefaultEffectSetting (94, 5, 0, chorus.words), 8128);
    EXPECT_EQ (chorus.words[0] & 0xFF, 1);
    EXPECT_EQ (chorus.Nested (3), 1);
    EXPECT_EQ (chorus.Nested (5), 8128); // kept from the default record
    EXPECT_EQ (chorus.Nested (6), 1885);
    // Adjusting changes a record that is already filled, so it has to come after the build.
    AdjustDefaultEffectRecord (94, chorus.words);
    EXPECT_EQ (chorus.Nested (8), 5722);

    EffectRecord eq;
    BuildDefaultEffectRecord (eq.words, 0, 34, 1);
    AdjustDefaultEffectRecord (34, eq.words);
    EXPECT_EQ (eq.Nested (19), 1);
    EXPECT_EQ (eq.Nested (21), 0);
    EXPECT_EQ (eq.Nested (22), 1);
    EXPECT_EQ (GetDefaultDryWet (40), 8128);
    EXPECT_EQ (GetDefaultDryWet (23), 16256);
}

TEST (EffectCatalogue, HostParameterIdBases)
{
    // With true, neighbouring slots lie 12 ids apart and the second set starts 16 * 12 = 192
    // later, at 527. Slot 15 of that set is therefore 527 + 15 * 12 = 707. With false the step is
    // 16, so slot 3 adds 48.
    EXPECT_EQ (GetEffectParamIdBase (0, 0, true), 335);
    EXPECT_EQ (GetEffectParamIdBase (15, 1, true), 527 + 180);
    EXPECT_EQ (GetEffectParamIdBase (3, 0, false), 2407 + 48);
    // Slot 16 with 1 and slot 17 with 0 share one base, 335 + 33 * 12 = 731. An answer of 0 means
    // that the combination has no ids.
    EXPECT_EQ (GetEffectParamIdBase (16, 1, true), 731);
    EXPECT_EQ (GetEffectParamIdBase (17, 0, true), 731);
    EXPECT_EQ (GetEffectParamIdBase (17, 1, true), 0);
    EXPECT_EQ (GetEffectParamIdBase (18, 1, false), 2967);
    EXPECT_EQ (GetEffectParamIdBase (19, 0, true), 0);
    EXPECT_EQ (GetEffectParamIdBase (2, 2, true), 0);
    EXPECT_EQ (GetEffectAltParamIdBase (1, 1), 3583);
    EXPECT_EQ (GetEffectAltParamIdBase (16, 0), 0);
}

TEST (CurveMaps, StatedPointsAndInverse)
{
    EXPECT_FLOAT_EQ (CurveMapToTime (1.0f), 13600.0f);
    // Half the input gives 13600 / 128 = 106.25, so the curve falls steeply below the top.
    EXPECT_FLOAT_EQ (CurveMapToTime (0.5f), 106.25f);
    EXPECT_FLOAT_EQ (CurveMapToTime (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (CurveMapLookup (1.0f / 14.0f), 0.00513823098f);
    EXPECT_NEAR (CurveMapInverse (0.00513823098f), 1.0f / 14.0f, 1e-6);
    // Input outside the curve is pinned to its ends, and NaN reads as 0.
    EXPECT_EQ (CurveMapInverse (0.0f), 0.0f);
    EXPECT_EQ (CurveMapInverse (2.0f), 1.0f);
    EXPECT_EQ (CurveMapInverse (std::nanf ("")), 0.0f);
    // The points run from 0 to about 0.999, and the round trip has to return each x within 2e-5.
    for (float x = 0.0f; x <= 1.0f; x += 0.037f)
        EXPECT_NEAR (CurveMapInverse (CurveMapLookup (x)), x, 2e-5) << x;
}

// Value variant getters and its conversion into a TypedValue.

#include "engine/program/typed_value.h"
#include "engine/program/value_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

int64_t Int64Of(const ValueVariant& inValue)
{
    int64_t result = -777;
    EXPECT_EQ(inValue.GetInt64(&result), 0);
    return result;
}

template <typename T>
T ValueBytes(const TypedValue& inValue)
{
    T result;
    std::memcpy(&result, inValue.mBytes, sizeof(T));
    return result;
}

} // namespace

TEST(ValueVariant, NumericGettersConvertEveryNumericKind)
{
    struct Case
    {
        ValueVariant value;
        float asFloat;
        double asDouble;
        int64_t asInt64;
    };
    const Case cases[] = {
        {ValueVariant(true), 1.0f, 1.0, 1},
        {ValueVariant(false), 0.0f, 0.0, 0},
        {ValueVariant(int64_t{-42}), -42.0f, -42.0, -42},
        {ValueVariant(int64_t{1} << 40), 1099511627776.0f, 1099511627776.0, int64_t{1} << 40},
        {ValueVariant(2.9f), 2.9f, static_cast<double>(2.9f), 2},
        {ValueVariant(-2.9f), -2.9f, static_cast<double>(-2.9f), -2},
        {ValueVariant(0.75), 0.75f, 0.75, 0},
        {ValueVariant(-1e6), -1e6f, -1e6, -1000000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value.GetKind());
        float f = 0.0f;
        double d = 0.0;
        EXPECT_EQ(c.value.GetFloat(&f), 0);
        EXPECT_EQ(c.value.GetDouble(&d), 0);
        EXPECT_FLOAT_EQ(f, c.asFloat);
        EXPECT_DOUBLE_EQ(d, c.asDouble);
        EXPECT_EQ(Int64Of(c.value), c.asInt64);
        std::string s = "kept";
        EXPECT_EQ(c.value.GetString(&s), -1);
        EXPECT_EQ(s, "kept");
    }
}

TEST(ValueVariant, StringAnswersOnlyGetString)
{
    const ValueVariant text(std::string("Kick 01.wav"));
    EXPECT_EQ(text.GetKind(), kValueVariantKind_STRING);
    float f = 5.0f;
    double d = 5.0;
    int64_t i = 5;
    EXPECT_EQ(text.GetFloat(&f), -1);
    EXPECT_EQ(text.GetDouble(&d), -1);
    EXPECT_EQ(text.GetInt64(&i), -1);
    EXPECT_EQ(f, 5.0f);
    EXPECT_EQ(d, 5.0);
    EXPECT_EQ(i, 5);
    std::string s;
    EXPECT_EQ(text.GetString(&s), 0);
    EXPECT_EQ(s, "Kick 01.wav");

    TypedValue typed;
    typed.mKind = 3;
    EXPECT_EQ(text.ConvertTo(8, &typed), -1);
    EXPECT_EQ(typed.mKind, 3);
}

TEST(ValueVariant, OutOfRangeNumbersStayDefined)
{
    EXPECT_EQ(Int64Of(ValueVariant(std::numeric_limits<double>::quiet_NaN())), 0);
    EXPECT_EQ(Int64Of(ValueVariant(1e30)), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Int64Of(ValueVariant(-1e30f)), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Int64Of(ValueVariant(std::numeric_limits<double>::infinity())), std::numeric_limits<int64_t>::max());
    float f = 0.0f;
    EXPECT_EQ(ValueVariant(1e300).GetFloat(&f), 0);
    EXPECT_TRUE(std::isinf(f) && f > 0);
    EXPECT_EQ(ValueVariant(-1e300).GetFloat(&f), 0);
    EXPECT_TRUE(std::isinf(f) && f < 0);
}

TEST(ValueVariant, SettersChangeTheKind)
{
    ValueVariant v;
    EXPECT_EQ(v.GetKind(), kValueVariantKind_BOOL);
    EXPECT_EQ(Int64Of(v), 0);
    v.SetString("x");
    v.SetInt64(7);
    EXPECT_EQ(v.GetKind(), kValueVariantKind_INT64);
    EXPECT_EQ(Int64Of(v), 7);
    v.SetDouble(-3.5);
    EXPECT_EQ(Int64Of(v), -3);
    v.SetBool(true);
    EXPECT_EQ(Int64Of(v), 1);
}

TEST(ValueVariant, ConvertToEveryTypedValueKind)
{
    struct Case
    {
        int32_t requested;
        int32_t kind;
    };
    const ValueVariant integer(int64_t{70000});
    const Case cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 6}, {5, 7}, {6, 6}, {7, 7}, {8, 8}, {9, 9}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requested);
        TypedValue typed;
        std::memset(typed.mBytes, 0xCC, 8);
        typed.mLength = 99;
        ASSERT_EQ(integer.ConvertTo(c.requested, &typed), 0);
        EXPECT_EQ(typed.mKind, c.kind);
        EXPECT_EQ(typed.mLength, 0);
        switch (c.kind)
        {
        case 0: EXPECT_EQ(typed.mBytes[0], 70000 & 0xFF); break;
        case 2:
        case 3: EXPECT_EQ(ValueBytes<uint16_t>(typed), 4464); break;
        case 6:
        case 7: EXPECT_EQ(ValueBytes<int64_t>(typed), 70000); break;
        case 8: EXPECT_EQ(ValueBytes<float>(typed), 70000.0f); break;
        case 9: EXPECT_EQ(ValueBytes<double>(typed), 70000.0); break;
        default: FAIL();
        }
    }
}

TEST(ValueVariant, ConvertToFromFloatBoolAndUnknownKinds)
{
    TypedValue typed;
    ASSERT_EQ(ValueVariant(-2.9f).ConvertTo(6, &typed), 0);
    EXPECT_EQ(ValueBytes<int64_t>(typed), -2);
    ASSERT_EQ(ValueVariant(true).ConvertTo(9, &typed), 0);
    EXPECT_EQ(ValueBytes<double>(typed), 1.0);
    ASSERT_EQ(ValueVariant(0.1).ConvertTo(8, &typed), 0);
    EXPECT_EQ(ValueBytes<float>(typed), 0.1f);
    ASSERT_EQ(ValueVariant(int64_t{-1}).ConvertTo(2, &typed), 0);
    EXPECT_EQ(ValueBytes<uint16_t>(typed), 0xFFFF);

    for (int32_t kind : {10, 11, -1, 42})
    {
        TypedValue untouched;
        untouched.mKind = 5;
        untouched.mLength = 3;
        EXPECT_EQ(ValueVariant(int64_t{1}).ConvertTo(kind, &untouched), 0);
        EXPECT_EQ(untouched.mKind, 5);
        EXPECT_EQ(untouched.mLength, 3);
    }
}

TEST(TypedValue, CopyBytesNeedsRoomForTheKind)
{
    TypedValue typed;
    ASSERT_EQ(ValueVariant(1.5f).ConvertTo(8, &typed), 0);
    uint8_t small[3] = {9, 9, 9};
    EXPECT_EQ(typed.CopyBytes(small, 3), -1);
    for (uint8_t b : small)
        EXPECT_EQ(b, 9);
    uint8_t wide[8];
    std::memset(wide, 9, sizeof(wide));
    EXPECT_EQ(typed.CopyBytes(wide, 8), 0);
    float copied;
    std::memcpy(&copied, wide, 4);
    EXPECT_EQ(copied, 1.5f);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(wide[i], 0);

    TypedValue invalid;
    EXPECT_EQ(invalid.CopyBytes(wide, 8), -1);

    const char text[] = "abc";
    TypedValue bytes;
    bytes.mKind = kTypedValueKind_BYTES;
    bytes.mLength = 3;
    bytes.mPointer = text;
    char out[4] = {1, 1, 1, 1};
    EXPECT_EQ(bytes.CopyBytes(out, 4), 0);
    EXPECT_STREQ(out, "abc");
}

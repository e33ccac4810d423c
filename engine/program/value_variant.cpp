#include "engine/program/value_variant.h"

#include <cfloat>
#include <cstring>
#include <limits>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

int64_t TruncateToInt64(double inValue)
{
    // 2^63 is exact in a double; anything at or above it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (inValue != inValue)
        return 0;
    if (inValue >= kLimit)
        return INT64_MAX;
    if (inValue < -kLimit)
        return INT64_MIN;
    return static_cast<int64_t>(inValue);
}

float NarrowToFloat(double inValue)
{
    // A double beyond the float range becomes an infinity (NaN stays NaN).
    if (inValue > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (inValue < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(inValue);
}

} // namespace

ValueVariant::ValueVariant() : mKind(kValueVariantKind_BOOL)
{
    std::memset(mValue.bytes, 0, sizeof(mValue.bytes));
}

ValueVariant::ValueVariant(bool inValue) : ValueVariant() { SetBool(inValue); }
ValueVariant::ValueVariant(int64_t inValue) : ValueVariant() { SetInt64(inValue); }
ValueVariant::ValueVariant(float inValue) : ValueVariant() { SetFloat(inValue); }
ValueVariant::ValueVariant(double inValue) : ValueVariant() { SetDouble(inValue); }
ValueVariant::ValueVariant(const std::string& inValue) : ValueVariant() { SetString(inValue); }

void ValueVariant::SetBool(bool inValue)
{
    std::memset(mValue.bytes, 0, sizeof(mValue.bytes));
    mKind = kValueVariantKind_BOOL;
    mValue.asBool = inValue;
}

void ValueVariant::SetInt64(int64_t inValue)
{
    mKind = kValueVariantKind_INT64;
    mValue.asInt64 = inValue;
}

void ValueVariant::SetFloat(float inValue)
{
    std::memset(mValue.bytes, 0, sizeof(mValue.bytes));
    mKind = kValueVariantKind_FLOAT;
    mValue.asFloat = inValue;
}

void ValueVariant::SetDouble(double inValue)
{
    mKind = kValueVariantKind_DOUBLE;
    mValue.asDouble = inValue;
}

void ValueVariant::SetString(const std::string& inValue)
{
    std::memset(mValue.bytes, 0, sizeof(mValue.bytes));
    mKind = kValueVariantKind_STRING;
    mString = inValue;
}

int32_t ValueVariant::GetFloat(float* outValue) const
{
    switch (mKind)
    {
    case kValueVariantKind_BOOL: *outValue = mValue.asBool ? 1.0f : 0.0f; return 0;
    case kValueVariantKind_INT64: *outValue = static_cast<float>(mValue.asInt64); return 0;
    case kValueVariantKind_FLOAT: *outValue = mValue.asFloat; return 0;
    case kValueVariantKind_DOUBLE: *outValue = NarrowToFloat(mValue.asDouble); return 0;
    default: return -1;
    }
}

int32_t ValueVariant::GetDouble(double* outValue) const
{
    switch (mKind)
    {
    case kValueVariantKind_BOOL: *outValue = mValue.asBool ? 1.0 : 0.0; return 0;
    case kValueVariantKind_INT64: *outValue = static_cast<double>(mValue.asInt64); return 0;
    case kValueVariantKind_FLOAT: *outValue = mValue.asFloat; return 0;
    case kValueVariantKind_DOUBLE: *outValue = mValue.asDouble; return 0;
    default: return -1;
    }
}

int32_t ValueVariant::GetInt64(int64_t* outValue) const
{
    switch (mKind)
    {
    case kValueVariantKind_BOOL: *outValue = mValue.asBool ? 1 : 0; return 0;
    case kValueVariantKind_INT64: *outValue = mValue.asInt64; return 0;
    case kValueVariantKind_FLOAT: *outValue = TruncateToInt64(mValue.asFloat); return 0;
    case kValueVariantKind_DOUBLE: *outValue = TruncateToInt64(mValue.asDouble); return 0;
    default: return -1;
    }
}

int32_t ValueVariant::GetString(std::string* outValue) const
{
    if (mKind != kValueVariantKind_STRING)
        return -1;
    *outValue = mString;
    return 0;
}

int32_t ValueVariant::ConvertTo(int32_t inKind, TypedValue* outValue) const
{
    if (mKind == kValueVariantKind_STRING)
        return -1;

    TypedValue result;
    result.mLength = 0;
    switch (inKind)
    {
    case 0:
    case 1:
    {
        int64_t integer = 0;
        GetInt64(&integer);
        result.mKind = 0;
        result.mBytes[0] = static_cast<uint8_t>(integer & 0xFF);
        break;
    }
    case 2:
    case 3:
    {
        int64_t integer = 0;
        GetInt64(&integer);
        const uint16_t low = static_cast<uint16_t>(integer & 0xFFFF);
        result.mKind = inKind;
        std::memcpy(result.mBytes, &low, sizeof(low));
        break;
    }
    case 4:
    case 5:
    case 6:
    case 7:
    {
        int64_t integer = 0;
        GetInt64(&integer);
        result.mKind = (inKind == 4 || inKind == 6) ? 6 : 7;
        std::memcpy(result.mBytes, &integer, sizeof(integer));
        break;
    }
    case kTypedValueKind_FLOAT:
    {
        float number = 0.0f;
        GetFloat(&number);
        result.mKind = kTypedValueKind_FLOAT;
        std::memcpy(result.mBytes, &number, sizeof(number));
        break;
    }
    case kTypedValueKind_DOUBLE:
    {
        double number = 0.0;
        GetDouble(&number);
        result.mKind = kTypedValueKind_DOUBLE;
        std::memcpy(result.mBytes, &number, sizeof(number));
        break;
    }
    default:
        return 0;
    }
    *outValue = result;
    return 0;
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once

// Small tagged value (bool, 64-bit integer, float, double, string) with
// typed getters and a conversion into the engine's TypedValue.
//
// Thread contract: plain value type, used on the message thread (its string
// allocates).

#include "engine/program/typed_value.h"

#include <cstdint>
#include <string>

namespace CORVANE_ZELKO_NUVO
{

enum ValueVariantKind
{
    kValueVariantKind_BOOL = 0,
    kValueVariantKind_INT64 = 1,
    kValueVariantKind_FLOAT = 2,
    kValueVariantKind_DOUBLE = 3,
    kValueVariantKind_STRING = 4
};

class ValueVariant
{
public:
    ValueVariant();
    explicit ValueVariant(bool inValue);
    explicit ValueVariant(int64_t inValue);
    explicit ValueVariant(float inValue);
    explicit ValueVariant(double inValue);
    explicit ValueVariant(const std::string& inValue);

    void SetBool(bool inValue);
    void SetInt64(int64_t inValue);
    void SetFloat(float inValue);
    void SetDouble(double inValue);
    void SetString(const std::string& inValue);

    int32_t GetKind() const { return mKind; }

    // Each getter returns 0, or -1 without touching the output when the kind
    // does not fit (a string for the numeric getters, a number for GetString).
    int32_t GetFloat(float* outValue) const;
    int32_t GetDouble(double* outValue) const;
    // Floats and doubles truncate toward zero; NaN gives 0 and values beyond
    // the 64-bit range saturate.
    int32_t GetInt64(int64_t* outValue) const;
    int32_t GetString(std::string* outValue) const;

    // Writes a TypedValue of length 0 for TypedValue kind inKind: 0 or 1 ->
    // kind 0 with the integer's low byte; 2 / 3 -> kind 2 / 3 with its low
    // 16 bits; 4 or 6 -> kind 6 and 5 or 7 -> kind 7 with the whole integer;
    // 8 -> the float; 9 -> the double. Any other kind writes nothing and
    // returns 0; a string returns -1.
    int32_t ConvertTo(int32_t inKind, TypedValue* outValue) const;

private:
    int32_t mKind;
    union
    {
        bool asBool;
        int64_t asInt64;
        float asFloat;
        double asDouble;
        uint8_t bytes[8];
    } mValue;
    std::string mString;
};

} // namespace CORVANE_ZELKO_NUVO

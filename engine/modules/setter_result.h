#pragma once
// What a module's parameter setter produced: the display value and unit and
// the (field id, value) pairs it reports, handed out through the registry's
// setter signature by WriteSetterResult.
//
// Thread contract: plain value type; any thread.

#include "core/module_type_registry.h"
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

struct SetterResult
{
    bool changed = false;
    bool hasDisplay = false;
    float display = 0.0f;
    bool hasUnit = false;
    ParameterUnitCode unit = 0;
    int32_t pairCount = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};

    void AddPair (int32_t inField, int32_t inValue)
    {
        if (pairCount < kMaxModuleFieldUpdates)
        {
            ids[pairCount] = inField;
            values[pairCount] = inValue;
            ++pairCount;
        }
    }
    void Display (float inValue, ParameterUnitCode inUnit)
    {
        hasDisplay = true;
        display = inValue;
        SetUnit (inUnit);
    }
    void SetUnit (ParameterUnitCode inUnit)
    {
        hasUnit = true;
        unit = inUnit;
    }
};

// Copies a setter's result to the registry setter's outputs (each may be null).
inline void WriteSetterResult (const SetterResult& inResult, float* outDisplayValue, ParameterUnitCode* outUnitCode,
                               int32_t* outFieldIds, int32_t* outFieldValues)
{
    if (! inResult.changed)
        return;
    if (inResult.hasDisplay && outDisplayValue != nullptr)
        *outDisplayValue = inResult.display;
    if (inResult.hasUnit && outUnitCode != nullptr)
        *outUnitCode = inResult.unit;
    if (outFieldIds == nullptr || outFieldValues == nullptr)
        return;
    for (int32_t i = 0; i < inResult.pairCount; ++i)
    {
        outFieldIds[i] = inResult.ids[i];
        outFieldValues[i] = inResult.values[i];
    }
}

} // namespace CORVANE_ZELKO_NUVO

// Declares a module's setter (Name_SetParameter) and loader
// (Name_LoadRecord) with the registry's signatures; parameter_table.h
// defines them.
#define VEK_DECLARE_MODULE_SETTER(Name)                                                                   \
    void Name##_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,            \
                             ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues, \
                             void* ioRuntimeRecord, KernelGlobals* inGlobals);

#define VEK_DECLARE_MODULE_LOADER(Name)                                                                   \
    void Name##_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,       \
                           KernelGlobals* inGlobals);

#define VEK_DECLARE_MODULE_PARAMETERS(Name) VEK_DECLARE_MODULE_SETTER(Name) VEK_DECLARE_MODULE_LOADER(Name)

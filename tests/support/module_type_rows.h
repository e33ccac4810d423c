#pragma once
// What every module type look-up answers for an id with no row (outside the
// table, an empty row, or any id before a table is installed).

#include <gtest/gtest.h>
#include "core/module_type_registry.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO::test {

inline void ExpectEmptyModuleTypeRow (int32_t inTypeId)
{
    SCOPED_TRACE (inTypeId);
    EXPECT_STREQ (GetModuleTypeName (inTypeId), "");
    EXPECT_EQ (GetModuleTypeTag (inTypeId), nullptr);
    EXPECT_STREQ (GetModuleTypePrefix (inTypeId), "");
    EXPECT_EQ (GetModuleRecordSize (inTypeId), 0);
    EXPECT_EQ (GetModuleInputPinCount (inTypeId), 0);
    EXPECT_EQ (GetModuleOutputPinCount (inTypeId), 0);
    EXPECT_EQ (GetModuleOutputPinKind (inTypeId, 0), -1);
    EXPECT_EQ (GetModuleProcessGroup (inTypeId), kModuleProcessGroupNone);
    EXPECT_EQ (GetModuleInputPinName (inTypeId, 0), nullptr);
    EXPECT_EQ (GetModuleParamName (inTypeId, 3), nullptr);
    EXPECT_EQ (GetModuleParamNameCount (inTypeId), 0);
    EXPECT_EQ (GetModuleParameterSetter (inTypeId), static_cast<ModuleParameterSetter> (&EmptySlotFunction));
    EXPECT_EQ (GetModuleRecordLoader (inTypeId), static_cast<ModuleRecordLoader> (&EmptySlotFunction));
    EXPECT_FALSE (IsInsertEffectType (inTypeId));
    EXPECT_EQ (GetModuleFieldLimit (inTypeId), 0);
    int32_t ids[kMaxModuleFieldUpdates] = { 6, 8, 0, 9 };
    int32_t values[kMaxModuleFieldUpdates] = { 1, 2, 0, 3 };
    EXPECT_EQ (BoundModuleFieldUpdates (inTypeId, ids, values), 3) << "no word lies in an empty row's record";
}

} // namespace CORVANE_ZELKO_NUVO::test

// The module type look-ups the core answers, with no module library linked:
// empty rows until a table installs its columns, then the table's rows, and
// an empty row for every id outside the table whatever is installed.
#include <gtest/gtest.h>
#include "core/module_type_registry.h"
#include "support/module_type_rows.h"

#include <array>
#include <string>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Builds a small module type table by hand and checks what the registry look-ups return before it
// is installed, while it is installed and after it is removed. FakeTable owns the column arrays,
// Columns() lends out pointers to them, and InstallModuleTypeColumns makes the look-ups read them.
// The installed table is state shared by the whole process, so the checks depend on their order
// and the test ends by uninstalling. ProbeSetter supplies known field updates, so the filtering
// around a setter call can be observed.
constexpr int kProbe = 7;        // a module with a runtime record
constexpr int kCarried = 40;     // an insert effect, carried in an Effect record

// Echoes its inputs, so a caller can tell that the raw value and the parameter index arrived in
// the right places: raw 500 with index 4 gives display 500 and unit 4.
void ProbeSetter (int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue, ParameterUnitCode* outUnitCode,
                  int32_t* outFieldIds, int32_t* outFieldValues, void*, KernelGlobals*)
{
    *outDisplayValue = static_cast<float> (inRawValue);
    *outUnitCode = inParamIndex;
    // One word inside the 16-word record, one past its end, one in its header.
    outFieldIds[0] = 8;
    outFieldValues[0] = inRawValue;
    outFieldIds[1] = 16;
    outFieldValues[1] = 1;
    outFieldIds[2] = 2;
    outFieldValues[2] = 1;
}

const char* const kProbePins[] = { "In" };
const char* const kProbeParams[] = { "Level", "Pan" };

struct FakeTable
{
    // The arrays declared without an initialiser are filled here first, because their elements
    // would otherwise be indeterminate. Only then are the two used rows written over the fill.
    FakeTable()
    {
        tags.fill (nullptr);
        names.fill ("");
        prefixes.fill ("");
        // The setter and loader columns have different function types; the element type of each
        // array selects the matching EmptySlotFunction.
        setters.fill (&EmptySlotFunction);
        loaders.fill (&EmptySlotFunction);
        processGroups.fill (kModuleProcessGroupNone);
        tags[kProbe] = "PRB";
        names[kProbe] = "Probe";
        prefixes[kProbe] = "prb";
        recordSizes[kProbe] = 64;
        inputPinCounts[kProbe] = 1;
        // Output pin counts are packed eight types to a word, four bits each. Type 7 lands in word
        // 0 at shift 28, and the OR leaves the other seven counts alone.
        outputPinCounts[kProbe / 8] |= 2u << (4 * (kProbe % 8));
        // Three bits per pin, with pin 0 lowest, so pin 1 starts at bit 3.
        outputPinKinds[kProbe] = kPinKind_AUDIO | (kPinKind_CONTROL << 3);
        inputPinNames[kProbe] = { kProbePins, 1 };
        parameterNames[kProbe] = { kProbeParams, 2 };
        processGroups[kProbe] = 2;
        setters[kProbe] = &ProbeSetter;
        tags[kCarried] = "CAR";
        names[kCarried] = "Carried";
        processGroups[kCarried] = 4;
    }

    // The result points into this object, which must outlive its installation. The order must
    // match the members of ModuleTypeColumns: neighbouring columns can share a type, so a swap
    // could still compile.
    ModuleTypeColumns Columns() const
    {
        return { tags.data(), names.data(), prefixes.data(), recordSizes.data(), inputPinCounts.data(),
                 outputPinCounts.data(), outputPinKinds.data(), inputPinNames.data(), outputPinNames.data(),
                 processGroups.data(), parameterNames.data(), setters.data(), loaders.data() };
    }

    std::array<const char*, kModuleTypeCount> tags, names, prefixes;
    std::array<int32_t, kModuleTypeCount> recordSizes {};
    std::array<uint8_t, kModuleTypeCount> inputPinCounts {};
    // Rounded up so that a last, partly filled group of eight types still has a word.
    std::array<uint32_t, (kModuleTypeCount + 7) / 8> outputPinCounts {};
    std::array<uint32_t, kModuleTypeCount> outputPinKinds {};
    std::array<ModuleNameList, kModuleTypeCount> inputPinNames {}, outputPinNames {}, parameterNames {};
    std::array<uint8_t, kModuleTypeCount> processGroups;
    std::array<ModuleParameterSetter, kModuleTypeCount> setters;
    std::array<ModuleRecordLoader, kModuleTypeCount> loaders;
};

TEST (ModuleTypeLookups, AnswerEmptyRowsUntilATableIsInstalledAndOutsideIt)
{
    for (int32_t type : { -1, 0, kProbe, kCarried, kModuleTypeCount - 1, kModuleTypeCount, 1000 })
        test::ExpectEmptyModuleTypeRow (type);
    EXPECT_EQ (FindModuleTypeByName ("Probe"), -1);

    const FakeTable table;
    const ModuleTypeColumns columns = table.Columns();
    InstallModuleTypeColumns (&columns);
    for (int32_t type : { -1, kModuleTypeCount, 1000, -1000 })
        test::ExpectEmptyModuleTypeRow (type);
    // Type 0 is inside the table but was never given a row, so it still has to read as empty.
    test::ExpectEmptyModuleTypeRow (0);

    EXPECT_STREQ (GetModuleTypeName (kProbe), "Probe");
    EXPECT_STREQ (GetModuleTypeTag (kProbe), "PRB");
    EXPECT_STREQ (GetModuleTypePrefix (kProbe), "prb");
    EXPECT_EQ (GetModuleRecordSize (kProbe), 64);
    EXPECT_EQ (GetModuleInputPinCount (kProbe), 1);
    EXPECT_EQ (GetModuleOutputPinCount (kProbe), 2);
    EXPECT_EQ (GetModuleOutputPinKind (kProbe, 1), kPinKind_CONTROL);
    // The probe has two output pins, so pin 2 is the first one out of range.
    EXPECT_EQ (GetModuleOutputPinKind (kProbe, 2), -1);
    EXPECT_STREQ (GetModuleInputPinName (kProbe, 0), "In");
    EXPECT_EQ (GetModuleInputPinName (kProbe, 1), nullptr);
    // Index 4 yields the second name, so the name list starts at parameter index 3; 2 and 5 fall
    // just outside it.
    EXPECT_STREQ (GetModuleParamName (kProbe, 4), "Pan");
    EXPECT_EQ (GetModuleParamName (kProbe, 2), nullptr);
    EXPECT_EQ (GetModuleParamName (kProbe, 5), nullptr);
    EXPECT_EQ (GetModuleParamNameCount (kProbe), 2);
    EXPECT_EQ (GetModuleProcessGroup (kProbe), 2);

    // By the table's own name (one pointer) or by an equal copy of it.
    EXPECT_EQ (FindModuleTypeByName (GetModuleTypeName (kProbe)), kProbe);
    EXPECT_EQ (FindModuleTypeByName (std::string ("Carried").c_str()), kCarried);
    EXPECT_EQ (FindModuleTypeByName ("Prob"), -1);
    EXPECT_EQ (FindModuleTypeByName (""), -1);
    EXPECT_EQ (FindModuleTypeByName (nullptr), -1);

    EXPECT_FALSE (IsInsertEffectType (kProbe));
    // The 64-byte record holds 16 four-byte words.
    EXPECT_EQ (GetModuleFieldLimit (kProbe), 16);
    EXPECT_TRUE (IsInsertEffectType (kCarried));
    // The table leaves this type's record size at 0, so the limit comes from the carried record's
    // constant instead.
    EXPECT_EQ (GetModuleFieldLimit (kCarried), kCarriedEffectRecordWords);

    // The setter runs, and only its word inside the record survives.
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    std::array<int32_t, 16> record {};
    // The null globals are fine here because ProbeSetter uses neither of its last two arguments.
    RunModuleParameterSetter (kProbe, 500, 4, &display, &unit, ids, values, record.data(), nullptr);
    EXPECT_EQ (display, 500.0f);
    EXPECT_EQ (unit, 4);
    EXPECT_EQ (ids[0], 8);
    EXPECT_EQ (values[0], 500);
    // Id 16 equals the field limit and id 2 lies in the header, so both are cleared to 0, which
    // leaves a single update to apply.
    EXPECT_EQ (ids[1], 0);
    EXPECT_EQ (ids[2], 0);
    EXPECT_EQ (ApplyModuleFieldUpdates (kProbe, record.data(), ids, values), 1);
    EXPECT_EQ (GetRecordInt (record.data(), 8), 500);

    // Must come before the table goes out of scope, since the installed columns point into its
    // arrays.
    InstallModuleTypeColumns (nullptr);
    test::ExpectEmptyModuleTypeRow (kProbe);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The one shape every module's parameter setter and record loader share.
// A module describes its words once, in a table of rows (the word, the
// record field it fills, how the raw word becomes the stored value and what
// is shown); the setter looks the word up and the loader walks the rows in
// table order over the stored words, so a reloaded record holds exactly what
// the live setter stored. Modules whose words are interpreted by a function
// of their own (clamps, derived fields) share the same setter and loader
// through that function instead.
//
// Thread contract: pure helpers on caller-owned records; any thread (setters
// run on the audio thread too). Nothing allocates, locks or calls virtually.

#include "engine/modules/effect_support.h"
#include "engine/modules/setter_result.h"
#include "engine/program/module_glue.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace CORVANE_ZELKO_NUVO
{

// A setter's result: display, unit and the fields it changed (each stored
// into the record and reported with its new bits).
class SetterReport
{
public:
    explicit SetterReport(void* ioRecord) : mRecord(ioRecord) { mResult.changed = true; }

    void Float(int32_t inField, float inValue)
    {
        SetRecordFloat(mRecord, inField, inValue);
        mResult.AddPair(inField, FloatBits(inValue));
    }
    void Int(int32_t inField, int32_t inValue)
    {
        SetRecordInt(mRecord, inField, inValue);
        mResult.AddPair(inField, inValue);
    }
    // A field the caller stored itself, reported with its bits as they stand.
    void Stored(int32_t inField) { mResult.AddPair(inField, GetRecordInt(mRecord, inField)); }
    void Display(float inValue, ParameterUnitCode inUnit) { mResult.Display(inValue, inUnit); }
    SetterResult& Result() { return mResult; }
    void Write(float* outDisplayValue, ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues)
    {
        WriteSetterResult(mResult, outDisplayValue, outUnitCode, outFieldIds, outFieldValues);
    }

private:
    void* mRecord;
    SetterResult mResult;
};

// What a row sees of the word being set.
struct ParameterInput
{
    int32_t raw;
    float x; // the raw word as the table's fraction
    void* record;
    KernelGlobals* globals;
};

enum class ParameterStore : uint8_t
{
    kFraction, // the fraction, or the row's value of it, as a float
    kRawInt,   // the raw word as an integer (a choice, a switch)
    kRawFloat, // the raw word as a float
    kOwn       // the row's own handler stores and shows
};

struct ParameterRow
{
    int32_t word;
    int32_t field;
    ParameterUnitCode unit;
    ParameterStore store;
    float (*value)(float inX);                                 // kFraction; null stores x
    float (*display)(float inX, const KernelGlobals* inGlobals); // kFraction; null shows the stored value
    void (*own)(SetterReport& ioReport, const ParameterInput& inInput); // kOwn
};

constexpr ParameterRow FractionRow(int32_t inWord, int32_t inField, ParameterUnitCode inUnit,
                                   float (*inValue)(float) = nullptr,
                                   float (*inDisplay)(float, const KernelGlobals*) = nullptr)
{
    return {inWord, inField, inUnit, ParameterStore::kFraction, inValue, inDisplay, nullptr};
}

constexpr ParameterRow RawIntRow(int32_t inWord, int32_t inField, ParameterUnitCode inUnit)
{
    return {inWord, inField, inUnit, ParameterStore::kRawInt, nullptr, nullptr, nullptr};
}

constexpr ParameterRow RawFloatRow(int32_t inWord, int32_t inField, ParameterUnitCode inUnit)
{
    return {inWord, inField, inUnit, ParameterStore::kRawFloat, nullptr, nullptr, nullptr};
}

constexpr ParameterRow OwnRow(int32_t inWord, void (*inOwn)(SetterReport&, const ParameterInput&))
{
    return {inWord, -1, 0, ParameterStore::kOwn, nullptr, nullptr, inOwn};
}

// A module's words: the rows in the order its loader runs them, and how a
// raw word becomes the fraction the rows see.
struct ParameterTable
{
    float (*fraction)(int32_t inRaw);
    const ParameterRow* rows;
    int32_t count;
};

template <size_t N>
constexpr ParameterTable MakeParameterTable(float (*inFraction)(int32_t), const ParameterRow (&inRows)[N])
{
    return {inFraction, inRows, static_cast<int32_t>(N)};
}

inline void ApplyParameterRow(const ParameterTable& inTable, const ParameterRow& inRow, int32_t inRaw,
                              void* ioRecord, KernelGlobals* inGlobals, SetterReport& ioReport)
{
    const float x = inTable.fraction(inRaw);
    switch (inRow.store)
    {
    case ParameterStore::kFraction:
    {
        const float value = inRow.value != nullptr ? inRow.value(x) : x;
        ioReport.Float(inRow.field, value);
        ioReport.Display(inRow.display != nullptr ? inRow.display(x, inGlobals) : value, inRow.unit);
        break;
    }
    case ParameterStore::kRawInt:
        ioReport.Int(inRow.field, inRaw);
        ioReport.Display(static_cast<float>(inRaw), inRow.unit);
        break;
    case ParameterStore::kRawFloat:
        ioReport.Float(inRow.field, static_cast<float>(inRaw));
        ioReport.Display(static_cast<float>(inRaw), inRow.unit);
        break;
    case ParameterStore::kOwn:
        inRow.own(ioReport, ParameterInput{inRaw, x, ioRecord, inGlobals});
        break;
    }
}

// One row's word, set with the row known at compile time: its functions are
// called directly (and may be inlined), as in a setter written out.
template <const ParameterTable& Table, int Index>
inline void ApplyParameterRowAt(int32_t inRaw, void* ioRecord, KernelGlobals* inGlobals, SetterReport& ioReport)
{
    constexpr ParameterRow row = Table.rows[Index];
    const float x = Table.fraction(inRaw);
    if constexpr (row.store == ParameterStore::kFraction)
    {
        float value = x;
        if constexpr (row.value != nullptr)
            value = row.value(x);
        ioReport.Float(row.field, value);
        if constexpr (row.display != nullptr)
            ioReport.Display(row.display(x, inGlobals), row.unit);
        else
            ioReport.Display(value, row.unit);
    }
    else if constexpr (row.store == ParameterStore::kRawInt)
    {
        ioReport.Int(row.field, inRaw);
        ioReport.Display(static_cast<float>(inRaw), row.unit);
    }
    else if constexpr (row.store == ParameterStore::kRawFloat)
    {
        ioReport.Float(row.field, static_cast<float>(inRaw));
        ioReport.Display(static_cast<float>(inRaw), row.unit);
    }
    else
    {
        row.own(ioReport, ParameterInput{inRaw, x, ioRecord, inGlobals});
    }
}

// Sets one word through the row that holds it.
using ParameterRowSetter = void (*)(int32_t inRaw, void* ioRecord, KernelGlobals* inGlobals, SetterReport& ioReport);

// Words a table can hold: 0 .. kParameterTableWords - 1.
constexpr int32_t kParameterTableWords = 32;

// Per table, built at compile time: each word's row (-1 for none) and each
// row's setter, so the setter finds and runs a row in one step, as the jump
// table of a written-out switch would.
template <const ParameterTable& Table>
struct ParameterTableDispatch
{
    template <size_t... Index>
    static constexpr std::array<ParameterRowSetter, sizeof...(Index)> MakeSetters(std::index_sequence<Index...>)
    {
        return {&ApplyParameterRowAt<Table, static_cast<int>(Index)>...};
    }

    // A word outside 0 .. kParameterTableWords - 1 indexes past the array,
    // which a constant table refuses to compile.
    static constexpr std::array<int8_t, kParameterTableWords> MakeRowOfWord()
    {
        std::array<int8_t, kParameterTableWords> rows{};
        for (int32_t word = 0; word < kParameterTableWords; ++word)
            rows[static_cast<size_t>(word)] = -1;
        for (int32_t i = 0; i < Table.count; ++i)
            rows[static_cast<size_t>(Table.rows[i].word)] = static_cast<int8_t>(i);
        return rows;
    }

    static constexpr std::array<ParameterRowSetter, static_cast<size_t>(Table.count)> kSetters =
        MakeSetters(std::make_index_sequence<static_cast<size_t>(Table.count)>{});
    static constexpr std::array<int8_t, kParameterTableWords> kRowOfWord = MakeRowOfWord();
};

// The body of a table's setter, once the word is known to have a row: kept
// out of line so that the word check below runs before any frame is set up.
template <const ParameterTable& Table>
[[gnu::noinline]] void SetParameterRowOfTable(int32_t inRow, int32_t inRawValue, float* outDisplayValue,
                                              ParameterUnitCode* outUnitCode, int32_t* outFieldIds,
                                              int32_t* outFieldValues, void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    SetterReport report(ioRuntimeRecord);
    ParameterTableDispatch<Table>::kSetters[static_cast<size_t>(inRow)](inRawValue, ioRuntimeRecord, inGlobals,
                                                                         report);
    report.Write(outDisplayValue, outUnitCode, outFieldIds, outFieldValues);
}

// The setter of a table: a word the table does not hold changes nothing.
template <const ParameterTable& Table>
inline void SetParameterFromTable(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                  ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                                  void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (ioRuntimeRecord == nullptr || inParamIndex < 0 || inParamIndex >= kParameterTableWords)
        return;
    const int32_t row = ParameterTableDispatch<Table>::kRowOfWord[static_cast<size_t>(inParamIndex)];
    if (row < 0)
        return;
    SetParameterRowOfTable<Table>(row, inRawValue, outDisplayValue, outUnitCode, outFieldIds, outFieldValues,
                                  ioRuntimeRecord, inGlobals);
}

// The loader of a table: every row in order over its stored word; words
// past the record are not read.
inline void LoadRecordFromTable(const ParameterTable& inTable, const void* inRecordAddress, int32_t inSizeWords,
                                void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    for (int32_t i = 0; i < inTable.count; ++i)
    {
        const ParameterRow& row = inTable.rows[i];
        if (row.word < 0 || row.word >= inSizeWords)
            continue;
        SetterReport report(ioRuntimeRecord);
        ApplyParameterRow(inTable, row, ReadLoaderWord(inRecordAddress, row.word), ioRuntimeRecord, inGlobals,
                          report);
    }
}

// Modules that interpret their words in a function of their own: it stores
// one word into the record, fills the result and says whether it knew it.
using ParameterApply = bool (*)(int32_t inRaw, int32_t inWord, void* ioRecord, const KernelGlobals* inGlobals,
                                SetterResult* outResult);

// The function is a template argument, so each module's setter calls it
// directly as a setter written out would; modules declare it inline, so the
// compiler folds it into the setter even though the loader calls it too.
template <ParameterApply Apply>
inline void SetParameterThrough(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,
                                ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,
                                void* ioRuntimeRecord, const KernelGlobals* inGlobals)
{
    if (ioRuntimeRecord == nullptr)
        return;
    SetterResult result;
    if (Apply(inRawValue, inParamIndex, ioRuntimeRecord, inGlobals, &result))
        WriteSetterResult(result, outDisplayValue, outUnitCode, outFieldIds, outFieldValues);
}

// One stored word through a module's function; a word outside the record
// is not read.
inline void LoadWordThrough(ParameterApply inApply, const void* inRecordAddress, int32_t inSizeWords, int32_t inWord,
                            void* ioRuntimeRecord, const KernelGlobals* inGlobals, SetterResult* ioScratch)
{
    if (inWord >= 0 && inWord < inSizeWords)
        inApply(ReadLoaderWord(inRecordAddress, inWord), inWord, ioRuntimeRecord, inGlobals, ioScratch);
}

// The loader of such a module: its function over stored words
// [inFirst, inLast], in order.
inline void LoadWordsThrough(ParameterApply inApply, const void* inRecordAddress, int32_t inSizeWords,
                             int32_t inFirst, int32_t inLast, void* ioRuntimeRecord,
                             const KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    SetterResult scratch;
    for (int32_t word = inFirst; word <= inLast; ++word)
        LoadWordThrough(inApply, inRecordAddress, inSizeWords, word, ioRuntimeRecord, inGlobals, &scratch);
}

// The same over listed words, for modules that load some words before
// others (a type before the values read against it).
inline void LoadListedWordsThrough(ParameterApply inApply, const void* inRecordAddress, int32_t inSizeWords,
                                   const int32_t* inWords, int inCount, void* ioRuntimeRecord,
                                   const KernelGlobals* inGlobals)
{
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr)
        return;
    SetterResult scratch;
    for (int i = 0; i < inCount; ++i)
        LoadWordThrough(inApply, inRecordAddress, inSizeWords, inWords[i], ioRuntimeRecord, inGlobals, &scratch);
}

} // namespace CORVANE_ZELKO_NUVO

// The registry's setter and loader of a module (Name_SetParameter,
// Name_LoadRecord), defined once here over the module's table or its
// parameter function; the module holds only the table or the function.
#define VEK_DEFINE_TABLE_SETTER(Name, Table)                                                                    \
    void Name##_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,                  \
                             ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,     \
                             void* ioRuntimeRecord, KernelGlobals* inGlobals)                                   \
    {                                                                                                           \
        SetParameterFromTable<Table>(inRawValue, inParamIndex, outDisplayValue, outUnitCode, outFieldIds,       \
                                     outFieldValues, ioRuntimeRecord, inGlobals);                               \
    }

#define VEK_DEFINE_TABLE_LOADER(Name, Table)                                                                    \
    void Name##_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,             \
                           KernelGlobals* inGlobals)                                                            \
    {                                                                                                           \
        LoadRecordFromTable(Table, inRecordAddress, inSizeWords, ioRuntimeRecord, inGlobals);                   \
    }

#define VEK_DEFINE_APPLY_SETTER(Name, Apply)                                                                    \
    void Name##_SetParameter(int32_t inRawValue, int32_t inParamIndex, float* outDisplayValue,                  \
                             ParameterUnitCode* outUnitCode, int32_t* outFieldIds, int32_t* outFieldValues,     \
                             void* ioRuntimeRecord, KernelGlobals* inGlobals)                                   \
    {                                                                                                           \
        SetParameterThrough<Apply>(inRawValue, inParamIndex, outDisplayValue, outUnitCode, outFieldIds,         \
                                   outFieldValues, ioRuntimeRecord, inGlobals);                                 \
    }

// The loader of a module whose stored words [First, Last] go through its
// parameter function in order.
#define VEK_DEFINE_APPLY_LOADER(Name, Apply, First, Last)                                                       \
    void Name##_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,             \
                           KernelGlobals* inGlobals)                                                            \
    {                                                                                                           \
        LoadWordsThrough(Apply, inRecordAddress, inSizeWords, First, Last, ioRuntimeRecord, inGlobals);         \
    }

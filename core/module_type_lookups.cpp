// The look-ups of the module type table; the columns are handed over by the
// table, which is defined above the core.
#include "core/module_type_registry.h"

#include <atomic>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// Null until InstallModuleTypeColumns stores a pointer, and each look-up takes that null as an
// empty row. Only the address is kept, so the columns must outlive every look-up.
std::atomic<const ModuleTypeColumns*> sModuleTypeColumns{nullptr};

// The columns when the table is loaded and the id names a row; null else.
const ModuleTypeColumns* ColumnsFor(int32_t inTypeId)
{
    // The acquire load pairs with the release store in InstallModuleTypeColumns: a thread that
    // sees the pointer also sees the columns written before it.
    const ModuleTypeColumns* columns = sModuleTypeColumns.load(std::memory_order_acquire);
    // One null test in the caller therefore covers both an uninstalled table and a bad id, and the
    // columns can then be indexed with inTypeId directly.
    return IsValidModuleTypeId(inTypeId) ? columns : nullptr;
}

const char* const kEmptyName = "";

// Needs an id already passed by ColumnsFor, since the list is indexed before anything is tested.
const char* GetListEntry(const ModuleNameList* inLists, int32_t inTypeId, int32_t inIndex)
{
    const ModuleNameList& list = inLists[inTypeId];
    if (list.names == nullptr || inIndex < 0 || inIndex >= list.count)
        return nullptr;
    return list.names[inIndex];
}

// The range is half-open: with a limit of 30 the ids 6 to 29 pass, and with a limit of 6 or less
// none does. Words 0 to 5 are out of reach.
bool IsFieldInRecord(int32_t inFieldId, int32_t inLimit)
{
    return inFieldId >= kFirstModuleFieldId && inFieldId < inLimit;
}

} // namespace

void InstallModuleTypeColumns(const ModuleTypeColumns* inColumns)
{
    // A look-up that has already loaded the previous pointer goes on reading through it, so
    // replaced columns must stay alive.
    sModuleTypeColumns.store(inColumns, std::memory_order_release);
}

const char* GetModuleTypeName(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? columns->names[inTypeId] : kEmptyName;
}

// Here null marks an absent type, and IsInsertEffectType relies on it; the name and prefix
// look-ups fall back to kEmptyName instead.
const char* GetModuleTypeTag(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? columns->tags[inTypeId] : nullptr;
}

const char* GetModuleTypePrefix(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? columns->prefixes[inTypeId] : kEmptyName;
}

int32_t GetModuleRecordSize(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? columns->recordSizes[inTypeId] : 0;
}

int32_t GetModuleInputPinCount(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? columns->inputPinCounts[inTypeId] : 0;
}

int32_t GetModuleOutputPinCount(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    if (columns == nullptr)
        return 0;
    // Eight types share a word, 4 bits each. Type 13 is in word 1, shifted down by 4 * 5 = 20.
    return static_cast<int32_t>((columns->outputPinCounts[inTypeId / 8] >> (4 * (inTypeId % 8))) & 0xF);
}

int32_t GetModuleOutputPinKind(int32_t inTypeId, int32_t inPin)
{
    // The count is 0 for a bad id or an uninstalled table, so every pin is refused then. That is
    // why the next line uses ColumnsFor without a null test.
    if (inPin < 0 || inPin >= GetModuleOutputPinCount(inTypeId))
        return -1;
    // Three bits per pin: pin 2 sits in bits 6 to 8, and the tenth pin ends at bit 29, so
    // kMaxModuleOutputPins fit in one word.
    return static_cast<int32_t>((ColumnsFor(inTypeId)->outputPinKinds[inTypeId] >> (3 * inPin)) & 7);
}

uint8_t GetModuleProcessGroup(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? columns->processGroups[inTypeId] : kModuleProcessGroupNone;
}

const char* GetModuleInputPinName(int32_t inTypeId, int32_t inPin)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? GetListEntry(columns->inputPinNames, inTypeId, inPin) : nullptr;
}

const char* GetModuleOutputPinName(int32_t inTypeId, int32_t inPin)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? GetListEntry(columns->outputPinNames, inTypeId, inPin) : nullptr;
}

const char* GetModuleParamName(int32_t inTypeId, int32_t inParamIndex)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    // Index 3 reads entry 0 of the list. Indices 0 to 2 turn negative, which GetListEntry answers
    // with null.
    return columns != nullptr ? GetListEntry(columns->parameterNames, inTypeId, inParamIndex - 3) : nullptr;
}

int32_t GetModuleParamNameCount(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    // This is a number of entries, not the highest index: a count of 5 means parameter indices 3
    // to 7.
    return columns != nullptr ? columns->parameterNames[inTypeId].count : 0;
}

ModuleParameterSetter GetModuleParameterSetter(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    // The fallback can be called like a real setter but leaves all outputs as they were. The cast
    // picks the template instance with the setter's signature.
    return columns != nullptr ? columns->setters[inTypeId] : static_cast<ModuleParameterSetter>(&EmptySlotFunction);
}

ModuleRecordLoader GetModuleRecordLoader(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    return columns != nullptr ? columns->loaders[inTypeId] : static_cast<ModuleRecordLoader>(&EmptySlotFunction);
}

int32_t FindModuleTypeByName(const char* inName)
{
    const ModuleTypeColumns* columns = sModuleTypeColumns.load(std::memory_order_acquire);
    // An empty name is refused before either pass, so it cannot match a row that has no name.
    if (columns == nullptr || inName == nullptr || inName[0] == 0)
        return -1;
    // Most callers pass the table's own name (GetModuleTypeName): a pointer
    // match answers them without a string comparison per type. Names are
    // unique, so it is the same answer.
    for (int32_t t = 0; t < kModuleTypeCount; ++t)
        if (columns->names[t] == inName)
            return t;
    // This pass serves callers holding their own copy of the text. strcmp needs every row's name
    // to be non-null, so a nameless row must not hold a null pointer.
    for (int32_t t = 0; t < kModuleTypeCount; ++t)
        if (std::strcmp(columns->names[t], inName) == 0)
            return t;
    return -1;
}

bool IsInsertEffectType(int32_t inTypeId)
{
    const ModuleTypeColumns* columns = ColumnsFor(inTypeId);
    if (columns == nullptr || columns->tags[inTypeId] == nullptr)
        return false;
    const uint8_t group = columns->processGroups[inTypeId];
    // A record size of 0 is not enough on its own: the group must also be 4 or 5, and the tag test
    // above has already refused absent types.
    return columns->recordSizes[inTypeId] == 0 && (group == 4 || group == 5);
}

int32_t GetModuleFieldLimit(int32_t inTypeId)
{
    if (IsInsertEffectType(inTypeId))
        return kCarriedEffectRecordWords;
    // Turns bytes into whole words: 120 bytes give 30, so 29 is the last field id. A trailing part
    // of a word is dropped, and a bad id gives 0.
    return GetModuleRecordSize(inTypeId) / 4;
}

int32_t BoundModuleFieldUpdates(int32_t inTypeId, int32_t* ioFieldIds, int32_t* ioFieldValues)
{
    const int32_t limit = GetModuleFieldLimit(inTypeId);
    int32_t cleared = 0;
    for (int i = 0; i < kMaxModuleFieldUpdates; ++i)
    {
        // Id 0 means an unused slot, so it is passed over and not counted as cleared.
        if (ioFieldIds[i] == 0 || IsFieldInRecord(ioFieldIds[i], limit))
            continue;
        // Slots are not closed up. With a limit of 30, ids 6, 0, 30, 12 become 6, 0, 0, 12 and the
        // result is 1, so a reader must look at all four slots.
        ioFieldIds[i] = 0;
        ioFieldValues[i] = 0;
        ++cleared;
    }
    return cleared;
}

int32_t ApplyModuleFieldUpdates(int32_t inTypeId, void* ioRuntimeRecord,
                                const int32_t* inFieldIds, const int32_t* inFieldValues)
{
    const int32_t limit = GetModuleFieldLimit(inTypeId);
    int32_t stored = 0;
    for (int i = 0; i < kMaxModuleFieldUpdates; ++i)
    {
        // Unused slots fail this test too, because 0 is below kFirstModuleFieldId. Pairs that
        // never went through BoundModuleFieldUpdates are held to the same limit.
        if (!IsFieldInRecord(inFieldIds[i], limit))
            continue;
        // Pairs are stored in slot order: if two name the same field, the later value stays and
        // both are counted.
        SetRecordInt(ioRuntimeRecord, inFieldIds[i], inFieldValues[i]);
        ++stored;
    }
    return stored;
}

void RunModuleParameterSetter(int32_t inTypeId, int32_t inRawValue, int32_t inParamIndex,
                              float* outDisplayValue, ParameterUnitCode* outUnitCode,
                              int32_t* outFieldIds, int32_t* outFieldValues,
                              void* ioRuntimeRecord, KernelGlobals* inGlobals)
{
    // The caller must give both arrays defined values beforehand, zeros for no update: a setter
    // may leave slots unwritten, as the empty one does, yet all four ids are read afterwards.
    GetModuleParameterSetter(inTypeId)(inRawValue, inParamIndex, outDisplayValue, outUnitCode,
                                       outFieldIds, outFieldValues, ioRuntimeRecord, inGlobals);
    // Has to follow the setter, whose pairs it checks. The pairs are not stored here;
    // ApplyModuleFieldUpdates does that.
    BoundModuleFieldUpdates(inTypeId, outFieldIds, outFieldValues);
}

} // namespace CORVANE_ZELKO_NUVO

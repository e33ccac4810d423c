/*
 * Describes the effect kinds a slot can hold and turns that description into menus, parameter
 * lookups and default records. One table, kKinds, drives most of it: a page position leads to a
 * word of the nested record, and the parameter's reading gives its scale and maximum. An effect
 * record is an array of 16-bit words with an outer header and, for kinds that have one, a nested
 * record starting at kEffectNestedFirstWord. Building a default runs in layers: zeroes, headers,
 * the kind's defaults, then dry/wet and the setting's extra values, so a later layer overrides an
 * earlier one. The tables are constant and the functions share no mutable state.
 */
#include "engine/program/effect_catalogue.h"

#include "core/module_type_registry.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {
namespace effect_catalogue {
namespace {

// The raw word that reads as 1.0 for continuous values, so 8128 reads as 0.5.
constexpr int kRawOne = 16256;
constexpr int kPageParameterCount = 10;
constexpr int kVocalFilterKind = 98;
constexpr int kScratcherKind = 93;
constexpr int kReverbKind = 29;
constexpr int kEffectTypeId = 49;
// Words available to the nested record. Reads and table writes are bounded by it, and the
// nestedSize of a kind must not exceed it.
constexpr int kNestedWordCount = kEffectRecordWords - kEffectNestedFirstWord;

// How a parameter's raw word reads.
enum Reading : uint8_t
{
    kContinuous, // word / 16256
    kSwitch,     // raw, maximum 1
    kSteps,      // word / n, maximum n
    kHalf,       // word x 0.5, maximum 1
    kClampTwo    // raw, 3 and above read 2; maximum 1
};

// One position on a kind's first page. The word counts from the start of the nested record, not of
// the whole effect record; -1 marks a position the table leaves unfilled.
struct Parameter
{
    int8_t word = -1;
    Reading reading = kContinuous;
    // Divisor and maximum for kSteps; the other readings ignore it.
    int8_t steps = 0;
    // Shown on the page but reported as not editable by IsEffectParamEditable; lookup, maximum and
    // reading work as for any other parameter.
    bool fixed = false;
};

constexpr Parameter C (int inWord) { return { static_cast<int8_t> (inWord), kContinuous, 0, false }; }
// Wraps another helper's result, keeping its word and reading, so Fixed (Switch (11)) is still a
// switch on word 11.
constexpr Parameter Fixed (Parameter inParameter) { return { inParameter.word, inParameter.reading, inParameter.steps, true }; }
constexpr Parameter Switch (int inWord) { return { static_cast<int8_t> (inWord), kSwitch, 0, false }; }
constexpr Parameter Steps (int inWord, int inSteps) { return { static_cast<int8_t> (inWord), kSteps, static_cast<int8_t> (inSteps), false }; }
constexpr Parameter Half (int inWord) { return { static_cast<int8_t> (inWord), kHalf, 0, false }; }
constexpr Parameter ClampTwo (int inWord) { return { static_cast<int8_t> (inWord), kClampTwo, 0, false }; }

// One word to write into a nested record, numbered from the nested start. A negative word ends a
// list.
struct NestedValue
{
    int8_t word;
    int16_t value;
};

constexpr int kMaxDefaults = 16;

// Everything known about one kind. For kind 23, page position 0 is word 9 read in 15 steps; its
// default 7 therefore reads as 7 / 15, about 0.47.
struct Kind
{
    int kind;
    const char* name;
    int parameterCount;
    // Written into the nested header as its size. 0 means the kind has no nested record at all,
    // and the builders then skip that part.
    int nestedSize;
    Parameter parameters[kPageParameterCount];
    // Words 0-2 hold the nested header, which is written first, so entries here must start at word
    // 3 or later or they would overwrite it.
    NestedValue defaults[kMaxDefaults];     // nested record words
    // Written after the defaults by BuildDefaultEffectSetting only. Kind 96 gets 8128 in word 3
    // from its defaults, then 7380 from here.
    NestedValue settingExtras[kMaxDefaults]; // further values of the default setting
};

// Needed at the end of every list: array elements left out of an initialiser are zero, which would
// read as "write 0 to word 0" and wipe part of the nested header.
constexpr NestedValue kEnd = { -1, 0 };

// clang-format off
const Kind kKinds[] = {
    { 10, "Reverb", 7, 12, { C (9), C (10), C (11), C (7), C (8), C (6), C (5) },
      { { 3, -1 }, { 4, 8128 }, { 5, 16256 }, { 6, 3000 }, { 7, 10000 }, { 8, 2000 }, { 9, 1500 }, { 10, 8000 }, { 11, 8000 }, kEnd }, { kEnd } },
    { 22, "-", 0, 7, {}, { { 3, -1 }, kEnd }, { kEnd } },
    { 23, "Crush", 2, 12, { Steps (9, 15), Steps (10, 9) },
      { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 9, 7 }, { 10, 2 }, kEnd }, { kEnd } },
    { 24, "Chorus", 7, 16, { C (9), C (10), Fixed (Switch (11)), C (12), C (13), C (14), Fixed (C (15)) },
      { { 3, -1 }, { 7, 8128 }, { 8, 8128 }, { 9, 8128 }, { 10, 8128 }, { 12, 16256 }, { 13, 8128 }, kEnd }, { kEnd } },
    { 28, "Delay", 8, 21, { Fixed (Switch (19)), Fixed (Switch (18)), Fixed (Switch (20)), C (9), C (11), C (16), C (10), C (12) },
      { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 9, 8192 }, { 10, 8192 }, { 11, 8192 }, { 12, 8192 }, { 16, 8192 }, { 18, 1 }, kEnd }, { kEnd } },
    { 29, "-", 0, 16, {},
      { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 9, 12000 }, { 10, 12000 }, { 11, 14000 }, { 12, 14000 }, kEnd }, { kEnd } },
    { 30, "Plate", 6, 15, { C (7), C (8), C (9), C (10), C (11), C (12) },
      { { 3, -1 }, { 7, 4064 }, { 11, 16256 }, { 13, 16256 }, kEnd }, { kEnd } },
    { 32, "Dist", 3, 18, { Fixed (ClampTwo (11)), C (10), C (8) },
      { { 3, -1 }, { 8, 9112 }, { 10, 8128 }, kEnd }, { kEnd } },
    { 34, "Param EQ", 10, 24, { C (9), C (10), Fixed (Switch (19)), C (11), C (13), C (12), Fixed (Switch (20)), C (17), C (18), Fixed (Switch (22)) },
      { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 9, 8128 }, { 10, 8128 }, { 11, 8128 }, { 12, 8128 }, { 13, 8128 }, { 14, 8128 },
        { 15, 8128 }, { 16, 8128 }, { 17, 8128 }, { 18, 8128 }, kEnd }, { kEnd } },
    { 40, "Phaser", 10, 30, { C (10), C (12), Fixed (Switch (13)), C (14), C (15), C (17), Fixed (Switch (18)), C (19), Fixed (Switch (22)), Fixed (Switch (21)) },
      { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 12, 8128 }, { 14, 8128 }, { 17, 8128 }, { 19, 8128 }, { 27, 16256 }, kEnd }, { kEnd } },
    { 63, "Comp", 6, 14, { C (8), C (9), C (10), C (12), C (13), C (11) },
      { { 3, -1 }, { 7, 8128 }, { 8, 8128 }, { 9, 16256 }, { 11, 5462 }, kEnd }, { kEnd } },
    { 88, "Destroy", 6, 13, { C (7), C (8), C (9), C (10), C (11), C (12) },
      { { 3, -1 }, { 7, 16256 }, { 8, 8128 }, { 9, 8128 }, { 10, 16256 }, { 11, 8128 }, { 12, 8128 }, kEnd }, { kEnd } },
    { 89, "Flanger", 4, 11, { C (7), C (8), C (9), C (10) }, { { 3, -1 }, kEnd }, { kEnd } },
    { 90, "SpPan", 2, 9, { C (7), C (8) }, { { 3, -1 }, kEnd }, { kEnd } },
    { 91, "SubGen", 4, 11, { C (7), C (8), C (9), C (10) }, { { 3, -1 }, kEnd }, { kEnd } },
    { 92, "Limiter", 5, 12, { C (7), C (8), C (9), C (10), C (11) }, { { 3, -1 }, kEnd }, { kEnd } },
    { 93, "Scratcher", 2, 0, {}, { kEnd }, { kEnd } },
    { 94, "A.Chorus", 6, 10, { C (4), C (8), C (5), C (6), C (7), Half (3) },
      { { 4, 8128 }, { 5, 8128 }, { 6, 8128 }, { 7, 8128 }, { 8, 8128 }, { 9, 8128 }, kEnd },
      { { 3, 1 }, { 4, 5722 }, { 6, 1885 }, { 7, 2763 }, { 8, 5722 }, { 9, 16256 }, kEnd } },
    { 95, "A.Delay", 6, 10, { C (4), C (6), C (5), C (9), C (8), C (7) },
      { { 3, 16256 }, { 4, 8128 }, { 5, 8128 }, { 6, 8128 }, { 7, 8128 }, { 8, 8128 }, { 9, 8128 }, kEnd },
      { { 4, 7087 }, { 5, 6502 }, { 7, 1625 }, { 8, 6047 }, { 9, 16256 }, kEnd } },
    { 96, "PS.Chorus", 4, 7, { C (6), C (4), C (3), C (5) },
      { { 3, 8128 }, { 4, 8128 }, { 5, 8128 }, { 6, 8128 }, kEnd },
      { { 3, 7380 }, { 4, 16256 }, kEnd } },
    { 97, "Leslie", 8, 12, { Half (3), C (8), C (7), C (9), C (5), C (6), C (4), C (10) },
      { { 3, 1 }, { 4, 8128 }, { 5, 8128 }, { 6, 8128 }, { 7, 8128 }, { 8, 8128 }, { 9, 8128 }, { 10, 8128 }, { 11, 8128 }, kEnd },
      { { 6, 9753 }, { 7, 11379 }, { 8, 9753 }, { 9, 11379 }, kEnd } },
    { 98, "VocFlt", 5, 24, { Switch (5), C (6), C (4), C (7), C (8) },
      { { 3, 8128 }, { 4, 8128 }, { 6, 8128 }, kEnd },
      { { 10, 8128 }, { 11, 2032 }, { 13, 4064 }, { 14, 4064 }, { 16, 12192 }, { 17, 4064 }, { 19, 4064 }, { 20, 12192 },
        { 22, 12192 }, { 23, 12192 }, kEnd } },
    { 99, "Graph EQ", 10, 15, { C (5), C (7), C (8), C (9), C (10), C (11), C (12), C (13), C (14), C (6) },
      { { 3, 8128 }, { 4, 16256 }, { 5, 8128 }, { 6, 8128 }, { 7, 8128 }, { 8, 8128 }, { 9, 8128 }, { 10, 8128 }, { 11, 8128 },
        { 12, 8128 }, { 13, 8128 }, { 14, 8128 }, kEnd },
      { { 3, 16256 }, kEnd } },
};

// Nested words behind the second page of kind 98, by page position. The setting extras of that
// kind fill these same ten words.
constexpr int8_t kVocalFilterSecondPage[kPageParameterCount] = { 10, 11, 13, 14, 16, 17, 19, 20, 22, 23 };

// Menu lists, in the order the items appear.
constexpr int kTrackMenu[] = { 22, 23, 24, 63, 28, 32, 34, 40, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99 };
constexpr int kReturnMenu[] = { 22, 28, 30, 10, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99 };
constexpr int kMasterMenu[] = { 22, 23, 63, 32, 34, 30, 10, 88, 89, 90, 91, 92, 94, 95, 96, 97, 98, 99 };
// clang-format on

constexpr int kFirstReturnSlot = 16;
// Slots 0-15 are tracks, 16 and 17 returns, 18 and up master. kTrackCount must stay equal to
// kFirstReturnSlot, since menus test one and record scope and id bases test the other.
constexpr int kFirstMasterSlot = 18;
constexpr int kTrackCount = 16;

// Linear search; null for a kind not in the table, which callers have to test for.
const Kind* FindKind (int inKind)
{
    for (const auto& kind : kKinds)
        if (kind.kind == inKind)
            return &kind;
    return nullptr;
}

template <size_t N>
bool Contains (const int (&inList)[N], int inKind)
{
    for (int kind : inList)
        if (kind == inKind)
            return true;
    return false;
}

// Has no range check: a negative slot gets the track list and any slot from 18 up the master list.
// IsEffectTypeExcluded splits the slots the same way, so change both together.
void MenuOf (int inSlotIndex, const int*& outKinds, int& outCount)
{
    if (inSlotIndex < kFirstReturnSlot)
    {
        outKinds = kTrackMenu;
        outCount = static_cast<int> (sizeof (kTrackMenu) / sizeof (int));
    }
    else if (inSlotIndex < kFirstMasterSlot)
    {
        outKinds = kReturnMenu;
        outCount = static_cast<int> (sizeof (kReturnMenu) / sizeof (int));
    }
    else
    {
        outKinds = kMasterMenu;
        outCount = static_cast<int> (sizeof (kMasterMenu) / sizeof (int));
    }
}

// The parameter of a kind's page, or null.
const Parameter* FindParameter (const Kind* inKind, int inParameter)
{
    // Kind 93 has a parameter count of 2 but no filled positions, so it is turned away here
    // instead of handing out entries with word -1.
    if (inKind == nullptr || inParameter < 0 || inParameter >= inKind->parameterCount || inKind->kind == kScratcherKind)
        return nullptr;
    return &inKind->parameters[inParameter];
}

// Keeps the low 16 bits of the value and copies them bytewise, so the record needs no particular
// alignment. The word index is not checked; callers keep it inside the record.
void PutWord (void* outRecord, int inWord, int inValue)
{
    const int16_t value = static_cast<int16_t> (inValue);
    std::memcpy (static_cast<uint8_t*> (outRecord) + 2 * inWord, &value, 2);
}

int16_t GetWord (const void* inRecord, int inWord)
{
    int16_t value;
    std::memcpy (&value, static_cast<const uint8_t*> (inRecord) + 2 * inWord, 2);
    return value;
}

// Stops at the first negative word or after kMaxDefaults entries. Arrays shorter than that, such
// as those in AdjustDefaultEffectRecord, rely on kEnd to keep the loop inside them. Words past the
// nested area are skipped.
void PutNested (void* outRecord, const NestedValue* inValues)
{
    for (int i = 0; i < kMaxDefaults && inValues[i].word >= 0; ++i)
        if (inValues[i].word < kNestedWordCount)
            PutWord (outRecord, kEffectNestedFirstWord + inValues[i].word, inValues[i].value);
}

} // namespace

const char* GetEffectTypeName (int inKind)
{
    const Kind* kind = FindKind (inKind);
    return kind != nullptr ? kind->name : "-";
}

int GetEffectParamCount (int inKind, bool inFirstPage)
{
    // Only kind 98 has a second page, and it is always full.
    if (! inFirstPage)
        return inKind == kVocalFilterKind ? kPageParameterCount : 0;
    const Kind* kind = FindKind (inKind);
    return kind != nullptr ? kind->parameterCount : 0;
}

// Returns the nested record's size in words, not the number of page positions. Kind 29 reports 0
// here although its table entry has size 16 and its default record is still built with a nested
// part.
int GetEffectBlockParamCount (int inKind)
{
    if (inKind == kBypassKind || inKind == kReverbKind || inKind == kScratcherKind)
        return 0;
    const Kind* kind = FindKind (inKind);
    return kind != nullptr ? kind->nestedSize : 0;
}

// Maps a page position to a nested word or to one of the special codes. Positions 10 and 11 mean
// bypass and dry/wet on either page and for every valid kind, so they are settled before the page
// and the table are looked at.
int GetEffectParamBlockIndex (int inKind, int inParameter, bool inFirstPage)
{
    if (! IsValidModuleTypeId (inKind))
        return kNoParameterCode;
    if (inParameter == 10)
        return kBypassCode;
    if (inParameter == 11)
        return kDryWetCode;
    // With 10 and 11 already handled, this leaves 0-9, which is what makes indexing the ten-entry
    // second-page table below valid.
    if (inParameter < 0 || inParameter > 11)
        return kNoParameterCode;
    if (! inFirstPage)
        return inKind == kVocalFilterKind ? kVocalFilterSecondPage[inParameter] : kNoParameterCode;
    // The bypass kind answers word 12 for each position 0-9 of the first page, without consulting
    // the table.
    if (inKind == kBypassKind)
        return 12;
    const Parameter* parameter = FindParameter (FindKind (inKind), inParameter);
    return parameter != nullptr ? parameter->word : kNoParameterCode;
}

// The largest value in the unit the parameter is read in: raw one for continuous values, the step
// count for stepped ones, 1 for switches. A position with no parameter gives 0, and so does every
// position of the bypass kind.
int GetEffectParamMax (int inKind, int inParameter, bool inFirstPage)
{
    const int index = GetEffectParamBlockIndex (inKind, inParameter, inFirstPage);
    if (index == kNoParameterCode || inKind == kBypassKind)
        return 0;
    if (index == kBypassCode)
        return 1;
    if (index == kDryWetCode || ! inFirstPage)
        return kRawOne;
    // Cannot be null here: a missing table parameter yields kNoParameterCode above, and the
    // special codes, the second page and the bypass kind have returned too.
    const Parameter* parameter = FindParameter (FindKind (inKind), inParameter);
    switch (parameter->reading)
    {
        case kSwitch:
        case kHalf:
        case kClampTwo: return 1;
        case kSteps: return parameter->steps;
        case kContinuous: break;
    }
    return kRawOne;
}

// Reads a parameter's word and scales it by its reading. A null record, or a position without a
// nested word, gives 0.
float GetEffectParamNormalised (const void* inEffectRecord, int inKind, int inParameter, bool inFirstPage)
{
    if (inEffectRecord == nullptr)
        return 0.0f;
    const int index = GetEffectParamBlockIndex (inKind, inParameter, inFirstPage);
    // The special codes must stay outside the nested word range: this test is what stops them, and
    // the parameter found below is used without a null check.
    if (index < 0 || index >= kNestedWordCount)
        return 0.0f;
    const int word = GetWord (inEffectRecord, kEffectNestedFirstWord + index);
    // Second-page words and the bypass kind's word have no entry in the parameter table, so they
    // are scaled as continuous before it is searched.
    if (! inFirstPage || inKind == kBypassKind)
        return static_cast<float> (word) / kRawOne;
    const Parameter* parameter = FindParameter (FindKind (inKind), inParameter);
    switch (parameter->reading)
    {
        case kSwitch: return static_cast<float> (word);
        // Kind 23's word 10 has 9 steps, so its default 2 reads as about 0.22.
        case kSteps: return static_cast<float> (word) / static_cast<float> (parameter->steps);
        case kHalf: return static_cast<float> (word) * 0.5f;
        case kClampTwo: return word >= 3 ? 2.0f : static_cast<float> (word);
        case kContinuous: break;
    }
    return static_cast<float> (word) / kRawOne;
}

// Covers first-page table parameters only; bypass and dry/wet (positions 10 and 11) and unknown
// kinds give false.
bool IsEffectParamEditable (int inKind, int inParameter)
{
    const Parameter* parameter = FindParameter (FindKind (inKind), inParameter);
    return parameter != nullptr && ! parameter->fixed;
}

// True when the slot's menu does not offer the kind. Kinds 29 and 93 are in none of the three
// lists, so they are excluded from every slot.
bool IsEffectTypeExcluded (int inKind, int inSlotIndex)
{
    if (inSlotIndex < kFirstReturnSlot)
        return ! Contains (kTrackMenu, inKind);
    if (inSlotIndex < kFirstMasterSlot)
        return ! Contains (kReturnMenu, inKind);
    return ! Contains (kMasterMenu, inKind);
}

std::vector<int> GetEffectMenuKinds (int inSlotIndex)
{
    const int* kinds = nullptr;
    int count = 0;
    MenuOf (inSlotIndex, kinds, count);
    return std::vector<int> (kinds, kinds + count);
}

// Appends to the menu without clearing it. Each id is the base plus the kind, so a caller recovers
// the kind by subtracting the base.
void FillEffectTypeMenu (int inSlotIndex, int inCurrentKind, std::vector<EffectMenuItem>& ioMenu, int inIdBase)
{
    for (int kind : GetEffectMenuKinds (inSlotIndex))
    {
        EffectMenuItem item;
        item.id = inIdBase + kind;
        item.text = GetEffectTypeName (kind);
        item.enabled = true;
        item.ticked = kind == inCurrentKind;
        ioMenu.push_back (std::move (item));
    }
}

void FillEffectSlotMenu (int inSlotIndex, std::vector<EffectMenuItem>& ioMenu, int inIdBase, bool inSlotEnabled,
                         int inCurrentKind)
{
    // An empty slot has nothing to enable or change, so the kinds go straight into the menu
    // instead of a submenu.
    if (inCurrentKind == kBypassKind)
    {
        FillEffectTypeMenu (inSlotIndex, inCurrentKind, ioMenu, inIdBase);
        return;
    }
    EffectMenuItem toggle;
    // Base + 1 cannot clash with a kind's id, because the lowest kind in the menus is 10. A new
    // kind numbered 1 would break this.
    toggle.id = inIdBase + 1;
    toggle.text = inSlotEnabled ? "Disable" : "Enable";
    ioMenu.push_back (toggle);
    EffectMenuItem change;
    change.text = "Change";
    FillEffectTypeMenu (inSlotIndex, inCurrentKind, change.subItems, inIdBase);
    ioMenu.push_back (std::move (change));
}

// Writes a whole record of kEffectRecordBytes, so outRecord must have that much room. An unknown
// kind still gets a valid outer header.
void BuildDefaultEffectRecord (void* outRecord, int inSubIndex, int inKind, int inScope)
{
    std::memset (outRecord, 0, kEffectRecordBytes);
    PutWord (outRecord, 0, (inScope & 0xFF) | 1 << 8);
    // Two bytes packed in one word: sub-index low, type id high. Sub-index 3 gives 3 + 49 x 256 =
    // 12547. The nested header packs the kind the same way.
    PutWord (outRecord, 1, (inSubIndex & 0xFF) | kEffectTypeId << 8);
    PutWord (outRecord, 2, kEffectRecordWords);
    PutWord (outRecord, 3, 1);
    PutWord (outRecord, 8, -1);
    const Kind* kind = FindKind (inKind);
    if (kind == nullptr || kind->nestedSize == 0)
        return; // no nested record: words 10-39 stay 0
    PutWord (outRecord, kEffectNestedFirstWord + 0, 0x0103);
    PutWord (outRecord, kEffectNestedFirstWord + 1, (inSubIndex & 0xFF) | (inKind & 0xFF) << 8);
    PutWord (outRecord, kEffectNestedFirstWord + 2, kind->nestedSize);
    PutNested (outRecord, kind->defaults);
}

int GetDefaultDryWet (int inKind)
{
    switch (inKind)
    {
        // The cast truncates: 0.3 x 16256 = 4876.8 becomes 4876.
        case 10: case 28: case 29: case 30: return static_cast<int> (0.3 * kRawOne);
        case 24: case 40: case 94: case 95: return static_cast<int> (0.5 * kRawOne);
        default: return kRawOne;
    }
}

// Builds the default record, then sets dry/wet and the kind's extra values on top. The order
// matters, as the first step clears the whole record. Returns the dry/wet value it stored, which
// is raw one for an unknown kind.
int BuildDefaultEffectSetting (int inKind, int inSlotIndex, int inSubIndex, void* outRecord)
{
    // Scope is 1 for track slots and 2 for any other index, negative ones included.
    const int scope = inSlotIndex >= 0 && inSlotIndex < kTrackCount ? 1 : 2;
    BuildDefaultEffectRecord (outRecord, inSubIndex, inKind, scope);
    const int dryWet = GetDefaultDryWet (inKind);
    PutWord (outRecord, kEffectDryWetWord, dryWet);
    if (const Kind* kind = FindKind (inKind); kind != nullptr && kind->nestedSize > 0)
        PutNested (outRecord, kind->settingExtras);
    return dryWet;
}

// Overwrites a few nested words of a record already built, so it must run after the builder, which
// would clear them. For kind 34 it turns on the three fixed switches (words 19, 20, 22); for kind
// 94 it sets the same words 4 and 8 as the setting extras. Other kinds are left alone.
void AdjustDefaultEffectRecord (int inKind, void* ioRecord)
{
    if (inKind == 34)
    {
        const NestedValue values[] = { { 19, 1 }, { 20, 1 }, { 21, 0 }, { 22, 1 }, kEnd };
        PutNested (ioRecord, values);
    }
    else if (inKind == 94)
    {
        const NestedValue values[] = { { 4, 5722 }, { 8, 5722 }, kEnd };
        PutNested (ioRecord, values);
    }
}

// First parameter id of an insert, or 0 when the slot has none. The flag chooses between two id
// ranges, with 12 ids per insert or 16. Each range is contiguous: 335 + 12 x 16 = 527 starts the
// second insert, and 527 + 12 x 16 = 719 starts slot 16. Likewise 2407 + 16 x 16 = 2663 and 2663 +
// 16 x 16 = 2919.
int GetEffectParamIdBase (int inSlotIndex, int inInsert, bool inFlag)
{
    if (inSlotIndex >= 0 && inSlotIndex < kTrackCount)
    {
        if (inInsert == 0)
            return inFlag ? 335 + 12 * inSlotIndex : 2407 + 16 * inSlotIndex;
        if (inInsert == 1)
            return inFlag ? 527 + 12 * inSlotIndex : 2663 + 16 * inSlotIndex;
        return 0;
    }
    if (inSlotIndex == 16 && inInsert == 0)
        return inFlag ? 719 : 2919;
    // Slot 16's second insert and slot 17's first share one id block; slot 17 with insert 1 falls
    // through to 0.
    if ((inSlotIndex == 16 && inInsert == 1) || (inSlotIndex == 17 && inInsert == 0))
        return inFlag ? 731 : 2935;
    if (inSlotIndex == 18 && inInsert == 0)
        return inFlag ? 743 : 2951;
    if (inSlotIndex == 18 && inInsert == 1)
        return inFlag ? 755 : 2967;
    return 0;
}

// A further range of 12 ids per insert, for tracks only. The second insert's ids follow on
// directly: 3379 + 12 x 16 = 3571.
int GetEffectAltParamIdBase (int inTrack, int inInsert)
{
    if (inTrack < 0 || inTrack >= kTrackCount)
        return 0;
    if (inInsert == 0)
        return 3379 + 12 * inTrack;
    if (inInsert == 1)
        return 3571 + 12 * inTrack;
    return 0;
}

} // namespace effect_catalogue
} // namespace CORVANE_ZELKO_NUVO

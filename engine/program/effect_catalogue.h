#pragma once

// The effect-kind catalogue: for every insert-effect kind (the ModuleTypeId an
// Effect record nests) its display name, the slots it may be chosen in, its
// user parameters and where they lie in the nested record, its default
// record, and the host parameter ids of each effect slot.
//
// Effect record (40 words, header included): word 9 the dry/wet amount, the
// nested record from word 10 on (nested word j = Effect word 10 + j: 0 =
// 0x0103, 1 = sub-index | kind << 8, 2 = nested size in words).
//
// Slot index: 0-15 an instrument's slots (track t), 16 and 17 the returns, 18
// and above the master.
//
// Thread contract: pure functions over constant tables; any thread, the audio
// thread included (nothing here allocates, except the menu builders, which
// belong to the message thread).

#include <cstdint>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace effect_catalogue {

constexpr int kBypassCode = -3;      // parameter index 10: the slot's bypass switch
constexpr int kDryWetCode = -1;      // parameter index 11: the slot's dry/wet amount
constexpr int kNoParameterCode = -2; // no such parameter

constexpr int kEffectRecordWords = 40;
constexpr int kEffectRecordBytes = kEffectRecordWords * 2;
constexpr int kEffectDryWetWord = 9;
constexpr int kEffectNestedFirstWord = 10;
constexpr int kBypassKind = 22;

// Display name; "-" for a kind without one.
const char* GetEffectTypeName (int inKind);

// Page 1 (flag set): the kind's user parameter count. Page 2: 10 for the vocal
// filter, 0 for every other kind.
int GetEffectParamCount (int inKind, bool inFirstPage);

// Nested words the catalogue reports for a kind: the nested size for the
// kinds a slot offers, 0 for Bypass, Reverb (29), Scratcher and unknown kinds.
int GetEffectBlockParamCount (int inKind);

// Nested word of a user parameter, or kBypassCode (index 10), kDryWetCode
// (index 11), kNoParameterCode. Any integer is accepted.
int GetEffectParamBlockIndex (int inKind, int inParameter, bool inFirstPage);

// Largest raw value of a parameter: 1 (switch, half, clamp 2, bypass code),
// n (steps n), 16256 (continuous, dry/wet, page 2), 0 for every parameter of
// Bypass and for parameters that do not exist.
int GetEffectParamMax (int inKind, int inParameter, bool inFirstPage = true);

// The parameter's value in the record, read as the catalogue says
// (continuous / 16256, steps / n, half x 0.5, switch raw, clamp 2 raw with 3
// and above reading 2); 0 when the parameter does not exist. The record is
// the whole Effect record (40 words).
float GetEffectParamNormalised (const void* inEffectRecord, int inKind, int inParameter, bool inFirstPage);

// True for page-1 parameters below the kind's count that are not fixed.
bool IsEffectParamEditable (int inKind, int inParameter);

// True when the kind is not in the slot's menu list.
bool IsEffectTypeExcluded (int inKind, int inSlotIndex);

// The kinds of a slot's menu, in menu order.
std::vector<int> GetEffectMenuKinds (int inSlotIndex);

// A menu as plain data, for the GUI to show (message thread).
struct EffectMenuItem
{
    int id = 0;
    std::string text;
    bool enabled = true;
    bool ticked = false;
    std::vector<EffectMenuItem> subItems; // a sub-menu named by text when not empty
};

// One item per kind of the slot's list: id = base + kind, the display name,
// enabled, ticked for the current kind.
void FillEffectTypeMenu (int inSlotIndex, int inCurrentKind, std::vector<EffectMenuItem>& ioMenu, int inIdBase);

// Bypass current: the kind items directly. Otherwise "Disable" (slot enabled)
// or "Enable" with id base + 1, then a sub-menu "Change" with the kind items.
void FillEffectSlotMenu (int inSlotIndex, std::vector<EffectMenuItem>& ioMenu, int inIdBase, bool inSlotEnabled,
                         int inCurrentKind);

// Writes the default Effect record of a kind (80 bytes) at outRecord.
void BuildDefaultEffectRecord (void* outRecord, int inSubIndex, int inKind, int inScope);

// The default effect setting of a kind in a slot (scope 1 for tracks 0-15,
// else 2; the kind's default dry/wet in word 9; the kinds' extra values).
// Returns the dry/wet raw value.
int BuildDefaultEffectSetting (int inKind, int inSlotIndex, int inSubIndex, void* outRecord);

// The default dry/wet of a kind (raw).
int GetDefaultDryWet (int inKind);

// Parametric equaliser and modular chorus adjustments of a default record.
void AdjustDefaultEffectRecord (int inKind, void* ioRecord);

// First host parameter id of an effect slot; 0 for a slot or insert that has
// none. The flag picks the 12-id numbering (set) or the 16-id one (clear).
int GetEffectParamIdBase (int inSlotIndex, int inInsert, bool inFlag);

// The alternative 12-id base of a track's insert; 0 outside tracks 0-15 and
// inserts 0 and 1.
int GetEffectAltParamIdBase (int inTrack, int inInsert);

} // namespace effect_catalogue
} // namespace CORVANE_ZELKO_NUVO

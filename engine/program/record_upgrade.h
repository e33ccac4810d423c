#pragma once

// Record versions per module type, default stored records, and the upgrade of
// stored records of an older version to the current layout.
//
// Thread contract: message thread (the store's image readers and presets);
// every function works only on the buffers it is given.

#include "core/module_type_registry.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr uint8_t kNoRecordVersion = 255;

// Current stored record version per ModuleTypeId; 255 for types without
// stored records.
extern const std::array<uint8_t, kModuleTypeCount> kModuleRecordVersions;

int32_t GetModuleRecordVersion(int32_t inTypeId); // 255 when none

// Bytes of the type's default stored record (header included); 0 when the
// type has none.
int32_t GetDefaultModuleRecordBytes(int32_t inTypeId);

// Writes the default stored record of the type whose name equals inTypeName
// exactly. False, with nothing written, for an unknown name or a buffer
// smaller than GetDefaultModuleRecordBytes.
bool MakeDefaultModuleRecord(void* outRecord, const char* inTypeName, int32_t inInstance, int32_t inLevel,
                             size_t inCapacityBytes);

constexpr int kMixer20RecordWords = 85;

// Writes the default Mixer20 record (85 words).
void BuildDefaultMixerRecord(void* outRecord, int32_t inInstance, int32_t inLevel);

// Converts a stored record of another version into the destination (the
// record of the same block, holding its default or previous content).
// Stored words past the stored record's extent (the smaller of its size word
// and inStoredBytes / 2) are never read, and the destination word they would
// feed keeps its content; nothing is written past the type's current record
// size. True when the type has a rule for that stored version; false leaves
// the destination as it was (a few rules write header words first). False with
// nothing written when inDestinationBytes is below the current record size.
bool UpgradeModuleRecord(int32_t inTypeId, int32_t inLevel, int32_t inInstance,
                         int32_t inStoredVersion, int32_t inCurrentVersion,
                         const void* inStoredRecord, size_t inStoredBytes,
                         void* ioDestinationRecord, size_t inDestinationBytes);

} // namespace CORVANE_ZELKO_NUVO

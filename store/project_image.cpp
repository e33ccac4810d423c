/*
 * Turns the project-level records and a pattern store into one byte image and back, and builds the
 * default image. An image is the magic, a version byte, the pattern section and then a run of
 * stored blocks. A full read checks the first three before it changes anything, resets the
 * records, reads the patterns and hands the blocks to TakeProjectBlock, which finds the target
 * record by block id. A kit load uses the same walk but writes over the current records. The
 * records lie back to back in two arrays laid out by the table in FindPlace; the live ones take no
 * part in images.
 */
#include "store/project_image.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/effect_catalogue.h"
#include "engine/program/record_stream.h"
#include "engine/program/record_upgrade.h"
#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr char kMagic[kProjectImageMagicBytes] = { 'P', 'R', 'J', ' ', 'V', 'E', 'K', 0 };
constexpr int kProjectScope = 2;
constexpr int kRawOne = 16256;

// Block ids of the project-level records.
constexpr int kFirstPairFilter = 1153;
constexpr int kFirstMixer = 1161;
constexpr int kFirstEffect = 1164;
constexpr int kLevels = 1169;
constexpr int kSettings = 1171;
constexpr int kStereoFilter = 1172;
constexpr int kTopSpec = 1173;
constexpr int kBeatRepeater = 1174;

// Module types the kit load takes over.
constexpr int kPairFilterType = 5;
constexpr int kMixerType = 33;
constexpr int kEffectType = 49;
constexpr int kLevelsType = 55;

// Cuts the value to 16 bits and stores it in the machine's byte order. memcpy keeps the access
// valid whatever the alignment of outRecord; the caller must know that the word lies in the
// record.
void PutWord (uint8_t* outRecord, int inWord, int inValue)
{
    const int16_t value = static_cast<int16_t> (inValue);
    std::memcpy (outRecord + 2 * inWord, &value, 2);
}

int16_t GetWord (const uint8_t* inRecord, int inWord)
{
    int16_t value;
    std::memcpy (&value, inRecord + 2 * inWord, 2);
    return value;
}

// The order the writer emits; the default image adds the stereo filter after
// the effects.
constexpr int kWriteOrder[] = { 1171, 1169, 1161, 1162, 1163, 1164, 1165, 1166, 1167, 1153, 1154,
                                1155, 1156, 1157, 1158, 1159, 1160, 1173, 1174 };
// The one id more than in kWriteOrder is 1172, whose 28 bytes make the default image 38,536,832
// bytes long instead of 38,536,804. The list names every record FindPlace knows, and
// ResetProjectRecords relies on that to reach them all.
constexpr int kDefaultOrder[] = { 1171, 1169, 1161, 1162, 1163, 1164, 1165, 1166, 1167, 1172, 1153,
                                  1154, 1155, 1156, 1157, 1158, 1159, 1160, 1173, 1174 };

// Words 6-23 of the top-level spec that every read forces to these values.
constexpr int kTopSpecForced[18] = { 1, 0, 7, 8, kRawOne, 0, 1, 1, 8, 9, 0, 0, 1, 2, -1, -1, 0, 0 };

bool HasMagic (const uint8_t* inImage, std::size_t inLength)
{
    // More than 8 bytes are asked for, so that the version byte after the magic can be read once
    // this holds.
    return inImage != nullptr && inLength > kProjectImageMagicBytes
           && std::memcmp (inImage, kMagic, kProjectImageMagicBytes) == 0;
}

// Checks the magic, the version and that the whole pattern section lies in
// the image; the section's end, or 0 when refused.
std::size_t CheckedPatternSectionEnd (const uint8_t* inImage, std::size_t inLength, int& outVersion)
{
    outVersion = GetProjectImageVersion (inImage, inLength);
    const std::size_t section = PatternSectionSize (outVersion);
    // The version is tested before the subtraction: a refused image may be shorter than 9 bytes,
    // and the unsigned difference would then wrap to a huge number.
    if (outVersion < 0 || section == 0 || section > inLength - (kProjectImageMagicBytes + 1))
        return 0;
    return kProjectImageMagicBytes + 1 + section;
}

struct WalkContext
{
    ProjectImageRecords* records;
    bool kitOnly;
};

// Callback of WalkStoredBlocks, with a WalkContext behind the void pointer. It returns true for a
// block it passes over as well as for one it takes.
bool TakeProjectBlock (const StoredBlock& inBlock, void* inContext)
{
    auto& context = *static_cast<WalkContext*> (inContext);
    StoredBlock block = inBlock;
    // An effect stored with the program's scope serves the project's slots.
    if (! block.longForm && block.type == kEffectType && block.scope == 1)
    {
        // The id is worked out again from the new scope, before the tests below use it to choose
        // the record.
        block.scope = kProjectScope;
        block.blockId = GetModuleBlockId (kProjectScope, block.type, block.subIndex);
    }
    // The stereo filter's block is passed over, so that record holds its default after a full
    // read, even of a default image, which carries the block.
    if (block.blockId < 0 || block.blockId == kStereoFilter)
        return true;
    if (context.kitOnly && block.type != kPairFilterType && block.type != kMixerType && block.type != kEffectType
        && block.type != kLevelsType)
        return true;
    int bytes = 0;
    uint8_t* record = context.records->GetStoredBlock (block.blockId, &bytes);
    // An id without a place in the table gives null here and its block is dropped.
    if (record != nullptr)
        TakeStoredBlockOver (block, record, static_cast<std::size_t> (bytes), false);
    return true;
}

} // namespace

// Gives the byte as it stands, 0 to 255; whether that version has a known layout is settled by the
// callers through PatternSectionSize.
int GetProjectImageVersion (const uint8_t* inImage, std::size_t inLength)
{
    if (! HasMagic (inImage, inLength))
        return -1;
    return inImage[kProjectImageMagicBytes];
}

ProjectImageRecords::ProjectImageRecords()
{
    ResetProjectRecords();
}

// Looks the id up in a table built once, at the first call. Offsets are running sums of the sizes
// in the add calls: the levels start at stored byte 52, the first mixer at 66, and the last record
// ends at 1334, which is kStoredBytes. The live offsets run the same way to 2936. A size changed
// here must be changed in the class constants too, or the records and the arrays no longer match.
const ProjectImageRecords::Place* ProjectImageRecords::FindPlace (int inBlockId)
{
    // Stored records in the order they lie in the object; live records by
    // their engine sizes.
    static const struct Table
    {
        Place places[22];
        int count = 0;
        Table()
        {
            int stored = 0;
            int live = 0;
            auto add = [&] (int inId, int inStoredBytes, int inLiveBytes) {
                places[count++] = { inId, stored, inStoredBytes, live, inLiveBytes };
                stored += inStoredBytes;
                live += inLiveBytes;
            };
            add (kSettings, 52, 112);
            add (kLevels, 14, 40);
            for (int i = 0; i < 3; ++i)
                add (kFirstMixer + i, 170, 352);
            for (int i = 0; i < 4; ++i)
                add (kFirstEffect + i, 80, 160);
            for (int i = 0; i < 8; ++i)
                add (kFirstPairFilter + i, 42, 120);
            add (kStereoFilter, 28, 48);
            add (kBeatRepeater, 24, 48);
            add (kTopSpec, 50, 32);
        }
    } table;
    for (int i = 0; i < table.count; ++i)
        if (table.places[i].blockId == inBlockId)
            return &table.places[i];
    return nullptr;
}

// The pointer leads into this object's own array, so it lasts no longer than the object, and a
// write through it changes the record directly.
uint8_t* ProjectImageRecords::GetStoredBlock (int inBlockId, int* outBytes)
{
    const Place* place = FindPlace (inBlockId);
    if (outBytes != nullptr)
        *outBytes = place != nullptr ? place->storedBytes : 0;
    return place != nullptr ? mStored.data() + place->storedOffset : nullptr;
}

const uint8_t* ProjectImageRecords::GetStoredBlock (int inBlockId, int* outBytes) const
{
    // The other overload changes no member, so dropping const here merely lets both share one
    // lookup.
    return const_cast<ProjectImageRecords*> (this)->GetStoredBlock (inBlockId, outBytes);
}

uint8_t* ProjectImageRecords::GetLiveBlock (int inBlockId, int* outBytes)
{
    const Place* place = FindPlace (inBlockId);
    if (outBytes != nullptr)
        *outBytes = place != nullptr ? place->liveBytes : 0;
    return place != nullptr ? mLive.data() + place->liveOffset : nullptr;
}

void ProjectImageRecords::WriteDefaultRecord (int inBlockId)
{
    int bytes = 0;
    uint8_t* record = GetStoredBlock (inBlockId, &bytes);
    if (record == nullptr)
        return;
    // A reset also runs over records in use, so the old words must go before the few defaults that
    // are not zero are set.
    std::memset (record, 0, static_cast<std::size_t> (bytes));
    const int type = GetModuleBlockType (inBlockId);
    const int subIndex = GetModuleBlockInstance (inBlockId);
    if (type == kEffectType)
    {
        // The effect catalogue builds this record, so the short header below is not written for
        // it.
        effect_catalogue::BuildDefaultEffectRecord (record, subIndex, effect_catalogue::kBypassKind, kProjectScope);
        return;
    }
    // The length is given in 16-bit words, such as 26 for the 52 bytes of the settings.
    BlockHeader::MakeShort (kProjectScope, GetModuleRecordVersion (type), subIndex, type, bytes / 2).Write (record);
    switch (inBlockId)
    {
        case kSettings:
            PutWord (record, 4, 6166);
            PutWord (record, 6, 8128);
            break;
        case kLevels:
            for (int word = 4; word <= 6; ++word)
                PutWord (record, word, 14305);
            break;
        case kFirstMixer:
            // Every fourth word from 4 to 80 gets 11379 (0.7 * 16256, cut to a whole number); word
            // 84 is the last of the record's 85. The case covers id 1161 alone, so 1162 and 1163
            // stay zero after their headers.
            for (int strip = 0; strip < 20; ++strip)
                PutWord (record, 4 + 4 * strip, static_cast<int> (0.7 * kRawOne));
            PutWord (record, 84, 1);
            break;
        case kStereoFilter:
            PutWord (record, 7, kRawOne);
            break;
        case kBeatRepeater:
            PutWord (record, 7, kRawOne);
            PutWord (record, 11, 1);
            break;
        case kTopSpec:
            for (int i = 0; i < 18; ++i)
                PutWord (record, 6 + i, kTopSpecForced[i]);
            break;
        default:
            // Ids 1153 to 1160 have no case of their own and are told by their type.
            if (type == kPairFilterType)
            {
                PutWord (record, 7, kRawOne);
                PutWord (record, 14, kRawOne);
            }
            break;
    }
}

void ProjectImageRecords::ResetProjectRecords()
{
    for (int id : kDefaultOrder)
        WriteDefaultRecord (id);
}

// Overwrites whatever an image put into words 6 to 23; words 0 to 5 and word 24 keep what was
// read. It has to run after the block walk, which could otherwise replace these values.
void ProjectImageRecords::ForceTopSpecDefaults()
{
    uint8_t* record = GetStoredBlock (kTopSpec);
    for (int i = 0; i < 18; ++i)
        PutWord (record, 6 + i, kTopSpecForced[i]);
}

// A stored word can itself be -1, as words 20 and 21 of the top-level spec are, so -1 does not
// prove that the word is absent. Through the mask, index 260 reads word 4, and index -1 becomes
// 255, past the largest record's 85 words.
int ProjectImageRecords::GetProjectBlockWord (int inBlockId, int inWordIndex) const
{
    int bytes = 0;
    const uint8_t* record = GetStoredBlock (inBlockId, &bytes);
    const int word = inWordIndex & 0xFF;
    if (record == nullptr || word >= bytes / 2)
        return -1;
    return GetWord (record, word);
}

// The two halves are independent: the word goes into the stored record, the fields into the live
// one, and neither is derived from the other here. The word index is not masked as in
// GetProjectBlockWord, so 260 writes no word.
bool ProjectImageRecords::SetProjectBlockParameter (int inBlockId, int inWordIndex, int inRawValue,
                                                    const int inFieldIds[4], const int32_t inFieldValues[4])
{
    int storedBytes = 0;
    int liveBytes = 0;
    uint8_t* stored = GetStoredBlock (inBlockId, &storedBytes);
    uint8_t* live = GetLiveBlock (inBlockId, &liveBytes);
    if (stored == nullptr || live == nullptr)
        return false;
    bool wrote = false;
    if (inWordIndex >= 0 && inWordIndex < storedBytes / 2)
    {
        PutWord (stored, inWordIndex, inRawValue);
        wrote = true;
    }
    // Id 0 ends the list, so live field 0 can not be set this way.
    for (int i = 0; inFieldIds != nullptr && inFieldValues != nullptr && i < 4 && inFieldIds[i] != 0; ++i)
    {
        const int field = inFieldIds[i];
        // A field outside the record is skipped and the pairs after it still count; the 352 live
        // bytes of a mixer give fields up to 87.
        if (field < 0 || field >= liveBytes / 4)
            continue;
        std::memcpy (live + 4 * field, &inFieldValues[i], 4);
        wrote = true;
    }
    return wrote;
}

std::size_t ProjectImageRecords::WriteProjectImage (const PatternStore& inPatterns, uint8_t* outBuffer,
                                                    std::size_t inCapacity)
{
    // This covers the whole image, which is why the record copies below check nothing.
    if (outBuffer == nullptr || inCapacity < kProjectImageWrittenBytes)
        return 0;
    std::memcpy (outBuffer, kMagic, kProjectImageMagicBytes);
    outBuffer[kProjectImageMagicBytes] = kProjectImageVersion;
    uint32_t position = kProjectImageMagicBytes + 1;
    // Moves position past the section, to where the records begin. On a failure here the buffer
    // has already been changed.
    if (! WritePatternStore (inPatterns, outBuffer, inCapacity, position))
        return 0;
    for (int id : kWriteOrder)
    {
        int bytes = 0;
        const uint8_t* record = GetStoredBlock (id, &bytes);
        std::memcpy (outBuffer + position, record, static_cast<std::size_t> (bytes));
        position += static_cast<uint32_t> (bytes);
    }
    mImageVersion = kProjectImageVersion;
    return position;
}

long ProjectImageRecords::ReadProjectImage (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength)
{
    int version = 0;
    const std::size_t sectionEnd = CheckedPatternSectionEnd (inImage, inLength, version);
    if (sectionEnd == 0)
        return -1;
    // Defaults come before the walk, so a record the image lacks ends at its default and not at
    // the previous project's values.
    ResetProjectRecords();
    uint32_t position = kProjectImageMagicBytes + 1;
    if (! ReadPatternStore (ioPatterns, version, inImage, inLength, position))
        return -1; // cannot happen after the check; the records are defaults then
    mImageVersion = version;
    WalkContext context { this, false };
    const std::size_t reached = WalkStoredBlocks (inImage, position, inLength, false, TakeProjectBlock, &context);
    ForceTopSpecDefaults();
    return static_cast<long> (reached);
}

long ProjectImageRecords::ReadProjectRecords (const uint8_t* inImage, std::size_t inLength)
{
    const int version = GetProjectImageVersion (inImage, inLength);
    // The pattern section's size serves here just to tell whether the version is known; the
    // section itself is not in the image, so the walk starts at byte 9.
    if (version < 0 || PatternSectionSize (version) == 0)
        return -1;
    ResetProjectRecords();
    mImageVersion = version;
    WalkContext context { this, false };
    const std::size_t reached
        = WalkStoredBlocks (inImage, kProjectImageMagicBytes + 1, inLength, false, TakeProjectBlock, &context);
    ForceTopSpecDefaults();
    return static_cast<long> (reached);
}

// Nothing is reset first: a kit record the image lacks keeps its current value. True says that the
// image passed the check, not that a kit record was found, and mImageVersion stays as it was.
bool ProjectImageRecords::LoadKit (const uint8_t* inImage, std::size_t inLength)
{
    int version = 0;
    const std::size_t sectionEnd = CheckedPatternSectionEnd (inImage, inLength, version);
    if (sectionEnd == 0)
        return false;
    WalkContext context { this, true };
    WalkStoredBlocks (inImage, sectionEnd, inLength, false, TakeProjectBlock, &context);
    return true;
}

// The records and mImageVersion are left alone; this image's version is passed to the pattern
// reader and not kept.
bool ProjectImageRecords::LoadPatterns (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength)
{
    int version = 0;
    if (CheckedPatternSectionEnd (inImage, inLength, version) == 0)
        return false;
    uint32_t position = kProjectImageMagicBytes + 1;
    return ReadPatternStore (ioPatterns, version, inImage, inLength, position);
}

bool ProjectImageRecords::LoadPatternBank (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength,
                                           int inSourceBank, int inDestinationBank)
{
    int version = 0;
    // The whole section must be present although one bank is wanted, so a cut image is refused
    // before the store is touched.
    if (CheckedPatternSectionEnd (inImage, inLength, version) == 0)
        return false;
    uint32_t position = kProjectImageMagicBytes + 1;
    return ReadPatternBank (ioPatterns, version, inImage, inLength, position, inSourceBank, inDestinationBank);
}

bool ProjectImageRecords::LoadPattern (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength,
                                       int inSourceBank, int inDestinationBank, int inSourcePattern,
                                       int inDestinationPattern)
{
    int version = 0;
    if (CheckedPatternSectionEnd (inImage, inLength, version) == 0)
        return false;
    uint32_t position = kProjectImageMagicBytes + 1;
    // ReadPattern wants the source's bank and pattern, then the destination's, whereas this method
    // takes both banks first. All four are ints, so a swap would compile unnoticed.
    return ReadPattern (ioPatterns, version, inImage, inLength, position, inSourceBank, inSourcePattern,
                        inDestinationBank, inDestinationPattern);
}

std::size_t BuildDefaultProjectImage (uint8_t* outBuffer, std::size_t inCapacity)
{
    if (outBuffer == nullptr || inCapacity < kProjectImageCapacity)
        return 0;
    std::memcpy (outBuffer, kMagic, kProjectImageMagicBytes);
    outBuffer[kProjectImageMagicBytes] = kProjectImageVersion;
    uint32_t position = kProjectImageMagicBytes + 1;
    {
        const auto fresh = CreatePatternStore();
        if (fresh == nullptr || ! WritePatternStore (*fresh, outBuffer, inCapacity, position))
            return 0;
    }
    // The constructor has already set the stored records to their defaults, so they can be copied
    // as they are.
    ProjectImageRecords defaults;
    for (int id : kDefaultOrder)
    {
        int bytes = 0;
        const uint8_t* record = defaults.GetStoredBlock (id, &bytes);
        std::memcpy (outBuffer + position, record, static_cast<std::size_t> (bytes));
        position += static_cast<uint32_t> (bytes);
    }
    return position;
}

} // namespace CORVANE_ZELKO_NUVO

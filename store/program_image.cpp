#include "store/program_image.h"

#include "engine/program/block_header.h"
#include "core/module_type_registry.h"
#include "engine/program/record_stream.h"
#include "engine/program/record_upgrade.h"
#include "core/module_instance.h"
#include "platform/system/resident_pages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr uint8_t kMagic[8] = { 'P', 'G', 'M', ' ', 'V', 'E', 'K', 0 };
constexpr std::size_t kHeaderBytes = 9;
constexpr int kNodeEntryWords = 5;
constexpr int kProgSpecEntryFirstWord = 4;

// Stored places by id range. The sample records' places hold the default
// records of their types, whose long-form size field counts the body only
// (the images count the whole block), so they are a header longer than the
// largest block an image gives them.
struct PlaceRange
{
    int first, last, bytes;
};
constexpr PlaceRange kPlaceRanges[] = {
    { 0, 0, 80 },   { 1, 9, 46 },    { 10, 13, 36 },  { 14, 19, 40 },    { 20, 21, 20 },     { 22, 23, 38 },
    { 24, 27, 24 }, { 28, 29, 36 },  { 30, 31, 24 },  { 32, 37, 20 },    { 38, 39, 20 },     { 40, 40, 28 },
    { 41, 41, 30 }, { 42, 43, 22 },  { 44, 44, 64 },  { 45, 45, 12 },    { 46, 46, 12 },     { 47, 47, 54 },
    { 48, 48, 16 }, { 49, 50, 80 },  { 52, 52, 14 },  { 53, 53, 14 },    { 55, 55, 728 },    { 56, 1079, 60 },
    { 1080, 1143, 132 }, { 1144, 1151, 184 }, { 1152, 1152, 32 },
};

struct PlaceTable
{
    std::array<int, kProgramBlockCount> offset {};
    std::array<int, kProgramBlockCount> bytes {};
    int total = 0;
};

// Built apart from its reader, so that every later call (one per stored
// block looked up) is the guard's test alone.
[[gnu::noinline]] PlaceTable BuildPlaces()
{
    PlaceTable t;
    t.offset.fill (-1);
    for (const PlaceRange& r : kPlaceRanges)
        for (int id = r.first; id <= r.last; ++id)
        {
            // Never smaller than the type's own default record.
            const int bytes = std::max (r.bytes, static_cast<int> (GetDefaultModuleRecordBytes (GetModuleBlockType (id))));
            t.offset[static_cast<size_t> (id)] = t.total;
            t.bytes[static_cast<size_t> (id)] = bytes;
            t.total += bytes; // every place is a whole number of words
        }
    return t;
}

const PlaceTable& GetPlaces()
{
    static const PlaceTable table = BuildPlaces();
    return table;
}

bool IsLongFormType (int inType)
{
    return inType >= kModuleTypeId_SAMPLE && inType <= kModuleTypeId_SAMPLE_INSTRUMENT;
}

int SubIndexOf (int inBlockId)
{
    const int type = GetModuleBlockType (inBlockId);
    const int first = GetModuleBlockId (GetModuleBlockLevel (inBlockId), type, 0);
    return first >= 0 ? inBlockId - first : 0;
}

constexpr std::size_t kMaxConnectionsBlockBytes = 2 * (3 + kConnectionFieldCount * kMaxConnections);
constexpr std::size_t kMaxNodesBlockBytes = 2 * (3 + kNodeEntryWords * 2 * kProgramNodeCapacity);

struct CheckContext
{
    bool ok = true;
};

bool CheckBlock (const StoredBlock& inBlock, void* inContext)
{
    auto& context = *static_cast<CheckContext*> (inContext);
    if (inBlock.availableBytes < static_cast<std::size_t> (inBlock.longForm ? 8 : 6)
        || (! inBlock.longForm && inBlock.availableBytes < static_cast<std::size_t> (2 * inBlock.sizeWords)))
    {
        context.ok = false;
        return false;
    }
    if (inBlock.type == kModuleTypeId_CONNECTIONS && ! inBlock.longForm)
    {
        const int n = std::min ((inBlock.sizeWords - 3) / kConnectionFieldCount, kMaxConnections);
        for (int i = 0; i < n; ++i)
        {
            uint16_t fields[kConnectionFieldCount];
            std::memcpy (fields, inBlock.bytes + 6 + i * kStoredConnectionBytes, sizeof (fields));
            if (CheckStoredConnection (fields) == kStoredConnection_BAD)
            {
                context.ok = false;
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::size_t GetProgramImageCapacity()
{
    return kHeaderBytes + static_cast<std::size_t> (GetPlaces().total) + kMaxConnectionsBlockBytes + kMaxNodesBlockBytes;
}

namespace {
// Zeroed room for one whole image. The block is large and often fresh from
// the system: it is made resident in one call before it is cleared, not a
// page fault per page (sixteen programs load when an instance is made).
std::vector<uint8_t> NewImageRoom()
{
    std::vector<uint8_t> room;
    room.reserve (GetProgramImageCapacity());
    MakePagesResident (room.data(), room.capacity());
    room.resize (GetProgramImageCapacity(), 0);
    return room;
}
} // namespace

bool CheckProgramImage (const uint8_t* inImage, std::size_t inLength)
{
    if (inImage == nullptr || inLength < kHeaderBytes || inLength > GetProgramImageCapacity()
        || std::memcmp (inImage, kMagic, sizeof (kMagic)) != 0)
        return false;
    CheckContext context;
    const std::size_t end = WalkStoredBlocks (inImage, kHeaderBytes, inLength, true, &CheckBlock, &context);
    return context.ok && end == inLength;
}

// ---------------------------------------------------------------- object

namespace {

// Parts of about a page, each starting at a record (the first at 0); start
// holds one more entry, the end.
struct Parts
{
    std::vector<std::size_t> start;
    std::size_t Count() const { return start.size() - 1; }
    std::size_t Of (std::size_t inOffset) const
    {
        return static_cast<std::size_t> (std::upper_bound (start.begin(), start.end() - 1, inOffset) - start.begin()) - 1;
    }
};

Parts MakeParts (std::vector<std::size_t> inRecordStarts, std::size_t inEnd)
{
    const std::size_t page = ReservedRegion::GetPageBytes();
    std::sort (inRecordStarts.begin(), inRecordStarts.end());
    Parts parts;
    parts.start.push_back (0);
    for (const std::size_t at : inRecordStarts)
        if (at < inEnd && at / page > parts.start.back() / page)
            parts.start.push_back (at); // the first record starting in each further page
    parts.start.push_back (inEnd);
    return parts;
}

const Parts& StoredParts();
// The first and last stored part of each block's record (both 0 for a block
// with no place): looked up for every stored block read.
struct BlockParts
{
    std::array<uint32_t, kProgramBlockCount> first {};
    std::array<uint32_t, kProgramBlockCount> last {};
};
const BlockParts& StoredBlockParts();
const Parts& LiveParts();
const uint8_t* DefaultStoredBlocks();
struct SampleRecordReset;
const SampleRecordReset& GetSampleRecordReset();
bool HasSampleRecordRun (const SampleRecordReset& inReset);
void WriteSampleResetPart (uint8_t* ioImage, const SampleRecordReset& inReset, std::size_t inFrom, std::size_t inTo,
                           uint8_t inOwner);
} // namespace

VekProgramPreset::VekProgramPreset()
    : mConnections (new ConnectionManager (this))
{
    MakeBlank();
    LoadProgramImage (nullptr);
}

VekProgramPreset::VekProgramPreset (LoadedLater)
    : mConnections (new ConnectionManager (this))
{
    MakeBlank();
    if (DefaultStoredBlocks() == nullptr)
    {
        LoadProgramImage (nullptr); // no module table yet: made the plain way
        return;
    }
    // The only bytes the default's read leaves that a later load does not
    // write again: the live connection entries past the list's end. They are
    // the same for every new program (read before it has a number), so they
    // are taken once from one made the plain way.
    static const std::vector<uint8_t> kConnectionRecord = [] {
        auto plain = std::make_unique<VekProgramPreset>();
        const uint8_t* const record = plain->GetLiveBlock (kConnectionsBlock);
        return std::vector<uint8_t> (record, record + GetModuleBlockRecordSize (kConnectionsBlock));
    }();
    std::memcpy (GetLiveBlock (kConnectionsBlock), kConnectionRecord.data(), kConnectionRecord.size());
}

void VekProgramPreset::MakeBlank()
{
    // The stored records, then the live image from the next page: one
    // mapping whose pages become resident only as the program takes them.
    // Most of it is sample records no program of a kit uses, which read as
    // their defaults meanwhile.
    const std::size_t page = ReservedRegion::GetPageBytes();
    const std::size_t stored = static_cast<std::size_t> (GetPlaces().total);
    mLiveOffset = (stored + page - 1) / page * page;
    const std::size_t total = mLiveOffset + sizeof (ProgramImage);
    if (! mRecordMemory.Reserve (total))
        throw std::bad_alloc();
    uint8_t* const base = static_cast<uint8_t*> (mRecordMemory.GetData());
    mStored = base;
    mLive = reinterpret_cast<ProgramImage*> (base + mLiveOffset);
    mSharedDefaults = DefaultStoredBlocks() != nullptr && HasSampleRecordRun (GetSampleRecordReset());
    mOwnStored.assign (StoredParts().Count(), mSharedDefaults ? 0 : 1);
    mOwnLive.assign (LiveParts().Count(), mSharedDefaults ? 0 : 1);
    if (! mSharedDefaults)
        // Everything the program's own from the start, zeros as mapped:
        // resident in one call, not a page fault per page.
        mRecordMemory.Commit (0, total);
    OwnLiveBytes (0, kProgramImageTableBytes);
    uint8_t* const live = reinterpret_cast<uint8_t*> (mLive);
    for (int block = 0; block <= kLastProgramBlock; ++block)
        mLive->mRecords[block] = live + GetModuleBlockRecordOffset (block);
    ClearNodes();
}

const void* VekProgramPreset::GetRecordMemory (std::size_t* outBytes) const
{
    if (outBytes != nullptr)
        *outBytes = mLiveOffset + sizeof (ProgramImage);
    return mRecordMemory.GetData();
}

void VekProgramPreset::OwnStoredBytes (std::size_t inOffset, std::size_t inBytes)
{
    if (! mSharedDefaults || inBytes == 0)
        return;
    const Parts& parts = StoredParts();
    const uint8_t* const defaults = DefaultStoredBlocks();
    for (std::size_t u = parts.Of (inOffset); u <= parts.Of (inOffset + inBytes - 1); ++u)
        if (mOwnStored[u] == 0)
        {
            std::memcpy (mStored + parts.start[u], defaults + parts.start[u], parts.start[u + 1] - parts.start[u]);
            mOwnStored[u] = 1;
        }
}

void VekProgramPreset::OwnLiveBytes (std::size_t inOffset, std::size_t inBytes)
{
    if (! mSharedDefaults || inBytes == 0)
        return;
    const Parts& parts = LiveParts();
    for (std::size_t u = parts.Of (inOffset); u <= parts.Of (std::min (inOffset + inBytes, sizeof (ProgramImage)) - 1); ++u)
        if (mOwnLive[u] == 0)
        {
            // Never written: zeros as mapped, over which the sample records'
            // reset is what the program's last reset gave them.
            WriteSampleResetPart (reinterpret_cast<uint8_t*> (mLive), GetSampleRecordReset(), parts.start[u],
                                  parts.start[u + 1], mLiveOwner);
            mOwnLive[u] = 1;
        }
}

VekProgramPreset::~VekProgramPreset() = default;

namespace {
// Where a block's stored record starts, or -1 for a block with none
// (outSizeWords is then 0).
int StoredBlockOffset (int inBlockId, int* outSizeWords)
{
    if (outSizeWords != nullptr)
        *outSizeWords = 0;
    if (inBlockId < 0 || inBlockId > kLastProgramBlock)
        return -1;
    return GetPlaces().offset[static_cast<size_t> (inBlockId)];
}
} // namespace

uint8_t* VekProgramPreset::GetStoredBlock (int inBlockId, int* outSizeWords)
{
    const int offset = StoredBlockOffset (inBlockId, outSizeWords);
    if (offset < 0)
        return nullptr;
    if (mSharedDefaults)
    {
        const BlockParts& parts = StoredBlockParts();
        const auto id = static_cast<size_t> (inBlockId);
        for (uint32_t u = parts.first[id]; u <= parts.last[id]; ++u)
            if (mOwnStored[u] == 0)
            {
                OwnStoredBytes (static_cast<std::size_t> (offset), static_cast<std::size_t> (GetPlaces().bytes[id]));
                break;
            }
    }
    uint8_t* const block = mStored + offset;
    if (outSizeWords != nullptr)
        *outSizeWords = BlockHeader::GetSizeWords (block);
    return block;
}

const uint8_t* VekProgramPreset::GetStoredBlock (int inBlockId, int* outSizeWords) const
{
    const int offset = StoredBlockOffset (inBlockId, outSizeWords);
    if (offset < 0)
        return nullptr;
    // A record of a part the program does not own yet holds the defaults.
    const bool own = ! mSharedDefaults || mOwnStored[StoredBlockParts().first[static_cast<size_t> (inBlockId)]] != 0;
    const uint8_t* const block = (own ? mStored : DefaultStoredBlocks()) + offset;
    if (outSizeWords != nullptr)
        *outSizeWords = BlockHeader::GetSizeWords (block);
    return block;
}

int VekProgramPreset::GetStoredPlaceBytes (int inBlockId) const
{
    if (inBlockId < 0 || inBlockId > kLastProgramBlock)
        return 0;
    return GetPlaces().offset[static_cast<size_t> (inBlockId)] < 0 ? 0 : GetPlaces().bytes[static_cast<size_t> (inBlockId)];
}

bool VekProgramPreset::GetStoredWord (int inBlockId, int inWordIndex, int16_t* outValue) const
{
    const uint8_t* const block = GetStoredBlock (inBlockId);
    if (block == nullptr || inWordIndex < 0 || 2 * inWordIndex + 2 > GetStoredPlaceBytes (inBlockId))
        return false;
    if (outValue != nullptr)
        *outValue = ReadRecordWord16 (block, inWordIndex);
    return true;
}

bool VekProgramPreset::SetStoredWord (int inBlockId, int inWordIndex, int inValue)
{
    uint8_t* const block = GetStoredBlock (inBlockId);
    if (block == nullptr || inWordIndex < 0 || 2 * inWordIndex + 2 > GetStoredPlaceBytes (inBlockId))
        return false;
    WriteRecordWord16 (block, inWordIndex, inValue);
    // Both outputs share one setting in word 9.
    if (inWordIndex == 9 && (inBlockId == kFirstVcaBlock || inBlockId == kFirstVcaBlock + 1))
        WriteRecordWord16 (GetStoredBlock (inBlockId == kFirstVcaBlock ? kFirstVcaBlock + 1 : kFirstVcaBlock), 9, inValue);
    return true;
}

bool VekProgramPreset::SetProgramBlockParameter (int inBlockId, int inWordIndex, int inRawValue,
                                                 const int inFieldIds[4], const int32_t inFieldValues[4])
{
    if (! SetStoredWord (inBlockId, inWordIndex, inRawValue))
        return false;
    uint8_t* const live = GetLiveBlock (inBlockId);
    const int liveWords = GetModuleBlockRecordSize (inBlockId) / 4;
    if (live == nullptr || inFieldIds == nullptr || inFieldValues == nullptr)
        return true;
    for (int k = 0; k < 4 && inFieldIds[k] != 0; ++k)
        if (inFieldIds[k] > 0 && inFieldIds[k] < liveWords)
            SetRecordInt (live, inFieldIds[k], inFieldValues[k]);
    return true;
}

uint8_t* VekProgramPreset::GetLiveBlock (int inBlockId)
{
    uint8_t* const record = GetProgramImageRecord (*mLive, inBlockId);
    if (record != nullptr)
        OwnLiveBytes (static_cast<std::size_t> (record - reinterpret_cast<uint8_t*> (mLive)),
                      static_cast<std::size_t> (std::max (GetModuleBlockRecordSize (inBlockId), 1)));
    return record;
}

bool VekProgramPreset::BuildLiveRecord (int inBlockId, KernelGlobals* inGlobals)
{
    const uint8_t* const stored = std::as_const (*this).GetStoredBlock (inBlockId);
    uint8_t* const live = GetLiveBlock (inBlockId);
    const int type = GetModuleBlockType (inBlockId);
    const ModuleRecordLoader loader = GetModuleRecordLoader (type);
    if (stored == nullptr || live == nullptr || loader == nullptr
        || loader == static_cast<ModuleRecordLoader> (&EmptySlotFunction))
        return false;
    const int liveBytes = GetModuleBlockRecordSize (inBlockId);
    std::memset (live, 0, static_cast<size_t> (std::max (liveBytes, 0)));
    if (InitModuleInstance (live, mProgramNumber, inBlockId, inGlobals) < 0)
        return false;
    // The loader sees the record 4 bytes in; words past the place read 0.
    const int place = GetStoredPlaceBytes (inBlockId);
    std::vector<uint8_t> padded (static_cast<size_t> (place + kModuleRecordAddressBias + 64), 0);
    std::memcpy (padded.data() + kModuleRecordAddressBias, stored, static_cast<size_t> (place));
    const int sizeWords = std::min (BlockHeader::GetSizeWords (stored), place / 2);
    loader (padded.data(), sizeWords, live, inGlobals);
    return true;
}

Connection* VekProgramPreset::GetLiveConnectionStore()
{
    GetLiveBlock (kConnectionsBlock);
    return reinterpret_cast<Connection*> (GetProgramImageConnectionEntries (*mLive));
}

void VekProgramPreset::SwitchSampleMap()
{
    const juce::ScopedLock lock (mProgramLock);
    if (mSamplesLoaded)
        mCurrentSampleMap = 1 - mCurrentSampleMap;
}

// ---------------------------------------------------------------- reset

namespace {

// A place of inPlaceBytes holding the default record of the block's type
// (zeros where there is none); false when the type has none.
bool WriteDefaultBlock (uint8_t* outBlock, int inBlockId, int inPlaceBytes)
{
    std::memset (outBlock, 0, static_cast<size_t> (inPlaceBytes));
    const int type = GetModuleBlockType (inBlockId);
    if (! MakeDefaultModuleRecord (outBlock, GetModuleTypeName (type), SubIndexOf (inBlockId),
                                   GetModuleBlockLevel (inBlockId), static_cast<size_t> (inPlaceBytes)))
        return false;
    // The images count a long-form record's size as the whole block.
    if (IsLongFormType (type))
        WriteRecordWord16 (outBlock, 3, GetDefaultModuleRecordBytes (type));
    return true;
}

// Every program's stored blocks reset to the same bytes, whatever its
// number: they are built once per process and copied (an instance resets its
// sixteen programs several times while it starts). Null until the module
// type table is installed, as the defaults come from it.
std::atomic<const uint8_t*> gDefaultStoredBlocks { nullptr };

[[gnu::noinline]] const uint8_t* BuildDefaultStoredBlocks()
{
    std::atomic<const uint8_t*>& built = gDefaultStoredBlocks;
    static std::mutex lock;
    static std::unique_ptr<uint8_t[]> owned;
    const std::lock_guard<std::mutex> guard (lock);
    if (owned != nullptr)
        return owned.get();
    const PlaceTable& places = GetPlaces();
    auto bytes = std::make_unique<uint8_t[]> (static_cast<size_t> (places.total));
    bool any = false;
    for (int id = 0; id <= kLastProgramBlock; ++id)
        if (places.offset[static_cast<size_t> (id)] >= 0)
            any = WriteDefaultBlock (bytes.get() + places.offset[static_cast<size_t> (id)], id,
                                     places.bytes[static_cast<size_t> (id)])
                  || any;
    if (! any)
        return nullptr;
    owned = std::move (bytes);
    built.store (owned.get(), std::memory_order_release);
    return owned.get();
}

// Read for every stored block a program has not written: once built, the
// pointer's load alone.
const uint8_t* DefaultStoredBlocks()
{
    if (const uint8_t* const bytes = gDefaultStoredBlocks.load (std::memory_order_acquire))
        return bytes;
    return BuildDefaultStoredBlocks();
}

const Parts& StoredParts()
{
    static const Parts parts = [] {
        std::vector<std::size_t> starts;
        for (const int offset : GetPlaces().offset)
            if (offset >= 0)
                starts.push_back (static_cast<std::size_t> (offset));
        return MakeParts (std::move (starts), static_cast<std::size_t> (GetPlaces().total));
    }();
    return parts;
}

[[gnu::noinline]] BlockParts BuildStoredBlockParts()
{
    BlockParts made;
    const Parts& stored = StoredParts();
    const PlaceTable& places = GetPlaces();
    for (std::size_t id = 0; id < made.first.size(); ++id)
    {
        if (places.offset[id] < 0)
            continue;
        const auto offset = static_cast<std::size_t> (places.offset[id]);
        const auto bytes = static_cast<std::size_t> (std::max (places.bytes[id], 0));
        made.first[id] = static_cast<uint32_t> (stored.Of (offset));
        made.last[id] = bytes > 0 ? static_cast<uint32_t> (stored.Of (offset + bytes - 1)) : made.first[id];
    }
    return made;
}

// Built apart from its reader, as the places are.
const BlockParts& StoredBlockParts()
{
    static const BlockParts parts = BuildStoredBlockParts();
    return parts;
}

const Parts& LiveParts()
{
    static const Parts parts = [] {
        std::vector<std::size_t> starts;
        for (int block = 0; block <= kLastProgramBlock; ++block)
            if (GetModuleBlockRecordOffset (block) >= static_cast<int> (kProgramImageTableBytes))
                starts.push_back (static_cast<std::size_t> (GetModuleBlockRecordOffset (block)));
        return MakeParts (std::move (starts), sizeof (ProgramImage));
    }();
    return parts;
}

// The built-in default images, kept once built: an instance reads them some
// fifty times while it starts (each program's construction, the section's
// defaults, the kit's voices), each time the same bytes for the same kind,
// variant and program number. Kept only once the module type table is
// installed, which they are built from.
std::shared_ptr<const std::vector<uint8_t>> FindOrBuildDefaultImage (const VekProgramPreset& inProgram, int inKind,
                                                                    int inVariant, int inProgramNumber)
{
    auto build = [&]() -> std::shared_ptr<const std::vector<uint8_t>> {
        std::vector<uint8_t> image = NewImageRoom();
        const std::size_t length = inProgram.BuildDefaultProgram (image.data(), image.size(), inKind, inVariant);
        if (! CheckProgramImage (image.data(), length))
            return nullptr;
        image.resize (length);
        image.shrink_to_fit();
        return std::make_shared<const std::vector<uint8_t>> (std::move (image));
    };
    if (DefaultStoredBlocks() == nullptr)
        return build();
    static std::mutex lock;
    static std::map<std::tuple<int, int, int>, std::shared_ptr<const std::vector<uint8_t>>> kept;
    const std::lock_guard<std::mutex> guard (lock);
    auto& entry = kept[{ inKind, inVariant, inProgramNumber }];
    if (entry == nullptr)
        entry = build();
    return entry;
}

} // namespace

void VekProgramPreset::ResetBlockToDefault (int inBlockId)
{
    uint8_t* const block = GetStoredBlock (inBlockId);
    if (block == nullptr)
        return;
    const int place = GetStoredPlaceBytes (inBlockId);
    if (const uint8_t* const defaults = DefaultStoredBlocks())
        std::memcpy (block, defaults + GetPlaces().offset[static_cast<size_t> (inBlockId)], static_cast<size_t> (place));
    else
        WriteDefaultBlock (block, inBlockId, place);
}

void VekProgramPreset::ResetProgram (bool inKeepVersion)
{
    if (! inKeepVersion)
        mImageVersion = kProgramImageVersion;
    if (const uint8_t* const defaults = DefaultStoredBlocks())
    {
        // Parts not owned already read as the defaults.
        const Parts& parts = StoredParts();
        for (std::size_t u = 0; u < parts.Count(); ++u)
            if (mOwnStored[u] != 0)
                std::memcpy (mStored + parts.start[u], defaults + parts.start[u], parts.start[u + 1] - parts.start[u]);
    }
    else
        for (int id = 0; id <= kLastProgramBlock; ++id)
            ResetBlockToDefault (id);
    ClearNodes();
    mConnections->Clear();
    // The list lives in the live Connections record from now on.
    mConnections->LoadConnections (nullptr, 0, 0, true, 0, GetLiveConnectionStore());
    mConnectionCount = 0;
    mAssignCache.fill (0.0f);
    ResetSampleRecords();
    CountPresentModules();
}

namespace {

std::atomic<bool> gPlainSampleReset { false };

void WriteSampleRecordResets (ProgramImage& ioImage, int inProgramNumber)
{
    const float sixty = 60.0f, hundred = 100.0f, one = 1.0f;
    for (int id = kFirstSampleBlock; id <= kSampleInstrumentBlock; ++id)
    {
        uint8_t* const live = GetProgramImageRecord (ioImage, id);
        const int bytes = GetModuleBlockRecordSize (id);
        if (live == nullptr || InitModuleInstance (live, inProgramNumber, id, nullptr) < 0)
            continue;
        const int type = GetModuleBlockType (id);
        if (type == kModuleTypeId_SAMPLE_INSTRUMENT && bytes >= 40)
            std::memset (live + 24, 0xFF, 16);
        else if (type == kModuleTypeId_SAMPLE && bytes >= 68)
        {
            std::memset (live + 24, 0, 4);
            std::memcpy (live + 28, &sixty, 4);
            live[32] = 1, live[33] = 1, live[34] = 0;
            std::memset (live + 40, 0, 20);
            std::memcpy (live + 60, &hundred, 4);
            std::memcpy (live + 64, &one, 4);
        }
        else if (type == kModuleTypeId_SAMPLE_ZONE && bytes >= 140)
        {
            const uint8_t start[8] = { 0, 127, 0, 127, 0, 6, 6, 6 };
            std::memcpy (live + 24, start, 8);
            std::memset (live + 32, 0xFF, 35);
            std::memset (live + 68, 0xFF, 72);
        }
        else if (type == kModuleTypeId_SAMPLE_ZONE_GROUP && bytes >= 192)
        {
            std::memset (live + 24, 0, 40);
            std::memset (live + 64, 0xFF, 128);
        }
    }
}

// The sample records lie in one run of the image, and their reset writes the
// same bytes into every program's but each header's owner: the bytes and a
// mask of those written, built once per process from the plain form run on
// an image of zeros and one of 0xFF (a written byte is the same in both).
struct SampleRecordReset
{
    int first = -1, size = 0;
    std::vector<uint8_t> bytes, mask;
    std::vector<int> owners; // each record header's owner byte, from the run's start
};

const SampleRecordReset& GetSampleRecordReset()
{
    static const SampleRecordReset reset = [] {
        SampleRecordReset r;
        const int first = GetModuleBlockRecordOffset (kFirstSampleBlock);
        int end = first;
        for (int id = kFirstSampleBlock; id <= kSampleInstrumentBlock; ++id)
        {
            if (GetModuleBlockRecordOffset (id) != end || GetModuleBlockRecordSize (id) <= 0)
                return r; // not one run: every reset stays plain
            end += GetModuleBlockRecordSize (id);
        }
        auto zeros = std::make_unique<ProgramImage>();
        auto ones = std::make_unique<ProgramImage>();
        BuildProgramImageLayout (*zeros);
        BuildProgramImageLayout (*ones);
        const std::size_t start = static_cast<std::size_t> (first); // from the image's start, as its layout puts it
        std::memset (reinterpret_cast<uint8_t*> (ones.get()) + start, 0xFF, static_cast<std::size_t> (end - first));
        WriteSampleRecordResets (*zeros, 0);
        WriteSampleRecordResets (*ones, 0);
        const uint8_t* const a = reinterpret_cast<const uint8_t*> (zeros.get()) + start;
        const uint8_t* const b = reinterpret_cast<const uint8_t*> (ones.get()) + start;
        r.bytes.assign (a, a + (end - first));
        r.mask.resize (r.bytes.size());
        for (std::size_t i = 0; i < r.bytes.size(); ++i)
            r.mask[i] = a[i] == b[i] ? 0xFF : 0x00;
        for (int id = kFirstSampleBlock; id <= kSampleInstrumentBlock; ++id)
            r.owners.push_back (GetModuleBlockRecordOffset (id) - first
                                + static_cast<int> (offsetof (RuntimeRecordHeader, mOwner)));
        r.first = first;
        r.size = end - first;
        return r;
    }();
    return reset;
}

bool HasSampleRecordRun (const SampleRecordReset& inReset)
{
    return inReset.size > 0;
}

// The built-once reset over the image's bytes [inFrom, inTo) (offsets from
// the image's start), the owners among them included.
void WriteSampleResetPart (uint8_t* ioImage, const SampleRecordReset& inReset, std::size_t inFrom, std::size_t inTo,
                           uint8_t inOwner)
{
    if (inReset.size <= 0)
        return;
    const std::size_t first = static_cast<std::size_t> (inReset.first);
    const std::size_t from = std::max (inFrom, first), to = std::min (inTo, first + static_cast<std::size_t> (inReset.size));
    if (from >= to)
        return;
    uint8_t* const run = ioImage + from;
    const uint8_t* const bytes = inReset.bytes.data() + (from - first);
    const uint8_t* const mask = inReset.mask.data() + (from - first);
    const std::size_t size = to - from;
    std::size_t i = 0;
    // Sixteen bytes a step where the compiler has vectors of them, then
    // eight, the count held apart (a byte store may alias it).
    typedef uint64_t Pair __attribute__ ((vector_size (16), aligned (1), may_alias));
    for (; i + 16 <= size; i += 16)
    {
        Pair* const r = reinterpret_cast<Pair*> (run + i);
        *r = (*r & ~*reinterpret_cast<const Pair*> (mask + i)) | *reinterpret_cast<const Pair*> (bytes + i);
    }
    for (; i + 8 <= size; i += 8)
    {
        uint64_t r, m, b;
        std::memcpy (&r, run + i, 8);
        std::memcpy (&m, mask + i, 8);
        std::memcpy (&b, bytes + i, 8);
        r = (r & ~m) | b;
        std::memcpy (run + i, &r, 8);
    }
    for (; i < size; ++i)
        run[i] = static_cast<uint8_t> ((run[i] & ~mask[i]) | bytes[i]);
    for (const int owner : inReset.owners)
    {
        const std::size_t at = first + static_cast<std::size_t> (owner);
        if (at >= from && at < to)
            ioImage[at] = inOwner;
    }
}

} // namespace

void VekProgramPreset::SetPlainSampleResetForTests (bool inPlain)
{
    gPlainSampleReset.store (inPlain);
}

void VekProgramPreset::ResetSampleRecords()
{
    const SampleRecordReset& reset = GetSampleRecordReset();
    mLiveOwner = mProgramNumber;
    if (gPlainSampleReset.load (std::memory_order_relaxed) || reset.size == 0)
    {
        // The plain form writes through every record.
        OwnLiveBytes (0, sizeof (ProgramImage));
        WriteSampleRecordResets (*mLive, mProgramNumber);
        return;
    }
    // Only the parts the program owns: the others read as this reset leaves them.
    const Parts& parts = LiveParts();
    const std::size_t end = static_cast<std::size_t> (reset.first + reset.size);
    for (std::size_t u = parts.Of (static_cast<std::size_t> (reset.first)); u < parts.Count() && parts.start[u] < end; ++u)
        if (mOwnLive[u] != 0)
            WriteSampleResetPart (reinterpret_cast<uint8_t*> (mLive), reset, parts.start[u], parts.start[u + 1], mProgramNumber);
}

void VekProgramPreset::CountPresentModules()
{
    int count = 0;
    for (int id = kFirstVoiceBlock; id <= kLastVoiceBlock; ++id)
        if (const uint8_t* block = std::as_const (*this).GetStoredBlock (id))
            count += BlockHeader::GetWord3 (block) != -1 ? 1 : 0;
    mModuleCount = count;
}

// ---------------------------------------------------------------- images

bool VekProgramPreset::LoadProgramImage (juce::InputStream* inStream)
{
    if (inStream == nullptr)
    {
        const auto image = FindOrBuildDefaultImage (*this, kDefaultProgram_SAMPLE_PLAYER, 1, mProgramNumber);
        return image != nullptr && ReadProgramImage (image->data(), image->size());
    }
    std::vector<uint8_t> image = NewImageRoom();
    std::size_t length = 0;
    {
        const int stored = inStream->readInt();
        if (stored < static_cast<int> (kHeaderBytes) || static_cast<std::size_t> (stored) > image.size())
            return false;
        // An image that ends early must not be read with zeros in its place.
        if (inStream->read (image.data(), stored) != stored)
            return false;
        length = static_cast<std::size_t> (stored);
    }
    return ReadProgramImage (image.data(), length);
}

bool VekProgramPreset::WriteProgramImage (juce::OutputStream& outStream)
{
    std::vector<uint8_t> image = NewImageRoom();
    const std::size_t length = WriteProgramImageTo (image.data(), image.size());
    return length != 0 && outStream.writeInt (static_cast<int> (length)) && outStream.write (image.data(), length);
}

bool VekProgramPreset::LoadDefaultProgram (int inKind)
{
    const auto image = FindOrBuildDefaultImage (*this, inKind, 1, mProgramNumber);
    if (image == nullptr)
        return false;
    ResetProgram (false);
    ReadBlocks (image->data(), image->size());
    return true;
}

bool VekProgramPreset::LoadDefaultSampleProgram (int inVariant)
{
    const auto image = FindOrBuildDefaultImage (*this, kDefaultProgram_SAMPLE_PLAYER, inVariant, mProgramNumber);
    if (image == nullptr)
        return false;
    ResetProgram (false);
    ReadBlocks (image->data(), image->size());
    return true;
}

bool VekProgramPreset::ReadProgramImage (const uint8_t* inImage, std::size_t inLength)
{
    if (! CheckProgramImage (inImage, inLength))
        return false;
    ResetProgram (true);
    ReadBlocks (inImage, inLength);
    return true;
}


void VekProgramPreset::ReadBlocks (const uint8_t* inImage, std::size_t inLength)
{
    mImageVersion = inImage[8];
    struct Visitor
    {
        static bool Visit (const StoredBlock& inBlock, void* inContext)
        {
            auto& self = *static_cast<VekProgramPreset*> (inContext);
            if (inBlock.blockId < 0 || inBlock.blockId > kLastProgramBlock)
                return true;
            if (inBlock.type == kModuleTypeId_CONNECTIONS)
            {
                if (! inBlock.longForm)
                    self.ReadConnectionsBlock (inBlock.bytes, inBlock.availableBytes, inBlock.sizeWords);
                return true;
            }
            if (inBlock.type == kModuleTypeId_FLOATING_COORDS)
            {
                if (! inBlock.longForm)
                    self.ReadNodesBlock (inBlock.bytes, inBlock.availableBytes, inBlock.sizeWords);
                return true;
            }
            uint8_t* const record = self.GetStoredBlock (inBlock.blockId);
            // A header of the wrong form would leave a record its readers misread.
            if (record == nullptr || inBlock.longForm != IsLongFormType (inBlock.type))
                return true;
            const std::size_t place = static_cast<std::size_t> (self.GetStoredPlaceBytes (inBlock.blockId));
            TakeStoredBlockOver (inBlock, record, place, false);
            if (inBlock.type == kModuleTypeId_PROGRAM_HEADER)
            {
                const int mode = ReadRecordWord16 (record, kProgramHeaderVoiceModeWord);
                const bool own = (mode & ~7) == kProgramHeaderOwnVoiceMode && (mode & 7) <= kOneShotVoiceMode;
                if (! own)
                    WriteRecordWord16 (record, kProgramHeaderVoiceModeWord, kOneShotVoiceMode);
            }
            return true;
        }
    };
    WalkStoredBlocks (inImage, kHeaderBytes, inLength, true, &Visitor::Visit, this);
    ApplyReadFixUps();
}

void VekProgramPreset::ReadConnectionsBlock (const uint8_t* inBlock, std::size_t inBytes, int inSizeWords)
{
    const int n = std::min ((inSizeWords - 3) / kConnectionFieldCount, kMaxConnections);
    if (n <= 0)
        return;
    std::array<uint16_t, kConnectionFieldCount * kMaxConnections> fields {};
    const std::size_t bytes = std::min (inBytes - 6, static_cast<std::size_t> (n) * kStoredConnectionBytes);
    std::memcpy (fields.data(), inBlock + 6, bytes);
    const int whole = static_cast<int> (bytes / kStoredConnectionBytes);
    // Images before version 2 numbered the stereo filter's inputs one lower.
    if (mImageVersion < 2)
        for (int i = 0; i < whole; ++i)
        {
            uint16_t* const entry = fields.data() + i * kConnectionFieldCount;
            if ((entry[4] & 0xFF) == kModuleTypeId_STEREO_FILTER && (entry[5] & 0xFF) == 3)
                entry[5] = static_cast<uint16_t> ((entry[5] & 0xFF00) | 4);
        }
    mConnections->LoadConnections (fields.data(), static_cast<std::size_t> (whole) * kStoredConnectionBytes, whole, true,
                                   0, GetLiveConnectionStore());
    mConnectionCount = mConnections->GetConnectionCount();
}

void VekProgramPreset::ReadNodesBlock (const uint8_t* inBlock, std::size_t inBytes, int inSizeWords)
{
    const int stored = (inSizeWords - 3) * 2 / 10;
    const int available = static_cast<int> ((inBytes - 6) / (2 * kNodeEntryWords));
    const int h = std::min ({ stored, available, 2 * kProgramNodeCapacity - 1 });
    if (h <= 0)
        return;
    const int count = h < kProgramNodeCapacity ? h : kProgramNodeCapacity - 1;
    for (int i = 0; i < h; ++i)
    {
        const uint8_t* const entry = inBlock + 6 + i * 2 * kNodeEntryWords;
        ProgramNode node;
        node.scope = ReadRecordWord16 (entry, 0), node.type = ReadRecordWord16 (entry, 1), node.subIndex = ReadRecordWord16 (entry, 2);
        node.x = ReadRecordWord16 (entry, 3), node.y = ReadRecordWord16 (entry, 4);
        if (i < count)
            mNodes[static_cast<size_t> (i)] = node;
        else
            mOverflowNodes[static_cast<size_t> (i - count)] = node;
    }
    mNodeCount = count;
}

void VekProgramPreset::ApplyReadFixUps()
{
    // Slot 1's first entry is never empty: the amplifier envelope's attack
    // and decay take it.
    int16_t* const first = AssignEntry (1, 0);
    if (first[0] == 0 || first[3] == kModuleTypeId_SAMPLE_SERVER_SETTINGS)
        for (int e = 0; e < 2; ++e)
        {
            int16_t* const entry = AssignEntry (1, e);
            entry[0] = 1, entry[1] = mProgramNumber, entry[2] = 0, entry[3] = kModuleTypeId_ENVELOPE, entry[4] = 0;
            entry[5] = static_cast<int16_t> (9 + e), entry[7] = 2032, entry[8] = kRawParameterMax;
        }
    for (int s = 0; s < kAssignSlotCount; ++s)
        for (int e = 0; e < kAssignEntriesPerSlot; ++e)
            UpdateAssignValue (s, e);
    CountPresentModules();
}

std::size_t VekProgramPreset::WriteProgramImageTo (uint8_t* outImage, std::size_t inCapacity)
{
    if (outImage == nullptr || inCapacity < GetProgramImageCapacity())
        return 0;
    std::memcpy (outImage, kMagic, sizeof (kMagic));
    outImage[8] = kProgramImageVersion;
    mImageVersion = kProgramImageVersion;
    std::size_t position = kHeaderBytes;
    const VekProgramPreset& self = *this; // reads that take no part as the program's own
    auto copyRecord = [&] (int inId) {
        const uint8_t* const block = self.GetStoredBlock (inId);
        const int bytes = std::min (BlockHeader::GetBlockBytes (block), GetStoredPlaceBytes (inId));
        if (bytes < BlockHeader::GetHeaderSize (block))
            return;
        std::memcpy (outImage + position, block, static_cast<size_t> (bytes));
        if (inId >= kFirstSampleBlock && inId < kFirstSampleZoneBlock && BlockHeader::GetForm (block) == 2
            && bytes >= 2 * (kSampleRecordObjectWord + 2))
        {
            WriteRecordWord16 (outImage + position, kSampleRecordObjectWord, kNoSampleRecordObject);
            WriteRecordWord16 (outImage + position, kSampleRecordObjectWord + 1, 0);
        }
        // A record's size field never claims more than was written.
        if (BlockHeader::GetBlockBytes (block) != bytes)
            WriteRecordWord16 (outImage + position, BlockHeader::GetForm (block) == 2 ? 3 : 2,
                       BlockHeader::GetForm (block) == 2 ? bytes : bytes / 2);
        position += static_cast<size_t> (bytes);
    };
    for (int id = kFirstVoiceBlock; id <= kLastVoiceBlock; ++id)
        if (BlockHeader::GetWord3 (self.GetStoredBlock (id)) != -1)
            copyRecord (id);
    for (int id = kFirstProgramBlock; id <= kLastProgramBlock; ++id)
    {
        if (id == kConnectionsBlock)
        {
            const int n = mConnections->GetConnectionCount();
            BlockHeader::MakeShort (1, GetModuleRecordVersion (kModuleTypeId_CONNECTIONS), 0, kModuleTypeId_CONNECTIONS,
                                    3 + kConnectionFieldCount * n)
                .Write (outImage + position);
            std::array<uint16_t, kConnectionFieldCount * kMaxConnections> fields {};
            StoreConnections (mConnections->GetConnections(), n, fields.data(), fields.size());
            std::memcpy (outImage + position + 6, fields.data(), static_cast<size_t> (n) * kStoredConnectionBytes);
            position += 6 + static_cast<size_t> (n) * kStoredConnectionBytes;
        }
        else if (id == kFloatingCoordsBlock)
        {
            // The overflow entries follow the node list, so a program keeps
            // every position it had.
            int overflow = 0;
            while (overflow < kProgramNodeCapacity && ! mOverflowNodes[static_cast<size_t> (overflow)].IsFree())
                ++overflow;
            const int c = mNodeCount + overflow;
            BlockHeader::MakeShort (1, 1, 0, kModuleTypeId_FLOATING_COORDS, 3 + kNodeEntryWords * c)
                .Write (outImage + position);
            for (int i = 0; i < c; ++i)
            {
                const ProgramNode& node = i < mNodeCount ? mNodes[static_cast<size_t> (i)]
                                                         : mOverflowNodes[static_cast<size_t> (i - mNodeCount)];
                uint8_t* const entry = outImage + position + 6 + i * 2 * kNodeEntryWords;
                WriteRecordWord16 (entry, 0, node.scope), WriteRecordWord16 (entry, 1, node.type), WriteRecordWord16 (entry, 2, node.subIndex);
                WriteRecordWord16 (entry, 3, node.x), WriteRecordWord16 (entry, 4, node.y);
            }
            position += 6 + static_cast<size_t> (c) * 2 * kNodeEntryWords;
        }
        else if (const uint8_t* block = self.GetStoredBlock (id))
        {
            if (BlockHeader::IsInUse (block))
                copyRecord (id);
        }
    }
    return position;
}

// ---------------------------------------------------------------- assignment entries

int16_t* VekProgramPreset::AssignEntry (int inSlot, int inEntry)
{
    return reinterpret_cast<int16_t*> (GetStoredBlock (kVekProgSpecBlock))
           + kProgSpecEntryFirstWord + kAssignEntryWords * (kAssignEntriesPerSlot * inSlot + inEntry);
}

int16_t* VekProgramPreset::EditAssignEntry (int inSlot, int inEntry)
{
    if (inSlot < 0 || inSlot >= kAssignSlotCount || inEntry < 0 || inEntry >= kAssignEntriesPerSlot
        || GetStoredBlock (kVekProgSpecBlock) == nullptr)
        return nullptr;
    const int lastWord = kProgSpecEntryFirstWord + kAssignEntryWords * (kAssignEntriesPerSlot * inSlot + inEntry + 1);
    if (GetStoredPlaceBytes (kVekProgSpecBlock) < 2 * lastWord)
        return nullptr;
    return AssignEntry (inSlot, inEntry);
}

const int16_t* VekProgramPreset::AssignEntry (int inSlot, int inEntry) const
{
    return reinterpret_cast<const int16_t*> (GetStoredBlock (kVekProgSpecBlock))
           + kProgSpecEntryFirstWord + kAssignEntryWords * (kAssignEntriesPerSlot * inSlot + inEntry);
}

} // namespace CORVANE_ZELKO_NUVO

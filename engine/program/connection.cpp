/*
 * Keeps a program's list of modulation and audio connections, converts it from and to its stored
 * form of eight 16-bit fields per entry, and derives the module process order from it. The list is
 * a fixed-capacity array sorted by a key that starts with the destination; it lies in the
 * manager's own entries or in a buffer handed in by the caller. Loads, adoptions and insertions
 * are validated and tested against the process order before they count. A change of the list's
 * structure ends in a rebuild of order and destination index, while edits of amount, polarity or
 * second value leave both alone.
 */
#include "engine/program/connection.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"

#include <atomic>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

int LowByte(uint16_t inField)
{
    return inField & 0xFF;
}

int HighByte(uint16_t inField)
{
    return inField >> 8;
}

// Masks both halves, so an oversized value cannot spill into its neighbour: low 3 and high 1 give
// 0x0103.
uint16_t MakeField(int inLow, int inHigh)
{
    return static_cast<uint16_t>((inLow & 0xFF) | ((inHigh & 0xFF) << 8));
}

// The block an end of a stored connection names: (level, type, instance).
int StoredSourceBlock(const uint16_t* inFields)
{
    // The level is the high byte of field 0; type and instance are the low and high bytes of field
    // 1.
    return GetModuleBlockId(HighByte(inFields[0]), LowByte(inFields[1]), HighByte(inFields[1]));
}

// Same layout as the source end, three fields further on.
int StoredDestinationBlock(const uint16_t* inFields)
{
    return GetModuleBlockId(HighByte(inFields[3]), LowByte(inFields[4]), HighByte(inFields[4]));
}

// A negative number means that no block was found. The upper limit keeps ids within what a
// connection can hold.
bool IsConnectableBlock(int inBlock)
{
    return inBlock >= 0 && inBlock <= kLastConnectableBlock;
}

// The pin must exist and its kind must equal the kind named by the connection. Destination pins
// have no such kind test.
bool IsValidSourcePin(int inBlock, int inPin, int inKind)
{
    const int type = GetModuleBlockType(inBlock);
    return inPin >= 0 && inPin < GetModuleOutputPinCount(type) && GetModuleOutputPinKind(type, inPin) == inKind;
}

bool IsValidDestinationPin(int inBlock, int inPin)
{
    return inPin >= 0 && inPin < GetModuleInputPinCount(GetModuleBlockType(inBlock));
}

// Copies through memcpy because stored bytes may start at an odd address.
void ReadFields(const uint8_t* inBytes, uint16_t* outFields)
{
    std::memcpy(outFields, inBytes, kStoredConnectionBytes);
}

} // namespace

// Fills an entry without checking it. Callers validate blocks and pins first, as AddConnection
// does.
Connection Connection::Make(int inSourcePinKind, int inSourceBlock, int inSourcePin, int inPolarity,
                            int inDestinationBlock, int inDestinationPin, int inDestinationAttribute,
                            int inAmount, int inSecondValue, int inCarriedFlag)
{
    Connection entry;
    entry.SetSourcePinKind(inSourcePinKind);
    entry.SetCarriedFlag(inCarriedFlag);
    entry.SetSourceBlock(inSourceBlock);
    entry.SetSourcePin(inSourcePin);
    entry.SetPolarity(inPolarity);
    entry.SetDestinationBlock(inDestinationBlock);
    entry.SetDestinationPin(inDestinationPin);
    entry.SetDestinationAttribute(inDestinationAttribute);
    entry.SetAmount(inAmount);
    entry.SetSecondValue(inSecondValue);
    return entry;
}

// Destination block in bits 20 to 26, its pin in 16 to 19, attribute in 12 to 15, source block in
// 4 to 10, source pin in 0 to 3. Destination 2 pin 1, attribute 0, source 3 pin 1 gives 0x210031.
// Sorting by this number puts the connections of one destination pin side by side. Amount,
// polarity and pin kind are left out, so changing them never moves an entry.
uint32_t Connection::MakeKey(int inSourceBlock, int inSourcePin, int inDestinationAttribute,
                             int inDestinationBlock, int inDestinationPin)
{
    return ((static_cast<uint32_t>(inDestinationBlock) & 0x7F) << 20)
           | ((static_cast<uint32_t>(inDestinationPin) & 0xF) << 16)
           | ((static_cast<uint32_t>(inDestinationAttribute) & 0xF) << 12)
           | ((static_cast<uint32_t>(inSourceBlock) & 0x7F) << 4)
           | (static_cast<uint32_t>(inSourcePin) & 0xF);
}

uint32_t Connection::GetKey() const
{
    return MakeKey(GetSourceBlock(), GetSourcePin(), GetDestinationAttribute(), GetDestinationBlock(),
                   GetDestinationPin());
}

// inIndex counts fields, not entries: the second connection starts at 8. On false the entry is
// already partly filled and has to be thrown away.
bool Connection::PackFromFields(const uint16_t* inFields, int inIndex)
{
    const uint16_t* const fields = inFields + inIndex;
    SetCarriedFlag(LowByte(fields[0]) & 1);
    SetSourcePinKind(HighByte(fields[2]));
    SetSourcePin(LowByte(fields[2]));
    SetPolarity(LowByte(fields[3]));
    SetDestinationPin(LowByte(fields[5]));
    SetDestinationAttribute(HighByte(fields[5]));
    SetAmount(fields[6]);
    SetSecondValue(fields[7]);

    // A block above 127 would alias onto another block in 7 bits.
    const int source = StoredSourceBlock(fields);
    if (!IsConnectableBlock(source))
        return false;
    SetSourceBlock(source);
    const int destination = StoredDestinationBlock(fields);
    if (!IsConnectableBlock(destination))
        return false;
    SetDestinationBlock(destination);
    return true;
}

// Inverse of PackFromFields: block numbers are split into level, type and instance again, since
// the stored form knows no block ids. inIndex counts fields here too.
void Connection::UnpackToFields(uint16_t* outFields, int inIndex) const
{
    uint16_t* const fields = outFields + inIndex;
    const int source = GetSourceBlock();
    const int destination = GetDestinationBlock();
    fields[0] = MakeField(GetCarriedFlag(), GetModuleBlockLevel(source));
    fields[1] = MakeField(GetModuleBlockType(source), GetModuleBlockInstance(source));
    fields[2] = MakeField(GetSourcePin(), GetSourcePinKind());
    fields[3] = MakeField(GetPolarity(), GetModuleBlockLevel(destination));
    fields[4] = MakeField(GetModuleBlockType(destination), GetModuleBlockInstance(destination));
    fields[5] = MakeField(GetDestinationPin(), GetDestinationAttribute());
    // The cast keeps the low 16 bits, so -1 is stored as 0xFFFF.
    fields[6] = static_cast<uint16_t>(GetAmount());
    fields[7] = static_cast<uint16_t>(GetSecondValue());
}

// Tests an entry that is already packed. CheckStoredConnection does the same job on raw fields.
bool IsConnectableEntry(const Connection& inEntry)
{
    return IsValidSourcePin(inEntry.GetSourceBlock(), inEntry.GetSourcePin(), inEntry.GetSourcePinKind())
           && IsValidDestinationPin(inEntry.GetDestinationBlock(), inEntry.GetDestinationPin());
}

// Separates an end that names no block from a faulty entry. LoadConnections skips the first kind
// and refuses the load for the second. The missing block is tested first, so an entry with one
// unknown end is skipped even if its pins are out of range.
StoredConnectionCheck CheckStoredConnection(const uint16_t* inFields)
{
    const int source = StoredSourceBlock(inFields);
    const int destination = StoredDestinationBlock(inFields);
    if (source < 0 || destination < 0)
        return kStoredConnection_NO_BLOCK;
    if (!IsConnectableBlock(source) || !IsConnectableBlock(destination))
        return kStoredConnection_BAD;
    // Raw bytes, so that a large value cannot pass once masked to 4 bits.
    if (!IsValidSourcePin(source, LowByte(inFields[2]), HighByte(inFields[2])))
        return kStoredConnection_BAD;
    if (!IsValidDestinationPin(destination, LowByte(inFields[5])))
        return kStoredConnection_BAD;
    return kStoredConnection_VALID;
}

// Heap sort by key through a copy on the stack, so it needs no allocation. Entries with equal keys
// may change places.
void SortConnections(Connection* ioEntries, int inCount)
{
    if (ioEntries == nullptr || inCount < 2)
        return;
    Connection heap[kMaxConnections];
    int size = 0;
    // Insert each entry into a max-heap on the key; beyond 80 is ignored.
    for (int i = 0; i < inCount && size < kMaxConnections; ++i)
    {
        int at = size++;
        heap[at] = ioEntries[i];
        while (at > 0)
        {
            // Slot 5 has its parent in slot 2, whose children are slots 5 and 6.
            const int parent = (at - 1) / 2;
            if (heap[parent].GetKey() >= heap[at].GetKey())
                break;
            const Connection swap = heap[parent];
            heap[parent] = heap[at];
            heap[at] = swap;
            at = parent;
        }
    }
    // Empty it from the top, largest key last.
    while (size > 0)
    {
        // The root holds the largest remaining key and goes to the last open place, so the output
        // fills from the back. With three entries the largest lands at index 2.
        ioEntries[size - 1] = heap[0];
        // The last leaf replaces the root and the heap shrinks by one; the loop below restores the
        // order.
        heap[0] = heap[--size];
        int at = 0;
        for (;;)
        {
            const int left = 2 * at + 1;
            const int right = left + 1;
            // The larger child has to move up; lifting the smaller one would leave it above a
            // larger sibling.
            int largest = at;
            if (left < size && heap[left].GetKey() > heap[largest].GetKey())
                largest = left;
            if (right < size && heap[right].GetKey() > heap[largest].GetKey())
                largest = right;
            if (largest == at)
                break;
            const Connection swap = heap[largest];
            heap[largest] = heap[at];
            heap[at] = swap;
            at = largest;
        }
    }
}

// The capacity is counted in 16-bit fields, so 80 connections need 640. Everything is checked
// before the first write, so a refusal leaves the output as it was. A count of 0 succeeds even
// with null pointers.
bool StoreConnections(const Connection* inEntries, int inCount, uint16_t* outFields, size_t inFieldCapacity)
{
    if (inCount < 0 || inCount > kMaxConnections || (inCount > 0 && (inEntries == nullptr || outFields == nullptr))
        || static_cast<size_t>(inCount) * kConnectionFieldCount > inFieldCapacity)
        return false;
    for (int i = 0; i < inCount; ++i)
        inEntries[i].UnpackToFields(outFields, i * kConnectionFieldCount);
    return true;
}

ConnectionManager::ConnectionManager(void* inOwner) : mOwner(inOwner)
{
    Clear();
}

ConnectionManager::~ConnectionManager() = default;

// Returns to an empty list in the manager's own entries and drops any load in progress. A caller's
// buffer is let go, not freed. The owner pointer stays.
void ConnectionManager::Clear()
{
    mMode = 1;
    mProgramIndex = 0;
    mOwnerModeFlag = 0;
    mProgramFlag = 0;
    mLoadedSoFar = 0;
    mLoadRefused = false;
    mLoadWroteList = false;
    mRemap = nullptr;
    for (Connection& entry : mOwnEntries)
        entry = Connection();
    EmptyList();
    mOrder = ProcessOrder();
    // The order tables have to match the empty list, so they are rebuilt even though there is
    // nothing to connect.
    RebuildProcessOrder(nullptr);
}

// The mode feeds the process order, but nothing is rebuilt here. The new mode takes effect with
// the next rebuild, for example through Update.
void ConnectionManager::SetOwner(int inProgramIndex, int inMode)
{
    mProgramIndex = static_cast<uint8_t>(inProgramIndex);
    mMode = static_cast<uint8_t>(inMode);
    mOwnerModeFlag = inMode == 1 ? 1 : 0;
}

void ConnectionManager::Update()
{
    RebuildProcessOrder(nullptr);
}

// Leaves the order tables describing the previous list, so callers follow it with a rebuild.
void ConnectionManager::EmptyList()
{
    mConnections = mOwnEntries;
    mCount = 0;
}

// Ends a failed load. If the failed part was not the final one, the refusal stays set and
// LoadConnections turns down the following parts until the final one has passed.
void ConnectionManager::RefuseLoad(bool inFinal, Connection* inDestination)
{
    // A load that wrote over the live list leaves nothing usable behind.
    if (inDestination == mConnections && mLoadWroteList)
    {
        EmptyList();
        RebuildProcessOrder(nullptr);
    }
    mLoadedSoFar = 0;
    mLoadWroteList = false;
    mLoadRefused = !inFinal;
}

// Takes a list in one or more parts, the last marked by inFinal. Parts gather in inDestination,
// which has to be the same buffer throughout; the final part sorts the list, tests it and makes it
// live. After 50 kept entries a further part may bring 30, not 31.
bool ConnectionManager::LoadConnections(const void* inFields, size_t inByteCount, int inCount, bool inFinal,
                                        int inFirstFieldIndex, Connection* inDestination)
{
    // The final part of a refused load clears the mark, so the next load starts afresh.
    if (mLoadRefused)
    {
        if (inFinal)
            mLoadRefused = false;
        return false;
    }
    if (inDestination == nullptr || inCount < 0 || inCount > kMaxConnections - mLoadedSoFar
        || inFirstFieldIndex < 0 || (inCount > 0 && inFields == nullptr))
    {
        RefuseLoad(inFinal, inDestination);
        return false;
    }
    const size_t firstByte = static_cast<size_t>(inFirstFieldIndex) * sizeof(uint16_t);
    const size_t partBytes = static_cast<size_t>(inCount) * kStoredConnectionBytes;
    // The offset is tested first so that the subtraction cannot wrap. With 20 bytes and first
    // field 2, 16 bytes remain, enough for one entry.
    if (firstByte > inByteCount || partBytes > inByteCount - firstByte)
    {
        RefuseLoad(inFinal, inDestination);
        return false;
    }
    const uint8_t* const bytes = static_cast<const uint8_t*>(inFields) + firstByte;

    // Check the whole part before writing any of it.
    for (int j = 0; j < inCount; ++j)
    {
        uint16_t fields[kConnectionFieldCount];
        ReadFields(bytes + static_cast<size_t>(j) * kStoredConnectionBytes, fields);
        if (CheckStoredConnection(fields) == kStoredConnection_BAD)
        {
            RefuseLoad(inFinal, inDestination);
            return false;
        }
    }
    // Entries with a missing block leave no gap: if the second of three is skipped, the others
    // land in slots 0 and 1. Skipped ones do not count towards the capacity left for later parts.
    int kept = 0;
    for (int j = 0; j < inCount; ++j)
    {
        uint16_t fields[kConnectionFieldCount];
        ReadFields(bytes + static_cast<size_t>(j) * kStoredConnectionBytes, fields);
        Connection entry;
        if (entry.PackFromFields(fields, 0))
        {
            inDestination[mLoadedSoFar + kept] = entry;
            ++kept;
            // inDestination may be the live list. RefuseLoad uses this mark to tell whether that
            // list has been overwritten.
            mLoadWroteList = true;
        }
    }
    mLoadedSoFar += kept;
    if (!inFinal)
        return true;

    const int total = mLoadedSoFar;
    SortConnections(inDestination, total);
    for (int i = 0; i < total; ++i)
    {
        const int attribute = inDestination[i].GetDestinationAttribute();
        // Attributes 1 to 5 become 0, the rest stay. Entries that differed only in such an
        // attribute share a key afterwards, and both are kept.
        if (attribute >= 1 && attribute <= 5)
            inDestination[i].SetDestinationAttribute(0);
    }
    // The attribute is part of the key, so clearing it can break the order and the list is sorted
    // again.
    SortConnections(inDestination, total);
    if (!ProcessOrderFits(inDestination, total))
    {
        // Sorting has rearranged the buffer by now, so a live list counts as overwritten and
        // RefuseLoad empties it.
        mLoadWroteList = mLoadWroteList || total > 0;
        RefuseLoad(true, inDestination);
        return false;
    }
    // The manager now works in the caller's buffer without copying it. It has to outlive this use
    // and, for later insertions, have room for the full 80 entries.
    mConnections = inDestination;
    mCount = total;
    mLoadedSoFar = 0;
    mLoadWroteList = false;
    RebuildProcessOrder(nullptr);
    return true;
}

// Takes over a list of packed entries in place. The byte count must be a whole number of entries,
// and keys must not fall from one entry to the next; equal keys pass. Nothing is sorted here, so
// an unsorted list is refused.
bool ConnectionManager::AdoptConnections(Connection* inEntries, size_t inByteCount)
{
    const size_t count = inByteCount / sizeof(Connection);
    bool valid = inEntries != nullptr && inByteCount % sizeof(Connection) == 0 && count <= kMaxConnections;
    for (size_t i = 0; valid && i < count; ++i)
    {
        valid = IsConnectableEntry(inEntries[i]) && (i == 0 || inEntries[i - 1].GetKey() <= inEntries[i].GetKey());
    }
    // The order test runs only on a list whose entries have all passed.
    if (valid)
        valid = ProcessOrderFits(inEntries, static_cast<int>(count));
    if (!valid)
    {
        // The list was written over in place: never run on a half-checked list.
        if (inEntries != nullptr && inEntries == mConnections)
        {
            EmptyList();
            RebuildProcessOrder(nullptr);
        }
        return false;
    }
    // As after a load, the buffer still belongs to the caller and has to stay alive while the
    // manager uses it.
    mConnections = inEntries;
    mCount = static_cast<int32_t>(count);
    RebuildProcessOrder(nullptr);
    return true;
}

// First position whose key is not smaller, so a duplicate goes in front of its equal. With keys
// 10, 20, 30 a key of 20 gives 1 and a key of 40 gives 3, the end.
int ConnectionManager::FindInsertIndex(uint32_t inKey) const
{
    for (int i = 0; i < mCount; ++i)
    {
        if (mConnections[i].GetKey() >= inKey)
            return i;
    }
    return mCount;
}

void ConnectionManager::InsertAt(int inIndex, const Connection& inEntry)
{
    // Runs from the end so that each entry is copied before its slot is overwritten. Callers have
    // checked that a slot is free.
    for (int i = mCount; i > inIndex; --i)
        mConnections[i] = mConnections[i - 1];
    mConnections[inIndex] = inEntry;
    ++mCount;
}

// The slot behind the new end keeps its old content; mCount alone says what is valid.
void ConnectionManager::EraseAt(int inIndex)
{
    for (int i = inIndex; i + 1 < mCount; ++i)
        mConnections[i] = mConnections[i + 1];
    --mCount;
}

bool ConnectionManager::InsertConnectionAt(int inIndex, const Connection& inEntry, OrderRemapTable* outRemap)
{
    if (mCount >= kMaxConnections || inIndex < 0 || inIndex > mCount || !IsConnectableEntry(inEntry))
        return false;
    // The list must stay sorted: the input gathering walks it by destination.
    const uint32_t key = inEntry.GetKey();
    // With keys 10, 20, 30 a key of 15 is accepted at index 1 and refused at index 2, where 20
    // would come before it. Equal neighbours are allowed.
    if ((inIndex > 0 && mConnections[inIndex - 1].GetKey() > key)
        || (inIndex < mCount && mConnections[inIndex].GetKey() < key))
        return false;
    // The order test needs the complete list, so the entry goes in on trial. Erasing it at the
    // same index restores the former list, which the existing order still describes.
    InsertAt(inIndex, inEntry);
    if (!ProcessOrderFits(mConnections, mCount))
    {
        EraseAt(inIndex);
        return false;
    }
    RebuildProcessOrder(outRemap);
    return true;
}

// Finds the sorted place itself and returns its index, or -1 with the list unchanged. An entry
// whose key is already present is added a second time, not merged.
int ConnectionManager::AddConnection(int inSourcePinKind, int inSourceBlock, int inSourcePin,
                                     int inDestinationAttribute, int inDestinationBlock, int inDestinationPin,
                                     int inAmount, int inSecondValue, int inPolarity)
{
    if (mCount >= kMaxConnections)
        return -1;
    // Tests the caller's full numbers before Make packs them; the block range comes first because
    // the pin tests look up the block's type.
    if (!IsConnectableBlock(inSourceBlock) || !IsConnectableBlock(inDestinationBlock)
        || !IsValidSourcePin(inSourceBlock, inSourcePin, inSourcePinKind)
        || !IsValidDestinationPin(inDestinationBlock, inDestinationPin))
        return -1;
    const Connection entry = Connection::Make(inSourcePinKind, inSourceBlock, inSourcePin, inPolarity,
                                              inDestinationBlock, inDestinationPin, inDestinationAttribute,
                                              inAmount, inSecondValue);
    const int index = FindInsertIndex(entry.GetKey());
    InsertAt(index, entry);
    if (!ProcessOrderFits(mConnections, mCount))
    {
        EraseAt(index);
        return -1;
    }
    RebuildProcessOrder(nullptr);
    return index;
}

// The entries behind move down by one, so indexes a caller holds beyond inIndex are out of date
// afterwards.
bool ConnectionManager::RemoveConnectionAt(int inIndex, OrderRemapTable* outRemap)
{
    if (inIndex < 0 || inIndex >= mCount)
        return false;
    EraseAt(inIndex);
    RebuildProcessOrder(outRemap);
    return true;
}

// Removes the first match only and returns the index it had, or -1 when there is none.
int ConnectionManager::RemoveConnection(int inSourceBlock, int inSourcePin, int inDestinationAttribute,
                                        int inDestinationBlock, int inDestinationPin)
{
    const int index = IndexOf(inSourceBlock, inSourcePin, inDestinationAttribute, inDestinationBlock, inDestinationPin);
    if (index < 0)
        return -1;
    RemoveConnectionAt(index, nullptr);
    return index;
}

// The amount is not in the key, so the list stays sorted. No rebuild follows and the revision does
// not change.
bool ConnectionManager::SetAmountAt(int inIndex, int inValue)
{
    if (inIndex < 0 || inIndex >= mCount)
        return false;
    mConnections[inIndex].SetAmount(inValue);
    return true;
}

bool ConnectionManager::SetPolarityAt(int inIndex, int inMode)
{
    if (inIndex < 0 || inIndex >= mCount)
        return false;
    // Keeps the low two bits: 5 is stored as 1.
    mConnections[inIndex].SetPolarity(inMode & 3);
    return true;
}

bool ConnectionManager::SetSecondValueAt(int inIndex, int inValue)
{
    if (inIndex < 0 || inIndex >= mCount)
        return false;
    mConnections[inIndex].SetSecondValue(inValue);
    return true;
}

// Finds the entry once and changes its three values together. It never adds an entry; -1 tells the
// caller that none matched.
int ConnectionManager::SetConnectionAmount(int inSourceBlock, int inSourcePin, int inDestinationAttribute,
                                           int inDestinationBlock, int inDestinationPin, int inAmount,
                                           int inSecondValue, int inPolarity)
{
    const int index = IndexOf(inSourceBlock, inSourcePin, inDestinationAttribute, inDestinationBlock, inDestinationPin);
    if (index < 0)
        return -1;
    Connection& entry = mConnections[index];
    entry.SetAmount(inAmount);
    entry.SetSecondValue(inSecondValue);
    entry.SetPolarity(inPolarity & 3);
    return index;
}

void ConnectionManager::RemoveConnectionsOfBlock(int inBlock)
{
    // Runs backwards because a removal shifts the entries behind it, and those have been tested
    // already. Going forwards, the entry after a removed one would be skipped.
    for (int i = mCount - 1; i >= 0; --i)
    {
        const Connection& entry = mConnections[i];
        if (entry.GetSourceBlock() == inBlock || entry.GetDestinationBlock() == inBlock)
            RemoveConnectionAt(i, nullptr);
    }
}

// The pointer leads into the live list, so an insertion, a removal or a new load can put another
// entry behind it.
const Connection* ConnectionManager::FindByKey(uint32_t inKey) const
{
    const int index = IndexOfKey(inKey);
    return index >= 0 ? &mConnections[index] : nullptr;
}

int ConnectionManager::IndexOfKey(uint32_t inKey) const
{
    for (int i = 0; i < mCount; ++i)
    {
        if (mConnections[i].GetKey() == inKey)
            return i;
    }
    return -1;
}

// Compares the full arguments instead of building a key, where pin 17 would be masked to 1 and
// match the wrong entry.
int ConnectionManager::IndexOf(int inSourceBlock, int inSourcePin, int inDestinationAttribute,
                               int inDestinationBlock, int inDestinationPin) const
{
    for (int i = 0; i < mCount; ++i)
    {
        const Connection& entry = mConnections[i];
        if (entry.GetSourceBlock() == inSourceBlock && entry.GetSourcePin() == inSourcePin
            && entry.GetDestinationAttribute() == inDestinationAttribute
            && entry.GetDestinationBlock() == inDestinationBlock && entry.GetDestinationPin() == inDestinationPin)
            return i;
    }
    return -1;
}

// Brings everything derived from the list up to date and has to follow each change of its
// structure or mode. It reports no failure, so callers that add entries test with ProcessOrderFits
// beforehand.
void ConnectionManager::RebuildProcessOrder(OrderRemapTable* outRemap)
{
    mRemap = outRemap;
    BuildProcessOrder(mConnections, mCount, mMode, mOrder, outRemap);
    BuildDestinationIndex();
    // Numbered across every list, so that no two lists share a revision.
    static std::atomic<uint32_t> sRevisions{0};
    // fetch_add returns the old value, so the first revision is 1. Relaxed order is enough because
    // the counter gives out distinct numbers and guards no other data.
    mRevision = sRevisions.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ConnectionManager::BuildDestinationIndex()
{
    // Qualified with the namespace because the member of the same name hides the free function.
    CORVANE_ZELKO_NUVO::BuildDestinationIndex(mConnections, mCount, mDestinations);
}

// Returns a copy, and a default entry for an index outside the list, so a caller cannot tell the
// two apart without checking the count.
Connection ConnectionManager::GetConnectionAt(int inIndex) const
{
    if (inIndex < 0 || inIndex >= mCount)
        return Connection();
    return mConnections[inIndex];
}

// Points to the count of the block's first input slot in the destination index, or is null when
// the block has no input slot. A rebuild rewrites the table behind the pointer.
const int32_t* ConnectionManager::GetPinConnectionCounts(int inBlock) const
{
    // Every voice module asks each block: one table read.
    const int slot = GetModuleBlockInputSlotOrNone(inBlock);
    return slot >= 0 ? &mDestinations.mPinConnectionCount[slot] : nullptr;
}

// An id outside the position table gives the same answer as a block without a place in the order.
int ConnectionManager::GetBlockPosition(int inBlock) const
{
    if (inBlock < 0 || inBlock >= kOrderPositionTableSize)
        return kNotOrdered;
    return mOrder.mPosition[inBlock];
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once

// A program's connections: the packed 64-bit Connection, its stored form of
// eight 16-bit fields, and ConnectionManager, which keeps a program's list
// sorted by destination and derives the processing order from it.
//
// Thread contract: a ConnectionManager belongs to one thread. The kernel's
// managers are used only on the audio thread (connection changes arrive as
// kernel messages); the store's only on the message thread. Nothing here
// allocates memory or takes a lock, so every operation may run on the audio
// thread. Stored lists (LoadConnections, AdoptConnections) are checked whole
// before use: a bad list is refused and never indexes past an array.

#include "engine/program/processing_order.h"

#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

constexpr int kMaxConnections = 80;
constexpr int kConnectionFieldCount = 8;
constexpr size_t kStoredConnectionBytes = kConnectionFieldCount * sizeof(uint16_t);

enum ConnectionPolarity
{
    kConnectionPolarity_ADD = 0,
    kConnectionPolarity_ADD_WITHOUT_OFFSET = 1,
    kConnectionPolarity_INVERTED = 2
};

// Low word: source pin kind (bits 0-2), carried flag (3), source block (4-10),
// source pin (11-14), polarity (15-16), destination block (17-23),
// destination pin (24-27), destination attribute (28-31).
// High word: amount (bits 32-47), second value (bits 48-63).
struct Connection
{
    uint64_t mBits = 0;

    // Builds an entry; every field is masked to its width.
    static Connection Make(int inSourcePinKind, int inSourceBlock, int inSourcePin, int inPolarity,
                           int inDestinationBlock, int inDestinationPin, int inDestinationAttribute,
                           int inAmount, int inSecondValue, int inCarriedFlag = 0);

    // Destination-major key (27 bits): destination block, destination pin,
    // attribute, source block, source pin.
    static uint32_t MakeKey(int inSourceBlock, int inSourcePin, int inDestinationAttribute,
                            int inDestinationBlock, int inDestinationPin);
    uint32_t GetKey() const;

    int GetSourcePinKind() const { return GetBits(0, 3); }
    int GetCarriedFlag() const { return GetBits(3, 1); }
    int GetSourceBlock() const { return GetBits(4, 7); }
    int GetSourcePin() const { return GetBits(11, 4); }
    int GetPolarity() const { return GetBits(15, 2); }
    int GetDestinationBlock() const { return GetBits(17, 7); }
    int GetDestinationPin() const { return GetBits(24, 4); }
    int GetDestinationAttribute() const { return GetBits(28, 4); }
    int16_t GetAmount() const { return static_cast<int16_t>(GetBits(32, 16)); }
    int16_t GetSecondValue() const { return static_cast<int16_t>(GetBits(48, 16)); }
    uint32_t GetLowWord() const { return static_cast<uint32_t>(mBits); }
    uint32_t GetHighWord() const { return static_cast<uint32_t>(mBits >> 32); }

    void SetSourcePinKind(int inValue) { SetBits(0, 3, inValue); }
    void SetCarriedFlag(int inValue) { SetBits(3, 1, inValue); }
    void SetSourceBlock(int inValue) { SetBits(4, 7, inValue); }
    void SetSourcePin(int inValue) { SetBits(11, 4, inValue); }
    void SetPolarity(int inValue) { SetBits(15, 2, inValue); }
    void SetDestinationBlock(int inValue) { SetBits(17, 7, inValue); }
    void SetDestinationPin(int inValue) { SetBits(24, 4, inValue); }
    void SetDestinationAttribute(int inValue) { SetBits(28, 4, inValue); }
    void SetAmount(int inValue) { SetBits(32, 16, inValue); }
    void SetSecondValue(int inValue) { SetBits(48, 16, inValue); }

    // Stored form: the eight fields starting at inFields[inIndex] (levels,
    // types and instances name the two blocks). False when either end names
    // no block, or a block a connection cannot hold (above 127); the other
    // bits are written all the same.
    bool PackFromFields(const uint16_t* inFields, int inIndex);
    void UnpackToFields(uint16_t* outFields, int inIndex) const;

private:
    int GetBits(int inShift, int inWidth) const
    {
        return static_cast<int>((mBits >> inShift) & ((uint64_t(1) << inWidth) - 1));
    }
    void SetBits(int inShift, int inWidth, int inValue)
    {
        const uint64_t mask = ((uint64_t(1) << inWidth) - 1) << inShift;
        mBits = (mBits & ~mask) | ((static_cast<uint64_t>(static_cast<uint32_t>(inValue)) << inShift) & mask);
    }
};

static_assert(sizeof(Connection) == 8, "a connection is one 64-bit entry");

// Whether an entry joins two connectable blocks through pins they have: the
// source pin exists on the source type and carries that type's pin kind, the
// destination pin exists on the destination type.
bool IsConnectableEntry(const Connection& inEntry);

enum StoredConnectionCheck
{
    kStoredConnection_VALID = 0,
    kStoredConnection_NO_BLOCK = 1, // an end names no block: dropped on load
    kStoredConnection_BAD = 2       // out of range: the whole list is refused
};

// Checks the eight stored fields at inFields (raw bytes, before any masking).
StoredConnectionCheck CheckStoredConnection(const uint16_t* inFields);

// Sorts up to kMaxConnections entries ascending by key (heap sort; equal keys
// in no defined order).
void SortConnections(Connection* ioEntries, int inCount);

// Writes each entry in the stored form, entry i at field 8i. False (nothing
// written) when the fields do not fit inFieldCapacity or the count is bad.
bool StoreConnections(const Connection* inEntries, int inCount, uint16_t* outFields, size_t inFieldCapacity);

class ConnectionManager
{
public:
    explicit ConnectionManager(void* inOwner);
    virtual ~ConnectionManager();

    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Empties the list (back to the manager's own storage) and sets mode 1.
    void Clear();
    void SetOwner(int inProgramIndex, int inMode);

    // Rebuilds the order without a remap table.
    virtual void Update();

    // Takes one part of a stored list: inCount connections of eight fields
    // each, starting at field inFirstFieldIndex of inFields, which holds
    // inByteCount bytes. Entries whose ends name no block are dropped; the
    // kept ones go into inDestination (room for kMaxConnections entries).
    // With inFinal the destination becomes the list: sorted, attributes 1-5
    // cleared, order rebuilt. A bad part (more than kMaxConnections in all,
    // fields past inByteCount, a block or pin out of range) refuses the whole
    // load: later parts are ignored up to the final one, which returns false
    // and leaves the list as it was (emptied if the load wrote over it).
    virtual bool LoadConnections(const void* inFields, size_t inByteCount, int inCount, bool inFinal,
                                 int inFirstFieldIndex, Connection* inDestination);

    // Inserts inEntry at inIndex and rebuilds the order. Refused (false) when
    // the list is full, the index is outside 0..count, the entry does not
    // connect real pins, would break the sort order or would not fit the
    // processing order.
    virtual bool InsertConnectionAt(int inIndex, const Connection& inEntry, OrderRemapTable* outRemap);

    // Adds a connection in key order (before an entry with an equal key) and
    // rebuilds the order; the index it went to, or -1 (list full, blocks or
    // pins out of range, pin kind not the source pin's, order full).
    virtual int AddConnection(int inSourcePinKind, int inSourceBlock, int inSourcePin,
                              int inDestinationAttribute, int inDestinationBlock, int inDestinationPin,
                              int inAmount, int inSecondValue, int inPolarity);

    // False for an index outside the list.
    virtual bool RemoveConnectionAt(int inIndex, OrderRemapTable* outRemap);
    // Removes the first entry whose five identity fields match; its index or -1.
    virtual int RemoveConnection(int inSourceBlock, int inSourcePin, int inDestinationAttribute,
                                 int inDestinationBlock, int inDestinationPin);

    // Change one entry without rebuilding the order; false for a bad index.
    virtual bool SetAmountAt(int inIndex, int inValue);
    virtual bool SetPolarityAt(int inIndex, int inMode);
    virtual bool SetSecondValueAt(int inIndex, int inValue);
    // Sets amount, second value and polarity of the first matching entry.
    virtual int SetConnectionAmount(int inSourceBlock, int inSourcePin, int inDestinationAttribute,
                                    int inDestinationBlock, int inDestinationPin, int inAmount,
                                    int inSecondValue, int inPolarity);

    void RemoveConnectionsOfBlock(int inBlock);

    const Connection* FindByKey(uint32_t inKey) const;
    int IndexOfKey(uint32_t inKey) const;
    int IndexOf(int inSourceBlock, int inSourcePin, int inDestinationAttribute, int inDestinationBlock,
                int inDestinationPin) const;

    // Adopts packed entries in place (the program's Connections record, with
    // room for kMaxConnections entries): inByteCount bytes of sorted, valid
    // entries. Refuses (false) a partial entry, more than kMaxConnections, an
    // invalid or unsorted entry, or a list the order cannot hold; then the
    // list stays as it was, or is emptied if inEntries is the current list.
    bool AdoptConnections(Connection* inEntries, size_t inByteCount);

    void RebuildProcessOrder(OrderRemapTable* outRemap);
    void BuildDestinationIndex();

    int GetConnectionCount() const { return mCount; }
    const Connection* GetConnections() const { return mConnections; }
    // The entry at inIndex; an empty entry for a bad index.
    Connection GetConnectionAt(int inIndex) const;

    const ProcessOrder& GetProcessOrder() const { return mOrder; }
    // New each time the order is rebuilt (every change of the list), and no
    // other list's: what a reader worked out from the list holds while it
    // stands.
    uint32_t GetRevision() const { return mRevision; }
    const DestinationIndex& GetDestinationIndex() const { return mDestinations; }
    // Index of the block's first incoming connection, kNoFirstConnection when
    // none. Inline: every voice module asks it each block.
    int GetFirstConnectionIndex(int inBlock) const
    {
        return inBlock >= 0 && inBlock < kModuleBlockCount ? mDestinations.mFirstConnection[inBlock] : kNoFirstConnection;
    }
    // The per-pin connection counts of a block (one per input pin), or null
    // for a block without input pins.
    const int32_t* GetPinConnectionCounts(int inBlock) const;
    // Position of a block in the order, kNotOrdered when it is not processed.
    int GetBlockPosition(int inBlock) const;

    void* GetOwner() const { return mOwner; }
    int GetMode() const { return mMode; }
    int GetProgramIndex() const { return mProgramIndex; }
    bool GetOwnerModeFlag() const { return mOwnerModeFlag != 0; }
    void SetProgramFlag(uint32_t inValue) { mProgramFlag = inValue; }
    uint32_t GetProgramFlag() const { return mProgramFlag; }
    const OrderRemapTable* GetLastRemapTable() const { return mRemap; }

private:
    void EmptyList();
    void RefuseLoad(bool inFinal, Connection* inDestination);
    int FindInsertIndex(uint32_t inKey) const;
    void InsertAt(int inIndex, const Connection& inEntry);
    void EraseAt(int inIndex);

    void* mOwner = nullptr;
    uint8_t mMode = 1;
    uint8_t mProgramIndex = 0;
    uint8_t mOwnerModeFlag = 0;
    ProcessOrder mOrder;
    int32_t mCount = 0;
    DestinationIndex mDestinations;
    uint32_t mProgramFlag = 0;
    Connection* mConnections = nullptr;
    int32_t mLoadedSoFar = 0;
    bool mLoadRefused = false;
    bool mLoadWroteList = false;
    OrderRemapTable* mRemap = nullptr;
    uint32_t mRevision = 0;
    Connection mOwnEntries[kMaxConnections];
};

} // namespace CORVANE_ZELKO_NUVO

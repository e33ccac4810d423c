/*
 * Tests the 64-bit packed connection between two module blocks, its stored form of eight 16-bit
 * fields, and the manager that keeps a sorted list of connections and derives a process order from
 * it. The helpers build valid entries, and many tests then spoil one property to see the entry or
 * list refused. Stored lists reach a manager through LoadConnections, which checks and sorts them,
 * while AdoptConnections takes packed entries that must already be valid and in key order. In both
 * cases the manager goes on using the caller's array, so several tests compare pointers as well as
 * contents.
 */
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Blocks of the map used below.
constexpr int kKeyboard = 0;
// Oscillator instances count from 0 but their blocks start at 1, so stored instance 1 is block 2.
// Instance 9 has no block, because block 10 is already a filter.
constexpr int kOsc1 = 1;
constexpr int kOsc2 = 2;
constexpr int kOsc9 = 9;
constexpr int kFilter1 = 10;
constexpr int kEnv1 = 14;
constexpr int kVca1 = 20;
constexpr int kVca2 = 21;
constexpr int kLfo1 = 22;
constexpr int kSampleServer1 = 32; // no pins
constexpr int kSamplePlayer = 45;
constexpr int kKeyTrigger = 46;
constexpr int kProgInputs = 48;
constexpr int kInsert2 = 50;
constexpr int kFakeSource = 52;
constexpr int kFakeDestination = 53;

// Takes the kind from the module's pin table, so entries built by the helpers agree with their
// source pin. Tests that need a wrong kind pass or set it themselves.
int KindOf(int inBlock, int inPin)
{
    return GetModuleOutputPinKind(GetModuleBlockType(inBlock), inPin);
}

Connection MakeEntry(int inSource, int inSourcePin, int inDestination, int inDestinationPin, int inAmount = 16256,
                     int inAttribute = 0)
{
    // Make takes the polarity between source and destination and the attribute after the
    // destination pin. AddConnection below takes the attribute before the destination and the
    // polarity last. The arguments are integers, so a swap compiles unnoticed.
    return Connection::Make(KindOf(inSource, inSourcePin), inSource, inSourcePin, kConnectionPolarity_ADD, inDestination,
                            inDestinationPin, inAttribute, inAmount, 0);
}

// Returns what AddConnection returns: the index at which the entry was inserted, or -1 when it was
// refused.
int Add(ConnectionManager& ioManager, int inSource, int inSourcePin, int inDestination, int inDestinationPin,
        int inAmount = 16256, int inAttribute = 0)
{
    return ioManager.AddConnection(KindOf(inSource, inSourcePin), inSource, inSourcePin, inAttribute, inDestination,
                                   inDestinationPin, inAmount, 0, kConnectionPolarity_ADD);
}

// One stored connection in its eight-field form, field by field.
struct Stored
{
    // The defaults describe a valid connection from keyboard pin 1 to pin 0 of the first
    // oscillator. A test changes only what it wants to be wrong, so a refusal can be traced to
    // that change.
    int flag = 0;
    int sourceLevel = 0, sourceType = kModuleTypeId_KEYBOARD, sourceInstance = 0;
    int sourcePin = 1, sourceKind = kPinKind_CONTROL;
    int polarity = 0;
    int destinationLevel = 0, destinationType = kModuleTypeId_OSCILLATOR, destinationInstance = 0;
    int destinationPin = 0, attribute = 0;
    uint16_t amount = 16256, second = 0;

    // Each of the first six fields holds two bytes, the first value in the low byte and the second
    // in the high byte. Values are not masked to their packed width, so a pin such as 0x40 reaches
    // the checks intact. For source pin 1 of kind k the field is 1 + 256 * k.
    void Write(uint16_t* outFields) const
    {
        outFields[0] = static_cast<uint16_t>(flag | sourceLevel << 8);
        outFields[1] = static_cast<uint16_t>(sourceType | sourceInstance << 8);
        outFields[2] = static_cast<uint16_t>(sourcePin | sourceKind << 8);
        outFields[3] = static_cast<uint16_t>(polarity | destinationLevel << 8);
        outFields[4] = static_cast<uint16_t>(destinationType | destinationInstance << 8);
        outFields[5] = static_cast<uint16_t>(destinationPin | attribute << 8);
        outFields[6] = amount;
        outFields[7] = second;
    }
};

// The stored list from Keyboard KF1 into oscillator instance i's FM pin.
std::vector<uint16_t> StoredList(int inCount)
{
    // Eight fields make one connection, so entry i starts at field i * 8.
    std::vector<uint16_t> fields(static_cast<size_t>(inCount) * 8);
    for (int i = 0; i < inCount; ++i)
    {
        Stored entry;
        // The three cycles keep the keys distinct for the list sizes used here, since the pattern
        // repeats only after 180 entries. Entry 10, for example, is source pin 1 into instance 1,
        // pin 1. Destinations wrap around after nine entries, so longer lists are not in key order
        // and a load has to sort them.
        entry.sourcePin = 1 + i % 5;
        entry.destinationInstance = i % 9;
        entry.destinationPin = (i / 9) % 4;
        entry.Write(&fields[static_cast<size_t>(i) * 8]);
    }
    return fields;
}

// LoadConnections measures its input in bytes, whereas its start offset and the capacity given to
// StoreConnections count 16-bit fields.
size_t Bytes(const std::vector<uint16_t>& inFields)
{
    return inFields.size() * sizeof(uint16_t);
}

} // namespace

TEST(Connection, EveryFieldPacksIntoItsBitsAlone)
{
    struct FieldCase
    {
        const char* name;
        int shift;
        int width;
        // A std::function can hold a member function pointer as well as a lambda. The connection
        // is then passed as the first argument, which lets one loop drive all the fields.
        std::function<void(Connection&, int)> set;
        std::function<int(const Connection&)> get;
    };
    // The fields lie end to end and their widths add up to 64, so no bit is unused or shared. The
    // amount and second value getters return signed numbers, hence the lambdas that mask them to
    // 16 bits: -1 becomes 65535 and can be compared with the value that was set.
    const FieldCase fields[] = {
        {"source kind", 0, 3, &Connection::SetSourcePinKind, &Connection::GetSourcePinKind},
        {"flag", 3, 1, &Connection::SetCarriedFlag, &Connection::GetCarriedFlag},
        {"source block", 4, 7, &Connection::SetSourceBlock, &Connection::GetSourceBlock},
        {"source pin", 11, 4, &Connection::SetSourcePin, &Connection::GetSourcePin},
        {"polarity", 15, 2, &Connection::SetPolarity, &Connection::GetPolarity},
        {"destination block", 17, 7, &Connection::SetDestinationBlock, &Connection::GetDestinationBlock},
        {"destination pin", 24, 4, &Connection::SetDestinationPin, &Connection::GetDestinationPin},
        {"attribute", 28, 4, &Connection::SetDestinationAttribute, &Connection::GetDestinationAttribute},
        {"amount", 32, 16, &Connection::SetAmount, [](const Connection& c) { return c.GetAmount() & 0xFFFF; }},
        {"second value", 48, 16, &Connection::SetSecondValue,
         [](const Connection& c) { return c.GetSecondValue() & 0xFFFF; }},
    };
    for (const FieldCase& field : fields)
    {
        SCOPED_TRACE(field.name);
        const int max = (1 << field.width) - 1;
        const uint64_t mask = uint64_t(max) << field.shift;
        for (int value : {0, 1, max / 2, max})
        {
            // Starting from all zeros proves the position of the field: 1 in the source block must
            // give bits equal to 1 << 4, or 16.
            Connection zero;
            field.set(zero, value);
            EXPECT_EQ(field.get(zero), value);
            EXPECT_EQ(zero.mBits, uint64_t(value) << field.shift);

            // Starting from all ones proves that the setter clears the old field before writing. A
            // setter that only ORs the value in would pass on zeros but read back the maximum
            // here.
            Connection ones;
            ones.mBits = ~uint64_t(0);
            field.set(ones, value);
            EXPECT_EQ(field.get(ones), value);
            EXPECT_EQ(ones.mBits & ~mask, ~mask); // no other bit moved
        }
        // A value wider than the field keeps only its low bits.
        Connection wide;
        // This is two more than the maximum, so the bits that fit always read 1. For the 2-bit
        // polarity it is 5, binary 101, and the top bit must be dropped instead of spilling into
        // the destination block.
        field.set(wide, max + 1 + 1);
        EXPECT_EQ(field.get(wide), 1);
        EXPECT_EQ(wide.mBits & ~mask, 0u);
    }
}

TEST(Connection, AmountAndSecondValueAreSigned16Bits)
{
    for (int value : {-32768, -1, 0, 16256, 32767})
    {
        Connection entry;
        entry.SetAmount(value);
        entry.SetSecondValue(value);
        EXPECT_EQ(entry.GetAmount(), value);
        EXPECT_EQ(entry.GetSecondValue(), value);
    }
    Connection entry;
    // As 16 bits, -32768 is 0x8000, and it fills the lower half of the high word. Its sign must
    // not extend into the second value above it, nor may it touch the low word.
    entry.SetAmount(-32768);
    EXPECT_EQ(entry.GetHighWord(), 0x8000u);
    EXPECT_EQ(entry.GetLowWord(), 0u);
}

TEST(Connection, KeyIsDestinationMajor)
{
    // Large values in neighbouring fields make an overlap in the key show up. The key places the
    // destination block at bit 20, its pin at 16, the attribute at 12, the source block at 4 and
    // the source pin at 0.
    const Connection entry = Connection::Make(7, 127, 15, 3, 126, 14, 13, -1, -1, 1);
    EXPECT_EQ(entry.GetKey(), (126u << 20) | (14u << 16) | (13u << 12) | (127u << 4) | 15u);
    EXPECT_EQ(entry.GetKey(), Connection::MakeKey(127, 15, 13, 126, 14));
    // These three pairs check the ranking below the destination block: destination pin before
    // attribute, attribute before source block, source block before source pin. In each pair the
    // lower-ranked parts are larger on the side that must still compare as less.
    EXPECT_LT(Connection::MakeKey(127, 15, 15, 1, 0), Connection::MakeKey(0, 0, 0, 1, 1));
    EXPECT_LT(Connection::MakeKey(127, 15, 0, 1, 1), Connection::MakeKey(0, 0, 1, 1, 1));
    EXPECT_LT(Connection::MakeKey(5, 15, 0, 1, 1), Connection::MakeKey(6, 0, 0, 1, 1));
    // Kind, flag, polarity and amounts take no part in the key.
    EXPECT_EQ(Connection::Make(0, 5, 1, 0, 9, 2, 0, 0, 0).GetKey(), Connection::Make(7, 5, 1, 3, 9, 2, 0, 99, 5, 1).GetKey());
}

TEST(Connection, StoredFieldsRoundTrip)
{
    struct Case
    {
        int source, sourcePin, destination, destinationPin, flag, polarity, attribute, amount, second;
    };
    const Case cases[] = {
        {kKeyboard, 1, kOsc1, 0, 0, 0, 0, 16256, 0},
        {kOsc9, 1, kFilter1, 0, 1, 2, 15, -32768, -1},
        {kFakeSource, 7, kFakeDestination, 0, 0, 1, 6, 32767, 12345},
        {kProgInputs, 3, kInsert2, 9, 1, 3, 0, -1, -32768},
        {kKeyTrigger, 0, 19, 0, 0, 0, 0, 0, 0},
        {kSamplePlayer, 1, kVca2, 3, 0, 0, 1, 8128, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        const Connection entry = Connection::Make(KindOf(c.source, c.sourcePin), c.source, c.sourcePin, c.polarity,
                                                  c.destination, c.destinationPin, c.attribute, c.amount, c.second, c.flag);
        // Two spare fields in front and an offset of 2 make sure the offset is honoured. The entry
        // occupies fields 2 to 9. CheckStoredConnection has no offset parameter and gets an
        // advanced pointer instead.
        uint16_t fields[10] = {};
        entry.UnpackToFields(fields, 2);
        EXPECT_EQ(fields[2] & 0xFF, c.flag);
        EXPECT_EQ(fields[2] >> 8, GetModuleBlockLevel(c.source));
        EXPECT_EQ(fields[3] & 0xFF, GetModuleBlockType(c.source));
        EXPECT_EQ(fields[3] >> 8, GetModuleBlockInstance(c.source));
        EXPECT_EQ(fields[4] & 0xFF, c.sourcePin);
        EXPECT_EQ(fields[4] >> 8, KindOf(c.source, c.sourcePin));
        EXPECT_EQ(fields[5] & 0xFF, c.polarity);
        EXPECT_EQ(fields[5] >> 8, GetModuleBlockLevel(c.destination));
        EXPECT_EQ(fields[6] & 0xFF, GetModuleBlockType(c.destination));
        EXPECT_EQ(fields[6] >> 8, GetModuleBlockInstance(c.destination));
        EXPECT_EQ(fields[7] & 0xFF, c.destinationPin);
        EXPECT_EQ(fields[7] >> 8, c.attribute);
        // The stored fields are unsigned, so the cast brings the sign back: 0x8000 reads as -32768
        // again.
        EXPECT_EQ(static_cast<int16_t>(fields[8]), c.amount);
        EXPECT_EQ(static_cast<int16_t>(fields[9]), c.second);
        EXPECT_EQ(CheckStoredConnection(fields + 2), kStoredConnection_VALID);

        Connection back;
        EXPECT_TRUE(back.PackFromFields(fields, 2));
        // Comparing all 64 bits also covers the kind, flag and polarity, which a comparison of
        // keys would miss.
        EXPECT_EQ(back.mBits, entry.mBits);
    }
}

// Packing needs a block number for both ends, so it reports false when a level, type and instance
// do not lead to a block that fits the 7-bit block field.
TEST(Connection, PackFromFieldsFailsForAnEndWithoutAConnectableBlock)
{
    struct Case
    {
        const char* name;
        std::function<void(Stored&)> change;
    };
    const Case cases[] = {
        {"ninth oscillator does not exist", [](Stored& s) { s.destinationInstance = 9; }},
        {"insert slot is not a voice module", [](Stored& s) { s.destinationType = kModuleTypeId_EFFECT; }},
        {"level 3", [](Stored& s) { s.sourceLevel = 3; }},
        {"kernel block", [](Stored& s) { s.destinationLevel = 2; s.destinationType = kModuleTypeId_STEREO_FILTER; }},
        {"sample block above 127", [](Stored& s) { s.sourceLevel = 1; s.sourceType = kModuleTypeId_SAMPLE; s.sourceInstance = 100; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stored stored;
        c.change(stored);
        uint16_t fields[8];
        stored.Write(fields);
        Connection entry;
        EXPECT_FALSE(entry.PackFromFields(fields, 0));
    }
}

// The result has to tell two failures apart. NO_BLOCK marks an entry that a load drops while
// keeping the others, and BAD marks one that makes the load refuse the list. The check must read
// the unpacked bytes, because packing keeps only four bits of a pin: 0x11 would turn into the
// valid pin 1, and 0x40 into pin 0.
TEST(Connection, StoredEntriesAreCheckedOnTheirRawBytes)
{
    struct Case
    {
        const char* name;
        std::function<void(Stored&)> change;
        StoredConnectionCheck expected;
    };
    const Case cases[] = {
        {"valid", [](Stored&) {}, kStoredConnection_VALID},
        {"no such block", [](Stored& s) { s.destinationInstance = 9; }, kStoredConnection_NO_BLOCK},
        {"block above 127", [](Stored& s) { s.destinationLevel = 1; s.destinationType = kModuleTypeId_SAMPLE; s.destinationInstance = 200; },
         kStoredConnection_BAD},
        {"kernel block", [](Stored& s) { s.destinationLevel = 2; s.destinationType = kModuleTypeId_MIXER20; }, kStoredConnection_BAD},
        {"source pin past the keyboard's ten", [](Stored& s) { s.sourcePin = 10; }, kStoredConnection_BAD},
        {"source pin whose low bits look valid", [](Stored& s) { s.sourcePin = 0x11; }, kStoredConnection_BAD},
        {"destination pin past the oscillator's four", [](Stored& s) { s.destinationPin = 4; }, kStoredConnection_BAD},
        {"destination pin whose low bits look valid", [](Stored& s) { s.destinationPin = 0x40; }, kStoredConnection_BAD},
        {"pin kind not the source pin's", [](Stored& s) { s.sourceKind = kPinKind_AUDIO; }, kStoredConnection_BAD},
        {"source without outputs", [](Stored& s) { s.sourceType = kModuleTypeId_SAMPLE_SERVER_SETTINGS; s.sourcePin = 0; },
         kStoredConnection_BAD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stored stored;
        c.change(stored);
        uint16_t fields[8];
        stored.Write(fields);
        EXPECT_EQ(CheckStoredConnection(fields), c.expected);
    }
}

TEST(ConnectionManager, StartsEmpty)
{
    int owner = 0;
    ConnectionManager manager(&owner);
    EXPECT_EQ(manager.GetOwner(), &owner);
    EXPECT_EQ(manager.GetMode(), 1);
    EXPECT_EQ(manager.GetConnectionCount(), 0);
    // Both lookup tables must hold their "none" values for all blocks, since 0 is a real
    // connection index and a real position. ASSERT stops at the first bad block instead of
    // reporting the rest.
    for (int block = 0; block < kModuleBlockCount; ++block)
    {
        ASSERT_EQ(manager.GetFirstConnectionIndex(block), kNoFirstConnection);
        ASSERT_EQ(manager.GetBlockPosition(block), kNotOrdered);
    }
    manager.SetOwner(7, 0);
    EXPECT_EQ(manager.GetProgramIndex(), 7);
    EXPECT_FALSE(manager.GetOwnerModeFlag());
    manager.SetOwner(3, 1);
    EXPECT_TRUE(manager.GetOwnerModeFlag());
}

TEST(ConnectionManager, AddKeepsTheListSortedAndEqualKeysGoFirst)
{
    ConnectionManager manager(nullptr);
    // The results follow from the destinations. The keyboard entry goes before this one because
    // block 1 sorts before block 20. The filter entry into Vca pin 0 later lands at index 2, just
    // ahead of this one into pin 1.
    EXPECT_EQ(Add(manager, kEnv1, 0, kVca1, 1), 0);
    EXPECT_EQ(Add(manager, kKeyboard, 1, kOsc1, 0), 0);
    EXPECT_EQ(Add(manager, kOsc1, 0, kFilter1, 0), 1);
    EXPECT_EQ(Add(manager, kFilter1, 0, kVca1, 0), 2);
    EXPECT_EQ(manager.GetConnectionCount(), 4);
    for (int i = 1; i < manager.GetConnectionCount(); ++i)
        EXPECT_LT(manager.GetConnectionAt(i - 1).GetKey(), manager.GetConnectionAt(i).GetKey());

    // Same key, other amount: inserted before the existing entry.
    EXPECT_EQ(Add(manager, kOsc1, 0, kFilter1, 0, 100), 1);
    // Duplicate keys are accepted, so both amounts stay in the list, the newest first.
    EXPECT_EQ(manager.GetConnectionAt(1).GetAmount(), 100);
    EXPECT_EQ(manager.GetConnectionAt(2).GetAmount(), 16256);
}

TEST(ConnectionManager, AddRefusesBlocksAndPinsOutOfRange)
{
    // The pin kind is passed by hand here, because a wrong kind or a source without that pin is
    // part of what is tested.
    ConnectionManager manager(nullptr);
    EXPECT_EQ(manager.AddConnection(kPinKind_CONTROL, kKeyboard, 1, 0, kOsc1, 4, 0, 0, 0), -1); // 4 inputs
    EXPECT_EQ(manager.AddConnection(kPinKind_CONTROL, kKeyboard, 10, 0, kOsc1, 0, 0, 0, 0), -1);
    EXPECT_EQ(manager.AddConnection(kPinKind_AUDIO, kKeyboard, 1, 0, kOsc1, 0, 0, 0, 0), -1);  // wrong kind
    EXPECT_EQ(manager.AddConnection(kPinKind_CONTROL, 128, 1, 0, kOsc1, 0, 0, 0, 0), -1);      // would alias block 0
    // In seven bits 129 would become 1, which is oscillator 1, so the range has to be checked
    // before the entry is packed.
    EXPECT_EQ(manager.AddConnection(kPinKind_CONTROL, kKeyboard, 1, 0, 129, 0, 0, 0, 0), -1);
    EXPECT_EQ(manager.AddConnection(kPinKind_ENVELOPE_LEVEL, kSampleServer1, 0, 0, kOsc1, 0, 0, 0, 0), -1);
    EXPECT_EQ(manager.AddConnection(kPinKind_CONTROL, kKeyboard, 1, 0, kKeyTrigger, 0, 0, 0, 0), -1); // no inputs
    EXPECT_EQ(manager.AddConnection(kPinKind_CONTROL, kKeyboard, -1, 0, kOsc1, 0, 0, 0, 0), -1);
    EXPECT_EQ(manager.GetConnectionCount(), 0);
}

TEST(ConnectionManager, TheEightyFirstConnectionIsRefused)
{
    ConnectionManager manager(nullptr);
    // Destinations cycle through oscillators 1 to 9 and their four input pins, all of them valid,
    // so only the limit can stop an addition.
    for (int i = 0; i < kMaxConnections; ++i)
        ASSERT_GE(Add(manager, kKeyboard, 1 + i % 5, 1 + i % 9, (i / 9) % 4), 0) << i;
    EXPECT_EQ(manager.GetConnectionCount(), kMaxConnections);
    // The copy is taken because the refused entry has the lowest key in the list. If the manager
    // made room before checking the limit, all entries would move up and the last one would
    // change.
    const Connection last = manager.GetConnectionAt(kMaxConnections - 1);
    EXPECT_EQ(Add(manager, kKeyboard, 1, kOsc1, 0), -1);
    EXPECT_EQ(manager.GetConnectionCount(), kMaxConnections);
    EXPECT_EQ(manager.GetConnectionAt(kMaxConnections - 1).mBits, last.mBits);
    EXPECT_FALSE(manager.InsertConnectionAt(0, MakeEntry(kKeyboard, 1, kOsc1, 0), nullptr));
}

TEST(ConnectionManager, RemoveByIndexAndByIdentity)
{
    ConnectionManager manager(nullptr);
    Add(manager, kKeyboard, 1, kOsc1, 0);
    Add(manager, kOsc1, 0, kFilter1, 0);
    Add(manager, kLfo1, 0, kFilter1, 1);
    Add(manager, kFilter1, 0, kVca1, 0);
    ASSERT_EQ(manager.GetFirstConnectionIndex(kFilter1), 1);

    // Removal by identity returns the index the entry had, here 2, and -1 once it is gone. The
    // attribute belongs to the identity, so the otherwise equal call with attribute 1 finds
    // nothing.
    EXPECT_EQ(manager.RemoveConnection(kLfo1, 0, 0, kFilter1, 1), 2);
    EXPECT_EQ(manager.RemoveConnection(kLfo1, 0, 0, kFilter1, 1), -1);
    EXPECT_EQ(manager.RemoveConnection(kOsc1, 0, 1, kFilter1, 0), -1); // attribute differs
    EXPECT_EQ(manager.GetConnectionCount(), 3);

    // Three connections remain, so 3 is the first index past the end.
    EXPECT_FALSE(manager.RemoveConnectionAt(3, nullptr));
    EXPECT_FALSE(manager.RemoveConnectionAt(-1, nullptr));
    // Removing the only connection into the filter clears its first entry.
    EXPECT_TRUE(manager.RemoveConnectionAt(1, nullptr));
    EXPECT_EQ(manager.GetFirstConnectionIndex(kFilter1), kNoFirstConnection);
    // The Vca entry moved down from index 2 to 1, so the first-connection table must follow the
    // removal for later blocks too.
    EXPECT_EQ(manager.GetFirstConnectionIndex(kVca1), 1);

    // Gives the Vca a second incoming connection, so the next call must remove more than one
    // entry.
    Add(manager, kOsc2, 0, kVca1, 2);
    manager.RemoveConnectionsOfBlock(kVca1);
    ASSERT_EQ(manager.GetConnectionCount(), 1);
    EXPECT_EQ(manager.GetConnectionAt(0).GetDestinationBlock(), kOsc1);
}

TEST(ConnectionManager, ChangesInPlaceCheckTheIndex)
{
    ConnectionManager manager(nullptr);
    Add(manager, kKeyboard, 1, kOsc1, 0);
    Add(manager, kEnv1, 0, kVca1, 1);
    const uint8_t orderBefore = manager.GetProcessOrder().mOrderedCount;

    EXPECT_TRUE(manager.SetAmountAt(1, -200));
    EXPECT_TRUE(manager.SetPolarityAt(1, 6)); // masked to 2
    EXPECT_TRUE(manager.SetSecondValueAt(0, 77));
    EXPECT_EQ(manager.GetConnectionAt(1).GetAmount(), -200);
    EXPECT_EQ(manager.GetConnectionAt(1).GetPolarity(), 2);
    EXPECT_EQ(manager.GetConnectionAt(0).GetSecondValue(), 77);
    // Index 2 equals the count, so it lies inside the storage but holds no live entry. 80 is the
    // first index past the storage itself.
    for (int bad : {-1, 2, 80, 1000})
    {
        EXPECT_FALSE(manager.SetAmountAt(bad, 1));
        EXPECT_FALSE(manager.SetPolarityAt(bad, 1));
        EXPECT_FALSE(manager.SetSecondValueAt(bad, 1));
    }

    // The last three arguments are amount, second value and polarity. Polarity 5 keeps its two low
    // bits and becomes 1.
    EXPECT_EQ(manager.SetConnectionAmount(kEnv1, 0, 0, kVca1, 1, 5, 6, 5), 1);
    EXPECT_EQ(manager.GetConnectionAt(1).GetAmount(), 5);
    EXPECT_EQ(manager.GetConnectionAt(1).GetSecondValue(), 6);
    EXPECT_EQ(manager.GetConnectionAt(1).GetPolarity(), 1);
    EXPECT_EQ(manager.SetConnectionAmount(kEnv1, 1, 0, kVca1, 1, 5, 6, 0), -1);
    // Amounts and polarity do not alter which blocks are connected, so the process order keeps its
    // size.
    EXPECT_EQ(manager.GetProcessOrder().mOrderedCount, orderBefore);

    const uint32_t key = Connection::MakeKey(kEnv1, 0, 0, kVca1, 1);
    EXPECT_EQ(manager.IndexOfKey(key), 1);
    ASSERT_NE(manager.FindByKey(key), nullptr);
    EXPECT_EQ(manager.FindByKey(key)->GetAmount(), 5);
    // Adding 1 to the key asks for source pin 1 instead of 0. The lookup needs an exact match and
    // must not return the nearest entry.
    EXPECT_EQ(manager.FindByKey(key + 1), nullptr);
    EXPECT_EQ(manager.IndexOf(kKeyboard, 1, 0, kOsc1, 0), 0);
}

TEST(ConnectionManager, InsertAtRefusesBadIndexEntryOrPlace)
{
    ConnectionManager manager(nullptr);
    Add(manager, kKeyboard, 1, kOsc1, 0);
    Add(manager, kOsc1, 0, kVca1, 0);

    // Two connections exist, so index 2 would append and 3 would leave a gap.
    EXPECT_FALSE(manager.InsertConnectionAt(3, MakeEntry(kEnv1, 0, kVca1, 1), nullptr));
    EXPECT_FALSE(manager.InsertConnectionAt(-1, MakeEntry(kEnv1, 0, kVca1, 1), nullptr));
    // Index 0 would put a Vca connection before an oscillator one.
    EXPECT_FALSE(manager.InsertConnectionAt(0, MakeEntry(kEnv1, 0, kVca1, 1), nullptr));
    Connection badPin = MakeEntry(kEnv1, 0, kVca1, 1);
    // Pin 5 sorts after everything in the list, so index 2 is still the right place and only the
    // pin can cause the refusal. The kind changed below is not part of the key, so the same holds
    // there.
    badPin.SetDestinationPin(5);
    EXPECT_FALSE(manager.InsertConnectionAt(2, badPin, nullptr));
    Connection badKind = MakeEntry(kEnv1, 0, kVca1, 1);
    badKind.SetSourcePinKind(kPinKind_AUDIO);
    EXPECT_FALSE(manager.InsertConnectionAt(2, badKind, nullptr));
    EXPECT_EQ(manager.GetConnectionCount(), 2);

    EXPECT_TRUE(manager.InsertConnectionAt(2, MakeEntry(kEnv1, 0, kVca1, 1), nullptr));
    EXPECT_EQ(manager.GetConnectionCount(), 3);
    // The envelope had no connection before the insert, so its position shows that the process
    // order was rebuilt.
    EXPECT_EQ(manager.GetBlockPosition(kEnv1), 1);
}

TEST(ConnectionManager, LoadClearsAttributesOneToFiveAndDropsEntriesWithoutBlocks)
{
    std::vector<uint16_t> fields(4 * 8);
    Stored a; // keyboard -> osc 1, attribute 3
    a.attribute = 3;
    a.Write(&fields[0]);
    Stored b; // keyboard -> osc 2, attribute 7
    b.destinationInstance = 1;
    b.attribute = 7;
    b.Write(&fields[8]);
    Stored gone; // the tenth oscillator does not exist
    gone.destinationInstance = 9;
    gone.Write(&fields[16]);
    Stored c; // envelope 1 -> vca 1 ENV, flag and amount carried
    c.sourceType = kModuleTypeId_ENVELOPE;
    c.sourcePin = 0;
    c.sourceKind = kPinKind_ENVELOPE_LEVEL;
    c.destinationType = kModuleTypeId_VCA;
    c.destinationPin = 1;
    c.flag = 1;
    c.amount = 0x8000;
    c.attribute = 5;
    c.Write(&fields[24]);

    ConnectionManager manager(nullptr);
    Connection destination[kMaxConnections];
    // The arguments after the byte size are the number of connections in this part, whether it is
    // the final part, the first field to read, and the array to fill.
    ASSERT_TRUE(manager.LoadConnections(fields.data(), Bytes(fields), 4, true, 0, destination));
    ASSERT_EQ(manager.GetConnectionCount(), 3);
    // The manager points at the caller's array and holds no copy, so that array must stay alive
    // while the manager uses it.
    EXPECT_EQ(manager.GetConnections(), destination);
    // Sorted by destination: osc 1 (attribute now 0), osc 2 (7 kept), vca 1.
    EXPECT_EQ(destination[0].GetDestinationBlock(), kOsc1);
    EXPECT_EQ(destination[0].GetDestinationAttribute(), 0);
    EXPECT_EQ(destination[1].GetDestinationBlock(), kOsc2);
    EXPECT_EQ(destination[1].GetDestinationAttribute(), 7);
    EXPECT_EQ(destination[2].GetDestinationBlock(), kVca1);
    EXPECT_EQ(destination[2].GetDestinationAttribute(), 0);
    EXPECT_EQ(destination[2].GetCarriedFlag(), 1);
    EXPECT_EQ(destination[2].GetAmount(), -32768);
    // Five blocks are connected, but the two oscillators feed nothing further and are not among
    // the three.
    EXPECT_EQ(manager.GetProcessOrder().mOrderedCount, 3); // keyboard, envelope, vca
}

TEST(ConnectionManager, LoadInPartsAndStoreBack)
{
    const std::vector<uint16_t> fields = StoredList(30);
    ConnectionManager manager(nullptr);
    Connection destination[kMaxConnections];
    // Parts of 10, 0 and 20 connections, the last one starting at field 80.
    ASSERT_TRUE(manager.LoadConnections(fields.data(), Bytes(fields), 10, false, 0, destination));
    EXPECT_EQ(manager.GetConnectionCount(), 0); // nothing adopted before the final part
    // An empty part is valid and must neither end the load nor reset the ten entries collected so
    // far.
    ASSERT_TRUE(manager.LoadConnections(fields.data(), Bytes(fields), 0, false, 80, destination));
    ASSERT_TRUE(manager.LoadConnections(fields.data(), Bytes(fields), 20, true, 80, destination));
    ASSERT_EQ(manager.GetConnectionCount(), 30);

    std::vector<uint16_t> stored(30 * 8);
    ASSERT_TRUE(StoreConnections(manager.GetConnections(), 30, stored.data(), stored.size()));
    // Thirty connections need 240 fields, and a capacity of 239 must be refused.
    EXPECT_FALSE(StoreConnections(manager.GetConnections(), 30, stored.data(), stored.size() - 1));
    ConnectionManager again(nullptr);
    Connection second[kMaxConnections];
    ASSERT_TRUE(again.LoadConnections(stored.data(), Bytes(stored), 30, true, 0, second));
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(second[i].GetKey(), destination[i].GetKey());
}

TEST(ConnectionManager, BadStoredListsAreRefusedWhole)
{
    struct Case
    {
        const char* name;
        int count;
        std::function<void(std::vector<uint16_t>&)> spoil;
        size_t shortBy;
    };
    // Builds a function that overwrites one entry with a default one changed by inChange. Both
    // captures are by value because the returned function is called long after spoilEntry has
    // returned.
    const auto spoilEntry = [](int inIndex, std::function<void(Stored&)> inChange) {
        return [inIndex, inChange](std::vector<uint16_t>& ioFields) {
            Stored stored;
            inChange(stored);
            stored.Write(&ioFields[static_cast<size_t>(inIndex) * 8]);
        };
    };
    const Case cases[] = {
        {"81 connections", 81, [](std::vector<uint16_t>&) {}, 0},
        {"block id out of range", 12,
         spoilEntry(11, [](Stored& s) { s.sourceLevel = 1; s.sourceType = kModuleTypeId_SAMPLE; s.sourceInstance = 90; }), 0},
        {"kernel block", 12, spoilEntry(0, [](Stored& s) { s.destinationLevel = 2; s.destinationType = kModuleTypeId_BEAT_REPEATER; }), 0},
        {"source pin out of range", 12, spoilEntry(5, [](Stored& s) { s.sourcePin = 12; }), 0},
        {"destination pin out of range", 12, spoilEntry(6, [](Stored& s) { s.destinationPin = 9; }), 0},
        {"pin kind not the pin's", 12, spoilEntry(6, [](Stored& s) { s.sourceKind = 7; }), 0},
        {"truncated by one byte", 12, [](std::vector<uint16_t>&) {}, 1},
        {"truncated by one entry", 12, [](std::vector<uint16_t>&) {}, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectionManager manager(nullptr);
        // The manager starts with a list of its own, so the test can see that a refused load
        // leaves the old one in use.
        Add(manager, kKeyboard, 1, kOsc1, 0);
        Add(manager, kEnv1, 0, kVca1, 1);
        const Connection* before = manager.GetConnections();

        std::vector<uint16_t> fields = StoredList(c.count);
        c.spoil(fields);
        // The buffer holds two more entries than the list so that a bad
        // count would find bytes to read; the count passed says otherwise.
        fields.resize(fields.size() + 16, 0);
        // An entry takes 16 bytes. Twelve entries need 192, so the truncated cases announce 191
        // and 176.
        const size_t available = static_cast<size_t>(c.count) * 16 - c.shortBy;
        // The two extra entries start as zero and lie past the limit. The check at the end of the
        // loop shows that nothing was written beyond entry 79, even for the list of 81.
        Connection destination[kMaxConnections + 2] = {};
        EXPECT_FALSE(manager.LoadConnections(fields.data(), available, c.count, true, 0, destination));
        EXPECT_EQ(manager.GetConnectionCount(), 2);
        EXPECT_EQ(manager.GetConnections(), before);
        EXPECT_EQ(manager.GetBlockPosition(kKeyboard), 0);
        EXPECT_EQ(destination[kMaxConnections].mBits, 0u);
    }
}

TEST(ConnectionManager, ABadPartSpoilsTheWholeLoad)
{
    std::vector<uint16_t> fields = StoredList(20);
    Stored bad;
    bad.destinationPin = 4;
    // Entry 15 falls in the second part, which covers entries 10 to 19.
    bad.Write(&fields[15 * 8]);

    ConnectionManager manager(nullptr);
    Add(manager, kKeyboard, 1, kOsc1, 0);
    Connection destination[kMaxConnections];
    EXPECT_TRUE(manager.LoadConnections(fields.data(), Bytes(fields), 10, false, 0, destination));
    EXPECT_FALSE(manager.LoadConnections(fields.data(), Bytes(fields), 10, false, 80, destination));
    // The failure is remembered across parts until a final part ends the load. Without that, a
    // caller that ignored the earlier false would end up with an incomplete list.
    EXPECT_FALSE(manager.LoadConnections(fields.data(), Bytes(fields), 5, true, 0, destination)); // good, but spoiled
    EXPECT_EQ(manager.GetConnectionCount(), 1);

    // The next load starts afresh.
    EXPECT_TRUE(manager.LoadConnections(fields.data(), Bytes(fields), 10, true, 0, destination));
    EXPECT_EQ(manager.GetConnectionCount(), 10);

    // Parts that together pass 80 are refused.
    const std::vector<uint16_t> many = StoredList(80);
    Connection elsewhere[kMaxConnections];
    EXPECT_TRUE(manager.LoadConnections(many.data(), Bytes(many), 50, false, 0, elsewhere));
    // 50 and 31 make 81, one too many, although neither part is too long alone. The parts went
    // into another array, so the live list of ten is untouched.
    EXPECT_FALSE(manager.LoadConnections(many.data(), Bytes(many), 31, true, 0, elsewhere));
    EXPECT_EQ(manager.GetConnectionCount(), 10);
    EXPECT_EQ(manager.GetConnections(), destination);

    // A refused load that wrote over the live list leaves the manager empty.
    EXPECT_TRUE(manager.LoadConnections(many.data(), Bytes(many), 50, false, 0, destination));
    EXPECT_FALSE(manager.LoadConnections(many.data(), Bytes(many), 31, true, 0, destination));
    EXPECT_EQ(manager.GetConnectionCount(), 0);
}

TEST(ConnectionManager, AdoptChecksPackedEntriesInPlace)
{
    ConnectionManager source(nullptr);
    Add(source, kKeyboard, 1, kOsc1, 0);
    Add(source, kOsc1, 0, kFilter1, 0);
    Add(source, kFilter1, 0, kVca1, 0);
    Add(source, kEnv1, 0, kVca1, 1);

    // The record the kernel writes the words into.
    Connection record[kMaxConnections] = {};
    std::memcpy(static_cast<void*>(record), source.GetConnections(), 4 * sizeof(Connection));

    ConnectionManager manager(nullptr);
    // The count comes from the byte length, which must be a whole number of entries.
    ASSERT_TRUE(manager.AdoptConnections(record, 4 * sizeof(Connection)));
    EXPECT_EQ(manager.GetConnections(), record);
    EXPECT_EQ(manager.GetConnectionCount(), 4);
    EXPECT_EQ(manager.GetProcessOrder().mOrderedCount, 5);
    // Later additions go into the adopted record.
    EXPECT_EQ(Add(manager, kLfo1, 0, kFilter1, 1), 2);
    EXPECT_EQ(record[2].GetSourceBlock(), kLfo1);

    ConnectionManager other(nullptr);
    Add(other, kKeyboard, 1, kOsc1, 0);
    const Connection* ownList = other.GetConnections();
    // One entry more than the limit, so that the length of 81 entries given below really exists
    // and is refused for its count alone.
    Connection copy[kMaxConnections + 1] = {};
    std::memcpy(static_cast<void*>(copy), record, 5 * sizeof(Connection));
    EXPECT_FALSE(other.AdoptConnections(copy, 5 * sizeof(Connection) - 4)); // a partial entry
    EXPECT_FALSE(other.AdoptConnections(copy, 81 * sizeof(Connection)));
    EXPECT_FALSE(other.AdoptConnections(nullptr, 0));
    // Adopting does not sort as loading does: entries out of order are refused. The swap is undone
    // afterwards so that the next refusal can only come from the bad pin.
    std::swap(copy[0], copy[1]); // unsorted
    EXPECT_FALSE(other.AdoptConnections(copy, 5 * sizeof(Connection)));
    std::swap(copy[0], copy[1]);
    // This is the last entry, and a higher pin only raises its key, so the list remains sorted.
    copy[4].SetDestinationPin(6); // the Vca has four inputs
    EXPECT_FALSE(other.AdoptConnections(copy, 5 * sizeof(Connection)));
    EXPECT_EQ(other.GetConnections(), ownList);
    EXPECT_EQ(other.GetConnectionCount(), 1);

    // Spoiling the adopted list in place and adopting it again empties it.
    record[0].SetSourcePin(12);
    EXPECT_FALSE(manager.AdoptConnections(record, 5 * sizeof(Connection)));
    EXPECT_EQ(manager.GetConnectionCount(), 0);
    EXPECT_EQ(manager.GetProcessOrder().mOrderedCount, 0);
    // A length of zero is a valid empty list when the pointer is not null, unlike the null pointer
    // refused above.
    EXPECT_TRUE(manager.AdoptConnections(record, 0));
}

TEST(ConnectionManager, SortConnectionsOrdersByKey)
{
    Connection entries[kMaxConnections];
    uint32_t x = 12345;
    for (Connection& entry : entries)
    {
        // A fixed start value gives the same scrambled entries on every run. They need not name
        // real blocks, because sorting looks only at the key, whose parts all lie in the low word.
        x = x * 196314165u + 907633515u;
        entry.mBits = (uint64_t(x) << 32) | x;
    }
    SortConnections(entries, kMaxConnections);
    // Neighbours may share a key, since different entries can differ only in bits outside it, so
    // the check allows equality.
    for (int i = 1; i < kMaxConnections; ++i)
        ASSERT_LE(entries[i - 1].GetKey(), entries[i].GetKey()) << i;
}

/*
 * Checks how a list of connections becomes the order in which blocks are processed. Connections
 * added to a manager are kept sorted by destination block and pin; the order is derived from that
 * list as keyboard, envelopes, Vcas, other voice blocks and then program-level blocks. The tests
 * read back the order, its counts, the index of connections per destination and the table that
 * maps old positions to new ones after an edit. The last two tests push the list to the limit of
 * the order and past it, once through the manager, which refuses, and once directly through the
 * builder, which cuts off.
 */
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "engine/program/processing_order.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// Block ids of the program's fixed layout. Blocks of one kind have consecutive ids, which is why
// some tests loop over plain numbers, such as 14 to 19 for the six envelopes.
constexpr int kKeyboard = 0;
constexpr int kOsc1 = 1;
constexpr int kOsc2 = 2;
constexpr int kOsc3 = 3;
constexpr int kFilter1 = 10;
constexpr int kEnv1 = 14;
constexpr int kVca1 = 20;
constexpr int kVca2 = 21;
constexpr int kLfo1 = 22;
constexpr int kMiniMixer1 = 24;
constexpr int kRingMod2 = 29;
constexpr int kKeyTrigger = 46;
constexpr int kProgInputs = 48;
constexpr int kFakeSource = 52;
constexpr int kFakeDestination = 53;

// Looks the pin kind up from the block's type, so that a connection carries the audio or control
// kind its source pin really has. The output counts in the order depend on it.
int KindOf(int inBlock, int inPin)
{
    return GetModuleOutputPinKind(GetModuleBlockType(inBlock), inPin);
}

// Returns what AddConnection returns: zero or more when the connection went in, -1 when it was
// refused. Tests that ignore the result rely on the order they check afterwards.
int Add(ConnectionManager& ioManager, int inSource, int inSourcePin, int inDestination, int inDestinationPin)
{
    return ioManager.AddConnection(KindOf(inSource, inSourcePin), inSource, inSourcePin, 0, inDestination,
                                   inDestinationPin, 16256, 0, kConnectionPolarity_ADD);
}

// Only the first mOrderedCount entries of mOrder are meaningful, so only these are copied.
std::vector<int> OrderOf(const ConnectionManager& inManager)
{
    const ProcessOrder& order = inManager.GetProcessOrder();
    return std::vector<int>(order.mOrder, order.mOrder + order.mOrderedCount);
}

std::vector<int> Groups(const int32_t* inCounts)
{
    return std::vector<int>(inCounts, inCounts + kModuleProcessGroupCount);
}

} // namespace

TEST(ProcessingOrder, EmptyListOrdersNothing)
{
    ConnectionManager manager(nullptr);
    // Nothing was added, so Update has to be called by hand to build the order and the index.
    manager.Update();
    const ProcessOrder& order = manager.GetProcessOrder();
    EXPECT_EQ(order.mOrderedCount, 0);
    EXPECT_EQ(order.mKeyboardCount, 0);
    EXPECT_EQ(order.mVoiceAudioOutputsUsed + order.mVoiceControlOutputsUsed + order.mProgramAudioOutputsUsed
                  + order.mProgramControlOutputsUsed,
              0);
    EXPECT_EQ(Groups(order.mVoiceBlocksPerGroup), std::vector<int>(7, 0));
    EXPECT_EQ(Groups(order.mProgramBlocksPerGroup), std::vector<int>(7, 0));
    for (int block = 0; block < kModuleBlockCount; ++block)
    {
        // A block without incoming connections has a marker here and not index 0, because 0 is a
        // real position in the list.
        ASSERT_EQ(manager.GetFirstConnectionIndex(block), kNoFirstConnection);
        ASSERT_EQ(order.mPosition[block], kNotOrdered);
    }
    for (int32_t count : manager.GetDestinationIndex().mPinConnectionCount)
        ASSERT_EQ(count, 0);
}

// The Vca is ordered although it feeds nothing here, and it stands ahead of the oscillator and
// filter that lead into it. Those two follow in the order in which the sorted list names them as
// sources.
TEST(ProcessingOrder, KeyboardThenEnvelopeThenVcaThenTheRest)
{
    ConnectionManager manager(nullptr);
    Add(manager, kKeyboard, 1, kOsc1, 0);
    Add(manager, kOsc1, 0, kFilter1, 0);
    Add(manager, kFilter1, 0, kVca1, 0);
    Add(manager, kEnv1, 0, kVca1, 1);

    EXPECT_EQ(OrderOf(manager), (std::vector<int>{kKeyboard, kEnv1, kVca1, kOsc1, kFilter1}));
    const ProcessOrder& order = manager.GetProcessOrder();
    // mPosition must be the inverse of mOrder: looking up the block at each position has to give
    // that position back.
    for (int position = 0; position < order.mOrderedCount; ++position)
        EXPECT_EQ(manager.GetBlockPosition(order.mOrder[position]), position);
    EXPECT_EQ(manager.GetBlockPosition(kLfo1), kNotOrdered);
    EXPECT_EQ(order.mKeyboardCount, 1);
    EXPECT_EQ(order.mEnvelopeCount, 1);
    EXPECT_EQ(order.mVcaCount, 1);
    // Bit 0 stands for the first Vca, block 20. With both Vcas in use the mask is 3.
    EXPECT_EQ(order.mVcaMask, 1);
    EXPECT_EQ(order.mVoiceBlockCount, 5);
    EXPECT_EQ(order.mProgramBlockCount, 0);
    // Four connections lead to only three different blocks, so this counts connections and not
    // distinct destinations.
    EXPECT_EQ(order.mVoiceDestinationCount, 4);
    EXPECT_EQ(order.mVoiceOrProgramDestinationCount, 4);
    EXPECT_EQ(order.mVoiceAudioOutputsUsed, 2);   // oscillator and filter audio
    EXPECT_EQ(order.mVoiceControlOutputsUsed, 2); // KF 1 and the envelope level
    EXPECT_EQ(order.mProgramAudioOutputsUsed, 2); // mode 1: two per Vca
    // Groups: keyboard, filter and Vca share group 3, envelope 2, oscillator 0.
    EXPECT_EQ(Groups(order.mVoiceBlocksPerGroup), (std::vector<int>{1, 0, 1, 3, 0, 0, 0}));

    // Connections of each destination together, grouped by pin.
    EXPECT_EQ(manager.GetFirstConnectionIndex(kOsc1), 0);
    EXPECT_EQ(manager.GetFirstConnectionIndex(kFilter1), 1);
    // The sorted list holds the oscillator's input at 0, the filter's at 1 and the two Vca inputs
    // at 2 and 3.
    EXPECT_EQ(manager.GetFirstConnectionIndex(kVca1), 2);
    const int32_t* vcaPins = manager.GetPinConnectionCounts(kVca1);
    ASSERT_NE(vcaPins, nullptr);
    EXPECT_EQ(std::vector<int>(vcaPins, vcaPins + 4), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(manager.GetPinConnectionCounts(kKeyboard), nullptr); // no inputs

    manager.SetOwner(2, 0);
    // The connections are the same as before; only the first value given to SetOwner has changed.
    // After the Update the Vca no longer adds its two program audio outputs.
    manager.Update();
    EXPECT_EQ(manager.GetProcessOrder().mProgramAudioOutputsUsed, 0);
}

// Connections go in out of order to show that insertion order has no effect. Walking the sorted
// list gives the sources LFO, oscillator 1, oscillator 2, keyboard and filter; the keyboard is
// moved to the front and the Vca follows it.
TEST(ProcessingOrder, OtherBlocksInTheOrderTheSortedListFirstNamesThem)
{
    ConnectionManager manager(nullptr);
    Add(manager, kFilter1, 0, kVca1, 0);
    Add(manager, kOsc2, 0, kFilter1, 0);
    Add(manager, kOsc1, 1, kOsc2, 3); // sync
    Add(manager, kLfo1, 0, kOsc1, 2);
    Add(manager, kKeyboard, 1, kFilter1, 1); // keyboard first though named late

    // Sorted by destination: osc 1 (lfo), osc 2 (osc 1), filter (osc 2, keyboard), vca (filter).
    EXPECT_EQ(OrderOf(manager), (std::vector<int>{kKeyboard, kVca1, kLfo1, kOsc1, kOsc2, kFilter1}));
    EXPECT_EQ(manager.GetProcessOrder().mVoiceAudioOutputsUsed, 3); // sync counts as audio
    // The two control outputs are the LFO and the keyboard's pin 1.
    EXPECT_EQ(manager.GetProcessOrder().mVoiceControlOutputsUsed, 2);
}

// Sorted, the list starts with the inputs of oscillator 1, whose pin 0 names oscillator 2, so
// oscillator 2 comes first. Oscillator 1 is named again as a source later but keeps its single
// place.
TEST(ProcessingOrder, CycleOrdersEachBlockOnce)
{
    ConnectionManager manager(nullptr);
    Add(manager, kOsc1, 0, kOsc2, 0);
    Add(manager, kOsc2, 0, kOsc1, 0);
    Add(manager, kOsc1, 0, kOsc1, 1); // into itself
    EXPECT_EQ(OrderOf(manager), (std::vector<int>{kOsc2, kOsc1}));
    // Oscillator 1 uses the same output for two connections, and an output in use counts once.
    EXPECT_EQ(manager.GetProcessOrder().mVoiceAudioOutputsUsed, 2);
}

TEST(ProcessingOrder, FanInCountsPerPinAndADestinationOnlyBlockIsNotProcessed)
{
    ConnectionManager manager(nullptr);
    Add(manager, kOsc1, 0, kMiniMixer1, 0);
    Add(manager, kOsc2, 0, kMiniMixer1, 1);
    Add(manager, kOsc1, 0, kMiniMixer1, 1);
    Add(manager, kOsc3, 0, kMiniMixer1, 2);
    Add(manager, kLfo1, 0, kMiniMixer1, 5);

    EXPECT_EQ(manager.GetFirstConnectionIndex(kMiniMixer1), 0);
    const int32_t* pins = manager.GetPinConnectionCounts(kMiniMixer1);
    ASSERT_NE(pins, nullptr);
    // The counts of a block are not a copy: the pointer leads into one flat array shared by all
    // blocks, at the slot of the block's first input pin.
    EXPECT_EQ(pins, &manager.GetDestinationIndex().mPinConnectionCount[GetModuleBlockFirstInputSlot(kMiniMixer1)]);
    EXPECT_EQ(std::vector<int>(pins, pins + 6), (std::vector<int>{1, 2, 1, 0, 0, 1}));
    // Pins in order: 0, 1, 1, 2, 5.
    for (int i = 1; i < manager.GetConnectionCount(); ++i)
        EXPECT_LE(manager.GetConnectionAt(i - 1).GetDestinationPin(), manager.GetConnectionAt(i).GetDestinationPin());

    // The mixer has inputs but feeds nothing, so it gets no place in the order. A Vca differs: it
    // is ordered even when it is only a destination.
    EXPECT_EQ(manager.GetBlockPosition(kMiniMixer1), kNotOrdered);
    EXPECT_EQ(manager.GetProcessOrder().mVoiceAudioOutputsUsed, 3); // osc 1 once for both uses

    // This makes the mixer a source. Vca 1 is block 20 and the mixer 24, so the Vca's entry sorts
    // first and names the mixer before the mixer's own entries name the oscillators.
    Add(manager, kMiniMixer1, 0, kVca1, 0);
    // Into the Vca, a lower block than the mixer: its source is met first.
    EXPECT_EQ(OrderOf(manager), (std::vector<int>{kVca1, kMiniMixer1, kOsc1, kOsc2, kOsc3, kLfo1}));
}

TEST(ProcessingOrder, ProgramLevelBlocksComeAfterTheVoice)
{
    ConnectionManager manager(nullptr);
    Add(manager, kProgInputs, 0, kOsc1, 0);
    Add(manager, kKeyTrigger, 0, kEnv1, 0);
    Add(manager, kEnv1, 0, kVca1, 1);
    Add(manager, kFakeSource, 3, kFakeDestination, 0);

    // Program inputs feed oscillator 1, yet come after all voice blocks. Oscillator 1 itself is
    // missing because it feeds nothing.
    EXPECT_EQ(OrderOf(manager), (std::vector<int>{kEnv1, kVca1, kProgInputs, kKeyTrigger, kFakeSource}));
    const ProcessOrder& order = manager.GetProcessOrder();
    EXPECT_EQ(order.mVoiceBlockCount, 2);
    EXPECT_EQ(order.mProgramBlockCount, 3);
    EXPECT_EQ(order.mVoiceDestinationCount, 3);
    // Three connections end in voice blocks and one in a program-level block; this count takes in
    // both.
    EXPECT_EQ(order.mVoiceOrProgramDestinationCount, 4);
    EXPECT_EQ(order.mVoiceControlOutputsUsed, 1);
    EXPECT_EQ(order.mProgramControlOutputsUsed, 2);
    // One program-level audio output, plus the two that the Vca adds.
    EXPECT_EQ(order.mProgramAudioOutputsUsed, 1 + 2);
    EXPECT_EQ(Groups(order.mProgramBlocksPerGroup), (std::vector<int>{0, 2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Groups(order.mVoiceBlocksPerGroup), (std::vector<int>{0, 0, 1, 1, 0, 0, 0}));
}

TEST(ProcessingOrder, RemapFollowsRemovalAndInsertion)
{
    ConnectionManager manager(nullptr);
    Add(manager, kKeyboard, 1, kOsc1, 0);
    Add(manager, kOsc2, 0, kOsc1, 1);
    Add(manager, kOsc1, 0, kFilter1, 0);
    Add(manager, kLfo1, 0, kFilter1, 1);
    Add(manager, kFilter1, 0, kVca1, 0);
    ASSERT_EQ(OrderOf(manager), (std::vector<int>{kKeyboard, kVca1, kOsc2, kOsc1, kLfo1, kFilter1}));

    OrderRemapTable remap;
    // A copy is taken before the removal, because the same connection is inserted again further
    // down.
    const Connection removed = manager.GetConnectionAt(1);
    ASSERT_EQ(removed.GetSourceBlock(), kOsc2);
    ASSERT_TRUE(manager.RemoveConnectionAt(1, &remap));
    // The manager keeps the address of the caller's table and not a copy, so the table has to live
    // as long as this pointer may be used.
    EXPECT_EQ(manager.GetLastRemapTable(), &remap);
    EXPECT_EQ(manager.GetProcessOrder().mPreviousVoiceBlockCount, 6);
    EXPECT_EQ(OrderOf(manager), (std::vector<int>{kKeyboard, kVca1, kOsc1, kLfo1, kFilter1}));
    // Indexed by old position, holding the new one. Oscillator 2 stood at position 2 and is gone,
    // so its entry is marked and the later blocks move down: oscillator 1 goes from 3 to 2.
    const std::vector<int> expected = {0, 1, kNotOrdered, 2, 3, 4};
    EXPECT_EQ(std::vector<int>(remap.mNewPosition, remap.mNewPosition + 6), expected);
    for (int i = 6; i < kOrderRemapTableSize; ++i)
        ASSERT_EQ(remap.mNewPosition[i], kNotOrdered);

    ASSERT_TRUE(manager.InsertConnectionAt(1, removed, &remap));
    // The other way round: oscillator 2 takes position 2 again and has no old position, so only
    // the five blocks that were there have entries. Oscillator 1 goes from 2 to 3.
    EXPECT_EQ(std::vector<int>(remap.mNewPosition, remap.mNewPosition + 6), (std::vector<int>{0, 1, 3, 4, 5, kNotOrdered}));
}

// Fills each class of block to its limit: one keyboard, six envelopes, two Vcas and twenty others
// make 29 voice blocks, and five program-level ones bring the total to 34.
TEST(ProcessingOrder, TheLargestValidProgramFits)
{
    ConnectionManager manager(nullptr);
    ASSERT_GE(Add(manager, kKeyboard, 1, kOsc1, 0), 0);
    for (int env = 14; env <= 19; ++env)
        ASSERT_GE(Add(manager, env, 0, kVca1, 1), 0);
    ASSERT_GE(Add(manager, kVca1, 0, kVca2, 0), 0);
    // Twenty other voice-level sources: 9 oscillators, 4 filters, 2 LFOs, 4 mixers, a ring modulator.
    const int others[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 22, 23, 24, 25, 26, 27, 28};
    for (int block : others)
        ASSERT_GE(Add(manager, block, 0, kVca2, 2), 0) << block;
    // Every program-level block with outputs.
    for (int block : {kKeyTrigger, kProgInputs, 49, 50, kFakeSource})
        ASSERT_GE(Add(manager, block, 0, kFakeDestination, 0), 0) << block;

    const ProcessOrder& order = manager.GetProcessOrder();
    EXPECT_EQ(order.mOrderedCount, 34);
    EXPECT_EQ(order.mVoiceBlockCount, 29);
    EXPECT_EQ(order.mProgramBlockCount, 5);
    EXPECT_EQ(order.mOrder[0], kKeyboard);
    EXPECT_EQ(order.mEnvelopeCount, 6);
    EXPECT_EQ(order.mVcaCount, 2);
    EXPECT_EQ(order.mVcaMask, 3);
    EXPECT_TRUE(ProcessOrderFits(manager.GetConnections(), manager.GetConnectionCount()));

    // A twenty-first other voice source does not fit: refused, list unchanged.
    const int count = manager.GetConnectionCount();
    // Ring modulator 2 would be a new block in the order. The limit is on blocks and not on
    // connections, which is why the next connection, between two blocks already ordered, is
    // accepted.
    EXPECT_EQ(Add(manager, kRingMod2, 0, kVca2, 2), -1);
    EXPECT_EQ(manager.GetConnectionCount(), count);
    EXPECT_EQ(manager.GetProcessOrder().mOrderedCount, 34);
    // A new connection between ordered blocks still goes in.
    EXPECT_GE(Add(manager, kOsc2, 0, kFilter1, 0), 0);

    // A stored list naming that many blocks is refused whole.
    std::vector<Connection> entries(manager.GetConnections(), manager.GetConnections() + manager.GetConnectionCount());
    entries.push_back(Connection::Make(kPinKind_AUDIO, kRingMod2, 0, 0, kVca2, 2, 0, 16256, 0));
    // A stored connection takes eight 16-bit fields, or 16 bytes. The loader wants its size in
    // bytes, hence the factor 2 in the calls below.
    std::vector<uint16_t> fields(entries.size() * 8);
    ASSERT_TRUE(StoreConnections(entries.data(), static_cast<int>(entries.size()), fields.data(), fields.size()));
    Connection destination[kMaxConnections];
    ConnectionManager loader(nullptr);
    EXPECT_FALSE(loader.LoadConnections(fields.data(), fields.size() * 2, static_cast<int>(entries.size()), true, 0,
                                        destination));
    // The refusal is total: the entries ahead of the one too many are not kept either.
    EXPECT_EQ(loader.GetConnectionCount(), 0);
    // With one entry fewer the ring modulator, appended last, is left out and the same data loads.
    EXPECT_TRUE(loader.LoadConnections(fields.data(), fields.size() * 2, static_cast<int>(entries.size()) - 1, true,
                                       0, destination));
}

TEST(ProcessingOrder, UncheckedListsNeverOverrunTheOrder)
{
    // Forty program-level sources (sample blocks) and forty voice-level
    // ones: far more than the order holds.
    std::vector<Connection> entries;
    // The calls below read kMaxConnections entries from this vector, so the two loops, forty
    // entries each, have to supply at least that many.
    for (int block = 56; block < 96; ++block)
        entries.push_back(Connection::Make(0, block, 0, 0, kFilter1, 0, 0, 0, 0));
    for (int block = 1; block <= 40; ++block)
        entries.push_back(Connection::Make(1, block, 0, 0, 40, 0, 0, 0, 0));
    SortConnections(entries.data(), kMaxConnections);

    EXPECT_FALSE(ProcessOrderFits(entries.data(), kMaxConnections));
    ProcessOrder order;
    OrderRemapTable remap;
    // Calls the builder directly, since the manager would refuse such a list. It reports failure
    // but still leaves a usable order, cut off at its limits.
    EXPECT_FALSE(BuildProcessOrder(entries.data(), kMaxConnections, 1, order, &remap));
    EXPECT_EQ(order.mOrderedCount, kMaxOrderedBlocks);
    EXPECT_EQ(order.mProgramBlockCount, kMaxOrderedProgramBlocks);
    int ordered = 0;
    // Each ordered block must point to a position below the count, and that position must point
    // back to the block. Together with the equal totals this rules out duplicates, gaps and stale
    // positions.
    for (int block = 0; block < kOrderPositionTableSize; ++block)
    {
        if (order.mPosition[block] == kNotOrdered)
            continue;
        ++ordered;
        ASSERT_LT(order.mPosition[block], order.mOrderedCount);
        ASSERT_EQ(order.mOrder[order.mPosition[block]], block);
    }
    EXPECT_EQ(ordered, order.mOrderedCount);
}

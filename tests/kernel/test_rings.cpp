// Kernel message rings: slot rules, record layouts of every posting operation,
// multi-part module records and the controller command queue.

#include "kernel/audio_kernel_proxy.h"
#include "kernel/controller_command.h"
#include "core/kernel_message.h"
#include "core/lock_free_queue.h"
#include "core/message_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Drives the message queues to full, across the wrap and back to empty, then checks the words that
// AudioKernelProxy's posting calls put into them. Records are posted on one side, popped on the
// other and compared with words worked out by hand, and refused posts are followed by a pop or a
// slot check to show that nothing was left behind. The plain and spanned rings come first, then
// the controller command queue, the length rule and the proxy. This value stands for an empty
// slot, so a message holding it in any word cannot be queued.
constexpr int32_t kMarker = kKernelMessageEmptyMarker;

// Puts the number in word 2 and its negative in word 66, at the far end of the record, so that a
// pop which copied only the front, or mixed two slots, would show. The small numbers used here
// never come near the marker.
KernelMessage NumberedMessage (int inNumber)
{
    KernelMessage m;
    m.Clear();
    m.words[0] = 8;
    m.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_SET_PARAMETER, 1, 0, 0));
    m.words[2] = inNumber;
    m.words[66] = -inNumber;
    return m;
}

bool EveryKernelSlotFree (const KernelMessageQueue& inQueue)
{
    for (int i = 0; i < inQueue.GetSlotCount(); ++i)
        if (! inQueue.IsSlotFree (i))
            return false;
    return true;
}

// Unsigned, so that shifting down a header whose top byte is 128 or more brings in zeros and not
// copies of the sign bit.
uint32_t Word (const KernelMessage& inMessage, int inIndex)
{
    return static_cast<uint32_t> (inMessage.words[inIndex]);
}

// Words past the ones a test names must be zero.
void ExpectZeroFrom (const KernelMessage& inMessage, int inFirstWord)
{
    for (int k = inFirstWord; k < KernelMessage::kWordCount; ++k)
        EXPECT_EQ (inMessage.words[k], 0) << "word " << k;
}

} // namespace

// ---------------------------------------------------------------- MessageQueueT

TEST (MessageQueueT, MessageHoldingTheMarkerIsRefusedAndLeavesRingUnchanged)
{
    KernelMessageQueue queue (4);
    // The marker is tried at the front, in the header, in the middle and at the end, since a check
    // of the first word alone would let the others through.
    for (int word : { 0, 1, 40, 66 })
    {
        KernelMessage m = NumberedMessage (7);
        m.words[word] = kMarker;
        EXPECT_FALSE (queue.Push (m.words)) << "marker in word " << word;
    }
    // A refused push must not leave part of its words in a slot, or that slot would no longer
    // count as free.
    EXPECT_TRUE (EveryKernelSlotFree (queue));

    KernelMessage out;
    EXPECT_FALSE (queue.Pop (out.words));

    // The write index did not move: the next good message lands first and comes out first.
    const KernelMessage good = NumberedMessage (11);
    ASSERT_TRUE (queue.Push (good.words));
    // Slot 0 is taken, which shows that the four refused pushes did not advance the write index.
    EXPECT_FALSE (queue.IsSlotFree (0));
    ASSERT_TRUE (queue.Pop (out.words));
    EXPECT_EQ (std::memcmp (out.words, good.words, sizeof (good.words)), 0);
}

TEST (MessageQueueT, FullRingRefusesUntilOnePopFreesExactlyOneSlot)
{
    auto queue = std::make_unique<KernelMessageQueue> (1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE (queue->Push (NumberedMessage (i + 1).words)) << i;
    // The number 5000 lies outside the sequence, so the order check further down would catch it
    // had it overwritten a slot.
    EXPECT_FALSE (queue->Push (NumberedMessage (5000).words)) << "1025th push";

    KernelMessage out;
    ASSERT_TRUE (queue->Pop (out.words));
    EXPECT_EQ (out.words[2], 1);
    // Message 1025 goes into the slot that message 1 left, so the ring is full again and its write
    // index has wrapped once.
    EXPECT_TRUE (queue->Push (NumberedMessage (1025).words));
    EXPECT_FALSE (queue->Push (NumberedMessage (1026).words));

    // Order holds across the wrap.
    for (int i = 2; i <= 1025; ++i)
    {
        ASSERT_TRUE (queue->Pop (out.words));
        ASSERT_EQ (out.words[2], i);
        ASSERT_EQ (out.words[66], -i);
    }
    EXPECT_FALSE (queue->Pop (out.words));
}

TEST (MessageQueueT, DrainedRingPopsFalseAndKeepsEverySlotAtTheMarker)
{
    KernelMessageQueue queue (8);
    KernelMessage out;
    // Five messages a round in eight slots: round 0 uses slots 0 to 4, round 1 slots 5 to 7 then 0
    // and 1, round 2 slots 2 to 6.
    for (int round = 0; round < 3; ++round) // visit every slot, wrapping
    {
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE (queue.Push (NumberedMessage (i + 1).words));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE (queue.Pop (out.words));
        // Word 3 is zero in a numbered message, so 1234 can survive only if the failed pop writes
        // nothing there.
        out.words[3] = 1234;
        EXPECT_FALSE (queue.Pop (out.words));
        EXPECT_EQ (out.words[3], 1234) << "a failed pop leaves the destination alone";
        // Popping has to put the marker back in the slot; otherwise the next push to reach it
        // after a wrap would find it taken.
        EXPECT_TRUE (EveryKernelSlotFree (queue));
    }
}

TEST (MessageQueueT, HasFreeSlotsLooksAheadOfTheWriteIndex)
{
    // Four words a message, with -1 as the marker instead of the kernel's own, in a ring of four
    // slots.
    MessageQueueT<4, -1> queue (4);
    const int32_t words[4] = { 1, 2, 3, 4 };
    EXPECT_TRUE (queue.HasFreeSlots (4));
    EXPECT_FALSE (queue.HasFreeSlots (5));
    ASSERT_TRUE (queue.Push (words));
    ASSERT_TRUE (queue.Push (words));
    // Slots 0 and 1 are taken, so the look ahead from slot 2 finds 2 and 3 free and meets the
    // taken slot 0 as its third. Once the pop below frees slot 0, three in a row are free across
    // the wrap.
    EXPECT_TRUE (queue.HasFreeSlots (2));
    EXPECT_FALSE (queue.HasFreeSlots (3));

    int32_t out[4];
    ASSERT_TRUE (queue.Pop (out));
    EXPECT_TRUE (queue.HasFreeSlots (3));

    const int32_t withMarker[4] = { 1, -1, 3, 4 };
    EXPECT_FALSE (queue.Push (withMarker));
}

// ---------------------------------------------------------------- SpannedMessageQueueT

namespace {

// A record of inWords words (the last one not zero), a zero word inside it
// now and then, numbered by inNumber.
KernelMessage SpanRecord (int inNumber, int inWords)
{
    // Each word is the number times 100 plus its position from one, or zero where position and
    // number add up to 3 modulo 5. The last word is exempt, so the record's used length is exactly
    // inWords. SpanRecord (1, 15) has zeros in words 2, 7 and 12 and ends with 115 in word 14; a
    // queue that took the first zero for the end would cut it short.
    KernelMessage m;
    m.Clear();
    for (int k = 0; k < inWords; ++k)
        m.words[k] = (k + inNumber) % 5 == 3 && k + 1 < inWords ? 0 : inNumber * 100 + k + 1;
    return m;
}

} // namespace

TEST (SpannedMessageQueueT, RecordsOfEveryLengthComeOutWholeAcrossEveryWrap)
{
    // A slot carries 15 words of the record: 15 words fit in one, the 16th needs a second, and 67
    // need five, as four hold only 60.
    EXPECT_EQ (SpannedKernelMessageQueue::SlotsFor (SpanRecord (1, 1).words), 1);
    EXPECT_EQ (SpannedKernelMessageQueue::SlotsFor (SpanRecord (1, 15).words), 1);
    EXPECT_EQ (SpannedKernelMessageQueue::SlotsFor (SpanRecord (1, 16).words), 2);
    EXPECT_EQ (SpannedKernelMessageQueue::SlotsFor (SpanRecord (1, 67).words), 5);
    KernelMessage zero;
    zero.Clear();
    // A record of zeros alone still takes a slot, so it can be popped as a message and told apart
    // from an empty ring.
    EXPECT_EQ (SpannedKernelMessageQueue::SlotsFor (zero.words), 1);

    // Seven slots: the records' starts and ends fall on every slot in turn.
    SpannedKernelMessageQueue queue (7);
    // Each slot is 16 words of four bytes, one more than it carries of the record: 7 * 16 * 4 =
    // 448 bytes.
    EXPECT_EQ (queue.GetSlotMemoryBytes(), 7u * 16 * 4);
    KernelMessage out;
    // Runs on through all the rounds, so the same length comes back with other values and with its
    // zeros in other places.
    int number = 1;
    for (int round = 0; round < 4; ++round)
        for (int words = 0; words <= KernelMessage::kWordCount; ++words, ++number)
        {
            const KernelMessage in = words == 0 ? zero : SpanRecord (number, words);
            ASSERT_TRUE (queue.Push (in.words)) << words << " words";
            // Filled with a pattern first, so the comparison also proves that Pop writes zeros to
            // the words beyond the record's used length.
            std::memset (out.words, 0x55, sizeof (out.words));
            ASSERT_TRUE (queue.Pop (out.words));
            ASSERT_EQ (std::memcmp (out.words, in.words, sizeof (in.words)), 0) << words << " words, round " << round;
            EXPECT_FALSE (queue.Pop (out.words));
        }
    for (int i = 0; i < queue.GetSlotCount(); ++i)
        EXPECT_TRUE (queue.IsSlotFree (i)) << i;

    // Several records held at once keep their order.
    const int lengths[] = { 2, 40, 1, 15, 16 }; // 1 + 3 + 1 + 1 + 2 slots
    // The first four records take 1 + 3 + 1 + 1 = 6 of the seven slots, which leaves one for a
    // fifth that needs two.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (queue.Push (SpanRecord (500 + i, lengths[i]).words));
    EXPECT_FALSE (queue.Push (SpanRecord (504, lengths[4]).words)) << "two slots wanted, one free";
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (queue.Pop (out.words));
        const KernelMessage in = SpanRecord (500 + i, lengths[i]);
        EXPECT_EQ (std::memcmp (out.words, in.words, sizeof (in.words)), 0) << i;
    }
}

TEST (SpannedMessageQueueT, AFullRingOrAMarkerIsRefusedAndLeavesTheRingUnchanged)
{
    SpannedKernelMessageQueue queue (8);
    KernelMessage out;
    // Slots 0-5 used and freed: the next record starts at slot 6.
    ASSERT_TRUE (queue.Push (SpanRecord (1, 3).words));
    ASSERT_TRUE (queue.Push (SpanRecord (2, 67).words));
    ASSERT_TRUE (queue.Pop (out.words));
    ASSERT_TRUE (queue.Pop (out.words));

    const KernelMessage wrapping = SpanRecord (3, 60); // slots 6, 7, 0 and 1
    ASSERT_TRUE (queue.Push (wrapping.words));
    EXPECT_FALSE (queue.Push (SpanRecord (4, 67).words)) << "five slots wanted, four free";
    // Word 14 is the last one the first slot carries and word 15 the first of the second, so the
    // marker is looked for on both sides of a slot boundary as well as far beyond the record's own
    // two words.
    for (int word : { 0, 1, 14, 15, 40, 66 })
    {
        KernelMessage m = SpanRecord (5, 2);
        m.words[word] = kMarker;
        EXPECT_FALSE (queue.Push (m.words)) << "marker in word " << word;
    }
    // Four records of one slot each fill slots 2 to 5 behind the wrapped one.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (queue.Push (SpanRecord (10 + i, 3).words)) << i;
    EXPECT_FALSE (queue.Push (SpanRecord (14, 1).words)) << "full";
    // The slots that continue a record count as taken too, not just the one it starts in;
    // otherwise a push could overwrite the tail of a waiting record.
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE (queue.IsSlotFree (i)) << i;

    ASSERT_TRUE (queue.Pop (out.words));
    EXPECT_EQ (std::memcmp (out.words, wrapping.words, sizeof (out.words)), 0);
    // Its four slots are free again: a record of four fits, one of five does not.
    EXPECT_FALSE (queue.Push (SpanRecord (15, 67).words));
    // 46 words is the shortest record that needs four slots (3 * 15 + 1). It takes slots 6, 7, 0
    // and 1 again, so it too lies across the wrap, and it must come out after the four short
    // records.
    const KernelMessage four = SpanRecord (16, 46);
    ASSERT_TRUE (queue.Push (four.words));
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (queue.Pop (out.words));
        const KernelMessage in = SpanRecord (10 + i, 3);
        EXPECT_EQ (std::memcmp (out.words, in.words, sizeof (in.words)), 0) << i;
    }
    ASSERT_TRUE (queue.Pop (out.words));
    EXPECT_EQ (std::memcmp (out.words, four.words, sizeof (out.words)), 0);

    out.words[3] = 1234;
    EXPECT_FALSE (queue.Pop (out.words));
    EXPECT_EQ (out.words[3], 1234) << "a failed pop leaves the destination alone";
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (queue.IsSlotFree (i)) << i;
}

// ---------------------------------------------------------------- CALockFreeQueueExt and ControllerCommand

TEST (CALockFreeQueueExt, WritesAndReadsWholeMessages)
{
    // The first argument counts words and not messages: 1024 words at 4 a message make room for
    // 256.
    CALockFreeQueueExt queue (1024, 4, -1);
    const int32_t in[4] = { 0, 3116, 42, 7 };
    int32_t out[4] = {};

    EXPECT_FALSE (queue.Write (in, 5)) << "count above the message size";
    EXPECT_FALSE (queue.Write (in, 0));
    EXPECT_FALSE (queue.Read (out)) << "empty";

    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (queue.Write (in)) << i;
    EXPECT_FALSE (queue.Write (in)) << "257th message of a 1024-word ring";

    ASSERT_TRUE (queue.Read (out));
    EXPECT_EQ (std::memcmp (in, out, sizeof (in)), 0);
    // One read gives back the four words of a whole message, enough for exactly one more write.
    EXPECT_TRUE (queue.Write (in));
    EXPECT_FALSE (queue.Write (in));
}

TEST (ControllerCommandQueue, CommandHoldingMinusOneIsRefusedAndLeavesQueueUnchanged)
{
    ControllerCommandQueue queue;
    const ControllerCommand good { kControllerCommandKind_SET_PARAMETER_INT, 3133, 2, kControllerCommandFlag_NOTIFY_GUI };
    for (int field = 0; field < 4; ++field)
    {
        ControllerCommand bad = good;
        // Pointers into the copy let the loop spoil one field at a time while the other three stay
        // valid.
        int32_t* words[4] = { &bad.kind, &bad.id, &bad.value, &bad.flags };
        *words[field] = -1;
        // The rule covers the value as well, so an integer parameter cannot be set to -1 through
        // this queue; the caller learns it from the false result.
        EXPECT_FALSE (queue.Post (bad)) << "-1 in field " << field;
    }
    ControllerCommand out;
    EXPECT_FALSE (queue.Pop (out));

    ASSERT_TRUE (queue.Post (good));
    ASSERT_TRUE (queue.Pop (out));
    EXPECT_EQ (out.kind, good.kind);
    EXPECT_EQ (out.id, good.id);
    EXPECT_EQ (out.value, good.value);
    EXPECT_EQ (out.flags, good.flags);
    EXPECT_FALSE (queue.Pop (out));
}

TEST (ControllerCommandQueue, HoldsTwoHundredFiftySixCommandsInOrder)
{
    ControllerCommandQueue queue;
    // The id carries the position for the order check, and 0.25 has an exact binary form, so its
    // trip through the integer value field can be compared for equality.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (queue.Post ({ kControllerCommandKind_SET_PARAMETER_FLOAT, i, ControllerCommand::FloatToValue (0.25f), 3 }));
    EXPECT_FALSE (queue.Post ({ 0, 999, 0, 0 }));

    ControllerCommand out;
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_TRUE (queue.Pop (out));
        ASSERT_EQ (out.id, i);
        ASSERT_EQ (out.GetValueAsFloat(), 0.25f);
    }
    EXPECT_FALSE (queue.Pop (out));
}

// ---------------------------------------------------------------- length rule

TEST (KernelMessageLength, FramesEveryKindByItsRule)
{
    // payload0 is the first word after the header. It matters only for the kinds that keep their
    // length there; the other rows pass zero.
    struct Case { uint32_t header; uint32_t payload0; int length; };
    const Case cases[] = {
        { MakeKernelMessageHeader (18, 0x90, 60, 100), 0, 4 },   // short
        { MakeKernelMessageHeader (83, 17, 1, 0), 0, 4 },
        { MakeKernelMessageHeader (128 + 34, 1, 2, 3), 0, 5 },
        { MakeKernelMessageHeader (128 + 13, 0, 0, 0), 0, 6 },
        { MakeKernelMessageHeader (128 + 69, 0, 0, 0), 0, 6 },
        { MakeKernelMessageHeader (128 + 12, 0, 0, 0), 0, 8 },
        { MakeKernelMessageHeader (128 + 81, 0, 0, 0), 0, 8 },
        { MakeKernelMessageHeader (128 + 15, 0, 0, 0), 0, 20 },
        { MakeKernelMessageHeader (128 + 17, 0, 0, 0), 0, 20 },
        { MakeKernelMessageHeader (128 + 23, 3, 0, 0), 0, 52 },
        { MakeKernelMessageHeader (128 + 47, 0, 0, 0), 0, 88 },
        { MakeKernelMessageHeader (128 + 83, 5, 44, 0), 0, 44 },
        { MakeKernelMessageHeader (128 + 94, 1, 0x08, 0x01), 0, 264 },
        { MakeKernelMessageHeader (128 + 84, 1, 2, 3), 0, 20 },
        { MakeKernelMessageHeader (128 + 71, 1, 2, 3), 0x00018400u, 264 },
        { MakeKernelMessageHeader (128 + 22, 0, 0, 0), 0x00000500u, 10 },
        { MakeKernelMessageHeader (128 + 50, 0, 0, 0), 0, kKernelMessageLength_MALFORMED },
        { MakeKernelMessageHeader (128 + 0, 0, 0, 0), 0, kKernelMessageLength_MALFORMED },
    };
    // Types below 128 are always 4 bytes here. From 128 up the length is fixed by type, or read
    // from the header's upper half (0x08 and 0x01 give 0x0108 = 264), or from the second byte of
    // the first payload word, counted in two-byte units: 0x00018400 holds 0x84 = 132, so 264
    // bytes, and 0x00000500 holds 5, so 10. Types without a rule come back as malformed, which a
    // reader must check before using the result as a size.
    for (const Case& c : cases)
        EXPECT_EQ (KernelMessageTotalLength (c.header, c.payload0), c.length) << "header " << c.header;

    EXPECT_TRUE (KernelMessageLengthInPayload (MakeKernelMessageHeader (128 + 72, 0, 0, 0)));
    EXPECT_FALSE (KernelMessageLengthInPayload (MakeKernelMessageHeader (72, 0, 0, 0)));
    EXPECT_FALSE (KernelMessageLengthInPayload (MakeKernelMessageHeader (128 + 84, 0, 0, 0)));
}

// ---------------------------------------------------------------- AudioKernelProxy

class AudioKernelProxyTest : public ::testing::Test
{
protected:
    AudioKernelProxyTest() : proxy (std::make_unique<AudioKernelProxy>()) {}

    // Uses EXPECT because a function that returns a value cannot use ASSERT. The message is
    // cleared first, so after a failed pop the caller compares zeros and not stale memory.
    KernelMessage PopGui()
    {
        KernelMessage m;
        m.Clear();
        EXPECT_TRUE (proxy->PopFromGui (m));
        return m;
    }
    void ExpectGuiEmpty()
    {
        KernelMessage m;
        EXPECT_FALSE (proxy->PopFromGui (m));
    }

    std::unique_ptr<AudioKernelProxy> proxy;
};

TEST_F (AudioKernelProxyTest, GuiToKernelPostersPackTheirRecords)
{
    struct Case
    {
        const char* name;
        std::function<bool (AudioKernelProxy&)> post;
        std::vector<uint32_t> words; // from word 0; the rest must be zero
    };
    // Packed two to a word with the lower index in the lower half: 1 and 2 become 1 | 2 << 16. The
    // 0xFFFF would spill into its neighbour if it were widened with a sign.
    const uint16_t fields[8] = { 1, 2, 3, 4, 5, 6, 0xFFFF, 8 };
    // The list ends at its first zero id, so id 7 and its value 400 are not sent. The record
    // carries a count of 2, the ids 5 and 9 in one byte each, and two values: 4 + 4 + 2 * 4 = 16
    // bytes.
    const int32_t ids[4] = { 5, 9, 0, 7 };
    const int32_t values[4] = { 100, -200, 300, 400 };
    // Copied in memory order, so on a little-endian machine the payload word reads 0x44332211.
    const uint8_t valueBytes[4] = { 0x11, 0x22, 0x33, 0x44 };
    KernelMessage raw;
    raw.Clear();
    raw.words[0] = 4;
    raw.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (83, 17, 2, 0));
    float half = 0.5f;
    uint32_t halfBits;
    std::memcpy (&halfBits, &half, 4);

    // Word 0 is the length in bytes from the header on, word 1 the header with the type in its low
    // byte. SetParameter's flags true, false, true, false, true set bits 0, 2 and 4, hence 0x15 in
    // the top byte above a 16-bit id. An amount of -1 is stored as the 16-bit 0xFFFF. Program
    // numbers are sent as 0x80 plus the number, so 16 becomes 0x90. RemoveModuleNode puts its last
    // argument in the header's third byte and its third argument in the payload, which makes 5
    // bytes.
    const Case cases[] = {
        { "SetParameter", [&] (AudioKernelProxy& p) { return p.PostSetParameter (3116, 0.5f, true, false, true, false, true); },
          { 8, 140u | 3116u << 8 | 0x15u << 24, halfBits } },
        { "AddConnection", [&] (AudioKernelProxy& p) { return p.PostAddConnection (3, 79, fields); },
          { 20, 143u | 3u << 8 | 79u << 24, 1u | 2u << 16, 3u | 4u << 16, 5u | 6u << 16, 0xFFFFu | 8u << 16 } },
        { "RemoveConnection", [&] (AudioKernelProxy& p) { return p.PostRemoveConnection (3, 7); },
          { 4, 16u | 3u << 8 | 7u << 24 } },
        { "SetConnectionAmount", [&] (AudioKernelProxy& p) { return p.PostSetConnectionAmount (2, 5, -1); },
          { 6, 141u | 2u << 8 | 5u << 24, 0xFFFFu } },
        { "SetConnectionPolarity", [&] (AudioKernelProxy& p) { return p.PostSetConnectionPolarity (2, 5, 3); },
          { 6, 172u | 2u << 8 | 5u << 24, 3 } },
        { "RemoveModuleNode", [&] (AudioKernelProxy& p) { return p.PostRemoveModuleNode (4, 49, 1, 2); },
          { 5, 162u | 4u << 8 | 2u << 16 | 49u << 24, 1 } },
        { "ReloadProgram all", [&] (AudioKernelProxy& p) { return p.PostReloadProgram (0); },
          { 4, 33u | 0x80u << 8 } },
        { "ProgramLoaded", [&] (AudioKernelProxy& p) { return p.PostProgramLoaded (16); },
          { 4, 35u | 0x90u << 8 } },
        { "GuiMidiMessage", [&] (AudioKernelProxy& p) { return p.PostGuiMidiMessage (144, 61, 100); },
          { 4, 91u | 144u << 8 | 61u << 16 | 100u << 24 } },
        { "ModuleFieldValues (5, 9, 0, 7)", [&] (AudioKernelProxy& p) { return p.PostModuleFieldValues (1, 20, ids, values); },
          { 16, 212u | 1u << 8 | 20u << 16 | 2u << 24, 5u + 9u * 256u, 100u, static_cast<uint32_t> (-200) } },
        { "SampleInstrumentValue", [&] (AudioKernelProxy& p) { return p.PostSampleInstrumentValue (3, 1100, 7, valueBytes, 4); },
          { 12, 222u | 3u << 8 | 12u << 16, 1100u | 7u << 16, 0x44332211u } },
        { "ToKernelRaw", [&] (AudioKernelProxy& p) { return p.PostToKernelRaw (raw); },
          { 4, MakeKernelMessageHeader (83, 17, 2, 0) } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.post (*proxy));
        const KernelMessage m = PopGui();
        for (size_t k = 0; k < c.words.size(); ++k)
            EXPECT_EQ (Word (m, static_cast<int> (k)), c.words[k]) << "word " << k;
        ExpectZeroFrom (m, static_cast<int> (c.words.size()));
        EXPECT_TRUE (KernelMessageIsFramed (m)) << "word 0 agrees with the length rule";
        // One post makes one record; a second one here would shift the comparison for all later
        // cases.
        ExpectGuiEmpty();
    }
}

TEST_F (AudioKernelProxyTest, GuiToKernelPostersRefuseArgumentsOutsideTheirFields)
{
    const uint16_t fields[8] = {};
    // Ids travel as single bytes, so 256 would be cut to 0, which means the end of the list. It
    // comes second to show that more than the first id is checked.
    const int32_t badIds[4] = { 5, 256, 0, 0 };
    const int32_t values[4] = {};
    KernelMessage tooLong;
    tooLong.Clear();
    // One byte more than the longest record of 264; the 3 tried further down is less than the
    // header alone.
    tooLong.words[0] = 265;
    tooLong.words[1] = 83;

    // The id field is 16 bits wide: 65536 would wrap to 0 and -1 to 65535, and each would set
    // another parameter.
    EXPECT_FALSE (proxy->PostSetParameter (65536, 1.0f, true, true, true, true, true));
    EXPECT_FALSE (proxy->PostSetParameter (-1, 1.0f, true, true, true, true, true));
    EXPECT_FALSE (proxy->PostReloadProgram (17));
    EXPECT_FALSE (proxy->PostAddConnection (1, 256, fields));
    EXPECT_FALSE (proxy->PostSetConnectionAmount (1, 0, 0x10000));
    EXPECT_FALSE (proxy->PostModuleFieldValues (1, 0, badIds, values));
    EXPECT_FALSE (proxy->PostGuiMidiMessage (256, 0, 0));
    EXPECT_FALSE (proxy->PostToKernelRaw (tooLong));
    tooLong.words[0] = 3;
    EXPECT_FALSE (proxy->PostToKernelRaw (tooLong));
    ExpectGuiEmpty();

    // A float whose bits are the marker cannot be queued either.
    uint32_t markerBits = 0xFAFAFAFAu;
    float markerFloat;
    std::memcpy (&markerFloat, &markerBits, 4);
    // The id is in range, so it is the ring that refuses this one, and the poster has to hand that
    // result on to its caller.
    EXPECT_FALSE (proxy->PostSetParameter (10, markerFloat, false, false, false, false, false));
    ExpectGuiEmpty();
}

TEST_F (AudioKernelProxyTest, SampleInstrumentValueIsCappedToTheSlot)
{
    std::vector<uint8_t> bytes (300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t> (i);

    // Too many bytes are cut and not refused: the call returns true and sends 4 bytes of header, 4
    // of ids and the first 256 of the 300, which makes 264. A caller that needs all its bytes must
    // check the size itself.
    ASSERT_TRUE (proxy->PostSampleInstrumentValue (2, 1000, 3, bytes.data(), 300));
    const KernelMessage m = PopGui();
    EXPECT_EQ (m.words[0], 264);
    EXPECT_EQ (Word (m, 1) >> 16, 264u);
    EXPECT_TRUE (KernelMessageIsFramed (m));
    EXPECT_EQ (std::memcmp (&m.words[3], bytes.data(), AudioKernelProxy::kMaxSampleInstrumentValueBytes), 0);

    EXPECT_FALSE (proxy->PostSampleInstrumentValue (2, 1000, 3, nullptr, 4));
    EXPECT_FALSE (proxy->PostSampleInstrumentValue (2, 1000, 3, bytes.data(), -1));
    ExpectGuiEmpty();
}

TEST_F (AudioKernelProxyTest, ModuleRecordGoesOutInParts)
{
    // Neighbouring bytes differ, so no word of the record can equal the marker, whose four bytes
    // are the same.
    std::vector<uint8_t> record (300);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t> (i * 7 + 1);

    ASSERT_TRUE (proxy->PostModuleRecord (5, 1, 49, 2, record.data(), 300, false));

    // A part holds at most 256 record bytes, so 300 splits into 256 and 44. Word 0 adds 8 bytes
    // for the header and the part word: 264 and 52. Units are pairs of bytes, 128 and 22; with 4
    // more for those 8 bytes they give 132 and 26, half the full length, which is what the length
    // rule reads back.
    struct Part { int word0; int units; int last; int index; int offset; int bytes; };
    const Part parts[] = { { 264, 128, 0, 0, 0, 256 }, { 52, 22, 1, 1, 256, 44 } };
    for (const Part& p : parts)
    {
        SCOPED_TRACE (p.index);
        const KernelMessage m = PopGui();
        EXPECT_EQ (m.words[0], p.word0);
        EXPECT_EQ (Word (m, 1), 199u | 5u << 8 | 1u << 16 | 49u << 24);
        EXPECT_EQ (Word (m, 2) & 0xFF, 2u) << "instance";
        EXPECT_EQ ((Word (m, 2) >> 8) & 0xFF, static_cast<uint32_t> (p.units + 4));
        EXPECT_EQ ((Word (m, 2) >> 16) & 0xFF, static_cast<uint32_t> (p.last));
        EXPECT_EQ (Word (m, 2) >> 24, static_cast<uint32_t> (p.index));
        EXPECT_EQ (std::memcmp (&m.words[3], record.data() + p.offset, static_cast<size_t> (p.bytes)), 0);
        // The second part's 44 bytes fill words 3 to 13, so zeros are due from word 14 on; the
        // first part fills the slot to its end.
        ExpectZeroFrom (m, 3 + p.bytes / 4);
        EXPECT_TRUE (KernelMessageIsFramed (m));
    }
    ExpectGuiEmpty();

    // 256 bytes: one part, flagged last; the copy-only flag chooses type 200.
    ASSERT_TRUE (proxy->PostModuleRecord (0, 2, 64, 0, record.data(), 256, true));
    const KernelMessage single = PopGui();
    EXPECT_EQ (single.words[0], 264);
    EXPECT_EQ (single.GetType(), 200);
    // Instance 0, length 132 units, last flag set and part index 0: a single part is both first
    // and last.
    EXPECT_EQ (Word (single, 2), 132u << 8 | 1u << 16);
    ExpectGuiEmpty();

    EXPECT_TRUE (proxy->PostModuleRecord (1, 1, 3, 0, record.data(), 0, false)) << "nothing to send";
    // The length is counted in two-byte units, so an odd size cannot be expressed.
    EXPECT_FALSE (proxy->PostModuleRecord (1, 1, 3, 0, record.data(), 255, false)) << "odd byte count";
    EXPECT_FALSE (proxy->PostModuleRecord (1, 1, 3, 0, nullptr, 10, false));
    ExpectGuiEmpty();
}

TEST_F (AudioKernelProxyTest, ModuleRecordIsQueuedWholeOrNotAtAll)
{
    std::vector<uint8_t> record (300, 0x5A);

    // Leaves one slot free. The room for all parts has to be checked before the first is pushed,
    // or the kernel would receive a record that never ends.
    for (int i = 0; i < AudioKernelProxy::kGuiToKernelSlots - 1; ++i)
        ASSERT_TRUE (proxy->PostSetParameter (i, 0.0f, false, false, false, false, false));
    EXPECT_FALSE (proxy->PostModuleRecord (1, 1, 3, 0, record.data(), 300, false)) << "one slot left, two parts";

    // A marker word in the second part refuses the record before the first goes out.
    KernelMessage m;
    ASSERT_TRUE (proxy->PopFromGui (m));
    std::vector<uint8_t> poisoned (300, 0x11);
    // Offset 260 lies in the second part, 4 bytes after its start at 256, so the four bytes fill
    // exactly one message word. A check made part by part would find them only after the first
    // part had gone out.
    std::memset (poisoned.data() + 260, 0xFA, 4);
    EXPECT_FALSE (proxy->PostModuleRecord (1, 1, 3, 0, poisoned.data(), 300, false));

    // Two free slots now: the whole record fits.
    EXPECT_TRUE (proxy->PostModuleRecord (1, 1, 3, 0, record.data(), 300, false));

    int parameters = 0;
    int parts = 0;
    while (proxy->PopFromGui (m))
    {
        if (m.GetType() == kKernelMessageType_SET_PARAMETER)
        {
            ASSERT_EQ (parts, 0) << "record parts come after the earlier messages";
            ++parameters;
        }
        else
        {
            ASSERT_EQ (m.GetType(), kKernelMessageType_LOAD_MODULE_RECORD);
            ASSERT_EQ (static_cast<int> (Word (m, 2) >> 24), parts) << "parts in order, nothing of the refused ones";
            // The payload starts at word 2, so byte 4 is the first record byte in word 3: 0x5A for
            // the accepted record, 0x11 for the poisoned one.
            EXPECT_EQ (m.GetPayloadBytes()[4], 0x5A);
            ++parts;
        }
    }
    // One less than the ring was posted and one of those popped; with the two parts the ring was
    // full.
    EXPECT_EQ (parameters, AudioKernelProxy::kGuiToKernelSlots - 2);
    EXPECT_EQ (parts, 2);
}

TEST_F (AudioKernelProxyTest, HostToKernelPosters)
{
    const uint8_t data[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // The host, pad and controller posters share one ring and differ in type: 18, 91 and 92. Pad
    // messages have the same type as the GUI's MIDI messages but arrive through PopFromHost.
    ASSERT_TRUE (proxy->PostHostMidi (0xD0, 64, 0));
    ASSERT_TRUE (proxy->PostPadMidi (0x90, 60, 127));
    ASSERT_TRUE (proxy->PostControllerMidi (0xB0, 1, 2));
    ASSERT_TRUE (proxy->PostToKernel (MakeKernelMessageHeader (83, 40, 1, 2), 0, nullptr));
    ASSERT_TRUE (proxy->PostToKernel (MakeKernelMessageHeader (128 + 83, 9, 12, 0), 8, data));
    // A slot has room for 260 bytes after the header, so 261 is the first size refused.
    EXPECT_FALSE (proxy->PostToKernel (83, 261, data)) << "data longer than the slot";
    EXPECT_FALSE (proxy->PostHostMidi (0x90, 300, 0));

    const std::vector<std::vector<uint32_t>> expected = {
        { 4, 18u | 0xD0u << 8 | 64u << 16 },
        { 4, 91u | 0x90u << 8 | 60u << 16 | 127u << 24 },
        { 4, 92u | 0xB0u << 8 | 1u << 16 | 2u << 24 },
        { 4, 83u | 40u << 8 | 1u << 16 | 2u << 24 },
        { 12, 211u | 9u << 8 | 12u << 16, 0x04030201u, 0x08070605u },
    };
    KernelMessage m;
    for (const auto& words : expected)
    {
        ASSERT_TRUE (proxy->PopFromHost (m));
        for (size_t k = 0; k < words.size(); ++k)
            EXPECT_EQ (Word (m, static_cast<int> (k)), words[k]) << "word " << k;
        ExpectZeroFrom (m, static_cast<int> (words.size()));
        EXPECT_TRUE (KernelMessageIsFramed (m));
    }
    EXPECT_FALSE (proxy->PopFromHost (m));
    // The GUI ring stays empty, which shows that none of the five posts went into the wrong one.
    EXPECT_FALSE (proxy->PopFromGui (m));
}

TEST_F (AudioKernelProxyTest, PopToGuiDrainsKernelAndControllerMirrorsEachInOrder)
{
    uint8_t display[36];
    for (int i = 0; i < 36; ++i)
        display[i] = static_cast<uint8_t> ('A' + i % 26);

    KernelMessage staged;
    staged.Clear();
    staged.words[0] = 12;
    staged.words[1] = static_cast<int32_t> (12u | 3116u << 8 | 1u << 24);

    ASSERT_TRUE (proxy->PushToGui (staged));
    // The header is 0x00240353, with the byte count 36 in its upper half. Its type byte is 83, but
    // word 0 comes out as 40: the length follows the bytes given, 4 + 36, and not the rule for
    // short types.
    ASSERT_TRUE (proxy->PostToGui (2360147u, 36, display));
    ASSERT_TRUE (proxy->PostMidiEchoToGui (0xFA, 0, 0));
    ASSERT_TRUE (proxy->PostKernelEventToGui (11, 3, 1));
    ASSERT_TRUE (proxy->PostToGuiFromController ((((1u << 8) | 20u) << 16) | 595u, 0, nullptr));
    ASSERT_TRUE (proxy->PostToGuiFromController ((((0u << 8) | 21u) << 16) | 595u, 0, nullptr));
    EXPECT_FALSE (proxy->PostToGui (83, 261, display));
    EXPECT_FALSE (proxy->PostToGuiFromController (83, 261, display));

    std::vector<KernelMessage> kernel;
    std::vector<KernelMessage> controller;
    KernelMessage m;
    // Low half 595 marks the controller's messages; none of the four kernel headers has it. They
    // are sorted apart because the test relies on the order within each source, not on how the two
    // are interleaved.
    while (proxy->PopToGui (m))
        ((Word (m, 1) & 0xFFFFu) == 595u ? controller : kernel).push_back (m);

    ASSERT_EQ (kernel.size(), 4u);
    ASSERT_EQ (controller.size(), 2u);
    EXPECT_EQ (std::memcmp (kernel[0].words, staged.words, sizeof (staged.words)), 0);
    EXPECT_EQ (kernel[1].words[0], 40);
    EXPECT_EQ (Word (kernel[1], 1), 2360147u);
    EXPECT_EQ (std::memcmp (kernel[1].GetPayloadBytes(), display, 36), 0);
    // Length, header and 36 / 4 = 9 words of text fill words 0 to 10.
    ExpectZeroFrom (kernel[1], 11);
    EXPECT_EQ (Word (kernel[2], 1), 18u | 0xFAu << 8);
    EXPECT_EQ (kernel[2].words[0], 4);
    EXPECT_EQ (Word (kernel[3], 1), 83u | 11u << 8 | 3u << 16 | 1u << 24);
    EXPECT_EQ (controller[0].words[0], 4);
    EXPECT_EQ (Word (controller[0], 1) >> 16, 1u << 8 | 20u);
    EXPECT_EQ (Word (controller[1], 1) >> 16, 21u);
}

TEST (AudioKernelProxy, RingsHaveTheirSizes)
{
    auto proxy = std::make_unique<AudioKernelProxy>();
    ASSERT_TRUE (proxy->IsAllocated());

    // Nothing is popped in this test, so each loop runs until its ring refuses and the count is
    // its capacity. The later loops still reach their full numbers, which shows that a full ring
    // takes no room from the others.
    int host = 0;
    while (proxy->PostHostMidi (0xB0, 1, 1))
        ++host;
    int gui = 0;
    while (proxy->PostProgramLoaded (1))
        ++gui;
    int toGui = 0;
    while (proxy->PostKernelEventToGui (2, 0, 0))
        ++toGui;
    int mirrors = 0;
    while (proxy->PostToGuiFromController (595, 0, nullptr))
        ++mirrors;

    EXPECT_EQ (host, 1024);
    EXPECT_EQ (gui, 1024);
    EXPECT_EQ (toGui, 4096);
    EXPECT_EQ (mirrors, AudioKernelProxy::kControllerToGuiSlots);
}

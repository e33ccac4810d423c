// Kernel commands that reach the controller (lights, display texts, the
// "loaded" text) and the preview source named by ticket. The processor here
// records into fixed arrays, so the counted blocks measure the kernel alone.

#include "output_kernel.h"
#include "core/kernel_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Takes the processor's place and keeps the arguments of each call for the tests to read. Calls
// beyond kSlots are dropped without notice, so a test that sends many sets the counts back to 0,
// which also makes index 0 the next entry.
class FixedRecordingProcessor : public AudioProcessorInterface
{
public:
    static constexpr int kSlots = 64;
    struct Light { int item, state; bool mirror, wake; };
    struct Display
    {
        // Larger than the 128 bytes a display text may have, so a text that came through too long
        // would show as such instead of being cut here.
        char text[160];
        int length;
        bool mirror, markTime, force, refresh;
        int x, y;
    };

    Light lights[kSlots];
    int lightCount = 0;
    Display displays[kSlots];
    int displayCount = 0;
    int loadedKinds[kSlots];
    int loadedCount = 0;

    bool SetParameterFromSource (int, float, const ParameterSourceFlags&) override { return true; }
    bool HandleControllerEvent (int, int, int, int, int, int, int) override { return true; }
    float GetParameter (int) override { return 0.0f; }
    void SetControllerItemLight (int inItem, int inState, bool inMirror, bool inWake) override
    {
        if (lightCount < kSlots)
            lights[lightCount++] = { inItem, inState, inMirror, inWake };
    }
    void SendControllerDisplay (const char* inText, int inLength, bool inMirror, bool inMarkTime, bool inForce,
                                bool inRefresh, int inX, int inY) override
    {
        if (displayCount >= kSlots)
            return;
        Display& d = displays[displayCount++];
        // The length is stored as passed, even where the copy below is cut to 159 bytes.
        d.length = inLength;
        // Clearing first leaves a zero behind the copied bytes, so the text can be compared as a
        // string although inText is only read up to inLength.
        std::memset (d.text, 0, sizeof (d.text));
        std::memcpy (d.text, inText, static_cast<size_t> (std::min<int> (inLength, sizeof (d.text) - 1)));
        d.mirror = inMirror;
        d.markTime = inMarkTime;
        d.force = inForce;
        d.refresh = inRefresh;
        d.x = inX;
        d.y = inY;
    }
    void ShowLoadedText (int inKind) override
    {
        if (loadedCount < kSlots)
            loadedKinds[loadedCount++] = inKind;
    }
};

// Each test posts commands through the proxy, renders so that the kernel runs them, then looks at
// what reached the processor or the output. Posting alone has no effect on either.
class KernelControllerCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = MakeOutputKernel();
        ASSERT_NE (kernel, nullptr);
        kernel->SetProcessor (&processor);
    }
    void TearDown() override
    {
        // The kernel is null when SetUp failed, and TearDown still runs then.
        if (kernel != nullptr)
        {
            // Members are destroyed in reverse order, so the processor goes before the kernel. Its
            // pointer has to be taken out of the kernel while both still exist.
            kernel->SetProcessor (nullptr);
            kernel->DetachPreviewSources();
        }
    }

    bool PostShort (int inCode, int inA2, int inA3)
    {
        KernelMessage message;
        message.Clear();
        // Word 0 holds the bytes that follow it. A short command is its header alone, 4 bytes,
        // with both arguments packed inside.
        message.words[0] = 4;
        message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND, inCode, inA2, inA3));
        return kernel->GetProxy().PostToKernelRaw (message);
    }
    // A long command: the 16-bit argument is inDeclaredLength, the payload
    // inWords words (the message's own length follows the words given).
    bool PostLong (int inCode, int inDeclaredLength, const uint32_t* inWords, int inCount)
    {
        KernelMessage message;
        message.Clear();
        // Header plus payload: three words give 4 + 12 = 16. inCount must leave room for the two
        // leading words of the message.
        message.words[0] = 4 + 4 * inCount;
        // The header is put together by hand so that the declared length can differ from the words
        // really given. It has to fit in 16 bits.
        message.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (inCode << 8)
                                                 | (static_cast<uint32_t> (inDeclaredLength) << 16));
        for (int i = 0; i < inCount; ++i)
            message.words[2 + i] = static_cast<int32_t> (inWords[i]);
        return kernel->GetProxy().PostToKernelRaw (message);
    }
    bool PostPreview (uint32_t inTicket, uint32_t inHigh = 0)
    {
        const uint32_t words[] = { inTicket, inHigh };
        // The declared length counts 4 bytes besides the payload: two words give 4 + 8 = 12.
        return PostLong (kCommand_SetPreviewSource, 12, words, 2);
    }
    // One block is enough for a command to reach the processor. A change in the sound needs two,
    // since the block that runs the command has already written its output.
    void Render (int inBlocks = 1)
    {
        for (int i = 0; i < inBlocks; ++i)
            kernel->RenderBlock (0, nullptr, 2, kernel->out, kKernelFrames);
    }
    // Packs up to four characters, the first in the lowest byte; a shorter text leaves the upper
    // bytes zero. "Kit" gives 0x0074694B. The cast to uint8_t keeps a negative char from spreading
    // its sign over the other bytes.
    static uint32_t Pack (const char* inFour)
    {
        uint32_t word = 0;
        for (int b = 0; b < 4 && inFour[b] != 0; ++b)
            word |= static_cast<uint32_t> (static_cast<uint8_t> (inFour[b])) << (8 * b);
        return word;
    }

    std::unique_ptr<OutputKernel> kernel;
    FixedRecordingProcessor processor;
};

TEST_F (KernelControllerCommands, LightCommandsLightOrDarkenAndIgnoreOtherStates)
{
    // A2 arrives inverted: 0 lights the item (state 1) and 1 darkens it (state 0), while 2 and 255
    // must send nothing. The item number passes unchanged.
    struct Case { int a2, item; bool sent; int state; };
    const Case cases[] = { { 0, 53, true, 1 }, { 1, 53, true, 0 }, { 2, 53, false, 0 }, { 255, 7, false, 0 },
                           { 0, 255, true, 1 } };
    for (const Case& c : cases)
    {
        // Starts each case from an empty record, so a light left from the case before cannot be
        // taken for this one.
        processor.lightCount = 0;
        ASSERT_TRUE (PostShort (kCommand_ControllerLight, c.a2, c.item));
        Render();
        ASSERT_EQ (processor.lightCount, c.sent ? 1 : 0) << "A2 " << c.a2;
        if (! c.sent)
            continue;
        EXPECT_EQ (processor.lights[0].item, c.item);
        EXPECT_EQ (processor.lights[0].state, c.state);
        EXPECT_FALSE (processor.lights[0].mirror);
        EXPECT_TRUE (processor.lights[0].wake);
    }
}

TEST_F (KernelControllerCommands, DisplayCommandUnpacksTheTextAndItsFlags)
{
    // Flags: mark time, refresh, x 3, y 5; "Tempo 120" in three words.
    const uint32_t words[] = { 0x05030101u, Pack ("Temp"), Pack ("o 12"), Pack ("0") };
    // 8 + 12 is 4 bytes, the flag word and three text words, which matches the four words given.
    ASSERT_TRUE (PostLong (kCommand_ControllerDisplay, 8 + 12, words, 4));
    // No flags: neither mark time nor refresh.
    const uint32_t plain[] = { 0u, Pack ("Kit") };
    ASSERT_TRUE (PostLong (kCommand_ControllerDisplay, 12, plain, 2));
    Render();
    ASSERT_EQ (processor.displayCount, 2);
    const auto& d = processor.displays[0];
    // The length counts whole words, zero padding included: "Tempo 120" has 9 characters but
    // travels as 12 bytes.
    EXPECT_EQ (d.length, 12);
    EXPECT_STREQ (d.text, "Tempo 120");
    EXPECT_TRUE (d.mirror);
    EXPECT_TRUE (d.markTime);
    EXPECT_TRUE (d.force);
    EXPECT_TRUE (d.refresh);
    // The position sits in the upper half of the flag word 0x05030101: the third byte is x, the
    // top byte y.
    EXPECT_EQ (d.x, 3);
    EXPECT_EQ (d.y, 5);
    EXPECT_STREQ (processor.displays[1].text, "Kit");
    EXPECT_FALSE (processor.displays[1].markTime);
    EXPECT_FALSE (processor.displays[1].refresh);
    EXPECT_EQ (processor.displays[1].x, 0);
}

TEST_F (KernelControllerCommands, DisplayTextStaysInsideTheMessageAnd128Bytes)
{
    uint32_t words[60];
    words[0] = 0;
    // No text word holds a zero byte, so the string found later is exactly as long as the bytes
    // that were copied.
    for (int i = 1; i < 60; ++i)
        words[i] = Pack ("abcd");
    // The text is what the declared length leaves after 8 bytes: 20 gives 12, 136 gives 128, and
    // 140 would give 132 but is cut. Declared 8 leaves no text, 4 not even the flags, and 10 less
    // than one text word. An expected -1 stands for no call at all.
    struct Case { int declared, given, expected; };
    // A text beyond 32 words is cut to 128 bytes; no text sends nothing.
    const Case cases[] = { { 8 + 4 * 3, 4, 12 }, { 8 + 4 * 32, 33, 128 }, { 8 + 4 * 33, 34, 128 },
                           { 8 + 4 * 50, 51, 128 }, { 8, 1, -1 }, { 4, 0, -1 }, { 10, 2, -1 } };
    for (const Case& c : cases)
    {
        processor.displayCount = 0;
        ASSERT_TRUE (PostLong (kCommand_ControllerDisplay, c.declared, words, c.given));
        Render();
        if (c.expected < 0)
        {
            EXPECT_EQ (processor.displayCount, 0) << c.declared;
            continue;
        }
        ASSERT_EQ (processor.displayCount, 1) << c.declared;
        EXPECT_EQ (processor.displays[0].length, c.expected) << c.declared;
        EXPECT_EQ (std::string (processor.displays[0].text).size(), static_cast<size_t> (c.expected));
    }
}

TEST_F (KernelControllerCommands, LoadedTextCommandNamesTheKind)
{
    // The kernel hands over every kind in the order posted, 0 and 9 included, without judging it.
    // One block runs all five commands.
    for (int kind : { 1, 4, 6, 0, 9 })
        ASSERT_TRUE (PostShort (kCommand_ShowLoadedText, kind, 0));
    Render();
    ASSERT_EQ (processor.loadedCount, 5);
    EXPECT_EQ (processor.loadedKinds[0], 1);
    EXPECT_EQ (processor.loadedKinds[2], 6);
    EXPECT_EQ (processor.loadedKinds[4], 9); // the processor sends nothing for it
}

// A source with a constant signal, so any sample of the output tells whether it was mixed. It
// notes what the kernel does to it: playing or not, the read position and how often that was set.
class CountingPreview : public SamplePreviewSource
{
public:
    bool loaded = true;
    bool playing = false;
    // Starts beyond the length of 96, so the source can only be heard if the kernel sets the
    // position back first.
    int64_t position = 500;
    int64_t length = 96;
    int restarts = 0;
    bool IsLoaded() const override { return loaded; }
    int64_t GetNextReadPosition() const override { return position; }
    int64_t GetTotalLength() const override { return length; }
    void SetPlaying (bool inPlaying) override { playing = inPlaying; }
    void SetNextReadPosition (int64_t inPosition) override
    {
        position = inPosition;
        ++restarts;
    }
    void GetNextBlock (float* outSamples, int inCount) override
    {
        for (int i = 0; i < inCount; ++i)
            outSamples[i] = 0.25f;
        // Moving on by the samples read is what brings the source to its end.
        position += inCount;
    }
};

TEST_F (KernelControllerCommands, PreviewTicketStartsTheSourceAndTheOutputMixesItUntilItsEnd)
{
    // Commands run after the block's outputs: a command takes effect in the
    // block after the one that carried it.
    CountingPreview preview;
    const uint32_t ticket = kernel->RegisterPreviewSource (&preview);
    ASSERT_NE (ticket, 0u);
    ASSERT_TRUE (PostPreview (ticket));
    // This block only runs the command: the source is started and set back, but not yet in the
    // output.
    Render();
    EXPECT_TRUE (preview.playing);
    EXPECT_EQ (preview.restarts, 1);
    EXPECT_EQ (kernel->GetPreviewSource(), &preview);
    EXPECT_FALSE (kernel->ReleasePreviewSource (ticket)); // held: not freed
    // 96 samples last for three blocks of 32; frame 31 is the last of a block, so whole blocks are
    // filled.
    for (int block = 0; block < 3; ++block)
    {
        Render();
        EXPECT_FLOAT_EQ (kernel->Sample (0, 10), 0.25f) << block;
        EXPECT_FLOAT_EQ (kernel->Sample (1, 31), 0.25f) << block;
    }
    Render(); // 96 samples: three blocks, then nothing
    EXPECT_EQ (kernel->Sample (0, 10), 0.0f);

    // Naming it again restarts it from the beginning.
    ASSERT_TRUE (PostPreview (ticket));
    // The first block runs the command, the second is heard.
    Render (2);
    EXPECT_EQ (preview.restarts, 2);
    EXPECT_FLOAT_EQ (kernel->Sample (0, 10), 0.25f);

    // Ticket 0 clears the preview; the source goes back to the message side.
    ASSERT_TRUE (PostPreview (0));
    Render (2);
    EXPECT_EQ (kernel->GetPreviewSource(), nullptr);
    EXPECT_EQ (kernel->Sample (0, 10), 0.0f);
    EXPECT_TRUE (kernel->ReleasePreviewSource (ticket));
}

TEST_F (KernelControllerCommands, NotLoadedStaleOrForgedTicketsClearThePreview)
{
    CountingPreview playing;
    // Long enough to outlast all the cases, so silence can only come from the ticket posted.
    playing.length = 1 << 20;
    CountingPreview notLoaded;
    notLoaded.loaded = false;
    // Set beforehand so that the check after the loop proves the kernel stopped the source it
    // refused.
    notLoaded.playing = true;
    const uint32_t good = kernel->RegisterPreviewSource (&playing);
    const uint32_t unloaded = kernel->RegisterPreviewSource (&notLoaded);
    ASSERT_NE (good, 0u);
    ASSERT_NE (unloaded, 0u);

    struct Case { const char* name; uint32_t ticket, high; };
    // The low byte of a ticket is its index and the bits above are the cookie. The cases flip one
    // cookie bit, put 0x7F in place of the index, or leave the ticket right and fill the high
    // word.
    const Case cases[] = { { "not loaded", unloaded, 0 },
                           { "another cookie", good ^ 0x100u, 0 },
                           { "an index past the tickets", (good & ~0xFFu) | 0x7Fu, 0 },
                           { "a high word", good, 1 } };
    for (const Case& c : cases)
    {
        // The good source plays before each case, so the null and the silence that follow are the
        // work of the bad ticket.
        ASSERT_TRUE (PostPreview (good));
        Render (2);
        ASSERT_EQ (kernel->GetPreviewSource(), &playing) << c.name;
        ASSERT_FLOAT_EQ (kernel->Sample (0, 0), 0.25f) << c.name;
        ASSERT_TRUE (PostPreview (c.ticket, c.high));
        Render (2);
        EXPECT_EQ (kernel->GetPreviewSource(), nullptr) << c.name;
        EXPECT_EQ (kernel->Sample (0, 0), 0.0f) << c.name;
    }
    EXPECT_FALSE (notLoaded.playing);
    // Both went back: the message side may free them.
    EXPECT_TRUE (kernel->ReleasePreviewSource (good));
    EXPECT_TRUE (kernel->ReleasePreviewSource (unloaded));
    // A freed ticket named late is stale: nothing plays.
    ASSERT_TRUE (PostPreview (good));
    Render (2);
    EXPECT_EQ (kernel->GetPreviewSource(), nullptr);
    EXPECT_EQ (kernel->Sample (0, 0), 0.0f);
}

TEST_F (KernelControllerCommands, TicketsRunOutAndComeBack)
{
    // One source more than there are tickets, to meet the full table and later to take the freed
    // slot.
    CountingPreview sources[kPreviewSourceTickets + 1];
    uint32_t tickets[kPreviewSourceTickets];
    for (int i = 0; i < kPreviewSourceTickets; ++i)
        ASSERT_NE (tickets[i] = kernel->RegisterPreviewSource (&sources[i]), 0u);
    EXPECT_EQ (kernel->RegisterPreviewSource (&sources[kPreviewSourceTickets]), 0u);
    EXPECT_EQ (kernel->RegisterPreviewSource (nullptr), 0u);
    EXPECT_TRUE (kernel->ReleasePreviewSource (tickets[2])); // never taken
    // Only the slot of ticket 2 is free, so the new ticket must land there; just the cookie tells
    // the two apart.
    const uint32_t again = kernel->RegisterPreviewSource (&sources[kPreviewSourceTickets]);
    ASSERT_NE (again, 0u);
    EXPECT_NE (again, tickets[2]); // same slot, new cookie
    // The old ticket of that slot is stale now.
    ASSERT_TRUE (PostPreview (tickets[2]));
    Render();
    EXPECT_EQ (kernel->GetPreviewSource(), nullptr);
    ASSERT_TRUE (PostPreview (again));
    Render();
    EXPECT_EQ (kernel->GetPreviewSource(), &sources[kPreviewSourceTickets]);
}

TEST_F (KernelControllerCommands, CommandsNeitherAllocateNorLock)
{
    CountingPreview preview;
    // Cannot run out within the rounds, so the mixing goes on wherever a ticket is set.
    preview.length = 1 << 30;
    const uint32_t ticket = kernel->RegisterPreviewSource (&preview);
    const uint32_t text[] = { 0x0101u, Pack ("Kick"), Pack (" 1") };
    Render (2);
    long allocations = 0, frees = 0, locks = 0;
    for (int round = 0; round < 40; ++round)
    {
        ASSERT_TRUE (PostShort (kCommand_ControllerLight, round % 2, 60 + round % 8));
        ASSERT_TRUE (PostLong (kCommand_ControllerDisplay, 16, text, 3));
        ASSERT_TRUE (PostShort (kCommand_ShowLoadedText, 1 + round % 6, 0));
        // Ticket, ticket, 0 in turn: the counted blocks cover a start, a restart while playing and
        // a clearing.
        ASSERT_TRUE (PostPreview (round % 3 == 2 ? 0 : ticket));
        // Back to 0 in each round, so that exactly one call per kind can be expected below.
        processor.lightCount = processor.displayCount = processor.loadedCount = 0;
        {
            // Covers the render alone. Posting stays outside, as the writers on the message side
            // may lock their ring.
            RealtimeCounting counting;
            Render();
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
        // Shows that the commands really ran in the counted block; zero totals would mean nothing
        // otherwise.
        ASSERT_EQ (processor.lightCount, 1);
        ASSERT_EQ (processor.displayCount, 1);
        ASSERT_EQ (processor.loadedCount, 1);
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// Producers and consumers on their own threads: every message arrives once,
// in its producer's order, with its content intact. Also built with
// ThreadSanitizer (tests/kernel/tsan).

#include "kernel/audio_kernel_proxy.h"
#include "kernel/controller_command.h"
#include "core/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Larger than 65536, so 16-bit fields wrap during a run, yet below 2^24, so a 24-bit sequence
// stays unique and a float holds each number exactly.
constexpr int kMessages = 200000;

// Retries the same message until the call returns true, so a full ring delays a producer but does
// not reorder its messages. There is no limit on the retries: the consumer must keep popping or
// the thread never ends.
template <typename Post>
void PostUntilAccepted (Post&& inPost)
{
    while (! inPost())
        std::this_thread::yield();
}

// The sum is cut to its low byte: sequence 9, index 0 gives 279, stored as 23. The next sequence
// shifts each byte by 31, so bytes left from a neighbouring message show up.
uint8_t DataByte (int inSequence, int inIndex)
{
    return static_cast<uint8_t> (inSequence * 31 + inIndex); // never four equal bytes in a row
}

} // namespace

TEST (RingStress, RawSlotsKeepOrderAndContent)
{
    MessageQueueT<8, -1> queue (64);
    std::thread producer ([&] {
        for (int i = 0; i < kMessages; ++i)
        {
            int32_t words[8];
            // Message 2 holds 16 to 23. No word value occurs in two messages, so a mixed or
            // repeated message cannot match.
            for (int k = 0; k < 8; ++k)
                words[k] = i * 8 + k;
            PostUntilAccepted ([&] { return queue.Push (words); });
        }
    });

    int mismatches = 0;
    // The consumer counts on its own and expects message i at step i. A lost message would leave
    // the last Pop waiting forever instead of failing an expectation.
    for (int i = 0; i < kMessages; ++i)
    {
        int32_t words[8];
        while (! queue.Pop (words))
            std::this_thread::yield();
        for (int k = 0; k < 8; ++k)
            mismatches += words[k] != i * 8 + k;
    }
    // Joining first means nothing more can be pushed, so the empty Pop below proves that no extra
    // message was left behind.
    producer.join();
    EXPECT_EQ (mismatches, 0);
    int32_t words[8];
    EXPECT_FALSE (queue.Pop (words));
}

TEST (RingStress, SpannedRecordsKeepOrderContentAndLength)
{
    // Records of 1 to 67 words through a ring that holds a few of the longest.
    SpannedKernelMessageQueue queue (13);
    auto record = [] (int inSequence, int32_t* outWords) {
        // With 67 words at most, sequence 10 gives 1 + 70 % 67 = 4 words, 671 to 674, then zeros.
        // Used words are at least 1, so the zero tail marks where the record ends.
        const int words = 1 + (inSequence * 7) % KernelMessage::kWordCount;
        for (int k = 0; k < KernelMessage::kWordCount; ++k)
            outWords[k] = k < words ? inSequence * 67 + k + 1 : 0;
    };
    std::thread producer ([&] {
        for (int i = 0; i < kMessages; ++i)
        {
            int32_t words[KernelMessage::kWordCount];
            record (i, words);
            PostUntilAccepted ([&] { return queue.Push (words); });
        }
    });

    int mismatches = 0;
    for (int i = 0; i < kMessages; ++i)
    {
        int32_t words[KernelMessage::kWordCount];
        int32_t expected[KernelMessage::kWordCount];
        while (! queue.Pop (words))
            std::this_thread::yield();
        record (i, expected);
        // The whole array is compared, tail included, so Pop must also write the zeros after a
        // short record.
        mismatches += std::memcmp (words, expected, sizeof (words)) != 0;
    }
    producer.join();
    EXPECT_EQ (mismatches, 0);
    int32_t words[KernelMessage::kWordCount];
    EXPECT_FALSE (queue.Pop (words));
}

TEST (RingStress, KernelAndControllerMessagesReachTheDispatcher)
{
    auto proxy = std::make_unique<AudioKernelProxy>();
    constexpr int kMirrorsPerThread = 50000;

    std::thread audio ([&] {
        for (int i = 0; i < kMessages; ++i)
        {
            uint8_t data[KernelMessage::kMaxPayloadBytes];
            // Lengths cycle from 0 to the maximum, so empty payloads are covered too.
            const int length = i % (KernelMessage::kMaxPayloadBytes + 1);
            for (int k = 0; k < length; ++k)
                data[k] = DataByte (i, k);
            // The type sits in the low byte and the sequence in the 24 bits above: i = 2 gives 83
            // + 512 = 595.
            const uint32_t header = 83u | static_cast<uint32_t> (i & 0xFFFFFF) << 8;
            PostUntilAccepted ([&] { return proxy->PostToGui (header, length, data); });
        }
    });
    std::vector<std::thread> controllers;
    for (int t = 0; t < 2; ++t)
        controllers.emplace_back ([&, t] {
            for (int i = 0; i < kMirrorsPerThread; ++i)
            {
                // The thread number takes bits 8 to 11 and the sequence starts at bit 12: t = 1, i
                // = 2 gives 85 + 256 + 8192 = 8533.
                const uint32_t header = 85u | static_cast<uint32_t> (t) << 8 | static_cast<uint32_t> (i) << 12;
                PostUntilAccepted ([&] { return proxy->PostToGuiFromController (header, 4, &i); });
            }
        });

    int nextKernel = 0;
    int nextMirror[2] = { 0, 0 };
    int errors = 0;
    KernelMessage m;
    // The three producers may interleave in any way, so each has its own counter and order is
    // checked only within a producer.
    while (nextKernel < kMessages || nextMirror[0] < kMirrorsPerThread || nextMirror[1] < kMirrorsPerThread)
    {
        if (! proxy->PopToGui (m))
        {
            std::this_thread::yield();
            continue;
        }
        const uint32_t header = static_cast<uint32_t> (m.words[1]);
        if ((header & 0xFF) == 83)
        {
            const int i = nextKernel++;
            const int length = i % (KernelMessage::kMaxPayloadBytes + 1);
            errors += header >> 8 != static_cast<uint32_t> (i & 0xFFFFFF);
            // The first word counts the four header bytes as well as the payload, so a payload of
            // 10 bytes gives 14.
            errors += m.words[0] != length + 4;
            for (int k = 0; k < length; ++k)
                errors += m.GetPayloadBytes()[k] != DataByte (i, k);
        }
        else
        {
            const int t = (header >> 8) & 0xF;
            // The four-bit field can read up to 15, so it is checked before it indexes nextMirror.
            if ((header & 0xFF) != 85 || t > 1)
            {
                ++errors;
                continue;
            }
            const int i = nextMirror[t]++;
            errors += (header >> 12) != static_cast<uint32_t> (i);
            errors += m.words[2] != i;
        }
    }
    audio.join();
    for (std::thread& c : controllers)
        c.join();
    EXPECT_EQ (errors, 0);
    EXPECT_FALSE (proxy->PopToGui (m));
}

TEST (RingStress, GuiWritersAreSerialisedAndRecordsStayWhole)
{
    auto proxy = std::make_unique<AudioKernelProxy>();
    constexpr int kRecords = 20000;
    constexpr int kRecordBytes = 600; // three parts
    KernelMessage notice;
    notice.Clear();
    notice.words[0] = 4;
    notice.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND, 17, 1, 0));

    std::thread message ([&] {
        // The index wraps at 65536 while the float carries the full sequence, so message 65536 has
        // index 0 but value 65536.
        for (int i = 0; i < kMessages; ++i)
            PostUntilAccepted ([&] { return proxy->PostSetParameter (i & 0xFFFF, static_cast<float> (i), true, false, false, false, false); });
    });
    std::thread loader ([&] {
        std::vector<uint8_t> record (kRecordBytes);
        for (int i = 0; i < kRecords; ++i)
        {
            for (int k = 0; k < kRecordBytes; ++k)
                record[static_cast<size_t> (k)] = DataByte (i, k);
            // True 20 times, last at 19999. The notice goes in before that record, so the consumer
            // has popped it by the time its loop ends.
            if (i % 1000 == 999) // a loader's end-of-load notice between records
                PostUntilAccepted ([&] { return proxy->PostToKernelRaw (notice); });
            // A refused call is repeated with the whole record, so a refusal must leave no parts
            // in the ring, or the part numbers checked below would not match.
            PostUntilAccepted ([&] { return proxy->PostModuleRecord (1 + i % 16, 1, i % 105, i & 0xFF, record.data(), kRecordBytes, false); });
        }
    });

    int nextParameter = 0;
    int nextRecord = 0;
    int partOfRecord = 0;
    int notices = 0;
    int errors = 0;
    KernelMessage m;
    while (nextParameter < kMessages || nextRecord < kRecords)
    {
        if (! proxy->PopFromGui (m))
        {
            std::this_thread::yield();
            continue;
        }
        if (m.GetType() == kKernelMessageType_SET_PARAMETER)
        {
            // No other message may fall between the parts of a record.
            errors += partOfRecord != 0;
            const int i = nextParameter++;
            float value;
            std::memcpy (&value, &m.words[2], sizeof (value));
            // Argument 1 is the low byte and argument 2 the high byte: 300 arrives as 44 and 1.
            errors += (m.GetArgument (1) | m.GetArgument (2) << 8) != (i & 0xFFFF);
            errors += value != static_cast<float> (i);
        }
        else if (m.GetType() == kKernelMessageType_LOAD_MODULE_RECORD)
        {
            const int i = nextRecord;
            // The low byte holds the record's flag argument, bits 16 to 23 are nonzero on the last
            // part, and the top byte is the part number.
            const uint32_t info = static_cast<uint32_t> (m.words[2]);
            errors += m.GetArgument (1) != 1 + i % 16 || m.GetArgument (3) != i % 105;
            errors += static_cast<int> (info & 0xFF) != (i & 0xFF);
            errors += static_cast<int> (info >> 24) != partOfRecord;
            // 600 bytes arrive as 256, 256 and 88. The size word adds 8 for the header and info
            // words, giving 264, 264 and 96.
            const int bytes = partOfRecord < 2 ? 256 : kRecordBytes - 512;
            errors += m.words[0] != bytes + 8;
            for (int k = 0; k < bytes; ++k)
                errors += m.GetPayloadBytes()[4 + k] != DataByte (i, 256 * partOfRecord + k);
            const bool last = ((info >> 16) & 0xFF) != 0;
            errors += last != (partOfRecord == 2);
            // The record counter moves only on the last part, so the loop cannot end in the middle
            // of a record.
            if (last)
            {
                partOfRecord = 0;
                ++nextRecord;
            }
            else
                ++partOfRecord;
        }
        else
        {
            // Any other type must be the notice, word for word, and must not split a record.
            errors += partOfRecord != 0;
            errors += std::memcmp (m.words, notice.words, sizeof (notice.words)) != 0;
            ++notices;
        }
    }
    message.join();
    loader.join();
    EXPECT_EQ (errors, 0);
    EXPECT_EQ (notices, kRecords / 1000);
}

TEST (RingStress, ControllerCommandsFromTwoWriters)
{
    ControllerCommandQueue queue;
    constexpr int kPerWriter = 100000;

    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&, w] {
            // The kind field carries the writer's number, so the consumer can check each writer's
            // order separately.
            for (int i = 0; i < kPerWriter; ++i)
                PostUntilAccepted ([&] { return queue.Post ({ w, i, i * 3, 5 }); });
        });

    int next[2] = { 0, 0 };
    int errors = 0;
    ControllerCommand c;
    while (next[0] < kPerWriter || next[1] < kPerWriter)
    {
        if (! queue.Pop (c))
        {
            std::this_thread::yield();
            continue;
        }
        // Checked first because kind indexes next, which has two entries.
        if (c.kind != 0 && c.kind != 1)
        {
            ++errors;
            continue;
        }
        const int i = next[c.kind]++;
        errors += c.id != i || c.value != i * 3 || c.flags != 5;
    }
    for (std::thread& w : writers)
        w.join();
    EXPECT_EQ (errors, 0);
    EXPECT_FALSE (queue.Pop (c));
}

/*
 * Exercises the kernel's global state block, its bit-field helpers, its typed-value records and
 * its panic log through their public calls. Tests that need a KernelGlobals build their own on the
 * heap, so rates, tables and scratch cursors start from the constructed state. The panic count,
 * error record and ring of recent entries take no instance and carry over from one test to the
 * next in the same process, so tests compare counts before and after, clear the flag first, or
 * push enough panics to displace old entries. Typed values follow one path: a descriptor table
 * gives the kind, MakeTypedValue binds it to raw bytes, and CopyBytes writes them out with zero
 * padding.
 */
#include "core/kernel_globals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// The count is shared by the whole process and is not reset between tests, so callers take a
// reading first and assert on the difference.
uint64_t PanicsSince(uint64_t inBefore)
{
    return GetKernelPanicCount() - inBefore;
}

// Entries come back newest first, so asking for one gives the latest. At least one panic must
// already be recorded, otherwise the count check fails. EXPECT is needed here because gtest's
// ASSERT macros cannot be used in a function that returns a value.
KernelPanicEntry NewestPanic()
{
    KernelPanicEntry entry;
    EXPECT_EQ(ReadRecentKernelPanics(&entry, 1), 1);
    return entry;
}

} // namespace

TEST(KernelGlobals, ConstructionState)
{
    auto globals = std::make_unique<KernelGlobals>();
    ASSERT_TRUE(globals->IsValid());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(globals->mScratchArena) % 16, 0u);
    EXPECT_EQ(globals->mScratchCursor, globals->mScratchArena);
    EXPECT_EQ(globals->mScratchMark, globals->mScratchArena);
    EXPECT_FLOAT_EQ(globals->mTempo, 120.0f);
    EXPECT_FLOAT_EQ(globals->mHostTempo, 120.0f);
    EXPECT_EQ(globals->mTransportWord, 0u);
    EXPECT_EQ(globals->mProgramMarker, -1);
    EXPECT_EQ(globals->mRate.mRateIndex, kKernelRate_44100);
    EXPECT_FLOAT_EQ(globals->mRate.mSampleRate, 44100.0f);
    EXPECT_EQ(globals->mEffectSwitch, 1);
    EXPECT_GT(globals->mCounterFrequency, 0);
    for (int p = 0; p < kKernelProgramCount; ++p)
    {
        EXPECT_EQ(globals->mPrograms[p], nullptr);
        EXPECT_EQ(globals->mProgramValues[p], 0.0f);
        for (int k = 0; k < kProgramCachedPointerCount; ++k)
            EXPECT_EQ(globals->mProgramPointers[p][k], nullptr);
    }
}

TEST(KernelGlobals, BuildingAnInstanceLeavesAnotherAlone)
{
    auto running = std::make_unique<KernelGlobals>();
    // A recognisable fill and non-default tempo and rate make it visible if constructing the
    // second instance writes to the first one or to state they share.
    std::memset(running->mInstanceTable, 0x5A, sizeof(running->mInstanceTable));
    running->mTempo = 97.0f;
    SetKernelSampleRate(running.get(), 96000.0f);

    auto second = std::make_unique<KernelGlobals>();
    for (uint8_t byte : running->mInstanceTable)
        ASSERT_EQ(byte, 0x5A);
    EXPECT_EQ(running->mTempo, 97.0f);
    EXPECT_EQ(running->mRate.mRateIndex, kKernelRate_96000);
    EXPECT_EQ(second->mInstanceTable[0], 0);
    EXPECT_NE(second->mScratchArena, running->mScratchArena);
}

TEST(KernelGlobals, SampleRateSelectsOnlyTheKnownRates)
{
    struct Case
    {
        float mRate;
        int mIndex;
        float mSampleRate;
        float mPeriodSeconds;
    };
    // The expected period is 32 samples divided by the rate, for example 32 / 48000 = 0.000666667
    // s. Rates must match exactly: 47000 and even 48000.5 select index 0 and 44100, not the
    // nearest known rate.
    const Case cases[] = {
        {44100.0f, 0, 44100.0f, 0.000725624f},  {48000.0f, 1, 48000.0f, 0.000666667f},
        {88200.0f, 2, 88200.0f, 0.000362812f},  {96000.0f, 3, 96000.0f, 0.000333333f},
        {192000.0f, 4, 192000.0f, 0.000166667f}, {22050.0f, 0, 44100.0f, 0.000725624f},
        {176400.0f, 0, 44100.0f, 0.000725624f}, {47000.0f, 0, 44100.0f, 0.000725624f},
        {48000.5f, 0, 44100.0f, 0.000725624f},
    };
    // One instance serves all the cases, so 22050 right after 192000 also proves that an unknown
    // rate overwrites the previous selection instead of leaving it in place.
    auto globals = std::make_unique<KernelGlobals>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mRate);
        // The return value is the block period in milliseconds, while the stored field holds
        // seconds.
        const float periodMs = SetKernelSampleRate(globals.get(), c.mRate);
        const KernelRateBlock& rate = globals->mRate;
        EXPECT_EQ(rate.mRateIndex, c.mIndex);
        EXPECT_EQ(rate.mSampleRate, c.mSampleRate);
        EXPECT_NEAR(rate.mBlockPeriodSeconds, c.mPeriodSeconds, 1e-9);
        EXPECT_NEAR(periodMs, c.mPeriodSeconds * 1000.0f, 1e-6);
        EXPECT_NEAR(rate.mBlockRateHz * rate.mBlockPeriodSeconds, 1.0f, 1e-6);
        EXPECT_NEAR(rate.mBlockRatePerMillisecond, rate.mBlockRateHz * 0.001f, 1e-6);
        EXPECT_EQ(rate.mDoubleRate, 2.0f * c.mSampleRate);
        EXPECT_NEAR(rate.mSamplesPerMillisecond, c.mSampleRate / 1000.0f, 1e-3);
        EXPECT_NEAR(rate.mMillisecondsPerSample * c.mSampleRate, 1000.0f, 1e-2);
    }
    // 725 microseconds per block at 44100.
    SetKernelSampleRate(globals.get(), 44100.0f);
    // 32 * 0.0226757 ms * 1000 is about 725.62, and the cast drops the fraction.
    EXPECT_EQ(static_cast<int>(32.0f * globals->mRate.mMillisecondsPerSample * 1000.0f), 725);
}

TEST(KernelGlobals, VoiceAndProgramTables)
{
    struct Globals : KernelGlobals
    {
        // Packs the voice from bit 0, the note from bit 5 and the velocity from bit 12. The 3 sits
        // directly above the seven velocity bits, so a reader that did not mask would get 100 + 3
        // * 128 = 484 instead of 100.
        uint32_t GetVoiceStateWord(int inVoice) const override
        {
            // note 60 + voice, velocity 100
            return static_cast<uint32_t>(inVoice) | (static_cast<uint32_t>(60 + inVoice) << 5) | (100u << 12)
                   | (3u << 19);
        }
        // The addresses are only tags to compare, never to dereference. Using inProgram + 1 keeps
        // program 0's tags non-null, and program 2 with k = 3 gives 0x3000 + 3 = 0x3003.
        bool GetProgramPointers(int inProgram, void** outPointers) const override
        {
            for (int k = 0; k < kProgramCachedPointerCount; ++k)
                outPointers[k] = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 * (inProgram + 1) + k));
            return true;
        }
    };
    auto globals = std::make_unique<Globals>();

    int note = -1;
    int velocity = -1;
    EXPECT_TRUE(GetVoiceNoteVelocity(globals.get(), 5, &note, &velocity));
    EXPECT_EQ(note, 65);
    EXPECT_EQ(velocity, 100);
    // 16 and 31 would still fit the five-bit voice field, yet they are refused. The outputs are
    // zeroed on refusal, so the 65 and 100 from the successful call must not survive.
    for (int voice : {-1, 16, 31})
    {
        EXPECT_FALSE(GetVoiceNoteVelocity(globals.get(), voice, &note, &velocity));
        EXPECT_EQ(note, 0);
        EXPECT_EQ(velocity, 0);
    }

    // Any non-null address will do to mark slot 2 as occupied, since the override above works from
    // the program index alone. Slot 1 stays null and must be skipped.
    Program* const fakeProgram = reinterpret_cast<Program*>(globals.get());
    globals->mPrograms[2] = fakeProgram;
    CacheProgramPointers(globals.get());
    EXPECT_EQ(globals->mProgramPointers[2][3], reinterpret_cast<void*>(uintptr_t(0x3003)));
    EXPECT_EQ(globals->mProgramPointers[1][0], nullptr); // no program there

    // Dirty values go in first so that the reset can be seen. Clearing drops the voice list
    // pointer as well as the per-voice entries.
    globals->mVoiceList = reinterpret_cast<VoiceList*>(globals.get());
    globals->mVoicePrograms[4].mProgram = 7;
    globals->mVoicePrograms[4].mIdle = 0;
    ClearVoiceProgramTable(globals.get());
    EXPECT_EQ(globals->mVoiceList, nullptr);
    for (const VoiceProgramEntry& entry : globals->mVoicePrograms)
    {
        EXPECT_EQ(entry.mProgram, kVoiceProgramNone);
        EXPECT_EQ(entry.mIdle, 1);
    }

    float first[16] = {};
    float second[16] = {};
    // The arrays are kept by address, not copied, so they must outlive any use of the tables
    // through globals.
    SetVoiceValueTables(globals.get(), first, second);
    EXPECT_EQ(globals->mVoiceValueTables[0], first);
    EXPECT_EQ(globals->mVoiceValueTables[1], second);
}

TEST(KernelGlobals, ScratchArenaRefusesWhatItCannotHold)
{
    auto globals = std::make_unique<KernelGlobals>();
    float* const a = TakeScratchFloats(globals.get(), 3);
    float* const b = TakeScratchFloats(globals.get(), 8);
    EXPECT_EQ(a, globals->mScratchArena);
    EXPECT_EQ(b, a + 4); // rounded to 4 floats, stays 16-byte aligned
    // 12 floats are already taken (4 + 8), so the full size no longer fits. The refusal must leave
    // the cursor alone, because the next request takes exactly the remaining space and succeeds.
    EXPECT_EQ(TakeScratchFloats(globals.get(), kKernelScratchFloats), nullptr);
    EXPECT_NE(TakeScratchFloats(globals.get(), kKernelScratchFloats - 12), nullptr);
    EXPECT_EQ(TakeScratchFloats(globals.get(), 1), nullptr);
    ResetScratchCursors(globals.get());
    // The whole arena fits again only because the reset moved the cursor back to the start.
    EXPECT_EQ(TakeScratchFloats(globals.get(), kKernelScratchFloats), globals->mScratchArena);
}

TEST(KernelGlobals, NullGlobalsAreRefused)
{
    const uint64_t before = GetKernelPanicCount();
    EXPECT_EQ(SetKernelSampleRate(nullptr, 48000.0f), 0.0f);
    CacheProgramPointers(nullptr);
    ClearVoiceProgramTable(nullptr);
    SetVoiceValueTables(nullptr, nullptr, nullptr);
    // Four calls give four panics in total, so the null tables in the last call add none of their
    // own.
    EXPECT_EQ(PanicsSince(before), 4u);
    EXPECT_EQ(NewestPanic().mCode, kKernelPanicCode_NULL);
}

TEST(BitFields, SetGetAndSignedFields)
{
    EXPECT_EQ(CountSetBits(0u), 0);
    EXPECT_EQ(CountSetBits(0xFFFFFFFFu), 32);
    EXPECT_EQ(CountSetBits(0x80000001u), 2);

    const BitFieldSpec type = MakeBitFieldSpec(7, 16);
    uint32_t word = 0xFFFFFFFFu;
    // The field starts as all ones, so the old bits must be cleared before 49 goes in; a plain OR
    // would leave 127.
    word = SetBitField(word, 49, type);
    EXPECT_EQ(GetBitField(word, type), 49u);
    EXPECT_EQ(word & ~(0x7Fu << 16), 0xFFFFFFFFu & ~(0x7Fu << 16)); // other bits kept
    EXPECT_EQ(SetBitField(0, 0xFFu, type), 0x7Fu << 16);         // value masked to the width

    // Only the low 5 bits of the shift count: shift 40 is shift 8.
    EXPECT_EQ(GetBitField(0x0000AB00u, MakeBitFieldSpec(8, 40)), 0xABu);
    // Widths 32 and 0 are the edge cases for building a mask: shifting a 32-bit value by 32 is
    // undefined in C++, so full width cannot come from a simple (1 << width) - 1.
    EXPECT_EQ(SetBitField(0xFFFFFFFFu, 0, MakeBitFieldSpec(32, 0)), 0u);
    EXPECT_EQ(GetBitField(0x12345678u, MakeBitFieldSpec(32, 0)), 0x12345678u);
    EXPECT_EQ(GetBitField(0x12345678u, MakeBitFieldSpec(0, 4)), 0u);

    // Byte 0 is the least significant: it reads 0x11 here, and byte 3 reads 0x44.
    for (int byte = 0; byte < 4; ++byte)
        EXPECT_EQ(GetBitField(0x44332211u, ByteFieldSpec(byte)), 0x11u * static_cast<uint32_t>(byte + 1));
    EXPECT_EQ(ByteFieldSpec(2), (16 << 8) | 8);

    // The field's top bit is its sign. In four bits, 0xF is -1, 0x7 is 7 and 0x8 is -8.
    EXPECT_EQ(GetSignedBitField(0x0000F000u, MakeBitFieldSpec(4, 12)), -1);
    EXPECT_EQ(GetSignedBitField(0x00007000u, MakeBitFieldSpec(4, 12)), 7);
    EXPECT_EQ(GetSignedBitField(0x00008000u, MakeBitFieldSpec(4, 12)), -8);
    EXPECT_EQ(GetSignedBitField(0x80000000u, MakeBitFieldSpec(32, 0)), INT32_MIN);
    EXPECT_EQ(GetSignedBitField(0xFFFFFFFFu, MakeBitFieldSpec(0, 0)), 0);
}

TEST(TypedValues, WidthsAndCopies)
{
    // Descriptors: three words per field, kind first.
    const uint16_t descriptors[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0,
                                    6, 0, 0, 7, 0, 0, 8, 0, 0, 9, 0, 0, 10, 0, 0, 11, 0, 0};
    // The second member counts fields, not words: 12 fields of three words make 36 entries.
    const ModuleFieldTable table{descriptors, 12};
    const int expectedWidths[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
    const uint8_t raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int field = 0; field < 10; ++field)
    {
        SCOPED_TRACE(field);
        TypedValue value;
        EXPECT_EQ(MakeTypedValue(&value, &table, field, raw), &value);
        EXPECT_EQ(value.mKind, field);
        EXPECT_EQ(value.mLength, 0);
        uint8_t out[8];
        std::memset(out, 0xEE, sizeof(out));
        // Copying into a larger buffer zeroes the tail, and the 0xEE fill shows those zeros were
        // really written. Kind 2, two bytes wide, gives 1, 2 and then six zeros.
        ASSERT_EQ(value.CopyBytes(out, 8), 0);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], i < expectedWidths[field] ? raw[i] : 0);
    }
    // Fields 10 and 11 are inside the table but hold kinds that are not accepted; 12 and -1 are
    // outside it. Both cases end as INVALID, which CopyBytes reports with -1.
    for (int field : {10, 11, 12, -1})
    {
        TypedValue value;
        MakeTypedValue(&value, &table, field, raw);
        EXPECT_EQ(value.mKind, kTypedValueKind_INVALID);
        uint8_t out[8] = {};
        EXPECT_EQ(value.CopyBytes(out, 8), -1);
    }
    EXPECT_EQ(GetModuleFieldKind(&table, 4), descriptors + 12);
    EXPECT_EQ(GetModuleFieldKind(&table, 12), nullptr);
}

TEST(TypedValues, CopyIntoSmallOrLargeBuffers)
{
    const uint16_t descriptor[] = {4, 0, 0};
    const ModuleFieldTable table{descriptor, 1};
    const uint32_t raw = 0xA1B2C3D4u;
    TypedValue value;
    MakeTypedValue(&value, &table, 0, &raw);

    uint8_t small[3] = {9, 9, 9};
    // A buffer that is too short is refused before anything is written, so no partial value is
    // left behind.
    EXPECT_EQ(value.CopyBytes(small, 3), -1);
    EXPECT_EQ(small[0], 9);
    EXPECT_EQ(small[2], 9);

    uint8_t large[8];
    std::memset(large, 0xEE, sizeof(large));
    EXPECT_EQ(value.CopyBytes(large, 8), 0);
    uint32_t copied = 0;
    std::memcpy(&copied, large, 4);
    EXPECT_EQ(copied, raw);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(large[i], 0);
    EXPECT_EQ(value.CopyBytes(nullptr, 8), -1);

    const char text[] = "abcde";
    TypedValue bytes;
    // Here the length comes from the caller, and 5 leaves out the terminator. The zeros after
    // "abcde" are therefore padding from CopyBytes.
    MakeByteStringValue(&bytes, text, 5);
    char out[8];
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(bytes.CopyBytes(out, 4), -1);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(bytes.CopyBytes(out, 8), 0);
    EXPECT_EQ(std::memcmp(out, "abcde\0\0\0", 8), 0);
}

TEST(TypedValues, NullTablesAndRawBytesAreRefused)
{
    const uint64_t before = GetKernelPanicCount();
    TypedValue value;
    EXPECT_EQ(GetModuleFieldKind(nullptr, 0), nullptr);
    MakeTypedValue(&value, nullptr, 0, "x");
    EXPECT_EQ(value.mKind, kTypedValueKind_INVALID);
    // The count of 4 puts field 0 in range, so the null descriptor pointer is the only reason for
    // refusal.
    const ModuleFieldTable empty{nullptr, 4};
    MakeTypedValue(&value, &empty, 0, "x");
    EXPECT_EQ(value.mKind, kTypedValueKind_INVALID);
    const uint16_t descriptor[] = {4, 0, 0};
    const ModuleFieldTable table{descriptor, 1};
    MakeTypedValue(&value, &table, 0, nullptr);
    EXPECT_EQ(value.mKind, kTypedValueKind_INVALID);
    EXPECT_EQ(PanicsSince(before), 4u);
    const KernelPanicEntry last = NewestPanic();
    EXPECT_EQ(last.mCode, kKernelPanicCode_NULL);
    EXPECT_EQ(last.mSubCode, kKernelPanicSub_NULL_RECORD);
}

TEST(KernelPanics, RecordAndReturn)
{
    // Earlier tests may have left the flag set, and GetKernelErrorRecord returns true only while
    // it is.
    ClearKernelErrorFlag();
    KernelErrorRecord record;
    EXPECT_FALSE(GetKernelErrorRecord(&record));
    const uint64_t before = GetKernelPanicCount();

    KernelPanic(30, 51);
    // The error record holds just the latest panic, so 42/54 replaces 30/51, while the ring keeps
    // both.
    KernelPanic(42, 54);
    EXPECT_EQ(PanicsSince(before), 2u);
    ASSERT_TRUE(GetKernelErrorRecord(&record));
    EXPECT_EQ(record.mCode, 42);
    EXPECT_EQ(record.mSubCode, 54);
    EXPECT_EQ(record.mFlag, 1);

    KernelPanicEntry recent[2];
    ASSERT_EQ(ReadRecentKernelPanics(recent, 2), 2);
    EXPECT_EQ(recent[0].mCode, 42);
    EXPECT_EQ(recent[1].mCode, 30);
    EXPECT_EQ(recent[1].mSubCode, 51);
    EXPECT_EQ(recent[0].mSequence, recent[1].mSequence + 1);

    KernelPanic(kKernelPanicCode_DELAY_GROUP, kKernelPanicSub_DELAY_GROUP);
    ASSERT_TRUE(GetKernelErrorRecord(&record));
    EXPECT_EQ(record.mCode, -1);
    // The sub code is a signed field, so it is compared as unsigned to check the bit pattern.
    EXPECT_EQ(static_cast<uint32_t>(record.mSubCode), 0x9ABCDEF0u);

    ClearKernelErrorFlag();
    EXPECT_FALSE(GetKernelErrorRecord(nullptr));
}

TEST(KernelPanics, RingKeepsTheNewestWhenItWraps)
{
    // The extra 5 make the last write land partway through the ring after several wraps, so the
    // read has to cross the wrap point.
    for (int i = 0; i < 3 * kKernelPanicRingSize + 5; ++i)
        KernelPanic(1000 + i, i);
    KernelPanicEntry recent[kKernelPanicRingSize + 4];
    const int count = ReadRecentKernelPanics(recent, kKernelPanicRingSize + 4);
    ASSERT_EQ(count, kKernelPanicRingSize);
    for (int k = 0; k < count; ++k)
    {
        // The last panic had i = 3 * size + 4, and k counts back from it. The oldest survivor, k =
        // size - 1, is i = 2 * size + 5.
        const int i = 3 * kKernelPanicRingSize + 4 - k;
        EXPECT_EQ(recent[k].mCode, 1000 + i);
        EXPECT_EQ(recent[k].mSubCode, i);
    }
    EXPECT_EQ(ReadRecentKernelPanics(recent, 0), 0);
    EXPECT_EQ(ReadRecentKernelPanics(nullptr, 4), 0);
}

TEST(KernelPanics, ReadersSeeWholeEntriesWhileAudioThreadsPanic)
{
    // Two "audio threads" panic with pairs (code, code * 3); a reader on
    // another thread must never see a torn pair.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        KernelPanicEntry recent[kKernelPanicRingSize];
        while (!stop.load())
        {
            const int count = ReadRecentKernelPanics(recent, kKernelPanicRingSize);
            for (int k = 0; k < count; ++k)
            {
                // Codes below 5000 can be leftovers from earlier tests that do not follow the
                // times-three rule, so they are not judged. A mix of both writers, such as code
                // 5001 with sub code 21003, fails because 15003 is expected.
                if (recent[k].mCode >= 5000 && recent[k].mSubCode != recent[k].mCode * 3)
                    ++torn;
                ++seen;
            }
        }
    });
    // The two bases give separate code ranges, 5000 to 5999 and 7000 to 7999, so halves from
    // different writers cannot form a valid pair.
    auto writer = [](int inBase) {
        for (int i = 0; i < 100000; ++i)
            KernelPanic(inBase + (i % 1000), (inBase + (i % 1000)) * 3);
    };
    std::thread a(writer, 5000);
    std::thread b(writer, 7000);
    a.join();
    b.join();
    // The reader is stopped only after both writers finish, so it overlaps them, and it is joined
    // before the counters are checked.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without this check the test would also pass if the reader never got a single entry.
    EXPECT_GT(seen.load(), 0);
}

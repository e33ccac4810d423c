// The knobs' assignment records as the audio thread reads them: each read
// sees the last record published whole, while another thread publishes,
// with no allocation and no lock on the reading side; and the parameter
// display resolves a knob through that read on the audio thread, through
// the other read elsewhere.

#include "kernel/assignment_snapshots.h"
#include "kernel/parameter_display.h"
#include "kernel/parameter_mirror.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Every word of every entry holds inMark, and so does every value.
AssignmentRecord Marked (int inMark)
{
    AssignmentRecord record;
    for (auto& entry : record.words)
        for (auto& word : entry)
            word = static_cast<int16_t> (inMark);
    for (auto& value : record.values)
        value = static_cast<float> (inMark);
    record.present = true;
    return record;
}

bool IsWhole (const AssignmentRecord& inRecord, int& outMark)
{
    outMark = inRecord.words[0][0];
    for (const auto& entry : inRecord.words)
        for (auto word : entry)
            if (word != outMark)
                return false;
    for (float value : inRecord.values)
        if (value != static_cast<float> (outMark))
            return false;
    return true;
}

TEST (AssignmentSnapshots, TheAudioReadKeepsItsRecordWhilePublishesGoOnAndThenTakesTheNewest)
{
    AssignmentSnapshots snapshots;
    EXPECT_FALSE (snapshots.ReadForAudio (3)->present) << "nothing published yet";
    EXPECT_EQ (snapshots.ReadForAudio (16), nullptr);
    EXPECT_EQ (snapshots.ReadForAudio (-1), nullptr);
    EXPECT_FALSE (snapshots.Publish (16, Marked (1)));

    ASSERT_TRUE (snapshots.Publish (3, Marked (1)));
    const AssignmentRecord* held = snapshots.ReadForAudio (3);
    ASSERT_NE (held, nullptr);
    EXPECT_EQ (held->words[5][7], 1);
    // Publishes while the reader holds its record never write into it.
    for (int mark = 2; mark <= 6; ++mark)
        snapshots.Publish (3, Marked (mark));
    int mark = 0;
    EXPECT_TRUE (IsWhole (*held, mark));
    EXPECT_EQ (mark, 1);
    EXPECT_TRUE (IsWhole (*snapshots.ReadForAudio (3), mark));
    EXPECT_EQ (mark, 6);
    EXPECT_EQ (snapshots.ReadForAudio (3)->words[0][0], 6) << "a second read without a publish keeps the newest";

    AssignmentRecord latest;
    EXPECT_TRUE (snapshots.ReadLatest (3, latest));
    EXPECT_EQ (latest.words[23][14], 6);
    EXPECT_EQ (snapshots.GetPublishCount (3), 6u);
    EXPECT_FALSE (snapshots.ReadForAudio (4)->present) << "instruments are apart";
}

// The audio side reads while a message thread publishes edit after edit:
// every record it reads is one publish whole, never older than the one
// before, and reading takes no allocation, no free and no lock.
TEST (AssignmentSnapshots, ReadingWhileAnotherThreadPublishesIsWholeInOrderAndAllocationAndLockFree)
{
    AssignmentSnapshots snapshots;
    constexpr int kLast = 3000;
    std::thread publisher ([&] {
        for (int mark = 1; mark <= kLast; ++mark)
            snapshots.Publish (7, Marked (mark));
    });
    int previous = 0, torn = 0, backwards = 0;
    long reads = 0, allocations = 0, frees = 0, locks = 0;
    {
        RealtimeCounting counting;
        // Until the last publish has been seen: the publisher ends on its own.
        while (previous < kLast)
        {
            int mark = 0;
            if (! IsWhole (*snapshots.ReadForAudio (7), mark))
                ++torn;
            if (mark < previous)
                ++backwards;
            previous = std::max (previous, mark);
            ++reads;
        }
        allocations = gAllocations;
        frees = gFrees;
        locks = gLocks;
    }
    publisher.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_GT (reads, 0);
}

// A source as the processor's: the audio thread's read and the others' read
// of the same snapshots, counted apart.
class SnapshotSource : public ParameterTargetSource
{
public:
    AssignmentSnapshots snapshots;
    mutable int realTimeReads = 0, otherReads = 0;

    const uint8_t* GetStoredBlock (int, int, int& outSize) const override
    {
        outSize = 0;
        return nullptr;
    }
    int GetStoredEffectType (int, int) const override { return -1; }
    float GetAssignmentValue (int, int, int) const override { return 0.0f; }
    bool ReadAssignments (int inInstrument, bool inRealTime, AssignmentRecord& outRecord) const override
    {
        if (inRealTime)
        {
            ++realTimeReads;
            const AssignmentRecord* record = const_cast<AssignmentSnapshots&> (snapshots).ReadForAudio (inInstrument);
            if (record == nullptr)
                return false;
            outRecord = *record;
            return record->present;
        }
        ++otherReads;
        return snapshots.ReadLatest (inInstrument, outRecord) && outRecord.present;
    }
    const uint8_t* GetLiveRecord (int, int, int& outSize) const override
    {
        outSize = 0;
        return nullptr;
    }
    int GetPatternLength (int, int) const override { return 16; }
};

TEST (AssignmentSnapshots, TheDisplayResolvesAKnobFromWhatWasLastPublished)
{
    ParameterMirror mirror;
    SnapshotSource source;
    ParameterDisplay display;
    display.SetParameterReader (&mirror);
    display.SetTargetSource (&source);
    const int instrument = 5;
    const int knob = 1;   // "Param 2": id 159 + instrument
    const int id = 159 + instrument;
    const int filter = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_FILTER, 0);
    ASSERT_GE (filter, 0);

    auto resolve = [&] (float inValue, bool inRealTime) {
        EngineTarget targets[kEngineTargetCount];
        int displayIndex = 0;
        float shown = 0.0f;
        ParameterUnitCode unit = 0;
        if (inRealTime)
            display.ResolveTargets (id, inValue, targets, displayIndex, shown, unit);
        else
            display.ResolveTargetsOnly (id, inValue, targets, displayIndex, shown, unit);
        return targets[0];
    };

    // Nothing published: the knob drives nothing.
    EXPECT_FALSE (IsEngineTargetUsable (resolve (0.5f, true)));

    // Entry 0 of the knob: the filter's cutoff (word 7) from 0.25 to 0.75.
    AssignmentRecord record;
    record.present = true;
    const int16_t cutoff[15] = { 1, instrument + 1, 0, kModuleTypeId_FILTER, 0, 7, 0, 4064, 12192 };
    std::copy (cutoff, cutoff + 15, record.words[knob * 4]);
    source.snapshots.Publish (instrument, record);
    for (bool realTime : { true, false })
    {
        const EngineTarget low = resolve (0.0f, realTime), high = resolve (1.0f, realTime);
        ASSERT_TRUE (IsEngineTargetUsable (low)) << realTime;
        EXPECT_EQ (low.mProgram, instrument + 1);
        EXPECT_EQ (low.mBlock, filter);
        EXPECT_EQ (low.mIndex, 7);
        EXPECT_EQ (low.mRaw, 4064);
        EXPECT_EQ (high.mRaw, 12192);
        EXPECT_EQ (resolve (0.5f, realTime).mRaw, 8128);
    }
    EXPECT_GT (source.realTimeReads, 0) << "ResolveTargets reads as the audio thread";
    EXPECT_GT (source.otherReads, 0) << "ResolveTargetsOnly reads as the other threads";

    // Relative: the cutoff's value when assigned (0.6) moved by the knob's
    // distance from the middle, kept within the word's range.
    record.words[knob * 4][14] = 1;
    record.values[knob * 4] = 0.6f;
    source.snapshots.Publish (instrument, record);
    EXPECT_EQ (resolve (0.5f, true).mRaw, static_cast<int> (0.6 * 16256));
    EXPECT_EQ (resolve (0.7f, true).mRaw, static_cast<int> ((0.6 + 0.7 - 0.5) * 16256));
    EXPECT_EQ (resolve (1.0f, true).mRaw, 16256);
    EXPECT_EQ (resolve (0.0f, true).mRaw, static_cast<int> (0.1 * 16256));

    // "None" as the entry's target: the knob drives nothing again.
    record.words[knob * 4][0] = 0;
    record.words[knob * 4][5] = -1;
    source.snapshots.Publish (instrument, record);
    EXPECT_FALSE (IsEngineTargetUsable (resolve (1.0f, true)));
    EXPECT_FALSE (IsEngineTargetUsable (resolve (1.0f, false)));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The start-of-recording snapshot: the copier copies the store as it was
// when recording started, on its own thread; a request while a copy is
// pending is refused; recording writes wait for the copy, so the undo step
// holds the store from before the recording and never the live one.

#include "kernel/pattern_info_copier.h"
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "mix_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kRecord = 3146;
constexpr int kPlayState = 3147;

bool SameStore (const PatternStore& inA, const PatternStore& inB)
{
    return std::memcmp (&inA, &inB, sizeof (PatternStore)) == 0;
}

bool WaitForCopy (const VekPatternInfoCopier& inCopier)
{
    // Bounded, yet long enough for a sanitizer build's checked copy of the store.
    for (int i = 0; i < 30000 && inCopier.IsPending(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return ! inCopier.IsPending();
}

TEST (PatternInfoCopier, CopiesTheStoreAsAskedAndRefusesASecondRequestWhilePending)
{
    std::unique_ptr<PatternStore> store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    VekPatternInfoCopier copier; // not started: the loop is run by hand
    ASSERT_TRUE (copier.IsValid());
    EXPECT_EQ (copier.GetCopy(), nullptr) << "no copy before the first request";
    EXPECT_FALSE (copier.Request (nullptr));

    SetStepVelocityAndShift (*store, 0, 0, 3, 2, 99, 128);
    ASSERT_TRUE (copier.Request (store.get()));
    EXPECT_TRUE (copier.IsPending());
    EXPECT_EQ (copier.GetCopy(), nullptr) << "nothing to read while the copy is pending";
    EXPECT_FALSE (copier.Request (store.get()));
    ASSERT_TRUE (copier.RunOnce());
    EXPECT_FALSE (copier.RunOnce()) << "one copy per request";
    ASSERT_NE (copier.GetCopy(), nullptr);
    EXPECT_TRUE (SameStore (*copier.GetCopy(), *store));

    // Later writes into the store do not reach the copy.
    SetStepVelocityAndShift (*store, 0, 0, 4, 2, 77, 128);
    EXPECT_FALSE (SameStore (*copier.GetCopy(), *store));
}

TEST (PatternInfoCopier, ItsThreadTakesTheCopy)
{
    std::unique_ptr<PatternStore> store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    SetStepVelocityAndShift (*store, 1, 2, 5, 7, 64, 128);
    VekPatternInfoCopier copier;
    copier.Start();
    ASSERT_TRUE (copier.Request (store.get()));
    ASSERT_TRUE (WaitForCopy (copier));
    ASSERT_NE (copier.GetCopy(), nullptr);
    EXPECT_TRUE (SameStore (*copier.GetCopy(), *store));
    copier.Stop();
}

// The copy of a pattern of reset cells costs no memory: its pages are given
// back, also where an earlier copy had written them, and it still reads as
// the source does. Patterns with cells anywhere (on a page shared with a
// header, inside, at the end) are copied.
TEST (PatternInfoCopier, ResetPatternsAreNotResidentInTheCopy)
{
    std::unique_ptr<PatternStore> store = CreatePatternStore();
    ASSERT_NE (store, nullptr);
    VekPatternInfoCopier copier;
    const auto copyOnce = [&] {
        EXPECT_TRUE (copier.Request (store.get()));
        EXPECT_TRUE (copier.RunOnce());
        EXPECT_NE (copier.GetCopy(), nullptr);
        return copier.GetCopy();
    };
    const std::size_t page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    const auto residentCellPages = [page] (const PatternStore& inStore, int inBank, int inPattern) {
        const auto begin = reinterpret_cast<std::uintptr_t> (&inStore.mPatterns[inBank][inPattern].mTracks[0]);
        const std::uintptr_t first = (begin + page - 1) / page * page;
        const std::uintptr_t last = (begin + kRecallTrackSize * kPatternTrackCount) / page * page;
        std::vector<unsigned char> flags ((last - first) / page);
        EXPECT_EQ (mincore (reinterpret_cast<void*> (first), last - first, flags.data()), 0);
        std::size_t count = 0;
        for (unsigned char flag : flags)
            count += flag & 1u;
        return count;
    };

    SetStepVelocityAndShift (*store, 0, 1, 0, 0, 90, 128);   // first cell, on the header's page
    SetStepCutoff (*store, 2, 7, 8, 30, 2, 0.5f);             // inside
    SetStepVelocityAndShift (*store, 3, 15, 63, 15, 20, 100); // last cell, beside the chain
    SetStepVelocityAndShift (*store, 1, 4, 9, 3, 10, 128);
    // Residency first: comparing reads the pages, which makes them resident.
    const PatternStore* copy = copyOnce();
    EXPECT_EQ (residentCellPages (*copy, 1, 1), 0u);
    EXPECT_GT (residentCellPages (*copy, 2, 7), 0u);
    EXPECT_TRUE (SameStore (*copy, *store));

    ResetPattern (*store, 1, 4, false);
    copy = copyOnce();
    EXPECT_EQ (residentCellPages (*copy, 1, 4), 0u) << "written by the first copy, given back by the second";
    EXPECT_TRUE (SameStore (*copy, *store));
}

class RecordingKernel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = CreatePatternStore();
        ASSERT_NE (store, nullptr);
        kernel = std::make_unique<MixKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader (&kernel->parameters);
        kernel->SetPatternStore (store.get());
        kernel->Render (4);
    }

    void Set (int inId, float inValue)
    {
        kernel->parameters.Set (inId, inValue);
        kernel->SetParameter (inId, inValue, false);
    }

    std::unique_ptr<PatternStore> store;
    std::unique_ptr<MixKernel> kernel;
};

TEST_F (RecordingKernel, TheUndoSnapshotIsTheStoreWhenRecordingStarted)
{
    SetStepVelocityAndShift (*store, 0, 0, 0, 0, 50, 128); // something from before
    std::unique_ptr<PatternStore> before = CreatePatternStore();
    std::memcpy (static_cast<void*> (before.get()), store.get(), sizeof (PatternStore));

    Set (kPlayState, 1.0f);
    kernel->Render (2);
    const uint32_t copies = kernel->GetPatternInfoCopier().GetCompletedCount();
    Set (kRecord, 1.0f);
    EXPECT_TRUE (kernel->GetPatternInfoCopier().IsPending() || kernel->GetPatternInfoCopier().GetCompletedCount() > copies)
        << "recording start asks for the copy";
    // A pad note while the copy is pending plays, and is not written yet.
    if (kernel->GetPatternInfoCopier().IsPending())
    {
        ASSERT_TRUE (kernel->GetProxy().PostPadMidi (0x90, kTrackNoteBase + 1, 100));
        kernel->Render (1);
        if (kernel->GetPatternInfoCopier().IsPending())
            EXPECT_TRUE (SameStore (*store, *before)) << "nothing is written before the copy is complete";
    }
    ASSERT_TRUE (WaitForCopy (kernel->GetPatternInfoCopier()));
    EXPECT_EQ (kernel->GetPatternInfoCopier().GetCompletedCount(), copies + 1);

    // The recording writes into the live store; the snapshot keeps the start.
    for (int pad = 2; pad < 6; ++pad)
    {
        ASSERT_TRUE (kernel->GetProxy().PostPadMidi (0x90, kTrackNoteBase + pad, 100));
        kernel->Render (3);
        ASSERT_TRUE (kernel->GetProxy().PostPadMidi (0x80, kTrackNoteBase + pad, 0));
        kernel->Render (3);
    }
    EXPECT_FALSE (SameStore (*store, *before)) << "the recording wrote into the store";
    const PatternStore* snapshot = kernel->GetRecordedPatternCopy();
    ASSERT_NE (snapshot, nullptr);
    EXPECT_TRUE (SameStore (*snapshot, *before));
    EXPECT_NE (snapshot, store.get());
}

TEST_F (RecordingKernel, PlayStartedWithRecordingOnAsksForTheCopy)
{
    VekPatternInfoCopier& copier = kernel->GetPatternInfoCopier();
    ASSERT_TRUE (WaitForCopy (copier));
    const uint32_t copies = copier.GetCompletedCount();
    // Armed while stopped: nothing is recorded yet, so nothing is copied.
    Set (kRecord, 1.0f);
    EXPECT_FALSE (copier.IsPending());
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (copier.GetCompletedCount(), copies);

    SetStepVelocityAndShift (*store, 2, 3, 4, 5, 66, 128);
    Set (kPlayState, 1.0f);
    ASSERT_TRUE (WaitForCopy (copier));
    EXPECT_EQ (copier.GetCompletedCount(), copies + 1) << "play with recording on starts the recording";
    ASSERT_NE (kernel->GetRecordedPatternCopy(), nullptr);
    EXPECT_TRUE (SameStore (*kernel->GetRecordedPatternCopy(), *store));
}

TEST_F (RecordingKernel, APadNoteWhileTheCopyIsTakenIsRecordedOnceItIsDone)
{
    VekPatternInfoCopier& copier = kernel->GetPatternInfoCopier();
    copier.Stop(); // the copy stays pending until the loop is run by hand
    std::unique_ptr<PatternStore> before = CreatePatternStore();
    std::memcpy (static_cast<void*> (before.get()), store.get(), sizeof (PatternStore));
    Set (kPlayState, 1.0f);
    kernel->Render (2);
    Set (kRecord, 1.0f);
    ASSERT_TRUE (copier.IsPending());

    ASSERT_TRUE (kernel->GetProxy().PostPadMidi (0x90, kTrackNoteBase + 1, 100));
    kernel->Render (3);
    ASSERT_TRUE (kernel->GetProxy().PostPadMidi (0x80, kTrackNoteBase + 1, 0));
    kernel->Render (3);
    EXPECT_TRUE (SameStore (*store, *before)) << "written while the copier reads the store";

    ASSERT_TRUE (copier.RunOnce());
    kernel->Render (1);
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 0, 1), 100) << "the note played at the first step";
    ASSERT_NE (kernel->GetRecordedPatternCopy(), nullptr);
    EXPECT_TRUE (SameStore (*kernel->GetRecordedPatternCopy(), *before)) << "the undo step holds none of it";
}

TEST_F (RecordingKernel, ALengthEditWhileTheCopyIsTakenWaitsForIt)
{
    constexpr int kPatternLengthMode = 3143;
    constexpr int kHeldSteps = 3764;
    VekPatternInfoCopier& copier = kernel->GetPatternInfoCopier();
    copier.Stop(); // the copy stays pending until the loop is run by hand
    ASSERT_EQ (GetPatternLength (*store, 0, 0), 16);
    Set (kPlayState, 1.0f);
    kernel->Render (2);
    Set (kRecord, 1.0f);
    ASSERT_TRUE (copier.IsPending());

    Set (kPatternLengthMode, 1.0f);
    Set (kHeldSteps, 3.0f); // the fourth step ends the pattern
    kernel->Render (2);
    EXPECT_EQ (GetPatternLength (*store, 0, 0), 16) << "the copier is reading the store";

    ASSERT_TRUE (copier.RunOnce());
    kernel->Render (1);
    EXPECT_EQ (GetPatternLength (*store, 0, 0), 4) << "the edit lands once the copy is taken";
    ASSERT_NE (kernel->GetRecordedPatternCopy(), nullptr);
    EXPECT_EQ (GetPatternLength (*kernel->GetRecordedPatternCopy(), 0, 0), 16);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

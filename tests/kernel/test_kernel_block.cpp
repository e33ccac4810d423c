// One kernel block runs its steps in a fixed order; what arrives during a
// block acts after its audio; the program load states step once per block
// and report to the GUI; errors are recorded and the block goes on.

#include "recording_kernel.h"

#include "core/module_type_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

std::vector<uint32_t> DrainGuiHeaders (RecordingKernel& inKernel)
{
    std::vector<uint32_t> headers;
    KernelMessage message;
    while (inKernel.GetProxy().PopToGui (message))
        headers.push_back (static_cast<uint32_t> (message.words[1]));
    return headers;
}

constexpr uint32_t Report (int inType, uint32_t inMask)
{
    return inMask << 8 | static_cast<uint32_t> (inType);
}

TEST (KernelBlock, StepsRunInTheirFixedOrder)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    kernel->programChannel[0] = 0;
    kernel->LoadTrack (0);

    // A held note off whose hold ends: it is replayed first in the next block.
    kernel->GetProxy().PostToKernelRaw (MakeShortRecord (85, 0, 1, 0));
    kernel->Render();
    kernel->GetProxy().PostHostMidi (0x80, 60, 0);
    kernel->GetProxy().PostToKernelRaw (MakeShortRecord (85, 0, 0, 0));
    kernel->Render();

    kernel->consumeMidi = true;
    kernel->GetProxy().PostHostMidi (0xD1, 10, 0);
    kernel->GetProxy().PostGuiMidiMessage (0xD1, 20, 0);
    kernel->GetProxy().PostSetParameter (5, 1.0f, false, false, false, false, false);
    kernel->calls.clear();
    kernel->Render();

    const std::vector<std::string> expected = {
        "PlayTrackNote", "HandleMidiInput", "ScheduleTrackEvents", "BeforeProgramsRender", "ProcessProgramBlock",
        "RenderVoices", "ProcessInstrumentFilters", "MixPrograms", "WriteOutputs", "AdvanceProgramStates",
        "Dispatch", "ForwardParameter", "RunSchedulerTail", "TakeAvailabilitySnapshot", "AdvanceDelayMemory",
        "FlushMessages",
    };
    EXPECT_EQ (kernel->Sequence(), expected);
    // The host ring is drained before the GUI ring.
    const int host = kernel->IndexOf ("HandleMidiInput");
    ASSERT_GE (host, 0);
    EXPECT_EQ (kernel->calls[static_cast<size_t> (host)].d, kKernelMessageType_HOST_MIDI);
    EXPECT_EQ (kernel->calls[static_cast<size_t> (host) + 1].d, kKernelMessageType_PAD_MIDI);
}

TEST (KernelBlock, AnIdleBlockStillRendersAndTimesItself)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    const uint32_t blocks = kernel->GetBlockCounter();
    kernel->Render();
    const std::vector<std::string> expected = {
        "BeforeProgramsRender", "RenderVoices", "ProcessInstrumentFilters", "MixPrograms", "WriteOutputs", "AdvanceProgramStates",
        "RunSchedulerTail", "TakeAvailabilitySnapshot", "AdvanceDelayMemory", "FlushMessages",
    };
    EXPECT_EQ (kernel->Sequence(), expected);
    EXPECT_EQ (kernel->GetBlockCounter(), blocks + 1);
    EXPECT_EQ (kernel->GetGlobals()->mBlockDurationMicros, 725);
    EXPECT_EQ (kernel->GetStagedCount(), 0);

    // More channels than the kernel serves are cut to 34.
    std::vector<float> out (40 * kKernelFrames, 1.0f);
    kernel->calls.clear();
    kernel->RenderBlock (0, nullptr, 40, out.data(), kKernelFrames);
    EXPECT_EQ (kernel->Find ("WriteOutputs")->a, kKernelMaxOutputs);
}

TEST (KernelBlock, MessagesOfABlockActFromTheNextBlock)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    std::vector<uint8_t> settings (112, 0);
    SetRecordFloat (settings.data(), 6, 90.0f);
    ASSERT_TRUE (kernel->GetProxy().PostModuleRecord (0, 2, 64, 0, settings.data(), 112, false));

    kernel->calls.clear();
    kernel->Render();
    EXPECT_EQ (kernel->Find ("WriteOutputs")->value, 120.0f); // this block's audio: old tempo
    EXPECT_EQ (kernel->GetTempo(), 90.0f);
    kernel->calls.clear();
    kernel->Render();
    EXPECT_EQ (kernel->Find ("WriteOutputs")->value, 90.0f);
}

TEST (KernelBlock, ErrorsAreRecordedAndTheBlockGoesOn)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    const uint64_t panics = GetKernelPanicCount();
    kernel->GetProxy().PostToKernelRaw (MakeRecord ({ MakeKernelMessageHeader (0x85, 0, 0, 0) }, 4));
    kernel->GetProxy().PostToKernelRaw (MakeShortRecord (99, 0, 0, 0));
    kernel->GetProxy().PostToKernelRaw (MakeShortRecord (86, 0, 0, 0));
    kernel->GetProxy().PostSetParameter (4, 0.5f, false, false, false, false, false);
    kernel->Render();
    EXPECT_GE (GetKernelPanicCount(), panics + 3);
    KernelErrorRecord error;
    EXPECT_TRUE (GetKernelErrorRecord (&error));
    EXPECT_EQ (kernel->Count ("ForwardParameter"), 1);
    EXPECT_EQ (kernel->Count ("FlushMessages"), 1);

    kernel->calls.clear();
    kernel->Render();
    EXPECT_EQ (kernel->Count ("WriteOutputs"), 1);
}

TEST (KernelBlock, AnyRateInRangeRunsAtItsOwnPitch)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);

    const double known[kKernelRateCount] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    for (int index = 0; index < kKernelRateCount; ++index)
    {
        ASSERT_TRUE (kernel->SetSampleRate (known[index]));
        EXPECT_EQ (std::memcmp (&kernel->GetGlobals()->mRate, &GetKernelRateBlock (index), sizeof (KernelRateBlock)), 0);
        EXPECT_EQ (kernel->GetSampleRate(), known[index]);
    }

    EXPECT_TRUE (kernel->SetSampleRate (47000.0, 512));
    const KernelRateBlock& block = kernel->GetGlobals()->mRate;
    EXPECT_EQ (block.mSampleRate, 47000.0f);
    EXPECT_FLOAT_EQ (block.mInverseSampleRate, 1.0f / 47000.0f);
    EXPECT_FLOAT_EQ (block.mBlockPeriodSeconds, 32.0f / 47000.0f);
    EXPECT_FLOAT_EQ (block.mSamplesPerMillisecond, 47.0f);
    EXPECT_EQ (block.mRateIndex, kKernelRate_48000); // tables by index: the nearest rate
    EXPECT_EQ (kernel->GetBlocksPer20ms(), 29u);
    kernel->Render();
    EXPECT_EQ (kernel->GetGlobals()->mBlockDurationMicros, 680);

    for (double nonsense : { 0.0, -44100.0, 7999.0, 384001.0, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN() })
    {
        EXPECT_FALSE (kernel->SetSampleRate (nonsense));
        EXPECT_EQ (kernel->GetSampleRate(), 47000.0);
    }
}

TEST (KernelBlock, AReloadRunsThroughItsLoadStatesAndReports)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    kernel->soundingVoices[2] = 1;
    ASSERT_TRUE (kernel->GetProxy().PostReloadProgram (3));
    kernel->Render();
    EXPECT_EQ (kernel->GetLoadState (2), kProgramLoadState_RELOAD_REQUESTED);
    EXPECT_NE (kernel->GetLoadingFlag(), 0);
    EXPECT_EQ (kernel->Count ("OnProgramsReloaded"), 1);

    kernel->Render (3);
    EXPECT_EQ (kernel->Count ("ReleaseTrackVoices"), 0);
    kernel->Render();
    EXPECT_EQ (kernel->Count ("ReleaseTrackVoices"), 1); // four blocks after the request
    kernel->Render (2);
    EXPECT_EQ (kernel->GetLoadState (2), kProgramLoadState_DRAINING_VOICES); // a voice still sounds

    kernel->soundingVoices[2] = 0;
    kernel->Render();
    EXPECT_EQ (kernel->Count ("StopProgram"), 1); // the unload ran in the same block
    DrainGuiHeaders (*kernel);
    kernel->Render();
    EXPECT_EQ (kernel->GetLoadState (2), kProgramLoadState_WAITING_FOR_LOAD);
    EXPECT_EQ (DrainGuiHeaders (*kernel), (std::vector<uint32_t> { Report (90, 1u << 2) }));

    kernel->Render (3);
    EXPECT_EQ (kernel->GetLoadState (2), kProgramLoadState_WAITING_FOR_LOAD);
    ASSERT_TRUE (kernel->GetProxy().PostProgramLoaded (3));
    kernel->Render();
    EXPECT_TRUE (kernel->IsTrackLoaded (2));
    EXPECT_TRUE (kernel->IsTrackActive (2));
    EXPECT_EQ (kernel->GetLoadingFlag(), 0);
    kernel->Render (2);
    EXPECT_TRUE (kernel->IsTrackRunning (2));
    DrainGuiHeaders (*kernel);
    kernel->Render (3);
    // The running mask is reported once, when it changes.
    EXPECT_EQ (DrainGuiHeaders (*kernel), (std::vector<uint32_t> { Report (93, 1u << 2) }));
}

TEST (KernelBlock, AReloadDuringAReloadStillEndsWithItsReport)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    kernel->GetProxy().PostReloadProgram (1);
    kernel->Render (5);
    ASSERT_EQ (kernel->GetLoadState (0), kProgramLoadState_DRAINING_VOICES);

    const uint64_t panics = GetKernelPanicCount();
    kernel->GetProxy().PostReloadProgram (1);
    kernel->Render();
    EXPECT_TRUE (PanickedSince (panics, kKernelPanicCode_RELOAD_BUSY, kKernelPanicSub_RELOAD_BUSY));
    EXPECT_EQ (kernel->GetLoadState (0), kProgramLoadState_RELOAD_REQUESTED);

    std::vector<uint32_t> reports;
    for (int i = 0; i < 12; ++i)
    {
        kernel->Render();
        for (uint32_t header : DrainGuiHeaders (*kernel))
            reports.push_back (header);
    }
    EXPECT_EQ (reports, (std::vector<uint32_t> { Report (90, 1) }));
}

TEST (KernelBlock, AReloadOfAllTracksWaitsForTheirLoadedNotices)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    kernel->GetProxy().PostReloadProgram (0);
    kernel->Render (5);
    EXPECT_EQ (kernel->Count ("ReleaseTrackVoices"), kKernelTrackCount);
    kernel->Render (3);
    for (int t = 0; t < kKernelTrackCount; ++t)
        EXPECT_EQ (kernel->GetLoadState (t), kProgramLoadState_WAITING_FOR_LOAD) << t;

    // Each track's notice lets it run; the notice for 0 ends the loading.
    for (int prog = 1; prog <= kKernelTrackCount; ++prog)
        kernel->GetProxy().PostProgramLoaded (prog);
    kernel->Render();
    EXPECT_NE (kernel->GetLoadingFlag(), 0);
    kernel->GetProxy().PostProgramLoaded (0);
    kernel->Render (3);
    EXPECT_EQ (kernel->GetLoadingFlag(), 0);
    for (int t = 0; t < kKernelTrackCount; ++t)
        EXPECT_TRUE (kernel->IsTrackRunning (t)) << t;
}

TEST (KernelBlock, ALoadedReportWaitsWhileTheStagingBufferIsFull)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    kernel->GetProxy().PostReloadProgram (1);
    kernel->Render (5);

    // Kernel-to-GUI ring full and 1024 records staged: nothing more fits.
    for (int i = 0; i < AudioKernelProxy::kKernelToGuiSlots; ++i)
        kernel->GetProxy().PostKernelEventToGui (1, 0, 0);
    while (KernelMessage* record = kernel->StageMessage (8))
    {
        record->words[0] = 8;
        record->words[1] = 83;
    }
    kernel->Render (3);
    ASSERT_EQ (kernel->GetLoadState (0), kProgramLoadState_WAITING_FOR_LOAD);

    std::vector<uint32_t> reports;
    for (int i = 0; i < 4; ++i)
    {
        for (uint32_t header : DrainGuiHeaders (*kernel))
            if ((header & 0xFF) == 90)
                reports.push_back (header);
        kernel->Render();
    }
    for (uint32_t header : DrainGuiHeaders (*kernel))
        if ((header & 0xFF) == 90)
            reports.push_back (header);
    EXPECT_EQ (reports, (std::vector<uint32_t> { Report (90, 1) }));
}

TEST (KernelBlock, ABindingFailureLeavesTheTrackUnloaded)
{
    auto kernel = MakeRecordingKernel();
    ASSERT_NE (kernel, nullptr);
    kernel->bindFails = true;
    kernel->LoadTrack (4);
    EXPECT_FALSE (kernel->IsTrackLoaded (4));
    EXPECT_EQ (kernel->GetLoadErrorFlag(), -1);
    EXPECT_EQ (kernel->GetLoadState (4), kProgramLoadState_WAITING_FOR_LOAD);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

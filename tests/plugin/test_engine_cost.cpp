// What the audio callback costs the system: no system call, no sleep and no
// page fault over a thousand blocks of a groove (with the sequencer playing,
// its beats pulsing the controller light, and the controller-presence
// command on the way); and the shortcuts that skip
// idle stages change nothing in the output.
//
// System calls are caught with Linux's syscall user dispatch: while the
// selector byte blocks, any system call of this thread raises SIGSYS instead
// of entering the kernel; the handler counts it, lets it through and leaves
// the selector open until the next callback.

#include "plugin_test_support.h"
#include "engine/module_bench.h"
#include "engine/modules/delay_effects.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "core/module_instance.h"
#include "kernel/sequencer_player.h"
#include "kernel/vek_software_kernel.h"
#include "patterns/pattern_store.h"
#include "support/resident_pages.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <list>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

#ifndef PR_SET_SYSCALL_USER_DISPATCH
 #define PR_SET_SYSCALL_USER_DISPATCH 59
 #define PR_SYS_DISPATCH_OFF 0
 #define PR_SYS_DISPATCH_ON 1
#endif
#ifndef SYSCALL_DISPATCH_FILTER_ALLOW
 #define SYSCALL_DISPATCH_FILTER_ALLOW 0
 #define SYSCALL_DISPATCH_FILTER_BLOCK 1
#endif

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kNoteBase = 60;

// A groove on the kit: a kick, a snare, hats on every other block and a
// moving tom, each note held a few blocks.
// inBlock counts 32-frame blocks; the events land at inBase + their offset,
// kept inside a host block of inFrames.
void AddGrooveEvents (int inBlock, juce::MidiBuffer& ioMidi, int inBase = 0, int inFrames = 32)
{
    auto at = [inBase, inFrames] (int inOffset) { return std::min (inBase + inOffset, inFrames - 1); };
    auto note = [&ioMidi, at] (int inTrack, int inVelocity, int inOffset) {
        ioMidi.addEvent (juce::MidiMessage::noteOn (1, kNoteBase + inTrack, static_cast<juce::uint8> (inVelocity)), at (inOffset));
    };
    auto release = [&ioMidi, at] (int inTrack, int inOffset) {
        ioMidi.addEvent (juce::MidiMessage::noteOff (1, kNoteBase + inTrack), at (inOffset));
    };
    if (inBlock % 32 == 0)
        note (0, 120, 0);
    if (inBlock % 32 == 16)
        note (2, 110, 3);
    if (inBlock % 4 == 0)
        note (4, inBlock % 8 == 0 ? 100 : 60, 5);
    if (inBlock % 4 == 2)
        release (4, 1);
    if (inBlock % 12 == 6)
        note (5 + (inBlock / 12) % 11, 90, 7);
    if (inBlock % 12 == 10)
        release (5 + (inBlock / 12) % 11, 0);
    if (inBlock % 32 == 8)
        release (0, 0);
}

// At the device's pace the memory keeper's thread takes a round of the pools
// every 50 ms of audio (about 69 blocks of 32 frames); played this fast, the
// round is taken here, between the callbacks.
void KeepPoolsAtTheDevicesPace (juce::AudioProcessor& ioProcessor, int inBlock)
{
    constexpr int kBlocksPerRound = 69;
    if (inBlock % kBlocksPerRound != 0)
        return;
    if (auto* const processor = dynamic_cast<VekAudioProcessor*> (&ioProcessor))
        if (processor->GetKernel() != nullptr)
            processor->GetKernel()->GetMemoryKeeper().KeepPoolsNow();
}

// The groove's first inBlocks blocks, played to settle the instance.
void PlayGrooveBlocks (juce::AudioProcessor& ioProcessor, juce::AudioBuffer<float>& ioBuffer, juce::MidiBuffer& ioMidi, int inBlocks)
{
    for (int block = 0; block < inBlocks; ++block)
    {
        ioMidi.clear();
        AddGrooveEvents (block, ioMidi);
        KeepPoolsAtTheDevicesPace (ioProcessor, block);
        ioProcessor.processBlock (ioBuffer, ioMidi);
    }
}

// ---------------------------------------------------------------- counting

volatile char gSelector = SYSCALL_DISPATCH_FILTER_ALLOW;
volatile long gTrapped = 0;
volatile long gLastSyscall = -1;

void OnSigsys (int, siginfo_t* inInfo, void* inContext)
{
    ++gTrapped;
    gLastSyscall = inInfo->si_syscall;
    gSelector = SYSCALL_DISPATCH_FILTER_ALLOW; // open until the next callback
    auto* context = static_cast<ucontext_t*> (inContext);
    greg_t* const r = context->uc_mcontext.gregs;
    r[REG_RAX] = syscall (inInfo->si_syscall, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
}

// The sanitizers keep shadow pages of their own, first touched when the
// callback first reads memory another thread made resident: the page faults
// counted there are not ours.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kPageFaultsAreOurs = false;
#else
constexpr bool kPageFaultsAreOurs = true;
#endif

struct ThreadUsage
{
    long minorFaults = 0, majorFaults = 0, voluntary = 0, involuntary = 0;
    static ThreadUsage Now()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return { usage.ru_minflt, usage.ru_majflt, usage.ru_nvcsw, usage.ru_nivcsw };
    }
};

// Plays block inBlock of the groove; returns the page faults the callback took.
long PlayGrooveBlockCountingFaults (juce::AudioProcessor& ioProcessor, juce::AudioBuffer<float>& ioBuffer,
                                    juce::MidiBuffer& ioMidi, int inBlock)
{
    ioMidi.clear();
    AddGrooveEvents (inBlock, ioMidi);
    KeepPoolsAtTheDevicesPace (ioProcessor, inBlock);
    const ThreadUsage before = ThreadUsage::Now();
    ioProcessor.processBlock (ioBuffer, ioMidi);
    return ThreadUsage::Now().minorFaults - before.minorFaults;
}

TEST (EngineCost, TheGrooveMakesNoSystemCallNoSleepAndNoPageFault)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime defers signals and makes calls of its own.
    GTEST_SKIP() << "not counted under ThreadSanitizer";
#endif
    auto processor = MakeDevicePacedProcessor (32);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    processor->SetParameterFromSource (3147, 1.0f, ParameterSourceFlags::Make (false, true, false, false));
    // Warm up: the first blocks may touch the stack and tables for the first time.
    PlayGrooveBlocks (*processor, buffer, midi, 300);

    struct sigaction action {};
    action.sa_sigaction = &OnSigsys;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ (sigaction (SIGSYS, &action, &previous), 0);
    const bool dispatch = prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, 0, 0, &gSelector) == 0;
    if (dispatch)
    {
        // The trap sees a system call, and the call still works.
        gTrapped = 0;
        gSelector = SYSCALL_DISPATCH_FILTER_BLOCK;
        const pid_t self = static_cast<pid_t> (syscall (SYS_getpid));
        gSelector = SYSCALL_DISPATCH_FILTER_ALLOW;
        EXPECT_EQ (gTrapped, 1);
        EXPECT_EQ (self, getpid());
    }

    ThreadUsage total;
    long callsWithSyscalls = 0;
    long firstSyscall = -1;
    float peak = 0.0f;
    for (int block = 300; block < 1300; ++block)
    {
        midi.clear();
        AddGrooveEvents (block, midi);
        if (block == 600 || block == 1000)
        {
            KernelMessage presence;
            presence.Clear();
            presence.words[0] = 4;
            presence.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND, 33, 0, 0));
            EXPECT_TRUE (processor->GetKernel()->GetProxy().PostToKernelRaw (presence));
        }
        const ThreadUsage before = ThreadUsage::Now();
        gTrapped = 0;
        gSelector = SYSCALL_DISPATCH_FILTER_BLOCK;
        processor->processBlock (buffer, midi);
        gSelector = SYSCALL_DISPATCH_FILTER_ALLOW;
        const ThreadUsage after = ThreadUsage::Now();
        if (gTrapped > 0)
        {
            ++callsWithSyscalls;
            if (firstSyscall < 0)
                firstSyscall = gLastSyscall;
        }
        total.minorFaults += after.minorFaults - before.minorFaults;
        total.majorFaults += after.majorFaults - before.majorFaults;
        total.voluntary += after.voluntary - before.voluntary;
        total.involuntary += after.involuntary - before.involuntary;
        peak = std::max (peak, buffer.getMagnitude (0, 0, 32));
    }
    if (dispatch)
        prctl (PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, nullptr);
    sigaction (SIGSYS, &previous, nullptr);

    EXPECT_GT (peak, 0.01f) << "the groove sounded";
    EXPECT_EQ (total.minorFaults, 0) << "pages first touched inside the callback";
    EXPECT_EQ (total.majorFaults, 0);
    EXPECT_EQ (total.voluntary, 0) << "the callback slept or waited";
    if (dispatch)
        EXPECT_EQ (callsWithSyscalls, 0) << "first system call seen: " << firstSyscall;
    else
        std::printf ("syscall user dispatch unavailable here; system calls not counted\n");
    // Involuntary switches are the scheduler's (a shared machine preempts
    // any thread); they are shown, not judged.
    std::printf ("involuntary context switches over 1000 blocks: %ld\n", total.involuntary);
}

// A restored state swaps in the store its patterns were decoded into and
// gives the old one's pages back; recording then writes cells into patterns
// no thread has written yet, at both ends of the store, without a fault.
// One round of the memory keeper, as its own thread runs it every period:
// a switch to a pattern not resident yet lands after it.
void LetTheMemoryKeeperRun (VekAudioProcessor& ioProcessor)
{
    ioProcessor.GetKernel()->GetMemoryKeeper().KeepPatternsNow();
}

TEST (EngineCost, RecordingIntoARestoredStoreTakesNoPageFault)
{
    juce::MemoryBlock state;
    MakeDevicePacedProcessor (32)->getStateInformation (state);
    auto processor = MakeDevicePacedProcessor (32);
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto flags = ParameterSourceFlags::Make (false, true, false, false);
    processor->SetParameterFromSource (kParam_SwitchInstantly, 1.0f, flags);
    processor->SetParameterFromSource (kParam_PlayState, 1.0f, flags);
    processor->SetParameterFromSource (kParam_Record, 1.0f, flags);
    processor->SetParameterFromSource (kParam_RollerBypass, 1.0f, flags); // host notes record too
    PlayGrooveBlocks (*processor, buffer, midi, 300);
    // Notes are recorded once the recording's undo snapshot is taken. At the
    // device's pace that is a few blocks in; played this fast on a loaded
    // machine, the copier thread may still be at it when the first pattern
    // would be recorded.
    VekPatternInfoCopier& copier = processor->GetKernel()->GetPatternInfoCopier();
    for (int wait = 0; wait < 2000 && copier.IsPending(); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_FALSE (copier.IsPending()) << "the recording's snapshot was never taken";

    struct Target { int block, bank, pattern; };
    const Target targets[] = { { 300, 3, 15 }, { 650, 2, 7 }, { 1000, 0, 1 } };
    long minorFaults = 0;
    for (int block = 300; block < 1300; ++block)
    {
        for (const Target& t : targets)
        {
            if (block == t.block)
            {
                processor->SetParameterFromSource (kParam_NextBank, static_cast<float> (t.bank), flags);
                processor->SetParameterFromSource (kParam_NextPattern, static_cast<float> (t.pattern), flags);
            }
            if (block == t.block + 1)
                LetTheMemoryKeeperRun (*processor);
        }
        minorFaults += PlayGrooveBlockCountingFaults (*processor, buffer, midi, block);
    }
    if (kPageFaultsAreOurs)
        EXPECT_EQ (minorFaults, 0) << "pages first touched inside the callback";

    const PatternStore* store = processor->GetPatternStore();
    ASSERT_NE (store, nullptr);
    for (const Target& t : targets)
        EXPECT_FALSE (IsPatternEmpty (*store, t.bank, t.pattern)) << "recorded into " << t.bank << "/" << t.pattern;
}

// Effects that take delay lines and large pool blocks, posted while the
// groove plays (as the GUI posts a return or master effect), find their
// memory made resident by the posting thread: binding them and running them
// faults no page in inside the callback.
TEST (EngineCost, EffectsPostedWhilePlayingTakeNoPageFault)
{
    auto processor = MakeDevicePacedProcessor (32);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    PlayGrooveBlocks (*processor, buffer, midi, 300);
    VekSoftwareKernel& kernel = *processor->GetKernel();
    const size_t residentBefore = kernel.GetDelaySlots().GetResidentBytes();
    // The groove has no delay effect: none of the delay memory is resident yet.
    EXPECT_EQ (residentBefore, 0u);
    EXPECT_EQ (test::ResidentBytes (kernel.GetDelaySlots().GetArena(), kDelayArenaBytes), 0u);
    EXPECT_EQ (kernel.GetGlobals()->mDelayBlockPool->GetCommittedBytes(), 0u);
    auto post = [&] (int inInstance, int32_t inType) {
        std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord (inType, kRawParameterMax, 0);
        std::vector<uint8_t> record (kEffectRecordBytes, 0);
        InitModuleInstance (record.data(), 0, 1164 + inInstance, nullptr);
        ASSERT_TRUE (ModuleBench::RunRecordLoader (&Effect_LoadRecord, stored, record.data(), nullptr));
        ASSERT_TRUE (kernel.GetProxy().PostModuleRecord (0, kModuleLevel_KERNEL, kModuleTypeId_EFFECT, inInstance,
                                                         record.data(), kEffectRecordBytes, false));
    };
    // More than the reserves hold: two delays, a chorus, a reverb, a plate,
    // then a reverb whose lines come from the block pool.
    struct Posted { int block, instance; int32_t type; };
    const Posted posts[] = { { 300, 0, kModuleTypeId_DELAY }, { 300, 1, kModuleTypeId_REVERB },
                             { 300, 2, kModuleTypeId_DELAY }, { 300, 3, kModuleTypeId_PLATE_REVERB },
                             { 700, 1, kModuleTypeId_CHORUS }, { 1000, 2, kModuleTypeId_REVERB2 } };
    long minorFaults = 0;
    for (int block = 300; block < 1300; ++block)
    {
        for (const Posted& p : posts)
            if (block == p.block)
                post (p.instance, p.type);
        minorFaults += PlayGrooveBlockCountingFaults (*processor, buffer, midi, block);
    }
    if (kPageFaultsAreOurs)
        EXPECT_EQ (minorFaults, 0) << "pages first touched inside the callback";

    // Each effect got its memory (none was refused and left silent).
    DelaySlotTable& slots = kernel.GetDelaySlots();
    EXPECT_EQ (slots.GetGroupCount (kDelaySlotType_LONG, 0), 2) << "the second delay gave way to the reverb";
    EXPECT_LT (kernel.GetGlobals()->mDelayBlockPool->GetFreeBlockCount(), kDelayPoolBlockCount);
    EXPECT_EQ (slots.GetGroupCount (kDelaySlotType_SHORT, 0), 4);
    EXPECT_EQ (slots.GetGroupCount (kDelaySlotType_REVERB, 0), 0) << "the reverb gave way to the chorus";
    const ModuleInstancePools* pools = kernel.GetGlobals()->mModuleInstancePools;
    const int plate = GetModuleInstancePoolIndex (kModuleTypeId_PLATE_REVERB);
    EXPECT_EQ (pools->mPools[plate]->GetFreeCount(), pools->mPools[plate]->GetBlockCount() - 1);
    EXPECT_GT (slots.GetResidentBytes(), residentBefore);
}

// While every insert slot carries its pass-through, the insert effect pool
// is resident only in its blocks' heads. Effects posted while the groove
// plays find their blocks made resident by the posting thread: they take no
// page fault inside the callback and render bit for bit as with the pool
// resident whole from the start.
TEST (EngineCost, InsertEffectsPostedIntoThePoolsHeadsRenderAsWithTheWholePoolResident)
{
    auto heads = MakeDevicePacedProcessor (32);
    auto whole = MakeDevicePacedProcessor (32);
    ModuleInstancePools* const headPools = heads->GetKernel()->GetGlobals()->mModuleInstancePools;
    ModuleInstancePools* const wholePools = whole->GetKernel()->GetGlobals()->mModuleInstancePools;
    PrepareModuleInstances (wholePools, kModuleTypeId_COMPRESSOR, 1); // a whole block's type: every block whole
    const BlockPool& effects = *headPools->mPools[kInsertEffectInstancePool];
    const size_t poolBytes = static_cast<size_t> (effects.GetBlockSize()) * static_cast<size_t> (effects.GetBlockCount());
    const size_t page = ReservedRegion::GetPageBytes();
    EXPECT_LE (test::ResidentBytes (headPools->mArenas[kInsertEffectInstancePool], poolBytes),
               2 * page * static_cast<size_t> (effects.GetBlockCount()))
        << "the pass-throughs need only their blocks' heads";
    EXPECT_EQ (effects.GetFreeCount(), 0) << "every block carries a slot's pass-through";
    EXPECT_EQ (test::ResidentBytes (wholePools->mArenas[kInsertEffectInstancePool], poolBytes),
               (poolBytes + page - 1) / page * page);

    auto post = [] (VekAudioProcessor& ioProcessor, int inInstance, int32_t inType) {
        std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord (inType, kRawParameterMax, 0);
        std::vector<uint8_t> record (kEffectRecordBytes, 0);
        InitModuleInstance (record.data(), 0, 1164 + inInstance, nullptr);
        ASSERT_TRUE (ModuleBench::RunRecordLoader (&Effect_LoadRecord, stored, record.data(), nullptr));
        ASSERT_TRUE (ioProcessor.GetKernel()->GetProxy().PostModuleRecord (
            0, kModuleLevel_KERNEL, kModuleTypeId_EFFECT, inInstance, record.data(), kEffectRecordBytes, false));
    };
    struct Posted { int block, instance; int32_t type; };
    const Posted posts[] = { { 200, 0, kModuleTypeId_COMPRESSOR }, { 500, 2, kModuleTypeId_DELAY },
                             { 800, 0, kModuleTypeId_DISTORTION }, { 900, 1, kModuleTypeId_BIT_CRUSHER } };
    juce::AudioBuffer<float> a (34, 32), b (34, 32);
    juce::MidiBuffer midiA, midiB;
    long minorFaults = 0;
    int mismatches = 0;
    bool sounded = false;
    for (int block = 0; block < 1400; ++block)
    {
        for (const Posted& p : posts)
            if (block == p.block)
            {
                post (*heads, p.instance, p.type);
                post (*whole, p.instance, p.type);
            }
        const long faults = PlayGrooveBlockCountingFaults (*heads, a, midiA, block);
        if (block >= 100) // the groove's own first touches come before
            minorFaults += faults;
        PlayGrooveBlockCountingFaults (*whole, b, midiB, block);
        for (int c = 0; c < 34; ++c)
        {
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * 32) != 0)
                ++mismatches;
            sounded = sounded || a.getMagnitude (c, 0, 32) > 0.01f;
        }
    }
    if (kPageFaultsAreOurs)
        EXPECT_EQ (minorFaults, 0) << "pages first touched inside the callback";
    EXPECT_TRUE (sounded);
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (test::ResidentBytes (headPools->mArenas[kInsertEffectInstancePool], poolBytes),
               (poolBytes + page - 1) / page * page)
        << "the posted effects made every block resident whole";
}

// ---------------------------------------------------------------- shortcuts

#if defined(__SSE2__)
// The callback runs with flush-to-zero and denormals-are-zero, and hands the
// host's own floating-point mode back as it found it, with or without them.
TEST (EngineCost, TheCallbackGivesTheHostsFloatingPointModeBack)
{
    auto processor = MakeDevicePacedProcessor (32);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    const unsigned saved = _mm_getcsr();
    for (const unsigned host : { saved & ~0x8040u, saved | 0x8040u })
    {
        _mm_setcsr (host);
        for (int block = 0; block < 40; ++block)
        {
            midi.clear();
            AddGrooveEvents (block, midi);
            processor->processBlock (buffer, midi);
            ASSERT_EQ (_mm_getcsr(), host) << "block " << block;
        }
    }
    _mm_setcsr (saved);
}
#endif

TEST (EngineCost, SkippingIdleStagesLeavesEveryOutputBitIdentical)
{
    for (const int hostBlock : { 32, 100 })
    {
        auto fast = MakeDevicePacedProcessor (hostBlock);
        auto full = MakeDevicePacedProcessor (hostBlock);
        full->GetKernel()->SetIdleStageSkipping (false);
        // One instrument's low-pass half closed: its pair filter runs while
        // the others are only split.
        for (auto* p : { fast.get(), full.get() })
            p->GetUIEventManager()->SetParameter (191 + 5, 0.4f, true);

        juce::AudioBuffer<float> a (34, hostBlock), b (34, hostBlock);
        juce::MidiBuffer midiA, midiB;
        bool sounded = false;
        int mismatches = 0;
        // Long enough for voices to end and programs to fall idle again.
        const int calls = 2400 * 32 / hostBlock;
        for (int call = 0; call < calls; ++call)
        {
            midiA.clear();
            const int start = call * hostBlock;
            for (int block = (start + 31) / 32; block * 32 < start + hostBlock && block < 1600; ++block)
                AddGrooveEvents (block, midiA, block * 32 - start, hostBlock);
            midiB = midiA;
            fast->processBlock (a, midiA);
            full->processBlock (b, midiB);
            for (int c = 0; c < 34; ++c)
            {
                if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (hostBlock)) != 0)
                    ++mismatches;
                sounded = sounded || a.getMagnitude (c, 0, hostBlock) > 0.01f;
            }
        }
        EXPECT_TRUE (sounded);
        EXPECT_EQ (mismatches, 0) << "host block " << hostBlock;
    }
}

// An instance falls silent and its mix rests, then wakes up: to a host
// note, to the transport starting and stopping, to a tempo change, to host
// automation of a level and of a send, to a delay tail on a return that
// rings out and is bypassed. Whatever wakes it, the output is the one the
// instance renders without ever resting, bit for bit, and the mix did rest
// between the events, with the transport standing and running.
TEST (EngineCost, AMixAtRestWakesUpBitIdenticalToOneThatNeverRests)
{
    constexpr int kLevel0 = 39, kReturn2Level = 56, kSend2Of0 = 89, kBypassAllEffects = 3798;
    constexpr int kBlocks = 4200;
    for (const int hostBlock : { 32, 100 })
    {
        SCOPED_TRACE (hostBlock);
        auto fast = MakeDevicePacedProcessor (hostBlock);
        auto full = MakeDevicePacedProcessor (hostBlock);
        full->GetKernel()->SetIdleStageSkipping (false);
        ScriptedTempoHead heads[2];
        fast->setPlayHead (&heads[0]);
        full->setPlayHead (&heads[1]);
        juce::AudioBuffer<float> a (34, hostBlock), b (34, hostBlock);
        juce::MidiBuffer midiA, midiB;

        struct Step { int block; int what; };
        enum { kNote, kStart, kStop, kTempo, kLevel, kSend, kDelay, kBypass, kTempoFast };
        const Step steps[] = { { 300, kNote }, { 700, kStart }, { 1000, kNote }, { 1300, kTempo }, { 1500, kStop },
                               { 1700, kLevel }, { 1900, kTempoFast }, { 2000, kDelay }, { 2300, kSend },
                               { 2400, kNote }, { 3300, kBypass }, { 3700, kNote } };
        uint32_t restBefore = 0;
        std::vector<uint32_t> restedBetween;
        int mismatches = 0;
        bool sounded = false;
        const int calls = kBlocks * 32 / hostBlock;
        size_t nextStep = 0;
        for (int call = 0; call < calls; ++call)
        {
            const int start = call * hostBlock;
            midiA.clear();
            for (; nextStep < std::size (steps) && steps[nextStep].block * 32 < start + hostBlock; ++nextStep)
            {
                restedBetween.push_back (fast->GetKernel()->GetBlocksAtRest() - restBefore);
                restBefore = fast->GetKernel()->GetBlocksAtRest();
                const int offset = std::max (0, steps[nextStep].block * 32 - start);
                for (auto* p : { fast.get(), full.get() })
                {
                    ScriptedTempoHead& head = heads[p == fast.get() ? 0 : 1];
                    switch (steps[nextStep].what)
                    {
                        case kNote:
                            break;
                        case kStart: head.playing = true; break;
                        case kStop: head.playing = false; break;
                        case kTempo: head.bpm = 97.0; break;
                        case kTempoFast: head.bpm = 140.0; break;
                        case kLevel: p->SetHostParameter (kLevel0, 0.6f); break;
                        case kSend:
                            p->SetHostParameter (kReturn2Level, 0.8f);
                            p->SetHostParameter (kSend2Of0, 1.0f);
                            break;
                        case kDelay:
                        {
                            std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord (kModuleTypeId_DELAY, kRawParameterMax, 0);
                            ModuleBench::PutStoredWord (&stored, kEffectStoredCarriedFirstWord + 9, 4000);
                            ModuleBench::PutStoredWord (&stored, kEffectStoredCarriedFirstWord + 11, 3000);
                            std::vector<uint8_t> record (kEffectRecordBytes, 0);
                            InitModuleInstance (record.data(), 0, 1164 + 3, nullptr);
                            ASSERT_TRUE (ModuleBench::RunRecordLoader (&Effect_LoadRecord, stored, record.data(), nullptr));
                            ASSERT_TRUE (p->GetKernel()->GetProxy().PostModuleRecord (0, kModuleLevel_KERNEL, kModuleTypeId_EFFECT, 3,
                                                                                      record.data(), kEffectRecordBytes, false));
                            break;
                        }
                        case kBypass: p->GetUIEventManager()->SetParameter (kBypassAllEffects, 1.0f, true); break;
                    }
                }
                if (steps[nextStep].what == kNote)
                {
                    midiA.addEvent (juce::MidiMessage::noteOn (1, kNoteBase, static_cast<juce::uint8> (110)), offset);
                    midiA.addEvent (juce::MidiMessage::noteOff (1, kNoteBase), std::min (hostBlock - 1, offset + 20));
                }
            }
            mismatches += ProcessBothAndCompare (*fast, *full, a, b, midiA, midiB, heads, hostBlock, sounded);
        }
        restedBetween.push_back (fast->GetKernel()->GetBlocksAtRest() - restBefore);
        EXPECT_TRUE (sounded);
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (full->GetKernel()->GetBlocksAtRest(), 0u);
        // Before the first note, while the transport runs, after it stops,
        // and once the bypassed delay has faded.
        ASSERT_EQ (restedBetween.size(), std::size (steps) + 1);
        for (const size_t gap : { size_t { 0 }, size_t { 2 }, size_t { 5 }, size_t { 11 }, size_t { 12 } })
            EXPECT_GT (restedBetween[gap], 50u) << "before step " << gap;
    }
}

// Every route that makes a pattern current while the sequencer plays, each
// to a pattern nothing has used: the switch lands, and neither the switch
// nor playing the new pattern faults a page in inside the callback. (A store
// that keeps only the patterns in use resident must bring the target in
// before any of these routes reaches it.)
TEST (EngineCost, SwitchingToAPatternNeverUsedTakesNoPageFault)
{
    constexpr int kSongPosition = 3145;
    const auto flags = ParameterSourceFlags::Make (false, true, false, false);
    struct Route
    {
        enum Way { kPads, kHost, kSong };
        const char* name;
        Way way;
        bool instant;
        int bank, pattern;   // where the route goes first
        int songBank = -1, songPattern = -1; // the chain's next entry
    };
    const Route routes[] = {
        { "the pads' next pattern, instant", Route::kPads, true, 1, 9 },
        { "the pads' next pattern, at the pattern end", Route::kPads, false, 2, 4 },
        { "the host's bank and pattern", Route::kHost, false, 3, 11 },
        { "the song chain, started and stepped", Route::kSong, false, 2, 13, 1, 6 },
    };
    for (const Route& route : routes)
    {
        SCOPED_TRACE (route.name);
        auto processor = MakeDevicePacedProcessor (32);
        PatternStore* store = processor->GetPatternStore();
        ASSERT_NE (store, nullptr);
        SequencerPlayer* player = processor->GetKernel()->GetSequencer();
        ASSERT_NE (player, nullptr);
        if (route.way == Route::kSong)
        {
            SetSongEntry (*store, 0, route.bank * kPatternsPerBank + route.pattern);
            SetSongEntry (*store, 1, route.songBank * kPatternsPerBank + route.songPattern);
            SetSongLength (*store, 2);
        }
        processor->SetParameterFromSource (kParam_SwitchInstantly, route.instant ? 1.0f : 0.0f, flags);
        processor->SetParameterFromSource (kParam_PlayState, 1.0f, flags);
        juce::AudioBuffer<float> buffer (34, 32);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        PlayGrooveBlocks (*processor, buffer, midi, 300);
        ASSERT_EQ (player->GetBank() * kPatternsPerBank + player->GetPattern(), 0);
        EXPECT_FALSE (IsPatternResident (*store, route.bank, route.pattern)) << "an unused pattern costs no memory";

        // Hosts send automation on the audio thread: the trigger is counted too.
        const ThreadUsage beforeTrigger = ThreadUsage::Now();
        if (route.way == Route::kSong)
        {
            processor->SetParameterFromSource (kSongPosition, 0.0f, flags);
            processor->SetParameterFromSource (kParam_SongMode, 1.0f, flags);
        }
        else if (route.way == Route::kPads)
        {
            processor->SetParameterFromSource (kParam_NextBank, static_cast<float> (route.bank), flags);
            processor->SetParameterFromSource (kParam_NextPattern, static_cast<float> (route.pattern), flags);
        }
        else
        {
            processor->SetParameterFromSource (kParam_Bank, static_cast<float> (route.bank), flags);
            processor->SetParameterFromSource (kParam_Pattern, static_cast<float> (route.pattern), flags);
        }

        // A 16-step pattern lasts 2 s at 120 BPM: long enough for a switch
        // at its end and, in song mode, the chain's next entry after that.
        // A switch to a pattern not resident waits for it and the current
        // pattern plays on: the instant one lands in the first block after
        // the keeper's round, the others at their pattern start as before.
        long minorFaults = ThreadUsage::Now().minorFaults - beforeTrigger.minorFaults;
        minorFaults += PlayGrooveBlockCountingFaults (*processor, buffer, midi, 300);
        LetTheMemoryKeeperRun (*processor);
        EXPECT_TRUE (IsPatternResident (*store, route.bank, route.pattern));
        bool reachedFirst = false, reachedSecond = false;
        int firstBlock = -1;
        for (int block = 301; block < 300 + 9000; ++block)
        {
            minorFaults += PlayGrooveBlockCountingFaults (*processor, buffer, midi, block);
            const int bank = player->GetBank(), pattern = player->GetPattern();
            if (! reachedFirst && bank == route.bank && pattern == route.pattern)
                firstBlock = block;
            reachedFirst = reachedFirst || (bank == route.bank && pattern == route.pattern);
            reachedSecond = reachedSecond || (bank == route.songBank && pattern == route.songPattern);
        }
        EXPECT_TRUE (reachedFirst) << "now at " << player->GetBank() << "/" << player->GetPattern();
        if (route.instant)
            EXPECT_EQ (firstBlock, 301) << "the instant switch lands at the first block once resident";
        if (route.way == Route::kSong)
            EXPECT_TRUE (reachedSecond) << "now at " << player->GetBank() << "/" << player->GetPattern();
        if (kPageFaultsAreOurs)
            EXPECT_EQ (minorFaults, 0) << "pages first touched inside the callback";
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Rendering offline, faster than real time, a switch does not wait for the
// memory keeper's timer: it lands in the block it always did, and its
// pattern is made resident before the next block.
TEST (EngineCost, OfflineASwitchToAnUnusedPatternLandsInTheNextBlock)
{
    const auto flags = ParameterSourceFlags::Make (false, true, false, false);
    auto processor = MakeDevicePacedProcessor (32);
    processor->setNonRealtime (true);
    PatternStore* store = processor->GetPatternStore();
    SequencerPlayer* player = processor->GetKernel()->GetSequencer();
    processor->SetParameterFromSource (kParam_SwitchInstantly, 1.0f, flags);
    processor->SetParameterFromSource (kParam_PlayState, 1.0f, flags);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    PlayGrooveBlocks (*processor, buffer, midi, 8);
    ASSERT_FALSE (IsPatternResident (*store, 3, 6));
    processor->SetParameterFromSource (kParam_NextBank, 3.0f, flags);
    processor->SetParameterFromSource (kParam_NextPattern, 6.0f, flags);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (player->GetBank() * kPatternsPerBank + player->GetPattern(), 3 * kPatternsPerBank + 6);
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (IsPatternResident (*store, 3, 6)) << "asked for all the same";
}

// Steps written from the message thread into patterns nothing has used, one
// made resident first through the writers' helper and one written without
// it (the page table still shows it), are saved; an instance restored from
// the save holds the same store and plays both patterns.
TEST (EngineCost, PatternsWrittenIntoAnUntouchedStoreAreSavedAndPlayAfterARestore)
{
    const auto flags = ParameterSourceFlags::Make (false, true, false, false);
    auto source = MakeDevicePacedProcessor (32);
    PatternStore* store = source->GetPatternStore();
    ASSERT_NE (store, nullptr);
    ASSERT_FALSE (IsPatternResident (*store, 1, 3));
    ASSERT_FALSE (IsPatternResident (*store, 2, 5));
    MakeResidentForWrite (*store, 1, 3);
    for (int step = 0; step < 16; step += 4)
    {
        SetStepVelocity (*store, 1, 3, step, 0, 110);
        SetStepVelocity (*store, 2, 5, step + 2, 2, 90);
    }
    SetStepCutoff (*store, 2, 5, 2, 6, 0, 0.3f);
    UpdateStepChannelMask (*store, 2, 5, 2, 6, uint64_t {1} << kMotionChannel_CUTOFF, 0.3f);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    auto restored = MakeDevicePacedProcessor (32);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    PatternStore* restoredStore = restored->GetPatternStore();
    ASSERT_NE (restoredStore, nullptr);
    EXPECT_TRUE (IsPatternResident (*restoredStore, 2, 5)) << "the restore makes what it writes resident";
    EXPECT_FALSE (IsPatternResident (*restoredStore, 3, 9)) << "and leaves unused patterns as they were";

    const auto play = [&] (VekAudioProcessor& ioProcessor, int inBank, int inPattern) {
        juce::AudioBuffer<float> buffer (34, 32);
        juce::MidiBuffer midi;
        ioProcessor.SetParameterFromSource (kParam_PlayState, 0.0f, flags);
        ioProcessor.SetParameterFromSource (kParam_NextBank, static_cast<float> (inBank), flags);
        ioProcessor.SetParameterFromSource (kParam_NextPattern, static_cast<float> (inPattern), flags);
        ioProcessor.processBlock (buffer, midi);
        LetTheMemoryKeeperRun (ioProcessor);
        ioProcessor.processBlock (buffer, midi);
        SequencerPlayer* player = ioProcessor.GetKernel()->GetSequencer();
        EXPECT_EQ (player->GetBank() * kPatternsPerBank + player->GetPattern(), inBank * kPatternsPerBank + inPattern);
        ioProcessor.SetParameterFromSource (kParam_PlayState, 1.0f, flags);
        std::vector<float> out;
        for (int block = 0; block < 700; ++block)
        {
            buffer.clear();
            ioProcessor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 32);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 32);
        }
        return out;
    };
    const auto peak = [] (const std::vector<float>& inSamples) {
        float most = 0.0f;
        for (float sample : inSamples)
            most = std::max (most, std::abs (sample));
        return most;
    };
    EXPECT_EQ (peak (play (*restored, 3, 9)), 0.0f) << "an unused pattern plays silence";
    for (const auto& [bank, pattern] : { std::pair<int, int> { 1, 3 }, std::pair<int, int> { 2, 5 } })
    {
        SCOPED_TRACE (testing::Message() << bank << "/" << pattern);
        EXPECT_GT (peak (play (*source, bank, pattern)), 0.01f) << "the written steps sound";
        EXPECT_GT (peak (play (*restored, bank, pattern)), 0.01f) << "and sound after the restore";
    }
    EXPECT_EQ (std::memcmp (store, restoredStore, sizeof (PatternStore)), 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

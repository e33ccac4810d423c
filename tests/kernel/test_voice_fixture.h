/*
 * A KernelRig joins the globals, pools, voice area, ring, programs and scheduler so that a test
 * can build an instrument, start a program and step it one block at a time. In Block the scheduler
 * runs for the running programs, then the voices are rendered, and Dispatch turns the words queued
 * in the ring into calls on programs and voices. The fake modules report into one process-wide
 * ModuleLog, which also steers them. That log and the module instance pools are shared by all rigs
 * and reset by each new one, so only one rig may be alive at a time.
 */
#pragma once

// A small kernel for the voice, note and scheduler tests: globals, pin and
// module pools, the voice area, programs, the event ring and the scheduler,
// with fake module kernels that log what runs, and the dispatch and render
// steps the kernel performs around the scheduler.

#include "core/kernel_event_ring.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "engine/program/program_base.h"
#include "kernel/track_scheduler.h"
#include "engine/program/voice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace voice_test
{

using namespace CORVANE_ZELKO_NUVO;

// Blocks of the test instrument.
constexpr int kOscBlock = 1;
constexpr int kEnvBlock = 14;
constexpr int kVcaBlock = 20;
constexpr int kLfoBlock = 22;

// Both a record and a control panel: the fakes write the counts and the last note, while a test
// sets mAbortType and mEnvelopeActive to change what the fakes do.
struct ModuleLog
{
    // Module types in the order they were processed. Only the first mCount entries are valid,
    // since Clear leaves the old ones in place.
    int mTypes[64] = {};
    int mCount = 0;
    int mBinds = 0;
    int mAbortType = -1; // a type whose process sets the abort flag
    bool mEnvelopeActive = false;
    int mLastKeyboardNote = -1;
    int mLastKeyboardVelocity = -1;

    // Resets the two counters only. The abort type, envelope answer and last keyboard note
    // survive, so a test can clear the log in mid-run without losing its settings.
    void Clear()
    {
        mCount = 0;
        mBinds = 0;
    }
};

// The static in an inline function is one object for the whole binary, so fakes and tests in
// different source files see the same log.
inline ModuleLog& Log()
{
    static ModuleLog log;
    return log;
}

// With 8-byte pointers the slots start 16 bytes after the ModuleInstance header. Slot 0 is left
// and slot 1 is right, and the instance's block must have room for both behind the pins.
inline float** VcaMixSlots(ModuleInstance* inInstance)
{
    // The fake keeps the two mix buffers after the Vca's two pins.
    return reinterpret_cast<float**>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance)
                                     + 2 * sizeof(PinBuffer*));
}

// Adds a bind count to the common binding, so a test can tell whether a step bound modules again
// or reused them.
inline int32_t FakeBind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoice, int32_t inType,
                        KernelGlobals* inGlobals)
{
    BindModuleCommon(ioInstance, inRecord, inVoice, inType, inGlobals);
    ++Log().mBinds;
    return 0;
}

// Ignores the connections and pins passed in and reaches its output through the instance itself,
// so what it writes depends only on the module type and the log.
inline int32_t FakeProcess(ModuleInstance* ioInstance, const Connection*, PinBuffer* const*, const int32_t*)
{
    ModuleLog& log = Log();
    const int type = GetModuleInstanceType(ioInstance);
    // Recording stops at 64 entries and mCount stays there, so a longer run needs a Clear in
    // between to be counted.
    if (log.mCount < 64)
        log.mTypes[log.mCount++] = type;
    if (type == kModuleTypeId_OSCILLATOR)
    {
        if (PinBuffer* const out = GetModulePin(ioInstance, 0))
            FillPinBuffer(out, 0.25f);
    }
    if (type == kModuleTypeId_VCA)
    {
        float** const mix = VcaMixSlots(ioInstance);
        for (int side = 0; side < 2; ++side)
        {
            if (mix[side] != nullptr)
            {
                // Adds instead of overwriting, so the level shows how often a Vca ran: one pass
                // over a zeroed buffer leaves 1.0 in each frame, two passes leave 2.0.
                for (int i = 0; i < kKernelBlockFrames; ++i)
                    mix[side][i] += 1.0f;
            }
        }
    }
    // The abort is signalled through the globals alone. The module has already done its own work
    // by then, and the return value stays 0.
    if (type == log.mAbortType && ioInstance->mGlobals != nullptr)
        ioInstance->mGlobals->mAbortFlag = -1;
    return 0;
}

// Registers once per process. The hooks call Log() each time they run, so they follow the resets
// made by later rigs without being registered again.
inline void RegisterFakes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ModuleOperations operations;
    operations.mBind = &FakeBind;
    operations.mProcess = &FakeProcess;
    for (int type : {kModuleTypeId_KEYBOARD, kModuleTypeId_OSCILLATOR, kModuleTypeId_ENVELOPE, kModuleTypeId_VCA,
                     kModuleTypeId_LFO})
        RegisterModuleOperations(type, operations);
    VoiceModuleHooks hooks;
    hooks.mKeyboardNoteOn = [](ModuleInstance*, int32_t inNote, int32_t inVelocity) {
        Log().mLastKeyboardNote = inNote;
        Log().mLastKeyboardVelocity = inVelocity;
    };
    // Stands in for the keyboard's gate by filling the whole of pin 0 with the value; the voice
    // argument plays no part.
    hooks.mKeyboardSetGates = [](ModuleInstance* ioInstance, int32_t, float inValue) {
        if (PinBuffer* const trig = GetModulePin(ioInstance, 0))
            FillPinBuffer(trig, inValue);
    };
    hooks.mIsEnvelopeActive = [](const ModuleInstance*) { return Log().mEnvelopeActive; };
    hooks.mSetAmplifierMixBuffers = [](ModuleInstance* ioInstance, float* inLeft, float* inRight) {
        VcaMixSlots(ioInstance)[0] = inLeft;
        VcaMixSlots(ioInstance)[1] = inRight;
    };
    RegisterVoiceModuleHooks(hooks);
}

// A null instance gives -1, so a test can compare the mode without checking the pointer first.
inline int ModeByte(const ModuleInstance* inInstance)
{
    return inInstance != nullptr ? static_cast<int>(inInstance->mPackedWord & kModuleModeMask) : -1;
}

// The pools are large: one set per test binary, checked empty between tests.
inline ModuleInstancePools& SharedPools()
{
    static ModuleInstancePools pools;
    // Runs on the first call only, after the pools above exist. The check below is repeated on
    // each call, so a failed creation is reported in each test that uses the pools.
    static bool made = CreateModuleInstancePools(&pools);
    EXPECT_TRUE(made);
    return pools;
}

// Free counts of the pools at one moment. Comparing a snapshot from before a step with one from
// after shows whether everything taken was given back.
struct PoolCounts
{
    int mAudio = 0;
    int mControl = 0;
    int mBlocks[kKernelModuleInstancePoolCount] = {};

    bool operator==(const PoolCounts& inOther) const
    {
        return mAudio == inOther.mAudio && mControl == inOther.mControl
               && std::memcmp(mBlocks, inOther.mBlocks, sizeof(mBlocks)) == 0;
    }
};

class KernelRig
{
public:
    static constexpr int kPrograms = 4;

    KernelRig()
    {
        RegisterFakes();
        // Assigns into the existing object, so references already obtained from Log() stay valid.
        Log() = ModuleLog();
        globals = std::make_unique<KernelGlobals>();
        pins = std::make_unique<PinBufferPool>();
        pools = &SharedPools();
        // The pools outlive the rig, so blocks still held when the previous test ended are taken
        // back here.
        for (BlockPool* pool : pools->mPools)
            pool->Reset();
        globals->mPinBufferPool = pins.get();
        globals->mModuleInstancePools = pools;
        SetVoiceValueTables(globals.get(), voiceValues[0], voiceValues[1]);
        voices = std::make_unique<VoiceArea>();
        voices->Init(globals.get(), pools);
        ring = std::make_unique<KernelEventRing>();
        // Programs are given the voice array and the globals, so both must be set up before this
        // loop.
        for (int p = 0; p < kPrograms; ++p)
        {
            programs[p] = std::make_unique<Program>(globals.get());
            programs[p]->Init(p, voices->mVoices, kKernelVoiceCount, globals.get(), pools, 0);
            globals->mPrograms[p] = programs[p].get();
        }
        scheduler.Init(globals.get(), voices.get(), ring.get());
    }

    // Members are destroyed in reverse order, programs before globals, so the table is cleared
    // first to keep it from holding dangling pointers meanwhile.
    ~KernelRig()
    {
        for (int p = 0; p < kPrograms; ++p)
            globals->mPrograms[p] = nullptr;
    }

    Program& P(int inIndex) { return *programs[inIndex]; }
    Voice& V(int inIndex) { return voices->mVoices[inIndex]; }
    VoiceList& List() { return voices->mList; }

    PoolCounts Counts() const
    {
        PoolCounts counts;
        counts.mAudio = pins->mAudioFreeCount;
        counts.mControl = pins->mControlFreeCount;
        for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
            counts.mBlocks[pool] = pools->mPools[pool]->GetFreeCount();
        return counts;
    }

    // Keyboard gate -> envelope -> Vca level; oscillator -> Vca audio; an
    // Lfo into the oscillator's FM.
    void BuildInstrument(int inProgram, bool inWithLfo = true)
    {
        Program& program = P(inProgram);
        for (int block : {kKeyboardBlock, kOscBlock, kEnvBlock, kVcaBlock, kLfoBlock})
            InitModuleInstance(program.GetModuleRecord(block), inProgram + 1, block, globals.get());
        ConnectionManager& manager = program.GetConnectionManager();
        // A negative result makes the ASSERT leave this function, but not the test that called it,
        // which goes on with a partly wired program.
        ASSERT_GE(manager.AddConnection(kPinKind_TRIGGER, kKeyboardBlock, 0, 0, kEnvBlock, 0, 16256, 0, 0), 0);
        ASSERT_GE(manager.AddConnection(kPinKind_ENVELOPE_LEVEL, kEnvBlock, 0, 0, kVcaBlock, 1, 16256, 0, 0), 0);
        ASSERT_GE(manager.AddConnection(kPinKind_AUDIO, kOscBlock, 0, 0, kVcaBlock, 0, 16256, 0, 0), 0);
        // Without the Lfo connection the Lfo record is still initialised; it just feeds nothing.
        if (inWithLfo)
        {
            ASSERT_GE(manager.AddConnection(kPinKind_CONTROL, kLfoBlock, 0, 0, kOscBlock, 0, 8000, 0, 0), 0);
        }
        // Must follow the last AddConnection so that the counts include it.
        program.CountRecordConnections();
    }

    // Takes a snapshot straight after the start, because Block takes its own only at the end and
    // the first block would otherwise schedule from an older one.
    void StartProgram(int inProgram)
    {
        ASSERT_EQ(P(inProgram).Start(nullptr, work[inProgram], nullptr), 0);
        scheduler.TakeAvailabilitySnapshot();
    }

    // Builds the word from zero, so each call also clears the mode fields not named here.
    void SetMode(int inProgram, int inVoiceMode, int inVoicesPerNote = 1, bool inLegato = false)
    {
        uint32_t word = SetBitField(0, static_cast<uint32_t>(inVoiceMode), kProgramModeVoiceMode);
        word = SetBitField(word, static_cast<uint32_t>(inVoicesPerNote), kProgramModeVoicesPerNote);
        word = SetBitField(word, inLegato ? 1u : 0u, kProgramModeLegato);
        P(inProgram).SetModeWord(word);
    }

    // The kernel's dispatch of the scheduler's events (what the event
    // dispatch does for kinds 26, 27, 51, 66 and 80).
    int Dispatch()
    {
        int events = 0;
        uint32_t header = 0;
        // Reads until the ring is empty. For example, header 0x643C211A splits into kind 26, a1
        // 0x21, a2 60 and a3 100; for note events a1 then means program 2, kernel index 1.
        while (ring->PopWord(&header))
        {
            ++events;
            const int kind = static_cast<int>(header & 0x7Fu);
            const int a1 = static_cast<int>((header >> 8) & 0xFFu);
            const int a2 = static_cast<int>((header >> 16) & 0xFFu);
            const int a3 = static_cast<int>((header >> 24) & 0xFFu);
            uint32_t payload = 0;
            // These kinds carry a second word. It is taken off before any check on the target,
            // because a payload left behind would be read as the next header.
            if (kind == kTrackEvent_START || kind == kTrackEvent_LEGATO || kind == kTrackEvent_RELEASE)
                ring->PopWord(&payload);
            // A program index beyond the rig's four gives null, and the note event is dropped,
            // though it still counts in the result.
            Program* const program = (a1 >> 4) < kPrograms ? programs[a1 >> 4].get() : nullptr;
            switch (kind)
            {
            case kTrackEvent_START:
            case kTrackEvent_LEGATO:
                if (program != nullptr && (a1 & 0xF) == kSchedulerKernelIndex)
                    program->NoteOnVoices(a2, a3, payload, kind == kTrackEvent_LEGATO);
                break;
            case kTrackEvent_RELEASE:
                if (program != nullptr && (a1 & 0xF) == kSchedulerKernelIndex)
                    program->NoteOffVoices(a2, payload);
                break;
            case kTrackEvent_FREE_VOICE:
                // Here a1 is the bare kernel index, and for the key trigger below the bare program
                // index, not the packed pair of the note events.
                if (a1 == kSchedulerKernelIndex && a2 < kKernelVoiceCount)
                    VoiceFree(&voices->mVoices[a2], true);
                break;
            case kTrackEvent_KEY_TRIGGER:
                if (a1 < kPrograms)
                    programs[a1]->SetKeyTrigger(a2, 0);
                break;
            default:
                break;
            }
        }
        return events;
    }

    // The voice rendering step: the list from its head, sounding voices of
    // running programs; a fast release queues the restart of its pending note.
    void RenderVoices()
    {
        for (int i = List().GetHead(); i != kVoiceListNone; i = List().GetNext(i))
        {
            Voice& voice = V(i);
            // Read before rendering, so the fast release test below judges the state in which the
            // voice entered the block.
            const int state = GetVoiceState(&voice);
            if (!IsSoundingVoiceState(state) || voice.mProgram == nullptr || !voice.mProgram->IsRunning())
                continue;
            // The fake Vca adds to its buffers, so they are zeroed for each voice. After the loop
            // mix holds the last rendered voice only.
            std::memset(mix, 0, sizeof(mix));
            VoiceOutputPairs pairs = {{mix[0], mix[2]}, {mix[1], mix[3]}};
            VoiceRender(&voice, &pairs);
            if (state == kVoiceState_FAST_RELEASE)
            {
                const int program = GetVoiceProgramIndex(&voice);
                const uint32_t set = AddVoiceToSet(SetVoiceSetMarker(0, kSchedulerKernelIndex), i);
                // The program goes in the upper four bits of a1, as Dispatch unpacks it: program 2
                // gives 0x20 combined with the kernel index.
                ring->PushWord(MakeKernelEventHeader(kTrackEvent_LEGATO, program << 4 | kSchedulerKernelIndex,
                                                     GetVoicePendingNote(&voice), GetVoicePendingVelocity(&voice)));
                // The set names just this voice. Header and payload are pushed together before the
                // commit, in the order Dispatch pops them.
                ring->PushWord(set);
                ring->Commit();
            }
        }
    }

    // One kernel block in the kernel's order: schedule, render, dispatch,
    // the two tail passes, the usage snapshot.
    void Block()
    {
        ++globals->mBlockCounter;
        uint32_t active = 0;
        for (int p = 0; p < kPrograms; ++p)
        {
            if (programs[p]->IsRunning())
            {
                scheduler.ScheduleTrackEvents(p);
                // One bit per running program: programs 0 and 2 give 5.
                active |= 1u << p;
            }
        }
        RenderVoices();
        Dispatch();
        if (passesAsOne)
            scheduler.RunVoicePasses(active);
        else
        {
            scheduler.SyncVoiceStates();
            scheduler.ReclaimVoices(active);
        }
        // Comes after the passes, so the next block schedules with the voices they have reclaimed.
        scheduler.TakeAvailabilitySnapshot();
    }

    // The tail as the kernel runs it (RunVoicePasses, which leaves a voice
    // list at rest alone) instead of the two passes each block.
    bool passesAsOne = false;

    // Declared first and so destroyed last, after the objects that were given a pointer to it.
    std::unique_ptr<KernelGlobals> globals;
    std::unique_ptr<PinBufferPool> pins;
    // Not owned: points at the static set from SharedPools.
    ModuleInstancePools* pools = nullptr;
    std::unique_ptr<VoiceArea> voices;
    std::unique_ptr<KernelEventRing> ring;
    std::unique_ptr<Program> programs[kPrograms];
    TrackScheduler scheduler;
    // One row per program, handed to Start as its work area, so programs do not share entries.
    PinBuffer* work[kPrograms][kMaxConnections] = {};
    float voiceValues[2][kKernelVoiceCount] = {};
    float mix[4][kKernelBlockFrames] = {};
};

} // namespace voice_test

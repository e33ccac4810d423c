#pragma once
// A product kernel that records the hooks the kernel calls, and that can
// stand in for the programs of a few tracks (channel, key range, stopped
// state, one module record, one connection list), so that parsing, dispatch
// and the load states can be watched from outside.

#include "engine/program/connection.h"
#include "core/kernel_globals.h"
#include "kernel/vek_software_kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// One logged call. What a to d and value hold depends on the hook; arguments a hook does not log
// stay 0.
struct HookCall
{
    // Only the pointer is kept, so Record must be given string literals or other text that
    // outlives the log.
    const char* name;
    int a;
    int b;
    int c;
    int d;
    float value;
};

class RecordingKernel : public VekSoftwareKernel
{
public:
    // Every block calls every hook: the walks never rest.
    RecordingKernel()
    {
        // Room for 65536 calls up front. Record stops at the capacity, so the log never
        // reallocates while rendering and pointers from Find stay valid until calls is cleared or
        // changed by the test.
        calls.reserve (1 << 16);
        SetRestingWalks (false);
    }

    std::vector<HookCall> calls;
    bool recording = true;

    // Stand-in programs, by track 0-15.
    int programChannel[kKernelTrackCount];
    // Follows the load: BindProgram clears the entry on success and StopProgram sets it.
    bool programStopped[kKernelTrackCount];
    // Changed by the test alone. ReleaseTrackVoices and ReleaseVoice only log, so a test that
    // waits for a track to fall silent must set its count to 0 itself.
    int soundingVoices[kKernelTrackCount] = {};
    uint32_t insertFlags[kKernelTrackCount] = {};
    bool consumeMidi = false;
    bool refuseEvents = false;
    // Makes BindProgram return false and leave programStopped as it was; the attempt is logged all
    // the same.
    bool bindFails = false;
    const ModuleFieldTable* fieldTable = nullptr;

    // One program record: block recordBlock of track recordTrack.
    int recordTrack = -1;
    // The record is served only when both track and block match; with recordTrack at -1 no track
    // has one.
    int recordBlock = -1;
    // The test must also set programRecordSize, at most 1024: at 0 the span handed out has a
    // pointer but no length.
    alignas(16) uint8_t programRecord[1024] = {};
    int programRecordSize = 0;

    // One connection list, of track connectionTrack.
    int connectionTrack = -1;
    // Served for connectionTrack alone; the other tracks get null.
    ConnectionManager connections { nullptr };

    // programChannel and programStopped have no initialiser, so this must run before the kernel
    // reads them. Channel -1 equals no MIDI channel, so no track takes a note until the test gives
    // it one.
    void ResetStandIns()
    {
        for (int t = 0; t < kKernelTrackCount; ++t)
        {
            programChannel[t] = -1;
            programStopped[t] = true;
        }
    }

    // Calls beyond the capacity are dropped without notice, so a very long run can give counts
    // that are too low.
    void Record (const char* inName, int inA = 0, int inB = 0, int inC = 0, int inD = 0, float inValue = 0.0f)
    {
        if (recording && calls.size() < calls.capacity())
            calls.push_back ({ inName, inA, inB, inC, inD, inValue });
    }

    // Compares the text, not the pointer, since inName is a std::string.
    int Count (const std::string& inName) const
    {
        int n = 0;
        for (const HookCall& call : calls)
            if (inName == call.name)
                ++n;
        return n;
    }

    // Gives the first match or null. The pointer goes into calls, so it must not be used after
    // calls is cleared.
    const HookCall* Find (const std::string& inName) const
    {
        for (const HookCall& call : calls)
            if (inName == call.name)
                return &call;
        return nullptr;
    }

    // Position of the first call of that name, -1 when none.
    int IndexOf (const std::string& inName) const
    {
        for (size_t i = 0; i < calls.size(); ++i)
            if (inName == calls[i].name)
                return static_cast<int> (i);
        return -1;
    }

    // Names in call order, without repeats of the same name in a row.
    std::vector<std::string> Sequence() const
    {
        // Calls A, A, B, A give A, B, A: only neighbours are merged, so a hook that comes back
        // later shows again.
        std::vector<std::string> out;
        for (const HookCall& call : calls)
            if (out.empty() || out.back() != call.name)
                out.push_back (call.name);
        return out;
    }

    void Render (int inBlocks = 1)
    {
        // The samples are thrown away; tests look at the log.
        float out[kKernelMaxOutputs * kKernelFrames];
        for (int i = 0; i < inBlocks; ++i)
            RenderBlock (0, nullptr, kKernelMaxOutputs, out, kKernelFrames);
    }

    // Reload, loaded notice and enough blocks to reach the running state.
    void LoadTrack (int inTrack)
    {
        // The proxy counts tracks from 1, so track 0 is posted as 1. The blocks between the two
        // posts let the kernel work on the reload before the loaded notice arrives. All 12 blocks
        // go into the log unless recording is off.
        GetProxy().PostReloadProgram (inTrack + 1);
        Render (8);
        GetProxy().PostProgramLoaded (inTrack + 1);
        Render (4);
    }

protected:
    void ForwardParameter (int inId, float inValue, bool inNotifyGui, bool inEchoToController, bool inNotifyHost,
                           bool inItemFollowUp, bool inUndoable) override
    {
        // Packs the five switches into b: notify GUI 1, echo 2, notify host 4, follow-up 8,
        // undoable 16. GUI and undoable together log 17.
        const int flags = (inNotifyGui ? 1 : 0) | (inEchoToController ? 2 : 0) | (inNotifyHost ? 4 : 0)
                        | (inItemFollowUp ? 8 : 0) | (inUndoable ? 16 : 0);
        // The base class is not called, so the parameter goes no further than the log.
        Record ("ForwardParameter", inId, flags, 0, 0, inValue);
    }
    bool HandleMidiInput (int inStatus, int inData1, int inData2, int inKind) override
    {
        Record ("HandleMidiInput", inStatus, inData1, inData2, inKind);
        return consumeMidi;
    }
    int EventHook (uint32_t inHeader) override
    {
        // Logs the low 7 bits of the header only: 0x85 is logged as 5.
        Record ("Dispatch", static_cast<int> (inHeader & 0x7F));
        return refuseEvents ? -1 : 0;
    }
    int HandleCommand (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords) override
    {
        // Logged before the base class acts, so the command stands ahead of the hooks it sets off.
        Record ("HandleCommand", static_cast<int> (inHeader & 0x7F), inPayloadWords);
        return VekSoftwareKernel::HandleCommand (inHeader, inPayload, inPayloadWords);
    }
    void OnProgramsReloaded (int inTrack, bool, int inValue) override { Record ("OnProgramsReloaded", inTrack, inValue); }

    // Goes by the channel alone; the note number plays no part.
    bool ProgramTakesNote (int inTrack, int inChannel, int) override { return programChannel[inTrack] == inChannel; }
    void PlayTrackNote (int inTrack, uint32_t inWord) override
    {
        Record ("PlayTrackNote", inTrack, GetTrackNoteStatus (inWord), GetTrackNoteNumber (inWord),
                GetTrackNoteVelocity (inWord));
    }
    ConnectionManager* GetProgramConnections (int inTrack) override
    {
        return inTrack == connectionTrack ? &connections : nullptr;
    }
    void ReceiveProgramConnectionWords (int inTrack, const uint32_t*, int inCount, bool inFirst, bool inLast) override
    {
        // The words themselves are not kept, only their count and the first and last marks as 0 or
        // 1.
        Record ("ReceiveProgramConnectionWords", inTrack, inCount, inFirst, inLast);
    }
    uint32_t GetProgramInsertFlags (int inTrack) override { return insertFlags[inTrack]; }
    void SendProgramPolyPressure (int inTrack, int inNote, float inValue) override
    {
        Record ("PolyPressure", inTrack, inNote, 0, 0, inValue);
    }
    void SendProgramController (int inTrack, int inController, int inValue) override
    {
        Record ("Controller", inTrack, inController, inValue);
    }
    void SendProgramChannelPressure (int inTrack, float inValue) override
    {
        Record ("ChannelPressure", inTrack, 0, 0, 0, inValue);
    }
    void SendProgramPitchBend (int inTrack, float inValue) override { Record ("PitchBend", inTrack, 0, 0, 0, inValue); }
    void StartProgramVoices (int inTrack, int inNote, int inVelocity, uint32_t inPayload, bool inPending) override
    {
        // The payload is logged as a float, which is exact up to 2^24; larger values may be
        // rounded.
        Record ("StartProgramVoices", inTrack, inNote, inVelocity, inPending, static_cast<float> (inPayload));
    }
    void SetProgramKeyTrigger (int inTrack, int inOn, int) override { Record ("SetProgramKeyTrigger", inTrack, inOn); }
    void ResetProgramNotes (int inTrack) override { Record ("ResetProgramNotes", inTrack); }
    bool BindProgram (int inTrack, uint8_t*, KernelUsageSnapshot*) override
    {
        Record ("BindProgram", inTrack);
        if (bindFails)
            return false;
        programStopped[inTrack] = false;
        return true;
    }
    void StopProgram (int inTrack) override
    {
        Record ("StopProgram", inTrack);
        programStopped[inTrack] = true;
    }
    bool IsProgramStopped (int inTrack) override { return programStopped[inTrack]; }
    void ReleaseTrackVoices (int inTrack) override { Record ("ReleaseTrackVoices", inTrack); }
    int CountSoundingVoices (int inTrack) override { return soundingVoices[inTrack]; }
    void ReleaseVoice (int inVoice, bool inMark) override { Record ("ReleaseVoice", inVoice, inMark); }
    ModuleRecordSpan GetProgramModuleRecord (int inTrack, int inBlock) override
    {
        // Matching requests share one buffer, so what the kernel writes into it can be read by the
        // test in programRecord.
        if (inTrack == recordTrack && inBlock == recordBlock)
            return { programRecord, programRecordSize };
        return {};
    }

    // The same table answers for every module type.
    const ModuleFieldTable* GetModuleFieldTable (int) override { return fieldTable; }

    void ScheduleTrackEvents (int inTrack) override { Record ("ScheduleTrackEvents", inTrack); }
    void BeforeProgramsRender() override { Record ("BeforeProgramsRender"); }
    void ProcessProgramBlock (int inTrack, uint8_t*, float* const*) override { Record ("ProcessProgramBlock", inTrack); }
    void RenderVoices (float (*)[kKernelFrames]) override { Record ("RenderVoices"); }
    void ProcessInstrumentFilters() override { Record ("ProcessInstrumentFilters"); }
    void MixPrograms() override { Record ("MixPrograms"); }
    void WriteOutputs (int inNumOutputs, float* outOutputs) override
    {
        // Logs the tempo in force when the outputs are written, ahead of the base class.
        Record ("WriteOutputs", inNumOutputs, 0, 0, 0, GetTempo());
        VekSoftwareKernel::WriteOutputs (inNumOutputs, outOutputs);
    }
    void AdvanceProgramStates (bool* outChanged) override
    {
        Record ("AdvanceProgramStates");
        // The base class must still run here, as LoadTrack relies on the load states moving on
        // from block to block.
        VekSoftwareKernel::AdvanceProgramStates (outChanged);
    }
    void RunSchedulerTail() override { Record ("RunSchedulerTail"); }
    void TakeAvailabilitySnapshot() override
    {
        Record ("TakeAvailabilitySnapshot");
        VekSoftwareKernel::TakeAvailabilitySnapshot();
    }
    void AdvanceDelayMemory() override
    {
        Record ("AdvanceDelayMemory");
        VekSoftwareKernel::AdvanceDelayMemory();
    }

public:
    void FlushMessages() override
    {
        // The count is taken before the base class flushes, so it tells how many messages were
        // waiting.
        Record ("FlushMessages", GetStagedCount());
        VekSoftwareKernel::FlushMessages();
    }
};

// A built and initialised kernel, as the processor makes it.
inline std::unique_ptr<RecordingKernel> MakeRecordingKernel()
{
    auto kernel = std::make_unique<RecordingKernel>();
    kernel->ResetStandIns();
    if (! kernel->IsValid())
        return nullptr;
    kernel->Init();
    kernel->Reset();
    return kernel;
}

// True when (code, sub-code) was recorded since the panic count was inSince.
inline bool PanickedSince (uint64_t inSince, int32_t inCode, int32_t inSubCode)
{
    // Take inSince from GetKernelPanicCount before the step under test. With inSince 5, only
    // entries numbered 6 and up can match. The ring keeps a limited number of entries, so a panic
    // followed by many others may no longer be found.
    const uint64_t now = GetKernelPanicCount();
    if (now <= inSince)
        return false;
    KernelPanicEntry entries[kKernelPanicRingSize];
    const int n = ReadRecentKernelPanics (entries, kKernelPanicRingSize);
    for (int i = 0; i < n; ++i)
        if (entries[i].mSequence > inSince && entries[i].mCode == inCode && entries[i].mSubCode == inSubCode)
            return true;
    return false;
}

// A record of the given words; word 0 is the byte count from word 1 on.
inline KernelMessage MakeRecord (std::initializer_list<uint32_t> inWords, int inLength)
{
    // inLength is stored as given and not worked out from inWords, so a test can also build a
    // record whose length does not fit its words. The words must fit into message.words after word
    // 0.
    KernelMessage message;
    message.Clear();
    message.words[0] = inLength;
    int i = 1;
    for (uint32_t word : inWords)
        message.words[i++] = static_cast<int32_t> (word);
    return message;
}

// A header with no payload: one 32-bit word, hence length 4.
inline KernelMessage MakeShortRecord (int inType, int inA1, int inA2, int inA3)
{
    return MakeRecord ({ MakeKernelMessageHeader (inType, inA1, inA2, inA3) }, 4);
}

// Copies the bits unchanged, as a float travels in a message word: 1.0f gives 0x3F800000.
inline uint32_t FloatBitsOf (float inValue)
{
    uint32_t bits;
    std::memcpy (&bits, &inValue, sizeof (bits));
    return bits;
}

} // namespace CORVANE_ZELKO_NUVO::test

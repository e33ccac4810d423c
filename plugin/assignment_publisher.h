#pragma once
// Keeps what the engine resolves the assignable knobs from in step with the
// project's 16 programs: a program's assignment record is published
// (kernel/assignment_snapshots.h) whenever the program tells of a change to
// its assignment slots, and once more on the message thread after an entry
// handed out for an edit has been written.
//
// Thread contract:
// - construction and destruction: the message thread, while no block renders
//   (the destructor detaches from the programs);
// - Publish, PublishAll: a thread that holds the project lock (or the only
//   thread that touches the programs); they take it themselves too;
// - the programs' observers run on the thread that changes a program;
// - GetSnapshots: the audio thread reads through ReadForAudio only, others
//   through ReadLatest.

#include "kernel/assignment_snapshots.h"
#include "store/program_image.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

namespace CORVANE_ZELKO_NUVO {

class VekProgramSection;

class AssignmentPublisher : private juce::AsyncUpdater
{
public:
    AssignmentPublisher (VekProgramSection& inPrograms, juce::CriticalSection& inProjectLock);
    ~AssignmentPublisher() override;

    // Instrument 0-15.
    void Publish (int inInstrument);
    void PublishAll();
    AssignmentSnapshots& GetSnapshots() { return mSnapshots; }

    // The record a program's assignment slots give.
    static AssignmentRecord MakeRecord (const VekProgramPreset& inProgram);

private:
    struct SlotObserver final : AssignmentObserver
    {
        AssignmentPublisher* owner = nullptr;
        int instrument = 0;
        void AssignmentsChanged (VekProgramPreset& inProgram, bool inEditToCome) override;
    };

    void handleAsyncUpdate() override;

    VekProgramSection& mPrograms;
    juce::CriticalSection& mProjectLock;
    AssignmentSnapshots mSnapshots;
    std::array<SlotObserver, AssignmentSnapshots::kInstrumentCount> mObservers;
    std::atomic<uint32_t> mEdited { 0 };   // instruments with an entry edit to publish
};

} // namespace CORVANE_ZELKO_NUVO

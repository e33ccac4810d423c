#pragma once
// A loaded project's sample files handed to the engine. Each entry of an
// instrument's sample path map names a Sample record of its program:
//
// - sample player instruments stream from disk: the file (or its rate-
//   converted copy from the per-user cache) becomes a streaming sample
//   object of this instance, whose id goes into the Sample record, so the
//   zone lookup finds it;
// - sample oscillator instruments play from memory: a Sample record at layer
//   l of the first zone (or, without a zone, Sample record l) is server l of
//   the slot bank position the oscillator's two sample selectors name
//   (row, column), loaded by the kernel's sample loader thread.
//
// Stored sample ids are never trusted: every in-use Sample record starts
// without a sample, so a missing or refused file stays silent. Files that
// exist but cannot be played are handed back to be reported.
//
// Thread contract: the thread that loads a project into the kernel (message
// thread or the host's state thread) while no block renders; never the
// audio thread.

#include "platform/timers/quiet_timer.h"
#include "store/sample_path_list.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekProgramPreset;

// One slot bank position to load once the programs run in the kernel.
struct OscillatorSampleAssignment
{
    int instrument = 0, server = 0, row = 0, column = 0;
    std::string path; // the file at the engine rate
};

// A load that replaced some slots (a kit, an instrument) gives the streamed
// samples of each such slot objects of their own, as a project load would:
// every in-use Sample record the slot's map names gets the object inCreate
// makes for the file (path, play direction, start and end percent; -1:
// refused). The map's and the records' ids are filled in; refused files are
// handed back to be reported. Other sample sources are left alone.
using SampleObjectMaker = std::function<int (const juce::String& inPath, int inDirection, float inStartPercent,
                                             float inEndPercent)>;
void OpenSlotStreams (int inSlot, VekProgramPreset& ioProgram, SamplePathMap& ioMap, const SampleObjectMaker& inCreate,
                      std::vector<MissingSample>& outRefused);

// The memory samples of slot inSlot's sample oscillator (none for another
// program): the positions its in-use Sample records name, with the files at
// the engine rate; files that cannot be played are handed back.
void CollectSlotMemorySamples (int inSlot, const VekProgramPreset& inProgram, const SamplePathMap& inMap, double inEngineRate,
                               std::vector<OscillatorSampleAssignment>& outAssignments, std::vector<MissingSample>& outRefused);

// Memory samples on their way to the engine while it plays (message thread):
// a reload of a program empties its slot bank positions, and once the
// program runs again its samples are posted. What the ring or the loader's
// queue cannot take now is posted again every few milliseconds; the message
// thread never waits for it. The retry runs on the processor's quiet timers,
// so an instance without an editor never starts the GUI library's timer
// thread for it.
class MemorySampleFeed final : private QuietTimer
{
public:
    static constexpr int kRetryMs = 5;
    static constexpr int kMaxAttempts = 400; // two seconds of a full ring
    // inPost hands one assignment to the engine; false: not now.
    explicit MemorySampleFeed (std::function<bool (const OscillatorSampleAssignment&)> inPost) : mPost (std::move (inPost)) {}
    ~MemorySampleFeed() override;
    // The slots (0-15) play new programs: what still waited for them is
    // dropped, and inAssignments go in its place.
    void Replace (const std::vector<int>& inSlots, std::vector<OscillatorSampleAssignment> inAssignments);
    int GetPendingCount() const { return static_cast<int> (mPending.size()); }

private:
    void timerCallback() override { Feed(); }
    void Feed();
    std::function<bool (const OscillatorSampleAssignment&)> mPost;
    std::deque<OscillatorSampleAssignment> mPending;
    int mFrontAttempts = 0;
};

class ProjectSampleSet
{
public:
    ProjectSampleSet() = default;
    ~ProjectSampleSet();
    ProjectSampleSet (const ProjectSampleSet&) = delete;
    ProjectSampleSet& operator= (const ProjectSampleSet&) = delete;

    // Before the programs go to the kernel. inPrograms[k] is instrument
    // k + 1 (null or a default slot: left alone); ioMaps are the project's
    // current maps, whose sample ids are filled in. The sample objects made
    // by the previous call are kept until ReleasePrevious. Returns the
    // number of streaming sample objects made.
    int Open (int inStreamingClient, double inEngineRate, VekProgramPreset* const inPrograms[16],
              const std::array<bool, 16>& inDefaultSlots, SamplePathMaps& ioMaps,
              std::vector<OscillatorSampleAssignment>& outAssignments, std::vector<MissingSample>& outRefused);

    // Once the kernel plays the new programs: the previous set goes.
    void ReleasePrevious();

    const std::vector<uint32_t>& GetCurrentSampleObjects() const { return mCurrent; }

private:
    void Release (std::vector<uint32_t>& ioObjects);

    int mClient = -1;
    std::vector<uint32_t> mCurrent, mPrevious;
};

} // namespace CORVANE_ZELKO_NUVO

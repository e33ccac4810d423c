// The message thread republishes whole maps while other threads dispatch
// through them without a lock: every read must see exactly one published map.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "midi/corvane_midi_manager.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

constexpr int kPublishCount = 1500;
constexpr int kControllers = 8;
constexpr int kNoteEntries = 3;
constexpr int kStressNote = 60;

// Generation g maps controllers 0..7 to parameter g, note 60 to the three
// parameters 3g, 3g+1, 3g+2, and arms both learn targets with g.
void FillGeneration (MidiLearnMap& ioMap, int inGeneration)
{
    ioMap.ccMap.clear();
    ioMap.noteMap.clear();
    for (int cc = 0; cc < kControllers; ++cc)
        ioMap.ccMap.emplace (cc, inGeneration);
    for (int k = 0; k < kNoteEntries; ++k)
        ioMap.noteMap.emplace (kStressNote, kNoteEntries * inGeneration + k);
    ioMap.ccLearnTarget = inGeneration;
    ioMap.noteLearnTarget = inGeneration;
}

// Records one dispatch into fixed storage.
class CapturingProcessor : public AudioProcessorInterface
{
public:
    bool SetParameterFromSource (int inId, float, const ParameterSourceFlags&) override
    {
        if (count < kMax)
            ids[count] = inId;
        ++count;
        return true;
    }
    bool HandleControllerEvent (int inId, int, int, int, int, int, int inSource) override
    {
        if (count < kMax)
            ids[count] = inId;
        ++count;
        sourceOk = sourceOk && inSource == kMidiLearnEventSource;
        return true;
    }
    float GetParameter (int) override { return 0.0f; }

    static constexpr int kMax = 16;
    int ids[kMax] = {};
    int count = 0;
    bool sourceOk = true;
};

struct ReaderResult
{
    long reads = 0;
    long faults = 0;
    int lastGeneration = 0;
};

void ReadUntilDone (CorvaneMidiManager& inManager, const std::atomic<bool>& inDone, ReaderResult& outResult)
{
    int previous = 0;
    long readsAfterDone = 0;
    constexpr long kMaxReadsAfterDone = 1000000;
    auto check = [&] (bool inOk, int inGeneration) {
        if (! inOk || inGeneration < previous || inGeneration > kPublishCount)
            ++outResult.faults;
        else
            previous = inGeneration;
    };

    const juce::MidiMessage note = juce::MidiMessage::noteOn (1, kStressNote, (juce::uint8) 100);
    do
    {
        {
            CapturingProcessor p;
            inManager.DispatchNote (&p, note, 0, 0);
            const int g = p.count > 0 ? p.ids[0] / kNoteEntries : -1;
            bool ok = p.count == kNoteEntries && p.sourceOk;
            for (int k = 0; ok && k < kNoteEntries; ++k)
                ok = p.ids[k] == kNoteEntries * g + k;
            check (ok, g);
        }
        {
            CapturingProcessor p;
            inManager.DispatchControlChange (&p, (int) (outResult.reads % kControllers), 64);
            check (p.count == 1, p.ids[0]);
        }
        {
            // A whole copy at once, nested inside another read of the same buffer.
            MidiLearnMapBuffer::ScopedRead outer (inManager.GetLearnMapBuffer());
            const MidiLearnMap& m = outer.Get();
            const int g = m.ccLearnTarget;
            bool ok = m.noteLearnTarget == g && (int) m.ccMap.size() == kControllers
                      && (int) m.noteMap.size() == kNoteEntries;
            for (const auto& entry : m.ccMap)
                ok = ok && entry.second == g;
            ok = ok && inManager.GetCCLearnTarget() >= g;
            check (ok, g);
        }
        ++outResult.reads;
        // Keep reading after the last publish until the final map is seen: a reader that a
        // loaded machine left unscheduled must still get its turn. The cap ends a reader that
        // would never see it, which the checks below then report.
        if (inDone.load() && previous != kPublishCount)
            ++readsAfterDone;
    } while (! inDone.load() || (previous != kPublishCount && readsAfterDone < kMaxReadsAfterDone));

    outResult.lastGeneration = previous;
}

} // namespace

TEST (MidiLearnStress, DispatchDuringRepublishSeesOnlyPublishedMaps)
{
    CorvaneMidiManager manager;
    manager.GetLearnMapBuffer().Edit ([] (MidiLearnMap& m) { FillGeneration (m, 0); });

    std::atomic<bool> done { false };
    ReaderResult first, second;
    std::thread readerA ([&] { ReadUntilDone (manager, done, first); });
    std::thread readerB ([&] { ReadUntilDone (manager, done, second); });

    for (int g = 1; g <= kPublishCount; ++g)
    {
        manager.GetLearnMapBuffer().Edit ([g] (MidiLearnMap& m) { FillGeneration (m, g); });
        if (g % 100 == 0)
            manager.MapCC (200, 1); // refused edits in between change nothing
    }
    done.store (true);
    readerA.join();
    readerB.join();

    for (const ReaderResult* r : { &first, &second })
    {
        EXPECT_GT (r->reads, 0);
        EXPECT_EQ (r->faults, 0);
        EXPECT_EQ (r->lastGeneration, kPublishCount);
    }
}

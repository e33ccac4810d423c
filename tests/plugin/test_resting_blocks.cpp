// The kernel's resting walks, the sequencer's resting step and the pads'
// skipped walk for deferred note-offs: an instance with them and one
// without, driven block by block through idle stretches broken by a host
// note (its note-off deferred to the next block), the transport starting,
// locating and stopping, a parameter change, all-notes-off, a pattern edit
// and a tempo change, give the same output and MIDI and stand in the same
// state (every voice and voice-list entry, the held notes, the sequencer's
// position and clocks) after every block; the first did rest between the
// inputs.

#include "plugin_test_support.h"
#include "engine/program/program_base.h"
#include "engine/program/voice.h"
#include "kernel/sequencer_player.h"
#include "kernel/vek_software_kernel.h"
#include "patterns/pattern_store.h"
#include "platform/system/steady_clock.h"

#include <cstring>
#include <list>
#include <string>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kNoteBase = 60;

// What a block leaves behind that the next one may read: voices, the voice
// list, held notes and the sequencer's clocks, as one string.
std::string StateOf (VekAudioProcessor& inProcessor)
{
    VekSoftwareKernel& kernel = *inProcessor.GetKernel();
    std::string state;
    if (VoiceArea* const area = kernel.GetVoiceArea())
    {
        state += "list " + std::to_string (area->mList.GetCount());
        for (int v = 0; v < kKernelVoiceCount; ++v)
            state += " " + std::to_string (GetVoiceState (&area->mVoices[v])) + "/"
                     + std::to_string (area->mList.GetEntry (v)->mKind);
    }
    for (int t = 0; t < kKernelTrackCount; ++t)
        if (Program* const program = kernel.GetProgram (t))
            state += " n" + std::to_string (program->GetNoteEvents().GetUsedCount()) + "."
                     + std::to_string (program->GetNoteEvents().GetChangedCount());
    if (const SequencerPlayer* const player = kernel.GetSequencer())
    {
        const double clocks[] = { player->GetPosition(), player->GetUnswungPosition(), player->GetClockPosition(),
                                  player->GetSecondsPerBeat() };
        state += " seq " + std::to_string (player->GetTransportState()) + " " + std::to_string (player->GetCurrentStep())
                 + " " + std::to_string (player->GetPatternLength());
        for (const double value : clocks)
        {
            uint64_t bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            state += " " + std::to_string (bits);
        }
    }
    return state;
}

std::string MidiOf (const juce::MidiBuffer& inMidi)
{
    std::string text;
    for (const auto event : inMidi)
    {
        text += std::to_string (event.samplePosition) + ":";
        for (int i = 0; i < event.numBytes; ++i)
            text += " " + std::to_string (event.data[i]);
        text += ";";
    }
    return text;
}

TEST (RestingBlocks, AnInstanceThatRestsMatchesOneThatNeverDoes)
{
    constexpr int kLevel0 = 39;
    constexpr int kBlocks = 3600;
    for (const int hostBlock : { 32, 100 })
    {
        SCOPED_TRACE (hostBlock);
        auto fast = MakeDevicePacedProcessor (hostBlock);
        auto full = MakeDevicePacedProcessor (hostBlock);
        full->GetKernel()->SetRestingWalks (false);
        full->GetKernel()->GetSequencer()->SetRestingSteps (false);
        full->SetDeferredNoteOffMask (false);
        // (the start-up project's blocks may have rested before)
        const uint32_t fullWalks = full->GetKernel()->GetRestingWalkBlocks();
        const uint32_t fullSteps = full->GetKernel()->GetSequencer()->GetRestingBlocks();
        ScriptedTempoHead heads[2];
        fast->setPlayHead (&heads[0]);
        full->setPlayHead (&heads[1]);
        juce::AudioBuffer<float> a (34, hostBlock), b (34, hostBlock);
        juce::MidiBuffer midiA, midiB;

        struct Step { int block; int what; };
        enum { kNote, kHeldNote, kNotesOff, kStart, kLocate, kStop, kLevel, kEdit, kTempo };
        const Step steps[] = { { 300, kNote }, { 600, kHeldNote }, { 700, kNotesOff }, { 900, kNotesOff },
                               { 1100, kEdit }, { 1300, kStart }, { 1600, kLocate }, { 1900, kStop },
                               { 2200, kLevel }, { 2500, kTempo }, { 2800, kNote }, { 3100, kStart }, { 3300, kStop } };
        // The stretches before each step (and after the last) in which the
        // transport stands: the walks and the sequencer rest there.
        const bool standing[] = { true, true, false, true, true, true, false, false, true, true, true, true, false, true };
        uint32_t walksBefore = 0, stepsBefore = 0;
        std::vector<uint32_t> walksRested, stepsRested;
        int mismatches = 0, stateMismatches = 0, midiMismatches = 0;
        bool sounded = false;
        const int calls = kBlocks * 32 / hostBlock;
        size_t nextStep = 0;
        auto noteRests = [&] {
            walksRested.push_back (fast->GetKernel()->GetRestingWalkBlocks() - walksBefore);
            walksBefore = fast->GetKernel()->GetRestingWalkBlocks();
            stepsRested.push_back (fast->GetKernel()->GetSequencer()->GetRestingBlocks() - stepsBefore);
            stepsBefore = fast->GetKernel()->GetSequencer()->GetRestingBlocks();
        };
        for (int call = 0; call < calls; ++call)
        {
            const int start = call * hostBlock;
            midiA.clear();
            for (; nextStep < std::size (steps) && steps[nextStep].block * 32 < start + hostBlock; ++nextStep)
            {
                noteRests();
                const int offset = std::max (0, steps[nextStep].block * 32 - start);
                const int what = steps[nextStep].what;
                for (auto* p : { fast.get(), full.get() })
                {
                    ScriptedTempoHead& head = heads[p == fast.get() ? 0 : 1];
                    switch (what)
                    {
                        case kStart: head.playing = true; break;
                        case kLocate: head.ppq += 7.0; break;
                        case kStop: head.playing = false; break;
                        case kTempo: head.bpm = 97.0; break;
                        case kLevel: p->SetHostParameter (kLevel0, 0.6f); break;
                        case kEdit:
                            // A step on the first pad and a shorter pattern.
                            p->WritePatternStoreBetweenBlocks ([p] {
                                PatternStore& store = *p->GetPatternStore();
                                const int bank = p->GetKernel()->GetSequencer()->GetBank();
                                const int pattern = p->GetKernel()->GetSequencer()->GetPattern();
                                MakeResidentForWrite (store, bank, pattern);
                                if (RecallCell* const cell = FindCell (store, bank, pattern, 0, 0))
                                    cell->mVelocity = 110;
                                SetPatternLength (store, bank, pattern, 8);
                            });
                            break;
                        default: break;
                    }
                }
                if (what == kNote)
                {
                    midiA.addEvent (juce::MidiMessage::noteOn (1, kNoteBase, static_cast<juce::uint8> (110)), offset);
                    midiA.addEvent (juce::MidiMessage::noteOff (1, kNoteBase), std::min (hostBlock - 1, offset + 20));
                }
                else if (what == kHeldNote)
                    midiA.addEvent (juce::MidiMessage::noteOn (1, kNoteBase + 1, static_cast<juce::uint8> (100)), offset);
                else if (what == kNotesOff)
                    midiA.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), offset);
            }
            mismatches += ProcessBothAndCompare (*fast, *full, a, b, midiA, midiB, heads, hostBlock, sounded);
            midiMismatches += MidiOf (midiA) != MidiOf (midiB) ? 1 : 0;
            const std::string stateA = StateOf (*fast);
            const std::string stateB = StateOf (*full);
            if (stateA != stateB && stateMismatches++ == 0)
                ADD_FAILURE() << "call " << call << "\n" << stateA << "\n" << stateB;
        }
        noteRests();
        EXPECT_TRUE (sounded);
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (midiMismatches, 0);
        EXPECT_EQ (stateMismatches, 0);
        EXPECT_EQ (full->GetKernel()->GetRestingWalkBlocks(), fullWalks);
        EXPECT_EQ (full->GetKernel()->GetSequencer()->GetRestingBlocks(), fullSteps);
        ASSERT_EQ (walksRested.size(), std::size (standing));
        ASSERT_EQ (stepsRested.size(), std::size (standing));
        for (size_t gap = 0; gap < std::size (standing); ++gap)
        {
            if (! standing[gap])
                continue;
            EXPECT_GT (walksRested[gap], 20u) << "walks before step " << gap;
            EXPECT_GT (stepsRested[gap], 20u) << "sequencer before step " << gap;
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

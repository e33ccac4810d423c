// The processor's MIDI roads out: the sequencer's and pads' notes into the
// host's MIDI buffer at the sample position of their kernel block, and the
// MIDI clock to a MIDI device (the in-process loopback).

#include "plugin_test_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/controller_command.h"
#include "kernel/parameter_ids.h"
#include "services/vek_midi_record_manager.h"
#include "kernel/vek_software_kernel.h"
#include "midi/midi_clock.h"
#include "platform/midi/midi_ports.h"
#include "patterns/pattern_store.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace juce {
// The platform message pump (modal loops are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct OutNote
{
    int sample;
    int status;
    int note;
    int velocity;
};

class MidiOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (VekAudioProcessor::Create());
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (48000.0, 512);
        processor->SetHostParameter (kParam_HostBinding, kHostBinding_Vst);
        midi.ensureSize (8192);
    }

    void Set (int inId, float inValue) { processor->GetUIEventManager()->SetParameter (inId, inValue, true); }

    // One host call of inFrames; the notes it sent back (active sensing aside).
    std::vector<OutNote> Call (int inFrames)
    {
        juce::AudioBuffer<float> buffer (34, inFrames);
        midi.clear();
        processor->processBlock (buffer, midi);
        std::vector<OutNote> notes;
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            if (message.isNoteOnOrOff())
                notes.push_back ({ metadata.samplePosition, message.getRawData()[0], message.getNoteNumber(),
                                   message.getVelocity() });
        }
        return notes;
    }

    ProcessorPtr processor;
    juce::MidiBuffer midi;
};

// A pattern or bank button of the controller sends its learned note (at
// velocity 64, its release as a note-off) while the pads' MIDI is on and the
// sequencer's is off; a button without a learned note sends nothing.
TEST_F (MidiOutput, PatternAndBankButtonsSendTheirLearnedNotes)
{
    CorvaneMidiManager& learn = processor->GetMidiManager();
    learn.MapNote (50, 3061); // pattern button 2
    learn.MapNote (51, 3057); // bank button 2
    Set (kParam_SendMidiFromPads, 1.0f);
    auto button = [this] (int inId, bool inPressed) {
        processor->PostControllerCommand (kControllerCommandKind_CONTROLLER_EVENT, inId,
                                          inPressed ? 0x90 | (100 << 16) : 0x80, 0);
        return Call (64);
    };
    struct Case { int id; bool pressed; int status; int note; };
    for (const Case c : { Case { 3061, true, 0x90, 50 }, Case { 3061, false, 0x80, 50 }, Case { 3057, true, 0x90, 51 },
                          Case { 3057, false, 0x80, 51 } })
    {
        const auto notes = button (c.id, c.pressed);
        ASSERT_EQ (notes.size(), 1u) << c.id << " " << c.pressed;
        EXPECT_EQ (notes[0].status, c.status);
        EXPECT_EQ (notes[0].note, c.note);
        EXPECT_EQ (notes[0].velocity, 64);
    }
    EXPECT_TRUE (button (3062, true).empty()) << "no note learned";
    Set (kParam_SendMidiFromSequencer, 1.0f);
    EXPECT_TRUE (button (3061, true).empty()) << "the sequencer's MIDI is on";
    Set (kParam_SendMidiFromSequencer, 0.0f);
    Set (kParam_SendMidiFromPads, 0.0f);
    EXPECT_TRUE (button (3061, true).empty()) << "the pads' MIDI is off";
}

TEST_F (MidiOutput, SequencerNotesLeaveAtTheirKernelBlockOnlyWhileSwitchedOn)
{
    auto& store = *processor->GetPatternStore();
    SetStepVelocity (store, 0, 0, 0, 0, 100); // bank 0, pattern 0, step 0, track 0
    SetStepVelocity (store, 0, 0, 4, 2, 90);  // beat 2, track 2
    Set (kParam_SendMidiFromSequencer, 1.0f);
    Set (3147, 1.0f); // play

    // At 120 BPM a beat is 24000 frames; host calls of 100 frames leave carries.
    std::vector<OutNote> all;
    int framesSoFar = 0;
    std::vector<int> callStarts;
    for (int call = 0; call < 300; ++call)
    {
        for (const auto& n : Call (100))
            all.push_back ({ framesSoFar + n.sample, n.status, n.note, n.velocity });
        framesSoFar += 100;
    }
    std::vector<OutNote> ons;
    for (const auto& n : all)
        if ((n.status & 0xF0) == 0x90 && n.velocity > 0)
            ons.push_back (n);
    ASSERT_GE (ons.size(), 2u);
    EXPECT_EQ (ons[0].note, 60);
    EXPECT_EQ (ons[0].velocity, 100);
    EXPECT_EQ (ons[1].note, 62);
    EXPECT_EQ (ons[1].velocity, 90);
    // Each note sits on a kernel block boundary, one beat apart.
    EXPECT_EQ (ons[0].sample % 32, 0);
    EXPECT_EQ (ons[1].sample % 32, 0);
    EXPECT_NEAR (ons[1].sample - ons[0].sample, 24000, 64);
    // Every note on has its note off.
    int offs = 0;
    for (const auto& n : all)
        offs += ((n.status & 0xF0) == 0x80 || n.velocity == 0) ? 1 : 0;
    EXPECT_EQ (offs, (int) ons.size());

    // Switched off: the sequencer plays on, nothing goes out.
    Set (kParam_SendMidiFromSequencer, 0.0f);
    int after = 0;
    for (int call = 0; call < 600; ++call)
        after += (int) Call (100).size();
    EXPECT_EQ (after, 0);
}

TEST_F (MidiOutput, PadNotesLeaveWithTheirLearnedNoteOnlyUnderAHostBinding)
{
    Set (kParam_SendMidiFromPads, 1.0f);
    processor->GetMidiManager().MapNote (38, 3041); // pad 2 learned note 38
    Call (64);

    // A pad played from the kernel (source 2) between two host calls, a
    // carry of 36 frames pending from a 100-frame call.
    Call (100);
    processor->HandleControllerEvent (3041, 0x90, 61, 110, 0, 0, 2);
    auto notes = Call (100);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].note, 38);
    EXPECT_EQ (notes[0].velocity, 110);
    EXPECT_EQ (notes[0].sample, (int) (100 % 32 == 0 ? 0 : 32 - 100 % 32)); // the first block after the carry

    // Notes learned through MIDI (source 3) are the host's own: never echoed.
    processor->HandleControllerEvent (3041, 0x90, 61, 110, 0, 0, 3);
    EXPECT_TRUE (Call (64).empty());

    // The pads are switched off, or no host binding runs the plug-in.
    Set (kParam_SendMidiFromPads, 0.0f);
    processor->HandleControllerEvent (3041, 0x80, 61, 0, 0, 0, 2);
    EXPECT_TRUE (Call (64).empty());
    Set (kParam_SendMidiFromPads, 1.0f);
    processor->SetHostParameter (kParam_HostBinding, kHostBinding_StandAlone);
    processor->HandleControllerEvent (3041, 0x80, 61, 0, 0, 0, 2);
    EXPECT_TRUE (Call (64).empty());
}

TEST_F (MidiOutput, AControllerPadsShortNoteWaitsABlockForItsNoteOff)
{
    Set (kParam_SendMidiFromPads, 1.0f);
    Call (64);
    auto expectPair = [] (const std::vector<OutNote>& inNotes, int inOffSample, const char* inWhat) {
        ASSERT_EQ (inNotes.size(), 2u) << inWhat;
        EXPECT_EQ (inNotes[0].status & 0xF0, 0x90) << inWhat;
        EXPECT_EQ (inNotes[0].sample, 0) << inWhat;
        EXPECT_TRUE ((inNotes[1].status & 0xF0) == 0x80 || inNotes[1].velocity == 0) << inWhat;
        EXPECT_EQ (inNotes[1].note, inNotes[0].note) << inWhat;
        EXPECT_EQ (inNotes[1].sample, inOffSample) << inWhat;
    };

    // Pressed and released before one block (the controller link's road):
    // the note-off leaves with the next block, never on its note-on.
    processor->HandleControllerEvent (3041, 0x90, 61, 110, 0, 0, 2);
    processor->HandleControllerEvent (3041, 0x80, 61, 0, 0, 0, 2);
    expectPair (Call (64), 32, "same block");

    // The same through the controller command queue, popped together.
    ASSERT_TRUE (processor->PostControllerCommand (kControllerCommandKind_CONTROLLER_EVENT, 3041, 0x90 | (61 << 8) | (100 << 16), 0));
    ASSERT_TRUE (processor->PostControllerCommand (kControllerCommandKind_CONTROLLER_EVENT, 3041, 0x80 | (61 << 8), 0));
    expectPair (Call (64), 32, "command queue");

    // Released two blocks after its press: the note-off plays at once.
    processor->HandleControllerEvent (3041, 0x90, 61, 110, 0, 0, 2);
    auto on = Call (64);
    processor->HandleControllerEvent (3041, 0x80, 61, 0, 0, 0, 2);
    auto off = Call (64);
    ASSERT_EQ (on.size(), 1u);
    ASSERT_EQ (off.size(), 1u);
    EXPECT_EQ (off[0].sample, 0);
}

TEST (MidiOutputQueue, HoldsOneHostBlockAndDropsWhatDoesNotFit)
{
    struct Params : AudioProcessorInterface
    {
        bool SetParameterFromSource (int, float, const ParameterSourceFlags&) override { return true; }
        bool HandleControllerEvent (int, int, int, int, int, int, int) override { return false; }
        float GetParameter (int inId) override { return inId == kParam_HostBinding ? 3.0f : 1.0f; }
    } params;
    VekMidiRecordManager manager;
    manager.Bind (&params, nullptr);
    manager.PreStep (2);
    for (int i = 0; i < 128; ++i)
        manager.QueueSequencerMidi (0x90, 60 + (i % 16), 1 + i % 100, 3); // the third block
    EXPECT_EQ (manager.GetFreeWords(), 1); // 127 pairs, the 128th dropped whole
    manager.QueuePadMidi (0xD0, 10, 0); // pressure: queued, never written
    juce::MidiBuffer out;
    manager.PostStep (0, 0, out);
    int count = 0;
    for (const auto metadata : out)
    {
        EXPECT_EQ (metadata.samplePosition, 64);
        ++count;
    }
    EXPECT_EQ (count, 127);
    EXPECT_EQ (manager.GetFreeWords(), 255);

    // Notes left from an earlier callback (its output was off) are dropped, not sent late.
    manager.QueueSequencerMidi (0x90, 60, 100, 3);
    juce::MidiBuffer later;
    manager.PostStep (10, 0, later);
    EXPECT_TRUE (later.isEmpty());
    EXPECT_EQ (manager.GetFreeWords(), 255);
}

// Polls until the condition holds or a generous bound passes.
template <typename Condition>
bool Eventually (Condition&& inCondition)
{
    for (int i = 0; i < 400; ++i)
    {
        if (inCondition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return inCondition();
}

TEST_F (MidiOutput, ClockOutSendsStartTwentyFourTicksABeatAndStop)
{
    ScopedMidiLoopback loop;
    loop->AddOutput ("Clock Sink");
    ASSERT_TRUE (processor->GetMidiClockOutManager()->SelectOutputDevice ("Clock Sink"));
    Set (kParam_ClockSource, 2.0f); // send the clock
    Call (64);
    Set (3147, 1.0f);

    // Two seconds at 120 BPM: four beats.
    for (int call = 0; call < 2 * 48000 / 480; ++call)
    {
        Call (480);
        std::this_thread::sleep_for (std::chrono::microseconds (200)); // lets the sender thread run
    }
    Set (3147, 0.0f);
    for (int call = 0; call < 20; ++call)
        Call (480);

    auto bytes = [&] {
        std::vector<int> result;
        for (const auto& sent : loop->GetSent ("Clock Sink"))
            result.push_back (sent.message.getRawData()[0]);
        return result;
    };
    ASSERT_TRUE (Eventually ([&] { const auto b = bytes(); return std::count (b.begin(), b.end(), 0xFC) == 1; }));
    const auto sent = bytes();
    // The clock runs on while stopped; between Start and Stop it counts the beats.
    const auto start = std::find (sent.begin(), sent.end(), 0xFA);
    const auto stop = std::find (sent.begin(), sent.end(), 0xFC);
    ASSERT_NE (start, sent.end());
    ASSERT_LT (start, stop);
    EXPECT_EQ (std::count (sent.begin(), sent.end(), 0xFA), 1);
    EXPECT_NEAR (std::count (start, stop, 0xF8), 96, 2) << "48 ticks a second";

    processor->GetMidiClockOutManager()->SelectOutputDevice ({});
}

// Renders and runs the message loop until the condition holds (or 3 s pass).
template <typename Condition>
bool RenderUntil (VekAudioProcessor& ioProcessor, Condition&& inCondition)
{
    juce::AudioBuffer<float> buffer (34, 64);
    for (int i = 0; i < 1500 && ! inCondition(); ++i)
    {
        juce::MidiBuffer none;
        ioProcessor.processBlock (buffer, none);
        while (juce::dispatchNextMessageOnSystemQueue (true))
            ;
        juce::Thread::sleep (2);
    }
    return inCondition();
}

void Play (VekAudioProcessor& ioProcessor, const juce::MidiMessage& inMessage)
{
    juce::AudioBuffer<float> buffer (34, 64);
    juce::MidiBuffer midi;
    midi.addEvent (inMessage, 10);
    ioProcessor.processBlock (buffer, midi);
}

TEST (MidiLearnRoundTrip, LearnedControllerAndNoteDriveTheReopenedInstance)
{
    constexpr int kLevel1 = 40, kLevel2 = 41; // strip levels of tracks 1 and 2
    SettingsFolder().getChildFile ("midi.prefs").deleteFile(); // a fresh instance: pads on 60-75
    const float level2Before = [&] {
        ProcessorPtr processor (VekAudioProcessor::Create());
        processor->prepareToPlay (48000.0, 64);
        auto& midi = processor->GetMidiManager();
        processor->GetKernel()->SetEditorOpen (true);
        EXPECT_TRUE (midi.MapCC (20, kLevel2)); // the old mapping
        int warmUp = 0;
        RenderUntil (*processor, [&] { return ++warmUp > 20; });

        // Learn CC 20 for the first level, through the kernel's learn event.
        const float level1Before = processor->getParameter (kLevel1);
        midi.StartCCLearn (kLevel1);
        RenderUntil (*processor, [&] { return midi.GetCCLearnTarget() == kLevel1; });
        Play (*processor, juce::MidiMessage::controllerEvent (1, 20, 3));
        Play (*processor, juce::MidiMessage::controllerEvent (1, 21, 9)); // neither applied nor learned
        EXPECT_TRUE (RenderUntil (*processor, [&] { return midi.GetCCForParameter (kLevel1) == 20; }));
        EXPECT_EQ (midi.GetCCLearnTarget(), -1);
        EXPECT_FLOAT_EQ (processor->getParameter (kLevel1), level1Before) << "the learning controller is not applied";

        // Learn note 50 for pad 6.
        midi.StartNoteLearn (3045);
        RenderUntil (*processor, [&] { return midi.GetNoteLearnTarget() == 3045; });
        Play (*processor, juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100));
        EXPECT_TRUE (RenderUntil (*processor, [&] { return midi.GetNoteForParameter (3045) == 50; }));
        return processor->getParameter (kLevel2);
    }(); // closing the instance writes the learn file

    // The file: the channel, the controllers by number, then the notes by number.
    const auto file = SettingsFolder().getChildFile ("midi.prefs");
    auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "CorvaneMidiMapping");
    EXPECT_EQ (root->getStringAttribute ("channel"), "0");
    std::vector<juce::String> entries;
    for (auto* child : root->getChildIterator())
        entries.push_back (child->getTagName() + " " + child->getAttributeValue (0) + " " + child->getAttributeValue (1));
    ASSERT_EQ (entries.size(), 17u);
    EXPECT_EQ (entries[0], "CC 20 40"); // CC 20 left its old parameter
    EXPECT_EQ (entries[1], "Note 50 5");
    EXPECT_EQ (entries[2], "Note 60 0");
    EXPECT_EQ (std::count (entries.begin(), entries.end(), "Note 65 5"), 0) << "pad 6 lost its old note";
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    ProcessorPtr reopened (VekAudioProcessor::Create());
    reopened->prepareToPlay (48000.0, 64);
    EXPECT_EQ (reopened->GetMidiManager().GetNoteForParameter (3045), 50);
    Play (*reopened, juce::MidiMessage::controllerEvent (1, 20, 127));
    EXPECT_TRUE (RenderUntil (*reopened, [&] { return reopened->getParameter (kLevel1) == 1.0f; }));
    Play (*reopened, juce::MidiMessage::controllerEvent (1, 20, 64));
    EXPECT_TRUE (RenderUntil (*reopened, [&] { return std::abs (reopened->getParameter (kLevel1) - 64.0f / 127.0f) < 1e-6f; }));
    EXPECT_FLOAT_EQ (reopened->getParameter (kLevel2), level2Before) << "the old mapping no longer responds";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// MIDI-learn maps, learn flow, audio-thread dispatch and incoming MIDI.
#include <gtest/gtest.h>

#include "midi/corvane_midi_manager.h"
#include "midi/fake_audio_processor.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Exercises a CorvaneMidiManager from outside: mapping edits, the learn flow, menu results,
// dispatch to a processor and raw incoming MIDI. Each test builds its own manager, so no mapping
// or channel setting carries over. Published maps are checked by copying them out through the
// learn map buffer, dispatch by the calls a FakeAudioProcessor recorded, and notices by a
// RecordingListener's logs. The maps are keyed by controller or note number with the parameter id
// as value, whereas the listener's mapping pairs put the parameter first.
std::multimap<int, int> CCMapOf (CorvaneMidiManager& inManager)
{
    // The lambda returns by value, so the map is copied inside the read and the test can compare
    // it after the read has ended.
    return inManager.GetLearnMapBuffer().ReadLive ([] (const MidiLearnMap& m) { return m.ccMap; });
}

std::multimap<int, int> NoteMapOf (CorvaneMidiManager& inManager)
{
    return inManager.GetLearnMapBuffer().ReadLive ([] (const MidiLearnMap& m) { return m.noteMap; });
}

// Logs each callback in arrival order instead of checking it on the spot, so a test can assert
// contents, order and count, and also that nothing came.
struct RecordingListener : public CorvaneMidiManagerListener
{
    void OnMidiActivity() override { ++activity; }
    void OnCCMappingChanged (int inParameterId, int inController) override { ccChanges.push_back ({ inParameterId, inController }); }
    void OnNoteMappingChanged (int inParameterId, int inNote) override { noteChanges.push_back ({ inParameterId, inNote }); }
    void OnNote (int inNote, bool inOn) override { notes.push_back ({ inNote, inOn ? 1 : 0 }); }
    void OnPitchWheel (float inValue) override { pitch.push_back (inValue); }

    int activity = 0;
    std::vector<std::pair<int, int>> ccChanges, noteChanges, notes;
    std::vector<float> pitch;
};

} // namespace

TEST (MidiLearnMaps, ControllerDrivesOneParameterParameterKeepsOtherControllers)
{
    CorvaneMidiManager manager;
    const int a = 100, b = 200;
    EXPECT_TRUE (manager.MapCC (20, a));
    EXPECT_TRUE (manager.MapCC (30, a));
    EXPECT_TRUE (manager.MapCC (20, b)); // CC 20 moves to B, A keeps CC 30
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 20, b }, { 30, a } }));

    EXPECT_TRUE (manager.MapCC (21, b)); // a second controller for B
    // Parameter 200 now has controllers 20 and 21; the lookup gives the lowest. A parameter with
    // no mapping gives -1.
    EXPECT_EQ (manager.GetCCForParameter (b), 20);
    EXPECT_EQ (manager.GetLearnedCCForParameter (b), 20);
    EXPECT_EQ (manager.GetCCForParameter (999), -1);

    // Takes the parameter id, not the controller number, and removes each controller of that
    // parameter: 20 and 21 both go, while 30 stays with parameter 100.
    manager.UnmapCC (b);
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 30, a } }));
}

TEST (MidiLearnMaps, ParameterHasOneNoteNoteMayDriveSeveral)
{
    CorvaneMidiManager manager;
    EXPECT_TRUE (manager.MapNote (36, 3041));
    EXPECT_TRUE (manager.MapNote (40, 3040));
    EXPECT_TRUE (manager.MapNote (40, 3041)); // 3041 leaves note 36
    // Multimap equality also compares the order of entries with equal keys, so 3040, mapped to
    // note 40 first, has to come before 3041.
    EXPECT_EQ (NoteMapOf (manager), (std::multimap<int, int> { { 40, 3040 }, { 40, 3041 } }));
    EXPECT_EQ (manager.GetNoteForParameter (3041), 40);
    EXPECT_EQ (manager.GetLearnedNoteForParameter (3041), 40);

    // Removes one parameter's entry, not the note: 3041 keeps note 40.
    manager.UnmapNote (3040);
    EXPECT_EQ (NoteMapOf (manager), (std::multimap<int, int> { { 40, 3041 } }));
    EXPECT_EQ (manager.GetNoteForParameter (3040), -1);
}

TEST (MidiLearnMaps, NumbersOutOfRangeAreRefused)
{
    struct Case { int number, parameter; };
    // The first four pairs break one limit each, with a valid 5 on the other side, so a missing
    // check on either argument shows up alone. The last pair breaks both.
    const Case cases[] = { { -1, 5 }, { 128, 5 }, { 5, -1 }, { 5, 4483 }, { 1000000, 1000000 } };

    CorvaneMidiManager manager;
    for (const auto& c : cases)
    {
        EXPECT_FALSE (manager.MapCC (c.number, c.parameter)) << c.number << " " << c.parameter;
        EXPECT_FALSE (manager.MapNote (c.number, c.parameter)) << c.number << " " << c.parameter;
    }
    EXPECT_TRUE (CCMapOf (manager).empty());
    EXPECT_TRUE (NoteMapOf (manager).empty());

    // A refused target leaves -1, the same value as when nothing is armed, so no later message can
    // be learned for a bad id.
    manager.StartCCLearn (4483);
    manager.StartNoteLearn (-7);
    EXPECT_EQ (manager.GetCCLearnTarget(), -1);
    EXPECT_EQ (manager.GetNoteLearnTarget(), -1);
}

TEST (MidiLearnDispatch, ControlChangeScalesValueAndSetsEveryFlagButForce)
{
    CorvaneMidiManager manager;
    manager.MapCC (7, 39);
    // A second mapped controller makes the single recorded change below meaningful: dispatching 7
    // must not touch parameter 40.
    manager.MapCC (8, 40);

    struct Case { int value; float expected; };
    // The value is limited to 0 to 127 before it is divided by 127, so 300 gives the same 1.0 as
    // 127, and -5 the same 0.0 as 0.
    const Case cases[] = { { 0, 0.0f }, { 64, 64.0f / 127.0f }, { 127, 1.0f }, { 300, 1.0f }, { -5, 0.0f } };

    FakeAudioProcessor processor;
    for (const auto& c : cases)
    {
        processor.Clear();
        manager.DispatchControlChange (&processor, 7, c.value);
        // Must stop the test on failure, because the next line reads element 0.
        ASSERT_EQ (processor.parameterChanges.size(), 1u) << c.value;
        const auto& change = processor.parameterChanges[0];
        EXPECT_EQ (change.id, 39);
        EXPECT_FLOAT_EQ (change.value, c.expected) << c.value;
        EXPECT_TRUE (change.flags.notifyGui && change.flags.applyToKernel && change.flags.echoToController
                     && change.flags.notifyHost && change.flags.recordMotion && change.flags.capturable
                     && change.flags.itemFollowUp && change.flags.undoable);
        EXPECT_FALSE (change.flags.force);
        EXPECT_TRUE (change.flags.fromController); // its notice reaches the learn listeners
    }
    // Dividing by 127 lets the top value reach exactly 1.0; the price is that 64 lands slightly
    // above one half.
    EXPECT_NEAR (64.0f / 127.0f, 0.5039f, 1e-4f);

    // The loop leaves the change for -5 in the log, which would fail the empty check below.
    processor.Clear();
    manager.DispatchControlChange (&processor, 9, 100);   // not mapped
    manager.DispatchControlChange (&processor, -1, 100);  // not a controller
    manager.DispatchControlChange (nullptr, 7, 100);
    EXPECT_TRUE (processor.parameterChanges.empty());
    EXPECT_TRUE (processor.controllerEvents.empty());
}

TEST (MidiLearnDispatch, NoteReachesEveryMappedParameterAsLearnedNoteEvent)
{
    CorvaneMidiManager manager;
    manager.MapNote (36, 3040);
    manager.MapNote (36, 3041);
    manager.MapNote (38, 3042);

    FakeAudioProcessor processor;
    // The two trailing numbers are expected back unchanged as samplePosition and blockStart.
    manager.DispatchNote (&processor, juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 17, 5);
    manager.DispatchNote (&processor, juce::MidiMessage::noteOff (10, 36, (juce::uint8) 64), 40, 32);
    manager.DispatchNote (&processor, juce::MidiMessage::noteOn (1, 37, (juce::uint8) 90), 0, 0);          // unmapped
    manager.DispatchNote (&processor, juce::MidiMessage::controllerEvent (1, 36, 90), 0, 0);               // not a note

    ASSERT_EQ (processor.controllerEvents.size(), 4u);
    // Rows follow the order of arrival, then the order in the map. The status byte is the message
    // kind plus the channel less one: on channel 10, note on is 0x90 + 9 = 0x99 and note off is
    // 0x80 + 9 = 0x89.
    const int expected[4][7] = { { 3040, 0x99, 36, 100, 17, 5, 3 },  { 3041, 0x99, 36, 100, 17, 5, 3 },
                                 { 3040, 0x89, 36, 64, 40, 32, 3 },  { 3041, 0x89, 36, 64, 40, 32, 3 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto& e = processor.controllerEvents[(size_t) i];
        const int got[7] = { e.id, e.status, e.note, e.velocity, e.samplePosition, e.blockStart, e.source };
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ (got[k], expected[i][k]) << "event " << i << " field " << k;
    }
    EXPECT_TRUE (processor.parameterChanges.empty());
}

TEST (MidiLearnFlow, ArmedTargetIsLearnedOnceAndListenersAreTold)
{
    CorvaneMidiManager manager;
    RecordingListener listener;
    manager.AddCCMappingListener (&listener);
    manager.AddNoteMappingListener (&listener);

    manager.StartCCLearn (39);
    EXPECT_EQ (manager.GetCCLearnTarget(), 39);
    manager.CompleteCCLearn (200); // garbage from the ring: ignored, still armed
    EXPECT_EQ (manager.GetCCLearnTarget(), 39);
    manager.CompleteCCLearn (7);
    EXPECT_EQ (manager.GetCCLearnTarget(), -1);
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 7, 39 } }));
    EXPECT_EQ (listener.ccChanges, (std::vector<std::pair<int, int>> { { 39, 7 } }));

    // A completed learn disarms itself and a cancel does the same, so controllers 8 and 9 find no
    // target: the map and the count of notices stay as they were.
    manager.CompleteCCLearn (8); // nothing armed any more
    manager.StartCCLearn (40);
    manager.CancelCCLearn();
    manager.CompleteCCLearn (9);
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 7, 39 } }));
    EXPECT_EQ (listener.ccChanges.size(), 1u);

    // Gives the learn an old note to replace. The single entry expected in noteChanges also shows
    // that a direct MapNote sends no notice.
    manager.MapNote (36, 3041);
    manager.StartNoteLearn (3041);
    EXPECT_EQ (manager.GetNoteLearnTarget(), 3041);
    manager.CompleteNoteLearn (40);
    EXPECT_EQ (manager.GetNoteLearnTarget(), -1);
    EXPECT_EQ (NoteMapOf (manager), (std::multimap<int, int> { { 40, 3041 } }));
    EXPECT_EQ (listener.noteChanges, (std::vector<std::pair<int, int>> { { 3041, 40 } }));
}

TEST (MidiLearnFlow, MenuChoicesMapUnmapAndSetTheChannel)
{
    CorvaneMidiManager manager;
    RecordingListener listener;
    manager.AddCCMappingListener (&listener);
    manager.AddNoteMappingListener (&listener);
    manager.MapCC (20, 5);
    manager.MapCC (21, 5);

    // The menu's items: "none", then 0 to 127 with the lowest mapping ticked.
    const auto items = manager.GetCCLearnMenuItems (5);
    // One "none" item plus 128 controllers.
    ASSERT_EQ (items.size(), 129u);
    EXPECT_EQ (items[0].text, "none");
    EXPECT_FALSE (items[0].ticked);
    // A result is the controller number plus 2, since 0 means dismissed and 1 means "none". Item
    // 21 therefore shows controller 20 and returns 22.
    EXPECT_EQ (items[21].result, 22);
    EXPECT_EQ (items[21].text, "20");
    EXPECT_TRUE (items[21].ticked);
    EXPECT_FALSE (items[22].ticked) << "only the lowest";
    // Parameter 5 has controllers but no note, so the note menu ticks "none".
    EXPECT_TRUE (manager.GetNoteLearnMenuItems (5)[0].ticked);
    EXPECT_TRUE (manager.GetCCLearnMenuItems (-1).empty());
    const auto channels = manager.GetChannelMenuItems();
    // "All" plus the 16 MIDI channels; a new manager starts on "All".
    ASSERT_EQ (channels.size(), 17u);
    EXPECT_EQ (channels[0].text, "All");
    EXPECT_TRUE (channels[0].ticked);
    EXPECT_EQ (channels[16].text, "16");

    manager.ApplyCCLearnMenuResult (5, 0); // dismissed
    EXPECT_EQ (CCMapOf (manager).size(), 2u);
    manager.ApplyCCLearnMenuResult (5, 1); // "none" removes both
    EXPECT_TRUE (CCMapOf (manager).empty());
    manager.ApplyCCLearnMenuResult (5, 2 + 64);
    EXPECT_EQ (CCMapOf (manager), (std::multimap<int, int> { { 64, 5 } }));
    manager.ApplyCCLearnMenuResult (-1, 3); // no parameter
    // Removal is reported with controller -1, and once even though two controllers went. The
    // dismissed menu, the missing parameter and the direct MapCC calls report nothing.
    EXPECT_EQ (listener.ccChanges, (std::vector<std::pair<int, int>> { { 5, -1 }, { 5, 64 } }));

    manager.ApplyNoteLearnMenuResult (3040, 2 + 36);
    EXPECT_EQ (NoteMapOf (manager), (std::multimap<int, int> { { 36, 3040 } }));
    manager.ApplyNoteLearnMenuResult (3040, 1);
    EXPECT_TRUE (NoteMapOf (manager).empty());

    // Channel results are shifted by one, again to keep 0 free: 6 selects channel 5, and 1 selects
    // 0, which stands for all channels.
    manager.ApplyChannelMenuResult (6);
    EXPECT_EQ (manager.GetMidiChannel(), 5);
    manager.ApplyChannelMenuResult (1);
    EXPECT_EQ (manager.GetMidiChannel(), 0);
    manager.SetMidiChannel (99); // would mute everything: refused
    manager.SetMidiChannel (-1);
    EXPECT_EQ (manager.GetMidiChannel(), 0);
}

TEST (MidiIncoming, ChannelFilterNotesPitchWheelAndActivity)
{
    CorvaneMidiManager manager;
    RecordingListener listener, otherNote;
    manager.AddActivityListener (&listener);
    manager.AddNoteListener (&listener, 36);
    manager.AddNoteListener (&otherNote, 38);
    manager.AddPitchWheelListener (&listener);

    manager.SetMidiChannel (5);
    manager.HandleIncomingMidi (juce::MidiMessage::midiStart()); // channel 0: rejected
    manager.HandleIncomingMidi (juce::MidiMessage::noteOn (4, 36, (juce::uint8) 100));
    EXPECT_EQ (listener.activity, 0);
    EXPECT_TRUE (listener.notes.empty());

    manager.HandleIncomingMidi (juce::MidiMessage::noteOn (5, 36, (juce::uint8) 100));
    // Under the MIDI standard a note on with velocity 0 is a note off, so it is logged as { 36, 0
    // }.
    manager.HandleIncomingMidi (juce::MidiMessage::noteOn (5, 36, (juce::uint8) 0));
    manager.HandleIncomingMidi (juce::MidiMessage::pitchWheel (5, 8192));
    EXPECT_EQ (listener.notes, (std::vector<std::pair<int, int>> { { 36, 1 }, { 36, 0 } }));
    EXPECT_TRUE (otherNote.notes.empty());
    ASSERT_EQ (listener.pitch.size(), 1u);
    // The wheel's centre, 8192, must give one half. Dividing by 16383 would give about 0.50003 and
    // fail here.
    EXPECT_FLOAT_EQ (listener.pitch[0], 0.5f);
    // Activity counts messages that pass the channel filter: note on, note off and wheel, but not
    // the two rejected above.
    EXPECT_EQ (listener.activity, 3);

    manager.SetMidiChannel (0);
    manager.HandleIncomingMidi (juce::MidiMessage::midiStart());
    EXPECT_EQ (listener.activity, 4);

    // A listener that was removed is no longer told; posted messages reach the same listeners.
    manager.RemoveNoteListener (&listener, 36);
    // Calling the handler directly needs no running message loop. The first message is for the
    // note just unregistered, so that log stays at two entries.
    manager.handleMessage (CorvaneMidiManagerMessage (CorvaneMidiManagerMessage::kCode_NOTE, 36, 1));
    manager.handleMessage (CorvaneMidiManagerMessage (CorvaneMidiManagerMessage::kCode_NOTE, 38, 1));
    EXPECT_EQ (listener.notes.size(), 2u);
    EXPECT_EQ (otherNote.notes, (std::vector<std::pair<int, int>> { { 38, 1 } }));
}

TEST (MidiIncoming, ClockTempoIsMeanOfLastThreeBeats)
{
    CorvaneMidiManager manager;
    const juce::uint32 start = 10000;
    // At 500 ms a beat and 24 clocks a beat, times are cut to whole milliseconds: clock 1 lands at
    // 20, but clock 24 at exactly 500, so beat marks carry no rounding.
    for (int clock = 1; clock <= 95; ++clock)
        manager.HandleIncomingMidiAtTime (juce::MidiMessage::midiClock(), start + (juce::uint32) (clock * 500 / 24));
    // Three beat lengths need four beat marks, at clocks 24, 48, 72 and 96. One clock short of
    // that there is no estimate, shown as 0.0.
    EXPECT_EQ (manager.GetClockTempo(), 0.0);
    manager.HandleIncomingMidiAtTime (juce::MidiMessage::midiClock(), start + 96 * 500 / 24);
    EXPECT_DOUBLE_EQ (manager.GetClockTempo(), 120.0);

    // Twice as fast: after three more beats the estimate follows.
    juce::uint32 t = start + 96 * 500 / 24;
    // 72 clocks are three beats of 250 ms, just enough to push out the three old lengths: 60000 /
    // 250 = 240.
    for (int clock = 1; clock <= 72; ++clock)
        manager.HandleIncomingMidiAtTime (juce::MidiMessage::midiClock(), t + (juce::uint32) (clock * 250 / 24));
    EXPECT_DOUBLE_EQ (manager.GetClockTempo(), 240.0);
}

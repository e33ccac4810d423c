// A MIDI-learned controller moving a host parameter: the host hears the
// values, one change gesture opens with the first move and closes once the
// value has rested, and the whole move is one undo step.

#include "plugin_test_support.h"

namespace juce {
// The platform message pump (modal loops are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, values = 0;
    float last = -1.0f;
    void parameterValueChanged (int, float inValue) override
    {
        ++values;
        last = inValue;
    }
    void parameterGestureChanged (int, bool inStarting) override { (inStarting ? begins : ends) += 1; }
};

TEST (HostGestures, ALearnedControllerMoveIsOneGestureAndOneUndoStep)
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    ASSERT_NE (processor, nullptr);
    processor->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (34, 64);
    auto render = [&] (juce::MidiBuffer& ioMidi) { processor->processBlock (buffer, ioMidi); };
    auto pump = [&] (int inMs) {
        const auto start = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs))
        {
            juce::MidiBuffer none;
            render (none);
            while (juce::dispatchNextMessageOnSystemQueue (true))
                ;
            juce::Thread::sleep (1);
        }
    };
    pump (50);

    constexpr int kController = 7;
    constexpr int kParameter = 39; // a strip level: a host parameter that is undoable
    ASSERT_TRUE (processor->GetMidiManager().MapCC (kController, kParameter));
    GestureCounter counter;
    processor->getParameters()[kParameter]->addListener (&counter);
    const int transactionsBefore = processor->GetUndoManager().getNumberOfUnitsTakenUpByStoredCommands();

    // The controller sweeps for about 200 ms, then rests.
    for (int v = 10; v <= 110; v += 5)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, kController, v), 0);
        render (midi);
        pump (10);
    }
    EXPECT_EQ (counter.begins, 1) << "one gesture opens with the first move";
    EXPECT_EQ (counter.ends, 0) << "still open while the controller moves";

    pump (1500); // rests longer than the settle time
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1) << "closed once the value rested";
    EXPECT_GT (counter.values, 0);
    EXPECT_NEAR (counter.last, 110.0f / 127.0f, 1.0e-3f) << "the host hears the last value";
    EXPECT_TRUE (processor->GetUndoManager().canUndo());
    EXPECT_GT (processor->GetUndoManager().getNumberOfUnitsTakenUpByStoredCommands(), transactionsBefore);

    processor->getParameters()[kParameter]->removeListener (&counter);
}

TEST (HostGestures, TwoHoldersOfOneParameterMakeOneGesture)
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    ASSERT_NE (processor, nullptr);
    constexpr int kParameter = 40;
    GestureCounter counter;
    processor->getParameters()[kParameter]->addListener (&counter);

    processor->CloseHostGesture (kParameter); // never opened: nothing
    processor->OpenHostGesture (kParameter);  // the editor's drag
    processor->OpenHostGesture (kParameter);  // the engine's edit
    processor->CloseHostGesture (kParameter); // the drag ends first
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 0) << "the edit still holds it";
    processor->CloseHostGesture (kParameter);
    processor->CloseHostGesture (kParameter);
    EXPECT_EQ (counter.ends, 1);
    for (int id : { -1, kNumHostParameters, 100000 })
    {
        processor->OpenHostGesture (id); // not a host parameter: nothing
        processor->CloseHostGesture (id);
    }
    processor->getParameters()[kParameter]->removeListener (&counter);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

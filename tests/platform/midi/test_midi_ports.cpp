#include <gtest/gtest.h>

#include "platform/midi/midi_ports.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

struct Recorder : VekMidiInputCallback
{
    void HandleIncomingMidi (VekMidiInputPort* inPort, const juce::MidiMessage& inMessage) override
    {
        ports.push_back (inPort);
        messages.push_back (inMessage);
    }
    std::vector<VekMidiInputPort*> ports;
    std::vector<juce::MidiMessage> messages;
};

} // namespace

TEST (MidiLoopback, InputsDeliverOnlyWhileStartedAndOutputsRecordAndLink)
{
    ScopedMidiLoopback loop;
    loop->AddInput ("Clock In");
    loop->AddOutput ("Clock Out");
    loop->Link ("Clock Out", "Clock In");

    EXPECT_EQ (&GetMidiPortService(), &*loop);
    const auto inId = GetMidiPortService().FindInputIdentifier ("Clock In");
    ASSERT_FALSE (inId.isEmpty());
    EXPECT_TRUE (GetMidiPortService().FindInputIdentifier ("Other").isEmpty());
    EXPECT_EQ (GetMidiPortService().OpenInput ("loop:Other", nullptr), nullptr);

    Recorder recorder;
    auto input = GetMidiPortService().OpenInput (inId, &recorder);
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (loop->GetOpenInputCount ("Clock In"), 1);

    EXPECT_EQ (loop->Inject ("Clock In", juce::MidiMessage (0xF8)), 0); // not started
    input->Start();
    EXPECT_EQ (loop->Inject ("Clock In", juce::MidiMessage (0xF8)), 1);

    auto output = GetMidiPortService().OpenOutput (GetMidiPortService().FindOutputIdentifier ("Clock Out"));
    ASSERT_NE (output, nullptr);
    int answered = 0;
    loop->SetResponder ("Clock Out", [&] (const juce::MidiMessage&) { ++answered; });
    output->SendMessageNow (juce::MidiMessage (0xFA));
    ASSERT_EQ (recorder.messages.size(), 2u);
    EXPECT_EQ (recorder.messages[1].getRawData()[0], 0xFA);
    EXPECT_GT (recorder.messages[1].getTimeStamp(), 0.0);
    EXPECT_EQ (recorder.ports[1], input.get());
    EXPECT_EQ (answered, 1);
    ASSERT_EQ (loop->GetSent ("Clock Out").size(), 1u);

    input->Stop();
    output->SendMessageNow (juce::MidiMessage (0xFC));
    EXPECT_EQ (recorder.messages.size(), 2u);
    input.reset();
    EXPECT_EQ (loop->GetOpenInputCount ("Clock In"), 0);
    output.reset();
    EXPECT_EQ (loop->GetOpenOutputCount ("Clock Out"), 0);
}

TEST (MidiLoopback, RemovedPortsCannotOpenAndRealServiceReturns)
{
    {
        ScopedMidiLoopback loop;
        loop->AddInput ("Gone");
        loop->RemoveInput ("Gone");
        EXPECT_TRUE (GetMidiPortService().GetInputs().empty());
        EXPECT_EQ (GetMidiPortService().OpenInput (VekMidiLoopbackService::MakeIdentifier ("Gone"), nullptr), nullptr);
    }
    // The real service: no device of a made-up name opens.
    EXPECT_EQ (GetMidiPortService().OpenOutput ("no-such-device"), nullptr);
}

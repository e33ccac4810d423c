#pragma once
// The narrow view of the computer's MIDI ports that the controller link needs:
// list the ports, open an output and send to it, open an input and hear what
// arrives on it. The platform MIDI layer implements it; tests use an
// in-process double. Until a platform implementation is handed to the mapper
// it uses NoControllerMidiPorts (no port at all).
//
// Thread contract: the listing and the opening and closing of ports run on
// the message thread or a controller worker thread, never the audio thread.
// ControllerMidiOutput::Send may be called from any such thread; an
// implementation serialises its own sends. Input callbacks run on the
// port's own input thread; once CloseInput returns no further callback for
// that handle runs, and CloseInput must not be called from inside a callback.

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class ControllerMidiOutput
{
public:
    virtual ~ControllerMidiOutput() = default;
    virtual juce::String GetName() const = 0;
    // False when the message could not be sent.
    virtual bool Send (const juce::MidiMessage& inMessage) = 0;
};

class ControllerMidiInputListener
{
public:
    virtual ~ControllerMidiInputListener() = default;
    virtual void HandleControllerInput (int inHandle, const juce::MidiMessage& inMessage) = 0;
};

class ControllerMidiPorts
{
public:
    virtual ~ControllerMidiPorts() = default;
    virtual juce::StringArray GetInputNames() = 0;
    virtual juce::StringArray GetOutputNames() = 0;
    // Null when the output cannot be opened.
    virtual std::unique_ptr<ControllerMidiOutput> OpenOutput (int inIndex) = 0;
    virtual std::unique_ptr<ControllerMidiOutput> OpenOutputByName (const juce::String& inName)
    {
        const int index = GetOutputNames().indexOf (inName);
        return index >= 0 ? OpenOutput (index) : nullptr;
    }
    // A handle above 0, or 0 or less when the input cannot be opened.
    virtual int OpenInput (const juce::String& inName, ControllerMidiInputListener* inListener) = 0;
    virtual void CloseInput (int inHandle) = 0;
};

class NoControllerMidiPorts final : public ControllerMidiPorts
{
public:
    juce::StringArray GetInputNames() override { return {}; }
    juce::StringArray GetOutputNames() override { return {}; }
    std::unique_ptr<ControllerMidiOutput> OpenOutput (int) override { return nullptr; }
    int OpenInput (const juce::String&, ControllerMidiInputListener*) override { return -1; }
    void CloseInput (int) override {}
};

} // namespace CORVANE_ZELKO_NUVO

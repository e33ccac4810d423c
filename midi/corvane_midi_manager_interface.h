#pragma once
// What the editor's views see of the MIDI-learn manager.
//
// Thread contract: every operation runs on the message thread, and every
// listener notification is made on the message thread.

namespace juce {
class LookAndFeel;
class MidiMessage;
}

namespace CORVANE_ZELKO_NUVO {

class CorvaneMidiManagerListener
{
public:
    virtual ~CorvaneMidiManagerListener() = default;

    // A message was accepted by HandleIncomingMidi, or a controller changed a parameter.
    virtual void OnMidiActivity() {}
    // inController -1: the parameter's controller mappings were removed.
    virtual void OnCCMappingChanged (int inParameterId, int inController) {}
    // inNote -1: the parameter's note mapping was removed.
    virtual void OnNoteMappingChanged (int inParameterId, int inNote) {}
    virtual void OnNote (int inNote, bool inOn) {}
    // A MIDI or hardware controller changed the parameter; inValue 0 to 1.
    virtual void OnExternalParameterChange (int inParameterId, float inValue) {}
    // Pitch-wheel position / 16384: 0 to just under 1, 0.5 at centre.
    virtual void OnPitchWheel (float inValue) {}
};

class CorvaneMidiManagerInterface
{
public:
    virtual ~CorvaneMidiManagerInterface() = default;

    // Channel filter of HandleIncomingMidi: 0 every channel, 1 to 16 one channel.
    virtual void SetMidiChannel (int inChannel) = 0;
    virtual int GetMidiChannel() = 0;
    // Opens the channel menu; the choice applies when the menu closes.
    // Returns the channel filter as it is now.
    virtual int ShowChannelMenu (juce::LookAndFeel* inLookAndFeel) = 0;

    virtual void AddNoteListener (CorvaneMidiManagerListener* inListener, int inNote) = 0;
    virtual void AddCCMappingListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void AddNoteMappingListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void AddParameterListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void AddPitchWheelListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void AddActivityListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void RemoveActivityListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void RemovePitchWheelListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void RemoveNoteListener (CorvaneMidiManagerListener* inListener, int inNote) = 0;
    virtual void RemoveParameterListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void RemoveCCMappingListener (CorvaneMidiManagerListener* inListener) = 0;
    virtual void RemoveNoteMappingListener (CorvaneMidiManagerListener* inListener) = 0;

    // Kept for interface compatibility; does nothing.
    virtual void Reserved() = 0;

    virtual void StartCCLearn (int inParameterId) = 0;
    virtual void CancelCCLearn() = 0;
    virtual void StartNoteLearn (int inParameterId) = 0;
    virtual void CancelNoteLearn() = 0;

    // A controller drives at most one parameter: mapping it removes its old
    // entries. True when the mapping was entered (numbers in range).
    virtual bool MapCC (int inController, int inParameterId) = 0;
    virtual void UnmapCC (int inParameterId) = 0;
    // Lowest controller mapped to the parameter, -1 when none.
    virtual int GetCCForParameter (int inParameterId) = 0;
    virtual void ShowCCLearnMenu (int inParameterId, juce::LookAndFeel* inLookAndFeel) = 0;

    // A parameter is reached by at most one note: mapping it removes the
    // parameter's old note. True when the mapping was entered.
    virtual bool MapNote (int inNote, int inParameterId) = 0;
    virtual void UnmapNote (int inParameterId) = 0;
    // Lowest note mapped to the parameter, -1 when none.
    virtual int GetNoteForParameter (int inParameterId) = 0;
    virtual void ShowNoteLearnMenu (int inParameterId, juce::LookAndFeel* inLookAndFeel) = 0;

    virtual void HandleIncomingMidi (const juce::MidiMessage& inMessage) = 0;
    // Completes an armed learn with the controller or note that arrived.
    virtual void CompleteCCLearn (int inController) = 0;
    virtual void CompleteNoteLearn (int inNote) = 0;
    virtual void NotifyExternalParameterChange (int inParameterId, float inValue) = 0;
    virtual void NotifyMidiActivity() = 0;
};

} // namespace CORVANE_ZELKO_NUVO

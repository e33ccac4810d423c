#pragma once
// MIDI learn of one processor instance: the maps from controller numbers and
// note numbers to parameters, the learn flow, the listener registries of the
// views, the channel filter and the MIDI-clock tempo estimate. Host notes and
// controllers reach the engine only through these maps.
//
// Thread contract:
// - Audio thread: DispatchControlChange, DispatchNote, GetCCLearnTarget,
//   GetNoteLearnTarget, GetLearnedCCForParameter, GetLearnedNoteForParameter.
//   They read the live map copy without a lock, never allocate and never wait.
// - Message thread: everything else, including all of
//   CorvaneMidiManagerInterface and the listener notifications. The map
//   edits, lookups, LoadMapping and SaveMapping are also safe on any other
//   non-audio thread (the thread that creates and deletes the processor):
//   the map buffer serialises them. A writer may sleep in 1 ms steps for at
//   most one audio-thread dispatch.
// The channel filter applies to HandleIncomingMidi only, not to the dispatch.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>
#include <vector>

#include "midi/corvane_midi_manager_interface.h"
#include "midi/midi_learn_map.h"
#include "kernel/audio_processor_interface.h"

namespace CORVANE_ZELKO_NUVO {

constexpr int kMidiLearnParameterIdCount = 4483; // parameter ids 0 to 4482
constexpr int kMidiDataValueCount = 128;          // controller and note numbers 0 to 127
constexpr int kMidiChannelFilterMax = 16;         // 0 all channels, 1 to 16 one channel
constexpr int kMidiLearnEventSource = 3;          // HandleControllerEvent source of learned notes

// Posted to the manager itself; re-dispatched to the listeners on the message thread.
struct CorvaneMidiManagerMessage : public juce::Message
{
    enum Code
    {
        kCode_ACTIVITY = 0,
        kCode_CC_MAPPING = 1,
        kCode_NOTE_MAPPING = 2,
        kCode_NOTE = 4,
        kCode_PITCH_WHEEL = 5
    };

    CorvaneMidiManagerMessage (int inCode, int inFirst, int inSecond)
        : code (inCode), first (inFirst), second (inSecond) {}

    int code;
    int first;
    int second;
};

// One item of a learn or channel menu, as plain data the GUI shows.
struct MidiMenuItem
{
    int result;        // what choosing it gives (see the Apply*MenuResult operations)
    juce::String text;
    bool ticked;
};

class CorvaneMidiManager : public juce::MessageListener,
                           public CorvaneMidiManagerInterface
{
public:
    CorvaneMidiManager();
    ~CorvaneMidiManager() override;

    void handleMessage (const juce::Message& inMessage) override;
    MidiLearnMapBuffer& GetLearnMapBuffer() noexcept { return learnMaps; }
    double GetClockTempo() const noexcept { return clockTempo; }

    // ---- audio thread ----
    // Every parameter mapped to the controller gets inValue / 127 through the
    // funnel, with every flag but force.
    void DispatchControlChange (AudioProcessorInterface* inProcessor, int inController, int inValue) noexcept;
    // Every parameter mapped to the message's note gets a controller event of source 3.
    void DispatchNote (AudioProcessorInterface* inProcessor, const juce::MidiMessage& inMessage,
                       int inSamplePosition, int inBlockStart) noexcept;
    int GetCCLearnTarget() const noexcept;
    int GetNoteLearnTarget() const noexcept;
    // Lowest learned controller or note of a parameter, -1 when none.
    int GetLearnedCCForParameter (int inParameterId) const noexcept;
    int GetLearnedNoteForParameter (int inParameterId) const noexcept;

    // ---- message thread: the learn file "midi.prefs" ----
    // Every instance reads it when it starts and writes it when it goes, so
    // the instance destroyed last decides what the next one reads.
    // False when the file is missing, unreadable or of another root; the maps
    // are then left as they were. On success the file's valid entries replace
    // both maps and the channel filter; entries with numbers out of range are skipped.
    bool LoadMapping (const juce::File& inFile);
    // Writes the maps and the channel filter; false when the file could not be written.
    bool SaveMapping (const juce::File& inFile) const;

    // ---- message thread: CorvaneMidiManagerInterface ----
    void SetMidiChannel (int inChannel) override;
    int GetMidiChannel() override;
    int ShowChannelMenu (juce::LookAndFeel* inLookAndFeel) override;

    void AddNoteListener (CorvaneMidiManagerListener* inListener, int inNote) override;
    void AddCCMappingListener (CorvaneMidiManagerListener* inListener) override;
    void AddNoteMappingListener (CorvaneMidiManagerListener* inListener) override;
    void AddParameterListener (CorvaneMidiManagerListener* inListener) override;
    void AddPitchWheelListener (CorvaneMidiManagerListener* inListener) override;
    void AddActivityListener (CorvaneMidiManagerListener* inListener) override;
    void RemoveActivityListener (CorvaneMidiManagerListener* inListener) override;
    void RemovePitchWheelListener (CorvaneMidiManagerListener* inListener) override;
    void RemoveNoteListener (CorvaneMidiManagerListener* inListener, int inNote) override;
    void RemoveParameterListener (CorvaneMidiManagerListener* inListener) override;
    void RemoveCCMappingListener (CorvaneMidiManagerListener* inListener) override;
    void RemoveNoteMappingListener (CorvaneMidiManagerListener* inListener) override;

    void Reserved() override {}

    void StartCCLearn (int inParameterId) override;
    void CancelCCLearn() override;
    void StartNoteLearn (int inParameterId) override;
    void CancelNoteLearn() override;

    bool MapCC (int inController, int inParameterId) override;
    void UnmapCC (int inParameterId) override;
    int GetCCForParameter (int inParameterId) override;
    void ShowCCLearnMenu (int inParameterId, juce::LookAndFeel* inLookAndFeel) override;

    bool MapNote (int inNote, int inParameterId) override;
    void UnmapNote (int inParameterId) override;
    int GetNoteForParameter (int inParameterId) override;
    void ShowNoteLearnMenu (int inParameterId, juce::LookAndFeel* inLookAndFeel) override;

    void HandleIncomingMidi (const juce::MidiMessage& inMessage) override;
    void CompleteCCLearn (int inController) override;
    void CompleteNoteLearn (int inNote) override;
    void NotifyExternalParameterChange (int inParameterId, float inValue) override;
    void NotifyMidiActivity() override;

    // HandleIncomingMidi with the millisecond counter given (the clock tempo uses it).
    void HandleIncomingMidiAtTime (const juce::MidiMessage& inMessage, juce::uint32 inNowMs);

    // The menus' items: "none" then 0 to 127 (the current mapping ticked);
    // "All" then "1" to "16" (the channel filter ticked).
    std::vector<MidiMenuItem> GetCCLearnMenuItems (int inParameterId);
    std::vector<MidiMenuItem> GetNoteLearnMenuItems (int inParameterId);
    std::vector<MidiMenuItem> GetChannelMenuItems();

    // What the menus do with the item chosen (0 dismissed, 1 "none" or "All",
    // n >= 2 the number n - 2 or channel n - 1).
    void ApplyChannelMenuResult (int inResult);
    void ApplyCCLearnMenuResult (int inParameterId, int inResult);
    void ApplyNoteLearnMenuResult (int inParameterId, int inResult);

    static bool IsValidParameterId (int inParameterId) noexcept
    {
        return inParameterId >= 0 && inParameterId < kMidiLearnParameterIdCount;
    }
    static bool IsValidMidiNumber (int inNumber) noexcept
    {
        return inNumber >= 0 && inNumber < kMidiDataValueCount;
    }

private:
    using ListenerSet = std::set<CorvaneMidiManagerListener*>;

    void NotifyCCMappingChanged (int inParameterId, int inController);
    void NotifyNoteMappingChanged (int inParameterId, int inNote);
    void NotifyNote (int inNote, bool inOn);
    void NotifyPitchWheel (float inValue);
    template <typename Call> void NotifyEach (const ListenerSet& inSet, Call&& inCall);

    static std::vector<MidiMenuItem> LearnMenuItems (int inCurrentNumber);
    static juce::PopupMenu ToPopupMenu (const std::vector<MidiMenuItem>& inItems);

    std::atomic<int> channel { 0 };
    std::multimap<int, CorvaneMidiManagerListener*> noteListeners;
    ListenerSet parameterListeners;
    ListenerSet ccMappingListeners;
    ListenerSet noteMappingListeners;
    ListenerSet pitchWheelListeners;
    ListenerSet activityListeners;
    juce::PopupMenu channelMenu;
    int clockCount = 0;
    double clockTempo = 0.0;
    juce::uint32 beatTimes[3] = { 0, 0, 0 }; // oldest first; 0 none yet
    MidiLearnMapBuffer learnMaps;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CorvaneMidiManager)
};

} // namespace CORVANE_ZELKO_NUVO

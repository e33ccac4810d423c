#include "midi/corvane_midi_manager.h"

#include <cstdio>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

void EraseKey (std::multimap<int, int>& ioMap, int inKey)
{
    ioMap.erase (inKey);
}

void EraseValue (std::multimap<int, int>& ioMap, int inValue)
{
    for (auto it = ioMap.begin(); it != ioMap.end();)
        it = (it->second == inValue) ? ioMap.erase (it) : std::next (it);
}

// Lowest key whose entry holds the value; the map is ordered by key.
int FindLowestKeyForValue (const std::multimap<int, int>& inMap, int inValue) noexcept
{
    for (const auto& entry : inMap)
        if (entry.second == inValue)
            return entry.first;
    return -1;
}

} // namespace

CorvaneMidiManager::CorvaneMidiManager() = default;

CorvaneMidiManager::~CorvaneMidiManager() = default;

// ---------------------------------------------------------------- audio thread

void CorvaneMidiManager::DispatchControlChange (AudioProcessorInterface* inProcessor,
                                                int inController, int inValue) noexcept
{
    if (inProcessor == nullptr || ! IsValidMidiNumber (inController))
        return;

    const int value = juce::jlimit (0, kMidiDataValueCount - 1, inValue);
    const float normalised = (float) (value / 127.0);
    ParameterSourceFlags flags = ParameterSourceFlags::All();
    flags.force = false;
    flags.fromController = true;

    MidiLearnMapBuffer::ScopedRead read (learnMaps);
    const auto range = read.Get().ccMap.equal_range (inController);
    for (auto it = range.first; it != range.second; ++it)
        inProcessor->SetParameterFromSource (it->second, normalised, flags);
}

void CorvaneMidiManager::DispatchNote (AudioProcessorInterface* inProcessor, const juce::MidiMessage& inMessage,
                                       int inSamplePosition, int inBlockStart) noexcept
{
    if (inProcessor == nullptr || ! inMessage.isNoteOnOrOff() || inMessage.getRawDataSize() < 3)
        return;

    const juce::uint8* raw = inMessage.getRawData();
    const int status = raw[0];
    const int note = raw[1] & 0x7f;
    const int velocity = raw[2] & 0x7f; // also the release velocity of a note-off

    MidiLearnMapBuffer::ScopedRead read (learnMaps);
    const auto range = read.Get().noteMap.equal_range (note);
    for (auto it = range.first; it != range.second; ++it)
        inProcessor->HandleControllerEvent (it->second, status, note, velocity,
                                            inSamplePosition, inBlockStart, kMidiLearnEventSource);
}

int CorvaneMidiManager::GetCCLearnTarget() const noexcept
{
    MidiLearnMapBuffer::ScopedRead read (learnMaps);
    return read.Get().ccLearnTarget;
}

int CorvaneMidiManager::GetNoteLearnTarget() const noexcept
{
    MidiLearnMapBuffer::ScopedRead read (learnMaps);
    return read.Get().noteLearnTarget;
}

int CorvaneMidiManager::GetLearnedCCForParameter (int inParameterId) const noexcept
{
    MidiLearnMapBuffer::ScopedRead read (learnMaps);
    return FindLowestKeyForValue (read.Get().ccMap, inParameterId);
}

int CorvaneMidiManager::GetLearnedNoteForParameter (int inParameterId) const noexcept
{
    MidiLearnMapBuffer::ScopedRead read (learnMaps);
    return FindLowestKeyForValue (read.Get().noteMap, inParameterId);
}

// ---------------------------------------------------------------- channel and menus

void CorvaneMidiManager::SetMidiChannel (int inChannel)
{
    // A filter beyond 16 would silently reject every message.
    if (inChannel < 0 || inChannel > kMidiChannelFilterMax)
    {
        std::printf ("CorvaneMidiManager::SetMidiChannel (inChannel (%d) out of range)\n", inChannel);
        return;
    }
    channel.store (inChannel);
}

int CorvaneMidiManager::GetMidiChannel()
{
    return channel.load();
}

std::vector<MidiMenuItem> CorvaneMidiManager::GetChannelMenuItems()
{
    const int current = channel.load();
    std::vector<MidiMenuItem> items;
    items.push_back ({ 1, "All", current == 0 });
    for (int i = 1; i <= kMidiChannelFilterMax; ++i)
        items.push_back ({ i + 1, juce::String (i), current == i });
    return items;
}

std::vector<MidiMenuItem> CorvaneMidiManager::LearnMenuItems (int inCurrentNumber)
{
    std::vector<MidiMenuItem> items;
    items.push_back ({ 1, "none", inCurrentNumber < 0 });
    for (int n = 0; n < kMidiDataValueCount; ++n)
        items.push_back ({ n + 2, juce::String (n), inCurrentNumber == n });
    return items;
}

std::vector<MidiMenuItem> CorvaneMidiManager::GetCCLearnMenuItems (int inParameterId)
{
    return inParameterId < 0 ? std::vector<MidiMenuItem>() : LearnMenuItems (GetCCForParameter (inParameterId));
}

std::vector<MidiMenuItem> CorvaneMidiManager::GetNoteLearnMenuItems (int inParameterId)
{
    return inParameterId < 0 ? std::vector<MidiMenuItem>() : LearnMenuItems (GetNoteForParameter (inParameterId));
}

juce::PopupMenu CorvaneMidiManager::ToPopupMenu (const std::vector<MidiMenuItem>& inItems)
{
    juce::PopupMenu menu;
    for (const auto& item : inItems)
        menu.addItem (item.result, item.text, true, item.ticked);
    return menu;
}

int CorvaneMidiManager::ShowChannelMenu (juce::LookAndFeel* inLookAndFeel)
{
    if (inLookAndFeel != nullptr)
        channelMenu.setLookAndFeel (inLookAndFeel);
    channelMenu.clear();
    for (const auto& item : GetChannelMenuItems())
        channelMenu.addItem (item.result, item.text, true, item.ticked);

    juce::WeakReference<CorvaneMidiManager> self (this);
    channelMenu.showMenuAsync (juce::PopupMenu::Options(), [self] (int inResult) {
        if (auto* manager = self.get())
            manager->ApplyChannelMenuResult (inResult);
    });
    return channel.load();
}

void CorvaneMidiManager::ApplyChannelMenuResult (int inResult)
{
    if (inResult > 0)
        SetMidiChannel (inResult - 1);
}

void CorvaneMidiManager::ShowCCLearnMenu (int inParameterId, juce::LookAndFeel* inLookAndFeel)
{
    if (inParameterId < 0)
        return;
    juce::PopupMenu menu = ToPopupMenu (GetCCLearnMenuItems (inParameterId));
    menu.setLookAndFeel (inLookAndFeel);
    juce::WeakReference<CorvaneMidiManager> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [self, inParameterId] (int inResult) {
        if (auto* manager = self.get())
            manager->ApplyCCLearnMenuResult (inParameterId, inResult);
    });
}

void CorvaneMidiManager::ShowNoteLearnMenu (int inParameterId, juce::LookAndFeel* inLookAndFeel)
{
    if (inParameterId < 0)
        return;
    juce::PopupMenu menu = ToPopupMenu (GetNoteLearnMenuItems (inParameterId));
    menu.setLookAndFeel (inLookAndFeel);
    juce::WeakReference<CorvaneMidiManager> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [self, inParameterId] (int inResult) {
        if (auto* manager = self.get())
            manager->ApplyNoteLearnMenuResult (inParameterId, inResult);
    });
}

void CorvaneMidiManager::ApplyCCLearnMenuResult (int inParameterId, int inResult)
{
    if (inParameterId < 0 || inResult <= 0)
        return;
    if (inResult == 1)
    {
        UnmapCC (inParameterId);
        NotifyCCMappingChanged (inParameterId, -1);
    }
    else if (MapCC (inResult - 2, inParameterId))
    {
        NotifyCCMappingChanged (inParameterId, inResult - 2);
    }
}

void CorvaneMidiManager::ApplyNoteLearnMenuResult (int inParameterId, int inResult)
{
    if (inParameterId < 0 || inResult <= 0)
        return;
    if (inResult == 1)
    {
        UnmapNote (inParameterId);
        NotifyNoteMappingChanged (inParameterId, -1);
    }
    else if (MapNote (inResult - 2, inParameterId))
    {
        NotifyNoteMappingChanged (inParameterId, inResult - 2);
    }
}

// ---------------------------------------------------------------- listeners

void CorvaneMidiManager::AddNoteListener (CorvaneMidiManagerListener* inListener, int inNote)
{
    if (inListener != nullptr)
        noteListeners.emplace (inNote, inListener);
}

void CorvaneMidiManager::RemoveNoteListener (CorvaneMidiManagerListener* inListener, int inNote)
{
    const auto range = noteListeners.equal_range (inNote);
    for (auto it = range.first; it != range.second;)
        it = (it->second == inListener) ? noteListeners.erase (it) : std::next (it);
}

void CorvaneMidiManager::AddCCMappingListener (CorvaneMidiManagerListener* inListener)     { if (inListener) ccMappingListeners.insert (inListener); }
void CorvaneMidiManager::AddNoteMappingListener (CorvaneMidiManagerListener* inListener)   { if (inListener) noteMappingListeners.insert (inListener); }
void CorvaneMidiManager::AddParameterListener (CorvaneMidiManagerListener* inListener)     { if (inListener) parameterListeners.insert (inListener); }
void CorvaneMidiManager::AddPitchWheelListener (CorvaneMidiManagerListener* inListener)    { if (inListener) pitchWheelListeners.insert (inListener); }
void CorvaneMidiManager::AddActivityListener (CorvaneMidiManagerListener* inListener)      { if (inListener) activityListeners.insert (inListener); }
void CorvaneMidiManager::RemoveActivityListener (CorvaneMidiManagerListener* inListener)   { activityListeners.erase (inListener); }
void CorvaneMidiManager::RemovePitchWheelListener (CorvaneMidiManagerListener* inListener) { pitchWheelListeners.erase (inListener); }
void CorvaneMidiManager::RemoveParameterListener (CorvaneMidiManagerListener* inListener)  { parameterListeners.erase (inListener); }
void CorvaneMidiManager::RemoveCCMappingListener (CorvaneMidiManagerListener* inListener)  { ccMappingListeners.erase (inListener); }
void CorvaneMidiManager::RemoveNoteMappingListener (CorvaneMidiManagerListener* inListener) { noteMappingListeners.erase (inListener); }

// A listener may remove itself (or another) while being told: iterate over a
// snapshot and skip any that left in the meantime.
template <typename Call>
void CorvaneMidiManager::NotifyEach (const ListenerSet& inSet, Call&& inCall)
{
    const std::vector<CorvaneMidiManagerListener*> snapshot (inSet.begin(), inSet.end());
    for (auto* listener : snapshot)
        if (inSet.count (listener) != 0)
            inCall (*listener);
}

void CorvaneMidiManager::NotifyMidiActivity()
{
    NotifyEach (activityListeners, [] (CorvaneMidiManagerListener& l) { l.OnMidiActivity(); });
}

void CorvaneMidiManager::NotifyExternalParameterChange (int inParameterId, float inValue)
{
    NotifyEach (parameterListeners, [=] (CorvaneMidiManagerListener& l) { l.OnExternalParameterChange (inParameterId, inValue); });
}

void CorvaneMidiManager::NotifyCCMappingChanged (int inParameterId, int inController)
{
    NotifyEach (ccMappingListeners, [=] (CorvaneMidiManagerListener& l) { l.OnCCMappingChanged (inParameterId, inController); });
}

void CorvaneMidiManager::NotifyNoteMappingChanged (int inParameterId, int inNote)
{
    NotifyEach (noteMappingListeners, [=] (CorvaneMidiManagerListener& l) { l.OnNoteMappingChanged (inParameterId, inNote); });
}

void CorvaneMidiManager::NotifyPitchWheel (float inValue)
{
    NotifyEach (pitchWheelListeners, [=] (CorvaneMidiManagerListener& l) { l.OnPitchWheel (inValue); });
}

void CorvaneMidiManager::NotifyNote (int inNote, bool inOn)
{
    std::vector<CorvaneMidiManagerListener*> snapshot;
    const auto range = noteListeners.equal_range (inNote);
    for (auto it = range.first; it != range.second; ++it)
        snapshot.push_back (it->second);

    for (auto* listener : snapshot)
    {
        bool stillRegistered = false;
        const auto now = noteListeners.equal_range (inNote);
        for (auto it = now.first; it != now.second && ! stillRegistered; ++it)
            stillRegistered = (it->second == listener);
        if (stillRegistered)
            listener->OnNote (inNote, inOn);
    }
}

void CorvaneMidiManager::handleMessage (const juce::Message& inMessage)
{
    const auto* message = dynamic_cast<const CorvaneMidiManagerMessage*> (&inMessage);
    if (message == nullptr)
        return;

    switch (message->code)
    {
        case CorvaneMidiManagerMessage::kCode_ACTIVITY:     NotifyMidiActivity(); break;
        case CorvaneMidiManagerMessage::kCode_CC_MAPPING:   NotifyCCMappingChanged (message->first, message->second); break;
        case CorvaneMidiManagerMessage::kCode_NOTE_MAPPING: NotifyNoteMappingChanged (message->first, message->second); break;
        case CorvaneMidiManagerMessage::kCode_NOTE:         NotifyNote (message->first, message->second != 0); break;
        case CorvaneMidiManagerMessage::kCode_PITCH_WHEEL:  NotifyPitchWheel ((float) (message->first * (1.0 / 16384.0))); break;
        default: break;
    }
}

// ---------------------------------------------------------------- learn and maps

void CorvaneMidiManager::StartCCLearn (int inParameterId)
{
    if (! IsValidParameterId (inParameterId))
    {
        std::printf ("CorvaneMidiManager::StartCCLearn (inParameterId (%d) out of range)\n", inParameterId);
        return;
    }
    learnMaps.Edit ([=] (MidiLearnMap& m) { m.ccLearnTarget = inParameterId; });
}

void CorvaneMidiManager::CancelCCLearn()
{
    learnMaps.Edit ([] (MidiLearnMap& m) { m.ccLearnTarget = -1; });
}

void CorvaneMidiManager::StartNoteLearn (int inParameterId)
{
    if (! IsValidParameterId (inParameterId))
    {
        std::printf ("CorvaneMidiManager::StartNoteLearn (inParameterId (%d) out of range)\n", inParameterId);
        return;
    }
    learnMaps.Edit ([=] (MidiLearnMap& m) { m.noteLearnTarget = inParameterId; });
}

void CorvaneMidiManager::CancelNoteLearn()
{
    learnMaps.Edit ([] (MidiLearnMap& m) { m.noteLearnTarget = -1; });
}

// One writer step, so the audio thread never sees the controller unmapped in between.
bool CorvaneMidiManager::MapCC (int inController, int inParameterId)
{
    if (! IsValidMidiNumber (inController) || ! IsValidParameterId (inParameterId))
    {
        std::printf ("CorvaneMidiManager::MapCC (inController (%d) or inParameterId (%d) out of range)\n",
                     inController, inParameterId);
        return false;
    }
    learnMaps.Edit ([=] (MidiLearnMap& m) {
        EraseKey (m.ccMap, inController);
        m.ccMap.emplace (inController, inParameterId);
    });
    return true;
}

void CorvaneMidiManager::UnmapCC (int inParameterId)
{
    learnMaps.Edit ([=] (MidiLearnMap& m) { EraseValue (m.ccMap, inParameterId); });
}

int CorvaneMidiManager::GetCCForParameter (int inParameterId)
{
    return learnMaps.ReadLive ([=] (const MidiLearnMap& m) { return FindLowestKeyForValue (m.ccMap, inParameterId); });
}

bool CorvaneMidiManager::MapNote (int inNote, int inParameterId)
{
    if (! IsValidMidiNumber (inNote) || ! IsValidParameterId (inParameterId))
    {
        std::printf ("CorvaneMidiManager::MapNote (inNote (%d) or inParameterId (%d) out of range)\n",
                     inNote, inParameterId);
        return false;
    }
    learnMaps.Edit ([=] (MidiLearnMap& m) {
        EraseValue (m.noteMap, inParameterId);
        m.noteMap.emplace (inNote, inParameterId);
    });
    return true;
}

void CorvaneMidiManager::UnmapNote (int inParameterId)
{
    learnMaps.Edit ([=] (MidiLearnMap& m) { EraseValue (m.noteMap, inParameterId); });
}

int CorvaneMidiManager::GetNoteForParameter (int inParameterId)
{
    return learnMaps.ReadLive ([=] (const MidiLearnMap& m) { return FindLowestKeyForValue (m.noteMap, inParameterId); });
}

void CorvaneMidiManager::CompleteCCLearn (int inController)
{
    // The number comes over the kernel ring: check it before it becomes a key.
    if (! IsValidMidiNumber (inController))
    {
        std::printf ("CorvaneMidiManager::CompleteCCLearn (inController (%d) out of range)\n", inController);
        return;
    }
    int target = -1;
    learnMaps.Edit ([&] (MidiLearnMap& m) {
        target = m.ccLearnTarget;
        m.ccLearnTarget = -1;
        if (IsValidParameterId (target))
        {
            EraseKey (m.ccMap, inController);
            m.ccMap.emplace (inController, target);
        }
    });
    if (IsValidParameterId (target))
        NotifyCCMappingChanged (target, inController);
}

void CorvaneMidiManager::CompleteNoteLearn (int inNote)
{
    if (! IsValidMidiNumber (inNote))
    {
        std::printf ("CorvaneMidiManager::CompleteNoteLearn (inNote (%d) out of range)\n", inNote);
        return;
    }
    int target = -1;
    learnMaps.Edit ([&] (MidiLearnMap& m) {
        target = m.noteLearnTarget;
        m.noteLearnTarget = -1;
        if (IsValidParameterId (target))
        {
            EraseValue (m.noteMap, target);
            m.noteMap.emplace (inNote, target);
        }
    });
    if (IsValidParameterId (target))
        NotifyNoteMappingChanged (target, inNote);
}

// ---------------------------------------------------------------- incoming MIDI (message thread)

void CorvaneMidiManager::HandleIncomingMidi (const juce::MidiMessage& inMessage)
{
    HandleIncomingMidiAtTime (inMessage, juce::Time::getMillisecondCounter());
}

void CorvaneMidiManager::HandleIncomingMidiAtTime (const juce::MidiMessage& inMessage, juce::uint32 inNowMs)
{
    const int filter = channel.load();
    const int messageChannel = inMessage.getChannel(); // 0 for system messages
    if (filter != 0 && messageChannel != filter)
    {
        std::printf ("midi channel does not match : %d %d\n", filter, messageChannel);
        return;
    }

    if (inMessage.isMidiClock())
    {
        if (++clockCount >= 24)
        {
            // Mean of the last three beats: 3 x 60000 ms per beat-minute.
            if (beatTimes[0] != 0)
            {
                const juce::uint32 span = inNowMs - beatTimes[0];
                if (span != 0)
                    clockTempo = 180000.0 / (double) span;
            }
            clockCount = 0;
            beatTimes[0] = beatTimes[1];
            beatTimes[1] = beatTimes[2];
            beatTimes[2] = inNowMs;
        }
    }
    else if (inMessage.isNoteOnOrOff())
    {
        NotifyNote (inMessage.getNoteNumber(), inMessage.isNoteOn());
    }
    else if (inMessage.isPitchWheel())
    {
        NotifyPitchWheel ((float) (inMessage.getPitchWheelValue() * (1.0 / 16384.0)));
    }

    NotifyMidiActivity();
}

} // namespace CORVANE_ZELKO_NUVO

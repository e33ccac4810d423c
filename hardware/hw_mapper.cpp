/*
 * Joins the controller link to the one instance that owns it. An instance attaching while no
 * controller is bound waits as pending; the identification event makes it owner and builds the
 * item mapping for the model found. From then on link events pass through that mapping and leave
 * as commands posted to the owner, while lights, display lines and raw commands go the other way
 * after an owner check. Both directions take the same recursive lock, and connecting or releasing
 * the link is done after letting go of it.
 */
#include "hardware/hw_mapper.h"

#include <juce_events/juce_events.h>

#include "hardware/hw_item_mapping.h"
#include "platform/timers/quiet_timer.h"
#include "kernel/controller_command.h"
#include "kernel/audio_processor_interface.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
VekHWMapper* gMapper = nullptr;
} // namespace

// The link's timers run on the message thread when there is one.
class VekHWMapper::PollTimer final : public QuietTimer
{
public:
    explicit PollTimer (VekHWMapper& inMapper) : mapper (inMapper) {}
    // While none of the link's timers runs (no scan, nothing to close) the
    // poll stops; starting one of them starts it again.
    void timerCallback() override
    {
        // The order matters: the poll is stopped first and the link's timers are looked at
        // afterwards. Were it the other way round, a timer started on another thread in between
        // would find the poll still running, leave it alone, and then lose it to the stop.
        mapper.PollLink();
        stopTimer();
        if (mapper.link->IsAnyTimerRunning())
            startTimer (kPollMs);
    }
    void OnLinkTimerStarted()
    {
        if (! isTimerRunning())
            startTimer (kPollMs);
    }
    static constexpr int kPollMs = 20;

private:
    VekHWMapper& mapper;
};

VekHWMapper* VekHWMapper::CreateInstance (ControllerMidiPorts* inPorts, VekHWManager::Clock inClock,
                                          VekHWManager::Sleeper inSleep)
{
    // The arguments count only for the call that creates the mapper; later calls get the existing
    // one and their ports, clock and sleeper are ignored.
    if (gMapper == nullptr)
        gMapper = new VekHWMapper (inPorts, std::move (inClock), std::move (inSleep));
    return gMapper;
}

VekHWMapper* VekHWMapper::GetInstance() noexcept { return gMapper; }

void VekHWMapper::DeleteInstance()
{
    delete gMapper;
    gMapper = nullptr;
}

VekHWMapper::VekHWMapper (ControllerMidiPorts* inPorts, VekHWManager::Clock inClock, VekHWManager::Sleeper inSleep)
{
    // Read before inClock is moved into the link, since a moved-from std::function can no longer
    // be relied on to tell whether it was set.
    const bool testClock = static_cast<bool> (inClock);
    link = std::make_unique<VekHWManager> (inPorts != nullptr ? *inPorts : noPorts, std::move (inClock), std::move (inSleep));
    link->AddListener (this);
    // Reads the song state of the instance in replyProcessor, or 0 without one. The lock is
    // recursive, so this may also run inside SetControllerLight, which already holds it.
    link->SetPadModeSource ([this] {
        std::lock_guard<std::recursive_mutex> guard (lock);
        return replyProcessor != nullptr ? (int) replyProcessor->GetParameter (kParam_SongState) : 0;
    });
    // With a clock passed in, or without a message manager, no poll timer is made and the caller
    // has to drive PollLink itself.
    if (! testClock && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        pollTimer = std::make_unique<PollTimer> (*this);
        link->SetTimerStartedHook ([timer = pollTimer.get()] { timer->OnLinkTimerStarted(); });
        pollTimer->startTimer (PollTimer::kPollMs);
    }
}

VekHWMapper::~VekHWMapper()
{
    // The hook holds a bare pointer to the poll timer, so it is cleared before the timer is
    // destroyed. The instances are dropped next, which makes an event raised while the link closes
    // post to nobody.
    link->SetTimerStartedHook ({});
    pollTimer.reset();
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        SetOwner (nullptr);
        pending = replyProcessor = nullptr;
        mapping.reset();
    }
    link.reset(); // sends the disconnect notice
}

void VekHWMapper::Post (AudioProcessorInterface* inTo, int inKind, int inId, int inValue, int inFlags)
{
    // A null target drops the command, so callers can pass owner without testing it.
    if (inTo != nullptr)
        inTo->PostControllerCommand (inKind, inId, inValue, inFlags);
}

void VekHWMapper::PostVersion (AudioProcessorInterface* inTo, std::uint32_t inVersion)
{
    // One byte per parameter, lowest first: version 0x01020304 gives 4 to the first version
    // parameter and 1 to the fourth.
    for (int i = 0; i < 4; ++i)
        Post (inTo, kControllerCommandKind_SET_PARAMETER_INT, kParam_FirstVersion + i, (int) ((inVersion >> (8 * i)) & 0xFFu), 0);
}

void VekHWMapper::AttachProcessor (AudioProcessorInterface* inProcessor)
{
    // The decision is made under the lock and carried out after it, so the state is already
    // settled when the link is called.
    enum { kNothing, kReconnect, kRelease } action = kNothing;
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        if (! link->IsBound())
        {
            // The newest caller replaces an earlier pending instance, and null simply empties the
            // place. The owner stays null until a controller identifies itself.
            pending = inProcessor;
            SetOwner (nullptr);
            action = kReconnect;
        }
        else if (inProcessor == owner)
        {
            action = kNothing;
        }
        else if (inProcessor != nullptr)
        {
            int present = 0;
            if (owner != nullptr)
            {
                // Taken before the old owner is told 0, so the value moves over: an old owner at 2
                // goes to 0 and the new one gets 2.
                present = (int) owner->GetParameter (kParam_ControllerPresent);
                Post (owner, kControllerCommandKind_SET_PARAMETER_INT, kParam_ControllerPresent, 0, 5);
                PostVersion (owner, 0);
            }
            SetOwner (inProcessor);
            if (mapping != nullptr)
            {
                // The mapping follows the owner.
                if (link->GetDeviceKind() == 13 || link->GetDeviceKind() == 15)
                    mapping = std::make_unique<TovikItemMapping> (owner);
                else
                    mapping = std::make_unique<ZelkoHWItemMapping> (owner);
            }
            Post (owner, kControllerCommandKind_SET_PARAMETER_INT, kParam_ControllerPresent, present, 5);
            PostVersion (owner, firmwareVersion.load());
        }
        else
        {
            firmwareVersion.store (0);
            PostVersion (owner, 0);
            SetOwner (nullptr);
            action = kRelease;
        }
    }
    // The link is driven outside the lock: its input threads may be waiting for it.
    if (action == kReconnect)
        link->StartTimer (VekHWManager::kTimer_RECONNECT, 1000);
    else if (action == kRelease)
        link->Disconnect (true, false);
}

void VekHWMapper::ForgetProcessor (AudioProcessorInterface* inProcessor)
{
    if (inProcessor == nullptr)
        return;
    bool release = false;
    {
        // Taking the lock waits for an event or send in progress on another thread, which may be
        // using the instance. All three pointers are cleared in one go, and the mapping goes too
        // because it was built with this owner.
        std::lock_guard<std::recursive_mutex> guard (lock);
        if (pending == inProcessor)
            pending = nullptr;
        if (replyProcessor == inProcessor)
            replyProcessor = nullptr;
        if (owner == inProcessor)
        {
            SetOwner (nullptr);
            mapping.reset();
            firmwareVersion.store (0);
            release = true;
        }
    }
    if (release)
        link->Disconnect (true, false);
}

void VekHWMapper::HandleHWEvent (int inEvent, int inA, int inB, const juce::MidiMessage* inMessage)
{
    // Held for the whole event, so ForgetProcessor cannot return while the owner is still being
    // posted to.
    std::lock_guard<std::recursive_mutex> guard (lock);
    switch (inEvent)
    {
        case kHWEvent_LARGE_IDENTIFIED:
        case kHWEvent_LARGE_SECOND_IDENTIFIED:
        case kHWEvent_SMALL_IDENTIFIED:
        case kHWEvent_SMALL_LARGE_MESSAGES_IDENTIFIED:
        {
            const bool small = inEvent == kHWEvent_SMALL_IDENTIFIED || inEvent == kHWEvent_SMALL_LARGE_MESSAGES_IDENTIFIED;
            // With nothing pending the owner becomes null and the posts below are dropped. The
            // mapping is made all the same, and AttachProcessor rebuilds it for the first instance
            // that comes.
            SetOwner (pending);
            if (small)
                replyProcessor = pending;
            pending = nullptr;
            if (small)
                mapping = std::make_unique<TovikItemMapping> (owner);
            else
                mapping = std::make_unique<ZelkoHWItemMapping> (owner);
            firmwareVersion.store ((std::uint32_t) inB);
            PostVersion (owner, (std::uint32_t) inB);
            const int present = inEvent == kHWEvent_LARGE_IDENTIFIED ? 1
                              : inEvent == kHWEvent_LARGE_SECOND_IDENTIFIED ? 2
                              : inEvent == kHWEvent_SMALL_IDENTIFIED ? 3 : 4;
            Post (owner, kControllerCommandKind_SET_PARAMETER_INT, kParam_ControllerPresent, present, 7);
            break;
        }
        case kHWEvent_GONE:
            Post (owner, kControllerCommandKind_SET_PARAMETER_INT, kParam_ControllerPresent, 0, 5);
            break;
        case kHWEvent_CONTROLLER_CHANGE:
        {
            if (mapping == nullptr || owner == nullptr || ! link->IsBound())
                break;
            float value = 0.0f;
            bool relative = false;
            const int id = mapping->MapControllerChange (inA, inB, value, relative);
            // A command carries an int, so the float is packed with FloatToValue; relative changes
            // travel in the same form under another kind.
            if (id >= 0)
                Post (owner, relative ? kControllerCommandKind_RELATIVE_CHANGE : kControllerCommandKind_SET_PARAMETER_FLOAT,
                      id, ControllerCommand::FloatToValue (value), 31);
            break;
        }
        case kHWEvent_NOTE:
        {
            if (mapping == nullptr || owner == nullptr || inMessage == nullptr || ! link->IsBound())
                break;
            int status = inMessage->getRawData()[0];
            int data1 = inA, data2 = inB;
            // A small model's note with velocity 0 is treated as a note-off on the same channel:
            // 0x93 becomes 0x83.
            if (dynamic_cast<TovikItemMapping*> (mapping.get()) != nullptr && inB == 0)
                status = 0x80 | (status & 0x0F);
            const int id = mapping->MapNote (status, data1, data2);
            // Status, data1 and data2 share one int, lowest byte first: 0x90, 36 and 100 give
            // 0x642490.
            if (id >= 0)
                Post (owner, kControllerCommandKind_CONTROLLER_EVENT, id,
                      (status & 0xFF) | ((data1 & 0xFF) << 8) | ((data2 & 0xFF) << 16), 0);
            break;
        }
        case kHWEvent_AFTERTOUCH:
        {
            if (mapping == nullptr || owner == nullptr || ! link->IsBound())
                break;
            int value = inB;
            const int r = mapping->MapAftertouch (inA, value);
            // The result serves two purposes: 0 to 15 is a pad number, 16 and up a parameter id,
            // and a negative one is ignored.
            if (r >= 0 && r <= 15)
                Post (owner, kControllerCommandKind_PAD_PRESSURE, r, value, 0);
            else if (r >= 16)
                Post (owner, kControllerCommandKind_SET_PARAMETER_FLOAT, r, ControllerCommand::FloatToValue ((float) value), 31);
            break;
        }
        case kHWEvent_SCAN_ENDED:
            // The waiting instance is told that no controller is present and is then let go, so it
            // must attach again to be considered by a later scan.
            if (pending != nullptr)
                Post (pending, kControllerCommandKind_SET_PARAMETER_INT, kParam_ControllerPresent, 0, 1);
            pending = nullptr;
            break;
        case kHWEvent_SETTING:
            if (inA == 26)
                Post (owner, kControllerCommandKind_SET_PARAMETER_INT, kParam_ControllerSetting, inB, 1);
            break;
        default:
            break;
    }
}

bool VekHWMapper::SetControllerLight (int inItem, int inState, AudioProcessorInterface* inProcessor)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (inProcessor == nullptr || inProcessor != owner)
        return false;
    // From here on the pad mode source reads this instance's song state. It is set before SetLight
    // so that a sender asking during the call gets the right instance.
    replyProcessor = inProcessor;
    return link->SetLight (inItem, inState != 0);
}

bool VekHWMapper::SendDisplayLines (const juce::String& inLine1, const juce::String& inLine2,
                                    AudioProcessorInterface* inProcessor)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (inProcessor == nullptr || inProcessor != owner)
        return false;
    return link->SendDisplayLines (inLine1, inLine2);
}

bool VekHWMapper::SendDisplayLine (const juce::String& inText, bool inSecondLine, AudioProcessorInterface* inProcessor)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (inProcessor == nullptr || inProcessor != owner)
        return false;
    return link->SendDisplayLine (inText, inSecondLine);
}

bool VekHWMapper::SendRawCommand (int inCommand, const std::uint8_t* inBytes, int inLength,
                                  AudioProcessorInterface* inProcessor)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (inProcessor == nullptr || inProcessor != owner)
        return false;
    return link->SendRawCommand (inCommand, inBytes, inLength);
}

} // namespace CORVANE_ZELKO_NUVO

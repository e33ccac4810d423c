/*
 * Finds a controller among the MIDI ports, binds to its input and output, and carries messages
 * both ways. A scan opens the inputs and sends an identity request to one output after another; a
 * known reply binds the input it came from together with the output being probed. From then on
 * incoming messages become listener events or go to the updater, and outgoing ones use the bound
 * output. Timers are only stored deadlines, so Poll must be called regularly for the scan,
 * disconnects and delayed closing to happen. Ports, sender and updater are guarded by one
 * recursive lock.
 */
#include "hardware/hw_manager.h"

#include <chrono>
#include <thread>

#include "hardware/hw_updater.h"
#include "hardware/sysex_frames.h"

namespace CORVANE_ZELKO_NUVO {

VekHWManager::VekHWManager (ControllerMidiPorts& inPorts, Clock inClock, Sleeper inSleep)
    : ports (inPorts), clock (std::move (inClock)), sleeper (std::move (inSleep))
{
    for (int i = 0; i < kTimerCount; ++i)
    {
        // -1 marks a stopped timer, because 0 is a valid time for the clock.
        deadline[i].store (-1);
        period[i].store (0);
    }
}

VekHWManager::~VekHWManager()
{
    // The inputs are closed first, as a callback still running could start a timer again after it
    // was stopped here.
    Disconnect (true, false);
    StopTimer (kTimer_SCAN);
    StopTimer (kTimer_RECONNECT);
    StopTimer (kTimer_DISCONNECT);
    StopTimer (kTimer_CLOSE_INPUTS);
    std::lock_guard<std::recursive_mutex> guard (lock);
    probeOutput.reset();
    boundOutput.reset();
}

std::int64_t VekHWManager::Now() const
{
    if (clock)
        return clock();
    return (std::int64_t) juce::Time::getMillisecondCounter();
}

//==============================================================================
void VekHWManager::StartTimer (int inTimer, int inMs)
{
    period[inTimer].store (inMs);
    deadline[inTimer].store (Now() + inMs);
    // The callback runs with this non-recursive mutex held, so it must not start a timer itself:
    // that would lock the thread against itself.
    std::lock_guard<std::mutex> guard (timerStartedLock);
    if (timerStarted)
        timerStarted();
}

bool VekHWManager::IsAnyTimerRunning() const
{
    for (int timer = 0; timer < kTimerCount; ++timer)
        if (IsTimerRunning (timer))
            return true;
    return false;
}

void VekHWManager::StopTimer (int inTimer)
{
    deadline[inTimer].store (-1);
}

bool VekHWManager::IsTimerRunning (int inTimer) const
{
    return deadline[inTimer].load() >= 0;
}

void VekHWManager::Poll()
{
    const std::int64_t now = Now();
    auto due = [&] (int inTimer) {
        const std::int64_t d = deadline[inTimer].load();
        return d >= 0 && now >= d;
    };
    if (due (kTimer_SCAN))
    {
        // Rearmed before the step, because ScanNextPort may stop the timer and a later store would
        // start it again.
        deadline[kTimer_SCAN].store (now + period[kTimer_SCAN].load());
        ScanNextPort();
    }
    if (due (kTimer_DISCONNECT))
    {
        // This timer fires once, and the listener hears of it after the link is already down.
        StopTimer (kTimer_DISCONNECT);
        Disconnect (false, false);
        PostEvent (kHWEvent_GONE, 0, 0, nullptr);
    }
    if (due (kTimer_RECONNECT))
    {
        StopTimer (kTimer_RECONNECT);
        Disconnect (false, true);
    }
    if (due (kTimer_CLOSE_INPUTS))
    {
        StopTimer (kTimer_CLOSE_INPUTS);
        CloseInputs (true);
    }
}

//==============================================================================
void VekHWManager::OpenControllerInputs()
{
    CloseInputs (false);
    const juce::StringArray names = ports.GetInputNames();
    std::vector<OpenInput> opened;
    for (int i = names.size(); --i >= 0;)
    {
        const int handle = ports.OpenInput (names[i], this);
        if (handle > 0)
            opened.push_back ({ names[i], handle });
    }
    std::lock_guard<std::recursive_mutex> guard (lock);
    inputs = std::move (opened);
}

// Closes every opened input, or every one but the bound input. The port
// layer is called outside the lock: an input callback may be waiting for it.
void VekHWManager::CloseInputs (bool inKeepBound)
{
    std::vector<int> handles;
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        // Going backwards, an erase shifts only the entries already visited.
        for (int i = (int) inputs.size(); --i >= 0;)
        {
            // While nothing is bound, inKeepBound keeps nothing and every input is closed.
            if (inKeepBound && bound.load() && inputs[(size_t) i].name == boundInputName
                && inputs[(size_t) i].handle == boundInputHandle.load())
                continue;
            handles.push_back (inputs[(size_t) i].handle);
            inputs.erase (inputs.begin() + i);
        }
    }
    for (int handle : handles)
        ports.CloseInput (handle);
}

void VekHWManager::StartControllerScan()
{
    if (IsTimerRunning (kTimer_SCAN))
        return;
    OpenControllerInputs();
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        outputCount = ports.GetOutputNames().size();
        portIndex = 0;
    }
    bound.store (false);
    if (outputCount > 0)
        SendIdentityRequest (0);
    // Puts the last step half a second ahead, which gives output 0 that much more time to answer
    // than the later ones.
    lastStepTime = Now() + 500;
    StartTimer (kTimer_SCAN, kScanPeriodMs);
}

void VekHWManager::SendIdentityRequest (int inIndex)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    probeOutput.reset();
    // The probe output stays open after the request, since BindPorts takes its name as the output
    // that reached the controller.
    probeOutput = ports.OpenOutput (inIndex);
    if (probeOutput != nullptr)
        probeOutput->Send (BuildIdentityRequest());
}

void VekHWManager::ScanNextPort()
{
    const std::int64_t now = Now();
    // Ticks that come too early are ignored, so a probed output has more than kScanStepMs to
    // answer.
    if (now - lastStepTime <= kScanStepMs)
        return;
    lastStepTime = now;
    if (! bound.load())
    {
        int index;
        {
            std::lock_guard<std::recursive_mutex> guard (lock);
            // Output 0 was asked at the start, so the index is raised first: with three outputs
            // the steps ask 1 and 2, and 3 ends the scan.
            index = ++portIndex;
        }
        if (index < outputCount)
        {
            SendIdentityRequest (index);
            return;
        }
    }
    StopTimer (kTimer_SCAN);
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        probeOutput.reset();
    }
    if (bound.load())
    {
        CloseInputs (true);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        portIndex = 0;
    }
    CloseInputs (true);
    PostEvent (kHWEvent_SCAN_ENDED, 0, 0, nullptr);
    // While an update runs the scan starts over until a controller answers; the timer is already
    // stopped, so StartControllerScan does not return early.
    if (IsUpdateRunning())
        StartControllerScan();
}

//==============================================================================
void VekHWManager::HandleControllerInput (int inHandle, const juce::MidiMessage& inMessage)
{
    if (bound.load())
    {
        if (inHandle == boundInputHandle.load())
            HandleControllerSysEx (inMessage);
        return;
    }
    if (! inMessage.isSysEx())
        return;
    const VekHWMidiMessage message (inMessage);
    switch (message.GetIdentityModel())
    {
        case kModel_LARGE:               OnControllerIdentified (inHandle, inMessage, 0); break;
        case kModel_LARGE_SECOND:        OnControllerIdentified (inHandle, inMessage, 2); break;
        case kModel_SMALL:               OnControllerIdentified (inHandle, inMessage, 13); break;
        case kModel_SMALL_LARGE_MESSAGES: OnControllerIdentified (inHandle, inMessage, 15); break;
        case kModel_LOADER:
        {
            // The handle is stored before BindPorts sets bound, because from then on callbacks
            // compare against it.
            boundInputHandle.store (inHandle);
            BindPorts (inHandle);
            PostEvent (kHWEvent_LOADER, 0, 0, nullptr);
            resumePending.store (true);
            std::lock_guard<std::recursive_mutex> guard (lock);
            // The lock is held so that SetUpdater on another thread cannot take the updater away
            // during the call.
            if (auto* running = updater.load())
                running->ResumeUpdate();
            break;
        }
        default: break;
    }
}

void VekHWManager::BindPorts (int inHandle)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    bound.store (true);
    StopTimer (kTimer_SCAN);
    for (const auto& input : inputs)
        if (input.handle == inHandle)
            boundInputName = input.name;
    boundOutputName = probeOutput != nullptr ? probeOutput->GetName() : juce::String();
    boundOutput = ports.OpenOutputByName (boundOutputName);
}

void VekHWManager::OnControllerIdentified (int inHandle, const juce::MidiMessage& inReply, int inKind)
{
    boundInputHandle.store (inHandle);
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        if (inKind == 13)
            sender = std::make_unique<TovikMessageSender> (*this, padModeSource);
        else
            sender = std::make_unique<ZelkoHWMessageSender> (*this);
    }
    BindPorts (inHandle);
    // This runs inside an input callback, where CloseInput is not allowed, so closing the other
    // inputs is left to Poll 50 ms later.
    StartTimer (kTimer_CLOSE_INPUTS, 50);
    std::uint32_t version = 0;
    VekHWMidiMessage (inReply).GetFirmwareVersion (version);
    firmwareVersion.store (version);
    deviceKind.store (inKind);
    // Posted after version and kind are stored, so a listener that reads them sees the new values.
    PostEvent (inKind, 0, (int) version, nullptr);
    resumePending.store (false);
}

void VekHWManager::HandleControllerSysEx (const juce::MidiMessage& inMessage)
{
    if (inMessage.isSysEx())
    {
        const VekHWMidiMessage message (inMessage);
        if (message.IsMakerFrame())
        {
            if (message.IsMakerCommand (kMakerCommand_UPDATE_REPLY))
            {
                std::lock_guard<std::recursive_mutex> guard (lock);
                if (auto* running = updater.load())
                    running->HandleReply (message);
            }
            else if (message.IsMakerCommand (kMakerCommand_DISCONNECT))
            {
                // SendToController refuses messages at once, but the disconnect waits a second for
                // Poll, since inputs cannot be closed from their own callback.
                closing.store (true);
                StartTimer (kTimer_DISCONNECT, 1000);
            }
            else if (message.IsMakerCommand (kMakerCommand_NOTIFICATION))
                PostEvent (kHWEvent_NOTIFICATION, 0, 0, &inMessage);
            else if (message.IsControllerNotification())
                PostEvent (kHWEvent_NOTIFICATIONS, 0, 0, &inMessage);
            else if (message.IsMakerCommand (kMakerCommand_SETTING))
            {
                // A frame that does not unpack is dropped, never applied.
                std::uint8_t payload[kMaxMakerPayload] = {};
                int count = 0;
                if (message.UnpackMakerPayload (payload, kMaxMakerPayload, count) && count >= 1)
                    PostEvent (kHWEvent_SETTING, kMakerCommand_SETTING, payload[0], nullptr);
            }
            return;
        }
        int group = 0, parameter = 0, value = 0;
        // Only group 65, parameter 4 is passed on, as the same event a setting frame gives; other
        // parameter replies end here.
        if (message.IsParameterFrame() && message.IsParameterReply()
            && message.GetParameterReply (group, parameter, value))
        {
            if (group == 65 && parameter == 4)
                PostEvent (kHWEvent_SETTING, kMakerCommand_SETTING, value, nullptr);
            return;
        }
        // A bound controller that identifies itself this way is treated like one that announced
        // its disconnect.
        if (message.IsIdentityReply (kModel_SMALL_LARGE_MESSAGES))
        {
            closing.store (true);
            StartTimer (kTimer_DISCONNECT, 1000);
        }
        return;
    }
    // isAftertouch covers pressure on single notes only; channel pressure and other kinds of
    // message are dropped.
    if (inMessage.isController())
        PostEvent (kHWEvent_CONTROLLER_CHANGE, inMessage.getControllerNumber(), inMessage.getControllerValue(), &inMessage);
    else if (inMessage.isNoteOnOrOff())
        PostEvent (kHWEvent_NOTE, inMessage.getNoteNumber(), inMessage.getVelocity(), &inMessage);
    else if (inMessage.isAftertouch())
        PostEvent (kHWEvent_AFTERTOUCH, inMessage.getNoteNumber(), inMessage.getAfterTouchValue(), &inMessage);
}

void VekHWManager::PostEvent (int inEvent, int inA, int inB, const juce::MidiMessage* inMessage)
{
    if (listener != nullptr)
        listener->HandleHWEvent (inEvent, inA, inB, inMessage);
}

//==============================================================================
bool VekHWManager::SendToController (const juce::MidiMessage& inMessage)
{
    // Each 16th call waits 10 ms before the lock is taken, so a burst is spread out without
    // holding up other threads. Refused sends count too.
    const int count = ++sendCount;
    if (count % 16 == 0)
    {
        if (sleeper)
            sleeper (10);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    if (IsUpdateRunning() || closing.load())
        return false;
    std::lock_guard<std::recursive_mutex> guard (lock);
    return boundOutput != nullptr && boundOutput->Send (inMessage);
}

// Skips the pause and the checks of SendToController, which refuses everything while an update
// runs.
bool VekHWManager::SendUpdateFrame (const juce::MidiMessage& inMessage)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return boundOutput != nullptr && boundOutput->Send (inMessage);
}

bool VekHWManager::SendDisplayLine (const juce::String& inText, bool inSecondLine)
{
    // The lock is recursive, so a sender that calls back into this object on the same thread does
    // not block.
    std::lock_guard<std::recursive_mutex> guard (lock);
    if (IsUpdateRunning() || boundOutput == nullptr || sender == nullptr)
        return false;
    return sender->SendDisplayText (inText, inSecondLine ? kMakerCommand_DISPLAY_LINE2 : kMakerCommand_DISPLAY_LINE1);
}

bool VekHWManager::SendDisplayLines (const juce::String& inLine1, const juce::String& inLine2)
{
    // Two separate calls, so the second line is sent even when the first fails.
    const bool first = SendDisplayLine (inLine1, false);
    const bool second = SendDisplayLine (inLine2, true);
    return first && second;
}

bool VekHWManager::SetLight (int inItem, bool inOn)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return sender != nullptr && sender->SetLight (inItem, inOn);
}

bool VekHWManager::SendRawCommand (int inCommand, const std::uint8_t* inData, int inLength)
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return sender != nullptr && sender->SendSysEx (inCommand, inData, inLength);
}

void VekHWManager::Disconnect (bool inSendNotice, bool inRescan)
{
    {
        std::lock_guard<std::recursive_mutex> guard (lock);
        // The notice has to go out before the output is released. It is left out when the
        // controller announced the end itself.
        if (boundOutput != nullptr && inSendNotice && ! closing.load())
        {
            MakerSysExFrame frame;
            if (BuildMakerSysEx (frame, kMakerCommand_DISCONNECT))
                boundOutput->Send (frame.ToMidiMessage());
        }
        boundInputName = {};
        boundOutput.reset();
        boundOutputName = {};
        closing.store (false);
        bound.store (false);
        boundInputHandle.store (-1);
    }
    // bound is already false, so this closes all inputs. It runs with the lock released and must
    // not be reached from an input callback.
    CloseInputs (false);
    if (inRescan)
    {
        // During an update the calling thread is blocked for three seconds before the new scan.
        if (IsUpdateRunning())
        {
            if (sleeper)
                sleeper (3000);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (3000));
        }
        StartControllerScan();
    }
}

void VekHWManager::SetUpdater (VekHWUpdater* inUpdater)
{
    // Taking the lock means that, once a new pointer is set, no HandleReply or ResumeUpdate on the
    // old updater is still running on another thread.
    std::lock_guard<std::recursive_mutex> guard (lock);
    updater.store (inUpdater);
}

juce::String VekHWManager::GetBoundInputName() const
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return boundInputName;
}

juce::String VekHWManager::GetBoundOutputName() const
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return boundOutputName;
}

int VekHWManager::GetOpenInputCount() const
{
    std::lock_guard<std::recursive_mutex> guard (lock);
    return (int) inputs.size();
}

} // namespace CORVANE_ZELKO_NUVO

// MIDI clock sender and receiver, the input registry, the blink timer, the
// step-resolution table and the real-time helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/blink_timer.h"
#include "midi/midi_clock.h"
#include "midi/midi_inputs.h"
#include "midi/spsc_ring.h"
#include "patterns/step_resolution.h"
#include "core/wake_event.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Drives the clock sender, clock receiver, input registry, blink timer, step table and real-time
// helpers through their public calls. The sender passes bytes to its own thread, so its tests
// attach a recording port and poll it, while input goes through a loopback and is read back at
// once on the test's thread. The registry is one shared instance counted by users: a test that
// needs it adds a user first and removes it last, or the test that expects no instance at its
// start would fail.
class RecordingPort : public VekMidiOutputPort
{
public:
    juce::String GetName() const override { return "recording"; }
    void SendMessageNow (const juce::MidiMessage& inMessage) override
    {
        std::lock_guard<std::mutex> guard (lock);
        // Clock and transport messages are one byte long; anything longer is left out of the log.
        if (inMessage.getRawDataSize() == 1)
            bytes.push_back (inMessage.getRawData()[0]);
    }

    // Returns a copy made under the lock, because the sender's thread may still be appending while
    // the test compares.
    std::vector<int> Bytes()
    {
        std::lock_guard<std::mutex> guard (lock);
        return bytes;
    }

private:
    std::mutex lock;
    std::vector<int> bytes;
};

// Polls until the condition holds or a generous bound passes.
template <typename Condition>
bool Eventually (Condition&& inCondition)
{
    // 500 tries with 5 ms between them bound the wait at roughly 2.5 seconds, so a condition that
    // never holds fails the test instead of hanging it.
    for (int i = 0; i < 500; ++i)
    {
        if (inCondition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // One last look, in case the condition came true during the final sleep.
    return inCondition();
}

} // namespace

TEST (MidiClockOut, SendsQueuedBytesOnlyWhileAnOutputIsOpen)
{
    VekMidiClockOutManager sender;
    EXPECT_TRUE (sender.IsThreadRunning());
    sender.Init (nullptr, nullptr);

    sender.SendStart();
    sender.SendClock();
    EXPECT_EQ (sender.GetQueuedByteCount(), 0u); // no output: nothing queued

    RecordingPort port;
    sender.OnMidiOutputSelected (&port);
    sender.SendStart();
    sender.SendClock();
    sender.SendStop();
    sender.SendContinue();
    sender.NotifyThread();
    ASSERT_TRUE (Eventually ([&] { return port.Bytes().size() == 4; }));
    EXPECT_EQ (port.Bytes(), (std::vector<int> { 0xFA, 0xF8, 0xFC, 0xFB }));

    sender.OnMidiOutputSelected (nullptr); // the port is no longer used after this returns
    sender.SendClock();
    sender.NotifyThread();
    EXPECT_EQ (sender.GetQueuedByteCount(), 0u);
    EXPECT_EQ (port.Bytes().size(), 4u);
}

TEST (MidiClockOut, StopsItsThreadPromptlyWhenDestroyed)
{
    for (int i = 0; i < 20; ++i)
    {
        VekMidiClockOutManager sender;
        // Leaves wake-ups pending when the destructor runs at the end of each pass. A destructor
        // that could miss its own wake-up would stall here, so reaching the end is the result.
        for (int k = 0; k < 1000; ++k)
            sender.NotifyThread();
    }
    SUCCEED();
}

TEST (MidiClockIn, QueuesNothingWithoutAClockInput)
{
    // The inner scope destroys the receiver before the user is removed, so the registry outlives
    // it.
    VekMidiInputs::AddUser();
    {
        VekMidiClockInManager receiver;
        receiver.SelectClockInput ("Some Port That Is Not There");
        EXPECT_FALSE (receiver.IsClockInputSelected ("Some Port That Is Not There"));
        receiver.SelectClockInput (VekMidiClockInManager::kNoClockInputName);

        int kind = 0;
        double position = -1.0, tempo = -1.0;
        // Both flags start as true so that finding them false shows that the call resets them even
        // when it has no record to return.
        bool boundary = true, restart = true;
        EXPECT_FALSE (receiver.GetClockPlayPos (kind, position, tempo, boundary, restart));
        EXPECT_EQ (kind, kClockRecordKind_NONE);
        EXPECT_FALSE (boundary);
        EXPECT_FALSE (restart);
        receiver.FlushClockQueue();
    }
    VekMidiInputs::RemoveUser();
}

TEST (MidiInputs, RegistryLivesFromFirstToLastUser)
{
    ASSERT_EQ (VekMidiInputs::GetInstance(), nullptr);
    VekMidiInputs::AddUser();
    VekMidiInputs* first = VekMidiInputs::GetInstance();
    ASSERT_NE (first, nullptr);
    VekMidiInputs::AddUser();
    EXPECT_EQ (VekMidiInputs::GetInstance(), first);
    EXPECT_EQ (VekMidiInputs::GetUserCount(), 2);

    // The skipped name is not an error and gives 0, a missing device gives -1; an opened device
    // has a positive handle.
    EXPECT_EQ (first->OpenInput (nullptr, VekMidiInputs::kSkippedPortName), 0);
    EXPECT_EQ (first->OpenInput (nullptr, "Some Port That Is Not There"), -1);
    // Handle 0 must be accepted here, so a caller can close whatever a skipped open returned.
    first->CloseInput (nullptr, 0);

    VekMidiInputs::RemoveUser();
    EXPECT_EQ (VekMidiInputs::GetInstance(), first);
    VekMidiInputs::RemoveUser();
    EXPECT_EQ (VekMidiInputs::GetInstance(), nullptr);
    EXPECT_EQ (VekMidiInputs::GetUserCount(), 0);
    VekMidiInputs::RemoveUser(); // one too many: harmless
    EXPECT_EQ (VekMidiInputs::GetUserCount(), 0);
}

TEST (BlinkTimer, TogglesPhaseAndTellsItemsInOrder)
{
    struct Listener : public VekTimerListener
    {
        explicit Listener (std::vector<std::pair<int, bool>>& inLog) : log (inLog) {}
        void OnBlink (int inItem, bool inPhase) override { log.push_back ({ inItem, inPhase }); }
        // Both listeners write to the test's one log, which makes the order of calls between them
        // visible.
        std::vector<std::pair<int, bool>>& log;
    };

    std::vector<std::pair<int, bool>> log;
    Listener a (log), b (log);
    VekTimer timer;
    timer.AddListener (50, &a);
    timer.AddListener (3, &b);
    timer.AddListener (68, &a);
    timer.AddListener (69, &a); // outside the controller's items: never told
    timer.AddListener (-1, &a);

    timer.timerCallback();
    EXPECT_TRUE (timer.GetBlinkPhase());
    // Order follows the item number, not registration, which was 50, 3, 68. The phase flips before
    // the listeners are told, so the first callback already reports true.
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 3, true }, { 50, true }, { 68, true } }));

    log.clear();
    timer.RemoveListener (50, &a);
    timer.timerCallback();
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 3, false }, { 68, false } }));
}

TEST (StepResolution, StepsPerQuarterByCode)
{
    // Each value is exact in binary floating point, so plain equality is enough.
    const float expected[kStepResolutionCount] = { 0.5f, 1, 1.5f, 2, 3, 4, 6, 8, 12, 16 };
    for (int code = 0; code < kStepResolutionCount; ++code)
    {
        EXPECT_EQ (kStepsPerQuarterByResolution[code], expected[code]);
        EXPECT_EQ (GetStepsPerQuarter (code), expected[code]);
    }
    // A code outside the table falls back to 4 steps per quarter, the value of code 5.
    EXPECT_EQ (GetStepsPerQuarter (-1), 4.0f);
    EXPECT_EQ (GetStepsPerQuarter (255), 4.0f);
}

TEST (RealTimeHelpers, RingDropsWhenFullAndKeepsOrder)
{
    VekSpscRing<std::uint8_t, 64> ring;
    // The full 64 slots are usable; no slot is given up to tell a full ring from an empty one.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (ring.Push ((std::uint8_t) i));
    EXPECT_FALSE (ring.Push (99)); // the sixty-fifth is dropped
    std::uint8_t value = 0;
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_TRUE (ring.Pop (value));
        EXPECT_EQ (value, i);
    }
    // The refused 99 left no trace: after 0 to 63 the ring is empty.
    EXPECT_FALSE (ring.Pop (value));
}

TEST (RealTimeHelpers, WakeEventKeepsOneSignalAndTimesOut)
{
    VekWakeEvent wake;
    EXPECT_FALSE (wake.Wait (1));
    wake.Signal();
    // Signals do not add up: two before a wait release a single wait.
    wake.Signal();
    EXPECT_TRUE (wake.Wait (1000)); // returns at once: the signal was kept
    EXPECT_FALSE (wake.Wait (1));   // only once

    std::thread signaller ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        wake.Signal();
    });
    bool woken = false;
    // A signal sent before the wait begins is kept, so the start order of the threads does not
    // matter. The loop allows about 10 seconds for a signal due after 10 ms.
    for (int i = 0; i < 100 && ! woken; ++i)
        woken = wake.Wait (100);
    signaller.join();
    EXPECT_TRUE (woken);
}

namespace {

struct CountingListener : VekMidiInputListener
{
    void HandleMidiInput (int inHandle, VekMidiInputPort*, const juce::MidiMessage&) override
    {
        handles.push_back (inHandle);
    }
    void HandlePartialSysEx (int, VekMidiInputPort*, const juce::uint8*) override {}
    std::vector<int> handles;
};

// Puts the time in the message's own stamp, so the tempo tests run without waiting for real time
// to pass.
juce::MidiMessage At (int inByte, double inSeconds)
{
    juce::MidiMessage message (inByte, inSeconds);
    return message;
}

struct ClockRecordRead
{
    int kind = 0;
    double position = 0.0, tempo = 0.0;
    bool boundary = false, restart = false;
};

// Folds "nothing queued" into kind 0, so a caller can check one field for both a record and its
// absence.
ClockRecordRead Pop (VekMidiClockInManager& inReceiver)
{
    ClockRecordRead r;
    if (! inReceiver.GetClockPlayPos (r.kind, r.position, r.tempo, r.boundary, r.restart))
        r.kind = 0;
    return r;
}

} // namespace

TEST (MidiInputs, OneDeviceSharedByEveryListenerOfIt)
{
    ScopedMidiLoopback loop;
    loop->AddInput ("Pads");
    VekMidiInputs::AddUser();
    auto& inputs = *VekMidiInputs::GetInstance();

    CountingListener a, b;
    const int handleA = inputs.OpenInput (&a, "Pads");
    const int handleB = inputs.OpenInput (&b, "Pads");
    EXPECT_GT (handleA, 0);
    EXPECT_EQ (handleA, handleB);
    // Opening the same device again for the same listener returns its handle without counting
    // twice, so the one CloseInput below is enough to release it.
    EXPECT_EQ (inputs.OpenInput (&a, "Pads"), handleA); // no second reference
    EXPECT_EQ (loop->GetOpenInputCount ("Pads"), 1);
    EXPECT_TRUE (inputs.IsInputOpen ("Pads"));
    EXPECT_TRUE (VekMidiInputs::MidiInputDeviceExists ("Pads"));

    loop->Inject ("Pads", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    EXPECT_EQ (a.handles, std::vector<int> { handleA });
    EXPECT_EQ (b.handles, std::vector<int> { handleA });

    // Closing for one listener leaves the device open for the other; the device itself closes with
    // its last listener.
    inputs.CloseInput (&a, handleA);
    loop->Inject ("Pads", juce::MidiMessage::noteOff (1, 36));
    EXPECT_EQ (a.handles.size(), 1u);
    EXPECT_EQ (b.handles.size(), 2u);
    inputs.CloseInput (&b, handleB);
    EXPECT_FALSE (inputs.IsInputOpen ("Pads"));
    EXPECT_EQ (loop->GetOpenInputCount ("Pads"), 0);

    EXPECT_EQ (inputs.OpenInput (&a, VekMidiInputs::kSkippedPortName), 0);
    inputs.CloseInput (&a, 0);
    EXPECT_EQ (inputs.OpenInput (&a, "Not There"), -1);

    // A ninth listener grows the table by eight pairs.
    std::vector<CountingListener> many (9);
    // The table holds 8 entries even after both listeners have gone.
    EXPECT_EQ (inputs.GetListenerTableSize(), 8);
    std::vector<int> handles;
    for (auto& listener : many)
        handles.push_back (inputs.OpenInput (&listener, "Pads"));
    EXPECT_EQ (inputs.GetListenerTableSize(), 16);
    EXPECT_NE (handles.front(), handleA) << "a reopened device takes a new handle";
    // The registry was given the listeners' addresses, so they are closed before the vector is
    // destroyed.
    for (std::size_t i = 0; i < many.size(); ++i)
        inputs.CloseInput (&many[i], handles[i]);
    VekMidiInputs::RemoveUser();
}

TEST (MidiClockIn, FollowsStartTicksAndStopFromItsInput)
{
    ScopedMidiLoopback loop;
    loop->AddInput ("Clock In");
    VekMidiInputs::AddUser();
    {
        VekMidiClockInManager receiver; // no parameter source: follows only while running
        receiver.SelectClockInput ("Clock In");
        ASSERT_TRUE (receiver.IsClockInputSelected ("Clock In"));

        // Clock runs at 24 ticks a beat: 60 / 2880 is about 0.02083 seconds a tick at 120 BPM.
        const double tick120 = 60.0 / (120.0 * 24.0);
        double t = 10.0;
        loop->Inject ("Clock In", At (0xF8, t)); // stopped: ignored
        EXPECT_EQ (Pop (receiver).kind, 0);

        loop->Inject ("Clock In", At (0xFA, t));
        EXPECT_EQ (Pop (receiver).kind, kClockRecordKind_START);
        loop->Inject ("Clock In", At (0xF8, t));
        auto first = Pop (receiver);
        EXPECT_EQ (first.kind, kClockRecordKind_TICK);
        EXPECT_TRUE (first.boundary);
        EXPECT_TRUE (first.restart);
        EXPECT_EQ (first.position, 0.0);
        EXPECT_DOUBLE_EQ (first.tempo, 120.0); // the first tick after a start counts no interval

        for (int i = 1; i < 30; ++i)
        {
            t += tick120;
            loop->Inject ("Clock In", At (0xF8, t));
            const auto r = Pop (receiver);
            EXPECT_NEAR (r.tempo, 120.0, 1e-6);
            // Position counts in beats, so tick 24 is the first to complete one. It must land on
            // exactly 1.0, while the ticks between may carry a small rounding error.
            EXPECT_EQ (r.boundary, i == 24) << i;
            if (! r.boundary)
                EXPECT_NEAR (r.position, i / 24.0, 1e-9);
            else
                EXPECT_EQ (r.position, 1.0);
        }

        // Twice as fast: 240 BPM from the second changed tick on.
        t += tick120 / 2;
        loop->Inject ("Clock In", At (0xF8, t));
        // Tempo comes from the mean of the last two intervals, not of two rates: 20.833 and 10.417
        // ms average 15.625 ms, which is 160 BPM. The next tick has two short intervals and reads
        // 240.
        EXPECT_NEAR (Pop (receiver).tempo, 160.0, 1e-6);
        t += tick120 / 2;
        loop->Inject ("Clock In", At (0xF8, t));
        EXPECT_NEAR (Pop (receiver).tempo, 240.0, 1e-6);
        EXPECT_NEAR (receiver.GetTempo(), 240.0, 1e-6);

        loop->Inject ("Clock In", At (0xFC, t));
        EXPECT_EQ (Pop (receiver).kind, kClockRecordKind_STOP);
        loop->Inject ("Clock In", At (0xF8, t + tick120));
        EXPECT_EQ (Pop (receiver).kind, 0);
        loop->Inject ("Clock In", At (0xFB, t));
        EXPECT_EQ (Pop (receiver).kind, kClockRecordKind_CONTINUE);

        receiver.SelectClockInput (VekMidiClockInManager::kNoClockInputName);
        EXPECT_FALSE (receiver.IsClockInputSelected ("Clock In"));
        // The receiver is destroyed here, before the registry loses its user.
        EXPECT_EQ (loop->GetOpenInputCount ("Clock In"), 0);
    }
    VekMidiInputs::RemoveUser();
}

// Holds the sending thread inside its first send until the test opens the
// gate, so the queue can be filled while nothing drains it.
class GatedPort : public RecordingPort
{
public:
    void SendMessageNow (const juce::MidiMessage& inMessage) override
    {
        {
            // The wait releases this lock, so the test thread can enter WaitUntilEntered and Open
            // while the sender is held. The inner scope drops it again before the byte is
            // recorded.
            std::unique_lock<std::mutex> guard (gateLock);
            entered = true;
            gateChanged.notify_all();
            // Once open stays true, later sends pass without stopping, and an Open that came first
            // is not missed.
            gateChanged.wait (guard, [this] { return open; });
        }
        RecordingPort::SendMessageNow (inMessage);
    }
    bool WaitUntilEntered()
    {
        std::unique_lock<std::mutex> guard (gateLock);
        // The limit turns a sender that never sends into a failed check rather than a hang.
        return gateChanged.wait_for (guard, std::chrono::seconds (5), [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard (gateLock);
        open = true;
        gateChanged.notify_all();
    }

private:
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool entered = false, open = false;
};

TEST (MidiClockOut, TransportBytesSurviveAFullQueue)
{
    VekMidiClockOutManager sender;
    GatedPort port;
    sender.OnMidiOutputSelected (&port);
    sender.SendClock();
    sender.NotifyThread();
    ASSERT_TRUE (port.WaitUntilEntered()); // the thread now holds that first tick and sends nothing else
    for (int i = 0; i < 200; ++i)
        sender.SendClock();
    // Placed between two bursts of ticks, so it meets a queue that is already full: ticks may be
    // dropped, start and stop may not.
    sender.SendStart();
    for (int i = 0; i < 200; ++i)
        sender.SendClock();
    sender.SendStop();
    port.Open();
    sender.NotifyThread();
    // Stop was queued last, so seeing it at the end means that what was queued before it has
    // already been sent.
    ASSERT_TRUE (Eventually ([&] { const auto b = port.Bytes(); return ! b.empty() && b.back() == 0xFC; }));
    const auto bytes = port.Bytes();
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), 0xFA), 1);
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), 0xFC), 1);
    // The held tick, a full queue and the one transport byte kept beside it.
    EXPECT_LE (bytes.size(), (std::size_t) VekMidiClockOutManager::kQueueCapacity + 2);
    // The port is declared after the sender and so is destroyed first; the sender must let go of
    // it before that.
    sender.OnMidiOutputSelected (nullptr);
}

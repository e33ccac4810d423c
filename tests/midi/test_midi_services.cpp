// MIDI clock sender and receiver, the input registry, the blink timer, the
// step-resolution table and the real-time helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/blink_timer.h"
#include "midi/midi_clock.h"
#include "midi/midi_inputs.h"
#include "midi/spsc_ring.h"
#include "midi/step_resolution.h"
#include "midi/wake_event.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

class RecordingPort : public VekMidiOutputPort
{
public:
    juce::String GetName() const override { return "recording"; }
    void SendMessageNow (const juce::MidiMessage& inMessage) override
    {
        std::lock_guard<std::mutex> guard (lock);
        if (inMessage.getRawDataSize() == 1)
            bytes.push_back (inMessage.getRawData()[0]);
    }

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
    for (int i = 0; i < 500; ++i)
    {
        if (inCondition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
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
        for (int k = 0; k < 1000; ++k)
            sender.NotifyThread();
    }
    SUCCEED();
}

TEST (MidiClockIn, QueuesNothingWithoutAClockInput)
{
    VekMidiInputs::AddUser();
    {
        VekMidiClockInManager receiver;
        receiver.SelectClockInput ("Some Port That Is Not There");
        EXPECT_FALSE (receiver.IsClockInputSelected ("Some Port That Is Not There"));
        receiver.SelectClockInput (VekMidiClockInManager::kNoClockInputName);

        int kind = 0;
        double position = -1.0, tempo = -1.0;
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

    EXPECT_EQ (first->OpenInput (nullptr, VekMidiInputs::kSkippedPortName), 0);
    EXPECT_EQ (first->OpenInput (nullptr, "Some Port That Is Not There"), -1);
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
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 3, true }, { 50, true }, { 68, true } }));

    log.clear();
    timer.RemoveListener (50, &a);
    timer.timerCallback();
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 3, false }, { 68, false } }));
}

TEST (StepResolution, StepsPerQuarterByCode)
{
    const float expected[kStepResolutionCount] = { 0.5f, 1, 1.5f, 2, 3, 4, 6, 8, 12, 16 };
    for (int code = 0; code < kStepResolutionCount; ++code)
    {
        EXPECT_EQ (kStepsPerQuarterByResolution[code], expected[code]);
        EXPECT_EQ (GetStepsPerQuarter (code), expected[code]);
    }
    EXPECT_EQ (GetStepsPerQuarter (-1), 4.0f);
    EXPECT_EQ (GetStepsPerQuarter (255), 4.0f);
}

TEST (RealTimeHelpers, RingDropsWhenFullAndKeepsOrder)
{
    VekSpscRing<std::uint8_t, 64> ring;
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (ring.Push ((std::uint8_t) i));
    EXPECT_FALSE (ring.Push (99)); // the sixty-fifth is dropped
    std::uint8_t value = 0;
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_TRUE (ring.Pop (value));
        EXPECT_EQ (value, i);
    }
    EXPECT_FALSE (ring.Pop (value));
}

TEST (RealTimeHelpers, WakeEventKeepsOneSignalAndTimesOut)
{
    VekWakeEvent wake;
    EXPECT_FALSE (wake.Wait (1));
    wake.Signal();
    wake.Signal();
    EXPECT_TRUE (wake.Wait (1000)); // returns at once: the signal was kept
    EXPECT_FALSE (wake.Wait (1));   // only once

    std::thread signaller ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        wake.Signal();
    });
    bool woken = false;
    for (int i = 0; i < 100 && ! woken; ++i)
        woken = wake.Wait (100);
    signaller.join();
    EXPECT_TRUE (woken);
}

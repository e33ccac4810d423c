// The controller link's ports over the platform MIDI loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hardware/hw_mapper.h"
#include "hardware/platform_controller_ports.h"
#include "hardware/sysex_frames.h"
#include "platform/midi/midi_ports.h"
#include "recording_processor.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

template <typename Condition>
bool Eventually (Condition&& inCondition)
{
    // Up to 20 s: only a broken build gets near it, a loaded machine's
    // delivery threads may take seconds.
    for (int i = 0; i < 4000; ++i)
    {
        if (inCondition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return inCondition();
}

juce::MidiMessage IdentityReply()
{
    const auto& id = kControllerManufacturerId;
    const std::uint8_t bytes[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02, id[0], id[1], id[2], 0x03, 0x00,
                                   (std::uint8_t) (kModel_LARGE >> 8), (std::uint8_t) (kModel_LARGE & 0xFF),
                                   1, 1, 2, 7, 0xF7 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

bool SameBytes (const juce::MidiMessage& inA, const juce::MidiMessage& inB)
{
    return inA.getRawDataSize() == inB.getRawDataSize()
        && std::memcmp (inA.getRawData(), inB.getRawData(), (size_t) inA.getRawDataSize()) == 0;
}

struct Listener : ControllerMidiInputListener
{
    void HandleControllerInput (int inHandle, const juce::MidiMessage& inMessage) override
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            handles.push_back (inHandle);
            messages.push_back (inMessage);
            threads.push_back (std::this_thread::get_id());
        }
        if (linkLock != nullptr)
        {
            std::lock_guard<std::mutex> link (*linkLock); // as the link's listener takes its lock
        }
        entered = true;
        while (hold.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    size_t Count() { std::lock_guard<std::mutex> guard (lock); return messages.size(); }

    std::mutex lock;
    std::vector<int> handles;
    std::vector<juce::MidiMessage> messages;
    std::vector<std::thread::id> threads;
    std::mutex* linkLock = nullptr;
    std::atomic<bool> hold { false };
    std::atomic<bool> entered { false };
};

class PlatformPorts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loop->AddInput ("Zelko In");
        loop->AddOutput ("Other Out");
        loop->AddOutput ("Zelko Out");
    }

    ScopedMidiLoopback loop;
    PlatformControllerMidiPorts ports;
    Listener listener;
};

} // namespace

TEST_F (PlatformPorts, RequestGoesOutReplyComesInAndCloseStopsCallbacks)
{
    EXPECT_EQ (ports.GetInputNames(), juce::StringArray ({ "Zelko In" }));
    EXPECT_EQ (ports.GetOutputNames(), juce::StringArray ({ "Other Out", "Zelko Out" }));
    EXPECT_EQ (ports.OpenOutput (2), nullptr);
    EXPECT_EQ (ports.OpenOutput (-1), nullptr);
    EXPECT_EQ (ports.OpenOutputByName ("Gone Out"), nullptr);
    EXPECT_LE (ports.OpenInput ("Gone In", &listener), 0);
    EXPECT_LE (ports.OpenInput ("Zelko In", nullptr), 0);

    auto output = ports.OpenOutput (1);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (output->GetName(), "Zelko Out");
    EXPECT_EQ (ports.OpenOutputByName ("Zelko Out")->GetName(), "Zelko Out");
    ASSERT_TRUE (output->Send (BuildIdentityRequest()));
    const auto sent = loop->GetSent ("Zelko Out");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (SameBytes (sent[0].message, BuildIdentityRequest()));
    EXPECT_TRUE (loop->GetSent ("Other Out").empty());

    const int handle = ports.OpenInput ("Zelko In", &listener);
    ASSERT_GT (handle, 0);
    EXPECT_EQ (loop->GetOpenInputCount ("Zelko In"), 1);
    EXPECT_EQ (loop->Inject ("Zelko In", IdentityReply()), 1);
    ASSERT_TRUE (Eventually ([&] { return listener.Count() == 1; }));
    EXPECT_EQ (listener.handles[0], handle);
    EXPECT_TRUE (SameBytes (listener.messages[0], IdentityReply()));

    ports.CloseInput (handle);
    EXPECT_EQ (loop->GetOpenInputCount ("Zelko In"), 0);
    EXPECT_EQ (ports.GetOpenInputCount(), 0);
    EXPECT_EQ (loop->Inject ("Zelko In", IdentityReply()), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (listener.Count(), 1u);
    ports.CloseInput (handle); // twice, or an unknown handle: nothing
    ports.CloseInput (12345);
}

// The loopback calls back on the sending thread, under its own lock. The link
// sends while it holds its lock, and its listener takes that lock: delivered
// straight through, the reply would run inside the send (or deadlock against
// another input thread). The listener must run on a thread of its own.
TEST_F (PlatformPorts, ReplyToASendIsNeverDeliveredInsideTheSend)
{
    loop->SetResponder ("Zelko Out", [this] (const juce::MidiMessage&) { loop->Inject ("Zelko In", IdentityReply()); });
    const int handle = ports.OpenInput ("Zelko In", &listener);
    ASSERT_GT (handle, 0);
    auto output = ports.OpenOutputByName ("Zelko Out");
    ASSERT_NE (output, nullptr);

    std::mutex linkLock;
    listener.linkLock = &linkLock;
    {
        std::lock_guard<std::mutex> sending (linkLock);
        ASSERT_TRUE (output->Send (BuildIdentityRequest()));
    }
    ASSERT_TRUE (Eventually ([&] { return listener.Count() == 1; }));
    EXPECT_NE (listener.threads[0], std::this_thread::get_id());
    ports.CloseInput (handle);
}

TEST_F (PlatformPorts, CloseInputWaitsForARunningCallbackAndDropsQueuedOnes)
{
    const int handle = ports.OpenInput ("Zelko In", &listener);
    ASSERT_GT (handle, 0);
    listener.hold = true;
    loop->Inject ("Zelko In", IdentityReply());
    loop->Inject ("Zelko In", IdentityReply()); // queued behind the running one
    ASSERT_TRUE (Eventually ([&] { return listener.entered.load(); }));

    std::atomic<bool> closed { false };
    std::thread closer ([&] { ports.CloseInput (handle); closed = true; });
    // Released only once the close has taken the handle away: on a loaded
    // machine the closer may not have run yet, and the queued reply would
    // then be delivered before any close began.
    EXPECT_TRUE (Eventually ([&] { return ports.GetOpenInputCount() == 0; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (40));
    EXPECT_FALSE (closed.load()) << "returned while a callback for the handle still ran";
    listener.hold = false;
    closer.join();
    EXPECT_TRUE (closed.load());
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (listener.Count(), 1u);
}

// The whole link over the platform ports: a device answering on the sending
// thread binds the controller without a deadlock.
TEST_F (PlatformPorts, MapperFindsAControllerOnTheLoopback)
{
    loop->SetResponder ("Zelko Out", [this] (const juce::MidiMessage& inMessage) {
        if (SameBytes (inMessage, BuildIdentityRequest()))
            loop->Inject ("Zelko In", IdentityReply());
    });
    static std::atomic<std::int64_t> now { 1000 };
    VekHWMapper::DeleteInstance();
    VekHWMapper* mapper = VekHWMapper::CreateInstance (&ports, [] { return now.load(); }, [] (int) {});
    ASSERT_NE (mapper, nullptr);
    test::RecordingProcessor processor;
    mapper->AttachProcessor (&processor);
    const bool bound = Eventually ([&] {
        now += 5; // the mapper's clock keeps pace with the wait, so its own timeouts see real delays
        mapper->PollLink();
        return mapper->GetLink().IsBound() && mapper->GetOwner() == &processor;
    });
    EXPECT_TRUE (bound);
    EXPECT_EQ (mapper->GetLink().GetBoundOutputName(), "Zelko Out");
    EXPECT_EQ (mapper->GetFirmwareVersion(), 0x07020101u);
    mapper->ForgetProcessor (&processor);
    VekHWMapper::DeleteInstance();
}

// Firmware update against the emulator: the loader handshake, acknowledged
// blocks, a resend on the error reply, fatal replies, broken files, a cancel
// and a silent controller.
#include <gtest/gtest.h>

#include <atomic>

#include "controller_emulator.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_updater.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "recording_processor.h"

using namespace CORVANE_ZELKO_NUVO;
using namespace CORVANE_ZELKO_NUVO::test;

namespace {

// The time the mapper's link sees. It is shared by the cases of this file and not reset between
// them, so it never runs backwards when a new mapper is created.
std::atomic<std::int64_t> gClock { 5000000 };

// Keeps alerts in place of showing them. Title and text are added together, so the same index in
// both lists belongs to one alert, and the list size is the number of alerts so far.
struct RecordingUi final : FirmwareUpdateUi
{
    void ShowAlert (const juce::String& inTitle, const juce::String& inText) override
    {
        titles.add (inTitle);
        texts.add (inText);
    }
    juce::StringArray titles, texts;
};

// Byte i is (i * 131 + 7) mod 256, so an image starts 7, 138, 13. As 131 is odd, no value comes
// twice within 256 bytes, and a lost, doubled or swapped block changes the result.
std::vector<std::uint8_t> MakeImage (int inSize)
{
    std::vector<std::uint8_t> image ((size_t) inSize);
    for (int i = 0; i < inSize; ++i)
        image[(size_t) i] = (std::uint8_t) (i * 131 + 7);
    return image;
}

class FirmwareUpdate : public ::testing::Test
{
protected:
    // The emulator's output name comes second in its list, so code that simply took the first
    // output would miss the controller.
    FirmwareUpdate() : ports ({ "Zelko In" }, { "Other Out", "Zelko Out" }) {}

    void SetUp() override
    {
        // CreateInstance returns an instance that is still alive, so one left from elsewhere has
        // to go first, or the mapper would not use this fixture's ports and clock.
        VekHWMapper::DeleteInstance();
        mapper = VekHWMapper::CreateInstance (&ports, [] { return gClock.load(); }, [] (int) {});
    }
    // The mapper holds pointers to ports and owner. TearDown runs before the fixture's members are
    // destroyed, so the mapper is gone before they are.
    void TearDown() override { VekHWMapper::DeleteInstance(); }

    // The clock moves before the poll, so each PollLink sees a time 50 later than the one before.
    void Tick()
    {
        gClock += 50;
        mapper->PollLink();
    }

    // Brings the link up by polling, without real waiting: 60 ticks move gClock by 3000. The
    // emulator is created, and put in its loader if asked, before the processor is attached, so
    // the link meets it in that state from its first poll.
    void Connect (bool inInLoader = false)
    {
        emulator = std::make_unique<ControllerEmulator> (ports, "Zelko In", "Zelko Out", ControllerEmulator::kLarge);
        if (inInLoader)
            emulator->StartInLoader();
        mapper->AttachProcessor (&owner);
        for (int i = 0; i < 60; ++i)
        {
            Tick();
            emulator->Settle();
        }
        ASSERT_TRUE (mapper->GetLink().IsBound());
    }

    // The session on this thread, the test's message loop: the link's timers
    // and the session's poll every 10 ms until it is over.
    VekHWUpdater::Outcome Drive (FirmwareUpdateSession& ioSession, std::function<void (VekHWUpdater&)> inStarted = {},
                                 std::function<void()> inWhileWaiting = {})
    {
        // A session whose file was refused may have no updater, and then the hook isn't called. A
        // test must not count on inStarted having run.
        if (inStarted && ioSession.GetUpdater() != nullptr)
            inStarted (*ioSession.GetUpdater());
        // Bounds a session that never ends: 3000 passes with a 10 ms sleep are at least 30 seconds
        // of real time, after which the check below the loop fails.
        for (int i = 0; i < 3000 && ! ioSession.IsFinished(); ++i)
        {
            // The callback takes the place of Tick. It has to call Tick itself if the link's time
            // is to go on.
            if (inWhileWaiting)
                inWhileWaiting();
            else
                Tick();
            ioSession.Poll();
            juce::Thread::sleep (10);
        }
        // A fatal ASSERT can't be used in a function that returns a value, so this one records the
        // failure and still returns the outcome reached.
        EXPECT_TRUE (ioSession.IsFinished());
        return ioSession.GetOutcome();
    }

    // A controller that answers is given a reply time a loaded machine meets;
    // the silent one's case passes a short one of its own.
    static constexpr int kAnsweringReplyMs = 5000, kSilentReplyMs = 300;

    // The session lives only for this call. An updater pointer kept by inStarted may be used from
    // inWhileWaiting, but not after Run returns.
    VekHWUpdater::Outcome Run (const juce::MemoryBlock& inFile, std::function<void (VekHWUpdater&)> inStarted = {},
                               std::function<void()> inWhileWaiting = {}, int inReplyTimeoutMs = kAnsweringReplyMs)
    {
        FirmwareUpdateSession session (mapper->GetLink(), ui, {}, inReplyTimeoutMs);
        session.StartWithData (inFile.getData(), inFile.getSize());
        return Drive (session, std::move (inStarted), std::move (inWhileWaiting));
    }

    // Members are destroyed in reverse order. The emulator works on ports, so ports has to be
    // declared before it to outlive it.
    LoopbackPorts ports;
    VekHWMapper* mapper = nullptr;
    RecordingProcessor owner;
    std::unique_ptr<ControllerEmulator> emulator;
    RecordingUi ui;
};

} // namespace

// The full course with no faults. A block takes 28 image bytes, so 57 bytes go out as 28 + 28 + 1,
// and the one-byte rest checks that a short last block is neither padded nor dropped.
TEST_F (FirmwareUpdate, HandshakeBlocksAndSuccess)
{
    Connect();
    const auto image = MakeImage (57); // three blocks, the last with one byte
    ASSERT_EQ (Run (MakeFirmwareFile (image)), VekHWUpdater::kOutcome_SUCCESS);
    emulator->Settle();
    EXPECT_EQ (emulator->GetFirmwareImage(), image);
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_BEGIN_UPDATE).size(), 1u);
    const auto resume = emulator->GetFramesOfCommand (kMakerCommand_RESUME_UPDATE);
    ASSERT_EQ (resume.size(), 1u);
    // Resuming starts the frame counter again at 0, although the BEGIN_UPDATE frame went out
    // before it.
    EXPECT_EQ (VekHWMidiMessage (resume[0]).GetMakerCounter(), 0);
    const auto blocks = emulator->GetFramesOfCommand (kMakerCommand_FIRMWARE_BLOCK);
    ASSERT_EQ (blocks.size(), 3u);
    // getSysExData leaves out the leading 0xF0, so index 6 here is byte 7 of the raw frame. SysEx
    // data bytes carry seven bits, so 28 image bytes need at least 32 on the wire; the field holds
    // the count before that growth.
    EXPECT_EQ (blocks[0].getSysExData()[6], 28); // payload length before packing
    EXPECT_EQ (blocks[2].getSysExData()[6], 1);
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_END_UPDATE).size(), 1u);
    ASSERT_EQ (ui.titles.size(), 1);
    EXPECT_EQ (ui.titles[0], "Update success!!");
    EXPECT_EQ (ui.texts[0], "Please reboot Zelko Controller then press Ok");
    // The link has to be released at the end, or it would go on counting as being in an update.
    EXPECT_FALSE (mapper->GetLink().IsUpdateRunning());
}

TEST_F (FirmwareUpdate, ErrorReplyResendsTheSameFrame)
{
    Connect();
    // Blocks count from 0, so the error reply is for the second block.
    emulator->SetBlockStatus (1, -1);
    // With 56 = 2 * 28 bytes there are two blocks, so a third block frame can only be the resend:
    // blocks[1] is the first try and blocks[2] the second.
    const auto image = MakeImage (56); // exactly two blocks
    ASSERT_EQ (Run (MakeFirmwareFile (image)), VekHWUpdater::kOutcome_SUCCESS);
    emulator->Settle();
    const auto blocks = emulator->GetFramesOfCommand (kMakerCommand_FIRMWARE_BLOCK);
    ASSERT_EQ (blocks.size(), 3u);
    // The sizes must match first, since memcmp reads the length of blocks[1] from both frames.
    ASSERT_EQ (blocks[1].getRawDataSize(), blocks[2].getRawDataSize());
    EXPECT_EQ (std::memcmp (blocks[1].getRawData(), blocks[2].getRawData(), (size_t) blocks[1].getRawDataSize()), 0);
    // The block that was sent twice must land in the image once.
    EXPECT_EQ (emulator->GetFirmwareImage(), image);
}

TEST_F (FirmwareUpdate, FatalReplyFailsClearlyAndSuccessIsNotShown)
{
    Connect();
    // Unlike -1 in the resend case, -3 ends the update. 100 bytes make four blocks, so the failure
    // comes at the second with two still to go.
    emulator->SetBlockStatus (1, -3);
    EXPECT_EQ (Run (MakeFirmwareFile (MakeImage (100))), VekHWUpdater::kOutcome_FAILED);
    ASSERT_EQ (ui.titles.size(), 1);
    EXPECT_EQ (ui.titles[0], "Update failed");
    EXPECT_TRUE (ui.texts[0].contains ("status -3"));
    emulator->Settle();
    // END_UPDATE must not follow a failed block, or the controller would be told that an
    // incomplete image is finished.
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_END_UPDATE).size(), 0u);
}

TEST_F (FirmwareUpdate, BrokenFilesAreRefusedBeforeAnythingIsSent)
{
    // The controller is connected, so the missing BEGIN_UPDATE below comes from the refusal and
    // not from a missing link.
    Connect();
    const auto image = MakeImage (60);
    juce::MemoryBlock corrupted = MakeFirmwareFile (image);
    // Flipping a bit with XOR changes the byte whatever it held; writing a fixed value might leave
    // it as it was.
    static_cast<char*> (corrupted.getData())[corrupted.getSize() - 3] ^= 0x10; // CRC no longer matches
    juce::MemoryBlock truncated = MakeFirmwareFile (image);
    // setSize keeps the bytes in front, so only the last five are lost and the start of the file
    // stays valid.
    truncated.setSize (truncated.getSize() - 5);
    juce::MemoryBlock untagged = MakeFirmwareFile (image);
    static_cast<char*> (untagged.getData())[0] = 'X';
    for (const auto* file : { &corrupted, &truncated, &untagged })
        EXPECT_EQ (Run (*file), VekHWUpdater::kOutcome_REFUSED);
    ASSERT_EQ (ui.titles.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (ui.titles[i], "Error");
        EXPECT_EQ (ui.texts[i], "The update file is corrupted, please reinstall Zelko then retry the update");
    }
    // A file for the other model is refused as well.
    EXPECT_EQ (Run (MakeFirmwareFile (image, kModel_SMALL)), VekHWUpdater::kOutcome_REFUSED);
    // Checked once after all four refused runs: a count of 0 covers them together.
    emulator->Settle();
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_BEGIN_UPDATE).size(), 0u);

    FirmwareImage parsed;
    juce::String reason;
    EXPECT_FALSE (ParseFirmwareUpdate (nullptr, 0, parsed, reason));
    // Pointer and size come from two separate temporaries. Both live until the call returns, and
    // they fit together because the same image gives the same file.
    EXPECT_TRUE (ParseFirmwareUpdate (MakeFirmwareFile (image).getData(), MakeFirmwareFile (image).getSize(), parsed, reason));
    EXPECT_EQ (parsed.bytes, image);
    // The well-known check value of the standard CRC-32, so this tests the polynomial, bit order
    // and final inversion apart from the file format.
    EXPECT_EQ (ComputeCrc32 ((const std::uint8_t*) "123456789", 9), 0xCBF43926u);
}

TEST_F (FirmwareUpdate, CancelStopsTheUpdateAndASilentControllerTimesOut)
{
    Connect();
    // Silence starts only after Connect, because the link needs the controller's answers to bind.
    emulator->SetSilent (true);
    VekHWUpdater* running = nullptr;
    int ticks = 0;
    const auto outcome = Run (
        MakeFirmwareFile (MakeImage (80)), [&] (VekHWUpdater& inUpdater) { running = &inUpdater; },
        [&] {
            Tick();
            // The fifth call comes after four sleeps of 10 ms, about 40 ms in and well within the
            // 300 ms reply time, so the cancel is meant to come before the timeout.
            if (++ticks == 5 && running != nullptr)
                running->Cancel();
        },
        kSilentReplyMs);
    EXPECT_EQ (outcome, VekHWUpdater::kOutcome_CANCELLED);
    ASSERT_EQ (ui.titles.size(), 1);
    EXPECT_EQ (ui.titles[0], "Update cancelled");

    // Without a cancel the silent controller's update ends by itself.
    EXPECT_EQ (Run (MakeFirmwareFile (MakeImage (80)), {}, {}, kSilentReplyMs), VekHWUpdater::kOutcome_TIMED_OUT);
    // ui is kept across both runs, so the second run's alert is entry 1.
    EXPECT_EQ (ui.titles[1], "Update failed");
    EXPECT_TRUE (ui.texts[1].contains ("did not answer"));
}

TEST_F (FirmwareUpdate, ControllerAlreadyInItsLoaderResumesWithCounterZero)
{
    Connect (true);
    EXPECT_TRUE (mapper->GetLink().IsResumePending());
    // The counter is set away from 0 on purpose. The 0 expected in the resume frame then shows a
    // reset and not a counter that happened to stand there.
    SetFrameCounter (77);
    const auto image = MakeImage (30);
    ASSERT_EQ (Run (MakeFirmwareFile (image)), VekHWUpdater::kOutcome_SUCCESS);
    emulator->Settle();
    // The controller is already in its loader, so the update goes straight to RESUME_UPDATE.
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_BEGIN_UPDATE).size(), 0u);
    const auto resume = emulator->GetFramesOfCommand (kMakerCommand_RESUME_UPDATE);
    ASSERT_EQ (resume.size(), 1u);
    EXPECT_EQ (VekHWMidiMessage (resume[0]).GetMakerCounter(), 0);
    EXPECT_EQ (emulator->GetFirmwareImage(), image);
}

// The update as the user meets it, through the dialog service: the newest
// file is offered with the versions, a no sends nothing, a yes runs with the
// progress window and ends on the success alert; without a file the chooser
// opens, and a damaged file ends on the corrupted-file alert.
TEST_F (FirmwareUpdate, DialogsAskChooseShowProgressAndTellTheOutcome)
{
    Connect();
    ScriptedDialogService dialogs;
    DialogFirmwareUpdateUi dialogUi (dialogs);
    // createTempFile only picks an unused name and creates nothing, which leaves the path free for
    // createDirectory.
    const juce::File folder = juce::File::createTempFile ("");
    ASSERT_TRUE (folder.createDirectory());
    const auto image = MakeImage (40);
    const juce::MemoryBlock file = MakeFirmwareFile (image);
    folder.getChildFile ("Zelko_V1.1.2.9.zku").replaceWithData (file.getData(), file.getSize());
    folder.getChildFile ("Zelko_V1.1.2.12.zku").replaceWithData (file.getData(), file.getSize());
    const std::uint32_t version = mapper->GetLink().GetFirmwareVersion();
    // The version is packed with its first part in the lowest byte: 0x0C020101 reads as 1.1.2.12.
    const juce::String current = juce::String (version & 0xFF) + "." + juce::String ((version >> 8) & 0xFF) + "."
                               + juce::String ((version >> 16) & 0xFF) + "." + juce::String (version >> 24);
    using Kind = ScriptedDialogService::Kind;
    {
        FirmwareUpdateSession declined (mapper->GetLink(), dialogUi);
        declined.Start (folder); // no scripted answer: Cancel
        EXPECT_EQ (declined.GetOutcome(), VekHWUpdater::kOutcome_DECLINED);
    }
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    // This reference is used only until the next session starts, since adding requests may move
    // the stored ones.
    const auto& question = dialogs.GetRequests()[0];
    EXPECT_EQ (question.kind, Kind::question);
    EXPECT_EQ (question.title, "Update Zelko Controller");
    EXPECT_EQ (question.message, "Current version: " + current + "\nUpdate version: 1.1.2.12");
    EXPECT_EQ (question.okText, "Ok");
    EXPECT_EQ (question.cancelText, "Cancel");
    emulator->Settle();
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_BEGIN_UPDATE).size(), 0u);

    // Start asks its question before it returns, so the answer has to be queued beforehand.
    dialogs.QueueAnswer (true);
    FirmwareUpdateSession session (mapper->GetLink(), dialogUi, {}, kAnsweringReplyMs);
    session.Start (folder);
    EXPECT_EQ (dialogs.GetOpenProgressCount(), 1);
    EXPECT_EQ (dialogs.GetRequests().back().kind, Kind::progress);
    EXPECT_EQ (dialogs.GetRequests().back().title, "Zelko Controller Update");
    ASSERT_EQ (Drive (session), VekHWUpdater::kOutcome_SUCCESS);
    emulator->Settle();
    EXPECT_EQ (emulator->GetFirmwareImage(), image);
    EXPECT_EQ (dialogs.GetOpenProgressCount(), 0);
    EXPECT_EQ (dialogs.GetLastProgress(), 1.0);
    const auto& success = dialogs.GetRequests().back();
    EXPECT_EQ (success.kind, Kind::alert);
    EXPECT_EQ (success.title, "Update success!!");
    EXPECT_EQ (success.message, "Please reboot Zelko Controller then press Ok");

    // No update file in the folder: the chooser; cancelled, nothing happens.
    const juce::File empty = folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    const std::size_t asked = dialogs.GetRequests().size();
    {
        FirmwareUpdateSession chooser (mapper->GetLink(), dialogUi);
        chooser.Start (empty);
        EXPECT_EQ (chooser.GetOutcome(), VekHWUpdater::kOutcome_DECLINED);
    }
    // One request more means that only the chooser opened; with no file picked there is no version
    // question.
    ASSERT_EQ (dialogs.GetRequests().size(), asked + 1);
    EXPECT_EQ (dialogs.GetRequests().back().kind, Kind::file);
    EXPECT_EQ (dialogs.GetRequests().back().title, "Select a file");
    EXPECT_EQ (dialogs.GetRequests().back().message, "*.zku");

    // A chosen file that is damaged: asked, then refused with the alert.
    const juce::File damaged = empty.getChildFile ("Zelko_V1.1.2.13.zku");
    // The file begins with the tag but has no valid image after it, so the refusal comes from the
    // contents and not from a missing tag.
    damaged.replaceWithText ("Z.E.L.K.O.\nnot an image");
    dialogs.QueueFile (damaged);
    dialogs.QueueAnswer (true);
    {
        FirmwareUpdateSession chosen (mapper->GetLink(), dialogUi);
        chosen.Start (empty);
        EXPECT_EQ (chosen.GetOutcome(), VekHWUpdater::kOutcome_REFUSED);
    }
    const auto& refused = dialogs.GetRequests().back();
    EXPECT_EQ (refused.kind, Kind::alert);
    EXPECT_EQ (refused.title, "Error");
    EXPECT_EQ (refused.message, "The update file is corrupted, please reinstall Zelko then retry the update");
    EXPECT_EQ (dialogs.GetRequests()[dialogs.GetRequests().size() - 2].message,
               "Current version: " + current + "\nUpdate version: 1.1.2.13");
    emulator->Settle();
    // The one BEGIN_UPDATE is from the successful session; the chooser and the damaged file added
    // none.
    EXPECT_EQ (emulator->GetFramesOfCommand (kMakerCommand_BEGIN_UPDATE).size(), 1u);
    folder.deleteRecursively();
}

TEST (FirmwareFiles, NewestUpdateFileIsChosen)
{
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("update", "");
    ASSERT_TRUE (folder.createDirectory());
    for (const char* name : { "Zelko_V1.1.2.9.zku", "Zelko_V1.1.2.12.zku", "Zelko_V1.1.3.50.zku", "Other.zku" })
        folder.getChildFile (name).replaceWithText ("Z.E.L.K.O.\n");
    EXPECT_EQ (FindNewestFirmwareFile (folder).getFileName(), "Zelko_V1.1.2.12.zku");
    folder.deleteRecursively();
}

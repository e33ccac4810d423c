#pragma once
// Firmware update of the larger controller. Update files (".zku") hold a
// first line starting "Z.E.L.K.O.", then our header (model code, four
// version bytes, image length, CRC32 of the image; little-endian) and the
// image, which goes to the controller in 28-byte blocks, each acknowledged.
// A file whose header, length or CRC32 does not match is refused before
// anything is sent.
//
// Thread contract: FirmwareUpdateSession, the user interface and the file
// helpers on the message thread (it never waits: the updater's own thread
// sends the frames); HandleReply and ResumeUpdate on the ports' input
// thread (they only store the status and wake the thread); Cancel on the
// message thread.

#include "platform/timers/quiet_timer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekHWManager;
class VekHWMidiMessage;

constexpr const char* kFirmwareFileTag = "Z.E.L.K.O.";
constexpr int kFirmwareHeaderBytes = 16;

struct FirmwareImage
{
    int model = 0;               // identity model code, 9 << 8 | 10
    std::uint32_t version = 0;   // four bytes, first in the low byte
    std::vector<std::uint8_t> bytes;
};

std::uint32_t ComputeCrc32 (const std::uint8_t* inData, std::size_t inSize) noexcept;
// False with a reason when the data is no intact update file.
bool ParseFirmwareUpdate (const void* inData, std::size_t inSize, FirmwareImage& outImage, juce::String& outError);
// The newest "Zelko_V1.1.2.<n>.zku" of a folder (highest n), or a null file.
juce::File FindNewestFirmwareFile (const juce::File& inFolder);

// What the user sees of an update: the alerts, the question, the file
// chooser and the progress window. Every answer comes through a callback;
// nothing waits for the user. DialogFirmwareUpdateUi is the dialog
// service's implementation.
class FirmwareUpdateUi
{
public:
    virtual ~FirmwareUpdateUi() = default;
    virtual void ShowAlert (const juce::String& inTitle, const juce::String& inText) = 0;
    virtual void SetProgress (double) {}
    virtual void AskOkCancel (const juce::String&, const juce::String&, std::function<void (bool)> inOnAnswer) { inOnAnswer (true); }
    // The chosen update file, or File() when the user cancelled.
    virtual void ChooseUpdateFile (std::function<void (const juce::File&)> inOnChosen) { inOnChosen (juce::File()); }
    virtual void OpenProgress (const juce::String&) {}
    virtual void CloseProgress() {}
};

class DialogService;

// The update's windows through the dialog service: an Ok/Cancel question,
// plain alerts, the chooser "Select a file" for "*.zku" from the desktop,
// and a progress window with a bar and no cancel button.
class DialogFirmwareUpdateUi final : public FirmwareUpdateUi
{
public:
    explicit DialogFirmwareUpdateUi (DialogService& inDialogs) : dialogs (inDialogs) {}
    ~DialogFirmwareUpdateUi() override { CloseProgress(); }

    void ShowAlert (const juce::String& inTitle, const juce::String& inText) override;
    void SetProgress (double inProgress) override;
    void AskOkCancel (const juce::String& inTitle, const juce::String& inText, std::function<void (bool)> inOnAnswer) override;
    void ChooseUpdateFile (std::function<void (const juce::File&)> inOnChosen) override;
    void OpenProgress (const juce::String& inTitle) override;
    void CloseProgress() override;

private:
    DialogService& dialogs;
    int progressId = 0;
};

class VekHWUpdater : private juce::Thread
{
public:
    // DECLINED: the user said no (or chose no file); nothing was sent.
    enum Outcome { kOutcome_RUNNING, kOutcome_SUCCESS, kOutcome_REFUSED, kOutcome_FAILED, kOutcome_CANCELLED, kOutcome_TIMED_OUT,
                   kOutcome_DECLINED };
    static constexpr int kReplyTimeoutMs = 5000;

    explicit VekHWUpdater (VekHWManager& inLink, int inReplyTimeoutMs = kReplyTimeoutMs);
    ~VekHWUpdater() override;

    // Starts the update thread; false when one runs already.
    bool BeginUpdate (const std::vector<std::uint8_t>& inImage, bool inResume);
    void ResumeUpdate();
    void HandleReply (const VekHWMidiMessage& inReply);
    // Ends the update and waits for its thread: the loop wakes at once and
    // looks at its exit flag at every wait, so it is never killed.
    void Cancel();
    bool IsRunning() const { return isThreadRunning(); }
    Outcome GetOutcome() const { return outcome.load(); }
    int GetLastStatus() const { return status.load(); }
    int GetTotalBlocks() const { return totalBlocks; }
    double GetProgress() const { return progress.load(); }

private:
    void run() override;
    void SendNextStep();
    void SendFrame (int inCommand, const std::uint8_t* inData, int inLength, bool inPack);

    VekHWManager& link;
    const int replyTimeoutMs;
    std::vector<std::uint8_t> image;
    std::size_t position = 0;
    std::atomic<bool> resumed { false };
    std::atomic<bool> replyArrived { false };
    std::atomic<int> status { 0 };
    std::atomic<int> expectedCounter { -1 };
    int blocksLeft = -1;
    int totalBlocks = 0;
    bool blockSent = false;
    bool endSent = false;
    juce::MidiMessage lastBlock;
    std::atomic<Outcome> outcome { kOutcome_RUNNING };
    std::atomic<double> progress { 0.0 };
    juce::WaitableEvent wake;
};

// The whole update as the user runs it, on the message thread and without a
// modal loop: Start finds the newest update file of a folder (or lets the
// user choose one) and asks "Update Zelko Controller"; StartWithData checks
// an update file's bytes and runs it at once. While the updater's thread
// sends the frames, Poll (a 10 ms timer when a message loop runs; tests call
// it) moves the progress bar, and when it is over closes the window and
// tells the outcome: "Update success!!" only after the last block went out
// with every block acknowledged. inOnFinished runs once, with the outcome.
class FirmwareUpdateSession : private QuietTimer
{
public:
    using Finished = std::function<void (VekHWUpdater::Outcome)>;
    // Update files are small; anything larger is no update file.
    static constexpr juce::int64 kMaxFileBytes = 16 * 1024 * 1024;

    FirmwareUpdateSession (VekHWManager& inLink, FirmwareUpdateUi& inUi, Finished inOnFinished = {},
                           int inReplyTimeoutMs = VekHWUpdater::kReplyTimeoutMs);
    ~FirmwareUpdateSession() override; // cancels an update that still runs

    void Start (const juce::File& inUpdateFolder);
    void StartWithFile (const juce::File& inFile); // asks first
    void StartWithData (const void* inFileData, std::size_t inFileSize);
    void Poll();

    bool IsFinished() const { return finished; }
    VekHWUpdater::Outcome GetOutcome() const { return outcome; }
    // The running updater, or null.
    VekHWUpdater* GetUpdater() { return updater.get(); }

private:
    void timerCallback() override { Poll(); }
    void Finish (VekHWUpdater::Outcome inOutcome);

    VekHWManager& link;
    FirmwareUpdateUi& ui;
    Finished onFinished;
    const int replyTimeoutMs;
    std::unique_ptr<VekHWUpdater> updater;
    bool started = false;
    bool finished = false;
    VekHWUpdater::Outcome outcome = VekHWUpdater::kOutcome_RUNNING;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Firmware update of the larger controller. Update files (".zku") hold a
// first line starting "Z.E.L.K.O.", then our header (model code, four
// version bytes, image length, CRC32 of the image; little-endian) and the
// image, which goes to the controller in 28-byte blocks, each acknowledged.
// A file whose header, length or CRC32 does not match is refused before
// anything is sent.
//
// Thread contract: RunFirmwareUpdate and the file helpers on the message
// thread (it waits, running the link's timers, while the updater's own
// thread sends the frames); HandleReply and ResumeUpdate on the ports' input
// thread (they only store the status and wake the thread); Cancel on the
// message thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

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

// What the user sees of an update; the editor's dialog service implements it.
class FirmwareUpdateUi
{
public:
    virtual ~FirmwareUpdateUi() = default;
    virtual void ShowAlert (const juce::String& inTitle, const juce::String& inText) = 0;
    virtual void SetProgress (double) {}
};

class VekHWUpdater : private juce::Thread
{
public:
    enum Outcome { kOutcome_RUNNING, kOutcome_SUCCESS, kOutcome_REFUSED, kOutcome_FAILED, kOutcome_CANCELLED, kOutcome_TIMED_OUT };
    static constexpr int kReplyTimeoutMs = 5000;
    static constexpr int kCancelTimeoutMs = 10000;

    explicit VekHWUpdater (VekHWManager& inLink, int inReplyTimeoutMs = kReplyTimeoutMs);
    ~VekHWUpdater() override;

    // Starts the update thread; false when one runs already.
    bool BeginUpdate (const std::vector<std::uint8_t>& inImage, bool inResume);
    void ResumeUpdate();
    void HandleReply (const VekHWMidiMessage& inReply);
    void Cancel (int inTimeoutMs = kCancelTimeoutMs);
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

// The whole update as the user runs it: checks the file, runs the updater
// against the bound controller, waits for it, tells the outcome. "Update
// success!!" only after the last block went out with every block
// acknowledged. inWhileWaiting runs every 10 ms (the message loop's share).
VekHWUpdater::Outcome RunFirmwareUpdate (VekHWManager& inLink, const void* inFileData, std::size_t inFileSize,
                                         FirmwareUpdateUi& inUi, std::function<void()> inWhileWaiting = {},
                                         int inReplyTimeoutMs = VekHWUpdater::kReplyTimeoutMs,
                                         std::function<void (VekHWUpdater&)> inStarted = {});

} // namespace CORVANE_ZELKO_NUVO

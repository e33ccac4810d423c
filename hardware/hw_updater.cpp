/*
 * Checks a firmware file and sends its image to the controller block by block, each step driven by
 * a reply. The session runs on the message thread: it picks and parses the file, creates the
 * updater, registers it with the link and polls it until its thread ends. The updater's thread
 * sends one frame, then sleeps until the input thread stores a status and wakes it. Both threads
 * meet only in atomics and the wake event, so the plain fields must be set before the thread
 * starts. The link must forget the updater before it is destroyed.
 */
#include "hardware/hw_updater.h"

#include "platform/dialogs/dialog_service.h"

#include <array>
#include <cstring>

#include "hardware/hw_manager.h"
#include "hardware/sysex_frames.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// Builds the lookup table of the standard reflected CRC-32 by running each byte value through
// eight single-bit steps. Entry 128 shifts down to 1 in seven steps, and the eighth yields
// 0xEDB88320.
std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// Each byte is widened to unsigned before its shift, so a high bit in the last byte can't reach
// the sign bit of an int. Bytes 1, 2, 0, 0 give 513.
std::uint32_t ReadLE32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

std::int64_t NowMs() { return (std::int64_t) juce::Time::getMillisecondCounter(); }


} // namespace

// The table is built on the first call and then reused. Empty input gives 0, since the start value
// and the final inversion cancel out.
std::uint32_t ComputeCrc32 (const std::uint8_t* inData, std::size_t inSize) noexcept
{
    static const auto table = MakeCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < inSize; ++i)
        c = table[(c ^ inData[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes outImage only after every check has passed; a failure sets outError and leaves the image
// as it was. The order of the checks matters, because each one makes the reads after it stay
// within the data.
bool ParseFirmwareUpdate (const void* inData, std::size_t inSize, FirmwareImage& outImage, juce::String& outError)
{
    const auto* bytes = static_cast<const std::uint8_t*> (inData);
    const std::size_t tagLength = std::strlen (kFirmwareFileTag);
    if (bytes == nullptr || inSize < tagLength || std::memcmp (bytes, kFirmwareFileTag, tagLength) != 0)
    {
        outError = "no update file tag";
        return false;
    }
    std::size_t lineEnd = 0;
    while (lineEnd < inSize && bytes[lineEnd] != '\n')
        ++lineEnd;
    if (lineEnd >= inSize)
    {
        outError = "no header";
        return false;
    }
    const std::size_t header = lineEnd + 1;
    // The line end was found inside the data, so header is at most inSize and this subtraction
    // can't wrap.
    if (inSize - header < (std::size_t) kFirmwareHeaderBytes)
    {
        outError = "short header";
        return false;
    }
    const std::uint8_t* h = bytes + header;
    // The model takes the first two header bytes, low byte first: 10 then 9 gives 9 * 256 + 10 =
    // 2314. The next two bytes are not read.
    const int model = (int) (h[0] | (h[1] << 8));
    const std::uint32_t version = ReadLE32 (h + 4);
    const std::uint32_t length = ReadLE32 (h + 8);
    const std::uint32_t crc = ReadLE32 (h + 12);
    const std::size_t imageStart = header + (std::size_t) kFirmwareHeaderBytes;
    // The length must match the rest of the file exactly, so trailing bytes are refused as well as
    // missing ones. This also bounds the checksum and the copy below.
    if (length == 0 || (std::size_t) length != inSize - imageStart)
    {
        outError = "image length does not match";
        return false;
    }
    if (ComputeCrc32 (bytes + imageStart, length) != crc)
    {
        outError = "image checksum does not match";
        return false;
    }
    outImage.model = model;
    outImage.version = version;
    outImage.bytes.assign (bytes + imageStart, bytes + imageStart + length);
    return true;
}

// Compares the last name part as a number, so 10 beats 9, which a text comparison would get wrong.
// Names with anything but digits there are skipped, and subfolders are not searched.
juce::File FindNewestFirmwareFile (const juce::File& inFolder)
{
    juce::File best;
    int bestNumber = -1;
    for (const auto& file : inFolder.findChildFiles (juce::File::findFiles, false, "*.zku"))
    {
        const juce::String name = file.getFileNameWithoutExtension();
        const juce::String prefix = "Zelko_V1.1.2.";
        if (! name.startsWith (prefix))
            continue;
        const juce::String rest = name.substring (prefix.length());
        if (rest.isEmpty() || ! rest.containsOnly ("0123456789"))
            continue;
        const int number = rest.getIntValue();
        if (number > bestNumber)
        {
            bestNumber = number;
            best = file;
        }
    }
    return best;
}

//==============================================================================
VekHWUpdater::VekHWUpdater (VekHWManager& inLink, int inReplyTimeoutMs)
    : juce::Thread ("Zelko Controller Update"), link (inLink), replyTimeoutMs (inReplyTimeoutMs)
{
}

// The thread uses this object's members, so it must have ended before they go. The signal cuts
// short a wait that could otherwise last 200 ms.
VekHWUpdater::~VekHWUpdater()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1); // woken above; never killed
}

// Keeps the built message in lastBlock so that a retry can send the same bytes again. It runs on
// the caller's thread for the first frame and on the update thread after that, never on both at
// once.
void VekHWUpdater::SendFrame (int inCommand, const std::uint8_t* inData, int inLength, bool inPack)
{
    MakerSysExFrame frame;
    if (! BuildMakerSysEx (frame, inCommand, inData, inLength, 1, inPack))
        return;
    lastBlock = frame.ToMidiMessage();
    link.SendUpdateFrame (lastBlock);
}

bool VekHWUpdater::BeginUpdate (const std::vector<std::uint8_t>& inImage, bool inResume)
{
    if (isThreadRunning())
        return false;
    image = inImage;
    position = 0;
    // Rounds up so that a short last block counts: with 28-byte blocks, 100 bytes give 127 / 28 =
    // 4 blocks, the last one holding 16 bytes.
    totalBlocks = blocksLeft = (int) ((image.size() + kFirmwareBlockSize - 1) / kFirmwareBlockSize);
    outcome.store (kOutcome_RUNNING);
    // A resumed update sends no begin frame. ResumeUpdate fakes an arrived reply instead, so the
    // thread's first pass sends the resume frame.
    if (inResume)
        ResumeUpdate();
    else
    {
        // The expected counter is set before the frame goes out, because the reply can arrive on
        // another thread at once.
        expectedCounter.store (0);
        SetFrameCounter (0);
        SendFrame (kMakerCommand_BEGIN_UPDATE, nullptr, 0, false);
    }
    startThread (juce::Thread::Priority::normal);
    return true;
}

// Marks the loader phase as reached. The expected counter of -1 tells SendNextStep to send the
// resume frame first, and replyArrived is set last so that the thread sees the other values when
// it reacts.
void VekHWUpdater::ResumeUpdate()
{
    expectedCounter.store (-1);
    status.store (0);
    resumed.store (true);
    replyArrived.store (true);
    wake.signal();
}

void VekHWUpdater::HandleReply (const VekHWMidiMessage& inReply)
{
    // A reply carrying another counter, such as a late one for an earlier block, must not advance
    // the update.
    if (inReply.GetMakerCounter() != expectedCounter.load())
        return;
    std::uint8_t payload[kMaxMakerPayload] = {};
    int count = 0;
    // A reply that does not unpack is dropped: its status is not trusted.
    if (! inReply.UnpackMakerPayload (payload, kMaxMakerPayload, count) || count < 1)
        return;
    // The status is a signed byte, so 0xFF reads as -1 and 0xFE as -2. It is stored before the
    // flag that makes the thread look at it.
    status.store ((int) (std::int8_t) payload[0]);
    replyArrived.store (true);
    wake.signal();
}

void VekHWUpdater::Cancel()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

// Runs until SendNextStep sets blocksLeft to -1, the exit flag is raised or replies stop coming.
// Before the resume, a reply belongs to the begin frame and leads to a disconnect; afterwards each
// reply triggers one step.
void VekHWUpdater::run()
{
    std::int64_t lastEvent = NowMs();
    while (blocksLeft >= 0 && ! threadShouldExit())
    {
        progress.store (totalBlocks > 0 ? (double) (totalBlocks - blocksLeft) / totalBlocks : 0.0);
        // Clearing the flag while reading it, before the step is taken, means that a reply to the
        // frame sent in that step sets it anew and is not lost.
        if (replyArrived.exchange (false))
        {
            if (! resumed.load())
                link.Disconnect (false, true); // the controller reboots into its loader
            else
                SendNextStep();
            lastEvent = NowMs();
            continue;
        }
        wake.wait (200);
        // Rebooting into the loader and the rescan take longer than one reply.
        const int limit = resumed.load() ? replyTimeoutMs : 6 * replyTimeoutMs;
        // With the default of 5000 ms the limit is 30 seconds before the resume and 5 seconds
        // after it. The flag is read again so that a reply that came during the wait is handled,
        // not timed out.
        if (! replyArrived.load() && NowMs() - lastEvent > limit)
        {
            outcome.store (kOutcome_TIMED_OUT);
            return;
        }
    }
    // An outcome already decided stays, even if the exit flag was raised just afterwards.
    if (threadShouldExit() && outcome.load() == kOutcome_RUNNING)
        outcome.store (kOutcome_CANCELLED);
}

// Acts on the latest status: 0 moves on, -1 and -2 repeat the last frame, lower values fail, and
// positive ones send nothing and keep waiting. A four-block image takes seven passes with status
// 0: the resume frame, four blocks, the end frame and the final success.
void VekHWUpdater::SendNextStep()
{
    const int s = status.load();
    if (s < -2)
    {
        outcome.store (kOutcome_FAILED);
        blocksLeft = -1;
        return;
    }
    if (s == -1 || s == -2)
    {
        // Before the first block there is nothing to repeat, so a refused resume frame ends the
        // update.
        if (! blockSent)
        {
            outcome.store (kOutcome_FAILED);
            blocksLeft = -1;
            return;
        }
        link.SendUpdateFrame (lastBlock); // unchanged, counter byte included
        return;
    }
    if (s != 0)
        return;
    if (expectedCounter.load() == -1)
    {
        expectedCounter.store (0);
        SetFrameCounter (0);
        SendFrame (kMakerCommand_RESUME_UPDATE, nullptr, 0, false);
        return;
    }
    if (blocksLeft > 0)
    {
        const int count = (int) std::min<std::size_t> ((std::size_t) kFirmwareBlockSize, image.size() - position);
        // The counter is read before the frame is built and sent, so the reply is matched against
        // the value this frame was given.
        expectedCounter.store (GetFrameCounter());
        SendFrame (kMakerCommand_FIRMWARE_BLOCK, image.data() + position, count, true);
        position += (std::size_t) count;
        blockSent = true;
        --blocksLeft;
        return;
    }
    if (blocksLeft == 0 && outcome.load() == kOutcome_RUNNING && ! endSent)
    {
        // The end frame waits for its own acknowledgement before success.
        expectedCounter.store (GetFrameCounter());
        SendFrame (kMakerCommand_END_UPDATE, nullptr, 0, false);
        endSent = true;
        return;
    }
    // Reached with status 0 once the end frame is out, so this reply acknowledges that frame.
    if (endSent)
    {
        outcome.store (kOutcome_SUCCESS);
        progress.store (1.0);
        blocksLeft = -1;
    }
}

//==============================================================================
void DialogFirmwareUpdateUi::ShowAlert (const juce::String& inTitle, const juce::String& inText)
{
    // The icon depends on the exact title that Poll passes on success; a change to one text needs
    // the same change in the other.
    const bool success = inTitle == "Update success!!";
    dialogs.ShowAlert (success ? DialogIcon::info : DialogIcon::warning, inTitle, inText, {});
}

void DialogFirmwareUpdateUi::SetProgress (double inProgress)
{
    if (progressId != 0)
        dialogs.SetProgress (progressId, inProgress, {});
}

void DialogFirmwareUpdateUi::AskOkCancel (const juce::String& inTitle, const juce::String& inText,
                                          std::function<void (bool)> inOnAnswer)
{
    dialogs.AskQuestion (DialogIcon::question, inTitle, inText, "Ok", "Cancel", std::move (inOnAnswer));
}

void DialogFirmwareUpdateUi::ChooseUpdateFile (std::function<void (const juce::File&)> inOnChosen)
{
    dialogs.ChooseFile ("Select a file", juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*.zku", false,
                        std::move (inOnChosen));
}

void DialogFirmwareUpdateUi::OpenProgress (const juce::String& inTitle)
{
    // Closes an earlier window first, since its id would be overwritten and the window could no
    // longer be closed.
    CloseProgress();
    progressId = dialogs.OpenProgress (inTitle, {});
    dialogs.SetProgress (progressId, 0.0, {});
}

// Can be called repeatedly: an id of 0 means that no window is open.
void DialogFirmwareUpdateUi::CloseProgress()
{
    if (progressId != 0)
        dialogs.CloseProgress (progressId);
    progressId = 0;
}

//==============================================================================
FirmwareUpdateSession::FirmwareUpdateSession (VekHWManager& inLink, FirmwareUpdateUi& inUi, Finished inOnFinished,
                                              int inReplyTimeoutMs)
    : link (inLink), ui (inUi), onFinished (std::move (inOnFinished)), replyTimeoutMs (inReplyTimeoutMs)
{
}

// Cancel returns once the thread has ended; only then does the link drop its pointer, while the
// updater still exists. The finished callback is not run on this path.
FirmwareUpdateSession::~FirmwareUpdateSession()
{
    stopTimer();
    if (updater != nullptr)
    {
        updater->Cancel();
        link.SetUpdater (nullptr);
        ui.CloseProgress();
    }
}

// State is set before the callback, so a callback that asks the session sees the final outcome.
void FirmwareUpdateSession::Finish (VekHWUpdater::Outcome inOutcome)
{
    stopTimer();
    finished = true;
    outcome = inOutcome;
    if (onFinished)
        onFinished (inOutcome);
}

void FirmwareUpdateSession::Start (const juce::File& inUpdateFolder)
{
    if (started)
        return;
    const juce::File newest = FindNewestFirmwareFile (inUpdateFolder);
    if (newest != juce::File())
    {
        StartWithFile (newest);
        return;
    }
    started = true;
    ui.ChooseUpdateFile ([this] (const juce::File& inChosen) {
        // Cleared because StartWithFile returns at once while started is set; until then the flag
        // blocks a second chooser.
        started = false;
        if (inChosen == juce::File())
            Finish (VekHWUpdater::kOutcome_DECLINED);
        else
            StartWithFile (inChosen);
    });
}

void FirmwareUpdateSession::StartWithFile (const juce::File& inFile)
{
    if (started)
        return;
    started = true;
    const std::uint32_t version = link.GetFirmwareVersion();
    juce::StringArray bytes;
    // The lowest byte comes first, so 0x07020101 is shown as 1.1.2.7. The substring below drops
    // the seven characters of "Zelko_V" from the file name.
    for (int i = 0; i < 4; ++i)
        bytes.add (juce::String ((version >> (8 * i)) & 0xFFu));
    const juce::String text = "Current version: " + bytes.joinIntoString (".") + "\nUpdate version: "
                            + inFile.getFileNameWithoutExtension().substring (7);
    ui.AskOkCancel ("Update Zelko Controller", text, [this, inFile] (bool inOk) {
        if (! inOk)
        {
            Finish (VekHWUpdater::kOutcome_DECLINED);
            return;
        }
        juce::MemoryBlock data;
        // The size is checked before loading, so an oversized file never reaches memory. It is
        // passed on as null, as is an unreadable one, and the parser then refuses it with the
        // usual alert.
        const bool read = inFile.getSize() <= kMaxFileBytes && inFile.loadFileAsData (data);
        started = false;
        StartWithData (read ? data.getData() : nullptr, read ? data.getSize() : 0);
    });
}

void FirmwareUpdateSession::StartWithData (const void* inFileData, std::size_t inFileSize)
{
    if (started)
        return;
    started = true;
    FirmwareImage image;
    juce::String reason;
    if (! ParseFirmwareUpdate (inFileData, inFileSize, image, reason))
    {
        ui.ShowAlert ("Error", "The update file is corrupted, please reinstall Zelko then retry the update");
        Finish (VekHWUpdater::kOutcome_REFUSED);
        return;
    }
    if (image.model != kModel_LARGE && image.model != kModel_LARGE_SECOND)
    {
        ui.ShowAlert ("Error", "The update file is not for Zelko Controller");
        Finish (VekHWUpdater::kOutcome_REFUSED);
        return;
    }
    if (link.IsUpdateRunning() || link.GetBoundOutputName().isEmpty())
    {
        ui.ShowAlert ("Update Zelko Controller", "No Zelko Controller is connected");
        Finish (VekHWUpdater::kOutcome_REFUSED);
        return;
    }

    updater = std::make_unique<VekHWUpdater> (link, replyTimeoutMs);
    // The link knows the updater before the first frame leaves, so a quick reply can be passed on
    // to it.
    link.SetUpdater (updater.get());
    ui.OpenProgress ("Zelko Controller Update");
    updater->BeginUpdate (image.bytes, link.IsResumePending());
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (10);
}

// Does nothing without an updater, so calls after the end are harmless and the result is reported
// once.
void FirmwareUpdateSession::Poll()
{
    if (updater == nullptr)
        return;
    ui.SetProgress (updater->GetProgress());
    if (updater->IsRunning())
        return;
    stopTimer();
    link.SetUpdater (nullptr);
    ui.CloseProgress();
    // Outcome and status are copied out because the updater is destroyed before the alerts are
    // shown.
    const auto result = updater->GetOutcome();
    const int status = updater->GetLastStatus();
    updater.reset();
    switch (result)
    {
        case VekHWUpdater::kOutcome_SUCCESS:
            ui.ShowAlert ("Update success!!", "Please reboot Zelko Controller then press Ok");
            break;
        case VekHWUpdater::kOutcome_FAILED:
            ui.ShowAlert ("Update failed", "Zelko Controller stopped the update (status " + juce::String (status)
                                               + "). Please reboot Zelko Controller then retry the update");
            break;
        case VekHWUpdater::kOutcome_TIMED_OUT:
            ui.ShowAlert ("Update failed", "Zelko Controller did not answer. Please reboot Zelko Controller then retry the update");
            break;
        case VekHWUpdater::kOutcome_CANCELLED:
            ui.ShowAlert ("Update cancelled", "The update was cancelled. Please reboot Zelko Controller then retry the update");
            break;
        default:
            break;
    }
    Finish (result);
}

} // namespace CORVANE_ZELKO_NUVO

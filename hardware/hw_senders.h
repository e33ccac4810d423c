#pragma once
// The two controller dialects for what the system sends: a light on or off,
// a display line, the stored controller setting. ZelkoHWMessageSender speaks
// the larger controller's messages, TovikMessageSender the smaller one's.
//
// Thread contract: the owning instance's "VekMidiSend" thread and the message
// thread; the link serialises the sends.

#include <cstdint>
#include <functional>

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

class VekHWManager;

class VekHWMessageSender
{
public:
    explicit VekHWMessageSender (VekHWManager& inLink) : link (inLink) {}
    virtual ~VekHWMessageSender() = default;

    virtual bool SetLight (int inItem, bool inOn) = 0;
    virtual bool SendDisplayText (const juce::String& inText, int inCommand) = 0;
    virtual int GetItemNote (int inItem) = 0;
    virtual bool SendSysEx (int inCommand, const std::uint8_t* inData, int inLength) = 0;

protected:
    VekHWManager& link;
};

class ZelkoHWMessageSender final : public VekHWMessageSender
{
public:
    using VekHWMessageSender::VekHWMessageSender;
    bool SetLight (int inItem, bool inOn) override;
    bool SendDisplayText (const juce::String& inText, int inCommand) override;
    int GetItemNote (int inItem) override { return inItem; }
    bool SendSysEx (int inCommand, const std::uint8_t* inData, int inLength) override;
};

class TovikMessageSender final : public VekHWMessageSender
{
public:
    // inPadMode reads parameter 3844 of the instance that last asked for a light.
    TovikMessageSender (VekHWManager& inLink, std::function<int()> inPadMode)
        : VekHWMessageSender (inLink), padMode (std::move (inPadMode)) {}
    bool SetLight (int inItem, bool inOn) override;
    bool SendDisplayText (const juce::String&, int) override { return false; }
    int GetItemNote (int inItem) override;
    bool SendSysEx (int inCommand, const std::uint8_t* inData, int inLength) override;

    static int NoteForItem (int inItem, int inPadMode) noexcept;

private:
    std::function<int()> padMode;
};

// ceil ((16 - n) / 2) leading spaces, trailing ones to 16; 16 or more unpadded.
juce::String CentreDisplayText (const juce::String& inText);

} // namespace CORVANE_ZELKO_NUVO

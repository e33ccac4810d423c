/*
 * Turns light, display and setting requests into MIDI for two controllers and returns the link's
 * result for each message sent. The Zelko sender packs text and data into SysEx frames; the Tovik
 * sender looks up a note that can depend on the pad mode and accepts just two SysEx commands. A
 * request that has no encoding returns false before the link is called.
 */
#include "hardware/hw_senders.h"

#include "hardware/hw_manager.h"
#include "hardware/sysex_frames.h"

namespace CORVANE_ZELKO_NUVO {

// An odd remainder puts the extra space on the left: 13 characters get (16 - 13 + 1) / 2 = 2
// spaces before and 1 after.
juce::String CentreDisplayText (const juce::String& inText)
{
    const int n = inText.length();
    if (n >= 16)
        return inText;
    const int leading = (16 - n + 1) / 2;
    return juce::String::repeatedString (" ", leading) + inText + juce::String::repeatedString (" ", 16 - n - leading);
}

bool ZelkoHWMessageSender::SetLight (int inItem, bool inOn)
{
    if (inItem < 0 || inItem > 68)
        return false;
    // The note number stays 16 and the item travels in the velocity byte, so item 5 switched on is
    // 0x90, 16, 5.
    const std::uint8_t bytes[] = { (std::uint8_t) (inOn ? 0x90 : 0x80), 16, (std::uint8_t) inItem };
    return link.SendToController (juce::MidiMessage (bytes, 3));
}

bool ZelkoHWMessageSender::SendDisplayText (const juce::String& inText, int inCommand)
{
    const juce::String centred = CentreDisplayText (inText);
    std::uint8_t payload[16] = {};
    const char* raw = centred.toRawUTF8();
    // Centring returns longer text uncut, so this cap keeps the copy inside the 16-byte payload.
    const int count = juce::jmin (16, (int) std::strlen (raw));
    for (int i = 0; i < count; ++i)
        payload[i] = (std::uint8_t) raw[i];
    MakerSysExFrame frame;
    if (! BuildMakerSysEx (frame, inCommand, payload, count, 1, true))
        return false;
    return link.SendToController (frame.ToMidiMessage());
}

bool ZelkoHWMessageSender::SendSysEx (int inCommand, const std::uint8_t* inData, int inLength)
{
    MakerSysExFrame frame;
    if (! BuildMakerSysEx (frame, inCommand, inData, inLength, 1, true))
        return false;
    return link.SendToController (frame.ToMidiMessage());
}

// Notes 0 to 15 are shared between modes: items 0 to 15 use them in mode 0, 32 to 35 and 72 to 83
// in mode 1, 16 to 31 in mode 2. Item 34 gives note 2 in mode 1 but falls back to 16 otherwise;
// item 72 gives 4 in mode 1 and -1 otherwise.
int TovikMessageSender::NoteForItem (int inItem, int m) noexcept
{
    if (inItem >= 0 && inItem <= 15) return m == 0 ? inItem : -1;
    if (inItem >= 16 && inItem <= 31) return m == 2 ? inItem - 16 : 17;
    if (inItem >= 32 && inItem <= 35) return m == 1 ? inItem - 32 : 16;
    switch (inItem)
    {
        case 36: return 37;
        case 37: return 36;
        case 38: return 20;
        case 39: return 23;
        case 40: return 22;
        case 41: return 30;
        case 42: return 31;
        case 43: return 32;
        case 44: return 21;
        case 46: return 27;
        case 50: return 26;
        case 51: return 25;
        case 52: return 24;
        case 69: return 16;
        case 70: return 17;
        case 71: return 18;
        case 91: return 19;
        case 92: return 33;
        case 93: return 34;
        case 94: return 35;
        case 95: return 28;
        case 96: return 29;
        default: break;
    }
    if (inItem >= 53 && inItem <= 68) return inItem + 7;
    if (inItem >= 72 && inItem <= 83) return m == 1 ? inItem - 68 : -1;
    if (inItem >= 84 && inItem <= 87) return inItem - 43;
    if (inItem >= 88 && inItem <= 90) return inItem - 50;
    return -1;
}

int TovikMessageSender::GetItemNote (int inItem)
{
    // An empty callback counts as mode 0.
    return NoteForItem (inItem, padMode ? padMode() : 0);
}

bool TovikMessageSender::SetLight (int inItem, bool inOn)
{
    const int note = GetItemNote (inItem);
    if (note < 0)
        return false;
    const std::uint8_t bytes[] = { (std::uint8_t) (inOn ? 0x90 : 0x80), (std::uint8_t) note, 64 };
    return link.SendToController (juce::MidiMessage (bytes, 3));
}

bool TovikMessageSender::SendSysEx (int inCommand, const std::uint8_t* inData, int inLength)
{
    if (inCommand == kMakerCommand_SETTING)
        return link.SendToController (BuildParameterGetRequest (0, 65, 4));
    // Just the first data byte is stored, so the pointer and length are checked before it is read.
    if (inCommand == kMakerCommand_STORE_SETTING && inData != nullptr && inLength >= 1)
        return link.SendToController (BuildParameterSetRequest (0, 65, 4, inData[0]));
    return false;
}

} // namespace CORVANE_ZELKO_NUVO

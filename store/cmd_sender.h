#pragma once
// The command-byte sender: small command records go to every listener that
// registered for the record's command code (the low byte of word 0), so one
// part of the editor reaches every other part that asked, without knowing it.
//
// Thread contract: no lock; used from one thread at a time (the message
// thread). A listener must not add or remove entries of the code being sent
// while SendCmd runs. The sender never owns its listeners.

#include <cstdint>
#include <map>

namespace CORVANE_ZELKO_NUVO {

struct CmdRecord
{
    uint16_t word0 = 0; // low byte: the command code
    uint16_t word1 = 0;
    uint16_t word2 = 0;
    float value = 0.0f;
};

class CmdListener
{
public:
    virtual ~CmdListener() = default;
    virtual void HandleCmd (uint16_t inWord0, uint16_t inWord1, uint16_t inWord2, float inValue) = 0;
};

class CmdSender
{
public:
    CmdSender() = default;
    virtual ~CmdSender() = default;

    CmdSender (const CmdSender&) = delete;
    CmdSender& operator= (const CmdSender&) = delete;

    // Several listeners per code, and one listener several times, are allowed.
    virtual void AddCmdListener (uint8_t inCode, CmdListener* inListener);
    // Removes the first entry of that code with that listener; nothing when none.
    virtual void RemoveCmdListener (uint8_t inCode, CmdListener* inListener);
    // Calls the code's listeners in the order they registered.
    virtual void SendCmd (const CmdRecord& inRecord);

private:
    std::multimap<uint8_t, CmdListener*> mListeners;
};

} // namespace CORVANE_ZELKO_NUVO

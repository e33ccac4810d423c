/*
 * Keeps borrowed listeners in a multimap by command code and calls the matching ones directly,
 * within SendCmd.
 */
#include "store/cmd_sender.h"

namespace CORVANE_ZELKO_NUVO {

void CmdSender::AddCmdListener (uint8_t inCode, CmdListener* inListener)
{
    if (inListener != nullptr)
        mListeners.emplace (inCode, inListener);
}

void CmdSender::RemoveCmdListener (uint8_t inCode, CmdListener* inListener)
{
    const auto range = mListeners.equal_range (inCode);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == inListener)
        {
            // Only one entry goes, so a listener added twice stays registered once.
            mListeners.erase (it);
            return;
        }
}

void CmdSender::SendCmd (const CmdRecord& inRecord)
{
    // Word 0 of 0x1205 selects code 5, while handlers still receive the whole word.
    const auto range = mListeners.equal_range (static_cast<uint8_t> (inRecord.word0 & 0xFF));
    for (auto it = range.first; it != range.second; ++it)
        it->second->HandleCmd (inRecord.word0, inRecord.word1, inRecord.word2, inRecord.value);
}

} // namespace CORVANE_ZELKO_NUVO

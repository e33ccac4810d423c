#pragma once
// The GUI-to-GUI command sender. The processor creates it and hands it to the
// command layer and the kernel event dispatcher; views register for the
// command codes they handle.
//
// Thread contract: CmdSender's: the message thread, one caller at a time.

#include "store/cmd_sender.h"

namespace CORVANE_ZELKO_NUVO {

class UIToUICmdSender : public CmdSender
{
public:
    UIToUICmdSender() = default;
};

} // namespace CORVANE_ZELKO_NUVO

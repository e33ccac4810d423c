/*
 * Packs two integers into a message without floats or texts and queues it, handing its ownership
 * to the bus.
 */
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"

namespace CORVANE_ZELKO_NUVO {

void ZuGuiInterface::PostControllerShiftFunction (int inA, int inB)
{
    auto* message = new ZuGuiMessageWithMultipleString (0, 2, {});
    message->SetInt (0, inA);
    message->SetInt (1, inB);
    PostGuiMessage (kGuiMessage_CONTROLLER_SHIFT, message, false);
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The engine parameters the browser reads and writes, and the one road its
// writes take through the command layer.
//
// Thread contract: message thread only.

#include "gui/editor/ui_event_manager_interface.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

enum BrowserParameter
{
};

// As a GUI change with the controller lights, the item follow-up and an undo
// point, so the wheel handler (and through it the open window) hears it too.
inline void SetBrowserParameter (ParameterHandlerInterface& inCommands, int inId, float inValue)
{
    inCommands.SetParameter (inId, inValue, ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
}

inline int CurrentInstrumentSlot (ParameterReaderInterface& inCommands)
{
    return CurrentInstrumentFromValue (inCommands.GetParameter (kParam_CurrentInstrument));
}

} // namespace CORVANE_ZELKO_NUVO

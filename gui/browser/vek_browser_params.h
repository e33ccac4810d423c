#pragma once
// The engine parameters the browser reads and writes, and the one road its
// writes take through the command layer.
//
// Thread contract: message thread only.

#include "gui/editor/ui_event_manager_interface.h"
#include "kernel/current_instrument.h"

namespace CORVANE_ZELKO_NUVO {

enum BrowserParameter
{
    kParameter_CurrentInstrument = 3116, // slot / 15
    kParameter_BrowseMode = 3124,        // 1: the jog walks the filters (or the folder tree)
    kParameter_JogTurn = 3790,           // the step, -1 or +1
    kParameter_JogButton = 3791,         // 1 pressed, 0 released
    kParameter_BrowserTab = 3801,        // 0 to 3
    kParameter_InstrumentAutoPreview = 3864,
    kParameter_InPatchPreview = 3866,
    kParameter_InstrumentPreviewGain = 3868,
    kParameter_BrowserOpenMode = 3870,
};

// As a GUI change with the controller lights, the item follow-up and an undo
// point, so the wheel handler (and through it the open window) hears it too.
inline void SetBrowserParameter (ParameterHandlerInterface& inCommands, int inId, float inValue)
{
    inCommands.SetParameter (inId, inValue, true, true, true, false, true, false, true);
}

inline int CurrentInstrumentSlot (ParameterReaderInterface& inCommands)
{
    return CurrentInstrumentFromValue (inCommands.GetParameter (kParameter_CurrentInstrument));
}

} // namespace CORVANE_ZELKO_NUVO

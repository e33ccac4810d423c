#pragma once
// The few editor operations that toolkit controls call beyond ZuGuiInterface:
// the editor implements this beside ZuGuiInterface, and a control finds it
// behind the interface pointer it was given. Without an editor behind the
// pointer (views in tests) the controls go without it.
//
// Thread contract: message thread only.

#include "services/zu_gui_interface.h"

namespace CORVANE_ZELKO_NUVO {

class ZuEditorServices
{
public:
    virtual ~ZuEditorServices() = default;
    // Whether per-step motion is on for the parameter.
    virtual bool IsHWItemLit (int inParameterId) = 0;
    // Opens the controller connection pop-up.
    virtual void ShowConnectionPopup() = 0;
};

inline ZuEditorServices* GetEditorServices (ZuGuiInterface* inGui) { return dynamic_cast<ZuEditorServices*> (inGui); }

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The first base of every view that talks to the engine (sections, pages,
// strips, rows, the mute and solo handlers): the editor's interface and the
// processor's blink timer the view was built with. It owns nothing; a view
// registers its listeners through subscriptions it holds itself.
//
// Thread contract: message thread only.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class VekTimer;

class UIEventSender
{
public:
    // All borrowed. inGui stays valid for the view's life; the blink timer
    // outlives every view; the second timer is kept and handed on as given.
    UIEventSender (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer)
        : gui (inGui), blinkTimer (inBlinkTimer), secondTimer (inSecondTimer)
    {
    }
    virtual ~UIEventSender() = default;

    ZuGuiInterface* GetGuiInterface() const { return gui; }
    VekTimer* GetBlinkTimer() const { return blinkTimer; }
    VekTimer* GetSecondTimer() const { return secondTimer; }

protected:
    ZuGuiInterface* gui;
    VekTimer* blinkTimer;
    VekTimer* secondTimer;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The first base of every view that talks to the engine (sections, pages,
// strips, rows, the mute and solo handlers): the editor's interface and the
// processor's blink timer the view was built with, and the kernel-listener
// shortcuts. It owns nothing.
//
// Thread contract: message thread only.

#include "services/zu_gui_interface.h"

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

    // The code widens with its sign: a code above 32767 arrives negative.
    void AddKernelListener (int16_t inEventCode, ZuKernelListener* inListener)
    {
        gui->AddKernelListener (static_cast<int> (inEventCode), inListener);
    }
    void RemoveKernelListener (int16_t inEventCode, ZuKernelListener* inListener)
    {
        gui->RemoveKernelListener (static_cast<int> (inEventCode), inListener);
    }

    ZuGuiInterface* GetGuiInterface() const { return gui; }
    VekTimer* GetBlinkTimer() const { return blinkTimer; }
    VekTimer* GetSecondTimer() const { return secondTimer; }

protected:
    ZuGuiInterface* gui;
    VekTimer* blinkTimer;
    VekTimer* secondTimer;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Small helpers the controller sections share: parameter writes from a view,
// integer GUI messages, the controller-light event's code and switch buttons
// built from registry image ids.
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/image_ids.h"
#include "services/zu_gui_message.h"

#include <array>
#include <initializer_list>

namespace CORVANE_ZELKO_NUVO::section {

// A view's write: no host gesture; inNotify tells the parameter's listeners.
inline void Set (ZuGuiInterface* inGui, int inId, float inValue, bool inNotify = true)
{
    inGui->SetValue (inId, inValue, inNotify);
}

inline int IntOf (ZuGuiInterface* inGui, int inId)
{
    const float value = inGui->GetParameter (inId);
    if (! (value == value) || value > 1.0e6f || value < -1.0e6f)
        return 0;
    return static_cast<int> (value);
}

inline void Post (ZuGuiInterface* inGui, int inType, std::initializer_list<int> inInts, bool inNow)
{
    auto* message = new ZuGuiMessage (0, static_cast<int> (inInts.size()));
    int i = 0;
    for (int value : inInts)
        message->SetInt (i++, value);
    inGui->PostGuiMessage (inType, message, inNow);
}

// Registry images in the switch button's eight-slot order; -1 leaves a slot out.
struct ButtonImages
{
    juce::Image images[8];
    const juce::Image* pointers[8] {};

    ButtonImages (ZuGuiInterface* inGui, const std::array<int, 8>& inIds)
    {
        for (size_t i = 0; i < 8; ++i)
        {
            if (inIds[i] >= 0)
                images[i] = GetBodyImage (inGui, inIds[i]);
            pointers[i] = images[i].isValid() ? &images[i] : nullptr;
        }
    }
};

// The five-image order (normal, over, down, on, on-down) spread over the eight slots.
inline std::array<int, 8> FiveImages (int inNormal, int inOver, int inDown, int inOn, int inOnDown)
{
    return { inNormal, inOver, inDown, -1, inOn, inOn, inOnDown, -1 };
}

// A key's five images from its row's first id (KeyImages), over the eight slots.
inline std::array<int, 8> KeyButtonImages (int inFirst, const std::array<int, 5>& inOrder = kKeyOrder)
{
    const std::array<int, 5> ids = KeyImages (inFirst, inOrder);
    return FiveImages (ids[0], ids[1], ids[2], ids[3], ids[4]);
}

} // namespace CORVANE_ZELKO_NUVO::section

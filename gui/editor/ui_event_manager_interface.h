#pragma once
// What the processor and the kernel-side services need of the GUI command
// layer: the GUI-side parameter mirror and status texts.
//
// Thread contract: GetParameter may be called from any thread (lock-free);
// SetParameter from the message thread, or from the audio thread inside the
// parameter funnel.

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

class UIEventManagerInterface
{
public:
    virtual ~UIEventManagerInterface() = default;

    virtual float GetParameter (int inId) = 0;

    // Stores the value in the mirror and the stored project image; posts it to
    // the kernel only when inPostToKernel is set.
    virtual void SetParameter (int inId, float inValue, bool inPostToKernel = false, bool inFromGui = false) = 0;

    virtual void ShowStatusText (const juce::String& inText) = 0;
};

} // namespace CORVANE_ZELKO_NUVO

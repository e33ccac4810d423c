#pragma once
// Names and display texts of parameters for the host and the GUI, and the
// display value of every id.
//
// Thread contract: message thread (the host's name and text queries may come
// from any non-audio thread; nothing here touches the kernel).

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

class VekParameterHandler;

class ParameterDisplay
{
public:
    explicit ParameterDisplay (VekParameterHandler* inHandler) : mHandler (inHandler) {}

    juce::String GetParameterName (int inId) const;
    juce::String GetParameterText (int inId, float inValue) const;
    VekParameterHandler* GetHandler() const { return mHandler; }

private:
    VekParameterHandler* mHandler;
};

} // namespace CORVANE_ZELKO_NUVO

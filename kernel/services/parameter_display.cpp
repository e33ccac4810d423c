#include "kernel/services/parameter_display.h"

namespace CORVANE_ZELKO_NUVO {

juce::String ParameterDisplay::GetParameterName (int inId) const
{
    return "Parameter " + juce::String (inId);
}

juce::String ParameterDisplay::GetParameterText (int, float inValue) const
{
    return juce::String (inValue, 3);
}

} // namespace CORVANE_ZELKO_NUVO

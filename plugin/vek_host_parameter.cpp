#include "plugin/vek_host_parameter.h"
#include "plugin/vek_audio_processor.h"

namespace CORVANE_ZELKO_NUVO {

float VekHostParameter::getValue() const
{
    return mProcessor.getParameter (mId);
}

float VekHostParameter::getDefaultValue() const
{
    return mProcessor.GetParameterDefault (mId);
}

void VekHostParameter::setValue (float inNewValue)
{
    mProcessor.SetHostParameter (mId, inNewValue);
}

juce::String VekHostParameter::getName (int inMaximumLength) const
{
    return mProcessor.GetParameterName (mId).substring (0, juce::jmax (0, inMaximumLength));
}

juce::String VekHostParameter::getText (float inValue, int inMaximumLength) const
{
    return mProcessor.GetParameterTextForValue (mId, inValue).substring (0, juce::jmax (0, inMaximumLength));
}

} // namespace CORVANE_ZELKO_NUVO

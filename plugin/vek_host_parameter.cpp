/*
 * Passes the host's calls on a parameter to the processor under the parameter's index, and keeps
 * the table of string ids that the constructor hands to JUCE.
 */
#include "plugin/vek_host_parameter.h"
#include "plugin/vek_audio_processor.h"
#include "kernel/parameter_ids.h"
#include "services/vek_parameter_handler.h"

#include <vector>

namespace CORVANE_ZELKO_NUVO {

const juce::String& VekHostParameter::GetStringId (int inId)
{
    // The first caller builds the table; C++ makes other threads wait until it is complete, and
    // afterwards it is only read.
    static const std::vector<juce::String> ids = [] {
        std::vector<juce::String> made;
        made.reserve (static_cast<size_t> (kNumHostParameters));
        for (int id = 0; id < kNumHostParameters; ++id)
            made.push_back (MakeStringId (id));
        return made;
    }();
    if (inId >= 0 && inId < kNumHostParameters)
        return ids[static_cast<size_t> (inId)];
    // An id outside the table gets a string per thread, so the returned reference keeps its text
    // only until the same thread asks for another such id.
    thread_local juce::String other;
    other = MakeStringId (inId);
    return other;
}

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

bool VekHostParameter::isAutomatable() const
{
    return ! VekParameterHandler::IsUnusedHostParameter (mId);
}

juce::String VekHostParameter::getName (int inMaximumLength) const
{
    // A negative maximum counts as 0 and gives an empty name.
    return mProcessor.GetParameterName (mId).substring (0, juce::jmax (0, inMaximumLength));
}

juce::String VekHostParameter::getText (float inValue, int inMaximumLength) const
{
    return mProcessor.GetParameterTextForValue (mId, inValue).substring (0, juce::jmax (0, inMaximumLength));
}

} // namespace CORVANE_ZELKO_NUVO

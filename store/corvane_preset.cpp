#include "store/corvane_preset.h"

namespace CORVANE_ZELKO_NUVO {

CorvanePreset::CorvanePreset (const juce::String& inId, const juce::String& inName)
    : mId (inId), mName (inName)
{
}

std::unique_ptr<CorvanePreset> CorvanePreset::Clone() const
{
    return std::make_unique<CorvanePreset> (*this);
}

juce::String CorvanePreset::GetAttribute (const juce::String& inKey) const
{
    const auto found = mAttributes.find (inKey);
    return found != mAttributes.end() ? found->second : juce::String();
}

void CorvanePreset::SetAttribute (const juce::String& inKey, const juce::String& inValue)
{
    mAttributes.erase (inKey);
    mAttributes.emplace (inKey, inValue);
}

void CorvanePreset::AddAttribute (const juce::String& inKey, const juce::String& inValue)
{
    mAttributes.emplace (inKey, inValue);
}

std::unique_ptr<CorvanePreset> VekPreset::Clone() const
{
    return std::make_unique<VekPreset> (*this);
}

juce::String VekPreset::GetInstrumentAttribute (int inInstrument, const juce::String& inKey) const
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return {};
    const auto& attributes = mInstrumentAttributes[static_cast<size_t> (inInstrument)];
    const auto found = attributes.find (inKey);
    return found != attributes.end() ? found->second : juce::String();
}

bool VekPreset::SetInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue)
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return false;
    mInstrumentAttributes[static_cast<size_t> (inInstrument)][inKey] = inValue;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

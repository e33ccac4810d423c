#include "gui/toolkit/vek_switch_button.h"

namespace CORVANE_ZELKO_NUVO {

VekSwitchButton::VekSwitchButton (const juce::String& inName, const ImageData (&inImages)[8], ZuGuiInterface* inGuiInterface, int inParameterId)
    : juce::Button (inName), mGuiInterface (inGuiInterface), mParameterId (inParameterId)
{
    for (int i = 0; i < 8; ++i)
        if (inImages[i].data != nullptr && inImages[i].size > 0)
            mImages[i] = juce::ImageFileFormat::loadFrom (inImages[i].data, (size_t) inImages[i].size);
    if (mImages[0].isValid())
        setSize (mImages[0].getWidth(), mImages[0].getHeight());
    if (IsBound())
    {
        setClickingTogglesState (true);
        ParameterChanged (mParameterId, mGuiInterface->GetParameter (mParameterId));
        mGuiInterface->AddParameterListener (mParameterId, this);
    }
}

VekSwitchButton::~VekSwitchButton()
{
    if (IsBound())
        mGuiInterface->RemoveParameterListener (mParameterId, this);
}

void VekSwitchButton::ParameterChanged (int, float inValue) { setToggleState (inValue > 0.5f, juce::dontSendNotification); }

void VekSwitchButton::clicked()
{
    if (IsBound())
        mGuiInterface->SetParameter (2, mParameterId, getToggleState() ? 1.0f : 0.0f, true);
}

void VekSwitchButton::mouseDown (const juce::MouseEvent& e)
{
    mLearnPress = IsBound() && mParameterId > 0 && e.mods.isCtrlDown();
    if (mLearnPress)
    {
        mGuiInterface->ShowMidiCcBubble (mParameterId, this);
        return;
    }
    juce::Button::mouseDown (e);
}

void VekSwitchButton::mouseUp (const juce::MouseEvent& e)
{
    if (mLearnPress)
    {
        mLearnPress = false;
        setState (juce::Button::buttonNormal);
        return;
    }
    juce::Button::mouseUp (e);
}

VekSwitchButton::VekSwitchButton (const juce::String& inName, const juce::Image (&inImages)[8])
    : juce::Button (inName)
{
    for (int i = 0; i < 8; ++i)
        mImages[i] = inImages[i];
    if (mImages[0].isValid())
        setSize (mImages[0].getWidth(), mImages[0].getHeight());
}

juce::Image VekSwitchButton::GetCurrentImage() const
{
    const int base = getToggleState() ? 4 : 0;
    int index = base;
    if (! isEnabled())          index = base + 3;
    else if (isDown())          index = base + 2;
    else if (isOver())          index = base + 1;
    if (mImages[index].isValid()) return mImages[index];
    if (mImages[base].isValid())  return mImages[base];
    return mImages[0];
}

bool VekSwitchButton::hitTest (int x, int y)
{
    const auto image = GetCurrentImage();
    if (! image.isValid())
        return true;
    return x >= 0 && y >= 0 && x < image.getWidth() && y < image.getHeight();
}

void VekSwitchButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto image = GetCurrentImage();
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Small widgets many views share: the factory of free-standing text entry
// fields, the image close button of pop-up panels and the plain panel base
// that may paint one background image.
//
// Text entry: in hosts that take the keyboard away from plug-in windows the
// field moves into a desktop window of its own while it has focus
// (HackedTextEditor1). On Linux, and in the hosts that mishandle such
// windows, the plain text editor is used.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class HackedTextEditor1 : public juce::TextEditor
{
public:
    HackedTextEditor1 (const juce::String& inName, juce::juce_wchar inPasswordCharacter);
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    bool busy = false;
    juce::Component::SafePointer<juce::Component> homeParent;
    juce::Rectangle<int> homeBounds;
};

// Whether a host of this program name gets the plain text editor.
bool HostNeedsPlainTextEditor (const juce::String& inHostProgramName);
// The caller owns the result. The host is looked at once, on the first call.
juce::TextEditor* CreateLabelTextEditor (const juce::String& inName, juce::juce_wchar inPasswordCharacter);

// The 10 x 10 close image, tinted with the colour (brighter under the mouse
// and when pressed); Escape is its shortcut.
class VekCloseButton : public juce::ImageButton
{
public:
    explicit VekCloseButton (juce::Colour inColour);
};

class ZuPanel : public juce::Component
{
public:
    ZuPanel() = default;
    void SetBackgroundImage (const juce::Image& inImage, bool inResize);
    void paint (juce::Graphics&) override;

private:
    juce::Image backgroundImage;
};

} // namespace CORVANE_ZELKO_NUVO

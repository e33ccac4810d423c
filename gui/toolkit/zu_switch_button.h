#pragma once
// The toolkit's on/off image button bound to one engine parameter, and the
// small shortcut label that knobs and buttons can carry.
//
// A bound button writes 1 or 0 to its parameter when clicked (no gesture) and
// follows the parameter when others change it (on above 0.5). Ctrl+click on a
// button bound to a parameter above 0 opens the MIDI-CC learn bubble instead.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"

namespace CORVANE_ZELKO_NUVO {

// Inactive and active text colours of shortcut labels.
juce::Colour GetShortcutLabelColour();       // (160, 218, 255)
juce::Colour GetShortcutLabelActiveColour(); // (255, 153, 0)

class ShortcutLabel : public juce::Label
{
public:
    explicit ShortcutLabel (const juce::String& inText) : juce::Label ("shortcut", inText) {}
};

// Makes a shortcut label as a visible child of inParent (which owns it);
// null when inParent is null.
juce::Component* AttachShortcutLabel (const juce::String& inText, juce::Component* inParent);

// Places a shortcut label by the rule knobs and buttons share: -1 centres it
// above the control (x centred, y 12 pixels above), y -2 puts it below. The
// computed position is written back so it is kept from then on.
void PlaceShortcutLabel (juce::Component* ioLabel, const juce::Rectangle<int>& inControl, int& ioX, int& ioY);
// The same beside inControl, wherever the label is held: the offsets are in
// the control's parent, a lifted label sits in another component.
void PlaceShortcutLabelBeside (juce::Component* ioLabel, juce::Component& inControl, int& ioX, int& ioY);
// Moves the label into inHost (an ancestor of the control), where nothing the
// control's section holds covers it, and lets clicks go through it. False
// when there is no label or inHost does not hold the control.
bool LiftShortcutLabelInto (juce::Component* ioLabel, juce::Component& inControl, juce::Component& inHost);

class ZuSwitchButton : public juce::DrawableButton, public juce::Button::Listener, public ZuParameterListener
{
public:
    struct ImageData
    {
        const void* data = nullptr;
        int size = 0;
    };

    // Images: off normal, off over, off down, off disabled, on normal, on
    // over, on down, on disabled. Without a first image nothing is set or
    // bound.
    ZuSwitchButton (ZuGuiInterface* inGui, int inParameterId, const juce::Image* const (&inImages)[8]);
    ZuSwitchButton (ZuGuiInterface* inGui, int inParameterId, const ImageData (&inImages)[8]);
    ~ZuSwitchButton() override;

    // The button takes the off-normal image's size.
    void SetButtonImages (const juce::Image* const (&inImages)[8]);
    void SetParameterId (int inId);
    int GetParameterId() const { return parameterId; }

    void SetParameterAndShortcut (const juce::String& inText, juce::Component* inParent, int inVisibilityParameterId,
                                  int inLabelX, int inLabelY, const juce::Colour& inColour);
    void SetShortcutLabelActive (bool inActive);
    juce::Component* GetShortcutLabel() const { return shortcutLabel.getComponent(); }
    // Moves the label into inHost, an ancestor of the button, so that the
    // button's parent does not clip it nor its later siblings cover it. It
    // keeps its place beside the button and lets clicks through.
    void LiftShortcutLabel (juce::Component& inHost);
    // Places the label beside the button again (after the button's parent
    // moved, for a lifted label).
    void PlaceShortcutLabelBesideButton();

    void ParameterChanged (int inId, float inValue) override;
    void buttonClicked (juce::Button*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;
    bool hitTest (int x, int y) override;

protected:
    // The current press opened a bubble: its drag and release do nothing.
    void SwallowPress() { learnPress = true; }
    // Images decoded from embedded data; a null pointer leaves one out.
    static void DecodeImages (const ImageData (&inImages)[8], juce::Image (&outImages)[8]);
    void Bind();

    ZuGuiInterface* gui = nullptr; // borrowed; may be null
    int parameterId = -1;

private:
    void Init (const juce::Image* const (&inImages)[8]);

    // Owned by its parent, which may delete it first.
    juce::Component::SafePointer<juce::Component> shortcutLabel;
    int shortcutVisibilityParameterId = -1;
    int shortcutLabelX = -1, shortcutLabelY = -1;
    bool listening = false;
    bool learnPress = false; // the press opened the learn bubble: its drag and release do nothing
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    ParameterSubscription shortcutSubscription;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The four editing bubbles of the editor as the editor base drives them:
// the value bubble of a parameter, the MIDI-learn bubbles for a controller
// and for a note, and the text bubble. The widgets live in the toolkit; the
// editor base only needs this much of them, so it works (and is tested)
// without drawing.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

enum EditorBubble : int
{
    kEditorBubble_PARAMETER = 0,
    kEditorBubble_MIDI_CC = 1,   // built in mode 0 (controller)
    kEditorBubble_MIDI_NOTE = 2, // built in mode 1 (note)
    kEditorBubble_STRING = 3,
};

class EditorBubblePresenter
{
public:
    virtual ~EditorBubblePresenter() = default;

    virtual bool IsVisible (EditorBubble inBubble) const = 0;
    virtual void SetVisible (EditorBubble inBubble, bool inVisible) = 0;
    // Next to the target component, brought to the front without focus.
    virtual void PlaceNextTo (EditorBubble inBubble, juce::Component* inTarget) = 0;
    // The parameter and MIDI bubbles: the id they show (-1 unbinds).
    virtual void Bind (EditorBubble inBubble, int inParameterId) = 0;
    virtual void SetStringText (const juce::String& inText) = 0;
    // The parameter bubble's value display.
    virtual void ShowValue (int inParameterId, float inValue) = 0;
};

} // namespace CORVANE_ZELKO_NUVO

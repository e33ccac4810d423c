#include "gui/editor/editor_toolkit_bubbles.h"

#include "gui/toolkit/bubbles.h"

namespace CORVANE_ZELKO_NUVO {

EditorToolkitBubbles::EditorToolkitBubbles (juce::Component& inParent) : mParent (inParent) {}

EditorToolkitBubbles::~EditorToolkitBubbles() { Attach (nullptr); }

void EditorToolkitBubbles::Attach (ZuGuiInterface* inGui)
{
    // The parameter bubble leaves its listener registration on unbinding.
    if (mParameter != nullptr)
        mParameter->SetParameterId (-1);
    mParameter.reset();
    mMidiCc.reset();
    mMidiNote.reset();
    mString.reset();
    if (inGui == nullptr)
        return;

    mParameter = std::make_unique<ZuBubbleParamComponent> (inGui);
    mMidiCc = std::make_unique<ZuBubbleMidiSettings> (inGui, 0);
    mMidiNote = std::make_unique<ZuBubbleMidiSettings> (inGui, 1);
    mString = std::make_unique<ZuBubbleStringComponent>();
    for (EditorBubble bubble : { kEditorBubble_PARAMETER, kEditorBubble_MIDI_CC, kEditorBubble_MIDI_NOTE, kEditorBubble_STRING })
    {
        juce::Component* component = GetComponent (bubble);
        component->setVisible (false);
        mParent.addChildComponent (component);
    }
}

juce::Component* EditorToolkitBubbles::GetComponent (EditorBubble inBubble) const
{
    switch (inBubble)
    {
        case kEditorBubble_PARAMETER: return mParameter.get();
        case kEditorBubble_MIDI_CC: return mMidiCc.get();
        case kEditorBubble_MIDI_NOTE: return mMidiNote.get();
        case kEditorBubble_STRING: return mString.get();
    }
    return nullptr;
}

ZuBubbleMidiSettings* EditorToolkitBubbles::GetMidiBubble (EditorBubble inBubble) const
{
    return inBubble == kEditorBubble_MIDI_CC ? mMidiCc.get() : inBubble == kEditorBubble_MIDI_NOTE ? mMidiNote.get() : nullptr;
}

bool EditorToolkitBubbles::IsVisible (EditorBubble inBubble) const
{
    const juce::Component* component = GetComponent (inBubble);
    return component != nullptr && component->isVisible();
}

void EditorToolkitBubbles::SetVisible (EditorBubble inBubble, bool inVisible)
{
    if (juce::Component* component = GetComponent (inBubble))
        component->setVisible (inVisible);
}

void EditorToolkitBubbles::PlaceNextTo (EditorBubble inBubble, juce::Component* inTarget)
{
    juce::Component* component = GetComponent (inBubble);
    if (component == nullptr || inTarget == nullptr)
        return;
    if (auto* midi = GetMidiBubble (inBubble))
        midi->ShowNextTo (inTarget);
    else
        static_cast<juce::BubbleComponent*> (component)->setPosition (inTarget);
    component->toFront (false);
}

void EditorToolkitBubbles::Bind (EditorBubble inBubble, int inParameterId)
{
    if (inBubble == kEditorBubble_PARAMETER && mParameter != nullptr)
        mParameter->SetParameterId (inParameterId);
    else if (auto* midi = GetMidiBubble (inBubble))
        midi->SetParameter (inParameterId);
}

void EditorToolkitBubbles::SetStringText (const juce::String& inText)
{
    if (mString != nullptr)
        mString->SetText (inText);
}

void EditorToolkitBubbles::ShowValue (int inParameterId, float inValue)
{
    // The bubble formats the value as its own listener does.
    if (mParameter != nullptr && mParameter->GetParameterId() == inParameterId)
        mParameter->ParameterChanged (inParameterId, inValue);
}

} // namespace CORVANE_ZELKO_NUVO

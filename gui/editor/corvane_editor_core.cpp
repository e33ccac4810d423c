#include "gui/editor/corvane_editor_core.h"

namespace CORVANE_ZELKO_NUVO {

CorvaneEditorCore::CorvaneEditorCore (EditorProcessorServices& inProcessor, EditorBubblePresenter* inBubbles)
    : mProcessor (inProcessor), mBubbles (inBubbles)
{
    if (mBubbles != nullptr)
        for (EditorBubble bubble : { kEditorBubble_PARAMETER, kEditorBubble_MIDI_CC, kEditorBubble_MIDI_NOTE, kEditorBubble_STRING })
            mBubbles->SetVisible (bubble, false);
}

CorvaneEditorCore::~CorvaneEditorCore()
{
    mMessenger.ClearAll();
}

void CorvaneEditorCore::SetParameter (int inChangeKind, int inId, float, bool)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (inChangeKind == 0)
        mProcessor.BeginParameterGesture (inId);
    else if (inChangeKind == 1)
        mProcessor.EndParameterGesture (inId);
}

bool CorvaneEditorCore::IsMidiBubbleVisible() const
{
    return mBubbles != nullptr && (mBubbles->IsVisible (kEditorBubble_MIDI_CC) || mBubbles->IsVisible (kEditorBubble_MIDI_NOTE));
}

void CorvaneEditorCore::ShowStringBubble (const juce::String& inText, juce::Component* inTarget)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBubbles == nullptr || IsMidiBubbleVisible())
        return;
    mBubbles->SetVisible (kEditorBubble_MIDI_CC, false);
    mBubbles->SetVisible (kEditorBubble_MIDI_NOTE, false);
    mBubbles->SetStringText (inText);
    mBubbles->PlaceNextTo (kEditorBubble_STRING, inTarget);
    mBubbles->SetVisible (kEditorBubble_STRING, true);
}

void CorvaneEditorCore::SetStringBubbleText (const juce::String& inText)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBubbles != nullptr)
        mBubbles->SetStringText (inText);
}

void CorvaneEditorCore::HideStringBubble()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBubbles == nullptr)
        return;
    mBubbles->SetStringText ({});
    mBubbles->SetVisible (kEditorBubble_STRING, false);
}

void CorvaneEditorCore::ShowParameterBubble (int inId, juce::Component* inTarget)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBubbles == nullptr || IsMidiBubbleVisible())
        return;
    mBubbles->SetVisible (kEditorBubble_MIDI_CC, false);
    mBubbles->SetVisible (kEditorBubble_MIDI_NOTE, false);
    mBubbles->Bind (kEditorBubble_PARAMETER, inId);
    mBubbles->PlaceNextTo (kEditorBubble_PARAMETER, inTarget);
    // Shown only when there is something to show.
    if (GetParameterName (inId).isNotEmpty() && GetParameterText (inId).isNotEmpty())
        mBubbles->SetVisible (kEditorBubble_PARAMETER, true);
}

void CorvaneEditorCore::HideParameterBubble()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBubbles == nullptr)
        return;
    mBubbles->Bind (kEditorBubble_PARAMETER, -1);
    mBubbles->SetVisible (kEditorBubble_PARAMETER, false);
}

void CorvaneEditorCore::ShowMidiBubble (EditorBubble inBubble, int inId, juce::Component* inTarget)
{
    if (mBubbles == nullptr || ! mProcessor.IsMidiLearnAllowed (inId))
        return;
    const EditorBubble other = inBubble == kEditorBubble_MIDI_CC ? kEditorBubble_MIDI_NOTE : kEditorBubble_MIDI_CC;
    mBubbles->SetVisible (kEditorBubble_PARAMETER, false);
    mBubbles->SetVisible (other, false);
    if (inId < 0)
        return;
    mBubbles->PlaceNextTo (inBubble, inTarget);
    mBubbles->Bind (inBubble, inId);
    mBubbles->SetVisible (inBubble, true);
}

void CorvaneEditorCore::ShowMidiNoteBubble (int inId, juce::Component* inTarget) { VEK_ASSERT_MESSAGE_THREAD(); ShowMidiBubble (kEditorBubble_MIDI_NOTE, inId, inTarget); }
void CorvaneEditorCore::ShowMidiCcBubble (int inId, juce::Component* inTarget) { VEK_ASSERT_MESSAGE_THREAD(); ShowMidiBubble (kEditorBubble_MIDI_CC, inId, inTarget); }

void CorvaneEditorCore::HideMidiNoteBubble()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBubbles != nullptr)
        mBubbles->SetVisible (kEditorBubble_MIDI_NOTE, false);
}

void CorvaneEditorCore::HideMidiCcBubble()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBubbles != nullptr)
        mBubbles->SetVisible (kEditorBubble_MIDI_CC, false);
}

void CorvaneEditorCore::UpdateParameterBubble (int inId, float inValue)
{
    if (mBubbles != nullptr)
        mBubbles->ShowValue (inId, inValue);
}

} // namespace CORVANE_ZELKO_NUVO

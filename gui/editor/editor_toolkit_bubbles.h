#pragma once
// The editor's bubbles drawn by the toolkit: the value bubble, the two
// MIDI-learn bubbles (controller, note) and the text bubble, as children of
// the editor's component, hidden until the editor base shows them.
//
// The bubbles need the editor's ZuGuiInterface, which is made after this
// object (the editor base borrows the presenter): Attach builds them.
//
// Thread contract: message thread only.

#include "gui/editor/editor_bubbles.h"

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class ZuGuiInterface;
class ZuBubbleParamComponent;
class ZuBubbleStringComponent;
class ZuBubbleMidiSettings;

class EditorToolkitBubbles final : public EditorBubblePresenter
{
public:
    // inParent is borrowed and must outlive this object.
    explicit EditorToolkitBubbles (juce::Component& inParent);
    ~EditorToolkitBubbles() override;

    // Builds the bubbles over the editor (null drops them).
    // Attach (nullptr) before the interface goes: the bubbles leave their
    // registrations with it.
    void Attach (ZuGuiInterface* inGui);

    bool IsVisible (EditorBubble inBubble) const override;
    void SetVisible (EditorBubble inBubble, bool inVisible) override;
    void PlaceNextTo (EditorBubble inBubble, juce::Component* inTarget) override;
    void Bind (EditorBubble inBubble, int inParameterId) override;
    void SetStringText (const juce::String& inText) override;
    void ShowValue (int inParameterId, float inValue) override;

    juce::Component* GetComponent (EditorBubble inBubble) const;
    ZuBubbleParamComponent* GetParameterBubble() const { return mParameter.get(); }
    ZuBubbleStringComponent* GetStringBubble() const { return mString.get(); }
    ZuBubbleMidiSettings* GetMidiBubble (EditorBubble inBubble) const;

private:
    juce::Component& mParent;
    std::unique_ptr<ZuBubbleParamComponent> mParameter;
    std::unique_ptr<ZuBubbleMidiSettings> mMidiCc;
    std::unique_ptr<ZuBubbleMidiSettings> mMidiNote;
    std::unique_ptr<ZuBubbleStringComponent> mString;
};

} // namespace CORVANE_ZELKO_NUVO

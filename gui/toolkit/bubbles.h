#pragma once
// The editor's speech bubbles: the parameter bubble (name and value text of a
// control, by unit), the text bubble, and the MIDI-learn bubble (controller
// or note of a parameter, with a "Learn" button that waits for the next one
// through the MIDI-learn manager). The editor owns one of each (two MIDI-learn
// bubbles: mode 0 controllers, mode 1 notes), creates them hidden as its
// children and shows, fills and hides them from its bubble operations.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"
#include "midi/corvane_midi_manager_interface.h"

namespace CORVANE_ZELKO_NUVO {

// The value text of a parameter bubble for a unit code (two blanks for a unit
// without a text).
juce::String FormatBubbleValue (float inValue, int inUnit);

// A bubble around one content component. It places itself by the library
// bubble's rule: beside the longer side of an elongated target when there is
// room, else on the side with the most room.
class ZuBubbleComponent : public juce::Component
{
public:
    enum Placement { kAbove = 1, kBelow = 2, kLeft = 4, kRight = 8 };
    enum Side { kSideBelow = 0, kSideRight = 1, kSideAbove = 2, kSideLeft = 3 };

    ZuBubbleComponent();

    void SetPosition (juce::Rectangle<int> inTarget);
    void SetAllowedPlacement (int inPlacements) { allowedPlacements = inPlacements; }
    virtual void GetContentSize (int& outWidth, int& outHeight);

    int GetSide() const { return side; }
    juce::Point<float> GetArrowTip() const { return arrowTip; }
    juce::Rectangle<int> GetContentArea() const { return contentArea; }

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    juce::Component* contentComponent = nullptr; // owned by the subclass

private:
    juce::Rectangle<int> contentArea;
    int side = kSideBelow;
    int allowedPlacements = kAbove | kBelow | kLeft | kRight;
    juce::Point<float> arrowTip;
    juce::DropShadowEffect shadow;
};

class ZuBubbleParamComponent : public juce::BubbleComponent, public ZuParameterListener
{
public:
    explicit ZuBubbleParamComponent (ZuGuiInterface* inGui);
    ~ZuBubbleParamComponent() override;

    void SetParameterId (int inId);
    int GetParameterId() const { return parameterId; }
    // Only for a parameter the interface calls disabled; an enabled one
    // follows its own text.
    void ShowValue (float inValue, int inUnit);
    void FormatValue (float inValue, int inUnit);
    const juce::String& GetText() const { return text; }

    void ParameterChanged (int inId, float inValue) override;
    void getContentSize (int& w, int& h) override;
    void paintContent (juce::Graphics&, int w, int h) override;

private:
    void SetLayoutText (const juce::String& inText);

    int parameterId = -1;
    ZuGuiInterface* gui;
    bool enabled = false;
    juce::String text;
    juce::TextLayout layout;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription; // the shown parameter, while enabled
};

class ZuBubbleStringComponent : public juce::BubbleComponent
{
public:
    ZuBubbleStringComponent();
    void SetText (const juce::String& inText);
    const juce::String& GetText() const { return text; }

    void getContentSize (int& w, int& h) override;
    void paintContent (juce::Graphics&, int w, int h) override;

private:
    juce::String text;
    juce::TextLayout layout;
};

class ZuBubbleMidiSettings : public ZuBubbleComponent
{
public:
    class ValueSelect : public juce::Label
    {
    public:
        ValueSelect (ZuGuiInterface* inGui, int inMode) : gui (inGui), mode (inMode) {}
        void mouseDown (const juce::MouseEvent&) override;
        int parameterId = -1;

    private:
        ZuGuiInterface* gui;
        int mode;
    };

    class MidiSettings : public juce::Component, public juce::Button::Listener, public CorvaneMidiManagerListener,
                         private juce::KeyListener
    {
    public:
        MidiSettings (ZuGuiInterface* inGui, int inMode);
        ~MidiSettings() override;

        void SetParameter (int inId);
        void resized() override;
        void visibilityChanged() override;
        void buttonClicked (juce::Button*) override;
        void OnCCMappingChanged (int inParameterId, int inController) override;
        void OnNoteMappingChanged (int inParameterId, int inNote) override;

        juce::Label titleLabel, kindLabel, nameLabel;
        ValueSelect valueField;
        juce::TextButton learnButton { "Learn" };
        std::unique_ptr<juce::Button> closeButton;

    private:
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        void MappingChanged (int inNumber);
        void Close();
        CorvaneMidiManagerInterface* Manager() const { return gui->GetMidiManager(); }

        ZuGuiInterface* gui;
        int parameterId = -1;
        int mode;
        juce::Component::SafePointer<juce::Component> keyTarget;
    };

    ZuBubbleMidiSettings (ZuGuiInterface* inGui, int inMode);
    ~ZuBubbleMidiSettings() override;

    void ShowNextTo (juce::Component* inTarget);
    void SetParameter (int inId) { settings.SetParameter (inId); }
    void GetContentSize (int& outWidth, int& outHeight) override;
    void visibilityChanged() override;
    MidiSettings& GetSettings() { return settings; }

private:
    MidiSettings settings;
};

} // namespace CORVANE_ZELKO_NUVO

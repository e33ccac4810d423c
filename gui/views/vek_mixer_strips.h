#pragma once
// The mixer page's channel strips: one per instrument (labels, output
// routing, two sends, pan, two effect slots, mute and solo, fader and a pair
// of level meters), one per return and the master. Every control is bound to
// its engine parameter; the strip adds the effect buttons, the output menu,
// instrument selection by click, the meters and the compact form shown while
// the effect window covers the strips' lower part.
//
// Thread contract: message thread only.

#include "gui/editors/vek_effect_listeners.h"
#include "gui/toolkit/toolbar_widgets.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "gui/toolkit/vek_mute_solo.h"

#include <array>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;

constexpr int kMixerInstrumentCount = 16;
constexpr int kMixerReturnChannel = 16;
constexpr int kMixerMasterChannel = 18;
constexpr int kMixerStripCount = 19;
constexpr int kNoEffectType = 22;

// The id of the bypass flag of a channel's effect slot (0 when none).
int GetFxBypassParameterId (int inChannel, int inSlot);

// A vertical level meter on the tool bar's ballistics, filling from the bottom.
class VekMixerMeter : public AudioMeter
{
public:
    void paint (juce::Graphics&) override;
};

class VekDoubleClickableLabel : public juce::Label
{
public:
    VekDoubleClickableLabel (ZuGuiInterface* inGui, int inChannel, const juce::String& inText);
    int GetChannel() const { return channel; }

private:
    ZuGuiInterface* gui;
    int channel;
};

// An effect slot's button: lit while an effect is present and active; its
// text is the effect's short name. A click opens the effect window.
class VekFXButton : public VekDraggableImageButton
{
public:
    VekFXButton (ZuGuiInterface* inGui, FXEditorListener* inListener, int inChannel, int inSlot, const juce::String& inText);
    ~VekFXButton() override;

    void SetEffect (const juce::String& inName, int inType, bool inActive);
    bool IsUnavailable() const;
    int GetType() const { return type; }
    int GetChannel() const { return channel; }
    int GetBypassId() const { return bypassId; }
    // Lit exactly when the slot holds an effect that is not bypassed (alone
    // and globally).
    void RefreshLight();

    void ParameterChanged (int inId, float inValue) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    FXEditorListener* listener;
    int channel, slot, type = kNoEffectType, bypassId;
    // Last: removed before the members the callbacks read.
    ParameterSubscription bypassSubscription;
};

class VekOutputSelectButton : public VekSwitchButton
{
public:
    VekOutputSelectButton (ZuGuiInterface* inGui, int inInstrument);
    ~VekOutputSelectButton() override;
    void Refresh();
    int GetInstrument() const { return instrument; }
    void ParameterChanged (int inId, float inValue) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    ZuGuiInterface* gui;
    int instrument;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

class VekSlice : public VekMuteSoloButtonHandler,
                 public juce::Button::Listener,
                 public juce::DragAndDropContainer,
                 public ZuGuiMessageListener
{
public:
    VekSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
              int inChannel, int inSlotCount);
    ~VekSlice() override;

    virtual void SetPreset (CorvanePreset* inPreset);
    virtual void UpdateForFxWindow();

    void SetSelected (bool inSelected);
    bool IsSelected() const { return selected; }
    bool IsFxWindowOpen() const { return fxWindowOpen; }
    void MeterDecayTick();
    void SetMeterLevels (int8_t inLeftDb, int8_t inRightDb);
    void SetMetersVisible (bool inVisible);
    int GetChannel() const { return track; }

    VekMixerMeter& GetMeter (int inSide) { return inSide == 0 ? leftMeter : rightMeter; }
    VekFXButton& GetFxButton (int inSlot) { return *fxButtons[static_cast<size_t> (inSlot)]; }
    int GetFxSlotCount() const { return static_cast<int> (fxButtons.size()); }
    VekMixerVolumeSlider& GetVolumeSlider() { return *volume; }
    juce::Label& GetTopLabel() { return topLabel; }
    juce::Label& GetBottomLabel() { return bottomLabel; }

    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&,
                                               bool&) override
    {
        return false;
    }

protected:
    void RefreshFxButtons();
    juce::Colour LabelColour() const;

    FXEditorListener* listener;
    CorvanePreset* preset = nullptr;
    bool fxWindowOpen = false, selected = false;
    VekMixerMeter leftMeter, rightMeter;
    VekDoubleClickableLabel topLabel, bottomLabel;
    std::unique_ptr<VekMixerVolumeSlider> volume;
    std::vector<std::unique_ptr<VekFXButton>> fxButtons;

private:
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
};

class VekInstrumentSlice : public VekSlice
{
public:
    VekInstrumentSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer,
                        VekTimer* inSecondTimer, int inInstrument);
    ~VekInstrumentSlice() override;

    void SetPreset (CorvanePreset* inPreset) override;
    void UpdateForFxWindow() override;

    void SetVolumeValue (float inValue) { volume->setValue (inValue, juce::dontSendNotification); }
    void SetPanValue (float inValue) { pan->SetNormalisedValue (inValue); }
    void SetSend1Value (float inValue) { send1->SetNormalisedValue (inValue); }
    void SetSend2Value (float inValue) { send2->SetNormalisedValue (inValue); }
    VekMixerKnob& GetPan() { return *pan; }
    VekMixerKnob& GetSend (int inIndex) { return inIndex == 0 ? *send1 : *send2; }
    VekOutputSelectButton& GetOutputButton() { return *output; }

    void buttonClicked (juce::Button*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

private:
    void ShowOutputMenu();

    std::unique_ptr<VekMixerKnob> pan, send1, send2;
    std::unique_ptr<VekOutputSelectButton> output;
};

class VekReturnSlice : public VekSlice
{
public:
    VekReturnSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                    int inReturnIndex);
    void SetPreset (CorvanePreset* inPreset) override;
};

class VekMasterSlice : public VekSlice
{
public:
    VekMasterSlice (ZuGuiInterface* inGui, FXEditorListener* inListener, VekTimer* inBlinkTimer, VekTimer* inSecondTimer);
    void SetPreset (CorvanePreset* inPreset) override;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The replica's knob rows: three assignable encoders per instrument, each
// bound to the engine parameter its assignment code names for that
// instrument (one of the six assignable parameters, cutoff, resonance, the
// two sends, pan, volume or a parameter of an insert effect). The caption
// under a knob names what it controls and opens the assignment menu; a
// choice is stored in the knob's assignment parameter (770 + 16 x knob +
// instrument) and unassigns any other knob of the instrument with the same
// code. The larger controller shows the eight instruments of the shown
// bank, the smaller one the current instrument, whose first two knobs follow
// the live-pad modes of the instrument's filter, sends or pan and level.
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

// Assignment codes: the parameter a code binds for an instrument (-1 none),
// the one it also follows, and the caption index of the code.
namespace knob_codes {
int GetPrimaryParameter (int inCode, int inInstrument);
int GetSecondaryParameter (int inCode, int inInstrument);
int GetLabelIndex (int inCode);
// The code of a menu item (1-12, 101-112, 201-212); -1 for other items.
int GetCodeOfMenuItem (int inItem);
// The menu index of a stored code (items 1-12: 0-11; inserts 100-111 and 200-211); -1 unassigned.
int GetMenuIndexOfCode (int inCode);
} // namespace knob_codes

class VekParameterNameButton : public juce::TextButton
{
public:
    VekParameterNameButton (int inInstrument, int inKnob, const juce::String& inName, ZuGuiInterface* inGui);
    void SetHighlighted (bool inOn);
    bool IsHighlighted() const { return highlighted; }
    void SetMenuOpen (bool inOpen);
    void SetInstrument (int inInstrument) { instrument = inInstrument; }
    void FetchImages();
    // Where the caption's text goes (inside the box's rounded ends) and the
    // font it is drawn with: the largest of 11, 10 and 9 pixels at which the
    // whole name fits, squeezed to no less than kMinimumScale.
    juce::Rectangle<int> GetTextArea() const;
    juce::Font GetTextFont() const;
    static constexpr float kMinimumScale = 0.75f;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;

private:
    ZuGuiInterface* gui;
    int instrument, knob;
    bool highlighted, menuOpen = false;
    juce::Image background, help;
};

class VekKnobParameterMonoComp : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    VekKnobParameterMonoComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager, juce::Component* inPopup,
                              int inInstrument, int inSpacing, int inCaptionX, int inCaptionYOffset);
    ~VekKnobParameterMonoComp() override;

    virtual int GetAssignedParameterId (int inCode, int inInstrument) const;
    virtual int GetKnobAssignment (int inKnob) const;

    void SetInstrument (int inInstrument);
    int GetInstrument() const { return instrument; }
    void SetHighlighted (bool inOn);
    void RefreshKnobs();
    void BindSecondaryParameter (int inKnob, int inCode);
    void AssignKnob (int inKnob, int inCode);
    void UpdateKnobLabel (int inKnob);
    void ShowAssignMenu (int inKnob);
    // The effect of a menu choice (what the asynchronous menu calls).
    void ApplyMenuChoice (int inKnob, int inItem);
    void ClearDuplicateAssignments (int inAssignmentParameter, int inCode);
    // The menu as it would show now (for the caption's knob).
    juce::PopupMenu BuildAssignMenu (int inKnob);

    VekEncoder& GetEncoder (int inKnob) { return *encoders[static_cast<size_t> (inKnob)]; }
    VekParameterNameButton& GetCaption (int inKnob) { return *captions[static_cast<size_t> (inKnob)]; }
    int GetCodeShown (int inKnob) const { return shownCodes[static_cast<size_t> (inKnob)]; }

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override {}

protected:
    juce::String CaptionOf (int inCode);

    ZuGuiInterface* gui;
    VekPresetFilterManager* filterManager;
    CorvanePreset* currentPreset = nullptr;
    juce::Component* popup;
    int instrument;
    int spacing, captionX, captionYOffset;
    std::array<VekEncoder*, 3> encoders {};
    std::array<VekParameterNameButton*, 3> captions {};
    std::array<int, 3> shownCodes { -1, -1, -1 };
};

class VekTovikKnobParameterMonoComp : public VekKnobParameterMonoComp
{
public:
    using VekKnobParameterMonoComp::VekKnobParameterMonoComp;
    int GetKnobAssignment (int inKnob) const override;
};

class VekKnobParameterComp : public juce::Component, public juce::Button::Listener
{
public:
    VekKnobParameterComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager);
    ~VekKnobParameterComp() override;

    virtual void Refresh() {}
    virtual void OnAssignmentChanged (int, int, int) {}
    virtual void ClosePopup() {}
    virtual void SetCurrentInstrument (int) {}

    int GetColumnCount() const { return static_cast<int> (columns.size()); }
    VekKnobParameterMonoComp& GetColumn (int inIndex) { return *columns[static_cast<size_t> (inIndex)]; }
    void buttonClicked (juce::Button*) override {}

protected:
    ZuGuiInterface* gui;
    VekPresetFilterManager* filterManager;
    CorvanePreset* currentPreset = nullptr;
    juce::Component* popup = nullptr;
    std::vector<VekKnobParameterMonoComp*> columns;
};

class VekZelkoKnobParameterComp : public VekKnobParameterComp
{
public:
    VekZelkoKnobParameterComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager);
    void Refresh() override;
    void OnAssignmentChanged (int inInstrument, int inKnob, int inCode) override;
    void ClosePopup() override;
    void SetCurrentInstrument (int inInstrument) override;
    void resized() override;
};

class VekTovikKnobParameterComp : public VekKnobParameterComp, public ZuParameterListener
{
public:
    VekTovikKnobParameterComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager, int inInstrument);
    ~VekTovikKnobParameterComp() override;
    void Refresh() override;
    void OnAssignmentChanged (int inInstrument, int inKnob, int inCode) override;
    void ClosePopup() override;
    void SetCurrentInstrument (int inInstrument) override;
    void ParameterChanged (int inId, float inValue) override;
    void resized() override;

private:
    int instrument;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

} // namespace CORVANE_ZELKO_NUVO

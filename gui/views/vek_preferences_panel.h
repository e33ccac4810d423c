#pragma once
// The preferences page of the lower panel: a property list in four sections
// ("SEQUENCER", "FILE", "JOG DIAL", "MIDI IMPORT/EXPORT"). Every row but one
// mirrors a global setting of the engine: it shows the parameter, writes the
// user's choice back and follows changes from elsewhere (the engine keeps
// these in the settings file). The remaining row shows the library folder
// and moves the library to another one.
//
// Thread contract: message thread only (the library copy runs on its own
// worker, see vek_preferences_library_move.h).

#include "gui/editor/vek_view_factories.h"
#include "gui/toolkit/vek_property_panel.h"
#include "gui/views/vek_preferences_library_move.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"
#include "store/vek_preset_manager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

struct VekPanelContext;

class VekBooleanPropertyComponent : public juce::BooleanPropertyComponent, public ZuParameterListener
{
public:
    VekBooleanPropertyComponent (ZuGuiInterface* inGui, int inId, const juce::String& inLabel, const juce::String& inOnText,
                                 const juce::String& inOffText, bool inTall);
    ~VekBooleanPropertyComponent() override;
    void setState (bool inState) override;
    bool getState() const override { return state; }
    void ParameterChanged (int inId, float inValue) override;
    int GetParameterId() const { return id; }

private:
    ZuGuiInterface* gui;
    int id;
    bool state = false;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

class VekChoicePropertyComponent : public juce::ChoicePropertyComponent, public ZuParameterListener
{
public:
    VekChoicePropertyComponent (ZuGuiInterface* inGui, int inId, const juce::String& inLabel, const juce::StringArray& inChoices,
                                bool inTall);
    ~VekChoicePropertyComponent() override;
    void setIndex (int inIndex) override;
    int getIndex() const override { return index; }
    void ParameterChanged (int inId, float inValue) override;
    int GetParameterId() const { return id; }
    juce::ComboBox* GetComboBox() const;

private:
    ZuGuiInterface* gui;
    int id;
    int index = 0;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

class VekSliderPropertyComponent : public juce::SliderPropertyComponent, public ZuParameterListener
{
public:
    VekSliderPropertyComponent (ZuGuiInterface* inGui, int inId, const juce::String& inLabel, double inMinimum,
                                double inMaximum, double inInterval, bool inTall);
    ~VekSliderPropertyComponent() override;
    // The shown value; the parameter holds it normalised to 0..1.
    void setValue (double inShown) override;
    double getValue() const override;
    void ParameterChanged (int inId, float inValue) override;
    int GetParameterId() const { return id; }
    juce::Slider& GetSlider() { return slider; }

private:
    ZuGuiInterface* gui;
    int id;
    double minimum, maximum;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

// The button of the library row: the folder's path after a small triangle.
class VekPathButton : public juce::Button
{
public:
    VekPathButton();
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
};

// "Library Path": shows the library folder; a click moves the library to a
// chosen folder (a verified copy on a worker, with progress and a Cancel
// button while it runs).
class VekLibraryPathPropertyComponent : public juce::PropertyComponent, public CorvanePresetManagerListener,
                                        private juce::Button::Listener
{
public:
    explicit VekLibraryPathPropertyComponent (bool inTall);
    ~VekLibraryPathPropertyComponent() override;

    void refresh() override;
    void resized() override;
    void HandlePresetManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

    // The click's road: the folder chooser, the question, then the copy.
    void ChooseNewFolder();
    VekPathButton& GetPathButton() { return pathButton; }
    juce::TextButton& GetCancelButton() { return cancelButton; }
    VekLibraryMove& GetMove() { return move; }
    bool IsCopying() const { return copying; }
    double GetProgress() const { return progress; }

    static constexpr const char* kChooserTitle = "Please choose the new folder for library";
    static constexpr const char* kQuestionTitle = "Move Library?";
    static constexpr const char* kQuestionText = "Do you want to set this directory as your new library folder?";

private:
    void buttonClicked (juce::Button*) override;
    void StartCopy (const juce::File& inTarget);
    void EndCopy (VekLibraryMove::Result inResult, const juce::String& inWhy, const juce::File& inTarget);

    VekPathButton pathButton;
    juce::TextButton cancelButton { "Cancel" };
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    VekLibraryMove move;
    bool copying = false;
    int progressWindow = -1;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

class VekPreferencesComp : public VekPropertyPanel, public ZuParameterListener
{
public:
    explicit VekPreferencesComp (ZuGuiInterface* inGui);
    ~VekPreferencesComp() override;

    void UpdateRowStates();
    void ParameterChanged (int inId, float inValue) override;

    // The row of a parameter (null for none) and the library row.
    juce::PropertyComponent* GetRow (int inParameterId) const;
    VekLibraryPathPropertyComponent* GetLibraryRow() const { return libraryRow; }
    const juce::Array<juce::PropertyComponent*>& GetRows() const { return rows; }

private:
    ZuGuiInterface* gui;
    juce::Array<juce::PropertyComponent*> rows; // owned by the panel
    VekLibraryPathPropertyComponent* libraryRow = nullptr;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

class VekPreferencesPanel : public VekPageView
{
public:
    explicit VekPreferencesPanel (const VekPanelContext& inContext);
    explicit VekPreferencesPanel (ZuGuiInterface* inGui);
    ~VekPreferencesPanel() override;
    void resized() override;
    VekPreferencesComp& GetComp() { return comp; }

private:
    VekPreferencesComp comp;
};

} // namespace CORVANE_ZELKO_NUVO

/*
 * Shows and edits two counts and up to six values for each, and lets the user pick a sample
 * folder. Refresh reads the counts from GUI parameters and the values from the preset's instrument
 * attributes, and sets the sliders without notification. The listener methods go the other way:
 * they write edits back to those two places and post messages for a stored value or a chosen
 * folder. SetInstrument only stores the index, so it has to come before SetPreset, which reads
 * with it.
 */
#include "gui/views/vek_physical_model_part.h"

#include "gui/editor/vek_section_support.h"
#include "platform/dialogs/dialog_service.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {

// The index counts from 0 and the parameter picks the prefix: parameter 0, index 3 gives
// PARAM1_SAMPLE_VAL_3; a non-zero parameter gives the PARAM2 form.
juce::String ValueKey (int inParameter, int inIndex)
{
    return (inParameter == 0 ? "PARAM1_SAMPLE_VAL_" : "PARAM2_SAMPLE_VAL_") + juce::String (inIndex);
}

// Fractions are cut off and the result is held to 0-6, so 3.9 gives 3 and 9 gives 6. NaN and
// infinity give 0, as converting them to int is undefined.
int CountOf (float inValue) { return std::isfinite (inValue) ? juce::jlimit (0, 6, static_cast<int> (inValue)) : 0; }

// The text box is as wide as the largest value needs, so the - and + keys
// keep room to show their signs (a count is one digit, a value up to three).
void StyleSlider (juce::Slider& ioSlider, double inMin, double inMax)
{
    ioSlider.setSliderStyle (juce::Slider::IncDecButtons);
    ioSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, inMax < 10.0 ? 18 : 26, 13);
    ioSlider.setIncDecButtonsMode (juce::Slider::incDecButtonsNotDraggable);
    ioSlider.setRange (inMin, inMax, 1.0);
}
} // namespace

VekPhysicalPart::VekPhysicalPart (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager)
    : gui (inGui), filterManager (inFilterManager)
{
    setName ("VekPhysicalPart");
    rootButton.setButtonText ("Select Root");
    rootButton.addListener (this);
    addAndMakeVisible (rootButton);
    for (auto* label : { &firstLabel, &secondLabel })
    {
        label->setFont (juce::Font (11.0f));
        label->setMinimumHorizontalScale (0.6f);
        label->setColour (juce::Label::textColourId, PaletteColour (Palette::textColourId));
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    for (auto* count : { &firstCount, &secondCount })
    {
        // The range is set before the listener is added, so the set-up does not come back as an
        // edit.
        StyleSlider (*count, 0.0, 6.0);
        count->addListener (this);
        addAndMakeVisible (*count);
    }
    for (int n = 0; n < 6; ++n)
        for (int p = 0; p < 2; ++p)
        {
            auto& slider = (p == 0 ? firstValues : secondValues)[static_cast<size_t> (n)];
            slider = std::make_unique<juce::Slider> ((p == 0 ? "select_first_param_val" : "select_second_param_val") + juce::String (n));
            StyleSlider (*slider, 1.0, 128.0);
            slider->addListener (this);
            addChildComponent (*slider);
        }
    Refresh();
}

VekPhysicalPart::~VekPhysicalPart()
{
    rootButton.removeListener (this);
    firstCount.removeListener (this);
    secondCount.removeListener (this);
    for (int n = 0; n < 6; ++n)
    {
        firstValues[static_cast<size_t> (n)]->removeListener (this);
        secondValues[static_cast<size_t> (n)]->removeListener (this);
    }
}

void VekPhysicalPart::SetPreset (CorvanePreset* inPreset)
{
    preset = inPreset;
    if (auto* vekPreset = dynamic_cast<VekPreset*> (preset))
        rootButton.setTooltip (vekPreset->GetInstrumentAttribute (instrument, "ROOT_PATH"));
    Refresh();
}

void VekPhysicalPart::Refresh()
{
    // While this is set sliderValueChanged returns at once, so filling the sliders is not taken
    // for an edit. The setter restores the flag on the early return below as well.
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    // The instrument index is added to a base id, so each instrument has its own count parameter:
    // index 2 reads kParam_FirstValueCount + 2.
    const int counts[2] = { CountOf (gui->GetParameter (kParam_FirstValueCount + instrument)),
                            CountOf (gui->GetParameter (kParam_FirstSecondValueCount + instrument)) };
    firstCount.setValue (counts[0], juce::dontSendNotification);
    secondCount.setValue (counts[1], juce::dontSendNotification);
    auto* vekPreset = dynamic_cast<VekPreset*> (preset);
    if (vekPreset == nullptr)
        return;
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 6; ++n)
        {
            juce::Slider& slider = GetValueSlider (p, n);
            if (n < counts[p])
            {
                const juce::String text = vekPreset->GetInstrumentAttribute (instrument, ValueKey (p, n));
                // A value inside the count that has no attribute yet is stored as 0; text stays
                // empty, reads as 0, and the slider shows 1.
                if (text.isEmpty())
                    vekPreset->SetInstrumentAttribute (instrument, ValueKey (p, n), "0", true);
                const int v = text.getIntValue();
                slider.setValue (juce::jlimit (0, 127, v + 1), juce::dontSendNotification);
                slider.setVisible (true);
            }
            else
            {
                slider.setValue (0.0, juce::dontSendNotification);
                slider.setVisible (false);
            }
        }
}

void VekPhysicalPart::sliderValueChanged (juce::Slider* inSlider)
{
    if (refreshing)
        return;
    for (int p = 0; p < 2; ++p)
    {
        if (inSlider != &GetCountSlider (p))
            continue;
        const int n = CountOf (static_cast<float> (inSlider->getValue()));
        gui->SetValue ((p == 0 ? kParam_FirstValueCount : kParam_FirstSecondValueCount) + instrument, static_cast<float> (n));
        // Comes after SetValue because Refresh takes the count from the parameter, not from the
        // slider.
        Refresh();
        // Attributes past the new count are dropped: going from 5 to 2 clears indexes 2 to 5.
        // Removal is by value, so the values under a key are listed first and then removed one by
        // one.
        if (auto* vekPreset = dynamic_cast<VekPreset*> (preset))
            for (int m = n; m < 6; ++m)
            {
                juce::StringArray values;
                vekPreset->GetInstrumentAttributeValues (instrument, ValueKey (p, m), values);
                for (const auto& value : values)
                    if (value.isNotEmpty())
                        vekPreset->RemoveInstrumentAttribute (instrument, ValueKey (p, m), value, false);
            }
        return;
    }
    // A value typed into a value slider's box counts as its release.
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 6; ++n)
            if (inSlider == &GetValueSlider (p, n) && ! inSlider->isMouseButtonDown())
                StoreValue (p, n);
}

void VekPhysicalPart::sliderDragEnded (juce::Slider* inSlider)
{
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 6; ++n)
            if (inSlider == &GetValueSlider (p, n))
                StoreValue (p, n);
}

void VekPhysicalPart::StoreValue (int inParameter, int inIndex)
{
    // The screen counts from 1 and the preset from 0, so a slider at 64 stores and posts 63.
    const int v = static_cast<int> (GetValueSlider (inParameter, inIndex).getValue()) - 1;
    if (auto* vekPreset = dynamic_cast<VekPreset*> (preset))
        vekPreset->SetInstrumentAttribute (instrument, ValueKey (inParameter, inIndex), juce::String (v), true);
    section::Post (gui, kGuiMessage_SAMPLE_VALUE, { instrument, inParameter, inIndex, v }, false);
}

void VekPhysicalPart::buttonClicked (juce::Button* inButton)
{
    if (inButton != &rootButton)
        return;
    // The chooser answers through a callback, which may come when the part is gone; the pointer
    // then reads null.
    juce::Component::SafePointer<VekPhysicalPart> alive (this);
    GetDialogService().ChooseFolder ("Please select a folder", juce::File(), [alive] (const juce::File& folder) {
                              if (alive == nullptr)
                                  return;
                              if (folder == juce::File() || ! folder.isDirectory())
                                  return;
                              alive->rootButton.setTooltip (folder.getFullPathName());
                              auto* message = new ZuGuiMessageWithFile (0, 1, folder.getFullPathName());
                              message->SetInt (0, alive->instrument);
                              alive->gui->PostGuiMessage (kGuiMessage_LOAD_SAMPLE_FOLDER, message, false);
                          });
}

void VekPhysicalPart::paint (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::modelPanelVeilColourId).withAlpha (0.85f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void VekPhysicalPart::resized()
{
    rootButton.setBounds (0, 0, 60, 20);
    firstCount.setBounds (70, 0, 50, 20);
    secondCount.setBounds (120, 0, 50, 20);
    // The captions sit right of the value rows, inside the part.
    const int captionWidth = juce::jmax (0, getWidth() - 200);
    // Starting at 190 with 200 taken off the width leaves 10 pixels at the right: a part 300 wide
    // gets captions 100 wide, ending at 290.
    firstLabel.setBounds (190, 40, captionWidth, 20);
    secondLabel.setBounds (190, 76, captionWidth, 20);
    for (int n = 0; n < 6; ++n)
    {
        // Three columns on two lines: index 4 lands at x 61, y 53, and its second-parameter twin
        // 36 lower, at y 89.
        const int x = 61 * (n % 3), y = n < 3 ? 40 : 53;
        firstValues[static_cast<size_t> (n)]->setBounds (x, y, 60, 13);
        secondValues[static_cast<size_t> (n)]->setBounds (x, y + 36, 60, 13);
    }
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Shows the six assignable knobs of one instrument with their captions and assign buttons, and
 * lets two knobs trade places. VekAnalogPart owns the knobs and points them at another
 * instrument's parameters in SetInstrument, which also reloads values and captions. Motion values
 * arrive through a subscription and move the knobs, while a second subscription shows or hides the
 * sound designer's controls. A knob's swap menu exchanges everything stored for two slots and then
 * calls back into its owner to refresh the display. Instruments count from 0 to 15 and knobs from
 * 0 to 5; only visible texts count from 1.
 */
#include "gui/views/vek_assignable_knob.h"

#include "gui/editor/vek_section_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/editors/vek_assignment_window.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_kit_pads.h"
#include "patterns/pattern_store.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
// ParameterChanged ignores this motion value, so the knob stays where it was.
constexpr float kUnsetMotion = -2.0f;

// The key uses the zero-based knob index, so the knob captioned 1 is stored under
// "AssignParameter_0".
juce::String AssignKey (int inKnob) { return "AssignParameter_" + juce::String (inKnob); }

bool SoundDesigner (ZuGuiInterface* inGui) { return inGui->GetParameter (kParam_SoundDesignerMode) != 0.0f; }
} // namespace

// The ids lie in two separate blocks: knobs 0 to 2 use 143 to 190 and knobs 3 to 5 use 287 to 334.
// For example knob 3 of instrument 2 is 239 + 48 + 2 = 289.
int GetAssignKnobParameter (int inKnob, int inInstrument)
{
    return inKnob < 3 ? 143 + 16 * inKnob + inInstrument : 239 + 16 * inKnob + inInstrument;
}

// Unlike the value ids, these form one unbroken run, from 3283 to 3378.
int GetAssignKnobMotionParameter (int inKnob, int inInstrument) { return 3283 + 16 * inKnob + inInstrument; }

juce::String ShortenAssignName (const juce::String& inText)
{
    // Labels hold about a dozen characters: drop what says nothing there.
    juce::String text = inText.trim().replace ("Parameter", "Param").replace ("Oscillator", "Osc").replace ("Envelope", "Env");
    // "Oscillator Frequency" becomes "Osc Freq". "Filter Envelope Amount" is still 17 characters
    // as "Filter Env Amount" and is cut to "Filter Env Amo"; trimEnd removes a space left at the
    // cut.
    text = text.replace ("Resonance", "Reso").replace ("Frequency", "Freq");
    return text.length() > 14 ? text.substring (0, 14).trimEnd() : text;
}

//==============================================================================
VekAssignedParameterKnob::VekAssignedParameterKnob (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager,
                                                    VekPresetFilterManager* inFilterManager, int inInstrument, int inKnob,
                                                    VekAnalogPart* inOwner)
    : VekMixerKnob (inGui, static_cast<int16_t> (GetAssignKnobParameter (inKnob, inInstrument)),
                    [] {
                        // The base constructor takes the image data and its size as separate
                        // arguments, so two lambdas look up the same art and each returns one
                        // half.
                        int size = 0;
                        return FindEmbeddedArt ("tb_click_knob", size);
                    }(),
                    [] {
                        int size = 0;
                        FindEmbeddedArt ("tb_click_knob", size);
                        return size;
                    }(),
                    GetAssignKnobMotionParameter (inKnob, inInstrument), false),
      instrument (static_cast<uint8_t> (inInstrument)),
      knob (static_cast<uint8_t> (inKnob)),
      chunkManager (inChunkManager),
      filterManager (inFilterManager),
      owner (inOwner)
{
    setName ("Assign_knob" + juce::String (inKnob + 1));
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.001);
}

void VekAssignedParameterKnob::mouseDown (const juce::MouseEvent& e)
{
    // The swap menu needs sound designer mode and a right click with Alt held; every other press
    // is an ordinary knob press.
    if (! (SoundDesigner (gui) && e.mods.isRightButtonDown() && e.mods.isAltDown()))
    {
        VekMixerKnob::mouseDown (e);
        return;
    }
    juce::PopupMenu swap;
    // Item ids start at 1 because a dismissed menu reports 0. The knob's own entry is disabled.
    for (int n = 0; n < 6; ++n)
        swap.addItem (n + 1, gui->GetParameterName (GetAssignKnobParameter (n, instrument)), n != knob);
    juce::PopupMenu menu;
    menu.addSubMenu ("Swap", swap);
    // The menu answers later, when the knob may already be gone; the safe pointer then reads as
    // null.
    juce::Component::SafePointer<VekAssignedParameterKnob> alive (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [alive] (int inChoice) {
        if (alive != nullptr && inChoice >= 1 && inChoice <= 6)
            alive->SwapWith (inChoice - 1);
    });
}

// Exchanges two slots of the same instrument: assignment entries, names, current values and
// recorded motion. The parts must move together, or a knob would carry one slot's caption or
// motion with the other's target. Storage that cannot be reached is skipped, while the values are
// always exchanged.
void VekAssignedParameterKnob::SwapWith (int inOther)
{
    if (inOther < 0 || inOther > 5 || inOther == knob)
        return;
    const int k = knob, j = inOther, i = instrument;
    VekProgramSection* programs = owner != nullptr && owner->GetCommands() != nullptr ? owner->GetCommands()->GetProgramSection() : nullptr;
    if (chunkManager != nullptr && programs != nullptr)
    {
        // Held for the whole exchange of entries, and released before the engine values are set.
        const juce::ScopedLock lock (chunkManager->GetProjectLock());
        if (VekProgramPreset* program = programs->EditProgramPreset (i + 1))
        {
            for (int entry = 0; entry < kAssignEntriesPerSlot; ++entry)
            {
                int16_t* a = program->EditAssignEntry (k, entry);
                int16_t* b = program->EditAssignEntry (j, entry);
                if (a != nullptr && b != nullptr)
                    std::swap_ranges (a, a + kAssignEntryWords, b);
            }
            // A second pass, so the values are updated only once every entry has changed places.
            for (int entry = 0; entry < kAssignEntriesPerSlot; ++entry)
            {
                program->UpdateAssignValue (k, entry);
                program->UpdateAssignValue (j, entry);
            }
        }
    }
    if (auto* preset = dynamic_cast<VekPreset*> (filterManager != nullptr ? filterManager->GetCurrentPreset() : nullptr))
    {
        // Read both names before writing either, or the first write would overwrite the name still
        // to be moved.
        const juce::String nameK = preset->GetInstrumentAttribute (i, AssignKey (k));
        const juce::String nameJ = preset->GetInstrumentAttribute (i, AssignKey (j));
        preset->SetInstrumentAttribute (i, AssignKey (k), nameJ, true);
        preset->SetInstrumentAttribute (i, AssignKey (j), nameK, true);
    }
    // Both values are read before the first SetValue, for the same reason as the names.
    const float valueK = gui->GetParameter (GetAssignKnobParameter (k, i));
    const float valueJ = gui->GetParameter (GetAssignKnobParameter (j, i));
    // The engine reports each value change as an undo step once it has
    // settled, after the history below is cleared: those steps are not
    // taken either, as a step back would set a value over the other slot.
    if (VekUIEventManager* commands = owner != nullptr ? owner->GetCommands() : nullptr; commands != nullptr && valueK != valueJ)
    {
        commands->TakeNoValueStepFor (GetAssignKnobParameter (k, i));
        commands->TakeNoValueStepFor (GetAssignKnobParameter (j, i));
    }
    gui->SetValue (GetAssignKnobParameter (k, i), valueJ);
    gui->SetValue (GetAssignKnobParameter (j, i), valueK);
    // Comes after the names and values have been exchanged, because SetInstrument reads both again
    // to refresh the knobs and captions.
    if (owner != nullptr)
        owner->SetInstrument (i);
    if (PatternStore* store = chunkManager != nullptr ? chunkManager->GetPatternStore() : nullptr)
    {
        const juce::ScopedLock lock (chunkManager->GetProjectLock());
        // Walks every motion cell of this instrument: 4 banks of 16 patterns with 64 steps of 4
        // sub-steps, 16384 cells for each knob.
        for (int bank = 0; bank < 4; ++bank)
            for (int pattern = 0; pattern < 16; ++pattern)
                for (int step = 0; step < 64; ++step)
                    for (int sub = 0; sub < 4; ++sub)
                    {
                        // Reading takes a motion channel number, while SetStepAssign below takes
                        // the plain knob index.
                        const float a = GetChannelValue (*store, kMotionChannel_ASSIGN_FIRST + k, bank, pattern, i, step, sub);
                        const float b = GetChannelValue (*store, kMotionChannel_ASSIGN_FIRST + j, bank, pattern, i, step, sub);
                        SetStepAssign (*store, k, bank, pattern, i, step, sub, b);
                        SetStepAssign (*store, j, bank, pattern, i, step, sub, a);
                    }
        // Done once after the loops, when all cells have their final content, and still under the
        // lock.
        RebuildTrackMasks (*store, i, false);
    }
    // The swap takes no undo step of its own; steps taken before it would
    // act on slots, names, values and motion it moved: they are forgotten,
    // as after the other edits that cannot be undone.
    if (auto* undo = gui->GetUndoManager())
        undo->clearUndoHistory();
}

//==============================================================================
VekAnalogPart::VekAnalogPart (ZuGuiInterface* inGui, int inInstrument, CorvanePreset* inPreset, VekPresetChunkManager* inChunkManager,
                              VekPresetFilterManager* inFilterManager)
    : gui (inGui), instrument (static_cast<uint8_t> (inInstrument)), preset (inPreset), filterManager (inFilterManager)
{
    setName ("VekAnalogPart");
    const bool designer = SoundDesigner (gui);
    motionSubscription = ParameterSubscription (gui, this);
    for (int k = 0; k < 6; ++k)
    {
        auto& label = labels[static_cast<size_t> (k)];
        label = std::make_unique<juce::Label> ("Assign_label" + juce::String (k + 1), "Parameter " + juce::String (k + 1));
        label->setFont (CurrentSkinFont (12.0f));
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, PaletteColour (Palette::darkInkColourId));
        label->setColour (juce::Label::backgroundColourId, PaletteColour (Palette::textColourId).withAlpha (0.85f));
        // Names such as "Shift Rate" fill the 49-pixel caption whole.
        label->setBorderSize (juce::BorderSize<int> (0, 1, 0, 1));
        label->setMinimumHorizontalScale (0.5f);
        // Of the three flags only the second, editing on a double click, follows the designer
        // mode; a single click never opens the editor.
        label->setEditable (false, designer, false);
        label->addListener (this);
        addAndMakeVisible (*label);

        auto& knob = knobs[static_cast<size_t> (k)];
        // The knob keeps a pointer back to this part, which SwapWith uses to reach the program
        // data and refresh the display.
        knob = std::make_unique<VekAssignedParameterKnob> (gui, inChunkManager, filterManager, instrument, k, this);
        addAndMakeVisible (*knob);

        auto& button = assignButtons[static_cast<size_t> (k)];
        button = std::make_unique<VekLcdTextButton> ("Assign " + juce::String (k + 1), true);
        button->setButtonText ("Assign " + juce::String (k + 1));
        button->setTooltip ("Assign " + juce::String (k + 1));
        button->addListener (this);
        addChildComponent (*button);
        button->setVisible (designer);
        motionSubscription.Add (GetAssignKnobMotionParameter (k, instrument));
    }
    // The sound designer's controls follow the mode, also when it is
    // switched while the editor is open.
    designerSubscription = ParameterSubscription (gui, this, { kParam_SoundDesignerMode });
}

void VekAnalogPart::ShowDesignerControls (bool inOn)
{
    for (int k = 0; k < 6; ++k)
    {
        labels[static_cast<size_t> (k)]->setEditable (false, inOn, false);
        assignButtons[static_cast<size_t> (k)]->setVisible (inOn);
    }
}

VekAnalogPart::~VekAnalogPart()
{
    for (int k = 0; k < 6; ++k)
    {
        assignButtons[static_cast<size_t> (k)]->removeListener (this);
        labels[static_cast<size_t> (k)]->removeListener (this);
    }
    VekIntrumentParamAssignWindow::CloseAll();
}

CorvanePreset* VekAnalogPart::CurrentPreset() const
{
    // The filter manager's current preset wins, since it can change after construction; the preset
    // given to the constructor is the fallback.
    return filterManager != nullptr && filterManager->GetCurrentPreset() != nullptr ? filterManager->GetCurrentPreset() : preset;
}

void VekAnalogPart::SetInstrument (int inInstrument)
{
    inInstrument = juce::jlimit (0, 15, inInstrument);
    // Drop the old instrument's motion ids before adding the new ones, or the subscriptions would
    // pile up with each change of instrument.
    motionSubscription.Reset();
    for (int k = 0; k < 6; ++k)
        motionSubscription.Add (GetAssignKnobMotionParameter (k, inInstrument));
    instrument = static_cast<uint8_t> (inInstrument);
    // Captions are stored only in a VekPreset. With another kind of preset, or none, the cast
    // gives null and the default names appear.
    auto* vekPreset = dynamic_cast<VekPreset*> (CurrentPreset());
    ShowDesignerControls (SoundDesigner (gui));
    for (int k = 0; k < 6; ++k)
    {
        auto& knob = *knobs[static_cast<size_t> (k)];
        knob.SetInstrument (instrument);
        // The value id and the motion id must change together with the instrument, or the knob
        // would show one instrument and edit another. The position is then set from the new
        // parameter's current value.
        knob.SetParameterId (GetAssignKnobParameter (k, instrument));
        knob.SetSecondaryParameterId (GetAssignKnobMotionParameter (k, instrument));
        knob.SetNormalisedValue (gui->GetParameter (GetAssignKnobParameter (k, instrument)));
        juce::String name = vekPreset != nullptr ? vekPreset->GetInstrumentAttribute (instrument, AssignKey (k)) : juce::String();
        if (name.isEmpty())
            name = "Parameter " + juce::String (k + 1);
        labels[static_cast<size_t> (k)]->setText (ShortenAssignName (name), juce::dontSendNotification);
    }
}

void VekAnalogPart::buttonClicked (juce::Button* inButton)
{
    // The message carries the instrument and the zero-based knob index, not the number on the
    // button.
    for (int k = 0; k < 6; ++k)
        if (inButton == assignButtons[static_cast<size_t> (k)].get())
            section::Post (gui, kGuiMessage_ASSIGN_PARAMETER, { instrument, k }, false);
}

void VekAnalogPart::labelTextChanged (juce::Label* inLabel)
{
    for (int k = 0; k < 6; ++k)
    {
        if (inLabel != labels[static_cast<size_t> (k)].get())
            continue;
        auto* vekPreset = dynamic_cast<VekPreset*> (CurrentPreset());
        // The shortened text is both stored and shown, so the caption reads the same when
        // SetInstrument loads it again.
        const juce::String text = ShortenAssignName (inLabel->getText());
        if (text.isNotEmpty())
        {
            if (vekPreset != nullptr)
                vekPreset->SetInstrumentAttribute (instrument, AssignKey (k), text, true);
            inLabel->setText (text, juce::dontSendNotification);
        }
        else
        {
            // An emptied caption is not stored: the saved name comes back, or the default, which
            // ShortenAssignName turns into "Param 1" for the first knob.
            juce::String stored = vekPreset != nullptr ? vekPreset->GetInstrumentAttribute (instrument, AssignKey (k)) : juce::String();
            if (stored.isEmpty())
                stored = "Parameter " + juce::String (k + 1);
            inLabel->setText (ShortenAssignName (stored), juce::dontSendNotification);
        }
    }
}

void VekAnalogPart::ParameterChanged (int inId, float inValue)
{
    // Both subscriptions report here, so the mode switch is handled before the value is treated as
    // motion.
    if (inId == kParam_SoundDesignerMode)
    {
        ShowDesignerControls (inValue != 0.0f);
        return;
    }
    if (inValue == kUnsetMotion)
        return;
    // Only ids of the instrument on show match. For instrument 2, id 3283 + 16 + 2 = 3301 moves
    // knob 1.
    for (int k = 0; k < 6; ++k)
        if (inId == GetAssignKnobMotionParameter (k, instrument))
            knobs[static_cast<size_t> (k)]->SetNormalisedValue (inValue);
}

void VekAnalogPart::paint (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::kitCaptionColourId));
    g.drawHorizontalLine (8, 4.0f, static_cast<float> (getWidth() - 4));
}

void VekAnalogPart::resized()
{
    for (int k = 0; k < 6; ++k)
    {
        // Columns are 59 pixels apart. The last starts at 3 + 59 * 5 = 298 and its caption runs
        // from 307 to 356, so the part must be at least that wide. Knobs are only moved and keep
        // their own size.
        const int x = 3 + 59 * k;
        knobs[static_cast<size_t> (k)]->setTopLeftPosition (x + 15, 17);
        labels[static_cast<size_t> (k)]->setBounds (x + 9, 44, 49, 15);
        assignButtons[static_cast<size_t> (k)]->setBounds (x, 17, 13, 12);
    }
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Shows one drum instrument as a small strip and turns presses, drops and preset events into gui
 * messages, parameter changes and listener calls. Refresh pulls the texts and the icon from the
 * borrowed preset and the gui's parameters, so a new preset or instrument number has to pass
 * through it to become visible. Clicks arrive through buttonClicked and the mouse handlers; the
 * icon's press, drag and release share the flag iconDragged. The children must exist before the
 * strip gets its size, because the layout uses them unchecked.
 */
#include "gui/views/vek_mini_drum_strip.h"

#include "gui/editor/vek_section_support.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/current_instrument.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
const juce::Colour kTypeColour (Palette::Default (Palette::skinColourId));
const juce::Colour kBrightLabel (Palette::Default (Palette::textColourId));
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));

// The edit switch's two faces: a small pencil plate, lit orange when on.
juce::Image EditSwitchImage (bool inOn, bool inOver)
{
    juce::Image image (juce::Image::ARGB, 17, 17, true);
    juce::Graphics g (image);
    // The inset keeps the outline inside the image: the plate runs from 1 to 16, and a one pixel
    // line centred on that edge reaches from 0.5 to 16.5 of the 17 pixels.
    const auto area = image.getBounds().toFloat().reduced (1.0f);
    g.setColour (inOn ? kOrange.withAlpha (inOver ? 1.0f : 0.85f) : PaletteColour (Palette::kitKeyColourId).brighter (inOver ? 0.3f : 0.0f));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (inOn ? PaletteColour (Palette::darkInkColourId) : kBrightLabel);
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawFittedText ("E", image.getBounds(), juce::Justification::centred, 1);
    return image;
}

// Truncates towards zero, so 3.9 gives 3. Not-a-number, infinities and magnitudes from one million
// up give 0, because casting a float that does not fit an int is undefined.
int IntOf (float inValue) { return std::isfinite (inValue) && std::abs (inValue) < 1.0e6f ? static_cast<int> (inValue) : 0; }
} // namespace

//==============================================================================
VekTransparentButton::VekTransparentButton (const juce::String& inName) : juce::TextButton (inName)
{
    setTriggeredOnMouseDown (true);
    setWantsKeyboardFocus (false);
}

void VekTransparentButton::paintButton (juce::Graphics& g, bool inOver, bool)
{
    g.setFont (CurrentSkinFont (16.0f));
    g.setColour (inOver ? CurrentSkinColour() : CurrentSkinColour().darker (0.5f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

//==============================================================================
VekMiniDrumView::VekMiniDrumView (ZuGuiInterface* inGui, int inInstrument, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                                  VekPresetFilterManager*, VekPresetFilterManager* inFilterManager, VekPresetChunkManager*,
                                  CorvanePresetManager*, VekMiniDrumViewListener* inListener)
    : VekMuteSoloButtonHandler (inGui, static_cast<uint8_t> (inInstrument), inBlinkTimer, inSecondTimer),
      instrument (inInstrument),
      filterManager (inFilterManager),
      listener (inListener)
{
    setName ("VekMiniDrumView" + juce::String (inInstrument + 1));
    MakeLabel (categoryLabel, "Category_label", {}, juce::Justification::centredRight);
    MakeLabel (numberLabel, "Number_label", juce::String (instrument + 1) + ": ", juce::Justification::centredLeft);
    MakeLabel (typeLabel, "Type_label", {}, juce::Justification::centredLeft).setColour (juce::Label::textColourId, kTypeColour);
    MakeLabel (volumeLabel, "Volume_label", "Volume", juce::Justification::centred).setColour (juce::Label::textColourId, kBrightLabel);
    MakeLabel (panLabel, "Pan_label", "Pan", juce::Justification::centred).setColour (juce::Label::textColourId, kBrightLabel);

    icon = std::make_unique<DrumSetIconDropTarget> (gui, instrument, GetDrumCategoryName (instrument + 1), 0, instrument + 1,
                                                    this, true);
    icon->SetSelectOnClick (true);
    icon->setTriggeredOnMouseDown (true);
    // The icon is registered twice: as a button it reports its press to buttonClicked, as a mouse
    // source it reports press and release to mouseDown and mouseUp. The false flag leaves out
    // events from components nested in the icon.
    icon->addListener (this);
    icon->addMouseListener (this, false);
    addAndMakeVisible (*icon);

    int size = 0;
    const unsigned char* knobArt = FindEmbeddedArt ("tb_click_knob", size);
    // A parameter id is the first id of its block plus the instrument index, so instrument 3 uses
    // kParam_FirstLevel + 3 and the motion id kParam_FirstLevelMotion + 3.
    volumeKnob = std::make_unique<VekMixerKnob> (gui, static_cast<int16_t> (kParam_FirstLevel + instrument), knobArt, size,
                                                 kParam_FirstLevelMotion + instrument, false);
    panKnob = std::make_unique<VekMixerKnob> (gui, static_cast<int16_t> (kParam_FirstPan + instrument), knobArt, size,
                                              kParam_FirstPanMotion + instrument, false);
    for (auto* knob : { volumeKnob.get(), panKnob.get() })
    {
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->addListener (this);
        addAndMakeVisible (*knob);
    }
    volumeKnob->setName ("Volume_knob");
    panKnob->setName ("Pan_knob");

    nameButton = std::make_unique<VekTransparentButton> ("Name_button");
    nameButton->addListener (this);
    addAndMakeVisible (*nameButton);

    const juce::Image off = EditSwitchImage (false, false), offOver = EditSwitchImage (false, true);
    const juce::Image on = EditSwitchImage (true, false), onOver = EditSwitchImage (true, true);
    const juce::Image faces[8] = { off, offOver, on, off, on, onOver, off, on };
    editSwitch = std::make_unique<VekSwitchButton> ("Edit_switch", faces);
    editSwitch->setClickingTogglesState (true);
    editSwitch->setSize (17, 17);
    editSwitch->addListener (this);
    addAndMakeVisible (*editSwitch);

    muteButton->setSize (17, 17);
    soloButton->setSize (17, 17);
    if (filterManager != nullptr)
        filterManager->AddListener (this);
    SetLabelColours();
    // Must stay last: the size change runs resized at once, which dereferences the labels, the
    // knobs, the icon and the buttons.
    setSize (179, 80);
}

VekMiniDrumView::~VekMiniDrumView()
{
    // The filter manager is borrowed and must still exist at this point. Without the removal it
    // would keep a pointer to a destroyed strip.
    if (filterManager != nullptr)
        filterManager->RemoveListener (this);
    icon->removeListener (this);
    icon->removeMouseListener (this);
    nameButton->removeListener (this);
    editSwitch->removeListener (this);
    volumeKnob->removeListener (this);
    panKnob->removeListener (this);
}

// Fills the given member and returns the label, so the constructor can change its colour in the
// same statement. Clicks pass through the label to the strip, which lets mouseUp see the strip
// itself as the original component.
juce::Label& VekMiniDrumView::MakeLabel (std::unique_ptr<juce::Label>& outLabel, const juce::String& inName,
                                         const juce::String& inText, juce::Justification inJustification)
{
    outLabel = std::make_unique<juce::Label> (inName, inText);
    outLabel->setFont (CurrentSkinFont (12.0f));
    outLabel->setJustificationType (inJustification);
    outLabel->setColour (juce::Label::textColourId, CurrentSkinColour());
    outLabel->setBorderSize ({ 0, 1, 0, 1 });
    outLabel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*outLabel);
    return *outLabel;
}

// The type follows the selection alone, while number and category also brighten for a highlight.
// SetSelected and SetHighlighted store their flag first and then call this.
void VekMiniDrumView::SetLabelColours()
{
    typeLabel->setColour (juce::Label::textColourId, selected ? kOrange.withAlpha (0.6f) : CurrentSkinColour().withAlpha (0.25f));
    const juce::Colour bright = selected || highlighted ? kBrightLabel : CurrentSkinColour();
    numberLabel->setColour (juce::Label::textColourId, bright);
    categoryLabel->setColour (juce::Label::textColourId, bright);
}

// The pointer is borrowed and may be null, in which case Refresh leaves the old texts standing.
// Knobs, mute and solo are read from the gui's parameters, not from the preset, and a mute or solo
// value other than zero means on.
void VekMiniDrumView::SetCurrentPreset (CorvanePreset* inPreset)
{
    preset = inPreset;
    SetMuteState (gui->GetParameter (kParam_FirstMute + instrument) != 0.0f);
    SetSoloState (gui->GetParameter (kParam_FirstSolo + instrument) != 0.0f);
    panKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstPan + instrument));
    volumeKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstLevel + instrument));
    Refresh();
}

void VekMiniDrumView::SetInstrument (int inInstrument)
{
    // Clamping keeps the offset into each parameter block within sixteen entries: 20 becomes 15,
    // -1 becomes 0.
    instrument = juce::jlimit (0, 15, inInstrument);
    Refresh();
    panKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstPan + instrument));
    volumeKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstLevel + instrument));
    Refresh();
    repaint();
}

// Does nothing unless the stored preset is a VekPreset, so with a null or other preset the strip
// keeps what it showed last.
void VekMiniDrumView::Refresh()
{
    auto* vekPreset = dynamic_cast<VekPreset*> (preset);
    if (vekPreset == nullptr)
        return;
    const juce::String category = VekPresetManager::GetInstrumentDrum (*vekPreset, instrument);
    numberLabel->setText (juce::String (instrument + 1) + ": ", juce::dontSendNotification);
    categoryLabel->setText (category, juce::dontSendNotification);
    icon->setTooltip (category);
    typeLabel->setText (kit::GetInstrumentKindName (IntOf (gui->GetParameter (kParam_FirstGeneratorKind + instrument))).toUpperCase(),
                        juce::dontSendNotification);
    // Instrument 4 with kind 0 ends up with kind 5, which picks the icon and also the fallback
    // name below.
    int kind = IntOf (gui->GetParameter (kParam_FirstDrumKind + instrument));
    if (kind == 0)
        kind = instrument + 1; // kind-less instruments show the icons of kinds 1 to 16 by position
    icon->SetInstrument (instrument);
    icon->SetPreset (preset);
    icon->UpdateIcon (kind, 1.0f);
    juce::String name = vekPreset->GetInstrumentAttribute (instrument, "Drum_name");
    if (name.isEmpty())
        name = vekPreset->GetName() + " " + kit::GetDrumShortName (kind);
    nameButton->setButtonText (name);
    // The layout depends on the instrument index and the icon's width, so it is redone although
    // the strip's own size is unchanged.
    resized();
}

// The flag starts as true, so a first call with true returns at once; the constructor has already
// coloured the labels for that state.
void VekMiniDrumView::SetSelected (bool inOn)
{
    if (inOn == selected)
        return;
    selected = inOn;
    SetLabelColours();
    repaint();
}

void VekMiniDrumView::SetHighlighted (bool inOn)
{
    if (inOn == highlighted)
        return;
    highlighted = inOn;
    SetLabelColours();
    repaint();
}

void VekMiniDrumView::SetCompactLayout (bool inOn)
{
    compact = inOn;
    repaint();
}

void VekMiniDrumView::SetVolumeKnob (float inValue) { volumeKnob->SetNormalisedValue (inValue); }
void VekMiniDrumView::SetPanKnob (float inValue) { panKnob->SetNormalisedValue (inValue); }

void VekMiniDrumView::paint (juce::Graphics& g)
{
    // The four backgrounds (normal, selected, compact, compact selected).
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setOpacity (highlighted ? 0.7f : 1.0f);
    g.setColour (PaletteColour (Palette::drumStripGroundColourId));
    g.fillRoundedRectangle (area, compact ? 3.0f : 5.0f);
    const juce::Colour top = selected ? PaletteColour (Palette::drumStripSelectedTopColourId) : PaletteColour (Palette::kitPanelTopColourId);
    const juce::Colour bottom = selected ? PaletteColour (Palette::drumStripSelectedBottomColourId) : PaletteColour (Palette::drumStripBottomColourId);
    g.setGradientFill (juce::ColourGradient (top.withMultipliedAlpha (highlighted ? 0.7f : 1.0f), 0.0f, 0.0f,
                                             bottom.withMultipliedAlpha (highlighted ? 0.7f : 1.0f), 0.0f, area.getBottom(), false));
    g.fillRoundedRectangle (area, compact ? 3.0f : 5.0f);
    g.setColour ((selected ? kOrange.withAlpha (0.7f) : PaletteColour (Palette::kitCaptionColourId)).withMultipliedAlpha (highlighted ? 0.7f : 1.0f));
    g.drawRoundedRectangle (area, compact ? 3.0f : 5.0f, 1.0f);
}

void VekMiniDrumView::resized()
{
    const int w = getWidth();
    const int k = panKnob->getHeight();
    // Indices 0, 3, 4, 7 and so on get both knobs one pixel higher than the others.
    const int f = (instrument % 4 == 0 || instrument % 4 == 3) ? 1 : 0;
    // The header row: type on the left, number and category on the right,
    // inside the strip so that nothing is cut off.
    typeLabel->setBounds (4, 1, 70, 12);
    // At the constructor's width of 179, w / 2 is 89, so the number starts at 95 and the category
    // runs from 117 to 174.
    numberLabel->setBounds (w / 2 + 6, 1, 24, 12);
    categoryLabel->setBounds (w / 2 + 28, 1, w / 2 - 32, 12);
    nameButton->setBounds (3, 12, w - 28, 18);
    editSwitch->setTopLeftPosition (w - 21, 14);
    if (icon->getWidth() == 34)
        icon->setBounds (6, k + 3, 34, 34);
    else
        icon->setBounds (7, k + 4, 32, 32);
    panKnob->setTopLeftPosition (60, k - f + 3);
    panLabel->setBounds (58, k + 27, 40, 20);
    volumeKnob->setTopLeftPosition (panKnob->getWidth() + 70, k - f + 3);
    volumeLabel->setBounds (panKnob->getWidth() + 68, k + 27, 40, 20);
    // Chained to the edit switch: that one sits at 14 and is 17 high, so mute starts at 36 and
    // solo at 57, ending at 74 within the 80 pixels.
    muteButton->setTopLeftPosition (editSwitch->getX(), editSwitch->getBottom() + 5);
    soloButton->setTopLeftPosition (muteButton->getX(), muteButton->getBottom() + 4);
}

void VekMiniDrumView::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == icon.get())
    {
        // Releasing the icon after a press (not a drag) selects the instrument.
        const bool dragged = iconDragged;
        // The flag is copied before it is cleared, so one drag suppresses exactly one selection.
        iconDragged = false;
        if (! dragged)
            section::Set (gui, kParam_CurrentInstrument, CurrentInstrumentToValue (instrument));
        return;
    }
    // Only a release that began on the bare strip counts as a request to edit.
    if (e.eventComponent != this || e.originalComponent != this)
        return;
    if (listener != nullptr)
        listener->EditInstrument (instrument, true);
    // Set without notification, since a click message would reach buttonClicked and call
    // EditInstrument a second time.
    editSwitch->setToggleState (true, juce::dontSendNotification);
}

void VekMiniDrumView::buttonClicked (juce::Button* inButton)
{
    if (inButton == icon.get())
    {
        // A height of at least 1 avoids a division by zero, and y is clamped because the pointer
        // may lie outside the icon. With a height of 34, y 0 gives 127, y 17 gives 63 and y 34
        // gives 0.
        const int h = juce::jmax (1, icon->getHeight());
        const int y = juce::jlimit (0, h, icon->getMouseXYRelative().y);
        const int velocity = static_cast<int> (static_cast<double> (h - y) / h * 127.0);
        section::Post (gui, kGuiMessage_PAD_HIT, { instrument, velocity }, true);
    }
    else if (inButton == nameButton.get())
    {
        // The open mode is written and the listener told before the message is posted, so both are
        // done by the time the browser is asked to open.
        section::Set (gui, kParam_BrowserOpenMode, 0.0f);
        if (listener != nullptr)
            listener->EditInstrument (instrument, true);
        section::Post (gui, kGuiMessage_OPEN_BROWSER, { instrument, 2 }, false);
    }
    else if (inButton == editSwitch.get())
    {
        // The switch toggles itself before it reports the click, so this is already the new state.
        if (listener != nullptr)
            listener->EditInstrument (instrument, editSwitch->getToggleState());
    }
}

void VekMiniDrumView::HandleFilterManagerEvent (int inCode, int, int, void*)
{
    // If the lock is refused the event is dropped, not retried. Once it is held, no branch below
    // returns early, so the release at the end is reached.
    if (filterManager == nullptr || ! filterManager->LockPresets (true))
        return;
    // The current preset is adopted whatever the code, and before the code is examined, so that
    // Refresh reads the new one.
    if (CorvanePreset* current = filterManager->GetCurrentPreset(); current != preset)
        preset = current;
    // Codes 1 and 4 go to the listener and do not refresh the strip from here.
    if (inCode == 1 || inCode == 4)
    {
        if (listener != nullptr)
            listener->InstrumentPresetChanged (instrument);
    }
    else if (inCode == 2 || inCode == 5 || inCode == 6 || inCode == 7 || inCode == 8 || inCode == 10)
        Refresh();
    filterManager->LockPresets (false);
}

void VekMiniDrumView::InstrumentDropped (int, int inSourceInstrument, int inDragMode)
{
    // An icon dropped on its own strip is ignored. Otherwise the message carries the source before
    // the target, and the target is this strip's instrument, not the first argument.
    if (inSourceInstrument == instrument)
        return;
    section::Post (gui, kGuiMessage_EXCHANGE_ITEMS, { inDragMode, 2, inSourceInstrument, instrument }, false);
}

void VekMiniDrumView::mouseDown (const juce::MouseEvent& e)
{
    // A new press forgets any earlier drag, so a plain press and release selects again.
    if (e.eventComponent == icon.get())
        iconDragged = false;
}

void VekMiniDrumView::DragStarted (bool inIsInstrument)
{
    // Falls between mouseDown and mouseUp. The flag is set for both kinds of drag, while the
    // listener hears of instrument drags alone.
    iconDragged = true;
    if (inIsInstrument && listener != nullptr)
        listener->SetDragSource (instrument);
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Implements the small controls of an effect panel: knobs, sliders, toggles, position switches,
 * and the preset combo and buttons. Those with an owner panel call it before handing the event to
 * their base class: value controls mark the preset as modified, the combo has its list refilled.
 * The position switch reports to a listener instead, passing its index, parameter id and new
 * position. Flat button faces are drawn into images at run time, while the knob takes embedded
 * art.
 */
#include "gui/editors/vek_effect_widgets.h"

#include "gui/editors/vek_effect_panel.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
ZuSwitchButton::ImageData Art (const char* inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName, size);
    return { data, size };
}
constexpr int kFxKnobSize = 35;
} // namespace

// Draws one button face. State 1 is mouse over, 2 down, 3 lit and 4 disabled; other values give
// the normal face.
juce::Image MakeFlatButtonImage (int inWidth, int inHeight, int inState, juce::Colour inLitColour)
{
    // Raised to at least 1 because a JUCE image needs a positive width and height.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, inWidth), juce::jmax (1, inHeight), true);
    juce::Graphics g (image);
    // The half-pixel inset puts the one-pixel outline on whole pixels instead of smearing it over
    // two.
    const auto area = image.getBounds().toFloat().reduced (0.5f);
    juce::Colour face = PaletteColour (Palette::effectKeyColourId);
    if (inState == 1)
        face = face.brighter (0.25f);
    else if (inState == 2)
        face = inLitColour.darker (0.3f);
    else if (inState == 3)
        face = inLitColour;
    else if (inState == 4)
        face = PaletteColour (Palette::effectKeyDisabledColourId);
    g.setGradientFill (juce::ColourGradient (face.brighter (0.2f), 0.0f, 0.0f, face.darker (0.2f), 0.0f,
                                             static_cast<float> (inHeight), false));
    g.fillRoundedRectangle (area, 2.5f);
    g.setColour (kPaleBlueColour.withAlpha (inState == 4 ? 0.3f : 0.7f));
    g.drawRoundedRectangle (area, 2.5f, 1.0f);
    return image;
}

FlatButtonImages::FlatButtonImages (int inWidth, int inHeight, juce::Colour inLitColour)
{
    // off normal, off over, off down, off disabled, on normal, on over, on down, on disabled
    constexpr int kStates[8] = { 0, 1, 2, 4, 3, 3, 2, 4 };
    // Entries 4 and 5 both use state 3, so a lit button does not change under the mouse. Both
    // disabled entries share state 4 and look the same on or off.
    for (int i = 0; i < 8; ++i)
    {
        images[i] = MakeFlatButtonImage (inWidth, inHeight, kStates[i], inLitColour);
        // Points at this object's own image, so the pointer is good only while this object lives.
        pointers[i] = &images[i];
    }
}

// --- knobs and sliders ---------------------------------------------------------

VekFXKnob::VekFXKnob (ZuGuiInterface* inGui, int inIndex, VekFxPanel* inOwner)
    : VekMixerKnob (inGui, -1, Art ("tb_click_knob").data, Art ("tb_click_knob").size, -1, false), index (inIndex),
      owner (inOwner)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSize (kFxKnobSize, kFxKnobSize);
}

// The start of a drag is enough to mark the preset, even if the value ends where it began. Setting
// the value from code starts no drag and so leaves the mark alone.
void VekFXKnob::sliderDragStarted (juce::Slider* inSlider)
{
    if (owner != nullptr)
        owner->MarkPresetModified();
    VekMixerKnob::sliderDragStarted (inSlider);
}

VekFXSlider::VekFXSlider (ZuGuiInterface* inGui, int inIndex, VekFxPanel* inOwner)
    : VekFxDryWetSlider (inGui), index (inIndex), owner (inOwner)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

void VekFXSlider::sliderDragStarted (juce::Slider* inSlider)
{
    if (owner != nullptr)
        owner->MarkPresetModified();
    VekFxDryWetSlider::sliderDragStarted (inSlider);
}

// Only a release inside the enabled button counts, as dragging off cancels the click. The mark is
// set first because the base mouseUp is where a JUCE button sends its click.
void VekFxToggleButton::mouseUp (const juce::MouseEvent& e)
{
    if (owner != nullptr && isEnabled() && getLocalBounds().contains (e.getPosition()))
        owner->MarkPresetModified();
    VekToggleButton::mouseUp (e);
}

// --- switch --------------------------------------------------------------------

VekTwoOrThreeOrFourValueSwitch::VekTwoOrThreeOrFourValueSwitch (VekTwoOrThreeOrFourValueSwitchListener* inListener,
                                                                int inIndex, int inPositions, bool inVertical)
    : listener (inListener), index (inIndex), positions (juce::jlimit (2, 4, inPositions)), vertical (inVertical)
{
    // Three and four positions always stand upright; the vertical flag matters for two only.
    if (positions == 4)
        setSize (17, 65);
    else if (positions == 3)
        setSize (17, 47);
    else if (vertical)
        setSize (17, 32);
    else
        setSize (32, 17);
}

// Does not call the listener, so showing a value from code cannot come back as a user change. It
// also works on a disabled switch.
void VekTwoOrThreeOrFourValueSwitch::SetPosition (int inPosition)
{
    position = juce::jlimit (0, positions - 1, inPosition);
    repaint();
}

int VekTwoOrThreeOrFourValueSwitch::PositionAt (juce::Point<int> inPoint) const
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float x = static_cast<float> (inPoint.x), y = static_cast<float> (inPoint.y);
    // Drags can leave the switch, so y is limited at both ends. At height 65 a cell is 16.25 high,
    // and y = 40 gives 2.46, hence position 2.
    if (positions == 4)
        return juce::jlimit (0, 3, static_cast<int> (std::max (y, 0.0f) / (h * 0.25f)));
    if (positions == 3)
    {
        // Both borders belong to the middle. At height 47 they lie at 15.67 and 31.33, so y = 15
        // gives 0, 16 to 31 give 1, and 32 gives 2.
        if (y >= h / 3.0f && y <= 2.0f * h / 3.0f)
            return 1;
        return y > 2.0f * h / 3.0f ? 2 : 0;
    }
    // A vertical pair counts from the bottom up, unlike the taller switches: at height 32, y = 15
    // gives 1 and y = 16 gives 0.
    if (vertical)
        return y < h / 2.0f ? 1 : 0;
    return x >= w / 2.0f ? 1 : 0;
}

// Serves both press and drag. The listener is called on each event, even when the position is
// unchanged, so it must bear repeats.
void VekTwoOrThreeOrFourValueSwitch::Press (juce::Point<int> inPoint)
{
    if (! isEnabled())
        return;
    position = PositionAt (inPoint);
    repaint();
    if (listener != nullptr)
        listener->SwitchValueChanged (index, parameterId, position);
}

void VekTwoOrThreeOrFourValueSwitch::mouseDown (const juce::MouseEvent& e) { Press (e.getPosition()); }
void VekTwoOrThreeOrFourValueSwitch::mouseDrag (const juce::MouseEvent& e) { Press (e.getPosition()); }

void VekTwoOrThreeOrFourValueSwitch::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (PaletteColour (Palette::effectWidgetGroundColourId));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (kPaleBlueColour.withAlpha (isEnabled() ? 0.8f : 0.3f));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    // The knob sits on the selected position: top = 0 for 3 and 4 positions,
    // the upper half = 1 for a vertical pair, the right half = 1 for a row.
    juce::Rectangle<float> knob;
    if (positions >= 3)
    {
        // Has to mirror PositionAt, or the knob would sit away from the clicked cell. At height 47
        // with three positions the inset area is 46 high and a cell 15.33, so position 2 starts at
        // 0.5 + 30.67 + 1 = 32.17.
        const float cell = area.getHeight() / static_cast<float> (positions);
        knob = { area.getX() + 2.0f, area.getY() + cell * static_cast<float> (position) + 1.0f, area.getWidth() - 4.0f, cell - 2.0f };
    }
    else if (vertical)
    {
        const float cell = area.getHeight() / 2.0f;
        knob = { area.getX() + 2.0f, area.getY() + (position == 1 ? 0.0f : cell) + 1.0f, area.getWidth() - 4.0f, cell - 2.0f };
    }
    else
    {
        const float cell = area.getWidth() / 2.0f;
        knob = { area.getX() + (position == 1 ? cell : 0.0f) + 1.0f, area.getY() + 2.0f, cell - 2.0f, area.getHeight() - 4.0f };
    }
    g.setColour (isEnabled() ? kOrangeColour : kSilverColour);
    g.fillRoundedRectangle (knob, 2.0f);
}

// --- preset combo and buttons --------------------------------------------------

void VekPresetCombo::mouseDown (const juce::MouseEvent& e)
{
    // Refilled before the base class handles the press that opens the popup, so the popup shows
    // the new list.
    if (owner != nullptr && isEnabled())
        owner->FillPresetList();
    juce::ComboBox::mouseDown (e);
}

VekPresetFxButton::VekPresetFxButton (const juce::String& inName)
    : VekSwitchButton (inName, FlatButtonImages (33, 17, kSkyBlueColour).pointers)
{
    setName (inName);
    setButtonText (inName);
    // Clicking must not flip the on state: this button triggers an action and holds no value.
    setClickingTogglesState (false);
}

// The caption is drawn last, over the button images, and may be squeezed to 70 percent of its
// width to fit one line.
void VekPresetFxButton::paintOverChildren (juce::Graphics& g)
{
    g.setColour (isEnabled() ? PaletteColour (Palette::darkInkColourId) : PaletteColour (Palette::darkGreyColourId));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

// Draws nothing until the mouse is over it, then just an outline, so whatever lies beneath stays
// visible.
void VeInvisibleButton::paintButton (juce::Graphics& g, bool inOver, bool)
{
    if (! inOver)
        return;
    g.setColour (kPaleBlueColour);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 3.0f, 1.0f);
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Turns touches on an XY area into parameter changes, and parameter changes back into a moving
 * dot, for a row of selectable pads. A mouse position goes from the area through SetPosition to
 * SendPadPosition, which picks the target parameters from currentMode; incoming changes enter
 * through ParameterChanged and move the dot without sending anything back. While the button of the
 * shown pad is held, the same area becomes a grid for choosing the pad's type. The area, the
 * buttons and the edit panel share the section's state, chiefly currentPad, currentMode, heldPad,
 * typeIndex and touching. Labels are drawn into an overlay image that paint just copies, so a
 * state change needs DrawAxisLabels before repaint. The two derived sections supply the layout,
 * and the second one adds pads 3 to 5.
 */
#include "gui/editor/vek_live_pad_section.h"

#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_section_support.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_widgets.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kLivePadBlock = 1173;
// Drives two timers: the area's, which fades the trail, and the section's, which repaints while
// that fade runs.
constexpr int kFadeMs = 200;
const juce::Colour kFrameColour (Palette::Default (Palette::livePadFrameColourId));
const juce::Colour kGridLineColour (Palette::Default (Palette::livePadGridLineColourId));
const juce::Colour kHighlight (Palette::Default (Palette::accentColourId));

// Slicer effects: the code (parameter 111 x 32) of each type index.
constexpr int kSlicerCodes[7] = { 0, 1, 2, 4, 8, 16, 32 };
// These name tables are indexed by type index, so their order must match the parameter steps and,
// for the slicer, kSlicerCodes. The short names go into the grid cells and the long ones into the
// help list; kSlicerDisplay is the caption below the area.
const char* const kFilterShort[8] = { "LPF", "BPF", "HPF", "OB-L", "OB-B", "OB-H", "MMF1", "MMF2" };
const char* const kFilterLong[8] = { "Low pass", "Band pass", "High pass", "OB LPF", "OB BPF", "OB HPF", "OB MMF1", "OB MMF2" };
const char* const kSlicerShort[7] = { "Rpeat", "Tape", "Rev", "Strb", "Pan", "Mix", "Bit" };
const char* const kSlicerLong[7] = { "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat Mix", "BitCrusher" };
const char* const kSlicerDisplay[7] = { "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat mixed", "Bit Crusher" };
const char* const kRollerShort[4] = { "Roll", "MP1", "MP2", "MP3" };
const char* const kRollerLong[4] = { "Roller", "Cut/Res", "Aux1/Aux2", "Vol/Pan" };

// The slicer type index of a parameter-111 value; -1 for a code outside the table.
int SlicerIndexOf (float inValue)
{
    // Rounding a NaN or an infinity to an integer has no defined result, so such values count as
    // unknown.
    if (! std::isfinite (inValue))
        return -1;
    // A value of 0.25 gives code 8, which is index 4; 1.0 gives 32, index 6. A code between the
    // powers of two, such as 3, is not found.
    const int code = static_cast<int> (std::lround (inValue * 32.0f));
    for (int i = 0; i < 7; ++i)
        if (kSlicerCodes[i] == code)
            return i;
    return -1;
}

// Rounds and clamps a scaled parameter so that it can index a table. A value that is not finite
// gives the low bound, and the clamp is done on the long result, before the narrowing to int.
int NearestInt (float inValue, int inLow, int inHigh)
{
    if (! std::isfinite (inValue))
        return inLow;
    return static_cast<int> (juce::jlimit<long> (inLow, inHigh, std::lround (inValue)));
}

juce::Colour Brighter (juce::Colour inColour, float inAmount)
{
    // Shrinks the distance to white by the factor 1 + amount: with 0.4 a channel of 155 is 100
    // away from 255, then about 71, which gives 183. A full channel stays at 255, and alpha is
    // kept.
    auto channel = [inAmount] (juce::uint8 c) {
        return static_cast<juce::uint8> (255.0f - (255.0f - static_cast<float> (c)) / (1.0f + inAmount));
    };
    return juce::Colour (channel (inColour.getRed()), channel (inColour.getGreen()), channel (inColour.getBlue()), inColour.getAlpha());
}

juce::Font SkinFont (float inHeight, bool inBold = false)
{
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font();
    font.setHeight (inHeight);
    font.setBold (inBold);
    return font;
}

juce::Colour SkinColour()
{
    return VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinColour() : PaletteColour (Palette::lightInkColourId);
}

// The image row of each pad, and the help images' rows of pads 0-2.
constexpr int kPadImages[6] = { kImage_FilterPad, kImage_SlicerPad, kImage_RollerPad,
                                kImage_InstrumentFilterPad, kImage_SendPad, kImage_PanLevelPad };
constexpr int kHelpImages[3] = { kImage_FilterPadHelp, kImage_SlicerPadHelp, kImage_RollerPadHelp };

// Pads 3 to 5 have no help images, so they get their normal ones even when help is asked for.
std::array<int, 8> PadImageIds (int inPad, bool inHelp)
{
    return section::KeyButtonImages (inHelp && inPad < 3 ? kHelpImages[inPad] : kPadImages[inPad]);
}
} // namespace

//==============================================================================
VekLivePadSection::VekLivePadArea::VekLivePadArea (VekLivePadSection& inSection, ZuGuiInterface* inGui)
    : owner (inSection), gui (inGui)
{
    setSize (119, 72);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    ResetTrail (0);
    startTimer (kFadeMs);
}

// True while the held pad is the one on display. In that state positions choose a type, and no
// trail is drawn.
bool VekLivePadSection::VekLivePadArea::ShowsTypeGrid() const { return owner.heldPad >= 0 && owner.heldPad == mode; }

// Pad 0 uses eight types with fewer colours: types 0 to 2 take entries 0 to 2, types 3 to 5 take
// the same entries brightened, and 6 and 7 take entries 3 and 4. Mode 1 falls to the transparent
// default because it paints cells, not a trail.
juce::Colour VekLivePadSection::VekLivePadArea::GetTrailColour() const
{
    auto filter = [] (int i) { return juce::Colour (kLivePadFilterColours[i]); };
    switch (mode)
    {
        case 0:
        {
            const int t = NearestInt (7.0f * gui->GetParameter (kParam_MasterFilterType), 0, 7);
            if (t <= 2)
                return filter (t);
            if (t <= 5)
                return Brighter (filter (t - 3), 0.4f);
            return filter (t - 3);
        }
        case 2: return juce::Colour (kLivePadRollerColours[NearestInt (static_cast<float> (owner.RollerTypes()) * gui->GetParameter (kParam_RollerEffect), 0, 3)]);
        case 3: case 4: case 5: return Brighter (filter (mode - 3), 0.4f);
        default: return juce::Colours::transparentBlack;
    }
}

// Switches the mode and drops the old trail by making a new transparent image. The size is at
// least 1 by 1, since an area without a size yet must still give a valid image.
void VekLivePadSection::VekLivePadArea::ResetTrail (int inMode)
{
    mode = inMode;
    trail = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
}

// The trail is drawn in pixels of the current size, so the image has to be rebuilt with the area.
void VekLivePadSection::VekLivePadArea::resized() { ResetTrail (mode); }

void VekLivePadSection::VekLivePadArea::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // The touch has to begin before the first position is sent: SetTouched opens a host gesture
    // just while touching is set.
    owner.OnPadTouch (false, true);
    HandleMousePosition (e);
}

void VekLivePadSection::VekLivePadArea::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        HandleMousePosition (e);
}

void VekLivePadSection::VekLivePadArea::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown())
        return;
    // The last position goes out before the release, so it still belongs to the open gestures that
    // OnPadTouch then ends.
    HandleMousePosition (e);
    owner.OnPadTouch (true, true);
}

// Converts a mouse position to 0 to 1 on both axes. Dragging outside the area is clamped, so the
// value stays at the edge instead of leaving the range.
void VekLivePadSection::VekLivePadArea::HandleMousePosition (const juce::MouseEvent& e)
{
    stopTimer();
    const float px = juce::jlimit (0.0f, 1.0f, e.position.x / static_cast<float> (juce::jmax (1, getWidth())));
    const float py = juce::jlimit (0.0f, 1.0f, e.position.y / static_cast<float> (juce::jmax (1, getHeight())));
    SetPosition (px, py, true);
}

// Moves the dot and draws the stroke towards it; coordinates run from 0 to 1 with y growing
// downwards. With inNotify false nothing is sent, which is what lets parameter feedback move the
// dot without writing the parameters again.
void VekLivePadSection::VekLivePadArea::SetPosition (float inX, float inY, bool inNotify)
{
    if (ShowsTypeGrid())
    {
        x = inX;
        y = inY;
        repaint();
        if (inNotify)
            owner.SendPadPosition();
        return;
    }
    const juce::Colour colour = GetTrailColour();
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    float thickness = 5.0f, alpha = 1.0f;
    // A stroke needs an earlier point. A stored coordinate of 0 or less counts as none, so the
    // movement then leaves just the dot.
    if (x > 0.0f && y > 0.0f)
    {
        // This is the squared distance, at most 2 for a jump across the diagonal, so thickness
        // stays between 3 and 5. A move from (0.2, 0.5) to (0.5, 0.9) gives 0.25: thickness 4.75
        // and alpha about 0.92.
        const float d = (inY - y) * (inY - y) + (inX - x) * (inX - x);
        if (d != 0.0f)
        {
            thickness = 5.0f - d;
            alpha = juce::jlimit (0.0f, 1.0f, 1.0f - d / 3.0f);
            // Older strokes are dimmed before the new one is added, so the newest part of the
            // trail is the strongest.
            trail.multiplyAllAlphas (0.8f);
            juce::Graphics g (trail);
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.drawLine (w * x, h * y, w * inX, h * inY, thickness);
        }
    }
    {
        juce::Graphics g (trail);
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillEllipse (w * inX - thickness / 2.0f, h * inY - thickness / 2.0f, thickness, thickness);
    }
    x = inX;
    y = inY;
    // Restarting the timer on every movement outside the grid delays the next fade step until 200
    // ms have passed without one.
    startTimer (kFadeMs);
    repaint();
    if (inNotify)
        owner.SendPadPosition();
}

// Storing the target first makes the distance in SetPosition zero, so no stroke is drawn from the
// old place to the new one.
void VekLivePadSection::VekLivePadArea::JumpTo (float inX, float inY)
{
    x = inX;
    y = inY;
    SetPosition (inX, inY, false);
}

void VekLivePadSection::VekLivePadArea::timerCallback()
{
    if (fade < 0.1f)
    {
        // Faded out: the trail is cleared and the timer rests until the next movement.
        trail.clear (trail.getBounds());
        repaint();
        fade = 1.0f;
        stopTimer();
        return;
    }
    fade *= 0.8f;
    trail.multiplyAllAlphas (0.8f);
    // Roller type 0 shows cells instead of a trail, so it gets no dot; the other roller types do.
    const bool rollerTrail = mode == 2 && NearestInt (static_cast<float> (owner.RollerTypes()) * gui->GetParameter (kParam_RollerEffect), 0, 3) != 0;
    if (mode == 0 || rollerTrail || (mode >= 3 && mode <= 5))
    {
        const juce::Colour colour = mode == 0 ? juce::Colour (kLivePadFilterColours[NearestInt (7.0f * gui->GetParameter (kParam_MasterFilterType), 0, 7)])
                                              : GetTrailColour();
        juce::Graphics g (trail);
        g.setColour (colour);
        // The dot is drawn again after the dimming, so the current position stays at full strength
        // while the trail behind it fades. The lower limit of 0 keeps it from being cut off at the
        // left and top edges.
        g.fillEllipse (juce::jmax (0.0f, static_cast<float> (getWidth()) * x - 2.5f),
                       juce::jmax (0.0f, static_cast<float> (getHeight()) * y - 2.5f), 5.0f, 5.0f);
    }
    repaint();
}

// Draws two rows of inColumns cells and fills the one under the current position. Negative
// coordinates mean no position, and then the lines and frame are drawn alone.
void VekLivePadSection::VekLivePadArea::PaintCellGrid (juce::Graphics& g, int inColumns, juce::Colour inColour)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (kGridLineColour.withAlpha (0.2f));
    for (int i = 1; i < inColumns; ++i)
    {
        // Truncating to whole pixels keeps the lines sharp. At a width of 119 with three columns
        // they fall at 40 and 78.
        const float gx = static_cast<float> (static_cast<int> (static_cast<float> (i) / static_cast<float> (inColumns) * static_cast<float> (w - 4)) + 2);
        g.drawLine (gx, 1.0f, gx, static_cast<float> (h - 1));
    }
    const float middle = static_cast<float> (h - 2) / 2.0f;
    g.drawLine (1.0f, middle, static_cast<float> (w - 1), middle);
    g.setColour (kFrameColour);
    g.drawRect (1, 1, w - 2, h - 2, 1);
    if (x < 0.0f || y < 0.0f)
        return;
    // At the right edge x is 1, which would give a column past the last one.
    const int column = juce::jmin (static_cast<int> (x * static_cast<float> (inColumns)), inColumns - 1);
    const float cellWidth = static_cast<float> (w - 4) / static_cast<float> (inColumns);
    // Both forms come to the same height, 33 pixels for an area 72 high. The lower row gets one
    // more pixel below, as its top starts just under the middle line.
    const float cellHeight = inColumns == 3 ? static_cast<float> (h - 4) / 2.0f - 1.0f : static_cast<float> (h - 6) / 2.0f;
    // Exactly 0.5 belongs to the upper row. SendPadPosition splits the slicer and type cells at
    // the same point, so the filled cell is the one that was sent.
    const bool lower = y > 0.5f;
    const float top = lower ? middle + 1.0f : 2.0f;
    g.setColour (inColour.withAlpha (0.5f));
    g.fillRect (2.0f + static_cast<float> (column) * cellWidth, top, cellWidth - 1.0f, cellHeight + (lower ? 1.0f : 0.0f));
}

void VekLivePadSection::VekLivePadArea::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (ShowsTypeGrid())
    {
        g.setColour (kFrameColour);
        g.drawRect (1, 1, w - 2, h - 2, 1);
        // While the button is merely held, the highlight shows the type that a further click would
        // select, so it runs one ahead of typeIndex and wraps to 0 after the last. Once the
        // pointer is dragged into the area, it shows the type under the pointer.
        int d = owner.typeIndex + (owner.draggingFromPad ? 0 : 1);
        if (d >= owner.GetTypeCount (mode))
            d = 0;
        if (owner.GetTypeLabel (mode, d, false).isNotEmpty())
        {
            // The same arithmetic as in DrawTypeGrid, so that the highlight covers the label's
            // cell; change both together. With 119 by 72 pixels, type 5 is in column 1 of the
            // lower row, at 35, 48.
            const int cellX = w / 8 - 8 + (d % 4) * w / 4, cellY = h / 4 - 6 + (d > 3 ? h / 2 : 0);
            g.setColour (kHighlight.withAlpha (0.5f));
            g.fillRect (cellX, cellY, 22, 12);
        }
        return;
    }
    if (mode == 1)
    {
        // A code outside the table is painted in the colour of the first effect, since -1 cannot
        // index the table.
        const int effect = juce::jmax (0, SlicerIndexOf (gui->GetParameter (kParam_SlicerEffect)));
        PaintCellGrid (g, 3, juce::Colour (kLivePadSlicerColours[effect]));
        return;
    }
    if (mode == 2 && NearestInt (static_cast<float> (owner.RollerTypes()) * gui->GetParameter (kParam_RollerEffect), 0, 3) == 0)
    {
        PaintCellGrid (g, 4, kHighlight);
        return;
    }
    g.drawImageAt (trail, 0, 0);
    g.setColour (kFrameColour);
    g.drawRect (1, 1, w - 2, h - 2, 1);
}

//==============================================================================
VekLivePadSection::VekLivePadEdit::VekLivePadEdit (VekLivePadSection& inSection) : owner (inSection)
{
    // A combo box uses id 0 for no selection, so the ids are the type index plus one. ShowPad adds
    // the one and comboBoxChanged takes it off again.
    type.addItem ("Master FX 1", 1);
    type.addItem ("Master FX 2", 2);
    type.addItem ("Master Filter", 3);
    typeLabel.attachToComponent (&type, true);
    xLabel.attachToComponent (&xAxis, true);
    yLabel.attachToComponent (&yAxis, true);
    latch.setRadioGroupId (1);
    touch.setRadioGroupId (1);
    touch.setToggleState (true, juce::dontSendNotification);
    close = std::make_unique<VekCloseButton> (PaletteColour (Palette::lightInkColourId));
    for (juce::Component* c : { (juce::Component*) &type, (juce::Component*) &xAxis, (juce::Component*) &yAxis, (juce::Component*) &latch,
                                (juce::Component*) &touch, (juce::Component*) close.get() })
        addAndMakeVisible (c);
    type.addListener (this);
    xAxis.addListener (this);
    yAxis.addListener (this);
    close->addListener (this);
}

void VekLivePadSection::VekLivePadEdit::resized()
{
    const int w = getWidth();
    close->setTopLeftPosition (w - 15, 5);
    type.setBounds (w / 4 + 5, 5, w / 2 - 10, 20);
    xAxis.setBounds (w / 2 + 5, 30, w / 2 - 10, 15);
    yAxis.setBounds (w / 2 + 5, 50, w / 2 - 10, 15);
    latch.setBounds (5, 70, w - 10, 15);
    touch.setBounds (5, 90, w - 10, 15);
}

void VekLivePadSection::VekLivePadEdit::paint (juce::Graphics& g) { g.fillAll (kNightBlueColour); }

// Loads the panel from the pad's state. All changes are made without notification, because
// comboBoxChanged would otherwise write them into the pad's entry and apply the pad again.
void VekLivePadSection::VekLivePadEdit::ShowPad (int inPad, bool inLatched, int inXParam, int inYParam)
{
    xAxis.setSelectedId (0, juce::dontSendNotification);
    yAxis.setSelectedId (0, juce::dontSendNotification);
    xAxis.setEnabled (false);
    yAxis.setEnabled (false);
    (inLatched ? latch : touch).setToggleState (true, juce::dontSendNotification);
    type.setSelectedId (inPad + 1, juce::dontSendNotification);
    if (xAxis.isVisible() && yAxis.isVisible())
    {
        if (inXParam > 0)
        {
            xAxis.setSelectedId (inXParam, juce::dontSendNotification);
            // The parameter chosen for one axis is disabled in the other box, so both axes cannot
            // be given the same one.
            yAxis.setItemEnabled (inXParam, false);
        }
        if (inYParam > 0)
        {
            yAxis.setSelectedId (inYParam, juce::dontSendNotification);
            xAxis.setItemEnabled (inYParam, false);
        }
    }
}

void VekLivePadSection::VekLivePadEdit::comboBoxChanged (juce::ComboBox* inBox)
{
    if (inBox == &xAxis)
    {
        yAxis.setItemEnabled (xAxis.getSelectedId(), false);
        owner.WritePadEntryWord (2, xAxis.getSelectedId() - 1);
    }
    else if (inBox == &yAxis)
    {
        xAxis.setItemEnabled (yAxis.getSelectedId(), false);
        owner.WritePadEntryWord (3, yAxis.getSelectedId() - 1);
    }
    else if (inBox == &type)
        owner.WritePadEntryWord (1, type.getSelectedId() - 1);
    // Applying the pad again reads the stored entry back, so the section's axis fields pick up the
    // word just written.
    owner.ApplyPadSelection (owner.currentPad, true, true);
}

void VekLivePadSection::VekLivePadEdit::buttonClicked (juce::Button* inButton)
{
    if (inButton == close.get())
        setVisible (false);
}

//==============================================================================
VekLivePadSection::VekLivePadButton::VekLivePadButton (VekLivePadSection& inSection, int inPad, const juce::Image* const (&inImages)[8])
    : VekSwitchButton ("Live Pad " + juce::String (inPad + 1), inImages), owner (inSection), pad (inPad)
{
}

// The event must already be relative to the area; the callers convert it with getEventRelativeTo.
bool VekLivePadSection::VekLivePadButton::InArea (const juce::MouseEvent& inEventInArea) const
{
    return owner.area->getLocalBounds().contains (inEventInArea.getPosition());
}

void VekLivePadSection::VekLivePadButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        const bool latched = owner.gui->GetParameter (kParam_FirstLivePadMode + pad) > 0.0f;
        juce::PopupMenu menu;
        menu.addItem (1, latched ? "Touch" : "Latch");
        // The menu answers later, when the section may be gone, so the callback holds a safe
        // pointer and its own copies of the pad index and the old latch state. It does not touch
        // the button.
        juce::Component::SafePointer<VekLivePadSection> section (&owner);
        const int index = pad;
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [section, latched, index] (int inChoice) {
            if (section != nullptr && inChoice == 1)
                section->SetPadLatch (! latched, index);
        });
        return;
    }
    VekSwitchButton::mouseDown (e);
    section::Set (owner.gui, kParam_HeldLivePad, static_cast<float> (pad));
    // Just the pad on display turns the area into its type grid. A press on another pad leaves the
    // area alone, and the click that follows selects that pad.
    if (pad == owner.currentMode)
    {
        owner.heldPad = pad;
        owner.DrawAxisLabels();
        owner.repaint();
    }
}

// Lets a press on the button slide into the area and choose a type there in one movement. The area
// sees these positions as its own, and as heldPad matches its mode they end up in SelectPadType.
void VekLivePadSection::VekLivePadButton::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    VekSwitchButton::mouseDrag (e);
    if (owner.heldPad < 0 || pad != owner.currentMode)
        return;
    const auto inArea = e.getEventRelativeTo (owner.area);
    if (InArea (inArea))
    {
        owner.draggingFromPad = true;
        owner.area->HandleMousePosition (inArea);
    }
    else
        owner.draggingFromPad = false;
}

void VekLivePadSection::VekLivePadButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    const auto inArea = e.getEventRelativeTo (owner.area);
    // The final position has to be handled while heldPad is still set. After it is cleared, the
    // same position would move the pad's parameters instead of choosing a type.
    if (owner.heldPad >= 0 && pad == owner.currentMode && InArea (inArea))
        owner.area->HandleMousePosition (inArea);
    owner.draggingFromPad = false;
    section::Set (owner.gui, kParam_HeldLivePad, -1.0f);
    owner.heldPad = -1;
    // Let go over the area, the press picked a type: no click.
    if (getLocalBounds().contains (e.getPosition()))
        VekSwitchButton::mouseUp (e);
    else
        setState (juce::Button::buttonNormal);
    owner.DrawAxisLabels();
    owner.repaint();
}

//==============================================================================
namespace {
// The constructor subscribes to exactly these ids, so a new case in ParameterChanged needs its id
// here too.
const int kListened[] = { kParam_SelectedLivePad, kParam_MasterFilterCutoff, kParam_MasterFilterResonance, kParam_ControllerTouch, kParam_SlicerSize, kParam_RollerRate, kParam_RollerGate, kParam_AlternateLook,
                          kParam_HelpDisplay, kParam_MasterFilterType, kParam_SlicerEffect, kParam_RollerEffect, kParam_HeldLivePad, kParam_RollerSwing, kParam_CurrentVolume, kParam_CurrentPan, kParam_CurrentCutoff,
                          kParam_CurrentResonance, kParam_CurrentSend1, kParam_CurrentSend2, 3845, 3846, 3847, 3848, 3849, 3850, kParam_MasterFilterBypass };
}

// Builds what both layouts share: the area, the first three pads and the hidden edit panel.
// Placing them is left to the derived constructors, since a call to a virtual method from here
// does not reach their overrides.
VekLivePadSection::VekLivePadSection (const VekPanelContext& inContext)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection ("Live Pad"),
      chunkManager (inContext.chunkManager)
{
    setSize (250, 108);
    area = new VekLivePadArea (*this, gui);
    addAndMakeVisible (area);
    for (int pad = 0; pad < 3; ++pad)
        AddPadButton (pad);
    edit = new VekLivePadEdit (*this);
    addChildComponent (edit);
    padButtons[0]->setToggleState (true, juce::dontSendNotification);
    typeIndex = juce::jmax (0, section::IntOf (gui, kParam_LivePadType));
    // The subscriptions are made last, as their callbacks use the area, the edit panel and the
    // buttons.
    parameterSubscription = ParameterSubscription (gui, this, kListened);
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
}

VekLivePadSection::~VekLivePadSection()
{
    // If the section goes away in the middle of a touch, the gestures it opened are still ended,
    // so that the host is not left with a begin that has no end.
    for (auto& g : openGestures)
        gui->EndGesture (g, gui->GetParameter (g), false);
}

void VekLivePadSection::AddPadButton (int inPad)
{
    section::ButtonImages images (gui, PadImageIds (inPad, gui->GetParameter (kParam_HelpDisplay) != 0.0f));
    auto* button = new VekLivePadButton (*this, inPad, images.pointers);
    // A click must not flip the button by itself; its lit state is set by SelectPad, Refresh and
    // the kernel's light events.
    button->setClickingTogglesState (false);
    button->addListener (this);
    addAndMakeVisible (button);
    padButtons[static_cast<size_t> (inPad)] = button;
    selected[static_cast<size_t> (inPad)] = false;
}

// Returns null for an index outside the pad count, which HandleKernelEvent relies on when an event
// belongs to no pad.
VekLivePadSection::VekLivePadButton* VekLivePadSection::GetPadButton (int inPad)
{
    return inPad >= 0 && inPad < GetPadCount() ? padButtons[static_cast<size_t> (inPad)] : nullptr;
}

bool VekLivePadSection::IsPadSelected (int inPad) const
{
    return inPad >= 0 && inPad < GetPadCount() && selected[static_cast<size_t> (inPad)];
}

void VekLivePadSection::SetPadSelected (int inPad, bool inSelected)
{
    if (inPad >= 0 && inPad < GetPadCount())
        selected[static_cast<size_t> (inPad)] = inSelected;
}

void VekLivePadSection::GetPadAreaBounds (int& outX, int& outWidth, int& outY, int& outHeight) const
{
    outX = 0;
    outWidth = 50;
    outY = 50;
    outHeight = 50;
}

// At least 1, because callers divide by it and scale the effect parameter with it. The highest
// roller type index equals this number unless it is 1.
int VekLivePadSection::RollerTypes() const { return juce::jmax (1, gui->GetControllerSkinIndex()); }

int VekLivePadSection::GetTypeCount (int inMode) const
{
    switch (inMode)
    {
        case 0: return 8;
        case 1: return 7;
        // With a step count of 3 there are four types, 0 to 3. A count of 1 means a single type,
        // not two.
        case 2: return RollerTypes() == 1 ? 1 : RollerTypes() + 1;
        default: return 0;
    }
}

// An empty result means that there is no such type, and the drawing code then skips the cell or
// row. A roller with a single type has no label at all.
juce::String VekLivePadSection::GetTypeLabel (int inMode, int inIndex, bool inLong) const
{
    if (inIndex < 0)
        return {};
    if (inMode == 0 && inIndex < 8)
        return inLong ? kFilterLong[inIndex] : kFilterShort[inIndex];
    if (inMode == 1 && inIndex < 7)
        return inLong ? kSlicerLong[inIndex] : kSlicerShort[inIndex];
    if (inMode == 2 && inIndex < 4 && RollerTypes() != 1 && inIndex <= RollerTypes())
        return inLong ? kRollerLong[inIndex] : kRollerShort[inIndex];
    return {};
}

// Reads one pad's type and axis words from the project block. On failure the outputs are left
// untouched, so callers set their defaults beforehand. The lock is held until the words are copied
// out, because the pointer leads into shared project data.
bool VekLivePadSection::ReadPadEntry (int inPad, int& outType, int& outX, int& outY) const
{
    if (chunkManager == nullptr || inPad < 0 || inPad > 2)
        return false;
    const juce::ScopedLock lock (chunkManager->GetProjectLock());
    int size = 0;
    const uint8_t* block = chunkManager->GetBlock (0, kLivePadBlock, &size);
    // Entries are 12 bytes long and follow 12 leading bytes. Pad 1 starts at 24, with its type at
    // 26, x at 28 and y at 30, so the block must have at least 32 bytes.
    const int offset = 12 + 12 * inPad;
    if (block == nullptr || size < offset + 8)
        return false;
    // Words are little-endian and signed: the bytes FF FF read as -1. Of the type word just the
    // low byte is kept, so it comes out as 0 to 255.
    auto word = [block] (int inOffset) { return static_cast<int16_t> (block[inOffset] | (block[inOffset + 1] << 8)); };
    outType = word (offset + 2) & 0xFF;
    outX = word (offset + 4);
    outY = word (offset + 6);
    return true;
}

// Counterpart of ReadPadEntry for the current pad: word 1 is the type, 2 the x and 3 the y
// parameter. For pad 2 and word 3 the offset is 12 + 24 + 6 = 42, the same place the reader uses.
void VekLivePadSection::WritePadEntryWord (int inWord, int inValue)
{
    if (chunkManager == nullptr || currentPad < 0 || currentPad > 2 || inWord < 1 || inWord > 3)
        return;
    const juce::ScopedLock lock (chunkManager->GetProjectLock());
    int size = 0;
    uint8_t* block = chunkManager->GetBlock (0, kLivePadBlock, &size);
    const int offset = 12 + 12 * currentPad + 2 * inWord;
    if (block == nullptr || size < offset + 2)
        return;
    const auto word = static_cast<uint16_t> (static_cast<int16_t> (inValue));
    block[offset] = static_cast<uint8_t> (word & 0xFF);
    block[offset + 1] = static_cast<uint8_t> (word >> 8);
}

// Sends a value as part of the current touch. The first change of a host parameter opens its
// gesture, which already carries the value; later ones are plain changes. The id stays in
// openGestures until OnPadTouch or the destructor ends it, so a gesture is not begun twice.
void VekLivePadSection::SetTouched (int inId, float inValue, bool inNotify)
{
    const bool host = inId >= 0 && inId < kNumHostParameters;
    if (host && touching && std::find (openGestures.begin(), openGestures.end(), inId) == openGestures.end())
    {
        openGestures.push_back (inId);
        gui->BeginGesture (inId, inValue, inNotify);
        return;
    }
    gui->SetValue (inId, inValue, inNotify);
}

// Despite the name, the value is that of a bypass parameter: 0 switches the effect in and 1 takes
// it out. Pads from 3 up have no such parameter, and changes not made by the user send nothing.
void VekLivePadSection::SendPadEngaged (int inPad, float inValue, bool inByUser)
{
    if (! inByUser)
        return;
    const int ids[3] = { kParam_MasterFilterBypass, kParam_SlicerBypass, kParam_RollerBypass };
    if (inPad >= 0 && inPad < 3)
        section::Set (gui, ids[inPad], inValue);
}

// Handles a click as well as a selection that arrives as a parameter. A user's click first deals
// with latching: it releases a latched pad, or in pad mode 1 latches an unlatched one and stops
// there. Then a newly selected pad is applied, and a click on the pad already selected moves on to
// its next type.
void VekLivePadSection::SelectPad (int inPad, bool inByUser)
{
    if (inPad < 0 || inPad >= GetPadCount())
        return;
    // Read before the latch is changed below, so it still describes the pad as it was when
    // clicked. The later test uses it to keep a click that releases a latch from also changing the
    // type.
    const bool latched = gui->GetParameter (kParam_FirstLivePadMode + inPad) > 0.0f;
    const int padMode = section::IntOf (gui, kParam_PadMode);
    if (inByUser)
    {
        if (latched)
            SetPadLatch (false, inPad);
        else if (padMode == 1)
        {
            SetPadLatch (true, inPad);
            repaint();
            return;
        }
        else if (inPad > 2)
        {
            // For pads 3 to 5 the derived SetPadLatch sets the selected-pad parameter, and the
            // selection is then made by ParameterChanged with inByUser false.
            SetPadLatch (false, inPad);
            return;
        }
    }
    GetPadButton (inPad)->setToggleState (true, juce::dontSendNotification);
    const bool wasSelected = IsPadSelected (inPad);
    for (int i = 0; i < GetPadCount(); ++i)
        if (i != inPad)
        {
            GetPadButton (i)->setToggleState (false, juce::dontSendNotification);
            SetPadSelected (i, false);
        }
    if (! wasSelected || latched)
    {
        ApplyPadSelection (inPad, GetPadButton (inPad)->getToggleState(), inByUser);
        repaint();
        if (inByUser && inPad == 1)
            section::Set (gui, kParam_SlicerEffect, gui->GetParameter (kParam_SlicerEffect));
        return;
    }
    // A second click on the selected pad in touch mode cycles its type.
    if (inByUser)
    {
        if (inPad == 0)
        {
            // Steps through the eight types: 3/7 becomes 4/7, and after 7/7 it starts again at 0.
            int k = NearestInt (7.0f * gui->GetParameter (kParam_MasterFilterType), 0, 7) + 1;
            if (k > 7)
                k = 0;
            section::Set (gui, kParam_MasterFilterType, static_cast<float> (k) / 7.0f);
        }
        else if (inPad == 1)
        {
            const float v = gui->GetParameter (kParam_SlicerEffect);
            int c = std::isfinite (v) ? static_cast<int> (32.0f * v) : 0;
            // Follows the codes 0, 1, 2, 4, 8, 16, 32 by doubling. Zero needs its own step, as
            // doubling would not leave it, and 32 goes back to 0.
            c = c == 0 ? 1 : (2 * c > 32 ? 0 : 2 * c);
            section::Set (gui, kParam_SlicerEffect, static_cast<float> (c) / 32.0f);
            DrawAxisLabels();
        }
        else if (inPad == 2)
        {
            const int n = RollerTypes();
            float value = 0.0f;
            if (n != 1)
            {
                // With n = 3 the values run 0, 1/3, 2/3, 1 and back to 0. A single-type roller
                // stays at 0.
                int k = NearestInt (static_cast<float> (n) * gui->GetParameter (kParam_RollerEffect), 0, n) + 1;
                if (k > n)
                    k = 0;
                value = static_cast<float> (k) / static_cast<float> (n);
            }
            section::Set (gui, kParam_RollerEffect, value);
            DrawAxisLabels();
        }
    }
    repaint();
}

// Makes a pad current and brings the area, the edit panel, the bypass states and the labels in
// line with it. If the pad has no readable entry, xParam and yParam keep their former values.
void VekLivePadSection::ApplyPadSelection (int inPad, bool inButtonOn, bool inByUser)
{
    if (inPad < 0 || inPad >= GetPadCount())
        return;
    int type = inPad, storedX = -1, storedY = -1;
    if (inPad < 3 && ReadPadEntry (inPad, type, storedX, storedY))
    {
        xParam = storedX;
        yParam = storedY;
    }
    SetPadSelected (inPad, inButtonOn);
    currentPad = inPad;
    currentMode = inPad;
    area->ResetTrail (inPad);

    const float lastX = gui->GetParameter (kParam_FirstLivePadLastX + inPad), lastY = gui->GetParameter (kParam_FirstLivePadLastY + inPad);
    // Pads 0 and 3 to 5 store y growing upwards, while the area counts downwards: a stored 0.8 is
    // shown at 0.2. Pads 1 and 2 store the area's y as it is. SendPadPosition has to use the same
    // rule when it writes.
    const bool invertedY = inPad == 0 || inPad >= 3;
    area->JumpTo (lastX, invertedY ? 1.0f - lastY : lastY);
    area->repaint();

    const bool latched = gui->GetParameter (kParam_FirstLivePadMode + inPad) > 0.0f;
    edit->ShowPad (inPad, latched, xParam, yParam);

    for (int i = 0; i < GetPadCount(); ++i)
    {
        const bool touchMode = gui->GetParameter (kParam_FirstLivePadMode + i) == 0.0f;
        float value;
        // Latched pads are switched in (0) and pads in touch mode bypassed (1) until they are
        // touched. When the chosen pad is latched, its own state follows inButtonOn instead. With
        // pads 0 and 2 latched, pad 1 in touch mode and pad 0 chosen and on, the values are 0, 1,
        // 0.
        if (latched)
            value = i == inPad ? (inButtonOn ? 0.0f : 1.0f) : (touchMode ? 1.0f : 0.0f);
        else
            value = touchMode ? 1.0f : 0.0f;
        SendPadEngaged (i, value, inByUser);
    }
    DrawAxisLabels();
}

// Writes the area's position to whatever the current pad controls. The position is also saved per
// pad, which is where ApplyPadSelection finds it when the pad is selected again. Pads from 3 up
// are left to the derived class.
void VekLivePadSection::SendPadPosition()
{
    const float x = area->GetX(), y = area->GetY();
    const int pad = currentPad;
    if (pad < 0 || pad > 2)
        return;
    const float yStored = pad == 0 ? 1.0f - y : y;
    section::Set (gui, kParam_FirstLivePadLastX + pad, x);
    section::Set (gui, kParam_FirstLivePadLastY + pad, yStored);

    int type = pad, storedX = -1, storedY = -1;
    // The type in the pad's entry can make a pad act as another one, so the mode is taken from
    // there, provided that it is one of the three handled below.
    if (ReadPadEntry (pad, type, storedX, storedY) && type >= 0 && type <= 2)
    {
        currentMode = type;
        xParam = storedX;
        yParam = storedY;
    }
    if (heldPad >= 0 && heldPad == currentMode)
    {
        // Four columns and two rows: x 0.6 and y 0.7 give column 2 in the lower row, cell 6. The
        // limit of 3 catches x = 1.
        const int cell = juce::jmin (static_cast<int> (4.0f * x), 3) + (y > 0.5f ? 4 : 0);
        SelectPadType (cell, currentMode);
        return;
    }
    switch (currentMode)
    {
        case 0:
            SetTouched (kParam_MasterFilterCutoff, x, true);
            SetTouched (kParam_MasterFilterResonance, yStored, true);
            break;
        case 1:
        {
            const int column = juce::jmin (static_cast<int> (3.0f * x), 2);
            // The cells run clockwise, 0, 1, 2 along the top and 5, 4, 3 along the bottom. The
            // middle of the lower row is cell 4, sent as 0.8. ParameterChanged and the labels in
            // DrawAxisLabels depend on the same order.
            const int cell = yStored > 0.5f ? 5 - column : column;
            SetTouched (kParam_SlicerSize, static_cast<float> (cell) / 5.0f, false);
            break;
        }
        case 2:
        {
            const int k = NearestInt (static_cast<float> (RollerTypes()) * gui->GetParameter (kParam_RollerEffect), 0, 3);
            if (k == 0)
            {
                // The four columns stand for the rates 1, 2, 4 and 8: x = 0.6 gives 2.4, truncated
                // to 2, so the rate is 4. The right edge is pulled back into the last column.
                float q = 4.0f * x;
                if (q >= 4.0f)
                    q = 3.0f;
                gui->SetValue (kParam_RollerRate, static_cast<float> (1 << static_cast<int> (q)), false);
                gui->SetValue (kParam_RollerGate, yStored, false);
            }
            else if (k == 1)
            {
                section::Set (gui, kParam_CurrentCutoff, x);
                // The saved y of the roller pad grows downwards, so it is turned round here to
                // make the top of the area the high end. The same holds for the two branches
                // below.
                section::Set (gui, kParam_CurrentResonance, 1.0f - yStored);
            }
            else if (k == 2)
            {
                section::Set (gui, kParam_CurrentSend1, x);
                section::Set (gui, kParam_CurrentSend2, 1.0f - yStored);
            }
            else if (k == 3)
            {
                section::Set (gui, kParam_CurrentPan, x);
                section::Set (gui, kParam_CurrentVolume, 1.0f - yStored);
            }
            break;
        }
        default: break;
    }
}

// Takes a cell of the grid, 0 to 7, and sets the effect type it stands for. The slicer has seven
// types and the roller may have fewer than eight, so cells past the last type leave the effect as
// it is.
void VekLivePadSection::SelectPadType (int inCell, int inMode)
{
    typeIndex = inCell;
    section::Set (gui, kParam_LivePadType, static_cast<float> (inCell));
    if (inMode == 0)
        section::Set (gui, kParam_MasterFilterType, static_cast<float> (inCell) / 7.0f);
    else if (inMode == 1 && inCell >= 0 && inCell < 7)
        section::Set (gui, kParam_SlicerEffect, static_cast<float> (kSlicerCodes[inCell]) / 32.0f);
    else if (inMode == 2)
    {
        const int n = RollerTypes();
        // With a single roller type cell 1 passes the test as well, and the fixed 0 keeps the
        // effect on that one type.
        if (inCell < n + 1)
            section::Set (gui, kParam_RollerEffect, n == 1 ? 0.0f : static_cast<float> (inCell) / static_cast<float> (n));
    }
}

// A negative pad means the current one. Applying the pad again is needed just for the current pad,
// whose bypass state and edit panel depend on the latch.
void VekLivePadSection::SetPadLatch (bool inLatched, int inPad)
{
    const int pad = inPad < 0 ? currentPad : inPad;
    section::Set (gui, kParam_FirstLivePadMode + pad, inLatched ? 1.0f : 0.0f);
    if (pad == currentPad)
        ApplyPadSelection (pad, true, true);
}

// Starts or ends a touch, from the mouse or from the controller. In touch mode the effect is
// switched in for as long as the touch lasts; with latch on, the bypass is left alone.
void VekLivePadSection::OnPadTouch (bool inReleased, bool inByUser)
{
    stopTimer();
    if (! edit->IsLatchOn())
        SendPadEngaged (currentPad, inReleased ? 1.0f : 0.0f, inByUser);
    touching = ! inReleased;
    if (inReleased)
    {
        // The touch's gestures end with the values the host heard last.
        for (int id : openGestures)
            gui->EndGesture (id, gui->GetParameter (id));
        openGestures.clear();
        // The trail still fades after the release, so the section repaints until timerCallback
        // finds the area's timer at rest.
        startTimer (kFadeMs);
    }
    DrawAxisLabels();
    repaint();
}

void VekLivePadSection::timerCallback()
{
    repaint();
    // Nothing fades any more: no further repaints until the next touch.
    if (! area->isTimerRunning())
        stopTimer();
}

// Rebuilds the selection from the parameters. The flags are cleared first and ApplyPadSelection
// sets the one that counts; as this is not a user action, no bypass parameter is written. A value
// outside the pads leaves all buttons off.
void VekLivePadSection::Refresh()
{
    const int pad = section::IntOf (gui, kParam_SelectedLivePad);
    for (int i = 0; i < GetPadCount(); ++i)
    {
        GetPadButton (i)->setToggleState (i == pad, juce::dontSendNotification);
        SetPadSelected (i, false);
    }
    if (pad >= 0 && pad < GetPadCount())
        ApplyPadSelection (pad, true, false);
}

void VekLivePadSection::buttonClicked (juce::Button* inButton)
{
    for (int pad = 0; pad < GetPadCount(); ++pad)
        if (inButton == GetPadButton (pad))
        {
            // In select mode a click on a pad in touch mode only latches it:
            // the selection stays where it is.
            const bool latchOnly = section::IntOf (gui, kParam_PadMode) == 1 && ! (gui->GetParameter (kParam_FirstLivePadMode + pad) > 0.0f);
            if (! latchOnly)
                gui->SetValue (kParam_SelectedLivePad, static_cast<float> (pad), false);
            // Runs even when the pad is just being latched; SelectPad takes its own early exit for
            // that case.
            SelectPad (pad, true);
            return;
        }
}

// Swaps the images first and then places the buttons, because the first three pads have separate
// images and positions for the help display.
void VekLivePadSection::ApplyHelpLayout()
{
    const bool help = gui->GetParameter (kParam_HelpDisplay) != 0.0f;
    for (int pad = 0; pad < 3; ++pad)
    {
        section::ButtonImages images (gui, PadImageIds (pad, help));
        padButtons[static_cast<size_t> (pad)]->SetButtonImages (images.pointers);
    }
    for (int pad = 3; pad < GetPadCount(); ++pad)
    {
        section::ButtonImages images (gui, PadImageIds (pad, false));
        padButtons[static_cast<size_t> (pad)]->SetButtonImages (images.pointers);
    }
    LayoutPadButtons (help);
    repaint();
}

// Brings the display in line with changed parameters. Cases that move the dot skip it while
// touching is set: the pad itself is writing these values then, and the echo would pull the dot
// away from the pointer.
void VekLivePadSection::ParameterChanged (int inId, float inValue)
{
    auto dot = [this] (float inX, float inY) { area->SetPosition (inX, inY, false); };
    switch (inId)
    {
        case kParam_MasterFilterCutoff: case kParam_MasterFilterResonance: case kParam_MasterFilterBypass:
            // The dot follows the filter just while it is switched in. Resonance grows upwards on
            // the pad, so it is turned round for the area.
            if (gui->GetParameter (kParam_MasterFilterBypass) == 0.0f && currentMode == 0 && ! touching)
                dot (gui->GetParameter (kParam_MasterFilterCutoff), 1.0f - gui->GetParameter (kParam_MasterFilterResonance));
            return;
        case kParam_MasterFilterType:
            typeIndex = NearestInt (7.0f * inValue, 0, 7);
            section::Set (gui, kParam_LivePadType, static_cast<float> (typeIndex));
            area->ResetTrail (currentMode);
            DrawAxisLabels();
            repaint();
            return;
        case kParam_SlicerSize:
            if (currentMode == 1 && ! touching)
            {
                // Inverse of the cell numbering in SendPadPosition. In the upper row 0.2 is cell 1
                // and lands at x 0.5; in the lower row 0.8 is cell 4 and lands at 0.5 too. The
                // fixed y values are the middles of the two rows.
                const int cell = std::isfinite (inValue) ? static_cast<int> (5.0f * inValue) : 0;
                if (cell <= 2)
                    dot (2.5f * inValue, 0.25f);
                else
                    dot (2.5f * (1.0f - inValue), 0.75f);
            }
            return;
        case kParam_SlicerEffect:
            typeIndex = juce::jmax (0, SlicerIndexOf (inValue));
            section::Set (gui, kParam_LivePadType, static_cast<float> (typeIndex));
            area->ResetTrail (currentMode);
            DrawAxisLabels();
            repaint();
            return;
        case kParam_RollerEffect:
            typeIndex = NearestInt (inValue * static_cast<float> (RollerTypes()), 0, 3);
            section::Set (gui, kParam_LivePadType, static_cast<float> (typeIndex));
            area->ResetTrail (currentMode);
            DrawAxisLabels();
            repaint();
            return;
        case kParam_RollerRate: case kParam_RollerGate:
            if (currentMode == 2 && ! touching)
            {
                const float rate = gui->GetParameter (kParam_RollerRate);
                // Inverse of the rate columns: 1, 2, 4 and 8 give x at 0, 0.25, 0.5 and 0.75, the
                // left edge of their column. A rate of 0 or less has no logarithm and goes to the
                // left edge.
                dot (rate > 0.0f && std::isfinite (rate) ? std::log2 (rate) / 4.0f : 0.0f, gui->GetParameter (kParam_RollerGate));
            }
            return;
        case kParam_CurrentVolume: case kParam_CurrentPan:
        {
            const bool rollerVolPan = currentMode == 2 && NearestInt (static_cast<float> (RollerTypes()) * gui->GetParameter (kParam_RollerEffect), 0, 3) == 3;
            if ((currentMode == 5 || rollerVolPan) && ! touching)
                dot (gui->GetParameter (kParam_CurrentPan), 1.0f - gui->GetParameter (kParam_CurrentVolume));
            return;
        }
        case kParam_CurrentCutoff: case kParam_CurrentResonance:
            if ((currentMode == 3 || currentMode == 2) && ! touching)
                dot (gui->GetParameter (kParam_CurrentCutoff), 1.0f - gui->GetParameter (kParam_CurrentResonance));
            return;
        case kParam_CurrentSend1: case kParam_CurrentSend2:
            if ((currentMode == 4 || currentMode == 2) && ! touching)
                dot (gui->GetParameter (kParam_CurrentSend1), 1.0f - gui->GetParameter (kParam_CurrentSend2));
            return;
        case kParam_AlternateLook: case kParam_HelpDisplay: ApplyHelpLayout(); return;
        // Zero is a release. The touch is not marked as made by the user here, so OnPadTouch
        // writes no bypass, but it still sets touching and ends open gestures.
        case kParam_ControllerTouch: OnPadTouch (inValue == 0.0f, false); return;
        case kParam_HeldLivePad:
            heldPad = std::isfinite (inValue) ? static_cast<int> (inValue) : -1;
            DrawAxisLabels();
            repaint();
            return;
        case kParam_RollerSwing: DrawAxisLabels(); repaint(); return;
        case kParam_SelectedLivePad:
            // The range is tested on the float, because converting one that does not fit an int is
            // undefined.
            if (std::isfinite (inValue) && inValue >= 0.0f && inValue < static_cast<float> (GetPadCount()))
                SelectPad (static_cast<int> (inValue), false);
            return;
        default:
            // The latch parameters are consecutive, one per pad. A change to one of them reloads
            // the whole selection.
            if (inId >= kParam_FirstLivePadMode && inId < kParam_FirstLivePadMode + GetPadCount())
                Refresh();
            return;
    }
}

void VekLivePadSection::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    const auto& light = inEvent.light;
    int pad = -1;
    // Lights 41 to 43 belong to pads 0 to 2 and 92 to 94 to pads 3 to 5. Other items leave pad at
    // -1, for which no button is found.
    if (light.item >= 41 && light.item <= 43)
        pad = light.item - 41;
    else if (light.item >= 92 && light.item <= 94)
        pad = light.item - 92 + 3;
    if (auto* button = GetPadButton (pad))
        button->setToggleState (light.on, juce::dontSendNotification);
}

// Draws text that reads from bottom to top. The line is laid out at the origin and then turned and
// moved, so inX is its baseline and inY its lower end, where the text begins.
void VekLivePadSection::DrawRotated (juce::Graphics& g, const juce::String& inText, float inX, float inY)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (14.0f), inText, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    path.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (inX, inY));
    g.fillPath (path);
}

void VekLivePadSection::DrawTypeGrid (juce::Graphics& g, int inX, int inWidth, int inY, int inHeight)
{
    g.setFont (SkinFont (12.0f));
    const int x0 = inX + inWidth / 8 - 8, y0 = inY + inHeight / 4 - 6;
    for (int i = 0; i < 4; ++i)
        for (int row = 0; row < 2; ++row)
        {
            const juce::String label = GetTypeLabel (currentMode, i + 4 * row, false);
            if (label.isEmpty())
                continue;
            // Multiplying before dividing keeps the rounding to one step: at a width of 119 column
            // 2 is offset by 59, whereas twice 119 / 4 would give 58.
            const int cx = x0 + i * inWidth / 4, cy = y0 + row * inHeight / 2;
            g.setColour (SkinColour().withAlpha (0.6f));
            g.fillRect (cx, cy, 22, 12);
            g.setColour (PaletteColour (Palette::lightInkColourId));
            g.drawFittedText (label, cx - 4, cy - 6, 30, 20, juce::Justification::centred, 1);
        }
}

// Redraws the whole overlay from the current state, either the type grid of a held pad or the axis
// and cell labels. It does not repaint, so callers do that when the change should show at once.
void VekLivePadSection::DrawAxisLabels()
{
    overlay = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
    juce::Graphics g (overlay);
    int x, w, y, h;
    GetPadAreaBounds (x, w, y, h);
    if (heldPad >= 0 && heldPad == currentMode)
    {
        DrawTypeGrid (g, x, w, y, h);
        return;
    }
    auto axes = [&] (const juce::String& inX, const juce::String& inY) {
        // In the panel's pale text colour: the controller picture behind is dark.
        g.setColour (kPaleBlueColour);
        g.setFont (juce::Font (14.0f));
        g.drawFittedText (inX, x, y + h + 3, w, 20, juce::Justification::centred, 1);
        const float labelWidth = juce::Font (14.0f).getStringWidthFloat (inY);
        // Centres the turned label on the area's height. With h = 72 and a label 50 wide it starts
        // 61 below the top and runs up to 11.
        DrawRotated (g, inY, static_cast<float> (x - 5), static_cast<float> (y) + (static_cast<float> (h) + labelWidth) / 2.0f);
    };
    const int roller = NearestInt (static_cast<float> (RollerTypes()) * gui->GetParameter (kParam_RollerEffect), 0, 3);
    switch (currentMode)
    {
        case 0: axes ("Cutoff", "Resonance"); break;
        case 3: axes ("Cutoff", "Resonance"); break;
        case 4: axes ("Aux 1", "Aux 2"); break;
        case 5: axes ("Pan", "Level"); break;
        case 1:
        {
            const int effect = juce::jmax (0, SlicerIndexOf (gui->GetParameter (kParam_SlicerEffect)));
            g.setFont (SkinFont (12.0f));
            g.setColour (SkinColour());
            const int gx = x + w / 6 - 15, gy = y + h / 4 - 10;
            // The lower row is listed backwards to match the clockwise cell order used by
            // SendPadPosition.
            const int upper[3] = { 0, 1, 2 }, lower[3] = { 5, 4, 3 };
            for (int c = 0; c < 3; ++c)
            {
                g.drawFittedText (kLivePadFxValueLabels[effect][upper[c]], gx + c * w / 3, gy, 30, 20, juce::Justification::centred, 1);
                g.drawFittedText (kLivePadFxValueLabels[effect][lower[c]], gx + c * w / 3, gy + h / 2, 30, 20, juce::Justification::centred, 1);
            }
            g.setColour (kPaleBlueColour);
            // An unknown code leaves the caption blank, although the cells above still show the
            // values of the first effect.
            g.drawFittedText (SlicerIndexOf (gui->GetParameter (kParam_SlicerEffect)) < 0 ? juce::String() : juce::String (kSlicerDisplay[effect]),
                              x, y + h + 3, w, 19, juce::Justification::centred, 1);
            break;
        }
        case 2:
            if (roller == 1)
                axes ("Cutoff", "Resonance");
            else if (roller == 2)
                axes ("Aux1", "Aux2");
            else if (roller == 3)
                axes ("Pan", "Volume");
            else
            {
                const bool triplet = gui->GetParameter (kParam_RollerSwing) == 1.0f;
                const float H = static_cast<float> (getHeight());
                g.setColour (kPaleBlueColour);
                // Rotated text stands left of its x by its ascent: the row
                // labels end just left of the grid, the swing mode left of them.
                const float left = static_cast<float> (x);
                // These positions come from the section's height, not the area's. At a height of
                // 108 the three labels start at 75, 47.5 and 82.5.
                DrawRotated (g, triplet ? "Triplet" : "Dotted", left - 19.0f, (2.0f * H - 76.0f) / 4.0f + 40.0f);
                DrawRotated (g, "On", left - 5.0f, (H - 38.0f) / 4.0f + 30.0f);
                DrawRotated (g, "Off", left - 5.0f, (3.0f * H - 114.0f) / 4.0f + 30.0f);
                g.setFont (SkinFont (12.0f));
                g.setColour (SkinColour());
                // The columns match the rates 1, 2, 4 and 8 that SendPadPosition sets. The upper
                // row, labelled "On", shows the triplet or dotted form of the straight value below
                // it.
                const char* const upperTriplet[4] = { "1/4T", "1/8T", "1/16T", "1/32T" };
                const char* const upperDotted[4] = { "1/4.", "1/8.", "1/16.", "1/32." };
                const char* const lowerRow[4] = { "1/4", "1/8", "1/16", "1/32" };
                for (int i = 0; i < 4; ++i)
                {
                    const int cx = x + w / 8 - 15 + i * w / 4, cy = y + h / 4 - 10;
                    g.drawFittedText (triplet ? upperTriplet[i] : upperDotted[i], cx, cy, 30, 20, juce::Justification::centred, 1);
                    g.drawFittedText (lowerRow[i], cx, cy + h / 2, 30, 20, juce::Justification::centred, 1);
                }
            }
            break;
        default: break;
    }
}

void VekLivePadSection::paint (juce::Graphics& g)
{
    // Child components are painted after this, so the area's translucent highlight lies over the
    // type labels drawn here.
    if (overlay.isValid())
        g.drawImageAt (overlay, 0, 0);
    if (gui->GetParameter (kParam_HelpDisplay) != 0.0f)
        PaintPadTypeList (g);
}

//==============================================================================
VekZelkoLivePadSection::VekZelkoLivePadSection (const VekPanelContext& inContext) : VekLivePadSection (inContext)
{
    setName ("VekZelkoLivePadSection");
    // Called here because the base constructor cannot reach this class's override, and the pads
    // would otherwise have no bounds.
    resized();
}

void VekZelkoLivePadSection::GetPadAreaBounds (int& outX, int& outWidth, int& outY, int& outHeight) const
{
    const auto& padArea = LargerControllerLayout().livePad.padArea;
    outX = padArea.getX();
    outWidth = padArea.getWidth();
    outY = padArea.getY();
    outHeight = padArea.getHeight();
}

void VekZelkoLivePadSection::LayoutPadButtons (bool inHelp)
{
    const auto& places = LargerControllerLayout().livePad;
    for (size_t pad = 0; pad < 3; ++pad)
        padButtons[pad]->setBounds (juce::Rectangle<int> (places.padSize.x, places.padSize.y)
                                        .withPosition (inHelp ? places.padsWithHelp[pad] : places.pads[pad]));
}

void VekZelkoLivePadSection::resized()
{
    area->setBounds (LargerControllerLayout().livePad.area);
    edit->setBounds (getLocalBounds());
    LayoutPadButtons (false);
    DrawAxisLabels();
}

// Lists the types of the shown pad with the current one in its own colour, then draws a bracket
// that joins the list to the pad's button. Modes above 2 have no types, and leaving early also
// keeps the three-entry tables below in range.
void VekZelkoLivePadSection::PaintPadTypeList (juce::Graphics& g)
{
    if (currentMode > 2)
        return;
    const int current = currentMode == 0 ? NearestInt (std::floor (7.0f * gui->GetParameter (kParam_MasterFilterType)), 0, 7) : typeIndex;
    g.setFont (SkinFont (9.0f, true));
    for (int i = 0; i < GetTypeCount (currentMode); ++i)
    {
        const juce::String label = GetTypeLabel (currentMode, i, true);
        if (label.isEmpty())
            continue;
        g.setColour (i == current ? PaletteColour (Palette::livePadCurrentColourId) : PaletteColour (Palette::livePadCellColourId));
        g.drawText (". " + label, 238, 22 + 9 * i, getWidth(), 5, juce::Justification::centredLeft, false);
    }
    g.setColour (PaletteColour (Palette::textColourId).withAlpha (0.5f));
    const int connector[3] = { 33, 56, 79 };
    // The bracket normally ends near the last row. The roller's list is shorter, with its fourth
    // row at 49, so its bracket runs on to 79, where its connector meets it.
    const int bottom[3] = { 93, 84, 79 };
    g.drawHorizontalLine (connector[currentMode], 223.0f, 233.0f);
    g.drawHorizontalLine (19, 234.0f, 238.0f);
    g.drawHorizontalLine (bottom[currentMode], 234.0f, 238.0f);
    g.drawVerticalLine (233, 20.0f, static_cast<float> (bottom[currentMode]));
}

//==============================================================================
VekTovikLivePadSection::VekTovikLivePadSection (const VekPanelContext& inContext) : VekLivePadSection (inContext)
{
    setName ("VekTovikLivePadSection");
    // The extra pads must exist before resized, which gives them their places.
    for (int pad = 3; pad < 6; ++pad)
        AddPadButton (pad);
    resized();
}

void VekTovikLivePadSection::GetPadAreaBounds (int& outX, int& outWidth, int& outY, int& outHeight) const
{
    const auto& padArea = SmallerControllerLayout().livePad.padArea;
    outX = padArea.getX();
    outWidth = padArea.getWidth();
    outY = padArea.getY();
    outHeight = padArea.getHeight();
}

void VekTovikLivePadSection::LayoutPadButtons (bool inHelp)
{
    const auto& places = SmallerControllerLayout().livePad;
    const juce::Rectangle<int> pad (places.padSize.x, places.padSize.y);
    for (size_t i = 0; i < 3; ++i)
        padButtons[i]->setBounds (pad.withPosition (inHelp ? places.padsWithHelp[i] : places.pads[i]));
    // The extra pads stand in a column below firstExtraPad, one pitch apart, and stay in place
    // when help is shown.
    for (int i = 3; i < 6; ++i)
        if (padButtons[static_cast<size_t> (i)] != nullptr)
            padButtons[static_cast<size_t> (i)]->setBounds (pad.withPosition (places.firstExtraPad.translated (0, places.extraPadPitch * (i - 3))));
}

void VekTovikLivePadSection::resized()
{
    area->setBounds (SmallerControllerLayout().livePad.area);
    edit->setBounds (getLocalBounds());
    LayoutPadButtons (gui->GetParameter (kParam_HelpDisplay) != 0.0f);
    DrawAxisLabels();
}

// Pads 0 to 2 use the shared mapping. For 3 to 5 the pad number alone picks the pair of
// parameters, and y is saved growing upwards, as ApplyPadSelection expects when it restores the
// position.
void VekTovikLivePadSection::SendPadPosition()
{
    if (currentPad < 3)
    {
        VekLivePadSection::SendPadPosition();
        return;
    }
    const float x = area->GetX(), y = area->GetY();
    section::Set (gui, kParam_FirstLivePadLastX + currentPad, x);
    section::Set (gui, kParam_FirstLivePadLastY + currentPad, 1.0f - y);
    // Both tables are indexed by pad minus 3, so their entries must stay paired: cutoff with
    // resonance, the two sends, and pan with volume.
    const int xs[3] = { kParam_CurrentCutoff, kParam_CurrentSend1, kParam_CurrentPan }, ys[3] = { kParam_CurrentResonance, kParam_CurrentSend2, kParam_CurrentVolume };
    section::Set (gui, xs[currentPad - 3], x);
    section::Set (gui, ys[currentPad - 3], 1.0f - y);
    DrawAxisLabels();
    repaint();
}

// At most one of pads 3 to 5 stays latched: the others are released before this pad's state is
// set. Unlike the base method it does not apply the pad itself, but leaves that to
// ParameterChanged, which reacts to the selected-pad and latch parameters.
void VekTovikLivePadSection::SetPadLatch (bool inLatched, int inPad)
{
    const int pad = inPad < 0 ? currentPad : inPad;
    section::Set (gui, kParam_SelectedLivePad, static_cast<float> (pad));
    for (int other = 3; other < 6; ++other)
        if (other != pad)
            section::Set (gui, kParam_FirstLivePadMode + other, 0.0f);
    section::Set (gui, kParam_FirstLivePadMode + pad, inLatched ? 1.0f : 0.0f);
}

void VekTovikLivePadSection::PaintPadTypeList (juce::Graphics& g)
{
    if (currentMode > 2)
        return;
    // The filter type is read from its parameter; the slicer and roller use typeIndex, which their
    // parameter callbacks keep up to date.
    const int current = currentMode == 0 ? NearestInt (std::floor (7.0f * gui->GetParameter (kParam_MasterFilterType)), 0, 7) : typeIndex;
    g.setFont (SkinFont (11.0f, true));
    for (int i = 0; i < GetTypeCount (currentMode); ++i)
    {
        const juce::String label = GetTypeLabel (currentMode, i, true);
        if (label.isEmpty())
            continue;
        // The other types stay readable on the dark panel, only dimmer.
        g.setColour (i == current ? kFrameColour : kFrameColour.withAlpha (0.6f));
        g.drawText (label, 215, 37 + 11 * i, getWidth(), 5, juce::Justification::centredLeft, false);
    }
}

} // namespace CORVANE_ZELKO_NUVO

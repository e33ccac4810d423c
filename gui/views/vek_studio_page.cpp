/*
 * Shows 16 drum strips in four groups of four around an instrument editor, in one of five display
 * modes and over a chosen background. Every mode change runs through SetDisplayMode, which marks
 * the strips, places groups and buttons with LayOut and then lets UpdateStripVisibility decide
 * which strips show. The mode, the shown half, the all-pads switch, the selected instrument and
 * the group buttons' toggle states are shared by layout, hit testing and painting. Pad hits and
 * notes only set flash levels, which painting draws and fades. Timers drive the flashes, the
 * picture cross-fade and the end of a group slide.
 */
#include "gui/views/vek_studio_page.h"

#include "gui/editor/vek_section_support.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_instrument_edit_view.h"
#include "gui/views/vek_instrument_part.h"
#include "kernel/current_instrument.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Timer ids 0 to 5 belong to the group buttons, since SlideGroup starts a timer under the button's
// own index, so these two have to stay outside that range.
constexpr int kFlashTimer = 10, kCrossFadeTimer = 20;
// Columns repeat every 186 px, so neighbouring groups overlap by 5 px.
constexpr int kGroupWidth = 191;
// Both colours are copied once from the palette's defaults during static initialisation, so a
// later palette change does not reach them.
const juce::Colour kBarColour (Palette::Default (Palette::studioBarColourId));
const juce::Colour kSeparatorColour (Palette::Default (Palette::kitCaptionColourId));

// Converting a NaN, an infinity or an out-of-range float to int is undefined behaviour, so such
// values and anything from a million up become 0. The rest loses its fraction: 2.9 gives 2 and
// -0.5 gives 0.
int TruncatedInt (float inValue) { return std::isfinite (inValue) && std::abs (inValue) < 1.0e6f ? static_cast<int> (inValue) : 0; }

// A group button's face: a small plate with a chevron, pointing down while
// its group is open.
juce::Image GroupButtonImage (bool inOpen, bool inOver)
{
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (image);
    g.setColour (PaletteColour (Palette::kitKeyColourId).brighter (inOver ? 0.4f : 0.0f));
    g.fillRoundedRectangle (image.getBounds().toFloat().reduced (1.0f), 3.0f);
    g.setColour (inOpen ? PaletteColour (Palette::accentColourId) : PaletteColour (Palette::textColourId));
    juce::Path chevron;
    if (inOpen)
        chevron.addTriangle (4.0f, 6.0f, 12.0f, 6.0f, 8.0f, 11.0f);
    else
        chevron.addTriangle (6.0f, 4.0f, 6.0f, 12.0f, 11.0f, 8.0f);
    g.fillPath (chevron);
    return image;
}

// The "Techno Box": a drum box with its 4 x 4 pads where the strips would be.
juce::Image MakeTechnoBoxPicture()
{
    juce::Image image (juce::Image::ARGB, 752, 390, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::studioBoxTopColourId), 0.0f, 0.0f, PaletteColour (Palette::studioBoxBottomColourId), 0.0f, 390.0f, false));
    g.fillRoundedRectangle (image.getBounds().toFloat().reduced (2.0f), 12.0f);
    for (int pad = 0; pad < 16; ++pad)
    {
        // Pads count down the columns, not along the rows: pad 6 is column 1, row 2, so its cell
        // starts at x 191, y 204 and carries the label 7. Hit testing and flashes use the same
        // order.
        const int c = pad / 4, r = pad % 4;
        const auto area = juce::Rectangle<float> (5.0f + 186.0f * c, 26.0f + 89.0f * r, 179.0f, 80.0f).reduced (6.0f);
        g.setColour (PaletteColour (Palette::studioBoxPadColourId));
        g.fillRoundedRectangle (area, 8.0f);
        g.setColour (PaletteColour (Palette::studioBoxPadFrameColourId));
        g.drawRoundedRectangle (area, 8.0f, 2.0f);
        g.setColour (PaletteColour (Palette::studioBoxPadNumberColourId));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText (juce::String (pad + 1), area.reduced (8.0f), juce::Justification::bottomRight);
    }
    return image;
}

// The picture shown in place of the background in the alternate look. Its 376 px width leaves 188
// px on either side of the 752 px page, which is where paint puts it.
juce::Image MakeAlternatePicture()
{
    juce::Image image (juce::Image::ARGB, 376, 380, true);
    juce::Graphics g (image);
    g.setColour (PaletteColour (Palette::studioAlternateGroundColourId));
    g.fillRoundedRectangle (image.getBounds().toFloat().reduced (2.0f), 10.0f);
    g.setColour (PaletteColour (Palette::kitCaptionColourId));
    g.drawRoundedRectangle (image.getBounds().toFloat().reduced (2.0f), 10.0f, 1.5f);
    g.setColour (PaletteColour (Palette::textColourId));
    g.setFont (juce::Font (28.0f, juce::Font::bold));
    g.drawText (kProductName, image.getBounds(), juce::Justification::centred);
    return image;
}

// Sets every second pixel from inTop on; inBottom itself is not reached.
void DottedVertical (juce::Graphics& g, int inX, int inTop, int inBottom)
{
    for (int y = inTop; y < inBottom; y += 2)
        g.fillRect (inX, y, 1, 1);
}

void DottedHorizontal (juce::Graphics& g, int inY, int inLeft, int inRight)
{
    for (int x = inLeft; x < inRight; x += 2)
        g.fillRect (x, inY, 1, 1);
}
} // namespace

//==============================================================================
VekStudioView::VekStudioView (const VekPanelContext& inContext)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer),
      context (inContext),
      filterManager (inContext.filterManager)
{
    setName ("VekStudioView");
    if (filterManager != nullptr)
        currentPreset = filterManager->GetCurrentPreset();
    if (auto* midi = gui->GetMidiManager())
        for (int note = kFirstPadNote; note < kFirstPadNote + 16; ++note)
            midi->AddNoteListener (this, note);
    for (auto& group : groups)
    {
        group = std::make_unique<juce::Component>();
        addAndMakeVisible (*group);
        // The true also brings in the mouse events of everything nested in the group, strips
        // included. The mouse handlers therefore have to convert positions to the page, and
        // mouseDown has to check where the event began.
        group->addMouseListener (this, true);
    }
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_PAD_HIT, kGuiMessage_SHOW_MIXER });
    parameterSubscription = ParameterSubscription (gui, this);
    for (int id = kParam_FirstDrumKind; id < kParam_FirstDrumKind + 16; ++id)
        parameterSubscription.Add (id);
    for (int id : { kParam_PadBank, kParam_CurrentInstrument, kParam_CurrentVolume, kParam_CurrentPan, kParam_AlternateLook })
        parameterSubscription.Add (id);

    for (int i = 0; i < 16; ++i)
    {
        auto& strip = strips[static_cast<size_t> (i)];
        strip = std::make_unique<VekMiniDrumView> (gui, i, blinkTimer, secondTimer, context.secondFilterManager, filterManager,
                                                   context.chunkManager, context.presetManager, this);
        // The strip is added hidden; UpdateStripVisibility is what shows it. The group index i / 4
        // is fixed for life, so strip 9 always moves with group 2.
        groups[static_cast<size_t> (i / 4)]->addChildComponent (*strip);
    }
    editView = std::make_unique<VekInstrumentEditView> (gui, blinkTimer, secondTimer, currentPreset, context.chunkManager,
                                                        filterManager, context.secondFilterManager);
    editView->GetInstrumentPart().SetCommands (context.commands);
    addChildComponent (*editView);

    pictureMode1 = GetBodyImage (gui, kImage_StudioPadsPicture);
    pictureMode0 = GetBodyImage (gui, kImage_StudioOverview);
    technoBox = MakeTechnoBoxPicture();
    alternatePicture = MakeAlternatePicture();
    // An unusable parameter value becomes 0 and is then raised to 1, so the background is one of
    // the three choices whatever was stored. The page does not subscribe to this parameter;
    // ApplyBackgroundChoice keeps the member in step.
    background = juce::jlimit (1, 3, TruncatedInt (gui->GetParameter (kParam_Background)));
    alternateLook = TruncatedInt (gui->GetParameter (kParam_AlternateLook)) == 1;
    secondHalf = TruncatedInt (gui->GetParameter (kParam_PadBank)) == 1;
    showAll = gui->GetParameter (kParam_ShowAllPads) > 0.0f;
    selectedInstrument = CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument));

    const juce::Image closed = GroupButtonImage (false, false), closedOver = GroupButtonImage (false, true);
    const juce::Image open = GroupButtonImage (true, false), openOver = GroupButtonImage (true, true);
    const juce::Image* const faces[8] = { &closed, &closedOver, &open, &closed, &open, &openOver, &closed, &open };
    for (int b = 0; b < 6; ++b)
    {
        auto& button = groupButtons[static_cast<size_t> (b)];
        button = std::make_unique<ZuSwitchButton> (gui, -1, faces);
        button->setName ("Group_button" + juce::String (b + 1));
        button->setClickingTogglesState (true);
        // Groups start open. The state is set silently and before the listener is added, so no
        // slide runs during construction.
        button->setToggleState (true, juce::dontSendNotification);
        button->setSize (16, 16);
        button->addListener (this);
        addChildComponent (*button);
    }
    // Has to come last: the size change calls resized at once, and LayOut then uses the groups,
    // strips, buttons and edit view.
    setSize (752, 390);
}

// Takes back what the constructor registered, so that no timer, note or mouse callback reaches a
// page that is being destroyed.
VekStudioView::~VekStudioView()
{
    stopTimer (kFlashTimer);
    stopTimer (kCrossFadeTimer);
    for (int t = 0; t < 6; ++t)
        stopTimer (t);
    if (auto* midi = gui->GetMidiManager())
        for (int note = kFirstPadNote; note < kFirstPadNote + 16; ++note)
            midi->RemoveNoteListener (this, note);
    // The false leaves sliding groups where they are instead of jumping them to their final
    // bounds.
    animator.cancelAllAnimations (false);
    for (auto& button : groupButtons)
        button->removeListener (this);
    for (auto& group : groups)
        group->removeMouseListener (this);
}

// A null preset is stored but not passed on: the strips and the edit view keep the one they had.
void VekStudioView::SetPreset (CorvanePreset* inPreset)
{
    currentPreset = inPreset;
    if (inPreset != nullptr)
    {
        for (auto& strip : strips)
            strip->SetCurrentPreset (inPreset);
        editView->SetCurrentPreset (inPreset);
        editView->SetCurrentInstrument (CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument)));
    }
    repaint();
}

void VekStudioView::SetStudioMode (int inMode, int inPad)
{
    // The top panel writes the pad half and the all-pads switch before it
    // asks for a mode; the page takes them from there.
    secondHalf = TruncatedInt (gui->GetParameter (kParam_PadBank)) == 1;
    // Modes 3 and 4 show all pads by definition and modes 1 and 2 show one half, whatever the
    // parameter says. Only mode 0 takes the switch from the parameter.
    showAll = inMode == 3 || inMode == 4 || (inMode == 0 && gui->GetParameter (kParam_ShowAllPads) > 0.0f);
    SetDisplayMode (juce::jlimit (0, 4, inMode), inPad);
}

// A negative inInstrument stands for the selected instrument. Modes 2 and 4 are the editing ones:
// there the edit view shows and one strip has its edit switch on, while in the other modes all
// edit switches go off. Calling it with the current mode is allowed and refreshes marks, layout
// and visibility.
void VekStudioView::SetDisplayMode (int inMode, int inInstrument)
{
    inMode = juce::jlimit (0, 4, inMode);
    // Only a change between modes 0 and 1 fades, since PaintPictures runs in no other mode. This
    // must happen before displayMode is overwritten, because the old mode picks the outgoing
    // picture. Steps of 0.1 every 50 ms make the fade last about half a second.
    if (background == kPictures && ((displayMode == 0 && inMode == 1) || (displayMode == 1 && inMode == 0)))
    {
        crossFadeFrom = displayMode;
        crossFade = 0.0f;
        startTimer (kCrossFadeTimer, 50);
    }
    displayMode = inMode;
    const bool editing = inMode == 2 || inMode == 4;
    const int edited = inInstrument >= 0 ? inInstrument : selectedInstrument;
    for (int i = 0; i < 16; ++i)
    {
        auto& strip = *strips[static_cast<size_t> (i)];
        strip.SetSelected (editing && i == edited);
        if (editing)
        {
            strip.GetEditSwitch().setToggleState (i == edited, juce::dontSendNotification);
            strip.SetHighlighted (i == edited);
        }
        else
            strip.GetEditSwitch().setToggleState (false, juce::dontSendNotification);
    }
    editView->setVisible (editing);
    LayOut();
    UpdateStripVisibility();
    repaint();
}

// An unchanged value returns early and leaves the mode alone. Otherwise an open editor stays open
// in mode 2, and modes 0, 1 and 3 end in mode 1.
void VekStudioView::SetSecondHalf (bool inOn)
{
    if (inOn == secondHalf)
        return;
    secondHalf = inOn;
    SetDisplayMode (displayMode == 2 || displayMode == 4 ? 2 : 1, -1);
}

// Moves between modes just as SetSecondHalf does. In mode 1 with the switch on, the strips of the
// other half appear in the two middle columns, where LayOut has already put their groups.
void VekStudioView::SetShowAllPads (bool inOn)
{
    if (inOn == showAll)
        return;
    showAll = inOn;
    SetDisplayMode (displayMode == 2 || displayMode == 4 ? 2 : 1, -1);
}

// A strip shows when its half is the shown one or all pads are on, and in modes 1 to 3 its group
// button must be open too. With the first half shown and showAll off, strip 9 is hidden. Mode 0
// shows no strips. Mode 4 does not ask buttons 4 and 5 here; SlideGroup moves whole columns
// instead.
void VekStudioView::UpdateStripVisibility()
{
    const bool editing = displayMode == 2 || displayMode == 4;
    for (int i = 0; i < 16; ++i)
    {
        const bool inShownHalf = secondHalf ? i > 7 : i <= 7;
        bool visible = displayMode != 0 && (inShownHalf || showAll);
        if (displayMode >= 1 && displayMode <= 3)
            visible = visible && groupButtons[static_cast<size_t> (i / 4)]->getToggleState();
        auto& strip = *strips[static_cast<size_t> (i)];
        strip.setVisible (visible);
        strip.SetSelected (editing && i == selectedInstrument);
    }
}

void VekStudioView::LayOut()
{
    const int w = getWidth(), h = getHeight();
    for (int g = 0; g < 4; ++g)
        groups[static_cast<size_t> (g)]->setBounds (0, 0, kGroupWidth, h);
    for (int b = 0; b < 6; ++b)
        groupButtons[static_cast<size_t> (b)]->setTopLeftPosition (5 + 186 * b, 4);
    // The editor fills the gap between the outer columns: at 752 px it runs from 191 to 560, and
    // the right column starts at 562. The lower limit of 0 keeps a very small page from giving a
    // negative size.
    editView->setBounds (191, 4, juce::jmax (0, w - 383), juce::jmax (0, h - 8));
    // Shows exactly the buttons listed and hides the rest, so each mode has to name all the
    // buttons it wants.
    auto setButtons = [this] (std::initializer_list<int> inShown) {
        for (int b = 0; b < 6; ++b)
            groupButtons[static_cast<size_t> (b)]->setVisible (std::find (inShown.begin(), inShown.end(), b) != inShown.end());
    };
    if (displayMode == 0)
        setButtons ({});
    else if (displayMode == 1 || displayMode == 2)
    {
        // The shown half takes the outer columns and the other half the middle ones. With the
        // second half shown, groups 2 and 3 go to x 0 and w - 190, and groups 0 and 1 to 186 and
        // 372.
        const int first = secondHalf ? 2 : 0, second = first + 1;
        const int other1 = secondHalf ? 0 : 2, other2 = other1 + 1;
        groups[static_cast<size_t> (first)]->setBounds (0, 0, kGroupWidth, h);
        groups[static_cast<size_t> (second)]->setBounds (w - 190, 0, kGroupWidth, h);
        groups[static_cast<size_t> (other1)]->setBounds (186, 0, kGroupWidth, h);
        groups[static_cast<size_t> (other2)]->setBounds (372, 0, kGroupWidth, h);
        groupButtons[static_cast<size_t> (first)]->setTopLeftPosition (5, 4);
        groupButtons[static_cast<size_t> (second)]->setTopLeftPosition (563, 4);
        setButtons ({ first, second });
    }
    else if (displayMode == 3)
    {
        const int x[4] = { 0, 186, 372, w - 190 };
        for (int g = 0; g < 4; ++g)
        {
            groups[static_cast<size_t> (g)]->setBounds (x[g], 0, kGroupWidth, h);
            groupButtons[static_cast<size_t> (g)]->setTopLeftPosition (5 + 186 * g, 4);
        }
        setButtons ({ 0, 1, 2, 3 });
    }
    else
    {
        // Each outer column now holds two groups that share the same left and top edge: the first
        // is cut to the upper part, 221 px of a 390 px page, and the second keeps the full height
        // because its strips sit in the lower rows. One button serves both, 4 on the left and 5 on
        // the right.
        groups[0]->setBounds (0, 0, kGroupWidth, h / 2 + 26);
        groups[1]->setBounds (0, 0, kGroupWidth, h);
        groups[2]->setBounds (w - 190, 0, kGroupWidth, h / 2 + 26);
        groups[3]->setBounds (w - 190, 0, kGroupWidth, h);
        groupButtons[4]->setTopLeftPosition (5, 4);
        groupButtons[5]->setTopLeftPosition (563, 4);
        setButtons ({ 4, 5 });
    }

    // Strip places inside their groups. In the compact mode strips 0-7 fill
    // the left column and 8-15 the right one; groups 1 and 3 cover the upper
    // rows only, so their strips stay inside them.
    for (int i = 0; i < 16; ++i)
    {
        auto& strip = *strips[static_cast<size_t> (i)];
        if (displayMode == 4)
        {
            // Rows 1 to 6 are one pixel taller than the first and last, and k adds up the extra
            // pixels of the rows above. For r = 3 rows 1 and 2 count, so k = 2 and the strip
            // starts 134 px below the top margin.
            const int r = i % 8;
            int k = 0;
            for (int above = 0; above < r; ++above)
                k += (above == 0 || above == 7) ? 0 : 1;
            const int d = (r == 0 || r == 7) ? 0 : 1;
            strip.SetCompactLayout (true);
            strip.setBounds (kLeftMargin, kTopMargin + 44 * r + k, kColumnWidth, kCompactStripHeight + d);
        }
        else
        {
            // The same scheme with four rows, of which 1 and 2 are the taller ones: r = 3 gives k
            // = 2 and a top 269 px below the margin.
            const int r = i % 4;
            int k = 0;
            for (int above = 0; above < r; ++above)
                k += (above == 1 || above == 2) ? 1 : 0;
            const int d = (r == 1 || r == 2) ? 1 : 0;
            strip.SetCompactLayout (false);
            strip.setBounds (kLeftMargin, kTopMargin + 89 * r + k, kColumnWidth, kStripHeight + d);
        }
    }
}

void VekStudioView::resized() { LayOut(); }

// Buttons 0 to 3 move one group each, buttons 4 and 5 the two groups of a column. A closed group
// ends above the page with no height, so nothing in it can be seen.
void VekStudioView::SlideGroup (int inButton, bool inOpen)
{
    const int h = getHeight();
    auto slide = [this] (juce::Component& inGroup, juce::Rectangle<int> inFrom, juce::Rectangle<int> inTo) {
        // The animator starts from the component's current bounds, so the start position is set
        // first. The slide takes 500 ms, moves the component itself rather than a proxy image, and
        // slows down to a stop.
        inGroup.setBounds (inFrom);
        animator.animateComponent (&inGroup, inTo, 1.0f, 500, false, 15.0, 0.0);
    };
    if (inButton < 4)
    {
        auto& group = *groups[static_cast<size_t> (inButton)];
        const int x = group.getX();
        if (inOpen)
        {
            // When opening, the strips must be visible before the group moves, or an empty group
            // would slide in. When closing, they stay visible until the timer fires.
            UpdateStripVisibility();
            slide (group, { x, -h, kGroupWidth, 0 }, { x, 0, kGroupWidth, h });
        }
        else
            slide (group, { x, 0, kGroupWidth, h }, { x, -h, kGroupWidth, 0 });
    }
    else
    {
        auto& first = *groups[inButton == 4 ? 0u : 2u];
        auto& second = *groups[inButton == 4 ? 1u : 3u];
        const int x = first.getX();
        if (inOpen)
        {
            UpdateStripVisibility();
            slide (first, { x, -(h / 2 + 26), kGroupWidth, 0 }, { x, 0, kGroupWidth, h / 2 + 26 });
            slide (second, { x, -h, kGroupWidth, 0 }, { x, 0, kGroupWidth, h });
        }
        else
        {
            slide (first, { x, 0, kGroupWidth, h / 2 + 26 }, { x, 26 - h / 2, kGroupWidth, 0 });
            slide (second, { x, 0, kGroupWidth, h }, { x, -h, kGroupWidth, 0 });
        }
    }
    // Fires 200 ms after the slide has ended; timerCallback then hides the strips of a closed
    // group. A new click on the same button restarts the wait.
    startTimer (inButton, 700);
}

void VekStudioView::buttonClicked (juce::Button* inButton)
{
    // The button has already toggled when the click arrives, so its state is the wanted one: on
    // means slide open.
    for (int b = 0; b < 6; ++b)
        if (inButton == groupButtons[static_cast<size_t> (b)].get())
            SlideGroup (b, inButton->getToggleState());
}

void VekStudioView::timerCallback (int inTimerId)
{
    // Only asks for a repaint. PaintTechnoBox lowers the levels and stops this timer when all have
    // reached zero.
    if (inTimerId == kFlashTimer)
        repaint();
    else if (inTimerId == kCrossFadeTimer)
    {
        crossFade = juce::jmin (1.0f, crossFade + 0.1f);
        repaint();
        if (crossFade >= 1.0f)
        {
            // A negative value means no fade is running, and PaintPictures then draws the current
            // picture alone at full opacity.
            crossFade = -1.0f;
            stopTimer (kCrossFadeTimer);
        }
    }
    else if (inTimerId >= 0 && inTimerId < 6)
    {
        // Timers repeat until stopped, and one visibility update per slide is enough.
        stopTimer (inTimerId);
        UpdateStripVisibility();
    }
}

//==============================================================================
void VekStudioView::ApplyBackgroundChoice (int inChoice)
{
    // Dismissing the menu without a choice reports 0, which is dropped here.
    if (inChoice < 1 || inChoice > 3)
        return;
    gui->SetValue (kParam_Background, static_cast<float> (inChoice), false);
    background = inChoice;
    repaint();
}

// Opens the background menu or plays a pad of the drum box. Both work only in modes 0 and 1.
void VekStudioView::mouseDown (const juce::MouseEvent& inEvent)
{
    if (displayMode >= 2)
        return;
    // Only the page's bare area and the groups' own area count, not what the
    // strips carry.
    juce::Component* origin = inEvent.originalComponent;
    const bool onPageOrGroup = origin == this || std::any_of (groups.begin(), groups.end(), [origin] (const auto& g) { return g.get() == origin; });
    if (! onPageOrGroup)
        return;
    const auto e = inEvent.getEventRelativeTo (this);
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        // The item ids go unchanged into the parameter and the background member, so each id has
        // to equal the constant it is ticked against.
        menu.addItem (1, "No Background", true, background == kNoBackground);
        menu.addItem (2, kProductName, true, background == kPictures);
        menu.addItem (3, "Techno Box", true, background == kTechnoBox);
        // The menu answers later, when the page may already be gone; the safe pointer is null by
        // then and the choice is ignored.
        juce::Component::SafePointer<VekStudioView> alive (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [alive] (int inChoice) {
            if (alive != nullptr)
                alive->ApplyBackgroundChoice (inChoice);
        });
        return;
    }
    if (background != kTechnoBox || alternateLook)
        return;
    const int x = e.getPosition().x, y = e.getPosition().y;
    // Needed before the division, which rounds toward zero: a press up to 88 px above the margin
    // would otherwise count as row 0.
    if (y < kTopMargin)
        return;
    const int row = (y - kTopMargin) / 89;
    // Mode 0 has columns of 186 px. In mode 1 the box is drawn at half width between the strips,
    // so columns are 93 px wide: x = 300 gives 123 * 2 / 186 = 1, and with row 2 that is pad 2 + 4
    // * 1 = 6.
    int column = -1;
    if (displayMode == 0)
        column = x >= kLeftMargin ? (x - kLeftMargin) / 186 : -1;
    else if (x >= 186 && x <= 544)
        column = (x - 177) * 2 / 186;
    if (row < 0 || row > 3 || column < 0 || column > 3)
        return;
    const int pad = row + 4 * column;
    // Remembered so that mouseUp releases this same pad wherever the pointer is by then; -1 means
    // no pad is held.
    pressedPad = pad;
    section::Post (gui, kGuiMessage_PAD_HIT, { pad, 127 }, true);
}

void VekStudioView::mouseUp (const juce::MouseEvent&)
{
    if (pressedPad < 0)
        return;
    section::Post (gui, kGuiMessage_PAD_RELEASE, { pressedPad }, true);
    pressedPad = -1;
}

// Gives the strip at a page position, or -1 over the middle area, above the margin, below the last
// row and in mode 0. It works from the position alone, so a strip in a closed group is still
// reported.
int VekStudioView::StripUnder (juce::Point<int> inPoint) const
{
    const int x = inPoint.x, y = inPoint.y, w = getWidth();
    if (y < kTopMargin)
        return -1;
    int strip = -1;
    if (displayMode == 1 || displayMode == 2)
    {
        const int row = (y - kTopMargin) / 89;
        if (row > 3)
            return -1;
        if (x <= 184)
            strip = row;
        else if (x >= w - 184)
            strip = row + 4;
        // The outer columns hold strips 0 to 7 or 8 to 15. With the second half shown, the right
        // column's row 1 is 1 + 4 + 8 = 13.
        if (strip >= 0 && secondHalf)
            strip += 8;
    }
    else if (displayMode == 3)
    {
        const int row = (y - kTopMargin) / 89;
        // The cap covers the last pixels of the page: at x = 751 the division gives 4, one column
        // too many.
        if (row <= 3)
            strip = row + 4 * juce::jmin (3, x / 186);
    }
    else if (displayMode == 4)
    {
        const int row = (y - kTopMargin) / 44;
        if (row > 7)
            return -1;
        if (x <= 184)
            strip = row;
        else if (x >= w - 184)
            strip = row + 8;
    }
    return strip >= 0 && strip < 16 ? strip : -1;
}

void VekStudioView::mouseMove (const juce::MouseEvent& inEvent)
{
    // Events also come from the strips and their children, with positions relative to those, hence
    // the conversion.
    const int strip = StripUnder (inEvent.getEventRelativeTo (this).getPosition());
    if (strip >= 0)
        HighlightInstrument (strip, true);
    else
        for (auto& s : strips)
            s->SetHighlighted (false);
}

//==============================================================================
void VekStudioView::DropOn (int inStrip)
{
    // A drop without a known source posts nothing. The source is cleared either way, so one drag
    // gives at most one exchange.
    if (dragSource >= 0)
        section::Post (gui, kGuiMessage_EXCHANGE_ITEMS, { 2, 2, dragSource, inStrip }, false);
    dragSource = -1;
}

// Switching on makes the strip the current instrument and opens the editor, in the compact mode 4
// when all pads are shown and in mode 2 otherwise. Switching off returns to the matching mode
// without the editor, 3 or 1.
void VekStudioView::EditInstrument (int inStrip, bool inOn)
{
    if (inOn)
    {
        gui->SetValue (kParam_CurrentInstrument, CurrentInstrumentToValue (inStrip));
        section::Post (gui, kGuiMessage_SHOW_INSTRUMENT_EDIT, { inStrip }, false);
        SetDisplayMode (showAll ? 4 : 2, inStrip);
    }
    else
        SetDisplayMode (showAll ? 3 : 1, -1);
}

// At most one strip is highlighted afterwards; with inOn false all are cleared, whatever inStrip
// is.
void VekStudioView::HighlightInstrument (int inStrip, bool inOn)
{
    for (int i = 0; i < 16; ++i)
        strips[static_cast<size_t> (i)]->SetHighlighted (inOn && i == inStrip);
}

void VekStudioView::InstrumentPresetChanged (int inStrip)
{
    // The manager may have moved on to another preset. In that case all strips and the edit view
    // get the new one, not just the strip that reported the change.
    if (filterManager != nullptr && filterManager->GetCurrentPreset() != currentPreset)
        SetPreset (filterManager->GetCurrentPreset());
    if (displayMode == 2 && inStrip == selectedInstrument)
    {
        editView->SetCurrentPreset (currentPreset);
        editView->SetCurrentInstrument (selectedInstrument);
    }
}

//==============================================================================
bool VekStudioView::FlashWouldBeCovered() const
{
    auto on = [this] (int b) { return groupButtons[static_cast<size_t> (b)]->getToggleState(); };
    if (displayMode == 3)
        return on (0) && on (1) && on (2) && on (3);
    if (displayMode == 2)
        return secondHalf ? on (2) && on (3) : on (0) && on (1);
    if (displayMode == 4)
        return on (4) && on (5);
    return false;
}

void VekStudioView::StartFlashTimer()
{
    // Starting a running timer again would restart its interval, so a dense run of notes could
    // keep putting off the next fade step.
    if (! isTimerRunning (kFlashTimer))
        startTimer (kFlashTimer, 100);
}

void VekStudioView::OnNote (int inNote, bool inOn)
{
    // Note-offs are ignored because a flash fades by itself.
    if (! inOn || inNote < kFirstPadNote || inNote >= kFirstPadNote + 16)
        return;
    // The levels are lowered only while the drum box is painted, so a note that could not be seen
    // sets no level and starts no timer.
    if (! isShowing() || background != kTechnoBox || FlashWouldBeCovered())
        return;
    flashLevels[static_cast<size_t> (inNote - kFirstPadNote)] = 0.9f;
    StartFlashTimer();
}

void VekStudioView::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inType != kGuiMessage_PAD_HIT || inMessage == nullptr || inMessage->GetIntCount() < 1)
        return;
    const int pad = inMessage->GetInts()[0];
    // The number comes from a message and indexes the flash levels, so it is checked first.
    if (pad < 0 || pad > 15)
        return;
    flashLevels[static_cast<size_t> (pad)] = 1.0f;
    StartFlashTimer();
}

void VekStudioView::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_AlternateLook)
    {
        alternateLook = TruncatedInt (inValue) == 1;
        repaint();
    }
    else if (inId >= kParam_FirstDrumKind && inId < kParam_FirstDrumKind + 16)
    {
        // The 16 parameter ids are consecutive, so the offset from the first is the strip index.
        // The edit view follows only if it is showing that instrument.
        const int k = inId - kParam_FirstDrumKind;
        strips[static_cast<size_t> (k)]->SetInstrument (k);
        if (k == editView->GetInstrument())
            editView->SetCurrentInstrument (k);
    }
    else if (inId == kParam_CurrentInstrument)
    {
        // Stored before SetDisplayMode, because UpdateStripVisibility marks the selected strip
        // from this member. Passing the current mode moves the marks without opening or closing
        // the editor.
        selectedInstrument = CurrentInstrumentFromValue (inValue);
        editView->SetCurrentInstrument (selectedInstrument);
        SetDisplayMode (displayMode, selectedInstrument);
    }
    else if (inId == kParam_CurrentVolume || inId == kParam_CurrentPan)
    {
        // These two parameters carry the values of the current instrument, so they go to the
        // selected strip's knobs.
        auto& strip = *strips[static_cast<size_t> (selectedInstrument)];
        if (inId == kParam_CurrentVolume)
            strip.SetVolumeKnob (inValue);
        else
            strip.SetPanKnob (inValue);
    }
    else if (inId == kParam_PadBank)
        UpdateStripVisibility();
}

//==============================================================================
void VekStudioView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The alternate look replaces every background. Mode 3 is left out because its four columns
    // fill the page.
    if (alternateLook && displayMode != 3)
    {
        g.drawImageAt (alternatePicture, 188, 0);
        return;
    }
    if (background == kTechnoBox)
        PaintTechnoBox (g);
    else if (background == kPictures && displayMode <= 1)
        PaintPictures (g);
    juce::ignoreUnused (w, h);
}

// Painting changes state here: each call also fades the flashes by one step, so repaints made for
// other reasons shorten them.
void VekStudioView::PaintTechnoBox (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (displayMode <= 1)
    {
        g.setOpacity (0.3f);
        if (displayMode == 0)
            g.drawImageAt (technoBox, (w - technoBox.getWidth()) / 2, (h - technoBox.getHeight()) / 2);
        else
        {
            // In mode 1 the box is drawn at half size, 376 x 195 px, centred between the two strip
            // columns.
            const int iw = technoBox.getWidth() / 2, ih = technoBox.getHeight() / 2;
            g.drawImage (technoBox, (w - iw) / 2, (h - ih) / 2, iw, ih, 0, 0, technoBox.getWidth(), technoBox.getHeight());
        }
        g.setOpacity (1.0f);
        g.setColour (kBarColour);
        if (displayMode == 0)
        {
            g.fillRoundedRectangle (4.0f, 3.0f, static_cast<float> (w - 8), 17.0f, 5.0f);
            g.fillRect (4, 18, w - 8, 2);
        }
        g.fillRoundedRectangle (190.0f, 3.0f, static_cast<float> (w - 380), 17.0f, 5.0f);
        g.fillRect (190, 18, w - 380, 2);
    }
    bool anyLit = false;
    for (int pad = 0; pad < 16; ++pad)
    {
        float& level = flashLevels[static_cast<size_t> (pad)];
        if (level <= 0.0f)
            continue;
        const int c = pad / 4, r = pad % 4;
        g.setColour (CurrentSkinColour().withAlpha (level));
        // Each mode has its own pad places. Pad 6 is at (191, 204) in mode 0, at (284, 204) in
        // mode 1 and at (5, 290) in mode 4. In modes 3 and 4 only pads of a closed group are
        // drawn, since open strips would cover them. Mode 2 draws nothing, but the levels still
        // fade.
        if (displayMode == 0 || (displayMode == 3 && ! groupButtons[static_cast<size_t> (c)]->getToggleState()))
            g.fillRect (5 + 186 * c, 26 + 89 * r, 179, 80);
        else if (displayMode == 1)
            g.fillRect (93 * (c + 2) + 5, 26 + 89 * r, 86, 80);
        else if (displayMode == 4 && ! groupButtons[pad > 7 ? 5u : 4u]->getToggleState())
            g.fillRect (pad > 7 ? 563 : 5, 26 + 44 * (pad % 8), 179, 35);
        // With a repaint every 100 ms, a full level of 1.0 is gone after about a second.
        level = juce::jmax (0.0f, level - 0.1f);
        anyLit = anyLit || level > 0.0f;
    }
    if (! anyLit)
        stopTimer (kFlashTimer);
}

void VekStudioView::PaintPictures (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto draw = [&] (const juce::Image& inImage, float inOpacity) {
        if (! inImage.isValid() || inOpacity <= 0.0f)
            return;
        g.setOpacity (inOpacity);
        g.drawImage (inImage, 0, 0, w, h, 5, 6, w, h);
    };
    // During a fade both pictures are drawn. The new one rises evenly and the old one falls one
    // and a half times as fast: at 0.4 both have opacity 0.4, and from two thirds on only the new
    // one is left.
    const juce::Image& now = displayMode == 0 ? pictureMode0 : pictureMode1;
    if (crossFade >= 0.0f)
    {
        const juce::Image& before = crossFadeFrom == 0 ? pictureMode0 : pictureMode1;
        draw (now, crossFade);
        draw (before, juce::jmax (0.0f, 1.0f - 1.5f * crossFade));
    }
    else
        draw (now, 1.0f);
    g.setOpacity (1.0f);
}

// The separators are drawn after the children, so the strips cannot cover them.
void VekStudioView::paintOverChildren (juce::Graphics& g)
{
    if ((displayMode == 0 && background != kTechnoBox) || alternateLook)
        return;
    const int w = getWidth(), h = getHeight();
    const bool technoMode1 = background == kTechnoBox && displayMode == 1;
    // Rows are ruled across the whole page where pads or strips also fill the middle; otherwise
    // only the two outer columns get lines.
    const bool wide = displayMode == 0 || displayMode == 3 || technoMode1;
    g.setColour (kSeparatorColour);
    DottedVertical (g, 187, kTopMargin, h);
    DottedVertical (g, w - 189, kTopMargin, h);
    if (displayMode == 0 || displayMode == 3)
        DottedVertical (g, 373, kTopMargin, h);
    // Splits the middle into the four 93 px columns of the half-width pad grid.
    if (technoMode1)
        for (int x : { 280, 373, 466 })
            DottedVertical (g, x, kTopMargin, h);
    if (displayMode == 4)
    {
        for (int r = 1; r < 8; ++r)
        {
            // Seven lines between eight rows, each 4 px above the next multiple of the 44 px
            // pitch; the first lies 40 px below the margin.
            const int y = kTopMargin + 44 * r - 4;
            DottedHorizontal (g, y, 0, 187);
            DottedHorizontal (g, y, w - 189, w);
        }
        return;
    }
    for (int y : { 110, 200, 290 })
    {
        if (wide)
            DottedHorizontal (g, y, 0, w);
        else
        {
            DottedHorizontal (g, y, 0, 187);
            DottedHorizontal (g, y, w - 189, w);
        }
    }
}

} // namespace CORVANE_ZELKO_NUVO

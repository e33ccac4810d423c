/*
 * Draws and fills the small pop-up bubbles that show a parameter's name and value, a plain string,
 * or the controls for assigning a MIDI controller or note. The two text bubbles lay their text out
 * once when it changes and use that layout both for measuring and painting. The MIDI bubble goes
 * another way: SetPosition picks a side of the target, stores side, arrow tip and content area,
 * and paint and resized then work from those three. Its inner panel follows the bubble's
 * visibility, talks to the MIDI manager when there is one, and hides the bubble through the gui
 * interface.
 */
#include "gui/toolkit/bubbles.h"

#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_widgets.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

// The unit selects the wording, and a unit without a case, such as the -1 that SetParameterId
// passes, gives two spaces.
juce::String FormatBubbleValue (float inValue, int inUnit)
{
    // Truncates toward zero, so 2.7 ms shows as "2 ms". The cast runs for every unit, so the value
    // must fit an int even where n is not used.
    const int n = static_cast<int> (inValue);
    switch (inUnit)
    {
        case 0: return juce::String (n) + " db";
        case 1: case 4: case 8: case 9: case 15: return juce::String (inValue);
        case 2: return juce::String (n) + " bpm";
        // The sign carries the direction: 4 gives "Tempo * 4" and -4 gives "Tempo / 4". Only
        // exactly 0 and 1 get their own words.
        case 3:
            if (inValue == 0.0f) return "Stopped";
            if (inValue == 1.0f) return "Tempo";
            return inValue > 0.0f ? "Tempo * " + juce::String (n) : "Tempo / " + juce::String (static_cast<int> (-inValue));
        case 5: return juce::String (n) + " ms";
        // The + flag prints a sign on positive values and on zero too: 3 gives "+3 semitone".
        case 6: return juce::String::formatted ("%+d semitone", n);
        case 11: return juce::String (n) + "%";
        case 12: return juce::String (n) + " deg";
        default: return "  ";
    }
}

namespace {
// These ids colour the bubbles that JUCE's BubbleComponent draws. ZuBubbleComponent::paint uses
// the same two colours directly, so a change here needs one there to keep the bubbles alike.
void SetBubbleColours (juce::Component& ioBubble)
{
    ioBubble.setColour (juce::BubbleComponent::backgroundColourId, kNightBlueColour.withAlpha (0.96f));
    ioBubble.setColour (juce::BubbleComponent::outlineColourId, kSkyBlueColour);
}

// Lines wrap at 256 pixels. The ink colour set here does not reach the screen, because PaintLayout
// recolours each run.
juce::TextLayout MakeLayout (const juce::String& inText)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.append (inText, juce::Font (12.0f), PaletteColour (Palette::lightInkColourId));
    juce::TextLayout layout;
    layout.createLayout (attributed, 256.0f);
    return layout;
}

// Looks the colour up on every paint, so a changed look and feel shows at the next repaint without
// a new layout.
void PaintLayout (juce::Component& inBubble, const juce::TextLayout& inLayout, juce::Graphics& g, int w, int h)
{
    // The tooltip's text colour, applied to the laid-out runs.
    const auto colour = inBubble.getLookAndFeel().findColour (juce::TooltipWindow::textColourId);
    // The runs carry their own colour and the cached layout is const, so a copy is recoloured and
    // drawn.
    juce::TextLayout coloured = inLayout;
    for (int i = 0; i < coloured.getNumLines(); ++i)
        for (auto* run : coloured.getLine (i).runs)
            run->colour = colour;
    const float lw = coloured.getWidth(), lh = coloured.getHeight();
    coloured.draw (g, { (static_cast<float> (w) - lw) * 0.5f, (static_cast<float> (h) - lh) * 0.5f, lw, lh });
}

void ContentSizeOf (const juce::TextLayout& inLayout, int& w, int& h)
{
    w = static_cast<int> (inLayout.getWidth()) + 26;
    h = static_cast<int> (inLayout.getHeight()) + 16;
}
} // namespace

// --- ZuBubbleComponent -------------------------------------------------------------

ZuBubbleComponent::ZuBubbleComponent()
{
    shadow.setShadowProperties (juce::DropShadow (PaletteColour (Palette::darkInkColourId).withAlpha (0.35f), 5, {}));
    // The component keeps only a pointer to the effect, so shadow has to stay alive as long as it
    // is set.
    setComponentEffect (&shadow);
    // Clicks on the bubble itself fall through to what lies beneath, while its child components
    // still receive theirs.
    setInterceptsMouseClicks (false, true);
}

// Without content the outputs stay as they came in, so a caller must fill them first, as
// SetPosition does with 150 by 30.
void ZuBubbleComponent::GetContentSize (int& outWidth, int& outHeight)
{
    if (contentComponent != nullptr)
    {
        outWidth = contentComponent->getWidth();
        outHeight = contentComponent->getHeight();
    }
}

// Takes the target in the parent's coordinates, or in screen coordinates when there is no parent.
// It chooses the side, computes the arrow tip within the bubble, then places the bubble so that
// the tip meets the target's edge.
void ZuBubbleComponent::SetPosition (juce::Rectangle<int> r)
{
    int w = 150, h = 30;
    GetContentSize (w, h);
    // Leaves 15 pixels around the content for arrow, outline and shadow. Content of 180 by 100
    // makes a bubble of 210 by 130 with an arrow allowance of min (10, 43, 70) = 10.
    const int totalW = w + 30, totalH = h + 30;
    const int arrow = juce::jmin (10, totalH / 3, totalW / 3);
    const auto area = getParentComponent() != nullptr ? getParentComponent()->getLocalBounds()
                                                      : juce::Desktop::getInstance().getDisplays().getDisplayForRect (r)->userArea;
    const auto content = juce::Rectangle<int> (15, 15, w, h);

    // Free room on each side, held at 0 or more for an allowed side and -1 for a forbidden one, so
    // an allowed side with no room still wins over a forbidden one.
    int above = (allowedPlacements & kAbove) != 0 ? juce::jmax (0, r.getY() - area.getY()) : -1;
    int below = (allowedPlacements & kBelow) != 0 ? juce::jmax (0, area.getBottom() - r.getBottom()) : -1;
    int left = (allowedPlacements & kLeft) != 0 ? juce::jmax (0, r.getX() - area.getX()) : -1;
    int right = (allowedPlacements & kRight) != 0 ? juce::jmax (0, area.getRight() - r.getRight()) : -1;
    // A target over twice as wide as high takes the bubble above or below if either has more than
    // 20 pixels to spare, even when the sides are roomier. The next branch does the same for tall
    // targets.
    if (r.getWidth() > r.getHeight() * 2 && (above > totalH + 20 || below > totalH + 20))
        left = right = -1;
    else if (r.getWidth() < r.getHeight() / 2 && (left > totalW + 20 || right > totalW + 20))
        above = below = -1;

    int targetX, targetY;
    juce::Rectangle<int> bubble (0, 0, totalW, totalH);
    // Ties go to the vertical sides, and among those to above. With only left and right allowed,
    // above and below are -1 and the sides at least 0, so this branch is not taken.
    if (juce::jmax (above, below) >= juce::jmax (left, right))
    {
        targetX = r.getCentreX();
        arrowTip.x = static_cast<float> (totalW / 2);
        if (above >= below)
        {
            side = kSideAbove;
            targetY = r.getY();
            arrowTip.y = static_cast<float> (content.getBottom() + arrow - 2);
            contentArea = bubble.withTrimmedBottom (arrow);
        }
        else
        {
            side = kSideBelow;
            targetY = r.getBottom();
            arrowTip.y = static_cast<float> (content.getY() - arrow);
            contentArea = bubble.withTrimmedTop (arrow);
        }
    }
    else
    {
        targetY = r.getCentreY();
        arrowTip.y = static_cast<float> (totalH / 2);
        // The comparison is strict, so equal room on both sides puts the bubble on the right.
        if (left > right)
        {
            side = kSideLeft;
            targetX = r.getX();
            // For content 180 wide the tip is at x = 15 + 180 + 10 = 205, while contentArea ends
            // at 200 in a bubble 210 wide. The arrow thus sticks out 5 pixels and 5 remain to the
            // bubble's edge.
            arrowTip.x = static_cast<float> (content.getRight() + arrow);
            contentArea = bubble.withTrimmedRight (arrow);
        }
        else
        {
            side = kSideRight;
            targetX = r.getRight();
            arrowTip.x = static_cast<float> (content.getX() - arrow);
            contentArea = bubble.withTrimmedLeft (arrow);
        }
    }
    // Subtracting the tip moves it onto the target point: a target edge at x = 400 with the tip at
    // 205 puts the bubble's left edge at 195.
    setBounds (targetX - static_cast<int> (arrowTip.x), targetY - static_cast<int> (arrowTip.y), totalW, totalH);
    // setBounds calls resized only when the size changes, but side and contentArea may be new at
    // the same size, so the content is laid out explicitly.
    resized();
}

void ZuBubbleComponent::paint (juce::Graphics& g)
{
    const auto body = contentArea.toFloat().reduced (1.0f);
    juce::Path path;
    path.addRoundedRectangle (body, 5.0f);
    // The arrow from the body's edge facing the target to the tip.
    const float half = 7.0f;
    juce::Path arrow;
    const auto c = body.getCentre();
    // Each triangle's base lies one pixel inside the body so that no gap opens between them. The
    // default case is kSideRight, whose arrow points left.
    switch (side)
    {
        case kSideAbove: arrow.addTriangle (c.x - half, body.getBottom() - 1.0f, c.x + half, body.getBottom() - 1.0f, arrowTip.x, arrowTip.y); break;
        case kSideBelow: arrow.addTriangle (c.x - half, body.getY() + 1.0f, c.x + half, body.getY() + 1.0f, arrowTip.x, arrowTip.y); break;
        case kSideLeft: arrow.addTriangle (body.getRight() - 1.0f, c.y - half, body.getRight() - 1.0f, c.y + half, arrowTip.x, arrowTip.y); break;
        default: arrow.addTriangle (body.getX() + 1.0f, c.y - half, body.getX() + 1.0f, c.y + half, arrowTip.x, arrowTip.y); break;
    }
    path.addPath (arrow);
    path.setUsingNonZeroWinding (true);
    g.setColour (kNightBlueColour.withAlpha (0.96f));
    g.fillPath (path);
    g.setColour (kSkyBlueColour);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

// Needs a contentArea from SetPosition and does nothing before that. The content is pushed toward
// the target and may shrink but does not grow: in a 210 by 130 bubble on the right, 150 by 120
// content lands at (13, 5).
void ZuBubbleComponent::resized()
{
    if (contentComponent == nullptr || contentArea.isEmpty())
        return;
    const auto inner = contentArea.reduced (3);
    // The size is read from the content itself, so content shrunk here stays small until something
    // else resizes it.
    const int w = juce::jmin (contentComponent->getWidth(), inner.getWidth());
    const int h = juce::jmin (contentComponent->getHeight(), inner.getHeight());
    juce::Justification toward = juce::Justification::centred;
    switch (side)
    {
        case kSideBelow: toward = juce::Justification::centredTop; break;
        case kSideAbove: toward = juce::Justification::centredBottom; break;
        case kSideLeft: toward = juce::Justification::centredRight; break;
        default: toward = juce::Justification::centredLeft; break;
    }
    contentComponent->setBounds (toward.appliedToRectangle (juce::Rectangle<int> (w, h), inner));
}

// --- ZuBubbleParamComponent ---------------------------------------------------------

ZuBubbleParamComponent::ZuBubbleParamComponent (ZuGuiInterface* inGui) : gui (inGui)
{
    SetBubbleColours (*this);
    setAllowedPlacement (juce::BubbleComponent::left | juce::BubbleComponent::right);
}

ZuBubbleParamComponent::~ZuBubbleParamComponent() = default;

// Replaces text and layout together, since measuring and painting read only the layout. The
// bubble's bounds stay as they are until it is positioned again.
void ZuBubbleParamComponent::SetLayoutText (const juce::String& inText)
{
    text = inText;
    layout = MakeLayout (inText);
    repaint();
}

// An enabled parameter is followed through a subscription, a disabled one gets its text from
// ShowValue. A negative id ends the subscription and leaves the last text standing.
void ZuBubbleParamComponent::SetParameterId (int inId)
{
    // Dropped before the id changes, so the old parameter's subscription is not kept alongside the
    // new id.
    parameterSubscription.Reset();
    parameterId = inId;
    if (inId < 0)
        return;
    enabled = gui->IsParameterEnabled (inId);
    if (enabled)
    {
        parameterSubscription = ParameterSubscription (gui, this, { inId });
        // Called by hand to show the current text at once instead of waiting for the first change.
        ParameterChanged (inId, gui->GetParameter (inId));
    }
    else
    {
        FormatValue (0.0f, -1);
    }
}

// Has an effect only for a disabled parameter; for an enabled one ParameterChanged supplies the
// text and the value given here is ignored.
void ZuBubbleParamComponent::ShowValue (float inValue, int inUnit)
{
    if (! enabled)
        FormatValue (inValue, inUnit);
}

void ZuBubbleParamComponent::FormatValue (float inValue, int inUnit)
{
    if (parameterId < 0)
        return;
    SetLayoutText (gui->GetParameterName (parameterId) + " \n" + FormatBubbleValue (inValue, inUnit));
}

// The value argument goes unused because the text comes ready-made from the gui. The id test drops
// calls for other parameters.
void ZuBubbleParamComponent::ParameterChanged (int inId, float)
{
    if (inId == parameterId)
        SetLayoutText (gui->GetParameterName (inId) + " \n" + gui->GetParameterText (inId));
}

void ZuBubbleParamComponent::getContentSize (int& w, int& h) { ContentSizeOf (layout, w, h); }
void ZuBubbleParamComponent::paintContent (juce::Graphics& g, int w, int h) { PaintLayout (*this, layout, g, w, h); }

// --- ZuBubbleStringComponent ---------------------------------------------------------

ZuBubbleStringComponent::ZuBubbleStringComponent()
{
    SetBubbleColours (*this);
    setAllowedPlacement (juce::BubbleComponent::left | juce::BubbleComponent::right);
}

void ZuBubbleStringComponent::SetText (const juce::String& inText)
{
    text = inText;
    layout = MakeLayout (inText);
    repaint();
}

void ZuBubbleStringComponent::getContentSize (int& w, int& h) { ContentSizeOf (layout, w, h); }
void ZuBubbleStringComponent::paintContent (juce::Graphics& g, int w, int h) { PaintLayout (*this, layout, g, w, h); }

// --- MIDI-learn bubble ----------------------------------------------------------------

void ZuBubbleMidiSettings::ValueSelect::mouseDown (const juce::MouseEvent&)
{
    auto* manager = gui->GetMidiManager();
    if (manager == nullptr)
        return;
    if (mode == 0)
        manager->ShowCCLearnMenu (parameterId, &juce::LookAndFeel::getDefaultLookAndFeel());
    else if (mode == 1)
        manager->ShowNoteLearnMenu (parameterId, &juce::LookAndFeel::getDefaultLookAndFeel());
}

// Mode 0 is for controllers and mode 1 for notes. The panel registers itself with the manager here
// and has to unregister in the destructor, as the manager would otherwise call a dead object.
ZuBubbleMidiSettings::MidiSettings::MidiSettings (ZuGuiInterface* inGui, int inMode)
    : valueField (inGui, inMode), gui (inGui), mode (inMode)
{
    titleLabel.setText ("Parameter : ", juce::dontSendNotification);
    kindLabel.setText (inMode == 1 ? "Midi Note : " : "Midi CC : ", juce::dontSendNotification);
    nameLabel.setName ("name");
    nameLabel.setText ("name", juce::dontSendNotification);
    // The cast gives all four entries the same pointer type, which the braced list needs.
    for (auto* label : { &titleLabel, &kindLabel, &nameLabel, static_cast<juce::Label*> (&valueField) })
    {
        label->setFont (juce::Font (11.0f));
        label->setColour (juce::Label::textColourId, kPaleBlueColour);
        addAndMakeVisible (label);
    }
    titleLabel.setJustificationType (juce::Justification::centredRight);
    kindLabel.setJustificationType (juce::Justification::centredRight);
    // buttonClicked switches the toggle state itself; automatic toggling would flip the state
    // before it is read there.
    learnButton.setClickingTogglesState (false);
    addAndMakeVisible (learnButton);
    closeButton = std::make_unique<VekCloseButton> (PaletteColour (Palette::bubbleCloseColourId));
    // The Escape shortcut belongs to the button only while the panel is visible; visibilityChanged
    // adds and clears it.
    closeButton->clearShortcuts();
    addAndMakeVisible (*closeButton);
    learnButton.addListener (this);
    closeButton->addListener (this);
    if (auto* manager = Manager())
    {
        manager->AddCCMappingListener (this);
        manager->AddNoteMappingListener (this);
    }
    setSize (150, 120);
}

ZuBubbleMidiSettings::MidiSettings::~MidiSettings()
{
    if (keyTarget != nullptr)
        keyTarget->removeKeyListener (this);
    if (auto* manager = Manager())
    {
        manager->RemoveCCMappingListener (this);
        manager->RemoveNoteMappingListener (this);
    }
}

// Shows the parameter's present assignment. A negative number means none, while 0 is a real number
// and shows as "0". Without a manager the name stays empty.
void ZuBubbleMidiSettings::MidiSettings::SetParameter (int inId)
{
    parameterId = inId;
    int number = -1;
    juce::String name;
    auto* manager = Manager();
    if ((mode == 0 || mode == 1) && manager != nullptr)
    {
        number = mode == 0 ? manager->GetCCForParameter (inId) : manager->GetNoteForParameter (inId);
        name = gui->GetParameterName (inId);
    }
    nameLabel.setText (name, juce::dontSendNotification);
    valueField.setText (number < 0 ? juce::String ("none") : juce::String (number), juce::dontSendNotification);
    // The value field opens its learn menu for this id when clicked, so it has to change along
    // with the panel's own.
    valueField.parameterId = inId;
}

void ZuBubbleMidiSettings::MidiSettings::resized()
{
    const int w = getWidth();
    if (closeButton != nullptr)
        closeButton->setTopRightPosition (w - 10, 5);
    titleLabel.setBounds (8, 25, 50, 15);
    nameLabel.setBounds (60, 25, w - 65, 15);
    kindLabel.setBounds (8, 45, 50, 15);
    valueField.setBounds (60, 45, w - 65, 15);
    learnButton.setBounds (15, 67, w - 30, 18);
}

// Detaches from the old window first and looks the top-level component up again on each showing,
// because the panel may sit in another window by then.
void ZuBubbleMidiSettings::MidiSettings::visibilityChanged()
{
    if (keyTarget != nullptr)
        keyTarget->removeKeyListener (this);
    keyTarget = nullptr;
    if (isVisible())
    {
        closeButton->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
        // The shortcut reads the keyboard's state; a key event reaching the
        // window closes the bubble as well.
        if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        {
            keyTarget = top;
            top->addKeyListener (this);
        }
    }
    else
    {
        closeButton->clearShortcuts();
    }
}

// Returning false passes the key on to other handlers, which happens for keys other than Escape
// and while the panel is not on screen.
bool ZuBubbleMidiSettings::MidiSettings::keyPressed (const juce::KeyPress& inKey, juce::Component*)
{
    if (inKey != juce::KeyPress (juce::KeyPress::escapeKey) || ! isShowing())
        return false;
    Close();
    return true;
}

// Resets the button and cancels a learn in progress before hiding, so that no learn keeps waiting
// with its bubble gone.
void ZuBubbleMidiSettings::MidiSettings::Close()
{
    learnButton.setToggleState (false, juce::dontSendNotification);
    learnButton.setButtonText ("Learn");
    auto* manager = Manager();
    if (mode == 0)
    {
        if (manager != nullptr)
            manager->CancelCCLearn();
        gui->HideMidiCcBubble();
    }
    else if (mode == 1)
    {
        if (manager != nullptr)
            manager->CancelNoteLearn();
        gui->HideMidiNoteBubble();
    }
}

void ZuBubbleMidiSettings::MidiSettings::buttonClicked (juce::Button* inButton)
{
    if (inButton == closeButton.get())
    {
        Close();
        return;
    }
    if (inButton != &learnButton)
        return;
    auto* manager = Manager();
    // The toggle state still tells what was so before the click: on means a learn is running and
    // this click cancels it, off means this click starts one.
    if (learnButton.getToggleState())
    {
        learnButton.setToggleState (false, juce::dontSendNotification);
        learnButton.setButtonText ("Learn");
        if (manager != nullptr)
            mode == 1 ? manager->CancelNoteLearn() : manager->CancelCCLearn();
    }
    else
    {
        learnButton.setToggleState (true, juce::dontSendNotification);
        learnButton.setButtonText ("Learning ...");
        if (manager != nullptr)
            mode == 1 ? manager->StartNoteLearn (parameterId) : manager->StartCCLearn (parameterId);
    }
}

// A reported assignment ends the learning display, so the button returns to "Learn" along with the
// new number; a negative number shows as "none".
void ZuBubbleMidiSettings::MidiSettings::MappingChanged (int inNumber)
{
    valueField.setText (inNumber < 0 ? juce::String ("none") : juce::String (inNumber), juce::dontSendNotification);
    learnButton.setToggleState (false, juce::dontSendNotification);
    learnButton.setButtonText ("Learn");
    repaint();
}

void ZuBubbleMidiSettings::MidiSettings::OnCCMappingChanged (int, int inController) { MappingChanged (inController); }
void ZuBubbleMidiSettings::MidiSettings::OnNoteMappingChanged (int, int inNote) { MappingChanged (inNote); }

ZuBubbleMidiSettings::ZuBubbleMidiSettings (ZuGuiInterface* inGui, int inMode) : settings (inGui, inMode)
{
    contentComponent = &settings;
    // Added hidden, so that the bubble's first showing changes the panel's visibility and with it
    // sets up the Escape key.
    addChildComponent (settings);
    SetAllowedPlacement (kLeft | kRight);
}

ZuBubbleMidiSettings::~ZuBubbleMidiSettings() { removeChildComponent (&settings); }

// With SetPosition's 30 extra pixels this size gives 210 by 130. Beside a target the inner area is
// then 194 by 124, enough for the panel's 150 by 120.
void ZuBubbleMidiSettings::GetContentSize (int& outWidth, int& outHeight)
{
    outWidth = 180;
    outHeight = 100;
}

// Converts the target's bounds into the coordinates SetPosition expects, the parent's or the
// screen's. It only places the bubble; showing it is left to the caller.
void ZuBubbleMidiSettings::ShowNextTo (juce::Component* inTarget)
{
    if (inTarget == nullptr)
        return;
    const auto bounds = getParentComponent() != nullptr ? getParentComponent()->getLocalArea (inTarget, inTarget->getLocalBounds())
                                                        : inTarget->getScreenBounds();
    SetPosition (bounds);
}

// Hiding a parent does not call visibilityChanged on its children, so the state is handed on here;
// without it the panel would not attach or release its Escape handling.
void ZuBubbleMidiSettings::visibilityChanged() { settings.setVisible (isVisible()); }

} // namespace CORVANE_ZELKO_NUVO

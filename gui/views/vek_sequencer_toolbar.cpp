/*
 * Shows the current pattern's timing on a strip of buttons and turns clicks on them into edits of
 * the live pattern store. A click builds a popup menu from the timing read at that moment; the
 * choice arrives later, and the timing is read again before it is applied. Timing edits write the
 * store first, then drop the undo history, set the matching parameters and post a refresh for all
 * tracks. That refresh also comes back to the tool bar, which keeps no copy of the timing and
 * reads it from the store each time.
 */
#include "gui/views/vek_sequencer_toolbar.h"

#include "gui/editor/vek_section_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_sequencer_support.h"
#include "patterns/pattern_store.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

using namespace seq;

namespace {
constexpr int kToolBarWidth = 700, kToolBarHeight = 30;
constexpr int kPageButtonKind = 3;
// ParameterChanged has a branch for each of these; an id added here needs one there too.
const int kListened[] = { kParam_NextPattern, kParam_NextBank, kParam_Bank, kParam_Pattern, kParam_Page };
const int kMessages[] = { kGuiMessage_MIDI_IMPORT_RESULT, kGuiMessage_REX_IMPORT_RESULT, kGuiMessage_TRACK_CHANGED };
// The index into this table and kButtonNames is also the Menu value: buttonClicked casts it
// straight to Menu. Reordering one means reordering all three.
const juce::Rectangle<int> kButtonBounds[7] = { { 5, 5, 35, 17 },   { 41, 5, 35, 17 },  { 112, 5, 61, 17 }, { 209, 5, 33, 17 },
                                                { 243, 5, 33, 17 }, { 312, 5, 33, 17 }, { 346, 5, 33, 17 } };
const char* const kButtonNames[7] = { "Numerator", "Denominator", "Resolution", "Bars", "Steps", "Bank", "Pattern" };

// The label is the first step of the page, counted from 1: page index 2 gives "33-". The colours
// are baked into the image, so a later palette change does not reach an image already made.
juce::Image PageImage (int inPage, juce::Colour inBody, juce::Colour inText)
{
    juce::Image image (juce::Image::ARGB, 30, 26, true);
    juce::Graphics g (image);
    g.setColour (inBody);
    g.fillRoundedRectangle (2.5f, 4.5f, 25.0f, 18.0f, 3.0f);
    g.setColour (inBody.brighter (0.35f));
    g.drawRoundedRectangle (2.5f, 4.5f, 25.0f, 18.0f, 3.0f, 1.0f);
    g.setColour (inText);
    g.setFont (CurrentSkinFont (12.0f));
    g.drawText (juce::String (inPage * 16 + 1) + "-", 2, 4, 26, 18, juce::Justification::centred, false);
    return image;
}
} // namespace

//==============================================================================
VekToolbarButton::VekToolbarButton (const juce::String& inName) : juce::TextButton (inName)
{
    setTooltip ({});
    // The menu opens on the press, not on the release.
    setTriggeredOnMouseDown (true);
}

// Draws the text alone, since the shade behind it comes from the tool bar's paint. A lit button
// looks the same as one under the mouse, and long text is squeezed to no less than 0.7 of its
// width.
void VekToolbarButton::paintButton (juce::Graphics& g, bool inOver, bool)
{
    juce::Font font = CurrentSkinFont (13.0f);
    g.setFont (font);
    g.setColour (inOver || getToggleState() ? PaletteColour (Palette::accentColourId) : PaletteColour (Palette::skinColourId));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

//==============================================================================
VekSequencerToolBar::VekSequencerToolBar (ZuGuiInterface* inGui, VekUIEventManager* inCommands)
    : gui (inGui), commands (inCommands)
{
    setName ("VekSequencerToolBar");
    for (int i = 0; i < 7; ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        button = std::make_unique<VekToolbarButton> (kButtonNames[i]);
        button->setBounds (kButtonBounds[i]);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // The page buttons start just right of the "Page" label, which ends at 424, and each one's
    // width places the next. The Erase button hangs off the final x, so wider page images push it
    // towards the right edge.
    int x = 426;
    for (int i = 0; i < 4; ++i)
    {
        const juce::Image off = PageImage (i, PaletteColour (Palette::keyRestColourId), PaletteColour (Palette::skinColourId));
        const juce::Image over = PageImage (i, PaletteColour (Palette::keyRaisedColourId), PaletteColour (Palette::textColourId));
        const juce::Image disabled = PageImage (i, PaletteColour (Palette::pageKeyDisabledColourId), PaletteColour (Palette::pageKeyDisabledTextColourId));
        const juce::Image on = PageImage (i, PaletteColour (Palette::accentColourId), PaletteColour (Palette::keyEdgeColourId));
        const juce::Image* images[8] = { &off, &over, &on, &disabled, &on, &on, &on, &disabled };
        auto& button = pageButtons[static_cast<size_t> (i)];
        button = std::make_unique<VekDraggableImageButton> (gui, kPageButtonKind, static_cast<uint8_t> (i), "Page " + juce::String (i + 1), images);
        button->setRadioGroupId (1);
        button->setTriggeredOnMouseDown (true);
        // A click must not flip the button by itself: SelectPage sets all four states together
        // with the page parameter.
        button->setClickingTogglesState (false);
        button->setTopLeftPosition (x, 0);
        x += button->getWidth();
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    pageButtons[0]->setToggleState (true, juce::dontSendNotification);
    eraseButton = std::make_unique<juce::TextButton> ("Erase");
    eraseButton->setButtonText ("Erase");
    eraseButton->setTooltip ("Erase current pattern");
    eraseButton->setBounds (x + 100, 5, 50, 20);
    eraseButton->addListener (this);
    addChildComponent (*eraseButton);
    // Read once, at construction. This is also the first direct use of gui, which must not be null
    // for this class although the seq helpers accept null.
    eraseButton->setVisible (gui->GetParameter (kParam_SoundDesignerMode) != 0.0f);
    // The subscriptions come after all the buttons exist, because the callbacks use the buttons
    // without a null check.
    messageSubscription = GuiMessageSubscription (gui, this, kMessages);
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    parameterSubscription = ParameterSubscription (gui, this, kListened);
    PostAllTracksRefresh();
    UpdateTexts();
    UpdatePageButtons();
    setSize (kToolBarWidth, kToolBarHeight);
}

VekSequencerToolBar::~VekSequencerToolBar() = default;

// The texts come from the live store and the parameters, not from inPreset, so the store should
// already hold the new preset's patterns when this is called.
void VekSequencerToolBar::SetCurrentPreset (VekPreset* inPreset)
{
    preset = inPreset;
    UpdateTexts();
    UpdatePageButtons();
}

// Derives the bar figures from the stored signature, resolution and length; without a store the
// defaults of Timing are used. In 4/4 at resolution index 5, a bar is 4 quarters of 4 steps, so 16
// steps, and a length of 20 gives 1.25 bars, counted as 2.
VekSequencerToolBar::Timing VekSequencerToolBar::ReadTiming() const
{
    Timing t;
    if (const PatternStore* store = LiveStore (commands))
    {
        const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
        GetPatternSignature (*store, bank, pattern, t.numerator, t.denominator);
        t.resolution = GetPatternResolution (*store, bank, pattern);
        t.length = GetPatternLength (*store, bank, pattern);
    }
    t.quarters = static_cast<float> (t.numerator) * 4.0f / static_cast<float> (juce::jmax (1, t.denominator));
    t.stepsPerQuarter = StepsPerQuarter (t.resolution);
    // The floor keeps the divisions by stepsPerBar, here and in the menus, away from zero.
    t.stepsPerBar = juce::jmax (1.0e-3f, t.quarters * t.stepsPerQuarter);
    const float bars = static_cast<float> (t.length) / t.stepsPerBar;
    // A begun bar counts as a whole one. The small subtraction stops a rounding error from turning
    // an exact 2 bars into 3. Where a bar is one step or shorter, the count is cut off instead.
    t.bars = t.stepsPerBar > 1.0f ? static_cast<int> (std::ceil (bars - 1.0e-4f)) : static_cast<int> (bars);
    return t;
}

// Shows the current bank and pattern, and so replaces a pending choice that ParameterChanged had
// put on those two buttons.
void VekSequencerToolBar::UpdateTexts()
{
    const Timing t = ReadTiming();
    GetButton (kNumerator).setButtonText (juce::String (t.numerator));
    GetButton (kDenominator).setButtonText (juce::String (t.denominator));
    // Steps per quarter times four is the note value: 0.5 shows as "1/2", 4 as "1/16".
    GetButton (kResolution).setButtonText ("1/" + juce::String (static_cast<int> (t.stepsPerQuarter * 4.0f)));
    GetButton (kSteps).setButtonText (juce::String (t.length));
    GetButton (kBars).setButtonText (juce::String (t.bars));
    GetButton (kBank).setButtonText (BankLetter (CurrentBank (gui)));
    GetButton (kPattern).setButtonText (juce::String (CurrentPattern (gui) + 1));
    repaint();
}

void VekSequencerToolBar::UpdatePageButtons()
{
    const PatternStore* store = LiveStore (commands);
    int count = ReadTiming().length;
    if (gui->GetParameter (kParam_SongMode) > 0.0f)
        count = store != nullptr ? GetSongLength (*store) : 0;
    // Rounds up to whole pages: 16 steps end on page index 0, 17 on index 1. An empty song gives
    // -1, which disables all four buttons.
    const int lastPage = count <= 0 ? -1 : (count + 15) / 16 - 1;
    const int shown = IntParameter (gui, kParam_Page);
    for (int i = 0; i < 4; ++i)
    {
        pageButtons[static_cast<size_t> (i)]->setEnabled (i <= lastPage);
        SetToggleStateSilently (*pageButtons[static_cast<size_t> (i)], i == shown);
    }
}

// Setting the parameter also reaches ParameterChanged, which sets the same toggle states again
// without harm. All rows are refreshed because each one shows the steps of the chosen page.
void VekSequencerToolBar::SelectPage (int inPage)
{
    const int page = juce::jlimit (0, 3, inPage);
    for (int i = 0; i < 4; ++i)
        SetToggleStateSilently (*pageButtons[static_cast<size_t> (i)], i == page);
    gui->SetValue (kParam_Page, static_cast<float> (page));
    PostAllTracksRefresh();
}

void VekSequencerToolBar::PostAllTracksRefresh() { PostTrackRefresh (gui, 16); }

// The store writes in this class are not recorded as undo steps, so the entire history goes, not
// just the steps of the pattern that was edited.
void VekSequencerToolBar::ForgetUndoSteps()
{
    if (auto* undo = gui->GetUndoManager())
        undo->clearUndoHistory();
}

// The final stage of most timing edits: CopyBars and SetSignature leave the undo history, the
// refresh and the texts to the SetLength call that follows them.
void VekSequencerToolBar::SetLength (int inLength)
{
    const int length = juce::jlimit (1, kPatternStepCount, inLength == 0 ? 1 : inLength);
    PatternStore* store = LiveStore (commands);
    if (store == nullptr)
        return;
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    // Bank and pattern are captured by value, so the write goes to the pattern that was current
    // when the edit began. It precedes UpdateTexts, which reads the length back from the store and
    // not from kParam_Length.
    commands->WritePatternStoreBetweenBlocks ([=] { SetPatternLength (*store, bank, pattern, length); });
    ForgetUndoSteps();
    gui->SetValue (kParam_Length, static_cast<float> (length));
    PostAllTracksRefresh();
    UpdateTexts();
    UpdatePageButtons();
}

void VekSequencerToolBar::SetResolution (int inResolution)
{
    PatternStore* store = LiveStore (commands);
    if (store == nullptr || inResolution < 0 || inResolution >= kResolutionCount)
        return;
    // Must be read before the write, since the bar count depends on the old resolution. In 4/4, 32
    // steps at index 5 are 2 bars; at index 3, with 2 steps per quarter, they become 4 * 2 * 2 =
    // 16 steps. A result too long for the pattern is clamped, and then bars are lost.
    const Timing before = ReadTiming();
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    // The pattern keeps its number of bars at the new resolution.
    const int length = juce::jlimit (1, kPatternStepCount,
                                     static_cast<int> (std::ceil (before.quarters * StepsPerQuarter (inResolution) * static_cast<float> (before.bars) - 1.0e-4f)));
    // Resolution and length change in one write, so the new resolution is not paired with the old
    // length in between.
    commands->WritePatternStoreBetweenBlocks ([=] {
        SetPatternResolution (*store, bank, pattern, inResolution);
        SetPatternLength (*store, bank, pattern, length);
    });
    ForgetUndoSteps();
    // The parameter holds the index 0-10 scaled to 0-1: index 5 is sent as 0.5.
    gui->SetValue (kParam_Resolution, static_cast<float> (inResolution) / 10.0f);
    gui->SetValue (kParam_Length, static_cast<float> (length));
    PostAllTracksRefresh();
    UpdateTexts();
    UpdatePageButtons();
}

// The caller works out inLength for the new signature; SetLength then clamps it and does the
// refresh.
void VekSequencerToolBar::SetSignature (int inNumerator, int inDenominator, int inLength)
{
    PatternStore* store = LiveStore (commands);
    if (store == nullptr)
        return;
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    commands->WritePatternStoreBetweenBlocks ([=] { SetPatternSignature (*store, bank, pattern, inNumerator, inDenominator); });
    SetLength (inLength);
}

// Repeats the first inFromBars bars until inToBars bars are filled: from 2 to 5, bars 2, 3 and 4
// (counted from 0) take bars 0, 1 and 0. The pattern's length is left alone. The guard on
// inFromBars also keeps the modulo from dividing by zero.
void VekSequencerToolBar::CopyBars (int inFromBars, int inToBars, int inStepsPerBar)
{
    PatternStore* store = LiveStore (commands);
    if (store == nullptr || inFromBars < 1 || inStepsPerBar < 1)
        return;
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    commands->WritePatternStoreBetweenBlocks ([=] {
        MakeResidentForWrite (*store, bank, pattern);
        for (int k = inFromBars; k < inToBars; ++k)
        {
            const int source = (k % inFromBars) * inStepsPerBar, destination = k * inStepsPerBar;
            for (int t = 0; t < kPatternTrackCount; ++t)
                for (int s = 0; s < inStepsPerBar; ++s)
                {
                    // Cell by cell, every address checked: nothing beyond step 64 is reached.
                    const RecallCell* from = FindCell (*store, bank, pattern, t, source + s);
                    RecallCell* to = FindCell (*store, bank, pattern, t, destination + s);
                    if (from != nullptr && to != nullptr)
                        *to = *from;
                }
        }
    });
}

void VekSequencerToolBar::Erase (bool inAll)
{
    // Fixed when the question is asked, so OK erases the pattern named in the message even if
    // another one has been selected meanwhile.
    const int bank = CurrentBank (gui), pattern = CurrentPattern (gui);
    const juce::String message = juce::String (inAll ? "Erase pattern " : "Erase automations ") + BankLetter (bank) + " "
                                 + juce::String (pattern + 1) + "\n" + "This action can NOT be undone!";
    // The answer comes after this method has returned, when the tool bar may be gone; for the same
    // reason the store is fetched again in the callback.
    juce::Component::SafePointer<VekSequencerToolBar> self (this);
    ShowAlertOkCancel (static_cast<int> (juce::AlertWindow::WarningIcon), "Are you sure ?", message, {}, {},
                       [self, inAll, bank, pattern] (bool inOk) {
                           if (self == nullptr || ! inOk)
                               return;
                           PatternStore* store = LiveStore (self->commands);
                           if (store == nullptr)
                               return;
                           self->commands->WritePatternStoreBetweenBlocks ([=] {
                               if (inAll)
                                   ResetPattern (*store, bank, pattern, false);
                               else
                                   ClearPatternMotion (*store, bank, pattern);
                           });
                           self->ForgetUndoSteps();
                           // The tool bar's own texts follow from this message, through
                           // HandleGuiMessage.
                           self->PostAllTracksRefresh();
                       });
}

// Item ids start at 1 because JUCE reports a dismissed menu as 0. Banks, patterns and resolutions
// use their index plus 1; steps, bars and the signature use the value itself. ApplyMenuChoice must
// undo exactly this numbering.
juce::PopupMenu VekSequencerToolBar::BuildMenu (Menu inMenu) const
{
    const Timing t = ReadTiming();
    juce::PopupMenu menu;
    // The menus count complete bars, where t.bars rounds up: 20 steps at 16 to the bar are 1 here
    // and 2 there.
    const int barsShown = juce::jmax (1, static_cast<int> (static_cast<float> (t.length) / t.stepsPerBar));
    const int barsTruncated = static_cast<int> (static_cast<float> (t.length) / t.stepsPerBar);
    switch (inMenu)
    {
        case kBank:
            for (int i = 0; i < 4; ++i)
                menu.addItem (i + 1, BankLetter (i), true, i == CurrentBank (gui));
            break;
        case kPattern:
            for (int i = 0; i < 16; ++i)
                menu.addItem (i + 1, juce::String (i + 1), true, i == CurrentPattern (gui));
            break;
        case kSteps:
            for (int i = 1; i <= 64; ++i)
                menu.addItem (i, juce::String (i), true, i == t.length);
            break;
        case kBars:
            // Offers the bar counts that fit in 64 steps: 1 to 4 at 16 steps a bar. Where a bar is
            // shorter than a step, counts that do not fill one step are left out; at 0.125 steps a
            // bar the list starts at 8.
            for (int i = 1; static_cast<int> (t.stepsPerQuarter * t.quarters * static_cast<float> (i)) < 65; ++i)
                if (t.stepsPerQuarter * t.quarters * static_cast<float> (i) >= 1.0f)
                    menu.addItem (i, juce::String (i), true, i == barsShown);
            break;
        case kResolution:
            // The table ascends, so the first resolution that does not fit ends the list. Two bars
            // of 4/4 reach 64 steps at index 7 and would need 96 at index 8.
            for (int i = 0; i < kResolutionCount && static_cast<int> (t.quarters * StepsPerQuarter (i) * static_cast<float> (barsTruncated)) <= 64; ++i)
                menu.addItem (i + 1, "1/" + juce::String (StepsPerWholeNote (i)), true, i == t.resolution);
            break;
        case kDenominator:
            for (int d : { 1, 2, 4, 8, 16 })
            {
                // The length the pattern would have with this denominator and the same bars. For
                // two bars of 4/4 at 1/16, 2 gives 64 and is offered, while 1 gives 128 and is
                // not.
                const int n = static_cast<int> (static_cast<float> (t.numerator) * 4.0f / static_cast<float> (d) * t.stepsPerQuarter
                                                * static_cast<float> (barsTruncated));
                if (n >= 1 && n <= 64)
                    menu.addItem (d, juce::String (d), true, d == t.denominator);
            }
            break;
        case kNumerator:
        {
            // Part bars are kept here: 24 steps at 16 to the bar are 1.5, so a numerator of 6 in
            // quarters gives 6 * 4 * 1.5 = 36 steps. A pattern shorter than a bar counts as one
            // full bar.
            float b = static_cast<float> (t.length) / t.stepsPerBar;
            if (b > 0.0f && b < 1.0f)
                b = 1.0f;
            for (int i = 1; i <= 16 && static_cast<int> (4.0f * i / static_cast<float> (t.denominator) * t.stepsPerQuarter * b) <= 64; ++i)
                menu.addItem (i, juce::String (i), true, i == t.numerator);
            break;
        }
        case kErase:
            menu.addItem (1, "All");
            menu.addItem (2, "Automations");
            break;
        default: break;
    }
    return menu;
}

void VekSequencerToolBar::ApplyMenuChoice (Menu inMenu, int inChoice)
{
    if (inChoice <= 0)
        return;
    // Read anew, because the pattern may have changed while the menu was open; the length checks
    // below are repeated for the same reason.
    const Timing t = ReadTiming();
    switch (inMenu)
    {
        case kBank:
            if (inChoice <= 4)
                gui->SetValue (kParam_NextBank, static_cast<float> (inChoice - 1));
            break;
        case kPattern:
            if (inChoice <= 16)
                gui->SetValue (kParam_NextPattern, static_cast<float> (inChoice - 1));
            break;
        case kSteps:
            if (inChoice <= 64)
                SetLength (inChoice);
            break;
        case kBars:
        {
            const int stepsPerBar = static_cast<int> (t.stepsPerBar);
            const int length = inChoice * stepsPerBar;
            if (length < 1 || length > 64)
                return;
            const int currentBars = juce::jmax (1, static_cast<int> (static_cast<float> (t.length) / t.stepsPerBar));
            // A longer pattern has its complete bars repeated into the added ones: going from 1
            // bar of 16 steps to 4 copies bar 0 to bars 1, 2 and 3, and then the length becomes
            // 64. The copy comes first so that the refresh from SetLength follows both writes.
            if (length > t.length && inChoice > currentBars)
                CopyBars (currentBars, inChoice, stepsPerBar);
            SetLength (length);
            break;
        }
        case kResolution:
            SetResolution (inChoice - 1);
            break;
        case kDenominator:
        {
            const int barsTruncated = static_cast<int> (static_cast<float> (t.length) / t.stepsPerBar);
            // Must stay the same formula as in BuildMenu, or an offered choice could be refused
            // here.
            const int n = static_cast<int> (static_cast<float> (t.numerator) * 4.0f / static_cast<float> (inChoice) * t.stepsPerQuarter
                                            * static_cast<float> (barsTruncated));
            if (n >= 1 && n <= 64)
                SetSignature (t.numerator, inChoice, n);
            break;
        }
        case kNumerator:
        {
            float b = static_cast<float> (t.length) / t.stepsPerBar;
            if (b > 0.0f && b < 1.0f)
                b = 1.0f;
            const int n = static_cast<int> (static_cast<float> (inChoice) * 4.0f / static_cast<float> (t.denominator) * t.stepsPerQuarter * b);
            if (inChoice <= 16 && n >= 1 && n <= 64)
                SetSignature (inChoice, t.denominator, n);
            break;
        }
        case kErase:
            if (inChoice == 1 || inChoice == 2)
                Erase (inChoice == 1);
            break;
        default: break;
    }
}

void VekSequencerToolBar::paint (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::seqToolbarGroundColourId));
    g.fillRoundedRectangle (0.5f, 0.5f, getWidth() - 1.0f, getHeight() - 1.0f, 4.0f);
    g.setColour (PaletteColour (Palette::seqToolbarLineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, getWidth() - 1.0f, getHeight() - 1.0f, 4.0f, 1.0f);
    // The shades follow kButtonBounds, but the four labels below sit at fixed positions in the
    // gaps between buttons, so moving a button means moving its label too.
    for (const auto& box : kButtonBounds)
    {
        g.setColour (PaletteColour (Palette::seqToolbarShadeColourId));
        g.fillRoundedRectangle (box.toFloat().expanded (0.5f, 1.5f), 2.0f);
    }
    g.setFont (CurrentSkinFont (11.0f));
    g.setColour (PaletteColour (Palette::seqToolbarTextColourId));
    g.drawText ("Res", 77, 5, 34, 17, juce::Justification::centred, false);
    g.drawText ("Len", 174, 5, 34, 17, juce::Justification::centred, false);
    g.drawText ("Next", 277, 5, 34, 17, juce::Justification::centred, false);
    g.drawText ("Page", 380, 5, 44, 17, juce::Justification::centred, false);
}

void VekSequencerToolBar::buttonClicked (juce::Button* inButton)
{
    for (int i = 0; i < 4; ++i)
        if (inButton == pageButtons[static_cast<size_t> (i)].get())
        {
            SelectPage (i);
            return;
        }
    Menu menu = kMenuCount;
    juce::Component* target = inButton;
    if (inButton == eraseButton.get())
        menu = kErase;
    for (int i = 0; i < 7; ++i)
        if (inButton == buttons[static_cast<size_t> (i)].get())
            menu = static_cast<Menu> (i);
    // kMenuCount stands for a button that matched none of the above.
    if (menu == kMenuCount)
        return;
    // The menu returns its choice after this method has ended, so the callback checks that the
    // tool bar still exists.
    juce::Component::SafePointer<VekSequencerToolBar> self (this);
    BuildMenu (menu).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), [self, menu] (int inChoice) {
        if (self != nullptr)
            self->ApplyMenuChoice (menu, inChoice);
    });
}

// All sixteen pattern lights drive the one Pattern button and all four bank lights the Bank
// button, so the latest event decides the state, whichever item it names.
void VekSequencerToolBar::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    const auto& light = inEvent.light;
    if (light.item >= 16 && light.item <= 31)
        SetToggleStateSilently (GetButton (kPattern), light.on);
    else if (light.item >= 32 && light.item <= 35)
        SetToggleStateSilently (GetButton (kBank), light.on);
}

void VekSequencerToolBar::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_Pattern || inId == kParam_Bank)
    {
        UpdateTexts();
        UpdatePageButtons();
    }
    else if (inId == kParam_NextBank)
        GetButton (kBank).setButtonText (BankLetter (std::isfinite (inValue) ? static_cast<int> (inValue) : -1));
    else if (inId == kParam_NextPattern)
        GetButton (kPattern).setButtonText (std::isfinite (inValue) ? juce::String (static_cast<int> (inValue) + 1) : juce::String());
    else if (inId == kParam_Page && std::isfinite (inValue))
    {
        const int page = static_cast<int> (inValue);
        for (int i = 0; i < 4; ++i)
            SetToggleStateSilently (*pageButtons[static_cast<size_t> (i)], i == page);
    }
}

// Neither call posts a message, so the refreshes this tool bar posts itself cannot loop.
void VekSequencerToolBar::HandleGuiMessage (int inType, ZuGuiMessage*)
{
    if (inType == kGuiMessage_TRACK_CHANGED || inType == kGuiMessage_MIDI_IMPORT_RESULT || inType == kGuiMessage_REX_IMPORT_RESULT)
    {
        UpdateTexts();
        UpdatePageButtons();
    }
}

} // namespace CORVANE_ZELKO_NUVO

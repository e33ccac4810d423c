/*
 * Runs the step sequencer part of the on-screen controller: a strip of sixteen step keys, the loop
 * knobs, the page, accent, copy and erase keys, and the drop target for MIDI and REX files. Shared
 * state lives in the gui's parameters and the pattern store: a click writes a parameter or posts a
 * message, and the subscriptions bring the change back to ParameterChanged, which redraws.
 * Controller light events take a shorter way and set a key's lit or toggle state directly, until
 * the next redraw overrules it. The VekTovik classes build on the same base for the smaller
 * layout, where the strip can also stand for banks, patterns or tuning offsets. Subscriptions are
 * made after the child components exist, because their callbacks use those children.
 */
#include "gui/editor/vek_sequencer_section.h"

#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_pattern_file_helper.h"
#include "gui/editor/vek_pattern_recall_section.h"
#include "gui/editor/vek_section_support.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/current_instrument.h"
#include "patterns/pattern_store.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Item numbers in the controller light events, matched in VekSequencerSection::HandleKernelEvent.
constexpr int kForwardLight = 36, kBackLight = 37, kEraseLight = 48;
// Divides a click from a hold on the copy key, see VekCopyButton::mouseDown.
constexpr int kCopyHoldMs = 2000;

// Asks for the global modifier state because ParameterChanged, where it is used, has no mouse
// event to look at.
bool ShiftHeld() { return juce::ModifierKeys::currentModifiers.isShiftDown(); }

// Order of the arguments: normal, over, down, on, on-down.
std::array<int, 8> Five (int a, int b, int c, int d, int e) { return section::FiveImages (a, b, c, d, e); }

// What VekSequencerSection::ParameterChanged hears about; a new case there is reached only if its
// id is listed here too.
const int kSectionListened[] = { kParam_LoopMoveMode, kParam_LoopDivide, kParam_LoopPosition, kParam_LoopDivideSteps, kParam_AccentMode, kParam_NextPattern, kParam_NextBank, kParam_SongMode,
                                 kParam_CopyEraseMode, kParam_LoopMode, kParam_FollowMode, kParam_PageDown, kParam_PageUp, kParam_AlternateLook };
// The step strip's own list. Its constructor adds the help display, and the smaller strip adds
// three more ids in a subscription of its own.
const int kStripListened[] = { kParam_CurrentInstrument, kParam_SongMode, kParam_SongPosition, kParam_FullVelocity, kParam_Metronome, kParam_TuneMode,
                               kParam_Bank, kParam_Pattern, kParam_Page };
} // namespace

//==============================================================================
VekPressShiftButton::VekPressShiftButton (ZuGuiInterface* inGui, int inPressParameter, const juce::Image* const (&inImages)[8])
    : ZuSwitchButton (inGui, -1, inImages), pressParameter (inPressParameter)
{
    // The toggle state shows follow mode and the controller's lights and is set by the section, so
    // a click must not flip it.
    setClickingTogglesState (false);
}

// Works as a momentary key: the parameter is 1 while the left button is down and goes back to 0 in
// mouseUp.
void VekPressShiftButton::mouseDown (const juce::MouseEvent& e)
{
    // The right button opens the menu on release, so its press must not write the parameter;
    // mouseUp would not write the 0 that ends it.
    if (e.mods.isRightButtonDown())
        return;
    ZuSwitchButton::mouseDown (e);
    section::Set (gui, pressParameter, 1.0f);
}

void VekPressShiftButton::mouseUp (const juce::MouseEvent& e)
{
    // JUCE still reports the released button in the modifiers of a mouse-up, which is how the two
    // buttons are told apart here.
    if (! e.mods.isRightButtonDown())
    {
        ZuSwitchButton::mouseUp (e);
        section::Set (gui, pressParameter, 0.0f);
        return;
    }
    // Read once, before the menu opens: the tick and the value written later both come from this
    // state, so choosing the item writes the opposite of what the tick showed.
    const bool follow = gui->GetParameter (kParam_FollowMode) != 0.0f;
    juce::PopupMenu menu;
    menu.addItem (1, "Follow current step", true, follow);
    ZuGuiInterface* target = gui;
    // The menu answers after this method has returned. The button may be gone by then, so the
    // borrowed gui pointer is used only once the SafePointer is known to be set.
    juce::Component::SafePointer<VekPressShiftButton> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self, target, follow] (int inChoice) {
        // A dismissed menu answers 0 and changes nothing.
        if (self != nullptr && inChoice == 1)
            section::Set (target, kParam_FollowMode, follow ? 0.0f : 1.0f);
    });
}

//==============================================================================
VekCopyButton::VekCopyButton (ZuGuiInterface* inGui)
    : ZuSwitchButton (inGui, -1, section::ButtonImages (inGui, section::KeyButtonImages (kImage_CopyKey, kKeyOrderFifthOnDown)).pointers)
{
    setName ("Copy");
    // ParameterChanged sets the toggle state, so the key shows the mode itself and not the number
    // of clicks.
    setClickingTogglesState (false);
    copyModeSubscription = ParameterSubscription (gui, this, { kParam_CopyEraseMode });
    // Shows a copy mode that was already on when the button was built.
    ParameterChanged (kParam_CopyEraseMode, gui->GetParameter (kParam_CopyEraseMode));
}

VekCopyButton::~VekCopyButton() { stopTimer(); }

// Starts the clock that tells click from hold. Released after 500 ms, mouseUp finds the timer
// running and toggles copy mode; at 2000 ms timerCallback posts the copy message instead, and the
// later release does nothing.
void VekCopyButton::mouseDown (const juce::MouseEvent& e)
{
    ZuSwitchButton::mouseDown (e);
    startTimer (kCopyHoldMs);
}

void VekCopyButton::mouseUp (const juce::MouseEvent& e)
{
    ZuSwitchButton::mouseUp (e);
    // A stopped timer means that the hold has already been answered.
    if (! isTimerRunning())
        return;
    stopTimer();
    // Value 2 is copy mode. Any other value, 1 included, goes to 2, so a click switches over from
    // another mode instead of just ending it.
    section::Set (gui, kParam_CopyEraseMode, gui->GetParameter (kParam_CopyEraseMode) == 2.0f ? 0.0f : 2.0f);
}

void VekCopyButton::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_CopyEraseMode)
        setToggleState (inValue == 2.0f, juce::dontSendNotification);
}

void VekCopyButton::timerCallback()
{
    // JUCE timers repeat, so stopping makes this a single shot. It is also the sign by which
    // mouseUp knows that the hold was used.
    stopTimer();
    gui->PostGuiMessage (kGuiMessage_COPY_MODE, new ZuGuiMessage (0, 0), false);
}

//==============================================================================
VekSeqStepButton::VekSeqStepButton (int inStep) : juce::Button ("Step " + juce::String (inStep + 1)), step (inStep) {}

// Repaints only on a change, since a refresh calls this for all sixteen keys, mostly with the
// state they already have.
void VekSeqStepButton::SetLit (bool inLit)
{
    if (lit != inLit)
    {
        lit = inLit;
        repaint();
    }
}

void VekSeqStepButton::SetPlayPosition (bool inOn)
{
    if (playPosition != inOn)
    {
        playPosition = inOn;
        repaint();
    }
}

void VekSeqStepButton::SetLabelLit (bool inLit)
{
    labelLit = inLit;
    repaint();
}

void VekSeqStepButton::SetNumberShown (bool inShown)
{
    numberShown = inShown;
    repaint();
}

// The width wanted for the drawn key, at least 8 pixels; GetKeyArea still cuts it to the
// component's own width less 2.
void VekSeqStepButton::SetKeyWidth (int inWidth)
{
    keyWidth = juce::jmax (8, inWidth);
    repaint();
}

// The key sits below a 12 pixel label band. In the strip's 47 x 54 bounds with a key width of 36
// this gives x 1, y 12, width 36, height 34.
juce::Rectangle<int> VekSeqStepButton::GetKeyArea() const
{
    constexpr int kLabelHeight = 12, kKeyHeight = 34;
    return { 1, kLabelHeight, juce::jmin (keyWidth, getWidth() - 2), juce::jmin (kKeyHeight, getHeight() - kLabelHeight) };
}

// Ends one pixel past the key and not at the component's edge: 38 pixels for a key 36 wide, which
// fits a pitch of 39 without running into the next label.
juce::Rectangle<int> VekSeqStepButton::GetLabelArea() const
{
    const auto key = GetKeyArea();
    return { 0, 0, key.getRight() + 1, key.getY() };
}

// At a pitch of 39 the 47 pixel wide components overlap by 8. Limiting hits to the key and the
// label above it leaves a click in the overlap to the key that is drawn there.
bool VekSeqStepButton::hitTest (int x, int y) { return x >= 0 && x <= GetKeyArea().getRight() && y >= 0 && y < GetKeyArea().getBottom(); }

void VekSeqStepButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    // Disabled wins over lit in the fill colour, while the play position is shown by the edge
    // alone, so a step can show both its trigger and the playhead.
    const auto pad = GetKeyArea().toFloat();
    // A light body: the smaller controller's mode texts are drawn in black over it.
    const juce::Colour body = ! isEnabled() ? PaletteColour (Palette::transportStepDisabledColourId) : lit ? kOrangeColour : PaletteColour (Palette::transportStepColourId);
    g.setColour (body.brighter (inOver ? 0.15f : 0.0f).darker (inDown ? 0.2f : 0.0f));
    g.fillRoundedRectangle (pad, 4.0f);
    g.setColour (playPosition ? kPaleBlueColour : PaletteColour (Palette::keyEdgeColourId));
    g.drawRoundedRectangle (pad, 4.0f, playPosition ? 2.0f : 1.0f);
    // The look-and-feel instance can be null, and then JUCE's default font is used.
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font();
    font.setHeight (11.0f);
    g.setFont (font);
    if (numberShown)
    {
        g.setColour (PaletteColour (Palette::keyEdgeColourId));
        g.drawFittedText (juce::String (step + 1), pad.toNearestInt().reduced (2), juce::Justification::centredBottom, 1);
    }
    if (label.isNotEmpty())
    {
        font.setHeight (10.0f);
        g.setFont (font);
        g.setColour (labelLit ? GetShortcutLabelActiveColour() : GetShortcutLabelColour());
        g.drawFittedText (label, GetLabelArea(), juce::Justification::centred, 1, 0.8f);
    }
}

//==============================================================================
VekSeqSectionStepComp::VekSeqSectionStepComp (const VekPanelContext& inContext, SeqSectionStepCompListener* inListener, int inTrack,
                                              bool inSmallLayout)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection (inSmallLayout ? "VekTovikSeqSectionStepComp" : "VekZelkoSeqSectionStepComp"),
      patternStore (inContext.patternStore), listener (inListener), smallLayout (inSmallLayout), track (inTrack),
      stepPitch (inSmallLayout ? 47 : 39)
{
    // The index given to the button is its number on the strip, 0 to 15; the page is added only
    // when the pattern is read.
    for (int i = 0; i < 16; ++i)
    {
        auto* button = new VekSeqStepButton (i);
        button->addListener (this);
        addAndMakeVisible (button);
        steps[static_cast<size_t> (i)] = button;
    }
    // The controller's second functions, printed above the keys as on the
    // controller (three keys have none).
    for (int i = 0; i < 16; ++i)
        steps[static_cast<size_t> (i)]->SetLabel (kToolbarLabels[i]);
    parameterSubscription = ParameterSubscription (gui, this, kStripListened);
    parameterSubscription.Add (kParam_HelpDisplay);
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_PATTERN_REQUEST, kGuiMessage_TRACK_CHANGED });
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    // Starting state of the second-function labels above keys 14, 16 and 13; ParameterChanged
    // keeps them up to date. The small layout has no tune light here.
    steps[13]->SetLabelLit (gui->GetParameter (kParam_Metronome) != 0.0f);
    steps[15]->SetLabelLit (gui->GetParameter (kParam_FullVelocity) != 0.0f);
    if (! smallLayout)
        steps[12]->SetLabelLit (gui->GetParameter (kParam_TuneMode) != 0.0f);
    // Gives 632 pixels at a pitch of 39 and 760 at 47. setSize leads to resized(), which places
    // the step keys, so they must have been created by now.
    setSize (8 + 16 * stepPitch, 70);
    // From here on the current instrument decides which track is shown, whatever the constructor
    // was given.
    track = CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument));
}

VekSeqSectionStepComp::~VekSeqSectionStepComp() = default;

// Changes the spacing only; the strip's own size is left to the caller.
void VekSeqSectionStepComp::SetStepPitch (int inPitch)
{
    stepPitch = juce::jmax (1, inPitch);
    // Called by hand because JUCE calls it only when the size changes.
    resized();
}

void VekSeqSectionStepComp::resized()
{
    for (int i = 0; i < 16; ++i)
    {
        steps[static_cast<size_t> (i)]->setBounds (8 + i * stepPitch, 14, 47, 54);
        // Leaves a gap of at least 3 pixels: 36 at a pitch of 39, and the full 43 at 47. For a
        // tiny pitch the result can be negative, which SetKeyWidth raises to 8.
        steps[static_cast<size_t> (i)]->SetKeyWidth (juce::jmin (43, stepPitch - 3));
    }
}

// The command layer's store comes first and the panel context's is the fallback. The result may be
// null, and callers must allow for that.
const PatternStore* VekSeqSectionStepComp::GetStore() const
{
    if (auto* core = dynamic_cast<VekEditorCore*> (gui))
        if (PatternStore* store = core->GetCommandLayer().GetPatternStoreMemory())
            return store;
    return patternStore != nullptr ? &patternStore->GetStore() : nullptr;
}

// Shows one page of sixteen steps of the current track. Bank, pattern, page and track are clamped
// first because they index the store's arrays directly.
void VekSeqSectionStepComp::RefreshPatternSteps()
{
    const PatternStore* store = GetStore();
    const int bank = juce::jlimit (0, kPatternBankCount - 1, section::IntOf (gui, kParam_Bank));
    const int pattern = juce::jlimit (0, kPatternsPerBank - 1, section::IntOf (gui, kParam_Pattern));
    const int page = juce::jlimit (0, 3, section::IntOf (gui, kParam_Page));
    // Without a store the length counts as 16, so the first page stays enabled and the later ones
    // are disabled.
    const int length = store != nullptr ? GetPatternLength (*store, bank, pattern) : 16;
    const int shownTrack = juce::jlimit (0, kPatternTrackCount - 1, track);
    for (int i = 0; i < 16; ++i)
    {
        // Page 2, key 5 is step 37. With a pattern length of 20, page 1 leaves only its first four
        // keys enabled.
        const int step = page * 16 + i;
        auto* button = steps[static_cast<size_t> (i)];
        button->setEnabled (step < length);
        // A step has a trigger when its velocity is not zero. The bound on step keeps the read
        // inside the array whatever length the store reports.
        const bool trig = store != nullptr && step < kPatternStepCount
                          && store->mPatterns[bank][pattern].mTracks[shownTrack].mSteps[step].mVelocity != 0;
        button->SetLit (trig);
        button->SetPlayPosition (playPosition >= 0 && playPosition == step);
        button->SetNumberShown (true);
    }
}

void VekSeqSectionStepComp::Refresh()
{
    // Written as "not greater than zero" so that a NaN also ends up in the pattern view.
    if (! (gui->GetParameter (kParam_SongMode) > 0.0f))
    {
        RefreshPatternSteps();
        return;
    }
    const PatternStore* store = GetStore();
    const int page = juce::jlimit (0, 3, section::IntOf (gui, kParam_Page));
    // With no store the song has length 0, which disables all sixteen keys.
    const int songLength = store != nullptr ? GetSongLength (*store) : 0;
    for (int i = 0; i < 16; ++i)
    {
        auto* button = steps[static_cast<size_t> (i)];
        // The position counts over all pages: 37 lights key 5, and only while page 2 is shown.
        button->SetPlayPosition (playPosition >= 0 && playPosition % 16 == i && playPosition / 16 == page);
        button->setEnabled (page * 16 + i < songLength);
        button->SetLit (false);
    }
}

void VekSeqSectionStepComp::buttonClicked (juce::Button* inButton)
{
    // StepPressed is virtual, so the smaller strip can give the same click another meaning.
    for (int i = 0; i < 16; ++i)
        if (inButton == steps[static_cast<size_t> (i)])
            StepPressed (i);
}

void VekSeqSectionStepComp::StepPressed (int inStep)
{
    // The engine takes it as the controller's step button.
    gui->SetValue (kParam_HeldSteps, static_cast<float> (inStep), false);
}

// The labels come first because they must follow their parameters in song mode too. After that the
// state used for drawing is updated, and Refresh comes last so that it reads the new values.
void VekSeqSectionStepComp::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_Metronome)
        steps[13]->SetLabelLit (inValue == 1.0f);
    else if (inId == kParam_FullVelocity)
        steps[15]->SetLabelLit (inValue == 1.0f);
    else if (inId == kParam_TuneMode && ! smallLayout)
        steps[12]->SetLabelLit (inValue == 1.0f);
    // While a song plays from its list, only the instrument, the song mode and the song position
    // go on to a redraw.
    if (gui->GetParameter (kParam_SongMode) > 0.0f && inId != kParam_CurrentInstrument && inId != kParam_SongMode && inId != kParam_SongPosition)
        return;
    // Converting NaN or infinity to int is undefined in C++, so a position that is not finite
    // becomes -1, which matches no key.
    if (inId == kParam_CurrentInstrument)
        track = CurrentInstrumentFromValue (inValue);
    else if (inId == kParam_SongPosition)
        playPosition = std::isfinite (inValue) ? static_cast<int> (inValue) : -1;
    if (inId != kParam_HelpDisplay)
        Refresh();
}

void VekSeqSectionStepComp::HandleGuiMessage (int inType, ZuGuiMessage*)
{
    // Pattern requests are the recall section's; a changed track redraws.
    if (inType == kGuiMessage_TRACK_CHANGED)
        Refresh();
}

// Items 0 to 15 are the step lights. The light data is read without testing the event's kind,
// because the strip subscribes to no other one; a second kind would need that test.
void VekSeqSectionStepComp::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    const auto& light = inEvent.light;
    if (light.item >= 0 && light.item < 16)
        steps[static_cast<size_t> (light.item)]->SetLit (light.on);
}

//==============================================================================
VekTovikSeqSectionStepComp::VekTovikSeqSectionStepComp (const VekPanelContext& inContext, SeqSectionStepCompListener* inListener)
    : VekSeqSectionStepComp (inContext, inListener, 0, true)
{
    // Kept in a member of its own, so that the base class's subscription stays in force beside it.
    tovikParameters = ParameterSubscription (gui, this, { kParam_SongState, kParam_TuneOffset, kParam_CopyEraseMode });
}

VekTovikSeqSectionStepComp::~VekTovikSeqSectionStepComp() = default;

// 0 is steps, 1 banks, 2 patterns, the values that VekTovikSequencerStepButtons writes. Values out
// of range are clamped, and IntOf turns a NaN into 0.
int VekTovikSeqSectionStepComp::Mode() const { return juce::jlimit (0, 2, section::IntOf (gui, kParam_SongState)); }
// Tuning goes before the mode: Refresh, the overlay text and the light events all ask for it
// first.
bool VekTovikSeqSectionStepComp::TuneOn() const { return gui->GetParameter (kParam_TuneMode) != 0.0f; }

// In the bank, pattern and tune views the keys stand for choices and not for steps, so the
// pattern's length and triggers are left aside. Only plain step mode goes on to the base class.
void VekTovikSeqSectionStepComp::Refresh()
{
    // True for any value but 0, so copy mode (2) lights the keys in the same way.
    const bool erase = gui->GetParameter (kParam_CopyEraseMode) != 0.0f;
    const int mode = Mode();
    if (TuneOn() || mode != 0)
    {
        const int bank = section::IntOf (gui, kParam_Bank), pattern = section::IntOf (gui, kParam_Pattern);
        for (int i = 0; i < 16; ++i)
        {
            auto* button = steps[static_cast<size_t> (i)];
            bool lit = false;
            // In bank mode the current bank is lit, or all four bank keys while erase is set; in
            // pattern mode the current pattern, or all sixteen.
            if (! TuneOn())
                lit = mode == 1 ? (i == bank || (erase && i < 4)) : (i == pattern || erase);
            button->SetLit (lit);
            button->SetPlayPosition (false);
            button->setEnabled (true);
            // The step numbers make way for the texts that paintOverChildren draws.
            button->SetNumberShown (false);
        }
        repaint();
        return;
    }
    VekSeqSectionStepComp::Refresh();
    // The overlay texts belong to this component and not to the keys, so it must repaint itself to
    // clear them on the way back to step mode.
    repaint();
}

void VekTovikSeqSectionStepComp::ParameterChanged (int inId, float inValue)
{
    // Handled before the base class because its song mode test would stop these ids, and the view
    // has to change in song mode as well.
    if (inId == kParam_TuneMode || inId == kParam_TuneOffset || inId == kParam_SongState || inId == kParam_CopyEraseMode)
    {
        Refresh();
        return;
    }
    VekSeqSectionStepComp::ParameterChanged (inId, inValue);
}

// Step mode, tuning and pad mode 1 pass the key to the engine. Otherwise it picks a bank or a
// pattern.
void VekTovikSeqSectionStepComp::StepPressed (int inStep)
{
    const int mode = Mode();
    if (mode == 0 || TuneOn() || section::IntOf (gui, kParam_PadMode) == 1)
        VekSeqSectionStepComp::StepPressed (inStep);
    else if (mode == 1)
    {
        // There are four banks, so the other twelve keys do nothing in this mode.
        if (inStep < 4)
        {
            section::Set (gui, kParam_NextBank, static_cast<float> (inStep));
            RequestPattern (section::IntOf (gui, kParam_Pattern), inStep);
        }
    }
    else
    {
        // A bank chosen beforehand is used with the pattern: next bank 2 and key 5 ask for pattern
        // 5 of bank 2. A next bank outside 0 to 3 means none is waiting, and the current bank is
        // kept.
        const int chosen = section::IntOf (gui, kParam_NextBank);
        RequestPattern (inStep, chosen >= 0 && chosen <= 3 ? chosen : section::IntOf (gui, kParam_Bank));
    }
    Refresh();
}

void VekTovikSeqSectionStepComp::RequestPattern (int inPattern, int inBank)
{
    if (gui->GetParameter (kParam_SongMode) != 0.0f && IsSongEditFromReplica (gui))
    {
        // While the song is being edited the choice goes into the entry at the song position and
        // not to the player. Bank and pattern share one number: bank 2, pattern 5 is stored as 37.
        WriteSongEntryFromReplica (gui, patternStore, section::IntOf (gui, kParam_SongPosition), inBank * 16 + inPattern);
        return;
    }
    // The pattern comes before the bank in the message.
    section::Post (gui, kGuiMessage_PATTERN_REQUEST, { inPattern, inBank }, false);
}

// Each mode has its own range of lights: 0 to 15 steps, 16 to 31 patterns, 32 to 35 banks. Lights
// of a mode that is not shown are dropped, because the same keys would show them wrongly; item 34
// lights key 2 in bank mode.
void VekTovikSeqSectionStepComp::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    if (TuneOn())
        return;
    const auto& light = inEvent.light;
    const int mode = Mode();
    if (mode == 0)
        VekSeqSectionStepComp::HandleKernelEvent (inEvent);
    else if (mode == 1 && light.item >= 32 && light.item <= 35)
        steps[static_cast<size_t> (light.item - 32)]->SetLit (light.on);
    else if (mode == 2 && light.item >= 16 && light.item <= 31)
        steps[static_cast<size_t> (light.item - 16)]->SetLit (light.on);
}

juce::String VekTovikSeqSectionStepComp::GetOverlayText (int inStep) const
{
    if (TuneOn())
    {
        // Key 8 stands for the offset itself. At offset 0 the keys run from -8 through 0 to +7,
        // and only values above zero get a sign added.
        const int n = inStep - 8 + section::IntOf (gui, kParam_TuneOffset);
        return n >= 1 ? "+" + juce::String (n) : juce::String (n);
    }
    const int mode = Mode();
    if (mode == 1)
        return inStep < 4 ? kBankLetters[inStep] : juce::String();
    // The current bank's letter followed by the pattern counted from one, so key 4 ends in 5.
    if (mode == 2)
        return kBankLetters[juce::jlimit (0, 3, section::IntOf (gui, kParam_Bank))] + juce::String (inStep + 1);
    return {};
}

// Drawn here and not in paint() because the keys are children and would cover the text.
void VekTovikSeqSectionStepComp::paintOverChildren (juce::Graphics& g)
{
    if (Mode() == 0 && ! TuneOn())
        return;
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.setFont (juce::Font (12.0f));
    for (int i = 0; i < 16; ++i)
    {
        const auto& step = *steps[static_cast<size_t> (i)];
        // Centres a box 22 pixels wide on the drawn key and not on the component, which is wider.
        // Keys cover y 26 to 60, so 34 to 54 lies about in their middle.
        g.drawText (GetOverlayText (i), step.getX() + step.GetKeyArea().getCentreX() - 11, 34, 22, 20, juce::Justification::centred, false);
    }
}

//==============================================================================
VekTovikSequencerStepButtons::VekTovikSequencerStepButtons (ZuGuiInterface* inGui) : gui (inGui)
{
    setName ("VekTovikSequencerStepButtons");
    // Images and names are matched by index, so both lists must keep the order of the mode
    // constants.
    const std::array<int, 8> images[kModeCount] = { section::KeyButtonImages (kImage_BankModeKey),
                                                     section::KeyButtonImages (kImage_PatternModeKey),
                                                     section::KeyButtonImages (kImage_StepModeKey, kKeyOrderAsListed),
                                                     section::KeyButtonImages (kImage_TuneModeKey, kKeyOrderAsListed) };
    const char* names[kModeCount] = { "Bank", "Pattern", "Step", "Tune" };
    for (int m = 0; m < kModeCount; ++m)
    {
        section::ButtonImages set (gui, images[m]);
        auto button = std::make_unique<ZuSwitchButton> (gui, -1, set.pointers);
        button->setName (names[m]);
        // In one radio group, switching a key on switches the other three off, also when it is
        // done without a notification.
        button->setRadioGroupId (1);
        button->addListener (this);
        addAndMakeVisible (*button);
        buttons[static_cast<size_t> (m)] = std::move (button);
    }
    buttons[kStep]->setToggleState (true, juce::dontSendNotification);
    parameterSubscription = ParameterSubscription (gui, this, { kParam_TuneMode, kParam_SongState });
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    setSize (200, 75);
}

VekTovikSequencerStepButtons::~VekTovikSequencerStepButtons() = default;

void VekTovikSequencerStepButtons::resized()
{
    for (int m = 0; m < kModeCount; ++m)
        buttons[static_cast<size_t> (m)]->setTopLeftPosition (1 + 49 * m, 0);
}

// Bank, Pattern and Step write the song state that the strip's Mode() reads, while Tune has a
// parameter of its own. The strip is not called from here; it redraws when the parameters report
// back.
void VekTovikSequencerStepButtons::buttonClicked (juce::Button* inButton)
{
    if (inButton == buttons[kTune].get())
    {
        buttons[kTune]->setToggleState (true, juce::dontSendNotification);
        section::Set (gui, kParam_TuneMode, 1.0f);
    }
    else if (inButton == buttons[kBank].get())
        section::Set (gui, kParam_SongState, 1.0f);
    else if (inButton == buttons[kPattern].get())
        section::Set (gui, kParam_SongState, 2.0f);
    else if (inButton == buttons[kStep].get())
        section::Set (gui, kParam_SongState, 0.0f);
}

void VekTovikSequencerStepButtons::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_TuneMode)
        buttons[kTune]->setToggleState (inValue != 0.0f, juce::dontSendNotification);
    else if (inId == kParam_SongState)
    {
        // Any other value gives -1 and leaves the keys as they are.
        const int mode = inValue == 0.0f ? kStep : inValue == 1.0f ? kBank : inValue == 2.0f ? kPattern : -1;
        if (mode >= 0)
            buttons[static_cast<size_t> (mode)]->setToggleState (true, juce::dontSendNotification);
    }
}

void VekTovikSequencerStepButtons::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    const auto& light = inEvent.light;
    // Light item numbers of the four mode keys; other items are ignored.
    const int mode = light.item == 69 ? kBank : light.item == 70 ? kPattern : light.item == 71 ? kStep : light.item == 91 ? kTune : -1;
    if (mode >= 0)
        buttons[static_cast<size_t> (mode)]->setToggleState (light.on, juce::dontSendNotification);
}

//==============================================================================
VekSequencerSection::VekSequencerSection (const VekPanelContext& inContext, const VekControllerLayout& inLayout)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection ("Sequencer"),
      places (inLayout.sequencer), patternStore (inContext.patternStore)
{
    loopSizeEncoder = new VekEncoder (gui, kParam_LoopDivide, false, -1);
    loopSizeEncoder->setName ("Loop Size");
    {
        section::ButtonImages images (gui, section::KeyButtonImages (kImage_LoopKey, kKeyOrderFifthOnDown));
        button105 = new ZuSwitchButton (gui, kParam_LoopMode, images.pointers);
    }
    shiftEncoder = new VekEncoder (gui, kParam_LoopPosition, false, -1);
    shiftEncoder->setName ("Shift");
    // The knob handles its own mouse events, so the section listens in to offer the right-click
    // menu, see mouseDown.
    shiftEncoder->addMouseListener (this, false);
    {
        section::ButtonImages images (gui, section::KeyButtonImages (kImage_BackKey, kKeyOrderFifthOnDown));
        backButton = new VekPressShiftButton (gui, kParam_PageDown, images.pointers);
    }
    {
        section::ButtonImages images (gui, section::KeyButtonImages (kImage_ForwardKey, kKeyOrderFifthOnDown));
        forwardButton = new VekPressShiftButton (gui, kParam_PageUp, images.pointers);
    }
    {
        section::ButtonImages images (gui, section::KeyButtonImages (kImage_AccentKey, kKeyOrderFifthOnDown));
        button3138 = new ZuSwitchButton (gui, kParam_AccentMode, images.pointers);
    }
    // The layout supplies this key and may supply none, hence the null tests wherever it is used.
    eraseButton = inLayout.makeEraseButton (inContext, inLayout);
    for (juce::Component* child : { (juce::Component*) loopSizeEncoder, (juce::Component*) button105, (juce::Component*) shiftEncoder,
                                    (juce::Component*) backButton, (juce::Component*) forwardButton, (juce::Component*) button3138,
                                    eraseButton })
        if (child != nullptr)
            addAndMakeVisible (child);
    backButton->setName ("Back");
    forwardButton->setName ("Forward");
    const bool follow = gui->GetParameter (kParam_FollowMode) != 0.0f;
    backButton->setToggleState (follow, juce::dontSendNotification);
    forwardButton->setToggleState (follow, juce::dontSendNotification);
    RecomputeEncoderRanges();
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    parameterSubscription = ParameterSubscription (gui, this, kSectionListened);

    // Each label's text is centred in its 200 x 20 box.
    if (auto* erase = dynamic_cast<ZuSwitchButton*> (eraseButton); erase != nullptr && places.eraseLabelShown)
        erase->SetParameterAndShortcut (kToolbarLabels[21], this, kParam_HelpDisplay, places.eraseLabel.x, places.eraseLabel.y, {});
    backButton->SetParameterAndShortcut (kToolbarLabels[19], this, kParam_HelpDisplay, places.backLabel.x, places.backLabel.y, {});
    forwardButton->SetParameterAndShortcut (kToolbarLabels[20], this, kParam_HelpDisplay, places.forwardLabel.x, places.forwardLabel.y, {});
    // Leads to resized(), so all the children it moves must exist by now.
    setSize (places.width, places.height);
}

void VekSequencerSection::resized()
{
    backButton->setTopLeftPosition (places.back);
    forwardButton->setTopLeftPosition (places.forward);
    button3138->setTopLeftPosition (places.accent);
    if (eraseButton != nullptr)
        eraseButton->setTopLeftPosition (places.erase);
    loopSizeEncoder->setTopLeftPosition (places.loopSize);
    button105->setTopLeftPosition (places.loop);
    shiftEncoder->setTopLeftPosition (places.shift);
}

// The knob holds a plain pointer to this section as its listener, so it is taken back before the
// section goes.
VekSequencerSection::~VekSequencerSection() { shiftEncoder->removeMouseListener (this); }

// Loads the key images again after the alternate look has changed. A missing erase key, or one of
// another type, is skipped.
void VekSequencerSection::FetchImages()
{
    auto set = [this] (ZuSwitchButton* inButton, const std::array<int, 8>& inIds) {
        if (inButton == nullptr)
            return;
        section::ButtonImages images (gui, inIds);
        inButton->SetButtonImages (images.pointers);
    };
    set (button105, section::KeyButtonImages (kImage_LoopKey, kKeyOrderFifthOnDown));
    set (backButton, section::KeyButtonImages (kImage_BackKey, kKeyOrderFifthOnDown));
    set (forwardButton, section::KeyButtonImages (kImage_ForwardKey, kKeyOrderFifthOnDown));
    set (button3138, section::KeyButtonImages (kImage_AccentKey, kKeyOrderFifthOnDown));
    set (dynamic_cast<ZuSwitchButton*> (eraseButton), section::KeyButtonImages (kImage_EraseKey, kKeyOrderFifthOnDown));
    resized();
}

// Asks the panel context's store first, the other way round from the strip's GetStore. 0 means
// that no store was found, and RecomputeEncoderRanges then leaves the shift knob alone.
int VekSequencerSection::CurrentPatternLength() const
{
    const int bank = section::IntOf (gui, kParam_Bank), pattern = section::IntOf (gui, kParam_Pattern);
    if (patternStore != nullptr)
        return patternStore->GetPatternLength (bank, pattern);
    if (auto* core = dynamic_cast<VekEditorCore*> (gui))
        if (const PatternStore* store = core->GetCommandLayer().GetPatternStoreMemory())
            return GetPatternLength (*store, bank, pattern);
    return 0;
}

// Fits both knobs' steps to the pattern. With length 64, 4 divide steps and a loop divide of 0.5,
// the loop starts at 32 and is halved twice to 8. Shifting by one step then has 64 - 8 = 56
// intervals, shifting by loop size 64 / 8 - 1 = 7.
void VekSequencerSection::RecomputeEncoderRanges()
{
    const int length = CurrentPatternLength();
    const int positions = section::IntOf (gui, kParam_LoopDivideSteps);
    if (positions > 1)
    {
        loopSizeEncoder->setEnabled (true);
        loopSizeEncoder->setRange (0.0, 1.0, 1.0 / positions);
    }
    else
    {
        // One position: the loop size stays at its whole length. (An empty
        // range would leave the knob without a defined position.)
        loopSizeEncoder->SetNormalisedValue (0.0);
        loopSizeEncoder->setEnabled (false);
    }
    if (length <= 0)
        return;
    int loop = juce::jmax (1, length / 2);
    for (int halvings = static_cast<int> (std::lround (gui->GetParameter (kParam_LoopDivide) * static_cast<float> (juce::jmax (positions, 0))));
         halvings > 0 && loop > 1; --halvings)
        loop /= 2;
    int steps = gui->GetParameter (kParam_LoopMoveMode) != 0.0f ? length - loop : length / loop;
    // Eight loops in a row have eight starting places but only seven intervals between them.
    if (gui->GetParameter (kParam_LoopMoveMode) == 0.0f && steps > 1)
        --steps;
    // Never below 1, as it is the divisor in the next line.
    steps = juce::jmax (1, steps);
    shiftEncoder->setRange (0.0, 1.0, 1.0 / steps);
    // Set after the range, so that the knob takes its value on the new steps.
    shiftEncoder->SetNormalisedValue (gui->GetParameter (kParam_LoopPosition));
}

void VekSequencerSection::Refresh()
{
    button105->setToggleState (gui->GetParameter (kParam_LoopMode) != 0.0f, juce::dontSendNotification);
    RecomputeEncoderRanges();
    if (stepStrip != nullptr)
        stepStrip->Refresh();
    section::Post (gui, kGuiMessage_TRACK_CHANGED, { 16 }, false);
    if (stepStrip != nullptr)
        stepStrip->Refresh();
}

void VekSequencerSection::mouseDown (const juce::MouseEvent& e)
{
    // Events of the section itself arrive here too, so the source has to be checked.
    if (e.eventComponent != shiftEncoder || ! e.mods.isRightButtonDown())
        return;
    const bool byStep = gui->GetParameter (kParam_LoopMoveMode) != 0.0f;
    juce::PopupMenu menu;
    menu.addItem (1, "Shift by one step", true, byStep);
    menu.addItem (2, "Shift by one loop size", true, ! byStep);
    ZuGuiInterface* target = gui;
    juce::Component::SafePointer<VekSequencerSection> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (shiftEncoder), [self, target] (int inChoice) {
        if (self != nullptr && (inChoice == 1 || inChoice == 2))
            section::Set (target, kParam_LoopMoveMode, inChoice == 1 ? 1.0f : 0.0f);
    });
}

void VekSequencerSection::ParameterChanged (int inId, float inValue)
{
    const bool follow = gui->GetParameter (kParam_FollowMode) != 0.0f;
    switch (inId)
    {
        // With Shift held the change calls the key's second function and the strip is not redrawn.
        case kParam_LoopMode:
            if (ShiftHeld())
                gui->PostControllerShiftFunction (0, 11);
            else if (stepStrip != nullptr)
                stepStrip->Refresh();
            return;
        case kParam_LoopDivide: case kParam_LoopMoveMode: case kParam_LoopPosition: case kParam_LoopDivideSteps: RecomputeEncoderRanges(); return;
        case kParam_FollowMode:
            backButton->setToggleState (inValue != 0.0f, juce::dontSendNotification);
            forwardButton->setToggleState (inValue != 0.0f, juce::dontSendNotification);
            return;
        // Follow mode turns the meaning round: the key is lit at rest and goes dark while pressed.
        // With follow off it lights only while pressed.
        case kParam_PageDown: backButton->setToggleState ((inValue != 0.0f) != follow, juce::dontSendNotification); return;
        case kParam_PageUp: forwardButton->setToggleState ((inValue != 0.0f) != follow, juce::dontSendNotification); return;
        case kParam_AccentMode:
            if (ShiftHeld())
            {
                gui->PostControllerShiftFunction (0, 2);
                // Puts the key opposite to the value just reported, so that a press with Shift
                // leaves it looking as it did before.
                button3138->setToggleState (! (inValue > 0.5f), juce::dontSendNotification);
                return;
            }
            if (button3138->getToggleState())
            {
                gui->PostControllerShiftFunction (0, 0);
                // Accents are set on steps, so the smaller strip is taken back from banks or
                // patterns to its step view.
                section::Set (gui, kParam_SongState, 0.0f);
            }
            else
                gui->ClearControllerShiftFunction();
            section::Post (gui, kGuiMessage_TRACK_CHANGED, { 16 }, false);
            return;
        case kParam_NextBank: case kParam_NextPattern: case kParam_SongMode:
            // Moving to another bank, pattern or song mode ends accent entry. Key and parameter
            // are both tested, since either may be on without the other.
            if (button3138->getToggleState() || gui->GetParameter (kParam_AccentMode) != 0.0f)
                section::Set (gui, kParam_AccentMode, 0.0f);
            if (inId == kParam_SongMode)
            {
                auto* erase = dynamic_cast<juce::Button*> (eraseButton);
                // A change of song mode also ends copy and erase; a change of bank or pattern
                // leaves them on.
                if ((erase != nullptr && erase->getToggleState()) || gui->GetParameter (kParam_CopyEraseMode) != 0.0f)
                    section::Set (gui, kParam_CopyEraseMode, 0.0f);
            }
            return;
        case kParam_AlternateLook: FetchImages(); return;
        default: return;
    }
}

void VekSequencerSection::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    const auto& light = inEvent.light;
    juce::Button* target = light.item == kForwardLight ? forwardButton : light.item == kBackLight ? backButton
                           : light.item == kEraseLight ? dynamic_cast<juce::Button*> (eraseButton) : nullptr;
    if (target != nullptr)
        target->setToggleState (light.on, juce::dontSendNotification);
}

namespace {
bool IsMidiFileName (const juce::String& inPath)
{
    return inPath.endsWithIgnoreCase (".mid") || inPath.endsWithIgnoreCase (".midi");
}
bool IsLoopFileName (const juce::String& inPath)
{
    return inPath.endsWithIgnoreCase (".rx2") || inPath.endsWithIgnoreCase (".rex") || inPath.endsWithIgnoreCase (".rcy");
}
} // namespace

bool VekSequencerSection::isInterestedInFileDrag (const juce::StringArray& inFiles)
{
    // Takes one file at a time, and refuses one that the helper recognises as dragged out from
    // here, so that a pattern let go over its own section is not imported again.
    return inFiles.size() == 1 && (IsMidiFileName (inFiles[0]) || IsLoopFileName (inFiles[0]))
           && ! VekPatternFileHelper::IsDragOutFile (inFiles[0]);
}

void VekSequencerSection::filesDropped (const juce::StringArray& inFiles, int, int)
{
    // Tested again so that inFiles[0] is sure to exist, whoever calls.
    if (! isInterestedInFileDrag (inFiles))
        return;
    // The project's store as the command layer holds it, as the step strip reads it.
    PatternStore* store = patternStore != nullptr ? &patternStore->GetStore() : nullptr;
    if (auto* core = dynamic_cast<VekEditorCore*> (gui))
        if (PatternStore* projectStore = core->GetCommandLayer().GetPatternStoreMemory())
            store = projectStore;
    const VekPatternFileHelper helper (gui, store);
    // Whatever is not MIDI is taken to be a REX loop. That holds only while isInterestedInFileDrag
    // lets no third kind through.
    if (IsMidiFileName (inFiles[0]))
        helper.ImportMidiFile (inFiles[0]);
    else
        helper.ImportRexFile (inFiles[0]);
}

//==============================================================================
VekTovikSequencerSection::VekTovikSequencerSection (const VekPanelContext& inContext)
    : VekSequencerSection (inContext, SmallerControllerLayout())
{
    for (int i = 0; i < 4; ++i)
    {
        // The page lights only display: they have no parameter, clicks do not toggle them, and
        // only the off, pressed and on images are filled in.
        section::ButtonImages images (gui, Five (kImage_SelectLight + 1, kImage_None, kImage_SelectLight, kImage_SelectLight, kImage_None));
        auto* light = new ZuSwitchButton (gui, -1, images.pointers);
        light->setClickingTogglesState (false);
        light->setName ("Page " + juce::String (i + 1));
        addAndMakeVisible (light);
        pageLights[static_cast<size_t> (i)] = light;
    }
    pageLights[0]->setToggleState (true, juce::dontSendNotification);
    copyButton = new VekCopyButton (gui);
    addAndMakeVisible (copyButton);
    {
        section::ButtonImages images (gui, section::KeyButtonImages (kImage_AccentKey, kKeyOrderFifthOnDown));
        button3138->SetButtonImages (images.pointers);
    }
    pageSubscription = ParameterSubscription (gui, this, { kParam_Page });
    // The base constructor placed only its own children, as these did not exist yet, so the layout
    // runs once more.
    resized();
}

VekTovikSequencerSection::~VekTovikSequencerSection() = default;

void VekTovikSequencerSection::resized()
{
    VekSequencerSection::resized();
    if (copyButton != nullptr)
        copyButton->setTopLeftPosition (places.copy);
    for (int i = 0; i < 4; ++i)
        if (pageLights[static_cast<size_t> (i)] != nullptr)
            pageLights[static_cast<size_t> (i)]->setBounds (places.firstPageLight.translated (places.pageLightPitch * i, 0));
}

void VekTovikSequencerSection::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_Page)
    {
        // A page that is not finite becomes -1, which puts all four lights out.
        const int page = std::isfinite (inValue) ? static_cast<int> (inValue) : -1;
        for (int i = 0; i < 4; ++i)
            pageLights[static_cast<size_t> (i)]->setToggleState (i == page, juce::dontSendNotification);
        return;
    }
    VekSequencerSection::ParameterChanged (inId, inValue);
}

} // namespace CORVANE_ZELKO_NUVO

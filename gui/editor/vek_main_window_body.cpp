/*
 * Builds the editor's window body: the upper and lower page panels, the controller panel in a
 * larger and a smaller form, and the about overlay. Page keys act through JUCE toggle
 * notifications, so setting a key's toggle state from code takes the same path through
 * buttonClicked as a mouse click. State shared with the rest of the program lives in the gui
 * parameters; ParameterChanged brings changes back and mostly sets keys without notifying, to
 * avoid a loop. Pages are placeholders that remember preset and mode and pass them to a view if
 * one is installed. The controller panel gets its sections from the layout's factories, some of
 * which may yield null, so placing and refreshing test for that.
 */
#include "gui/editor/vek_main_window_body.h"

#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_instrument_edit_section.h"
#include "gui/editor/vek_instrument_select_section.h"
#include "gui/editor/vek_instrument_selector.h"
#include "gui/editor/vek_knob_parameter_comp.h"
#include "gui/editor/vek_lcd_screen.h"
#include "gui/editor/vek_live_pad_section.h"
#include "gui/editor/vek_main_section.h"
#include "gui/editor/vek_pattern_recall_section.h"
#include "gui/editor/vek_sequencer_section.h"
#include "gui/editor/vek_transport_section.h"

#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/zu_knob.h"
#include "services/zu_gui_message.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>
#include <functional>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Layout 1 selects picture set 1; every other layout value falls back to set 0.
int SetOf (ZuGuiInterface* inGui) { return inGui->GetControllerLayout() == 1 ? 1 : 0; }

// Parameter writes of the body: no host gesture, listeners told.
void SetFromView (ZuGuiInterface* inGui, int inId, float inValue) { inGui->SetValue (inId, inValue); }

void PostOneInt (ZuGuiInterface* inGui, int inType, int inValue, bool inNow)
{
    // The message carries a single int, and its pointer is handed to PostGuiMessage; nothing here
    // deletes it.
    auto* message = new ZuGuiMessage (0, 1);
    message->GetInts()[0] = inValue;
    inGui->PostGuiMessage (inType, message, inNow);
}

void DrawWhiteLook (juce::Graphics& g, const juce::Image& inImage, int inX, int inY, float inToX, float inToY)
{
    // The picture serves as a mask: the last argument of drawImageAt fills its alpha channel with
    // the current gradient, so its own colours do not show. The gradient runs diagonally from the
    // origin to the given end point.
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::lightInkColourId), 0.0f, 0.0f, PaletteColour (Palette::paperColourId), inToX, inToY, false));
    g.drawImageAt (inImage, inX, inY, true);
}
} // namespace

juce::Image GetBodyImage (ZuGuiInterface* inGui, int inImageId)
{
    // An invalid image is the answer for a null gui or a registry that does not exist yet. Callers
    // test isValid and fall back to another picture or a fixed size.
    if (inGui == nullptr || ! ImageResourceRegistry::Exists())
        return {};
    return ImageResourceRegistry::GetInstance()->GetImage (inImageId, inGui->GetSkinIndex(), SetOf (inGui));
}

//==============================================================================
VekSection::VekSection (const juce::String& inName) : juce::Component (inName) { setInterceptsMouseClicks (false, true); }

// Children of a section must be created with new and must have no other owner, since they are
// deleted here. Subclasses therefore keep plain pointers to them and drop their listeners in their
// own destructors, which run before this one.
VekSection::~VekSection() { deleteAllChildren(); }


//==============================================================================
VekScreenComponent::VekScreenComponent (ZuGuiInterface* inGui, juce::Component* inHosted, int inPrimaryId, int inAlternateId,
                                        juce::Rectangle<int> inHostedBounds, juce::Point<int> inImageOrigin, int inWidth,
                                        int inHeight)
    : gui (inGui), hosted (inHosted), primaryId (inPrimaryId), alternateId (inAlternateId), hostedBounds (inHostedBounds),
      imageOrigin (inImageOrigin)
{
    // The pictures are fetched before the subscription starts; from then on a look change fetches
    // them again through ParameterChanged.
    FetchImages();
    if (hosted != nullptr)
        addAndMakeVisible (hosted);
    parameterSubscription = ParameterSubscription (gui, this, { kParam_AlternateLook });
    setSize (inWidth, inHeight);
}

VekScreenComponent::~VekScreenComponent()
{
    // The hosted component is detached and not deleted, so its lifetime stays with whoever passed
    // it in.
    if (hosted != nullptr)
        removeChildComponent (hosted);
}

void VekScreenComponent::FetchImages()
{
    primary = GetBodyImage (gui, primaryId);
    // Without an alternate id the alternate image stays invalid, which makes GetShownImage answer
    // with the primary one whatever usePrimary says.
    alternate = alternateId != kImage_None ? GetBodyImage (gui, alternateId) : juce::Image();
}

void VekScreenComponent::SetUsePrimaryImage (bool inUsePrimary)
{
    usePrimary = inUsePrimary;
    repaint();
}

void VekScreenComponent::ToggleBackgroundFill()
{
    whiteLook = ! whiteLook;
    repaint();
}

const juce::Image& VekScreenComponent::GetShownImage() const
{
    // The alternate picture appears when usePrimary is off and that picture is valid; in the other
    // cases the primary one is used.
    return usePrimary || ! alternate.isValid() ? primary : alternate;
}

void VekScreenComponent::paint (juce::Graphics& g)
{
    if (! primary.isValid() && ! alternate.isValid())
        return;
    const juce::Image& image = GetShownImage();
    // The white look stretches its gradient over the component's size, not the picture's, so the
    // shading follows the screen area.
    if (whiteLook)
        DrawWhiteLook (g, image, imageOrigin.x, imageOrigin.y, static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    else
        g.drawImageAt (image, imageOrigin.x, imageOrigin.y);
}

void VekScreenComponent::resized()
{
    if (hosted != nullptr)
        hosted->setBounds (hostedBounds);
}

void VekScreenComponent::ParameterChanged (int inId, float)
{
    // GetBodyImage depends on the skin and the layout's picture set, so cached images must be
    // fetched again when the look changes; a repaint alone would show the old ones.
    if (inId != kParam_AlternateLook)
        return;
    FetchImages();
    repaint();
}

//==============================================================================
void SetPageButtonImages (ZuSwitchButton& ioButton, ZuGuiInterface* inGui, const std::array<int, 5>& inImageIds)
{
    // The five ids stand for normal, over, down, on and down while on, in that order.
    juce::Image images[5];
    for (size_t i = 0; i < 5; ++i)
        images[i] = GetBodyImage (inGui, inImageIds[i]);
    // A missing picture falls back to its nearest relative: over, down and on to normal, and down
    // while on to on. With just the first and fourth pictures valid, the unlit states all show the
    // first and the lit states all show the fourth.
    auto* normal = images[0].isValid() ? &images[0] : nullptr;
    auto* over = images[1].isValid() ? &images[1] : normal;
    auto* down = images[2].isValid() ? &images[2] : normal;
    auto* on = images[3].isValid() ? &images[3] : normal;
    auto* downOn = images[4].isValid() ? &images[4] : on;
    // The eight slots follow JUCE's DrawableButton order: normal, over, down, disabled, then the
    // same four for the lit state. The two disabled slots stay null.
    const juce::Image* const set[8] = { normal, over, down, nullptr, on, on, downOn, nullptr };
    // Without a normal picture the button keeps the images it had, so a failed fetch does not
    // blank a working key.
    if (normal != nullptr)
        ioButton.SetButtonImages (set);
}

std::unique_ptr<ZuSwitchButton> MakePageButton (ZuGuiInterface* inGui, const std::array<int, 5>& inImageIds)
{
    // The button starts with eight null images and gets its real set below, so creation and a
    // later look change share one path.
    const juce::Image* const none[8] = {};
    auto button = std::make_unique<ZuSwitchButton> (inGui, -1, none);
    button->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    button->setClickingTogglesState (true);
    SetPageButtonImages (*button, inGui, inImageIds);
    // A key whose pictures could not be fetched would have no width and could not be clicked, so
    // it gets a fixed size.
    if (button->getWidth() == 0)
        button->setSize (70, 33);
    return button;
}

//==============================================================================
namespace {
// Indexed like the buttons array, so the order must match the key constants: the three page keys
// first, then the three pad keys.
const std::array<std::array<int, 5>, VekTopPanel::kButtonCount> kTopButtonImages { {
    KeyImages (kImage_StudioKey), KeyImages (kImage_MixerKey), KeyImages (kImage_LibraryKey),
    KeyImages (kImage_Pads1to8Key), KeyImages (kImage_Pads9to16Key), KeyImages (kImage_Pads1to16Key) } };
// Two groups of three, each with a pitch of 72 pixels; at the fallback key width of 70 that leaves
// a gap of 2.
const std::array<int, VekTopPanel::kButtonCount> kTopButtonX { 0, 72, 144, 546, 618, 690 };
const std::array<std::array<int, 5>, VekSeqPanel::kButtonCount> kSeqButtonImages { {
    KeyImages (kImage_SequencerKey), KeyImages (kImage_SongKey), KeyImages (kImage_PreferencesKey) } };
} // namespace

VekTopPanel::VekTopPanel (const VekPanelContext& inContext) : context (inContext), gui (inContext.gui)
{
    setName ("VekTopPanel");
    // The filter manager is optional; without it the panel waits for SetPreset to name the preset.
    if (context.filterManager != nullptr)
        currentPreset = context.filterManager->GetCurrentPreset();
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_SHOW_INSTRUMENT_EDIT, kGuiMessage_SHOW_LIBRARY, kGuiMessage_SHOW_MIXER });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_CurrentInstrument, kParam_PadBank, kParam_ShowAllPads, kParam_AlternateLook });
    mixer = std::make_unique<VekPlaceholderPage> ("VekMixerView");
    library = std::make_unique<VekPlaceholderPage> ("VekLibraryAllView");
    studio = std::make_unique<VekPlaceholderPage> ("VekStudioView");
    mixer->InstallView (context, VekPageKind::kMixer);
    library->InstallView (context, VekPageKind::kLibrary);
    studio->InstallView (context, VekPageKind::kStudio);
    // The pages are added hidden. The toggle at the end of the constructor makes the first one
    // visible.
    for (auto* page : { mixer.get(), library.get(), studio.get() })
        addChildComponent (page);
    for (int i = 0; i < kButtonCount; ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        button = MakePageButton (gui, kTopButtonImages[static_cast<size_t> (i)]);
        // Just the page keys form a radio group. The pad keys may all be off at once, which a
        // clicked radio key does not allow, so buttonClicked switches their neighbours off by
        // hand.
        if (i <= kLibrary)
            button->setRadioGroupId (1);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // The notification calls buttonClicked at once, which shows the studio page and posts its
    // screen image. It therefore has to come after the pages, the keys and their listeners are in
    // place.
    buttons[kStudio]->setToggleState (true, juce::sendNotification);
}

VekTopPanel::~VekTopPanel()
{
    for (auto& button : buttons)
        button->removeListener (this);
}

void VekTopPanel::SetPreset (CorvanePreset* inPreset)
{
    currentPreset = inPreset;
    // The pages keep the preset themselves, so one that is hidden at this moment is up to date
    // when it is shown later.
    for (auto* page : { studio.get(), mixer.get(), library.get() })
        page->SetPreset (inPreset);
}

void VekTopPanel::SetStudioMode (int inMode, int inPad)
{
    studio->SetStudioMode (inMode, inPad);
}

void VekTopPanel::ShowPage (int inPage)
{
    studio->setVisible (inPage == kStudio);
    mixer->setVisible (inPage == kMixer);
    library->setVisible (inPage == kLibrary);
    // The pad keys concern the studio page alone and disappear with it.
    for (int i = kPads1to8; i <= kPads1to16; ++i)
        buttons[static_cast<size_t> (i)]->setVisible (inPage == kStudio);
}

void VekTopPanel::PostScreenImage (int inValue) { PostOneInt (gui, kGuiMessage_STUDIO_SCREEN_IMAGE, inValue, true); }

void VekTopPanel::ShowStudioView()
{
    // This shows the page through buttonClicked if the key was off; if it is lit already, no
    // notification follows. Mode 0 with pad -1 then clears the selection, and the pad keys go dark
    // to match.
    buttons[kStudio]->setToggleState (true, juce::sendNotification);
    SetStudioMode (0, -1);
    for (int i = kPads1to8; i <= kPads1to16; ++i)
        buttons[static_cast<size_t> (i)]->setToggleState (false, juce::dontSendNotification);
}

void VekTopPanel::ShowMixerView() { ShowOnlyPage (kMixer, *mixer); }

void VekTopPanel::ShowLibraryView() { ShowOnlyPage (kLibrary, *library); }

void VekTopPanel::ShowOnlyPage (int inButton, juce::Component& inPage)
{
    // If the key was off, the notification already shows the page through buttonClicked. The loop
    // below repeats the visibility so that the call also works when the key was lit and JUCE sends
    // nothing.
    buttons[static_cast<size_t> (inButton)]->setToggleState (true, juce::sendNotification);
    for (juce::Component* page : { static_cast<juce::Component*> (studio.get()), static_cast<juce::Component*> (mixer.get()),
                                   static_cast<juce::Component*> (library.get()) })
        page->setVisible (page == &inPage);
    for (int i = kPads1to8; i <= kPads1to16; ++i)
        buttons[static_cast<size_t> (i)]->setToggleState (false, juce::dontSendNotification);
}

void VekTopPanel::ShowInstrumentEditView()
{
    buttons[kStudio]->setToggleState (true, juce::sendNotification);
    // Show-all is cleared before the bank is read, because mode 2 edits within one bank of pads
    // and one of the two bank keys must be lit.
    SetFromView (gui, kParam_ShowAllPads, 0.0f);
    SetStudioMode (2, -1);
    const bool secondBank = gui->GetParameter (kParam_PadBank) != 0.0f;
    buttons[kPads1to8]->setToggleState (! secondBank, juce::dontSendNotification);
    buttons[kPads9to16]->setToggleState (secondBank, juce::dontSendNotification);
    buttons[kPads1to16]->setToggleState (false, juce::dontSendNotification);
}

void VekTopPanel::resized()
{
    // The keys sit 36 pixels above the bottom edge and the pages end 38 above it, leaving a gap of
    // 2. At a height of 400 the keys start at 364 and the pages cover 2 to 362.
    for (int i = 0; i < kButtonCount; ++i)
        buttons[static_cast<size_t> (i)]->setTopLeftPosition (kTopButtonX[static_cast<size_t> (i)], getHeight() - 36);
    studio->setBounds (6, 2, getWidth() - 12, getHeight() - 40);
    mixer->setBounds (6, 2, getWidth() - 16, getHeight() - 40);
    library->setBounds (6, 2, getWidth() - 16, getHeight() - 40);
}

void VekTopPanel::buttonClicked (juce::Button* inButton)
{
    const bool on = inButton->getToggleState();
    // Modes 2 and 4 are the editing modes. This is read before any mode change below, so that a
    // switch between banks, or to all pads, stays in editing.
    const bool editing = studio->displayMode == 2 || studio->displayMode == 4;
    for (int page : { kStudio, kMixer, kLibrary })
        if (inButton == buttons[static_cast<size_t> (page)].get())
        {
            // Lighting one radio key makes JUCE switch off the other and report that as a click
            // too. The key going dark must not show its page.
            if (! on)
                return;
            // A click on the page already shown changes nothing, not even
            // what the page shows once the screen has settled.
            juce::Component* pages[3] = { studio.get(), mixer.get(), library.get() };
            // Must be read before ShowPage changes the visibility, or it would be false for every
            // click.
            const bool another = ! pages[page]->isVisible();
            ShowPage (page);
            // Listeners get 0 for the studio page and 1 for the mixer and the library.
            PostScreenImage (page == kStudio ? 0 : 1);
            if (another && onPageShown)
                onPageShown();
            return;
        }
    if (inButton == buttons[kPads1to8].get() || inButton == buttons[kPads9to16].get())
    {
        // Clicking a lit pad key turns it off, which leaves the pad view: mode 0, no pad selected.
        if (! on)
        {
            SetStudioMode (0, -1);
            return;
        }
        const bool second = inButton == buttons[kPads9to16].get();
        studio->secondHalf = second;
        studio->showAll = false;
        // Show-all is cleared before the bank is written, because ParameterChanged ignores a bank
        // change while show-all is set.
        SetFromView (gui, kParam_ShowAllPads, 0.0f);
        SetFromView (gui, kParam_PadBank, second ? 1.0f : 0.0f);
        buttons[second ? kPads1to8 : kPads9to16]->setToggleState (false, juce::dontSendNotification);
        buttons[kPads1to16]->setToggleState (false, juce::dontSendNotification);
        // The mode is 1 for viewing or 2 for editing one bank, and the selected pad is carried
        // over. Editing pad 3 and pressing the second bank key gives SetStudioMode (2, 3).
        SetStudioMode (editing ? 2 : 1, studio->selectedPad);
    }
    else if (inButton == buttons[kPads1to16].get())
    {
        if (! on)
        {
            SetStudioMode (0, -1);
            return;
        }
        // Showing all pads has no second half, so the flag is cleared on the page; the bank
        // parameter keeps its value and is used again when show-all ends.
        studio->secondHalf = false;
        studio->showAll = true;
        SetFromView (gui, kParam_ShowAllPads, 1.0f);
        buttons[kPads1to8]->setToggleState (false, juce::dontSendNotification);
        buttons[kPads9to16]->setToggleState (false, juce::dontSendNotification);
        // Modes 3 and 4 are the all-pads counterparts of 1 and 2.
        SetStudioMode (editing ? 4 : 3, studio->selectedPad);
    }
}

void VekTopPanel::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inType == kGuiMessage_SHOW_INSTRUMENT_EDIT)
    {
        // A missing or empty message counts as no particular instrument, passed on as -1.
        const int instrument = inMessage != nullptr && inMessage->GetIntCount() > 0 ? inMessage->GetInts()[0] : -1;
        // The studio page comes first, since the mode and the pad keys set below belong to it.
        buttons[kStudio]->setToggleState (true, juce::sendNotification);
        const bool all = gui->GetParameter (kParam_ShowAllPads) > 0.0f;
        const bool secondBank = gui->GetParameter (kParam_PadBank) != 0.0f;
        SetStudioMode (all ? 4 : 2, instrument);
        // Exactly one pad key ends up lit: the last when all pads are shown, otherwise the one for
        // the current bank. No notification is sent, because buttonClicked would set the mode a
        // second time.
        buttons[kPads1to8]->setToggleState (! all && ! secondBank, juce::dontSendNotification);
        buttons[kPads9to16]->setToggleState (! all && secondBank, juce::dontSendNotification);
        // Lit alone when show-all is set; both conditions above contain ! all.
        buttons[kPads1to16]->setToggleState (all, juce::dontSendNotification);
    }
    else if (inType == kGuiMessage_SHOW_LIBRARY)
        buttons[kLibrary]->setToggleState (true, juce::sendNotification);
    else if (inType == kGuiMessage_SHOW_MIXER)
        buttons[kMixer]->setToggleState (true, juce::sendNotification);
}

void VekTopPanel::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_AlternateLook)
    {
        // The keys hold images of the old look, so all six get theirs again.
        for (int i = 0; i < kButtonCount; ++i)
            SetPageButtonImages (*buttons[static_cast<size_t> (i)], gui, kTopButtonImages[static_cast<size_t> (i)]);
    }
    else if (inId == kParam_PadBank)
    {
        // With all pads shown the bank does not matter, and in mode 0 no pad key is lit; lighting
        // one here would contradict the page.
        if (gui->GetParameter (kParam_ShowAllPads) > 0.0f || studio->displayMode == 0)
            return;
        studio->secondHalf = inValue > 0.0f;
        buttons[kPads1to8]->setToggleState (inValue == 0.0f, juce::dontSendNotification);
        buttons[kPads9to16]->setToggleState (inValue != 0.0f, juce::dontSendNotification);
        buttons[kPads1to16]->setToggleState (false, juce::dontSendNotification);
    }
    else if (inId == kParam_ShowAllPads)
    {
        const bool bank = gui->GetParameter (kParam_PadBank) != 0.0f;
        studio->showAll = inValue != 0.0f;
        // When show-all ends, the page returns to the stored bank. With the bank at 1, secondHalf
        // becomes true and the second bank key lights up.
        if (inValue == 0.0f)
            studio->secondHalf = bank;
        buttons[kPads1to16]->setToggleState (inValue != 0.0f, juce::dontSendNotification);
        buttons[kPads1to8]->setToggleState (inValue == 0.0f && ! bank, juce::dontSendNotification);
        buttons[kPads9to16]->setToggleState (inValue == 0.0f && bank, juce::dontSendNotification);
    }
}

//==============================================================================
VekPlaceholderPage::~VekPlaceholderPage() = default;

void VekPlaceholderPage::InstallView (const VekPanelContext& inContext, VekPageKind inKind)
{
    // The view table, and the factory for this kind, are both optional. Without them the page
    // stays an empty placeholder that still records preset and mode.
    if (inContext.views == nullptr || ! (*inContext.views)[inKind])
        return;
    view = (*inContext.views)[inKind](inContext);
    if (view == nullptr)
        return;
    addAndMakeVisible (*view);
    // Brings the new view up to the state recorded so far, so that installing it late has the same
    // result as installing it early.
    view->SetPreset (preset);
    view->SetStudioMode (displayMode, selectedPad);
    // The page may already have its final size, in which case JUCE would not call resized again
    // for the new child.
    resized();
}

void VekPlaceholderPage::SetPreset (CorvanePreset* inPreset)
{
    // Stored even without a view, for InstallView to hand on.
    preset = inPreset;
    if (view != nullptr)
        view->SetPreset (inPreset);
}

void VekPlaceholderPage::SetStudioMode (int inMode, int inPad)
{
    // The panel reads displayMode and selectedPad back from here to decide its next mode, so they
    // are recorded whether or not a view exists.
    displayMode = inMode;
    selectedPad = inPad;
    if (view != nullptr)
        view->SetStudioMode (inMode, inPad);
    repaint();
}

void VekPlaceholderPage::resized()
{
    if (view != nullptr)
        view->setBounds (getLocalBounds());
}

//==============================================================================
VekSeqPanel::VekSeqPanel (const VekPanelContext& inContext) : gui (inContext.gui)
{
    setName ("VekSeqPanel");
    const char* names[kButtonCount] = { "VekSequencerView", "VekSongView", "VekPreferencesPanel" };
    for (int i = 0; i < kButtonCount; ++i)
    {
        auto& page = pages[static_cast<size_t> (i)];
        page = std::make_unique<VekPlaceholderPage> (names[i]);
        // The kind is computed from the index, so the sequencer, song and preferences kinds must
        // be consecutive and in the same order as the keys and the names.
        page->InstallView (inContext, static_cast<VekPageKind> (static_cast<int> (VekPageKind::kSequencer) + i));
        addChildComponent (*page);
    }
    for (int i = 0; i < kButtonCount; ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        button = MakePageButton (gui, kSeqButtonImages[static_cast<size_t> (i)]);
        button->setRadioGroupId (1);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // The listeners are attached by now, so this notification shows the sequencer page through
    // buttonClicked.
    buttons[kSequencer]->setToggleState (true, juce::sendNotification);
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_MOTION });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_AlternateLook });
}

VekSeqPanel::~VekSeqPanel()
{
    for (auto& button : buttons)
        button->removeListener (this);
}

void VekSeqPanel::SetPreset (CorvanePreset* inPreset)
{
    // The preferences page gets no preset; the other two depend on it.
    pages[kSequencer]->SetPreset (inPreset);
    pages[kSong]->SetPreset (inPreset);
}

void VekSeqPanel::ShowOnly (int inPage)
{
    for (int i = 0; i < kButtonCount; ++i)
        pages[static_cast<size_t> (i)]->setVisible (i == inPage);
}

void VekSeqPanel::ShowSequencerView()
{
    // Sets the key silently and shows the page directly, so the result is the same whether or not
    // the key was lit before.
    buttons[kSequencer]->setToggleState (true, juce::dontSendNotification);
    ShowOnly (kSequencer);
}

void VekSeqPanel::ShowSongView()
{
    buttons[kSong]->setToggleState (true, juce::dontSendNotification);
    ShowOnly (kSong);
}

void VekSeqPanel::ShowPreferences()
{
    buttons[kPreferences]->setToggleState (true, juce::dontSendNotification);
    ShowOnly (kPreferences);
}

void VekSeqPanel::resized()
{
    // The first two keys line up from the left and the preferences key is held at the right edge,
    // 70 pixels in. In a panel 800 wide it starts at 730.
    buttons[kSequencer]->setTopLeftPosition (0, getHeight() - 35);
    buttons[kSong]->setTopLeftPosition (72, getHeight() - 35);
    buttons[kPreferences]->setTopLeftPosition (getWidth() - 70, getHeight() - 35);
    for (auto& page : pages)
        page->setBounds (7, 0, getWidth() - 14, getHeight() - 40);
}

void VekSeqPanel::buttonClicked (juce::Button* inButton)
{
    // The toggle test drops the click report of the radio key that has just been switched off;
    // without it, that key's page could be shown.
    for (int i = 0; i < kButtonCount; ++i)
        if (inButton == buttons[static_cast<size_t> (i)].get() && inButton->getToggleState())
            ShowOnly (i);
}

void VekSeqPanel::ParameterChanged (int inId, float)
{
    if (inId != kParam_AlternateLook)
        return;
    for (int i = 0; i < kButtonCount; ++i)
        SetPageButtonImages (*buttons[static_cast<size_t> (i)], gui, kSeqButtonImages[static_cast<size_t> (i)]);
}

void VekSeqPanel::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    // Just a first int of 0 brings the sequencer page forward; other values, or a message without
    // ints, leave the current page alone.
    if (inType == kGuiMessage_MOTION && inMessage != nullptr && inMessage->GetIntCount() > 0 && inMessage->GetInts()[0] == 0)
        buttons[kSequencer]->setToggleState (true, juce::sendNotification);
}

//==============================================================================
VekWheelModeSelectionButton::VekWheelModeSelectionButton (ZuGuiInterface* inGui, int inWheelMode, const juce::String& inName,
                                                          bool inSmallLayout)
    : juce::Button (inName), wheelMode (inWheelMode), smallLayout (inSmallLayout)
{
    // The ids of one wheel key are consecutive: base is the normal picture, base + 1 the lit one
    // and base + 2 the pressed one. Any mode other than 0 and 1 takes the instrument pictures.
    const int base = inWheelMode == 0 ? kImage_ProjectWheelKey : inWheelMode == 1 ? kImage_KitWheelKey : kImage_InstrumentWheelKey;
    normal = GetBodyImage (inGui, base);
    on = GetBodyImage (inGui, base + 1);
    // Only the small layout's buttons show a pressed state (the large one's
    // halos have none).
    if (smallLayout)
        pressed = GetBodyImage (inGui, base + 2);
    // The picture sets the size, so hitTest can use component coordinates directly as pixel
    // coordinates.
    if (normal.isValid())
        setSize (normal.getWidth(), normal.getHeight());
    else
        setSize (60, 60);
}

bool VekWheelModeSelectionButton::hitTest (int x, int y)
{
    // Must come before getPixelAt, which needs a valid image and a point inside it. A key without
    // a picture takes no clicks.
    if (! normal.isValid() || ! normal.getBounds().contains (x, y))
        return false;
    const int alpha = normal.getPixelAt (x, y).getAlpha();
    // The small keys are hit where their picture is at least half opaque.
    if (smallLayout)
        return alpha >= 128;
    if (alpha >= 127)
        return true;
    // The large key also accepts a ring 10 pixels wide along its outer radius, even where the
    // picture is transparent. For a key 60 by 60 the radius is 30, so squared distances from 400
    // to 900 count: the point (55, 30) gives 625 and hits, while the centre gives 0 and depends on
    // its alpha.
    const float half = static_cast<float> (getWidth()) / 2.0f;
    const float dx = static_cast<float> (x) - half, dy = static_cast<float> (y) - static_cast<float> (getHeight()) / 2.0f;
    const float squared = dx * dx + dy * dy;
    return squared >= (half - 10.0f) * (half - 10.0f) && squared <= half * half;
}

void VekWheelModeSelectionButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    if (smallLayout)
    {
        // Pressed wins over lit, and lit over normal; a missing picture falls through to the next
        // choice.
        const juce::Image& image = inDown && pressed.isValid() ? pressed : getToggleState() && on.isValid() ? on : normal;
        DrawRegistryImage (g, image, 0, 0);
        return;
    }
    // The large key draws nothing when it is neither lit nor under the mouse, so the picture of
    // the panel behind it shows there.
    if (getToggleState())
        DrawRegistryImage (g, on, 0, 0);
    else if (inOver)
        DrawRegistryImage (g, normal, 0, 0);
}

VekInfoButton::VekInfoButton() : juce::TextButton ("?") { setButtonText ("?"); }

void VekInfoButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setFont (juce::Font (16.0f, juce::Font::plain));
    const juce::Colour colour = getToggleState() ? PaletteColour (Palette::accentColourId) : PaletteColour (Palette::darkInkColourId);
    g.setColour (colour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    // The indents shrink with the button so that small sizes keep room for the text. At 30 by 30
    // the vertical indent is 4, fontHeight is 10 and each side indent is min (10, 2 + 7) = 9,
    // which leaves 12 by 22 pixels.
    const int yIndent = juce::jmin (4, proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (getHeight(), getWidth()) / 2;
    const int fontHeight = juce::roundToInt (16.0f * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / 2);
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / 2);
    g.drawFittedText (getButtonText(), leftIndent, yIndent, getWidth() - leftIndent - rightIndent, getHeight() - yIndent * 2,
                      juce::Justification::centred, 2);
}

const juce::StringArray& CScrollableText::GetCreditsLines()
{
    // Built on the first call and kept until the program ends, because the function returns a
    // reference to it.
    static const juce::StringArray kLines {
        "Zelko Nuvo",
        "Drum machine and groove instrument",
        "",
        "Sound engine, sequencer and editor",
        "by the Zelko Nuvo team",
        "",
        "Drum synthesis and sample instruments",
        "Pattern sequencer and song chain",
        "Controller support and firmware",
        "Factory kits and projects",
        "",
        "Thanks to every musician who tried",
        "the early builds and told us",
        "what a groove needs.",
        "",
        "Made with JUCE",
    };
    return kLines;
}

CScrollableText::CScrollableText() : juce::Component ("CScrollableText")
{
    // Clicks pass through the credits to the component beneath.
    setInterceptsMouseClicks (false, false);
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    // The look and feel may not exist yet, so a plain font of the same height stands in for it.
    const juce::Font font = (lookAndFeel != nullptr ? lookAndFeel->GetSkinFont() : juce::Font (16.0f)).withHeight (16.0f);
    for (const auto& line : GetCreditsLines())
        text.append (line + "\n", font, PaletteColour (Palette::lightInkColourId).withAlpha (0.7f));
    text.setJustification (juce::Justification::left);
}

void CScrollableText::resized()
{
    // The credits take the box's right part; the product's lines lie left of them.
    const float width = static_cast<float> (std::max (1, getWidth() - kCreditsX));
    layout.createLayout (text, width);
    const int textHeight = static_cast<int> (std::ceil (layout.getHeight()));
    // The text is rendered once into a tall image, and scrolling just moves the window that paint
    // copies from it. Both sides are kept at 1 or more, since an image needs a real size even
    // before the box has one.
    textImage = juce::Image (juce::Image::ARGB, std::max (1, static_cast<int> (width) + getWidth()),
                             std::max (1, getHeight() + textHeight), true);
    juce::Graphics g (textImage);
    // The text starts kCreditsTop rows down, which is also the height of the copied window. At
    // offset 0 the window is therefore blank, and at offset kCreditsTop the first line has reached
    // its top.
    layout.draw (g, { static_cast<float> (kCreditsX), static_cast<float> (kCreditsTop), width, static_cast<float> (textHeight) });
    // At this offset the last line has left the window through the top, so it is the point where
    // the scroll starts over.
    scrollRange = textHeight + kCreditsTop;
    scrollOffset = kCreditsTop;
}

void CScrollableText::setVisible (bool inVisible)
{
    if (inVisible)
    {
        // The timer runs just while the credits are shown. Each showing takes a new start time, so
        // the scroll begins afresh instead of resuming.
        startTimer (kTimerMs);
        startTime = juce::Time::getMillisecondCounter();
        scrollOffset = getHeight();
    }
    else
        stopTimer();
    juce::Component::setVisible (inVisible);
}

void CScrollableText::Step (juce::uint32 inNow)
{
    // The difference is unsigned; if the clock is not past the start, the offset is left alone
    // instead of jumping to a huge value.
    if (inNow > startTime)
    {
        // One row per 100 ms, beginning 10 rows ahead. With a box 232 high, 5 seconds after the
        // start the offset is 232 + 6000 / 100 = 292.
        scrollOffset = getHeight() + static_cast<int> ((inNow - startTime + 1000) / 100);
        // Wraps round after the last line: with a range of 500, an offset of 542 becomes 42. The
        // max keeps the divisor from being zero when there is no text height.
        if (scrollOffset > scrollRange)
            scrollOffset %= std::max (1, scrollRange);
    }
    // The pulse fades by a fortieth per step and starts again at full strength once it reaches
    // zero.
    pulseLevel -= 0.025f;
    if (pulseLevel <= 0.0f)
        pulseLevel = 1.0f;
    repaint();
}

void CScrollableText::timerCallback() { Step (juce::Time::getMillisecondCounter()); }

void CScrollableText::paint (juce::Graphics& g)
{
    const float a = pulseLevel;
    if (a != 0.0f && std::abs (a) <= 1.0f)
    {
        auto* lookAndFeel = VekLookAndFeel::GetInstance();
        const juce::Colour skin = lookAndFeel != nullptr ? lookAndFeel->GetSkinColour() : PaletteColour (Palette::skinColourId);
        // The circle grows as it fades. At level 0.5 it is 69.5 pixels across with an alpha of
        // 0.1; near zero it approaches 139 pixels and vanishes.
        const float diameter = (1.0f - a) * 139.0f;
        g.setColour (skin.withAlpha (a * 0.2f));
        g.fillEllipse (getWidth() - 141 - diameter / 2.0f, 132.0f - diameter / 2.0f, diameter, diameter);
    }
    // The pulse left its faint colour in the context; the credits are drawn
    // at full opacity over it.
    g.setOpacity (1.0f);
    // Source and target have the same size, so the text is copied without scaling; scrollOffset
    // alone decides which rows appear.
    if (textImage.isValid())
        g.drawImage (textImage, kCreditsX, 0, getWidth(), kCreditsTop, kCreditsX, scrollOffset, getWidth(), kCreditsTop);
}

VekAboutPanel::VekAboutPanel (ZuGuiInterface* inGui) : gui (inGui)
{
    setName ("VekAboutPanel");
    // The gui may be null here, unlike in the main panel, so this class tests it before each use.
    if (gui != nullptr && ImageResourceRegistry::Exists())
        background = ImageResourceRegistry::GetInstance()->GetImage (kImage_AboutPicture, gui->GetSkinIndex(), gui->GetControllerLayout());
    credits = std::make_unique<CScrollableText>();
    addAndMakeVisible (*credits);
    // Without a picture the panel keeps its size until its parent sets one.
    if (background.isValid())
        setSize (background.getWidth(), background.getHeight());
}

VekAboutPanel::~VekAboutPanel() = default;

juce::String VekAboutPanel::GetInfoText() const
{
    // The pointer size tells a 64-bit build from a 32-bit one.
    juce::String info = GetAboutVersionText (sizeof (void*) == 8);
    const int state = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_ControllerPresent)) : 0;
    // The version line appears for the states 1 and 3 alone. A null gui counts as state 0, so the
    // lambda below does not run without a gui.
    if (state == 1 || state == 3)
    {
        // Each part is cut to its low byte, so a parameter value of 258 would show as 2.
        auto part = [this] (int inId) { return static_cast<int> (gui->GetParameter (inId)) & 0xFF; };
        info << juce::String::formatted ("\nController Version: %i.%i.%i.%i", part (3794), part (3795), part (3796), part (3797));
    }
    info << "\nBuild date: " << __DATE__ << " " << __TIME__ << "\n";
    return info;
}

void VekAboutPanel::resized()
{
    const int imageWidth = background.isValid() ? background.getWidth() : getWidth();
    const int imageHeight = background.isValid() ? background.getHeight() : getHeight();
    // The credits are placed relative to the centred picture: at its left edge and 80 pixels below
    // its top. In a panel 900 high with a picture 500 high, y is 80 + 200 = 280.
    credits->setBounds ((getWidth() - imageWidth) / 2, 80 + (getHeight() - imageHeight) / 2, 500, 232);
}

void VekAboutPanel::setVisible (bool inVisible)
{
    ZuPanel::setVisible (inVisible);
    // JUCE does not call setVisible on the children of a component that is shown or hidden, so it
    // is passed on by hand; the scroll timer starts and stops in that call.
    credits->setVisible (inVisible);
}

void VekAboutPanel::paint (juce::Graphics& g)
{
    // The half-transparent fill dims the whole panel, and the picture is drawn over it in the
    // centre.
    g.fillAll (PaletteColour (Palette::darkInkColourId).withAlpha (0.6f));
    const int x0 = background.isValid() ? (getWidth() - background.getWidth()) / 2 : 0;
    const int y0 = background.isValid() ? (getHeight() - background.getHeight()) / 2 : 0;
    if (background.isValid())
        g.drawImageAt (background, x0, y0);
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    const juce::Font font = lookAndFeel != nullptr ? lookAndFeel->GetSkinFont() : juce::Font (16.0f);
    g.setColour (PaletteColour (Palette::lightInkColourId).withAlpha (0.7f));
    g.setFont (font.withHeight (16.0f));
    const juce::String info = GetInfoText().trimEnd();
    // The number of lines is taken from the text itself, so the optional controller line fits too;
    // text that is too wide is squeezed to at most 70 percent before it is shortened.
    g.drawFittedText (info, x0 + 10, y0 + 75, CScrollableText::kCreditsX - 10, 70, juce::Justification::topLeft,
                      juce::StringArray::fromLines (info).size(), 0.7f);
}

//==============================================================================
VekMainPanel::VekMainPanel (const VekPanelContext& inContext, const VekControllerLayout& inLayout, const juce::String& inName)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), context (inContext), layout (inLayout)
{
    setName (inName);
    auto addIf = [this] (juce::Component* inChild) {
        if (inChild != nullptr)
            addAndMakeVisible (inChild);
    };
    // The layout decides which class each section has and may leave one out by returning null, so
    // the panel code is shared by both controller forms.
    instrumentSelect = layout.makeInstrumentSelect (context, layout);
    patternRecall = layout.makePatternRecall (context, layout);
    livePad = layout.makeLivePad (context, layout);
    lcd = layout.makeLcd (context, layout);
    mainSection = layout.makeMainSection (context, layout);
    instrumentSelector = layout.makeInstrumentSelector (context, layout);
    sequencerSection = layout.makeSequencer (context, layout);
    stepStrip = layout.makeStepStrip (context, layout);
    // The step strip is a sibling of the sequencer section, not its child, so the two have to be
    // connected here. The sequencer gets null if the strip is missing or of another class.
    if (auto* sequencer = dynamic_cast<VekSequencerSection*> (sequencerSection))
        sequencer->SetStepStrip (dynamic_cast<VekSeqSectionStepComp*> (stepStrip));
    // The order also sets the stacking: a component added later lies above the earlier ones where
    // they overlap.
    for (juce::Component* child : { (juce::Component*) instrumentSelect, (juce::Component*) patternRecall, (juce::Component*) livePad,
                                    lcd, (juce::Component*) mainSection, instrumentSelector, (juce::Component*) sequencerSection,
                                    stepStrip })
        addIf (child);

    instrButton = new VekWheelModeSelectionButton (gui, 2, "Instr", layout.smallWheelKeys);
    kitButton = new VekWheelModeSelectionButton (gui, 1, "Kit", layout.smallWheelKeys);
    for (auto* button : { instrButton, kitButton })
    {
        button->addListener (this);
        button->setClickingTogglesState (true);
        button->setRadioGroupId (1);
        addAndMakeVisible (button);
    }
    // Set without a notification, so building the panel does not write the browser tab parameter.
    instrButton->setToggleState (true, juce::dontSendNotification);

    aboutButton = new juce::ImageButton ("About");
    FetchAboutImage();
    aboutButton->addListener (this);
    addAndMakeVisible (aboutButton);

    swingEncoder = new VekEncoder (gui, kParam_Swing, false, -1);
    swingEncoder->setRange (0.0, 1.0, 0.001);
    addAndMakeVisible (swingEncoder);

    helpButton = new VekInfoButton();
    // The help key starts from the parameter, which may already be on from elsewhere;
    // ParameterChanged keeps the two equal afterwards.
    helpButton->setToggleState (IsHelpOn(), juce::dontSendNotification);
    helpButton->setClickingTogglesState (true);
    helpButton->addListener (this);
    addAndMakeVisible (helpButton);

    parameterZeroEncoder = new VekEncoder (gui, kParam_MasterVolume, false, -1);
    parameterZeroEncoder->setRange (0.0, 1.0, 0.0002);
    addAndMakeVisible (parameterZeroEncoder);

    // Added hidden; the about key or the overlay message shows it.
    aboutPanel = new VekAboutPanel (gui);
    addChildComponent (aboutPanel);

    // The subscriptions come last because the handlers use the about panel and the keys without
    // testing them.
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_SHOW_MAIN_OVERLAY });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_BrowserTab, kParam_HelpDisplay, kParam_AlternateLook });
}

VekMainPanel::~VekMainPanel()
{
    // The children go below, before the members: no message may reach them.
    messageSubscription.Reset();
    parameterSubscription.Reset();
    // The encoder still exists at this point; deleteAllChildren destroys it next. The flag is set
    // by the first SetPreset, so a panel that got no preset has nothing to remove.
    if (mouseListenerAdded && swingEncoder != nullptr)
        swingEncoder->removeMouseListener (this);
    deleteAllChildren();
}

void VekMainPanel::LiftHelpLabels()
{
    // Collected first: lifting moves the labels out of the child lists walked here.
    std::vector<juce::Component*> owners;
    // A std::function, because the lambda has to call itself to reach controls nested at any
    // depth.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& inParent) {
        for (auto* child : inParent.getChildren())
        {
            auto* button = dynamic_cast<ZuSwitchButton*> (child);
            auto* knob = dynamic_cast<ZuKnob*> (child);
            if ((button != nullptr && button->GetShortcutLabel() != nullptr) || (knob != nullptr && knob->GetShortcutLabel() != nullptr))
                owners.push_back (child);
            collect (*child);
        }
    };
    for (VekSection* section : { sequencerSection, instrumentSelect, patternRecall, mainSection, livePad })
        if (section != nullptr)
            collect (*section);
    for (auto* owner : owners)
    {
        if (auto* button = dynamic_cast<ZuSwitchButton*> (owner))
            button->LiftShortcutLabel (*this);
        else if (auto* knob = dynamic_cast<ZuKnob*> (owner))
            knob->LiftShortcutLabel (*this);
        // Remembered so that PlaceHelpLabels can reach the owners later without walking the tree
        // again.
        helpLabelOwners.emplace_back (owner);
    }
}

void VekMainPanel::PlaceHelpLabels()
{
    for (auto& owner : helpLabelOwners)
    {
        // The stored reference gives null once its control is deleted, and both casts then fail,
        // so such an entry is skipped.
        if (auto* button = dynamic_cast<ZuSwitchButton*> (owner.getComponent()))
            button->PlaceShortcutLabelBesideButton();
        else if (auto* knob = dynamic_cast<ZuKnob*> (owner.getComponent()))
            knob->PlaceShortcutLabelBesideKnob();
    }
}

bool VekMainPanel::IsHelpOn() const { return gui->GetParameter (kParam_HelpDisplay) != 0.0f; }

void VekMainPanel::FetchAboutImage()
{
    const juce::Image image = GetBodyImage (gui, kImage_AboutPlate);
    // The over state reuses the picture at half opacity. The pressed state has no picture of its
    // own, so JUCE draws the over picture, at the 0.7 given here.
    aboutButton->setImages (false, true, true, image, 1.0f, juce::Colours::transparentBlack, image, 0.5f,
                            juce::Colours::transparentBlack, juce::Image(), 0.7f, juce::Colours::transparentBlack);
}

// The picture with the help display has the id right after the plain one.
juce::Image VekMainPanel::GetPicture() const { return GetBodyImage (gui, kImage_ControllerPicture + (IsHelpOn() ? 1 : 0)); }

VekSection* VekMainPanel::GetSection (int inIndex) const
{
    switch (inIndex)
    {
        case kSequencerSection: return sequencerSection;
        case kInstrumentSelect: return instrumentSelect;
        case kPatternRecall: return patternRecall;
        case kMainSection: return mainSection;
        case kLivePad: return livePad;
        // Null can mean an unknown index or a section the layout did not build.
        default: return nullptr;
    }
}

void VekMainPanel::SetPreset (CorvanePreset* inPreset)
{
    currentPreset = inPreset;
    for (VekSection* section : { sequencerSection, instrumentSelect, patternRecall, mainSection, livePad })
    {
        if (section == nullptr)
            continue;
        // The preset has to be in place before Refresh, which may read it.
        section->currentPreset = inPreset;
        section->Refresh();
    }
    // These two encoders belong to the panel and not to a section, so no Refresh covers them. They
    // are set silently so that loading a preset does not write the values back.
    parameterZeroEncoder->setValue (gui->GetParameter (kParam_MasterVolume), juce::dontSendNotification);
    swingEncoder->setValue (gui->GetParameter (kParam_Swing), juce::dontSendNotification);
    // SetPreset can run many times; the flag keeps the listener from being added again and tells
    // the destructor to remove it.
    if (! mouseListenerAdded)
    {
        swingEncoder->addMouseListener (this, true);
        mouseListenerAdded = true;
    }
}

void VekMainPanel::buttonClicked (juce::Button* inButton)
{
    if (inButton == aboutButton)
    {
        // Brought to the front first, since components added or raised later would otherwise lie
        // above the overlay.
        aboutPanel->toFront (false);
        aboutPanel->setVisible (! aboutPanel->isVisible());
    }
    else if (inButton == helpButton)
        SetFromView (gui, kParam_HelpDisplay, IsHelpOn() ? 0.0f : 1.0f);
    else if (inButton == kitButton)
        SetFromView (gui, kParam_BrowserTab, 1.0f);
    else if (inButton == instrButton)
        SetFromView (gui, kParam_BrowserTab, 2.0f);
}

void VekMainPanel::HandleGuiMessage (int inType, ZuGuiMessage*)
{
    if (inType != kGuiMessage_SHOW_MAIN_OVERLAY)
        return;
    // The message opens the overlay and leaves it open if it is already showing, whereas the about
    // key flips it.
    aboutPanel->toFront (false);
    aboutPanel->setVisible (true);
}

void VekMainPanel::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_HelpDisplay)
    {
        // The parameter may have been changed elsewhere, so the key follows it. The about key has
        // a different place with help on, and GetPicture returns another picture, hence the new
        // layout and the repaint.
        helpButton->setToggleState (inValue != 0.0f, juce::dontSendNotification);
        resized();
        repaint();
    }
    else if (inId == kParam_AlternateLook)
    {
        FetchAboutImage();
        resized();
        repaint();
    }
}

void VekMainPanel::mouseDown (const juce::MouseEvent& inEvent)
{
    if (! inEvent.mods.isPopupMenu() || swingEncoder == nullptr)
        return;
    // Events arrive from the panel itself and, through the mouse listener, from the encoder and
    // its children, each with its own coordinates. Converting them to the encoder's makes one test
    // serve all.
    const juce::Point<int> point = inEvent.getEventRelativeTo (swingEncoder).getPosition();
    if (swingEncoder->getLocalBounds().contains (point) && swingEncoder->hitTest (point.x, point.y))
        ShowSwingMenu();
}

void VekMainPanel::ShowSwingMenu()
{
    const int range = static_cast<int> (gui->GetParameter (kParam_SwingRange));
    juce::PopupMenu ranges;
    // Items 1 to 3 read 1/8, 1/16 and 1/32, since 4 shifted left by the item number is 8, 16 and
    // 32. The parameter counts from 0, so a range of 1 ticks item 2.
    for (int item = 1; item <= 3; ++item)
        ranges.addItem (item, " 1/" + juce::String (4 << item), true, range == item - 1);
    juce::PopupMenu menu;
    menu.addSubMenu ("Swing range", ranges);
    menu.addItem (4, "Velocity Emphasis", true, static_cast<int> (gui->GetParameter (kParam_VelocityEmphasis)) != 0);
    swingMenuOpen = true;
    // The menu answers later, when the panel may already be gone; the safe pointer is null in that
    // case and the choice is dropped.
    juce::Component::SafePointer<VekMainPanel> alive (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (swingEncoder), [alive] (int inChoice) {
        if (alive != nullptr)
        {
            alive->swingMenuOpen = false;
            alive->ApplySwingMenuChoice (inChoice);
        }
    });
}

void VekMainPanel::ApplySwingMenuChoice (int inChoice)
{
    // A dismissed menu returns 0, which matches neither branch and changes nothing. Choice 2
    // writes a range of 1.
    if (inChoice >= 1 && inChoice <= 3)
        SetFromView (gui, kParam_SwingRange, static_cast<float> (inChoice - 1));
    else if (inChoice == 4)
        SetFromView (gui, kParam_VelocityEmphasis, 1.0f - static_cast<float> (static_cast<int> (gui->GetParameter (kParam_VelocityEmphasis))));
}

void VekMainPanel::paint (juce::Graphics& g) { DrawRegistryImage (g, GetPicture(), 11, 8); }

void VekMainPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const VekMainPanelPlaces& places = layout.panel;
    // Places are worked out from the panel's current size, and a section the layout left out is
    // skipped.
    auto place = [w, h] (juce::Component* c, const VekPlace& inPlace) {
        if (c != nullptr)
            c->setBounds (inPlace.In (w, h));
    };
    // For components that bring their own size, often from a picture: the corner moves and the
    // size stays.
    auto at = [] (juce::Component* c, juce::Point<int> inCorner) {
        if (c != nullptr)
            c->setTopLeftPosition (inCorner);
    };
    place (sequencerSection, places.sequencer);
    place (stepStrip, places.stepStrip);
    place (helpButton, places.help);
    place (mainSection, places.mainSection);
    // The integer divisions round a fifth of the height down to an even number: a height of 655
    // gives 131, then 65, then 130, plus the layout's extra.
    if (livePad != nullptr)
        livePad->setBounds (places.livePad.x, places.livePad.y, places.livePadWidth, 2 * ((h / 5) / 2) + places.livePadExtraHeight);
    place (lcd, places.lcd);
    place (aboutButton, IsHelpOn() ? places.aboutWithHelp : places.about);
    place (patternRecall, places.patternRecall);
    at (instrumentSelector, places.instrumentSelector);
    at (instrButton, places.instrumentKey);
    at (kitButton, places.kitKey);
    // The base class leaves instrumentEdit unset; just the larger panel creates it.
    place (instrumentEdit, places.instrumentEdit);
    place (instrumentSelect, places.instrumentSelect);
    at (swingEncoder, places.swing);
    at (parameterZeroEncoder, places.volume);
    aboutPanel->setBounds (getLocalBounds());
    // Comes last because each label is placed relative to its control, which must have its new
    // position by then.
    PlaceHelpLabels();
}

//==============================================================================
VekZelkoMainPanel::VekZelkoMainPanel (const VekPanelContext& inContext)
    : VekMainPanel (inContext, LargerControllerLayout(), "VekZelkoMainPanel")
{
    // Created before setSize, because the resize that follows places it along with the other
    // sections.
    instrumentEdit = layout.makeInstrumentEdit (context, layout);
    if (instrumentEdit != nullptr)
        addAndMakeVisible (instrumentEdit);
    SetBackgroundImage (GetBodyImage (gui, kImage_ControllerPicture), false);
    setSize (layout.panel.width, layout.panel.height);
    LiftHelpLabels();
}

void VekZelkoMainPanel::ToggleWhiteLook()
{
    whiteLook = ! whiteLook;
    // The text colour on the screen has to change together with the background, or the two looks
    // would mix.
    if (auto* screen = dynamic_cast<VekLcdScreenComponent*> (lcd))
        screen->SetTextColour (whiteLook);
    repaint();
}

void VekZelkoMainPanel::paint (juce::Graphics& g)
{
    const juce::Image picture = GetPicture();
    if (! picture.isValid())
        return;
    // The gradient spans the picture's own size here, so the shading does not depend on the size
    // of the panel.
    if (whiteLook)
        DrawWhiteLook (g, picture, 11, 8, static_cast<float> (picture.getWidth()), static_cast<float> (picture.getHeight()));
    else
        g.drawImageAt (picture, 11, 8);
}

void VekZelkoMainPanel::ParameterChanged (int inId, float inValue)
{
    // The base class handles help and look; the browser tab is left to the subclasses, because
    // their sets of wheel keys differ.
    VekMainPanel::ParameterChanged (inId, inValue);
    if (inId != kParam_BrowserTab)
        return;
    // Lighting one key turns the other off through their radio group. Any other tab value leaves
    // the keys as they are, since this panel has no key for it.
    if (inValue == 1.0f && kitButton != nullptr)
        kitButton->setToggleState (true, juce::dontSendNotification);
    else if (inValue == 2.0f && instrButton != nullptr)
        instrButton->setToggleState (true, juce::dontSendNotification);
}

VekTovikMainPanel::VekTovikMainPanel (const VekPanelContext& inContext)
    : VekMainPanel (inContext, SmallerControllerLayout(), "VekTovikMainPanel")
{
    SetBackgroundImage (GetBodyImage (gui, kImage_ControllerPicture), false);
    prjButton = new VekWheelModeSelectionButton (gui, 0, "Prj", layout.smallWheelKeys);
    prjButton->addListener (this);
    prjButton->setClickingTogglesState (true);
    // The same group id and the same parent as the kit and instrument keys, so the three exclude
    // one another.
    prjButton->setRadioGroupId (1);
    addAndMakeVisible (prjButton);
    stepButtons = new VekTovikSequencerStepButtons (gui);
    addAndMakeVisible (stepButtons);
    // The two components just added would otherwise lie above the instrument section where they
    // overlap.
    if (instrumentSelect != nullptr)
        instrumentSelect->toFront (false);
    if (auto* strip = dynamic_cast<VekSeqSectionStepComp*> (stepStrip))
        strip->SetStepPitch (layout.panel.stepPitch);
    // Calls resized, so it follows the creation of the project key and the step buttons, which
    // that method places.
    setSize (layout.panel.width, layout.panel.height);
    LiftHelpLabels();
}

void VekTovikMainPanel::resized()
{
    if (prjButton != nullptr)
        prjButton->setTopLeftPosition (layout.panel.projectKey);
    if (stepButtons != nullptr)
        stepButtons->setBounds (layout.panel.stepModeKeys.In (getWidth(), getHeight()));
    VekMainPanel::resized();
}

void VekTovikMainPanel::buttonClicked (juce::Button* inButton)
{
    // The base class deals with the shared keys and ignores the project key, which is handled here
    // with tab 0.
    VekMainPanel::buttonClicked (inButton);
    if (inButton == prjButton)
        SetFromView (gui, kParam_BrowserTab, 0.0f);
}

void VekTovikMainPanel::ParameterChanged (int inId, float inValue)
{
    VekMainPanel::ParameterChanged (inId, inValue);
    if (inId != kParam_BrowserTab)
        return;
    // Tab 1 lights the kit key, 2 the instrument key and 0 the project key; any other value lights
    // none.
    VekWheelModeSelectionButton* lit = inValue == 1.0f ? kitButton : inValue == 2.0f ? instrButton : inValue == 0.0f ? prjButton : nullptr;
    // Each key is set explicitly, because a radio group turns keys off just when another one goes
    // on and could not leave all three dark.
    for (auto* button : { kitButton, instrButton, prjButton })
        if (button != nullptr)
            button->setToggleState (button == lit, juce::dontSendNotification);
}

} // namespace CORVANE_ZELKO_NUVO

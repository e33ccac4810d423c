/*
 * Shows and drives the pattern recall panel: a song mode button in the base section, with four
 * bank and sixteen pattern buttons added by the derived one. A pattern click either writes a song
 * entry or posts a pattern request, which this section also listens to and turns into lights. The
 * current bank and pattern are kept apart from the requested ones, because a change made during
 * playback may have to wait. Parameter changes and update messages then settle which buttons are
 * lit, while kernel light events switch single buttons without touching that state.
 */
#include "gui/editor/vek_pattern_recall_section.h"

#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_section_support.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "patterns/pattern_store.h"
#include "kernel/parameter_ids.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Light numbers 16 to 31 belong to the patterns and 32 to 35 to the banks, so the ranges do not
// overlap and 45 lies outside both.
constexpr int kSongModeLight = 45, kFirstPatternLight = 16, kFirstBankLight = 32;
constexpr int kPatternKind = 0, kBankKind = 1;

const std::array<int, 8> kSongModeImages { kImage_SongModeKey + 3, kImage_SongModeKey + 2, kImage_SongModeKey + 1, kImage_None,
                                           kImage_SongModeKey,     kImage_SongModeKey + 1, kImage_SongModeKey + 4, kImage_None };

// Top-left corners of the pattern ring, pattern 0 at the top, clockwise.
constexpr int kRingX[16] = { 123, 157, 183, 203, 213, 203, 183, 157, 122, 85, 56, 40, 37, 40, 56, 85 };
// Four patterns make a quarter turn: pattern 4 is at the right (213, 94), 8 at the bottom (122,
// 184) and 12 at the left (37, 93).
constexpr int kRingY[16] = { 8, 11, 27, 56, 94, 128, 154, 174, 184, 174, 154, 128, 93, 56, 27, 11 };
constexpr int kBankX[4] = { 4, -2, -2, 4 };
constexpr int kBankY[4] = { 43, 77, 114, 143 };
} // namespace

// True with song mode and record both on and a play state other than exactly 1. inGui must not be
// null.
bool IsSongEditFromReplica (ZuGuiInterface* inGui)
{
    return inGui->GetParameter (kParam_SongMode) > 0.0f && inGui->GetParameter (kParam_Record) > 0.0f && inGui->GetParameter (kParam_PlayState) != 1.0f;
}

// Returns false with nothing written when the GUI is not a VekEditorCore or no store can be found.
// The write goes through an undoable action, so a song edit can be taken back like other edits.
bool WriteSongEntryFromReplica (ZuGuiInterface* inGui, VekPatternRecallInfoReader* inPatterns, int inPosition, int inEntry)
{
    auto* core = dynamic_cast<VekEditorCore*> (inGui);
    if (core == nullptr)
        return false;
    auto& commands = core->GetCommandLayer();
    PatternStore* store = commands.GetPatternStoreMemory();
    // The command layer's own store takes precedence; the reader passed in serves only when there
    // is none.
    if (store == nullptr && inPatterns != nullptr)
        store = &inPatterns->GetStore();
    if (store == nullptr)
        return false;
    return commands.PerformUndoableAction (new VekSongAction (store, &commands, inPosition, inEntry));
}

//==============================================================================
VekPatternRecallSection::VekPatternRecallSection (const VekPanelContext& inContext)
    : UIEventSender (inContext.gui, inContext.blinkTimer, inContext.secondTimer), VekSection ("Pattern Recall"),
      patternStore (inContext.patternStore)
{
    section::ButtonImages images (gui, kSongModeImages);
    songModeButton = new ZuSwitchButton (gui, -1, images.pointers);
    songModeButton->setName ("Song Mode");
    songModeButton->setClickingTogglesState (true);
    songModeButton->addListener (this);
    addAndMakeVisible (songModeButton);
    setSize (275, 230);
    // The subscriptions come after the button is built, because their callbacks use songModeButton
    // without a null check.
    kernelSubscription = KernelListenerSubscription (gui, this, { kKernelEvent_CONTROLLER_LIGHT });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_SongMode });
}

VekPatternRecallSection::~VekPatternRecallSection() = default;

void VekPatternRecallSection::ReloadImages()
{
    section::ButtonImages images (gui, kSongModeImages);
    songModeButton->SetButtonImages (images.pointers);
}

void VekPatternRecallSection::Refresh() { songModeButton->setToggleState (false, juce::dontSendNotification); }

void VekPatternRecallSection::resized() { songModeButton->setBounds (songModeOrigin.x, songModeOrigin.y, 44, 45); }

// inPoint is in this section's coordinates and is shifted into the child's. The child's own
// hitTest is asked last, so a button that is not a full rectangle keeps its shape.
bool VekPatternRecallSection::HitsChild (juce::Component& inChild, juce::Point<int> inPoint)
{
    const auto local = inPoint - inChild.getPosition();
    return inChild.isVisible() && inChild.getLocalBounds().contains (local) && inChild.hitTest (local.x, local.y);
}

// Points that miss the button count as outside this section, so the mouse reaches whatever lies
// behind it.
bool VekPatternRecallSection::hitTest (int x, int y) { return HitsChild (*songModeButton, { x, y }); }

void VekPatternRecallSection::buttonClicked (juce::Button* inButton)
{
    // The new value is worked out from the parameter and not from the button's toggle state, which
    // the click may already have changed.
    if (inButton == songModeButton)
        section::Set (gui, kParam_SongMode, gui->GetParameter (kParam_SongMode) == 0.0f ? 1.0f : 0.0f);
}

void VekPatternRecallSection::ParameterChanged (int inId, float inValue)
{
    // No notification is sent, since a notified toggle would come back as a click and flip the
    // parameter again.
    if (inId == kParam_SongMode)
        songModeButton->setToggleState (inValue > 0.0f, juce::dontSendNotification);
    else if (inId == kParam_AlternateLook)
        ReloadImages();
}

void VekPatternRecallSection::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    const auto& light = inEvent.light;
    if (light.item == kSongModeLight)
        songModeButton->setToggleState (light.on, juce::dontSendNotification);
}

//==============================================================================
std::array<int, 8> VekZelkoPatternRecallSection::BankImages (int inBank)
{
    // Each bank takes five consecutive images, so bank 2 starts at kImage_PatternBankKeyA + 10 and
    // its first entry is + 12.
    const int base = kImage_PatternBankKeyA + 5 * inBank;
    return { base + 2, base + 2, base + 1, -1, base, base + 1, base + 4, -1 };
}

std::array<int, 8> VekZelkoPatternRecallSection::PatternImages (int inPattern)
{
    // The pattern images lie in two runs, split after index 8. Index 8 starts at
    // kImage_PatternKey1 + 40, and index 10 at kImage_PatternKey10 + 5.
    const int base = inPattern <= 8 ? kImage_PatternKey1 + 5 * inPattern : kImage_PatternKey10 + 5 * (inPattern - 9);
    return { base + 2, base + 2, base + 1, -1, base, base + 1, base + 4, -1 };
}

VekZelkoPatternRecallSection::VekZelkoPatternRecallSection (const VekPanelContext& inContext)
    : VekPatternRecallSection (inContext)
{
    // Set after the base constructor has already placed the button, so it takes effect only with
    // the resized call at the end.
    songModeOrigin = { 36, 7 };
    for (int b = 0; b < 4; ++b)
    {
        section::ButtonImages images (gui, BankImages (b));
        auto* button = new VekPatternRecallDraggableImageButton (gui, kBankKind, static_cast<uint8_t> (b), juce::String (b + 1),
                                                                 images.pointers);
        button->setButtonText (juce::String::charToString (static_cast<juce::juce_wchar> ('A' + b)));
        button->setTooltip ({});
        button->addListener (this);
        addAndMakeVisible (button);
        banks[static_cast<size_t> (b)] = button;
    }
    for (int p = 0; p < 16; ++p)
    {
        section::ButtonImages images (gui, PatternImages (p));
        auto* button = new VekPatternDraggableImageButton (gui, patternStore, kPatternKind, static_cast<uint8_t> (p),
                                                           juce::String (p + 1), images.pointers);
        button->setButtonText (juce::String (p + 1));
        button->setTooltip ({});
        button->addListener (this);
        addAndMakeVisible (button);
        patterns[static_cast<size_t> (p)] = button;
    }
    // Clamped because both values index the button arrays directly; an out-of-range parameter
    // would otherwise read past them.
    currentBank = juce::jlimit (0, 3, section::IntOf (gui, kParam_Bank));
    currentPattern = juce::jlimit (0, 15, section::IntOf (gui, kParam_Pattern));
    SetToggleStateSilently (*banks[static_cast<size_t> (currentBank)], true);
    SetToggleStateSilently (*patterns[static_cast<size_t> (currentPattern)], true);

    // Subscribed once all the buttons exist, as the handlers index both arrays without checking
    // for null.
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_PATTERN_RECALL_UPDATE, kGuiMessage_PATTERN_REQUEST });
    // The bank too: the engine may switch banks without a pattern change.
    patternParameters = ParameterSubscription (gui, this, { kParam_CopyEraseMode, kParam_Pattern, kParam_Bank, kParam_AlternateLook });
    // A size change during the base constructor reaches only the base version of resized, so the
    // banks and the ring are first placed here.
    resized();
}

VekZelkoPatternRecallSection::~VekZelkoPatternRecallSection() = default;

void VekZelkoPatternRecallSection::ReloadImages()
{
    VekPatternRecallSection::ReloadImages();
    for (int b = 0; b < 4; ++b)
    {
        section::ButtonImages images (gui, BankImages (b));
        banks[static_cast<size_t> (b)]->SetButtonImages (images.pointers);
    }
    for (int p = 0; p < 16; ++p)
    {
        section::ButtonImages images (gui, PatternImages (p));
        patterns[static_cast<size_t> (p)]->SetButtonImages (images.pointers);
    }
    resized();
}

void VekZelkoPatternRecallSection::resized()
{
    VekPatternRecallSection::resized();
    // Only the positions are set; unlike the song mode button, these are not given a size here.
    for (int b = 0; b < 4; ++b)
        banks[static_cast<size_t> (b)]->setTopLeftPosition (kBankX[b], kBankY[b]);
    for (int p = 0; p < 16; ++p)
        patterns[static_cast<size_t> (p)]->setTopLeftPosition (kRingX[p], kRingY[p]);
}

bool VekZelkoPatternRecallSection::hitTest (int x, int y)
{
    if (VekPatternRecallSection::hitTest (x, y))
        return true;
    for (auto* b : banks)
        if (HitsChild (*b, { x, y }))
            return true;
    for (auto* p : patterns)
        if (HitsChild (*p, { x, y }))
            return true;
    return false;
}

void VekZelkoPatternRecallSection::Refresh()
{
    VekPatternRecallSection::Refresh();
    // The old buttons go dark before the indices are overwritten. When nothing has changed, the
    // same button is switched off and on again.
    SetToggleStateSilently (*banks[static_cast<size_t> (currentBank)], false);
    SetToggleStateSilently (*patterns[static_cast<size_t> (currentPattern)], false);
    currentBank = juce::jlimit (0, 3, section::IntOf (gui, kParam_Bank));
    currentPattern = juce::jlimit (0, 15, section::IntOf (gui, kParam_Pattern));
    SetToggleStateSilently (*banks[static_cast<size_t> (currentBank)], true);
    SetToggleStateSilently (*patterns[static_cast<size_t> (currentPattern)], true);
    requestedBank = -1;
}

void VekZelkoPatternRecallSection::buttonClicked (juce::Button* inButton)
{
    VekPatternRecallSection::buttonClicked (inButton);
    for (int b = 0; b < 4; ++b)
        if (inButton == banks[static_cast<size_t> (b)])
        {
            // A bank click only notes the wish and sets kParam_NextBank. The bank is carried out
            // with the next pattern click, which reads that parameter.
            RequestBank (b);
            section::Set (gui, kParam_NextBank, static_cast<float> (b));
            return;
        }
    for (int p = 0; p < 16; ++p)
        if (inButton == patterns[static_cast<size_t> (p)])
        {
            RecallOrRecord (p, section::IntOf (gui, kParam_NextBank));
            return;
        }
}

// A negative inBank means no bank was chosen: a song entry then takes the current bank, while a
// recall request passes the negative value on and leaves the bank alone.
void VekZelkoPatternRecallSection::RecallOrRecord (int inPattern, int inBank)
{
    if (IsSongEditFromReplica (gui))
    {
        // The click made the button toggle; the song edit leaves the lit pattern alone.
        SetToggleStateSilently (*patterns[static_cast<size_t> (inPattern)], inPattern == currentPattern);
        const int bank = inBank < 0 ? section::IntOf (gui, kParam_Bank) : inBank;
        // The entry packs both numbers into one: pattern 5 in bank 2 is 5 + 16 * 2 = 37.
        WriteSongEntryFromReplica (gui, patternStore, section::IntOf (gui, kParam_SongPosition), inPattern + 16 * bank);
        return;
    }
    section::Post (gui, kGuiMessage_PATTERN_REQUEST, { inPattern, inBank }, false);
}

void VekZelkoPatternRecallSection::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inMessage == nullptr)
        return;
    // A missing value reads as -1, which Show and the request methods treat as no change.
    const int pattern = inMessage->GetInt (0, -1), bank = inMessage->GetInt (1, -1);
    if (inType == kGuiMessage_PATTERN_RECALL_UPDATE)
        Show (pattern, bank);
    else if (inType == kGuiMessage_PATTERN_REQUEST)
    {
        if (gui->GetParameter (kParam_CopyEraseMode) != 0.0f)
            return;
        // The bank must be requested before the pattern, because a pattern that switches at once
        // also carries out the requested bank. In the other order the bank would stay pending.
        if (bank >= 0)
            RequestBank (bank);
        RequestPattern (pattern);
    }
}

void VekZelkoPatternRecallSection::RequestBank (int inBank)
{
    // Tested here as well as in HandleGuiMessage, since a bank click calls this method directly.
    if (gui->GetParameter (kParam_CopyEraseMode) != 0.0f || inBank < 0 || inBank > 3)
        return;
    // With bank 0 current and bank 1 requested, a request for bank 3 darkens 1, while the light of
    // 0 stays.
    if (requestedBank >= 0 && requestedBank != currentBank)
        SetToggleStateSilently (*banks[static_cast<size_t> (requestedBank)], false);
    requestedBank = inBank;
    if (inBank == currentBank && requestedPattern == currentPattern)
        SetToggleStateSilently (*patterns[static_cast<size_t> (currentPattern)], true);
}

void VekZelkoPatternRecallSection::RequestPattern (int inPattern)
{
    if (gui->GetParameter (kParam_CopyEraseMode) != 0.0f || inPattern < 0 || inPattern > 15)
        return;
    // While playing, a change waits in song mode, and outside it unless kParam_SwitchInstantly is
    // on. When stopped it happens at once.
    const bool waits = gui->GetParameter (kParam_PlayState) != 0.0f
                       && (gui->GetParameter (kParam_SongMode) > 0.0f || ! (gui->GetParameter (kParam_SwitchInstantly) > 0.0f));
    if (waits)
    {
        // With pattern 2 current and 5 waiting, a request for 7 darkens 5 and leaves 2 lit.
        // currentPattern moves later, when Show hears of the real change.
        if (requestedPattern >= 0 && requestedPattern != inPattern)
            SetToggleStateSilently (*patterns[static_cast<size_t> (requestedPattern)], requestedPattern == currentPattern);
        requestedPattern = inPattern;
        return;
    }
    for (auto* p : patterns)
        SetToggleStateSilently (*p, false);
    SetToggleStateSilently (*patterns[static_cast<size_t> (inPattern)], true);
    currentPattern = inPattern;
    requestedPattern = -1;
    // A bank chosen earlier takes effect together with the pattern, and clearing the request keeps
    // it from being applied twice.
    if (requestedBank >= 0)
    {
        for (auto* b : banks)
            SetToggleStateSilently (*b, false);
        SetToggleStateSilently (*banks[static_cast<size_t> (requestedBank)], true);
        currentBank = requestedBank;
        requestedBank = -1;
    }
}

// Each half is handled on its own: an argument outside its range leaves those lights, the current
// index and the pending request as they are.
void VekZelkoPatternRecallSection::Show (int inPattern, int inBank)
{
    if (inBank >= 0 && inBank <= 3)
    {
        for (int b = 0; b < 4; ++b)
            SetToggleStateSilently (*banks[static_cast<size_t> (b)], b == inBank);
        currentBank = inBank;
        requestedBank = -1;
    }
    if (inPattern >= 0 && inPattern <= 15)
    {
        for (int p = 0; p < 16; ++p)
            SetToggleStateSilently (*patterns[static_cast<size_t> (p)], p == inPattern);
        currentPattern = inPattern;
        requestedPattern = -1;
    }
}

// With inAll false only the current bank and pattern stay lit, which undoes the full lighting when
// copy or erase mode ends. The current and requested numbers are not touched.
void VekZelkoPatternRecallSection::LightAll (bool inAll)
{
    for (int b = 0; b < 4; ++b)
        SetToggleStateSilently (*banks[static_cast<size_t> (b)], inAll || b == currentBank);
    for (int p = 0; p < 16; ++p)
        SetToggleStateSilently (*patterns[static_cast<size_t> (p)], inAll || p == currentPattern);
}

void VekZelkoPatternRecallSection::ParameterChanged (int inId, float inValue)
{
    VekPatternRecallSection::ParameterChanged (inId, inValue);
    // A NaN or infinite value becomes -1, which Show ignores, because converting it to int would
    // be undefined. A pattern change passes the bank as well, while a bank change leaves the
    // pattern lights alone.
    if (inId == kParam_Pattern)
        Show (std::isfinite (inValue) ? static_cast<int> (inValue) : -1, section::IntOf (gui, kParam_Bank));
    else if (inId == kParam_Bank)
        Show (-1, std::isfinite (inValue) ? static_cast<int> (inValue) : -1);
    else if (inId == kParam_CopyEraseMode)
        LightAll (inValue != 0.0f);
}

void VekZelkoPatternRecallSection::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    VekPatternRecallSection::HandleKernelEvent (inEvent);
    const auto& light = inEvent.light;
    // Item 18 drives pattern index 2 and item 33 bank index 1. currentPattern and currentBank keep
    // their values, so a later Refresh or LightAll goes by those and not by the light.
    if (light.item >= kFirstPatternLight && light.item < kFirstPatternLight + 16)
        SetToggleStateSilently (*patterns[static_cast<size_t> (light.item - kFirstPatternLight)], light.on);
    else if (light.item >= kFirstBankLight && light.item < kFirstBankLight + 4)
        SetToggleStateSilently (*banks[static_cast<size_t> (light.item - kFirstBankLight)], light.on);
}

} // namespace CORVANE_ZELKO_NUVO

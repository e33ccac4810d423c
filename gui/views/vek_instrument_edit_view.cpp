/*
 * Keeps a pad, a filter part, a volume/pan part and the instrument part pointed at one and the
 * same instrument slot. SetCurrentInstrument is the hub: it reads the slot's parameters through
 * the gui interface and passes them down to the parts. User changes travel the other way, from the
 * combo boxes to gui->SetValue, and changes made elsewhere come back through ParameterChanged. A
 * per-slot parameter id is a first id plus the slot number, 0 to 15, so the controls are
 * re-pointed before their values are set. A sound file request enters at HandleGuiMessage and ends
 * in LoadFileIntoLayer, which settles the slot's type before the instrument part loads the file.
 */
#include "gui/views/vek_instrument_edit_view.h"

#include "gui/editor/vek_section_support.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_instrument_part.h"
#include "kernel/current_instrument.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Must stay equal to kSample in vek_instrument_part.cpp: both are compared with the same generator
// kind parameter.
constexpr int kSampleType = 3;
// Fixed once at start-up from the palette's default, unlike the panel colours, which paint looks
// up on each call.
const juce::Colour kCaption (Palette::Default (Palette::textColourId));

// Cuts toward zero, so 2.9 gives 2. NaN, infinity and magnitudes of a million or more give 0,
// because casting a float that does not fit an int is undefined behaviour.
int IntOf (float inValue) { return std::isfinite (inValue) && std::abs (inValue) < 1.0e6f ? static_cast<int> (inValue) : 0; }

// Builds a knob without a text box, bound to the two ids given. The callers pass the first slot's
// ids, and their SetInstrument moves the knob to another slot later. The id is narrowed to
// int16_t, so it has to fit 16 bits.
std::unique_ptr<VekMixerKnob> MakeKnob (ZuGuiInterface* inGui, int inParameter, int inMotionParameter, const juce::String& inName)
{
    int size = 0;
    const unsigned char* art = FindEmbeddedArt ("tb_click_knob", size);
    auto knob = std::make_unique<VekMixerKnob> (inGui, static_cast<int16_t> (inParameter), art, size, inMotionParameter, false);
    knob->setName (inName);
    knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    return knob;
}

void DrawCaption (juce::Graphics& g, const juce::String& inText, juce::Rectangle<int> inArea)
{
    g.setColour (kCaption);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (inText, inArea, juce::Justification::centred);
}
} // namespace

//==============================================================================
VekEditViewListLookAndFeel::VekEditViewListLookAndFeel()
{
    // The colours of the editor's other menus: a dark slate list, light
    // text, the ticked (and hovered) row darker still with the skin's blue.
    setColour (juce::PopupMenu::backgroundColourId, PaletteColour (Palette::instrumentMenuColourId));
    setColour (juce::PopupMenu::textColourId, PaletteColour (Palette::labelColourId));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, PaletteColour (Palette::instrumentMenuHighlightColourId));
    // The skin colour is read here, at construction; a later change of skin does not reach a look
    // that already exists.
    setColour (juce::PopupMenu::highlightedTextColourId, GetSkinColour());
}

// The size arguments can be ignored because fillAll covers the whole clip region of the pop-up.
void VekEditViewListLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

//==============================================================================
VekFilterPart::VekFilterPart (ZuGuiInterface* inGui) : gui (inGui)
{
    setName ("VekFilterPart");
    // JUCE keeps id 0 for "nothing selected", so the ids are the filter type index plus one: LP is
    // index 0, BP 1 and HP 2.
    typeBox.addItem ("LP", 1);
    typeBox.addItem ("BP", 2);
    typeBox.addItem ("HP", 3);
    // Its list dark as every other menu of the editor.
    typeBox.setLookAndFeel (&listLook);
    typeBox.addListener (this);
    addAndMakeVisible (typeBox);
    cutoffKnob = MakeKnob (gui, kParam_FirstInstrumentCutoff, kParam_FirstInstrumentCutoffMotion, "Cutoff_knob");
    resonanceKnob = MakeKnob (gui, kParam_FirstInstrumentResonance, kParam_FirstInstrumentResonanceMotion, "Resonance_knob");
    for (auto* knob : { cutoffKnob.get(), resonanceKnob.get() })
        addAndMakeVisible (*knob);
}

VekFilterPart::~VekFilterPart()
{
    // The box lets go of its listener and its look while both still exist; JUCE requires that no
    // component still uses a look-and-feel when that is destroyed.
    typeBox.removeListener (this);
    typeBox.setLookAndFeel (nullptr);
}

// Moves the box and both knobs to another slot. The knobs get their new ids before their values,
// so a value of the new slot is not set on a knob still bound to the old one.
void VekFilterPart::SetInstrument (int inInstrument, int inFilterTypeIndex)
{
    instrument = static_cast<uint8_t> (inInstrument);
    // Clamped to the three known types and shifted to the item id, so index 2 selects id 3, "HP".
    // It is set silently, since a notification would make comboBoxChanged write the value straight
    // back.
    typeBox.setSelectedId (juce::jlimit (0, 2, inFilterTypeIndex) + 1, juce::dontSendNotification);
    cutoffKnob->SetParameterId (kParam_FirstInstrumentCutoff + instrument);
    resonanceKnob->SetParameterId (kParam_FirstInstrumentResonance + instrument);
    cutoffKnob->SetSecondaryParameterId (kParam_FirstInstrumentCutoffMotion + instrument);
    resonanceKnob->SetSecondaryParameterId (kParam_FirstInstrumentResonanceMotion + instrument);
    cutoffKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstInstrumentCutoff + instrument));
    resonanceKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstInstrumentResonance + instrument));
}

void VekFilterPart::comboBoxChanged (juce::ComboBox* inBox)
{
    // The parameter spreads the three types over 0 to 1: id 1 gives 0.0, id 2 gives 0.5 and id 3
    // gives 1.0. SetCurrentInstrument undoes this by doubling the value. Id 0 means no selection
    // and is not written.
    if (inBox == &typeBox && typeBox.getSelectedId() > 0)
        gui->SetValue (kParam_FirstInstrumentFilterType + instrument, static_cast<float> (typeBox.getSelectedId() - 1) * 0.5f);
}

void VekFilterPart::paint (juce::Graphics& g)
{
    DrawCaption (g, "Filter", { 0, 4, getWidth(), 14 });
    DrawCaption (g, "Cutoff", { 0, 78, getWidth(), 14 });
    DrawCaption (g, "Reso", { 0, 136, getWidth(), 14 });
}

// Only the knobs' positions are set, not their size. The offsets belong with the fixed captions in
// paint: the cutoff knob starts at y 49 with its caption at 78, the resonance knob at 107 with its
// caption at 136.
void VekFilterPart::resized()
{
    typeBox.setBounds (4, 22, getWidth() - 8, 17);
    cutoffKnob->setTopLeftPosition (18, 49);
    resonanceKnob->setTopLeftPosition (18, 107);
}

//==============================================================================
VekVolumePanPart::VekVolumePanPart (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer)
    : VekMuteSoloButtonHandler (inGui, 0, inBlinkTimer, inSecondTimer)
{
    setName ("VekVolumePanPart");
    volumeKnob = MakeKnob (gui, kParam_FirstLevel, kParam_FirstLevelMotion, "Volume_knob");
    panKnob = MakeKnob (gui, kParam_FirstPan, kParam_FirstPanMotion, "Pan_knob");
    for (auto* knob : { volumeKnob.get(), panKnob.get() })
        addAndMakeVisible (*knob);
    // Ids 1 to 8 are the choke groups themselves. Id 9 stands for "no group", which the parameter
    // stores as 0, because a combo box item cannot have id 0.
    for (int g = 1; g <= 8; ++g)
        chokeBox.addItem (juce::String (g), g);
    chokeBox.addItem ("-", 9);
    chokeBox.setSelectedId (9, juce::dontSendNotification);
    chokeBox.setLookAndFeel (&listLook);
    chokeBox.addListener (this);
    addAndMakeVisible (chokeBox);
    muteButton->setSize (17, 17);
    soloButton->setSize (17, 17);
}

VekVolumePanPart::~VekVolumePanPart()
{
    chokeBox.removeListener (this);
    chokeBox.setLookAndFeel (nullptr);
}

// Re-points the buttons and knobs, then loads the slot's present values into them, so that a later
// click or drag acts on the slot shown.
void VekVolumePanPart::SetInstrument (int inInstrument)
{
    instrument = static_cast<uint8_t> (inInstrument);
    // The inherited mute/solo code has its own slot number in track; it has to change together
    // with instrument.
    track = instrument;
    muteButton->SetParameterId (kParam_FirstMute + instrument);
    soloButton->SetParameterId (kParam_FirstSolo + instrument);
    SetMuteState (gui->GetParameter (kParam_FirstMute + instrument) != 0.0f);
    SetSoloState (gui->GetParameter (kParam_FirstSolo + instrument) != 0.0f);
    panKnob->SetParameterId (kParam_FirstPan + instrument);
    volumeKnob->SetParameterId (kParam_FirstLevel + instrument);
    panKnob->SetSecondaryParameterId (kParam_FirstPanMotion + instrument);
    volumeKnob->SetSecondaryParameterId (kParam_FirstLevelMotion + instrument);
    panKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstPan + instrument));
    volumeKnob->SetNormalisedValue (gui->GetParameter (kParam_FirstLevel + instrument));
    const int group = IntOf (gui->GetParameter (kParam_FirstChokeGroup + instrument));
    // A stored 3 selects id 3, while 0 or a number out of range falls back to id 9, the "-" entry.
    // The silent update keeps comboBoxChanged from writing it back.
    chokeBox.setSelectedId (group >= 1 && group <= 9 ? group : 9, juce::dontSendNotification);
}

void VekVolumePanPart::comboBoxChanged (juce::ComboBox* inBox)
{
    if (inBox != &chokeBox || chokeBox.getSelectedId() <= 0)
        return;
    const int id = chokeBox.getSelectedId();
    // Reverses the mapping in SetInstrument: id 5 is stored as 5, and id 9 ("-") as 0.
    gui->SetValue (kParam_FirstChokeGroup + instrument, static_cast<float> (id < 9 ? id : 0));
}

void VekVolumePanPart::paint (juce::Graphics& g)
{
    DrawCaption (g, "Pan", { 0, 78, 66, 14 });
    DrawCaption (g, "Volume", { 0, 136, 66, 14 });
    DrawCaption (g, "Choke", { 36, 38, 40, 12 });
}

void VekVolumePanPart::resized()
{
    panKnob->setTopLeftPosition (18, 49);
    volumeKnob->setTopLeftPosition (18, 107);
    muteButton->setTopLeftPosition (4, 22);
    soloButton->setTopLeftPosition (24, 22);
    chokeBox.setBounds (44, 23, 25, 15);
}

//==============================================================================
VekInstrumentEditView::VekInstrumentEditView (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer,
                                              CorvanePreset* inPreset, VekPresetChunkManager* inChunkManager,
                                              VekPresetFilterManager* inFilterManager, VekPresetFilterManager* inOtherFilterManager)
    : gui (inGui), preset (inPreset)
{
    // Builds the parts but does not load a slot's values; SetCurrentInstrument does that, called
    // from outside or when kParam_CurrentInstrument changes.
    setName ("VekInstrumentEditView");
    // Added first so that it lies behind the other parts: resized gives it the whole view, and the
    // filter part, pad and volume part sit on top of it.
    instrumentPart = std::make_unique<VekInstrumentPart> (gui, preset, inChunkManager, inFilterManager, inOtherFilterManager);
    addAndMakeVisible (*instrumentPart);
    filterPart = std::make_unique<VekFilterPart> (gui);
    addAndMakeVisible (*filterPart);
    pad = std::make_unique<DrumSetButton> (gui, 0, "Instrument_pad", preset, true, 0.1f, true);
    pad->SetSelectOnClick (true);
    // The click then arrives on the press, so buttonClicked can take the pointer's height on the
    // pad as the strike position.
    pad->setTriggeredOnMouseDown (true);
    pad->addListener (this);
    addAndMakeVisible (*pad);
    volumePanPart = std::make_unique<VekVolumePanPart> (gui, inBlinkTimer, inSecondTimer);
    addAndMakeVisible (*volumePanPart);
    parameterSubscription = ParameterSubscription (gui, this, { kParam_SelectedLayer, kParam_CurrentCutoff, kParam_CurrentResonance,
                                                                kParam_CurrentVolume, kParam_CurrentPan, kParam_CurrentInstrument });
    // Kept apart from the fixed subscriptions because its id depends on the slot shown, and
    // SetCurrentInstrument has to swap it alone.
    drumKindSubscription = ParameterSubscription (gui, this, { kParam_FirstDrumKind + instrument });
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_INSTRUMENT_FILE });
}

// Clearing the flag tells the answer handler of an alert that is still open not to touch this view
// any more.
VekInstrumentEditView::~VekInstrumentEditView()
{
    *alive = false;
    pad->removeListener (this);
}

// Hands the new preset to the parts that hold a pointer to it. The slot's parameters, category and
// name are not read again here; that takes a call to SetCurrentInstrument.
void VekInstrumentEditView::SetCurrentPreset (CorvanePreset* inPreset)
{
    preset = inPreset;
    instrumentPart->SetPreset (inPreset);
    pad->SetPreset (inPreset);
    resized();
}

// Loads everything the view shows for one slot, clamped to 0 to 15. Calling it with the slot
// already shown is a full refresh: only the change of subscription is skipped.
void VekInstrumentEditView::SetCurrentInstrument (int inInstrument)
{
    inInstrument = juce::jlimit (0, 15, inInstrument);
    if (inInstrument != instrument)
    {
        // The old slot's id has to go first, or the view would stay subscribed to the drum kinds
        // of both slots.
        drumKindSubscription.Reset();
        drumKindSubscription.Add (kParam_FirstDrumKind + inInstrument);
    }
    instrument = static_cast<uint8_t> (inInstrument);
    generatorType = IntOf (gui->GetParameter (kParam_FirstGeneratorKind + instrument));
    drumKind = IntOf (gui->GetParameter (kParam_FirstDrumKind + instrument));
    // The stored 0.0, 0.5 and 1.0 become the indices 0, 1 and 2.
    filterTypeIndex = IntOf (2.0f * gui->GetParameter (kParam_FirstInstrumentFilterType + instrument));
    // The cast also yields null for a null preset, so with no preset, or one of another type, the
    // category is simply empty.
    auto* vekPreset = dynamic_cast<VekPreset*> (preset);
    const juce::String category = vekPreset != nullptr ? vekPreset->GetInstrumentAttribute (instrument, "Drum") : juce::String();
    instrumentPart->SetInstrument (instrument, generatorType, category);
    filterPart->SetInstrument (instrument, filterTypeIndex);
    volumePanPart->SetInstrument (instrument);
    pad->SetInstrument (instrument);
    pad->SetDrumKind (ShownKind(), 1.0f);
    resized();
}

// Kind 0 means "none stored": slot 4 then shows kind 5, while a stored 12 shows as 12 on whichever
// slot.
int VekInstrumentEditView::ShownKind() const
{
    // As on the strips: an instrument without a kind shows its position's.
    return drumKind != 0 ? drumKind : instrument + 1;
}

// The selected slot can differ from the one in view, for example after LoadFileIntoLayer has
// brought its target slot up without selecting it.
int VekInstrumentEditView::ShownSelectedInstrument() const
{
    return CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument));
}

void VekInstrumentEditView::paint (juce::Graphics& g)
{
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // bounds.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::kitPanelTopColourId), 0.0f, 0.0f, PaletteColour (Palette::kitPanelBottomColourId), 0.0f,
                                             area.getBottom(), false));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (PaletteColour (Palette::kitCaptionColourId));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

void VekInstrumentEditView::resized()
{
    const int w = getWidth(), h = getHeight();
    instrumentPart->setBounds (0, 0, w, h);
    filterPart->setBounds (w - 71, 0, 71, 151);
    volumePanPart->setBounds (0, 0, 100, 150);
    // The pad is scaled to a height of 110 from the size it has now, keeping its proportions: 200
    // by 160 becomes 137 by 110. A further pass leaves that size unchanged. The lower limit of 1
    // prevents a division by zero.
    const int padHeight = juce::jmax (1, pad->getHeight());
    const int b = static_cast<int> (110.0 / padHeight * pad->getWidth());
    pad->setBounds (w / 2 - b / 2, 30, b, 110);
}

// Turns the strike height into a velocity. On a pad 110 high, the top edge gives 127, the middle
// (y 55) gives 63 and the bottom edge 0.
void VekInstrumentEditView::buttonClicked (juce::Button* inButton)
{
    if (inButton != pad.get())
        return;
    const int h = juce::jmax (1, pad->getHeight());
    // The pointer is read live and may already be off the pad, so it is clamped to keep the
    // velocity within 0 to 127.
    const int y = juce::jlimit (0, h, pad->getMouseXYRelative().y);
    const int velocity = static_cast<int> (static_cast<double> (h - y) / h * 127.0);
    section::Post (gui, kGuiMessage_PAD_HIT, { instrument, velocity }, true);
}

void VekInstrumentEditView::ParameterChanged (int inId, float inValue)
{
    // The kParam_Current... values belong to the selected slot. If slot 5 is in view while slot 2
    // is selected, a pan change for slot 2 must not move slot 5's knob.
    const bool showsSelected = instrument == ShownSelectedInstrument();
    if (inId == kParam_FirstDrumKind + instrument)
    {
        drumKind = IntOf (inValue);
        pad->SetDrumKind (ShownKind(), 1.0f);
        resized();
    }
    else if (inId == kParam_CurrentInstrument)
        SetCurrentInstrument (CurrentInstrumentFromValue (inValue));
    else if (inId == kParam_CurrentVolume && showsSelected)
        volumePanPart->GetVolumeKnob().SetNormalisedValue (inValue);
    else if (inId == kParam_CurrentPan && showsSelected)
        volumePanPart->GetPanKnob().SetNormalisedValue (inValue);
    else if (inId == kParam_CurrentCutoff && showsSelected)
        filterPart->GetCutoffKnob().SetNormalisedValue (inValue);
    else if (inId == kParam_CurrentResonance && showsSelected)
        filterPart->GetResonanceKnob().SetNormalisedValue (inValue);
    else if (inId == kParam_SelectedLayer)
        instrumentPart->SelectLayer (IntOf (inValue));
}

// Expects a message with a file whose first integer is the target slot and whose second is
// non-zero if the user should be asked. Other messages, and slots outside 0 to 15, are ignored.
void VekInstrumentEditView::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    auto* withFile = dynamic_cast<ZuGuiMessageWithFile*> (inMessage);
    if (inType != kGuiMessage_INSTRUMENT_FILE || withFile == nullptr || withFile->GetIntCount() < 2)
        return;
    const int target = withFile->GetInt (0);
    if (target < 0 || target > 15)
        return;
    const bool ask = withFile->GetInt (1) != 0;
    // juce::File must not be built from a relative path. Such a path becomes an empty File, which
    // IsLoadableSoundFile later turns down.
    const juce::File file = juce::File::isAbsolutePath (withFile->GetPath()) ? juce::File (withFile->GetPath()) : juce::File();
    const int typeParameter = kParam_FirstGeneratorKind + target;
    const int typeBefore = IntOf (gui->GetParameter (typeParameter));
    // The question is needed only if the load would replace another type of instrument and the
    // sender wants it asked.
    if (typeBefore == kSampleType || ! ask)
    {
        LoadFileIntoLayer (target, ask, file, typeBefore);
        return;
    }
    std::weak_ptr<bool> watch = alive;
    ShowAlertOkCancel (static_cast<int> (juce::AlertWindow::WarningIcon), "Warning",
                       "Do you want to change your instrument type to sample?\nAny previous change on this instrument will be lost.",
                       {}, {}, [this, watch, target, ask, file, typeBefore] (bool inOk) {
                           // The answer may come after the view is gone, so the weak pointer and
                           // the flag are tested before any member is used. Cancel leaves
                           // everything as it was.
                           if (watch.expired() || ! *watch.lock() || ! inOk)
                               return;
                           LoadFileIntoLayer (target, ask, file, typeBefore);
                       });
}

void VekInstrumentEditView::LoadFileIntoLayer (int inInstrument, bool inAsk, const juce::File& inFile, int inTypeBefore)
{
    const int typeParameter = kParam_FirstGeneratorKind + inInstrument;
    // The type only changes once the file is known to be one the layer can
    // play (a type change alone would make the slot a silent sample
    // instrument), so a refused file leaves the instrument as it was.
    juce::String reason;
    if (! VekInstrumentPart::IsLoadableSoundFile (inFile, &reason))
    {
        instrumentPart->RefuseFile (inFile, reason);
        return;
    }
    // Without the question the file is loaded too: a type change alone
    // would leave a sample instrument with nothing to play.
    (void) inAsk;
    // The type is written before SetCurrentInstrument, which reads it back to decide which
    // controls the instrument part shows.
    if (inTypeBefore != kSampleType)
        gui->SetValue (typeParameter, static_cast<float> (kSampleType));
    // LoadLayerFile works on the slot and layer that the instrument part currently holds, so the
    // target slot has to be brought up first.
    SetCurrentInstrument (inInstrument);
    generatorType = kSampleType;
    // LoadLayerFile checks the file once more and can still refuse it, for instance if it vanished
    // in between; the type parameter then gets its former value back.
    if (! instrumentPart->LoadLayerFile (inFile) && inTypeBefore != kSampleType)
        gui->SetValue (typeParameter, static_cast<float> (inTypeBefore));
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Binds groups of three knobs to engine parameters through integer codes, and lets a menu change
 * those bindings. The knob_codes functions turn a code into parameter ids, a caption index or a
 * menu index and hold no state. The chosen code lives in an engine parameter, while shownCodes
 * keeps what a column last displayed. A menu choice writes the code to the engine and unbinds
 * duplicates; AssignKnob and RefreshKnobs carry codes to encoders and captions. The two row
 * classes decide which instruments their columns stand for and pass changes on to them.
 */
#include "gui/editor/vek_knob_parameter_comp.h"

#include "engine/program/effect_catalogue.h"
#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_section_support.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/current_instrument.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// code and secondary are the two ids for instrument 0, item is the menu entry and label the
// caption index. The ids of the 16 instruments are consecutive, so code 191 on instrument 5 means
// 191 + 5 = 196, with 3187 + 5 = 3192 as its secondary.
struct FixedCode
{
    int code, item, label, secondary;
};
// Codes and items must both stay unique, because the lookups by code and by item return the first
// match. The order of the rows carries no meaning.
constexpr FixedCode kFixedCodes[] = { { 143, 1, 6, 3283 }, { 159, 2, 7, 3299 }, { 175, 3, 8, 3315 }, { 287, 4, 9, 3331 },
                                      { 303, 5, 10, 3347 }, { 319, 6, 11, 3363 }, { 191, 7, 0, 3187 }, { 207, 8, 1, 3203 },
                                      { 73, 9, 4, 3251 }, { 89, 10, 5, 3267 }, { 57, 11, 3, 3235 }, { 39, 12, 2, 3219 } };
// Indexed by item - 7, so the order must follow items 7 to 12 of the table: item 11 (code 57) is
// Panning and item 12 (code 39) is Volume.
const char* const kFixedItemNames[6] = { "Cutoff", "Resonance", "Aux1", "Aux2", "Panning", "Volume" };

// The code the live-pad aliases stand for.
int Unalias (int inCode)
{
    // Codes that are no alias, -1 included, pass through unchanged, so applying this to a resolved
    // code has no effect. Note that 3117 and 3118 give volume first and then pan, the reverse of
    // the menu order.
    switch (inCode)
    {
        case 3119: return 191;
        case 3120: return 207;
        case 3121: return 73;
        case 3122: return 89;
        case 3117: return 39;
        case 3118: return 57;
        default: return inCode;
    }
}

const FixedCode* FindFixed (int inCode)
{
    for (const auto& entry : kFixedCodes)
        if (entry.code == inCode)
            return &entry;
    return nullptr;
}

// Twelve codes for the twelve parameters of one insert. Sixteen instruments of twelve parameters
// fill 335 to 526, which is why the second insert's codes begin at 527.
bool IsInsert1 (int inCode) { return inCode >= 335 && inCode <= 346; }
bool IsInsert2 (int inCode) { return inCode >= 527 && inCode <= 538; }
} // namespace

// The instrument is not range-checked here, so callers must pass 0 to 15: 143 + 16 would already
// be 159, the next parameter's id for instrument 0.
int knob_codes::GetPrimaryParameter (int inCode, int inInstrument)
{
    const int code = Unalias (inCode);
    if (FindFixed (code) != nullptr)
        return code + inInstrument;
    // Insert ids are grouped by instrument, so the step is 12 instead of 1: code 338 on instrument
    // 2 gives 338 + 24 = 362.
    if (IsInsert1 (code) || IsInsert2 (code))
        return code + 12 * inInstrument;
    return -1;
}

int knob_codes::GetSecondaryParameter (int inCode, int inInstrument)
{
    const int code = Unalias (inCode);
    if (const auto* fixed = FindFixed (code))
        return fixed->secondary + inInstrument;
    // The secondary ids of both inserts mirror the primary ones at a fixed distance: code 338 on
    // instrument 2 gives 362 + 3044 = 3406.
    if (IsInsert1 (code) || IsInsert2 (code))
        return code + 12 * inInstrument + 3044;
    return -1;
}

int knob_codes::GetLabelIndex (int inCode)
{
    const int code = Unalias (inCode);
    if (const auto* fixed = FindFixed (code))
        return fixed->label;
    // Insert labels continue after the fixed labels 0 to 11: codes 335 to 346 give 12 to 23, and
    // codes 527 to 538 give 24 to 35. The final 39 lies outside these ranges, so it marks a code
    // that matched nothing.
    if (IsInsert1 (code))
        return code - 323;
    if (IsInsert2 (code))
        return code - 503;
    return 39;
}

int knob_codes::GetCodeOfMenuItem (int inItem)
{
    for (const auto& entry : kFixedCodes)
        if (entry.item == inItem)
            return entry.code;
    // The offsets turn item 101 into code 335 and item 212 into code 538. Items in the gaps
    // between the ranges end at -1, which ApplyMenuChoice treats as nothing to do.
    if (inItem >= 101 && inItem <= 112)
        return inItem + 234;
    if (inItem >= 201 && inItem <= 212)
        return inItem + 326;
    return -1;
}

// The index is one below the item id, so menu code compares it with item - 1. Aliases are not
// resolved here: 3119 would end at 0, the index of item 1, so pass the resolved code 191 instead.
int knob_codes::GetMenuIndexOfCode (int inCode)
{
    if (inCode == -1)
        return -1;
    if (const auto* fixed = FindFixed (inCode))
        return fixed->item - 1;
    if (IsInsert1 (inCode))
        return inCode - 234 - 1;
    if (IsInsert2 (inCode))
        return inCode - 326 - 1;
    return 0;
}

//==============================================================================
VekParameterNameButton::VekParameterNameButton (int inInstrument, int inKnob, const juce::String& inName, ZuGuiInterface* inGui)
    : juce::TextButton (inName), gui (inGui), instrument (inInstrument), knob (inKnob), highlighted (inInstrument == 0)
{
    FetchImages();
}

void VekParameterNameButton::FetchImages()
{
    // Knobs 0 to 2 pick one of three consecutive images and the help image is the fourth. The
    // background sets the button's size; without one, a fixed 80 by 20 still leaves room for the
    // text and the mouse.
    background = GetBodyImage (gui, kImage_KnobCaption + knob);
    help = GetBodyImage (gui, kImage_KnobCaption + 3);
    if (background.isValid())
        setSize (background.getWidth(), background.getHeight());
    else
        setSize (80, 20);
}

void VekParameterNameButton::SetHighlighted (bool inOn)
{
    if (highlighted == inOn)
        return;
    highlighted = inOn;
    repaint();
}

void VekParameterNameButton::SetMenuOpen (bool inOpen)
{
    menuOpen = inOpen;
    repaint();
}

void VekParameterNameButton::paintButton (juce::Graphics& g, bool inOver, bool)
{
    const bool helpOn = gui->GetParameter (kParam_HelpDisplay) == 1.0f;
    const juce::Image& image = helpOn ? help : background;
    // At rest the caption is bare text. The box appears under the mouse, while the menu is open,
    // or in help mode, where the help image takes its place.
    if (image.isValid() && (inOver || menuOpen || helpOn))
        g.drawImage (image, getLocalBounds().toFloat());
    g.setFont (GetTextFont());
    g.setColour (highlighted ? PaletteColour (Palette::accentColourId) : PaletteColour (Palette::valueColourId));
    g.drawFittedText (getButtonText(), GetTextArea(), juce::Justification::centred, 1, kMinimumScale);
}

juce::Rectangle<int> VekParameterNameButton::GetTextArea() const { return getLocalBounds().reduced (4, 0); }

juce::Font VekParameterNameButton::GetTextFont() const
{
    juce::Font font = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinFont() : juce::Font();
    // Text may be squeezed to 0.75 of its width, so it may measure more than the area: an 80 pixel
    // button has 72 pixels for text and accepts a name of up to 96. The 9 pixel fallback is
    // returned without measuring.
    const float room = static_cast<float> (GetTextArea().getWidth()) / kMinimumScale;
    for (float height : { 11.0f, 10.0f })
        if (font.withHeight (height).getStringWidthFloat (getButtonText()) <= room)
            return font.withHeight (height);
    return font.withHeight (9.0f);
}

//==============================================================================
VekKnobParameterMonoComp::VekKnobParameterMonoComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager, juce::Component* inPopup,
                                                    int inInstrument, int inSpacing, int inCaptionX, int inCaptionYOffset)
    : gui (inGui), filterManager (inFilterManager), popup (inPopup), instrument (inInstrument), spacing (inSpacing),
      captionX (inCaptionX), captionYOffset (inCaptionYOffset)
{
    // Clicks that miss a knob or caption go to whatever lies behind the column.
    setInterceptsMouseClicks (false, true);
    for (int k = 0; k < 3; ++k)
    {
        // Encoders start unbound, with -1 for their ids, until a code is assigned. The arrays hold
        // plain pointers; the component's child list is what the destructor uses to delete
        // encoders and captions.
        auto* encoder = new VekEncoder (gui, -1, false, -1);
        encoder->setRange (0.0, 1.0, 0.001);
        encoder->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
        addAndMakeVisible (encoder);
        encoders[static_cast<size_t> (k)] = encoder;
        auto* caption = new VekParameterNameButton (instrument, k, "Parameter " + juce::String (instrument) + juce::String (k), gui);
        caption->addListener (this);
        addAndMakeVisible (caption);
        captions[static_cast<size_t> (k)] = caption;
    }
}

VekKnobParameterMonoComp::~VekKnobParameterMonoComp() { deleteAllChildren(); }

int VekKnobParameterMonoComp::GetAssignedParameterId (int inCode, int inInstrument) const
{
    return knob_codes::GetSecondaryParameter (inCode, inInstrument);
}

int VekKnobParameterMonoComp::GetKnobAssignment (int inKnob) const
{
    return section::IntOf (gui, KnobAssignmentParameter (inKnob, instrument));
}

void VekKnobParameterMonoComp::SetInstrument (int inInstrument)
{
    // The clamp keeps the id arithmetic inside each parameter's block of instruments. The refresh
    // must come after it, since the knobs read their assignments and ids for the stored
    // instrument.
    instrument = juce::jlimit (0, 15, inInstrument);
    for (auto* caption : captions)
        caption->SetInstrument (instrument);
    RefreshKnobs();
}

void VekKnobParameterMonoComp::SetHighlighted (bool inOn)
{
    for (auto* caption : captions)
        caption->SetHighlighted (inOn);
}

// Reads the three codes first and then binds from that one set, so both passes agree even if
// binding changes a parameter. It also takes the current preset anew, which the captions need for
// their names.
void VekKnobParameterMonoComp::RefreshKnobs()
{
    currentPreset = filterManager != nullptr ? filterManager->GetCurrentPreset() : nullptr;
    std::array<int, 3> codes {};
    for (int k = 0; k < 3; ++k)
    {
        codes[static_cast<size_t> (k)] = GetKnobAssignment (k);
        if (codes[static_cast<size_t> (k)] >= 0)
            BindSecondaryParameter (k, codes[static_cast<size_t> (k)]);
    }
    for (int k = 0; k < 3; ++k)
    {
        const int code = codes[static_cast<size_t> (k)];
        auto* encoder = encoders[static_cast<size_t> (k)];
        encoder->SetParameterId (code == -1 ? -1 : knob_codes::GetPrimaryParameter (code, instrument));
        encoder->SetSecondaryParameterId (code == -1 ? -1 : GetAssignedParameterId (code, instrument));
        shownCodes[static_cast<size_t> (k)] = code;
        UpdateKnobLabel (k);
    }
}

// A code without a secondary parameter leaves the earlier binding in place, unlike AssignKnob,
// which passes the -1 on to the encoder.
void VekKnobParameterMonoComp::BindSecondaryParameter (int inKnob, int inCode)
{
    const int secondary = knob_codes::GetSecondaryParameter (inCode, instrument);
    if (secondary >= 0)
        encoders[static_cast<size_t> (inKnob)]->SetSecondaryParameterId (secondary);
}

// Shows a code without writing it to the engine, so it can display live-pad aliases such as 3119
// and leave the stored assignment intact. The caption uses the preset taken by the last
// RefreshKnobs or BuildAssignMenu.
void VekKnobParameterMonoComp::AssignKnob (int inKnob, int inCode)
{
    if (inKnob < 0 || inKnob > 2)
        return;
    auto* encoder = encoders[static_cast<size_t> (inKnob)];
    encoder->SetSecondaryParameterId (GetAssignedParameterId (inCode, instrument));
    if (inCode != -1)
        encoder->SetParameterId (knob_codes::GetPrimaryParameter (inCode, instrument));
    else
        encoder->SetParameterId (-1);
    shownCodes[static_cast<size_t> (inKnob)] = inCode;
    UpdateKnobLabel (inKnob);
}

juce::String VekKnobParameterMonoComp::CaptionOf (int inCode)
{
    if (inCode == -1)
        return "--";
    // The cast gives null when there is no preset or it is of another type, so the name lookup
    // receives null in both cases.
    const auto* preset = dynamic_cast<const VekPreset*> (currentPreset);
    ZuGuiInterface* names = gui;
    return VekPresetManager::GetAssignKnobName (knob_codes::GetLabelIndex (inCode), instrument, preset,
                                                [names] (int inId) { return names->GetParameterName (inId); });
}

void VekKnobParameterMonoComp::UpdateKnobLabel (int inKnob)
{
    captions[static_cast<size_t> (inKnob)]->setButtonText (CaptionOf (shownCodes[static_cast<size_t> (inKnob)]));
}

void VekKnobParameterMonoComp::buttonClicked (juce::Button* inButton)
{
    for (int k = 0; k < 3; ++k)
        if (inButton == captions[static_cast<size_t> (k)])
            ShowAssignMenu (k);
}

juce::PopupMenu VekKnobParameterMonoComp::BuildAssignMenu (int inKnob)
{
    // Goes through the virtual GetKnobAssignment, so the tick follows a live-pad override where a
    // subclass has one.
    const int ticked = knob_codes::GetMenuIndexOfCode (GetKnobAssignment (inKnob));
    juce::PopupMenu menu;
    currentPreset = filterManager != nullptr ? filterManager->GetCurrentPreset() : nullptr;
    for (int item = 1; item <= 6; ++item)
        menu.addItem (item, CaptionOf (knob_codes::GetCodeOfMenuItem (item)), true, ticked == item - 1);
    menu.addSeparator();
    for (int item = 7; item <= 12; ++item)
        menu.addItem (item, kFixedItemNames[item - 7], true, ticked == item - 1);
    menu.addSeparator();
    auto insertMenu = [&] (const char* inName, int inKindParameter, int inFirstItem, int inFirstCode) {
        // The stored kind is shifted by 22 before the catalogue lookup. A kind with no parameters
        // gets no submenu at all.
        const int kind = section::IntOf (gui, inKindParameter + instrument) + 22;
        if (effect_catalogue::GetEffectParamCount (kind, true) < 1)
            return;
        juce::PopupMenu sub;
        const int base = inFirstCode + 12 * instrument;
        // Parameter 11 is listed first and without the editable test; parameters 0 to 10 follow if
        // editable. For the first insert, p = 3 is item 104, which maps to code 338 and index 103,
        // the value compared for the tick.
        sub.addItem (inFirstItem + 11, gui->GetParameterName (base + 11), true, ticked == inFirstItem + 10);
        for (int p = 0; p < 11; ++p)
            if (effect_catalogue::IsEffectParamEditable (kind, p))
                sub.addItem (inFirstItem + p, gui->GetParameterName (base + p), true, ticked == inFirstItem + p - 1);
        menu.addSubMenu (inName, sub);
    };
    insertMenu ("FX 1", kParam_FirstInsert1Kind, 101, 335);
    insertMenu ("FX 2", kParam_FirstInsert2Kind, 201, 527);
    return menu;
}

void VekKnobParameterMonoComp::ShowAssignMenu (int inKnob)
{
    auto* caption = captions[static_cast<size_t> (inKnob)];
    caption->SetMenuOpen (true);
    // The menu closes later, when this column may already be deleted; the safe pointer then turns
    // null and the callback does nothing.
    juce::Component::SafePointer<VekKnobParameterMonoComp> self (this);
    BuildAssignMenu (inKnob).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (caption), [self, inKnob] (int inChoice) {
        if (self == nullptr)
            return;
        // Reset before looking at the choice, so a dismissed menu (choice 0) also clears the
        // caption's open state.
        self->captions[static_cast<size_t> (inKnob)]->SetMenuOpen (false);
        if (inChoice != 0)
            self->ApplyMenuChoice (inKnob, inChoice);
    });
}

// Stores the choice in the engine and binds the secondary id. This knob's primary id and caption
// are not set here; AssignKnob or RefreshKnobs does that.
void VekKnobParameterMonoComp::ApplyMenuChoice (int inKnob, int inItem)
{
    const int code = knob_codes::GetCodeOfMenuItem (inItem);
    if (code < 0 || inKnob < 0 || inKnob > 2)
        return;
    // The two sends, 73 and 89, use a skew of 0.3. The 1.0 must be written for other codes, or a
    // knob moved off a send would keep the 0.3.
    encoders[static_cast<size_t> (inKnob)]->skew = (code == 73 || code == 89) ? 0.3 : 1.0;
    BindSecondaryParameter (inKnob, code);
    const int assignment = KnobAssignmentParameter (inKnob, instrument);
    section::Set (gui, assignment, static_cast<float> (code));
    ClearDuplicateAssignments (assignment, code);
}

void VekKnobParameterMonoComp::ClearDuplicateAssignments (int inAssignmentParameter, int inCode)
{
    for (int k = 0; k < 3; ++k)
    {
        const int assignment = KnobAssignmentParameter (k, instrument);
        // The knob just assigned is skipped by its parameter id, as it now holds the same code and
        // would otherwise clear itself. If knob 0 held 191 and knob 2 is given 191, knob 0 is
        // unbound and stores -1.
        if (assignment == inAssignmentParameter || section::IntOf (gui, assignment) != inCode)
            continue;
        encoders[static_cast<size_t> (k)]->SetParameterId (-1);
        encoders[static_cast<size_t> (k)]->SetSecondaryParameterId (-1);
        section::Set (gui, assignment, -1.0f);
    }
}

void VekKnobParameterMonoComp::resized()
{
    for (int k = 0; k < 3; ++k)
    {
        // With a spacing of 54 and a caption offset of 41, the knobs sit at 0, 54 and 108 and
        // their captions at 41, 95 and 149.
        encoders[static_cast<size_t> (k)]->setTopLeftPosition (18, k * spacing);
        captions[static_cast<size_t> (k)]->setTopLeftPosition (captionX, k * spacing + captionYOffset);
    }
}

int VekTovikKnobParameterMonoComp::GetKnobAssignment (int inKnob) const
{
    // While one of the three modes is on, the selected pad decides the codes of the first two
    // knobs. The third knob, and pads other than 3 to 5, keep the stored assignment.
    const bool padMode = gui->GetParameter (kParam_InstrumentFilterMode) != 0.0f || gui->GetParameter (kParam_SendsMode) != 0.0f
                         || gui->GetParameter (kParam_PanLevelMode) != 0.0f;
    if (padMode && inKnob < 2)
    {
        switch (section::IntOf (gui, kParam_SelectedLivePad))
        {
            case 3: return inKnob == 0 ? 191 : 207;
            case 4: return inKnob == 0 ? 73 : 89;
            case 5: return inKnob == 0 ? 39 : 57;
            default: break;
        }
    }
    return VekKnobParameterMonoComp::GetKnobAssignment (inKnob);
}

//==============================================================================
VekKnobParameterComp::VekKnobParameterComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager)
    : gui (inGui), filterManager (inFilterManager)
{
    // Created before the subclasses build their columns, because its pointer is handed to them. It
    // is a hidden child, so it is deleted along with the columns.
    popup = new juce::Component ("VekPopupHelper");
    addChildComponent (popup);
}

VekKnobParameterComp::~VekKnobParameterComp() { deleteAllChildren(); }

//==============================================================================
VekZelkoKnobParameterComp::VekZelkoKnobParameterComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager)
    : VekKnobParameterComp (inGui, inFilterManager)
{
    setName ("VekZelkoKnobParameterComp");
    for (int j = 0; j < 8; ++j)
    {
        auto* column = new VekKnobParameterMonoComp (gui, filterManager, popup, j, 54, 0, 41);
        addAndMakeVisible (column);
        columns.push_back (column);
    }
    setInterceptsMouseClicks (false, true);
}

void VekZelkoKnobParameterComp::Refresh()
{
    currentPreset = filterManager != nullptr ? filterManager->GetCurrentPreset() : nullptr;
    // The second bank shifts the columns by eight: column 3 then stands for instrument 11. Moving
    // a column to its instrument also rebinds its knobs.
    const bool secondBank = gui->GetParameter (kParam_PadBank) != 0.0f;
    const int currentInstrument = CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument));
    for (int j = 0; j < 8; ++j)
    {
        const int instrument = j + (secondBank ? 8 : 0);
        columns[static_cast<size_t> (j)]->SetInstrument (instrument);
        columns[static_cast<size_t> (j)]->SetHighlighted (instrument == currentInstrument);
    }
}

void VekZelkoKnobParameterComp::OnAssignmentChanged (int inInstrument, int inKnob, int inCode)
{
    // Changes for instruments of the bank not shown are dropped; Refresh reads the stored codes
    // again when that bank is shown.
    const int first = gui->GetParameter (kParam_PadBank) != 0.0f ? 8 : 0;
    if (inInstrument < first || inInstrument >= first + 8)
        return;
    auto* column = columns[static_cast<size_t> (inInstrument % 8)];
    // The column may still stand for the other bank's instrument if the bank parameter changed
    // before a Refresh. All three knobs are then rebound first, so the new code is not combined
    // with the old instrument.
    if (column->GetInstrument() != inInstrument)
        column->SetInstrument (inInstrument);
    column->AssignKnob (inKnob, inCode);
}

void VekZelkoKnobParameterComp::ClosePopup() { popup->setVisible (false); }

void VekZelkoKnobParameterComp::SetCurrentInstrument (int inInstrument)
{
    // The double modulo keeps the result in 0 to 7 for negative input too, since % keeps the sign
    // in C++: -1 gives 7, and 11 gives 3.
    for (int j = 0; j < 8; ++j)
        columns[static_cast<size_t> (j)]->SetHighlighted (j == ((inInstrument % 8) + 8) % 8);
}

void VekZelkoKnobParameterComp::resized()
{
    const VekKnobRowPlaces& places = LargerControllerLayout().knobRow;
    for (int j = 0; j < 8; ++j)
        columns[static_cast<size_t> (j)]->setBounds (places.firstColumn.translated (places.columnPitch * j, 0));
}

//==============================================================================
VekTovikKnobParameterComp::VekTovikKnobParameterComp (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager, int inInstrument)
    : VekKnobParameterComp (inGui, inFilterManager), instrument (juce::jlimit (0, 15, inInstrument))
{
    setName ("VekTovikKnobParameterComp");
    auto* column = new VekTovikKnobParameterMonoComp (gui, filterManager, popup, instrument, 92, 8, 49);
    addAndMakeVisible (column);
    columns.push_back (column);
    setInterceptsMouseClicks (false, true);
    // Subscribes after the column is in place, because ParameterChanged uses columns[0] without a
    // check.
    parameterSubscription = ParameterSubscription (gui, this, { kParam_InstrumentFilterMode, kParam_SendsMode, kParam_PanLevelMode,
                                                                kParam_CurrentVolume, kParam_CurrentPan, kParam_CurrentCutoff,
                                                                kParam_CurrentResonance, kParam_CurrentSend1, kParam_CurrentSend2 });
}

// The subscription member goes away here, before the base destructor deletes the column that the
// callbacks use.
VekTovikKnobParameterComp::~VekTovikKnobParameterComp() = default;

void VekTovikKnobParameterComp::Refresh() { columns[0]->RefreshKnobs(); }
void VekTovikKnobParameterComp::ClosePopup() { popup->setVisible (false); }

void VekTovikKnobParameterComp::SetCurrentInstrument (int inInstrument)
{
    // Clamped the same way as in the column, so the comparison in OnAssignmentChanged and the
    // column's own instrument agree.
    instrument = juce::jlimit (0, 15, inInstrument);
    columns[0]->SetInstrument (instrument);
}

void VekTovikKnobParameterComp::OnAssignmentChanged (int inInstrument, int inKnob, int inCode)
{
    if (inInstrument == instrument)
        columns[0]->AssignKnob (inKnob, inCode);
}

// Handles two kinds of change: a mode switching on or off, which rebinds the first two knobs, and
// a live value, which moves a knob if its mode is on.
void VekTovikKnobParameterComp::ParameterChanged (int inId, float inValue)
{
    auto& column = *columns[0];
    const bool on[3] = { gui->GetParameter (kParam_InstrumentFilterMode) != 0.0f, gui->GetParameter (kParam_SendsMode) != 0.0f,
                         gui->GetParameter (kParam_PanLevelMode) != 0.0f };
    if (inId == kParam_InstrumentFilterMode || inId == kParam_SendsMode || inId == kParam_PanLevelMode)
    {
        if (inValue != 0.0f)
        {
            // The aliases come in consecutive pairs, so the sends mode puts 3121 on knob 0 and
            // 3122 on knob 1.
            const int pair = inId == kParam_InstrumentFilterMode ? 3119 : inId == kParam_SendsMode ? 3121 : 3117;
            column.AssignKnob (0, pair);
            column.AssignKnob (1, pair + 1);
        }
        else if (! on[0] && ! on[1] && ! on[2])
        {
            // The stored codes return once all three modes are off; if another mode is still on,
            // the knobs stay as they are. This relies on the interface already reporting 0 for the
            // mode that was switched off. Assignment parameters lie 16 apart per knob, hence the +
            // 16 for knob 1.
            column.AssignKnob (0, section::IntOf (gui, kParam_FirstKnobAssignment + instrument));
            column.AssignKnob (1, section::IntOf (gui, kParam_FirstKnobAssignment + 16 + instrument));
        }
        return;
    }
    // A value is ignored unless its own mode is on, because the knobs otherwise stand for
    // something else.
    const bool follows = ((inId == 3119 || inId == 3120) && on[0]) || ((inId == 3121 || inId == 3122) && on[1])
                         || ((inId == 3117 || inId == 3118) && on[2]);
    if (! follows)
        return;
    // Tests the highest pair first, so that each id is reduced by the start of its own pair: 3122
    // gives 1, 3119 gives 0 and 3118 gives 1. The check above limits ids to 3117 to 3122, which
    // keeps the knob index at 0 or 1.
    const int knob = inId >= 3121 ? inId - 3121 : inId >= 3119 ? inId - 3119 : inId - 3117;
    column.GetEncoder (knob).SetNormalisedValue (inValue);
}

void VekTovikKnobParameterComp::resized() { columns[0]->setBounds (SmallerControllerLayout().knobRow.firstColumn); }

} // namespace CORVANE_ZELKO_NUVO

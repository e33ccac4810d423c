// The module windows' parameter panels: one per module type that has
// parameters a sound designer sets, each laid out by its own table.

#include "gui/editors/vek_module_panels.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/voice_program_context.h"
#include "gui/toolkit/constant_tables.h"
#include "platform/system/float_to_int.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "gui/toolkit/palette.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

// Builds the parameter panels of the module windows and carries values between their controls and
// the stored parameter words. Create picks a panel class from the block's type, and that class's
// constructor adds its controls through the shared Add helpers, which record each control's
// parameter index and load its stored value. A user's change runs from the listener callback
// through Write and ControlToRawValue to the command layer, and then to ParameterWritten, where
// some panels refresh a display. Assign knob changes arrive in ParameterChanged and only move the
// controls. A panel with its own value mapping overrides both conversion methods, which have to
// stay a matching pair.
const int kOscRangeRawValues[6] = { -3, -2, -1, 0, 1, 2 };

namespace {
// A control value of 1.0 is stored as 16256, so the 16-bit maximum of 32767 stands for about 2.02.
constexpr double kRawUnit = 16256.0;
constexpr int kRawMin = -32768, kRawMax = 32767;
// The values of assign knobs 0-2 of program p are parameters p + 142, p + 158, p + 174.
constexpr int kAssignParameterBase = 142, kAssignParameterStride = 16, kFollowedAssignSlots = 3;
constexpr int kAssignKindModuleParameter = 1, kAssignModeRelative = 1;
constexpr int kSpecHeaderWords = 4;

int Truncated (double inValue) { return TruncatedInt (inValue, kRawMin, kRawMax, 0); }

// Item ids of a choice whose item i stores inValues[i].
std::vector<int> IdsOf (const int* inValues, int inCount)
{
    // The ids are shifted by one because JUCE reserves item id 0 for "nothing selected". Stored
    // values 0 and 10 become ids 1 and 11.
    std::vector<int> ids;
    for (int i = 0; i < inCount; ++i)
        ids.push_back (inValues[i] + 1);
    return ids;
}
} // namespace

// ---------------------------------------------------------------- base

ModulePanel::ModulePanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo, int inWidth, int inHeight)
    : graph (inGraph), block (inInfo.block), programNumber (inGraph.programNumber)
{
    setName (inInfo.name);
    setSize (inWidth, inHeight);
    // Program 3, for example, follows parameters 145, 161 and 177.
    parameterSubscription = ParameterSubscription (&graph.gui, this);
    for (int k = 0; k < kFollowedAssignSlots; ++k)
        parameterSubscription.Add (programNumber + kAssignParameterBase + kAssignParameterStride * k);
}

ModulePanel::~ModulePanel()
{
    // The labels are attached to the controls, so they go first, while the components they follow
    // still exist.
    labels.clear();
    controls.clear();
}

float ModulePanel::RawToControlValue (int inIndex, int inRaw) const
{
    // Being in the choices map decides the mapping: raw 4 is id 5 for a choice, while raw 8128 is
    // 0.5 for a knob. A toggle is not in that map and gets the scaled mapping unless its panel
    // overrides it.
    if (choices.count (inIndex) != 0)
        return static_cast<float> (inRaw + 1);
    return static_cast<float> (inRaw / kRawUnit);
}

int ModulePanel::ControlToRawValue (int inIndex, double inControl) const
{
    // This mirrors RawToControlValue: id 5 goes back to raw 4, and a knob at 0.5 to raw 8128.
    if (choices.count (inIndex) != 0)
        return Truncated (inControl) - 1;
    return Truncated (inControl * kRawUnit);
}

int ModulePanel::GetStoredValue (int inIndex) const
{
    // Without a chunk manager a parameter reads as raw 0, so a plain knob opens at 0.0 and a
    // standard choice on the item that stores 0.
    const VekPresetChunkManager* chunks = graph.commands.GetChunkManager();
    return chunks != nullptr ? chunks->GetBlockParameterRaw (programNumber, block, inIndex) : 0;
}

// The record is looked up anew on each call and not kept, so a view follows whatever the program
// holds when it paints. Callers have to handle null, which comes back when the program section or
// the program is absent.
const uint8_t* ModulePanel::GetRuntimeRecord() const
{
    VekProgramSection* programs = graph.commands.GetProgramSection();
    VekProgramPreset* program = programs != nullptr ? programs->GetProgram (programNumber) : nullptr;
    return program != nullptr ? program->GetLiveBlock (block) : nullptr;
}

RuntimeRecordSource ModulePanel::GetRecordSource() const
{
    // The function captures this panel, so it must not outlive it. The views that hold it are
    // members of the derived panels and are destroyed before the ModulePanel base.
    return [this] { return GetRuntimeRecord(); };
}

void ModulePanel::AttachLabel (juce::Component& inControl, const juce::String& inName)
{
    auto* label = labels.add (new juce::Label (inName, inName));
    label->setJustificationType (juce::Justification::centred);
    label->setFont (12.0f);
    // Labels take their control's width: long names on narrow faders squeeze.
    label->setMinimumHorizontalScale (0.5f);
    addAndMakeVisible (label);
    // False places the label above the control, not to its left; from then on the label follows
    // the control when it moves.
    label->attachToComponent (&inControl, false);
}

// This calls the virtual RawToControlValue, so it belongs in the constructor body of the derived
// panel. Called from the ModulePanel constructor, it would use the base mapping even for a panel
// that overrides it.
juce::Slider* ModulePanel::AddKnob (const juce::String& inName, juce::Slider::SliderStyle inStyle, int inIndex, double inMinimum,
                                    double inMaximum, double inStep, juce::Rectangle<int> inBounds)
{
    auto* slider = new juce::Slider (inName);
    controls.add (slider);
    slider->setSliderStyle (inStyle);
    // The range has to be set before the value, because a JUCE slider limits its value to the
    // range it has at that moment.
    slider->setRange (inMinimum, inMaximum, inStep);
    slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 20);
    slider->setBounds (inBounds);
    sliders[inIndex] = slider;
    indexOfControl[slider] = inIndex;
    // The stored value is set without notification and before the listener is added, so opening a
    // panel writes nothing back.
    slider->setValue (RawToControlValue (inIndex, GetStoredValue (inIndex)), juce::dontSendNotification);
    slider->addListener (this);
    addAndMakeVisible (slider);
    AttachLabel (*slider, inName);
    return slider;
}

juce::ComboBox* ModulePanel::AddChoice (const juce::String& inName, const juce::String* inTexts, const int* inIds, int inCount,
                                        int inIndex, juce::Rectangle<int> inBounds)
{
    auto* box = new juce::ComboBox (inName);
    controls.add (box);
    for (int i = 0; i < inCount; ++i)
        box->addItem (inTexts[i], inIds[i]);
    box->setBounds (inBounds);
    // The box must be registered before its value is converted below, since the base mapping looks
    // in choices. Otherwise a stored 2 would be scaled as a knob value, 2 / 16256, and truncate to
    // id 0, which selects nothing.
    choices[inIndex] = box;
    indexOfControl[box] = inIndex;
    box->setSelectedId (Truncated (RawToControlValue (inIndex, GetStoredValue (inIndex))), juce::dontSendNotification);
    box->addListener (this);
    addAndMakeVisible (box);
    AttachLabel (*box, inName);
    return box;
}

juce::ComboBox* ModulePanel::AddStandardChoice (const juce::String& inName, const juce::String* inTexts, const int* inValues,
                                                int inCount, int inIndex, juce::Rectangle<int> inBounds)
{
    const std::vector<int> ids = IdsOf (inValues, inCount);
    return AddChoice (inName, inTexts, ids.data(), inCount, inIndex, inBounds);
}

juce::ToggleButton* ModulePanel::AddToggle (const juce::String& inName, int inIndex, juce::Rectangle<int> inBounds)
{
    auto* toggle = new juce::ToggleButton (inName);
    toggle->setName (inName);
    controls.add (toggle);
    toggle->setBounds (inBounds);
    // A toggle is entered only here, which is what Write needs; GetSlider and GetChoice return
    // null for its index.
    indexOfControl[toggle] = inIndex;
    toggle->setToggleState (RawToControlValue (inIndex, GetStoredValue (inIndex)) != 0.0f, juce::dontSendNotification);
    toggle->addListener (this);
    addAndMakeVisible (toggle);
    return toggle;
}

juce::Slider* ModulePanel::GetSlider (int inIndex) const
{
    const auto found = sliders.find (inIndex);
    return found != sliders.end() ? found->second : nullptr;
}

juce::ComboBox* ModulePanel::GetChoice (int inIndex) const
{
    const auto found = choices.find (inIndex);
    return found != choices.end() ? found->second : nullptr;
}

juce::Component* ModulePanel::FindControl (const juce::String& inName) const
{
    // Names need not be unique: the spring-mass panel has five knobs called "Mass". The first one
    // added is returned, so use GetSlider with the parameter index to reach the others.
    for (auto* control : controls)
        if (control->getName() == inName)
            return control;
    return nullptr;
}

void ModulePanel::ShowParameterValue (int inIndex, int inRaw)
{
    // Notification stays off because the listeners would otherwise treat a followed assign knob as
    // a user's edit and store it. An index with neither a slider nor a choice is ignored.
    if (juce::Slider* slider = GetSlider (inIndex))
        slider->setValue (RawToControlValue (inIndex, inRaw), juce::dontSendNotification);
    if (juce::ComboBox* box = GetChoice (inIndex))
        box->setSelectedId (Truncated (RawToControlValue (inIndex, inRaw)), juce::dontSendNotification);
}

void ModulePanel::ParameterChanged (int inId, float inValue)
{
    // Only this instrument's three knobs: the ids between them belong to
    // the other instruments' knobs.
    const int first = programNumber + kAssignParameterBase;
    // For program 3, first is 145: id 161 passes as slot 1, while id 150 leaves a remainder of 5
    // and is dropped. A value that is not finite is dropped before it reaches the arithmetic
    // below.
    if (inId < first || inId > first + kAssignParameterStride * (kFollowedAssignSlots - 1)
        || (inId - first) % kAssignParameterStride != 0 || ! std::isfinite (inValue))
        return;
    const int slot = (inId - first) / kAssignParameterStride;
    const VekPresetChunkManager* chunks = graph.commands.GetChunkManager();
    int bytes = 0;
    const uint8_t* spec = chunks != nullptr ? chunks->GetBlock (programNumber, kVekProgSpecBlock, &bytes) : nullptr;
    if (spec == nullptr)
        return;
    VekProgramSection* programs = graph.commands.GetProgramSection();
    const VekProgramPreset* program = programs != nullptr ? programs->GetProgram (programNumber) : nullptr;
    for (int j = 0; j < kAssignEntriesPerSlot; ++j)
    {
        // Entries lie slot after slot behind the four header words, so slot 1 begins once all of
        // slot 0's entries are passed.
        const int firstWord = kSpecHeaderWords + kAssignEntryWords * (kAssignEntriesPerSlot * slot + j);
        // The offsets count 16-bit words while the block size is in bytes, hence the factor of
        // two. Later entries lie further on, so the first one that does not fit ends the scan.
        if (2 * (firstWord + kAssignEntryWords) > bytes)
            return;
        int16_t e[kAssignEntryWords] = {};
        // Copying avoids reading 16-bit words through a byte pointer that may not be aligned for
        // them.
        std::memcpy (e, spec + 2 * firstWord, sizeof (e));
        // Word 0 is the entry's kind, word 1 its program, and words 2 to 4 together name the
        // block. One knob can drive several parameters of this block, so the loop goes on after a
        // match.
        if (e[0] != kAssignKindModuleParameter || e[1] != programNumber || GetModuleBlockId (e[2], e[3], e[4]) != block)
            continue;
        // The entry's range in stored units; a negative bound stays negative.
        const double minimum = e[7], maximum = e[8];
        if (e[14] == kAssignModeRelative)
        {
            // A relative entry shifts its own value by the knob's distance from the middle and
            // does not use the bounds. With u = 0.4, a knob at 0.75 gives 0.65, stored units
            // 10566; a knob at 0.5 shows u itself.
            const double u = program != nullptr ? program->GetAssignValue (slot, j) : 0.0;
            ShowParameterValue (e[5], Truncated ((u + inValue - 0.5) * kRawUnit));
        }
        else
            ShowParameterValue (e[5], Truncated ((maximum - minimum) * inValue + minimum));
    }
}

void ModulePanel::Write (juce::Component* inControl, double inControlValue)
{
    const auto found = indexOfControl.find (inControl);
    if (found == indexOfControl.end())
        return;
    const int index = found->second;
    graph.commands.SetModuleParameter (programNumber, block, index, ControlToRawValue (index, inControlValue), true);
    // The hook runs after the command because the overrides redraw from the runtime record, which
    // has to take the new value first.
    ParameterWritten (index);
}

void ModulePanel::sliderValueChanged (juce::Slider* inSlider) { Write (inSlider, inSlider->getValue()); }

void ModulePanel::comboBoxChanged (juce::ComboBox* inBox)
{
    // An item that is not in the list (a stored value the list lacks) writes nothing.
    if (inBox->getSelectedId() != 0)
        Write (inBox, inBox->getSelectedId());
}

void ModulePanel::buttonClicked (juce::Button* inButton) { Write (inButton, inButton->getToggleState() ? 1.0 : 0.0); }

void ModulePanel::paint (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::moduleFrameColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}

std::unique_ptr<ModulePanel> ModulePanel::Create (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
{
    // The caller owns the panel and has to expect null. A new panel class stays unreachable from
    // here until its type has a case.
    switch (GetModuleBlockType (inInfo.block))
    {
        case kModuleTypeId_OSCILLATOR: return std::make_unique<OscillatorPanel> (inGraph, inInfo);
        case kModuleTypeId_FILTER: return std::make_unique<FilterPanel> (inGraph, inInfo);
        case kModuleTypeId_ENVELOPE: return std::make_unique<EnvelopePanel> (inGraph, inInfo);
        case kModuleTypeId_VCA: return std::make_unique<VcaPanel> (inGraph, inInfo);
        case kModuleTypeId_LFO: return std::make_unique<LFOPanel> (inGraph, inInfo);
        case kModuleTypeId_MINI_MIXER: return std::make_unique<MiniMixerPanel> (inGraph, inInfo);
        case kModuleTypeId_RING_MOD: return std::make_unique<RingModPanel> (inGraph, inInfo);
        case kModuleTypeId_BOD_SHIFT: return std::make_unique<BodShiftPanel> (inGraph, inInfo);
        case kModuleTypeId_CV_MODULATOR: return std::make_unique<CVModulatorPanel> (inGraph, inInfo);
        case kModuleTypeId_STEREO_FILTER: return std::make_unique<StereoFilterPanel> (inGraph, inInfo);
        case kModuleTypeId_KARPLUS_STRONG: return std::make_unique<KarplusStrongPanel> (inGraph, inInfo);
        case kModuleTypeId_SPRING_MASS: return std::make_unique<SpringMassPanel> (inGraph, inInfo);
        default: return nullptr;
    }
}

// ---------------------------------------------------------------- panels

namespace {
constexpr auto kKnob = juce::Slider::RotaryVerticalDrag;
constexpr auto kFader = juce::Slider::LinearVertical;
// The first two are parameter indices; the span and offset belong to the coarse mapping, which
// lays 48 steps from -24 to 24 over the raw range 0 to 16256.
constexpr int kOscillatorCoarse = 10, kOscillatorRange = 7, kCoarseSpan = 48, kCoarseOffset = 24;
constexpr int kLfoSync = 11;
constexpr int kCvDcOffset = 8, kCvAmOffset = 9;
// Each position pairs with the same position in kOscWaveformNames, so the two must be reordered
// together. The sixth item stores 10, not 5.
const int kOscWaveformStored[6] = { 0, 1, 2, 3, 4, 10 };
// The fifth shape stores 5, although it takes its text from the same entry as the oscillator's
// fifth waveform, which stores 4.
const int kLfoShapeStored[5] = { 0, 1, 2, 3, 5 };
// Shared by the choices whose items store their own position. A list of n items reads the first n
// entries, so it can serve at most eight items.
const int kZeroToSeven[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
const juce::String kMassChoices[5] = { "1", "2", "3", "4", "5" };
const juce::String kSpringTypeNames[3] = { "LINEAR", "RIGHT-ONLY", "LEFT-ONLY" };
} // namespace

OscillatorPanel::OscillatorPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 400, 300)
{
    AddKnob ("Coarse", kKnob, kOscillatorCoarse, -24.0, 24.0, 1.0, { 50, 50, 50, 50 });
    AddKnob ("Fine", kKnob, 9, 0.0, 1.0, 0.001, { 150, 50, 50, 50 });
    AddKnob ("Width", kKnob, 8, 0.0, 1.0, 0.001, { 250, 50, 50, 50 });
    // Plain ids from 1 to 6 are used because the stored range values go below zero. The usual
    // value + 1 would turn -1 into id 0, which JUCE reserves, and -3 into a negative id.
    const int rangeIds[6] = { 1, 2, 3, 4, 5, 6 };
    AddChoice ("Range", kFootageNames, rangeIds, 6, kOscillatorRange, { 50, 150, 100, 25 });
    AddStandardChoice ("Waveform", kOscWaveformNames, kOscWaveformStored, 6, 12, { 250, 150, 100, 25 });
    frequency.setBounds (50, 200, 200, 50);
    addAndMakeVisible (frequency);
    RefreshFrequency();
}

float OscillatorPanel::RawToControlValue (int inIndex, int inRaw) const
{
    // Raw 0 shows as -24, 8128 as 0 and 16256 as 24.
    if (inIndex == kOscillatorCoarse)
        return static_cast<float> (Truncated (inRaw / kRawUnit * kCoarseSpan) - kCoarseOffset);
    if (inIndex == kOscillatorRange)
    {
        // The range is found by searching the table: raw -1 sits at index 2 and gives id 3. A
        // value the table lacks falls through to 0, which leaves the box with nothing selected.
        for (int i = 0; i < 6; ++i)
            if (kOscRangeRawValues[i] == inRaw)
                return static_cast<float> (i + 1);
        return 0.0f;
    }
    return ModulePanel::RawToControlValue (inIndex, inRaw);
}

int OscillatorPanel::ControlToRawValue (int inIndex, double inControl) const
{
    if (inIndex == kOscillatorCoarse)
        return Truncated ((inControl + kCoarseOffset) / kCoarseSpan * kRawUnit);
    if (inIndex == kOscillatorRange)
        return kOscRangeRawValues[TableIndex (inControl - 1.0, 6)];
    return ModulePanel::ControlToRawValue (inIndex, inControl);
}

void OscillatorPanel::RefreshFrequency()
{
    // The factor the setter derives from Range, Coarse and Fine, at the
    // engine's concert pitch.
    const uint8_t* record = GetRuntimeRecord();
    // With no runtime record the factor is 0 and the label reads 0.00.
    const float factor = record != nullptr ? FiniteOrFallback (GetRecordFloat (record, kOscillatorField_FREQUENCY_FACTOR), 0.0f) : 0.0f;
    frequency.setText ("Base frequency: " + juce::String (factor * kDefaultTuningFrequency, 2), juce::dontSendNotification);
}

void ModulePanel::AddFilterControls (const juce::String* inTypeNames, int inTypeCount, int inTypeIndex,
                                     juce::Component& ioView)
{
    AddKnob ("Cutoff", kKnob, 7, 0.0, 1.0, 0.001, { 25, 25, 60, 50 });
    AddKnob ("Resonance", kKnob, 8, 0.0, 1.0, 0.001, { 165, 25, 60, 50 });
    AddStandardChoice ("Type", inTypeNames, kZeroToSeven, inTypeCount, inTypeIndex, { 305, 25, 90, 25 });
    const int w = getWidth(), h = getHeight();
    // The view takes its size from the panel, which the base constructor has already set. At 400 x
    // 300 it lies at (10, 100) and measures 380 x 180, below the knobs.
    ioView.setBounds (10, Truncated (0.3 * h) + 10, w - 20, Truncated (2.0 * h / 3.0) - 20);
    addAndMakeVisible (ioView);
}

FilterPanel::FilterPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
    : ModulePanel (inGraph, inInfo, 400, 300), view (GetRecordSource())
{
    AddFilterControls (kFilterTypeNames, 8, 11, view);
}

StereoFilterPanel::StereoFilterPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
    : ModulePanel (inGraph, inInfo, 400, 300), view (GetRecordSource())
{
    AddFilterControls (kFilterModeNames, 3, 9, view);
}

EnvelopePanel::EnvelopePanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
    : ModulePanel (inGraph, inInfo, 600, 400), view (GetRecordSource())
{
    // One row describes one fader: its label, parameter index, whether it sets a time, and its
    // bounds. The time flag changes both the lowest value and the fader's travel.
    struct Row { const char* name; int index; bool time; int x, y, w, h; };
    static const Row rows[] = {
        { "Attack", 8, true, 25, 50, 70, 150 },          { "Attack Slope", 12, false, 95, 50, 70, 150 },
        { "Decay Time", 9, true, 200, 50, 70, 150 },     { "Decay Slope", 19, false, 270, 50, 70, 150 },
        { "Decay Level", 11, false, 340, 50, 70, 150 },  { "Release", 10, true, 445, 50, 70, 150 },
        { "Release Slope", 16, false, 515, 50, 70, 150 }, { "Delay", 17, true, 25, 225, 80, 150 },
        { "Predecay Time", 14, true, 105, 225, 80, 150 }, { "Predecay Level", 13, false, 185, 225, 80, 150 },
    };
    for (const Row& row : rows)
    {
        // A time fader stops at 0.001, which is stored as 16, so the user cannot set a time of
        // zero here. Slopes and levels do reach 0.
        juce::Slider* fader = AddKnob (row.name, kFader, row.index, row.time ? 0.001 : 0.0, 1.0, 0.001, { row.x, row.y, row.w, row.h });
        // Short times get most of the travel.
        if (row.time)
            fader->setSkewFactorFromMidPoint (0.25);
    }
    view.setBounds (265, 225, 320, 150);
    addAndMakeVisible (view);
}

LFOPanel::LFOPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 400, 300)
{
    AddKnob ("Rate", kKnob, 8, 0.0, 1.0, 0.001, { 100, 25, 50, 50 });
    AddKnob ("Width", kKnob, 10, 0.0, 1.0, 0.001, { 200, 25, 50, 50 });
    AddKnob ("Delay", kKnob, 13, 0.0, 1.0, 0.001, { 100, 125, 50, 50 });
    AddKnob ("Fade In", kKnob, 14, 0.0, 1.0, 0.001, { 200, 125, 50, 50 });
    AddStandardChoice ("Shape", kOscWaveformNames, kLfoShapeStored, 5, 9, { 50, 225, 100, 25 });
    AddToggle ("Sync", kLfoSync, { 250, 225, 100, 25 });
}

float LFOPanel::RawToControlValue (int inIndex, int inRaw) const
{
    // The sync switch stores a plain 0 or 1.
    return inIndex == kLfoSync ? static_cast<float> (inRaw) : ModulePanel::RawToControlValue (inIndex, inRaw);
}

int LFOPanel::ControlToRawValue (int inIndex, double inControl) const
{
    // Any value other than zero is stored as 1. Under the base mapping an enabled switch would be
    // stored as 16256.
    return inIndex == kLfoSync ? (inControl != 0.0 ? 1 : 0) : ModulePanel::ControlToRawValue (inIndex, inControl);
}

VcaPanel::VcaPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 200, 300)
{
    // The base constructor has already sized the panel to 200 x 300, which puts the knob at (75,
    // 75), centred across the width.
    AddKnob ("gain", kKnob, 9, 0.0, 1.0, 0.001, { getWidth() / 2 - 25, getHeight() / 2 - 75, 50, 50 });
}

MiniMixerPanel::MiniMixerPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 400, 500)
{
    // Faders "Gain 1" to "Gain 5" drive parameters 7 to 11, 80 pixels apart from x = 25 to x =
    // 345.
    for (int i = 0; i < 5; ++i)
        AddKnob ("Gain " + juce::String (i + 1), kFader, 7 + i, 0.0, 1.0, 0.001, { 25 + 80 * i, getHeight() / 2 - 50, 40, 100 });
}

RingModPanel::RingModPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 400, 300)
{
    AddKnob ("Depth", kFader, 7, 0.0, 1.0, 0.001, { 100, 50, 40, 100 });
    AddKnob ("Rate", kFader, 13, 0.0, 1.0, 0.001, { 180, 50, 40, 100 });
}

BodShiftPanel::BodShiftPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 400, 300)
{
    AddKnob ("Shift Amount", kKnob, 10, 0.0, 1.0, 0.001, { 100, 200, 50, 100 });
    AddKnob ("Mixture", kKnob, 11, 0.0, 1.0, 0.001, { 200, 200, 50, 100 });
    // The five items store 0 to 4, so their ids are 1 to 5.
    AddStandardChoice ("Scale", kTimeRangeNames, kZeroToSeven, 5, 9, { 100, 50, 100, 25 });
}

CVModulatorPanel::CVModulatorPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 400, 300)
{
    // The two offset knobs run from -1 to 1 and need the overrides below; the gain knob uses the
    // base mapping.
    AddKnob ("AM offset", kKnob, kCvAmOffset, -1.0, 1.0, 0.001, { 108, 125, 50, 50 });
    AddKnob ("Gain", kKnob, 7, 0.0, 1.0, 0.001, { 215, 125, 50, 50 });
    AddKnob ("DC offset", kKnob, kCvDcOffset, -1.0, 1.0, 0.001, { 300, 125, 50, 50 });
}

float CVModulatorPanel::RawToControlValue (int inIndex, int inRaw) const
{
    // The offsets are stored around the middle of the raw range: raw 0 is -1, 8128 is 0 and 16256
    // is 1.
    if (inIndex == kCvAmOffset || inIndex == kCvDcOffset)
        return static_cast<float> (inRaw / kRawUnit * 2.0 - 1.0);
    return ModulePanel::RawToControlValue (inIndex, inRaw);
}

int CVModulatorPanel::ControlToRawValue (int inIndex, double inControl) const
{
    // The inverse of the mapping above: an offset of 0.5 becomes 0.75 of the unit, stored as
    // 12192.
    if (inIndex == kCvAmOffset || inIndex == kCvDcOffset)
        return Truncated ((inControl + 1.0) * 0.5 * kRawUnit);
    return ModulePanel::ControlToRawValue (inIndex, inControl);
}

KarplusStrongPanel::KarplusStrongPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo) : ModulePanel (inGraph, inInfo, 400, 300)
{
    AddKnob ("Frequency", kFader, 9, 0.0, 1.0, 0.001, { 50, 50, 40, 200 });
    AddKnob ("Damping", kKnob, 7, 0.0, 1.0, 0.001, { 175, 75, 50, 50 });
    AddKnob ("Noise", kFader, 8, 0.0, 1.0, 0.001, { 300, 50, 40, 200 });
    AddStandardChoice ("Damping type", kDampingTypeNames, kZeroToSeven, 3, 10, { 150, 175, 100, 25 });
}

SpringMassPanel::SpringMassPanel (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
    : ModulePanel (inGraph, inInfo, 700, 550), view (GetRecordSource())
{
    // The items read "1" to "5" but store 0 to 4, and the same holds for the output choice.
    AddStandardChoice ("Input", kMassChoices, kZeroToSeven, 5, 7, { 28, 300, 50, 25 });
    AddStandardChoice ("Output", kMassChoices, kZeroToSeven, 5, 8, { 628, 300, 50, 25 });
    AddKnob ("Gbl mass", kKnob, 9, 0.0, 1.0, 0.001, { 253, 440, 80, 80 });
    AddKnob ("Gbl stiff", kKnob, 10, 0.0, 1.0, 0.001, { 140, 440, 80, 80 });
    AddKnob ("Gbl damp", kKnob, 11, 0.0, 1.0, 0.001, { 366, 440, 80, 80 });
    AddKnob ("In gain", kKnob, 12, 0.0, 1.0, 0.001, { 20, 210, 60, 60 });
    AddKnob ("Out gain", kKnob, 13, 0.0, 1.0, 0.001, { 620, 210, 60, 60 });
    AddKnob ("Non lin.", kKnob, 14, 0.0, 1.0, 0.001, { 479, 440, 80, 80 });
    // Masses use parameters 15 to 19. Their knobs start 50 pixels right of the stiffness knobs, so
    // the two kinds alternate along one row, with a stiffness knob at each end.
    for (int i = 0; i < 5; ++i)
        AddKnob ("Mass", kKnob, 15 + i, 0.0, 1.0, 0.001, { 122 + 100 * i, 70, 45, 45 });
    // Stiffness and type share the range from 20 to 31 in pairs: spring j has its stiffness at 20
    // + 2j and its type at 21 + 2j, so the third spring uses 24 and 25.
    for (int j = 0; j < 6; ++j)
        AddKnob ("Stiff", kKnob, 20 + 2 * j, 0.0, 1.0, 0.001, { 72 + 100 * j, 70, 45, 45 });
    for (int j = 0; j < 6; ++j)
        AddStandardChoice ("Type", kSpringTypeNames, kZeroToSeven, 3, 21 + 2 * j, { 55 + 100 * j, 380, 90, 25 });
    view.setBounds (100, 150, 500, 200);
    addAndMakeVisible (view);
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Builds the editor panel for an effect type from one static table holding each effect's name,
 * title area, controls, parameter indexes and positions. CreateFxPanel looks the type up: a row
 * becomes a VekTableFxPanel, or a subclass of it for types 28 and 98, and a type without a row
 * becomes a VekBypassPanel. The table panel's constructor walks the row and makes its controls
 * through the base's Add methods; afterwards the row's mapping translates between switch positions
 * and parameter values. The two subclasses add what a row cannot express: controls that lock each
 * other, and an XY pad.
 */
#include "gui/editors/vek_effect_panels.h"

#include "gui/editors/vek_effect_xy_pad.h"

#include "core/module_type_registry.h"
#include "engine/program/effect_catalogue.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

using K = FxControlKind;

FxControlEntry Knob (int inIndex, const char* inName, int inX, int inY)
{
    // The entry is filled by position, so the order of the values must follow the fields of
    // FxControlEntry. No size is given here, which leaves the knob at the size it is created with.
    return { K::kKnob, inIndex, inName, inX, inY };
}
// The MDA knobs are placed by full bounds, 50 x 35.
FxControlEntry WideKnob (int inIndex, const char* inName, int inX, int inY, double inMinimum = 0.0)
{
    return { K::kKnob, inIndex, inName, inX, inY, 50, 35, inMinimum };
}
FxControlEntry StepKnob (int inIndex, const char* inName, int inX, int inY, int inSteps)
{
    // inSteps counts intervals, not positions, and must be above zero: 15 gives a step of 1/15 and
    // so 16 settings from 0 to 1, 9 gives 10 settings. The two zeros are width and height, meaning
    // no fixed size.
    return { K::kKnob, inIndex, inName, inX, inY, 0, 0, 0.0, 1.0, 1.0 / inSteps };
}
FxControlEntry Toggle (int inIndex, const char* inName, int inX, int inY) { return { K::kToggle, inIndex, inName, inX, inY }; }
FxControlEntry Switch (int inIndex, const char* inName, int inX, int inY, int inPositions, bool inVertical,
                      int inWidth = 0, int inHeight = 0)
{
    // The 0.0, 1.0 and 0.001 only fill the range and step fields that come before the position
    // count; the panel hands AddSwitch just the index, the positions and the direction.
    return { K::kSwitch, inIndex, inName, inX, inY, inWidth, inHeight, 0.0, 1.0, 0.001, inPositions, inVertical };
}
FxControlEntry Slider (int inIndex, const char* inName, int inX, int inY, int inWidth, int inHeight)
{
    return { K::kSlider, inIndex, inName, inX, inY, inWidth, inHeight };
}

std::vector<FxControlEntry> GraphEqSliders()
{
    static const char* const kBands[10] = { "32Hz", "63Hz", "125Hz", "250Hz", "500Hz", "1kHz", "2kHz", "4kHz", "8kHz", "16kHz" };
    std::vector<FxControlEntry> sliders;
    // Band i edits parameter i. The sliders stand 33 pixels apart, so the last one starts at 10 +
    // 33 * 9 = 307 and ends at 322, inside the 367 pixel panel.
    for (int i = 0; i < 10; ++i)
        sliders.push_back (Slider (i, kBands[i], 10 + 33 * i, 11, 15, 113));
    return sliders;
}

const std::vector<FxPanelLayout>& PanelTable()
{
    // Each row holds the type, the name, the title hot spot as x, y, width and height, the
    // controls and, where needed, a switch mapping. A control's index is its parameter's offset
    // from the slot's base, so moving a control on screen must not change it. Indexes stay within
    // 0 to 9, as offsets 10 and 11 are the bypass flag and dry/wet. The order of controls is their
    // creation order, which the base's GetKnobs and its siblings expose.
    static const std::vector<FxPanelLayout> table = {
        { 10, "Reverb 2", 23, 4, 52, 17,
          { Knob (6, "Gain", 11, 60), Knob (5, "HF Damping", 73, 38), Knob (3, "Brightness", 73, 82), Knob (4, "Decay Time", 166, 82),
            Knob (1, "Attack Diffusion", 166, 38), Knob (2, "Predelay Feedback", 259, 38), Knob (0, "Predelay Time", 259, 82) } },
        { 23, "Bit Crusher", 23, 4, 84, 17, { StepKnob (0, "Bit Depth", 104, 60, 15), StepKnob (1, "Downsample", 228, 60, 9) } },
        { 24, "Chorus", 23, 4, 56, 17,
          { Knob (1, "Depth", 104, 82), Knob (0, "Rate", 104, 38), Knob (3, "Spread", 182, 82), Knob (4, "Delay", 259, 60),
            Knob (5, "FeedBack", 182, 38), Switch (2, "Shape", 35, 57, 2, true), Toggle (6, "Sync", 82, 4) },
          FxSwitchMapping::kChorusShape },
        { 28, "Delay", 23, 4, 44, 17,
          { Toggle (0, "Tempo Sync", 82, 4), Toggle (1, "Left/Right Link", 20, 67), Toggle (2, "Ping-Pong", 191, 67),
            Knob (3, "Time1", 73, 38), Knob (4, "Feedback1", 135, 38), Knob (5, "Damping", 275, 60), Knob (6, "Time2", 73, 82),
            Knob (7, "Feedback2", 135, 82) } },
        { 30, "Plate Reverb", 23, 4, 94, 17,
          { Knob (0, "Size", 11, 60), Knob (1, "Pre-Delay", 73, 60), Knob (5, "Stereo", 135, 60), Knob (2, "Damping", 197, 60),
            Knob (3, "Low Cut", 259, 38), Knob (4, "High Cut", 259, 82) } },
        { 32, "Distortion", 23, 4, 76, 17,
          { Switch (0, nullptr, 73, 48, 3, false), Knob (1, "Drive", 166, 52), Knob (2, "Out Gain", 259, 52) },
          FxSwitchMapping::kDistortionMode },
        { 34, "Param Eq", 23, 4, 101, 17,
          { Knob (1, nullptr, 11, 82), Knob (0, nullptr, 57, 38), Knob (5, nullptr, 104, 82), Knob (3, nullptr, 150, 38),
            Knob (4, nullptr, 197, 82), Knob (7, nullptr, 243, 38), Knob (8, nullptr, 290, 82) } },
        { 40, "Dual Phaser", 23, 4, 56, 17,
          { Knob (3, nullptr, 11, 38), Knob (0, nullptr, 58, 38), Knob (1, nullptr, 105, 38), Knob (7, nullptr, 181, 38),
            Knob (4, nullptr, 228, 38), Knob (5, nullptr, 275, 38), Switch (2, "Shape1", 59, 91, 2, false),
            Switch (6, "Shape2", 229, 91, 2, false), Toggle (8, "Sync", 124, 4), Toggle (9, "Dual Mode", 152, 91) } },
        { 63, "Compressor", 23, 4, 86, 17,
          { Knob (0, "Input Gain", 42, 60), Knob (1, "Threshold", 120, 38), Knob (3, "Attack", 120, 82), Knob (4, "Release", 197, 82),
            Knob (2, "Ratio", 197, 38), Knob (5, "Makeup Gain", 275, 60) } },
        { 88, "MDA Degrade", 23, 4, 86, 17,
          { WideKnob (0, "Clip", 9, 38), WideKnob (1, "Bits", 114, 38), WideKnob (4, "Non Linear", 32, 82), WideKnob (2, "Rate", 137, 82),
            WideKnob (3, "Post Filt", 228, 58), WideKnob (5, "Level", 274, 59, 0.1) } },
        { 89, "MDA Flanger", 23, 4, 84, 17,
          { WideKnob (3, "Min Delay", 22, 58), WideKnob (1, "Depth", 96, 58), WideKnob (0, "Rate", 176, 59), WideKnob (2, "Feedback", 252, 60) } },
        { 90, "Round Pan", 23, 4, 84, 17, { WideKnob (0, "Pan", 67, 61), WideKnob (1, "deg/s", 205, 61) } },
        { 91, "MDA SubBass", 23, 4, 84, 17,
          { Switch (0, "Type", 26, 36, 4, true, 50, 65), WideKnob (3, "Release", 141, 60), WideKnob (2, "Thresh", 206, 60),
            WideKnob (1, "Tune", 269, 60) },
          FxSwitchMapping::kSubBassType },
        { 92, "MDA Limiter", 23, 4, 84, 17,
          { WideKnob (0, "threshold", 21, 60), WideKnob (4, "Knee", 78, 60), WideKnob (2, "Attack", 150, 60), WideKnob (3, "Release", 205, 60),
            WideKnob (1, "Trim", 275, 60) } },
        { 94, "Halden Modular Chorus", 23, 4, 84, 17,
          { Switch (5, "type", 25, 49, 3, false), Knob (4, "stereo width", 92, 79), Knob (3, "stereo rate", 118, 38),
            Knob (2, "amount", 200, 79), Knob (0, "rate", 239, 38), Knob (1, "delay", 278, 79) } },
        { 95, "MDA Dub Delay", 23, 4, 84, 17,
          { Knob (0, "delay", 38, 64), Knob (1, "tone", 119, 71), Knob (2, "feedback", 171, 44), Knob (5, "lfo_depth", 226, 71),
            Knob (4, "rate", 278, 44) } },
        { 96, "MDA Detune", 23, 4, 84, 17, { Knob (2, "detune", 98, 75), Knob (0, "delay", 121, 33), Knob (3, "level", 220, 53) } },
        { 97, "MDA LEslie", 23, 4, 84, 17,
          { Switch (0, "speed", 13, 50, 3, false), Knob (1, "hi_depth", 65, 38), Knob (2, "hi_width", 92, 80), Knob (3, "hi_shape", 121, 38),
            Knob (4, "low_width", 179, 80), Knob (5, "low_shape", 205, 38), Knob (6, "rate", 273, 31), Knob (7, "level", 273, 79) } },
        { 98, "Vocal Filter", 23, 4, 84, 17,
          { Knob (1, "LFO Rate", 73, 38), Knob (2, "Q", 123, 79), Switch (0, "LFO on", 25, 65, 2, true) } },
        { 99, "Param Eq 10", 23, 4, 84, 17, GraphEqSliders() },
    };
    return table;
}

} // namespace

// The first row with the type wins, so a type may appear only once. The pointer leads into the
// static table, which is never changed after it is built, so callers may keep it; null means the
// type has no row.
const FxPanelLayout* FindFxPanelLayout (int inType)
{
    for (const auto& layout : PanelTable())
        if (layout.type == inType)
            return &layout;
    return nullptr;
}

std::vector<int> GetFxPanelTypes()
{
    // Types come out in table order, which is not sorted by any rule the code enforces; reordering
    // rows reorders this list.
    std::vector<int> types;
    for (const auto& layout : PanelTable())
        types.push_back (layout.type);
    return types;
}

juce::String GetFxPanelName (int inType)
{
    const FxPanelLayout* layout = FindFxPanelLayout (inType);
    // The fallback is the same name VekBypassPanel gives itself, so an unknown type reads alike
    // here and on its panel.
    return layout != nullptr ? juce::String (layout->name) : juce::String ("None");
}

std::unique_ptr<VekFxPanel> CreateFxPanel (int inType, ZuGuiInterface* inGui, FXEditorListener* inListener)
{
    // The caller owns the result and never gets null: a type without a row still yields a panel,
    // which keeps the number it was asked for.
    const FxPanelLayout* layout = FindFxPanelLayout (inType);
    if (layout == nullptr)
        return std::make_unique<VekBypassPanel> (inGui, inListener, inType);
    // These types need behaviour beyond their row, yet their controls still come from it. The
    // checks must precede the general return, or they would get a plain table panel.
    if (layout->type == 28)
        return std::make_unique<VekDelayPanel> (inGui, inListener, *layout);
    if (layout->type == 98)
        return std::make_unique<VekVocalFilterPanel> (inGui, inListener, *layout);
    return std::make_unique<VekTableFxPanel> (inGui, inListener, *layout);
}

// --- the table panel -------------------------------------------------------------

VekTableFxPanel::VekTableFxPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, const FxPanelLayout& inLayout)
    : VekFxPanel (inGui, inListener, inLayout.type, inLayout.name), layout (inLayout)
{
    // Spaces are dropped from the effect name, so "Reverb 2" gives the component name
    // "VekReverb2Panel".
    setName (juce::String ("Vek") + juce::String (inLayout.name).removeCharacters (" ") + "Panel");
    for (const auto& control : inLayout.controls)
    {
        // Controls the table leaves unnamed take the effect parameter's own name.
        juce::String caption = control.name != nullptr ? juce::String (control.name) : juce::String();
        // The parameter index is first turned into a block index for this effect type. If that is
        // negative, or the module has no name for it, the caption stays empty.
        if (control.name == nullptr)
            if (const int word = effect_catalogue::GetEffectParamBlockIndex (inLayout.type, control.index, true); word >= 0)
                if (const char* name = GetModuleParamName (inLayout.type, word))
                    caption = name;
        // Every kind must either set this pointer or continue the loop, since the placing code
        // below uses it unchecked. A new control kind needs its own case.
        juce::Component* made = nullptr;
        switch (control.kind)
        {
            case K::kKnob: made = AddKnob (control.index, control.minimum, control.maximum, control.step); break;
            case K::kSlider: made = AddSlider (control.index, control.minimum, control.maximum, control.step); break;
            case K::kToggle:
            {
                // The tick box alone; the panel prints its caption beside or below it.
                auto* toggle = AddToggle (caption, control.index);
                // Toggles have a fixed 17 x 17 box, so width and height in the table have no
                // effect on them. The continue then skips the general placing below.
                toggle->setBounds (control.x, control.y, 17, 17);
                SetControlCaption (*toggle, caption);
                continue;
            }
            case K::kSwitch: made = AddSwitch (control.index, control.positions, control.vertical); break;
        }
        // The width alone decides: above zero, the table sets the full bounds, as for the 50 x 65
        // "Type" switch of type 91. Otherwise the control keeps its size and is only moved.
        if (control.width > 0)
            made->setBounds (control.x, control.y, control.width, control.height);
        else
            made->setTopLeftPosition (control.x, control.y);
        SetControlCaption (*made, caption);
    }
    // The hot spot must stay clear of controls on the title line. For Chorus it ends at 23 + 56 =
    // 79, just before the "Sync" toggle at 82.
    titleHotSpot->setBounds (inLayout.hotX, inLayout.hotY, inLayout.hotWidth, inLayout.hotHeight);
}

// Inverse of SwitchValueFromPosition; change both together, or a switch will show another position
// than the one the user picked. The mapping belongs to the whole row, so it applies to every
// switch on the panel whatever its index.
int VekTableFxPanel::SwitchPositionFromValue (int inIndex, float inValue) const
{
    const int whole = VekFxPanel::SwitchPositionFromValue (inIndex, inValue);
    switch (layout.mapping)
    {
        // Reverses the two positions: value 0 shows position 1 and value 1 shows position 0.
        case FxSwitchMapping::kChorusShape: return 1 - whole;
        // The third position stands for value 3, so it is folded back to 2; values 0 and 1 pass
        // straight through.
        case FxSwitchMapping::kDistortionMode: return whole == 3 ? 2 : whole;
        case FxSwitchMapping::kSubBassType:
        {
            // Scaling by -3.5 before taking the whole part, cut towards zero, sorts the quarters:
            // 0.25 gives -0.875, whole 0, position 1; 0.5 gives -1.75, whole -1, position 2; 0.75
            // gives -2.625, position 3. Value 1.0 gives -3.5, position 4, which wraps to 0.
            const int position = 1 - VekFxPanel::SwitchPositionFromValue (inIndex, inValue * -3.5f);
            return position == 4 ? 0 : position;
        }
        case FxSwitchMapping::kPlain: break;
    }
    return whole;
}

float VekTableFxPanel::SwitchValueFromPosition (int inIndex, int inPosition) const
{
    switch (layout.mapping)
    {
        case FxSwitchMapping::kChorusShape: return static_cast<float> (1 - inPosition);
        case FxSwitchMapping::kDistortionMode: return inPosition == 2 ? 3.0f : static_cast<float> (inPosition);
        case FxSwitchMapping::kSubBassType:
        {
            // Indexed by position. The full value comes first because position 0 is the one that
            // 1.0 reads back as; the clamp keeps a position outside 0 to 3 from reading past the
            // array.
            constexpr float kValues[4] = { 1.0f, 0.25f, 0.5f, 0.75f };
            return kValues[juce::jlimit (0, 3, inPosition)];
        }
        case FxSwitchMapping::kPlain: break;
    }
    return VekFxPanel::SwitchValueFromPosition (inIndex, inPosition);
}

// --- None ------------------------------------------------------------------------

VekBypassPanel::VekBypassPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, int inType)
    : VekFxPanel (inGui, inListener, inType, "None")
{
    setName ("VekBypassPanel");
    // With no effect there is nothing to mix or preset, but the hot spot stays, so the type menu
    // can still be opened from here.
    dryWet->setVisible (false);
    presetCombo->setVisible (false);
    titleHotSpot->setBounds (25, 4, 114, 17);
}

// --- Delay -----------------------------------------------------------------------

VekDelayPanel::VekDelayPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, const FxPanelLayout& inLayout)
    : VekTableFxPanel (inGui, inListener, inLayout)
{
}

// Searches by parameter index rather than by place in the list, so the table may reorder its
// toggles freely. Returns null when none matches.
VekFxToggleButton* VekDelayPanel::FindToggle (int inIndex) const
{
    for (auto* toggle : toggles)
        if (toggle->GetIndex() == inIndex)
            return toggle;
    return nullptr;
}

namespace {
juce::Component* FindKnob (const std::vector<VekFXKnob*>& inKnobs, int inIndex)
{
    for (auto* knob : inKnobs)
        if (knob->GetIndex() == inIndex)
            return knob;
    return nullptr;
}
// These must agree with the indexes in the row for type 28. The knob lookups are used without a
// null check, so that row has to keep knobs 6 and 7.
constexpr int kDelayLink = 1, kDelayPingPong = 2, kDelayTime2 = 6, kDelayFeedback2 = 7;
} // namespace

// Applies the locks that follow from the current toggle states. It only disables, so it counts on
// the controls being enabled beforehand; enabling again happens in buttonClicked.
void VekDelayPanel::UpdateControlStates()
{
    auto* link = FindToggle (kDelayLink);
    auto* pingPong = FindToggle (kDelayPingPong);
    if (link == nullptr || pingPong == nullptr)
        return;
    // Link takes precedence: if both toggles are on, only ping-pong is locked. Locking both would
    // leave the user no way to switch either off.
    if (link->getToggleState())
    {
        FindKnob (knobs, kDelayTime2)->setEnabled (false);
        FindKnob (knobs, kDelayFeedback2)->setEnabled (false);
        pingPong->setEnabled (false);
    }
    else if (pingPong->getToggleState())
        link->setEnabled (false);
}

// Link and ping-pong exclude each other, and link also locks the second time and feedback knobs.
// The toggle state read here is the one after the click.
void VekDelayPanel::buttonClicked (juce::Button* inButton)
{
    auto* link = FindToggle (kDelayLink);
    auto* pingPong = FindToggle (kDelayPingPong);
    if (inButton == link)
    {
        const bool off = ! link->getToggleState();
        FindKnob (knobs, kDelayTime2)->setEnabled (off);
        FindKnob (knobs, kDelayFeedback2)->setEnabled (off);
        pingPong->setEnabled (off);
    }
    else if (inButton == pingPong)
        link->setEnabled (! pingPong->getToggleState());
    // The panel greys disabled controls in its own paintOverChildren, so it must be redrawn when a
    // lock changes.
    repaint();
    // Every button goes on to the base, including the two handled above, because the shared
    // buttons such as "Save" and "Del" are handled there.
    VekFxPanel::buttonClicked (inButton);
}

// --- Vocal filter ----------------------------------------------------------------

VekVocalFilterPanel::VekVocalFilterPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, const FxPanelLayout& inLayout)
    : VekTableFxPanel (inGui, inListener, inLayout)
{
    pad = std::make_unique<VocalFilterComponentXY> (inGui);
    pad->setTopLeftPosition (183, 24);
    addAndMakeVisible (*pad);
}

// Defined here because deleting the pad through its unique_ptr needs the complete type, which
// vek_effect_xy_pad.h supplies.
VekVocalFilterPanel::~VekVocalFilterPanel() = default;

// Points the pad at the slot this panel now edits; the pad is not among the controls made from the
// table, so it has to be told separately.
void VekVocalFilterPanel::UpdateControlStates() { pad->SetChannel (channel, slot); }

void VekVocalFilterPanel::PaintBackground (juce::Graphics& g)
{
    // The base background goes first so the pad's plane lies on top of it. The pad is a child
    // component and paints after this, over the plane.
    VekFxPanel::PaintBackground (g);
    // The plane the pad shows its dot and vowels in.
    const auto area = pad->getBounds().toFloat().reduced (1.0f);
    g.setColour (PaletteColour (Palette::effectScreenColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (PaletteColour (Palette::effectScreenLineColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

} // namespace CORVANE_ZELKO_NUVO

// The effect edit window in the editor the plug-in opens, on a real
// processor in a real window: a type chosen from a panel's menu plays at
// once without a click or an allocation on the audio thread, "Disable" and
// the effects switch are heard, every effect type has its panel, a control
// of each moves its parameter and the sound follows, presets are saved,
// applied and deleted (built-in ones stay), and the vocal filter's pad
// follows and moves the filter.

#include "../../plugin/editor_sections_fixture.h"
#include "../../support/realtime_counters.h"

#include "engine/program/effect_catalogue.h"
#include "engine/program/program_base.h"
#include "gui/editors/vek_effect_panels.h"
#include "gui/editors/vek_effect_window.h"
#include "gui/editors/vek_effect_xy_pad.h"
#include "gui/views/vek_mixer_view.h"
#include "store/corvane_find_folder.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

namespace fx = effect_catalogue;

// A struck note is held for 40 blocks (58 ms), then released.
constexpr int kNoteBlocks = 40;

struct Effects : Sections
{
    VekMixerView& OpenMixer()
    {
        Open();
        editor->GetContent()->OpenStudioScreen (true, 1);
        EXPECT_TRUE (RunUntil ([&] { return FindVisible<VekMixerView> (*editor) != nullptr; }, 3000));
        RunFor (1100);
        view = FindVisible<VekMixerView> (*editor);
        editor->GetViewport()->setViewPosition (0, editor->GetContent()->GetStudioScreen().getY());
        return *view;
    }
    VekFxEditWindow& ShowChannel (int inChannel)
    {
        view->SelectFx (inChannel, 0);
        EXPECT_TRUE (RunUntil ([&] { return ! view->IsSliding() && view->GetFxWindow().getY() == 217; }, 2000));
        return view->GetFxWindow();
    }
    VekFxPanel& Panel (int inSlot) { return *view->GetFxWindow().GetPanel (inSlot); }
    void ChooseType (int inChannel, int inSlot, int inType)
    {
        view->FxTypeChosen (inChannel, inSlot, inType);
        RunFor (30);
    }
    // The main pair's left side of inBlocks blocks; a note of instrument 1
    // at block inNoteBlock (-1: none).
    // Left, then right.
    std::vector<float> Capture (int inBlocks, int inNoteBlock = 0, int inNote = kTrackNoteBase)
    {
        std::vector<float> out, right;
        for (int b = 0; b < inBlocks; ++b)
        {
            if (b == inNoteBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, inNote, static_cast<juce::uint8> (120)), 0);
            if (b == inNoteBlock + kNoteBlocks)
                midi.addEvent (juce::MidiMessage::noteOff (1, inNote), 0);
            Render();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kBlock);
        }
        Pump (1);
        out.insert (out.end(), right.begin(), right.end());
        return out;
    }
    void Silence (int inBlocks) { Capture (inBlocks, -1); }
    static double Energy (const std::vector<float>& inValues, size_t inFrom, size_t inTo)
    {
        double sum = 0.0;
        for (size_t n = inFrom; n < inTo && n < inValues.size(); ++n)
            sum += static_cast<double> (inValues[n]) * inValues[n];
        return sum;
    }
    static double Difference (const std::vector<float>& inA, const std::vector<float>& inB)
    {
        double sum = 0.0;
        for (size_t n = 0; n < std::min (inA.size(), inB.size()); ++n)
            sum += (static_cast<double> (inA[n]) - inB[n]) * (static_cast<double> (inA[n]) - inB[n]);
        return sum;
    }
    // What a listener tells apart whatever the voice's start phase: loudness,
    // brightness (the energy of the first difference) and the part after the
    // first 0.1 s, in dB.
    // Of a take of both sides (left, then right), with the balance between them.
    static std::array<double, 4> Features (const std::vector<float>& inValues)
    {
        const size_t half = inValues.size() / 2;
        double total = 0.0, bright = 0.0, late = 0.0, left = 0.0;
        for (size_t n = 1; n < inValues.size(); ++n)
        {
            if (n == half)
                continue;
            const double x = inValues[n], d = inValues[n] - inValues[n - 1];
            total += x * x;
            bright += d * d;
            if (n % half >= 4410)
                late += x * x;
            if (n < half)
                left += x * x;
        }
        auto db = [] (double e) { return 10.0 * std::log10 (e + 1e-3); }; // below -30 dB of a note is silence
        return { db (total), db (bright), db (late), db (left) - db (total - left) };
    }
    static double Distance (const std::vector<float>& inA, const std::vector<float>& inB)
    {
        const auto a = Features (inA), b = Features (inB);
        double most = 0.0;
        for (size_t k = 0; k < a.size(); ++k)
            most = std::max (most, std::abs (a[k] - b[k]));
        return most;
    }
    static float LargestStep (const std::vector<float>& inValues, size_t inFrom, size_t inTo)
    {
        float step = 0.0f;
        for (size_t n = std::max<size_t> (inFrom, 1); n < inTo && n < inValues.size(); ++n)
            step = std::max (step, std::abs (inValues[n] - inValues[n - 1]));
        return step;
    }
    juce::File PresetFile (int inType) { return fx_presets::GetPresetFile (inType); }

    VekMixerView* view = nullptr;
};

// 0.5 s at 64-frame blocks.
constexpr int kHalfSecond = 345;

// The tests run as three executables of a few seconds each.
#if VEK_EFFECT_TEST_GROUP == 1
TEST_F (Effects, ATypeChosenFromThePanelMenuPlaysAtOnceWithoutAClickOrAnAllocation)
{
    OpenMixer();
    VekFxEditWindow& window = ShowChannel (0);
    EXPECT_EQ (Panel (0).GetEffectName(), "None");
    EXPECT_FALSE (Panel (0).GetDryWetSlider().isVisible());
    const std::vector<float> dry = Capture (kHalfSecond);
    Silence (kHalfSecond);
    const std::vector<float> dry2 = Capture (kHalfSecond);
    Silence (kHalfSecond);

    // Mid-note, the title menu of slot 0: the track's effect list.
    std::vector<float> before = Capture (20, 0);
    ClickCentre (Panel (0).GetTitleHotSpot());
    ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() != nullptr; }));
    Screenshot (*FindOpenMenu(), "fx_type_menu_track1");
    ASSERT_TRUE (ChooseMenuItem (2)); // "Chorus" (after "-" and "Crush")
    ASSERT_NE (window.GetPanel (0), nullptr);
    EXPECT_EQ (window.GetPanel (0)->GetEffectName(), "Chorus") << "the panel was rebuilt for the new type";
    EXPECT_EQ (window.GetPanel (0)->GetKnobs().size(), 5u);
    EXPECT_EQ (view->GetStrip (0).GetFxButton (0).getButtonText(), "Chorus");
    EXPECT_TRUE (view->GetStrip (0).GetFxButton (0).getToggleState());
    EXPECT_FLOAT_EQ (Get (838), 24.0f - 22.0f);

    // The rest of the note through the new effect: no block of the audio
    // thread allocates or locks, and the step at the switch stays within
    // what the note itself does.
    std::vector<float> after;
    long allocations = 0, locks = 0;
    for (int b = 20; b < 60; ++b)
    {
        if (b == kNoteBlocks)
            midi.addEvent (juce::MidiMessage::noteOff (1, kTrackNoteBase), 0);
        {
            RealtimeCounting counting;
            processor->processBlock (buffer, midi);
            allocations += gAllocations;
            locks += gLocks;
        }
        midi.clear();
        after.insert (after.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    const auto beforeLeftEnd = before.begin() + static_cast<std::ptrdiff_t> (before.size() / 2);
    std::vector<float> joined (beforeLeftEnd - 2 * kBlock, beforeLeftEnd);
    joined.insert (joined.end(), after.begin(), after.begin() + 4 * kBlock);
    EXPECT_LE (LargestStep (joined, 0, joined.size()), 1.2f * LargestStep (dry, 0, dry.size() / 2) + 0.005f) << "no click at the switch";

    // The chorus is heard: its longest delay, all wet, as a user sets them.
    for (auto* knob : window.GetPanel (0)->GetKnobs())
        if (knob->GetIndex() == 4)
            knob->setValue (1.0, juce::sendNotificationSync);
    window.GetPanel (0)->GetDryWetSlider().setValue (1.0, juce::sendNotificationSync);
    Silence (kHalfSecond);
    const std::vector<float> wet = Capture (kHalfSecond);
    EXPECT_GT (Distance (dry, wet), 3.0 * Distance (dry, dry2) + 0.5) << "the chorus is heard";
}

TEST_F (Effects, DisableAndTheEffectsSwitchAreHeard)
{
    OpenMixer();
    auto note = [&] {
        Silence (kHalfSecond / 2);
        return Capture (kHalfSecond / 2);
    };
    const auto dry = note(), dry2 = note();
    ChooseType (0, 0, 23); // a hard bit crusher
    VekFxEditWindow& window = ShowChannel (0);
    Panel (0).GetKnobs()[0]->setValue (0.0, juce::sendNotificationSync);
    Panel (0).GetDryWetSlider().setValue (1.0, juce::sendNotificationSync);
    note();
    const auto crushed = note();
    const double spread = Distance (dry, dry2) + 0.5;
    ASSERT_GT (Distance (dry, crushed), 3.0 * spread) << "the crusher is heard";
    const int base = fx::GetEffectParamIdBase (0, 0, true);

    ClickCentre (Panel (0).GetDisableToggle()); // off: the slot is bypassed
    RunFor (30);
    EXPECT_FLOAT_EQ (Get (base + 10), 1.0f);
    EXPECT_FALSE (view->GetStrip (0).GetFxButton (0).getToggleState()) << "the strip follows";
    EXPECT_LT (Distance (dry, note()), spread) << "disabled: the dry sound";

    ClickCentre (Panel (0).GetDisableToggle());
    RunFor (30);
    EXPECT_FLOAT_EQ (Get (base + 10), 0.0f);
    EXPECT_GT (Distance (dry, note()), 3.0 * spread) << "enabled again";

    ClickCentre (window.GetEffectsSwitch());
    RunFor (30);
    EXPECT_FLOAT_EQ (Get (3798), 1.0f);
    EXPECT_LT (Distance (dry, note()), spread) << "all insert effects off";
    ClickCentre (window.GetEffectsSwitch());
    RunFor (30);
    EXPECT_GT (Distance (dry, note()), 3.0 * spread);

    // The strip's bypass reaches the panel of a track at once.
    Set (base + 10, 1.0f);
    RunFor (30);
    EXPECT_FALSE (Panel (0).GetDisableToggle().getToggleState());
}

#endif

// Where a type may sit: a track's first slot, or the master's for the two
// reverbs only the returns and the master offer.
[[maybe_unused]] int ChannelFor (int inType) { return fx::IsEffectTypeExcluded (inType, 0) ? 18 : 0; }

#if VEK_EFFECT_TEST_GROUP == 2
TEST_F (Effects, EveryEffectTypeHasItsPanel)
{
    OpenMixer();
    ShowChannel (0);
    const auto types = GetFxPanelTypes();
    EXPECT_EQ (types.size(), 20u);
    const int columns = 3;
    juce::Image sheet (juce::Image::ARGB, columns * (kFxPanelWidth + 4), ((static_cast<int> (types.size()) + columns) / columns) * (kFxPanelHeight + 4), true);
    juce::Graphics g (sheet);
    int shown = 0;
    for (int type : types)
    {
        const int channel = ChannelFor (type);
        ChooseType (channel, 0, type);
        view->SelectFx (channel, 0);
        RunFor (20);
        VekFxPanel& panel = Panel (0);
        EXPECT_EQ (panel.GetType(), type);
        EXPECT_EQ (panel.GetEffectName(), GetFxPanelName (type));
        EXPECT_EQ (panel.getWidth(), kFxPanelWidth);
        EXPECT_EQ (panel.getHeight(), kFxPanelHeight);
        const auto* layout = FindFxPanelLayout (type);
        ASSERT_NE (layout, nullptr);
        EXPECT_EQ (panel.GetKnobs().size() + panel.GetSliders().size() + panel.GetToggles().size() + panel.GetSwitches().size(),
                   layout->controls.size());
        for (juce::Component* control : panel.getChildren())
            if (control->isVisible())
            {
                EXPECT_TRUE (panel.getLocalBounds().intersects (control->getBounds())) << type;
            }
        const auto image = Screenshot (panel, "fx_panel_" + juce::String (type));
        g.drawImageAt (image, (shown % columns) * (kFxPanelWidth + 4), (shown / columns) * (kFxPanelHeight + 4));
        ++shown;
    }
    // The types without controls of their own, and the bypass, show "None".
    for (int type : { 22, 29, 93, 7 })
    {
        auto panel = CreateFxPanel (type, editor->GetCore(), view);
        EXPECT_NE (dynamic_cast<VekBypassPanel*> (panel.get()), nullptr);
        EXPECT_EQ (panel->GetEffectName(), "None");
    }
    juce::FileOutputStream out (GetScreenshotFolder().getChildFile ("fx_panels_all.png"));
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (sheet, out);
}

#endif

#if VEK_EFFECT_TEST_GROUP == 4
// A track's effect knob also follows the slot's motion lane. The engine
// answers an edit with both the parameter and the lane: a knob dragged by
// hand keeps its new value whatever echo comes while it is held, the engine
// ends the gesture on that value, and the lane the engine plays still moves
// the knob once the hand has let go.
TEST_F (Effects, ADraggedTrackEffectKnobKeepsItsValueAndFollowsPlayedMotion)
{
    OpenMixer();
    ChooseType (0, 0, 24); // chorus
    ShowChannel (0);
    RunFor (60);
    VekFXKnob* knob = nullptr;
    for (auto* k : Panel (0).GetKnobs())
        if (k->GetIndex() == 4)
            knob = k;
    ASSERT_NE (knob, nullptr);
    const int id = fx::GetEffectParamIdBase (0, 0, true) + 4;
    const int lane = fx::GetEffectAltParamIdBase (0, 0) + 4;
    const float before = Get (id);

    const juce::Point<int> centre = knob->getLocalBounds().getCentre();
    PressAt (*knob, centre);
    for (int dy = 10; dy <= 100; dy += 10)
    {
        DragTo (*knob, centre.translated (0, -dy));
        RunFor (10);
    }
    const double dragged = knob->getValue();
    ASSERT_GT (std::abs (dragged - before), 0.2) << "the drag moved the knob";
    // Echoes of the value before the edit while the hand holds the knob.
    editor->GetCore()->NotifyParameterChanged (lane, before, false);
    editor->GetCore()->NotifyParameterChanged (id, before, false);
    RunFor (60);
    EXPECT_NEAR (knob->getValue(), dragged, 1e-3) << "an echo does not move a held knob";
    ReleaseAt (*knob, centre.translated (0, -100));
    RunFor (300);
    EXPECT_NEAR (knob->getValue(), dragged, 1e-3) << "the knob keeps the edit";
    EXPECT_NEAR (Get (id), dragged, 1e-3) << "the engine keeps the edit";
    EXPECT_NEAR (Get (lane), dragged, 1e-3) << "the lane starts from the edit";
    Screenshot (Panel (0), "fx_knob_after_drag");

    // The lane the engine plays moves the knob, and the parameter's own
    // value is left as edited.
    editor->GetCore()->NotifyParameterChanged (lane, 0.25f, false);
    RunFor (60);
    EXPECT_NEAR (knob->getValue(), 0.25, 1e-3) << "played motion moves the knob";
    EXPECT_NEAR (Get (id), dragged, 1e-3);
}
#endif

struct ControlCase
{
    int type;
    int index;
    float low, high;
};

#if VEK_EFFECT_TEST_GROUP == 3
TEST_F (Effects, AControlOfEveryTypeMovesItsParameterAndTheSoundFollows)
{
    // One control per type (the delay's time and feedback, the plate's size
    // and damping), set to two far-apart values.
    const ControlCase cases[] = {
        { 23, 0, 0.0f, 1.0f }, { 24, 4, 0.0f, 1.0f }, { 28, 4, 0.0f, 0.9f }, { 28, 3, 0.05f, 0.3f }, { 32, 1, 0.0f, 1.0f }, { 34, 1, 0.0f, 1.0f }, { 40, 1, 0.0f, 1.0f }, { 63, 5, 0.0f, 1.0f }, { 88, 1, 0.0f, 1.0f },
        { 89, 1, 0.0f, 1.0f }, { 90, 0, 0.0f, 1.0f }, { 91, 2, 0.0f, 1.0f }, { 92, 1, 0.0f, 1.0f }, { 94, 2, 0.0f, 1.0f },
        { 95, 0, 0.0f, 1.0f }, { 96, 3, 0.0f, 1.0f }, { 97, 7, 0.0f, 1.0f }, { 98, 2, 0.0f, 1.0f }, { 99, 0, 0.0f, 1.0f },
        { 10, 4, 0.05f, 0.95f }, { 30, 2, 0.0f, 1.0f }, { 30, 0, 0.1f, 1.0f }, // the master's reverbs last: their tails are long
    };
    OpenMixer();
    ShowChannel (0);
    for (const auto& c : cases)
    {
        const int channel = ChannelFor (c.type);
        const int id = fx::GetEffectParamIdBase (channel, 0, true) + c.index;
        // Each take starts from a fresh instance of the effect (its LFOs and
        // lines at rest), all wet, with only the control moved.
        auto play = [&] (float inValue) {
            ChooseType (channel, 0, c.type);
            view->SelectFx (channel, 0);
            RunFor (20);
            VekFxPanel& panel = Panel (0);
            EXPECT_EQ (panel.GetType(), c.type);
            juce::Slider* control = nullptr;
            for (auto* knob : panel.GetKnobs())
                if (knob->GetIndex() == c.index)
                    control = knob;
            for (auto* slider : panel.GetSliders())
                if (slider->GetIndex() == c.index)
                    control = slider;
            EXPECT_NE (control, nullptr) << c.type;
            if (control == nullptr)
                return std::vector<float>();
            panel.GetDryWetSlider().setValue (1.0, juce::sendNotificationSync);
            control->setValue (inValue, juce::sendNotificationSync);
            EXPECT_NEAR (Get (id), inValue, 1e-3) << c.type;
            // A delay chosen afresh keeps its lines silent until it has written
            // through them once (96000 frames), so its take starts after that.
            Silence (c.type == 28 ? 96000 / kBlock + kHalfSecond : kHalfSecond);
            return Capture (kHalfSecond);
        };
        if (&c == &cases[0])
            play (c.high); // the first effect the engine builds settles once
        const auto low1 = play (c.low), high = play (c.high), low2 = play (c.low);
        const double moved = Distance (low1, high), still = Distance (low1, low2);
        EXPECT_GT (moved, 3.0 * still + 0.5) << "type " << c.type << ": the sound follows parameter " << c.index;
        ChooseType (channel, 0, 22); // the next type plays without this one's tail
    }
}

#endif

#if VEK_EFFECT_TEST_GROUP == 2
TEST_F (Effects, PresetsAreSavedAppliedAndDeletedAndBuiltInOnesStay)
{
    OpenMixer();
    ChooseType (0, 0, 28);
    ShowChannel (0);
    VekFxPanel& panel = Panel (0);
    CorvanePreset* project = editor->GetContent()->GetPreset();
    ASSERT_NE (project, nullptr);

    // Built in: listed, read-only.
    panel.FillPresetList();
    EXPECT_GE (panel.GetPresetCombo().getNumItems(), 5);
    EXPECT_FALSE (panel.DeletePreset ("Classic_Ping-Pong"));
    EXPECT_TRUE (fx_presets::IsNameUsed (28, "Classic_Ping-Pong"));

    // Save as: a new name goes to the type's file.
    ClickCentre (panel.GetSaveButton());
    ASSERT_TRUE (panel.GetSaveAsPanel().isVisible());
    Screenshot (panel, "fx_preset_save_as");
    panel.GetSaveAsPanel().GetNameEditor().setText ("My Echo");
    ClickCentre (panel.GetSaveAsPanel().GetOkButton());
    EXPECT_FALSE (panel.GetSaveAsPanel().isVisible());
    EXPECT_EQ (panel.GetPresetCombo().getText(), "My Echo");
    const juce::File file = PresetFile (28);
    EXPECT_EQ (file.getFileName(), "presets.fx28");
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ZelkoFxPresets"));
    ASSERT_EQ (xml->getNumChildElements(), 1) << "built-in presets are not written";
    auto* saved = xml->getChildElement (0);
    EXPECT_EQ (saved->getStringAttribute ("value"), "My Echo");
    EXPECT_EQ (saved->getStringAttribute ("factory"), "0");
    ASSERT_EQ (saved->getNumChildElements(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (saved->getChildElement (i)->getIntAttribute ("kind"), i < 5 ? 0 : 1);

    // A used name, a blank name.
    for (auto [name, title] : { std::pair<const char*, juce::String> { "My Echo", kPresetNameUsedText },
                                { "Classic_Ping-Pong", kPresetNameUsedText }, { "   ", kEnterValidNameText } })
    {
        ClickCentre (panel.GetSaveButton());
        panel.GetSaveAsPanel().GetNameEditor().setText (name);
        ClickCentre (panel.GetSaveAsPanel().GetOkButton());
        EXPECT_TRUE (panel.GetSaveAsPanel().isVisible()) << name;
        ClickCentre (panel.GetSaveAsPanel().GetCancelButton());
    }

    // Another instance wrote a preset meanwhile: saving keeps it.
    {
        std::vector<FxPreset> onDisk;
        ASSERT_TRUE (fx_presets::ReadPresetFile (file, onDisk));
        FxPreset other;
        other.name = "Other Instance";
        other.params.push_back ({ 0.25f, kFxPresetKnob, 3 });
        onDisk.push_back (other);
        ASSERT_TRUE (fx_presets::WritePresetFile (file, onDisk));
    }
    ClickCentre (panel.GetSaveButton());
    panel.GetSaveAsPanel().GetNameEditor().setText ("Second");
    ClickCentre (panel.GetSaveAsPanel().GetOkButton());
    std::vector<FxPreset> merged;
    ASSERT_TRUE (fx_presets::ReadPresetFile (file, merged));
    ASSERT_EQ (merged.size(), 3u);
    EXPECT_EQ (merged[0].name, "My Echo");
    EXPECT_EQ (merged[1].name, "Other Instance");
    EXPECT_EQ (merged[2].name, "Second");

    // A user change marks the slot modified; applying a preset restores its values.
    const int base = fx::GetEffectParamIdBase (0, 0, true);
    const float savedTime1 = Get (base + 3);
    auto* time1 = panel.GetKnobs()[0];
    ASSERT_EQ (time1->GetIndex(), 3);
    PressAt (*time1, { 17, 17 });
    DragTo (*time1, { 17, 40 });
    ReleaseAt (*time1, { 17, 40 });
    RunFor (30);
    EXPECT_NE (Get (base + 3), savedTime1);
    EXPECT_EQ (project->GetAttribute ("Track_0_FX_0_PresetModified"), "True");
    EXPECT_EQ (panel.GetPresetCombo().getText(), "Select Preset");
    panel.ApplyPresetByName ("My Echo");
    RunFor (30);
    EXPECT_NEAR (Get (base + 3), savedTime1, 1e-3);
    EXPECT_EQ (project->GetAttribute ("Track_0_FX_0_PresetModified"), "False");
    EXPECT_EQ (project->GetAttribute ("Track_0_FX_0_PresetNum"), juce::String (panel.GetPresetCombo().getSelectedId()));

    // The built-in ping-pong: its knobs and toggles, and the link interplay.
    panel.ApplyPresetByName ("Classic_Ping-Pong");
    RunFor (30);
    EXPECT_NEAR (Get (base + 3), 0.58f, 1e-3);
    EXPECT_NEAR (Get (base + 7), 0.388f, 1e-3);
    EXPECT_FLOAT_EQ (Get (base + 0), 1.0f);
    EXPECT_FLOAT_EQ (Get (base + 1), 0.0f);
    EXPECT_FLOAT_EQ (Get (base + 2), 1.0f);
    EXPECT_FALSE (static_cast<VekDelayPanel&> (panel).FindToggle (1)->isEnabled()) << "ping-pong greys the link";
    Screenshot (panel, "fx_preset_applied_ping_pong");

    // Delete: gone from the file, the other instance's stays.
    EXPECT_TRUE (panel.DeletePreset ("My Echo"));
    merged.clear();
    ASSERT_TRUE (fx_presets::ReadPresetFile (file, merged));
    ASSERT_EQ (merged.size(), 2u);
    EXPECT_EQ (merged[0].name, "Other Instance");
    EXPECT_FALSE (panel.DeletePreset ("Select Preset")) << "no preset bears that name";

    // A distortion preset at switch position 2 writes 3.
    ChooseType (0, 1, 32);
    view->SelectFx (0, 0);
    RunFor (20);
    Panel (1).ApplyPresetByName ("Tube_Drive_01");
    RunFor (30);
    EXPECT_FLOAT_EQ (Get (fx::GetEffectParamIdBase (0, 1, true)), 3.0f);
    EXPECT_EQ (Panel (1).GetSwitches()[0]->GetPosition(), 2);
}

#endif

#if VEK_EFFECT_TEST_GROUP == 3
TEST_F (Effects, TheVocalFilterPadFollowsTheEngineAndMovesTheFilter)
{
    OpenMixer();
    ChooseType (2, 1, 98);
    ShowChannel (2);
    auto* panel = dynamic_cast<VekVocalFilterPanel*> (&Panel (1));
    ASSERT_NE (panel, nullptr);
    VocalFilterComponentXY& pad = panel->GetPad();
    auto post = [&] (int inProgram, int inSlot, float inX, float inY) {
        KernelMessage record {};
        record.words[1] = 25;
        record.words[2] = inProgram | inSlot << 8;
        std::memcpy (&record.words[3], &inX, 4);
        std::memcpy (&record.words[4], &inY, 4);
        auto* message = new ZuKernelMessage (record, 4);
        editor->GetCore()->SendKernelMessage (kVocalFilterPositionEvent, &message);
    };
    post (3, 1, 0.25f, 0.6f); // track 3's second effect
    EXPECT_FLOAT_EQ (pad.GetPosition().x, 0.25f);
    EXPECT_FLOAT_EQ (pad.GetPosition().y, 0.6f);
    post (0, 2, 0.9f, 0.9f); // return 1: another slot
    post (3, 1, -0.1f, 0.5f); // below 0: ignored
    EXPECT_FLOAT_EQ (pad.GetPosition().x, 0.25f);

    const int base = fx::GetEffectParamIdBase (2, 1, true), second = fx::GetEffectParamIdBase (2, 1, false);
    PressAt (pad, { 30, 30 });
    DragTo (pad, { 67, 49 });
    EXPECT_NEAR (Get (base + 3), 60.0f / 121.0f, 1e-5);
    EXPECT_NEAR (Get (base + 4), 60.0f / 121.0f, 1e-5);
    DragTo (pad, { 67, 0 });
    EXPECT_NEAR (Get (base + 4), 18.0f / 121.0f, 1e-5) << "the top edge";
    DragTo (pad, { 200, 98 });
    EXPECT_NEAR (Get (base + 3), 1.0f, 1e-5);
    EXPECT_NEAR (Get (base + 4), 103.0f / 121.0f, 1e-5) << "the bottom edge";
    ReleaseAt (pad, { 200, 98 });
    EXPECT_EQ (editor->GetContent()->GetPreset()->GetAttribute ("Track_2_FX_1_PresetModified"), "True");

    // A vowel marker drags inside the pad and writes its place.
    VocalFilterVowelComponent& vowelA = pad.GetVowel (0);
    const auto start = vowelA.getBounds().getCentre();
    PressAt (pad, start);
    DragTo (pad, { -40, -40 });
    ReleaseAt (pad, { -40, -40 });
    EXPECT_EQ (vowelA.getPosition(), juce::Point<int> (0, 0)) << "the marker stays inside";
    EXPECT_NEAR (Get (second + 0), 0.0f, 1e-5);
    EXPECT_NEAR (Get (second + 1), 18.0f / 121.0f, 1e-5);
    Set (second + 2, 0.5f);
    Set (second + 3, 0.5f);
    pad.SetChannel (2, 1);
    EXPECT_EQ (pad.GetVowel (1).getPosition(), juce::Point<int> (60, 42));
    Screenshot (*panel, "fx_vocal_filter_pad");

    // The filter's position is heard: a far x sounds otherwise than a near
    // one (each take from a fresh filter, all wet).
    auto play = [&] (int inX) {
        ChooseType (0, 0, 98);
        view->SelectFx (0, 0);
        RunFor (20);
        Panel (0).GetDryWetSlider().setValue (1.0, juce::sendNotificationSync);
        auto& pad0 = static_cast<VekVocalFilterPanel&> (Panel (0)).GetPad();
        PressAt (pad0, { 60, 50 });
        DragTo (pad0, { inX, 50 });
        ReleaseAt (pad0, { inX, 50 });
        Silence (kHalfSecond);
        return Capture (kHalfSecond);
    };
    const auto near1 = play (10), far = play (125), near2 = play (10);
    EXPECT_GT (Distance (near1, far), 3.0 * Distance (near1, near2) + 0.5);
}

#endif

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

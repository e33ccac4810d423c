// The mixer page in the editor the plug-in opens, on a real processor in a
// real window: its 19 strips meter what the engine plays, a click selects an
// instrument, the output menu routes it, the effect window slides over the
// strips and the effects switch turns every insert effect off and on.

#include "../../plugin/editor_sections_fixture.h"

#include "engine/program/program_base.h"
#include "gui/editor/vek_main_window_body.h"
#include "gui/views/vek_mixer_view.h"
#include "services/zu_gui_message.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct Mixer : Sections
{
    VekMixerView& OpenMixer()
    {
        Open();
        editor->GetContent()->OpenStudioScreen (true, 1);
        EXPECT_TRUE (RunUntil ([&] { return FindVisible<VekMixerView> (*editor) != nullptr; }, 3000));
        RunFor (1100); // the screen's slide
        auto& view = *FindVisible<VekMixerView> (*editor);
        // The studio screen lies below the controller: scroll it into view.
        const auto& screen = editor->GetContent()->GetStudioScreen();
        editor->GetViewport()->setViewPosition (0, screen.getY());
        RunFor (50);
        return view;
    }
    // Every instrument struck now and then while the message loop runs.
    void PlayFor (int inMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        int block = 0;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (block++ % 60 == 0)
                for (int t = 0; t < 16; ++t)
                    midi.addEvent (juce::MidiMessage::noteOn (1, kTrackNoteBase + t, static_cast<juce::uint8> (120)), 0);
            Render();
            Pump (2);
        }
    }
    bool WindowSettled (VekMixerView& inView, int inY)
    {
        return RunUntil ([&] { return ! inView.IsSliding() && inView.GetFxWindow().getY() == inY; }, 2000);
    }
};

TEST_F (Mixer, NineteenStripsMeterWhatThePlugInPlaysAndStopTheirClockWhenHidden)
{
    VekMixerView& view = OpenMixer();
    EXPECT_EQ (view.GetStrip (0).GetTopLabel().getText(), "1");
    EXPECT_EQ (view.GetStrip (15).GetTopLabel().getText(), "16");
    EXPECT_EQ (view.GetStrip (16).GetTopLabel().getText(), "Return 1");
    EXPECT_EQ (view.GetStrip (17).GetBottomLabel().getText(), "Return 2");
    EXPECT_EQ (view.GetStrip (18).GetTopLabel().getText(), "Master");
    EXPECT_EQ (view.GetStrip (0).GetFxSlotCount(), 2);
    EXPECT_EQ (view.GetStrip (16).GetFxSlotCount(), 1);
    EXPECT_EQ (view.GetStrip (16).GetFxButton (0).getButtonText(), "-");
    EXPECT_EQ (view.GetStrip (5).getX(), 5 + 38 * 5);
    EXPECT_EQ (view.GetStrip (18).getX(), 709);
    EXPECT_TRUE (view.GetStrip (3).GetMuteButton().isVisible());
    EXPECT_FALSE (view.GetStrip (18).GetMuteButton().isVisible());

    PlayFor (700);
    EXPECT_GT (view.GetStrip (0).GetMeter (0).GetLevel(), 0.2f) << "instrument 1 meters its note";
    EXPECT_GT (view.GetStrip (18).GetMeter (1).GetLevel(), 0.2f) << "the master meters the mix";
    EXPECT_TRUE (view.IsMeterClockRunning());
    Screenshot (*editor, "mixer_page_playing");
    Screenshot (view, "mixer_view_playing");

    // Another page: the meter clock stops though the engine still plays.
    editor->GetContent()->OpenStudioScreen (true, 3);
    PlayFor (400);
    EXPECT_FALSE (view.isShowing());
    EXPECT_FALSE (view.IsMeterClockRunning());
}

TEST_F (Mixer, AStripClickSelectsItsInstrumentAndTheOutputMenuRoutesIt)
{
    VekMixerView& view = OpenMixer();
    auto& strip = static_cast<VekInstrumentSlice&> (view.GetStrip (3));
    Click (strip, { 17, 120 });
    RunFor (100);
    EXPECT_EQ (static_cast<int> (Get (3116) * 15.0f + 0.5f), 3);
    EXPECT_TRUE (strip.IsSelected());
    EXPECT_FALSE (view.GetStrip (0).IsSelected());
    EXPECT_EQ (strip.GetTopLabel().findColour (juce::Label::textColourId), juce::Colour (0xffff9900u));
    // The first instrument reads back as 0, not below.
    Click (view.GetStrip (0), { 17, 120 });
    RunFor (100);
    EXPECT_FLOAT_EQ (Get (3116), 0.0f);
    EXPECT_TRUE (view.GetStrip (0).IsSelected());

    EXPECT_EQ (strip.GetOutputButton().getButtonText(), "Master");
    EXPECT_FALSE (strip.GetOutputButton().getToggleState());
    ClickCentre (strip.GetOutputButton());
    ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() != nullptr; }));
    Screenshot (*FindOpenMenu(), "mixer_output_menu");
    ASSERT_TRUE (ChooseMenuItem (1)); // "Out 2"
    RunFor (100);
    EXPECT_FLOAT_EQ (Get (1735 + 3), 1.0f);
    EXPECT_EQ (strip.GetOutputButton().getButtonText(), "Out 2");
    EXPECT_TRUE (strip.GetOutputButton().getToggleState());
    Screenshot (*editor, "mixer_selected_and_routed");
}

TEST_F (Mixer, TheEffectWindowSlidesOverTheStripsAndTheEffectsSwitchDarkensEverySlot)
{
    VekMixerView& view = OpenMixer();
    // Instrument 5 gets a delay in its first slot through the command layer.
    view.FxTypeChosen (4, 0, 28);
    RunFor (100);
    VekFXButton& button = view.GetStrip (4).GetFxButton (0);
    EXPECT_EQ (button.getButtonText(), "Delay");
    EXPECT_TRUE (button.getToggleState());
    EXPECT_FALSE (view.GetStrip (4).GetFxButton (1).getToggleState()) << "an empty slot is never lit";

    ClickCentre (button);
    ASSERT_TRUE (WindowSettled (view, 217));
    VekFxEditWindow& window = view.GetFxWindow();
    EXPECT_EQ (window.GetTitle (0), "TRACK 5 - FX 1");
    EXPECT_EQ (window.GetTitle (1), "TRACK 5 - FX 2");
    EXPECT_FALSE (view.GetStrip (4).GetMeter (0).isVisible());
    EXPECT_FALSE (view.GetStrip (4).GetVolumeSlider().isVisible());
    EXPECT_FALSE (view.GetStrip (4).GetMuteButton().isVisible());
    EXPECT_TRUE (view.GetStrip (4).GetFxButton (0).isVisible());
    ASSERT_NE (window.GetPanel (0), nullptr);
    EXPECT_EQ (window.GetPanel (0)->GetEffectName(), "Delay");

    // A meter event while the window is shown changes no meter.
    const float before = view.GetStrip (0).GetMeter (0).GetLevel();
    KernelMessage record {};
    record.words[1] = 5971;
    record.words[2] = 0x7F7F1010; // pair 0 at +16 dB
    auto* message = new ZuKernelMessage (record, 12);
    editor->GetCore()->SendKernelMessage (kMeterKernelEvent, &message);
    EXPECT_EQ (view.GetStrip (0).GetMeter (0).GetLevel(), before);
    Screenshot (*editor, "mixer_fx_window_track5");

    // The effects switch: every insert effect off, then on again.
    ClickCentre (window.GetEffectsSwitch());
    RunFor (100);
    EXPECT_FLOAT_EQ (Get (3798), 1.0f);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (window.GetPanel (0)->isEnabled());
    Screenshot (*editor, "mixer_fx_window_effects_off");
    ClickCentre (window.GetEffectsSwitch());
    RunFor (100);
    EXPECT_FLOAT_EQ (Get (3798), 0.0f);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_FALSE (view.GetStrip (4).GetFxButton (1).getToggleState());
    EXPECT_TRUE (window.GetPanel (0)->isEnabled());

    // The return strips open both returns; the hide icon slides the window out.
    ClickCentre (view.GetStrip (17).GetFxButton (0));
    RunFor (100);
    EXPECT_EQ (window.GetChannel(), 16);
    EXPECT_EQ (window.GetTitle (0), "RETURN 1 - FX");
    EXPECT_EQ (window.GetTitle (1), "RETURN 2 - FX");
    MouseMove (window, { 300, 15 });
    RunFor (50);
    EXPECT_TRUE (window.IsHideIconLit());
    MouseMove (window, { 300, 80 });
    RunFor (50);
    EXPECT_FALSE (window.IsHideIconLit());
    MouseMove (window, { 300, 15 });
    Click (window, { 300, 15 });
    ASSERT_TRUE (WindowSettled (view, view.getHeight()));
    RunFor (100);
    EXPECT_TRUE (view.GetStrip (4).GetMeter (0).isVisible());
    EXPECT_TRUE (view.GetStrip (4).GetVolumeSlider().isVisible());
    EXPECT_TRUE (view.GetStrip (4).GetMuteButton().isVisible());
    editor->GetCore()->SendKernelMessage (kMeterKernelEvent, &(message = new ZuKernelMessage (record, 12)));
    EXPECT_GT (view.GetStrip (0).GetMeter (0).GetLevel(), 0.9f) << "meters come back after the slide";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The controller replica's live pads, sequencer section and step strip in
// the plug-in's own editor, on a real processor, in a real window, in both
// controller layouts: touches drive the pads' effects by their mapping, the
// steps and arrows act on the engine and every light follows it. Each
// section leaves a screenshot.

#include "editor_sections_fixture.h"

#include "gui/editor/vek_pattern_file_helper.h"

#include <tuple>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

TEST_F (Sections, ALivePadTouchDrivesItsEffectByTheMappingAndTheOverlayFollowsTheType)
{
    auto& panel = Open();
    auto* live = dynamic_cast<VekZelkoLivePadSection*> (panel.GetSection (VekMainPanel::kLivePad));
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->getBounds(), juce::Rectangle<int> (53, 161, 287, 112));
    auto& area = live->GetArea();
    EXPECT_EQ (area.getBounds(), juce::Rectangle<int> (43, 20, 129, 76));
    EXPECT_EQ (live->GetCurrentMode(), 0);

    // Filter pad: a drag to the top-right corner opens the filter at full
    // resonance, inside one host gesture per host parameter.
    GestureCounter cutoff;
    processor->getParameters()[3]->addListener (&cutoff);
    PressAt (area, { 20, 50 });
    for (int i = 1; i <= 6; ++i)
        DragTo (area, { 20 + 20 * i, 50 - 10 * i });
    DragTo (area, { 200, -20 });
    RunFor (30);
    ReleaseAt (area, { 200, -20 });
    RunUntil ([&] { return cutoff.ends > 0; }, 20000); // the gesture closes once the host has heard its last value
    processor->getParameters()[3]->removeListener (&cutoff);
    EXPECT_FLOAT_EQ (Get (3), 1.0f);
    EXPECT_FLOAT_EQ (Get (4), 1.0f);
    EXPECT_EQ (cutoff.begins, 1);
    EXPECT_EQ (cutoff.ends, 1);
    EXPECT_EQ (Get (6), 1.0f) << "a touch-mode release disengages the filter";
    Screenshot (*live, "section_live_pad_zelko_filter");

    // Latched through the pad's right-click menu, a release leaves the
    // filter engaged.
    ClickWith (*live->GetPadButton (0), live->GetPadButton (0)->getLocalBounds().getCentre(), Right());
    ASSERT_TRUE (RunUntil ([] { return FindOpenMenu() != nullptr; }));
    ASSERT_TRUE (ChooseMenuItem (0)); // "Latch"
    ASSERT_TRUE (RunUntil ([&] { return Get (3845) == 1.0f; }));
    RunFor (30);
    EXPECT_TRUE (live->GetEdit().IsLatchOn());
    const float engaged = Get (6);
    Click (area, { 60, 30 });
    RunFor (40);
    EXPECT_EQ (Get (6), engaged) << "a latched pad stays as it is at the release";
    // A click on the latched pad unlatches it.
    ClickCentre (*live->GetPadButton (0));
    ASSERT_TRUE (RunUntil ([&] { return Get (3845) == 0.0f; }));
    // In select mode a click on a pad in touch mode only latches it.
    Set (3124, 1.0f);
    RunFor (20);
    ClickCentre (*live->GetPadButton (2));
    ASSERT_TRUE (RunUntil ([&] { return Get (3847) == 1.0f; }));
    EXPECT_EQ (live->GetCurrentMode(), 0);
    Set (3124, 0.0f);
    Set (3847, 0.0f);
    RunFor (30);

    // The trail's colour follows the filter type: the OB filters are the
    // plain ones made brighter.
    Set (5, 3.0f / 7.0f);
    RunFor (30);
    const juce::Colour plain (kLivePadFilterColours[0]);
    EXPECT_EQ (area.GetTrailColour().getRed(), 255);
    EXPECT_GT (area.GetTrailColour().getBlue(), plain.getBlue());

    // Slicer pad: selected by a click; the lower-left cell is the sixth.
    ClickCentre (*live->GetPadButton (1));
    RunFor (40);
    EXPECT_EQ (live->GetCurrentMode(), 1);
    EXPECT_EQ (Get (3863), 1.0f);
    Click (area, { 10, 60 });
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (109), 1.0f);
    Click (area, { 10, 10 });
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (109), 0.0f);
    Click (area, { 128, 10 });
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (109), 2.0f / 5.0f) << "x at the right edge is the third column";
    Screenshot (*live, "section_live_pad_zelko_slicer");

    // A second click cycles the slicer effect: Repeat, then Tape.
    Set (111, 0.0f);
    RunFor (30);
    ClickCentre (*live->GetPadButton (1));
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (111), 1.0f / 32.0f);

    // Holding the slicer pad shows its types; a drag into the lower row's
    // second cell picks "Mix".
    auto& slicer = *live->GetPadButton (1);
    const auto start = slicer.getLocalBounds().getCentre();
    PressAt (slicer, start);
    RunFor (30);
    EXPECT_EQ (live->GetHeldPad(), 1);
    const auto cell = slicer.getLocalPoint (&area, juce::Point<int> (129 * 3 / 8, 76 * 3 / 4));
    DragTo (slicer, cell);
    RunFor (30);
    Screenshot (*live, "section_live_pad_zelko_types");
    ReleaseAt (slicer, cell);
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (111), 16.0f / 32.0f);
    EXPECT_EQ (Get (3840), -1.0f);

    // Roller with its first effect: the rate follows x (8 at the right edge).
    ClickCentre (*live->GetPadButton (2));
    RunFor (40);
    EXPECT_EQ (live->GetCurrentMode(), 2);
    Set (3839, 0.0f);
    RunFor (30);
    Click (area, { 128, 10 });
    RunFor (40);
    EXPECT_EQ (Get (3150), 8.0f);
    Click (area, { 12, 10 });
    RunFor (40);
    EXPECT_EQ (Get (3150), 1.0f);
    Screenshot (*live, "section_live_pad_zelko_roller");

    // The controller's pad lights.
    Light (41, true);
    EXPECT_TRUE (live->GetPadButton (0)->getToggleState());

    // Once the trail has faded nothing repaints until the next touch.
    RunFor (2800);
    EXPECT_FALSE (area.isTimerRunning());
    EXPECT_FALSE (live->isTimerRunning());
}

TEST_F (Sections, TheSmallerControllersSixLivePadsDriveTheCurrentInstrument)
{
    auto& panel = Open (1);
    auto* live = dynamic_cast<VekTovikLivePadSection*> (panel.GetSection (VekMainPanel::kLivePad));
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->getBounds(), juce::Rectangle<int> (244, 100, 366, 2 * (111 / 2) + 29));
    ASSERT_NE (live->GetPadButton (5), nullptr);
    Screenshot (*live, "section_live_pad_tovik");
    // A pad of the instrument is selected through the selected-pad parameter.
    Set (3863, 4.0f);
    RunFor (40);
    EXPECT_EQ (live->GetCurrentMode(), 4);
    Click (live->GetArea(), { live->GetArea().getWidth() - 1, 0 });
    RunFor (40);
    EXPECT_NEAR (Get (3121), 1.0f, 0.01f);
    EXPECT_NEAR (Get (3122), 1.0f, 0.01f);
    Screenshot (*live, "section_live_pad_tovik_sends");
}


TEST_F (Sections, TheSequencerSectionAndStepStripMirrorTheEngine)
{
    auto& panel = Open();
    auto* sequencer = dynamic_cast<VekSequencerSection*> (panel.GetSection (VekMainPanel::kSequencerSection));
    ASSERT_NE (sequencer, nullptr);
    auto* strip = dynamic_cast<VekSeqSectionStepComp*> (panel.GetStepStrip());
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (sequencer->GetStepStrip(), strip);
    EXPECT_EQ (sequencer->getBounds(), juce::Rectangle<int> (360, 94, 260, 70));
    EXPECT_EQ (strip->getBounds(), juce::Rectangle<int> (80, 28, 650, 70));
    EXPECT_EQ (strip->GetStep (3).getBounds(), juce::Rectangle<int> (8 + 3 * 39, 14, 47, 54));

    // The strip shows the current pattern's steps of the current instrument.
    processor->WritePatternStoreBetweenBlocks ([&] { Store().mPatterns[0][0].mTracks[0].mSteps[2].mVelocity = 100; });
    sequencer->Refresh();
    RunFor (30);
    EXPECT_TRUE (strip->GetStep (2).IsLit());
    EXPECT_FALSE (strip->GetStep (3).IsLit());
    Screenshot (*strip, "section_step_strip_zelko");
    Screenshot (*sequencer, "section_sequencer_zelko");

    // With the help on, the back and forward keys' labels show whole: the
    // panel holds them at their places above the keys, over the step strip's
    // lower margin, and they let clicks through.
    Set (3830, 1.0f);
    RunUntil ([&] { return sequencer->GetBackButton().GetShortcutLabel()->isShowing(); });
    for (const auto& [key, text, offset] : { std::tuple<ZuSwitchButton*, const char*, int> { &sequencer->GetBackButton(), "Pattern", -80 },
                                            { &sequencer->GetForwardButton(), "Length", -40 } })
    {
        auto* label = dynamic_cast<juce::Label*> (key->GetShortcutLabel());
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), text);
        EXPECT_TRUE (label->isShowing());
        EXPECT_EQ (label->getParentComponent(), &panel);
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (360 + offset, 94 - 5, 200, 20));
        EXPECT_GT (panel.getIndexOfChildComponent (label), panel.getIndexOfChildComponent (strip)) << text;
        EXPECT_EQ (panel.getComponentAt (panel.getLocalPoint (key, juce::Point<int> (20, 9))), key) << "a click under the label reaches the key: " << text;
    }
    Screenshot (panel, "section_sequencer_zelko_help");
    Set (3830, 0.0f);
    RunFor (40);
    EXPECT_FALSE (sequencer->GetBackButton().GetShortcutLabel()->isVisible());

    // A step click is the controller's step button for the engine.
    ClickCentre (strip->GetStep (5));
    EXPECT_TRUE (RunUntil ([&] { return Store().mPatterns[0][0].mTracks[0].mSteps[5].mVelocity != 0; })) << Get (3764);

    // The back button holds its parameter while pressed.
    auto& back = sequencer->GetBackButton();
    PressAt (back, back.getLocalBounds().getCentre());
    RunFor (30);
    EXPECT_EQ (Get (3803), 1.0f);
    ReleaseAt (back, back.getLocalBounds().getCentre());
    RunFor (30);
    EXPECT_EQ (Get (3803), 0.0f);

    // Follow lights both arrows; a held arrow then shows unlit.
    Set (2986, 1.0f);
    RunFor (30);
    EXPECT_TRUE (back.getToggleState());
    EXPECT_TRUE (sequencer->GetForwardButton().getToggleState());
    sequencer->ParameterChanged (3804, 1.0f);
    EXPECT_FALSE (sequencer->GetForwardButton().getToggleState());

    // One loop position fixes the loop-size encoder at 0.
    Set (3140, 1.0f);
    RunFor (30);
    EXPECT_FALSE (sequencer->GetLoopSizeEncoder().isEnabled());
    EXPECT_EQ (sequencer->GetLoopSizeEncoder().getValue(), 0.0);
    Set (3140, 4.0f);
    RunFor (30);
    EXPECT_TRUE (sequencer->GetLoopSizeEncoder().isEnabled());
    EXPECT_DOUBLE_EQ (sequencer->GetLoopSizeEncoder().getInterval(), 0.25);
    // Shift by one loop size of a 16-step pattern, half loop: one shift step.
    Set (106, 0.0f);
    Set (107, 0.0f);
    RunFor (30);
    EXPECT_DOUBLE_EQ (sequencer->GetShiftEncoder().getInterval(), 1.0);
    Set (107, 1.0f);
    RunFor (30);
    EXPECT_DOUBLE_EQ (sequencer->GetShiftEncoder().getInterval(), 1.0 / 8.0);

    // The controller lights the forward button and the step lights.
    Light (36, false);
    EXPECT_FALSE (sequencer->GetForwardButton().getToggleState());
    Light (9, true);
    EXPECT_TRUE (strip->GetStep (9).IsLit());

    // A right click on the shift encoder chooses the shift unit; on an
    // arrow it offers "Follow current step" and holds nothing.
    Set (107, 0.0f);
    RunFor (20);
    ClickWith (sequencer->GetShiftEncoder(), sequencer->GetShiftEncoder().getLocalBounds().getCentre(), Right());
    ASSERT_TRUE (RunUntil ([] { return FindOpenMenu() != nullptr; }));
    ASSERT_TRUE (ChooseMenuItem (0)); // "Shift by one step"
    EXPECT_TRUE (RunUntil ([&] { return Get (107) == 1.0f; }));
    const float follow = Get (2986);
    ClickWith (back, back.getLocalBounds().getCentre(), Right());
    ASSERT_TRUE (RunUntil ([] { return FindOpenMenu() != nullptr; }));
    EXPECT_EQ (Get (3803), 0.0f);
    ASSERT_TRUE (ChooseMenuItem (0)); // "Follow current step"
    EXPECT_TRUE (RunUntil ([&] { return Get (2986) == (follow != 0.0f ? 0.0f : 1.0f); }));

    // The strip follows the current instrument's track.
    Set (3116, 3.0f / 15.0f);
    RunFor (30);
    EXPECT_EQ (strip->GetTrack(), 3);
}

TEST_F (Sections, AMidiFileDroppedOnTheSequencerFillsTheCurrentPatternBetweenBlocks)
{
    auto& panel = Open();
    auto* sequencer = dynamic_cast<VekSequencerSection*> (panel.GetSection (VekMainPanel::kSequencerSection));
    ASSERT_NE (sequencer, nullptr);
    const juce::File folder = juce::File::createTempFile ("drop");
    ASSERT_TRUE (folder.createDirectory());
    processor->WritePatternStoreBetweenBlocks ([&] {
        Store().mPatterns[0][0].mTracks[3].mSteps[6].mVelocity = 110;
        Store().mPatterns[0][0].mTracks[0].mSteps[0].mVelocity = 0;
    });
    const juce::String file = VekPatternFileHelper (nullptr, processor->GetPatternStore())
                                  .ExportPatternAsMidi (folder.getChildFile ("drop.mid").getFullPathName(), "Kit", 0, 0);
    ASSERT_TRUE (file.isNotEmpty());
    processor->WritePatternStoreBetweenBlocks ([&] { Store().mPatterns[0][0].mTracks[3].mSteps[6].mVelocity = 0; });

    EXPECT_TRUE (sequencer->isInterestedInFileDrag (juce::StringArray (file)));
    EXPECT_TRUE (sequencer->isInterestedInFileDrag (juce::StringArray ("/x/loop.RX2")));
    EXPECT_FALSE (sequencer->isInterestedInFileDrag (juce::StringArray ("/x/song.wav")));
    EXPECT_FALSE (sequencer->isInterestedInFileDrag (juce::StringArray (file, file)));
    sequencer->filesDropped (juce::StringArray (file), 10, 10);
    EXPECT_TRUE (RunUntil ([&] { return Store().mPatterns[0][0].mTracks[3].mSteps[6].mVelocity == 110; }));
    Render (2);
    EXPECT_EQ (Store().mPatterns[0][0].mTracks[3].mSteps[6].mVelocity, 110);
    folder.deleteRecursively();
}

TEST_F (Sections, TheSmallerControllersStepButtonsChooseBanksPatternsAndTune)
{
    auto& panel = Open (1);
    auto* sequencer = dynamic_cast<VekTovikSequencerSection*> (panel.GetSection (VekMainPanel::kSequencerSection));
    ASSERT_NE (sequencer, nullptr);
    auto* strip = dynamic_cast<VekTovikSeqSectionStepComp*> (panel.GetStepStrip());
    ASSERT_NE (strip, nullptr);
    auto* modes = dynamic_cast<VekTovikSequencerStepButtons*> (dynamic_cast<VekTovikMainPanel&> (panel).GetStepButtons());
    ASSERT_NE (modes, nullptr);
    EXPECT_EQ (strip->GetStepPitch(), 49);
    EXPECT_EQ (sequencer->getBounds(), juce::Rectangle<int> (0, 259, 808, 147));
    Screenshot (*sequencer, "section_sequencer_tovik");

    // Page lights follow the shown page.
    Set (3139, 2.0f);
    RunFor (30);
    EXPECT_TRUE (sequencer->GetPageLight (2).getToggleState());
    EXPECT_FALSE (sequencer->GetPageLight (0).getToggleState());
    Set (3139, 0.0f);

    // Pattern mode: the steps read A1 to A16 and a press recalls the pattern.
    ClickCentre (modes->GetButton (VekTovikSequencerStepButtons::kPattern));
    RunFor (40);
    EXPECT_EQ (Get (3844), 2.0f);
    EXPECT_EQ (strip->GetOverlayText (0), "A1");
    EXPECT_EQ (strip->GetOverlayText (15), "A16");
    Screenshot (*strip, "section_step_strip_tovik_patterns");
    ClickCentre (strip->GetStep (2));
    EXPECT_TRUE (RunUntil ([&] { return Get (3134) == 2.0f; }));

    // Bank mode: banks A to D on the first four steps.
    ClickCentre (modes->GetButton (VekTovikSequencerStepButtons::kBank));
    RunFor (40);
    EXPECT_EQ (Get (3844), 1.0f);
    EXPECT_EQ (strip->GetOverlayText (1), "B");
    EXPECT_EQ (strip->GetOverlayText (4), "");
    // Copy mode lights the four banks.
    ClickCentre (sequencer->GetCopyButton());
    EXPECT_TRUE (RunUntil ([&] { return Get (3781) == 2.0f; }));
    RunFor (30);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (strip->GetStep (i).IsLit()) << i;
    EXPECT_TRUE (sequencer->GetCopyButton().getToggleState());
    ClickCentre (sequencer->GetCopyButton());
    EXPECT_TRUE (RunUntil ([&] { return Get (3781) == 0.0f; }));

    // Tune: the steps read -8 to +7 around the tune offset.
    ClickCentre (modes->GetButton (VekTovikSequencerStepButtons::kTune));
    RunFor (40);
    EXPECT_NE (Get (3836), 0.0f);
    EXPECT_EQ (strip->GetOverlayText (0), juce::String (-8 + static_cast<int> (Get (3837))));
    Screenshot (*strip, "section_step_strip_tovik_tune");
}


TEST_F (Sections, EverySectionOfThisGroupIsBuiltInBothLayouts)
{
    auto& zelko = Open();
    EXPECT_EQ (&zelko.GetLayout(), &LargerControllerLayout());
    EXPECT_NE (dynamic_cast<VekSequencerSection*> (zelko.GetSection (VekMainPanel::kSequencerSection)), nullptr);
    EXPECT_EQ (dynamic_cast<VekTovikSequencerSection*> (zelko.GetSection (VekMainPanel::kSequencerSection)), nullptr);
    EXPECT_NE (dynamic_cast<VekSeqSectionStepComp*> (zelko.GetStepStrip()), nullptr);
    EXPECT_EQ (dynamic_cast<VekTovikSeqSectionStepComp*> (zelko.GetStepStrip()), nullptr);
    EXPECT_NE (dynamic_cast<VekZelkoLivePadSection*> (zelko.GetSection (VekMainPanel::kLivePad)), nullptr);
    EXPECT_NE (dynamic_cast<VekZelkoPatternRecallSection*> (zelko.GetSection (VekMainPanel::kPatternRecall)), nullptr);
    EXPECT_NE (dynamic_cast<VekInstrumentEditSection*> (zelko.GetInstrumentEditSection()), nullptr);
    Screenshot (zelko, "main_panel_zelko_sections");
    // With the help display the live pads list the current pad's types.
    Set (3830, 1.0f);
    RunFor (60);
    auto* live = dynamic_cast<VekLivePadSection*> (zelko.GetSection (VekMainPanel::kLivePad));
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->GetPadButton (0)->getPosition(), juce::Point<int> (185, 20));
    Screenshot (*live, "section_live_pad_zelko_help");
    Set (3830, 0.0f);
    RunFor (30);

    auto& tovik = SwitchLayout (1);
    EXPECT_NE (dynamic_cast<VekTovikSequencerSection*> (tovik.GetSection (VekMainPanel::kSequencerSection)), nullptr);
    EXPECT_NE (dynamic_cast<VekTovikSeqSectionStepComp*> (tovik.GetStepStrip()), nullptr);
    EXPECT_NE (dynamic_cast<VekTovikLivePadSection*> (tovik.GetSection (VekMainPanel::kLivePad)), nullptr);
    auto* recall = tovik.GetSection (VekMainPanel::kPatternRecall);
    EXPECT_TRUE (dynamic_cast<VekPatternRecallSection*> (recall) != nullptr && dynamic_cast<VekZelkoPatternRecallSection*> (recall) == nullptr);
    EXPECT_NE (dynamic_cast<VekTovikSequencerStepButtons*> (dynamic_cast<VekTovikMainPanel&> (tovik).GetStepButtons()), nullptr);
    Screenshot (tovik, "main_panel_tovik_sections");
}


} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The studio page in the editor the plug-in opens, on a real processor, in a
// real window: the 16 strips with their labels and icons (the fallback of a
// missing icon, told once), a press on an icon plays the pad and selects it,
// a strip's icon dropped on another changes the target's sound after the
// question, and the instrument edit view's edits reach the engine and the
// project. Sounds are rendered and compared; every view leaves a screenshot.

#include "studio_fixture.h"

#include "gui/editor/vek_instrument_select_section.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/views/vek_mixer_view.h"
#include "kernel/parameter_display.h"

#include <functional>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

//==============================================================================
TEST_F (Studio, SixteenStripsShowLabelsAndIconsWithOneAlertForTheMissingOnes)
{
    const int alertsBefore = GetMissingIconAlertCount();
    auto& page = OpenStudio (VekTopPanel::kPads1to16);
    ASSERT_NE (studio, nullptr);
    EXPECT_EQ (page.GetDisplayMode(), 3);
    for (int i = 0; i < 16; ++i)
    {
        auto& strip = page.GetStrip (i);
        EXPECT_TRUE (strip.isShowing()) << i;
        EXPECT_EQ (strip.GetNumberLabel().getText(), juce::String (i + 1) + ": ");
        EXPECT_TRUE (strip.GetNameButton().getButtonText().isNotEmpty()) << i;
        EXPECT_EQ (strip.GetIcon().getWidth(), 32);
        // Kinds 1 to 3 (BD, SD, CH) have files; every other kind is drawn.
        const int kind = static_cast<int> (Get (3080 + i));
        const int shown = kind == 0 ? i + 1 : kind;
        EXPECT_EQ (strip.GetIcon().IsShowingFallback(), shown > 3) << i << " kind " << kind;
        EXPECT_TRUE (strip.GetIcon().getNormalImage().isValid()) << i;
    }
    // The missing icons were told about once, whatever their number.
    EXPECT_EQ (GetMissingIconAlertCount() - alertsBefore, 1);
    int errors = 0;
    for (const auto& request : dialogs.GetRequests())
        errors += request.title == "Error" ? 1 : 0;
    EXPECT_LE (errors, 1);

    // The first and last strips of a row sit their knobs a pixel higher.
    EXPECT_EQ (page.GetStrip (0).GetPanKnob().getY() + 1, page.GetStrip (1).GetPanKnob().getY());
    EXPECT_EQ (page.GetStrip (3).GetPanKnob().getY(), page.GetStrip (0).GetPanKnob().getY());
    Screenshot (page, "studio_page_16_strips");

    // Eight strips, then the compact layout with the edit view.
    ClickCentre (top->GetButton (VekTopPanel::kPads1to8));
    RunFor (60);
    EXPECT_EQ (page.GetDisplayMode(), 1);
    EXPECT_TRUE (page.GetStrip (7).isShowing());
    EXPECT_FALSE (page.GetStrip (8).isShowing());
    Screenshot (page, "studio_page_8_strips");
    page.EditInstrument (2, true);
    RunFor (60);
    EXPECT_EQ (page.GetDisplayMode(), 2);
    ASSERT_NE (page.GetEditView(), nullptr);
    EXPECT_TRUE (page.GetEditView()->isShowing());
    EXPECT_TRUE (RunUntil ([&] { return page.GetEditView()->GetInstrument() == 2; }));
    EXPECT_TRUE (page.GetStrip (2).IsSelected());
    EXPECT_FALSE (page.GetStrip (1).IsSelected());
    Screenshot (page, "studio_page_edit_view");
}

TEST_F (Studio, AKitWithoutSmallIconsShowsTheLargePictureFromItsOwnFolder)
{
    Open();
    // Only the large pictures of a kit named by "Kit": the kit's folder holds
    // one per drum; a file named after the kit alone is not its picture.
    const juce::File icons = GetDrumIconFolder();
    ASSERT_NE (icons, juce::File());
    const auto write = [] (const juce::File& inFile, juce::Colour inColour) {
        juce::Image image (juce::Image::ARGB, 224, 125, true);
        image.clear (image.getBounds(), inColour);
        inFile.getParentDirectory().createDirectory();
        juce::FileOutputStream out (inFile);
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    };
    write (icons.getChildFile ("Acid").getChildFile ("BD_224x125.png"), juce::Colours::magenta);
    write (icons.getChildFile ("Acid_224x125.png"), juce::Colours::red);
    VekPreset project ("U_icon_test", "Night Shift");
    project.SetAttribute ("Kit", "Acid");
    const juce::Image image = LoadDrumIconImage (nullptr, 1, 0, &project, true, nullptr);
    icons.getChildFile ("Acid").deleteRecursively();
    icons.getChildFile ("Acid_224x125.png").deleteFile();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 224);
    EXPECT_EQ (image.getPixelAt (100, 60), juce::Colours::magenta);
    EXPECT_EQ (project.GetInstrumentAttribute (0, "Drum_icon"), "Acid/BD") << "the found picture is the instrument's icon";
}

TEST_F (Studio, IconPressPlaysThePadAndSelectsIt)
{
    auto& page = OpenStudio (VekTopPanel::kPads1to16);
    auto& icon = page.GetStrip (4).GetIcon();
    // Press at the top edge: full velocity; the release selects the pad.
    juce::AudioBuffer<float> heard (2, kBlock);
    double energy = 0.0;
    // (Pressed and released at once: real pointer moves while the button is
    // held would make a drag.) A drum hit sounds on after the release.
    PressToDrag (icon, { 16, 1 });
    ReleaseAt (icon, { 16, 1 });
    // The hit reaches the engine through the message loop, late on a loaded machine.
    const auto end = juce::Time::getMillisecondCounter() + 15000;
    while (energy <= 0.01 && juce::Time::getMillisecondCounter() < end)
    {
        Render();
        Pump (1);
        for (int s = 0; s < kBlock; ++s)
            energy += std::abs (buffer.getSample (0, s)) + std::abs (buffer.getSample (1, s));
    }
    EXPECT_GT (energy, 0.01);
    EXPECT_TRUE (RunUntil ([&] { return std::lround (Get (3116) * 15.0f) == 4; })) << Get (3116);

    // Dropping an icon on its own strip asks nothing.
    const size_t asked = dialogs.GetRequests().size();
    page.GetStrip (4).InstrumentDropped (4, 4, 2);
    RunFor (30);
    EXPECT_EQ (dialogs.GetRequests().size(), asked);
}

TEST_F (Studio, IconDropCopiesTheInstrumentAfterTheQuestion)
{
    auto& page = OpenStudio (VekTopPanel::kPads1to16);
    // The target pad sounds different to begin with (a closed filter).
    Set (191 + 5, 0.02f);
    Set (223 + 5, 0.0f);
    RunFor (30);
    const auto source = PadSound (0);
    const auto targetBefore = PadSound (5);
    ASSERT_GT (Difference (source, std::vector<float> (source.size(), 0.0f)), 1.0);
    ASSERT_GT (Difference (source, targetBefore), 1.0);

    auto& from = page.GetStrip (0).GetIcon();
    auto& to = page.GetStrip (5).GetIcon();
    dialogs.QueueAnswer (true);
    PressToDrag (from, { 16, 16 });
    for (int step = 1; step <= 6; ++step)
        DragTo (from, { 16 + step * 3, 16 + step * 3 });
    const auto target = page.getLocalPoint (&to, juce::Point<int> (16, 16)) - page.getLocalPoint (&from, juce::Point<int> (0, 0));
    DragTo (from, target + juce::Point<int> (-2, 0));
    DragTo (from, target);
    Pump (30);
    EXPECT_TRUE (to.IsHovered());
    ReleaseAt (from, target);
    ASSERT_TRUE (RunUntil ([&] {
        for (const auto& r : dialogs.GetRequests())
            if (r.kind == ScriptedDialogService::Kind::question && r.title.contains ("Copy"))
                return true;
        return false;
    }));
    // The answered question changes what the target pad plays.
    RunFor (300);
    const auto targetAfter = PadSound (5);
    EXPECT_GT (Difference (targetBefore, targetAfter), 1.0);
    Screenshot (page, "studio_page_after_copy");
}


// A copy of slot 1 onto slot 6 plays as slot 1 did and leaves every level
// alone: the current instrument's copies (3117-3122) that the processor's
// first sweep and the message thread's round write back must not carry a
// level from before over track 1's, which the copy would then take into the
// editor and the engine.
TEST_F (Studio, CopiedInstrumentPlaysLikeItsSourceAndLeavesTheLevelsAlone)
{
    OpenStudio (VekTopPanel::kPads1to16);
    Set (191 + 5, 0.02f);
    Set (223 + 5, 0.0f);
    RunFor (30);
    std::vector<float> levels;
    for (int t = 0; t < 16; ++t)
        levels.push_back (Get (39 + t));
    const auto source = PadSound (0);
    const auto targetBefore = PadSound (5);
    ASSERT_GT (Difference (source, targetBefore), 1.0);

    dialogs.QueueAnswer (true);
    section::Post (editor->GetCore(), kGuiMessage_EXCHANGE_ITEMS, { 2, 2, 0, 5 }, true);
    auto& undo = processor->GetUndoManager();
    ASSERT_TRUE (RunUntil ([&] { return undo.getUndoDescription() == "Load Instrument"; }, 5000));
    auto* commands = processor->GetUIEventManager();
    ASSERT_TRUE (RunUntil ([&] {
        return ! commands->IsBusy() && commands->GetPendingReloadStep() == 0
               && (commands->GetLoader() == nullptr || ! commands->GetLoader()->isThreadRunning());
    }, 10000));
    RunFor (100);
    Render (700); // the cutoff's glide to the copied value lands
    const auto target = PadSound (5);
    const auto sourceAfter = PadSound (0);
    for (int t = 0; t < 16; ++t)
        EXPECT_FLOAT_EQ (Get (39 + t), levels[static_cast<size_t> (t)]) << t;
    EXPECT_LT (Difference (source, target), 1.0);
    EXPECT_LT (Difference (source, sourceAfter), 1.0);
}

// A tone of inHz, as a physical model's recorded sample.
juce::File WriteToneWav (const juce::File& inFile, double inHz)
{
    inFile.getParentDirectory().createDirectory();
    inFile.deleteFile();
    const int frames = 22050;
    juce::AudioBuffer<float> audio (1, frames);
    for (int i = 0; i < frames; ++i)
        audio.setSample (0, i, 0.6f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * inHz * i / 44100.0)));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (inFile), 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return inFile;
}

// Sign changes of a sound where it is clearly heard: twice its pitch's cycles.
int Crossings (const std::vector<float>& inSound)
{
    int count = 0;
    float last = 0.0f;
    for (float x : inSound)
    {
        if (std::abs (x) < 1.0e-3f)
            continue;
        if (last != 0.0f && (x > 0.0f) != (last > 0.0f))
            ++count;
        last = x;
    }
    return count;
}

// The physical-model part chooses which recorded sound the pad plays: the
// value set for the first parameter picks the model's sample recorded at
// that setting once the root folder is chosen, and the pad's pitch follows.
TEST_F (Studio, PhysicalModelPartValuesChooseTheRecordedSoundThePadPlays)
{
    processor->GetUIEventManager()->SetParameter (3828, 1.0f, ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
    OpenStudio (VekTopPanel::kPads1to8);
    auto& view = EditView (6);
    auto& part = view.GetInstrumentPart();
    part.SetInstrument (6, 2, "Hi-Tom");
    auto& physical = part.GetPhysicalPart();
    ASSERT_TRUE (physical.isShowing());

    // The model recorded at first-parameter values 10 and 100 (second 0),
    // on the first velocity layer: a low and a high tone.
    const juce::File folder = StudioTestFolder().getChildFile ("model");
    folder.deleteRecursively();
    const juce::File low = WriteToneWav (folder.getChildFile ("tom_011_p2_001_velo_001.wav"), 220.0);
    const juce::File high = WriteToneWav (folder.getChildFile ("tom_101_p2_001_velo_001.wav"), 880.0);
    physical.GetCountSlider (0).setValue (1, juce::sendNotificationSync);
    physical.GetCountSlider (1).setValue (1, juce::sendNotificationSync);
    ASSERT_TRUE (RunUntil ([&] { return Get (1602 + 6) == 1.0f && Get (1618 + 6) == 1.0f; }));
    auto* preset = dynamic_cast<VekPreset*> (processor->GetFilterManager (0)->GetCurrentPreset());
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->GetInstrumentAttribute (6, "PARAM2_SAMPLE_VAL_0"), "0");
    auto* layers = processor->GetUIEventManager()->GetSampleLayers();

    // The value slider shows value + 1; the root is chosen with the button.
    auto choose = [&] (int inShown, const juce::File& inExpected) {
        physical.GetValueSlider (0, 0).setValue (inShown, juce::dontSendNotification);
        physical.StoreValue (0, 0);
        dialogs.QueueFile (folder);
        ClickCentre (physical.GetRootButton());
        return RunUntil ([&] { return layers->GetLayerSampleFile (6, 0) == inExpected; });
    };
    ASSERT_TRUE (choose (11, low));
    EXPECT_EQ (preset->GetInstrumentAttribute (6, "PARAM1_SAMPLE_VAL_0"), "10");
    EXPECT_EQ (preset->GetInstrumentAttribute (6, "ROOT_PATH"), folder.getFullPathName());
    RunFor (200);
    const auto lowSound = PadSound (6, 100);
    Screenshot (view, "instrument_edit_view_physical_model_root");

    ASSERT_TRUE (choose (101, high));
    EXPECT_EQ (preset->GetInstrumentAttribute (6, "PARAM1_SAMPLE_VAL_0"), "100");
    RunFor (200);
    const auto highSound = PadSound (6, 100);

    // Both are heard, the second two octaves higher.
    const int lowCount = Crossings (lowSound), highCount = Crossings (highSound);
    ASSERT_GT (lowCount, 10) << "the low recording is heard";
    EXPECT_NEAR (static_cast<double> (highCount) / lowCount, 4.0, 0.6) << lowCount << " " << highCount;
    folder.deleteRecursively();
}

TEST_F (Studio, EditViewEditsReachTheEngineAndTheProject)
{
    OpenStudio (VekTopPanel::kPads1to8);
    auto& view = EditView (1);
    auto& volumePan = view.GetVolumePanPart();
    // Choke group 3, then none.
    volumePan.GetChokeBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (RunUntil ([&] { return Get (2375 + 1) == 3.0f; })) << Get (2376);
    volumePan.GetChokeBox().setSelectedId (9, juce::sendNotificationSync);
    EXPECT_TRUE (RunUntil ([&] { return Get (2375 + 1) == 0.0f; }));
    // Filter type HP.
    view.GetFilterPart().GetTypeBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (RunUntil ([&] { return Get (223 + 1) == 1.0f; })) << Get (224);
    view.GetFilterPart().GetTypeBox().setSelectedId (1, juce::sendNotificationSync);

    // The volume knob dragged down plays the pad more quietly.
    const double loud = PlayPad (1);
    auto& knob = volumePan.GetVolumeKnob();
    const auto centre = knob.getLocalBounds().getCentre();
    PressToDrag (knob, centre);
    for (int y = 4; y <= 120; y += 4)
        DragTo (knob, centre + juce::Point<int> (0, y));
    ReleaseAt (knob, centre + juce::Point<int> (0, 120));
    EXPECT_TRUE (RunUntil ([&] { return Get (39 + 1) < 0.5f; })) << Get (40);
    const double quiet = PlayPad (1);
    EXPECT_LT (quiet, loud * 0.5) << quiet << " " << loud;

    // Category and name land in the project; the strip follows.
    auto& part = view.GetInstrumentPart();
    part.GetDrumBox().setText (GetDrumCategoryName (5), juce::sendNotificationSync);
    auto* preset = dynamic_cast<VekPreset*> (processor->GetFilterManager (0)->GetCurrentPreset());
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->GetInstrumentAttribute (1, "Drum"), GetDrumCategoryName (5));
    EXPECT_TRUE (RunUntil ([&] { return Get (3080 + 1) == 5.0f; })) << Get (3081);
    part.GetNameLabel().setText ("Deep Snare", juce::sendNotificationSync);
    EXPECT_EQ (preset->GetInstrumentAttribute (1, "Drum_name"), "Deep Snare");
    EXPECT_TRUE (RunUntil ([&] { return studio->GetStrip (1).GetNameButton().getButtonText() == "Deep Snare"; }))
        << studio->GetStrip (1).GetNameButton().getButtonText();
    // A new category typed in, then Escape: the box shows the stored one.
    part.GetDrumBox().setSelectedId (part.GetDrumBox().getNumItems(), juce::sendNotificationSync);
    EXPECT_TRUE (part.GetCategoryEditor().isVisible());
    part.textEditorEscapeKeyPressed (part.GetCategoryEditor());
    EXPECT_EQ (part.GetDrumBox().getText(), GetDrumCategoryName (5));
    Screenshot (view, "instrument_edit_view");
}

//==============================================================================
// "Edit" on an instrument, from a numbered key, a pad or a studio strip,
// makes exactly that instrument current for every view that follows it and
// for the engine: none takes the neighbour, the first one included.
TEST_F (Studio, EditOnEveryInstrumentSelectsExactlyItEverywhere)
{
    auto& page = OpenStudio (VekTopPanel::kPads1to16);
    // The mixer page is made once shown; it keeps following while hidden.
    editor->GetContent()->OpenStudioScreen (true, 1);
    ASSERT_TRUE (RunUntil ([&] { return FindAny<VekMixerView> (*editor) != nullptr; }, 3000));
    auto& mixer = *FindAny<VekMixerView> (*editor);
    auto& select = dynamic_cast<VekZelkoInstrumentSelectSection&> (*Panel().GetSection (VekMainPanel::kInstrumentSelect));
    auto& knobs = dynamic_cast<VekZelkoKnobParameterComp&> (*select.GetKnobRow());
    auto& edit = dynamic_cast<VekInstrumentEditSection&> (*Panel().GetInstrumentEditSection());
    auto& steps = dynamic_cast<VekSeqSectionStepComp&> (*Panel().GetStepStrip());
    ParameterDisplay& engine = *processor->GetParameterDisplay();

    // Each writer, shown the bank of instrument n first where it needs one.
    const auto showBank = [&] (int n) {
        Set (3123, n > 7 ? 1.0f : 0.0f);
        ASSERT_TRUE (RunUntil ([&] {
            return select.IsFirstBankShown() == (n < 8) && select.GetPad (n % 8).GetIndex() == n
                   && select.GetNumberedButton (n % 8).GetIndex() == n;
        }));
    };
    const std::pair<const char*, std::function<void (int)>> writers[] = {
        { "numbered key", [&] (int n) { showBank (n); select.GetNumberedButton (n % 8).ApplyMenuChoice (1); } },
        { "pad", [&] (int n) { showBank (n); select.GetPad (n % 8).EditInstrument(); } },
        { "studio strip", [&] (int n) { page.EditInstrument (n, true); } },
    };
    for (const auto& [writer, write] : writers)
        for (int n = 0; n < 16; ++n)
        {
            SCOPED_TRACE (testing::Message() << writer << ", instrument " << n + 1);
            // Away first (and settled there, the bank too), so that every
            // reader has to move.
            const int away = n == 5 ? 9 : 5;
            Set (3116, static_cast<float> (away) / 15.0f);
            ASSERT_TRUE (RunUntil ([&] {
                return engine.GetCurrentInstrument() == away && steps.GetTrack() == away && page.GetSelectedInstrument() == away
                       && Get (3123) == (away > 7 ? 1.0f : 0.0f) && select.IsFirstBankShown() == (away < 8);
            }));
            write (n);
            const auto followed = [&] {
                knobs.Refresh();
                return engine.GetCurrentInstrument() == n && steps.GetTrack() == n && page.GetSelectedInstrument() == n
                       && edit.GetEncoder (VekInstrumentEditSection::kVolume).GetParameterId() == 39 + n
                       && mixer.GetStrip (n).IsSelected() && select.GetSelectButton (n % 8).getToggleState()
                       && select.IsFirstBankShown() == (n < 8) && knobs.GetColumn (n % 8).GetCaption (0).IsHighlighted();
            };
            EXPECT_TRUE (RunUntil (followed)) << Get (3116) * 15.0f;
            EXPECT_EQ (Get (3116), static_cast<float> (n) / 15.0f);
            EXPECT_EQ (engine.GetCurrentInstrument(), n);
            EXPECT_EQ (steps.GetTrack(), n);
            EXPECT_EQ (page.GetSelectedInstrument(), n);
            EXPECT_EQ (edit.GetEncoder (VekInstrumentEditSection::kCutoff).GetParameterId(), 191 + n);
            EXPECT_EQ (knobs.GetColumn (n % 8).GetInstrument(), n);
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ (mixer.GetStrip (i).IsSelected(), i == n) << "mixer strip " << i + 1;
            for (int j = 0; j < 8; ++j)
            {
                EXPECT_EQ (select.GetSelectButton (j).getToggleState(), j == n % 8) << "select key " << j + 1;
                EXPECT_EQ (select.GetNumberedButton (j).getToggleState(), j == n % 8) << "numbered key " << j + 1;
            }
        }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

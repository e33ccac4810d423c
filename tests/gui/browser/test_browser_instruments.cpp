// The browser's instrument tab on a real processor: the drum-kind filter
// follows the current instrument, the target box, the gain and the auto
// preview, a chosen library instrument loaded into the current slot after
// a short delay and heard there, and Cancel putting back what the preview
// replaced.

#include "browser_fixture.h"

#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_chunk_manager.h"
#include "core/block_map.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

juce::File WriteTone (const juce::File& inFile, float inLevel)
{
    inFile.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (inFile), 44100.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> samples (1, 8820);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample (0, i, inLevel * std::sin (0.06f * static_cast<float> (i)));
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    return inFile;
}

struct InstrumentTab : BrowserOnProcessor
{
    void SetCurrentInstrument (int inSlot)
    {
        Commands().SetParameter (3116, static_cast<float> (inSlot) / 15.0f, false, true);
        RunFor (30);
    }
    juce::String SlotFile (int inSlot)
    {
        const SamplePathMap map = processor->GetChunkManager()->GetSamplePaths (inSlot);
        const auto found = map.find (kFirstSampleBlock);
        return found != map.end() ? found->second.path : juce::String();
    }
    juce::StringArray DrumSelection() { return processor->GetFilterManager (1)->GetSelectedValues (2); }
};

TEST_F (InstrumentTab, TheDrumFilterFollowsTheCurrentInstrumentAndTheTargetBoxGainAndPreviewWork)
{
    SaveProject ("Kit", 0.79f, "Live", "Dub");
    SetCurrentInstrument (0);
    auto& window = OpenBrowser (2);
    auto& tab = window.GetContent().GetInstrumentBrowser();
    auto& preview = tab.GetPreview();
    EXPECT_EQ (DrumSelection(), juce::StringArray ("Bass Drum"));
    EXPECT_EQ (preview.targetBox.getSelectedId(), 1);

    // Slot 5 in the host: the box follows without loading, the drum kind with it.
    const auto* project = dynamic_cast<VekPreset*> (processor->GetFilterManager (0)->GetCurrentPreset());
    ASSERT_NE (project, nullptr);
    const juce::String drum5 = project->GetInstrumentAttribute (5, "Drum");
    SetCurrentInstrument (5);
    EXPECT_EQ (preview.targetBox.getSelectedId(), 6);
    EXPECT_EQ (DrumSelection(), juce::StringArray (drum5));
    auto* drums = tab.GetFilterList (6);
    for (int row = 0; row < drums->getNumRows(); ++row)
    {
        if (auto* toggle = drums->GetRowToggle (row); toggle != nullptr)
        {
            EXPECT_EQ (toggle->getToggleState(), drums->GetValue (row) == drum5) << drums->GetValue (row);
        }
    }
    EXPECT_GE (tab.GetPresetList().getNumRows(), 1);
    for (int row = 0; row < tab.GetPresetList().getNumRows(); ++row)
        EXPECT_EQ (dynamic_cast<VekPreset*> (processor->GetFilterManager (1)->GetPreset (row))
                       ->GetInstrumentAttribute (processor->GetFilterManager (1)->GetInstrumentIndex (row), "Drum"), drum5);
    EXPECT_FALSE (processor->GetUndoManager().getUndoDescriptions().contains ("Load Instrument")) << "nothing was loaded";

    // The target box: slot 3 through the box sets the current instrument.
    preview.targetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (Commands().GetParameter (3116), 2.0f / 15.0f);

    // Gain 0 to 2 on a half scale; auto preview on and off.
    preview.gainSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (Commands().GetParameter (3868), 1.0f);
    preview.gainSlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (Commands().GetParameter (3868), 0.0f);
    preview.gainSlider.setValue (1.0, juce::sendNotificationSync);
    ClickCentre (preview.autoPreview);
    EXPECT_EQ (Commands().GetParameter (3864), 1.0f);

    // Play sounds the current instrument. The click is posted and taken in
    // while blocks render, as in a host (the harness's click pumps the loop
    // without rendering, long enough for the pad's note off to catch up).
    Render (200);
    preview.playButton.triggerClick();
    float peak = 0.0f;
    for (int i = 0; i < 60; ++i)
    {
        Pump (1);
        Render();
        peak = std::max (peak, buffer.getMagnitude (0, 0, kBlock));
    }
    EXPECT_GT (peak, 1.0e-3f) << "the pad of the current instrument is heard";
    Screenshot (window, "browser_instruments_preview");

    // The auto preview and the gain are kept; the drum filter is not saved.
    ClickCentre (window.GetContent().GetCancelButton());
    ASSERT_TRUE (RunUntilClosed());
    auto settings = OpenSettingsPropertiesFile (BrowserSettings());
    auto state = settings->getXmlValue ("Browser Properties");
    ASSERT_NE (state, nullptr);
    auto* instrument = state->getChildByName ("instrument_properties");
    ASSERT_NE (instrument, nullptr);
    auto* active = instrument->getChildByName ("active_buttons");
    ASSERT_NE (active, nullptr);
    EXPECT_EQ (active->getChildByName ("6"), nullptr);
    EXPECT_NE (active->getChildByName ("5"), nullptr);
    auto* panel = instrument->getChildByName ("preview_instrument_button_state");
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getIntAttribute ("auto_play_state"), 1);
    auto& again = OpenBrowser (2);
    EXPECT_TRUE (again.GetContent().GetInstrumentBrowser().GetPreview().autoPreview.getToggleState());
}

TEST_F (InstrumentTab, AChosenInstrumentIsLoadedIntoTheCurrentSlotAndCancelPutsBackTheOldOne)
{
    // Slots 0 and 2 play files of the library's own (the built-in kit's
    // voices have none, and a project names no file outside the library).
    const juce::File folder = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("Samples/Tab");
    folder.createDirectory();
    SetCurrentInstrument (0);
    const juce::File soft = WriteTone (folder.getChildFile ("soft.wav"), 0.1f);
    const juce::File loud = WriteTone (folder.getChildFile ("loud.wav"), 0.8f);
    ASSERT_TRUE (Commands().LoadSampleFile (soft.getFullPathName()));
    RunUntilIdle();
    SetCurrentInstrument (2);
    ASSERT_TRUE (Commands().LoadSampleFile (loud.getFullPathName()));
    RunUntilIdle();
    // Saved as a library project; the current project stays as it is.
    CorvanePreset* copy = processor->GetFilterManager (0)->SaveCurrentProjectAsCopy ("Kit");
    ASSERT_NE (copy, nullptr);
    SetCurrentInstrument (0);
    ASSERT_EQ (SlotFile (0), soft.getFullPathName());
    const float softPeak = HitPeak (0), loudPeak = HitPeak (2);
    ASSERT_GT (loudPeak, softPeak * 3.0f) << softPeak << " " << loudPeak;

    auto& window = OpenBrowser (2);
    auto& tab = window.GetContent().GetInstrumentBrowser();
    ClickCentre (tab.GetClearAll());
    RunFor (30);
    auto& list = tab.GetPresetList();
    auto* library = processor->GetFilterManager (1);
    int hat = -1;
    for (int row = 0; row < list.getNumRows() && hat < 0; ++row)
        if (library->GetInstrumentIndex (row) == 2 && library->GetPreset (row)->GetId() == copy->GetId())
            hat = row;
    ASSERT_GE (hat, 0) << "every instrument of the library is listed";

    // Chosen with the mouse: half a second later slot 0 takes the loud file's instrument.
    auto& undo = processor->GetUndoManager();
    const int loadsBefore = undo.getUndoDescriptions().indexOf ("Load Instrument") < 0 ? 0 : 1;
    auto& box = list.GetListBox();
    box.scrollToEnsureRowIsOnscreen (hat);
    Click (box, box.getRowPosition (hat, true).getCentre());
    RunFor (100);
    EXPECT_NE (undo.getUndoDescription(), "Load Instrument") << "not at once";
    ASSERT_TRUE (RunUntil ([&] { return undo.getUndoDescription() == "Load Instrument"; }, 20000));
    RunUntilIdle();
    EXPECT_EQ (tab.GetPreview().GetValueText (3), juce::String ("Closed Hi-Hat")) << "the entry's own slot";
    EXPECT_EQ (tab.GetPreview().GetValueText (0), processor->GetFilterManager (1)->GetPreset (hat)->GetDisplayName());
    // The slot now names the loud file and plays it as slot 2 did.
    EXPECT_EQ (SlotFile (0), loud.getFullPathName());
    const float loaded = HitPeak (0);
    EXPECT_NEAR (loaded, loudPeak, loudPeak * 0.1f) << "soft " << softPeak;
    Screenshot (window, "browser_instruments_loaded");

    // Cancel puts slot 0 back from the project as it was when the browser opened.
    ClickCentre (window.GetContent().GetCancelButton());
    ASSERT_TRUE (RunUntilClosed());
    RunUntilIdle();
    EXPECT_EQ (undo.getUndoDescriptions().indexOf ("Load Instrument") < 0 ? 0 : 1, loadsBefore) << "the preview's step is undone";
    EXPECT_EQ (SlotFile (0), soft.getFullPathName()) << "slot 0 names the soft file again";
    EXPECT_NEAR (HitPeak (0), softPeak, softPeak * 0.1f) << "and plays it";
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The browser's disk tab in a real window on a real processor: the folder
// tree with its favourites and drives, the file list with its ".." row, the
// jog's walk, what cannot be read, the sample preview and the load of the
// chosen file into the current instrument, and the tab's saved state.

#include "browser_fixture.h"

#include "core/block_map.h"
#include "store/vek_preset_chunk_manager.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

juce::File WriteTone (const juce::File& inFile)
{
    inFile.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (inFile), 44100.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> samples (1, 4410);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample (0, i, 0.5f * std::sin (0.05f * static_cast<float> (i)));
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    return inFile;
}

struct DiskTab : BrowserOnProcessor
{
    DiskTab()
    {
        root = juce::File::createTempFile ("vek-disk-tab");
        root.getChildFile ("Sub/Deeper").createDirectory();
        WriteTone (root.getChildFile ("a.wav"));
        WriteTone (root.getChildFile ("B.WAV"));
        root.getChildFile ("bad.wav").replaceWithText ("not audio");
        root.getChildFile ("notes.txt").replaceWithText ("text");
    }
    ~DiskTab() override { root.deleteRecursively(); }

    VekSampleBrowserComponent& Tab() { return Window()->GetContent().GetSampleBrowser(); }
    // Shows inFolder in the list as a click on its favourite does.
    void ShowFolder (const juce::File& inFolder)
    {
        Tab().FileSelected (inFolder, &Tab().GetTree(), true, true);
        RunUntil ([&] { return Tab().GetFileList().GetDirectory() == inFolder && ! Tab().GetFileList().IsScanning(); });
        RunFor (30);
    }
    juce::File root;
};

TEST_F (DiskTab, TheJogWalksTheListAndDotDotAndWhatCannotBeReadIsToldAndChangesNothing)
{
    auto& window = OpenBrowser (3);
    auto& tab = Tab();
    auto& list = tab.GetFileList();
    ShowFolder (root);
    // Folders and the audio files (any case); no other file.
    ASSERT_EQ (list.GetNumRows(), 4);
    auto& commands = Commands();
    auto jog = [&] (int inId, float inValue) { commands.SetParameter (inId, inValue, false, true); };
    jog (3124, 0.0f);

    // Four rows and "..": five steps come back to "..", and back from ".." is the last row.
    for (int step = 0; step < 4; ++step)
    {
        jog (3790, 1.0f);
        EXPECT_EQ (list.GetSelectedRow(), step);
        EXPECT_EQ (tab.GetJogPosition(), step + 1);
        EXPECT_FALSE (tab.GetParentButton().highlighted);
    }
    jog (3790, 1.0f);
    EXPECT_TRUE (tab.GetParentButton().highlighted);
    EXPECT_EQ (list.GetSelectedRow(), -1);
    jog (3790, -1.0f);
    EXPECT_EQ (list.GetSelectedRow(), 3);

    // A file the readers refuse: told, the preview hides, the list stays.
    const int bad = [&] {
        for (int row = 0; row < list.GetNumRows(); ++row)
        {
            list.SelectRow (row);
            if (list.GetSelectedFile().getFileName() == "bad.wav")
                return row;
        }
        return -1;
    }();
    ASSERT_GE (bad, 0);
    RunFor (150);
    EXPECT_EQ (tab.GetMessage(), "Can not read the file bad.wav");
    EXPECT_FALSE (window.GetContent().GetSamplePreview().isVisible());
    Screenshot (window, "browser_disk_unreadable_file");

    // A capital extension is listed but not taken as audio.
    for (int row = 0; row < list.GetNumRows(); ++row)
    {
        list.SelectRow (row);
        if (list.GetSelectedFile().getFileName() == "B.WAV")
            break;
    }
    EXPECT_EQ (list.GetSelectedFile().getFileName(), "B.WAV");
    EXPECT_FALSE (window.GetContent().GetSamplePreview().isVisible());
    EXPECT_EQ (tab.GetMessage(), "");

    // An audio file: the preview panel shows it.
    for (int row = 0; row < list.GetNumRows(); ++row)
    {
        list.SelectRow (row);
        if (list.GetSelectedFile().getFileName() == "a.wav")
            break;
    }
    EXPECT_TRUE (RunUntil ([&] { return window.GetContent().GetSamplePreview().GetLoadCount() > 0; }));
    EXPECT_TRUE (window.GetContent().GetSamplePreview().isVisible());
    EXPECT_EQ (window.GetContent().GetSamplePreview().GetFile().getFileName(), "a.wav");
    Screenshot (window, "browser_disk_audio_file");

    // A folder gone since it was listed: told, and the list stays where it was.
    for (int row = 0; row < list.GetNumRows() && list.GetSelectedFile().getFileName() != "Sub"; ++row)
        list.SelectRow (row);
    ASSERT_EQ (list.GetSelectedFile().getFileName(), "Sub");
    root.getChildFile ("Sub").deleteRecursively();
    jog (3791, 1.0f);
    jog (3791, 0.0f);
    RunFor (30);
    EXPECT_EQ (list.GetDirectory(), root);
    EXPECT_TRUE (tab.GetMessage().contains ("does not exist")) << tab.GetMessage();
    Screenshot (window, "browser_disk_unreadable_folder");

    EXPECT_FALSE (tab.GetParentButton().highlighted) << "the cursor stays on the row";

    // A jog click on ".." shows the parent folder.
    jog (3790, -1.0f);
    jog (3790, -1.0f);
    jog (3790, -1.0f);
    jog (3790, -1.0f);
    ASSERT_TRUE (tab.GetParentButton().highlighted);
    jog (3791, 1.0f);
    jog (3791, 0.0f);
    RunFor (30);
    EXPECT_EQ (list.GetDirectory(), root.getParentDirectory());
}

TEST_F (DiskTab, ADoubleClickedFileGoesOntoTheCurrentInstrumentAndTheFolderIsKept)
{
    auto& window = OpenBrowser (3);
    ShowFolder (root);
    auto& list = Tab().GetFileList();
    int row = 0;
    for (; row < list.GetNumRows(); ++row)
    {
        list.SelectRow (row);
        if (list.GetSelectedFile().getFileName() == "a.wav")
            break;
    }
    ASSERT_LT (row, list.GetNumRows());
    auto& view = list.GetListView();
    const auto centre = view.getRowPosition (row, true).getCentre();
    PressAt (view, centre);
    ReleaseAt (view, centre);
    PressAt (view, centre);
    ReleaseAt (view, centre);
    ASSERT_TRUE (RunUntilClosed());
    RunUntilIdle();
    const int track = static_cast<int> (Commands().GetParameter (3116) * 15.0f + 0.5f);
    const SamplePathMap map = processor->GetChunkManager()->GetSamplePaths (track);
    const auto found = map.find (kFirstSampleBlock);
    ASSERT_NE (found, map.end());
    EXPECT_EQ (found->second.path, root.getChildFile ("a.wav").getFullPathName());
    EXPECT_EQ (Commands().GetSampleFolder(), root.getFullPathName());

    // Reopened, the list shows the same folder with the file selected.
    (void) window;
    auto& again = OpenBrowser (3);
    auto& list2 = again.GetContent().GetSampleBrowser().GetFileList();
    RunUntil ([&] { return list2.GetSelectedRow() >= 0; });
    EXPECT_EQ (list2.GetDirectory(), root);
    EXPECT_EQ (list2.GetSelectedFile().getFileName(), "a.wav");
}

TEST_F (DiskTab, FavouritesAreKeptAndAMissingOneIsToldOnceAndTheFileSystemRootShowsAsSlash)
{
    ScriptedDialogService dialogs;
    {
        OpenBrowser (3);
        auto& favourites = Tab().GetTree().GetFavorites();
        Tab().AddFavorite (root);
        Tab().AddFavorite (root);
        EXPECT_EQ (favourites.GetFavoritePaths(), juce::StringArray (root.getFullPathName())) << "one entry per folder";
        Tab().AddFavorite (root.getChildFile ("Sub"));
        Tab().AddFavorite (root.getChildFile ("Sub/Deeper"));
        ASSERT_EQ (favourites.getNumSubItems(), 3);

        // The drives: the root of the file system is "/".
        auto& disks = Tab().GetTree().GetDisks();
        ASSERT_GT (disks.getNumSubItems(), 0);
        auto* drive = dynamic_cast<VekFileListTreeItem*> (disks.getSubItem (0));
        ASSERT_NE (drive, nullptr);
        EXPECT_EQ (drive->GetLabel(), "/");
        favourites.setOpen (true);
        disks.setOpen (true);
        RunFor (100);
        Screenshot (*Window(), "browser_disk_tree_favourites");
        ClickCentre (Window()->GetContent().GetCancelButton());
        ASSERT_TRUE (RunUntilClosed());
    }
    // Two favourites go missing: one message names both; the third is kept.
    root.getChildFile ("Sub").deleteRecursively();
    OpenBrowser (3);
    RunFor (30);
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Error");
    EXPECT_EQ (dialogs.GetRequests()[0].message, "Can not find file\n" + root.getChildFile ("Sub").getFullPathName() + "\n"
                                                   + root.getChildFile ("Sub/Deeper").getFullPathName());
    EXPECT_EQ (Tab().GetTree().GetFavorites().GetFavoritePaths(), juce::StringArray (root.getFullPathName()));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

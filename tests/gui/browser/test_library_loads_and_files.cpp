// What the library page gives back: projects, kits, banks and patterns
// loaded by double click and by drag onto the current project, after which
// the instance plays exactly as a fresh one given its project; patterns
// dragged out as MIDI files and read back through the import menu; a bank
// rendered to its WAV file as the offline render writes it; and a project
// with its samples and author image exported and imported again.

#include "library_window_fixture.h"
#include "../editor/library_load_fixture.h"

#include "gui/editor/vek_pattern_file_helper.h"
#include "patterns/step_resolution.h"

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct PageLoads : Library
{
    VekUIEventManager& Commands() { return *processor->GetUIEventManager(); }
    bool Busy()
    {
        auto& commands = Commands();
        return (commands.GetLoader() != nullptr && commands.GetLoader()->isThreadRunning()) || commands.IsBusy()
               || commands.GetQueuedReloadCount() > 0;
    }
    // Until what the page asked for has arrived and the loader has finished.
    bool LoadedWhen (const std::function<bool()>& inArrived, int inMs = 10000)
    {
        const bool arrived = RunUntil (inArrived, inMs);
        RunUntil ([&] { return ! Busy(); }, inMs);
        RunFor (60);
        return arrived;
    }
    bool Current (const juce::String& inName)
    {
        return processor->GetCurrentPreset() != nullptr && processor->GetCurrentPreset()->GetName() == inName;
    }
    // Every step of every track of one pattern.
    std::vector<int> Steps (int inBank, int inPattern)
    {
        std::vector<int> steps;
        for (int track = 0; track < kPatternTrackCount; ++track)
            for (int step = 0; step < kPatternStepCount; ++step)
                steps.push_back (GetStepVelocity (Store(), inBank, inPattern, step, track));
        return steps;
    }
    void ExpectPlaysAsAFreshInstance (const char* inWhat)
    {
        const auto state = library_loads::StateOf (*processor);
        const auto heard = library_loads::Play (*processor);
        float peak = 0.0f;
        for (float sample : heard)
            peak = std::max (peak, std::abs (sample));
        EXPECT_GT (peak, 0.01f) << inWhat << ": the kit sounds";
        EXPECT_TRUE (heard == library_loads::PlayFresh (state)) << inWhat << ": bit for bit a fresh instance";
    }
    // A left-button drag in steps from one component's point to another's,
    // made again until inLanded says it arrived (three gestures at most). A
    // list's row drag shows its image in a window of its own, and under Xvfb
    // the server's own pointer, with no button held, may end such a drag
    // before it is let go, which a user's held button never does.
    bool DragBetween (juce::Component& inSource, juce::Point<int> inFrom, juce::Component& inTarget, juce::Point<int> inTo,
                      const std::function<bool()>& inLanded, const std::function<void()>& inWhileOver = {})
    {
        const auto start = editor->getLocalPoint (&inSource, inFrom);
        const auto end = editor->getLocalPoint (&inTarget, inTo);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            PressToDrag (inSource, inFrom);
            for (int step = 1; step <= 8; ++step)
            {
                DragTo (*editor, start + (end - start) * step / 8);
                Pump (20);
            }
            if (inWhileOver)
                inWhileOver();
            ReleaseAt (*editor, end);
            if (RunUntil (inLanded, 1000))
                return true;
            RunFor (400); // a drag let go over nothing slides its image back first
        }
        return false;
    }
    int RowOf (VekLibraryAllView& inView, const juce::String& inName)
    {
        inView.RefreshProjectList();
        return inView.GetProjectList().GetItems().indexOf (inName);
    }
    // A user project of its own: a Filter on instrument 3 and patterns A1
    // and A2 that no factory project has; it is the current project after.
    void MakeSource()
    {
        Commands().AddModuleNode (3, library_loads::FilterBlock(), 0, 7, 7);
        for (int step = 0; step < 16; ++step)
            for (int track = 0; track < 6; ++track)
            {
                SetStepVelocity (Store(), 0, 0, step, track, static_cast<uint8_t> ((step + track) % 3 == 0 ? 40 + step + track : 0));
                SetStepVelocity (Store(), 0, 1, step, track, static_cast<uint8_t> ((step * 5 + track) % 4 == 1 ? 70 + track : 0));
            }
        RunFor (100);
        sourceA1 = Steps (0, 0);
        sourceA2 = Steps (0, 1);
        ASSERT_NE (Filter().SaveCurrentProjectAsCopy ("Page Source"), nullptr);
        ASSERT_TRUE (RunUntil ([&] { return Current ("Page Source"); }));
        RunFor (60);
    }
    void LoadFactoryProject (VekLibraryAllView& inView, const juce::String& inName)
    {
        const int row = RowOf (inView, inName);
        ASSERT_GE (row, 0);
        DoubleClickRow (inView.GetProjectList(), row);
        EXPECT_EQ (inView.GetBlinkKind(), VekLibraryAllView::kBlinkProject);
        ASSERT_TRUE (LoadedWhen ([&] { return Current (inName); }));
    }

    std::vector<int> sourceA1, sourceA2;
};

TEST_F (PageLoads, AProjectDoubleClickedOrDroppedOnItsNameLoadsAndPlaysAsAFreshInstance)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    MakeSource();
    ASSERT_TRUE (library_loads::HasFilter (*processor, 3));

    LoadFactoryProject (view, "Four On The Floor");
    EXPECT_FALSE (library_loads::HasFilter (*processor, 3));
    EXPECT_NE (Steps (0, 0), sourceA1);
    RunUntil ([&] { return view.GetProjectNameLabel().getText() == "Four On The Floor"; });
    Screenshot (*editor, "library_page_project_loaded");
    ExpectPlaysAsAFreshInstance ("double-clicked project");

    // The source dragged from the list onto the project's name.
    const int row = RowOf (view, "Page Source");
    ASSERT_GE (row, 0);
    view.GetProjectList().selectRow (row);
    auto& name = view.GetProjectNameLabel();
    auto& list = view.GetProjectList();
    int blinkOver = -1;
    ASSERT_TRUE (DragBetween (list, list.getRowPosition (row, true).getCentre(), name, name.getLocalBounds().getCentre(),
                              [&] { return Current ("Page Source"); }, [&] { blinkOver = view.GetBlinkKind(); }));
    EXPECT_EQ (blinkOver, VekLibraryAllView::kBlinkProject) << "the name blinks while the project hovers";
    ASSERT_TRUE (LoadedWhen ([&] { return Current ("Page Source"); }));
    EXPECT_TRUE (library_loads::HasFilter (*processor, 3));
    EXPECT_EQ (Steps (0, 0), sourceA1);
    EXPECT_EQ (Steps (0, 1), sourceA2);
    ExpectPlaysAsAFreshInstance ("dropped project");
}

// Each take on an instance of its own: an instance plays its bar only once
// (a second would start where the first left the sequencer).
struct PageTakes : PageLoads, ::testing::WithParamInterface<const char*>
{
};

TEST_P (PageTakes, WhatIsTakenFromALibraryProjectArrivesAndTheInstancePlaysAsAFreshOne)
{
    const juce::String take (GetParam());
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    MakeSource();
    LoadFactoryProject (view, "Four On The Floor");
    const auto factoryA1 = Steps (0, 0);
    const int source = RowOf (view, "Page Source");
    ASSERT_GE (source, 0);
    view.GetProjectList().selectRow (source);
    RunFor (30);

    if (take == "kit")
    {
        // The library's kit dragged onto the current kit: the instruments
        // come, the patterns stay.
        auto& kit = view.GetLibraryKitIcon();
        auto& currentKit = view.GetCurrentKitIcon();
        PressToDrag (kit, kit.getLocalBounds().getCentre());
        const auto from = editor->getLocalPoint (&kit, kit.getLocalBounds().getCentre());
        const auto to = editor->getLocalPoint (&currentKit, currentKit.getLocalBounds().getCentre());
        for (int step = 1; step <= 8; ++step)
        {
            DragTo (*editor, from + (to - from) * step / 8);
            Pump (20);
        }
        EXPECT_EQ (view.GetBlinkKind(), VekLibraryAllView::kBlinkKit);
        Screenshot (*editor, "library_page_kit_drag");
        ReleaseAt (*editor, to);
        ASSERT_TRUE (LoadedWhen ([&] { return library_loads::HasFilter (*processor, 3); }));
        EXPECT_TRUE (Current ("Four On The Floor"));
        EXPECT_EQ (Steps (0, 0), factoryA1) << "a kit load keeps the patterns";
    }
    else if (take == "bank")
    {
        // Bank A double clicked with bank C chosen in the current project.
        view.GetBankList().selectRow (0);
        view.GetBankEditList().selectRow (2);
        DoubleClickRow (view.GetBankList(), 0);
        EXPECT_EQ (view.GetBlinkKind(), VekLibraryAllView::kBlinkBank);
        EXPECT_EQ (view.GetBlinkBankRow(), 2);
        ASSERT_TRUE (LoadedWhen ([&] { return Steps (2, 0) == sourceA1 && Steps (2, 1) == sourceA2; }));
        EXPECT_EQ (Steps (0, 0), factoryA1) << "only the target bank changes";
        EXPECT_FALSE (library_loads::HasFilter (*processor, 3)) << "the kit stays";
        Set (3133, 2.0f);
        Set (3134, 1.0f);
    }
    else
    {
        // Pattern A2 dragged onto pattern 6 of bank D.
        view.GetBankEditList().selectRow (3);
        view.GetBankList().selectRow (0);
        view.GetPatternList().selectRow (1);
        RunFor (30);
        ASSERT_EQ (view.GetEditBank(), 3);
        auto& patterns = view.GetPatternList();
        auto& target = view.GetPatternEditList();
        probe.requests.clear();
        ASSERT_TRUE (DragBetween (patterns, patterns.getRowPosition (1, true).getCentre(), target, target.getRowPosition (5, true).getCentre(),
                                  [&] { return ! probe.requests.empty(); }))
            << "the drop asks for the copy";
        EXPECT_EQ (probe.requests.back().ints, (std::vector<int> { 5, view.GetSelectedProjectId(), 0, 3, 1, 5 }));
        ASSERT_TRUE (LoadedWhen ([&] { return Steps (3, 5) == sourceA2; }));
        EXPECT_EQ (Steps (3, 4), std::vector<int> (sourceA2.size(), 0)) << "its neighbour stays empty";
        Set (3133, 3.0f);
        Set (3134, 5.0f);
        Screenshot (*editor, "library_page_pattern_copied");
    }
    RunFor (40);
    ExpectPlaysAsAFreshInstance (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Library, PageTakes, ::testing::Values ("kit", "bank", "pattern"));

juce::MemoryBlock Bytes (const juce::File& inFile)
{
    juce::MemoryBlock bytes;
    inFile.loadFileAsData (bytes);
    return bytes;
}

bool Holds (const juce::MemoryBlock& inWhole, const juce::MemoryBlock& inPart)
{
    if (inPart.getSize() == 0 || inPart.getSize() > inWhole.getSize())
        return false;
    const auto* whole = static_cast<const char*> (inWhole.getData());
    const auto* part = static_cast<const char*> (inPart.getData());
    return std::search (whole, whole + inWhole.getSize(), part, part + inPart.getSize()) != whole + inWhole.getSize();
}

TEST_F (PageLoads, APatternDraggedOutAsMidiComesBackThroughTheImportMenuWithItsHitsAtTheirTimes)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    ScriptedDialogService dialogs;
    std::vector<juce::StringArray> drags;
    view.startExternalDrag = [&] (const juce::StringArray& inFiles) { drags.push_back (inFiles); };
    view.GetBankEditList().selectRow (0);
    view.GetPatternEditList().selectRow (0);
    RunFor (30);
    const auto original = Steps (0, 0);
    ASSERT_NE (original, std::vector<int> (original.size(), 0)) << "the project's first pattern has hits";

    // The export menu sets the drag mode to MIDI files.
    ClickCentre (view.GetButton ("Export"));
    ASSERT_TRUE (ChooseMenuItem (2)); // after the two pattern exports: "Pattern Drag&Drop mode to midi file"
    RunFor (30);
    ASSERT_EQ (Get (3019), 1.0f);

    // Pattern A1 dragged out of the current pattern list.
    auto& patterns = view.GetPatternEditList();
    ASSERT_TRUE (DragBetween (patterns, patterns.getRowPosition (0, true).getCentre(), view.GetPatternList(),
                              view.GetPatternList().getRowPosition (3, true).getCentre(), [&] { return ! drags.empty(); }));
    ASSERT_EQ (drags.size(), 1u);
    ASSERT_EQ (drags[0].size(), 1);
    const juce::File midi (drags[0][0]);
    EXPECT_EQ (midi.getFullPathName(), GetEditorMidiExportFolder() + "/" + processor->GetCurrentPreset()->GetName() + "_A1.mid");
    juce::MidiFile file;
    {
        juce::FileInputStream in (midi);
        ASSERT_TRUE (in.openedOk());
        ASSERT_TRUE (file.readFrom (in));
    }
    int noteOns = 0, hits = 0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* event : *file.getTrack (t))
            noteOns += event->message.isNoteOn() ? 1 : 0;
    for (int velocity : original)
        hits += velocity > 0 ? 1 : 0;
    EXPECT_EQ (noteOns, hits) << "one note for each hit of the pattern";


    // The bank dragged out: its 16 patterns as 16 files.
    RunFor (400);
    auto& banks = view.GetBankEditList();
    ASSERT_TRUE (DragBetween (banks, banks.getRowPosition (0, true).getCentre(), view.GetBankList(),
                              view.GetBankList().getRowPosition (2, true).getCentre(), [&] { return drags.size() == 2u; }));
    ASSERT_EQ (drags.size(), 2u);
    ASSERT_EQ (drags[1].size(), 16);
    EXPECT_TRUE (drags[1][15].endsWith ("_A16.mid"));
    for (const auto& path : drags[1])
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;

    // Read back into pattern B4 through the import menu.
    Set (3133, 1.0f);
    Set (3134, 3.0f);
    RunFor (40);
    ASSERT_EQ (Steps (1, 3), std::vector<int> (original.size(), 0));
    dialogs.QueueFile (midi);
    ClickCentre (view.GetButton ("Import"));
    ASSERT_TRUE (ChooseMenuItem (0)); // "Midi File"
    // The import chooses its own grid for the notes: the hits come back,
    // and sound where they did.
    auto hitsOf = [] (const std::vector<int>& inSteps) {
        std::vector<int> velocities;
        for (int velocity : inSteps)
            if (velocity > 0)
                velocities.push_back (velocity);
        return velocities;
    };
    ASSERT_TRUE (RunUntil ([&] { return hitsOf (Steps (1, 3)) == hitsOf (original); }, 4000)) << "the hits come back";
    ASSERT_FALSE (dialogs.GetRequests().empty());
    EXPECT_EQ (dialogs.GetRequests().back().title, "Please select a midi or rex file (*.mid, *.rex, *.rx2, *.rcy)");
    Screenshot (*editor, "library_midi_imported");
    ExpectPlaysAsAFreshInstance ("imported pattern");
    // Each hit lies at the time it had, on the grid the import chose.
    const float scale = GetStepsPerQuarter (GetPatternResolution (Store(), 1, 3)) / GetStepsPerQuarter (GetPatternResolution (Store(), 0, 0));
    for (int track = 0; track < kPatternTrackCount; ++track)
        for (int step = 0; step < GetPatternLength (Store(), 0, 0); ++step)
        {
            const int velocity = GetStepVelocity (Store(), 0, 0, step, track);
            if (velocity > 0)
            {
                EXPECT_EQ (GetStepVelocity (Store(), 1, 3, static_cast<int> (step * scale), track), velocity) << track << " " << step;
            }
        }
}

TEST_F (PageLoads, RenderAudioOfABankWritesItsFileAsTheOfflineRenderWithProgressAndADragOutGetsIt)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    // As after the host closed every instance and opened this one: the
    // folder of the renders is gone.
    juce::File (GetEditorMidiExportFolder()).deleteRecursively();
    const juce::File reference = juce::File::createTempFile (".wav");
    ASSERT_TRUE (processor->ExportAudio (reference, 0, -1));
    library_loads::ProgressLog progress;
    editor->GetCore()->AddGuiMessageListener (kGuiMessage_PROGRESS, &progress);
    std::vector<juce::StringArray> drags;
    view.startExternalDrag = [&] (const juce::StringArray& inFiles) { drags.push_back (inFiles); };
    view.ApplyExportChoice (5); // "Pattern Drag&Drop mode to audio file"
    RunFor (30);
    ASSERT_EQ (Get (3019), 0.0f) << "drags export audio";
    // Before any render a bank dragged out gives nothing.
    view.DragBankOut (0);
    EXPECT_TRUE (drags.empty());

    auto& banks = view.GetBankEditList();
    banks.selectRow (0);
    RunFor (30);
    ClickWith (banks, banks.getRowPosition (0, true).getCentre(), Right());
    Pump (100);
    ASSERT_TRUE (ChooseMenuItem (0)); // "Render Audio"
    ASSERT_FALSE (probe.requests.empty());
    EXPECT_EQ (probe.requests.back().ints, (std::vector<int> { 0, -1, 0 }));
    const juce::String name = processor->GetCurrentPreset()->GetName();
    ASSERT_EQ (probe.requests.back().files.size(), 1);
    const juce::String path = probe.requests.back().files[0];
    EXPECT_EQ (path, GetEditorMidiExportFolder() + "/" + name + "_A_1to16.wav");
    // The status line follows the render.
    if (RunUntil ([&] { return view.GetLoadProgress() > 0.0f && view.GetLoadProgress() < 1.0f; }, 8000))
    {
        EXPECT_EQ (view.GetStatusLabel().getText(), "Exporting Audio ...");
        Screenshot (*editor, "library_bank_render_progress");
    }
    ASSERT_TRUE (RunUntil ([&] { return view.GetRenderedBank (0).isNotEmpty(); }, 30000));
    RunFor (60);
    EXPECT_EQ (view.GetRenderedBank (0), path);
    EXPECT_TRUE (Bytes (juce::File (path)) == Bytes (reference)) << "bit for bit the offline render of the bank";
    ASSERT_FALSE (progress.shown.empty());
    EXPECT_EQ (progress.shown.back().first, 1.0f);
    EXPECT_EQ (progress.shown.back().second, "Exporting Audio ...");
    // The status line ends with the render and says where its file went.
    EXPECT_EQ (view.GetStatusLabel().getText(), "Saved in " + juce::File (path).getParentDirectory().getFileName());
    EXPECT_EQ (view.GetStatusLabel().getTooltip(), path);
    // A bank's render marks no pattern.
    for (int row = 0; row < 16; ++row)
        EXPECT_FALSE (view.GetPatternEditList().GetRenderedFlag (row));
    // The next render of the bank would not overwrite this one.
    EXPECT_NE (view.MakeBankWavPath (0), path);
    Screenshot (*editor, "library_bank_rendered");

    // Now the bank dragged out gets the rendered file.
    ASSERT_TRUE (DragBetween (banks, banks.getRowPosition (0, true).getCentre(), view.GetBankList(),
                              view.GetBankList().getRowPosition (2, true).getCentre(), [&] { return ! drags.empty(); }));
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags[0], juce::StringArray (path));
    editor->GetCore()->RemoveGuiMessageListener (kGuiMessage_PROGRESS, &progress);
    reference.deleteFile();
}

TEST_F (PageLoads, AProjectExportedWithItsSampleAndImageImportsAsANewProjectThatPlaysTheSame)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    ScriptedDialogService dialogs;
    const juce::File root = juce::File::createTempFile ("");
    root.createDirectory();
    // The user's own sample on pad 5 and an author image.
    // Where the project's own samples are read from.
    const juce::File sample = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("User/Samples/Own Kick.wav");
    sample.getParentDirectory().createDirectory();
    juce::File (WriteOneShot ("page-export", SeededOneShot (57u, 6000, 0.4f))).moveFileTo (sample);
    ASSERT_TRUE (processor->GetSampleLayers().AssignSample (library_loads::kSampleSlot, 0, 3, sample, true, true));
    RunFor (100);
    ASSERT_NE (Filter().SaveCurrentProjectAsCopy ("Page Export"), nullptr);
    ASSERT_TRUE (RunUntil ([&] { return view.GetCurrentProject() != nullptr && view.GetCurrentProject()->GetName() == "Page Export"; }));
    const juce::File image = root.getChildFile ("face.png");
    {
        juce::Image picture (juce::Image::RGB, 48, 48, true);
        picture.clear (picture.getBounds(), juce::Colours::teal);
        juce::FileOutputStream out (image);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    dialogs.QueueFile (image);
    ClickCentre (view.GetButton ("Author Image"));
    RunFor (60);
    ASSERT_EQ (processor->GetCurrentPreset()->GetAttribute ("PresetAuthorImage"), "face.png");
    RunFor (60);
    const auto sound = library_loads::PlayFresh (library_loads::StateOf (*processor));

    // Exported through the export menu.
    library_loads::ProgressLog progress;
    editor->GetCore()->AddGuiMessageListener (kGuiMessage_PROGRESS, &progress);
    const juce::File archive = root.getChildFile ("Shared Groove.zke");
    dialogs.QueueFile (archive);
    ClickCentre (view.GetButton ("Export"));
    ASSERT_TRUE (ChooseMenuItem (0)); // "Project"
    ASSERT_TRUE (RunUntil ([&] { return archive.existsAsFile(); }, 10000));
    Filter().WaitForJobs();
    RunFor (100);
    const juce::MemoryBlock written = Bytes (archive);
    {
        juce::MemoryInputStream in (written, false);
        EXPECT_EQ (in.readString(), "Nuvo_start");
    }
    EXPECT_TRUE (Holds (written, Bytes (sample))) << "the sample goes with the project";
    EXPECT_TRUE (Holds (written, Bytes (image))) << "the author image goes with the project";
    ASSERT_FALSE (progress.shown.empty());
    EXPECT_EQ (progress.shown.front().second, "Exporting project...");
    EXPECT_TRUE (view.GetStatusLabel().getText().isEmpty());
    for (const auto& request : dialogs.GetRequests())
        EXPECT_NE (request.kind, ScriptedDialogService::Kind::alert) << request.message;

    // Imported through the library's button: a new user project.
    progress.shown.clear();
    dialogs.QueueFiles ({ archive });
    ClickCentre (view.GetButton ("Import Project"));
    ASSERT_TRUE (RunUntil ([&] { return RowOf (view, "Shared Groove") >= 0; }, 10000));
    Filter().WaitForJobs();
    RunFor (100);
    ASSERT_FALSE (progress.shown.empty());
    EXPECT_EQ (progress.shown.front().second, "Importing project...");
    for (const auto& request : dialogs.GetRequests())
        EXPECT_NE (request.kind, ScriptedDialogService::Kind::alert) << request.message;
    const int row = RowOf (view, "Shared Groove");
    view.GetProjectList().selectRow (row);
    auto* imported = view.GetLibraryProject();
    ASSERT_NE (imported, nullptr);
    EXPECT_TRUE (imported->IsUserPreset());
    const juce::File folder = imported->GetFolder();
    EXPECT_TRUE (Bytes (folder.getChildFile (imported->GetAttribute ("PresetAuthorImage"))) == Bytes (image));
    bool sampleCopied = false;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.wav"))
        sampleCopied = sampleCopied || Bytes (file) == Bytes (sample);
    EXPECT_TRUE (sampleCopied) << "the sample lies in the new project's folder";
    Screenshot (*editor, "library_project_imported");

    // Loaded, it plays as the project that was exported.
    DoubleClickRow (view.GetProjectList(), row);
    ASSERT_TRUE (LoadedWhen ([&] { return Current ("Shared Groove"); }));
    EXPECT_TRUE (library_loads::PlaysItsSample (*processor, library_loads::kSampleSlot));
    EXPECT_TRUE (library_loads::PlayFresh (library_loads::StateOf (*processor)) == sound) << "bit for bit the exported project";

    // A file cut short after its project: the project is in the library
    // without what was lost, and the message says so rather than "unchanged".
    const juce::File cut = root.getChildFile ("Cut Groove.zke");
    cut.replaceWithData (written.getData(), written.getSize() - 24);
    dialogs.QueueFiles ({ cut });
    ClickCentre (view.GetButton ("Import Project"));
    ASSERT_TRUE (RunUntil ([&] { return ! dialogs.GetRequests().empty() && dialogs.GetRequests().back().kind == ScriptedDialogService::Kind::alert; }, 10000));
    EXPECT_TRUE (dialogs.GetRequests().back().message.contains ("could not be imported whole")) << dialogs.GetRequests().back().message;
    EXPECT_GE (RowOf (view, "Cut Groove"), 0);
    editor->GetCore()->RemoveGuiMessageListener (kGuiMessage_PROGRESS, &progress);
    root.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

float PeakOf (const std::vector<float>& inFrames)
{
    float peak = 0.0f;
    for (float v : inFrames)
        peak = std::max (peak, std::abs (v));
    return peak;
}

} // namespace

// A long session in one instance, playing after every step: two pattern
// renders, a bank render, a project export, its import, the imported
// project loaded and then another. The page's opening play leaves every
// one of the 16 voices with a factory one-shot whose sound lasts many
// seconds; each render ends by stopping the transport, which forgets the
// tracks' notes while those voices still sound.
TEST_F (PageLoads, ALongSessionOfRendersExportsImportsAndLoadsKeepsPlayingAfterEachStep)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    ScriptedDialogService dialogs;
    const juce::File root = juce::File::createTempFile ("");
    root.createDirectory();
    const auto playsAfter = [&] (const char* inStep) {
        Filter().WaitForJobs();
        RunUntil ([&] { return ! Busy(); });
        const float peak = PeakOf (library_loads::Play (*processor));
        EXPECT_GT (peak, 1.0e-3f) << "silent after " << inStep;
        return peak > 1.0e-3f;
    };
    ASSERT_TRUE (playsAfter ("opening"));

    view.GetBankEditList().selectRow (0);
    for (int pattern : { 0, 1 })
    {
        view.GetPatternEditList().selectRow (pattern);
        RunFor (20);
        view.ApplyRenderChoice (false, 1);
        ASSERT_TRUE (RunUntil ([&] { return view.GetRenderedPattern (pattern).isNotEmpty(); }, 30000));
        playsAfter (pattern == 0 ? "the first pattern render" : "the second pattern render");
    }
    view.ApplyRenderChoice (true, 1);
    ASSERT_TRUE (RunUntil ([&] { return view.GetRenderedBank (0).isNotEmpty(); }, 60000));
    playsAfter ("the bank render");

    ASSERT_NE (Filter().SaveCurrentProjectAsCopy ("Long Session"), nullptr);
    // The export menu offers "Project" once the page shows the user's copy.
    ASSERT_TRUE (RunUntil ([&] { return Current ("Long Session") && view.GetCurrentProject() == processor->GetCurrentPreset(); }));
    const juce::File archive = root.getChildFile ("Long Session Out.zke");
    dialogs.QueueFile (archive);
    ClickCentre (view.GetButton ("Export"));
    ASSERT_TRUE (ChooseMenuItem (0)); // "Project"
    ASSERT_TRUE (RunUntil ([&] { return archive.existsAsFile(); }, 10000));
    playsAfter ("the project export");

    dialogs.QueueFiles ({ archive });
    const int rowsBefore = view.GetProjectList().getNumRows();
    ClickCentre (view.GetButton ("Import Project"));
    ASSERT_TRUE (RunUntil ([&] { return view.GetProjectList().getNumRows() > rowsBefore; }, 10000));
    playsAfter ("the import");

    int imported = -1;
    for (int row = 0; row < view.GetProjectList().getNumRows(); ++row)
        if (view.GetProjectList().GetItems()[row].startsWith ("Long Session") && view.GetProjectList().GetItems()[row] != "Long Session")
            imported = row;
    ASSERT_GE (imported, 0) << view.GetProjectList().GetItems().joinIntoString (", ");
    const juce::String importedName = view.GetProjectList().GetItems()[imported];
    // A row the list does not show is scrolled to first, as a user would.
    const auto openRow = [&] (int inRow) {
        view.GetProjectList().scrollToEnsureRowIsOnscreen (inRow);
        RunFor (20);
        DoubleClickRow (view.GetProjectList(), inRow);
    };
    openRow (imported);
    ASSERT_TRUE (LoadedWhen ([&] { return Current (importedName); }));
    playsAfter ("loading the imported project");

    const int other = RowOf (view, "Backbeat");
    ASSERT_GE (other, 0);
    openRow (other);
    ASSERT_TRUE (LoadedWhen ([&] { return Current ("Backbeat"); }));
    playsAfter ("loading another project");
    for (const auto& request : dialogs.GetRequests())
        EXPECT_NE (request.kind, ScriptedDialogService::Kind::alert) << request.message;
    root.deleteRecursively();
}

} // namespace CORVANE_ZELKO_NUVO::test

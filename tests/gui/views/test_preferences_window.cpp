// The preferences page in the editor the plug-in opens, on a real processor
// in a real window: every row changes its global setting and the settings
// file keeps it, the dependent rows grey out, and the library folder moves
// to another folder only after a verified copy (refused, answered no,
// cancelled or failed, everything stays as it was).

#include "../../plugin/editor_sections_fixture.h"

#include "gui/editor/vek_main_window_body.h"
#include "gui/views/vek_preferences_panel.h"
#include "services/vek_parameter_handler.h"
#include "store/corvane_find_folder.h"
#include "kernel/parameter_ids.h"
#include "store/library_walk.h"

#include <sys/stat.h>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Opens the editor on its preferences page and hands out that page's rows by parameter id. The
// tests work the widgets through Row and compare the result with the parameter read by Get, so
// both ends of each setting are checked.
struct Preferences : Sections
{
    // Waits the slide time and another 100 ms before answering, because a click aimed at a row
    // that is still moving would land elsewhere.
    VekPreferencesComp& OpenPreferences()
    {
        Open();
        editor->GetContent()->OpenSequencerScreen (true, 3);
        RunFor (VekContentComponent::kSlideMs + 100);
        return Comp();
    }
    // Looked up through the editor's content on each call and not kept, so a test that switches
    // the controller layout asks again for the page it then finds.
    VekPreferencesComp& Comp()
    {
        auto* panel = dynamic_cast<VekPreferencesPanel*> (
            editor->GetContent()->GetSeqPanel().GetPage (VekSeqPanel::kPreferences).GetView());
        EXPECT_NE (panel, nullptr);
        return panel->GetComp();
    }
    // The cast also checks the kind of widget: a row that exists under this id but has another
    // type fails the expectation with the id in its message.
    template <typename T>
    T& Row (int inId)
    {
        auto* row = dynamic_cast<T*> (Comp().GetRow (inId));
        EXPECT_NE (row, nullptr) << inId;
        return *row;
    }
    // Asks the shared folder finder each time, so after a move it gives the new folder and not the
    // one the test began with.
    static juce::File Library() { return CorvaneFindFolder::GetInstance()->GetLibraryFolder(); }
};

// Looks at direct children only, in their order, and gives the first of the wanted type or null.
template <typename T>
T* FindChild (juce::Component& inParent)
{
    for (auto* child : inParent.getChildren())
        if (auto* found = dynamic_cast<T*> (child))
            return found;
    return nullptr;
}

TEST_F (Preferences, EveryRowChangesItsSettingAndTheSettingsFileKeepsIt)
{
    auto& comp = OpenPreferences();
    Screenshot (*editor, "preferences_page");
    EXPECT_EQ (comp.getSectionNames(), juce::StringArray ({ "SEQUENCER", "FILE", "JOG DIAL", "MIDI IMPORT/EXPORT" }));

    // Each row changed through its own widget, to a value it does not hold yet.
    struct Case { int id; float expected; };
    // The second number serves twice, as the index of the entry to pick and as the value the
    // parameter must then hold: picking entry 16 of row 3010 must store 16.0.
    const Case choices[] = {
        { 3031, 1.0f }, { 3010, 16.0f }, { 3032, 1.0f }, { 3033, 1.0f }, { 3020, 1.0f }, { 2987, 2.0f },
        { 3019, 1.0f }, { 3021, 1.0f }, { 2988, 2.0f }, { 3024, 2.0f },
    };
    for (const Case& c : choices)
    {
        auto* box = Row<VekChoicePropertyComponent> (c.id).GetComboBox();
        ASSERT_NE (box, nullptr);
        box->setSelectedItemIndex (static_cast<int> (c.expected), juce::sendNotificationSync);
        RunFor (10);
        EXPECT_EQ (Get (c.id), c.expected) << c.id;
    }
    const int toggles[] = { 2984, 2986, 2989, 3018, 3022, 2993, 3030, 3025, 2985, 2994 };
    // Gathers the last value given to each setting, to be compared with the settings file once the
    // processor is gone.
    std::map<int, float> expected;
    for (const Case& c : choices)
        expected[c.id] = c.expected;
    for (int id : toggles)
    {
        auto& row = Row<VekBooleanPropertyComponent> (id);
        // The state is read first and its opposite expected, so the check holds whichever way the
        // setting starts.
        const bool before = row.getState();
        auto* button = FindChild<juce::ToggleButton> (row);
        ASSERT_NE (button, nullptr) << id;
        // Scrolled into view, then clicked.
        auto& viewport = comp.getViewport();
        // The row's top in the coordinates of the scrolled content. Scrolling to 40 pixels above
        // it leaves a margin, held at 0 for the first rows: a row at 300 scrolls to 260, one at 25
        // to 0 and not to -15.
        const int y = viewport.getViewedComponent()->getLocalPoint (&row, juce::Point<int>()).y;
        viewport.setViewPosition (0, std::max (0, y - 40));
        Pump (5);
        // The click goes to the button's centre, so that point has to lie in the visible part of
        // the viewport. Without this check a scrolling error would look like a toggle that does
        // not work.
        ASSERT_TRUE (viewport.getLocalBounds().contains (viewport.getLocalPoint (button, button->getLocalBounds().getCentre()))) << id;
        ClickCentre (*button);
        RunFor (10);
        EXPECT_EQ (row.getState(), ! before) << id;
        EXPECT_EQ (Get (id), before ? 0.0f : 1.0f) << id;
        EXPECT_EQ (button->getButtonText(), before ? "No" : "Yes") << id;
        expected[id] = before ? 0.0f : 1.0f;
    }
    // The slider row 3026 is enabled only while 3025 is on, and the loop above may just have
    // switched it off. It is turned on again and the expected value follows.
    if (Get (3025) == 0.0f)
    {
        Row<VekBooleanPropertyComponent> (3025).setState (true);
        expected[3025] = 1.0f;
    }
    // The slider runs on a scale of 127 while the parameter holds a fraction: 100 is stored as 100
    // / 127, about 0.787.
    Row<VekSliderPropertyComponent> (3026).GetSlider().setValue (100.0, juce::sendNotificationSync);
    RunFor (30);
    EXPECT_FLOAT_EQ (Get (3026), 100.0f / 127.0f);
    expected[3026] = 100.0f / 127.0f;
    Screenshot (*editor, "preferences_page_changed");

    // The processor keeps the settings in its settings file when it goes.
    editor->removeFromDesktop();
    // The order matters: a JUCE editor must be gone before its processor, and the file is opened
    // only after the processor has been destroyed, since that is when the settings are kept.
    editor.reset();
    Pump (20);
    processor.reset();
    auto file = OpenSettingsPropertiesFile (juce::String (VekParameterHandler::kGlobalSettingsFileName));
    ASSERT_NE (file, nullptr);
    // The file's keys count from the first global setting, not from parameter 0. A missing key
    // reads as -1, which no expected value equals, so it fails too; the tolerance allows for
    // rounding of fractions such as 100 / 127.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (file->getDoubleValue (juce::String (id - kParam_FirstGlobalSetting), -1.0), value, 1.0e-5)
            << id;
}

TEST_F (Preferences, DependentRowsGreyOutAndStoredValuesAreReadAsTheRowsShowThem)
{
    OpenPreferences();
    Set (3025, 1.0f);
    RunFor (10);
    EXPECT_TRUE (Comp().GetRow (3026)->isEnabled());
    // Changed through the row here, and by Set from outside the row further down; the dependent
    // row has to follow both ways.
    Row<VekBooleanPropertyComponent> (3025).setState (false);
    RunFor (10);
    EXPECT_FALSE (Comp().GetRow (3026)->isEnabled()) << "greys out at once";
    Set (3025, 1.0f);
    RunFor (10);
    EXPECT_TRUE (Comp().GetRow (3026)->isEnabled()) << "also when the change comes from elsewhere";

    // The jog dial row: with the larger controller always, with the smaller
    // one only while parameter 3793 is 1.
    EXPECT_TRUE (Comp().GetRow (3030)->isEnabled());
    // The stored layout setting brings the controller layout with it.
    Set (3037, 1.0f);
    // The layout is not expected to change within the call to Set, so the test waits for the other
    // panel's name before it looks at anything that depends on it.
    EXPECT_TRUE (RunUntil ([&] { return Panel().getName() == "VekTovikMainPanel"; }));
    EXPECT_EQ (Get (4480), 1.0f);
    RunFor (60);
    editor->GetContent()->OpenSequencerScreen (true, 3);
    RunFor (50);
    EXPECT_FALSE (Comp().GetRow (3030)->isEnabled());
    Set (3793, 1.0f);
    RunFor (10);
    EXPECT_TRUE (Comp().GetRow (3030)->isEnabled());
    // Both go back to 0, so the last check shows the row enabled by the larger controller alone
    // and not by 3793.
    Set (3793, 0.0f);
    Set (3037, 0.0f);
    EXPECT_TRUE (RunUntil ([&] { return Panel().getName() == "VekZelkoMainPanel"; }));
    RunFor (60);
    EXPECT_TRUE (Comp().GetRow (3030)->isEnabled());

    // Stored values between the states: 0.5 shows "Yes" and is written back
    // as 1; a choice of 1.9 shows the second entry.
    Set (2986, 0.5f);
    Set (3032, 1.9f);
    RunFor (10);
    // A second panel, built after both values were stored, has to take them over while it is being
    // made, with no change message to help it.
    VekPreferencesPanel fresh (editor->GetCore());
    EXPECT_TRUE (dynamic_cast<VekBooleanPropertyComponent*> (fresh.GetComp().GetRow (2986))->getState());
    EXPECT_EQ (Get (2986), 1.0f);
    // The choice is cut down and not rounded: 1.9 gives index 1, where rounding would give 2 and
    // so the third entry.
    EXPECT_EQ (dynamic_cast<VekChoicePropertyComponent*> (fresh.GetComp().GetRow (3032))->getIndex(), 1);
}

// Shows a preferences panel of its own on the desktop and fills the library with one case of each
// kind: a large binary file, a small nested one, a file at the top and an empty folder. Dialogs
// are answered from a queue, and the target starts empty.
struct LibraryMove : Preferences
{
    LibraryMove()
    {
        Open();
        panel = std::make_unique<VekPreferencesPanel> (editor->GetCore());
        panel->setSize (746, 380);
        ShowOnDesktop (*panel, 100, 100);
        row = panel->GetComp().GetLibraryRow();
        // Remembered before any move, since Library() may name the target later; the checks and
        // the clean-up both rely on it.
        original = Library();
        original.getChildFile ("Projects/First/first.dat").create();
        juce::MemoryBlock bytes (300000);
        // The fixed seed gives the same bytes on every run.
        juce::Random random (7);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        original.getChildFile ("Projects/First/first.dat").replaceWithData (bytes.getData(), bytes.getSize());
        original.getChildFile ("Samples/Kick/kick.wav").create();
        original.getChildFile ("Samples/Kick/kick.wav").replaceWithText ("not really a wave");
        original.getChildFile ("registry.txt").replaceWithText ("top");
        original.getChildFile ("Empty").createDirectory();
        // createTempFile only finds an unused name, so the folder still has to be made.
        target = juce::File::createTempFile ("new-library");
        target.createDirectory();
    }
    // The panel goes first, while its folders still exist. The library folder is then pointed
    // back, because the finder is shared by the whole process and the next test would otherwise
    // start in a deleted target.
    ~LibraryMove() override
    {
        if (panel != nullptr)
            panel->removeFromDesktop();
        panel.reset();
        if (CorvaneFindFolder::GetInstance()->GetLibraryFolder() != original)
            CorvaneFindFolder::GetInstance()->SetLibraryFolder (original.getFullPathName());
        target.deleteRecursively();
        // Only what the constructor or a test put there is removed, and the library folder itself
        // stays. deleteRecursively does not follow links by default, so links left in these
        // folders go without their targets.
        original.getChildFile ("Projects").deleteRecursively();
        original.getChildFile ("Samples").deleteRecursively();
        original.getChildFile ("registry.txt").deleteFile();
        original.getChildFile ("Empty").deleteRecursively();
    }
    // Queue the chooser's file and the answer before calling this, because the click opens the
    // dialogs at once and they take what is waiting.
    void ClickPath()
    {
        auto& viewport = panel->GetComp().getViewport();
        viewport.setViewPosition (0, std::max (0, viewport.getViewedComponent()->getLocalPoint (row, juce::Point<int>()).y - 40));
        Pump (5);
        ClickCentre (row->GetPathButton());
        RunFor (20);
    }
    // True once no copy is running, whether it succeeded, failed or was cancelled; false if it
    // still runs after 5 seconds.
    bool Finished() { return RunUntil ([&] { return ! row->IsCopying(); }, 5000); }
    // Counts the top level only, which is enough to find leftovers, as anything deeper needs a
    // folder there.
    int CountIn (const juce::File& inFolder) { return inFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); }
    void ExpectNothingChanged (const char* inStep)
    {
        EXPECT_EQ (Library(), original) << inStep;
        EXPECT_EQ (CountIn (target), 0) << inStep << ": nothing left in the chosen folder";
        EXPECT_EQ (row->GetPathButton().getButtonText(), original.getFullPathName()) << inStep;
        EXPECT_TRUE (original.getChildFile ("Projects/First/first.dat").existsAsFile()) << inStep;
    }

    ScriptedDialogService dialogs;
    std::unique_ptr<VekPreferencesPanel> panel;
    // Points into the panel, so it is valid only as long as the panel lives.
    VekLibraryPathPropertyComponent* row = nullptr;
    juce::File original, target;
};

TEST_F (LibraryMove, CancelAtEachStepOrARefusedTargetLeavesEverythingAsItWas)
{
    EXPECT_EQ (row->GetPathButton().getButtonText(), original.getFullPathName());
    // The chooser cancelled.
    ClickPath();
    // Checked first because back() on an empty list is undefined; here nothing was queued, which
    // the chooser takes as cancelled.
    ASSERT_FALSE (dialogs.GetRequests().empty());
    EXPECT_EQ (dialogs.GetRequests().back().title, VekLibraryPathPropertyComponent::kChooserTitle);
    ExpectNothingChanged ("chooser cancelled");
    // The question answered Cancel.
    dialogs.QueueFile (target);
    dialogs.QueueAnswer (false);
    ClickPath();
    EXPECT_EQ (dialogs.GetRequests().back().title, VekLibraryPathPropertyComponent::kQuestionTitle);
    EXPECT_EQ (dialogs.GetRequests().back().message, VekLibraryPathPropertyComponent::kQuestionText);
    ExpectNothingChanged ("question cancelled");
    // A folder inside the library is refused.
    dialogs.QueueFile (original.getChildFile ("Samples"));
    // A yes stands ready, so a refusal cannot be mistaken for a question answered with no.
    dialogs.QueueAnswer (true);
    ClickPath();
    EXPECT_EQ (dialogs.GetRequests().back().kind, ScriptedDialogService::Kind::alert);
    EXPECT_TRUE (dialogs.GetRequests().back().message.contains ("inside the library"));
    EXPECT_FALSE (row->IsCopying());
    ExpectNothingChanged ("target inside the library");

    // The copy cancelled while it runs: held after its first file.
    juce::WaitableEvent release;
    std::atomic<int> copiedFiles { 0 };
    // Holds the copy inside its first file's hook while the message loop goes on, hence the atomic
    // counter. The wait gives up after 3 seconds, so a failed test cannot hold it for good.
    row->GetMove().SetFileCopiedHook ([&] (int) {
        ++copiedFiles;
        release.wait (3000);
    });
    dialogs.QueueFile (target);
    dialogs.QueueAnswer (true);
    ClickPath();
    ASSERT_TRUE (row->IsCopying());
    ASSERT_TRUE (RunUntil ([&] { return copiedFiles.load() > 0; }));
    EXPECT_GT (CountIn (target), 0) << "the copy has begun";
    Screenshot (*panel, "preferences_library_copying");
    // Cancel is pressed while the copy is still held and only then is it let go. The other way
    // round, so small a library could be copied before the click arrived.
    ClickCentre (row->GetCancelButton());
    release.signal();
    ASSERT_TRUE (Finished());
    EXPECT_EQ (dialogs.GetOpenProgressCount(), 0);
    ExpectNothingChanged ("copy cancelled");

    // A copy that does not read back as the original is taken back.
    row->GetMove().SetFileCopiedHook ([&] (int inIndex) {
        if (inIndex == 0)
            for (const auto& entry : juce::RangedDirectoryIterator (target, true, "*", juce::File::findFiles))
                entry.getFile().appendText ("!");
    });
    dialogs.QueueFile (target);
    dialogs.QueueAnswer (true);
    ClickPath();
    ASSERT_TRUE (Finished());
    EXPECT_EQ (dialogs.GetRequests().back().kind, ScriptedDialogService::Kind::alert);
    EXPECT_TRUE (dialogs.GetRequests().back().message.contains ("differs")) << dialogs.GetRequests().back().message;
    ExpectNothingChanged ("copy differs");
}

TEST_F (LibraryMove, LinksAreCopiedAsLinksAndAPipeRefusesTheMove)
{
    // A loop, a link to a folder outside the library and one into it by its
    // full path: the copy makes each link again and never follows one.
    const juce::File outside = target.getSiblingFile (target.getFileName() + "-outside");
    outside.getChildFile ("big.wav").create();
    // Writes the text into the link exactly as given, without resolving it, so relative and full
    // paths can both be tested.
    auto link = [] (const std::string& inText, const juce::File& inLink) {
        ASSERT_EQ (symlink (inText.c_str(), inLink.getFullPathName().toRawUTF8()), 0);
    };
    // Read from inside Projects, ".." is the library folder itself, so a copy that followed it
    // would never come to an end.
    link ("..", original.getChildFile ("Projects/loop"));
    link (outside.getFullPathName().toStdString(), original.getChildFile ("Samples/Shared"));
    link (original.getChildFile ("Samples/Kick").getFullPathName().toStdString(), original.getChildFile ("Projects/kicks"));

    // A pipe would block the copy's first read: refused before anything is made.
    const juce::File pipe = original.getChildFile ("Samples/pipe.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    dialogs.QueueFile (target);
    dialogs.QueueAnswer (true);
    ClickPath();
    EXPECT_FALSE (row->IsCopying());
    EXPECT_EQ (dialogs.GetRequests().back().kind, ScriptedDialogService::Kind::alert);
    EXPECT_EQ (dialogs.GetRequests().back().message,
               "The library cannot be copied whole: Samples/pipe.wav is not a file, a folder or a link (a pipe, "
               "socket or device), which cannot be copied.");
    ExpectNothingChanged ("a pipe in the library");
    // Removed so that the same library can now be moved, which also shows that a refusal does not
    // stop a later attempt.
    pipe.deleteFile();

    dialogs.QueueFile (target);
    dialogs.QueueAnswer (true);
    ClickPath();
    ASSERT_TRUE (Finished());
    EXPECT_EQ (Library(), target);
    struct Expected { const char* link; std::string text; };
    // The relative link and the one leading outside keep their text. The full path into the
    // library is rewritten to the same place under the target, or the new library would still
    // depend on the old one.
    const Expected links[] = {
        { "Projects/loop", ".." },
        { "Samples/Shared", outside.getFullPathName().toStdString() },
        { "Projects/kicks", target.getChildFile ("Samples/Kick").getFullPathName().toStdString() },
    };
    for (const auto& expected : links)
    {
        EXPECT_TRUE (target.getChildFile (expected.link).isSymbolicLink()) << expected.link;
        EXPECT_EQ (ReadLinkText (target.getChildFile (expected.link)), expected.text) << expected.link;
    }
    EXPECT_TRUE (original.getChildFile ("Projects/loop").isSymbolicLink()) << "the old library stays";
    // Still just big.wav: nothing was written through the link into the outside folder.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    outside.deleteRecursively();
}

TEST_F (LibraryMove, TheLibrarySwitchesAfterAVerifiedCopyWithProgress)
{
    dialogs.QueueFile (target);
    dialogs.QueueAnswer (true);
    ClickPath();
    ASSERT_TRUE (Finished());
    // Searches all requests, as the progress window need not be the last one recorded.
    EXPECT_TRUE (std::any_of (dialogs.GetRequests().begin(), dialogs.GetRequests().end(),
                              [] (const auto& r) { return r.kind == ScriptedDialogService::Kind::progress; }));
    EXPECT_DOUBLE_EQ (dialogs.GetLastProgress(), 1.0);
    EXPECT_EQ (dialogs.GetOpenProgressCount(), 0);
    EXPECT_EQ (Library(), target);
    EXPECT_EQ (row->GetPathButton().getButtonText(), target.getFullPathName());
    for (const char* path : { "Projects/First/first.dat", "Samples/Kick/kick.wav", "registry.txt" })
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (original.getChildFile (path).loadFileAsData (a)) << path;
        ASSERT_TRUE (target.getChildFile (path).loadFileAsData (b)) << path;
        EXPECT_EQ (a, b) << path;
    }
    // An empty folder has no file to bring it along, so a copy that made folders only for their
    // files would lose it.
    EXPECT_TRUE (target.getChildFile ("Empty").isDirectory());
    EXPECT_TRUE (original.getChildFile ("registry.txt").existsAsFile()) << "the old library stays";
    Screenshot (*panel, "preferences_library_moved");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

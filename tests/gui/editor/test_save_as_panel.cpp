// The project's save-as panel on a real processor: the name is checked as it
// is stored, a name that a user project already has is saved over it only
// once the user says so, and the saved project keeps its own background.

#include "library_load_fixture.h"

#include "gui/editor/vek_save_as_panels.h"
#include "platform/files/file_write_system.h"
#include "kernel/parameter_ids.h"

#include <optional>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

using namespace library_loads;

struct SaveAsPanel : LibraryLoads
{
    SaveAsPanel() { Commands().SetParameter (kParam_SaveSampleCopies, static_cast<float> (kSampleCopy_Never)); }

    bool RunUntil (const std::function<bool()>& inCondition, int inMs = 20000)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (! inCondition() && juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs))
            Run (5);
        return inCondition();
    }
    // OK on a panel opened with inName and a new style typed; the question
    // expected is answered inReplace.
    void SaveThroughPanel (bool inCreate, const juce::String& inName, const juce::String& inStyle,
                           std::optional<bool> inReplace = {})
    {
        asked = dialogs.GetRequests().size();
        panel = std::make_unique<VekSaveAsPanel> (editor.get(), Library0(), &Commands());
        panel->Open (inName, true, inCreate);
        styleShown = panel->GetStyleButton().getButtonText();
        panel->ApplyMenuChoice (true, panel->GetMenuValues (true).size() + 1); // "New Style"
        panel->GetNewStyleEditor().setText (inStyle, false);
        if (inReplace.has_value())
            dialogs.QueueAnswer (*inReplace);
        panel->buttonClicked (&panel->GetOkButton());
        RunUntilIdle();
    }
    // The replace question of the last save, if it asked one.
    const ScriptedDialogService::Request* Question() const
    {
        for (size_t i = asked; i < dialogs.GetRequests().size(); ++i)
            if (dialogs.GetRequests()[i].kind == ScriptedDialogService::Kind::question)
                return &dialogs.GetRequests()[i];
        return nullptr;
    }
    static juce::File UserFolder() { return VekPresetManager::GetInstance()->GetLibraryFolder().getChildFile ("User"); }
    static std::vector<CorvanePreset*> UserProjectsNamed (const juce::String& inName)
    {
        std::vector<CorvanePreset*> found;
        for (CorvanePreset* stored : VekPresetManager::GetInstance()->GetRegisteredPresets())
            if (stored->GetName() == inName && stored->GetAttribute ("Fact_User") == "User")
                found.push_back (stored);
        return found;
    }
    static juce::String OnDisk (const juce::File& inFile, const juce::String& inAttribute)
    {
        return VekPresetManager::GetInstance()->CreatePresetFromFile (inFile)->GetAttribute (inAttribute);
    }
    static bool NumberedCopyExists()
    {
        return UserFolder().getChildFile ("Groove Two2").exists() || UserFolder().getChildFile ("Groove Two_2").exists();
    }

    std::unique_ptr<VekSaveAsPanel> panel;
    size_t asked = 0;
    juce::String styleShown;
};

// "Groove: Two" is stored as "Groove Two": against an existing "Groove Two",
// both as a copy of the project and as a new project.
// A save the command layer refuses (a load runs) writes nothing: the panel
// says so and stays for another try instead of closing as if it had saved.
TEST_F (SaveAsPanel, ASaveRefusedWhileALoadRunsSaysSoAndKeepsThePanel)
{
    Commands().SetBusy();
    SaveThroughPanel (false, "Refused Groove", "Some Style");
    Commands().ClearBusy();
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (UserProjectsNamed ("Refused Groove").empty());
    ASSERT_GT (dialogs.GetRequests().size(), asked);
    const auto& told = dialogs.GetRequests().back();
    EXPECT_EQ (told.kind, ScriptedDialogService::Kind::alert);
    EXPECT_EQ (told.message, "Can not save the project Refused Groove while another load or save runs.");
}

TEST_F (SaveAsPanel, ANameStoredAsAnExistingProjectsAsksAndOnlyYesReplacesItsFile)
{
    for (bool create : { false, true })
    {
        SCOPED_TRACE (create ? "new project" : "save as");
        Library0().GetCurrentPreset()->SetAttribute ("Background", "Stage", false);
        SaveThroughPanel (false, "Groove Two", "First Style");
        ASSERT_EQ (UserProjectsNamed ("Groove Two").size(), 1u);
        const juce::File file = UserProjectsNamed ("Groove Two")[0]->GetFile();
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_TRUE (file.isAChildOf (UserFolder().getChildFile ("Groove Two")));
        EXPECT_EQ (Question(), nullptr) << "a free name is not asked about";
        EXPECT_EQ (OnDisk (file, "Style"), "First Style");
        EXPECT_EQ (OnDisk (file, "Background"), "Stage") << "the project's own, not the style button's " << styleShown;
        juce::MemoryBlock before;
        ASSERT_TRUE (file.loadFileAsData (before));

        // No: the existing file stays byte for byte, and nothing else is written.
        SaveThroughPanel (create, "Groove: Two", "Second Style", false);
        const auto* question = Question();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->title, "Preset exists");
        EXPECT_EQ (question->message, "The preset Groove Two already exists. Do you want to replace it?");
        EXPECT_EQ (question->okText, "Yes");
        EXPECT_EQ (question->cancelText, "No");
        EXPECT_TRUE (panel->isVisible()) << "the panel stays for another name";
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == before);
        EXPECT_FALSE (NumberedCopyExists());

        // Yes: the file holds the new project, and the library one "Groove Two".
        SaveThroughPanel (create, "Groove: Two", "Second Style", true);
        ASSERT_NE (Question(), nullptr);
        ASSERT_TRUE (RunUntil ([&] { return OnDisk (file, "Style") == "Second Style"; }));
        RunUntilIdle();
        EXPECT_FALSE (panel->isVisible());
        EXPECT_FALSE (NumberedCopyExists());
        EXPECT_EQ (UserProjectsNamed ("Groove Two").size(), 1u);
        EXPECT_EQ (Library0().GetCurrentPreset()->GetName(), "Groove Two");
        EXPECT_NE (OnDisk (file, "Background"), styleShown) << "the background never takes the style button's text";
        if (! create)
        {
            EXPECT_EQ (OnDisk (file, "Background"), "Stage");
        }

        panel.reset();
        for (CorvanePreset* stored : UserProjectsNamed ("Groove Two"))
            Library0().DeletePreset (*stored, false);
        file.getParentDirectory().deleteRecursively();
    }
}

// A full disk: the alert keeps the known first line and adds the cause; a
// save as leaves no project folder behind, a save keeps the old file.
TEST_F (SaveAsPanel, AFullDiskSaysWhyAndLeavesNothingBehind)
{
    SaveThroughPanel (false, "Full Disk Groove", "Some Style");
    ASSERT_TRUE (RunUntil ([] { return ! UserProjectsNamed ("Full Disk Groove").empty(); }));
    RunUntilIdle();
    const juce::File file = UserProjectsNamed ("Full Disk Groove")[0]->GetFile();
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    ScriptedFileWriteSystem disk;
    ScopedFileWriteSystem installed (disk);
    auto toldAfter = [&] (size_t inAsked) {
        for (size_t i = inAsked; i < dialogs.GetRequests().size(); ++i)
            if (dialogs.GetRequests()[i].kind == ScriptedDialogService::Kind::alert)
                return dialogs.GetRequests()[i].message;
        return juce::String();
    };

    disk.FailAt (FileWriteStep::write, 0, FileWriteFault::diskFull);
    SaveThroughPanel (false, "Never Written", "Some Style");
    const size_t askedAs = asked;
    ASSERT_TRUE (RunUntil ([&] { return toldAfter (askedAs).isNotEmpty(); }));
    EXPECT_TRUE (toldAfter (askedAs).startsWith ("Can not save the project Never Written.\n\n")) << toldAfter (askedAs);
    EXPECT_TRUE (toldAfter (askedAs).contains ("No space left on device")) << toldAfter (askedAs);
    RunUntilIdle();
    EXPECT_FALSE (UserFolder().getChildFile ("Never Written").exists());
    EXPECT_TRUE (UserProjectsNamed ("Never Written").empty());
    EXPECT_EQ (Library0().GetCurrentPreset()->GetName(), "Full Disk Groove");

    // The save in place (the tool bar's Save).
    disk.Reset();
    disk.FailAt (FileWriteStep::write, 0, FileWriteFault::diskFull);
    Library0().GetCurrentPreset()->SetAttribute ("Style", "Changed", false);
    const size_t askedSave = dialogs.GetRequests().size();
    ASSERT_TRUE (Commands().SavePresetAsync());
    ASSERT_TRUE (RunUntil ([&] { return toldAfter (askedSave).isNotEmpty(); }));
    EXPECT_TRUE (toldAfter (askedSave).startsWith ("Can not save the project.\n\n")) << toldAfter (askedSave);
    EXPECT_TRUE (toldAfter (askedSave).contains ("No space left on device")) << toldAfter (askedSave);
    RunUntilIdle();
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == before) << "the project on disk is as it was";
}

// A typed name is outside input: what is stored never leaves the user tree
// and is what the library checks; a name of nothing it keeps is refused.
TEST (SaveAsPanelName, IsTheStoredFileNameAndNeverClimbsOut)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Groove: Two", "Groove Two" }, { "  Beat 2?  ", "Beat 2" },   { "../../Escape", "Escape" },
        { "a\\b/c", "abc" },             { ".hidden", "hidden" },       { "..", "" },
        { " ?:* ", "" },                  { "", "" },
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ (VekSaveAsPanel::MakeProjectFileName (typed), stored) << typed;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

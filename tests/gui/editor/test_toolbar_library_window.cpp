// The tool bar over the real current-project filter model, in a real window:
// the project name follows a rename of the current project and a load of
// another one as the model delivers its events, and a closed tool bar hears
// nothing more.

#include "store/library_test_support.h"
#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "gui/editor/vek_toolbar_library.h"
#include "gui/toolkit/vek_look_and_feels.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

class ToolbarOnLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VekLookAndFeel::CreateInstance();
        manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
        manager->GetEventQueue().SetPoster (nullptr); // the test delivers the manager's events
        first = Add ("U1", "Morning Kit");
        second = Add ("U2", "Night Kit");
        filter.Attach (&chunks, manager, kFilterManagerMode_MAIN, first);
        gui.values[3114] = (120.0f - 10.0f) / 290.0f;
        gui.values[3780] = 3.0f;
        Deliver();
    }
    void TearDown() override
    {
        Deliver();
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
        VekLookAndFeel::DeleteInstance();
    }

    CorvanePreset* Add (const char* inId, const char* inName)
    {
        auto preset = std::make_unique<VekPreset> (inId, inName);
        preset->SetAttribute ("Fact_User", "User");
        return manager->RegisterPreset (std::move (preset), false, nullptr);
    }
    // The manager's events reach the model, which hands them on through the
    // message queue, as on the message thread of a plug-in.
    void Deliver()
    {
        manager->DeliverEvents();
        Pump (30);
        filter.DeliverEvents();
    }

    ScopedTestFolders folders;
    VekPresetChunkManager chunks { nullptr };
    VekPresetManager* manager = nullptr;
    VekPresetFilterManager filter;
    CorvanePreset* first = nullptr;
    CorvanePreset* second = nullptr;
    FakeEditor gui;
};

TEST_F (ToolbarOnLibrary, TheProjectNameFollowsRenamesAndLoads)
{
    VekToolbarLibrary library (filter, nullptr);
    auto toolbar = std::make_unique<VekToolbar> (&gui, &library, [] { return 0.0f; });
    ShowOnDesktop (*toolbar);
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Morning Kit");

    // The current project is the model's own copy: renaming it is heard.
    filter.GetCurrentPreset()->SetName ("Morning Kit Final");
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Morning Kit") << "only once the event is delivered";
    Deliver();
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Morning Kit Final");

    // A load makes another project current; the tempo text follows it too.
    gui.values[3114] = (95.0f - 10.0f) / 290.0f;
    filter.SetCurrentPreset (second);
    Deliver();
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Night Kit");
    EXPECT_EQ (toolbar->GetTempoField().getText(), "95.0\n");
    Screenshot (*toolbar, "toolbar_after_load");

    // A progress message shows the name being loaded until the load ends.
    ZuGuiMessageWithMultipleString progress (1, 0, { "Evening Kit" });
    progress.GetFloats()[0] = 0.5f;
    toolbar->HandleGuiMessage (kGuiMessage_PROGRESS, &progress);
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Evening Kit");
    progress.GetFloats()[0] = 1.0f;
    toolbar->HandleGuiMessage (kGuiMessage_PROGRESS, &progress);
    filter.GetCurrentPreset()->SetName ("Night Kit 2");
    Deliver();
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Night Kit 2");

    // Closed, the tool bar is no listener any more: the events still come.
    toolbar.reset();
    filter.SetCurrentPreset (first);
    Deliver();
    SUCCEED();
}

TEST_F (ToolbarOnLibrary, TwoToolbarsOnOneLibraryHearAndLeaveApart)
{
    VekToolbarLibrary library (filter, nullptr);
    auto a = std::make_unique<VekToolbar> (&gui, &library, [] { return 0.0f; });
    auto b = std::make_unique<VekToolbar> (&gui, &library, [] { return 0.0f; });
    a.reset();
    filter.SetCurrentPreset (second);
    Deliver();
    EXPECT_EQ (b->GetProjectName().getText(), "Night Kit") << "the first one leaving does not deafen the second";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The tool bar's library over the real filter model: the Load menu's
// Factory and User lists, the current project's name and tree, and a chosen
// factory entry naming the model's project.

#include "store/library_test_support.h"

#include "gui/editor/vek_toolbar_library.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

class ToolbarLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
        manager->GetEventQueue().SetPoster (nullptr);
        Add ("New Project", "New Project", "Factory");
        Add ("F1", "Anvil", "Factory");
        Add ("F2", "Brass", "Factory");
        user = Add ("U1", "Mine", "User");
        filter.Attach (&chunks, manager, kFilterManagerMode_BROWSER);
    }
    void TearDown() override
    {
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
    }

    CorvanePreset* Add (const char* inId, const char* inName, const char* inTree)
    {
        auto preset = std::make_unique<VekPreset> (inId, inName);
        preset->SetAttribute ("Fact_User", inTree);
        return manager->RegisterPreset (std::move (preset), false, nullptr);
    }

    ScopedTestFolders folders;
    VekPresetManager* manager = nullptr;
    VekPresetChunkManager chunks { nullptr };
    VekPresetFilterManager filter;
    CorvanePreset* user = nullptr;
};

TEST_F (ToolbarLibrary, TheLoadMenuListsBothTreesAndAChoiceNamesTheModelsProject)
{
    VekToolbarLibrary library (filter, nullptr);

    // What the Load menu asks, in its order.
    library.ClearSelections();
    library.SetAttributeSelection ("Fact_User", "Factory", true);
    const juce::StringArray factory = library.GetPresetNames();
    juce::StringArray shown;
    for (int j = 0; j < factory.size(); ++j)
        if (! library.IsDefaultPreset (j))
            shown.add (factory[j]);
    EXPECT_EQ (shown, juce::StringArray ({ "Anvil", "Brass" })) << factory.joinIntoString (",");
    EXPECT_TRUE (filter.IsValueSelected ("Fact_User", "Factory"));

    library.SetAttributeSelection ("Fact_User", "Factory", false);
    library.SetAttributeSelection ("Fact_User", "User", true);
    EXPECT_EQ (library.GetPresetNames(), juce::StringArray ({ "Mine" }));

    // A factory entry chosen: the model lists the factory tree again and its
    // entry is the project the menu showed.
    library.SetAttributeSelection ("Fact_User", "Factory", true);
    library.SetAttributeSelection ("Fact_User", "User", false);
    library.RebuildList();
    const int chosen = factory.indexOf ("Brass");
    ASSERT_GE (chosen, 0);
    ASSERT_NE (filter.GetPreset (chosen), nullptr);
    EXPECT_EQ (filter.GetPreset (chosen)->GetId(), "F2");
    EXPECT_FALSE (filter.IsValueSelected ("Fact_User", "User"));

    // A dismissed menu leaves no selection.
    library.ClearSelections();
    EXPECT_FALSE (filter.IsFilterActive());
    const juce::StringArray all = library.GetPresetNames();
    EXPECT_TRUE (all.contains ("Anvil") && all.contains ("Mine")) << all.joinIntoString (",");
}

TEST_F (ToolbarLibrary, TheCurrentProjectsNameTreeAndANewProjectsName)
{
    VekToolbarLibrary library (filter, nullptr);
    EXPECT_EQ (library.GetCurrentPresetName(), "");
    EXPECT_FALSE (library.IsCurrentPresetUser());

    filter.SetCurrentPreset (user);
    EXPECT_EQ (library.GetCurrentPresetName(), "Mine");
    EXPECT_TRUE (library.IsCurrentPresetUser());

    EXPECT_EQ (library.MakeUniqueName ({}), filter.MakeUniqueName ("New Project"));
    EXPECT_NE (library.MakeUniqueName ({}), "New Project") << "the template's name is taken";
    EXPECT_EQ (library.MakeUniqueName ("Fresh"), "Fresh");

    // Without a command layer a save does nothing; the save-as panel is the
    // editor's to open.
    library.SaveCurrentProject();
    juce::String asked;
    library.showSaveAsPanel = [&asked] (juce::Component*, juce::Rectangle<int>, bool inCreate, const juce::String& inName) {
        asked = (inCreate ? "new " : "as ") + inName;
    };
    library.ShowSaveAsPanel (nullptr, {}, true, "Fresh");
    EXPECT_EQ (asked, "new Fresh");
}

} // namespace

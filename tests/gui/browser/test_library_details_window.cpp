// The current project's details on the library page: style and bank edits
// with their new-value editors, the factory project's locked details, the
// save-as and new-project panel, the author image copied into user
// projects only, and an import that fails leaving the library unchanged.

#include "library_window_fixture.h"

#include "gui/editor/vek_save_as_panels.h"

namespace CORVANE_ZELKO_NUVO::test {

// Each edit is made through its widget with a synchronous notification, so the page's handler has
// run by the time the setter returns and the project's attribute can be checked on the next line
// without pumping messages.
TEST_F (Library, StyleAndBankEditsWriteTheProjectAndAFactoryProjectsDetailsAreLocked)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    // The factory project that plays: details shown, but locked.
    ASSERT_FALSE (processor->GetCurrentPreset()->IsUserPreset());
    EXPECT_FALSE (view.GetAuthorLabel().isEnabled());
    EXPECT_FALSE (view.GetStyleCombo().isEnabled());
    EXPECT_FALSE (view.GetButton ("Save").isEnabled());

    // A user copy becomes current and opens up.
    auto* user = Filter().SaveCurrentProjectAsCopy ("My Groove");
    ASSERT_NE (user, nullptr);
    // The page takes up the saved copy while messages run, so the test waits for its name before
    // it keeps the pointer that every later check reads from.
    RunUntil ([&] { return view.GetCurrentProject() != nullptr && view.GetCurrentProject()->GetName() == "My Groove"; });
    auto* project = view.GetCurrentProject();
    ASSERT_NE (project, nullptr);
    ASSERT_TRUE (project->IsUserPreset());
    EXPECT_TRUE (view.GetStyleCombo().isEnabled());
    EXPECT_TRUE (view.GetButton ("Save").isEnabled());

    // An existing style writes "Style" and "Background".
    auto& style = view.GetStyleCombo();
    // The last entry is "New Style", so more than two items means that rows 0 and 1 are both real
    // styles.
    ASSERT_GT (style.getNumItems(), 2);
    // A combo box notifies only when its selection changes, so the row picked must differ from the
    // one shown: if row 0 is the current style this gives 1, otherwise 0.
    const int other = style.getItemText (0) == style.getText() ? 1 : 0;
    const juce::String chosen = style.getItemText (other);
    style.setSelectedItemIndex (other, juce::sendNotificationSync);
    EXPECT_EQ (project->GetAttribute ("Style"), chosen);
    EXPECT_EQ (project->GetAttribute ("Background"), chosen);
    // "New Style": the editor replaces the combo; Return writes only "Style".
    project->SetAttribute ("Background", "Kept", false);
    // "Background" was just set to a marker no style pick would write. If confirming the new name
    // also wrote the background, the marker would be gone.
    style.setSelectedItemIndex (style.getNumItems() - 1, juce::sendNotificationSync);
    EXPECT_EQ (style.getItemText (style.getNumItems() - 1), "New Style");
    ASSERT_TRUE (view.GetNewStyleEditor().isVisible());
    EXPECT_FALSE (style.isVisible());
    view.GetNewStyleEditor().setText ("Broken Beat");
    // The listener callback is called directly, so the test doesn't depend on the editor having
    // keyboard focus.
    view.textEditorReturnKeyPressed (view.GetNewStyleEditor());
    EXPECT_EQ (project->GetAttribute ("Style"), "Broken Beat");
    EXPECT_EQ (project->GetAttribute ("Background"), "Kept");
    EXPECT_TRUE (style.isVisible());
    // The typed style must also turn up among the values collected for the whole library, not just
    // in this project.
    juce::StringArray values;
    Filter().GetAttributeValues ("Style", values);
    EXPECT_TRUE (values.contains ("Broken Beat"));
    // Escape in the new-bank editor restores the combo from the project.
    auto& bank = view.GetBankCombo();
    // Read before the last row is selected, because that selection changes the combo's own text.
    const juce::String bankBefore = bank.getText();
    bank.setSelectedItemIndex (bank.getNumItems() - 1, juce::sendNotificationSync);
    ASSERT_TRUE (view.GetNewBankEditor().isVisible());
    view.GetNewBankEditor().setText ("Never");
    view.textEditorEscapeKeyPressed (view.GetNewBankEditor());
    EXPECT_FALSE (view.GetNewBankEditor().isVisible());
    EXPECT_EQ (bank.getText(), bankBefore);
    EXPECT_NE (project->GetAttribute ("Bank"), "Never");

    // The author name and the kit name are written back.
    view.GetAuthorLabel().setText ("Jo", juce::sendNotificationSync);
    EXPECT_EQ (project->GetAttribute ("PresetAuthor"), "Jo");
    view.GetKitNameEditLabel().setText ("Dusty", juce::sendNotificationSync);
    EXPECT_EQ (project->GetAttribute ("Kit"), "Dusty");
    // The kit line is drawn in parts. Part 0 is the name with its trailing space, and part 1 holds
    // the word and separator that follow.
    EXPECT_EQ (view.GetCurrentKitLabel().GetPart (0), "Dusty ");
    Screenshot (*editor, "library_details_user_project");

    // Save As and New open the panel with a unique name.
    ClickCentre (view.GetButton ("Save As"));
    ASSERT_NE (view.GetSaveAsPanel(), nullptr);
    EXPECT_TRUE (view.GetSaveAsPanel()->isShowing());
    EXPECT_EQ (view.GetSaveAsPanel()->getBounds(), juce::Rectangle<int> (20, 25, 180, 140));
    EXPECT_NE (view.GetSaveAsPanel()->GetNameEditor().getText(), "My Groove");
    Screenshot (*editor, "library_save_as");
    ClickCentre (view.GetSaveAsPanel()->GetCancelButton());
    ClickCentre (view.GetButton ("New Project"));
    // The same getter serves both buttons. Only the position tells them apart: y is 25 for Save As
    // and 200 for New Project, with the size unchanged at 180 by 140.
    EXPECT_EQ (view.GetSaveAsPanel()->getBounds(), juce::Rectangle<int> (20, 200, 180, 140));
    ClickCentre (view.GetSaveAsPanel()->GetCancelButton());
}

// The same picture is offered twice, first to a factory project, which must refuse it with an
// alert, and then to a user copy whose folder already holds a file of that name.
TEST_F (Library, TheAuthorImageGoesUnderAUniqueNameIntoUserProjectsOnly)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    ScriptedDialogService dialogs;
    const juce::File image = juce::File::createTempFile (".png");
    {
        juce::Image picture (juce::Image::RGB, 64, 64, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        // The stream is closed at the end of this scope, so the PNG is complete on disk before the
        // page reads it.
        juce::FileOutputStream out (image);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    // A factory project is not written into.
    const juce::File factoryFolder = view.GetCurrentProject()->GetFolder();
    dialogs.QueueFile (image);
    ClickCentre (view.GetButton ("Author Image"));
    RunFor (40);
    EXPECT_FALSE (factoryFolder.getChildFile (image.getFileName()).exists());
    ASSERT_FALSE (dialogs.GetRequests().empty());
    EXPECT_EQ (dialogs.GetRequests().back().kind, ScriptedDialogService::Kind::alert);

    ASSERT_NE (Filter().SaveCurrentProjectAsCopy ("Pictured"), nullptr);
    RunUntil ([&] { return view.GetCurrentProject()->GetName() == "Pictured"; });
    auto* project = view.GetCurrentProject();
    const juce::File folder = project->GetFolder();
    // Planting a text file under the picture's name forces a collision. The stored attribute must
    // then name another file, and the text must survive.
    folder.getChildFile (image.getFileName()).replaceWithText ("someone's file");
    dialogs.QueueFile (image);
    ClickCentre (view.GetButton ("Author Image"));
    RunFor (40);
    const juce::String stored = project->GetAttribute ("PresetAuthorImage");
    EXPECT_NE (stored, image.getFileName()) << "an existing file is not overwritten";
    EXPECT_TRUE (folder.getChildFile (stored).existsAsFile());
    EXPECT_EQ (folder.getChildFile (image.getFileName()).loadFileAsString(), "someone's file");

    // The project list shows the new image at once and after the save, without a rescan.
    const auto rowImage = [&] {
        // The row is looked up by name on every call, since a refresh or save may move the project
        // within the list.
        const int row = view.GetProjectList().GetItems().indexOf ("Pictured");
        return view.GetProjectList().GetRowImage (row);
    };
    const auto isOrange = [] (const juce::Image& inImage) {
        // The picture is one solid colour, so its centre pixel stays exactly orange even if the
        // list scales it.
        return inImage.isValid() && inImage.getPixelAt (inImage.getWidth() / 2, inImage.getHeight() / 2) == juce::Colours::orange;
    };
    EXPECT_TRUE (RunUntil ([&] { return isOrange (rowImage()); })) << "set";
    ASSERT_NE (Filter().SaveCurrentProject(), nullptr);
    view.RefreshProjectList();
    // Checked once without waiting: the refreshed list must already hold the picture.
    EXPECT_TRUE (isOrange (rowImage())) << "saved";
    Screenshot (*editor, "library_author_image");
    image.deleteFile();
}

// The panel is first opened and cancelled under the start-up project, so anything it kept from
// then would show as a wrong style once "Backbeat" is loaded.
TEST_F (Library, TheKitLineAndTheSaveAsPanelFollowTheProjectLoaded)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    // The panel made with the start-up project, then a "Rock" factory project loaded.
    ClickCentre (view.GetButton ("Save As"));
    ASSERT_NE (view.GetSaveAsPanel(), nullptr);
    ClickCentre (view.GetSaveAsPanel()->GetCancelButton());
    const int row = view.GetProjectList().GetItems().indexOf ("Backbeat");
    ASSERT_GE (row, 0);
    DoubleClickRow (view.GetProjectList(), row);
    ASSERT_TRUE (RunUntil ([&] { return view.GetCurrentProject() != nullptr && view.GetCurrentProject()->GetName() == "Backbeat"; }));
    ASSERT_EQ (view.GetCurrentProject()->GetAttribute ("Style"), "Rock");
    ClickCentre (view.GetButton ("Save As"));
    auto& panel = *view.GetSaveAsPanel();
    EXPECT_EQ (panel.GetStyleButton().getButtonText(), "Rock");
    EXPECT_NE (panel.GetBankButton().getButtonText(), "Factory") << "a user's copy is not put in the factory's bank";
    ClickCentre (panel.GetCancelButton());

    // Kit names that end in "Kit" are not doubled; a long name is never cut.
    struct Case { const char* kit; const char* word; };
    // The word is left out only when the name ends in "kit", in either case: "Init Kit" and "kit"
    // give "| ". "Audit Kitchen Sink Extended" has "Kit" inside but not at its end, so it still
    // gets "Kit | ".
    for (const Case& c : { Case { "Init Kit", "| " }, Case { "Dusty", "Kit | " }, Case { "kit", "| " },
                           Case { "Audit Kitchen Sink Extended", "Kit | " } })
    {
        view.GetCurrentProject()->SetAttribute ("Kit", c.kit, false);
        view.RefreshFromCurrentPreset();
        EXPECT_EQ (view.GetCurrentKitLabel().GetPart (1), c.word) << c.kit;
        const auto& name = view.GetKitNameEditLabel();
        EXPECT_EQ (name.getText(), c.kit);
        // The label must be at least as wide as its text in its own font.
        EXPECT_GE (name.getWidth(), name.getFont().getStringWidth (c.kit)) << c.kit << " is cut";
    }
    Screenshot (*editor, "library_kit_line");
}

TEST_F (Library, AFailedImportSaysSoAndLeavesTheLibraryUnchanged)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    const juce::StringArray before = view.GetProjectList().GetItems();
    ScriptedDialogService dialogs;
    const juce::File bogus = juce::File::createTempFile (".zke");
    // A real export begins with the string "Nuvo_start", which this text lacks despite the
    // matching extension.
    bogus.replaceWithText ("not a project export");
    dialogs.QueueFiles ({ bogus });
    ClickCentre (view.GetButton ("Import Project"));
    ASSERT_TRUE (RunUntil ([&] {
        for (const auto& request : dialogs.GetRequests())
            if (request.kind == ScriptedDialogService::Kind::alert)
                return true;
        return false;
    }, 4000));
    bool told = false;
    // Any request may carry the text, so the check doesn't depend on the order of dialogs.
    for (const auto& request : dialogs.GetRequests())
        told = told || request.message.contains ("could not be imported");
    EXPECT_TRUE (told);
    // Running on gives a project added late the chance to appear before the lists are compared.
    RunFor (100);
    EXPECT_EQ (view.GetProjectList().GetItems(), before);
    bogus.deleteFile();
}

} // namespace CORVANE_ZELKO_NUVO::test

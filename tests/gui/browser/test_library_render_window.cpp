// "Render Audio" on the library page: the pattern's WAV file as an offline
// render writes it, the rendered mark, and drags out of the plug-in that get
// the file only once it is whole.

#include "library_window_fixture.h"
#include "platform/system/system_folders.h"
#include "gui/editor/vek_pattern_file_helper.h"

namespace CORVANE_ZELKO_NUVO::test {

TEST_F (Library, RenderAudioWritesTheOfflineRenderAndADragOutGetsTheFileOnlyOnceItIsWhole)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    const juce::File reference = juce::File::createTempFile (".wav");
    ASSERT_TRUE (processor->ExportAudio (reference, 0, 0));
    const juce::File secondReference = juce::File::createTempFile (".wav");
    ASSERT_TRUE (processor->ExportAudio (secondReference, 0, 1));
    juce::MemoryBlock expected, secondExpected;
    ASSERT_TRUE (reference.loadFileAsData (expected));
    ASSERT_TRUE (secondReference.loadFileAsData (secondExpected));
    auto sameAsReference = [&] (const juce::String& inPath) {
        juce::MemoryBlock written;
        return juce::File (inPath).loadFileAsData (written) && written == (inPath.endsWith ("_A2.wav") ? secondExpected : expected);
    };
    std::vector<juce::StringArray> drags;
    bool held = true;
    view.startExternalDrag = [&] (const juce::StringArray& inFiles) {
        drags.push_back (inFiles);
        EXPECT_TRUE (sameAsReference (inFiles[0])) << "the drag gets the whole file";
    };
    view.isDragHeld = [&] { return held; };
    view.GetBankEditList().selectRow (0);
    view.GetPatternEditList().selectRow (0);

    // "Render Audio" from the pattern row's menu.
    auto& patterns = view.GetPatternEditList();
    view.ApplyExportChoice (5); // "Pattern Drag&Drop mode to audio file"
    RunFor (30);
    EXPECT_EQ (Get (3019), 0.0f) << "drags export audio";
    ClickWith (patterns, patterns.getRowPosition (0, true).getCentre(), Right());
    Pump (100);
    ASSERT_TRUE (ChooseMenuItem (0));
    ASSERT_FALSE (probe.requests.empty());
    EXPECT_EQ (probe.requests.back().ints, (std::vector<int> { 0, 0, 0 }));
    const bool done = RunUntil ([&] { return view.GetRenderedPattern (0).isNotEmpty(); }, 8000);
    ASSERT_TRUE (done) << Get (3823) << " " << probe.requests.back().files[0];
    const juce::String rendered = view.GetRenderedPattern (0);
    EXPECT_TRUE (rendered.endsWith ("/" + processor->GetCurrentPreset()->GetName() + "_A1.wav")) << rendered;
    EXPECT_TRUE (sameAsReference (rendered)) << "bit for bit the offline render";
    EXPECT_TRUE (patterns.GetRenderedFlag (0));
    Screenshot (*editor, "library_rendered_mark");

    // A second drag of the unchanged pattern takes the stored file at once.
    probe.requests.clear();
    view.DragPatternOut (0);
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags.back()[0], rendered);
    EXPECT_TRUE (probe.requests.empty()) << "no new render";

    // A pattern without a file renders first; the drag gets it when it is whole.
    view.DragPatternOut (1);
    EXPECT_TRUE (view.GetRenderOverlay().isVisible());
    EXPECT_EQ (drags.size(), 1u) << "nothing is offered before the render ends";
    Screenshot (*editor, "library_render_hint");
    ASSERT_TRUE (RunUntil ([&] { return drags.size() == 2u; }, 8000));
    EXPECT_TRUE (drags.back()[0].endsWith ("_A2.wav"));
    EXPECT_FALSE (view.GetRenderOverlay().isVisible());

    // Letting go before the render ends stops it and stores nothing.
    held = false;
    probe.requests.clear();
    view.DragPatternOut (2);
    ASSERT_TRUE (PumpUntil ([&] { return probe.requests.size() >= 2u; }, 2000));
    EXPECT_EQ (probe.requests.back().ints[0], -1) << "the render is stopped";
    Pump (300);
    EXPECT_TRUE (view.GetRenderedPattern (2).isEmpty());
    EXPECT_EQ (drags.size(), 2u);
    reference.deleteFile();
    secondReference.deleteFile();
}

} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

template <typename T>
T* FindChildOf (juce::Component& inParent)
{
    for (auto* child : inParent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* deeper = FindChildOf<T> (*child))
            return deeper;
    }
    return nullptr;
}

juce::FileChooserDialogBox* FindOpenChooser()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
            if (box->isShowing())
                return box;
    return nullptr;
}

} // namespace

// The save chooser as the plug-in opens it (no scripted dialogs): its name
// box shows inside the chooser, takes a typed name, and a name whose
// extension is in capitals still gets ".wav".
TEST_F (Library, TheAudioSaveChooserTakesATypedNameAndAddsTheExtension)
{
    auto& view = OpenLibrary();
    view.CloseCoverFlow();
    RunFor (40);
    view.GetBankEditList().selectRow (0);
    view.GetPatternEditList().selectRow (0);
    RunFor (20);
    view.ApplyExportChoice (3); // "Selected Pattern as Audio File"
    ASSERT_TRUE (RunUntil ([] { return FindOpenChooser() != nullptr; }));
    juce::FileChooserDialogBox& box = *FindOpenChooser();
    auto* browser = FindChildOf<juce::FileBrowserComponent> (box);
    ASSERT_NE (browser, nullptr);
    ASSERT_TRUE (browser->isSaveMode());
    juce::TextEditor* name = nullptr;
    for (auto* child : browser->getChildren())
        if (auto* editorBox = dynamic_cast<juce::TextEditor*> (child))
            name = editorBox;
    ASSERT_NE (name, nullptr);
    EXPECT_TRUE (name->isShowing());
    EXPECT_TRUE (browser->getLocalBounds().contains (name->getBounds())) << "the name box lies inside the chooser";
    Screenshot (box, "library_audio_save_chooser");

    // Typed key by key into the box, as its keyboard focus hands them on.
    Click (*name, name->getLocalBounds().getCentre());
    name->selectAll();
    name->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    for (const char c : juce::String ("x.WAV"))
        name->keyPressed (juce::KeyPress (c, juce::CharacterFunctions::isUpperCase (c) ? juce::ModifierKeys::shiftModifier : 0, c));
    Pump (20);
    EXPECT_EQ (name->getText(), "x.WAV");
    juce::TextButton* saveButton = nullptr;
    std::function<void (juce::Component&)> findSave = [&] (juce::Component& inParent) {
        for (auto* child : inParent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Save")
                saveButton = button;
            findSave (*child);
        }
    };
    findSave (box);
    ASSERT_NE (saveButton, nullptr);
    const juce::String expected = browser->getRoot().getChildFile ("x.WAV.wav").getFullPathName();
    ClickCentre (*saveButton); // the chooser goes: nothing of it is used after this
    ASSERT_TRUE (RunUntil ([&] { return ! probe.requests.empty() && probe.requests.back().type == 41; }));
    ASSERT_EQ (probe.requests.back().files.size(), 1);
    EXPECT_EQ (probe.requests.back().files[0], expected);
    EXPECT_TRUE (RunUntil ([&] { return juce::File (expected).getSize() > 44; }, 30000)) << "the render writes it";
    juce::File (expected).deleteFile();
}

// A render into the render folder outlives the instance that made it: the
// last instance's end takes its temporary folder, never the user's renders.
TEST (LibraryRenders, ARenderStaysAfterTheLastInstanceCloses)
{
    const LibraryCopy library;
    juce::File rendered, temporary;
    {
        ProcessorPtr instance (VekAudioProcessor::Create());
        instance->prepareToPlay (44100.0, 256);
        temporary = juce::File (juce::String (GetTempFolderPath()));
        ASSERT_TRUE (temporary.isDirectory());
        rendered = juce::File (GetEditorMidiExportFolder()).getChildFile ("Kept_A1.wav");
        ASSERT_FALSE (rendered.isAChildOf (temporary)) << "renders are not kept in the temporary folder";
        ASSERT_TRUE (instance->ExportAudio (rendered, 0, 0));
    }
    EXPECT_FALSE (temporary.exists()) << "the last instance took its temporary folder";
    EXPECT_TRUE (rendered.existsAsFile());
    EXPECT_GT (rendered.getSize(), 44);
    rendered.deleteFile();
}

} // namespace CORVANE_ZELKO_NUVO::test

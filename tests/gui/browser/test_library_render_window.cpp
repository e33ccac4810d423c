// "Render Audio" on the library page: the pattern's WAV file as an offline
// render writes it, the rendered mark, and drags out of the plug-in that get
// the file only once it is whole.

#include "library_window_fixture.h"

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

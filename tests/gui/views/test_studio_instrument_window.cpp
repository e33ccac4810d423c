// The instrument edit view's sample layers and assignable knobs in the
// editor the plug-in opens, on a real processor: layers load (by a drop),
// reverse, trim (a marker drag) and go, and what plays follows; the
// assignment window writes the program's assignment block without writing
// on opening, and the knob then moves the assigned parameter.

#include "studio_fixture.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Every step compares rendered pad sound or stored layer data with the state before it, so the
// order matters: the two refusals need an instrument whose type is still untouched, and the
// reversed and trimmed sounds are both measured against the same forward recording.
TEST_F (Studio, SampleLayersLoadReverseTrimAndGoAndWhatPlaysFollows)
{
    OpenStudio (VekTopPanel::kPads1to8);
    auto& view = EditView (3);
    const juce::File ramp = WriteRampWav ("ramp.wav");
    const int typeBefore = static_cast<int> (Get (3096 + 3));

    // A file no layer takes: asked, refused, the instrument stays as it was.
    const juce::File text = ramp.getSiblingFile ("notes.txt");
    text.replaceWithText ("not a sound");
    // The answer is queued before the message is posted, so it is already waiting when the type
    // question comes up.
    dialogs.QueueAnswer (true);
    auto* refused = new ZuGuiMessageWithFile (0, 2, text.getFullPathName());
    // Int 0 is the zero-based instrument, the same 3 that is added to 3096 to read its type.
    refused->SetInt (0, 3);
    refused->SetInt (1, 1);
    editor->GetCore()->PostGuiMessage (kGuiMessage_INSTRUMENT_FILE, refused, true);
    RunFor (60);
    EXPECT_EQ (static_cast<int> (Get (3096 + 3)), typeBefore);
    bool toldUnsupported = false;
    // All requests are scanned, not just the last, because the list holds the type question as
    // well as the refusal.
    for (const auto& r : dialogs.GetRequests())
        toldUnsupported = toldUnsupported || r.title == "File not supported";
    EXPECT_TRUE (toldUnsupported);

    // A file named like a sound that the engine cannot read: refused with
    // its reason before the type changes, so the pad keeps its sound.
    const juce::File damaged = ramp.getSiblingFile ("damaged.wav");
    // These bytes open like a RIFF file, but the form type after the four size bytes is "AVI "
    // where a sound file has "WAVE". The name ends in .wav, so only reading the content can reveal
    // it.
    damaged.replaceWithText ("RIFF1234AVI LIST");
    // The text file above was refused under the same title, so the search for the new refusal
    // starts after the requests already logged.
    const size_t askedBefore = dialogs.GetRequests().size();
    dialogs.QueueAnswer (true);
    auto* damagedMessage = new ZuGuiMessageWithFile (0, 2, damaged.getFullPathName());
    damagedMessage->SetInt (0, 3);
    damagedMessage->SetInt (1, 1);
    editor->GetCore()->PostGuiMessage (kGuiMessage_INSTRUMENT_FILE, damagedMessage, true);
    // Returns the message of the first refusal logged since askedBefore, or an empty string while
    // there is none, which lets RunUntil poll it.
    auto toldWhy = [&] {
        for (size_t i = askedBefore; i < dialogs.GetRequests().size(); ++i)
            if (dialogs.GetRequests()[i].title == "File not supported")
                return dialogs.GetRequests()[i].message;
        return juce::String();
    };
    ASSERT_TRUE (RunUntil ([&] { return toldWhy().isNotEmpty(); }));
    EXPECT_TRUE (toldWhy().startsWith ("The file you selected is not supported by the application")) << toldWhy();
    EXPECT_TRUE (toldWhy().endsWith ("damaged.wav: RIFF is not WAVE")) << toldWhy();
    EXPECT_EQ (static_cast<int> (Get (3096 + 3)), typeBefore);
    // A default-constructed File stands for a layer without a sample.
    EXPECT_EQ (processor->GetUIEventManager()->GetSampleLayers()->GetLayerSampleFile (3, 0), juce::File());

    // The ramp on layer 1 (index 0): the type question, then it plays.
    ASSERT_TRUE (LoadLayer (3, 0, ramp));
    EXPECT_TRUE (RunUntil ([&] { return Get (3096 + 3) == 3.0f; }));
    EXPECT_TRUE (RunUntil ([&] {
        auto& shown = view.GetInstrumentPart().GetLayer (0);
        return shown.isShowing() && shown.GetFile() == ramp;
    }));
    auto& layer = view.GetInstrumentPart().GetLayer (0);
    EXPECT_TRUE (layer.isShowing());
    EXPECT_EQ (layer.GetFile(), ramp);
    EXPECT_TRUE (layer.GetLabel().getText() == "ramp.wav" || layer.GetLabel().getText() == "Factory Sample");
    EXPECT_TRUE (RunUntil ([&] { return layer.GetWaveform().IsOverviewReady(); }));
    const auto forward = PadSound (3, 250);
    // The opening eighth of the recording is the window in which a quiet start is told from a loud
    // one.
    const size_t quarter = forward.size() / 8;
    // Stops here if the pad is silent: the later checks ask for four times the forward energy, and
    // four times nothing would prove nothing.
    ASSERT_GT (EnergyOf (forward, 0, forward.size()), 0.01);
    Screenshot (view, "instrument_edit_view_sample_layer");

    // Reversed: it starts loud.
    ClickCentre (layer.GetReverseSwitch());
    EXPECT_TRUE (RunUntil ([&] { return layer.GetWaveform().IsReversed(); }));
    // The waveform's flag is only the display. The stored layer must be reversed too before the
    // pad is recorded.
    EXPECT_TRUE (RunUntil ([&] {
        return ReadLayerSample (processor->GetProgramSection(), processor->GetChunkManager(), 3, 0).reversed;
    }));
    const auto backward = PadSound (3, 250);
    EXPECT_GT (EnergyOf (backward, 0, quarter), 4.0 * EnergyOf (forward, 0, quarter))
        << EnergyOf (backward, 0, quarter) << " " << EnergyOf (forward, 0, quarter);
    Screenshot (layer, "sample_layer_reversed");
    // Back to forward, so that the loud start measured after the trim comes from the start marker
    // and not from the reversal.
    ClickCentre (layer.GetReverseSwitch());
    RunFor (200);
    EXPECT_FALSE (layer.GetWaveform().IsReversed());

    // The start marker dragged to the middle: what plays starts loud.
    auto& wave = layer.GetWaveform();
    // The press lands 4 pixels right of the marker's position, and the drag starts from that same
    // x.
    const int handle = wave.GetMarkerPixel (1) + 4;
    PressToDrag (wave, { handle, 10 });
    for (int x = handle; x <= wave.getWidth() / 2; x += 6)
        DragTo (wave, { x, 10 });
    // Steps of 6 pixels can end up to 5 short of the middle, so one last move lands on it exactly
    // before the release.
    DragTo (wave, { wave.getWidth() / 2, 10 });
    ReleaseAt (wave, { wave.getWidth() / 2, 10 });
    RunFor (200);
    const VekLayerSample trimmed = ReadLayerSample (processor->GetProgramSection(), processor->GetChunkManager(), 3, 0);
    EXPECT_NEAR (trimmed.start, 0.5f, 0.06f);
    const auto cut = PadSound (3, 250);
    EXPECT_GT (EnergyOf (cut, 0, quarter), 4.0 * EnergyOf (forward, 0, quarter))
        << EnergyOf (cut, 0, quarter) << " " << EnergyOf (forward, 0, quarter);
    Screenshot (layer, "sample_layer_trimmed");

    // A second layer by a drop on the waveform, then layer 1 goes.
    Set (3867, 1.0f);
    RunFor (40);
    auto& second = view.GetInstrumentPart().GetLayer (1);
    EXPECT_TRUE (second.isShowing());
    dialogs.QueueAnswer (true);
    second.GetWaveform().filesDropped ({ ramp.getFullPathName() }, 10, 10);
    auto* layers = processor->GetUIEventManager()->GetSampleLayers();
    // The file is read from the processor's sample layers, not from the view, so the drop is known
    // to have reached the engine side.
    EXPECT_TRUE (RunUntil ([&] { return layers->GetLayerSampleFile (3, 1) == ramp; }, 4000));
    Set (3867, 0.0f);
    RunFor (40);
    ClickCentre (layer.GetRemoveSwitch());
    EXPECT_TRUE (RunUntil ([&] { return layers->GetLayerSampleFile (3, 0) == juce::File(); }, 4000));
    EXPECT_EQ (layer.GetLabel().getText(), "No sample");
    // Removing layer 1 leaves the other layer at its own index; nothing moves down to fill the
    // gap.
    EXPECT_EQ (layers->GetLayerSampleFile (3, 1), ramp);
}

// One assignment is followed all the way: chosen in the window, read back as the entry's words,
// heard through the knob, then found in the program's block after a swap. Each stage relies on the
// entry left by the one before.
TEST_F (Studio, AssignmentByWindowWritesTheProgramAndTheKnobMovesTheTarget)
{
    // Sound-designer mode before the editor opens: the assign buttons show.
    processor->GetUIEventManager()->SetParameter (3828, 1.0f, ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
    OpenStudio (VekTopPanel::kPads1to8);
    auto& view = EditView (3);
    ASSERT_TRUE (LoadLayer (3, 0, WriteRampWav ("assign.wav", 0.4)));
    RunFor (100);
    view.SetCurrentInstrument (3);
    auto& analog = view.GetInstrumentPart().GetAnalogPart();
    EXPECT_TRUE (analog.isShowing());
    EXPECT_TRUE (analog.GetAssignButton (0).isShowing());
    // The knob slot comes first and the instrument second, both from zero. The call with (0, 3)
    // further down therefore means the first knob of instrument 4.
    EXPECT_EQ (GetAssignKnobParameter (3, 5), 292);
    EXPECT_EQ (GetAssignKnobMotionParameter (3, 5), 3336);

    auto* chunks = processor->GetChunkManager();
    // Copies block 55 out of program preset 4, which serves instrument index 3. Being a copy, an
    // earlier result stays comparable after the program changes; a missing program or block gives
    // an empty one.
    auto block55 = [&] {
        const VekProgramPreset* program = processor->GetProgramSection()->GetProgramPreset (4);
        const uint8_t* block = program != nullptr ? program->GetStoredBlock (55) : nullptr;
        return block != nullptr ? juce::MemoryBlock (block, static_cast<size_t> (program->GetStoredPlaceBytes (55))) : juce::MemoryBlock();
    };
    const juce::MemoryBlock before = block55();
    ClickCentre (analog.GetAssignButton (0));
    ASSERT_TRUE (RunUntil ([&] { return VekIntrumentParamAssignWindow::GetOpenCount() == 1; }));
    // A second click on the same button must not open a second window for the same knob.
    ClickCentre (analog.GetAssignButton (0));
    RunFor (60);
    EXPECT_EQ (VekIntrumentParamAssignWindow::GetOpenCount(), 1);
    auto* window = VekIntrumentParamAssignWindow::GetOpen (0);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Assign Instrument 4 Parameter 1");
    // Opening wrote nothing.
    EXPECT_TRUE (block55() == before);

    // Entry 0 drives the sample player's pitch over the whole range.
    auto& slide = window->GetPanel().GetSlide (0);
    // The item id is looked up by its text. JUCE reserves 0 for "nothing selected", so 0 here
    // means that no SamplePlayer entry was listed.
    int playerId = 0;
    for (int i = 0; i < slide.GetModuleBox().getNumItems(); ++i)
        if (slide.GetModuleBox().getItemText (i).startsWith ("SamplePlayer"))
            playerId = slide.GetModuleBox().getItemId (i);
    ASSERT_GT (playerId, 0);
    // Synchronous notification runs the boxes' handlers before the call returns, so ReadEntry
    // below sees both choices.
    slide.GetModuleBox().setSelectedId (playerId, juce::sendNotificationSync);
    slide.GetParamBox().setSelectedId (5, juce::sendNotificationSync);
    auto words = slide.ReadEntry();
    EXPECT_EQ (words[0], 1);
    EXPECT_EQ (words[3], 104);
    EXPECT_EQ (words[5], 5);
    EXPECT_EQ (words[8], 16256);
    slide.GetMaxSlider().setValue (0.5, juce::sendNotificationSync);
    // Word 8 holds the maximum scaled by 16256: 0.5 gives 8128 and 1.0 gives 16256.
    EXPECT_EQ (slide.ReadEntry()[8], 8128);
    // The full range is restored so that the knob's two ends lie as far apart as possible in the
    // listening check.
    slide.GetMaxSlider().setValue (1.0, juce::sendNotificationSync);
    Screenshot (*window, "assignment_window");

    // The knob now moves the pitch: low and high play differently.
    const int knobId = GetAssignKnobParameter (0, 3);
    Set (knobId, 0.0f);
    RunFor (60);
    const auto low = PadSound (3, 80);
    Set (knobId, 1.0f);
    RunFor (60);
    const auto high = PadSound (3, 80);
    EXPECT_GT (Difference (low, high), 1.0);

    // The swap exchanges the slots' entries and names.
    analog.GetKnob (0).SwapWith (2);
    RunFor (30);
    const VekProgramPreset* program = processor->GetProgramSection()->GetProgramPreset (4);
    ASSERT_NE (program, nullptr);
    const uint8_t* block = program->GetStoredBlock (55);
    ASSERT_NE (block, nullptr);
    // After the swap, knob 0's first entry is expected in slot 2. It is read past 8 bytes and 120
    // words of 16 bits, at byte 248, and memcpy avoids any alignment demand on the byte pointer.
    int16_t moved[15];
    std::memcpy (moved, block + 8 + 2 * 120, sizeof (moved));
    EXPECT_EQ (moved[0], 1);
    EXPECT_EQ (moved[5], 5);
    Screenshot (view, "instrument_edit_view_assign_knobs");
    // The window is closed by hand because the open count is shared by the whole class, not kept
    // by this test.
    VekIntrumentParamAssignWindow::CloseAll();
    EXPECT_EQ (VekIntrumentParamAssignWindow::GetOpenCount(), 0);
}


TEST_F (Studio, TypeQuestionCancelledKeepsTheInstrumentAndThePhysicalPartEditsItsValues)
{
    processor->GetUIEventManager()->SetParameter (3828, 1.0f, ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
    OpenStudio (VekTopPanel::kPads1to8);
    auto& view = EditView (6);
    const float typeBefore = Get (3096 + 6);
    // Cancel: nothing changes, nothing loads.
    dialogs.QueueAnswer (false);
    auto* message = new ZuGuiMessageWithFile (0, 2, WriteRampWav ("cancelled.wav").getFullPathName());
    message->SetInt (0, 6);
    message->SetInt (1, 1);
    editor->GetCore()->PostGuiMessage (kGuiMessage_INSTRUMENT_FILE, message, true);
    // A fixed wait, since there is no change to poll for: the load gets time to happen and must
    // not.
    RunFor (200);
    EXPECT_EQ (Get (3096 + 6), typeBefore);
    EXPECT_EQ (processor->GetUIEventManager()->GetSampleLayers()->GetLayerSampleFile (6, 0), juce::File());
    // back() needs at least one request, so an empty list ends the test here.
    ASSERT_FALSE (dialogs.GetRequests().empty());
    EXPECT_EQ (dialogs.GetRequests().back().title, "Warning");

    // The physical-model part: four recorded values, then two.
    auto& part = view.GetInstrumentPart();
    part.SetInstrument (6, 2, "Hi-Tom");
    auto& physical = part.GetPhysicalPart();
    EXPECT_TRUE (physical.isShowing());
    // The count slider writes parameter 1602 plus the instrument index, here 1608, and decides how
    // many value sliders show: with 4, indices 0 to 3 are visible and 4 is hidden.
    physical.GetCountSlider (0).setValue (4, juce::sendNotificationSync);
    EXPECT_TRUE (RunUntil ([&] { return Get (1602 + 6) == 4.0f; })) << Get (1608);
    auto* preset = dynamic_cast<VekPreset*> (processor->GetFilterManager (0)->GetCurrentPreset());
    ASSERT_NE (preset, nullptr);
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE (physical.GetValueSlider (0, n).isVisible()) << n;
    EXPECT_FALSE (physical.GetValueSlider (0, 4).isVisible());
    // The slider is set silently, so the attribute checked next is written by the explicit
    // StoreValue call.
    physical.GetValueSlider (0, 3).setValue (64, juce::dontSendNotification);
    physical.StoreValue (0, 3);
    // The slider counts from 1 and the attribute from 0, so 64 is stored as "63".
    EXPECT_EQ (preset->GetInstrumentAttribute (6, "PARAM1_SAMPLE_VAL_3"), "63");
    Screenshot (view, "instrument_edit_view_physical_model");
    // Lowering the count also clears the attributes beyond it: value 3 becomes empty, while value
    // 1, still within the two, keeps its "0".
    physical.GetCountSlider (0).setValue (2, juce::sendNotificationSync);
    EXPECT_TRUE (RunUntil ([&] { return Get (1602 + 6) == 2.0f; }));
    EXPECT_FALSE (physical.GetValueSlider (0, 2).isVisible());
    EXPECT_TRUE (preset->GetInstrumentAttribute (6, "PARAM1_SAMPLE_VAL_3").isEmpty());
    EXPECT_EQ (preset->GetInstrumentAttribute (6, "PARAM1_SAMPLE_VAL_1"), "0");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

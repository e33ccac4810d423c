// The controller replica's sections in the plug-in's own editor, on a real
// processor, in a real window: the pattern recall ring, the instrument edit
// row, the instrument pads and the knob rows, in both controller layouts.
// Clicks and drags go through the window; every write reaches the engine
// through the command layer and the host sees host parameters inside a
// gesture; lights follow the engine. Each section leaves a screenshot.

#include "editor_sections_fixture.h"
#include "gui/toolkit/image_resource_registry.h"

#include <set>

namespace CORVANE_ZELKO_NUVO::test {
namespace {
//==============================================================================
TEST_F (Sections, PatternRecallSwitchesPatternsFollowsEraseAndLightsAndWritesTheSong)
{
    auto& panel = Open();
    auto* recall = dynamic_cast<VekZelkoPatternRecallSection*> (panel.GetSection (VekMainPanel::kPatternRecall));
    ASSERT_NE (recall, nullptr);
    EXPECT_EQ (recall->getBounds(), juce::Rectangle<int> (586, 102, 275, 230));
    EXPECT_TRUE (recall->GetPatternButton (0).getToggleState());
    EXPECT_TRUE (recall->GetBankButton (0).getToggleState());
    Screenshot (*recall, "section_pattern_recall_zelko");

    // Stopped: a click switches the engine's pattern and the ring at once.
    Click (recall->GetPatternButton (5), recall->GetPatternButton (5).getLocalBounds().getCentre());
    // (The lit buttons are checked through the section's current pattern:
    // the engine's own pattern lights may blink them meanwhile.)
    ASSERT_TRUE (RunUntil ([&] { return Get (3134) == 5.0f; }));
    EXPECT_EQ (recall->GetCurrentPattern(), 5);

    // Bank C then a pattern: the engine switches bank and pattern.
    ClickCentre (recall->GetBankButton (2));
    RunFor (30);
    ClickCentre (recall->GetPatternButton (3));
    ASSERT_TRUE (RunUntil ([&] { return Get (3133) == 2.0f && Get (3134) == 3.0f; }));
    EXPECT_TRUE (RunUntil ([&] { return recall->GetCurrentPattern() == 3 && recall->GetCurrentBank() == 2; }))
        << recall->GetCurrentPattern() << " " << recall->GetCurrentBank();

    // Erase mode lights everything and ignores requests; leaving it restores.
    recall->ParameterChanged (3781, 1.0f);
    for (int p = 0; p < 16; ++p)
        EXPECT_TRUE (recall->GetPatternButton (p).getToggleState()) << p;
    recall->ParameterChanged (3781, 0.0f);
    EXPECT_TRUE (recall->GetPatternButton (3).getToggleState());
    EXPECT_FALSE (recall->GetPatternButton (4).getToggleState());

    // The controller lights pattern 9 and the song-mode button.
    Light (16 + 9, true);
    Light (45, true);
    EXPECT_TRUE (recall->GetPatternButton (9).getToggleState());
    EXPECT_TRUE (recall->GetSongModeButton().getToggleState());
    Light (45, false);

    // Song mode, record armed, stopped: the click writes pattern 5 of the
    // current bank into the song at the song position, as one undoable step
    // (song mode has moved the current pattern to the song's place 3).
    Set (3144, 1.0f);
    Set (3146, 1.0f);
    Set (3145, 2.0f);
    EXPECT_TRUE (RunUntil ([&] {
        return recall->GetSongModeButton().getToggleState()
               && static_cast<int> (Get (3133)) * 16 + static_cast<int> (Get (3134)) == GetSongEntry (Store(), 2);
    })) << Get (3133) << " " << Get (3134) << " " << GetSongEntry (Store(), 2);
    const int bank = static_cast<int> (Get (3133));
    const int before = GetSongEntry (Store(), 2);
    ClickCentre (recall->GetPatternButton (4));
    EXPECT_TRUE (RunUntil ([&] { return GetSongEntry (Store(), 2) == 4 + 16 * bank; })) << GetSongEntry (Store(), 2);
    EXPECT_NE (before, 4 + 16 * bank);
    ASSERT_TRUE (processor->GetUndoManager().canUndo());
    processor->GetUndoManager().undo();
    EXPECT_TRUE (RunUntil ([&] { return GetSongEntry (Store(), 2) == before; })) << GetSongEntry (Store(), 2);

    // The song-mode button turns song mode off.
    ClickCentre (recall->GetSongModeButton());
    EXPECT_TRUE (RunUntil ([&] { return Get (3144) == 0.0f; })) << Get (3144);
}

// The ring's images are wider than the gaps between their neighbours: only
// the painted key may take a click, and no point may belong to two keys.
TEST_F (Sections, EveryRecallKeyTakesTheClicksOfItsOwnFaceOnly)
{
    auto& panel = Open();
    auto* recall = dynamic_cast<VekZelkoPatternRecallSection*> (panel.GetSection (VekMainPanel::kPatternRecall));
    ASSERT_NE (recall, nullptr);
    std::vector<juce::Component*> keys { &recall->GetSongModeButton() };
    for (int b = 0; b < 4; ++b)
        keys.push_back (&recall->GetBankButton (b));
    for (int p = 0; p < 16; ++p)
        keys.push_back (&recall->GetPatternButton (p));
    auto hits = [] (juce::Component& inKey, juce::Point<int> inPoint) {
        const auto local = inPoint - inKey.getPosition();
        return inKey.getLocalBounds().contains (local) && inKey.hitTest (local.x, local.y);
    };
    for (auto* key : keys)
        EXPECT_TRUE (hits (*key, key->getBounds().getCentre())) << key->getName();
    int shared = 0;
    for (int y = 0; y < recall->getHeight(); ++y)
        for (int x = 0; x < recall->getWidth(); ++x)
        {
            int owners = 0;
            for (auto* key : keys)
                owners += hits (*key, { x, y }) ? 1 : 0;
            shared += owners > 1 ? 1 : 0;
        }
    EXPECT_EQ (shared, 0);
}

// The display's text must sit on the picture's display glass, not on the
// bare panel: the picture differs inside the display's bounds from beside it.
TEST_F (Sections, TheDisplaySitsOnThePicturesGlassInBothLayouts)
{
    for (int layout : { 0, 1 })
    {
        auto& panel = Open (layout);
        ASSERT_NE (panel.GetLcd(), nullptr);
        const auto lcd = panel.GetLcd()->getBounds() - juce::Point<int> (11, 8);
        const auto picture = ImageResourceRegistry::GetInstance()->GetImage (1, 3, layout);
        ASSERT_TRUE (picture.isValid());
        const auto inside = picture.getPixelAt (lcd.getCentreX(), lcd.getBottom() - 4);
        const auto beside = picture.getPixelAt (lcd.getX() - 12, lcd.getBottom() - 4);
        EXPECT_NE (inside.getARGB(), beside.getARGB()) << layout;
        // The About plate is no empty box: it carries lettering.
        const auto about = panel.GetAboutButton()->getNormalImage();
        ASSERT_TRUE (about.isValid());
        std::set<juce::uint32> colours;
        for (int x = 0; x < about.getWidth(); ++x)
            colours.insert (about.getPixelAt (x, about.getHeight() / 2).getARGB());
        EXPECT_GT (colours.size(), 8u) << layout;
    }
}

TEST_F (Sections, APatternDroppedOnAnotherIsCopiedAfterTheQuestionAndTheTargetBlinks)
{
    ScriptedDialogService dialogs;
    auto& panel = Open();
    auto* recall = dynamic_cast<VekZelkoPatternRecallSection*> (panel.GetSection (VekMainPanel::kPatternRecall));
    ASSERT_NE (recall, nullptr);
    // Pattern 1 gets a step so that the copy shows in pattern 7.
    processor->WritePatternStoreBetweenBlocks ([&] { Store().mPatterns[0][1].mTracks[0].mSteps[0].mVelocity = 100; });
    RunFor (30);
    ASSERT_FALSE (IsPatternEmpty (Store(), 0, 1));
    ASSERT_TRUE (IsPatternEmpty (Store(), 0, 7));

    // As a user drags: a few small moves start the drag, then over the
    // target, the modifiers held at the drop.
    auto drag = [&] (juce::Component& inFrom, juce::Component& inTo, juce::ModifierKeys inAtDrop) {
        RunUntil ([&] { return ! editor->GetContent()->isDragAndDropActive(); }, 3000);
        const auto start = inFrom.getLocalBounds().getCentre();
        PressToDrag (inFrom, start);
        for (int step = 1; step <= 4; ++step)
            DragTo (inFrom, start.translated (step * 2, 0));
        RunFor (60);
        const auto end = inFrom.getLocalPoint (&inTo, inTo.getLocalBounds().getCentre());
        DragTo (inFrom, end.translated (-3, 0));
        DragTo (inFrom, end);
        RunFor (60);
        DragTo (inFrom, end.translated (1, 0), inAtDrop.withFlags (juce::ModifierKeys::leftButtonModifier));
        RunFor (60);
        ReleaseAt (inFrom, end.translated (1, 0), inAtDrop);
    };
    dialogs.QueueAnswer (true);
    auto& source = recall->GetPatternButton (1);
    auto& target = recall->GetPatternButton (7);
    drag (source, target, {});
    EXPECT_TRUE (target.getToggleState()) << "the target blinks after the drop";
    ASSERT_TRUE (RunUntil ([&] { return ! dialogs.GetRequests().empty(); }));
    ASSERT_TRUE (RunUntil ([&] { return ! IsPatternEmpty (Store(), 0, 7); }));
    EXPECT_FALSE (IsPatternEmpty (Store(), 0, 1)) << "a copy, not a swap";
    EXPECT_TRUE (RunUntil ([&] { return ! target.getToggleState(); })) << "the blink ends";

    // With Ctrl at the drop the two patterns swap.
    dialogs.QueueAnswer (true);
    const auto asked = dialogs.GetRequests().size();
    drag (source, recall->GetPatternButton (2), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    ASSERT_TRUE (RunUntil ([&] { return dialogs.GetRequests().size() > asked; }));
    EXPECT_TRUE (RunUntil ([&] { return ! IsPatternEmpty (Store(), 0, 2) && IsPatternEmpty (Store(), 0, 1); }));

    // Dragged out of the window, a pattern is offered as a MIDI file.
    juce::StringArray files;
    bool canMove = false;
    const juce::DragAndDropTarget::SourceDetails details ("PatternButton", &source, {});
    ASSERT_TRUE (editor->GetContent()->shouldDropFilesWhenDraggedExternally (details, files, canMove));
    ASSERT_EQ (files.size(), 1);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (files[0]).loadFileAsData (bytes));
    EXPECT_TRUE (bytes.getSize() > 14 && std::memcmp (bytes.getData(), "MThd", 4) == 0);

    // Ctrl-click opens the MIDI-note learn bubble.
    ClickWith (source, source.getLocalBounds().getCentre(), LeftCtrl());
    EXPECT_TRUE (RunUntil ([&] { return FindVisible<ZuBubbleMidiSettings> (*editor) != nullptr; }));
}

TEST_F (Sections, TheInstrumentEditRowFollowsTheCurrentInstrumentAndTheHostSeesItsGesture)
{
    auto& panel = Open();
    auto* edit = dynamic_cast<VekInstrumentEditSection*> (panel.GetInstrumentEditSection());
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->getBounds(), juce::Rectangle<int> (275, 267, 375, 70));
    Screenshot (*edit, "section_instrument_edit_zelko");
    EXPECT_EQ (edit->GetEncoder (VekInstrumentEditSection::kCutoff).GetParameterId(), 191);

    Set (3116, 1.0f); // instrument 16
    EXPECT_TRUE (RunUntil ([&] { return edit->GetEncoder (VekInstrumentEditSection::kVolume).GetParameterId() == 54; }));
    EXPECT_EQ (edit->GetEncoder (VekInstrumentEditSection::kReso).GetParameterId(), 222);

    GestureCounter counter;
    processor->getParameters()[54]->addListener (&counter);
    const float before = Get (54);
    auto& volume = edit->GetEncoder (VekInstrumentEditSection::kVolume);
    const auto centre = volume.getLocalBounds().getCentre();
    PressAt (volume, centre);
    for (int i = 1; i <= 10; ++i)
    {
        DragTo (volume, centre.translated (0, -4 * i));
        RunFor (5);
    }
    ReleaseAt (volume, centre.translated (0, -40));
    RunUntil ([&] { return counter.ends > 0; }, 3500);
    processor->getParameters()[54]->removeListener (&counter);
    EXPECT_GT (Get (54), before);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_GT (counter.values, 0);

    // The controller's own encoder moves the knob without writing it back.
    edit->ParameterChanged (3119, 0.25f);
    EXPECT_NEAR (edit->GetEncoder (VekInstrumentEditSection::kCutoff).getValue(), 0.25, 1.0e-3);

    // The smaller controller has no instrument edit row.
    EXPECT_EQ (SwitchLayout (1).GetInstrumentEditSection(), nullptr);
}

TEST_F (Sections, TheSmallerControllerRecallsOnlyTheSongMode)
{
    auto& panel = Open (1);
    auto* recall = dynamic_cast<VekPatternRecallSection*> (panel.GetSection (VekMainPanel::kPatternRecall));
    ASSERT_NE (recall, nullptr);
    EXPECT_EQ (dynamic_cast<VekZelkoPatternRecallSection*> (recall), nullptr);
    Screenshot (*recall, "section_pattern_recall_tovik");
    ClickCentre (recall->GetSongModeButton());
    EXPECT_TRUE (RunUntil ([&] { return Get (3144) == 1.0f; })) << Get (3144);
    EXPECT_TRUE (recall->GetSongModeButton().getToggleState());
}


struct PadOwner : VekInstrumentButtonOwner
{
    std::vector<int> pads;
    void InstrumentButtonPressed (int inPad, bool) override { pads.push_back (inPad); }
};

TEST_F (Sections, APadPressNeverPlaysVelocityZeroAndItsReleaseKeepsTheBank)
{
    Open();
    ZuGuiInterface* gui = editor->GetCore();
    // Velocity by the height of the press: 127 at the top, 0 would be a
    // note-off, so the bottom plays 1; fixed velocity 0 plays 1 as well.
    EXPECT_EQ (VekInstrumentButton::GetPressVelocity (gui, 95, 0), 127);
    EXPECT_EQ (VekInstrumentButton::GetPressVelocity (gui, 95, 95 - 15), 1);
    EXPECT_EQ (VekInstrumentButton::GetPressVelocity (gui, 95, 95), 1);
    EXPECT_EQ (VekInstrumentButton::GetPressure (95, 95 - 15), 0);
    EXPECT_EQ (VekInstrumentButton::GetPressure (95, -5), 127);
    Set (3025, 1.0f);
    Set (3026, 0.0f);
    EXPECT_TRUE (RunUntil ([&] { return VekInstrumentButton::GetPressVelocity (gui, 95, 0) == 1; }));
    Set (3026, 0.5f);
    EXPECT_TRUE (RunUntil ([&] { return VekInstrumentButton::GetPressVelocity (gui, 95, 0) == 63; }));
    Set (3835, 1.0f);
    EXPECT_TRUE (RunUntil ([&] { return VekInstrumentButton::GetPressVelocity (gui, 95, 80) == 127; }));

    // A real pad in bank 9-16: the press goes to the owner, the release to
    // the engine, and the bank stays where it was.
    Set (3123, 1.0f);
    RunFor (20);
    PadOwner owner;
    VekInstrumentButton pad (gui, &owner, 2);
    EXPECT_EQ (pad.GetIndex(), 10);
    ShowOnDesktop (pad, 100, 100);
    PressAt (pad, { 45, 40 });
    DragTo (pad, { 45, 30 });
    ReleaseAt (pad, { 45, 30 });
    RunUntil ([&] { return ! owner.pads.empty(); });
    EXPECT_EQ (owner.pads, std::vector<int> { 2 });
    EXPECT_EQ (pad.GetLastPressY(), 40);
    EXPECT_EQ (Get (3123), 1.0f) << "a pad release leaves the bank as it was";
    Screenshot (pad, "section_instrument_pad");

    // Erase mode lights the pad and holds flashes off; leaving it clears it.
    pad.ParameterChanged (3781, 1.0f);
    EXPECT_TRUE (pad.getToggleState());
    pad.Flash (false);
    EXPECT_FALSE (pad.isTimerRunning());
    pad.ParameterChanged (3781, 0.0f);
    EXPECT_FALSE (pad.getToggleState());
    // A flash lights the pad for 50 ms; Ctrl-click learns the pad's note.
    pad.Flash (false);
    EXPECT_TRUE (pad.getToggleState());
    RunFor (120);
    EXPECT_FALSE (pad.getToggleState());
    ClickWith (pad, { 45, 40 }, LeftCtrl());
    RunFor (60);
    EXPECT_EQ (owner.pads.size(), 1u) << "a learn click plays nothing";
    pad.removeFromDesktop();
}


TEST_F (Sections, KnobRowsFollowTheAssignmentRulesAndCaptions)
{
    Open();
    ZuGuiInterface* gui = editor->GetCore();
    VekPanelContext context;
    context.gui = gui;
    context.filterManager = processor->GetFilterManager (0);
    std::unique_ptr<juce::Component> made (BuildForLayout (context, &VekControllerLayout::makeKnobRow));
    auto* row = dynamic_cast<VekZelkoKnobParameterComp*> (made.get());
    ASSERT_NE (row, nullptr);
    row->setSize (900, 370);
    row->Refresh();
    ShowOnDesktop (*row, 10, 10);
    RunFor (40);
    ASSERT_EQ (row->GetColumnCount(), 8);
    auto& column = row->GetColumn (2);
    EXPECT_EQ (column.GetInstrument(), 2);
    EXPECT_EQ (column.getBounds(), juce::Rectangle<int> (72 + 96 * 2, 84, 96, 300));

    // Knob 1 of instrument 3 controls the cutoff through the menu on its caption.
    ClickCentre (column.GetCaption (0));
    ASSERT_TRUE (RunUntil ([] { return FindOpenMenu() != nullptr; }));
    ASSERT_TRUE (ChooseMenuItem (6)); // "Cutoff"
    ASSERT_TRUE (RunUntil ([&] { return Get (770 + 2) == 191.0f; }));
    row->OnAssignmentChanged (2, 0, 191); // what the section passes on
    EXPECT_EQ (column.GetEncoder (0).GetParameterId(), 191 + 2);
    EXPECT_EQ (column.GetCaption (0).getButtonText(), "Cutoff");
    Screenshot (*row, "section_knob_row_zelko");

    // Cutoff on knob 2 as well unassigns knob 1.
    column.ApplyMenuChoice (1, 7);
    RunFor (40);
    row->OnAssignmentChanged (2, 1, 191);
    row->OnAssignmentChanged (2, 0, -1);
    EXPECT_EQ (Get (770 + 16 + 2), 191.0f);
    EXPECT_EQ (Get (770 + 2), -1.0f);
    EXPECT_EQ (column.GetEncoder (0).GetParameterId(), -1);
    EXPECT_EQ (column.GetCaption (0).getButtonText(), "--");
    row->Refresh();
    EXPECT_EQ (column.GetEncoder (0).GetParameterId(), -1) << "an unassigned knob stays unbound";

    // Aux1 has the sends' curve; a later choice restores the plain one.
    column.ApplyMenuChoice (2, 9);
    EXPECT_DOUBLE_EQ (column.GetEncoder (2).skew, 0.3);
    column.ApplyMenuChoice (2, 12);
    EXPECT_DOUBLE_EQ (column.GetEncoder (2).skew, 1.0);
    RunFor (40);
    row->OnAssignmentChanged (2, 2, 39);
    EXPECT_EQ (column.GetEncoder (2).GetParameterId(), 39 + 2);

    // The current instrument's column is highlighted.
    Set (3116, 2.0f / 15.0f);
    RunFor (30);
    row->Refresh();
    EXPECT_TRUE (column.GetCaption (0).IsHighlighted());
    EXPECT_FALSE (row->GetColumn (0).GetCaption (0).IsHighlighted());

    // Bank 9-16: the columns show instruments 9-16; instrument 3 is not shown.
    Set (3123, 1.0f);
    RunFor (30);
    row->Refresh();
    EXPECT_EQ (column.GetInstrument(), 10);
    row->OnAssignmentChanged (2, 0, 207);
    EXPECT_EQ (column.GetInstrument(), 10);
    EXPECT_NE (column.GetEncoder (0).GetParameterId(), 207 + 2);
    row->removeFromDesktop();
}

TEST_F (Sections, TheSmallerControllersKnobRowFollowsTheLivePadModes)
{
    Open (1);
    ZuGuiInterface* gui = editor->GetCore();
    VekPanelContext context;
    context.gui = gui;
    context.filterManager = processor->GetFilterManager (0);
    std::unique_ptr<juce::Component> made (BuildForLayout (context, &VekControllerLayout::makeKnobRow));
    auto* row = dynamic_cast<VekTovikKnobParameterComp*> (made.get());
    ASSERT_NE (row, nullptr);
    row->setSize (96, 600);
    row->SetCurrentInstrument (5);
    auto& column = row->GetColumn (0);
    // Latching the Send 1/2 pad: knobs 1 and 2 drive the instrument's sends.
    Set (3863, 4.0f);
    Set (3849, 1.0f);
    RunFor (40);
    EXPECT_EQ (column.GetEncoder (0).GetParameterId(), 73 + 5);
    EXPECT_EQ (column.GetEncoder (1).GetParameterId(), 89 + 5);
    ShowOnDesktop (*row, 10, 10);
    RunFor (30);
    Screenshot (*row, "section_knob_row_tovik");
    // Releasing every pad mode restores the stored assignments.
    const int stored = static_cast<int> (Get (770 + 5));
    Set (3849, 0.0f);
    RunFor (40);
    EXPECT_EQ (column.GetEncoder (0).GetParameterId(), knob_codes::GetPrimaryParameter (stored, 5));
    row->removeFromDesktop();
}


} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The controller replica's sections in the plug-in's own editor, on a real
// processor, in a real window: the pattern recall ring, the instrument edit
// row, the live pads, the sequencer section and its step strip, the knob
// rows and the instrument pads, in both controller layouts. Clicks and drags
// go through the window; every write reaches the engine through the command
// layer and the host sees host parameters inside a gesture; lights follow
// the engine. Each section leaves a screenshot per layout.

#include "plugin_test_support.h"
#include "../gui/toolkit/gui_test_harness.h"
#include "../gui/toolkit/gui_test_input.h"

#include "gui/editor/vek_content_component.h"
#include "gui/editor/vek_instrument_button.h"
#include "gui/editor/vek_instrument_edit_section.h"
#include "gui/editor/vek_knob_parameter_comp.h"
#include "gui/editor/vek_live_pad_section.h"
#include "gui/editor/vek_pattern_recall_section.h"
#include "gui/editor/vek_sequencer_section.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/bubbles.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "patterns/pattern_store.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/vek_editor_component.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, values = 0;
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool inStarting) override { (inStarting ? begins : ends) += 1; }
};

template <typename T>
T* FindVisible (juce::Component& inRoot)
{
    if (auto* found = dynamic_cast<T*> (&inRoot); found != nullptr && found->isShowing())
        return found;
    for (auto* child : inRoot.getChildren())
        if (auto* found = FindVisible<T> (*child))
            return found;
    return nullptr;
}

struct Sections : ::testing::Test
{
    Sections()
    {
        VekLookAndFeel::CreateInstance();
        processor->prepareToPlay (44100.0, kBlock);
        Render (4);
    }
    ~Sections() override
    {
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            editor.reset();
        }
        Pump (20);
        VekLookAndFeel::DeleteInstance();
    }

    void Render (int inBlocks = 1)
    {
        for (int i = 0; i < inBlocks; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
        }
    }
    void RunFor (int inMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            Render();
            Pump (2);
        }
    }
    bool RunUntil (const std::function<bool()>& inCondition, int inMs = 2000)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (inCondition())
                return true;
            Render();
            Pump (2);
        }
        return inCondition();
    }

    VekMainPanel& Open (int inLayout = 0)
    {
        if (inLayout != 0)
            processor->GetUIEventManager()->SetParameter (4480, static_cast<float> (inLayout), true, true, true, false, true, false, true);
        editor.reset (dynamic_cast<VekEditorComponent*> (processor->createEditor()));
        ShowOnDesktop (*editor);
        RunFor (60);
        return *editor->GetContent()->GetMainPanel();
    }
    VekMainPanel& Panel() { return *editor->GetContent()->GetMainPanel(); }
    // A layout change rebuilds the panel after a short delay.
    VekMainPanel& SwitchLayout (int inLayout)
    {
        Set (4480, static_cast<float> (inLayout));
        RunUntil ([&] { return Panel().getName() == (inLayout == 0 ? "VekZelkoMainPanel" : "VekTovikMainPanel"); });
        RunFor (60);
        return Panel();
    }
    float Get (int inId) { return processor->GetUIEventManager()->GetParameter (inId); }
    void Set (int inId, float inValue) { editor->GetCore()->SetParameter (2, inId, inValue, true); }
    // A controller light as the engine posts it.
    void Light (int inItem, bool inOn)
    {
        KernelMessage record {};
        record.words[1] = static_cast<int32_t> (((static_cast<uint32_t> (inOn ? 1 : 0) << 8 | static_cast<uint32_t> (inItem)) << 16) | 595u);
        auto* message = new ZuKernelMessage (record, 1);
        editor->GetCore()->SendKernelMessage (2, &message);
    }
    PatternStore& Store() { return *processor->GetPatternStore(); }
    juce::Point<int> CentreIn (juce::Component& inChild, juce::Component& inRoot)
    {
        return inRoot.getLocalPoint (&inChild, inChild.getLocalBounds().getCentre());
    }

    static constexpr int kBlock = 64;
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, kBlock };
    juce::MidiBuffer midi;
    std::unique_ptr<VekEditorComponent> editor;
};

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
    RunFor (40);
    EXPECT_TRUE (recall->GetSongModeButton().getToggleState());
    const int bank = static_cast<int> (Get (3133));
    const int before = GetSongEntry (Store(), 2);
    ClickCentre (recall->GetPatternButton (4));
    RunFor (60);
    EXPECT_EQ (GetSongEntry (Store(), 2), 4 + 16 * bank);
    EXPECT_NE (before, 4 + 16 * bank);
    ASSERT_TRUE (processor->GetUndoManager().canUndo());
    processor->GetUndoManager().undo();
    RunFor (30);
    EXPECT_EQ (GetSongEntry (Store(), 2), before);

    // The song-mode button turns song mode off.
    ClickCentre (recall->GetSongModeButton());
    RunFor (30);
    EXPECT_EQ (Get (3144), 0.0f);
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

    dialogs.QueueAnswer (true);
    auto& source = recall->GetPatternButton (1);
    auto& target = recall->GetPatternButton (7);
    // As a user drags: a few small moves start the drag, then over the target.
    const auto start = source.getLocalBounds().getCentre();
    PressToDrag (source, start);
    for (int step = 1; step <= 4; ++step)
        DragTo (source, start.translated (step * 2, 0));
    RunFor (60);
    const auto end = source.getLocalPoint (&target, target.getLocalBounds().getCentre());
    DragTo (source, end.translated (-3, 0));
    DragTo (source, end);
    RunFor (60);
    DragTo (source, end.translated (1, 0));
    RunFor (60);
    ReleaseAt (source, end.translated (1, 0));
    EXPECT_TRUE (target.getToggleState()) << "the target blinks after the drop";
    ASSERT_TRUE (RunUntil ([&] { return ! dialogs.GetRequests().empty(); }));
    ASSERT_TRUE (RunUntil ([&] { return ! IsPatternEmpty (Store(), 0, 7); }));
    EXPECT_FALSE (IsPatternEmpty (Store(), 0, 1)) << "a copy, not a swap";
    RunFor (600);
    EXPECT_FALSE (target.getToggleState()) << "the blink ends";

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
    RunFor (60);
    EXPECT_NE (FindVisible<ZuBubbleMidiSettings> (*editor), nullptr);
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
    RunFor (30);
    EXPECT_EQ (edit->GetEncoder (VekInstrumentEditSection::kVolume).GetParameterId(), 54);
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
    RunFor (30);
    EXPECT_EQ (Get (3144), 1.0f);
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
    RunFor (20);
    EXPECT_EQ (VekInstrumentButton::GetPressVelocity (gui, 95, 0), 1);
    Set (3026, 0.5f);
    RunFor (20);
    EXPECT_EQ (VekInstrumentButton::GetPressVelocity (gui, 95, 0), 63);
    Set (3835, 1.0f);
    RunFor (20);
    EXPECT_EQ (VekInstrumentButton::GetPressVelocity (gui, 95, 80), 127);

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
    RunFor (60);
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


TEST_F (Sections, ALivePadTouchDrivesItsEffectByTheMappingAndTheOverlayFollowsTheType)
{
    auto& panel = Open();
    auto* live = dynamic_cast<VekZelkoLivePadSection*> (panel.GetSection (VekMainPanel::kLivePad));
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->getBounds(), juce::Rectangle<int> (53, 161, 287, 112));
    auto& area = live->GetArea();
    EXPECT_EQ (area.getBounds(), juce::Rectangle<int> (43, 20, 129, 76));
    EXPECT_EQ (live->GetCurrentMode(), 0);

    // Filter pad: a drag to the top-right corner opens the filter at full
    // resonance, inside one host gesture per host parameter.
    GestureCounter cutoff;
    processor->getParameters()[3]->addListener (&cutoff);
    PressAt (area, { 20, 50 });
    for (int i = 1; i <= 6; ++i)
        DragTo (area, { 20 + 20 * i, 50 - 10 * i });
    DragTo (area, { 200, -20 });
    RunFor (30);
    ReleaseAt (area, { 200, -20 });
    RunUntil ([&] { return cutoff.ends > 0; }, 3500);
    processor->getParameters()[3]->removeListener (&cutoff);
    EXPECT_FLOAT_EQ (Get (3), 1.0f);
    EXPECT_FLOAT_EQ (Get (4), 1.0f);
    EXPECT_EQ (cutoff.begins, 1);
    EXPECT_EQ (cutoff.ends, 1);
    EXPECT_EQ (Get (6), 1.0f) << "a touch-mode release disengages the filter";
    Screenshot (*live, "section_live_pad_zelko_filter");

    // The trail's colour follows the filter type: the OB filters are the
    // plain ones made brighter.
    Set (5, 3.0f / 7.0f);
    RunFor (30);
    const juce::Colour plain (kLivePadFilterColours[0]);
    EXPECT_EQ (area.GetTrailColour().getRed(), 255);
    EXPECT_GT (area.GetTrailColour().getBlue(), plain.getBlue());

    // Slicer pad: selected by a click; the lower-left cell is the sixth.
    ClickCentre (*live->GetPadButton (1));
    RunFor (40);
    EXPECT_EQ (live->GetCurrentMode(), 1);
    EXPECT_EQ (Get (3863), 1.0f);
    Click (area, { 10, 60 });
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (109), 1.0f);
    Click (area, { 10, 10 });
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (109), 0.0f);
    Click (area, { 128, 10 });
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (109), 2.0f / 5.0f) << "x at the right edge is the third column";
    Screenshot (*live, "section_live_pad_zelko_slicer");

    // A second click cycles the slicer effect: Repeat, then Tape.
    Set (111, 0.0f);
    RunFor (30);
    ClickCentre (*live->GetPadButton (1));
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (111), 1.0f / 32.0f);

    // Holding the slicer pad shows its types; a drag into the lower row's
    // second cell picks "Mix".
    auto& slicer = *live->GetPadButton (1);
    const auto start = slicer.getLocalBounds().getCentre();
    PressAt (slicer, start);
    RunFor (30);
    EXPECT_EQ (live->GetHeldPad(), 1);
    const auto cell = slicer.getLocalPoint (&area, juce::Point<int> (129 * 3 / 8, 76 * 3 / 4));
    DragTo (slicer, cell);
    RunFor (30);
    Screenshot (*live, "section_live_pad_zelko_types");
    ReleaseAt (slicer, cell);
    RunFor (40);
    EXPECT_FLOAT_EQ (Get (111), 16.0f / 32.0f);
    EXPECT_EQ (Get (3840), -1.0f);

    // Roller with its first effect: the rate follows x (8 at the right edge).
    ClickCentre (*live->GetPadButton (2));
    RunFor (40);
    EXPECT_EQ (live->GetCurrentMode(), 2);
    Set (3839, 0.0f);
    RunFor (30);
    Click (area, { 128, 10 });
    RunFor (40);
    EXPECT_EQ (Get (3150), 8.0f);
    Click (area, { 12, 10 });
    RunFor (40);
    EXPECT_EQ (Get (3150), 1.0f);
    Screenshot (*live, "section_live_pad_zelko_roller");

    // The controller's pad lights.
    Light (41, true);
    EXPECT_TRUE (live->GetPadButton (0)->getToggleState());
}

TEST_F (Sections, TheSmallerControllersSixLivePadsDriveTheCurrentInstrument)
{
    auto& panel = Open (1);
    auto* live = dynamic_cast<VekTovikLivePadSection*> (panel.GetSection (VekMainPanel::kLivePad));
    ASSERT_NE (live, nullptr);
    EXPECT_EQ (live->getBounds(), juce::Rectangle<int> (244, 100, 366, 2 * (111 / 2) + 29));
    ASSERT_NE (live->GetPadButton (5), nullptr);
    Screenshot (*live, "section_live_pad_tovik");
    // A pad of the instrument is selected through the selected-pad parameter.
    Set (3863, 4.0f);
    RunFor (40);
    EXPECT_EQ (live->GetCurrentMode(), 4);
    Click (live->GetArea(), { live->GetArea().getWidth() - 1, 0 });
    RunFor (40);
    EXPECT_NEAR (Get (3121), 1.0f, 0.01f);
    EXPECT_NEAR (Get (3122), 1.0f, 0.01f);
    Screenshot (*live, "section_live_pad_tovik_sends");
}


TEST_F (Sections, KnobRowsFollowTheAssignmentRulesAndCaptions)
{
    Open();
    ZuGuiInterface* gui = editor->GetCore();
    VekPanelContext context;
    context.gui = gui;
    context.filterManager = processor->GetFilterManager (0);
    std::unique_ptr<juce::Component> made (CreateKnobParameterComp (context));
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
    std::unique_ptr<juce::Component> made (CreateKnobParameterComp (context));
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


TEST_F (Sections, TheSequencerSectionAndStepStripMirrorTheEngine)
{
    auto& panel = Open();
    auto* sequencer = dynamic_cast<VekZelkoSequencerSection*> (panel.GetSection (VekMainPanel::kSequencerSection));
    ASSERT_NE (sequencer, nullptr);
    auto* strip = dynamic_cast<VekZelkoSeqSectionStepComp*> (panel.GetStepStrip());
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (sequencer->GetStepStrip(), strip);
    EXPECT_EQ (sequencer->getBounds(), juce::Rectangle<int> (360, 80, 260, 66));
    EXPECT_EQ (strip->getBounds(), juce::Rectangle<int> (80, 28, 650, 70));
    EXPECT_EQ (strip->GetStep (3).getBounds(), juce::Rectangle<int> (8 + 3 * 39, 14, 47, 54));

    // The strip shows the current pattern's steps of the current instrument.
    processor->WritePatternStoreBetweenBlocks ([&] { Store().mPatterns[0][0].mTracks[0].mSteps[2].mVelocity = 100; });
    sequencer->Refresh();
    RunFor (30);
    EXPECT_TRUE (strip->GetStep (2).IsLit());
    EXPECT_FALSE (strip->GetStep (3).IsLit());
    Screenshot (*strip, "section_step_strip_zelko");
    Screenshot (*sequencer, "section_sequencer_zelko");

    // A step click is the controller's step button for the engine.
    ClickCentre (strip->GetStep (5));
    EXPECT_TRUE (RunUntil ([&] { return Store().mPatterns[0][0].mTracks[0].mSteps[5].mVelocity != 0; })) << Get (3764);

    // The back button holds its parameter while pressed.
    auto& back = sequencer->GetBackButton();
    PressAt (back, back.getLocalBounds().getCentre());
    RunFor (30);
    EXPECT_EQ (Get (3803), 1.0f);
    ReleaseAt (back, back.getLocalBounds().getCentre());
    RunFor (30);
    EXPECT_EQ (Get (3803), 0.0f);

    // Follow lights both arrows; a held arrow then shows unlit.
    Set (2986, 1.0f);
    RunFor (30);
    EXPECT_TRUE (back.getToggleState());
    EXPECT_TRUE (sequencer->GetForwardButton().getToggleState());
    sequencer->ParameterChanged (3804, 1.0f);
    EXPECT_FALSE (sequencer->GetForwardButton().getToggleState());

    // One loop position fixes the loop-size encoder at 0.
    Set (3140, 1.0f);
    RunFor (30);
    EXPECT_FALSE (sequencer->GetLoopSizeEncoder().isEnabled());
    EXPECT_EQ (sequencer->GetLoopSizeEncoder().getValue(), 0.0);
    Set (3140, 4.0f);
    RunFor (30);
    EXPECT_TRUE (sequencer->GetLoopSizeEncoder().isEnabled());
    EXPECT_DOUBLE_EQ (sequencer->GetLoopSizeEncoder().getInterval(), 0.25);
    // Shift by one loop size of a 16-step pattern, half loop: one shift step.
    Set (106, 0.0f);
    Set (107, 0.0f);
    RunFor (30);
    EXPECT_DOUBLE_EQ (sequencer->GetShiftEncoder().getInterval(), 1.0);
    Set (107, 1.0f);
    RunFor (30);
    EXPECT_DOUBLE_EQ (sequencer->GetShiftEncoder().getInterval(), 1.0 / 8.0);

    // The controller lights the forward button and the step lights.
    Light (36, false);
    EXPECT_FALSE (sequencer->GetForwardButton().getToggleState());
    Light (9, true);
    EXPECT_TRUE (strip->GetStep (9).IsLit());

    // The strip follows the current instrument's track.
    Set (3116, 3.0f / 15.0f);
    RunFor (30);
    EXPECT_EQ (strip->GetTrack(), 3);
}

TEST_F (Sections, TheSmallerControllersStepButtonsChooseBanksPatternsAndTune)
{
    auto& panel = Open (1);
    auto* sequencer = dynamic_cast<VekTovikSequencerSection*> (panel.GetSection (VekMainPanel::kSequencerSection));
    ASSERT_NE (sequencer, nullptr);
    auto* strip = dynamic_cast<VekTovikSeqSectionStepComp*> (panel.GetStepStrip());
    ASSERT_NE (strip, nullptr);
    auto* modes = dynamic_cast<VekTovikSequencerStepButtons*> (dynamic_cast<VekTovikMainPanel&> (panel).GetStepButtons());
    ASSERT_NE (modes, nullptr);
    EXPECT_EQ (strip->GetStepPitch(), 49);
    EXPECT_EQ (sequencer->getBounds(), juce::Rectangle<int> (0, 259, 808, 147));
    Screenshot (*sequencer, "section_sequencer_tovik");

    // Page lights follow the shown page.
    Set (3139, 2.0f);
    RunFor (30);
    EXPECT_TRUE (sequencer->GetPageLight (2).getToggleState());
    EXPECT_FALSE (sequencer->GetPageLight (0).getToggleState());
    Set (3139, 0.0f);

    // Pattern mode: the steps read A1 to A16 and a press recalls the pattern.
    ClickCentre (modes->GetButton (VekTovikSequencerStepButtons::kPattern));
    RunFor (40);
    EXPECT_EQ (Get (3844), 2.0f);
    EXPECT_EQ (strip->GetOverlayText (0), "A1");
    EXPECT_EQ (strip->GetOverlayText (15), "A16");
    Screenshot (*strip, "section_step_strip_tovik_patterns");
    ClickCentre (strip->GetStep (2));
    EXPECT_TRUE (RunUntil ([&] { return Get (3134) == 2.0f; }));

    // Bank mode: banks A to D on the first four steps.
    ClickCentre (modes->GetButton (VekTovikSequencerStepButtons::kBank));
    RunFor (40);
    EXPECT_EQ (Get (3844), 1.0f);
    EXPECT_EQ (strip->GetOverlayText (1), "B");
    EXPECT_EQ (strip->GetOverlayText (4), "");
    // Copy mode lights the four banks.
    ClickCentre (sequencer->GetCopyButton());
    EXPECT_TRUE (RunUntil ([&] { return Get (3781) == 2.0f; }));
    RunFor (30);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (strip->GetStep (i).IsLit()) << i;
    EXPECT_TRUE (sequencer->GetCopyButton().getToggleState());
    ClickCentre (sequencer->GetCopyButton());
    EXPECT_TRUE (RunUntil ([&] { return Get (3781) == 0.0f; }));

    // Tune: the steps read -8 to +7 around the tune offset.
    ClickCentre (modes->GetButton (VekTovikSequencerStepButtons::kTune));
    RunFor (40);
    EXPECT_NE (Get (3836), 0.0f);
    EXPECT_EQ (strip->GetOverlayText (0), juce::String (-8 + static_cast<int> (Get (3837))));
    Screenshot (*strip, "section_step_strip_tovik_tune");
}


TEST_F (Sections, EverySectionOfThisGroupIsBuiltInBothLayouts)
{
    auto& zelko = Open();
    EXPECT_NE (dynamic_cast<VekZelkoSequencerSection*> (zelko.GetSection (VekMainPanel::kSequencerSection)), nullptr);
    EXPECT_NE (dynamic_cast<VekZelkoSeqSectionStepComp*> (zelko.GetStepStrip()), nullptr);
    EXPECT_NE (dynamic_cast<VekZelkoLivePadSection*> (zelko.GetSection (VekMainPanel::kLivePad)), nullptr);
    EXPECT_NE (dynamic_cast<VekZelkoPatternRecallSection*> (zelko.GetSection (VekMainPanel::kPatternRecall)), nullptr);
    EXPECT_NE (dynamic_cast<VekInstrumentEditSection*> (zelko.GetInstrumentEditSection()), nullptr);
    Screenshot (zelko, "main_panel_zelko_sections");

    auto& tovik = SwitchLayout (1);
    EXPECT_NE (dynamic_cast<VekTovikSequencerSection*> (tovik.GetSection (VekMainPanel::kSequencerSection)), nullptr);
    EXPECT_NE (dynamic_cast<VekTovikSeqSectionStepComp*> (tovik.GetStepStrip()), nullptr);
    EXPECT_NE (dynamic_cast<VekTovikLivePadSection*> (tovik.GetSection (VekMainPanel::kLivePad)), nullptr);
    auto* recall = tovik.GetSection (VekMainPanel::kPatternRecall);
    EXPECT_TRUE (dynamic_cast<VekPatternRecallSection*> (recall) != nullptr && dynamic_cast<VekZelkoPatternRecallSection*> (recall) == nullptr);
    EXPECT_NE (dynamic_cast<VekTovikSequencerStepButtons*> (dynamic_cast<VekTovikMainPanel&> (tovik).GetStepButtons()), nullptr);
    Screenshot (tovik, "main_panel_tovik_sections");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

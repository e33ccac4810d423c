// The sample-instrument editor in the editor the plug-in opens, in
// sound-designer mode: it opens on message 47, its menus add and remove
// groups, zones and samples, its rows send what they show, and what is
// edited there is what the instrument plays.

#include "../../plugin/editor_sections_fixture.h"
#include "../../plugin/sample_kit_fixture.h"

#include "core/block_map.h"
#include "engine/program/block_header.h"
#include "engine/program/value_variant.h"
#include "gui/editors/vek_module_graph_editor.h"
#include "gui/editors/vek_sample_instrument_editor.h"
#include "plugin/sample_layers.h"
#include "services/zu_gui_message.h"
#include "store/program_image.h"
#include "store/program_section.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The mode is a parameter and is set by its id, while 47 is the number of a GUI message and is
// posted. The first group and zone blocks below are also the base of the stored lists, which hold
// a block as its distance from the first one of its kind.
constexpr int kSoundDesignerMode = 3828;
constexpr int kEditSamples = 47;
constexpr int kGroup = kFirstSampleZoneGroupBlock, kZone = kFirstSampleZoneBlock;

// Records what the rows and menus ask, and passes it on (or answers with
// made-up blocks without touching the program, for the limits).
struct RecordingListener : SampleEditorListener
{
    // One shape for all four requests, so the fields change their meaning: row is the position of
    // an added item, the new index of a moved one and the row number of a set value. The address
    // is the parent for an add and the destination for a move, and kind stays -1 where no value is
    // sent.
    struct Call
    {
        juce::String what;
        int level = 0, row = 0, kind = -1;
        double value = 0.0;
        SampleInstrumentItem address;
    };
    explicit RecordingListener (SampleEditorListener& inTarget) : target (inTarget) {}

    int AddSampleInstrumentItem (int inLevel, const SampleInstrumentItem& inParent, int inPosition) override
    {
        calls.push_back ({ "add", inLevel, inPosition, -1, 0.0, inParent });
        // When not forwarding, the answer is an invented block number that rises by one with each
        // add, whatever the level. The tree accepts it as a new item's block, although the program
        // holds no such record.
        return forward ? target.AddSampleInstrumentItem (inLevel, inParent, inPosition) : nextBlock++;
    }
    void RemoveSampleInstrumentItem (int inLevel, const SampleInstrumentItem& inItem) override
    {
        calls.push_back ({ "remove", inLevel, 0, -1, 0.0, inItem });
        if (forward)
            target.RemoveSampleInstrumentItem (inLevel, inItem);
    }
    void MoveSampleInstrumentItem (int inLevel, const SampleInstrumentItem& inBefore, const std::array<int, 2>& inChild,
                                   const SampleInstrumentItem& inAfter, int inNewIndex) override
    {
        calls.push_back ({ "move", inLevel, inNewIndex, -1, static_cast<double> (inChild[0]), inAfter });
        moveSource = inBefore;
        target.MoveSampleInstrumentItem (inLevel, inBefore, inChild, inAfter, inNewIndex);
    }
    void SetSampleInstrumentValue (int inLevel, const SampleInstrumentItem& inItem, int inRow, ValueVariant& ioValue) override
    {
        Call call { "set", inLevel, inRow, ioValue.GetKind(), 0.0, inItem };
        // The value is read as a double whatever its kind, so the tests can compare integers,
        // floats and switches through one field; the kind is recorded beside it to tell them
        // apart.
        ioValue.GetDouble (&call.value);
        calls.push_back (call);
        if (forward)
            target.SetSampleInstrumentValue (inLevel, inItem, inRow, ioValue);
    }

    SampleEditorListener& target;
    bool forward = true;
    int nextBlock = kZone + 1;
    std::vector<Call> calls;
    SampleInstrumentItem moveSource;
};

// A chooser that answers when the test says so, as the real one does.
struct LaterDialogs : ScriptedDialogService
{
    void ChooseFile (const juce::String&, const juce::File&, const juce::String&, bool,
                     std::function<void (const juce::File&)> onChosen) override
    {
        // The callback is kept and not called, so the code that asked for a file carries on
        // without one until the test calls pending itself.
        pending = std::move (onChosen);
    }
    std::function<void (const juce::File&)> pending;
};

// Opens the editor with two short sample files on disk, the first already assigned to instrument
// 1, and sound-designer mode switched on. Tests then act on the tree and compare three things:
// what the items show, what the program's records hold, and what the instrument plays.
struct SampleEditor : Sections
{
    SampleEditor()
    {
        files[0] = WriteOneShot ("editor-a", SeededOneShot (31u, 6000, 0.3f));
        files[1] = WriteOneShot ("editor-b", SeededOneShot (32u, 6000, 0.3f));
        Open();
        // Instrument 1 plays file a from its first zone, at 0 dB.
        Commands().SetParameter (39, 90.0f / 114.0f, true);
        // Layers, pads and messages count the instrument from 0, whereas Program and the stored
        // parameters address the same one as program 1.
        EXPECT_TRUE (Layers().AssignSample (0, 0, 3, juce::File (files[0]), true, true));
        Render (20);
        Set (kSoundDesignerMode, 1.0f);
        RunFor (40);
        // This hit is thrown away. The tests compare later hits with one another sample by sample,
        // and none of them uses the first sound after the sample was loaded.
        HitSound();
        // Cleared last, so that the undo history of a test starts empty and does not reach back
        // into the assignment made above.
        processor->GetUndoManager().clearUndoHistory();
    }
    ~SampleEditor() override
    {
        for (const auto& file : files)
            std::filesystem::remove (file);
    }

    VekUIEventManager& Commands() { return *processor->GetUIEventManager(); }
    ProcessorSampleLayers& Layers() { return static_cast<ProcessorSampleLayers&> (processor->GetSampleLayers()); }
    VekProgramPreset& Program() { return *Commands().GetProgramSection()->GetProgram (1); }
    juce::File File (int inFile) const { return juce::File (files[static_cast<size_t> (inFile)]); }
    // Reads one signed 16-bit word of a record, which is how the child lists are stored, with -1
    // for an empty entry. The starting value -99 is neither an index nor that -1, so a read that
    // delivers nothing cannot pass for an empty entry.
    int Slot (int inBlock, int inWord)
    {
        int16_t value = -99;
        Program().GetStoredWord (inBlock, inWord, &value);
        return value;
    }

    // Takes the way the plug-in's own editor takes: a message is posted and the window appears
    // once the message loop has run. The result is null if no editor was opened. The message is
    // handed over to the core and must not be deleted or used here afterwards.
    SampleInstrumentEditorWindow* PostEditSamples (int inInstrument)
    {
        auto* message = new ZuGuiMessage (0, 1);
        message->SetInt (0, inInstrument);
        editor->GetCore()->PostGuiMessage (kEditSamples, message, true);
        RunFor (60);
        return dynamic_cast<SampleInstrumentEditorWindow*> (Commands().GetSampleInstrumentEditor());
    }
    SampleInstrumentEditorWindow& OpenTree()
    {
        SampleInstrumentEditorWindow* window = PostEditSamples (0);
        EXPECT_NE (window, nullptr);
        return *window;
    }

    // Items by their place: instrument 0's group g, its zone z, its sample s.
    static InstrumentItem& Instrument (SampleInstrumentEditorWindow& inWindow) { return *inWindow.GetTree().GetRoot().GetInstrumentItem (0); }
    static GroupItem* Group (SampleInstrumentEditorWindow& inWindow, int g) { return Instrument (inWindow).GetChild (g); }
    // A missing group gives a missing zone, and Sample carries the null on in the same way, so
    // tests can ask for any place and check the answer. Hiding and showing the window builds the
    // tree from the program again; after that, items have to be looked up afresh.
    static ZoneItem* Zone (SampleInstrumentEditorWindow& inWindow, int g, int z)
    {
        GroupItem* group = Group (inWindow, g);
        return group != nullptr ? group->GetChild (z) : nullptr;
    }
    static SampleListItem* Sample (SampleInstrumentEditorWindow& inWindow, int g, int z, int s)
    {
        ZoneItem* zone = Zone (inWindow, g, z);
        return zone != nullptr ? zone->GetChild (s) : nullptr;
    }
    static juce::StringArray MenuTexts (NamedItem& inItem)
    {
        juce::StringArray texts;
        // The menu is built as for a right click but not shown. It is kept in a variable because
        // the iterator refers to it and would outlive a temporary.
        const juce::PopupMenu menu = inItem.BuildMenu();
        juce::PopupMenu::MenuItemIterator items (menu);
        while (items.next())
            texts.add (items.getItem().text);
        return texts;
    }
    // A right click on the item, then the menu's item by its place.
    void ChooseFromMenu (SampleInstrumentEditorWindow& inWindow, NamedItem& inItem, int inChoice)
    {
        // An item inside a closed parent has no line on the screen to click, so the parents are
        // opened all the way up. Only then can the view scroll to it, and the pump lets the tree
        // lay itself out before the point is computed.
        for (auto* parent = inItem.getParentItem(); parent != nullptr; parent = parent->getParentItem())
            parent->setOpen (true);
        inItem.getOwnerView()->scrollToKeepItemVisible (&inItem);
        Pump (20);
        ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() == nullptr; })) << "no menu left open before";
        ClickWith (inWindow.GetTree(), ItemPoint (inItem), Right());
        // The choice is a place counted from 0, while MenuChosen, which some tests call directly,
        // takes item ids counted from 1. Place 0 in a zone's menu is therefore the same as
        // MenuChosen (1).
        ASSERT_TRUE (ChooseMenuItem (inChoice));
        RunFor (40);
    }
    static int CountItems (juce::TreeViewItem* inItem)
    {
        if (inItem == nullptr)
            return 0;
        int count = 1;
        for (int i = 0; i < inItem->getNumSubItems(); ++i)
            count += CountItems (inItem->getSubItem (i));
        return count;
    }
    // The item's own line (its position spans its open children too).
    static juce::Point<int> ItemPoint (juce::TreeViewItem& inItem)
    {
        // The position is relative to the visible part of the tree view and not to its whole
        // content, so it changes with scrolling and must be asked for right before the click.
        const auto area = inItem.getItemPosition (true);
        return { area.getX() + 12, area.getY() + inItem.getItemHeight() / 2 };
    }
    static juce::Point<int> RowCentre (ParamItem& inRow, juce::Component& inTree)
    {
        // The editor component sits deep inside the tree, but the mouse events are sent to the
        // tree, so the centre is converted to the tree's coordinates.
        return inTree.getLocalPoint (inRow.GetEditor(), inRow.GetEditor()->getLocalBounds().getCentre());
    }

    // One hit of instrument 1, then silence until its end (left channel).
    std::vector<float> HitSound (int inVelocity = 100, int inNote = 60)
    {
        std::vector<float> out;
        // Note on at the start of the first block, note off at the start of the ninth, and the
        // rest records the sound's end. All blocks go into the result, so two hits have equal
        // length and can be compared as whole vectors.
        for (int b = 0; b < 160; ++b)
        {
            buffer.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, inNote, static_cast<juce::uint8> (inVelocity)), 0);
            if (b == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, inNote), 0);
            processor->processBlock (buffer, midi);
            // Without this the note on would be sent again with the next block.
            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
        }
        // Lets the voice die away completely. A remainder of one hit would mix into the next, and
        // the exact comparisons between hits would fail.
        Render (1000);
        return out;
    }
    static float Peak (const std::vector<float>& inFrames)
    {
        float peak = 0.0f;
        for (float v : inFrames)
            peak = std::max (peak, std::abs (v));
        return peak;
    }
    // The frame after the last one of the sample itself (the voice's tail
    // lies far below it).
    static size_t Length (const std::vector<float>& inFrames)
    {
        // A thousandth of the peak, 60 dB below it. Being relative, it measures the same length
        // for a loud and a quiet hit. For silence the floor is 0, no frame lies above it, and the
        // length is 0.
        const float floor = 1.0e-3f * Peak (inFrames);
        size_t end = 0;
        for (size_t i = 0; i < inFrames.size(); ++i)
            if (std::abs (inFrames[i]) > floor)
                end = i + 1;
        return end;
    }
    // Sum of squares over the first 512 frames, or fewer if there are fewer. It tells a sound that
    // begins with its attack from one that begins with its tail, which the peak over the whole hit
    // cannot do.
    static double HeadEnergy (const std::vector<float>& inFrames)
    {
        double sum = 0.0;
        for (size_t i = 0; i < std::min<size_t> (inFrames.size(), 512); ++i)
            sum += static_cast<double> (inFrames[i]) * inFrames[i];
        return sum;
    }

    // As a member it exists before the constructor's body opens the editor and until after the
    // destructor's body, so every file question of a test is answered by the script and no real
    // dialog appears.
    ScriptedDialogService dialogs;
    std::string files[2];
};

TEST_F (SampleEditor, OpensOnlyInSoundDesignerModeAndShowsTheStoredTree)
{
    // The fixture has already switched the mode on, so it has to be switched off before the
    // refusal can be seen.
    Set (kSoundDesignerMode, 0.0f);
    RunFor (20);
    EXPECT_EQ (PostEditSamples (0), nullptr);
    Set (kSoundDesignerMode, 1.0f);
    RunFor (20);
    SampleInstrumentEditorWindow* window = PostEditSamples (0);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Sample Instrument Editor");
    EXPECT_EQ (window->getWidth(), 800);
    EXPECT_EQ (window->getHeight(), 600);
    EXPECT_EQ (PostEditSamples (3), window) << "one window, shown again";
    EXPECT_TRUE (window->isVisible());

    // Instrument 1's first zone with the layer's sample, as stored.
    GroupItem* group = Group (*window, 0);
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (group->getUniqueName(), "Group0");
    EXPECT_EQ (group->GetBlock(), kGroup);
    ZoneItem* zone = Zone (*window, 0, 0);
    ASSERT_NE (zone, nullptr);
    EXPECT_EQ (zone->GetBlock(), kZone);
    EXPECT_EQ (static_cast<SliderParamItem*> (zone->FindParamItem (1))->GetSlider().getValue(), 127.0);
    EXPECT_EQ (static_cast<ComboBoxParamItem*> (zone->FindParamItem (4))->GetComboBox().getText(), "Velocity");
    SampleListItem* sample = Sample (*window, 0, 0, 0);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getUniqueName(), "Sample0");
    // The label shows the number of the sample's object, and -1 would mean that the item has no
    // record behind it.
    EXPECT_NE (static_cast<LabelParamItem*> (sample->FindParamItem (0))->GetText(), "-1");
    EXPECT_EQ (static_cast<TextButtonParamItem*> (sample->FindParamItem (1))->GetButton().getButtonText(), File (0).getFullPathName());
    EXPECT_EQ (static_cast<ComboBoxParamItem*> (sample->FindParamItem (3))->GetComboBox().getText(), "AS_IS");
    EXPECT_EQ (static_cast<ComboBoxParamItem*> (sample->FindParamItem (4))->GetComboBox().getText(), "FORWARD");
    EXPECT_EQ (window->GetTree().GetRoot().GetInstrumentItem (1)->CountChildren(), 0) << "instrument 2 has no tree";

    // The root offers nothing, an instrument only groups, a zone samples and itself.
    EXPECT_EQ (window->GetTree().GetRoot().BuildMenu().getNumItems(), 0);
    EXPECT_EQ (MenuTexts (Instrument (*window)), juce::StringArray ({ "Add Group" }));
    // The order matters to the tests that choose by place: for a zone, adding is place 0 and
    // removing is place 1. A sample has nothing to add, so its removal is place 0.
    EXPECT_EQ (MenuTexts (*zone), juce::StringArray ({ "Add Sample", "Remove Zone0" }));
    EXPECT_EQ (MenuTexts (*sample), juce::StringArray ({ "Remove Sample0" }));

    zone->setOpen (true);
    sample->setOpen (true);
    RunFor (40);
    Screenshot (*window, "sample_instrument_editor_opened");
}

TEST_F (SampleEditor, MenusAddAndRemoveItemsInTheProgramAndWhatIsAddedIsHeard)
{
    SampleInstrumentEditorWindow& window = OpenTree();
    // The reference for the whole test. It must be loud enough, or the comparisons that follow
    // would compare silence with silence.
    const std::vector<float> first = HitSound();
    ASSERT_GT (Peak (first), 1.0e-2f);

    // Two zones more in group 0 by its menu, the second then removed: the
    // third takes its name and the stored list closes up.
    ChooseFromMenu (window, *Group (window, 0), 0);
    ChooseFromMenu (window, *Group (window, 0), 0);
    ASSERT_NE (Zone (window, 0, 2), nullptr);
    EXPECT_EQ (Zone (window, 0, 2)->getUniqueName(), "Zone2");
    // The block is noted before the removal. Names follow the place in the tree, so Zone2 becomes
    // Zone1, but the block belongs to the record and must stay the same.
    const int third = Zone (window, 0, 2)->GetBlock();
    // Words 24 and on of a group's record list its zones, counted from the first zone block. In
    // the same way words 26 and on of a zone list its samples, and words 4 and on of the
    // instrument's record list its groups.
    EXPECT_EQ (Slot (kGroup, 24 + 2), third - kZone);
    EXPECT_EQ (MenuTexts (*Zone (window, 0, 1)).joinIntoString ("|"), "Add Sample|Remove Zone1");
    ChooseFromMenu (window, *Zone (window, 0, 1), 1);
    ASSERT_EQ (Group (window, 0)->CountChildren(), 2);
    EXPECT_EQ (Zone (window, 0, 1)->getUniqueName(), "Zone1");
    EXPECT_EQ (Zone (window, 0, 1)->GetBlock(), third);
    EXPECT_EQ (Slot (kGroup, 24 + 1), third - kZone);
    // After the middle entry is gone the third zone has moved up to word 25, and word 26 must be
    // emptied. A value left there would list the same zone twice.
    EXPECT_EQ (Slot (kGroup, 24 + 2), -1);
    EXPECT_EQ (HitSound(), first) << "empty zones add nothing";

    // File b into the new zone by its menu: both zones sound.
    dialogs.QueueFile (File (1));
    ChooseFromMenu (window, *Zone (window, 0, 1), 0);
    SampleListItem* added = Sample (window, 0, 1, 0);
    ASSERT_NE (added, nullptr);
    EXPECT_GE (added->GetBlock(), kFirstSampleBlock);
    EXPECT_EQ (static_cast<TextButtonParamItem*> (added->FindParamItem (1))->GetButton().getButtonText(), File (1).getFullPathName());
    EXPECT_EQ (dialogs.GetRequests().back().title, "Please choose a sample file");
    const std::vector<float> layered = HitSound();
    // Both zones answer the same note, and their samples come from different seeds, so the sum
    // rises above the one sample heard before.
    EXPECT_GT (Peak (layered), Peak (first));

    // Two samples in zone 0; the first removed, the other is Sample0, and
    // removing that one really takes it out of the program.
    dialogs.QueueFile (File (1));
    ChooseFromMenu (window, *Zone (window, 0, 0), 0);
    ASSERT_NE (Sample (window, 0, 0, 1), nullptr);
    const int second = Sample (window, 0, 0, 1)->GetBlock();
    ChooseFromMenu (window, *Sample (window, 0, 0, 0), 0);
    ASSERT_EQ (Zone (window, 0, 0)->CountChildren(), 1);
    EXPECT_EQ (Sample (window, 0, 0, 0)->getUniqueName(), "Sample0");
    EXPECT_EQ (Slot (kZone, 26), second - kFirstSampleBlock) << "the zone's list closed up";
    ChooseFromMenu (window, *Sample (window, 0, 0, 0), 0);
    EXPECT_EQ (Slot (kZone, 26), -1);
    // An emptied list entry is not enough: the sample's own block must be marked free as well, or
    // it would stay occupied without belonging to any zone.
    EXPECT_FALSE (BlockHeader::IsInUse (Program().GetStoredBlock (second)));
    EXPECT_LT (Peak (HitSound()), Peak (layered)) << "only zone 1 sounds";

    // The new group and zone through the menus, then the group removed
    // with its zone: back to the layered sound.
    ChooseFromMenu (window, Instrument (window), 0);
    ASSERT_NE (Group (window, 1), nullptr);
    EXPECT_EQ (Group (window, 1)->GetBlock(), kGroup + 1);
    ChooseFromMenu (window, *Group (window, 1), 1);
    EXPECT_EQ (Group (window, 1), nullptr);
    // Word 4 still holds group 0; word 5, the entry of the removed group, is empty again.
    EXPECT_EQ (Slot (kSampleInstrumentBlock, 4 + 1), -1);

    // Hidden and shown again: the tree is what the program holds.
    window.setVisible (false);
    // Showing the window rebuilds the tree from the stored records, so this would reveal a change
    // that was made in the tree but did not reach the program.
    window.setVisible (true);
    RunFor (40);
    EXPECT_EQ (Group (window, 0)->CountChildren(), 2);
    EXPECT_EQ (Zone (window, 0, 1)->CountChildren(), 1);
    Screenshot (window, "sample_instrument_editor_after_menus");
}

TEST_F (SampleEditor, EachLevelStopsOfferingAddAtItsLimit)
{
    RecordingListener recorder (Commands());
    // With invented blocks the limits are reached in the tree alone; filling 64 zones and 36
    // samples for real would also need their records and files.
    recorder.forward = false;
    SampleInstrumentEditorWindow window (*Commands().GetChunkManager(), *Commands().GetProgramSection(), recorder, nullptr);
    window.setVisible (true);
    RunFor (20);
    InstrumentItem& instrument = *window.GetTree().GetRoot().GetInstrumentItem (0);
    GroupItem& group = *instrument.GetChild (0);
    ZoneItem& zone = *group.GetChild (0);
    struct Limit
    {
        NamedItem* item;
        int most;
        const char* add;
    };
    for (const Limit& limit : { Limit { &instrument, 8, "Add Group" }, Limit { &group, 64, "Add Zone" }, Limit { &zone, 36, "Add Sample" } })
    {
        // An item's rows for its values are sub-items of the same tree, so just the named ones,
        // the groups, zones or samples, are counted.
        auto count = [&] {
            int n = 0;
            for (int i = 0; i < limit.item->getNumSubItems(); ++i)
                n += dynamic_cast<NamedItem*> (limit.item->getSubItem (i)) != nullptr ? 1 : 0;
            return n;
        };
        while (count() < limit.most)
        {
            // Adding must be offered right up to the limit. The check also ends the test if the
            // offer stops too early, before an id is chosen that the menu does not hold.
            ASSERT_TRUE (MenuTexts (*limit.item).contains (limit.add)) << limit.add << " at " << count();
            limit.item->MenuChosen (1);
        }
        EXPECT_FALSE (MenuTexts (*limit.item).contains (limit.add)) << limit.add;
        // Positions count from 0, so the last one added is 7 for groups, 63 for zones and 35 for
        // samples.
        EXPECT_EQ (recorder.calls.back().row, limit.most - 1) << "new items take the next number";
    }
    // A list stored with a gap (group 0 missing, 1-7 there): the new group
    // takes the free number, not one a group holds.
    instrument.removeSubItem (0, true);
    ASSERT_TRUE (MenuTexts (instrument).contains ("Add Group"));
    instrument.MenuChosen (1);
    EXPECT_EQ (recorder.calls.back().what, "add");
    EXPECT_EQ (recorder.calls.back().row, 0);
}

TEST_F (SampleEditor, RowsSendWhatTheyShowAndARefreshSendsNothing)
{
    RecordingListener recorder (Commands());
    // A window of its own, made directly and not by the message, because the recorder has to stand
    // between the rows and the event manager. It forwards here, so the values really reach the
    // program and can be read back from its records.
    SampleInstrumentEditorWindow window (*Commands().GetChunkManager(), *Commands().GetProgramSection(), recorder,
                                         &processor->GetUndoManager());
    window.setVisible (true);
    window.toFront (true);
    RunFor (40);
    EXPECT_TRUE (recorder.calls.empty()) << "building the tree sends nothing";
    ZoneItem* zone = Zone (window, 0, 0);
    ASSERT_NE (zone, nullptr);
    Instrument (window).setOpen (true);
    Group (window, 0)->setOpen (true);
    zone->setOpen (true);
    RunFor (40);

    // "Velo Max:" moved to 100: row 3, a float, with the zone's address.
    static_cast<SliderParamItem*> (zone->FindParamItem (3))->GetSlider().setValue (100.0, juce::sendNotificationSync);
    ASSERT_EQ (recorder.calls.size(), 1u);
    const RecordingListener::Call velo = recorder.calls.back();
    EXPECT_EQ (velo.level, 3);
    EXPECT_EQ (velo.row, 3);
    EXPECT_EQ (velo.kind, kValueVariantKind_FLOAT);
    EXPECT_EQ (velo.value, 100.0);
    // Five pairs of number and block, one for each level from the root down to the sample. The
    // root and the instrument have no block of their own, hence -1; the group and the zone are
    // number 0 of their parent; and the last pair is empty because the row belongs to a zone.
    const std::array<int, 10> address { 0, -1, 0, -1, 0, kGroup, 0, kZone, -1, -1 };
    EXPECT_EQ (velo.address.words, address);
    // The record's payload begins after an 8-byte header, and the zone's first rows lie in it in
    // their own order, so row 3 is byte 8 + 3.
    EXPECT_EQ (Program().GetStoredBlock (kZone)[8 + 3], 100);

    // "Cyclic" chosen with the mouse: item 2; the zone plays cyclic (byte 1).
    auto& selection = static_cast<ComboBoxParamItem*> (zone->FindParamItem (4))->GetComboBox();
    selection.setSelectedId (0, juce::dontSendNotification); // the menu's keys start from the top
    Click (window.GetTree(), RowCentre (*zone->FindParamItem (4), window.GetTree()));
    // Place 1 in the list is the item with id 2. Three numbers meet here for one choice: the mouse
    // takes place 1, the row sends id 2, and the zone stores byte 1.
    ASSERT_TRUE (ChooseMenuItem (1));
    EXPECT_EQ (selection.getText(), "Cyclic");
    ASSERT_EQ (recorder.calls.size(), 2u);
    EXPECT_EQ (recorder.calls.back().row, 4);
    EXPECT_EQ (recorder.calls.back().kind, kValueVariantKind_INT64);
    EXPECT_EQ (recorder.calls.back().value, 2.0);
    EXPECT_EQ (Program().GetStoredBlock (kZone)[8 + 4], 1);

    // Each choice row stores what it says, and shows it again after a refresh.
    struct Choice
    {
        bool onZone;
        int row, itemNumber, storedByte;
        const char* text;
    };
    // The stored byte is not simply the item number less one: Velocity is item 4 and stores 3, but
    // Matrix is item 5 and stores 5, and the sample's choices store the item number itself. Each
    // entry also differs from the choice before it in its row, since a combo box sends nothing
    // when its selection does not change.
    const Choice choices[] = { { true, 4, 5, 5, "Matrix" },     { true, 4, 4, 3, "Velocity" }, { true, 4, 1, 0, "Random" },
                               { false, 3, 2, 2, "FOLLOW_KB" }, { false, 3, 1, 1, "AS_IS" },   { false, 4, 2, 2, "REVERSE" } };
    // Looks the item up again at each call, because the refresh in the loop below replaces the
    // tree's items.
    auto owner = [&] (bool inOnZone) -> NamedItem* {
        return inOnZone ? static_cast<NamedItem*> (Zone (window, 0, 0)) : static_cast<NamedItem*> (Sample (window, 0, 0, 0));
    };
    for (const Choice& choice : choices)
    {
        NamedItem* item = owner (choice.onZone);
        ASSERT_NE (item, nullptr);
        static_cast<ComboBoxParamItem*> (item->FindParamItem (choice.row))->GetComboBox().setSelectedId (choice.itemNumber, juce::sendNotificationSync);
        // A sample's payload does not follow its rows: the pitch mode of row 3 is byte 8 and the
        // direction of row 4 is byte 9, both after the 8-byte header.
        const int byte = choice.onZone ? 8 + 4 : (choice.row == 3 ? 8 + 8 : 8 + 9);
        EXPECT_EQ (Program().GetStoredBlock (item->GetBlock())[byte], choice.storedByte) << choice.text;
        // Refilling the rows sets the same sliders and boxes a user does. If that notified, merely
        // showing the window would write to the program, so the count must stand still.
        const size_t sent = recorder.calls.size();
        window.setVisible (false);
        window.setVisible (true);
        RunFor (20);
        EXPECT_EQ (recorder.calls.size(), sent) << "a refresh sends nothing";
        item = owner (choice.onZone);
        EXPECT_EQ (static_cast<ComboBoxParamItem*> (item->FindParamItem (choice.row))->GetComboBox().getText(), choice.text);
    }

    // The path button: another file chosen; its text is the file.
    zone = Zone (window, 0, 0);
    SampleListItem* sample = Sample (window, 0, 0, 0);
    ASSERT_NE (sample, nullptr);
    // The items are new ones since the refreshes above, so they have to be opened again before the
    // path button has a place on the screen to click.
    Instrument (window).setOpen (true);
    Group (window, 0)->setOpen (true);
    zone->setOpen (true);
    sample->setOpen (true);
    RunFor (40);
    dialogs.QueueFile (File (1));
    auto& path = static_cast<TextButtonParamItem*> (sample->FindParamItem (1))->GetButton();
    Click (window.GetTree(), RowCentre (*sample->FindParamItem (1), window.GetTree()));
    RunFor (20);
    EXPECT_EQ (recorder.calls.back().row, 1);
    EXPECT_EQ (recorder.calls.back().kind, kValueVariantKind_BOOL) << "a click sends the button's state";
    EXPECT_EQ (path.getButtonText(), File (1).getFullPathName());
    Screenshot (window, "sample_instrument_editor_rows");
}

TEST_F (SampleEditor, ASampleWhoseFileComesLaterShowsItOnceChosen)
{
    SampleInstrumentEditorWindow& window = OpenTree();
    // Takes over the file questions from the fixture's scripted service, which would have answered
    // within the menu call.
    LaterDialogs later;
    ZoneItem* zone = Zone (window, 0, 0);
    ASSERT_NE (zone, nullptr);
    zone->MenuChosen (1);
    SampleListItem* pending = Sample (window, 0, 0, 1);
    ASSERT_NE (pending, nullptr);
    // The item is in the tree at once, but its record is made when a file is chosen. Until then
    // block -1 stands for no record, and the rows must cope with having nothing to read.
    EXPECT_EQ (pending->GetBlock(), -1);
    EXPECT_EQ (static_cast<LabelParamItem*> (pending->FindParamItem (0))->GetText(), "-1") << "no record yet";
    ASSERT_TRUE (later.pending != nullptr);
    later.pending (File (1));
    RunFor (60);
    // The waiting item itself receives its block; the tree was not rebuilt, so the pointer taken
    // before the choice is still good.
    EXPECT_GE (pending->GetBlock(), kFirstSampleBlock);
    EXPECT_EQ (Slot (kZone, 26 + 1), pending->GetBlock() - kFirstSampleBlock);
    EXPECT_NE (static_cast<LabelParamItem*> (pending->FindParamItem (0))->GetText(), "-1");
    EXPECT_EQ (static_cast<TextButtonParamItem*> (pending->FindParamItem (1))->GetButton().getButtonText(), File (1).getFullPathName());
}

TEST_F (SampleEditor, ZoneAndSampleRowsChangeWhatIsHeard)
{
    SampleInstrumentEditorWindow& window = OpenTree();
    const std::vector<float> first = HitSound();
    const size_t length = Length (first);
    ASSERT_GT (Peak (first), 1.0e-2f);
    ZoneItem* zone = Zone (window, 0, 0);
    SampleListItem* sample = Sample (window, 0, 0, 0);
    ASSERT_NE (sample, nullptr);
    auto slider = [] (NamedItem* inItem, int inRow) -> juce::Slider& {
        return static_cast<SliderParamItem*> (inItem->FindParamItem (inRow))->GetSlider();
    };
    auto choice = [] (NamedItem* inItem, int inRow) -> juce::ComboBox& {
        return static_cast<ComboBoxParamItem*> (inItem->FindParamItem (inRow))->GetComboBox();
    };

    // The zone's note and velocity ranges decide which hits it answers.
    struct Range
    {
        int row;
        double value;
        int velocity, note;
        bool heard;
    };
    // The order counts, as a value set by one entry is still in force for the next. Rows 0 and 1
    // are the lowest and highest key, row 2 the lowest velocity. Each row ends on a value that
    // lets key 60 at velocity 100 sound again, and key 60 with a lowest key of 60 shows that the
    // limit itself is included.
    const Range ranges[] = { { 2, 110.0, 100, 60, false }, { 2, 110.0, 120, 60, true }, { 2, 0.0, 100, 60, true },
                             { 0, 61.0, 100, 60, false }, { 0, 60.0, 100, 60, true },   { 1, 59.0, 100, 60, false },
                             { 1, 127.0, 100, 60, true } };
    for (const Range& range : ranges)
    {
        slider (zone, range.row).setValue (range.value, juce::sendNotificationSync);
        const float peak = Peak (HitSound (range.velocity, range.note));
        EXPECT_EQ (peak > 1.0e-3f, range.heard) << "row " << range.row << " at " << range.value << ", velocity " << range.velocity;
    }
    EXPECT_EQ (HitSound(), first) << "the ranges back as they were";

    // Played reversed, the decaying file starts quiet; forward again, as before.
    choice (sample, 4).setSelectedId (2, juce::sendNotificationSync);
    // The head of the reversed file is the quiet end of its decay. The peak would not show this,
    // as the loud part still comes later in the same hit.
    EXPECT_LT (HeadEnergy (HitSound()), 0.25 * HeadEnergy (first));
    choice (sample, 4).setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (HitSound(), first);

    // An octave up at its base pitch, whatever the key: half as long.
    slider (sample, 2).setValue (12.0, juce::sendNotificationSync);
    const std::vector<float> up = HitSound();
    // Twelve semitones double the speed, so the sample passes in half the time. Five percent of
    // the full length is allowed because the end is found by a threshold.
    EXPECT_NEAR (static_cast<double> (Length (up)), length / 2.0, length * 0.05);
    EXPECT_EQ (HitSound (100, 60), up);
    // Following the keyboard instead: key 60 against base pitch 12 plays
    // higher still.
    choice (sample, 3).setSelectedId (2, juce::sendNotificationSync);
    EXPECT_LT (static_cast<double> (Length (HitSound())), 0.8 * static_cast<double> (Length (up)));
    choice (sample, 3).setSelectedId (1, juce::sendNotificationSync);
    // With mode, pitch and direction back at their first values the sound must be the same sample
    // for sample, so no edit has left anything behind.
    slider (sample, 2).setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (HitSound(), first);
}

TEST_F (SampleEditor, AZoneDraggedOntoAnotherGroupMovesInTheTreeOnly)
{
    SampleInstrumentEditorWindow& window = OpenTree();
    ChooseFromMenu (window, Instrument (window), 0);
    ASSERT_NE (Group (window, 1), nullptr);
    ZoneItem* zone = Zone (window, 0, 0);
    Group (window, 0)->setOpen (true);
    RunFor (40);
    // The capture must be ended by GetCapturedStderr below, and gtest allows one capture at a
    // time. No check that can leave the test may therefore stand between the two.
    testing::internal::CaptureStderr();
    auto& tree = window.GetTree();
    const juce::Point<int> start = ItemPoint (*zone), target = ItemPoint (*Group (window, 1));
    PressToDrag (tree, start);
    // Small moves first, 18 pixels each way in all, so that the tree takes the press for a drag
    // and not for a click before the pointer jumps to the target.
    for (int step = 1; step <= 6; ++step)
        DragTo (tree, start + juce::Point<int> (step * 3, step * 3));
    DragTo (tree, target + juce::Point<int> (0, -2));
    DragTo (tree, target);
    Pump (40);
    ReleaseAt (tree, target);
    RunFor (60);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE (Zone (window, 1, 0), nullptr) << "the zone is under the new group";
    EXPECT_EQ (Zone (window, 1, 0)->GetBlock(), kZone);
    EXPECT_EQ (Group (window, 0)->CountChildren(), 0);
    EXPECT_NE (said.find ("MoveSampleInstrumentItem"), std::string::npos);
    // Word 24 of group 0 still names zone 0, although the tree shows the zone under the other
    // group. The move request is reported on stderr, and the records stay as they are.
    EXPECT_EQ (Slot (kGroup, 24), 0) << "the stored records did not move";
    Screenshot (window, "sample_instrument_editor_dragged");
    // A group goes to no other instrument: its records stay with its own.
    const juce::DragAndDropTarget::SourceDetails groupDrag (Group (window, 1)->getItemIdentifierString(), &tree, {});
    EXPECT_TRUE (Instrument (window).isInterestedInDragSource (groupDrag));
    EXPECT_FALSE (tree.GetRoot().GetInstrumentItem (1)->isInterestedInDragSource (groupDrag));
    window.setVisible (false);
    window.setVisible (true);
    RunFor (40);
    // The refresh reads the records again, and as these did not change, the zone returns to its
    // old group.
    ASSERT_NE (Zone (window, 0, 0), nullptr) << "back under its stored group";
    EXPECT_EQ (Group (window, 1)->CountChildren(), 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The factory library's start-up kit, as a user first opens it: the copy is
// made before the processor is.
struct FactoryLibraryCopy
{
    FactoryLibraryCopy()
    {
        const char* build = std::getenv ("VEK_BUILD_DIR");
        const juce::File source = juce::File (juce::String (build != nullptr ? build : "")).getChildFile ("factory-library");
        const juce::File target (juce::String (std::getenv ("VEK_LIBRARY_DIR")));
        // The target is emptied first so that nothing from an earlier run mixes with the copy. The
        // directory named by VEK_LIBRARY_DIR is erased here, so it has to be one made for the
        // tests.
        target.deleteRecursively();
        source.copyDirectoryTo (target);
    }
};
// Base classes are constructed in the order they are listed, so the library is in place before
// Sections sets up its processor. Swapping the two would let the processor start without the
// copied files.
struct FactoryKitSamples : FactoryLibraryCopy, Sections
{
};

// Copies the bytes out instead of casting the pointer, since a record's payload need not be
// aligned for T. The offset counts from the payload's start, after the header, and the caller must
// keep it and the size of T within the record.
template <typename T>
T ReadPayload (const uint8_t* inPayload, int inOffset)
{
    T value {};
    std::memcpy (&value, inPayload + inOffset, sizeof (T));
    return value;
}

} // namespace

TEST_F (FactoryKitSamples, EveryRowOfTheHiHatShowsWhatItsRecordsHold)
{
    Open();
    ASSERT_NE (processor->GetCurrentPreset(), nullptr);
    // Counted from 0, as the preset, the message, the tree and the sample paths take it. The
    // program section counts from 1, which is why the program is asked for as kHiHat + 1 = 3.
    constexpr int kHiHat = 2;
    auto* kit = dynamic_cast<VekPreset*> (processor->GetCurrentPreset());
    ASSERT_NE (kit, nullptr);
    ASSERT_EQ (kit->GetInstrumentAttribute (kHiHat, "Drum"), "Closed Hi-Hat");
    Set (kSoundDesignerMode, 1.0f);
    RunFor (40);
    auto* message = new ZuGuiMessage (0, 1);
    message->SetInt (0, kHiHat);
    editor->GetCore()->PostGuiMessage (kEditSamples, message, true);
    auto& commands = *processor->GetUIEventManager();
    // Waits for the window itself and not for a fixed time, as a kit from the library may take
    // longer than the small instrument of the other tests.
    ASSERT_TRUE (RunUntil ([&] { return commands.GetSampleInstrumentEditor() != nullptr; }));
    auto* window = dynamic_cast<SampleInstrumentEditorWindow*> (commands.GetSampleInstrumentEditor());
    ASSERT_NE (window, nullptr);
    InstrumentItem* instrument = window->GetTree().GetRoot().GetInstrumentItem (kHiHat);
    ASSERT_NE (instrument, nullptr);
    GroupItem* group = instrument->GetChild (0);
    ASSERT_NE (group, nullptr);
    ZoneItem* zone = group->GetChild (0);
    ASSERT_NE (zone, nullptr);
    SampleListItem* sample = zone->GetChild (0);
    ASSERT_NE (sample, nullptr);
    const VekProgramPreset& program = *commands.GetProgramSection()->GetProgram (kHiHat + 1);
    // These point into the program's own memory. The test changes nothing after taking them, so
    // they stay comparable with what the rows show.
    const uint8_t* zoneRecord = program.GetStoredBlock (zone->GetBlock());
    const uint8_t* sampleRecord = program.GetStoredBlock (sample->GetBlock());
    ASSERT_NE (zoneRecord, nullptr);
    ASSERT_NE (sampleRecord, nullptr);
    const uint8_t* z = zoneRecord + 8;   // payloads after the 8-byte header
    const uint8_t* s = sampleRecord + 8;

    const auto slider = [] (NamedItem& inItem, int inRow) {
        return static_cast<SliderParamItem*> (inItem.FindParamItem (inRow))->GetSlider().getValue();
    };
    const auto choice = [] (NamedItem& inItem, int inRow) {
        return static_cast<ComboBoxParamItem*> (inItem.FindParamItem (inRow))->GetComboBox().getText();
    };
    // The zone: key and velocity ranges, and the selection as the engine
    // reads it (0 random, 1 cyclic, 2 stack, 5 matrix, else velocity layers).
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ (slider (*zone, row), static_cast<double> (z[row])) << "zone row " << row;
    // Byte 3, which the editor stores for Velocity, falls through to the last case, as would any
    // value not listed, so the row has to show Velocity for all of those.
    const char* selection = z[4] == 0 ? "Random" : z[4] == 1 ? "Cyclic" : z[4] == 2 ? "Stack" : z[4] == 5 ? "Matrix" : "Velocity";
    EXPECT_EQ (choice (*zone, 4), selection) << "selection byte " << int (z[4]);
    // The sample: its object, file, pitch, pitch mode (byte 8, 1 = as is),
    // direction (byte 9, 2 = reversed), start and end.
    EXPECT_EQ (static_cast<LabelParamItem*> (sample->FindParamItem (0))->GetText(), juce::String (ReadPayload<int32_t> (s, 0)));
    const SamplePathMap paths = commands.GetChunkManager()->GetSamplePaths (kHiHat);
    // The path map is keyed by block number. The count is checked first because at throws for a
    // missing key, which would end the test without saying why.
    ASSERT_EQ (paths.count (sample->GetBlock()), 1u);
    EXPECT_EQ (static_cast<TextButtonParamItem*> (sample->FindParamItem (1))->GetButton().getButtonText(),
               paths.at (sample->GetBlock()).path);
    // Half a step is the most that rounding to the slider's step can take away: 0.05 for steps of
    // 0.1 here, and 0.5 for the whole-frame steps of start and end below.
    EXPECT_NEAR (slider (*sample, 2), ReadPayload<float> (s, 4), 0.05) << "to the row's step of 0.1";
    EXPECT_EQ (choice (*sample, 3), s[8] == 1 ? "AS_IS" : "FOLLOW_KB");
    EXPECT_EQ (choice (*sample, 4), s[9] == 2 ? "REVERSE" : "FORWARD");
    EXPECT_NEAR (slider (*sample, 8), ReadPayload<float> (s, 32), 0.5) << "to the row's step of 1";
    EXPECT_NEAR (slider (*sample, 9), ReadPayload<float> (s, 36), 0.5);
    // The rows hold their values even in a closed tree, so the checks above did not need this; the
    // items are opened for the picture.
    instrument->setOpen (true);
    group->setOpen (true);
    zone->setOpen (true);
    sample->setOpen (true);
    RunFor (40);
    Screenshot (*window, "sample_tree_factory_hi_hat");

    // The same instrument's program as a graph, for the eye.
    auto* graphMessage = new ZuGuiMessage (0, 1);
    graphMessage->SetInt (0, kHiHat);
    editor->GetCore()->PostGuiMessage (kGuiMessage_EDIT_PATCH, graphMessage, true);
    ASSERT_TRUE (RunUntil ([&] { return commands.GetModuleGraphEditor() != nullptr; }));
    // The event manager hands the editor out under another type, so it is cast to a component
    // before it can be sized and pictured. That the editor opens is the one thing checked here.
    if (auto* graph = dynamic_cast<juce::Component*> (commands.GetModuleGraphEditor()))
    {
        graph->setSize (1100, 800);
        RunFor (100);
        Screenshot (*graph, "module_graph_factory_hi_hat");
    }
}

} // namespace CORVANE_ZELKO_NUVO::test

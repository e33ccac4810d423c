#pragma once
// The sample-instrument editor: the zone groups, zones and samples of all 16
// instruments as one tree read from the stored programs, with each zone's and
// sample's editable fields as rows under it. Every change goes to the
// command layer's SampleEditorListener, which owns the records; the tree
// only mirrors them (a drag inside the tree moves items in the tree alone).
//
// Thread contract: message thread only.

#include "gui/editor/sample_editor_listener.h"
#include "gui/editor/vek_ui_event_manager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class ValueVariant;
class VekPresetChunkManager;
class VekProgramSection;

// An item's address: (index, block id) for each level 0-4 from the item up
// to the root, -1 below the item's level.
using SampleItemAddress = SampleInstrumentItem;

// Read access to the stored sample records and the sample paths.
class SampleTreeStore
{
public:
    SampleTreeStore (VekPresetChunkManager& inChunks, VekProgramSection& inPrograms) : chunks (inChunks), programs (inPrograms) {}
    // The payload (after the 8-byte header) of instrument 1-16's record;
    // empty when the program or the record is missing.
    std::vector<uint8_t> ReadPayload (int inInstrument, int inBlock) const;
    // The file the instrument's sample map holds for the Sample record; empty when none.
    juce::String GetSamplePath (int inInstrument, int inBlock) const;

    VekPresetChunkManager& chunks;
    VekProgramSection& programs;
};

// How the stored choice bytes show in the choice rows (item numbers from 1;
// 0: no item). The rows send the item number; the command layer stores the
// engine's byte for it.
int ZoneSelectionItemForByte (int inStoredByte);
int PitchModeItemForByte (int inStoredByte);
int DirectionItemForByte (int inStoredByte);

class NamedItem;

// One editable field under a zone or sample item.
class ParamItem : public juce::TreeViewItem
{
public:
    ParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId);
    ~ParamItem() override;

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return {}; }
    bool canBeSelected() const override { return true; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    juce::var getDragSourceDescription() override { return {}; }
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override { return false; }
    virtual std::unique_ptr<juce::Component> CreateEditor() = 0;

    // The value goes to the listener with the owning item's address; the
    // listener may replace it.
    void SendValue (ValueVariant& ioValue);
    // Refreshes (none of them sends anything).
    virtual void SetText (const juce::String&) {}
    virtual void SetButtonText (const juce::String&) {}
    virtual void SetChoice (int /*inItemNumber*/) {}
    virtual void SetSliderValue (double) {}

    int GetRowId() const { return rowId; }
    const juce::String& GetLabel() const { return label; }
    juce::Component* GetEditor() const { return editor.get(); }

protected:
    void MakeEditor() { editor = CreateEditor(); }
    std::unique_ptr<juce::Component> editor;

private:
    const juce::String label;
    SampleEditorListener& listener;
    const int level, rowId;
};

class LabelParamItem final : public ParamItem
{
public:
    LabelParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId, const juce::String& inText);
    std::unique_ptr<juce::Component> CreateEditor() override;
    void SetText (const juce::String& inText) override;
    juce::String GetText() const;

private:
    juce::String text;
};

class TextButtonParamItem final : public ParamItem, private juce::Button::Listener
{
public:
    TextButtonParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId,
                         const juce::String& inText);
    std::unique_ptr<juce::Component> CreateEditor() override;
    void SetButtonText (const juce::String& inText) override;
    juce::TextButton& GetButton() const { return static_cast<juce::TextButton&> (*editor); }

private:
    void buttonClicked (juce::Button*) override;
    juce::String text;
};

class SliderParamItem final : public ParamItem, private juce::Slider::Listener
{
public:
    SliderParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId, float inMin,
                     float inMax, float inStep);
    std::unique_ptr<juce::Component> CreateEditor() override;
    void SetSliderValue (double inValue) override;
    juce::Slider& GetSlider() const { return static_cast<juce::Slider&> (*editor); }

private:
    void sliderValueChanged (juce::Slider*) override;
    const float minimum, maximum, step;
};

class ComboBoxParamItem final : public ParamItem, private juce::ComboBox::Listener
{
public:
    ComboBoxParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId,
                       const juce::StringArray& inItems);
    std::unique_ptr<juce::Component> CreateEditor() override;
    void SetChoice (int inItemNumber) override;
    juce::ComboBox& GetComboBox() const { return static_cast<juce::ComboBox&> (*editor); }

private:
    void comboBoxChanged (juce::ComboBox*) override;
    const juce::StringArray items;
};

// The component a row shows: its label left of its editor, which stays the row's.
class ParamItemComp final : public juce::Component
{
public:
    ParamItemComp (const juce::String& inLabel, juce::Component& inEditor);
    ~ParamItemComp() override;
    void resized() override;

private:
    juce::Label label;
    juce::Component::SafePointer<juce::Component> editor;
};

// An item of the tree: the root, an instrument, a group, a zone or a sample.
class NamedItem : public juce::TreeViewItem
{
public:
    NamedItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, const juce::String& inName,
               SampleEditorListener& inListener, int inLevel);

    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return name + juce::String (index); }
    bool canBeSelected() const override { return true; }
    void paintItem (juce::Graphics& g, int inWidth, int inHeight) override;
    juce::var getDragSourceDescription() override { return getItemIdentifierString(); }
    // Shows a record's payload in the item's rows.
    virtual void UpdateFromRecord (const std::vector<uint8_t>& /*inPayload*/) {}

    // The context menu (empty when the item offers nothing) and its choices.
    virtual juce::PopupMenu BuildMenu() { return {}; }
    virtual void MenuChosen (int /*inItem*/) {}

    SampleItemAddress GetAddress() const;
    ParamItem* FindParamItem (int inRowId) const;
    int GetIndex() const { return index; }
    int GetBlock() const { return block; }
    int GetLevel() const { return level; }
    int GetInstrument() const { return instrument; }
    void SetIndex (int inIndex) { index = inIndex; }
    void SetBlock (int inBlock) { block = inBlock; }

protected:
    // The right-button click opens the menu (other clicks do nothing).
    void ShowMenuFor (const juce::MouseEvent& e);
    // Removal as the menu's item 2 does it.
    void RemoveFromTree();
    void ReadRecordIntoItem();

    SampleTreeStore& store;
    SampleEditorListener& listener;
    const int instrument;
    int index;
    int block;
    const juce::String name;
    const int level;
};

// An item with children of one kind, at most N of them.
template <typename Self, typename Child, int N>
class FillableItem : public NamedItem
{
public:
    FillableItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, const juce::String& inName,
                  SampleEditorListener& inListener, int inLevel, const juce::String& inChildKind, bool inRemovable)
        : NamedItem (inStore, inInstrument, inIndex, inBlock, inName, inListener, inLevel), childKind (inChildKind), removable (inRemovable)
    {
    }

    void itemClicked (const juce::MouseEvent& e) override { ShowMenuFor (e); }
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& inDetails) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& inDetails, int inInsertIndex) override;
    juce::PopupMenu BuildMenu() override;
    void MenuChosen (int inItem) override;

    int CountChildren() const;
    Child* GetChild (int inPosition) const;
    static constexpr int kMostChildren = N;

protected:
    // Children of the kind are appended after the rows.
    virtual int FirstChildPosition() const { return 0; }
    Child* FindDragged (const juce::DragAndDropTarget::SourceDetails& inDetails) const;

private:
    const juce::String childKind;
    const bool removable;
};

class SampleListItem;
class ZoneItem;
class GroupItem;
class InstrumentItem;

class SampleListItem final : public NamedItem
{
public:
    SampleListItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, SampleEditorListener& inListener);
    bool mightContainSubItems() override { return true; }
    void itemClicked (const juce::MouseEvent& e) override { ShowMenuFor (e); }
    void UpdateFromRecord (const std::vector<uint8_t>& inPayload) override;
    juce::PopupMenu BuildMenu() override;
    void MenuChosen (int inItem) override;
    // The id and path the store holds now (a file chosen after the click).
    void RefreshFile();
};

class ZoneItem final : public FillableItem<ZoneItem, SampleListItem, 36>
{
public:
    ZoneItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, SampleEditorListener& inListener);
    void UpdateFromRecord (const std::vector<uint8_t>& inPayload) override;
    static constexpr int kRows = 5;

protected:
    int FirstChildPosition() const override { return kRows; }
};

class GroupItem final : public FillableItem<GroupItem, ZoneItem, 64>
{
public:
    GroupItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, SampleEditorListener& inListener);
};

class InstrumentItem final : public FillableItem<InstrumentItem, GroupItem, 8>
{
public:
    InstrumentItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, SampleEditorListener& inListener);
};

class MainRootItem final : public FillableItem<MainRootItem, InstrumentItem, 16>
{
public:
    MainRootItem (SampleTreeStore& inStore, SampleEditorListener& inListener);
    // Every instrument's groups, zones and samples as stored.
    void RebuildFromProgram();
    // Samples whose file came after the click (a chooser answers later).
    void RefreshFiles();
    InstrumentItem* GetInstrumentItem (int inInstrumentIndex) const { return GetChild (inInstrumentIndex); }
};

class SampleInstrumentEditorTreeView final : public juce::TreeView, public juce::DragAndDropContainer
{
public:
    SampleInstrumentEditorTreeView (SampleTreeStore& inStore, SampleEditorListener& inListener);
    ~SampleInstrumentEditorTreeView() override;
    MainRootItem& GetRoot() { return *root; }

private:
    std::unique_ptr<MainRootItem> root;
};

class SampleInstrumentEditorComp final : public juce::Component
{
public:
    SampleInstrumentEditorComp (SampleTreeStore& inStore, SampleEditorListener& inListener);
    ~SampleInstrumentEditorComp() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    SampleInstrumentEditorTreeView& GetTree() { return tree; }

private:
    juce::LookAndFeel_V4 lookAndFeel;
    SampleInstrumentEditorTreeView tree;
};

class SampleInstrumentEditorWindow final : public juce::DocumentWindow,
                                           public VekInstrumentEditorWindow,
                                           private juce::ChangeListener
{
public:
    // inUndo (may be null): the tree picks up files chosen after their click
    // when the command layer's edits land there.
    SampleInstrumentEditorWindow (VekPresetChunkManager& inChunks, VekProgramSection& inPrograms, SampleEditorListener& inListener,
                                  juce::UndoManager* inUndo);
    ~SampleInstrumentEditorWindow() override;

    // Hidden when showing and shown again (which rebuilds the tree), opened
    // on the instrument (0-15).
    void ShowInstrument (int inInstrumentIndex) override;
    void closeButtonPressed() override { setVisible (false); }
    void visibilityChanged() override;
    SampleInstrumentEditorComp& GetEditor() { return *editor; }
    SampleInstrumentEditorTreeView& GetTree() { return editor->GetTree(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    SampleTreeStore store;
    juce::UndoManager* const undo;
    SampleInstrumentEditorComp* editor = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

/*
 * Shows the sample instruments of the programs as a tree of instruments, groups, zones and
 * samples, with rows to edit zone and sample values. SampleTreeStore copies record payloads out of
 * the programs, and MainRootItem follows the child lists in them to build the items. Nothing here
 * writes a record: rows, menus and drags call the SampleEditorListener with the item's address,
 * which is gathered by walking up the tree. The window rebuilds the tree whenever it is shown, and
 * while it is showing, a change reported by the undo manager refreshes only ids, paths and samples
 * still waiting for a record.
 */
#include "gui/editors/vek_sample_instrument_editor.h"

#include "core/block_map.h"
#include "engine/program/block_header.h"
#include "engine/program/value_variant.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "gui/toolkit/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr const char* kWindowTitle = "Sample Instrument Editor";
constexpr const char* kNoFileText = "Click here to choose a file";

// Levels of the tree (the listener's item types).
constexpr int kRootLevel = 0, kInstrumentLevel = 1, kGroupLevel = 2, kZoneLevel = 3, kSampleLevel = 4;

// Where the child lists lie in the payloads, and how many records of each kind there are.
constexpr int kInstrumentGroupsByte = 0, kGroupZonesByte = 40, kZoneSamplesByte = 44;
// These limit the record numbers a slot may hold, not the length of a list: a zone has 36 sample
// slots, but each may name any record from 0 to 1023.
constexpr int kGroupRecords = 8, kZoneRecords = 64, kSampleRecords = 1024;

// Sample rows with no row of their own (5-7) leave gaps in the ids.
constexpr int kSampleIdRow = 0, kSamplePathRow = 1, kBasePitchRow = 2, kPitchModeRow = 3, kDirectionRow = 4, kStartRow = 8,
              kEndRow = 9;
// Rows 0 to 3 of a zone are the note and velocity limits. Row ids repeat between levels, so an id
// means something only together with its level.
constexpr int kSelectionRow = 4;

// Leaves outValue untouched when the value does not fit wholly inside the payload. A four-byte
// value at offset 36 needs a payload of at least 40 bytes.
template <typename T>
bool ReadAt (const std::vector<uint8_t>& inPayload, int inOffset, T* outValue)
{
    if (inOffset < 0 || static_cast<size_t> (inOffset) + sizeof (T) > inPayload.size())
        return false;
    // Copied bytewise because a field may lie at an address that is not aligned for its type.
    std::memcpy (outValue, inPayload.data() + inOffset, sizeof (T));
    return true;
}

// Slot inSlot of a child list: the child's number within its kind, or -1 for
// an empty slot, a slot past the payload or a number outside the kind.
int ReadSlot (const std::vector<uint8_t>& inPayload, int inListByte, int inSlot, int inKindCount)
{
    int16_t value = -1;
    // Slots are two bytes wide: slot 3 of a group's zone list lies at 40 + 2 * 3 = 46.
    if (! ReadAt (inPayload, inListByte + 2 * inSlot, &value) || value < 0 || value >= inKindCount)
        return -1;
    return value;
}

} // namespace

// ---------------------------------------------------------------- store

std::vector<uint8_t> SampleTreeStore::ReadPayload (int inInstrument, int inBlock) const
{
    // The lock is held until the bytes are copied, since record points into the program's own
    // storage. Callers then read their copy without a lock.
    const juce::ScopedLock lock (chunks.GetProjectLock());
    const VekProgramPreset* const program = programs.GetProgram (inInstrument);
    const uint8_t* const record = program != nullptr ? program->GetStoredBlock (inBlock) : nullptr;
    if (record == nullptr)
        return {};
    const int place = program->GetStoredPlaceBytes (inBlock);
    if (place < BlockHeader::kLongFormBytes)
        return {};
    const int declared = BlockHeader::GetBlockBytes (record);
    // The length in the header is believed only within limits. A record that declares 200 bytes in
    // a place of 120 is read as 120, and one that declares less than its header is read to the end
    // of its place.
    const int bytes = declared >= BlockHeader::kLongFormBytes ? std::min (declared, place) : place;
    // The header is dropped, so the offsets used by the items count from the first byte after it.
    // Both cases above keep bytes at or beyond the header length, so the range cannot run
    // backwards.
    return std::vector<uint8_t> (record + BlockHeader::kLongFormBytes, record + bytes);
}

juce::String SampleTreeStore::GetSamplePath (int inInstrument, int inBlock) const
{
    // Instruments count from 1 here, but the path maps are asked for from 0: instrument 16 reads
    // map 15.
    if (inInstrument < 1 || inInstrument > 16)
        return {};
    const SamplePathMap map = chunks.GetSamplePaths (inInstrument - 1);
    const auto entry = map.find (inBlock);
    return entry != map.end() ? entry->second.path : juce::String();
}

// The result is the one-based item number that SetChoice expects. It cannot be turned back into
// the byte for item 4, which stands for two of them.
int ZoneSelectionItemForByte (int inStoredByte)
{
    // Random, Cyclic, Stack, Velocity (the engine plays 3 and 4 as velocity
    // layers), Matrix; another byte plays nothing and shows no item.
    switch (inStoredByte)
    {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        case 3:
        case 4: return 4;
        case 5: return 5;
        default: return 0;
    }
}

// The engine plays a sample at its base pitch whatever the key for byte 1
// (AS_IS), and follows the key for any other (FOLLOW_KB).
int PitchModeItemForByte (int inStoredByte) { return inStoredByte == 1 ? 1 : 2; }

// The streaming service plays 2 reversed and anything else forwards.
int DirectionItemForByte (int inStoredByte) { return inStoredByte == 2 ? 2 : 1; }

// ---------------------------------------------------------------- rows

ParamItem::ParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId)
    : label (inLabel), listener (inListener), level (inLevel), rowId (inRowId)
{
}

ParamItem::~ParamItem() = default;

// The tree view may create and drop this component as the row scrolls in and out of view. The
// editor stays with the row, so its value and listener survive.
std::unique_ptr<juce::Component> ParamItem::createItemComponent()
{
    if (editor == nullptr)
        return nullptr;
    return std::make_unique<ParamItemComp> (label, *editor);
}

// The owner is looked up at the moment of sending, so the address is right even after the item was
// moved or renumbered. The listener gets the value by reference and may answer in it, which the
// path button relies on.
void ParamItem::SendValue (ValueVariant& ioValue)
{
    auto* owner = dynamic_cast<NamedItem*> (getParentItem());
    if (owner == nullptr)
        return;
    listener.SetSampleInstrumentValue (level, owner->GetAddress(), rowId, ioValue);
}

LabelParamItem::LabelParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId,
                                const juce::String& inText)
    : ParamItem (inLabel, inListener, inLevel, inRowId), text (inText)
{
    // Made here, once text is set, because CreateEditor reads it; a virtual call from the base
    // constructor would not reach this class. The other row types follow the same order.
    MakeEditor();
}

std::unique_ptr<juce::Component> LabelParamItem::CreateEditor()
{
    auto label = std::make_unique<juce::Label> ("LabelParamItem", text);
    label->setEditable (false);
    return label;
}

void LabelParamItem::SetText (const juce::String& inText)
{
    text = inText;
    // The cast holds because CreateEditor of this class always makes a Label.
    static_cast<juce::Label&> (*editor).setText (inText, juce::dontSendNotification);
}

juce::String LabelParamItem::GetText() const { return static_cast<juce::Label&> (*editor).getText(); }

TextButtonParamItem::TextButtonParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId,
                                          const juce::String& inText)
    : ParamItem (inLabel, inListener, inLevel, inRowId), text (inText)
{
    MakeEditor();
}

std::unique_ptr<juce::Component> TextButtonParamItem::CreateEditor()
{
    auto button = std::make_unique<juce::TextButton> (text, text);
    button->addListener (this);
    return button;
}

// The tooltip repeats the text, so a path too long for the button can still be read.
void TextButtonParamItem::SetButtonText (const juce::String& inText)
{
    text = inText;
    GetButton().setButtonText (inText);
    GetButton().setTooltip (inText);
}

void TextButtonParamItem::buttonClicked (juce::Button*)
{
    // The same variant carries the toggle state out and the chosen file back. GetString gives 0
    // when the listener has put a string into it, and only a string that is not empty changes the
    // button.
    ValueVariant value (GetButton().getToggleState());
    SendValue (value);
    // A chooser that answers later (or not at all) leaves the text as it is.
    std::string chosen;
    if (value.GetString (&chosen) == 0 && ! chosen.empty())
        SetButtonText (juce::String (chosen));
}

SliderParamItem::SliderParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId,
                                  float inMin, float inMax, float inStep)
    : ParamItem (inLabel, inListener, inLevel, inRowId), minimum (inMin), maximum (inMax), step (inStep)
{
    MakeEditor();
}

std::unique_ptr<juce::Component> SliderParamItem::CreateEditor()
{
    auto slider = std::make_unique<juce::Slider> ("SliderParamItem");
    slider->setSliderStyle (juce::Slider::LinearHorizontal);
    slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 18);
    slider->setRange (minimum, maximum, step);
    slider->addListener (this);
    return slider;
}

// Used to load stored values: nothing is sent back to the listener, and a NaN or infinity from the
// record is ignored. The slider limits the rest to its range, so a base pitch of 30 shows as 24.
void SliderParamItem::SetSliderValue (double inValue)
{
    if (std::isfinite (inValue))
        GetSlider().setValue (inValue, juce::dontSendNotification);
}

void SliderParamItem::sliderValueChanged (juce::Slider*)
{
    ValueVariant value (static_cast<float> (GetSlider().getValue()));
    SendValue (value);
}

ComboBoxParamItem::ComboBoxParamItem (const juce::String& inLabel, SampleEditorListener& inListener, int inLevel, int inRowId,
                                      const juce::StringArray& inItems)
    : ParamItem (inLabel, inListener, inLevel, inRowId), items (inItems)
{
    MakeEditor();
}

std::unique_ptr<juce::Component> ComboBoxParamItem::CreateEditor()
{
    auto box = std::make_unique<juce::ComboBox> ("ComboBoxParamItem");
    for (int i = 0; i < items.size(); ++i)
        box->addItem (items[i], i + 1);
    box->addListener (this);
    return box;
}

void ComboBoxParamItem::SetChoice (int inItemNumber)
{
    // With five items, 1 to 5 select and any other number clears the box. As with the slider,
    // nothing is sent.
    GetComboBox().setSelectedId (inItemNumber >= 1 && inItemNumber <= items.size() ? inItemNumber : 0, juce::dontSendNotification);
}

void ComboBoxParamItem::comboBoxChanged (juce::ComboBox*)
{
    const int item = GetComboBox().getSelectedId();
    // An empty selection is not a value to store. Otherwise the one-based item number is sent, not
    // the record's byte: "Velocity" goes out as 4.
    if (item <= 0)
        return;
    ValueVariant value (static_cast<int64_t> (item));
    SendValue (value);
}

ParamItemComp::ParamItemComp (const juce::String& inLabel, juce::Component& inEditor) : label (inLabel, inLabel), editor (&inEditor)
{
    // This only makes the editor a child for display; the row still owns it.
    addAndMakeVisible (inEditor);
    label.attachToComponent (&inEditor, true);
}

ParamItemComp::~ParamItemComp()
{
    // The editor belongs to the row, which may outlive this component.
    label.attachToComponent (nullptr, false);
    // The pointer reads null if the row deleted its editor first, and then there is nothing left
    // to detach.
    if (editor != nullptr)
        removeChildComponent (editor.getComponent());
}

void ParamItemComp::resized()
{
    // The left quarter stays free for the attached label: at a width of 400 the editor starts at
    // 100 and is 300 wide.
    if (editor != nullptr)
        editor->setBounds (getWidth() / 4, 0, 3 * getWidth() / 4, getHeight());
}

// ---------------------------------------------------------------- items

NamedItem::NamedItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, const juce::String& inName,
                      SampleEditorListener& inListener, int inLevel)
    : store (inStore), listener (inListener), instrument (inInstrument), index (inIndex), block (inBlock), name (inName), level (inLevel)
{
}

void NamedItem::paintItem (juce::Graphics& g, int inWidth, int inHeight)
{
    auto* tree = getOwnerView();
    if (isSelected())
    {
        // The default look's tree leaves the selection unfilled: its highlight instead.
        auto* look = tree != nullptr ? dynamic_cast<juce::LookAndFeel_V4*> (&tree->getLookAndFeel()) : nullptr;
        g.fillAll (look != nullptr ? look->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedFill)
                                   : PaletteColour (Palette::sampleTreeSelectedColourId));
    }
    g.setColour (tree != nullptr ? tree->findColour (juce::Label::textColourId) : PaletteColour (Palette::lightInkColourId));
    g.setFont (juce::Font (static_cast<float> (inHeight) * 0.7f));
    g.drawFittedText (getUniqueName(), 4, 0, inWidth - 4, inHeight, juce::Justification::centredLeft, 1, 0.7f);
}

// Each level fills two words, its index and then its block. For a zone, level 3, these are words 6
// and 7, while words 8 and 9 of the sample level stay -1. The walk needs the parents, so an item
// taken out of the tree would give only its own pair.
SampleItemAddress NamedItem::GetAddress() const
{
    SampleItemAddress address;
    address.words.fill (-1);
    for (const juce::TreeViewItem* item = this; item != nullptr; item = item->getParentItem())
        if (auto* named = dynamic_cast<const NamedItem*> (item); named != nullptr && named->level >= 0 && named->level <= kSampleLevel)
        {
            address.words[static_cast<size_t> (2 * named->level)] = named->index;
            address.words[static_cast<size_t> (2 * named->level + 1)] = named->block;
        }
    return address;
}

// Looks at direct children only, so a zone never finds a row of one of its samples, although their
// ids overlap. The result is null if the item has no such row.
ParamItem* NamedItem::FindParamItem (int inRowId) const
{
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* row = dynamic_cast<ParamItem*> (getSubItem (i)); row != nullptr && row->GetRowId() == inRowId)
            return row;
    return nullptr;
}

void NamedItem::ReadRecordIntoItem()
{
    if (block >= 0)
        UpdateFromRecord (store.ReadPayload (instrument, block));
}

void NamedItem::ShowMenuFor (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    juce::PopupMenu menu = BuildMenu();
    if (menu.getNumItems() == 0)
        return;
    // The item may be gone by the time the menu answers (the tree rebuilt):
    // it is looked up again by its place in the tree.
    juce::Component::SafePointer<juce::TreeView> tree (getOwnerView());
    if (tree == nullptr)
        return;
    const juce::String identifier = getItemIdentifierString();
    // Below the item's line, where the release of the click cannot choose.
    const juce::Rectangle<int> line = getItemPosition (true).withHeight (getItemHeight());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (tree->localAreaToGlobal (line)), [tree, identifier] (int inChosen) {
        // A dismissed menu answers 0. The tree pointer becomes null by itself if the window was
        // closed while the menu was open.
        if (inChosen == 0 || tree == nullptr)
            return;
        if (auto* item = dynamic_cast<NamedItem*> (tree->findItemFromIdentifierString (identifier)))
            item->MenuChosen (inChosen);
    });
}

void NamedItem::RemoveFromTree()
{
    juce::TreeViewItem* const parent = getParentItem();
    if (parent == nullptr)
        return;
    int position = -1;
    for (int i = 0; i < parent->getNumSubItems() && position < 0; ++i)
        if (parent->getSubItem (i) == this)
            position = i;
    if (position < 0)
        return;
    // Fetched now because the item no longer exists when the repaint is due.
    juce::TreeView* const tree = getOwnerView();
    // The listener is told while the item is still in the tree, since its address is read from its
    // parents and must hold the old index.
    listener.RemoveSampleInstrumentItem (level, GetAddress());
    // The siblings after it move up one place.
    int next = index;
    // If the item at index 2 goes, the siblings at 3 and 4 become 2 and 3. The type test passes
    // over parameter rows, which carry no index.
    for (int i = position + 1; i < parent->getNumSubItems(); ++i)
        if (auto* sibling = dynamic_cast<NamedItem*> (parent->getSubItem (i)); sibling != nullptr && typeid (*sibling) == typeid (*this))
            sibling->SetIndex (next++);
    parent->removeSubItem (position, true); // deletes this item
    parent->treeHasChanged();
    if (tree != nullptr)
        tree->repaint();
}

// Parameter rows sit in the same list of sub-items and must not count: a zone with its five rows
// and three samples has 3 children.
template <typename Self, typename Child, int N>
int FillableItem<Self, Child, N>::CountChildren() const
{
    int count = 0;
    for (int i = 0; i < getNumSubItems(); ++i)
        count += dynamic_cast<Child*> (getSubItem (i)) != nullptr ? 1 : 0;
    return count;
}

// The position counts children of this kind, so in a zone GetChild (0) is the sub-item after the
// five rows. It is not the child's index either, which can be higher when the stored list has
// gaps.
template <typename Self, typename Child, int N>
Child* FillableItem<Self, Child, N>::GetChild (int inPosition) const
{
    int seen = 0;
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* child = dynamic_cast<Child*> (getSubItem (i)))
            if (seen++ == inPosition)
                return child;
    return nullptr;
}

template <typename Self, typename Child, int N>
juce::PopupMenu FillableItem<Self, Child, N>::BuildMenu()
{
    juce::PopupMenu menu;
    // A full list offers no more adding. If the item cannot be removed either, as with an
    // instrument holding 8 groups, the menu stays empty and ShowMenuFor does not open it.
    if (CountChildren() < N)
        menu.addItem (1, "Add " + childKind);
    if (removable)
        menu.addItem (2, "Remove " + getUniqueName());
    return menu;
}

template <typename Self, typename Child, int N>
void FillableItem<Self, Child, N>::MenuChosen (int inItem)
{
    if (inItem == 2 && removable)
    {
        RemoveFromTree();
        // RemoveFromTree has deleted this item, so nothing of it may be touched after the call.
        return;
    }
    // Counted again because the menu answers later, and the list may have filled up in the
    // meantime.
    const int count = CountChildren();
    if (inItem != 1 || count >= N)
        return;
    // The next number, unless a list stored with gaps has it already: then
    // the first one free (a taken slot would be written over).
    std::vector<bool> taken (N, false);
    for (int i = 0; i < count; ++i)
        if (const int held = GetChild (i)->GetIndex(); held >= 0 && held < N)
            taken[static_cast<size_t> (held)] = true;
    int childIndex = count;
    // With stored slots 0 and 2 the count is 2, which is taken, so slot 1 is used. A free slot is
    // sure to be found, since fewer than N children mark at most that many.
    if (taken[static_cast<size_t> (childIndex)])
        childIndex = static_cast<int> (std::find (taken.begin(), taken.end(), false) - taken.begin());
    // Only children of the root start a new instrument, numbered one above their index; others
    // inherit the number. The block is -1 until the listener has supplied a record.
    auto* child = new Child (store, level == kRootLevel ? childIndex + 1 : instrument, childIndex, -1, listener);
    addSubItem (child);
    setOpen (true);
    // Level and address are those of the parent, and childIndex names the slot in its list. So
    // kZoneLevel below means that a sample was being added.
    const int newBlock = listener.AddSampleInstrumentItem (level, GetAddress(), childIndex);
    if (newBlock >= 0)
    {
        child->SetBlock (newBlock);
        child->UpdateFromRecord (store.ReadPayload (child->GetInstrument(), newBlock));
    }
    else if (level != kZoneLevel)
    {
        // No record was free (the user was told): nothing to show. A sample
        // stays, its file may still come from the chooser.
        removeSubItem (getNumSubItems() - 1, true);
    }
    treeHasChanged();
    if (auto* tree = getOwnerView())
        tree->repaint();
}

template <typename Self, typename Child, int N>
Child* FillableItem<Self, Child, N>::FindDragged (const juce::DragAndDropTarget::SourceDetails& inDetails) const
{
    juce::TreeView* const tree = getOwnerView();
    const juce::String identifier = inDetails.description.toString();
    // Only this tree's own items are moved here.
    juce::Component* const source = inDetails.sourceComponent.get();
    if (tree == nullptr || identifier.isEmpty() || source == nullptr || (source != tree && ! tree->isParentOf (source)))
        return nullptr;
    // The cast also checks the kind: a group finds only dragged zones, and a zone only samples.
    // Anything else gives null, and the drop is refused.
    auto* dragged = dynamic_cast<Child*> (tree->findItemFromIdentifierString (identifier));
    // An item names records of its own instrument: under another one its
    // address would send that instrument's records to the edits made on it.
    if (dragged != nullptr && level != kRootLevel && dragged->GetInstrument() != instrument)
        return nullptr;
    return dragged;
}

template <typename Self, typename Child, int N>
bool FillableItem<Self, Child, N>::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& inDetails)
{
    return FindDragged (inDetails) != nullptr;
}

template <typename Self, typename Child, int N>
void FillableItem<Self, Child, N>::itemDropped (const juce::DragAndDropTarget::SourceDetails& inDetails, int inInsertIndex)
{
    Child* const dragged = FindDragged (inDetails);
    juce::TreeViewItem* const source = dragged != nullptr ? dragged->getParentItem() : nullptr;
    if (source == nullptr)
        return;
    // The old address and index are read before anything moves, because both change once the item
    // leaves its list.
    const SampleItemAddress before = dragged->GetAddress();
    const int oldIndex = dragged->GetIndex();
    int from = -1;
    for (int i = 0; i < source->getNumSubItems() && from < 0; ++i)
        if (source->getSubItem (i) == dragged)
            from = i;
    if (from < 0)
        return;
    // Out of the old list first (the library forgets an item's parent when
    // it leaves a list), then in at the drop place, which moved up one when
    // the item came from before it in this list.
    source->removeSubItem (from, false);
    int at = inInsertIndex;
    if (source == this && from < at)
        --at;
    // Dragging position 1 to 4 within one list inserts at 3. The lower bound keeps a sample
    // beneath the zone's parameter rows, even when it is dropped between them.
    at = std::clamp (at, FirstChildPosition(), getNumSubItems());
    addSubItem (dragged, at);
    setOpen (true);

    // Numbers the children 0, 1, 2 and so on in display order, which also closes gaps. Rows are
    // not NamedItems and are skipped.
    auto renumber = [] (juce::TreeViewItem& inParent) {
        int next = 0;
        for (int i = 0; i < inParent.getNumSubItems(); ++i)
            if (auto* named = dynamic_cast<NamedItem*> (inParent.getSubItem (i)))
                named->SetIndex (next++);
    };
    renumber (*this);
    if (source != this)
        renumber (*source);
    // Sent once both lists are renumbered, so the second address and index describe the final
    // place, while the first pair still describes the old one.
    listener.MoveSampleInstrumentItem (level, before, { oldIndex, dragged->GetBlock() }, dragged->GetAddress(), dragged->GetIndex());
    if (auto* tree = getOwnerView())
        tree->repaint();
}

// The member bodies above are visible in this source file only, so other files can link just these
// four forms. The last number is the most children an item may be given from its menu, and the
// bound for the slots read in a rebuild.
template class FillableItem<MainRootItem, InstrumentItem, 16>;
template class FillableItem<InstrumentItem, GroupItem, 8>;
template class FillableItem<GroupItem, ZoneItem, 64>;
template class FillableItem<ZoneItem, SampleListItem, 36>;

SampleListItem::SampleListItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, SampleEditorListener& inListener)
    : NamedItem (inStore, inInstrument, inIndex, inBlock, "Sample", inListener, kSampleLevel)
{
    // The rows start with neutral contents and are filled by UpdateFromRecord. All of them are
    // made here, which is why the update may use FindParamItem without a null check.
    addSubItem (new LabelParamItem ("id:", listener, kSampleLevel, kSampleIdRow, "-1"));
    addSubItem (new TextButtonParamItem ("Path:", listener, kSampleLevel, kSamplePathRow, kNoFileText));
    addSubItem (new SliderParamItem ("Base Pitch:", listener, kSampleLevel, kBasePitchRow, -24.0f, 24.0f, 0.1f));
    addSubItem (new ComboBoxParamItem ("Pitch Mode:", listener, kSampleLevel, kPitchModeRow, { "AS_IS", "FOLLOW_KB" }));
    addSubItem (new ComboBoxParamItem ("Direction:", listener, kSampleLevel, kDirectionRow, { "FORWARD", "REVERSE" }));
    addSubItem (new SliderParamItem ("Start:", listener, kSampleLevel, kStartRow, 0.0f, 100.0f, 1.0f));
    addSubItem (new SliderParamItem ("End:", listener, kSampleLevel, kEndRow, 0.0f, 100.0f, 1.0f));
}

void SampleListItem::UpdateFromRecord (const std::vector<uint8_t>& inPayload)
{
    // Each field is read by itself, so a short payload fills the rows it reaches and leaves the
    // others alone. One of 36 bytes still gives Start, at 32, but not End, at 36.
    int32_t id = 0;
    if (ReadAt (inPayload, 0, &id))
        FindParamItem (kSampleIdRow)->SetText (juce::String (id));
    // The path is not part of the payload but comes from the program's path map. Without one the
    // button keeps its present text, such as the invitation to choose a file.
    if (const juce::String path = store.GetSamplePath (instrument, block); path.isNotEmpty())
        FindParamItem (kSamplePathRow)->SetButtonText (path);
    float value = 0.0f;
    if (ReadAt (inPayload, 4, &value))
        FindParamItem (kBasePitchRow)->SetSliderValue (value);
    // The pitch mode row writes byte 8, which the engine reads: the row shows that byte.
    uint8_t byte = 0;
    if (ReadAt (inPayload, 8, &byte))
        FindParamItem (kPitchModeRow)->SetChoice (PitchModeItemForByte (byte));
    if (ReadAt (inPayload, 9, &byte))
        FindParamItem (kDirectionRow)->SetChoice (DirectionItemForByte (byte));
    if (ReadAt (inPayload, 32, &value))
        FindParamItem (kStartRow)->SetSliderValue (value);
    if (ReadAt (inPayload, 36, &value))
        FindParamItem (kEndRow)->SetSliderValue (value);
}

// Updates only what a newly loaded file changes, its id and path. The other rows are left as the
// user sees them, and a sample without a record is left alone.
void SampleListItem::RefreshFile()
{
    int32_t id = 0;
    if (block >= 0 && ReadAt (store.ReadPayload (instrument, block), 0, &id))
        FindParamItem (kSampleIdRow)->SetText (juce::String (id));
    if (const juce::String path = block >= 0 ? store.GetSamplePath (instrument, block) : juce::String(); path.isNotEmpty())
        FindParamItem (kSamplePathRow)->SetButtonText (path);
}

juce::PopupMenu SampleListItem::BuildMenu()
{
    juce::PopupMenu menu;
    // Number 2 means removal here as in the menus of the other items. A sample has no children to
    // add, so number 1 does not occur.
    menu.addItem (2, "Remove " + getUniqueName());
    return menu;
}

void SampleListItem::MenuChosen (int inItem)
{
    if (inItem == 2)
        RemoveFromTree();
}

ZoneItem::ZoneItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, SampleEditorListener& inListener)
    : FillableItem (inStore, inInstrument, inIndex, inBlock, "Zone", inListener, kZoneLevel, "Sample", true)
{
    const char* const labels[] = { "Note Min:", "Note Max:", "Velo Min:", "Velo Max:" };
    // The row number is also the byte of the payload that holds the value, which UpdateFromRecord
    // relies on.
    for (int row = 0; row < 4; ++row)
        addSubItem (new SliderParamItem (labels[row], listener, kZoneLevel, row, 0.0f, 127.0f, 1.0f));
    addSubItem (new ComboBoxParamItem ("Sample Selection:", listener, kZoneLevel, kSelectionRow,
                                       { "Random", "Cyclic", "Stack", "Velocity", "Matrix" }));
}

void ZoneItem::UpdateFromRecord (const std::vector<uint8_t>& inPayload)
{
    uint8_t byte = 0;
    for (int row = 0; row < 4; ++row)
        if (ReadAt (inPayload, row, &byte))
            FindParamItem (row)->SetSliderValue (byte);
    // The byte is not the item number: 0 selects item 1, and both 3 and 4 select "Velocity".
    if (ReadAt (inPayload, 4, &byte))
        FindParamItem (kSelectionRow)->SetChoice (ZoneSelectionItemForByte (byte));
}

GroupItem::GroupItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int inBlock, SampleEditorListener& inListener)
    : FillableItem (inStore, inInstrument, inIndex, inBlock, "Group", inListener, kGroupLevel, "Zone", true)
{
}

// The block argument is there because FillableItem creates every kind of child with the same
// arguments. It is ignored and -1 is kept: a rebuild reads the instrument's record through
// kSampleInstrumentBlock.
InstrumentItem::InstrumentItem (SampleTreeStore& inStore, int inInstrument, int inIndex, int /*inBlock*/,
                                SampleEditorListener& inListener)
    : FillableItem (inStore, inInstrument, inIndex, -1, "Instrument", inListener, kInstrumentLevel, "Group", false)
{
}

MainRootItem::MainRootItem (SampleTreeStore& inStore, SampleEditorListener& inListener)
    : FillableItem (inStore, 0, 0, -1, "Root", inListener, kRootLevel, "Instrument", false)
{
    // The instruments are created once and stay. A rebuild clears only what lies beneath them, so
    // each must always be able to start from an empty list.
    for (int i = 0; i < kMostChildren; ++i)
        addSubItem (new InstrumentItem (store, i + 1, i, -1, listener));
}

void MainRootItem::RebuildFromProgram()
{
    for (int i = 0; i < kMostChildren; ++i)
    {
        InstrumentItem* const instrumentItem = GetChild (i);
        if (instrumentItem == nullptr)
            continue;
        // Deletes all groups, zones and samples below the instrument, so no pointer to one of them
        // may be kept across a rebuild.
        instrumentItem->clearSubItems();
        const int number = i + 1;
        const std::vector<uint8_t> instrumentRecord = store.ReadPayload (number, kSampleInstrumentBlock);
        for (int j = 0; j < InstrumentItem::kMostChildren; ++j)
        {
            const int group = ReadSlot (instrumentRecord, kInstrumentGroupsByte, j, kGroupRecords);
            if (group < 0)
                continue;
            // The index is the slot in the list and the block comes from the number in that slot:
            // slot 3 holding 7 gives index 3 and block kFirstSampleZoneGroupBlock + 7. Empty slots
            // are skipped without moving later ones up. Zones and samples work alike.
            auto* groupItem = new GroupItem (store, number, j, kFirstSampleZoneGroupBlock + group, listener);
            instrumentItem->addSubItem (groupItem);
            const std::vector<uint8_t> groupRecord = store.ReadPayload (number, groupItem->GetBlock());
            for (int k = 0; k < GroupItem::kMostChildren; ++k)
            {
                const int zone = ReadSlot (groupRecord, kGroupZonesByte, k, kZoneRecords);
                if (zone < 0)
                    continue;
                auto* zoneItem = new ZoneItem (store, number, k, kFirstSampleZoneBlock + zone, listener);
                groupItem->addSubItem (zoneItem);
                // One copy of the zone record serves both its rows and its sample slots.
                const std::vector<uint8_t> zoneRecord = store.ReadPayload (number, zoneItem->GetBlock());
                zoneItem->UpdateFromRecord (zoneRecord);
                for (int l = 0; l < ZoneItem::kMostChildren; ++l)
                {
                    const int sample = ReadSlot (zoneRecord, kZoneSamplesByte, l, kSampleRecords);
                    if (sample < 0)
                        continue;
                    auto* sampleItem = new SampleListItem (store, number, l, kFirstSampleBlock + sample, listener);
                    zoneItem->addSubItem (sampleItem);
                    sampleItem->UpdateFromRecord (store.ReadPayload (number, sampleItem->GetBlock()));
                }
            }
        }
    }
    treeHasChanged();
}

// Works on the items that exist instead of rebuilding, so selection, open items and scroll
// position stay put. It adds and removes nothing; groups or zones changed elsewhere appear at the
// next rebuild.
void MainRootItem::RefreshFiles()
{
    for (int i = 0; i < kMostChildren; ++i)
        for (int j = 0; GetChild (i) != nullptr && j < GetChild (i)->CountChildren(); ++j)
        {
            GroupItem* const group = GetChild (i)->GetChild (j);
            for (int k = 0; k < group->CountChildren(); ++k)
            {
                ZoneItem* const zone = group->GetChild (k);
                std::vector<uint8_t> zoneRecord;
                for (int l = 0; l < zone->CountChildren(); ++l)
                {
                    SampleListItem* const sample = zone->GetChild (l);
                    if (sample->GetBlock() < 0 && zone->GetBlock() >= 0)
                    {
                        // Added before its file was chosen: the slot it asked
                        // for names its record once the file is in.
                        if (zoneRecord.empty())
                            zoneRecord = store.ReadPayload (zone->GetInstrument(), zone->GetBlock());
                        const int held = ReadSlot (zoneRecord, kZoneSamplesByte, sample->GetIndex(), kSampleRecords);
                        // The file is still not in. The sample keeps block -1 and is tried again
                        // at the next refresh.
                        if (held < 0)
                            continue;
                        sample->SetBlock (kFirstSampleBlock + held);
                        // Now that the record is known, all rows are filled, path included, so
                        // RefreshFile is not needed as well.
                        sample->UpdateFromRecord (store.ReadPayload (sample->GetInstrument(), sample->GetBlock()));
                        continue;
                    }
                    sample->RefreshFile();
                }
            }
        }
}

// ---------------------------------------------------------------- views

SampleInstrumentEditorTreeView::SampleInstrumentEditorTreeView (SampleTreeStore& inStore, SampleEditorListener& inListener)
    : juce::TreeView ("SampleInstrumentEditorTreeView"), root (std::make_unique<MainRootItem> (inStore, inListener))
{
    // The view does not own its root item; the unique_ptr does.
    setRootItem (root.get());
    setRootItemVisible (false);
}

// The root member is destroyed before the TreeView base, which must not be left pointing at a
// deleted item.
SampleInstrumentEditorTreeView::~SampleInstrumentEditorTreeView() { setRootItem (nullptr); }

SampleInstrumentEditorComp::SampleInstrumentEditorComp (SampleTreeStore& inStore, SampleEditorListener& inListener)
    : tree (inStore, inListener)
{
    tree.setLookAndFeel (&lookAndFeel);
    // The open/close arrows contrast with the tree's own background: left
    // unset, they come out dark on the dark window.
    tree.setColour (juce::TreeView::backgroundColourId, lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
    addAndMakeVisible (tree);
    setSize (800, 600);
}

// The tree holds a plain pointer to the look, so it is cleared before the members are destroyed.
SampleInstrumentEditorComp::~SampleInstrumentEditorComp() { tree.setLookAndFeel (nullptr); }

void SampleInstrumentEditorComp::resized() { tree.setBounds (getLocalBounds()); }

void SampleInstrumentEditorComp::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
}

SampleInstrumentEditorWindow::SampleInstrumentEditorWindow (VekPresetChunkManager& inChunks, VekProgramSection& inPrograms,
                                                            SampleEditorListener& inListener, juce::UndoManager* inUndo)
    : juce::DocumentWindow (kWindowTitle, PaletteColour (Palette::lightGreyColourId), juce::DocumentWindow::allButtons, true),
      store (inChunks, inPrograms), undo (inUndo)
{
    editor = new SampleInstrumentEditorComp (store, inListener);
    // The window owns the editor from here on, and the member is only a shortcut to it. Passing
    // false keeps the window from following the content's size; the size is set below.
    setContentOwned (editor, false);
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (500, 400, 10000, 10000);
    centreWithSize (800, 600);
    // Without an undo manager the window still works, but ids and paths are then read again only
    // when it is shown.
    if (undo != nullptr)
        undo->addChangeListener (this);
}

SampleInstrumentEditorWindow::~SampleInstrumentEditorWindow()
{
    // The undo manager may live longer than the window and would otherwise call a deleted
    // listener.
    if (undo != nullptr)
        undo->removeChangeListener (this);
}

void SampleInstrumentEditorWindow::ShowInstrument (int inInstrumentIndex)
{
    // Hidden and shown again: the tree is read afresh from the programs.
    if (isVisible())
        setVisible (false);
    setVisible (true);
    toFront (true);
    // Looked up only after the window was shown, since showing it rebuilds the items. If there is
    // no such instrument, the window stays open with nothing newly selected.
    if (InstrumentItem* item = GetTree().GetRoot().GetInstrumentItem (inInstrumentIndex))
    {
        item->setOpen (true);
        item->setSelected (true, true);
        GetTree().scrollToKeepItemVisible (item);
    }
}

void SampleInstrumentEditorWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    if (! isVisible() || editor == nullptr)
        return;
    // What the user had open stays open across the rebuild.
    const std::unique_ptr<juce::XmlElement> openness = GetTree().getOpennessState (true);
    // Items are made from stored slots only, so a sample that was added but never got a file
    // disappears here.
    GetTree().GetRoot().RebuildFromProgram();
    if (openness != nullptr)
        GetTree().restoreOpennessState (*openness, true);
}

void SampleInstrumentEditorWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A hidden window needs no refresh, because showing it again rebuilds the whole tree.
    if (isShowing())
        GetTree().GetRoot().RefreshFiles();
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Lets the user point one instrument parameter at up to four targets, through a window with four
 * rows that each edit one entry of the program's stored block 55. In a row the module is chosen
 * first, then a parameter or a connection amount of that module, then the range. Each edit writes
 * the entry's words in place under the project lock and has the program recompute the assigned
 * value. The restoring flag separates showing an entry from editing it: while it is set, the
 * widget callbacks and ClearEntry write nothing. A graph change message makes each row rebuild its
 * target list.
 */
#include "gui/editors/vek_assignment_window.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/block_header.h"
#include "engine/program/connection.h"
#include "gui/editors/vek_module_graph_editor.h"
#include "services/zu_gui_message.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kAssignBlock = 55;
// Entries lie one after another from byte 8, four to a slot, 15 words or 30 bytes each. Slot 2,
// entry 1 is the tenth entry: 8 + 9 * 30 puts it at bytes 278 to 307.
constexpr int kFirstEntryByte = 8;
constexpr int kEntryWords = 15;
// The stored word for 1.0. Range words are fractions of it, so 8128 is 0.5 and -16256 is -1.0.
constexpr int kRawOne = 16256;
constexpr int kGraphChangedMessage = kGuiMessage_GRAPH_CHANGED;
// Marks a target list item as a connection. Parameter ids are small numbers without these bits,
// and bit 31 stays clear, so a connection id is positive and cannot be taken for the -1 of "None".
constexpr int kConnectionItemBits = 0x70000000;
constexpr int kTypeKeyboard = 2, kTypeOscillator = 3, kTypeVca = 7, kTypeSampleServer = 59, kTypeSampleOscillator = 75,
              kTypeSamplePlayer = 104;
constexpr int kFirstZoneGroupBlock = 1144, kZoneGroupCount = 8;

// Word positions inside an entry. kKind is 0 for no target, 1 for a module parameter and 2 for a
// connection amount. Area, type and instance name the module, or the source module for a
// connection; the kDest words and the two pins count only for kind 2.
enum Word { kKind = 0, kInstrumentWord = 1, kArea = 2, kType = 3, kInstance = 4, kParameter = 5, kMin = 7, kMax = 8,
            kDestArea = 9, kDestType = 10, kDestInstance = 11, kSourcePin = 12, kDestPin = 13, kMode = 14 };

struct TargetItem
{
    const char* text;
    int id;
};

// The ids are the parameter numbers written to the entry's kParameter word, so changing one
// changes what a stored entry means. An empty result tells FillTargetList that the type offers no
// parameters.
std::vector<TargetItem> ParameterItems (int inType)
{
    switch (inType)
    {
        case 3: return { { "Coarse", 10 }, { "Fine", 9 }, { "Width", 8 } };
        case 4: return { { "Cutoff", 7 }, { "Resonance", 8 } };
        case 6: return { { "Delay", 17 },          { "Attack", 8 },          { "Decay Time", 9 },  { "Decay Level", 11 },
                         { "Release", 10 },        { "Predecay Time", 14 },  { "Predecay Level", 13 },
                         { "Attack Slope", 12 },   { "Decay Slope", 19 },    { "Release Slope", 16 } };
        case 8: return { { "Rate", 8 }, { "Width", 10 }, { "Delay", 13 }, { "Fade In", 14 } };
        case 9: return { { "Gain 1", 7 }, { "Gain 2", 8 }, { "Gain 3", 9 }, { "Gain 4", 10 }, { "Gain 5", 11 } };
        case 13: return { { "Depth", 7 }, { "Rate", 13 } };
        case 14: return { { "Shift Amount", 10 }, { "Mixture", 11 } };
        case 73: return { { "Gain", 7 }, { "AM Offset", 9 }, { "DC Offset", 8 } };
        case 74: return { { "Cutoff", 7 }, { "Resonance", 8 } };
        case 75: return { { "Pitch", 7 }, { "Sample Param1", 13 }, { "Sample Param2", 14 } };
        case 82: return { { "Damping", 7 }, { "Frequency", 9 }, { "Noise", 8 } };
        case 83: return { { "Global Damping", 11 }, { "Global Mass", 9 }, { "Global Stiffness", 10 } };
        case 102: return { { "Matrix X", 1 }, { "Matrix Y", 2 } };
        case 104: return { { "Pitch", 5 } };
        default: return {};
    }
}

// Zone groups keep their count from 0, so block 1146 is "SampleGroup 2"; the instances of other
// modules are shown from 1.
juce::String BlockName (int inBlock)
{
    if (inBlock >= kFirstZoneGroupBlock && inBlock < kFirstZoneGroupBlock + kZoneGroupCount)
        return "SampleGroup " + juce::String (inBlock - kFirstZoneGroupBlock);
    const int type = GetModuleBlockType (inBlock);
    juce::String name (GetModuleTypeName (type));
    if (name.isEmpty())
        name = "Module";
    return name + " " + juce::String (GetModuleBlockInstance (inBlock) + 1);
}

// Entries store a module as area, type and instance instead of its block number; this joins the
// three again, the reverse of the split in SelectModule and SelectTarget.
int BlockOf (int inArea, int inType, int inInstance) { return GetModuleBlockId (inArea, inType, inInstance); }

// Packs both ends of a connection into one combo box id: source pin in bits 0-3, source block from
// bit 4, destination pin in bits 16-19, destination block from bit 20. Block 5 pin 1 to block 18
// pin 2 gives 0x71220051. Blocks keep 7 bits and pins 4, so only blocks 0-127 and pins 0-15 come
// back unchanged. SelectTarget unpacks the same layout, and both must change together.
int MakeConnectionId (int inSourceBlock, int inSourcePin, int inDestBlock, int inDestPin)
{
    return (inSourcePin & 0xF) | ((inSourceBlock & 0x7F) << 4) | ((inDestPin & 0xF) << 16) | ((inDestBlock & 0x7F) << 20)
           | kConnectionItemBits;
}

// Only a modulation input's amount is worth a knob: envelope, fast, medium
// and slow modulation inputs, and every input of a type without kinds; not
// a trigger, audio or sync input.
bool IsModulationInput (int inBlock, int inPin)
{
    const int kind = GetGraphInputPinKind (inBlock, inPin);
    return kind == -1 || kind == 0 || kind == 3 || kind == 4 || kind == 5;
}

// A pin without a name is counted from 1, so pin 2 reads "Pin 3".
juce::String PinName (const char* inName, int inPin)
{
    return inName != nullptr && inName[0] != 0 ? juce::String (inName) : "Pin " + juce::String (inPin + 1);
}
} // namespace

//==============================================================================
VekParameterAssignSlide::VekParameterAssignSlide (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager,
                                                  ProgramImageSection* inPrograms, int inInstrument, int inSlot, int inEntry)
    : gui (inGui),
      chunkManager (inChunkManager),
      programs (inPrograms),
      instrument (static_cast<uint8_t> (inInstrument)),
      slot (static_cast<uint8_t> (inSlot)),
      entry (static_cast<uint8_t> (inEntry))
{
    setName ("VekParameterAssignSlide" + juce::String (inEntry + 1));
    for (auto* box : { &modeBox, &moduleBox, &paramBox })
    {
        box->addListener (this);
        addAndMakeVisible (*box);
    }
    for (auto* slider : { &minSlider, &maxSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearBar);
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
        slider->setRange (0.0, 1.0, 0.001);
        slider->addListener (this);
        addAndMakeVisible (*slider);
    }
    messageSubscription = GuiMessageSubscription (gui, this, { kGraphChangedMessage });
    // Comes last because it fills and selects in the boxes and sliders set up above.
    RestoreFromEntry();
}

VekParameterAssignSlide::~VekParameterAssignSlide()
{
    for (auto* box : { &modeBox, &moduleBox, &paramBox })
        box->removeListener (this);
    minSlider.removeListener (this);
    maxSlider.removeListener (this);
}

// Instruments count from 0 here, while their presets are fetched at instrument + 1.
VekProgramPreset* VekParameterAssignSlide::Program() const
{
    return programs != nullptr ? programs->EditProgramPreset (instrument + 1) : nullptr;
}

// Points straight into the program's data, so callers take the project lock first and hold it for
// as long as they use the pointer. Null when there is no program or the program gives no entry.
int16_t* VekParameterAssignSlide::Entry() const
{
    VekProgramPreset* program = Program();
    return program != nullptr ? program->EditAssignEntry (slot, entry) : nullptr;
}

// The read-only way to a block, for callers that hold the project lock. outSize is 0 whenever the
// result is null, so a size check alone rejects a missing block.
const uint8_t* VekParameterAssignSlide::StoredBlock (int inBlockId, int& outSize) const
{
    const VekProgramPreset* program = programs != nullptr ? programs->GetProgramPreset (instrument + 1) : nullptr;
    const uint8_t* block = program != nullptr ? program->GetStoredBlock (inBlockId) : nullptr;
    outSize = block != nullptr ? program->GetStoredPlaceBytes (inBlockId) : 0;
    return block;
}

// Returns a copy, so the caller can fill widgets from it without holding the lock. When the block
// is missing or too short for this entry, all words stay 0, which reads as kind 0 and shows as
// "None".
std::array<int16_t, 15> VekParameterAssignSlide::ReadEntry() const
{
    std::array<int16_t, 15> words {};
    if (chunkManager == nullptr)
        return words;
    const juce::ScopedLock lock (chunkManager->GetProjectLock());
    int size = 0;
    const uint8_t* block = StoredBlock (kAssignBlock, size);
    const int offset = kFirstEntryByte + (slot * 4 + entry) * kEntryWords * 2;
    if (block != nullptr && offset + kEntryWords * 2 <= size)
        std::memcpy (words.data(), block + offset, sizeof (words));
    return words;
}

void VekParameterAssignSlide::SetRanges (double inMin, double inMax, double inMinValue, double inMaxValue, bool inVisible,
                                         bool inNotify)
{
    // The range has to be set before the value, because a slider clamps a value to its current
    // range: -1.0 would end up as 0 on a slider still set to 0 to 1.
    for (auto* slider : { &minSlider, &maxSlider })
    {
        slider->setRange (inMin, inMax, 0.001);
        slider->setVisible (inVisible);
    }
    const auto notify = inNotify ? juce::sendNotificationSync : juce::dontSendNotification;
    minSlider.setValue (inMinValue, notify);
    maxSlider.setValue (inMaxValue, notify);
}

void VekParameterAssignSlide::RestoreFromEntry()
{
    // Opening the window shows the entry; it writes nothing.
    const juce::ScopedValueSetter<bool> guard (restoring, true);
    modeBox.clear (juce::dontSendNotification);
    modeBox.addItem ("Absolute", 1);
    modeBox.addItem ("Relative", 2);
    moduleBox.clear (juce::dontSendNotification);
    moduleBox.addItem ("None", -1);
    if (chunkManager != nullptr)
    {
        const juce::ScopedLock lock (chunkManager->GetProjectLock());
        // A module is listed only when its block is stored, has a size and is marked in use in its
        // header.
        auto present = [this] (int inBlock) {
            int size = 0;
            const uint8_t* block = StoredBlock (inBlock, size);
            return block != nullptr && size > 0 && BlockHeader::IsInUse (block);
        };
        // Sample server and sample oscillator blocks are left out of this list. Item ids are the
        // block number plus 1, because a combo box reserves id 0 for no selection and block 0 must
        // stay selectable.
        for (int b = 0; b <= 45; ++b)
        {
            const int type = GetModuleBlockType (b);
            if (type != kTypeSampleServer && type != kTypeSampleOscillator && present (b))
                moduleBox.addItem (BlockName (b), b + 1);
        }
        for (int n = 0; n < kZoneGroupCount; ++n)
            if (present (kFirstZoneGroupBlock + n))
                moduleBox.addItem (BlockName (kFirstZoneGroupBlock + n), kFirstZoneGroupBlock + n + 1);
    }
    const auto words = ReadEntry();
    // Stored mode 0 is "Absolute" and 1 is "Relative", one below their item ids.
    modeBox.setSelectedId (words[kMode] + 1, juce::dontSendNotification);
    if (words[kKind] == 1)
    {
        const int block = BlockOf (words[kArea], words[kType], words[kInstance]);
        moduleBox.setSelectedId (block + 1, juce::dontSendNotification);
        // Filling clears the target box, so the stored target can be selected only afterwards.
        FillTargetList (block);
        paramBox.setSelectedId (words[kParameter], juce::dontSendNotification);
        const bool single = (block == 41 && (words[kParameter] == 13 || words[kParameter] == 14))
                            || (block >= kFirstZoneGroupBlock && block <= kFirstZoneGroupBlock + kZoneGroupCount
                                && (words[kParameter] == 1 || words[kParameter] == 2))
                            || (words[kType] == kTypeSampleOscillator && (words[kParameter] == 13 || words[kParameter] == 14));
        // These targets show no range. Each hidden slider is pinned to a sliver starting at the
        // stored word, for example 1.0 to 1.001 for 16256.
        if (single)
        {
            minSlider.setRange (words[kMin] / double (kRawOne), words[kMin] / double (kRawOne) + 0.001, 0.001);
            maxSlider.setRange (words[kMax] / double (kRawOne), words[kMax] / double (kRawOne) + 0.001, 0.001);
            minSlider.setVisible (false);
            maxSlider.setVisible (false);
        }
        else
            SetRanges (0.0, 1.0, words[kMin] / double (kRawOne), words[kMax] / double (kRawOne), true, true);
    }
    else if (words[kKind] == 2)
    {
        const int source = BlockOf (words[kArea], words[kType], words[kInstance]);
        const int destination = BlockOf (words[kDestArea], words[kDestType], words[kDestInstance]);
        moduleBox.setSelectedId (source + 1, juce::dontSendNotification);
        FillTargetList (source);
        paramBox.setSelectedId (MakeConnectionId (source, words[kSourcePin], destination, words[kDestPin]), juce::dontSendNotification);
        SetRanges (-1.0, 1.0, words[kMin] / double (kRawOne), words[kMax] / double (kRawOne), true, true);
    }
    else
    {
        moduleBox.setSelectedId (-1, juce::dontSendNotification);
        FillTargetList (-1);
        paramBox.setSelectedId (-1, juce::dontSendNotification);
        // Without a target the sliders stay visible at 0 but disabled; SelectTarget enables them
        // again.
        SetRanges (0.0, 1.0, 0.0, 0.0, true, false);
        minSlider.setEnabled (false);
        maxSlider.setEnabled (false);
    }
}

// Rebuilds the target box for one block in up to three sections: amounts of incoming connections,
// the module's own parameters, and amounts of outgoing connections. A keyboard gets only the
// outgoing ones and a VCA only the incoming ones. Nothing but "None" is offered for a negative
// block. Selecting an item is left to the caller, since the old selection is lost here.
void VekParameterAssignSlide::FillTargetList (int inBlock)
{
    paramBox.clear (juce::dontSendNotification);
    paramBox.setEnabled (true);
    paramBox.addItem ("None", -1);
    if (inBlock < 0)
    {
        minSlider.setEnabled (false);
        maxSlider.setEnabled (false);
        return;
    }
    const int type = GetModuleBlockType (inBlock);
    // Copied once because the incoming and the outgoing section both walk the list.
    std::vector<Connection> connections;
    if (programs != nullptr)
        if (const VekProgramPreset* program = programs->GetProgramPreset (instrument + 1))
        {
            const ConnectionManager& manager = const_cast<VekProgramPreset*> (program)->GetConnectionManager();
            for (int c = 0; c < manager.GetConnectionCount(); ++c)
                connections.push_back (manager.GetConnectionAt (c));
        }
    auto separatorAndHeading = [this] (const juce::String& inHeading) {
        if (paramBox.getNumItems() > 0)
            paramBox.addSeparator();
        paramBox.addSectionHeading (inHeading);
    };
    if (type != kTypeKeyboard)
    {
        bool first = true;
        for (const Connection& c : connections)
            if (c.GetDestinationBlock() == inBlock && IsModulationInput (inBlock, c.GetDestinationPin()))
            {
                // The heading waits for the first match, so a module without such connections gets
                // no empty section.
                if (first)
                    separatorAndHeading ("Input connections amounts");
                first = false;
                const int sourceType = GetModuleBlockType (c.GetSourceBlock());
                paramBox.addItem (PinName (GetModuleInputPinName (type, c.GetDestinationPin()), c.GetDestinationPin()) + " input from "
                                      + BlockName (c.GetSourceBlock()) + " "
                                      + PinName (GetModuleOutputPinName (sourceType, c.GetSourcePin()), c.GetSourcePin()),
                                  MakeConnectionId (c.GetSourceBlock(), c.GetSourcePin(), inBlock, c.GetDestinationPin()));
            }
    }
    const auto items = (type == kTypeKeyboard || type == kTypeVca) ? std::vector<TargetItem>() : ParameterItems (type);
    // Zone groups take the fixed list kept under type 102, whatever type their block number maps
    // to.
    const bool zoneGroup = inBlock >= kFirstZoneGroupBlock && inBlock < kFirstZoneGroupBlock + kZoneGroupCount;
    const auto groupItems = zoneGroup ? ParameterItems (102) : std::vector<TargetItem>();
    const auto& shown = zoneGroup ? groupItems : items;
    // Keyboard and VCA have no parameter list either, but they pass this test because their
    // connections can still be targets.
    if (shown.empty() && type != kTypeKeyboard && type != kTypeVca)
    {
        // A module without assignable parameters: nothing to point at.
        ClearEntry();
        paramBox.setEnabled (false);
        return;
    }
    if (! shown.empty())
    {
        separatorAndHeading ("Module parameters");
        for (const TargetItem& item : shown)
            paramBox.addItem (item.text, item.id);
    }
    // The same connections seen from the other end. The test is on the destination's pin, because
    // that input decides whether the amount is a modulation depth.
    if (type != kTypeVca)
    {
        bool first = true;
        for (const Connection& c : connections)
            if (c.GetSourceBlock() == inBlock && IsModulationInput (c.GetDestinationBlock(), c.GetDestinationPin()))
            {
                if (first)
                    separatorAndHeading ("Output connections amounts");
                first = false;
                const int destType = GetModuleBlockType (c.GetDestinationBlock());
                paramBox.addItem (PinName (GetModuleOutputPinName (type, c.GetSourcePin()), c.GetSourcePin()) + " output to "
                                      + BlockName (c.GetDestinationBlock()) + " "
                                      + PinName (GetModuleInputPinName (destType, c.GetDestinationPin()), c.GetDestinationPin()),
                                  MakeConnectionId (inBlock, c.GetSourcePin(), c.GetDestinationBlock(), c.GetDestinationPin()));
            }
    }
}

// Resets the entry to no target with the range 0 to 1, then brings the row's widgets in line.
// chunkManager is not tested here: the edit path arrives through comboBoxChanged, which has tested
// it, and the other callers run with restoring set and leave at the first line.
void VekParameterAssignSlide::ClearEntry()
{
    if (restoring)
        return;
    const juce::ScopedLock lock (chunkManager->GetProjectLock());
    if (int16_t* words = Entry())
    {
        std::fill (words, words + kEntryWords, int16_t (0));
        // Maximum 1.0 rather than 0, so a cleared entry holds a full range instead of an empty
        // one.
        words[kMax] = static_cast<int16_t> (kRawOne);
        Recompute();
    }
    // The row shows the cleared entry, not the mode and range it had.
    const juce::ScopedValueSetter<bool> guard (restoring, true);
    modeBox.setSelectedId (1, juce::dontSendNotification);
    SetRanges (0.0, 1.0, 0.0, 0.0, true, false);
    minSlider.setEnabled (false);
    maxSlider.setEnabled (false);
}

// Has the program work out the assigned value from the entry again. It follows each change of an
// entry's words, inside the same lock, so the value does not lag behind the entry.
void VekParameterAssignSlide::Recompute()
{
    if (VekProgramPreset* program = Program())
        program->UpdateAssignValue (slot, entry);
}

void VekParameterAssignSlide::comboBoxChanged (juce::ComboBox* inBox)
{
    if (restoring || chunkManager == nullptr)
        return;
    if (inBox == &modeBox)
    {
        const juce::ScopedLock lock (chunkManager->GetProjectLock());
        // The selected id is 0 when nothing is chosen; without the test that would store mode -1.
        if (int16_t* words = Entry(); words != nullptr && modeBox.getSelectedId() > 0)
        {
            words[kMode] = static_cast<int16_t> (modeBox.getSelectedId() - 1);
            Recompute();
        }
    }
    else if (inBox == &moduleBox)
        SelectModule (moduleBox.getSelectedId());
    else if (inBox == &paramBox)
        SelectTarget (paramBox.getSelectedId());
}

void VekParameterAssignSlide::SelectModule (int inId)
{
    // Covers both "None" (-1) and no selection (0). The entry is cleared before the list is
    // reduced to "None".
    if (inId < 1)
    {
        ClearEntry();
        FillTargetList (-1);
        return;
    }
    const int block = inId - 1;
    {
        const juce::ScopedLock lock (chunkManager->GetProjectLock());
        if (int16_t* words = Entry())
        {
            words[kArea] = static_cast<int16_t> (GetModuleBlockLevel (block));
            words[kType] = static_cast<int16_t> (GetModuleBlockType (block));
            words[kInstance] = static_cast<int16_t> (GetModuleBlockInstance (block));
            words[kInstrumentWord] = static_cast<int16_t> (instrument + 1);
        }
    }
    // For a module without assignable parameters this clears the entry, including the address just
    // written.
    FillTargetList (block);
    PublishTuneKind();
}

// Turns the chosen item into the entry's kind, target and default range, so a newly picked target
// starts with its full range. The lock is held to the end, also across PublishTuneKind, which
// takes it again; JUCE's critical section allows that on the same thread.
void VekParameterAssignSlide::SelectTarget (int inId)
{
    const juce::ScopedLock lock (chunkManager->GetProjectLock());
    int16_t* words = Entry();
    if (words == nullptr)
        return;
    // This test must come before the one for connection bits: -1 has all bits set and would pass
    // as a connection. The module's address stays in the entry, so the row keeps its module.
    if (inId < 0)
    {
        minSlider.setEnabled (false);
        maxSlider.setEnabled (false);
        words[kKind] = 0;
        words[kParameter] = -1;
        Recompute();
        PublishTuneKind();
        return;
    }
    // Choosing a target puts a short-form block into use; without this it would hold a target and
    // still be marked unused.
    if (VekProgramPreset* program = Program())
        if (uint8_t* record = program->GetStoredBlock (kAssignBlock))
            if (BlockHeader::GetForm (record) == 1)
            {
                // The short form's fourth word is its in-use mark (-1: unused).
                const int16_t inUse = 0;
                std::memcpy (record + 6, &inUse, 2);
            }
    minSlider.setEnabled (true);
    maxSlider.setEnabled (true);
    const juce::ScopedValueSetter<bool> guard (restoring, true);
    if ((inId & kConnectionItemBits) != 0)
    {
        // Reverses MakeConnectionId: 0x71220051 gives source block 5 pin 1 and destination block
        // 18 pin 2. The blocks are split into area, type and instance because the entry stores no
        // block numbers.
        const int id = inId & ~kConnectionItemBits;
        const int source = (id >> 4) & 0xFF, destination = (id >> 20) & 0xFF;
        words[kKind] = 2;
        words[kArea] = static_cast<int16_t> (GetModuleBlockLevel (source));
        words[kType] = static_cast<int16_t> (GetModuleBlockType (source));
        words[kInstance] = static_cast<int16_t> (GetModuleBlockInstance (source));
        words[kDestArea] = static_cast<int16_t> (GetModuleBlockLevel (destination));
        words[kDestType] = static_cast<int16_t> (GetModuleBlockType (destination));
        words[kDestInstance] = static_cast<int16_t> (GetModuleBlockInstance (destination));
        words[kMin] = static_cast<int16_t> (-kRawOne);
        words[kMax] = static_cast<int16_t> (kRawOne);
        words[kSourcePin] = static_cast<int16_t> (id & 0xF);
        words[kDestPin] = static_cast<int16_t> ((id >> 16) & 0xF);
        SetRanges (-1.0, 1.0, -1.0, 1.0, true, false);
    }
    else if (words[kType] == kTypeSampleOscillator && (inId == 13 || inId == 14))
    {
        words[kKind] = 1;
        words[kParameter] = static_cast<int16_t> (inId);
        // For these two targets the words are plain numbers, 0 to 5, not fractions of 16256. That
        // is why the sliders, which work in fractions, are hidden.
        words[kMin] = 0;
        words[kMax] = 5;
        minSlider.setVisible (false);
        maxSlider.setVisible (false);
    }
    else
    {
        words[kKind] = 1;
        words[kParameter] = static_cast<int16_t> (inId);
        words[kMin] = 0;
        words[kMax] = static_cast<int16_t> (kRawOne);
        SetRanges (0.0, 1.0, 0.0, 1.0, true, false);
    }
    Recompute();
    PublishTuneKind();
}

void VekParameterAssignSlide::sliderValueChanged (juce::Slider* inSlider)
{
    if (restoring || chunkManager == nullptr)
        return;
    const juce::ScopedLock lock (chunkManager->GetProjectLock());
    int16_t* words = Entry();
    if (words == nullptr)
        return;
    // The cast drops the fraction: 0.25 becomes 4064 and 0.333 becomes 5413. Slider values lie
    // within -1 to 1, so the result fits a 16-bit word.
    const int raw = static_cast<int> (inSlider->getValue() * kRawOne);
    if (inSlider == &minSlider)
        words[kMin] = static_cast<int16_t> (raw);
    else if (inSlider == &maxSlider)
        words[kMax] = static_cast<int16_t> (raw);
    // The knob's value display follows the entry's range.
    Recompute();
}

// Publishes whether the instrument's first assignable parameter acts as a pitch control: 2 for a
// sample pitch, 1 for an oscillator's coarse tuning, 0 for anything else. Other slots do not
// affect it and return at once.
void VekParameterAssignSlide::PublishTuneKind()
{
    if (slot != 0 || chunkManager == nullptr)
        return;
    auto pitchKind = [] (const std::array<int16_t, 15>& inWords) {
        if ((inWords[kType] == kTypeSamplePlayer && inWords[kParameter] == 5) || (inWords[kType] == kTypeSampleOscillator && inWords[kParameter] == 7))
            return 2;
        if (inWords[kType] == kTypeOscillator && inWords[kParameter] == 10)
            return 1;
        return 0;
    };
    int result = 0;
    {
        const juce::ScopedLock lock (chunkManager->GetProjectLock());
        int size = 0;
        const uint8_t* block = StoredBlock (kAssignBlock, size);
        auto read = [&] (int inEntry) {
            std::array<int16_t, 15> words {};
            // No slot in the offset: only slot 0 gets this far, and its entries are the first
            // four.
            const int offset = kFirstEntryByte + inEntry * kEntryWords * 2;
            if (block != nullptr && offset + kEntryWords * 2 <= size)
                std::memcpy (words.data(), block + offset, sizeof (words));
            return words;
        };
        // Entry 0 sets the result and the others can only cancel it. Coarse tuning in entry 0 with
        // a sample pitch in entry 1 stays 1; a filter cutoff in entry 1 makes it 0. Entries
        // without a target are ignored.
        result = pitchKind (read (0));
        for (int e = 1; e < 4; ++e)
        {
            const auto words = read (e);
            if (words[kKind] != 0 && pitchKind (words) == 0)
                result = 0;
        }
    }
    gui->SetValue (kParam_FirstTuneKind + instrument, static_cast<float> (result));
}

// Brings the row up to date after modules or connections changed. An entry that points at a
// connection is checked against the program's current connections; if its connection is gone, the
// row falls back to "None".
void VekParameterAssignSlide::HandleGuiMessage (int inType, ZuGuiMessage*)
{
    if (inType != kGraphChangedMessage)
        return;
    // Read before the rebuild, which clears the box and its selection.
    const int remembered = paramBox.getSelectedId();
    const auto words = ReadEntry();
    // Only a connection can vanish this way, so entries of other kinds count as found.
    bool found = true;
    if (words[kKind] == 2)
    {
        found = false;
        const int source = BlockOf (words[kArea], words[kType], words[kInstance]);
        const int destination = BlockOf (words[kDestArea], words[kDestType], words[kDestInstance]);
        if (const VekProgramPreset* program = programs != nullptr ? programs->GetProgramPreset (instrument + 1) : nullptr)
        {
            const ConnectionManager& manager = const_cast<VekProgramPreset*> (program)->GetConnectionManager();
            for (int c = 0; c < manager.GetConnectionCount() && ! found; ++c)
            {
                const Connection connection = manager.GetConnectionAt (c);
                found = connection.GetSourceBlock() == source && connection.GetDestinationBlock() == destination
                        && connection.GetSourcePin() == words[kSourcePin] && connection.GetDestinationPin() == words[kDestPin];
            }
        }
    }
    const int module = moduleBox.getSelectedId();
    {
        // The guard keeps FillTargetList from clearing the entry. It ends before the selection
        // below, so that choosing "None" gets through comboBoxChanged to SelectTarget and takes
        // the lost target out of the entry.
        const juce::ScopedValueSetter<bool> guard (restoring, true);
        FillTargetList (module >= 1 ? module - 1 : -1);
    }
    paramBox.setSelectedId (found ? remembered : -1, juce::sendNotificationSync);
}

void VekParameterAssignSlide::resized()
{
    // Module and target names are long ("Envelope 2", "Decay Level"):
    // their boxes are wide enough to read them.
    modeBox.setBounds (0, 0, 80, 20);
    moduleBox.setBounds (90, 0, 120, 20);
    paramBox.setBounds (220, 0, 120, 20);
    minSlider.setBounds (350, 0, 60, 20);
    maxSlider.setBounds (420, 0, 60, 20);
}

//==============================================================================
VekParameterAssignPanel::VekParameterAssignPanel (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager,
                                                  ProgramImageSection* inPrograms, int inInstrument, int inSlot)
    : gui (inGui), instrument (static_cast<uint8_t> (inInstrument)), slot (static_cast<uint8_t> (inSlot))
{
    setName ("Assign Instrument " + juce::String (inInstrument + 1) + " Parameter " + juce::String (inSlot + 1));
    const float unit = gui->GetParameter (MacroDisplayParameter (instrument, slot));
    // The parameter's value is the row number itself, so 2.0 marks the third row. A value that is
    // not finite falls back to the first row, and one past 3 leaves all four buttons off.
    const int shownRow = std::isfinite (unit) ? static_cast<int> (unit) : 0;
    for (int r = 0; r < 4; ++r)
    {
        auto& button = unitButtons[static_cast<size_t> (r)];
        button = std::make_unique<juce::TextButton> ("Unit");
        button->setClickingTogglesState (true);
        // The radio group keeps at most one of the four buttons on.
        button->setRadioGroupId (1);
        // The entry the knob's value follows stands out from the other three.
        button->setColour (juce::TextButton::buttonOnColourId, PaletteColour (Palette::assignKeyOnColourId));
        button->setColour (juce::TextButton::textColourOnId, PaletteColour (Palette::darkInkColourId));
        button->addListener (this);
        addAndMakeVisible (*button);
        if (r == shownRow)
            button->setToggleState (true, juce::dontSendNotification);
        auto& slide = slides[static_cast<size_t> (r)];
        slide = std::make_unique<VekParameterAssignSlide> (gui, inChunkManager, inPrograms, instrument, slot, r);
        addAndMakeVisible (*slide);
    }
    // Must follow the loop: setting the size calls resized, which uses all four buttons and rows.
    setSize (580, 200);
}

VekParameterAssignPanel::~VekParameterAssignPanel()
{
    for (auto& button : unitButtons)
        button->removeListener (this);
}

void VekParameterAssignPanel::paint (juce::Graphics& g) { g.fillAll (PaletteColour (Palette::navyPanelColourId)); }

void VekParameterAssignPanel::resized()
{
    // At the initial height of 200 each row gets (200 - 20) / 4 = 45 pixels, so the rows start at
    // 10, 55, 100 and 145 and the buttons are 25 high.
    const int d = (getHeight() - 20) / 4;
    for (int r = 0; r < 4; ++r)
    {
        const int y = 10 + r * d;
        unitButtons[static_cast<size_t> (r)]->setBounds (10, y, 60, juce::jmax (0, d - 20));
        slides[static_cast<size_t> (r)]->setBounds (80, y, getWidth(), d);
    }
}

void VekParameterAssignPanel::buttonClicked (juce::Button* inButton)
{
    // Only the button that is now on stores its row number; one that the radio group switches off
    // must not write its own.
    for (int r = 0; r < 4; ++r)
        if (inButton == unitButtons[static_cast<size_t> (r)].get() && inButton->getToggleState())
            gui->SetValue (MacroDisplayParameter (instrument, slot), static_cast<float> (r));
}

//==============================================================================
namespace {
// The list behind FindOrCreate and CloseAll. Windows enter it at the end of their constructor and
// leave it in their destructor, so it holds no pointer to a deleted window.
juce::Array<VekIntrumentParamAssignWindow*>& OpenWindows()
{
    static juce::Array<VekIntrumentParamAssignWindow*> windows;
    return windows;
}
} // namespace

VekIntrumentParamAssignWindow::VekIntrumentParamAssignWindow (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager,
                                                              ProgramImageSection* inPrograms, int inInstrument, int inSlot)
    : juce::DocumentWindow ("", PaletteColour (Palette::navyPanelColourId), juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      instrument (static_cast<uint8_t> (inInstrument)),
      slot (static_cast<uint8_t> (inSlot))
{
    panel = new VekParameterAssignPanel (inGui, inChunkManager, inPrograms, inInstrument, inSlot);
    setName (panel->getName());
    setUsingNativeTitleBar (false);
    // The designer plays and turns the knobs in the host's window while the
    // window is open: a click there must not bury it behind the host's.
    setAlwaysOnTop (true);
    addToDesktop();
    // The window owns the panel from here on and, through the second argument, takes its size from
    // it. The panel must therefore have its size already.
    setContentOwned (panel, true);
    centreWithSize (panel->getWidth(), getHeight());
    setVisible (true);
    OpenWindows().add (this);
}

VekIntrumentParamAssignWindow::~VekIntrumentParamAssignWindow()
{
    // Leaves the list first, so the window can no longer be found while its content is being
    // deleted.
    OpenWindows().removeAllInstancesOf (this);
    clearContentComponent();
}

// Keeps to one window per instrument and slot: an open one is returned as it is, and the other
// arguments are then ignored. A new one needs a GUI, an instrument of 0-15 and a slot of 0-5,
// otherwise the result is null. The window lives until its close button or CloseAll deletes it.
VekIntrumentParamAssignWindow* VekIntrumentParamAssignWindow::FindOrCreate (ZuGuiInterface* inGui, VekPresetChunkManager* inChunkManager,
                                                                            ProgramImageSection* inPrograms, int inInstrument,
                                                                            int inSlot)
{
    auto& windows = OpenWindows();
    for (int i = windows.size(); --i >= 0;)
        if (windows[i]->instrument == static_cast<uint8_t> (inInstrument) && windows[i]->slot == static_cast<uint8_t> (inSlot))
            return windows[i];
    if (inGui == nullptr || inInstrument < 0 || inInstrument > 15 || inSlot < 0 || inSlot > 5)
        return nullptr;
    return new VekIntrumentParamAssignWindow (inGui, inChunkManager, inPrograms, inInstrument, inSlot);
}

void VekIntrumentParamAssignWindow::CloseAll()
{
    auto& windows = OpenWindows();
    // Each destructor takes its window out of the list, which is what ends the loop; stepping an
    // index over the shrinking list would skip windows.
    while (! windows.isEmpty())
        delete windows.getLast();
}

int VekIntrumentParamAssignWindow::GetOpenCount() { return OpenWindows().size(); }
// JUCE's array returns a null pointer for an index outside the list.
VekIntrumentParamAssignWindow* VekIntrumentParamAssignWindow::GetOpen (int inIndex) { return OpenWindows()[inIndex]; }

void VekIntrumentParamAssignWindow::closeButtonPressed()
{
    // Deleted after the click has been handled.
    juce::Component::SafePointer<VekIntrumentParamAssignWindow> self (this);
    // CloseAll may delete the window before this callback runs; the safe pointer is then null and
    // nothing is deleted twice.
    juce::MessageManager::callAsync ([self] {
        if (self != nullptr)
            delete self.getComponent();
    });
}

} // namespace CORVANE_ZELKO_NUVO

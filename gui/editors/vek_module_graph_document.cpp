// The module-graph editor's model: the pin kinds, which output may feed which
// input, the pins each module shows and the node list.

#include "gui/editors/vek_module_graph_editor.h"
#include "gui/toolkit/vek_look_and_feels.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/connection.h"
#include "store/engine_memory_access.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "gui/toolkit/palette.h"

#include <algorithm>
#include <array>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Models the module graph for the editor: what pins a block shows, which pins may be joined and
// where the nodes sit. Pin counts and kinds follow from the block's module type, partly through
// the registry and partly through the tables here, and a few pins are hidden or renumbered between
// display and engine. PresetGraph owns its nodes but not the connections, which it looks up in the
// program through the command layer on each call.
constexpr int kKeyboardType = 2, kVcaType = 7, kRingModType = 13;
constexpr int kKeyboardHiddenOutputs = 7, kRingModHiddenInputs = 3;
constexpr int kKeyboardGateDisplayPin = 2, kKeyboardGateEnginePin = 5;

// Rows: output kinds 0-5; columns: input kinds 0-6.
constexpr std::array<std::array<uint8_t, 7>, 6> kPinKindCompatibility { {
    { 1, 0, 0, 1, 1, 1, 0 }, // Env Modulation
    { 0, 0, 1, 1, 1, 0, 0 }, // Audio
    { 0, 0, 0, 1, 1, 1, 0 }, // Medium Modulation
    { 0, 0, 0, 1, 1, 1, 0 }, // Slow Modulation
    { 0, 1, 0, 0, 0, 0, 0 }, // Trig
    { 0, 0, 0, 0, 0, 0, 1 }, // Sync
} };

// The index is the kind number, and the input and output lists differ in order: Audio is input
// kind 2 but output kind 1. The colour tables below follow the order of their names.
const char* const kInputKindNames[7] = { "Env Modulation", "Trig", "Audio", "Fast Modulation",
                                         "Medium Modulation", "Slow Modulation", "Sync" };
const char* const kOutputKindNames[6] = { "Env Modulation", "Audio", "Medium Modulation", "Slow Modulation", "Trig", "Sync" };
const juce::uint32 kInputKindColours[7] = {
    Palette::Argb (Palette::acceptColourId), Palette::Argb (Palette::cautionColourId),
    Palette::Argb (Palette::warningColourId), Palette::Argb (Palette::pinSignalColourId),
    Palette::Argb (Palette::pinSignalColourId), Palette::Argb (Palette::pinSignalColourId),
    Palette::Argb (Palette::pinOtherColourId) };
const juce::uint32 kOutputKindColours[6] = {
    Palette::Argb (Palette::acceptColourId), Palette::Argb (Palette::warningColourId),
    Palette::Argb (Palette::pinSignalColourId), Palette::Argb (Palette::pinSignalColourId),
    Palette::Argb (Palette::cautionColourId), Palette::Argb (Palette::pinOtherColourId) };

struct InputKindRow
{
    int type;
    // An initializer_list only points at its numbers; they last here because the table is static.
    std::initializer_list<int> kinds;
};

// Input kinds per module type (the output kinds come with the type registry).
const InputKindRow kInputKinds[] = {
    { 3, { 3, 5, 5, 6 } },          { 4, { 2, 4, 5, 5 } },       { 6, { 1, 5, 5, 5, 5, 5 } },
    { 7, { 2, 0, 5, 5 } },          { 8, { 1, 5, 5, 5 } },       { 9, { 2, 2, 2, 2, 2, 5 } },
    { 13, { 1, 2, 2 } },            { 14, { 2, 5, 5 } },         { 73, { 5, 5 } },
    { 74, { 2, 2, 4, 5, 5 } },      { 75, { 1, 3, 5, 5 } },      { 82, { 2, 4, 5 } },
    { 83, { 2, 5, 5, 5, 5 } },      { 104, { 1, 3, 5 } },
};

} // namespace

bool ArePinKindsCompatible (int inOutputKind, int inInputKind)
{
    if (inOutputKind < 0 || inOutputKind > 5 || inInputKind < 0 || inInputKind > 6)
        return false;
    // The output kind picks the row. A Trig output, kind 4, has its single 1 in column 1, so it
    // can feed only a Trig input. The -1 that GetGraphInputPinKind gives for an unknown pin was
    // refused above.
    return kPinKindCompatibility[static_cast<size_t> (inOutputKind)][static_cast<size_t> (inInputKind)] == 1;
}

// An unknown kind still sets valid, with an empty name and a transparent colour, so valid does not
// mean the kind is known.
void PinKindInfo::Set (int inKind, bool inInput)
{
    kind = inKind;
    input = inInput;
    valid = true;
    const int count = inInput ? 7 : 6;
    if (inKind >= 0 && inKind < count)
    {
        name = inInput ? kInputKindNames[inKind] : kOutputKindNames[inKind];
        colour = juce::Colour (inInput ? kInputKindColours[inKind] : kOutputKindColours[inKind]);
    }
    else
    {
        name = {};
        colour = juce::Colours::transparentBlack;
    }
}

int GetGraphInputPinCount (int inBlock)
{
    const int type = GetModuleBlockType (inBlock);
    const int count = GetModuleInputPinCount (type);
    // Lowering the count hides the highest-numbered pins, so those still shown keep their numbers.
    return std::max (0, type == kRingModType ? count - kRingModHiddenInputs : count);
}

int GetGraphOutputPinCount (int inBlock)
{
    const int type = GetModuleBlockType (inBlock);
    if (type == kVcaType)
        return 0;
    const int count = GetModuleOutputPinCount (type);
    return std::max (0, type == kKeyboardType ? count - kKeyboardHiddenOutputs : count);
}

// The position in the row is the pin number: type 8, pin 0 is kind 1, Trig. A pin past the row and
// a type without a row both give -1.
int GetGraphInputPinKind (int inBlock, int inPin)
{
    const int type = GetModuleBlockType (inBlock);
    for (const auto& row : kInputKinds)
        if (row.type == type)
            return inPin >= 0 && inPin < static_cast<int> (row.kinds.size()) ? row.kinds.begin()[inPin] : -1;
    return -1;
}

bool IsGraphInputIgnored (int inBlock, int inPin)
{
    // The sample player gathers its "AM" input and plays on unchanged: a
    // connection there would do nothing, so none is made.
    constexpr int kSamplePlayerType = 104, kSamplePlayerAmPin = 2;
    // The pin still has a kind in the table, so a kind check alone does not rule it out; this has
    // to be asked as well.
    return GetModuleBlockType (inBlock) == kSamplePlayerType && inPin == kSamplePlayerAmPin;
}

// The Keyboard's display pin 2 stands for engine pin 5, and other numbers pass unchanged.
// GetGraphOutputDisplayPin turns it back, so the two must change together.
int GetGraphOutputEnginePin (int inBlock, int inDisplayPin)
{
    if (GetModuleBlockType (inBlock) == kKeyboardType && inDisplayPin == kKeyboardGateDisplayPin)
        return kKeyboardGateEnginePin;
    return inDisplayPin;
}

int GetGraphOutputDisplayPin (int inBlock, int inEnginePin)
{
    if (GetModuleBlockType (inBlock) == kKeyboardType && inEnginePin == kKeyboardGateEnginePin)
        return kKeyboardGateDisplayPin;
    return inEnginePin;
}

int GetGraphOutputPinKind (int inBlock, int inDisplayPin)
{
    // The kind is the engine pin's, so the Keyboard's gate keeps its own.
    return GetModuleOutputPinKind (GetModuleBlockType (inBlock), GetGraphOutputEnginePin (inBlock, inDisplayPin));
}

ModuleNodeInfo ModuleNodeInfo::ForBlock (int inBlock, int inInUseMark)
{
    ModuleNodeInfo info;
    info.name = GetBlockDisplayName (inBlock);
    info.block = inBlock;
    info.inUseMark = inInUseMark;
    info.inputs = GetGraphInputPinCount (inBlock);
    info.outputs = GetGraphOutputPinCount (inBlock);
    return info;
}

bool PresetGraph::CreateModuleNode (const ModuleNodeInfo& inInfo, double inX, double inY)
{
    if (inInfo.block < 0)
    {
        ShowAlertOk (static_cast<int> (juce::MessageBoxIconType::WarningIcon), "Couldn't create filter", {});
        return false;
    }
    // Nodes live on the heap, so pointers handed out stay valid while the list grows, until the
    // node is removed. A second node for the same block is not refused here.
    auto node = std::make_unique<PresetGraphNode>();
    node->info = inInfo;
    node->x = inX;
    node->y = inY;
    nodes.push_back (std::move (node));
    return true;
}

PresetGraphNode* PresetGraph::GetNodeForBlock (int inBlock)
{
    // Searches from the newest, so if a block was added twice the later node wins; RemoveNode
    // takes out both.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if ((*it)->info.block == inBlock)
            return it->get();
    return nullptr;
}

PresetGraphNode* PresetGraph::GetNodeAt (int inIndex)
{
    return inIndex >= 0 && inIndex < GetNodeCount() ? nodes[static_cast<size_t> (inIndex)].get() : nullptr;
}

void PresetGraph::RemoveNode (int inBlock)
{
    nodes.erase (std::remove_if (nodes.begin(), nodes.end(), [inBlock] (const auto& n) { return n->info.block == inBlock; }),
                 nodes.end());
}

void PresetGraph::SetNodePosition (int inBlock, double inX, double inY)
{
    if (auto* node = GetNodeForBlock (inBlock))
    {
        // Positions are held to fractions from 0 to 1, so 1.2 is stored as 1.0. CreateModuleNode
        // stores what it is given.
        node->x = juce::jlimit (0.0, 1.0, inX);
        node->y = juce::jlimit (0.0, 1.0, inY);
    }
}

VekProgramPreset* PresetGraph::GetProgram() const
{
    // Looked up afresh on each call and null when there is no program section, so callers have to
    // test the result.
    VekProgramSection* programs = commands.GetProgramSection();
    return programs != nullptr ? programs->GetProgram (programNumber) : nullptr;
}

int PresetGraph::GetConnectionCount() const
{
    const VekProgramPreset* program = GetProgram();
    // The cap also limits FindConnection, which does not look past kMaxConnections entries.
    return program != nullptr ? std::min (program->GetConnectionManager().GetConnectionCount(), kMaxConnections) : 0;
}

int PresetGraph::FindConnection (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin) const
{
    const VekProgramPreset* program = GetProgram();
    if (program == nullptr)
        return -1;
    const ConnectionManager& list = program->GetConnectionManager();
    for (int i = 0; i < GetConnectionCount(); ++i)
    {
        const Connection& c = list.GetConnections()[i];
        // All four values have to match. The index fits the list as it stands and may go stale
        // once connections change.
        if (c.GetSourceBlock() == inSourceBlock && c.GetSourcePin() == inSourcePin && c.GetDestinationBlock() == inDestinationBlock
            && c.GetDestinationPin() == inDestinationPin)
            return i;
    }
    return -1;
}

} // namespace CORVANE_ZELKO_NUVO

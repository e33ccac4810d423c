// The module-graph canvas: boxes and connectors brought in line with the
// program, and the edits (add, remove, move, connect) sent to the command
// layer as they happen.

#include "gui/editors/vek_module_graph_editor.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/connection.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "store/engine_memory_access.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Keeps a canvas of module boxes and connectors in step with one instrument's program. An edit
// changes the program through graph.commands and the node list through graph, then
// UpdateComponents compares the child components with both, deletes what has gone and creates what
// is lacking. Choosing an instrument takes the longer path through RebuildFromProgram, which
// empties the canvas and the node list and fills them from the program. A connector drag runs from
// StartConnectorDrag or LiftConnection through MoveConnectorDrag to FinishConnectorDrag, sharing
// draggedConnector and the lifted values. The document component and window at the end hold the
// canvas, its viewport and the navigator.
constexpr int kInUseWord = 3;
// Menu ids are the block number plus this base, so block 0 gets id 100 and stays distinct from 0,
// which JUCE returns for a dismissed menu.
constexpr int kMenuBlockBase = 100;
constexpr int kStackedPosition = 100;
constexpr int kNavigatorSize = 128;
} // namespace

GraphEditorPanel::GraphEditorPanel (PresetGraph& inGraph, ModulesListComponent& inPalette) : graph (inGraph), palette (inPalette)
{
    setSize (kGraphPanelWidth, kGraphPanelHeight);
    // An opaque component must cover its whole area when painting; the fillAll in paint keeps that
    // promise.
    setOpaque (true);
}

GraphEditorPanel::~GraphEditorPanel()
{
    // The dragged connector is also a child of the panel. It has to go first, or deleteAllChildren
    // would delete it and the unique_ptr would then delete it a second time. The other children
    // come from plain new and belong to the panel.
    draggedConnector.reset();
    deleteAllChildren();
}

void GraphEditorPanel::SetInstrument (int inIndex)
{
    // An index outside 0-15 is clamped, so 20 selects instrument 15 and program number 16. The
    // number must be set before the rebuild, which edits the program under it.
    instrument = juce::jlimit (0, 15, inIndex);
    graph.programNumber = instrument + 1;
    RebuildFromProgram();
}

// Adds a node for a block the program holds. The in-use word must be readable and not negative; 0
// counts as in use, and is the mark the module menu gives a new module. Pixels become fractions of
// the canvas: 400, 300 on 1600 x 1200 gives 0.25, 0.25. The block leaves the free list only if the
// node was made.
void GraphEditorPanel::CreateNodeFromProgram (int inBlock, int inX, int inY)
{
    const VekProgramPreset* program = graph.GetProgram();
    int16_t inUse = -1;
    if (program == nullptr || program->GetStoredBlock (inBlock) == nullptr || ! program->GetStoredWord (inBlock, kInUseWord, &inUse)
        || inUse < 0)
        return;
    if (graph.CreateModuleNode (ModuleNodeInfo::ForBlock (inBlock, inUse), inX / double (kGraphPanelWidth),
                                inY / double (kGraphPanelHeight)))
        palette.SetBlockUsed (inBlock, true);
}

// Discards boxes, connectors and nodes, then builds them again from the program. Without a program
// the canvas stays empty with all 46 blocks marked free.
void GraphEditorPanel::RebuildFromProgram()
{
    draggedConnector.reset();
    ConnectionWindow::CloseAll();
    for (auto* connector : GetConnectors())
        delete connector;
    // Deleting a component takes it out of its parent's child list, so the walk runs from the end
    // to keep the remaining indices valid.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<ModuleComponent*> (getChildComponent (i)))
        {
            palette.SetBlockUsed (box->info.block, false);
            ModuleWindow::CloseForBlock (box->info.block);
            graph.RemoveNode (box->info.block);
            delete box;
        }
    graph.Clear();
    for (int b = 0; b < kGraphBlockCount; ++b)
        palette.SetBlockUsed (b, false);
    VekProgramPreset* program = graph.GetProgram();
    if (program == nullptr)
        return;
    for (int b = 0; b < kGraphBlockCount; ++b)
    {
        int x = -1, y = -1;
        // Both coordinates start at -1, so a block for which no position is written fails the test
        // below and gets no node here.
        program->GetNodePosition (b, &x, &y);
        if (x >= 0 && y >= 0)
            CreateNodeFromProgram (b, x, y);
    }
    // A block can be connected without having a stored position. It gets a node at 100, 100, where
    // several such modules lie on top of each other until moved. Blocks from 46 up have no box and
    // are passed over.
    const ConnectionManager& list = program->GetConnectionManager();
    for (int i = 0; i < graph.GetConnectionCount(); ++i)
    {
        const Connection& c = list.GetConnections()[i];
        for (int block : { c.GetSourceBlock(), c.GetDestinationBlock() })
            if (block < kGraphBlockCount && graph.GetNodeForBlock (block) == nullptr)
                CreateNodeFromProgram (block, kStackedPosition, kStackedPosition);
    }
    // The boxes must exist before the positions are written, because the stored values are read
    // from each box's right and bottom edges.
    UpdateComponents();
    // Positions go back into the program, so modules placed for their
    // connections keep their place next time.
    if (VekProgramSection* programs = graph.commands.GetProgramSection())
        if (VekProgramPreset* edited = programs->EditProgram (graph.programNumber))
        {
            edited->ClearNodes();
            for (int i = graph.GetNodeCount(); --i >= 0;)
                if (auto* box = FindModuleComponent (graph.GetNodeAt (i)->info.block))
                    edited->SetNodePosition (box->info.block, box->getRight(), box->getBottom());
        }
}

// Brings the children in line in four passes: update boxes, drop or refresh connectors, make boxes
// for nodes without one, make connectors for connections without one. Boxes come before new
// connectors so that both ends are on the canvas when a connector is given its ends. Running it
// again with nothing changed adds nothing.
void GraphEditorPanel::UpdateComponents()
{
    // Counting down keeps the lower indices valid when Update deletes the box at the current one.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<ModuleComponent*> (getChildComponent (i)))
            box->Update(); // may delete the box
    // GetConnectors returns a separate vector, so deleting a connector here does not disturb the
    // loop.
    for (auto* connector : GetConnectors())
    {
        if (graph.FindConnection (connector->sourceBlock, connector->sourcePin, connector->destinationBlock,
                                  connector->destinationPin)
            >= 0)
            connector->Refresh();
        else
        {
            // The connection window keeps a reference to its connector, so it is closed before the
            // connector is deleted.
            ConnectionWindow::CloseForKey (connector->key);
            delete connector;
        }
    }
    for (int i = graph.GetNodeCount(); --i >= 0;)
    {
        const ModuleNodeInfo& info = graph.GetNodeAt (i)->info;
        if (FindModuleComponent (info.block) != nullptr)
            continue;
        auto* box = new ModuleComponent (*this, info);
        addAndMakeVisible (box);
        box->Update();
    }
    const VekProgramPreset* program = graph.GetProgram();
    if (graph.GetNodeCount() > 0 && program != nullptr)
    {
        const ConnectionManager& list = program->GetConnectionManager();
        for (int i = graph.GetConnectionCount(); --i >= 0;)
        {
            const Connection& c = list.GetConnections()[i];
            const int s = c.GetSourceBlock(), d = c.GetDestinationBlock();
            if (FindConnector (s, c.GetSourcePin(), d, c.GetDestinationPin()) != nullptr)
                continue;
            PresetGraphNode* sourceNode = graph.GetNodeForBlock (s);
            PresetGraphNode* destinationNode = graph.GetNodeForBlock (d);
            // A connection with an end that has no node is left undrawn; it stays in the program.
            if (sourceNode == nullptr || destinationNode == nullptr)
                continue;
            auto* connector = new ConnectorComponent (*this);
            addAndMakeVisible (connector);
            const char* out = GetModuleOutputPinName (GetModuleBlockType (s), c.GetSourcePin());
            const char* in = GetModuleInputPinName (GetModuleBlockType (d), c.GetDestinationPin());
            connector->setTooltip (sourceNode->info.name + " " + juce::String (out != nullptr ? out : "") + " to "
                                   + destinationNode->info.name + " " + juce::String (in != nullptr ? in : ""));
            // A connector takes its kind from the source pin, hence false for input. The drag code
            // does the same when it snaps to an output.
            connector->kind.Set (c.GetSourcePinKind(), false);
            connector->key = c.GetKey();
            connector->SetEnds (s, c.GetSourcePin(), d, c.GetDestinationPin());
        }
    }
    // Viewport::resized works out the visible area and scroll bars again. Nothing is done while
    // the panel is outside a viewport.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        viewport->resized();
}

// Takes canvas pixels and refuses once 20 nodes exist. The menu stops offering modules earlier, at
// 19 nodes, so the two limits are separate checks.
bool GraphEditorPanel::AddModule (const ModuleNodeInfo& inInfo, int inX, int inY)
{
    if (graph.GetNodeCount() >= kGraphMaxNodes)
        return false;
    graph.commands.AddModuleNode (graph.programNumber, inInfo.block, inInfo.inUseMark, inX, inY);
    if (! graph.CreateModuleNode (inInfo, inX / double (kGraphPanelWidth), inY / double (kGraphPanelHeight)))
        return false;
    palette.SetBlockUsed (inInfo.block, true);
    UpdateComponents();
    return true;
}

// The connections go first, because DisconnectModule finds them through the connectors still on
// the canvas. With the node removed, the closing UpdateComponents brings the boxes in line.
void GraphEditorPanel::RemoveModule (int inBlock)
{
    DisconnectModule (inBlock);
    palette.SetBlockUsed (inBlock, false);
    ModuleWindow::CloseForBlock (inBlock);
    graph.RemoveNode (inBlock);
    graph.commands.RemoveModuleNode (graph.programNumber, inBlock, 0);
    UpdateComponents();
}

// The loop reads the ends from the connectors while they still exist; UpdateComponents deletes
// them afterwards, once their connections are no longer found.
void GraphEditorPanel::DisconnectModule (int inBlock)
{
    auto connectors = GetConnectors();
    for (auto it = connectors.rbegin(); it != connectors.rend(); ++it)
        if ((*it)->sourceBlock == inBlock || (*it)->destinationBlock == inBlock)
            RemoveConnection ((*it)->sourceBlock, (*it)->sourcePin, (*it)->destinationBlock, (*it)->destinationPin);
    UpdateComponents();
}

// Takes engine pins. The connector is needed just for the key of its window; when none is found,
// the command is still sent. The connector itself is left for the caller or a later
// UpdateComponents.
void GraphEditorPanel::RemoveConnection (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin)
{
    if (auto* connector = FindConnector (inSourceBlock, inSourcePin, inDestinationBlock, inDestinationPin))
        ConnectionWindow::CloseForKey (connector->key);
    graph.commands.RemoveConnection (graph.programNumber, inSourceBlock, inSourcePin, inDestinationBlock, inDestinationPin);
    PostConnectionsChanged();
}

void GraphEditorPanel::PostConnectionsChanged()
{
    graph.gui.PostGuiMessage (kGuiMessage_CONNECTIONS_CHANGED, new ZuGuiMessage (0, 0), false);
}

// Takes the box's right and bottom edges in pixels, the same convention RebuildFromProgram stores.
// A block without a box is ignored.
void GraphEditorPanel::StoreModulePosition (int inBlock, int inX, int inY)
{
    if (FindModuleComponent (inBlock) == nullptr)
        return;
    if (VekProgramSection* programs = graph.commands.GetProgramSection())
        if (VekProgramPreset* program = programs->EditProgram (graph.programNumber))
            program->SetNodePosition (inBlock, inX, inY);
}

// Takes the display pin of the source, unlike the connection commands, which take engine pins.
// Both boxes must exist, the kinds must match and the input must not be an ignored one.
bool GraphEditorPanel::CanConnect (int inSourceBlock, int inSourceDisplayPin, int inDestinationBlock, int inDestinationPin) const
{
    ModuleComponent* source = FindModuleComponent (inSourceBlock);
    ModuleComponent* destination = FindModuleComponent (inDestinationBlock);
    if (source == nullptr || destination == nullptr)
        return false;
    const int inKind = destination->GetInputPinKind (inDestinationPin);
    const int outKind = source->GetOutputPinKind (inSourceDisplayPin);
    if (! ArePinKindsCompatible (outKind, inKind) || IsGraphInputIgnored (inDestinationBlock, inDestinationPin))
        return false;
    // The stored entries carry engine pins: compare the engine pin of the
    // source, not its place on the box.
    const int sourceEnginePin = GetGraphOutputEnginePin (inSourceBlock, inSourceDisplayPin);
    const VekProgramPreset* program = graph.GetProgram();
    if (program == nullptr)
        return false;
    const ConnectionManager& list = program->GetConnectionManager();
    for (int i = 0; i < graph.GetConnectionCount(); ++i)
    {
        const Connection& c = list.GetConnections()[i];
        // An entry with the same four ends refuses the connection. For an Audio input (kind 2) the
        // source block is not compared, so an entry from another block's output with the same
        // engine pin number refuses it too.
        if (c.GetSourcePin() == sourceEnginePin && c.GetDestinationPin() == inDestinationPin
            && c.GetDestinationBlock() == inDestinationBlock && (inKind == 2 || c.GetSourceBlock() == inSourceBlock))
            return false;
    }
    return true;
}

// Starts a drag with one end fixed and the other given as block -1. An existing connector is
// handed over: it leaves the child list, draggedConnector takes ownership, and it is added again
// in front. From then on GetConnectors skips it.
void GraphEditorPanel::StartConnectorDrag (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin,
                                           const juce::MouseEvent& e, ConnectorComponent* inExisting)
{
    draggedConnector.reset();
    if (inExisting != nullptr)
    {
        removeChildComponent (inExisting);
        draggedConnector.reset (inExisting);
    }
    else
        draggedConnector = std::make_unique<ConnectorComponent> (*this);
    draggedConnector->SetEnds (inSourceBlock, inSourcePin, inDestinationBlock, inDestinationPin);
    addAndMakeVisible (*draggedConnector);
    draggedConnector->toFront (false);
    MoveConnectorDrag (e);
}

void GraphEditorPanel::MoveConnectorDrag (const juce::MouseEvent& e)
{
    if (draggedConnector == nullptr)
        return;
    auto& c = *draggedConnector;
    const juce::Point<int> at = e.getEventRelativeTo (this).getPosition();
    c.setTooltip ({});
    juce::Point<float> point = at.toFloat();
    if (PinComponent* pin = FindPinAt (at))
    {
        // A new connector has no kind yet and takes that of the first pin found under the cursor.
        if (! c.kind.valid)
            c.kind.Set (pin->kind.kind, pin->kind.input);
        // The connector stores engine pins but CanConnect wants the display pin, so the source pin
        // is translated: on the Keyboard engine pin 5 becomes display pin 2.
        int s = c.sourceBlock, sp = GetGraphOutputDisplayPin (c.sourceBlock, c.sourcePin), d = c.destinationBlock,
            dp = c.destinationPin;
        const bool freeSource = c.sourceBlock < 0;
        if (freeSource && ! pin->input)
            s = pin->block, sp = pin->index;
        else if (! freeSource && c.destinationBlock < 0 && pin->input)
            d = pin->block, dp = pin->index;
        // If the pin is on the wrong side, neither block has changed and the end just follows the
        // cursor.
        if ((s != c.sourceBlock || d != c.destinationBlock) && CanConnect (s, sp, d, dp))
        {
            auto* box = FindModuleComponent (pin->block);
            // Pin coordinates are relative to the box, so the box position is added. The end snaps
            // 10 pixels inside the pin's outer edge: with a box at x 200, an output pin whose
            // right edge is 100 gives 290, and an input pin at 0 gives 210.
            const int y = box->getY() + pin->getY() + pin->getHeight() / 2;
            if (freeSource)
            {
                point = { float (box->getX() + pin->getRight() - 10), float (y) };
                c.kind.Set (pin->kind.kind, false);
            }
            else
                point = { float (box->getX() + pin->getX() + 10), float (y) };
            c.setTooltip (pin->getTooltip());
        }
    }
    if (c.sourceBlock < 0)
        c.SetStartPoint (point);
    else
        c.SetEndPoint (point);
}

void GraphEditorPanel::FinishConnectorDrag (const juce::MouseEvent& e)
{
    if (draggedConnector == nullptr)
        return;
    int s = draggedConnector->sourceBlock, sp = draggedConnector->sourcePin, d = draggedConnector->destinationBlock,
        dp = draggedConnector->destinationPin;
    const int lifted[4] = { liftedEnds[0], liftedEnds[1], liftedEnds[2], liftedEnds[3] };
    // Cleared before any edit, so a later drag that starts from a bare pin has nothing to put
    // back. The block numbers alone mark a lifted connection, so the pins can stay as they are.
    liftedEnds[0] = liftedEnds[2] = -1;
    // The event may come from the dragged connector itself: read it first.
    const juce::Point<int> at = e.getEventRelativeTo (this).getPosition();
    draggedConnector.reset();
    bool made = false;
    if (PinComponent* pin = FindPinAt (at))
    {
        bool fits = true;
        if (s < 0)
        {
            fits = ! pin->input;
            s = pin->block;
            // Converted at once, since the command stores engine pins; CanConnect below gets the
            // display pin back.
            sp = GetGraphOutputEnginePin (pin->block, pin->index);
        }
        else if (d < 0)
        {
            fits = pin->input;
            d = pin->block;
            dp = pin->index;
        }
        if (fits && CanConnect (s, GetGraphOutputDisplayPin (s, sp), d, dp))
        {
            made = graph.commands.AddConnection (graph.programNumber, s, sp, d, dp) >= 0;
            UpdateComponents();
            PostConnectionsChanged();
        }
    }
    // A connection lifted off its pins and dropped where it cannot go is put
    // back as it was, with its amount and polarity.
    if (! made && lifted[0] >= 0)
    {
        graph.commands.AddConnection (graph.programNumber, lifted[0], lifted[1], lifted[2], lifted[3]);
        // The connection was added anew, so its key is read from the new entry before amount and
        // polarity are set through it.
        const int index = graph.FindConnection (lifted[0], lifted[1], lifted[2], lifted[3]);
        if (index >= 0)
        {
            const uint32_t key = graph.GetProgram()->GetConnectionManager().GetConnections()[index].GetKey();
            graph.commands.SetConnectionAmount (graph.programNumber, key, liftedAmount);
            graph.commands.SetConnectionPolarity (graph.programNumber, key, liftedPolarity);
        }
        UpdateComponents();
        PostConnectionsChanged();
    }
}

// Order matters here. Amount and polarity are read while the entry is still in the program, and
// the ends are copied because StartConnectorDrag overwrites those of this same connector.
// RemoveConnection comes before the drag starts, as FindConnector would no longer find the
// connector and its window would stay open.
void GraphEditorPanel::LiftConnection (ConnectorComponent& inConnector, const juce::MouseEvent& e, bool inFreeSource)
{
    const int index = graph.FindConnection (inConnector.sourceBlock, inConnector.sourcePin, inConnector.destinationBlock,
                                            inConnector.destinationPin);
    if (index >= 0)
    {
        const Connection& c = graph.GetProgram()->GetConnectionManager().GetConnections()[index];
        liftedAmount = c.GetAmount();
        liftedPolarity = c.GetPolarity();
    }
    const int ends[4] = { inConnector.sourceBlock, inConnector.sourcePin, inConnector.destinationBlock, inConnector.destinationPin };
    RemoveConnection (ends[0], ends[1], ends[2], ends[3]);
    if (inFreeSource)
        StartConnectorDrag (-1, 0, ends[2], ends[3], e, &inConnector);
    else
        StartConnectorDrag (ends[0], ends[1], -1, 0, e, &inConnector);
    for (int i = 0; i < 4; ++i)
        liftedEnds[i] = ends[i];
}

ModuleComponent* GraphEditorPanel::FindModuleComponent (int inBlock) const
{
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<ModuleComponent*> (child); box != nullptr && box->info.block == inBlock)
            return box;
    return nullptr;
}

// Searches the boxes from front to back instead of asking the panel, because the dragged connector
// lies in front under the cursor. The point is moved into box coordinates: 250, 340 over a box at
// 200, 300 becomes 50, 40. A hit on a box's body does not end the search.
PinComponent* GraphEditorPanel::FindPinAt (juce::Point<int> inPanelPoint) const
{
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<ModuleComponent*> (getChildComponent (i)))
            if (auto* pin = dynamic_cast<PinComponent*> (box->getComponentAt (inPanelPoint - box->getPosition())))
                return pin;
    return nullptr;
}

ConnectorComponent* GraphEditorPanel::FindConnector (int inSourceBlock, int inSourcePin, int inDestinationBlock,
                                                     int inDestinationPin) const
{
    for (auto* connector : GetConnectors())
        if (connector->sourceBlock == inSourceBlock && connector->sourcePin == inSourcePin
            && connector->destinationBlock == inDestinationBlock && connector->destinationPin == inDestinationPin)
            return connector;
    return nullptr;
}

// Returns a snapshot without the dragged connector. That one need not match any connection, so
// UpdateComponents would otherwise delete it while draggedConnector still owned it.
std::vector<ConnectorComponent*> GraphEditorPanel::GetConnectors() const
{
    std::vector<ConnectorComponent*> connectors;
    for (auto* child : getChildren())
        if (auto* connector = dynamic_cast<ConnectorComponent*> (child); connector != nullptr && connector != draggedConnector.get())
            connectors.push_back (connector);
    return connectors;
}

// Offers one entry per module type, standing for the first free block of that type in palette
// order. At 19 nodes or more the menu is empty.
juce::PopupMenu GraphEditorPanel::BuildModuleMenu() const
{
    juce::PopupMenu menu;
    if (graph.GetNodeCount() >= kGraphMenuNodeLimit)
        return menu;
    juce::PopupMenu modules;
    std::vector<int> listed;
    for (int row = 0; row < palette.GetRowCount(); ++row)
    {
        const int block = palette.GetBlockAt (row);
        const int type = GetModuleBlockType (block);
        if (std::find (listed.begin(), listed.end(), type) != listed.end())
            continue;
        listed.push_back (type);
        modules.addItem (block + kMenuBlockBase, GetModuleDisplayName (type));
    }
    menu.addSubMenu ("Add module", modules);
    return menu;
}

void GraphEditorPanel::ChooseFromModuleMenu (int inResult, juce::Point<int> inAt)
{
    // Valid results run from 100 to 145, so a dismissed menu (0) adds nothing; 107 adds block 7.
    if (inResult < kMenuBlockBase || inResult >= kMenuBlockBase + kGraphBlockCount)
        return;
    AddModule (ModuleNodeInfo::ForBlock (inResult - kMenuBlockBase, 0), inAt.x, inAt.y);
}

void GraphEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (PaletteColour (Palette::lightInkColourId));
}

void GraphEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    const juce::Point<int> at = e.getPosition();
    // The menu answers later, when the panel may already be deleted; the safe pointer is then
    // null. The click position is captured now and becomes the new module's position.
    juce::Component::SafePointer<GraphEditorPanel> self (this);
    BuildModuleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 }),
                                     [self, at] (int inResult) {
                                         if (self != nullptr)
                                             self->ChooseFromModuleMenu (inResult, at);
                                     });
}

//==============================================================================
GraphDocumentComponent::GraphDocumentComponent (ZuGuiInterface& inGui, VekUIEventManager& inCommands) : graph (inGui, inCommands)
{
    // Added without being made visible: the list serves as the record of free blocks from which
    // the panel builds its menu.
    addChildComponent (palette);
    // The panel is a member of this component, so false keeps the viewport from deleting it.
    viewport.setViewedComponent (&panel, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (navigator);
    panel.UpdateComponents();
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    // Module windows hold references to the graph and connection windows to connectors too, so
    // both kinds must close before the members are destroyed.
    ModuleWindow::CloseAll();
    ConnectionWindow::CloseAll();
    graph.Clear();
}

void GraphDocumentComponent::resized()
{
    // The navigator takes a 128-pixel column on the right: at a width of 800 the viewport gets
    // 672.
    viewport.setBounds (0, 0, getWidth() - kNavigatorSize, getHeight());
    navigator.setBounds (getWidth() - kNavigatorSize, 0, kNavigatorSize, kNavigatorSize);
    navigator.Refresh();
}

//==============================================================================
PluginEditorWindow::PluginEditorWindow (ZuGuiInterface& inGui, VekUIEventManager& inCommands)
    : juce::DocumentWindow ("Preset Editor", PaletteColour (Palette::lightGreyColourId), juce::DocumentWindow::allButtons, true)
{
    document = new GraphDocumentComponent (inGui, inCommands);
    // The window owns and deletes the document; the member is a plain pointer for access. False
    // leaves the window size independent of the content.
    setContentOwned (document, false);
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (500, 400, 10000, 10000);
    centreWithSize (800, 600);
}

void PluginEditorWindow::SetInstrument (int inInstrumentIndex)
{
    document->panel.SetInstrument (inInstrumentIndex);
    // The thumbnail is redrawn after the rebuild, so that it shows the new instrument's modules.
    document->navigator.Refresh();
}

void PluginEditorWindow::ShowInstrument (int inInstrumentIndex)
{
    // The canvas is rebuilt before the window appears. Closing merely hides the window, so the
    // same one is shown again here.
    SetInstrument (inInstrumentIndex);
    setVisible (true);
    toFront (true);
}

} // namespace CORVANE_ZELKO_NUVO

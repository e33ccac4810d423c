// The floating window of one module: its parameter panel between two
// columns of its modulation connections, each pin with the amount and
// polarity of the connection chosen.

#include "gui/editors/vek_module_graph_editor.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/editors/vek_module_panels.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/connection.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "store/engine_memory_access.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "gui/toolkit/palette.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {
// One slider unit is 16256 stored steps: a slider at 0.5 sends 8128, and a stored -16256 shows as
// -1.0.
constexpr float kRawUnit = 16256.0f;
constexpr int kPinColumnWidth = 105, kBigPinHeight = 59, kHeadingHeight = 20;
constexpr int kKeyboardType = 2, kSampleOscillatorType = 75;

// The list does not own its windows. Each one adds itself at the end of its constructor and takes
// itself out in its destructor, so a pointer found here belongs to a window that still exists.
std::vector<ModuleWindow*>& OpenModuleWindows()
{
    static std::vector<ModuleWindow*> windows;
    return windows;
}

// The two tests differ in the middle kinds: 4 and 5 pass as inputs only, 2 and 7 as outputs only.
// Kinds 1 and 6 and negative ones get no pin on either side.
bool IsModulationInput (int inKind) { return ! (inKind == 1 || inKind == 2 || inKind == 6 || inKind == 7 || inKind < 0); }
bool IsModulationOutput (int inKind) { return ! (inKind == 1 || inKind == 4 || inKind == 5 || inKind == 6 || inKind < 0); }
juce::String Text (const char* inText) { return inText != nullptr ? juce::String (inText) : juce::String(); }
} // namespace

BigPinComponent::BigPinComponent (PresetGraph& inGraph, bool inInput, int inEnginePin, int inBlock)
    : graph (inGraph), input (inInput), pin (inEnginePin), block (inBlock), programNumber (inGraph.programNumber)
{
    setSize (kPinColumnWidth, kBigPinHeight);
    const int type = GetModuleBlockType (block);
    const juce::String pinName = Text (input ? GetModuleInputPinName (type, pin) : GetModuleOutputPinName (type, pin));
    name.setText (pinName, juce::dontSendNotification);
    name.setJustificationType (juce::Justification::centred);
    name.setFont (11.0f);
    name.setBounds (2, 1, 94, 13);
    connections.setName (pinName);
    connections.setBounds (2, 13, 97, 15);
    amount.setName ("Amount");
    amount.setSliderStyle (juce::Slider::LinearHorizontal);
    amount.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    amount.setRange (-1.0, 1.0, 0.001);
    amount.setBounds (1, 29, 69, 17);
    polarity.setName ("Polarity");
    polarity.addItem ("U", 1);
    polarity.addItem ("B", 2);
    polarity.setBounds (72, 29, 28, 17);
    for (auto* label : { &amountLabel, &polarityLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setFont (9.0f);
    }
    amountLabel.setBounds (1, 47, 65, 10);
    polarityLabel.setBounds (66, 47, 34, 10);
    for (juce::Component* child : std::initializer_list<juce::Component*> { &name, &connections, &amount, &polarity, &amountLabel, &polarityLabel })
        addAndMakeVisible (child);
    connections.addListener (this);
    amount.addListener (this);
    polarity.addListener (this);
    // The subscription comes before the list is first filled; from then on HandleGuiMessage
    // rebuilds the list whenever the connections change.
    messageSubscription = GuiMessageSubscription (&graph.gui, this, { kGuiMessage_CONNECTIONS_CHANGED });
    FillConnectionList();
    // The synchronous notification runs comboBoxChanged, which loads amount and polarity through
    // ShowConnection. This works because the listeners were added above. A pin without connections
    // gets disabled controls instead.
    if (connections.getNumItems() > 0)
        connections.setSelectedItemIndex (0, juce::sendNotificationSync);
    else
        ShowConnection (-1);
}

BigPinComponent::~BigPinComponent() = default;

// Appends to the box without clearing it, so a caller that refills must clear first. When the
// program cannot be had, nothing is added.
void BigPinComponent::FillConnectionList()
{
    VekProgramSection* programs = graph.commands.GetProgramSection();
    const VekProgramPreset* program = programs != nullptr ? programs->GetProgram (programNumber) : nullptr;
    if (program == nullptr)
        return;
    const ConnectionManager& list = program->GetConnectionManager();
    for (int i = 0; i < std::min (list.GetConnectionCount(), kMaxConnections); ++i)
    {
        const Connection& c = list.GetConnections()[i];
        // The item id is the connection's key plus one, because a combo box uses id 0 for "nothing
        // selected". Key 0 becomes id 1, and reading back subtracts one, so no selection turns
        // into key -1.
        const int id = static_cast<int> (c.GetKey()) + 1;
        // Each entry names the far end: an input pin lists the sources that feed it, an output pin
        // the destinations it drives.
        if (input && c.GetDestinationBlock() == block && c.GetDestinationPin() == pin)
            connections.addItem (Text (GetBlockDisplayName (c.GetSourceBlock())) + " "
                                     + Text (GetModuleOutputPinName (GetModuleBlockType (c.GetSourceBlock()), c.GetSourcePin())),
                                 id);
        else if (! input && c.GetSourceBlock() == block && c.GetSourcePin() == pin)
            connections.addItem (Text (GetBlockDisplayName (c.GetDestinationBlock())) + " "
                                     + Text (GetModuleInputPinName (GetModuleBlockType (c.GetDestinationBlock()), c.GetDestinationPin())),
                                 id);
    }
}

// A negative key means that no connection is chosen: both controls are disabled and keep the
// values they last showed.
void BigPinComponent::ShowConnection (int inKey)
{
    const bool shown = inKey >= 0;
    amount.setEnabled (shown);
    polarity.setEnabled (shown);
    if (! shown)
        return;
    VekProgramSection* programs = graph.commands.GetProgramSection();
    const VekProgramPreset* program = programs != nullptr ? programs->GetProgram (programNumber) : nullptr;
    const Connection* c = program != nullptr ? program->GetConnectionManager().FindByKey (static_cast<uint32_t> (inKey)) : nullptr;
    if (c == nullptr)
        return;
    amount.setValue (c->GetAmount() / kRawUnit, juce::sendNotificationSync);
    // Polarity 0 is item 1 ("U") and polarity 1 is item 2 ("B"). The change is set silently, so
    // that loading a connection does not send a polarity command.
    polarity.setSelectedId (c->GetPolarity() + 1, juce::dontSendNotification);
}

// Serves both boxes. A new choice of connection only loads its values; a new polarity is sent for
// the connection chosen at that moment, or dropped when there is none.
void BigPinComponent::comboBoxChanged (juce::ComboBox* inBox)
{
    const int key = connections.getSelectedId() - 1;
    if (inBox == &connections)
        ShowConnection (key);
    else if (key >= 0)
        graph.commands.SetConnectionPolarity (programNumber, static_cast<uint32_t> (key), polarity.getSelectedId() - 1);
}

void BigPinComponent::sliderValueChanged (juce::Slider*)
{
    const int key = connections.getSelectedId() - 1;
    // The cast cuts towards zero: the smallest slider step, 0.001, gives 16.256 and is sent as 16.
    if (key >= 0)
        graph.commands.SetConnectionAmount (programNumber, static_cast<uint32_t> (key), static_cast<int> (amount.getValue() * kRawUnit));
}

void BigPinComponent::HandleGuiMessage (int inType, ZuGuiMessage*)
{
    if (inType != kGuiMessage_CONNECTIONS_CHANGED)
        return;
    // The choice is remembered by id, not by position, so it survives when other connections are
    // added or removed. If the chosen connection itself is gone, no other takes its place and the
    // controls are disabled.
    const int selected = connections.getSelectedId();
    connections.clear (juce::dontSendNotification);
    FillConnectionList();
    if (connections.getNumItems() > 0 && selected != 0 && connections.indexOfItemId (selected) >= 0)
        connections.setSelectedId (selected, juce::sendNotificationSync);
    else
        ShowConnection (-1);
}

void BigPinComponent::paint (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::moduleFrameColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

ModulePins::ModulePins (PresetGraph& inGraph, const ModuleNodeInfo& inInfo, bool inInput, int inHeight)
{
    setName (inInfo.name);
    setSize (kPinColumnWidth, inHeight);
    const int count = inInput ? inInfo.inputs : inInfo.outputs;
    for (int j = 0; j < count; ++j)
    {
        // Inputs use the same number in the graph and in the engine, while outputs are translated.
        // The pin kinds are still asked for by graph number, so j and engine must not be swapped.
        const int engine = inInput ? j : GetGraphOutputEnginePin (inInfo.block, j);
        const bool kept = inInput ? IsModulationInput (GetGraphInputPinKind (inInfo.block, j))
                                  : IsModulationOutput (GetGraphOutputPinKind (inInfo.block, j));
        if (kept)
            pins.add (new BigPinComponent (inGraph, inInput, engine, inInfo.block));
    }
    const int m = pins.size();
    // The height left over is shared equally above, between and below the pins. With height 300
    // and two pins, (300 - 20 - 118) / 3 gives 54, which puts them at 74 and 187. The m + 1 also
    // keeps the division valid for a column without pins.
    const int gap = (inHeight - kHeadingHeight - kBigPinHeight * m) / (m + 1);
    for (int j = 0; j < m; ++j)
    {
        pins[j]->setTopLeftPosition (0, kHeadingHeight + kBigPinHeight * j + (j + 1) * gap);
        addAndMakeVisible (pins[j]);
    }
    heading.setName ("Connections");
    heading.setText (inInput ? "Input Connections" : "Output Connections", juce::dontSendNotification);
    heading.setJustificationType (juce::Justification::centred);
    heading.setColour (juce::Label::textColourId, PaletteColour (Palette::lightInkColourId));
    heading.setBounds (0, 0, kPinColumnWidth, kHeadingHeight);
    addAndMakeVisible (heading);
}

ModuleContainer::ModuleContainer (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
    : panel (ModulePanel::Create (inGraph, inInfo))
{
    // The parameter panels come with their own sizes; a type without one
    // keeps the columns only.
    const int w = panel != nullptr ? panel->getWidth() : 10;
    const int h = panel != nullptr ? panel->getHeight() : 10;
    // A low panel does not squeeze the pins: one 200 high still gets columns of 300 and a
    // container of 312.
    const int columnHeight = std::max (h, 300);
    setName (panel != nullptr ? panel->getName() : inInfo.name);
    // The 246 is made up of margins of 6 at both sides, two columns of 105 and gaps of 12 beside
    // the panel. For a panel 400 wide the outputs start at 535 and the container is 646 wide. A
    // change to kPinColumnWidth must be carried into this sum and the positions below.
    setSize (w + 246, columnHeight + 12);
    inputs = std::make_unique<ModulePins> (inGraph, inInfo, true, columnHeight);
    outputs = std::make_unique<ModulePins> (inGraph, inInfo, false, columnHeight);
    inputs->setTopLeftPosition (6, 6);
    outputs->setTopLeftPosition (w + 135, 6);
    addAndMakeVisible (*inputs);
    addAndMakeVisible (*outputs);
    if (panel != nullptr)
    {
        panel->setTopLeftPosition (123, 6);
        addAndMakeVisible (*panel);
    }
}

ModuleContainer::~ModuleContainer() = default;

ModuleWindow::ModuleWindow (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
    : juce::DocumentWindow (inInfo.name, PaletteColour (Palette::navyKeyColourId), juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      block (inInfo.block)
{
    container = new ModuleContainer (inGraph, inInfo);
    // The window now owns the container and deletes it; the member is a plain pointer for access.
    // Passing true makes the window take its size from the content, which centreWithSize then
    // reads.
    setContentOwned (container, true);
    centreWithSize (getWidth(), getHeight());
    OpenModuleWindows().push_back (this);
    setVisible (true);
}

ModuleWindow::~ModuleWindow()
{
    auto& windows = OpenModuleWindows();
    windows.erase (std::remove (windows.begin(), windows.end(), this), windows.end());
}

// Windows must be created with new, since closing one deletes it. No member may be used after
// this.
void ModuleWindow::closeButtonPressed() { delete this; }

// Keeps one window per block. A window already open is returned as it is, without being brought to
// the front. The result is null for the two types that have no editor, so callers must check it.
ModuleWindow* ModuleWindow::FindOrCreate (PresetGraph& inGraph, const ModuleNodeInfo& inInfo)
{
    for (auto* window : OpenModuleWindows())
        if (window->block == inInfo.block)
            return window;
    const int type = GetModuleBlockType (inInfo.block);
    if (type == kKeyboardType || type == kSampleOscillatorType)
    {
        ShowAlertOk (static_cast<int> (juce::MessageBoxIconType::InfoIcon), "Not editable", "This module is not editable");
        return nullptr;
    }
    return new ModuleWindow (inGraph, inInfo);
}

void ModuleWindow::CloseAll()
{
    auto& windows = OpenModuleWindows();
    // Each delete runs the destructor, which shortens this same list, and so the loop ends.
    while (! windows.empty())
        delete windows.back();
}

void ModuleWindow::CloseForBlock (int inBlock)
{
    // This is a copy on purpose: the destructors erase from the shared list, which would
    // invalidate iterators running over it.
    auto windows = OpenModuleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->block == inBlock)
            delete *it;
}

int ModuleWindow::GetOpenCount() { return static_cast<int> (OpenModuleWindows().size()); }

} // namespace CORVANE_ZELKO_NUVO

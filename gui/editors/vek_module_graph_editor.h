#pragma once
// The module-graph editor: one instrument's engine program drawn as module
// boxes joined by connectors. Every edit goes at once to the program and the
// engine through the command layer; the editor keeps only its node list.
//
// Thread contract: message thread only.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"
#include "services/zu_gui_message.h"
#include "gui/toolkit/palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class ZuGuiInterface;
class VekProgramPreset;

constexpr int kGraphPanelWidth = 1600;
constexpr int kGraphPanelHeight = 1200;
constexpr int kGraphBlockCount = 46;   // blocks 0-45 have boxes
constexpr int kGraphMaxNodes = 20;
constexpr int kGraphMenuNodeLimit = 19;
constexpr int kGuiMessage_CONNECTIONS_CHANGED = kGuiMessage_GRAPH_CHANGED;

// Kind of an input pin: 0 Env, 1 Trig, 2 Audio, 3 Fast, 4 Medium, 5 Slow, 6
// Sync, 7 missing. Kind of an output pin: 0 Env, 1 Audio, 2 Medium, 3 Slow,
// 4 Trig, 5 Sync, 6 missing.
bool ArePinKindsCompatible (int inOutputKind, int inInputKind);

struct PinKindInfo
{
    int kind = -1;
    bool input = false;
    bool valid = false;
    juce::Colour colour = PaletteColour (Palette::darkInkColourId);
    juce::String name;
    void Set (int inKind, bool inInput);
};

// The pins of a block's module as the editor shows them.
int GetGraphInputPinCount (int inBlock);
int GetGraphOutputPinCount (int inBlock);
int GetGraphInputPinKind (int inBlock, int inPin);          // -1 without a kind
// An input the engine gathers and never uses: it takes no connection.
bool IsGraphInputIgnored (int inBlock, int inPin);
int GetGraphOutputEnginePin (int inBlock, int inDisplayPin); // Keyboard: display 2 = engine 5
int GetGraphOutputDisplayPin (int inBlock, int inEnginePin);
int GetGraphOutputPinKind (int inBlock, int inDisplayPin);

struct ModuleNodeInfo
{
    juce::String name;
    int block = -1;
    int inUseMark = 0;
    int inputs = 0;
    int outputs = 0;
    static ModuleNodeInfo ForBlock (int inBlock, int inInUseMark);
};

struct PresetGraphNode
{
    ModuleNodeInfo info;
    double x = 0.0, y = 0.0; // bottom-right corner as fractions of the canvas
};

// The node list beside the program edited.
class PresetGraph
{
public:
    PresetGraph (ZuGuiInterface& inGui, VekUIEventManager& inCommands) : gui (inGui), commands (inCommands) {}
    bool CreateModuleNode (const ModuleNodeInfo& inInfo, double inX, double inY);
    PresetGraphNode* GetNodeForBlock (int inBlock);
    int GetNodeCount() const { return static_cast<int> (nodes.size()); }
    PresetGraphNode* GetNodeAt (int inIndex);
    void RemoveNode (int inBlock);
    void SetNodePosition (int inBlock, double inX, double inY);
    void Clear() { nodes.clear(); }

    VekProgramPreset* GetProgram() const;
    int GetConnectionCount() const;
    // Index of the program's connection between those ends, -1 when none.
    int FindConnection (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin) const;

    ZuGuiInterface& gui;
    VekUIEventManager& commands;
    int programNumber = 1; // instrument index + 1

private:
    std::vector<std::unique_ptr<PresetGraphNode>> nodes;
};

class GraphEditorPanel;

class PinComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    PinComponent (GraphEditorPanel& inPanel, int inBlock, int inDisplayIndex, bool inInput, int inKind, const juce::String& inName);
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    GraphEditorPanel& panel;
    PinKindInfo kind;
    const int block, index;
    const bool input;
    const juce::String pinName;
};

class ModuleComponent : public juce::Component
{
public:
    ModuleComponent (GraphEditorPanel& inPanel, const ModuleNodeInfo& inInfo);
    void Update();
    int GetInputPinKind (int inPin) const;   // 7 past the pins
    int GetOutputPinKind (int inPin) const;  // 6 past the pins
    juce::Point<int> GetPinPosition (int inPin, bool inInput) const;
    // Opens (or brings forward) the module's window.
    void ShowModuleWindow();
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    GraphEditorPanel& panel;
    const ModuleNodeInfo info;
    std::vector<PinComponent*> inputs, outputs;

private:
    juce::Point<int> dragStart;
    bool dragged = false;
};

class ConnectorComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ConnectorComponent (GraphEditorPanel& inPanel) : panel (inPanel) {}
    void SetEnds (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin);
    void SetStartPoint (juce::Point<float> inPoint) { start = inPoint; UpdateBounds(); }
    void SetEndPoint (juce::Point<float> inPoint) { end = inPoint; UpdateBounds(); }
    void Refresh();
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    GraphEditorPanel& panel;
    int sourceBlock = -1, sourcePin = 0, destinationBlock = -1, destinationPin = 0; // engine pins
    PinKindInfo kind;
    uint32_t key = 0;

private:
    void UpdateBounds();
    juce::Path MakePath() const;
    juce::Point<float> start, end;
    juce::Path path;
    bool dragging = false;
};

// The program's free blocks, from which the canvas offers one block per type.
class ModulesListComponent : public juce::ListBox, private juce::ListBoxModel
{
public:
    ModulesListComponent();
    void SetBlockUsed (int inBlock, bool inUsed);
    int GetRowCount() const { return static_cast<int> (freeBlocks.size()); }
    int GetBlockAt (int inRow) const;

private:
    int getNumRows() override { return GetRowCount(); }
    void paintListBoxItem (int inRow, juce::Graphics& g, int w, int h, bool inSelected) override;
    std::vector<int> freeBlocks;
};

// The 128 x 128 overview of a viewport's component; dragging it scrolls.
class ViewportNavigator : public juce::Component, private juce::Timer
{
public:
    explicit ViewportNavigator (juce::Viewport& inViewport);
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void Refresh();
    juce::Rectangle<float> GetVisibleMark() const;

private:
    void timerCallback() override;
    void ScrollTo (juce::Point<float> inPoint);
    juce::Viewport& viewport;
    juce::Image thumbnail;
};

class GraphEditorPanel : public juce::Component
{
public:
    GraphEditorPanel (PresetGraph& inGraph, ModulesListComponent& inPalette);
    ~GraphEditorPanel() override;

    void SetInstrument (int inIndex);
    int GetInstrument() const { return instrument; }
    void RebuildFromProgram();
    void UpdateComponents();
    bool AddModule (const ModuleNodeInfo& inInfo, int inX, int inY);
    void RemoveModule (int inBlock);
    void DisconnectModule (int inBlock);
    void RemoveConnection (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin);
    void StoreModulePosition (int inBlock, int inX, int inY);
    bool CanConnect (int inSourceBlock, int inSourceDisplayPin, int inDestinationBlock, int inDestinationPin) const;

    void StartConnectorDrag (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin,
                             const juce::MouseEvent& e, ConnectorComponent* inExisting = nullptr);
    void MoveConnectorDrag (const juce::MouseEvent& e);
    void FinishConnectorDrag (const juce::MouseEvent& e);
    // Removes a connector's connection and drags it on by one end.
    void LiftConnection (ConnectorComponent& inConnector, const juce::MouseEvent& e, bool inFreeSource);

    ModuleComponent* FindModuleComponent (int inBlock) const;
    PinComponent* FindPinAt (juce::Point<int> inPanelPoint) const;
    ConnectorComponent* FindConnector (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin) const;
    std::vector<ConnectorComponent*> GetConnectors() const;
    juce::PopupMenu BuildModuleMenu() const;
    void ChooseFromModuleMenu (int inResult, juce::Point<int> inAt);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    PresetGraph& graph;
    ModulesListComponent& palette;

private:
    void CreateNodeFromProgram (int inBlock, int inX, int inY);
    void PostConnectionsChanged();
    int instrument = 0;
    std::unique_ptr<ConnectorComponent> draggedConnector;
    // The connection a drag lifted off, put back when the drop makes nothing.
    int liftedEnds[4] = { -1, 0, -1, 0 };
    int liftedAmount = 0, liftedPolarity = 0;
};

class GraphDocumentComponent : public juce::Component
{
public:
    GraphDocumentComponent (ZuGuiInterface& inGui, VekUIEventManager& inCommands);
    ~GraphDocumentComponent() override;
    void resized() override;

    PresetGraph graph;
    ModulesListComponent palette;
    juce::Viewport viewport { "Editor Panel" };
    GraphEditorPanel panel { graph, palette };
    ViewportNavigator navigator { viewport };
};

class PluginEditorWindow : public juce::DocumentWindow, public VekInstrumentEditorWindow
{
public:
    PluginEditorWindow (ZuGuiInterface& inGui, VekUIEventManager& inCommands);
    void ShowInstrument (int inInstrumentIndex) override;
    void SetInstrument (int inInstrumentIndex);
    void closeButtonPressed() override { setVisible (false); }
    GraphDocumentComponent& GetDocument() { return *document; }

private:
    GraphDocumentComponent* document = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

namespace CORVANE_ZELKO_NUVO {

// Amount and polarity of one modulation connection.
class ConnectionPanel : public juce::Component, private juce::Slider::Listener, private juce::ComboBox::Listener
{
public:
    ConnectionPanel (ConnectorComponent& inConnector, PresetGraph& inGraph);
    void paint (juce::Graphics& g) override;

    ConnectorComponent& connector;
    PresetGraph& graph;
    const int programNumber;
    const uint32_t key;
    juce::Slider amount;
    juce::ComboBox polarity;
    juce::Label amountLabel { "Amount", "Amount" }, polarityLabel { "Polarity", "Polarity" };

private:
    void sliderValueChanged (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    juce::String title;
};

class ConnectionWindow : public juce::DocumentWindow
{
public:
    ConnectionWindow (ConnectorComponent& inConnector, PresetGraph& inGraph);
    ~ConnectionWindow() override;
    void closeButtonPressed() override;
    // The open window of a connector, made when the connection is a
    // modulation one; null (after telling why) otherwise.
    static ConnectionWindow* FindOrCreate (ConnectorComponent& inConnector, PresetGraph& inGraph);
    static void CloseAll();
    static void CloseForKey (uint32_t inKey);
    static int GetOpenCount();
    ConnectionPanel& GetPanel() { return *panel; }
    ConnectorComponent& connector;

private:
    ConnectionPanel* panel = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

namespace CORVANE_ZELKO_NUVO {

// One modulation pin of a module window: its connections, and the amount
// and polarity of the one chosen.
class BigPinComponent : public juce::Component,
                        private juce::ComboBox::Listener,
                        private juce::Slider::Listener,
                        private ZuGuiMessageListener
{
public:
    BigPinComponent (PresetGraph& inGraph, bool inInput, int inEnginePin, int inBlock);
    ~BigPinComponent() override;
    void FillConnectionList();
    void ShowConnection (int inKey);
    void paint (juce::Graphics& g) override;

    PresetGraph& graph;
    const bool input;
    const int pin, block, programNumber;
    juce::Label name;
    juce::ComboBox connections;
    juce::Slider amount;
    juce::ComboBox polarity;
    juce::Label amountLabel { {}, "Amount" }, polarityLabel { {}, "Pol." };

private:
    void comboBoxChanged (juce::ComboBox* inBox) override;
    void sliderValueChanged (juce::Slider*) override;
    void HandleGuiMessage (int inType, ZuGuiMessage*) override;

    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
};

class ModulePins : public juce::Component
{
public:
    ModulePins (PresetGraph& inGraph, const ModuleNodeInfo& inInfo, bool inInput, int inHeight);
    juce::OwnedArray<BigPinComponent> pins;
    juce::Label heading;
};

class ModulePanel;

class ModuleContainer : public juce::Component
{
public:
    ModuleContainer (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    ~ModuleContainer() override;
    std::unique_ptr<ModulePanel> panel; // the module's parameter panel, when its type has one
    std::unique_ptr<ModulePins> inputs, outputs;
};

class ModuleWindow : public juce::DocumentWindow
{
public:
    ModuleWindow (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    ~ModuleWindow() override;
    void closeButtonPressed() override;
    static ModuleWindow* FindOrCreate (PresetGraph& inGraph, const ModuleNodeInfo& inInfo);
    static void CloseAll();
    static void CloseForBlock (int inBlock);
    static int GetOpenCount();
    const int block;
    ModuleContainer& GetContainer() { return *container; }

private:
    ModuleContainer* container = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

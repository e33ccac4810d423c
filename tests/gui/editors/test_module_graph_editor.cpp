// The module-graph editor in the editor the plug-in opens, in sound-designer
// mode: it opens on an instrument, and every add, move, connect and delete
// reaches the program and the sound.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/editors/vek_module_graph_editor.h"
#include "engine/program/connection.h"
#include "engine/program/program_base.h"
#include "services/zu_gui_message.h"
#include "store/program_image.h"
#include "store/program_section.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kSoundDesignerMode = 3828;
constexpr int kOscillator = 1, kFilter = 10, kEnvelope = 14, kOutput = 20, kKeyboard = 0;

struct ModuleGraph : Sections
{
    PluginEditorWindow* OpenGraph (int inInstrument)
    {
        auto* message = new ZuGuiMessage (0, 1);
        message->SetInt (0, inInstrument);
        editor->GetCore()->PostGuiMessage (kGuiMessage_EDIT_PATCH, message, true);
        RunFor (60);
        return dynamic_cast<PluginEditorWindow*> (processor->GetUIEventManager()->GetModuleGraphEditor());
    }
    VekProgramPreset& Program (int inInstrument)
    {
        return *processor->GetUIEventManager()->GetProgramSection()->GetProgram (inInstrument + 1);
    }
    bool HasConnection (int inInstrument, int s, int sp, int d, int dp)
    {
        const ConnectionManager& list = Program (inInstrument).GetConnectionManager();
        for (int i = 0; i < list.GetConnectionCount(); ++i)
        {
            const Connection& c = list.GetConnections()[i];
            if (c.GetSourceBlock() == s && c.GetSourcePin() == sp && c.GetDestinationBlock() == d && c.GetDestinationPin() == dp)
                return true;
        }
        return false;
    }
    // One note of the first instrument; the left channel.
    std::vector<float> PlayNote (int inBlocks = 120)
    {
        std::vector<float> out;
        for (int b = 0; b < inBlocks; ++b)
        {
            buffer.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, kTrackNoteBase, static_cast<juce::uint8> (110)), 0);
            if (b == inBlocks / 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, kTrackNoteBase), 0);
            processor->processBlock (buffer, midi);
            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
        }
        Render (200);
        return out;
    }
    static double Energy (const std::vector<float>& inSignal)
    {
        double sum = 0.0;
        for (float v : inSignal)
            sum += double (v) * v;
        return sum;
    }
    // Energy of the first difference: high in bright sounds.
    static double Brightness (const std::vector<float>& inSignal)
    {
        double sum = 0.0;
        for (size_t i = 1; i < inSignal.size(); ++i)
            sum += double (inSignal[i] - inSignal[i - 1]) * (inSignal[i] - inSignal[i - 1]);
        return sum / std::max (1e-12, Energy (inSignal));
    }
    // Drags from an output pin to an input pin on the canvas.
    void Connect (GraphEditorPanel& inPanel, int s, int sp, int d, int dp)
    {
        auto* from = inPanel.FindModuleComponent (s)->outputs[static_cast<size_t> (sp)];
        auto* to = inPanel.FindModuleComponent (d)->inputs[static_cast<size_t> (dp)];
        const auto target = from->getLocalPoint (to, to->getLocalBounds().getCentre());
        PressAt (*from, from->getLocalBounds().getCentre());
        Pump (5);
        DragTo (*from, (from->getLocalBounds().getCentre() + target) / 2);
        Pump (5);
        DragTo (*from, target);
        Pump (5);
        ReleaseAt (*from, target);
        RunFor (40);
    }
    // A bare voice built on the canvas: Keyboard trig into an envelope,
    // the envelope into the output's level, an oscillator into its audio.
    GraphEditorPanel& BuildVoice (PluginEditorWindow& inWindow)
    {
        GraphEditorPanel& panel = inWindow.GetDocument().panel;
        for (int b = kGraphBlockCount; --b >= 0;)
            if (b != kKeyboard && b != kOutput && panel.FindModuleComponent (b) != nullptr)
                panel.RemoveModule (b);
        RunFor (40);
        if (panel.FindModuleComponent (kKeyboard) == nullptr)
            panel.ChooseFromModuleMenu (100 + kKeyboard, { 200, 150 });
        if (panel.FindModuleComponent (kOutput) == nullptr)
            panel.ChooseFromModuleMenu (100 + kOutput, { 900, 300 });
        panel.ChooseFromModuleMenu (100 + kOscillator, { 400, 300 });
        panel.ChooseFromModuleMenu (100 + kEnvelope, { 400, 500 });
        RunFor (40);
        Connect (panel, kKeyboard, 0, kEnvelope, 0);
        Connect (panel, kEnvelope, 0, kOutput, 1);
        Connect (panel, kOscillator, 0, kOutput, 0);
        return panel;
    }
    PluginEditorWindow& OpenInSoundDesignerMode()
    {
        Open();
        Set (kSoundDesignerMode, 1.0f);
        RunFor (40);
        PluginEditorWindow* window = OpenGraph (0);
        EXPECT_NE (window, nullptr);
        window->setSize (1100, 800);
        RunFor (40);
        return *window;
    }
};

TEST_F (ModuleGraph, OpensOnlyInSoundDesignerModeOnTheChosenInstrument)
{
    Open();
    EXPECT_EQ (OpenGraph (0), nullptr);
    Set (kSoundDesignerMode, 1.0f);
    RunFor (40);
    PluginEditorWindow* window = OpenGraph (2);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Preset Editor");
    EXPECT_EQ (window->GetDocument().panel.GetInstrument(), 2);
    // A second message re-targets the same window.
    EXPECT_EQ (OpenGraph (0), window);
    EXPECT_EQ (window->GetDocument().panel.GetInstrument(), 0);
    const PresetGraph& graph = window->GetDocument().graph;
    EXPECT_EQ (graph.programNumber, 1);
    Screenshot (*window, "module_graph_opened");
}

TEST_F (ModuleGraph, ModulesAddedConnectedMovedAndDeletedReachTheProgramAndTheSound)
{
    Open();
    Set (kSoundDesignerMode, 1.0f);
    RunFor (40);
    PluginEditorWindow* window = OpenGraph (0);
    ASSERT_NE (window, nullptr);
    window->setSize (1100, 800);
    RunFor (40);
    GraphEditorPanel& panel = window->GetDocument().panel;
    // Start from a bare program: remove what the default instrument holds.
    for (int b = kGraphBlockCount; --b >= 0;)
        if (b != kKeyboard && b != kOutput && panel.FindModuleComponent (b) != nullptr)
            panel.RemoveModule (b);
    RunFor (40);
    if (panel.FindModuleComponent (kKeyboard) == nullptr)
        panel.ChooseFromModuleMenu (100 + kKeyboard, { 200, 150 });
    if (panel.FindModuleComponent (kOutput) == nullptr)
        panel.ChooseFromModuleMenu (100 + kOutput, { 900, 300 });
    const double silent = Energy (PlayNote());

    // The menu offers each type once, at its lowest free block.
    const juce::PopupMenu menu = panel.BuildModuleMenu();
    juce::PopupMenu::MenuItemIterator items (menu, true);
    juce::StringArray names;
    while (items.next())
        if (items.getItem().subMenu == nullptr)
            names.add (items.getItem().text);
    EXPECT_TRUE (names.contains ("Oscillator"));
    {
        juce::StringArray unique (names);
        unique.removeDuplicates (false);
        EXPECT_EQ (unique.size(), names.size());
    }

    panel.ChooseFromModuleMenu (100 + kOscillator, { 400, 300 });
    panel.ChooseFromModuleMenu (100 + kEnvelope, { 400, 500 });
    RunFor (40);
    ASSERT_NE (panel.FindModuleComponent (kOscillator), nullptr);
    ASSERT_NE (panel.FindModuleComponent (kEnvelope), nullptr);
    int x = -1, y = -1;
    Program (0).GetNodePosition (kOscillator, &x, &y);
    EXPECT_EQ (x, 400);
    EXPECT_EQ (y, 300);

    // Connected by dragging from pin to pin: Keyboard trig into the
    // envelope, the envelope into the output's level, the oscillator into
    // its audio input.
    Connect (panel, kKeyboard, 0, kEnvelope, 0);
    Connect (panel, kEnvelope, 0, kOutput, 1);
    Connect (panel, kOscillator, 0, kOutput, 0);
    EXPECT_TRUE (HasConnection (0, kKeyboard, 0, kEnvelope, 0));
    EXPECT_TRUE (HasConnection (0, kEnvelope, 0, kOutput, 1));
    EXPECT_TRUE (HasConnection (0, kOscillator, 0, kOutput, 0));
    EXPECT_NE (panel.FindConnector (kOscillator, 0, kOutput, 0), nullptr);
    // Incompatible: a trig output into an audio input makes nothing.
    Connect (panel, kKeyboard, 0, kOutput, 0);
    EXPECT_FALSE (HasConnection (0, kKeyboard, 0, kOutput, 0));
    EXPECT_FALSE (panel.CanConnect (kEnvelope, 1, kOutput, 0));
    const std::vector<float> oscillator = PlayNote();
    EXPECT_GT (Energy (oscillator), silent + 1e-3);
    Screenshot (*window, "module_graph_connected");

    // A filter between oscillator and output darkens the sound.
    panel.ChooseFromModuleMenu (100 + kFilter, { 650, 350 });
    RunFor (20);
    panel.RemoveConnection (kOscillator, 0, kOutput, 0);
    RunFor (20);
    Connect (panel, kOscillator, 0, kFilter, 0);
    Connect (panel, kFilter, 0, kOutput, 0);
    EXPECT_TRUE (HasConnection (0, kFilter, 0, kOutput, 0));
    const std::vector<float> filtered = PlayNote();
    EXPECT_GT (Energy (filtered), silent + 1e-4);
    EXPECT_LT (Brightness (filtered), Brightness (oscillator) * 0.9);
    Screenshot (*window, "module_graph_filter");

    // Moving a box by mouse stores its new corner in the program.
    ModuleComponent* box = panel.FindModuleComponent (kFilter);
    // Points on the canvas: the box moves under the mouse as it goes.
    const auto grab = box->getPosition() + juce::Point<int> (box->getWidth() / 2, 18);
    PressAt (panel, grab);
    DragTo (panel, grab + juce::Point<int> (20, 20));
    DragTo (panel, grab + juce::Point<int> (40, 30));
    ReleaseAt (panel, grab + juce::Point<int> (40, 30));
    RunFor (40);
    Program (0).GetNodePosition (kFilter, &x, &y);
    EXPECT_EQ (x, panel.FindModuleComponent (kFilter)->getRight());
    EXPECT_EQ (y, panel.FindModuleComponent (kFilter)->getBottom());
    EXPECT_EQ (x, 690);
    EXPECT_EQ (y, 380);

    // Deleting the filter takes its connections with it: silence.
    panel.RemoveModule (kFilter);
    RunFor (40);
    EXPECT_EQ (panel.FindModuleComponent (kFilter), nullptr);
    EXPECT_FALSE (HasConnection (0, kFilter, 0, kOutput, 0));
    EXPECT_FALSE (HasConnection (0, kOscillator, 0, kFilter, 0));
    EXPECT_LT (Energy (PlayNote()), Energy (filtered) * 0.01);
}

TEST_F (ModuleGraph, ConnectionWindowSetsAmountAndPolarityAndALiftedConnectionComesBack)
{
    PluginEditorWindow& window = OpenInSoundDesignerMode();
    GraphEditorPanel& panel = BuildVoice (window);
    // The oscillator's pitch from the envelope: a modulation connection.
    Connect (panel, kEnvelope, 0, kOscillator, 0);
    ASSERT_TRUE (HasConnection (0, kEnvelope, 0, kOscillator, 0));
    ConnectorComponent* connector = panel.FindConnector (kEnvelope, 0, kOscillator, 0);
    ASSERT_NE (connector, nullptr);
    const std::vector<float> before = PlayNote();

    // An audio connection is not editable; a modulation one opens once.
    EXPECT_EQ (ConnectionWindow::FindOrCreate (*panel.FindConnector (kOscillator, 0, kOutput, 0), window.GetDocument().graph), nullptr);
    Pump (20);
    if (auto* alert = juce::TopLevelWindow::getActiveTopLevelWindow())
        if (dynamic_cast<juce::AlertWindow*> (alert) != nullptr)
            delete alert;
    const auto onCurve = connector->getLocalBounds().getCentre();
    ClickWith (*connector, onCurve, Left());
    ClickWith (*connector, onCurve, Left());
    RunFor (60);
    ASSERT_EQ (ConnectionWindow::GetOpenCount(), 1);
    EXPECT_EQ (ConnectionWindow::FindOrCreate (*connector, window.GetDocument().graph)->connector.key, connector->key);
    EXPECT_EQ (ConnectionWindow::GetOpenCount(), 1);
    ConnectionWindow* editWindow = ConnectionWindow::FindOrCreate (*connector, window.GetDocument().graph);
    ConnectionPanel& edit = editWindow->GetPanel();
    edit.amount.setValue (0.5, juce::sendNotificationSync);
    edit.polarity.setSelectedId (2, juce::sendNotificationSync);
    RunFor (40);
    const uint32_t key = connector->key;
    EXPECT_EQ (processor->GetUIEventManager()->GetConnectionAmountRaw (1, key), 8128);
    EXPECT_EQ (processor->GetUIEventManager()->GetConnectionPolarity (1, key), 1);
    Screenshot (*editWindow, "module_graph_connection_window");
    const std::vector<float> modulated = PlayNote();
    EXPECT_NE (Brightness (modulated), Brightness (before));

    // Lifted off its input and dropped on empty canvas: the connection
    // comes back as it was.
    const auto start = panel.getLocalPoint (connector, onCurve);
    PressAt (panel, start);
    DragTo (panel, start + juce::Point<int> (10, 10));
    DragTo (panel, { 1000, 700 });
    ReleaseAt (panel, { 1000, 700 });
    RunFor (60);
    EXPECT_EQ (ConnectionWindow::GetOpenCount(), 0);
    ASSERT_TRUE (HasConnection (0, kEnvelope, 0, kOscillator, 0));
    EXPECT_EQ (processor->GetUIEventManager()->GetConnectionAmountRaw (1, key), 8128);
    EXPECT_EQ (processor->GetUIEventManager()->GetConnectionPolarity (1, key), 1);
    EXPECT_NE (panel.FindConnector (kEnvelope, 0, kOscillator, 0), nullptr);

    // Saved with the project and restored: the same sound.
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    const std::vector<float> saved = PlayNote();
    ProcessorPtr restored { VekAudioProcessor::Create() };
    restored->prepareToPlay (44100.0, kBlock);
    restored->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    std::swap (processor, restored);
    RunFor (100);
    const std::vector<float> reloaded = PlayNote();
    std::swap (processor, restored);
    ASSERT_EQ (reloaded.size(), saved.size());
    EXPECT_GT (Energy (reloaded), 1e-3);
    EXPECT_NEAR (Energy (reloaded), Energy (saved), Energy (saved) * 0.05);
    EXPECT_NEAR (Brightness (reloaded), Brightness (saved), Brightness (saved) * 0.05);
}

TEST_F (ModuleGraph, NavigatorScrollsTheCanvas)
{
    PluginEditorWindow& window = OpenInSoundDesignerMode();
    GraphDocumentComponent& document = window.GetDocument();
    RunFor (600);
    EXPECT_EQ (document.navigator.getBounds(), juce::Rectangle<int> (document.getWidth() - 128, 0, 128, 128));
    EXPECT_EQ (document.viewport.getViewPosition(), juce::Point<int> (0, 0));
    ClickWith (document.navigator, { 100, 100 }, Left());
    RunFor (40);
    const juce::Point<int> scrolled = document.viewport.getViewPosition();
    EXPECT_GT (scrolled.x, 0);
    EXPECT_GT (scrolled.y, 0);
    // The mark follows: its centre sits under the click unless clamped.
    EXPECT_GT (document.navigator.GetVisibleMark().getX(), 0.0f);
    Screenshot (window, "module_graph_navigator");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

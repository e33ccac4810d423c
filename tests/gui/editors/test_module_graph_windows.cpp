// The module-graph editor's floating windows and overview: connection and
// module windows edit amount and polarity, the navigator scrolls, and what
// was edited is saved and restored with the project.

#include "module_graph_fixture.h"

#include "platform/dialogs/scripted_dialog_service.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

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

    // An audio connection is not editable (said in the editor's own alert
    // box, the dialog service's); a modulation one opens once.
    {
        ScriptedDialogService dialogs;
        EXPECT_EQ (ConnectionWindow::FindOrCreate (*panel.FindConnector (kOscillator, 0, kOutput, 0), window.GetDocument().graph), nullptr);
        ASSERT_EQ (dialogs.GetRequests().size(), 1u);
        EXPECT_EQ (dialogs.GetRequests()[0].title, "Not editable");
    }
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
    // The editor's dark palette, not the library's light blue.
    {
        const juce::Image shot = editWindow->createComponentSnapshot (editWindow->getLocalBounds());
        const juce::Colour corner = shot.getPixelAt (shot.getWidth() - 8, shot.getHeight() - 8);
        EXPECT_LT (corner.getBrightness(), 0.5f) << corner.toDisplayString (false);
    }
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

TEST_F (ModuleGraph, ModuleWindowListsTheModulationConnectionsOfEachPin)
{
    PluginEditorWindow& window = OpenInSoundDesignerMode();
    GraphEditorPanel& panel = BuildVoice (window);
    Connect (panel, kEnvelope, 0, kOscillator, 0);
    ModuleComponent* box = panel.FindModuleComponent (kOscillator);
    const auto title = juce::Point<int> (box->getWidth() / 2, 18);
    ClickWith (*box, title, Left());
    ClickWith (*box, title, Left());
    RunFor (60);
    ASSERT_EQ (ModuleWindow::GetOpenCount(), 1);
    ModuleWindow* moduleWindow = ModuleWindow::FindOrCreate (window.GetDocument().graph, box->info);
    EXPECT_EQ (ModuleWindow::GetOpenCount(), 1);
    EXPECT_EQ (moduleWindow->getName(), "Oscillator 1");
    // Inputs FM, AM, PWM are modulation pins; SYNC is not. The audio and
    // sync outputs have no entry.
    ModuleContainer& container = moduleWindow->GetContainer();
    ASSERT_EQ (container.inputs->pins.size(), 3);
    EXPECT_EQ (container.outputs->pins.size(), 0);
    BigPinComponent& fm = *container.inputs->pins[0];
    ASSERT_EQ (fm.connections.getNumItems(), 1);
    EXPECT_EQ (fm.connections.getItemText (0), "Envelope 1 OUTPUT");
    EXPECT_TRUE (fm.amount.isEnabled());
    EXPECT_FALSE (container.inputs->pins[1]->amount.isEnabled());
    const uint32_t key = panel.FindConnector (kEnvelope, 0, kOscillator, 0)->key;
    fm.amount.setValue (-0.25, juce::sendNotificationSync);
    EXPECT_EQ (static_cast<int16_t> (processor->GetUIEventManager()->GetConnectionAmountRaw (1, key)), -4064);
    Screenshot (*moduleWindow, "module_graph_module_window");

    // Removed in the graph: the list empties and the controls go grey.
    panel.RemoveConnection (kEnvelope, 0, kOscillator, 0);
    RunFor (60);
    EXPECT_EQ (fm.connections.getNumItems(), 0);
    EXPECT_FALSE (fm.amount.isEnabled());
    // Deleting the module closes its window.
    panel.RemoveModule (kOscillator);
    RunFor (20);
    EXPECT_EQ (ModuleWindow::GetOpenCount(), 0);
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

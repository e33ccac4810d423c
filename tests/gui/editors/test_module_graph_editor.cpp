// The module-graph editor in the editor the plug-in opens, in sound-designer
// mode: it opens on an instrument, and every add, move, connect and delete
// reaches the program and the sound.

#include "module_graph_fixture.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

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

TEST_F (ModuleGraph, TheSamplePlayersAmInputTakesNoConnectionThePlayerWouldIgnore)
{
    Open();
    Set (kSoundDesignerMode, 1.0f);
    RunFor (40);
    PluginEditorWindow* window = OpenGraph (0);
    ASSERT_NE (window, nullptr);
    window->setSize (1100, 800);
    RunFor (40);
    GraphEditorPanel& panel = window->GetDocument().panel;
    int lfo = -1, player = -1;
    for (int b = 0; b < kGraphBlockCount; ++b)
    {
        if (lfo < 0 && GetModuleBlockType (b) == 8)
            lfo = b;
        if (player < 0 && GetModuleBlockType (b) == 104)
            player = b;
    }
    ASSERT_GE (lfo, 0);
    ASSERT_GE (player, 0);
    if (panel.FindModuleComponent (lfo) == nullptr)
        panel.ChooseFromModuleMenu (100 + lfo, { 300, 200 });
    if (panel.FindModuleComponent (player) == nullptr)
        panel.ChooseFromModuleMenu (100 + player, { 700, 400 });
    RunFor (40);
    ASSERT_NE (panel.FindModuleComponent (lfo), nullptr);
    ASSERT_NE (panel.FindModuleComponent (player), nullptr);
    // Lfo 1 OUTPUT into "AM": refused, nothing stored; into "FM" it is made.
    EXPECT_FALSE (panel.CanConnect (lfo, 0, player, 2));
    Connect (panel, lfo, 0, player, 2);
    EXPECT_FALSE (HasConnection (0, lfo, 0, player, 2));
    EXPECT_EQ (panel.FindConnector (lfo, 0, player, 2), nullptr);
    EXPECT_TRUE (panel.CanConnect (lfo, 0, player, 1));
    Connect (panel, lfo, 0, player, 1);
    EXPECT_TRUE (HasConnection (0, lfo, 0, player, 1));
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

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

/*
 * Drives the graph editor as a user would: it opens the window with a GUI message, places modules
 * through the menu and draws connections by dragging between pins. Tests start with
 * OpenInSoundDesignerMode, pass its window to BuildVoice, then play a note and compare the energy
 * or brightness of the recorded samples. Window and canvas steps are followed by RunFor, which
 * gives the editor time to act before the next step relies on the result.
 */
#pragma once
// The module-graph editor's fixture: the plug-in's editor on a real
// processor in sound-designer mode, with helpers that build a voice on the
// canvas by mouse and play and measure it.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/editors/vek_module_graph_editor.h"
#include "engine/program/connection.h"
#include "engine/program/program_base.h"
#include "services/zu_gui_message.h"
#include "store/program_image.h"
#include "store/program_section.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {

constexpr int kSoundDesignerMode = 3828;
// Block numbers on the canvas. The module menu uses the same numbers plus 100, so the oscillator
// is item 101.
constexpr int kOscillator = 1, kFilter = 10, kEnvelope = 14, kOutput = 20, kKeyboard = 0;

struct ModuleGraph : Sections
{
    // The instrument index travels in the message's integer 0, and the message is sent as an
    // immediate one. The result is null if no graph editor is open or it is of another type.
    PluginEditorWindow* OpenGraph (int inInstrument)
    {
        auto* message = new ZuGuiMessage (0, 1);
        message->SetInt (0, inInstrument);
        editor->GetCore()->PostGuiMessage (kGuiMessage_EDIT_PATCH, message, true);
        RunFor (60);
        return dynamic_cast<PluginEditorWindow*> (processor->GetUIEventManager()->GetModuleGraphEditor());
    }
    // Instruments count from 0 and programs from 1, so instrument 0 edits program 1.
    VekProgramPreset& Program (int inInstrument)
    {
        return *processor->GetUIEventManager()->GetProgramSection()->GetProgram (inInstrument + 1);
    }
    // All four numbers must match, and direction counts: a connection from d to s is not found.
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
            // With the default 120 blocks the key is released at block 60, so half of the result
            // is the held note and half its release.
            if (b == inBlocks / 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, kTrackNoteBase), 0);
            processor->processBlock (buffer, midi);
            // The MIDI buffer is reused; without this the same event would be sent again with each
            // following block.
            midi.clear();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
        }
        // These blocks are not part of the result. They let the sound fade, so that it does not
        // run into the next note.
        Render (200);
        return out;
    }
    // A plain sum of squares, not divided by the length, so only signals of equal length compare
    // fairly.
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
        // Dividing by the energy takes the loudness out. The samples 1, -1, 1, -1 give 12 / 4 = 3
        // and a constant signal gives 0. The lower bound keeps silence from dividing by zero.
        return sum / std::max (1e-12, Energy (inSignal));
    }
    // Drags from an output pin to an input pin on the canvas.
    void Connect (GraphEditorPanel& inPanel, int s, int sp, int d, int dp)
    {
        // Both modules must already be on the canvas and have these pins; neither is checked here.
        auto* from = inPanel.FindModuleComponent (s)->outputs[static_cast<size_t> (sp)];
        auto* to = inPanel.FindModuleComponent (d)->inputs[static_cast<size_t> (dp)];
        // The whole drag is sent to the source pin, so the target's centre is converted into that
        // pin's coordinates.
        const auto target = from->getLocalPoint (to, to->getLocalBounds().getCentre());
        PressAt (*from, from->getLocalBounds().getCentre());
        Pump (5);
        // A stop halfway makes this a drag with movement on the way, not a single jump to the
        // target.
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
        // Everything but the keyboard and the output is removed, whatever the program held before.
        // Those two are added below only if they are missing.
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
        // The pins are looked up from the components, so the new modules need the RunFor above
        // before they can be connected.
        Connect (panel, kKeyboard, 0, kEnvelope, 0);
        Connect (panel, kEnvelope, 0, kOutput, 1);
        Connect (panel, kOscillator, 0, kOutput, 0);
        return panel;
    }
    PluginEditorWindow& OpenInSoundDesignerMode()
    {
        Open();
        // The mode is switched on before the graph is opened.
        Set (kSoundDesignerMode, 1.0f);
        RunFor (40);
        PluginEditorWindow* window = OpenGraph (0);
        EXPECT_NE (window, nullptr);
        // Large enough for the places BuildVoice uses, which reach 900 across and 500 down.
        window->setSize (1100, 800);
        RunFor (40);
        return *window;
    }
};

} // namespace CORVANE_ZELKO_NUVO::test

#pragma once
// The studio tests' fixture: the editor the plug-in opens on a real
// processor with its studio page shown, pads played and rendered, and
// sample layers loaded as a drop on the edit view would.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/browser/vek_waveform_view.h"
#include "gui/editor/vek_section_support.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/editors/vek_assignment_window.h"
#include "gui/views/vek_assignable_knob.h"
#include "gui/views/vek_instrument_edit_view.h"
#include "gui/views/vek_instrument_part.h"
#include "gui/views/vek_physical_model_part.h"
#include "gui/views/vek_sample_layer.h"
#include "gui/views/vek_studio_page.h"
#include "store/program_image.h"
#include "store/program_section.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {

template <typename T>
inline T* FindAny (juce::Component& inRoot)
{
    if (auto* found = dynamic_cast<T*> (&inRoot))
        return found;
    for (auto* child : inRoot.getChildren())
        if (auto* found = FindAny<T> (*child))
            return found;
    return nullptr;
}


// The tests' own files, in this process's fresh root beside the library
// (copies of the binary run at once would delete each other's), removed
// with it.
inline juce::File StudioTestFolder()
{
    return juce::File (juce::String (std::getenv ("VEK_TEMP_DIR"))).getSiblingFile ("studio-tests");
}

// A mono WAV file whose level rises from silence to full over its length:
// played forwards it starts quiet, reversed it starts loud.
inline juce::File WriteRampWav (const juce::String& inName, double inSeconds = 0.5)
{
    const juce::File file = StudioTestFolder().getChildFile (inName);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const int frames = static_cast<int> (44100.0 * inSeconds);
    juce::AudioBuffer<float> audio (1, frames);
    for (int i = 0; i < frames; ++i)
        audio.setSample (0, i, 0.8f * static_cast<float> (i) / frames * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

inline double EnergyOf (const std::vector<float>& inSound, size_t inFrom, size_t inTo)
{
    double e = 0.0;
    for (size_t i = inFrom; i < std::min (inTo, inSound.size()); ++i)
        e += static_cast<double> (inSound[i]) * inSound[i];
    return e;
}

struct Studio : Sections
{
    VekStudioView& OpenStudio (int inTopButton)
    {
        Open();
        top = FindAny<VekTopPanel> (*editor);
        if (top == nullptr)
            return *studio;
        if (! top->isShowing())
        {
            // The studio screen opens above the controller.
            section::Post (editor->GetCore(), kGuiMessage_PANEL_LAYOUT, { 2, 1 }, true);
            RunUntil ([&] { return top->isShowing(); }, 3000);
        }
        EXPECT_TRUE (top->isShowing());
        ClickCentre (top->GetButton (inTopButton));
        EXPECT_TRUE (RunUntil ([&] {
            studio = dynamic_cast<VekStudioView*> (top->GetStudioPage().GetView());
            return studio != nullptr && studio->isShowing();
        }));
        return *studio;
    }
    // The sum of squares of what the pad plays (left and right) over a while.
    double PlayPad (int inPad, int inBlocks = 120)
    {
        Render (40); // let what sounded before fade
        auto* commands = processor->GetUIEventManager();
        commands->PressPad (inPad, 127);
        double energy = 0.0;
        for (int b = 0; b < inBlocks; ++b)
        {
            Render();
            Pump (1);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    energy += static_cast<double> (buffer.getSample (ch, s)) * buffer.getSample (ch, s);
            if (b == 4)
                commands->ReleasePad (inPad, 0);
        }
        Pump (5);
        return energy;
    }
    std::vector<float> PadSound (int inPad, int inBlocks = 60)
    {
        Render (40);
        auto* commands = processor->GetUIEventManager();
        commands->PressPad (inPad, 127);
        std::vector<float> out;
        for (int b = 0; b < inBlocks; ++b)
        {
            Render();
            Pump (1);
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                out.push_back (buffer.getSample (0, s));
            if (b == 4)
                commands->ReleasePad (inPad, 0);
        }
        Pump (5);
        return out;
    }
    static double Difference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double d = 0.0;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            d += std::abs (a[i] - b[i]);
        return d;
    }
    // Loads a file into the layer as a drop on the edit view would, answering
    // the type question with yes; true once the engine's layer plays it.
    bool LoadLayer (int inInstrument, int inLayer, const juce::File& inFile)
    {
        Set (3867, static_cast<float> (inLayer));
        RunFor (20);
        dialogs.QueueAnswer (true);
        auto* message = new ZuGuiMessageWithFile (0, 2, inFile.getFullPathName());
        message->SetInt (0, inInstrument);
        message->SetInt (1, 1);
        editor->GetCore()->PostGuiMessage (kGuiMessage_INSTRUMENT_FILE, message, true);
        auto* layers = processor->GetUIEventManager()->GetSampleLayers();
        return RunUntil ([&] { return layers->GetLayerSampleFile (inInstrument, inLayer) == inFile; });
    }
    VekInstrumentEditView& EditView (int inInstrument)
    {
        studio->EditInstrument (inInstrument, true);
        RunUntil ([&] { return studio->GetEditView()->GetInstrument() == inInstrument; });
        RunFor (40);
        return *studio->GetEditView();
    }
    VekTopPanel* top = nullptr;
    VekStudioView* studio = nullptr;
    ScriptedDialogService dialogs;
};

} // namespace CORVANE_ZELKO_NUVO::test

#pragma once
// The fixture of the controller-section tests: the plug-in's own editor on a
// real processor in a real window, the engine rendering while the message
// loop runs, and the helpers that find sections, set and read parameters
// and post controller lights as the engine does.

#include "plugin_test_support.h"
#include "../gui/toolkit/gui_test_harness.h"
#include "../gui/toolkit/gui_test_input.h"

#include "gui/editor/vek_content_component.h"
#include "gui/editor/vek_instrument_button.h"
#include "gui/editor/vek_instrument_edit_section.h"
#include "gui/editor/vek_knob_parameter_comp.h"
#include "gui/editor/vek_live_pad_section.h"
#include "gui/editor/vek_pattern_recall_section.h"
#include "gui/editor/vek_sequencer_section.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/bubbles.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_controls.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "patterns/pattern_store.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/vek_editor_component.h"

#include <cstring>
#include <functional>

namespace CORVANE_ZELKO_NUVO::test {

struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, values = 0;
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool inStarting) override { (inStarting ? begins : ends) += 1; }
};

template <typename T>
inline T* FindVisible (juce::Component& inRoot)
{
    if (auto* found = dynamic_cast<T*> (&inRoot); found != nullptr && found->isShowing())
        return found;
    for (auto* child : inRoot.getChildren())
        if (auto* found = FindVisible<T> (*child))
            return found;
    return nullptr;
}

struct Sections : ::testing::Test
{
    Sections()
    {
        VekLookAndFeel::CreateInstance();
        processor->prepareToPlay (44100.0, kBlock);
        Render (4);
    }
    ~Sections() override
    {
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            editor.reset();
        }
        Pump (20);
        VekLookAndFeel::DeleteInstance();
    }

    void Render (int inBlocks = 1)
    {
        for (int i = 0; i < inBlocks; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
        }
    }
    void RunFor (int inMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            Render();
            Pump (2);
        }
    }
    bool RunUntil (const std::function<bool()>& inCondition, int inMs = 15000)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (inCondition())
                return true;
            Render();
            Pump (2);
        }
        return inCondition();
    }

    VekMainPanel& Open (int inLayout = 0)
    {
        if (inLayout != 0)
            processor->GetUIEventManager()->SetParameter (4480, static_cast<float> (inLayout), ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
        editor.reset (dynamic_cast<VekEditorComponent*> (processor->createEditor()));
        ShowOnDesktop (*editor);
        RunFor (60);
        return *editor->GetContent()->GetMainPanel();
    }
    VekMainPanel& Panel() { return *editor->GetContent()->GetMainPanel(); }
    // A layout change rebuilds the panel after a short delay.
    VekMainPanel& SwitchLayout (int inLayout)
    {
        Set (4480, static_cast<float> (inLayout));
        RunUntil ([&] { return Panel().getName() == (inLayout == 0 ? "VekZelkoMainPanel" : "VekTovikMainPanel"); });
        RunFor (60);
        return Panel();
    }
    float Get (int inId) { return processor->GetUIEventManager()->GetParameter (inId); }
    void Set (int inId, float inValue) { editor->GetCore()->SetParameter (2, inId, inValue, true); }
    // A controller light as the engine posts it.
    void Light (int inItem, bool inOn)
    {
        KernelMessage record {};
        record.words[1] = static_cast<int32_t> (((static_cast<uint32_t> (inOn ? 1 : 0) << 8 | static_cast<uint32_t> (inItem)) << 16) | 595u);
        auto* message = new ZuKernelMessage (record, 1);
        editor->GetCore()->SendKernelMessage (2, &message);
    }
    PatternStore& Store() { return *processor->GetPatternStore(); }
    juce::Point<int> CentreIn (juce::Component& inChild, juce::Component& inRoot)
    {
        return inRoot.getLocalPoint (&inChild, inChild.getLocalBounds().getCentre());
    }

    static constexpr int kBlock = 64;
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, kBlock };
    juce::MidiBuffer midi;
    std::unique_ptr<VekEditorComponent> editor;
};


} // namespace CORVANE_ZELKO_NUVO::test

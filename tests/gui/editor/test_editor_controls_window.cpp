// Toolkit controls on the product's editor core, in a real window: a knob's
// drag reaches the kernel ring with the engine flags of its first, middle and
// last values, and the host's gesture opens at the press and closes after the
// release.

#include "command_layer_rig.h"
#include "editor_test_support.h"
#include "support/kernel_probe.h"
#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "gui/editor/vek_editor_core.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/vek_controls.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kFlagA = 1, kFlagB = 2, kItemFollowUp = 8, kUndoable = 16;

struct Page : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0f1d2au)); }
};

struct EditorControls : ::testing::Test, CommandLayerRig
{
    EditorControls()
    {
        editor = std::make_unique<VekEditorCore> (services, &bubbles, *commands);
        page.setSize (120, 120);
        ShowOnDesktop (page);
    }

    // The flags byte of every 140 message of the id, in ring order.
    std::vector<int> FlagsSent (int inId)
    {
        probe->Drain();
        std::vector<int> flags;
        for (const ProbedMessage& m : probe->messages)
            if (m.type == kKernelMessageType_SET_PARAMETER && m.GetParameterId() == inId)
                flags.push_back (m.a3);
        return flags;
    }

    FakeProcessorServices services;
    FakeBubbles bubbles;
    std::unique_ptr<VekEditorCore> editor;
    Page page;
};

TEST_F (EditorControls, AKnobDragSendsItsEngineFlagsAndTheHostGesture)
{
    auto* registry = ImageResourceRegistry::GetInstance();
    const auto* data = registry->GetImageData (26, 0, 0);
    const int size = registry->GetImageSize (26, 0, 0);

    struct Case
    {
        int id;
        bool dragFlag;
        bool host;
    };
    // A host id (a track's level) and an engine-only id, each with and
    // without the knob's drag flag.
    for (const Case& c : { Case { 40, true, true }, Case { 40, false, true }, Case { 3100, true, false },
                           Case { 3100, false, false } })
    {
        SCOPED_TRACE (testing::Message() << "id " << c.id << " drag flag " << c.dragFlag);
        probe->messages.clear();
        services.gestures.clear();
        VekMixerKnob knob (editor.get(), static_cast<int16_t> (c.id), data, size, -1, c.dragFlag);
        knob.setValue (0.0, juce::dontSendNotification);
        page.addAndMakeVisible (knob);
        knob.setTopLeftPosition (20, 60);
        const juce::Point<int> start { knob.getWidth() / 2, knob.getHeight() / 2 };

        PressAt (knob, start);
        DragTo (knob, start.translated (0, -20));
        DragTo (knob, start.translated (0, -40));
        // Looked at before anything else is dispatched: the gesture's end is
        // on a timer, which a loaded machine may reach during any pump.
        ReleaseNow (knob, start.translated (0, -40));
        EXPECT_NEAR (commands->GetParameter (c.id), 40.0 / 250.0, 1e-6) << "the mirror holds the last value";
        // Then what the release posted is handled, here and not in the next
        // case: its echo of the value would reach that case's new knob.
        Settle();

        const int always = kItemFollowUp | kUndoable;
        const int host = c.host ? kFlagB : 0; // the host hears every value of its parameters
        const int a = c.dragFlag ? kFlagA : 0, b = c.dragFlag ? kFlagB : 0;
        // Press (gesture begin), drag start, two moves, release (gesture end), drag end.
        const std::vector<int> expected { always | kFlagA | kFlagB, always | a | host, always | host, always | host,
                                          always | kFlagA | kFlagB, always | b | host };
        EXPECT_EQ (FlagsSent (c.id), expected);

        // The host's gesture opens at the press and closes a moment after the
        // release, once the engine has reported the last values.
        using Gesture = std::pair<int, int>;
        const std::vector<Gesture> opened = c.host ? std::vector<Gesture> { { c.id, 0 } } : std::vector<Gesture> {};
        EXPECT_EQ (services.gestures, opened);
        const std::vector<Gesture> closed = c.host ? std::vector<Gesture> { { c.id, 0 }, { c.id, 1 } }
                                                   : std::vector<Gesture> {};
        PumpUntil ([&] { return services.gestures == closed; });
        EXPECT_EQ (services.gestures, closed);
        if (c.id == 40 && c.dragFlag)
            Screenshot (page, "editor_mixer_knob_after_drag");
        page.removeChildComponent (&knob);
    }
}

TEST_F (EditorControls, HostGesturesPairUpAndNoneOutlivesTheEditor)
{
    using Gestures = std::vector<std::pair<int, int>>;
    editor->SetParameter (1, 41, 0.2f, false);
    Pump (VekEditorCore::kHostGestureCloseMs + 60);
    EXPECT_TRUE (services.gestures.empty()) << "no end without a begin";

    // A press again before the end lands continues the same gesture.
    editor->SetParameter (0, 41, 0.3f, false);
    editor->SetParameter (1, 41, 0.3f, false);
    editor->SetParameter (0, 41, 0.4f, false);
    Pump (VekEditorCore::kHostGestureCloseMs + 60);
    EXPECT_EQ (services.gestures, (Gestures { { 41, 0 } }));
    editor->SetParameter (1, 41, 0.4f, false);
    PumpUntil ([&] { return services.gestures.size() == 2; });
    EXPECT_EQ (services.gestures, (Gestures { { 41, 0 }, { 41, 1 } }));

    // Left open (the editor closed under a drag): the editor ends it.
    editor->SetParameter (0, 42, 0.3f, false);
    editor->SetParameter (0, 42, 0.4f, false);
    editor.reset();
    EXPECT_EQ (services.gestures, (Gestures { { 41, 0 }, { 41, 1 }, { 42, 0 }, { 42, 1 } }));
}

// With a processor that says what the host was told, the gesture holds past
// the fixed tail until the host hears the release's value: a slow host's
// last values stay inside it.
TEST_F (EditorControls, TheHostGestureEndsOnceTheHostIsToldTheReleaseValue)
{
    using Gestures = std::vector<std::pair<int, int>>;
    services.tellsHostNotices = true;
    editor->SetParameter (0, 41, 0.3f, false);
    editor->SetParameter (1, 41, 0.5f, false);
    services.TellHost (41, 0.3f); // a value from before the release
    Pump (VekEditorCore::kHostGestureCloseMs + 60);
    EXPECT_EQ (services.gestures, (Gestures { { 41, 0 } }));
    services.TellHost (41, 0.5f);
    PumpUntil ([&] { return services.gestures.size() == 2; });
    EXPECT_EQ (services.gestures, (Gestures { { 41, 0 }, { 41, 1 } }));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// Draggable pattern and bank buttons and the mute and solo buttons in real
// windows: drags by the window's own mouse handling.

#include <gtest/gtest.h>
#include "gui_test_harness.h"
#include "gui_test_input.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_mute_solo.h"
#include "midi/blink_timer.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

juce::Image Square (juce::Colour inColour)
{
    juce::Image image (juce::Image::ARGB, 30, 30, true);
    image.clear (image.getBounds().reduced (1), inColour);
    return image;
}

// Two sections of pattern buttons in a window that can carry drags.
struct DragPage : juce::Component, juce::DragAndDropContainer
{
    explicit DragPage (ZuGuiInterface* inGui)
    {
        setSize (320, 120);
        setOpaque (true);
        addAndMakeVisible (sectionA);
        sectionA.setBounds (0, 0, 320, 50);
        addAndMakeVisible (sectionB);
        sectionB.setBounds (0, 60, 320, 50);
        const juce::Image* images[8] = { &off, &over, &down, nullptr, &on, &onOver, &on, nullptr };
        for (int i = 0; i < 4; ++i)
        {
            auto* b = buttons.add (new VekPatternRecallDraggableImageButton (inGui, 0, (uint8_t) i, "Pattern " + juce::String (i + 1), images));
            sectionA.addAndMakeVisible (b);
            b->setTopLeftPosition (10 + 40 * i, 10);
        }
        other = std::make_unique<VekPatternRecallDraggableImageButton> (inGui, 0, (uint8_t) 9, "Pattern 10", images);
        sectionB.addAndMakeVisible (*other);
        other->setTopLeftPosition (10, 10);
        bank = std::make_unique<VekPatternRecallDraggableImageButton> (inGui, 1, (uint8_t) 2, "Bank C", images);
        sectionB.addAndMakeVisible (*bank);
        bank->setTopLeftPosition (60, 10);
        ShowOnDesktop (*this);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e1e1du)); }

    // Drags from one button over the given buttons to the last one; true
    // when the last one was lit as the drop was handled (its flash lasts a
    // fixed time, which a loaded machine may spend before the next look).
    bool Drag (juce::Component& inFrom, std::initializer_list<juce::Component*> inOver, juce::ModifierKeys inAtDrop = {})
    {
        // The last drop's image fades out first; a new drag waits for it.
        PumpUntil ([this] { return ! isDragAndDropActive(); });
        const auto start = inFrom.getLocalBounds().getCentre();
        PressToDrag (inFrom, start);
        for (int step = 1; step <= 4; ++step)
            DragTo (inFrom, start.translated (step * 2, 0));
        Pump (60);
        juce::Component* last = nullptr;
        for (auto* over : inOver)
        {
            const auto point = inFrom.getLocalPoint (over, over->getLocalBounds().getCentre());
            DragTo (inFrom, point.translated (-3, 0));
            DragTo (inFrom, point);
            Pump (60);
            last = over;
        }
        const auto end = last != nullptr ? inFrom.getLocalPoint (last, last->getLocalBounds().getCentre()) : start;
        DragTo (inFrom, end.translated (1, 0), inAtDrop.withFlags (juce::ModifierKeys::leftButtonModifier));
        Pump (60);
        ReleaseAt (inFrom, end.translated (1, 0), inAtDrop);
        auto* button = dynamic_cast<juce::Button*> (last);
        const bool lit = button != nullptr && button->getToggleState();
        Pump (60);
        return lit;
    }

    juce::Image off = Square (juce::Colours::darkgrey), over = Square (juce::Colours::grey), down = Square (juce::Colours::black);
    juce::Image on = Square (juce::Colours::orange), onOver = Square (juce::Colours::yellow);
    juce::Component sectionA, sectionB;
    juce::OwnedArray<VekPatternRecallDraggableImageButton> buttons;
    std::unique_ptr<VekPatternRecallDraggableImageButton> other, bank;
};

class DragButtons : public ::testing::Test
{
protected:
    void TearDown() override { Pump (20); }
    FakeEditor gui;

    std::vector<int> ExchangeMessage (size_t inIndex = 0) const
    {
        std::vector<int> ints;
        size_t seen = 0;
        for (const auto& posted : gui.postedGuiMessages)
            if (posted.type == 17 && seen++ == inIndex)
            {
                EXPECT_FALSE (posted.now);
                for (int i = 0; i < posted.message->GetIntCount(); ++i)
                    ints.push_back (posted.message->GetInts()[i]);
            }
        return ints;
    }
};

TEST_F (DragButtons, DropCopiesOrSwapsByCtrlAtTheDropAndFlashesTheTarget)
{
    DragPage page (&gui);
    EXPECT_TRUE (page.Drag (*page.buttons[0], { page.buttons[2] })) << "the target flashes";
    EXPECT_EQ (ExchangeMessage(), (std::vector<int> { 2, 0, 0, 2 }));
    Screenshot (page, "drag_drop_flash");
    EXPECT_TRUE (PumpUntil ([&] { return ! page.buttons[2]->getToggleState(); }));

    // Ctrl pressed only on the way: swap.
    page.Drag (*page.buttons[3], { page.buttons[1] }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (ExchangeMessage (1), (std::vector<int> { 3, 0, 3, 1 }));
}

TEST_F (DragButtons, PassingOverTheLitCurrentPatternLeavesItLit)
{
    DragPage page (&gui);
    auto& current = *page.buttons[1];
    SetToggleStateSilently (current, true);
    // A drag from pattern 1 passes over the current pattern on its way.
    const juce::DragAndDropTarget::SourceDetails details (kDraggableButtonKinds[0], page.buttons[0], { 15, 15 });
    ASSERT_TRUE (current.isInterestedInDragSource (details));
    current.itemDragEnter (details);
    EXPECT_TRUE (current.getToggleState());
    EXPECT_TRUE (current.IsDragHovering());
    current.itemDragExit (details);
    EXPECT_TRUE (current.getToggleState());
    EXPECT_FALSE (current.IsDragHovering());
    // An unlit one goes dark again.
    auto& next = *page.buttons[2];
    next.itemDragEnter (details);
    EXPECT_TRUE (next.getToggleState());
    next.itemDragExit (details);
    EXPECT_FALSE (next.getToggleState());

    // Dropped onto the current pattern: after the flash it is lit again.
    page.Drag (*page.buttons[3], { &current });
    EXPECT_EQ (ExchangeMessage(), (std::vector<int> { 2, 0, 3, 1 }));
    ASSERT_TRUE (PumpUntil ([&] { return ! current.isTimerRunning(); })) << "the flash ends";
    EXPECT_TRUE (current.getToggleState());
}

TEST_F (DragButtons, RefusedTargetsGetNoMessage)
{
    DragPage page (&gui);
    // Another section, and a button of another kind.
    page.Drag (*page.buttons[0], { page.other.get() });
    page.Drag (*page.buttons[1], { page.bank.get() });
    EXPECT_TRUE (ExchangeMessage().empty());
    EXPECT_FALSE (page.other->getToggleState());

    // The same index in the same section.
    const juce::Image* images[8] = { &page.off, nullptr, nullptr, nullptr, &page.on, nullptr, nullptr, nullptr };
    VekPatternRecallDraggableImageButton twin (&gui, 0, 0, "Twin", images);
    page.sectionA.addAndMakeVisible (twin);
    twin.setTopLeftPosition (200, 10);
    page.Drag (*page.buttons[0], { &twin });
    EXPECT_TRUE (ExchangeMessage().empty());
    EXPECT_FALSE (twin.getToggleState());
    page.sectionA.removeChildComponent (&twin);
}

TEST_F (DragButtons, CtrlClickLearnsThePatternOrBankNote)
{
    DragPage page (&gui);
    const juce::Image* eight[8] = { &page.off, nullptr, nullptr, nullptr, &page.on, nullptr, nullptr, nullptr };
    VekPatternRecallDraggableImageButton five (&gui, 0, 5, "Pattern 6", eight);
    page.sectionB.addAndMakeVisible (five);
    five.setTopLeftPosition (200, 10);
    ClickWith (five, { 15, 15 }, LeftCtrl());
    EXPECT_EQ (gui.midiNoteBubbleId, 3065);
    ClickWith (*page.bank, { 15, 15 }, LeftCtrl());
    EXPECT_EQ (gui.midiNoteBubbleId, 3058);
    // A plain click is a click (fired on release).
    struct Count : juce::Button::Listener
    {
        int n = 0;
        void buttonClicked (juce::Button*) override { ++n; }
    } count;
    five.addListener (&count);
    PressAt (five, { 15, 15 });
    EXPECT_EQ (count.n, 0); // a press may still become a drag
    ReleaseAt (five, { 15, 15 });
    EXPECT_EQ (count.n, 1);
    five.removeListener (&count);
    page.sectionB.removeChildComponent (&five);
}

TEST_F (DragButtons, MuteAndSoloButtonsFollowAndWriteTheirParameters)
{
    struct : ZuKernelListener
    {
        void HandleKernelEvent (const ZuKernelEvent&) override {}
    } kernelLog;
    VekLookAndFeel::CreateInstance();
    gui.values[26] = 1.0f; // solo of track 3
    VekMuteSoloButtonHandler handler (&gui, 3);
    handler.setSize (60, 30);
    handler.GetMuteButton().setTopLeftPosition (5, 5);
    handler.GetSoloButton().setTopLeftPosition (30, 5);
    EXPECT_EQ (handler.GetMuteButton().GetParameterId(), 10);
    EXPECT_TRUE (handler.GetSoloButton().getToggleState());
    EXPECT_EQ (handler.GetMuteButton().getWidth(), 17);
    ShowOnDesktop (handler);
    ClickCentre (handler.GetMuteButton());
    ASSERT_EQ (gui.Calls (2, 10).size(), 1u);
    EXPECT_FLOAT_EQ (gui.Calls (2, 10)[0], 1.0f);
    const auto shot = Screenshot (handler, "mute_solo_buttons");
    EXPECT_NE (shot.getPixelAt (13, 13), shot.getPixelAt (8, 8)); // the letter over the image
    gui.NotifyParameterChanged (26, 0.0f, true);
    EXPECT_FALSE (handler.GetSoloButton().getToggleState());

    // The handler reaches the engine as every view does: the timers it was
    // built with, kernel listeners through a subscription on its interface.
    VekTimer blink;
    VekMuteSoloButtonHandler withTimers (&gui, 4, &blink, nullptr);
    EXPECT_EQ (withTimers.GetBlinkTimer(), &blink);
    EXPECT_EQ (withTimers.GetSecondTimer(), nullptr);
    KernelListenerSubscription kernelSubscription (withTimers.GetGuiInterface(), &kernelLog,
                                                   { static_cast<int16_t> (0x9C40) }); // a 16-bit code: 40000 wraps to -25536
    EXPECT_EQ (gui.kernelListeners.GetListenerCount (-25536), 1);
    kernelSubscription.Reset();
    EXPECT_EQ (gui.kernelListeners.GetListenerCount (-25536), 0);

    VekMuteSoloButtonHandler master (&gui, 16);
    EXPECT_FALSE (master.GetMuteButton().isVisible());
    EXPECT_FALSE (master.GetSoloButton().isVisible());

    // The refresh shows exactly the parameters and sends nothing.
    struct Owner : VekMuteSoloButtonHandlerOwner
    {
        using VekMuteSoloButtonHandlerOwner::VekMuteSoloButtonHandlerOwner;
        void Set (int t, VekMuteSoloButtonHandler* h) { handlers[(size_t) t] = h; }
    } owner (&gui);
    VekMuteSoloButtonHandler zero (&gui, 0);
    owner.Set (0, &zero);
    owner.Set (3, &handler);
    gui.values[7] = 1.0f;
    gui.values[10] = 0.0f;
    gui.values[26] = 0.3f; // not 0: on
    gui.parameterCalls.clear();
    owner.RefreshMuteSolo (nullptr);
    EXPECT_TRUE (zero.GetMuteButton().getToggleState());
    EXPECT_FALSE (zero.GetSoloButton().getToggleState());
    EXPECT_FALSE (handler.GetMuteButton().getToggleState());
    EXPECT_TRUE (handler.GetSoloButton().getToggleState());
    EXPECT_TRUE (gui.parameterCalls.empty());
    handler.removeFromDesktop();
    VekLookAndFeel::DeleteInstance();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

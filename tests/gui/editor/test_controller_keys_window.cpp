// The on-screen controller's display, jog wheel, erase key, transport keys
// and tempo area on a fake editor interface, in a real window: what each
// click, drag, hold and menu choice writes, how the keys and texts follow
// the engine's parameters, lights and display texts, and the display's
// scrolling by its timing.

#include "../toolkit/gui_test_harness.h"
#include "../toolkit/gui_test_input.h"

#include "gui/editor/vek_instrument_select_section.h"
#include "gui/editor/vek_instrument_selector.h"
#include "gui/editor/vek_lcd_screen.h"
#include "gui/editor/vek_main_section.h"
#include "gui/editor/vek_transport_section.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Filled edge to edge with one opaque dark colour, so a child that leaves pixels unpainted still
// lands on a known background in the window and in screenshots.
struct Page : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0f1d2au)); }
};

// Each test gets its own fake editor and its own page shown as a real desktop window. The controls
// hold a pointer to the fake, so it must outlive them: the destructor body deletes the page's
// children while both members still exist, and the fake, declared first, is destroyed last.
struct ControllerKeys : ::testing::Test
{
    ControllerKeys()
    {
        // The look-and-feel is created before the page takes it and deleted in the destructor, so
        // every test pairs one creation with one deletion.
        VekLookAndFeel::CreateInstance();
        ImageResourceRegistry::GetInstance();
        page.setLookAndFeel (VekLookAndFeel::GetInstance());
        page.setSize (420, 200);
        ShowOnDesktop (page);
    }
    ~ControllerKeys() override
    {
        // The order of this teardown matters. Menus close asynchronously, so they are dismissed
        // first and the pump lets their callbacks run while the controls they belong to still
        // exist. Only then do the controls go, and the page lets go of the look-and-feel before
        // its instance is deleted.
        juce::PopupMenu::dismissAllActiveMenus();
        Pump (20);
        page.deleteAllChildren();
        page.setLookAndFeel (nullptr);
        VekLookAndFeel::DeleteInstance();
    }
    // The page takes over the heap-allocated child: whatever is still on it at the end is deleted
    // by the fixture's destructor. A test may also delete its child earlier, because a JUCE
    // component removes itself from its parent when it is destroyed. Only the position is set
    // here; the size is left to the control or the caller.
    template <typename T>
    T& Add (T* inChild, juce::Point<int> inAt = { 10, 10 })
    {
        page.addAndMakeVisible (inChild);
        inChild->setTopLeftPosition (inAt);
        return *inChild;
    }
    // Values the view wrote, told back to the listeners as the bus would.
    void Deliver()
    {
        gui.DeliverPosted();
        Pump (5);
    }
    // Sends the engine's message 595 for one controller light. Word 0 counts the words that
    // follow, and word 1 packs the state into bits 24 to 31, the item into bits 16 to 23 and the
    // type into the low 16 bits: Light (50, 1) gives 0x01320253. Item and state must each fit a
    // byte, or they spill into their neighbours. The shifts are done unsigned because a state of
    // 128 or more reaches the sign bit.
    void Light (int inItem, int inState)
    {
        KernelMessage record {};
        record.words[0] = 1;
        record.words[1] = static_cast<int32_t> ((static_cast<uint32_t> (inState) << 24) | (static_cast<uint32_t> (inItem) << 16) | 595u);
        auto* message = new ZuKernelMessage (record, 1);
        gui.SendKernelMessage (2, &message);
    }
    // Sends the engine's display message 851. The upper half of word 1 holds the length in bytes
    // and the text starts at word 2, rounded up to whole words: the 10 bytes of "Pattern A1" take
    // (10 + 3) / 4 = 3 words, so word 0 is 4 and the last two bytes stay zero. No terminator is
    // counted, so the reader has to go by the length. The text must fit the record, as the copy
    // does not check it.
    void DisplayText (const std::string& inText)
    {
        KernelMessage record {};
        const int words = static_cast<int> ((inText.size() + 3) / 4);
        record.words[0] = 1 + words;
        record.words[1] = static_cast<int32_t> ((static_cast<uint32_t> (inText.size()) << 16) | 851u);
        std::memcpy (&record.words[2], inText.data(), inText.size());
        auto* message = new ZuKernelMessage (record, record.words[0]);
        gui.SendKernelMessage (3, &message);
    }
    // Builds a message with exactly as many integers as are given, in that order. It is posted for
    // immediate delivery, so a test can check the result on the next line without pumping.
    void Post (int inType, std::initializer_list<int> inInts)
    {
        auto* message = new ZuGuiMessage (0, static_cast<int> (inInts.size()));
        int i = 0;
        for (int value : inInts)
            message->SetInt (i++, value);
        gui.PostGuiMessage (inType, message, true);
    }
    // Kind 2 is a value write. The start and end of a host gesture are recorded as kinds 0 and 1
    // and do not show up here; tests that care about the gesture ask for Kinds instead.
    std::vector<float> Sent (int inId) const { return gui.Calls (2, inId); }

    // Declared before the page so that it is destroyed after it.
    FakeEditor gui;
    Page page;
};

//==============================================================================
TEST_F (ControllerKeys, TheDisplayShowsStartUpEngineAndImportTexts)
{
    auto& lcd = Add (new VekLcdScreenComponent (&gui, nullptr));
    lcd.setSize (170, 41);
    EXPECT_EQ (lcd.GetTopLine().getText(), "Zelko 1.7.2");
    EXPECT_EQ (lcd.GetBottomLine().getText(), "");
    // The two lines overlap by design of these numbers: the top one covers rows 2 to 21 and the
    // bottom one starts at row 20, both over the full width of 170.
    EXPECT_EQ (lcd.GetTopLine().getBounds(), juce::Rectangle<int> (0, 2, 170, 20));
    EXPECT_EQ (lcd.GetBottomLine().getBounds(), juce::Rectangle<int> (0, 20, 170, 20));
    Pump (20);
    Screenshot (lcd, "controller_lcd_start");

    // The engine's display text: two lines, or one line and an empty one.
    DisplayText ("Kick 808\nLevel 100");
    EXPECT_EQ (lcd.GetTopLine().getText(), "Kick 808");
    EXPECT_EQ (lcd.GetBottomLine().getText(), "Level 100");
    DisplayText ("Pattern A1");
    EXPECT_EQ (lcd.GetTopLine().getText(), "Pattern A1");
    EXPECT_EQ (lcd.GetBottomLine().getText(), "");
    // Bytes the hardware shows as they are; a length past the message is cut
    // at its end.
    DisplayText (std::string ("Vol\xff\n\x01") + "x");
    // The first line is four bytes, the last of them 0xff, which is not valid UTF-8. A length of
    // four means each byte became one character instead of being dropped or joined with its
    // neighbour.
    EXPECT_EQ (lcd.GetTopLine().getText().length(), 4);
    // The header claims 200 bytes, but word 0 says two words follow, which leaves one word of text
    // after the header. Showing just "Abcd" proves the display limits the length to (2 - 1) * 4 =
    // 4 bytes and does not read on into the rest of the record.
    KernelMessage lying {};
    lying.words[0] = 2;
    lying.words[1] = static_cast<int32_t> ((200u << 16) | 851u);
    std::memcpy (&lying.words[2], "Abcd", 4);
    auto* message = new ZuKernelMessage (lying, 2);
    gui.SendKernelMessage (3, &message);
    EXPECT_EQ (lcd.GetTopLine().getText(), "Abcd");
    Pump (20);
    Screenshot (lcd, "controller_lcd_engine_text");

    // One import result: the message type, its integers and the two lines expected for them.
    struct Case
    {
        int type;
        std::vector<int> ints;
        const char* top;
        const char* bottom;
    };
    // The first integer is the outcome. For MIDI, 0 is success and the other three become "4/4 - 2
    // mes", while -1 gives the error text whatever the others hold. For REX, 0 is success, 4 a
    // warning and 8 has an error text of its own; 3 gets the same bottom line as the failed MIDI
    // import. Success leaves the bottom line empty, which also shows that the text of the row
    // before is cleared.
    for (const Case& c : { Case { kGuiMessage_MIDI_IMPORT_RESULT, { 0, 4, 4, 2 }, "Import Midi OK", "4/4 - 2 mes" },
                           Case { kGuiMessage_MIDI_IMPORT_RESULT, { -1, 4, 4, 2 }, "Import Midi Error", "File not Supported..." },
                           Case { kGuiMessage_REX_IMPORT_RESULT, { 0 }, "Import Rex OK", "" },
                           Case { kGuiMessage_REX_IMPORT_RESULT, { 4 }, "Import Rex Warning", "Loop is partially loaded" },
                           Case { kGuiMessage_REX_IMPORT_RESULT, { 8 }, "Import Rex Error", "Rex Lib not loaded" },
                           Case { kGuiMessage_REX_IMPORT_RESULT, { 3 }, "Import Rex Error", "File not Supported..." } })
    {
        auto* message = new ZuGuiMessage (0, static_cast<int> (c.ints.size()));
        for (size_t i = 0; i < c.ints.size(); ++i)
            message->SetInt (static_cast<int> (i), c.ints[i]);
        gui.PostGuiMessage (c.type, message, true);
        EXPECT_EQ (lcd.GetTopLine().getText(), c.top) << c.type << " " << c.ints[0];
        EXPECT_EQ (lcd.GetBottomLine().getText(), c.bottom) << c.type << " " << c.ints[0];
        // This has teeth for the longer titles: "Import Rex Warning" has 18 characters, more than
        // the sixteen above which a scrolling line would start to move.
        EXPECT_FALSE (lcd.GetTopLine().IsScrolling()) << "import results never scroll";
    }
    Pump (20);
    Screenshot (lcd, "controller_lcd_import_result");

    // A one-line message, with the prompt when its second integer is 1;
    // the bottom line stays.
    auto* text = new ZuGuiMessageWithMultipleString (0, 2, { "Copy" });
    // The second integer decides about the ">" in front of the text. The message for "Paste" below
    // leaves it unset and gets no prompt.
    text->SetInt (1, 1);
    gui.PostGuiMessage (kGuiMessage_LCD_TEXT, text, true);
    EXPECT_EQ (lcd.GetTopLine().getText(), ">Copy");
    // This text comes from the last row of the import table, so the check depends on that row
    // staying last.
    EXPECT_EQ (lcd.GetBottomLine().getText(), "File not Supported...");
    gui.PostGuiMessage (kGuiMessage_LCD_TEXT, new ZuGuiMessageWithMultipleString (0, 2, { "Paste" }), true);
    EXPECT_EQ (lcd.GetTopLine().getText(), "Paste");
    // Messages the display takes no text from change nothing.
    gui.PostGuiMessage (kGuiMessage_LCD_TEXT, new ZuGuiMessage (0, 2), true);
    Post (kGuiMessage_CONTROLLER_SHIFT, { 1, 2 });
    // The first of the two messages has the right type but is a plain one without a string, so the
    // display must check what kind of message it got before reading a text from it. The second is
    // of a type it does not show.
    EXPECT_EQ (lcd.GetTopLine().getText(), "Paste");

    // A renamed or saved preset shows its name.
    CorvanePreset preset ("U_1", "Deep House");
    lcd.HandleFilterManagerEvent (kPresetEvent_NameChanged, 0, 0, &preset);
    EXPECT_EQ (lcd.GetTopLine().getText(), "Deep House");
    // The event arrives here without a preset. The display has to cope with the null pointer and
    // keep the name it shows.
    lcd.HandleFilterManagerEvent (kPresetEvent_PresetDataLoaded, 0, 0, nullptr);
    EXPECT_EQ (lcd.GetTopLine().getText(), "Deep House");

    // The white look's dark text.
    lcd.SetTextColour (true);
    // One line is checked in each look, the top one dark and the bottom one light.
    EXPECT_EQ (lcd.GetTopLine().findColour (juce::Label::textColourId), juce::Colours::black.withAlpha (0.8f));
    lcd.SetTextColour (false);
    EXPECT_EQ (lcd.GetBottomLine().findColour (juce::Label::textColourId), juce::Colours::white.withAlpha (0.8f));
}

TEST_F (ControllerKeys, ALongLineScrollsWithPausesAtBothEnds)
{
    // The label stands alone and its timer callback is called by hand for most of the test.
    // Nothing pumps messages in between, so the real timer cannot add steps of its own and every
    // position and interval is exact.
    VekLcdScreenLabel line ("Screen");
    // Sixteen characters fit; seventeen scroll between positions 0 and 1.
    line.SetScrollingText ("0123456789ABCDEF\nrest", juce::dontSendNotification);
    // Only the part before the line break is taken; "rest" is dropped, so the sixteen characters
    // left need no scrolling.
    EXPECT_EQ (line.getText(), "0123456789ABCDEF");
    EXPECT_FALSE (line.IsScrolling());

    line.SetScrollingText ("0123456789ABCDEFG", juce::dontSendNotification);
    EXPECT_EQ (line.getText(), "0123456789ABCDEF");
    // The last position is the length less sixteen, here 17 - 16 = 1. With only two positions
    // every stop is an end, so the interval stays at the 500 ms pause throughout.
    EXPECT_EQ (line.getTimerInterval(), 500);
    line.timerCallback();
    EXPECT_EQ (line.getText(), "123456789ABCDEFG");
    EXPECT_EQ (line.getTimerInterval(), 500) << "pause at the end";
    line.timerCallback();
    EXPECT_EQ (line.getText(), "0123456789ABCDEF");
    EXPECT_EQ (line.getTimerInterval(), 500) << "pause at the start";

    // Twenty characters: a pause, three steps at 180 ms, a pause at the end.
    line.SetScrollingText ("abcdefghijklmnopqrst", juce::dontSendNotification);
    // The last position is now 20 - 16 = 4, and the first character shown tells the position, "a"
    // for 0 to "e" for 4. An interval is read after its step, so it is the wait before the next
    // one: b, c and d wait 180 ms, e and the return to a wait 500, and the second round begins
    // again with b at 180.
    std::vector<int> intervals;
    std::vector<juce::String> shown;
    for (int i = 0; i < 6; ++i)
    {
        line.timerCallback();
        intervals.push_back (line.getTimerInterval());
        shown.push_back (line.getText().substring (0, 1));
    }
    EXPECT_EQ (intervals, (std::vector<int> { 180, 180, 180, 500, 500, 180 }));
    EXPECT_EQ (shown, (std::vector<juce::String> { "b", "c", "d", "e", "a", "b" }));

    // By the clock: the first step comes after the opening pause.
    line.SetScrollingText ("abcdefghijklmnopqrst", juce::dontSendNotification);
    // Setting the text again starts over at position 0. After 350 ms the 500 ms opening pause must
    // still hold, whereas steps of 180 ms would already have moved the line.
    Pump (350);
    EXPECT_EQ (line.GetScrollPosition(), 0);
    PumpUntil ([&] { return line.GetScrollPosition() == 1; }, 1000);
    const auto firstStep = juce::Time::getMillisecondCounter();
    PumpUntil ([&] { return line.GetScrollPosition() == 2; }, 1000);
    // The bounds are loose around 180 ms. The first stamp is taken only when the pump notices the
    // step, so the measured gap can come out a little short; the upper bound stays under 500 so
    // that a pause in place of a step would be caught.
    EXPECT_GE (juce::Time::getMillisecondCounter() - firstStep, 150u);
    EXPECT_LT (juce::Time::getMillisecondCounter() - firstStep, 400u);

    // Text set while it scrolls ends the scrolling.
    line.SetText ("Stop", juce::dontSendNotification);
    EXPECT_FALSE (line.IsScrolling());
    // Longer than the longest interval of 500 ms, so a timer still running would have fired and
    // replaced the text by now.
    Pump (600);
    EXPECT_EQ (line.getText(), "Stop");
}

//==============================================================================
TEST_F (ControllerKeys, TheJogWheelFollowsTheControllerAndAClickIsAPush)
{
    auto& wheel = Add (new VekInstrumentSelector (&gui, nullptr, 24));
    ASSERT_GT (wheel.getWidth(), 0);
    // Positions wrap by 23, far ones too; every position shows its own frame.
    for (const auto& [jog, frame] : { std::pair<float, int> { 0.0f, 0 }, { 7.0f, 7 }, { 14.0f, 14 }, { 22.0f, 22 },
                                      { 23.0f, 0 }, { -1.0f, 22 }, { 47.0f, 1 }, { 3.0e9f, 14 }, { -3.0e9f, 9 } })
    {
        // The position is taken modulo 23 and brought back above zero: 47 - 2 * 23 = 1, and -1
        // becomes 22. 3.0e9 leaves 14 and -3.0e9 leaves -14 + 23 = 9. Those two lie outside the
        // range of a 32-bit int, so the wrap has to come before any conversion to one.
        wheel.ParameterChanged (3790, jog);
        EXPECT_EQ (wheel.GetWheelPosition(), frame) << jog;
    }
    // A second parameter moves the wheel in the same way as 3790.
    wheel.ParameterChanged (3837, 5.0f);
    EXPECT_EQ (wheel.GetWheelPosition(), 5);
    Pump (20);
    Screenshot (wheel, "controller_jog_wheel");
    // Writing a followed position back would send the engine its own change again.
    EXPECT_TRUE (gui.parameterCalls.empty()) << "following the engine sends nothing";

    const juce::Point<int> centre = wheel.getLocalBounds().getCentre();
    // A click: pressed, then released.
    gui.values[3801] = 2.0f;
    PressAt (wheel, centre);
    EXPECT_EQ (Sent (3791), std::vector<float> { 1.0f });
    EXPECT_TRUE (wheel.IsJogHeld());
    ReleaseAt (wheel, centre);
    EXPECT_EQ (Sent (3791), (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FALSE (wheel.IsJogHeld());

    // Dragging: 10 pixels do not step, 11 do; the drag turns the picture
    // only (no jog turn is sent).
    gui.parameterCalls.clear();
    PressAt (wheel, centre);
    DragTo (wheel, centre.translated (0, 10));
    EXPECT_EQ (wheel.GetWheelPosition(), 5);
    DragTo (wheel, centre.translated (0, -11));
    EXPECT_EQ (wheel.GetWheelPosition(), 6) << "11 pixels up";
    // Each step moves the point from which the next one is measured. The wheel stepped at 11
    // pixels above the centre, so the way back is 11 pixels again and steps down; measured from
    // the press it would be none.
    DragTo (wheel, centre);
    EXPECT_EQ (wheel.GetWheelPosition(), 5) << "11 pixels down from there";
    ReleaseAt (wheel, centre);
    EXPECT_EQ (gui.Calls (2, 3790).size(), 0u);
}

// Every jog push the wheel sends is released, whatever the wheel mode and
// whatever the gesture: the engine is never left with 3791 at 1.
TEST_F (ControllerKeys, EveryJogPushIsReleasedInEveryWheelModeAndGesture)
{
    auto& wheel = Add (new VekInstrumentSelector (&gui, nullptr, 24));
    const juce::Point<int> centre = wheel.getLocalBounds().getCentre();
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    // The name labels a failure and also picks out the Shift-click, which has expectations of its
    // own in the loop below.
    struct Gesture
    {
        const char* name;
        std::function<void()> run;
    };
    const Gesture gestures[] = {
        { "click", [&] { ClickWith (wheel, centre, Left()); } },
        { "press, drag, release",
          [&] {
              PressAt (wheel, centre);
              DragTo (wheel, centre.translated (0, 20));
              DragTo (wheel, centre.translated (0, -20));
              ReleaseAt (wheel, centre.translated (0, -20));
          } },
        { "shift-click",
          [&] {
              PressAt (wheel, centre, shift);
              ReleaseAt (wheel, centre, shift);
          } },
        { "shift pressed while held",
          [&] {
              // The push went out without Shift, so Shift at the release must not turn it into a
              // Shift-click: what counts is that a push is held, not which keys are down when it
              // ends.
              PressAt (wheel, centre);
              ReleaseAt (wheel, centre, shift);
          } },
        { "wheel mode changed while held",
          [&] {
              PressAt (wheel, centre);
              // Mode 4 pushes nothing by itself, so a release that looked at the mode of the
              // moment would be left out and the engine would keep 3791 at 1.
              gui.values[3801] = 4.0f;
              ReleaseAt (wheel, centre);
          } },
    };
    for (int mode = 0; mode <= 4; ++mode)
        for (const auto& gesture : gestures)
        {
            SCOPED_TRACE (testing::Message() << "wheel mode " << mode << ", " << gesture.name);
            // Set again for every run, because the last gesture leaves 3801 at 4.
            gui.values[3801] = static_cast<float> (mode);
            gui.values[3124] = 2.0f; // mute: the Shift-click borrows select mode
            gui.parameterCalls.clear();
            gesture.run();
            // Compared as a std::string, since comparing the bare character pointers would compare
            // addresses and not the names.
            const bool shiftClick = std::string (gesture.name) == "shift-click";
            // Wheel mode 4 pushes nothing, except the Shift-click, which
            // pushes in every mode.
            const std::vector<float> pair = mode <= 3 || shiftClick ? std::vector<float> { 1.0f, 0.0f } : std::vector<float> {};
            // An exact comparison, so a second release would fail as surely as a missing one.
            EXPECT_EQ (Sent (3791), pair);
            EXPECT_EQ (gui.values[3791], 0.0f);
            EXPECT_FALSE (wheel.IsJogHeld());
            EXPECT_EQ (gui.values[3124], 2.0f);
            if (shiftClick)
            {
                // Press and release both go out in select mode, quietly
                // set and put back around them.
                ASSERT_EQ (gui.parameterCalls.size(), 4u);
                // The four writes are 3124 to 1, 3791 to 1, 3791 to 0 and 3124 back to 2. The pad
                // mode has to wrap both jog writes, so that the engine sees press and release
                // alike in select mode, and the value put back must be the one found: starting
                // from 2 rather than 1 makes the restore visible.
                EXPECT_EQ (gui.parameterCalls[0].id, 3124);
                EXPECT_EQ (gui.parameterCalls[0].value, 1.0f);
                EXPECT_FALSE (gui.parameterCalls[0].notifyGui);
                EXPECT_EQ (gui.parameterCalls[1].id, 3791);
                EXPECT_EQ (gui.parameterCalls[2].id, 3791);
                EXPECT_TRUE (gui.parameterCalls[2].notifyGui);
                EXPECT_EQ (gui.parameterCalls[3].id, 3124);
                EXPECT_EQ (gui.parameterCalls[3].value, 2.0f);
            }
            else
                EXPECT_TRUE (gui.Calls (2, 3124).empty());
        }

    // Shift held at the press only: nothing was pushed, so nothing is released.
    gui.values[3801] = 0.0f;
    gui.parameterCalls.clear();
    // In a Shift-click the press only waits: the whole pair goes out at the release, and only if
    // Shift is still down then. With Shift let go in between, nothing is sent, not even the change
    // of pad mode.
    PressAt (wheel, centre, shift);
    ReleaseAt (wheel, centre);
    EXPECT_TRUE (gui.parameterCalls.empty());
}

TEST_F (ControllerKeys, AJogHeldWhenTheWindowLosesFocusIsReleased)
{
    auto& wheel = Add (new VekInstrumentSelector (&gui, nullptr, 24));
    const juce::Point<int> centre = wheel.getLocalBounds().getCentre();
    gui.values[3801] = 1.0f;
    PressAt (wheel, centre);
    ASSERT_EQ (Sent (3791), std::vector<float> { 1.0f });
    // Focus loss is told to the component that has the focus, so without this the step below would
    // not reach the wheel and would prove nothing.
    ASSERT_TRUE (wheel.hasKeyboardFocus (false)) << "the press takes the focus";

    // The window loses the focus with the button still down: released at
    // once, and the late mouse-up sends nothing more.
    page.getPeer()->handleFocusLoss();
    // The loss goes in through the window's peer, the way the system reports it. The wheel sends
    // the 0 and forgets that it is held, which is why the mouse-up that follows finds nothing to
    // release.
    EXPECT_EQ (Sent (3791), (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FALSE (wheel.IsJogHeld());
    ReleaseAt (wheel, centre);
    EXPECT_EQ (Sent (3791), (std::vector<float> { 1.0f, 0.0f }));

    // The next click works as usual.
    ClickWith (wheel, centre, Left());
    EXPECT_EQ (Sent (3791), (std::vector<float> { 1.0f, 0.0f, 1.0f, 0.0f }));

    // A wheel that goes away while held (the panel is rebuilt) releases too.
    PressAt (wheel, centre);
    // The destructor sends the outstanding 0, so the editor interface must still exist when a
    // wheel is deleted. The fixture keeps to that by destroying the fake last.
    delete &wheel;
    EXPECT_EQ (Sent (3791), (std::vector<float> { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f }));
    // The simulated button is still down but its component is gone, so the page gets the matching
    // mouse-up.
    ReleaseAt (page, { 60, 60 });
}

//==============================================================================
TEST_F (ControllerKeys, EraseTogglesByPadModeAndAHoldAsksForCopyMode)
{
    auto& erase = Add (new VekEraseButton (&gui, 3781));
    ASSERT_GT (erase.getWidth(), 0);
    const juce::Point<int> centre = erase.getLocalBounds().getCentre();

    // The pad mode, the value of 3781 before the click and the one expected after it.
    struct Case
    {
        float padMode, before, after;
    };
    // A key that is on, at 1 or at 2, always goes to 0. From 0 the pad mode decides: mode 1 writes
    // 2, and modes 0 and 2 write 1.
    for (const Case& c : { Case { 0.0f, 0.0f, 1.0f }, Case { 1.0f, 0.0f, 2.0f }, Case { 2.0f, 0.0f, 1.0f }, Case { 1.0f, 2.0f, 0.0f },
                           Case { 0.0f, 1.0f, 0.0f } })
    {
        gui.values[3124] = c.padMode;
        gui.values[3781] = c.before;
        ClickWith (erase, centre, Left());
        EXPECT_EQ (gui.values[3781], c.after) << "pad mode " << c.padMode << " from " << c.before;
        // The value is already written by the click; the light is checked only after the change
        // has been told back to the key.
        Deliver();
        EXPECT_EQ (erase.getToggleState(), c.after > 0.5f) << "the light follows the engine's value";
    }
    Pump (20);
    Screenshot (erase, "controller_erase_key");

    // Held two seconds: copy mode asked for, erase left alone.
    gui.values[3781] = 0.0f;
    gui.parameterCalls.clear();
    PressAt (erase, centre);
    EXPECT_EQ (erase.getTimerInterval(), 2000);
    // Called by hand so that the test need not wait. It has to come before the release: the hold
    // is over by then, and the mouse-up that follows must not count as a click and toggle erase.
    erase.timerCallback(); // the two seconds have passed
    ReleaseAt (erase, centre);
    EXPECT_TRUE (gui.parameterCalls.empty());
    ASSERT_FALSE (gui.postedGuiMessages.empty());
    EXPECT_EQ (gui.postedGuiMessages.back().type, kGuiMessage_COPY_MODE);
    EXPECT_TRUE (gui.postedGuiMessages.back().now);
    EXPECT_FALSE (erase.IsHoldTimerRunning());
    EXPECT_NE (erase.getState(), juce::Button::buttonDown) << "not left looking pressed";

    // By the clock, a short press toggles and asks nothing.
    const size_t posted = gui.postedGuiMessages.size();
    PressAt (erase, centre);
    // Far short of the 2000 ms, so the release stops the hold timer and counts as a normal click.
    // The last row of the table left pad mode 0, so the key goes from 0 to 1.
    Pump (200);
    ReleaseAt (erase, centre);
    EXPECT_EQ (gui.values[3781], 1.0f);
    EXPECT_EQ (gui.postedGuiMessages.size(), posted);
}

TEST_F (ControllerKeys, TheSmallControllersEraseKnowsOnlyModeOne)
{
    // Set before the key is made, because it takes its first light from the current value. A click
    // then treats 2 as off and writes 1, where the other erase key would go from 2 to 0.
    gui.values[3781] = 2.0f;
    auto& erase = Add (new VekTovikEraseButton (&gui, 3781));
    EXPECT_FALSE (erase.getToggleState()) << "mode 2 leaves it dark";
    gui.values[3124] = 1.0f;
    ClickWith (erase, erase.getLocalBounds().getCentre(), Left());
    EXPECT_EQ (gui.values[3781], 1.0f) << "the pad mode plays no part";
    Deliver();
    EXPECT_TRUE (erase.getToggleState());
    ClickWith (erase, erase.getLocalBounds().getCentre(), Left());
    EXPECT_EQ (gui.values[3781], 0.0f);
    // Above a half but not 1: the light depends on the exact value and does not round.
    erase.ParameterChanged (3781, 0.6f);
    EXPECT_FALSE (erase.getToggleState()) << "lit for exactly 1";
}

//==============================================================================
TEST_F (ControllerKeys, TransportKeysRunTheTransportStates)
{
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout);
        // Both layouts run on the same fake, so each pass starts from a stopped transport with no
        // recorded calls. The pending notifications are dropped too, or the second section would
        // be told about clicks made on the first.
        gui.values[3147] = 0.0f;
        gui.parameterCalls.clear();
        gui.pendingNotifications.clear();
        auto* section = new VekTransportSection (&gui, nullptr, nullptr, FindControllerLayout (layout)->transport);
        Add (section).setSize (260, 102);
        auto& play = section->GetPlayPauseButton();
        auto& stop = section->GetStopButton();
        EXPECT_EQ (section->GetRecordButton().getPosition(), layout == 0 ? juce::Point<int> (64, 12) : juce::Point<int> (52, 0));
        EXPECT_EQ (stop.getPosition(), layout == 0 ? juce::Point<int> (113, 12) : juce::Point<int> (119, 0));
        EXPECT_EQ (play.getPosition(), layout == 0 ? juce::Point<int> (162, 12) : juce::Point<int> (178, 0));
        EXPECT_TRUE (stop.getToggleState());
        EXPECT_FALSE (play.getToggleState());

        // Stopped: play. Playing: pause, the play key keeps its light.
        ClickCentre (play);
        // 3147 holds the transport state: 0 stopped, 1 playing, 2 paused. The play key goes from 0
        // to 1 and then swaps between 1 and 2; stop writes 0 from wherever it is. The lights
        // change with the click itself, before the write is told back.
        EXPECT_EQ (Sent (3147), std::vector<float> { 1.0f });
        EXPECT_TRUE (play.getToggleState());
        EXPECT_FALSE (stop.getToggleState());
        Deliver();
        ClickCentre (play);
        EXPECT_EQ (Sent (3147), (std::vector<float> { 1.0f, 2.0f }));
        Deliver();
        EXPECT_TRUE (play.getToggleState());
        EXPECT_FALSE (stop.getToggleState());
        // Paused: play again.
        ClickCentre (play);
        EXPECT_EQ (Sent (3147), (std::vector<float> { 1.0f, 2.0f, 1.0f }));
        ClickCentre (stop);
        EXPECT_EQ (gui.values[3147], 0.0f);
        EXPECT_TRUE (stop.getToggleState());
        EXPECT_FALSE (play.getToggleState());

        // The engine's state and the controller's play light.
        section->ParameterChanged (3147, 1.0f);
        EXPECT_TRUE (play.getToggleState());
        EXPECT_FALSE (stop.getToggleState());
        Light (50, 0);
        // Item 50 drives the light only. The transport state has not changed, so the key can go
        // dark while playing, which is what lets it blink.
        EXPECT_FALSE (play.getToggleState());
        Light (50, 1);
        EXPECT_TRUE (play.getToggleState());
        Light (51, 0);
        EXPECT_TRUE (play.getToggleState()) << "another item";
        section->OnBlink (50, false);
        EXPECT_FALSE (play.getToggleState());

        // Record arm through the switch's own parameter; Refresh re-reads.
        auto& record = section->GetRecordButton();
        ClickCentre (record);
        EXPECT_EQ (gui.values[3146], 1.0f);
        // Changed behind the section's back, with no notification, so the light can only go out if
        // Refresh reads the value again.
        gui.values[3146] = 0.0f;
        section->Refresh();
        EXPECT_FALSE (record.getToggleState());
        Pump (20);
        Screenshot (*section, layout == 0 ? "controller_transport_zelko" : "controller_transport_tovik");
        // Deleted before the next pass, so that only one section at a time sits on the page and
        // follows the fake.
        delete section;
    }
}

TEST_F (ControllerKeys, TransportLearnQuantizeMenuAndShortcuts)
{
    // 2989 lights the help label's text and 3830 shows the label. Both are set first because the
    // section reads them while it is being built.
    gui.values[2989] = 1.0f;
    gui.values[3830] = 1.0f;
    auto& section = Add (new VekTransportSection (&gui, nullptr, nullptr, LargerControllerLayout().transport));
    section.setSize (220, 95);
    auto& play = section.GetPlayPauseButton();
    auto& record = section.GetRecordButton();

    // The help label over the record key, lit while recording quantizes.
    auto* label = dynamic_cast<juce::Label*> (record.GetShortcutLabel());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "RecQ/UnQ");
    EXPECT_TRUE (label->isVisible());
    EXPECT_EQ (label->getBounds().getCentreX(), 88) << "centred over the key";
    EXPECT_EQ (label->findColour (juce::Label::textColourId), GetShortcutLabelActiveColour());
    section.ParameterChanged (2989, 0.0f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), GetShortcutLabelColour());
    Pump (20);
    Screenshot (section, "controller_transport_help");

    // Ctrl-release learns the command's note instead of clicking.
    gui.values[3147] = 0.0f;
    PressAt (play, play.getLocalBounds().getCentre(), LeftCtrl());
    ReleaseAt (play, play.getLocalBounds().getCentre(), LeftCtrl());
    // The play key asks for command 3148 and the stop key for 3149, and neither writes the
    // transport state. The modifier has to be there at the release, which is where learning takes
    // the place of the click.
    EXPECT_EQ (gui.midiNoteBubbleId, 3148);
    EXPECT_TRUE (Sent (3147).empty());
    PressAt (section.GetStopButton(), { 10, 10 }, LeftCtrl());
    ReleaseAt (section.GetStopButton(), { 10, 10 }, LeftCtrl());
    EXPECT_EQ (gui.midiNoteBubbleId, 3149);

    // The record menu: the ticked item changes nothing, the other switches.
    gui.values[2989] = 1.0f;
    // The menu takes its tick from 2989. At 1 the first entry is ticked, and choosing it again
    // writes nothing; the second entry writes 0. Right-clicks must also keep away from 3146, or
    // opening the menu would arm recording.
    ClickWith (record, record.getLocalBounds().getCentre(), Right());
    ASSERT_TRUE (ChooseMenuItem (0)); // "Record quantized", ticked
    EXPECT_TRUE (gui.Calls (2, 2989).empty());
    EXPECT_EQ (gui.values[3146], 0.0f) << "a right click arms nothing";
    ClickWith (record, record.getLocalBounds().getCentre(), Right());
    ASSERT_TRUE (ChooseMenuItem (1));
    EXPECT_EQ (gui.Calls (2, 2989), std::vector<float> { 0.0f });
    // Shift-click on record does nothing.
    ClickWith (record, record.getLocalBounds().getCentre(), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (gui.values[3146], 0.0f);

    // Key shortcuts exist only in the stand-alone binding: space plays,
    // backspace stops.
    for (float binding : { 0.0f, 1.0f })
    {
        gui.values[3780] = binding;
        // A new section for each binding, since the shortcuts are registered while it is built. It
        // is a local that never joins the page, so it is not deleted twice.
        VekTransportSection keys (&gui, nullptr, nullptr, SmallerControllerLayout().transport);
        EXPECT_EQ (keys.GetPlayPauseButton().isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::spaceKey)), binding == 1.0f);
        EXPECT_EQ (keys.GetStopButton().isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::backspaceKey)), binding == 1.0f);
    }
    // The keys take no keyboard focus: Return after a click clicks nothing again.
    EXPECT_FALSE (play.getWantsKeyboardFocus());
    EXPECT_FALSE (record.getWantsKeyboardFocus());
}

//==============================================================================
TEST_F (ControllerKeys, TheTempoAreaTapsNudgesAndLocks)
{
    gui.values[3114] = 0.3f;
    auto* context = new VekPanelContext();
    context->gui = &gui;
    std::unique_ptr<VekPanelContext> owned (context);
    auto& main = Add (new VekMainSection (*context, LargerControllerLayout()), { 0, 20 });
    main.setSize (350, 95);
    auto& encoder = main.GetTempoEncoder();
    auto& tap = main.GetTapButton();
    // Taken from 3114 when the section is built, which is why the value is set before it.
    EXPECT_EQ (encoder.getValue(), 0.3);
    EXPECT_EQ (encoder.getPosition(), juce::Point<int> (275, 12));
    EXPECT_EQ (tap.getBounds(), juce::Rectangle<int> (220, 12, 53, 66));
    ASSERT_NE (main.GetTransportSection(), nullptr);
    // The parts sit side by side: the transport keys take the first 220 pixels, the tap key
    // follows directly up to 273, and the encoder starts at 275.
    EXPECT_EQ (main.GetTransportSection()->getBounds(), juce::Rectangle<int> (0, 0, 220, 95));

    // Turned: the tempo; in select mode the tempo scale by a quarter of the turn.
    encoder.setValue (0.4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (gui.values[3114], 0.4f);
    // From here on the turn goes to 3824 and the tempo must stay where the turn before left it, at
    // 0.4.
    gui.values[3124] = 1.0f;
    gui.values[3824] = 0.5f;
    encoder.setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (gui.values[3824], 0.5f + 0.024f, 1e-6f);
    EXPECT_FLOAT_EQ (gui.values[3114], 0.4f);

    // TAP: a tap unheard by the views; in select mode the metronome.
    gui.values[3124] = 0.0f;
    ClickCentre (tap);
    ASSERT_EQ (gui.Calls (2, 3792), std::vector<float> { 1.0f });
    // The tap is sent to the engine without telling the GUI.
    EXPECT_FALSE (gui.parameterCalls.back().notifyGui);
    gui.values[3124] = 1.0f;
    ClickCentre (tap);
    ClickCentre (tap);
    // Each click writes the opposite of the metronome's current value, so two clicks give 1 and
    // then 0. The key's own light stays out of this and follows the controller's item 49.
    EXPECT_EQ (gui.Calls (2, 3153), (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FALSE (tap.getToggleState()) << "clicking does not toggle it";
    Light (49, 1);
    EXPECT_TRUE (tap.getToggleState());
    Light (49, 0);
    EXPECT_FALSE (tap.getToggleState());

    // The engine's tempo; pad mode back to trig re-reads it.
    main.ParameterChanged (3114, 0.25f);
    EXPECT_FLOAT_EQ (static_cast<float> (encoder.getValue()), 0.25f);
    gui.values[3114] = 0.6f;
    // 3114 was changed without a notification, so the encoder can reach 0.6 only by reading the
    // tempo again when the pad mode returns to 0.
    main.ParameterChanged (3124, 0.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (encoder.getValue()), 0.6f);

    // Locked to the host: disabled; unlocked: enabled, and the tempo sent again.
    gui.parameterCalls.clear();
    main.ParameterChanged (3017, 1.0f);
    EXPECT_FALSE (encoder.isEnabled());
    main.ParameterChanged (3017, 0.0f);
    EXPECT_TRUE (encoder.isEnabled());
    // Exactly one write, made on unlocking. Locking sends nothing, and the tempo sent is the
    // current 0.6, which the engine gets back after following the host.
    EXPECT_EQ (gui.Calls (2, 3114), std::vector<float> { 0.6f });
    // The stand-alone binding keeps it as it is.
    gui.values[3780] = 1.0f;
    main.ParameterChanged (3017, 1.0f);
    EXPECT_TRUE (encoder.isEnabled());

    gui.values[3830] = 1.0f;
    gui.values[4480] = 1.0f;
    auto& small = Add (new VekMainSection (*context, SmallerControllerLayout()), { 0, 20 });
    small.setSize (350, 160);
    EXPECT_FALSE (small.GetTapButton().isVisible());
    EXPECT_EQ (small.GetTempoEncoder().getPosition(), juce::Point<int> (269, 37));
    ASSERT_NE (small.GetTransportSection(), nullptr);
    // Compares addresses, not contents: the section must refer to the layout's own table.
    EXPECT_EQ (&small.GetTransportSection()->GetPlaces(), &SmallerControllerLayout().transport) << "the smaller controller's keys";
    EXPECT_EQ (small.GetTransportSection()->getBounds(), juce::Rectangle<int> (0, 50, 260, 102));
    // Both sections sit at the same place on the page, so the first is hidden before the
    // screenshot.
    main.setVisible (false);
    auto* recordLabel = small.GetTransportSection()->GetRecordButton().GetShortcutLabel();
    ASSERT_NE (recordLabel, nullptr);
    EXPECT_EQ (recordLabel->getPosition(), juce::Point<int> (-22, 58)) << "under the record key";
    Pump (20);
    Screenshot (small, "controller_main_tovik_help");
}

//==============================================================================
struct InstrumentSelect : ControllerKeys
{
    InstrumentSelect()
    {
        page.setSize (900, 660);
        context.gui = &gui;
        for (int i = 0; i < 16; ++i)
        {
            // The two attributes get different texts, so a label shows which one it was filled
            // from as well as which instrument.
            preset.SetInstrumentAttribute (i, "Drum", "Drum " + juce::String (i + 1));
            preset.SetInstrumentAttribute (i, "Drum_name", "Name " + juce::String (i + 1));
        }
    }
    // The layout number goes into 4480 before the section is made. The preset is attached
    // afterwards, so the names appear only with the Refresh. The caller deletes the section.
    VekInstrumentSelectSection& Build (int inLayout)
    {
        gui.values[4480] = static_cast<float> (inLayout);
        auto* section = inLayout == 0 ? static_cast<VekInstrumentSelectSection*> (new VekZelkoInstrumentSelectSection (context))
                                      : new VekTovikInstrumentSelectSection (context);
        Add (section, { 0, 0 });
        section->setSize (inLayout == 0 ? 890 : 888, inLayout == 0 ? 370 : 800);
        section->currentPreset = &preset;
        section->Refresh();
        return *section;
    }
    // The pad hits posted so far, as (instrument, velocity).
    std::vector<std::pair<int, int>> Hits() const
    {
        std::vector<std::pair<int, int>> hits;
        for (const auto& posted : gui.postedGuiMessages)
            if (posted.type == kGuiMessage_PAD_HIT)
                hits.emplace_back (posted.message->GetInt (0), posted.message->GetInt (1));
        return hits;
    }
    VekPanelContext context;
    VekPreset preset { "U_2", "Kit" };
};

TEST_F (InstrumentSelect, BothLayoutsPlaceTheirKeysPadsAndNames)
{
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout);
        auto& section = Build (layout);
        // The distance between columns. The first and the last column are enough to pin it: pad 7
        // lies at 70 + 7 * 96 = 742 in one layout and at 63 + 7 * 98 = 749 in the other.
        const int pitch = layout == 0 ? 96 : 98;
        for (int j : { 0, 7 })
        {
            EXPECT_EQ (section.GetPad (j).getPosition(), layout == 0 ? juce::Point<int> (70 + pitch * j, 250) : juce::Point<int> (63 + pitch * j, 423));
            EXPECT_EQ (section.GetUpperLabel (j).getBounds(),
                       juce::Rectangle<int> (section.GetPad (j).getX(), layout == 0 ? 330 : 510, section.GetPad (j).getWidth(), 20));
            EXPECT_EQ (section.GetSelectButton (j).getPosition(), layout == 0 ? juce::Point<int> (143 + pitch * j, 85) : juce::Point<int> (96 + pitch * j, 530));
            EXPECT_EQ (section.GetUpperLabel (j).getText(), "Drum " + juce::String (j + 1));
        }
        EXPECT_EQ (section.GetBankButton().getPosition(), layout == 0 ? juce::Point<int> (140, 27) : juce::Point<int> (113, 144));
        EXPECT_EQ (section.GetSoloModeButton().getPosition(), layout == 0 ? juce::Point<int> (218, 27) : juce::Point<int> (211, 144));
        EXPECT_EQ (section.GetUpperLabel (0).findColour (juce::Label::textColourId), juce::Colour (255, 153, 0)) << "the current instrument";
        EXPECT_EQ (section.GetUpperLabel (1).findColour (juce::Label::textColourId), juce::Colour (109, 150, 197));
        if (layout == 0)
        {
            auto& zelko = dynamic_cast<VekZelkoInstrumentSelectSection&> (section);
            EXPECT_EQ (zelko.GetNumberedButton (2).getBounds(), juce::Rectangle<int> (140 + 96 * 2, 202, 20, 20));
            EXPECT_TRUE (zelko.GetNumberedButton (0).getToggleState());
        }
        else
            EXPECT_EQ (section.getIndexOfChildComponent (section.GetKnobRow()), section.getNumChildComponents() - 1) << "knob row in front";

        // The help display names both banks at once and shows "Clear" over mute and solo.
        section.ParameterChanged (3830, 1.0f);
        gui.values[3830] = 1.0f;
        section.ParameterChanged (3830, 1.0f);
        // The help display switches to the "Drum_name" texts with the number in front. Column 2
        // stands for instrument 3 in the upper row and for 2 + 8 + 1 = 11 in the lower one.
        EXPECT_EQ (section.GetUpperLabel (2).getText(), "3-Name 3");
        EXPECT_EQ (section.GetLowerLabel (2).getText(), "11-Name 11");
        EXPECT_TRUE (section.GetLowerLabel (2).isVisible());
        Pump (20);
        Screenshot (section, layout == 0 ? "controller_instrument_select_zelko" : "controller_instrument_select_tovik");
        gui.values[3830] = 0.0f;
        section.ParameterChanged (3830, 0.0f);
        EXPECT_FALSE (section.GetLowerLabel (2).isVisible());
        delete &section;
    }
}

TEST_F (InstrumentSelect, TheSelectionPagesThePadsAndTheModesLightThem)
{
    auto& section = Build (0);
    gui.values[3124] = 1.0f; // select
    section.Refresh();
    // Instrument 12 picked while 1-8 show: the bank key goes on and writes
    // the bank; the view turns to 9-16 and pad 4 lights.
    gui.values[3116] = 11.0f / 15.0f;
    // 3116 holds the instrument as its index over 15, so instrument 12 is 11 / 15. An index of 8
    // or more belongs to the second bank, and the column is what remains: 11 - 8 = 3, the fourth
    // pad.
    section.ParameterChanged (3116, 11.0f / 15.0f);
    EXPECT_TRUE (section.GetBankButton().getToggleState());
    EXPECT_EQ (gui.Calls (2, 3123), std::vector<float> { 1.0f });
    // The view turns when the write to 3123 is told back, so the bank is checked only after this.
    Deliver();
    EXPECT_FALSE (section.IsFirstBankShown());
    EXPECT_TRUE (section.GetPad (3).getToggleState());
    EXPECT_FALSE (section.GetPad (0).getToggleState());
    EXPECT_TRUE (section.GetSelectButton (3).getToggleState());
    EXPECT_EQ (section.GetUpperLabel (3).getText(), "Drum 12");
    auto& zelko = dynamic_cast<VekZelkoInstrumentSelectSection&> (section);
    EXPECT_EQ (zelko.GetNumberedButton (3).getButtonText(), "12");
    EXPECT_TRUE (zelko.GetNumberedButton (3).getToggleState());

    // Select keys and pads in select mode pick the column of the shown bank.
    ClickCentre (section.GetSelectButton (5));
    // Column 5 of the second bank is index 8 + 5 = 13, and pad 1 below is 8 + 1 = 9.
    EXPECT_FLOAT_EQ (gui.values[3116], 13.0f / 15.0f);
    ClickCentre (section.GetPad (1));
    EXPECT_FLOAT_EQ (gui.values[3116], 9.0f / 15.0f);
    EXPECT_TRUE (Hits().empty()) << "select mode plays nothing";

    // Shift-click on the bank key shows the bank again and writes nothing.
    gui.parameterCalls.clear();
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    ClickWith (section.GetBankButton(), { 19, 23 }, shift);
    EXPECT_TRUE (gui.Calls (2, 3123).empty());
    EXPECT_TRUE (section.GetBankButton().getToggleState());
    EXPECT_FALSE (section.IsFirstBankShown());

    // The mode keys write the pad mode; pressed again, trig.
    for (auto [key, mode] : { std::pair<ZuSwitchButton*, float> { &section.GetMuteModeButton(), 2.0f }, { &section.GetSoloModeButton(), 3.0f },
                              { &section.GetSelectModeButton(), 1.0f } })
    {
        // The key's own light decides what a click writes: the mode when dark, 0 when lit. It is
        // put out first so that each key starts from the same state.
        key->setToggleState (false, juce::dontSendNotification);
        ClickWith (*key, { 19, 23 }, Left());
        EXPECT_EQ (gui.values[3124], mode);
        ClickWith (*key, { 19, 23 }, Left());
        EXPECT_EQ (gui.values[3124], 0.0f);
    }

    // Mute mode: pads show the mutes; a pad press mutes as one host gesture.
    gui.values[3124] = 2.0f;
    // Mutes start at 7, one for each instrument. The second bank is still showing, so instrument
    // index 10 appears on pad 10 - 8 = 2.
    gui.values[7 + 10] = 1.0f;
    section.ParameterChanged (3124, 2.0f);
    EXPECT_TRUE (section.GetMuteModeButton().getToggleState());
    EXPECT_TRUE (section.GetPad (2).getToggleState());
    EXPECT_FALSE (section.GetPad (3).getToggleState());
    gui.parameterCalls.clear();
    ClickCentre (section.GetPad (3));
    // Start, value, end: a mute is a host parameter, and a host expects its change wrapped in a
    // gesture.
    EXPECT_EQ (gui.Kinds (7 + 11), (std::vector<int> { 0, 2, 1 }));
    EXPECT_EQ (gui.values[7 + 11], 1.0f);
    section.ParameterChanged (7 + 11, 1.0f);
    EXPECT_TRUE (section.GetPad (3).getToggleState());
    // The controller's pad press in mute mode does the same.
    section.ParameterChanged (3125 + 3, 1.0f);
    // Parameters from 3125 on are the controller's pads by column. Column 3 of the shown bank is
    // index 11 again, so this press takes back the mute that the click set.
    EXPECT_EQ (gui.values[7 + 11], 0.0f);

    // Trig mode with instrument 12 soloed and 1-8 shown: every pad is greyed.
    gui.values[3124] = 0.0f;
    gui.values[7 + 10] = 0.0f;
    gui.values[23 + 11] = 1.0f;
    gui.values[3123] = 0.0f;
    // Solos start at 23. The only soloed instrument has index 11 and the first bank is showing, so
    // none of the eight visible pads can be heard and all of them are disabled.
    section.Refresh();
    for (int j = 0; j < 8; ++j)
        EXPECT_FALSE (section.GetPad (j).isEnabled()) << j;
    // A controller pad press in trig mode does nothing here.
    gui.parameterCalls.clear();
    section.ParameterChanged (3125, 1.0f);
    EXPECT_TRUE (gui.parameterCalls.empty());
    EXPECT_TRUE (Hits().empty());
    delete &section;
}

TEST_F (InstrumentSelect, PadsPlayByHeightNeverAtVelocityZeroAndFlashOnHits)
{
    auto& section = Build (0);
    auto& pad = section.GetPad (2);
    const int h = pad.getHeight();
    // Top edge: 127; 15 pixels above the bottom: the softest, never 0.
    PressAt (pad, { pad.getWidth() / 2, 1 });
    ReleaseAt (pad, { pad.getWidth() / 2, 1 });
    PressAt (pad, { pad.getWidth() / 2, h - 15 });
    ReleaseAt (pad, { pad.getWidth() / 2, h - 15 });
    gui.values[3835] = 1.0f; // full velocity
    // The position is the one that gave velocity 1 before, so 127 can only come from the full
    // velocity switch. The next click does the reverse: near the top, yet 0.5 * 127 = 63.5 is cut
    // to 63 by the fixed velocity. Full velocity is switched off first so that each setting is
    // seen alone.
    ClickWith (pad, { pad.getWidth() / 2, h - 15 }, Left());
    gui.values[3835] = 0.0f;
    gui.values[3025] = 1.0f; // fixed velocity
    gui.values[3026] = 0.5f;
    ClickWith (pad, { pad.getWidth() / 2, 5 }, Left());
    EXPECT_EQ (Hits(), (std::vector<std::pair<int, int>> { { 2, 127 }, { 2, 1 }, { 2, 127 }, { 2, 63 } }));

    // A hit from anywhere flashes the shown pad for a moment.
    Post (kGuiMessage_PAD_HIT, { 5, 100 });
    EXPECT_TRUE (section.GetPad (5).getToggleState());
    PumpUntil ([&] { return ! section.GetPad (5).getToggleState(); }, 500);
    EXPECT_FALSE (section.GetPad (5).getToggleState());
    Post (kGuiMessage_PAD_HIT, { 13, 100 });
    // Index 13 falls in the same column as 5 (13 - 8), so a pad lit by column alone, without
    // regard to the bank, would show up here.
    EXPECT_FALSE (section.GetPad (5).getToggleState()) << "instrument 14 is not shown";
    // Note 60 belongs to the first instrument, so 64 lights pad 4.
    section.OnNote (60 + 4, true);
    EXPECT_TRUE (section.GetPad (4).getToggleState());

    // The controller's lights: the mode keys and the pads.
    Light (40, 1);
    EXPECT_TRUE (section.GetMuteModeButton().getToggleState());
    Light (39, 1);
    EXPECT_TRUE (section.GetSoloModeButton().getToggleState());
    Light (53 + 6, 1);
    EXPECT_TRUE (section.GetPad (6).getToggleState());
    Light (53 + 6, 0);
    EXPECT_FALSE (section.GetPad (6).getToggleState());
    // The select-mode key's light goes out on a blink unless the pads select.
    section.GetSelectModeButton().setToggleState (true, juce::dontSendNotification);
    // The pad mode is still 0, so this blink puts the light out even though it says "on".
    section.OnBlink (38, true);
    EXPECT_FALSE (section.GetSelectModeButton().getToggleState());
    delete &section;
}

TEST_F (InstrumentSelect, TheNumberedKeysMenuEditsAndSetsEffects)
{
    auto& section = dynamic_cast<VekZelkoInstrumentSelectSection&> (Build (0));
    auto& key = section.GetNumberedButton (4);
    key.ApplyMenuChoice (1);
    // Choice 1 is "Edit". It selects the key's instrument, 4 / 15, and then asks for the edit view
    // with a message that is not delivered at once.
    EXPECT_EQ (gui.values[3116], 4.0f / 15.0f);
    ASSERT_EQ (gui.postedGuiMessages.back().type, kGuiMessage_SHOW_INSTRUMENT_EDIT);
    EXPECT_EQ (gui.postedGuiMessages.back().message->GetInt (0), 4);
    EXPECT_FALSE (gui.postedGuiMessages.back().now);

    key.ApplyMenuChoice (2000);
    EXPECT_EQ (gui.postedGuiMessages.back().type, kGuiMessage_SHOW_MIXER);
    // The thousands of a choice stand for the insert and the rest for the action: 2000 opens the
    // mixer with insert index 1, 1001 switches a bypass, and 2030 sets effect type 30 on insert
    // index 1.
    EXPECT_EQ (gui.postedGuiMessages.back().message->GetInt (1), 1);
    gui.parameterCalls.clear();
    key.ApplyMenuChoice (1001);
    // The bypass lies at 345 + 12 * 4 = 393, as the parameters of neighbouring instruments are 12
    // apart.
    EXPECT_EQ (gui.Kinds (345 + 12 * 4), (std::vector<int> { 0, 2, 1 })) << "the bypass, a host parameter, in one gesture";
    EXPECT_EQ (gui.values[345 + 12 * 4], 1.0f);
    key.ApplyMenuChoice (2000 + 30);
    EXPECT_EQ (gui.postedGuiMessages.back().type, kGuiMessage_SET_FX_TYPE);
    EXPECT_EQ (gui.postedGuiMessages.back().message->GetInt (0), 4);
    EXPECT_EQ (gui.postedGuiMessages.back().message->GetInt (1), 1);
    EXPECT_EQ (gui.postedGuiMessages.back().message->GetInt (2), 30);

    // The menu itself: "Edit", then the two inserts; an empty slot lists the kinds.
    gui.values[838 + 4] = 0.0f; // no effect
    // Kept in a local because the iterators refer into the menu and do not copy it.
    const juce::PopupMenu menu = key.BuildMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Edit");
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "FX");
    ASSERT_NE (items.getItem().subMenu, nullptr);
    juce::PopupMenu::MenuItemIterator inserts (*items.getItem().subMenu);
    ASSERT_TRUE (inserts.next());
    EXPECT_EQ (inserts.getItem().text, "Insert 1");

    // Right-click opens it; dismissed, nothing changes.
    const size_t posted = gui.postedGuiMessages.size();
    ClickWith (key, { 10, 10 }, Right());
    EXPECT_TRUE (key.IsMenuOpen());
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissing returns before the menu has reported back, so the key counts as open until the
    // messages have been pumped.
    PumpUntil ([&] { return ! key.IsMenuOpen(); }, 1000);
    EXPECT_EQ (gui.postedGuiMessages.size(), posted);
    delete &section;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

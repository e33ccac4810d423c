// The tool bar and its widgets in a real window, fed through the fake
// interface as the editor's bus would feed them.

#include <gtest/gtest.h>
#include "gui_test_harness.h"
#include "gui_test_input.h"
#include "gui/toolkit/toolbar.h"
#include "gui/toolkit/vek_look_and_feels.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// The filter model as the tool bar sees it: two factory projects and the
// "New Project" template, one user project.
struct FakeLibrary : ToolbarProjectLibrary
{
    // The tool bar should fall back to this name when a load ends. Changing it alone updates
    // nothing on screen until a listener is told.
    juce::String current = "Deep House";
    bool currentIsUser = false;
    juce::StringArray selections; // "value" per attribute selection in force
    int rebuilds = 0, saves = 0;
    // One record per request for the save-as panel. The fake only notes the arguments and opens
    // nothing, so tests can check them afterwards.
    struct Panel { bool createMode; juce::String name; juce::Rectangle<int> bounds; };
    std::vector<Panel> panels;

    std::vector<ToolbarProjectLibraryListener*> listeners;
    void AddListener (ToolbarProjectLibraryListener* inListener) override { listeners.push_back (inListener); }
    void RemoveListener (ToolbarProjectLibraryListener* inListener) override
    {
        // Erase with remove drops each entry equal to the pointer and does nothing when the
        // listener was not added.
        listeners.erase (std::remove (listeners.begin(), listeners.end(), inListener), listeners.end());
    }
    juce::String GetCurrentPresetName() override { return current; }
    bool IsCurrentPresetUser() override { return currentIsUser; }
    void ClearSelections() override { selections.clear(); }
    // The attribute's own name is ignored, so a selection is known by its value alone, such as
    // "Factory" or "User". Adding a value twice keeps one copy.
    void SetAttributeSelection (const juce::String&, const juce::String& inValue, bool inAdd) override
    {
        if (inAdd)
            selections.addIfNotAlreadyThere (inValue);
        else
            selections.removeString (inValue);
    }
    juce::StringArray GetPresetNames() override
    {
        // The position in this list is the entry number a load uses, so it depends on the
        // selections in force. With "Factory" alone, "Breaks" is entry 2; with "User" alone, "My
        // Kit" is entry 0; with neither, the list is empty.
        juce::StringArray names;
        if (selections.contains ("Factory"))
            names.addArray ({ "New Project", "Deep House", "Breaks" });
        if (selections.contains ("User"))
            names.add ("My Kit");
        return names;
    }
    // Entry 0 is the template only while the factory names lead the list. With "User" alone, entry
    // 0 is an ordinary project.
    bool IsDefaultPreset (int inIndex) override { return selections.contains ("Factory") && inIndex == 0; }
    void RebuildList() override { ++rebuilds; }
    juce::String MakeUniqueName (const juce::String&) override { return "Project 1"; }
    void SaveCurrentProject() override { ++saves; }
    void ShowSaveAsPanel (juce::Component*, juce::Rectangle<int> inBounds, bool inCreate, const juce::String& inName) override
    {
        panels.push_back ({ inCreate, inName, inBounds });
    }
};

// Supplies the fake editor, the fake library and the CPU load that a tool bar is built on. These
// are members while each tool bar is local to a test body, so they outlive it. A test that needs
// other start values sets them before calling Make.
class Toolbar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared look and feel has to exist before a tool bar is made, and it is deleted only
        // after the test body's tool bars are gone.
        VekLookAndFeel::CreateInstance();
        // Tempo is stored as a 0 to 1 value over 10 to 300 bpm: 120 bpm is 110 / 290, about 0.379.
        gui.values[3114] = (120.0f - 10.0f) / 290.0f;
        gui.values[3780] = 3.0f; // a plug-in
    }
    void TearDown() override
    {
        // Menus are dismissed and the message loop is run first, so that a menu left open by a
        // failed test can close while the look and feel still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        Pump (30);
        VekLookAndFeel::DeleteInstance();
    }
    std::unique_ptr<VekToolbar> Make()
    {
        // The callback reads cpuLoad each time it is called, so a test can change the load after
        // the tool bar is made. It captures the fixture, which must therefore outlive the tool
        // bar.
        auto toolbar = std::make_unique<VekToolbar> (&gui, &library, [this] { return cpuLoad; });
        ShowOnDesktop (*toolbar);
        toolbar->setWantsKeyboardFocus (true);
        toolbar->grabKeyboardFocus();
        return toolbar;
    }
    // Copies the integers of the posted message of this type at position inNth, counted from zero.
    // The result is empty when there are too few such messages, which the tests use to mean "not
    // posted yet".
    const std::vector<int> Ints (int inType, size_t inNth = 0)
    {
        size_t seen = 0;
        // The type is compared first, so messages of other types do not advance the count.
        for (const auto& p : gui.postedGuiMessages)
            if (p.type == inType && seen++ == inNth)
                return std::vector<int> (p.message->GetInts(), p.message->GetInts() + p.message->GetIntCount());
        return {};
    }
    FakeEditor gui;
    FakeLibrary library;
    float cpuLoad = 40.0f;
};

TEST_F (Toolbar, LayoutOfThePlugInAndTheStandAloneStrip)
{
    {
        // The inner scope destroys the plug-in's tool bar before parameter 3780 changes and the
        // second one is built.
        auto toolbar = Make();
        EXPECT_EQ (toolbar->getBounds().getWidth(), 900);
        EXPECT_EQ (toolbar->getHeight(), 50);
        // The buttons stand 46 px apart: button 2 is at 365 + 2 * 46 = 457. In the stand-alone
        // strip the first one starts 54 px further right.
        EXPECT_EQ (toolbar->GetViewButton (0).getX(), 365);
        EXPECT_EQ (toolbar->GetViewButton (2).getX(), 457);
        EXPECT_TRUE (toolbar->GetHostComp().isVisible());
        // In the plug-in the tempo field is not merely hidden: it is not a child of the tool bar
        // at all.
        EXPECT_EQ (toolbar->GetTempoField().getParentComponent(), nullptr);
        EXPECT_EQ (toolbar->GetProjectName().getText(), "Deep House");
        EXPECT_EQ (toolbar->GetLoadButton().getBounds(), juce::Rectangle<int> (1, -2, 50, 33));
        EXPECT_EQ (toolbar->GetLimiter().getX(), 855);
        // Without a notification only the look of the button changes for the picture, and its
        // click handling is not set off.
        toolbar->GetViewButton (1).setToggleState (true, juce::dontSendNotification);
        Screenshot (*toolbar, "toolbar_plugin");
    }
    gui.values[3780] = 1.0f;
    auto toolbar = Make();
    EXPECT_EQ (toolbar->GetViewButton (0).getX(), 419);
    EXPECT_FALSE (toolbar->GetHostComp().isVisible());
    EXPECT_EQ (toolbar->GetTempoField().getParentComponent(), toolbar.get());
    // The first text ends in a line break while the text after a parameter change does not, so the
    // two checks differ on purpose.
    EXPECT_EQ (toolbar->GetTempoField().getText(), "120.0\n");
    gui.NotifyParameterChanged (3114, (99.5f - 10.0f) / 290.0f, true);
    EXPECT_EQ (toolbar->GetTempoField().getText(), "99.5");
    toolbar->GetViewButton (0).setToggleState (true, juce::dontSendNotification);
    Screenshot (*toolbar, "toolbar_standalone");
}

TEST_F (Toolbar, TheLowerStripOfTheWindowKeepsEveryFieldAndCaptionInside)
{
    gui.values[3780] = 1.0f; // the tempo field shows too
    auto toolbar = Make();
    // Resizing lays the strip out again at 30 px, lower than the 33 px buttons, so their art
    // overhangs it slightly.
    toolbar->setSize (920, 30);
    const juce::Rectangle<int> strip (0, 0, 920, 30);
    // Fields and meters stay above their captions, captions inside the strip.
    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> fieldsOverCaptions[] = {
        { toolbar->GetProjectName().getBounds(), toolbar->GetProjectCaptionBounds() },
        { toolbar->GetCpuLevel().getBounds(), toolbar->GetCpuCaptionBounds() },
        { toolbar->GetMeter (1).getBounds(), toolbar->GetOutputCaptionBounds() },
        { toolbar->GetMidiLight (1).getBounds(), toolbar->GetCpuCaptionBounds() },
        { toolbar->GetTempoField().getBounds(), toolbar->GetProjectCaptionBounds() },
    };
    for (const auto& [field, caption] : fieldsOverCaptions)
    {
        EXPECT_TRUE (strip.contains (field)) << field.toString();
        EXPECT_TRUE (strip.contains (caption)) << caption.toString();
        // getBottom is the first row below the field, so a field may touch its caption but not
        // overlap it.
        EXPECT_LE (field.getBottom(), caption.getY()) << field.toString();
        EXPECT_GE (caption.getHeight(), static_cast<int> (VekToolbar::kCaptionFontHeight)) << caption.toString();
    }
    // Buttons (33 px art) are centred on the strip, the groups' own ones too,
    // so their labels keep clear of both edges.
    const auto centred = [] (const juce::Component& inButton, int inParentY) {
        // A button's own position is relative to its parent, so the group's offset is added to get
        // its place on the strip.
        const int top = inParentY + inButton.getY();
        // Integer division rounds towards zero: a 33 px button on the 30 px strip gives -3 / 2 =
        // -1, so its top must be at -1.
        return top - 0 == (30 - inButton.getHeight()) / 2;
    };
    EXPECT_TRUE (centred (toolbar->GetLoadButton(), 0));
    EXPECT_TRUE (centred (toolbar->GetViewButton (2), 0));
    EXPECT_TRUE (centred (toolbar->GetControllerButton(), 0));
    EXPECT_EQ (toolbar->GetLimiter().getHeight(), 30);
    EXPECT_TRUE (centred (toolbar->GetLimiter().GetSwitch(), toolbar->GetLimiter().getY()));
    EXPECT_TRUE (centred (toolbar->GetHostComp().GetHost(), 0));
    EXPECT_EQ (toolbar->GetLimiter().getRight(), 920 - 4);
    // The tempo text ends in a line break; it still shows as one whole line.
    const juce::Image tempo = toolbar->GetTempoField().createComponentSnapshot (toolbar->GetTempoField().getLocalBounds());
    // Tells whether a pixel row holds visible text. The alpha limit of 40 leaves out faint
    // smoothing at the edges of the letters.
    const auto rowHasInk = [&tempo] (int inY) {
        for (int x = 0; x < tempo.getWidth(); ++x)
            if (tempo.getPixelAt (x, inY).getAlpha() > 40)
                return true;
        return false;
    };
    int inkRows = 0;
    for (int y = 0; y < tempo.getHeight(); ++y)
        inkRows += rowHasInk (y) ? 1 : 0;
    // More than six inked rows show that a line of text was drawn, and blank first and last rows
    // show that it is not cut off at the top or bottom.
    EXPECT_GT (inkRows, 6);
    EXPECT_FALSE (rowHasInk (0));
    EXPECT_FALSE (rowHasInk (tempo.getHeight() - 1));
    // The load changes after the tool bar was built, so the message loop has to run for the level
    // display to pick it up before the picture.
    cpuLoad = 60.0f;
    Pump (250);
    Screenshot (*toolbar, "toolbar_window_strip");
    // Back at the art's height the strip is laid out as drawn.
    toolbar->setSize (900, 50);
    // These bounds match the ones a fresh 900 by 50 tool bar has, so the layout must depend on the
    // current size and not on earlier ones.
    EXPECT_EQ (toolbar->GetLoadButton().getBounds(), juce::Rectangle<int> (1, -2, 50, 33));
    EXPECT_EQ (toolbar->GetMeter (0).getPosition(), juce::Point<int> (706, 7));
    EXPECT_EQ (toolbar->GetProjectName().getBounds(), juce::Rectangle<int> (107, 2, 168, 20));
}

TEST_F (Toolbar, ViewButtonsPostTheLayoutAndFollowIt)
{
    auto toolbar = Make();
    // Pairs a button with the first integer of the type 10 message it posts. The numbers are not
    // the same: button 0 posts 1, button 1 posts 0 and button 2 posts 2.
    struct Case { int button; int a; };
    for (auto c : { Case { 0, 1 }, Case { 1, 0 }, Case { 2, 2 } })
    {
        // Cleared on each round, because both Ints and the check of the first message look from
        // the start of the list.
        gui.postedGuiMessages.clear();
        ClickWith (toolbar->GetViewButton (c.button), { 25, 16 }, Left());
        EXPECT_EQ (Ints (10), (std::vector<int> { c.a, 1 })) << c.button;
        EXPECT_TRUE (gui.postedGuiMessages.at (0).now);
        EXPECT_TRUE (toolbar->GetViewButton (c.button).getToggleState());
        Screenshot (*toolbar, "toolbar_view_" + juce::String (c.button));
    }
    // Hands a layout message straight to the tool bar, as if it came from elsewhere. The lambda
    // still owns the message and deletes it after the call, so the handler must not keep it.
    auto send = [&] (int a, int b) {
        auto* message = new ZuGuiMessage (0, 2);
        message->GetInts()[0] = a;
        message->GetInts()[1] = b;
        toolbar->HandleGuiMessage (10, message);
        delete message;
    };
    send (1, 1);
    EXPECT_TRUE (toolbar->GetViewButton (0).getToggleState());
    send (0, 1); // changes nothing
    EXPECT_TRUE (toolbar->GetViewButton (0).getToggleState());
    // A second integer of 0 closes layout 2, and the choice falls back to button 1, the one that
    // posts layout 0.
    send (2, 0);
    EXPECT_TRUE (toolbar->GetViewButton (1).getToggleState());
    EXPECT_FALSE (toolbar->GetViewButton (0).getToggleState());
    send (2, 1);
    EXPECT_TRUE (toolbar->GetViewButton (2).getToggleState());

    // The shortcut-label switch re-posts the Center layout.
    gui.postedGuiMessages.clear();
    // The expected message is the same pair that a click on button 1 posts. The list was cleared
    // just before, so it can only come from this change.
    gui.NotifyParameterChanged (3830, 1.0f, true);
    EXPECT_EQ (Ints (10), (std::vector<int> { 0, 1 }));
}

TEST_F (Toolbar, LoadMenuListsTicksAndLoads)
{
    auto toolbar = Make();
    ClickWith (toolbar->GetLoadButton(), { 25, 16 }, Left());
    // The menu does not open within the click itself, so the message loop runs until its window is
    // found.
    ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() != nullptr; }));
    Screenshot (*FindOpenMenu(), "toolbar_load_menu");
    juce::PopupMenu::dismissAllActiveMenus();
    Pump (50);
    // Opening the menu and dismissing it must leave no selection in the library and post no load.
    EXPECT_TRUE (library.selections.isEmpty());
    EXPECT_TRUE (Ints (15).empty());

    // Factory Project > the second listed (entry 2, "Breaks"); the template
    // is not listed.
    ClickWith (toolbar->GetLoadButton(), { 25, 16 }, Left());
    ASSERT_TRUE (PumpUntil ([] { return FindOpenMenu() != nullptr; }));
    auto* menu = FindOpenMenu();
    // The pointer is moved well away from the menu, so that hovering cannot change the highlighted
    // item while the keys drive it.
    juce::Desktop::setMousePosition (menu->getScreenBounds().getBottomRight().translated (150, 150));
    Pump (100);
    PressKey (*menu, juce::KeyPress (juce::KeyPress::downKey));
    // The right key opens the submenu of the highlighted item. After some time in the message
    // loop, the next search is expected to return that submenu.
    PressKey (*menu, juce::KeyPress (juce::KeyPress::rightKey));
    Pump (100);
    auto* sub = FindOpenMenu();
    ASSERT_NE (sub, nullptr);
    Screenshot (*sub, "toolbar_factory_menu");
    PressKey (*sub, juce::KeyPress (juce::KeyPress::downKey)); // from "Deep House" to "Breaks"
    PressKey (*sub, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (PumpUntil ([&] { return ! Ints (15).empty(); }));
    // The middle integer is the entry in the library's list, not the row in the menu. "Breaks" is
    // the second row shown but entry 2, since the unlisted template still takes entry 0.
    EXPECT_EQ (Ints (15), (std::vector<int> { 1, 2, 0 }));
    EXPECT_FALSE (gui.postedGuiMessages.back().now);
    EXPECT_NE (dynamic_cast<ZuGuiMessageWithFilterManager*> (gui.postedGuiMessages.back().message.get()), nullptr);
    // The count covers both openings of the menu, so the dismissed one and the one that loaded add
    // up to a single rebuild.
    EXPECT_EQ (library.rebuilds, 1);
    // The "Factory" selection must still be in force after the choice, because entry 2 means
    // "Breaks" only in that list.
    EXPECT_TRUE (library.selections.contains ("Factory"));
    EXPECT_FALSE (library.selections.contains ("User"));

    // "New Project": the save-as panel in create mode.
    ClickWith (toolbar->GetLoadButton(), { 25, 16 }, Left());
    ASSERT_TRUE (ChooseMenuItem (2));
    // An assertion that ends the test, since the next lines index the first panel.
    ASSERT_EQ (library.panels.size(), 1u);
    EXPECT_TRUE (library.panels[0].createMode);
    // The suggested name is the one the library's MakeUniqueName returns.
    EXPECT_EQ (library.panels[0].name, "Project 1");
    EXPECT_EQ (library.panels[0].bounds, juce::Rectangle<int> (20, 25, 180, 140));
}

TEST_F (Toolbar, SaveMenuSavesOnlyUserProjectsUnlessSoundDesigning)
{
    auto toolbar = Make();
    ClickWith (toolbar->GetSaveButton(), { 25, 16 }, Left());
    ASSERT_TRUE (ChooseMenuItem (0)); // "Save" is disabled: the keys reach "Save as"
    EXPECT_EQ (library.saves, 0);
    // The same tool bar is used again, so it has to ask about the current project when the menu
    // opens. The first item the keys reach is now "Save" itself.
    library.currentIsUser = true;
    ClickWith (toolbar->GetSaveButton(), { 25, 16 }, Left());
    ASSERT_TRUE (ChooseMenuItem (0));
    EXPECT_EQ (library.saves, 1);
}

TEST_F (Toolbar, ProgressBarLevelsAndLights)
{
    auto toolbar = Make();
    // Sends a type 40 message with one float, the progress, and one string, the name to show
    // meanwhile.
    auto progress = [&] (float value, const char* name) {
        auto* message = new ZuGuiMessageWithMultipleString (1, 0, { name });
        message->GetFloats()[0] = value;
        toolbar->HandleGuiMessage (40, message);
        delete message;
    };
    progress (0.5f, "Breaks");
    // The bar starts where the name field does and covers that share of its 168 px width: 0.5 *
    // 168 = 84.
    EXPECT_EQ (toolbar->GetProgressBarBounds(), juce::Rectangle<int> (107, 10, 84, 10));
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Breaks");
    const auto shot = Screenshot (*toolbar, "toolbar_loading");
    const auto skin = VekLookAndFeel::GetInstance()->GetSkinColour();
    // The bar covers x from 107 up to 191, so 150 lies on it and 200 beyond it, both on a row the
    // bar crosses.
    const auto inside = shot.getPixelAt (150, 15), outside = shot.getPixelAt (200, 15);
    EXPECT_GT (std::abs (inside.getRed() - outside.getRed()) + std::abs (inside.getGreen() - outside.getGreen())
                   + std::abs (inside.getBlue() - outside.getBlue()), 30) << skin.toString();
    // A value close to zero, a negative one and a full one all leave no bar. After the last of
    // them the field shows the library's current name again, not the name in the message.
    for (float v : { 0.001f, -1.0f, 1.0f })
    {
        progress (v, "Breaks");
        EXPECT_TRUE (toolbar->GetProgressBarBounds().isEmpty()) << v;
    }
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Deep House");
    library.current = "Breaks";
    ASSERT_EQ (library.listeners.size(), 1u) << "the tool bar listens to the model";
    // The event makes the tool bar read the current name again; the fake library sends none by
    // itself.
    library.listeners[0]->HandleFilterManagerEvent (9);
    EXPECT_EQ (toolbar->GetProjectName().getText(), "Breaks");

    // Kernel event 23: entry 20 (low half of integer 11) is the master level.
    std::vector<int32_t> levels (12, 0);
    // Two signed bytes are packed into the low half: 0 in the low byte for meter 0 and -6 above it
    // for meter 1. The casts to unsigned keep the sign of -6 from spreading into the upper bits,
    // giving 0xFA00.
    levels[11] = (static_cast<uint8_t> (int8_t (-6)) << 8) | static_cast<uint8_t> (int8_t (0));
    toolbar->HandleKernelEvent (ZuKernelEvent::Decode (23, levels.data(), (int) levels.size()));
    // A level v is shown as (v + 90) / 114, so 0 gives 90 / 114 and -6 gives 84 / 114. A peak of
    // 24, used further down, fills the meter.
    EXPECT_NEAR (toolbar->GetMeter (0).GetLevel(), 90.0f / 114.0f, 1e-6f);
    EXPECT_NEAR (toolbar->GetMeter (1).GetLevel(), 84.0f / 114.0f, 1e-6f);
    Screenshot (*toolbar, "toolbar_meters");
    // A full peak falls to empty within 0.55 s of ticks.
    auto* message = new ZuGuiMessage (0, 2);
    message->GetInts()[0] = 24;
    message->GetInts()[1] = 24;
    toolbar->HandleGuiMessage (kGuiMessage_METER_LEVELS, message);
    delete message;
    EXPECT_FLOAT_EQ (toolbar->GetMeter (0).GetLevel(), 1.0f);
    // Compared with isShowing instead of true, so the check also holds where the test window is
    // not on screen.
    EXPECT_EQ (toolbar->IsMeterTimerRunning(), toolbar->isShowing()) << "a falling meter ticks while it can be seen";
    EXPECT_TRUE (toolbar->GetMeter (0).isOpaque()) << "a level change repaints the meter alone";
    // The ticks are called by hand, so the fall does not depend on real time.
    for (int tick = 0; tick < 11; ++tick)
        toolbar->MeterTimerTick();
    EXPECT_FLOAT_EQ (toolbar->GetMeter (0).GetLevel(), 0.0f);
    EXPECT_FALSE (toolbar->IsMeterTimerRunning()) << "meters at rest need no timer";
    // Fresh levels set the meters falling again. Without them the timer would be at rest already,
    // and the check on hiding would prove nothing.
    toolbar->HandleKernelEvent (ZuKernelEvent::Decode (23, levels.data(), (int) levels.size()));
    const bool wasShowing = toolbar->isShowing();
    toolbar->setVisible (false);
    EXPECT_FALSE (toolbar->IsMeterTimerRunning()) << "a hidden tool bar stops its timers";
    EXPECT_FALSE (toolbar->GetCpuLevel().isTimerRunning());
    toolbar->setVisible (true);
    EXPECT_EQ (toolbar->IsMeterTimerRunning(), wasShowing);
    EXPECT_EQ (toolbar->GetCpuLevel().isTimerRunning(), wasShowing);
    // Brings the meters back to rest before the lights are tested.
    for (int tick = 0; tick < 11; ++tick)
        toolbar->MeterTimerTick();

    // Clock beats flash light 0; controller item 49 flashes light 1 only
    // while the plug-in sends the clock.
    toolbar->HandleKernelEvent (ZuKernelEvent::Decode (46, levels.data(), 1));
    EXPECT_TRUE (toolbar->GetMidiLight (0).IsLit());
    // The item number sits in the upper 16 bits of the integer, and the low half is left at 0.
    const int32_t item49[1] = { 49 << 16 };
    toolbar->HandleKernelEvent (ZuKernelEvent::Decode (2, item49, 1));
    EXPECT_FALSE (toolbar->GetMidiLight (1).IsLit());
    // The value is set without a notification, so the tool bar has to read it when the event
    // arrives.
    gui.values[3831] = 2.0f;
    toolbar->HandleKernelEvent (ZuKernelEvent::Decode (2, item49, 1));
    EXPECT_TRUE (toolbar->GetMidiLight (1).IsLit());

    // The controller button follows the link parameter.
    gui.NotifyParameterChanged (3793, 3.0f, true);
    EXPECT_TRUE (toolbar->GetControllerButton().getToggleState());
    gui.NotifyParameterChanged (3793, 2.0f, true);
    EXPECT_FALSE (toolbar->GetControllerButton().getToggleState());
    // A click asks for the connection popup and must not toggle the button itself, since its state
    // belongs to parameter 3793.
    ClickWith (toolbar->GetControllerButton(), { 16, 16 }, Left());
    EXPECT_EQ (gui.connectionPopups, 1);
    EXPECT_FALSE (toolbar->GetControllerButton().getToggleState());
}

TEST_F (Toolbar, WidgetsWriteTheirParametersWithTheirNotifyFlags)
{
    VekClickComp click (&gui);
    // A synchronous notification runs the listeners before setValue returns, so the write can be
    // checked without running the message loop.
    click.GetKnob().setValue (0.25, juce::sendNotificationSync);
    ASSERT_FALSE (gui.parameterCalls.empty());
    EXPECT_EQ (gui.parameterCalls.back().id, 3011);
    EXPECT_FALSE (gui.parameterCalls.back().notifyGui);
    EXPECT_EQ (click.GetSwitch().GetParameterId(), 3153);

    VekHostComp host (&gui);
    host.setSize (95, 50);
    VekLimiterComp limiter (&gui);
    limiter.setSize (41, 50);
    juce::Component page;
    page.setSize (200, 60);
    page.addAndMakeVisible (host);
    page.addAndMakeVisible (limiter);
    // Placed clear of the host group, which is 95 px wide, so each click lands on one group only.
    limiter.setTopLeftPosition (100, 0);
    ShowOnDesktop (page);
    ClickWith (host.GetHost(), { 25, 16 }, Left());
    EXPECT_EQ (gui.parameterCalls.back().id, 3016);
    EXPECT_FLOAT_EQ (gui.parameterCalls.back().value, 1.0f);
    // The two switches of this group differ: the host switch writes without notifying the
    // interface, and the tempo switch below notifies it.
    EXPECT_FALSE (gui.parameterCalls.back().notifyGui);
    ClickWith (host.GetTempo(), { 25, 16 }, Left());
    EXPECT_EQ (gui.parameterCalls.back().id, 3017);
    EXPECT_TRUE (gui.parameterCalls.back().notifyGui);

    // Clip lights hold until clicked.
    gui.NotifyParameterChanged (3763, 1.0f, true);
    EXPECT_TRUE (limiter.AreClipLightsOn());
    // The parameter going back to 0 must not clear the lights; only the click further down does.
    gui.NotifyParameterChanged (3763, 0.0f, true);
    EXPECT_TRUE (limiter.AreClipLightsOn());
    Screenshot (page, "toolbar_groups");
    ClickWith (limiter, { 7, 12 }, Left());
    EXPECT_FALSE (limiter.AreClipLightsOn());

    // The tempo field: 400 is 300 bpm, 5 is 10 bpm.
    VekTempoLabel tempo (&gui);
    // Typed tempos are limited to 10 to 300 bpm and then scaled: 155 gives (155 - 10) / 290 = 0.5.
    for (auto [text, value] : { std::pair { "400", 1.0f }, std::pair { "5", 0.0f }, std::pair { "155", 0.5f } })
    {
        tempo.setText (text, juce::dontSendNotification);
        // Setting the text sends nothing, so the end of an edit is signalled by hand, and that is
        // what writes the parameter.
        tempo.textWasEdited();
        EXPECT_EQ (gui.parameterCalls.back().id, 3114);
        EXPECT_FLOAT_EQ (gui.parameterCalls.back().value, value) << text;
    }
    // createEditorComponent hands over a new editor that the caller owns, so it is held in a
    // unique_ptr.
    std::unique_ptr<juce::TextEditor> editor (tempo.createEditorComponent());
    editor->setText ("12a3.456789", false);
    editor->insertTextAtCaret ("");
    EXPECT_LE (editor->getText().length(), 11);

    // CPU bar rows, MIDI lights.
    VekCpuLevel cpu ([] { return 0.0f; });
    EXPECT_EQ (cpu.GetBarRows (150.0f), 15);
    EXPECT_EQ (cpu.GetBarRows (0.0f), 0);
    EXPECT_EQ (cpu.GetBarRows (33.3f), 4);
    VekMidiMonitor light (0);
    light.Flash();
    Pump (100);
    // The second flash comes while the light may still be on, and the light must nevertheless go
    // out within the wait that follows.
    light.Flash(); // a burst keeps the first timer
    EXPECT_TRUE (PumpUntil ([&] { return ! light.IsLit(); }, 400));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

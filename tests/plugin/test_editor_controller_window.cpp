// The controller replica's display, jog wheel, instrument select area and
// tempo area with its transport keys in the plug-in's own editor, on a real
// processor, in a real window, in both controller layouts: clicks go through
// the window and reach the engine through the command layer, the host sees
// its parameters inside a gesture, and the keys, lights and display texts
// follow what the engine sends. Each section leaves a screenshot per layout,
// cut from the panel so that it shows as the user sees it.

#include "editor_sections_fixture.h"

#include "gui/editor/vek_instrument_select_section.h"
#include "gui/editor/vek_instrument_selector.h"
#include "gui/editor/vek_lcd_screen.h"
#include "gui/editor/vek_main_section.h"
#include "gui/editor/vek_transport_section.h"

#include <algorithm>
#include <map>


namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The sections fixture, plus a cut of the panel per section.
struct ControllerSections : Sections
{
    // The part of the panel a child covers, as the user sees it.
    void ShotOf (juce::Component& inChild, const juce::String& inName)
    {
        Pump (20);
        auto& panel = Panel();
        const auto area = panel.getLocalArea (inChild.getParentComponent(), inChild.getBounds()).getIntersection (panel.getLocalBounds());
        const juce::Image image = panel.createComponentSnapshot (area, true, 1.0f);
        const juce::File folder = GetScreenshotFolder();
        folder.createDirectory();
        const juce::File file = folder.getChildFile (inName + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (ControllerSections, BothLayoutsHoldTheRealSectionsInTheirPlaces)
{
    struct Expected
    {
        juce::Rectangle<int> main, lcd, select;
        juce::Point<int> wheel;
    };
    const Expected expected[2] = { { { 24, 87, 350, 62 }, { 363, 194, 170, 41 }, { 0, 267, 890, 370 }, { 687, 174 } },
                                   { { 11, 0, 350, 120 }, { 605, 30, 165, 65 }, { 0, 0, 888, 800 }, { 631, 121 } } };
    Open();
    Set (3830, 1.0f); // the help labels too
    RunFor (40);
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout);
        auto& panel = layout == 0 ? Panel() : SwitchLayout (1);
        const juce::String name = layout == 0 ? "zelko" : "tovik";
        auto* main = dynamic_cast<VekMainSection*> (panel.GetSection (VekMainPanel::kMainSection));
        auto* lcd = dynamic_cast<VekLcdScreenComponent*> (panel.GetLcd());
        auto* wheel = dynamic_cast<VekInstrumentSelector*> (panel.GetInstrumentSelector());
        auto* select = dynamic_cast<VekInstrumentSelectSection*> (panel.GetSection (VekMainPanel::kInstrumentSelect));
        ASSERT_NE (main, nullptr);
        ASSERT_NE (lcd, nullptr);
        ASSERT_NE (wheel, nullptr);
        ASSERT_NE (select, nullptr);
        EXPECT_EQ (&main->GetPlaces(), &FindControllerLayout (layout)->mainSection);
        EXPECT_EQ (layout == 0, dynamic_cast<VekZelkoInstrumentSelectSection*> (select) != nullptr);
        EXPECT_EQ (&main->GetTransportSection()->GetPlaces(), &FindControllerLayout (layout)->transport);
        EXPECT_EQ (main->getBounds(), expected[layout].main);
        EXPECT_EQ (lcd->getBounds(), expected[layout].lcd);
        EXPECT_EQ (select->getBounds(), expected[layout].select);
        EXPECT_EQ (wheel->getPosition(), expected[layout].wheel);
        EXPECT_EQ (lcd->GetTopLine().getText(), "Zelko 1.7.2");
        EXPECT_EQ (select->GetUpperLabel (0).getText().isEmpty(), false) << "the kit's drum names";
        Screenshot (panel, "controller_panel_" + name);
        ShotOf (*main, "controller_section_main_" + name);
        ShotOf (*lcd, "controller_section_lcd_" + name);
        ShotOf (*wheel, "controller_section_jog_" + name);
        ShotOf (*panel.GetInstrButton(), "controller_section_jog_ring_" + name);
        ShotOf (select->GetPad (0), "controller_section_pad_" + name);
        ShotOf (*select, "controller_section_instrument_select_" + name);
    }
}

// The wheel-mode keys lie around the jog wheel, on the Tovik panel all three
// on one spot: each key's shape takes its own clicks, the keys never share a
// point, and the wheel keeps the clicks on its face.
TEST_F (ControllerSections, WheelModeKeysTakeOnlyClicksOnTheirOwnFaces)
{
    Open();
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout);
        auto& panel = layout == 0 ? Panel() : SwitchLayout (1);
        auto* wheel = panel.GetInstrumentSelector();
        ASSERT_NE (wheel, nullptr);
        std::vector<std::pair<juce::Button*, float>> keys { { panel.GetKitButton(), 1.0f }, { panel.GetInstrButton(), 2.0f } };
        if (layout == 1)
            keys.insert (keys.begin(), { panel.GetPrjButton(), 0.0f });
        for (const auto& key : keys)
            ASSERT_NE (key.first, nullptr);

        // Where the window sends a click at each point of the wheel-mode area.
        juce::Rectangle<int> area = wheel->getBounds();
        for (const auto& key : keys)
            area = area.getUnion (key.first->getBounds());
        std::map<juce::Component*, std::vector<juce::Point<int>>> taken;
        int shared = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const juce::Point<int> at (x, y);
                int hits = 0;
                for (const auto& key : keys)
                {
                    const auto local = key.first->getLocalPoint (&panel, at);
                    hits += key.first->getLocalBounds().contains (local) && key.first->hitTest (local.x, local.y) ? 1 : 0;
                }
                shared += hits > 1 ? 1 : 0;
                taken[panel.getComponentAt (at)].push_back (at);
            }
        if (layout == 1)
            EXPECT_EQ (shared, 0) << "the three keys on one spot never overlap";

        // No key lies on the wheel's face: on the Tovik panel on none of it,
        // on the Zelko panel on none but the rim the Kit ring lies on.
        const auto centre = wheel->getBounds().toFloat().getCentre();
        const float face = layout == 1 ? wheel->getWidth() * 0.5f - 1.0f : wheel->getWidth() * 0.5f - 14.0f;
        int faceMisses = 0;
        for (const auto& key : keys)
            for (const auto& at : taken[key.first])
                if (at.toFloat().getDistanceFrom (centre) < face)
                    ++faceMisses;
        EXPECT_EQ (faceMisses, 0) << "no key takes a click on the wheel's face";

        // The tab parameter also asks for the browser window, which would
        // stand over the keys: a pending preset change holds it back.
        auto& commands = *processor->GetUIEventManager();
        commands.SetPresetChangePending (true);
        // A click in the middle of each key's own face selects its mode.
        for (const auto& [key, mode] : keys)
        {
            SCOPED_TRACE (key->getName().toStdString());
            const auto& points = taken[key];
            ASSERT_GT (points.size(), 300u) << "the key has a face to click";
            juce::Point<float> mean;
            for (const auto& at : points)
                mean += at.toFloat();
            mean /= static_cast<float> (points.size());
            const auto at = *std::min_element (points.begin(), points.end(), [&mean] (auto a, auto b) {
                return a.toFloat().getDistanceFrom (mean) < b.toFloat().getDistanceFrom (mean);
            });
            Set (3801, mode == 1.0f ? 2.0f : 1.0f);
            RunFor (20);
            ClickWith (panel, at, Left());
            EXPECT_TRUE (RunUntil ([&, mode = mode] { return Get (3801) == mode; }, 500));
            EXPECT_TRUE (key->getToggleState());
        }
        commands.CloseBrowserWindow();
        commands.SetPresetChangePending (false);
        ShotOf (*panel.GetKitButton(), "controller_section_wheel_keys_" + juce::String (layout == 0 ? "zelko" : "tovik"));
    }
}

TEST_F (ControllerSections, TransportKeysRunTheEngineAndFollowItsLights)
{
    auto& panel = Open();
    auto* main = dynamic_cast<VekMainSection*> (panel.GetSection (VekMainPanel::kMainSection));
    ASSERT_NE (main, nullptr);
    auto& transport = *main->GetTransportSection();
    auto& play = transport.GetPlayPauseButton();
    auto& stop = transport.GetStopButton();
    ASSERT_EQ (Get (3147), 0.0f);
    EXPECT_TRUE (stop.getToggleState());

    ClickCentre (play);
    ASSERT_TRUE (RunUntil ([&] { return Get (3147) == 1.0f; }));
    EXPECT_TRUE (play.getToggleState());
    EXPECT_FALSE (stop.getToggleState());
    ClickCentre (play);
    ASSERT_TRUE (RunUntil ([&] { return Get (3147) == 2.0f; }));
    ClickCentre (stop);
    ASSERT_TRUE (RunUntil ([&] { return Get (3147) == 0.0f; }));
    RunFor (60);
    EXPECT_TRUE (stop.getToggleState());
    EXPECT_FALSE (play.getToggleState());

    // The controller's play and TAP lights, as the engine sends them.
    processor->SetControllerItemLight (50, 1, true, false);
    processor->SetControllerItemLight (49, 1, true, false);
    EXPECT_TRUE (RunUntil ([&] { return play.getToggleState() && main->GetTapButton().getToggleState(); }, 500));
    processor->SetControllerItemLight (50, 0, true, false);
    EXPECT_TRUE (RunUntil ([&] { return ! play.getToggleState(); }, 500));

    // The tempo encoder writes the engine's tempo; TAP in trig mode taps.
    auto& encoder = main->GetTempoEncoder();
    const float tempo = Get (3114);
    encoder.setValue (juce::jlimit (0.0, 1.0, tempo + 0.1), juce::sendNotificationSync);
    EXPECT_TRUE (RunUntil ([&] { return std::abs (Get (3114) - static_cast<float> (encoder.getValue())) < 1e-4f; }));
    Set (3124, 1.0f); // select mode: TAP is the metronome
    RunFor (30);
    const float metronome = Get (3153);
    ClickCentre (main->GetTapButton());
    EXPECT_TRUE (RunUntil ([&] { return Get (3153) != metronome; }));
}

TEST_F (ControllerSections, TheDisplayShowsTheEnginesTextAndImportResults)
{
    auto& panel = Open();
    auto* lcd = dynamic_cast<VekLcdScreenComponent*> (panel.GetLcd());
    ASSERT_NE (lcd, nullptr);
    // A long message from a view scrolls by the display's own timing (the
    // engine scrolls its long texts itself, a line at a time).
    // The pause is timed from the post: a busy machine may notice the
    // scrolling late, never early.
    const auto start = juce::Time::getMillisecondCounter();
    editor->GetCore()->PostGuiMessage (kGuiMessage_LCD_TEXT, new ZuGuiMessageWithMultipleString (0, 2, { "Copy pattern A1 to A2" }), false);
    ASSERT_TRUE (RunUntil ([&] { return lcd->GetTopLine().IsScrolling(); }, 5000));
    EXPECT_EQ (lcd->GetTopLine().getText(), "Copy pattern A1 ");
    EXPECT_TRUE (RunUntil ([&] { return lcd->GetTopLine().getText() == "opy pattern A1 t"; }, 5000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 400u) << "the opening pause";

    const char text[] = "Kick 1\nDecay 42";
    processor->SendControllerDisplay (text, static_cast<int> (std::strlen (text)), true, false, true, false, 0, 0);
    ASSERT_TRUE (RunUntil ([&] { return lcd->GetTopLine().getText() == "Kick 1"; }, 500));
    EXPECT_EQ (lcd->GetBottomLine().getText(), "Decay 42");
    // The engine may send its display again, laid out for the hardware.
    RunFor (600);
    EXPECT_EQ (lcd->GetTopLine().getText().trim(), "Kick 1");
    EXPECT_EQ (lcd->GetBottomLine().getText().trim(), "Decay 42");
    ShotOf (*lcd, "controller_lcd_engine_zelko");

    auto* result = new ZuGuiMessage (0, 4);
    for (int i : { 0, 1, 2, 3 })
        result->SetInt (i, i == 0 ? 0 : i == 3 ? 8 : 4);
    editor->GetCore()->PostGuiMessage (kGuiMessage_MIDI_IMPORT_RESULT, result, false);
    ASSERT_TRUE (RunUntil ([&] { return lcd->GetTopLine().getText() == "Import Midi OK"; }, 500));
    EXPECT_EQ (lcd->GetBottomLine().getText(), "4/4 - 8 mes");
    ShotOf (*lcd, "controller_lcd_import_zelko");
    auto* rex = new ZuGuiMessage (0, 1);
    rex->SetInt (0, 4);
    editor->GetCore()->PostGuiMessage (kGuiMessage_REX_IMPORT_RESULT, rex, false);
    ASSERT_TRUE (RunUntil ([&] { return lcd->GetBottomLine().getText() == "Loop is partially loaded"; }, 500));
    ShotOf (*lcd, "controller_lcd_rex_warning_zelko");
    // The white look's dark text.
    panel.ToggleWhiteLook();
    EXPECT_EQ (lcd->GetTopLine().findColour (juce::Label::textColourId), juce::Colours::black.withAlpha (0.8f));
}

TEST_F (ControllerSections, PadsMuteAsHostGesturesAndPlayTheEngine)
{
    auto& panel = Open();
    auto* select = dynamic_cast<VekInstrumentSelectSection*> (panel.GetSection (VekMainPanel::kInstrumentSelect));
    ASSERT_NE (select, nullptr);

    // Trig mode: a click on pad 1 sounds instrument 1.
    float peak = 0.0f;
    ClickCentre (select->GetPad (0));
    const auto end = juce::Time::getMillisecondCounter() + 400;
    while (juce::Time::getMillisecondCounter() < end)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 0, kBlock));
        Pump (2);
    }
    EXPECT_GT (peak, 0.0f) << "the pad sounded";

    // Mute mode: the click mutes instrument 2 inside one host gesture.
    GestureCounter counter;
    processor->getParameters()[7 + 1]->addListener (&counter);
    ClickCentre (select->GetMuteModeButton());
    ASSERT_TRUE (RunUntil ([&] { return Get (3124) == 2.0f; }));
    ClickCentre (select->GetPad (1));
    ASSERT_TRUE (RunUntil ([&] { return Get (7 + 1) == 1.0f; }));
    RunUntil ([&] { return counter.ends > 0; }, 3500);
    processor->getParameters()[7 + 1]->removeListener (&counter);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    RunFor (40);
    EXPECT_TRUE (select->GetPad (1).getToggleState());
    EXPECT_TRUE (select->GetMuteModeButton().getToggleState());
    ShotOf (*select, "controller_section_instrument_mute_zelko");

    // The knob row hears the current instrument and the assignments through
    // the section.
    auto* knobs = dynamic_cast<VekZelkoKnobParameterComp*> (select->GetKnobRow());
    ASSERT_NE (knobs, nullptr);
    Set (3116, 3.0f / 15.0f);
    RunFor (40);
    EXPECT_TRUE (knobs->GetColumn (3).GetCaption (0).IsHighlighted());
    EXPECT_FALSE (knobs->GetColumn (0).GetCaption (0).IsHighlighted());
    Set (770 + 16 * 1 + 2, 39.0f); // the second knob of instrument 3: its volume
    RunFor (40);
    EXPECT_EQ (knobs->GetColumn (2).GetCodeShown (1), 39);
    EXPECT_EQ (knobs->GetColumn (2).GetEncoder (1).GetParameterId(), 39 + 2);

    // The bank key pages the pads to 9-16 in the engine too.
    ClickCentre (select->GetBankButton());
    ASSERT_TRUE (RunUntil ([&] { return Get (3123) == 1.0f; }));
    RunFor (30);
    EXPECT_FALSE (select->IsFirstBankShown());
    EXPECT_EQ (select->GetPad (0).GetIndex(), 8);
}

TEST_F (ControllerSections, AJogPressHeldWhileTheWindowLosesFocusIsReleased)
{
    auto& panel = Open();
    auto* wheel = dynamic_cast<VekInstrumentSelector*> (panel.GetInstrumentSelector());
    ASSERT_NE (wheel, nullptr);
    // The tab parameter and the press also ask for the browser window, which
    // would stand over the wheel: a pending preset change holds it back.
    processor->GetUIEventManager()->SetPresetChangePending (true);
    Set (3801, 1.0f);
    RunFor (20);
    const auto centre = wheel->getLocalBounds().getCentre();
    PressAt (*wheel, centre);
    ASSERT_TRUE (RunUntil ([&] { return Get (3791) == 1.0f; }));
    editor->getPeer()->handleFocusLoss();
    EXPECT_TRUE (RunUntil ([&] { return Get (3791) == 0.0f; }, 500)) << "no stuck press";
    ReleaseAt (*wheel, centre);
    RunFor (30);
    EXPECT_EQ (Get (3791), 0.0f);

    // A layout change while the wheel is held rebuilds the panel: released too.
    PressAt (*wheel, centre);
    ASSERT_TRUE (RunUntil ([&] { return Get (3791) == 1.0f; }));
    SwitchLayout (1);
    EXPECT_EQ (Get (3791), 0.0f);
    ReleaseAt (*editor, { 5, 5 });
    processor->GetUIEventManager()->CloseBrowserWindow();
    processor->GetUIEventManager()->SetPresetChangePending (false);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

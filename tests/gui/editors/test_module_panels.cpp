// The module windows' parameter panels in the editor the plug-in opens: every
// module type's panel laid out by its table, the stored values its controls
// write (and what a panel opened later shows of them), the assign-knob
// follow, a panel edit heard in the sound; and the three curve views painted
// into images and checked at the positions their drawing computes.

#include "module_graph_fixture.h"

#include "core/module_type_registry.h"
#include "engine/modules/spring_mass.h"
#include "engine/program/envelope_record.h"
#include "gui/editors/vek_module_panels.h"
#include "store/vek_preset_chunk_manager.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Block numbers of the modules the voice of BuildVoice is not relied on to have. The same number
// serves three purposes in this fixture: it finds the module's box on the canvas, it addresses the
// stored parameters in Stored, and with 100 added it is the module menu's item id, so the LFO,
// block 22, is added by item 122.
constexpr int kLfo = 22, kMiniMixer = 24, kRingMod = 28, kBodShift = 30, kCvModulator = 38, kStereoFilter = 40,
              kKarplusStrong = 42, kSpringMass = 44;

// Adds module windows to the graph fixture. They are reached through static functions of
// ModuleWindow and not held by the test, so the destructor has to close them; it runs before the
// base fixture's destructor, while the processor and editor the panels work on still exist.
struct ModulePanels : ModuleGraph
{
    ~ModulePanels() override { ModuleWindow::CloseAll(); }
    // Does nothing to the canvas if the block is already there, so a test can ask for a module
    // without knowing whether BuildVoice placed it. A block stands for one module, and choosing it
    // from the menu a second time is not what the callers want.
    void AddModule (GraphEditorPanel& inPanel, int inBlock, juce::Point<int> inAt)
    {
        if (inPanel.FindModuleComponent (inBlock) == nullptr)
            inPanel.ChooseFromModuleMenu (100 + inBlock, inAt);
        RunFor (10);
    }
    // Goes from block to box to window to panel and gives back the panel itself. FindOrCreate
    // returns the window already open for the box, so repeated calls reach the same controls until
    // Reopen or CloseAll. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    ModulePanel& OpenPanel (PluginEditorWindow& inWindow, int inBlock)
    {
        ModuleComponent* box = inWindow.GetDocument().panel.FindModuleComponent (inBlock);
        EXPECT_NE (box, nullptr) << inBlock;
        ModuleWindow* window = ModuleWindow::FindOrCreate (inWindow.GetDocument().graph, box->info);
        EXPECT_NE (window, nullptr);
        EXPECT_NE (window->GetContainer().panel, nullptr) << inBlock;
        return *window->GetContainer().panel;
    }
    // Closes the window and no more; the OpenPanel call that follows in the tests builds the new
    // panel, which has to take its values from the program. Panel, slider and label references
    // obtained before this call belong to the closed window and must be fetched again.
    void Reopen (int inBlock) { ModuleWindow::CloseForBlock (inBlock); }
    // Reads the raw number from the program and not from the control, so a control that moves
    // without storing is caught. The program is counted from 1 here, while Program and
    // HasConnection of the graph fixture count the same instrument from 0.
    int Stored (int inBlock, int inIndex)
    {
        return processor->GetUIEventManager()->GetChunkManager()->GetBlockParameterRaw (1, inBlock, inIndex);
    }
};

// A threshold and not an exact colour, because thin lines and arrow heads are antialiased and
// their pixels mix with the background. The white and aquamarine tests below are exact, so they
// accept just unmixed background and fill, and the tests probe a few pixels away from the edges.
bool IsDark (juce::Colour inColour) { return inColour.getBrightness() < 0.5f; }
bool IsWhite (juce::Colour inColour) { return inColour.getARGB() == 0xffffffff; }
bool IsAquamarine (juce::Colour inColour) { return inColour.getARGB() == 0xff7fffd4; }

template <typename Paint>
juce::Image PaintInto (int inWidth, int inHeight, Paint inPaint)
{
    // The image starts out transparent, and transparent black has brightness 0. A pixel the paint
    // function leaves untouched therefore counts as dark and not as white, so a white check also
    // proves that the background was painted.
    juce::Image image (juce::Image::ARGB, inWidth, inHeight, true);
    juce::Graphics g (image);
    inPaint (g);
    return image;
}

TEST_F (ModulePanels, EveryModuleTypeShowsItsPanelBetweenTheConnectionColumns)
{
    PluginEditorWindow& window = OpenInSoundDesignerMode();
    GraphEditorPanel& canvas = BuildVoice (window);
    struct Case { int block; const char* panel; int w, h; };
    const Case cases[] = {
        { kOscillator, "OscillatorPanel", 400, 300 }, { kFilter, "FilterPanel", 400, 300 },
        { kEnvelope, "EnvelopePanel", 600, 400 },     { kOutput, "VcaPanel", 200, 300 },
        { kLfo, "LFOPanel", 400, 300 },               { kMiniMixer, "MiniMixerPanel", 400, 500 },
        { kRingMod, "RingModPanel", 400, 300 },       { kBodShift, "BodShiftPanel", 400, 300 },
        { kCvModulator, "CVModulatorPanel", 400, 300 }, { kStereoFilter, "StereoFilterPanel", 400, 300 },
        { kKarplusStrong, "KarplusStrongPanel", 400, 300 }, { kSpringMass, "SpringMassPanel", 700, 550 },
    };
    // Counts the cases, including those AddModule skips, and lays them out eight to a row below
    // the voice. The ninth case, kCvModulator with n = 8, starts the second row at x 250, y 700 +
    // 150 = 850.
    int n = 0;
    for (const Case& c : cases)
        AddModule (canvas, c.block, { 250 + 110 * (n % 8), 700 + 150 * (n / 8) }), ++n;

    std::vector<juce::Image> shots;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.panel);
        ModulePanel& panel = OpenPanel (window, c.block);
        auto* container = dynamic_cast<ModuleContainer*> (panel.getParentComponent());
        ASSERT_NE (container, nullptr);
        // Pairs the block with the panel class it must get, so a panel of another module's class
        // fails even if its size happens to agree, as many are 400 by 300. The string in the table
        // is just the trace text of a failure.
        const bool typeMatches = (c.block == kOscillator && dynamic_cast<OscillatorPanel*> (&panel))
                                 || (c.block == kFilter && dynamic_cast<FilterPanel*> (&panel))
                                 || (c.block == kEnvelope && dynamic_cast<EnvelopePanel*> (&panel))
                                 || (c.block == kOutput && dynamic_cast<VcaPanel*> (&panel))
                                 || (c.block == kLfo && dynamic_cast<LFOPanel*> (&panel))
                                 || (c.block == kMiniMixer && dynamic_cast<MiniMixerPanel*> (&panel))
                                 || (c.block == kRingMod && dynamic_cast<RingModPanel*> (&panel))
                                 || (c.block == kBodShift && dynamic_cast<BodShiftPanel*> (&panel))
                                 || (c.block == kCvModulator && dynamic_cast<CVModulatorPanel*> (&panel))
                                 || (c.block == kStereoFilter && dynamic_cast<StereoFilterPanel*> (&panel))
                                 || (c.block == kKarplusStrong && dynamic_cast<KarplusStrongPanel*> (&panel))
                                 || (c.block == kSpringMass && dynamic_cast<SpringMassPanel*> (&panel));
        EXPECT_TRUE (typeMatches);
        // The panel has 123 pixels on either side for the connection columns. For a panel 400 wide
        // the container is 400 + 246 = 646 wide, and the output column begins at 400 + 135 = 535,
        // 12 pixels past the panel's right edge at 523.
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (123, 6, c.w, c.h));
        EXPECT_EQ (container->getWidth(), c.w + 246);
        EXPECT_EQ (container->outputs->getX(), c.w + 135);
        EXPECT_EQ (panel.getName(), canvas.FindModuleComponent (c.block)->info.name);
        EXPECT_TRUE (panel.isShowing());
        shots.push_back (container->createComponentSnapshot (container->getLocalBounds()));
    }
    // Controls where the tables put them.
    EXPECT_EQ (OpenPanel (window, kOscillator).GetSlider (10)->getBounds(), juce::Rectangle<int> (50, 50, 50, 50));
    EXPECT_EQ (OpenPanel (window, kOscillator).GetChoice (7)->getNumItems(), 6);
    auto& filter = dynamic_cast<FilterPanel&> (OpenPanel (window, kFilter));
    EXPECT_EQ (filter.view.getBounds(), juce::Rectangle<int> (10, 100, 380, 180));
    EXPECT_EQ (filter.GetChoice (11)->getItemText (7), "NOTCH");
    EXPECT_EQ (dynamic_cast<EnvelopePanel&> (OpenPanel (window, kEnvelope)).view.getBounds(), juce::Rectangle<int> (265, 225, 320, 150));
    EXPECT_EQ (OpenPanel (window, kOutput).GetSlider (9)->getBounds(), juce::Rectangle<int> (75, 75, 50, 50));
    EXPECT_EQ (OpenPanel (window, kMiniMixer).GetSlider (11)->getBounds(), juce::Rectangle<int> (345, 200, 40, 100));
    EXPECT_EQ (OpenPanel (window, kMiniMixer).GetSlider (11)->getName(), "Gain 5");
    ModulePanel& springs = OpenPanel (window, kSpringMass);
    EXPECT_EQ (springs.GetSlider (30)->getBounds(), juce::Rectangle<int> (572, 70, 45, 45));
    EXPECT_EQ (springs.GetChoice (31)->getBounds(), juce::Rectangle<int> (555, 380, 90, 25));
    EXPECT_EQ (springs.GetChoice (31)->getItemText (2), "LEFT-ONLY");
    EXPECT_NE (OpenPanel (window, kLfo).FindControl ("Sync"), nullptr);
    // Still twelve after the repeated OpenPanel calls above: asking for a module whose window is
    // open must not make a second window.
    EXPECT_EQ (ModuleWindow::GetOpenCount(), 12);

    // One sheet of all twelve, three to a row.
    int rowHeight[4] = {};
    // The shots are in the order of the cases, so i / 3 is the row. The array, the sheet's height
    // and the drawing loop are all sized for exactly twelve shots; a thirteenth case would index
    // row 4, past the end, unless these grow with it.
    for (size_t i = 0; i < shots.size(); ++i)
        rowHeight[i / 3] = std::max (rowHeight[i / 3], shots[i].getHeight());
    // A column of 950 holds the widest container, the spring-mass one with 700 + 246 = 946 pixels.
    juce::Image sheet (juce::Image::RGB, 3 * 950, rowHeight[0] + rowHeight[1] + rowHeight[2] + rowHeight[3], true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::darkgrey);
        int y = 0;
        for (int row = 0; row < 4; ++row)
        {
            for (int col = 0; col < 3; ++col)
                g.drawImageAt (shots[static_cast<size_t> (3 * row + col)], 950 * col, y);
            y += rowHeight[row];
        }
    }
    juce::FileOutputStream out (GetScreenshotFolder().getChildFile ("module_panels_all.png"));
    // juce::FileOutputStream opens an existing file at its end. Without going back to the start
    // and cutting the file, a second run would append its picture to the first one's.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (sheet, out);
}

TEST_F (ModulePanels, ControlsStoreTheirMappedValuesAndALaterPanelShowsThemBack)
{
    PluginEditorWindow& window = OpenInSoundDesignerMode();
    GraphEditorPanel& canvas = BuildVoice (window);
    AddModule (canvas, kLfo, { 700, 700 });
    AddModule (canvas, kCvModulator, { 900, 700 });

    ModulePanel& oscillator = OpenPanel (window, kOscillator);
    auto& label = dynamic_cast<OscillatorPanel&> (oscillator).frequency;
    const juce::String before = label.getText();
    EXPECT_TRUE (before.startsWith ("Base frequency: "));
    // The numbers agree with a range of -24 to 24 over the raw span 0 to 16256: (7 + 24) / 48 *
    // 16256 = 10498.67, cut to 10498. Turned back that is 6.998, which is cut to 6 when the panel
    // is built again below.
    oscillator.GetSlider (10)->setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (Stored (kOscillator, 10), 10498);
    EXPECT_NE (label.getText(), before) << "the label follows the coarse tune";
    // Both conversions truncate: 10498 comes back as 6.
    Reopen (kOscillator);
    EXPECT_EQ (OpenPanel (window, kOscillator).GetSlider (10)->getValue(), 6.0);

    struct Choice { int block, index; const char* item; int stored; };
    // What is stored depends on the module's own table and not on the item's text or place: WHITE
    // NOISE is 4 for the oscillator and 5 for the LFO, and Low is a negative number. An item text
    // missing from the list selects nothing, and the stored value then gives it away.
    const Choice choices[] = {
        { kOscillator, 7, "2'", 2 },          { kOscillator, 7, "Low", -3 },
        { kOscillator, 12, "WHITE NOISE", 4 }, { kLfo, 9, "WHITE NOISE", 5 },
        { kOscillator, 12, "RANDOM", 10 },
    };
    for (const Choice& c : choices)
    {
        SCOPED_TRACE (c.item);
        juce::ComboBox& box = *OpenPanel (window, c.block).GetChoice (c.index);
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == c.item)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
        EXPECT_EQ (Stored (c.block, c.index), c.stored);
        Reopen (c.block);
        EXPECT_EQ (OpenPanel (window, c.block).GetChoice (c.index)->getText(), c.item);
    }
    // A stored range the list lacks selects nothing.
    processor->GetUIEventManager()->SetModuleParameter (1, kOscillator, 7, 5, true);
    Reopen (kOscillator);
    // A juce::ComboBox reports id 0 when nothing is selected, so item ids have to start at 1.
    EXPECT_EQ (OpenPanel (window, kOscillator).GetChoice (7)->getSelectedId(), 0);

    ModulePanel& cv = OpenPanel (window, kCvModulator);
    // A juce::Slider notifies when its value changes. Going to 0.5 first makes the step to 0.0 a
    // change even if the slider already stood there. For this two-sided control 0.0 is the middle
    // of the raw span, 16256 / 2 = 8128, and -1.0 is its bottom, 0.
    cv.GetSlider (8)->setValue (0.5, juce::sendNotificationSync);
    cv.GetSlider (8)->setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (Stored (kCvModulator, 8), 8128);
    cv.GetSlider (9)->setValue (-1.0, juce::sendNotificationSync);
    EXPECT_EQ (Stored (kCvModulator, 9), 0);
    Reopen (kCvModulator);
    EXPECT_EQ (OpenPanel (window, kCvModulator).GetSlider (8)->getValue(), 0.0);

    // The sync switch stores a plain 1, clicked like a user does (on the
    // only module window left open, so no other covers it).
    ModuleWindow::CloseAll();
    auto* sync = dynamic_cast<juce::ToggleButton*> (OpenPanel (window, kLfo).FindControl ("Sync"));
    ASSERT_NE (sync, nullptr);
    ASSERT_FALSE (sync->getToggleState());
    RunFor (60);
    ClickWith (*sync, sync->getLocalBounds().getCentre(), Left());
    RunFor (20);
    EXPECT_TRUE (sync->getToggleState());
    EXPECT_EQ (Stored (kLfo, 11), 1);
    Reopen (kLfo);
    EXPECT_TRUE (dynamic_cast<juce::ToggleButton*> (OpenPanel (window, kLfo).FindControl ("Sync"))->getToggleState());
}

TEST_F (ModulePanels, AssignKnobMovesTheControlsItDrivesWithoutWriting)
{
    PluginEditorWindow& window = OpenInSoundDesignerMode();
    BuildVoice (window);
    AddModule (window.GetDocument().panel, kFilter, { 650, 350 });
    VekProgramPreset& program = Program (0);
    // Assign knob 1 (slot 0) drives the filter's cutoff absolutely over
    // its whole range; its second entry drives the resonance relatively.
    int16_t* absolute = program.EditAssignEntry (0, 0);
    int16_t* relative = program.EditAssignEntry (0, 1);
    ASSERT_NE (absolute, nullptr);
    // The two entries differ in two words: the parameter index, 7 for the cutoff and 8 for the
    // resonance, and the last word, which is 1 for the relative entry. The 16256 is the top of the
    // raw span, so the cutoff can be driven over all of it.
    const int16_t entryA[kAssignEntryWords] = { 1, 1, 0, kModuleTypeId_FILTER, 0, 7, 0, 0, 16256, 0, 0, 0, 0, 0, 0 };
    const int16_t entryR[kAssignEntryWords] = { 1, 1, 0, kModuleTypeId_FILTER, 0, 8, 0, 0, 16256, 0, 0, 0, 0, 0, 1 };
    std::copy (std::begin (entryA), std::end (entryA), absolute);
    std::copy (std::begin (entryR), std::end (entryR), relative);
    ModulePanel& filter = OpenPanel (window, kFilter);
    filter.GetSlider (7)->setValue (0.9, juce::sendNotificationSync);
    filter.GetSlider (8)->setValue (0.3, juce::sendNotificationSync);
    // Taken before the knob moves, to be compared with afterwards. 0.9 * 16256 is 14630.4, stored
    // as 14630.
    const int cutoff = Stored (kFilter, 7), resonance = Stored (kFilter, 8);
    EXPECT_EQ (cutoff, 14630);
    EXPECT_NEAR (program.GetAssignValue (0, 1), 0.3, 1e-3) << "an edit refreshes the relative entry's base";

    filter.ParameterChanged (143, 0.25f);
    EXPECT_NEAR (filter.GetSlider (7)->getValue(), 0.25, 1e-3);
    EXPECT_NEAR (filter.GetSlider (8)->getValue(), 0.05, 1e-3) << "0.3 moved by 0.25 - 0.5";
    // The knob moved the sliders but not the program. Had the cutoff been written back, 0.25 *
    // 16256 = 4064 would be stored here in place of 14630, and the user's own setting would be
    // lost.
    EXPECT_EQ (Stored (kFilter, 7), cutoff);
    EXPECT_EQ (Stored (kFilter, 8), resonance);
    // Ids of other instruments' knobs are not followed, even those that lie
    // between this instrument's (144 is instrument 2's first knob).
    filter.ParameterChanged (144, 0.75f);
    filter.ParameterChanged (191, 0.75f);
    EXPECT_NEAR (filter.GetSlider (7)->getValue(), 0.25, 1e-3);

    // The assign knob itself, as the editor sets it: the knob follows.
    Set (143, 0.75f);
    RunFor (60);
    EXPECT_NEAR (filter.GetSlider (7)->getValue(), 0.75, 1e-3);
}

TEST_F (ModulePanels, FilterPanelCutoffDarkensTheSoundAndRedrawsItsCurve)
{
    PluginEditorWindow& window = OpenInSoundDesignerMode();
    GraphEditorPanel& canvas = BuildVoice (window);
    AddModule (canvas, kFilter, { 650, 350 });
    // The direct way from oscillator to output has to go. Left in place, it would mix the
    // unfiltered sound into the note and hide the effect of the cutoff.
    canvas.RemoveConnection (kOscillator, 0, kOutput, 0);
    RunFor (20);
    Connect (canvas, kOscillator, 0, kFilter, 0);
    Connect (canvas, kFilter, 0, kOutput, 0);
    ASSERT_TRUE (HasConnection (0, kFilter, 0, kOutput, 0));

    auto& filter = dynamic_cast<FilterPanel&> (OpenPanel (window, kFilter));
    // The resonance is put at zero so that no peak at the cutoff brightens the dark note or adds
    // to the filled area. The later checks then depend on the cutoff alone.
    filter.GetSlider (8)->setValue (0.0, juce::sendNotificationSync);
    filter.GetSlider (7)->setValue (1.0, juce::sendNotificationSync);
    RunFor (40);
    const juce::Image open = filter.view.createComponentSnapshot (filter.view.getLocalBounds());
    const std::vector<float> bright = PlayNote();
    filter.GetSlider (7)->setValue (0.2, juce::sendNotificationSync);
    EXPECT_EQ (Stored (kFilter, 7), 3251);
    RunFor (40);
    const juce::Image closed = filter.view.createComponentSnapshot (filter.view.getLocalBounds());
    const std::vector<float> dark = PlayNote();
    // A silent note would hardly be bright either, so it is made sure first that the filtered one
    // still sounds.
    EXPECT_GT (Energy (dark), 1e-4);
    EXPECT_LT (Brightness (dark), Brightness (bright) * 0.7);

    // The curve is drawn from the record the edit changed: the filled area
    // shrinks as the cutoff falls.
    auto filled = [] (const juce::Image& inImage) {
        int count = 0;
        for (int y = 0; y < inImage.getHeight(); ++y)
            for (int x = 0; x < inImage.getWidth(); ++x)
                count += IsAquamarine (inImage.getPixelAt (x, y)) ? 1 : 0;
        return count;
    };
    EXPECT_LT (filled (closed), filled (open) * 0.8);
    Screenshot (*filter.getTopLevelComponent(), "module_panel_filter");

    // Type 2P HP: the area moves from the low end to the high end.
    EXPECT_TRUE (IsAquamarine (closed.getPixelAt (12, 80)));
    filter.GetChoice (11)->setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (Stored (kFilter, 11), 4);
    // No RunFor is needed between the choice and this picture: the notification is synchronous,
    // and createComponentSnapshot paints the view on the spot from the record as it is then.
    const juce::Image highPass = filter.view.createComponentSnapshot (filter.view.getLocalBounds());
    EXPECT_TRUE (IsAquamarine (highPass.getPixelAt (350, 80)));
    EXPECT_TRUE (IsWhite (highPass.getPixelAt (12, 80)));
}

TEST (ModulePanelCurveViews, EnvelopeScaleTicksAndCurve)
{
    juce::String labels[10], unit;
    // The expected scales lie on the series 10, 50, 250, 1250, 6250, 31250, 156250, and the result
    // is the first one that holds the length: 300 passes 250 and gets 1250. The ten labels are
    // tenths of the scale. In seconds they are cut and not rounded, so 15625 ms reads 15.
    EXPECT_EQ (EnvelopePanel::EnveleoppeCurveView::ChooseScale (300.0, labels, unit), 1250.0);
    EXPECT_EQ (labels[0], "125");
    EXPECT_EQ (labels[1], "250");
    EXPECT_EQ (labels[9], "1250");
    EXPECT_EQ (unit, "(ms)");
    EXPECT_EQ (EnvelopePanel::EnveleoppeCurveView::ChooseScale (9.0, labels, unit), 10.0);
    EXPECT_EQ (labels[0], "1");
    EXPECT_EQ (EnvelopePanel::EnveleoppeCurveView::ChooseScale (20000.0, labels, unit), 31250.0);
    EXPECT_EQ (unit, "(s)");
    EXPECT_EQ (labels[0], "3");
    EXPECT_EQ (labels[9], "31");
    // Longer envelopes keep growing the scale by five.
    EXPECT_EQ (EnvelopePanel::EnveleoppeCurveView::ChooseScale (40000.0, labels, unit), 156250.0);
    EXPECT_EQ (labels[0], "15");
    EXPECT_EQ (unit, "(s)");

    // A bare record in place of a module's. The view is given a function that returns it and reads
    // the fields when it paints, so setting a field and taking another snapshot is enough. Fields
    // not set here stay zero, the delay among them.
    alignas (4) uint8_t record[256] = {};
    auto set = [&] (int inField, float inValue) { SetRecordFloat (record, inField, inValue); };
    set (kEnvelopeField_ATTACK_TIME, 100.0f);
    set (kEnvelopeField_RELEASE_TIME, 200.0f);
    set (kEnvelopeField_SUSTAIN_LEVEL, 1.0f);
    set (kEnvelopeField_PRE_DECAY_LEVEL, 1.0f);
    for (int field : { kEnvelopeField_ATTACK_SLOPE, kEnvelopeField_DECAY_SLOPE, kEnvelopeField_RELEASE_SLOPE })
        set (field, 1.0f);
    EnvelopePanel::EnveleoppeCurveView view ([&] { return record; });
    view.setSize (320, 150);
    // pw 290, ph 130, baseline 135; S 1250: attack ends at x 28, release at 74.
    const juce::Image plain = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_TRUE (IsAquamarine (plain.getPixelAt (50, 125)));
    EXPECT_TRUE (IsAquamarine (plain.getPixelAt (20, 130)));
    EXPECT_TRUE (IsWhite (plain.getPixelAt (100, 125)));
    EXPECT_TRUE (IsWhite (plain.getPixelAt (50, 8)));
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE (IsDark (plain.getPixelAt (5 + 29 * i, 137))) << "tick " << i;

    // A delay moves the curve's start right; the ticks stay.
    set (kEnvelopeField_DELAY_TIME, 250.0f);
    const juce::Image delayed = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_TRUE (IsWhite (delayed.getPixelAt (40, 130)));
    EXPECT_TRUE (IsAquamarine (delayed.getPixelAt (72, 130)));
    EXPECT_TRUE (IsDark (delayed.getPixelAt (34, 137)));
}

TEST (ModulePanelCurveViews, FilterResponseHoldsTheResonanceAtPointEight)
{
    // 380 wide: pw 350, ph 160; x 180 is 200 Hz, the cutoff.
    auto draw = [] (float inResonance) {
        return PaintInto (380, 180, [&] (juce::Graphics& g) { DrawFilterResponse (g, 200.0f, inResonance, 0, 380, 180); });
    };
    const juce::Image low = draw (0.1f), floor = draw (0.8f), peaked = draw (3.0f);
    // The flags gather the result over all pixels, so a difference gives one failure and not one
    // for each of the 68400 pixels.
    bool same = true, differs = false;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 380; ++x)
        {
            same = same && low.getPixelAt (x, y) == floor.getPixelAt (x, y);
            differs = differs || peaked.getPixelAt (x, y) != floor.getPixelAt (x, y);
        }
    EXPECT_TRUE (same);
    EXPECT_TRUE (differs);
    // -1.9 dB at the cutoff puts the curve at y 61: filled below, white above.
    EXPECT_TRUE (IsWhite (low.getPixelAt (180, 54)));
    EXPECT_TRUE (IsAquamarine (low.getPixelAt (180, 70)));
    // The decade marks: 20 Hz at the first quarter from x 5.
    EXPECT_TRUE (IsDark (low.getPixelAt (92, 6)));
}

TEST (ModulePanelCurveViews, SpringMassArrowsShowInputOutputAndSpringTypes)
{
    alignas (4) uint8_t record[256] = {};
    SetRecordInt (record, kSpringMassField_INPUT_MASS, 0);
    SetRecordInt (record, kSpringMassField_OUTPUT_MASS, 4);
    SetRecordFloat (record, kSpringMassField_MASS, 1.0f);
    SetRecordFloat (record, kSpringMassField_STIFFNESS, 1.0e6f);
    for (int i = 0; i < kSpringMassMassCount; ++i)
        SetRecordFloat (record, kSpringMassField_MASS_OF + i, 1.0f);
    for (int j = 0; j < kSpringMassSpringCount; ++j)
    {
        SetRecordFloat (record, kSpringMassField_SPRING_STIFFNESS + j, 1.0f);
        // The stored types follow the order of the panel's list: 1 draws RIGHT-ONLY, 2 LEFT-ONLY
        // and 0 the two-headed LINEAR spring. The first three springs thus show one type each.
        SetRecordInt (record, kSpringMassField_SPRING_TYPE + j, j == 0 ? 1 : j == 1 ? 2 : 0);
    }
    SpringMassPanel::SpringMassView view ([&] { return record; });
    view.setSize (500, 200);
    const juce::Image image = view.createComponentSnapshot (view.getLocalBounds());
    // Input over the first mass (x 107), output under the last (x 391).
    EXPECT_TRUE (IsDark (image.getPixelAt (107, 50)));
    // The masses stand 71 pixels apart, from x 107 to x 391, so 178 is the second mass. White
    // above it shows that the input arrow marks the chosen mass alone.
    EXPECT_TRUE (IsWhite (image.getPixelAt (178, 50)));
    EXPECT_TRUE (IsDark (image.getPixelAt (391, 165)));
    EXPECT_TRUE (IsWhite (image.getPixelAt (107, 165)));
    // Spring 0 RIGHT-ONLY: one head, at its right end (x 87); spring 1
    // LEFT-ONLY: at its left end (x 118); spring 2 LINEAR: both.
    EXPECT_TRUE (IsDark (image.getPixelAt (79, 88)));
    EXPECT_TRUE (IsWhite (image.getPixelAt (51, 88)));
    EXPECT_TRUE (IsDark (image.getPixelAt (126, 88)));
    EXPECT_TRUE (IsWhite (image.getPixelAt (154, 88)));
    // Spring 2 has both heads, probed at the places used for the springs before it, moved by the
    // distance of the masses: 79 + 2 * 71 = 221 for the right head and 126 + 71 = 197 for the
    // left.
    EXPECT_TRUE (IsDark (image.getPixelAt (221, 88)));
    EXPECT_TRUE (IsDark (image.getPixelAt (197, 88)));
    // The masses, beige, on the points.
    EXPECT_EQ (image.getPixelAt (249, 110).getARGB(), 0xfff5f5dc);
    juce::FileOutputStream out (GetScreenshotFolder().getChildFile ("module_panel_spring_view.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// The look-and-feels in real windows: the main skin's controls, the mixer
// slider, the list scroll bars, the dialog skin with its file browser and
// window body, and the message boxes through the dialog service. Each test
// leaves screenshots in <build>/gui_screenshots.

#include <gtest/gtest.h>
#include "gui_test_harness.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/palette.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_property_panel.h"
#include "gui/toolkit/vek_switch_button.h"
#include "platform/dialogs/juce_dialog_service.h"
#include "platform/dialogs/scripted_dialog_service.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// Every test gets new instances of the three look-and-feel singletons. Components must have let go
// of them by the end of the test body, because TearDown deletes them; the pump before that gives
// pending messages a chance to run while they still exist. The image registry, which gets created
// on first use, goes last.
class LookAndFeels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VekLookAndFeel::CreateInstance();
        VekMixerLookAndFeel::CreateInstance();
        VekDialogLookAndFeel::CreateInstance();
    }
    void TearDown() override
    {
        Pump (20);
        VekLookAndFeel::DeleteInstance();
        VekMixerLookAndFeel::DeleteInstance();
        VekDialogLookAndFeel::DeleteInstance();
        ImageResourceRegistry::DeleteInstance();
    }
};

// A page of the main skin's controls, laid out like a settings page.
class MainGallery : public juce::Component
{
public:
    MainGallery()
    {
        auto& lf = *VekLookAndFeel::GetInstance();
        // Children without a look-and-feel of their own inherit this one from the page. The list
        // and the fader get theirs set separately below.
        setLookAndFeel (&lf);
        setSize (920, 710);
        title.setText ("Preferences", juce::dontSendNotification);
        title.setFont (lf.GetTitleFont());
        title.setBounds (20, 12, 300, 24);
        addAndMakeVisible (title);
        for (int i = 0; i < 3; ++i)
        {
            auto* t = toggles.add (new juce::ToggleButton (juce::StringArray { "Auto play", "In patch", "Send Midi from Pads" }[i]));
            t->setBounds (20, 50 + i * 24, 220, 17);
            // Only the middle toggle starts on. The window test clicks toggle 0 and expects it to
            // turn on, so that one has to start off.
            t->setToggleState (i == 1, juce::dontSendNotification);
            addAndMakeVisible (t);
        }
        // Item ids count from 1, so the selected id 2 is "4P LP" and not "2P BP".
        combo.addItemList ({ "2P LP", "4P LP", "2P BP", "4P BP", "NOTCH" }, 1);
        combo.setSelectedId (2, juce::dontSendNotification);
        combo.setBounds (260, 50, 140, 20);
        addAndMakeVisible (combo);
        comboLeft.addItemList ({ "Proj", "Kit", "Instr", "Disk" }, 1);
        comboLeft.setSelectedId (1, juce::dontSendNotification);
        // The second combo box differs from the first in its arrow side, so one screenshot shows
        // both layouts.
        VekLookAndFeel::SetArrowOnLeft (comboLeft, true);
        comboLeft.setBounds (260, 80, 140, 20);
        addAndMakeVisible (comboLeft);
        editor.setText ("Zelko Nuvo Library");
        editor.setBounds (420, 50, 200, 20);
        addAndMakeVisible (editor);

        juce::Array<juce::PropertyComponent*> general, midi;
        general.add (new juce::TextPropertyComponent (juce::Value (juce::var ("Default")), "Style", 40, false));
        general.add (new juce::BooleanPropertyComponent (juce::Value (juce::var (true)), "Show popup on over", "yes"));
        general.add (new juce::SliderPropertyComponent (juce::Value (juce::var (1000)), "Popup delay (ms)", 10.0, 2000.0, 10.0));
        midi.add (new juce::ChoicePropertyComponent (juce::Value (juce::var (0)), "Clock out", { "Off", "Sequencer" }, { 0, 1 }));
        midi.add (new juce::TextPropertyComponent (juce::Value (juce::var ("Zelko Controller")), "Controller port", 40, false));
        // The two flags are the open state and the switch that suppresses the section's line. Both
        // sections are open here, but "MIDI" draws no line;
        // PropertySectionsDrawTheirLineUnlessFlagged checks the pixels.
        properties.AddSection ("General", general, true, false);
        properties.AddSection ("MIDI", midi, true, true);
        properties.setBounds (20, 130, 720, 230);
        addAndMakeVisible (properties);

        tree.setRootItem (&root);
        tree.setBounds (20, 380, 260, 300);
        addAndMakeVisible (tree);

        for (int i = 0; i < 40; ++i)
            listItems.add ("Kit " + juce::String (i + 1));
        // The items pointer has to be set before the model reaches the list, because getNumRows
        // dereferences it without a check.
        model.items = &listItems;
        list.setModel (&model);
        list.setLookAndFeel (lf.GetListBoxLookAndFeel (1));
        list.setColour (juce::ListBox::backgroundColourId, kNightBlueColour);
        list.setBounds (300, 380, 200, 300);
        // With a text height of 11 this is 14.3, cut down to rows of 14 pixels.
        list.setRowHeight ((int) (lf.GetTextHeight() * 1.3));
        addAndMakeVisible (list);

        bar.setRangeLimits (0.0, 100.0);
        // The second argument is a length and not an end, so the thumb covers 20 to 45 of the
        // range 0 to 100.
        bar.setCurrentRange (20.0, 25.0);
        bar.setBounds (880, 20, 18, 660);
        addAndMakeVisible (bar);

        fader.setSliderStyle (juce::Slider::LinearVertical);
        fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        fader.setLookAndFeel (VekMixerLookAndFeel::GetInstance());
        fader.setRange (0.0, 1.0);
        fader.setValue (0.7);
        fader.setBounds (845, 380, 19, 200);
        addAndMakeVisible (fader);
    }
    // The look-and-feels are singletons that outlive the page, and the tree does not own its root
    // item. All these links are cut here while both sides still exist, before the members are
    // destroyed.
    ~MainGallery() override
    {
        list.setLookAndFeel (nullptr);
        fader.setLookAndFeel (nullptr);
        tree.setRootItem (nullptr);
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        auto& lf = *VekLookAndFeel::GetInstance();
        g.fillAll (lf.backgroundColour);
        auto* registry = ImageResourceRegistry::GetInstance();
        // A row of registry art as the views draw it: skin 3, set 0.
        int x = 520;
        for (int id : { 28, 31, 33, 36 })
        {
            const auto image = registry->GetImage (id, 3, 0);
            DrawRegistryImage (g, image, x, 380);
            // The step follows the image width: ids 28 and 31 are 88 wide, 33 and 36 are 70 wide,
            // so the pictures start at x 520, 614, 708 and 784.
            x += image.getWidth() + 6;
        }
        const auto knob = registry->GetImage (26, 3, 0);
        if (knob.isValid())
            for (int f = 0; f < 5; ++f)
                g.drawImage (knob, 520 + f * 52, 480, 47, 38, 0, (f * 16) * 38, 47, 38);
        DrawRegistryImage (g, registry->GetImage (295, 3, 0), 520, 560); // missing: stays empty
        g.setColour (lf.GetSkinColour());
        g.setFont (lf.GetSkinFont());
        g.drawText ("Encoder frames 0, 16, 32, 48, 64", 520, 530, 300, 14, juce::Justification::left);
        g.setColour (kOrangeColour);
        VekLookAndFeel::DrawRoundedFrame (g, 510, 370, 310, 180, 1.0f);
    }

    // A list model over a string array that it does not own. The array must outlive the list that
    // uses the model.
    struct Model : juce::ListBoxModel
    {
        juce::StringArray* items = nullptr;
        int getNumRows() override { return items->size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
        {
            if (selected) g.fillAll (kOrangeColour.withAlpha (0.5f));
            g.setColour (kPaleBlueColour);
            g.setFont (VekLookAndFeel::GetInstance()->GetSkinFont());
            // JUCE may ask for a row past the last one when the list is taller than its content.
            // StringArray returns an empty string for such an index, so nothing is drawn there.
            g.drawText ((*items)[row], 6, 0, w - 8, h, juce::Justification::centredLeft);
        }
    };
    // A tree item that builds its own children in the constructor, three per level down to depth
    // 2. The root "Library" therefore brings 3 + 9 items with names such as "Library/2/1", and
    // each parent owns its sub-items.
    struct Item : juce::TreeViewItem
    {
        explicit Item (juce::String inName, int inDepth) : name (inName)
        {
            if (inDepth < 2)
                for (int i = 0; i < 3; ++i)
                    addSubItem (new Item (name + "/" + juce::String (i + 1), inDepth + 1));
        }
        // Items at depth 2 have no children and report false, so the tree offers no open box for
        // them.
        bool mightContainSubItems() override { return getNumSubItems() > 0; }
        void paintItem (juce::Graphics& g, int w, int h) override
        {
            g.setColour (kPaleBlueColour);
            g.setFont (VekLookAndFeel::GetInstance()->GetSkinFont().withHeight (13.0f));
            g.drawText (name, 2, 0, w - 4, h, juce::Justification::centredLeft);
        }
        juce::String name;
    };

    juce::Label title;
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::ComboBox combo, comboLeft;
    juce::TextEditor editor;
    VekPropertyPanel properties;
    // The order of the members matters, since they are destroyed in reverse. The tree goes before
    // the root item it shows, and the list goes before the model and the strings it reads through
    // plain pointers.
    Item root { "Library", 0 };
    juce::TreeView tree;
    juce::StringArray listItems;
    Model model;
    juce::ListBox list { "kits", nullptr };
    juce::ScrollBar bar { true };
    juce::Slider fader;
};

juce::Component* FindMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    // Searches the desktop windows from the last one backwards. JUCE keeps its menu window class
    // private, so it can only be recognised by component name or by the run-time type name. That
    // name varies between compilers, hence the search for a part of it. The result is null while
    // no menu is open, which lets callers poll for it.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i))
            if (c->getName() == "menu" || juce::String (typeid (*c).name()).contains ("MenuWindow"))
                return c;
    return nullptr;
}

// Every look-and-feel the process makes carries every palette role at its
// table value, and views read a role from the main one while it exists.
TEST_F (LookAndFeels, EveryLookAndFeelCarriesThePaletteAndViewsReadTheMainOne)
{
    auto& main = *VekLookAndFeel::GetInstance();
    // All five objects are checked: the main one, both list box variants, the mixer's and the
    // dialog's. The pointers are only good until the main instance is deleted further down.
    const juce::LookAndFeel* looks[] = { &main, main.GetListBoxLookAndFeel (0), main.GetListBoxLookAndFeel (1),
                                         VekMixerLookAndFeel::GetInstance(), VekDialogLookAndFeel::GetInstance() };
    for (int i = 0; i < Palette::kRoleCount; ++i)
    {
        // Role ids are consecutive from kFirstColourId, so the same index i finds a role's id, its
        // name and its table value.
        const auto role = static_cast<Palette::ColourIds> (Palette::kFirstColourId + i);
        for (const auto* look : looks)
        {
            // Checked before findColour, which would give a default colour for an id that was
            // never set and blur the reason for a failure.
            ASSERT_TRUE (look->isColourSpecified (role)) << Palette::kRoleNames[i];
            EXPECT_EQ (look->findColour (role).getARGB(), Palette::kRoleArgb[i]) << Palette::kRoleNames[i];
        }
        EXPECT_EQ (PaletteColour (role).getARGB(), Palette::kRoleArgb[i]) << Palette::kRoleNames[i];
    }

    // The override differs from the table value on purpose. It proves that PaletteColour asks the
    // live look-and-feel and does not simply read the table.
    main.setColour (Palette::accentColourId, juce::Colour (0xff123456u));
    EXPECT_EQ (PaletteColour (Palette::accentColourId), juce::Colour (0xff123456u));
    // From here on neither main nor the looks array may be used. TearDown deletes the same
    // instance again, so DeleteInstance has to cope with finding none.
    VekLookAndFeel::DeleteInstance();
    EXPECT_EQ (PaletteColour (Palette::accentColourId).getARGB(), Palette::Argb (Palette::accentColourId))
        << "with no look-and-feel a view paints the table's value";
}

TEST_F (LookAndFeels, MainSkinDrawsItsControlsInAWindow)
{
    MainGallery page;
    // An opened root shows its three children, and opening child 1 adds the three items of
    // "Library/2" to the picture.
    page.root.setOpen (true);
    page.root.getSubItem (1)->setOpen (true);
    ShowOnDesktop (page);
    const auto shot = Screenshot (page, "main_look_and_feel");
    // The point (5, 700) lies left of and below all the controls on the 920 by 710 page, so it
    // shows the plain background.
    EXPECT_EQ (shot.getPixelAt (5, 700).getARGB(), kCharcoalColour.getARGB());

    // A click on a toggle flips it, through the window's own mouse handling.
    auto& autoPlay = *page.toggles[0];
    ClickCentre (autoPlay);
    EXPECT_TRUE (autoPlay.getToggleState());

    // The combo box arrow brightens while the mouse is over its text label.
    const auto plain = VekLookAndFeel::GetComboArrowColour (page.combo);
    MouseMove (page.combo, { 20, 10 });
    EXPECT_EQ (VekLookAndFeel::GetComboArrowColour (page.combo).getARGB(), juce::Colour (0xff7aacdeu).brighter (0.5f).getARGB());
    EXPECT_EQ (plain.getARGB(), 0xff7aacdeu);

    // Its pop-up menu opens in a window of its own.
    ClickCentre (page.combo);
    // The menu window does not have to exist as soon as the click returns, so the test pumps
    // messages until it appears.
    ASSERT_TRUE (PumpUntil ([] { return FindMenuWindow() != nullptr; }));
    if (auto* menu = FindMenuWindow())
        Screenshot (*menu, "main_popup_menu");
    // The menu is closed and given time to go before the page is used again; an open menu would
    // take the next input for itself.
    juce::PopupMenu::dismissAllActiveMenus();
    Pump (50);

    // The list and the scroll bar after a move.
    page.list.selectRow (3);
    // Moves only the start and keeps the length of 25, so the thumb now covers 60 to 85.
    page.bar.setCurrentRangeStart (60.0);
    Screenshot (page, "main_look_and_feel_after_clicks");
}

TEST_F (LookAndFeels, ComboArrowPropertyRowsTreeBoxesAndMenuFonts)
{
    auto& lf = *VekLookAndFeel::GetInstance();
    // A transparent canvas lets the test read ink from the alpha value alone: zero where nothing
    // was drawn, above zero inside a shape.
    juce::Image canvas (juce::Image::ARGB, 40, 20, true);
    juce::ComboBox box;
    box.setSize (40, 20);
    {
        juce::Graphics g (canvas);
        lf.drawComboBox (g, 40, 20, false, 0, 0, 0, 20, box);
    }
    // Arrow button at x 0: the triangle starts at x 5 (top edge at y 7).
    EXPECT_EQ (canvas.getPixelAt (3, 7).getAlpha(), 0);
    EXPECT_GT (canvas.getPixelAt (9, 8).getAlpha(), 0);

    EXPECT_TRUE (lf.GetPropertyRowImage (30).isValid());
    // Two juce::Image objects are equal only when they share the same pixel data. Heights 25 and
    // 31 must therefore hand out one shared image, while 30 has another.
    EXPECT_FALSE (lf.GetPropertyRowImage (30) == lf.GetPropertyRowImage (25));
    EXPECT_TRUE (lf.GetPropertyRowImage (25) == lf.GetPropertyRowImage (31));
    juce::TextPropertyComponent row (juce::Value (juce::var ("x")), "Row", 10, false);
    row.setSize (100, 40);
    // The row is only 100 pixels wide, yet its content starts at x 256 with a width of 456. The
    // content area is not shrunk to fit a narrow row.
    EXPECT_EQ (lf.getPropertyComponentContentPosition (row), juce::Rectangle<int> (256, 4, 456, 17));

    // A tree box asked at y 0 is centred in the height given.
    juce::Image tree (juce::Image::ARGB, 17, 41, true);
    {
        juce::Graphics g (tree);
        lf.drawTreeviewPlusMinusBox (g, { 0.0f, 0.0f, 17.0f, 41.0f }, {}, false, false);
    }
    EXPECT_EQ (tree.getPixelAt (8, 5).getAlpha(), 0);
    // Row 20 is the middle of the 41 rows numbered 0 to 40.
    EXPECT_GT (tree.getPixelAt (8, 20).getAlpha(), 0);

    juce::ScrollBar bar (true);
    // The main skin keeps its thumb at 142 pixels or more, while both list box variants allow 63.
    // The arrow buttons are 14 in all of them.
    EXPECT_EQ (lf.getMinimumScrollbarThumbSize (bar), 142);
    EXPECT_EQ (lf.getScrollbarButtonSize (bar), 14);
    for (int variant : { 0, 1 })
    {
        auto& list = *lf.GetListBoxLookAndFeel (variant);
        EXPECT_EQ (list.GetVariant(), variant);
        EXPECT_EQ (list.getDefaultScrollbarWidth(), 18);
        EXPECT_EQ (list.getMinimumScrollbarThumbSize (bar), 63);
        EXPECT_EQ (list.getScrollbarButtonSize (bar), 14);
    }
    // The base class is built directly to show its own defaults, which the main look-and-feel
    // replaces with the dark background and light text checked next.
    ZuLookAndFeel base;
    EXPECT_EQ (base.backgroundColour.getARGB(), 0xffd9e8f6u);
    EXPECT_EQ (base.textColour.getARGB(), 0xff405977u);
    EXPECT_EQ (lf.backgroundColour.getARGB(), 0xff1e1e1du);
    EXPECT_EQ (lf.textColour.getARGB(), 0xffbdbfc0u);
    EXPECT_EQ (lf.GetSkinColour().getARGB(), 0xff7aacdeu);
    EXPECT_EQ (lf.GetTextHeight(), 11);
    EXPECT_EQ (lf.GetSkinFont().getHeight(), 11.0f);
    EXPECT_EQ (lf.GetTitleFont().getHeight(), 17.0f);
    EXPECT_TRUE (lf.GetSkinFont().getTypefaceName().startsWith ("DejaVuSans-Bold"));
    // The main skin's highlight has alpha 0x66, or 40 percent, and the dialog skin uses the same
    // orange opaque. The dialog's label text has alpha 0xb2, about 70 percent.
    EXPECT_EQ (lf.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x66ff9900u);
    EXPECT_EQ (VekDialogLookAndFeel::GetInstance()->findColour (juce::TextEditor::highlightColourId).getARGB(), 0xffff9900u);
    EXPECT_EQ (VekDialogLookAndFeel::GetInstance()->findColour (juce::Label::textColourId).getARGB(), 0xb2ff9900u);
}

TEST_F (LookAndFeels, PropertySectionsDrawTheirLineUnlessFlagged)
{
    struct Page : juce::Component
    {
        Page()
        {
            setLookAndFeel (VekLookAndFeel::GetInstance());
            setSize (715, 260);
            // Builds the rows of one section, named by prefix and index, such as "Tempo 0" and
            // "Tempo 1".
            auto rows = [] (const char* inName, int inCount) {
                juce::Array<juce::PropertyComponent*> list;
                for (int i = 0; i < inCount; ++i)
                    list.add (new juce::TextPropertyComponent (juce::Value (juce::var ("value")), inName + juce::String (i), 20, false));
                return list;
            };
            // The three sections cover the cases of the test: open with a line, open with the line
            // suppressed, and closed. Their order gives the indices 0, 1 and 2 used by lineOf.
            panel.AddSection ("Lined", rows ("Tempo ", 2), true, false);
            panel.AddSection ("Flagged", rows ("Port ", 1), true, true);
            panel.AddSection ("Closed", rows ("Clock ", 2), false, false);
            panel.setBounds (getLocalBounds());
            addAndMakeVisible (panel);
        }
        ~Page() override { setLookAndFeel (nullptr); }
        // The background must differ from the pale line colour, or the checks for an absent line
        // could not fail and pass for the right reason.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0f1d2au)); }
        VekPropertyPanel panel;
    } page;
    ShowOnDesktop (page);
    const juce::uint32 pale = kPaleBlueColour.getARGB();

    // The line's row of a section, at the left edge (outside the rows), in
    // the middle (over a row) and at the right end.
    auto lineOf = [&page] (const juce::Image& inShot, int inSection, int inDy) {
        auto* section = page.panel.GetSectionComponent (inSection);
        // The line sits three pixels above the section's bottom edge, and inDy moves the probe
        // from there, so -1 reads the row just above. The section's coordinates serve as page
        // coordinates because the panel fills the page from its origin.
        const int y = section->getBottom() - 3 + inDy;
        return std::array<juce::uint32, 3> { inShot.getPixelAt (0, y).getARGB(), inShot.getPixelAt (150, y).getARGB(),
                                              inShot.getPixelAt (section->getWidth() - 1, y).getARGB() };
    };
    ASSERT_NE (page.panel.GetSectionComponent (2), nullptr);
    auto shot = Screenshot (page, "property_sections");
    for (auto pixel : lineOf (shot, 0, 0))
        EXPECT_EQ (pixel, pale) << "an open section with its flag clear";
    for (auto pixel : lineOf (shot, 0, -1))
        EXPECT_NE (pixel, pale) << "one pixel row only";
    for (auto pixel : lineOf (shot, 1, 0))
        EXPECT_NE (pixel, pale) << "a flagged section draws no line";
    for (auto pixel : lineOf (shot, 2, 0))
        EXPECT_EQ (pixel, pale) << "a closed section draws it over its header";

    // Opened by a click on its box, the closed section's line moves to its new bottom.
    auto* closed = page.panel.GetSectionComponent (2);
    const int closedHeight = closed->getHeight();
    // The point (10, 10) is on the open box in the section's header. The growing height then shows
    // that the click opened it.
    Click (*closed, { 10, 10 });
    ASSERT_TRUE (PumpUntil ([&] { return closed->getHeight() > closedHeight; }));
    shot = Screenshot (page, "property_sections_opened");
    for (auto pixel : lineOf (shot, 2, 0))
        EXPECT_EQ (pixel, pale);
    // The section's top has not moved, so its y plus the closed height minus 3 is the row where
    // the line was before the click.
    EXPECT_NE (shot.getPixelAt (0, closed->getY() + closedHeight - 3).getARGB(), pale) << "the old line is gone";
}

TEST_F (LookAndFeels, EmbeddedFontPackAndHighlightFrames)
{
    int size = 0;
    const auto* pack = FindEmbeddedArt ("font_small", size);
    ASSERT_NE (pack, nullptr);
    const EmbeddedFontFamily family (pack, size);
    // Styles 4 and -1 lie outside the records 0 to 3 and must fall back to record 0 and not read
    // past the pack.
    for (int style : { 0, 4, -1 })
        EXPECT_TRUE (family.GetRecord (style) == family.GetRecord (0)) << style;
    EXPECT_TRUE (family.GetRecord (0) == family.GetRecord (1));
    // Styles 2 and 3 share one record as 0 and 1 do. The typeface name below shows that this
    // second one is the oblique cut.
    EXPECT_TRUE (family.GetRecord (2) == family.GetRecord (3));
    ASSERT_NE (family.GetTypeface (2), nullptr);
    EXPECT_TRUE (family.GetTypeface (2)->getName().contains ("Oblique"));

    // A zero length record and a record cut short.
    const unsigned char empty[16] = { 0 };
    EXPECT_EQ (EmbeddedFontFamily (empty, 16).GetRecord (1).getSize(), 0u);
    // An empty record still yields a typeface, while the truncated one below yields null. Callers
    // have to expect both results.
    EXPECT_NE (EmbeddedFontFamily (empty, 16).GetTypeface (1), nullptr);
    juce::MemoryOutputStream shortPack;
    // A record is a 32-bit length followed by its bytes. This one claims 1000 bytes but brings 3,
    // and GetRecord must return just those 3 and not read beyond the pack.
    shortPack.writeInt (1000);
    shortPack.write ("abc", 3);
    const EmbeddedFontFamily cut (shortPack.getData(), (int) shortPack.getDataSize());
    EXPECT_EQ (cut.GetRecord (0).getSize(), 3u);
    EXPECT_EQ (cut.GetTypeface (0), nullptr);

    EXPECT_EQ (GetHighlightFrameColour (0).getARGB(), 0xffff0000u);
    // Index 7 gives the same red as index 0; indices 1 to 3 are yellow, green and blue.
    EXPECT_EQ (GetHighlightFrameColour (7).getARGB(), 0xffff0000u);
    EXPECT_EQ (GetHighlightFrameColour (1).getARGB(), 0xffffff00u);
    EXPECT_EQ (GetHighlightFrameColour (2).getARGB(), 0xff008000u);
    EXPECT_EQ (GetHighlightFrameColour (3).getARGB(), 0xff0000ffu);
}

// A dialog window as the editor opens them: document window with a close
// button, a file browser inside, dialog buttons.
class DialogGallery : public juce::DocumentWindow
{
public:
    DialogGallery() : juce::DocumentWindow ("Please select your Zelko Nuvo Library Folder", juce::Colours::black, closeButton, false)
    {
        setLookAndFeel (VekDialogLookAndFeel::GetInstance());
        // The title bar has to be drawn by JUCE, since a native one would bypass the look-and-feel
        // that this window is meant to show.
        setUsingNativeTitleBar (false);
        setTitleBarHeight (22);
        setOpaque (false);
        auto* body = new juce::Component();
        body->setSize (600, 420);
        // createTempFile only picks an unused name. The folder is created in the next step and
        // filled with two folders and two files of different sizes, so the browser has several
        // kinds of rows to draw.
        folder = juce::File::createTempFile ("dialog-gallery");
        folder.createDirectory();
        folder.getChildFile ("Audio").createDirectory();
        folder.getChildFile ("Kits").createDirectory();
        folder.getChildFile ("groove.mid").replaceWithText (juce::String::repeatedString ("x", 1400));
        folder.getChildFile ("snare.wav").replaceWithText (juce::String::repeatedString ("x", 52000));
        browser = std::make_unique<juce::FileBrowserComponent> (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                                                folder, nullptr, nullptr);
        browser->setBounds (0, 0, 600, 340);
        body->addAndMakeVisible (*browser);
        ok.setButtonText ("Ok");
        cancel.setButtonText ("Cancel");
        // The buttons start 25 pixels high. The dialog skin raises them to 31 when it paints them,
        // which the test checks after the screenshot.
        ok.setBounds (380, 360, 100, 25);
        cancel.setBounds (490, 360, 100, 25);
        body->addAndMakeVisible (ok);
        body->addAndMakeVisible (cancel);
        // The window takes ownership of the body and sizes itself around its 600 by 420 pixels.
        // The browser and the buttons remain members of this class and are only shown inside the
        // body.
        setContentOwned (body, true);
    }
    ~DialogGallery() override
    {
        // The body goes first, while the child components it refers to still exist. The browser
        // follows, so that nothing is still showing the folder when it is deleted at the end.
        clearContentComponent();
        browser.reset();
        setLookAndFeel (nullptr);
        folder.deleteRecursively();
    }
    juce::File folder;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    juce::TextButton ok, cancel;
};

TEST_F (LookAndFeels, DialogSkinDrawsWindowBodyTitleAndFileBrowser)
{
    DialogGallery window;
    ShowOnDesktop (window);
    PumpUntil ([&] { return window.browser->getNumSelectedFiles() >= 0 && window.isShowing(); });
    Pump (300); // the directory scan runs on a thread of the library
    // Reads the folder again and waits once more, so the screenshot shows the finished listing.
    window.browser->refresh();
    Pump (300);
    Screenshot (window, "dialog_look_and_feel");
    EXPECT_EQ (window.ok.getHeight(), 31) << "dialog buttons take the button image's height";

    // Title x: 25 with a close button, 5 without, right-aligned when the
    // title space is short.
    EXPECT_EQ (VekDialogLookAndFeel::GetTitleTextX (0, 500, 200, true), 25);
    EXPECT_EQ (VekDialogLookAndFeel::GetTitleTextX (0, 500, 200, false), 5);
    // The text is wider than its space, so its right edge is aligned with the end of that space:
    // 10 + 100 - 120 = -10.
    EXPECT_EQ (VekDialogLookAndFeel::GetTitleTextX (10, 100, 120, true), -10);

    // A button 25 pixels high becomes 31 on its first paint.
    juce::TextButton b ("Locate");
    b.setSize (90, 25);
    b.setLookAndFeel (VekDialogLookAndFeel::GetInstance());
    // The snapshot paints the button without a window, and this paint is what changes the height
    // from 25 to 31.
    b.createComponentSnapshot (b.getLocalBounds());
    EXPECT_EQ (b.getHeight(), 31);
    b.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeels, FileBrowserRowsShowTheSizeColumnFrom101Pixels)
{
    auto& lf = *VekDialogLookAndFeel::GetInstance();
    // The thread is never started. It is here only because the contents list, and through it the
    // display argument of drawFileBrowserRow, cannot be built without one.
    juce::TimeSliceThread thread ("rows");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent display (contents);
    auto rowWith = [&] (int width) {
        juce::Image row (juce::Image::ARGB, width, 20, true);
        juce::Graphics g (row);
        // The file name is a single letter at the left, so its ink stays clear of the counted area
        // and only "52 KB" can reach it.
        lf.drawFileBrowserRow (g, width, 20, {}, "a", nullptr, "52 KB", {}, false, false, 0, display);
        // Any ink right of 80 % of the width belongs to the size column.
        int ink = 0;
        // For a width of 100 the count starts at x 80, and for 101 at x 81, as 80.8 is rounded.
        for (int x = juce::roundToInt (width * 0.8f); x < width; ++x)
            for (int y = 0; y < 20; ++y)
                ink += row.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return ink;
    };
    EXPECT_EQ (rowWith (100), 0);
    EXPECT_GT (rowWith (101), 0);
}

TEST_F (LookAndFeels, SwitchButtonHitsOnlyInsideItsImage)
{
    juce::Image small (juce::Image::ARGB, 20, 10, true);
    // A single pixel is painted and the rest of the 20 by 10 image stays transparent. The click at
    // (5, 5) below lands on a transparent pixel and still counts, so the image's rectangle decides
    // and not its opacity.
    juce::Image::BitmapData (small, juce::Image::BitmapData::writeOnly).setPixelColour (0, 0, juce::Colours::red);
    const juce::Image images[8] = { small, {}, {}, {}, {}, {}, {}, {} };
    VekSwitchButton button ("switch", images);
    button.setSize (60, 40);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    ShowOnDesktop (button);
    // The point (40, 30) is inside the 60 by 40 button but outside the image, so it must not
    // click.
    Click (button, { 40, 30 });
    EXPECT_EQ (clicks, 0);
    Click (button, { 5, 5 });
    EXPECT_EQ (clicks, 1);
    Screenshot (button, "switch_button");
    const juce::Image none[8];
    VekSwitchButton bare ("bare", none);
    // With no valid image there is no rectangle to test against, and the button then accepts any
    // point, even one far outside itself.
    EXPECT_TRUE (bare.hitTest (500, 500));
}

// The box's buttons in the order they were added.
juce::Button* ButtonAt (juce::AlertWindow& inBox, int inIndex)
{
    int n = 0;
    for (auto* child : inBox.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            if (n++ == inIndex)
                return b;
    return nullptr;
}

TEST_F (LookAndFeels, AlertAndQuestionAreAsynchronousWindows)
{
    auto& service = JuceDialogService::GetShared();
    ASSERT_EQ (service.GetLookAndFeel(), VekDialogLookAndFeel::GetInstance());
    int answers = 0;
    bool answer = true;
    // The empty button texts are replaced by the defaults "Ok" and "Cancel", which the checks
    // below read back from the box.
    ShowAlertOkCancel (1, "Error", "Can not find Zelko Nuvo Library folder:\n/nowhere", {}, {},
                       [&] (bool a) { ++answers; answer = a; });
    EXPECT_EQ (answers, 0) << "the call returns before the answer";
    auto* box = service.GetTopAlert();
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (PumpUntil ([&] { return box->isShowing(); }));
    Pump (50);
    ASSERT_EQ (box->getNumButtons(), 2);
    EXPECT_EQ (ButtonAt (*box, 0)->getButtonText(), "Ok");
    EXPECT_EQ (ButtonAt (*box, 1)->getButtonText(), "Cancel");
    Screenshot (*box, "alert_ok_cancel");

    // Return and Escape do nothing; the second button answers false.
    PressKey (*box, juce::KeyPress (juce::KeyPress::returnKey));
    PressKey (*box, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (answers, 0);
    // The count was still 0 after both keys, so the answer awaited next can only come from this
    // click. The variable answer began as true, so false shows that the callback wrote it.
    ClickCentre (*ButtonAt (*box, 1));
    ASSERT_TRUE (PumpUntil ([&] { return answers == 1; }));
    EXPECT_FALSE (answer);

    ShowAlertOkCancel (2, "Rex Library Installation", "Install it now?", "Locate", "Skip", [&] (bool a) { ++answers; answer = a; });
    // The pointer is fetched again for each question, since the earlier box closes once it is
    // answered.
    box = service.GetTopAlert();
    ASSERT_TRUE (box != nullptr && PumpUntil ([&] { return box->isShowing(); }));
    EXPECT_EQ (ButtonAt (*box, 0)->getButtonText(), "Locate");
    ClickCentre (*ButtonAt (*box, 0));
    ASSERT_TRUE (PumpUntil ([&] { return answers == 2; }));
    EXPECT_TRUE (answer);

    bool dismissed = false;
    ShowAlertOk (3, "AUDIO SAMPLES LOADER:", "File not found", [&] { dismissed = true; });
    box = service.GetTopAlert();
    ASSERT_TRUE (box != nullptr && PumpUntil ([&] { return box->isShowing(); }));
    ASSERT_EQ (box->getNumButtons(), 1);
    Screenshot (*box, "alert_ok");
    ClickCentre (*ButtonAt (*box, 0));
    ASSERT_TRUE (PumpUntil ([&] { return dismissed; }));
    // The box may outlive its callback for a moment, so the test waits until no alert is left
    // before the look-and-feels are deleted.
    ASSERT_TRUE (PumpUntil ([&] { return service.GetTopAlert() == nullptr; }));
}

// Searches the children depth first: a child is tested, then everything below it, and only then
// its next sibling. The parent itself is not considered. An empty inMatch accepts the first child
// of type T, and null means that none fits.
template <typename T>
T* FindChild (juce::Component& inParent, const std::function<bool (T&)>& inMatch = {})
{
    for (auto* child : inParent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            if (! inMatch || inMatch (*t))
                return t;
        if (auto* found = FindChild<T> (*child, inMatch))
            return found;
    }
    return nullptr;
}

TEST_F (LookAndFeels, QuestionWithAToggleAnswersTheButtonAndTheToggle)
{
    auto& service = JuceDialogService::GetShared();
    const struct
    {
        bool tick;
        int button;
    } cases[] = { { true, 1 }, { false, 0 } };
    // The two cases pair the tick with the other button, ticked with "No" and unticked with "Yes".
    // A callback that mixed up its two values would fail in both.
    for (const auto& c : cases)
    {
        int answers = 0;
        // The toggle starts as the opposite of the expected value, so a callback that leaves it
        // alone fails the check.
        bool answer = false, toggle = ! c.tick;
        service.AskQuestionWithToggle (DialogIcon::none, "Save a copy?",
                                       "Do you want to save a copy of the audio samples with the project?", "Yes",
                                       "No", "Don't ask me again", [&] (bool a, bool t) {
                                           ++answers;
                                           answer = a;
                                           toggle = t;
                                       });
        EXPECT_EQ (answers, 0) << "the call returns before the answer";
        auto* box = service.GetTopAlert();
        ASSERT_TRUE (box != nullptr && PumpUntil ([&] { return box->isShowing(); }));
        Pump (50);
        auto* tick = FindChild<juce::ToggleButton> (*box);
        ASSERT_NE (tick, nullptr);
        EXPECT_EQ (tick->getButtonText(), "Don't ask me again");
        EXPECT_GE (tick->getWidth(), 100);
        EXPECT_EQ (tick->getHeight(), 20);
        EXPECT_FALSE (tick->getToggleState());
        if (c.tick)
        {
            // Ticking the box only changes its state. The question stays open until one of its
            // buttons is clicked.
            ClickCentre (*tick);
            ASSERT_TRUE (PumpUntil ([&] { return tick->getToggleState(); }));
            Screenshot (*box, "question_with_toggle");
        }
        ClickCentre (*ButtonAt (*box, c.button));
        ASSERT_TRUE (PumpUntil ([&] { return answers == 1; }));
        EXPECT_EQ (answer, c.button == 0);
        EXPECT_EQ (toggle, c.tick);
        // The old box must be gone before the next case, or GetTopAlert could return it in place
        // of the new one.
        ASSERT_TRUE (PumpUntil ([&] { return service.GetTopAlert() == nullptr; }));
    }
}

TEST_F (LookAndFeels, AChoiceOfThreeAnswersTheNumberOfItsButton)
{
    auto& service = JuceDialogService::GetShared();
    for (int button = 0; button < 3; ++button)
    {
        // The start value -1 is none of the possible answers, which run from 1 to 3.
        int answers = 0, answer = -1;
        service.AskChoice (DialogIcon::none, "File not found", "Can not find /library/User/Kit/kick.wav",
                           { "Yes", "Skip", "Skip all" }, [&] (int a) { ++answers; answer = a; });
        EXPECT_EQ (answers, 0) << "the call returns before the answer";
        auto* box = service.GetTopAlert();
        ASSERT_TRUE (box != nullptr && PumpUntil ([&] { return box->isShowing(); }));
        Pump (50);
        ASSERT_EQ (box->getNumButtons(), 3);
        EXPECT_EQ (ButtonAt (*box, 2)->getButtonText(), "Skip all");
        if (button == 2)
            Screenshot (*box, "choice_of_three");
        // Return and Escape answer nothing; only a button does.
        PressKey (*box, juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_EQ (answers, 0);
        ClickCentre (*ButtonAt (*box, button));
        ASSERT_TRUE (PumpUntil ([&] { return answers == 1; }));
        // Answers count from 1 in the order of the texts, so "Yes" is 1, "Skip" is 2 and "Skip
        // all" is 3.
        EXPECT_EQ (answer, button + 1);
        ASSERT_TRUE (PumpUntil ([&] { return service.GetTopAlert() == nullptr; }));
    }
}

TEST_F (LookAndFeels, FileChooserIsAsynchronousAndAnswersTheSelectedFile)
{
    const auto folder = juce::File::createTempFile ("chooser");
    folder.createDirectory();
    for (const char* name : { "Kick.wav", "Snare.wav", "Hat.aif" })
        folder.getChildFile (name).replaceWithText (juce::String::repeatedString ("x", 3000));
    int answers = 0;
    juce::File chosen;
    JuceDialogService::GetShared().ChooseFile ("Select a file", folder, "*.wav;*.aif", false,
                                               [&] (const juce::File& f) { ++answers; chosen = f; });
    EXPECT_EQ (answers, 0);
    juce::FileChooserDialogBox* box = nullptr;
    // The chooser belongs to the library and is not returned by the service, so it is looked for
    // among the desktop windows until it exists and is showing.
    ASSERT_TRUE (PumpUntil ([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* b = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                box = b;
        return box != nullptr && box->isShowing();
    }));
    auto* browser = FindChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    // The display component is typed as an interface for directory contents. JUCE's list display
    // is also a ListBox, and this cast fails with null if the browser uses a tree instead.
    auto* list = dynamic_cast<juce::ListBox*> (browser->getDisplayComponent());
    ASSERT_NE (list, nullptr);
    // The folder is scanned in the background. Clicking before all three rows are there could hit
    // the wrong file or none.
    ASSERT_TRUE (PumpUntil ([&] { return list->getModel() != nullptr && list->getModel()->getNumRows() == 3; }));
    Pump (100);
    // Rows sort by name: Hat, Kick, Snare.
    Click (*list, list->getRowPosition (1, true).getCentre());
    ASSERT_TRUE (PumpUntil ([&] { return browser->getNumSelectedFiles() == 1; }));
    Screenshot (*box, "dialog_file_chooser");
    // The confirm button is found by exclusion, as a text button whose text is neither empty nor
    // "Cancel", so the test does not depend on its wording.
    auto* open = FindChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() != "Cancel" && b.getButtonText().isNotEmpty(); });
    ASSERT_NE (open, nullptr);
    ClickCentre (*open);
    ASSERT_TRUE (PumpUntil ([&] { return answers == 1; }));
    EXPECT_EQ (chosen, folder.getChildFile ("Kick.wav"));
    Pump (50);

    // Several files at once.
    juce::Array<juce::File> several;
    JuceDialogService::GetShared().ChooseFiles ("Select the project to import", folder, "*.wav;*.aif",
                                                [&] (const juce::Array<juce::File>& f) { ++answers; several = f; });
    // Reset so that the poll below cannot succeed with the pointer to the first dialog.
    box = nullptr;
    ASSERT_TRUE (PumpUntil ([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* b = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                box = b;
        return box != nullptr && box->isShowing();
    }));
    browser = FindChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    list = dynamic_cast<juce::ListBox*> (browser->getDisplayComponent());
    ASSERT_TRUE (list != nullptr && PumpUntil ([&] { return list->getModel() != nullptr && list->getModel()->getNumRows() == 3; }));
    Pump (100);
    list->selectRow (0);
    // The last argument keeps the existing selection. Without it row 0 would be deselected and
    // only one file would be chosen.
    list->selectRow (2, false, false);
    ASSERT_TRUE (PumpUntil ([&] { return browser->getNumSelectedFiles() == 2; }));
    open = FindChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() != "Cancel" && b.getButtonText().isNotEmpty(); });
    ASSERT_NE (open, nullptr);
    ClickCentre (*open);
    ASSERT_TRUE (PumpUntil ([&] { return answers == 2; }));
    // Rows 0 and 2 are Hat and Snare, and the array comparison also fixes their order.
    EXPECT_EQ (several, (juce::Array<juce::File> { folder.getChildFile ("Hat.aif"), folder.getChildFile ("Snare.wav") }));
    Pump (50);
    folder.deleteRecursively();
}

TEST_F (LookAndFeels, ProgressWindowFollowsItsValue)
{
    auto& service = JuceDialogService::GetShared();
    // The id returned here names this progress window in the later calls.
    const int id = service.OpenProgress ("Zelko Project Loader", "Loading project");
    service.SetProgress (id, 0.4, {});
    EXPECT_EQ (service.GetProgressCount(), 1);
    Pump (50);
    service.CloseProgress (id);
    // The count drops as soon as CloseProgress returns, with no messages pumped in between.
    EXPECT_EQ (service.GetProgressCount(), 0);
}

TEST (ScriptedDialogs, AnswerFromTheScriptAndRecordTheQuestions)
{
    // While this object exists, the free functions and GetDialogService go to it and not to real
    // windows, so the test needs no look-and-feel. Its callbacks run inside the call, which is why
    // the results can be checked straight away.
    ScriptedDialogService script;
    script.QueueAnswer (true);
    // Each variable starts at the opposite of its expected result, so a callback that never runs
    // is noticed.
    bool first = false, second = true, done = false;
    ShowAlertOkCancel (1, "Zelko", "Do you want to update it now?", {}, {}, [&] (bool a) { first = a; });
    ShowAlertOkCancel (1, "Zelko", "Again?", "Yes", "No", [&] (bool a) { second = a; });
    ShowAlertOk (2, "Error", "The update file is corrupted, please reinstall Zelko then retry the update", [&] { done = true; });
    EXPECT_TRUE (first);
    EXPECT_FALSE (second) << "no scripted answer left: cancel";
    EXPECT_TRUE (done);
    const auto& asked = script.GetRequests();
    ASSERT_EQ (asked.size(), 3u);
    EXPECT_EQ (asked[0].okText, "Ok");
    EXPECT_EQ (asked[0].cancelText, "Cancel");
    EXPECT_EQ (asked[1].okText, "Yes");
    EXPECT_EQ (asked[2].kind, ScriptedDialogService::Kind::alert);
    EXPECT_EQ (asked[2].message, kFirmwareCorruptedText);

    script.QueueFile (juce::File ("/tmp/library"));
    // The name none starts with a real path, so the empty file expected later proves that the
    // callback ran although the queue was empty.
    juce::File chosen, none ("/x");
    GetDialogService().ChooseFolder (kSelectLibraryText, {}, [&] (const juce::File& f) { chosen = f; });
    GetDialogService().ChooseFile ("Select a file", {}, "*.zku", false, [&] (const juce::File& f) { none = f; });
    EXPECT_EQ (chosen, juce::File ("/tmp/library"));
    EXPECT_EQ (none, juce::File());
    // Requests are kept in the order asked. The three alerts have the indices 0 to 2, the folder
    // is 3, the file is 4 and the first question with a toggle is 5.
    EXPECT_EQ (script.GetRequests()[3].title, "Please select your Zelko Nuvo Library Folder");

    // A question with a toggle: the scripted answer and toggle, off when none is left.
    script.QueueAnswer (true);
    script.QueueToggle (true);
    std::vector<std::pair<bool, bool>> toggled;
    for (int i = 0; i < 2; ++i)
        GetDialogService().AskQuestionWithToggle (DialogIcon::none, "Save a copy?", "?", "Yes", "No", "Don't ask me again",
                                                  [&] (bool a, bool t) { toggled.emplace_back (a, t); });
    ASSERT_EQ (toggled.size(), 2u);
    EXPECT_EQ (toggled[0], std::make_pair (true, true));
    EXPECT_EQ (toggled[1], std::make_pair (false, false));
    EXPECT_EQ (script.GetRequests()[5].kind, ScriptedDialogService::Kind::questionWithToggle);
    EXPECT_EQ (script.GetRequests()[5].toggleText, "Don't ask me again");

    // Several files: a queued list, else the next single file, else none.
    const juce::Array<juce::File> two { juce::File ("/tmp/a.zke"), juce::File ("/tmp/b.zke") };
    script.QueueFiles (two);
    script.QueueFile (juce::File ("/tmp/c.zke"));
    std::vector<juce::Array<juce::File>> lists;
    // Three calls meet one queued list and one queued file. The first takes the list, the second
    // gets the single file as an array of one, and the third gets an empty array.
    for (int i = 0; i < 3; ++i)
        GetDialogService().ChooseFiles ("Select the project to import", {}, "*.zke",
                                        [&] (const juce::Array<juce::File>& f) { lists.push_back (f); });
    ASSERT_EQ (lists.size(), 3u);
    EXPECT_EQ (lists[0], two);
    EXPECT_EQ (lists[1], juce::Array<juce::File> { juce::File ("/tmp/c.zke") });
    EXPECT_TRUE (lists[2].isEmpty());
    EXPECT_EQ (script.GetRequests().back().kind, ScriptedDialogService::Kind::files);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

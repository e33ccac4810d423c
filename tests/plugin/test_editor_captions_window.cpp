// What the replica's keys, help labels and knob captions say, and whether a
// musician can read them: the plug-in's own editor on a real processor with
// the factory library's kit, in a real window, in both controller layouts.
// Each key's cap carries the legend the artwork printed on it (read back from
// the embedded artwork's caption table); each help label shows whole beside
// its key; each knob caption names its parameter and fits its box. The
// screenshots of both layouts, with and without the help display, stay in
// the build folder.

#include "editor_sections_fixture.h"

#include "gui/editor/vek_instrument_select_section.h"
#include "gui/editor/vek_main_section.h"
#include "gui/editor/vek_transport_section.h"
#include "gui/toolkit/image_resource_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The build's factory library, before the processor is made: a new instance
// starts with its kit.
struct FactoryLibrary
{
    FactoryLibrary()
    {
        if (const char* build = std::getenv ("VEK_BUILD_DIR"))
            setenv ("VEK_LIBRARY_DIR", juce::File (build).getChildFile ("factory-library").getFullPathName().toRawUTF8(), 1);
    }
};

// A key and the image it shows at rest, with the legend a musician expects.
struct Key
{
    juce::Component* key;
    int image;
    juce::String caption;
};

template <typename T>
void FindAll (juce::Component& inRoot, std::vector<T*>& outFound)
{
    for (auto* child : inRoot.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child); found != nullptr && found->isVisible())
            outFound.push_back (found);
        if (child->isVisible())
            FindAll (*child, outFound);
    }
}

// Whether a point of inRoot lies on a key's face (its own hit test: image
// keys answer by their pixels' alpha).
bool OnFace (juce::Component& inRoot, juce::Component& inKey, juce::Point<int> inPoint)
{
    const auto local = inKey.getLocalPoint (&inRoot, inPoint);
    return inKey.isShowing() && inKey.getLocalBounds().contains (local) && inKey.hitTest (local.x, local.y);
}

// The first point of an area of inRoot on a key's face, if any.
std::optional<juce::Point<int>> FirstOnFace (juce::Component& inRoot, juce::Component& inKey, juce::Rectangle<int> inArea)
{
    if (! inKey.isShowing())
        return {};
    const auto common = inArea.getIntersection (inRoot.getLocalArea (&inKey, inKey.getLocalBounds()));
    for (int y = common.getY(); y < common.getBottom(); ++y)
        for (int x = common.getX(); x < common.getRight(); ++x)
            if (OnFace (inRoot, inKey, { x, y }))
                return juce::Point<int> (x, y);
    return {};
}

struct Captions : FactoryLibrary, Sections
{
    // The keys of the replica in the shown layout.
    std::vector<Key> ReplicaKeys (VekMainPanel& inPanel, bool inSmall)
    {
        std::vector<Key> keys;
        auto add = [&] (juce::Component* inKey, int inImage, const char* inCaption) {
            ASSERT_NE (inKey, nullptr) << inCaption;
            keys.push_back ({ inKey, inImage, inCaption });
        };
        auto* main = dynamic_cast<VekMainSection*> (inPanel.GetSection (VekMainPanel::kMainSection));
        auto* sequencer = dynamic_cast<VekSequencerSection*> (inPanel.GetSection (VekMainPanel::kSequencerSection));
        auto* select = dynamic_cast<VekInstrumentSelectSection*> (inPanel.GetSection (VekMainPanel::kInstrumentSelect));
        auto* recall = dynamic_cast<VekPatternRecallSection*> (inPanel.GetSection (VekMainPanel::kPatternRecall));
        auto* live = dynamic_cast<VekLivePadSection*> (inPanel.GetSection (VekMainPanel::kLivePad));
        if (main == nullptr || sequencer == nullptr || select == nullptr || recall == nullptr || live == nullptr)
        {
            ADD_FAILURE() << "a section is missing";
            return keys;
        }
        auto& transport = *main->GetTransportSection();
        add (&transport.GetRecordButton(), 238, "Record");
        add (&transport.GetStopButton(), 278, "Stop");
        add (&transport.GetPlayPauseButton(), 233, "Play/Pause");
        add (&sequencer->GetBackButton(), 243, "Back");
        add (&sequencer->GetForwardButton(), 203, "Forward");
        add (&sequencer->Get3138Button(), 193, "Accent");
        add (&sequencer->Get105Button(), 223, "Loop");
        add (sequencer->GetEraseButton(), 198, "Erase");
        add (&select->GetSelectModeButton(), 258, "Select");
        add (&select->GetBankButton(), 188, "9-16");
        add (&select->GetMuteModeButton(), 228, "Mute");
        add (&select->GetSoloModeButton(), 273, "Solo");
        add (&recall->GetSongModeButton(), 183, "Song");
        const bool help = Get (3830) != 0.0f;
        const int livePadImages[6] = { help ? 213 : 208, help ? 268 : 263, help ? 253 : 248, 323, 328, 333 };
        const char* livePadNames[6] = { "Filter", "Slicer", "Roller", "Instr Filter", "Send 1/2", "Pan/Level" };
        // While the help shows, the smaller controller's first three pads are only lights.
        for (int pad = inSmall && help ? 3 : 0; pad < (inSmall ? 6 : 3); ++pad)
            add (live->GetPadButton (pad), livePadImages[pad], livePadNames[pad]);
        if (! inSmall)
        {
            add (&main->GetTapButton(), 283, "TAP");
            auto* recallKeys = dynamic_cast<VekZelkoPatternRecallSection*> (recall);
            EXPECT_NE (recallKeys, nullptr);
            for (int bank = 0; recallKeys != nullptr && bank < 4; ++bank)
                add (&recallKeys->GetBankButton (bank), 162 + 5 * bank, juce::String::charToString ("ABCD"[bank]).toRawUTF8());
            for (int pattern = 0; recallKeys != nullptr && pattern < 16; ++pattern)
                keys.push_back ({ &recallKeys->GetPatternButton (pattern), (pattern <= 8 ? 115 + 5 * pattern : 80 + 5 * (pattern - 9)) + 2,
                                  juce::String (pattern + 1) });
            return keys;
        }
        auto* small = dynamic_cast<VekTovikMainPanel*> (&inPanel);
        auto* sequencerSmall = dynamic_cast<VekTovikSequencerSection*> (sequencer);
        auto* modes = small != nullptr ? dynamic_cast<VekTovikSequencerStepButtons*> (small->GetStepButtons()) : nullptr;
        if (small == nullptr || sequencerSmall == nullptr || modes == nullptr)
        {
            ADD_FAILURE() << "the smaller controller's keys are missing";
            return keys;
        }
        add (&sequencerSmall->GetCopyButton(), 318, "Copy");
        add (&modes->GetButton (VekTovikSequencerStepButtons::kBank), 303, "Bank");
        add (&modes->GetButton (VekTovikSequencerStepButtons::kPattern), 298, "Pattern");
        add (&modes->GetButton (VekTovikSequencerStepButtons::kStep), 305, "Step");
        add (&modes->GetButton (VekTovikSequencerStepButtons::kTune), 310, "Tune");
        add (inPanel.GetInstrButton(), 286, "Instr");
        add (inPanel.GetKitButton(), 289, "Kit");
        add (inPanel.GetPrjButton(), 292, "Prj");
        return keys;
    }

    // The legends of a group of keys, checked inside their root: named as
    // expected, inside every parent that could clip them, on top at their
    // places, off every other key's face and apart from each other.
    void CheckLegends (juce::Component& inRoot, const std::vector<Key>& inKeys, int inSet)
    {
        auto* registry = ImageResourceRegistry::GetInstance();
        std::vector<juce::Rectangle<int>> placed;
        for (const auto& key : inKeys)
        {
            SCOPED_TRACE (key.caption);
            juce::Rectangle<int> area;
            EXPECT_EQ (registry->GetCaption (key.image, inSet, &area), key.caption);
            ASSERT_FALSE (area.isEmpty());
            EXPECT_TRUE (key.key->getLocalBounds().contains (area));
            for (auto* parent = key.key->getParentComponent(); parent != nullptr && parent != inRoot.getParentComponent();
                 parent = parent->getParentComponent())
                EXPECT_TRUE (parent->getLocalBounds().contains (parent->getLocalArea (key.key, area))) << "clipped by " << parent->getName();
            const auto shown = inRoot.getLocalArea (key.key, area);
            for (auto corner : { shown.getCentre(), shown.getTopLeft(), shown.getBottomRight() - juce::Point<int> (1, 1) })
                EXPECT_TRUE (! OnFace (inRoot, *key.key, corner) || inRoot.getComponentAt (corner) == key.key)
                    << "covered at " << corner.toString();
            for (const auto& other : inKeys)
                if (other.key != key.key)
                    if (const auto at = FirstOnFace (inRoot, *other.key, shown))
                        ADD_FAILURE() << "lies on " << other.caption << " at " << at->toString();
            for (const auto& before : placed)
                EXPECT_FALSE (before.intersects (shown));
            placed.push_back (shown);
        }
    }

    // Where a label's text is drawn.
    static juce::Rectangle<int> TextArea (const juce::Label& inLabel)
    {
        const auto font = inLabel.getFont();
        const auto inner = inLabel.getBorderSize().subtractedFrom (inLabel.getLocalBounds());
        const juce::Rectangle<int> text (juce::roundToInt (std::ceil (font.getStringWidthFloat (inLabel.getText()))),
                                         juce::roundToInt (std::ceil (font.getHeight())));
        return inLabel.getJustificationType().appliedToRectangle (text, inner);
    }

    // How many of the text's pixels the panel shows: the panel drawn with
    // and without the label differs there, unless something covers it.
    static float ShownShare (juce::Component& inPanel, juce::Label& inLabel, juce::Rectangle<int> inText)
    {
        const auto alone = inLabel.createComponentSnapshot (inText, false);
        const auto area = inPanel.getLocalArea (&inLabel, inText);
        const auto with = inPanel.createComponentSnapshot (area, true);
        inLabel.setVisible (false);
        const auto without = inPanel.createComponentSnapshot (area, true);
        inLabel.setVisible (true);
        int ink = 0, shown = 0;
        for (int y = 0; y < inText.getHeight(); ++y)
            for (int x = 0; x < inText.getWidth(); ++x)
            {
                if (alone.getPixelAt (x, y).getAlpha() < 128)
                    continue;
                ++ink;
                const auto a = with.getPixelAt (x, y), b = without.getPixelAt (x, y);
                shown += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 60;
            }
        return ink > 0 ? static_cast<float> (shown) / static_cast<float> (ink) : 0.0f;
    }

};

TEST_F (Captions, EveryKeyOfTheReplicaAndTheScreensNamesWhatItDoesOnItsCap)
{
    Open();
    // Both screens open, so that their page keys show.
    auto& content = *editor->GetContent();
    content.OpenSequencerScreen (true, 1);
    content.OpenStudioScreen (true, 3);
    ASSERT_TRUE (RunUntil ([&] { return content.GetSequencerScreen().getY() == 0 && content.GetPendingStudioPage() < 0; },
                           VekContentComponent::kSlideMs * 4));
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout == 0 ? "Zelko" : "Tovik");
        auto& panel = layout == 0 ? Panel() : SwitchLayout (1);
        for (float help : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (help != 0.0f ? "help shown" : "no help");
            Set (3830, help);
            RunUntil ([&] { return Panel().GetHelpButton()->getToggleState() == (help != 0.0f); });
            CheckLegends (panel, ReplicaKeys (panel, layout == 1), layout);
        }
        Set (3830, 0.0f);
        RunUntil ([&] { return ! Panel().GetHelpButton()->getToggleState(); });

        auto& top = content.GetTopPanel();
        auto& sequencer = content.GetSeqPanel();
        ASSERT_TRUE (RunUntil ([&] { return top.isShowing() && sequencer.isShowing(); }));
        CheckLegends (top,
                      { { &top.GetButton (VekTopPanel::kStudio), 76, "Studio" },
                        { &top.GetButton (VekTopPanel::kMixer), 56, "Mixer" },
                        { &top.GetButton (VekTopPanel::kLibrary), 51, "Library" },
                        { &top.GetButton (VekTopPanel::kPads1to8), 36, "Pads 1-8" },
                        { &top.GetButton (VekTopPanel::kPads9to16), 41, "Pads 9-16" },
                        { &top.GetButton (VekTopPanel::kPads1to16), 46, "Pads 1-16" } },
                      layout);
        CheckLegends (sequencer,
                      { { &sequencer.GetButton (VekSeqPanel::kSequencer), 61, "Sequencer" },
                        { &sequencer.GetButton (VekSeqPanel::kSong), 71, "Song" },
                        { &sequencer.GetButton (VekSeqPanel::kPreferences), 66, "Prefs" } },
                      layout);
        const juce::String name = layout == 0 ? "zelko" : "tovik";
        Screenshot (content.GetStudioScreen(), "captions_screen_studio_" + name);
        Screenshot (content.GetSequencerScreen(), "captions_screen_sequencer_" + name);
    }
}

// The step keys carry their second functions above them, as the controller
// prints them; the keys themselves never overlap, so each takes only its
// own clicks.
TEST_F (Captions, TheStepKeysShowTheirSecondFunctionsAndKeepApart)
{
    Open();
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout == 0 ? "Zelko" : "Tovik");
        auto& panel = layout == 0 ? Panel() : SwitchLayout (1);
        auto* strip = dynamic_cast<VekSeqSectionStepComp*> (panel.GetStepStrip());
        ASSERT_NE (strip, nullptr);
        for (int i = 0; i < 16; ++i)
        {
            auto& step = strip->GetStep (i);
            EXPECT_EQ (step.GetLabel(), kToolbarLabels[i]);
            if (i == 15)
                continue;
            auto& next = strip->GetStep (i + 1);
            const auto key = panel.getLocalArea (&step, step.GetKeyArea());
            const auto nextKey = panel.getLocalArea (&next, next.GetKeyArea());
            EXPECT_LT (key.getRight(), nextKey.getX()) << "step " << i + 1;
            EXPECT_EQ (panel.getComponentAt (juce::Point<int> (key.getRight() - 1, key.getCentreY())), &step) << "step " << i + 1;
        }
        Screenshot (*strip, layout == 0 ? "captions_step_strip_zelko" : "captions_step_strip_tovik");
    }
}

// In help mode every help label of the sections shows whole: inside the
// panel, over no key, knob or other label, covered by nothing (the step
// strip among others), and clicks go through it to what lies below.
TEST_F (Captions, EveryHelpLabelShowsWholeBesideItsKeyInBothLayouts)
{
    Open();
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout == 0 ? "Zelko" : "Tovik");
        auto& panel = layout == 0 ? Panel() : SwitchLayout (1);
        const juce::String name = layout == 0 ? "zelko" : "tovik";
        Set (3830, 0.0f);
        ASSERT_TRUE (RunUntil ([&] { return ! panel.GetHelpButton()->getToggleState(); }));
        Screenshot (panel, "captions_panel_" + name);
        Set (3830, 1.0f);
        ASSERT_TRUE (RunUntil ([&] { return panel.GetHelpButton()->getToggleState(); }));

        std::vector<juce::Label*> labels;
        FindAll (panel, labels);
        labels.erase (std::remove_if (labels.begin(), labels.end(), [] (auto* l) { return l->getName() != "shortcut" || ! l->isShowing(); }),
                      labels.end());
        juce::StringArray texts;
        for (auto* label : labels)
            texts.add (label->getText());
        texts.sort (false);
        // The section buttons' help labels of the layout, each once.
        juce::StringArray expected;
        for (int entry = 16; entry <= 23; ++entry)
            if (layout == 0 || (entry != 17 && entry != 21))
                expected.add (kToolbarLabels[entry]);
        expected.sort (false);
        EXPECT_EQ (texts.joinIntoString (", "), expected.joinIntoString (", "));

        std::vector<juce::Button*> buttons;
        std::vector<juce::Slider*> knobs;
        FindAll (panel, buttons);
        FindAll (panel, knobs);
        std::vector<juce::Rectangle<int>> placed;
        for (auto* label : labels)
        {
            SCOPED_TRACE (label->getText());
            const auto text = TextArea (*label);
            const auto shown = panel.getLocalArea (label, text);
            EXPECT_TRUE (panel.getLocalBounds().contains (shown)) << shown.toString();
            for (auto* button : buttons)
                if (const auto at = FirstOnFace (panel, *button, shown))
                    ADD_FAILURE() << "lies on the key " << button->getName() << " at " << at->toString();
            for (auto* knob : knobs)
                EXPECT_FALSE (knob->isShowing() && panel.getLocalArea (knob, knob->getLocalBounds()).intersects (shown))
                    << "lies on the knob " << knob->getName();
            EXPECT_GT (ShownShare (panel, *label, text), 0.9f) << "the text is hidden";
            EXPECT_NE (panel.getComponentAt (shown.getCentre()), label) << "a click goes through";
            for (const auto& before : placed)
                EXPECT_FALSE (before.intersects (shown));
            placed.push_back (shown);
        }
        Screenshot (panel, "captions_panel_" + name + "_help");
        Set (3830, 0.0f);
        EXPECT_TRUE (RunUntil ([&] { return std::none_of (labels.begin(), labels.end(), [] (auto* l) { return l->isVisible(); }); }))
            << "help labels stay after the help display is off";
    }
}

// With the factory kit the knob captions name the parameters the kit gives
// its knobs, as the host's parameter names do, and each fits its box whole
// in both layouts: no ellipsis, not squeezed below the caption's limit.
TEST_F (Captions, TheFactoryKitsKnobCaptionsNameTheirParametersAndFit)
{
    Open();
    const char* const names[3] = { "Pitch", "Attack", "Decay" };
    EXPECT_TRUE (processor->getParameters()[143]->getName (64).endsWith ("Pitch")) << processor->getParameters()[143]->getName (64);
    for (int layout : { 0, 1 })
    {
        SCOPED_TRACE (layout == 0 ? "Zelko" : "Tovik");
        auto& panel = layout == 0 ? Panel() : SwitchLayout (1);
        auto* select = dynamic_cast<VekInstrumentSelectSection*> (panel.GetSection (VekMainPanel::kInstrumentSelect));
        ASSERT_NE (select, nullptr);
        auto* row = dynamic_cast<VekKnobParameterComp*> (select->GetKnobRow());
        ASSERT_NE (row, nullptr);
        ASSERT_EQ (row->GetColumnCount(), layout == 0 ? 8 : 1);
        // The longest name of the kit's knobs, on the last knob of the first column.
        row->GetColumn (0).ApplyMenuChoice (2, 6);
        EXPECT_TRUE (RunUntil ([&] { return row->GetColumn (0).GetCaption (2).getButtonText() == "Shift Range"; }));
        for (int c = 0; c < row->GetColumnCount(); ++c)
            for (int k = 0; k < 3; ++k)
            {
                auto& caption = row->GetColumn (c).GetCaption (k);
                SCOPED_TRACE (caption.getName());
                EXPECT_EQ (caption.getButtonText(), c == 0 && k == 2 ? "Shift Range" : names[k]);
                const auto area = caption.GetTextArea();
                EXPECT_TRUE (caption.getLocalBounds().contains (area));
                juce::GlyphArrangement drawn;
                drawn.addFittedText (caption.GetTextFont(), caption.getButtonText(), (float) area.getX(), (float) area.getY(),
                                     (float) area.getWidth(), (float) area.getHeight(), juce::Justification::centred, 1,
                                     VekParameterNameButton::kMinimumScale);
                EXPECT_EQ (drawn.getNumGlyphs(), caption.getButtonText().length()) << "cut short";
                EXPECT_GE (caption.GetTextFont().getHeight(), 9.0f);
            }
        Screenshot (*select, layout == 0 ? "captions_knob_row_zelko" : "captions_knob_row_tovik");
        row->GetColumn (0).ApplyMenuChoice (2, 3);
        EXPECT_TRUE (RunUntil ([&] { return row->GetColumn (0).GetCaption (2).getButtonText() == "Decay"; }));
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

/*
 * Fills two constant tables with the places and piece builders of the on-screen controllers, and
 * finds the table that belongs to a layout value. Each Make function starts from a zeroed table,
 * writes the places and then the function pointers that create the pieces. The accessor functions
 * run their Make function on first use and hand out the same table from then on. Callers normally
 * arrive with a context: its interface's layout value selects the table, and any piece is then
 * created by calling one of the table's builders with that context and table.
 */
#include "gui/editor/vek_controller_layouts.h"

#include "gui/editor/vek_instrument_edit_section.h"
#include "gui/editor/vek_instrument_select_section.h"
#include "gui/editor/vek_instrument_selector.h"
#include "gui/editor/vek_knob_parameter_comp.h"
#include "gui/editor/vek_lcd_screen.h"
#include "gui/editor/vek_live_pad_section.h"
#include "gui/editor/vek_main_section.h"
#include "gui/editor/vek_main_window_body.h"
#include "gui/editor/vek_pattern_recall_section.h"
#include "gui/editor/vek_sequencer_section.h"
#include "gui/editor/vek_transport_section.h"
#include "gui/toolkit/palette.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
using Context = const VekPanelContext&;
using Layout = const VekControllerLayout&;

// Builders both layouts share: the piece reads its places from the table.
VekSection* MainSection (Context inContext, Layout inLayout) { return new VekMainSection (inContext, inLayout); }
// Gets only the transport part of the table, not the whole table as the main section does.
juce::Component* Transport (Context inContext, Layout inLayout)
{
    return new VekTransportSection (inContext.gui, inContext.blinkTimer, inContext.secondTimer, inLayout.transport);
}
// The unnamed table parameter keeps the signature that the Builder pointers require; the display
// itself is created alike for both controllers, and only its place in the panel differs.
juce::Component* Lcd (Context inContext, Layout) { return new VekLcdScreenComponent (inContext.gui, inContext.filterManager); }
juce::Component* InstrumentSelector (Context inContext, Layout)
{
    return new VekInstrumentSelector (inContext.gui, inContext.wheelHandler, 24);
}
juce::Component* InstrumentEdit (Context inContext, Layout) { return new VekInstrumentEditSection (inContext); }

VekControllerLayout MakeLarger()
{
    // The empty braces zero every field, so whatever is not assigned below stays 0 or null: here
    // stepModeKeys, projectKey, stepPitch, the copy key, the page lights and the further pads. An
    // unset VekPlace is not an empty box, as a width and height of 0 give it the parent's full
    // size.
    VekControllerLayout l {};
    l.value = 0;

    auto& panel = l.panel;
    panel.width = 890;
    panel.height = 665;
    // Below the step strip with room above its keys for their help labels
    // (the steps would otherwise cover the keys' tops), and tall enough for
    // its lower row.
    panel.sequencer = { 360, 94, 260, 70 };
    panel.stepStrip = { 80, 28, 650, 70 };
    panel.help = { 25, 40, 20, 20 };
    panel.mainSection = { 24, 87, 350, 62 };
    panel.livePad = { 53, 161 };
    panel.livePadWidth = 287;
    // Negative, so the pad ends up lower than a fifth of the panel's height; the smaller
    // controller adds 29 instead.
    panel.livePadExtraHeight = -20;
    panel.lcd = { 363, 194, 170, 41 };
    panel.about = { 344, 246, 200, 37 };
    panel.aboutWithHelp = { 380, 246, 190, 35 };
    panel.patternRecall = { 586, 102, 275, 230 };
    panel.instrumentSelector = { 687, 174 };
    panel.instrumentKey = { 671, 150 };
    panel.kitKey = { 686, 172 };
    panel.instrumentEdit = { 275, 267, 375, 70 };
    // The width of 0 takes the parent's whole width, 890 in a parent as wide as the panel, while
    // the positive height is used as it stands.
    panel.instrumentSelect = { 0, 267, 0, 370 };
    panel.swing = { 721, 42 };
    panel.volume = { 776, 42 };

    // The help labels lie under their keys (each label's text is centred in
    // its 200 x 20 box): above them lies the step strip.
    l.mainSection = { { 0, 0, 220, 95 }, { 220, 12, 53, 66 }, { 275, 12 }, true,
                      { 198, 12 + 47 - 4 }, { 144, 12 + 47 - 4 }, juce::Colours::transparentBlack };
    // The label's height is written as a sum that starts from the keys' top, 12, and comes to 55.
    // If the keys move up or down, that 12 has to follow.
    l.transport = { { 64, 12 }, { 113, 12 }, { 162, 12 }, { -12, 12 + 47 - 4 } };

    auto& sequencer = l.sequencer;
    // The same 260 x 70 as panel.sequencer above; change both together, since nothing derives one
    // from the other.
    sequencer.width = 260;
    sequencer.height = 70;
    sequencer.back = { 0, 11 };
    sequencer.forward = { 40, 11 };
    sequencer.accent = { 0, 42 };
    sequencer.erase = { 40, 42 };
    sequencer.loopSize = { 90, 19 };
    sequencer.loop = { 139, 35 };
    sequencer.shift = { 178, 19 };
    // The arrows' labels centred above them, in the gap the panel leaves
    // under the step strip; "Copy" under the erase key, whose upper
    // neighbour leaves no room above it.
    sequencer.backLabel = { -80, -5 };
    // In a 200 wide box the text centres at x 20 for the back label and at 60 here, 40 apart like
    // the keys' corners at 0 and 40. A key moved sideways needs its label moved by the same
    // amount.
    sequencer.forwardLabel = { -40, -5 };
    sequencer.eraseLabel = { -1, 66 };
    sequencer.eraseLabelShown = true;

    auto& livePad = l.livePad;
    livePad.area = { 43, 20, 129, 76 };
    // Lies within the touch area: x 45 to 171 inside 43 to 172, y 22 to 94 inside 20 to 96.
    livePad.padArea = { 45, 22, 126, 72 };
    livePad.padSize = { 53, 43 };
    // The additional pair of braces belongs to the array inside std::array; without it the first
    // point would be taken for that whole inner array and the list would not compile.
    livePad.pads = { { { 192, 12 }, { 193, 43 }, { 191, 70 } } };
    livePad.padsWithHelp = { { { 185, 20 }, { 185, 45 }, { 185, 71 } } };

    // Values go by the order of the fields in VekInstrumentSelectPlaces. Many neighbours share a
    // type, so swapping two of them compiles and silently moves the wrong piece. The two help
    // labels at the end sit at 27 - 16 = 11, above the keys whose top is 27.
    l.instrumentSelect = { 96, { 88, 27, 47, 54 }, { 140, 27, 47, 54 }, { 179, 27, 47, 54 }, { 218, 27, 47, 54 }, { 0, 0, 835, 400 }, false,
                           { 70, 250 }, { 70, 330 }, { 70, 345 }, { 143, 85 }, { 99, 27 - 16 }, { 138, 27 - 16 } };
    // Columns start at x 72, 168, 264 and so on, touching because the pitch equals their width. It
    // also equals the instrument select pitch of 96, which keeps the knobs in step with the pads.
    l.knobRow = { { 72, 84, 96, 300 }, 96 };
    l.smallWheelKeys = false;

    // These lambdas must not capture anything, or they would no longer convert to the table's
    // plain function pointers. The written return type is needed too: a lambda returning the
    // derived class's pointer would not convert.
    l.makeMainPanel = [] (Context inContext, Layout) -> VekMainPanel* { return new VekZelkoMainPanel (inContext); };
    l.makeInstrumentSelect = [] (Context inContext, Layout) -> VekSection* { return new VekZelkoInstrumentSelectSection (inContext); };
    l.makePatternRecall = [] (Context inContext, Layout) -> VekSection* { return new VekZelkoPatternRecallSection (inContext); };
    l.makeLivePad = [] (Context inContext, Layout) -> VekSection* { return new VekZelkoLivePadSection (inContext); };
    l.makeMainSection = MainSection;
    l.makeSequencer = [] (Context inContext, Layout inLayout) -> VekSection* { return new VekSequencerSection (inContext, inLayout); };
    l.makeLcd = Lcd;
    l.makeInstrumentSelector = InstrumentSelector;
    // The sequencer section listens to the strip; the main panel tells it.
    l.makeStepStrip = [] (Context inContext, Layout) -> juce::Component* { return new VekSeqSectionStepComp (inContext, nullptr, 0, false); };
    l.makeInstrumentEdit = InstrumentEdit;
    l.makeEraseButton = [] (Context inContext, Layout) -> juce::Component* { return new VekEraseButton (inContext.gui, kParam_CopyEraseMode); };
    l.makeKnobRow = [] (Context inContext, Layout) -> juce::Component* {
        return new VekZelkoKnobParameterComp (inContext.gui, inContext.filterManager);
    };
    l.makeTransport = Transport;
    return l;
}

VekControllerLayout MakeSmaller()
{
    VekControllerLayout l {};
    l.value = 1;

    auto& panel = l.panel;
    panel.width = 888;
    panel.height = 559;
    // Counts back from the parent: in the 888 wide panel the width is 888 - 80 = 808, which is the
    // sequencer.width set below.
    panel.sequencer = { 0, 259, -80, 147 };
    panel.stepStrip = { 56, 341, 900, 70 };
    panel.help = { 13, 40, 20, 20 };
    panel.mainSection = { 11, 0, 350, 120 };
    panel.livePad = { 244, 100 };
    panel.livePadWidth = 366;
    panel.livePadExtraHeight = 29;
    panel.lcd = { 605, 30, 165, 65 };
    panel.about = { 387, 24, 145, 62 };
    // Copies the value, so it must come after panel.about is set. Showing the help labels leaves
    // this box where it is, whereas the larger controller shifts and narrows it.
    panel.aboutWithHelp = panel.about;
    panel.patternRecall = { 732, 102, 275, 230 };
    panel.instrumentSelector = { 631, 121 };
    panel.instrumentKey = { 610, 195 };
    panel.kitKey = { 610, 195 };
    // The same corner as the instrument and kit keys, so a move needs all three changed alike.
    panel.projectKey = { 610, 195 };
    panel.stepModeKeys = { 63, 271, 200, 75 };
    panel.instrumentSelect = { 0, 0, 0, 800 };
    panel.swing = { 345, 37 };
    panel.volume = { 543, 37 };
    panel.stepPitch = 49;

    // No help label for TAP (the section has none); the tempo encoder's sits at its own place.
    l.mainSection = { { 0, 50, 260, 102 }, {}, { 269, 37 }, false, { -1, -2 }, {}, Palette::Default (Palette::helpShortcutColourId) };
    // The record key's help label lies under it: nothing of the section lies there.
    l.transport = { { 52, 0 }, { 119, 0 }, { 178, 0 }, { -22, 62 - 4 } };

    auto& sequencer = l.sequencer;
    sequencer.width = 808;
    sequencer.height = 147;
    sequencer.back = { 407, 41 };
    sequencer.forward = { 456, 41 };
    sequencer.accent = { 524, 37 };
    sequencer.erase = { 309, 37 };
    sequencer.copy = { 309, 4 };
    sequencer.loopSize = { 591, 6 };
    sequencer.loop = { 652, 41 };
    sequencer.shift = { 706, 6 };
    // Under the arrows: the page lights sit right above them.
    sequencer.backLabel = { -1, 71 };
    sequencer.forwardLabel = { -1, 71 };
    sequencer.eraseLabelShown = false;
    sequencer.firstPageLight = { 398, 21, 21, 21 };
    // Lights start at x 398, 426, 454 and so on; being 21 wide, they leave gaps of 7.
    sequencer.pageLightPitch = 28;

    auto& livePad = l.livePad;
    livePad.area = { 43, 20, 169, 102 };
    livePad.padArea = { 45, 20, 165, 100 };
    livePad.padSize = { 53, 43 };
    livePad.pads = { { { 227, 14 }, { 227, 52 }, { 227, 90 } } };
    livePad.padsWithHelp = { { { 216, 22 }, { 240, 22 }, { 264, 22 } } };
    livePad.firstExtraPad = { 291, 14 };
    // Puts the further pads at y 14, 52 and 90, level with the three pads above.
    livePad.extraPadPitch = 38;

    // The mode keys' zero sizes are valid only because the flag after the knob row is true. These
    // are plain rectangles, not VekPlace, so a 0 here does not count back from the parent.
    l.instrumentSelect = { 98, { 48, 145, 0, 0 }, { 113, 144, 0, 0 }, { 162, 144, 0, 0 }, { 211, 144, 0, 0 }, { 775, 68, 100, 600 }, true,
                           { 63, 423 }, { 63, 510 }, { 63, 524 }, { 96, 530 }, { 80, 144 + 59 - 4 }, { 132, 144 + 59 - 4 } };
    // With a pitch of 0 any further column would land on the first, so this table describes a
    // single column.
    l.knobRow = { { 0, 0, 96, 600 }, 0 };
    l.smallWheelKeys = true;

    l.makeMainPanel = [] (Context inContext, Layout) -> VekMainPanel* { return new VekTovikMainPanel (inContext); };
    l.makeInstrumentSelect = [] (Context inContext, Layout) -> VekSection* { return new VekTovikInstrumentSelectSection (inContext); };
    l.makePatternRecall = [] (Context inContext, Layout) -> VekSection* { return new VekPatternRecallSection (inContext); };
    l.makeLivePad = [] (Context inContext, Layout) -> VekSection* { return new VekTovikLivePadSection (inContext); };
    l.makeMainSection = MainSection;
    l.makeSequencer = [] (Context inContext, Layout) -> VekSection* { return new VekTovikSequencerSection (inContext); };
    l.makeLcd = Lcd;
    l.makeInstrumentSelector = InstrumentSelector;
    l.makeStepStrip = [] (Context inContext, Layout) -> juce::Component* { return new VekTovikSeqSectionStepComp (inContext, nullptr); };
    l.makeInstrumentEdit = InstrumentEdit;
    l.makeEraseButton = [] (Context inContext, Layout) -> juce::Component* {
        return new VekTovikEraseButton (inContext.gui, kParam_CopyEraseMode);
    };
    l.makeKnobRow = [] (Context inContext, Layout) -> juce::Component* {
        return new VekTovikKnobParameterComp (inContext.gui, inContext.filterManager, 0);
    };
    l.makeTransport = Transport;
    return l;
}
} // namespace

const VekControllerLayout& LargerControllerLayout()
{
    // Built on the first call rather than at program start, and kept until the program ends, so
    // references and pointers to it stay valid for the pieces.
    static const VekControllerLayout layout = MakeLarger();
    return layout;
}

const VekControllerLayout& SmallerControllerLayout()
{
    // The palette's default colour is read while this table is built, so the label colour stored
    // in it stays as it was at that first call.
    static const VekControllerLayout layout = MakeSmaller();
    return layout;
}

const VekControllerLayout* FindControllerLayout (int inValue)
{
    // Each case must agree with the value its Make function stores in the table; a further layout
    // needs its own case here, or it gets null.
    switch (inValue)
    {
        case 0: return &LargerControllerLayout();
        case 1: return &SmallerControllerLayout();
        default: return nullptr;
    }
}

const VekControllerLayout* ControllerLayoutOf (const VekPanelContext& inContext)
{
    // Looks the value up on every call, so the same context can yield another table once the
    // layout has changed. Null means either no interface or a value without a table, and callers
    // have to check for it.
    return inContext.gui != nullptr ? FindControllerLayout (inContext.gui->GetControllerLayout()) : nullptr;
}

} // namespace CORVANE_ZELKO_NUVO

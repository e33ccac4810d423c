// The constant tables as the rest of the program reads them. This executable
// never initialises the GUI library: every table must be complete at load.

#include <gtest/gtest.h>
#include "gui/toolkit/constant_tables.h"
#include "store/corvane_preset.h"
#include "gui/toolkit/engine_constants.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Pins constants, texts, colours and lookup functions to exact values, so that an accidental edit
// of a table shows up as a failed test. Table tests read entries by index, which fixes their order
// as well as their content. Lookup tests probe both ends of a valid range and the inputs just
// outside it, where each function has its own answer for nothing found. Only the export folder
// keeps state between calls, and its test resets that state before and after.
TEST (EngineConstants, ValuesRatesAndAlignment)
{
    // The block rate is the sample rate divided by 32: 44100 / 32 = 1378.125 and 48000 / 32 =
    // 1500. The duration is its inverse, 1 / 1378.125 = 0.000725624 seconds.
    EXPECT_EQ (kBlockRate44100, 1378.125f);
    EXPECT_EQ (kBlockRate88200, 2756.25f);
    EXPECT_EQ (kBlockRate48000, 1500.0f);
    EXPECT_EQ (kBlockDuration44100, 0.00072562357f);
    EXPECT_EQ (kTwoPi, 6.2831855f);
    // The natural logarithm of 2 divided by 12. EXPECT_FLOAT_EQ allows a few units in the last
    // place, while the checks above demand the exact float.
    EXPECT_FLOAT_EQ (kLogSemitone, 0.05776231f);
    EXPECT_FLOAT_EQ (kCompressorFloor, 1.0e-7f);
    // The two weights must add up to 1, 10/13 + 3/13, here checked in the last lane.
    EXPECT_FLOAT_EQ (kTenThirteenthsV.lanes[3] + kThreeThirteenthsV.lanes[3], 1.0f);
    // The addresses must be multiples of 16, the boundary that aligned 128-bit vector loads
    // require.
    for (const auto* v : { &kZeroV, &kTwoV, &kHalfV, &kBlockStepV, &kPointNineV, &kTenThirteenthsV })
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (v) % 16, 0u);
    // Unsupported rates use the 44100 Hz pair.
    for (double rate : { 22050.0, 32000.0, 44100.0, 0.0, -1.0 })
        EXPECT_EQ (GetBlockTiming (rate).rate, kBlockRate44100) << rate;
    EXPECT_EQ (GetBlockTiming (192000.0).duration, kBlockDuration192000);
}

TEST (ProductTexts, JoinedTextsAndPopupSettings)
{
    EXPECT_EQ (kProductName, "Zelko Nuvo");
    // The folder name and the messages contain the product name, so a change of that name has to
    // show up in all of them.
    EXPECT_EQ (kLibraryFolderName, "Zelko Nuvo Library");
    EXPECT_EQ (kLibraryNotFoundText, "Can not find Zelko Nuvo Library folder:\n");
    EXPECT_EQ (kSelectLibraryText, "Please select your Zelko Nuvo Library Folder");
    EXPECT_EQ (kEditionName, "Nuvo");
    // This is a plain character pointer: EXPECT_STREQ compares the text, where EXPECT_EQ would
    // compare addresses.
    EXPECT_STREQ (kProductEditionCode, "NUVO");
    EXPECT_EQ (kDocumentExtension, ".vek");
    EXPECT_EQ (kPresetEditKey, "preset edit");
    EXPECT_EQ (kPopupDelayTimeKey, "CvnPopupDelayTime");
    EXPECT_EQ (kEditShowPopupOnClicKey, "CvnEditShowPopupOnClic");
    EXPECT_EQ (kEditShowPopupOnOverKey, "CvnEditShowPopupOnOver");
    // Only the exact lower-case "yes" switches a setting on; other case, a trailing blank or an
    // empty text all count as off.
    EXPECT_TRUE (IsShowSettingOn ("yes"));
    for (const char* off : { "Yes", "1", "YES", "yes ", "" })
        EXPECT_FALSE (IsShowSettingOn (off)) << off;
    EXPECT_EQ (kKnobPopupDelayDefault, 1000);
    EXPECT_EQ (kStepGraphPopupDelayDefault, 10);
}

TEST (ProductTexts, MidiExportFolderIsLocatedOnceAndKept)
{
    // Clears a folder kept from an earlier call, which would otherwise stop locate from running.
    ResetMidiExportFolderForTests();
    int calls = 0;
    auto locate = [&] { ++calls; return juce::String ("/tmp/midi-export"); };
    EXPECT_EQ (GetMidiExportFolder (locate), "/tmp/midi-export");
    // The second locator returns another path but is never run, since the kept folder wins. The
    // count of 1 shows that the first ran only once.
    EXPECT_EQ (GetMidiExportFolder ([] { return juce::String ("/elsewhere"); }), "/tmp/midi-export");
    EXPECT_EQ (calls, 1);
    ResetMidiExportFolderForTests();
}

TEST (Labels, ToolbarAndSlicerLabelsKeepTheirBlanks)
{
    // Indexes are positions in the toolbar table, so the empty entries must stay in place;
    // removing one would shift the labels after it.
    for (int empty : { 7, 11, 14 })
        EXPECT_TRUE (kToolbarLabels[empty].isEmpty()) << empty;
    EXPECT_EQ (kToolbarLabels[15], "F.Velo");
    EXPECT_EQ (kToolbarLabels[16], "RecQ/UnQ");
    EXPECT_EQ (kToolbarLabels[19], "Pattern");
    EXPECT_EQ (kToolbarLabels[22], kToolbarLabels[23]);
    // Blanks at the end are part of the label and are compared too: two after "8", three after
    // "1".
    EXPECT_EQ (kLivePadFxValueLabels[1][0], "8  ");
    EXPECT_EQ (kLivePadFxValueLabels[2][0], "1   ");
    EXPECT_EQ (kLivePadFxValueLabels[3][0], "1/2'");
    EXPECT_EQ (kLivePadFxValueLabels[5][3], "1/4");
    EXPECT_EQ (kLivePadFxValueLabels[6][5], "7bits");
    for (int row = 0; row < kLivePadFxRows; ++row)
        EXPECT_TRUE (kLivePadFxValueLabels[row][6].isEmpty());
}

TEST (AssignKeys, HostParameterRangesDrumKindsAndEffectNames)
{
    struct Case { int parameter; bool named; int key; int slot; };
    // Two ranges of 48 parameters are named, 143 to 190 and 287 to 334, each covering three keys
    // of 16 slots. For 190 the offset is 47, so the key is 47 / 16 = 2 and the slot 15; the second
    // range starts at key 3, so 334 gives key 5, slot 15. The other four cases lie just outside
    // the ranges.
    for (const auto& c : { Case { 143, true, 0, 0 }, Case { 190, true, 2, 15 }, Case { 287, true, 3, 0 },
                           Case { 334, true, 5, 15 }, Case { 191, false, 0, 0 }, Case { 286, false, 0, 0 },
                           Case { 142, false, 0, 0 }, Case { 335, false, 0, 0 } })
    {
        // Starting at -1, which no case expects, shows up an output that was not written.
        int key = -1, slot = -1;
        EXPECT_EQ (GetAssignParameterKey (c.parameter, key, slot), c.named) << c.parameter;
        if (c.named)
        {
            EXPECT_EQ (key, c.key);
            EXPECT_EQ (slot, c.slot);
        }
    }
    // Keys are numbered from 0 but the fallback names from 1, so index 5 reads "Param 6".
    EXPECT_EQ (kAssignParameterKeys[2], "AssignParameter_2");
    EXPECT_EQ (kAssignParameterFallbacks[5], "Param 6");
    EXPECT_EQ (kDrumKey, "Drum");
    EXPECT_EQ (GetDrumKindName (1), "Bass Drum");
    EXPECT_EQ (GetDrumKindName (3), "Hi Hat");
    // An unknown drum kind gives an empty text, whereas an unknown effect below gives a dash.
    EXPECT_EQ (GetDrumKindName (4), "");
    EXPECT_EQ (GetEffectShortName (10), "Reverb");
    EXPECT_EQ (GetEffectShortName (34), "Param EQ");
    EXPECT_EQ (GetEffectShortName (99), "Graph EQ");
    for (int none : { 22, 29, 0, -1, 100 })
        EXPECT_EQ (GetEffectShortName (none), "-") << none;
}

TEST (Colours, SkinPalette)
{
    EXPECT_EQ (kNightBlueColour.getARGB(), 0xff0f1d2au);
    EXPECT_EQ (kPaleBlueColour.getARGB(), 0xffbfdfffu);
    EXPECT_EQ (kOrangeColour.getARGB(), 0xffff9900u);
    EXPECT_EQ (kSkyBlueColour.getARGB(), 0xff7aacdeu);
    // 0.7 of 255 is 178.5, and the stored alpha is 178.
    EXPECT_EQ (kSkyBlueTranslucentColour.getAlpha(), 178);
    EXPECT_EQ (kSkyBlueTranslucentColour.getARGB(), kSkyBlueColour.withAlpha (0.7f).getARGB());
    EXPECT_EQ (kCyanColour.getARGB(), 0xff30c2ffu);
    EXPECT_EQ (kCharcoalColour.getARGB(), 0xff1e1e1du);
    EXPECT_EQ (kIceWhiteColour.getARGB(), 0xffe2ebfau);
    EXPECT_EQ (kSilverColour.getARGB(), 0xffbdbfc0u);
}

TEST (BrowserKeys, ExactTextsAndTabNames)
{
    // The array takes its size from the key count. If that count grows without a new text here,
    // the last entries are null; if it shrinks, the list no longer compiles.
    const char* expected[kBrowserPropertyKeyCount] = {
        "Browser Properties", "all_browser_properties", "project_properties", "instrument_properties",
        "Sample_properties", "active_buttons", "name", "last_selected_preset", "preview_instrument_button_state",
        "PreviewSampleButtonState", "auto_play_state", "inPatch_state", "volume", "Tree_properties",
        "Fav_Directories", "DerivedList", "directory", "Window position", "last_window_position", "position" };
    // The table holds pointers to the strings, hence the dereference.
    for (int i = 0; i < kBrowserPropertyKeyCount; ++i)
        EXPECT_EQ (*kBrowserPropertyKeys[i], expected[i]) << i;
    EXPECT_EQ (kBrowserSourceNames[0], "Proj");
    EXPECT_EQ (kBrowserSourceNames[3], "Disk");
}

TEST (DragKinds, ExactLookup)
{
    EXPECT_EQ (GetDraggableButtonKind ("PatternButton"), 0);
    EXPECT_EQ (GetDraggableButtonKind ("TrackPosButton"), 5);
    EXPECT_EQ (GetDraggableButtonKind ("StepButton"), 6);
    // The lookup returns the position in the table, or -1 for no match. Case and trailing blanks
    // count, so near misses also give -1.
    EXPECT_EQ (GetDraggableButtonKind (""), -1);
    EXPECT_EQ (GetDraggableButtonKind ("stepbutton"), -1);
    EXPECT_EQ (GetDraggableButtonKind ("StepButton "), -1);
    EXPECT_EQ (kDragDescTovikStep, kDraggableButtonKinds[6]);
    // These drag descriptions are not button kinds, so the lookup must not find them.
    for (const auto* other : { &kDragDescSeqTrack, &kDragDescSongPattern, &kDragDescSongBar })
        EXPECT_EQ (GetDraggableButtonKind (*other), -1);
    EXPECT_EQ (kDragDescSongBar, "SONGBarDrag");
}

TEST (BankLetters, PatternShortNamesAndLivePadColours)
{
    EXPECT_EQ (GetPatternShortName (0), "A1");
    EXPECT_EQ (GetPatternShortName (15), "A16");
    EXPECT_EQ (GetPatternShortName (16), "B1");
    // Sixteen patterns make a bank: 17 / 16 = 1 selects B and 17 % 16 + 1 = 2 gives "B2". Valid
    // indexes run from 0 to 63; outside them the name is empty.
    EXPECT_EQ (GetPatternShortName (17), "B2");
    EXPECT_EQ (GetPatternShortName (63), "D16");
    EXPECT_EQ (GetPatternShortName (64), "");
    EXPECT_EQ (GetPatternShortName (-1), "");
    // An ARGB value of 0 has zero alpha, so this entry is fully transparent.
    EXPECT_EQ (kLivePadFilterColours[7], 0u);
    EXPECT_EQ (kLivePadFilterColours[3], 0xFFA169A1u);
    EXPECT_EQ (kLivePadRollerColours[3], 0xFFEE82EEu);
    EXPECT_EQ (kLivePadSlicerColours[5], kLivePadSlicerColours[6]);
}

TEST (VersionTexts, AboutLinesAndFirmwareMarker)
{
    EXPECT_EQ (GetAboutVersionText (true), "Zelko Nuvo 1.7.2\nBuild 293 (rev: 6112d31) 64 bit");
    EXPECT_EQ (GetAboutVersionText (false), "Zelko Nuvo 1.7.2\nBuild 293 (rev: 6112d31) 32 bit");
    EXPECT_TRUE (HasFirmwareFileMagic ("Z.E.L.K.O."));
    // Only the start of the text has to match, so a version may follow. The case, the final dot
    // and the absence of a leading blank all matter.
    EXPECT_TRUE (HasFirmwareFileMagic ("Z.E.L.K.O. 1.1.2"));
    for (const char* bad : { "z.e.l.k.o.", "", "Z.E.L.K.O", " Z.E.L.K.O." })
        EXPECT_FALSE (HasFirmwareFileMagic (bad)) << bad;
}

TEST (ChoiceLists, ItemIdsFollowTheValueTables)
{
    auto itemIds = [] (const ChoiceList& list) {
        std::vector<int> ids;
        for (int i = 0; i < list.itemCount; ++i)
            ids.push_back (list.values[i] + 1);
        return ids;
    };
    const auto& lfo = kChoiceLists[3];
    const auto& osc = kChoiceLists[5];
    const auto& bod = kChoiceLists[6];
    EXPECT_STREQ (lfo.panel, "LFOPanel");
    // The ids skip 5 because the stored values go 0, 1, 2, 3, 5. A list position therefore cannot
    // stand in for the value: position 4 holds value 5.
    EXPECT_EQ (itemIds (lfo), (std::vector<int> { 1, 2, 3, 4, 6 }));
    EXPECT_EQ (lfo.names[4], "WHITE NOISE");
    // The sixth item has id 11, so its stored value is 10 although its position is 5.
    EXPECT_EQ (itemIds (osc), (std::vector<int> { 1, 2, 3, 4, 5, 11 }));
    EXPECT_EQ (osc.names[5], "RANDOM");
    EXPECT_EQ (bod.itemCount, 5);
    EXPECT_EQ (bod.names[4], "5K");
    EXPECT_EQ (itemIds (bod), (std::vector<int> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ (kFootageNames[1], "32'");
    EXPECT_STREQ (kChoiceLists[2].label, "Damping type");
    EXPECT_EQ (kChoiceLists[0].moduleParameter, 11);
}

// Other code shares these lists across the process, so a test added to this executable that fills
// one must empty it again.
TEST (ProcessWideLists, StartEmpty)
{
    EXPECT_TRUE (kOpenAssignWindows.isEmpty());
    EXPECT_TRUE (kOpenConnectionWindows.isEmpty());
    EXPECT_TRUE (kOpenModuleWindows.isEmpty());
    EXPECT_TRUE (FxPresetStore.empty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

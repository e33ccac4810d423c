#pragma once
// The editor's one palette: every colour the editor and its artwork paint
// is spelled here and nowhere else (tools/check_colours.py keeps it so).
//
// Two layers. The swatches are the inks several parts share, each value
// once, named by what it looks like (kOrange). The roles are what the views
// paint, named by the part they colour (stepOnColourId: a step that plays);
// each role takes a swatch, a swatch with an alpha of its own, or, for a
// part only one view has, a value of its own. The roles
// are colour ids of the look-and-feel: the look-and-feels install them
// (InstallPalette), and a view paints with PaletteColour (role), which asks
// the process's main look-and-feel and falls back to the value here while
// none exists. Data that is built before any look-and-feel (static tables,
// the artwork generator in tools/artgen) takes Argb (role) or a swatch.
//
// To change a colour, change its swatch (everything painted in it follows)
// or its role's entry (only that part follows). To give a part a colour of
// its own, add a role to its section and paint with it.
//
// Thread contract: the table and Argb are constants, any thread;
// PaletteColour and InstallPalette on the message thread.

#include <juce_graphics/juce_graphics.h>

namespace juce { class LookAndFeel; }

namespace CORVANE_ZELKO_NUVO {
namespace Palette {

// --- swatches -------------------------------------------------------------------
constexpr juce::uint32 kNightBlue = 0xff0f1d2au;      // the skin's deep background
constexpr juce::uint32 kPaleBlue = 0xffbfdfffu;       // the skin's text and outlines
constexpr juce::uint32 kOrange = 0xffff9900u;         // the accent: selected, lit, playing
constexpr juce::uint32 kSkyBlue = 0xff7aacdeu;        // the skin colour of controls
constexpr juce::uint32 kCyan = 0xff30c2ffu;           // the second accent: knob values, on/off
constexpr juce::uint32 kCharcoal = 0xff1e1e1du;       // bodies of keys and text boxes
constexpr juce::uint32 kIceWhite = 0xffe2ebfau;       // label text
constexpr juce::uint32 kSilver = 0xffbdbfc0u;         // disabled and secondary text
constexpr juce::uint32 kSteelGrey = 0xffafb2b0u;      // the skin's grey
constexpr juce::uint32 kInkBlack = 0xff000000u;       // shadows, text on light ground
constexpr juce::uint32 kPaperWhite = 0xffffffffu;     // glints, text on dark ground
constexpr juce::uint32 kNone = 0x00000000u;           // paints nothing
constexpr juce::uint32 kNoneWhite = 0x00ffffffu;      // paints nothing (white, for blends)
constexpr juce::uint32 kStepRowDark = 0xff14181cu;    // edges of steps and page keys
constexpr juce::uint32 kSlateBlue = 0xff34495au;      // a step or row key that is off

// A swatch with an alpha of its own (0xb2: 0.7 of 255, rounded).
constexpr juce::uint32 Alpha (juce::uint32 inSwatch, juce::uint32 inAlpha) { return (inSwatch & 0x00ffffffu) | (inAlpha << 24); }

// --- roles ----------------------------------------------------------------------
// X (colour id, value, what it colours). Sections by view; ids are numbered in
// table order from kFirstColourId, so add entries anywhere.
#define VEK_PALETTE_ROLES(X) \
    /* the skin, shared by every view */ \
    X (backgroundColourId, kNightBlue, "the deep background of panels and lists") \
    X (textColourId, kPaleBlue, "text and outlines on the background") \
    X (accentColourId, kOrange, "what is selected, lit or playing") \
    X (skinColourId, kSkyBlue, "controls and text in the skin colour") \
    X (skinTranslucentColourId, Alpha (kSkyBlue, 0xb2), "the skin colour, see-through") \
    X (valueColourId, kCyan, "knob values and switches that are off") \
    X (bodyColourId, kCharcoal, "the bodies of keys, text boxes and tooltips") \
    X (labelColourId, kIceWhite, "label text") \
    X (secondaryTextColourId, kSilver, "outlines, secondary and tooltip text") \
    X (greyColourId, kSteelGrey, "the skin's grey") \
    X (darkInkColourId, kInkBlack, "black: shadows, dark lines, text on light ground (often with an alpha)") \
    X (lightInkColourId, kPaperWhite, "white: glints, light lines, text on dark ground (often with an alpha)") \
    X (noneColourId, kNone, "paints nothing") \
    X (noneWhiteColourId, kNoneWhite, "paints nothing (white, for blends)") \
    X (skinFallbackColourId, 0xffffa500u, "the skin colour while no look-and-feel exists") \
    X (keyEdgeColourId, kStepRowDark, "the dark edge of steps, row keys and page keys") \
    X (keyRaisedColourId, kSlateBlue, "a row or page key under the mouse") \
    X (keyRestColourId, 0xff26323cu, "a row or page key at rest") \
    X (warningColourId, 0xffff0000u, "red: drop targets that refuse, clipping, errors") \
    X (mediumGreyColourId, 0xff808080u, "grey: axes, disabled keys and module frames") \
    X (lightGreyColourId, 0xffd3d3d3u, "light grey: module windows' ground and lines") \
    X (darkGreyColourId, 0xff555555u, "dark grey: frames of light boxes") \
    X (navyPanelColourId, 0xff1c2436u, "panels of the module and assignment windows") \
    X (navyKeyColourId, 0xff3a4250u, "the module windows' ground and keys") \
    X (moduleFrameColourId, 0xff778899u, "module windows' frames") \
    X (browserGroundColourId, 0xff182633u, "the browser's ground") \
    X (browserRaisedColourId, 0xff1d364bu, "the browser's raised ground and dialogs' windows") \
    X (kitKeyColourId, 0xff283854u, "kit and sample keys at rest") \
    X (kitCaptionColourId, 0xff5d7788u, "kit panels' captions and separators") \
    X (kitPanelTopColourId, 0xff1e2a42u, "kit panels' ground, top") \
    X (padLineColourId, 0xff4889b1u, "pads' labels and waveforms' lines") \
    X (dialogGlassTopColourId, 0xff8f9192u, "dialogs' glass, top") \
    X (dialogGlassBottomColourId, 0xff004981u, "dialogs' glass, bottom") \
    X (acceptColourId, 0xff008000u, "green: drop targets that accept") \
    X (cautionColourId, 0xffffff00u, "yellow: highlight frames and monitors") \
    /* the step grid */ \
    X (stepOnColourId, kOrange, "a step that plays") \
    X (stepOnPlayingColourId, 0xffffd27au, "a step that plays, under the play head") \
    X (stepOnPlayingEdgeColourId, 0xfffff2d0u, "edge of a playing step under the play head") \
    X (stepOffColourId, kSlateBlue, "a step that is off") \
    X (stepOffPlayingColourId, 0xff5f86a3u, "a step that is off, under the play head") \
    X (stepOffPlayingEdgeColourId, kPaleBlue, "edge of an off step under the play head") \
    X (stepBeatMarkColourId, kPaleBlue, "the dot over the first step of each beat") \
    X (stepOffHoverColourId, 0xff44617au, "an off step under the mouse") \
    X (stepDisabledColourId, 0xff1c2329u, "a step beyond the pattern's length") \
    X (stepDisabledEdgeColourId, 0xff262e35u, "edge of a step beyond the length") \
    X (stepEdgeColourId, kStepRowDark, "edge of a step") \
    X (stepGridInkColourId, kInkBlack, "the grid's drop shadow and the ground between rows") \
    /* the sequencer page: track rows, tool bar, step keys of the transport */ \
    X (trackBeatLineColourId, 0xff527c95u, "track rows: the line at every beat") \
    X (trackBodyColourId, 0xff1d262eu, "track rows: the body") \
    X (trackBodyHighlightColourId, 0xff2c4254u, "track rows: the body of the selected track") \
    X (trackBodyHoverColourId, 0xff24313bu, "track rows: the body under the mouse") \
    X (trackLaneBodyColourId, 0xff22303bu, "track rows: the body of a row opened to its automation lane") \
    X (trackFrameColourId, 0xff3a4c5cu, "track rows: the frame") \
    X (trackLaneFieldColourId, 0xff141b21u, "track rows: the automation lane's field") \
    X (trackLaneGuideColourId, 0xff2f4353u, "track rows: the automation lane's guide lines") \
    X (trackLaneSelectedFrameColourId, 0xff4d6f8au, "track rows: the frame of the selected row's automation lane") \
    X (pageKeyDisabledColourId, 0xff1a2026u, "page keys: disabled") \
    X (pageKeyDisabledTextColourId, 0xff3c4853u, "page keys: disabled text") \
    X (seqToolbarGroundColourId, 0xff161d23u, "the sequencer tool bar: ground") \
    X (seqToolbarLineColourId, 0xff2f3e4au, "the sequencer tool bar: top line") \
    X (seqToolbarShadeColourId, 0xff0d1216u, "the sequencer tool bar: bottom line") \
    X (seqToolbarTextColourId, 0xff6f8799u, "the sequencer tool bar: captions") \
    X (seqPageGroundColourId, 0xff10161bu, "the sequencer page: ground") \
    X (transportStepDisabledColourId, 0xff5b6670u, "the transport's step keys: disabled") \
    X (transportStepColourId, 0xffa9b8c6u, "the transport's step keys: at rest") \
    /* the song page */ \
    X (songCellColourId, 0xff8a8f94u, "song cells: a cell") \
    X (songCellEdgeColourId, 0xff2a2c2eu, "song cells: a cell's edge") \
    X (songCellActiveEdgeColourId, 0xff4a2d00u, "song cells: an active cell's edge") \
    X (songCellHoverColourId, 0xffb4babfu, "song cells: a cell under the mouse") \
    X (songCellOutsideColourId, 0xff34373au, "song cells: a cell after the song's end") \
    X (songCellOutsideEdgeColourId, 0xff1c1d1eu, "song cells: edge of a cell after the end") \
    X (songKeyOffColourId, 0xff55595du, "song keys: off") \
    X (songKeyOnColourId, 0xff9aa3abu, "song keys: on") \
    X (songSquareKeyColourId, 0xff9ea4aau, "song square keys: at rest") \
    X (songSquareKeyHoverColourId, 0xffc3c9ceu, "song square keys: under the mouse") \
    X (songSquareKeyDisabledColourId, 0xff4a4e52u, "song square keys: disabled") \
    X (songGroundColourId, 0xff1d1f21u, "the song view: ground") \
    X (songLineColourId, 0xff2c2f33u, "the song view: bar lines") \
    X (songShadeColourId, 0xff101112u, "the song view: dark lines") \
    X (songHeaderColourId, 0xff15171au, "the song view: the header") \
    /* the studio and kit pages */ \
    X (studioBarColourId, 0xff242f57u, "the studio page: the bar") \
    X (studioBoxTopColourId, 0xff464e60u, "the studio page's drum-box picture: top") \
    X (studioBoxBottomColourId, 0xff1e222cu, "the studio page's drum-box picture: bottom") \
    X (studioBoxPadColourId, 0xffc8ccd4u, "the studio page's drum-box picture: a pad") \
    X (studioBoxPadFrameColourId, 0xff787c84u, "the studio page's drum-box picture: a pad's frame") \
    X (studioBoxPadNumberColourId, 0xff3c4048u, "the studio page's drum-box picture: a pad's number") \
    X (studioAlternateGroundColourId, 0xff141a28u, "the studio page's second picture: ground") \
    X (kitPadTopColourId, 0xff3a567au, "kit pads: top") \
    X (kitPadBottomColourId, 0xff182238u, "kit pads: bottom") \
    X (drumStripGroundColourId, 0xff0c101cu, "drum strips: ground") \
    X (drumStripSelectedTopColourId, 0xff2c4266u, "drum strips: selected, top") \
    X (drumStripSelectedBottomColourId, 0xff18243cu, "drum strips: selected, bottom") \
    X (drumStripBottomColourId, 0xff121a2cu, "drum strips: bottom") \
    X (instrumentMenuColourId, 0xff323e44u, "instrument menus: ground") \
    X (instrumentMenuHighlightColourId, 0xff181f22u, "instrument menus: highlighted item") \
    X (kitPanelBottomColourId, 0xff101626u, "kit panels' ground, bottom") \
    X (modelPanelVeilColourId, 0xff141c2eu, "the physical model's veil over disabled parts") \
    X (automationBarColourId, 0xff9ac6e3u, "automation graph: bars") \
    X (instrumentUpperLabelColourId, 0xff6d96c5u, "instrument keys: upper label") \
    X (livePadFrameColourId, 0xff6ecdfcu, "live pads: frames") \
    X (livePadGridLineColourId, 0xffb5e0ffu, "live pads: grid lines") \
    X (livePadCurrentColourId, 0xffffe8b0u, "live pads: the current cell") \
    X (livePadCellColourId, 0xffa2d9ffu, "live pads: cells") \
    X (helpShortcutColourId, 0xff6393c3u, "the help key's shortcut label") \
    X (paperColourId, 0xfff5f5f5u, "light panels, bottom") \
    X (shortcutLabelColourId, 0xffa0daffu, "shortcut labels") \
    X (bubbleCloseColourId, 0xff646464u, "the close key of bubbles") \
    X (toolkitBackgroundColourId, 0xffd9e8f6u, "the toolkit's light background") \
    X (toolkitTextColourId, 0xff405977u, "the toolkit's text on light background") \
    X (highlightBlueColourId, 0xff0000ffu, "blue highlight frames") \
    /* the mixer */ \
    X (meterHotColourId, 0xffff3020u, "meters: the top, over 0 dB") \
    X (mixerStripSelectedColourId, 0xff3a3226u, "mixer strips: selected, top") \
    X (mixerStripColourId, 0xff1c2c3cu, "mixer strips: top") \
    X (mixerStripBottomColourId, 0xff0b131bu, "mixer strips: bottom") \
    /* the library and browser */ \
    X (browserHighlightTopColourId, 0xff94764cu, "browser rows: highlight, top") \
    X (browserHighlightBottomColourId, 0xff937a56u, "browser rows: highlight, bottom") \
    X (deleteWarningColourId, 0xff8c0000u, "the delete panel's warning") \
    X (libraryIconProjectColourId, 0xff3c4654u, "library icons: project") \
    X (libraryIconColourId, 0xff2c343eu, "library icons: other") \
    X (libraryMarkColourId, 0xff78dc78u, "library list: the mark of an installed item") \
    X (libraryRowTopColourId, 0xff262c34u, "library list: row, top") \
    X (libraryRowBottomColourId, 0xff1c2026u, "library list: row, bottom") \
    X (libraryRowCurrentTopColourId, 0xff3a3224u, "library list: current row, top") \
    X (libraryRowCurrentBottomColourId, 0xff2c261cu, "library list: current row, bottom") \
    X (libraryRowSelectedTopColourId, 0xffaac3e1u, "library list: selected row, top") \
    X (libraryRowSelectedBottomColourId, 0xff82a0c3u, "library list: selected row, bottom") \
    X (libraryProjectTextColourId, 0xff071627u, "library list: a project's text on a selected row") \
    X (librarySelectedTextColourId, 0xff4d5c6du, "library list: text on a selected row") \
    X (libraryTextColourId, 0xffd7e6ffu, "library list: text") \
    X (libraryUpperTopColourId, 0xff2e3642u, "the library page: upper panel, top") \
    X (libraryUpperBottomColourId, 0xff1a1e24u, "the library page: upper panel, bottom") \
    X (libraryLowerTopColourId, 0xff242a34u, "the library page: lower panel, top") \
    X (libraryLowerBottomColourId, 0xff14181eu, "the library page: lower panel, bottom") \
    /* the module graph, effect and assignment windows */ \
    X (assignKeyOnColourId, 0xffd68424u, "assignment keys: on") \
    X (effectPanelTopColourId, 0xff1b2b3bu, "effect panels: top") \
    X (effectPanelBottomColourId, 0xff0c151fu, "effect panels: bottom") \
    X (effectPanelVeilColourId, 0xa00c151fu, "effect panels: the veil over a bypassed effect") \
    X (effectScreenColourId, 0xff08101au, "effect screens: ground") \
    X (effectScreenLineColourId, Alpha (kPaleBlue, 0x50), "effect screens: lines") \
    X (effectKeyColourId, 0xff2b3f52u, "effect keys: face") \
    X (effectKeyDisabledColourId, 0xff3a3d40u, "effect keys: face, disabled") \
    X (effectWidgetGroundColourId, 0xff101a24u, "effect widgets: ground") \
    X (effectWindowGroundColourId, 0xf00a131cu, "the effect window: ground") \
    X (effectWindowStripTopColourId, 0xff24384cu, "the effect window: title strip, top") \
    X (effectWindowStripBottomColourId, 0xff122030u, "the effect window: title strip, bottom") \
    X (curveColourId, 0xff7fffd4u, "curve views: the curve") \
    X (curveGroundColourId, 0xfff5f5dcu, "curve views: ground") \
    X (pinSignalColourId, 0xff6495edu, "module graph: signal pins") \
    X (pinOtherColourId, 0xffd2691eu, "module graph: other pins") \
    X (modulePaletteGroundColourId, 0xffadd8e6u, "the module palette: ground") \
    X (sampleTreeSelectedColourId, 0xff4682b4u, "the sample tree: selected item") \
    /* the dialogs and look-and-feels */ \
    X (textSelectionColourId, Alpha (kOrange, 0x66), "selected text") \
    X (caretColourId, Alpha (kOrange, 0x99), "the text caret") \
    X (menuHighlightColourId, Alpha (kInkBlack, 0x80), "popup menus: highlighted item") \
    X (menuGroundColourId, Alpha (kPaperWhite, 0xbf), "the light ground of popup menus and alert boxes") \
    X (menuSeparatorShadeColourId, Alpha (kInkBlack, 0x33), "popup menus: separator, dark") \
    X (menuSeparatorLightColourId, Alpha (kPaperWhite, 0x66), "popup menus: separator, light") \
    X (mixerSliderTrackColourId, 0x80ff0000u, "mixer sliders: the track behind the thumb") \
    X (dialogLabelColourId, Alpha (kOrange, 0xb2), "dialogs: label text") \
    X (fileHighlightColourId, Alpha (kOrange, 0x80), "file lists: highlighted row") \
    X (dialogKeyTextColourId, Alpha (kPaleBlue, 0xd9), "dialogs: key text") \
    X (dialogKeyColourId, 0xff2d3c4bu, "dialogs: key face") \
    X (dialogShadowColourId, Alpha (kInkBlack, 0xa6), "dialogs: shadow") \
    X (dialogBodyTopColourId, 0xbf8f9192u, "dialogs: body, top") \
    X (dialogBodyBottomColourId, 0xa6004981u, "dialogs: body, bottom") \
    X (dialogFieldColourId, Alpha (kNightBlue, 0xbf), "dialogs: text fields") \
    /* the artwork (tools/artgen) */ \
    X (artMissingColourId, 0xffff00ffu, "a colour name the manifest does not know") \
    X (artGlassTopColourId, 0xff16384au, "display glass, top") \
    X (artGlassBottomColourId, 0xff0a1c28u, "display glass, bottom") \
    X (artLogoRimTopColourId, 0xffc9d3dcu, "logo rim, top") \
    X (artLogoRimBottomColourId, 0xff6c7883u, "logo rim, bottom") \
    X (artKeyTopColourId, 0xff4a4d50u, "plain keys, top") \
    X (artKeyBottomColourId, 0xff202224u, "plain keys, bottom") \
    X (artSheetColourId, 0xff101418u, "the contact sheet: ground") \
    X (artSheetCellColourId, 0xff262b30u, "the contact sheet: cells") \
    X (drumIconSkinColourId, 0xfff3e2c0u, "drum icons: drum heads") \
    X (drumIconTopColourId, 0xff2f3a4cu, "drum icons: ground, top") \
    X (drumIconBottomColourId, 0xff151b26u, "drum icons: ground, bottom") \
    X (drumKickColourId, 0xffe0523fu, "drum icons: kick") \
    X (drumSnareColourId, 0xffe89a3cu, "drum icons: snare") \
    X (drumClosedHatColourId, 0xffd9c84au, "drum icons: closed hat") \
    X (drumOpenHatColourId, 0xffb5d44fu, "drum icons: open hat") \
    X (drumHighTomColourId, 0xff5ccf7du, "drum icons: high tom") \
    X (drumMidTomColourId, 0xff4fc6b4u, "drum icons: mid tom") \
    X (drumLowTomColourId, 0xff4fa7d6u, "drum icons: low tom") \
    X (drumCrashColourId, 0xff6d86e0u, "drum icons: crash") \
    X (drumClapColourId, 0xff9c74e0u, "drum icons: clap") \
    X (drumRimColourId, 0xffc86fd4u, "drum icons: rim") \
    X (drumRideColourId, 0xffdf6ca5u, "drum icons: ride") \
    X (drumPercColourId, 0xffd98a6au, "drum icons: perc") \
    X (drumFxColourId, 0xff8fd0e8u, "drum icons: fx") \
    /* the live pads' colour tables */ \
    X (livePadGreenColourId, 0xff228b22u, "live pads: green") \
    X (livePadBlueColourId, 0xff4169e1u, "live pads: blue") \
    X (livePadMauveColourId, 0xffa169a1u, "live pads: mauve") \
    X (livePadRedColourId, 0xffa12221u, "live pads: red") \
    X (livePadNavyColourId, 0xff2122a1u, "live pads: navy") \
    X (livePadTealColourId, 0xff21a2a1u, "live pads: teal") \
    X (livePadGoldColourId, 0xffffd700u, "live pads: gold") \
    X (livePadVioletColourId, 0xffee82eeu, "live pads: violet") \
    X (livePadTomatoColourId, 0xffff6347u, "live pads: tomato") \

enum ColourIds
{
    kFirstColourId = 0x3e10000,
    kBeforeFirstColourId = kFirstColourId - 1,
#define VEK_PALETTE_ID(id, value, what) id,
    VEK_PALETTE_ROLES (VEK_PALETTE_ID)
#undef VEK_PALETTE_ID
    kEndColourId
};
constexpr int kRoleCount = kEndColourId - kFirstColourId;

constexpr juce::uint32 kRoleArgb[kRoleCount] = {
#define VEK_PALETTE_VALUE(id, value, what) value,
    VEK_PALETTE_ROLES (VEK_PALETTE_VALUE)
#undef VEK_PALETTE_VALUE
};
constexpr const char* kRoleNames[kRoleCount] = {
#define VEK_PALETTE_NAME(id, value, what) #id,
    VEK_PALETTE_ROLES (VEK_PALETTE_NAME)
#undef VEK_PALETTE_NAME
};

// The table's value of a role (no look-and-feel asked).
constexpr juce::uint32 Argb (ColourIds inRole) { return kRoleArgb[inRole - kFirstColourId]; }
inline juce::Colour Default (ColourIds inRole) { return juce::Colour (Argb (inRole)); }

// A spring of the spring-mass view, by how soft it is (0 stiff, 1 soft): a
// dim hue from red towards yellow.
inline juce::Colour SpringColour (double inSoftness) { return juce::Colour::fromHSV (static_cast<float> (0.2 * inSoftness), 0.4f, 0.4f, 1.0f); }

// Sets every role on a look-and-feel (each of ours calls it when it is made).
void InstallPalette (juce::LookAndFeel& inLook);

} // namespace Palette

// A role's colour from the process's main look-and-feel, or the table's value
// while none exists (views painted before the editor's).
juce::Colour PaletteColour (Palette::ColourIds inRole);

} // namespace CORVANE_ZELKO_NUVO

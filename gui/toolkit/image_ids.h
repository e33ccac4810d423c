#pragma once
// The image registry's ids by name. Each name is the first id of one row of
// tools/artgen/manifest.txt, the row that carries it as its name= option;
// tools/check_layouts.py keeps the two lists equal. A row's later ids are its
// other states or variants, reached from the first (KeyImages).
//
// Thread contract: constants only, any thread.

#include <array>

namespace CORVANE_ZELKO_NUVO {

enum ImageId : int
{
    kImage_None = -1,
    kImage_AboutPlate = 0,
    kImage_ControllerPicture = 1, // + 1: with the help labels
    kImage_OpenCloseArrows = 3,   // four: open, open over, close, close over
    kImage_SequencerScreenFrame = 7,
    kImage_StudioScreenFrame = 8, // + 1: the frame while a full page shows
    kImage_StudioOverview = 11,
    kImage_StudioPadsPicture = 14,
    kImage_AboutPicture = 17,
    kImage_StepKey = 18, // + look
    kImage_Encoder = 26,
    kImage_Wheel = 27,
    kImage_InstrumentPad = 28,
    kImage_Pads1to8Key = 33,
    kImage_Pads9to16Key = 38,
    kImage_Pads1to16Key = 43,
    kImage_LibraryKey = 48,
    kImage_MixerKey = 53,
    kImage_SequencerKey = 58,
    kImage_PreferencesKey = 63,
    kImage_SongKey = 68,
    kImage_StudioKey = 73,
    kImage_SelectLight = 78, // lit; + 1 unlit
    kImage_PatternKey10 = 80, // patterns 10 to 16 follow, five images each
    kImage_PatternKey1 = 115, // patterns 1 to 9 follow, five images each
    kImage_PatternBankKeyA = 160, // banks B to D follow, five images each
    kImage_SongModeKey = 180,
    kImage_BankKey = 185,
    kImage_AccentKey = 190,
    kImage_EraseKey = 195,
    kImage_ForwardKey = 200,
    kImage_FilterPad = 205,
    kImage_FilterPadHelp = 210,
    kImage_LoopKey = 220,
    kImage_MuteKey = 225,
    kImage_PlayPauseKey = 230,
    kImage_RecordKey = 235,
    kImage_BackKey = 240,
    kImage_RollerPad = 245,
    kImage_RollerPadHelp = 250,
    kImage_SelectKey = 255,
    kImage_SlicerPad = 260,
    kImage_SlicerPadHelp = 265,
    kImage_SoloKey = 270,
    kImage_StopKey = 275,
    kImage_TapKey = 280,
    kImage_InstrumentWheelKey = 286, // normal, on, pressed
    kImage_KitWheelKey = 289,
    kImage_ProjectWheelKey = 292,
    kImage_PatternModeKey = 295,
    kImage_BankModeKey = 300,
    kImage_StepModeKey = 305,
    kImage_TuneModeKey = 310,
    kImage_CopyKey = 315,
    kImage_InstrumentFilterPad = 320,
    kImage_SendPad = 325,
    kImage_PanLevelPad = 330,
    kImage_KnobCaption = 335, // + knob; + 3 the help caption
    kImage_ClearAllKey = 339, // the browser's keys: normal, over, down, on
    kImage_DiskTab = 343,
    kImage_InstrumentTab = 351,
    kImage_KitTab = 355,
    kImage_ProjectTab = 359,
    kImage_TickOff = 363, // + 1 on
};

// The place of each of a key's five images (normal, over, down, on, on-down)
// in its row. The rows run on, down, over, normal, and a fifth image that is
// the pressed image of either state: kKeyOrder takes the second place for
// on-down, kKeyOrderFifthOnDown the fifth. The step and tune mode keys' rows
// run in the five images' own order (kKeyOrderAsListed).
constexpr std::array<int, 5> kKeyOrder { 3, 2, 4, 0, 1 };
constexpr std::array<int, 5> kKeyOrderFifthOnDown { 3, 2, 1, 0, 4 };
constexpr std::array<int, 5> kKeyOrderAsListed { 0, 1, 2, 3, 4 };

constexpr std::array<int, 5> KeyImages (int inFirst, const std::array<int, 5>& inOrder = kKeyOrder)
{
    return { inFirst + inOrder[0], inFirst + inOrder[1], inFirst + inOrder[2], inFirst + inOrder[3], inFirst + inOrder[4] };
}

} // namespace CORVANE_ZELKO_NUVO

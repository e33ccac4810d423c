/*
 * Defines the fixed texts, labels, colours and choice lists that the GUI reads, with small lookup
 * functions over them. The lookups turn an index, id or text into an entry here, and a miss gives
 * an empty text, a dash, -1 or false rather than an error. Several arrays belong together by
 * position, so an entry must move in all of them at once. The strings are built while the library
 * loads, so a static initialiser in another source file must not call the functions that read
 * them. The state that can change after load is the MIDI export folder and the window lists and
 * preset store at the end.
 */
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

const juce::String kProductName { VEK_PRODUCT_NAME_LITERAL };
const juce::String kEditionName { "Nuvo" };
const juce::String kPresetEditKey { "preset edit" };
// The dot is part of the text, so code that joins it to a file name must not add another.
const juce::String kDocumentExtension { ".vek" };
const juce::String kUserFolderName { "User" };
// Joined from literals, so no text waits for another to be built.
const juce::String kLibraryFolderName { VEK_LIBRARY_FOLDER_LITERAL };
// Adjacent literals are merged at compile time. The closing line break is part of the text, so
// whatever is appended starts on its own line.
const juce::String kLibraryNotFoundText { "Can not find " VEK_LIBRARY_FOLDER_LITERAL " folder:\n" };
const juce::String kSelectLibraryText { "Please select your " VEK_LIBRARY_FOLDER_LITERAL " Folder" };

const juce::String kPopupDelayTimeKey { "CvnPopupDelayTime" };
const juce::String kEditShowPopupOnClicKey { "CvnEditShowPopupOnClic" };
const juce::String kEditShowPopupOnOverKey { "CvnEditShowPopupOnOver" };
const juce::String kYesValue { "yes" };

// Compares with a literal instead of kYesValue, so the two must be changed together. "Yes", "1"
// and an empty text all count as off.
bool IsShowSettingOn (const juce::String& inSetting) { return inSetting == "yes"; }

namespace {
juce::String& MidiExportFolder()
{
    // A function-local static is built on the first call, so the folder is usable whatever the
    // load order. The getter and the reset share this one string through the returned reference.
    static juce::String folder;
    return folder;
}
} // namespace

juce::String GetMidiExportFolder (const std::function<juce::String()>& inLocate)
{
    // The reference matters: the located folder has to be written to the shared string, not to a
    // local copy.
    auto& folder = MidiExportFolder();
    // Emptiness is the sole sign of "not located yet", so a locator that returns an empty text is
    // asked again on the next call. A null inLocate is skipped and the caller gets the empty text.
    if (folder.isEmpty() && inLocate)
        folder = inLocate();
    return folder;
}

// Emptying the string is enough to make the next GetMidiExportFolder call run its locator again.
void ResetMidiExportFolderForTests() { MidiExportFolder() = {}; }

// Labels are found by position, and the empty ones hold a place so that later indices stay put.
// "Pattern" and "Clear" each occur twice, so a label text cannot identify an entry.
const juce::String kToolbarLabels[kToolbarLabelCount] = {
    "Main", "Pattern", "Song", "Prefs", "Studio", "Mixer", "Library", "",
    "Save", "Redo", "Undo", "", "Tune", "Metro", "", "F.Velo",
    "RecQ/UnQ", "Metronome", "Push/Pull", "Pattern", "Length", "Copy", "Clear", "Clear" };

// The trailing blanks are part of the labels, so a comparison must include them. The last column
// is empty in each row.
const juce::String kLivePadFxValueLabels[kLivePadFxRows][kLivePadFxColumns] = {
    { "1/4", "3/16", "1/8", "1/16", "1/32", "1/64", "" },
    { "8  ", "4  ", "2  ", "1  ", "1/2", "1/4", "" },
    { "1   ", "1/2 ", "1/4 ", "1/8 ", "1/16", "1/32", "" },
    { "1/2'", "3/8'", "1/4'", "1/4 ", "1/8 ", "1/16", "" },
    { "1/4 ", "3/16", "1/8 ", "1/16", "1/32", "1/64", "" },
    { "1   ", "1/2 ", "3/8 ", "1/4", "1/8", "1/16", "" },
    { "2bits", "3bits", "4bits", "5bits", "6bits", "7bits", "" } };

// Shares its index with kAssignParameterFallbacks and with kFirst in GetAssignParameterKey;
// reorder all three together.
const juce::String kAssignParameterKeys[kAssignParameterKeyCount] = {
    "AssignParameter_0", "AssignParameter_1", "AssignParameter_2",
    "AssignParameter_3", "AssignParameter_4", "AssignParameter_5" };
const juce::String kAssignParameterFallbacks[kAssignParameterKeyCount] = {
    "Param 1", "Param 2", "Param 3", "Param 4", "Param 5", "Param 6" };
const juce::String kDrumKey { "Drum" };

bool GetAssignParameterKey (int inHostParameter, int& outKey, int& outSlot)
{
    // First host parameter of each key's block of 16. The blocks do not overlap, but they are not
    // all adjacent: 191 to 286 belongs to no key.
    static constexpr int kFirst[kAssignParameterKeyCount] = { 143, 159, 175, 287, 303, 319 };
    for (int k = 0; k < kAssignParameterKeyCount; ++k)
        if (inHostParameter >= kFirst[k] && inHostParameter < kFirst[k] + 16)
        {
            // For example, 290 falls in the block starting at 287, which gives key 3 and slot 3.
            outKey = k;
            outSlot = inHostParameter - kFirst[k];
            return true;
        }
    // The outputs are left untouched here, so a caller must check the result before reading them.
    return false;
}

const juce::String kDrumKindNames[kDrumKindCount] = { "Empty", "Bass Drum", "Snare Drum", "Hi Hat" };

juce::String GetDrumKindName (int inKind)
{
    return inKind >= 0 && inKind < kDrumKindCount ? kDrumKindNames[inKind] : juce::String();
}

const EffectShortName kEffectShortNames[kEffectShortNameCount] = {
    { 10, "Reverb" }, { 22, "-" }, { 23, "Crush" }, { 24, "Chorus" }, { 28, "Delay" },
    { 30, "Plate" }, { 32, "Dist" }, { 34, "Param EQ" }, { 40, "Phaser" }, { 63, "Comp" },
    { 88, "Destroy" }, { 89, "Flanger" }, { 90, "SpPan" }, { 91, "SubGen" }, { 92, "Limiter" },
    { 93, "Scratcher" }, { 94, "A.Chorus" }, { 95, "A.Delay" }, { 96, "PS.Chorus" },
    { 97, "Leslie" }, { 98, "VocFlt" }, { 99, "Graph EQ" } };

juce::String GetEffectShortName (int inModuleTypeId)
{
    // The ids have gaps, so they are searched for and not used as an index: 24 gives "Chorus",
    // while 25 runs through the table and gives "-".
    for (const auto& entry : kEffectShortNames)
        if (entry.moduleTypeId == inModuleTypeId)
            return entry.text;
    return "-";
}

// These constants keep the default palette values read at load; they do not follow a colour
// changed later.
const juce::Colour kNightBlueColour { Palette::Default (Palette::backgroundColourId) };
const juce::Colour kPaleBlueColour { Palette::Default (Palette::textColourId) };
const juce::Colour kOrangeColour { Palette::Default (Palette::accentColourId) };
const juce::Colour kSkyBlueColour { Palette::Default (Palette::skinColourId) };
// 0.7 x 255 rounds to 178; spelled out so it does not wait for kSkyBlueColour.
const juce::Colour kSkyBlueTranslucentColour { Palette::Default (Palette::skinTranslucentColourId) };
const juce::Colour kCyanColour { Palette::Default (Palette::valueColourId) };
const juce::Colour kCharcoalColour { Palette::Default (Palette::bodyColourId) };
const juce::Colour kIceWhiteColour { Palette::Default (Palette::labelColourId) };
const juce::Colour kSilverColour { Palette::Default (Palette::secondaryTextColourId) };

namespace BrowserKeys {
// The exact text is the key, including the mixed capitals, blanks and underscores below. State
// stored under an old spelling would not be found after a change.
const juce::String kBrowserProperties { "Browser Properties" };
const juce::String kAllBrowserProperties { "all_browser_properties" };
const juce::String kProjectProperties { "project_properties" };
const juce::String kInstrumentProperties { "instrument_properties" };
const juce::String kSampleProperties { "Sample_properties" };
const juce::String kActiveButtons { "active_buttons" };
const juce::String kName { "name" };
const juce::String kLastSelectedPreset { "last_selected_preset" };
const juce::String kPreviewInstrumentButtonState { "preview_instrument_button_state" };
const juce::String kPreviewSampleButtonState { "PreviewSampleButtonState" };
const juce::String kAutoPlayState { "auto_play_state" };
const juce::String kInPatchState { "inPatch_state" };
const juce::String kVolume { "volume" };
const juce::String kTreeProperties { "Tree_properties" };
const juce::String kFavDirectories { "Fav_Directories" };
const juce::String kDerivedList { "DerivedList" };
const juce::String kDirectory { "directory" };
const juce::String kWindowPosition { "Window position" };
const juce::String kLastWindowPosition { "last_window_position" };
const juce::String kPosition { "position" };
} // namespace BrowserKeys

// Addresses only: constant-initialised, no order to wait for.
const juce::String* const kBrowserPropertyKeys[kBrowserPropertyKeyCount] = {
    &BrowserKeys::kBrowserProperties, &BrowserKeys::kAllBrowserProperties,
    &BrowserKeys::kProjectProperties, &BrowserKeys::kInstrumentProperties,
    &BrowserKeys::kSampleProperties, &BrowserKeys::kActiveButtons, &BrowserKeys::kName,
    &BrowserKeys::kLastSelectedPreset, &BrowserKeys::kPreviewInstrumentButtonState,
    &BrowserKeys::kPreviewSampleButtonState, &BrowserKeys::kAutoPlayState,
    &BrowserKeys::kInPatchState, &BrowserKeys::kVolume, &BrowserKeys::kTreeProperties,
    &BrowserKeys::kFavDirectories, &BrowserKeys::kDerivedList, &BrowserKeys::kDirectory,
    &BrowserKeys::kWindowPosition, &BrowserKeys::kLastWindowPosition, &BrowserKeys::kPosition };

const juce::String kBrowserSourceNames[kBrowserSourceCount] = { "Proj", "Kit", "Instr", "Disk" };

#define VEK_TOVIK_STEP_DRAG_LITERAL "StepButton"
// The position is the kind number that GetDraggableButtonKind returns, so inserting an entry
// renumbers those after it.
const juce::String kDraggableButtonKinds[kDraggableButtonKindCount] = {
    "PatternButton", "BankButton", "InstrButton", "SeqPosButton", "FxPosButton",
    "TrackPosButton", VEK_TOVIK_STEP_DRAG_LITERAL };

int GetDraggableButtonKind (const juce::String& inDescription)
{
    // "FxPosButton" gives 4; "fxposbutton" matches nothing and gives -1.
    for (int k = 0; k < kDraggableButtonKindCount; ++k)
        if (kDraggableButtonKinds[k] == inDescription)
            return k;
    return -1;
}

const juce::String kDragDescSeqTrack { "SEQTrackDrag" };
const juce::String kDragDescSongPattern { "SONGPatternDrag" };
const juce::String kDragDescSongBar { "SONGBarDrag" };
// The same literal as kind 6, not a copy of the kind table.
const juce::String kDragDescTovikStep { VEK_TOVIK_STEP_DRAG_LITERAL };

const juce::String kBankLetters[kBankCount] = { "A", "B", "C", "D" };

juce::String GetPatternShortName (int inPattern)
{
    // 64 is the four bank letters times 16 patterns. The check keeps the index into kBankLetters
    // in range, so it has to change along with the number of banks.
    if (inPattern < 0 || inPattern >= 64)
        return {};
    // Pattern 37 is in bank 37 / 16 = 2 at place 37 % 16 + 1 = 6, which gives "C6".
    return kBankLetters[inPattern / 16] + juce::String (inPattern % 16 + 1);
}

const uint32_t kLivePadFilterColours[kLivePadFilterColourCount] = {
    Palette::Argb (Palette::accentColourId), Palette::Argb (Palette::livePadGreenColourId),
    Palette::Argb (Palette::livePadBlueColourId), Palette::Argb (Palette::livePadMauveColourId),
    Palette::Argb (Palette::livePadRedColourId), Palette::Argb (Palette::livePadNavyColourId),
    Palette::Argb (Palette::livePadTealColourId), Palette::Argb (Palette::noneColourId) };
const uint32_t kLivePadRollerColours[kLivePadRollerColourCount] = {
    Palette::Argb (Palette::livePadGoldColourId), Palette::Argb (Palette::livePadGreenColourId),
    Palette::Argb (Palette::livePadBlueColourId), Palette::Argb (Palette::livePadVioletColourId) };
// The last two entries share one colour, so a colour does not identify its index.
const uint32_t kLivePadSlicerColours[kLivePadSlicerColourCount] = {
    Palette::Argb (Palette::accentColourId), Palette::Argb (Palette::livePadGoldColourId),
    Palette::Argb (Palette::livePadGreenColourId), Palette::Argb (Palette::livePadBlueColourId),
    Palette::Argb (Palette::livePadVioletColourId), Palette::Argb (Palette::livePadTomatoColourId),
    Palette::Argb (Palette::livePadTomatoColourId) };

const juce::String kProductVersion { "1.7.2" };
const juce::String kProductBuildNumber { "293" };
const juce::String kProductRevision { "6112d31" };
const juce::String kFirmwareFileMagic { "Z.E.L.K.O." };
const juce::String kFirmwareCorruptedText { "The update file is corrupted, please reinstall Zelko then retry the update" };

juce::String GetProductVersionText() { return kProductVersion; }
juce::String GetBuildNumberText() { return kProductBuildNumber; }
juce::String GetRevisionText() { return kProductRevision; }

juce::String GetAboutVersionText (bool in64Bit)
{
    // The brackets around the choice of bits are needed because + binds tighter than ?:. With true
    // the result is "Zelko Nuvo 1.7.2", a line break, then "Build 293 (rev: 6112d31) 64 bit".
    return kProductName + " " + GetProductVersionText() + "\nBuild " + GetBuildNumberText()
         + " (rev: " + GetRevisionText() + ")" + (in64Bit ? " 64 bit" : " 32 bit");
}

bool HasFirmwareFileMagic (const juce::String& inFirstLine)
{
    // A line shorter than the 10-character marker, including an empty one, is refused. Text after
    // the marker is ignored, but a blank before it makes the match fail.
    return inFirstLine.length() >= kFirmwareFileMagic.length()
        && inFirstLine.substring (0, kFirmwareFileMagic.length()) == kFirmwareFileMagic;
}

const juce::String kFilterTypeNames[8] = { "2P LP", "4P LP", "2P BP", "4P BP", "2P HP", "4P HP", "1P HP", "NOTCH" };
const juce::String kOscWaveformNames[11] = { "SAW", "SQUARE", "SINE", "TRI", "WHITE NOISE", "RANDOM",
                                              "WAVE", "TRI SAW", "WIDE RECT", "NAR RECT", "PINK NOISE" };
const juce::String kFilterModeNames[3] = { "LP", "BP", "HP" };
const juce::String kDampingTypeNames[3] = { "GAIN", "1P", "2P" };
const juce::String kFootageNames[6] = { "Low", "32'", "16'", "8'", "4'", "2'" };
const juce::String kTimeRangeNames[5] = { "Exp", "5", "50", "500", "5K" };
const juce::String kVowelNames[5] = { "A", "E", "I", "O", "U" };
// Value 0 becomes item id 1 by the + 1 rule of ChoiceList; a JUCE combo box reserves id 0 for
// "nothing selected".
const int16_t kFilterTypeValues[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
const int16_t kLfoShapeValues[5] = { 0, 1, 2, 3, 5 };
const int16_t kOscWaveformValues[6] = { 0, 1, 2, 3, 4, 10 };
const int16_t kFilterModeValues[3] = { 0, 1, 2 };
const int16_t kDampingTypeValues[3] = { 0, 1, 2 };
const int16_t kRangeValues[6] = { 0, 1, 2, 3, 4, 5 };

// Each entry points at the arrays above without knowing their lengths, so itemCount must not
// exceed the shorter of its two. "BodShiftPanel" shows why: kRangeValues has six values, but
// kTimeRangeNames has five names, so its count is 5.
const ChoiceList kChoiceLists[kChoiceListCount] = {
    { "FilterPanel", "Type", kFilterTypeNames, kFilterTypeValues, 8, 11 },
    { "StereoFilterPanel", "Type", kFilterModeNames, kFilterModeValues, 3, 9 },
    { "KarplusStrongPanel", "Damping type", kDampingTypeNames, kDampingTypeValues, 3, 10 },
    { "LFOPanel", "Shape", kOscWaveformNames, kLfoShapeValues, 5, 9 },
    { "OscillatorPanel", "Range", kFootageNames, kRangeValues, 6, 7 },
    { "OscillatorPanel", "Waveform", kOscWaveformNames, kOscWaveformValues, 6, 12 },
    { "BodShiftPanel", "Scale", kTimeRangeNames, kRangeValues, 5, 9 } };

// The three lists hold plain pointers and do not own the windows. A window must be taken out of
// its list before it is deleted, or a dangling pointer stays behind.
juce::Array<juce::Component*> kOpenAssignWindows;
juce::Array<juce::Component*> kOpenConnectionWindows;
juce::Array<juce::Component*> kOpenModuleWindows;
// A multimap lets several presets share one integer key, so a reader needs the whole equal range
// and not just the first match. Presets with equal keys keep the order in which they were
// inserted.
std::multimap<int, FxPresetEntry> FxPresetStore;

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The program's constant texts, keys, labels, colours and choice lists, and
// the GUI's process-wide window lists.
//
// Every table is built from literals when the library is loaded, before the
// GUI library is initialised: only strings from literals, colours from ARGB
// values, plain arrays and empty containers. No table is built from a table
// of another source file (texts that join others are joined from literals),
// so the order between source files never matters. All are destroyed when the
// library is unloaded.
//
// Thread contract: the tables are read-only after load and may be read from
// any thread; the window lists and the effect-preset store are changed on the
// message thread only; kMidiExportFolder is filled by GetMidiExportFolder on
// the message thread.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <map>

namespace juce { class Component; }

namespace CORVANE_ZELKO_NUVO {

// Product, library and editor texts.
#define VEK_PRODUCT_NAME_LITERAL "Zelko Nuvo"
#define VEK_LIBRARY_FOLDER_LITERAL VEK_PRODUCT_NAME_LITERAL " Library"
extern const juce::String kProductName;          // "Zelko Nuvo"
extern const juce::String kEditionName;          // "Nuvo"
// The edition code ("NUVO") is the store's kProductEditionCode: presets carry it.
extern const juce::String kPresetEditKey;        // "preset edit"
extern const juce::String kDocumentExtension;    // ".vek"
extern const juce::String kUserFolderName;       // "User"
extern const juce::String kLibraryFolderName;    // "Zelko Nuvo Library"
extern const juce::String kLibraryNotFoundText;  // "Can not find Zelko Nuvo Library folder:\n"
extern const juce::String kSelectLibraryText;    // "Please select your Zelko Nuvo Library Folder"

// Value-popup preference keys.
extern const juce::String kPopupDelayTimeKey;        // "CvnPopupDelayTime"
extern const juce::String kEditShowPopupOnClicKey;   // "CvnEditShowPopupOnClic"
extern const juce::String kEditShowPopupOnOverKey;   // "CvnEditShowPopupOnOver"
extern const juce::String kYesValue;                 // "yes"
constexpr int kKnobPopupDelayDefault = 1000;
constexpr int kStepGraphPopupDelayDefault = 10;
// Only the exact text "yes" turns a show setting on.
bool IsShowSettingOn (const juce::String& inSetting);

// The folder for exported MIDI files: empty until the first call, then taken
// once from inLocate (the folder locator) and kept until unload.
juce::String GetMidiExportFolder (const std::function<juce::String()>& inLocate);
void ResetMidiExportFolderForTests();

// Controller button and slicer labels.
constexpr int kToolbarLabelCount = 24;
extern const juce::String kToolbarLabels[kToolbarLabelCount];
constexpr int kLivePadFxRows = 7;
constexpr int kLivePadFxColumns = 7;
extern const juce::String kLivePadFxValueLabels[kLivePadFxRows][kLivePadFxColumns];

// Assignable-parameter keys, drum kinds and effect short names.
constexpr int kAssignParameterKeyCount = 6;
extern const juce::String kAssignParameterKeys[kAssignParameterKeyCount];
extern const juce::String kAssignParameterFallbacks[kAssignParameterKeyCount]; // "Param 1" ..
extern const juce::String kDrumKey;  // "Drum"
// The key index (0-5) and instrument slot (0-15) of a host parameter named
// with an assign key; false for parameters outside the six ranges.
bool GetAssignParameterKey (int inHostParameter, int& outKey, int& outSlot);
constexpr int kDrumKindCount = 4;
extern const juce::String kDrumKindNames[kDrumKindCount];
// "" outside 0-3.
juce::String GetDrumKindName (int inKind);
// The insert effect's short name by ModuleTypeId; "-" for the bypass and any
// id the table does not hold.
struct EffectShortName
{
    int moduleTypeId;
    const char* text;
};
constexpr int kEffectShortNameCount = 22;
extern const EffectShortName kEffectShortNames[kEffectShortNameCount];
juce::String GetEffectShortName (int inModuleTypeId);

// Shared skin colours.
extern const juce::Colour kNightBlueColour;          // ff0f1d2a
extern const juce::Colour kPaleBlueColour;           // ffbfdfff
extern const juce::Colour kOrangeColour;             // ffff9900
extern const juce::Colour kSkyBlueColour;            // ff7aacde
extern const juce::Colour kSkyBlueTranslucentColour; // b27aacde
extern const juce::Colour kCyanColour;               // ff30c2ff
extern const juce::Colour kCharcoalColour;           // ff1e1e1d
extern const juce::Colour kIceWhiteColour;           // ffe2ebfa
extern const juce::Colour kSilverColour;             // ffbdbfc0

// Browser state keys and tab names.
namespace BrowserKeys {
extern const juce::String kBrowserProperties;       // "Browser Properties"
extern const juce::String kAllBrowserProperties;    // "all_browser_properties"
extern const juce::String kProjectProperties;       // "project_properties"
extern const juce::String kInstrumentProperties;    // "instrument_properties"
extern const juce::String kSampleProperties;        // "Sample_properties"
extern const juce::String kActiveButtons;           // "active_buttons"
extern const juce::String kName;                    // "name"
extern const juce::String kLastSelectedPreset;      // "last_selected_preset"
extern const juce::String kPreviewInstrumentButtonState; // "preview_instrument_button_state"
extern const juce::String kPreviewSampleButtonState;     // "PreviewSampleButtonState"
extern const juce::String kAutoPlayState;           // "auto_play_state"
extern const juce::String kInPatchState;            // "inPatch_state"
extern const juce::String kVolume;                  // "volume"
extern const juce::String kTreeProperties;          // "Tree_properties"
extern const juce::String kFavDirectories;          // "Fav_Directories"
extern const juce::String kDerivedList;             // "DerivedList"
extern const juce::String kDirectory;               // "directory"
extern const juce::String kWindowPosition;          // "Window position"
extern const juce::String kLastWindowPosition;      // "last_window_position"
extern const juce::String kPosition;                // "position"
} // namespace BrowserKeys
constexpr int kBrowserPropertyKeyCount = 20;
extern const juce::String* const kBrowserPropertyKeys[kBrowserPropertyKeyCount];
constexpr int kBrowserSourceCount = 4;
extern const juce::String kBrowserSourceNames[kBrowserSourceCount];

// Drag kinds and drag descriptions.
constexpr int kDraggableButtonKindCount = 7;
extern const juce::String kDraggableButtonKinds[kDraggableButtonKindCount];
// Index of the first entry equal to the text (exact, case-sensitive), or -1.
int GetDraggableButtonKind (const juce::String& inDescription);
extern const juce::String kDragDescSeqTrack;     // "SEQTrackDrag"
extern const juce::String kDragDescSongPattern;  // "SONGPatternDrag"
extern const juce::String kDragDescSongBar;      // "SONGBarDrag"
extern const juce::String kDragDescTovikStep;    // "StepButton", the text of kind 6

// Bank letters, pattern short names and live-pad colours.
constexpr int kBankCount = 4;
extern const juce::String kBankLetters[kBankCount];
// "A1" .. "D16" for patterns 0-63; "" outside.
juce::String GetPatternShortName (int inPattern);
constexpr int kLivePadFilterColourCount = 8;
constexpr int kLivePadRollerColourCount = 4;
constexpr int kLivePadSlicerColourCount = 7;
extern const uint32_t kLivePadFilterColours[kLivePadFilterColourCount];
extern const uint32_t kLivePadRollerColours[kLivePadRollerColourCount];
extern const uint32_t kLivePadSlicerColours[kLivePadSlicerColourCount];

// Product version texts and the firmware file marker.
extern const juce::String kProductVersion;      // "1.7.2"
extern const juce::String kProductBuildNumber;  // "293"
extern const juce::String kProductRevision;     // "6112d31"
extern const juce::String kFirmwareFileMagic;   // "Z.E.L.K.O."
juce::String GetProductVersionText();
juce::String GetBuildNumberText(); // kProductBuildNumber
juce::String GetRevisionText();    // kProductRevision
// The about panel's first lines (product, version, build, revision, bits).
juce::String GetAboutVersionText (bool in64Bit);
// True when the first line begins with the marker (exact, case-sensitive).
bool HasFirmwareFileMagic (const juce::String& inFirstLine);
extern const juce::String kFirmwareCorruptedText;

// Module panel choice lists.
extern const juce::String kFilterTypeNames[8];
extern const juce::String kOscWaveformNames[11];
extern const juce::String kFilterModeNames[3];
extern const juce::String kDampingTypeNames[3];
extern const juce::String kFootageNames[6];
extern const juce::String kTimeRangeNames[5];
extern const juce::String kVowelNames[5];
extern const int16_t kFilterTypeValues[8];
extern const int16_t kLfoShapeValues[5];
extern const int16_t kOscWaveformValues[6];
extern const int16_t kFilterModeValues[3];
extern const int16_t kDampingTypeValues[3];
extern const int16_t kRangeValues[6];

// One combo box of a module panel: the first itemCount names, item id of
// entry i = values[i] + 1.
struct ChoiceList
{
    const char* panel;
    const char* label;
    const juce::String* names;
    const int16_t* values;
    int itemCount;
    int moduleParameter;
};
constexpr int kChoiceListCount = 7;
extern const ChoiceList kChoiceLists[kChoiceListCount];

// Process-wide window lists and the effect-preset store: empty at load,
// changed by their owners on the message thread, released at unload.
extern juce::Array<juce::Component*> kOpenAssignWindows;
extern juce::Array<juce::Component*> kOpenConnectionWindows;
extern juce::Array<juce::Component*> kOpenModuleWindows;
struct FxPresetEntry
{
    juce::String name;
    juce::MemoryBlock record;
};
extern std::multimap<int, FxPresetEntry> FxPresetStore;

} // namespace CORVANE_ZELKO_NUVO

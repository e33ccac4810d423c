#pragma once
// The kit pads: the image buttons that show the icon of one instrument slot
// (or of the whole kit, drum kind 0) and through which instruments and kits
// are dragged from one place to another.
//
// - DrumSetButton: the large pad of the instrument edit view; lights while
//   its note sounds; in sound-designer mode a right click offers the patch
//   editor, the icon choice and the sample-instrument editor.
// - DrumSetIcon: a 32 x 32 icon and drag source ("VEK_DRUMS" for an
//   instrument, "VEK_KIT" for a kit).
// - DrumSetIconDropTarget: an icon that also accepts those drags.
//
// Icons are PNG files in the resources folder's "Icons" folder, named
// <name>_32x32.png and <name>_224x125.png, where <name> is a kit name or
// "default", a separator and the kind's folder name (Acid/BD). The lookup
// falls back from the instrument's stored icon to the kit's, the kit's large
// picture, and the default set; when even that is missing the user is told
// once and the button draws a picture of its own.
//
// Thread contract: message thread only.

#include "midi/corvane_midi_manager_interface.h"
#include "services/zu_gui_interface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;

namespace kit {
// Short drum codes by drum kind 0-17, and generator type names by type 0-4.
extern const juce::String kDrumShortNames[18];
extern const juce::String kInstrumentKindNames[5];
// The icon folder name of a drum kind (kinds 0 and 18 look up as 17).
juce::String GetDrumIconFolderName (int inKind);
juce::String GetDrumShortName (int inKind);
juce::String GetInstrumentKindName (int inType);
} // namespace kit

constexpr int kFirstPadNote = 60;

// Where the icon files live: the resources folder's "Icons" child.
juce::File GetDrumIconFolder();
// The icon file's name relative to the Icons folder without its size suffix
// ("Acid/BD" for Icons/Acid/BD_32x32.png).
juce::String GetStoredIconName (const juce::File& inIconFile);

// The decoded icon of the instrument (shared through the image cache), or an
// invalid image when not even the default icon exists; then, when an Icons
// folder is installed, the user sees the "Error" alert, once for the whole
// missing set (without the folder the drawn pictures are the icons). A derived icon name
// is stored into the preset's "Drum_icon" without notification. With a gui
// in sound-designer mode the button's tooltip shows the file.
juce::Image LoadDrumIconImage (ZuGuiInterface* inGui, int inKind, int inInstrument, CorvanePreset* inPreset, bool inSmall,
                               juce::Button* ioButton);
// How many times the missing-icon alert was shown in this process (tests).
int GetMissingIconAlertCount();
// The picture a button draws when no icon file exists: the kind's short
// name on a rounded plate.
juce::Image MakeFallbackDrumIcon (int inKind, bool inSmall);

// What the owners of icons hear of drags, drops and double clicks.
class VekDrumsDroppedListener
{
public:
    virtual ~VekDrumsDroppedListener() = default;
    virtual void InstrumentDropped (int /*inTargetInstrument*/, int /*inSourceInstrument*/, int /*inDragMode*/) {}
    virtual void KitDropped() {}
    virtual void DragStarted (bool /*inIsInstrument*/) {}
    virtual void DragEntered (bool /*inEntered*/, int /*inTargetInstrument*/) {}
    virtual void KitDoubleClicked() {}
    virtual void InstrumentDoubleClicked (int /*inInstrument*/) {}
};

class DrumSetButton : public juce::ImageButton, public CorvaneMidiManagerListener
{
public:
    DrumSetButton (ZuGuiInterface* inGui, int inInstrument, const juce::String& inName, CorvanePreset* inPreset,
                   bool inRescaleImages, float inHitTestAlphaThreshold, bool inFollowNotes);
    ~DrumSetButton() override;

    void SetInstrument (int inInstrument);
    int GetInstrument() const { return instrument; }
    void SetPreset (CorvanePreset* inPreset) { preset = inPreset; }
    void SetDrumKind (int inKind, float inOpacity);
    int GetDrumKind() const { return kind; }
    void SetSelectOnClick (bool inOn) { selectOnClick = inOn; }
    bool IsShowingFallback() const { return showingFallback; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    void OnNote (int inNote, bool inOn) override;

    // The sound-designer menu's choice (1 edit patch, 2 set icon, 3 unset icon,
    // 4 edit sample instrument).
    void ApplyMenuChoice (int inChoice);

private:
    ZuGuiInterface* gui;
    uint8_t instrument;
    int kind = 0;
    CorvanePreset* preset; // borrowed
    bool rescaleImages;
    float hitTestAlphaThreshold;
    bool selectOnClick = false;
    bool followNotes;
    bool showingFallback = false;
};

class DrumSetIcon : public juce::ImageButton, public CorvaneMidiManagerListener
{
public:
    DrumSetIcon (ZuGuiInterface* inGui, int inInstrument, const juce::String& inName, int inGeneratorType, int inKind,
                 VekDrumsDroppedListener* inListener, float inHitTestAlphaThreshold, bool inFollowNotes);
    ~DrumSetIcon() override;

    void SetPreset (CorvanePreset* inPreset);
    void UpdateIcon (int inKind, float inOpacity);
    int GetInstrument() const { return instrument; }
    void SetInstrument (int inInstrument) { instrument = static_cast<uint8_t> (inInstrument); }
    int GetDrumKind() const { return kind; }
    int GetDragMode() const { return dragMode; }
    bool IsDragging() const { return dragging; }
    void SetSelectOnClick (bool inOn) { selectOnClick = inOn; }
    bool IsShowingFallback() const { return showingFallback; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    void OnNote (int inNote, bool inOn) override;

protected:
    virtual bool IsDropTarget() const { return false; }
    void AdjustHoverSize (bool inOver);

    ZuGuiInterface* gui;
    uint8_t instrument;
    int generatorType;
    int kind;
    CorvanePreset* preset = nullptr; // borrowed
    float hitTestAlphaThreshold;
    bool dragging = false;
    VekDrumsDroppedListener* listener; // borrowed, may be null
    int dragMode = 0;
    bool selectOnClick = false;
    bool followNotes;
    bool showingFallback = false;
};

class DrumSetIconDropTarget : public DrumSetIcon, public juce::DragAndDropTarget
{
public:
    DrumSetIconDropTarget (ZuGuiInterface* inGui, int inInstrument, const juce::String& inName, int inGeneratorType,
                           int inKind, VekDrumsDroppedListener* inListener, bool inFollowNotes);

    bool IsHovered() const { return hovered; }

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;

protected:
    bool IsDropTarget() const override { return true; }

private:
    bool hovered = false;
};

} // namespace CORVANE_ZELKO_NUVO

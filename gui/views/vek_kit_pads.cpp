/*
 * Finds, decodes and shows drum icons, and carries instruments and kits between slots by drag and
 * drop. A button asks LoadDrumIconImage for a picture, which tries the stored name, the kit and
 * the default set in turn, and draws MakeFallbackDrumIcon when nothing valid comes back.
 * Successful lookups can write the derived name into the preset, so loading an icon is not purely
 * a read. Buttons that follow notes register with the MIDI manager for kFirstPadNote plus their
 * instrument number and show a sounding note through their toggle state. Drags are told apart by
 * their description string, and the drop target passes the result to the borrowed listener, which
 * does the real work.
 */
#include "gui/views/vek_kit_pads.h"

#include "gui/editor/vek_section_support.h"
#include "platform/dialogs/dialog_service.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "services/zu_gui_message.h"
#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace kit {
// Indexed by drum kind. These are display codes and differ from the folder names below: kind 13 is
// "PC" here but "PERC" there, and kind 17 is "SY" here but "FX" there.
const juce::String kDrumShortNames[18] = { "",   "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR",
                                           "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY" };
const juce::String kInstrumentKindNames[5] = { "", "Analog", "Physical Model", "Sample", "" };

juce::String GetDrumIconFolderName (int inKind)
{
    static const char* const kFolders[18] = { "",   "BD", "SD", "CH", "OH", "HT",   "MT",   "LT", "CR",
                                              "CP", "RS", "RD", "RD", "PERC", "PERC", "FX", "FX", "FX" };
    // The kit as a whole (kind 0) and kind 18 share the folder of kind 17, so both give "FX".
    if (inKind == 0 || inKind == 18)
        inKind = 17;
    // Out-of-range kinds also land on entry 17, so the result is never empty and can be used in a
    // path as it is.
    return inKind > 0 && inKind < 18 ? kFolders[inKind] : kFolders[17];
}

// Unlike the folder name, an unknown kind gives an empty string here, and so does kind 0.
juce::String GetDrumShortName (int inKind) { return inKind >= 0 && inKind < 18 ? kDrumShortNames[inKind] : juce::String(); }
juce::String GetInstrumentKindName (int inType) { return inType >= 0 && inType < 5 ? kInstrumentKindNames[inType] : juce::String(); }
} // namespace kit

namespace {
constexpr int kEditPatchMessage = kGuiMessage_EDIT_PATCH;
constexpr int kEditSampleInstrumentMessage = kGuiMessage_EDIT_SAMPLE_INSTRUMENT;
// The descriptions are the whole contract between drag source and drop target: mouseDrag sends one
// of them, and isInterestedInDragSource and itemDropped compare against the same constants.
const juce::String kDrumsDrag ("VEK_DRUMS");
const juce::String kKitDrag ("VEK_KIT");
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));

// Process-wide, shared by all buttons of all editors; there is no lock because this code runs on
// the message thread only.
int gMissingIconAlerts = 0;
bool gMissingIconReported = false; // the missing set is told about once

bool SoundDesignerMode (ZuGuiInterface* inGui)
{
    return inGui != nullptr && inGui->GetParameter (kParam_SoundDesignerMode) != 0.0f;
}

// Instrument attributes exist only on VekPreset. The result is null for a null preset or one of
// another class, so callers test it before use.
VekPreset* AsVekPreset (CorvanePreset* inPreset) { return dynamic_cast<VekPreset*> (inPreset); }

// A stored name comes from a project file, possibly written on another
// system: either separator is accepted, and a name that would lead out of
// the Icons folder finds nothing.
juce::File IconFile (const juce::File& inFolder, juce::String inName, const juce::String& inSuffix)
{
    // Separators are unified first, so the checks below need to know only the forward slash:
    // "\Acid\BD" becomes "/Acid/BD" and is refused as an absolute path.
    inName = inName.replaceCharacter ('\\', '/').trim();
    // The colon test covers drive letters such as "C:". A preset with no kit name yields "/BD",
    // which is refused here too, and the lookup moves on to the default set.
    if (inName.isEmpty() || inName.startsWithChar ('/') || inName.contains ("..") || inName.containsChar (':'))
        return {};
    const juce::File file = inFolder.getChildFile (inName + inSuffix);
    // The containment test works on the finished path, after the text checks above. A missing file
    // becomes an empty File, which Decode turns into an invalid image.
    return file.isAChildOf (inFolder) && file.existsAsFile() ? file : juce::File();
}

juce::Image Decode (const juce::File& inFile)
{
    // The image cache shares one decoded picture between the buttons that show the same file. The
    // empty File is caught first so that it never reaches the cache.
    return inFile == juce::File() ? juce::Image() : juce::ImageCache::getFromFile (inFile);
}

// Records a successful lookup. inDerived is true when the name was worked out from the kit instead
// of read from the preset; a name that was stored explicitly is therefore never overwritten.
void MarkFound (ZuGuiInterface* inGui, const juce::File& inFile, bool inDerived, VekPreset* ioPreset, int inInstrument,
                juce::Button* ioButton)
{
    // Written only when it changes: the host's threads read the preset's
    // attributes for parameter names, and a rewrite of the same text on
    // every icon load (three per button, each redraw of the kit) raced them.
    if (inDerived && ioPreset != nullptr)
    {
        const juce::String stored = GetStoredIconName (inFile);
        if (ioPreset->GetInstrumentAttribute (inInstrument, "Drum_icon") != stored)
            ioPreset->SetInstrumentAttribute (inInstrument, "Drum_icon", stored, false);
    }
    // The full path is of use only to sound designers; in normal mode the button keeps the tooltip
    // it has.
    if (ioButton != nullptr && SoundDesignerMode (inGui))
        ioButton->setTooltip (inFile.getFullPathName());
}
} // namespace

juce::File GetDrumIconFolder()
{
    // The folder finder is not created here: before it exists the result is an empty File, and
    // callers take that to mean there are no icons to look for.
    auto* folders = CorvaneFindFolder::GetInstanceIfExists();
    return folders != nullptr ? folders->GetResourcesFolder().getChildFile ("Icons") : juce::File();
}

juce::String GetStoredIconName (const juce::File& inIconFile)
{
    juce::String relative = inIconFile.getRelativePathFrom (GetDrumIconFolder());
    // Cutting at the last underscore removes the size suffix and the extension together but keeps
    // underscores in the kit name: "My_Kit/BD_224x125.png" gives "My_Kit/BD". A name without an
    // underscore is returned whole, extension included.
    const int cut = relative.toLowerCase().lastIndexOfChar ('_');
    return cut >= 0 ? relative.substring (0, cut) : relative;
}

int GetMissingIconAlertCount() { return gMissingIconAlerts; }

juce::Image MakeFallbackDrumIcon (int inKind, bool inSmall)
{
    // The same sizes as the icon files, so a drawn picture takes the place of a loaded one without
    // a change of layout.
    const int w = inSmall ? 32 : 224, h = inSmall ? 32 : 125;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h)).reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::kitPadTopColourId), 0.0f, 0.0f, PaletteColour (Palette::kitPadBottomColourId), 0.0f,
                                             static_cast<float> (h), false));
    g.fillRoundedRectangle (area, inSmall ? 4.0f : 10.0f);
    g.setColour (PaletteColour (Palette::skinColourId));
    g.drawRoundedRectangle (area, inSmall ? 4.0f : 10.0f, inSmall ? 1.0f : 2.0f);
    g.setColour (PaletteColour (Palette::textColourId));
    g.setFont (juce::Font (inSmall ? 12.0f : 48.0f, juce::Font::bold));
    // Kind 0 would read "FX" through the folder table, so it gets its own text below.
    juce::String text = kit::GetDrumIconFolderName (inKind);
    if (inKind == 0)
        text = "KIT";
    g.drawFittedText (text, image.getBounds(), juce::Justification::centred, 1, 0.6f);
    return image;
}

// Tries the candidates in order and returns the first that decodes: the stored or kit name in the
// wanted size, for small icons the same name in the large size, then the default set. ioButton may
// be null and only receives the tooltip.
juce::Image LoadDrumIconImage (ZuGuiInterface* inGui, int inKind, int inInstrument, CorvanePreset* inPreset, bool inSmall,
                               juce::Button* ioButton)
{
    if (inKind == 0 || inKind == 18)
        inKind = 17;
    const juce::String shortName = kit::GetDrumIconFolderName (inKind);
    const juce::String suffix = inSmall ? "_32x32.png" : "_224x125.png";
    const juce::String separator = juce::File::getSeparatorString();
    const juce::File folder = GetDrumIconFolder();
    VekPreset* preset = AsVekPreset (inPreset);

    // Read from the base preset, so it works for presets that are not a VekPreset as well.
    const juce::String edition = inPreset != nullptr ? inPreset->GetAttribute ("ZelkoByGenreVersion") : juce::String();
    juce::String name = preset != nullptr ? preset->GetInstrumentAttribute (inInstrument, "Drum_icon") : juce::String();
    bool derived = false;
    // The "Kit" attribute wins over the preset's own name.
    auto kitName = [inPreset] {
        if (inPreset == nullptr)
            return juce::String();
        const juce::String kitAttribute = inPreset->GetAttribute ("Kit");
        return kitAttribute.isNotEmpty() ? kitAttribute : inPreset->GetName();
    };
    // A stored name containing "default" counts as no choice. MarkFound stores such a name when
    // only the default set had a picture, so the kit's own icon is looked for again on the next
    // load.
    if (name.isEmpty() || name.contains ("default"))
    {
        derived = true;
        name = kitName() + separator + shortName;
    }
    // These two editions use the default set first, even over an explicitly stored name. The
    // derived flag stays as it was, so that stored name remains in the preset.
    if (edition == "RASK" || edition == "NUVO")
        name = "default" + separator + shortName;

    if (folder != juce::File())
    {
        juce::File file = IconFile (folder, name, suffix);
        juce::Image image = Decode (file);
        if (image.isValid())
        {
            MarkFound (inGui, file, derived, preset, inInstrument, ioButton);
            return image;
        }
        // The name is worked out afresh here because the edition rule above may have replaced it
        // with the default one.
        if (inSmall)
        {
            // The kit may only come with its large picture: scaled into the icon.
            name = preset != nullptr ? preset->GetInstrumentAttribute (inInstrument, "Drum_icon") : juce::String();
            if (name.isEmpty() || name.contains ("default"))
            {
                derived = true;
                // The kit's folder holds one picture per drum: "Acid/BD", never "Acid".
                name = kitName() + separator + shortName;
            }
            file = IconFile (folder, name, "_224x125.png");
            image = Decode (file);
            if (image.isValid())
            {
                MarkFound (inGui, file, derived, preset, inInstrument, ioButton);
                return image;
            }
        }
        // Last resort before the drawn picture. With kind 1 and a small icon this looks for
        // "default/BD_32x32.png".
        file = IconFile (folder, "default" + separator + shortName, suffix);
        image = Decode (file);
        if (image.isValid())
        {
            MarkFound (inGui, file, derived, preset, inInstrument, ioButton);
            return image;
        }
    }
    // One alert for the whole missing set, not one per icon. Without any
    // Icons folder no icon set is installed at all: the drawn pictures are
    // the icons then, and there is nothing to report.
    if (! gMissingIconReported && folder.isDirectory())
    {
        // Set before the alert is shown, so that icons loaded while it is open cannot raise a
        // second one.
        gMissingIconReported = true;
        ++gMissingIconAlerts;
        ShowAlertOk (0, "Error", "Can not find ressource files, please reinstall the application");
    }
    // An invalid image tells the caller to draw MakeFallbackDrumIcon.
    return {};
}

//==============================================================================
DrumSetButton::DrumSetButton (ZuGuiInterface* inGui, int inInstrument, const juce::String& inName, CorvanePreset* inPreset,
                              bool inRescaleImages, float inHitTestAlphaThreshold, bool inFollowNotes)
    : juce::ImageButton (inName),
      gui (inGui),
      instrument (static_cast<uint8_t> (inInstrument)),
      preset (inPreset),
      rescaleImages (inRescaleImages),
      hitTestAlphaThreshold (inHitTestAlphaThreshold),
      followNotes (inFollowNotes)
{
    setWantsKeyboardFocus (false);
    // Instrument 3 listens to note 63. The gui is borrowed and used again in the destructor, so it
    // has to outlive the button.
    if (followNotes && gui != nullptr)
        if (auto* midi = gui->GetMidiManager())
            midi->AddNoteListener (this, kFirstPadNote + instrument);
}

DrumSetButton::~DrumSetButton()
{
    // Takes back the registration under the current instrument's note, which is why SetInstrument
    // has to move it whenever the number changes.
    if (followNotes && gui != nullptr)
        if (auto* midi = gui->GetMidiManager())
            midi->RemoveNoteListener (this, kFirstPadNote + instrument);
}

void DrumSetButton::SetInstrument (int inInstrument)
{
    if (followNotes && gui != nullptr && inInstrument != instrument)
        if (auto* midi = gui->GetMidiManager())
        {
            // The old note is removed while the instrument member still holds the old number;
            // assigning the member first would leave the old registration behind.
            midi->RemoveNoteListener (this, kFirstPadNote + instrument);
            midi->AddNoteListener (this, kFirstPadNote + inInstrument);
        }
    instrument = static_cast<uint8_t> (inInstrument);
}

void DrumSetButton::SetDrumKind (int inKind, float inOpacity)
{
    // The gui's current preset takes precedence over the one given to the constructor or
    // SetPreset, so the icon comes from the preset now loaded.
    if (gui != nullptr && gui->GetCurrentPreset() != preset)
        preset = gui->GetCurrentPreset();
    kind = inKind;
    juce::Image image = LoadDrumIconImage (gui, kind, instrument, preset, false, this);
    // Remembered apart from the image, since the picture is valid either way once the fallback is
    // drawn.
    showingFallback = ! image.isValid();
    if (showingFallback)
        image = MakeFallbackDrumIcon (kind, false);
    setSize (image.getWidth(), image.getHeight());
    // One image serves the normal, over and down states, which differ only in the overlay colour.
    // inOpacity applies to the normal state alone, so a dimmed pad shows at full strength under
    // the mouse.
    setImages (true, rescaleImages, true, image, inOpacity, juce::Colours::transparentBlack, image, 1.0f,
               PaletteColour (Palette::lightInkColourId).withAlpha (0.2f), image, 1.0f, PaletteColour (Palette::lightInkColourId).withAlpha (0.4f), hitTestAlphaThreshold);
    repaint();
}

void DrumSetButton::mouseDown (const juce::MouseEvent& e)
{
    // For the designer's right click the base class is not told of the press, so opening the menu
    // does not put the button into its pressed state.
    if (! (SoundDesignerMode (gui) && e.mods.isRightButtonDown()))
    {
        juce::ImageButton::mouseDown (e);
        return;
    }
    juce::PopupMenu menu;
    menu.addItem (1, "Edit Patch");
    menu.addItem (2, "Set Icon");
    menu.addItem (3, "Unset Icon");
    menu.addItem (4, "Edit Sample Instrument");
    // The menu returns at once and answers later, when the button may already be deleted; the safe
    // pointer then turns the choice into nothing.
    juce::Component::SafePointer<DrumSetButton> alive (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [alive] (int inChoice) {
        if (alive != nullptr)
            alive->ApplyMenuChoice (inChoice);
    });
}

// Choices outside 1 to 4 do nothing, which covers the 0 that JUCE reports for a menu closed
// without a choice.
void DrumSetButton::ApplyMenuChoice (int inChoice)
{
    VekPreset* vekPreset = AsVekPreset (preset);
    if (inChoice == 1)
        section::Post (gui, kEditPatchMessage, { instrument }, false);
    else if (inChoice == 4)
        section::Post (gui, kEditSampleInstrumentMessage, { instrument }, false);
    else if (inChoice == 3 && vekPreset != nullptr)
    {
        // The values are copied into a list first, so removing them does not disturb what is being
        // walked.
        juce::StringArray values;
        vekPreset->GetInstrumentAttributeValues (instrument, "Drum_icon", values);
        for (const auto& value : values)
            vekPreset->RemoveInstrumentAttribute (instrument, "Drum_icon", value, true);
    }
    else if (inChoice == 2)
    {
        // The answer arrives through a callback, so the button is again held by a safe pointer and
        // not by a raw this.
        juce::Component::SafePointer<DrumSetButton> alive (this);
        GetDialogService().ChooseFile ("PleaseChoose icon file", juce::File(), juce::String(), false,
                              [alive] (const juce::File& chosen) {
                                  if (alive == nullptr)
                                      return;
                                  // An empty File means no choice was made; the stored icon stays
                                  // as it is.
                                  if (chosen == juce::File())
                                      return;
                                  // The preset and instrument are read when the file arrives, so
                                  // they are the button's current ones, not those from when the
                                  // dialog opened. The name is stored without its size suffix, so
                                  // one choice serves both icon sizes.
                                  if (auto* target = AsVekPreset (alive->preset))
                                      target->SetInstrumentAttribute (alive->instrument, "Drum_icon", GetStoredIconName (chosen), false);
                              });
    }
}

void DrumSetButton::mouseUp (const juce::MouseEvent& e)
{
    // The base class goes first, so click handlers run before the release message is posted.
    juce::ImageButton::mouseUp (e);
    if (selectOnClick)
        section::Post (gui, kGuiMessage_PAD_RELEASE, { instrument }, true);
}

void DrumSetButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    // A toggled button is painted as pressed; this is how OnNote makes the pad light up.
    juce::ImageButton::paintButton (g, inOver, inDown || getToggleState());
}

void DrumSetButton::OnNote (int inNote, bool inOn)
{
    if (followNotes && inNote - kFirstPadNote == instrument)
        setToggleState (inOn, juce::dontSendNotification);
}

//==============================================================================
DrumSetIcon::DrumSetIcon (ZuGuiInterface* inGui, int inInstrument, const juce::String& inName, int inGeneratorType,
                          int inKind, VekDrumsDroppedListener* inListener, float inHitTestAlphaThreshold, bool inFollowNotes)
    : juce::ImageButton (inName),
      gui (inGui),
      instrument (static_cast<uint8_t> (inInstrument)),
      generatorType (inGeneratorType),
      kind (inKind),
      hitTestAlphaThreshold (inHitTestAlphaThreshold),
      listener (inListener),
      followNotes (inFollowNotes)
{
    // In sound-designer mode a successful icon load replaces this text with the file's path.
    setTooltip (inName);
    setWantsKeyboardFocus (false);
    if (followNotes && gui != nullptr)
        if (auto* midi = gui->GetMidiManager())
            midi->AddNoteListener (this, kFirstPadNote + instrument);
}

DrumSetIcon::~DrumSetIcon()
{
    if (followNotes && gui != nullptr)
        if (auto* midi = gui->GetMidiManager())
            midi->RemoveNoteListener (this, kFirstPadNote + instrument);
}

void DrumSetIcon::SetPreset (CorvanePreset* inPreset)
{
    const bool same = inPreset == preset;
    preset = inPreset;
    if (same)
        UpdateIcon (kind, 1.0f);
}

void DrumSetIcon::UpdateIcon (int inKind, float inOpacity)
{
    kind = inKind;
    juce::Image image = LoadDrumIconImage (gui, kind, instrument, preset, true, this);
    // As in the large button, an invalid result switches to the drawn picture, here in the 32 x 32
    // size.
    showingFallback = ! image.isValid();
    if (showingFallback)
        image = MakeFallbackDrumIcon (kind, true);
    // The resting size is fixed whatever the picture measures, and AdjustHoverSize relies on
    // exactly this width. The images are set without resizing the button but with rescaling, so
    // they follow it when it grows under the mouse.
    setSize (32, 32);
    setImages (false, true, true, image, inOpacity, juce::Colours::transparentBlack, image, 1.0f, kOrange.withAlpha (0.2f),
               image, 1.0f, PaletteColour (Palette::lightInkColourId).withAlpha (0.4f), hitTestAlphaThreshold);
    repaint();
}

void DrumSetIcon::mouseDown (const juce::MouseEvent& e)
{
    // Clears what an earlier drag left behind before the new press is handled.
    dragMode = 0;
    dragging = false;
    juce::ImageButton::mouseDown (e);
}

void DrumSetIcon::mouseDrag (const juce::MouseEvent& e)
{
    juce::ImageButton::mouseDrag (e);
    if (! isEnabled() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    // Refreshed on every drag event, before the early return, so that modifier keys pressed or
    // released during the drag still count: the drop target reads this value from the source when
    // the drop happens.
    dragMode = GetDragModeFromModifiers (e);
    if (dragging)
        return;
    // Guards the start: mouse movement sends many drag events, but the container and the listener
    // hear of one drag only once.
    dragging = true;
    // Needs a DragAndDropContainer among the parents; without one no drag starts, though the
    // listener is still told. The empty image lets JUCE use a snapshot of the icon.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (kind == 0 ? kKitDrag : kDrumsDrag, this, juce::ScaledImage(), true);
    if (listener != nullptr)
        listener->DragStarted (kind != 0);
}

void DrumSetIcon::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before the base class runs, so click handlers already see IsDragging() as false.
    dragging = false;
    juce::ImageButton::mouseUp (e);
    if (selectOnClick)
        section::Post (gui, kGuiMessage_PAD_RELEASE, { instrument }, true);
}

void DrumSetIcon::mouseDoubleClick (const juce::MouseEvent&)
{
    // Only plain icons react to a double click; drop targets ignore it even with a listener.
    if (IsDropTarget() || listener == nullptr)
        return;
    if (kind == 0)
        listener->KitDoubleClicked();
    else
        listener->InstrumentDoubleClicked (instrument);
}

// Grows the icon by one pixel on each side around a fixed centre: at x = 10 it goes to x = 9 with
// width 34, and back. The width test makes repeated calls harmless, since a 34 pixel icon does not
// grow again, and other widths are left alone.
void DrumSetIcon::AdjustHoverSize (bool inOver)
{
    if (inOver && getWidth() == 32)
        setBounds (getX() - 1, getY() - 1, 34, 34);
    else if (! inOver && getWidth() == 34)
        setBounds (getX() + 1, getY() + 1, 32, 32);
}

void DrumSetIcon::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    AdjustHoverSize (inOver);
    // The toggle state counts as pressed, as in DrumSetButton, so the icon lights while its note
    // sounds.
    juce::ImageButton::paintButton (g, inOver, inDown || getToggleState());
}

void DrumSetIcon::OnNote (int inNote, bool inOn)
{
    if (followNotes && inNote - kFirstPadNote == instrument)
        setToggleState (inOn, juce::dontSendNotification);
}

//==============================================================================
DrumSetIconDropTarget::DrumSetIconDropTarget (ZuGuiInterface* inGui, int inInstrument, const juce::String& inName,
                                              int inGeneratorType, int inKind, VekDrumsDroppedListener* inListener,
                                              bool inFollowNotes)
    : DrumSetIcon (inGui, inInstrument, inName, inGeneratorType, inKind, inListener, 0.0f, inFollowNotes)
{
}

bool DrumSetIconDropTarget::isInterestedInDragSource (const SourceDetails& inDetails)
{
    const juce::String description = inDetails.description.toString();
    // Instruments drop only on instrument slots and kits only on the kit icon (kind 0); drags with
    // another description are ignored.
    return (description == kDrumsDrag && kind != 0) || (description == kKitDrag && kind == 0);
}

void DrumSetIconDropTarget::itemDragEnter (const SourceDetails& inDetails)
{
    hovered = true;
    // Only instrument drags are reported, with the slot under the mouse; a kit drag just lights
    // the target.
    if (inDetails.description.toString() == kDrumsDrag && listener != nullptr)
        listener->DragEntered (true, instrument);
    repaint();
}

void DrumSetIconDropTarget::itemDragExit (const SourceDetails&)
{
    hovered = false;
    repaint();
}

void DrumSetIconDropTarget::itemDropped (const SourceDetails& inDetails)
{
    // The source has to be a DrumSetIcon, since its instrument number and drag mode are read from
    // it. The cast gives null for other components and for a source deleted during the drag.
    if (auto* source = dynamic_cast<DrumSetIcon*> (inDetails.sourceComponent.get()); source != nullptr && listener != nullptr)
    {
        const juce::String description = inDetails.description.toString();
        // The target comes first, then the source. A drop on the same slot is passed on like any
        // other, so the listener has to allow for equal numbers.
        if (description == kDrumsDrag)
            listener->InstrumentDropped (instrument, source->GetInstrument(), source->GetDragMode());
        else if (description == kKitDrag)
            listener->KitDropped();
    }
    // JUCE does not send itemDragExit after a drop, so the highlight has to be cleared here,
    // whether or not the drop was accepted.
    hovered = false;
    repaint();
}

void DrumSetIconDropTarget::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    DrumSetIcon::paintButton (g, inOver, inDown);
    if (hovered)
    {
        // Drawn after the icon and partly transparent, so the picture stays visible under the
        // highlight.
        g.setColour (kOrange.withAlpha (0.4f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
}

} // namespace CORVANE_ZELKO_NUVO

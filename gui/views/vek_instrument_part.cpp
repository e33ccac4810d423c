/*
 * Shows one slot's category, name and type, with the controls that suit the type, and starts the
 * loading of sound files into sample layers. SetInstrument rebuilds the display: it hides the
 * type-specific parts, then fills and shows those the generator type needs. Edits of category and
 * name go into the preset as attributes, while type and drum kind go to parameters through the gui
 * interface. Showing a stored category uses the same combo box callback as a user's choice, so
 * settingCategory marks those updates as no edit. A file load is only posted as a message; a timer
 * then watches until the layer reports the new file.
 */
#include "gui/views/vek_instrument_part.h"

#include "gui/editor/vek_section_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_assignable_knob.h"
#include "gui/views/vek_kit_pads.h"
#include "gui/views/vek_physical_model_part.h"
#include "gui/views/vek_sample_layer.h"
#include "services/sample_file_check.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/program_section.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace CORVANE_ZELKO_NUVO {

namespace {
// These serve both as item ids of the type box and as values of the generator kind parameter, so
// no conversion is needed between the two. kSample must match kSampleType in
// vek_instrument_edit_view.cpp.
constexpr int kAnalog = 1, kPhysicalModel = 2, kSample = 3;
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));

} // namespace

VekInstrumentPart::VekInstrumentPart (ZuGuiInterface* inGui, CorvanePreset* inPreset, VekPresetChunkManager* inChunkManager,
                                      VekPresetFilterManager* inFilterManager, VekPresetFilterManager*)
    : gui (inGui), preset (inPreset), filterManager (inFilterManager), chunkManager (inChunkManager)
{
    setName ("VekInstrumentPart");
    // This part covers the whole edit view, so it lets clicks on its empty areas through while its
    // child controls still receive theirs.
    setInterceptsMouseClicks (false, true);
    typeBox.addItem ("Analog", kAnalog);
    typeBox.addItem ("Physical Model", kPhysicalModel);
    typeBox.addItem ("Sample", kSample);
    typeBox.addListener (this);
    addChildComponent (typeBox);
    // The mode is read once here for the type box, whereas SetInstrument reads it again for the
    // physical model controls.
    typeBox.setVisible (gui->GetParameter (kParam_SoundDesignerMode) != 0.0f);
    drumBox.addListener (this);
    addAndMakeVisible (drumBox);
    nameLabel.setFont (CurrentSkinFont (14.0f));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setColour (juce::Label::textColourId, CurrentSkinColour());
    // A single click does nothing, a double click opens the label, and losing the focus keeps the
    // typed text.
    nameLabel.setEditable (false, true, false);
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);
    categoryEditor.setText ("New Instr", false);
    categoryEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    categoryEditor.setColour (juce::TextEditor::textColourId, CurrentSkinColour());
    categoryEditor.addListener (this);
    // Hidden at first: it takes the drum box's place only while the user types a new category.
    addChildComponent (categoryEditor);
    // All six layers exist from the start, whatever the type, so that SetCommands, SetPreset and
    // SelectLayer can use them without a null check.
    for (int k = 0; k < 6; ++k)
    {
        auto& layer = layers[static_cast<size_t> (k)];
        layer = std::make_unique<VekLayerPart> (gui, instrument, k, this, filterManager, chunkManager);
        addChildComponent (*layer);
    }
    physicalPart = std::make_unique<VekPhysicalPart> (gui, filterManager);
    addChildComponent (*physicalPart);
    analogPart = std::make_unique<VekAnalogPart> (gui, instrument, preset, chunkManager, filterManager);
    addChildComponent (*analogPart);
    FillDrumBox();
}

VekInstrumentPart::~VekInstrumentPart()
{
    // Stopped first so that timerCallback cannot run on a part that is being taken down.
    stopTimer();
    typeBox.removeListener (this);
    drumBox.removeListener (this);
    nameLabel.removeListener (this);
    categoryEditor.removeListener (this);
}

// Looks up what the slot in view holds in a layer. The path is handed out as well as the file, so
// that a caller can tell an empty layer (no path) from one whose file has gone. Without commands
// the lookup runs with a null program section.
juce::File VekInstrumentPart::LayerFile (int inLayer, juce::String* outPath) const
{
    const VekLayerSample sample = ReadLayerSample (commands != nullptr ? commands->GetProgramSection() : nullptr, chunkManager, instrument, inLayer);
    if (outPath != nullptr)
        *outPath = sample.path;
    return sample.file;
}

void VekInstrumentPart::SetCommands (VekUIEventManager* inCommands)
{
    commands = inCommands;
    for (auto& layer : layers)
        layer->SetCommands (inCommands);
    analogPart->SetCommands (inCommands);
}

// Returns an empty string if the preset is null or not a VekPreset; SetInstrument treats an empty
// name as "none stored".
juce::String VekInstrumentPart::InstrumentAttribute (const juce::String& inKey) const
{
    auto* vekPreset = dynamic_cast<VekPreset*> (preset);
    return vekPreset != nullptr ? vekPreset->GetInstrumentAttribute (instrument, inKey) : juce::String();
}

void VekInstrumentPart::SetInstrumentAttribute (const juce::String& inKey, const juce::String& inValue)
{
    if (auto* vekPreset = dynamic_cast<VekPreset*> (preset))
        vekPreset->SetInstrumentAttribute (instrument, inKey, inValue, true);
}

// Rebuilds the category list, sorted and without blanks or repeats; case is ignored, so "Kick" and
// "kick" become one entry. The text shown is saved and put back silently, because clear would lose
// it.
void VekInstrumentPart::FillDrumBox()
{
    juce::StringArray values;
    if (filterManager != nullptr)
        filterManager->GetAttributeValues ("Drum", values);
    values.removeEmptyStrings();
    values.removeDuplicates (true);
    values.sortNatural();
    const juce::String shown = drumBox.getText();
    drumBox.clear (juce::dontSendNotification);
    for (int i = 0; i < values.size(); ++i)
        drumBox.addItem (values[i], i + 1);
    drumBox.addSeparator();
    // "New Instrument" must have the highest id. Separators do not count in getNumItems, so with 5
    // categories its id and the item count are both 6, which is how comboBoxChanged recognises it.
    drumBox.addItem ("New Instrument", values.size() + 1);
    drumBox.setText (shown, juce::dontSendNotification);
}

void VekInstrumentPart::SetPreset (CorvanePreset* inPreset)
{
    preset = inPreset;
    for (auto& layer : layers)
        layer->SetPreset (inPreset);
    physicalPart->SetPreset (inPreset);
    analogPart->SetPreset (inPreset);
    FillDrumBox();
}

// SetInstrument checks the layers each time a sample slot is shown. Remembering the path keeps the
// same alert from coming up again on each visit.
void VekInstrumentPart::ReportMissingFile (const juce::String& inPath)
{
    if (reportedMissing.contains (inPath))
        return;
    reportedMissing.add (inPath);
    ShowAlertOk (0, "Error", inPath + "\nReason: file does not exists");
}

// Refreshes the whole part for a slot. The caller passes type and category, while the name and the
// layer files are looked up here.
void VekInstrumentPart::SetInstrument (int inInstrument, int inGeneratorType, const juce::String& inCategory)
{
    instrument = static_cast<uint8_t> (juce::jlimit (0, 15, inInstrument));
    generatorType = inGeneratorType;
    // An unknown type shows as Analog in the box, but generatorType keeps the raw value. With 0,
    // none of the branches below match and the type-specific parts all stay hidden.
    typeBox.setSelectedId (inGeneratorType >= 1 && inGeneratorType <= typeBox.getNumItems() ? inGeneratorType : 1,
                           juce::dontSendNotification);
    {
        // Showing the stored category is no edit of it.
        const juce::ScopedValueSetter<bool> showing (settingCategory, true);
        // The notification must be synchronous: comboBoxChanged then runs while settingCategory is
        // still true and returns without writing the attribute.
        drumBox.setText (inCategory, juce::sendNotificationSync);
    }
    juce::String name = InstrumentAttribute ("Drum_name");
    if (name.isEmpty())
        name = (preset != nullptr ? preset->GetName() : juce::String()) + " " + drumBox.getText();
    nameLabel.setText (name, juce::dontSendNotification);

    for (auto& layer : layers)
        layer->setVisible (false);
    physicalPart->setVisible (false);
    analogPart->setVisible (false);
    if (generatorType == kSample)
    {
        analogPart->SetInstrument (instrument);
        analogPart->setVisible (true);
        for (int k = 0; k < 6; ++k)
        {
            juce::String path;
            const juce::File file = LayerFile (k, &path);
            // An empty path is just an unused layer; only a stored path with no file behind it is
            // reported.
            if (path.isNotEmpty() && ! file.existsAsFile())
                ReportMissingFile (path);
            layers[static_cast<size_t> (k)]->SetSample (file, instrument, k);
        }
        // A sample instrument always shows its current layer.
        layers[currentLayer]->setVisible (true);
    }
    else if (generatorType == kPhysicalModel)
    {
        physicalPart->SetInstrument (instrument);
        physicalPart->SetPreset (preset);
        analogPart->SetInstrument (instrument);
        analogPart->setVisible (true);
        physicalPart->setVisible (gui->GetParameter (kParam_SoundDesignerMode) != 0.0f);
    }
    else if (generatorType == kAnalog)
    {
        analogPart->SetInstrument (instrument);
        analogPart->setVisible (true);
    }
    if (auto* parent = getParentComponent())
        parent->repaint();
}

// Clamped to 0 to 5 because the number indexes layers. The old layer is hidden before currentLayer
// changes, and the new one reads its file afresh.
void VekInstrumentPart::SelectLayer (int inLayer)
{
    inLayer = juce::jlimit (0, 5, inLayer);
    layers[currentLayer]->setVisible (false);
    currentLayer = static_cast<uint8_t> (inLayer);
    layers[currentLayer]->SetSample (LayerFile (currentLayer), instrument, currentLayer);
    layers[currentLayer]->setVisible (true);
}

// Checks that the file exists, then that its name fits WAV or AIFF, then its content. Only the
// last check writes outReason, so a missing file or "kick.mp3" returns false and leaves the
// caller's string untouched.
bool VekInstrumentPart::IsLoadableSoundFile (const juce::File& inFile, juce::String* outReason)
{
    if (! inFile.existsAsFile())
        return false;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    if (! wav.canHandleFile (inFile) && ! aiff.canHandleFile (inFile))
        return false;
    // Named like a sound is not enough: a damaged file would leave the pad silent.
    const juce::String reason = GetSampleFileRefusal (inFile);
    if (outReason != nullptr)
        *outReason = reason;
    return reason.isEmpty();
}

void VekInstrumentPart::RefuseFile (const juce::File& inFile, const juce::String& inReason)
{
    ShowAlertOk (0, kSampleFileRefusedTitle, DescribeRefusedSampleFile (inFile, inReason));
}

// Loads a file into the current layer of the slot in view. True means that the request was posted,
// not that the sample has arrived.
bool VekInstrumentPart::LoadLayerFile (const juce::File& inFile)
{
    juce::String reason;
    if (! IsLoadableSoundFile (inFile, &reason))
    {
        RefuseFile (inFile, reason);
        return false;
    }
    // The message is handed over by PostGuiMessage and not deleted here, so its integers must be
    // set before that call.
    auto* message = new ZuGuiMessageWithFile (0, 4, inFile.getFullPathName());
    message->SetInt (0, instrument);
    message->SetInt (1, currentLayer);
    message->SetInt (2, generatorType != kSample ? 1 : 0);
    message->SetInt (3, 1);
    gui->PostGuiMessage (kGuiMessage_LOAD_SAMPLE, message, false);
    // The layer shows the new file at once, ahead of the load; WatchLoad refreshes it when the
    // program holds the file.
    layers[currentLayer]->SetSample (inFile, instrument, currentLayer);
    layers[currentLayer]->setVisible (true);
    WatchLoad (currentLayer, inFile);
    return true;
}

// There is one watch at a time: a new load replaces the layer and file waited for and starts the
// count again.
void VekInstrumentPart::WatchLoad (int inLayer, const juce::File& inFile)
{
    pendingLayer = inLayer;
    pendingFile = inFile;
    pendingTicks = 0;
    startTimer (100);
}

void VekInstrumentPart::timerCallback()
{
    const juce::File file = LayerFile (pendingLayer);
    const bool arrived = file == pendingFile;
    // Misses are counted at 100 ms steps, and the 101st ends the wait after about ten seconds. An
    // arrival ends it at once, without counting.
    if (arrived || ++pendingTicks > 100)
    {
        stopTimer();
        // If the user has moved to another layer meanwhile, nothing is redrawn here; SelectLayer
        // reads the file when that layer is shown again.
        if (arrived && pendingLayer == currentLayer)
            layers[currentLayer]->SetSample (file, instrument, currentLayer);
        pendingLayer = -1;
    }
}

void VekInstrumentPart::comboBoxChanged (juce::ComboBox* inBox)
{
    if (inBox == &typeBox)
    {
        const int type = typeBox.getSelectedId();
        if (type <= 0)
            return;
        // The parameter is written first, then the part is rebuilt directly with the new type, so
        // the matching controls appear at once.
        gui->SetValue (kParam_FirstGeneratorKind + instrument, static_cast<float> (type));
        SetInstrument (instrument, type, InstrumentAttribute ("Drum"));
        return;
    }
    if (inBox != &drumBox || settingCategory)
        return;
    const int id = drumBox.getSelectedId();
    // The last id is "New Instrument". It is no category, so nothing is stored yet and the text
    // editor takes the box's place. Text that matches no item has id 0 and goes on below.
    if (id == drumBox.getNumItems() && id > 0)
    {
        drumBox.setVisible (false);
        categoryEditor.setText ("New Instr", false);
        // Made visible before it asks for the focus, since a hidden component cannot take the
        // keyboard.
        categoryEditor.setVisible (true);
        categoryEditor.grabKeyboardFocus();
        categoryEditor.selectAll();
        return;
    }
    const juce::String text = drumBox.getText();
    if (text.isEmpty())
        return;
    SetInstrumentAttribute ("Drum", text);
    // Kinds 0 to 17 have built-in names. A category that matches none of them exactly, case
    // included, gets 18.
    int kind = 18;
    for (int k = 0; k <= 17; ++k)
        if (GetDrumCategoryName (k) == text)
        {
            kind = k;
            break;
        }
    gui->SetValue (kParam_FirstDrumKind + instrument, static_cast<float> (kind));
}

// Clearing the name stores an empty text, and SetInstrument then builds the name from preset and
// category again.
void VekInstrumentPart::labelTextChanged (juce::Label* inLabel)
{
    if (inLabel == &nameLabel)
        SetInstrumentAttribute ("Drum_name", nameLabel.getText());
}

void VekInstrumentPart::textEditorReturnKeyPressed (juce::TextEditor& inEditor)
{
    if (&inEditor != &categoryEditor || ! categoryEditor.isVisible())
        return;
    const juce::String text = categoryEditor.getText().trim();
    // Hidden before anything else: hiding takes the focus away, and CloseCategoryEditor must then
    // find the editor invisible and return, or it would treat the entry as cancelled.
    categoryEditor.setVisible (false);
    SetInstrumentAttribute ("Drum", text);
    if (filterManager != nullptr && text.isNotEmpty())
    {
        filterManager->AddAttributeValue ("Drum", text);
        filterManager->RebuildList();
    }
    // The list is refilled before the text is set, so the new category can match an item. The
    // notification then lets comboBoxChanged set the drum kind; with an empty entry it returns
    // early and the kind stays.
    FillDrumBox();
    drumBox.setVisible (true);
    drumBox.setText (text, juce::sendNotificationSync);
}

// Drops the typed text and shows the stored category again. Escape and lost focus both end here,
// so only Return keeps a new category. The visibility test makes a second call, set off by the
// hiding itself, harmless.
void VekInstrumentPart::CloseCategoryEditor()
{
    if (! categoryEditor.isVisible())
        return;
    categoryEditor.setVisible (false);
    {
        const juce::ScopedValueSetter<bool> showing (settingCategory, true);
        drumBox.setText (InstrumentAttribute ("Drum"), juce::sendNotificationSync);
    }
    drumBox.setVisible (true);
}

void VekInstrumentPart::textEditorEscapeKeyPressed (juce::TextEditor& inEditor)
{
    if (&inEditor == &categoryEditor)
        CloseCategoryEditor();
}

void VekInstrumentPart::textEditorFocusLost (juce::TextEditor& inEditor)
{
    if (&inEditor == &categoryEditor)
        CloseCategoryEditor();
}

void VekInstrumentPart::paint (juce::Graphics& g)
{
    g.setColour (kOrange.withAlpha (0.6f));
    // Nine single pixels, at y 0, 2 and so on to 16, form a dotted line along the left edge of the
    // name label, which also starts at x 155.
    for (int y = 0; y <= 16; y += 2)
        g.fillRect (155, y, 1, 1);
}

void VekInstrumentPart::resized()
{
    const int w = getWidth(), h = getHeight();
    drumBox.setBounds (70, 4, 80, 15);
    categoryEditor.setBounds (72, 0, 80, 15);
    nameLabel.setBounds (155, 0, 140, 18);
    typeBox.setBounds (230, 297, 70, 15);
    physicalPart->setBounds (10, 162, w, 135);
    analogPart->setBounds (0, 312, w, juce::jmax (0, h - 167));
    // The six layers share one rectangle, which works because SelectLayer hides the old layer
    // before it shows the next. The lower limit of 0 avoids a negative width in a very narrow
    // view.
    for (auto& layer : layers)
        layer->setBounds (3, 152, juce::jmax (0, w - 3), 145);
}

} // namespace CORVANE_ZELKO_NUVO

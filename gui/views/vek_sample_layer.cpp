#include "gui/views/vek_sample_layer.h"

#include "engine/program/value_variant.h"
#include "gui/editor/vek_section_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/views/vek_instrument_part.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/sample_path_list.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kFirstZoneBlock = 1080;
constexpr int kZoneFirstLayerByte = 52;
constexpr int kDirectionByte = 17, kStartByte = 40, kEndByte = 44;
constexpr int kDirectionField = 4, kStartField = 8, kEndField = 9;
constexpr int kReversed = 2, kForward = 1;
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));

juce::Colour LabelColour()
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    return (lookAndFeel != nullptr ? lookAndFeel->greyColour : PaletteColour (Palette::greyColourId)).darker (0.5f);
}

float ReadFloatAt (const uint8_t* inBlock, int inOffset)
{
    float value = 0.0f;
    std::memcpy (&value, inBlock + inOffset, 4);
    return value;
}

float Fraction (float inPercent, float inFallback)
{
    return std::isfinite (inPercent) ? juce::jlimit (0.0f, 1.0f, inPercent * 0.01f) : inFallback;
}

// A small letter plate for the layer's switches, lit orange when on.
juce::Image LetterImage (const juce::String& inLetter, bool inOn, bool inOver)
{
    juce::Image image (juce::Image::ARGB, 17, 17, true);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat().reduced (1.0f);
    g.setColour (inOn ? kOrange.withAlpha (inOver ? 1.0f : 0.85f) : PaletteColour (Palette::kitKeyColourId).brighter (inOver ? 0.3f : 0.0f));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (inOn ? PaletteColour (Palette::darkInkColourId) : PaletteColour (Palette::textColourId));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawFittedText (inLetter, image.getBounds(), juce::Justification::centred, 1);
    return image;
}

std::unique_ptr<VekSwitchButton> MakeLetterSwitch (const juce::String& inName, const juce::String& inLetter)
{
    const juce::Image off = LetterImage (inLetter, false, false), offOver = LetterImage (inLetter, false, true);
    const juce::Image on = LetterImage (inLetter, true, false), onOver = LetterImage (inLetter, true, true);
    juce::Image disabled = off.createCopy();
    disabled.multiplyAllAlphas (0.4f);
    const juce::Image faces[8] = { off, offOver, on, disabled, on, onOver, off, disabled };
    auto button = std::make_unique<VekSwitchButton> (inName, faces);
    button->setSize (17, 17);
    return button;
}
} // namespace

VekLayerSample ReadLayerSample (ProgramImageSection* inPrograms, VekPresetChunkManager* inChunks, int inInstrument, int inLayer)
{
    VekLayerSample sample;
    if (inPrograms == nullptr || inChunks == nullptr || inInstrument < 0 || inInstrument > 15 || inLayer < 0 || inLayer > 5)
        return sample;
    const juce::ScopedLock lock (inChunks->GetProjectLock());
    const VekProgramPreset* program = inPrograms->GetProgramPreset (inInstrument + 1);
    if (program == nullptr)
        return sample;
    auto block = [program] (int inBlockId, int& outSize) -> const uint8_t* {
        const uint8_t* found = program->GetStoredBlock (inBlockId);
        outSize = found != nullptr ? program->GetStoredPlaceBytes (inBlockId) : 0;
        return found;
    };
    int size = 0;
    const uint8_t* zone = block (kFirstZoneBlock, size);
    const int at = kZoneFirstLayerByte + 2 * inLayer;
    if (zone == nullptr || size < at + 2)
        return sample;
    int16_t index = -1;
    std::memcpy (&index, zone + at, 2);
    if (index < 0 || index > 1023)
        return sample;
    sample.blockId = kFirstSampleBlockId + index;
    const SamplePathMap paths = inChunks->GetSamplePaths (inInstrument);
    if (const auto found = paths.find (sample.blockId); found != paths.end())
    {
        sample.path = found->second.path;
        if (juce::File::isAbsolutePath (sample.path))
            sample.file = juce::File (sample.path);
    }
    const uint8_t* record = block (sample.blockId, size);
    if (record != nullptr && size >= kEndByte + 4)
    {
        sample.reversed = record[kDirectionByte] == kReversed;
        sample.start = Fraction (ReadFloatAt (record, kStartByte), 0.0f);
        sample.end = Fraction (ReadFloatAt (record, kEndByte), 1.0f);
    }
    return sample;
}

//==============================================================================
VekClickableLabel::VekClickableLabel (ZuGuiInterface* inGui, VekPresetFilterManager*, const juce::String& inName,
                                      const juce::String& inText, int inInstrument, int inLayer)
    : juce::Label (inName, inText), gui (inGui), instrument (static_cast<uint8_t> (inInstrument)), layer (static_cast<uint8_t> (inLayer))
{
    setColour (juce::Label::textColourId, LabelColour());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

VekClickableLabel::~VekClickableLabel() { section::Post (gui, kGuiMessage_CLOSE_BROWSER, { instrument }, true); }

void VekClickableLabel::mouseEnter (const juce::MouseEvent&) { setColour (juce::Label::textColourId, PaletteColour (Palette::lightInkColourId)); }
void VekClickableLabel::mouseExit (const juce::MouseEvent&) { setColour (juce::Label::textColourId, LabelColour()); }

void VekClickableLabel::mouseUp (const juce::MouseEvent&)
{
    gui->SetValue (kParam_BrowserOpenMode, 0.0f, false);
    section::Post (gui, kGuiMessage_OPEN_BROWSER, { instrument, 3 }, false);
}

//==============================================================================
VekLayerPart::VekLayerPart (ZuGuiInterface* inGui, int inInstrument, int inLayer, VekInstrumentPart* inOwner,
                            VekPresetFilterManager* inFilterManager, VekPresetChunkManager* inChunkManager)
    : gui (inGui),
      instrument (static_cast<uint8_t> (inInstrument)),
      layer (static_cast<uint8_t> (inLayer)),
      owner (inOwner),
      filterManager (inFilterManager),
      chunkManager (inChunkManager)
{
    setName ("VekLayerPart" + juce::String (inLayer + 1));
    label = std::make_unique<VekClickableLabel> (gui, filterManager, "Sample_label", "Click to add a sample", instrument, layer);
    label->setFont (juce::Font (12.0f, juce::Font::bold));
    addAndMakeVisible (*label);
    reverseSwitch = MakeLetterSwitch ("Reverse_switch", "R");
    reverseSwitch->setClickingTogglesState (true);
    reverseSwitch->setTooltip ("Reverse");
    reverseSwitch->addListener (this);
    addAndMakeVisible (*reverseSwitch);
    removeSwitch = MakeLetterSwitch ("Remove_switch", "X");
    removeSwitch->setTooltip ("Remove sample");
    removeSwitch->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    removeSwitch->setEnabled (false);
    removeSwitch->addListener (this);
    addAndMakeVisible (*removeSwitch);
    waveform = std::make_unique<VekWaveformComponent>();
    waveform->AddListener (this);
    addAndMakeVisible (*waveform);
    int size = 0;
    const unsigned char* art = FindEmbeddedArt ("tb_click_knob", size);
    gainKnob = std::make_unique<VekMixerKnob> (gui, static_cast<int16_t> (LayerParameter (kParam_FirstLayerGain, instrument, layer)), art, size, -1, false);
    gainKnob->setName ("Gain_knob");
    gainKnob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    gainKnob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    addAndMakeVisible (*gainKnob);
}

VekLayerPart::~VekLayerPart()
{
    waveform->RemoveListener (this);
    reverseSwitch->removeListener (this);
    removeSwitch->removeListener (this);
}

VekLayerSample VekLayerPart::ReadSample() const
{
    return ReadLayerSample (commands != nullptr ? commands->GetProgramSection() : nullptr, chunkManager, instrument, layer);
}

void VekLayerPart::SetSample (const juce::File& inFile, int inInstrument, int inLayer)
{
    file = inFile;
    instrument = static_cast<uint8_t> (inInstrument);
    layer = static_cast<uint8_t> (inLayer);
    label->SetInstrument (instrument);
    const VekLayerSample sample = ReadSample();
    recordBlock = sample.blockId;
    const bool exists = file.existsAsFile();
    CorvanePreset* current = filterManager != nullptr ? filterManager->GetCurrentPreset() : preset;
    if (exists)
        label->setText (current != nullptr && current->GetAttribute ("Fact_User") == "Factory" ? "Factory Sample" : file.getFileName(),
                        juce::dontSendNotification);
    else
        label->setText ("Click to add a sample", juce::dontSendNotification);
    label->setTooltip (file.getFullPathName());
    removeSwitch->setEnabled (exists);

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (exists)
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        for (juce::AudioFormat* format : { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
            if (reader == nullptr)
                if (auto stream = file.createInputStream(); stream != nullptr)
                    reader.reset (format->createReaderFor (stream.release(), true));
    }
    const bool hasReader = reader != nullptr;
    waveform->SetReader (std::move (reader));
    if (hasReader)
        waveform->SetMarkers (sample.start, sample.start, sample.end, sample.end);
    resized();
    SetReversed (sample.reversed);
    reverseSwitch->setToggleState (sample.reversed, juce::dontSendNotification);
    gainKnob->SetParameterId (LayerParameter (kParam_FirstLayerGain, instrument, layer));
}

void VekLayerPart::SetReversed (bool inOn)
{
    waveform->SetReversed (inOn);
    repaint();
    const VekLayerSample sample = ReadSample();
    waveform->SetMarkers (sample.start, sample.start, sample.end, sample.end);
}

void VekLayerPart::WriteRecord (std::initializer_list<std::pair<int, float>> inFields)
{
    if (commands == nullptr || recordBlock < 0)
        return;
    bool written = false;
    for (const auto& [field, value] : inFields)
    {
        const ValueVariant variant = field == kDirectionField ? ValueVariant (static_cast<int64_t> (value)) : ValueVariant (value);
        written = commands->SetSampleInstrumentValue (VekUIEventManager::kSampleItem_SAMPLE, instrument, recordBlock, field, variant)
                  || written;
    }
    // The engine reads a sample's direction and played part when it opens
    // the sample: the layer goes on again with its record as now written.
    if (written && file.existsAsFile())
        if (SampleLayerEditor* layers = commands->GetSampleLayers())
            layers->AssignSample (instrument, layer, 3, file, false, true);
}

void VekLayerPart::buttonClicked (juce::Button* inButton)
{
    if (inButton == reverseSwitch.get())
    {
        const bool on = reverseSwitch->getToggleState();
        WriteRecord ({ { kDirectionField, static_cast<float> (on ? kReversed : kForward) } });
        SetReversed (on);
    }
    else if (inButton == removeSwitch.get())
    {
        label->setText ("No sample", juce::dontSendNotification);
        removeSwitch->setEnabled (false);
        waveform->SetReader (nullptr);
        file = juce::File();
        auto* message = new ZuGuiMessageWithFile (0, 4, {});
        message->SetInt (0, instrument);
        message->SetInt (1, layer);
        message->SetInt (2, 0);
        message->SetInt (3, 1);
        gui->PostGuiMessage (kGuiMessage_LOAD_SAMPLE, message, false);
        recordBlock = -1;
        repaint();
    }
}

void VekLayerPart::MarkersChanged (float inStart, float, float, float inEnd)
{
    // The record holds the points in percent of the sample.
    if (inStart != -1.0f && inEnd != -1.0f)
        WriteRecord ({ { kStartField, inStart * 100.0f }, { kEndField, inEnd * 100.0f } });
    else if (inStart != -1.0f)
        WriteRecord ({ { kStartField, inStart * 100.0f } });
    else if (inEnd != -1.0f)
        WriteRecord ({ { kEndField, inEnd * 100.0f } });
}

void VekLayerPart::MarkersReleased() { section::Post (gui, kGuiMessage_FIT_ENVELOPE, { instrument, layer }, false); }

void VekLayerPart::SoundFileDropped (const juce::String& inPath)
{
    auto* message = new ZuGuiMessageWithFile (0, 2, inPath);
    message->SetInt (0, instrument);
    message->SetInt (1, 1);
    gui->PostGuiMessage (kGuiMessage_INSTRUMENT_FILE, message, false);
}

void VekLayerPart::paint (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::textColourId));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("Layer " + juce::String (layer + 1), 0, 3, 60, 20, juce::Justification::centredLeft);
    g.drawText ("Gain", getWidth() - 58, 130, 40, 14, juce::Justification::centred);
}

void VekLayerPart::resized()
{
    const int w = getWidth();
    label->setBounds (190, 3, juce::jmax (0, w - 218), 20);
    reverseSwitch->setTopLeftPosition (300, 36);
    gainKnob->setTopLeftPosition (w - 53, 102);
    waveform->setBounds (0, 25, 290, 115);
    removeSwitch->setTopLeftPosition (336, 4);
}

} // namespace CORVANE_ZELKO_NUVO

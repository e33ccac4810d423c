/*
 * A side panel that loads a chosen sound file, shows its format, length, sample rate and bit
 * depth, and lets the user audition it through the host. A chosen file is opened only after a
 * short timer delay; if it can be read, it may start at once, depending on the toggles. Sound
 * comes either from the host's own file preview or from triggering the current instrument, and
 * only the first sets the flag that a second timer polls to move the progress bar and notice the
 * end. Widget changes are written to host parameters, and two custom widgets draw themselves from
 * embedded images.
 */
#include "gui/toolkit/sample_preview.h"

#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <sys/stat.h>

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Ids for the three independent timers that timerCallback tells apart: a delayed load, a repeating
// progress poll and a single repaint after stopping.
constexpr int kLoadTimer = 0, kProgressTimer = 1, kStoppedTimer = 2;
// Fixed once during static initialisation from the palette's default, so a colour changed later
// does not reach it.
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));

// Returns a null image when the name is unknown, so painting code must test isValid() first. The
// cache keeps decoded images, so repeated requests need not decode the same bytes again.
juce::Image Art (const char* inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

// Both branches give a height of 15, so the rows fit the layout even when the look and feel does
// not exist yet.
juce::Font LabelFont()
{
    auto* lf = VekLookAndFeel::GetInstance();
    return lf != nullptr ? lf->GetSkinFont().withHeight (15.0f) : juce::Font (15.0f);
}

// Why the file is not even opened (empty when it may be): the open of a
// FIFO named ".wav" would hold the message thread until a writer came, and
// a device need never answer. Stats only. A missing file may be opened: it
// fails at once.
juce::String DescribeUnopenedFile (const juce::File& inFile)
{
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target. When stat fails for any
    // reason the result is empty, and the attempt to open the file decides instead.
    if (inFile == juce::File() || stat (inFile.getFullPathName().toRawUTF8(), &info) != 0 || S_ISREG (info.st_mode))
        return {};
    const char* kind = S_ISDIR (info.st_mode)    ? "a folder"
                       : S_ISFIFO (info.st_mode) ? "a pipe"
                       : S_ISSOCK (info.st_mode) ? "a socket"
                                                 : "a device";
    return juce::String ("Not a regular file (") + kind + ")";
}

juce::Colour LabelColour() { return PaletteColour (Palette::skinColourId).withAlpha (0.7f); }
} // namespace

// --- widgets ---------------------------------------------------------------------------

AudioSamplePreviewGainSlider::AudioSamplePreviewGainSlider() : juce::Slider ("Gain"), strip (Art ("preview_gain_strip"))
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The strip's width is used for both sides, making a square knob; with no art the size is
    // zero.
    setSize (strip.getWidth(), strip.getWidth());
}

// Maps the value to one of 64 frames, 0 to 63, rounding down: with a maximum of 2.0, a value of
// 1.0 gives 31.5 and so frame 31. A maximum of zero is replaced by 1 to avoid dividing by zero.
int AudioSamplePreviewGainSlider::GetFrameIndex() const
{
    const double maximum = getMaximum() != 0.0 ? getMaximum() : 1.0;
    return juce::jlimit (0, 63, static_cast<int> (63.0 * getValue() / maximum));
}

void AudioSamplePreviewGainSlider::paint (juce::Graphics& g)
{
    if (! strip.isValid())
        return;
    // The strip holds its 64 frames stacked from top to bottom, so the frame index times this
    // height is the top of the one to copy.
    const int frameHeight = strip.getHeight() / 64;
    const int x = (getWidth() - strip.getWidth()) / 2, y = (getHeight() - frameHeight) / 2;
    const int sourceY = GetFrameIndex() * frameHeight;
    g.drawImage (strip, x, y, strip.getWidth(), frameHeight, 0, sourceY, strip.getWidth(), frameHeight);
    if (isMouseOver())
    {
        // The final true makes the image's alpha a mask for the current colour, so hovering tints
        // only the knob's own shape.
        g.setColour (PaletteColour (Palette::lightInkColourId).withAlpha (0.1f));
        g.drawImage (strip, x, y, strip.getWidth(), frameHeight, 0, sourceY, strip.getWidth(), frameHeight, true);
    }
}

AudioSamplePreviewPlayButton::AudioSamplePreviewPlayButton()
    : juce::Button ("Play"), offImage (Art ("preview_play_off")), offOverImage (Art ("preview_play_off_over")),
      onImage (Art ("preview_play_on")), onOverImage (Art ("preview_play_on_over")), frameImage (Art ("preview_play_frame"))
{
}

// Clamps to the range 0 to 1, which keeps the filled part drawn by paintButton inside the bar.
void AudioSamplePreviewPlayButton::SetProgress (double inProgress)
{
    progress = juce::jlimit (0.0, 1.0, inProgress);
    repaint();
}

void AudioSamplePreviewPlayButton::paintButton (juce::Graphics& g, bool inOver, bool)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (PaletteColour (Palette::backgroundColourId));
    g.fillRoundedRectangle (2.0f, 2.0f, static_cast<float> (w - 4), static_cast<float> (h - 4), 5.0f);
    auto centred = [&] (const juce::Image& image) {
        return juce::Point<int> ((w - image.getWidth()) / 2, (h - image.getHeight()) / 2);
    };
    if (frameImage.isValid())
    {
        const auto at = centred (frameImage);
        g.drawImageAt (frameImage, at.x, at.y);
        if (getToggleState())
        {
            // The frame is drawn a second time as a mask, which lays a translucent orange over its
            // shape while the button is on.
            g.setColour (kOrange.withAlpha (0.3f));
            g.drawImageAt (frameImage, at.x, at.y, true);
        }
    }
    const auto& image = getToggleState() ? (inOver ? onOverImage : onImage) : (inOver ? offOverImage : offImage);
    if (image.isValid())
    {
        const auto at = centred (image);
        g.drawImageAt (image, at.x, at.y);
    }
    // The bar is inset 10 pixels on each side and starts 14 above the bottom. On a 90 by 80 button
    // it is 70 wide at y 66, so a progress of 0.5 fills 35 pixels.
    const juce::Rectangle<float> bar (10.0f, static_cast<float> (h - 14), static_cast<float> (w - 20), 4.0f);
    g.setColour (LabelColour());
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.drawRoundedRectangle (bar, 3.0f, 1.0f);
    const auto done = bar.withWidth (static_cast<float> (progress) * bar.getWidth());
    if (done.getWidth() > 0.0f)
    {
        g.setColour (kOrange.withAlpha (0.3f));
        g.fillRoundedRectangle (done, 3.0f);
        g.setColour (PaletteColour (Palette::darkInkColourId));
        g.drawRoundedRectangle (done, 3.0f, 1.0f);
    }
}

// --- the panel ---------------------------------------------------------------------------

AudioSamplePreviewComponent::AudioSamplePreviewComponent (SamplePreviewHost* inHost, int inInitialInstrument) : host (inHost)
{
    // Without this call the format manager knows no formats and LoadFile could never get a reader.
    formats.registerBasicFormats();
    playButton.addListener (this);
    addAndMakeVisible (playButton);
    const char* captionTexts[4] = { "File Type:", "Duration:", "Sample Rate:", "Bitdepth:" };
    const char* valueNames[4] = { "Type", "Duration", "Sample Rate", "Bitdepth" };
    for (size_t r = 0; r < 4; ++r)
    {
        captions[r] = std::make_unique<juce::Label> (juce::String(), captionTexts[r]);
        values[r] = std::make_unique<juce::Label> (valueNames[r], juce::String());
        for (auto* label : { captions[r].get(), values[r].get() })
        {
            label->setFont (LabelFont());
            addAndMakeVisible (label);
        }
        captions[r]->setColour (juce::Label::textColourId, LabelColour());
    }
    volumeLabel.setFont (LabelFont());
    volumeLabel.setColour (juce::Label::textColourId, LabelColour());
    addAndMakeVisible (volumeLabel);

    gainSlider.setRange (0.0, 2.0, 0.0001);
    gainSlider.addListener (this);
    // The listener is already attached, so this synchronous change from 0 to 1 runs
    // sliderValueChanged and gives the host its starting gain of 0.5. The host pointer must
    // therefore be valid by now.
    gainSlider.setValue (1.0, juce::sendNotificationSync);
    addAndMakeVisible (gainSlider);
    for (auto* toggle : { &autoPreview, &inPatchPreview })
    {
        toggle->addListener (this);
        addAndMakeVisible (toggle);
    }
    // Item ids start at 1 because a combo box uses 0 for no selection; code that talks to the host
    // subtracts 1.
    for (int n = 1; n <= 16; ++n)
        instrumentBox.addItem ("Instrument " + juce::String (n), n);
    instrumentBox.setSelectedId (juce::jlimit (0, 15, inInitialInstrument) + 1, juce::dontSendNotification);
    instrumentBox.addListener (this);
    addAndMakeVisible (instrumentBox);
    UpdateLayerList (juce::jlimit (0, 15, inInitialInstrument));
    // Must follow UpdateLayerList, which rebuilds the items and selects layer 1. The zero-based
    // parameter becomes an id from 1 to 6: 2 selects layer 3, and 9 is held at layer 6.
    layerBox.setSelectedId (juce::jlimit (1, 6, static_cast<int> (host->GetParameter (kParam_SelectedLayer)) + 1), juce::dontSendNotification);
    layerBox.addListener (this);
    addAndMakeVisible (layerBox);
    // Comes last because it triggers resized(), which measures the captions' text and font set
    // above.
    setSize (100, 500);
}

AudioSamplePreviewComponent::~AudioSamplePreviewComponent()
{
    // Timers go first so that no callback touches the host or the widgets during teardown.
    stopTimer (kLoadTimer);
    stopTimer (kProgressTimer);
    stopTimer (kStoppedTimer);
    if (previewing)
    {
        host->StopPreview();
        // The engine lets go within a block or two; never wait longer than this.
        for (int waited = 0; waited < kStopWaitMs && host->IsPreviewPlaying(); waited += 20)
            juce::Thread::sleep (20);
    }
}

// Each new file restarts the 100 ms delay, so stepping quickly through a list loads only the last
// one. Passing the current file again does nothing, and the earlier play choice stays in force.
void AudioSamplePreviewComponent::SetFileToPreview (const juce::File& inFile, bool inPlayWhenLoaded)
{
    if (inFile == file)
        return;
    file = inFile;
    playWhenLoaded = inPlayWhenLoaded;
    startTimer (kLoadTimer, 100);
}

void AudioSamplePreviewComponent::ClearFile()
{
    if (previewing)
        StopPlaying();
    // Resetting the file also lets the same one be picked again, since SetFileToPreview ignores a
    // file equal to the current one.
    file = juce::File();
    loaded = false;
    playButton.SetProgress (0.0);
}

// Takes a zero-based instrument and rebuilds the layer items for it. Both boxes are changed
// without notification, so comboBoxChanged does not write parameters back to the host.
void AudioSamplePreviewComponent::UpdateLayerList (int inInstrument)
{
    instrumentBox.setSelectedId (inInstrument + 1, juce::dontSendNotification);
    host->FlushPendingSamples();
    layerBox.clear (juce::dontSendNotification);
    for (int n = 1; n <= 6; ++n)
    {
        // Layers 1 to 6 read the host's sample paths 56 to 61. Only the last part is shown:
        // "/a/b/kick.wav" appears as "kick.wav", while a path without a slash is shown whole.
        const auto path = host->GetSamplePath (inInstrument, 55 + n);
        const auto name = path.containsChar ('/') ? path.fromLastOccurrenceOf ("/", false, false) : path;
        layerBox.addItem ("Layer " + juce::String (n) + ": " + name, n);
    }
    layerBox.setSelectedId (1, juce::dontSendNotification);
}

// The tag and attribute names must match those in RestoreStateXml. The volume is stored as the
// slider value, 0 to 2, not as the halved host parameter.
std::unique_ptr<juce::XmlElement> AudioSamplePreviewComponent::CreateStateXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("PreviewSampleButtonState");
    element->setAttribute ("auto_play_state", autoPreview.getToggleState() ? 1 : 0);
    element->setAttribute ("inPatch_state", inPatchPreview.getToggleState() ? 1 : 0);
    element->setAttribute ("volume", gainSlider.getValue());
    return element;
}

void AudioSamplePreviewComponent::RestoreStateXml (const juce::XmlElement& inElement)
{
    if (! inElement.hasTagName ("PreviewSampleButtonState") || inElement.getNumAttributes() == 0)
        return;
    const bool autoOn = inElement.getBoolAttribute ("auto_play_state", false);
    const bool inPatchOn = inElement.getBoolAttribute ("inPatch_state", false);
    // The toggles are set silently, so buttonClicked does not run: the parameters are written by
    // hand here, and no sample is loaded into the instrument.
    autoPreview.setToggleState (autoOn, juce::dontSendNotification);
    host->SetParameter (kParam_AutoPreview, autoOn ? 1.0f : 0.0f);
    inPatchPreview.setToggleState (inPatchOn, juce::dontSendNotification);
    host->SetParameter (kParam_InPatchPreview, inPatchOn ? 1.0f : 0.0f);
    // A stored volume outside the slider's range is clamped by it; one that
    // is not a number counts as the default.
    const double volume = inElement.getDoubleAttribute ("volume", 1.0);
    // Notifying synchronously lets sliderValueChanged pass the gain on. A stored 5 becomes 2.0 on
    // the slider and 1.0 in the host.
    gainSlider.setValue (std::isfinite (volume) ? volume : 1.0, juce::sendNotificationSync);
}

void AudioSamplePreviewComponent::StartPlaying()
{
    if (! loaded)
        return;
    // The host may refuse, in which case the flag and the button stay off and no polling starts.
    previewing = host->StartPreview (file, static_cast<float> (gainSlider.getValue()));
    playButton.setToggleState (previewing, juce::dontSendNotification);
    if (previewing)
        startTimer (kProgressTimer, 100);
}

void AudioSamplePreviewComponent::StopPlaying()
{
    host->StopPreview();
    previewing = false;
    playButton.setToggleState (false, juce::dontSendNotification);
    stopTimer (kProgressTimer);
    // The progress poll has just been stopped, so this separate timer brings the later repaint.
    startTimer (kStoppedTimer, 100);
}

// Runs when the load timer fires. It stops the old preview and clears the old details before
// looking at the new file, so a failed load leaves nothing stale on show.
void AudioSamplePreviewComponent::LoadFile()
{
    stopTimer (kLoadTimer);
    if (previewing)
        StopPlaying();
    playButton.setToggleState (false, juce::dontSendNotification);
    playButton.SetProgress (0.0);
    for (auto& value : values)
        value->setText ({}, juce::dontSendNotification);
    // Cleared before the checks, so each early return below leaves StartPlaying with nothing to
    // play.
    loaded = false;
    const juce::String unopened = DescribeUnopenedFile (file);
    if (unopened.isNotEmpty())
    {
        // Said in the panel: the user picked it as a sound.
        values[0]->setText (unopened, juce::dontSendNotification);
        setVisible (true);
        repaint();
        return;
    }
    // The reader serves only to fetch the details and closes when this method returns; playback
    // hands the file itself to the host.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // Rejecting a rate of zero or less also protects the division that works out the duration.
    if (reader == nullptr || reader->sampleRate <= 0.0)
    {
        setVisible (false);
        return;
    }
    setVisible (true);
    loaded = true;
    ++loadCount;
    // A damaged header may claim any length: the text stays within 99:59:59.
    const auto seconds = static_cast<int> (juce::jlimit (0.0, 359999.0, static_cast<double> (reader->lengthInSamples) / reader->sampleRate));
    values[0]->setText (reader->getFormatName(), juce::dontSendNotification);
    // Minutes and seconds: 125 seconds reads as "02:05".
    values[1]->setText (juce::String::formatted ("%02i:%02i", seconds / 60, seconds % 60), juce::dontSendNotification);
    values[2]->setText (juce::String (reader->sampleRate / 1000.0, 1) + " kHz", juce::dontSendNotification);
    values[3]->setText (juce::String (static_cast<int> (reader->bitsPerSample)) + " bits", juce::dontSendNotification);
    if (playWhenLoaded && autoPreview.getToggleState())
    {
        if (inPatchPreview.getToggleState())
        {
            // The previewing flag stays false on this path, so neither the progress timer nor
            // StopPlaying takes part.
            playButton.setToggleState (true, juce::dontSendNotification);
            host->TriggerInstrumentPreview();
        }
        else
        {
            StartPlaying();
        }
    }
    repaint();
}

void AudioSamplePreviewComponent::timerCallback (int inTimerId)
{
    if (inTimerId == kLoadTimer)
    {
        LoadFile();
    }
    else if (inTimerId == kProgressTimer)
    {
        const bool playing = host->IsPreviewPlaying();
        playButton.SetProgress (playing ? host->GetPreviewProgress() : 0.0);
        // The host has finished by itself. Clearing the flag first keeps a later click from being
        // taken as a request to stop.
        if (! playing && previewing)
        {
            previewing = false;
            playButton.setToggleState (false, juce::dontSendNotification);
            stopTimer (kProgressTimer);
            startTimer (kStoppedTimer, 100);
        }
    }
    else if (inTimerId == kStoppedTimer)
    {
        // Stopped at once because JUCE timers repeat; this one is needed for a single repaint.
        stopTimer (kStoppedTimer);
        repaint();
    }
}

void AudioSamplePreviewComponent::buttonClicked (juce::Button* inButton)
{
    if (inButton == &playButton)
    {
        // A running file preview is stopped first, even if the in-patch mode was switched on after
        // it began.
        if (previewing)
        {
            StopPlaying();
            return;
        }
        if (host->GetParameter (kParam_InPatchPreview) == 0.0f)
            StartPlaying();
        else
        {
            // The button is flipped by hand because the previewing flag does not track a preview
            // played through the instrument.
            playButton.setToggleState (! playButton.getToggleState(), juce::dontSendNotification);
            host->TriggerInstrumentPreview();
        }
    }
    else if (inButton == &inPatchPreview)
    {
        host->SetParameter (kParam_InPatchPreview, inPatchPreview.getToggleState() ? 1.0f : 0.0f);
        // The file goes into the instrument only when the mode is switched on and a readable file
        // is present; switching it off just updates the parameter.
        if (inPatchPreview.getToggleState() && loaded)
            host->LoadPreviewSampleIntoInstrument (file);
    }
    else if (inButton == &autoPreview)
    {
        host->SetParameter (kParam_AutoPreview, autoPreview.getToggleState() ? 1.0f : 0.0f);
    }
}

void AudioSamplePreviewComponent::comboBoxChanged (juce::ComboBox* inBox)
{
    if (inBox == &instrumentBox)
        host->SetParameter (kParam_CurrentInstrument, CurrentInstrumentToValue (instrumentBox.getSelectedId() - 1));
    else if (inBox == &layerBox)
        host->SetParameter (kParam_SelectedLayer, static_cast<float> (layerBox.getSelectedId() - 1));
}

// A running preview gets the slider's gain directly, so the change is heard while it plays. The
// parameter takes half of it, mapping 0 to 2 onto 0 to 1.
void AudioSamplePreviewComponent::sliderValueChanged (juce::Slider*)
{
    const auto gain = static_cast<float> (gainSlider.getValue());
    if (previewing)
        host->SetPreviewGain (gain);
    host->SetParameter (kParam_PreviewGain, gain * 0.5f);
}

// Rows are placed downwards from the play button's height, while the two boxes are anchored to the
// bottom edge. The button is placed first because its height is read back for the rest.
void AudioSamplePreviewComponent::resized()
{
    const int w = getWidth(), h = getHeight(), a = w / 2;
    playButton.setBounds (0, 0, 90, 80);
    const int c = playButton.getHeight();
    const int b = c / 2 - gainSlider.getHeight() / 2;
    // Only the position is set, since the knob took its size from its art; its centre lies at
    // three quarters of the width.
    gainSlider.setTopLeftPosition (static_cast<int> (0.75 * w) - gainSlider.getWidth() / 2, b);
    volumeLabel.setBounds (a + 20, b + 10 + gainSlider.getHeight() / 2, a, 20);
    // The toggles' texts in the skin font need more than the 80 and 100
    // pixels a smaller font fitted: each takes the row, which holds nothing else.
    const int toggleWidth = juce::jmax (100, w - 10);
    autoPreview.setBounds (5, c + 10, toggleWidth, 20);
    inPatchPreview.setBounds (5, c + 30, toggleWidth, 20);
    // The captions' column is as wide as its longest text ("Sample Rate:" in
    // the skin font needs more than half the panel) plus a gap before the values.
    int captionWidth = a;
    for (const auto& caption : captions)
        captionWidth = juce::jmax (captionWidth, caption->getFont().getStringWidth (caption->getText())
                                                     + caption->getBorderSize().getLeftAndRight() + 8);
    // Leaves the values at least 40 pixels unless half the panel is already wider than that
    // allows: at a width of 100 the captions get between 50 and 60.
    captionWidth = juce::jmin (captionWidth, juce::jmax (a, w - 40));
    for (size_t r = 0; r < 4; ++r)
    {
        const int y = c + 65 + 20 * static_cast<int> (r);
        captions[r]->setBounds (0, y, captionWidth, 20);
        values[r]->setBounds (captionWidth, y, juce::jmax (0, w - captionWidth), 20);
    }
    instrumentBox.setBounds (0, h - 45, 180, 20);
    layerBox.setBounds (0, h - 20, 180, 20);
}

} // namespace CORVANE_ZELKO_NUVO

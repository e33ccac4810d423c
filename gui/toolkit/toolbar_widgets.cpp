/*
 * Implements the small parts the toolbar is put together from: switches, output meters, the click,
 * host and soft-clip groups, the CPU bar, the MIDI lights and the name and tempo fields. Controls
 * write parameters through the GUI interface when the user acts. The displays keep what they last
 * showed and repaint when that changes. Meters rise at once but fall just when ticked from
 * outside, whereas the CPU bar and the lights run their own timers.
 */
#include "gui/toolkit/toolbar_widgets.h"

#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Missing art comes back as null data, which ArtImage turns into a null image.
ZuSwitchButton::ImageData Art (const juce::String& inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName.toRawUTF8(), size);
    return { data, size };
}

juce::Image ArtImage (const char* inName)
{
    const auto art = Art (inName);
    return art.data != nullptr ? juce::ImageCache::getFromMemory (art.data, art.size) : juce::Image();
}

} // namespace

std::unique_ptr<ZuSwitchButton> MakeToolbarSwitch (ZuGuiInterface* inGui, const char* inBase, int inParameterId)
{
    const juce::String base (inBase);
    const auto normal = Art (base + "_0"), over = Art (base + "_1"), pressed = Art (base + "_2"), disabled = Art (base + "_4");
    // Unlit pictures first (normal, over, pressed, disabled), then the lit ones. A lit switch
    // looks pressed whether or not the pointer is on it.
    const ZuSwitchButton::ImageData images[8] = { normal, over, pressed, disabled, pressed, pressed, pressed, disabled };
    return std::make_unique<VekSwitchButton> (base, images, inGui, inParameterId);
}

// --- meters ------------------------------------------------------------------------

void AudioMeter::SetLevelDb (int8_t inDb)
{
    // Maps -90 dB to 0 and +24 dB to 1, clamping outside that: 0 dB gives 90 / 114, about 0.79.
    const float x = juce::jlimit (0.0f, 1.0f, (static_cast<float> (inDb) + 90.0f) / 114.0f);
    // A lower level is ignored here; the meter comes down by DecayTick alone.
    if (x > level)
    {
        level = x;
        // Enough steps of 0.1 to reach zero, the last one partial: -16 dB gives 0.649 and 7 steps,
        // and after 6 of them 0.049 is left for the seventh.
        decaySteps = static_cast<int> (x * 10.0f) + 1;
        RepaintIfChanged();
    }
}

// Lowers the level by a tenth of the scale. At the toolbar's 50 ms a full meter empties in about
// half a second.
void AudioMeter::DecayTick()
{
    if (decaySteps <= 0 || level <= 0.0f)
        return;
    --decaySteps;
    level = juce::jmax (0.0f, level - 0.1f);
    if (level == 0.0f)
        decaySteps = 0;
    RepaintIfChanged();
}

void AudioMeter::RepaintIfChanged()
{
    // Compares whole pixels, not levels: on a meter 50 px wide, 0 dB and 1 dB both give 39 px and
    // cause no repaint.
    const int width = static_cast<int> (static_cast<float> (getWidth()) * juce::jmax (0.0f, level));
    if (width == shownWidth)
        return;
    shownWidth = width;
    repaint();
}

VekToolbarAudioMeter::VekToolbarAudioMeter() : image (ArtImage ("tb_meter"))
{
    // It fills its whole rectangle: a level change repaints the meter alone,
    // not the tool bar and the window behind it.
    setOpaque (true);
    setSize (image.getWidth(), image.getHeight());
}

// Holds the meter to the size of its art whatever bounds it is given. The nested call ends there,
// since JUCE does not call resized() again for an unchanged size.
void VekToolbarAudioMeter::resized() { setSize (image.getWidth(), image.getHeight()); }

void VekToolbarAudioMeter::paint (juce::Graphics& g)
{
    // An opaque component has to cover its whole area, so the background is filled even at level
    // zero.
    g.fillAll (PaletteColour (Palette::darkInkColourId));
    const int w = static_cast<int> (static_cast<float> (image.getWidth()) * GetLevel());
    // Source and target rectangles are equal, so a rising level uncovers more of the picture
    // rather than stretching it.
    if (w > 0)
        g.drawImage (image, 0, 0, w, image.getHeight(), 0, 0, w, image.getHeight());
}

// --- groups ----------------------------------------------------------------------------

VekClickComp::VekClickComp (ZuGuiInterface* inGui) : gui (inGui)
{
    clickSwitch = MakeToolbarSwitch (inGui, "tb_click", kParam_Metronome);
    addAndMakeVisible (*clickSwitch);
    const auto strip = Art ("tb_click_knob");
    volumeKnob = std::make_unique<VekMixerKnob> (inGui, -1, strip.data, strip.size, -1, false);
    volumeKnob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    volumeKnob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    volumeKnob->setRange (0.0, 1.0, 0.001);
    volumeKnob->addListener (this);
    // The listener is already attached, so unless the knob holds this value already, it comes back
    // through sliderValueChanged and is written to the parameter in steps of 0.001.
    volumeKnob->setValue (gui->GetParameter (kParam_ClickVolume), juce::sendNotificationSync);
    addAndMakeVisible (*volumeKnob);
}

void VekClickComp::resized()
{
    // In a low strip the knob is centred, but not above the top edge: a 24 px knob in 30 px sits
    // at 3, a 40 px one at 0.
    volumeKnob->setTopLeftPosition (20, getHeight() >= kToolbarFullHeight ? 0 : juce::jmax (0, (getHeight() - volumeKnob->getHeight()) / 2));
    clickSwitch->setTopLeftPosition (48, ToolbarButtonY (getHeight()));
}

void VekClickComp::sliderValueChanged (juce::Slider*)
{
    gui->SetValue (kParam_ClickVolume, static_cast<float> (volumeKnob->getValue()), false);
}

VekHostComp::VekHostComp (ZuGuiInterface* inGui) : gui (inGui)
{
    hostSwitch = MakeToolbarSwitch (inGui, "tb_host");
    tempoSwitch = MakeToolbarSwitch (inGui, "tb_tempo");
    // The starting states are set silently and before the listeners are added, so building the
    // group writes no parameter.
    hostSwitch->setToggleState (gui->GetParameter (kParam_FollowHostStartStop) != 0.0f, juce::dontSendNotification);
    tempoSwitch->setToggleState (gui->GetParameter (kParam_FollowHostTempo) != 0.0f, juce::dontSendNotification);
    for (auto* b : { hostSwitch.get(), tempoSwitch.get() })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }
}

void VekHostComp::resized()
{
    hostSwitch->setTopLeftPosition (0, ToolbarButtonY (getHeight()));
    tempoSwitch->setTopLeftPosition (47, ToolbarButtonY (getHeight()));
}

void VekHostComp::buttonClicked (juce::Button* inButton)
{
    // The button has already toggled when this is called, so its state is the new value.
    const float value = inButton->getToggleState() ? 1.0f : 0.0f;
    if (inButton == hostSwitch.get())
        gui->SetValue (kParam_FollowHostStartStop, value, false);
    else if (inButton == tempoSwitch.get())
        gui->SetValue (kParam_FollowHostTempo, value);
}

VekLimiterComp::VekLimiterComp (ZuGuiInterface* inGui) : gui (inGui), lightImage (ArtImage ("tb_clip_light"))
{
    softClipSwitch = MakeToolbarSwitch (inGui, "tb_softclip");
    softClipSwitch->setToggleState (gui->GetParameter (kParam_SoftClip) != 0.0f, juce::dontSendNotification);
    softClipSwitch->addListener (this);
    addAndMakeVisible (*softClipSwitch);
    parameterSubscription = ParameterSubscription (gui, this, { kParam_ClipIndicator });
}

VekLimiterComp::~VekLimiterComp() = default;

void VekLimiterComp::resized() { softClipSwitch->setTopLeftPosition (11, ToolbarButtonY (getHeight())); }

void VekLimiterComp::buttonClicked (juce::Button*)
{
    gui->SetValue (kParam_SoftClip, softClipSwitch->getToggleState() ? 1.0f : 0.0f, false);
}

// The lights latch: a nonzero indicator turns both on, and a return to zero does not turn them
// off. A click in mouseUp does that.
void VekLimiterComp::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_ClipIndicator && inValue != 0.0f)
    {
        clipLightLeft = clipLightRight = true;
        repaint();
    }
}

void VekLimiterComp::paint (juce::Graphics& g)
{
    if (clipLightLeft)
        g.drawImageAt (lightImage, 6, 7);
    if (clipLightRight)
        g.drawImageAt (lightImage, 6, 15);
}

void VekLimiterComp::mouseUp (const juce::MouseEvent& e)
{
    const int x = e.x, y = e.y;
    // One hit area spans both lights and the gap between them, from the top of the upper one at 7
    // to the bottom of the lower one at 15 plus the image height.
    if (clipLightLeft && clipLightRight && x >= 6 && x < lightImage.getWidth() + 6 && y >= 7 && y < lightImage.getHeight() + 15)
    {
        clipLightLeft = clipLightRight = false;
        repaint();
    }
}

// --- CPU meter and MIDI lights ---------------------------------------------------------

VekCpuLevel::VekCpuLevel (CpuLoadSource inLoad) : load (std::move (inLoad)), image (ArtImage ("tb_cpu_bar")) {}

// Polls the load ten times a second while the meter can be seen. VekToolbar::ShowingChanged calls
// this too, for changes that JUCE reports to a parent alone.
void VekCpuLevel::visibilityChanged()
{
    if (isShowing())
    {
        if (! isTimerRunning())
            startTimer (100);
    }
    else
    {
        stopTimer();
    }
}

void VekCpuLevel::parentHierarchyChanged() { visibilityChanged(); }

void VekCpuLevel::timerCallback()
{
    // Only a change is drawn: an idle editor's tool bar costs the message
    // thread nothing between changes.
    const float value = load ? load() : 0.0f;
    if (value == shownLoad)
        return;
    shownLoad = value;
    setTooltip (juce::String::formatted ("%.9g", static_cast<double> (value)) + " %");
    const int rows = GetBarRows (value);
    // The tooltip follows each change of the value, the bar just a change in whole rows.
    if (rows != shownRows)
    {
        shownRows = rows;
        repaint();
    }
}

// Takes a percentage and rounds down: with art 15 px high, 40 gives 6 rows and 5 gives none. Loads
// above 100 show the full bar.
int VekCpuLevel::GetBarRows (float inLoad) const
{
    if (inLoad <= 0.0f)
        return 0;
    return static_cast<int> (static_cast<float> (image.getHeight()) * juce::jmin (inLoad, 100.0f) / 100.0f);
}

void VekCpuLevel::paint (juce::Graphics& g)
{
    const int h = GetBarRows (load ? load() : 0.0f);
    if (h <= 0)
        return;
    // Takes the bottom rows of the art and sets them on the bottom edge, so the bar grows upwards.
    g.drawImage (image, 0, getHeight() - h, image.getWidth(), h, 0, image.getHeight() - h, image.getWidth(), h);
}

void VekMidiMonitor::Flash()
{
    lit = true;
    repaint();
    // A flash during a running one does not extend it: the light goes out 200 ms after the first,
    // so a steady stream of events still blinks.
    if (! isTimerRunning())
        startTimer (200);
}

void VekMidiMonitor::timerCallback()
{
    lit = false;
    repaint();
    // Makes the timer a one-shot, and lets the next Flash start a full 200 ms again.
    stopTimer();
}

void VekMidiMonitor::paint (juce::Graphics& g)
{
    if (lit)
        g.fillAll (PaletteColour (monitorIndex == 0 ? Palette::warningColourId : Palette::cautionColourId).withAlpha (0.6f));
}

// --- fields ------------------------------------------------------------------------------

VekProjectName::VekProjectName (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterModel)
    : juce::Label ("ProjectName", {}), gui (inGui), filterModel (inFilterModel)
{
    setJustificationType (juce::Justification::centred);
    if (auto* lf = VekLookAndFeel::GetInstance())
    {
        setFont (lf->GetSkinFont().withHeight (14.0f));
        setColour (juce::Label::textColourId, lf->GetSkinColour());
    }
}

void VekProjectName::mouseUp (const juce::MouseEvent&)
{
    // The browser's mode is written before the request to open it is posted.
    gui->SetValue (kParam_BrowserOpenMode, 0.0f, false);
    auto* message = new ZuGuiMessage (0, 2);
    message->GetInts()[0] = 0;
    message->GetInts()[1] = 0;
    gui->PostGuiMessage (kGuiMessage_OPEN_BROWSER, message, false);
}

VekTempoLabel::VekTempoLabel (ZuGuiInterface* inGui) : juce::Label ("seq_tempo", {}), gui (inGui)
{
    // Editing starts on a double click, not a single one, and losing the focus discards what was
    // typed.
    setEditable (false, true, true);
}

juce::TextEditor* VekTempoLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    // Six characters hold the longest text RefreshTempoText produces, "300.0" with its line break.
    editor->setInputRestrictions (6, "0123456789.\n");
    // The transparent colours let the well painted by the toolbar show through during editing.
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    if (auto* lf = VekLookAndFeel::GetInstance())
        editor->setLookAndFeel (lf);
    return editor;
}

void VekTempoLabel::paint (juce::Graphics& g)
{
    // The editor lies over the label while open, so drawing the old text would show through its
    // clear background.
    if (isBeingEdited())
        return;
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (getFont());
    g.drawFittedText (getText().trimEnd(), getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), 1,
                      getMinimumHorizontalScale());
}

void VekTempoLabel::textWasEdited()
{
    // Out-of-range input is clamped and text without a number reads as 0, which becomes 10. Typing
    // 155 stores (155 - 10) / 290 = 0.5, the inverse of TempoOf in the toolbar.
    const float tempo = juce::jlimit (10.0f, 300.0f, getText().getFloatValue());
    gui->SetValue (kParam_TempoNormalised, (tempo - 10.0f) / 290.0f);
}

} // namespace CORVANE_ZELKO_NUVO

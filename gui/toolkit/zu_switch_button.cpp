/*
 * Keeps an image button's on/off state in step with one engine parameter and places the shortcut
 * label that may sit beside it. A click flips the toggle and buttonClicked writes it to the
 * engine; engine changes come back through ParameterChanged, which sets the toggle without
 * notifying, so the two paths do not feed each other. Each resize also places the label again. The
 * label is held through a safe pointer, because its parent may delete it first, and is checked for
 * null before use.
 */
#include "gui/toolkit/zu_switch_button.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

juce::Colour GetShortcutLabelColour() { return PaletteColour (Palette::shortcutLabelColourId); }
juce::Colour GetShortcutLabelActiveColour() { return PaletteColour (Palette::accentColourId); }

juce::Component* AttachShortcutLabel (const juce::String& inText, juce::Component* inParent)
{
    if (inParent == nullptr)
        return nullptr;
    auto* label = new ShortcutLabel (inText);
    label->setColour (juce::Label::textColourId, GetShortcutLabelColour());
    inParent->addAndMakeVisible (label);
    label->setFont (juce::Font (10.0f, juce::Font::bold).withExtraKerningFactor (-0.03f));
    label->setJustificationType (juce::Justification::centred);
    // Provisional bounds: PlaceShortcutLabel later sets the position and a height of 20.
    label->setBounds (0, 0, 200, 40);
    return label;
}

void PlaceShortcutLabel (juce::Component* ioLabel, const juce::Rectangle<int>& inControl, int& ioX, int& ioY)
{
    // Returning early leaves the -1 and -2 requests in place until there is a label to position.
    if (ioLabel == nullptr)
        return;
    // A 200-pixel label over a control at x 100 that is 40 wide gets (40 - 200) / 2 + 100 = 20.
    // The result replaces the -1, so later calls reuse it instead of centring again.
    if (ioX == -1)
        ioX = (inControl.getWidth() - ioLabel->getWidth()) / 2 + inControl.getX();
    if (ioY == -1)
        ioY = inControl.getY() - 12;
    else if (ioY == -2)
        ioY = inControl.getBottom();
    ioLabel->setBounds (ioX, ioY, 200, 20);
}

namespace {
std::unique_ptr<juce::Drawable> WrapImage (const juce::Image* inImage)
{
    if (inImage == nullptr || ! inImage->isValid())
        return nullptr;
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (*inImage);
    return drawable;
}
} // namespace

ZuSwitchButton::ZuSwitchButton (ZuGuiInterface* inGui, int inParameterId, const juce::Image* const (&inImages)[8])
    : juce::DrawableButton ({}, juce::DrawableButton::ImageRaw), gui (inGui), parameterId (inParameterId),
      parameterSubscription (inGui, this), shortcutSubscription (inGui, this)
{
    Init (inImages);
}

ZuSwitchButton::ZuSwitchButton (ZuGuiInterface* inGui, int inParameterId, const ImageData (&inImages)[8])
    : juce::DrawableButton ({}, juce::DrawableButton::ImageRaw), gui (inGui), parameterId (inParameterId),
      parameterSubscription (inGui, this), shortcutSubscription (inGui, this)
{
    juce::Image images[8];
    DecodeImages (inImages, images);
    const juce::Image* pointers[8];
    // An image that did not decode becomes a null pointer. If that is the first one, Init neither
    // sets images nor binds the parameter.
    for (int i = 0; i < 8; ++i)
        pointers[i] = images[i].isValid() ? &images[i] : nullptr;
    if (inImages[0].data == nullptr)
        pointers[0] = nullptr;
    Init (pointers);
}

void ZuSwitchButton::DecodeImages (const ImageData (&inImages)[8], juce::Image (&outImages)[8])
{
    for (int i = 0; i < 8; ++i)
        if (inImages[i].data != nullptr && inImages[i].size > 0)
            outImages[i] = juce::ImageCache::getFromMemory (inImages[i].data, inImages[i].size);
}

void ZuSwitchButton::Init (const juce::Image* const (&inImages)[8])
{
    if (inImages[0] == nullptr)
        return;
    SetButtonImages (inImages);
    Bind();
}

void ZuSwitchButton::Bind()
{
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    // The toggle flips before the listeners are called, so buttonClicked reads the new state.
    setClickingTogglesState (true);
    if (parameterId >= 0 && gui != nullptr)
    {
        // Take over the engine's current value at once; the subscription only covers later
        // changes.
        ParameterChanged (parameterId, gui->GetParameter (parameterId));
        parameterSubscription.Add (parameterId);
        addListener (this);
        listening = true;
    }
}

ZuSwitchButton::~ZuSwitchButton()
{
    if (listening)
        removeListener (this);
}

void ZuSwitchButton::SetButtonImages (const juce::Image* const (&inImages)[8])
{
    if (inImages[0] == nullptr)
        return;
    auto d = [&] (int i) { return WrapImage (inImages[i]); };
    auto offNormal = d (0), offOver = d (1), offDown = d (2), offDisabled = d (3);
    auto onNormal = d (4), onOver = d (5), onDown = d (6), onDisabled = d (7);
    // DrawableButton keeps its own copies, so the local drawables may go when this method returns.
    // A null entry leaves that state without an image of its own.
    setImages (offNormal.get(), offOver.get(), offDown.get(), offDisabled.get(), onNormal.get(), onOver.get(), onDown.get(),
               onDisabled.get());
    setSize (inImages[0]->getWidth(), inImages[0]->getHeight());
}

void ZuSwitchButton::SetParameterId (int inId)
{
    if (gui == nullptr)
        return;
    if (parameterId >= 0)
    {
        parameterSubscription.Reset();
        removeListener (this);
    }
    addListener (this);
    listening = true;
    parameterId = inId;
    // A negative id leaves the button unbound: it still toggles, but buttonClicked writes nothing.
    if (inId < 0)
        return;
    parameterSubscription.Add (inId);
    ParameterChanged (inId, gui->GetParameter (inId));
}

void ZuSwitchButton::SetParameterAndShortcut (const juce::String& inText, juce::Component* inParent, int inVisibilityParameterId,
                                              int inLabelX, int inLabelY, const juce::Colour& inColour)
{
    if (gui != nullptr && shortcutVisibilityParameterId != -1)
        shortcutSubscription.Reset();
    shortcutVisibilityParameterId = inVisibilityParameterId;
    // Remove the previous label first, so that a repeated call does not leave two on screen.
    // Deleting null is harmless if its parent has already removed it.
    delete shortcutLabel.getComponent();
    shortcutLabel = AttachShortcutLabel (inText, inParent);
    if (gui != nullptr && inVisibilityParameterId != -1)
        shortcutSubscription.Add (inVisibilityParameterId);
    // Without a visibility parameter the label is always shown.
    const bool visible = inVisibilityParameterId == -1 || gui == nullptr || gui->GetParameter (inVisibilityParameterId) != 0.0f;
    if (shortcutLabel != nullptr)
    {
        shortcutLabel->setVisible (visible);
        if (! inColour.isTransparent())
            shortcutLabel->setColour (juce::Label::textColourId, inColour);
    }
    // The offsets are only stored here. The label moves to them at the next resize, visibility
    // change or explicit placement call.
    shortcutLabelX = inLabelX;
    shortcutLabelY = inLabelY;
}

void ZuSwitchButton::SetShortcutLabelActive (bool inActive)
{
    if (shortcutLabel != nullptr)
        shortcutLabel->setColour (juce::Label::textColourId, inActive ? GetShortcutLabelActiveColour() : GetShortcutLabelColour());
}

void ZuSwitchButton::ParameterChanged (int inId, float inValue)
{
    // -1 means that no visibility parameter is set, so it must not match here. A visibility change
    // returns before it can reach the toggle state.
    if (inId == shortcutVisibilityParameterId && inId != -1)
    {
        if (shortcutLabel != nullptr)
            shortcutLabel->setVisible (inValue != 0.0f);
        resized();
        return;
    }
    setToggleState (inValue > 0.5f, juce::dontSendNotification);
}

void ZuSwitchButton::buttonClicked (juce::Button*)
{
    if (parameterId >= 0 && gui != nullptr)
        gui->SetValue (parameterId, getToggleState() ? 1.0f : 0.0f);
}

void ZuSwitchButton::mouseDown (const juce::MouseEvent& e)
{
    // Worked out afresh on each press, so a flag left by an earlier press cannot swallow this one.
    learnPress = e.mods.isCtrlDown() && gui != nullptr && parameterId > 0;
    if (learnPress)
    {
        gui->ShowMidiCcBubble (parameterId, this);
        return;
    }
    juce::DrawableButton::mouseDown (e);
}

void ZuSwitchButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! learnPress)
        juce::DrawableButton::mouseDrag (e);
}

void ZuSwitchButton::mouseUp (const juce::MouseEvent& e)
{
    if (learnPress)
    {
        learnPress = false;
        // The base class never saw this press, so its mouseUp is skipped and no click results; the
        // button is put back to its normal look by hand.
        setState (juce::Button::buttonNormal);
        return;
    }
    juce::DrawableButton::mouseUp (e);
}

void ZuSwitchButton::resized()
{
    juce::DrawableButton::resized();
    PlaceShortcutLabelBesideButton();
}

void PlaceShortcutLabelBeside (juce::Component* ioLabel, juce::Component& inControl, int& ioX, int& ioY)
{
    PlaceShortcutLabel (ioLabel, inControl.getBounds(), ioX, ioY);
    auto* parent = inControl.getParentComponent();
    auto* host = ioLabel != nullptr ? ioLabel->getParentComponent() : nullptr;
    // The offsets stay in the parent's coordinates and only the label's bounds are converted, so
    // repeated calls do not add up. With the parent at (50, 20) in the host, a label at (10, 5)
    // goes to (60, 25).
    if (parent != nullptr && host != nullptr && host != parent)
        ioLabel->setBounds (host->getLocalArea (parent, ioLabel->getBounds()));
}

bool LiftShortcutLabelInto (juce::Component* ioLabel, juce::Component& inControl, juce::Component& inHost)
{
    if (ioLabel == nullptr || ! inHost.isParentOf (&inControl))
        return false;
    // addChildComponent leaves the visible flag alone, so a label hidden by its visibility
    // parameter stays hidden after the move.
    inHost.addChildComponent (ioLabel);
    ioLabel->setInterceptsMouseClicks (false, false);
    return true;
}

void ZuSwitchButton::PlaceShortcutLabelBesideButton()
{
    PlaceShortcutLabelBeside (shortcutLabel.getComponent(), *this, shortcutLabelX, shortcutLabelY);
}

void ZuSwitchButton::LiftShortcutLabel (juce::Component& inHost)
{
    if (LiftShortcutLabelInto (shortcutLabel.getComponent(), *this, inHost))
        PlaceShortcutLabelBesideButton();
}

// Only pixels of the current image with an alpha of at least 127 take the mouse, so clicks on
// transparent corners go past the button. Without a valid image to test, the whole button area
// counts.
bool ZuSwitchButton::hitTest (int x, int y)
{
    auto* shown = dynamic_cast<juce::DrawableImage*> (getCurrentImage());
    if (shown == nullptr)
        return true;
    const auto image = shown->getImage();
    if (! image.isValid())
        return true;
    const auto bounds = shown->getBoundsInParent();
    // Convert from button to image coordinates: with the image drawn at x 2, a hit at x 5 tests
    // column 3.
    const int ix = x - bounds.getX(), iy = y - bounds.getY();
    if (ix < 0 || iy < 0 || ix >= image.getWidth() || iy >= image.getHeight())
        return false;
    return image.getPixelAt (ix, iy).getAlpha() >= 127;
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Builds the song page's edit keys and its ring of bank and pattern keys. An edit key's click
 * becomes a call on the chain view, while the selection and the copied list decide which edit keys
 * are enabled and what their tooltips say. In the ring, choosing a bank rewrites the value every
 * pattern key stands for, and a pattern key can then be dragged out as the source of a drag and
 * drop. Which key is playing is kept apart from which key is switched on, so the two can differ.
 */
#include "gui/views/vek_song_toolbars.h"

#include "gui/views/vek_song_cells.h"
#include "gui/views/vek_song_view.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kLetterButtonSize = 22;
constexpr int kPatternButtonSize = 34;
constexpr int kBankButtonSize = 30;

// Top left corners of the keys. Banks run from A at the top to D at the bottom; patterns run
// clockwise from 1 at the top, through 5 at the right and 9 at the bottom, to 13 at the left.
// Neighbouring pattern boxes can overlap: key 2 covers x 166 to 200 and key 3 starts at x 192.
const juce::Point<int> kBankPositions[4] = { { 12, 38 }, { 6, 72 }, { 6, 109 }, { 12, 138 } };
const juce::Point<int> kPatternPositions[16] = {
    { 132, 3 }, { 166, 6 }, { 192, 22 }, { 212, 51 }, { 222, 89 }, { 212, 123 }, { 192, 149 }, { 166, 169 },
    { 131, 179 }, { 94, 169 }, { 65, 149 }, { 49, 123 }, { 46, 88 }, { 49, 51 }, { 65, 22 }, { 94, 6 },
};

juce::Image SquareKey (juce::Colour inFill)
{
    juce::Image image (juce::Image::ARGB, kLetterButtonSize, kLetterButtonSize, true);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat().reduced (1.0f);
    // A straight gradient from top to bottom, lighter above and darker below, which makes the flat
    // fill look raised.
    g.setGradientFill (juce::ColourGradient (inFill.brighter (0.3f), 0.0f, 0.0f, inFill.darker (0.3f), 0.0f,
                                             static_cast<float> (kLetterButtonSize), false));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (PaletteColour (Palette::darkInkColourId).withAlpha (0.7f));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    return image;
}

// A round key of the ring with its text; the area outside the circle is
// transparent so that only the key itself takes clicks.
juce::Image RoundKey (int inSize, juce::Colour inFill, juce::Colour inText, const juce::String& inLabel)
{
    juce::Image image (juce::Image::ARGB, inSize, inSize, true);
    juce::Graphics g (image);
    // The inset leaves room for the 1.2 pixel outline, half of which falls outside the ellipse.
    const auto area = image.getBounds().toFloat().reduced (1.5f);
    g.setGradientFill (juce::ColourGradient (inFill.brighter (0.35f), 0.0f, 0.0f, inFill.darker (0.35f), 0.0f,
                                             static_cast<float> (inSize), false));
    g.fillEllipse (area);
    g.setColour (PaletteColour (Palette::darkInkColourId).withAlpha (0.8f));
    g.drawEllipse (area, 1.2f);
    g.setColour (inText);
    // The text grows with the key: 34 pixels give a font height of about 14.3, and 30 pixels give
    // 12.6.
    g.setFont (CurrentSkinFont (inSize * 0.42f));
    g.drawText (inLabel, image.getBounds(), juce::Justification::centred, false);
    return image;
}

// The images of one key. The eight states are normal, over, down and disabled while off, then the
// same four while on; this order is the one the switch buttons' image arrays use. The playing pair
// stands outside that array because playing is not a button state.
struct RingImages
{
    juce::Image states[8];
    juce::Image playing, playingOver;
};

RingImages MakeRingImages (int inSize, const juce::String& inLabel)
{
    const juce::Colour off (PaletteColour (Palette::songKeyOffColourId)), on (PaletteColour (Palette::songKeyOnColourId)), lit (PaletteColour (Palette::accentColourId));
    RingImages images;
    images.states[0] = RoundKey (inSize, off, PaletteColour (Palette::lightInkColourId).withAlpha (0.8f), inLabel);
    images.states[1] = RoundKey (inSize, off.brighter (0.25f), PaletteColour (Palette::lightInkColourId), inLabel);
    images.states[2] = RoundKey (inSize, off.darker (0.2f), PaletteColour (Palette::lightInkColourId), inLabel);
    images.states[3] = RoundKey (inSize, off.darker (0.5f), PaletteColour (Palette::mediumGreyColourId), inLabel);
    images.states[4] = RoundKey (inSize, on, PaletteColour (Palette::darkInkColourId), inLabel);
    images.states[5] = RoundKey (inSize, on.brighter (0.2f), PaletteColour (Palette::darkInkColourId), inLabel);
    images.states[6] = RoundKey (inSize, on.darker (0.2f), PaletteColour (Palette::darkInkColourId), inLabel);
    images.states[7] = RoundKey (inSize, on.darker (0.5f), PaletteColour (Palette::mediumGreyColourId), inLabel);
    images.playing = RoundKey (inSize, lit, PaletteColour (Palette::darkInkColourId), inLabel);
    images.playingOver = RoundKey (inSize, lit.brighter (0.25f), PaletteColour (Palette::darkInkColourId), inLabel);
    return images;
}

// Stretches the image over the whole button; ring images are made at the size of their key, so
// nothing is scaled there.
void DrawPlaying (juce::Graphics& g, juce::Component& inButton, const juce::Image& inImage)
{
    g.drawImage (inImage, inButton.getLocalBounds().toFloat());
}

} // namespace

//==============================================================================
VekSwitchButtonLetter::VekSwitchButtonLetter (ZuGuiInterface* inGui, int inParameterId, const juce::String& inLetter,
                                              const juce::Image (&inImages)[8])
    : VekSwitchButton (inLetter, inImages), letter (inLetter)
{
    juce::ignoreUnused (inGui, inParameterId);
    // A tool button, not a switch: a click acts and leaves it as it was.
    setClickingTogglesState (false);
}

void VekSwitchButtonLetter::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    VekSwitchButton::paintButton (g, inOver, inDown);
}

// The key's image is a child drawable that covers whatever paintButton
// drew, so the letter goes on top of the children.
void VekSwitchButtonLetter::paintOverChildren (juce::Graphics& g)
{
    // A disabled key keeps the dark letter even with the mouse on it, so only a key that can act
    // lights up.
    const bool overOrDown = isEnabled() && (isOver() || isDown());
    g.setColour (overOrDown ? CurrentSkinColour() : PaletteColour (Palette::darkInkColourId));
    g.setFont (CurrentSkinFont (13.0f).boldened());
    // Starting one pixel down lowers the letter slightly. It stays on one line and may be squeezed
    // to 70 percent of its width before being cut.
    g.drawFittedText (letter, 0, 1, getWidth(), getHeight(), juce::Justification::centred, 1, 0.7f);
}

//==============================================================================
VekSongToolBar::VekSongToolBar (ZuGuiInterface* inGui, VekPatternRecallInfoReader* inPatternStore, VekSongChainView* inChain)
    : juce::Component ("VekSongToolBar"), gui (inGui), patternStore (inPatternStore), chain (inChain)
{
    // Row i fills buttons[i] and captions[i], so the rows must stand in the order of the
    // enumerators that buttonClicked and SetSelectionState index with.
    struct Row { const char* letter; const char* tip; const char* captionName; const char* caption; int x; };
    static const Row kRows[kButtonCount] = {
        { "C", "Copy", "Copy_Label", "Copy", 5 },
        { "P", "Paste", "paste_Label", "Paste", 39 },
        { "I", "Insert", "insert_Label", "Insert", 73 },
        { "D", "Delete", "delete_Label", "Delete", 107 },
    };
    const juce::Image normal = SquareKey (PaletteColour (Palette::songSquareKeyColourId)), over = SquareKey (PaletteColour (Palette::songSquareKeyHoverColourId));
    const juce::Image disabled = SquareKey (PaletteColour (Palette::songSquareKeyDisabledColourId));
    // The second four repeat the first because these keys never stay switched on, and the pressed
    // state reuses the normal image. Copies of a juce::Image share their pixels, so all four keys
    // use the same three pictures.
    const juce::Image images[8] = { normal, over, normal, disabled, normal, over, normal, disabled };
    for (int i = 0; i < kButtonCount; ++i)
    {
        const Row& row = kRows[i];
        auto& button = buttons[static_cast<size_t> (i)];
        button = std::make_unique<VekSwitchButtonLetter> (gui, -1, row.letter, images);
        button->setTooltip (row.tip);
        button->setBounds (row.x, 11, kLetterButtonSize, kLetterButtonSize);
        // Nothing is selected or copied yet. SetSelectionState enables Copy and Delete later, and
        // Paste and Insert wait for something copied.
        button->setEnabled (false);
        button->addListener (this);
        addAndMakeVisible (*button);

        auto& caption = captions[static_cast<size_t> (i)];
        caption = std::make_unique<juce::Label> (row.captionName, row.caption);
        caption->setFont (CurrentSkinFont (11.0f));
        caption->setMinimumHorizontalScale (0.7f);
        caption->setJustificationType (juce::Justification::centred);
        caption->setColour (juce::Label::textColourId, CurrentSkinColour());
        // Three pixels kept free on each side: "Insert" and "Delete" are
        // squeezed into their boxes rather than running into each other.
        caption->setBorderSize ({ 0, 3, 0, 3 });
        // The caption lies over the bottom of its key, y 26 to 33, and is added after it, so it is
        // in front. If it took the mouse, clicks on that part of the key would be lost.
        caption->setInterceptsMouseClicks (false, false);
        // Rows are 34 pixels apart and captions 34 wide, so the boxes touch without overlapping:
        // the first runs from -2 to 32 and the second starts at 32.
        caption->setBounds (row.x - 7, 26, 34, 20);
        addAndMakeVisible (*caption);
    }
    juce::ignoreUnused (patternStore);
}

VekSongToolBar::~VekSongToolBar()
{
    // The buttons are members and outlive this body, so they must stop pointing at the toolbar
    // before it goes.
    for (auto& button : buttons)
        button->removeListener (this);
}

void VekSongToolBar::buttonClicked (juce::Button* inButton)
{
    if (chain == nullptr)
        return;
    // Comes before each of the four actions, Copy included, so the chain hears of the gesture
    // before it is asked to do anything.
    chain->BeginEditGesture();
    if (inButton == buttons[kDelete].get())
        chain->DeleteSelection (true);
    else if (inButton == buttons[kPaste].get())
        chain->PasteCopied (chain->GetTargetBar());
    else if (inButton == buttons[kInsert].get())
        chain->InsertCopied (chain->GetTargetBar());
    else if (inButton == buttons[kCopy].get())
    {
        chain->CopySelection();
        // Enables Paste and Insert at once instead of waiting for the next selection change. The
        // flag lets later SetSelectionState calls enable them too.
        somethingCopied = true;
        buttons[kPaste]->setEnabled (true);
        buttons[kInsert]->setEnabled (true);
    }
}

void VekSongToolBar::SetSelectionState (bool inNoSelection)
{
    // The argument is negative: true means nothing is selected. Copy and Delete follow it both
    // ways, while Paste and Insert are only ever switched on here, because copied bars remain
    // usable after the selection is gone.
    buttons[kCopy]->setEnabled (! inNoSelection);
    buttons[kDelete]->setEnabled (! inNoSelection);
    if (somethingCopied)
    {
        buttons[kPaste]->setEnabled (true);
        buttons[kInsert]->setEnabled (true);
    }
}

// Shows the copied bars in the tooltips: 0, 1 and 17 read "A1-A2-B2". An empty bar such as 255 has
// no name but keeps its place, so 0, 255, 1 read "A1--A2". Only the flag changes here; the keys'
// enabled state is left to SetSelectionState.
void VekSongToolBar::SetCopiedList (const std::vector<int>& inValues)
{
    juce::StringArray names;
    for (int value : inValues)
        names.add (GetSongPatternText (value));
    const juce::String list = names.joinIntoString ("-");
    buttons[kPaste]->setTooltip ("Paste " + list);
    buttons[kInsert]->setTooltip ("Insert " + list);
    somethingCopied = ! inValues.empty();
}

//==============================================================================
VekBankSelectButton::VekBankSelectButton (int inBank, const juce::Image (&inImages)[8], const juce::Image& inPlaying,
                                          const juce::Image& inPlayingOver)
    : VekSwitchButton (juce::String::charToString (static_cast<juce::juce_wchar> ('A' + inBank)), inImages),
      playingImage (inPlaying), playingOverImage (inPlayingOver)
{
}

void VekBankSelectButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    if (playing)
        DrawPlaying (g, *this, inOver ? playingOverImage : playingImage);
    else
        VekSwitchButton::paintButton (g, inOver, inDown);
}

// The value starts equal to the index, which is right for bank A, the bank the toolbar switches on
// first. The index stays fixed afterwards, while the toolbar rewrites the value on each bank
// change.
VekPatternSelectButton::VekPatternSelectButton (int inIndex, const juce::Image* const (&inImages)[8],
                                                const juce::Image& inPlaying, const juce::Image& inPlayingOver)
    : ZuSwitchButton (nullptr, -1, inImages), value (inIndex), index (inIndex), playingImage (inPlaying),
      playingOverImage (inPlayingOver)
{
    setName ("Pattern " + juce::String (inIndex + 1));
}

void VekPatternSelectButton::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on press as well as on release, so a press whose release never arrived here cannot
    // block the next drag.
    dragging = false;
    ZuSwitchButton::mouseDown (e);
}

void VekPatternSelectButton::mouseUp (const juce::MouseEvent& e)
{
    dragging = false;
    ZuSwitchButton::mouseUp (e);
}

void VekPatternSelectButton::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the mouse moves, so the flag lets one press start one drag.
    // Movement too small to count as a drag is ignored, which keeps ordinary clicks working.
    if (! e.mouseWasDraggedSinceMouseDown() || dragging)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // The flag is still unset here, so a later move of the same press tries again.
    if (container == nullptr)
        return;
    dragging = true;
    // The key itself is the drag source, from which a drop target can read its value. The null
    // image makes JUCE drag a snapshot of the key, and false keeps the drag inside this window.
    container->startDragging (VekPatternSelectorToolBar::kDragDescription, this, juce::ScaledImage(), false);
}

// Accepts the mouse only where the current image is visible. The square boxes of neighbouring keys
// overlap, so a point in a transparent corner must fall through to the key behind it: x 192 to 200
// and y 22 to 40 belong to the boxes of both key 2 and key 3.
bool VekPatternSelectButton::hitTest (int x, int y)
{
    // Without a valid bitmap as the current image there is nothing to test against, so the key
    // takes no clicks.
    auto* shown = dynamic_cast<juce::DrawableImage*> (getCurrentImage());
    if (shown == nullptr || ! shown->getImage().isValid())
        return false;
    const auto image = shown->getImage();
    // The drawable may not start at the button's corner, so its position is subtracted before the
    // pixel is looked up. The lookup counts one image pixel per screen unit, without scaling.
    const auto origin = shown->getBoundsInParent().getPosition();
    const int ix = x - origin.x, iy = y - origin.y;
    if (ix < 0 || iy < 0 || ix >= image.getWidth() || iy >= image.getHeight())
        return false;
    // Alpha runs to 255, so a pixel counts from about a quarter opaque; the softened rim still
    // belongs to the key.
    return image.getPixelAt (ix, iy).getAlpha() > 63;
}

void VekPatternSelectButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    if (playing)
        DrawPlaying (g, *this, inOver ? playingOverImage : playingImage);
    else
        ZuSwitchButton::paintButton (g, inOver, inDown);
}

//==============================================================================
VekPatternSelectorToolBar::VekPatternSelectorToolBar (ZuGuiInterface* inGui, VekTimer* inTimer)
    : juce::Component ("VekPatternSelectorToolBar"), gui (inGui), timer (inTimer)
{
    juce::ignoreUnused (gui, timer);
    for (int b = 0; b < 4; ++b)
    {
        const RingImages art = MakeRingImages (kBankButtonSize, juce::String::charToString (static_cast<juce::juce_wchar> ('A' + b)));
        auto& button = banks[static_cast<size_t> (b)];
        button = std::make_unique<VekBankSelectButton> (b, art.states, art.playing, art.playingOver);
        // Banks use radio group 1 and patterns group 2, so one of each can be on together; a
        // shared group would make choosing a pattern switch the bank off.
        button->setRadioGroupId (1);
        button->setClickingTogglesState (true);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    for (int p = 0; p < 16; ++p)
    {
        const RingImages art = MakeRingImages (kPatternButtonSize, juce::String (p + 1));
        auto& images = patternImages[static_cast<size_t> (p)];
        const juce::Image* pointers[8];
        for (int i = 0; i < 8; ++i)
        {
            // The button receives pointers, so they must lead to images the toolbar holds; those
            // in art end with each pass of the loop.
            images[static_cast<size_t> (i)] = art.states[i];
            pointers[i] = &images[static_cast<size_t> (i)];
        }
        auto& button = patterns[static_cast<size_t> (p)];
        button = std::make_unique<VekPatternSelectButton> (p, pointers, art.playing, art.playingOver);
        button->setRadioGroupId (2);
        button->setClickingTogglesState (true);
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    // Starts on A1 without a click message. None is needed, since the pattern keys already hold 0
    // to 15, the values of bank A.
    banks[0]->setToggleState (true, juce::dontSendNotification);
    patterns[0]->setToggleState (true, juce::dontSendNotification);
}

VekPatternSelectorToolBar::~VekPatternSelectorToolBar()
{
    for (auto& button : banks)
        button->removeListener (this);
    for (auto& button : patterns)
        button->removeListener (this);
}

void VekPatternSelectorToolBar::resized()
{
    for (int b = 0; b < 4; ++b)
        banks[static_cast<size_t> (b)]->setBounds ({ kBankPositions[b], kBankPositions[b] + juce::Point<int> (kBankButtonSize, kBankButtonSize) });
    for (int p = 0; p < 16; ++p)
        patterns[static_cast<size_t> (p)]->setBounds (
            { kPatternPositions[p], kPatternPositions[p] + juce::Point<int> (kPatternButtonSize, kPatternButtonSize) });
}

void VekPatternSelectorToolBar::buttonClicked (juce::Button* inButton)
{
    for (int b = 0; b < 4; ++b)
    {
        // Switching a bank on makes its radio group switch the old one off, and that bank can
        // report a click as well. Testing the toggle state stops it from writing its values over
        // the new ones. Pattern keys match no bank and change nothing here.
        if (inButton != banks[static_cast<size_t> (b)].get() || ! inButton->getToggleState())
            continue;
        for (auto& pattern : patterns)
            pattern->value = 16 * b + pattern->GetIndex();
    }
}

// Marks the keys of a playing pattern: 37 belongs to the sixth pattern key and bank C. The
// exclusive form settles all twenty keys, so an invalid value or inOn false clears every mark. The
// other form changes just the two keys of the value and leaves the rest as they are.
void VekPatternSelectorToolBar::ShowPlayingPattern (bool inOn, int inValue, bool inExclusive)
{
    const bool valid = inValue >= 0 && inValue < 64;
    auto set = [] (auto& inButton, bool inPlaying) {
        // Repaints only on a real change, so repeated calls with the same pattern cost no drawing.
        if (inButton.playing == inPlaying)
            return;
        inButton.playing = inPlaying;
        inButton.repaint();
    };
    if (inExclusive)
    {
        for (int p = 0; p < 16; ++p)
            set (*patterns[static_cast<size_t> (p)], inOn && valid && p == inValue % 16);
        for (int b = 0; b < 4; ++b)
            set (*banks[static_cast<size_t> (b)], inOn && valid && b == inValue / 16);
        return;
    }
    // Must come before the lookups below, where -1 % 16 is -1 and 64 / 16 is 4, both outside their
    // arrays.
    if (! valid)
        return;
    set (*patterns[static_cast<size_t> (inValue % 16)], inOn);
    set (*banks[static_cast<size_t> (inValue / 16)], inOn);
}

} // namespace CORVANE_ZELKO_NUVO

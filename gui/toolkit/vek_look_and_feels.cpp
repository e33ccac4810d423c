/*
 * Draws the skinned JUCE widgets: scroll bars, menus, combo boxes, property rows, mixer faders,
 * file browsers and dialog windows. Constructors only name their art and set colours; an image or
 * font is decoded when first asked for, and drawing code tests for missing art and then skips it
 * or uses a fixed size. The main, mixer and dialog skins are single instances, made and deleted by
 * explicit calls, and the dialog skin builds on the main one. The dialog skin's lifetime is tied
 * to the shared dialog service, which must be shut down before the skin is deleted.
 */
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_switch_button.h"
#include "platform/dialogs/dialog_service.h"
#include "platform/dialogs/juce_dialog_service.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// These three own their objects. Each is null before CreateInstance and again after
// DeleteInstance, so a caller of GetInstance has to allow for null.
VekLookAndFeel* gMain = nullptr;
VekMixerLookAndFeel* gMixer = nullptr;
VekDialogLookAndFeel* gDialog = nullptr;

// Counts the images and fonts that have been asked for once, including those whose art was
// missing. Relaxed order is enough because no other data is read on the strength of this number.
std::atomic<int> gDecodedArt { 0 };

// A named embedded image; a missing one is reported once and stays null
// (drawn as nothing).
juce::Image LoadArt (const juce::String& inName)
{
    int size = 0;
    const auto* data = FindEmbeddedArt (inName.toRawUTF8(), size);
    // Both absent data and data that JUCE cannot decode end up as a null image, so the log line
    // below covers the two cases.
    auto image = data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
    if (! image.isValid())
        juce::Logger::writeToLog ("Look-and-feel: no image " + inName + "; drawn empty");
    return image;
}

juce::Font LoadFont (const char* inPack, int inStyle, float inHeight)
{
    int size = 0;
    const auto* data = FindEmbeddedArt (inPack, size);
    const EmbeddedFontFamily family (data, size);
    auto face = family.GetTypeface (inStyle);
    // A face that is missing or has no name is replaced by JUCE's default bold font at the same
    // height, so callers get a usable font either way.
    if (face == nullptr || face->getName().isEmpty())
        return juce::Font (inHeight, juce::Font::bold);
    return juce::Font (face).withHeight (inHeight);
}

void DrawImage (juce::Graphics& g, const juce::Image& inImage, int x, int y)
{
    if (inImage.isValid())
        g.drawImageAt (inImage, x, y);
}

// Pressed wins over hovered. The result 0, 1 or 2 is also the number at the end of the art names,
// so arrays filled in a loop over s can be indexed with it directly.
int PickState (bool inDown, bool inOver) { return inDown ? 2 : inOver ? 1 : 0; }

// Key of the per-box flag that SetArrowOnLeft writes and positionComboBoxText reads through
// IsArrowOnLeft.
const juce::Identifier kArrowOnLeft ("vekArrowOnLeft");
} // namespace

const juce::Image& LazyArtImage::Get() const
{
    // The first caller decodes, and callers on other threads wait until it has finished. The name
    // must be set before this point, since a later change has no effect on an image already
    // loaded.
    std::call_once (mOnce, [this] {
        mImage = LoadArt (mName);
        gDecodedArt.fetch_add (1, std::memory_order_relaxed);
        // Stored last and with release order, so a thread that reads true with acquire order also
        // sees the finished image.
        mDecoded.store (true, std::memory_order_release);
    });
    return mImage;
}

const juce::Font& LazyArtFont::Get() const
{
    // The same scheme as for images, without a decoded flag: the pack, style and height are read
    // once, and the font is kept from then on.
    std::call_once (mOnce, [this] {
        mFont = LoadFont (mPack, mStyle, mHeight);
        gDecodedArt.fetch_add (1, std::memory_order_relaxed);
    });
    return mFont;
}

int GetDecodedLookAndFeelArtCount() { return gDecodedArt.load (std::memory_order_relaxed); }

// --- list-box scroll bars -------------------------------------------------------

ListBoxLookAndFeel::ListBoxLookAndFeel (int inVariant) : mVariant (inVariant == 1 ? 1 : 0)
{
    Palette::InstallPalette (*this);
    // The variant only chooses the art. Variant 1 with s = 2 names its thumb "list1_thumb_2"; any
    // constructor argument other than 1 has already become 0.
    const juce::String prefix = mVariant == 1 ? "list1_" : "list0_";
    mTrack.SetName (prefix + "track");
    for (int s = 0; s < 3; ++s)
    {
        mUp[s].SetName (prefix + "up_" + juce::String (s));
        mDown[s].SetName (prefix + "down_" + juce::String (s));
        mThumb[s].SetName (prefix + "thumb_" + juce::String (s));
    }
}

void ListBoxLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int, int, int width, int height, bool,
                                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // The track is stretched to fit the bar, while the thumb below keeps the size of its art.
    if (mTrack.isValid())
        g.drawImage (mTrack, 0, 14, width, height - 28, 0, 0, mTrack.getWidth(), mTrack.getHeight());
    const auto& thumb = mThumb[PickState (isMouseDown, isMouseOver)];
    if (! thumb.isValid())
        return;
    // Maps the library's thumb position onto art of a fixed height. With height 200, thumbSize 50,
    // art 40 high and thumbStart 89, the span is 150 and y is 75 / 150 * 160 + 14 = 94. A thumb
    // that fills the bar has no span, and the test avoids dividing by zero.
    const float span = (float) (height - thumbSize);
    const float y = span > 0.0f ? (float) (thumbStart - 14) / span * (float) (height - thumb.getHeight()) + 14.0f : 14.0f;
    g.drawImageAt (thumb, 0, (int) y);
}

void ListBoxLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int direction,
                                              bool isVertical, bool isOver, bool isDown)
{
    // JUCE numbers the directions 0 up, 1 right, 2 down and 3 left. There is art for the vertical
    // pair only, so the horizontal pair goes to the library.
    if (direction == 0 || direction == 2)
        DrawImage (g, (direction == 0 ? mUp : mDown)[PickState (isDown, isOver)], 0, 0);
    else
        LookAndFeel_V2::drawScrollbarButton (g, bar, width, height, direction, isVertical, isOver, isDown);
}

// --- main look-and-feel ---------------------------------------------------------

VekLookAndFeel::VekLookAndFeel()
{
    skinColour = Palette::Default (Palette::skinColourId);
    greyColour = Palette::Default (Palette::greyColourId);
    backgroundColour = kCharcoalColour;
    textColour = kSilverColour;
    // The two list-box variants are owned here and are destroyed along with this object.
    mListBox1 = std::make_unique<ListBoxLookAndFeel> (1);
    mListBox0 = std::make_unique<ListBoxLookAndFeel> (0);
    // Naming costs no decoding, so the constructor stays cheap however much art the skin has.
    for (int s = 0; s < 3; ++s)
    {
        mScrollThumb[s].SetName ("scroll_thumb_" + juce::String (s));
        mScrollButton[s].SetName ("scroll_button_" + juce::String (s));
    }
    mPropertySection.SetName ("property_section");
    mPropertyRow30.SetName ("property_row_30");
    mPropertyRow.SetName ("property_row");
    // The order matters to drawTreeviewPlusMinusBox: 0 is closed, 1 is open under the mouse and 2
    // is open.
    mTreeBox[0].SetName ("tree_plus");
    mTreeBox[1].SetName ("tree_over");
    mTreeBox[2].SetName ("tree_minus");
    // The order matters to drawTickBox: 0 is unticked, 1 is unticked under the mouse and 2 is
    // ticked.
    mTickBox[0].SetName ("tick_off");
    mTickBox[1].SetName ("tick_over");
    mTickBox[2].SetName ("tick_on");

    using namespace juce;
    // Pairs of JUCE colour id and ARGB value. A widget without a colour of its own finds these
    // through its look-and-feel, so a change here reaches every such widget that uses this skin.
    const std::pair<int, uint32> colours[] = {
        { Label::textColourId, Palette::Argb (Palette::labelColourId) }, { ComboBox::buttonColourId, Palette::Argb (Palette::skinColourId) },
        { ComboBox::backgroundColourId, Palette::Argb (Palette::darkInkColourId) }, { ComboBox::outlineColourId, Palette::Argb (Palette::lightInkColourId) },
        { ComboBox::textColourId, Palette::Argb (Palette::skinColourId) }, { GroupComponent::outlineColourId, Palette::Argb (Palette::secondaryTextColourId) },
        { GroupComponent::textColourId, Palette::Argb (Palette::secondaryTextColourId) }, { TextEditor::backgroundColourId, Palette::Argb (Palette::bodyColourId) },
        { TextEditor::highlightedTextColourId, Palette::Argb (Palette::secondaryTextColourId) }, { TextEditor::textColourId, Palette::Argb (Palette::skinColourId) },
        { TextEditor::highlightColourId, Palette::Argb (Palette::textSelectionColourId) }, { CaretComponent::caretColourId, Palette::Argb (Palette::caretColourId) },
        { TextEditor::outlineColourId, Palette::Argb (Palette::noneColourId) }, { PopupMenu::headerTextColourId, Palette::Argb (Palette::darkInkColourId) },
        { PopupMenu::backgroundColourId, Palette::Argb (Palette::noneWhiteColourId) }, { PopupMenu::textColourId, Palette::Argb (Palette::darkInkColourId) },
        { PopupMenu::highlightedTextColourId, Palette::Argb (Palette::skinColourId) }, { PopupMenu::highlightedBackgroundColourId, Palette::Argb (Palette::menuHighlightColourId) },
        { Slider::backgroundColourId, Palette::Argb (Palette::noneColourId) }, { Slider::thumbColourId, Palette::Argb (Palette::skinColourId) },
        { Slider::textBoxTextColourId, Palette::Argb (Palette::accentColourId) }, { Slider::trackColourId, Palette::Argb (Palette::noneColourId) },
        { Slider::textBoxBackgroundColourId, Palette::Argb (Palette::noneColourId) }, { Slider::textBoxOutlineColourId, Palette::Argb (Palette::noneColourId) },
        { TooltipWindow::backgroundColourId, Palette::Argb (Palette::bodyColourId) }, { TooltipWindow::textColourId, Palette::Argb (Palette::secondaryTextColourId) },
        { TooltipWindow::outlineColourId, Palette::Argb (Palette::secondaryTextColourId) },
        // Our additions, so the library's property rows match the skin.
        { BooleanPropertyComponent::backgroundColourId, Palette::Argb (Palette::backgroundColourId) },
        { BooleanPropertyComponent::outlineColourId, Palette::Argb (Palette::noneColourId) },
        { TextPropertyComponent::backgroundColourId, Palette::Argb (Palette::backgroundColourId) },
        { TextPropertyComponent::textColourId, Palette::Argb (Palette::textColourId) },
        { TextPropertyComponent::outlineColourId, Palette::Argb (Palette::noneColourId) } };
    for (const auto& [id, argb] : colours)
        setColour (id, Colour (argb));
}

VekLookAndFeel::~VekLookAndFeel() = default;

// A second call keeps the existing object, so pointers already handed out stay good.
void VekLookAndFeel::CreateInstance() { if (gMain == nullptr) gMain = new VekLookAndFeel(); }
VekLookAndFeel* VekLookAndFeel::GetInstance() { return gMain; }
// Clearing the pointer lets CreateInstance build a new object later. JUCE expects that no
// component still uses a look-and-feel when it is deleted.
void VekLookAndFeel::DeleteInstance() { delete gMain; gMain = nullptr; }

void VekLookAndFeel::DrawRoundedFrame (juce::Graphics& g, int x, int y, int width, int height, float thickness)
{
    // The outline is centred on its path, so the one-pixel inset keeps strokes up to 2 px thick
    // inside the given area. A 100 by 20 area at the origin gives a path of 98 by 18 at (1, 1).
    g.drawRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) (width - 2), (float) (height - 2), 4.0f, thickness);
}

void VekLookAndFeel::DrawPropertySectionLine (juce::Graphics& g, int width, int height, bool inFlag)
{
    if (inFlag)
        return;
    // One whole pixel row, not a line blended across two.
    g.setColour (kPaleBlueColour);
    g.drawHorizontalLine (height - 3, 0.0f, (float) width);
}

void VekLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isOver, bool isDown)
{
    const int h = button.getHeight(), w = button.getWidth();
    // The box is a square as high as the button. This is a virtual call, so in a dialog it reaches
    // the override that paints a ground behind the tick.
    drawTickBox (g, button, 0.0f, 0.0f, (float) h, (float) h, button.getToggleState(), button.isEnabled(), isOver, isDown);
    g.setColour (kOrangeColour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (GetSkinFont().withHeight (15.0f).withStyle (juce::Font::plain));
    // The text starts 8 px after the box and stops 2 px before the right edge: a 120 by 20 button
    // gives x = 28 and a width of 90. The -3 lifts the text to sit level with the art.
    g.drawFittedText (button.getButtonText(), h + 8, -3, w - h - 10, h, juce::Justification::centredLeft, 1, 0.7f);
}

void VekLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float, float, bool ticked,
                                  bool, bool isOver, bool)
{
    // Ticked wins over hovered. The art is drawn at its own size, so the width and height passed
    // in have no effect here.
    DrawImage (g, mTickBox[ticked ? 2 : isOver ? 1 : 0], (int) x, (int) y);
}

void VekLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar&, int, int, int direction, bool,
                                          bool isOver, bool isDown)
{
    const auto& image = mScrollButton[PickState (isDown, isOver)];
    if (! image.isValid())
        return;
    const float iw = (float) image.getWidth(), ih = (float) image.getHeight();
    // One picture, drawn for the up direction, serves all four. Turning it about the origin moves
    // it to negative coordinates, and the shift brings it back: a quarter turn puts x between -ih
    // and 0, so case 1 moves it right by ih. Case 3 leaves y between -iw and 0 and moves it down
    // by iw.
    juce::AffineTransform t;
    switch (direction)
    {
        case 1: t = juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (ih, 0.0f); break;
        case 2: t = juce::AffineTransform::rotation (juce::MathConstants<float>::pi).translated (iw, ih); break;
        case 3: t = juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 1.5f).translated (0.0f, iw); break;
        default: break;
    }
    g.drawImageTransformed (image, t);
}

void VekLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int, int, int width, int height, bool isVertical,
                                    int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    const auto& image = mScrollThumb[PickState (isMouseDown, isMouseOver)];
    if (! image.isValid())
        return;
    // L is the bar's length in either orientation. H is the length of the art along the bar,
    // because the horizontal thumb is the same picture turned by a quarter.
    const float L = (float) (isVertical ? height : width);
    const float H = (float) image.getHeight();
    const float span = L - (float) thumbSize;
    // The position is scaled so that art of a fixed length covers the whole travel. With L = 300,
    // thumbSize 60, H = 100 and thumbStart 134, it is 120 / 240 * 200 + 14 = 114. Without a span
    // the thumb rests at 14.
    const float pos = (span > 0.0f ? ((float) thumbStart - 14.0f) / span * (L - H) : 0.0f) + 14.0f;
    // The turned image lies to the left of its origin, so the horizontal case adds H to put the
    // thumb's left edge at pos.
    if (isVertical)
        g.drawImageAt (image, 0, (int) pos);
    else
        g.drawImageTransformed (image, juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi).translated (pos + H, 0.0f));
}

// Keeps the library's thumb at least as long as the art that stands for it, with 142 as the length
// when the art is missing. Asking for the height decodes the image.
int VekLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&) { return mScrollThumb[0].isValid() ? mScrollThumb[0].getHeight() : 142; }
// drawScrollbar takes a fixed 14 off thumbStart, so button art of another height would shift the
// thumb.
int VekLookAndFeel::getScrollbarButtonSize (juce::ScrollBar&) { return mScrollButton[0].isValid() ? mScrollButton[0].getHeight() : 14; }

void VekLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                               bool isOpen, bool isMouseOver)
{
    // A closed node shows the plus whether or not the mouse is over it; hovering changes only an
    // open one.
    const auto& image = mTreeBox[! isOpen ? 0 : isMouseOver ? 1 : 2];
    if (! image.isValid())
        return;
    const float side = area.getWidth();
    // A y of exactly 0 is taken as a whole row in which to centre the box: an area 17 wide and 25
    // high puts it at y = 4. With a y other than 0, the box starts there.
    const float y = area.getY() == 0.0f ? (area.getHeight() - side) / 2.0f : area.getY();
    g.drawImage (image, juce::Rectangle<float> (area.getX(), y, side, side), juce::RectanglePlacement::stretchToFit);
}

juce::Button* VekLookAndFeel::createFileBrowserGoUpButton()
{
    // Lets a file browser that uses the main skin get the dialog skin's button. The test against
    // this keeps the dialog object from forwarding to itself without end.
    if (gDialog != nullptr && gDialog != this)
        return gDialog->createFileBrowserGoUpButton();
    return LookAndFeel_V2::createFileBrowserGoUpButton();
}

void VekLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (PaletteColour (Palette::menuGroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void VekLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                        bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                        const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                        const juce::Colour* textColourToUse)
{
    const int w = area.getWidth(), h = area.getHeight();
    // Moves the origin to the item's corner so that the code below can count from 0, 0. The saved
    // state undoes the move on each way out, including the early return for separators.
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (area.getPosition());
    if (isSeparator)
    {
        // Two lines one pixel apart, shade above light, make the separator look like a groove.
        g.setColour (PaletteColour (Palette::menuSeparatorShadeColourId));
        g.drawLine (5.5f, (float) h / 2.0f, (float) w - 5.5f, (float) h / 2.0f);
        g.setColour (PaletteColour (Palette::menuSeparatorLightColourId));
        g.drawLine (5.5f, (float) h / 2.0f + 1.0f, (float) w - 5.5f, (float) h / 2.0f + 1.0f);
        return;
    }
    // A colour given for the item replaces the menu's text colour, but the highlight colour
    // replaces both while the mouse is on the item.
    auto colour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 3.0f);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    if (! isActive)
        g.setOpacity (0.3f);
    auto font = getPopupMenuFont();
    // Keeps the text within a low item: at h = 13 the 13 px font shrinks to 10, while at h = 20
    // the limit is about 15.4 and the font stays as it is.
    if (font.getHeight() > (float) h / 1.3f)
        font.setHeight ((float) h / 1.3f);
    g.setFont (font);
    g.setColour (colour);
    // Width of the column on the left for the icon or tick, which is also where the text starts; h
    // = 20 gives 25.
    const int m = h * 5 / 4;
    // The icon and the tick share one place, so a ticked item with an icon shows only the icon.
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> (2.0f, 1.0f, (float) (m - 4), (float) (h - 2)),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, isActive ? 1.0f : 0.3f);
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (2.0f, (float) h / 2.0f - font.getHeight() / 2.0f, (float) (m - 4), font.getHeight(), true));
    }
    g.drawFittedText (text, m, -3, w - m - 4, h, juce::Justification::centredLeft, 1, 0.7f);
    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut is set smaller and narrower than the item's text, and is aligned to the
        // right within the same row.
        g.setFont (font.withHeight (font.getHeight() * 0.75f).withHorizontalScale (0.95f));
        g.drawText (shortcutKeyText, m, -3, w - m - 8, h, juce::Justification::centredRight, true);
    }
    if (hasSubMenu)
    {
        // The arrow is sized from the full menu font, not from the one reduced above. With a 13 px
        // font in an item 200 wide and 20 high, it starts at x = 188, reaches 3.9 px above and
        // below the middle and is about 4.7 px wide.
        const float F = getPopupMenuFont().getHeight();
        const float x = (float) w - (float) h * 0.6f;
        juce::Path p;
        p.addTriangle (x, (float) h / 2.0f - 0.3f * F, x, (float) h / 2.0f + 0.3f * F, x + 0.36f * F, (float) h / 2.0f);
        g.fillPath (p);
    }
}

juce::Font VekLookAndFeel::getPopupMenuFont() { return GetSkinFont().withHeight (13.0f); }

// The flag lives in the box's own properties, so no table of boxes has to be kept here. Setting it
// does not lay the box out again, so it belongs before the box gets its size.
void VekLookAndFeel::SetArrowOnLeft (juce::ComboBox& inBox, bool inLeft) { inBox.getProperties().set (kArrowOnLeft, inLeft); }
// A box that was never marked has no such property, which reads as false.
bool VekLookAndFeel::IsArrowOnLeft (const juce::ComboBox& inBox) { return (bool) inBox.getProperties()[kArrowOnLeft]; }

juce::Colour VekLookAndFeel::GetComboArrowColour (juce::ComboBox& box)
{
    auto colour = box.findColour (juce::ComboBox::buttonColourId);
    // The label covers most of the box and takes the mouse there, so hovering over the box alone
    // would miss it. Child 0 is taken to be that label.
    auto* label = box.getNumChildComponents() > 0 ? box.getChildComponent (0) : nullptr;
    if (box.isMouseOver (false) || (label != nullptr && label->isMouseOver (false)))
        colour = colour.brighter (0.5f);
    return colour;
}

void VekLookAndFeel::drawComboBox (juce::Graphics& g, int, int height, bool, int buttonX, int, int, int, juce::ComboBox& box)
{
    // JUCE passes the label's right edge as buttonX. In the default layout the label ends 10 px
    // before the box does, so the 8 px arrow leaves 2 px free at the right. A buttonX of 0 is
    // replaced by 5.
    const int x0 = buttonX == 0 ? 5 : buttonX;
    const int y0 = height / 2 - 3;
    juce::Path p;
    p.addTriangle ((float) x0, (float) y0, (float) x0 + 4.0f, (float) y0 + 6.0f, (float) x0 + 8.0f, (float) y0);
    g.setColour (GetComboArrowColour (box));
    g.fillPath (p);
}

void VekLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The marked layout keeps 20 px free on the left, and the other one keeps 10 px free on the
    // right, where drawComboBox puts the arrow.
    if (IsArrowOnLeft (box))
        label.setBounds (20, 1, box.getWidth() - 20, box.getHeight() - 2);
    else
        label.setBounds (0, -3, box.getWidth() - 10, box.getHeight());
    // The text fills a slim box, but a tall one (a property row) keeps the
    // size of the labels beside it.
    label.setFont (getComboBoxFont (box).withHeight (juce::jmin (15.0f, (float) (box.getHeight() - 2))));
    label.setJustificationType (juce::Justification::centredLeft);
}

void VekLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height)
{
    DrawImage (g, mPropertySection, 0, 0);
    // The y of 4 is not 0, so drawTreeviewPlusMinusBox leaves the box there and does not centre
    // it. The box ends at x = 21, and the name starts at 27.
    drawTreeviewPlusMinusBox (g, juce::Rectangle<float> (4.0f, 4.0f, 17.0f, 17.0f), {}, isOpen, false);
    g.setColour (kPaleBlueColour);
    g.setFont (GetSkinFont().withHeight (15.0f).withStyle (juce::Font::plain));
    g.drawText (name, 27, -4, width - 31, height, juce::Justification::centredLeft, true);
}

void VekLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int, int height, juce::PropertyComponent&)
{
    // The row's height decides which picture is used, and the picture is drawn at its own size
    // from the top left corner.
    DrawImage (g, GetPropertyRowImage (height), 0, 0);
}

void VekLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    g.setColour (kPaleBlueColour.withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.6f));
    g.setFont (GetSkinFont());
    // The name gets the space to the left of the editing part. If that part starts at x = 100, the
    // text runs from 3 to 98, on up to two lines.
    const auto r = getPropertyComponentContentPosition (component);
    g.drawFittedText (component.getName(), 3, r.getY(), r.getX() - 5, r.getHeight(), juce::Justification::centredLeft, 2, 0.7f);
}

// --- mixer look-and-feel --------------------------------------------------------

VekMixerLookAndFeel::VekMixerLookAndFeel()
{
    Palette::InstallPalette (*this);
    // Comes after InstallPalette so that this label colour is the one that stays.
    setColour (juce::Label::textColourId, kIceWhiteColour);
    mThumbDown.SetName ("mixer_thumb_down");
    mThumbNormal.SetName ("mixer_thumb_normal");
    mThumbOver.SetName ("mixer_thumb_over");
}

// The same life cycle as the main skin: repeated creation does nothing, and deletion clears the
// pointer.
void VekMixerLookAndFeel::CreateInstance() { if (gMixer == nullptr) gMixer = new VekMixerLookAndFeel(); }
VekMixerLookAndFeel* VekMixerLookAndFeel::GetInstance() { return gMixer; }
void VekMixerLookAndFeel::DeleteInstance() { delete gMixer; gMixer = nullptr; }

void VekMixerLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int, int, int, int, float, float, float,
                                                      const juce::Slider::SliderStyle, juce::Slider& slider)
{
    g.setColour (PaletteColour (Palette::mixerSliderTrackColourId));
    // Fills the whole slider and not just a groove, so the thumb's former position is painted over
    // on each repaint.
    g.fillRect (slider.getLocalBounds());
}

void VekMixerLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                                 const juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Clears any transparency left from earlier drawing, which would also apply to the image.
    g.setOpacity (1.0f);
    // Holding the button wins over hovering, as in PickState, but the state is read from the
    // slider because this callback is not given it.
    const auto& image = slider.isMouseButtonDown() ? mThumbDown : slider.isMouseOver() ? mThumbOver : mThumbNormal;
    // sliderPos is the middle of the thumb, measured downwards: art 20 px high at position 50 is
    // drawn from y = 40.
    if (image.isValid())
        g.drawImageAt (image, 0, (int) (sliderPos - (float) image.getHeight() / 2.0f));
}

// --- dialog look-and-feel -------------------------------------------------------

VekDialogLookAndFeel::VekDialogLookAndFeel()
{
    mFolderImage.SetName ("dialog_folder");
    mDocumentImage.SetName ("dialog_document");
    for (int s = 0; s < 3; ++s)
    {
        mButton[s].SetName ("dialog_button_" + juce::String (s));
        mGoUp[s].SetName ("dialog_goup_" + juce::String (s));
    }

    using namespace juce;
    // The base constructor has already set the main skin's colours, so these entries replace those
    // with the same id and the rest carry over.
    const std::pair<int, uint32> colours[] = {
        { Label::textColourId, Palette::Argb (Palette::dialogLabelColourId) }, { ComboBox::textColourId, Palette::Argb (Palette::textColourId) },
        { PopupMenu::backgroundColourId, Palette::Argb (Palette::noneWhiteColourId) }, { PopupMenu::textColourId, Palette::Argb (Palette::darkInkColourId) },
        { PopupMenu::highlightedTextColourId, Palette::Argb (Palette::skinColourId) }, { PopupMenu::highlightedBackgroundColourId, Palette::Argb (Palette::menuHighlightColourId) },
        { ProgressBar::foregroundColourId, Palette::Argb (Palette::accentColourId) }, { ListBox::backgroundColourId, Palette::Argb (Palette::backgroundColourId) },
        { ListBox::textColourId, Palette::Argb (Palette::textColourId) }, { ListBox::outlineColourId, Palette::Argb (Palette::noneColourId) },
        { TextEditor::highlightColourId, Palette::Argb (Palette::accentColourId) },
        { DirectoryContentsDisplayComponent::highlightColourId, Palette::Argb (Palette::fileHighlightColourId) },
        { DirectoryContentsDisplayComponent::textColourId, Palette::Argb (Palette::skinTranslucentColourId) },
        { FileChooserDialogBox::titleTextColourId, Palette::Argb (Palette::textColourId) }, { TextButton::textColourOffId, Palette::Argb (Palette::dialogKeyTextColourId) },
        // Our additions, so the library's own parts of the dialogs match.
        { AlertWindow::textColourId, Palette::Argb (Palette::darkInkColourId) }, { ResizableWindow::backgroundColourId, Palette::Argb (Palette::browserRaisedColourId) },
        { FileChooserDialogBox::titleTextColourId, Palette::Argb (Palette::textColourId) } };
    for (const auto& [id, argb] : colours)
        setColour (id, Colour (argb));
}

VekDialogLookAndFeel::~VekDialogLookAndFeel() = default;

namespace {
// The drawable of a lazily decoded image, made (and the image decoded) on
// the first call.
const juce::Drawable* DrawableOnFirstUse (std::unique_ptr<juce::Drawable>& ioDrawable, const LazyArtImage& inImage)
{
    // Kept after the first call. The look-and-feel owns the drawable, and callers only borrow it.
    if (ioDrawable == nullptr)
    {
        auto drawable = std::make_unique<juce::DrawableImage>();
        // Passing the lazy image where JUCE wants an Image is what decodes it. If the art is
        // missing, the drawable still exists and draws nothing, so the result is not null.
        drawable->setImage (inImage);
        ioDrawable = std::move (drawable);
    }
    return ioDrawable.get();
}
} // namespace

const juce::Drawable* VekDialogLookAndFeel::getDefaultFolderImage() { return DrawableOnFirstUse (mFolder, mFolderImage); }

const juce::Drawable* VekDialogLookAndFeel::getDefaultDocumentFileImage()
{
    return DrawableOnFirstUse (mDocument, mDocumentImage);
}

void VekDialogLookAndFeel::CreateInstance()
{
    // Returning early also means that the service is given each dialog skin only once.
    if (gDialog != nullptr)
        return;
    gDialog = new VekDialogLookAndFeel();
    // From here on the service holds a pointer to this object, which is why DeleteInstance has to
    // take the service down first.
    JuceDialogService::GetShared().SetLookAndFeel (gDialog);
}

VekDialogLookAndFeel* VekDialogLookAndFeel::GetInstance() { return gDialog; }

void VekDialogLookAndFeel::DeleteInstance()
{
    if (gDialog == nullptr)
        return;
    // The service's windows go with the look-and-feel that draws them.
    JuceDialogService::DeleteShared();
    delete gDialog;
    // Once this is null, VekLookAndFeel::createFileBrowserGoUpButton falls back to the library's
    // button.
    gDialog = nullptr;
}

void VekDialogLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isOver, bool isDown)
{
    // The height comes from the art, or is 31 without it, since the picture is not meant to be
    // stretched vertically. Comparing first means that a button which already fits is not resized
    // at each paint.
    const int imageHeight = mButton[0].isValid() ? mButton[0].getHeight() : 31;
    if (button.getHeight() != imageHeight)
        button.setSize (button.getWidth(), imageHeight);
    const int w = button.getWidth(), h = button.getHeight();
    // A dark face with a one-pixel rim lies under the picture, and it is all that shows when the
    // picture is missing.
    g.setColour (PaletteColour (Palette::darkGreyColourId));
    g.fillRoundedRectangle (4.0f, 4.0f, (float) (w - 8), (float) (h - 8), 2.0f);
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.fillRoundedRectangle (5.0f, 5.0f, (float) (w - 10), (float) (h - 10), 2.0f);
    const auto& image = mButton[PickState (isDown, isOver)];
    if (! image.isValid())
        return;
    const int iw = image.getWidth(), ih = image.getHeight();
    // The picture is drawn in three parts so that a wide button keeps undistorted ends: 10 px at
    // each side as they are, and a 2 px strip from column 10 repeated between them.
    g.drawImage (image, 0, 0, 10, h, 0, 0, 10, ih);
    // The last strip is cut to what is left. A button 101 wide has 81 px between its ends, which
    // takes 40 strips of 2 px and one of 1 px.
    for (int x = 10; x < w - 10; x += 2)
        g.drawImage (image, x, 0, juce::jmin (2, w - 10 - x), h, 10, 0, juce::jmin (2, w - 10 - x), ih);
    g.drawImage (image, w - 10, 0, 10, h, iw - 10, 0, 10, ih);
}

void VekDialogLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Leaving 5 px off the height lifts the centred text by about half of that.
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight() - 5, juce::Justification::centred, 1, 0.7f);
}

void VekDialogLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isOver, bool isDown)
{
    g.setColour (PaletteColour (Palette::dialogKeyColourId));
    g.fillRect (0, 0, 17, 17);
    // The base method calls drawTickBox, which is overridden below, so the box gets its ground
    // again at the button's own height.
    VekLookAndFeel::drawToggleButton (g, button, isOver, isDown);
}

void VekDialogLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h, bool ticked,
                                        bool isEnabled, bool isOver, bool isDown)
{
    // The ground has to go down first because the tick art is drawn over it.
    g.setColour (PaletteColour (Palette::dialogKeyColourId));
    g.fillRect (x, y, w, h);
    VekLookAndFeel::drawTickBox (g, c, x, y, w, h, ticked, isEnabled, isOver, isDown);
}

void VekDialogLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                         juce::TextLayout& layout)
{
    const float w = (float) alert.getWidth(), h = (float) alert.getHeight();
    g.setColour (PaletteColour (Palette::dialogShadowColourId));
    // Painted from the outside in: a one-pixel edge, a flat ground inside it, then a rounded panel
    // with a diagonal gradient set in by 5 px.
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight(), 1);
    g.setColour (PaletteColour (Palette::menuGroundColourId));
    g.fillRect (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::dialogBodyTopColourId), 0.0f, 0.0f, PaletteColour (Palette::dialogBodyBottomColourId), w, h, false));
    g.fillRoundedRectangle (5.0f, 5.0f, w - 10.0f, h - 10.0f, 5.0f);
    g.setColour (PaletteColour (Palette::darkInkColourId));
    // Centres the text on the window by its laid-out width and takes only the vertical place from
    // textArea. In a window 400 wide, a layout of 300 starts at x = 50.
    const float lw = layout.getWidth();
    layout.draw (g, juce::Rectangle<float> (w / 2.0f - lw / 2.0f, (float) textArea.getY(), lw, (float) textArea.getHeight()));
}

juce::AttributedString VekDialogLookAndFeel::createFileChooserHeaderText (const juce::String& title, const juce::String& instructions)
{
    // The library lays the text out in one attributed string: the title line,
    // then the instructions line.
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    const auto font = GetSkinFont().withHeight (15.0f);
    // The line break inside the first piece is what separates the title from the instructions.
    s.append (title + "\n", font, findColour (juce::FileChooserDialogBox::titleTextColourId));
    s.append (instructions, font, findColour (juce::FileChooserDialogBox::titleTextColourId));
    return s;
}

void VekDialogLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&, const juce::String& filename,
                                               juce::Image* icon, const juce::String& fileSizeDescription, const juce::String&,
                                               bool isDirectory, bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& display)
{
    juce::Colour text = kPaleBlueColour;
    if (isItemSelected)
    {
        g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::browserHighlightTopColourId), (float) width / 2.0f, 0.0f,
                                                 PaletteColour (Palette::browserHighlightBottomColourId), (float) width / 2.0f, (float) height, false));
        // A browser may show a list or a tree. Only the list form is a ListBox, so a tree takes
        // the plain fill below. The row's component is also null when the selected row is scrolled
        // out of view.
        auto* list = dynamic_cast<juce::ListBox*> (&display);
        auto* row = list != nullptr ? list->getComponentForRowNumber (list->getSelectedRow()) : nullptr;
        if (list != nullptr && row != nullptr)
        {
            // Clips the highlight to the list's outline, whose lower corners are round. The
            // outline is moved into the row's coordinates: for a row at y = 180 in a list 200 high
            // it runs from -180 to 20, so a row at the bottom gets the rounded corners and the
            // rows above stay square.
            const float top = (float) list->getLocalPoint (row, juce::Point<int>()).y;
            const float lw = (float) list->getWidth(), lh = (float) list->getHeight();
            const float rx = juce::jmin (lw / 2.0f, 5.0f), ry = juce::jmin (lh / 2.0f, 5.0f);
            juce::Path clip;
            clip.addRoundedRectangle (0.0f, -top, lw, lh, rx, ry, false, false, true, true);
            // The clip must end with the highlight, or it would also cut the icon and the text.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (clip);
            g.fillRect (0, 0, width, height);
        }
        else
        {
            g.fillRect (0, 0, width, height);
        }
        text = kNightBlueColour;
    }
    // A usable icon from the caller comes first; otherwise the folder or document art stands in
    // for it.
    const juce::Image* image = icon != nullptr && icon->isValid() ? icon : nullptr;
    const auto iconArea = juce::Rectangle<float> (2.0f, 2.0f, 28.0f, (float) (height - 4));
    if (image != nullptr)
        g.drawImage (*image, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    else if (auto* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        d->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    g.setColour (text);
    g.setFont (GetSkinFont().withHeight ((float) height * 0.7f).withStyle (juce::Font::plain));
    // Folders, and rows less than 101 wide, show no size, so the name may use the whole row.
    if (width < 101 || isDirectory)
    {
        g.drawFittedText (filename, 32, 0, width - 32, height, juce::Justification::centredLeft, 1, 0.7f);
        return;
    }
    // The name takes the first 80 percent and the size the rest: in a row 300 wide the name runs
    // from 32 to 240 and the size from 240 to 292.
    const int x2 = juce::roundToInt ((float) width * 0.8f);
    g.drawFittedText (filename, 32, 0, x2 - 32, height, juce::Justification::centredLeft, 1, 0.7f);
    g.setFont ((float) height * 0.5f);
    g.setColour (PaletteColour (Palette::darkGreyColourId).brighter (0.4f));
    g.drawFittedText (fileSizeDescription, x2, 0, width - x2 - 8, height, juce::Justification::centredRight, 1, 0.7f);
}

juce::Button* VekDialogLookAndFeel::createFileBrowserGoUpButton()
{
    // The three pictures are in the order normal, hovered, pressed, and the other slots stay
    // empty. Filling the array decodes them.
    const juce::Image images[8] = { mGoUp[0], mGoUp[1], mGoUp[2], {}, {}, {}, {}, {} };
    auto* button = new VekSwitchButton ("up", images);
    // The size is set here because layoutFileBrowserComponent reads the button's width and only
    // moves it. The caller takes ownership of the button.
    button->setSize (mGoUp[0].isValid() ? mGoUp[0].getWidth() : 35, mGoUp[0].isValid() ? mGoUp[0].getHeight() : 31);
    return button;
}

void VekDialogLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list,
                                                       juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                                       juce::TextEditor* nameBox, juce::Button* goUp)
{
    const int W = browser.getWidth(), H = browser.getHeight();
    const int b = goUp != nullptr ? goUp->getWidth() : 0;
    if (pathBox != nullptr)
    {
        // Leaves a 6 px gap before the button. With W = 500 and a button 35 wide, the path box
        // runs from 8 to 451 and the button starts at 457.
        pathBox->setBounds (8, 6, W - 16 - b - 6, 22);
        // The box was built before it met this look-and-feel: renew its label's colours.
        if (pathBox->findColour (juce::ComboBox::textColourId) != kPaleBlueColour)
            pathBox->setColour (juce::ComboBox::textColourId, kPaleBlueColour);
    }
    if (goUp != nullptr) goUp->setTopLeftPosition (W - b - 8, 0);
    int listWidth = W - 16;
    if (preview != nullptr)
    {
        preview->setBounds (W - 208, 32, 200, H);
        // The preview starts at W - 208 and the list ends at W - 212, which leaves 4 px between
        // them.
        listWidth = W - 220;
    }
    // Of the 62 px left out, 32 are above the list and 30 below it. The name box fits there with
    // its 22 px, from H - 26 to H - 4.
    const juce::Rectangle<int> listArea (8, 32, listWidth, H - 62);
    // The display interface is not itself a Component, so the cast is needed before the list can
    // be placed.
    if (list != nullptr)
        if (auto* c = dynamic_cast<juce::Component*> (list))
            c->setBounds (listArea);
    if (nameBox == nullptr)
        return;
    // A chooser of existing files takes a name only by a click in the list;
    // a save chooser shows the box where the new file's name is typed.
    if (browser.isSaveMode())
    {
        nameBox->setBounds (8, listArea.getBottom() + 4, listWidth, 22);
        nameBox->setColour (juce::TextEditor::textColourId, kPaleBlueColour);
        nameBox->setColour (juce::TextEditor::backgroundColourId, PaletteColour (Palette::dialogFieldColourId));
        nameBox->setColour (juce::TextEditor::outlineColourId, kSkyBlueColour.withAlpha (0.5f));
        nameBox->setColour (juce::TextEditor::focusedOutlineColourId, kSkyBlueColour);
        // Setting the text colour affects only text entered afterwards, so text already in the box
        // has to be recoloured as well.
        nameBox->applyColourToAllText (kPaleBlueColour, true);
    }
    else
        nameBox->setBounds (5008, listArea.getBottom() + 4, listWidth - 50, 22);
}

void VekDialogLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    g.setColour (PaletteColour (Palette::dialogFieldColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    const int y0 = height / 2 - 3;
    juce::Path p;
    // The arrow is placed from the right edge and does not use buttonX: at a width of 100 its
    // corners are at x = 90, 94 and 98.
    p.addTriangle ((float) (width - 10), (float) y0, (float) (width - 6), (float) (y0 + 6), (float) (width - 2), (float) y0);
    g.setColour (kSkyBlueColour);
    g.fillPath (p);
}

void VekDialogLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    // While the label is edited, its text editor shows the text. Drawing the text here too would
    // put it behind the editor, so only the outline is drawn.
    if (label.isBeingEdited())
    {
        if (label.isEnabled())
        {
            g.setColour (label.findColour (juce::Label::outlineColourId));
            g.drawRect (label.getLocalBounds());
        }
        return;
    }
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    // The skin font is used here in place of any font set on the label itself.
    g.setFont (GetSkinFont().withHeight (15.0f));
    const auto border = label.getBorderSize();
    g.drawText (label.getText(), border.getLeft(), border.getTop(), label.getWidth(), label.getHeight(),
                label.getJustificationType(), false);
    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

void VekDialogLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    // Three diagonal grooves, each a dark line with a light one a pixel further from the corner.
    // In a 16 by 16 area the first dark line runs from (12, 14) to (14, 12).
    for (int k = 4; k <= 12; k += 4)
    {
        g.setColour (PaletteColour (Palette::darkGreyColourId));
        g.drawLine ((float) (w - k), (float) (h - 2), (float) (w - 2), (float) (h - k));
        g.setColour (PaletteColour (Palette::lightGreyColourId));
        g.drawLine ((float) (w - k - 1), (float) (h - 2), (float) (w - 2), (float) (h - k - 1));
    }
}

juce::Path VekDialogLookAndFeel::MakeWindowBody (float w, float h, float t, float a)
{
    juce::Path p;
    // The outline is a tab on top of a rounded body. The tab is as wide as the title, t, plus the
    // room for a close button, a. With t = 80 and a = 20, the top edge is flat up to x = 110 and
    // curves down to y = 18 at x = 130.
    p.startNewSubPath (10.0f, 0.0f);
    p.lineTo (t + a + 10.0f, 0.0f);
    p.cubicTo (t + a + 20.0f, 0.0f, t + a + 20.0f, 18.0f, t + a + 30.0f, 18.0f);
    // The body's top edge starts where the tab's curve ends. The window has to be at least t + a +
    // 40 wide, or this line runs back to the left.
    p.lineTo (w - 10.0f, 18.0f);
    p.cubicTo (w - 5.0f, 18.0f, w, 23.0f, w, 28.0f);
    p.lineTo (w, h - 10.0f);
    p.cubicTo (w, h - 5.0f, w, h, w - 10.0f, h);
    p.lineTo (10.0f, h);
    p.cubicTo (5.0f, h, 0.0f, h - 5.0f, 0.0f, h - 10.0f);
    p.lineTo (0.0f, 10.0f);
    p.cubicTo (0.0f, 5.0f, 5.0f, 0.0f, 10.0f, 0.0f);
    p.closeSubPath();
    return p;
}

void VekDialogLookAndFeel::fillResizableWindowBackground (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                          juce::ResizableWindow& window)
{
    auto* doc = dynamic_cast<juce::DocumentWindow*> (&window);
    // The tab grows by 20 px for a close button, the same amount that drawDocumentWindowTitleBar
    // adds to the title's width.
    const float a = doc != nullptr && doc->getCloseButton() != nullptr ? 20.0f : 0.0f;
    // Has to be measured in the font that drawDocumentWindowTitleBar uses, or the tab will not fit
    // the name.
    const float t = (float) GetSkinFont().withHeight (15.0f).getStringWidth (window.getName());
    // The window itself is made non-opaque by whoever opens it (changing it
    // here, inside its paint, would rebuild its native window mid-repaint).
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::browserRaisedColourId), 0.0f, 0.0f,
                                             PaletteColour (Palette::browserGroundColourId), 0.0f, (float) h, false));
    g.fillPath (MakeWindowBody ((float) w, (float) h, t, a));
}

int VekDialogLookAndFeel::GetTitleTextX (int s, int S, int N, bool hasClose)
{
    // The title normally starts at 25 beside a close button and at 5 without one. If the space
    // from s to s + S is too short for that, the title is moved left to end at the space's right
    // edge: s = 0, S = 100 and N = 90 with a close button need 115, so x becomes 10.
    const int M = N + (hasClose ? 25 : 5);
    if (s + S < M)
        return s + S - N;
    return hasClose ? 25 : 5;
}

void VekDialogLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int, int, int s, int S,
                                                       const juce::Image* icon, bool)
{
    const auto font = GetSkinFont().withHeight (15.0f);
    const bool hasClose = window.getCloseButton() != nullptr;
    const int T = font.getStringWidth (window.getName());
    int iconH = 0, I = 0;
    if (icon != nullptr && icon->isValid())
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font's height and followed by a 4 px gap, so a square icon
        // with a 15 px font takes 19.
        I = (int) (font.getHeight() * (float) icon->getWidth() / (float) icon->getHeight()) + 4;
    }
    // The room for icon, name and close button together may not exceed the title space S. A name
    // that no longer fits is cut short with an ellipsis when drawn.
    int N = juce::jmin (T + I + (hasClose ? 20 : 0), S);
    int x = GetTitleTextX (s, S, N, hasClose);
    if (I > 0)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, x, (15 - iconH) / 2, I, iconH, juce::RectanglePlacement::centred);
        // The icon uses up the front of the space, so the name starts after it and has that much
        // less width.
        x += I;
        N -= I;
    }
    g.setColour (kPaleBlueColour);
    g.setFont (font);
    g.drawText (window.getName(), x, 2, N, 15, juce::Justification::centredLeft, true);
}

juce::Button* VekDialogLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        // The close button borrows the tree-box art that the base constructor named, so it needs
        // no pictures of its own.
        const juce::Image images[8] = { mTreeBox[0], mTreeBox[1], {}, {}, mTreeBox[2], {}, {}, {} };
        auto* button = new VekSwitchButton ("close", images);
        button->setSize (17, 17);
        return button;
    }
    return LookAndFeel_V2::createDocumentWindowButton (buttonType);
}

void VekDialogLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int X, int Y, int W, int H, juce::Button* minimise,
                                                          juce::Button* maximise, juce::Button* close, bool onLeft)
{
    // The buttons are an eighth narrower than the bar is high: H = 24 gives 21.
    const int e = H - H / 8;
    // With X + W = 300 and H = 24 on the right side, close goes to x = 274, maximise to 248 and
    // minimise to 227.
    int x = onLeft ? X + 4 : X + W - e / 4 - e;
    if (close != nullptr)
    {
        // Close is only moved, because createDocumentWindowButton has already given it its size;
        // the other two are sized here.
        close->setTopLeftPosition (x, 5);
        x += onLeft ? e : -(e + e / 4);
    }
    // The code below places maximise next to close. After the swap, a bar with its buttons on the
    // left reads close, minimise, maximise.
    if (onLeft)
        std::swap (minimise, maximise);
    if (maximise != nullptr)
    {
        maximise->setBounds (x, Y, e, H);
        x += onLeft ? e : -e;
    }
    if (minimise != nullptr)
        minimise->setBounds (x, Y, e, H);
}

// --- message boxes --------------------------------------------------------------

namespace {
DialogIcon ToDialogIcon (int inIconType)
{
    // A number outside 1 to 3 gives a box without an icon.
    switch (inIconType)
    {
        case 1: return DialogIcon::question;
        case 2: return DialogIcon::warning;
        case 3: return DialogIcon::info;
        default: return DialogIcon::none;
    }
}
} // namespace

void ShowAlertOk (int inIconType, const juce::String& inTitle, const juce::String& inMessage, std::function<void()> onDone)
{
    // The function has no result of its own: what should follow the box belongs in onDone, which
    // is handed to the service.
    GetDialogService().ShowAlert (ToDialogIcon (inIconType), inTitle, inMessage, std::move (onDone));
}

void ShowAlertOkCancel (int inIconType, const juce::String& inTitle, const juce::String& inMessage, const juce::String& inOkText,
                        const juce::String& inCancelText, std::function<void (bool)> onAnswer)
{
    // The answer reaches the caller only through onAnswer, so code that depends on it cannot
    // simply follow this call.
    GetDialogService().AskQuestion (ToDialogIcon (inIconType), inTitle, inMessage, inOkText, inCancelText, std::move (onAnswer));
}

juce::Colour CurrentSkinColour()
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    // Before the main skin is made and after it is deleted, the palette's colour is used, so
    // callers need no null test.
    return lookAndFeel != nullptr ? lookAndFeel->GetSkinColour() : PaletteColour (Palette::skinColourId);
}

juce::Font CurrentSkinFont (float inHeight)
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    // The height is applied to either font, so the 12 in the fallback never shows.
    return (lookAndFeel != nullptr ? lookAndFeel->GetSkinFont() : juce::Font (12.0f, juce::Font::bold)).withHeight (inHeight);
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Paints the library page's framed box and its labels, and passes project drags on to a listener.
 * The box function is shared: callers draw it first and put their own content on top. The
 * three-part label bypasses the normal label text and draws its parts side by side, while the
 * project label filters drags by their description string.
 */
#include "gui/browser/vek_library_labels.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

// Works from the outside in: a 1 pixel outline, a fill just inside it, then a rounded gradient
// inset by 5. It leaves the dark ink colour set on the graphics context, which AlertRenderingAudio
// relies on for its text.
void DrawLibraryFramedBox (juce::Graphics& g, int inWidth, int inHeight)
{
    const auto w = static_cast<float> (inWidth), h = static_cast<float> (inHeight);
    g.setColour (PaletteColour (Palette::darkInkColourId).withAlpha (0.65f));
    g.drawRect (0, 0, inWidth, inHeight, 1);
    g.setColour (PaletteColour (Palette::lightInkColourId).withAlpha (0.75f));
    g.fillRect (1, 1, inWidth - 2, inHeight - 2);
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::dialogGlassTopColourId).withAlpha (0.75f), 0.0f, 0.0f,
                                             PaletteColour (Palette::dialogGlassBottomColourId).withAlpha (0.65f), w, h, false));
    g.fillRoundedRectangle (5.0f, 5.0f, w - 10.0f, h - 10.0f, 5.0f);
    g.setColour (PaletteColour (Palette::darkInkColourId));
}

Vek3ColorsColorLabel::Vek3ColorsColorLabel (const juce::String& inName, const juce::String& inText)
    : juce::Label (inName, inText)
{
    // The base label's text is emptied because paint draws only the parts. All three colours start
    // as the text colour found at construction and change only through SetColours.
    setText ({}, juce::dontSendNotification);
    const auto text = findColour (juce::Label::textColourId);
    colours = { text, text, text };
}

void Vek3ColorsColorLabel::SetTexts (const juce::String& inPart1, const juce::String& inPart2, const juce::String& inPart3)
{
    parts = { inPart1, inPart2, inPart3 };
    repaint();
}

void Vek3ColorsColorLabel::SetColours (juce::Colour inColour1, juce::Colour inColour2, juce::Colour inColour3)
{
    colours = { inColour1, inColour2, inColour3 };
    repaint();
}

void Vek3ColorsColorLabel::paint (juce::Graphics& g)
{
    const auto font = getFont();
    g.setFont (font);
    const auto border = getBorderSize();
    // The line count is rounded down but is at least 1: a height of 30 with a font height of 12
    // gives 2 lines.
    const int lines = juce::jmax (1, static_cast<int> (static_cast<float> (getHeight()) / font.getHeight()));
    int x = border.getLeft();
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const int width = font.getStringWidth (parts[i]);
        g.setColour (colours[i]);
        g.drawFittedText (parts[i], x, border.getTop(), width, getHeight() - border.getTopAndBottom(),
                          getJustificationType(), lines, getMinimumHorizontalScale());
        // Each part starts where the one before ends: with a left border of 5 and widths of 30 and
        // 20, the parts begin at 5, 35 and 55. An empty part takes no room.
        x += width;
    }
}

VekLabelProject::VekLabelProject (const juce::String& inName, const juce::String& inText, VekProjectDroppedListener* inListener)
    : juce::Label (inName, inText), listener (inListener)
{
}

// The label declares interest in every drag, so the description has to be checked here and again
// on the drop; kit and instrument drags are ignored.
void VekLabelProject::itemDragEnter (const SourceDetails& inDetails)
{
    if (inDetails.description.toString() == "VEK_PROJECT" && listener != nullptr)
        listener->ProjectDragHover (true);
}

void VekLabelProject::itemDragExit (const SourceDetails&)
{
    // Any drag that leaves ends the hover, also one that never started it.
    if (listener != nullptr)
        listener->ProjectDragHover (false);
}

void VekLabelProject::itemDropped (const SourceDetails& inDetails)
{
    if (inDetails.description.toString() == "VEK_PROJECT" && listener != nullptr)
        listener->ProjectDropped();
}

// The box must come first: it would cover the message, and it sets the colour the message is drawn
// in. The text stays on one line and may be squeezed to 70 percent of its width to fit.
void AlertRenderingAudio::paint (juce::Graphics& g)
{
    DrawLibraryFramedBox (g, getWidth(), getHeight());
    g.drawFittedText (message, 10, 3, getWidth() - 20, getHeight() - 5, juce::Justification::centred, 1, 0.7f);
}

} // namespace CORVANE_ZELKO_NUVO

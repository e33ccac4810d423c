// The kit pads' default icons: one picture per drum category folder, in the
// two sizes the pads load (32 x 32 for the strips, 224 x 125 for the large
// button), written as Icons/default/<folder>_<size>.png. Drawn with the
// software renderer from shapes and the DejaVu lettering, so two runs give
// the same bytes.

#include "drum_icons.h"
#include "gui/toolkit/palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>

using namespace juce;
namespace Palette = CORVANE_ZELKO_NUVO::Palette;

namespace {

// Ties a drum category's folder name to its lettering and tint, and through the table below drives
// the whole icon set. WriteDrumIcons takes each entry in two sizes; Paint lays down the framed
// background and, on the large size only, the caption; Picture compares the folder name to choose
// a shape and builds it with Drum, Cymbal or its own paths. The folder text is therefore both the
// first part of the file name and the selector of the picture, so renaming one here affects both.
struct Category
{
    const char* folder;   // the pads' icon folder name for the category
    const char* caption;  // the large icon's lettering
    Colour tint;
};

const Category kCategories[] = {
    { "BD", "KICK", Palette::Default (Palette::drumKickColourId) },     { "SD", "SNARE", Palette::Default (Palette::drumSnareColourId) },
    { "CH", "CLOSED HAT", Palette::Default (Palette::drumClosedHatColourId) }, { "OH", "OPEN HAT", Palette::Default (Palette::drumOpenHatColourId) },
    { "HT", "HIGH TOM", Palette::Default (Palette::drumHighTomColourId) },  { "MT", "MID TOM", Palette::Default (Palette::drumMidTomColourId) },
    { "LT", "LOW TOM", Palette::Default (Palette::drumLowTomColourId) },   { "CR", "CRASH", Palette::Default (Palette::drumCrashColourId) },
    { "CP", "CLAP", Palette::Default (Palette::drumClapColourId) },      { "RS", "RIM", Palette::Default (Palette::drumRimColourId) },
    { "RD", "RIDE", Palette::Default (Palette::drumRideColourId) },      { "PERC", "PERC", Palette::Default (Palette::drumPercColourId) },
    { "FX", "FX", Palette::Default (Palette::drumFxColourId) },
};

// A drum seen from the side: shell, the top head as an ellipse.
void Drum (Graphics& g, Rectangle<float> inArea, Colour inTint, float inLine)
{
    // The shell spans from the middle of the top ellipse to the middle of the bottom one, where
    // both are widest, so its straight sides meet them without a step. A body 36.6 high has a head
    // of about 10.2 and a shell that starts 5.1 below the top. The shell and the lower ellipse go
    // first and the bright head after them, because the head has to cover the shell's upper edge.
    const float headHeight = inArea.getHeight() * 0.28f;
    const auto top = inArea.withHeight (headHeight);
    const auto shell = inArea.withTrimmedTop (headHeight * 0.5f).withTrimmedBottom (headHeight * 0.5f);
    g.setColour (inTint.darker (0.35f));
    g.fillRect (shell);
    g.fillEllipse (inArea.withTop (inArea.getBottom() - headHeight));
    g.setColour (inTint.brighter (0.6f));
    g.fillEllipse (top);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
    g.drawEllipse (top, inLine);
    g.drawLine (shell.getX(), shell.getY(), shell.getX(), shell.getBottom(), inLine);
    g.drawLine (shell.getRight(), shell.getY(), shell.getRight(), shell.getBottom(), inLine);
}

// A cymbal: a flat ellipse with its bell, on a stand.
void Cymbal (Graphics& g, Rectangle<float> inArea, Colour inTint, float inLine, float inTilt)
{
    const auto centre = inArea.getCentre();
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.5f));
    g.drawLine (centre.x, centre.y, centre.x, inArea.getBottom(), inLine);
    Path disc;
    disc.addEllipse (inArea.withSizeKeepingCentre (inArea.getWidth(), inArea.getHeight() * 0.32f));
    // Turns the disc about its own centre; y grows downwards, so a negative angle lifts the right
    // side. The stand is already drawn and its upper end is covered by the disc, while the bell
    // below stays level because it isn't part of the path.
    disc.applyTransform (AffineTransform::rotation (inTilt, centre.x, centre.y));
    g.setColour (inTint);
    g.fillPath (disc);
    g.setColour (inTint.brighter (0.7f));
    g.fillEllipse (Rectangle<float> (inArea.getWidth() * 0.2f, inArea.getHeight() * 0.14f).withCentre (centre));
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
    g.strokePath (disc, PathStrokeType (inLine));
}

// Chooses the picture by folder name; the last branch takes FX and would take a new folder without
// a branch of its own. Apart from the hi-hats, which use the full width, the shapes are measured
// from the area's height, since the area is 21 x 21 in the small icon but 190 x 61 in the large
// one.
void Picture (Graphics& g, const Category& inCategory, Rectangle<float> inArea, float inLine)
{
    const String folder (inCategory.folder);
    const Colour tint = inCategory.tint;
    if (folder == "BD")
    {
        // The front head of a bass drum, with its port.
        const auto head = inArea.withSizeKeepingCentre (inArea.getHeight(), inArea.getHeight());
        g.setColour (tint.darker (0.3f));
        g.fillEllipse (head);
        g.setColour (tint.brighter (0.7f));
        g.fillEllipse (head.reduced (head.getWidth() * 0.12f));
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.55f));
        g.drawEllipse (head.reduced (head.getWidth() * 0.12f), inLine);
        g.fillEllipse (head.withSizeKeepingCentre (head.getWidth() * 0.22f, head.getWidth() * 0.22f)
                           .translated (head.getWidth() * 0.18f, head.getWidth() * 0.12f));
    }
    else if (folder == "SD" || folder == "RS")
    {
        // The drum is twice as wide as it is high. In the small icon 21 x 1.2 gives 25.2, more
        // than the 21 of the area, but centred on 16 it runs from 3.4 to 28.6 and stays inside the
        // 32 pixel frame.
        const auto body = inArea.withSizeKeepingCentre (inArea.getHeight() * 1.2f, inArea.getHeight() * 0.6f);
        Drum (g, body, tint, inLine);
        if (folder == "RS")
        {
            // The stick across the rim.
            g.setColour (Palette::Default (Palette::drumIconSkinColourId));
            g.drawLine (body.getX() - inLine, body.getY() - body.getHeight() * 0.3f, body.getRight() + inLine * 2.0f,
                        body.getY() + body.getHeight() * 0.2f, inLine * 2.2f);
        }
        else
        {
            // Snare wires under the shell.
            g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.45f));
            for (int i = 1; i <= 3; ++i)
            {
                const float x = body.getX() + body.getWidth() * static_cast<float> (i) / 4.0f;
                g.drawLine (x, body.getY() + body.getHeight() * 0.35f, x, body.getBottom() - body.getHeight() * 0.1f,
                            inLine * 0.8f);
            }
        }
    }
    else if (folder == "CH" || folder == "OH")
    {
        // Apart from the tint, closed and open differ in this gap alone. The cymbals' centres lie
        // the gap plus 5 % of the height apart: with a height of 61 that is about 6.7 when closed
        // and 16.5 when open. The lower one is drawn second, over the upper one's stand.
        const float gap = folder == "CH" ? inArea.getHeight() * 0.06f : inArea.getHeight() * 0.22f;
        const auto upper = inArea.withHeight (inArea.getHeight() * 0.5f).translated (0.0f, inArea.getHeight() * 0.05f);
        Cymbal (g, upper.translated (0.0f, -gap * 0.5f), tint, inLine, 0.0f);
        Cymbal (g, upper.translated (0.0f, gap * 0.5f + inArea.getHeight() * 0.05f), tint.darker (0.2f), inLine, 0.0f);
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.5f));
        g.drawLine (inArea.getCentreX(), upper.getBottom(), inArea.getCentreX(), inArea.getBottom(), inLine);
    }
    else if (folder == "HT" || folder == "MT" || folder == "LT")
    {
        // Apart from their tint, the three toms share one drawing and differ in size: at a height
        // of 61 the bodies are about 36.6, 45.8 and 56.1 high.
        const float size = folder == "HT" ? 0.6f : folder == "MT" ? 0.75f : 0.92f;
        const auto body = inArea.withSizeKeepingCentre (inArea.getHeight() * size * 1.1f, inArea.getHeight() * size);
        Drum (g, body, tint, inLine);
    }
    else if (folder == "CR" || folder == "RD")
    {
        const auto disc = inArea.withSizeKeepingCentre (inArea.getHeight() * 1.3f, inArea.getHeight() * 0.9f);
        Cymbal (g, disc, tint, inLine, folder == "CR" ? -0.25f : 0.1f);
    }
    else if (folder == "CP")
    {
        // The burst of a clap: rays around a centre.
        const auto centre = inArea.getCentre();
        const float radius = inArea.getHeight() * 0.46f;
        g.setColour (tint);
        for (int ray = 0; ray < 10; ++ray)
        {
            // Ray 0 points straight up and the rest follow clockwise, 36 degrees apart. Even rays
            // start nearer the centre than odd ones, at 35 % against 55 % of the radius; the disc
            // drawn afterwards reaches only 25 %, which keeps it apart from the rays.
            const float angle = MathConstants<float>::twoPi * static_cast<float> (ray) / 10.0f;
            const float inner = ray % 2 == 0 ? 0.35f : 0.55f;
            g.drawLine (centre.x + std::sin (angle) * radius * inner, centre.y - std::cos (angle) * radius * inner,
                        centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius, inLine * 1.6f);
        }
        g.fillEllipse (Rectangle<float> (radius * 0.5f, radius * 0.5f).withCentre (centre));
    }
    else if (folder == "PERC")
    {
        // A cowbell.
        const float h = inArea.getHeight() * 0.85f, w = h * 0.8f;
        const auto c = inArea.getCentre();
        Path bell;
        bell.startNewSubPath (c.x - w * 0.3f, c.y - h * 0.45f);
        bell.lineTo (c.x + w * 0.3f, c.y - h * 0.45f);
        bell.lineTo (c.x + w * 0.5f, c.y + h * 0.45f);
        bell.lineTo (c.x - w * 0.5f, c.y + h * 0.45f);
        bell.closeSubPath();
        g.setColour (tint);
        g.fillPath (bell);
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
        g.strokePath (bell, PathStrokeType (inLine));
        // The handle overlaps the bell: it reaches from 0.56 h to 0.44 h above the centre and the
        // bell's top edge lies at 0.45 h, so no gap opens between them at either size.
        g.fillRect (Rectangle<float> (w * 0.3f, h * 0.12f).withCentre ({ c.x, c.y - h * 0.5f }));
    }
    else
    {
        // A spark for effects.
        const float h = inArea.getHeight() * 0.9f;
        const auto c = inArea.getCentre();
        Path bolt;
        bolt.startNewSubPath (c.x + h * 0.12f, c.y - h * 0.5f);
        bolt.lineTo (c.x - h * 0.22f, c.y + h * 0.06f);
        bolt.lineTo (c.x + h * 0.0f, c.y + h * 0.06f);
        bolt.lineTo (c.x - h * 0.12f, c.y + h * 0.5f);
        bolt.lineTo (c.x + h * 0.24f, c.y - h * 0.08f);
        bolt.lineTo (c.x + h * 0.02f, c.y - h * 0.08f);
        bolt.closeSubPath();
        g.setColour (tint);
        g.fillPath (bolt);
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
        g.strokePath (bolt, PathStrokeType (inLine));
    }
}

Image Paint (const Category& inCategory, bool inSmall, const Typeface::Ptr& inFace)
{
    const int w = inSmall ? 32 : 224, h = inSmall ? 32 : 125;
    // Cleared on creation, so the pixels outside the rounded corners stay transparent. The
    // software image type keeps the platform's own renderer out of the result.
    Image image (Image::ARGB, w, h, true, SoftwareImageType());
    Graphics g (image);
    // The inset is half the width of the border's stroke, which is 1 or 2 pixels, so the stroke
    // ends on the image's edge instead of being cut off.
    const auto area = image.getBounds().toFloat().reduced (inSmall ? 0.5f : 1.0f);
    const float corner = inSmall ? 5.0f : 12.0f;
    g.setGradientFill (ColourGradient (Palette::Default (Palette::drumIconTopColourId), 0.0f, 0.0f, Palette::Default (Palette::drumIconBottomColourId), 0.0f, static_cast<float> (h), false));
    g.fillRoundedRectangle (area, corner);
    g.setColour (inCategory.tint.withAlpha (0.8f));
    g.drawRoundedRectangle (area, corner, inSmall ? 1.0f : 2.0f);
    if (inSmall)
        Picture (g, inCategory, area.reduced (5.0f), 1.0f);
    else
    {
        // 224 x 125 less 1 and 16 on each side leaves 190 x 91, and the bottom trim makes that 190
        // x 61. The picture thus ends at y 78 and the caption box starts at y 90; if one of them
        // moves, the other has to keep clear.
        Picture (g, inCategory, area.reduced (16.0f).withTrimmedBottom (30.0f), 2.0f);
        g.setColour (Palette::Default (Palette::lightInkColourId).withAlpha (0.9f));
        g.setFont (inFace != nullptr ? Font (inFace).withHeight (22.0f) : Font (22.0f, Font::bold));
        g.drawFittedText (inCategory.caption, area.withTop (area.getBottom() - 34.0f).toNearestInt(), Justification::centred, 1);
    }
    return image;
}

} // namespace

// Stops at the first failure and leaves the icons already written in place. A missing font file
// isn't a failure: the face stays null and Paint letters the large icons with JUCE's default bold
// font.
int WriteDrumIcons (const File& inFontFolder, const File& inIconsFolder)
{
    Typeface::Ptr face;
    MemoryBlock faceBytes;
    if (inFontFolder.getChildFile ("DejaVuSansCondensed-Bold.ttf").loadFileAsData (faceBytes) && faceBytes.getSize() > 0)
        face = Typeface::createSystemTypefaceFor (faceBytes.getData(), faceBytes.getSize());
    const File folder = inIconsFolder.getChildFile ("default");
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "artgen: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    PNGImageFormat png;
    for (const auto& category : kCategories)
        for (const bool small : { true, false })
        {
            const File file = folder.getChildFile (String (category.folder) + (small ? "_32x32.png" : "_224x125.png"));
            MemoryOutputStream bytes;
            if (! png.writeImageToStream (Paint (category, small, face), bytes)
                || ! file.replaceWithData (bytes.getData(), bytes.getDataSize()))
            {
                std::fprintf (stderr, "artgen: cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
        }
    return 0;
}

// artgen: paints every image of the editor from the manifest with the GUI
// library's software renderer, builds the two font packs from the DejaVu
// fonts, and writes one blob with index tables for the build to embed (the
// keys' legends among them: what each key says and where it is printed),
// plus a contact sheet for people to look at. Two runs give the same bytes: nothing
// depends on time, randomness or the machine's fonts beyond the named files.
//
// Usage: artgen <manifest> <font folder> <output folder> [--no-sheet]
//        artgen --drum-icons <font folder> <Icons folder>

#include "drum_icons.h"
#include "gui/toolkit/palette.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <map>
#include <vector>

using namespace juce;
namespace Palette = CORVANE_ZELKO_NUVO::Palette;

namespace {

// Carries one image from its manifest line to the output tables. ReadManifest expands the lines
// into jobs, Paint sends a job to a painter by its role, and main encodes the picture, stores it
// in the blob and writes a table row with its place. A job with a set number of 0 or more is one
// state and skin of a key or panel; set -1 marks an image known by name. Jobs are handled in
// manifest order, which matters: a shared image is found only if its source came earlier, and a
// key's first skin supplies its caption.
struct Job
{
    int set = -1, id = 0, skin = 0;   // set -1: a named image
    String name;
    int width = 0, height = 0, frames = 1;
    String role, colour;
    // For numbered images this is worked out from the id's place in its cycle. For named images it
    // is the number after state=, used unchanged, and the roles in PaintNamed read it in their own
    // way: a plus with state 2 loses its upright and becomes a minus.
    int state = 0;
    int shareSet = -1, shareSkin = -1;
    String text;           // a caption painted over the image (the logo plate's lettering)
    Rectangle<int> glass;  // panels: where the display glass sits in the picture
    int faceWidth = 0, faceHeight = 0; // a key smaller than its image, centred; the rest stays clear
    // A key shaped as a piece of a ring: centre (may lie outside the image),
    // inner and outer radius, and the angles from straight down (positive to the
    // right).
    bool arc = false;
    float arcX = 0, arcY = 0, arcInner = 0, arcOuter = 0, arcFrom = 0, arcTo = 0;
    // What the key does, printed on its cap, or an icon in its place.
    String legend, glyph;
};

// Where a key's legend was printed, in its image's pixels.
struct Caption
{
    String text;
    Rectangle<int> area;
};

// The lettering face, read from the DejaVu files so the pixels do not depend
// on the machine's fonts.
Typeface::Ptr gLetteringFace;

Font LetteringFont (float inHeight)
{
    if (gLetteringFace != nullptr)
        return Font (gLetteringFace).withHeight (inHeight);
    return Font (inHeight, Font::bold);
}

// One font line of the manifest: the name for the table and two file names inside the font folder.
// BuildFontPack makes the pack from them; the pack named font_small also letters the contact
// sheet.
struct FontJob
{
    String name, regular, italic;
};

// An unknown name is no error: it yields the colour reserved for missing art, so a misspelt name
// shows up in the picture while the run goes on. Names must match in case.
Colour PaletteColour (const String& inName)
{
    if (inName == "night")    return Palette::Default (Palette::backgroundColourId);
    if (inName == "pale")     return Palette::Default (Palette::textColourId);
    if (inName == "orange")   return Palette::Default (Palette::accentColourId);
    if (inName == "sky")      return Palette::Default (Palette::skinColourId);
    if (inName == "skytrans") return Palette::Default (Palette::skinTranslucentColourId);
    if (inName == "cyan")     return Palette::Default (Palette::valueColourId);
    if (inName == "charcoal") return Palette::Default (Palette::bodyColourId);
    if (inName == "ice")      return Palette::Default (Palette::labelColourId);
    if (inName == "silver")   return Palette::Default (Palette::secondaryTextColourId);
    return Palette::Default (Palette::artMissingColourId);
}

const Colour kNight (Palette::Default (Palette::backgroundColourId)), kCharcoal (Palette::Default (Palette::bodyColourId)), kPale (Palette::Default (Palette::textColourId)),
             kOrange (Palette::Default (Palette::accentColourId)), kSky (Palette::Default (Palette::skinColourId)), kCyan (Palette::Default (Palette::valueColourId));

// The accent of a skin: skins are colour variants of one piece of art.
Colour SkinAccent (Colour inBase, int inSkin)
{
    // Skins 1 and 2 ignore the manifest's colour altogether, skin 0 darkens it, and skin 3 or
    // another digit keeps it. Named images don't come through here; Paint uses their colour as it
    // stands.
    switch (inSkin)
    {
        case 1: return kOrange;
        case 2: return kCyan;
        case 0: return inBase.darker (0.25f);
        default: return inBase;
    }
}

// Skin 3 has a body halfway between night and charcoal, the others plain charcoal. Buttons, rings,
// knobs, wheels and panels take shades of their gradients from this one colour, so a change here
// moves them all together.
Colour Body (int inSkin) { return inSkin == 3 ? kNight.interpolatedWith (kCharcoal, 0.5f) : kCharcoal; }

// --- painters -----------------------------------------------------------------

// The display window of the controller: a recessed bezel around dark glass,
// so the display's light text reads as lit segments behind it.
void PaintGlass (Graphics& g, Rectangle<int> inGlass, Colour accent)
{
    const auto glass = inGlass.toFloat();
    const auto bezel = glass.expanded (4.0f);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.55f));
    g.fillRoundedRectangle (bezel.translated (0.0f, -1.0f), 5.0f);
    g.setGradientFill (ColourGradient (kNight.darker (0.6f), 0.0f, bezel.getY(), kNight.brighter (0.3f), 0.0f, bezel.getBottom(), false));
    g.fillRoundedRectangle (bezel, 5.0f);
    g.setGradientFill (ColourGradient (Palette::Default (Palette::artGlassTopColourId), 0.0f, glass.getY(), Palette::Default (Palette::artGlassBottomColourId), 0.0f, glass.getBottom(), false));
    g.fillRoundedRectangle (glass, 3.0f);
    g.setColour (accent.withAlpha (0.18f));
    g.fillRoundedRectangle (glass.withHeight (glass.getHeight() * 0.4f).reduced (2.0f, 1.0f), 2.0f);
    g.setColour (accent.withAlpha (0.7f));
    g.drawRoundedRectangle (glass, 3.0f, 1.0f);
}

void PaintPanel (Graphics& g, int w, int h, Colour accent, int skin, Rectangle<int> glass = {})
{
    // The gradient fill covers every pixel, and Opaque relies on that when it gives panels an
    // image without alpha. The glass comes last, over the grid lines and the border; an empty
    // rectangle, the default, leaves it out.
    ColourGradient grad (kNight.brighter (0.15f), 0.0f, 0.0f, Body (skin).darker (0.3f), 0.0f, (float) h, false);
    g.setGradientFill (grad);
    g.fillAll();
    g.setColour (Palette::Default (Palette::lightInkColourId).withAlpha (0.025f));
    for (int y = 24; y < h; y += 24)
        g.drawHorizontalLine (y, 0.0f, (float) w);
    g.setColour (accent.withAlpha (0.55f));
    g.drawRect (0, 0, w, h, 1);
    g.setColour (accent.withAlpha (0.8f));
    g.fillRect (0, 0, w, 2);
    if (! glass.isEmpty())
        PaintGlass (g, glass, accent);
}

void PaintFrame (Graphics& g, int w, int h, Colour accent, int)
{
    const auto r = Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).reduced (3.0f);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.5f));
    g.drawRoundedRectangle (r.translated (0.0f, 1.5f), 10.0f, 5.0f);
    g.setColour (kNight.brighter (0.25f));
    g.drawRoundedRectangle (r, 10.0f, 5.0f);
    g.setColour (accent.withAlpha (0.7f));
    g.drawRoundedRectangle (r.reduced (2.5f), 8.0f, 1.0f);
}

void PaintPhoto (Graphics& g, int w, int h, Colour accent, int)
{
    ColourGradient grad (kNight, 0.0f, 0.0f, kCharcoal.brighter (0.1f), (float) w, (float) h, false);
    grad.addColour (0.55, kNight.brighter (0.2f));
    g.setGradientFill (grad);
    g.fillAll();
    for (int i = 0; i < 9; ++i)
    {
        // Nine rings share a centre right of and below the middle. Their radii grow from 30 to 254
        // in steps of 28 while the opacity falls from 0.35 to 0.11. With this step the opacity
        // would drop below zero from a thirteenth ring on, so many more rings need a smaller one.
        const float rad = 30.0f + 28.0f * (float) i;
        g.setColour ((i % 2 == 0 ? accent : kSky).withAlpha (0.35f - 0.03f * (float) i));
        g.drawEllipse ((float) w * 0.62f - rad, (float) h * 0.55f - rad, rad * 2.0f, rad * 2.0f, 2.0f);
    }
    g.setColour (kPale.withAlpha (0.12f));
    // The bars' heights come from the column alone, so each run draws the same ones: (x * 7) % 11
    // + 3 is 3 at x 0, 8 at x 18 and 13 at x 36, counted in fourteenths of the picture's bottom
    // fifth. The value can't exceed 13, so no bar reaches the lower edge.
    for (int x = 0; x < w; x += 18)
        g.fillRect ((float) x, (float) h * 0.8f, 9.0f, (float) h * 0.2f * (float) ((x * 7) % 11 + 3) / 14.0f);
}

// state: 0 normal, 1 mouse over, 2 down, 3 on, 4 disabled (states=4: no
// disabled; states=2: off/on; states=3: normal/over/on).
int NormaliseState (int inState, int inStates)
{
    // Maps a place in a short cycle to the common numbers, so the painters need one scale only:
    // with two states the second place becomes 3, with three states places 0, 1, 2 become 0, 1, 3.
    // Longer cycles pass through unchanged.
    if (inStates == 2) return inState == 0 ? 0 : 3;
    if (inStates == 3) return inState == 2 ? 3 : inState;
    return inState;
}

// Pressing moves the cap down one pixel, shadow included, and swaps the gradient's ends so the
// light seems to come from below. State 3 lays an accent field over the cap, 2 pixels in, which
// leaves a rim. State 4 has no look of its own here and paints like state 0; PaintLegend dims the
// text instead.
void PaintButton (Graphics& g, int w, int h, Colour accent, int skin, int state)
{
    auto r = Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).reduced (1.0f);
    const float corner = jmin (r.getWidth(), r.getHeight()) * 0.18f;
    if (state == 2) r = r.translated (0.0f, 1.0f);
    Colour top = Body (skin).brighter (state == 1 ? 0.55f : 0.35f), bottom = Body (skin).darker (0.4f);
    if (state == 2) std::swap (top, bottom);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), corner);
    g.setGradientFill (ColourGradient (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);
    if (state == 3)
    {
        g.setGradientFill (ColourGradient (accent.withAlpha (0.95f), 0.0f, r.getY(), accent.darker (0.5f).withAlpha (0.9f), 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r.reduced (2.0f), corner * 0.8f);
    }
    g.setColour (accent.withAlpha (state == 3 ? 1.0f : state == 1 ? 0.85f : 0.5f));
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
    g.setColour (Palette::Default (Palette::lightInkColourId).withAlpha (state == 2 ? 0.04f : 0.12f));
    g.fillRoundedRectangle (r.reduced (2.0f).withHeight (r.getHeight() * 0.35f), corner * 0.7f);
}

// A key that is one piece of a ring around another control: only the piece
// is painted, so the control inside shows and keeps its own clicks.
void PaintArcKey (Graphics& g, const Job& j, Colour accent)
{
    const Point<float> centre (j.arcX, j.arcY + (j.state == 2 ? 1.0f : 0.0f));
    // Angles start at straight down and grow to the right, so the sine goes to x and the cosine to
    // y: 0 degrees is below the centre, 90 degrees to the right of it.
    const auto onCircle = [&centre] (float inRadius, float inDegrees) {
        const float a = degreesToRadians (inDegrees);
        return Point<float> (centre.x + inRadius * std::sin (a), centre.y + inRadius * std::cos (a));
    };
    // Path angles run clockwise from twelve o'clock.
    const float from = degreesToRadians (180.0f - j.arcTo), to = degreesToRadians (180.0f - j.arcFrom);
    Path piece;
    // Goes round the outline in one stroke: along the outer arc, across to the inner radius, and
    // back along the inner arc with the angles exchanged. For a piece from -30 to 30 degrees the
    // path angles are 150 and 210, so the outer arc starts at the lower right, which is where
    // onCircle puts arcTo. Starting at arcFrom instead would add a line straight across the piece.
    piece.startNewSubPath (onCircle (j.arcOuter, j.arcTo));
    piece.addCentredArc (centre.x, centre.y, j.arcOuter, j.arcOuter, 0.0f, from, to);
    piece.lineTo (onCircle (j.arcInner, j.arcFrom));
    piece.addCentredArc (centre.x, centre.y, j.arcInner, j.arcInner, 0.0f, to, from);
    piece.closeSubPath();
    const auto box = piece.getBounds();
    const int state = j.state;
    Colour top = Body (j.skin).brighter (state == 1 ? 0.55f : 0.35f), bottom = Body (j.skin).darker (0.4f);
    if (state == 2) std::swap (top, bottom);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
    g.fillPath (piece, AffineTransform::translation (0.0f, 1.0f));
    g.setGradientFill (ColourGradient (top, 0.0f, box.getY(), bottom, 0.0f, box.getBottom(), false));
    g.fillPath (piece);
    if (state == 3)
    {
        g.setGradientFill (ColourGradient (accent.withAlpha (0.95f), 0.0f, box.getY(), accent.darker (0.5f).withAlpha (0.9f), 0.0f,
                                           box.getBottom(), false));
        g.fillPath (piece);
    }
    g.setColour (accent.withAlpha (state == 3 ? 1.0f : state == 1 ? 0.85f : 0.5f));
    g.strokePath (piece, PathStrokeType (1.0f));
}

void PaintPad (Graphics& g, int w, int h, Colour accent, int skin, int state)
{
    // A lit pad asks PaintButton for state 0, because its light belongs in the inner field: a glow
    // from the centre that fades to nothing at the field's corner, at 0.9 opacity when on and 0.35
    // under the mouse. The darkened accent keeps the rim quieter than the field.
    PaintButton (g, w, h, accent.darker (0.3f), skin, state == 3 ? 0 : state);
    auto inner = Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).reduced ((float) jmin (w, h) * 0.14f);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.45f));
    g.fillRoundedRectangle (inner, 5.0f);
    if (state == 3 || state == 1)
    {
        ColourGradient glow (accent.withAlpha (state == 3 ? 0.9f : 0.35f), inner.getCentreX(), inner.getCentreY(),
                             accent.withAlpha (0.0f), inner.getX(), inner.getY(), true);
        g.setGradientFill (glow);
        g.fillRoundedRectangle (inner, 5.0f);
    }
    g.setColour (accent.withAlpha (0.4f));
    g.drawRoundedRectangle (inner, 5.0f, 1.0f);
}

void PaintRing (Graphics& g, int w, int h, Colour accent, int skin, int state)
{
    // Three pixels less than the shorter side leave room for the shadow: a 32 pixel image gets a
    // circle of 29, from 1.5 to 30.5. A lit ring has a thicker accent circle and a dot 36 % as
    // wide as the ring in its middle, about 10 pixels here.
    const float d = (float) jmin (w, h) - 3.0f;
    auto r = Rectangle<float> (d, d).withCentre ({ (float) w * 0.5f, (float) h * 0.5f });
    if (state == 2) r = r.translated (0.0f, 1.0f);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.55f));
    g.fillEllipse (r.translated (0.0f, 1.0f));
    g.setGradientFill (ColourGradient (Body (skin).brighter (state == 1 ? 0.6f : 0.35f), 0.0f, r.getY(),
                                       Body (skin).darker (0.4f), 0.0f, r.getBottom(), false));
    g.fillEllipse (r);
    g.setColour (accent.withAlpha (state == 3 ? 1.0f : state == 4 ? 0.2f : 0.55f));
    g.drawEllipse (r.reduced (2.0f), state == 3 ? 3.0f : 1.5f);
    if (state == 3)
    {
        g.setColour (accent.withAlpha (0.8f));
        g.fillEllipse (r.reduced (d * 0.32f));
    }
}

// A band around the jog wheel, ten pixels wide at the edge of the image; the
// middle stays clear so the wheel inside takes its own clicks.
void PaintHalo (Graphics& g, int w, int h, Colour accent, int skin, int state)
{
    const float radius = (float) w * 0.5f;
    const Point<float> centre ((float) w * 0.5f, (float) h * 0.5f);
    Path band;
    band.addEllipse (Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre).reduced (0.5f));
    band.addEllipse (Rectangle<float> (2.0f * (radius - 10.0f), 2.0f * (radius - 10.0f)).withCentre (centre));
    // Even-odd winding turns the inner ellipse into a hole; with non-zero winding both would fill
    // as one disc. In an image 120 wide the outer edge has a diameter of 119, half a pixel in so
    // that its outline isn't cut, and the hole one of 100. The radius follows the width alone, so
    // the image has to be at least as high as it is wide.
    band.setUsingNonZeroWinding (false);
    g.setGradientFill (ColourGradient (Body (skin).brighter (0.35f), 0.0f, centre.y - radius, Body (skin).darker (0.4f), 0.0f,
                                       centre.y + radius, false));
    g.fillPath (band);
    g.setColour (accent.withAlpha (state == 3 ? 0.85f : 0.3f));
    g.fillPath (band);
    g.setColour (accent.withAlpha (state == 3 ? 1.0f : 0.6f));
    g.strokePath (band, PathStrokeType (1.0f));
}

void PaintLed (Graphics& g, int w, int h, Colour accent, int, int state)
{
    const bool on = state == 3 || state == 1;
    auto r = Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).reduced (1.5f);
    if (on)
    {
        g.setGradientFill (ColourGradient (accent.brighter (0.4f), r.getCentreX(), r.getCentreY(),
                                           accent.withAlpha (0.0f), r.getX(), r.getCentreY(), true));
        g.fillEllipse (r);
    }
    g.setColour (on ? accent : accent.darker (0.7f).withAlpha (0.8f));
    g.fillEllipse (r.reduced (jmin (r.getWidth(), r.getHeight()) * 0.22f));
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
    g.drawEllipse (r.reduced (jmin (r.getWidth(), r.getHeight()) * 0.22f), 1.0f);
}

void PaintCaption (Graphics& g, int w, int h, Colour accent, int)
{
    auto r = Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).reduced (0.5f);
    g.setColour (kNight.withAlpha (0.92f));
    g.fillRoundedRectangle (r, jmin (4.0f, (float) h * 0.4f));
    g.setColour (accent.withAlpha (0.6f));
    g.drawRoundedRectangle (r, jmin (4.0f, (float) h * 0.4f), 1.0f);
}

// The maker's plate that opens the About panel: a raised metal badge with
// the product's lettering, plainly a button and not a display.
void PaintLogo (Graphics& g, int w, int h, Colour accent, int skin, const String& text)
{
    auto r = Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).reduced (1.0f);
    const float corner = jmin (r.getHeight() * 0.5f, 10.0f);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), corner);
    g.setGradientFill (ColourGradient (Palette::Default (Palette::artLogoRimTopColourId), 0.0f, r.getY(), Palette::Default (Palette::artLogoRimBottomColourId), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);
    const auto inner = r.reduced (2.5f);
    g.setGradientFill (ColourGradient (Body (skin).brighter (0.3f), 0.0f, inner.getY(), Body (skin).darker (0.3f), 0.0f, inner.getBottom(), false));
    g.fillRoundedRectangle (inner, corner - 2.0f);
    g.setColour (accent.withAlpha (0.9f));
    g.drawRoundedRectangle (inner.reduced (1.5f), jmax (1.0f, corner - 3.5f), 1.0f);
    if (text.isEmpty())
        return;
    // The side inset grows with the corner radius, up to 8 pixels at its limit of 10, to keep the
    // letters off the rounded ends. A plate 40 high leaves about 29 for the text, so the letters
    // are about 22.6 high. A long name may be squeezed to 70 % of its width to stay on one line.
    const auto area = inner.reduced (corner * 0.6f + 2.0f, 2.0f).toNearestInt();
    g.setFont (LetteringFont (jmin ((float) area.getHeight() * 0.78f, 26.0f)));
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.5f));
    g.drawFittedText (text, area.translated (0, 1), Justification::centred, 1, 0.7f);
    g.setColour (kPale);
    g.drawFittedText (text, area, Justification::centred, 1, 0.7f);
}

// A key's legend: its function printed on the cap, or an icon for the
// transport and arrow keys. Pale on a dark key, dark on a lit one, dim when
// disabled; a pressed key carries it one pixel lower with the cap. Returns
// where it was printed.
Rectangle<int> PaintLegend (Graphics& g, const Job& j, Rectangle<float> inArea)
{
    if (j.legend.isEmpty() || inArea.isEmpty())
        return {};
    const int s = j.state;
    const Colour ink = s == 3 ? kNight : s == 4 ? kPale.withAlpha (0.4f) : s == 1 ? Palette::Default (Palette::lightInkColourId) : kPale;
    const auto area = inArea.translated (0.0f, s == 2 ? 1.0f : 0.0f);
    Path icon;
    // 42 % of the shorter side, kept within 8 to 16 pixels: an area of 30 x 20 gives 8.4. The
    // branches below build a path round the centre c. Their names must match those ReadManifest
    // lets through, as a name without a branch leaves the path empty and the legend is printed as
    // text instead.
    const float size = jlimit (8.0f, 16.0f, jmin (area.getWidth(), area.getHeight()) * 0.42f);
    const auto c = area.getCentre();
    if (j.glyph == "record")
        icon.addEllipse (Rectangle<float> (size, size).withCentre (c));
    else if (j.glyph == "stop")
        icon.addRectangle (Rectangle<float> (size * 0.85f, size * 0.85f).withCentre (c));
    else if (j.glyph == "playpause")
    {
        // The group is 1.51 sizes wide: the triangle takes 0.75 and the second bar ends at 1.51.
        // Starting 0.72 left of the centre therefore puts it nearly in the middle, from -0.72 to
        // 0.79.
        const float h = size, x0 = c.x - size * 0.72f, bar = size * 0.2f;
        icon.addTriangle (x0, c.y - h * 0.5f, x0, c.y + h * 0.5f, x0 + size * 0.75f, c.y);
        icon.addRectangle (x0 + size * 0.95f, c.y - h * 0.42f, bar, h * 0.84f);
        icon.addRectangle (x0 + size * 0.95f + bar * 1.8f, c.y - h * 0.42f, bar, h * 0.84f);
    }
    else if (j.glyph == "back" || j.glyph == "forward")
    {
        const float w = size * 0.8f, h = size;
        const float tip = j.glyph == "back" ? c.x - w * 0.5f : c.x + w * 0.5f, base = j.glyph == "back" ? c.x + w * 0.5f : c.x - w * 0.5f;
        icon.addTriangle (base, c.y - h * 0.5f, base, c.y + h * 0.5f, tip, c.y);
    }
    if (! icon.isEmpty())
    {
        if (s != 3)
        {
            g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.45f));
            g.fillPath (icon, AffineTransform::translation (0.0f, 1.0f));
        }
        g.setColour (ink);
        g.fillPath (icon);
        return icon.getBounds().getSmallestIntegerContainer();
    }
    // Letters are half the area's height plus 1, within 8 to 11 pixels: a height of 18 gives 10. A
    // second line needs 2 x 11 + 4 = 26 pixels of height, since an area that high already has the
    // largest letters.
    const float height = jlimit (8.0f, 11.0f, area.getHeight() * 0.5f + 1.0f);
    GlyphArrangement text;
    // Tall keys may break a long name over two lines.
    const int lines = area.getHeight() >= 2.0f * height + 4.0f ? 2 : 1;
    text.addFittedText (LetteringFont (height), j.legend, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                        Justification::centred, lines, 0.75f);
    if (s != 3)
    {
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.5f));
        text.draw (g, AffineTransform::translation (0.0f, 1.0f));
    }
    g.setColour (ink);
    text.draw (g);
    return text.getBoundingBox (0, -1, true).getSmallestIntegerContainer();
}

// A knob: 65 frames from the left stop to the right stop.
void PaintKnobFrame (Graphics& g, Rectangle<float> area, float value, Colour accent, int skin)
{
    const float d = jmin (area.getWidth(), area.getHeight()) - 4.0f;
    auto r = Rectangle<float> (d, d).withCentre (area.getCentre());
    // The stops lie 135 degrees either side of straight up, clockwise positive, as JUCE's arcs
    // count. A value of 0.25 gives -67.5 degrees. The pointer uses the sine for x and minus the
    // cosine for y to follow the same rule, so it points at the end of the accent arc.
    const float a0 = -MathConstants<float>::pi * 0.75f, a1 = MathConstants<float>::pi * 0.75f;
    const float a = a0 + (a1 - a0) * value;
    Path track;
    track.addCentredArc (r.getCentreX(), r.getCentreY(), d * 0.5f - 1.5f, d * 0.5f - 1.5f, 0.0f, a0, a1, true);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.6f));
    g.strokePath (track, PathStrokeType (3.0f));
    Path arc;
    arc.addCentredArc (r.getCentreX(), r.getCentreY(), d * 0.5f - 1.5f, d * 0.5f - 1.5f, 0.0f, a0, a, true);
    g.setColour (accent);
    g.strokePath (arc, PathStrokeType (2.5f));
    auto body = r.reduced (d * 0.16f);
    g.setGradientFill (ColourGradient (Body (skin).brighter (0.5f), 0.0f, body.getY(), Body (skin).darker (0.4f), 0.0f, body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.7f));
    g.drawEllipse (body, 1.0f);
    const float len = body.getWidth() * 0.42f;
    g.setColour (kPale);
    g.drawLine (body.getCentreX(), body.getCentreY(),
                body.getCentreX() + std::sin (a) * len, body.getCentreY() - std::cos (a) * len, 2.0f);
}

// The jog wheel: 24 frames of one turn, with dimples to show the rotation.
void PaintWheelFrame (Graphics& g, Rectangle<float> area, int frame, int frames, Colour accent, int skin)
{
    auto r = area.reduced (2.0f);
    g.setGradientFill (ColourGradient (Body (skin).brighter (0.45f), r.getX(), r.getY(), Body (skin).darker (0.5f), r.getRight(), r.getBottom(), false));
    g.fillEllipse (r);
    g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.7f));
    g.drawEllipse (r, 1.5f);
    g.setColour (accent.withAlpha (0.35f));
    g.drawEllipse (r.reduced (r.getWidth() * 0.18f, r.getHeight() * 0.18f), 1.0f);
    for (int k = 0; k < 8; ++k)
    {
        // Eight dimples 45 degrees apart, each shifted by the frame's share of one gap: with 24
        // frames a step is 45 / 24 = 1.875 degrees. Dimple 0 starts at the top and has the accent
        // colour; the others are dark.
        const float a = MathConstants<float>::twoPi * ((float) k / 8.0f + (float) frame / (float) (frames * 8));
        const float cx = r.getCentreX() + std::sin (a) * r.getWidth() * 0.38f;
        const float cy = r.getCentreY() - std::cos (a) * r.getHeight() * 0.38f;
        g.setColour (k == 0 ? accent : Palette::Default (Palette::darkInkColourId).withAlpha (0.45f));
        g.fillEllipse (cx - 3.0f, cy - 3.0f, 6.0f, 6.0f);
    }
}

void PaintStrip (Graphics& g, const Job& j, Colour accent, bool wheel)
{
    // The manifest gives the size of the whole strip, with its frames stacked from top to bottom:
    // 64 x 4160 with 65 frames makes squares of 64. Dividing by frames - 1 brings the last knob
    // frame to exactly 1, the right stop; a single frame takes 0, as the division would be by
    // zero.
    const float fh = (float) j.height / (float) j.frames;
    for (int f = 0; f < j.frames; ++f)
    {
        const Rectangle<float> area (0.0f, fh * (float) f, (float) j.width, fh);
        if (wheel)
            PaintWheelFrame (g, area, f, j.frames, accent, j.skin);
        else
            PaintKnobFrame (g, area, j.frames > 1 ? (float) f / (float) (j.frames - 1) : 0.0f, accent, j.skin);
    }
}

// Sends a named image to its drawing by role; a role with no branch leaves the image clear. Skins
// don't apply here: the shared painters are called with skin 0, the goup role with 3. Roles that
// use lit go from dark to plain to bright accent for states 0, 1 and 2.
void PaintNamed (Graphics& g, const Job& j, Colour accent)
{
    const int w = j.width, h = j.height, s = j.state;
    const auto all = Rectangle<float> (0.0f, 0.0f, (float) w, (float) h);
    const Colour lit = s == 2 ? accent.brighter (0.3f) : s == 1 ? accent : accent.darker (0.35f);
    if (j.role == "thumb")
    {
        auto r = all.reduced (4.0f, 1.0f);
        g.setGradientFill (ColourGradient (lit, r.getX(), 0.0f, lit.darker (0.6f), r.getRight(), 0.0f, false));
        g.fillRoundedRectangle (r, 4.5f);
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.5f));
        g.drawRoundedRectangle (r, 4.5f, 1.0f);
    }
    else if (j.role == "arrow" || j.role == "arrowdn")
    {
        Path p;
        const bool down = j.role == "arrowdn";
        p.addTriangle ((float) w * 0.5f, down ? (float) h - 3.0f : 3.0f, 4.0f, down ? 3.0f : (float) h - 3.0f,
                       (float) w - 4.0f, down ? 3.0f : (float) h - 3.0f);
        g.setColour (lit);
        g.fillPath (p);
    }
    else if (j.role == "track")
    {
        g.setColour (kNight.darker (0.3f));
        g.fillRoundedRectangle (all.reduced (6.0f, 0.0f), 3.0f);
    }
    else if (j.role == "section")
    {
        g.setGradientFill (ColourGradient (kNight.brighter (0.35f), 0.0f, 0.0f, kNight, 0.0f, (float) h, false));
        g.fillRoundedRectangle (all.reduced (0.5f), 3.0f);
        g.setColour (accent.withAlpha (0.35f));
        g.drawRoundedRectangle (all.reduced (0.5f), 3.0f, 1.0f);
    }
    else if (j.role == "row")
    {
        g.setColour (s == 1 ? kNight.brighter (0.12f) : kNight.brighter (0.05f));
        g.fillRect (all);
        g.setColour (accent.withAlpha (0.12f));
        g.drawHorizontalLine (h - 1, 0.0f, (float) w);
        g.setColour (kNight.darker (0.4f));
        // The field sits at fixed pixels, x 254 to 714 and y 3 to 22, whatever size the manifest
        // gives the row. It goes last so that it covers the row's fill.
        g.fillRect (254.0f, 3.0f, 460.0f, 19.0f);
    }
    else if (j.role == "plus" || j.role == "tick")
    {
        auto r = all.reduced (1.5f);
        g.setColour (kNight.darker (0.2f));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (s == 1 ? accent : accent.withAlpha (0.6f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        if (j.role == "plus")
        {
            g.setColour (accent);
            g.fillRect (4.5f, 7.5f, 8.0f, 2.0f);
            if (s != 2)
                g.fillRect (7.5f, 4.5f, 2.0f, 8.0f);
        }
        else if (s == 2)
        {
            Path t;
            t.startNewSubPath (4.5f, 8.5f);
            t.lineTo (7.5f, 12.0f);
            t.lineTo (12.5f, 4.5f);
            g.setColour (accent);
            g.strokePath (t, PathStrokeType (2.2f));
        }
    }
    else if (j.role == "fader")
    {
        auto r = all.reduced (1.0f, 3.0f);
        g.setGradientFill (ColourGradient (Palette::Default (Palette::artKeyTopColourId).brighter (s == 1 ? 0.3f : 0.0f), 0.0f, r.getY(), Palette::Default (Palette::artKeyBottomColourId), 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (s == 2 ? accent.brighter (0.3f) : accent);
        g.fillRect (r.getX() + 2.0f, r.getCentreY() - 1.0f, r.getWidth() - 4.0f, 2.0f);
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.7f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
    else if (j.role == "folder")
    {
        g.setColour (accent.darker (0.2f));
        g.fillRoundedRectangle (1.0f, 1.0f, 8.0f, 4.0f, 1.5f);
        g.setColour (accent);
        g.fillRoundedRectangle (1.0f, 3.0f, 17.0f, 12.0f, 2.0f);
    }
    else if (j.role == "document")
    {
        Path p;
        p.startNewSubPath (2.0f, 1.0f);
        p.lineTo (9.0f, 1.0f);
        p.lineTo (12.5f, 4.5f);
        p.lineTo (12.5f, 17.0f);
        p.lineTo (2.0f, 17.0f);
        p.closeSubPath();
        g.setColour (accent);
        g.fillPath (p);
        g.setColour (kNight.withAlpha (0.6f));
        for (int y = 7; y < 16; y += 3)
            g.fillRect (4, y, 6, 1);
    }
    else if (j.role == "dbutton")
    {
        auto r = all.reduced (1.0f, 2.0f);
        g.setGradientFill (ColourGradient (kNight.brighter (s == 1 ? 0.7f : 0.45f), 0.0f, r.getY(), kNight.darker (0.2f), 0.0f, r.getBottom(), false));
        if (s == 2)
            g.setGradientFill (ColourGradient (kNight.darker (0.3f), 0.0f, r.getY(), kNight.brighter (0.35f), 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (accent.withAlpha (s == 0 ? 0.55f : 0.9f));
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }
    else if (j.role == "button" || j.role == "ring" || j.role == "led" || j.role == "panel" || j.role == "caption"
             || j.role == "strip")
    {
        if (j.role == "button")       PaintButton (g, w, h, accent, 0, s);
        else if (j.role == "ring")    PaintRing (g, w, h, accent, 0, s);
        else if (j.role == "led")     PaintLed (g, w, h, accent, 0, s);
        else if (j.role == "panel")   PaintPanel (g, w, h, accent, 0);
        else if (j.role == "caption") PaintCaption (g, w, h, accent, 0);
        else                          PaintStrip (g, j, accent, false);
        if (j.text.isNotEmpty())
        {
            g.setColour (s == 3 ? kNight : s == 4 ? kPale.withAlpha (0.4f) : kPale);
            g.setFont (Font ((float) jmin (12, h - 4), Font::bold));
            g.drawFittedText (j.text, all.translated (0.0f, s == 2 ? 1.0f : 0.0f).toNearestInt().reduced (2, 1), Justification::centred, 2, 0.8f);
        }
    }
    else if (j.role == "meter")
    {
        // A level scale: cool at the low end, orange then red at the top.
        const bool vertical = h > w;
        // The gradient's ends depend on the orientation: a vertical meter starts cool at the
        // bottom, a horizontal one at the left, with orange 70 % of the way along. The dark lines
        // after it divide the bar into segments, 2 pixels with a 1 pixel line when vertical, 3
        // with 1 when horizontal. A square counts as horizontal.
        ColourGradient grad (kCyan, 0.0f, vertical ? (float) h : 0.0f, Palette::Default (Palette::meterHotColourId), vertical ? 0.0f : (float) w, 0.0f, false);
        grad.addColour (0.7, kOrange);
        g.setGradientFill (grad);
        g.fillRect (all);
        g.setColour (Palette::Default (Palette::darkInkColourId).withAlpha (0.35f));
        if (vertical)
            for (int y = 2; y < h; y += 3) g.drawHorizontalLine (y, 0.0f, (float) w);
        else
            for (int x = 3; x < w; x += 4) g.drawVerticalLine (x, 0.0f, (float) h);
    }
    else if (j.role == "toolbar")
    {
        // The panel alone: the tool bar draws its fields and captions where
        // its layout puts them, for whatever height the window gives it.
        PaintPanel (g, w, h, accent, 0);
    }
    else if (j.role == "cross")
    {
        // White on transparent: buttons tint it.
        g.setColour (Palette::Default (Palette::lightInkColourId));
        g.drawLine (1.5f, 1.5f, (float) w - 1.5f, (float) h - 1.5f, 2.0f);
        g.drawLine ((float) w - 1.5f, 1.5f, 1.5f, (float) h - 1.5f, 2.0f);
    }
    else if (j.role == "goup")
    {
        PaintButton (g, w, h, accent, 3, s == 2 ? 2 : s);
        Path p;
        p.addArrow ({ (float) w * 0.5f, (float) h * 0.72f, (float) w * 0.5f, (float) h * 0.25f }, 2.5f, 9.0f, 7.0f);
        g.setColour (kPale);
        g.fillPath (p);
    }
}

// Where a key's legend goes: the cap inside its rim, the middle of a round
// key, the middle of a ring piece.
Rectangle<float> LegendArea (const Job& j)
{
    if (j.arc)
    {
        // Uses the ring piece's middle angle and middle radius. For radii 40 and 60 and angles -30
        // to 30 the legend's centre lies 50 below the ring's, the chord there is 50, and the width
        // is the smaller of 50 - 8 and 20 + 14, so the area is 34 x 18. A chord of 8 or less gives
        // an empty area and no legend.
        const float middle = degreesToRadians ((j.arcFrom + j.arcTo) * 0.5f), radius = (j.arcInner + j.arcOuter) * 0.5f;
        const float chord = 2.0f * radius * std::sin (degreesToRadians (j.arcTo - j.arcFrom) * 0.5f);
        const Point<float> centre (j.arcX + radius * std::sin (middle), j.arcY + radius * std::cos (middle));
        return Rectangle<float> (jmin (chord - 8.0f, j.arcOuter - j.arcInner + 14.0f), 18.0f).withCentre (centre);
    }
    if (j.role == "ring")
    {
        const float d = ((float) jmin (j.width, j.height) - 3.0f) * 0.72f;
        return Rectangle<float> (d, d).withCentre ({ (float) j.width * 0.5f, (float) j.height * 0.5f });
    }
    return Rectangle<float> (0.0f, 0.0f, (float) j.width, (float) j.height).reduced (4.0f, 3.0f);
}

// Paints the job into the image; returns where its legend went (empty for none).
Rectangle<int> Paint (Image& img, const Job& j)
{
    if (j.set >= 0 && j.faceWidth > 0 && j.faceHeight > 0 && (j.faceWidth < j.width || j.faceHeight < j.height))
    {
        // Paint the key at its own size and centre it in the clear image.
        Job face = j;
        // jmin keeps the face within the image when only one of its sides is the smaller. Arc
        // coordinates are not converted, so for such a key they count from the face's corner.
        face.width = jmin (j.width, j.faceWidth);
        face.height = jmin (j.height, j.faceHeight);
        face.faceWidth = face.faceHeight = 0;
        Image small (Image::ARGB, face.width, face.height, true, SoftwareImageType());
        const auto legend = Paint (small, face);
        Graphics g (img);
        // For a 60 x 40 image with a 40 x 30 face the origin is 10, 5. The legend's rectangle
        // comes back in the face's pixels and is moved by the same amount, because the caption
        // table counts from the full image's corner.
        const Point<int> origin ((j.width - face.width) / 2, (j.height - face.height) / 2);
        g.drawImageAt (small, origin.x, origin.y);
        return legend.isEmpty() ? legend : legend + origin;
    }
    Graphics g (img);
    const Colour base = PaletteColour (j.colour);
    const Colour accent = j.set < 0 ? base : SkinAccent (base, j.skin);
    // The arc test comes first, so a ring piece is drawn as one whatever its role says; the role
    // still counts further down, where only button and ring get a legend. An unknown role leaves
    // the image clear.
    if (j.set >= 0 && j.arc)       PaintArcKey (g, j, accent);
    else if (j.set < 0)            PaintNamed (g, j, accent);
    else if (j.role == "panel")    PaintPanel (g, j.width, j.height, accent, j.skin, j.glass);
    else if (j.role == "logo")     PaintLogo (g, j.width, j.height, accent, j.skin, j.text);
    else if (j.role == "frame")    PaintFrame (g, j.width, j.height, accent, j.skin);
    else if (j.role == "photo")    PaintPhoto (g, j.width, j.height, accent, j.skin);
    else if (j.role == "button")   PaintButton (g, j.width, j.height, accent, j.skin, j.state);
    else if (j.role == "pad")      PaintPad (g, j.width, j.height, accent, j.skin, j.state);
    else if (j.role == "ring")     PaintRing (g, j.width, j.height, accent, j.skin, j.state);
    else if (j.role == "halo")     PaintHalo (g, j.width, j.height, accent, j.skin, j.state);
    else if (j.role == "led")      PaintLed (g, j.width, j.height, accent, j.skin, j.state);
    else if (j.role == "caption")  PaintCaption (g, j.width, j.height, accent, j.skin);
    else if (j.role == "strip")    PaintStrip (g, j, accent, false);
    else if (j.role == "wheel")    PaintStrip (g, j, accent, true);
    if (j.set >= 0 && (j.role == "button" || j.role == "ring"))
        return PaintLegend (g, j, LegendArea (j));
    return {};
}

// Roles that fill their whole image and so need no alpha. A role whose picture has clear corners
// or a clear middle must stay out, since an RGB image can't hold them.
bool Opaque (const Job& j) { return j.set >= 0 && (j.role == "panel" || j.role == "photo"); }

// --- manifest -----------------------------------------------------------------

bool ParseSize (const String& s, int& w, int& h)
{
    // Expects text such as 120x40. getIntValue gives 0 for text that doesn't start with a number,
    // so the final test catches a missing part as well; w and h may have been changed even when
    // the result is false.
    if (! s.containsChar ('x')) return false;
    w = s.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    h = s.fromFirstOccurrenceOf ("x", false, false).getIntValue();
    return w > 0 && h > 0;
}

// Appends to both lists in the manifest's order and stops at the first line it can't read, with
// the line's number on stderr; main then ends with 1. An empty manifest isn't an error.
bool ReadManifest (const File& f, std::vector<Job>& jobs, std::vector<FontJob>& fonts)
{
    StringArray lines;
    f.readLines (lines);
    int lineNo = 0;
    for (auto line : lines)
    {
        ++lineNo;
        // A # starts a comment anywhere, even inside a value. The counter has already moved, so
        // skipped lines are counted and the reported number matches the file.
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty()) continue;
        StringArray t;
        t.addTokens (line, " \t", "");
        t.removeEmptyStrings();
        auto fail = [&] { std::fprintf (stderr, "manifest line %d: cannot read '%s'\n", lineNo, line.toRawUTF8()); return false; };
        if (t[0] == "font")
        {
            if (t.size() != 4) return fail();
            fonts.push_back ({ t[1], t[2], t[3] });
            continue;
        }
        if (t[0] == "named")
        {
            // After the word named come the name, size, role and colour, then the options. Reading
            // t[1] ahead of the length check works because StringArray returns an empty string
            // past its end. Unknown options are passed over here, whereas the numbered rows below
            // refuse them. Underscores stand for spaces in a text, since the line is split at
            // blanks.
            Job j;
            j.name = t[1];
            if (t.size() < 5 || ! ParseSize (t[2], j.width, j.height)) return fail();
            j.role = t[3];
            j.colour = t[4];
            for (int i = 5; i < t.size(); ++i)
            {
                const auto value = t[i].fromFirstOccurrenceOf ("=", false, false);
                if (t[i].startsWith ("state=")) j.state = value.getIntValue();
                else if (t[i].startsWith ("frames=")) j.frames = jmax (1, value.getIntValue());
                else if (t[i].startsWith ("text=")) j.text = value.replaceCharacter ('_', ' ');
            }
            jobs.push_back (j);
            continue;
        }
        if (t.size() < 7) return fail();
        const int set = t[0].getIntValue();
        const int first = t[1].upToFirstOccurrenceOf ("-", false, false).getIntValue();
        // A single id has to be written as a range too, such as 12-12: without a dash last becomes
        // 0 and the check below refuses the line.
        const int last = t[1].fromFirstOccurrenceOf ("-", false, false).getIntValue();
        int w = 0, h = 0, w3 = 0, h3 = 0;
        if (! ParseSize (t[3], w, h) || last < first) return fail();
        int states = 1, base = first, shareSet = -1, shareSkin = -1, faceW = 0, faceH = 0;
        Rectangle<int> glass;
        std::vector<float> arc;
        String text, legend, glyph;
        StringArray order; // the painted state of each place in the cycle
        for (int i = 7; i < t.size(); ++i)
        {
            const auto key = t[i].upToFirstOccurrenceOf ("=", false, false);
            const auto value = t[i].fromFirstOccurrenceOf ("=", false, false);
            // At least 1, because the count is the divisor when the place in the cycle is worked
            // out.
            if (key == "states") states = jmax (1, value.getIntValue());
            else if (key == "base") base = value.getIntValue();
            else if (key == "order") order = StringArray::fromTokens (value, ",", {});
            else if (key == "skin3") { if (! ParseSize (value, w3, h3)) return fail(); }
            else if (key == "face") { if (! ParseSize (value, faceW, faceH)) return fail(); }
            else if (key == "text") text = value.replaceCharacter ('_', ' ');
            else if (key == "legend") legend = value.replaceCharacter ('_', ' ');
            else if (key == "glyph")
            {
                glyph = value;
                if (! StringArray { "record", "stop", "playpause", "back", "forward" }.contains (glyph)) return fail();
            }
            else if (key == "glass")
            {
                const auto v = StringArray::fromTokens (value, ",", {});
                if (v.size() != 4) return fail();
                glass = { v[0].getIntValue(), v[1].getIntValue(), v[2].getIntValue(), v[3].getIntValue() };
                if (glass.isEmpty() || ! Rectangle<int> (w, h).contains (glass)) return fail();
            }
            else if (key == "arc")
            {
                const auto v = StringArray::fromTokens (value, ",", {});
                if (v.size() != 6) return fail();
                for (const auto& number : v)
                    arc.push_back (number.getFloatValue());
                // The order is centre x, centre y, inner radius, outer radius, from, to.
                // PaintArcKey and LegendArea count on the outer radius and the end angle being the
                // larger ones; equal values are refused, as they would give a piece with no area.
                if (arc[2] < 0.0f || arc[3] <= arc[2] || arc[5] <= arc[4]) return fail();
            }
            else if (key == "name") {} // the code's name of the row's first id (gui/toolkit/image_ids.h)
            else if (key == "share") { shareSet = value.upToFirstOccurrenceOf (":", false, false).getIntValue();
                                       shareSkin = value.fromFirstOccurrenceOf (":", false, false).getIntValue(); }
            else return fail();
        }
        if (glyph.isNotEmpty() && legend.isEmpty()) return fail(); // an icon still needs the key's name
        // One job for each id and skin digit: 4-5 with skins 013 gives six, id 4 in skins 0, 1 and
        // 3 first, then id 5. The order of the digits matters, as main keeps the legend's place
        // from the first one.
        for (int id = first; id <= last; ++id)
            for (auto c : t[2])
            {
                Job j;
                j.set = set; j.id = id; j.skin = (int) (c - '0');
                j.width = (j.skin == 3 && w3 > 0) ? w3 : w;
                j.height = (j.skin == 3 && h3 > 0) ? h3 : h;
                j.frames = t[4].getIntValue();
                j.role = t[5];
                j.colour = t[6];
                // With base 10 and four states, id 15 is at place 5 % 4 = 1, mouse over. base lets
                // a row that starts in mid-cycle count from the cycle's true first id; it mustn't
                // be greater than first, as % would then give a negative place.
                const int place = (id - base) % states;
                // A given order wins: order=0,2,3 paints place 1 as pressed. Places past its end
                // fall back to the usual mapping.
                j.state = place < order.size() ? jlimit (0, 4, order[place].getIntValue()) : NormaliseState (place, states);
                j.shareSet = shareSet;
                j.shareSkin = shareSkin;
                j.glass = glass;
                j.faceWidth = faceW;
                j.faceHeight = faceH;
                if (! arc.empty())
                {
                    j.arc = true;
                    j.arcX = arc[0]; j.arcY = arc[1]; j.arcInner = arc[2]; j.arcOuter = arc[3];
                    j.arcFrom = arc[4]; j.arcTo = arc[5];
                }
                j.text = text;
                j.legend = legend;
                j.glyph = glyph;
                jobs.push_back (j);
            }
    }
    return true;
}

// --- fonts --------------------------------------------------------------------

MemoryBlock SerialiseFace (const File& inFile)
{
    // An empty block stands for failure, be it a missing, empty or unusable file; BuildFontPack
    // checks only the size.
    MemoryBlock data;
    if (! inFile.loadFileAsData (data) || data.getSize() == 0)
        return {};
    auto face = Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    if (face == nullptr)
        return {};
    CustomTypeface custom;
    // The record is named after the file and marked neither bold nor italic in each case; which
    // style it stands for follows from its position in the pack.
    custom.setCharacteristics (inFile.getFileNameWithoutExtension(), face->getAscent(), false, false, ' ');
    custom.addGlyphsFromOtherTypeface (*face, 32, 95);   // printable ASCII
    custom.addGlyphsFromOtherTypeface (*face, 160, 96);  // Latin-1
    MemoryOutputStream out;
    custom.writeToStream (out);
    return out.getMemoryBlock();
}

// Four records (regular, bold, italic, bold italic): each a 32-bit
// little-endian length and the serialised typeface. Regular repeats bold and
// italic repeats bold italic.
MemoryBlock BuildFontPack (const File& inFolder, const FontJob& inJob)
{
    const auto upright = SerialiseFace (inFolder.getChildFile (inJob.regular));
    const auto slanted = SerialiseFace (inFolder.getChildFile (inJob.italic));
    if (upright.getSize() == 0 || slanted.getSize() == 0)
        return {};
    MemoryOutputStream out;
    for (const auto* record : { &upright, &upright, &slanted, &slanted })
    {
        out.writeInt ((int) record->getSize());
        out.write (record->getData(), record->getSize());
    }
    return out.getMemoryBlock();
}

// --- contact sheet ------------------------------------------------------------

void WriteContactSheet (const File& inFile, const std::vector<Job>& jobs, const std::vector<Image>& images,
                        const MemoryBlock& inFontPack)
{
    Font font (12.0f);
    if (inFontPack.getSize() > 8)
    {
        // Reads back the pack's first record, the regular face: a length, then that many bytes.
        // The sheet is thus lettered from the packed data itself; without a pack named font_small
        // JUCE's default font serves.
        MemoryInputStream in (inFontPack, false);
        const int size = in.readInt();
        MemoryBlock record;
        in.readIntoMemoryBlock (record, size);
        MemoryInputStream face (record, false);
        font = Font (Typeface::Ptr (new CustomTypeface (face))).withHeight (11.0f);
    }
    constexpr int cell = 96, label = 14, columns = 24;
    // Rounds up: 25 jobs give (25 + 23) / 24 = 2 rows, and the job with index 24 starts the second
    // one at x 0, y 110.
    const int rows = ((int) jobs.size() + columns - 1) / columns;
    Image sheet (Image::RGB, columns * cell, rows * (cell + label), true);
    Graphics g (sheet);
    g.fillAll (Palette::Default (Palette::artSheetColourId));
    g.setFont (font);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const int x = (int) (i % columns) * cell, y = (int) (i / columns) * (cell + label);
        const auto& j = jobs[i];
        const auto& img = images[i];
        g.setColour (Palette::Default (Palette::artSheetCellColourId));
        g.fillRect (x + 2, y + 2, cell - 4, cell - 4);
        if (img.isValid())
        {
            // Strips show their first frames at full width.
            const int srcH = (j.frames > 1) ? jmin (img.getHeight(), img.getHeight() / j.frames * 2) : img.getHeight();
            // Pictures are shrunk to fit 88 pixels, never enlarged. A 64 x 4160 strip of 65 frames
            // shows its first two, 64 x 128, at a scale of 0.6875, so 44 x 88.
            const float scale = jmin (1.0f, (float) (cell - 8) / (float) img.getWidth(), (float) (cell - 8) / (float) srcH);
            const int dw = jmax (1, roundToInt ((float) img.getWidth() * scale)), dh = jmax (1, roundToInt ((float) srcH * scale));
            g.drawImage (img, x + (cell - dw) / 2, y + (cell - dh) / 2, dw, dh, 0, 0, img.getWidth(), srcH);
        }
        g.setColour (Palette::Default (Palette::textColourId));
        const String text = j.set < 0 ? j.name : String (j.set) + ":" + String (j.id) + ":" + String (j.skin);
        g.drawFittedText (text, x + 2, y + cell, cell - 4, label, Justification::centred, 1, 0.6f);
    }
    // FileOutputStream appends to a file that exists, so an old sheet has to go first.
    inFile.deleteFile();
    FileOutputStream out (inFile);
    PNGImageFormat().writeImageToStream (sheet, out);
}

} // namespace

// Has two modes. With --drum-icons it only writes the icon set; otherwise it reads the manifest,
// paints and encodes the jobs into the blob, adds the font packs, hashes the result and writes the
// tables. It ends with 0, with 1 when a step fails, and with 2 on wrong usage. The output files
// are written after all painting and font work, so a bad manifest line or font leaves the earlier
// ones as they were.
int main (int argc, char** argv)
{
    if (argc == 4 && String (argv[1]) == "--drum-icons")
        return WriteDrumIcons (File::getCurrentWorkingDirectory().getChildFile (argv[2]),
                               File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: artgen <manifest> <font folder> <output folder> [--no-sheet]\n");
        return 2;
    }
    const File manifest (File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const File fontFolder (File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const File outFolder (File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    const bool sheet = ! (argc > 4 && String (argv[4]) == "--no-sheet");

    std::vector<Job> jobs;
    std::vector<FontJob> fonts;
    if (! ReadManifest (manifest, jobs, fonts))
        return 1;
    outFolder.createDirectory();
    {
        MemoryBlock face;
        if (fontFolder.getChildFile ("DejaVuSansCondensed-Bold.ttf").loadFileAsData (face) && face.getSize() > 0)
            gLetteringFace = Typeface::createSystemTypefaceFor (face.getData(), face.getSize());
    }

    MemoryOutputStream blob;
    std::map<String, std::pair<int64, int64>> byContent; // encoded bytes -> (offset, size)
    std::map<String, std::pair<int64, int64>> byKey;     // "set:id:skin" -> (offset, size)
    std::vector<Image> images (jobs.size());
    std::map<String, Caption> captions;                  // "set:id" -> the legend of its first skin
    String rows, named, listing;
    auto append = [&] (const MemoryBlock& bytes) {
        // The hash and size only find a candidate; memcmp decides. Different bytes under the same
        // key are stored anew and take over the key, which costs a later chance to share but never
        // mixes up two pictures.
        uint64 fnv = 14695981039346656037ull;
        for (size_t b = 0; b < bytes.getSize(); ++b)
            fnv = (fnv ^ (uint8) bytes[b]) * 1099511628211ull;
        const String key = String::toHexString ((int64) fnv) + ":" + String ((int64) bytes.getSize());
        auto found = byContent.find (key);
        if (found != byContent.end()
            && std::memcmp (static_cast<const char*> (blob.getData()) + found->second.first, bytes.getData(), bytes.getSize()) == 0)
            return found->second;
        // The place records the true size without padding. The zero bytes after it bring the next
        // block to a multiple of 4: 10 bytes at offset 0 are followed by a block at 12.
        const auto place = std::make_pair ((int64) blob.getPosition(), (int64) bytes.getSize());
        blob.write (bytes.getData(), bytes.getSize());
        while (blob.getPosition() % 4 != 0) blob.writeByte (0);
        byContent[key] = place;
        return place;
    };

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto& j = jobs[i];
        std::pair<int64, int64> place;
        const String shareKey = String (j.shareSet) + ":" + String (j.id) + ":" + String (j.shareSkin);
        // Sharing works backwards only: the source must have been stored by an earlier job,
        // otherwise this job is painted like any other. The row still takes its width, height and
        // frame count from its own line, so these have to match the source's.
        if (j.set >= 0 && j.shareSet >= 0 && byKey.count (shareKey) != 0)
        {
            place = byKey[shareKey];
            // The picture already bears its source's legend, so the caption is copied along with
            // it. emplace keeps an entry that an earlier skin has made.
            const auto source = captions.find (String (j.shareSet) + ":" + String (j.id));
            if (source != captions.end())
                captions.emplace (String (j.set) + ":" + String (j.id), source->second);
        }
        else
        {
            Image img (Opaque (j) ? Image::RGB : Image::ARGB, j.width, j.height, true, SoftwareImageType());
            const auto legend = Paint (img, j);
            // emplace doesn't overwrite, so the first skin handled for this set and id decides. A
            // legend on a role that prints none is still listed, with an empty area.
            if (j.set >= 0 && j.legend.isNotEmpty())
                captions.emplace (String (j.set) + ":" + String (j.id), Caption { j.legend, legend });
            images[i] = img;
            MemoryOutputStream encoded;
            // Only skin 0 of a photo is stored with JPEG's loss; the rest stay PNG. JPEG has no
            // alpha, which suits the RGB image a photo gets.
            const bool jpeg = j.set >= 0 && j.role == "photo" && j.skin == 0;
            if (jpeg)
            {
                JPEGImageFormat format;
                format.setQuality (0.9f);
                format.writeImageToStream (img, encoded);
            }
            else
            {
                PNGImageFormat().writeImageToStream (img, encoded);
            }
            place = append (encoded.getMemoryBlock());
        }
        if (j.set >= 0)
        {
            // Entered for shared jobs too, so a later line can share from a line that itself
            // shares.
            byKey[String (j.set) + ":" + String (j.id) + ":" + String (j.skin)] = place;
            // The fields are set, id, skin, offset, size, width, height and frames. They carry no
            // names, so their order has to agree with the structure the rows initialise.
            rows << "{" << j.set << "," << j.id << "," << j.skin << "," << place.first << "," << place.second
                 << "," << j.width << "," << j.height << "," << j.frames << "},\n";
            listing << j.set << " " << j.id << " " << j.skin << " " << j.width << "x" << j.height << " "
                    << j.frames << " " << j.role << " " << j.colour << " " << place.first << " " << place.second << "\n";
        }
        else
        {
            named << "{\"" << j.name << "\"," << place.first << "," << place.second << "," << j.width << "," << j.height << "},\n";
            listing << "named " << j.name << " " << j.width << "x" << j.height << " " << j.role << " " << place.first << " " << place.second << "\n";
        }
        if (! images[i].isValid() && j.set >= 0)
        {
            // Shared rows: decode what they point at, for the contact sheet.
            images[i] = ImageFileFormat::loadFrom (static_cast<const char*> (blob.getData()) + place.first, (size_t) place.second);
        }
    }

    MemoryBlock smallFont;
    for (const auto& f : fonts)
    {
        const auto pack = BuildFontPack (fontFolder, f);
        if (pack.getSize() == 0)
        {
            std::fprintf (stderr, "artgen: cannot read the font files of %s in %s\n", f.name.toRawUTF8(), fontFolder.getFullPathName().toRawUTF8());
            return 1;
        }
        if (f.name == "font_small") smallFont = pack;
        // Packs go through the same append and the same named table; a width and height of 0 tell
        // them from images, whose sizes ParseSize keeps above 0.
        const auto place = append (pack);
        named << "{\"" << f.name << "\"," << place.first << "," << place.second << ",0,0},\n";
        listing << "font " << f.name << " " << place.first << " " << place.second << "\n";
    }

    // The blob's hash goes into the compiled sources too: a compiler cache
    // that sees only preprocessed text must still notice new pixels.
    uint64 blobHash = 14695981039346656037ull;
    // Taken after the fonts went in, so it covers images, packs and padding alike. It lands in two
    // files: as a comment at the end of the rows and as a macro of its own.
    for (size_t b = 0; b < blob.getDataSize(); ++b)
        blobHash = (blobHash ^ static_cast<const uint8*> (blob.getData())[b]) * 1099511628211ull;
    rows << "// blob " << String::toHexString ((int64) blobHash) << "\n";
    const String hashText = "#define VEK_ART_BLOB_HASH \"" + String::toHexString ((int64) blobHash) + "\"\n";
    const auto hashStd = hashText.toStdString();
    if (! outFolder.getChildFile ("art_hash.inc").replaceWithData (hashStd.data(), hashStd.size()))
        return 1;
    String captionRows;
    // The map sorts by its text keys, so 10:1 comes before 2:1 and the rows follow neither the
    // manifest nor the numbers.
    for (const auto& [key, caption] : captions)
        captionRows << "{" << key.upToFirstOccurrenceOf (":", false, false) << "," << key.fromFirstOccurrenceOf (":", false, false)
                    << ",\"" << caption.text << "\"," << caption.area.getX() << "," << caption.area.getY() << ","
                    << caption.area.getWidth() << "," << caption.area.getHeight() << "},\n";
    const auto captionText = captionRows.toStdString();
    const auto rowsText = rows.toStdString(), namedText = named.toStdString(), listingText = listing.toStdString();
    // The chain stops at the first write that fails, so the files after it keep their former
    // content while those before it are new.
    if (! outFolder.getChildFile ("art.bin").replaceWithData (blob.getData(), blob.getDataSize())
        || ! outFolder.getChildFile ("art_rows.inc").replaceWithData (rowsText.data(), rowsText.size())
        || ! outFolder.getChildFile ("art_named.inc").replaceWithData (namedText.data(), namedText.size())
        || ! outFolder.getChildFile ("art_captions.inc").replaceWithData (captionText.data(), captionText.size())
        || ! outFolder.getChildFile ("art_listing.txt").replaceWithData (listingText.data(), listingText.size()))
    {
        std::fprintf (stderr, "artgen: cannot write into %s\n", outFolder.getFullPathName().toRawUTF8());
        return 1;
    }
    if (sheet)
        WriteContactSheet (outFolder.getChildFile ("contact_sheet.png"), jobs, images, smallFont);
    std::printf ("artgen: %d rows and named images, %d distinct encoded blocks, %lld bytes\n",
                 (int) jobs.size(), (int) byContent.size(), (long long) blob.getDataSize());
    return 0;
}

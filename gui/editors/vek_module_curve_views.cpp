// What three module panels draw of their parameters: the envelope's shape
// over time, a filter's magnitude response over frequency and the spring-mass
// chain. Each view reads the module's runtime record when it paints, so it
// shows what the engine makes of the stored values.

#include "gui/editors/vek_module_panels.h"

#include "core/module_type_registry.h"
#include "engine/modules/dsp/ramp.h"
#include "engine/modules/filter.h"
#include "engine/modules/spring_mass.h"
#include "engine/modules/stereo_filter.h"
#include "engine/program/envelope_record.h"
#include "platform/system/float_to_int.h"
#include "gui/toolkit/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Draws module pictures from the record that a view's callback returns. The envelope view turns
// times into pixel positions and runs a Ramp for each stage; the two filter views work out cutoff,
// resonance and type and hand them to the shared DrawFilterResponse; the spring view uses a fixed
// pixel layout. Held bounds the float values before the drawing arithmetic uses them. Without a
// record the views still paint: an empty envelope, bare filter axes or a default chain.
const juce::Colour kAxisGrey (Palette::Default (Palette::mediumGreyColourId));
const juce::Colour kAquamarine (Palette::Default (Palette::curveColourId));
const juce::Colour kBeige (Palette::Default (Palette::curveGroundColourId));
constexpr double kTwoPi = 6.283185307179586;
// Pixel positions stay well inside what the graphics take.
constexpr int kPixelLimit = 1 << 20;

int Pixel (double inValue) { return TruncatedInt (inValue, -kPixelLimit, kPixelLimit, 0); }

// A record value made safe to draw with: finite and within its range.
float Held (float inValue, float inLow, float inHigh, float inFallback)
{
    // std::clamp lets NaN through, so finiteness is tested first. An infinite value takes the
    // fallback too, not the nearer limit.
    return std::isfinite (inValue) ? std::clamp (inValue, inLow, inHigh) : inFallback;
}
} // namespace

// ---------------------------------------------------------------- envelope

double EnvelopePanel::EnveleoppeCurveView::ChooseScale (double inTotalMs, juce::String outLabels[10], juce::String& outUnit)
{
    const double total = std::isfinite (inTotalMs) ? inTotalMs : 0.0;
    // Past 31250 ms the scale keeps growing by five: every time the
    // envelope can reach fits, in seconds.
    double scale = 10.0;
    // The scale steps through 10, 50, 250, 1250, 6250, 31250 and has to end above the total: 300
    // ms gives 1250, and exactly 10 ms gives 50. The second test bounds the loop.
    while (scale <= total && scale < 1.0e12)
        scale *= 5.0;
    const bool seconds = scale >= 10000.0;
    // Label i is the time at i tenths of the scale, cut to a whole number. A scale of 1250 gives
    // 125, 250 and so on in ms; 31250 is the first shown in seconds and gives 3, 6, 9, 12 up to
    // 31.
    for (int i = 1; i <= 10; ++i)
        outLabels[i - 1] = juce::String (TruncatedInt (scale * i / (seconds ? 10000.0 : 10.0), 0, 1 << 30, 0));
    outUnit = seconds ? "(s)" : "(ms)";
    return scale;
}

void EnvelopePanel::EnveleoppeCurveView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (PaletteColour (Palette::lightInkColourId));
    const int ph = H - 20;
    // Rounded down to a multiple of ten so the ten ticks fall on whole pixels: a view 338 wide
    // gives 310. The 25 held back are 5 left of the axis and 20 for the unit text.
    const int pw = 10 * ((W - 25) / 10);
    const int y0 = ph + 5;
    if (pw <= 0 || ph <= 0)
        return;

    const uint8_t* r = record ? record() : nullptr;
    auto time = [r] (int inField) { return r != nullptr ? Held (GetRecordFloat (r, inField), 0.0f, 1.0e7f, 0.0f) : 0.0f; };
    auto level = [r] (int inField) { return r != nullptr ? Held (GetRecordFloat (r, inField), -1.0f, 1.0f, 0.0f) : 0.0f; };
    // The curve is a divisor when the ramps are started, so it is held at 0.1 or more.
    auto curve = [r] (int inField) { return r != nullptr ? Held (GetRecordFloat (r, inField), 0.1f, 10.0f, 1.0f) : 1.0f; };
    const double delay = time (kEnvelopeField_DELAY_TIME), attack = time (kEnvelopeField_ATTACK_TIME);
    const double predecay = time (kEnvelopeField_PRE_DECAY_TIME), decay = time (kEnvelopeField_DECAY_TIME);
    const double release = time (kEnvelopeField_RELEASE_TIME);
    const float sustain = level (kEnvelopeField_SUSTAIN_LEVEL), predecayLevel = level (kEnvelopeField_PRE_DECAY_LEVEL);
    const float attackCurve = curve (kEnvelopeField_ATTACK_SLOPE), decayCurve = curve (kEnvelopeField_DECAY_SLOPE);
    const float releaseCurve = curve (kEnvelopeField_RELEASE_SLOPE);

    double total = delay + attack + release;
    // At a pre-decay level of 1 the stage has nothing to fall through and gets no width below, so
    // its time is left out.
    if (predecayLevel < 1.0f)
        total += predecay;
    if (predecayLevel > sustain)
        total += decay;

    g.setColour (kAxisGrey);
    g.drawHorizontalLine (y0, 0.0f, static_cast<float> (pw + 25));
    g.drawVerticalLine (5, 0.0f, static_cast<float> (H));

    juce::String labels[10], unit;
    const double scale = ChooseScale (total, labels, unit);
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.setFont (12.0f);
    g.drawFittedText (unit, W - 20, ph - 15, 20, 15, juce::Justification::centred, 1, 0.7f);

    // The pre-decay level is a fraction of the way from sustain up to full level: sustain 0.5 and
    // pre-decay 0.4 give 0.5 * 0.4 + 0.5 = 0.7.
    const float o = (1.0f - sustain) * predecayLevel + sustain;
    const double msPerPixel = scale / pw;
    const int xA = Pixel (pw * delay / scale) + 5;
    const int xP = xA + Pixel (pw * attack / scale);
    const int xD = o < 1.0f ? xP + Pixel (pw * predecay / scale) : xP;
    const int xS = xD + Pixel (pw * decay / scale);
    const int xE = xS + Pixel (pw * release / scale);

    const int tickStep = Pixel (0.1 * pw);
    g.setFont (9.0f);
    for (int i = 1; i <= 10; ++i)
    {
        const int x = 5 + i * tickStep;
        g.drawVerticalLine (x, static_cast<float> (y0 - 2), static_cast<float> (y0 + 3));
        g.drawFittedText (labels[i - 1], x - 10, y0 + 4, 20, 9, juce::Justification::centred, 1, 0.7f);
    }

    juce::Path path;
    path.startNewSubPath (static_cast<float> (xA), static_cast<float> (y0));
    // Starts at the top of the plot. A stage with no width draws no points and keeps the last y,
    // so with a zero attack the first end dot still sits at the peak.
    int lastY = 5;
    juce::Point<int> ends[4];
    auto segment = [&] (int inFrom, int inTo, float inStart, float inTarget, double inMs, float inCurve, int inEnd) {
        Ramp ramp;
        // The ramp advances one step per pixel, so the time is turned into pixels and divided by
        // the curve. At 5 ms to a pixel, a 100 ms attack asks for 20 steps with curve 1 and 10
        // with curve 2.
        Ramp_Start (&ramp, inStart, inTarget, static_cast<float> (inMs / (inCurve * msPerPixel)), inCurve);
        for (int x = inFrom; x < inTo; ++x)
        {
            const float value = Ramp_Next (&ramp);
            lastY = Pixel ((1.0 - value) * ph) + 5;
            path.lineTo (static_cast<float> (x), static_cast<float> (lastY));
        }
        ends[inEnd] = { inTo, lastY };
    };
    segment (xA, xP, 0.0f, 1.0f, attack, attackCurve, 0);
    segment (xP, xD, 1.0f, o, predecay, decayCurve, 1);
    segment (xD, xS, o, sustain, decay, decayCurve, 2);
    segment (xS, xE, sustain, 0.0f, release, releaseCurve, 3);
    path.closeSubPath();
    g.setColour (kAquamarine);
    g.fillPath (path);

    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.fillEllipse (static_cast<float> (xA - 2), static_cast<float> (y0 - 2), 5.0f, 5.0f);
    for (const auto& end : ends)
        g.fillEllipse (static_cast<float> (end.x - 3), static_cast<float> (end.y - 2), 5.0f, 5.0f);
}

// ---------------------------------------------------------------- filters

void DrawFilterResponse (juce::Graphics& g, float inCutoff, float inResonance, int inType, int inWidth, int inHeight)
{
    g.fillAll (PaletteColour (Palette::lightInkColourId));
    const int ph = inHeight - 20;
    const int pw = 10 * ((inWidth - 25) / 10);
    if (pw <= 0 || ph <= 0)
        return;
    g.setColour (PaletteColour (Palette::darkInkColourId));
    const double wc = kTwoPi * Held (inCutoff, 1.0f, 1.0e6f, 1000.0f);
    // Below 0.8 the peak would become a dip the filter does not make.
    const double q = std::max (static_cast<double> (Held (inResonance, 0.0f, 1.0e3f, 0.0f)), 0.8);
    // The type picks the shape: 0 and 1 low-pass, 4 to 6 high-pass, 2 and 3 band-pass, 7 notch.
    // Another number, such as the -1 passed when there is no record, leaves the axes and marks
    // without a curve.
    const bool lowOrHigh = inType == 0 || inType == 1 || inType == 4 || inType == 5 || inType == 6;
    const bool band = inType == 2 || inType == 3 || inType == 7;
    const float bottom = static_cast<float> (ph + 5);

    juce::Path area;
    if (inType == 0 || inType == 1)
        area.startNewSubPath (5.0f, bottom);
    else if (inType >= 4 && inType <= 6)
        area.startNewSubPath (static_cast<float> (pw + 5), bottom);
    bool drawn = false;
    int lastX = 0, lastY = 0;
    for (int x = 5; x <= pw + 4 && (lowOrHigh || band); ++x)
    {
        // The axis is logarithmic, four decades from 2 Hz at x 5. With pw 400, x 105 is 20 Hz and
        // x 205 is 200 Hz.
        const double f = kTwoPi * 2.0 * std::pow (10.0, 4.0 * (x - 5) / pw);
        double level = 0.0;
        if (lowOrHigh)
        {
            // Turning the ratio over mirrors the low-pass curve into a high-pass one. At the
            // cutoff w is 1 and the level comes to 20 log10 q, so q 2 peaks at about +6 dB.
            const double w = inType <= 1 ? f / wc : wc / f;
            level = -10.0 * std::log10 ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
            // Doubling the decibels squares the magnitude, like two such filters in a row; halving
            // them takes its square root.
            if (inType == 1 || inType == 5)
                level *= 2.0;
            else if (inType == 6)
                level *= 0.5;
        }
        else
        {
            const double v = f / wc;
            // The band-pass power ratio, 1 at the centre. With q 1, an octave away v - 1/v is 1.5
            // and e is 1 / 3.25, about -5 dB. The notch uses what is left, 1 - e.
            const double e = 1.0 / (((v - 1.0 / v) * q) * ((v - 1.0 / v) * q) + 1.0);
            level = 10.0 * std::log10 (inType == 7 ? 1.0 - e : e);
            if (inType == 3)
                level *= 2.0;
        }
        // At its exact centre the notch takes the logarithm of 0; that column is skipped and the
        // curve runs on from the previous point.
        if (! std::isfinite (level))
            continue;
        // The height covers -100 to +50 dB. With ph 150, 0 dB gives 150 - 100 + 5 = 55, the same
        // row as the zero line drawn below.
        const int y = ph - Pixel ((level + 100.0) / 150.0 * ph) + 5;
        if (y < 0 || y >= ph + 5)
            continue;
        g.fillRect (x, y, 1, 1);
        // The first visible point sets only the base of the fill; the curve's first line is drawn
        // once a second point is found.
        if (! drawn)
        {
            if (lowOrHigh)
                area.lineTo (static_cast<float> (x), bottom);
            else
                area.startNewSubPath (inType == 7 ? 5.0f : static_cast<float> (x), bottom);
            drawn = true;
        }
        else
        {
            g.drawLine (static_cast<float> (lastX), static_cast<float> (lastY), static_cast<float> (x), static_cast<float> (y));
            area.lineTo (static_cast<float> (x), static_cast<float> (y));
        }
        lastX = x;
        lastY = y;
    }
    if (drawn)
    {
        area.lineTo (static_cast<float> (lastX), bottom);
        area.closeSubPath();
        g.setColour (kAquamarine);
        g.fillPath (area);
    }

    // The decade marks sit where their frequencies are drawn: 2 Hz is at
    // x 5, so each quarter of the width from there is a decade.
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.setFont (9.0f);
    const float dashes[] = { 3.0f, 3.0f };
    for (int k = 1; k <= 4; ++k)
    {
        const int x = 5 + k * (pw / 4);
        g.drawDashedLine ({ x + 0.5f, 5.0f, x + 0.5f, bottom }, dashes, 2, 1.0f);
        g.drawFittedText (juce::String (2 * static_cast<int> (std::pow (10, k))), x - 15, ph + 9, 30, 9,
                          juce::Justification::centred, 1, 0.7f);
    }
    g.setColour (kAxisGrey);
    const float zeroDb = static_cast<float> (ph / 3 + 5);
    g.drawArrow ({ 0.0f, zeroDb, static_cast<float> (pw + 25), zeroDb }, 1.0f, 10.0f, 15.0f);
    g.drawVerticalLine (5, 0.0f, static_cast<float> (ph + 20));
}

void FilterPanel::FilterCurveView::paint (juce::Graphics& g)
{
    const uint8_t* r = record ? record() : nullptr;
    if (r == nullptr)
    {
        DrawFilterResponse (g, 1000.0f, 0.0f, -1, getWidth(), getHeight());
        return;
    }
    // The mode constants are worked out on a copy: the view reads the
    // record, it never changes it.
    uint8_t copy[1024] = {};
    // The copy length is bounded by the buffer, and bytes past the record stay zero.
    std::memcpy (copy, r, static_cast<size_t> (std::clamp (GetModuleRecordSize (kModuleTypeId_FILTER), 0, static_cast<int> (sizeof (copy)))));
    const float cutoff = Filter_MapCutoff (copy);
    const float resonance = Filter_UpdateMode (copy);
    DrawFilterResponse (g, cutoff, resonance, GetRecordInt (copy, kFilterField_TYPE), getWidth(), getHeight());
}

// Needs no copy, since it reads three fields and passes on their values. The mode serves as
// DrawFilterResponse's type unchanged.
void StereoFilterPanel::StereoFilterCurveView::paint (juce::Graphics& g)
{
    const uint8_t* r = record ? record() : nullptr;
    if (r == nullptr)
    {
        DrawFilterResponse (g, 1000.0f, 0.0f, -1, getWidth(), getHeight());
        return;
    }
    // The type field holds the ladder's mode: 0, 2 and 4 are the filter
    // list's 2-pole low-, band- and high-pass.
    const int mode = GetRecordInt (r, kStereoFilterField_TYPE);
    const float frequency = StereoFilter_MapFrequency (GetRecordFloat (r, kStereoFilterField_FREQUENCY));
    const float resonance = StereoFilter_GetModeGain (GetRecordFloat (r, kStereoFilterField_RESONANCE), mode);
    DrawFilterResponse (g, frequency, resonance, mode, getWidth(), getHeight());
}

// ---------------------------------------------------------------- spring mass

void SpringMassPanel::SpringMassView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (PaletteColour (Palette::darkInkColourId));
    g.setColour (PaletteColour (Palette::lightInkColourId));
    g.fillRect (1, 1, W - 2, H - 2);

    const uint8_t* r = record ? record() : nullptr;
    auto value = [r] (int inField, float inFallback) { return r != nullptr ? Held (GetRecordFloat (r, inField), 0.0f, 1.0e12f, inFallback) : inFallback; };
    auto choice = [r] (int inField, int inLast) { return r != nullptr ? std::clamp (GetRecordInt (r, inField), 0, inLast) : 0; };
    constexpr float kPointY = 110.0f;
    auto pointX = [] (int i) { return static_cast<float> (36 + 71 * i); };

    const float globalStiffness = value (kSpringMassField_STIFFNESS, 1.0e6f);
    const float globalMass = value (kSpringMassField_MASS, 1.0f);
    const double c = std::cos (1.0), s = std::sin (1.0);
    for (int j = 0; j < kSpringMassSpringCount; ++j)
    {
        const double stiffness = static_cast<double> (value (kSpringMassField_SPRING_STIFFNESS + j, 1.0f)) * globalStiffness;
        // A stiff spring is drawn nearly straight, a soft one wide.
        const double sj = stiffness > 0.0 ? std::clamp (1.0 - (std::log10 (stiffness) - 5.0) * 0.2, 0.0, 1.0) : 1.0;
        g.setColour (Palette::SpringColour (sj));
        const juce::Point<float> a (pointX (j), kPointY), b (pointX (j + 1), kPointY);
        const juce::Point<float> p1 = a + (b - a) / 3.0f, p2 = a + (b - a) * (2.0f / 3.0f);
        const juce::Point<float> d = p2 - p1;
        // The middle third, turned by one radian, is added at p1 and taken off at p2, which makes
        // the kink. At sj 0 the inner points fall back on p1 and p2 and the spring is a straight
        // line.
        const juce::Point<float> rotated (static_cast<float> (d.x * c - d.y * s), static_cast<float> (d.x * s + d.y * c));
        const juce::Point<float> q1 = p1 + rotated * static_cast<float> (sj), q2 = p2 - rotated * static_cast<float> (sj);
        const juce::Point<float> line[] = { a, p1, q1, q2, p2, b };
        for (int k = 0; k < 5; ++k)
            g.drawLine ({ line[k], line[k + 1] }, 1.0f);
    }
    for (int i = 1; i <= kSpringMassMassCount; ++i)
    {
        const double mass = static_cast<double> (globalMass) * value (kSpringMassField_MASS_OF + i - 1, 1.0f);
        // Close to a cube root, so large masses do not swamp the view: mass 1 is 15 pixels across,
        // mass 8 about 30. A mass of 0 still shows as 1 pixel.
        const float diameter = static_cast<float> (std::clamp (15.0 * std::pow (mass, 0.33), 1.0, 100.0));
        const juce::Rectangle<float> circle (pointX (i) - diameter / 2, kPointY - diameter / 2, diameter, diameter);
        g.setColour (kBeige);
        g.fillEllipse (circle);
        g.setColour (PaletteColour (Palette::darkInkColourId));
        g.drawEllipse (circle, 1.0f);
    }
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.drawLine (pointX (0), 80.0f, pointX (0), 140.0f, 2.0f);
    // The right wall is fixed at point 6, which fits six springs with five masses between them; a
    // new spring count needs a new index here.
    g.drawLine (pointX (6), 80.0f, pointX (6), 140.0f, 2.0f);
    for (int j = 0; j < kSpringMassSpringCount; ++j)
    {
        const float left = pointX (j + 1) - 60.0f, right = pointX (j + 1) - 20.0f, y = kPointY - 20.0f;
        const int type = choice (kSpringMassField_SPRING_TYPE + j, kSpringMassTypeCount - 1);
        // Type 0 gets both arrows, type 1 only the one to the right and type 2 only the one to the
        // left.
        if (type != 2)
            g.drawArrow ({ left, y, right, y }, 1.0f, 6.0f, 10.0f);
        if (type != 1)
            g.drawArrow ({ right, y, left, y }, 1.0f, 6.0f, 10.0f);
    }
    // The stored mass number counts from 0, and adding 1 steps over the left wall: choice 0 points
    // at x 107.
    const float input = pointX (choice (kSpringMassField_INPUT_MASS, kSpringMassMassCount - 1) + 1);
    const float output = pointX (choice (kSpringMassField_OUTPUT_MASS, kSpringMassMassCount - 1) + 1);
    g.drawArrow ({ input, 30.0f, input, 90.0f }, 2.0f, 12.0f, 15.0f);
    g.drawArrow ({ output, 130.0f, output, 190.0f }, 2.0f, 12.0f, 15.0f);
}

} // namespace CORVANE_ZELKO_NUVO

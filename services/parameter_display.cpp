/*
 * Makes the display text of a parameter. For the stored value, GetParameterText first looks for a
 * text of the id's own and otherwise formats by unit; for a value handed in,
 * GetParameterTextForValue converts it and formats by unit alone. Several of the per-id texts also
 * read other parameters through ReadValueForText, so one text can change when another parameter
 * moves.
 */
#include "services/parameter_display.h"
#include "platform/system/float_to_int.h"

#include "kernel/parameter_mirror.h"
#include "services/vek_parameter_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Has to name the same ids as PerIdText. An id missing here loses its own text to the unit format;
// an id listed here but not there shows an empty text.
bool HasPerIdText (int inId)
{
    switch (inId)
    {
        case 5: case 106: case 107: case 108: case 109: case 111: case 767: case 768:
        case 3123: case 3139: case 3141: case 3142: case 3150: case 3151: case 3793: case 3824: case 3839:
            return true;
        default:
            return inId >= 3845 && inId <= 3850;
    }
}

constexpr int kSlicerEffectCount = 7;
constexpr int kSlicerSizeCount = 7;

// Row: slicer effect (0 repeat, 1 tape, 2 reverse, 3 strobe, 4 pan, 5 repeat
// mix, 6 bit crush); column: slicer size.
const char* const kSlicerSizeNames[kSlicerEffectCount][kSlicerSizeCount] = {
    { "1/4", "3/16", "1/8", "1/8", "1/32", "1/64", "1/64" },
    { "8  ", "4  ", "2  ", "1  ", "1/2", "1/4", "1/4" },
    { "1   ", "1/2 ", "1/2 ", "1/8 ", "1/8 ", "1/32", "1/32" },
    { "1/2'", "3/8'", "1/4'", "1/4'", "1/8 ", "1/8 ", "1/8 " },
    { "1/8 ", "3/16", "1/8 ", "1/8 ", "1/32", "1/64", "1/64" },
    { "1   ", "1/2 ", "3/8 ", "1/4", "1/8", "1/8", "1/8" },
    { "2bits", "3bits", "4bits", "5bits", "6bits", "7bits", "7bits" },
};

const char* const kMasterFilterTexts[8] = {
    "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2",
};

const char* const kSlicerPrefixes[kSlicerEffectCount] = {
    "Repeat", "Tape ", "Reverse", "Strobe", "Pan", "Repeat Mix", "Bit Crush",
};

const char* const kSlicerEffectTexts[kSlicerEffectCount] = {
    "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat Mixed", "Bit Crusher",
};

// Eleven entries, matching the clamp to 0..10 where id 3141 picks one.
constexpr int kPatternResolutions[] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128 };
// Stands in when no pattern source is set, the selected bank or pattern is out of range, or the
// reported length is not 1 to 64.
constexpr int kDefaultPatternLength = 16;

// Integer part of a value, 0 when not finite, kept within the int range.
int IntOf (double inValue)
{
    return TruncatedInt (inValue, -2147483520, 2147483520, 0);
}

// The format must take exactly one double; whole numbers go through PrintInt, since a %d given a
// double is undefined. Longer texts are cut at 63 characters.
juce::String Printf (const char* inFormat, double inValue)
{
    char text[64];
    std::snprintf (text, sizeof (text), inFormat, inValue);
    return text;
}

juce::String PrintInt (const char* inFormat, int inValue)
{
    char text[64];
    std::snprintf (text, sizeof (text), inFormat, inValue);
    return text;
}

// The tolerance absorbs float rounding: three times a stored 1/3 still counts as whole, 1.001 does
// not.
bool IsWhole (double inValue)
{
    return std::fabs (inValue - std::round (inValue)) < 1.0e-4;
}

// Slicer effect row of a slicer effect value: the lowest of its six bits.
int SlicerEffect (float inValue)
{
    // The value times 32 is read as a bit set: 1/32 gives bit 0 and row 1, 0.5 gives 16 and row 5,
    // 1.0 gives 32 and row 6. With several bits the lowest wins, so 3/32 is row 1 as well; no bit
    // gives row 0.
    const int bits = IntOf (static_cast<double> (inValue) * 32.0);
    for (int bit = 0; bit < 6; ++bit)
        if ((bits & (1 << bit)) != 0)
            return bit + 1;
    return 0;
}

} // namespace

float ParameterDisplay::ReadValueForText (int inId) const
{
    // The reader goes before the handler when both are set; with neither, the value reads as 0.
    if (mReader != nullptr)
        return mReader->Get (inId);
    return mHandler != nullptr ? mHandler->GetParameterValue (inId) : 0.0f;
}

juce::String ParameterDisplay::GetParameterName (int inId) const
{
    if (mHandler == nullptr)
        return {};
    return mHandler->GetParameterNameString (inId).substring (0, VekParameterHandler::kNameBufferBytes);
}

juce::String ParameterDisplay::GetParameterText (int inId) const
{
    float stored = 0.0f;
    ParameterUnitCode unit = kParameterUnit_PLAIN;
    if (! GetStoredValue (inId, stored, unit))
        return {};
    juce::String text;
    // GetPerIdText reports whether the id has texts of its own, not whether it found one, so an
    // empty per-id text stays empty instead of falling back to the unit.
    return GetPerIdText (inId, stored, text) ? text : FormatValue (unit, stored);
}

// Does not consult the per-id texts, some of which ignore the value passed and read the current
// one.
juce::String ParameterDisplay::GetParameterTextForValue (int inId, float inValue) const
{
    float display = 0.0f;
    ParameterUnitCode unit = kParameterUnit_PLAIN;
    if (! GetDisplayValue (inId, inValue, display, unit))
        return {};
    return FormatValue (unit, display);
}

juce::String ParameterDisplay::GetParameterText (int inId, float inValue) const
{
    return GetParameterTextForValue (inId, inValue);
}

// The ids with texts of their own (a value outside an id's table gives the
// empty text); false for every other id.
bool ParameterDisplay::GetPerIdText (int inId, float inStored, juce::String& outText) const
{
    outText = PerIdText (inId, inStored);
    return HasPerIdText (inId);
}

juce::String ParameterDisplay::PerIdText (int inId, float inStored) const
{
    const double v = std::isfinite (inStored) ? inStored : 0.0;
    switch (inId)
    {
        case 5:
        {
            const int kind = IntOf (v);
            // A value between two entries, such as 1.5, gives the empty text rather than a
            // neighbour's name.
            return kind >= 0 && kind < 8 && IsWhole (v) ? juce::String (kMasterFilterTexts[kind]) : juce::String();
        }
        case 106:
        {
            const double units = v * std::max (1, IntOf (ReadValueForText (3140)));
            // Rounded up: 0.5 with 5 in parameter 3140 is 2.5 units, so three doublings and
            // "1/16"; 0 gives "1/2". The cap of 30 reaches 2 to the power 31, which is why the
            // shift is done in long long.
            const int doublings = units > 0.0 ? std::min (IntOf (std::ceil (units)), 30) : 0;
            return "1/" + juce::String (2LL << doublings);
        }
        case 107:
            return juce::String ("Shift by ") + (v != 0.0 ? "one step" : "loop size");
        case 108:
        {
            const int bank = IntOf (ReadValueForText (3133));
            const int pattern = IntOf (ReadValueForText (3134));
            int length = 0;
            if (mSource != nullptr && bank >= 0 && bank < 4 && pattern >= 0 && pattern < 16)
                length = mSource->GetPatternLength (bank, pattern);
            if (length < 1 || length > 64)
                length = kDefaultPatternLength;
            // The same scaling as the text of id 106, but cut down instead of rounded up.
            const int halvings = std::clamp (
                IntOf (ReadValueForText (106) * std::max (1, IntOf (ReadValueForText (3140)))), 0, 30);
            // Half the pattern length, halved again for each step and never below 1: length 16
            // with two halvings gives a loop of 2.
            const int loop = std::max ((length / 2) >> halvings, 1);
            int step = 0;
            // Here the loop moves by whole loop sizes: length 16, loop 2 has 8 positions, 7 after
            // the first, so 1.0 gives step 15, where the last loop begins. The other branch moves
            // over length minus loop. The two part when the loop does not divide the length:
            // length 13, loop 6 ends at step 7 here and at step 8 there.
            if (ReadValueForText (107) == 0.0f)
            {
                int positions = length / loop;
                if (positions > 1)
                    --positions;
                step = IntOf (v * positions * loop + 1.0);
            }
            else
                step = IntOf ((length - loop) * v + 1.0);
            return "Step " + juce::String (step);
        }
        case 109:
        {
            const int effect = SlicerEffect (ReadValueForText (111));
            // Clamped so that a size outside the table shows its first or last column instead of
            // reading past the row.
            const int size = std::clamp (IntOf (v), 0, kSlicerSizeCount - 1);
            return juce::String (kSlicerPrefixes[effect]) + " " + kSlicerSizeNames[effect][size];
        }
        case 111:
            // Read through ReadValueForText like the prefix of id 109, so both texts name the same
            // effect.
            return kSlicerEffectTexts[SlicerEffect (ReadValueForText (111))];
        case 767:
            // Maps 0..1 to 1..16, rounding to the nearest: 0.5 becomes 8 after rounding and shows
            // as 9.
            return juce::String (IntOf (v * 15.0 + 0.5) + 1);
        case 768:
            return juce::String (IntOf (v * 3.0 + 0.5) + 1);
        case 3123:
            return v != 0.0 ? " 9 - 16" : "1 - 8";
        case 3139:
        {
            static const char* const kPages[] = { " 1 - 16", "17 - 32", "33 - 48", "49 - 64" };
            const int page = IntOf (v);
            return page >= 0 && page < 4 ? juce::String (kPages[page]) : juce::String();
        }
        case 3141:
        {
            // Cut down, not rounded: 0.5 gives index 5 and "1/16", and so does 0.59.
            const int index = std::clamp (IntOf (v * 10.0), 0, 10);
            return "1/" + juce::String (kPatternResolutions[index]);
        }
        case 3142:
        {
            const int steps = IntOf (v);
            return juce::String (steps) + " step" + (steps >= 2 ? "s" : "");
        }
        case 3150:
        case 3151:
        {
            // Ids 3150 and 3151 share one text made from both current values, so the value passed
            // in plays no part. A roller value other than 1, 2, 4 or 8 gives the empty text.
            const float roller = ReadValueForText (3150);
            juce::String text;
            if (roller == 1.0f)
                text = "1/4";
            else if (roller == 2.0f)
                text = "1/8";
            else if (roller == 4.0f)
                text = "1/16";
            else if (roller == 8.0f)
                text = "1/32";
            else
                return {};
            if (ReadValueForText (3151) < 0.5f)
                text += ReadValueForText (3032) == 1.0f ? " Triplet" : " Swing";
            return text;
        }
        case 3793:
            return v != 0.0 ? "Connected" : "Disconnected";
        case 3824:
        {
            // The number of signs shows the distance from 1: 1.07 gives "++", 1.2 gives "+++",
            // 0.93 gives "--". Exactly 1 falls through to a single "-".
            if (v > 1.0)
                return juce::String ("+") + (v > 1.05 ? "+" : "") + (v > 1.1 ? "+" : "");
            return juce::String ("-") + (v < 0.95 ? "-" : "") + (v < 0.9 ? "-" : "");
        }
        case 3839:
        {
            static const char* const kEffects[] = { "Roller", "Cut/Res", "Aux1/Aux2", "Vol/Pan" };
            // Rounded to the nearest of four steps over 0..1, so 0.34 gives index 1.
            const int effect = IntOf (v * 3.0 + 0.5);
            return effect >= 0 && effect < 4 ? juce::String (kEffects[effect]) : juce::String();
        }
        default:
            break;
    }
    if (inId >= 3845 && inId <= 3850)
        return v == 0.0 ? "TOUCH" : "LATCH";
    return {};
}

juce::String ParameterDisplay::FormatValue (ParameterUnitCode inUnit, float inValue)
{
    // A value that is not finite is shown as 0, so no text reads "nan" or "inf".
    const double value = std::isfinite (inValue) ? inValue : 0.0;
    const int v = IntOf (value);
    switch (inUnit)
    {
        case kParameterUnit_DECIBEL:
            // The blanks keep the number three characters wide: "  5 db", " 12 db", " -5 db", "-12
            // db".
            if (v >= 0 && v <= 9)
                return PrintInt ("  %d db", v);
            return PrintInt (v < -9 ? "%d db" : " %d db", v);
        case kParameterUnit_FREQUENCY:
        case kParameterUnit_FREQUENCY_2:
            // Tested from the top down, with fewer decimals as the number grows: 12000 is "
            // 12kHz", 1500 is "1.5kHz", 440 is " 440Hz", 5 is "  5.00Hz".
            if (value >= 1000.0)
            {
                const double k = value / 1000.0;
                return Printf (k >= 10.0 ? " %.0fkHz" : "%.1fkHz", k);
            }
            if (value >= 100.0)
                return Printf (" %.0fHz", value);
            return Printf (value <= 10.0 ? "  %.2fHz" : "  %.0fHz", value);
        case kParameterUnit_TEMPO:
            return Printf (value < 100.0 ? " %.1f bpm" : "%.1f bpm", value);
        case kParameterUnit_SYNC_RATE:
        {
            const double r = value;
            // Zero has to be caught first, as it would pass the whole-number tests below and print
            // a division by 0.
            if (r == 0.0)
                return "Stopped";
            if (r < 0.0)
                return PrintInt ("Tempo / %d", IntOf (std::round (-r)));
            // Triplets go before plain divisions because their rates pass that test too: 1.5 is
            // "1/4T" here but would come out as "1/6" below.
            if (IsWhole (4.0 * r / 3.0))
                return PrintInt ("1/%dT", IntOf (std::round (8.0 * r / 3.0)));
            if (IsWhole (4.0 * r))
                return PrintInt ("1/%d", IntOf (std::round (4.0 * r)));
            // What is left may be dotted: 2/3 gives "1/4.". A rate that fits none of the forms
            // shows nothing.
            if (IsWhole (3.0 * r))
                return PrintInt ("1/%d.", IntOf (std::round (2.0 * 3.0 * r)));
            return {};
        }
        case kParameterUnit_MILLISECONDS:
            return PrintInt ("%d ms", v);
        case kParameterUnit_SEMITONES:
            return PrintInt ("%+d semitone", v);
        case kParameterUnit_ON_OFF:
            return value == 1.0 ? "ON" : "OFF";
        case kParameterUnit_PERCENT:
            return PrintInt ("%d%%", v);
        case kParameterUnit_DEGREES:
            return PrintInt ("%d deg", v);
        case kParameterUnit_BALANCE:
            // The distance from the centre is scaled to 0..1 on either side: 0.25 is "0.50 L",
            // 0.75 is "0.50 R".
            if (value < 0.5)
                return Printf ("%.2f L", 1.0 - 2.0 * value);
            if (value > 0.5)
                return Printf ("%.2f R", 2.0 * value - 1.0);
            return "center";
        case kParameterUnit_RATIO:
            // A whole ratio drops its decimals: 4 gives "1:4", 2.5 gives "1:2.5".
            return "1:" + (IsWhole (value) ? juce::String (IntOf (std::round (value))) : Printf ("%.1f", value));
        default:
            break;
    }
    return Printf ("%.2f", value);
}

} // namespace CORVANE_ZELKO_NUVO

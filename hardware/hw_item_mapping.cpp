/*
 * Turns notes, controller changes and aftertouch from two controller layouts into a parameter id
 * and a value. Each layout switches on the incoming number and hands the work to shared base
 * helpers, which read the owner's parameters at that moment, so one knob or pad can change its
 * meaning between calls. An id of -1 leaves the caller nothing to post: the input is ignored, or a
 * helper has already posted commands itself. Chords, double presses, touches and knob times are
 * remembered between calls, so presses and releases must reach the same object in the order they
 * happened.
 */
#include "hardware/hw_item_mapping.h"

#include <algorithm>
#include <cmath>

#include <juce_core/juce_core.h>

#include "kernel/controller_command.h"
#include "kernel/audio_processor_interface.h"
#include "kernel/current_instrument.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Knob values are centred on 64: with this scale 74 means ten counts up, or about 0.079.
constexpr float kDefaultScale = 1.0f / 127.0f;
constexpr int kFlagsAll = 31;

// A value that is not finite becomes the low bound. Clamping before rounding keeps lround within
// the int range.
int RoundToInt (float inValue, int inLow, int inHigh)
{
    if (! std::isfinite (inValue))
        return inLow;
    return (int) std::lround (std::clamp (inValue, (float) inLow, (float) inHigh));
}

// Cuts the fraction off, so 2.9 gives 2 where RoundToInt gives 3.
int TruncToInt (float inValue, int inLow, int inHigh)
{
    if (! std::isfinite (inValue))
        return inLow;
    return (int) std::clamp (inValue, (float) inLow, (float) inHigh);
}
} // namespace

std::int64_t VekHWItemMapping::Now() const
{
    return now != nullptr ? now() : (std::int64_t) juce::Time::getMillisecondCounter();
}

float VekHWItemMapping::Param (int inId) const
{
    // Without an owner every parameter reads as 0, and so does one that is not finite.
    if (owner == nullptr)
        return 0.0f;
    const float value = owner->GetParameter (inId);
    return std::isfinite (value) ? value : 0.0f;
}

int VekHWItemMapping::CurrentInstrument() const
{
    return CurrentInstrumentFromValue (Param (3116));
}

// The float travels in the command's integer field by way of FloatToValue; a plain integer has to
// go through PostInt instead.
void VekHWItemMapping::Post (int inKind, int inId, float inValue, int inFlags) const
{
    if (owner != nullptr)
        owner->PostControllerCommand (inKind, inId, ControllerCommand::FloatToValue (inValue), inFlags);
}

void VekHWItemMapping::PostInt (int inKind, int inId, int inValue, int inFlags) const
{
    if (owner != nullptr)
        owner->PostControllerCommand (inKind, inId, inValue, inFlags);
}

void VekHWItemMapping::Toggle (int inId, int inFlags) const
{
    Post (kControllerCommandKind_SET_PARAMETER_FLOAT, inId, 1.0f - (float) TruncToInt (Param (inId), 0, 1), inFlags);
}

// Value 70 at a scale of 1/127 is a step of about 0.047. The relative form hands out that bare
// step unclamped; the other adds it to the current value and clamps to 0 to 1.
int VekHWItemMapping::StepParameter (int inId, int inValue, float inScale, bool inRelative, float& outValue,
                                     bool& outRelative) const
{
    if (inId < 0)
        return -1;
    const float step = (float) (inValue - 64) * inScale;
    outRelative = inRelative;
    outValue = inRelative ? step : std::clamp (Param (inId) + step, 0.0f, 1.0f);
    return inId;
}

int VekHWItemMapping::CurveStep (int inId, int inValue, float& outValue) const
{
    const float current = std::clamp (Param (inId), 0.0f, 1.0f);
    // The parameter holds a linear amount to the power 0.3, so the step is added in the linear
    // domain and bent back: from 0.5, value 65 goes to about 0.099, then 0.107, and returns about
    // 0.512. Clamping before the second pow keeps out a negative base, which would give NaN.
    const float linear = std::clamp (std::pow (current, 1.0f / 0.3f) + (float) (inValue - 64) / 127.0f, 0.0f, 1.0f);
    outValue = std::clamp (std::pow (linear, 0.3f), 0.0f, 1.0f);
    return inId;
}

int VekHWItemMapping::MapTempoKnob (int inValue, float& outValue, bool& outRelative) const
{
    if (Param (3780) != 1.0f && Param (3017) != 0.0f)
        return -1;
    if (Param (3124) == 1.0f)
    {
        outRelative = false;
        outValue = Param (3824) + (float) (inValue - 64) / 3000.0f;
        return 3824;
    }
    return StepParameter (3114, inValue, 1.0f / 3000.0f, false, outValue, outRelative);
}

int VekHWItemMapping::MapJog (int inValue, float& outValue) const
{
    if (Param (3870) == 1.0f && Param (3836) != 0.0f)
    {
        outValue = std::clamp (Param (3837) + (float) (inValue - 64), -16.0f, 17.0f);
        return 3837;
    }
    outValue = (float) (inValue - 64);
    return 3790;
}

int VekHWItemMapping::MapZoom (int inValue, float& outValue) const
{
    const float divisor = Param (3140);
    // 3140 is the number of counts for the whole range: at 4, one count moves 106 by 0.25. At 0
    // the current value goes out again.
    const float step = divisor != 0.0f ? (float) (inValue - 64) / divisor : 0.0f;
    outValue = std::clamp (Param (106) + step, 0.0f, 1.0f);
    return 106;
}

// Moves 108 by an amount that depends on pattern length and zoom. With length 16, 106 at 0.5 and
// 3140 at 4, k is 2 and f goes 8, 4, 2. If 107 is above 0, e is 16 - 2 = 14, otherwise 16 / 2 - 1
// = 7, so one count moves the position by 1/14 or 1/7.
int VekHWItemMapping::MapPosition (int inValue, float& outValue) const
{
    const int length = TruncToInt (owner != nullptr ? (float) owner->GetCurrentPatternLength() : 16.0f, 1, 64);
    int k = TruncToInt (Param (106) * (float) TruncToInt (Param (3140), 0, 64), 0, 64);
    double f = length / 2.0;
    while (k > 0)
    {
        f /= 2.0;
        --k;
    }
    double e = Param (107) > 0.0f ? length - f : (f != 0.0 ? length / f : 1.0);
    if (Param (107) <= 0.0f && e > 1.0)
        e -= 1.0;
    if (e <= 0.0)
        e = 1.0;
    outValue = (float) std::clamp ((Param (108) * e + (inValue - 64)) / e, 0.0, 1.0);
    return 108;
}

// Slots of one instrument lie sixteen ids apart: knob 1 of instrument 3 is 789. inInstrument must
// be 0 to 15 and inKnob 0 to 2, since both index knobChangeTime unchecked.
int VekHWItemMapping::MapAssignedKnob (int inInstrument, int inKnob, int inValue, float& outValue, bool& outRelative)
{
    const int slot = 770 + 16 * inKnob + inInstrument;
    const int stored = RoundToInt (Param (slot), 0, 768);
    if (Param (3124) == 1.0f)
    {
        // The assignment moves one place per 300 ms along the instrument targets.
        static constexpr int kTargets[] = { 143, 159, 175, 287, 303, 319, 191, 207, 73, 89, 57, 39 };
        const std::int64_t t = Now();
        auto& last = knobChangeTime[(size_t) inInstrument][(size_t) inKnob];
        // A time of 0 means this knob has not moved an assignment yet, so its first turn acts at
        // once. Dropped turns leave the time alone, so steady turning still advances.
        if (last != 0 && t - last < 300)
            return -1;
        last = t;
        int index = 0;
        for (int i = 0; i < 12; ++i)
            if (kTargets[i] == stored)
                index = i;
        // Adding 11 modulo 12 is one place back. Going up from 39, the last entry, wraps to 143;
        // an unlisted target counts as the first.
        index = (index + (inValue > 64 ? 1 : 11)) % 12;
        outRelative = false;
        outValue = (float) kTargets[index];
        return slot;
    }
    // From 335 to 539 the instruments lie 12 ids apart, elsewhere 1: for instrument 2, a stored
    // 340 becomes 364 and 143 becomes 145.
    const int target = stored + (stored >= 335 && stored <= 539 ? 12 * inInstrument : inInstrument);
    if (EditHeldSteps (inValue, target, inInstrument))
        return -1;
    return StepParameter (target, inValue, kDefaultScale, false, outValue, outRelative);
}

// An inTarget below 0 means velocity, otherwise motion of that parameter; an inInstrument below 0
// means the current one.
bool VekHWItemMapping::EditHeldSteps (int inValue, int inTarget, int inInstrument) const
{
    if (Param (3764) < 1.0f)
        return false;
    if (Param (3146) != 0.0f)
        Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 3146, 0.0f, 7);
    const int instrument = inInstrument >= 0 ? inInstrument : CurrentInstrument();
    if (inInstrument >= 0 && inInstrument != CurrentInstrument())
        Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 3116, CurrentInstrumentToValue (inInstrument), 7);
    // The owner's audio thread edits the store (velocity or motion of a target).
    if (inTarget < 0)
        PostInt (kControllerCommandKind_HELD_STEP_VELOCITY, instrument, inValue, 0);
    else
        PostInt (kControllerCommandKind_HELD_STEP_MOTION, inTarget, inValue, 0);
    return true;
}

// Alone, each button sends its id with 1 on press and 0 on release. As a chord, the second press
// is silent, the first release toggles 2986 and the second is swallowed: press 0 gives 3803, press
// 1 gives -1, release 0 toggles, release 1 gives -1.
int VekHWItemMapping::MapChordButton (bool inPressed, int inWhich, int& ioData2)
{
    const int other = 1 - inWhich;
    if (inPressed)
    {
        chordReleaseSwallowed[(size_t) inWhich] = false;
        chordHeld[(size_t) inWhich] = true;
        if (chordHeld[(size_t) other])
            return -1;
        ioData2 = 1;
        return inWhich == 0 ? 3803 : 3804;
    }
    const bool both = chordHeld[0] && chordHeld[1];
    // If the flags stayed set, the second release would toggle 2986 again.
    chordHeld = {};
    if (both)
    {
        // The other button's release belongs to the same chord: it posts nothing.
        chordReleaseSwallowed[(size_t) other] = true;
        Toggle (2986, 5);
        return -1;
    }
    if (chordReleaseSwallowed[(size_t) inWhich])
    {
        chordReleaseSwallowed[(size_t) inWhich] = false;
        return -1;
    }
    ioData2 = 0;
    return inWhich == 0 ? 3803 : 3804;
}

int VekHWItemMapping::MapPad (int inPad, int& ioData1, int& ioData2) const
{
    const int pad = inPad + (Param (3123) != 0.0f ? 8 : 0);
    // The fixed velocity from 3026 wins over full velocity from 3835; with neither, the played one
    // stays. 0.5 gives 63.
    if (Param (3025) != 0.0f)
        ioData2 = TruncToInt (Param (3026) * 127.0f, 0, 127);
    else if (Param (3835) != 0.0f)
        ioData2 = 127;
    // Pad 10 gives 33, 17 or 3050 in modes 3, 2 and 0. Mode 1 selects an instrument, so the pad
    // number has to travel in data 1.
    switch (TruncToInt (Param (3124), 0, 3))
    {
        case 3: return 23 + pad;
        case 2: return 7 + pad;
        case 1: ioData1 = pad; return 3116;
        default: return 3040 + pad;
    }
}

int VekHWItemMapping::MapDoublePress (int inStatus, int inVelocity, int& ioData2)
{
    if (Pressed (inStatus, inVelocity))
    {
        const std::int64_t t = Now();
        const bool second = t - lastDoublePress <= 200;
        // After a double press the stored time is put far back, so a third quick press starts a
        // new pair: presses at 1000, 1150 and 1250 ms give single, double, single.
        lastDoublePress = second ? -1000000 : t;
        if (second)
            return 3830;
    }
    ioData2 = 38;
    return 3124;
}

int VekHWItemMapping::MapPadAftertouch (int inPad, int& ioValue) const
{
    if (EditHeldSteps (ioValue, -1, -1))
        return -1;
    return inPad >= 0 && inPad <= 15 ? inPad : -1;
}

int VekHWItemMapping::ControllerKind() const
{
    // The result is 1 or 3; MapTouchAxis divides by it, so it must not become 0.
    const int present = RoundToInt (Param (3793), 0, 4);
    return present == 3 || (Param (4480) == 1.0f && present != 1) ? 1 : 3;
}

// Returns -1 on each path, because a touch sets several parameters and posts them itself.
int VekHWItemMapping::MapTouch (bool inPressed)
{
    touched = inPressed;
    const int mode = TruncToInt (Param (3863), -1, 8);
    Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 3800, inPressed ? 1.0f : 0.0f, 3);
    if (Param (3840) != -1.0f)
        return -1;
    if (inPressed)
    {
        if (mode == 0)
        {
            Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 5, Param (5), 8);
            Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 6, 0.0f, 10);
        }
        else if (mode == 1)
        {
            Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 111, Param (111), 8);
            Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 110, 0.0f, 10);
        }
        else if (mode == 2 && Param (3839) == 0.0f)
            Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 3152, 0.0f, 2);
    }
    else if (mode >= 0 && mode <= 2 && Param (3845 + mode) == 0.0f)
    {
        // The release sets to 1 what the press cleared. The range check on mode also keeps this
        // lookup within its three entries.
        static constexpr int kBypass[3] = { 6, 110, 3152 };
        Post (kControllerCommandKind_SET_PARAMETER_FLOAT, kBypass[mode], 1.0f, mode == 2 ? 2 : 10);
    }
    return -1;
}

int VekHWItemMapping::MapTouchAxis (bool inFirstAxis, int inValue, float& outValue)
{
    if (! touched && Param (3800) == 0.0f)
        return -1;
    const int mode = TruncToInt (Param (3863), -1, 8);
    const int x = std::clamp (inValue, 0, 127);
    // Here the surface is a grid of four columns and two rows. The first axis picks a column 32
    // counts wide and keeps the row; the second picks the row and keeps the column. With d at 5,
    // 70 on the first axis gives 2 + 4 = 6, and 100 on the second then gives 2.
    if (TruncToInt (Param (3840), -1, 8) == mode)
    {
        int d = TruncToInt (Param (3841), 0, 7);
        if (inFirstAxis)
            d = x / 32 + (d > 3 ? 4 : 0);
        else if (x < 64 && d <= 3)
            d += 4;
        else if (x >= 64 && d > 3)
            d -= 4;
        Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 3841, (float) d, 10);
        Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 3842, 1.0f, 10);
        switch (mode)
        {
            case 0: outValue = (float) d / 7.0f; return 5;
            case 1: outValue = (d == 0 ? 0.0f : (float) (1 << (d - 1))) / 32.0f; return 111;
            case 2:
            {
                const int c = ControllerKind();
                outValue = c == 1 ? 0.0f : (float) std::min (d, c) / (float) c;
                return 3839;
            }
            default: return -1;
        }
    }
    const float b = (float) x / 127.0f;
    auto pair = [&] (int inFirst, int inSecond) { outValue = b; return inFirstAxis ? inFirst : inSecond; };
    switch (mode)
    {
        case 0: return pair (3, 4);
        case 1:
            if (inFirstAxis)
                touchLevel = (b < 0.25f ? 0.0f : b <= 0.75f ? 0.5f : 1.0f) * 0.4f;
            else
                touchSide = 1.0f - b;
            // One message carries one axis, so level and side are remembered and combined. 64 on
            // the first axis gives 0.2; if the second then sends 20, the side is about 0.84 and
            // the result is mirrored to 0.8.
            outValue = std::min (touchLevel, 0.4f);
            if (touchSide > 0.5f)
                outValue = 1.0f - outValue;
            return 109;
        case 2:
            switch (RoundToInt (Param (3839) * 3.0f, 0, 3))
            {
                case 0:
                    if (inFirstAxis)
                    {
                        // Gives 1, 2, 4 or 8: 64 on the axis scales to 2.02, hence 4. The min
                        // keeps the far end at 8.
                        outValue = (float) (1 << (int) std::min (4.0f * b, 3.0f));
                        return 3150;
                    }
                    outValue = 1.0f - b;
                    return 3151;
                case 1: return pair (3119, 3120);
                case 2: return pair (3121, 3122);
                default: return pair (3118, 3117);
            }
        case 3: return pair (3119, 3120);
        case 4: return pair (3121, 3122);
        case 5: return pair (3118, 3117);
        default: return -1;
    }
}

//==============================================================================
int ZelkoHWItemMapping::MapControllerChange (int c, int x, float& outValue, bool& outRelative)
{
    outRelative = false;
    // Three knobs for each of eight instruments, with 3123 choosing the upper eight: controller 7
    // is knob 1 of instrument 2, or of 10.
    if (c >= 0 && c <= 23)
        return MapAssignedKnob (c / 3 + (Param (3123) != 0.0f ? 8 : 0), c % 3, x, outValue, outRelative);
    switch (c)
    {
        case 24: case 25: case 28: case 29:
        {
            const int id = c == 24 ? 3117 : c == 25 ? 3118 : c == 28 ? 3120 : 3119;
            if (EditHeldSteps (x, id, -1))
                return -1;
            return StepParameter (id, x, kDefaultScale, false, outValue, outRelative);
        }
        case 26: case 27:
        {
            const int id = c == 26 ? 3122 : 3121;
            if (EditHeldSteps (x, id, -1))
                return -1;
            return CurveStep (id, x, outValue);
        }
        case 30: return MapJog (x, outValue);
        case 31: return StepParameter (0, x, kDefaultScale, true, outValue, outRelative);
        case 32: outValue = std::clamp (Param (2) + (float) (x - 64) / 127.0f * 0.5f, 0.0f, 1.0f); return 2;
        case 33: return MapPosition (x, outValue);
        case 34: return MapZoom (x, outValue);
        case 35: return MapTempoKnob (x, outValue, outRelative);
        case 64: case 65: return MapTouchAxis (c == 64, x, outValue);
        default: return -1;
    }
}

int ZelkoHWItemMapping::MapButton (int inStatus, int& ioData2)
{
    const int b = ioData2;
    // Data 2 is the button number here, so only the status tells press from release; Pressed would
    // take button 0 for a release.
    const bool pressed = (inStatus & 0xF0) == 0x90;
    if (b >= 0 && b <= 15) return 3764;
    if (b >= 16 && b <= 31) return 3044 + b;
    if (b >= 32 && b <= 35) return 3024 + b;
    const bool padMode1 = Param (3124) == 1.0f;
    switch (b)
    {
        case 36: return MapChordButton (pressed, 1, ioData2);
        case 37: return MapChordButton (pressed, 0, ioData2);
        case 38: return MapDoublePress (inStatus, pressed ? 1 : 0, ioData2);
        case 39: case 40: return 3124;
        case 41: case 42: case 43: ioData2 = b - 41; return 3863;
        case 44: return 3123;
        case 45: return 3144;
        case 46: return 105;
        case 47: return 3138;
        case 48: ioData2 = padMode1 ? 2 : 1; return 3781;
        // Only the press acts; a release would otherwise toggle the parameter back.
        case 49:
            if (! pressed) return -1;
            if (padMode1) { Toggle (3153, 5); return -1; }
            return 3792;
        case 50: return 3148;
        case 51: return 3149;
        case 52:
            if (! pressed) return -1;
            if (padMode1) { Toggle (2989, 5); return -1; }
            return 3146;
        case 53: return 3791;
        case 54: return 107;
        default: return -1;
    }
}

int ZelkoHWItemMapping::MapNote (int inStatus, int& ioData1, int& ioData2)
{
    if (ioData1 >= 0 && ioData1 <= 7)
        return MapPad (ioData1, ioData1, ioData2);
    if (ioData1 == 17)
        return MapButton (inStatus, ioData2);
    if (ioData1 == 64 || ioData1 == 65)
    {
        // The two coordinates of the touch surface; touched once both are.
        const size_t a = ioData1 == 64 ? 0 : 1;
        if (Pressed (inStatus, ioData2))
        {
            axis[a] = ioData1 == 64 ? (float) ioData2 / 127.0f : 1.0f - (float) ioData2 / 127.0f;
            // -1 marks an axis not yet reported, so the touch starts with the second one, and only
            // once.
            if (axis[1 - a] >= 0.0f && ! touched)
                return MapTouch (true);
        }
        else if (axis[a] >= 0.0f)
        {
            // Both are cleared at the first release, so the second one finds -1 and posts no
            // further release.
            axis = { -1.0f, -1.0f };
            return MapTouch (false);
        }
    }
    return -1;
}

int ZelkoHWItemMapping::MapAftertouch (int inNote, int& ioValue)
{
    return MapPadAftertouch (inNote + (Param (3123) != 0.0f ? 8 : 0), ioValue);
}

//==============================================================================
int TovikItemMapping::MapControllerChange (int c, int x, float& outValue, bool& outRelative)
{
    // The default is relative. MapZoom, MapPosition, MapJog and MapTouchAxis give finished values
    // without touching the flag, so their cases clear it.
    outRelative = true;
    switch (c)
    {
        case 47: return StepParameter (0, x, kDefaultScale, true, outValue, outRelative);
        case 48: return MapTempoKnob (x, outValue, outRelative);
        case 49: case 50:
            // With all three at 0 these are the current instrument's knobs 0 and 1; otherwise 3863
            // picks the pair they step.
            if (Param (3848) == 0.0f && Param (3849) == 0.0f && Param (3850) == 0.0f)
                return MapAssignedKnob (CurrentInstrument(), c - 49, x, outValue, outRelative);
            switch (TruncToInt (Param (3863), 0, 7))
            {
                case 3: return StepParameter (c == 49 ? 3119 : 3120, x, kDefaultScale, true, outValue, outRelative);
                case 4: return StepParameter (c == 49 ? 3121 : 3122, x, kDefaultScale, true, outValue, outRelative);
                case 5: return StepParameter (c == 49 ? 3117 : 3118, x, kDefaultScale, true, outValue, outRelative);
                default: return -1;
            }
        case 51: return MapAssignedKnob (CurrentInstrument(), 2, x, outValue, outRelative);
        case 52: outRelative = false; return MapZoom (x, outValue);
        case 53: outRelative = false; return MapPosition (x, outValue);
        case 54: outRelative = false; return MapJog (x, outValue);
        case 58: case 59: outRelative = false; return MapTouchAxis (c == 59, x, outValue);
        default: return -1;
    }
}

int TovikItemMapping::MapNote (int inStatus, int& ioData1, int& ioData2)
{
    const int note = ioData1;
    const bool pressed = Pressed (inStatus, ioData2);
    const bool padMode1 = Param (3124) == 1.0f;
    if (note >= 0 && note <= 15)
    {
        const int padMode = TruncToInt (Param (3844), 0, 2);
        // In mode 1 only the first four pads act, in mode 2 all sixteen. A set 3836, or 3124 at 1,
        // overrides both and the pads are steps again.
        if (Param (3836) == 0.0f && ! padMode1 && padMode != 0)
        {
            if (padMode == 1)
                return note <= 3 ? 3056 + note : -1;
            return 3060 + note;
        }
        ioData2 = note;
        return 3764;
    }
    if (note >= 60 && note <= 67)
        return MapPad (note - 60, ioData1, ioData2);
    switch (note)
    {
        case 16: case 17: case 18: ioData2 = note; return 3844;
        case 19:
            if (pressed)
            {
                if (padMode1)
                    Toggle (3031, 0);
                else
                    Post (kControllerCommandKind_SET_PARAMETER_FLOAT, 3836, 1.0f, 5);
            }
            return -1;
        case 20: return MapDoublePress (inStatus, ioData2, ioData2);
        case 21: return 3123;
        case 22: ioData2 = 40; return 3124;
        case 23: ioData2 = 39; return 3124;
        case 24:
            if (! pressed) return -1;
            if (padMode1) { Toggle (2989, 5); return -1; }
            return 3146;
        case 25: return 3149;
        case 26: return 3148;
        case 27: return 105;
        case 28: ioData2 = 2; return 3781;
        case 29: ioData2 = 1; return 3781;
        case 30: case 31: case 32: case 33: case 34: case 35: ioData2 = note - 30; return 3863;
        case 36: return MapChordButton (pressed, 0, ioData2);
        case 37: return MapChordButton (pressed, 1, ioData2);
        case 38: case 39: case 40: ioData2 = 40 - note; return 3801;
        case 55: return 107;
        case 56: return 3791;
        case 57: return MapTouch (pressed);
        default: return -1;
    }
}

int TovikItemMapping::MapAftertouch (int inNote, int& ioValue)
{
    // Pads start at note 60, so note 62 is pad 2, or pad 10 with 3123 set.
    return MapPadAftertouch (Param (3123) != 0.0f ? inNote - 52 : inNote - 60, ioValue);
}

} // namespace CORVANE_ZELKO_NUVO

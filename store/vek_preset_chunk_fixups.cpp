// The chunk manager's fix-ups of older chunks: projects, instruments and
// patterns brought up to the current version, and the pitch report.

#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_chunk_manager_detail.h"

#include "patterns/pattern_store.h"
#include "store/program_image.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

using namespace chunk_manager_detail;

namespace {

// Drum category numbers, as ApplyInstrumentFixups stores them at 3080 + instrument.
constexpr int kHiHatClosed = 3;
constexpr int kHiHatOpen = 4;

} // namespace

// Snaps a normalised knob value to a multiple of 1 / 48, with 24 / 48 as the centre: 0.75 gives 12
// semitones, then 36 / 48 = 0.75. Both truncations go towards zero, so 0.3 (about -9.6 semitones)
// becomes -9 and returns 15 / 48 = 0.3125. A second run can change the result: 37 / 48 comes back
// as 36 / 48, because the first truncation leaves it just under 13 semitones.
float QuantizePitchValue (float inValue)
{
    // The single and double precision steps are those of the older build.
    const float raw = std::trunc (inValue * 16256.0f);
    const float normalised = raw / 16256.0f;
    const double semitones = std::trunc ((static_cast<double> (normalised) - 0.5) * 48.0);
    const float shifted = static_cast<float> (semitones) + 24.0f;
    return static_cast<float> (static_cast<double> (shifted) / 48.0);
}

// Asks the program section, which counts programs from 1, and folds an answer other than 1 or 2 to
// 0, so callers can test for != 0. Without a section no knob counts as a pitch knob.
int VekPresetChunkManager::GetPitchKind (int inInstrument, int inSlot) const
{
    if (mProgramSection == nullptr)
        return 0;
    const int kind = mProgramSection->GetAssignPitchKind (inInstrument + 1, inSlot);
    return kind == 1 || kind == 2 ? kind : 0;
}

// The order matters: the hi-hat pairing comes after the instrument pass because it reads the
// categories that pass has just written. inVersion guards the opening defaults and the pairing;
// the steps between them run whatever the version.
void VekPresetChunkManager::ApplyProjectFixups (int inVersion, const CorvanePreset& inPreset, PatternStore* ioPatterns,
                                                uint64_t inPatternsWithCells)
{
    if (inVersion < 2)
    {
        SetValue (1636, 0.0f);
        SetValue (1635, 1.0f);
        SetValue (1634, 1.0f);
    }
    for (int k = 0; k < 4; ++k)
    {
        // A negative word leaves the parameter as it is. Otherwise its second-lowest byte is read
        // as signed and lowered by 22: 0x1900 gives 25 - 22 = 3.
        const int word = mProject.GetRecords().GetProjectBlockWord (1164 + k, 11);
        if (word >= 0)
            SetValue (834 + k, static_cast<float> (static_cast<int8_t> ((word >> 8) & 0xFF) - 22));
    }
    SetValue (3124, 0.0f);
    SetValue (110, 1.0f);
    // The fix-ups write only patterns that hold cells already: which do is
    // looked up once for all the tracks.
    if (ioPatterns != nullptr)
        inPatternsWithCells &= PatternsThatMayHoldCells (*ioPatterns);
    for (int i = 0; i < 16; ++i)
        ApplyInstrumentFixups (i, inPreset, i, ioPatterns, inPatternsWithCells);

    if (inVersion < 4)
    {
        // Older projects paired closed and open hi-hats by their order.
        std::array<bool, 16> paired {};
        int pairs = 0;
        // A free hat takes the next free one of the other kind. With closed hats at 2 and 3 and
        // open ones at 5 and 7, the pairs are 2 with 5 (number 1) and 3 with 7 (number 2). A hat
        // left without a partner keeps its value at 2375 + a.
        for (int a = 0; a < 16; ++a)
        {
            if (paired[static_cast<size_t> (a)])
                continue;
            const int category = static_cast<int> (GetValue (3080 + a));
            if (category != kHiHatClosed && category != kHiHatOpen)
                continue;
            const int wanted = category == kHiHatClosed ? kHiHatOpen : kHiHatClosed;
            // Looking forward is enough: an earlier free hat of the other kind would already have
            // claimed this one.
            for (int b = a + 1; b < 16; ++b)
                if (! paired[static_cast<size_t> (b)] && static_cast<int> (GetValue (3080 + b)) == wanted)
                {
                    ++pairs;
                    SetValue (2375 + a, static_cast<float> (pairs));
                    SetValue (2375 + b, static_cast<float> (pairs));
                    paired[static_cast<size_t> (a)] = paired[static_cast<size_t> (b)] = true;
                    break;
                }
        }
    }

    // A zero here counts as unset: it is filled from parameter 1, or with 11 / 29 (about 0.379)
    // when that is zero too.
    if (GetValue (3114) == 0.0f)
        SetValue (3114, GetValue (1) != 0.0f ? GetValue (1) : 11.0f / 29.0f);
}

// inAttributeSlot is the slot read in the preset and may differ from inInstrument, the slot
// written. The program section must already hold the instrument's program, since the pitch kind,
// insert effects and image version come from it. Run it once per load: the version 3 subtraction
// and the version 4 swap would alter the values again on a second run.
void VekPresetChunkManager::ApplyInstrumentFixups (int inInstrument, const CorvanePreset& inPreset, int inAttributeSlot,
                                                   PatternStore* ioPatterns, uint64_t inPatternsWithCells)
{
    const int i = inInstrument;
    // What the first knob drives decides how the track's motion is kept.
    const int pitchKind = GetPitchKind (i, 0);
    SetValue (3171 + i, static_cast<float> (pitchKind));
    if (ioPatterns != nullptr)
        RebuildTrackMasks (*ioPatterns, i, pitchKind != 0, inPatternsWithCells);

    if (mProgramSection != nullptr)
        for (int insert = 0; insert < 2; ++insert)
        {
            // A negative kind leaves the parameter alone; otherwise the low byte is signed and
            // lowered by 22, as for the project words in ApplyProjectFixups.
            const int kind = mProgramSection->GetInsertEffectKind (i + 1, insert);
            if (kind >= 0)
                SetValue ((insert == 0 ? 838 : 854) + i, static_cast<float> (static_cast<int8_t> (kind & 0xFF) - 22));
        }

    // Without a section the version counts as 6, so none of the branches below runs, just as for
    // version 5 and up.
    const int programVersion = mProgramSection != nullptr ? mProgramSection->GetProgramImageVersion (i + 1) : 6;
    if (programVersion <= 2)
    {
        SetValue (287 + i, 0.0f);
        SetValue (303 + i, 0.0f);
        SetValue (319 + i, 0.0f);
        SetValue (770 + i, 143.0f);
        SetValue (786 + i, 159.0f);
        SetValue (802 + i, 175.0f);
    }
    else if (programVersion == 3)
    {
        // Takes the instrument number off: for instrument 4 a stored 147 becomes 143, the form the
        // branch above writes.
        for (int base : { 770, 786, 802 })
            SetValue (base + i, GetValue (base + i) - static_cast<float> (i));
    }
    else if (programVersion == 4)
    {
        for (auto [a, b] : { std::pair<int, int> { 770, 335 }, { 786, 351 }, { 802, 367 } })
        {
            // Held back for the swap, since the next line overwrites it.
            const float first = GetValue (a + i);
            SetValue (a + i, GetValue (b + i));
            SetValue (b + i, first);
        }
    }
    SetValue (7 + i, 0.0f);
    SetValue (23 + i, 0.0f);
    if (GetValue (3096 + i) == 0.0f)
        SetValue (3096 + i, 1.0f);

    // A preset of another type gives an empty text, which ends as category 18 when the XML version
    // is below 2.
    const auto* vek = dynamic_cast<const VekPreset*> (&inPreset);
    const juce::String drum = vek != nullptr ? vek->GetInstrumentAttribute (inAttributeSlot, "Drum") : juce::String();
    int category = 18;
    if (inPreset.GetXmlVersion() < 2)
    {
        // Before XML version 2 the text is taken as a number. Empty or non-numeric text reads as
        // 0, so a stored 0 also ends as 18.
        category = drum.getIntValue();
        if (category == 0)
            category = 18;
    }
    else
        category = GetDrumCategoryIndex (drum);
    // The clamp keeps stray numbers in range: 25 becomes 18 and -2 becomes 0.
    SetValue (3080 + i, static_cast<float> (juce::jlimit (0, 18, category)));
}

// A negative bank, pattern or instrument puts no limit on that one, so the same code serves a
// whole project or a single pattern. Below version 3 both steps run, and the spread values are
// quantised as well.
void VekPresetChunkManager::ApplyPatternFixups (int inVersion, int inBank, int inPattern, int inInstrument,
                                                PatternStore& ioPatterns, bool inWithKnobs)
{
    constexpr int kPitchChannel = kMotionChannel_ASSIGN_FIRST;
    if (inVersion < 3)
    {
        // Older builds kept one pitch value per step: it holds for the whole step.
        for (int track = 0; track < kPatternTrackCount; ++track)
        {
            if ((inInstrument >= 0 && track != inInstrument) || GetPitchKind (track, 0) == 0)
                continue;
            for (int bank = 0; bank < kPatternBankCount; ++bank)
                for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
                {
                    if ((inBank >= 0 && bank != inBank) || (inPattern >= 0 && pattern != inPattern))
                        continue;
                    for (int step = 0; step < kPatternStepCount; ++step)
                    {
                        const RecallCell* cell = FindCell (ioPatterns, bank, pattern, track, step);
                        if (cell == nullptr)
                            continue;
                        // Sub-step 0 is the source, so the loop starts at 1: a step that opens
                        // with 0.5 gets 0.5 throughout.
                        const float first = cell->mMotion[kPitchChannel][0];
                        for (int sub = 1; sub < kMotionSubStepCount; ++sub)
                            SetStepChannelValue (ioPatterns, kPitchChannel, bank, pattern, track, step, sub, first);
                    }
                }
        }
    }
    // Only what was just read: a value quantised twice drops a semitone, so
    // the patterns the project already had are left alone.
    if (inVersion < 4)
        QuantizePitchMotion (ioPatterns, inBank, inPattern, inInstrument, inWithKnobs);
}

// Nothing here marks a value as done, so the caller's version test and limits are what prevent a
// second pass.
void VekPresetChunkManager::QuantizePitchMotion (PatternStore& ioPatterns, int inBank, int inPattern, int inInstrument,
                                                 bool inWithKnobs)
{
    // Each pitch knob's own motion channel is tested and rewritten, and its
    // own knob value requantised once.
    constexpr int kKnobBases[6] = { 143, 159, 175, 287, 303, 319 };
    for (int track = 0; track < kPatternTrackCount; ++track)
        for (int slot = 0; slot < 6; ++slot)
        {
            if ((inInstrument >= 0 && track != inInstrument) || GetPitchKind (track, slot) == 0)
                continue;
            const int channel = kMotionChannel_ASSIGN_FIRST + slot;
            for (int bank = 0; bank < kPatternBankCount; ++bank)
                for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
                {
                    if ((inBank >= 0 && bank != inBank) || (inPattern >= 0 && pattern != inPattern)
                        || ! IsChannelUsedInTrack (ioPatterns, bank, pattern, track, channel))
                        continue;
                    for (int step = 0; step < kPatternStepCount; ++step)
                    {
                        RecallCell* cell = FindCell (ioPatterns, bank, pattern, track, step);
                        if (cell == nullptr)
                            continue;
                        for (FoldedMotionValue& stored : cell->mMotion[channel])
                        {
                            const float value = stored;
                            // The no-value marker must stay as it is: quantised, it would turn
                            // into a real pitch.
                            if (value != kMotionNoValue && std::isfinite (value))
                                stored = QuantizePitchValue (value);
                        }
                    }
                }
            // The knob values come with a whole read only.
            if (inWithKnobs)
            {
                // This sits outside the pattern loops, so the knob is requantised once, however
                // many patterns there are. Slot 3 of track 5 is parameter 287 + 5 = 292.
                const int knob = kKnobBases[slot] + track;
                SetValue (knob, QuantizePitchValue (GetValue (knob)));
            }
        }
}

//==============================================================================
void VekPresetChunkManager::WritePitchReport (bool inDetail, juce::OutputStream& outText, int outCounts[5])
{
    constexpr int kKnobBases[6] = { 143, 159, 175, 287, 303, 319 };
    // The counts are, in order: instruments with no pitch slot, instruments with several, slots
    // that handle more than one pitch, pitches in total, and slots of pitch kind 1. They are
    // filled with or without detail.
    for (int i = 0; i < 5; ++i)
        outCounts[i] = 0;
    // Held to the end, so the project cannot change under this lock between one instrument and the
    // next.
    const juce::ScopedLock lock (GetProjectLock());
    juce::String noPitch, multiple, multiHandling;
    for (int n = 0; n < 16; ++n)
    {
        const VekProgramPreset* program = mProgramSection != nullptr ? mProgramSection->GetProgramPreset (n + 1) : nullptr;
        if (inDetail)
        {
            outText.writeString ("\tDrum " + juce::String (n + 1) + "\n");
            for (int k = 0; k < 6; ++k)
            {
                const int id = kKnobBases[k] + n;
                const float value = mParameterTexts != nullptr ? mParameterTexts->GetParameterValue (id) : GetValue (id);
                const juce::String text = mParameterTexts != nullptr ? mParameterTexts->GetParameterText (id) : FormatValue (value);
                outText.writeString ("\t\tParam " + juce::String (k + 1) + ": " + FormatValue (value) + ": " + text + "\n");
            }
        }
        // An instrument without a program has its knobs listed in the detailed report but enters
        // none of the counts.
        if (program == nullptr)
            continue;
        int pitchSlots = 0;
        bool multiSlot = false;
        for (int slot = 0; slot < 6; ++slot)
        {
            bool notPitch = true;
            int ranges = 0;
            const int pitches = program->WriteAssignPitchReport (slot, inDetail ? &outText : nullptr, &notPitch, &ranges, inDetail);
            pitchSlots += notPitch ? 0 : 1;
            outCounts[3] += pitches;
            outCounts[4] += program->GetAssignPitchKind (slot) == 1 ? 1 : 0;
            if (pitches > 1)
            {
                ++outCounts[2];
                multiSlot = true;
            }
        }
        const juce::String mark = " [" + juce::String (n + 1) + "] ";
        if (pitchSlots == 0)
        {
            ++outCounts[0];
            noPitch << mark;
        }
        else if (pitchSlots > 1)
        {
            ++outCounts[1];
            multiple << mark;
        }
        // Marked once per instrument, even when several of its slots raised outCounts[2].
        if (multiSlot)
            multiHandling << mark;
    }
    if (! inDetail)
    {
        outText.writeString ("\tInstrument with no pitch: " + juce::String (outCounts[0]) + noPitch + "\n");
        outText.writeString ("\tInstrument with multiple param pitch: " + juce::String (outCounts[1]) + multiple + "\n");
        outText.writeString ("\tInstrument with param handling multi pitch: " + juce::String (outCounts[2]) + multiHandling + "\n");
    }
}

} // namespace CORVANE_ZELKO_NUVO

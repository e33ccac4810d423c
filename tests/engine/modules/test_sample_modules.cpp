/*
 * Checks how a raw parameter value becomes a displayed number, a field update and a word in the
 * module's record. The setter checks go through RunSetter, which hands the setter a fresh set of
 * marker values, so an output that still holds its marker was not changed.
 */
#include <gtest/gtest.h>
#include "engine/modules/sample_modules.h"
#include "core/module_type_registry.h"
#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {
namespace {

struct SetterCall
{
    // Lies outside the values expected here, so it cannot pass for a real result.
    float display = -1000.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[kMaxModuleFieldUpdates] = {};
    int32_t values[kMaxModuleFieldUpdates] = {};
    uint32_t record[64] = {};
};

SetterCall RunSetter (int32_t inType, int32_t inRaw, int32_t inIndex)
{
    SetterCall call;
    // Zero-filled ids could be mistaken for an update of field 0, so unused slots hold -1.
    std::fill (std::begin (call.ids), std::end (call.ids), -1);
    RunModuleParameterSetter (inType, inRaw, inIndex, &call.display, &call.unit, call.ids, call.values, call.record, nullptr);
    return call;
}

TEST (SampleModuleSetters, PitchSpansTwoOctavesAndSelectorsShowFromOne)
{
    const struct { int32_t type, index, field; } pitches[] = {
        { kModuleTypeId_SAMPLE_OSCILLATOR, kSampleOscillatorParam_PITCH, kSampleOscillatorField_PITCH },
        { kModuleTypeId_SAMPLE_PLAYER, kSamplePlayerParam_PITCH, kSamplePlayerField_TUNE },
    };
    // Raw 8128 is the centre and 16256 the top; 40000 and -5 are held at the ends, 24 and -24.
    for (const auto& p : pitches)
        for (const auto& [raw, semitones] : { std::pair { 0, -24 }, { 8128, 0 }, { 16256, 24 }, { 40000, 24 }, { -5, -24 } })
        {
            SCOPED_TRACE (std::to_string (p.type) + " raw " + std::to_string (raw));
            const SetterCall call = RunSetter (p.type, raw, p.index);
            EXPECT_EQ (call.ids[0], p.field);
            EXPECT_EQ (call.values[0], semitones);
            EXPECT_EQ (call.display, float (semitones));
            // The record keeps unsigned words, so the cast brings back negative semitones.
            EXPECT_EQ (int32_t (call.record[p.field]), semitones);
        }
    const SetterCall selector = RunSetter (kModuleTypeId_SAMPLE_OSCILLATOR, 3, 13);
    EXPECT_EQ (selector.display, 4.0f);
    EXPECT_EQ (selector.ids[0], 13);
    // The same raw 3 displays as 4 at index 13 but as 3 here.
    EXPECT_EQ (RunSetter (kModuleTypeId_SAMPLE_OSCILLATOR, 3, 10).display, 3.0f);
    const SetterCall other = RunSetter (kModuleTypeId_SAMPLE_PLAYER, 100, 6);   // no other index changes anything
    EXPECT_EQ (other.display, -1000.0f);
    EXPECT_TRUE (std::all_of (std::begin (other.record), std::end (other.record), [] (uint32_t w) { return w == 0; }));
    EXPECT_EQ (ClampSampleSelector (200), 5);
    EXPECT_EQ (ClampSampleSelector (-3), 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

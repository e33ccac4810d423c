// Parameter names from the current preset and the cached effect types, the
// value cache behind them, and the display texts of stored and asked values.

#include "services/parameter_display.h"
#include "services/vek_parameter_handler.h"

#include "core/global_kernel_records.h"
#include "kernel/parameter_mirror.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Checks the text shown for parameter ids: names, cached values and value texts. Names come from a
// handler that combines the current preset's attributes with effect types held in its value cache,
// so a change to either has to show in the next lookup. The cache tests cover defaults, ids that
// store nothing and the six copies that follow the current instrument. The text tests put a
// ParameterDisplay on top of the handler and feed it from a parameter mirror and a stub source of
// records, so that the inputs of each text are set by hand.
class NamesTest : public ::testing::Test
{
protected:
    NamesTest() : handler (1), preset ("kit-id", "Kit")
    {
        // Instruments count from 0 here and from 1 in the names. Drum values 1, 2 and 17 show as
        // BD, SD and SY, and an instrument without the attribute keeps an empty category, as in "
        // 3  Mute".
        preset.SetInstrumentAttribute (0, "Drum", "1");
        preset.SetInstrumentAttribute (0, "AssignParameter_0", "Pitch");
        preset.SetInstrumentAttribute (0, "AssignParameter_5", "Shift Range");
        preset.SetInstrumentAttribute (1, "Drum", "2");
        preset.SetInstrumentAttribute (15, "Drum", "17");
        filterManager.SetCurrentPreset (&preset);
        handler.SetPresetFilterManager (&filterManager);

        // Choices are stored as fractions of their last index: 3/7 selects entry 3 of 0 to 7, and
        // 2/15 below selects instrument index 2. The effect types further down are stored as whole
        // numbers.
        handler.SetParameterValue (5, 3.0f / 7);         // master filter OB-LPF
        handler.SetParameterValue (3116, 2.0f / 15);     // current instrument 3
        handler.SetParameterValue (838, 6.0f);           // instrument 1, insert 1: Delay
        handler.SetParameterValue (854, 1.0f);           // instrument 1, insert 2: Crush
        handler.SetParameterValue (836, 8.0f);           // return 1: Plate
        handler.SetParameterValue (834, 0.0f);           // master 1: bypass
    }

    std::string Name (int inId) { return handler.GetParameterNameString (inId).toStdString(); }

    VekParameterHandler handler;
    VekPresetFilterManager filterManager;
    VekPreset preset;
};

TEST_F (NamesTest, NamesOfIds)
{
    // Per-instrument ids run in blocks of 16: 7 is the first mute and 7 + 16 = 23 the first solo.
    // Effect parameters take 12 ids a slot, with bypass at offset 10 and dry/wet at 11, so 335 +
    // 11 = 346. The second insert starts at 335 + 16 * 12 = 527. Layer gains take 6 ids an
    // instrument, which puts 1512 at instrument 2, layer 1. Parameters without a known effect name
    // fall back to a number, as 343 does.
    const std::vector<std::pair<int, std::string>> cases = {
        { 0, "Main Volume" }, { 1, "Unused 1" }, { 2, "Shuffle Amount" },
        { 3, "OB-LPF Cut" }, { 4, "OB-LPF Res" }, { 5, "Master Filter" }, { 6, "OB-LPF Bypass" },
        { 7, " 1 BD Mute" }, { 8, " 2 SD Mute" }, { 9, " 3  Mute" }, { 22, "16 SY Mute" }, { 23, " 1 BD Solo" },
        { 39, " 1 BD Vol" }, { 55, "Return 1 Vol" }, { 56, "Return 2 Vol" }, { 57, " 1 BD Pan" },
        { 73, " 1 BD S1" }, { 89, " 1 BD S2" }, { 104, "16 SY S2" },
        { 105, "Loop Mode" }, { 106, "Loop Divide" }, { 107, "Loop Move Mode" }, { 108, "Loop Position" },
        { 109, "Slicer Size" }, { 110, "Slicer Bypass" }, { 111, "Slicer Effect" }, { 112, "Unused 112" },
        // Macros: the instrument's attributes.
        { 143, " 1 BD Pitch" }, { 159, " 1 BD " }, { 144, " 2 SD " }, { 319, " 1 BD Shift Range" },
        { 191, " 1 BD Cutoff" }, { 207, " 1 BD Resonance" }, { 223, " 1 BD Filter Type" }, { 239, "Unused 239" },
        // Effect parameters by the cached effect types.
        { 335, " 1 BD Delay 1 Midi_Sync" }, { 345, " 1 BD Delay 1 Bypass" }, { 346, " 1 BD Delay 1 Dry Wet" },
        { 343, " 1 BD Fx 1 Parameter 9" }, { 527, " 1 BD Crush 2 bitdepth" }, { 539, " 2 SD Fx 2 Parameter 1" },
        { 719, "Return 1  Plate room_size" }, { 729, "Return 1  Plate Bypass" },
        { 743, "Master FX 1 Parameter 1" }, { 753, "Master FX 1 - Bypass" }, { 766, "Master FX 2 - Dry Wet" },
        { 767, "Next Pattern" }, { 768, "Next Bank" }, { 769, "" },
        { 770, " 1 BD Param 1 " }, { 786, " 1 BD Param 2 " }, { 817, "16 SY Param 3 " },
        { 1010, "" }, { 1489, "" }, { 1506, " 1 BD Layer 1 Gain " }, { 1511, " 1 BD Layer 6 Gain " },
        { 1512, " 2 SD Layer 1 Gain " }, { 1637, "Soft Clip" }, { 2986, "Follow Mode" }, { 2989, "Quantize Record" },
        { 3040, " 1 BD Trig" }, { 3056, "Bank A" }, { 3059, "Bank D" }, { 3060, "Pattern 1" }, { 3075, "Pattern 16" },
        { 3114, "BPM Speed" }, { 3827, "BPM Speed" },
        { 3117, " 3  Vol" }, { 3118, " 3  Pan" }, { 3119, " 3  Cut" }, { 3120, " 3  Res" }, { 3121, " 3  S1" },
        { 3122, " 3  S2" }, { 3123, "Show Instruments" },
        { 3125, "Pad 1\nPress (Mute/Solo/Select)" }, { 3132, "Pad 8\nPress (Mute/Solo/Select)" },
        { 3138, "Accent Mode" }, { 3139, "Current Steps" }, { 3141, "Pattern Resolution" },
        { 3142, "Pattern Length" }, { 3144, "Song Mode" }, { 3150, "Roller" }, { 3151, "Roller" },
        { 3153, "Metronome" }, { 3793, "Zelko Controller" }, { 3824, "Tempo" }, { 3835, "Full Velo" },
        { 3836, "TUNE Mode" }, { 3837, "Tune Offset" }, { 3839, "Roller Effect" },
        { 3845, "Filter Mode" }, { 3846, "Slicer Mode" }, { 3847, "Roller Mode" }, { 3848, "Instr Filter Mode" },
        { 3849, "Send 1/2 Mode" }, { 3850, "Pan/Level Mode" }, { 4464, " 1 BD Velo" }, { 4479, "16 SY Velo" },
        { 4000, "" }, { 4482, "" }, { -1, "" }, { 4483, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Name (c.first), c.second) << c.first;
}

TEST_F (NamesTest, NamesFollowKitAndEffectChanges)
{
    preset.SetInstrumentAttribute (0, "Drum", "9");
    handler.SetParameterValue (838, 41.0f);   // compressor
    // The same preset is set again after its attribute was edited, and the new category 9 shows as
    // CP.
    filterManager.SetCurrentPreset (&preset);
    EXPECT_EQ (Name (7), " 1 CP Mute");
    EXPECT_EQ (Name (346), " 1 CP Comp 1 Dry Wet");
    // The cutoff name follows the cached filter type alone: storing index 0 changes it without the
    // preset being set again.
    handler.SetParameterValue (5, 0.0f);
    EXPECT_EQ (Name (3), "LPF Cut");
}

TEST_F (NamesTest, WithoutAPresetNamesHaveNoPrefix)
{
    // Without a preset the macros fall back to numbers: 287 is 143 + 9 * 16 and reads Param 4. The
    // effect name stays, because its type comes from the handler's cache and not from the preset.
    filterManager.SetCurrentPreset (nullptr);
    EXPECT_EQ (Name (7), " Mute");
    EXPECT_EQ (Name (143), " Param 1");
    EXPECT_EQ (Name (287), " Param 4");
    EXPECT_EQ (Name (3117), "Drum 3 Vol");
    EXPECT_EQ (Name (335), " Delay 1 Midi_Sync");
    EXPECT_EQ (Name (0), "Main Volume");
}

TEST_F (NamesTest, WithoutAFilterManagerEveryNameIsEmpty)
{
    // Unlike a missing preset, a missing manager empties the fixed names too, Main Volume among
    // them.
    handler.SetPresetFilterManager (nullptr);
    for (int id : { 0, 1, 7, 143, 768, 3056 })
        EXPECT_EQ (Name (id), "") << id;
}

TEST_F (NamesTest, AttributeTextIsBoundedAndPrintable)
{
    juce::String hostile;
    for (int i = 0; i < 400; ++i)
        hostile += juce::String::charToString (0x00E9);   // two UTF-8 bytes each
    // The line break, tab and escape must vanish from the name while A, B and C stay. The 800
    // bytes of accented text behind them make sure that the name has to be cut.
    hostile = "A\nB\tC\x1b" + hostile;
    preset.SetInstrumentAttribute (0, "AssignParameter_0", hostile);
    preset.SetInstrumentAttribute (1, "Drum", "99");
    preset.SetInstrumentAttribute (2, "Drum", "-4");
    filterManager.SetCurrentPreset (&preset);

    char buffer[VekParameterHandler::kNameBufferBytes + 16];
    // The 16 bytes past the stated size keep the 0x55 pattern unless the handler writes beyond its
    // limit.
    std::memset (buffer, 0x55, sizeof (buffer));
    // Starting at -1 shows whether the call sets the length at all.
    int length = -1;
    handler.GetParameterName (143, buffer, VekParameterHandler::kNameBufferBytes, length);
    ASSERT_GE (length, 0);
    ASSERT_LT (length, VekParameterHandler::kNameBufferBytes);
    EXPECT_EQ (buffer[length], 0);
    for (int i = VekParameterHandler::kNameBufferBytes; i < static_cast<int> (sizeof (buffer)); ++i)
        EXPECT_EQ (static_cast<unsigned char> (buffer[i]), 0x55);
    const juce::String name = juce::String::fromUTF8 (buffer, length);
    EXPECT_TRUE (name.startsWith (" 1 BD ABC"));
    // The byte count includes the terminator, hence the -1. A character cut in half would not come
    // back from decoding and encoding with the same size.
    EXPECT_EQ (name.toUTF8().sizeInBytes() - 1, static_cast<size_t> (length));   // valid UTF-8
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        EXPECT_GE (p.getAndAdvance(), 0x20u);

    // A small buffer cuts between characters, never inside one.
    char small[11];   // room for " 1 BD ABC" and one byte of the next character
    // The terminator takes one of the 11 bytes and the text nine, which leaves one byte, too few
    // for the two-byte character that follows.
    handler.GetParameterName (143, small, static_cast<int> (sizeof (small)), length);
    EXPECT_EQ (length, 9);
    EXPECT_STREQ (small, " 1 BD ABC");
    char tiny[1];
    // A one-byte buffer has room for the terminator alone. The null buffer of size 0 below must
    // still get its length set.
    handler.GetParameterName (143, tiny, 1, length);
    EXPECT_EQ (length, 0);
    EXPECT_EQ (tiny[0], 0);
    handler.GetParameterName (143, nullptr, 0, length);
    EXPECT_EQ (length, 0);

    // Categories outside the table give no text.
    EXPECT_EQ (Name (8), " 2  Mute");
    EXPECT_EQ (Name (9), " 3  Mute");
}

TEST_F (NamesTest, ABusyPresetListGivesTheLastName)
{
    // This lookup builds the name that is expected again while the list is locked. Id 8 is left
    // unasked on purpose, so it has no earlier name to fall back on.
    EXPECT_EQ (Name (7), " 1 BD Mute");
    // The stage goes from 0 to 1 once the holder has the lock, and to 2 when it may let go. Both
    // sides wait on it, so the lookups between surely happen while another thread holds the lock.
    std::atomic<int> stage { 0 };
    std::thread holder ([&] {
        ASSERT_TRUE (filterManager.LockPresets (true));
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        filterManager.LockPresets (false);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    preset.SetInstrumentAttribute (0, "Drum", "3");
    EXPECT_EQ (Name (7), " 1 BD Mute");   // built before, not rebuilt
    EXPECT_EQ (Name (8), "");             // never built
    stage = 2;
    // The join guarantees that the lock is free again, so the next lookup can rebuild the name
    // from category 3, CH.
    holder.join();
    EXPECT_EQ (Name (7), " 1 CH Mute");
}

TEST (ParameterValueCache, DefaultsAndUnstoredIds)
{
    VekParameterHandler handler (3);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (0), 0.88f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (39 + 15), 0.78946f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (57), 0.5f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (770 + 2), 143.0f);
    // Instrument 16, layer 6: 1506 + 6 * 15 + 5 = 1601, the last of the layer gains.
    EXPECT_FLOAT_EQ (handler.GetParameterValue (1506 + 6 * 15 + 5), 0.5f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (2374), 1.0f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3114), 0.37931f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3833), 3.0f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (4482), 44100.0f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (2984 + 27), 0.5f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (2984 + 11), 1.0f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (2984 + 25), 15.0f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (2984 + 39), 2.0f);

    // Writes to these three ids are dropped and they read as -1, whereas the ids in the next loop,
    // gaps and values outside the range, read as 0. Callers can tell the two groups apart.
    for (int id : { 3112, 3113, 3115 })
    {
        handler.SetParameterValue (id, 5.0f);
        EXPECT_EQ (handler.GetParameterValue (id), -1.0f) << id;
    }
    for (int id : { 2983, 3038, 3079, -1, 4483 })
    {
        handler.SetParameterValue (id, 5.0f);
        EXPECT_EQ (handler.GetParameterValue (id), 0.0f) << id;
    }
}

TEST (ParameterValueCache, CurrentInstrumentCopies)
{
    VekParameterHandler handler (1);
    // A new cache's copies are instrument 1's values, so writing every
    // value back (as the processor does once) changes nothing.
    const int bases[6] = { 39, 57, 191, 207, 73, 89 };
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ (handler.GetParameterValue (3117 + k), handler.GetParameterValue (bases[k])) << 3117 + k;
    // Ascending order writes 39 before its copy 3117, so the copy's write comes later and would
    // overwrite the level if the two differed.
    for (int id = 0; id < kNumParameterIds; ++id)
        handler.SetParameterValue (id, handler.GetParameterValue (id));
    EXPECT_FLOAT_EQ (handler.GetParameterValue (39), 0.78946f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (57), 0.5f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (191), 1.0f);

    // Another instrument's values leave the copies, whose next write would
    // carry them over instrument 1's.
    handler.SetParameterValue (60, 0.1f);   // pan of instrument 4, instrument 1 current
    handler.SetParameterValue (43, 0.3f);   // level of instrument 5
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3118), 0.5f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3117), 0.78946f);
    handler.SetParameterValue (39, 0.6f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3117), 0.6f);
    // The twin lookup gives -1 for id 43 because instrument 5 is not current. For id 39 it gives
    // the copy.
    EXPECT_EQ (handler.GetCurrentInstrumentTwin (39), 3117);
    EXPECT_EQ (handler.GetCurrentInstrumentTwin (43), -1);

    // Switching to index 4 reloads the copies: 3117 takes the 0.3 stored at 43, and 3118 takes the
    // untouched pan at 61. The twins move along and work both ways, 3117 to 43 and 211 to 3120.
    handler.SetParameterValue (3116, 4.0f / 15);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3117), 0.3f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3118), 0.5f);
    EXPECT_EQ (handler.GetCurrentInstrumentTwin (3117), 39 + 4);
    EXPECT_EQ (handler.GetCurrentInstrumentTwin (207 + 4), 3120);

    // A write to a copy also lands on the current instrument's own id, here 195, and leaves
    // instrument 1's cutoff alone.
    handler.SetParameterValue (3119, 0.2f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (191 + 4), 0.2f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (191), 1.0f);

    handler.SetParameterValue (0, 0.1f);
    // The reset must also refresh the copies. Otherwise 3117 would keep 0.3 and 3119 would keep
    // 0.2 although instrument 5's own values are back at their defaults.
    handler.ResetParameterValues();
    EXPECT_FLOAT_EQ (handler.GetParameterValue (0), 0.88f);
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3116), 4.0f / 15);   // system values stay
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3117), 0.78946f);    // instrument 5's default level again
    EXPECT_FLOAT_EQ (handler.GetParameterValue (3119), 1.0f);
}

//==============================================================================
// Texts

class LiveRecords : public ParameterTargetSource
{
public:
    // Record bytes by program and block, owned here. GetLiveRecord hands out pointers into these
    // vectors, so resizing or replacing one makes an earlier pointer invalid.
    std::map<std::pair<int, int>, std::vector<uint8_t>> live;
    int patternLength = 16;

    const uint8_t* GetStoredBlock (int, int, int& outSize) const override
    {
        // The size is zeroed along with the null result, so a caller's old value cannot pass for a
        // block length.
        outSize = 0;
        return nullptr;
    }
    int GetStoredEffectType (int, int) const override { return -1; }
    float GetAssignmentValue (int, int, int) const override { return 0.0f; }
    const uint8_t* GetLiveRecord (int inProgram, int inBlock, int& outSize) const override
    {
        // A find rather than an index, which would add an empty record for a missing key and is
        // not allowed in a const method. A missing record gives null and size 0.
        const auto it = live.find ({ inProgram, inBlock });
        outSize = it != live.end() ? static_cast<int> (it->second.size()) : 0;
        return it != live.end() ? it->second.data() : nullptr;
    }
    int GetPatternLength (int, int) const override { return patternLength; }
};

class TextsTest : public ::testing::Test
{
protected:
    TextsTest() : handler (1), display (&handler)
    {
        display.SetParameterReader (&mirror);
        display.SetTargetSource (&source);
    }

    // Stores the value as plain and reads the text back by id, so a text that depends on other
    // parameters takes them from the mirror.
    std::string Text (int inId, float inStored)
    {
        display.StoreValue (inId, inStored, kParameterUnit_PLAIN);
        return display.GetParameterText (inId).toStdString();
    }

    VekParameterHandler handler;
    ParameterMirror mirror;
    LiveRecords source;
    // Declared last, so it is destroyed before the handler, mirror and source that it was given
    // pointers to.
    ParameterDisplay display;
};

TEST_F (TextsTest, PerIdTexts)
{
    struct Case { int id; float stored; std::vector<std::pair<int, float>> parameters; std::string text; };
    // The stored value does not decide every text: 111 is stored as 0 throughout, yet the mirror's
    // own 111 turns Repeat into Bit Crusher. The rollers likewise read 3150, 3151 and 3032 from
    // the mirror. For 108 at 1.0, a loop of 4 in a pattern of 16 moves three loop lengths, so the
    // start is 1 + 3 * 4 = 13. Indexes past a list, such as 9 for the filter, give an empty text.
    const std::vector<Case> cases = {
        { 5, 3.0f, {}, "OB-LPF" }, { 5, 7.0f, {}, "MMF 2" }, { 5, 9.0f, {}, "" },
        { 106, 0.0f, { { 3140, 2.0f } }, "1/2" }, { 106, 0.25f, { { 3140, 2.0f } }, "1/4" },
        { 106, 0.5f, { { 3140, 2.0f } }, "1/4" }, { 106, 0.75f, { { 3140, 2.0f } }, "1/8" },
        { 107, 1.0f, {}, "Shift by one step" }, { 107, 0.0f, {}, "Shift by loop size" },
        { 108, 0.0f, {}, "Step 1" }, { 108, 1.0f, {}, "Step 9" },
        { 108, 0.5f, { { 107, 1.0f } }, "Step 5" },
        { 108, 1.0f, { { 106, 0.5f }, { 3140, 2.0f } }, "Step 13" },   // loop 4 of 16: 3 positions
        { 109, 0.0f, { { 111, 1.0f / 32 } }, "Tape  8  " },
        { 109, 0.0f, {}, "Repeat 1/4" },
        { 109, 1.0f, { { 111, 6.0f / 32 } }, "Reverse 1/2 " },
        { 109, 40.0f, { { 111, 1.0f } }, "Bit Crush 7bits" },
        { 111, 0.0f, {}, "Repeat" }, { 111, 0.0f, { { 111, 1.0f } }, "Bit Crusher" },
        { 111, 0.0f, { { 111, 16.0f / 32 } }, "Repeat Mixed" },
        { 767, 1.0f, {}, "16" }, { 767, 0.0f, {}, "1" }, { 768, 1.0f / 3, {}, "2" },
        { 3123, 1.0f, {}, " 9 - 16" }, { 3123, 0.0f, {}, "1 - 8" },
        { 3139, 0.0f, {}, " 1 - 16" }, { 3139, 2.0f, {}, "33 - 48" }, { 3139, 5.0f, {}, "" },
        { 3141, 0.5f, {}, "1/16" }, { 3141, 1.0f, {}, "1/128" }, { 3141, 0.0f, {}, "1/2" },
        { 3142, 1.0f, {}, "1 step" }, { 3142, 16.0f, {}, "16 steps" },
        { 3150, 0.0f, { { 3150, 4.0f }, { 3151, 0.0f }, { 3032, 1.0f } }, "1/16 Triplet" },
        { 3151, 0.0f, { { 3150, 4.0f }, { 3151, 0.0f }, { 3032, 0.0f } }, "1/16 Swing" },
        { 3150, 0.0f, { { 3150, 1.0f }, { 3151, 1.0f } }, "1/4" },
        { 3150, 0.0f, { { 3150, 3.0f } }, "" },
        { 3793, 1.0f, {}, "Connected" }, { 3793, 0.0f, {}, "Disconnected" },
        { 3824, 1.2f, {}, "+++" }, { 3824, 1.02f, {}, "+" }, { 3824, 1.0f, {}, "-" },
        { 3824, 0.92f, {}, "--" }, { 3824, 0.5f, {}, "---" },
        { 3839, 0.0f, {}, "Roller" }, { 3839, 1.0f, {}, "Vol/Pan" },
        { 3845, 0.0f, {}, "TOUCH" }, { 3850, 1.0f, {}, "LATCH" },
        { 4000, 0.25f, {}, "0.25" },
    };
    for (const auto& c : cases)
    {
        // Without the clear, a loop or roller setting from an earlier case would change the texts
        // of the later ones.
        mirror.Clear();
        for (const auto& p : c.parameters)
            mirror.Set (p.first, p.second);
        EXPECT_EQ (Text (c.id, c.stored), c.text) << c.id << " " << c.stored;
    }
}

TEST_F (TextsTest, StoredTextsFollowResolution)
{
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = 0;
    float shown = 0.0f;
    ParameterUnitCode unit = 0;
    // The filter value need not be an exact fraction: 0.43 * 7 is 3.01, which still gives entry 3.
    // Id 72 is 57 + 15, the last instrument's pan. 0.125 is an exact tie at two decimals and shows
    // as 0.12.
    const std::vector<std::tuple<int, float, std::string>> cases = {
        { 57, 0.5f, "center" }, { 57, 0.0f, "1.00 L" }, { 72, 1.0f, "1.00 R" },
        { 5, 0.43f, "OB-LPF" }, { 5, 0.0f, "LPF" }, { 105, 1.0f, "ON" }, { 105, 0.0f, "OFF" },
        { 3142, 32.0f, "32 steps" }, { 239, 0.125f, "0.12" },
    };
    for (const auto& [id, value, text] : cases)
    {
        // Resolving also records the id's value for display, so the text can be read back without
        // StoreValue. The other outputs are required by the call but not checked here.
        display.ResolveTargets (id, value, targets, displayIndex, shown, unit);
        EXPECT_EQ (display.GetParameterText (id).toStdString(), text) << id << " " << value;
    }
    EXPECT_EQ (display.GetParameterText (-1).toStdString(), "");
    EXPECT_EQ (display.GetParameterText (4483).toStdString(), "");
}

TEST_F (TextsTest, UnitCodeTexts)
{
    // Unit 3 counts 1/4 as 1: a triplet multiplies the rate by 1.5 and a dotted value divides it,
    // so 1/2T is 0.75 and 1/2. is 1/3, and a rate without a match gives no text. Pan shows twice
    // the distance from the middle, so 0.25 is 0.50 L. Milliseconds are cut, not rounded.
    // 2147483520 is the largest float below 2^31, so huge values are limited before they become an
    // integer.
    const std::vector<std::tuple<int, float, std::string>> cases = {
        { 0, 5.0f, "  5 db" }, { 0, 0.0f, "  0 db" }, { 0, -3.0f, " -3 db" }, { 0, -12.0f, "-12 db" },
        { 0, 12.0f, " 12 db" },
        { 1, 15000.0f, " 15kHz" }, { 1, 2500.0f, "2.5kHz" }, { 1, 440.0f, " 440Hz" }, { 1, 5.5f, "  5.50Hz" },
        { 1, 50.0f, "  50Hz" }, { 15, 1000.0f, "1.0kHz" },
        { 2, 95.5f, " 95.5 bpm" }, { 2, 120.0f, "120.0 bpm" },
        { 3, 0.0f, "Stopped" }, { 3, 0.75f, "1/2T" }, { 3, 1.0f, "1/4" }, { 3, 2.0f, "1/8" }, { 3, 1.5f, "1/4T" },
        { 3, 1.0f / 3, "1/2." }, { 3, -2.0f, "Tempo / 2" }, { 3, 0.1f, "" },
        { 5, 250.7f, "250 ms" }, { 6, 3.0f, "+3 semitone" }, { 6, -2.0f, "-2 semitone" },
        { 9, 1.0f, "ON" }, { 9, 0.5f, "OFF" }, { 11, 50.0f, "50%" }, { 12, 90.0f, "90 deg" },
        { 16, 0.5f, "center" }, { 16, 0.25f, "0.50 L" }, { 16, 0.75f, "0.50 R" },
        { 19, 4.0f, "1:4" }, { 19, 2.5f, "1:2.5" },
        { 4, 0.5f, "0.50" }, { 13, 1.234f, "1.23" }, { 224, 2.0f, "2.00" },
        { 13, std::numeric_limits<float>::quiet_NaN(), "0.00" }, { 5, 1.0e20f, "2147483520 ms" },
    };
    for (const auto& [unit, value, text] : cases)
        EXPECT_EQ (ParameterDisplay::FormatValue (unit, value).toStdString(), text) << unit << " " << value;
}

TEST_F (TextsTest, TextOfAValueComesFromTheModuleSetter)
{
    // Indexing creates the record, and a map keeps this reference valid, so the comparison below
    // looks at the very bytes the source hands out.
    auto& levels = source.live[{ 0, kGlobalKernelLevelsBlock }];
    // The size comes from the module's own record size, so the setter finds a whole record to work
    // on.
    levels.assign (static_cast<size_t> (GetModuleRecordSize (kModuleTypeId_GLOBAL_KERNEL_LEVELS)), 0);
    const std::vector<uint8_t> before = levels;

    // Value 1.0 is turned into decibels by the setter and formatted from its result. The
    // two-argument GetParameterText must agree with this call.
    EXPECT_EQ (display.GetParameterTextForValue (0, 1.0f).toStdString(), "  6 db");
    EXPECT_EQ (display.GetParameterText (0, 1.0f).toStdString(), "  6 db");
    EXPECT_EQ (levels, before);   // the live record never runs the setter
    // Nothing was stored: the table still holds the id's old entry.
    EXPECT_EQ (display.GetParameterText (0).toStdString(), "0.00");

    EXPECT_EQ (display.GetParameterTextForValue (57, 0.5f).toStdString(), "");   // no record target
    EXPECT_EQ (display.GetParameterTextForValue (1010, 1.0f).toStdString(), "");
    EXPECT_EQ (display.GetParameterTextForValue (3, 1.0f).toStdString(), "");     // record absent
}

TEST_F (TextsTest, DisplayNamesAreTheHandlersNames)
{
    // A manager without a preset is enough for names that do not depend on an instrument.
    VekPresetFilterManager manager;
    handler.SetPresetFilterManager (&manager);
    EXPECT_EQ (display.GetParameterName (0).toStdString(), "Main Volume");
    EXPECT_EQ (display.GetParameterName (768).toStdString(), "Next Bank");
    // A display built without a handler has nowhere to get names from and gives an empty text.
    ParameterDisplay alone;
    EXPECT_EQ (alone.GetParameterName (0).toStdString(), "");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// Record versions, default records and the upgrade of older stored records.

#include "engine/program/block_header.h"
#include "core/module_type_registry.h"
#include "engine/program/record_upgrade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace
{

// "a, b*n, c" -> the words, b repeated n times.
std::vector<int16_t> ExpandWords(const char* inText)
{
    // The text lists body words only, without the header. For example "-1, 0*3, 8128" gives the
    // five words -1, 0, 0, 0, 8128.
    std::vector<int16_t> words;
    std::stringstream stream(inText);
    std::string item;
    while (std::getline(stream, item, ','))
    {
        const size_t star = item.find('*');
        // Without a star, substr takes the whole item because its length is npos. std::stoi skips
        // the blank that follows a comma.
        const int value = std::stoi(item.substr(0, star));
        const int count = star == std::string::npos ? 1 : std::stoi(item.substr(star + 1));
        for (int i = 0; i < count; ++i)
            words.push_back(static_cast<int16_t>(value));
    }
    return words;
}

// One row of the expected table. sizeWords counts the whole record with its three header words, so
// the expanded body must have sizeWords - 3 words.
struct ExpectedDefault
{
    const char* name;
    int version;
    int sizeWords;
    const char* words; // words 3 onward; null when built in WordsOf
};

// The first word listed lands in record word 3. Vca, for example, lists 1 + 3 + 1 + 1 + 1 = 7
// words, which with the header makes its 10. A change to a default record, its size or its version
// has to be repeated here.
const ExpectedDefault kExpectedDefaults[] = {
    {"KeyTrigg", 1, 6, "-1, 0, -1"},
    {"Keyboard", 5, 40, nullptr}, // built below
    {"Oscillator", 3, 23, "-1, 0*4, 8000, 8128*2, 0*2, 11*3, 1, 0*4, 8128*2"},
    {"Filter", 2, 18, "-1, 0*3, 16256, 0, 8128, 8000, 0*7"},
    {"DualStereoFilter", 1, 21, "-1, 0*3, 8000, 4000, 0*5, 8000, 4000, 0*5"},
    {"Envelope", 4, 20, "-1, 0*5, 2000*2, 8000, 8128, 16256, 0*2, 8128, 0*2, 8128"},
    {"Vca", 4, 10, "-1, 0*3, 8128, 16256, 8128"},
    {"Lfo", 1, 19, "-1, 0*4, 8128, 2, 8128, 0*8"},
    {"MiniMixer", 2, 12, "-1, 0*3, 16256*5"},
    {"Reverb2", 1, 12, "-1, 8128, 16256, 3000, 10000, 2000, 1500, 8000*2"},
    {"RingMod", 1, 18, "-1, 0*3, 8128, 16256, 0*3, 8128*2, 0*3, 12288"},
    {"BodShift", 1, 12, "-1, 0*3, 8128, 16256, 0*3"},
    {"Bypass", 1, 7, "-1, 0*3"},
    {"BitCrusher", 1, 12, "-1, 0*3, 8128, 16256, 7, 2, 0"},
    {"Chorus", 1, 16, "-1, 0*3, 8128*4, 0, 16256, 8128, 0*2"},
    {"Delay", 1, 21, "-1, 0*3, 8128, 16256, 8192*4, 0*3, 8192, 0, 1, 0*2"},
    {"Reverb", 1, 16, "-1, 0*3, 8128, 16256, 12000*2, 14000*2, 0*3"},
    {"PlateReverb", 1, 15, "-1, 0*3, 4064, 0*3, 16256, 0, 16256, 0"},
    {"Distortion", 1, 18, "-1, 0*4, 9112, 0, 8128, 0*7"},
    {"Mixer20", 3, 85, nullptr}, // built below
    {"ParamEQ", 1, 24, "-1, 0*3, 8128, 16256, 8128*10, 0*5"},
    {"AnalogDualPhaser", 1, 30, "-1, 0*3, 8128, 16256, 0*3, 8128, 0, 8128, 0*2, 8128, 0, 8128, 0*7, 16256, 0*2"},
    {"ProgramHeader", 1, 27, "0, 1, 0, 1, 2, 1, 0, 1, 0*3, 1, 0, 1, 6000, 8, 0*7, 127"},
    {"ProgInputs", 1, 8, "-1, 0*3, 2"},
    {"Effect", 1, 40, nullptr}, // built below
    {"MultiModeFilter", 1, 8, "0*5"},
    {"GlobalKernelLevels", 1, 7, "-1, 0*3"},
    {"FakeSource", 1, 7, "-1, 0*3"},
    {"SampleServerSettings", 3, 10, "-1, 0*3, 1*3"},
    {"FakeDestination", 1, 7, "-1, 0*3"},
    {"Compressor", 1, 14, "-1, 0*3, 8128*2, 16256, 0, 5462, 0*2"},
    {"GlobalKernelSettings", 4, 26, "-1, 0*22"},
    {"CVModulator", 2, 10, "-1, 0*3, 8128*3"},
    {"StereoFilter", 1, 14, "-1, 0*3, 8000, 4000, 0*5"},
    {"SampleOscillator", 2, 15, "-1, 0*4, 1, 0*6"},
    {"KarplusStrong", 1, 11, "-1, 0*3, 8128, 0, 8128, 1"},
    {"SpringMass", 1, 32, "-1, 0*4, 4, 8128*12, 0, 8128, 0, 8128, 0, 8128, 0, 8128, 0, 8128, 0"},
    {"VekProgSpec", 4, 364, nullptr}, // built below
    {"VekTopSpec", 2, 25, "-1, 0*3, -1*3, 0*3, -1*3, 0*3, -1*3, 0*3"},
    {"BeatRepeater", 2, 12, "-1, 0*3, 8128, 0*4"},
    {"MDADegrade", 1, 13, "-1, 0*3, 16256, 8128*2, 16256, 8128*2"},
    {"MDAFlanger", 1, 11, "-1, 0*7"},
    {"MDARoundPanner", 1, 9, "-1, 0*5"},
    {"MDASubBass", 1, 11, "-1, 0*7"},
    {"MDALimiter", 1, 12, "-1, 0*8"},
    {"HaldenModularChorus", 1, 10, "0, 8128*6"},
    {"MDADubDelay", 1, 10, "16256, 8128*6"},
    {"MDADetune", 1, 7, "8128*4"},
    {"MDALeslie", 1, 12, "1, 8128*8"},
    {"VocalFilter", 1, 24, "8128*2, 0, 8128, 0*17"},
    {"ParamEq10", 1, 15, "8128, 16256, 8128*10"},
    {"SamplePlayer", 1, 6, "-1*2, 8128"},
};

// Gives the body a default record should have, from the table text or, for rows with null words,
// from the repeated entries built here. The instance matters just for Effect, whose nested record
// carries it. A null row with no branch here would give an empty body and fail the size check in
// the caller.
std::vector<int16_t> WordsOf(const ExpectedDefault& inDefault, int inInstance)
{
    if (inDefault.words != nullptr)
        return ExpandWords(inDefault.words);
    const std::string name = inDefault.name;
    std::vector<int16_t> words;
    if (name == "Keyboard")
    {
        // Five leading words, then four outputs of eight words: 5 + 32 + 3 header words = 40.
        words = ExpandWords("-1, 0, -1, 0, 0");
        for (int k = 0; k < 4; ++k)
            for (int16_t w : ExpandWords("0, 127, 60, 16256, 1, 0, 60, 0"))
                words.push_back(w);
    }
    else if (name == "Mixer20")
    {
        // One leading word, twenty entries of four words and a closing word: 82 + 3 = 85.
        words.push_back(-1);
        for (int k = 0; k < 20; ++k)
            for (int16_t w : ExpandWords("12000, 0, 0, 0"))
                words.push_back(w);
        words.push_back(0);
    }
    else if (name == "Effect")
    {
        // Seven words of Effect's own, then the seven of a nested record, then 23 zeros: 37 + 3 =
        // 40.
        words = ExpandWords("1, 0*4, -1, 0");
        // The nested record's own header and body: 0x0103 is version 1 at level 3, 0x1600 is type
        // 22 in the high byte with the instance in the low byte, and 7 is its size in words.
        for (int16_t w : {0x0103, 0x1600 + inInstance, 7, -1, 0, 0, 0})
            words.push_back(static_cast<int16_t>(w));
        for (int i = 0; i < 23; ++i)
            words.push_back(0);
    }
    else if (name == "VekProgSpec")
    {
        // 24 entries of 15 words after one leading word: 361 + 3 = 364.
        words.push_back(-1);
        for (int k = 0; k < 24; ++k)
            for (int16_t w : ExpandWords("0*8, 16256, 0*6"))
                words.push_back(w);
    }
    return words;
}

std::vector<int16_t> Words(const std::vector<uint8_t>& inBytes)
{
    // The bytes are copied rather than cast, so alignment does not matter. An odd last byte would
    // be left out.
    std::vector<int16_t> words(inBytes.size() / 2);
    std::memcpy(words.data(), inBytes.data(), words.size() * 2);
    return words;
}

} // namespace

TEST(DefaultRecords, EveryShortFormTypeMatchesItsTable)
{
    for (const ExpectedDefault& expected : kExpectedDefaults)
    {
        SCOPED_TRACE(expected.name);
        const int type = FindModuleTypeByName(expected.name);
        ASSERT_GE(type, 0);
        // A fatal check, since the size is used below to allocate the buffer and to index it.
        ASSERT_EQ(GetDefaultModuleRecordBytes(type), expected.sizeWords * 2);
        EXPECT_EQ(GetModuleRecordVersion(type), expected.version);
        for (int level : {0, 1, 2})
        {
            // Kept different from the level, so a header that mixes up the two fields is caught.
            const int instance = 1 + level;
            // Eight extra bytes of 0xEE follow the record. The builder is told about them as
            // capacity, yet must write no more than the record's own size.
            std::vector<uint8_t> bytes(expected.sizeWords * 2 + 8, 0xEE);
            ASSERT_TRUE(MakeDefaultModuleRecord(bytes.data(), expected.name, instance, level, bytes.size()));
            const std::vector<int16_t> words = Words(bytes);

            BlockHeader header;
            ASSERT_TRUE(BlockHeader::Read(bytes.data(), bytes.size(), &header));
            EXPECT_FALSE(header.IsLongForm());
            EXPECT_EQ(header.GetLevel(), level);
            EXPECT_EQ(header.GetVersion(), expected.version);
            EXPECT_EQ(header.GetInstance(), instance);
            EXPECT_EQ(header.GetModuleTypeId(), type);
            EXPECT_EQ(header.GetSizeWords(), expected.sizeWords);
            // The raw words are compared as well as the accessors, so an error shared by the
            // writer and the reader of the header cannot hide. Level and instance sit in the low
            // bytes, version and type in the high bytes.
            EXPECT_EQ(static_cast<uint16_t>(words[0]), level | expected.version << 8);
            EXPECT_EQ(static_cast<uint16_t>(words[1]), instance | type << 8);

            const std::vector<int16_t> body = WordsOf(expected, instance);
            // Guards the table itself: a row whose words do not add up to its size stops the test
            // before the words are compared.
            ASSERT_EQ(static_cast<int>(body.size()) + 3, expected.sizeWords);
            for (size_t i = 0; i < body.size(); ++i)
                EXPECT_EQ(words[3 + i], body[i]) << "word " << 3 + i;
            // Nothing past the record.
            for (size_t i = expected.sizeWords * 2; i < bytes.size(); ++i)
                EXPECT_EQ(bytes[i], 0xEE);
        }
    }
}

TEST(DefaultRecords, VcaExampleAndRefusals)
{
    uint16_t words[12];
    std::memset(words, 0x77, sizeof(words));
    ASSERT_TRUE(MakeDefaultModuleRecord(words, "Vca", 1, 0, sizeof(words)));
    // 0x0400 is version 4 at level 0, 0x0701 is type 7 with instance 1, and 10 is the size in
    // words. The body starts with 0xFFFF, which is -1.
    const uint16_t expected[10] = {0x0400, 0x0701, 10, 0xFFFF, 0, 0, 0, 8128, 16256, 8128};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(words[i], expected[i]) << i;

    uint8_t buffer[64];
    std::memset(buffer, 0x55, sizeof(buffer));
    // The lookup wants the exact name: neither another spelling nor a change of case is accepted.
    // Connections is a type without a default record, and a Vca needs 20 bytes, so 19 are refused.
    EXPECT_FALSE(MakeDefaultModuleRecord(buffer, "VC.AMP", 0, 0, sizeof(buffer)));
    EXPECT_FALSE(MakeDefaultModuleRecord(buffer, "vca", 0, 0, sizeof(buffer)));
    EXPECT_FALSE(MakeDefaultModuleRecord(buffer, "Connections", 0, 1, sizeof(buffer)));
    EXPECT_FALSE(MakeDefaultModuleRecord(buffer, nullptr, 0, 1, sizeof(buffer)));
    EXPECT_FALSE(MakeDefaultModuleRecord(buffer, "Vca", 0, 0, 19)); // one byte short
    // A refusal must leave the buffer as it was; no header or partial body may be written before
    // the checks are done.
    for (uint8_t b : buffer)
        EXPECT_EQ(b, 0x55);
}

TEST(DefaultRecords, SampleInstrumentRecordsUseTheLongHeader)
{
    struct LongCase
    {
        const char* name;
        int bodyBytes;
    };
    for (const LongCase& c : {LongCase{"Sample", 52}, LongCase{"SampleZone", 124},
                              LongCase{"SampleZoneGroup", 176}, LongCase{"SampleInstrument", 24}})
    {
        SCOPED_TRACE(c.name);
        const int type = FindModuleTypeByName(c.name);
        // The long header takes four words, 8 bytes, where the short one takes three words.
        // bodyBytes leaves it out.
        ASSERT_EQ(GetDefaultModuleRecordBytes(type), 8 + c.bodyBytes);
        std::vector<uint8_t> bytes(8 + c.bodyBytes, 0xEE);
        // 700 does not fit the 8 bits the short form has for an instance, so this also shows that
        // the long form uses a wider field.
        ASSERT_TRUE(MakeDefaultModuleRecord(bytes.data(), c.name, 700, 1, bytes.size()));
        BlockHeader header;
        ASSERT_TRUE(BlockHeader::Read(bytes.data(), bytes.size(), &header));
        EXPECT_TRUE(header.IsLongForm());
        EXPECT_EQ(header.GetLevel(), 1);
        EXPECT_EQ(header.GetVersion(), 1);
        EXPECT_EQ(header.GetModuleTypeId(), type);
        EXPECT_EQ(header.GetInstance(), 700);
        // In the long form the size covers the body alone, unlike the short form, where the header
        // is counted. Sample gives 26 words here but 60 record bytes.
        EXPECT_EQ(header.GetSizeWords(), c.bodyBytes / 2);
        EXPECT_EQ(header.GetRecordBytes(), static_cast<size_t>(8 + c.bodyBytes));

        // The expected body starts as zeros and the branches set the bytes that differ. Offsets
        // count from the start of the body, 8 bytes into the record.
        std::vector<uint8_t> expected(c.bodyBytes, 0);
        const std::string name = c.name;
        // memcpy is used because the bytes have no float alignment to rely on; the value keeps the
        // host's byte order.
        auto putFloat = [&](int inOffset, float inValue) { std::memcpy(&expected[inOffset], &inValue, 4); };
        if (name == "Sample")
        {
            putFloat(4, 60.0f);
            expected[8] = expected[9] = 1;
            putFloat(36, 100.0f);
            putFloat(40, 1.0f);
        }
        else if (name == "SampleZone")
        {
            const uint8_t head[8] = {0, 127, 0, 127, 0, 6, 6, 6};
            std::memcpy(expected.data(), head, 8);
            // Both bounds matter: byte 43 between the two filled ranges stays zero, and so do the
            // last eight bytes, 116 to 123.
            for (int i = 8; i <= 42; ++i)
                expected[i] = 255;
            for (int i = 44; i < 116; ++i)
                expected[i] = 0xFF;
        }
        else if (name == "SampleZoneGroup")
        {
            // Bytes 0 to 39 and the last eight, 168 to 175, stay zero.
            for (int i = 40; i < 168; ++i)
                expected[i] = 0xFF;
        }
        else
        {
            // The remaining eight bytes of the 24 stay zero.
            for (int i = 0; i < 16; ++i)
                expected[i] = 0xFF;
        }
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), expected);
    }
}

TEST(DefaultRecords, EffectNestsABypassRecordOfItsInstance)
{
    uint8_t bytes[80];
    ASSERT_TRUE(MakeDefaultModuleRecord(bytes, "Effect", 3, 2, sizeof(bytes)));
    BlockHeader nested;
    // The nested record begins at word 10, after three header words and seven of Effect's own,
    // hence byte 20. It has a complete header, so the ordinary reader can be pointed at it.
    ASSERT_TRUE(BlockHeader::Read(bytes + 20, sizeof(bytes) - 20, &nested));
    // The nested level is 3 whatever the outer level is, here 2. The instance does follow the
    // outer record.
    EXPECT_EQ(nested.GetLevel(), 3);
    EXPECT_EQ(nested.GetVersion(), 1);
    EXPECT_EQ(nested.GetInstance(), 3);
    EXPECT_EQ(nested.GetModuleTypeId(), kModuleTypeId_BYPASS);
    EXPECT_EQ(nested.GetSizeWords(), 7);
}

TEST(RecordVersions, CurrentVersionPerType)
{
    struct VersionCase
    {
        int type;
        int version;
    };
    // Types whose current version is above 1. Raising a version means a change here and in the
    // default table, and older stored records then need an upgrade rule to stay readable.
    const VersionCase listed[] = {
        {kModuleTypeId_KEYBOARD, 5}, {kModuleTypeId_ENVELOPE, 4}, {kModuleTypeId_VCA, 4},
        {kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 4}, {kModuleTypeId_VEK_PROG_SPEC, 4},
        {kModuleTypeId_OSCILLATOR, 3}, {kModuleTypeId_MIXER20, 3}, {kModuleTypeId_SAMPLE_SERVER_SETTINGS, 3},
        {kModuleTypeId_FILTER, 2}, {kModuleTypeId_MINI_MIXER, 2}, {kModuleTypeId_CV_MODULATOR, 2},
        {kModuleTypeId_SAMPLE_OSCILLATOR, 2}, {kModuleTypeId_VEK_TOP_SPEC, 2}, {kModuleTypeId_BEAT_REPEATER, 2},
    };
    for (int t = 0; t < kModuleTypeCount; ++t)
    {
        // A type without a tag has version 255, and a tagged type not listed above has version 1.
        // The raw table and the accessor must agree on both.
        int expected = GetModuleTypeTag(t) != nullptr ? 1 : 255;
        for (const VersionCase& c : listed)
            if (c.type == t)
                expected = c.version;
        EXPECT_EQ(kModuleRecordVersions[t], expected) << t;
        EXPECT_EQ(GetModuleRecordVersion(t), expected) << t;
    }
    // Ids -1 and 105 get the same 255 as a type without a tag, so a caller can ask without
    // checking the range first.
    EXPECT_EQ(GetModuleRecordVersion(-1), 255);
    EXPECT_EQ(GetModuleRecordVersion(105), 255);
}

TEST(RecordVersions, EveryTaggedTypeButTwoHasADefaultRecord)
{
    int count = 0;
    for (int t = 0; t < kModuleTypeCount; ++t)
    {
        const bool hasDefault = GetDefaultModuleRecordBytes(t) > 0;
        const bool expected = GetModuleTypeTag(t) != nullptr && t != kModuleTypeId_CONNECTIONS &&
                              t != kModuleTypeId_FLOATING_COORDS;
        EXPECT_EQ(hasDefault, expected) << t;
        count += hasDefault ? 1 : 0;
    }
    // 52 short-form types in the table above plus the four long-form ones. The fixed number
    // catches a type that gains or loses both its tag and its default, which the comparison in the
    // loop would let pass.
    EXPECT_EQ(count, 56);
}

TEST(DefaultRecords, MixerRecordOfTheStore)
{
    int16_t words[kMixer20RecordWords + 1];
    // One guard word after the record; the builder gets no capacity, so the caller has to supply
    // the full 85 words.
    words[kMixer20RecordWords] = 1234;
    BuildDefaultMixerRecord(words, 2, 2);
    EXPECT_EQ(static_cast<uint16_t>(words[0]), 2 | 3 << 8);
    EXPECT_EQ(static_cast<uint16_t>(words[1]), 2 | 33 << 8);
    EXPECT_EQ(words[2], 85);
    EXPECT_EQ(words[3], -1);
    for (int k = 0; k < 20; ++k)
    {
        EXPECT_EQ(words[4 + 4 * k], 12000);
        // The OR is zero exactly when all three words are zero.
        EXPECT_EQ(words[5 + 4 * k] | words[6 + 4 * k] | words[7 + 4 * k], 0);
    }
    // The twenty entries fill words 4 to 83, so 84 is the closing word and 85 is the guard.
    EXPECT_EQ(words[84], 0);
    EXPECT_EQ(words[85], 1234);
}

// ---- Upgrades ----

namespace
{

// A destination holding the type's default record, with guard words after it.
struct Destination
{
    // A value that neither the default records nor the words made by Stored contain, so an
    // overwritten guard shows up.
    static constexpr int16_t kGuard = 0x3C3C;
    std::vector<int16_t> words;
    int sizeWords;

    explicit Destination(int inType, int inInstance = 0, int inLevel = 0)
    {
        sizeWords = GetDefaultModuleRecordBytes(inType) / 2;
        words.assign(sizeWords + 16, kGuard);
        // The capacity given is the record's size without the guards. EXPECT is used because the
        // fatal ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(MakeDefaultModuleRecord(words.data(), GetModuleTypeName(inType), inInstance, inLevel,
                                            sizeWords * 2));
    }
    bool GuardsIntact() const
    {
        for (size_t i = sizeWords; i < words.size(); ++i)
            if (words[i] != kGuard)
                return false;
        return true;
    }
};

// A stored record: header words, then word n = 1000 + n unless set.
std::vector<int16_t> Stored(int inType, int inVersion, int inSizeWords, int inLevel = 0, int inInstance = 0)
{
    // Giving each body word its own value means that a word copied from a wrong position fails the
    // comparison. The size passed in is that of the older layout, not the current one.
    std::vector<int16_t> words(inSizeWords);
    for (int n = 0; n < inSizeWords; ++n)
        words[n] = static_cast<int16_t>(1000 + n);
    words[0] = static_cast<int16_t>(inLevel | inVersion << 8);
    words[1] = static_cast<int16_t>(inInstance | inType << 8);
    words[2] = static_cast<int16_t>(inSizeWords);
    return words;
}

bool Upgrade(int inType, int inStoredVersion, const std::vector<int16_t>& inStored, Destination& ioDestination,
             int inLevel = 0, int inInstance = 0)
{
    // The source length is the vector's real size, not the size word inside the record, so tests
    // can make the two disagree. The target is the type's current version, and the destination
    // size leaves the guards out.
    return UpgradeModuleRecord(inType, inLevel, inInstance, inStoredVersion, GetModuleRecordVersion(inType),
                               inStored.data(), inStored.size() * 2, ioDestination.words.data(),
                               ioDestination.sizeWords * 2);
}

void ExpectCommonHeader(const Destination& inDestination, int inType, int inLevel = 0, int inInstance = 0)
{
    // After a conversion the header must show the current version and the destination's own size,
    // not those of the stored record.
    EXPECT_EQ(static_cast<uint16_t>(inDestination.words[0]), inLevel | GetModuleRecordVersion(inType) << 8);
    EXPECT_EQ(static_cast<uint16_t>(inDestination.words[1]), inInstance | inType << 8);
    EXPECT_EQ(inDestination.words[2], inDestination.sizeWords);
}

} // namespace

TEST(RecordUpgrade, KeyboardWidensItsFourOutputs)
{
    // The oldest and the newest version of the narrow layout, which has 8 + 4 * 5 = 28 words
    // against 8 + 4 * 8 = 40 now.
    for (int version : {1, 4})
    {
        SCOPED_TRACE(version);
        Destination d(kModuleTypeId_KEYBOARD);
        const std::vector<int16_t> s = Stored(kModuleTypeId_KEYBOARD, version, 28);
        ASSERT_TRUE(Upgrade(kModuleTypeId_KEYBOARD, version, s, d));
        ExpectCommonHeader(d, kModuleTypeId_KEYBOARD);
        for (int w = 3; w <= 7; ++w)
            EXPECT_EQ(d.words[w], s[w]);
        for (int k = 0; k < 4; ++k)
        {
            // Entries move as they widen: output 1 is read from stored words 13 to 17 and written
            // to words 16 to 20.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(d.words[8 + 8 * k + i], s[8 + 5 * k + i]);
            // The conversion has to write this 1 itself, because the default record has 0 in that
            // place. The 60 and 0 after it equal the defaults.
            EXPECT_EQ(d.words[13 + 8 * k], 1);
            EXPECT_EQ(d.words[14 + 8 * k], 60);
            EXPECT_EQ(d.words[15 + 8 * k], 0);
        }
        EXPECT_TRUE(d.GuardsIntact());
    }
    Destination d(kModuleTypeId_KEYBOARD);
    // Version 6 is newer than the current 5, and for this type that is refused. A copy would have
    // left 1008 in word 8.
    EXPECT_FALSE(Upgrade(kModuleTypeId_KEYBOARD, 6, Stored(kModuleTypeId_KEYBOARD, 6, 40), d));
    EXPECT_EQ(d.words[8], 0); // the ranges keep their default
}

TEST(RecordUpgrade, OscillatorFromVersionTwoOnly)
{
    Destination d(kModuleTypeId_OSCILLATOR);
    const std::vector<int16_t> s = Stored(kModuleTypeId_OSCILLATOR, 2, 20);
    ASSERT_TRUE(Upgrade(kModuleTypeId_OSCILLATOR, 2, s, d));
    ExpectCommonHeader(d, kModuleTypeId_OSCILLATOR);
    for (int w = 3; w < 20; ++w)
    {
        // Words 13 to 15 become 11 and the stored 1013 to 1015 are dropped; the other stored body
        // words are kept.
        const int16_t expected = (w >= 13 && w <= 15) ? 11 : s[w];
        EXPECT_EQ(d.words[w], expected) << w;
    }
    // Words 20 to 22 do not exist in the 20-word record and end up with the default values.
    EXPECT_EQ(d.words[20], 0);
    EXPECT_EQ(d.words[21], 8128);
    EXPECT_EQ(d.words[22], 8128);

    Destination untouched(kModuleTypeId_OSCILLATOR);
    const std::vector<int16_t> before = untouched.words;
    // Version 1 has no rule. The whole destination is compared, guards included, to show that a
    // refusal changes nothing.
    EXPECT_FALSE(Upgrade(kModuleTypeId_OSCILLATOR, 1, Stored(kModuleTypeId_OSCILLATOR, 1, 20), untouched));
    EXPECT_EQ(untouched.words, before);
}

TEST(RecordUpgrade, EnvelopeFillsTheSlopesOfEachOlderVersion)
{
    struct EnvelopeCase
    {
        int version;
        int16_t word16, word17, word18, word19;
    };
    // Stored word 12 = 5000, word 16 = 7000, word 17 = 1017, word 18 = 1018.
    const EnvelopeCase cases[] = {
        {1, 5000, 0, 0, 5000},
        {2, 7000, 1017, 0, 7000},
        {3, 7000, 1017, 1018, 7000},
    };
    for (const EnvelopeCase& c : cases)
    {
        SCOPED_TRACE(c.version);
        Destination d(kModuleTypeId_ENVELOPE);
        std::vector<int16_t> s = Stored(kModuleTypeId_ENVELOPE, c.version, 19);
        s[12] = 5000;
        s[16] = 7000;
        ASSERT_TRUE(Upgrade(kModuleTypeId_ENVELOPE, c.version, s, d));
        ExpectCommonHeader(d, kModuleTypeId_ENVELOPE);
        EXPECT_EQ(d.words[12], 5000);
        EXPECT_EQ(d.words[16], c.word16);
        EXPECT_EQ(d.words[17], c.word17);
        EXPECT_EQ(d.words[18], c.word18);
        EXPECT_EQ(d.words[19], c.word19);
        EXPECT_TRUE(d.GuardsIntact());
    }
}

TEST(RecordUpgrade, VcaCvModulatorAndTheTypesWithoutRules)
{
    for (int version : {2, 3})
    {
        Destination d(kModuleTypeId_VCA);
        const std::vector<int16_t> s = Stored(kModuleTypeId_VCA, version, 9);
        ASSERT_TRUE(Upgrade(kModuleTypeId_VCA, version, s, d));
        ExpectCommonHeader(d, kModuleTypeId_VCA);
        EXPECT_EQ(d.words[7], s[7]);
        // Version 2 does have a word 8, but its 1008 is replaced by 16256; from version 3 on the
        // stored value counts. Word 9 is beyond both records and gets 8128.
        EXPECT_EQ(d.words[8], version <= 2 ? 16256 : s[8]);
        EXPECT_EQ(d.words[9], 8128);
    }
    Destination vca(kModuleTypeId_VCA);
    EXPECT_FALSE(Upgrade(kModuleTypeId_VCA, 5, Stored(kModuleTypeId_VCA, 5, 10), vca));

    Destination cv(kModuleTypeId_CV_MODULATOR);
    ASSERT_TRUE(Upgrade(kModuleTypeId_CV_MODULATOR, 1, Stored(kModuleTypeId_CV_MODULATOR, 1, 9), cv));
    ExpectCommonHeader(cv, kModuleTypeId_CV_MODULATOR);
    EXPECT_EQ(cv.words[8], 1008);
    EXPECT_EQ(cv.words[9], 8128);
    EXPECT_FALSE(Upgrade(kModuleTypeId_CV_MODULATOR, 3, Stored(kModuleTypeId_CV_MODULATOR, 3, 10), cv));

    // The first three types are at version 2 but have no rule for version 1. Lfo is at version 1
    // already, so being current is no success here either: the call returns false and the default
    // stays.
    for (int type : {static_cast<int>(kModuleTypeId_FILTER), static_cast<int>(kModuleTypeId_MINI_MIXER),
                     static_cast<int>(kModuleTypeId_BEAT_REPEATER), static_cast<int>(kModuleTypeId_LFO)})
    {
        Destination d(type);
        const std::vector<int16_t> before = d.words;
        EXPECT_FALSE(Upgrade(type, 1, Stored(type, 1, d.sizeWords), d)) << type;
        EXPECT_EQ(d.words, before) << type;
    }
}

TEST(RecordUpgrade, Mixer20VersionsOneAndTwo)
{
    for (int instance : {0, 1})
    {
        // Level 2 is passed to the destination, the stored record and the upgrade alike, as the
        // header check compares it.
        Destination d(kModuleTypeId_MIXER20, instance, 2);
        const std::vector<int16_t> s = Stored(kModuleTypeId_MIXER20, 1, 84, 2, instance);
        ASSERT_TRUE(Upgrade(kModuleTypeId_MIXER20, 1, s, d, 2, instance));
        ExpectCommonHeader(d, kModuleTypeId_MIXER20, 2, instance);
        EXPECT_EQ(d.words[50], s[50]);
        // Version 1 ends at word 83, so the closing word is made up from the instance: 1 for
        // instance 0 and 0 for instance 1.
        EXPECT_EQ(d.words[84], instance == 0 ? 1 : 0);
    }

    Destination d(kModuleTypeId_MIXER20, 1, 2);
    // Version 2 has three words per entry: 4 + 20 * 3 + 1 = 65.
    std::vector<int16_t> s = Stored(kModuleTypeId_MIXER20, 2, 65, 2, 1);
    ASSERT_TRUE(Upgrade(kModuleTypeId_MIXER20, 2, s, d, 2, 1));
    ExpectCommonHeader(d, kModuleTypeId_MIXER20, 2, 1);
    // Neither the stored 1003 nor the default -1 survives; the conversion sets word 3 to 0.
    EXPECT_EQ(d.words[3], 0);
    for (int k = 0; k < 20; ++k)
    {
        // Entry 1, for example, moves from words 7 to 9 to words 8 to 10, and word 11 is the added
        // zero.
        EXPECT_EQ(d.words[4 + 4 * k], s[4 + 3 * k]) << k;
        EXPECT_EQ(d.words[5 + 4 * k], s[5 + 3 * k]) << k;
        EXPECT_EQ(d.words[6 + 4 * k], s[6 + 3 * k]) << k;
        EXPECT_EQ(d.words[7 + 4 * k], 0) << k;
    }
    // The closing word moves from behind the narrow entries, word 64, to word 84.
    EXPECT_EQ(d.words[84], s[64]);
    EXPECT_TRUE(d.GuardsIntact());

    Destination current(kModuleTypeId_MIXER20);
    const std::vector<int16_t> before = current.words;
    // A record of the current version returns true but copies nothing, so true does not mean that
    // the stored words have arrived. The caller has to handle equal versions by itself.
    EXPECT_TRUE(Upgrade(kModuleTypeId_MIXER20, 3, Stored(kModuleTypeId_MIXER20, 3, 85), current));
    EXPECT_EQ(current.words, before);
}

TEST(RecordUpgrade, SampleServerSettingsKeepsTheVersionOneRemap)
{
    Destination d(kModuleTypeId_SAMPLE_SERVER_SETTINGS);
    std::vector<int16_t> s = Stored(kModuleTypeId_SAMPLE_SERVER_SETTINGS, 1, 9);
    s[5] = 2000; // start
    s[8] = 15000; // end
    ASSERT_TRUE(Upgrade(kModuleTypeId_SAMPLE_SERVER_SETTINGS, 1, s, d));
    ExpectCommonHeader(d, kModuleTypeId_SAMPLE_SERVER_SETTINGS);
    EXPECT_EQ(d.words[5], 2000);
    // Version 1 drops its stored words 6 and 7, here 1006 and 1007, and repeats start and end
    // instead.
    EXPECT_EQ(d.words[6], 2000);  // fade-in ends at the start
    EXPECT_EQ(d.words[7], 15000); // fade-out starts at the end
    EXPECT_EQ(d.words[8], 15000);
    // Written by the conversion: the default record has 1 here, not 8128.
    EXPECT_EQ(d.words[9], 8128);

    Destination v2(kModuleTypeId_SAMPLE_SERVER_SETTINGS);
    const std::vector<int16_t> s2 = Stored(kModuleTypeId_SAMPLE_SERVER_SETTINGS, 2, 9);
    ASSERT_TRUE(Upgrade(kModuleTypeId_SAMPLE_SERVER_SETTINGS, 2, s2, v2));
    // From version 2 on, words 6 and 7 are taken as stored and not remapped.
    EXPECT_EQ(v2.words[6], s2[6]);
    EXPECT_EQ(v2.words[7], s2[7]);
    EXPECT_EQ(v2.words[9], 8128);
}

TEST(RecordUpgrade, SampleOscillator)
{
    Destination d(kModuleTypeId_SAMPLE_OSCILLATOR);
    const std::vector<int16_t> s = Stored(kModuleTypeId_SAMPLE_OSCILLATOR, 1, 11);
    ASSERT_TRUE(Upgrade(kModuleTypeId_SAMPLE_OSCILLATOR, 1, s, d));
    ExpectCommonHeader(d, kModuleTypeId_SAMPLE_OSCILLATOR);
    EXPECT_EQ(d.words[10], s[10]);
    // Words 11 and 12 are set to 3 by the conversion, while the default record has 0 in both.
    EXPECT_EQ(d.words[11], 3);
    EXPECT_EQ(d.words[12], 3);
    EXPECT_EQ(d.words[13], 0);
    EXPECT_EQ(d.words[14], 0);

    // A newer record is copied as it is, its size word bounded to the record.
    Destination newer(kModuleTypeId_SAMPLE_OSCILLATOR);
    std::vector<int16_t> s3 = Stored(kModuleTypeId_SAMPLE_OSCILLATOR, 3, 18);
    ASSERT_TRUE(Upgrade(kModuleTypeId_SAMPLE_OSCILLATOR, 3, s3, newer));
    // The stored version 3 stays in the header, unlike in a conversion, which stamps the current
    // one. Of the 18 stored words the 15 that fit are copied, and the size word says 15 to match.
    EXPECT_EQ(newer.words[0], s3[0]);
    EXPECT_EQ(newer.words[2], 15);
    for (int w = 3; w < 15; ++w)
        EXPECT_EQ(newer.words[w], s3[w]);
    EXPECT_TRUE(newer.GuardsIntact());
}

TEST(RecordUpgrade, VekProgSpecWidensItsAssignmentEntries)
{
    Destination d(kModuleTypeId_VEK_PROG_SPEC, 0, 1);
    // Version 3 has 14 words per entry, 340 in all, against 15 per entry and 364 now.
    const std::vector<int16_t> s = Stored(kModuleTypeId_VEK_PROG_SPEC, 3, 4 + 24 * 14, 1);
    ASSERT_TRUE(Upgrade(kModuleTypeId_VEK_PROG_SPEC, 3, s, d, 1));
    ExpectCommonHeader(d, kModuleTypeId_VEK_PROG_SPEC, 1);
    EXPECT_EQ(d.words[3], s[3]);
    for (int m = 0; m < 24; ++m)
    {
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(d.words[4 + 15 * m + i], s[4 + 14 * m + i]) << m << " " << i;
        EXPECT_EQ(d.words[4 + 15 * m + 14], 0);
    }
    EXPECT_TRUE(d.GuardsIntact());

    Destination older(kModuleTypeId_VEK_PROG_SPEC, 0, 1);
    // For version 2 word 3 alone is shown to be taken over, yet the call returns true. The stored
    // word 12 was 1012, so 16256 proves that the entry still holds the default.
    ASSERT_TRUE(Upgrade(kModuleTypeId_VEK_PROG_SPEC, 2, Stored(kModuleTypeId_VEK_PROG_SPEC, 2, 300, 1), older, 1));
    EXPECT_EQ(older.words[3], 1003);
    EXPECT_EQ(older.words[12], 16256); // entries keep their previous content
}

TEST(RecordUpgrade, VekTopSpec)
{
    Destination d(kModuleTypeId_VEK_TOP_SPEC, 0, 2);
    const std::vector<int16_t> s = Stored(kModuleTypeId_VEK_TOP_SPEC, 1, 24, 2);
    ASSERT_TRUE(Upgrade(kModuleTypeId_VEK_TOP_SPEC, 1, s, d, 2));
    ExpectCommonHeader(d, kModuleTypeId_VEK_TOP_SPEC, 2);
    EXPECT_EQ(d.words[3], s[3]);
    // The stored record has 1007 here, so -1 can only come from the default already in the
    // destination.
    EXPECT_EQ(d.words[7], -1); // words 4-23 keep their previous content
    EXPECT_EQ(d.words[24], 0);
}

TEST(RecordUpgrade, GlobalKernelSettingsConvertsTheTempo)
{
    Destination d(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 0, 2);
    std::vector<int16_t> s = Stored(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 2, 26, 2);
    s[4] = 120;
    ASSERT_TRUE(Upgrade(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 2, s, d, 2));
    ExpectCommonHeader(d, kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 2);
    // The version 2 tempo of 120 is rewritten as 6166; the other words up to 9 are not part of
    // this conversion.
    EXPECT_EQ(d.words[4], 6166);
    EXPECT_EQ(d.words[9], s[9]);
    // The stored record has 1010 to 1025 in these words, and none of them may come through.
    for (int w = 10; w <= 25; ++w)
        EXPECT_EQ(d.words[w], 0) << w;

    Destination v3(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 0, 2);
    // The version argument decides, not the header: s still says version 2 in its first word, but
    // passed as version 3 its tempo stays 120. The same record passed as version 1 is refused
    // below.
    ASSERT_TRUE(Upgrade(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 3, s, v3, 2));
    EXPECT_EQ(v3.words[4], 120);

    Destination v1(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 0, 2);
    const std::vector<int16_t> before = v1.words;
    EXPECT_FALSE(Upgrade(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 1, s, v1, 2));
    EXPECT_EQ(v1.words, before);
}

TEST(RecordUpgrade, AnInflatedSizeWordNeverRunsPastTheDestination)
{
    for (int type : {static_cast<int>(kModuleTypeId_ENVELOPE), static_cast<int>(kModuleTypeId_OSCILLATOR),
                     static_cast<int>(kModuleTypeId_MIXER20), static_cast<int>(kModuleTypeId_VCA)})
    {
        SCOPED_TRACE(type);
        Destination d(type);
        // 400 words are really present, more than these destinations hold even with their guards,
        // so the end of the source cannot be what stops the copy.
        std::vector<int16_t> s = Stored(type, type == kModuleTypeId_MIXER20 ? 1 : 2, 400);
        // 30000 words would be 60000 bytes; the copy has to be bounded by the destination size,
        // and the size word must not be taken over.
        s[2] = 30000;
        EXPECT_TRUE(Upgrade(type, type == kModuleTypeId_MIXER20 ? 1 : 2, s, d));
        EXPECT_TRUE(d.GuardsIntact());
        EXPECT_EQ(d.words[2], d.sizeWords);
    }
}

TEST(RecordUpgrade, AShortStoredRecordIsNeverOverRead)
{
    // The record claims 20 words, but only 8 are there: the words it lacks
    // keep the destination's default.
    Destination d(kModuleTypeId_ENVELOPE);
    std::vector<int16_t> s = Stored(kModuleTypeId_ENVELOPE, 2, 20);
    // The size word still says 20, but the upgrade is told 16 bytes, and that real length has to
    // win.
    s.resize(8);
    const std::vector<int16_t> defaults = d.words;
    ASSERT_TRUE(Upgrade(kModuleTypeId_ENVELOPE, 2, s, d));
    for (int w = 3; w < 8; ++w)
        EXPECT_EQ(d.words[w], s[w]);
    for (int w = 8; w < 20; ++w)
    {
        // Word 18 is set to 0 by the version 2 rule. Words 16 and 19, which that rule would fill
        // from stored word 16, keep their default because that word is missing.
        const int16_t expected = w == 18 ? 0 : defaults[w];
        EXPECT_EQ(d.words[w], expected) << w;
    }

    // Below a header nothing is converted.
    Destination tiny(kModuleTypeId_VCA);
    const std::vector<int16_t> before = tiny.words;
    // Four bytes, while a short header needs six, so there is not even a size word to read.
    const int16_t two[2] = {0x0102, 0x0700};
    EXPECT_FALSE(UpgradeModuleRecord(kModuleTypeId_VCA, 0, 0, 1, 4, two, sizeof(two), tiny.words.data(),
                                     tiny.sizeWords * 2));
    EXPECT_EQ(tiny.words, before);
}

TEST(RecordUpgrade, ADestinationSmallerThanTheRecordIsRefused)
{
    // An Envelope record needs 20 words, 40 bytes, and this destination has 38. It is refused as a
    // whole rather than filled in part, so the pattern must survive in all 19 words.
    std::vector<int16_t> d(19, 0x1111);
    const std::vector<int16_t> s = Stored(kModuleTypeId_ENVELOPE, 2, 20);
    EXPECT_FALSE(UpgradeModuleRecord(kModuleTypeId_ENVELOPE, 0, 0, 2, 4, s.data(), s.size() * 2, d.data(),
                                     d.size() * 2));
    for (int16_t w : d)
        EXPECT_EQ(w, 0x1111);
}

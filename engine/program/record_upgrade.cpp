#include "engine/program/record_upgrade.h"

#include "engine/program/block_header.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

constexpr std::array<uint8_t, kModuleTypeCount> MakeRecordVersions()
{
    std::array<uint8_t, kModuleTypeCount> versions{};
    for (auto& v : versions)
        v = kNoRecordVersion;
    // Every type with a record tag stores records; version 1 unless below.
    constexpr int kTaggedTypes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 14, 22, 23, 24, 28,
                                    29, 30, 32, 33, 34, 40, 45, 47, 49, 50, 51, 55, 58, 59, 62, 63,
                                    64, 69, 73, 74, 75, 82, 83, 84, 85, 87, 88, 89, 90, 91, 92, 94,
                                    95, 96, 97, 98, 99, 100, 101, 102, 103, 104};
    for (int t : kTaggedTypes)
        versions[t] = 1;
    versions[kModuleTypeId_KEYBOARD] = 5;
    versions[kModuleTypeId_ENVELOPE] = 4;
    versions[kModuleTypeId_VCA] = 4;
    versions[kModuleTypeId_GLOBAL_KERNEL_SETTINGS] = 4;
    versions[kModuleTypeId_VEK_PROG_SPEC] = 4;
    versions[kModuleTypeId_OSCILLATOR] = 3;
    versions[kModuleTypeId_MIXER20] = 3;
    versions[kModuleTypeId_SAMPLE_SERVER_SETTINGS] = 3;
    versions[kModuleTypeId_FILTER] = 2;
    versions[kModuleTypeId_MINI_MIXER] = 2;
    versions[kModuleTypeId_CV_MODULATOR] = 2;
    versions[kModuleTypeId_SAMPLE_OSCILLATOR] = 2;
    versions[kModuleTypeId_VEK_TOP_SPEC] = 2;
    versions[kModuleTypeId_BEAT_REPEATER] = 2;
    return versions;
}

// A run of equal stored words.
struct Run
{
    int16_t value;
    int16_t count;
};

// Stored words 3 onward of the short-form default records.
constexpr Run kKeyTriggDefault[] = {{-1, 1}, {0, 1}, {-1, 1}};
constexpr Run kKeyboardDefault[] = {{-1, 1}, {0, 1}, {-1, 1}, {0, 2},
                                    {0, 1}, {127, 1}, {60, 1}, {16256, 1}, {1, 1}, {0, 1}, {60, 1}, {0, 1},
                                    {0, 1}, {127, 1}, {60, 1}, {16256, 1}, {1, 1}, {0, 1}, {60, 1}, {0, 1},
                                    {0, 1}, {127, 1}, {60, 1}, {16256, 1}, {1, 1}, {0, 1}, {60, 1}, {0, 1},
                                    {0, 1}, {127, 1}, {60, 1}, {16256, 1}, {1, 1}, {0, 1}, {60, 1}, {0, 1}};
constexpr Run kOscillatorDefault[] = {{-1, 1}, {0, 4}, {8000, 1}, {8128, 2}, {0, 2},
                                      {11, 3}, {1, 1}, {0, 4}, {8128, 2}};
constexpr Run kFilterDefault[] = {{-1, 1}, {0, 3}, {16256, 1}, {0, 1}, {8128, 1}, {8000, 1}, {0, 7}};
constexpr Run kDualStereoFilterDefault[] = {{-1, 1}, {0, 3}, {8000, 1}, {4000, 1}, {0, 5},
                                            {8000, 1}, {4000, 1}, {0, 5}};
constexpr Run kEnvelopeDefault[] = {{-1, 1}, {0, 5}, {2000, 2}, {8000, 1}, {8128, 1}, {16256, 1},
                                    {0, 2}, {8128, 1}, {0, 2}, {8128, 1}};
constexpr Run kVcaDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {8128, 1}};
constexpr Run kLfoDefault[] = {{-1, 1}, {0, 4}, {8128, 1}, {2, 1}, {8128, 1}, {0, 8}};
constexpr Run kMiniMixerDefault[] = {{-1, 1}, {0, 3}, {16256, 5}};
constexpr Run kReverb2Default[] = {{-1, 1}, {8128, 1}, {16256, 1}, {3000, 1}, {10000, 1},
                                   {2000, 1}, {1500, 1}, {8000, 2}};
constexpr Run kRingModDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {0, 3}, {8128, 2}, {0, 3}, {12288, 1}};
constexpr Run kBodShiftDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {0, 3}};
constexpr Run kBypassDefault[] = {{-1, 1}, {0, 3}};
constexpr Run kBitCrusherDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {7, 1}, {2, 1}, {0, 1}};
constexpr Run kChorusDefault[] = {{-1, 1}, {0, 3}, {8128, 4}, {0, 1}, {16256, 1}, {8128, 1}, {0, 2}};
constexpr Run kDelayDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {8192, 4}, {0, 3},
                                 {8192, 1}, {0, 1}, {1, 1}, {0, 2}};
constexpr Run kReverbDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {12000, 2}, {14000, 2}, {0, 3}};
constexpr Run kPlateReverbDefault[] = {{-1, 1}, {0, 3}, {4064, 1}, {0, 3}, {16256, 1}, {0, 1}, {16256, 1}, {0, 1}};
constexpr Run kDistortionDefault[] = {{-1, 1}, {0, 4}, {9112, 1}, {0, 1}, {8128, 1}, {0, 7}};
constexpr Run kParamEqDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {8128, 10}, {0, 5}};
constexpr Run kAnalogDualPhaserDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {16256, 1}, {0, 3}, {8128, 1},
                                            {0, 1}, {8128, 1}, {0, 2}, {8128, 1}, {0, 1}, {8128, 1},
                                            {0, 7}, {16256, 1}, {0, 2}};
constexpr Run kProgramHeaderDefault[] = {{0, 1}, {1, 1}, {0, 1}, {1, 1}, {2, 1}, {1, 1}, {0, 1}, {1, 1},
                                         {0, 3}, {1, 1}, {0, 1}, {1, 1}, {6000, 1}, {8, 1}, {0, 7}, {127, 1}};
constexpr Run kProgInputsDefault[] = {{-1, 1}, {0, 3}, {2, 1}};
// The nested Bypass header's instance byte is added when written.
constexpr Run kEffectDefault[] = {{1, 1}, {0, 4}, {-1, 1}, {0, 1},
                                  {0x0103, 1}, {0x1600, 1}, {7, 1}, {-1, 1}, {0, 3},
                                  {0, 23}};
constexpr Run kMultiModeFilterDefault[] = {{0, 5}};
constexpr Run kGlobalKernelLevelsDefault[] = {{-1, 1}, {0, 3}};
constexpr Run kFakeSourceDefault[] = {{-1, 1}, {0, 3}};
constexpr Run kSampleServerSettingsDefault[] = {{-1, 1}, {0, 3}, {1, 3}};
constexpr Run kFakeDestinationDefault[] = {{-1, 1}, {0, 3}};
constexpr Run kCompressorDefault[] = {{-1, 1}, {0, 3}, {8128, 2}, {16256, 1}, {0, 1}, {5462, 1}, {0, 2}};
constexpr Run kGlobalKernelSettingsDefault[] = {{-1, 1}, {0, 22}};
constexpr Run kCvModulatorDefault[] = {{-1, 1}, {0, 3}, {8128, 3}};
constexpr Run kStereoFilterDefault[] = {{-1, 1}, {0, 3}, {8000, 1}, {4000, 1}, {0, 5}};
constexpr Run kSampleOscillatorDefault[] = {{-1, 1}, {0, 4}, {1, 1}, {0, 6}};
constexpr Run kKarplusStrongDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {0, 1}, {8128, 1}, {1, 1}};
constexpr Run kSpringMassDefault[] = {{-1, 1}, {0, 4}, {4, 1}, {8128, 12}, {0, 1}, {8128, 1}, {0, 1},
                                      {8128, 1}, {0, 1}, {8128, 1}, {0, 1}, {8128, 1}, {0, 1}, {8128, 1}, {0, 1}};
constexpr Run kVekTopSpecDefault[] = {{-1, 1}, {0, 3}, {-1, 3}, {0, 3}, {-1, 3}, {0, 3}, {-1, 3}, {0, 3}};
constexpr Run kBeatRepeaterDefault[] = {{-1, 1}, {0, 3}, {8128, 1}, {0, 4}};
constexpr Run kMdaDegradeDefault[] = {{-1, 1}, {0, 3}, {16256, 1}, {8128, 2}, {16256, 1}, {8128, 2}};
constexpr Run kMdaFlangerDefault[] = {{-1, 1}, {0, 7}};
constexpr Run kMdaRoundPannerDefault[] = {{-1, 1}, {0, 5}};
constexpr Run kMdaSubBassDefault[] = {{-1, 1}, {0, 7}};
constexpr Run kMdaLimiterDefault[] = {{-1, 1}, {0, 8}};
constexpr Run kHaldenModularChorusDefault[] = {{0, 1}, {8128, 6}};
constexpr Run kMdaDubDelayDefault[] = {{16256, 1}, {8128, 6}};
constexpr Run kMdaDetuneDefault[] = {{8128, 4}};
constexpr Run kMdaLeslieDefault[] = {{1, 1}, {8128, 8}};
constexpr Run kVocalFilterDefault[] = {{8128, 2}, {0, 1}, {8128, 1}, {0, 17}};
constexpr Run kParamEq10Default[] = {{8128, 1}, {16256, 1}, {8128, 10}};
constexpr Run kSamplePlayerDefault[] = {{-1, 2}, {8128, 1}};

struct ShortDefault
{
    int32_t type;
    int32_t sizeWords;
    const Run* runs;
    int32_t runCount;
};

template <size_t N>
constexpr ShortDefault Default(int32_t inType, int32_t inSizeWords, const Run (&inRuns)[N])
{
    return ShortDefault{inType, inSizeWords, inRuns, static_cast<int32_t>(N)};
}

constexpr ShortDefault kShortDefaults[] = {
    Default(kModuleTypeId_KEY_TRIGG, 6, kKeyTriggDefault),
    Default(kModuleTypeId_KEYBOARD, 40, kKeyboardDefault),
    Default(kModuleTypeId_OSCILLATOR, 23, kOscillatorDefault),
    Default(kModuleTypeId_FILTER, 18, kFilterDefault),
    Default(kModuleTypeId_DUAL_STEREO_FILTER, 21, kDualStereoFilterDefault),
    Default(kModuleTypeId_ENVELOPE, 20, kEnvelopeDefault),
    Default(kModuleTypeId_VCA, 10, kVcaDefault),
    Default(kModuleTypeId_LFO, 19, kLfoDefault),
    Default(kModuleTypeId_MINI_MIXER, 12, kMiniMixerDefault),
    Default(kModuleTypeId_REVERB2, 12, kReverb2Default),
    Default(kModuleTypeId_RING_MOD, 18, kRingModDefault),
    Default(kModuleTypeId_BOD_SHIFT, 12, kBodShiftDefault),
    Default(kModuleTypeId_BYPASS, 7, kBypassDefault),
    Default(kModuleTypeId_BIT_CRUSHER, 12, kBitCrusherDefault),
    Default(kModuleTypeId_CHORUS, 16, kChorusDefault),
    Default(kModuleTypeId_DELAY, 21, kDelayDefault),
    Default(kModuleTypeId_REVERB, 16, kReverbDefault),
    Default(kModuleTypeId_PLATE_REVERB, 15, kPlateReverbDefault),
    Default(kModuleTypeId_DISTORTION, 18, kDistortionDefault),
    Default(kModuleTypeId_PARAM_EQ, 24, kParamEqDefault),
    Default(kModuleTypeId_ANALOG_DUAL_PHASER, 30, kAnalogDualPhaserDefault),
    Default(kModuleTypeId_PROGRAM_HEADER, 27, kProgramHeaderDefault),
    Default(kModuleTypeId_PROG_INPUTS, 8, kProgInputsDefault),
    Default(kModuleTypeId_EFFECT, 40, kEffectDefault),
    Default(kModuleTypeId_MULTI_MODE_FILTER, 8, kMultiModeFilterDefault),
    Default(kModuleTypeId_GLOBAL_KERNEL_LEVELS, 7, kGlobalKernelLevelsDefault),
    Default(kModuleTypeId_FAKE_SOURCE, 7, kFakeSourceDefault),
    Default(kModuleTypeId_SAMPLE_SERVER_SETTINGS, 10, kSampleServerSettingsDefault),
    Default(kModuleTypeId_FAKE_DESTINATION, 7, kFakeDestinationDefault),
    Default(kModuleTypeId_COMPRESSOR, 14, kCompressorDefault),
    Default(kModuleTypeId_GLOBAL_KERNEL_SETTINGS, 26, kGlobalKernelSettingsDefault),
    Default(kModuleTypeId_CV_MODULATOR, 10, kCvModulatorDefault),
    Default(kModuleTypeId_STEREO_FILTER, 14, kStereoFilterDefault),
    Default(kModuleTypeId_SAMPLE_OSCILLATOR, 15, kSampleOscillatorDefault),
    Default(kModuleTypeId_KARPLUS_STRONG, 11, kKarplusStrongDefault),
    Default(kModuleTypeId_SPRING_MASS, 32, kSpringMassDefault),
    Default(kModuleTypeId_VEK_TOP_SPEC, 25, kVekTopSpecDefault),
    Default(kModuleTypeId_BEAT_REPEATER, 12, kBeatRepeaterDefault),
    Default(kModuleTypeId_MDA_DEGRADE, 13, kMdaDegradeDefault),
    Default(kModuleTypeId_MDA_FLANGER, 11, kMdaFlangerDefault),
    Default(kModuleTypeId_MDA_ROUND_PANNER, 9, kMdaRoundPannerDefault),
    Default(kModuleTypeId_MDA_SUB_BASS, 11, kMdaSubBassDefault),
    Default(kModuleTypeId_MDA_LIMITER, 12, kMdaLimiterDefault),
    Default(kModuleTypeId_HALDEN_MODULAR_CHORUS, 10, kHaldenModularChorusDefault),
    Default(kModuleTypeId_MDA_DUB_DELAY, 10, kMdaDubDelayDefault),
    Default(kModuleTypeId_MDA_DETUNE, 7, kMdaDetuneDefault),
    Default(kModuleTypeId_MDA_LESLIE, 12, kMdaLeslieDefault),
    Default(kModuleTypeId_VOCAL_FILTER, 24, kVocalFilterDefault),
    Default(kModuleTypeId_PARAM_EQ10, 15, kParamEq10Default),
    Default(kModuleTypeId_SAMPLE_PLAYER, 6, kSamplePlayerDefault),
};

constexpr int kHeaderWords = 3;
constexpr int kVekProgSpecWords = 364;
constexpr int kVekProgSpecEntries = 24;
constexpr int kVekProgSpecEntryWords = 15;
constexpr int kVekProgSpecOldEntryWords = 14;

constexpr bool DefaultsFitTheirSize()
{
    for (const ShortDefault& d : kShortDefaults)
    {
        int words = kHeaderWords;
        for (int i = 0; i < d.runCount; ++i)
            words += d.runs[i].count;
        if (words != d.sizeWords)
            return false;
    }
    return true;
}

static_assert(DefaultsFitTheirSize(), "a default record's words do not add up to its size");

// Long-form sample-instrument records: body bytes after the 8-byte header.
constexpr int kSampleBodyBytes = 52;
constexpr int kSampleZoneBodyBytes = 124;
constexpr int kSampleZoneGroupBodyBytes = 176;
constexpr int kSampleInstrumentBodyBytes = 24;

const ShortDefault* FindShortDefault(int32_t inTypeId)
{
    for (const ShortDefault& d : kShortDefaults)
        if (d.type == inTypeId)
            return &d;
    return nullptr;
}

int32_t GetLongBodyBytes(int32_t inTypeId)
{
    switch (inTypeId)
    {
    case kModuleTypeId_SAMPLE: return kSampleBodyBytes;
    case kModuleTypeId_SAMPLE_ZONE: return kSampleZoneBodyBytes;
    case kModuleTypeId_SAMPLE_ZONE_GROUP: return kSampleZoneGroupBodyBytes;
    case kModuleTypeId_SAMPLE_INSTRUMENT: return kSampleInstrumentBodyBytes;
    default: return -1;
    }
}

void PutWord(void* ioRecord, int inWord, int32_t inValue)
{
    const int16_t value = static_cast<int16_t>(inValue);
    std::memcpy(static_cast<uint8_t*>(ioRecord) + 2 * inWord, &value, 2);
}

void PutFloat(uint8_t* ioBytes, int inOffset, float inValue)
{
    std::memcpy(ioBytes + inOffset, &inValue, 4);
}

void WriteShortHeader(void* outRecord, int32_t inLevel, int32_t inVersion, int32_t inInstance,
                      int32_t inTypeId, int32_t inSizeWords)
{
    BlockHeader::MakeShort(inLevel, inVersion, inInstance, inTypeId, inSizeWords).Write(outRecord);
}

void WriteLongDefault(void* outRecord, int32_t inTypeId, int32_t inInstance, int32_t inLevel)
{
    const int32_t bodyBytes = GetLongBodyBytes(inTypeId);
    BlockHeader::MakeLong(inLevel, GetModuleRecordVersion(inTypeId), inInstance, inTypeId, bodyBytes)
        .Write(outRecord);
    uint8_t* body = static_cast<uint8_t*>(outRecord) + BlockHeader::kLongFormBytes;
    std::memset(body, 0, bodyBytes);
    switch (inTypeId)
    {
    case kModuleTypeId_SAMPLE:
        PutFloat(body, 4, 60.0f);
        body[8] = 1;
        body[9] = 1;
        PutFloat(body, 36, 100.0f);
        PutFloat(body, 40, 1.0f);
        break;
    case kModuleTypeId_SAMPLE_ZONE:
        // Keys 0-127 and velocities 0-127, no layer.
        body[1] = 127;
        body[3] = 127;
        body[5] = 6;
        body[6] = 6;
        body[7] = 6;
        std::memset(body + 8, 0xFF, 35);
        std::memset(body + 44, 0xFF, 72);
        break;
    case kModuleTypeId_SAMPLE_ZONE_GROUP:
        std::memset(body + 40, 0xFF, 128);
        break;
    case kModuleTypeId_SAMPLE_INSTRUMENT:
        std::memset(body, 0xFF, 16);
        break;
    default:
        break;
    }
}

void WriteVekProgSpecDefault(void* outRecord, int32_t inInstance, int32_t inLevel)
{
    WriteShortHeader(outRecord, inLevel, GetModuleRecordVersion(kModuleTypeId_VEK_PROG_SPEC), inInstance,
                     kModuleTypeId_VEK_PROG_SPEC, kVekProgSpecWords);
    PutWord(outRecord, 3, -1);
    for (int entry = 0; entry < kVekProgSpecEntries; ++entry)
    {
        const int first = 4 + entry * kVekProgSpecEntryWords;
        for (int w = 0; w < kVekProgSpecEntryWords; ++w)
            PutWord(outRecord, first + w, w == 8 ? kRawParameterMax : 0);
    }
}

void WriteShortDefault(void* outRecord, const ShortDefault& inDefault, int32_t inInstance, int32_t inLevel)
{
    WriteShortHeader(outRecord, inLevel, GetModuleRecordVersion(inDefault.type), inInstance, inDefault.type,
                     inDefault.sizeWords);
    int word = kHeaderWords;
    for (int i = 0; i < inDefault.runCount; ++i)
        for (int n = 0; n < inDefault.runs[i].count; ++n)
            PutWord(outRecord, word++, inDefault.runs[i].value);
    if (inDefault.type == kModuleTypeId_EFFECT)
        PutWord(outRecord, 11, 0x1600 | (inInstance & 0xFF));
}

// Stored record seen word by word, never past its extent.
class StoredWords
{
public:
    StoredWords(const void* inRecord, size_t inBytes) : mRecord(static_cast<const uint8_t*>(inRecord))
    {
        mExtent = static_cast<int32_t>(inBytes / 2 < 0x10000 ? inBytes / 2 : 0xFFFF);
        if (mExtent > 2)
        {
            const int32_t claimed = static_cast<uint16_t>(Raw(2));
            if (claimed < mExtent)
                mExtent = claimed > kHeaderWords ? claimed : kHeaderWords;
        }
    }

    int32_t GetExtent() const { return mExtent; }
    bool Has(int inWord) const { return inWord >= 0 && inWord < mExtent; }
    int16_t Raw(int inWord) const
    {
        int16_t value;
        std::memcpy(&value, mRecord + 2 * inWord, 2);
        return value;
    }

private:
    const uint8_t* mRecord;
    int32_t mExtent;
};

class DestinationWords
{
public:
    DestinationWords(void* inRecord, int32_t inWords) : mRecord(static_cast<uint8_t*>(inRecord)), mWords(inWords) {}

    void Set(int inWord, int32_t inValue)
    {
        if (inWord >= 0 && inWord < mWords)
            PutWord(mRecord, inWord, inValue);
    }
    int32_t GetWords() const { return mWords; }

private:
    uint8_t* mRecord;
    int32_t mWords;
};

struct UpgradeContext
{
    const StoredWords& s;
    DestinationWords& d;
    int32_t currentVersion;

    // D word n = S word n when S has it.
    void CopyWord(int inTo, int inFrom) const
    {
        if (s.Has(inFrom))
            d.Set(inTo, s.Raw(inFrom));
    }
    void CopyWords(int inFirst, int inLast) const
    {
        for (int w = inFirst; w <= inLast; ++w)
            CopyWord(w, w);
    }
    void CommonHeader() const
    {
        if (s.Has(0))
            d.Set(0, (s.Raw(0) & 0xFF) | currentVersion << 8);
        CopyWord(1, 1);
    }
    // S words 3 .. (S word 2) - 1 onto D words 3 onward, both bounded.
    void CopyBody() const
    {
        for (int w = kHeaderWords; w < s.GetExtent() && w < d.GetWords(); ++w)
            d.Set(w, s.Raw(w));
    }
};

bool UpgradeKeyboard(const UpgradeContext& c, int32_t inStoredVersion)
{
    c.CommonHeader();
    c.d.Set(2, 40);
    c.CopyWords(3, 7);
    if (inStoredVersion >= 5)
        return false;
    for (int k = 0; k < 4; ++k)
    {
        for (int i = 0; i < 5; ++i)
            c.CopyWord(8 + 8 * k + i, 8 + 5 * k + i);
        c.d.Set(13 + 8 * k, 1);
        c.d.Set(14 + 8 * k, 60);
        c.d.Set(15 + 8 * k, 0);
    }
    return true;
}

bool UpgradeOscillator(const UpgradeContext& c, int32_t inStoredVersion)
{
    if (inStoredVersion != 2)
        return false;
    c.CommonHeader();
    c.d.Set(2, 23);
    c.CopyBody();
    c.d.Set(13, 11);
    c.d.Set(14, 11);
    c.d.Set(15, 11);
    c.d.Set(20, 0);
    c.d.Set(21, 8128);
    c.d.Set(22, 8128);
    return true;
}

bool UpgradeEnvelope(const UpgradeContext& c, int32_t inStoredVersion)
{
    c.CommonHeader();
    c.d.Set(2, 20);
    c.CopyBody();
    if (inStoredVersion <= 3)
        c.CopyWord(19, 16);
    if (inStoredVersion <= 2)
        c.d.Set(18, 0);
    if (inStoredVersion <= 1)
    {
        c.CopyWord(16, 12);
        c.d.Set(17, 0);
        c.CopyWord(19, 12);
    }
    return true;
}

bool UpgradeVca(const UpgradeContext& c, int32_t inStoredVersion)
{
    if (inStoredVersion > 3)
        return false;
    c.CommonHeader();
    c.d.Set(2, 10);
    c.CopyBody();
    if (inStoredVersion <= 2)
        c.d.Set(8, 16256);
    c.d.Set(9, 8128);
    return true;
}

bool UpgradeCvModulator(const UpgradeContext& c, int32_t inStoredVersion)
{
    if (inStoredVersion != 1)
        return false;
    c.CommonHeader();
    c.d.Set(2, 10);
    c.CopyBody();
    c.d.Set(9, 8128);
    return true;
}

bool UpgradeMixer20(const UpgradeContext& c, void* ioDestination, int32_t inStoredVersion, int32_t inLevel,
                    int32_t inInstance)
{
    if (inStoredVersion >= 3)
        return true;
    if (inStoredVersion == 1)
    {
        c.CommonHeader();
        c.d.Set(2, kMixer20RecordWords);
        c.CopyBody();
        if (c.s.Has(1))
            c.d.Set(84, (c.s.Raw(1) & 0xFF) == 0 ? 1 : 0);
        return true;
    }
    if (inStoredVersion == 2)
    {
        BuildDefaultMixerRecord(ioDestination, inInstance, inLevel);
        c.d.Set(3, 0);
        for (int k = 0; k < 20; ++k)
        {
            for (int i = 0; i < 3; ++i)
                c.CopyWord(4 + 4 * k + i, 4 + 3 * k + i);
            c.d.Set(7 + 4 * k, 0);
        }
        c.CopyWord(84, 64);
        return true;
    }
    return false;
}

bool UpgradeSampleServerSettings(const UpgradeContext& c, int32_t inStoredVersion)
{
    if (inStoredVersion <= 2 && c.currentVersion >= 3)
    {
        c.CommonHeader();
        c.d.Set(2, 10);
        c.CopyBody();
        c.d.Set(9, 8128);
    }
    // Version 1 had no fade windows: the fade-in ends at the start and the
    // fade-out starts at the end. Applied after the body copy, which would
    // otherwise overwrite it.
    if (inStoredVersion == 1)
    {
        c.CopyWord(6, 5);
        c.CopyWord(7, 8);
    }
    return true;
}

bool UpgradeSampleOscillator(const UpgradeContext& c, int32_t inStoredVersion)
{
    if (inStoredVersion < 1)
        return false;
    c.CopyWords(0, 14);
    if (inStoredVersion >= 2)
    {
        // The size word never claims more than the record holds.
        if (c.s.Has(2) && static_cast<uint16_t>(c.s.Raw(2)) > 15)
            c.d.Set(2, 15);
        return true;
    }
    c.CommonHeader();
    c.d.Set(2, 15);
    c.CopyBody();
    c.d.Set(11, 3);
    c.d.Set(12, 3);
    c.d.Set(13, 0);
    c.d.Set(14, 0);
    return true;
}

bool UpgradeVekProgSpec(const UpgradeContext& c, int32_t inStoredVersion)
{
    c.CommonHeader();
    c.d.Set(2, kVekProgSpecWords);
    c.CopyWord(3, 3);
    if (inStoredVersion == 3)
    {
        for (int m = 0; m < kVekProgSpecEntries; ++m)
        {
            const int to = 4 + kVekProgSpecEntryWords * m;
            const int from = 4 + kVekProgSpecOldEntryWords * m;
            for (int i = 0; i < kVekProgSpecOldEntryWords; ++i)
                c.CopyWord(to + i, from + i);
            c.d.Set(to + kVekProgSpecOldEntryWords, 0);
        }
    }
    return true;
}

bool UpgradeVekTopSpec(const UpgradeContext& c)
{
    c.CommonHeader();
    c.d.Set(2, 25);
    c.CopyWord(3, 3);
    c.d.Set(24, 0);
    return true;
}

bool UpgradeGlobalKernelSettings(const UpgradeContext& c, int32_t inStoredVersion)
{
    if (inStoredVersion != 2 && inStoredVersion != 3)
        return false;
    c.CopyWords(0, 25);
    c.d.Set(2, 26);
    if (c.s.Has(0))
        c.d.Set(0, (c.s.Raw(0) & 0xFF) | c.currentVersion << 8);
    if (inStoredVersion == 2 && c.s.Has(4))
    {
        // The tempo was stored in beats per minute; it becomes a raw value
        // over 10..300 (0.0034482758 stands for 1/290).
        const float bpm = static_cast<float>(static_cast<uint16_t>(c.s.Raw(4)));
        const float raw = (bpm - 10.0f) * 0.0034482758f * 16256.0f;
        c.d.Set(4, static_cast<int32_t>(raw));
    }
    for (int w = 10; w <= 25; ++w)
        c.d.Set(w, 0);
    return true;
}

} // namespace

constexpr std::array<uint8_t, kModuleTypeCount> kModuleRecordVersions = MakeRecordVersions();

int32_t GetModuleRecordVersion(int32_t inTypeId)
{
    return IsValidModuleTypeId(inTypeId) ? kModuleRecordVersions[inTypeId] : kNoRecordVersion;
}

int32_t GetDefaultModuleRecordBytes(int32_t inTypeId)
{
    if (inTypeId == kModuleTypeId_MIXER20)
        return kMixer20RecordWords * 2;
    if (inTypeId == kModuleTypeId_VEK_PROG_SPEC)
        return kVekProgSpecWords * 2;
    const int32_t bodyBytes = GetLongBodyBytes(inTypeId);
    if (bodyBytes >= 0)
        return BlockHeader::kLongFormBytes + bodyBytes;
    const ShortDefault* found = FindShortDefault(inTypeId);
    return found != nullptr ? found->sizeWords * 2 : 0;
}

bool MakeDefaultModuleRecord(void* outRecord, const char* inTypeName, int32_t inInstance, int32_t inLevel,
                             size_t inCapacityBytes)
{
    const int32_t type = FindModuleTypeByName(inTypeName);
    const int32_t bytes = GetDefaultModuleRecordBytes(type);
    if (outRecord == nullptr || bytes <= 0 || inCapacityBytes < static_cast<size_t>(bytes))
        return false;
    if (type == kModuleTypeId_MIXER20)
        BuildDefaultMixerRecord(outRecord, inInstance, inLevel);
    else if (type == kModuleTypeId_VEK_PROG_SPEC)
        WriteVekProgSpecDefault(outRecord, inInstance, inLevel);
    else if (GetLongBodyBytes(type) >= 0)
        WriteLongDefault(outRecord, type, inInstance, inLevel);
    else
        WriteShortDefault(outRecord, *FindShortDefault(type), inInstance, inLevel);
    return true;
}

void BuildDefaultMixerRecord(void* outRecord, int32_t inInstance, int32_t inLevel)
{
    WriteShortHeader(outRecord, inLevel, 3, inInstance, kModuleTypeId_MIXER20, kMixer20RecordWords);
    PutWord(outRecord, 3, -1);
    for (int slice = 0; slice < 20; ++slice)
    {
        const int first = 4 + 4 * slice;
        PutWord(outRecord, first, 12000);
        PutWord(outRecord, first + 1, 0);
        PutWord(outRecord, first + 2, 0);
        PutWord(outRecord, first + 3, 0);
    }
    PutWord(outRecord, 84, 0);
}

bool UpgradeModuleRecord(int32_t inTypeId, int32_t inLevel, int32_t inInstance,
                         int32_t inStoredVersion, int32_t inCurrentVersion,
                         const void* inStoredRecord, size_t inStoredBytes,
                         void* ioDestinationRecord, size_t inDestinationBytes)
{
    if (inStoredRecord == nullptr || ioDestinationRecord == nullptr || inStoredBytes < BlockHeader::kShortFormBytes)
        return false;
    const int32_t currentBytes = GetDefaultModuleRecordBytes(inTypeId);
    if (currentBytes <= 0 || inDestinationBytes < static_cast<size_t>(currentBytes))
        return false;

    const StoredWords s(inStoredRecord, inStoredBytes);
    DestinationWords d(ioDestinationRecord, currentBytes / 2);
    const UpgradeContext c{s, d, inCurrentVersion};

    switch (inTypeId)
    {
    case kModuleTypeId_KEYBOARD: return UpgradeKeyboard(c, inStoredVersion);
    case kModuleTypeId_OSCILLATOR: return UpgradeOscillator(c, inStoredVersion);
    case kModuleTypeId_ENVELOPE: return UpgradeEnvelope(c, inStoredVersion);
    case kModuleTypeId_VCA: return UpgradeVca(c, inStoredVersion);
    case kModuleTypeId_CV_MODULATOR: return UpgradeCvModulator(c, inStoredVersion);
    case kModuleTypeId_MIXER20:
        return UpgradeMixer20(c, ioDestinationRecord, inStoredVersion, inLevel, inInstance);
    case kModuleTypeId_SAMPLE_SERVER_SETTINGS: return UpgradeSampleServerSettings(c, inStoredVersion);
    case kModuleTypeId_SAMPLE_OSCILLATOR: return UpgradeSampleOscillator(c, inStoredVersion);
    case kModuleTypeId_VEK_PROG_SPEC: return UpgradeVekProgSpec(c, inStoredVersion);
    case kModuleTypeId_VEK_TOP_SPEC: return UpgradeVekTopSpec(c);
    case kModuleTypeId_GLOBAL_KERNEL_SETTINGS: return UpgradeGlobalKernelSettings(c, inStoredVersion);
    default: return false;
    }
}

} // namespace CORVANE_ZELKO_NUVO

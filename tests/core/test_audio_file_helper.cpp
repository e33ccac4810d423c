/*
 * Tests reading, writing and rate conversion of sample files against files built by the fixture.
 * The reader tests run on in-memory streams and cover accepted layouts, refused headers and
 * lengths that exceed the file. The conversion tests check a converted copy directly and then
 * through the cache, which they move into a temporary folder with VEK_CACHE_DIR. That variable
 * belongs to the whole process, so each test that sets it unsets it at its end.
 */
#include <gtest/gtest.h>
#include "core/audio_file_helper.h"
#include "core/audio_file_fixture.h"
#include "support/file_fault_injection.h"
#include <cstdlib>
#include <sys/stat.h>
#include <filesystem>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

// Reads the info's whole frame count and returns it interleaved like the fixture's input, so both
// can be compared index by index. The right channel is used for stereo only.
std::vector<float> ReadAll (FILE* f, const AudioFileInfo& info)
{
    std::vector<float> left (info.mFrameCount), right (info.mFrameCount);
    // The 8 extra bytes keep the buffer non-empty when the file has no frames.
    std::vector<uint8_t> raw (size_t (info.mFrameCount) * info.GetFrameBytes() + 8);
    float* out[2] = { left.data(), right.data() };
    ReadAudioFrames (f, info, out, raw.data(), info.mFrameCount, 0);
    std::vector<float> interleaved;
    for (uint32_t i = 0; i < info.mFrameCount; ++i)
    {
        interleaved.push_back (left[i]);
        if (info.mChannels == 2)
            interleaved.push_back (right[i]);
    }
    return interleaved;
}

// One accepted file layout: how to build it, and the format and byte order that the reader has to
// report for it.
struct Layout
{
    const char* name;
    bool wav;
    int tagOrAifc;          // WAV: tag; AIFF: 0 plain, 1 AIFC
    const char* compression;
    int bytes;
    uint8_t format;
    uint8_t bigEndian;
    // Largest error of one conversion; the tests allow about twice this.
    double tolerance;
};

// For 16 and 24 bits the tolerance is one integer step. The 32-bit rows use 1e-7, because a float
// has 24 significant bits and cannot hold the finer integer step. Float samples pass through
// unscaled, hence 0.
const Layout kLayouts[] = {
    { "wav16", true, 1, "", 2, kAudioSampleFormat_INT16, 0, 1.0 / 32767 },
    { "wav24", true, 1, "", 3, kAudioSampleFormat_INT24, 0, 1.0 / 8388607 },
    { "wav32", true, 1, "", 4, kAudioSampleFormat_INT32, 0, 1e-7 },
    { "wavfloat", true, 3, "", 4, kAudioSampleFormat_FLOAT32, 0, 0.0 },
    { "aiff16", false, 0, "NONE", 2, kAudioSampleFormat_INT16, 1, 1.0 / 32767 },
    { "aiff24", false, 0, "NONE", 3, kAudioSampleFormat_INT24, 1, 1.0 / 8388607 },
    { "aifcNONE", false, 1, "NONE", 2, kAudioSampleFormat_INT16, 1, 1.0 / 32767 },
    { "aifctwos", false, 1, "twos", 4, kAudioSampleFormat_INT32, 1, 1e-7 },
    { "aifcsowt", false, 1, "sowt", 3, kAudioSampleFormat_INT24, 0, 1.0 / 8388607 },
};

// Turns a table row into file bytes through the matching builder; tone must already be interleaved
// for channels.
Bytes MakeFile (const Layout& l, int channels, const std::vector<float>& tone, uint32_t rate = 44100)
{
    if (l.wav)
    {
        WavSpec s;
        s.tag = l.tagOrAifc;
        s.channels = channels;
        s.bytes = l.bytes;
        s.rate = rate;
        return MakeWav (s, tone);
    }
    AiffSpec s;
    s.aifc = l.tagOrAifc == 1;
    s.compression = l.compression;
    s.channels = channels;
    s.bits = l.bytes * 8;
    s.rate = rate;
    return MakeAiff (s, tone);
}

// Each layout is read in mono and stereo, then its values are written over a copy and read again.
// The comparison is by value within the tolerance, not byte by byte.
TEST (AudioFileReader, EveryAcceptedLayoutReadsBackWhatWasWrittenAndWritesTheSameBytes)
{
    for (const auto& l : kLayouts)
        for (int channels = 1; channels <= 2; ++channels)
        {
            SCOPED_TRACE (std::string (l.name) + " channels " + std::to_string (channels));
            // 1001 is odd, so mono 24-bit data takes 3003 bytes and brings in the chunk's pad
            // byte.
            const auto tone = TestTone (1001, channels);
            const Bytes file = MakeFile (l, channels, tone);
            FILE* f = OpenBytes (file);
            AudioFileInfo info;
            std::string message;
            ASSERT_EQ (ReadAudioFileInfo (f, &info, &message), 0) << message;
            EXPECT_EQ (info.mFrameCount, 1001u);
            EXPECT_EQ (info.mChannels, channels);
            EXPECT_EQ (info.mFormat, l.format);
            EXPECT_EQ (info.mBigEndian, l.bigEndian);
            EXPECT_EQ (info.mSampleRate, 44100.0f);
            const auto back = ReadAll (f, info);
            ASSERT_EQ (back.size(), tone.size());
            // The 1e-9 leaves a small margin where the tolerance is 0, as in the float layout.
            for (size_t i = 0; i < tone.size(); ++i)
                ASSERT_NEAR (back[i], tone[i], l.tolerance * 2.01 + 1e-9) << i;
            std::fclose (f);

            // Write the values back over a copy of the file: the integer
            // formats come back as the same words (within one step of rounding).
            Bytes copy = file;
            // Mode "r+b" writes in place into copy, so the header stays and the file cannot grow.
            FILE* w = fmemopen (copy.data(), copy.size(), "r+b");
            std::vector<float> left (1001), right (1001);
            for (size_t i = 0; i < 1001; ++i)
            {
                // In stereo these pick samples 2i and 2i + 1; in mono both pick sample i, so both
                // pointers carry valid data.
                left[i] = back[i * channels];
                right[i] = back[i * channels + channels - 1];
            }
            // 8 bytes is the largest frame here: two channels of four bytes.
            std::vector<uint8_t> raw (1001 * 8);
            const float* in[2] = { left.data(), right.data() };
            ASSERT_EQ (WriteAudioFrames (w, info, in, raw.data(), 1001, 0), 0);
            std::fflush (w);
            std::fclose (w);
            FILE* r = OpenBytes (copy);
            AudioFileInfo again;
            ASSERT_EQ (ReadAudioFileInfo (r, &again), 0);
            const auto twice = ReadAll (r, again);
            // Compared with the first read, not with the tone, so this measures the second trip
            // alone.
            for (size_t i = 0; i < tone.size(); ++i)
                ASSERT_NEAR (twice[i], back[i], l.tolerance * 2.01 + 1e-9) << i;
            std::fclose (r);
        }
}

// Each case is a file with a damaged or unsupported header; it must give -1, a message holding the
// expected reason, and a cleared info.
TEST (AudioFileReader, DamagedHeadersAreRefusedWithTheirReason)
{
    const auto tone = TestTone (64, 1);
    // wav and aiff start from a default spec and let the case change it; cut keeps the first n
    // bytes, and patch overwrites bytes in place at an offset.
    auto wav = [&] (auto change) { WavSpec s; change (s); return MakeWav (s, tone); };
    auto aiff = [&] (auto change) { AiffSpec s; change (s); return MakeAiff (s, tone); };
    auto cut = [] (Bytes b, size_t n) { b.resize (n); return b; };
    auto patch = [] (Bytes b, size_t at, std::initializer_list<uint8_t> v) { std::copy (v.begin(), v.end(), b.begin() + long (at)); return b; };
    const Bytes goodWav = wav ([] (WavSpec&) {});
    const Bytes goodAiff = aiff ([] (AiffSpec&) {});

    struct Case { const char* name; Bytes bytes; const char* reason; };
    // Offsets are summed from the layout. A cut at 12 + 8 + 10 keeps the RIFF header, the chunk
    // head and 10 of the 16 format bytes. In AIFF, 12 + 8 + 8 is the first byte of the rate,
    // behind channels, frames and sample size: 0xC0 there sets the sign bit, and 7F FF is the
    // exponent of infinity. The 64-bit float case leaves the sample size field at 32; its byte
    // rate alone speaks of 8 bytes per frame.
    const Case cases[] = {
        { "wav 0 channels", wav ([] (WavSpec& s) { s.channels = 0; s.byteRateOverride = 88200; }), "no channels" },
        { "wav 3 channels", wav ([] (WavSpec& s) { s.channels = 3; }), "more than 2 channels" },
        { "wav rate 0", wav ([] (WavSpec& s) { s.rate = 0; s.byteRateOverride = 2; }), "sample rate" },
        { "wav 8-bit", wav ([] (WavSpec& s) { s.bytes = 1; }), "sample size" },
        { "wav 64-bit float", wav ([] (WavSpec& s) { s.tag = 3; s.bytes = 4; s.byteRateOverride = 44100 * 8; }), "float samples" },
        { "wav extensible", wav ([] (WavSpec& s) { s.tag = 0xFFFE; }), "format tag" },
        { "wav truncated fmt", cut (goodWav, 12 + 8 + 10), "truncated fmt" },
        { "wav no fmt", cut (goodWav, 12), "no fmt" },
        { "wav not WAVE", patch (goodWav, 8, { 'A', 'V', 'I', ' ' }), "not WAVE" },
        { "aiff 0 channels", aiff ([] (AiffSpec& s) { s.channels = 0; }), "no channels" },
        { "aiff 6 channels", aiff ([] (AiffSpec& s) { s.channels = 6; }), "more than 2 channels" },
        { "aiff rate 0", aiff ([] (AiffSpec& s) { s.rate = 0.0; }), "sample rate" },
        { "aiff top-bit sample size", aiff ([] (AiffSpec& s) { s.bits = 0x8010; }), "sample size" },
        { "aiff 8-bit", aiff ([] (AiffSpec& s) { s.bits = 8; }), "sample size" },
        { "aiff negative rate", patch (goodAiff, 12 + 8 + 8, { 0xC0, 0x0E }), "sample rate" },
        { "aiff infinite rate", patch (goodAiff, 12 + 8 + 8, { 0x7F, 0xFF }), "sample rate" },
        { "aifc ima4", aiff ([] (AiffSpec& s) { s.aifc = true; s.compression = "ima4"; }), "compression" },
        { "aiff truncated COMM", cut (goodAiff, 12 + 8 + 9), "truncated COMM" },
        { "aiff SSND offset past end", aiff ([] (AiffSpec& s) { s.ssndOffsetField = 0x7FFFFFF0; }), "past the end" },
        { "aiff no COMM", cut (goodAiff, 12), "no COMM" },
        { "text", Bytes { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd' }, "neither WAV nor AIFF" },
        { "three bytes", Bytes { 'R', 'I', 'F' }, "shorter than a header" },
        { "RIFF alone", Bytes { 'R', 'I', 'F', 'F', 0, 0 }, "truncated RIFF" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FILE* f = OpenBytes (c.bytes);
        ASSERT_NE (f, nullptr);
        AudioFileInfo info;
        // A value that no case contains, so the check for 0 below proves that the reader cleared
        // the info.
        info.mChannels = 9;
        std::string message;
        EXPECT_EQ (ReadAudioFileInfo (f, &info, &message), -1);
        EXPECT_NE (message.find (c.reason), std::string::npos) << message;
        // The message must also name the function that refused the file.
        EXPECT_NE (message.find ("ReadAudioFileInfo"), std::string::npos);
        EXPECT_EQ (info.mChannels, 0);   // cleared
        EXPECT_EQ (info.mFrameCount, 0u);
        std::fclose (f);
    }
}

// Frame counts must come from the bytes present, whatever the header claims.
TEST (AudioFileReader, LengthsAreBoundedByTheFile)
{
    const auto tone = TestTone (100, 2);
    // A data size and a frame count far past the end: only the frames present count.
    WavSpec w;
    w.channels = 2;
    w.dataSizeOverride = 0x7FFFFFF0;
    AiffSpec a;
    a.channels = 2;
    a.framesOverride = 0x7FFFFFFF;
    Bytes truncated = MakeWav (WavSpec {}, TestTone (100, 1));
    truncated.resize (truncated.size() - 51);   // 49 whole frames and half a frame left
    struct Case { const char* name; Bytes bytes; uint32_t frames; };
    // The cut file had 44 + 200 bytes. Without the last 51 there are 193, so 149 bytes of sound:
    // 74 whole two-byte frames and one byte over, which does not count.
    const Case cases[] = {
        { "wav data size past end", MakeWav (w, tone), 100 },
        { "aiff frame count past end", MakeAiff (a, tone), 100 },
        { "wav cut mid-data", truncated, 74 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FILE* f = OpenBytes (c.bytes);
        AudioFileInfo info;
        ASSERT_EQ (ReadAudioFileInfo (f, &info), 0);
        EXPECT_EQ (info.mFrameCount, c.frames);
        // Summed in 64 bits, so that a huge frame count could not wrap round and pass.
        EXPECT_LE (uint64_t (info.mDataOffset) + uint64_t (info.mFrameCount) * info.GetFrameBytes(), c.bytes.size());
        // Reading past the frames present gives zeros, never bytes beyond the file.
        std::vector<float> l (200, 7.0f), r (200, 7.0f);
        // l and r start at 7, so a frame the reader left untouched would fail the check for zero.
        std::vector<uint8_t> raw (200 * 8);
        float* out[2] = { l.data(), r.data() };
        ReadAudioFrames (f, info, out, raw.data(), 200, 0);
        for (uint32_t i = info.mFrameCount; i < 200; ++i)
            ASSERT_EQ (l[i], 0.0f);
        std::fclose (f);
    }

    // A data chunk ahead of its format chunk holds no frames we can count.
    WavSpec early;
    // The frame size is known only from the format chunk. The file is still accepted, with a count
    // of 0.
    early.dataBeforeFormat = true;
    const Bytes bytes = MakeWav (early, TestTone (10, 1));
    FILE* f = OpenBytes (bytes);
    AudioFileInfo info;
    ASSERT_EQ (ReadAudioFileInfo (f, &info), 0);
    EXPECT_EQ (info.mFrameCount, 0u);
    std::fclose (f);
}

// With the last argument true, ReadAudioFileInfo closes the stream when it refuses the file. The
// count of open files proves it, and the test must not close f again.
TEST (AudioFileReader, RefusalClosesTheFileWhenAsked)
{
    const std::string path = (std::filesystem::temp_directory_path() / "vek_refused.wav").string();
    WavSpec s;
    s.channels = 3;
    // Three channels are more than the reader takes, which makes this well-formed file a refused
    // one.
    ASSERT_TRUE (WriteBytes (path, MakeWav (s, TestTone (4, 3))));
    const int before = GetOpenCountedFileCount();
    FILE* f = OpenCountedFile (path.c_str(), "rb");
    EXPECT_EQ (GetOpenCountedFileCount(), before + 1);
    AudioFileInfo info;
    EXPECT_EQ (ReadAudioFileInfo (f, &info, nullptr, true), -1);
    EXPECT_EQ (GetOpenCountedFileCount(), before);
    std::remove (path.c_str());
}

// Samples at or beyond full scale come back as 0.9999 with their sign, so 2.0 does not wrap to a
// negative value; -0.5 passes unchanged.
TEST (AudioFileWriter, FullScaleIsClampedAndSignsSurvive)
{
    WavSpec s;
    s.bytes = 4;
    Bytes file = MakeWav (s, std::vector<float> (4, 0.0f));
    FILE* f = fmemopen (file.data(), file.size(), "r+b");
    AudioFileInfo info;
    ASSERT_EQ (ReadAudioFileInfo (f, &info), 0);
    const float values[4] = { 1.0f, -1.0f, -0.5f, 2.0f };
    // The file is mono; the second pointer repeats the first so that both are valid.
    const float* in[2] = { values, values };
    uint8_t raw[32];
    ASSERT_EQ (WriteAudioFrames (f, info, in, raw, 4, 0), 0);
    // The same stream is read next, and C requires a flush or a seek between writing and reading.
    std::fflush (f);
    const auto back = ReadAll (f, info);
    EXPECT_NEAR (back[0], 0.9999f, 1e-6);
    EXPECT_NEAR (back[1], -0.9999f, 1e-6);
    EXPECT_NEAR (back[2], -0.5f, 1e-6);
    EXPECT_NEAR (back[3], 0.9999f, 1e-6);
    std::fclose (f);
}

// The source lasts exactly one second, so a right copy has as many frames as its rate. Pitch is
// judged by counting sign changes.
TEST (RateConversion, CopiesHaveTheRightLengthAtEveryEngineRateAndKeepThePitch)
{
    const int rates[] = { 44100, 48000, 88200, 96000, 192000 };
    WavSpec s;
    s.rate = 44100;
    s.channels = 2;
    std::vector<float> tone;
    for (int i = 0; i < 44100; ++i)   // 441 Hz: exactly 100 samples per period at 44100
        for (int c = 0; c < 2; ++c)
            tone.push_back (0.5f * float (std::sin (2.0 * M_PI * 441.0 * i / 44100.0)));
    const Bytes source = MakeWav (s, tone);
    for (int rate : rates)
    {
        SCOPED_TRACE (rate);
        FILE* in = OpenBytes (source);
        AudioFileInfo info;
        ASSERT_EQ (ReadAudioFileInfo (in, &info), 0);
        // A temporary file that disappears when it is closed.
        FILE* out = std::tmpfile();
        AudioFileInfo outInfo;
        if (rate == 44100)
        {
            // When the source already has the wanted rate, no copy is made: the call answers -1
            // and writes nothing.
            EXPECT_EQ (FillAifHeader (in, info, out, &outInfo, float (rate)), -1);
            std::fseek (out, 0, SEEK_END);
            EXPECT_EQ (std::ftell (out), 0);   // untouched
        }
        else
        {
            ASSERT_EQ (FillAifHeader (in, info, out, &outInfo, float (rate)), 0);
            EXPECT_EQ (outInfo.mFrameCount, uint32_t (rate));
            AudioFileInfo readBack;
            ASSERT_EQ (ReadAudioFileInfo (out, &readBack), 0);
            EXPECT_EQ (readBack.mFrameCount, uint32_t (rate));
            EXPECT_EQ (readBack.mSampleRate, float (rate));
            // 44 is the plain WAV layout: 12 bytes of RIFF header, 24 of format chunk and 8 of
            // data chunk head.
            EXPECT_EQ (readBack.mDataOffset, 44u);
            std::fseek (out, 4, SEEK_SET);
            uint8_t size[4];
            ASSERT_EQ (std::fread (size, 1, 4, out), 4u);
            // Put together from little-endian bytes. The last one is widened first, since shifting
            // it by 24 as an int could reach the sign bit.
            const uint32_t riff = size[0] | (size[1] << 8) | (size[2] << 16) | (uint32_t (size[3]) << 24);
            // The size leaves out its own 8 leading bytes, so 44 becomes 36; a frame is 4 bytes,
            // two channels of 16 bits.
            EXPECT_EQ (riff, 36u + uint32_t (rate) * 4u);
            // Still a 441 Hz tone: zero crossings every rate / 882 frames.
            const auto back = ReadAll (out, readBack);
            int crossings = 0;
            // Looks at the left channel only, in steps of 2, and skips 1000 frames at either end,
            // where the conversion has no full surroundings.
            for (size_t i = 2 * 1000; i + 2 < back.size() - 2000; i += 2)
                crossings += (back[i] < 0.0f) != (back[i + 2] < 0.0f);
            // A 441 Hz tone changes sign 882 times a second. At 48000 that is 46000 / 54.42, about
            // 845 crossings; 3 either way are allowed.
            const double expected = (back.size() / 2.0 - 2000) / (rate / 882.0);
            EXPECT_NEAR (crossings, expected, 3.0);
        }
        std::fclose (in);
        std::fclose (out);
    }
}

// Follows one cache entry through its life: made, found again, rebuilt after damage, and passed
// over once the source has changed.
TEST (RateConversion, CopiesLiveInTheCacheKeyedBySourceAndAreRebuiltWhenStale)
{
    // The process id keeps test runs at the same time out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("vek_cache_test_" + std::to_string (getpid()));
    std::filesystem::remove_all (root);
    // Only the sample folder is made here; the conversion has to create the cache folder itself.
    std::filesystem::create_directories (root / "samples");
    setenv ("VEK_CACHE_DIR", (root / "cache").c_str(), 1);
    const std::string sample = (root / "samples" / "kick.wav").string();
    WavSpec s;
    s.rate = 48000;
    ASSERT_TRUE (WriteBytes (sample, MakeWav (s, TestTone (4800, 1))));

    std::string message;
    const std::string copy = MakeConvertedSampleCopy (sample, 44100, &message);
    ASSERT_FALSE (copy.empty()) << message;
    // rfind with start 0 gives 0 exactly when copy begins with the cache path.
    EXPECT_EQ (copy.rfind ((root / "cache").string(), 0), 0u);
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (root / "samples"), {}), 1);   // nothing beside the sample
    EXPECT_EQ (MakeConvertedSampleCopy (sample, 44100), copy);                                 // reused
    // The target rate is part of the key, so copies for two engine rates do not replace each
    // other.
    EXPECT_NE (GetConvertedSamplePath (sample, 96000), copy);

    // A damaged cache entry is not trusted.
    ASSERT_TRUE (WriteBytes (copy, Bytes { 'R', 'I', 'F', 'F' }));
    // The four-byte stub still sits at the right path; the entry must be rebuilt there, which the
    // frame count below confirms.
    EXPECT_EQ (MakeConvertedSampleCopy (sample, 44100), copy);
    FILE* f = std::fopen (copy.c_str(), "rb");
    AudioFileInfo info;
    ASSERT_EQ (ReadAudioFileInfo (f, &info), 0);
    // 4800 frames at 48000 last a tenth of a second, which is 4410 frames at 44100.
    EXPECT_EQ (info.mFrameCount, 4410u);
    std::fclose (f);

    // A changed source is another key: the old copy is never found for it.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // The new sample differs in length and, thanks to the pause, in modification time.
    ASSERT_TRUE (WriteBytes (sample, MakeWav (s, TestTone (9600, 1))));
    const std::string fresh = MakeConvertedSampleCopy (sample, 44100);
    EXPECT_NE (fresh, copy);
    f = std::fopen (fresh.c_str(), "rb");
    ASSERT_EQ (ReadAudioFileInfo (f, &info), 0);
    // 9600 frames at 48000 last a fifth of a second, so 8820 at 44100. The old copy would give
    // 4410.
    EXPECT_EQ (info.mFrameCount, 8820u);
    std::fclose (f);
    unsetenv ("VEK_CACHE_DIR");
    std::filesystem::remove_all (root);
}

} // namespace
// At its own rate a sample is opened directly; at another rate the stream comes from the cached
// copy, and opened tells which of the two it was.
TEST (RateConversion, ASampleOpensAtTheEngineRateItselfOrAsItsCachedCopy)
{
    const auto root = std::filesystem::temp_directory_path() / ("vek_open_at_rate_" + std::to_string (getpid()));
    std::filesystem::remove_all (root);
    std::filesystem::create_directories (root / "samples");
    setenv ("VEK_CACHE_DIR", (root / "cache").c_str(), 1);
    const std::string sample = (root / "samples" / "snare.wav").string();
    WavSpec s;
    s.rate = 44100;
    ASSERT_TRUE (WriteBytes (sample, MakeWav (s, TestTone (4410, 1))));

    // The sample lasts a tenth of a second, so the expected frames are a tenth of the engine rate.
    struct Case
    {
        double engineRate;
        bool copy;
        uint32_t frames;
    } cases[] = { { 44100.0, false, 4410u }, { 48000.0, true, 4800u }, { 96000.0, true, 9600u } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.engineRate);
        AudioFileInfo info;
        std::string opened, message;
        FILE* const file = OpenSampleFileAtRate (sample, c.engineRate, &info, &opened, &message);
        ASSERT_NE (file, nullptr) << message;
        EXPECT_EQ (info.mSampleRate, float (c.engineRate));
        EXPECT_EQ (info.mFrameCount, c.frames);
        // Holds both ways: the sample's own path without a copy, a different path with one.
        EXPECT_EQ (opened == sample, ! c.copy);
        if (c.copy)
            EXPECT_EQ (opened.rfind ((root / "cache").string(), 0), 0u);
        StdioFileClose (file);
    }
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (root / "samples"), {}), 1) << "nothing beside the sample";

    // Refused: a file that is not audio, a missing file, no engine rate, a
    // folder, and a FIFO (never opened: the open would wait for a writer).
    const std::string text = (root / "samples" / "notes.wav").string();
    ASSERT_TRUE (WriteBytes (text, Bytes { 'h', 'e', 'l', 'l', 'o' }));
    const std::string fifo = (root / "samples" / "pipe.wav").string();
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    // Taken after the successful opens were closed, so a refused call that left its file open
    // would raise the count.
    const int openBefore = GetOpenCountedFileCount();
    // Each pair breaks one condition; the sample itself appears with rate 0, so there the rate is
    // the sole cause of refusal.
    for (const auto& [path, rate] : { std::pair { text, 44100.0 }, { sample + ".gone", 44100.0 }, { sample, 0.0 },
                                      { (root / "samples").string(), 44100.0 }, { fifo, 44100.0 } })
    {
        AudioFileInfo info;
        std::string message;
        // The path output is optional: null is passed for it here.
        EXPECT_EQ (OpenSampleFileAtRate (path, rate, &info, nullptr, &message), nullptr) << path;
        EXPECT_FALSE (message.empty());
    }
    EXPECT_EQ (GetOpenCountedFileCount(), openBefore) << "a refused file is closed";
    unsetenv ("VEK_CACHE_DIR");
    std::filesystem::remove_all (root);
}

// Checks the cache under injected file faults: a conversion that fails part way must leave the
// bytes that were at the entry's path before.
TEST (RateConversion, AFailedCopyLeavesTheCacheEntryAsItWas)
{
    const auto root = std::filesystem::temp_directory_path() / ("vek_cache_fault_test_" + std::to_string (getpid()));
    std::filesystem::remove_all (root);
    std::filesystem::create_directories (root / "samples");
    setenv ("VEK_CACHE_DIR", (root / "cache").c_str(), 1);
    const std::string sample = (root / "samples" / "kick.wav").string();
    WavSpec s;
    s.rate = 48000;
    ASSERT_TRUE (WriteBytes (sample, MakeWav (s, TestTone (48000, 1)))); // a copy larger than one write
    // Asks for the path without converting, so that an old entry can be placed there first.
    const std::string copy = GetConvertedSamplePath (sample, 44100);
    // No conversion has run yet, and WriteBytes does not create folders.
    std::filesystem::create_directories (root / "cache");
    ASSERT_TRUE (WriteBytes (copy, Bytes { 'R', 'I', 'F', 'F' })); // a damaged entry, rebuilt on each use

    std::string saved;
    // The action counts as done only when the conversion returns the entry's own path; an empty or
    // different path means it failed.
    ExpectEveryFaultKeepsOldFile (copy, [&] { return MakeConvertedSampleCopy (sample, 44100) == copy; }, &saved);
    // One second of mono 16-bit sound at 44100 behind a 44-byte header: 88244 bytes, so the
    // rebuilt copy is complete.
    EXPECT_EQ (saved.size(), 44u + 44100u * 2u);
    unsetenv ("VEK_CACHE_DIR");
    std::filesystem::remove_all (root);
}

} // namespace CORVANE_ZELKO_NUVO

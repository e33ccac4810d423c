#include <gtest/gtest.h>
#include "engine/modules/dsp/sample_reader.h"
#include "core/stream_server.h"
#include "core/audio_file_fixture.h"
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace test;

struct NullListener : StreamingService::Listener
{
    void SampleObjectLoaded (int) override {}
    void SampleObjectSwapped (int) override {}
    void SampleObjectReleased (int) override {}
};

// A sample instrument in memory, laid out as the program's runtime records.
struct Instrument
{
    std::vector<uint8_t> groups = std::vector<uint8_t> (8 * 192, 0);
    std::vector<uint8_t> zones = std::vector<uint8_t> (64 * 144, 0);
    std::vector<uint8_t> samples = std::vector<uint8_t> (1024 * 72, 0);
    SampleInstrumentView view;

    explicit Instrument (uint16_t inUid)
    {
        view.mGroups = groups.data();
        view.mZones = zones.data();
        view.mSamples = samples.data();
        for (int s = 0; s < 1024; ++s)
        {
            uint8_t* body = samples.data() + s * 72 + 24;
            std::memcpy (body, &inUid, 2);
            const float root = 60.0f, gain = 1.0f;
            std::memcpy (body + 4, &root, 4);
            std::memcpy (body + 40, &gain, 4);
        }
        for (int g = 0; g < 8; ++g)
            std::memset (Group (g) + 40, 0xFF, 128);   // lists no zone
        for (int z = 0; z < 64; ++z)
        {
            uint8_t* zone = Zone (z);
            zone[1] = 0;   // answers nothing until set
            std::memset (zone + 44, 0xFF, 72);
            const int32_t last = -1;
            std::memcpy (zones.data() + z * 144 + 140, &last, 4);
        }
    }
    uint8_t* Zone (int z) { return zones.data() + z * 144 + 24; }
    uint8_t* Group (int g) { return groups.data() + g * 192 + 24; }
    void SetGroupEntry (int g, int slot, int16_t v) { std::memcpy (Group (g) + 40 + 2 * slot, &v, 2); }
    void SetLayer (int z, int i, int16_t v) { std::memcpy (Zone (z) + 44 + 2 * i, &v, 2); }
    // Zone z in group g's list after the zones listed already.
    void List (int g, int z)
    {
        int slot = 0;
        while (slot < 64 && Load<int16_t> (Group (g) + 40 + 2 * slot) >= 0)
            ++slot;
        SetGroupEntry (g, slot, int16_t (z));
    }
    template <typename T>
    static T Load (const uint8_t* inAt) { T v; std::memcpy (&v, inAt, sizeof v); return v; }
    void Answer (int z, int mode, int layers, int group = 0)
    {
        List (group, z);
        uint8_t* zone = Zone (z);
        zone[0] = 0; zone[1] = 127; zone[2] = 0; zone[3] = 127; zone[4] = uint8_t (mode);
        for (int i = 0; i < layers; ++i)
            SetLayer (z, i, int16_t (z * 36 + i));
    }
    int SampleIndex (const uint8_t* body) const { return int ((body - 24 - samples.data()) / 72); }
};

class SampleReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StreamingService_CreateServer();
        client = StreamingService_RegisterClient (&listener);
        path = (std::filesystem::temp_directory_path() / ("vek_reader_" + std::to_string (getpid()) + ".wav")).string();
        for (int i = 0; i < 4000; ++i)
            tone.push_back (0.5f * std::sin (0.05f * float (i)));
        WavSpec s;
        s.tag = 3;
        s.bytes = 4;
        WriteBytes (path, MakeWav (s, tone));
        FILE* f = OpenCountedFile (path.c_str(), "rb");
        AudioFileInfo info;
        ReadAudioFileInfo (f, &info);
        uid = uint16_t (StreamingService_CreateSampleObject (client, f, StreamRegion(), info));
        ASSERT_TRUE (StreamingService_WaitIdle (5000));
    }
    void TearDown() override
    {
        StreamingService_UnregisterClient (client);
        StreamingService_DestroyServer();
        std::remove (path.c_str());
    }

    // Sample indexes the lookup opens for one note (streams closed again).
    // inGroup -1: every group, as the player asks.
    std::vector<int> Lookup (Instrument& inInstrument, int inVelocity, int inCapacity = 8, int inGroup = 0, int inKey = 60)
    {
        int32_t handles[8];
        const uint8_t* bodies[8];
        const int n = inGroup >= 0
                          ? SelectZoneSamples (client, inGroup, inKey, inVelocity, inInstrument.view, inCapacity, handles, bodies, &random)
                          : SelectInstrumentSamples (client, inKey, inVelocity, inInstrument.view, inCapacity, handles, bodies, &random);
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            out.push_back (inInstrument.SampleIndex (bodies[i]));
        SamplePlayer_CloseStreams (client, n, handles);
        return out;
    }

    NullListener listener;
    int client = -1;
    uint16_t uid = 0;
    uint32_t random = 1;
    std::string path;
    std::vector<float> tone;
};

TEST_F (SampleReaderTest, LayerModesPickTheirLayers)
{
    Instrument robin (uid);
    robin.Answer (0, 1, 2);
    std::vector<int> picks;
    for (int i = 0; i < 4; ++i)
        picks.push_back (Lookup (robin, 100).at (0));
    EXPECT_EQ (picks, (std::vector<int> { 0, 1, 0, 1 }));

    Instrument split (uid);
    split.Answer (0, 3, 3);
    split.Zone (0)[8] = 40;
    split.Zone (0)[9] = 90;
    EXPECT_EQ (Lookup (split, 39), std::vector<int> { 0 });
    EXPECT_EQ (Lookup (split, 40), std::vector<int> { 1 });
    EXPECT_EQ (Lookup (split, 89), std::vector<int> { 1 });
    EXPECT_EQ (Lookup (split, 90), std::vector<int> { 2 });

    Instrument all (uid);
    all.Answer (0, 2, 12);
    EXPECT_EQ (Lookup (all, 64).size(), 8u);

    // Random: our own generator, every layer reachable, nothing else.
    Instrument dice (uid);
    dice.Answer (0, 0, 3);
    std::set<int> seen;
    for (int i = 0; i < 60; ++i)
        seen.insert (Lookup (dice, 64).at (0));
    EXPECT_EQ (seen, (std::set<int> { 0, 1, 2 }));
}

TEST_F (SampleReaderTest, ZonesAndGridsStayInsideTheirTables)
{
    // Zones are found through the group's list, in its order.
    Instrument two (uid);
    two.Answer (2, 1, 1);
    two.Answer (0, 1, 1);
    EXPECT_EQ (Lookup (two, 64), (std::vector<int> { 72, 0 }));
    two.SetGroupEntry (0, 0, 0);
    two.SetGroupEntry (0, 1, -1);   // zone 2 of two taken out of the list: zone 0 alone
    EXPECT_EQ (Lookup (two, 64), std::vector<int> { 0 });
    two.SetGroupEntry (0, 0, 2);    // zone 0 taken out, the list closed up: zone 2 still sounds
    EXPECT_EQ (Lookup (two, 64), std::vector<int> { 72 });
    two.Answer (3, 1, 1);
    two.SetGroupEntry (0, 1, -1);
    two.SetGroupEntry (0, 2, 3);    // listed after the end of the list: not looked at
    EXPECT_EQ (Lookup (two, 64), std::vector<int> { 72 });
    two.SetGroupEntry (0, 1, 64);   // an entry past the zone table is passed over
    EXPECT_EQ (Lookup (two, 64), (std::vector<int> { 72, 108 }));
    two.SetGroupEntry (0, 1, -1);
    two.Zone (2)[1] = 59;           // a zone that does not answer is passed over, the list goes on
    two.SetGroupEntry (0, 1, 3);
    two.SetGroupEntry (0, 2, -1);
    EXPECT_EQ (Lookup (two, 64), std::vector<int> { 108 });
    // A zone a damaged file lists twice, or in two groups, sounds once.
    two.SetGroupEntry (0, 2, 3);
    two.SetGroupEntry (5, 0, 3);
    EXPECT_EQ (Lookup (two, 64, 8, -1), std::vector<int> { 108 });

    Instrument grid (uid);
    grid.Answer (0, 5, 36);
    grid.Zone (0)[5] = 4;   // X
    grid.Zone (0)[6] = 1;   // Y
    grid.Zone (0)[7] = 1;   // V
    const float one = 1.0f;
    std::memcpy (grid.Group (0), &one, 4);
    EXPECT_EQ (Lookup (grid, 64), std::vector<int> { 3 });   // x = 3, index 3 x 1 + 0 + 0
    grid.Zone (0)[5] = 255;
    grid.Zone (0)[6] = 255;
    EXPECT_TRUE (Lookup (grid, 64).empty());                  // a cell past the 36 layers opens nothing
}

TEST_F (SampleReaderTest, EveryGroupsZonesAnswerTheirKeysAndVelocities)
{
    // Group 0 holds the soft layer of the low keys, group 1 the loud one and
    // group 2 the high keys; zone numbers need not follow the groups.
    Instrument kit (uid);
    kit.Answer (5, 1, 1, 0);
    kit.Answer (1, 1, 1, 1);
    kit.Answer (9, 1, 1, 2);
    kit.Zone (5)[1] = 59; kit.Zone (5)[3] = 63;
    kit.Zone (1)[1] = 59; kit.Zone (1)[2] = 64;
    kit.Zone (9)[0] = 60;
    const std::pair<int, int> notes[] = { { 40, 10 }, { 59, 63 }, { 59, 64 }, { 40, 127 }, { 60, 10 }, { 127, 127 } };
    const std::vector<int> expected[] = { { 180 }, { 180 }, { 36 }, { 36 }, { 324 }, { 324 } };
    for (size_t i = 0; i < std::size (notes); ++i)
        EXPECT_EQ (Lookup (kit, notes[i].second, 8, -1, notes[i].first), expected[i])
            << "key " << notes[i].first << " velocity " << notes[i].second;
    EXPECT_TRUE (Lookup (kit, 127, 8, 0, 40).empty()) << "one group's lookup keeps to that group";
    EXPECT_EQ (Lookup (kit, 127, 8, 1, 40), std::vector<int> { 36 });

    // Answering zones of several groups all sound, group 0 first, up to the capacity.
    Instrument layered (uid);
    layered.Answer (0, 2, 6, 0);
    layered.Answer (1, 2, 6, 3);
    EXPECT_EQ (Lookup (layered, 100, 8, -1), (std::vector<int> { 0, 1, 2, 3, 4, 5, 36, 37 }));
    EXPECT_EQ (Lookup (layered, 100, 3, -1), (std::vector<int> { 0, 1, 2 }));

    // The grid reads its own group's position.
    Instrument grid (uid);
    grid.Answer (4, 5, 4, 6);
    grid.Zone (4)[5] = 4; grid.Zone (4)[6] = 1; grid.Zone (4)[7] = 1;
    const float half = 0.5f;
    std::memcpy (grid.Group (6), &half, 4);
    EXPECT_EQ (Lookup (grid, 64, 8, -1), std::vector<int> { 4 * 36 + 2 });
}

TEST_F (SampleReaderTest, AReaderPlaysTheStreamAtItsPitch)
{
    Instrument instrument (uid);
    const uint8_t* sample = instrument.samples.data() + 24;
    float left[131], right[131];
    auto render = [&] (float key, float tune, std::vector<float>& outL, std::vector<float>& outR, int blocks, int* consumed = nullptr) {
        const int32_t handle = StreamingService_OpenStream (client, uid);
        SampleReader reader;
        SampleReader_Init (&reader);
        reader.mLeft = left;
        reader.mRight = right;
        std::memset (left, 0, sizeof (left));
        std::memset (right, 0, sizeof (right));
        for (int b = 0; b < blocks; ++b)
        {
            float l[32], r[32];
            uint8_t refill = 0;
            const int heldBefore = reader.mHeld;
            SampleReader_Render (&reader, l, r, client, handle, sample, key, tune, 0.0f, b == 0, &refill);
            if (consumed != nullptr && b == 1)
                *consumed = 131 - reader.mHeld + 0 * heldBefore;
            outL.insert (outL.end(), l, l + 32);
            outR.insert (outR.end(), r, r + 32);
        }
        StreamingService_CloseStream (client, handle & 0xFFFF);
    };
    std::vector<float> l, r;
    render (60.0f, 0.0f, l, r, 20);
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_NEAR (l[i], tone[i], 1e-5f) << i;   // at the root key the stream itself
        ASSERT_EQ (l[i], r[i]);                     // mono: both sides alike
    }
    int consumed = 0;
    std::vector<float> up, upR;
    render (60.0f, 30.0f, up, upR, 4, &consumed);
    EXPECT_EQ (consumed, 128);                       // +30 plays at +24: 4 frames per output frame
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (up[size_t (i)], tone[size_t (4 * i)], 2e-3f) << i;

    // Fixed pitch ignores the key.
    instrument.samples[24 + 8] = 1;
    std::vector<float> a, aR, b, bR;
    render (36.0f, 0.0f, a, aR, 6);
    render (84.0f, 0.0f, b, bR, 6);
    EXPECT_EQ (a, b);
}

// A reader keeps the ratio of its last pitch: block by block over pitches
// that hold, move (by the key, the tune and the modulation), come back and
// cross between +0 and -0, it plays as a twin that looks every ratio up
// afresh.
TEST_F (SampleReaderTest, AReaderKeepsItsRatioOnlyWhileItsPitchHolds)
{
    Instrument instrument (uid);
    const uint8_t* sample = instrument.samples.data() + 24;
    struct Pitch
    {
        float key, tune, mod;
    };
    const Pitch pitches[] = { { 60, 0, 0 }, { 60, 0, 0 }, { 67, 0, 0 }, { 67, 0, 0 }, { 67, 0.5f, 0 },
                              { 67, 0.5f, 0.1f }, { 60, 0, 0 }, { 60, -0.0f, -0.0f }, { 61, -1, 0 },
                              { 48, 0, 0 }, { 48, 0, 0 }, { 72, 3, -0.25f }, { 60, 0, 0 } };
    float memoLeft[131] = {}, memoRight[131] = {}, plainLeft[131] = {}, plainRight[131] = {};
    SampleReader memo, plain;
    SampleReader_Init (&memo);
    SampleReader_Init (&plain);
    memo.mLeft = memoLeft;
    memo.mRight = memoRight;
    plain.mLeft = plainLeft;
    plain.mRight = plainRight;
    const int32_t memoHandle = StreamingService_OpenStream (client, uid);
    const int32_t plainHandle = StreamingService_OpenStream (client, uid);
    int block = 0;
    for (const Pitch& p : pitches)
    {
        float ml[32], mr[32], pl[32], pr[32];
        uint8_t refill = 0;
        plain.mRatioPitch = std::nanf ("");
        SampleReader_Render (&memo, ml, mr, client, memoHandle, sample, p.key, p.tune, p.mod, block == 0, &refill);
        SampleReader_Render (&plain, pl, pr, client, plainHandle, sample, p.key, p.tune, p.mod, block == 0, &refill);
        ASSERT_EQ (std::memcmp (ml, pl, sizeof (ml)), 0) << "block " << block;
        ASSERT_EQ (std::memcmp (mr, pr, sizeof (mr)), 0) << "block " << block;
        ASSERT_EQ (memo.mHeld, plain.mHeld) << "block " << block;
        ASSERT_EQ (memo.mFrac, plain.mFrac) << "block " << block;
        ++block;
    }
    StreamingService_CloseStream (client, memoHandle & 0xFFFF);
    StreamingService_CloseStream (client, plainHandle & 0xFFFF);
}

// Every frame, the position a reader keeps and the frames it consumes match
// the plain per-frame interpolation bit for bit: over a window of only zeros
// (past the end of its sample, where the arithmetic is skipped) with signed
// zeros and a negative gain, with a last non-zero value just inside or just
// past reach, and over dense windows at several speeds; at unit speed from
// a whole frame (the copy that skips the arithmetic) also with signed zeros,
// subnormals, and values at and past the size where the polynomial stops
// being finite, infinite and NaN, where the full form must take over.
TEST (SampleReaderInterpolation, SilentWindowMatchesThePlainForm)
{
    struct Case
    {
        const char* name;
        float ratio;
        float frac;
        int nonZeroAt;   // -1: none; -2: every value random
        bool negativeZeros;
        float gain;
        float value = 0.25f; // the one value at nonZeroAt
    };
    const Case cases[] = {
        { "all +0, unity", 1.0f, 0.0f, -1, false, 0.8f },
        { "signed zeros, negative gain", 0.37f, 0.61f, -1, true, -1.3f },
        { "last value in reach", 1.0f, 0.25f, 34, false, 1.0f },
        { "value past reach", 1.0f, 0.25f, 35, true, 1.0f },
        { "fast reader, last value in reach", 0.25f, 0.9f, 127, false, 0.5f },
        { "subnormal in reach", 2.0f, 0.0f, 10, false, 1.0f },
        { "dense, slower", 1.37f, 0.1f, -2, false, 0.7f },
        { "dense, fastest", 0.25f, 0.99f, -2, false, -2.0f },
        { "dense, slowest", 4.0f, 0.5f, -2, false, 1.0f },
        { "unit speed, dense", 1.0f, 0.0f, -2, false, 0.9f },
        { "unit speed, signed zeros and one value", 1.0f, 0.0f, 17, true, -1.1f },
        { "unit speed, subnormal", 1.0f, 0.0f, 3, true, 1.0f, 1e-41f },
        { "unit speed, tiny under the guard", 1.0f, 0.0f, 1, false, 1.0f, 3e-32f },
        { "unit speed, tiny negative at the least plain gain", 1.0f, 0.0f, 1, true, 0x1p-16f, -3e-32f },
        { "tiny negative at the least plain gain", 0.37f, 0.3f, 2, true, 0x1p-16f, -1e-31f },
        { "unit speed, just under 2^100", 1.0f, 0.0f, 34, false, 1.0f, 0x1.fffffep99f },
        { "unit speed, 2^100", 1.0f, 0.0f, 34, false, 1.0f, 0x1p100f },
        { "unit speed, past the polynomial's range", 1.0f, 0.0f, 20, false, 1.0f, 3e38f },
        { "unit speed, infinite", 1.0f, 0.0f, 9, false, 1.0f, INFINITY },
        { "unit speed, NaN", 1.0f, 0.0f, 33, false, 1.0f, NAN },
        { "unit speed, last value in reach", 1.0f, 0.0f, 34, false, 1.0f },
        { "unit speed, value past reach", 1.0f, 0.0f, 35, true, 1.0f },
        { "unit speed, half a frame on", 1.0f, 0.5f, -2, false, 1.0f },
    };
    // Bit for bit, except that any NaN equals any other.
    auto same = [] (const float* inA, const float* inB, int inCount) {
        for (int i = 0; i < inCount; ++i)
            if (std::memcmp (inA + i, inB + i, sizeof (float)) != 0 && ! (std::isnan (inA[i]) && std::isnan (inB[i])))
                return false;
        return true;
    };
    uint32_t seed = 12345;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        float left[131], right[131];
        for (int i = 0; i < 131; ++i)
        {
            left[i] = c.negativeZeros && i % 3 == 0 ? -0.0f : 0.0f;
            right[i] = c.negativeZeros && i % 2 == 0 ? -0.0f : 0.0f;
        }
        if (c.nonZeroAt == -2)
            for (int i = 0; i < 131; ++i)
            {
                seed = seed * 196314165u + 907633515u;
                left[i] = float (int32_t (seed)) * 0x1p-31f;
                right[i] = float (int32_t (seed * 7u + 3u)) * 0x1p-33f;
            }
        if (c.nonZeroAt >= 0)
            right[c.nonZeroAt] = std::strcmp (c.name, "subnormal in reach") == 0 ? 1e-41f : c.value;
        if (c.nonZeroAt >= 0 && c.nonZeroAt < 3 && c.value != 0.25f)
            left[c.nonZeroAt + 1] = c.value;

        const float step = 1.0f / c.ratio;
        float position = c.frac;
        float expectedLeft[32], expectedRight[32];
        for (int j = 0; j < 32; ++j)
        {
            const int i = std::min (int (position), 131 - 4);
            const float t = position - float (i);
            expectedLeft[j] = c.gain * SampleInterpolate (t, left[i], left[i + 1], left[i + 2], left[i + 3]);
            expectedRight[j] = c.gain * SampleInterpolate (t, right[i], right[i + 1], right[i + 2], right[i + 3]);
            position += step;
        }
        const int expectedUsed = std::min (int (position), 131 - 3);
        const float expectedFrac = position - std::floor (position);

        SampleReader stereo;
        SampleReader_Init (&stereo);
        stereo.mLeft = left;
        stereo.mRight = right;
        stereo.mFrac = c.frac;
        float outLeft[32], outRight[32];
        EXPECT_EQ (SampleReader_InterpolateStereo (&stereo, c.ratio, outLeft, outRight, c.gain), expectedUsed);
        EXPECT_EQ (std::memcmp (&stereo.mFrac, &expectedFrac, sizeof (float)), 0);
        EXPECT_TRUE (same (outLeft, expectedLeft, 32));
        EXPECT_TRUE (same (outRight, expectedRight, 32));

        SampleReader mono = stereo;
        mono.mLeft = right;
        mono.mFrac = c.frac;
        float outMono[32];
        EXPECT_EQ (SampleReader_InterpolateMono (&mono, c.ratio, outMono, c.gain), expectedUsed);
        EXPECT_TRUE (same (outMono, expectedRight, 32));

        // A gain that says its frames are plain: +0 plus each is the frame
        // itself (the player writes its first stream without the sum).
        if (SampleReader_GainGivesPlainFrames (c.gain))
            for (const float* out : { outLeft, outRight, outMono })
                for (int j = 0; j < 32; ++j)
                {
                    const float sum = 0.0f + out[j];
                    ASSERT_TRUE (same (&sum, out + j, 1)) << j;
                    ASSERT_FALSE (std::signbit (out[j]) && out[j] == 0.0f) << j;
                }
    }
    // Below 2^-16, at zero and for a negative gain a frame may be -0 or
    // subnormal.
    for (float gain : { 0x1p-17f, 0.0f, -0.0f, -1.0f })
        EXPECT_FALSE (SampleReader_GainGivesPlainFrames (gain)) << gain;
    EXPECT_TRUE (SampleReader_GainGivesPlainFrames (0x1p-16f));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

// The song as the engine plays it after edits on the song page: the order
// of the bars in the chain is heard in the rendered sound.

#include "song_page_fixture.h"

#include <set>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Pattern A1 plays the bass drum once a bar, A2 on every quarter note: the
// order of the bars in the song is heard in the gaps between the hits.
struct SongSound : SongPage
{
    // What the page marked while the song played.
    std::set<int> barsMarkedPlaying, patternsLit;
    bool pulseSeen = false;

    void MakePattern (int inPattern, std::initializer_list<int> inSteps)
    {
        MakeResidentForWrite (Store(), 0, inPattern);
        for (int step = 0; step < kPatternStepCount; ++step)
            for (int track = 0; track < kPatternTrackCount; ++track)
                SetStepVelocity (Store(), 0, inPattern, step, track, 0);
        for (int step : inSteps)
            SetStepVelocity (Store(), 0, inPattern, step, 0, 100);
        SetPatternLength (Store(), 0, inPattern, 16);
    }
    // Hit times (s) of the song played from its first bar for inSeconds.
    std::vector<double> PlaySong (double inSeconds)
    {
        // The song starts from its first bar's pattern, the current one.
        Set (3147, 0.0f);
        Set (3144, 0.0f);
        Set (3133, static_cast<float> (Song()[0] / 16));
        Set (3134, static_cast<float> (Song()[0] % 16));
        RunFor (20);
        Set (3145, 0.0f);
        Set (3144, 1.0f);
        Pump (5);
        Set (3147, 1.0f);
        Pump (5);
        std::vector<double> hits;
        constexpr int kFrame = 256;
        double previous = 0.0, sum = 0.0, lastHit = -1.0;
        int inFrame = 0;
        const int blocks = static_cast<int> (inSeconds * 44100.0 / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            Render();
            for (int i = 0; i < kBlock; ++i)
            {
                const double sample = buffer.getSample (0, i) + buffer.getSample (1, i);
                sum += sample * sample;
                if (++inFrame < kFrame)
                    continue;
                const double time = (b * kBlock + i) / 44100.0;
                if (sum > 1.0e-3 && sum > 6.0 * previous && time - lastHit > 0.08)
                {
                    hits.push_back (time);
                    lastHit = time;
                }
                previous = sum;
                sum = 0.0;
                inFrame = 0;
            }
            if (b % 64 == 0)
            {
                Pump (1);
                for (int bar = 0; bar < 2; ++bar)
                    if (Chain().GetCell (bar).IsPlaying())
                        barsMarkedPlaying.insert (bar);
                pulseSeen = pulseSeen || View().GetPulseLevel() > 0.0f;
                for (int p = 0; p < 2; ++p)
                    if (View().GetSelector().GetPatternButton (p).playing)
                        patternsLit.insert (p);
            }

        }
        Set (3147, 0.0f);
        Set (3144, 0.0f);
        RunFor (30);
        return hits;
    }
    // The first gap between hits, in quarter notes of the lone A1 hit's bar.
    static std::vector<double> Gaps (const std::vector<double>& inHits)
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < inHits.size(); ++i)
            gaps.push_back (inHits[i] - inHits[i - 1]);
        return gaps;
    }
};

TEST_F (SongSound, TheSongPlaysItsBarsInTheOrderTheChainShows)
{
    OpenSong();
    MakePattern (0, { 0 });
    MakePattern (1, { 0, 4, 8, 12 });
    SetSong ({ 0 });
    // The user builds "A2 A1": A2 dropped before A1.
    DropPattern (0, 1, Left (0));
    ASSERT_EQ (Song(), (std::vector<int> { 1, 0 }));
    const auto first = Gaps (PlaySong (4.5));
    ASSERT_GE (first.size(), 4u);
    // Three quarter-note gaps, then the whole A1 bar before the next hit.
    const double quarter = first[0];
    EXPECT_NEAR (first[1], quarter, quarter * 0.1);
    EXPECT_NEAR (first[2], quarter, quarter * 0.1);
    EXPECT_NEAR (first[3], quarter, quarter * 0.1) << "A2's last hit to A1's";
    if (first.size() > 4)
        EXPECT_NEAR (first[4], 4.0 * quarter, quarter * 0.2) << "A1 plays once in its bar";
    // The page followed: both bars marked in turn, their patterns lit on the ring.
    EXPECT_EQ (barsMarkedPlaying, (std::set<int> { 0, 1 }));
    EXPECT_EQ (patternsLit, (std::set<int> { 0, 1 }));
    EXPECT_TRUE (pulseSeen) << "the tempo pulse beats with the pattern lights";

    // The first bar dragged after the second: now "A1 A2", heard as a long
    // gap first.
    Select (1, 1);
    Drag (Centre (1), Left (0));
    ASSERT_EQ (Song(), (std::vector<int> { 0, 1 }));
    const auto second = Gaps (PlaySong (4.5));
    ASSERT_GE (second.size(), 2u);
    EXPECT_NEAR (second[0], 4.0 * quarter, quarter * 0.2) << "A1's lone hit, then A2";
    EXPECT_NEAR (second[1], quarter, quarter * 0.1);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

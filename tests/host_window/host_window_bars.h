#pragma once
// One bar of the song as the host's transport plays it, and how two such
// bars differ at a sixteenth: the way a host-window test hears an edit.
//
// Thread contract: the test's thread, as the rest of the harness.

#include "host_window/host_window.h"

#include <cmath>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

constexpr int kBarRate = 44100;
constexpr double kBarTempo = 120.0;
constexpr int kBarFrames = kBarRate * 2; // four beats at 120 BPM
constexpr int kSixteenthFrames = kBarFrames / 16;

// One bar from the song's start; the transport stopped and the tails rung
// out first, so that two bars of the same pattern sound the same.
inline std::vector<float> RenderBarFromSongStart (HostWindow& inHost)
{
    auto transport = inHost.Plugin().GetTransport();
    transport.playing = false;
    transport.tempo = kBarTempo;
    inHost.Plugin().SetTransport (transport);
    inHost.Render (kBarRate * 2);
    transport.playing = true;
    transport.samplePosition = 0.0;
    inHost.Plugin().SetTransport (transport);
    auto bar = inHost.Render (kBarFrames);
    transport.playing = false;
    inHost.Plugin().SetTransport (transport);
    inHost.Render (256);
    return bar;
}

// RMS of the difference of two bars in the first half of one sixteenth.
inline double DifferenceAtStep (const std::vector<float>& inA, const std::vector<float>& inB, int inStep)
{
    double sum = 0.0;
    const int from = inStep * kSixteenthFrames, to = from + kSixteenthFrames / 2;
    for (int i = 2 * from; i < 2 * to; ++i)
    {
        const double d = double (inA[size_t (i)]) - double (inB[size_t (i)]);
        sum += d * d;
    }
    return std::sqrt (sum / double (2 * (to - from)));
}

inline double LevelAtStep (const std::vector<float>& inBar, int inStep)
{
    return DifferenceAtStep (inBar, std::vector<float> (inBar.size(), 0.0f), inStep);
}

} // namespace CORVANE_ZELKO_NUVO::test

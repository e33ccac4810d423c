#include "cover_art.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace CORVANE_ZELKO_NUVO::factory {

namespace {

constexpr int kSize = 256;

// A stable hue per text (the hash of its characters), so a style keeps its
// colour from run to run and styles differ from one another.
float HueOf (const juce::String& inText)
{
    uint32_t hash = 2166136261u;
    for (auto c : inText)
        hash = (hash ^ static_cast<uint32_t> (c)) * 16777619u;
    return static_cast<float> (hash % 360u) / 360.0f;
}

} // namespace

juce::MemoryBlock DrawProjectCover (const juce::String& inStyle, const juce::String& inName, const std::vector<CoverStep>& inSteps)
{
    juce::Image image (juce::Image::RGB, kSize, kSize, true);
    {
        juce::Graphics g (image);
        const float hue = HueOf (inStyle);
        const juce::Colour deep = juce::Colour::fromHSV (hue, 0.75f, 0.30f, 1.0f);
        const juce::Colour light = juce::Colour::fromHSV (hue, 0.55f, 0.85f, 1.0f);
        const juce::Colour accent = juce::Colour::fromHSV (std::fmod (hue + 0.08f + HueOf (inName) * 0.1f, 1.0f), 0.8f, 1.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient (light, 0.0f, 0.0f, deep, static_cast<float> (kSize), static_cast<float> (kSize), false));
        g.fillAll();

        // Rings round the centre, as a speaker's cone.
        const juce::Point<float> centre (kSize * 0.5f, kSize * 0.42f);
        for (int ring = 0; ring < 5; ++ring)
        {
            const float r = 30.0f + 18.0f * static_cast<float> (ring);
            g.setColour (juce::Colours::white.withAlpha (0.10f + 0.04f * static_cast<float> (4 - ring)));
            g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 3.0f);
        }
        g.setColour (accent.withAlpha (0.9f));
        g.fillEllipse (centre.x - 18.0f, centre.y - 18.0f, 36.0f, 36.0f);

        // The first pattern as a step grid along the bottom: one row per
        // track that plays, one cell per step, brighter for a harder hit.
        std::vector<int> tracks;
        for (const auto& step : inSteps)
            if (std::find (tracks.begin(), tracks.end(), step.track) == tracks.end())
                tracks.push_back (step.track);
        std::sort (tracks.begin(), tracks.end());
        const int rows = juce::jmax (1, static_cast<int> (tracks.size()));
        const float cell = 14.0f, gap = 1.5f, left = (kSize - 16.0f * cell) * 0.5f;
        const float top = kSize - 12.0f - static_cast<float> (rows) * cell;
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRoundedRectangle (left - 4.0f, top - 4.0f, 16.0f * cell + 8.0f, static_cast<float> (rows) * cell + 8.0f, 4.0f);
        for (int row = 0; row < rows; ++row)
            for (int s = 0; s < 16; ++s)
            {
                g.setColour (juce::Colours::white.withAlpha (0.08f));
                g.fillRoundedRectangle (left + s * cell + gap, top + row * cell + gap, cell - 2 * gap, cell - 2 * gap, 2.0f);
            }
        for (const auto& step : inSteps)
        {
            const int row = static_cast<int> (std::find (tracks.begin(), tracks.end(), step.track) - tracks.begin());
            if (step.step < 0 || step.step > 15)
                continue;
            const float alpha = 0.35f + 0.65f * juce::jlimit (0.0f, 1.0f, static_cast<float> (step.velocity) / 127.0f);
            g.setColour ((row % 2 == 0 ? accent : juce::Colours::white).withAlpha (alpha));
            g.fillRoundedRectangle (left + step.step * cell + gap, top + row * cell + gap, cell - 2 * gap, cell - 2 * gap, 2.0f);
        }
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out))
        return {};
    return out.getMemoryBlock();
}

} // namespace CORVANE_ZELKO_NUVO::factory

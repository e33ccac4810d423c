#pragma once
// A factory project's cover: drawn here from the project's own style name
// and its first pattern's steps (no font, no file of anyone else), so every
// run writes the same PNG bytes.

#include <juce_core/juce_core.h>

#include <vector>

namespace CORVANE_ZELKO_NUVO::factory {

struct CoverStep
{
    int track;   // 0-15
    int step;    // 0-15
    int velocity;
};

// PNG bytes of a 256 x 256 cover; empty when encoding failed.
juce::MemoryBlock DrawProjectCover (const juce::String& inStyle, const juce::String& inName, const std::vector<CoverStep>& inSteps);

} // namespace CORVANE_ZELKO_NUVO::factory

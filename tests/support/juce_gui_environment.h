#pragma once
// JUCE's GUI library once per test process (message manager, timers).

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO::test {

class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { mInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { mInitialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mInitialiser;
};

} // namespace CORVANE_ZELKO_NUVO::test

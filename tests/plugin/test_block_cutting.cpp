// Host blocks of any size are cut into 32-frame kernel blocks; the output and
// what the kernel receives do not depend on the host's block size.

#include "plugin_test_support.h"
#include "test_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kChannels = 34;

struct TimedPressure
{
    int position;   // absolute frame
    int value;
};

struct Rendered
{
    std::vector<std::vector<float>> channels;
    std::vector<AudibleTestKernel::Arrival> arrivals;
    std::vector<int> activeSensingCalls;   // call indices that carried 0xFE
    int eventsLeftInBuffer = 0;
};

// Renders inTotal frames in host blocks of inBlock frames; events are placed
// in the host call that holds their absolute position.
Rendered Render (int inBlock, int inTotal, const std::vector<TimedPressure>& inEvents)
{
    std::unique_ptr<AudibleTestProcessor> processor (AudibleTestProcessor::Make());
    processor->prepareToPlay (44100.0, inBlock);

    Rendered result;
    result.channels.assign (kChannels, std::vector<float> (static_cast<size_t> (inTotal), 0.0f));
    juce::AudioBuffer<float> buffer (kChannels, inBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    int call = 0;
    for (int start = 0; start < inTotal; start += inBlock, ++call)
    {
        const int n = std::min (inBlock, inTotal - start);
        buffer.setSize (kChannels, n, false, false, true);
        buffer.clear();
        midi.clear();
        for (const auto& e : inEvents)
            if (e.position >= start && e.position < start + n)
                midi.addEvent (juce::MidiMessage::channelPressureChange (1, e.value), e.position - start);

        processor->processBlock (buffer, midi);

        for (const auto meta : midi)
        {
            if (meta.numBytes == 1 && meta.data[0] == 0xFE && meta.samplePosition == 0)
                result.activeSensingCalls.push_back (call);
            else
                ++result.eventsLeftInBuffer;
        }
        for (int c = 0; c < kChannels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, result.channels[c].begin() + start);
    }
    result.arrivals = processor->GetTestKernel().arrivals;
    return result;
}

// The block that must consume an event: the one covering its position, unless
// that block was already rendered (as carry) when the event was seen, in which
// case the next rendered block.
uint32_t ExpectedBlock (int inPosition, int inBlock)
{
    const int callStart = (inPosition / inBlock) * inBlock;
    // Blocks rendered before the call that sees the event: enough to cover
    // every frame before that call.
    const uint32_t renderedBefore = static_cast<uint32_t> ((callStart + 31) / 32);
    const uint32_t covering = static_cast<uint32_t> (inPosition / 32);
    return std::max (covering, renderedBefore);
}

TEST (BlockCutting, OutputIsBitIdenticalForEveryHostBlockSize)
{
    // Events on kernel-block boundaries are heard from the same frame
    // whatever the host's block size.
    std::vector<TimedPressure> events;
    for (int k = 0; k < 40; ++k)
        events.push_back ({ 32 * (3 + k * 7), (k * 13) % 128 });

    const int total = 44100;
    const Rendered reference = Render (32, total, events);
    for (int block : { 1, 31, 33, 64, 100, 512, 4096 })
    {
        SCOPED_TRACE (block);
        const Rendered other = Render (block, total, events);
        for (int c = 0; c < kChannels; ++c)
            ASSERT_EQ (0, std::memcmp (reference.channels[c].data(), other.channels[c].data(), sizeof (float) * total))
                << "channel " << c;
    }
}

TEST (BlockCutting, EachEventReachesTheKernelBeforeTheFirstBlockCoveringIt)
{
    std::vector<TimedPressure> events;
    for (int k = 0; k < 60; ++k)
        events.push_back ({ 5 + k * 37, 1 + k });

    for (int block : { 1, 31, 32, 33, 64, 100, 512, 4096 })
    {
        SCOPED_TRACE (block);
        const Rendered r = Render (block, 4096, events);
        ASSERT_EQ (r.arrivals.size(), events.size());
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ (r.arrivals[i].block, ExpectedBlock (events[i].position, block)) << "event at " << events[i].position;
    }
}

TEST (BlockCutting, NoteInSecondKernelBlockOfA64FrameCall)
{
    const Rendered r = Render (64, 64, { { 40, 99 } });
    ASSERT_EQ (r.arrivals.size(), 1u);
    EXPECT_EQ (r.arrivals[0].block, 1u);
}

TEST (BlockCutting, CarriedFramesFollowTheHostBlocks)
{
    std::unique_ptr<AudibleTestProcessor> processor (AudibleTestProcessor::Make());
    processor->prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;
    auto run = [&] (int inFrames)
    {
        juce::AudioBuffer<float> buffer (kChannels, inFrames);
        processor->processBlock (buffer, midi);
    };

    run (31);
    EXPECT_EQ (processor->GetTestKernel().renderedBlocks, 1u);
    EXPECT_EQ (processor->GetCarriedFrames(), 1u);
    run (1);
    EXPECT_EQ (processor->GetTestKernel().renderedBlocks, 1u);
    EXPECT_EQ (processor->GetCarriedFrames(), 0u);

    run (64);
    EXPECT_EQ (processor->GetTestKernel().renderedBlocks, 3u);
    EXPECT_EQ (processor->GetCarriedFrames(), 0u);

    run (22);   // leaves 10 carried
    EXPECT_EQ (processor->GetCarriedFrames(), 10u);
    const uint32_t before = processor->GetTestKernel().renderedBlocks;
    run (100);  // 10 copied, 90 needed: 3 blocks, 6 carried
    EXPECT_EQ (processor->GetTestKernel().renderedBlocks - before, 3u);
    EXPECT_EQ (processor->GetCarriedFrames(), 6u);

    processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor->GetCarriedFrames(), 0u);
}

TEST (BlockCutting, ActiveSensingOnEveryFiftiethCallAndNoPassThrough)
{
    std::vector<TimedPressure> events;
    for (int k = 0; k < 200; ++k)
        events.push_back ({ k * 64 + 3, k % 128 });
    const Rendered r = Render (64, 64 * 200, events);
    EXPECT_EQ (r.activeSensingCalls, (std::vector<int> { 49, 99, 149, 199 }));
    EXPECT_EQ (r.eventsLeftInBuffer, 0);
}

TEST (BlockCutting, ZeroFramesAndWideHostsAreHarmless)
{
    std::unique_ptr<AudibleTestProcessor> processor (AudibleTestProcessor::Make());
    processor->prepareToPlay (44100.0, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 42), 0);

    juce::AudioBuffer<float> empty (kChannels, 0);
    processor->processBlock (empty, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (processor->GetTestKernel().renderedBlocks, 0u);

    // More channels than the kernel serves: the extra ones are silent.
    juce::AudioBuffer<float> wide (40, 64);
    for (int c = 0; c < 40; ++c)
        juce::FloatVectorOperations::fill (wide.getWritePointer (c), 0.25f, 64);
    processor->processBlock (wide, midi);
    EXPECT_EQ (processor->GetTestKernel().arrivals.size(), 1u);
    for (int c = kChannels; c < 40; ++c)
        EXPECT_EQ (wide.getMagnitude (c, 0, 64), 0.0f);
}

TEST (BlockCutting, SuspendedProcessorLeavesTheHostBuffersAlone)
{
    std::unique_ptr<AudibleTestProcessor> processor (AudibleTestProcessor::Make());
    processor->prepareToPlay (44100.0, 64);
    processor->SuspendKernelProcessing (true);

    juce::AudioBuffer<float> buffer (kChannels, 64);
    for (int c = 0; c < kChannels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 7), 3);
    processor->processBlock (buffer, midi);

    EXPECT_EQ (processor->GetTestKernel().renderedBlocks, 0u);
    EXPECT_TRUE (midi.isEmpty());   // dropped, never echoed back to the host
    for (int c = 0; c < kChannels; ++c)
        EXPECT_EQ (buffer.getSample (c, 10), 0.5f);

    processor->SuspendKernelProcessing (false);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->GetTestKernel().renderedBlocks, 2u);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

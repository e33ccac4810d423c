// What a host waits for when it saves or restores a project: the state
// (compressed, as every wrapper hands it over) written by one processor and
// read back into a fresh one, and into one that has restored before.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/vek_audio_processor.h"

#include <cstdlib>
#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kFrames = 512;

struct Deleter
{
    void operator() (VekAudioProcessor* inProcessor) const { delete inProcessor; }
};
using ProcessorPtr = std::unique_ptr<VekAudioProcessor, Deleter>;

// Fresh settings folders and the GUI library, once per run.
void PrepareOnce()
{
    static const bool prepared = [] {
        const juce::File root = juce::File::createTempFile ("vek-bench-state");
        root.createDirectory();
        setenv ("VEK_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_LIBRARY_DIR", root.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
        static juce::ScopedJuceInitialiser_GUI initialiser;
        return true;
    }();
    (void) prepared;
}

ProcessorPtr MakeProcessor()
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, kFrames);
    return processor;
}

juce::MemoryBlock SavedState()
{
    auto source = MakeProcessor();
    source->setParameter (39, 0.95f);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}

void BM_GetState (benchmark::State& ioState)
{
    PrepareOnce();
    auto processor = MakeProcessor();
    for (auto _ : ioState)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        benchmark::DoNotOptimize (state.getData());
    }
}
BENCHMARK (BM_GetState)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_SetStateIntoAFreshInstance (benchmark::State& ioState)
{
    PrepareOnce();
    const juce::MemoryBlock state = SavedState();
    for (auto _ : ioState)
    {
        ioState.PauseTiming();
        auto processor = MakeProcessor();
        ioState.ResumeTiming();
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        ioState.PauseTiming();
        processor.reset();
        ioState.ResumeTiming();
    }
}
BENCHMARK (BM_SetStateIntoAFreshInstance)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_SetStateAgain (benchmark::State& ioState)
{
    PrepareOnce();
    const juce::MemoryBlock state = SavedState();
    auto processor = MakeProcessor();
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    for (auto _ : ioState)
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}
BENCHMARK (BM_SetStateAgain)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

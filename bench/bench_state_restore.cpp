// What a host waits for when it saves or restores a project: the state
// (compressed, as every wrapper hands it over) written by one processor and
// read back into a fresh one, and into one that has restored before; with no
// pattern used, a few, and all of them.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/vek_audio_processor.h"
#include "tests/plugin/processor_ptr.h"
#include "patterns/pattern_store.h"

#include <cstdlib>
#include <memory>
// Last: it brings in Xlib, whose macros clash with the GUI headers.
#include "bench/gui_benchmark_main.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kFrames = 512;

using test::ProcessorPtr;

// Fresh settings folders for the run; main holds the GUI library open
// around every benchmark, so JUCE shuts down before the static objects
// (its own and the process-wide services') are destroyed, not among them.
juce::File MakeFreshFolders()
{
    const juce::File root = juce::File::createTempFile ("vek-bench-state");
    root.createDirectory();
    setenv ("VEK_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_LIBRARY_DIR", root.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
    return root;
}

ProcessorPtr MakeProcessor()
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, kFrames);
    return processor;
}

// inPatternsUsed: how many patterns (in bank order) hold steps; the rest
// stay reset, as in most projects.
juce::MemoryBlock SavedState (int inPatternsUsed = 0)
{
    auto source = MakeProcessor();
    source->setParameter (39, 0.95f);
    PatternStore& store = *source->GetPatternStore();
    for (int index = 0; index < inPatternsUsed; ++index)
        for (int step = 0; step < 16; step += 2)
            SetStepVelocity (store, index / kPatternsPerBank, index % kPatternsPerBank, step, index % kPatternTrackCount, 100);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}

void BM_GetState (benchmark::State& ioState)
{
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
    const juce::MemoryBlock state = SavedState (static_cast<int> (ioState.range (0)));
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
// No pattern used, 8 of them, all 64.
BENCHMARK (BM_SetStateIntoAFreshInstance)->Arg (0)->Arg (8)->Arg (64)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_SetStateAgain (benchmark::State& ioState)
{
    const juce::MemoryBlock state = SavedState (static_cast<int> (ioState.range (0)));
    auto processor = MakeProcessor();
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    for (auto _ : ioState)
        processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}
BENCHMARK (BM_SetStateAgain)->Arg (0)->Arg (8)->Arg (64)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

int main (int argc, char** argv)
{
    const juce::File root = CORVANE_ZELKO_NUVO::MakeFreshFolders();
    const int result = CORVANE_ZELKO_NUVO::RunGuiBenchmarks (argc, argv, false);
    root.deleteRecursively();
    return result;
}

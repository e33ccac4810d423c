// The editor window on the message thread: how long a host waits when it
// opens the editor (made, and made and shown on the desktop with its first
// paint), and what an open editor that nobody touches costs the message
// thread while the engine renders at real-time pace on its own thread
// (message_thread_percent: the message thread's CPU time over the wall time,
// in percent of one core). Run under a display: xvfb-run -a bench_editor.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/vek_audio_processor.h"
#include "tests/plugin/processor_ptr.h"
#include "plugin/vek_editor_component.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include <X11/Xlib.h>
// Last: it brings in Xlib, whose macros clash with the GUI headers.
#include "bench/gui_benchmark_main.h"
#undef KeyPress

namespace juce {
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kFrames = 256;

using test::ProcessorPtr;


juce::File MakeFreshFolders()
{
    const juce::File root = juce::File::createTempFile ("vek-bench-editor");
    root.createDirectory();
    root.getChildFile ("library").createDirectory();
    setenv ("VEK_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_LIBRARY_DIR", root.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
    return root;
}

void PumpFor (int inMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
    // Waits for each message as a host's loop does (the processor's own
    // timers keep it from waiting past the end for long).
    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Nobody touches the idle editor: the pointer rests outside it (Xvfb puts it
// in the middle of the screen, over the window).
void MoveMouseAway()
{
    if (Display* display = XOpenDisplay (nullptr))
    {
        const int screen = DefaultScreen (display);
        XWarpPointer (display, None, RootWindow (display, screen), 0, 0, 0, 0, DisplayWidth (display, screen) - 1,
                      DisplayHeight (display, screen) - 1);
        XFlush (display);
        XCloseDisplay (display);
    }
}

double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
}

ProcessorPtr MakeProcessor()
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, kFrames);
    return processor;
}

void BM_EditorOpen (benchmark::State& state)
{
    auto processor = MakeProcessor();
    const bool show = state.range (0) != 0;
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        if (show)
        {
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            if (auto* peer = editor->getPeer())
                peer->performAnyPendingRepaintsNow();
        }
        state.PauseTiming();
        editor.reset();
        PumpFor (5);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_EditorOpen)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (20);

void BM_IdleEditorMessageThread (benchmark::State& state)
{
    // First argument 0: no editor (what the processor's own timers cost), 1:
    // one open. Second: 0 silent, 1 a pad every 100 blocks (the meters move).
    const bool sounding = state.range (1) != 0;
    auto processor = MakeProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (state.range (0) != 0)
    {
        editor.reset (processor->createEditor());
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    MoveMouseAway();
    PumpFor (500);

    // The engine at real-time pace on its own thread, as a host's audio thread.
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, kFrames);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds (kFrames * 1000000 / 44100);
        auto next = std::chrono::steady_clock::now();
        int block = 0;
        while (running.load())
        {
            buffer.clear();
            if (sounding && block++ % 100 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
            processor->processBlock (buffer, midi);
            midi.clear();
            next += period;
            std::this_thread::sleep_until (next);
        }
    });
    double percent = 0.0;
    for (auto _ : state)
    {
        const double cpuStart = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        PumpFor (2000);
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        percent = 100.0 * (ThreadCpuSeconds() - cpuStart) / wall;
    }
    running = false;
    audio.join();
    state.counters["message_thread_percent"] = percent;
    editor.reset();
    PumpFor (20);
}
BENCHMARK (BM_IdleEditorMessageThread)->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

int main (int argc, char** argv)
{
    const juce::File root = CORVANE_ZELKO_NUVO::MakeFreshFolders();
    const int result = CORVANE_ZELKO_NUVO::RunGuiBenchmarks (argc, argv, true);
    root.deleteRecursively();
    return result;
}

// The library page's cover flow left alone: what it costs while shown at
// rest and while hidden (wake-ups of its "CoverFlow" thread and frames drawn
// per second, and the process's CPU time over the wall time in percent of
// one core), and for comparison while it slides from end to end. Run under
// a display: xvfb-run -a bench_cover_flow.

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/browser/vek_cover_flow.h"

#include <chrono>
#include <ctime>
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


struct NoListener : VekCoverFlowListener
{
    bool ready = false;
    void CloseCoverFlow() override {}
    void LoadSelectedProject() override {}
    void CoverFlowReady() override { ready = true; }
    void CoverChosen (int, bool, const juce::String&) override {}
};

// The message loop for a while: every pending message, then a short sleep,
// so the loop itself costs next to nothing and the view's own cost shows.
void PumpFor (int inMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

double ProcessCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
}

// Argument: 0 shown at rest, 1 hidden, 2 shown and sliding.
void BM_CoverFlowIdle (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    NoListener listener;
    CoverFlowComponent flow (&listener);
    flow.setBounds (0, 0, 912, 189);
    flow.addToDesktop (0);
    flow.setVisible (true);
    for (int i = 0; i < 20 && ! listener.ready; ++i)
        PumpFor (100);
    auto& gl = flow.GetContext();
    for (int i = 0; i < 24; ++i)
    {
        juce::Image cover (juce::Image::ARGB, 128, 128, true);
        juce::Graphics (cover).fillAll (juce::Colour::fromHSV (static_cast<float> (i) / 24.0f, 0.7f, 0.8f, 1.0f));
        gl.AddCover ("Author", "Project " + juce::String (i), cover);
    }
    flow.SelectCover (0);
    PumpFor (1500);
    if (mode == 1)
        flow.setVisible (false);
    PumpFor (200);

    double wakeUps = 0, frames = 0, percent = 0;
    for (auto _ : state)
    {
        const int wakeStart = gl.GetWakeUps(), frameStart = gl.GetFramesDrawn();
        const double cpuStart = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int step = 0; step < 4; ++step)
        {
            if (mode == 2)
                flow.SelectCover (step % 2 == 0 ? 23 : 0);
            PumpFor (500);
        }
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        wakeUps = (gl.GetWakeUps() - wakeStart) / wall;
        frames = (gl.GetFramesDrawn() - frameStart) / wall;
        percent = 100.0 * (ProcessCpuSeconds() - cpuStart) / wall;
    }
    state.counters["wakeups_per_second"] = wakeUps;
    state.counters["frames_per_second"] = frames;
    state.counters["process_cpu_percent"] = percent;
    flow.removeFromDesktop();
}
BENCHMARK (BM_CoverFlowIdle)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

int main (int argc, char** argv)
{
    const int result = CORVANE_ZELKO_NUVO::RunGuiBenchmarks (argc, argv, true);
    return result;
}

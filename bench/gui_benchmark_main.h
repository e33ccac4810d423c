#pragma once
// The main of a benchmark that needs the GUI library: its message thread set
// up around the run. Benchmarks that open windows ignore X errors: without a
// window manager (Xvfb) some window requests fail, and Xlib's default handler
// would end the process on the first one.
//
// Thread contract: the process's main thread, once.

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace CORVANE_ZELKO_NUVO {

inline int RunGuiBenchmarks (int inArgc, char** inArgv, bool inIgnoreXErrors)
{
    int result = 0;
    juce::ScopedJuceInitialiser_GUI initialiser;
    if (inIgnoreXErrors)
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    benchmark::Initialize (&inArgc, inArgv);
    if (benchmark::ReportUnrecognizedArguments (inArgc, inArgv))
        result = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return result;
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Handles failed message-thread checks. ReportWrongThread drops the report while its thread is
 * inside a ScopedBuildingThread, then calls the handler set by SetFailureHandler or, with none,
 * DefaultHandler, which aborts or prints. The handler and the report count are atomics shared
 * between threads; the building depth belongs to each thread alone.
 */
#include "services/thread_contract.h"
#include "services/building_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace CORVANE_ZELKO_NUVO::thread_contract {

namespace {

constexpr int kReportedPlaces = 20;

std::atomic<FailureHandler> gHandler { nullptr };
std::atomic<int> gReported { 0 };
thread_local int gBuildingDepth = 0;

bool IsFatal()
{
    // Read from the environment once, when DefaultHandler first runs; a later change of the
    // variable has no effect.
    static const bool fatal = [] {
        const char* value = std::getenv ("VEK_THREAD_CHECKS");
        return value != nullptr && std::strcmp (value, "fatal") == 0;
    }();
    return fatal;
}

void DefaultHandler (const char* inFile, int inLine, const char* inFunction)
{
    if (IsFatal())
    {
        std::fprintf (stderr, "%s:%d: %s called off the message thread\n", inFile, inLine, inFunction);
        std::fflush (stderr);
        std::abort();
    }
    if (gReported.fetch_add (1) < kReportedPlaces)
        std::fprintf (stderr, "%s:%d: %s called off the message thread\n", inFile, inLine, inFunction);
    jassertfalse;
}

} // namespace

// A depth, not a flag, so nested scopes on one thread keep reports off until the outermost ends.
ScopedBuildingThread::ScopedBuildingThread() { ++gBuildingDepth; }
ScopedBuildingThread::~ScopedBuildingThread() { --gBuildingDepth; }

FailureHandler SetFailureHandler (FailureHandler inHandler) { return gHandler.exchange (inHandler); }

void ReportWrongThread (const char* inFile, int inLine, const char* inFunction)
{
    if (gBuildingDepth > 0)
        return; // the instance is still this thread's alone
    if (FailureHandler handler = gHandler.load())
        handler (inFile, inLine, inFunction);
    else
        DefaultHandler (inFile, inLine, inFunction);
}

} // namespace CORVANE_ZELKO_NUVO::thread_contract

#pragma once
// Services every processor instance of the process shares: created with the
// first instance, released with the last.
//
// Hosts create and delete instances on several threads, so both the count and
// the set-up and teardown run under one process-wide mutex.

namespace CORVANE_ZELKO_NUVO {

// Called by each processor's constructor and destructor; the first acquire
// runs the set-up, the last release the teardown.
void AcquireProcessWideServices();
void ReleaseProcessWideServices();

// How often the set-up and the teardown ran in this process (for tests).
int GetProcessWideSetUpCount();
int GetProcessWideTeardownCount();
bool ProcessWideServicesExist();

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The thread that builds an instance counts as its message thread while it
// builds it: a host may make an instance on a thread of its own, and no other
// thread can reach the instance before it is handed over. The message-thread
// checks (services/thread_contract.h) pass on that thread meanwhile.
//
// Thread contract: a scope on the building thread itself; scopes nest.

namespace CORVANE_ZELKO_NUVO::thread_contract {

class ScopedBuildingThread
{
public:
    ScopedBuildingThread();
    ~ScopedBuildingThread();
    ScopedBuildingThread (const ScopedBuildingThread&) = delete;
    ScopedBuildingThread& operator= (const ScopedBuildingThread&) = delete;
};

} // namespace CORVANE_ZELKO_NUVO::thread_contract

#pragma once
// Holds the message thread still while an instance is torn down on another
// thread, so that no callback of the instance (a timer, a posted message, an
// asynchronous call) is under way while its objects go, and none can start
// before they are gone: every such callback runs on the message thread, and
// while parked that thread waits between two messages.
//
// Park posts one message that parks the message thread and waits until it
// runs. Nothing is parked when the calling thread is the message thread or
// already holds it (a wrapper that destroys under the message manager's
// lock), or when no message manager exists. A message thread that never
// dispatches (nothing runs its loop) cannot be parked: Park then returns
// after kLongestWaitMs without it, and the message, if it runs later,
// returns at once.
//
// Thread contract: Park and Release (or destruction) on the one destroying
// thread; never the audio thread.

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class MessageThreadPark
{
public:
    static constexpr int kLongestWaitMs = 10000;

    MessageThreadPark() = default;
    ~MessageThreadPark() { Release(); }
    MessageThreadPark (const MessageThreadPark&) = delete;
    MessageThreadPark& operator= (const MessageThreadPark&) = delete;

    // True when the message thread is parked by this call or need not be.
    bool Park();
    void Release();
    bool IsParked() const { return mState != nullptr; }

    // Parks made so far in the process (for tests).
    static unsigned long GetParkCount();

    struct State;

private:
    std::shared_ptr<State> mState;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The message-thread rule of the GUI interface and the command layer,
// checked in every build. VEK_ASSERT_MESSAGE_THREAD() at an entry passes on
// the message thread, on a thread holding the MessageManagerLock, and while
// no message manager exists (nothing runs a message loop then); anywhere else
// it calls the failure handler. The default handler writes the place to
// stderr (the first 20 only) and goes on, unless the environment variable
// VEK_THREAD_CHECKS is "fatal", as every test sets it: then it aborts, so a
// test that breaks a contract fails.
//
// Thread contract: any thread but the audio thread, which never reaches a
// checked entry. A pass reads the message manager's thread ids and takes no
// lock; a failure writes to stderr.

#include <juce_events/juce_events.h>

namespace CORVANE_ZELKO_NUVO::thread_contract {

using FailureHandler = void (*) (const char* inFile, int inLine, const char* inFunction);

// Null restores the default handler. Returns the one it replaces (null for
// the default). Set it before the threads it is to watch start.
FailureHandler SetFailureHandler (FailureHandler inHandler);

// Where the check failed.
void ReportWrongThread (const char* inFile, int inLine, const char* inFunction);

inline bool IsOnMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->currentThreadHasLockedMessageManager();
}

} // namespace CORVANE_ZELKO_NUVO::thread_contract

#define VEK_ASSERT_MESSAGE_THREAD()                                                                                     \
    do                                                                                                                  \
    {                                                                                                                   \
        if (! ::CORVANE_ZELKO_NUVO::thread_contract::IsOnMessageThread())                                               \
            ::CORVANE_ZELKO_NUVO::thread_contract::ReportWrongThread (__FILE__, __LINE__, __func__);                    \
    } while (false)

// For entries whose contract names the message thread only for some of
// their arguments (an immediate delivery, a write that also posts).
#define VEK_ASSERT_MESSAGE_THREAD_IF(inCondition)                                                                       \
    do                                                                                                                  \
    {                                                                                                                   \
        if ((inCondition) && ! ::CORVANE_ZELKO_NUVO::thread_contract::IsOnMessageThread())                              \
            ::CORVANE_ZELKO_NUVO::thread_contract::ReportWrongThread (__FILE__, __LINE__, __func__);                    \
    } while (false)

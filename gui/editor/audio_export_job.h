#pragma once
// One audio export as the command layer sees it: the instance makes it (it
// owns the render), the command layer starts, stops and keeps it.
//
// Thread contract: every call on the message thread.

namespace CORVANE_ZELKO_NUVO {

class AudioExportJob
{
public:
    virtual ~AudioExportJob() = default;
    virtual void Start() = 0;
    // Asks the render to stop at its next block and waits for it to end.
    // The wait may pass inTimeoutMs (the thread is never killed); false then.
    virtual bool Stop (int inTimeoutMs) = 0;
    virtual bool IsRunning() const = 0;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Flush-to-zero and denormals-are-zero for one kernel block: the host's mode
// comes back when the scope ends, and the globals tell the modules, which
// then leave out their own denormal flushes. The modules read the flag, not
// the control register: valgrind does not emulate flush-to-zero, and this
// way its counts follow the path the processor takes.
//
// Thread contract: the audio thread (or a bench standing in for it), around
// one block; no system call.

#include "core/kernel_globals.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO {

class ScopedBlockDenormalMode
{
public:
    explicit ScopedBlockDenormalMode (KernelGlobals* ioGlobals) : mGlobals (ioGlobals)
    {
#if defined(__SSE2__)
        mSaved = _mm_getcsr();
        _mm_setcsr (mSaved | 0x8040u);
        mGlobals->mDenormalsFlushed = true;
#endif
    }
    ~ScopedBlockDenormalMode()
    {
#if defined(__SSE2__)
        mGlobals->mDenormalsFlushed = false;
        _mm_setcsr (mSaved);
#endif
    }
    ScopedBlockDenormalMode (const ScopedBlockDenormalMode&) = delete;
    ScopedBlockDenormalMode& operator= (const ScopedBlockDenormalMode&) = delete;

private:
    KernelGlobals* mGlobals;
    unsigned int mSaved = 0;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// What the processor running us can do beyond the build's baseline, for code
// that keeps a wider form of a loop next to the baseline one and picks
// between them once.
//
// Thread contract: any thread, the audio thread included, and from static
// initialisers; never allocates, locks or blocks.

namespace CORVANE_ZELKO_NUVO {

// The processor has AVX and the operating system saves its registers; false
// on processors other than x86.
bool CpuSupportsAvx() noexcept;

} // namespace CORVANE_ZELKO_NUVO

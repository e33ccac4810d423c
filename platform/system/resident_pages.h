#pragma once
// Making a range of memory resident ahead of its first use.

#include <cstddef>

namespace CORVANE_ZELKO_NUVO {

// Makes the pages overlapping [inData, inData + inSize) of any writable
// private memory (a heap block too) resident in one call, without changing
// what they hold. Touching a large new block page by page takes a fault per
// page, which on a virtual machine costs more than clearing the page. Any
// thread but the audio thread (a system call).
void MakePagesResident (void* inData, std::size_t inSize) noexcept;

} // namespace CORVANE_ZELKO_NUVO

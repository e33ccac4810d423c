#pragma once
// The engine's typed value record (a kind code, a length for byte strings and
// an 8-byte value) is the kernel's; this header names the kinds the program
// model converts to.
//
// Thread contract: plain value type; any thread.

#include "core/kernel_globals.h"

namespace CORVANE_ZELKO_NUVO
{

constexpr int32_t kTypedValueKind_FLOAT = 8;
constexpr int32_t kTypedValueKind_DOUBLE = 9;

} // namespace CORVANE_ZELKO_NUVO

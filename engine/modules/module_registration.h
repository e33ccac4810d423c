#pragma once
// Registers the kernels of every sound module and effect in the dispatch
// tables by module type. Types without a kernel keep the shared empty
// function.
//
// Thread contract: any thread; the first call registers, later calls (from
// other kernels being built) return at once. Call it before any block renders.

namespace CORVANE_ZELKO_NUVO {

void RegisterSoundModules();

} // namespace CORVANE_ZELKO_NUVO

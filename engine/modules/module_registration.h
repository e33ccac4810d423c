#pragma once
// Registers the kernels of every sound module and effect in the dispatch
// tables by module type. Types without a kernel keep the shared empty
// function.
//
// Thread contract: any thread; the first call registers, later calls (from
// other kernels being built) return at once. Call it before any block renders.

namespace CORVANE_ZELKO_NUVO {

void RegisterSoundModules();

// Hands the core the columns of the module type table, whose look-ups it
// answers. Runs by itself when the table is loaded and again from
// RegisterSoundModules; any thread, before any block renders.
void InstallModuleTypeTable();

} // namespace CORVANE_ZELKO_NUVO

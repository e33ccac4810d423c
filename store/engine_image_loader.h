#pragma once
// Hands a project's stored memory to a running kernel the way the engine
// takes every program: the track is reloaded, each present module and in-use
// record goes over as the engine-side record its type's loader makes from the
// stored one, then the connection list, then "loaded". The project's own
// records (mixers, returns, master chain, global levels and settings, top
// spec, beat repeater) go to the kernel's global blocks.
//
// Thread contract: the message thread or a loading thread, while the audio
// thread renders the kernel (it applies what arrives between two blocks);
// inWait must let at least that many kernel blocks pass (tests render them
// inline). Posts only through the GUI-to-kernel ring; the stored memory is
// never read by the audio thread. The caller holds the project lock around
// a project load. Allocates.

#include <functional>

namespace CORVANE_ZELKO_NUVO {

class PluginSoftwareKernel;
class ProjectImageRecords;
class VekProgramPreset;

using KernelBlockWait = std::function<void (int inBlocks)>;

// Program inProg (1-16) into its track; true when the track runs afterwards.
bool LoadProgramIntoKernel (PluginSoftwareKernel& ioKernel, int inProg, VekProgramPreset& ioProgram,
                            const KernelBlockWait& inWait);

// The project's records into the kernel's global blocks; true when each was taken.
bool LoadProjectRecordsIntoKernel (PluginSoftwareKernel& ioKernel, ProjectImageRecords& ioRecords,
                                   const KernelBlockWait& inWait);

// Only the records that shape the mix: the pair filters, the three mixers,
// the return and master effects and the beat repeater. The levels, the
// settings and the top-level spec (tempo, sync, rate: what the instance's
// parameter values own) stay as the kernel runs them. A record whose engine
// form is the one last sent from inRecords (its live record) is not sent
// again, so reloading an unchanged mix leaves the effects and glides running.
bool LoadProjectMixIntoKernel (PluginSoftwareKernel& ioKernel, ProjectImageRecords& ioRecords,
                               const KernelBlockWait& inWait);

// Both: the 16 programs (slot k is program k + 1), then the project's records.
bool LoadProjectIntoKernel (PluginSoftwareKernel& ioKernel, ProjectImageRecords& ioRecords,
                            VekProgramPreset* const inPrograms[16], const KernelBlockWait& inWait);

} // namespace CORVANE_ZELKO_NUVO

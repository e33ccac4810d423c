#pragma once
// Builds a voice program from a list of modules and connections and loads it
// into a kernel the way the GUI loads one: reload, the runtime module records
// made from each type's default stored record by its loader, the connection
// list, loaded. Used for the built-in kit of a new instance, the tests and
// the benchmarks.
//
// Thread contract: the thread that owns the kernel while no block renders
// elsewhere (LoadVoiceProgram renders blocks through inRender). Allocates.

#include "kernel/plugin_software_kernel.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class KernelGlobals;

struct WiredModule
{
    int mType;
    int mInstance;
};

// From an output pin to an input pin, at full amount unless given.
struct WiredConnection
{
    WiredModule mFrom;
    int mFromPin;
    WiredModule mTo;
    int mToPin;
    int mAmount = 16256;
};

struct WiredProgram
{
    std::vector<WiredModule> mModules;
    std::vector<WiredConnection> mConnections;
};

// The runtime record of a voice module of GUI program inProg, made from its
// type's default stored record by the type's loader. Empty when any step fails.
std::vector<uint8_t> MakeRuntimeRecord (int inTypeId, int inProg, KernelGlobals* inGlobals, int inInstance = 0);

// The Connections record of the program; empty when a connection is refused.
std::vector<uint8_t> MakeConnectionsRecord (const WiredProgram& inProgram);

// Loads the program into GUI program inProg (track inProg - 1); inRender
// renders that many blocks. True when the track runs afterwards.
bool LoadVoiceProgram (PluginSoftwareKernel& ioKernel, int inProg, const std::function<void (int)>& inRender,
                       const WiredProgram& inProgram);

} // namespace CORVANE_ZELKO_NUVO

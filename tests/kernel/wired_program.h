#pragma once
// Builds and loads a voice program (by default keyboard gate -> envelope ->
// Vca level, oscillator -> Vca audio) into a kernel the way the GUI loads one:
// reload, runtime module records, the connection list, loaded. Shared by the
// kernel tests and the kernel benchmark.

#include "engine/program/block_header.h"
#include "engine/program/block_map.h"
#include "engine/program/connection.h"
#include "engine/program/module_type_registry.h"
#include "engine/program/record_upgrade.h"
#include "kernel/kernel_globals.h"
#include "kernel/module_instance.h"
#include "kernel/plugin_software_kernel.h"

#include <cstring>
#include <functional>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// The runtime record of a voice module, made from its type's default stored
// record by the type's loader, as the GUI command layer makes it. Empty when
// any step fails.
inline std::vector<uint8_t> MakeRuntimeRecord (int inTypeId, int inProg, KernelGlobals* inGlobals, int inInstance = 0)
{
    std::vector<uint8_t> stored (static_cast<size_t> (GetDefaultModuleRecordBytes (inTypeId)), 0);
    BlockHeader header;
    if (! MakeDefaultModuleRecord (stored.data(), GetModuleTypeName (inTypeId), inInstance, kModuleLevel_VOICE, stored.size())
        || ! BlockHeader::Read (stored.data(), stored.size(), &header))
        return {};
    std::vector<uint8_t> record (static_cast<size_t> (GetModuleRecordSize (inTypeId)), 0);
    const int block = GetModuleBlockId (kModuleLevel_VOICE, inTypeId, inInstance);
    if (InitModuleInstance (record.data(), inProg, block, inGlobals) < 0)
        return {};
    std::vector<uint8_t> padded (stored.size() + kModuleRecordAddressBias, 0);
    std::memcpy (padded.data() + kModuleRecordAddressBias, stored.data(), stored.size());
    if (ModuleRecordLoader loader = GetModuleRecordLoader (inTypeId))
        loader (padded.data(), header.GetSizeWords(), record.data(), inGlobals);
    return record;
}

// A voice program: its modules (type, instance) and connections from an
// output pin to an input pin at full amount.
struct WiredModule
{
    int mType;
    int mInstance;
};

struct WiredConnection
{
    WiredModule mFrom;
    int mFromPin;
    WiredModule mTo;
    int mToPin;
};

struct WiredProgram
{
    std::vector<WiredModule> mModules;
    std::vector<WiredConnection> mConnections;
};

// Keyboard gate -> envelope -> Vca level, oscillator -> Vca audio.
inline WiredProgram SimpleVoiceProgram()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, osc, env, vca }, { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, vca, 0 } } };
}

// Three oscillators, three envelopes and two amplifiers (a third
// oscillator-envelope pair runs without reaching an amplifier).
inline WiredProgram HeavyVoiceProgram()
{
    WiredProgram program;
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 };
    program.mModules.push_back (kb);
    for (int i = 0; i < 3; ++i)
    {
        program.mModules.push_back ({ kModuleTypeId_OSCILLATOR, i });
        program.mModules.push_back ({ kModuleTypeId_ENVELOPE, i });
        program.mConnections.push_back ({ kb, 0, { kModuleTypeId_ENVELOPE, i }, 0 });
    }
    for (int i = 0; i < 2; ++i)
    {
        program.mModules.push_back ({ kModuleTypeId_VCA, i });
        program.mConnections.push_back ({ { kModuleTypeId_ENVELOPE, i }, 0, { kModuleTypeId_VCA, i }, 1 });
        program.mConnections.push_back ({ { kModuleTypeId_OSCILLATOR, i }, 0, { kModuleTypeId_VCA, i }, 0 });
    }
    return program;
}

// Two oscillator-filter-amplifier lines with their envelopes, the first
// filter's cutoff swept by an LFO.
inline WiredProgram HeavyFilterProgram()
{
    WiredProgram program;
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, lfo { kModuleTypeId_LFO, 0 };
    program.mModules = { kb, lfo };
    for (int i = 0; i < 2; ++i)
    {
        const WiredModule osc { kModuleTypeId_OSCILLATOR, i }, filter { kModuleTypeId_FILTER, i },
            env { kModuleTypeId_ENVELOPE, i }, vca { kModuleTypeId_VCA, i };
        program.mModules.insert (program.mModules.end(), { osc, filter, env, vca });
        program.mConnections.push_back ({ kb, 0, env, 0 });
        program.mConnections.push_back ({ osc, 0, filter, 0 });
        program.mConnections.push_back ({ filter, 0, vca, 0 });
        program.mConnections.push_back ({ env, 0, vca, 1 });
    }
    program.mConnections.push_back ({ lfo, 0, { kModuleTypeId_FILTER, 0 }, 1 });
    return program;
}

// The Connections record of the program; empty when a connection is refused.
inline std::vector<uint8_t> MakeConnectionsRecord (const WiredProgram& inProgram)
{
    ConnectionManager scratch (nullptr);
    for (const WiredConnection& c : inProgram.mConnections)
    {
        const int from = GetModuleBlockId (kModuleLevel_VOICE, c.mFrom.mType, c.mFrom.mInstance);
        const int to = GetModuleBlockId (kModuleLevel_VOICE, c.mTo.mType, c.mTo.mInstance);
        if (scratch.AddConnection (GetModuleOutputPinKind (c.mFrom.mType, c.mFromPin), from, c.mFromPin, 0, to,
                                   c.mToPin, kRawParameterMax, 0, 0) < 0)
            return {};
    }
    std::vector<uint8_t> record (kConnectionsRecordEntryOffset + sizeof (Connection) * scratch.GetConnectionCount(), 0);
    for (int i = 0; i < scratch.GetConnectionCount(); ++i)
    {
        const Connection entry = scratch.GetConnectionAt (i);
        std::memcpy (record.data() + kConnectionsRecordEntryOffset + i * sizeof (Connection), &entry, sizeof (Connection));
    }
    return record;
}

// Loads the program into GUI program inProg (track inProg - 1); inRender
// renders that many blocks. True when the track runs afterwards.
inline bool LoadVoiceProgram (PluginSoftwareKernel& ioKernel, int inProg, const std::function<void (int)>& inRender,
                              const WiredProgram& inProgram = SimpleVoiceProgram())
{
    const int track = inProg - 1;
    AudioKernelProxy& proxy = ioKernel.GetProxy();
    if (! proxy.PostReloadProgram (inProg))
        return false;
    inRender (8);
    if (ioKernel.GetLoadState (track) != kProgramLoadState_WAITING_FOR_LOAD)
        return false;
    for (const WiredModule& module : inProgram.mModules)
    {
        const std::vector<uint8_t> record =
            MakeRuntimeRecord (module.mType, inProg, ioKernel.GetGlobals(), module.mInstance);
        if (record.empty() || ! proxy.PostModuleRecord (inProg, kModuleLevel_VOICE, module.mType, module.mInstance,
                                                       record.data(), static_cast<int> (record.size()), false))
            return false;
    }
    const std::vector<uint8_t> connections = MakeConnectionsRecord (inProgram);
    if (connections.empty() || ! proxy.PostModuleRecord (inProg, kModuleLevel_PROGRAM, kModuleTypeId_CONNECTIONS, 0,
                                                         connections.data(), static_cast<int> (connections.size()), false))
        return false;
    inRender (1);
    if (! proxy.PostProgramLoaded (inProg))
        return false;
    inRender (4);
    return ioKernel.IsTrackRunning (track);
}

} // namespace CORVANE_ZELKO_NUVO::test

#pragma once
// Builds and loads a small voice program (keyboard gate -> envelope -> Vca
// level, oscillator -> Vca audio) into a kernel the way the GUI loads one:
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
inline std::vector<uint8_t> MakeRuntimeRecord (int inTypeId, int inProg, KernelGlobals* inGlobals)
{
    std::vector<uint8_t> stored (static_cast<size_t> (GetDefaultModuleRecordBytes (inTypeId)), 0);
    BlockHeader header;
    if (! MakeDefaultModuleRecord (stored.data(), GetModuleTypeName (inTypeId), 0, kModuleLevel_VOICE, stored.size())
        || ! BlockHeader::Read (stored.data(), stored.size(), &header))
        return {};
    std::vector<uint8_t> record (static_cast<size_t> (GetModuleRecordSize (inTypeId)), 0);
    const int block = GetModuleBlockId (kModuleLevel_VOICE, inTypeId, 0);
    if (InitModuleInstance (record.data(), inProg, block, inGlobals) < 0)
        return {};
    std::vector<uint8_t> padded (stored.size() + kModuleRecordAddressBias, 0);
    std::memcpy (padded.data() + kModuleRecordAddressBias, stored.data(), stored.size());
    if (ModuleRecordLoader loader = GetModuleRecordLoader (inTypeId))
        loader (padded.data(), header.GetSizeWords(), record.data(), inGlobals);
    return record;
}

// The Connections record of the program; empty when a connection is refused.
inline std::vector<uint8_t> MakeConnectionsRecord()
{
    const int kb = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_KEYBOARD, 0);
    const int osc = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 0);
    const int env = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_ENVELOPE, 0);
    const int vca = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_VCA, 0);
    ConnectionManager scratch (nullptr);
    if (scratch.AddConnection (GetModuleOutputPinKind (kModuleTypeId_KEYBOARD, 0), kb, 0, 0, env, 0, kRawParameterMax, 0, 0) < 0
        || scratch.AddConnection (GetModuleOutputPinKind (kModuleTypeId_ENVELOPE, 0), env, 0, 0, vca, 1, kRawParameterMax, 0, 0) < 0
        || scratch.AddConnection (GetModuleOutputPinKind (kModuleTypeId_OSCILLATOR, 0), osc, 0, 0, vca, 0, kRawParameterMax, 0, 0) < 0)
        return {};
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
inline bool LoadVoiceProgram (PluginSoftwareKernel& ioKernel, int inProg, const std::function<void (int)>& inRender)
{
    const int track = inProg - 1;
    AudioKernelProxy& proxy = ioKernel.GetProxy();
    if (! proxy.PostReloadProgram (inProg))
        return false;
    inRender (8);
    if (ioKernel.GetLoadState (track) != kProgramLoadState_WAITING_FOR_LOAD)
        return false;
    for (int type : { kModuleTypeId_KEYBOARD, kModuleTypeId_OSCILLATOR, kModuleTypeId_ENVELOPE, kModuleTypeId_VCA })
    {
        const std::vector<uint8_t> record = MakeRuntimeRecord (type, inProg, ioKernel.GetGlobals());
        if (record.empty() || ! proxy.PostModuleRecord (inProg, kModuleLevel_VOICE, type, 0, record.data(),
                                                       static_cast<int> (record.size()), false))
            return false;
    }
    const std::vector<uint8_t> connections = MakeConnectionsRecord();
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

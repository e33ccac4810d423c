#include "kernel/voice_program_builder.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "engine/program/record_upgrade.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

std::vector<uint8_t> MakeRuntimeRecord (int inTypeId, int inProg, KernelGlobals* inGlobals, int inInstance)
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

std::vector<uint8_t> MakeConnectionsRecord (const WiredProgram& inProgram)
{
    ConnectionManager scratch (nullptr);
    for (const WiredConnection& c : inProgram.mConnections)
    {
        const int from = GetModuleBlockId (kModuleLevel_VOICE, c.mFrom.mType, c.mFrom.mInstance);
        const int to = GetModuleBlockId (kModuleLevel_VOICE, c.mTo.mType, c.mTo.mInstance);
        if (scratch.AddConnection (GetModuleOutputPinKind (c.mFrom.mType, c.mFromPin), from, c.mFromPin, 0, to,
                                   c.mToPin, c.mAmount, 0, 0) < 0)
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

bool LoadVoiceProgram (PluginSoftwareKernel& ioKernel, int inProg, const std::function<void (int)>& inRender,
                       const WiredProgram& inProgram)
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

} // namespace CORVANE_ZELKO_NUVO

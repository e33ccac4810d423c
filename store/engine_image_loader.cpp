/*
 * Carries stored programs and project records over to the running audio kernel. Each stored record
 * is turned into its engine-side form by the loader of its type and then posted through the
 * kernel's proxy, with retries while the post is refused. A program load is a handshake: request
 * the reload, wait until the track is ready, post the records and the connection list, announce
 * the end and wait until the track runs. Project records need no handshake and go out as program
 * 0, either all of them or just the changed ones of the mix. Pauses are made through the caller's
 * wait function.
 */
#include "store/engine_image_loader.h"

#include "store/program_image.h"
#include "store/project_image.h"

#include "engine/program/block_header.h"
#include "core/module_type_registry.h"
#include "core/module_instance.h"
#include "kernel/plugin_software_kernel.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

// A full ring waits for the audio thread to drain it.
constexpr int kPostAttempts = 200;
// Each attempt is one inWait (4), so a state change gets at most 100 * 4 = 400 wait units.
constexpr int kLoadStateAttempts = 100;

// Calls inPost until it returns true, with one wait unit after each refusal. False after 200
// refusals means that nothing was posted.
template <typename Post>
bool PostWithRetry (const Post& inPost, const KernelBlockWait& inWait)
{
    for (int attempt = 0; attempt < kPostAttempts; ++attempt)
    {
        if (inPost())
            return true;
        inWait (1);
    }
    return false;
}

// Works out level, type and instance from the block id; the instance is the distance from the
// first block of that type on that level. inRecord must hold the type's full record size, which is
// rounded down to whole words.
bool PostRecord (AudioKernelProxy& ioProxy, int inProg, int inBlockId, const uint8_t* inRecord,
                 const KernelBlockWait& inWait)
{
    const int type = GetModuleBlockType (inBlockId);
    const int bytes = GetModuleRecordSize (type) & ~1;
    const int level = GetModuleBlockLevel (inBlockId);
    const int first = GetModuleBlockId (level, type, 0);
    const int instance = inBlockId - first;
    // The kernel names an instance in one byte.
    if (bytes <= 0 || first < 0 || instance > 255)
        return false;
    return PostWithRetry ([&] { return ioProxy.PostModuleRecord (inProg, level, type, instance, inRecord, bytes, false); },
                          inWait);
}

// Types registered with EmptySlotFunction count as having no loader, so their records are passed
// over and not treated as errors.
bool HasLoader (int inType)
{
    const ModuleRecordLoader loader = GetModuleRecordLoader (inType);
    return loader != nullptr && loader != static_cast<ModuleRecordLoader> (&EmptySlotFunction);
}

} // namespace

// inProg counts from 1, the track index from 0. A record that can't be posted doesn't stop the
// load: the track is still started, and the failure shows in the result.
bool LoadProgramIntoKernel (PluginSoftwareKernel& ioKernel, int inProg, VekProgramPreset& ioProgram,
                            const KernelBlockWait& inWait)
{
    if (inProg < 1 || inProg > kKernelTrackCount)
        return false;
    const int track = inProg - 1;
    AudioKernelProxy& proxy = ioKernel.GetProxy();
    if (! PostWithRetry ([&] { return proxy.PostReloadProgram (inProg); }, inWait))
        return false;
    int attempts = 0;
    // Waits before the first look, which gives the kernel time to act on the request. The state is
    // read again after the loop because running out of attempts ends it as well.
    do
        inWait (4);
    while (ioKernel.GetLoadState (track) != kProgramLoadState_WAITING_FOR_LOAD && ++attempts < kLoadStateAttempts);
    if (ioKernel.GetLoadState (track) != kProgramLoadState_WAITING_FOR_LOAD)
        return false;

    bool all = true;
    for (int id = kFirstVoiceBlock; id <= kLastProgramBlock; ++id)
    {
        const uint8_t* const stored = std::as_const (ioProgram).GetStoredBlock (id);
        if (stored == nullptr || ! HasLoader (GetModuleBlockType (id)))
            continue;
        // Presence is kept in two ways: voice records are absent when word 3 is -1, while the
        // later blocks carry an in-use mark.
        const bool present = id <= kLastVoiceBlock ? BlockHeader::GetWord3 (stored) != -1 : BlockHeader::IsInUse (stored);
        if (! present)
            continue;
        if (! ioProgram.BuildLiveRecord (id, ioKernel.GetGlobals()))
            continue;
        // The post stands before && so that an earlier failure can't skip it.
        all = PostRecord (proxy, inProg, id, ioProgram.GetLiveBlock (id), inWait) && all;
    }

    // The connection list: the record's head, then the packed entries.
    const ConnectionManager& connections = ioProgram.GetConnectionManager();
    // Posted even without connections, as a zeroed head alone, so the kernel gets a list for each
    // load.
    std::vector<uint8_t> record (kConnectionsRecordEntryOffset + sizeof (Connection) * static_cast<size_t> (connections.GetConnectionCount()), 0);
    if (connections.GetConnectionCount() > 0)
        std::memcpy (record.data() + kConnectionsRecordEntryOffset, connections.GetConnections(),
                     sizeof (Connection) * static_cast<size_t> (connections.GetConnectionCount()));
    all = PostWithRetry ([&] {
              return proxy.PostModuleRecord (inProg, kModuleLevel_PROGRAM, kModuleTypeId_CONNECTIONS, 0, record.data(),
                                             static_cast<int> (record.size()), false);
          },
                         inWait)
          && all;
    inWait (1);
    if (! PostWithRetry ([&] { return proxy.PostProgramLoaded (inProg); }, inWait))
        return false;
    attempts = 0;
    do
        inWait (4);
    while (! ioKernel.IsTrackRunning (track) && ++attempts < kLoadStateAttempts);
    // Success needs both: all posts accepted and the track running within the attempts.
    return all && ioKernel.IsTrackRunning (track);
}

namespace {

// Shared pass over the kernel-level blocks. inTake limits it to some blocks, null meaning no
// limit. With inOnlyChanged, the live copy in ioRecords serves as the memory of what was sent
// before.
bool LoadProjectRecordsWhere (PluginSoftwareKernel& ioKernel, ProjectImageRecords& ioRecords,
                              const KernelBlockWait& inWait, bool (*inTake) (int inBlockId), bool inOnlyChanged)
{
    AudioKernelProxy& proxy = ioKernel.GetProxy();
    bool all = true;
    bool posted = false;
    std::vector<uint8_t> built;
    for (int id = kFirstKernelBlock; id <= kLastKernelBlock; ++id)
    {
        if (inTake != nullptr && ! inTake (id))
            continue;
        int storedBytes = 0, liveBytes = 0;
        const uint8_t* const stored = ioRecords.GetStoredBlock (id, &storedBytes);
        uint8_t* const live = ioRecords.GetLiveBlock (id, &liveBytes);
        const int type = GetModuleBlockType (id);
        if (stored == nullptr || live == nullptr || ! HasLoader (type))
            continue;
        // The engine-side record from the stored one, as the type's loader makes it.
        built.assign (static_cast<size_t> (liveBytes), 0);
        // The buffer is zeroed before this, so that bytes the loader doesn't set are equal from
        // one pass to the next and the comparison below finds real changes only.
        if (InitModuleInstance (built.data(), 0, id, ioKernel.GetGlobals()) < 0)
            continue;
        // The loader is given the start of this buffer while the record lies
        // kModuleRecordAddressBias bytes in, so that offset has to be kept. The 64 extra bytes are
        // zeros behind the record.
        std::vector<uint8_t> padded (static_cast<size_t> (storedBytes + kModuleRecordAddressBias + 64), 0);
        std::memcpy (padded.data() + kModuleRecordAddressBias, stored, static_cast<size_t> (storedBytes));
        // Trusts the record's own size only up to its place: a header saying 40 words in a place
        // of 60 bytes gives 30.
        const int sizeWords = std::min (BlockHeader::GetSizeWords (stored), storedBytes / 2);
        GetModuleRecordLoader (type) (padded.data(), sizeWords, built.data(), ioKernel.GetGlobals());
        // A record the kernel already runs is not sent again: a load restarts
        // its effect and glides.
        if (inOnlyChanged && std::memcmp (live, built.data(), built.size()) == 0)
            continue;
        // The live copy is renewed first because the post reads from it.
        std::memcpy (live, built.data(), built.size());
        all = PostRecord (proxy, 0, id, live, inWait) && all;
        posted = true;
    }
    // A changed-only pass that found nothing to send returns without waiting.
    if (posted || ! inOnlyChanged)
        inWait (2);
    return all;
}

// The pair filters (1153-1160), the three mixers (1161-1163), the return and
// master effects (1164-1167) and the beat repeater (1174).
bool IsProjectMixBlock (int inBlockId)
{
    return (inBlockId >= 1153 && inBlockId <= 1167) || inBlockId == 1174;
}

} // namespace

bool LoadProjectRecordsIntoKernel (PluginSoftwareKernel& ioKernel, ProjectImageRecords& ioRecords,
                                   const KernelBlockWait& inWait)
{
    return LoadProjectRecordsWhere (ioKernel, ioRecords, inWait, nullptr, false);
}

// For mix changes during play: effects whose records are the same keep running without a restart.
bool LoadProjectMixIntoKernel (PluginSoftwareKernel& ioKernel, ProjectImageRecords& ioRecords,
                               const KernelBlockWait& inWait)
{
    return LoadProjectRecordsWhere (ioKernel, ioRecords, inWait, &IsProjectMixBlock, true);
}

// Loads the programs first, then the project records. A null slot is skipped and its track left
// alone, and a failed program doesn't keep the rest from loading.
bool LoadProjectIntoKernel (PluginSoftwareKernel& ioKernel, ProjectImageRecords& ioRecords,
                            VekProgramPreset* const inPrograms[16], const KernelBlockWait& inWait)
{
    bool all = true;
    for (int slot = 0; slot < kKernelTrackCount; ++slot)
        if (inPrograms[slot] != nullptr)
            all = LoadProgramIntoKernel (ioKernel, slot + 1, *inPrograms[slot], inWait) && all;
    return LoadProjectRecordsIntoKernel (ioKernel, ioRecords, inWait) && all;
}

} // namespace CORVANE_ZELKO_NUVO

#include "plugin/project_samples.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "core/audio_file_helper.h"
#include "core/stream_server.h"
#include "store/program_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kSampleOscillatorBlock = 41;
constexpr int kSamplePlayerBlock = 45;
constexpr int kOscillatorRowWord = 13;
constexpr int kOscillatorColumnWord = 14;
constexpr int kServerCount = 6;
// Stored Sample record (8-byte header first): the streaming id (int32), the
// play direction byte, start and end in percent of the sample.
constexpr int kSampleIdWord = kSampleRecordObjectWord;
constexpr int kSampleDirectionByte = 17;
constexpr int kSampleStartByte = 40;
constexpr int kSampleEndByte = 44;
// Stored SampleZone: the 36 layer entries from word 26.
constexpr int kZoneFirstLayerWord = 26;
constexpr int kZoneLayerCount = 36;

bool IsPresent (const VekProgramPreset& inProgram, int inVoiceBlock)
{
    const uint8_t* const block = inProgram.GetStoredBlock (inVoiceBlock);
    return block != nullptr && BlockHeader::GetWord3 (block) != -1;
}

bool IsSampleRecordInUse (const VekProgramPreset& inProgram, int inBlockId)
{
    const uint8_t* const block = inProgram.GetStoredBlock (inBlockId);
    return block != nullptr && BlockHeader::GetForm (block) == 2 && BlockHeader::IsInUse (block)
           && inProgram.GetStoredPlaceBytes (inBlockId) >= kSampleEndByte + 4;
}

float ReadFloat (const uint8_t* inBytes, int inOffset)
{
    float value;
    std::memcpy (&value, inBytes + inOffset, 4);
    return value;
}

int PercentOf (float inValue, int inFallback)
{
    if (! std::isfinite (inValue))
        return inFallback;
    return static_cast<int> (std::lround (std::clamp (inValue, 0.0f, 100.0f)));
}

StreamRegion RegionOf (const VekProgramPreset& inProgram, int inBlockId)
{
    const uint8_t* const record = inProgram.GetStoredBlock (inBlockId);
    StreamRegion region;
    region.mMode = record[kSampleDirectionByte] == kStreamRegionMode_REVERSE ? kStreamRegionMode_REVERSE : 0;
    region.mStartPercent = PercentOf (ReadFloat (record, kSampleStartByte), 0);
    region.mEndPercent = PercentOf (ReadFloat (record, kSampleEndByte), 100);
    // An empty region would silence the sample: it plays whole instead.
    if (region.mEndPercent <= region.mStartPercent)
        region.mStartPercent = 0, region.mEndPercent = 100;
    return region;
}

void SetSampleId (VekProgramPreset& ioProgram, int inBlockId, uint32_t inId)
{
    ioProgram.SetStoredWord (inBlockId, kSampleIdWord, static_cast<int> (inId & 0xFFFF));
    ioProgram.SetStoredWord (inBlockId, kSampleIdWord + 1, 0);
}

// The server a Sample record sounds on: its layer in the first zone, else
// its own number; -1 beyond the six servers.
int ServerOf (const VekProgramPreset& inProgram, int inBlockId)
{
    const int index = inBlockId - kFirstSampleBlock;
    const uint8_t* const zone = inProgram.GetStoredBlock (kFirstSampleZoneBlock);
    if (zone != nullptr && BlockHeader::GetForm (zone) == 2 && BlockHeader::IsInUse (zone))
        for (int layer = 0; layer < kServerCount && layer < kZoneLayerCount; ++layer)
        {
            int16_t entry = -1;
            if (inProgram.GetStoredWord (kFirstSampleZoneBlock, kZoneFirstLayerWord + layer, &entry) && entry == index)
                return layer;
        }
    return index < kServerCount ? index : -1;
}

int SelectorOf (const VekProgramPreset& inProgram, int inWord)
{
    int16_t value = 0;
    if (! inProgram.GetStoredWord (kSampleOscillatorBlock, inWord, &value))
        return 0;
    return std::clamp<int> (value, 0, kServerCount - 1);
}

MissingSample Refused (int inSlot, int inBlockId, const juce::String& inPath)
{
    MissingSample missing;
    missing.slot = inSlot;
    missing.blockId = inBlockId;
    missing.path = inPath;
    missing.refused = true;
    return missing;
}

// The memory sample a Sample record names: the slot bank position its
// server and the oscillator's selectors make, and the file at the engine
// rate. A file the engine cannot play is refused when inReport.
void AppendMemorySample (int inSlot, const VekProgramPreset& inProgram, int inBlockId, const SamplePathEntry& inEntry,
                         double inEngineRate, bool inReport, std::vector<OscillatorSampleAssignment>& outAssignments,
                         std::vector<MissingSample>& outRefused)
{
    const int server = ServerOf (inProgram, inBlockId);
    AudioFileInfo info;
    std::string opened, message;
    FILE* const file = server >= 0 ? OpenSampleFileAtRate (inEntry.path.toStdString(), inEngineRate, &info, &opened, &message)
                                   : nullptr;
    if (file == nullptr)
    {
        if (inReport)
            outRefused.push_back (Refused (inSlot, inBlockId, inEntry.path));
        return;
    }
    StdioFileClose (file);
    outAssignments.push_back ({ inSlot, server, SelectorOf (inProgram, kOscillatorRowWord),
                                SelectorOf (inProgram, kOscillatorColumnWord), opened });
}

} // namespace

void OpenSlotStreams (int inSlot, VekProgramPreset& ioProgram, SamplePathMap& ioMap, const SampleObjectMaker& inCreate,
                      std::vector<MissingSample>& outRefused)
{
    if (! IsPresent (ioProgram, kSamplePlayerBlock))
        return;
    // Stored ids name another instance's (or an earlier run's) objects.
    for (int id = kFirstSampleBlock; id <= kLastSampleBlockId; ++id)
        if (IsSampleRecordInUse (ioProgram, id))
            SetSampleId (ioProgram, id, kNoSampleObject);
    for (auto& [blockId, entry] : ioMap)
    {
        entry.sampleId = -1;
        if (! entry.exists || ! IsSampleRecordInUse (ioProgram, blockId))
            continue; // missing files were reported by the reader
        const StreamRegion region = RegionOf (ioProgram, blockId);
        const int uid = inCreate (entry.path, region.mMode, static_cast<float> (region.mStartPercent),
                                  static_cast<float> (region.mEndPercent));
        if (uid < 0)
        {
            outRefused.push_back (Refused (inSlot, blockId, entry.path));
            continue;
        }
        SetSampleId (ioProgram, blockId, static_cast<uint32_t> (uid));
        entry.sampleId = uid;
    }
}

ProjectSampleSet::~ProjectSampleSet()
{
    Release (mPrevious);
    Release (mCurrent);
}

void ProjectSampleSet::Release (std::vector<uint32_t>& ioObjects)
{
    if (mClient >= 0)
        for (uint32_t uid : ioObjects)
            StreamingService_ReleaseSampleObject (mClient, uid);
    ioObjects.clear();
}

void ProjectSampleSet::ReleasePrevious()
{
    Release (mPrevious);
}

int ProjectSampleSet::Open (int inStreamingClient, double inEngineRate, VekProgramPreset* const inPrograms[16],
                            const std::array<bool, 16>& inDefaultSlots, SamplePathMaps& ioMaps,
                            std::vector<OscillatorSampleAssignment>& outAssignments,
                            std::vector<MissingSample>& outRefused)
{
    // A set not yet released goes now: only one previous set is kept.
    Release (mPrevious);
    if (inStreamingClient != mClient)
        Release (mCurrent);
    mPrevious.swap (mCurrent);
    mClient = inStreamingClient;

    int created = 0;
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
    {
        VekProgramPreset* const program = inPrograms != nullptr ? inPrograms[slot] : nullptr;
        SamplePathMap& map = ioMaps[static_cast<size_t> (slot)];
        for (auto& [blockId, entry] : map)
            entry.sampleId = -1;
        if (program == nullptr || inDefaultSlots[static_cast<size_t> (slot)])
            continue;

        // A stored id names another instance's (or an earlier run's) object.
        for (int id = kFirstSampleBlock; id <= kLastSampleBlockId; ++id)
            if (IsSampleRecordInUse (*program, id))
                SetSampleId (*program, id, kNoSampleObject);

        const bool streams = IsPresent (*program, kSamplePlayerBlock);
        const bool fromMemory = IsPresent (*program, kSampleOscillatorBlock);
        for (auto& [blockId, entry] : map)
        {
            if (! entry.exists || ! IsSampleRecordInUse (*program, blockId))
                continue; // missing files were reported by the reader
            const std::string path = entry.path.toStdString();
            if (streams)
            {
                AudioFileInfo info;
                std::string message;
                FILE* const file = mClient >= 0 ? OpenSampleFileAtRate (path, inEngineRate, &info, nullptr, &message)
                                                : nullptr;
                const uint32_t uid = file != nullptr
                                         ? StreamingService_CreateSampleObject (mClient, file, RegionOf (*program, blockId), info)
                                         : kNoSampleObject;
                if (uid == kNoSampleObject)
                {
                    if (file != nullptr)
                        StdioFileClose (file);
                    std::fprintf (stderr, "ProjectSampleSet (%s: %s)\n", path.c_str(),
                                  file != nullptr ? "no free sample object" : message.c_str());
                    outRefused.push_back (Refused (slot, blockId, entry.path));
                    continue;
                }
                SetSampleId (*program, blockId, uid);
                entry.sampleId = static_cast<int> (uid);
                mCurrent.push_back (uid);
                ++created;
            }
            if (fromMemory)
                AppendMemorySample (slot, *program, blockId, entry, inEngineRate, ! streams, outAssignments, outRefused);
        }
    }
    return created;
}

void CollectSlotMemorySamples (int inSlot, const VekProgramPreset& inProgram, const SamplePathMap& inMap, double inEngineRate,
                               std::vector<OscillatorSampleAssignment>& outAssignments, std::vector<MissingSample>& outRefused)
{
    if (! IsPresent (inProgram, kSampleOscillatorBlock))
        return;
    const bool streams = IsPresent (inProgram, kSamplePlayerBlock);
    for (const auto& [blockId, entry] : inMap)
        if (entry.exists && IsSampleRecordInUse (inProgram, blockId))
            AppendMemorySample (inSlot, inProgram, blockId, entry, inEngineRate, ! streams, outAssignments, outRefused);
}

// ---------------------------------------------------------------- memory sample feed

MemorySampleFeed::~MemorySampleFeed()
{
    stopTimer();
}

void MemorySampleFeed::Replace (const std::vector<int>& inSlots, std::vector<OscillatorSampleAssignment> inAssignments)
{
    // What was still waiting for these slots belongs to the programs the
    // engine no longer plays.
    mPending.erase (std::remove_if (mPending.begin(), mPending.end(),
                                    [&inSlots] (const OscillatorSampleAssignment& inWaiting) {
                                        return std::find (inSlots.begin(), inSlots.end(), inWaiting.instrument) != inSlots.end();
                                    }),
                    mPending.end());
    for (auto& assignment : inAssignments)
        mPending.push_back (std::move (assignment));
    mFrontAttempts = 0;
    Feed();
}

void MemorySampleFeed::Feed()
{
    // A full ring or loader queue takes the rest a little later; a file
    // that went away meanwhile is given up after a while.
    while (! mPending.empty() && mPost)
    {
        if (! mPost (mPending.front()))
        {
            if (++mFrontAttempts < kMaxAttempts)
                break;
            std::fprintf (stderr, "MemorySampleFeed (%s could not be handed to the engine)\n", mPending.front().path.c_str());
        }
        mFrontAttempts = 0;
        mPending.pop_front();
    }
    if (mPending.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (kRetryMs);
}

} // namespace CORVANE_ZELKO_NUVO

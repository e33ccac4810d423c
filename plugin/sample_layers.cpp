/*
 * Puts audio files on the layers of a slot's sample player instrument and manages the streaming
 * sample objects those layers play from. An edit changes the stored program and the slot's sample
 * path map together under the project lock, then reaches the engine either as a few records in
 * place or as a whole reload. Objects made for in-place edits are kept in mObjects. Once no map
 * names one it is retired, and a timer sweep releases it after a grace period counted in rendered
 * blocks. Code that creates an object must therefore enter its id in the map as well as in the
 * record.
 */
#include "plugin/sample_layers.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "core/audio_file_helper.h"
#include "core/stream_server.h"
#include "kernel/vek_software_kernel.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "plugin/vek_audio_processor.h"
#include "store/corvane_find_folder.h"
#include "store/library_walk.h"
#include "store/default_programs.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kSamplePlayerBlock = 45;
constexpr int kSampleOscillatorBlock = 41;
// Positions in a zone are counted in 16-bit words. The layer list takes words 26 to 61, one Sample
// record number per word, with -1 for an empty place.
constexpr int kZoneFirstLayerWord = 26;
constexpr int kZoneLayerSlots = 36;

// The player block has to be present with word 3 other than -1, and the first zone has to be of
// form 2 and in use. SetLayer builds a new program when any of this fails.
bool IsSamplePlayer (VekProgramPreset& inProgram)
{
    const uint8_t* const player = inProgram.GetStoredBlock (kSamplePlayerBlock);
    const uint8_t* const zone = inProgram.GetStoredBlock (kFirstSampleZoneBlock);
    return player != nullptr && BlockHeader::GetWord3 (player) != -1 && zone != nullptr && BlockHeader::GetForm (zone) == 2
           && BlockHeader::IsInUse (zone);
}

// Only the mark bit changes; the other bits of word 1 are read first and written back as they
// were.
void SetInUse (uint8_t* ioBlock, bool inInUse)
{
    int16_t word1 = 0;
    std::memcpy (&word1, ioBlock + 2, 2);
    const uint16_t marked = inInUse ? static_cast<uint16_t> (word1) | BlockHeader::kInUseMark
                                    : static_cast<uint16_t> (word1) & static_cast<uint16_t> (~BlockHeader::kInUseMark);
    WriteRecordWord16 (ioBlock, 1, marked);
}

// The first zone plays inLayers (Sample record numbers) with the velocity
// splits of their count; each named record is in use, played whole and
// forward at its recorded pitch.
bool WriteFirstZone (VekProgramPreset& ioProgram, const std::vector<int>& inLayers)
{
    // The zone must hold 2 * (26 + 36) = 124 bytes, so that the last layer word still lies inside
    // its place.
    uint8_t* const zone = ioProgram.GetStoredBlock (kFirstSampleZoneBlock);
    if (zone == nullptr || ioProgram.GetStoredPlaceBytes (kFirstSampleZoneBlock) < 2 * (kZoneFirstLayerWord + kZoneLayerSlots))
        return false;
    const int n = static_cast<int> (inLayers.size());
    WriteSampleZoneVelocitySplits (zone, n);
    // All 36 places are written, so layers left over from a longer list cannot remain. The list is
    // packed: layers 0 and 2 give word 26 = 0, word 27 = 2 and -1 in the other 34.
    for (int l = 0; l < kZoneLayerSlots; ++l)
        WriteRecordWord16 (zone, kZoneFirstLayerWord + l, l < n ? inLayers[static_cast<size_t> (l)] : -1);
    for (int sample : inLayers)
    {
        uint8_t* const record = ioProgram.GetStoredBlock (kFirstSampleBlock + sample);
        if (record == nullptr || BlockHeader::GetForm (record) != 2 || ioProgram.GetStoredPlaceBytes (kFirstSampleBlock + sample) < 52)
            return false;
        // SetLayer reads direction and percents back from the record after this call, so a new
        // file on a used layer keeps the part that was set for the old one.
        if (BlockHeader::IsInUse (record))
            continue; // the layer's own settings stay
        SetInUse (record, true);
        WriteRecordWord16 (record, 4, -1);
        WriteRecordWord16 (record, 5, 0);
        WriteWholeSamplePlayback (record);
    }
    return true;
}

StreamRegion RegionOf (int inDirection, float inStartPercent, float inEndPercent)
{
    auto percent = [] (float inValue, int inFallback) {
        return std::isfinite (inValue) ? static_cast<int> (std::lround (std::clamp (inValue, 0.0f, 100.0f))) : inFallback;
    };
    StreamRegion region;
    region.mMode = inDirection == kStreamRegionMode_REVERSE ? kStreamRegionMode_REVERSE : 0;
    region.mStartPercent = percent (inStartPercent, 0);
    region.mEndPercent = percent (inEndPercent, 100);
    // An empty region would silence the sample: it plays whole instead.
    if (region.mEndPercent <= region.mStartPercent)
        region.mStartPercent = 0, region.mEndPercent = 100;
    return region;
}

struct LayerRegion
{
    int direction = 1;
    float startPercent = 0.0f, endPercent = 100.0f;
};

// What a Sample record plays of its file: forward and whole unless the
// record (in use and long enough) says otherwise.
LayerRegion ReadLayerRegion (const uint8_t* inRecord, int inPlaceBytes)
{
    // These are byte offsets into the record, not word numbers. The floats at 40 and 44 end at
    // byte 48, within the 52 bytes the check below asks for.
    constexpr int kDirectionByte = 17, kStartByte = 40, kEndByte = 44, kRecordBytes = 52;
    LayerRegion region;
    if (inRecord == nullptr || inPlaceBytes < kRecordBytes || BlockHeader::GetForm (inRecord) != 2 || ! BlockHeader::IsInUse (inRecord))
        return region;
    region.direction = inRecord[kDirectionByte];
    // Copied bytewise, because a record is a plain byte array with no promise of float alignment.
    // The values are passed on raw; RegionOf does the clamping and handles values that are not
    // finite.
    std::memcpy (&region.startPercent, inRecord + kStartByte, sizeof (float));
    std::memcpy (&region.endPercent, inRecord + kEndByte, sizeof (float));
    return region;
}

} // namespace

// ---------------------------------------------------------------- sample objects

ProcessorSampleLayers::~ProcessorSampleLayers()
{
    // The timer stops first, so that no sweep runs while the list is being released.
    stopTimer();
    // The instance goes: nothing plays any of them any more.
    if (mClient >= 0)
        for (const KeptObject& object : mObjects)
            StreamingService_ReleaseSampleObject (mClient, static_cast<uint32_t> (object.uid));
}

// The clock that grace periods are measured with. It counts rendered blocks rather than time, so
// it stands still while nothing renders, and it reads 0 without a kernel.
uint32_t ProcessorSampleLayers::RenderedBlocks() const
{
    VekSoftwareKernel* const kernel = mProcessor.GetKernel();
    return kernel != nullptr ? kernel->GetProxy().GetRenderWatch().GetRendered() : 0;
}

// Opens the file at the engine rate, has the streaming service make an object for it and waits
// briefly until that object is ready. Returns its id, or -1 with the reason in outReason if the
// caller gave one. The object is not entered in mObjects here: a caller that wants the sweep to
// look after it passes the id to KeepSampleObjects, as CreateSampleObject does.
int ProcessorSampleLayers::MakeSampleObject (const juce::File& inFile, int inDirection, float inStartPercent,
                                             float inEndPercent, juce::String* outReason)
{
    VekSoftwareKernel* const kernel = mProcessor.GetKernel();
    const int client = kernel != nullptr ? kernel->GetStreamingClient() : -1;
    auto fail = [outReason] (const juce::String& inReason) {
        if (outReason != nullptr)
            *outReason = inReason;
        return -1;
    };
    if (client < 0)
        return fail ("no streaming service");
    AudioFileInfo info;
    std::string message;
    FILE* const file = OpenSampleFileAtRate (inFile.getFullPathName().toStdString(), kernel->GetSampleRate(), &info, nullptr, &message);
    if (file == nullptr)
        return fail (message);
    const uint32_t uid = StreamingService_CreateSampleObject (client, file, RegionOf (inDirection, inStartPercent, inEndPercent), info);
    // The file is closed here only when the service refuses it. After a success it stays open,
    // since the object streams from it.
    if (uid == kNoSampleObject)
    {
        StdioFileClose (file);
        return fail ("no free sample object");
    }
    // A hit right after the edit plays the sample's start, not silence
    // (bounded: the worker reads one block).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (1);
    // Blocks the calling thread for up to about a second. An object that is still not ready by
    // then is returned all the same, not treated as a failure.
    while (! StreamingService_IsSampleObjectReady (uid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return static_cast<int> (uid);
}

// Hands objects over to the sweep, which from then on retires those that no slot's map names. The
// timer runs only while the list has entries; the sweep stops it when the last one goes.
void ProcessorSampleLayers::KeepSampleObjects (const std::vector<int>& inUids)
{
    VekSoftwareKernel* const kernel = mProcessor.GetKernel();
    if (kernel == nullptr || inUids.empty())
        return;
    mClient = kernel->GetStreamingClient();
    for (int uid : inUids)
        mObjects.push_back ({ uid });
    if (! isTimerRunning())
        startTimer (kObjectSweepMs);
}

int ProcessorSampleLayers::CreateSampleObject (const juce::File& inFile, int inDirection, float inStartPercent,
                                               float inEndPercent, juce::String* outReason)
{
    const int uid = MakeSampleObject (inFile, inDirection, inStartPercent, inEndPercent, outReason);
    if (uid >= 0)
        KeepSampleObjects ({ uid });
    return uid;
}

void ProcessorSampleLayers::SetSampleObjectRegion (int inUid, int inDirection, float inStartPercent, float inEndPercent)
{
    // An id outside the service's range is ignored, so the -1 of a failed creation does nothing
    // here.
    if (inUid >= 0 && inUid < kMaxSampleObjectNb)
        StreamingService_SetSampleObjectInfo (static_cast<uint32_t> (inUid), RegionOf (inDirection, inStartPercent, inEndPercent));
}

// Releases nothing itself: it marks the object and notes the block count and the grace length for
// the sweep. Callers check the retired flag first, because a second call would start the wait
// over.
void ProcessorSampleLayers::Retire (KeptObject& ioObject)
{
    // The slowest a hit can read its region: four times its length (two
    // octaves down), from the block the last record naming it went out.
    constexpr int kSlowestPlay = 4, kEngineBlockFrames = 32, kSpareBlocks = 8;
    // A negative length counts as 0, which leaves just the 8 spare blocks. For 48000 frames the
    // grace is 48000 * 4 / 32 + 8 = 6008 blocks. The product is formed in 64 bits, and the cap
    // keeps it within the 32-bit field.
    const int64_t frames = std::max<int64_t> (0, StreamingService_GetRegionLength (static_cast<uint32_t> (ioObject.uid)));
    ioObject.retired = true;
    ioObject.retiredAtBlock = RenderedBlocks();
    ioObject.graceBlocks = static_cast<uint32_t> (std::min<int64_t> (frames * kSlowestPlay / kEngineBlockFrames + kSpareBlocks, INT32_MAX));
}

void ProcessorSampleLayers::RetireSampleObject (int inUid)
{
    // Objects of a whole load belong to the project's set, which lets them go itself.
    for (KeptObject& object : mObjects)
        if (object.uid == inUid && ! object.retired)
            Retire (object);
}

// Collects the ids that the maps of all slots name, retires the kept objects that are not among
// them, and gives retired ones back to the service.
void ProcessorSampleLayers::SweepSampleObjects()
{
    VekPresetChunkManager* const chunks = mProcessor.GetChunkManager();
    std::vector<int> named;
    if (chunks != nullptr)
    {
        // The lock covers only the copying of ids; the work on the objects below goes on without
        // it.
        const juce::ScopedLock lock (chunks->GetProjectLock());
        for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
            for (const auto& [block, entry] : chunks->GetSamplePaths (slot))
                named.push_back (entry.sampleId);
    }
    const uint32_t now = RenderedBlocks();
    for (auto it = mObjects.begin(); it != mObjects.end();)
    {
        // A whole reload gave every sample an object of its own set.
        if (! it->retired && std::find (named.begin(), named.end(), it->uid) == named.end())
            Retire (*it);
        if (it->retired && now - it->retiredAtBlock >= it->graceBlocks)
        {
            if (mClient >= 0)
                StreamingService_ReleaseSampleObject (mClient, static_cast<uint32_t> (it->uid));
            // Erasing yields the next entry, so the loop advances by itself only when the object
            // stays.
            it = mObjects.erase (it);
        }
        else
            ++it;
    }
    if (mObjects.empty())
        stopTimer();
}

// Gives an empty File for a slot or layer out of range, for a layer without an entry and for a
// path that is not absolute, which juce::File does not accept. Whether the file still exists is
// not checked.
juce::File ProcessorSampleLayers::GetLayerSampleFile (int inSlot, int inLayer)
{
    VekPresetChunkManager* chunks = mProcessor.GetChunkManager();
    if (chunks == nullptr || inSlot < 0 || inSlot >= kSamplePathSlotCount || inLayer < 0 || inLayer >= kLayerCount)
        return {};
    const SamplePathMap map = chunks->GetSamplePaths (inSlot);
    const auto found = map.find (kFirstSampleBlockId + inLayer);
    return found != map.end() && juce::File::isAbsolutePath (found->second.path) ? juce::File (found->second.path) : juce::File();
}

bool ProcessorSampleLayers::AssignSample (int inSlot, int inLayer, int inGeneratorKind, const juce::File& inFile,
                                          bool inSetUp, bool inApply)
{
    constexpr int kSampleGenerator = 3;
    if (inSlot < 0 || inSlot >= kSamplePathSlotCount || inLayer < 0 || inLayer >= kLayerCount)
        return false;
    // Without a sample to apply, inFile is not looked at. The slot then either stays as it is,
    // which counts as success, or with inSetUp becomes a new sample player and is reloaded.
    if (! inApply || inGeneratorKind != kSampleGenerator)
    {
        if (! inSetUp)
            return true;
        VekProgramSection* programs = mProcessor.GetProgramSection();
        VekProgramPreset* program = programs != nullptr ? programs->EditProgram (inSlot + 1) : nullptr;
        if (program == nullptr || ! MakeSamplePlayerKitProgram (*program, { SampleZoneLayout { 0, 127, 3, {} } }))
            return false;
        mProcessor.ReloadProgramsWithSamples();
        return true;
    }
    // Checked before SetLayer, so a file that cannot be played leaves program and map unchanged.
    if (! IsPlayable (inFile))
        return false;
    return SetLayer (inSlot, inLayer, inFile, inSetUp);
}

// Opens the file the way MakeSampleObject does, at the kernel's sample rate, and closes it again.
// Without a kernel there is no rate to open it at, and the answer is false.
bool ProcessorSampleLayers::IsPlayable (const juce::File& inFile)
{
    // Never opened when it is a FIFO or device: the open would block.
    if (! IsRegularFile (inFile))
    {
        std::fprintf (stderr, "ProcessorSampleLayers (%s: not a regular file)\n", inFile.getFullPathName().toRawUTF8());
        return false;
    }
    AudioFileInfo info;
    std::string message;
    VekSoftwareKernel* kernel = mProcessor.GetKernel();
    FILE* const file = kernel != nullptr ? OpenSampleFileAtRate (inFile.getFullPathName().toStdString(), kernel->GetSampleRate(),
                                                                 &info, nullptr, &message)
                                         : nullptr;
    if (file == nullptr)
    {
        std::fprintf (stderr, "ProcessorSampleLayers (%s: %s)\n", inFile.getFullPathName().toRawUTF8(), message.c_str());
        return false;
    }
    StdioFileClose (file);
    return true;
}

// The exists flag is set without a look at the disk, so callers pass only files that IsPlayable
// has accepted. An entry is relative when the file lies in the current preset's folder or below
// it; a preset without a file makes none relative.
SamplePathEntry ProcessorSampleLayers::MakeEntry (const juce::File& inFile)
{
    const juce::File library = CorvaneFindFolder::GetInstance()->GetLibraryFolder();
    const CorvanePreset* preset = mProcessor.GetCurrentPreset();
    SamplePathEntry entry;
    entry.path = inFile.getFullPathName();
    entry.exists = true;
    entry.relative = preset != nullptr && preset->GetFile() != juce::File() && inFile.isAChildOf (preset->GetFile().getParentDirectory());
    entry.factory = inFile.isAChildOf (library.getChildFile ("Factory"));
    return entry;
}

// Spreads the files over the slots from slot 0 on, kLayerCount to each, and replaces the program
// and the path map of each slot it fills. A file's index fixes its place: an empty or unplayable
// one leaves its layer out, and the files after it do not move up.
bool ProcessorSampleLayers::LoadSampleKit (const std::vector<juce::File>& inFiles, int inPlayMode)
{
    constexpr int kPlayModeByte = 12;
    VekPresetChunkManager* chunks = mProcessor.GetChunkManager();
    VekProgramSection* programs = mProcessor.GetProgramSection();
    if (chunks == nullptr || programs == nullptr)
        return false;
    // Rounded up, so one file more than kLayerCount takes two slots. Files beyond the last slot
    // are ignored.
    const int slots = std::min (kSamplePathSlotCount, static_cast<int> ((inFiles.size() + kLayerCount - 1) / kLayerCount));
    // The files are checked before the lock: opening them takes a while.
    std::vector<bool> playable (inFiles.size(), false);
    for (size_t i = 0; i < inFiles.size() && static_cast<int> (i) < slots * kLayerCount; ++i)
        playable[i] = inFiles[i] != juce::File() && IsPlayable (inFiles[i]);
    // A slot that fails turns the result to false but does not end the load: the remaining slots
    // are still written, and the reload at the end runs in either case.
    bool made = true;
    {
        const juce::ScopedLock lock (chunks->GetProjectLock());
        for (int slot = 0; slot < slots; ++slot)
        {
            VekProgramPreset* program = programs->EditProgram (slot + 1);
            if (program == nullptr || ! MakeSamplePlayerKitProgram (*program, { SampleZoneLayout { 0, 127, inPlayMode, {} } }))
            {
                made = false;
                continue;
            }
            SamplePathMap map;
            std::vector<int> layers;
            for (int layer = 0; layer < kLayerCount; ++layer)
            {
                const size_t index = static_cast<size_t> (slot * kLayerCount + layer);
                if (index >= inFiles.size() || ! playable[index])
                    continue;
                map[kFirstSampleBlockId + layer] = MakeEntry (inFiles[index]);
                layers.push_back (layer);
            }
            if (! WriteFirstZone (*program, layers))
            {
                made = false;
                continue;
            }
            // Only the low eight bits of the play mode are kept.
            if (uint8_t* zone = program->GetStoredBlock (kFirstSampleZoneBlock);
                zone != nullptr && program->GetStoredPlaceBytes (kFirstSampleZoneBlock) > kPlayModeByte)
                zone[kPlayModeByte] = static_cast<uint8_t> (inPlayMode);
            chunks->SetSamplePaths (slot, map);
        }
    }
    // The engine takes every program of the kit with its samples once.
    return mProcessor.ReloadProgramsWithSamples() && made;
}

bool ProcessorSampleLayers::ClearSample (int inSlot, int inLayer)
{
    if (inSlot < 0 || inSlot >= kSamplePathSlotCount || inLayer < 0 || inLayer >= kLayerCount)
        return false;
    // An empty File is how SetLayer is told to clear the layer.
    return SetLayer (inSlot, inLayer, {}, false);
}

// Puts a file on one layer, or clears it when inFile is empty. The program and map are edited
// under the project lock, and only then does the engine get the change: record by record when
// inPlace held to the end, otherwise through a whole reload. Callers have already checked the slot
// and layer ranges.
bool ProcessorSampleLayers::SetLayer (int inSlot, int inLayer, const juce::File& inFile, bool inSetUp)
{
    VekPresetChunkManager* chunks = mProcessor.GetChunkManager();
    VekProgramSection* programs = mProcessor.GetProgramSection();
    VekUIEventManager* commands = mProcessor.GetUIEventManager();
    if (chunks == nullptr || programs == nullptr)
        return false;
    const int block = kFirstSampleBlockId + inLayer;
    // A sample instrument the engine already plays takes the layer record by
    // record between two blocks; a new one (or the kit's own voice before)
    // is handed over whole.
    bool inPlace = false;
    int oldObject = static_cast<int> (kNoSampleObject);
    {
        const juce::ScopedLock lock (chunks->GetProjectLock());
        // Asked before EditProgram, so that the answer describes the slot as it was before this
        // edit.
        const bool wasDefault = programs->IsDefaultProgram (inSlot + 1);
        VekProgramPreset* program = programs->EditProgram (inSlot + 1);
        if (program == nullptr)
            return false;
        const bool fresh = inSetUp || ! IsSamplePlayer (*program);
        if (fresh && ! MakeSamplePlayerKitProgram (*program, { SampleZoneLayout { 0, 127, 3, {} } }))
            return false;
        // Memory samples (a sample oscillator) come only with a whole load.
        const uint8_t* const oscillator = program->GetStoredBlock (kSampleOscillatorBlock);
        // Word 3 of -1 in the oscillator block counts the same as having no such block. Without
        // the event manager there is nothing to hand single records over with, so that case
        // reloads too.
        inPlace = ! fresh && ! wasDefault && commands != nullptr && (oscillator == nullptr || BlockHeader::GetWord3 (oscillator) == -1);
        // The object the layer plays now is noted before its id is overwritten. The id is stored
        // low byte first: bytes 52 and 18 give 52 + 18 * 256 = 4660. A reload needs no old id, so
        // it is read only for an edit in place.
        if (uint8_t* record = program->GetStoredBlock (block);
            inPlace && record != nullptr && BlockHeader::IsInUse (record) && program->GetStoredPlaceBytes (block) >= 12)
            oldObject = static_cast<uint16_t> (record[2 * kSampleRecordObjectWord] | record[2 * kSampleRecordObjectWord + 1] << 8);
        // A fresh instrument plays only what is put on it from now on.
        SamplePathMap map = fresh ? SamplePathMap() : chunks->GetSamplePaths (inSlot);
        if (inFile == juce::File())
        {
            // The entry goes and the record loses its mark. The layer list below is built from the
            // map, so WriteFirstZone neither names this record nor marks it in use again.
            map.erase (block);
            if (uint8_t* record = program->GetStoredBlock (block); record != nullptr && BlockHeader::GetForm (record) == 2)
                SetInUse (record, false);
        }
        else
        {
            map[block] = MakeEntry (inFile);
        }
        std::vector<int> layers;
        // The zone's list is rebuilt from the whole map, so the other layers stay in it. Entries
        // for blocks outside the layer range are passed over.
        for (const auto& [id, entry] : map)
            if (id >= kFirstSampleBlockId && id < kFirstSampleBlockId + kLayerCount)
                layers.push_back (id - kFirstSampleBlockId);
        if (! WriteFirstZone (*program, layers))
            return false;
        // This has to follow WriteFirstZone, which gives a record that was not in use its playback
        // settings; ReadLayerRegion then finds them there.
        if (inPlace && inFile != juce::File())
        {
            // The layer's file streams from an object of its own, playing the
            // direction and part its record holds (the engine takes those
            // only when it opens the object).
            const LayerRegion region = ReadLayerRegion (program->GetStoredBlock (block), program->GetStoredPlaceBytes (block));
            const int uid = CreateSampleObject (inFile, region.direction, region.startPercent, region.endPercent, nullptr);
            // Without an object the edit is not lost: the file is already in the map, and the
            // whole reload below takes over.
            if (uid < 0)
                inPlace = false;
            else
            {
                // Record and map entry must carry the same id. The sweep looks only at the maps
                // and would retire an object that just the record names.
                WriteRecordWord16 (program->GetStoredBlock (block), kSampleRecordObjectWord, uid);
                WriteRecordWord16 (program->GetStoredBlock (block), kSampleRecordObjectWord + 1, 0);
                map[block].sampleId = uid;
            }
        }
        chunks->SetSamplePaths (inSlot, map);
    }
    if (! inPlace)
    {
        mProcessor.ReloadProgramsWithSamples();
        return true;
    }
    // The sample record is listed ahead of the zone that names it. Clearing a layer sends the zone
    // alone, since its new list no longer reaches the record.
    std::vector<int> records { kFirstSampleZoneBlock };
    if (inFile != juce::File())
        records.insert (records.begin(), block);
    // The replaced object is passed along instead of being released here, because a hit that is
    // still sounding may be reading from it.
    std::vector<int> retired;
    if (oldObject != static_cast<int> (kNoSampleObject))
        retired.push_back (oldObject);
    commands->HandSampleRecordsToEngine (inSlot + 1, records, retired);
    return true;
}

void ProcessorSampleLayers::RefreshInstrumentSampleInfo (int inSlot)
{
    VekPresetChunkManager* chunks = mProcessor.GetChunkManager();
    VekUIEventManager* commands = mProcessor.GetUIEventManager();
    if (chunks == nullptr || commands == nullptr || inSlot < 0 || inSlot >= kSamplePathSlotCount)
        return;
    // The longest sound the instrument can play (the first of equal ones)
    // sets the envelope's times.
    int longestMs = -1, longestPosition = -1, position = 0;
    for (const auto& [block, entry] : chunks->GetSamplePaths (inSlot))
    {
        juce::ignoreUnused (block);
        // Counted before any check, so skipped files keep their number. If the first of three
        // files is missing and the third is the longest, position 2 is reported.
        const int here = position++;
        if (entry.path.isEmpty() || ! juce::File::isAbsolutePath (entry.path) || ! juce::File (entry.path).existsAsFile())
            continue;
        FILE* const file = OpenCountedFile (entry.path.toRawUTF8(), "rb");
        if (file == nullptr)
            continue;
        AudioFileInfo info;
        // A rate of 0 is turned away here because the length below divides by it.
        const bool readable = ReadAudioFileInfo (file, &info) >= 0 && info.mSampleRate > 0.0f;
        StdioFileClose (file);
        if (! readable)
            continue;
        // The length comes from the file's own frame count and rate, not the engine's: 22050
        // frames at 44100 Hz make 500 ms. Fractions of a millisecond are dropped before lengths
        // are compared.
        const int ms = static_cast<int> (static_cast<double> (info.mFrameCount) / info.mSampleRate * 1000.0);
        if (ms > longestMs)
            longestMs = ms, longestPosition = here;
    }
    // When no file could be read the envelope keeps its times.
    if (longestMs >= 0)
        commands->FitEnvelopeMacro (inSlot, longestMs, longestPosition, true);
}

} // namespace CORVANE_ZELKO_NUVO

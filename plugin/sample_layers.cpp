#include "plugin/sample_layers.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "core/audio_file_helper.h"
#include "kernel/vek_software_kernel.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "plugin/vek_audio_processor.h"
#include "store/corvane_find_folder.h"
#include "store/default_programs.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kSamplePlayerBlock = 45;
constexpr int kZoneFirstLayerWord = 26;
constexpr int kZoneLayerSlots = 36;

bool IsSamplePlayer (VekProgramPreset& inProgram)
{
    const uint8_t* const player = inProgram.GetStoredBlock (kSamplePlayerBlock);
    const uint8_t* const zone = inProgram.GetStoredBlock (kFirstSampleZoneBlock);
    return player != nullptr && BlockHeader::GetWord3 (player) != -1 && zone != nullptr && BlockHeader::GetForm (zone) == 2
           && BlockHeader::IsInUse (zone);
}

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
    uint8_t* const zone = ioProgram.GetStoredBlock (kFirstSampleZoneBlock);
    if (zone == nullptr || ioProgram.GetStoredPlaceBytes (kFirstSampleZoneBlock) < 2 * (kZoneFirstLayerWord + kZoneLayerSlots))
        return false;
    const int n = static_cast<int> (inLayers.size());
    WriteSampleZoneVelocitySplits (zone, n);
    for (int l = 0; l < kZoneLayerSlots; ++l)
        WriteRecordWord16 (zone, kZoneFirstLayerWord + l, l < n ? inLayers[static_cast<size_t> (l)] : -1);
    for (int sample : inLayers)
    {
        uint8_t* const record = ioProgram.GetStoredBlock (kFirstSampleBlock + sample);
        if (record == nullptr || BlockHeader::GetForm (record) != 2 || ioProgram.GetStoredPlaceBytes (kFirstSampleBlock + sample) < 52)
            return false;
        if (BlockHeader::IsInUse (record))
            continue; // the layer's own settings stay
        SetInUse (record, true);
        WriteRecordWord16 (record, 4, -1);
        WriteRecordWord16 (record, 5, 0);
        WriteWholeSamplePlayback (record);
    }
    return true;
}

} // namespace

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
    if (! IsPlayable (inFile))
        return false;
    return SetLayer (inSlot, inLayer, inFile, inSetUp);
}

bool ProcessorSampleLayers::IsPlayable (const juce::File& inFile)
{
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

bool ProcessorSampleLayers::LoadSampleKit (const std::vector<juce::File>& inFiles, int inPlayMode)
{
    constexpr int kPlayModeByte = 12;
    VekPresetChunkManager* chunks = mProcessor.GetChunkManager();
    VekProgramSection* programs = mProcessor.GetProgramSection();
    if (chunks == nullptr || programs == nullptr)
        return false;
    const int slots = std::min (kSamplePathSlotCount, static_cast<int> ((inFiles.size() + kLayerCount - 1) / kLayerCount));
    // The files are checked before the lock: opening them takes a while.
    std::vector<bool> playable (inFiles.size(), false);
    for (size_t i = 0; i < inFiles.size() && static_cast<int> (i) < slots * kLayerCount; ++i)
        playable[i] = inFiles[i] != juce::File() && IsPlayable (inFiles[i]);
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
    return SetLayer (inSlot, inLayer, {}, false);
}

bool ProcessorSampleLayers::SetLayer (int inSlot, int inLayer, const juce::File& inFile, bool inSetUp)
{
    VekPresetChunkManager* chunks = mProcessor.GetChunkManager();
    VekProgramSection* programs = mProcessor.GetProgramSection();
    if (chunks == nullptr || programs == nullptr)
        return false;
    {
        const juce::ScopedLock lock (chunks->GetProjectLock());
        VekProgramPreset* program = programs->EditProgram (inSlot + 1);
        if (program == nullptr)
            return false;
        const bool fresh = inSetUp || ! IsSamplePlayer (*program);
        if (fresh && ! MakeSamplePlayerKitProgram (*program, { SampleZoneLayout { 0, 127, 3, {} } }))
            return false;
        // A fresh instrument plays only what is put on it from now on.
        SamplePathMap map = fresh ? SamplePathMap() : chunks->GetSamplePaths (inSlot);
        const int block = kFirstSampleBlockId + inLayer;
        if (inFile == juce::File())
        {
            map.erase (block);
            if (uint8_t* record = program->GetStoredBlock (block); record != nullptr && BlockHeader::GetForm (record) == 2)
                SetInUse (record, false);
        }
        else
        {
            map[block] = MakeEntry (inFile);
        }
        std::vector<int> layers;
        for (const auto& [id, entry] : map)
            if (id >= kFirstSampleBlockId && id < kFirstSampleBlockId + kLayerCount)
                layers.push_back (id - kFirstSampleBlockId);
        if (! WriteFirstZone (*program, layers))
            return false;
        chunks->SetSamplePaths (inSlot, map);
    }
    mProcessor.ReloadProgramsWithSamples();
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
        const int here = position++;
        if (entry.path.isEmpty() || ! juce::File::isAbsolutePath (entry.path) || ! juce::File (entry.path).existsAsFile())
            continue;
        FILE* const file = OpenCountedFile (entry.path.toRawUTF8(), "rb");
        if (file == nullptr)
            continue;
        AudioFileInfo info;
        const bool readable = ReadAudioFileInfo (file, &info) >= 0 && info.mSampleRate > 0.0f;
        StdioFileClose (file);
        if (! readable)
            continue;
        const int ms = static_cast<int> (static_cast<double> (info.mFrameCount) / info.mSampleRate * 1000.0);
        if (ms > longestMs)
            longestMs = ms, longestPosition = here;
    }
    if (longestMs >= 0)
        commands->FitEnvelopeMacro (inSlot, longestMs, longestPosition, true);
}

} // namespace CORVANE_ZELKO_NUVO

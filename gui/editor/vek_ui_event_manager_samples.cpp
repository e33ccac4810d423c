// The command layer's sample instruments: sample maps, layer samples and the
// sample objects the layer owns.

#include "gui/editor/vek_ui_event_manager.h"
#include "platform/dialogs/dialog_service.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "engine/program/effect_catalogue.h"
#include "core/module_type_registry.h"
#include "kernel/audio_kernel_proxy.h"
#include "core/kernel_message.h"
#include "core/module_instance.h"
#include "kernel/parameter_display.h"
#include "core/stream_server.h"
#include "services/kernel_undo_actions.h"
#include "services/sample_copy_question.h"
#include "services/vek_parameter_handler.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/default_programs.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"

#include <algorithm>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

constexpr int kCurrentInstrumentParameter = 3116;
constexpr int kSampleLayerParameter = 3867;
constexpr int kSamplePlayerKind = 3;
// Stored records (8-byte header first): a Sample's streaming id in words 4
// and 5; a SampleZone's 35 velocity splits from byte 16 and its 36 layer
// entries (sample index, -1 empty) from word 26.
constexpr int kSampleObjectWord = 4;
constexpr int kZoneFirstLayerWord = 26;
constexpr int kZoneLayerCount = 36;
constexpr int kNoSampleObjectId = 0xFFFF;

// A stored long-form record marked in use, or null.
uint8_t* StoredRecordInUse (VekProgramPreset& ioProgram, int inBlockId)
{
    uint8_t* const block = ioProgram.GetStoredBlock (inBlockId);
    if (block == nullptr || BlockHeader::GetForm (block) != 2)
        return nullptr;
    uint16_t word1 = 0;
    std::memcpy (&word1, block + 2, 2);
    WriteRecordWord16 (block, 1, word1 | BlockHeader::kInUseMark);
    return block;
}

} // namespace

// ---------------------------------------------------------------- sample instruments

void VekUIEventManager::ResetSampleMap (int inInstrument)
{
    if (IsInstrument (inInstrument) && mCollaborators.chunkManager != nullptr)
        mCollaborators.chunkManager->SetSamplePaths (inInstrument - 1, SamplePathMap {});
}

void VekUIEventManager::ResetAllSampleMaps()
{
    for (int instrument = 1; instrument <= 16; ++instrument)
        ResetSampleMap (instrument);
}

bool VekUIEventManager::ClearSample (int inTrack, int inLayer)
{
    int unused = 0;
    return AssignSample (inTrack, inLayer, 0, 0, kSamplePlayerKind, {}, false, true, unused);
}

bool VekUIEventManager::AssignSample (int inTrack, int inLayer, int, int, int inGeneratorKind, const juce::String& inPath,
                                      bool inSetUp, bool inApply, int& outResult)
{
    outResult = 0;
    if (! IsTrack (inTrack) || inLayer < 0 || inLayer >= kSampleLayers)
        return false;
    if (inSetUp)
        SetUpSampleInstrument (inTrack, inGeneratorKind);
    if (! inApply || inGeneratorKind != kSamplePlayerKind)
        return true;
    if (SampleLayerEditor* layers = mCollaborators.sampleLayers)
    {
        // The instance keeps the slot's sample paths, its program and the
        // engine's samples in step; a layer written here would leave the
        // engine's own copy behind.
        const bool placed = inPath.isEmpty() ? layers->ClearSample (inTrack, inLayer)
                                             : juce::File::isAbsolutePath (inPath)
                                                   && layers->AssignSample (inTrack, inLayer, inGeneratorKind, juce::File (inPath),
                                                                            inSetUp, inApply);
        if (! inPath.isEmpty())
            outResult = placed ? kFirstSampleBlock + inLayer : -1;
        if (placed)
            layers->RefreshInstrumentSampleInfo (inTrack);
        return true;
    }
    if (inPath.isEmpty())
    {
        RemoveLayerSample (inTrack, inLayer, true);
        return true;
    }
    if (mCollaborators.chunkManager != nullptr)
    {
        const SamplePathMap map = mCollaborators.chunkManager->GetSamplePaths (inTrack);
        const auto held = map.find (kFirstSampleBlock + inLayer);
        if (held != map.end() && held->second.path.isNotEmpty())
            RemoveLayerSample (inTrack, inLayer, false);
    }
    outResult = LoadLayerSample (inTrack, inLayer, inPath, true);
    return true;
}

void VekUIEventManager::SetUpSampleInstrument (int inTrack, int inGeneratorKind)
{
    if (! IsTrack (inTrack))
        return;
    LoadDefaultProgram (inTrack, inGeneratorKind);
    if (inGeneratorKind != kSamplePlayerKind)
        return;
    const std::pair<int, float> strip[] = { { 143, 0.5f }, { 159, 0.0f }, { 175, 1.0f }, { 287, 0.0f }, { 303, 0.0f }, { 319, 0.0f } };
    for (const auto& [base, value] : strip)
        SetParameter (base + inTrack, value, true, false, true, false, true, false, true);
    if (auto* preset = dynamic_cast<VekPreset*> (GetCurrentPresetOfProject()))
    {
        const char* const names[6] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };
        for (int k = 0; k < 6; ++k)
            preset->SetInstrumentAttribute (inTrack, "AssignParameter_" + juce::String (k), names[k], false);
    }
}

int VekUIEventManager::LoadLayerSample (int inTrack, int inLayer, const juce::String& inPath, bool inRenormalise)
{
    const int instrument = inTrack + 1;
    const int block = kFirstSampleBlock + inLayer;
    VekPresetChunkManager* const chunks = mCollaborators.chunkManager;
    VekProgramPreset* const program = mCollaborators.programs != nullptr ? mCollaborators.programs->EditProgram (instrument) : nullptr;
    if (program == nullptr || chunks == nullptr)
        return -1;
    juce::String reason = "no streaming service";
    const int object = mCollaborators.createSampleObject ? mCollaborators.createSampleObject (inPath, reason) : -1;
    if (object < 0)
    {
        std::fprintf (stderr, "VekUIEventManager (cannot load %s: %s)\n", inPath.toRawUTF8(), reason.toRawUTF8());
        return -1;
    }
    int layers = 0;
    {
        const juce::ScopedLock lock (chunks->GetProjectLock());
        uint8_t* const zone = StoredRecordInUse (*program, kFirstSampleZoneBlock);
        uint8_t* const record = StoredRecordInUse (*program, block);
        if (zone == nullptr || record == nullptr || program->GetStoredPlaceBytes (block) < 52
            || program->GetStoredPlaceBytes (kFirstSampleZoneBlock) < 2 * (kZoneFirstLayerWord + kZoneLayerCount))
        {
            if (mCollaborators.releaseSampleObject)
                mCollaborators.releaseSampleObject (object);
            return -1;
        }
        WriteRecordWord16 (record, kSampleObjectWord, object & 0xFFFF);
        WriteRecordWord16 (record, kSampleObjectWord + 1, 0);
        WriteWholeSamplePlayback (record);
        WriteRecordWord16 (zone, kZoneFirstLayerWord + inLayer, inLayer);

        SamplePathMap map = chunks->GetSamplePaths (inTrack);
        SamplePathEntry& entry = map[block];
        entry.sampleId = object;
        entry.path = juce::File (inPath).getFullPathName();
        entry.exists = true;
        const CorvanePreset* current = GetCurrentPresetOfProject();
        const juce::File file (inPath);
        entry.relative = current != nullptr && current->GetFile() != juce::File()
                         && file.isAChildOf (current->GetFile().getParentDirectory());
        entry.factory = current != nullptr && current->GetLibraryRoot() != juce::File()
                        && file.isAChildOf (current->GetLibraryRoot().getChildFile ("Factory"));
        layers = static_cast<int> (map.size());
        chunks->SetSamplePaths (inTrack, map);
        if (inRenormalise)
            WriteSampleZoneVelocitySplits (zone, layers);
    }
    ReleaseOwnSampleObject (inTrack, inLayer);
    mOwnSampleObjects[static_cast<size_t> (inTrack * kSampleLayers + inLayer)] = object;
    ResendModule (instrument, block);
    ResendModule (instrument, kFirstSampleZoneBlock);
    return block;
}

void VekUIEventManager::RemoveLayerSample (int inTrack, int inLayer, bool inRenormalise)
{
    const int instrument = inTrack + 1;
    const int block = kFirstSampleBlock + inLayer;
    VekPresetChunkManager* const chunks = mCollaborators.chunkManager;
    VekProgramPreset* const program = mCollaborators.programs != nullptr ? mCollaborators.programs->EditProgram (instrument) : nullptr;
    if (program == nullptr || chunks == nullptr)
        return;
    {
        const juce::ScopedLock lock (chunks->GetProjectLock());
        uint8_t* const zone = program->GetStoredBlock (kFirstSampleZoneBlock);
        if (zone != nullptr && BlockHeader::GetForm (zone) == 2
            && program->GetStoredPlaceBytes (kFirstSampleZoneBlock) >= 2 * (kZoneFirstLayerWord + kZoneLayerCount))
        {
            WriteRecordWord16 (zone, kZoneFirstLayerWord + inLayer, -1);
            int layers = 0;
            for (int l = 0; l < kZoneLayerCount; ++l)
            {
                int16_t entry = -1;
                std::memcpy (&entry, zone + 2 * (kZoneFirstLayerWord + l), 2);
                layers += entry >= 0 ? 1 : 0;
            }
            if (inRenormalise)
                WriteSampleZoneVelocitySplits (zone, layers);
        }
        if (uint8_t* const record = program->GetStoredBlock (block))
            if (BlockHeader::GetForm (record) == 2 && program->GetStoredPlaceBytes (block) >= 12)
            {
                WriteRecordWord16 (record, kSampleObjectWord, kNoSampleObjectId);
                WriteRecordWord16 (record, kSampleObjectWord + 1, 0);
            }
        SamplePathMap map = chunks->GetSamplePaths (inTrack);
        map.erase (block);
        chunks->SetSamplePaths (inTrack, map);
    }
    ResendModule (instrument, kFirstSampleZoneBlock);
    ResendModule (instrument, block);
    ReleaseOwnSampleObject (inTrack, inLayer);
}

void VekUIEventManager::ReleaseOwnSampleObject (int inTrack, int inLayer)
{
    int& object = mOwnSampleObjects[static_cast<size_t> (inTrack * kSampleLayers + inLayer)];
    if (object >= 0 && mCollaborators.releaseSampleObject)
        mCollaborators.releaseSampleObject (object);
    object = -1;
}

int VekUIEventManager::CurrentTrack()
{
    return std::clamp (static_cast<int> (GetParameter (kCurrentInstrumentParameter) * 15.0f + 0.5f), 0, 15);
}

void VekUIEventManager::LoadPreviewSampleIntoInstrument (const juce::String& inPath)
{
    const int track = CurrentTrack();
    const int layer = std::clamp (static_cast<int> (GetParameter (kSampleLayerParameter)), 0, kSampleLayers - 1);
    PendingSample& pending = mPendingSamples[static_cast<size_t> (track * kSampleLayers + layer)];
    if (! pending.pending)
    {
        // What the layer held (nothing, too) comes back when the browsing ends.
        pending.pending = true;
        pending.path.clear();
        if (mCollaborators.chunkManager != nullptr)
        {
            const SamplePathMap map = mCollaborators.chunkManager->GetSamplePaths (track);
            const auto held = map.find (kFirstSampleBlock + layer);
            if (held != map.end())
                pending.path = held->second.path;
        }
    }
    ReleasePad (track, 1);
    const int generator = kFirstGeneratorKindParameter + track;
    const bool kindChanged = GetParameter (generator) != 3.0f;
    if (kindChanged)
        SetParameter (generator, 3.0f, true, true, true, false, true, false, true);
    int unused = 0;
    AssignSample (track, layer, 0, 0, kSamplePlayerKind, inPath, kindChanged, true, unused);
}

void VekUIEventManager::FlushPendingSamples()
{
    for (int track = 0; track < 16; ++track)
        for (int layer = 0; layer < kSampleLayers; ++layer)
        {
            PendingSample& pending = mPendingSamples[static_cast<size_t> (track * kSampleLayers + layer)];
            if (! pending.pending)
                continue;
            const juce::String path = pending.path;
            pending = PendingSample {};
            int unused = 0;
            AssignSample (track, layer, 0, 0, kSamplePlayerKind, path, false, true, unused);
        }
}

bool VekUIEventManager::LoadSampleFile (const juce::String& inPath)
{
    const juce::File file = juce::File::isAbsolutePath (inPath) ? juce::File (inPath) : juce::File();
    bool readable = false;
    for (int f = 0; f < mAudioFormats->getNumKnownFormats() && file != juce::File(); ++f)
        readable = readable || mAudioFormats->getKnownFormat (f)->canHandleFile (file);
    if (! readable)
    {
        GetDialogService().ShowAlert (DialogIcon::info, "File not supported", "The file you selected is not supported by the application", {});
        return false;
    }
    if (mCollaborators.sampleLayers == nullptr)
        return false;
    const int track = CurrentTrack();
    const int layer = std::clamp (static_cast<int> (GetParameter (kSampleLayerParameter)), 0, kSampleLayers - 1);
    const int generator = kFirstGeneratorKindParameter + track;
    const bool kindChanged = GetParameter (generator) != 3.0f;
    if (kindChanged)
        SetParameter (generator, 3.0f, true, true, true, false, true, false, true);
    ZuGuiMessageWithFile message (0, 4, file.getFullPathName());
    const int ints[] = { track, layer, kindChanged ? 1 : 0, 1 };
    for (int i = 0; i < 4; ++i)
        message.SetInt (i, ints[i]);
    return PerformUndoableAction (std::make_unique<VekSampleLoadAction> (this, *mCollaborators.sampleLayers, message));
}

bool VekUIEventManager::IsSamplePending (int inTrack, int inLayer) const
{
    return IsTrack (inTrack) && inLayer >= 0 && inLayer < kSampleLayers
           && mPendingSamples[static_cast<size_t> (inTrack * kSampleLayers + inLayer)].pending;
}

} // namespace CORVANE_ZELKO_NUVO

// The command layer's sample instruments: sample maps, layer samples and the
// sample objects the layer owns.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"
#include "platform/dialogs/dialog_service.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/editor/vek_ui_event_manager_detail.h"
#include "kernel/current_instrument.h"
#include "core/curve_map.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "services/sample_file_check.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/default_programs.h"
#include "store/engine_memory_access.h"
#include "engine/program/value_variant.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/parameter_ids.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

// Sample requests arrive here from direct assignment, previews, single files and whole kits, and
// nearly all of them address a layer by a zero-based track and a layer index. Single-layer
// requests, including the putting back of previewed layers, funnel through AssignSample, which
// optionally rebuilds the program and then hands the layer to the SampleLayerEditor, while kits
// and undoable loads pass that editor on themselves. Previews share mPendingSamples: the first one
// on a layer records what it held, and FlushPendingSamples restores it. Direct edits of program
// data hold the project lock, and the engine is told only after it is released. Public entry
// points that change state expect the message thread.
constexpr int kSamplePlayerKind = 3;

} // namespace

// ---------------------------------------------------------------- sample instruments

void VekUIEventManager::ResetSampleMap (int inInstrument)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Instruments count from 1 here while the chunk manager's sample paths count from 0, so
    // instrument 1 writes entry 0. Only the stored paths are replaced by an empty map; the layer
    // editor is not involved. An instrument out of range, or no chunk manager, makes this a no-op.
    if (IsInstrument (inInstrument) && mCollaborators.chunkManager != nullptr)
        mCollaborators.chunkManager->SetSamplePaths (inInstrument - 1, SamplePathMap {});
}

void VekUIEventManager::ResetAllSampleMaps()
{
    VEK_ASSERT_MESSAGE_THREAD();
    for (int instrument = 1; instrument <= 16; ++instrument)
        ResetSampleMap (instrument);
}

// An empty path is what AssignSample reads as "clear". Set-up is off, so the instrument keeps its
// program and strip values and only the layer is emptied.
bool VekUIEventManager::ClearSample (int inTrack, int inLayer)
{
    VEK_ASSERT_MESSAGE_THREAD();
    int unused = 0;
    return AssignSample (inTrack, inLayer, 0, 0, kSamplePlayerKind, {}, false, true, unused);
}

// The return value says whether the request was accepted, not whether the layer took the sample.
// For a load, outResult carries that answer: the sample block number, or -1 when the file was not
// placed. For a clear it stays 0. The two unnamed ints are ignored.
bool VekUIEventManager::AssignSample (int inTrack, int inLayer, int, int, int inGeneratorKind, const juce::String& inPath,
                                      bool inSetUp, bool inApply, int& outResult)
{
    VEK_ASSERT_MESSAGE_THREAD();
    outResult = 0;
    if (! IsTrack (inTrack) || inLayer < 0 || inLayer >= kSampleLayers)
        return false;
    // Set-up comes before the layer is filled because it loads a default program; run afterwards,
    // it would replace the program the sample had just been put into.
    if (inSetUp)
        SetUpSampleInstrument (inTrack, inGeneratorKind);
    // Other generator kinds have no sample layers to fill, so for them the set-up above is the
    // whole job and counts as success.
    if (! inApply || inGeneratorKind != kSamplePlayerKind)
        return true;
    // The instance keeps the slot's sample paths, its program and the
    // engine's samples in step: the layer goes through it, or nowhere.
    SampleLayerEditor* layers = mCollaborators.sampleLayers;
    if (layers == nullptr)
    {
        outResult = inPath.isEmpty() ? 0 : -1;
        return false;
    }
    // The absolute-path test short-circuits before a juce::File is built, since juce::File expects
    // a full path. A relative path therefore leaves placed false and ends as -1 in outResult.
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

// Puts a track into a known starting state: the kind's default program first, then, for the sample
// player only, fixed strip values and the names of its six assignable parameters. The program must
// go first so that the later writes land on top of it.
void VekUIEventManager::SetUpSampleInstrument (int inTrack, int inGeneratorKind)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack))
        return;
    LoadDefaultProgram (inTrack, inGeneratorKind);
    if (inGeneratorKind != kSamplePlayerKind)
        return;
    // Each first number is the parameter id for track 0, and the track is added to it. Track 2
    // thus sets 145 to 0.5, 161 to 0 and 177 to 1. The bases are at least 16 apart, so tracks 0 to
    // 15 never run into the next group.
    const std::pair<int, float> strip[] = { { 143, 0.5f }, { 159, 0.0f }, { 175, 1.0f }, { 287, 0.0f }, { 303, 0.0f }, { 319, 0.0f } };
    for (const auto& [base, value] : strip)
        SetParameter (base + inTrack, value, ParameterRoute::GuiEdit().FollowUpItem().UndoPoint());
    // The cast yields null for a missing preset or one of another type, and then the names are
    // simply left alone.
    if (auto* preset = dynamic_cast<VekPreset*> (GetCurrentPresetOfProject()))
    {
        for (int k = 0; k < 6; ++k)
            preset->SetInstrumentAttribute (inTrack, "AssignParameter_" + juce::String (k), kSamplePlayerAssignNames[k], false);
    }
}

// Matches the envelope to a sample's length by rewriting the assign slots that drive the attack or
// decay time: the upper end of the slot's range becomes the fitted time, and a sub-entry is tied
// to the matching slope. Returns true only if at least one slot was rewritten. inResend lets a
// caller leave out the reapplying of the track's parameters.
bool VekUIEventManager::FitEnvelopeMacro (int inTrack, int inLengthMs, int inLayer, bool inResend)
{
    VEK_ASSERT_MESSAGE_THREAD();
    constexpr int kAttackTime = 8, kDecayTime = 9, kReleaseTime = 10, kAttackSlope = 12, kReleaseSlope = 16;
    constexpr int kRangeMaximumWord = 8, kModeWord = 14, kFittedMode = 81;
    constexpr double kLongestEnvelopeMs = 13800.0;
    if (! IsTrack (inTrack) || inLengthMs < 0 || mCollaborators.programs == nullptr || mCollaborators.chunkManager == nullptr)
        return false;
    double time = inLengthMs;
    if (inLayer >= 0 && inLayer < kSampleLayers)
    {
        // The start and end parameters are fractions of the sample, so their difference is the
        // share that sounds. An end at or before the start gives no usable share, and the full
        // length is kept.
        const double played = GetParameter (LayerParameter (kParam_FirstSampleEnd, inTrack, inLayer))
                              - GetParameter (LayerParameter (kParam_FirstSampleStart, inTrack, inLayer));
        if (played > 0.0)
            time *= played;
    }
    // Time is taken as a share of the longest envelope and then mapped back through the curve to a
    // parameter position. For example, 6900 ms with half of it played is 3450 ms, and 3450 / 13800
    // gives 0.25 as the input to the inverse. Anything longer than 13800 ms is capped at 1.
    const float fitted = CurveMapInverse (static_cast<float> (std::min (time / kLongestEnvelopeMs, 1.0)));
    const int instrument = inTrack + 1;
    bool changed = false;
    {
        // The lock covers finding the program and every edit through its entry pointers. The scope
        // closes before ReapplyTrackParameters, so the resend does not run under it.
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProgramPreset* const program = mCollaborators.programs->EditProgram (instrument);
        const int envelope = program != nullptr ? program->FindAmpEnvelope() : -1;
        if (envelope < 0)
            return false;
        const int envelopeBlock = GetModuleBlockId (0, kModuleTypeId_ENVELOPE, envelope);
        // An entry matches when word 0 marks it as in use, words 2 to 4 resolve to the amp
        // envelope's block, and word 5 names the wanted parameter. Block ids are compared rather
        // than raw words.
        auto targets = [&] (const int16_t* inEntry, int inWord) {
            return inEntry[0] == 1 && GetModuleBlockId (inEntry[2], inEntry[3], inEntry[4]) == envelopeBlock && inEntry[5] == inWord;
        };
        // A free sub-entry (or the one already on the slope) drives the slope across its whole range.
        auto link = [&] (int inSlot, int inSlopeWord) {
            int chosen = -1;
            // Entries already on this slope are looked for before free ones, so fitting the same
            // slot again reuses its link instead of using up another sub-entry. Entry 0 is the
            // slot's main target and is never considered.
            for (int e = 1; e < kAssignEntriesPerSlot && chosen < 0; ++e)
                if (const int16_t* sub = program->EditAssignEntry (inSlot, e); sub != nullptr && targets (sub, inSlopeWord))
                    chosen = e;
            for (int e = 1; e < kAssignEntriesPerSlot && chosen < 0; ++e)
                if (const int16_t* sub = program->EditAssignEntry (inSlot, e); sub != nullptr && sub[0] == 0)
                    chosen = e;
            // With every sub-entry taken by something else the slope stays unlinked, but the time
            // fitted by the caller still stands.
            if (chosen < 0)
                return;
            int16_t* const sub = program->EditAssignEntry (inSlot, chosen);
            // The words follow the layout that targets reads: in use, instrument, block address in
            // 2 to 4, parameter in 5. Word 8 is the range maximum, set to full scale. Words beyond
            // those listed become zero, so nothing of the entry's earlier content survives the
            // copy.
            const int16_t words[kAssignEntryWords] = { 1, static_cast<int16_t> (instrument), 0, kModuleTypeId_ENVELOPE,
                                                       static_cast<int16_t> (envelope), static_cast<int16_t> (inSlopeWord),
                                                       0, 0, static_cast<int16_t> (kRawParameterMax) };
            std::copy (std::begin (words), std::end (words), sub);
            program->UpdateAssignValue (inSlot, chosen);
        };
        for (int slot = 0; slot < kAssignSlotCount; ++slot)
        {
            int16_t* const entry = program->EditAssignEntry (slot, 0);
            // Only slots whose main entry drives the attack or decay time are touched, and several
            // slots may qualify. Whatever else the user assigned stays as it is.
            if (entry == nullptr || ! (targets (entry, kAttackTime) || targets (entry, kDecayTime)))
                continue;
            const bool decay = entry[5] == kDecayTime;
            // The new maximum takes effect only once UpdateAssignValue is called for the same
            // entry, so each range write here is paired with that call.
            entry[kRangeMaximumWord] = static_cast<int16_t> (fitted * kRawParameterMax);
            program->UpdateAssignValue (slot, 0);
            if (decay)
            {
                entry[kModeWord] = kFittedMode;
                for (int e = 1; e < kAssignEntriesPerSlot; ++e)
                    if (int16_t* sub = program->EditAssignEntry (slot, e); sub != nullptr && targets (sub, kReleaseTime))
                    {
                        // Release is given half as much again as the decay position, capped at
                        // full scale: a fitted value of 0.5 gives 0.75, while 0.8 would give 1.2
                        // and becomes 1.
                        sub[kRangeMaximumWord] = static_cast<int16_t> (std::min (fitted * 1.5f, 1.0f) * kRawParameterMax);
                        program->UpdateAssignValue (slot, e);
                    }
            }
            link (slot, decay ? kReleaseSlope : kAttackSlope);
            changed = true;
        }
    }
    if (changed && inResend)
        ReapplyTrackParameters (inTrack);
    return changed;
}

int VekUIEventManager::CurrentTrack()
{
    return CurrentInstrumentFromValue (GetParameter (kParam_CurrentInstrument));
}

// Auditions a file on the selected layer of the current track without an undoable load action. The
// layer's earlier path is kept in mPendingSamples, and FlushPendingSamples puts it back.
void VekUIEventManager::LoadPreviewSampleIntoInstrument (const juce::String& inPath)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // A file the engine cannot read changes nothing: turning the instrument
    // into a sample player for it would only silence the pad.
    if (GetSampleFileRefusal (juce::File::isAbsolutePath (inPath) ? juce::File (inPath) : juce::File()).isNotEmpty())
        return;
    const int track = CurrentTrack();
    const int layer = std::clamp (static_cast<int> (GetParameter (kParam_SelectedLayer)), 0, kSampleLayers - 1);
    PendingSample& pending = mPendingSamples[static_cast<size_t> (track * kSampleLayers + layer)];
    // Only the first preview on a layer records what it held. Later previews find the flag set and
    // leave the record alone; otherwise the previous preview would be saved as the original.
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
    const int generator = kParam_FirstGeneratorKind + track;
    const bool kindChanged = GetParameter (generator) != 3.0f;
    if (kindChanged)
        SetParameter (generator, 3.0f, ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
    int unused = 0;
    // kindChanged doubles as the set-up flag: the default program is loaded only when the track
    // was not yet a sample player. Stepping through further files keeps the program and swaps only
    // the sample.
    AssignSample (track, layer, 0, 0, kSamplePlayerKind, inPath, kindChanged, true, unused);
}

// Ends browsing by putting each previewed layer back to its recorded path. An empty path means the
// layer held nothing, and AssignSample then clears it. The generator kind and program are not
// restored here.
void VekUIEventManager::FlushPendingSamples()
{
    VEK_ASSERT_MESSAGE_THREAD();
    for (int track = 0; track < 16; ++track)
        for (int layer = 0; layer < kSampleLayers; ++layer)
        {
            PendingSample& pending = mPendingSamples[static_cast<size_t> (track * kSampleLayers + layer)];
            if (! pending.pending)
                continue;
            // The path is copied out before the record is reset, because pending refers to the
            // array element itself. The record is already clear when AssignSample runs, so
            // IsSamplePending no longer reports the layer.
            const juce::String path = pending.path;
            pending = PendingSample {};
            int unused = 0;
            AssignSample (track, layer, 0, 0, kSamplePlayerKind, path, false, true, unused);
        }
}

// Loads a file for good, as an undoable action on the selected layer of the current track. An
// unusable file is explained to the user in an alert; a missing layer editor fails silently,
// before any parameter changes.
bool VekUIEventManager::LoadSampleFile (const juce::String& inPath)
{
    VEK_ASSERT_MESSAGE_THREAD();
    const juce::File file = juce::File::isAbsolutePath (inPath) ? juce::File (inPath) : juce::File();
    bool readable = false;
    // A file counts as readable as soon as one known format accepts it. A path that is not
    // absolute becomes an empty juce::File, which skips the loop and so is refused below.
    for (int f = 0; f < mAudioFormats->getNumKnownFormats() && file != juce::File(); ++f)
        readable = readable || mAudioFormats->getKnownFormat (f)->canHandleFile (file);
    // Checked before anything changes: a damaged file must not leave the
    // instrument switched to a silent sample player.
    const juce::String reason = readable ? GetSampleFileRefusal (file) : juce::String();
    if (! readable || reason.isNotEmpty())
    {
        GetDialogService().ShowAlert (DialogIcon::info, kSampleFileRefusedTitle, DescribeRefusedSampleFile (file, reason), {});
        return false;
    }
    if (mCollaborators.sampleLayers == nullptr)
        return false;
    const int track = CurrentTrack();
    const int layer = std::clamp (static_cast<int> (GetParameter (kParam_SelectedLayer)), 0, kSampleLayers - 1);
    const int generator = kParam_FirstGeneratorKind + track;
    const bool kindChanged = GetParameter (generator) != 3.0f;
    if (kindChanged)
        SetParameter (generator, 3.0f, ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint());
    ZuGuiMessageWithFile message (0, 4, file.getFullPathName());
    // The four slots carry the track, the layer, whether the kind had to change, and a constant 1.
    // The path travels in the message itself.
    const int ints[] = { track, layer, kindChanged ? 1 : 0, 1 };
    for (int i = 0; i < 4; ++i)
        message.SetInt (i, ints[i]);
    return PerformUndoableAction (std::make_unique<VekSampleLoadAction> (this, *mCollaborators.sampleLayers, message));
}

bool VekUIEventManager::IsSamplePending (int inTrack, int inLayer) const
{
    VEK_ASSERT_MESSAGE_THREAD();
    return IsTrack (inTrack) && inLayer >= 0 && inLayer < kSampleLayers
           && mPendingSamples[static_cast<size_t> (inTrack * kSampleLayers + inLayer)].pending;
}

// Spreads a list of files over the instruments from track 0 upwards, kSampleLayers files to each.
// Both refusals happen before SetBusy, so the early returns have no busy state to undo.
bool VekUIEventManager::LoadSampleKit (const juce::StringArray& inPaths)
{
    VEK_ASSERT_MESSAGE_THREAD();
    constexpr int kOneShotPlayMode = 4;
    SampleLayerEditor* const layers = mCollaborators.sampleLayers;
    if (IsBusy() || layers == nullptr)
        return false;
    if (RefuseSampleKit (inPaths))
        return false;
    SetBusy();
    // Files beyond the layers of sixteen instruments are dropped, the same limit RefuseSampleKit
    // uses for its check.
    const int count = std::min (inPaths.size(), 16 * kSampleLayers);
    std::vector<juce::File> files;
    files.reserve (static_cast<size_t> (count));
    // A path that is not absolute still adds an empty file rather than being skipped, so each
    // later file keeps its position and therefore its layer.
    for (int i = 0; i < count; ++i)
        files.push_back (juce::File::isAbsolutePath (inPaths[i]) ? juce::File (inPaths[i]) : juce::File());
    // The instruments reached play samples now (the mirror only: the
    // programs the engine takes say so themselves).
    for (int track = 0; track * kSampleLayers < count; ++track)
        SetParameter (kParam_FirstGeneratorKind + track, 3.0f);
    const bool loaded = layers->LoadSampleKit (files, kOneShotPlayMode);
    ClearBusy();
    return loaded;
}

bool VekUIEventManager::RefuseSampleKit (const juce::StringArray& inPaths)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // Every file first: one that cannot play refuses the whole kit before
    // any instrument changes, as a layer drop refuses its file. Entries
    // beyond the sixteenth instrument are never loaded, so never checked.
    juce::StringArray reached (inPaths);
    // removeRange limits the count to what is left, so passing the full size is fine and a shorter
    // list stays untouched.
    reached.removeRange (16 * kSampleLayers, reached.size());
    const juce::String refusal = GetSampleKitRefusal (reached);
    if (refusal.isEmpty())
        return false;
    GetDialogService().ShowAlert (DialogIcon::info, kSampleFileRefusedTitle, refusal, {});
    return true;
}

// Reads the play mode byte from the first sample zone stored in the track's program. The result is
// 0 to 255, or -1 when the track, program or zone is not there.
int VekUIEventManager::GetFirstZonePlayMode (int inTrack) const
{
    VEK_ASSERT_MESSAGE_THREAD();
    constexpr int kPlayModeByte = 12;
    const VekProgramPreset* const program = IsTrack (inTrack) ? GetProgramPreset (inTrack + 1) : nullptr;
    if (program == nullptr || mCollaborators.chunkManager == nullptr)
        return -1;
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    const uint8_t* const zone = program->GetStoredBlock (kFirstSampleZoneBlock);
    // Byte 12 exists only if the block has at least 13 bytes, so a shorter one counts as having no
    // play mode.
    if (zone == nullptr || program->GetStoredPlaceBytes (kFirstSampleZoneBlock) <= kPlayModeByte)
        return -1;
    return zone[kPlayModeByte];
}

// Writes one property of a sample group, zone or sample into the stored program, then sends that
// block to the engine. The item type must agree with the block's own module type, and a mismatch
// or a property out of range leaves written at -1 and returns false.
bool VekUIEventManager::SetSampleInstrumentValue (int inItemType, int inTrack, int inBlock, int inProperty,
                                                  const ValueVariant& inValue)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack) || mCollaborators.programs == nullptr || mCollaborators.chunkManager == nullptr)
        return false;
    const int type = GetModuleBlockType (inBlock);
    int written = -1;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        std::array<VekProgramPreset*, kProgramSlotCount> programs {};
        // Only this track's place in the table is filled, so the memory access is given no other
        // program to work on.
        programs[static_cast<size_t> (inTrack)] = mCollaborators.programs->EditProgram (inTrack + 1);
        if (programs[static_cast<size_t> (inTrack)] == nullptr)
            return false;
        EngineMemoryAccess memory (mCollaborators.chunkManager->GetProject(), programs);
        switch (inItemType)
        {
            case kSampleItem_GROUP:
                // Properties are numbered differently from the stored fields. Group property 0 is
                // field 1, zone property 6 is field 8, and sample properties 2 to 10 are used
                // unchanged.
                if (type == kModuleTypeId_SAMPLE_ZONE_GROUP && (inProperty == 0 || inProperty == 1))
                    written = memory.SetSampleZoneGroupField (inTrack, inBlock, inProperty + 1, inValue);
                break;
            case kSampleItem_ZONE:
                if (type == kModuleTypeId_SAMPLE_ZONE && inProperty >= 0 && inProperty <= 6)
                    written = memory.SetSampleZoneField (inTrack, inBlock, inProperty + 2, inValue);
                break;
            case kSampleItem_SAMPLE:
                if (type == kModuleTypeId_SAMPLE
                    && (inProperty == 2 || inProperty == 3 || inProperty == 4 || inProperty == 5 || inProperty == 6 || inProperty == 7
                        || inProperty == 8 || inProperty == 9 || inProperty == 10))
                    written = memory.SetSampleField (inTrack, inBlock, inProperty, inValue);
                break;
            default: break;
        }
    }
    // The engine takes the whole record again: its fields stay as stored.
    return written == 0 && ResendModule (inTrack + 1, inBlock);
}

} // namespace CORVANE_ZELKO_NUVO

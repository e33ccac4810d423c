#pragma once

// Small helpers the command layer's source files share (internal).
//
// Thread contract: StoreBlockParameter writes the stored image and runs on the
// message thread; the rest are pure and run on any thread.

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "core/kernel_message.h"
#include "engine/program/effect_catalogue.h"
#include "kernel/parameter_ids.h"
#include "store/program_image.h"
#include "store/project_image.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{
namespace ui_event_detail
{

inline constexpr float kRawToNormalised = 1.0f / 16256.0f;

// Each instrument slot's generator kind (3096 + slot), which loads set beside the chunk's values.
// Each instrument slot's drum kind (3080 + slot): its icon and pad picture.

inline bool IsTrack (int inTrack) { return inTrack >= 0 && inTrack < 16; }
inline bool IsInstrument (int inInstrument) { return inInstrument >= 1 && inInstrument <= 16; }

// An effect slot's switch (index 10) and dry/wet amount (11) have an id in
// each of the two numberings of its values, and both name one record word:
// the other id of inId, or -1. A restore applies both, so they never differ.
inline int ScanEffectSwitchOrMixTwin (int inId)
{
    namespace fx = effect_catalogue;
    auto twinIn = [inId] (int inOwner, int inSlot) {
        const int host = fx::GetEffectParamIdBase (inOwner, inSlot, true), panel = fx::GetEffectParamIdBase (inOwner, inSlot, false);
        for (int index : { 10, 11 })
        {
            if (inId == host + index)
                return panel + index;
            if (inId == panel + index)
                return host + index;
        }
        return -1;
    };
    for (int track = 0; track < 16; ++track)
        for (int slot = 0; slot < 2; ++slot)
            if (const int twin = twinIn (track, slot); twin >= 0)
                return twin;
    // The returns (owners 16 and 17, one slot each) and the master's two slots.
    for (const auto& [owner, slot] : { std::pair { 16, 0 }, std::pair { 17, 0 }, std::pair { 18, 0 }, std::pair { 18, 1 } })
        if (const int twin = twinIn (owner, slot); twin >= 0)
            return twin;
    return -1;
}

// The same answer from a table, filled once in the scan's order (the first
// slot that names an id keeps it): an instance's start asks for every id's
// twin some hundred thousand times over.
inline int EffectSwitchOrMixTwin (int inId)
{
    namespace fx = effect_catalogue;
    static const std::vector<int> twins = [] {
        std::vector<int> t (static_cast<size_t> (kNumParameterIds), -1);
        auto fill = [&t] (int inOwner, int inSlot) {
            const int host = fx::GetEffectParamIdBase (inOwner, inSlot, true), panel = fx::GetEffectParamIdBase (inOwner, inSlot, false);
            auto set = [&t] (int inFrom, int inTo) {
                if (inFrom >= 0 && inFrom < kNumParameterIds && t[static_cast<size_t> (inFrom)] < 0)
                    t[static_cast<size_t> (inFrom)] = inTo;
            };
            for (int index : { 10, 11 })
            {
                set (host + index, panel + index);
                set (panel + index, host + index);
            }
        };
        for (int track = 0; track < 16; ++track)
            for (int slot = 0; slot < 2; ++slot)
                fill (track, slot);
        for (const auto& [owner, slot] : { std::pair { 16, 0 }, std::pair { 17, 0 }, std::pair { 18, 0 }, std::pair { 18, 1 } })
            fill (owner, slot);
        return t;
    }();
    return inId >= 0 && inId < kNumParameterIds ? twins[static_cast<size_t> (inId)] : ScanEffectSwitchOrMixTwin (inId);
}

// A track's insert effect value and the motion lane that plays it name the
// same record word: the lane id of inId (a track effect's value), or -1.
inline int TrackEffectMotionLane (int inId)
{
    namespace fx = effect_catalogue;
    for (int slot = 0; slot < 2; ++slot)
    {
        const int first = fx::GetEffectParamIdBase (0, slot, true);
        if (inId >= first && inId < first + 12 * 16)
            return fx::GetEffectAltParamIdBase (0, slot) + (inId - first);
    }
    return -1;
}

inline KernelMessage MakeShort (int inType, int inA1, int inA2, int inA3)
{
    KernelMessage message;
    message.Clear();
    message.words[0] = 4;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (inType, inA1, inA2, inA3));
    return message;
}

inline bool IsMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

// The effect type values name the kind the effect records keep in the high
// byte of word 11 (offset by 22); the value itself is not that word, and
// writing it there would turn the effect into another kind on the next load.
// The kind changes with the effect's record, not through this word.
inline bool IsEffectKindWord (int inBlock, int inIndex)
{
    return inIndex == 11
           && ((inBlock >= 1164 && inBlock <= 1167) || inBlock == kFirstInsertSlotBlock || inBlock == kSecondInsertSlotBlock);
}

// Runs the block type's setter on a scratch copy of the live record (the live
// record changes only through the fields the setter reports), then stores
// the raw value as the stored word and the fields into the live record.
// inProgram null: the project's own block.
inline bool StoreBlockParameter (VekProjectPreset& ioProject, VekProgramPreset* ioProgram, int inBlock, int inIndex, int inRaw,
                          int32_t (&outIds)[4], int32_t (&outValues)[4], KernelGlobals* inGlobals)
{
    for (int k = 0; k < 4; ++k)
        outIds[k] = 0, outValues[k] = 0;
    const int type = GetModuleBlockType (inBlock);
    void* live = ioProgram != nullptr ? static_cast<void*> (ioProgram->GetLiveBlock (inBlock))
                                      : static_cast<void*> (ioProject.GetRecords().GetLiveBlock (inBlock));
    if (live != nullptr)
    {
        uint8_t scratch[1024] = {};
        const int bytes = std::clamp (GetModuleRecordSize (type), 0, static_cast<int> (sizeof (scratch)));
        std::memcpy (scratch, live, static_cast<size_t> (bytes));
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        RunModuleParameterSetter (type, inRaw, inIndex, &display, &unit, outIds, outValues, scratch, inGlobals);
    }
    int ids[4] = { outIds[0], outIds[1], outIds[2], outIds[3] };
    int32_t values[4] = { outValues[0], outValues[1], outValues[2], outValues[3] };
    return ioProgram != nullptr ? ioProgram->SetProgramBlockParameter (inBlock, inIndex, inRaw, ids, values)
                                : ioProject.GetRecords().SetProjectBlockParameter (inBlock, inIndex, inRaw, ids, values);
}

} // namespace ui_event_detail
} // namespace CORVANE_ZELKO_NUVO

#pragma once

// Processing order of a program, derived from its sorted connection list:
// the Keyboard first, then every Envelope, then the Vcas, then the other
// voice-level sources in the order the list first names them, then the
// program-level sources. Also the per-destination lookup the input gathering
// walks (first connection of a block, connection count of each input pin).
//
// Thread contract: plain functions on caller-owned records; no allocation,
// no lock. The kernel's copy runs on the audio thread, the store's on the
// message thread.

#include "core/block_map.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;

constexpr int kMaxOrderedBlocks = 36;
constexpr int kMaxOrderedEnvelopes = 6;
constexpr int kMaxOrderedVcas = 2;
constexpr int kMaxOrderedOtherVoiceBlocks = 20;
constexpr int kMaxOrderedProgramBlocks = 14;
constexpr int kModuleProcessGroupCount = 7;
constexpr uint8_t kNotOrdered = 255;
constexpr uint8_t kNoFirstConnection = 255;
constexpr int kOrderPositionTableSize = 1176;
constexpr int kOrderRemapTableSize = 1184;

// New position of every old position after an order change; kNotOrdered
// where the block at that old position is no longer processed.
struct OrderRemapTable
{
    uint8_t mNewPosition[kOrderRemapTableSize];
};

struct ProcessOrder
{
    uint8_t mOrderedCount = 0;
    uint8_t mKeyboardCount = 0;
    uint8_t mEnvelopeCount = 0;
    uint8_t mVcaCount = 0;
    uint8_t mVoiceBlockCount = 0;
    uint8_t mProgramBlockCount = 0;
    uint8_t mVoiceDestinationCount = 0;          // connections ending at a voice block
    uint8_t mVoiceOrProgramDestinationCount = 0; // ... at a voice or program block
    uint8_t mVcaMask = 0;                        // bit b - 20 for Vca block b
    uint8_t mOrder[kMaxOrderedBlocks] = {};      // position -> block
    uint8_t mPosition[kOrderPositionTableSize] = {}; // block -> position
    uint16_t mVoiceAudioOutputsUsed = 0;
    uint16_t mVoiceControlOutputsUsed = 0;
    int32_t mVoiceBlocksPerGroup[kModuleProcessGroupCount] = {};
    uint16_t mProgramAudioOutputsUsed = 0;
    uint16_t mProgramControlOutputsUsed = 0;
    int32_t mProgramBlocksPerGroup[kModuleProcessGroupCount] = {};
    uint8_t mPreviousVoiceBlockCount = 0;
};

struct DestinationIndex
{
    uint8_t mFirstConnection[kModuleBlockCount] = {}; // kNoFirstConnection when none
    // Per input slot: the block's first input slot plus the pin.
    int32_t mPinConnectionCount[kModuleInputSlotCount] = {};
};

// Rebuilds ioOrder from a list sorted by key. With outRemap, fills it from
// the positions ioOrder held before. inMode is the manager's mode byte (mode
// 1 counts two audio outputs per Vca at program level). Returns false when
// the list names more blocks than the order holds; the extra blocks are then
// left unordered and nothing is written out of bounds.
bool BuildProcessOrder(const Connection* inEntries, int inCount, int inMode, ProcessOrder& ioOrder,
                       OrderRemapTable* outRemap);

// Whether every block the list names fits the order's fixed lists.
bool ProcessOrderFits(const Connection* inEntries, int inCount);

void BuildDestinationIndex(const Connection* inEntries, int inCount, DestinationIndex& outIndex);

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Effect slots run the way the kernel runs them: module instance pools, the
// delay slot table and the delay block pool, Effect slots bound from stored
// records, 32-frame blocks through Effect_ProcessBlock, then the table's
// transfers.

#include "../module_bench.h"
#include "engine/modules/delay_effects.h"
#include "engine/modules/module_registration.h"
#include "core/delay_memory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{

class EffectRig
{
public:
    struct Slot
    {
        std::vector<uint8_t> record = std::vector<uint8_t>(kEffectRecordBytes, 0);
        ModuleInstance* instance = nullptr;
        PinBuffer pins[2];
        const float* Left() const { return pins[0].mValues; }
        const float* Right() const { return pins[1].mValues; }
        void* Carried() { return record.data() + kEffectCarriedRecordOffset; }
        ModuleInstance* CarriedInstance() { return GetEffectSlotState(instance)->mCarried; }
    };

    explicit EffectRig(float inSampleRate = 44100.0f, bool inDelayMemory = true)
        : mGlobals(new KernelGlobals()), mPinPool(new PinBufferPool())
    {
        RegisterSoundModules();
        SetKernelSampleRate(mGlobals.get(), inSampleRate);
        mGlobals->mPinBufferPool = mPinPool.get();
        mGlobals->mEffectCrossfades = mCrossfades.get();
        if (CreateModuleInstancePools(&mPools))
            mGlobals->mModuleInstancePools = &mPools;
        if (inDelayMemory)
        {
            mTable = std::make_unique<DelaySlotTable>();
            mTable->PrepareAll(); // the rig binds directly, with no post ahead of it
            mTable->Setup(mGlobals.get());
            mPool = std::make_unique<DelayBlockPool>();
            mPool->Prepare(kDelayPoolBlockCount);
            mGlobals->mDelaySlotTable = mTable.get();
            mGlobals->mDelayBlockPool = mPool.get();
        }
    }

    ~EffectRig()
    {
        for (auto& slot : mSlots)
            Remove(slot.get());
        DestroyModuleInstancePools(&mPools);
    }

    KernelGlobals* Globals() { return mGlobals.get(); }
    // Later slots bind at this rate.
    void SetRate(float inSampleRate) { SetKernelSampleRate(mGlobals.get(), inSampleRate); }
    void RemoveAll()
    {
        for (auto& slot : mSlots)
            Remove(slot.get());
        mSlots.clear();
        mFrame = 0;
    }
    DelayBlockPool* Pool() { return mPool.get(); }
    ModuleInstancePools* Pools() { return &mPools; }

    // A slot carrying inType's default record with the given carried stored
    // words (word, raw) and wet amount; inOwner 0 for a kernel slot (returns,
    // master), program + 1 for an instrument's.
    Slot* Add(int32_t inType, const std::vector<std::pair<int, int>>& inWords = {}, int inWetRaw = kRawParameterMax,
              int inOwner = 1)
    {
        auto slot = std::make_unique<Slot>();
        slot->record = MakeRecord(inType, inWords, inWetRaw, inOwner);
        slot->pins[0] = InitSilentPinBuffer();
        slot->pins[1] = InitSilentPinBuffer();
        slot->instance = AllocateModuleInstance(&mPools, kModuleTypeId_EFFECT);
        if (slot->instance == nullptr)
            return nullptr;
        // A plate's memory is its instance block, resident only once
        // announced: the kernel announces every plate before its bind.
        if (inType == kModuleTypeId_PLATE_REVERB)
            PrepareModuleInstances(&mPools, inType, 1);
        SetModulePin(slot->instance, 0, &slot->pins[0]);
        SetModulePin(slot->instance, 1, &slot->pins[1]);
        BindModuleByType(slot->instance, kModuleTypeId_EFFECT, slot->record.data(), 0, mGlobals.get());
        SettleEffectSlotWet(slot->instance);
        mSlots.push_back(std::move(slot));
        return mSlots.back().get();
    }

    // A slot record carrying inType, loaded as Add loads it.
    std::vector<uint8_t> MakeRecord(int32_t inType, const std::vector<std::pair<int, int>>& inWords = {},
                                    int inWetRaw = kRawParameterMax, int inOwner = 1)
    {
        std::vector<uint8_t> record(kEffectRecordBytes, 0);
        std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord(inType, inWetRaw, 0);
        for (const auto& word : inWords)
            ModuleBench::PutStoredWord(&stored, kEffectStoredCarriedFirstWord + word.first, word.second);
        InitModuleInstance(record.data(), inOwner, inOwner == 0 ? 1166 : kFirstInsertSlotBlock, mGlobals.get());
        ModuleBench::RunRecordLoader(&Effect_LoadRecord, stored, record.data(), mGlobals.get());
        GetRuntimeRecordHeader(record.data() + kEffectCarriedRecordOffset)->mGlobals = mGlobals.get();
        return record;
    }

    // A new record into a playing slot, in the kernel's steps: the memory
    // announced, the slot reset (or, for another effect type, its effect
    // set to fade out), the record copied in, the slot bound.
    void Load(Slot* ioSlot, const std::vector<uint8_t>& inRecord)
    {
        Announce(inRecord);
        LoadAnnounced(ioSlot, inRecord);
    }

    // The announcement the kernel makes off the audio thread before it posts
    // a record (a plate's block made resident).
    void Announce(const std::vector<uint8_t>& inRecord)
    {
        if (CarriedTypeOf(inRecord) == kModuleTypeId_PLATE_REVERB)
            PrepareModuleInstances(&mPools, kModuleTypeId_PLATE_REVERB, 1);
    }

    // Load's audio-thread part.
    void LoadAnnounced(Slot* ioSlot, const std::vector<uint8_t>& inRecord)
    {
        Effect_PrepareForNewRecord(ioSlot->instance, CarriedTypeOf(inRecord));
        std::copy(inRecord.begin(), inRecord.end(), ioSlot->record.begin()); // the slot keeps its storage
        BindModuleByType(ioSlot->instance, kModuleTypeId_EFFECT, ioSlot->record.data(), 0, mGlobals.get());
    }

    static int32_t CarriedTypeOf(const std::vector<uint8_t>& inRecord)
    {
        return inRecord[kEffectCarriedRecordOffset + offsetof(RuntimeRecordHeader, mTypeId)] & kModuleTypeIdMask;
    }

    void Remove(Slot* ioSlot)
    {
        if (ioSlot == nullptr || ioSlot->instance == nullptr)
            return;
        Effect_Reset(ioSlot->instance);
        ReleaseModuleBlock(&mPools, ioSlot->instance);
        ioSlot->instance = nullptr;
    }

    // The carried effect's setter through the slot (carried index + 10).
    void Set(Slot* ioSlot, int inIndex, int inRaw)
    {
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        Effect_SetParameter(inRaw, inIndex + kEffectCarriedParameterOffset, &display, &unit, ids, values,
                            ioSlot->record.data(), mGlobals.get());
    }

    void Process(Slot* ioSlot, const float* inLeft, const float* inRight)
    {
        const StereoBlock input{inLeft, inRight};
        const float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        Effect_ProcessBlock(ioSlot->instance, &input, gains, 0);
    }

    // End of a kernel block.
    void Transfer()
    {
        if (mTable != nullptr)
            mTable->RunTransfers();
    }

    // Runs one slot for inBlocks blocks on a generated input; appends both
    // outputs. inInput(frame, channel) gives the input.
    template <typename Input>
    void Run(Slot* ioSlot, int inBlocks, Input inInput, std::vector<float>* outLeft, std::vector<float>* outRight)
    {
        float left[kKernelBlockFrames];
        float right[kKernelBlockFrames];
        for (int b = 0; b < inBlocks; ++b)
        {
            for (int i = 0; i < kKernelBlockFrames; ++i)
            {
                left[i] = inInput(mFrame + i, 0);
                right[i] = inInput(mFrame + i, 1);
            }
            Process(ioSlot, left, right);
            Transfer();
            mFrame += kKernelBlockFrames;
            if (outLeft != nullptr)
                outLeft->insert(outLeft->end(), ioSlot->Left(), ioSlot->Left() + kKernelBlockFrames);
            if (outRight != nullptr)
                outRight->insert(outRight->end(), ioSlot->Right(), ioSlot->Right() + kKernelBlockFrames);
        }
    }

    int64_t Frame() const { return mFrame; }

private:
    std::unique_ptr<KernelGlobals> mGlobals;
    std::unique_ptr<PinBufferPool> mPinPool;
    std::unique_ptr<EffectCrossfadeTable> mCrossfades = std::make_unique<EffectCrossfadeTable>();
    ModuleInstancePools mPools;
    std::unique_ptr<DelaySlotTable> mTable;
    std::unique_ptr<DelayBlockPool> mPool;
    std::vector<std::unique_ptr<Slot>> mSlots;
    int64_t mFrame = 0;
};

inline double Energy(const std::vector<float>& inValues, size_t inFrom, size_t inTo)
{
    double sum = 0.0;
    for (size_t n = inFrom; n < inTo && n < inValues.size(); ++n)
        sum += static_cast<double>(inValues[n]) * inValues[n];
    return sum;
}

inline bool AllFiniteWithin(const std::vector<float>& inValues, float inBound)
{
    for (float v : inValues)
        if (!std::isfinite(v) || std::fabs(v) > inBound)
            return false;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once

// Headless bench for one module of any type: builds its runtime record from
// the type's default stored record (through the record loader), binds it
// through the dispatch by type with synthetic input connections (constant,
// ramp, gate or audio sources), runs 32-frame blocks and keeps what its
// output pins held after each block.
//
// An insert effect (a type carried by an Effect slot) is benched the way a
// slot runs it: its record lives inside an Effect record from word 10 on,
// its output pins are attached before its bind, and each block runs its
// graph-rate process (if any) and then its block process on the stereo
// input. The Effect slot itself (type 49) needs module instance pools for
// the effect it carries: set mCreateInstancePools.
//
// Delay memory and other kernel services are not built; a test that needs
// them attaches them to GetGlobals() before Bind.
//
// Header only, so that every test executable can use it with the libraries
// it already links (vek_engine_program and vek_kernel).

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "core/module_type_registry.h"
#include "engine/program/program_records.h"
#include "engine/program/record_upgrade.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/aligned_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{

enum BenchSignalKind
{
    kBenchSignal_CONSTANT = 0,
    kBenchSignal_RAMP = 1,
    kBenchSignal_GATE = 2,
    kBenchSignal_AUDIO = 3
};

// A synthetic source. Control signals (constant, ramp) are stored the way a
// module writes a control output, value - level beside the level 0.5, so a
// polarity-0 connection reads the value itself. Gates store their raw high
// or low value (the gate detection reads raw values). Audio sources hold
// their samples in an audio buffer (level 0.5, like a pool buffer).
struct BenchSignal
{
    BenchSignalKind mKind = kBenchSignal_CONSTANT;
    float mValue = 0.0f;     // constant; ramp start; gate high
    float mEndValue = 0.0f;  // ramp end; gate low
    int32_t mRampBlocks = 1; // blocks the ramp takes to reach its end
    int32_t mOnBlock = 0;    // gate high for blocks [on, off)
    int32_t mOffBlock = -1;  // -1: never falls
    std::vector<float> mSamples; // audio, repeated

    static BenchSignal Constant(float inValue)
    {
        BenchSignal signal;
        signal.mValue = inValue;
        return signal;
    }

    static BenchSignal Ramp(float inFrom, float inTo, int32_t inBlocks)
    {
        BenchSignal signal;
        signal.mKind = kBenchSignal_RAMP;
        signal.mValue = inFrom;
        signal.mEndValue = inTo;
        signal.mRampBlocks = inBlocks > 0 ? inBlocks : 1;
        return signal;
    }

    static BenchSignal Gate(int32_t inOnBlock, int32_t inOffBlock, float inHigh = 1.0f, float inLow = 0.0f)
    {
        BenchSignal signal;
        signal.mKind = kBenchSignal_GATE;
        signal.mValue = inHigh;
        signal.mEndValue = inLow;
        signal.mOnBlock = inOnBlock;
        signal.mOffBlock = inOffBlock;
        return signal;
    }

    static BenchSignal Audio(std::vector<float> inSamples)
    {
        BenchSignal signal;
        signal.mKind = kBenchSignal_AUDIO;
        signal.mSamples = std::move(inSamples);
        return signal;
    }

    // A whole number of sine periods closest to inFrequency, so it repeats
    // without a jump.
    static BenchSignal Sine(float inFrequency, float inAmplitude, float inSampleRate, int32_t inFrames = 4096)
    {
        std::vector<float> samples(static_cast<size_t>(inFrames > 0 ? inFrames : 1));
        const double periods = std::round(static_cast<double>(inFrequency) * samples.size() / inSampleRate);
        const double step = 2.0 * 3.14159265358979323846 * periods / static_cast<double>(samples.size());
        for (size_t n = 0; n < samples.size(); ++n)
            samples[n] = inAmplitude * static_cast<float>(std::sin(step * static_cast<double>(n)));
        return Audio(std::move(samples));
    }

    bool IsAudio() const { return mKind == kBenchSignal_AUDIO; }

    // The value at a frame counted from the first processed block.
    float At(int64_t inFrame) const
    {
        const int64_t block = inFrame / kKernelBlockFrames;
        switch (mKind)
        {
        case kBenchSignal_RAMP:
        {
            const double t = static_cast<double>(inFrame) / (static_cast<double>(mRampBlocks) * kKernelBlockFrames);
            return t >= 1.0 ? mEndValue : static_cast<float>(mValue + (mEndValue - mValue) * t);
        }
        case kBenchSignal_GATE:
            return block >= mOnBlock && (mOffBlock < 0 || block < mOffBlock) ? mValue : mEndValue;
        case kBenchSignal_AUDIO:
            return mSamples.empty() ? 0.0f : mSamples[static_cast<size_t>(inFrame % static_cast<int64_t>(mSamples.size()))];
        default:
            return mValue;
        }
    }
};

// One connection into an input pin of the benched module.
struct BenchConnection
{
    int32_t mPin = 0;
    BenchSignal mSignal;
    int32_t mAmount = kRawParameterMax; // RawParameterValue, 1.0
    int32_t mPolarity = kConnectionPolarity_ADD;
    int32_t mSourceBlock = 52; // a FakeSource: no block the glue treats specially
    int32_t mSourcePin = 0;
};

// An Effect slot's wet amount glides in over hundreds of blocks after a
// bind; tests that compare a slot with its bare effect start it settled.
inline void SettleEffectSlotWet(ModuleInstance* ioSlot)
{
    if (ioSlot == nullptr || ioSlot->mRecord == nullptr)
        return;
    if (EffectSlotState* state = GetEffectSlotState(ioSlot))
        state->mSmoothedWet = GetEffectSlotWetTarget(ioSlot->mRecord);
}

struct ModuleBenchOptions
{
    float mSampleRate = 44100.0f;
    int32_t mVoiceIndex = 0;
    int32_t mBlockId = -1;      // -1: the type's first block
    int32_t mProgramIndex = 0;  // owner of program and voice records
    bool mKeepState = false;    // the keep-state flag at bind
    bool mSettledWet = false;   // an Effect slot starts with its wet fade-in done
    bool mCreateInstancePools = false;
    // Type carried by the Effect slot (type 49 only).
    int32_t mCarriedType = kModuleTypeId_BYPASS;
};

class ModuleBench
{
public:
    explicit ModuleBench(int32_t inTypeId, const ModuleBenchOptions& inOptions = ModuleBenchOptions())
        : mTypeId(inTypeId), mOptions(inOptions), mGlobals(new KernelGlobals()), mPinPool(new PinBufferPool())
    {
        SetKernelSampleRate(mGlobals.get(), mOptions.mSampleRate);
        mGlobals->mPinBufferPool = mPinPool.get();
        SetVoiceValueTables(mGlobals.get(), mVoiceValues[0], mVoiceValues[1]);
        if (mOptions.mCreateInstancePools && CreateModuleInstancePools(&mPools))
        {
            mHavePools = true;
            mGlobals->mModuleInstancePools = &mPools;
        }
        mIsEffect = IsEffectSlotCarriedType(inTypeId);
        mIsSlot = inTypeId == kModuleTypeId_EFFECT;
        mValid = MakeRecord() && LoadDefaultRecord();
    }

    ~ModuleBench()
    {
        if (mInstance != nullptr)
        {
            if (mBound)
                ResetModuleByType(mInstance);
            AlignedFree(mInstance);
        }
        if (mHavePools)
            DestroyModuleInstancePools(&mPools);
    }

    ModuleBench(const ModuleBench&) = delete;
    ModuleBench& operator=(const ModuleBench&) = delete;

    bool IsValid() const { return mValid; }
    int32_t GetTypeId() const { return mTypeId; }
    int32_t GetBlockId() const { return mBlockId; }
    KernelGlobals* GetGlobals() { return mGlobals.get(); }
    PinBufferPool* GetPinPool() { return mPinPool.get(); }
    ModuleInstance* GetInstance() { return mInstance; }
    bool IsBound() const { return mBound; }
    int64_t GetProcessedBlocks() const { return mBlock; }

    // The record the type's setter and loader work on (for an insert effect
    // the carried record inside the Effect record).
    void* GetRecord() { return mIsEffect ? mRecord.data() + kEffectCarriedRecordOffset : mRecord.data(); }
    // The enclosing Effect record of an insert effect or slot; null otherwise.
    void* GetEffectRecord() { return mIsEffect || mIsSlot ? mRecord.data() : nullptr; }

    // Loads the type's default stored record.
    bool LoadDefaultRecord()
    {
        std::vector<uint8_t> stored;
        return MakeStoredRecord(mTypeId, &stored) && LoadRecordBytes(stored);
    }

    // Loads a stored record of the type (for an insert effect: its own
    // record, which the bench places inside an Effect record). A record of
    // another version goes through the record upgrade first.
    bool LoadStoredRecord(const void* inStored, size_t inBytes)
    {
        BlockHeader header;
        if (!BlockHeader::Read(inStored, inBytes, &header) || header.GetRecordBytes() > inBytes)
            return false;
        std::vector<uint8_t> stored(static_cast<const uint8_t*>(inStored),
                                    static_cast<const uint8_t*>(inStored) + header.GetRecordBytes());
        const int32_t current = GetModuleRecordVersion(mIsSlot ? kModuleTypeId_EFFECT : mTypeId);
        if (!mIsSlot && header.GetVersion() != current)
        {
            std::vector<uint8_t> upgraded;
            if (!MakeDefault(mTypeId, &upgraded)
                || !UpgradeModuleRecord(mTypeId, header.GetLevel(), header.GetInstance(), header.GetVersion(), current,
                                        stored.data(), stored.size(), upgraded.data(), upgraded.size()))
                return false;
            stored.swap(upgraded);
        }
        if (mIsEffect)
            stored = WrapInEffect(stored);
        return LoadRecordBytes(stored);
    }

    // Runs the type's setter on the bench's record (the Effect setter for a
    // slot); the field updates are bounded to the record.
    void SetParameter(int32_t inIndex, int32_t inRaw, float* outDisplay = nullptr, ParameterUnitCode* outUnit = nullptr)
    {
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        int32_t ids[kMaxModuleFieldUpdates] = {};
        int32_t values[kMaxModuleFieldUpdates] = {};
        if (mIsSlot)
            Effect_SetParameter(inRaw, inIndex, &display, &unit, ids, values, mRecord.data(), mGlobals.get());
        else
            RunModuleParameterSetter(mTypeId, inRaw, inIndex, &display, &unit, ids, values, GetRecord(),
                                     mGlobals.get());
        if (outDisplay != nullptr)
            *outDisplay = display;
        if (outUnit != nullptr)
            *outUnit = unit;
    }

    // Connections may be added before or after the bind; each input pin
    // takes its connections in the order they were added.
    void AddInput(const BenchConnection& inConnection) { mInputs.push_back(inConnection); }
    void AddInput(int32_t inPin, const BenchSignal& inSignal, int32_t inAmount = kRawParameterMax,
                  int32_t inPolarity = kConnectionPolarity_ADD)
    {
        BenchConnection connection;
        connection.mPin = inPin;
        connection.mSignal = inSignal;
        connection.mAmount = inAmount;
        connection.mPolarity = inPolarity;
        mInputs.push_back(connection);
    }
    void ClearInputs() { mInputs.clear(); }

    // The stereo block an insert effect or slot processes.
    void SetStereoInput(const BenchSignal& inLeft, const BenchSignal& inRight)
    {
        mStereo[0] = inLeft;
        mStereo[1] = inRight;
    }

    void SetVoiceValue(int32_t inTable, int32_t inVoice, float inValue)
    {
        if (inTable >= 0 && inTable < 2 && inVoice >= 0 && inVoice < kKernelVoiceCount)
            mVoiceValues[inTable][inVoice] = inValue;
    }

    // Takes an instance block for the type, attaches a pool buffer to every
    // output pin (before the bind for effects, after it for the others) and
    // binds through the dispatch. The bind's result, or -1 when the type has
    // no instance.
    int32_t Bind()
    {
        if (!mValid || !MakeInstance())
            return -1;
        if (mOptions.mKeepState)
            mInstance->mFlags |= kModuleKeepStateFlag;
        const bool pinsFirst = mIsEffect || mIsSlot;
        if (pinsFirst)
            AttachOutputPins();
        const int32_t result = BindModuleByType(mInstance, mTypeId, GetRecord(), mOptions.mVoiceIndex, mGlobals.get());
        if (!pinsFirst)
            AttachOutputPins();
        if (mOptions.mSettledWet && mIsSlot)
            SettleEffectSlotWet(mInstance);
        mBound = true;
        return result;
    }

    using ProcessFunction = int32_t (*)(ModuleInstance*, const Connection*, PinBuffer* const*, const int32_t*);

    // One 32-frame block: fills the sources, runs the module (through
    // inProcess in place of its type's process, when given), keeps the
    // output pins' values. Returns the process result.
    int32_t ProcessBlock(ProcessFunction inProcess = nullptr)
    {
        if (!mBound)
            return -1;
        FillSources();
        const int32_t inputPins = GetModuleInputPinCount(mTypeId);
        const Connection* const connections = mConnections.empty() ? nullptr : mConnections.data();
        PinBuffer* const* const sources = mSourcePointers.empty() ? nullptr : mSourcePointers.data();
        const int32_t* const counts = inputPins > 0 ? mPinCounts.data() : nullptr;
        const int32_t result = inProcess != nullptr ? inProcess(mInstance, connections, sources, counts)
                                                    : ProcessModuleByType(mInstance, connections, sources, counts);
        if (mIsEffect || mIsSlot)
        {
            StereoBlock input{mStereoValues[0], mStereoValues[1]};
            const float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            if (mIsSlot)
                Effect_ProcessBlock(mInstance, &input, gains, 0);
            else
                ProcessBlockByType(mInstance, &input, gains, 0);
        }
        Capture();
        ++mBlock;
        return result;
    }

    void Process(int32_t inBlocks)
    {
        for (int32_t b = 0; b < inBlocks; ++b)
            ProcessBlock();
    }

    PinBuffer* GetOutputPin(int32_t inPin) { return mInstance != nullptr ? GetModulePin(mInstance, inPin) : nullptr; }

    // Every value an output pin held after each processed block (32 per
    // block for an audio buffer, 4 for a control one, 1 for a single value).
    const std::vector<float>& GetCapture(int32_t inPin) const
    {
        static const std::vector<float> kNone;
        return inPin >= 0 && inPin < kMaxModuleOutputPins ? mCaptures[inPin] : kNone;
    }

    // A control output's capture with each block's groups in time order
    // (control buffers hold them newest first); other pins as captured.
    std::vector<float> GetCaptureByGroup(int32_t inPin) const
    {
        std::vector<float> values = GetCapture(inPin);
        const PinBuffer* const buffer = mInstance != nullptr ? GetModulePin(mInstance, inPin) : nullptr;
        if (buffer == nullptr || GetPinBufferKind(buffer) != kPinBufferKind_CONTROL)
            return values;
        for (size_t block = 0; block + kPinFrameValues <= values.size(); block += kPinFrameValues)
            std::reverse(values.begin() + static_cast<std::ptrdiff_t>(block),
                         values.begin() + static_cast<std::ptrdiff_t>(block + kPinFrameValues));
        return values;
    }

    // The stereo input of the last processed block.
    const float* GetStereoInput(int32_t inChannel) const { return mStereoValues[inChannel & 1]; }

    // The type's default stored record (empty when the type has none).
    static std::vector<uint8_t> MakeDefaultStoredRecord(int32_t inTypeId)
    {
        std::vector<uint8_t> stored;
        if (!MakeDefault(inTypeId, &stored))
            stored.clear();
        return stored;
    }

    // A stored Effect record carrying the default record of inCarriedType,
    // with its bypass (word 7) and wet (word 9) words set.
    static std::vector<uint8_t> MakeEffectStoredRecord(int32_t inCarriedType, int32_t inWetRaw = 0,
                                                       int32_t inBypass = 0)
    {
        std::vector<uint8_t> carried;
        if (!MakeDefault(inCarriedType, &carried))
            return carried;
        std::vector<uint8_t> effect = WrapInEffect(carried);
        PutStoredWord(&effect, kEffectStoredBypassWord, inBypass);
        PutStoredWord(&effect, kEffectStoredWetWord, inWetRaw);
        return effect;
    }

    static void PutStoredWord(std::vector<uint8_t>* ioStored, int32_t inWord, int32_t inValue)
    {
        const int16_t value = static_cast<int16_t>(inValue);
        if (ioStored->size() >= 2 * static_cast<size_t>(inWord) + 2)
            std::memcpy(ioStored->data() + 2 * inWord, &value, 2);
    }

    // Runs a loader the way the GUI command layer does: the address 4 bytes
    // in front of the stored record, the size its header gives. False for
    // bytes that hold no whole header.
    static bool RunRecordLoader(ModuleRecordLoader inLoader, const std::vector<uint8_t>& inStored, void* ioRecord,
                                KernelGlobals* inGlobals)
    {
        BlockHeader header;
        if (!BlockHeader::Read(inStored.data(), inStored.size(), &header))
            return false;
        std::vector<uint8_t> padded(inStored.size() + kModuleRecordAddressBias, 0);
        std::memcpy(padded.data() + kModuleRecordAddressBias, inStored.data(), inStored.size());
        inLoader(padded.data(), header.GetSizeWords(), ioRecord, inGlobals);
        return true;
    }

private:
    static bool MakeDefault(int32_t inTypeId, std::vector<uint8_t>* outStored)
    {
        const int32_t bytes = GetDefaultModuleRecordBytes(inTypeId);
        if (bytes <= 0)
            return false;
        outStored->assign(static_cast<size_t>(bytes), 0);
        const int32_t level = GetModuleBlockLevel(FindFirstBlock(inTypeId));
        return MakeDefaultModuleRecord(outStored->data(), GetModuleTypeName(inTypeId), 0, level > 0 ? level : 0,
                                       outStored->size());
    }

    // The Effect default record with the carried part replaced by inCarried.
    static std::vector<uint8_t> WrapInEffect(const std::vector<uint8_t>& inCarried)
    {
        std::vector<uint8_t> effect;
        MakeDefault(kModuleTypeId_EFFECT, &effect);
        const size_t head = 2 * static_cast<size_t>(kEffectStoredCarriedFirstWord);
        effect.resize(head);
        effect.insert(effect.end(), inCarried.begin(), inCarried.end());
        effect[head] = kCarriedEffectLevel; // the carried header's level byte
        const uint16_t words = static_cast<uint16_t>(effect.size() / 2);
        std::memcpy(effect.data() + 4, &words, 2);
        return effect;
    }

    static int32_t FindFirstBlock(int32_t inTypeId)
    {
        for (int32_t level = kModuleLevel_VOICE; level <= kModuleLevel_KERNEL; ++level)
        {
            const int32_t block = GetModuleBlockId(level, inTypeId, 0);
            if (block >= 0)
                return block;
        }
        return -1;
    }

    bool MakeStoredRecord(int32_t inTypeId, std::vector<uint8_t>* outStored)
    {
        if (mIsEffect)
        {
            std::vector<uint8_t> carried;
            if (!MakeDefault(inTypeId, &carried))
                return false;
            *outStored = WrapInEffect(carried);
            return true;
        }
        if (mIsSlot)
        {
            std::vector<uint8_t> carried;
            if (!MakeDefault(mOptions.mCarriedType, &carried))
                return false;
            *outStored = WrapInEffect(carried);
            return true;
        }
        return MakeDefault(inTypeId, outStored);
    }

    bool MakeRecord()
    {
        if (mIsEffect || mIsSlot)
        {
            mBlockId = mIsSlot ? (mOptions.mBlockId >= 0 ? mOptions.mBlockId : kFirstInsertSlotBlock) : -1;
            mRecord.assign(kEffectRecordBytes, 0);
            InitModuleInstance(mRecord.data(), mOptions.mProgramIndex + 1,
                               mIsSlot ? mBlockId : kFirstInsertSlotBlock, mGlobals.get());
            return true;
        }
        mBlockId = mOptions.mBlockId >= 0 ? mOptions.mBlockId : FindFirstBlock(mTypeId);
        const int32_t bytes = GetModuleRecordSize(mTypeId);
        if (mBlockId < 0 || bytes < static_cast<int32_t>(sizeof(RuntimeRecordHeader)))
            return false;
        mRecord.assign(static_cast<size_t>(bytes), 0);
        const int32_t owner = GetModuleBlockLevel(mBlockId) == kModuleLevel_KERNEL ? 0 : mOptions.mProgramIndex + 1;
        return InitModuleInstance(mRecord.data(), owner, mBlockId, mGlobals.get()) >= 0;
    }

    // Runs the loader on stored bytes; the loader sees the address 4 bytes in
    // front of the record.
    bool LoadRecordBytes(const std::vector<uint8_t>& inStored)
    {
        return RunRecordLoader(mIsEffect || mIsSlot ? &Effect_LoadRecord : GetModuleRecordLoader(mTypeId), inStored,
                               mRecord.data(), mGlobals.get());
    }

    bool MakeInstance()
    {
        if (mInstance != nullptr)
            return true;
        const int32_t pool = GetModuleInstancePoolIndex(mTypeId);
        if (pool < 0)
            return false;
        const size_t bytes = static_cast<size_t>(GetModuleInstancePayloadBytes(pool));
        mInstance = static_cast<ModuleInstance*>(AlignedAlloc16(bytes));
        if (mInstance == nullptr)
            return false;
        std::memset(static_cast<void*>(mInstance), 0, bytes);
        InitModulePins(mInstance, mTypeId);
        return true;
    }

    void AttachOutputPins()
    {
        const int32_t count = GetModuleOutputPinCount(mTypeId);
        for (int32_t pin = 0; pin < count; ++pin)
        {
            const int32_t kind = GetModuleOutputPinKind(mTypeId, pin);
            const bool audio = kind == kPinKind_AUDIO || kind == kPinKind_SYNC;
            if (PinBuffer* const buffer = AllocatePinBuffer(mPinPool.get(), audio))
                SetModulePin(mInstance, pin, buffer);
        }
    }

    void FillSources()
    {
        const int32_t inputPins = GetModuleInputPinCount(mTypeId);
        mPinCounts.assign(static_cast<size_t>(inputPins > 0 ? inputPins : 1), 0);
        mConnections.clear();
        mSources.resize(mInputs.size());
        mSourcePointers.clear();
        const int64_t first = mBlock * kKernelBlockFrames;
        size_t used = 0;
        const int destination = (mBlockId >= 0 ? mBlockId : 0) & kLastConnectableBlock;
        for (int32_t pin = 0; pin < inputPins; ++pin)
        {
            for (const BenchConnection& input : mInputs)
            {
                if (input.mPin != pin)
                    continue;
                PinBuffer& source = mSources[used++];
                FillSource(input.mSignal, first, &source);
                const int kind = input.mSignal.IsAudio() ? kPinKind_AUDIO
                                 : input.mSignal.mKind == kBenchSignal_GATE ? kPinKind_TRIGGER
                                                                            : kPinKind_CONTROL;
                mConnections.push_back(Connection::Make(kind, input.mSourceBlock, input.mSourcePin, input.mPolarity,
                                                        destination, pin, 0, input.mAmount, 0));
                mSourcePointers.push_back(&source);
                ++mPinCounts[static_cast<size_t>(pin)];
            }
        }
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < kKernelBlockFrames; ++n)
                mStereoValues[c][n] = mStereo[c].At(first + n);
    }

    static void FillSource(const BenchSignal& inSignal, int64_t inFirstFrame, PinBuffer* outBuffer)
    {
        *outBuffer = inSignal.IsAudio() ? InitSilentPinBuffer() : InitNullPinBuffer();
        if (inSignal.IsAudio())
        {
            for (int n = 0; n < kKernelBlockFrames; ++n)
                outBuffer->mValues[n] = inSignal.At(inFirstFrame + n);
            return;
        }
        const float level = inSignal.mKind == kBenchSignal_GATE ? 0.0f : outBuffer->mOffset;
        // Newest first, as every control output holds its groups.
        for (int g = 0; g < kPinFrameValues; ++g)
            outBuffer->mValues[ControlSlotOfGroup(g)] = inSignal.At(inFirstFrame + g * kPinFrameGroupFrames) - level;
    }

    void Capture()
    {
        const int32_t count = GetModuleOutputPinCount(mTypeId);
        for (int32_t pin = 0; pin < count && pin < kMaxModuleOutputPins; ++pin)
        {
            const PinBuffer* const buffer = GetOutputPin(pin);
            if (buffer == nullptr)
                continue;
            const int32_t kind = GetPinBufferKind(buffer);
            const int values = kind == kPinBufferKind_AUDIO     ? kPinBufferAudioValues
                               : kind == kPinBufferKind_CONTROL ? kPinBufferControlValues
                                                                : 1;
            mCaptures[pin].insert(mCaptures[pin].end(), buffer->mValues, buffer->mValues + values);
        }
    }

    int32_t mTypeId;
    ModuleBenchOptions mOptions;
    std::unique_ptr<KernelGlobals> mGlobals;
    std::unique_ptr<PinBufferPool> mPinPool;
    ModuleInstancePools mPools;
    bool mHavePools = false;
    bool mIsEffect = false;
    bool mIsSlot = false;
    bool mValid = false;
    bool mBound = false;
    int32_t mBlockId = -1;
    int64_t mBlock = 0;
    std::vector<uint8_t> mRecord;
    ModuleInstance* mInstance = nullptr;
    std::vector<BenchConnection> mInputs;
    std::vector<PinBuffer> mSources;
    std::vector<PinBuffer*> mSourcePointers;
    std::vector<Connection> mConnections;
    std::vector<int32_t> mPinCounts;
    BenchSignal mStereo[2];
    float mStereoValues[2][kKernelBlockFrames] = {};
    float mVoiceValues[2][kKernelVoiceCount] = {};
    std::vector<float> mCaptures[kMaxModuleOutputPins];
};

} // namespace CORVANE_ZELKO_NUVO

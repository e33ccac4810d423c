// The product kernel's mix: instrument pairs, instrument filters and
// inserts, the send mixers and returns, the master strip mixer, the master
// inserts, the slicer, the master filter and the meters.

#include "kernel/vek_software_kernel.h"

#include "engine/modules/beat_repeater.h"
#include "engine/modules/dsp/block_math.h"
#include "engine/modules/dsp/dsp_common.h"
#include "engine/modules/dual_stereo_filter.h"
#include "engine/modules/multi_mode_filter.h"
#include "engine/modules/stereo_filter.h"
#include "engine/modules/strip_mixer.h"
#include "engine/program/module_glue.h"
#include "core/module_type_registry.h"
#include "engine/program/program.h"
#include "engine/program/program_records.h"
#include "core/global_kernel_records.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "kernel/parameter_mirror.h"
#include "engine/program/program_base.h"
#include "platform/system/float_to_int.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kFirstInstrumentFilterBlock = 1153;
constexpr int kMixerBlocks[kGlobalMixerCount] = { 1161, 1162, 1163 };
constexpr int kFirstGlobalEffectBlock = 1164;
constexpr int kMasterMultiModeFilterBlock = 1168;
constexpr int kMasterStereoFilterBlock = 1172;
constexpr int kBeatRepeaterBlock = 1174;
constexpr int kTopSpecBlock = 1173;

constexpr int kMasterMixer = 0;
constexpr int kSendMixer1 = 1;
constexpr int kSendMixer2 = 2;
constexpr int kReturn1Effect = 2; // slots: master insert 1, 2, return 1, 2
constexpr int kReturn2Effect = 3;

// First buffer of each module's output pins in the mix buffer table.
constexpr int kMixerBuffers = 0;   // two per mixer
constexpr int kEffectBuffers = 6;  // two per effect slot
constexpr int kSlicerBuffers = 14;
constexpr int kStereoFilterBuffers = 16;
constexpr int kMultiModeFilterBuffers = 18;

constexpr int kBypassEffectType = 22;
constexpr float kMeterFloor = 5.6234132e-5f; // 10^-4.5
constexpr int8_t kMeterSilent = -90;
constexpr uint8_t kRingMarkerByte = 0xFA;

constexpr float kUnitGains[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

void PutRecordFloat (uint8_t* ioRecord, int inField, float inValue)
{
    std::memcpy (ioRecord + 4 * inField, &inValue, sizeof (float));
}

void SetMasterModuleDefaults (int inType, uint8_t* ioRecord)
{
    if (inType == kModuleTypeId_STEREO_FILTER)
        StereoFilter_WriteKernelDefaults (ioRecord);
    else if (inType == kModuleTypeId_MULTI_MODE_FILTER)
        MultiModeFilter_WriteKernelDefaults (ioRecord);
    else if (inType == kModuleTypeId_BEAT_REPEATER)
        SetRecordInt (ioRecord, kBeatRepeaterField_BYPASS, 1); // released
}

} // namespace

void VekSoftwareKernel::AllocateGlobalModules()
{
    ModuleInstancePools* const pools = GetModuleArea();
    if (pools == nullptr)
        return;
    for (ModuleInstance*& effect : mGlobalEffects)
        effect = AllocateModuleInstance (pools, kModuleTypeId_EFFECT);
    for (ModuleInstance*& filter : mInstrumentFilters)
        filter = AllocateModuleInstance (pools, kModuleTypeId_DUAL_STEREO_FILTER);
    for (ModuleInstance*& mixer : mMixers)
        mixer = AllocateModuleInstance (pools, kModuleTypeId_MIXER20);
    mMasterStereoFilter = AllocateModuleInstance (pools, kModuleTypeId_STEREO_FILTER);
    mMasterMultiModeFilter = AllocateModuleInstance (pools, kModuleTypeId_MULTI_MODE_FILTER);
    mBeatRepeater = AllocateModuleInstance (pools, kModuleTypeId_BEAT_REPEATER);
    // The headroom its first recording needs, before any bind.
    if (mBeatRepeater != nullptr)
        BeatRepeater_KeepResidentFor (pools, mBeatRepeater, static_cast<float> (GetSampleRate()));
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        // The base made the kernel's programs of the product's kind.
        mInstruments[t] = static_cast<VekProgram*> (GetProgram (t));
        if (mInstruments[t] != nullptr)
        {
            mInstruments[t]->SetProgramIndex (t);
            mInstruments[t]->SetProgramImage (&mInstruments[t]->GetImage());
        }
    }
    for (PinBuffer& buffer : mGlobalMixBuffers)
        buffer = InitSilentPinBuffer();
}

void VekSoftwareKernel::ReleaseGlobalModules()
{
    ModuleInstancePools* const pools = GetModuleArea();
    for (VekProgram*& program : mInstruments)
    {
        // The programs themselves belong to the base kernel.
        if (program != nullptr)
            program->Reset();
        program = nullptr;
    }
    if (pools == nullptr)
        return;
    auto release = [pools] (ModuleInstance*& ioInstance) {
        if (ioInstance == nullptr)
            return;
        ResetModuleByType (ioInstance);
        ReleaseModuleBlock (pools, ioInstance);
        ioInstance = nullptr;
    };
    for (ModuleInstance*& effect : mGlobalEffects)
        release (effect);
    for (ModuleInstance*& filter : mInstrumentFilters)
        release (filter);
    for (ModuleInstance*& mixer : mMixers)
        release (mixer);
    release (mMasterStereoFilter);
    release (mMasterMultiModeFilter);
    release (mBeatRepeater);
}

void VekSoftwareKernel::BindGlobalEffect (int inSlot)
{
    ModuleInstance* const effect = mGlobalEffects[inSlot];
    uint8_t* const record = GetGlobalModuleRecord (kFirstGlobalEffectBlock + inSlot).mBytes;
    if (effect == nullptr || record == nullptr)
        return;
    ResetModuleByType (effect);
    InitModulePins (effect, kModuleTypeId_EFFECT);
    SetModulePin (effect, 0, &mGlobalMixBuffers[kEffectBuffers + 2 * inSlot]);
    SetModulePin (effect, 1, &mGlobalMixBuffers[kEffectBuffers + 2 * inSlot + 1]);
    effect->mFlags &= ~kModuleKeepStateFlag;
    BindModuleByType (effect, kModuleTypeId_EFFECT, record, 0, GetGlobals());
}

void VekSoftwareKernel::BindGlobalModules()
{
    KernelGlobals* const globals = GetGlobals();
    for (PinBuffer& buffer : mGlobalMixBuffers)
        buffer = InitSilentPinBuffer();

    // Instrument filters: both parameter groups open (0.99) with a little
    // resonance until the project's values arrive.
    for (int k = 0; k < kInstrumentPairCount; ++k)
    {
        uint8_t* const record = GetGlobalModuleRecord (kFirstInstrumentFilterBlock + k).mBytes;
        if (mInstrumentFilters[k] == nullptr || record == nullptr)
            continue;
        InitModuleInstance (record, 0, kFirstInstrumentFilterBlock + k, globals);
        DualStereoFilter_WriteKernelDefaults (record);
        ResetModuleByType (mInstrumentFilters[k]);
        BindModuleByType (mInstrumentFilters[k], kModuleTypeId_DUAL_STEREO_FILTER, record, 0, globals);
    }

    for (int m = 0; m < kGlobalMixerCount; ++m)
    {
        uint8_t* const record = GetGlobalModuleRecord (kMixerBlocks[m]).mBytes;
        if (mMixers[m] == nullptr || record == nullptr)
            continue;
        ResetModuleByType (mMixers[m]);
        InitModulePins (mMixers[m], kModuleTypeId_MIXER20);
        SetModulePin (mMixers[m], 0, &mGlobalMixBuffers[kMixerBuffers + 2 * m]);
        SetModulePin (mMixers[m], 1, &mGlobalMixBuffers[kMixerBuffers + 2 * m + 1]);
        BindModuleByType (mMixers[m], kModuleTypeId_MIXER20, record, 0, globals);
    }

    // The global effects start carrying the bypass effect.
    for (int e = 0; e < kGlobalEffectSlotCount; ++e)
    {
        uint8_t* const record = GetGlobalModuleRecord (kFirstGlobalEffectBlock + e).mBytes;
        if (record == nullptr)
            continue;
        record[kEffectField_SLOT_WORD * 4] = static_cast<uint8_t> (kBypassEffectType);
        PutRecordFloat (record, kEffectField_WET, 1.0f);
        BindGlobalEffect (e);
    }

    auto bindMaster = [this, globals] (ModuleInstance* inModule, int inType, int inBlock, int inFirstBuffer) {
        uint8_t* const record = GetGlobalModuleRecord (inBlock).mBytes;
        if (inModule == nullptr || record == nullptr)
            return;
        InitModuleInstance (record, 0, inBlock, globals);
        SetMasterModuleDefaults (inType, record);
        // The slicer's first bind learns that its block is fresh (its
        // buffers read zero and need only be made resident); the reset and
        // the pins' set-up clear the flags.
        const uint32_t fresh = inType == kModuleTypeId_BEAT_REPEATER ? inModule->mFlags & kModuleUntouchedBlockFlag : 0u;
        ResetModuleByType (inModule);
        InitModulePins (inModule, inType);
        inModule->mFlags |= fresh;
        SetModulePin (inModule, 0, &mGlobalMixBuffers[inFirstBuffer]);
        SetModulePin (inModule, 1, &mGlobalMixBuffers[inFirstBuffer + 1]);
        BindModuleByType (inModule, inType, record, 0, globals);
    };
    bindMaster (mMasterStereoFilter, kModuleTypeId_STEREO_FILTER, kMasterStereoFilterBlock, kStereoFilterBuffers);
    bindMaster (mMasterMultiModeFilter, kModuleTypeId_MULTI_MODE_FILTER, kMasterMultiModeFilterBlock,
                kMultiModeFilterBuffers);
    bindMaster (mBeatRepeater, kModuleTypeId_BEAT_REPEATER, kBeatRepeaterBlock, kSlicerBuffers);

    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        VekProgram* const instrument = mInstruments[t];
        Program* const program = GetProgram (t);
        if (instrument == nullptr)
            continue;
        instrument->SetProgramImage (program != nullptr ? &program->GetImage() : nullptr);
        instrument->BindInsertSlots();
        instrument->MarkIdle();
    }
    mMeterMilliseconds = 0.0f;
}

void VekSoftwareKernel::PrepareSlicerForRate (bool inRateChanged)
{
    ModuleInstancePools* const pools = GetModuleArea();
    if (pools == nullptr || mBeatRepeater == nullptr)
        return;
    const float rate = static_cast<float> (GetSampleRate());
    // What the new rate records becomes resident before any block can touch it.
    BeatRepeater_KeepResidentFor (pools, mBeatRepeater, rate);
    uint8_t* const record = GetGlobalModuleRecord (kBeatRepeaterBlock).mBytes;
    if (! inRateChanged || ! IsModuleInstanceBound (mBeatRepeater) || record == nullptr)
        return;
    // A bar recorded at the old rate would replay at the wrong pitch and
    // length, and the record limit is the rate's: it is set up again, and
    // what the old rate used beyond the new limit is given back.
    mBeatRepeater->mFlags &= ~kModuleKeepStateFlag;
    BindModuleByType (mBeatRepeater, kModuleTypeId_BEAT_REPEATER, record, 0, GetGlobals());
    BeatRepeater_KeepResidentFor (pools, mBeatRepeater, rate);
}

void VekSoftwareKernel::KeepSlicerAhead (void* inKernel)
{
    auto* const kernel = static_cast<VekSoftwareKernel*> (inKernel);
    if (kernel->mBeatRepeater != nullptr)
        BeatRepeater_KeepAhead (kernel->GetModuleArea(), kernel->mBeatRepeater);
    // A plucked string bound before its arena was in asked for it.
    if (KernelGlobals* const globals = kernel->GetGlobals())
        globals->KeepScratchIfAskedFor();
}

void VekSoftwareKernel::RebindEffects()
{
    for (int e = 0; e < kGlobalEffectSlotCount; ++e)
        BindGlobalEffect (e);
    for (VekProgram* instrument : mInstruments)
        if (instrument != nullptr)
            instrument->BindInsertSlots();
}

bool VekSoftwareKernel::BindProgram (int inTrack, uint8_t* ioWorkArea, KernelUsageSnapshot* outUsed)
{
    // The program's start binds its insert slots.
    return PluginSoftwareKernel::BindProgram (inTrack, ioWorkArea, outUsed);
}

void VekSoftwareKernel::InitPrograms()
{
    PluginSoftwareKernel::InitPrograms();
    // The records are cleared before the programs are set up: the sample
    // instrument's records get their own defaults (no zone plays).
    for (VekProgram* instrument : mInstruments)
        if (instrument != nullptr)
            instrument->ResetSampleRecords();
}

void VekSoftwareKernel::StopProgram (int inTrack)
{
    PluginSoftwareKernel::StopProgram (inTrack);
    if (inTrack >= 0 && inTrack < kKernelTrackCount && mInstruments[inTrack] != nullptr)
        mInstruments[inTrack]->MarkIdle();
}

bool VekSoftwareKernel::IsInstrumentFilterNeeded (int inInstrument) const
{
    // The type value truncated toward zero: 0 (low-pass) from above -1 to
    // below 1, 1 (band-pass) below 2, 2 (high-pass) below 3; anything else,
    // non-finite values included, is no filter.
    const float type = ReadParameter (kParam_FirstInstrumentFilterType + inInstrument) * 2.0f + 0.5f;
    if (! (type > -1.0f && type < 3.0f))
        return false;
    if (type >= 1.0f && type < 2.0f)
        return true;
    const float cutoff = ReadParameter (kParam_FirstInstrumentCutoff + inInstrument);
    const float motion = ReadParameter (kParam_FirstInstrumentCutoffMotion + inInstrument);
    if (type < 1.0f)
        return ! (cutoff == 1.0f && motion == 1.0f); // low-pass, unless fully open
    return ! (cutoff == 0.0f && motion == 0.0f);     // high-pass, unless fully open
}

// The voices add both amplifier pairs of an instrument into its track's four
// bus buffers; the pair buffer interleaves their sums.
void VekSoftwareKernel::BuildPairBuffer (int inPair)
{
    float* const pair = mPairBuffers[inPair];
    for (int slot = 0; slot < 2; ++slot)
    {
        const int bus = (2 * inPair + slot) * kBusBuffersPerTrack;
        const float* const left1 = GetBusBuffer (bus);
        const float* const right1 = GetBusBuffer (bus + 1);
        const float* const left2 = GetBusBuffer (bus + 2);
        const float* const right2 = GetBusBuffer (bus + 3);
        for (int i = 0; i < kKernelFrames; ++i)
        {
            pair[4 * i + 2 * slot] = left1[i] + left2[i];
            pair[4 * i + 2 * slot + 1] = right1[i] + right2[i];
        }
    }
}

// The voices' two bus pairs of a track summed straight into its plain
// buffers, as the pair buffer and its split would give them. True when both
// channels are known finite (the inserts need not look again).
bool VekSoftwareKernel::SumTrackBuses (int inTrack)
{
    const int bus = inTrack * kBusBuffersPerTrack;
    bool finite = true;
    for (int channel = 0; channel < 2; ++channel)
    {
        float* const out = mInstrumentBuffers[inTrack][channel];
        finite = SumBlocksKnownFinite (GetBusBuffer (bus + channel), GetBusBuffer (bus + 2 + channel), out) && finite;
        mInstrumentInputs[inTrack][channel] = out;
    }
    return finite;
}

// A slot that would only pass its input on this block (its state takes the
// block's step).
bool VekSoftwareKernel::IsInsertSlotDry (ModuleInstance* inSlot, const StereoBlock& inInput, bool inKnownFinite) const
{
    const bool silence = inInput.mLeft == mSilence && inInput.mRight == mSilence;
    return inSlot == nullptr || Effect_PassesInput (inSlot, inInput, silence || inKnownFinite);
}

void VekSoftwareKernel::RefreshInstrumentFilterSettings()
{
    // The filter settings are read again only after a parameter write.
    const uint32_t generation = mParameters != nullptr ? mParameters->GetGeneration() : 0u;
    if (mFilterSettingsKnown && generation == mFilterSettingsGeneration)
        return;
    uint32_t mask = 0;
    for (int t = 0; t < kKernelTrackCount; ++t)
        if (IsInstrumentFilterNeeded (t))
            mask |= 1u << t;
    mFilterSettingsMask = mask;
    mFilterSettingsGeneration = generation;
    mFilterSettingsKnown = true;
    // A needed filter runs while its track has a voice listed, silent or
    // not, and rings on from what it was given: that track's voices run to
    // their envelopes' end.
    for (int t = 0; t < kKernelTrackCount; ++t)
        if (mInstruments[t] != nullptr)
            mInstruments[t]->SetSilentVoicesEnd ((mask >> t & 1u) == 0);
}

void VekSoftwareKernel::BeforeProgramsRender()
{
    // Before the voices render, so none ends on settings a block old.
    RefreshInstrumentFilterSettings();
}

void VekSoftwareKernel::ProcessInstrumentFilters()
{
    RefreshInstrumentFilterSettings();
    bool processed[kKernelTrackCount] = {};
    bool knownFinite[kKernelTrackCount] = {}; // the track's input, as its bus sum found it
    if (mFilterSettingsMask != 0)
        for (int t = 0; t < kKernelTrackCount; ++t)
            processed[t] = (mFilterSettingsMask >> t & 1u) != 0 && CountSoundingVoices (t) > 0;

    // The filtered pairs run together, so their ladders overlap.
    ModuleInstance* filters[kInstrumentPairCount];
    const float* pairs[kInstrumentPairCount];
    int filtered = 0;
    for (int k = 0; k < kInstrumentPairCount; ++k)
        if ((processed[2 * k] || processed[2 * k + 1]) && mInstrumentFilters[k] != nullptr)
        {
            BuildPairBuffer (k);
            filters[filtered] = mInstrumentFilters[k];
            pairs[filtered++] = mPairBuffers[k];
        }
    if (filtered > 0)
        DualStereoFilter_ProcessBlocks (filters, pairs, filtered);

    for (int k = 0; k < kInstrumentPairCount; ++k)
    {
        const int first = 2 * k;
        ModuleInstance* const filter = mInstrumentFilters[k];
        if ((processed[first] || processed[first + 1]) && filter != nullptr)
        {
            float* group0[2] = {};
            float* group1[2] = {};
            if (DualStereoFilter_GetChannelBuffers (filter, 0, group0)
                && DualStereoFilter_GetChannelBuffers (filter, 1, group1))
            {
                mInstrumentInputs[first][0] = group0[0];
                mInstrumentInputs[first][1] = group0[1];
                mInstrumentInputs[first + 1][0] = group1[0];
                mInstrumentInputs[first + 1][1] = group1[1];
                continue;
            }
        }
        if (! mSkipIdleStages)
        {
            BuildPairBuffer (k);
            for (int lane = 0; lane < 4; ++lane)
            {
                float* const out = mInstrumentBuffers[first + lane / 2][lane % 2];
                for (int i = 0; i < kKernelFrames; ++i)
                    out[i] = mPairBuffers[k][4 * i + lane];
                mInstrumentInputs[first + lane / 2][lane % 2] = out;
            }
            continue;
        }
        // No filter: the pair is only split, so each track's buses are summed
        // straight into its buffers. (A voice's release tail still reaches the
        // buses after the voice has left the sounding count.) An idle program
        // gives silence below and never reads them.
        // Buses no voice wrote this block are zeros: the track's input is the
        // kernel's silence (so its strip is skipped as silent when its
        // inserts pass it on).
        for (int t = first; t <= first + 1; ++t)
            if (mInstruments[t] != nullptr && ! mInstruments[t]->IsIdle() && IsTrackActiveAndLoaded (t))
            {
                if (AreTrackBusesWritten (t))
                    knownFinite[t] = SumTrackBuses (t);
                else
                    mInstrumentInputs[t][0] = mInstrumentInputs[t][1] = mSilence;
            }
    }

    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        VekProgram* const instrument = mInstruments[t];
        mInstrumentOutputs[t][0] = mInstrumentOutputs[t][1] = nullptr;
        if (instrument == nullptr)
            continue;
        if (! IsTrackActiveAndLoaded (t))
            instrument->MarkIdle();
        const StereoBlock input = { mInstrumentInputs[t][0], mInstrumentInputs[t][1] };
        if (mSkipIdleStages)
        {
            // An idle program gives silence; two dry slots give their input.
            if (instrument->IsIdle())
            {
                mInstrumentOutputs[t][0] = mInstrumentOutputs[t][1] = mSilence;
                continue;
            }
            ModuleInstance* const slot1 = instrument->GetInsertSlot (kFirstInsertSlotBlock);
            ModuleInstance* const slot2 = instrument->GetInsertSlot (kSecondInsertSlotBlock);
            if (input.mLeft != nullptr && input.mRight != nullptr
                && IsInsertSlotDry (slot1, input, knownFinite[t]) && IsInsertSlotDry (slot2, input, knownFinite[t]))
            {
                mInstrumentOutputs[t][0] = input.mLeft;
                mInstrumentOutputs[t][1] = input.mRight;
                continue;
            }
        }
        instrument->ProcessInserts (1, 0, &input);
    }
}

const float* VekSoftwareKernel::GetInstrumentOutput (int inInstrument, int inChannel) const
{
    if (inInstrument < 0 || inInstrument >= kKernelTrackCount || mInstruments[inInstrument] == nullptr)
        return mSilence;
    if ((inChannel == 0 || inChannel == 1) && mInstrumentOutputs[inInstrument][inChannel] != nullptr)
        return mInstrumentOutputs[inInstrument][inChannel];
    const float* const values = mInstruments[inInstrument]->GetOutputValues (inChannel);
    return values != nullptr ? values : mSilence;
}

StereoBlock VekSoftwareKernel::RunGlobalEffect (int inSlot, StereoBlock inInput)
{
    ModuleInstance* const effect = mGlobalEffects[inSlot];
    if (effect == nullptr)
        return inInput;
    // A dry effect would only copy its input.
    if (mSkipIdleStages && inInput.mLeft != nullptr && inInput.mRight != nullptr
        && IsInsertSlotDry (effect, inInput))
        return inInput;
    PinBuffer* const left = &mGlobalMixBuffers[kEffectBuffers + 2 * inSlot];
    PinBuffer* const right = &mGlobalMixBuffers[kEffectBuffers + 2 * inSlot + 1];
    SetModulePin (effect, 0, left);
    SetModulePin (effect, 1, right);
    if (ModuleInstance* const carried = GetEffectSlotState (effect)->mCarried)
    {
        SetCarriedEffectPins (carried, left, right);
    }
    Effect_ProcessBlock (effect, &inInput, kUnitGains, 0);
    return { left->mValues, right->mValues };
}

// The slicer works in its own pins; until it has a block kernel it passes
// its input through unchanged.
StereoBlock VekSoftwareKernel::RunMasterStage (ModuleInstance* inModule, int inFirstBuffer, StereoBlock inInput)
{
    if (inModule == nullptr || ! IsModuleBlockFunctionRegistered (GetModuleInstanceType (inModule)))
        return inInput;
    PinBuffer* const left = &mGlobalMixBuffers[inFirstBuffer];
    PinBuffer* const right = &mGlobalMixBuffers[inFirstBuffer + 1];
    SetModulePin (inModule, 0, left);
    SetModulePin (inModule, 1, right);
    // A released slicer only records: its pins get a copy of the input, so
    // the input itself (silence stays known as silence) goes on.
    const bool passes = mSkipIdleStages && inModule == mBeatRepeater && inInput.mLeft != nullptr
                        && inInput.mRight != nullptr && BeatRepeater_WillPassInput (inModule);
    ProcessBlockByType (inModule, &inInput, kUnitGains, 0);
    if (passes)
        return inInput;
    return { left->mValues, right->mValues };
}

StereoBlock VekSoftwareKernel::RunMasterFilter (StereoBlock inInput)
{
    if (mMasterFilterKind == 0)
    {
        if (mMasterStereoFilter == nullptr)
            return inInput;
        float* const left = mGlobalMixBuffers[kStereoFilterBuffers].mValues;
        float* const right = mGlobalMixBuffers[kStereoFilterBuffers + 1].mValues;
        StereoFilterState* const state = GetStereoFilterState (mMasterStereoFilter);
        const void* const record = mMasterStereoFilter->mRecord;
        // Bypassed with its fade ended, the filter gives half its input (the
        // output stage doubles it back); its ladder rests and starts from rest
        // when it is engaged again.
        if (mSkipIdleStages && state != nullptr && record != nullptr && state->wet == 0.0f
            && GetRecordInt (record, kStereoFilterField_BYPASS) != 0 && inInput.mLeft != nullptr
            && inInput.mRight != nullptr)
        {
            std::memset (state->channel, 0, sizeof (state->channel));
            // Half of silence is silence.
            if (inInput.mLeft == mSilence && inInput.mRight == mSilence)
                return inInput;
            // Halved, then flushed four at a time (FlushDenormal's values).
            for (int i = 0; i < kKernelFrames; ++i)
            {
                left[i] = 0.5f * inInput.mLeft[i];
                right[i] = 0.5f * inInput.mRight[i];
            }
            FlushDenormalsInBlock (left, kKernelFrames);
            FlushDenormalsInBlock (right, kKernelFrames);
            return { left, right };
        }
        const StereoFilterBlockIo io = { inInput.mLeft, inInput.mRight, 0.0f, 0.0f, 1.0f };
        StereoFilter_ProcessBlock (mMasterStereoFilter, &io);
        return { mGlobalMixBuffers[kStereoFilterBuffers].mValues, mGlobalMixBuffers[kStereoFilterBuffers + 1].mValues };
    }
    if (mMasterMultiModeFilter == nullptr)
        return inInput;
    const MultiModeFilterBlockIo io = { inInput.mLeft, inInput.mRight, 0.0f, 0.0f, 0.0f };
    MultiModeFilter_ProcessBlock (mMasterMultiModeFilter, &io);
    return { mGlobalMixBuffers[kMultiModeFilterBuffers].mValues,
             mGlobalMixBuffers[kMultiModeFilterBuffers + 1].mValues };
}

void VekSoftwareKernel::MixPrograms()
{
    mSettledBefore = mSettledBlocks;
    mSettledBlocks = 0;
    mMixSettled = false;
    // The quiet caches are made again below: the next block at rest
    // compares the strip words with them.
    mStripChecksHeld = false;
    // A strip is silent when its buffer is the kernel's own silence: an idle
    // program, or a return whose dry effect passes on a send mix of nothing.
    StereoBlock strips[kMixer20StripCount];
    bool silent[kMixer20StripCount] = {};
    bool allProgramsSilent = true;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        strips[t] = { GetInstrumentOutput (t, 0), GetInstrumentOutput (t, 1) };
        silent[t] = mSkipIdleStages && strips[t].mLeft == mSilence && strips[t].mRight == mSilence;
        allProgramsSilent = allProgramsSilent && silent[t];
    }
    for (int s = kKernelTrackCount; s < kMixer20StripCount; ++s)
    {
        strips[s] = { mSilence, mSilence };
        silent[s] = mSkipIdleStages;
    }
    const bool* const silentStrips = mSkipIdleStages ? silent : nullptr;

    const float masterLevel = GetGlobalMasterLevel (LookUpGlobalModuleRecord (kGlobalKernelLevelsBlock).mBytes);
    auto mixerOutput = [this] (int inMixer) {
        return StereoBlock { mGlobalMixBuffers[kMixerBuffers + 2 * inMixer].mValues,
                             mGlobalMixBuffers[kMixerBuffers + 2 * inMixer + 1].mValues };
    };

    static_assert (sizeof (Mixer20QuietCache) <= sizeof (mMixerQuiet[0]) && alignof (Mixer20QuietCache) <= 8,
                   "a quiet cache fits its room");
    auto quietCache = [this] (int inMixer) {
        return mSkipIdleStages ? reinterpret_cast<Mixer20QuietCache*> (mMixerQuiet[inMixer]) : nullptr;
    };
    // A mixer output that only got zeros is passed on as the kernel's
    // silence (the same samples), so the stages after it know it is silence.
    StereoBlock sends[2] = { mixerOutput (kSendMixer1), mixerOutput (kSendMixer2) };
    for (int m : { kSendMixer1, kSendMixer2 })
        if (mMixers[m] != nullptr
            && ! Mixer20_ProcessBlock (mMixers[m], strips, nullptr, masterLevel, silentStrips, quietCache (m))
            && mSkipIdleStages)
            sends[m == kSendMixer1 ? 0 : 1] = { mSilence, mSilence };
    // With every input silent a send mixer writes zeros; a dry return passes
    // them on unchanged.
    strips[16] = RunGlobalEffect (kReturn1Effect, sends[0]);
    strips[17] = RunGlobalEffect (kReturn2Effect, sends[1]);
    silent[16] = silent[16] && allProgramsSilent && mMixers[kSendMixer1] != nullptr
                 && strips[16].mLeft == sends[0].mLeft;
    silent[17] = silent[17] && allProgramsSilent && mMixers[kSendMixer2] != nullptr
                 && strips[17].mLeft == sends[1].mLeft;

    StereoBlock chain = { mSilence, mSilence };
    if (mMixers[kMasterMixer] != nullptr)
    {
        const bool mixed = Mixer20_ProcessBlock (mMixers[kMasterMixer], strips, nullptr, masterLevel, silentStrips,
                                                 quietCache (kMasterMixer));
        if (mixed || ! mSkipIdleStages)
            chain = mixerOutput (kMasterMixer);
    }
    chain = RunGlobalEffect (0, chain);
    chain = RunGlobalEffect (1, chain);
    if (mBeatRepeater != nullptr)
        BeatRepeater_SetTransportPosition (mBeatRepeater, mTransportPpq);
    if (mBeatRepeater != nullptr)
        NoteSlicerInputs();
    chain = RunMasterStage (mBeatRepeater, kSlicerBuffers, chain);
    chain = RunMasterFilter (chain);
    mMasterLeft = chain.mLeft;
    mMasterRight = chain.mRight;

    // Settled: nothing reached any mixer, the returns and the master chain
    // passed silence on, and every mixer's quiet cache holds for the next
    // block.
    bool settled = mSkipIdleStages && allProgramsSilent && silent[16] && silent[17] && sends[0].mLeft == mSilence
                   && sends[1].mLeft == mSilence && chain.mLeft == mSilence && chain.mRight == mSilence;
    for (int m = 0; m < kGlobalMixerCount && settled; ++m)
    {
        const Mixer20State* const state = mMixers[m] != nullptr ? GetMixer20State (mMixers[m]) : nullptr;
        settled = state != nullptr && state->busWritten == 0 && quietCache (m)->valid != 0;
    }
    mMixSettled = settled;
    AdvanceMixClocks();
}

void VekSoftwareKernel::AdvanceMixClocks()
{
    // The slicer's tempo grid follows the transport from block to block.
    if (mTransportPlaying)
        mTransportPpq += kKernelFrames * GetGlobals()->mTempo / 60.0 * GetGlobals()->mRate.mMillisecondsPerSample / 1000.0;

    mMeterMilliseconds += GetGlobals()->mRate.mMillisecondsPerSample * kKernelFrames;
    if (mMeterMilliseconds >= 20.0f)
    {
        mMeterMilliseconds = 0.0f;
        StageMeters();
    }
}

namespace {
bool SameBits (float inA, float inB) { return std::memcmp (&inA, &inB, sizeof (float)) == 0; }
bool SameBits (double inA, double inB) { return std::memcmp (&inA, &inB, sizeof (double)) == 0; }
} // namespace

void VekSoftwareKernel::NoteSlicerInputs()
{
    const float tempo = GetGlobals()->mTempo;
    const bool same = mSlicerSameCalls > 0 && SameBits (mTransportPpq, mSlicerPpq) && SameBits (tempo, mSlicerTempo);
    mSlicerSameCalls = same ? std::min (mSlicerSameCalls + 1, kSlicerRestCalls) : 1;
    mSlicerPpq = mTransportPpq;
    mSlicerTempo = tempo;
}

void VekSoftwareKernel::NoteBlockSettled (bool inOutputsSettled)
{
    const bool settled = mMixSettled && inOutputsSettled && mParameters != nullptr;
    mMixSettled = false;
    const uint32_t activity = GetActivityCount();
    const uint32_t generation = mParameters != nullptr ? mParameters->GetGeneration() : 0u;
    const float level = GetGlobalMasterLevel (LookUpGlobalModuleRecord (kGlobalKernelLevelsBlock).mBytes);
    const float rate = GetGlobals()->mRate.mSampleRate;
    // Two settled blocks in a row with the same inputs: a third would find
    // every stage where these left it.
    const bool same = mSettledBefore > 0 && activity == mSettledActivity && generation == mSettledGeneration
                      && SameBits (level, mSettledMasterLevel) && SameBits (rate, mSettledRate);
    mSettledBlocks = ! settled ? 0 : same ? std::min (mSettledBefore + 1, 2) : 1;
    mSettledActivity = activity;
    mSettledGeneration = generation;
    mSettledMasterLevel = level;
    mSettledRate = rate;
}

bool VekSoftwareKernel::MixRestsBehindVoices()
{
    // An engaged filter runs while its track has a voice sounding, silent or
    // not, so its smoothers move on: the mix then takes its full path.
    if (! mSkipIdleStages || ! mFilterSettingsKnown || mParameters == nullptr
        || mParameters->GetGeneration() != mFilterSettingsGeneration)
        return false;
    for (uint32_t filtered = mFilterSettingsMask; filtered != 0; filtered &= filtered - 1)
        if (CountSoundingVoices (__builtin_ctz (filtered)) > 0)
            return false;
    return true;
}

bool VekSoftwareKernel::RenderMixAtRest (int inNumOutputs, float* outOutputs)
{
    if (! mSkipIdleStages || mSettledBlocks < 2 || outOutputs == nullptr || inNumOutputs <= 0 || mParameters == nullptr
        || mMasterFilterKind != 0 || mClickActive
        || GetActivityCount() != mSettledActivity || mParameters->GetGeneration() != mSettledGeneration)
        return false;
    if (mPreviewSource != nullptr && mPreviewSource->IsLoaded()
        && mPreviewSource->GetNextReadPosition() < mPreviewSource->GetTotalLength())
        return false;
    const float level = GetGlobalMasterLevel (LookUpGlobalModuleRecord (kGlobalKernelLevelsBlock).mBytes);
    const ModuleRecordSpan topSpec = LookUpGlobalModuleRecord (kTopSpecBlock);
    if (! SameBits (level, mSettledMasterLevel) || ! SameBits (GetGlobals()->mRate.mSampleRate, mSettledRate)
        || (topSpec.mBytes != nullptr && GetRecordInt (topSpec.mBytes, kVekTopSpecField_SOFT_CLIP) != 0))
        return false;
    // A strip word written since (the setter may run on any thread): the
    // words are compared again only after a write was told. The count is
    // read before the words, so a write told later is found next block.
    const uint32_t stripWrites = mStripRecordWrites.load (std::memory_order_acquire);
    if (! mStripChecksHeld || stripWrites != mStripWritesChecked)
    {
        for (int m = 0; m < kGlobalMixerCount; ++m)
            if (mMixers[m] == nullptr
                || ! Mixer20_QuietHolds (mMixers[m]->mRecord, reinterpret_cast<const Mixer20QuietCache*> (mMixerQuiet[m])))
                return false;
        mStripWritesChecked = stripWrites;
        mStripChecksHeld = true;
    }
    const bool slicer = mBeatRepeater != nullptr && IsModuleBlockFunctionRegistered (GetModuleInstanceType (mBeatRepeater));
    if (mBeatRepeater != nullptr)
        BeatRepeater_SetTransportPosition (mBeatRepeater, mTransportPpq);
    if (slicer && ! BeatRepeater_WillPassInput (mBeatRepeater))
        return false;

    // The steps of a full block that change anything.
    for (int m = 0; m < kGlobalMixerCount; ++m)
        Mixer20_RestBlock (GetMixer20State (mMixers[m]), level);
    // A slicer whose position or tempo moves records (silence).
    if (mBeatRepeater != nullptr
        && ! (mSlicerSameCalls >= kSlicerRestCalls && SameBits (mTransportPpq, mSlicerPpq)
              && SameBits (GetGlobals()->mTempo, mSlicerTempo)))
    {
        NoteSlicerInputs();
        RunMasterStage (mBeatRepeater, kSlicerBuffers, { mSilence, mSilence });
    }
    AdvanceMixClocks();

    // The outputs: zeros, where the kernel's own buffer does not hold them yet.
    inNumOutputs = std::min (inNumOutputs, kKernelMaxOutputs);
    const uint64_t channels = (uint64_t { 1 } << inNumOutputs) - 1;
    const uint64_t others = channels & ~uint64_t { 3 };
    if (outOutputs == mOwnOutputs && (others & ~mOwnSilentChannels) == 0)
        std::memset (outOutputs, 0, sizeof (float) * static_cast<size_t> (std::min (inNumOutputs, 2)) * kKernelFrames);
    else
        std::memset (outOutputs, 0, sizeof (float) * static_cast<size_t> (inNumOutputs) * kKernelFrames);
    if (outOutputs == mOwnOutputs)
        mOwnSilentChannels = others;
    mClipFlag = false;
    ++mBlocksAtRest;
    return true;
}

uint8_t VekSoftwareKernel::MeterByte (float inPeak)
{
    if (! (inPeak > kMeterFloor))
        return static_cast<uint8_t> (kMeterSilent);
    const float db = std::min (20.0f * std::log10 (inPeak), 127.0f);
    return static_cast<uint8_t> (static_cast<int8_t> (db));
}

// Four meter bytes, value n in byte n counted from the low byte. A word equal
// to the ring's empty marker could not travel: its first value is sent 1 dB
// lower instead (never as a jump to 0 dB).
uint32_t VekSoftwareKernel::MeterWord (const uint8_t* inBytes, int inCount)
{
    uint32_t word = 0;
    for (int b = 0; b < inCount && b < 4; ++b)
        word |= static_cast<uint32_t> (inBytes[b]) << (8 * b);
    constexpr uint32_t kMarkerWord = 0x01010101u * kRingMarkerByte;
    if (word == kMarkerWord)
        word = (word & ~0xFFu) | static_cast<uint8_t> (kRingMarkerByte - 1);
    return word;
}

void VekSoftwareKernel::StageMeters()
{
    ModuleInstance* const master = mMixers[kMasterMixer];
    Mixer20State* const state = master != nullptr ? GetMixer20State (master) : nullptr;
    if (state == nullptr)
        return;
    float meters[kMixer20MeterCount];
    // Only an open editor shows them: with none, the peaks are let go and
    // nothing wakes the GUI's road fifty times a second.
    if (! IsEditorOpen())
    {
        Mixer20_TakeMeters (state, meters);
        return;
    }
    KernelMessage* const message = StageMessage (kMeterMessageBytes);
    if (message == nullptr)
        return; // no room this time; the peaks keep growing until the next one
    Mixer20_TakeMeters (state, meters);
    message->words[0] = kMeterMessageBytes;
    message->words[1] = static_cast<int32_t> (kMeterMessageHeader);
    uint8_t bytes[kMixer20MeterCount];
    for (int n = 0; n < kMixer20MeterCount; ++n)
        bytes[n] = MeterByte (meters[n]);
    for (int w = 0; 4 * w < kMixer20MeterCount; ++w)
        message->words[2 + w] =
            static_cast<int32_t> (MeterWord (bytes + 4 * w, std::min (4, kMixer20MeterCount - 4 * w)));
}

void VekSoftwareKernel::GetBusBuffers (int inIndex, const float** outLeft, const float** outRight)
{
    *outLeft = mSilence;
    *outRight = mSilence;
    if (inIndex == 0)
    {
        if (mMasterLeft != nullptr && mMasterRight != nullptr)
        {
            *outLeft = mMasterLeft;
            *outRight = mMasterRight;
        }
        return;
    }
    if (inIndex < 1 || inIndex > kKernelTrackCount || mMixers[kMasterMixer] == nullptr)
        return;
    Mixer20State* const state = GetMixer20State (mMixers[kMasterMixer]);
    // A bus no strip was mixed into this block holds zeros.
    if (state == nullptr || (state->busWritten & (1u << (inIndex - 1))) == 0)
        return;
    if (const float* const left = Mixer20_GetBusBuffer (state, 2 * (inIndex - 1)))
        *outLeft = left;
    if (const float* const right = Mixer20_GetBusBuffer (state, 2 * (inIndex - 1) + 1))
        *outRight = right;
}

} // namespace CORVANE_ZELKO_NUVO

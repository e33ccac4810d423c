#include "kernel/plugin_software_kernel.h"

#include "kernel/kernel_globals.h"
#include "kernel/module_instance.h"
#include "platform/system/steady_clock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr float kKnownRates[kKernelRateCount] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f };

KernelRateBlock MakeRateBlock (float inRate, int32_t inIndex)
{
    const float period = static_cast<float> (kKernelBlockFrames) / inRate;
    const float rate = 1.0f / period;
    return KernelRateBlock { inRate,           1.0f / inRate,     inIndex, 2.0f * inRate, 1.0f / (2.0f * inRate),
                             inRate / 1000.0f, 1000.0f / inRate,  period,  rate,          period * 1000.0f,
                             rate * 0.001f };
}

int NearestRateIndex (float inRate)
{
    int best = 0;
    for (int i = 1; i < kKernelRateCount; ++i)
        if (std::fabs (kKnownRates[i] - inRate) < std::fabs (kKnownRates[best] - inRate))
            best = i;
    return best;
}

} // namespace

PluginSoftwareKernel::PluginSoftwareKernel (KernelGlobals* inGlobals)
    : KernelBase (kKernelIndex, inGlobals, nullptr),
      mProxy (AudioKernelProxy::kHostToKernelSlots, AudioKernelProxy::kGuiToKernelSlots,
              AudioKernelProxy::kKernelToGuiSlots),
      mOwnedGlobals (inGlobals)
{
    std::memset (mOutgoing, 0, sizeof (mOutgoing));
    mDrained.Clear();

    InitPinBufferPools (&mPinBuffers);
    mModulePools = new (std::nothrow) ModuleInstancePools();
    if (mModulePools != nullptr)
        mPoolsCreated = CreateModuleInstancePools (mModulePools);
    SetModuleArea (mPoolsCreated ? mModulePools : nullptr);
    mEditorOpen.store (false, std::memory_order_relaxed);
}

PluginSoftwareKernel::~PluginSoftwareKernel()
{
    if (mModulePools != nullptr)
    {
        DestroyModuleInstancePools (mModulePools);
        delete mModulePools;
    }
    delete mOwnedGlobals;
}

bool PluginSoftwareKernel::IsValid() const
{
    return mOwnedGlobals != nullptr && mOwnedGlobals->IsValid() && mProxy.IsAllocated() && mPoolsCreated
        && mDelaySlots.HasMemory() && mDelayBlocks.HasMemory();
}

void PluginSoftwareKernel::Init()
{
    KernelGlobals* const globals = GetGlobals();
    if (globals == nullptr)
        return;

    ClearVoiceProgramTable (globals);
    globals->mSoftwareKernel = this;
    globals->mModuleInstancePools = GetModuleArea();
    globals->mPinBufferPool = &mPinBuffers;
    globals->mDelaySlotTable = &mDelaySlots;
    globals->mDelayBlockPool = &mDelayBlocks;
    globals->mVoiceCount = kKernelVoiceCount;
    if (mDelaySlots.HasMemory())
        mDelaySlots.Setup (globals);
    mDelayBlocks.Construct();

    globals->mEnableFlag = 1;
    globals->mBlockDurationMicros = 0;
    SetSampleRate (44100.0);
    globals->mTempo = kKernelDefaultTempo;

    InitKernelBase();
    CacheProgramPointers (globals);
}

bool PluginSoftwareKernel::SetSampleRate (double inRate)
{
    KernelGlobals* const globals = GetGlobals();
    if (globals == nullptr || ! std::isfinite (inRate) || inRate < kKernelMinSampleRate
        || inRate > kKernelMaxSampleRate)
        return false;

    globals->mPinBufferPool = &mPinBuffers;
    const float rate = static_cast<float> (inRate);
    SetKernelSampleRate (globals, rate);
    // The globals' set-up knows only the five rates; any other keeps its own
    // pitch instead of playing as 44100.
    if (globals->mRate.mSampleRate != rate)
        globals->mRate = MakeRateBlock (rate, NearestRateIndex (rate));
    return true;
}

uint32_t PluginSoftwareKernel::GetBlockCounter() const
{
    return GetGlobals() != nullptr ? GetGlobals()->mBlockCounter : 0;
}

void PluginSoftwareKernel::RenderBlock (int /*inA*/, const float* /*inB*/, int inNumChannels, float* outChannels,
                                        int /*inFrames*/)
{
    if (inNumChannels > kKernelMaxOutputs)
        inNumChannels = kKernelMaxOutputs;
    KernelGlobals* const globals = GetGlobals();
    if (globals == nullptr || ! mPoolsCreated)
    {
        if (outChannels != nullptr && inNumChannels > 0)
            std::memset (outChannels, 0, sizeof (float) * static_cast<size_t> (inNumChannels) * kKernelFrames);
        return;
    }

    // 1
    globals->mBlockStartCounter = GetHighResolutionCounter();
    ++globals->mBlockCounter;
    globals->mBlockDurationMicros =
        static_cast<int32_t> (static_cast<float> (kKernelFrames) * globals->mRate.mMillisecondsPerSample * 1000.0f);

    // 2-4
    ReplayDeferredNotes();
    DrainRing (true);
    DrainRing (false);

    // 5-7
    for (int t = 0; t < kKernelTrackCount; ++t)
        if (IsTrackActiveAndLoaded (t))
            ScheduleTrackEvents (t);
    BeforeProgramsRender();
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        if (! IsTrackActiveAndLoaded (t))
            continue;
        float* buses[kBusBuffersPerTrack];
        for (int b = 0; b < kBusBuffersPerTrack; ++b)
            buses[b] = mBusBuffers[t * kBusBuffersPerTrack + b];
        ProcessProgramBlock (t, GetTrackWorkArea (t), buses);
    }

    // 8-9
    std::memset (mBusBuffers, 0, sizeof (mBusBuffers));
    RenderVoices (mBusBuffers);
    ProcessInstrumentFilters();
    MixPrograms();
    if (outChannels != nullptr && inNumChannels > 0)
        WriteOutputs (inNumChannels, outChannels);

    // 10-11
    AdvanceProgramStates (nullptr);
    if (DispatchKernelEvents() == -2)
        KernelPanic (kKernelPanicCode_DISPATCH, kKernelPanicSub_DISPATCH_REFUSED);

    // 12-15
    RunSchedulerTail();
    TakeAvailabilitySnapshot();
    AdvanceDelayMemory();
    FlushMessages();
}

void PluginSoftwareKernel::DrainRing (bool inFromHost)
{
    while (GetEventRing().GetFreeCount() >= kMaxKernelEventWords)
    {
        const bool popped = inFromHost ? mProxy.PopFromHost (mDrained) : mProxy.PopFromGui (mDrained);
        if (! popped)
            return;
        if (ParseRingMessage (mDrained) == kKernelParse_RING_FULL)
            return;
    }
}

void PluginSoftwareKernel::WriteOutputs (int inNumOutputs, float* outOutputs)
{
    std::memset (outOutputs, 0, sizeof (float) * static_cast<size_t> (inNumOutputs) * kKernelFrames);
}

void PluginSoftwareKernel::TakeAvailabilitySnapshot()
{
    KernelGlobals* const globals = GetGlobals();
    CollectKernelUsageCounters (globals);
    mAvailability.mAudioPinBuffers = globals->mUsage.mFreeAudioPinBuffers;
    mAvailability.mControlPinBuffers = globals->mUsage.mFreeControlPinBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        mAvailability.mModuleBlocks[pool] = globals->mUsage.mFreeModuleBlocks[pool];
}

void PluginSoftwareKernel::AdvanceDelayMemory()
{
    if (mDelaySlots.IsReady())
        mDelaySlots.RunTransfers();
}

KernelMessage* PluginSoftwareKernel::StageMessage (unsigned inSize)
{
    if (inSize > sizeof (KernelMessage) || mStagedCount >= kMaxStagedMessages)
        return nullptr;
    KernelMessage* record = &mOutgoing[mStagedCount++];
    record->Clear();
    return record;
}

void PluginSoftwareKernel::FlushMessages()
{
    int kept = 0;
    for (int i = 0; i < mStagedCount; ++i)
    {
        const KernelMessage& record = mOutgoing[i];
        if (mProxy.PushToGui (record))
            continue;
        // A record holding the ring's marker can never be sent: drop it rather
        // than let it block every later report.
        if (KernelMessageQueue::HoldsMarker (record.words))
            continue;
        if (kept != i)
            mOutgoing[kept] = record;
        ++kept;
    }
    mStagedCount = kept;
}

} // namespace CORVANE_ZELKO_NUVO

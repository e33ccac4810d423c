#include "kernel/vek_software_kernel.h"
#include "kernel/parameter_mirror.h"
#include <cmath>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kHostToKernelSlots = 1024;
constexpr int kGuiToKernelSlots = 1024;
constexpr int kKernelToGuiSlots = 4096;
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;
} // namespace

VekSoftwareKernel::VekSoftwareKernel()
    : mProxy (kHostToKernelSlots, kGuiToKernelSlots, kKernelToGuiSlots)
{
    mStaged = new (std::nothrow) KernelMessage[kMaxStagedMessages];
    if (mStaged != nullptr)
        std::memset (mStaged, 0, sizeof (KernelMessage) * kMaxStagedMessages);
}

VekSoftwareKernel::~VekSoftwareKernel()
{
    delete[] mStaged;
}

bool VekSoftwareKernel::IsValid() const
{
    return mStaged != nullptr && mProxy.IsAllocated();
}

void VekSoftwareKernel::Init()
{
    SetSampleRate (44100.0, 512);
    mTempo = 120.0f;
}

void VekSoftwareKernel::Reset()
{
    mStagedCount = 0;
    mTransportPlaying = false;
    mTransportPpq = 0.0;
}

float VekSoftwareKernel::ReadParameter (int inId) const
{
    return mParameters != nullptr ? mParameters->Get (inId) : 0.0f;
}

bool VekSoftwareKernel::SetSampleRate (double inRate, int /*inHostBlockSize*/)
{
    // Every rate-dependent value is derived from the rate itself, so any
    // sensible rate is served at its own pitch; nonsense is refused and the
    // rate in force is kept.
    if (! std::isfinite (inRate) || inRate < kMinSampleRate || inRate > kMaxSampleRate)
        return false;
    const bool changed = inRate != mSampleRate;
    mSampleRate = inRate;
    const double blocksPerMs = inRate / kKernelFrames / 1000.0;
    mBlocksPer20ms = static_cast<uint32_t> (20.0 * blocksPerMs);
    return changed;
}

void VekSoftwareKernel::RenderBlock (int /*inNumInputs*/, const float* /*inInputs*/,
                                     int inNumOutputs, float* outOutputs, int /*inFrames*/)
{
    ++mBlockCounter;

    KernelMessage message;
    while (mProxy.PopFromHost (message))
        if (! ConsumeMessage (message, true))
            break;
    while (mProxy.PopFromGui (message))
        if (! ConsumeMessage (message, false))
            break;

    if (inNumOutputs > kKernelMaxOutputs)
        inNumOutputs = kKernelMaxOutputs;
    if (outOutputs != nullptr && inNumOutputs > 0)
        WriteOutputs (inNumOutputs, outOutputs);

    FlushMessages();
}

bool VekSoftwareKernel::ConsumeMessage (const KernelMessage&, bool)
{
    return true;
}

void VekSoftwareKernel::WriteOutputs (int inNumOutputs, float* outOutputs)
{
    std::memset (outOutputs, 0, sizeof (float) * static_cast<size_t> (inNumOutputs) * kKernelFrames);
}

KernelMessage* VekSoftwareKernel::StageMessage (unsigned inSize)
{
    if (mStaged == nullptr || inSize > sizeof (KernelMessage) || mStagedCount >= kMaxStagedMessages)
        return nullptr;
    KernelMessage* record = &mStaged[mStagedCount++];
    record->Clear();
    return record;
}

void VekSoftwareKernel::FlushMessages()
{
    int kept = 0;
    for (int i = 0; i < mStagedCount; ++i)
    {
        const KernelMessage& record = mStaged[i];
        if (mProxy.PushToGui (record))
            continue;
        // A record holding the ring's marker can never be sent: drop it rather
        // than let it block every later report.
        if (MessageQueueT<KernelMessage::kWordCount, kKernelMessageEmptyMarker>::HoldsMarker (record.words))
            continue;
        if (kept != i)
            mStaged[kept] = record;
        ++kept;
    }
    mStagedCount = kept;
}

void VekSoftwareKernel::StartTransport (double inPpq)
{
    mTransportPlaying = true;
    mTransportPpq = inPpq;
}

void VekSoftwareKernel::StopTransport (bool inStop)
{
    mTransportPlaying = false;
    if (inStop)
        mTransportPpq = 0.0;
}

void VekSoftwareKernel::Locate (double inPpq, int)
{
    mTransportPpq = inPpq;
}

void VekSoftwareKernel::SetTempo (float inBpm)
{
    // A tempo of 0 (or nonsense) from any source would stall every time base.
    if (std::isfinite (inBpm) && inBpm >= 1.0f && inBpm <= 999.0f)
        mTempo = inBpm;
}

void VekSoftwareKernel::SetParameter (int, float, bool)
{
}

} // namespace CORVANE_ZELKO_NUVO

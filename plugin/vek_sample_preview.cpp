/*
 * Turns a sound file into floats in memory and hands them to the kernel as a source known by a
 * ticket. Play stops what sounds, loads the file, registers the source and posts its ticket, and
 * keeps an entry only when all of that worked. The entry list owns the sources while the audio
 * thread reads them, so Reclaim drops an entry only after the kernel releases its ticket. Within a
 * source the threads share constant samples and a few atomics, which is why no lock is needed.
 */
#include "plugin/vek_sample_preview.h"

#include "core/audio_file_helper.h"
#include "core/kernel_message.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace CORVANE_ZELKO_NUVO {

// A whole file in memory. The audio thread reads and advances the position;
// the message thread may only switch it off (Stop) or look at it.
class VekSamplePreview::Source : public SamplePreviewSource
{
public:
    Source (std::vector<float>&& inSamples, float inGain) : mSamples (std::move (inSamples)), mGain (inGain) {}

    bool IsLoaded() const override { return mLoaded.load (std::memory_order_acquire); }
    int64_t GetNextReadPosition() const override { return mPosition.load (std::memory_order_relaxed); }
    int64_t GetTotalLength() const override { return static_cast<int64_t> (mSamples.size()); }
    void SetPlaying (bool inPlaying) override { mPlaying.store (inPlaying, std::memory_order_release); }
    void SetNextReadPosition (int64_t inPosition) override
    {
        // Keeps the position within 0 to the length, which the pointer arithmetic in GetNextBlock
        // relies on.
        mPosition.store (std::clamp<int64_t> (inPosition, 0, GetTotalLength()), std::memory_order_relaxed);
    }
    void GetNextBlock (float* outSamples, int inCount) override
    {
        const int64_t position = mPosition.load (std::memory_order_relaxed);
        const int64_t length = GetTotalLength();
        // The frames left, limited to the block: with 1000 samples, position 900 and a block of
        // 256, 100 are copied and 156 filled with zeros. While not playing it is 0, so the block
        // is silent and the position stays.
        const int64_t n = mPlaying.load (std::memory_order_acquire) ? std::clamp<int64_t> (length - position, 0, inCount) : 0;
        const float gain = mGain.load (std::memory_order_relaxed);
        std::transform (mSamples.data() + position, mSamples.data() + position + n, outSamples,
                        [gain] (float inSample) { return inSample * gain; });
        std::fill (outSamples + n, outSamples + inCount, 0.0f);
        mPosition.store (position + n, std::memory_order_relaxed);
    }

    // Clears a flag only; the samples stay in memory because the audio thread may be in the middle
    // of a block.
    void Unload() { mLoaded.store (false, std::memory_order_release); }
    void SetGain (float inGain) { mGain.store (inGain, std::memory_order_relaxed); }
    bool IsSounding() const
    {
        return IsLoaded() && GetNextReadPosition() < GetTotalLength();
    }

private:
    const std::vector<float> mSamples;
    std::atomic<int64_t> mPosition { 0 };
    std::atomic<float> mGain;
    std::atomic<bool> mLoaded { true };
    std::atomic<bool> mPlaying { false };
};

VekSamplePreview::VekSamplePreview (VekSoftwareKernel& inKernel) : mKernel (inKernel) {}
VekSamplePreview::~VekSamplePreview() = default;

std::vector<float> VekSamplePreview::LoadFile (const std::string& inPath, double inEngineRate, std::string* outMessage)
{
    std::vector<float> result;
    auto refuse = [&] (const std::string& inReason) {
        if (outMessage != nullptr)
            *outMessage = inReason;
        result.clear();
        return result;
    };
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (! (inEngineRate > 0.0) || ! std::isfinite (inEngineRate))
        return refuse ("no engine rate for the preview");
    FILE* const file = OpenCountedFile (inPath.c_str(), "rb");
    if (file == nullptr)
        return refuse ("cannot open " + inPath);
    AudioFileInfo info;
    std::string reason;
    if (ReadAudioFileInfo (file, &info, &reason) != 0)
    {
        StdioFileClose (file);
        return refuse (inPath + ": " + reason);
    }
    const double factor = inEngineRate / double (info.mSampleRate);
    // A file rate of 0 makes the factor infinite and is refused here too.
    if (factor < 1.0 / 64.0 || factor > 64.0)
    {
        StdioFileClose (file);
        return refuse (inPath + ": its sample rate cannot be converted to the engine's");
    }
    const uint32_t frames = static_cast<uint32_t> (std::min<double> (info.mFrameCount, kMaxSeconds * info.mSampleRate));
    std::vector<float> first, second, raw;
    try
    {
        first.resize (frames);
        second.resize (4096);
        raw.resize (4096 * 2); // 8 bytes a frame at most
    }
    catch (const std::bad_alloc&)
    {
        StdioFileClose (file);
        return refuse (inPath + ": not enough memory for the preview");
    }
    constexpr uint32_t kRun = 4096;
    for (uint32_t at = 0; at < frames; at += kRun)
    {
        const uint32_t n = std::min (kRun, frames - at);
        // The first channel lands at its place in the result; a second one goes to a scratch
        // buffer that each run overwrites.
        float* out[2] = { first.data() + at, second.data() };
        ReadAudioFrames (file, info, out, reinterpret_cast<uint8_t*> (raw.data()), n, at);
    }
    StdioFileClose (file);
    if (factor == 1.0)
        return first;
    // Rounded down to whole frames: 1000 frames at 24000 Hz for a 48000 Hz engine have factor 2
    // and become 2000.
    const uint64_t converted = static_cast<uint64_t> (double (frames) * factor);
    try
    {
        result.resize (static_cast<size_t> (converted));
    }
    catch (const std::bad_alloc&)
    {
        return refuse (inPath + ": not enough memory for the preview");
    }
    if (! ResampleChannel (first.data(), frames, result.data(), static_cast<uint32_t> (converted), factor))
        return refuse (inPath + ": the rate conversion failed");
    return result;
}

void VekSamplePreview::Reclaim()
{
    mEntries.erase (std::remove_if (mEntries.begin(), mEntries.end(),
                                    [this] (Entry& entry) {
                                        if (! mKernel.ReleasePreviewSource (entry.mTicket))
                                            return false;
                                        // Cleared before the erase destroys the source, or
                                        // IsPlaying and GetProgress would follow a dangling
                                        // pointer.
                                        if (entry.mSource.get() == mCurrent)
                                            mCurrent = nullptr;
                                        return true;
                                    }),
                    mEntries.end());
}

bool VekSamplePreview::PostTicket (uint32_t inTicket)
{
    KernelMessage message;
    message.Clear();
    // The header word and two words after it, 12 bytes; the length goes both into the first word
    // and into the header from bit 16 up.
    constexpr int kLength = 4 + 2 * 4;
    message.words[0] = kLength;
    message.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (kCommand_SetPreviewSource << 8)
                                             | (kLength << 16));
    message.words[2] = static_cast<int32_t> (inTicket);
    message.words[3] = 0;
    return mKernel.GetProxy().PostToKernelRaw (message);
}

bool VekSamplePreview::Play (const std::string& inPath, double inEngineRate, std::string* outMessage)
{
    // Comes before loading, so the old preview ends even when the new file is refused.
    Stop();
    std::vector<float> samples = LoadFile (inPath, inEngineRate, outMessage);
    if (samples.empty())
    {
        // A refusal has already given its reason; a file with no frames loads without one and gets
        // this text.
        if (outMessage != nullptr && outMessage->empty())
            *outMessage = inPath + ": no samples to preview";
        return false;
    }
    auto source = std::make_unique<Source> (std::move (samples), mGain);
    const uint32_t ticket = mKernel.RegisterPreviewSource (source.get());
    if (ticket == 0)
    {
        if (outMessage != nullptr)
            *outMessage = "the engine is not taking previews now";
        return false;
    }
    if (! PostTicket (ticket))
    {
        // The source is destroyed on return, so the kernel must give up its ticket first.
        mKernel.ReleasePreviewSource (ticket);
        if (outMessage != nullptr)
            *outMessage = "the engine is not taking previews now";
        return false;
    }
    // Taken before the move; the source itself stays at its address when the list grows, so the
    // pointer holds.
    mCurrent = source.get();
    mEntries.push_back ({ std::move (source), ticket });
    return true;
}

void VekSamplePreview::Stop()
{
    // Silent from the next block even if the command waits in a full ring.
    for (Entry& entry : mEntries)
        entry.mSource->Unload();
    mCurrent = nullptr;
    // Ticket 0 names no source, since registration returns 0 for a failure. If the post fails, the
    // unloaded flags already stand.
    if (! mEntries.empty())
        PostTicket (0);
    Reclaim();
}

bool VekSamplePreview::IsPlaying() const
{
    // True as soon as Play succeeds, before the first block is rendered, and false by itself at
    // the end of the samples. The finished entry stays in memory until the next Stop or Play.
    return mCurrent != nullptr && mCurrent->IsSounding();
}

void VekSamplePreview::SetGain (float inGain)
{
    // A gain of 3 becomes 2, a negative one 0. The value is kept here for the next source, and a
    // playing one picks it up at its next block.
    mGain = std::isfinite (inGain) ? std::clamp (inGain, 0.0f, kMaxGain) : 1.0f;
    if (mCurrent != nullptr)
        mCurrent->SetGain (mGain);
}

double VekSamplePreview::GetProgress() const
{
    if (! IsPlaying())
        return 0.0;
    const int64_t length = mCurrent->GetTotalLength();
    // Position 24000 of 48000 samples gives 0.5.
    return length > 0 ? static_cast<double> (mCurrent->GetNextReadPosition()) / static_cast<double> (length) : 0.0;
}

} // namespace CORVANE_ZELKO_NUVO

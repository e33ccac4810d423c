#include "plugin/corvane_audio_filter.h"
#include "plugin/process_lock.h"
#include "kernel/vek_software_kernel.h"
#include "core/stream_server.h"
#include "engine/modules/dsp/sample_reader.h"
#include "platform/system/aligned_memory.h"
#include "store/corvane_find_folder.h"
#include <chrono>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
 #define VEK_HAS_MXCSR 1
#endif

namespace CORVANE_ZELKO_NUVO {

namespace {
int gInstanceCount = 0;

// Flush-to-zero and denormals-are-zero for the duration of a host call.
struct ScopedFlushDenormals
{
#if VEK_HAS_MXCSR
    ScopedFlushDenormals() : mSaved (_mm_getcsr()) { _mm_setcsr (mSaved | 0x8040u); }
    ~ScopedFlushDenormals() { _mm_setcsr (mSaved); }
    unsigned int mSaved;
#else
    juce::ScopedNoDenormals mNoDenormals;
#endif
};

juce::AudioPlayHead::PositionInfo MakeInitialPosition()
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    return position;
}
} // namespace

CorvaneAudioFilter::CorvaneAudioFilter (int inNumHostParameters, const BusesProperties& inBuses)
    : juce::AudioProcessor (inBuses),
      mNumHostParameters (inNumHostParameters),
      mLastPosition (MakeInitialPosition())
{
    const std::lock_guard<std::recursive_mutex> lock (GetProcessLock());
    mInstanceOrdinal = ++gInstanceCount;
    if (mInstanceOrdinal == 1)
        CorvaneFindFolder::CreateInstance();
}

CorvaneAudioFilter::~CorvaneAudioFilter()
{
    if (mKernel != nullptr)
    {
        mKernel->StopHook();
        DestroyKernel (mKernel);
        mKernel = nullptr;
    }

    const std::lock_guard<std::recursive_mutex> lock (GetProcessLock());
    if (auto* folders = CorvaneFindFolder::GetInstanceIfExists())
        mMidiManager.SaveMapping (folders->GetMidiMappingFile());
    if (gInstanceCount == 1)
        CorvaneFindFolder::DeleteInstance();
    --gInstanceCount;
}

int CorvaneAudioFilter::GetInstanceCount()
{
    const std::lock_guard<std::recursive_mutex> lock (GetProcessLock());
    return gInstanceCount;
}

void CorvaneAudioFilter::DestroyKernel (VekSoftwareKernel* inKernel)
{
    if (inKernel == nullptr)
        return;
    inKernel->~VekSoftwareKernel();
    AlignedFree (inKernel);
}

bool CorvaneAudioFilter::initialise()
{
    if (! mMidiManager.LoadMapping (CorvaneFindFolder::GetInstance()->GetMidiMappingFile()))
        NoMidiLearnFile();

    mKernel = createKernel();
    if (mKernel == nullptr)
        return false;
    // Only the kernel writes the carry buffer.
    mKernel->SetOwnOutputBuffer (mCarryBuffer);
    mKernel->Reset();
    return true;
}

void CorvaneAudioFilter::EditorClosed()
{
    if (mKernel != nullptr)
        mKernel->SetEditorOpen (false);
}

void CorvaneAudioFilter::prepareToPlay (double inSampleRate, int inBlockSize)
{
    setRateAndBufferSizeDetails (inSampleRate, inBlockSize);
    mSampleRate = inSampleRate > 0.0 ? inSampleRate : 44100.0;
    if (mKernel != nullptr)
        mKernel->SetSampleRate (inSampleRate, inBlockSize);
    mCarriedFrames = 0;
}

void CorvaneAudioFilter::DispatchMidiInRange (const juce::MidiBuffer& inMidi, int inStart, int inEnd)
{
    for (auto it = inMidi.findNextSamplePosition (inStart); it != inMidi.cend(); ++it)
    {
        const auto event = *it;
        if (event.samplePosition >= inEnd)
            break;
        // Only short messages matter here; longer ones (SysEx) would need
        // storage on the audio thread.
        if (event.numBytes < 1 || event.numBytes > 3)
            continue;
        const juce::MidiMessage message (event.data, event.numBytes, event.samplePosition);
        HandleMidiEvent (message, event.samplePosition, inStart);
    }
}

namespace {
// 32 zeros in eight vector stores: a memset of this size becomes a string
// store, which costs more than the copy it replaces.
void WriteSilentBlock (float* outValues)
{
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < kKernelBlockFrames; i += 4)
        _mm_storeu_ps (outValues + i, zero);
#else
    std::memset (outValues, 0, sizeof (float) * kKernelBlockFrames);
#endif
}
} // namespace

void CorvaneAudioFilter::processBlock (juce::AudioBuffer<float>& ioBuffer, juce::MidiBuffer& ioMidi)
{
    const ScopedFlushDenormals noDenormals;
    // The steady clock is read through the vDSO: no system call here.
    const bool measureLoad = mLoadWatchers.load (std::memory_order_relaxed) > 0;
    const auto callStart = measureLoad ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();

    const int frames = ioBuffer.getNumSamples();
    const int channels = juce::jmin (ioBuffer.getNumChannels(), kMaxOutputChannels);

    if (frames <= 0 || mKernel == nullptr)
    {
        // Nothing to write; the events still reach the kernel before its next
        // block, and incoming MIDI is never passed through.
        DispatchMidiInRange (ioMidi, 0, std::numeric_limits<int>::max());
        ioMidi.clear();
        return;
    }

    mStreamWaitedNs = 0;
    float* const* out = ioBuffer.getArrayOfWritePointers();
    const uint32_t carried = mCarriedFrames;
    int remaining = frames;
    int start = 0;
    bool render = true;

    if (carried > 0)
    {
        const int copied = frames > static_cast<int> (carried) ? static_cast<int> (carried) : frames;
        for (int c = 0; c < channels; ++c)
            std::memcpy (out[c], mCarryBuffer + c * kKernelBlockFrames + (kKernelBlockFrames - static_cast<int> (carried)),
                         sizeof (float) * static_cast<size_t> (copied));
        if (frames > static_cast<int> (carried))
            remaining = frames - static_cast<int> (carried);
        else
            render = false;
        start = copied;
    }

    if (! render)
    {
        DispatchMidiInRange (ioMidi, 0, frames);
        mCarriedFrames -= static_cast<uint32_t> (frames);
    }
    else
    {
        const int blocks = (remaining + kKernelBlockFrames - 1) / kKernelBlockFrames;
        if (carried > 0)
            DispatchMidiInRange (ioMidi, 0, start);

        float staging[kMaxOutputChannels * kKernelBlockFrames];
        for (int b = 0; b < blocks - 1; ++b)
        {
            DispatchMidiInRange (ioMidi, start, start + kKernelBlockFrames);
            if (mWaitForStreams)
                WaitForStreams();
            mKernel->RenderBlock (0, nullptr, channels, staging, kKernelBlockFrames);
            for (int c = 0; c < channels; ++c)
                std::memcpy (out[c] + start, staging + c * kKernelBlockFrames, sizeof (float) * kKernelBlockFrames);
            start += kKernelBlockFrames;
        }

        DispatchMidiInRange (ioMidi, start, start + kKernelBlockFrames);
        // The kernel writes every one of the channels it is given (silence
        // included), so the carry buffer needs no clearing first.
        mCarriedFrames = static_cast<uint32_t> (blocks * kKernelBlockFrames - remaining);
        if (mWaitForStreams)
            WaitForStreams();
        mKernel->RenderBlock (0, nullptr, channels, mCarryBuffer, kKernelBlockFrames);
        const int lastFrames = kKernelBlockFrames - static_cast<int> (mCarriedFrames);
        if (lastFrames == kKernelBlockFrames)
        {
            // A whole block: the copies have a size known here (no library
            // call each), and a channel the kernel knows silent is written
            // as zeros without reading it.
            const uint64_t silent = mKernel->GetOwnSilentChannels();
            for (int c = 0; c < channels; ++c)
                if ((silent >> c & 1u) != 0)
                    WriteSilentBlock (out[c] + start);
                else
                    std::memcpy (out[c] + start, mCarryBuffer + c * kKernelBlockFrames, sizeof (float) * kKernelBlockFrames);
        }
        else
            for (int c = 0; c < channels; ++c)
                std::memcpy (out[c] + start, mCarryBuffer + c * kKernelBlockFrames, sizeof (float) * static_cast<size_t> (lastFrames));
    }

    // Channels beyond what the kernel serves carry silence, never stale data.
    for (int c = channels; c < ioBuffer.getNumChannels(); ++c)
        ioBuffer.clear (c, 0, frames);

    ioMidi.clear();
    mCallCounter = (mCallCounter + 1) % kActiveSensingInterval;
    if (mCallCounter == 0)
    {
        const juce::uint8 activeSensing = 0xFE;
        ioMidi.addEvent (&activeSensing, 1, 0);
    }

    // The call's time against the time its audio lasts, smoothed; the
    // meter reads it on the message thread.
    if (! measureLoad)
        return;
    const auto end = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double> (end - callStart).count();
    const float load = static_cast<float> (elapsed * 100.0 * mSampleRate / frames);
    mCpuLoad.store (0.8f * mCpuLoad.load (std::memory_order_relaxed) + 0.2f * load, std::memory_order_relaxed);
    mLastRenderNs.store (std::chrono::duration_cast<std::chrono::nanoseconds> (end.time_since_epoch()).count(),
                         std::memory_order_relaxed);
}

void CorvaneAudioFilter::WatchCpuLoad (bool inWatch)
{
    // A reader that comes after a while without one sees no load from
    // before: only calls measured since then count.
    if (inWatch && mLoadWatchers.fetch_add (1, std::memory_order_relaxed) == 0)
    {
        mCpuLoad.store (0.0f, std::memory_order_relaxed);
        mLastRenderNs.store (0, std::memory_order_relaxed);
    }
    else if (! inWatch && mLoadWatchers.load (std::memory_order_relaxed) > 0)
        mLoadWatchers.fetch_sub (1, std::memory_order_relaxed);
}

float CorvaneAudioFilter::GetCpuLoad() const
{
    const int64_t last = mLastRenderNs.load (std::memory_order_relaxed);
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds> (
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // A host that stopped calling renders nothing: no load to show.
    if (last == 0 || now - last > kIdleAfterMs * 1000000LL)
        return 0.0f;
    return mCpuLoad.load (std::memory_order_relaxed);
}

void CorvaneAudioFilter::WaitForStreams()
{
    // Checked before every kernel block, not once per host call: a stream
    // then plays whole whatever the host's block size. A kernel block reads
    // each stream once, at most a sample reader's buffer of frames, so only
    // the blocks those frames lie in must be there; a stream that has just
    // started reads its object's first block and need not wait for the
    // worker at all.
    if (mStreamWaitBudgetNs <= mStreamWaitedNs)
        return;
    mStreamWaitedNs += StreamingService_WaitForStreams (mKernel->GetStreamingClient(), mStreamWaitBudgetNs - mStreamWaitedNs,
                                                        kSampleReaderFrames);
}

int CorvaneAudioFilter::ProcessPlayPos()
{
    auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position.hasValue())
    {
        mLastPosition = MakeInitialPosition();
        if (mKernel != nullptr)
            mLastPosition.setBpm (mKernel->GetTempo());
        return 0;
    }

    if (! (*position == mLastPosition) && mKernel != nullptr)
    {
        const bool wasPlaying = mLastPosition.getIsPlaying();
        const bool playing = position->getIsPlaying();
        const double ppq = position->getPpqPosition().orFallback (0.0);
        if (playing && ! wasPlaying)
            mKernel->StartTransport (ppq);
        else if (! playing && wasPlaying)
            mKernel->StopTransport (false);
        mLastPosition = *position;
        mKernel->Locate (ppq, 0);
    }
    if (mKernel != nullptr)
        mKernel->SetTempo (static_cast<float> (mLastPosition.getBpm().orFallback (120.0)));
    return 0;
}

void CorvaneAudioFilter::SendMidiToKernel (const juce::MidiMessage& inMessage, int)
{
    if (mKernel == nullptr)
        return;
    const auto* data = inMessage.getRawData();
    const int size = inMessage.getRawDataSize();
    const int status = data[0];
    const int d1 = size > 1 ? data[1] : 0;
    const int d2 = size > 2 ? data[2] : 0;

    if (inMessage.isNoteOnOrOff())
        mKernel->GetProxy().PostHostMidi (status, d1, d2);
    else if (inMessage.isPitchWheel())
        mKernel->PitchWheel (status, d1, d2);
    else if (inMessage.isController() && d1 == 123)
        mKernel->AllNotesOff();
    else if (status == 0xFA)
    {
        mKernel->StopTransport (true);
        mKernel->StartTransport (0.0);
    }
    else if (status == 0xFB)
        mKernel->StartTransport (-1.0);
    else if (status == 0xFC)
        mKernel->StopTransport (false);
}

void CorvaneAudioFilter::EchoMidiToGui (const juce::MidiMessage& inMessage)
{
    if (mKernel == nullptr || ! mKernel->IsEditorOpen())
        return;
    const auto* data = inMessage.getRawData();
    const int size = inMessage.getRawDataSize();
    mKernel->GetProxy().PostMidiEchoToGui (data[0], size > 1 ? data[1] : 0, size > 2 ? data[2] : 0);
}

} // namespace CORVANE_ZELKO_NUVO

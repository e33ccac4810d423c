#pragma once
// The product kernel: renders fixed 32-frame blocks for the processor.
//
// This is the shell the processor drives: rings, staging of GUI reports,
// block counting, transport hooks and the sample rate. The block steps that
// make sound (programs, voices, mixing) grow inside RenderBlock.
//
// Thread contract: constructed, initialised and destroyed on the thread that
// creates the processor; RenderBlock, StageMessage, FlushMessages, the
// transport hooks, SetParameter and the MIDI hooks on the audio thread (or
// while no block renders); SetEditorOpen and IsEditorOpen on any thread;
// GetProxy's rings follow their own contracts.

#include "kernel/audio_kernel_proxy.h"
#include "kernel/kernel_message.h"
#include <atomic>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class ParameterMirror;

constexpr int kKernelFrames = 32;
constexpr int kKernelMaxOutputs = 34;
constexpr int kMaxStagedMessages = 1024;

class VekSoftwareKernel
{
public:
    VekSoftwareKernel();
    virtual ~VekSoftwareKernel();

    VekSoftwareKernel (const VekSoftwareKernel&) = delete;
    VekSoftwareKernel& operator= (const VekSoftwareKernel&) = delete;

    // True when construction allocated everything the kernel needs.
    bool IsValid() const;

    void Init();
    void Reset();

    // Lets the kernel read parameters (the GUI-side mirror); may be null.
    void SetParameterReader (const ParameterMirror* inMirror) { mParameters = inMirror; }
    float ReadParameter (int inId) const;

    // Known rates are used as they are; see SetSampleRate in the .cpp for the
    // others. Returns true when the rate in force changed.
    bool SetSampleRate (double inRate, int inHostBlockSize);
    double GetSampleRate() const { return mSampleRate; }
    // Kernel blocks in 20 ms, truncated (27 at 44100 Hz).
    uint32_t GetBlocksPer20ms() const { return mBlocksPer20ms; }

    // One 32-frame block into a channel-major buffer (channel c at c * 32).
    void RenderBlock (int inNumInputs, const float* inInputs, int inNumOutputs, float* outOutputs, int inFrames);

    // Returns a zero-filled record for the caller to fill, or null when the
    // size is 269 bytes or more or 1024 records are staged this block.
    KernelMessage* StageMessage (unsigned inSize);
    void FlushMessages();
    int GetStagedCount() const { return mStagedCount; }
    const KernelMessage* GetStagedMessage (int inIndex) const
    {
        return inIndex >= 0 && inIndex < mStagedCount ? &mStaged[inIndex] : nullptr;
    }

    AudioKernelProxy& GetProxy() { return mProxy; }

    void SetEditorOpen (bool inOpen) { mEditorOpen.store (inOpen, std::memory_order_relaxed); }
    bool IsEditorOpen() const { return mEditorOpen.load (std::memory_order_relaxed); }

    uint32_t GetBlockCounter() const { return mBlockCounter; }
    void SetCallbackCount (uint32_t inCount) { mCallbackCount = inCount; }
    uint32_t GetCallbackCount() const { return mCallbackCount; }

    // Transport hooks the processor calls from the host's play head.
    virtual void StartTransport (double inPpq);
    virtual void StopTransport (bool inStop);
    virtual void Locate (double inPpq, int inFlags);
    void SetTempo (float inBpm);
    float GetTempo() const { return mTempo; }
    bool IsTransportPlaying() const { return mTransportPlaying; }

    // Parameter application from the funnel.
    virtual void SetParameter (int inId, float inValue, bool inItemFollowUp);

    virtual void PitchWheel (int, int, int) {}
    virtual void AllNotesOff() {}
    virtual void StopHook() {}

protected:
    // One message drained from the host-to-kernel or GUI-to-kernel ring.
    // Returns false when the kernel cannot take it now (the rest waits).
    virtual bool ConsumeMessage (const KernelMessage& inMessage, bool inFromHost);
    // Writes the block's output channels; the shell renders silence.
    virtual void WriteOutputs (int inNumOutputs, float* outOutputs);

private:
    AudioKernelProxy mProxy;
    KernelMessage* mStaged = nullptr;   // kMaxStagedMessages records
    int mStagedCount = 0;
    const ParameterMirror* mParameters = nullptr;
    std::atomic<bool> mEditorOpen { false };

    double mSampleRate = 44100.0;
    uint32_t mBlocksPer20ms = 27;
    uint32_t mBlockCounter = 0;
    uint32_t mCallbackCount = 0;
    float mTempo = 120.0f;
    bool mTransportPlaying = false;
    double mTransportPpq = 0.0;
};

} // namespace CORVANE_ZELKO_NUVO

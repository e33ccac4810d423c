#pragma once
// The product kernel: the plug-in kernel specialised for 16 instrument
// programs, a fixed mixer and a master chain. The processor drives it: it
// renders fixed 32-frame blocks (RenderBlock), takes staged GUI reports
// (StageMessage, FlushMessages), transport, tempo and the sample rate.
//
// It holds the records of the global module blocks (1153-1174) in one area
// and the runtime instances of the four global Effect slots (1164-1167),
// taken from the module instance pools when the kernel is built. The
// filters, mixers, slicer and the voice rendering arrive with their module
// kernels; until then the block renders silence. Kernel commands (kind 83)
// are accepted and left to the command handler that comes with them.
//
// Thread contract: constructed, initialised and destroyed on the thread that
// creates the processor; RenderBlock, StageMessage, FlushMessages, the
// transport hooks, SetParameter and the MIDI hooks on the audio thread (or
// while no block renders); SetEditorOpen and IsEditorOpen on any thread;
// GetProxy's rings follow their own contracts. SetClickSamples and
// SetPreviewSource while no block renders (or on the audio thread itself);
// TriggerClick on the audio thread.
//
// Output stage (WriteOutputs): master gain glide toward the levels record's
// master level, the sample preview, hard clip or limiter (the top record's
// soft clip switch), the main pair, the auxiliary pairs chosen per
// instrument (parameters 1735-1750) and the metronome click (pair 3010,
// volume 3011) added after the master stage.

#include "kernel/plugin_software_kernel.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class ParameterMirror;

// A one-channel source of preview audio (the processor adapts its player).
class SamplePreviewSource
{
public:
    virtual ~SamplePreviewSource() = default;
    virtual bool IsLoaded() const = 0;
    virtual int64_t GetNextReadPosition() const = 0;
    virtual int64_t GetTotalLength() const = 0;
    // Fills outSamples[0 .. inCount) and advances.
    virtual void GetNextBlock (float* outSamples, int inCount) = 0;
};

constexpr int kKernelClickCount = 2;
constexpr int kAuxInstrumentCount = 16;
constexpr int kParam_ClickVolume = 3011;
constexpr int kParam_ClipIndicator = 3763;
constexpr int kParam_FirstAuxOutputPair = 1735;

constexpr int kGlobalRecordAreaBytes = 2984;
constexpr int kGlobalEffectSlotCount = 4;

class VekSoftwareKernel : public PluginSoftwareKernel
{
public:
    VekSoftwareKernel();
    ~VekSoftwareKernel() override;

    void Init() override;
    // Clears the global records and the transport; the pools and rings stay.
    void Reset();

    // Lets the kernel read parameters (the GUI-side mirror); may be null.
    void SetParameterReader (const ParameterMirror* inMirror) { mParameters = inMirror; }
    float ReadParameter (int inId) const;

    using PluginSoftwareKernel::SetSampleRate;
    bool SetSampleRate (double inRate) override;
    // Returns true when the rate in force changed.
    bool SetSampleRate (double inRate, int inHostBlockSize);
    // Kernel blocks in 20 ms, truncated (27 at 44100 Hz).
    uint32_t GetBlocksPer20ms() const { return mBlocksPer20ms; }

    void SetCallbackCount (uint32_t inCount) { mCallbackCount = inCount; }
    uint32_t GetCallbackCount() const { return mCallbackCount; }

    void StartTransport (double inPpq) override;
    void StopTransport (bool inStop) override;
    void Locate (double inPpq, int inFlags) override;
    bool IsTransportPlaying() const { return mTransportPlaying; }

    // Parameter application from the funnel.
    virtual void SetParameter (int inId, float inValue, bool inItemFollowUp);

    // Borrows the decoded channels of click inIndex (0 high, 1 low); the
    // owner keeps them alive while the kernel lives or until replaced. Null
    // or a length of 0 leaves that click silent.
    void SetClickSamples (int inIndex, const float* const* inChannels, int inNumChannels, int inLength);
    // Starts click inIndex from its first sample.
    void TriggerClick (int inIndex);
    bool IsClickActive() const { return mClickActive; }

    // Borrowed; null detaches.
    void SetPreviewSource (SamplePreviewSource* inSource) { mPreviewSource = inSource; }

    void RenderBlock (int inA, const float* inB, int inNumChannels, float* outChannels, int inFrames) override;

    bool GetClipFlag() const { return mClipFlag; }
    float GetMasterGain() const { return mMasterGain; }

    virtual void PitchWheel (int, int, int) {}
    virtual void AllNotesOff() {}
    virtual void StopHook() {}

protected:
    ModuleInstance* GetGlobalModuleInstance (int inBlock) override;
    ModuleRecordSpan GetGlobalModuleRecord (int inBlock) override;
    int HandleCommand (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords) override;
    void WriteOutputs (int inNumOutputs, float* outOutputs) override;

    // 0: the master chain's final pair; 1-16: instrument t's bus pair.
    // Silence until the mixer exists.
    virtual void GetBusBuffers (int inIndex, const float** outLeft, const float** outRight);

private:
    void ResetGlobalRecords();
    void ResetOutputState();
    void ApplyHardClip (float* ioLeft, float* ioRight);
    void ApplyLimiter (float* ioLeft, float* ioRight);
    void RenderClick();
    void UpdateClipIndicator();
    // The integer part of a parameter kept within inLow..inHigh (inLow when not finite).
    int ReadParameterInt (int inId, int inLow, int inHigh) const;

    struct ClickData
    {
        const float* mSamples = nullptr;   // first channel
        int mLength = 0;
    };

    alignas(16) uint8_t mGlobalRecords[kGlobalRecordAreaBytes] = {};
    ModuleInstance* mGlobalEffects[kGlobalEffectSlotCount] = {};
    const ParameterMirror* mParameters = nullptr;

    uint32_t mBlocksPer20ms = 27;
    uint32_t mCallbackCount = 0;
    bool mTransportPlaying = false;
    double mTransportPpq = 0.0;

    // Output stage.
    float mMasterGain = 1.0f;
    float mLevelEnvelope = 0.0f;
    float mGainReduction = 0.0f;
    bool mClipFlag = false;
    uint32_t mClipBlockCounter = 0;
    SamplePreviewSource* mPreviewSource = nullptr;
    alignas(16) float mFrameGains[kKernelFrames] = {};
    alignas(16) float mMainLeft[kKernelFrames] = {};
    alignas(16) float mMainRight[kKernelFrames] = {};
    alignas(16) float mPreview[kKernelFrames] = {};
    alignas(16) float mSilence[kKernelFrames] = {};

    // Metronome.
    bool mClickActive = false;
    int mClickIndex = 0;
    int mClickPositions[kKernelClickCount] = {};
    ClickData mClicks[kKernelClickCount];
    alignas(16) float mClickBuffers[kKernelClickCount][2][kKernelFrames] = {};
};

} // namespace CORVANE_ZELKO_NUVO

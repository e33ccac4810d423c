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
// GetProxy's rings follow their own contracts.

#include "kernel/plugin_software_kernel.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class ParameterMirror;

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

    virtual void PitchWheel (int, int, int) {}
    virtual void AllNotesOff() {}
    virtual void StopHook() {}

protected:
    ModuleInstance* GetGlobalModuleInstance (int inBlock) override;
    ModuleRecordSpan GetGlobalModuleRecord (int inBlock) override;
    int HandleCommand (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords) override;

private:
    void ResetGlobalRecords();

    alignas(16) uint8_t mGlobalRecords[kGlobalRecordAreaBytes] = {};
    ModuleInstance* mGlobalEffects[kGlobalEffectSlotCount] = {};
    const ParameterMirror* mParameters = nullptr;

    uint32_t mBlocksPer20ms = 27;
    uint32_t mCallbackCount = 0;
    bool mTransportPlaying = false;
    double mTransportPpq = 0.0;
};

} // namespace CORVANE_ZELKO_NUVO

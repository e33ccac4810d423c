#pragma once
// The classes behind the VekRtas entry layer, named after the roles of the
// platform's plug-in library: a group registers the effect type, the type
// describes it and builds processes, a process holds one processor and takes
// its audio and MIDI, and an on/off control is the master bypass.
//
// Thread contract: as in vek_rtas.h. Everything runs on the message thread
// except CEffectProcessMIDI::Process (the audio thread) and the control value
// calls and CPluginControl_OnOff (any thread).

#include "platform/rtas/vek_rtas.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekAudioProcessor;

constexpr int kRtasNumInputChannels = 2;
constexpr int kRtasNumMainOutputChannels = 2;
constexpr int kRtasNumAuxOutputs = 16;
constexpr int kRtasNumChannels = kRtasNumMainOutputChannels + 2 * kRtasNumAuxOutputs;
constexpr int kRtasBypassControlIndex = 0;
constexpr int kRtasFirstParameterControl = 1;
constexpr int kRtasMaxFrames = 65536;

// An on/off control; its value is read by the audio thread.
class CPluginControl_OnOff
{
public:
    CPluginControl_OnOff (const char* inName, bool inDefault) : mName (inName), mDefault (inDefault), mOn (inDefault) {}

    const std::string& GetName() const { return mName; }
    bool GetDefault() const { return mDefault; }
    void SetValue (float inValue) { mOn.store (inValue >= 0.5f, std::memory_order_release); }
    float GetValue() const { return IsOn() ? 1.0f : 0.0f; }
    bool IsOn() const { return mOn.load (std::memory_order_acquire); }

private:
    const std::string mName;
    const bool mDefault;
    std::atomic<bool> mOn;
};

class CEffectProcessMIDI;

// The one effect type: its name, channels, auxiliary outputs and controls.
class CEffectTypeRTAS
{
public:
    explicit CEffectTypeRTAS (const char* inName);

    const std::string& GetName() const { return mName; }
    int GetNumControls() const;
    // "%s Aux %i" with the plug-in name and 1 to 16; empty out of range.
    const std::string& GetAuxOutputName (int inAuxIndex) const;
    void FillInfo (VekRtasTypeInfo& outInfo) const;

    // Factory first: null when the processor cannot be built or initialised.
    CEffectProcessMIDI* CreateProcess() const;

private:
    const std::string mName;
    std::array<std::string, kRtasNumAuxOutputs> mAuxOutputNames;
};

// One instance: owns the processor, its bypass control, a render buffer of
// all 34 channels and the last chunk the host asked the size of.
class CEffectProcessRTAS
{
public:
    virtual ~CEffectProcessRTAS();

    virtual bool Prepare (double inSampleRate, int inMaxFrames);

    bool GetControlInfo (int inControlIndex, VekRtasControlInfo& outInfo) const;
    bool SetControlValue (int inControlIndex, float inValue);
    bool GetControlValue (int inControlIndex, float& outValue) const;
    bool GetParameterValue (int inParameterId, float& outValue) const;
    bool IsBypassed() const { return mBypass.IsOn(); }

    int32_t GetChunkSize();
    int32_t GetChunk (void* outData, int32_t inCapacity);
    bool SetChunk (const void* inData, int32_t inSize);

    VekAudioProcessor& GetProcessor() const { return *mProcessor; }

protected:
    explicit CEffectProcessRTAS (VekAudioProcessor* inProcessor);

    // Copies the host's inputs into the render buffer and clears the rest.
    void LoadInputs (const VekRtasProcessData& inData);
    void StoreOutputs (const VekRtasProcessData& inData);
    static void ClearOutputs (const VekRtasProcessData& inData);

    VekAudioProcessor* const mProcessor;
    CPluginControl_OnOff mBypass { "Master Bypass", false };
    juce::AudioBuffer<float> mRenderBuffer;
    int mMaxFrames = 0;

private:
    juce::MemoryBlock mKeptChunk;
    bool mHasKeptChunk = false;
};

// The instance as the host drives it: audio and MIDI in, audio and MIDI out.
class CEffectProcessMIDI : public CEffectProcessRTAS
{
public:
    explicit CEffectProcessMIDI (VekAudioProcessor* inProcessor) : CEffectProcessRTAS (inProcessor) {}

    bool Prepare (double inSampleRate, int inMaxFrames) override;
    bool Process (VekRtasProcessData& ioData);

private:
    void LoadMidi (const VekRtasProcessData& inData);
    void StoreMidi (VekRtasProcessData& ioData);

    juce::MidiBuffer mMidi;
};

// Registers the effect type and counts the instances built from it.
class CEffectGroupMIDI
{
public:
    CEffectGroupMIDI();

    int GetTypeCount() const { return static_cast<int> (mTypes.size()); }
    CEffectTypeRTAS* GetType (int inIndex) const;

    CEffectProcessMIDI* CreateInstance (const CEffectTypeRTAS& inType);
    void DestroyInstance (CEffectProcessMIDI* inInstance);
    int GetInstanceCount() const { return mInstanceCount; }

private:
    std::vector<std::unique_ptr<CEffectTypeRTAS>> mTypes;
    int mInstanceCount = 0;
};

} // namespace CORVANE_ZELKO_NUVO

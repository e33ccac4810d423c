#include "platform/rtas/rtas_effect.h"
#include "plugin/vek_audio_processor.h"
#include "kernel/parameter_ids.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// A chunk is outside input: bound what we hand to the processor.
constexpr int32_t kMaxChunkBytes = 64 * 1024 * 1024;

// Room for the incoming events plus what the processor sends back in one
// block (Active Sensing, sequencer and pad notes), so no event allocates.
constexpr int kMidiBufferBytes = 4 * kVekRtasMaxMidiInPerBlock * 8;

void CopyName (const juce::String& inName, char (&outName)[kVekRtasNameLength])
{
    std::snprintf (outName, sizeof (outName), "%s", inName.toRawUTF8());
}

} // namespace

//==============================================================================
CEffectTypeRTAS::CEffectTypeRTAS (const char* inName)
    : mName (inName)
{
    char text[kVekRtasNameLength + 16];
    for (int i = 0; i < kRtasNumAuxOutputs; ++i)
    {
        std::snprintf (text, sizeof (text), "%s Aux %i", inName, i + 1);
        mAuxOutputNames[static_cast<size_t> (i)] = text;
    }
}

int CEffectTypeRTAS::GetNumControls() const
{
    return kRtasFirstParameterControl + kNumHostParameters;
}

const std::string& CEffectTypeRTAS::GetAuxOutputName (int inAuxIndex) const
{
    static const std::string none;
    if (inAuxIndex < 0 || inAuxIndex >= kRtasNumAuxOutputs)
        return none;
    return mAuxOutputNames[static_cast<size_t> (inAuxIndex)];
}

void CEffectTypeRTAS::FillInfo (VekRtasTypeInfo& outInfo) const
{
    outInfo = {};
    std::snprintf (outInfo.name, sizeof (outInfo.name), "%s", mName.c_str());
    outInfo.numInputChannels = kRtasNumInputChannels;
    outInfo.numMainOutputChannels = kRtasNumMainOutputChannels;
    outInfo.numAuxOutputs = kRtasNumAuxOutputs;
    outInfo.numControls = GetNumControls();
    outInfo.bypassControlIndex = kRtasBypassControlIndex;
}

CEffectProcessMIDI* CEffectTypeRTAS::CreateProcess() const
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    VekAudioProcessor* processor = VekAudioProcessor::Create();
    if (processor == nullptr)
    {
        std::printf ("CEffectTypeRTAS::CreateProcess: the processor could not be initialised\n");
        return nullptr;
    }
    if (processor->getTotalNumInputChannels() != kRtasNumInputChannels
        || processor->getTotalNumOutputChannels() != kRtasNumChannels)
    {
        std::printf ("CEffectTypeRTAS::CreateProcess: unexpected channel layout %d in / %d out\n",
                     processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        delete processor;
        return nullptr;
    }

    auto* process = new (std::nothrow) CEffectProcessMIDI (processor);
    if (process == nullptr)
    {
        delete processor;
        return nullptr;
    }
    processor->SetHostParameter (kParam_HostBinding, kHostBinding_Rtas);
    return process;
}

//==============================================================================
CEffectProcessRTAS::CEffectProcessRTAS (VekAudioProcessor* inProcessor)
    : mProcessor (inProcessor)
{
}

CEffectProcessRTAS::~CEffectProcessRTAS()
{
    delete mProcessor;
}

bool CEffectProcessRTAS::Prepare (double inSampleRate, int inMaxFrames)
{
    if (! (inSampleRate > 0.0) || ! std::isfinite (inSampleRate) || inMaxFrames < 1 || inMaxFrames > kRtasMaxFrames)
    {
        std::printf ("CEffectProcessRTAS::Prepare: refused rate %g, %d frames\n", inSampleRate, inMaxFrames);
        return false;
    }
    mRenderBuffer.setSize (kRtasNumChannels, inMaxFrames);
    mRenderBuffer.clear();
    mProcessor->prepareToPlay (inSampleRate, inMaxFrames);
    mMaxFrames = inMaxFrames;
    return true;
}

bool CEffectProcessRTAS::GetControlInfo (int inControlIndex, VekRtasControlInfo& outInfo) const
{
    outInfo = {};
    if (inControlIndex == kRtasBypassControlIndex)
    {
        CopyName (mBypass.GetName(), outInfo.name);
        outInfo.kind = kVekRtasControl_OnOff;
        outInfo.parameterId = -1;
        outInfo.defaultValue = mBypass.GetDefault() ? 1.0f : 0.0f;
        return true;
    }

    const int id = inControlIndex - kRtasFirstParameterControl;
    const auto& parameters = mProcessor->getParameters();
    if (id < 0 || id >= kNumHostParameters || id >= parameters.size())
        return false;
    const auto* parameter = parameters[id];
    CopyName (parameter->getName (kVekRtasNameLength - 1), outInfo.name);
    outInfo.kind = kVekRtasControl_Continuous;
    outInfo.parameterId = id;
    outInfo.defaultValue = parameter->getDefaultValue();
    return true;
}

bool CEffectProcessRTAS::SetControlValue (int inControlIndex, float inValue)
{
    if (! std::isfinite (inValue))
        return false;
    const float value = juce::jlimit (0.0f, 1.0f, inValue);
    if (inControlIndex == kRtasBypassControlIndex)
    {
        mBypass.SetValue (value);
        return true;
    }
    const int id = inControlIndex - kRtasFirstParameterControl;
    if (id < 0 || id >= kNumHostParameters)
        return false;
    mProcessor->SetHostParameter (id, value);
    return true;
}

bool CEffectProcessRTAS::GetControlValue (int inControlIndex, float& outValue) const
{
    if (inControlIndex == kRtasBypassControlIndex)
    {
        outValue = mBypass.GetValue();
        return true;
    }
    const int id = inControlIndex - kRtasFirstParameterControl;
    if (id < 0 || id >= kNumHostParameters)
        return false;
    outValue = mProcessor->getParameter (id);
    return true;
}

bool CEffectProcessRTAS::GetParameterValue (int inParameterId, float& outValue) const
{
    if (! IsValidParameterId (inParameterId))
        return false;
    outValue = mProcessor->getParameter (inParameterId);
    return true;
}

int32_t CEffectProcessRTAS::GetChunkSize()
{
    mKeptChunk.reset();
    mProcessor->getStateInformation (mKeptChunk);
    mHasKeptChunk = mKeptChunk.getSize() > 0 && mKeptChunk.getSize() <= static_cast<size_t> (kMaxChunkBytes);
    if (! mHasKeptChunk)
    {
        mKeptChunk.reset();
        return 0;
    }
    return static_cast<int32_t> (mKeptChunk.getSize());
}

int32_t CEffectProcessRTAS::GetChunk (void* outData, int32_t inCapacity)
{
    if (! mHasKeptChunk && GetChunkSize() == 0)
        return 0;
    const auto size = static_cast<int32_t> (mKeptChunk.getSize());
    if (outData == nullptr || inCapacity < size)
        return 0;
    std::memcpy (outData, mKeptChunk.getData(), static_cast<size_t> (size));
    mKeptChunk.reset();
    mHasKeptChunk = false;
    return size;
}

bool CEffectProcessRTAS::SetChunk (const void* inData, int32_t inSize)
{
    if (inData == nullptr || inSize <= 0 || inSize > kMaxChunkBytes)
    {
        std::printf ("CEffectProcessRTAS::SetChunk: refused a chunk of %d bytes\n", static_cast<int> (inSize));
        return false;
    }
    mProcessor->setStateInformation (inData, static_cast<int> (inSize));
    return true;
}

void CEffectProcessRTAS::LoadInputs (const VekRtasProcessData& inData)
{
    const int frames = inData.frames;
    for (int c = 0; c < kRtasNumChannels; ++c)
    {
        const float* in = c < inData.numInputs ? inData.inputs[c] : nullptr;
        if (in != nullptr)
            std::memcpy (mRenderBuffer.getWritePointer (c), in, sizeof (float) * static_cast<size_t> (frames));
        else
            mRenderBuffer.clear (c, 0, frames);
    }
}

void CEffectProcessRTAS::StoreOutputs (const VekRtasProcessData& inData)
{
    for (int c = 0; c < inData.numOutputs; ++c)
        if (float* out = inData.outputs[c])
            std::memcpy (out, mRenderBuffer.getReadPointer (c), sizeof (float) * static_cast<size_t> (inData.frames));
}

void CEffectProcessRTAS::ClearOutputs (const VekRtasProcessData& inData)
{
    if (inData.outputs == nullptr || inData.frames <= 0 || inData.numOutputs <= 0 || inData.numOutputs > kRtasNumChannels)
        return;
    for (int c = 0; c < inData.numOutputs; ++c)
        if (float* out = inData.outputs[c])
            std::memset (out, 0, sizeof (float) * static_cast<size_t> (inData.frames));
}

//==============================================================================
bool CEffectProcessMIDI::Prepare (double inSampleRate, int inMaxFrames)
{
    if (! CEffectProcessRTAS::Prepare (inSampleRate, inMaxFrames))
        return false;
    mMidi.clear();
    mMidi.ensureSize (kMidiBufferBytes);
    return true;
}

bool CEffectProcessMIDI::Process (VekRtasProcessData& ioData)
{
    ioData.numMidiOut = 0;
    const bool shapeOk = ioData.frames >= 0 && ioData.frames <= mMaxFrames
                      && ioData.numInputs >= 0 && ioData.numInputs <= kRtasNumInputChannels
                      && (ioData.numInputs == 0 || ioData.inputs != nullptr)
                      && ioData.numOutputs >= kRtasNumMainOutputChannels && ioData.numOutputs <= kRtasNumChannels
                      && ioData.outputs != nullptr
                      && ioData.numMidiIn >= 0 && (ioData.numMidiIn == 0 || ioData.midiIn != nullptr)
                      && ioData.midiOutCapacity >= 0 && (ioData.midiOutCapacity == 0 || ioData.midiOut != nullptr);
    if (mMaxFrames == 0 || ! shapeOk)
    {
        ClearOutputs (ioData);
        return false;
    }
    if (ioData.frames == 0)
        return true;

    // The prepared buffer has room for the largest block: sizing it down (and
    // back up) keeps its memory. A buffer that only referred to ours would
    // allocate its list of 34 channel pointers on every call.
    mRenderBuffer.setSize (kRtasNumChannels, ioData.frames, false, false, true);
    LoadInputs (ioData);

    if (IsBypassed())
    {
        // The processor does not run: the input goes straight to the main
        // output, the auxiliary outputs stay silent and no MIDI comes out.
        for (int c = kRtasNumMainOutputChannels; c < kRtasNumChannels; ++c)
            mRenderBuffer.clear (c, 0, ioData.frames);
        StoreOutputs (ioData);
        return true;
    }

    // The processor takes 2 inputs and gives 34 outputs in one buffer of 34
    // channels, the inputs in the first two. A processor that skips its
    // rendering (over the instance limit, or suspended for a reload) leaves
    // the host's events in the buffer, where they would come straight back
    // out; its kernel would not hear them either way, so it gets none.
    mMidi.clear();
    if (mProcessor->Renders() && ! mProcessor->isSuspended())
        LoadMidi (ioData);
    mProcessor->processBlock (mRenderBuffer, mMidi);
    StoreMidi (ioData);
    StoreOutputs (ioData);
    return true;
}

void CEffectProcessMIDI::LoadMidi (const VekRtasProcessData& inData)
{
    const int count = juce::jmin (inData.numMidiIn, static_cast<int32_t> (kVekRtasMaxMidiInPerBlock));
    for (int i = 0; i < count; ++i)
    {
        const VekRtasMidiEvent& event = inData.midiIn[i];
        if (event.size < 1 || event.size > kVekRtasMaxMidiBytes
            || event.sampleOffset < 0 || event.sampleOffset >= inData.frames)
            continue;
        mMidi.addEvent (event.data, event.size, event.sampleOffset);
    }
}

void CEffectProcessMIDI::StoreMidi (VekRtasProcessData& ioData)
{
    int written = 0;
    for (const auto metadata : mMidi)
    {
        if (written >= ioData.midiOutCapacity)
            break;
        if (metadata.numBytes < 1 || metadata.numBytes > kVekRtasMaxMidiBytes)
            continue;
        VekRtasMidiEvent& out = ioData.midiOut[written++];
        out = {};
        out.sampleOffset = juce::jlimit (0, juce::jmax (0, ioData.frames - 1), metadata.samplePosition);
        out.size = metadata.numBytes;
        std::memcpy (out.data, metadata.data, static_cast<size_t> (metadata.numBytes));
    }
    ioData.numMidiOut = written;
    mMidi.clear();
}

//==============================================================================
CEffectGroupMIDI::CEffectGroupMIDI()
{
    mTypes.push_back (std::make_unique<CEffectTypeRTAS> (JucePlugin_Name));
}

CEffectTypeRTAS* CEffectGroupMIDI::GetType (int inIndex) const
{
    if (inIndex < 0 || inIndex >= GetTypeCount())
        return nullptr;
    return mTypes[static_cast<size_t> (inIndex)].get();
}

CEffectProcessMIDI* CEffectGroupMIDI::CreateInstance (const CEffectTypeRTAS& inType)
{
    auto* instance = inType.CreateProcess();
    if (instance != nullptr)
        ++mInstanceCount;
    return instance;
}

void CEffectGroupMIDI::DestroyInstance (CEffectProcessMIDI* inInstance)
{
    if (inInstance == nullptr)
        return;
    delete inInstance;
    --mInstanceCount;
}

} // namespace CORVANE_ZELKO_NUVO

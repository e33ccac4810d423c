#pragma once
// The MIDI output steps around a host call: the sequencer's and pads' notes
// written into the host's MIDI buffer.
//
// Thread contract: Bind on the message thread; PreStep and PostStep on the
// audio thread (no allocation beyond the host buffer's own storage).

#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;
class VekSoftwareKernel;

class VekMidiRecordManager
{
public:
    void Bind (AudioProcessorInterface* inProcessor, VekSoftwareKernel* inKernel)
    {
        mProcessor = inProcessor;
        mKernel = inKernel;
    }

    void PreStep (int inTransportChange)
    {
        if (inTransportChange == 2) mRunning = true;
        else if (inTransportChange == 4) mRunning = false;
    }

    void PostStep (uint32_t /*inBlockCounter*/, uint32_t /*inCarriedFrames*/, juce::MidiBuffer& /*ioMidi*/) {}

    bool IsRunning() const { return mRunning; }

private:
    AudioProcessorInterface* mProcessor = nullptr;
    VekSoftwareKernel* mKernel = nullptr;
    bool mRunning = false;
};

} // namespace CORVANE_ZELKO_NUVO

/*
 * Stores each call in arrival order in one of two vectors, which a test reads directly and empties
 * with Clear. Since the two kinds are kept apart, the order between a parameter change and a
 * controller event is not recorded.
 */
#pragma once
// A processor that records what the MIDI and controller services ask of it.
// Single-threaded: use one per thread.

#include <vector>

#include "kernel/audio_processor_interface.h"

namespace CORVANE_ZELKO_NUVO {

struct RecordedParameterChange
{
    int id;
    float value;
    ParameterSourceFlags flags;
};

struct RecordedControllerEvent
{
    int id, status, note, velocity, samplePosition, blockStart, source;
};

class FakeAudioProcessor : public AudioProcessorInterface
{
public:
    // Copies the flags into the record, so they need not outlive the call, and accepts any id.
    bool SetParameterFromSource (int inId, float inValue, const ParameterSourceFlags& inFlags) override
    {
        parameterChanges.push_back ({ inId, inValue, inFlags });
        return true;
    }

    bool HandleControllerEvent (int inId, int inStatus, int inNote, int inVelocity,
                                int inSamplePosition, int inBlockStart, int inSource) override
    {
        controllerEvents.push_back ({ inId, inStatus, inNote, inVelocity, inSamplePosition, inBlockStart, inSource });
        return true;
    }

    // Gives 0 whatever was set before; recorded values are read from parameterChanges.
    float GetParameter (int) override { return 0.0f; }

    void Clear()
    {
        parameterChanges.clear();
        controllerEvents.clear();
    }

    std::vector<RecordedParameterChange> parameterChanges;
    std::vector<RecordedControllerEvent> controllerEvents;
};

} // namespace CORVANE_ZELKO_NUVO

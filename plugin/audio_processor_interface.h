#pragma once
// The narrow face of the processor that the kernel, MIDI learn and the
// controller link call. Every parameter change from any source passes
// through SetParameterFromSource.
//
// Thread contract: SetParameterFromSource and HandleControllerEvent run on the
// audio thread, or while no kernel block renders (during initialise, with
// processing suspended). GetParameter may be called from any thread.

namespace CORVANE_ZELKO_NUVO {

// The nine flags of a parameter change, in the order hosts, controllers and
// stored command records give them.
struct ParameterSourceFlags
{
    bool notifyGui = false;        // stage a parameter-changed notice for the GUI
    bool applyToKernel = false;    // apply the value in the kernel now
    bool echoToController = false; // send the value to the hardware controller
    bool notifyHost = false;       // host parameters: undo point and host notice
    bool recordMotion = false;     // while recording, record as motion
    bool force = false;            // notice even inside the 20 ms window
    bool capturable = false;       // may be captured by the automation selection
    bool itemFollowUp = false;     // follow up controller-item parameters
    bool undoable = false;         // stage an undo point for undoable ids

    // The first five flags as given; capturable, itemFollowUp and undoable
    // as inKeep (the kernel's publications keep them set).
    static ParameterSourceFlags Make (bool inGui, bool inApply, bool inEcho, bool inHost, bool inRecord = false,
                                      bool inKeep = true)
    {
        ParameterSourceFlags flags;
        flags.notifyGui = inGui;
        flags.applyToKernel = inApply;
        flags.echoToController = inEcho;
        flags.notifyHost = inHost;
        flags.recordMotion = inRecord;
        flags.capturable = flags.itemFollowUp = flags.undoable = inKeep;
        return flags;
    }

    static ParameterSourceFlags All()
    {
        return { true, true, true, true, true, true, true, true, true };
    }
};

class AudioProcessorInterface
{
public:
    virtual ~AudioProcessorInterface() = default;

    virtual bool SetParameterFromSource (int inId, float inValue, const ParameterSourceFlags& inFlags) = 0;

    // Buttons and pads; inSource: 0-1 sequencer, 2 kernel, 3 MIDI learn, 4 hardware controller.
    virtual bool HandleControllerEvent (int inId, int inStatus, int inNote, int inVelocity,
                                        int inSamplePosition, int inBlockStart, int inSource) = 0;

    virtual float GetParameter (int inId) = 0;

    // An edit of inId has settled: its next change opens a new undo step.
    virtual void ClearPendingEdit (int inId) {}

    // The controller's copy, erase and pattern-length functions (audio thread).
    virtual void UpdateControllerMode() {}
    virtual void SetControllerCopyEraseMode (int inMode) {}
    virtual void ToggleControllerPatternLengthMode (float inValue) {}
    virtual void ShowControllerPatternLength (int inLength) {}
};

} // namespace CORVANE_ZELKO_NUVO

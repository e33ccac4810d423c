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
    // Not one of the nine: the change came from a MIDI or hardware
    // controller, so its notice also reaches MIDI learn's listeners.
    bool fromController = false;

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
    // A count that moves on (after the value is stored) with every change of
    // a value GetParameter reads for an id past the host's parameters, so a
    // reader that finds it where it was has nothing new to read. False: no
    // such count is kept.
    virtual bool GetParameterGeneration (uint32_t& outGeneration) { (void) outGeneration; return false; }

    // An edit of inId has settled: its next change opens a new undo step.
    virtual void ClearPendingEdit (int inId) {}

    // The controller's copy, erase and pattern-length functions (audio thread).
    virtual void UpdateControllerMode() {}
    virtual void SetControllerCopyEraseMode (int inMode) {}
    virtual void ToggleControllerPatternLengthMode (float inValue) {}
    virtual void ShowControllerPatternLength (int inLength) {}

    // ---- controller road (hardware/)
    // Any thread but the audio thread: one controller command for the next
    // kernel block (kind, id, value, flags as ControllerCommand); false when dropped.
    virtual bool PostControllerCommand (int inKind, int inId, int inValue, int inFlags) { return false; }
    // Audio thread: a text for the controller display (and the on-screen copy).
    virtual void SendControllerDisplay (const char* inText, int inLength, bool inMirrorToGui, bool inMarkTime,
                                        bool inForce, bool inRequestRefresh, int inPrefix1, int inPrefix2) {}
    // Audio thread: a display text whose characters 1 the controller message
    // thread replaces, in order, by the given parameters' names (names are
    // strings the audio thread cannot build).
    virtual void SendControllerDisplayWithNames (const char* inText, const int* inParameterIds, int inCount) {}
    // Audio thread: a controller light (and its on-screen copy).
    virtual void SetControllerItemLight (int inItem, int inState, bool inMirrorToGui, bool inWake) {}
    // Audio thread: a kernel event 83 with its sub-code and up to 16 payload words.
    virtual bool StageControllerEvent (int inSubCode, const int* inWords, int inCount) { return false; }
    // Audio thread: the display returns to its resting text (composed on the
    // controller message thread, which may read the current preset).
    virtual void ShowControllerRestingText() {}
    // Controller message thread: the resting text (preset and kit, UTF-8); its length.
    virtual int GetControllerRestingText (char* outText, int inCapacity) { return 0; }
    virtual int GetCurrentPatternLength() { return 16; }
    virtual void SetCurrentPatternLength (int inLength) {}
    virtual void MarkControllerDisplayTime() {}
    // Controller message thread: a parameter's name and value text (UTF-8,
    // zero-ended); false when the id has no name.
    virtual bool GetControllerParameterDisplay (int inId, char* outName, char* outText, int inCapacity) { return false; }
    // Whether step inStep (0-63) of the current instrument in the current
    // pattern is set (velocity, or accent while parameter 3138 is on).
    virtual bool IsControllerStepLit (int inStep) { return false; }
    // Audio thread: the kernel's controller-presence command; asks for the
    // controller, or lets it go when this instance has it.
    virtual void ControllerPresenceCommand() {}
    // Audio thread: a beat of the sequencer, for the controller's light pulse.
    virtual void ControllerBeatPulse() {}
    // Audio thread: the controller display says which item was loaded
    // (kind 1-6: "Project", "Kit", "Drum", "Seq", "Pattern", "Bank").
    virtual void ShowLoadedText (int inKind) {}
};

} // namespace CORVANE_ZELKO_NUVO

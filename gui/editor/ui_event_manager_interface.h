#pragma once
// The abstract command interface of the GUI command layer, which the editor
// and the views and windows that edit programs, effects and samples hold.
// Three layers: reading parameters, writing them, and everything else the
// GUI asks of the engine. The operations keep this declaration order.
//
// Parameter values are floats, normally 0 to 1. Instruments: the module
// graph, connection and sample operations take 1-16 (the programs); the
// module-parameter and effect operations take 0 for the project and 1-16
// for the programs; the pad and sample-slot operations take tracks 0-15.
//
// Thread contract: GetParameter may be called from any thread (lock-free);
// SetParameter from the message thread, or from the audio thread inside the
// parameter funnel (send and fromGui both false); everything else from the
// message thread.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class UIToUICmdSender;
class VekUndoableAction;

class ParameterReaderInterface
{
public:
    // Fills outName with the parameter's name and returns it.
    virtual juce::String& GetParameterName (juce::String& outName, int inId) = 0;
    // The GUI-side mirror's current value.
    virtual float GetParameter (int inId) = 0;
    virtual ~ParameterReaderInterface() = default;
};

// Whom a value set through the command layer tells: kernel message 140's
// flag bits, named.
struct KernelParameterFlags
{
    bool lightController = false; // bit 0: controller lights and display
    bool tellHost = false;        // bit 1: host notice and undo point (ids below 769)
    bool echoToGui = false;       // bit 2: echo a parameter-changed message to the GUI
    bool followUpItem = false;    // bit 3: controller-item follow-up
    bool undoPoint = false;       // bit 4: undo point for undoable ids
};

// How a value set through the command layer travels: with toEngine, kernel
// message 140 carries it with the flags; with fromGui or without toEngine the
// mirror and the stored image take it. Built by name:
//   ParameterRoute::GuiEdit().LightController().FollowUpItem().UndoPoint()
struct ParameterRoute
{
    bool toEngine = false;
    bool fromGui = false;
    KernelParameterFlags tell;

    static ParameterRoute GuiEdit() { return Make (true, true); }     // a GUI edit the engine takes
    static ParameterRoute GuiMirror() { return Make (false, true); }  // the GUI's mirror and image only
    ParameterRoute& LightController() { tell.lightController = true; return *this; }
    ParameterRoute& TellHost() { tell.tellHost = true; return *this; }
    ParameterRoute& EchoToGui() { tell.echoToGui = true; return *this; }
    ParameterRoute& FollowUpItem() { tell.followUpItem = true; return *this; }
    ParameterRoute& UndoPoint() { tell.undoPoint = true; return *this; }

private:
    static ParameterRoute Make (bool inToEngine, bool inFromGui)
    {
        ParameterRoute route;
        route.toEngine = inToEngine;
        route.fromGui = inFromGui;
        return route;
    }
};

class ParameterHandlerInterface : public ParameterReaderInterface
{
public:
    // False only when the message was refused.
    virtual bool SetParameter (int inId, float inValue, const ParameterRoute& inRoute) = 0;
};

class UIEventManagerInterface : public ParameterHandlerInterface
{
public:
    // Runs the module type's parameter setter on the raw value (0-16256),
    // stores it and, with inSend, posts the run-time values.
    virtual bool SetModuleParameter (int inInstrument, int inBlock, int inParameterIndex, int inRawValue, bool inSend) = 0;
    // Note on, 10 ms, note off for the pad of the track.
    virtual bool PlayPadNote (int inTrack) = 0;
    virtual bool PadNoteOn (int inTrack) = 0;
    // The pad's release as a live event (velocity 0-127).
    virtual bool ReleasePad (int inTrack, int inVelocity) = 0;
    // Empties a layer (0-5) of the track's sample instrument.
    virtual bool ClearSample (int inTrack, int inLayer) = 0;
    // Puts a sample file on a layer of the track's sample instrument: with
    // inSetUp the track first gets the default program of inGeneratorKind;
    // only kind 3 with inApply changes the layer (an empty path empties it).
    // The two ints after the layer are not read.
    virtual bool AssignSample (int inTrack, int inLayer, int inUnused0, int inUnused1, int inGeneratorKind,
                               const juce::String& inPath, bool inSetUp, bool inApply, int& outResult) = 0;
    virtual bool SetEffectParameter (int inInstrument, int inSlot, int inParameterIndex, int inRawValue) = 0;
    // Empties the sample maps of all 16 programs, or of one (1-16).
    virtual void ResetAllSampleMaps() = 0;
    virtual void ResetSampleMap (int inInstrument) = 0;
    // Arms the whole-project engine reload.
    virtual bool BeginProjectLoad() = 0;
    virtual bool AddModuleNode (int inInstrument, int inBlock, int inVariant, int inX, int inY) = 0;
    virtual bool RemoveModuleNode (int inInstrument, int inBlock, int inInstance) = 0;
    // The new connection's index, negative when refused.
    virtual int AddConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock,
                               int inDestinationPin) = 0;
    virtual bool RemoveConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock,
                                   int inDestinationPin) = 0;
    virtual bool SetConnectionAmount (int inInstrument, uint32_t inKey, int inRawAmount) = 0;
    virtual bool SetConnectionPolarity (int inInstrument, uint32_t inKey, int inPolarity) = 0;
    // Raw amount x 1/16256; 0 when no connection has the key.
    virtual float GetConnectionAmount (int inInstrument, uint32_t inKey) = 0;
    virtual int GetConnectionAmountRaw (int inInstrument, uint32_t inKey) = 0;
    virtual int GetConnectionPolarity (int inInstrument, uint32_t inKey) = 0;
    // Performs the action through the processor's undo manager; the action
    // is the manager's (or deleted) whatever the answer.
    virtual bool PerformUndoableAction (VekUndoableAction* inAction) = 0;
    virtual UIToUICmdSender* GetCmdSender() = 0;
    // A text for the hardware controller's display (at most 252 bytes).
    virtual bool ShowStatusText (const juce::String& inText, bool inWake, bool inRefresh, int inDisplayA, int inDisplayB) = 0;
};

} // namespace CORVANE_ZELKO_NUVO

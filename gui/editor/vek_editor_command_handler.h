#pragma once
// The editor's answer to the GUI messages the views post: parameter
// changes, pads, effect and module values, loads and library actions
// through the command layer, the screens of the window, and the questions
// before a move, copy, swap or reset. Questions go through the dialog
// service and never run a modal loop; their answer is applied only while
// the handler still exists (an editor closed meanwhile answers nothing).
//
// Thread contract: message thread only. Pattern memory is changed between
// two blocks (the command layer's write path), never while a block reads it.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"
#include "services/zu_gui_message.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekUIEventManager;
struct PatternStore;

// What the handler asks of the editor window and the processor.
class EditorCommandHost
{
public:
    virtual ~EditorCommandHost() = default;
    virtual void OpenTopPanel (bool inOpen, int inPage) = 0;
    virtual void OpenBottomPanel (bool inOpen, int inPage) = 0;
    virtual void CloseBottomPanel() = 0;
    // Hands the current preset to the window's content again.
    virtual void RefreshContent() = 0;
    virtual void SetControllerItemState (int inItem, int inState) = 0;
    virtual void ResendGroupParameter (int inTrack, int inChannel) = 0;
    // The name of instrument slot 0-15 of the current kit.
    virtual juce::String GetInstrumentName (int inSlot) = 0;
    // A sample load (GUI message 4) as an undo step; false when none was made.
    virtual bool LoadSample (const ZuGuiMessageWithFile& inMessage) = 0;
    // Starts an export of (bank, pattern) into the file (bank -1: stop only).
    virtual void RenderAudio (const juce::File& inFile, int inBank, int inPattern) = 0;
    virtual void SetRenderHold (bool inHold) = 0;
};

class VekEditorCommandHandler : public ZuGuiMessageListener
{
public:
    // Registers with inGui for every type it handles; all borrowed.
    VekEditorCommandHandler (ZuGuiInterface& inGui, VekUIEventManager& inCommands, EditorCommandHost& inHost);
    ~VekEditorCommandHandler() override;

    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;

    // The exchange of two units (operation 1 move, 2 copy, 3 swap) of a kind:
    // patterns, banks, instruments, sequencer parts, insert effects or
    // tracks. Each exchange is one undo step.
    void ExchangeLibraryItems (int inOperation, int inKind, int inSource, int inDestination);
    void ResendTrackParameters (int inTrack);
    // The velocity-layer files of a sample folder on the instrument's layers.
    void LoadPhysicalSampleFolder (const juce::File& inFolder, int inInstrument);

    // Slice files of an imported loop (six to an instrument) as the kit:
    // the instruments reached are reset to play them plainly first.
    void LoadSliceKit (const juce::StringArray& inPaths);
    // The play mode (kind) of the instrument's sample zone; the one-shot
    // mode 4 takes the keyboard's gate off the amplitude envelope.
    void SetInstrumentKind (int inInstrument, int inKind);

    // The question of an exchange: title and text, empty for an operation
    // or kind that asks nothing; outStep (when given) names its undo step.
    bool DescribeExchange (int inOperation, int inKind, int inSource, int inDestination, juce::String& outTitle,
                           juce::String& outMessage, juce::String* outStep = nullptr);

    static const int kHandledTypes[];
    static const int kHandledTypeCount;

private:
    void AskExchange (const int* inInts);
    void AskResetTrack (const int* inInts, int inCount);

    ZuGuiInterface& gui;
    VekUIEventManager& commands;
    EditorCommandHost& host;
    // Asynchronous answers look here before they act.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
};

} // namespace CORVANE_ZELKO_NUVO

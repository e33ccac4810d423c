#pragma once
// The editor base without drawing: ZuGuiInterface's registration, posting,
// parameter text and bubble operations on top of the GUI message bus, the
// processor's services and a bubble presenter. The editor window composes it
// (its JUCE component holds one and forwards); tests drive it headless.
// Operations 31-37 (undo manager, skins, layout, sample editor, chunk
// interface, current preset) stay to the product's editor.
//
// Thread contract: message thread, except PostGuiMessage and
// PostKernelMessage with inNow false (any thread; delivered on the message
// thread).

#include "gui/toolkit/editor_services.h"
#include "gui/editor/editor_bubbles.h"
#include "gui/editor/zu_parameter_messenger.h"
#include "services/thread_contract.h"

namespace CORVANE_ZELKO_NUVO {

// What the editor base asks of its processor.
class EditorProcessorServices
{
public:
    virtual ~EditorProcessorServices() = default;
    virtual float GetParameter (int inId) = 0;
    virtual juce::String GetParameterName (int inId) = 0;
    virtual juce::String GetParameterTextForValue (int inId, float inValue) = 0;
    virtual juce::String GetParameterText (int inId) = 0;
    virtual bool IsParameterEnabled (int inId) = 0;
    virtual bool IsMidiLearnAllowed (int inId) = 0;
    // Host automation gestures (ids the host knows; others are ignored).
    virtual void BeginParameterGesture (int inId) = 0;
    virtual void EndParameterGesture (int inId) = 0;
    // The engine tells the host a value some blocks after it is set: how
    // many values it has told for a host id so far, and the last one. False
    // when the processor cannot say.
    virtual bool GetHostNotice (int /*inId*/, juce::uint32& /*outCount*/, float& /*outValue*/) { return false; }
    virtual CorvaneMidiManagerInterface* GetMidiManager() = 0;
};

class CorvaneEditorCore : public ZuGuiInterface, public ZuEditorServices
{
public:
    // Both borrowed; inBubbles may be null (bubble calls then do nothing).
    CorvaneEditorCore (EditorProcessorServices& inProcessor, EditorBubblePresenter* inBubbles);
    ~CorvaneEditorCore() override;

    ZuParameterMessenger& GetMessenger() { return mMessenger; }

    void AddParameterListener (int inId, ZuParameterListener* inListener) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.AddParameterListener (inId, inListener); }
    void RemoveParameterListener (int inId, ZuParameterListener* inListener) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.RemoveParameterListener (inId, inListener); }
    void AddKernelListener (int inCode, ZuKernelListener* inListener) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.AddKernelListener (inCode, inListener); }
    void RemoveKernelListener (int inCode, ZuKernelListener* inListener) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.RemoveKernelListener (inCode, inListener); }
    void SendKernelMessage (int inCode, ZuKernelMessage** ioMessage) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.DispatchKernelMessage (inCode, ioMessage); }
    void AddGuiMessageListener (int inType, ZuGuiMessageListener* inListener) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.AddGuiMessageListener (inType, inListener); }
    void RemoveGuiMessageListener (int inType, ZuGuiMessageListener* inListener) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.RemoveGuiMessageListener (inType, inListener); }
    void PostGuiMessage (int inType, ZuGuiMessage* inMessage, bool inNow) override { VEK_ASSERT_MESSAGE_THREAD_IF (inNow); mMessenger.PostGuiMessage (inType, inMessage, inNow); }
    void PostKernelMessage (int inCode, ZuKernelMessage* inMessage, bool inNow) override { VEK_ASSERT_MESSAGE_THREAD_IF (inNow); mMessenger.PostKernelMessage (inCode, inMessage, inNow); }
    CorvaneMidiManagerInterface* GetMidiManager() override { VEK_ASSERT_MESSAGE_THREAD(); return mProcessor.GetMidiManager(); }

    // Base behaviour: host gestures only (kind 0 begin, 1 end); no value is set.
    void SetParameter (int inChangeKind, int inId, float inValue, bool inNotifyGui) override;
    float GetParameter (int inId) override { VEK_ASSERT_MESSAGE_THREAD(); return mProcessor.GetParameter (inId); }
    void NotifyParameterChanged (int inId, float inValue, bool inNow) override { VEK_ASSERT_MESSAGE_THREAD(); mMessenger.PostParameterChange (inId, inValue, inNow); }
    juce::String GetParameterName (int inId) override { VEK_ASSERT_MESSAGE_THREAD(); return mProcessor.GetParameterName (inId); }
    juce::String GetParameterTextForValue (int inId, float inValue) override { VEK_ASSERT_MESSAGE_THREAD(); return mProcessor.GetParameterTextForValue (inId, inValue); }
    juce::String GetParameterText (int inId) override { VEK_ASSERT_MESSAGE_THREAD(); return mProcessor.GetParameterText (inId); }
    bool IsParameterEnabled (int inId) override { VEK_ASSERT_MESSAGE_THREAD(); return mProcessor.IsParameterEnabled (inId); }

    void ShowStringBubble (const juce::String& inText, juce::Component* inTarget) override;
    void SetStringBubbleText (const juce::String& inText) override;
    void HideStringBubble() override;
    void ShowParameterBubble (int inId, juce::Component* inTarget) override;
    void HideParameterBubble() override;
    void ShowMidiNoteBubble (int inId, juce::Component* inTarget) override;
    void HideMidiNoteBubble() override;
    void ShowMidiCcBubble (int inId, juce::Component* inTarget) override;
    void HideMidiCcBubble() override;
    virtual void UpdateParameterBubble (int inId, float inValue);

    // What toolkit controls ask of the editor (ZuEditorServices). The base
    // knows no controller: no motion is lit, and there is nothing to connect.
    bool IsHWItemLit (int /*inParameterId*/) override { return false; }
    void ShowConnectionPopup() override {}

    // No settings file in this product: reads give the default, writes are dropped.
    juce::String GetSetting (const juce::String&, const juce::String& inDefault) override { VEK_ASSERT_MESSAGE_THREAD(); return inDefault; }
    int GetIntSetting (const juce::String&, int inDefault) override { VEK_ASSERT_MESSAGE_THREAD(); return inDefault; }
    void SetIntSetting (const juce::String&, int) override { VEK_ASSERT_MESSAGE_THREAD(); }
    void SetSetting (const juce::String&, const juce::String&) override { VEK_ASSERT_MESSAGE_THREAD(); }

protected:
    EditorProcessorServices& mProcessor;

private:
    bool IsMidiBubbleVisible() const;
    void ShowMidiBubble (EditorBubble inBubble, int inId, juce::Component* inTarget);

    ZuParameterMessenger mMessenger;
    EditorBubblePresenter* mBubbles;
};

} // namespace CORVANE_ZELKO_NUVO

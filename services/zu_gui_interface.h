#pragma once
// The editor's interface as every view and the kernel event dispatcher see
// it, and the three listener interfaces views implement. The editor
// implements ZuGuiInterface (it may hand the kernel-listener part to a
// ZuKernelListenerRegistry); the dispatcher only holds a pointer to it while
// an editor is open.
//
// Thread contract: everything here runs on the message thread. A
// ZuKernelMessage is built on the dispatcher thread and handed over once.

#include "core/kernel_message.h"
#include "services/zu_kernel_event.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class CorvaneMidiManagerInterface;

// One kernel-to-GUI ring record as the views see it: the integers of the
// record from word 1 on (header first, then the payload). Word 0 of the
// record gives the count; the copy never reaches past the record's end.
class ZuKernelMessage
{
public:
    static constexpr int kMaxIntegerCount = KernelMessage::kWordCount - 1; // 66

    ZuKernelMessage() = default;

    // inCount is clamped to 0..66.
    ZuKernelMessage (const KernelMessage& inRecord, int inCount)
    {
        mCount = std::clamp (inCount, 0, kMaxIntegerCount);
        std::memcpy (mIntegers, &inRecord.words[1], sizeof (int32_t) * static_cast<size_t> (mCount));
    }

    int GetIntegerCount() const { return mCount; }
    const int32_t* GetIntegers() const { return mIntegers; }

    // 0 outside the message.
    int32_t GetInteger (int inIndex) const
    {
        return inIndex >= 0 && inIndex < mCount ? mIntegers[inIndex] : 0;
    }

    // Word n of the original record (n >= 1); 0 outside the message.
    int32_t GetRecordWord (int inWord) const { return GetInteger (inWord - 1); }
    float GetRecordFloat (int inWord) const
    {
        const int32_t bits = GetRecordWord (inWord);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    uint32_t GetHeader() const { return static_cast<uint32_t> (GetInteger (0)); }
    // The event as the views receive it, under the code it is delivered for.
    ZuKernelEvent Decode (int inEventCode) const { return ZuKernelEvent::Decode (inEventCode, mIntegers, mCount); }
    int GetType() const { return static_cast<int> (GetHeader() & 0xFFu); }
    // inIndex 1-3: the argument bytes A1-A3 of the header.
    int GetArgument (int inIndex) const { return static_cast<int> ((GetHeader() >> (8 * inIndex)) & 0xFFu); }

private:
    int mCount = 0;
    int32_t mIntegers[kMaxIntegerCount] {};
};

class ZuKernelListener
{
public:
    virtual ~ZuKernelListener() = default;

    // The event is borrowed for the call; inEvent.code is the code the
    // listener registered for.
    virtual void HandleKernelEvent (const ZuKernelEvent& inEvent) = 0;
};

// Called back on the message thread when a parameter the view registered for
// changes.
class ZuParameterListener
{
public:
    virtual ~ZuParameterListener() = default;
    virtual void ParameterChanged (int inParameterId, float inValue) = 0;
    // The second channel of a parameter (ids from 100000 up); only knobs use it.
    virtual void SecondaryParameterChanged (int, float) {}
};

class ZuGuiMessage;

class ZuGuiMessageListener
{
public:
    virtual ~ZuGuiMessageListener() = default;
    // The message is borrowed: the bus deletes it after the last listener.
    virtual void HandleGuiMessage (int inGuiMessageType, ZuGuiMessage* inMessage) = 0;
};

class SampleEditorListener;
class CorvanePreset;
class CorvanePresetChunkInterface;

// SetParameter's change kinds.
enum ParameterChangeKind
{
    kChange_BeginGesture = 0,
    kChange_EndGesture = 1,
    kChange_Value = 2,
};

// Whom an edit tells beyond the engine: the controller's lights and display,
// and the host with an undo point. A drag tells the controller with its first
// value and the host with its last; its steps between tell neither.
struct EditNotice
{
    bool controller = true;
    bool host = true;

    static EditNotice Neither() { return { false, false }; }
    static EditNotice ControllerOnlyIf (bool inTell) { return { inTell, false }; }
    static EditNotice HostOnlyIf (bool inTell) { return { false, inTell }; }
};

// What every view of the editor reaches the engine, the other views and the
// editor's services through. The editor implements it; a view keeps the
// pointer it was built with for its whole life.
//
// Thread contract: message thread only, except PostGuiMessage and
// PostKernelMessage with inNow false, which any thread may call (delivery
// then happens on the message thread).
class ZuGuiInterface
{
public:
    virtual ~ZuGuiInterface() = default;

    virtual void AddParameterListener (int inParameterId, ZuParameterListener* inListener) = 0;
    virtual void RemoveParameterListener (int inParameterId, ZuParameterListener* inListener) = 0;

    virtual void AddKernelListener (int inEventCode, ZuKernelListener* inListener) = 0;
    virtual void RemoveKernelListener (int inEventCode, ZuKernelListener* inListener) = 0;

    // Delivers the message at once to the listeners of the code, then
    // deletes it and sets *ioMessage to null.
    virtual void SendKernelMessage (int inEventCode, ZuKernelMessage** ioMessage) = 0;

    virtual void AddGuiMessageListener (int inGuiMessageType, ZuGuiMessageListener* inListener) = 0;
    virtual void RemoveGuiMessageListener (int inGuiMessageType, ZuGuiMessageListener* inListener) = 0;

    // Ownership of the message passes to the callee. inNow: deliver at once
    // (message thread only), else post to the message thread.
    virtual void PostGuiMessage (int inGuiMessageType, ZuGuiMessage* inMessage, bool inNow) = 0;
    virtual void PostKernelMessage (int inEventCode, ZuKernelMessage* inMessage, bool inNow) = 0;

    // The MIDI-learn manager, null when the editor has none.
    virtual CorvaneMidiManagerInterface* GetMidiManager() = 0;

    // inChangeKind: 0 begin of gesture, 1 end of gesture, 2 a value. The
    // value goes to the engine with both engine flags set.
    virtual void SetParameter (int inChangeKind, int inParameterId, float inValue, bool inNotifyGui) = 0;
    // The same with the engine's two flags given: A lights the controller and
    // its display, B tells the host and marks an undo point. A drag sends A
    // with its first value and B with its last, plain values neither.
    // Editors that send no flags take the call as the one above.
    virtual void SetParameter (int inChangeKind, int inParameterId, float inValue, bool inNotifyGui, bool inEngineFlagA,
                               bool inEngineFlagB)
    {
        juce::ignoreUnused (inEngineFlagA, inEngineFlagB);
        SetParameter (inChangeKind, inParameterId, inValue, inNotifyGui);
    }
    // The edits by name. A drag is BeginGesture, a SetValue for each step,
    // EndGesture; a click is one SetValue. inEchoToGui: the other views hear
    // the value too.
    void BeginGesture (int inParameterId, float inValue, bool inEchoToGui = true)
    {
        SetParameter (kChange_BeginGesture, inParameterId, inValue, inEchoToGui);
    }
    void EndGesture (int inParameterId, float inValue, bool inEchoToGui = true)
    {
        SetParameter (kChange_EndGesture, inParameterId, inValue, inEchoToGui);
    }
    void SetValue (int inParameterId, float inValue, bool inEchoToGui = true)
    {
        SetParameter (kChange_Value, inParameterId, inValue, inEchoToGui);
    }
    void SetValue (int inParameterId, float inValue, bool inEchoToGui, EditNotice inNotice)
    {
        SetParameter (kChange_Value, inParameterId, inValue, inEchoToGui, inNotice.controller, inNotice.host);
    }
    virtual float GetParameter (int inParameterId) = 0;
    virtual void NotifyParameterChanged (int inParameterId, float inValue, bool inNow) = 0;
    virtual juce::String GetParameterName (int inParameterId) = 0;
    virtual juce::String GetParameterTextForValue (int inParameterId, float inValue) = 0;
    virtual juce::String GetParameterText (int inParameterId) = 0;
    virtual bool IsParameterEnabled (int inParameterId) = 0;

    virtual void ShowStringBubble (const juce::String& inText, juce::Component* inTarget) = 0;
    virtual void SetStringBubbleText (const juce::String& inText) = 0;
    virtual void HideStringBubble() = 0;
    virtual void ShowParameterBubble (int inParameterId, juce::Component* inTarget) = 0;
    virtual void HideParameterBubble() = 0;
    virtual void ShowMidiNoteBubble (int inParameterId, juce::Component* inTarget) = 0;
    virtual void HideMidiNoteBubble() = 0;
    virtual void ShowMidiCcBubble (int inParameterId, juce::Component* inTarget) = 0;
    virtual void HideMidiCcBubble() = 0;

    virtual juce::String GetSetting (const juce::String& inKey, const juce::String& inDefault) = 0;
    virtual int GetIntSetting (const juce::String& inKey, int inDefault) = 0;
    virtual void SetIntSetting (const juce::String& inKey, int inValue) = 0;
    virtual void SetSetting (const juce::String& inKey, const juce::String& inValue) = 0;

    virtual juce::UndoManager* GetUndoManager() = 0;
    virtual int GetSkinIndex() = 0;
    virtual int GetControllerLayout() = 0;
    virtual int GetControllerSkinIndex() = 0;
    virtual SampleEditorListener* GetSampleEditorListener() = 0;
    virtual CorvanePresetChunkInterface* GetPresetChunkInterface() = 0;
    virtual CorvanePreset* GetCurrentPreset() = 0;

    // Used by the sequencer sections: GUI message 34 with the pair (a, b),
    // (-1, -1) to clear, posted not at once.
    void PostControllerShiftFunction (int inA, int inB);
    void ClearControllerShiftFunction() { PostControllerShiftFunction (-1, -1); }
};

// Kernel listeners by event code. Listeners are borrowed. A (code, listener)
// pair may be registered more than once and is then called once per
// registration, in registration order. A listener removed during a delivery
// is not called afterwards.
class ZuKernelListenerRegistry
{
public:
    void Add (int inEventCode, ZuKernelListener* inListener)
    {
        if (inListener != nullptr)
            mListeners.emplace (inEventCode, inListener); // after the pairs of its code
    }

    void Remove (int inEventCode, ZuKernelListener* inListener)
    {
        auto range = mListeners.equal_range (inEventCode);
        for (auto it = range.first; it != range.second;)
            it = (it->second == inListener) ? mListeners.erase (it) : std::next (it);
    }

    int GetListenerCount (int inEventCode) const { return static_cast<int> (mListeners.count (inEventCode)); }

    // Delivers, then deletes the message and nulls the caller's pointer.
    void Dispatch (int inEventCode, ZuKernelMessage** ioMessage)
    {
        if (ioMessage == nullptr || *ioMessage == nullptr)
            return;

        std::vector<ZuKernelListener*> listeners;
        auto range = mListeners.equal_range (inEventCode);
        for (auto it = range.first; it != range.second; ++it)
            listeners.push_back (it->second);

        const ZuKernelEvent event = (*ioMessage)->Decode (inEventCode);
        for (ZuKernelListener* listener : listeners)
            if (IsRegistered (inEventCode, listener))
                listener->HandleKernelEvent (event);

        delete *ioMessage;
        *ioMessage = nullptr;
    }

private:
    bool IsRegistered (int inEventCode, const ZuKernelListener* inListener) const
    {
        auto range = mListeners.equal_range (inEventCode);
        return std::any_of (range.first, range.second, [inListener] (const auto& p) { return p.second == inListener; });
    }

    std::multimap<int, ZuKernelListener*> mListeners;
};

} // namespace CORVANE_ZELKO_NUVO

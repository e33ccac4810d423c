/*
 * Connects the code under test to its listeners without a real message loop. Setting a parameter
 * logs the call, may store the value and may queue a notification, which waits until DeliverPosted
 * passes it to the parameter listeners. GUI and kernel messages take a shorter path and reach
 * their listeners inside the post call. Listeners are held as plain pointers that the fake does
 * not own, so each must be removed before it is destroyed.
 */
#pragma once
// A ZuGuiInterface for tests of views and services without an editor:
// listeners are kept in registries and called as the editor's bus would
// (posted deliveries are held until DeliverPosted()), parameters live in a
// map, everything else records what it was asked. Message thread only.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class FakeGuiInterface : public ZuGuiInterface
{
public:
    // Owns the message it records. The now flag is stored for tests to inspect and has no effect
    // on delivery.
    struct PostedGuiMessage
    {
        int type;
        std::unique_ptr<ZuGuiMessage> message;
        bool now;
    };
    struct ParameterCall
    {
        int changeKind;
        int id;
        float value;
        bool notifyGui;
        bool engineFlagA = true, engineFlagB = true; // the four-argument call sends both
    };

    ZuKernelListenerRegistry kernelListeners;
    // A multimap lets several listeners share an id and keeps them in the order they were added,
    // which is also the order of the calls. A listener added twice is called twice.
    std::multimap<int, ZuParameterListener*> parameterListeners;
    std::multimap<int, ZuGuiMessageListener*> guiListeners;
    // Entries are added after the listeners have run, so a listener that looks here does not yet
    // find the message it is handling. Nothing in this class empties the list.
    std::vector<PostedGuiMessage> postedGuiMessages; // when no listener took them
    std::vector<ParameterCall> parameterCalls;
    // Each change has its own entry: setting one id twice before delivery leads to two
    // notifications, oldest first.
    std::vector<std::pair<int, float>> pendingNotifications;
    std::map<int, float> values;
    std::map<int, juce::String> names;
    CorvaneMidiManagerInterface* midiManager = nullptr;
    juce::UndoManager undoManager;
    int controllerSkin = 1;
    juce::String stringBubbleText;
    // -1 means that no bubble is showing; the Hide calls restore it without checking whether one
    // was shown.
    int parameterBubbleId = -1, midiCcBubbleId = -1, midiNoteBubbleId = -1;

    void AddParameterListener (int inId, ZuParameterListener* inListener) override { parameterListeners.emplace (inId, inListener); }
    void RemoveParameterListener (int inId, ZuParameterListener* inListener) override { Erase (parameterListeners, inId, inListener); }
    void AddKernelListener (int inCode, ZuKernelListener* inListener) override { kernelListeners.Add (inCode, inListener); }
    void RemoveKernelListener (int inCode, ZuKernelListener* inListener) override { kernelListeners.Remove (inCode, inListener); }
    void SendKernelMessage (int inCode, ZuKernelMessage** ioMessage) override { kernelListeners.Dispatch (inCode, ioMessage); }
    void AddGuiMessageListener (int inType, ZuGuiMessageListener* inListener) override { guiListeners.emplace (inType, inListener); }
    void RemoveGuiMessageListener (int inType, ZuGuiMessageListener* inListener) override { Erase (guiListeners, inType, inListener); }

    // Every GUI message is kept (tests read it); listeners hear it at once.
    void PostGuiMessage (int inType, ZuGuiMessage* inMessage, bool inNow) override
    {
        std::unique_ptr<ZuGuiMessage> owned (inMessage);
        auto range = guiListeners.equal_range (inType);
        // The pointers are copied first because a listener may add or remove registrations while
        // it is called, which could invalidate the map's iterators. A listener removed during the
        // loop is still called in this round.
        std::vector<ZuGuiMessageListener*> listeners;
        for (auto it = range.first; it != range.second; ++it)
            listeners.push_back (it->second);
        for (auto* listener : listeners)
            listener->HandleGuiMessage (inType, owned.get());
        postedGuiMessages.push_back ({ inType, std::move (owned), inNow });
    }
    // Runs at once whatever the flag says. It passes the address of its own parameter, so a
    // listener that replaces the pointer does not affect the caller's.
    void PostKernelMessage (int inCode, ZuKernelMessage* inMessage, bool) override { SendKernelMessage (inCode, &inMessage); }
    CorvaneMidiManagerInterface* GetMidiManager() override { return midiManager; }

    void SetParameter (int inKind, int inId, float inValue, bool inNotifyGui) override
    {
        SetParameter (inKind, inId, inValue, inNotifyGui, true, true);
    }
    void SetParameter (int inKind, int inId, float inValue, bool inNotifyGui, bool inFlagA, bool inFlagB) override
    {
        parameterCalls.push_back ({ inKind, inId, inValue, inNotifyGui, inFlagA, inFlagB });
        // Other kinds are logged above but change no value. With kind 2, id 4480, value 1 and
        // notification on, GetControllerLayout() returns 1 straight away, while listeners hear of
        // it at the next DeliverPosted().
        if (inKind == 2)
        {
            values[inId] = inValue;
            if (inNotifyGui)
                pendingNotifications.emplace_back (inId, inValue);
        }
    }
    float GetParameter (int inId) override { auto it = values.find (inId); return it == values.end() ? 0.0f : it->second; }
    // Does not touch values, so GetParameter can still return an older number than the one the
    // listeners receive.
    void NotifyParameterChanged (int inId, float inValue, bool inNow) override
    {
        if (inNow)
            Notify (inId, inValue);
        else
            pendingNotifications.emplace_back (inId, inValue);
    }
    // What the editor's bus does on a later turn of the message loop.
    void DeliverPosted()
    {
        // The queue is taken out before the loop, so a notification queued by a listener waits for
        // the next call instead of growing the vector being walked. The clear() is there because a
        // moved-from vector has no guaranteed contents.
        auto pending = std::move (pendingNotifications);
        pendingNotifications.clear();
        for (auto& [id, value] : pending)
            Notify (id, value);
    }
    // An id without an entry in names gets a made-up name, so id 12 reads "Param 12".
    juce::String GetParameterName (int inId) override { auto it = names.find (inId); return it == names.end() ? juce::String ("Param ") + juce::String (inId) : it->second; }
    juce::String GetParameterTextForValue (int, float inValue) override { return juce::String (inValue, 2); }
    juce::String GetParameterText (int inId) override { return GetParameterTextForValue (inId, GetParameter (inId)); }
    bool IsParameterEnabled (int) override { return true; }

    void ShowStringBubble (const juce::String& inText, juce::Component*) override { stringBubbleText = inText; }
    void SetStringBubbleText (const juce::String& inText) override { stringBubbleText = inText; }
    void HideStringBubble() override { stringBubbleText = {}; }
    void ShowParameterBubble (int inId, juce::Component*) override { parameterBubbleId = inId; }
    void HideParameterBubble() override { parameterBubbleId = -1; }
    void ShowMidiNoteBubble (int inId, juce::Component*) override { midiNoteBubbleId = inId; }
    void HideMidiNoteBubble() override { midiNoteBubbleId = -1; }
    void ShowMidiCcBubble (int inId, juce::Component*) override { midiCcBubbleId = inId; }
    void HideMidiCcBubble() override { midiCcBubbleId = -1; }

    // Settings are not stored: a getter hands back the caller's default even after the matching
    // setter was called.
    juce::String GetSetting (const juce::String&, const juce::String& inDefault) override { return inDefault; }
    int GetIntSetting (const juce::String&, int inDefault) override { return inDefault; }
    void SetIntSetting (const juce::String&, int) override {}
    void SetSetting (const juce::String&, const juce::String&) override {}

    juce::UndoManager* GetUndoManager() override { return &undoManager; }
    int GetSkinIndex() override { return 3; }
    // Follows the parameter map, so a test picks the layout by setting 4480; left unset it reads
    // as 0 and gives layout 0.
    int GetControllerLayout() override { return GetParameter (4480) >= 1.0f ? 1 : 0; }
    int GetControllerSkinIndex() override { return controllerSkin; }
    SampleEditorListener* GetSampleEditorListener() override { return nullptr; }
    CorvanePresetChunkInterface* GetPresetChunkInterface() override { return nullptr; }
    CorvanePreset* GetCurrentPreset() override { return nullptr; }

private:
    void Notify (int inId, float inValue)
    {
        auto range = parameterListeners.equal_range (inId);
        // Copied for the same reason as in PostGuiMessage: a callback may change the registrations
        // for this id.
        std::vector<ZuParameterListener*> listeners;
        for (auto it = range.first; it != range.second; ++it)
            listeners.push_back (it->second);
        for (auto* listener : listeners)
            listener->ParameterChanged (inId, inValue);
    }

    // Removes every entry that pairs this key with this listener, so one call undoes repeated
    // adds. Other listeners on the key stay. The loop continues from the iterator erase returns,
    // since the erased one is no longer valid.
    template <typename Map, typename Listener>
    static void Erase (Map& ioMap, int inKey, Listener* inListener)
    {
        auto range = ioMap.equal_range (inKey);
        for (auto it = range.first; it != range.second;)
            it = it->second == inListener ? ioMap.erase (it) : std::next (it);
    }
};

} // namespace CORVANE_ZELKO_NUVO

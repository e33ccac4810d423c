#pragma once
// The GUI command layer. Holds the GUI-side parameter mirror that the kernel
// and the host read, and posts GUI changes to the kernel on the GUI-to-kernel
// ring.
//
// Thread contract: constructed and destroyed on the message thread.
// GetParameter: any thread. SetParameter: message thread, or the audio thread
// inside the parameter funnel (it never allocates or locks on that road).
// PostLoadedNotice: any non-audio thread (the ring's GUI-side writers are
// serialised by the proxy).

#include "gui/editor/ui_event_manager_interface.h"
#include "kernel/parameter_mirror.h"
#include <atomic>

namespace CORVANE_ZELKO_NUVO {

class AudioKernelProxy;
class AudioProcessorInterface;
class VekPresetChunkManager;
class VekPresetFilterManager;
class VekPresetManager;
class CorvanePreset;
class UIToUICmdSender;

// Told of parameter changes the kernel reports (message thread).
class ParameterChangeListener
{
public:
    virtual ~ParameterChangeListener() = default;
    virtual void ParameterChanged (int inId, float inValue) = 0;
};

class VekUIEventManager : public UIEventManagerInterface
{
public:
    struct Collaborators
    {
        AudioProcessorInterface* processor = nullptr;
        AudioKernelProxy* proxy = nullptr;
        VekPresetChunkManager* chunkManager = nullptr;
        VekPresetManager* presetManager = nullptr;
        VekPresetFilterManager* filterManager0 = nullptr;
        VekPresetFilterManager* filterManager1 = nullptr;
        UIToUICmdSender* commandSender = nullptr;
    };

    explicit VekUIEventManager (const Collaborators& inCollaborators);
    ~VekUIEventManager() override;

    float GetParameter (int inId) override;
    void SetParameter (int inId, float inValue, bool inPostToKernel = false, bool inFromGui = false) override;
    void ShowStatusText (const juce::String& inText) override;

    const ParameterMirror& GetMirror() const { return mMirror; }

    // Marks a preset change pending and hands the preset to filter manager 0.
    void SetCurrentPreset (CorvanePreset* inPreset);

    // Kernel command 17: a load or save of the given kind (1-6) has ended.
    bool PostLoadedNotice (int inKind);

    // Stops the audio export thread; nothing runs it yet.
    void StopAudioExporter();

    juce::String GetLastStatusText() const;

    // Message thread.
    void AddParameterListener (ParameterChangeListener* inListener) { mParameterListeners.add (inListener); }
    void RemoveParameterListener (ParameterChangeListener* inListener) { mParameterListeners.remove (inListener); }
    void NotifyParameterListeners (int inId, float inValue)
    {
        mParameterListeners.call ([inId, inValue] (ParameterChangeListener& l) { l.ParameterChanged (inId, inValue); });
    }

private:
    Collaborators mCollaborators;
    ParameterMirror mMirror;
    std::atomic<bool> mPresetChangePending { false };
    mutable juce::CriticalSection mStatusLock;
    juce::String mLastStatusText;
    juce::ListenerList<ParameterChangeListener> mParameterListeners;
};

} // namespace CORVANE_ZELKO_NUVO

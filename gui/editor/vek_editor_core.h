#pragma once
// The product's editor without drawing: the editor base plus the operations
// that go through the command layer. A view's parameter edit becomes
// SetParameterInternal: the command layer updates the mirror and the stored
// image and posts kernel message 140; the views hear the new value one turn
// of the message loop later. Changes the kernel reports come back through
// the command layer's listeners onto the bus the same way.
//
// Thread contract: message thread (as the editor base).

#include "gui/editor/corvane_editor_core.h"
#include "gui/editor/vek_ui_event_manager.h"

#include <map>
#include <set>

namespace CORVANE_ZELKO_NUVO {

class VekPresetChunkManager;
class VekPresetFilterManager;

class VekEditorCore : public CorvaneEditorCore,
                      private ParameterChangeListener,
                      private juce::Timer
{
public:
    // Attaches itself to the command layer (and detaches when destroyed).
    VekEditorCore (EditorProcessorServices& inProcessor, EditorBubblePresenter* inBubbles, VekUIEventManager& inCommands,
                   VekPresetChunkManager* inChunkManager = nullptr, VekPresetFilterManager* inFilterManager = nullptr);
    ~VekEditorCore() override;

    // Kinds 0 and 1 also open and close the host's gesture (ids the host
    // knows), so touch automation records; every kind sets the value. The
    // host hears values through the engine, some blocks later (how long
    // depends on the host's block pace), so after kind 1 the gesture ends
    // once the engine has told the host kind 1's value, and its last values
    // land inside it; a new kind 0 meanwhile continues it. An engine that
    // tells another value, or none, ends it after kHostGestureReportBoundMs;
    // a processor that cannot say what the host was told, after
    // kHostGestureCloseMs.
    static constexpr int kHostGestureCloseMs = 150;
    static constexpr int kHostGestureReportBoundMs = 3000;
    void SetParameter (int inChangeKind, int inId, float inValue, bool inNotifyGui) override;
    // As above with the engine flags given. Flag B tells the host, which
    // matters only for host parameters: their values always carry it, so
    // the host hears every value of a drag (inside its gesture) and of a
    // wheel, not only a drag's end.
    void SetParameter (int inChangeKind, int inId, float inValue, bool inNotifyGui, bool inEngineFlagA,
                       bool inEngineFlagB) override;
    float GetParameter (int inId) override { VEK_ASSERT_MESSAGE_THREAD(); return mCommands.GetParameter (inId); }

    // The command layer lighting the controller when inFlagA, telling the
    // host when inFlagB, with the item follow-up and an undo point, no echo,
    // from the GUI; then, when asked, the listeners of the id hear the value
    // on a later turn of the message loop.
    bool SetParameterInternal (int inId, float inValue, bool inNotifyGui, bool inSendToEngine, bool inFlagA, bool inFlagB);

    juce::UndoManager* GetUndoManager() override { VEK_ASSERT_MESSAGE_THREAD(); return mCommands.GetUndoManager(); }
    int GetSkinIndex() override { VEK_ASSERT_MESSAGE_THREAD(); return 3; }
    int GetControllerLayout() override;
    int GetControllerSkinIndex() override;
    SampleEditorListener* GetSampleEditorListener() override { VEK_ASSERT_MESSAGE_THREAD(); return nullptr; }
    CorvanePresetChunkInterface* GetPresetChunkInterface() override;
    CorvanePreset* GetCurrentPreset() override;

    VekUIEventManager& GetCommandLayer() { return mCommands; }

    // The connect or release request goes to the command layer; the pop-up
    // that shows its progress belongs to the editor window.
    void ShowConnectionPopup() override { mCommands.RequestControllerCheck(); }

private:
    void ParameterChanged (int inId, float inValue) override { NotifyParameterChanged (inId, inValue, false); }

    VekUIEventManager& mCommands;
    void timerCallback() override;

    std::set<int> mOpenGestures;               // host ids from kind 0 until their end
    // Of those, ids past kind 1: the value and the host's count of told
    // values it waits for, and when it ends regardless.
    struct ClosingGesture
    {
        float value = 0.0f;
        bool watched = false; // the processor says what the host was told
        juce::uint32 noticesAtClose = 0;
        juce::uint32 deadline = 0;
    };
    std::map<int, ClosingGesture> mClosingGestures;
    bool IsToldToHost (int inId, const ClosingGesture& inClosing);
    VekPresetChunkManager* mChunkManager;
    VekPresetFilterManager* mFilterManager;
    CorvanePreset* mCurrentPreset = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

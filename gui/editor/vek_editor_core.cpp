/*
 * Carries the views' parameter edits to the command layer and wraps those on host parameters in
 * automation gestures. An edit enters through SetParameter, which opens a gesture for kind 0,
 * sends the value through SetParameterInternal and, for kind 1, puts the id into mClosingGestures.
 * A 20 ms timer then ends the gesture once the host has been told the value or the deadline
 * passes. An id stays in mOpenGestures until that end, so the two containers must change together.
 */
#include "gui/editor/vek_editor_core.h"

#include "kernel/parameter_ids.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

VekEditorCore::VekEditorCore (EditorProcessorServices& inProcessor, EditorBubblePresenter* inBubbles,
                              VekUIEventManager& inCommands, VekPresetChunkManager* inChunkManager,
                              VekPresetFilterManager* inFilterManager)
    : CorvaneEditorCore (inProcessor, inBubbles), mCommands (inCommands), mChunkManager (inChunkManager),
      mFilterManager (inFilterManager)
{
    // The project the processor started with (or restored) reached the
    // engine without the command layer's loads: the values only the project
    // holds (each slot's generator kind) go into the mirror the views read
    // as they are built.
    mCommands.TakeGeneratorKindsIntoMirror();
    mCommands.AddParameterListener (this);
    mCommands.AttachEditor (this);
}

VekEditorCore::~VekEditorCore()
{
    // A gesture left open (the editor closed under a drag) would keep the
    // host's automation touched.
    stopTimer();
    // Ids waiting in mClosingGestures are still in mOpenGestures, so this one loop ends them as
    // well.
    for (int id : mOpenGestures)
        mProcessor.EndParameterGesture (id);
    GetMessenger().ClearAll();
    mCommands.AttachEditor (nullptr);
    mCommands.RemoveParameterListener (this);
}

void VekEditorCore::SetParameter (int inChangeKind, int inId, float inValue, bool inNotifyGui)
{
    VEK_ASSERT_MESSAGE_THREAD();
    SetParameter (inChangeKind, inId, inValue, inNotifyGui, true, true);
}

void VekEditorCore::SetParameter (int inChangeKind, int inId, float inValue, bool inNotifyGui, bool inEngineFlagA,
                                  bool inEngineFlagB)
{
    VEK_ASSERT_MESSAGE_THREAD();
    const bool hostKnows = inId >= 0 && inId < kNumHostParameters;
    // The order of the tests matters: erasing a pending close lets a new kind 0 carry on the
    // gesture the host already has open, and the insert fails for an id that is already open, so
    // no second begin is sent.
    if (inChangeKind == 0 && hostKnows && mClosingGestures.erase (inId) == 0 && mOpenGestures.insert (inId).second)
        mProcessor.BeginParameterGesture (inId);
    const bool inGesture = mOpenGestures.count (inId) != 0;
    SetParameterInternal (inId, inValue, inNotifyGui, true, inEngineFlagA, inEngineFlagB || hostKnows);
    if (inChangeKind == 1 && inGesture && mClosingGestures.count (inId) == 0)
    {
        // The count is taken after the value went out: the engine has not
        // applied it yet, so whatever it tells from here on comes after.
        ClosingGesture closing;
        closing.value = mCommands.GetParameter (inId);
        float told = 0.0f;
        closing.watched = mProcessor.GetHostNotice (inId, closing.noticesAtClose, told);
        closing.deadline = juce::Time::getMillisecondCounter()
                           + static_cast<juce::uint32> (closing.watched ? kHostGestureReportBoundMs : kHostGestureCloseMs);
        mClosingGestures[inId] = closing;
        if (! isTimerRunning())
            startTimer (20);
    }
}

// Both tests are needed: a changed count alone could be an earlier value of the drag, and an equal
// value alone could be a notice from before the close. Without a watched count the answer is false
// and the deadline alone ends the gesture.
bool VekEditorCore::IsToldToHost (int inId, const ClosingGesture& inClosing)
{
    juce::uint32 count = 0;
    float told = 0.0f;
    return inClosing.watched && mProcessor.GetHostNotice (inId, count, told) && count != inClosing.noticesAtClose
           && told == inClosing.value;
}

void VekEditorCore::timerCallback()
{
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    for (auto it = mClosingGestures.begin(); it != mClosingGestures.end();)
    {
        // The signed difference survives the wrap of the 32-bit millisecond counter: with a
        // deadline of 0xFFFFFFF0 and now at 5 it is 21, so the deadline counts as passed.
        if (static_cast<juce::int32> (now - it->second.deadline) < 0 && ! IsToldToHost (it->first, it->second))
        {
            ++it;
            continue;
        }
        const int id = it->first;
        it = mClosingGestures.erase (it);
        mOpenGestures.erase (id);
        mProcessor.EndParameterGesture (id);
    }
    if (mClosingGestures.empty())
        stopTimer();
}

bool VekEditorCore::SetParameterInternal (int inId, float inValue, bool inNotifyGui, bool inSendToEngine, bool inFlagA,
                                          bool inFlagB)
{
    KernelParameterFlags flags;
    flags.lightController = inFlagA;
    flags.tellHost = inFlagB;
    flags.followUpItem = true;
    flags.undoPoint = true;
    const bool posted = mCommands.SetParameter (inId, inValue, inSendToEngine, flags, true);
    if (inNotifyGui)
        NotifyParameterChanged (inId, inValue, false);
    return posted;
}

int VekEditorCore::GetControllerLayout()
{
    VEK_ASSERT_MESSAGE_THREAD();
    const float value = GetParameter (kParam_ControllerLayout);
    // Non-finite values and those outside 1 to just below 2 give 0: 1.7 gives 1, 2.0 gives 0.
    return std::isfinite (value) && value >= 1.0f && value < 2.0f ? 1 : 0;
}

// A connection value of 3 gives 1 whatever the layout. Otherwise a layout other than 1 gives 3,
// and with layout 1 the connection decides: connection 0 gives 3 with layout 0 but 1 with layout
// 1.
int VekEditorCore::GetControllerSkinIndex()
{
    VEK_ASSERT_MESSAGE_THREAD();
    const int connection = static_cast<int> (GetParameter (kParam_ControllerPresent));
    if (connection == 3)
        return 1;
    if (static_cast<int> (GetParameter (kParam_ControllerLayout)) != 1)
        return 3;
    return connection == 1 ? 3 : 1;
}

CorvanePresetChunkInterface* VekEditorCore::GetPresetChunkInterface()
{
    VEK_ASSERT_MESSAGE_THREAD();
    return mChunkManager != nullptr ? mChunkManager->GetChunkInterface() : nullptr;
}

CorvanePreset* VekEditorCore::GetCurrentPreset()
{
    VEK_ASSERT_MESSAGE_THREAD();
    CorvanePreset* preset = mFilterManager != nullptr ? mFilterManager->GetCurrentPreset() : nullptr;
    if (preset != mCurrentPreset)
        mCurrentPreset = preset;
    return preset;
}

} // namespace CORVANE_ZELKO_NUVO

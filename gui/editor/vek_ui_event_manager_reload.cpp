// The command layer's reload hand-over: the steps that make the engine take
// loaded programs, the kit and the whole project over.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include "engine/program/block_header.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "core/kernel_message.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_display.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

// The per-track ids a reload puts back: strip, sends, filter and the
// instrument's own values, each plus the track.
constexpr int kReappliedTrackIds[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };

// The states a session leaves running that end with its project.
constexpr int kAllTracks = 16;

} // namespace

// ---------------------------------------------------------------- project entry points

void VekUIEventManager::HandleFilterManagerEvent (int inCode, int inA, int inB, void*)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (inCode == kPresetEvent_InstrumentCopied)
    {
        // A reload armed before the copy landed runs now, or once the engine is idle.
        if (mPendingStep == 0 && mAllTracksIdle)
            RunPendingStep();
        else
            startTimer (kTimer_PENDING_STEP, kPendingStepMs);
        RefreshEditorTrack (inA);
        if (inB >= 0)
            RefreshEditorTrack (inB);
        return;
    }
    if (inCode != kPresetEvent_PresetSet)
        return;
    mPresetChangePending = false;
    // The browser lists the instruments of the project that plays.
    if (mCollaborators.filterManager0 != nullptr && mCollaborators.filterManager1 != nullptr)
        mCollaborators.filterManager1->SetCurrentPreset (mCollaborators.filterManager0->GetCurrentPreset());
    if (inA == kPresetSet_AnotherProject)
        ResetSessionStates();
}

void VekUIEventManager::ResetSessionStates()
{
    // The engine already plays the new project whole (every road that makes
    // one current hands it over): what ends here is what the last session
    // left running, which the new project must not start with.
    auto set = [this] (int inId, float inValue, bool inSend, bool inLights) {
        KernelParameterFlags flags;
        flags.lightController = inLights;
        SetParameter (inId, inValue, inSend, flags, true);
        if (mEditor != nullptr)
            mEditor->NotifyParameterChanged (inId, inValue, false);
    };
    set (kParam_LoopMode, 0.0f, false, false);
    set (kParam_Record, 0.0f, false, false);
    if (GetParameter (kParam_PatternLengthMode) == 1.0f)
        set (kParam_PatternLengthMode, 0.0f, true, false);
    if (GetParameter (kParam_CopyEraseMode) != 0.0f)
        set (kParam_CopyEraseMode, 0.0f, true, true);
    set (kParam_PadMode, 0.0f, false, false);
    set (kParam_HeldLivePad, -1.0f, false, false);
    set (kParam_BypassAllEffects, 0.0f, false, false);
    RefreshEditorTrack (kAllTracks);
    // The steps of the project before belong to it.
    if (juce::UndoManager* undo = mCollaborators.undoManager)
        undo->clearUndoHistory();
}

void VekUIEventManager::RefreshEditorTrack (int inTrack)
{
    if (mEditor == nullptr || inTrack < 0)
        return;
    auto* message = new ZuGuiMessage (0, 1);
    message->SetInt (0, std::min (inTrack, kAllTracks));
    mEditor->PostGuiMessage (kGuiMessage_TRACK_CHANGED, message, false);
}

void VekUIEventManager::WaitUntilIdle (int inTarget)
{
    VEK_ASSERT_MESSAGE_THREAD();
    // The wait is a timer, never a loop on the message thread: the load it
    // waits for needs that thread to finish.
    mIdleWaitTarget = IsTrack (inTarget) ? inTarget : CurrentInstrumentFromValue (GetParameter (kParam_CurrentInstrument));
    if (IsBusy() || (mLoader != nullptr && mLoader->isThreadRunning()))
    {
        if (! isTimerRunning (kTimer_WAIT_IDLE))
            startTimer (kTimer_WAIT_IDLE, kWaitIdleMs);
        return;
    }
    stopTimer (kTimer_WAIT_IDLE);
    FinishWaitUntilIdle();
}

void VekUIEventManager::FinishWaitUntilIdle()
{
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    CorvanePreset* before = library != nullptr ? library->GetPreset (-1) : nullptr;
    const int target = std::clamp (mIdleWaitTarget, 0, 15);
    // The load ends the preview once the instrument is back.
    if (before != nullptr && ! LoadInstrument (kInstrumentLoad_FROM_PROJECT, before, target, target))
        std::fprintf (stderr, "VekUIEventManager::WaitUntilIdle (the previewed slot %d could not be put back)\n", target + 1);
}

bool VekUIEventManager::ReloadCurrentPreset()
{
    VEK_ASSERT_MESSAGE_THREAD();
    return SavePresetAsync();
}

CorvanePreset* VekUIEventManager::CreateNewProject (const juce::String& inName, std::function<void (CorvanePreset*)> inThen,
                                                    bool inReplace)
{
    VEK_ASSERT_MESSAGE_THREAD();
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    const juce::String name = inName.trim();
    if (library == nullptr || name.isEmpty() || mBusy > 0 || mSaveQuestionOpen
        || (mLoader != nullptr && mLoader->isThreadRunning()))
        return nullptr;
    mPresetChangePending = true;
    mBusy = 1;
    StopLoader();
    CorvanePreset* created = nullptr;
    // The template's project, its patterns included, replaces the stored
    // one while no block renders: the sequencer never reads half of it.
    WritePatternStoreBetweenBlocks ([library, &name, &created, inReplace] { created = library->CreateNewProject (name, inReplace); });
    if (created == nullptr)
        std::fprintf (stderr, "VekUIEventManager::CreateNewProject (%s could not be written; the template plays)\n",
                      name.toRawUTF8());
    // Whatever the template's slots play, as a kit load gives them.
    ReopenSlotSamples ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
    TakeProjectValuesIntoMirror();
    if (juce::UndoManager* undo = mCollaborators.undoManager)
        undo->clearUndoHistory();
    if (inThen)
        mAfterHandOver = [inThen, created] { inThen (created); };
    ArmRequest (PendingRequest { 1, -1, -1, -1, 0 });
    RunPendingStep();
    return created;
}

// ---------------------------------------------------------------- reload hand-over

bool VekUIEventManager::BeginProjectLoad()
{
    VEK_ASSERT_MESSAGE_THREAD();
    mBusy = 1;
    stopTimer (kTimer_PENDING_STEP);
    ArmRequest (PendingRequest { 1, -1, -1, -1, 0 });
    if (mPendingStep != 0)
    {
        startTimer (kTimer_PENDING_STEP, kPendingStepMs);
        return false;
    }
    mRequest = PendingRequest {};
    StartStep (1);
    return true;
}

bool VekUIEventManager::ReloadInstrumentSlot (int inTrack)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack) || mBusy > 0)
        return false;
    mBusy = 1;
    ArmRequest (PendingRequest { 2, -1, -1, inTrack, 0 });
    RunPendingStep();
    return true;
}

bool VekUIEventManager::ReloadKit()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mBusy > 0)
        return false;
    mBusy = 1;
    ArmRequest (PendingRequest { 1, -1, -1, -1, 0 });
    RunPendingStep();
    return true;
}

bool VekUIEventManager::LoadDefaultProgram (int inTrack, int inProgramKind)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsTrack (inTrack))
        return false;
    stopTimer (kTimer_PENDING_STEP);
    mRequest = PendingRequest { 4, -1, inTrack, -1, inProgramKind };
    if (mPendingStep != 0 || ! mAllTracksIdle)
    {
        // The image takes the program now, so what is put into it before the
        // engine is ready (a sample on a layer) is not lost at the hand-over.
        if (mCollaborators.programs != nullptr)
            mCollaborators.programs->LoadDefaultProgram (inTrack + 1, inProgramKind);
        mRequest.imageLoaded = true;
        startTimer (kTimer_PENDING_STEP, kPendingStepMs);
        return false;
    }
    RunPendingStep();
    return true;
}

void VekUIEventManager::RunPendingStep()
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (mPendingStep != 0 || ! mAllTracksIdle)
    {
        startTimer (kTimer_PENDING_STEP, kPendingStepMs);
        return;
    }
    const PendingRequest request = mRequest;
    mRequest = PendingRequest {};
    switch (request.kind)
    {
        case 1: StartStep (1); break;
        case 2:
            mRequest.destination = request.destination;
            StartStep (2);
            break;
        case 3:
            mRequest.source = request.source;
            mRequest.destination = request.destination;
            StartStep (3);
            break;
        case 4:
            if (mCollaborators.programs != nullptr && IsTrack (request.source) && ! request.imageLoaded)
                mCollaborators.programs->LoadDefaultProgram (request.source + 1, request.programKind);
            mRequest.source = request.source;
            StartStep (4);
            break;
        default: break;
    }
}

void VekUIEventManager::StartStep (int inStep)
{
    mTrackAcknowledged.fill (false);
    mPendingStep = inStep;
    auto reload = [this] (int inProg) { PostOrQueue (MakeShort (kKernelMessageType_RELOAD_PROGRAM, inProg | 0x80, 0, 0)); };
    switch (inStep)
    {
        case 1: reload (0); break;
        case 2: reload (mRequest.destination + 1); break;
        case 3:
            reload (mRequest.source + 1);
            reload (mRequest.destination + 1);
            break;
        case 4: reload (mRequest.source + 1); break;
        default: break;
    }
}

void VekUIEventManager::OnKernelTracksLoaded (int inTrackMask)
{
    VEK_ASSERT_MESSAGE_THREAD();
    for (int t = 0; t < 16; ++t)
        if ((inTrackMask >> t) & 1)
            mTrackAcknowledged[static_cast<size_t> (t)] = true;
    switch (mPendingStep)
    {
        case 1:
            if (std::all_of (mTrackAcknowledged.begin(), mTrackAcknowledged.end(), [] (bool b) { return b; }))
            {
                mPendingStep = 0;
                SendWholeProject();
            }
            break;
        case 2:
            if (SendNextInstrument())
                FinishHandOver (2);
            break;
        case 3:
            if (SendNextInstrument())
            {
                if (SendNextInstrument())
                    FinishHandOver (3);
                else
                    mPendingStep = 2;
            }
            break;
        case 4:
            if (SendNextInstrument())
                FinishHandOver (4);
            break;
        default: break;
    }
}

void VekUIEventManager::OnKernelAllTracksState (int inRunningMask)
{
    VEK_ASSERT_MESSAGE_THREAD();
    mAllTracksIdle = (inRunningMask & 0xFFFF) == 0xFFFF;
}

void VekUIEventManager::FinishHandOver (int inStep)
{
    mPendingStep = 0;
    std::vector<int> slots;
    slots.swap (mHandedSlots);
    QueueCallback ([this, inStep, slots] {
        if (VekPresetLoader* loader = HandOverLoader())
        {
            loader->SetJobDone();
            // The streaming service reports the samples it loads; those it
            // never loads (memory samples, missing files) are counted at
            // the hand-over's end, so the worker ends and its step lands.
            if (loader->GetRemaining() > 0.0)
                loader->AllSamplesLoaded();
        }
        // After the programs' notices: the values the loaded programs and
        // mix are to play with, as a restore of the project applies them.
        if (mCollaborators.reapplyValuesToEngine)
            mCollaborators.reapplyValuesToEngine();
        // Behind the programs' notices on the ring: the engine has the
        // programs running when their samples arrive.
        if (mCollaborators.handMemorySamplesToEngine && ! slots.empty())
            mCollaborators.handMemorySamplesToEngine (slots);
        mBusy = 0;
        if (mOnHandOverFinished)
            mOnHandOverFinished (inStep);
        if (std::function<void()> then = std::move (mAfterHandOver))
        {
            mAfterHandOver = nullptr;
            then();
        }
    });
}

bool VekUIEventManager::SendInstrument (int inInstrument)
{
    if (! IsInstrument (inInstrument))
        return false;
    mTrackAcknowledged[static_cast<size_t> (inInstrument - 1)] = false;
    if (std::find (mHandedSlots.begin(), mHandedSlots.end(), inInstrument - 1) == mHandedSlots.end())
        mHandedSlots.push_back (inInstrument - 1);
    // The records that go are the ones a restore of the project would send.
    if (mCollaborators.prepareProgramForEngine)
        mCollaborators.prepareProgramForEngine (inInstrument);
    const bool sent = SendProgramModules (inInstrument);
    if (VekPresetLoader* loader = HandOverLoader())
        loader->InstrumentLoaded();
    return sent;
}

bool VekUIEventManager::SendNextInstrument()
{
    int track = -1;
    for (int t = 0; t < 16 && track < 0; ++t)
        if (mTrackAcknowledged[static_cast<size_t> (t)])
            track = t;
    if (track < 0)
        return false;
    if (VekPresetLoader* loader = HandOverLoader(); loader != nullptr && mCollaborators.chunkManager != nullptr)
        loader->AddExpectedSamples (static_cast<int> (mCollaborators.chunkManager->GetSamplePaths (track).size()));
    SendInstrument (track + 1);
    PostOrQueue (MakeShort (kKernelMessageType_PROGRAM_LOADED, (track + 1) | 0x80, 0, 0));
    ReapplyTrackParameters (track);
    return true;
}

void VekUIEventManager::SendWholeProject()
{
    // Everything goes through the outbox in order; nothing waits on the
    // message thread.
    if (VekPresetLoader* loader = HandOverLoader(); loader != nullptr && mCollaborators.chunkManager != nullptr)
    {
        int samples = 0;
        for (int t = 0; t < 16; ++t)
            samples += static_cast<int> (mCollaborators.chunkManager->GetSamplePaths (t).size());
        loader->AddExpectedSamples (samples);
    }
    SendProjectModules();
    for (int i = 1; i <= 16; ++i)
    {
        SendInstrument (i);
        PostOrQueue (MakeShort (kKernelMessageType_PROGRAM_LOADED, i | 0x80, 0, 0));
        ReapplyTrackParameters (i - 1);
    }
    PostOrQueue (MakeShort (kKernelMessageType_PROGRAM_LOADED, 0x80, 0, 0));
    QueueCallback ([this] {
        if (ParameterDisplay* display = mCollaborators.parameterDisplay)
            for (int id = 0; id < kChunkParameterCount; ++id)
            {
                float shown = 0.0f;
                ParameterUnitCode unit = 13;
                if (display->GetDisplayValue (id, mMirror.Get (id), shown, unit))
                    display->StoreValue (id, shown, unit);
            }
    });
    FinishHandOver (1);
}

void VekUIEventManager::ReapplyTrackParameters (int inTrack)
{
    // Each value goes after the program's records, in order (flag bit 4).
    for (int base : kReappliedTrackIds)
    {
        const int id = base + inTrack;
        const float value = mMirror.Get (id);
        KernelMessage message;
        message.Clear();
        message.words[0] = 8;
        message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_SET_PARAMETER, id & 0xFF, id >> 8, 16));
        std::memcpy (&message.words[2], &value, sizeof (float));
        PostOrQueue (message);
    }
}

} // namespace CORVANE_ZELKO_NUVO

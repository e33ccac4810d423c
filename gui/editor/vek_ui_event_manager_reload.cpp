// The command layer's reload hand-over: the steps that make the engine take
// loaded programs, the kit and the whole project over.

#include "gui/editor/vek_ui_event_manager.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_ui_event_manager_detail.h"

#include "engine/program/block_header.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "core/kernel_message.h"
#include "kernel/parameter_display.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

using namespace ui_event_detail;

namespace {

// The per-track ids a reload puts back: strip, sends, filter and the
// instrument's own values, each plus the track.
constexpr int kReappliedTrackIds[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };

} // namespace

// ---------------------------------------------------------------- reload hand-over

bool VekUIEventManager::BeginProjectLoad()
{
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
    if (! IsTrack (inTrack) || mBusy > 0)
        return false;
    mBusy = 1;
    ArmRequest (PendingRequest { 2, -1, -1, inTrack, 0 });
    RunPendingStep();
    return true;
}

bool VekUIEventManager::ReloadKit()
{
    if (mBusy > 0)
        return false;
    mBusy = 1;
    ArmRequest (PendingRequest { 1, -1, -1, -1, 0 });
    RunPendingStep();
    return true;
}

bool VekUIEventManager::LoadDefaultProgram (int inTrack, int inProgramKind)
{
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
    mAllTracksIdle = (inRunningMask & 0xFFFF) == 0xFFFF;
}

void VekUIEventManager::FinishHandOver (int inStep)
{
    mPendingStep = 0;
    QueueCallback ([this, inStep] {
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
        mBusy = 0;
        if (mOnHandOverFinished)
            mOnHandOverFinished (inStep);
    });
}

bool VekUIEventManager::SendInstrument (int inInstrument)
{
    if (! IsInstrument (inInstrument))
        return false;
    mTrackAcknowledged[static_cast<size_t> (inInstrument - 1)] = false;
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

#include "gui/editor/vek_ui_event_manager.h"
#include "platform/dialogs/dialog_service.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_undo_actions.h"

#include "engine/program/block_header.h"
#include "engine/program/block_map.h"
#include "engine/program/connection.h"
#include "engine/program/effect_catalogue.h"
#include "engine/program/module_type_registry.h"
#include "kernel/audio_kernel_proxy.h"
#include "kernel/kernel_message.h"
#include "kernel/module_instance.h"
#include "kernel/parameter_display.h"
#include "kernel/stream_server.h"
#include "kernel/services/kernel_undo_actions.h"
#include "kernel/services/sample_copy_question.h"
#include "kernel/services/vek_parameter_handler.h"
#include "kernel/services/zu_gui_interface.h"
#include "kernel/services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "store/default_programs.h"
#include "store/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"

#include <algorithm>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kKernelCommand_ABORT_SAMPLE_LOAD = 13;
constexpr int kKernelCommand_LOADED_NOTICE = 17;
constexpr int kKernelCommand_PAD_PRESS = 31;
constexpr int kKernelCommand_PAD_RELEASE = 32;
constexpr int kKernelCommand_CONTROLLER_CHECK = 33;
constexpr int kKernelCommand_GROUP_RESEND = 44;
constexpr int kLongCommand_DISPLAY_TEXT = 3;
constexpr int kLongCommand_SETTLE_CHECK = 36;
constexpr int kMaxStatusTextBytes = 252;
constexpr int kDefaultConnectionAmount = 16256;
constexpr float kRawToNormalised = 1.0f / 16256.0f;
constexpr int kFirstProjectEffectBlock = 1164;
// Each instrument slot's generator kind (3096 + slot), which loads set beside the chunk's values.
constexpr int kFirstGeneratorKindParameter = 3096;

// The per-track ids a reload puts back: strip, sends, filter and the
// instrument's own values, each plus the track.
constexpr int kReappliedTrackIds[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };

bool IsTrack (int inTrack) { return inTrack >= 0 && inTrack < 16; }
bool IsInstrument (int inInstrument) { return inInstrument >= 1 && inInstrument <= 16; }

KernelMessage MakeShort (int inType, int inA1, int inA2, int inA3)
{
    KernelMessage message;
    message.Clear();
    message.words[0] = 4;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (inType, inA1, inA2, inA3));
    return message;
}

bool IsMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

// The effect type values name the kind the effect records keep in the high
// byte of word 11 (offset by 22); the value itself is not that word, and
// writing it there would turn the effect into another kind on the next load.
// The kind changes with the effect's record, not through this word.
bool IsEffectKindWord (int inBlock, int inIndex)
{
    return inIndex == 11
           && ((inBlock >= 1164 && inBlock <= 1167) || inBlock == kFirstInsertSlotBlock || inBlock == kSecondInsertSlotBlock);
}

// Runs the block type's setter on a scratch copy of the live record (the live
// record changes only through the fields the setter reports), then stores
// the raw value as the stored word and the fields into the live record.
// inProgram null: the project's own block.
bool StoreBlockParameter (VekProjectPreset& ioProject, VekProgramPreset* ioProgram, int inBlock, int inIndex, int inRaw,
                          int32_t (&outIds)[4], int32_t (&outValues)[4], KernelGlobals* inGlobals)
{
    for (int k = 0; k < 4; ++k)
        outIds[k] = 0, outValues[k] = 0;
    const int type = GetModuleBlockType (inBlock);
    void* live = ioProgram != nullptr ? static_cast<void*> (ioProgram->GetLiveBlock (inBlock))
                                      : static_cast<void*> (ioProject.GetRecords().GetLiveBlock (inBlock));
    if (live != nullptr)
    {
        uint8_t scratch[1024] = {};
        const int bytes = std::clamp (GetModuleRecordSize (type), 0, static_cast<int> (sizeof (scratch)));
        std::memcpy (scratch, live, static_cast<size_t> (bytes));
        float display = 0.0f;
        ParameterUnitCode unit = 0;
        RunModuleParameterSetter (type, inRaw, inIndex, &display, &unit, outIds, outValues, scratch, inGlobals);
    }
    int ids[4] = { outIds[0], outIds[1], outIds[2], outIds[3] };
    int32_t values[4] = { outValues[0], outValues[1], outValues[2], outValues[3] };
    return ioProgram != nullptr ? ioProgram->SetProgramBlockParameter (inBlock, inIndex, inRaw, ids, values)
                                : ioProject.GetRecords().SetProjectBlockParameter (inBlock, inIndex, inRaw, ids, values);
}

constexpr int kCurrentInstrumentParameter = 3116;
constexpr int kSampleLayerParameter = 3867;
constexpr int kSamplePlayerKind = 3;
// Stored records (8-byte header first): a Sample's streaming id in words 4
// and 5; a SampleZone's 35 velocity splits from byte 16 and its 36 layer
// entries (sample index, -1 empty) from word 26.
constexpr int kSampleObjectWord = 4;
constexpr int kZoneFirstLayerWord = 26;
constexpr int kZoneLayerCount = 36;
constexpr int kNoSampleObjectId = 0xFFFF;

// A stored long-form record marked in use, or null.
uint8_t* StoredRecordInUse (VekProgramPreset& ioProgram, int inBlockId)
{
    uint8_t* const block = ioProgram.GetStoredBlock (inBlockId);
    if (block == nullptr || BlockHeader::GetForm (block) != 2)
        return nullptr;
    uint16_t word1 = 0;
    std::memcpy (&word1, block + 2, 2);
    WriteRecordWord16 (block, 1, word1 | BlockHeader::kInUseMark);
    return block;
}

constexpr int kBrowserTabParameter = 3801;
constexpr int kBrowserOpenParameter = 3805;
constexpr int kBrowserOpenMs = 10;

// One audio format manager for every command layer of the process, made on
// first use and deleted with the last layer that uses it.
std::shared_ptr<juce::AudioFormatManager> AcquireAudioFormats()
{
    static std::mutex lock;
    static std::weak_ptr<juce::AudioFormatManager> shared;
    const std::lock_guard<std::mutex> guard (lock);
    auto formats = shared.lock();
    if (formats == nullptr)
    {
        formats = std::make_shared<juce::AudioFormatManager>();
        shared = formats;
    }
    formats->clearFormats();
    formats->registerFormat (new juce::WavAudioFormat(), true);
    formats->registerFormat (new juce::AiffAudioFormat(), false);
    return formats;
}

} // namespace

class VekUIEventManager::WheelHost : public WheelBrowserHost
{
public:
    explicit WheelHost (VekUIEventManager& inOwner) : mOwner (inOwner) {}
    WheelBrowserWindow* GetBrowserWindow (bool inOpenRequest) override { return mOwner.GetBrowserWindow (inOpenRequest); }
    float GetParameter (int inParameterId) override { return mOwner.GetParameter (inParameterId); }
    // Sent with the controller lights, the item follow-up and an undo point,
    // as a GUI change.
    void SetParameter (int inParameterId, float inValue) override
    {
        mOwner.SetParameter (inParameterId, inValue, true, true, true, false, true, false, true);
    }

private:
    VekUIEventManager& mOwner;
};

// The streaming service's notices on their way to the running worker.
struct VekUIEventManager::SampleLoadReports : StreamingService::Listener
{
    void SampleObjectLoaded (int) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (target != nullptr)
            target->SampleLoaded();
    }
    void SampleObjectSwapped (int) override {}
    void SampleObjectReleased (int) override {}

    std::mutex mutex;
    SampleLoaderListener* target = nullptr;
};

VekUIEventManager::VekUIEventManager (const Collaborators& inCollaborators)
    : mCollaborators (inCollaborators),
      mFunnelMarks (new std::atomic<uint8_t>[static_cast<size_t> (kNumParameterIds)]),
      mSampleLoadReports (std::make_unique<SampleLoadReports>()),
      mAlive (std::make_shared<VekUIEventManager*> (this))
{
    mOwnSampleObjects.fill (-1);
    for (int id = 0; id < kNumParameterIds; ++id)
        mFunnelMarks[static_cast<size_t> (id)].store (0, std::memory_order_relaxed);
    mSampleFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName();
    if (mCollaborators.filterManager0 != nullptr)
        mCollaborators.filterManager0->AddListener (this);
    if (mCollaborators.parameterHandler != nullptr)
        mCollaborators.parameterHandler->SetPresetFilterManager (mCollaborators.filterManager0);
    mWheelHost = std::make_unique<WheelHost> (*this);
    mWheelHandler = std::make_unique<VekWheelHandler> (mWheelHost.get(), mCollaborators.midiManager);
    mAudioFormats = AcquireAudioFormats();
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        startTimer (kTimer_FUNNEL, kFunnelPollMs);
        // The host's resume brings the short poll back before the first block.
        if (mCollaborators.proxy != nullptr)
            mFunnelWatched = mCollaborators.proxy->GetRenderWatch().AddWaker (&VekUIEventManager::ResumeFunnelPoll, this);
    }
}

void VekUIEventManager::ResumeFunnelPoll (void* inManager)
{
    auto& manager = *static_cast<VekUIEventManager*> (inManager);
    if (manager.getTimerInterval (kTimer_FUNNEL) != kFunnelPollMs)
        manager.startTimer (kTimer_FUNNEL, kFunnelPollMs);
}

VekUIEventManager::~VekUIEventManager()
{
    if (mFunnelWatched)
        mCollaborators.proxy->GetRenderWatch().RemoveWaker (&VekUIEventManager::ResumeFunnelPoll, this);
    CloseBrowserWindow();
    mAudioFormats.reset();
    if (mCollaborators.filterManager0 != nullptr)
        mCollaborators.filterManager0->RemoveListener (this);
    StopLoader();
    StopAudioExporter();
    mWheelHandler.reset();
    mWheelHost.reset();
    for (int track = 0; track < 16; ++track)
        for (int layer = 0; layer < kSampleLayers; ++layer)
            ReleaseOwnSampleObject (track, layer);
    *mAlive = nullptr;
    stopTimer (kTimer_FUNNEL);
    stopTimer (kTimer_BROWSER);
    stopTimer (kTimer_OUTBOX);
    stopTimer (kTimer_PENDING_STEP);
    stopTimer (kTimer_PAD_NOTE_OFF);
}

// ---------------------------------------------------------------- parameters

float VekUIEventManager::GetParameter (int inId)
{
    return mMirror.Get (inId);
}

juce::String& VekUIEventManager::GetParameterName (juce::String& outName, int inId)
{
    outName = GetParameterName (inId);
    return outName;
}

bool VekUIEventManager::SetParameter (int inId, float inValue, bool inSend, bool inFlag0, bool inFromGui, bool inFlag1,
                                      bool inFlag3, bool inFlag2, bool inFlag4)
{
    KernelParameterFlags flags;
    flags.flag0 = inFlag0;
    flags.flag1 = inFlag1;
    flags.flag2 = inFlag2;
    flags.flag3 = inFlag3;
    flags.flag4 = inFlag4;
    return SetParameter (inId, inValue, inSend, flags, inFromGui);
}

juce::String VekUIEventManager::GetParameterName (int inId)
{
    if (mCollaborators.parameterDisplay != nullptr)
        return mCollaborators.parameterDisplay->GetParameterName (inId);
    return {};
}

void VekUIEventManager::SetParameter (int inId, float inValue, bool inPostToKernel, bool inFromGui)
{
    if (! inPostToKernel && ! inFromGui)
    {
        // The funnel: any thread, the audio thread included. Only atomics
        // here; the message thread brings the display and the image along.
        if (! mMirror.Set (inId, inValue))
            return;
        mFunnelMarks[static_cast<size_t> (inId)].store (1, std::memory_order_release);
        mFunnelPending.store (true, std::memory_order_release);
        return;
    }
    KernelParameterFlags flags;
    flags.flag1 = true;
    SetParameter (inId, inValue, inPostToKernel, flags, true);
}

bool VekUIEventManager::SetParameter (int inId, float inValue, bool inSend, const KernelParameterFlags& inFlags,
                                      bool inFromGui)
{
    if (inFromGui || ! inSend)
    {
        if (mMirror.Set (inId, inValue))
            StoreInImage (inId, inValue, true, ! inSend);
        // Wheel and encoder browsing follows the GUI's own edits too.
        if (inFromGui && mWheelHandler != nullptr)
            mWheelHandler->OnWheelParameter (inId, inValue);
    }
    if (! inSend)
        return true;
    if (mCollaborators.proxy == nullptr || inId < 0 || inId > 0xFFFF)
        return false;
    return mCollaborators.proxy->PostSetParameter (inId, inValue, inFlags.flag0, inFlags.flag1, inFlags.flag2,
                                                   inFlags.flag3, inFlags.flag4);
}

void VekUIEventManager::ApplyFunnelChanges()
{
    if (! mFunnelPending.exchange (false, std::memory_order_acquire))
        return;
    for (int id = 0; id < kNumParameterIds; ++id)
        if (mFunnelMarks[static_cast<size_t> (id)].exchange (0, std::memory_order_acquire) != 0)
            StoreInImage (id, mMirror.Get (id), false, true); // the kernel stored the display when it applied it
}

void VekUIEventManager::BringProjectRecordsToValues (const float* inValues)
{
    ParameterDisplay* const display = mCollaborators.parameterDisplay;
    if (inValues == nullptr || display == nullptr || mCollaborators.chunkManager == nullptr)
        return;
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    VekProjectPreset& project = mCollaborators.chunkManager->GetProject();
    for (int id = 0; id < kNumParameterIds; ++id)
    {
        const float value = inValues[id];
        if (! std::isfinite (value))
            continue;
        EngineTarget targets[kEngineTargetCount];
        int displayIndex = -1;
        float shown = value;
        ParameterUnitCode unit = 13;
        display->ResolveTargetsOnly (id, value, targets, displayIndex, shown, unit);
        for (int i = 0; i < kEngineTargetCount && IsEngineTargetUsable (targets[i]); ++i)
        {
            const EngineTarget& target = targets[i];
            // What an effect's values mean depends on its kind, which its
            // record brings: those records are compared as stored.
            if (target.mKind != kEngineTargetKind_RECORD || target.mProgram != 0
                || (target.mBlock >= 1164 && target.mBlock <= 1167))
                continue;
            int32_t ids[4] = {}, fields[4] = {};
            StoreBlockParameter (project, nullptr, target.mBlock, target.mIndex, target.mRaw, ids, fields,
                                 mCollaborators.engineContext);
        }
    }
}

void VekUIEventManager::StoreInImage (int inId, float inValue, bool inUpdateDisplay, bool inProjectValue)
{
    if (! std::isfinite (inValue))
        return;
    // A value on its way to the kernel reaches the project's values through
    // the funnel when the kernel applies it: the funnel still sees the value
    // it replaces, so the edit becomes an undo step.
    if (inProjectValue && mCollaborators.chunkManager != nullptr)
        if (VekParameterHandler* handler = mCollaborators.chunkManager->GetParameterHandler())
            handler->SetParameterValue (inId, inValue);

    ParameterDisplay* const display = mCollaborators.parameterDisplay;
    if (display == nullptr || mCollaborators.chunkManager == nullptr)
        return;

    EngineTarget targets[kEngineTargetCount];
    int displayIndex = -1;
    float shown = inValue;
    ParameterUnitCode unit = 13;
    display->ResolveTargetsOnly (inId, inValue, targets, displayIndex, shown, unit);

    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    VekProjectPreset& project = mCollaborators.chunkManager->GetProject();
    for (int i = 0; i < kEngineTargetCount && IsEngineTargetUsable (targets[i]); ++i)
    {
        const EngineTarget& target = targets[i];
        const int program = target.mProgram;
        if (target.mKind == kEngineTargetKind_RECORD && ! IsEffectKindWord (target.mBlock, target.mIndex))
        {
            int32_t ids[4] = {}, values[4] = {};
            if (program == 0)
            {
                if (project.GetRecords().GetProjectBlockWord (target.mBlock, target.mIndex) != static_cast<int16_t> (target.mRaw))
                    StoreBlockParameter (project, nullptr, target.mBlock, target.mIndex, target.mRaw, ids, values,
                                         mCollaborators.engineContext);
            }
            else if (IsInstrument (program) && mCollaborators.programs != nullptr)
            {
                // A slot that still holds its default program stays default:
                // the instance plays its own voice there, and the project's
                // values (which the chunk carries) bring the value back.
                if (mCollaborators.programs->IsDefaultProgram (program))
                    continue;
                VekProgramPreset* current = mCollaborators.programs->GetProgram (program);
                int16_t before = 0;
                if (current != nullptr && current->GetStoredWord (target.mBlock, target.mIndex, &before)
                    && before == static_cast<int16_t> (target.mRaw))
                    continue;
                StoreBlockParameter (project, mCollaborators.programs->EditProgram (program), target.mBlock, target.mIndex,
                                     target.mRaw, ids, values, mCollaborators.engineContext);
            }
        }
        else if (target.mKind == kEngineTargetKind_CONNECTION && IsInstrument (program) && mCollaborators.programs != nullptr)
        {
            const uint32_t key = Connection::MakeKey (target.mBlock, target.mIndex, 0, target.mExtra1, target.mExtra2);
            VekProgramPreset* current = mCollaborators.programs->GetProgram (program);
            if (current == nullptr || mCollaborators.programs->IsDefaultProgram (program))
                continue;
            const Connection* found = current->GetConnectionManager().FindByKey (key);
            if (found == nullptr || found->GetAmount() == static_cast<int16_t> (target.mRaw))
                continue;
            VekProgramPreset* edited = mCollaborators.programs->EditProgram (program);
            ConnectionManager& connections = edited->GetConnectionManager();
            connections.SetAmountAt (connections.IndexOfKey (key), target.mRaw);
        }
        // Typed-field targets have no stored place of their own.
    }
    if (! inUpdateDisplay)
        return;
    if (displayIndex < 0)
        display->StoreValue (inId, shown, unit);
    else
    {
        float value = shown;
        ParameterUnitCode u = unit;
        if (display->GetDisplayValue (inId, inValue, value, u))
            display->StoreValue (inId, value, u);
    }
}

// ---------------------------------------------------------------- ring posts

bool VekUIEventManager::PostOrQueue (const KernelMessage& inMessage)
{
    if (mOutbox.empty() && mCollaborators.proxy != nullptr && mCollaborators.proxy->PostToKernelRaw (inMessage))
        return true;
    if (mCollaborators.proxy == nullptr)
        return false;
    OutboxEntry entry;
    entry.kind = OutboxEntry::kRaw;
    entry.words.assign (inMessage.words, inMessage.words + KernelMessage::kWordCount);
    mOutbox.push_back (std::move (entry));
    startTimer (kTimer_OUTBOX, kOutboxRetryMs);
    return true;
}

bool VekUIEventManager::PostRecordOrQueue (int inProg, int inLevel, int inType, int inInstance, const void* inBytes,
                                           int inCount, bool inCopyOnly)
{
    AudioKernelProxy* const proxy = mCollaborators.proxy;
    if (proxy == nullptr || inCount < 0 || inCount > AudioKernelProxy::kMaxModuleRecordBytes || (inCount & 1) != 0)
        return false;
    if (mOutbox.empty() && proxy->PostModuleRecord (inProg, inLevel, inType, inInstance, inBytes, inCount, inCopyOnly))
        return true;
    // Refused for another reason than a full ring: nothing to wait for.
    const int parts = (inCount / 2 + 127) / 128;
    if (parts > AudioKernelProxy::kGuiToKernelSlots)
        return false;
    OutboxEntry entry;
    entry.kind = OutboxEntry::kRecord;
    entry.bytes.assign (static_cast<const uint8_t*> (inBytes), static_cast<const uint8_t*> (inBytes) + inCount);
    entry.prog = inProg;
    entry.level = inLevel;
    entry.type = inType;
    entry.instance = inInstance;
    entry.copyOnly = inCopyOnly;
    mOutbox.push_back (std::move (entry));
    startTimer (kTimer_OUTBOX, kOutboxRetryMs);
    return true;
}

void VekUIEventManager::QueueCallback (std::function<void()> inCallback)
{
    if (mOutbox.empty())
    {
        inCallback();
        return;
    }
    OutboxEntry entry;
    entry.kind = OutboxEntry::kCallback;
    entry.callback = std::move (inCallback);
    mOutbox.push_back (std::move (entry));
}

void VekUIEventManager::FlushOutbox()
{
    AudioKernelProxy* const proxy = mCollaborators.proxy;
    while (! mOutbox.empty() && proxy != nullptr)
    {
        OutboxEntry& entry = mOutbox.front();
        bool done = true;
        if (entry.kind == OutboxEntry::kRaw)
        {
            KernelMessage message;
            std::memcpy (message.words, entry.words.data(), sizeof (message.words));
            done = proxy->PostToKernelRaw (message);
        }
        else if (entry.kind == OutboxEntry::kRecord)
        {
            done = proxy->PostModuleRecord (entry.prog, entry.level, entry.type, entry.instance, entry.bytes.data(),
                                            static_cast<int> (entry.bytes.size()), entry.copyOnly);
        }
        if (! done)
        {
            startTimer (kTimer_OUTBOX, kOutboxRetryMs); // the kernel drains the ring every block
            return;
        }
        auto callback = std::move (entry.callback);
        mOutbox.pop_front();
        if (callback)
            callback();
    }
    stopTimer (kTimer_OUTBOX);
}

bool VekUIEventManager::PostShortCommand (int inSubCode, int inA2, int inA3)
{
    if (mCollaborators.proxy == nullptr)
        return false;
    return mCollaborators.proxy->PostToKernelRaw (MakeShort (kKernelMessageType_KERNEL_COMMAND, inSubCode, inA2, inA3));
}

void VekUIEventManager::timerCallback (int inTimerId)
{
    switch (inTimerId)
    {
        case kTimer_FUNNEL:
        {
            // While the host has suspended rendering, quiet parameters
            // stretch the poll up to its cap, so that an idle instance does
            // not wake the timer thread fifty times a second; a change or
            // the resume brings the short period back. While the host may
            // render, the kernel's own values (the step, the play state)
            // must show within the short period.
            const bool changed = mFunnelPending.load (std::memory_order_acquire);
            ApplyFunnelChanges();
            const bool hostSuspended = mFunnelWatched && mCollaborators.proxy->GetRenderWatch().IsHostSuspended();
            const int interval = changed || ! hostSuspended ? kFunnelPollMs
                                                            : std::min (kFunnelIdlePollCapMs, getTimerInterval (kTimer_FUNNEL) * 2);
            if (interval != getTimerInterval (kTimer_FUNNEL))
                startTimer (kTimer_FUNNEL, interval);
            break;
        }
        case kTimer_OUTBOX:
            stopTimer (kTimer_OUTBOX);
            FlushOutbox();
            break;
        case kTimer_PENDING_STEP:
            stopTimer (kTimer_PENDING_STEP);
            RunPendingStep();
            break;
        case kTimer_PAD_NOTE_OFF:
            stopTimer (kTimer_PAD_NOTE_OFF);
            if (IsTrack (mPadNoteOffTrack) && mCollaborators.proxy != nullptr)
                mCollaborators.proxy->PostGuiMidiMessage (128, 60 + mPadNoteOffTrack, mPadNoteOffVelocity);
            mPadNoteOffTrack = -1;
            break;
        case kTimer_QUEUED_RELOAD:
            stopTimer (kTimer_QUEUED_RELOAD);
            RunQueuedReloads();
            break;
        case kTimer_BROWSER:
            stopTimer (kTimer_BROWSER);
            // A load that makes another preset current must land first.
            if (mPresetChangePending)
                startTimer (kTimer_BROWSER, kBrowserOpenMs);
            else
                OpenBrowser (0, static_cast<int> (GetParameter (kBrowserTabParameter)));
            break;
        case kTimer_PREVIEW_RELEASE:
            stopTimer (kTimer_PREVIEW_RELEASE);
            ReleasePad (mPreviewReleaseTrack >= 0 ? mPreviewReleaseTrack : juce::roundToInt (GetParameter (3116) * 15.0f), 0);
            mPreviewReleaseTrack = -1;
            break;
        default:
            stopTimer (inTimerId);
            break;
    }
}

// ---------------------------------------------------------------- status text

void VekUIEventManager::ShowStatusText (const juce::String& inText)
{
    ShowStatusText (inText, true, false, 0, 0);
}

bool VekUIEventManager::ShowStatusText (const juce::String& inText, bool inWake, bool inRefresh, int inDisplayA,
                                        int inDisplayB)
{
    {
        const juce::ScopedLock sl (mStatusLock);
        mLastStatusText = inText;
    }
    if (mCollaborators.proxy == nullptr)
        return false;
    // One byte per character (the controller display's character set).
    const int length = std::min (inText.length(), kMaxStatusTextBytes);
    const int padded = (length + 3) & ~3;
    KernelMessage message;
    message.Clear();
    const int total = 8 + padded;
    message.words[0] = total;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND_LONG,
                                                                      kLongCommand_DISPLAY_TEXT, total & 0xFF, total >> 8));
    message.words[2] = static_cast<int32_t> ((inWake ? 1u : 0u) | (inRefresh ? 1u : 0u) << 8
                                             | (static_cast<uint32_t> (inDisplayA) & 0xFFu) << 16
                                             | (static_cast<uint32_t> (inDisplayB) & 0xFFu) << 24);
    auto* bytes = reinterpret_cast<uint8_t*> (&message.words[3]);
    for (int i = 0; i < length; ++i)
    {
        const juce::juce_wchar c = inText[i];
        bytes[i] = static_cast<uint8_t> (c < 256 ? c : '?');
    }
    return PostOrQueue (message);
}

juce::String VekUIEventManager::GetLastStatusText() const
{
    const juce::ScopedLock sl (mStatusLock);
    return mLastStatusText;
}

// ---------------------------------------------------------------- pads

namespace {
int PadVelocity (const ParameterMirror& inMirror)
{
    if (inMirror.Get (3025) == 0.0f)
        return 64;
    const float v = inMirror.Get (3026) * 127.0f;
    return std::isfinite (v) ? std::clamp (static_cast<int> (v), 1, 127) : 64;
}
} // namespace

bool VekUIEventManager::PadNoteOn (int inTrack)
{
    if (! IsTrack (inTrack) || mCollaborators.proxy == nullptr)
        return false;
    return mCollaborators.proxy->PostGuiMidiMessage (144, 60 + inTrack, PadVelocity (mMirror));
}

bool VekUIEventManager::PlayPadNote (int inTrack)
{
    // The note off follows 10 ms later from a timer: the message thread never sleeps.
    if (! PadNoteOn (inTrack))
        return false;
    if (IsTrack (mPadNoteOffTrack) && mCollaborators.proxy != nullptr)
        mCollaborators.proxy->PostGuiMidiMessage (128, 60 + mPadNoteOffTrack, mPadNoteOffVelocity);
    mPadNoteOffTrack = inTrack;
    mPadNoteOffVelocity = PadVelocity (mMirror);
    startTimer (kTimer_PAD_NOTE_OFF, kPadNoteMs);
    return true;
}

bool VekUIEventManager::PressPad (int inTrack, int inVelocity)
{
    if (! IsTrack (inTrack))
        return false;
    return PostShortCommand (kKernelCommand_PAD_PRESS, 60 + inTrack, std::clamp (inVelocity, 0, 127));
}

bool VekUIEventManager::ReleasePad (int inTrack, int inVelocity)
{
    if (! IsTrack (inTrack))
        return false;
    return PostShortCommand (kKernelCommand_PAD_RELEASE, 60 + inTrack, std::clamp (inVelocity, 0, 127));
}

bool VekUIEventManager::SendPadPressure (int inTrack, int inValue)
{
    if (! IsTrack (inTrack) || mCollaborators.proxy == nullptr)
        return false;
    return mCollaborators.proxy->PostGuiMidiMessage (160, 60 + inTrack, std::clamp (inValue, 0, 127));
}

// ---------------------------------------------------------------- kernel commands

bool VekUIEventManager::SendKernelIndexedValue (int inId, float inValue)
{
    KernelMessage message;
    message.Clear();
    message.words[0] = 12;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND_LONG,
                                                                      kLongCommand_SETTLE_CHECK, 12, 0));
    message.words[2] = inId;
    std::memcpy (&message.words[3], &inValue, sizeof (float));
    return mCollaborators.proxy != nullptr && mCollaborators.proxy->PostToKernelRaw (message);
}

bool VekUIEventManager::SendPatternRefresh (int inTrack, int inGroup)
{
    return PostOrQueue (MakeShort (kKernelMessageType_KERNEL_COMMAND, kKernelCommand_GROUP_RESEND,
                                   std::clamp (inTrack, 0, 16), std::clamp (inGroup, 0, 39)));
}

bool VekUIEventManager::RequestControllerCheck()
{
    return PostShortCommand (kKernelCommand_CONTROLLER_CHECK, 0, 0);
}

bool VekUIEventManager::PostLoadedNotice (int inKind)
{
    if (mCollaborators.proxy == nullptr || inKind < 1 || inKind > 6)
        return false;
    if (! IsMessageThread())
    {
        // One producer on the ring: the message thread posts it.
        std::weak_ptr<VekUIEventManager*> alive = mAlive;
        juce::MessageManager::callAsync ([alive, inKind] {
            if (auto self = alive.lock())
                if (*self != nullptr)
                    (*self)->PostLoadedNotice (inKind);
        });
        return true;
    }
    return PostOrQueue (MakeShort (kKernelMessageType_KERNEL_COMMAND, kKernelCommand_LOADED_NOTICE, inKind, 0));
}

// ---------------------------------------------------------------- module graph

VekProgramPreset* VekUIEventManager::GetProgramPreset (int inInstrument) const
{
    return mCollaborators.programs != nullptr && IsInstrument (inInstrument) ? mCollaborators.programs->GetProgram (inInstrument)
                                                                              : nullptr;
}

bool VekUIEventManager::PostRecordOfBlock (VekProgramPreset& ioProgram, int inInstrument, int inBlock)
{
    const int type = GetModuleBlockType (inBlock);
    const int level = GetModuleBlockLevel (inBlock);
    const int first = GetModuleBlockId (level, type, 0);
    const int instance = inBlock - first;
    const int bytes = GetModuleRecordSize (type) & ~1;
    if (bytes <= 0 || first < 0 || instance < 0 || instance > 255)
        return false;
    if (! ioProgram.BuildLiveRecord (inBlock, mCollaborators.engineContext))
        return false;
    const uint8_t* live = ioProgram.GetLiveBlock (inBlock);
    return live != nullptr && PostRecordOrQueue (inInstrument, level, type, instance, live, bytes, false);
}

bool VekUIEventManager::ResendModule (int inInstrument, int inBlock)
{
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr)
        return false;
    VekProgramPreset* program = mCollaborators.programs->GetProgram (inInstrument);
    return program != nullptr && PostRecordOfBlock (*program, inInstrument, inBlock);
}

bool VekUIEventManager::AddModuleNode (int inInstrument, int inBlock, int inVariant, int inX, int inY)
{
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr || ! IsValidModuleBlockId (inBlock)
        || inBlock > kLastProgramBlock)
        return false;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    const int x = inX == 0xFFFF ? -1 : inX;
    const int y = inY == 0xFFFF ? -1 : inY;
    // A refused node (20 held) is not sent: the engine plays what the stored graph holds.
    if (program == nullptr || program->AddModuleNode (inBlock, inVariant, x, y) != 0)
        return false;
    return PostRecordOfBlock (*program, inInstrument, inBlock);
}

bool VekUIEventManager::RemoveModuleNode (int inInstrument, int inBlock, int)
{
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr || mCollaborators.proxy == nullptr)
        return false;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    if (program == nullptr || program->RemoveModuleNode (inBlock) != 0)
        return false;
    const int type = GetModuleBlockType (inBlock);
    const int level = GetModuleBlockLevel (inBlock);
    const int instance = inBlock - GetModuleBlockId (level, type, 0);
    return mCollaborators.proxy->PostRemoveModuleNode (inInstrument, type, instance, level);
}

int VekUIEventManager::AddConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock,
                                      int inDestinationPin)
{
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr)
        return -1;
    const int destinationType = GetModuleBlockType (inDestinationBlock);
    const bool quarter = (destinationType == kModuleTypeId_FILTER && inDestinationPin == 1)
                      || (destinationType == kModuleTypeId_STEREO_FILTER && inDestinationPin == 2);
    const int amount = quarter ? kDefaultConnectionAmount / 4 : kDefaultConnectionAmount;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    if (program == nullptr)
        return -1;
    const int index = program->AddConnection (inSourceBlock, inSourcePin, inDestinationBlock, inDestinationPin, amount, 0, 0);
    // A refused add posts nothing: the kernel would install a connection at
    // an index the list does not have.
    if (index < 0 || index >= kMaxConnections)
        return index < 0 ? index : -1;
    uint16_t fields[8] = {};
    program->GetConnectionManager().GetConnections()[index].UnpackToFields (fields, 0);
    if (mCollaborators.proxy != nullptr)
        mCollaborators.proxy->PostAddConnection (inInstrument, index, fields);
    return index;
}

bool VekUIEventManager::RemoveConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock,
                                          int inDestinationPin)
{
    if (! IsInstrument (inInstrument) || mCollaborators.programs == nullptr || mCollaborators.proxy == nullptr)
        return false;
    VekProgramPreset* program = mCollaborators.programs->EditProgram (inInstrument);
    if (program == nullptr)
        return false;
    const int index = program->RemoveConnection (inSourceBlock, inSourcePin, inDestinationBlock, inDestinationPin);
    if (index < 0 || index >= kMaxConnections)
        return false;
    return mCollaborators.proxy->PostRemoveConnection (inInstrument, index);
}

namespace {
constexpr int kKeyboardGatePin = 5;
constexpr int kEnvelopeTriggerPin = 5;
constexpr int kFirstEnvelopeBlock = 14;
constexpr int kLastEnvelopeBlock = 19;
constexpr int kLastVcaBlock = kFirstVcaBlock + 1;
} // namespace

int VekUIEventManager::FindAmplitudeEnvelope (int inInstrument) const
{
    const VekProgramPreset* program = GetProgramPreset (inInstrument);
    if (program == nullptr)
        return -1;
    const ConnectionManager& list = program->GetConnectionManager();
    for (int envelope = kFirstEnvelopeBlock; envelope <= kLastEnvelopeBlock; ++envelope)
        for (int i = 0; i < list.GetConnectionCount(); ++i)
        {
            const Connection& c = list.GetConnections()[i];
            if (c.GetSourceBlock() == envelope && c.GetDestinationBlock() >= kFirstVcaBlock
                && c.GetDestinationBlock() <= kLastVcaBlock && c.GetSourcePinKind() == 0)
                return envelope;
        }
    return -1;
}

bool VekUIEventManager::AddKeyboardToEnvelopeLink (int inTrack)
{
    if (! IsTrack (inTrack))
        return false;
    const int envelope = FindAmplitudeEnvelope (inTrack + 1);
    return envelope >= 0 && AddConnection (inTrack + 1, kKeyboardBlock, kKeyboardGatePin, envelope, kEnvelopeTriggerPin) >= 0;
}

bool VekUIEventManager::RemoveKeyboardToEnvelopeLink (int inTrack)
{
    if (! IsTrack (inTrack))
        return false;
    const int envelope = FindAmplitudeEnvelope (inTrack + 1);
    const VekProgramPreset* program = GetProgramPreset (inTrack + 1);
    if (envelope < 0 || program == nullptr)
        return false;
    const ConnectionManager& list = program->GetConnectionManager();
    for (int i = 0; i < list.GetConnectionCount(); ++i)
    {
        const Connection& c = list.GetConnections()[i];
        if (c.GetSourceBlock() == kKeyboardBlock && c.GetDestinationBlock() == envelope && c.GetSourcePin() == kKeyboardGatePin)
            return RemoveConnection (inTrack + 1, kKeyboardBlock, kKeyboardGatePin, envelope, c.GetDestinationPin());
    }
    return false;
}

bool VekUIEventManager::EditConnection (int inInstrument, uint32_t inKey,
                                        const std::function<bool (ConnectionManager&, int)>& inEdit)
{
    VekProgramPreset* current = GetProgramPreset (inInstrument);
    if (current == nullptr || mCollaborators.proxy == nullptr || current->GetConnectionManager().IndexOfKey (inKey) < 0)
        return false;
    ConnectionManager& connections = mCollaborators.programs->EditProgram (inInstrument)->GetConnectionManager();
    return inEdit (connections, connections.IndexOfKey (inKey));
}

bool VekUIEventManager::SetConnectionAmount (int inInstrument, uint32_t inKey, int inRawAmount)
{
    return EditConnection (inInstrument, inKey, [&] (ConnectionManager& ioConnections, int inIndex) {
        ioConnections.SetAmountAt (inIndex, inRawAmount);
        return mCollaborators.proxy->PostSetConnectionAmount (inInstrument, inIndex, inRawAmount);
    });
}

bool VekUIEventManager::SetConnectionPolarity (int inInstrument, uint32_t inKey, int inPolarity)
{
    return EditConnection (inInstrument, inKey, [&] (ConnectionManager& ioConnections, int inIndex) {
        ioConnections.SetPolarityAt (inIndex, inPolarity & 3);
        return mCollaborators.proxy->PostSetConnectionPolarity (inInstrument, inIndex, inPolarity & 3);
    });
}

int VekUIEventManager::GetConnectionAmountRaw (int inInstrument, uint32_t inKey)
{
    VekProgramPreset* program = GetProgramPreset (inInstrument);
    const Connection* found = program != nullptr ? program->GetConnectionManager().FindByKey (inKey) : nullptr;
    return found != nullptr ? static_cast<uint16_t> (found->GetAmount()) : 0;
}

float VekUIEventManager::GetConnectionAmount (int inInstrument, uint32_t inKey)
{
    return static_cast<float> (GetConnectionAmountRaw (inInstrument, inKey)) * kRawToNormalised;
}

int VekUIEventManager::GetConnectionPolarity (int inInstrument, uint32_t inKey)
{
    VekProgramPreset* program = GetProgramPreset (inInstrument);
    const Connection* found = program != nullptr ? program->GetConnectionManager().FindByKey (inKey) : nullptr;
    return found != nullptr ? found->GetPolarity() : 0;
}

bool VekUIEventManager::SetModuleParameter (int inInstrument, int inBlock, int inParameterIndex, int inRawValue, bool inSend)
{
    if (mCollaborators.chunkManager == nullptr || inInstrument < 0 || inInstrument > 16 || ! IsValidModuleBlockId (inBlock))
        return false;
    // An effect's kind changes with its whole record (SetEffectKind), never as one word.
    if (IsEffectKindWord (inBlock, inParameterIndex))
        return false;
    int32_t ids[4] = {}, values[4] = {};
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        VekProgramPreset* program = nullptr;
        if (IsInstrument (inInstrument))
        {
            if (mCollaborators.programs == nullptr)
                return false;
            program = mCollaborators.programs->EditProgram (inInstrument);
        }
        if (! StoreBlockParameter (mCollaborators.chunkManager->GetProject(), program, inBlock, inParameterIndex, inRawValue,
                                   ids, values, mCollaborators.engineContext))
            return false;
    }
    if (! inSend)
        return true;
    if (mCollaborators.proxy == nullptr)
        return false;
    // Field ids end at the first 0.
    int32_t postedIds[4] = {};
    for (int k = 0; k < 4 && ids[k] > 0; ++k)
        postedIds[k] = ids[k];
    if (! IsInstrument (inInstrument) || inBlock > 255)
    {
        // Field messages name a block in one byte: the project's blocks and
        // the high program blocks go over as their whole live record.
        const int type = GetModuleBlockType (inBlock);
        const int level = GetModuleBlockLevel (inBlock);
        const int instance = inBlock - GetModuleBlockId (level, type, 0);
        const uint8_t* live = nullptr;
        {
            const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
            live = IsInstrument (inInstrument)
                       ? (mCollaborators.programs != nullptr && mCollaborators.programs->GetProgram (inInstrument) != nullptr
                              ? mCollaborators.programs->GetProgram (inInstrument)->GetLiveBlock (inBlock)
                              : nullptr)
                       : mCollaborators.chunkManager->GetProject().GetRecords().GetLiveBlock (inBlock);
        }
        return live != nullptr && instance >= 0 && instance <= 255
               && PostRecordOrQueue (inInstrument, level, type, instance, live, GetModuleRecordSize (type) & ~1, false);
    }
    if (inBlock == 20 || inBlock == 21)
        return mCollaborators.proxy->PostModuleFieldValues (inInstrument, 20, postedIds, values)
               && mCollaborators.proxy->PostModuleFieldValues (inInstrument, 21, postedIds, values);
    return mCollaborators.proxy->PostModuleFieldValues (inInstrument, inBlock, postedIds, values);
}

bool VekUIEventManager::SetEffectParameter (int inInstrument, int inSlot, int inParameterIndex, int inRawValue)
{
    // A program's two insert slots (blocks 49, 50); the project's four effect slots.
    if (IsInstrument (inInstrument) && inSlot >= 0 && inSlot <= 1)
        return SetModuleParameter (inInstrument, kFirstInsertSlotBlock + inSlot, inParameterIndex, inRawValue, true);
    if (inInstrument == 0 && inSlot >= 0 && inSlot <= 3)
        return SetModuleParameter (0, kFirstProjectEffectBlock + inSlot, inParameterIndex, inRawValue, true);
    return false;
}

bool VekUIEventManager::SendProgramModules (int inInstrument)
{
    VekProgramPreset* program = GetProgramPreset (inInstrument);
    if (program == nullptr)
        return false;
    bool all = true;
    for (int id = kFirstVoiceBlock; id <= kLastProgramBlock; ++id)
    {
        const uint8_t* stored = program->GetStoredBlock (id);
        const ModuleRecordLoader loader = GetModuleRecordLoader (GetModuleBlockType (id));
        if (stored == nullptr || loader == nullptr || loader == static_cast<ModuleRecordLoader> (&EmptySlotFunction))
            continue;
        const bool present = id <= kLastVoiceBlock ? BlockHeader::GetWord3 (stored) != -1 : BlockHeader::IsInUse (stored);
        if (present)
            all = PostRecordOfBlock (*program, inInstrument, id) && all;
    }
    // The connection list: the record's head, then the packed entries.
    const ConnectionManager& connections = program->GetConnectionManager();
    const int count = connections.GetConnectionCount();
    std::vector<uint8_t> record (kConnectionsRecordEntryOffset + sizeof (Connection) * static_cast<size_t> (count), 0);
    if (count > 0)
        std::memcpy (record.data() + kConnectionsRecordEntryOffset, connections.GetConnections(), sizeof (Connection) * static_cast<size_t> (count));
    return PostRecordOrQueue (inInstrument, kModuleLevel_PROGRAM, kModuleTypeId_CONNECTIONS, 0, record.data(),
                              static_cast<int> (record.size()) & ~1, false)
           && all;
}

bool VekUIEventManager::PostProjectRecordOfBlock (int inBlock)
{
    if (mCollaborators.chunkManager == nullptr)
        return false;
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    ProjectImageRecords& records = mCollaborators.chunkManager->GetProject().GetRecords();
    int storedBytes = 0, liveBytes = 0;
    const uint8_t* stored = records.GetStoredBlock (inBlock, &storedBytes);
    uint8_t* live = records.GetLiveBlock (inBlock, &liveBytes);
    const int type = GetModuleBlockType (inBlock);
    const ModuleRecordLoader loader = GetModuleRecordLoader (type);
    if (stored == nullptr || live == nullptr || loader == nullptr || loader == static_cast<ModuleRecordLoader> (&EmptySlotFunction))
        return true; // nothing the engine keeps for this block
    std::memset (live, 0, static_cast<size_t> (liveBytes));
    if (InitModuleInstance (live, 0, inBlock, mCollaborators.engineContext) < 0)
        return true;
    std::vector<uint8_t> padded (static_cast<size_t> (storedBytes + kModuleRecordAddressBias + 64), 0);
    std::memcpy (padded.data() + kModuleRecordAddressBias, stored, static_cast<size_t> (storedBytes));
    const int sizeWords = std::min (BlockHeader::GetSizeWords (stored), storedBytes / 2);
    loader (padded.data(), sizeWords, live, mCollaborators.engineContext);
    const int level = GetModuleBlockLevel (inBlock);
    const int instance = inBlock - GetModuleBlockId (level, type, 0);
    return PostRecordOrQueue (0, level, type, instance, live, GetModuleRecordSize (type) & ~1, false);
}

bool VekUIEventManager::SendProjectModules()
{
    if (mCollaborators.chunkManager == nullptr)
        return false;
    const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
    bool all = true;
    for (int id = kFirstKernelBlock; id <= kLastKernelBlock; ++id)
        all = PostProjectRecordOfBlock (id) && all;
    return all;
}

bool VekUIEventManager::SetEffectKind (int inInstrument, int inSlot, bool inSend, bool inApplyDefaults, int inKind)
{
    namespace fx = effect_catalogue;
    const bool program = IsInstrument (inInstrument);
    if (mCollaborators.chunkManager == nullptr || (program && (inSlot < 0 || inSlot > 1 || mCollaborators.programs == nullptr))
        || (! program && (inInstrument != 0 || inSlot < 0 || inSlot > 3)))
        return false;
    // The slot as the catalogue numbers it: a track's two inserts; the
    // project's two master slots (track 18) and the two returns (16, 17).
    const int block = program ? kFirstInsertSlotBlock + inSlot : kFirstProjectEffectBlock + inSlot;
    const int track = program ? inInstrument - 1 : (inSlot < 2 ? 18 : 14 + inSlot);
    const int subIndex = program || inSlot < 2 ? inSlot : 0;
    const int kindId = program ? (inSlot == 0 ? 838 : 854) + inInstrument - 1 : 834 + inSlot;

    uint8_t record[fx::kEffectRecordBytes] = {};
    int kind = 0;
    {
        const juce::ScopedLock lock (mCollaborators.chunkManager->GetProjectLock());
        const uint8_t* current = nullptr;
        int storedBytes = 0;
        if (program)
        {
            const VekProgramPreset* preset = mCollaborators.programs->GetProgram (inInstrument);
            current = preset != nullptr ? preset->GetStoredBlock (block) : nullptr;
            storedBytes = preset != nullptr ? preset->GetStoredPlaceBytes (block) : 0;
        }
        else
            current = mCollaborators.chunkManager->GetProject().GetRecords().GetStoredBlock (block, &storedBytes);
        if (current == nullptr || storedBytes < fx::kEffectRecordBytes)
            return false;
        std::memcpy (record, current, sizeof (record));
        int16_t kindWord = 0;
        std::memcpy (&kindWord, record + 2 * (fx::kEffectNestedFirstWord + 1), 2);
        kind = (static_cast<uint16_t> (kindWord) >> 8) & 0xFF;
        if (inApplyDefaults)
        {
            const int wanted = inKind == kKeepEffectKind ? kind : inKind;
            // Only the kinds the slot's menu offers (an unknown kind is in none).
            if (wanted < 0 || wanted > 0xFF || fx::IsEffectTypeExcluded (wanted, track))
                return false;
            kind = wanted;
            fx::BuildDefaultEffectSetting (kind, track, subIndex, record);
            // The kind's default tweaks belong to its defaults: a kept record keeps its values.
            fx::AdjustDefaultEffectRecord (kind, record);
            // A default program becomes an edited one only now (a kept kind stays default).
            uint8_t* stored = program ? mCollaborators.programs->EditProgram (inInstrument)->GetStoredBlock (block)
                                      : mCollaborators.chunkManager->GetProject().GetRecords().GetStoredBlock (block);
            if (stored == nullptr)
                return false;
            std::memcpy (stored, record, sizeof (record));
        }
    }

    RestoreParameterValue (kindId, static_cast<float> (kind - fx::kBypassKind));
    MirrorEffectParameters (track, subIndex, kind, record);
    if (! inSend)
        return true;
    if (program)
    {
        VekProgramPreset* preset = mCollaborators.programs->GetProgram (inInstrument);
        return preset != nullptr && PostRecordOfBlock (*preset, inInstrument, block);
    }
    return PostProjectRecordOfBlock (block);
}

void VekUIEventManager::MirrorEffectParameters (int inTrack, int inSlot, int inKind, const uint8_t* inRecord)
{
    namespace fx = effect_catalogue;
    auto word = [inRecord] (int inWord) {
        int16_t value = 0;
        std::memcpy (&value, inRecord + 2 * inWord, 2);
        return value;
    };
    if (const int base = fx::GetEffectParamIdBase (inTrack, inSlot, true); base > 0)
    {
        const int count = fx::GetEffectParamCount (inKind, true);
        for (int p = 0; p < 10; ++p)
            RestoreParameterValue (base + p, p < count ? fx::GetEffectParamNormalised (inRecord, inKind, p, true) : 0.0f);
        // The slot's switch (index 10) lies in word 7, where the display targets it.
        constexpr int kEffectSwitchWord = 7;
        RestoreParameterValue (base + 10, word (kEffectSwitchWord) != 0 ? 1.0f : 0.0f);
        RestoreParameterValue (base + 11, static_cast<float> (word (fx::kEffectDryWetWord)) * kRawToNormalised);
        if (ParameterDisplay* display = mCollaborators.parameterDisplay)
            for (int p = 0; p < std::min (count, 10); ++p)
            {
                float shown = 0.0f;
                ParameterUnitCode unit = 13;
                if (display->GetDisplayValue (base + p, mMirror.Get (base + p), shown, unit))
                    display->StoreValue (base + p, shown, unit);
            }
    }
    if (const int base = fx::GetEffectParamIdBase (inTrack, inSlot, false); base > 0)
    {
        const int count = fx::GetEffectParamCount (inKind, false);
        for (int p = 0; p < 16; ++p)
            RestoreParameterValue (base + p, p < count ? fx::GetEffectParamNormalised (inRecord, inKind, p, false) : 0.0f);
    }
}

// ---------------------------------------------------------------- reload hand-over

bool VekUIEventManager::BeginProjectLoad()
{
    mBusy = 1;
    stopTimer (kTimer_PENDING_STEP);
    mRequest = PendingRequest { 1, -1, -1, -1, 0 };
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
    mRequest = PendingRequest { 2, -1, -1, inTrack, 0 };
    RunPendingStep();
    return true;
}

bool VekUIEventManager::ReloadKit()
{
    if (mBusy > 0)
        return false;
    mBusy = 1;
    mRequest = PendingRequest { 1, -1, -1, -1, 0 };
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
        if (mLoader != nullptr)
        {
            mLoader->SetJobDone();
            // The streaming service reports the samples it loads; those it
            // never loads (memory samples, missing files) are counted at
            // the hand-over's end, so the worker ends and its step lands.
            if (mLoader->GetRemaining() > 0.0)
                mLoader->AllSamplesLoaded();
        }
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
    const bool sent = SendProgramModules (inInstrument);
    if (mLoader != nullptr)
        mLoader->InstrumentLoaded();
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
    if (mLoader != nullptr && mCollaborators.chunkManager != nullptr)
        mLoader->AddExpectedSamples (static_cast<int> (mCollaborators.chunkManager->GetSamplePaths (track).size()));
    SendInstrument (track + 1);
    PostOrQueue (MakeShort (kKernelMessageType_PROGRAM_LOADED, (track + 1) | 0x80, 0, 0));
    ReapplyTrackParameters (track);
    return true;
}

void VekUIEventManager::SendWholeProject()
{
    // Everything goes through the outbox in order; nothing waits on the
    // message thread.
    if (mLoader != nullptr && mCollaborators.chunkManager != nullptr)
    {
        int samples = 0;
        for (int t = 0; t < 16; ++t)
            samples += static_cast<int> (mCollaborators.chunkManager->GetSamplePaths (t).size());
        mLoader->AddExpectedSamples (samples);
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

// ---------------------------------------------------------------- undo

PatternStore* VekUIEventManager::GetPatternStoreMemory()
{
    if (mCollaborators.patternStore)
        return mCollaborators.patternStore();
    return mCollaborators.chunkManager != nullptr ? mCollaborators.chunkManager->GetPatternStore() : nullptr;
}

bool VekUIEventManager::PerformUndoableAction (std::unique_ptr<VekUndoableAction> inAction)
{
    juce::UndoManager* undo = mCollaborators.undoManager;
    if (inAction == nullptr || undo == nullptr)
        return false;
    const bool recording = GetParameter (3146) != 0.0f && GetParameter (3147) == 1.0f;
    if (recording)
    {
        if (inAction->GetKind() == kUndoableActionKind_PATTERN)
            return undo->perform (inAction.release(), juce::String());
        if (inAction->GetKind() != kUndoableActionKind_RECORD)
            return false; // dropped
    }
    undo->beginNewTransaction (inAction->GetDescription());
    return undo->perform (inAction.release());
}

bool VekUIEventManager::PerformUndoableAction (VekUndoableAction* inAction)
{
    return PerformUndoableAction (std::unique_ptr<VekUndoableAction> (inAction));
}

void VekUIEventManager::Announce (const juce::String& inText, bool inRefresh, int inTrack)
{
    ShowStatusText (inText, true, inRefresh, 0, 0);
    if (mEditor == nullptr || inTrack < 0)
        return;
    if (inTrack == kAnnounceSongChain)
    {
        mEditor->PostGuiMessage (kGuiMessage_SONG_CHANGED, new ZuGuiMessage (0, 0), false);
        return;
    }
    auto* message = new ZuGuiMessage (0, 1);
    message->SetInt (0, std::clamp (inTrack, 0, 16));
    mEditor->PostGuiMessage (kGuiMessage_TRACK_CHANGED, message, false);
}

void VekUIEventManager::QueueReload (int inTrack)
{
    mQueuedReloads.push_back (inTrack);
    RunQueuedReloads();
}

void VekUIEventManager::RunQueuedReloads()
{
    while (! mQueuedReloads.empty())
    {
        const int track = mQueuedReloads.front();
        if (mBusy > 0 || (mLoader != nullptr && mLoader->isThreadRunning()))
        {
            startTimer (kTimer_QUEUED_RELOAD, kPendingStepMs);
            return;
        }
        // An undo's reload has a worker of its own with nothing to do: it
        // shows the progress and ends with the hand-over.
        StartLoader (std::make_unique<VekPresetLoader> (*this, 0, 0.0, nullptr), true);
        if (! (track < 0 ? ReloadKit() : ReloadInstrumentSlot (track)))
        {
            StopLoader();
            startTimer (kTimer_QUEUED_RELOAD, kPendingStepMs);
            return;
        }
        mQueuedReloads.pop_front();
    }
}

void VekUIEventManager::RestoreParameterValue (int inId, float inValue)
{
    mMirror.Set (inId, inValue);
    if (mCollaborators.chunkManager != nullptr)
        if (VekParameterHandler* handler = mCollaborators.chunkManager->GetParameterHandler())
            handler->SetParameterValue (inId, inValue);
}

CorvanePreset* VekUIEventManager::GetCurrentPresetOfProject() const
{
    return mCollaborators.filterManager0 != nullptr ? mCollaborators.filterManager0->GetCurrentPreset() : nullptr;
}

void VekUIEventManager::SetParameterFromUndo (int inId, float inValue)
{
    // Mirror, image and kernel; the kernel echoes it to the GUI (bit 2).
    KernelParameterFlags flags;
    flags.flag2 = true;
    SetParameter (inId, inValue, true, flags, true);
}

// ---------------------------------------------------------------- loaders

StreamingService::Listener* VekUIEventManager::GetSampleLoadListener()
{
    return mSampleLoadReports.get();
}

void VekUIEventManager::SetSampleLoadTarget (VekPresetLoader* inLoader)
{
    const std::lock_guard<std::mutex> lock (mSampleLoadReports->mutex);
    mSampleLoadReports->target = inLoader;
}

bool VekUIEventManager::StartLoader (std::unique_ptr<VekPresetLoader> inLoader, bool inIgnoreBusy)
{
    if (inLoader == nullptr || (! inIgnoreBusy && mBusy > 0))
        return false;
    if (! inIgnoreBusy)
        mBusy = 1;
    StopLoader();
    mLoader = std::move (inLoader);
    mLoader->serial = ++mLoaderSerial;
    SetSampleLoadTarget (mLoader.get());
    mLoader->startThread (juce::Thread::Priority::normal);
    return true;
}

void VekUIEventManager::StopLoader()
{
    SetSampleLoadTarget (nullptr);
    if (mLoader == nullptr)
        return;
    if (mLoader->isThreadRunning())
    {
        mLoader->SetJobDone();
        PostShortCommand (kKernelCommand_ABORT_SAMPLE_LOAD, 0, 0);
        mLoader->signalThreadShouldExit();
        mLoader->notify();
        mLoader->stopThread (-1); // it wakes at once and ends; never killed
    }
    mLoader.reset();
}

void VekUIEventManager::LoaderEnded (uint64_t inSerial)
{
    if (mLoader == nullptr || mLoader->serial != inSerial)
        return; // stopped and replaced meanwhile
    SetSampleLoadTarget (nullptr);
    if (mLoader->onFinished)
        mLoader->onFinished();
    if (mOnLoaderFinished)
        mOnLoaderFinished (*mLoader);
}

bool VekUIEventManager::SavePresetAsync (SaveJob inSave)
{
    if (mBusy > 0 || mSaveQuestionOpen || (mLoader != nullptr && mLoader->isThreadRunning())
        || mCollaborators.chunkManager == nullptr)
        return false;
    if (! inSave)
    {
        VekPresetFilterManager* library = mCollaborators.filterManager0;
        if (library == nullptr)
            return false;
        inSave = MakeProjectSaveJob (*library);
    }
    mSaveQuestionOpen = true;
    const int setting = juce::jlimit (0, 2, static_cast<int> (GetParameter (kParameter_SaveSampleCopies) + 0.5f));
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    // The answer may come after this layer is gone: then nothing is saved.
    SaveWithSampleQuestion (*mCollaborators.chunkManager, setting, mEditor,
                            [alive, save = std::move (inSave)] (bool inCopySamples) {
                                auto self = alive.lock();
                                if (self == nullptr || *self == nullptr)
                                    return;
                                VekUIEventManager& commands = **self;
                                commands.mSaveQuestionOpen = false;
                                auto saver = std::make_unique<VekPresetLoader> (
                                    commands, 0, 0.0,
                                    [save, inCopySamples] (VekPresetLoader& ioSaver) {
                                        ioSaver.SetProgress (0.5f);
                                        save (inCopySamples);
                                        ioSaver.SetProgress (1.0f);
                                        ioSaver.SetJobDone();
                                    },
                                    "Saving ...");
                                commands.StartLoader (std::move (saver), true);
                            });
    return true;
}

VekUIEventManager::SaveJob VekUIEventManager::MakeProjectSaveJob (VekPresetFilterManager& inLibrary)
{
    VekPresetFilterManager* library = &inLibrary;
    return [library] (bool inCopySamples) {
        juce::StringArray uncopied;
        const bool saved = library->SaveCurrentProject (inCopySamples, &uncopied) != nullptr;
        if (saved && uncopied.isEmpty())
            return;
        juce::String message;
        if (! saved)
            message = "Can not save the project.";
        else
        {
            message = "Can not copy these samples into the project:";
            for (const auto& path : uncopied)
                message << "\n" << path;
            message << "\n\nThe project keeps them where they are.";
        }
        juce::MessageManager::callAsync ([message] { GetDialogService().ShowAlert (DialogIcon::warning, "Error", message, {}); });
    };
}

void VekUIEventManager::PostToEditor (int inType, std::unique_ptr<ZuGuiMessage> inMessage)
{
    if (IsMessageThread())
    {
        if (mEditor != nullptr)
            mEditor->PostGuiMessage (inType, inMessage.release(), false);
        return;
    }
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    auto* raw = inMessage.release();
    juce::MessageManager::callAsync ([alive, inType, raw] {
        std::unique_ptr<ZuGuiMessage> owned (raw);
        auto self = alive.lock();
        if (self != nullptr && *self != nullptr && (*self)->mEditor != nullptr)
            (*self)->mEditor->PostGuiMessage (inType, owned.release(), false);
    });
}

namespace {
VekPreset* AsProjectPreset (CorvanePreset* inPreset) { return dynamic_cast<VekPreset*> (inPreset); }
} // namespace

namespace {

// A spare store lent to one load; it goes back to its lender when the load
// is over, whichever thread lets go of it last.
struct SpareStoreLease
{
    std::unique_ptr<PatternStore> store;
    std::function<void (std::unique_ptr<PatternStore>)> giveBack;
    ~SpareStoreLease()
    {
        if (store != nullptr && giveBack)
            giveBack (std::move (store));
    }
};

// What a pattern load from another project shares between its worker and
// the message thread.
struct PatternLoadState
{
    std::shared_ptr<SpareStoreLease> lease;
    std::size_t offset = 0;
    std::size_t length = 0;
    int firstPattern = 0; // bank * 16 + pattern
    int patternCount = 0;
    std::atomic<bool> read { false };
    bool applied = false; // message thread
};

} // namespace

bool VekUIEventManager::LoadBank (CorvanePreset* inSource, int inSourceBank, int inDestinationBank)
{
    return StartPatternLoad (inSource, inSourceBank, inDestinationBank, -1, -1);
}

bool VekUIEventManager::LoadPattern (CorvanePreset* inSource, int inSourceBank, int inDestinationBank,
                                     int inSourcePattern, int inDestinationPattern)
{
    if (inSourcePattern < 0 || inDestinationPattern < 0)
        return false;
    return StartPatternLoad (inSource, inSourceBank, inDestinationBank, inSourcePattern, inDestinationPattern);
}

bool VekUIEventManager::StartPatternLoad (CorvanePreset* inSource, int inSourceBank, int inDestinationBank,
                                          int inSourcePattern, int inDestinationPattern)
{
    const bool wholeBank = inSourcePattern < 0;
    VekPreset* source = AsProjectPreset (inSource);
    VekPreset* project = AsProjectPreset (GetCurrentPresetOfProject());
    PatternStore* live = GetPatternStoreMemory();
    if (source == nullptr || project == nullptr || live == nullptr || mCollaborators.chunkManager == nullptr
        || ! IsValidPatternAddress (inSourceBank, wholeBank ? 0 : inSourcePattern)
        || ! IsValidPatternAddress (inDestinationBank, wholeBank ? 0 : inDestinationPattern))
        return false;

    auto state = std::make_shared<PatternLoadState>();
    state->offset = static_cast<std::size_t> (inDestinationBank) * kRecallBankSize
                    + (wholeBank ? 0 : static_cast<std::size_t> (inDestinationPattern) * kRecallPatternSize);
    state->length = wholeBank ? kRecallBankSize : kRecallPatternSize;
    state->firstPattern = inDestinationBank * kPatternsPerBank + (wholeBank ? 0 : inDestinationPattern);
    state->patternCount = wholeBank ? kPatternsPerBank : 1;
    state->lease = std::make_shared<SpareStoreLease>();
    state->lease->store = mCollaborators.borrowSpareStore ? mCollaborators.borrowSpareStore() : CreatePatternStore();
    state->lease->giveBack = mCollaborators.returnSpareStore;
    if (state->lease->store == nullptr)
    {
        std::fprintf (stderr, "VekUIEventManager::LoadBank (no memory for the patterns; nothing loaded)\n");
        return false;
    }
    // The destination as it plays now: what the read leaves alone stays.
    CopyPatterns (*state->lease->store, *live, state->firstPattern, state->patternCount);

    VekPresetChunkManager* chunks = mCollaborators.chunkManager;
    const juce::String description = wholeBank ? "Load Bank" : "Load Pattern";
    auto loader = std::make_unique<VekPresetLoader> (
        *this, wholeBank ? 6 : 5, 0.0,
        [=] (VekPresetLoader& ioLoader) {
            PatternStore* spare = state->lease->store.get();
            const bool read = wholeBank
                                  ? project->ReadPatternBankFrom (*chunks, *source, inSourceBank, inDestinationBank, spare)
                                  : project->ReadPatternFrom (*chunks, *source, inSourceBank, inDestinationBank,
                                                              inSourcePattern, inDestinationPattern, spare);
            state->read.store (read);
            if (read)
                ioLoader.SetProgress (1.0f);
            else
                std::fprintf (stderr, "VekUIEventManager::%s (the source project could not be read; nothing loaded)\n",
                              wholeBank ? "LoadBank" : "LoadPattern");
            ioLoader.SetJobDone();
        },
        wholeBank ? "Loading Bank.." : "Loading Pattern", 0.2);

    loader->onFinished = [this, state, description, inDestinationBank, inDestinationPattern, wholeBank] {
        PatternStore* store = GetPatternStoreMemory();
        if (! state->read.load() || store == nullptr)
            return;
        auto bringIn = [this, state] (PatternStore& ioLive) {
            const PatternStore* from = state->lease->store.get();
            PatternStore* to = &ioLive;
            WritePatternStoreBetweenBlocks ([from, to, state] {
                CopyPatterns (*to, *from, state->firstPattern, state->patternCount);
            });
            state->applied = true;
        };
        // One undo step that keeps the range's changed blocks; while the
        // sequencer records it is refused, and the load comes in all the same.
        PerformUndoableAction (std::make_unique<VekMemoryBlockAction> (*this, *store, state->offset, state->length,
                                                                       bringIn, description));
        if (! state->applied)
        {
            bringIn (*store);
            if (static_cast<int> (GetParameter (3133)) == inDestinationBank
                && (wholeBank || static_cast<int> (GetParameter (3134)) == inDestinationPattern))
                SendPatternRefresh (16, 39);
        }
        state->lease.reset();
    };
    return StartLoader (std::move (loader), true);
}

bool VekUIEventManager::LoadPatterns (CorvanePreset* inSource)
{
    return StartPatternsLoad (inSource);
}

bool VekUIEventManager::StartPatternsLoad (CorvanePreset* inSource)
{
    VekPreset* source = AsProjectPreset (inSource);
    VekPreset* project = AsProjectPreset (GetCurrentPresetOfProject());
    PatternStore* live = GetPatternStoreMemory();
    if (source == nullptr || project == nullptr || live == nullptr || mCollaborators.chunkManager == nullptr || mBusy > 0)
        return false;
    auto state = std::make_shared<PatternLoadState>();
    state->length = kPatternStoreSize;
    state->lease = std::make_shared<SpareStoreLease>();
    state->lease->store = mCollaborators.borrowSpareStore ? mCollaborators.borrowSpareStore() : CreatePatternStore();
    state->lease->giveBack = mCollaborators.returnSpareStore;
    if (state->lease->store == nullptr)
    {
        std::fprintf (stderr, "VekUIEventManager::LoadPatterns (no memory for the patterns; nothing loaded)\n");
        return false;
    }
    CopyWholePatternStore (*state->lease->store, *live);

    VekPresetChunkManager* chunks = mCollaborators.chunkManager;
    const juce::String name = source->GetName().isNotEmpty() ? source->GetName() : juce::String ("New Project");
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 4, 16.0,
        [state, source, project, chunks] (VekPresetLoader& ioLoader) {
            const bool read = project->ReadPatternsFrom (*chunks, *source, state->lease->store.get());
            state->read.store (read);
            if (read)
                ioLoader.SetProgress (1.0f);
            else
                std::fprintf (stderr, "VekUIEventManager::LoadPatterns (the source project could not be read; nothing loaded)\n");
            ioLoader.SetJobDone();
        },
        "Loading Patterns from " + name);
    loader->onFinished = [this, state] {
        mBusy = 0;
        PatternStore* store = GetPatternStoreMemory();
        if (state->read.load() && store != nullptr)
        {
            const PatternStore* from = state->lease->store.get();
            WritePatternStoreBetweenBlocks ([from, store] { CopyWholePatternStore (*store, *from); });
            SendPatternRefresh (16, 39);
        }
        state->lease.reset();
    };
    return StartLoader (std::move (loader));
}

void VekUIEventManager::AfterJob (std::function<void()> inStep)
{
    // The worker that asks is the running one; a step of a worker stopped
    // meanwhile never runs.
    std::weak_ptr<VekUIEventManager*> alive = mAlive;
    const uint64_t mine = mLoaderSerial;
    juce::MessageManager::callAsync ([alive, mine, step = std::move (inStep)] {
        auto self = alive.lock();
        if (self == nullptr || *self == nullptr || (*self)->mLoader == nullptr || (*self)->mLoader->serial != mine)
            return;
        step();
    });
}

void VekUIEventManager::TakeProjectValuesIntoMirror()
{
    VekParameterHandler* handler = mCollaborators.chunkManager != nullptr ? mCollaborators.chunkManager->GetParameterHandler() : nullptr;
    if (handler == nullptr)
        return;
    // What the funnel changed first, so that no value it brought looks like a load's.
    ApplyFunnelChanges();
    auto take = [this, handler] (int inId) {
        const float value = handler->GetParameterValue (inId);
        if (std::isfinite (value) && value != mMirror.Get (inId))
            mMirror.Set (inId, value);
    };
    for (int id = 0; id < kChunkParameterCount; ++id)
        take (id);
    for (int track = 0; track < 16; ++track)
        take (kFirstGeneratorKindParameter + track);
}

bool VekUIEventManager::LoadKit (CorvanePreset* inSource, bool inResetPatterns)
{
    VekPreset* source = AsProjectPreset (inSource);
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    if (source == nullptr || library == nullptr || mBusy > 0)
        return false;
    const juce::String name = source->GetName().isNotEmpty() ? source->GetName() : juce::String ("New Project");
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 2, 16.0,
        [this, source, library, inResetPatterns] (VekPresetLoader& ioLoader) {
            // The step is taken before anything changes.
            auto step = std::make_unique<VekLoadSnapshotAction> (*this, std::vector<int>());
            if (! library->LoadKitFromPreset (*source, false))
            {
                std::fprintf (stderr, "VekUIEventManager::LoadKit (the source project could not be read; nothing loaded)\n");
                AfterJob ([this] { mBusy = 0; });
                ioLoader.SetJobDone();
                return;
            }
            ioLoader.SetPendingUndoAction (std::move (step));
            AfterJob ([this, inResetPatterns] {
                if (inResetPatterns)
                    if (PatternStore* store = GetPatternStoreMemory())
                        WritePatternStoreBetweenBlocks ([store] {
                            for (int bank = 0; bank < kPatternBankCount; ++bank)
                                ResetBank (*store, bank, true);
                        });
                TakeProjectValuesIntoMirror();
                mRequest = PendingRequest { 1, -1, -1, -1, 0 };
                RunPendingStep();
            });
        },
        "Loading Kit from " + name);
    return StartLoader (std::move (loader));
}

bool VekUIEventManager::LoadProject (CorvanePreset* inPreset)
{
    VekPreset* source = AsProjectPreset (inPreset);
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    VekPresetChunkManager* chunks = mCollaborators.chunkManager;
    if (source == nullptr || library == nullptr || chunks == nullptr || ! mCollaborators.loadStagedProject || mBusy > 0
        || source->GetFile() == juce::File())
        return false;
    const juce::String name = source->GetName().isNotEmpty() ? source->GetName() : juce::String ("New Project");
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 1, 16.0,
        [this, source, chunks] (VekPresetLoader& ioLoader) {
            // Read and checked whole here; nothing changes until the engine takes it.
            juce::MemoryBlock data;
            PresetFileParts parts;
            std::shared_ptr<StagedProjectChunk> staged;
            if (source->GetFile().loadFileAsData (data)
                && ParsePresetFile (data.getData(), data.getSize(), parts, nullptr, false) && parts.hasBody)
                staged = chunks->StageProjectChunk (parts.storedBody, parts.storedBodySize, parts.storedBodyCompressed, *source);
            if (staged == nullptr)
            {
                std::fprintf (stderr, "VekUIEventManager::LoadProject (%s could not be read; the project is kept)\n",
                              source->GetFile().getFullPathName().toRawUTF8());
                AfterJob ([this] { mBusy = 0; });
                ioLoader.SetJobDone();
                return;
            }
            const int samples = VekPresetChunkManager::CountStagedSamples (*staged);
            AfterJob ([this, staged, source, samples] {
                VekPresetFilterManager* main = mCollaborators.filterManager0;
                SetCurrentPreset (source);
                CorvanePreset* reader = main->GetCurrentPreset();
                if (mLoader != nullptr)
                    mLoader->AddExpectedSamples (samples);
                const bool loaded = reader != nullptr && mCollaborators.loadStagedProject (*staged, *reader);
                if (! loaded)
                    std::fprintf (stderr, "VekUIEventManager::LoadProject (the project did not reach the engine whole)\n");
                TakeProjectValuesIntoMirror();
                mPresetChangePending = false;
                mBusy = 0;
                if (mLoader != nullptr)
                {
                    for (int i = 0; i < 16; ++i)
                        mLoader->InstrumentLoaded();
                    if (mLoader->GetRemaining() > 0.0)
                        mLoader->AllSamplesLoaded();
                    mLoader->SetJobDone();
                }
            });
        },
        "Loading Preset " + name);
    return StartLoader (std::move (loader));
}

bool VekUIEventManager::LoadInstrument (int inMode, CorvanePreset* inSource, int inSourceSlot, int inDestinationSlot,
                                        bool inPreview)
{
    VekPresetFilterManager* library = mCollaborators.filterManager0;
    VekPreset* source = AsProjectPreset (inSource);
    if (library == nullptr || mBusy > 0 || inMode < kInstrumentLoad_FROM_PROJECT || inMode > kInstrumentLoad_SWAP
        || ! IsTrack (inSourceSlot) || ! IsTrack (inDestinationSlot)
        || (inMode == kInstrumentLoad_FROM_PROJECT && source == nullptr)
        || (inMode != kInstrumentLoad_FROM_PROJECT && inSourceSlot == inDestinationSlot))
        return false;
    const int a = inSourceSlot, b = inDestinationSlot;
    auto loader = std::make_unique<VekPresetLoader> (
        *this, 3, 1.0,
        [this, library, source, inMode, a, b] (VekPresetLoader& ioLoader) {
            std::unique_ptr<VekUndoableAction> step;
            if (inMode == kInstrumentLoad_SWAP)
                step = std::make_unique<VekLoadSnapshotAction> (*this, std::vector<int> { a, b });
            else if (inMode != kInstrumentLoad_MOVE)
                step = std::make_unique<VekLoadSnapshotAction> (*this, std::vector<int> { b });
            bool done = false;
            switch (inMode)
            {
                case kInstrumentLoad_FROM_PROJECT:
                    done = library->CopyInstrumentFromPreset (*source, a, b, true);
                    // A preview's instrument is the project's now: the preview ends.
                    if (done && source == library->GetPreset (-1))
                        library->EndPreview();
                    break;
                case kInstrumentLoad_COPY: done = library->CopyInstrument (a, b, true); break;
                case kInstrumentLoad_MOVE: done = library->MoveInstrument (a, b); break;
                default: done = library->SwapInstruments (a, b); break;
            }
            if (! done)
            {
                std::fprintf (stderr, "VekUIEventManager::LoadInstrument (slot %d into %d could not be loaded)\n", a + 1, b + 1);
                AfterJob ([this] { mBusy = 0; });
                ioLoader.SetJobDone();
                return;
            }
            ioLoader.SetPendingUndoAction (std::move (step));
            ioLoader.SetProgress (1.0f);
            AfterJob ([this, inMode, a, b] {
                TakeProjectValuesIntoMirror();
                // A move and a swap change both slots.
                mRequest = inMode == kInstrumentLoad_MOVE || inMode == kInstrumentLoad_SWAP
                               ? PendingRequest { 3, -1, a, b, 0 }
                               : PendingRequest { 2, -1, -1, b, 0 };
                RunPendingStep();
            });
        },
        "Loading Drum", 0.2);
    if (inPreview)
        loader->onFinished = [this, b] {
            PressPad (b, juce::roundToInt (GetParameter (3868) * 127.0f));
            mPreviewReleaseTrack = b;
            startTimer (kTimer_PREVIEW_RELEASE, kPreviewNoteMs);
        };
    return StartLoader (std::move (loader));
}

// ---------------------------------------------------------------- other

void VekUIEventManager::SetCurrentPreset (CorvanePreset* inPreset)
{
    mPresetChangePending = true;
    if (mCollaborators.filterManager0 != nullptr)
        mCollaborators.filterManager0->SetCurrentPreset (inPreset);
}

void VekUIEventManager::StopAudioExporter()
{
}

// ---------------------------------------------------------------- browser window

WheelBrowserWindow* VekUIEventManager::GetBrowserWindow (bool inOpenRequest)
{
    if (mBrowserWindow == nullptr && inOpenRequest && ! isTimerRunning (kTimer_BROWSER))
        startTimer (kTimer_BROWSER, kBrowserOpenMs);
    return mBrowserWindow.get();
}

void VekUIEventManager::OpenBrowser (int inMode, int inTab)
{
    if (mBrowserWindow != nullptr || ! mCollaborators.makeBrowserWindow)
        return;
    mMirror.Set (kBrowserOpenParameter, 1.0f);
    mMirror.Set (kBrowserTabParameter, static_cast<float> (inTab));
    mBrowserWindow = mCollaborators.makeBrowserWindow (inMode, inTab);
    if (mBrowserWindow == nullptr)
        mMirror.Set (kBrowserOpenParameter, 0.0f);
}

void VekUIEventManager::CloseBrowserWindow()
{
    stopTimer (kTimer_BROWSER);
    if (mBrowserWindow == nullptr)
        return;
    mBrowserWindow.reset();
    mMirror.Set (kBrowserOpenParameter, 0.0f);
}

void VekUIEventManager::HandleFilterManagerEvent (int inCode, int, int, void*)
{
    if (inCode == kPresetEvent_PresetSet)
        mPresetChangePending = false;
}

// ---------------------------------------------------------------- sample instruments

void VekUIEventManager::ResetSampleMap (int inInstrument)
{
    if (IsInstrument (inInstrument) && mCollaborators.chunkManager != nullptr)
        mCollaborators.chunkManager->SetSamplePaths (inInstrument - 1, SamplePathMap {});
}

void VekUIEventManager::ResetAllSampleMaps()
{
    for (int instrument = 1; instrument <= 16; ++instrument)
        ResetSampleMap (instrument);
}

bool VekUIEventManager::ClearSample (int inTrack, int inLayer)
{
    int unused = 0;
    return AssignSample (inTrack, inLayer, 0, 0, kSamplePlayerKind, {}, false, true, unused);
}

bool VekUIEventManager::AssignSample (int inTrack, int inLayer, int, int, int inGeneratorKind, const juce::String& inPath,
                                      bool inSetUp, bool inApply, int& outResult)
{
    outResult = 0;
    if (! IsTrack (inTrack) || inLayer < 0 || inLayer >= kSampleLayers)
        return false;
    if (inSetUp)
        SetUpSampleInstrument (inTrack, inGeneratorKind);
    if (! inApply || inGeneratorKind != kSamplePlayerKind)
        return true;
    if (SampleLayerEditor* layers = mCollaborators.sampleLayers)
    {
        // The instance keeps the slot's sample paths, its program and the
        // engine's samples in step; a layer written here would leave the
        // engine's own copy behind.
        const bool placed = inPath.isEmpty() ? layers->ClearSample (inTrack, inLayer)
                                             : juce::File::isAbsolutePath (inPath)
                                                   && layers->AssignSample (inTrack, inLayer, inGeneratorKind, juce::File (inPath),
                                                                            inSetUp, inApply);
        if (! inPath.isEmpty())
            outResult = placed ? kFirstSampleBlock + inLayer : -1;
        if (placed)
            layers->RefreshInstrumentSampleInfo (inTrack);
        return true;
    }
    if (inPath.isEmpty())
    {
        RemoveLayerSample (inTrack, inLayer, true);
        return true;
    }
    if (mCollaborators.chunkManager != nullptr)
    {
        const SamplePathMap map = mCollaborators.chunkManager->GetSamplePaths (inTrack);
        const auto held = map.find (kFirstSampleBlock + inLayer);
        if (held != map.end() && held->second.path.isNotEmpty())
            RemoveLayerSample (inTrack, inLayer, false);
    }
    outResult = LoadLayerSample (inTrack, inLayer, inPath, true);
    return true;
}

void VekUIEventManager::SetUpSampleInstrument (int inTrack, int inGeneratorKind)
{
    if (! IsTrack (inTrack))
        return;
    LoadDefaultProgram (inTrack, inGeneratorKind);
    if (inGeneratorKind != kSamplePlayerKind)
        return;
    const std::pair<int, float> strip[] = { { 143, 0.5f }, { 159, 0.0f }, { 175, 1.0f }, { 287, 0.0f }, { 303, 0.0f }, { 319, 0.0f } };
    for (const auto& [base, value] : strip)
        SetParameter (base + inTrack, value, true, false, true, false, true, false, true);
    if (auto* preset = dynamic_cast<VekPreset*> (GetCurrentPresetOfProject()))
    {
        const char* const names[6] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };
        for (int k = 0; k < 6; ++k)
            preset->SetInstrumentAttribute (inTrack, "AssignParameter_" + juce::String (k), names[k], false);
    }
}

int VekUIEventManager::LoadLayerSample (int inTrack, int inLayer, const juce::String& inPath, bool inRenormalise)
{
    const int instrument = inTrack + 1;
    const int block = kFirstSampleBlock + inLayer;
    VekPresetChunkManager* const chunks = mCollaborators.chunkManager;
    VekProgramPreset* const program = mCollaborators.programs != nullptr ? mCollaborators.programs->EditProgram (instrument) : nullptr;
    if (program == nullptr || chunks == nullptr)
        return -1;
    juce::String reason = "no streaming service";
    const int object = mCollaborators.createSampleObject ? mCollaborators.createSampleObject (inPath, reason) : -1;
    if (object < 0)
    {
        std::fprintf (stderr, "VekUIEventManager (cannot load %s: %s)\n", inPath.toRawUTF8(), reason.toRawUTF8());
        return -1;
    }
    int layers = 0;
    {
        const juce::ScopedLock lock (chunks->GetProjectLock());
        uint8_t* const zone = StoredRecordInUse (*program, kFirstSampleZoneBlock);
        uint8_t* const record = StoredRecordInUse (*program, block);
        if (zone == nullptr || record == nullptr || program->GetStoredPlaceBytes (block) < 52
            || program->GetStoredPlaceBytes (kFirstSampleZoneBlock) < 2 * (kZoneFirstLayerWord + kZoneLayerCount))
        {
            if (mCollaborators.releaseSampleObject)
                mCollaborators.releaseSampleObject (object);
            return -1;
        }
        WriteRecordWord16 (record, kSampleObjectWord, object & 0xFFFF);
        WriteRecordWord16 (record, kSampleObjectWord + 1, 0);
        WriteWholeSamplePlayback (record);
        WriteRecordWord16 (zone, kZoneFirstLayerWord + inLayer, inLayer);

        SamplePathMap map = chunks->GetSamplePaths (inTrack);
        SamplePathEntry& entry = map[block];
        entry.sampleId = object;
        entry.path = juce::File (inPath).getFullPathName();
        entry.exists = true;
        const CorvanePreset* current = GetCurrentPresetOfProject();
        const juce::File file (inPath);
        entry.relative = current != nullptr && current->GetFile() != juce::File()
                         && file.isAChildOf (current->GetFile().getParentDirectory());
        entry.factory = current != nullptr && current->GetLibraryRoot() != juce::File()
                        && file.isAChildOf (current->GetLibraryRoot().getChildFile ("Factory"));
        layers = static_cast<int> (map.size());
        chunks->SetSamplePaths (inTrack, map);
        if (inRenormalise)
            WriteSampleZoneVelocitySplits (zone, layers);
    }
    ReleaseOwnSampleObject (inTrack, inLayer);
    mOwnSampleObjects[static_cast<size_t> (inTrack * kSampleLayers + inLayer)] = object;
    ResendModule (instrument, block);
    ResendModule (instrument, kFirstSampleZoneBlock);
    return block;
}

void VekUIEventManager::RemoveLayerSample (int inTrack, int inLayer, bool inRenormalise)
{
    const int instrument = inTrack + 1;
    const int block = kFirstSampleBlock + inLayer;
    VekPresetChunkManager* const chunks = mCollaborators.chunkManager;
    VekProgramPreset* const program = mCollaborators.programs != nullptr ? mCollaborators.programs->EditProgram (instrument) : nullptr;
    if (program == nullptr || chunks == nullptr)
        return;
    {
        const juce::ScopedLock lock (chunks->GetProjectLock());
        uint8_t* const zone = program->GetStoredBlock (kFirstSampleZoneBlock);
        if (zone != nullptr && BlockHeader::GetForm (zone) == 2
            && program->GetStoredPlaceBytes (kFirstSampleZoneBlock) >= 2 * (kZoneFirstLayerWord + kZoneLayerCount))
        {
            WriteRecordWord16 (zone, kZoneFirstLayerWord + inLayer, -1);
            int layers = 0;
            for (int l = 0; l < kZoneLayerCount; ++l)
            {
                int16_t entry = -1;
                std::memcpy (&entry, zone + 2 * (kZoneFirstLayerWord + l), 2);
                layers += entry >= 0 ? 1 : 0;
            }
            if (inRenormalise)
                WriteSampleZoneVelocitySplits (zone, layers);
        }
        if (uint8_t* const record = program->GetStoredBlock (block))
            if (BlockHeader::GetForm (record) == 2 && program->GetStoredPlaceBytes (block) >= 12)
            {
                WriteRecordWord16 (record, kSampleObjectWord, kNoSampleObjectId);
                WriteRecordWord16 (record, kSampleObjectWord + 1, 0);
            }
        SamplePathMap map = chunks->GetSamplePaths (inTrack);
        map.erase (block);
        chunks->SetSamplePaths (inTrack, map);
    }
    ResendModule (instrument, kFirstSampleZoneBlock);
    ResendModule (instrument, block);
    ReleaseOwnSampleObject (inTrack, inLayer);
}

void VekUIEventManager::ReleaseOwnSampleObject (int inTrack, int inLayer)
{
    int& object = mOwnSampleObjects[static_cast<size_t> (inTrack * kSampleLayers + inLayer)];
    if (object >= 0 && mCollaborators.releaseSampleObject)
        mCollaborators.releaseSampleObject (object);
    object = -1;
}

int VekUIEventManager::CurrentTrack()
{
    return std::clamp (static_cast<int> (GetParameter (kCurrentInstrumentParameter) * 15.0f + 0.5f), 0, 15);
}

void VekUIEventManager::LoadPreviewSampleIntoInstrument (const juce::String& inPath)
{
    const int track = CurrentTrack();
    const int layer = std::clamp (static_cast<int> (GetParameter (kSampleLayerParameter)), 0, kSampleLayers - 1);
    PendingSample& pending = mPendingSamples[static_cast<size_t> (track * kSampleLayers + layer)];
    if (! pending.pending)
    {
        // What the layer held (nothing, too) comes back when the browsing ends.
        pending.pending = true;
        pending.path.clear();
        if (mCollaborators.chunkManager != nullptr)
        {
            const SamplePathMap map = mCollaborators.chunkManager->GetSamplePaths (track);
            const auto held = map.find (kFirstSampleBlock + layer);
            if (held != map.end())
                pending.path = held->second.path;
        }
    }
    ReleasePad (track, 1);
    const int generator = kFirstGeneratorKindParameter + track;
    const bool kindChanged = GetParameter (generator) != 3.0f;
    if (kindChanged)
        SetParameter (generator, 3.0f, true, true, true, false, true, false, true);
    int unused = 0;
    AssignSample (track, layer, 0, 0, kSamplePlayerKind, inPath, kindChanged, true, unused);
}

void VekUIEventManager::FlushPendingSamples()
{
    for (int track = 0; track < 16; ++track)
        for (int layer = 0; layer < kSampleLayers; ++layer)
        {
            PendingSample& pending = mPendingSamples[static_cast<size_t> (track * kSampleLayers + layer)];
            if (! pending.pending)
                continue;
            const juce::String path = pending.path;
            pending = PendingSample {};
            int unused = 0;
            AssignSample (track, layer, 0, 0, kSamplePlayerKind, path, false, true, unused);
        }
}

bool VekUIEventManager::LoadSampleFile (const juce::String& inPath)
{
    const juce::File file = juce::File::isAbsolutePath (inPath) ? juce::File (inPath) : juce::File();
    bool readable = false;
    for (int f = 0; f < mAudioFormats->getNumKnownFormats() && file != juce::File(); ++f)
        readable = readable || mAudioFormats->getKnownFormat (f)->canHandleFile (file);
    if (! readable)
    {
        GetDialogService().ShowAlert (DialogIcon::info, "File not supported", "The file you selected is not supported by the application", {});
        return false;
    }
    if (mCollaborators.sampleLayers == nullptr)
        return false;
    const int track = CurrentTrack();
    const int layer = std::clamp (static_cast<int> (GetParameter (kSampleLayerParameter)), 0, kSampleLayers - 1);
    const int generator = kFirstGeneratorKindParameter + track;
    const bool kindChanged = GetParameter (generator) != 3.0f;
    if (kindChanged)
        SetParameter (generator, 3.0f, true, true, true, false, true, false, true);
    ZuGuiMessageWithFile message (0, 4, file.getFullPathName());
    const int ints[] = { track, layer, kindChanged ? 1 : 0, 1 };
    for (int i = 0; i < 4; ++i)
        message.SetInt (i, ints[i]);
    return PerformUndoableAction (std::make_unique<VekSampleLoadAction> (this, *mCollaborators.sampleLayers, message));
}

bool VekUIEventManager::IsSamplePending (int inTrack, int inLayer) const
{
    return IsTrack (inTrack) && inLayer >= 0 && inLayer < kSampleLayers
           && mPendingSamples[static_cast<size_t> (inTrack * kSampleLayers + inLayer)].pending;
}

} // namespace CORVANE_ZELKO_NUVO

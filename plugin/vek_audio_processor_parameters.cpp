// The processor's parameters: reads, host writes, writes from every source,
// the notices and edit events they stage for the kernel, and host gestures.

#include "plugin/vek_audio_processor.h"
#include "core/held_in_order.h"
#include "plugin/vek_kernel_event_host.h"
#include "kernel/parameter_display.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "hardware/controller_mode_state.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"
#include "kernel/controller_command.h"
#include "kernel/vek_software_kernel.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "services/vek_parameter_handler.h"
#include "platform/system/steady_clock.h"
#include "store/vek_preset_chunk_manager.h"
#include "patterns/pattern_store.h"
#include "kernel/parameter_ids.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kKernelEvent_ParameterEdit = 34;
constexpr uint32_t kParameterEditHeader = 83u | (static_cast<uint32_t> (kKernelEvent_ParameterEdit) << 8); // 8787
// Beside a held notice's flags: it found no room in its block, so it leaves
// at the next block with room, whatever its window.
constexpr uint8_t kNoticeHeldForRoom = 0x80u;
// Notices leave the block's last staging records to the kernel's own reports
// (load states, the replies the GUI waits for, meters).
constexpr int kNoticeStagingRoom = kMaxStagedMessages - 64;
// Edit events leave the last records to the kernel's own reports (among
// them the settle answers that close the edits).
constexpr int kEditStagingRoom = kMaxStagedMessages - 32;
constexpr uint8_t kHeldEdit = 1u, kHeldHostEdit = 2u;

uint32_t WordOfFloat (float inValue)
{
    uint32_t bits;
    std::memcpy (&bits, &inValue, sizeof (bits));
    return bits;
}

bool InRange (int inId, int inLow, int inHigh) { return inId >= inLow && inId <= inHigh; }
} // namespace

float VekAudioProcessor::getParameter (int inId)
{
    float pending = 0.0f;
    if (mHostInbox.Peek (inId, pending))
        return pending;
    return mUIEventManager != nullptr ? mUIEventManager->GetParameter (inId) : 0.0f;
}

bool VekAudioProcessor::GetParameterGeneration (uint32_t& outGeneration)
{
    // Past the host's parameters no inbox holds a value back: every value
    // read is the mirror's.
    if (mUIEventManager == nullptr)
        return false;
    outGeneration = mUIEventManager->GetMirror().GetGeneration();
    return true;
}

float VekAudioProcessor::GetParameterDefault (int inId) const
{
    return mParameterHandler != nullptr ? mParameterHandler->GetDefaultValue (inId) : 0.0f;
}

juce::String VekAudioProcessor::GetParameterName (int inId)
{
    return mParameterDisplay != nullptr ? mParameterDisplay->GetParameterName (inId) : juce::String();
}

juce::String VekAudioProcessor::GetParameterTextForValue (int inId, float inValue)
{
    if (mParameterDisplay == nullptr)
        return {};
    juce::String text = mParameterDisplay->GetParameterTextForValue (inId, inValue);
    // Values whose text no record decides: the stored display of the current
    // value, else the plain number, so a host never shows an empty field.
    if (text.isEmpty() && inValue == getParameter (inId))
        text = mParameterDisplay->GetParameterText (inId);
    if (text.isEmpty())
        text = juce::String (inValue, 3);
    return text;
}

void VekAudioProcessor::SetHostParameter (int inIndex, float inValue)
{
    // A NaN or infinite host value is refused: stored, it would be read back
    // by the host and written into the state chunk, which then fails to load.
    if (! std::isfinite (inValue))
        return;
    if (inIndex >= 0 && inIndex < kNumHostParameters)
    {
        // Whatever thread the host writes on, the funnel runs at the start of
        // the next kernel block on the audio thread.
        mHostInbox.Post (inIndex, inValue);
        return;
    }

    if (inIndex == kParam_HostBinding)
    {
        ParameterSourceFlags flags;
        flags.notifyGui = flags.applyToKernel = flags.echoToController = true;
        flags.capturable = flags.itemFollowUp = flags.undoable = true;
        SetParameterFromSource (kParam_HostBinding, inValue, flags);
    }
}

void VekAudioProcessor::ApplyQueuedHostWrites()
{
    const bool editorOpen = mKernel != nullptr && mKernel->IsEditorOpen();
    mHostInbox.Drain ([this, editorOpen] (int inId, float inValue)
    {
        ParameterSourceFlags flags;
        flags.notifyGui = editorOpen;
        flags.applyToKernel = true;
        flags.echoToController = mEchoToController[inId] != 0;
        flags.capturable = flags.itemFollowUp = flags.undoable = true;
        SetParameterFromSource (inId, inValue, flags);
    });
}

bool VekAudioProcessor::IsUndoableParameter (int inId)
{
    return InRange (inId, 0, 2) || InRange (inId, 7, 104) || inId == 110 || InRange (inId, 143, 238)
        || InRange (inId, 287, 768) || InRange (inId, 770, 817) || InRange (inId, 834, 869)
        || InRange (inId, 1635, 1637) || InRange (inId, 1735, 1750) || InRange (inId, 2984, 3037)
        || InRange (inId, 3039, 3078) || inId == 3798 || inId == 3806;
}

bool VekAudioProcessor::IsControllerItemParameter (int inId)
{
    return InRange (inId, 39, 54) || InRange (inId, 57, 104) || InRange (inId, 143, 222)
        || InRange (inId, 287, 718) || InRange (inId, 3117, 3122);
}

bool VekAudioProcessor::SetParameterFromSource (int inId, float inValue, const ParameterSourceFlags& inFlags)
{
    if (! IsValidParameterId (inId) || mUIEventManager == nullptr || ! std::isfinite (inValue))
        return false;

    if (getParameter (kParam_CopyEraseMode) == 1.0f && IsControllerItemParameter (inId) && inFlags.capturable)
    {
        if (mControllerModeState != nullptr)
            mControllerModeState->AddSelectedItem (1, ControllerSelectionItem { 4, inId });
        return true;
    }

    // The project's value, not the mirror: a GUI edit has already put its
    // new value into the mirror when the kernel applies it here.
    const float oldValue = mParameterHandler != nullptr ? mParameterHandler->GetParameterValue (inId)
                                                        : mUIEventManager->GetParameter (inId);
    mUIEventManager->SetParameter (inId, inValue, false, false);
    if (mParameterHandler != nullptr)
    {
        mParameterHandler->SetParameterValue (inId, inValue);
        // The mirror keeps the current instrument's copies (3117-3122) and
        // its values together as the cache does: the message thread's round
        // writes a changed copy into the current instrument again, and a copy
        // left behind there would carry a level from before over the newer
        // one (the project then plays it after the next load or copy).
        if (const int twin = mParameterHandler->GetCurrentInstrumentTwin (inId); twin >= 0)
            mUIEventManager->SetParameter (twin, inValue, false, false);
        else if (inId == kParam_CurrentInstrument)
            for (int copy = kParam_CurrentVolume; copy <= kParam_CurrentSend2; ++copy)
                mUIEventManager->SetParameter (copy, mParameterHandler->GetParameterValue (copy), false, false);
    }

    if (inFlags.echoToController && mHWMsgManager != nullptr)
        mHWMsgManager->EchoParameter (inId, inValue);

    if (inFlags.applyToKernel && mKernel != nullptr)
        mKernel->SetParameter (inId, inValue, inFlags.itemFollowUp);

    if (inFlags.recordMotion && mKernel != nullptr)
        mKernel->RecordParameterMotion (inId, inValue);

    const bool host = inFlags.notifyHost && inId < kNumHostParameters;

    if (mPendingUndoPoint[inId] == 0 && (host || (inFlags.undoable && IsUndoableParameter (inId))))
    {
        // Behind edits still waiting for room, so that they leave in order;
        // a held edit keeps the mark set, as a staged one does.
        if (mHeldEditCount == 0 && StageParameterEditEvent (inId, oldValue, inValue, host))
            mPendingUndoPoint[inId] = 1;
        else
            HoldParameterEditEvent (inId, oldValue, host);
    }

    if ((inFlags.notifyGui || host) && mKernel != nullptr)
    {
        const uint32_t noticeFlags = (inFlags.notifyGui ? kParameterNotice_GUI : 0u) | (host ? kParameterNotice_HOST : 0u)
                                     | (inFlags.fromController || mControllerOriginDepth > 0 ? kParameterNotice_CONTROLLER : 0u);
        const uint32_t now = mKernel->GetBlockCounter();
        const uint32_t window = mKernel->GetBlocksPer20ms();
        // A notice held for room stays held: the walk tells its latest value,
        // so no newer one can leave ahead of it.
        const bool heldForRoom = (mDeferredNotice[inId] & kNoticeHeldForRoom) != 0;
        if (! heldForRoom && (inFlags.force || now > mLastNoticeStamp[inId] + window))
        {
            if (StageParameterNotice (inId, inValue, noticeFlags))
            {
                mLastNoticeStamp[inId] = now;
                if (mDeferredNotice[inId] != 0)
                    mDeferredStampHigh = std::max (mDeferredStampHigh, now);
            }
            else
                HoldParameterNotice (inId, noticeFlags | kNoticeHeldForRoom);
        }
        else
        {
            // Inside the window the notice waits: the burst's last value is
            // told once the window has passed (FlushDeferredNotices).
            HoldParameterNotice (inId, noticeFlags);
        }
    }
    return true;
}

void VekAudioProcessor::HoldParameterNotice (int inId, uint32_t inBits)
{
    // One entry per id: its flags gather until it is told.
    if (mDeferredNotice[inId] == 0 && mDeferredNoticeCount < kNumParameterIds)
    {
        const uint32_t stamp = mLastNoticeStamp[inId];
        mDeferredStampLow = mDeferredNoticeCount == 0 ? stamp : std::min (mDeferredStampLow, stamp);
        mDeferredStampHigh = mDeferredNoticeCount == 0 ? stamp : std::max (mDeferredStampHigh, stamp);
        mDeferredNoticeIds[mDeferredNoticeCount++] = static_cast<uint16_t> (inId);
    }
    mDeferredNotice[inId] |= static_cast<uint8_t> (inBits);
    if ((inBits & kNoticeHeldForRoom) != 0)
        mNoticesHeldForRoom = true;
}

void VekAudioProcessor::FlushDeferredNotices()
{
    if (mKernel == nullptr || mDeferredNoticeCount == 0)
        return;
    const uint32_t now = mKernel->GetBlockCounter();
    const uint32_t window = mKernel->GetBlocksPer20ms();
    // Every held stamp lies between the two bounds: inside the lowest one's
    // window, each notice would be kept (unless one waits for room).
    if (! mNoticesHeldForRoom && mDeferredNoticeBounds && mDeferredStampHigh + window >= mDeferredStampHigh
        && now <= mDeferredStampLow + window)
        return;
    int kept = 0;
    uint32_t low = 0, high = 0;
    bool heldForRoom = false;
    for (int i = 0; i < mDeferredNoticeCount; ++i)
    {
        const int id = mDeferredNoticeIds[i];
        const uint8_t bits = mDeferredNotice[id];
        if (bits == 0)
            continue;
        // One that waited for room is due at once; the others once their
        // window has passed.
        const bool due = (bits & kNoticeHeldForRoom) != 0 || now > mLastNoticeStamp[id] + window;
        if (due && StageParameterNotice (id, mUIEventManager->GetParameter (id), bits & ~kNoticeHeldForRoom))
        {
            mLastNoticeStamp[id] = now;
            mDeferredNotice[id] = 0;
            continue;
        }
        if (due)
        {
            mDeferredNotice[id] = static_cast<uint8_t> (bits | kNoticeHeldForRoom);
            heldForRoom = true;
        }
        const uint32_t stamp = mLastNoticeStamp[id];
        low = kept == 0 ? stamp : std::min (low, stamp);
        high = kept == 0 ? stamp : std::max (high, stamp);
        mDeferredNoticeIds[kept++] = static_cast<uint16_t> (id);
    }
    mDeferredNoticeCount = kept;
    mDeferredStampLow = low;
    mDeferredStampHigh = high;
    mNoticesHeldForRoom = heldForRoom;
}

bool VekAudioProcessor::StageParameterNotice (int inId, float inValue, uint32_t inNoticeFlags)
{
    if (mKernel->GetStagedCount() >= kNoticeStagingRoom)
        return false;
    KernelMessage* record = mKernel->StageMessage (12);
    if (record == nullptr)
        return false;
    const uint32_t flagByte = inNoticeFlags & 0xFFu;
    record->words[0] = 12;
    record->words[1] = static_cast<int32_t> (12u | ((static_cast<uint32_t> (inId) & 0xFFFFu) << 8) | (flagByte << 24));
    record->words[2] = static_cast<int32_t> (WordOfFloat (inValue));
    return true;
}

bool VekAudioProcessor::StageParameterEditEvent (int inId, float inOld, float inNew, bool inHost)
{
    if (mKernel == nullptr || mKernel->GetStagedCount() >= kEditStagingRoom)
        return false;
    KernelMessage* record = mKernel->StageMessage (24);
    if (record == nullptr)
        return false;
    record->words[0] = 24;
    record->words[1] = static_cast<int32_t> (kParameterEditHeader);
    record->words[2] = inId;
    record->words[3] = static_cast<int32_t> (WordOfFloat (inOld));
    record->words[4] = static_cast<int32_t> (WordOfFloat (inNew));
    record->words[5] = inHost ? 1 : 0;
    return true;
}

void VekAudioProcessor::HoldParameterEditEvent (int inId, float inOld, bool inHost)
{
    if (mKernel == nullptr)
        return;
    mPendingUndoPoint[inId] = 1;
    // One per id: the first change's start value and gesture stay, as the
    // later changes of a staged edit make no event either.
    if (mHeldEdit[inId] != 0 || mHeldEditCount >= kNumParameterIds)
        return;
    mHeldEditStart[inId] = inOld;
    mHeldEdit[inId] = inHost ? kHeldHostEdit : kHeldEdit;
    mHeldEditIds[mHeldEditCount++] = static_cast<uint16_t> (inId);
}

void VekAudioProcessor::FlushHeldEditEvents()
{
    TellHeldInOrder (mHeldEditIds, mHeldEditCount, [this] (int inId) {
        const float latest = mParameterHandler != nullptr ? mParameterHandler->GetParameterValue (inId)
                                                          : mUIEventManager->GetParameter (inId);
        if (! StageParameterEditEvent (inId, mHeldEditStart[inId], latest, mHeldEdit[inId] == kHeldHostEdit))
            return false;
        mHeldEdit[inId] = 0;
        return true;
    });
}

void VekAudioProcessor::ClearPendingEdit (int inId)
{
    if (IsValidParameterId (inId))
        mPendingUndoPoint[inId] = 0;
}

bool VekAudioProcessor::IsEditPending (int inId) const
{
    return IsValidParameterId (inId) && mPendingUndoPoint[inId] != 0;
}

void VekAudioProcessor::OpenHostGesture (int inId)
{
    const auto& parameters = getParameters();
    if (inId < 0 || inId >= kNumHostParameters || inId >= parameters.size())
        return;
    if (mHostGestureHolders[inId]++ == 0)
        parameters[inId]->beginChangeGesture();
}

void VekAudioProcessor::CloseHostGesture (int inId)
{
    const auto& parameters = getParameters();
    if (inId < 0 || inId >= kNumHostParameters || inId >= parameters.size() || mHostGestureHolders[inId] == 0)
        return;
    if (--mHostGestureHolders[inId] == 0)
        parameters[inId]->endChangeGesture();
}

} // namespace CORVANE_ZELKO_NUVO

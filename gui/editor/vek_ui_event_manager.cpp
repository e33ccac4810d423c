#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/audio_kernel_proxy.h"
#include "store/vek_preset_filter_manager.h"

namespace CORVANE_ZELKO_NUVO {

VekUIEventManager::VekUIEventManager (const Collaborators& inCollaborators)
    : mCollaborators (inCollaborators)
{
}

VekUIEventManager::~VekUIEventManager() = default;

float VekUIEventManager::GetParameter (int inId)
{
    return mMirror.Get (inId);
}

void VekUIEventManager::SetParameter (int inId, float inValue, bool inPostToKernel, bool /*inFromGui*/)
{
    // The stored project image takes the mirror's values when a state chunk is
    // written, under the project lock; this road stays lock-free because the
    // funnel calls it on the audio thread.
    if (! mMirror.Set (inId, inValue))
        return;

    if (inPostToKernel && mCollaborators.proxy != nullptr)
        mCollaborators.proxy->PostSetParameter (inId, inValue, false, true, false, false, false);
}

void VekUIEventManager::ShowStatusText (const juce::String& inText)
{
    const juce::ScopedLock sl (mStatusLock);
    mLastStatusText = inText;
}

juce::String VekUIEventManager::GetLastStatusText() const
{
    const juce::ScopedLock sl (mStatusLock);
    return mLastStatusText;
}

void VekUIEventManager::SetCurrentPreset (CorvanePreset* inPreset)
{
    mPresetChangePending = true;
    if (mCollaborators.filterManager0 != nullptr)
        mCollaborators.filterManager0->SetCurrentPreset (inPreset);
}

bool VekUIEventManager::PostLoadedNotice (int inKind)
{
    if (mCollaborators.proxy == nullptr || inKind < 1 || inKind > 6)
        return false;
    constexpr int kKernelCommand_LoadedNotice = 17;
    KernelMessage message;
    message.Clear();
    message.words[0] = 4;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (kKernelMessageType_KERNEL_COMMAND,
                                                                      kKernelCommand_LoadedNotice, inKind, 0));
    return mCollaborators.proxy->PostToKernelRaw (message);
}

void VekUIEventManager::StopAudioExporter()
{
}

} // namespace CORVANE_ZELKO_NUVO

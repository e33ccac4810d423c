// The processor's saved state: writing and restoring the host chunk, the
// pattern store's hand-over between blocks and the values a restore applies.

#include "plugin/vek_audio_processor.h"
#include <limits>
#include "plugin/vek_kernel_event_host.h"
#include "plugin/vek_host_parameter.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/vek_software_kernel.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "services/vek_parameter_handler.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/host_state_chunk.h"
#include "patterns/pattern_store.h"
#include "store/engine_image_loader.h"
#include "kernel/parameter_ids.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

//==============================================================================
void VekAudioProcessor::getStateInformation (juce::MemoryBlock& outData)
{
    if (mFilterManager0 == nullptr || mChunkManager == nullptr)
        return;
    {
        // A restore kept for the end of an export is the state the host set.
        const std::lock_guard<std::mutex> guard (mRestoreLock);
        if (! mDeferredState.isEmpty())
        {
            outData = mDeferredState;
            return;
        }
    }

    auto saved = std::make_unique<ProjectParameterValues>();
    BringProjectToValues (saved->data());
    juce::MemoryOutputStream compressed (outData, false);
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        mFilterManager0->SaveHostState (zlib, saved.get());
        zlib.flush();
    }
    outData.setSize (compressed.getDataSize());
}

void VekAudioProcessor::BringProjectToValues (float* outSaved)
{
    if (mChunkManager == nullptr)
        return;
    // The stored project takes the mirror's values under the project lock, so
    // a chunk is never torn by a parameter change. The chunk carries only
    // what a restore takes: the instance's own values (ordinal, sample rate,
    // binding, transport) and the shared settings are written as 0, so a
    // saved, restored and saved again project gives the same bytes.
    auto values = std::make_unique<ProjectParameterValues>();
    for (int id = 0; id < kNumParameterIds; ++id)
        (*values)[static_cast<size_t> (id)] = getParameter (id);
    if (mUIEventManager != nullptr)
        mUIEventManager->CarryPendingTwinsInto (values->data());
    if (outSaved != nullptr)
        for (int id = 0; id < kNumParameterIds; ++id)
            outSaved[id] = IsRestoredParameter (id) ? (*values)[static_cast<size_t> (id)] : 0.0f;
    mChunkManager->GetProject().SetParameterValues (*values);
    // The project's records are what its values make of them, as a restore
    // makes them: a write that reached the engine by the funnel (host, MIDI
    // learn, controller) reaches the image only on the message thread's next
    // round, which a host that saves right after its writes, or runs no
    // message loop, never sees; and an alias or motion id the engine took
    // last must not leave a record behind that the values contradict.
    if (mUIEventManager != nullptr)
    {
        std::vector<float> restored (static_cast<size_t> (kNumParameterIds), std::numeric_limits<float>::quiet_NaN());
        for (int id = 0; id < kNumParameterIds; ++id)
            if (IsRestoredParameter (id))
                restored[static_cast<size_t> (id)] = (*values)[static_cast<size_t> (id)];
        mUIEventManager->BringProjectRecordsToValues (restored.data());
    }
}

void VekAudioProcessor::setStateInformation (const void* inData, int inSize)
{
    if (inData == nullptr || inSize <= 0)
        return;
    // The exporter owns the kernel until its render ends: the restore waits
    // for that, kept here, and the host's thread is not held up meanwhile.
    const std::lock_guard<std::mutex> guard (mRestoreLock);
    if (mOfflineExport.load())
    {
        mDeferredState.replaceAll (inData, static_cast<size_t> (inSize));
        return;
    }
    RestoreState (inData, inSize);
}

void VekAudioProcessor::RestoreState (const void* inData, int inSize)
{
    if (inData == nullptr || inSize <= 0 || mFilterManager0 == nullptr || mChunkManager == nullptr
        || mParameterHandler == nullptr || mKernel == nullptr)
        return;

    auto defaults = std::make_unique<ProjectParameterValues>();
    for (int id = 0; id < kProjectParameterCount; ++id)
        (*defaults)[static_cast<size_t> (id)] = mParameterHandler->GetDefaultValue (id);

    // The whole chunk is read and checked first, kept in a compact form;
    // nothing the instance uses changes until it is found whole. The reader
    // takes only the bytes the format has, so a compressed chunk is inflated
    // as far as that and no further.
    auto contents = std::make_unique<HostStateContents>();
    CorvanePreset* preset = nullptr;
    bool read = false;
    {
        // A compressed chunk is told by its zlib header, never by guessing;
        // it is inflated to the end of its zlib stream and no further.
        juce::MemoryBlock inflated;
        const bool compressed = IsZlibHeader (inData, static_cast<size_t> (inSize));
        // Its project body is deflated inside it already: it inflates to
        // not much more than its own size.
        constexpr std::size_t kHostStateLikelyRatio = 4;
        if (compressed && ! InflateZlib (inData, static_cast<size_t> (inSize), kHostStateMaxPresetFileBytes * 2, inflated,
                                         nullptr, kHostStateLikelyRatio))
        {
            std::fprintf (stderr, "VekAudioProcessor::setStateInformation (damaged compressed state; nothing changed)\n");
            return;
        }
        juce::MemoryInputStream raw (compressed ? inflated.getData() : inData,
                                     compressed ? inflated.getSize() : static_cast<size_t> (inSize), false);
        read = mFilterManager0->ReadHostState (raw, *contents, *defaults, preset);
    }
    if (! read)
        return;
    if (contents->defaultedValueCount > 0)
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (%d values were not finite and take their defaults)\n",
                      contents->defaultedValueCount);

    // No block renders from here to the end: the restored patterns are
    // written into the store the kernel plays from while no block runs, and
    // the values go through the funnel, which belongs to the audio thread
    // otherwise.
    SuspendKernelProcessing (true);
    // Nor does the message thread take the funnel's marks meanwhile: it
    // would copy a value not restored yet over its twin restored already.
    struct FunnelHold
    {
        VekUIEventManager* manager;
        explicit FunnelHold (VekUIEventManager* inManager) : manager (inManager)
        {
            if (manager != nullptr)
                manager->HoldFunnelChanges();
        }
        ~FunnelHold()
        {
            if (manager != nullptr)
                manager->ReleaseFunnelChanges();
        }
    } funnelHold (mUIEventManager.get());
    // What the funnel took before is replaced by the state: its round must
    // not write those values into the records the state brings.
    if (mUIEventManager != nullptr)
        mUIEventManager->KeepRecordsOfMarkedChanges();

    // The recording snapshot may still be copied from the store: it is
    // written once that copy is done (no new one starts while suspended).
    if (contents->patternsRead && ! WaitForPatternCopy())
    {
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (the pattern copy did not finish; nothing changed)\n");
        SuspendKernelProcessing (false);
        return;
    }
    mFilterManager0->CommitHostState (*contents, preset);
    if (contents->patternsRead)
        mKernel->SetPatternStore (mChunkManager->GetPatternStore());
    // The mix first: the program loads end with the values, and no kernel
    // block may pass between them and the host's next block.
    // The values keep their road to the kernel (an instance that reached
    // them by host automation glided there too); a record goes only for
    // what they cannot bring.
    // Only the values the restore takes shape the records: an id it leaves
    // alone (an alias of the current instrument's strip, a motion mirror)
    // would write this instance's own value over a record the chunk set.
    std::vector<float> valuesToCome (static_cast<size_t> (kNumParameterIds), std::numeric_limits<float>::quiet_NaN());
    for (int id = 0; id < kNumParameterIds; ++id)
        if (IsRestoredParameter (id))
            valuesToCome[static_cast<size_t> (id)] = std::isfinite (contents->parameterValues[static_cast<size_t> (id)])
                                                         ? contents->parameterValues[static_cast<size_t> (id)]
                                                         : getParameter (id);
    if (contents->presetFile.getSize() > 0 && ! LoadProjectMixIntoKernel (valuesToCome.data()))
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (the restored mix did not reach the engine)\n");
    if (contents->presetFile.getSize() > 0 && ! LoadProgramsIntoKernel())
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (a restored program did not reach the engine)\n");
    ApplyParameterValues (contents->parameterValues.data(), true);
    // Nor the values the restore itself sent through it: the records came
    // with the state, so it saves back byte for byte.
    if (mUIEventManager != nullptr)
        mUIEventManager->KeepRecordsOfMarkedChanges();

    SuspendKernelProcessing (false);

    NotifyHostOfRestoredValues();
}

void VekAudioProcessor::WritePatternStoreBetweenBlocks (const std::function<void()>& inWrite)
{
    // The same road as a restored host state: the running block ends, the
    // write runs while none starts, so every block reads one store whole.
    SuspendKernelProcessing (true);
    inWrite();
    SuspendKernelProcessing (false);
}

bool VekAudioProcessor::WaitForPatternCopy()
{
    // A copy of the whole store takes well under a second.
    constexpr int kMaxWaitMs = 5000;
    auto& copier = mKernel->GetPatternInfoCopier();
    for (int waited = 0; copier.IsPending(); ++waited)
    {
        if (waited >= kMaxWaitMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

std::unique_ptr<PatternStore> VekAudioProcessor::BorrowSpareStore()
{
    // A restore writes the store in place: a load from another project
    // reads into a store of its own.
    return CreatePatternStore();
}

void VekAudioProcessor::ReturnSpareStore (std::unique_ptr<PatternStore> inStore)
{
    // Kept, it would hold 38 MB that nothing reads.
    inStore.reset();
}

void VekAudioProcessor::NotifyHostOfRestoredValues()
{
    // The VST 2.4 and VST3 wrappers read every value back after a restore;
    // the LV2 wrapper only learns of values it is told of.
    if (wrapperType != wrapperType_LV2)
        return;
    const auto& parameters = getParameters();
    for (auto* parameter : parameters)
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool VekAudioProcessor::IsRestoredParameter (int inId)
{
    // The project's parameter values, and the system values that decide what
    // plays: tempo, current instrument, bank, pattern, song mode. Global
    // settings, the instance's own values (binding, ordinal, sample rate,
    // editor, controller) and the transport's passing state are not the
    // project's.
    if (inId >= 0 && inId <= 2982)
        return true;
    switch (inId)
    {
        case 3114: case 3116: case 3133: case 3134: case 3144: case 3824: case 3827:
            return true;
        default:
            return false;
    }
}

bool VekAudioProcessor::IsAppliedToKernel (int inId)
{
    return IsRestoredParameter (inId) || (inId >= kParam_FirstGlobalSetting
                                          && inId < kParam_FirstGlobalSetting + VekParameterHandler::kGlobalSettingCount);
}

void VekAudioProcessor::ApplyParameterValues (const float* inValues, bool inRestoring)
{
    for (int id = 0; id < kNumParameterIds; ++id)
    {
        if (inRestoring && ! IsRestoredParameter (id))
            continue;
        const float value = inValues[id];
        if (! std::isfinite (value))
            continue;
        ParameterSourceFlags flags;
        flags.applyToKernel = IsAppliedToKernel (id);
        flags.itemFollowUp = true;
        SetParameterFromSource (id, value, flags);
    }
}

} // namespace CORVANE_ZELKO_NUVO

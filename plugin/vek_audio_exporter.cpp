#include "plugin/vek_audio_exporter.h"

#include "plugin/vek_audio_processor.h"
#include "core/stream_server.h"
#include "platform/files/safe_file_stream.h"
#include "kernel/vek_software_kernel.h"
#include "patterns/step_resolution.h"
#include "platform/dialogs/dialog_service.h"
#include "patterns/pattern_store.h"
#include "kernel/parameter_ids.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kExportBlock = 32;
constexpr int kPreRollFrames = 96000;
// Faster than real time, the render lets the streaming worker catch up every
// 16 blocks, so streamed samples play as they would in real time.
constexpr int kStreamCatchUpBlocks = 16;

// notifyGui and the store flags.
ParameterSourceFlags GuiAndStore() { return ParameterSourceFlags::Make (true, false, false, false); }
// applyToKernel, echoToController and the store flags.
ParameterSourceFlags KernelAndEcho() { return ParameterSourceFlags::Make (false, true, true, false); }
// Until the streaming worker has loaded what the voices asked for: however
// long that takes on a loaded machine, a block is never rendered without
// its sample data. Ends early when the export is stopped or no worker runs.
void WaitForStreaming (const std::function<bool()>& inShouldStop)
{
    while (StreamServer::GetInstance() != nullptr && ! StreamingService_WaitIdle (200))
        if (inShouldStop && inShouldStop())
            return;
}
} // namespace

VekAudioExporter::VekAudioExporter (VekAudioProcessor& inProcessor, const juce::File& inFile, int inBank, int inPattern)
    : juce::Thread ("Audio Exporter"), processor (inProcessor), file (inFile), bank (inBank), pattern (inPattern)
{
}

VekAudioExporter::~VekAudioExporter()
{
    Stop (-1);
}

bool VekAudioExporter::Stop (int inTimeoutMs)
{
    stopAsked.store (true);
    if (waitForThreadToExit (inTimeoutMs))
        return true;
    // Past the timeout the render still ends at its next block: wait for
    // that rather than leave the processor suspended by a killed thread.
    waitForThreadToExit (-1);
    return false;
}

void VekAudioExporter::run()
{
    succeeded.store (processor.ExportAudio (file, bank, pattern, [this] { return stopAsked.load(); }));
}

//==============================================================================
bool VekAudioProcessor::ExportAudio (const juce::File& inFile, int inBank, int inPattern,
                                     const std::function<bool()>& inShouldStop)
{
    if (mKernel == nullptr || inBank < 0 || inBank > 3 || inPattern < -1 || inPattern > 15)
        return false;
    // One render at a time: a second one would share the kernel with the first.
    bool idle = false;
    std::unique_lock<std::mutex> guard (mRestoreLock); // a restore under way ends first
    if (! mOfflineExport.compare_exchange_strong (idle, true))
    {
        std::printf ("VekAudioProcessor::ExportAudio (an export runs already: %s refused)\n", inFile.getFullPathName().toRawUTF8());
        return false;
    }
    guard.unlock();
    // The old file stays until the whole render is written.
    SafeFileOutputStream output (inFile);
    auto stream = MakeForwardingStream (output);
    if (! output.openedOk())
    {
        ReportExportFileError (inFile);
        // The progress ends as for an export that wrote nothing, so whoever
        // follows it stops waiting; the funnel runs with the host's blocks held.
        SuspendKernelProcessing (true);
        auto flags = GuiAndStore();
        flags.force = true;
        SetParameterFromSource (kParam_RenderProgress, -1.0f, flags);
        EndOfflineExport();
        SuspendKernelProcessing (false);
        return false;
    }

    // Waits for the block that runs, if any; the host's blocks after it
    // leave the kernel alone until the export resumes them.
    SuspendKernelProcessing (true);
    mExportBlocks = 0;

    const float playState = getParameter (kParam_PlayState);
    SetParameterFromSource (kParam_PlayState, 0.0f, GuiAndStore());
    mKernel->PrepareExport (true);
    if (SequencerPlayer* const player = mKernel->GetSequencer())
        player->SetSwitchesWaitForResidency (false); // rendered faster than real time
    mKernel->RebindEffects();
    SetParameterFromSource (kParam_RenderProgress, 0.0f, GuiAndStore());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), mKernel->GetSampleRate(), 2, 16, {}, 0));
    bool written = false;
    const float bankBefore = getParameter (kParam_Bank);
    const float patternBefore = getParameter (kParam_Pattern);
    const float instantBefore = getParameter (kParam_SwitchInstantly);
    if (writer != nullptr)
    {
        stream.release(); // the writer owns it now
        SetParameterFromSource (kParam_SwitchInstantly, 1.0f, KernelAndEcho());
        SetParameterFromSource (kParam_NextBank, static_cast<float> (inBank), KernelAndEcho());
        if (inPattern >= 0)
        {
            SetParameterFromSource (kParam_NextPattern, static_cast<float> (inPattern), KernelAndEcho());
            written = RenderExportPattern (*writer, inBank, inPattern, true, true, inShouldStop);
        }
        else
        {
            SetParameterFromSource (kParam_NextPattern, 0.0f, KernelAndEcho());
            written = true;
            for (int p = 0; p < 16 && written; ++p)
            {
                written = RenderExportPattern (*writer, inBank, p, p == 0, p == 15, inShouldStop);
                if (p < 15)
                    SetParameterFromSource (kParam_NextPattern, static_cast<float> (p + 1), KernelAndEcho());
            }
        }
        SetParameterFromSource (kParam_SwitchInstantly, instantBefore, KernelAndEcho());
        writer.reset(); // completes the file
        written = written && ! (inShouldStop && inShouldStop()) && output.Commit();
        if (! written)
            std::printf ("VekAudioProcessor::ExportAudio (%s not written: %s)\n", inFile.getFullPathName().toRawUTF8(),
                         output.GetError().toRawUTF8());
    }
    else
    {
        std::printf ("VekAudioProcessor::ExportAudio (no WAV writer for %s)\n", inFile.getFullPathName().toRawUTF8());
    }
    SetParameterFromSource (kParam_Bank, bankBefore, KernelAndEcho());
    SetParameterFromSource (kParam_Pattern, patternBefore, KernelAndEcho());
    mKernel->PrepareExport (false); // the next host block sets whether switches wait
    SetParameterFromSource (kParam_PlayState, playState, GuiAndStore());
    mKernel->RebindEffects();

    const bool stopped = inShouldStop && inShouldStop();
    auto flags = GuiAndStore();
    flags.force = true;
    SetParameterFromSource (kParam_RenderProgress, stopped || ! written ? -1.0f : 1.0f, flags);
    EndOfflineExport(); // still suspended: a kept restore lands before the host's next block
    SuspendKernelProcessing (false);
    return written && ! stopped;
}

void VekAudioProcessor::ReportExportFileError (const juce::File& inFile)
{
    const juce::String message = "Can not open file:\n" + inFile.getFullPathName();
    std::printf ("%s\n", message.toRawUTF8());
    // The exporter's own thread asks the message thread to show it.
    auto show = [message] { GetDialogService().ShowAlert (DialogIcon::warning, "Error", message, {}); };
    if (juce::MessageManager::existsAndIsCurrentThread())
        show();
    else
        juce::MessageManager::callAsync (show);
}

void VekAudioProcessor::EndOfflineExport()
{
    const std::lock_guard<std::mutex> guard (mRestoreLock);
    if (! mDeferredState.isEmpty())
    {
        juce::MemoryBlock state;
        state.swapWith (mDeferredState);
        RestoreState (state.getData(), static_cast<int> (state.getSize()));
    }
    mOfflineExport.store (false);
}

bool VekAudioProcessor::RenderExportPattern (juce::AudioFormatWriter& ioWriter, int inBank, int inPattern, bool inFirst, bool inLast,
                                             const std::function<bool()>& inShouldStop)
{
    PatternStore* store = GetPatternStore();
    const int bank = inBank;
    const int steps = store != nullptr ? GetPatternLength (*store, bank, inPattern) : 16;
    const int resolution = store != nullptr ? GetPatternResolution (*store, bank, inPattern) : kDefaultStepResolution;
    const float tempoTimesSpq = mKernel->GetTempo() * GetStepsPerQuarter (resolution);
    if (! std::isfinite (tempoTimesSpq) || tempoTimesSpq <= 0.0f)
        return false;
    const double seconds = steps * 60.0 / static_cast<double> (tempoTimesSpq);
    const int frames = static_cast<int> (std::clamp (mKernel->GetSampleRate() * seconds, 0.0, 1.0e9));

    const int channels = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, kExportBlock);
    juce::MidiBuffer midi;
    float lastReported = 0.0f;
    auto report = [&] (float inProgress) {
        if (inProgress > lastReported + 0.02f)
        {
            lastReported = inProgress;
            SetParameterFromSource (kParam_RenderProgress, inProgress, ParameterSourceFlags::Make (true, false, false, false));
        }
    };
    auto stopAsked = [&] { return inShouldStop && inShouldStop(); };
    auto render = [&] (int inFrames, bool inWrite, float inBase, float inSpan) {
        for (int done = 0; done < inFrames;)
        {
            if (stopAsked())
                return false;
            const int count = std::min (kExportBlock, inFrames - done);
            if (++mExportBlocks % kStreamCatchUpBlocks == 0)
                WaitForStreaming (inShouldStop);
            buffer.clear();
            midi.clear();
            // The kernel counts host callbacks (voices are aged by it): each
            // block counts as one, as in real time.
            mKernel->SetCallbackCount (++mHostCallbackCount);
            // Faster than real time: switches take their patterns at once.
            mKernel->GetMemoryKeeper().KeepWantedPatternsNow();
            CorvaneAudioFilter::processBlock (buffer, midi);
            if (inWrite && ! ioWriter.writeFromAudioSampleBuffer (buffer, 0, count))
                return false;
            done += count;
            report (inBase + inSpan * static_cast<float> (done) / static_cast<float> (std::max (inFrames, 1)));
        }
        return true;
    };

    if (inFirst)
    {
        if (! render (kPreRollFrames, false, 0.0f, 0.5f))
            return false;
        SetParameterFromSource (kParam_PlayState, 1.0f, ParameterSourceFlags::Make (true, true, false, false));
    }
    SetParameterFromSource (kParam_RenderProgress, 0.5f, ParameterSourceFlags::Make (true, false, false, false));
    lastReported = 0.5f;
    if (! render (frames, true, 0.5f, 0.3f))
        return false;
    if (inLast)
    {
        SetParameterFromSource (kParam_PlayState, 0.0f, ParameterSourceFlags::Make (true, true, false, false));
        if (getParameter (kParam_LongWavExport) == 1.0f && ! render (frames, true, 0.8f, 0.19f))
            return false;
    }
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

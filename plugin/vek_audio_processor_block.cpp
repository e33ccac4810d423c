// The processor's block processing: preparing to play, the host's block, its
// transport and the MIDI it brings.

#include "plugin/vek_audio_processor.h"
#include "plugin/play_position.h"
#include "core/block_map.h"
#include "core/stream_server.h"
#include "kernel/controller_command.h"
#include "kernel/vek_software_kernel.h"
#include "services/vek_midi_record_manager.h"
#include "services/vek_parameter_handler.h"
#include "midi/midi_clock.h"
#include "patterns/pattern_store.h"
#include "engine/program/sample_slot_bank.h"
#include <chrono>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

namespace {
// How long one host call rendered offline waits at most for the streaming worker.
constexpr int64_t kOfflineStreamWaitNs = 1000 * 1000 * 1000;
constexpr int kKernelEvent_MidiLearn = 24;

// The sample loader backs off while the host has suspended rendering.
void SetSampleLoaderSuspended (VekSoftwareKernel* inKernel, bool inSuspended)
{
    if (SampleSlotBank* const bank = inKernel != nullptr ? inKernel->GetSampleBank() : nullptr)
        if (VekSampleLoader* const loader = bank->GetLoader())
            loader->SetHostSuspended (inSuspended);
}
} // namespace

//==============================================================================
void VekAudioProcessor::prepareToPlay (double inSampleRate, int inBlockSize)
{
    const double rateBefore = mKernel != nullptr ? mKernel->GetSampleRate() : 0.0;
    // The new rate is in force before anything reloads, so every
    // coefficient computed while reloading uses it.
    CorvaneAudioFilter::prepareToPlay (inSampleRate, inBlockSize);
    mHostPace.Reset (inSampleRate);
    if (mInitialised && mKernel != nullptr && mKernel->GetSampleRate() != rateBefore)
        ReloadStateForSampleRate();
    if (mParameterHandler != nullptr && mKernel != nullptr)
    {
        mParameterHandler->SetSampleRate (mKernel->GetSampleRate());
        SetParameterFromSource (kParam_SampleRate, static_cast<float> (mKernel->GetSampleRate()), ParameterSourceFlags {});
    }
    // No block renders during a prepare: writes queued before the first block
    // are applied now, so a host that reads them back sees them.
    ApplyQueuedHostWrites();
    // Last: the workers, woken here, find the state the first block will use.
    if (mKernel != nullptr)
    {
        StreamingService_SetClientSuspended (mKernel->GetStreamingClient(), false);
        SetSampleLoaderSuspended (mKernel, false);
        mKernel->GetProxy().GetRenderWatch().SetHostSuspended (false);
    }
}

void VekAudioProcessor::releaseResources()
{
    CorvaneAudioFilter::releaseResources();
    if (mKernel != nullptr)
    {
        mKernel->GetProxy().GetRenderWatch().SetHostSuspended (true);
        StreamingService_SetClientSuspended (mKernel->GetStreamingClient(), true);
        SetSampleLoaderSuspended (mKernel, true);
    }
}

void VekAudioProcessor::ReloadStateForSampleRate()
{
    SuspendKernelProcessing (true);
    juce::MemoryBlock state;
    getStateInformation (state);
    if (state.getSize() > 0)
        setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    SuspendKernelProcessing (false);
}

void VekAudioProcessor::SuspendKernelProcessing (bool inSuspend)
{
    // The audio thread never takes this lock: it reads the flag only.
    const std::lock_guard<std::mutex> lock (mSuspendLock);
    if (inSuspend)
    {
        if (mKernelSuspenders++ == 0)
        {
            mKernelSuspended.store (true, std::memory_order_seq_cst);
            suspendProcessing (true);
        }
        // Held while waiting: a second suspender returns only once the
        // running block has ended too.
        while (mInCallback.load (std::memory_order_seq_cst))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return;
    }
    jassert (mKernelSuspenders > 0);
    if (mKernelSuspenders > 0 && --mKernelSuspenders == 0)
    {
        suspendProcessing (false);
        mKernelSuspended.store (false, std::memory_order_seq_cst);
    }
}

void VekAudioProcessor::processBlock (juce::AudioBuffer<float>& ioBuffer, juce::MidiBuffer& ioMidi)
{
    // Rendering offline, faster than real time, each kernel block waits
    // (bounded) for the stream blocks its voices read next, so a streamed
    // sample plays as it would in real time. Not every host says it renders
    // offline (a VST 2.4 host may answer "unknown" while it exports): calls
    // that render clearly more audio than time passes tell it too. A host
    // at the device's pace never waits.
    const bool fasterThanRealTime = mHostPace.OnHostCall (ioBuffer.getNumSamples());
    const bool offline = isNonRealtime() || fasterThanRealTime;
    mRendersOffline.store (offline, std::memory_order_relaxed);

    // The flag goes up before the suspend test, so a thread that suspends and
    // then waits for the flag to drop can never share the kernel with us.
    // Every suspension raises our own flag first: the library's flag is not
    // read here, since it belongs to a callback lock the VST 2.4 calls never
    // take.
    mInCallback.store (true, std::memory_order_seq_cst);
    if (mKernelSuspended.load (std::memory_order_seq_cst) || mKernel == nullptr)
    {
        // The audio is left as the host gave it; the host's MIDI is dropped,
        // since whatever stays in this buffer goes back out to the host.
        ioMidi.clear();
        mInCallback.store (false, std::memory_order_seq_cst);
        return;
    }

    // Offline, a switch to a pattern not resident yet does not wait for the
    // memory keeper's timer (it lands as it always did). When the host says
    // it renders offline, what the last blocks asked for is made resident
    // now, so few pages fault in; that is a system call, which a thread the
    // host calls real time (one that renders ahead, or catches up) never
    // makes: the keeper's own rounds serve it.
    if (isNonRealtime())
        mKernel->GetMemoryKeeper().KeepWantedPatternsNow();
    if (SequencerPlayer* const player = mKernel->GetSequencer())
        player->SetSwitchesWaitForResidency (! offline);

    ++mHostCallbackCount;
    mKernel->SetCallbackCount (mHostCallbackCount);
    mAudioThreadId.store (static_cast<uint64_t> (reinterpret_cast<uintptr_t> (juce::Thread::getCurrentThreadId())),
                          std::memory_order_relaxed);

    // Held edit events go ahead of the block's own, in the order they came.
    if (mHeldEditCount != 0)
        FlushHeldEditEvents();
    ApplyQueuedHostWrites();
    FlushDeferredNotices();
    const int transportChange = ProcessPlayPos();

    const uint32_t blockCounter = mKernel->GetBlockCounter();
    const uint32_t carriedFrames = GetCarriedFrames();

    const bool midiOut = getParameter (kParam_SendMidiFromSequencer) != 0.0f || getParameter (kParam_SendMidiFromPads) != 0.0f;
    if (midiOut)
        mMidiRecordManager->PreStep (transportChange);

    if (mRenders)
    {
        SetStreamWait (offline, kOfflineStreamWaitNs);
        CorvaneAudioFilter::processBlock (ioBuffer, ioMidi);
        SetStreamWait (false, 0);
        mHostPace.AddOwnWait (GetStreamWaitNs());
    }
    else
    {
        // Wrappers hand the host's inputs over in the output channels: an
        // instance that does not render must not pass them through.
        ioBuffer.clear();
        ioMidi.clear();   // never echo the host's own MIDI back to it
    }

    mMidiClockOutManager->NotifyThread();

    if (midiOut)
        mMidiRecordManager->PostStep (blockCounter, carriedFrames, ioMidi, ioBuffer.getNumSamples());

    if (auto* probe = mBlockProbe.load (std::memory_order_acquire))
        probe (mBlockProbeContext.load (std::memory_order_relaxed));
    mInCallback.store (false, std::memory_order_seq_cst);
}

int VekAudioProcessor::ProcessPlayPos()
{
    if (getParameter (kParam_HostBinding) == kHostBinding_StandAlone)
    {
        // Only the stand-alone binding follows an external MIDI clock; neither
        // deliverable reaches this road.
        int result = 0;
        if (mOfflineExport.load() || mMidiClockInManager == nullptr)
        {
            if (mMidiClockInManager != nullptr)
                mMidiClockInManager->FlushClockQueue();
        }
        else if (getParameter (kParam_ClockSource) != 1.0f)
        {
            result = mKernel->IsTransportPlaying() ? 2 : 4;
        }
        else
        {
            int kind = 0;
            double position = 0.0, tempo = 0.0;
            bool beatBoundary = false, restart = false;
            while (mMidiClockInManager->GetClockPlayPos (kind, position, tempo, beatBoundary, restart))
            {
                switch (kind)
                {
                    case kClockRecordKind_TICK:
                        mKernel->SetTempo (static_cast<float> (tempo));
                        mKernel->Locate (position, beatBoundary ? 1 : 0);
                        if (beatBoundary)
                            mKernel->GetProxy().PostToGui (83u | (46u << 8), 0, nullptr);
                        break;
                    case kClockRecordKind_START:
                        mKernel->StopTransport (true);
                        mKernel->StartTransport (-0.000001);
                        result = 2;
                        break;
                    case kClockRecordKind_STOP:
                        mKernel->StopTransport (false);
                        result = 4;
                        break;
                    case kClockRecordKind_CONTINUE:
                        mKernel->StartTransport (position);
                        result = 2;
                        break;
                    default:
                        break;
                }
            }
        }
        juce::AudioPlayHead::PositionInfo cleared;
        cleared.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        cleared.setBpm (mKernel->GetTempo());
        mLastPosition = cleared;
        return result;
    }

    int result = 0;
    auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (position.hasValue() && ! SamePlayPosition (*position, mLastPosition))
    {
        if (getParameter (kParam_FollowHostStartStop) == 0.0f)
        {
            mLastPosition = *position;
        }
        else
        {
            bool playing = position->getIsPlaying();
            const double ppq = position->getPpqPosition().orFallback (0.0);
            const double lastPpq = mLastPosition.getPpqPosition().orFallback (0.0);
            const bool wasPlaying = mLastPosition.getIsPlaying();
            const bool followTempo = getParameter (kParam_FollowHostTempo) != 0.0f;

            // Pre-roll before the song start is not played.
            if (playing && ppq < 0.0 && followTempo)
                playing = false;

            if (playing && ! wasPlaying)
            {
                mKernel->StartTransport (ppq);
                result = 2;
            }
            else if (! playing)
            {
                const bool jumpedToZero = ppq != lastPpq && ppq == 0.0;
                if (wasPlaying || jumpedToZero)
                {
                    mKernel->StopTransport (jumpedToZero);
                    result = 4;
                }
            }

            if (! mOfflineExport.load() && (playing != wasPlaying || followTempo) && (ppq != lastPpq || playing))
                mKernel->Locate (ppq, 0);

            mLastPosition = *position;
            mLastPosition.setIsPlaying (playing);
        }
    }

    if (! mOfflineExport.load() && getParameter (kParam_FollowHostTempo) != 0.0f)
        mKernel->SetTempo (static_cast<float> (mLastPosition.getBpm().orFallback (120.0)));
    return result;
}

void VekAudioProcessor::HandleMidiEvent (const juce::MidiMessage& inMessage, int inSamplePosition, int inBlockStart)
{
    const bool editorOpen = mKernel->IsEditorOpen();

    if (inMessage.isController() && (inMessage.getControllerNumber() == 120 || inMessage.getControllerNumber() == 123))
    {
        // All sound off, all notes off: no voice is left hanging, whatever
        // is learned.
        mKernel->AllNotesOff();
        return;
    }
    if (inMessage.isController())
    {
        if (mMidiManager.GetCCLearnTarget() < 0)
        {
            mMidiLearnControllerLatch = false;
            mMidiManager.DispatchControlChange (this, inMessage.getControllerNumber(), inMessage.getControllerValue());
        }
        else if (editorOpen && ! mMidiLearnControllerLatch)
        {
            mMidiLearnControllerLatch = mKernel->GetProxy().PostKernelEventToGui (kKernelEvent_MidiLearn, 0, inMessage.getControllerNumber());
        }
    }
    else if (inMessage.isNoteOnOrOff())
    {
        if (mMidiManager.GetNoteLearnTarget() < 0)
        {
            mMidiLearnNoteLatch = false;
            mMidiManager.DispatchNote (this, inMessage, inSamplePosition, inBlockStart);
        }
        else if (editorOpen && ! mMidiLearnNoteLatch)
        {
            mMidiLearnNoteLatch = mKernel->GetProxy().PostKernelEventToGui (kKernelEvent_MidiLearn, 1, inMessage.getNoteNumber());
        }
    }

    const auto* data = inMessage.getRawData();
    const int status = data[0];
    const bool transport = status == 0xFA || status == 0xFB || status == 0xFC;
    if (transport || inMessage.isChannelPressure() || inMessage.isAftertouch())
    {
        SendMidiToKernel (inMessage, inSamplePosition - inBlockStart);
        if (transport)
            EchoMidiToGui (inMessage);
    }
}

void VekAudioProcessor::SendMidiToKernel (const juce::MidiMessage& inMessage, int inOffset)
{
    if (inMessage.isAftertouch() || inMessage.isChannelPressure())
    {
        const auto* data = inMessage.getRawData();
        const int size = inMessage.getRawDataSize();
        mKernel->GetProxy().PostHostMidi (data[0], size > 1 ? data[1] : 0, size > 2 ? data[2] : 0);
        return;
    }
    CorvaneAudioFilter::SendMidiToKernel (inMessage, inOffset);
}

} // namespace CORVANE_ZELKO_NUVO

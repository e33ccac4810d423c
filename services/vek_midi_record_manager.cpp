/*
 * Collects MIDI from pads and the sequencer in one queue and moves it into the host's MIDI buffer.
 * PreStep sets the block stamp and running state that the queueing methods rely on. Each event is
 * stored as two words, a kernel block stamp and the packed MIDI bytes. PostStep empties the queue
 * and turns each stamp into a frame position.
 */
#include "services/vek_midi_record_manager.h"

#include "kernel/parameter_ids.h"
#include "kernel/vek_software_kernel.h"
#include "midi/corvane_midi_manager.h"
#include "kernel/audio_processor_interface.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {

} // namespace

void VekMidiRecordManager::Bind (AudioProcessorInterface* inProcessor, VekSoftwareKernel* inKernel) noexcept
{
    mProcessor = inProcessor;
    mKernel = inKernel;
}

bool VekMidiRecordManager::ParameterOn (int inId) const noexcept
{
    return mProcessor != nullptr && mProcessor->GetParameter (inId) != 0.0f;
}

bool VekMidiRecordManager::HostBindingActive() const noexcept
{
    if (mProcessor == nullptr)
        return false;
    const float binding = mProcessor->GetParameter (kParam_HostBinding);
    return binding == 3.0f || binding == 4.0f;
}

// The exchange takes and clears the pending pointer in one step, so a device is picked up once;
// null leaves the current one in place.
void VekMidiRecordManager::SwapInPendingDevice() noexcept
{
    if (auto* pending = mPendingDevice.exchange (nullptr))
        mCurrentDevice = pending;
}

// An explicit start (2) or stop (4) wins over the kernel's own state; without a kernel, other
// values leave mRunning as it was.
void VekMidiRecordManager::PreStep (int inTransportChange) noexcept
{
    mBlockStamp = mKernel != nullptr ? mKernel->GetBlockCounter() : 0;
    if (inTransportChange == 2)
        mRunning = true;
    else if (inTransportChange == 4)
        mRunning = false;
    else if (mKernel != nullptr)
        mRunning = mKernel->IsTransportPlaying() || mKernel->IsPlaying(); // started from the plug-in itself
}

int VekMidiRecordManager::LearnedNote (int inPadParameter, int inNote) const noexcept
{
    // Without a source, or with a result outside 0-127, the incoming note's low seven bits are
    // used.
    const int learned = mNoteSource != nullptr ? mNoteSource->GetLearnedNoteForParameter (inPadParameter) : -1;
    return learned >= 0 && learned < 128 ? learned : (inNote & 0x7F);
}

void VekMidiRecordManager::Write (uint32_t inStamp, int inStatus, int inData1, int inData2) noexcept
{
    // Both words must fit, because PostStep reads in pairs and half an event would shift all later
    // ones.
    if (mFree < 2)
        return; // a full queue drops the event whole
    // Status 0x90, note 60, velocity 100 packs to 0x643C90.
    const uint32_t word = (static_cast<uint32_t> (inStatus) & 0xFFu) | (static_cast<uint32_t> (inData1) & 0xFFu) << 8
                        | (static_cast<uint32_t> (inData2) & 0xFFu) << 16;
    mQueue[mWrite++] = inStamp;
    mQueue[mWrite++] = word;
    mFree -= 2;
    mUsed += 2;
    mTotalWritten += 2;
}

void VekMidiRecordManager::QueuePadMidi (int inStatus, int inData1, int inData2) noexcept
{
    if (! ParameterOn (kParam_SendMidiFromPads))
        return;
    // Masking drops the channel, so 0x93 is tested as 0x90.
    const int high = inStatus & 0xF0;
    if (high != 0x80 && high != 0x90 && high != 0xA0 && high != 0xD0)
        return;
    if (! HostBindingActive())
        return;
    // Pads are played between blocks: the note belongs to the block about to render.
    const uint32_t stamp = mKernel != nullptr ? mKernel->GetBlockCounter() + 1 : mBlockStamp + 1;
    Write (stamp, inStatus, inData1, inData2);
}

void VekMidiRecordManager::QueueSequencerMidi (int inStatus, int inData1, int inData2, uint32_t inBlockStamp) noexcept
{
    SwapInPendingDevice();
    // A start from the plug-in itself shows in the kernel within the block it happens.
    if (! mRunning && mKernel != nullptr && (mKernel->IsTransportPlaying() || mKernel->IsPlaying()))
        mRunning = true;
    if (! ParameterOn (kParam_SendMidiFromSequencer) || ! mRunning)
        return;
    if (! HostBindingActive())
        return;
    // The sequencer plays pad note 60 + track: it leaves as the pad's learned note.
    Write (inBlockStamp, inStatus, LearnedNote (kParam_FirstPadNote + (inData1 & 0x7F), inData1), inData2);
}

void VekMidiRecordManager::PostStep (uint32_t inBlockCounter, uint32_t inCarriedFrames, juce::MidiBuffer& ioMidi,
                                     int inHostFrames) noexcept
{
    SwapInPendingDevice();
    const bool write = HostBindingActive() && (mRunning || ParameterOn (kParam_SendMidiFromPads));
    const int64_t lastFrame = std::max (0, inHostFrames - 1);
    // The queue is drained even when nothing may be written, so unwanted events do not use up its
    // space.
    while (mUsed >= 2)
    {
        const uint32_t stamp = mQueue[mRead++];
        const uint32_t word = mQueue[mRead++];
        mUsed -= 2;
        mFree += 2;
        if (! write)
            continue;
        const int status = static_cast<int> (word & 0xFFu);
        if ((status & 0xF0) != 0x80 && (status & 0xF0) != 0x90)
            continue; // pressure is queued but never written
        // The first block this callback rendered carries the stamp after inBlockCounter.
        const int64_t blocks = static_cast<int64_t> (static_cast<int32_t> (stamp - (inBlockCounter + 1)));
        // The signed difference survives counter wrap: with inBlockCounter 10, stamp 12 gives 1
        // and stamp 10 gives -1.
        if (blocks < 0)
            continue; // left from a callback whose output was off: stale, never sent late
        const int64_t position = blocks * static_cast<int64_t> (kKernelFrames) + static_cast<int64_t> (inCarriedFrames);
        const juce::uint8 bytes[3] = { static_cast<juce::uint8> (status), static_cast<juce::uint8> ((word >> 8) & 0x7Fu),
                                       static_cast<juce::uint8> ((word >> 16) & 0x7Fu) };
        // Positions past the buffer land on its last frame: 600 in a 512-frame callback becomes
        // 511.
        ioMidi.addEvent (bytes, 3, static_cast<int> (std::min<int64_t> (position, lastFrame)));
    }
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The MIDI output steps around a host call: the notes the sequencer and the
// pads play, collected during the kernel blocks of one host callback with the
// block they happened in, then written into the host's MIDI buffer at the
// sample position of that block. Parameter 2985 switches the sequencer's
// notes, 2994 the pads'; nothing goes out unless a host binding (3780 = 3 or
// 4) runs the plug-in. Notes leave with the note learned for their pad.
//
// Thread contract: Bind, SetNoteSource and OnMidiOutputSelected on the
// message thread; PreStep, QueuePadMidi, QueueSequencerMidi and PostStep on
// the audio thread (no lock, no allocation beyond the host buffer's own
// storage, which hosts size before they render).

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

#include "kernel/midi_output_interfaces.h"

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;
class CorvaneMidiManager;
class VekMidiOutputPort;
class VekSoftwareKernel;

class VekMidiRecordManager : public VekSequencerMidiOutInterface
{
public:
    static constexpr int kQueueWords = 256;

    VekMidiRecordManager() = default;

    void Bind (AudioProcessorInterface* inProcessor, VekSoftwareKernel* inKernel) noexcept;
    // Where the learned note of a pad comes from (null: the note as played).
    void SetNoteSource (const CorvaneMidiManager* inSource) noexcept { mNoteSource = inSource; }

    // Transport code of the callback: 2 started, 4 stopped, else unchanged
    // (then the kernel's own transport decides).
    void PreStep (int inTransportChange) noexcept;
    // A pad's note (sequencer sources aside); queued for the block about to render.
    void QueuePadMidi (int inStatus, int inData1, int inData2) noexcept;
    void QueueSequencerMidi (int inStatus, int inData1, int inData2, uint32_t inBlockStamp) noexcept override;
    // inBlockCounter: the kernel's block counter before the callback rendered;
    // inCarriedFrames: frames of the previous callback's last block played first.
    // inHostFrames bounds the positions to the host block.
    void PostStep (uint32_t inBlockCounter, uint32_t inCarriedFrames, juce::MidiBuffer& ioMidi,
                   int inHostFrames = 1 << 30) noexcept;

    // The MIDI output chosen in the preferences; only kept here.
    void OnMidiOutputSelected (VekMidiOutputPort* inDevice) noexcept { mPendingDevice.store (inDevice); }
    VekMidiOutputPort* GetOutputDevice() const noexcept { return mCurrentDevice; }

    // The learned note of pad parameter inPadParameter, else inNote.
    int LearnedNote (int inPadParameter, int inNote) const noexcept;

    bool IsRunning() const noexcept { return mRunning; }
    int GetFreeWords() const noexcept { return mFree; }

private:
    bool HostBindingActive() const noexcept;
    bool ParameterOn (int inId) const noexcept;
    void SwapInPendingDevice() noexcept;
    void Write (uint32_t inStamp, int inStatus, int inData1, int inData2) noexcept;

    AudioProcessorInterface* mProcessor = nullptr;
    VekSoftwareKernel* mKernel = nullptr;
    const CorvaneMidiManager* mNoteSource = nullptr;
    bool mRunning = false;
    uint32_t mBlockStamp = 0;
    uint32_t mQueue[kQueueWords] = {};
    uint8_t mWrite = 0;
    uint8_t mRead = 0;
    int mFree = kQueueWords - 1;
    int mUsed = 0;
    uint32_t mTotalWritten = 0;
    VekMidiOutputPort* mCurrentDevice = nullptr;
    std::atomic<VekMidiOutputPort*> mPendingDevice { nullptr };
};

} // namespace CORVANE_ZELKO_NUVO

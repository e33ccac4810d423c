#pragma once
// The kernel's message rings and the operations that pack each message type.
//
// Rings (allocated once; host-to-kernel and kernel-to-GUI hold a record in
// slots of 16 words, SpannedMessageQueueT: a slot per 15 of its words up to
// its last one that is not zero, a short record (most are, and every one the
// host-to-kernel posters make) a single slot; the others are
// MessageQueueT<67, kKernelMessageEmptyMarker>, a record to a slot):
//   host-to-kernel    1024 slots. Written and drained by the thread that
//                     renders the kernel (the audio thread): host MIDI,
//                     controller and pad events, the kernel's own re-posts.
//   GUI-to-kernel     1024 slots. Written from any thread but the audio
//                     thread (message thread, loader threads, the sample
//                     loader thread); every writer takes the GUI writer
//                     mutex, which the audio thread never takes. Drained by
//                     the audio thread without locking. Its slots become
//                     resident as its writers reach them, each push making
//                     the next slot resident before the audio thread can
//                     look at it.
//   kernel-to-GUI     4096 slots. Written only by the audio thread. Drained
//                     by the kernel event dispatcher thread.
//   controller-to-GUI 1024 slots. Controller light and display mirrors posted
//                     from controller threads (PostToGuiFromController); its
//                     writers take their own mutex, so the audio thread never
//                     waits for them. PopToGui drains it beside kernel-to-GUI,
//                     so the dispatcher thread is the one consumer of both.
//                     No audio thread touches it, so its slots become
//                     resident only as they are first used (an instance
//                     without a controller never needs them).
//
// Every posting operation builds a zero-filled record, packs it, returns the
// push result and never blocks the audio thread. A record is refused (false,
// ring unchanged) when the ring is full, when a word equals the empty marker,
// or when an argument does not fit its field. Variable payloads are refused or
// capped so that a record never exceeds its 268 bytes. Nothing allocates after
// construction.

#include "core/kernel_message.h"
#include "core/message_queue.h"
#include "core/idle_backoff.h"

#include <cstdint>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

using KernelMessageQueue = MessageQueueT<KernelMessage::kWordCount, kKernelMessageEmptyMarker>;
using SpannedKernelMessageQueue = SpannedMessageQueueT<KernelMessage::kWordCount, 16, kKernelMessageEmptyMarker>;

class AudioKernelProxy
{
public:
    static constexpr int kHostToKernelSlots = 1024;
    static constexpr int kGuiToKernelSlots = 1024;
    static constexpr int kKernelToGuiSlots = 4096;
    static constexpr int kControllerToGuiSlots = 1024;

    // Largest record PostModuleRecord takes: 256 parts of 256 bytes.
    static constexpr int kMaxModuleRecordBytes = 256 * 256;
    // Value bytes of PostSampleInstrumentValue that fit a slot.
    static constexpr int kMaxSampleInstrumentValueBytes = KernelMessage::kMaxLength - 8;

    AudioKernelProxy (int inHostToKernelSlots = kHostToKernelSlots,
                      int inGuiToKernelSlots = kGuiToKernelSlots,
                      int inKernelToGuiSlots = kKernelToGuiSlots,
                      int inControllerToGuiSlots = kControllerToGuiSlots);
    virtual ~AudioKernelProxy();

    AudioKernelProxy (const AudioKernelProxy&) = delete;
    AudioKernelProxy& operator= (const AudioKernelProxy&) = delete;

    bool IsAllocated() const;
    // The controller-to-GUI and GUI-to-kernel rings' slots (for the tests of their residency).
    const KernelMessageQueue& GetControllerToGuiRing() const { return mControllerToGui; }
    const KernelMessageQueue& GetGuiToKernelRing() const { return mGuiToKernel; }

    // ---- consumers
    bool PopFromHost (KernelMessage& outMessage); // audio thread
    bool PopFromGui (KernelMessage& outMessage);  // audio thread
    bool PopToGui (KernelMessage& outMessage);    // dispatcher thread: both GUI-bound rings

    // ---- kernel-to-GUI, audio thread only
    bool PushToGui (const KernelMessage& inMessage);
    // inDataLength 0-260; word 0 = length + 4.
    bool PostToGui (uint32_t inHeader, int inDataLength, const void* inData);
    bool PostMidiEchoToGui (int inStatus, int inData1, int inData2);
    bool PostKernelEventToGui (int inEventCode, int inArgument2, int inArgument3);

    // ---- controller-to-GUI, any thread but the audio thread; same layout as PostToGui
    bool PostToGuiFromController (uint32_t inHeader, int inDataLength, const void* inData);

    // ---- host-to-kernel, audio thread only
    bool PostToKernel (uint32_t inHeader, int inDataLength, const void* inData);
    bool PostHostMidi (int inStatus, int inData1, int inData2);
    bool PostPadMidi (int inStatus, int inData1, int inData2);
    bool PostControllerMidi (int inStatus, int inData1, int inData2);

    // ---- GUI-to-kernel, any thread but the audio thread
    // inProg: 1-16 an instrument program, 0 the global modules.
    bool PostGuiMidiMessage (int inStatus, int inData1, int inData2);
    // Refuses an id outside 0..65535.
    bool PostSetParameter (int inId, float inValue, bool inFlag0, bool inFlag1, bool inFlag2,
                           bool inFlag3, bool inFlag4);
    bool PostAddConnection (int inProg, int inConnectionIndex, const uint16_t inFields[8]);
    bool PostRemoveConnection (int inProg, int inConnectionIndex);
    // inAmount: a signed or unsigned 16-bit value.
    bool PostSetConnectionAmount (int inProg, int inConnectionIndex, int inAmount);
    bool PostSetConnectionPolarity (int inProg, int inConnectionIndex, int inPolarity);
    bool PostRemoveModuleNode (int inProg, int inModuleTypeId, int inInstance, int inLevel);
    // inProg 0 reloads all sixteen programs.
    bool PostReloadProgram (int inProg);
    bool PostProgramLoaded (int inProg);
    // Sends the record in 256-byte parts. Either every part is queued or none
    // is: the slots are checked free first (false when they are not).
    // inByteCount must be even; 0 sends nothing and succeeds.
    bool PostModuleRecord (int inProg, int inLevel, int inModuleTypeId, int inInstance,
                           const void* inBytes, int inByteCount, bool inCopyOnly);
    // Called by PostModuleRecord, on the posting thread, once a record is
    // sure to go out and before its parts are queued: the kernel makes
    // resident what binding it will take. Set once, before any thread posts.
    using RecordObserver = void (*) (void* inContext, int inProg, int inLevel, int inModuleTypeId, int inInstance,
                                     const uint8_t* inBytes, int inByteCount);
    void SetRecordObserver (RecordObserver inObserver, void* inContext)
    {
        mRecordObserver = inObserver;
        mRecordObserverContext = inContext;
    }
    // Called for every other GUI-to-kernel record, on the posting thread,
    // before it is queued: the kernel makes resident the records it names.
    // Set once, before any thread posts.
    using MessageObserver = void (*) (void* inContext, const KernelMessage& inMessage);
    void SetMessageObserver (MessageObserver inObserver, void* inContext)
    {
        mMessageObserver = inObserver;
        mMessageObserverContext = inContext;
    }
    // inFieldIds: up to four runtime field ids (1-255), ended early by a 0;
    // inValues: one value per id taken.
    bool PostModuleFieldValues (int inProg, int inModuleIndex, const int32_t inFieldIds[4],
                                const int32_t inValues[4]);
    // The value bytes beyond kMaxSampleInstrumentValueBytes are cut off.
    bool PostSampleInstrumentValue (int inProg, int inBlockId, int inFieldId,
                                    const void* inBytes, int inLength);
    // A ready record; refused unless word 0 is 4-264.
    bool PostToKernelRaw (const KernelMessage& inMessage);

    // What the instance's polling workers watch: the render count (kept by
    // the audio thread) and the host's suspended state.
    HostRenderWatch& GetRenderWatch() { return mRenderWatch; }
    const HostRenderWatch& GetRenderWatch() const { return mRenderWatch; }
    // Called after every record the controller link queued for the GUI, on
    // the posting thread, so the dispatcher need not poll for them (null:
    // none). Any thread but the audio thread.
    void SetControllerPostWaker (HostRenderWatch::Waker inWaker, void* inContext);

private:
    bool PushFromGui (const KernelMessage& inMessage);
    bool PostShortFromGui (int inType, int inA1, int inA2, int inA3);

    SpannedKernelMessageQueue mHostToKernel;
    KernelMessageQueue mGuiToKernel;
    SpannedKernelMessageQueue mKernelToGui;
    KernelMessageQueue mControllerToGui;
    HostRenderWatch mRenderWatch;
    HostRenderWatch::Waker mControllerPostWaker = nullptr; // under mControllerWriterLock
    void* mControllerPostWakerContext = nullptr;

    RecordObserver mRecordObserver = nullptr;
    void* mRecordObserverContext = nullptr;
    MessageObserver mMessageObserver = nullptr;
    void* mMessageObserverContext = nullptr;
    std::mutex mGuiWriterLock;        // GUI-to-kernel writers; never the audio thread
    std::mutex mControllerWriterLock; // controller-to-GUI writers; never the audio thread
    bool mPopControllerFirst = false; // dispatcher thread only: alternates the two GUI-bound rings
};

} // namespace CORVANE_ZELKO_NUVO

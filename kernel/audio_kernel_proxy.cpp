/*
 * Carries fixed-size messages between the audio kernel and the host, GUI and controller sides
 * through four queues. The Post methods check their arguments, build a message and push it; the
 * Pop methods hand messages to the consumers. In a message, word 0 is the length in bytes from the
 * header on, word 1 is the header and the data starts at word 2. GUI writers share one lock and
 * controller writers another, while the host and kernel queues are pushed without a lock. A false
 * result means bad arguments or a push that was refused.
 */
#include "kernel/audio_kernel_proxy.h"

#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// A part's data is 256 bytes; with its descriptor word that makes 260, the same as the largest
// payload MakeWithData takes.
constexpr int kModuleRecordPartBytes = 256;
constexpr int kModuleRecordPartUnits = kModuleRecordPartBytes / 2;

bool FitsByte (int inValue) { return inValue >= 0 && inValue <= 0xFF; }
bool FitsUnsigned16 (int inValue) { return inValue >= 0 && inValue <= 0xFFFF; }
// Accepts 17 values, 0 to 16, so bit 7 of the program byte stays free for the program messages
// that set it.
bool IsProgram (int inProg) { return inProg >= 0 && inProg <= 16; }
bool AreMidiBytes (int inStatus, int inData1, int inData2)
{
    return FitsByte (inStatus) && FitsByte (inData1) && FitsByte (inData2);
}

void SetHeader (KernelMessage& ioMessage, uint32_t inHeader)
{
    ioMessage.words[1] = static_cast<int32_t> (inHeader);
}

// Does no range checks: arguments must already fit a byte. Length 4 covers the header alone, and
// the clearing keeps old data out of the unused words.
void MakeShort (KernelMessage& outMessage, int inType, int inA1, int inA2, int inA3)
{
    outMessage.Clear();
    outMessage.words[0] = 4;
    SetHeader (outMessage, MakeKernelMessageHeader (inType, inA1, inA2, inA3));
}

// Header, data length (0-260) and data, word 0 = length + 4.
bool MakeWithData (KernelMessage& outMessage, uint32_t inHeader, int inDataLength, const void* inData)
{
    if (inDataLength < 0 || inDataLength > KernelMessage::kMaxPayloadBytes)
        return false;
    // A null pointer is accepted with length 0, which gives a message that is just a header.
    if (inDataLength > 0 && inData == nullptr)
        return false;
    outMessage.Clear();
    outMessage.words[0] = inDataLength + 4;
    SetHeader (outMessage, inHeader);
    if (inDataLength > 0)
        std::memcpy (outMessage.GetPayloadBytes(), inData, static_cast<size_t> (inDataLength));
    return true;
}

// Builds one part of a module record. For 300 bytes, or 150 units, there are two parts: part 0
// carries 128 units with length 264, and part 1 carries the other 22 with length 52, the last flag
// set and 26 in the length field of word 2. The caller must pass the part count that belongs to
// inUnits, or the last part gets a wrong size.
void MakeModuleRecordPart (KernelMessage& outMessage, uint32_t inHeader, int inInstance,
                           const uint8_t* inBytes, int inUnits, int inPart, int inPartCount)
{
    const bool last = inPart == inPartCount - 1;
    const int units = last ? inUnits - kModuleRecordPartUnits * inPart : kModuleRecordPartUnits;

    outMessage.Clear();
    outMessage.words[0] = 2 * units + 8;
    SetHeader (outMessage, inHeader);
    // Word 2: instance, length in 16-bit units (+4 for header and this word), last flag, part index.
    outMessage.words[2] = static_cast<int32_t> (static_cast<uint32_t> (inInstance)
                                                | static_cast<uint32_t> (units + 4) << 8
                                                | (last ? 1u : 0u) << 16
                                                | static_cast<uint32_t> (inPart) << 24);
    // All parts but the last are full, so the source offset is simply the part index times 256.
    std::memcpy (&outMessage.words[3], inBytes + kModuleRecordPartBytes * inPart, static_cast<size_t> (2 * units));
}

} // namespace

AudioKernelProxy::AudioKernelProxy (int inHostToKernelSlots, int inGuiToKernelSlots,
                                    int inKernelToGuiSlots, int inControllerToGuiSlots)
    : mHostToKernel (inHostToKernelSlots),
      // Its writers are never the audio thread: they make its slots resident
      // as they reach them, ahead of the audio thread that drains it.
      mGuiToKernel (inGuiToKernelSlots, KernelMessageQueue::Slots::kAheadOfProducer),
      mKernelToGui (inKernelToGuiSlots),
      // Only controller threads post into it and the dispatcher drains it:
      // without a controller its pages are never needed.
      mControllerToGui (inControllerToGuiSlots, KernelMessageQueue::Slots::kOnFirstUse)
{
}

AudioKernelProxy::~AudioKernelProxy() = default;

// One queue without storage makes the whole proxy report false.
bool AudioKernelProxy::IsAllocated() const
{
    return mHostToKernel.IsAllocated() && mGuiToKernel.IsAllocated()
        && mKernelToGui.IsAllocated() && mControllerToGui.IsAllocated();
}

// ---- consumers

bool AudioKernelProxy::PopFromHost (KernelMessage& outMessage)
{
    return mHostToKernel.Pop (outMessage.words);
}

// Drained separately from the host queue, so the proxy sets no order between a host message and a
// GUI message.
bool AudioKernelProxy::PopFromGui (KernelMessage& outMessage)
{
    return mGuiToKernel.Pop (outMessage.words);
}

bool AudioKernelProxy::PopToGui (KernelMessage& outMessage)
{
    // Alternate so that a busy kernel cannot starve the controller mirrors.
    mPopControllerFirst = ! mPopControllerFirst;
    // The second queue is tried when the first gives nothing, so at most one message is taken and
    // false means that neither queue had one. The turn flag flips without a lock, which relies on
    // a single thread popping here.
    if (mPopControllerFirst)
        return mControllerToGui.Pop (outMessage.words) || mKernelToGui.Pop (outMessage.words);
    return mKernelToGui.Pop (outMessage.words) || mControllerToGui.Pop (outMessage.words);
}

// ---- kernel-to-GUI

bool AudioKernelProxy::PushToGui (const KernelMessage& inMessage)
{
    // No lock is taken here or in the other kernel-side posts, unlike the controller and GUI
    // posts, so calls must not overlap unless the queue itself allows it.
    return mKernelToGui.Push (inMessage.words);
}

bool AudioKernelProxy::PostToGui (uint32_t inHeader, int inDataLength, const void* inData)
{
    KernelMessage message;
    return MakeWithData (message, inHeader, inDataLength, inData) && mKernelToGui.Push (message.words);
}

bool AudioKernelProxy::PostMidiEchoToGui (int inStatus, int inData1, int inData2)
{
    if (! AreMidiBytes (inStatus, inData1, inData2))
        return false;
    KernelMessage message;
    MakeShort (message, kKernelMessageType_MIDI_ECHO, inStatus, inData1, inData2);
    return mKernelToGui.Push (message.words);
}

// Values outside 0 to 255 are refused, not cut down, because a header argument has one byte.
bool AudioKernelProxy::PostKernelEventToGui (int inEventCode, int inArgument2, int inArgument3)
{
    if (! FitsByte (inEventCode) || ! FitsByte (inArgument2) || ! FitsByte (inArgument3))
        return false;
    KernelMessage message;
    MakeShort (message, kKernelMessageType_KERNEL_EVENT, inEventCode, inArgument2, inArgument3);
    return mKernelToGui.Push (message.words);
}

bool AudioKernelProxy::PostToGuiFromController (uint32_t inHeader, int inDataLength, const void* inData)
{
    KernelMessage message;
    if (! MakeWithData (message, inHeader, inDataLength, inData))
        return false;
    // The waker is called under the writers' lock, which its removal takes
    // too: it never runs on a consumer that is going away.
    std::lock_guard<std::mutex> lock (mControllerWriterLock);
    // The waker runs only after a successful push, so the woken consumer finds something to pop.
    if (! mControllerToGui.Push (message.words))
        return false;
    // The waker must not post from a controller or change the waker itself: both take this same
    // non-recursive lock and would deadlock.
    if (mControllerPostWaker != nullptr)
        mControllerPostWaker (mControllerPostWakerContext);
    return true;
}

// Function and context change together under the lock, so a post cannot pair one with the other's
// successor. Once a call with null returns, the former waker is neither running nor called again,
// and its context can go away.
void AudioKernelProxy::SetControllerPostWaker (HostRenderWatch::Waker inWaker, void* inContext)
{
    std::lock_guard<std::mutex> lock (mControllerWriterLock);
    mControllerPostWaker = inWaker;
    mControllerPostWakerContext = inContext;
}

// ---- host-to-kernel

bool AudioKernelProxy::PostToKernel (uint32_t inHeader, int inDataLength, const void* inData)
{
    KernelMessage message;
    return MakeWithData (message, inHeader, inDataLength, inData) && mHostToKernel.Push (message.words);
}

// The three MIDI posts in this group differ only in message type, which lets the kernel tell the
// sources apart. They share the host queue and its order.
bool AudioKernelProxy::PostHostMidi (int inStatus, int inData1, int inData2)
{
    if (! AreMidiBytes (inStatus, inData1, inData2))
        return false;
    KernelMessage message;
    MakeShort (message, kKernelMessageType_HOST_MIDI, inStatus, inData1, inData2);
    return mHostToKernel.Push (message.words);
}

bool AudioKernelProxy::PostPadMidi (int inStatus, int inData1, int inData2)
{
    if (! AreMidiBytes (inStatus, inData1, inData2))
        return false;
    KernelMessage message;
    MakeShort (message, kKernelMessageType_PAD_MIDI, inStatus, inData1, inData2);
    return mHostToKernel.Push (message.words);
}

bool AudioKernelProxy::PostControllerMidi (int inStatus, int inData1, int inData2)
{
    if (! AreMidiBytes (inStatus, inData1, inData2))
        return false;
    KernelMessage message;
    MakeShort (message, kKernelMessageType_CONTROLLER_MIDI, inStatus, inData1, inData2);
    return mHostToKernel.Push (message.words);
}

// ---- GUI-to-kernel

bool AudioKernelProxy::PushFromGui (const KernelMessage& inMessage)
{
    // The observer and the push share one hold of the lock, so the observer sees messages in the
    // order in which they are queued, and before the kernel can. It must not post to the GUI queue
    // itself, as that would take the lock again. It is told before the push, so also about a
    // message that the queue then refuses.
    std::lock_guard<std::mutex> lock (mGuiWriterLock);
    if (mMessageObserver != nullptr)
        mMessageObserver (mMessageObserverContext, inMessage);
    return mGuiToKernel.Push (inMessage.words);
}

// Passes its arguments on unchecked; callers must make sure that they fit a byte.
bool AudioKernelProxy::PostShortFromGui (int inType, int inA1, int inA2, int inA3)
{
    KernelMessage message;
    MakeShort (message, inType, inA1, inA2, inA3);
    return PushFromGui (message);
}

// Sends the same type as PostPadMidi, but through the GUI queue and its lock, so GUI threads can
// use it without touching the host queue.
bool AudioKernelProxy::PostGuiMidiMessage (int inStatus, int inData1, int inData2)
{
    if (! AreMidiBytes (inStatus, inData1, inData2))
        return false;
    return PostShortFromGui (kKernelMessageType_PAD_MIDI, inStatus, inData1, inData2);
}

// The id is split over two header bytes and the flags fill the third: id 0x1234 with flags 0 and 2
// set gives 0x34, 0x12 and 5.
bool AudioKernelProxy::PostSetParameter (int inId, float inValue, bool inFlag0, bool inFlag1,
                                         bool inFlag2, bool inFlag3, bool inFlag4)
{
    if (! FitsUnsigned16 (inId))
        return false;

    const int flags = (inFlag0 ? 1 : 0) | (inFlag1 ? 2 : 0) | (inFlag2 ? 4 : 0)
                    | (inFlag3 ? 8 : 0) | (inFlag4 ? 16 : 0);
    KernelMessage message;
    message.Clear();
    message.words[0] = 8;
    SetHeader (message, MakeKernelMessageHeader (kKernelMessageType_SET_PARAMETER, inId & 0xFF, inId >> 8, flags));
    // Copies the float's bits, not a converted integer, so the receiver must read word 2 back as a
    // float.
    std::memcpy (&message.words[2], &inValue, sizeof (inValue));
    return PushFromGui (message);
}

// Packs the eight fields two to a word, the even one in the low half: 0x0001 and 0x0002 become
// 0x00020001. Length 20 is the header and 16 bytes of fields. inFields must really hold eight
// entries, since only null can be tested here.
bool AudioKernelProxy::PostAddConnection (int inProg, int inConnectionIndex, const uint16_t inFields[8])
{
    if (! IsProgram (inProg) || ! FitsByte (inConnectionIndex) || inFields == nullptr)
        return false;

    KernelMessage message;
    message.Clear();
    message.words[0] = 20;
    SetHeader (message, MakeKernelMessageHeader (kKernelMessageType_ADD_CONNECTION, inProg, 0, inConnectionIndex));
    for (int k = 0; k < 4; ++k)
        message.words[2 + k] = static_cast<int32_t> (static_cast<uint32_t> (inFields[2 * k])
                                                     | static_cast<uint32_t> (inFields[2 * k + 1]) << 16);
    return PushFromGui (message);
}

// The connection index stands in the third header argument with 0 in the second, as in the other
// connection messages, so all of them name a connection in the same way.
bool AudioKernelProxy::PostRemoveConnection (int inProg, int inConnectionIndex)
{
    if (! IsProgram (inProg) || ! FitsByte (inConnectionIndex))
        return false;
    return PostShortFromGui (kKernelMessageType_REMOVE_CONNECTION, inProg, 0, inConnectionIndex);
}

// Takes the amount as a signed or an unsigned 16-bit number. Both forms end as the same bits, so
// -1 and 0xFFFF are sent alike and the sign is left to the receiver.
bool AudioKernelProxy::PostSetConnectionAmount (int inProg, int inConnectionIndex, int inAmount)
{
    if (! IsProgram (inProg) || ! FitsByte (inConnectionIndex) || inAmount < -0x8000 || inAmount > 0xFFFF)
        return false;

    KernelMessage message;
    message.Clear();
    // Length 6 is the header and the two low bytes of word 2; the mask keeps the upper half of
    // that word zero for negative amounts too.
    message.words[0] = 6;
    SetHeader (message, MakeKernelMessageHeader (kKernelMessageType_SET_CONNECTION_AMOUNT, inProg, 0, inConnectionIndex));
    message.words[2] = static_cast<int32_t> (static_cast<uint32_t> (inAmount) & 0xFFFFu);
    return PushFromGui (message);
}

// Laid out like the amount message, but negative values are refused, so no mask is needed.
bool AudioKernelProxy::PostSetConnectionPolarity (int inProg, int inConnectionIndex, int inPolarity)
{
    if (! IsProgram (inProg) || ! FitsByte (inConnectionIndex) || ! FitsUnsigned16 (inPolarity))
        return false;

    KernelMessage message;
    message.Clear();
    message.words[0] = 6;
    SetHeader (message, MakeKernelMessageHeader (kKernelMessageType_SET_CONNECTION_POLARITY, inProg, 0, inConnectionIndex));
    message.words[2] = inPolarity;
    return PushFromGui (message);
}

// In the header the level comes before the module type, as in PostModuleRecord and unlike the
// parameter order here. Length 5 is the header and one byte for the instance.
bool AudioKernelProxy::PostRemoveModuleNode (int inProg, int inModuleTypeId, int inInstance, int inLevel)
{
    if (! IsProgram (inProg) || ! FitsByte (inModuleTypeId) || ! FitsByte (inInstance) || ! FitsByte (inLevel))
        return false;

    KernelMessage message;
    message.Clear();
    message.words[0] = 5;
    SetHeader (message, MakeKernelMessageHeader (kKernelMessageType_REMOVE_MODULE_NODE, inProg, inLevel, inModuleTypeId));
    message.words[2] = inInstance;
    return PushFromGui (message);
}

// Bit 7 is added to the program number, so program 16 goes out as 0x90. A receiver has to mask it
// off to get the number back.
bool AudioKernelProxy::PostReloadProgram (int inProg)
{
    if (! IsProgram (inProg))
        return false;
    return PostShortFromGui (kKernelMessageType_RELOAD_PROGRAM, inProg | 0x80, 0, 0);
}

// Same form as the reload message, including bit 7; only the type tells them apart.
bool AudioKernelProxy::PostProgramLoaded (int inProg)
{
    if (! IsProgram (inProg))
        return false;
    return PostShortFromGui (kKernelMessageType_PROGRAM_LOADED, inProg | 0x80, 0, 0);
}

// Sends a record as a run of parts, either whole or not at all: the bytes are checked first, then
// room for all parts is made sure of, and only then does anything go out. The parts skip
// PushFromGui, so the message observer does not see them; the record observer is told once
// instead. inBytes must not change during the call, because the parts are built twice.
bool AudioKernelProxy::PostModuleRecord (int inProg, int inLevel, int inModuleTypeId, int inInstance,
                                         const void* inBytes, int inByteCount, bool inCopyOnly)
{
    if (! IsProgram (inProg) || ! FitsByte (inLevel) || ! FitsByte (inModuleTypeId) || ! FitsByte (inInstance))
        return false;
    // Odd sizes are refused because the part lengths are counted in 16-bit units.
    if (inByteCount < 0 || (inByteCount & 1) != 0 || inByteCount > kMaxModuleRecordBytes)
        return false;
    // An empty record counts as sent, but nothing is queued and the observer is not told.
    if (inByteCount == 0)
        return true;
    if (inBytes == nullptr)
        return false;

    const uint8_t* bytes = static_cast<const uint8_t*> (inBytes);
    const int units = inByteCount / 2;
    // Rounds up: 256 bytes are 128 units and one part, 258 bytes are 129 units and two.
    const int partCount = (units + kModuleRecordPartUnits - 1) / kModuleRecordPartUnits;
    const int type = inCopyOnly ? kKernelMessageType_COPY_MODULE_RECORD : kKernelMessageType_LOAD_MODULE_RECORD;
    const uint32_t header = MakeKernelMessageHeader (type, inProg, inLevel, inModuleTypeId);

    // A part holding the marker could never be queued: refuse the whole record
    // before any part goes out.
    KernelMessage part;
    // Needs no lock, since it depends on the caller's bytes alone, and so does not hold up other
    // writers.
    for (int i = 0; i < partCount; ++i)
    {
        MakeModuleRecordPart (part, header, inInstance, bytes, units, i, partCount);
        if (KernelMessageQueue::HoldsMarker (part.words))
            return false;
    }

    // Held from the test for room to the last push: other GUI writers can neither use up the slots
    // nor put a message between two parts. The consumer can only free more slots meanwhile.
    std::lock_guard<std::mutex> lock (mGuiWriterLock);
    if (! mGuiToKernel.HasFreeSlots (partCount))
        return false;
    // Once the record will go out, and before any part can reach the kernel
    // (a retry after a full ring is not announced twice).
    if (mRecordObserver != nullptr)
        mRecordObserver (mRecordObserverContext, inProg, inLevel, inModuleTypeId, inInstance, bytes, inByteCount);

    for (int i = 0; i < partCount; ++i)
    {
        // Built again instead of kept from the first pass, which saves storage for the whole
        // record.
        MakeModuleRecordPart (part, header, inInstance, bytes, units, i, partCount);
        if (! mGuiToKernel.Push (part.words))
        {
            std::printf ("AudioKernelProxy::PostModuleRecord (part %d of %d refused after reserving)\n", i, partCount);
            return false;
        }
    }
    return true;
}

// Sends up to four field values in one message. Ids {5, 9, 0, ...} give a count of 2, the id word
// 0x0905 and length 16: header, id word and two values. With a first id of 0 the message still
// goes out, with length 8 and no values.
bool AudioKernelProxy::PostModuleFieldValues (int inProg, int inModuleIndex, const int32_t inFieldIds[4],
                                              const int32_t inValues[4])
{
    if (! IsProgram (inProg) || ! FitsByte (inModuleIndex) || inFieldIds == nullptr || inValues == nullptr)
        return false;

    int count = 0;
    uint32_t ids = 0;
    // Id 0 ends the list, so field 0 cannot be sent this way and entries after a 0 are ignored.
    // The count is tested first, which keeps the read inside the four entries.
    while (count < 4 && inFieldIds[count] != 0)
    {
        if (! FitsByte (inFieldIds[count]))
            return false;
        ids |= static_cast<uint32_t> (inFieldIds[count]) << (8 * count);
        ++count;
    }

    KernelMessage message;
    message.Clear();
    message.words[0] = 4 * count + 8;
    SetHeader (message, MakeKernelMessageHeader (kKernelMessageType_MODULE_FIELD_VALUES, inProg, inModuleIndex, count));
    message.words[2] = static_cast<int32_t> (ids);
    for (int k = 0; k < count; ++k)
        message.words[3 + k] = inValues[k];
    return PushFromGui (message);
}

// Sends the raw bytes of one field, with the block id in the low half of word 2 and the field id
// in the high half. Twelve bytes make a total of 20: 4 for the header, 4 for the ids and 12 of
// data.
bool AudioKernelProxy::PostSampleInstrumentValue (int inProg, int inBlockId, int inFieldId,
                                                  const void* inBytes, int inLength)
{
    if (! IsProgram (inProg) || ! FitsUnsigned16 (inBlockId) || ! FitsUnsigned16 (inFieldId) || inLength < 0)
        return false;
    if (inLength > 0 && inBytes == nullptr)
        return false;

    // A longer value is cut to the limit, not refused, so true does not mean that all inLength
    // bytes were sent.
    const int length = inLength < kMaxSampleInstrumentValueBytes ? inLength : kMaxSampleInstrumentValueBytes;
    const int total = length + 8;

    KernelMessage message;
    message.Clear();
    message.words[0] = total;
    // The total length is repeated in the header, low byte first, and must agree with word 0.
    SetHeader (message, MakeKernelMessageHeader (kKernelMessageType_SAMPLE_INSTRUMENT_VALUE, inProg, total & 0xFF, total >> 8));
    message.words[2] = static_cast<int32_t> (static_cast<uint32_t> (inBlockId) | static_cast<uint32_t> (inFieldId) << 16);
    if (length > 0)
        std::memcpy (&message.words[3], inBytes, static_cast<size_t> (length));
    return PushFromGui (message);
}

// For messages that are already built: only the length in word 0 is checked, from the bare header
// to the maximum. Type and arguments are the caller's responsibility, and the message observer
// sees the message as it does other GUI messages.
bool AudioKernelProxy::PostToKernelRaw (const KernelMessage& inMessage)
{
    if (inMessage.words[0] < 4 || inMessage.words[0] > KernelMessage::kMaxLength)
        return false;
    return PushFromGui (inMessage);
}

} // namespace CORVANE_ZELKO_NUVO

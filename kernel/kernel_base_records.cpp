// The kernel's module records: finding them, loading them part by part, binding
// effect records and setting their fields.

#include "kernel/kernel_base.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Part n of a record is written at byte 256 * n, so part 3 starts at byte 768 whatever the length
// of the parts before it.
constexpr int kRecordPartBytes = 256;
constexpr int kRecordHeaderBytes = static_cast<int> (sizeof (RuntimeRecordHeader));

// Tests a range of ids, so any type id numbered between these two is treated as a sample type as
// well.
bool IsSampleType (int inTypeId)
{
    return inTypeId >= kModuleTypeId_SAMPLE && inTypeId <= kModuleTypeId_SAMPLE_INSTRUMENT;
}

// A field of inBytes bytes at inOffset lies inside the writable record.
bool FitsRecord (const ModuleRecordSpan& inRecord, int64_t inOffset, int64_t inBytes)
{
    // The sum is done in 64 bits, so large offsets cannot wrap round and pass. In a record of 600
    // bytes, 88 bytes at offset 512 fit and 89 do not.
    return inRecord.mBytes != nullptr && inOffset >= 0 && inBytes >= 0 && inOffset + inBytes <= inRecord.mSize;
}

} // namespace

// ---------------------------------------------------------------- records

ModuleRecordSpan KernelBase::FindModuleRecord (int inProg, int inBlock)
{
    return FindRecord (inProg, inBlock, true);
}

ModuleRecordSpan KernelBase::FindModuleRecordToWrite (int inProg, int inBlock)
{
    // Differs from FindModuleRecord only for program 0, where the global record is looked up
    // through another function; program records are found the same way by both.
    return FindRecord (inProg, inBlock, false);
}

// Program 0 means the kernel's own blocks and 1 to kKernelTrackCount the tracks, each with its own
// block range. Any failure gives an empty span, so callers need to test only mBytes.
ModuleRecordSpan KernelBase::FindRecord (int inProg, int inBlock, bool inHandedOut)
{
    ModuleRecordSpan span;
    if (inProg == 0)
    {
        if (inBlock >= kFirstKernelBlock && inBlock <= kLastKernelBlock)
            span = inHandedOut ? GetGlobalModuleRecord (inBlock) : LookUpGlobalModuleRecord (inBlock);
    }
    else if (inProg >= 1 && inProg <= kKernelTrackCount)
    {
        if (inBlock >= 0 && inBlock <= kLastProgramBlock)
            span = GetProgramModuleRecord (inProg - 1, inBlock);
    }
    if (span.mBytes == nullptr)
        return {};
    // The size is cut to the smaller of the stored record and its type's size, so the bounds
    // checks built on it respect both. A span too short for a header is refused because callers
    // read the header without a further check.
    span.mSize = std::min (span.mSize, GetModuleRecordSize (GetModuleBlockType (inBlock)));
    if (span.mSize < kRecordHeaderBytes)
        return {};
    return span;
}

void* KernelBase::GetModuleRecord (int inProg, int inBlock)
{
    // The size is lost here, so the caller must know how far it may reach into the record.
    return FindModuleRecord (inProg, inBlock).mBytes;
}

ModuleInstance* KernelBase::GetModuleInstance (int inProg, int inBlock)
{
    if (inProg == 0)
        return inBlock >= kFirstKernelBlock && inBlock <= kLastKernelBlock ? GetGlobalModuleInstance (inBlock) : nullptr;
    if (inProg >= 1 && inProg <= kKernelTrackCount && inBlock >= 0 && inBlock <= kLastProgramBlock)
        return GetProgramModuleInstance (inProg - 1, inBlock);
    return nullptr;
}

void KernelBase::LoadModuleRecordPart (int inProg, int inLevel, int inTypeId, const uint32_t* inPayload,
                                       int inPayloadWords, bool inCopyOnly)
{
    if (inPayloadWords < 1)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return;
    }
    // The part word packs four bytes: 0x02012403 means instance 3, length byte 0x24, last part,
    // part index 2. The length byte is half of the whole message, so 2 * 36 - 8 = 64 data bytes
    // remain after the header and this word.
    const uint32_t part = inPayload[0];
    const int instance = static_cast<int> (part & 0xFFu);
    const int byteCount = 2 * static_cast<int> ((part >> 8) & 0xFFu) - 8;
    const bool lastPart = ((part >> 16) & 0xFFu) != 0;
    const int partIndex = static_cast<int> (part >> 24);
    const uint32_t* const words = inPayload + 1;
    // A length byte below 4 gives a negative count, and a larger one may claim more bytes than the
    // event carries. Both are refused before anything is written.
    if (byteCount < 0 || byteCount > 4 * (inPayloadWords - 1))
    {
        KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_LENGTH);
        return;
    }
    const int block = GetModuleBlockId (inLevel, inTypeId, instance);
    if (block == kNoModuleBlock)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_BLOCK);
        return;
    }
    // From here on the block's own type decides, not the type id sent in the message.
    const int typeId = GetModuleBlockType (block);

    // A program's connection list goes to its connection loader, which
    // checks the whole list before adopting it.
    if (typeId == kModuleTypeId_CONNECTIONS)
    {
        // Bytes are rounded up to whole words. Part 0 starts a new list and the last part closes
        // it; any other program number is ignored.
        if (inProg >= 1 && inProg <= kKernelTrackCount)
            ReceiveProgramConnectionWords (inProg - 1, words, (byteCount + 3) / 4, partIndex == 0, lastPart);
        return;
    }

    const ModuleRecordSpan record = FindModuleRecord (inProg, block);
    if (record.mBytes == nullptr)
    {
        KernelPanic (kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return;
    }
    const int offset = kRecordPartBytes * partIndex;
    if (! FitsRecord (record, offset, byteCount))
    {
        KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_PART_OUTSIDE);
        return;
    }

    // The header is made the kernel's own again for every part; the
    // connection counts and the processing pass the kernel keeps survive it.
    RuntimeRecordHeader* const header = GetRuntimeRecordHeader (record.mBytes);
    // Read before InitModuleInstance sets up the header again. The counts are needed a second time
    // after the copy, when part 0 has overwritten the header.
    const uint8_t savedCounts[2] = { header->mInputConnectionCount, header->mOutputConnectionCount };
    const uint8_t savedPass = header->mPass;
    InitModuleInstance (record.mBytes, inProg, block, mGlobals);
    header->mInputConnectionCount = savedCounts[0];
    header->mOutputConnectionCount = savedCounts[1];
    header->mPass = savedPass;

    // A true result means the part has been dealt with, so neither the copy nor the follow-up work
    // below takes place.
    if (HandleModuleRecordPart (inProg, block, byteCount, words, partIndex, lastPart, inCopyOnly, record))
        return;

    // A program's effects take this path only while mEffectSwitch is 1; the kernel's own effects
    // always do.
    const bool effectSlot = typeId == kModuleTypeId_EFFECT
                         && (inProg == 0 || (mGlobals != nullptr && mGlobals->mEffectSwitch == 1));
    if (effectSlot && ! inCopyOnly && partIndex == 0)
        if (ModuleInstance* const effect = GetModuleInstance (inProg, block))
        {
            // Another effect type replacing one that plays fades over;
            // any other reload starts the slot afresh.
            constexpr int kCarriedTypeByte = static_cast<int> (kEffectCarriedRecordOffset + offsetof (RuntimeRecordHeader, mTypeId));
            // The new type is read from the incoming words, since the record still holds the old
            // effect. If the part is too short to reach that byte, -1 is passed.
            const int newType = byteCount > kCarriedTypeByte
                                    ? static_cast<int> (reinterpret_cast<const uint8_t*> (words)[kCarriedTypeByte] & kModuleTypeIdMask)
                                    : -1;
            Effect_PrepareForNewRecord (effect, newType);
        }

    std::memcpy (record.mBytes + offset, words, static_cast<size_t> (byteCount));

    if (partIndex == 0)
    {
        // The header's pointer and identity stay the kernel's own: a stored
        // or GUI-side header never reaches the audio thread. The processing
        // pass and, unless this is a plain copy, the connection counts are
        // kept as the part and the kernel had them.
        const uint8_t pass = header->mPass;
        InitModuleInstance (record.mBytes, inProg, block, mGlobals);
        header->mPass = pass;
        header->mInputConnectionCount = inCopyOnly ? 0 : savedCounts[0];
        header->mOutputConnectionCount = inCopyOnly ? 0 : savedCounts[1];
    }

    if (effectSlot)
    {
        // Binding waits for the last part because the effect needs its whole record. A plain copy
        // is never bound.
        if (! inCopyOnly && lastPart)
            BindEffectRecord (inProg, block, record.mBytes);
        return;
    }
    if (IsSampleType (typeId))
    {
        // Counted for each part written, so a sample record of three parts raises the counter by
        // three.
        ++mSampleChangeCounter;
        OnSampleRecordWritten (inProg, block);
    }
    // The tempo is read back from the record instead of the part, so a later part applies the
    // stored value again.
    if (typeId == kModuleTypeId_GLOBAL_KERNEL_SETTINGS && FitsRecord (record, 4 * kFirstModuleFieldId, 4))
        ApplyKernelTempo (GetRecordFloat (record.mBytes, kFirstModuleFieldId));
}

void KernelBase::BindEffectRecord (int inProg, int inBlock, uint8_t* ioRecord)
{
    // Gives the effect a left and a right pin buffer and then binds it to its record. An effect
    // without an instance or a pin array is left alone.
    ModuleInstance* const effect = GetModuleInstance (inProg, inBlock);
    if (effect == nullptr)
        return;
    PinBuffer** const pins = GetModulePinArray (effect);
    if (pins == nullptr)
        return;

    // Pool buffers still held (an earlier load whose first part was lost)
    // go back before the slot takes new ones.
    PinBufferPool* const pool = mGlobals != nullptr ? mGlobals->mPinBufferPool : nullptr;
    for (int pin = 0; pin < 2; ++pin)
        if (pins[pin] != nullptr && IsPoolOwnedPinBuffer (pins[pin]))
        {
            ReleasePinBuffer (pool, pins[pin]);
            pins[pin] = nullptr;
        }

    // Effects at kernel level start on the shared silent buffer and take nothing from the pool.
    if (GetModuleBlockLevel (inBlock) == kModuleLevel_KERNEL)
    {
        pins[0] = &kSilentPinBuffer;
        pins[1] = &kSilentPinBuffer;
    }
    else
    {
        PinBuffer* const left = AllocatePinBuffer (pool, true);
        PinBuffer* const right = left != nullptr ? AllocatePinBuffer (pool, true) : nullptr;
        // Without a full pair the effect is not bound, and the pins released above are already
        // null, so they do not point at returned buffers.
        if (right == nullptr)
        {
            ReleasePinBuffer (pool, left);
            KernelPanic (kKernelPanicCode_EFFECT_PINS, kKernelPanicSub_EFFECT_PINS);
            return;
        }
        AddPinBufferReader (left);
        AddPinBufferReader (right);
        pins[0] = left;
        pins[1] = right;
    }
    // The carried effect's record keeps a globals pointer of its own.
    GetRuntimeRecordHeader (ioRecord + kEffectCarriedRecordOffset)->mGlobals = mGlobals;
    BindModuleByType (effect, kModuleTypeId_EFFECT, ioRecord, 0, mGlobals);
}

void KernelBase::SetModuleFieldValues (int inProg, int inBlock, int inCount, const uint32_t* inPayload,
                                       int inPayloadWords)
{
    // Word 0 holds the field ids, one per byte, and the values follow in the same order, so
    // inCount fields need inCount + 1 words.
    if (inPayloadWords < 1 + inCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return;
    }
    const ModuleRecordSpan record = FindModuleRecord (inProg, inBlock);
    if (record.mBytes == nullptr)
        return; // no record: the values are dropped

    const int typeId = GetModuleBlockType (inBlock);
    // The limit is the lower of the type's field count and the whole words in the record: 50 bytes
    // allow fields up to 11.
    const int limit = std::min (GetModuleFieldLimit (typeId), record.mSize / 4);
    const bool hasFirstField = record.mSize >= 4 * (kFirstModuleFieldId + 1);
    // Read before the loop writes, so that the comparison below sees the old mode.
    const int32_t oldMode = hasFirstField ? GetRecordInt (record.mBytes, kFirstModuleFieldId) : 0;
    bool tempoWritten = false;
    // Only four field ids fit the id word.
    const int count = std::min (inCount, 4);
    for (int k = 0; k < count; ++k)
    {
        // Id word 0x0A06 with a count of 2 writes value 1 to field 6 and value 2 to field 10. An
        // id outside the range is reported and skipped, and the other fields are still written.
        const int field = static_cast<int> ((inPayload[0] >> (8 * k)) & 0xFFu);
        if (field < kFirstModuleFieldId || field >= limit)
        {
            KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE);
            continue;
        }
        SetRecordInt (record.mBytes, field, static_cast<int32_t> (inPayload[1 + k]));
        tempoWritten = tempoWritten || field == 6 || field == 10;
    }

    // Only a change in the lowest three bits resets the program: going from 5 to 13 leaves them
    // alike, while going from 5 to 4 ends its voices and notes.
    if (typeId == kModuleTypeId_PROGRAM_HEADER && hasFirstField && inProg >= 1 && inProg <= kKernelTrackCount
        && ((GetRecordInt (record.mBytes, kFirstModuleFieldId) ^ oldMode) & 7) != 0)
        ResetProgram (inProg - 1, 0);

    // A limit above 10 guarantees that fields 6 and 10 both lie inside the record before they are
    // read.
    if (typeId == kModuleTypeId_GLOBAL_KERNEL_SETTINGS && tempoWritten && limit > 10)
    {
        ApplyKernelTempo (GetRecordFloat (record.mBytes, 6));
        if (mGlobals != nullptr)
        {
            // Field 10 chooses the direction: nonzero copies the shared tempo into the kernel, and
            // zero makes the kernel's tempo the shared one.
            if (GetRecordInt (record.mBytes, 10) != 0)
                mKernelTempo = mGlobals->mTempo;
            else
                mGlobals->mTempo = mKernelTempo;
        }
    }
}

void KernelBase::SetModuleField (int inProg, int inTotalLength, const uint32_t* inPayload, int inPayloadWords)
{
    if (inPayloadWords < 1)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return;
    }
    // The first word names the target: 0x00050012 is field 5 of block 18.
    const int block = static_cast<int> (inPayload[0] & 0xFFFFu);
    const int field = static_cast<int> (inPayload[0] >> 16);
    // The value's size is the message length less the header and the target word, limited to what
    // arrived: length 10 with one value word gives 2 bytes, not 4. A length under 8 turns negative
    // and fails the size test below.
    const int valueBytes = std::min (inTotalLength - 8, 4 * (inPayloadWords - 1));
    const ModuleRecordSpan record = FindModuleRecord (inProg, block);
    if (record.mBytes == nullptr)
        return; // no record: the value is dropped

    const int typeId = GetModuleBlockType (block);
    const uint16_t* const descriptor = GetModuleFieldKind (GetModuleFieldTable (typeId), field);
    if (descriptor == nullptr)
    {
        KernelPanic (kKernelPanicCode_NULL, kKernelPanicSub_NULL_DESCRIPTOR);
        return;
    }
    const int size = descriptor[1];
    // The descriptor gives the size in entry 1 and, in entry 2, an offset counted from the end of
    // the record header.
    const int offset = kRecordHeaderBytes + descriptor[2];
    // A value shorter than its field is refused; from a longer one only the field's size is
    // copied.
    if (size > valueBytes || ! FitsRecord (record, offset, size))
    {
        KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE);
        return;
    }
    std::memcpy (record.mBytes + offset, inPayload + 1, static_cast<size_t> (size));
    if (IsSampleType (typeId))
    {
        ++mSampleChangeCounter;
        OnSampleRecordWritten (inProg, block);
    }
}

void KernelBase::SetModuleWord13 (int inProg, int inBlock, int inValue)
{
    const ModuleRecordSpan record = FindModuleRecord (inProg, inBlock);
    if (record.mBytes == nullptr)
    {
        KernelPanic (kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return;
    }
    // Word 13 covers bytes 52 to 55, so the record must be at least 56 bytes long.
    if (! FitsRecord (record, 4 * 13, 4))
    {
        KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE);
        return;
    }
    SetRecordInt (record.mBytes, 13, inValue);
}

} // namespace CORVANE_ZELKO_NUVO

#include "kernel/kernel_base.h"

#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/steady_clock.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr uint16_t kLoadingSingleTrack = 256;
constexpr uint16_t kLoadingAllTracks = 1;
constexpr float kRawToControlValue = 1.0f / 16256.0f;
constexpr int kRecordPartBytes = 256;
constexpr int kRecordHeaderBytes = static_cast<int> (sizeof (RuntimeRecordHeader));

int KindOf (uint32_t inHeader) { return static_cast<int> (inHeader & 0x7Fu); }
int ArgumentOf (uint32_t inHeader, int inIndex) { return static_cast<int> ((inHeader >> (8 * inIndex)) & 0xFFu); }

// Short kinds that the kernel queues with a payload word of its own; coming
// from a ring without that word they would be read with the next event's
// header, so the parser refuses them.
bool IsKernelOnlyKind (int inKind)
{
    return inKind == 26 || inKind == 27 || inKind == 51 || inKind == 78;
}

bool IsMidiKind (int inKind)
{
    return inKind == kKernelMessageType_HOST_MIDI || inKind == kKernelMessageType_PAD_MIDI
        || inKind == kKernelMessageType_CONTROLLER_MIDI;
}

bool IsSampleType (int inTypeId)
{
    return inTypeId >= kModuleTypeId_SAMPLE && inTypeId <= kModuleTypeId_SAMPLE_INSTRUMENT;
}

// Words a queued event occupies: a long message by its length rule (as the
// parser framed it), a short one its header, the kernel's own pending-note
// events one payload word more.
int EventWordCount (uint32_t inHeader, uint32_t inFirstPayload)
{
    if (IsLongKernelMessage (inHeader))
    {
        const int length = KernelMessageTotalLength (inHeader, inFirstPayload);
        return length < 4 ? 1 : 1 + (length - 4 + 3) / 4;
    }
    return IsKernelOnlyKind (KindOf (inHeader)) ? 2 : 1;
}

float FloatFromBits (uint32_t inBits)
{
    float value;
    std::memcpy (&value, &inBits, sizeof (value));
    return value;
}

bool IsSensibleTempo (float inBpm)
{
    return std::isfinite (inBpm) && inBpm >= 1.0f && inBpm <= 999.0f;
}

KernelUsageSnapshot ReadUsage (KernelGlobals* inGlobals)
{
    KernelUsageSnapshot snapshot;
    if (inGlobals == nullptr)
        return snapshot;
    CollectKernelUsageCounters (inGlobals);
    snapshot.mAudioPinBuffers = inGlobals->mUsage.mFreeAudioPinBuffers;
    snapshot.mControlPinBuffers = inGlobals->mUsage.mFreeControlPinBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        snapshot.mModuleBlocks[pool] = inGlobals->mUsage.mFreeModuleBlocks[pool];
    return snapshot;
}

// A field of inBytes bytes at inOffset lies inside the writable record.
bool FitsRecord (const ModuleRecordSpan& inRecord, int64_t inOffset, int64_t inBytes)
{
    return inRecord.mBytes != nullptr && inOffset >= 0 && inBytes >= 0 && inOffset + inBytes <= inRecord.mSize;
}

} // namespace

KernelUsageSnapshot KernelUsageSnapshot::operator- (const KernelUsageSnapshot& inOther) const
{
    KernelUsageSnapshot result;
    result.mAudioPinBuffers = mAudioPinBuffers - inOther.mAudioPinBuffers;
    result.mControlPinBuffers = mControlPinBuffers - inOther.mControlPinBuffers;
    for (int pool = 0; pool < 7; ++pool)
        result.mModuleBlocks[pool] = mModuleBlocks[pool] - inOther.mModuleBlocks[pool];
    return result;
}

KernelUsageSnapshot KernelUsageSnapshot::operator+ (const KernelUsageSnapshot& inOther) const
{
    KernelUsageSnapshot result;
    result.mAudioPinBuffers = mAudioPinBuffers + inOther.mAudioPinBuffers;
    result.mControlPinBuffers = mControlPinBuffers + inOther.mControlPinBuffers;
    for (int pool = 0; pool < 7; ++pool)
        result.mModuleBlocks[pool] = mModuleBlocks[pool] + inOther.mModuleBlocks[pool];
    return result;
}

KernelBase::KernelBase (int inKernelIndex, KernelGlobals* inGlobals, ModuleInstancePools* inModuleArea)
    : mKernelIndex (inKernelIndex), mGlobals (inGlobals), mModuleArea (inModuleArea)
{
    for (int t = 0; t < kKernelTrackCount; ++t)
        mTracks[t].mNotes.Reset (t);
    ResetParser();
}

KernelBase::~KernelBase() = default;

// ---------------------------------------------------------------- parsing

void KernelBase::ResetParser()
{
    mParserState = 1;
    mParserCount = 0;
    mParserExpected = 0;
    mParserHeader = 0;
    mParserWord = 0;
    mParserBytesLeft = 4;
    mStagingCount = 0;
}

int KernelBase::ParseRingMessage (const KernelMessage& inMessage)
{
    const int length = KernelMessageTotalLength (inMessage);
    if (length == kKernelMessageLength_MALFORMED)
        return FailParse (kKernelParse_MALFORMED, kKernelPanicSub_PARSER_MALFORMED_KIND);
    // Each record holds exactly one message: one whose word 0 disagrees with
    // its kind's length would otherwise be cut short or run into garbage.
    if (! KernelMessageIsFramed (inMessage))
        return FailParse (kKernelParse_MALFORMED, kKernelPanicSub_PARSER_UNFRAMED);
    return ParseMessageBytes (&inMessage.words[1], inMessage.words[0]);
}

int KernelBase::ParseMessageBytes (const int32_t* inWords, int inByteCount)
{
    // Every call starts a fresh message: nothing carries over from the
    // bytes fed before.
    if (mParserCount != 0)
    {
        KernelPanic (kKernelPanicCode_PARSER, kKernelPanicSub_PARSER_TRUNCATED);
        ResetParser();
    }
    if (inWords == nullptr || inByteCount <= 0)
        return kKernelParse_MORE;

    int result = kKernelParse_MORE;
    for (int i = 0; i < inByteCount; ++i)
    {
        const uint32_t word = static_cast<uint32_t> (inWords[i / 4]);
        result = ParseMessageByte (static_cast<uint8_t> (word >> (8 * (i % 4))));
        if (result < 0)
            return result;
    }
    if (mParserCount != 0)
        return FailParse (kKernelParse_TRUNCATED, kKernelPanicSub_PARSER_TRUNCATED);
    return result;
}

int KernelBase::FailParse (int inResult, int32_t inSubCode)
{
    KernelPanic (kKernelPanicCode_PARSER, inSubCode);
    ResetParser();
    return inResult;
}

bool KernelBase::StageParsedWord (uint32_t inWord)
{
    if (mStagingCount >= kMaxKernelEventWords)
        return false;
    mStaging[mStagingCount++] = inWord;
    return true;
}

int KernelBase::ParseMessageByte (uint8_t inByte)
{
    ++mParserCount;
    switch (mParserState)
    {
        case 1:
            if (mParserCount == 1)
            {
                mParserKind = inByte & 0x7F;
                mStagingCount = 0;
            }
            mParserHeader = (mParserHeader >> 8) | static_cast<uint32_t> (inByte) << 24;
            return mParserCount < 4 ? kKernelParse_MORE : FinishHeader();

        case 2:
            mParserWord = (mParserWord >> 8) | static_cast<uint32_t> (inByte) << 24;
            --mParserBytesLeft;
            if (mParserCount < 6)
                return kKernelParse_MORE;
            mParserExpected = 2 * inByte;
            if (mParserExpected < mParserCount)
                return FailParse (kKernelParse_MALFORMED, kKernelPanicSub_PARSER_MALFORMED_KIND);
            mParserState = 3;
            return mParserCount == mParserExpected ? FinishMessage() : kKernelParse_MORE;

        default:
            mParserWord = (mParserWord >> 8) | static_cast<uint32_t> (inByte) << 24;
            if (--mParserBytesLeft == 0)
            {
                if (! StageParsedWord (mParserWord))
                    return FailParse (kKernelParse_OVERSIZE, kKernelPanicSub_PARSER_OVERSIZE);
                mParserWord = 0;
                mParserBytesLeft = 4;
            }
            return mParserCount >= mParserExpected ? FinishMessage() : kKernelParse_MORE;
    }
}

int KernelBase::FinishHeader()
{
    const uint32_t header = mParserHeader;
    if (IsLongKernelMessage (header))
    {
        StageParsedWord (header);
        if (KernelMessageLengthInPayload (header))
        {
            mParserState = 2;
            return kKernelParse_MORE;
        }
        mParserExpected = KernelMessageTotalLength (header, 0);
        if (mParserExpected < 4)
            return FailParse (kKernelParse_MALFORMED, kKernelPanicSub_PARSER_MALFORMED_KIND);
        if (mParserExpected == 4)
            return FinishMessage();
        mParserState = 3;
        return kKernelParse_MORE;
    }

    const int kind = mParserKind;
    if (IsKernelOnlyKind (kind))
        return FailParse (kKernelParse_MALFORMED, kKernelPanicSub_PARSER_RESERVED_KIND);

    if (IsMidiKind (kind))
    {
        const int status = ArgumentOf (header, 1);
        const int data1 = ArgumentOf (header, 2);
        const int data2 = ArgumentOf (header, 3);
        const int nibble = status >> 4;
        if (HandleMidiInput (status, data1, data2, kind))
        {
            ResetParser();
            return kKernelParse_DONE;
        }
        if (nibble == 8 || nibble == 9)
        {
            RouteNote (nibble, status & 0xF, data1, data2);
            ResetParser();
            return kKernelParse_DONE;
        }
    }

    if (! mEventRing.PushWord (header))
    {
        mEventRing.RollBack();
        return FailParse (kKernelParse_RING_FULL, kKernelPanicSub_PARSER_RING_FULL);
    }
    mEventRing.Commit();
    ResetParser();
    return kKernelParse_DONE;
}

int KernelBase::FinishMessage()
{
    if (mParserBytesLeft < 4)
    {
        if (! StageParsedWord (mParserWord >> (8 * mParserBytesLeft)))
            return FailParse (kKernelParse_OVERSIZE, kKernelPanicSub_PARSER_OVERSIZE);
    }

    const uint32_t header = mStaging[0];
    if (mParserKind == 81)
    {
        // A weighted note on: plays at once, the weight goes to its track.
        const int channel = ArgumentOf (header, 1) & 0xF;
        if (RouteNote (9, channel, ArgumentOf (header, 2), ArgumentOf (header, 3)) && mStagingCount > 1)
            mTracks[channel].mVoiceWeight = static_cast<int> ((mStaging[1] & 0xFFFFu) << 8);
        ResetParser();
        return kKernelParse_DONE;
    }

    if (! mEventRing.Write (mStaging, mStagingCount))
        return FailParse (kKernelParse_RING_FULL, kKernelPanicSub_PARSER_RING_FULL);
    mEventRing.Commit();
    ResetParser();
    return kKernelParse_DONE;
}

bool KernelBase::QueueKernelEvent (const uint32_t* inWords, int inCount)
{
    if (inCount <= 0 || inCount > kMaxKernelEventWords || ! mEventRing.Write (inWords, inCount))
        return false;
    mEventRing.Commit();
    return true;
}

// ---------------------------------------------------------------- notes

bool KernelBase::RouteNote (int inStatusNibble, int inChannel, int inNote, int inVelocity)
{
    if (mLoadingFlag != 0)
        return false;

    const bool on = inStatusNibble == 9 && inVelocity > 0;
    const uint32_t word = MakeTrackNoteWord (inStatusNibble, inChannel, inNote, inVelocity);
    bool taken = false;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        if (! IsTrackActiveAndLoaded (t) || ! ProgramTakesNote (t, inChannel, inNote))
            continue;
        taken = true;
        TrackState& track = mTracks[t];
        if (on || ! track.mHold)
        {
            PlayTrackNote (t, word);
            continue;
        }
        uint32_t dropped = 0;
        if (! track.mNotes.Push (word, &dropped))
            PlayTrackNote (t, dropped);
    }
    return taken;
}

void KernelBase::ReplayDeferredNotes()
{
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        TrackState& track = mTracks[t];
        if (! IsTrackActiveAndLoaded (t) || ! track.mDeferredPending || track.mHold)
            continue;
        track.mDeferredPending = false;
        uint32_t word = 0;
        while (track.mNotes.Pop (&word))
            PlayTrackNote (t, word);
    }
}

// ---------------------------------------------------------------- dispatch

int KernelBase::DispatchKernelEvents()
{
    int result = 0;
    while (mEventRing.GetCommittedCount() > 0)
    {
        uint32_t header = 0;
        mEventRing.PeekWord (0, &header);
        if (EventHook (header) < 0)
            return -2;

        uint32_t firstPayload = 0;
        mEventRing.PeekWord (1, &firstPayload);
        const int count = EventWordCount (header, firstPayload);
        if (count > mEventRing.GetCommittedCount() || count > kMaxKernelEventWords)
        {
            // Events are committed whole, so this means the ring was written
            // past the rules: drop everything rather than read it skewed.
            KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_RING_CORRUPT);
            while (mEventRing.GetCommittedCount() > 0)
                mEventRing.Read (mEventWords, std::min (mEventRing.GetCommittedCount(), kMaxKernelEventWords), false);
            break;
        }
        mEventRing.Read (mEventWords, count, false);
        result = ExecuteEvent (mEventWords[0], mEventWords + 1, count - 1);
    }
    return result;
}

int KernelBase::ExecuteEvent (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords)
{
    const int kind = KindOf (inHeader);
    const int a1 = ArgumentOf (inHeader, 1);
    const int a2 = ArgumentOf (inHeader, 2);
    const int a3 = ArgumentOf (inHeader, 3);

    auto needs = [inPayloadWords] (int inWords) {
        if (inPayloadWords >= inWords)
            return true;
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return false;
    };
    // Tracks carried as kernel index (low nibble) and track 0-15 (high).
    const int indexedTrack = a1 >> 4;
    const bool forThisKernel = (a1 & 0xF) == mKernelIndex;

    int result = 0;
    bool snapshot = false;
    switch (kind)
    {
        case 12:
            if (needs (1))
                ForwardParameter (a1 | a2 << 8, FloatFromBits (inPayload[0]), (a3 & 4) != 0, (a3 & 1) != 0,
                                  (a3 & 2) != 0, (a3 & 8) != 0, (a3 & 16) != 0);
            break;

        case 13: case 14: case 15: case 16: case 44:
            ApplyConnectionEvent (kind, a1, a3, inPayload, inPayloadWords);
            break;

        case 18: case 91: case 92:
            DispatchMidiEvent (a1, a2, a3);
            break;

        // Kinds without a producer that address a track carry it as 0-15.
        case 20: case 21:
            if (IsValidTrack (a1))
                mTracks[a1].mActive = kind == 21;
            break;

        case 26: case 51: case 78:
            snapshot = true;
            if (needs (1) && forThisKernel && IsTrackRunning (indexedTrack))
                StartProgramVoices (indexedTrack, a2, a3, inPayload[0], kind == 51);
            break;

        case 27:
            snapshot = true;
            if (needs (1) && forThisKernel && IsTrackRunning (indexedTrack))
                RestartProgramVoice (indexedTrack, a2, inPayload[0]);
            break;

        case 33:
            ReloadPrograms (a1 & 0x7F, (a1 & 0x80) != 0, a2 + 256 * a3);
            break;

        case 34: case 24: case 25: case 89:
        case 59: case 67: case 68: case 75: case 81: case 88:
            break;

        case 35:
            snapshot = true;
            OnProgramLoaded (a1 & 0x7F, (a1 & 0x80) != 0);
            break;

        case 36:
            if (needs (1))
            {
                mEventValues[a1] = static_cast<float> (inPayload[0] & 0xFFFFu) * kRawToControlValue - 0.5f;
                mEventValues[a2] = static_cast<float> (inPayload[0] >> 16) * kRawToControlValue - 0.5f;
            }
            break;

        case 45:
            for (int t = 0; t < kKernelTrackCount; ++t)
                ResetProgram (t, 0);
            break;

        case 66:
        {
            TrackState& track = mTracks[a1 & 0xF];
            track.mKeyTriggerAsked = static_cast<uint8_t> (a2);
            if (IsTrackRunning (a1 & 0xF))
            {
                track.mKeyTriggerHanded = static_cast<uint8_t> (a2);
                SetProgramKeyTrigger (a1 & 0xF, a2, 0);
            }
            break;
        }

        case 69:
            if (needs (1))
                mEventValues[a1] = static_cast<float> (inPayload[0] & 0xFFFFu) * kRawToControlValue - 0.5f;
            break;

        case 71: case 72:
            LoadModuleRecordPart (a1, a2, a3, inPayload, inPayloadWords, kind == 72);
            break;

        case 74: case 77:
            snapshot = true;
            UnloadProgram (a1, kind == 74);
            break;

        case 76: case 80:
            snapshot = true;
            if (a1 == mKernelIndex && a2 < kKernelTrackCount)
                ReleaseVoice (a2, kind == 76);
            break;

        case 82:
            if (needs (1) && IsValidTrack (a1))
                mTracks[a1].mVoiceWeight = static_cast<int> ((inPayload[0] & 0xFFFFu) << 8);
            break;

        case 84:
            SetModuleFieldValues (a1, a2, a3, inPayload, inPayloadWords);
            break;

        case 85:
            if (IsValidTrack (a1))
            {
                TrackState& track = mTracks[a1];
                const bool hold = a2 != 0;
                if (hold != track.mHold)
                    track.mDeferredPending = true;
                track.mHold = hold;
            }
            break;

        case 86:
            SetModuleWord13 (a1, a2, a3);
            break;

        case 94:
            SetModuleField (a1, a2 | a3 << 8, inPayload, inPayloadWords);
            break;

        default:
            result = HandleCommand (inHeader, inPayload, inPayloadWords);
            if (result < 0)
                KernelPanic (kKernelPanicCode_DISPATCH, kKernelPanicSub_DISPATCH_COMMAND);
            break;
    }

    if (snapshot)
        TakeUsageSnapshot();
    return result;
}

void KernelBase::DispatchMidiEvent (int inStatus, int inData1, int inData2)
{
    const int nibble = inStatus >> 4;
    const int mask = inStatus & 0xF;
    for (int t = 0; t < 4; ++t)
    {
        if ((mask & (1 << t)) == 0)
            continue;
        switch (nibble)
        {
            case 0xA:
                if (IsTrackActiveAndLoaded (t))
                    SendProgramPolyPressure (t, inData1, static_cast<float> (inData2) / 127.0f - 0.5f);
                break;
            case 0xB:
                if (! IsTrackRunning (t))
                    break;
                if (inData1 == 1 || inData1 == 33 || inData1 == 4 || inData1 == 36)
                    SendProgramController (t, inData1, inData2);
                else if (inData1 == 120 || inData1 == 123)
                    ResetProgram (t, 0);
                break;
            case 0xD:
                if (IsTrackRunning (t))
                    SendProgramChannelPressure (t, static_cast<float> (inData1) / 127.0f - 0.5f);
                break;
            case 0xE:
                if (IsTrackRunning (t))
                    SendProgramPitchBend (t, static_cast<float> ((inData2 << 7 | inData1) - 8192) / 16384.0f);
                break;
            default:
                break;
        }
    }
}

void KernelBase::ApplyConnectionEvent (int inKind, int inProg, int inIndex, const uint32_t* inPayload,
                                       int inPayloadWords)
{
    const int needed = inKind == 16 ? 0 : (inKind == 15 ? 4 : 1);
    if (inPayloadWords < needed)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return;
    }
    const int track = inProg - 1;
    if (! IsValidTrack (track) || ! IsTrackActiveAndLoaded (track))
        return;
    ConnectionManager* const connections = GetProgramConnections (track);
    if (connections == nullptr)
        return;

    const int value = static_cast<int> (inPayloadWords > 0 ? inPayload[0] & 0xFFFFu : 0);
    bool applied = true;
    switch (inKind)
    {
        case 13: applied = connections->SetAmountAt (inIndex, value); break;
        case 14: applied = connections->SetSecondValueAt (inIndex, value); break;
        case 44: applied = connections->SetPolarityAt (inIndex, value); break;
        case 15:
        {
            uint16_t fields[kConnectionFieldCount];
            for (int k = 0; k < 4; ++k)
            {
                fields[2 * k] = static_cast<uint16_t> (inPayload[k] & 0xFFFFu);
                fields[2 * k + 1] = static_cast<uint16_t> (inPayload[k] >> 16);
            }
            Connection entry;
            applied = entry.PackFromFields (fields, 0) && AddProgramConnection (track, inIndex, entry);
            break;
        }
        default: applied = RemoveProgramConnection (track, inIndex); break;
    }
    if (! applied)
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_CONNECTION);
    if (inKind == 15 || inKind == 16)
        UpdateInsertMemory (track, GetProgramInsertFlags (track), mTracks[track].mInsertFlags);
}

bool KernelBase::AddProgramConnection (int inTrack, int inIndex, const Connection& inEntry)
{
    ConnectionManager* const connections = GetProgramConnections (inTrack);
    return connections != nullptr && connections->InsertConnectionAt (inIndex, inEntry, nullptr);
}

bool KernelBase::RemoveProgramConnection (int inTrack, int inIndex)
{
    ConnectionManager* const connections = GetProgramConnections (inTrack);
    return connections != nullptr && connections->RemoveConnectionAt (inIndex, nullptr);
}

// ---------------------------------------------------------------- records

ModuleRecordSpan KernelBase::FindModuleRecord (int inProg, int inBlock)
{
    ModuleRecordSpan span;
    if (inProg == 0)
    {
        if (inBlock >= kFirstKernelBlock && inBlock <= kLastKernelBlock)
            span = GetGlobalModuleRecord (inBlock);
    }
    else if (inProg >= 1 && inProg <= kKernelTrackCount)
    {
        if (inBlock >= 0 && inBlock <= kLastProgramBlock)
            span = GetProgramModuleRecord (inProg - 1, inBlock);
    }
    if (span.mBytes == nullptr)
        return {};
    span.mSize = std::min (span.mSize, GetModuleRecordSize (GetModuleBlockType (inBlock)));
    if (span.mSize < kRecordHeaderBytes)
        return {};
    return span;
}

void* KernelBase::GetModuleRecord (int inProg, int inBlock)
{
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
    const uint32_t part = inPayload[0];
    const int instance = static_cast<int> (part & 0xFFu);
    const int byteCount = 2 * static_cast<int> ((part >> 8) & 0xFFu) - 8;
    const bool lastPart = ((part >> 16) & 0xFFu) != 0;
    const int partIndex = static_cast<int> (part >> 24);
    const uint32_t* const words = inPayload + 1;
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
    const int typeId = GetModuleBlockType (block);

    // A program's connection list goes to its connection loader, which
    // checks the whole list before adopting it.
    if (typeId == kModuleTypeId_CONNECTIONS)
    {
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
    const uint8_t savedCounts[2] = { header->mInputConnectionCount, header->mOutputConnectionCount };
    const uint8_t savedPass = header->mPass;
    InitModuleInstance (record.mBytes, inProg, block, mGlobals);
    header->mInputConnectionCount = savedCounts[0];
    header->mOutputConnectionCount = savedCounts[1];
    header->mPass = savedPass;

    if (HandleModuleRecordPart (inProg, block, byteCount, words, partIndex, lastPart, inCopyOnly, record))
        return;

    const bool effectSlot = typeId == kModuleTypeId_EFFECT
                         && (inProg == 0 || (mGlobals != nullptr && mGlobals->mEffectSwitch == 1));
    if (effectSlot && ! inCopyOnly && partIndex == 0)
        if (ModuleInstance* const effect = GetModuleInstance (inProg, block))
        {
            // Another effect type replacing one that plays fades over;
            // any other reload starts the slot afresh.
            constexpr int kCarriedTypeByte = static_cast<int> (kEffectCarriedRecordOffset + offsetof (RuntimeRecordHeader, mTypeId));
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
        if (! inCopyOnly && lastPart)
            BindEffectRecord (inProg, block, record.mBytes);
        return;
    }
    if (IsSampleType (typeId))
        ++mSampleChangeCounter;
    if (typeId == kModuleTypeId_GLOBAL_KERNEL_SETTINGS && FitsRecord (record, 4 * kFirstModuleFieldId, 4))
        ApplyKernelTempo (GetRecordFloat (record.mBytes, kFirstModuleFieldId));
}

void KernelBase::BindEffectRecord (int inProg, int inBlock, uint8_t* ioRecord)
{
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

    if (GetModuleBlockLevel (inBlock) == kModuleLevel_KERNEL)
    {
        pins[0] = &kSilentPinBuffer;
        pins[1] = &kSilentPinBuffer;
    }
    else
    {
        PinBuffer* const left = AllocatePinBuffer (pool, true);
        PinBuffer* const right = left != nullptr ? AllocatePinBuffer (pool, true) : nullptr;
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
    if (inPayloadWords < 1 + inCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return;
    }
    const ModuleRecordSpan record = FindModuleRecord (inProg, inBlock);
    if (record.mBytes == nullptr)
        return; // no record: the values are dropped

    const int typeId = GetModuleBlockType (inBlock);
    const int limit = std::min (GetModuleFieldLimit (typeId), record.mSize / 4);
    const bool hasFirstField = record.mSize >= 4 * (kFirstModuleFieldId + 1);
    const int32_t oldMode = hasFirstField ? GetRecordInt (record.mBytes, kFirstModuleFieldId) : 0;
    bool tempoWritten = false;
    // Only four field ids fit the id word.
    const int count = std::min (inCount, 4);
    for (int k = 0; k < count; ++k)
    {
        const int field = static_cast<int> ((inPayload[0] >> (8 * k)) & 0xFFu);
        if (field < kFirstModuleFieldId || field >= limit)
        {
            KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE);
            continue;
        }
        SetRecordInt (record.mBytes, field, static_cast<int32_t> (inPayload[1 + k]));
        tempoWritten = tempoWritten || field == 6 || field == 10;
    }

    if (typeId == kModuleTypeId_PROGRAM_HEADER && hasFirstField && inProg >= 1 && inProg <= kKernelTrackCount
        && ((GetRecordInt (record.mBytes, kFirstModuleFieldId) ^ oldMode) & 7) != 0)
        ResetProgram (inProg - 1, 0);

    if (typeId == kModuleTypeId_GLOBAL_KERNEL_SETTINGS && tempoWritten && limit > 10)
    {
        ApplyKernelTempo (GetRecordFloat (record.mBytes, 6));
        if (mGlobals != nullptr)
        {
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
    const int block = static_cast<int> (inPayload[0] & 0xFFFFu);
    const int field = static_cast<int> (inPayload[0] >> 16);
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
    const int offset = kRecordHeaderBytes + descriptor[2];
    if (size > valueBytes || ! FitsRecord (record, offset, size))
    {
        KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE);
        return;
    }
    std::memcpy (record.mBytes + offset, inPayload + 1, static_cast<size_t> (size));
    if (IsSampleType (typeId))
        ++mSampleChangeCounter;
}

void KernelBase::SetModuleWord13 (int inProg, int inBlock, int inValue)
{
    const ModuleRecordSpan record = FindModuleRecord (inProg, inBlock);
    if (record.mBytes == nullptr)
    {
        KernelPanic (kKernelPanicCode_NULL, kKernelPanicSub_NULL_RECORD);
        return;
    }
    if (! FitsRecord (record, 4 * 13, 4))
    {
        KernelPanic (kKernelPanicCode_RECORD_WRITE, kKernelPanicSub_RECORD_FIELD_OUTSIDE);
        return;
    }
    SetRecordInt (record.mBytes, 13, inValue);
}

void KernelBase::KeepInternalTempo (float inBpm, bool inPlay)
{
    if (! IsSensibleTempo (inBpm))
        return;
    mKernelTempo = inBpm;
    if (inPlay && mGlobals != nullptr)
        mGlobals->mTempo = inBpm;
}

void KernelBase::ApplyKernelTempo (float inBpm)
{
    if (! IsSensibleTempo (inBpm))
        return;
    mKernelTempo = inBpm;
    if (mGlobals != nullptr)
        mGlobals->mTempo = inBpm;
}

// ---------------------------------------------------------------- load states

void KernelBase::RequestTrackReload (int inTrack)
{
    TrackState& track = mTracks[inTrack];
    track.mStopping = false;
    track.mActive = false;
    track.mHold = false;
    track.mDeferredPending = false;
    track.mNotes.Reset (inTrack);
    ResetProgramNotes (inTrack);
    // A reload while one is under way starts the sequence again; it still
    // ends with the type-90 report the GUI waits for.
    if (track.mLoadState != kProgramLoadState_IDLE && track.mLoadState != kProgramLoadState_RUNNING)
        KernelPanic (kKernelPanicCode_RELOAD_BUSY, kKernelPanicSub_RELOAD_BUSY);
    track.mLoadState = kProgramLoadState_RELOAD_REQUESTED;
    track.mCountdown = kProgramReloadCountdown;
    SetProgramTrackIndex (inTrack);
}

void KernelBase::ReloadPrograms (int inTrack, bool inFlag, int inValue)
{
    if (inTrack < 0 || inTrack > kKernelTrackCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_TRACK);
        return;
    }
    TakeUsageSnapshot();
    if (inTrack == 0)
    {
        mLoadingFlag |= kLoadingAllTracks;
        for (int t = 0; t < kKernelTrackCount; ++t)
            RequestTrackReload (t);
    }
    else
    {
        mLoadingFlag |= kLoadingSingleTrack;
        mLoadingTrack = inTrack;
        RequestTrackReload (inTrack - 1);
    }
    OnProgramsReloaded (inTrack, inFlag, inValue);
}

void KernelBase::OnProgramLoaded (int inTrack, bool /*inFlag*/)
{
    if (inTrack == 0)
    {
        mLoadingFlag = 0;
        const uint32_t event = 89;
        QueueKernelEvent (&event, 1);
        return;
    }
    if (inTrack < 1 || inTrack > kKernelTrackCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_TRACK);
        return;
    }
    const int t = inTrack - 1;
    TrackState& track = mTracks[t];
    mLoadingFlag &= static_cast<uint16_t> (~kLoadingSingleTrack);
    std::memset (mWorkAreas[t], 0, sizeof (mWorkAreas[t]));

    KernelUsageSnapshot reported;
    if (! BindProgram (t, mWorkAreas[t], &reported))
    {
        mLoadErrorFlag = -1;
        return;
    }
    UpdateInsertMemory (t, GetProgramInsertFlags (t), track.mInsertFlags);
    // Free counts fall as the load takes from the pools.
    track.mLoadUsage = reported + (mUsageSnapshot - ReadUsage (mGlobals));
    track.mLoaded = true;
    track.mActive = true;
    track.mStopping = false;
}

void KernelBase::UnloadProgram (int inTrack, bool inStopping)
{
    if (inTrack < 1 || inTrack > kKernelTrackCount)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_TRACK);
        return;
    }
    const int t = inTrack - 1;
    TrackState& track = mTracks[t];
    if (inStopping)
        track.mStopping = true;
    TakeUsageSnapshot();
    StopProgram (t);
    UpdateInsertMemory (t, 0, track.mInsertFlags);
    track.mLoaded = false;
    track.mUnloadUsage = ReadUsage (mGlobals) - mUsageSnapshot;
    track.mLoadUsage = KernelUsageSnapshot();
}

void KernelBase::ResetProgram (int inTrack, int inValue)
{
    if (! IsValidTrack (inTrack))
        return;
    ReleaseTrackVoices (inTrack);
    SetProgramKeyTrigger (inTrack, 0, inValue);
    ResetProgramNotes (inTrack);
}

int KernelBase::UpdateInsertMemory (int inTrack, uint32_t inNewFlags, uint32_t inOldFlags)
{
    if (mKernelIndex != kKernelIndex || ! IsValidTrack (inTrack))
        return 0;
    TrackState& track = mTracks[inTrack];
    PinBufferPool* const pool = mGlobals != nullptr ? mGlobals->mPinBufferPool : nullptr;
    int taken = 0;
    for (int slot = 0; slot < kInsertSlotsPerProgram; ++slot)
    {
        const uint32_t bit = 1u << slot;
        PinBuffer** const buffers = track.mInsertBuffers[slot];
        if ((inNewFlags & bit) != 0 && (inOldFlags & bit) == 0)
        {
            PinBuffer* const left = AllocatePinBuffer (pool, true);
            PinBuffer* const right = left != nullptr ? AllocatePinBuffer (pool, true) : nullptr;
            if (right == nullptr)
            {
                ReleasePinBuffer (pool, left);
                KernelPanic (kKernelPanicCode_INSERT_MEMORY, kKernelPanicSub_INSERT_MEMORY);
                buffers[0] = buffers[1] = &kSilentPinBuffer;
                SetProgramInsertBuffers (inTrack, slot, &kSilentPinBuffer, &kSilentPinBuffer);
                continue;
            }
            AddPinBufferReader (left);
            AddPinBufferReader (right);
            buffers[0] = left;
            buffers[1] = right;
            track.mInsertFlags |= bit;
            taken += 2;
            SetProgramInsertBuffers (inTrack, slot, left, right);
        }
        else if ((inNewFlags & bit) == 0 && (inOldFlags & bit) != 0)
        {
            ReleasePinBuffer (pool, buffers[0]);
            ReleasePinBuffer (pool, buffers[1]);
            buffers[0] = buffers[1] = &kSilentPinBuffer;
            track.mInsertFlags &= ~bit;
            SetProgramInsertBuffers (inTrack, slot, &kSilentPinBuffer, &kSilentPinBuffer);
        }
    }
    return taken;
}

void KernelBase::AdvanceProgramStates (bool* outChanged)
{
    uint16_t loadedMask = 0;
    uint16_t runningMask = 0;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        TrackState& track = mTracks[t];
        const int before = track.mLoadState;
        switch (track.mLoadState)
        {
            case kProgramLoadState_RELOAD_REQUESTED:
                if (--track.mCountdown <= 0)
                {
                    ReleaseTrackVoices (t);
                    track.mLoadState = kProgramLoadState_DRAINING_VOICES;
                    track.mCountdown = kProgramDrainBlockLimit;
                }
                break;
            case kProgramLoadState_DRAINING_VOICES:
                if (CountSoundingVoices (t) != 0 && --track.mCountdown <= 0)
                    StopTrackVoices (t);
                if (CountSoundingVoices (t) == 0)
                {
                    // The unload runs in this block's dispatch. A full ring
                    // keeps the track here to try again next block, since
                    // without the unload the program would never stop.
                    const uint32_t unload = MakeKernelMessageHeader (77, t + 1, 1, 0);
                    if (QueueKernelEvent (&unload, 1))
                        track.mLoadState = kProgramLoadState_WAITING_FOR_IMAGE;
                }
                break;
            case kProgramLoadState_WAITING_FOR_IMAGE:
                if (IsProgramStopped (t))
                {
                    track.mLoadState = kProgramLoadState_WAITING_FOR_LOAD;
                    loadedMask |= static_cast<uint16_t> (1u << t);
                }
                break;
            case kProgramLoadState_WAITING_FOR_LOAD:
                if (track.mLoaded || track.mStopping)
                    track.mLoadState = kProgramLoadState_SETTLING;
                break;
            case kProgramLoadState_SETTLING:
                track.mLoadState = kProgramLoadState_RUNNING;
                break;
            case kProgramLoadState_RUNNING:
                runningMask |= static_cast<uint16_t> (1u << t);
                break;
            default:
                break;
        }
        if (outChanged != nullptr)
            outChanged[t] = track.mLoadState != before;
    }
    StageLoadReports (loadedMask, runningMask);
}

void KernelBase::StageLoadReports (uint16_t inLoadedMask, uint16_t inRunningMask)
{
    // A report that finds the staging buffer full is kept for the next
    // block: the GUI waits for every type-90 report.
    mUnreportedLoadedMask |= inLoadedMask;
    if (mUnreportedLoadedMask != 0)
    {
        if (KernelMessage* record = StageMessage (8))
        {
            record->words[0] = 8;
            record->words[1] = static_cast<int32_t> (static_cast<uint32_t> (mUnreportedLoadedMask) << 8
                                                     | kKernelMessageType_PROGRAMS_LOADED);
            mUnreportedLoadedMask = 0;
        }
        return;
    }
    if (inRunningMask == 0 || inRunningMask == mLastRunningMask)
        return;
    if (KernelMessage* record = StageMessage (8))
    {
        record->words[0] = 8;
        record->words[1] = static_cast<int32_t> (static_cast<uint32_t> (inRunningMask) << 8
                                                 | kKernelMessageType_PROGRAMS_RUNNING);
        mLastRunningMask = inRunningMask;
    }
}

// ---------------------------------------------------------------- set-up

void KernelBase::InitKernelBase()
{
    if (mGlobals != nullptr)
    {
        mGlobals->mBlockStartCounter = GetHighResolutionCounter();
        mGlobals->mMessenger = this;
    }
    SetUpPins();
    BindProgramTable();
    if (mKernelIndex == kKernelIndex)
        TakeUsageSnapshot();
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        mTracks[t].mHold = false;
        for (int slot = 0; slot < kInsertSlotsPerProgram; ++slot)
            if (mTracks[t].mInsertBuffers[slot][0] == nullptr)
                mTracks[t].mInsertBuffers[slot][0] = mTracks[t].mInsertBuffers[slot][1] = &kSilentPinBuffer;
    }
    InitPrograms();
    if (mGlobals != nullptr)
        CacheProgramPointers (mGlobals);
}

void KernelBase::TakeUsageSnapshot()
{
    mUsageSnapshot = ReadUsage (mGlobals);
}

// ---------------------------------------------------------------- accessors

float KernelBase::GetTempo() const
{
    return mGlobals != nullptr ? mGlobals->mTempo : kKernelDefaultTempo;
}

void KernelBase::SetTempo (float inBpm)
{
    // A tempo of 0 (or nonsense) from any source would stall every time base.
    if (IsSensibleTempo (inBpm) && mGlobals != nullptr)
        mGlobals->mTempo = inBpm;
}

double KernelBase::GetSampleRate() const
{
    return mGlobals != nullptr ? static_cast<double> (mGlobals->mRate.mSampleRate) : 44100.0;
}

bool KernelBase::IsTrackActive (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mActive; }
bool KernelBase::IsTrackLoaded (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mLoaded; }
bool KernelBase::IsTrackStopping (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mStopping; }
bool KernelBase::IsTrackHeld (int inTrack) const { return IsValidTrack (inTrack) && mTracks[inTrack].mHold; }

bool KernelBase::IsTrackRunning (int inTrack) const
{
    return IsValidTrack (inTrack) && mTracks[inTrack].mLoadState == kProgramLoadState_RUNNING;
}

int KernelBase::GetLoadState (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mLoadState : 0;
}

int KernelBase::GetVoiceWeight (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mVoiceWeight : 0;
}

int KernelBase::GetKeyTriggerState (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mKeyTriggerAsked : 0;
}

uint32_t KernelBase::GetInsertFlags (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mInsertFlags : 0;
}

PinBuffer* KernelBase::GetInsertBuffer (int inTrack, int inSlot, int inChannel) const
{
    if (! IsValidTrack (inTrack) || inSlot < 0 || inSlot >= kInsertSlotsPerProgram || inChannel < 0 || inChannel > 1)
        return nullptr;
    return mTracks[inTrack].mInsertBuffers[inSlot][inChannel];
}

int KernelBase::GetQueuedTrackNotes (int inTrack) const
{
    return IsValidTrack (inTrack) ? mTracks[inTrack].mNotes.mCount : 0;
}

float KernelBase::GetEventValue (int inIndex) const
{
    return inIndex >= 0 && inIndex < kKernelEventValueCount ? mEventValues[inIndex] : 0.0f;
}

const KernelUsageSnapshot& KernelBase::GetLoadUsage (int inTrack) const
{
    return mTracks[IsValidTrack (inTrack) ? inTrack : 0].mLoadUsage;
}

const KernelUsageSnapshot& KernelBase::GetUnloadUsage (int inTrack) const
{
    return mTracks[IsValidTrack (inTrack) ? inTrack : 0].mUnloadUsage;
}

} // namespace CORVANE_ZELKO_NUVO

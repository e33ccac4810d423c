// The kernel's incoming events: the parser that frames ring messages into
// queued events, the notes it routes, and the dispatch that executes them.

#include "kernel/kernel_base.h"

#include "engine/program/connection.h"
#include "core/kernel_globals.h"

#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Maps a raw 16-bit field to a control value once 0.5 is taken off: raw 0 gives -0.5, 8128 gives 0
// and 16256 (127 * 128) gives 0.5.
constexpr float kRawToControlValue = 1.0f / 16256.0f;

// The mask leaves bit 7 of the first byte out, so 0x0D and 0x8D both give kind 13 and the switch
// in ExecuteEvent sees values from 0 to 127.
int KindOf (uint32_t inHeader) { return static_cast<int> (inHeader & 0x7Fu); }
// Index 0 would return the kind byte itself; the arguments are bytes 1 to 3. Header 0x0302010D
// gives 1, 2 and 3 for those indexes.
int ArgumentOf (uint32_t inHeader, int inIndex) { return static_cast<int> ((inHeader >> (8 * inIndex)) & 0xFFu); }

// Short kinds that the kernel queues with a payload word of its own; coming
// from a ring without that word they would be read with the next event's
// header, so the parser refuses them.
bool IsKernelOnlyKind (int inKind)
{
    // This list must agree with two other places: EventWordCount gives these kinds two words, and
    // ExecuteEvent reads inPayload[0] for them. A kind added in one place alone would shift the
    // reading of every event behind it in the ring.
    return inKind == 26 || inKind == 27 || inKind == 51 || inKind == 78;
}

// Messages of these kinds are offered to HandleMidiInput before anything else, and their notes
// skip the event ring.
bool IsMidiKind (int inKind)
{
    return inKind == kKernelMessageType_HOST_MIDI || inKind == kKernelMessageType_PAD_MIDI
        || inKind == kKernelMessageType_CONTROLLER_MIDI;
}

// Words a queued event occupies: a long message by its length rule (as the
// parser framed it), a short one its header, the kernel's own pending-note
// events one payload word more.
int EventWordCount (uint32_t inHeader, uint32_t inFirstPayload)
{
    // The length counts the four header bytes and is rounded up to whole words: length 10 leaves 6
    // payload bytes, so 1 + (6 + 3) / 4 = 3 words. A length below 4 still counts as one word, so
    // the dispatch loop moves on with each event it reads.
    if (IsLongKernelMessage (inHeader))
    {
        const int length = KernelMessageTotalLength (inHeader, inFirstPayload);
        return length < 4 ? 1 : 1 + (length - 4 + 3) / 4;
    }
    return IsKernelOnlyKind (KindOf (inHeader)) ? 2 : 1;
}

float FloatFromBits (uint32_t inBits)
{
    // Copying the bits avoids reading an integer through a float pointer, which the language's
    // aliasing rules forbid.
    float value;
    std::memcpy (&value, &inBits, sizeof (value));
    return value;
}

} // namespace

// ---------------------------------------------------------------- parsing

void KernelBase::ResetParser()
{
    // State 1 collects the header. mParserBytesLeft counts the bytes still needed for the current
    // payload word, so 4 means no partial word is waiting. mParserKind is left as it is, because
    // the first byte of the next message sets it.
    mParserState = 1;
    mParserCount = 0;
    mParserExpected = 0;
    mParserHeader = 0;
    mParserWord = 0;
    mParserBytesLeft = 4;
    mStagingCount = 0;
}

// Word 0 of a record holds the byte count and the message bytes start at word 1. The kind's length
// rule is checked first, then whether word 0 agrees with it, so the byte parser gets one complete
// message.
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
    // Empty input is no error: nothing is queued, no panic is raised and the caller gets MORE.
    if (inWords == nullptr || inByteCount <= 0)
        return kKernelParse_MORE;

    int result = kKernelParse_MORE;
    for (int i = 0; i < inByteCount; ++i)
    {
        // Bytes are taken from the low end of each word, whatever the machine's byte order: byte 5
        // is bits 8 to 15 of inWords[1]. A message that finishes resets the parser, so the next
        // byte in the same call begins a new header; the result returned is that of the last byte.
        const uint32_t word = static_cast<uint32_t> (inWords[i / 4]);
        result = ParseMessageByte (static_cast<uint8_t> (word >> (8 * (i % 4))));
        if (result < 0)
            return result;
    }
    // A count above zero after the last byte means that a message began and did not finish. It is
    // thrown away, so its first half cannot join the next call's bytes.
    if (mParserCount != 0)
        return FailParse (kKernelParse_TRUNCATED, kKernelPanicSub_PARSER_TRUNCATED);
    return result;
}

// Resets as well as reports, so callers can return its result directly and the next byte is read
// as the start of a header.
int KernelBase::FailParse (int inResult, int32_t inSubCode)
{
    KernelPanic (kKernelPanicCode_PARSER, inSubCode);
    ResetParser();
    return inResult;
}

bool KernelBase::StageParsedWord (uint32_t inWord)
{
    // The limit is the one DispatchKernelEvents applies to an event's word count, so whatever can
    // be staged here is not refused there for its size.
    if (mStagingCount >= kMaxKernelEventWords)
        return false;
    mStaging[mStagingCount++] = inWord;
    return true;
}

// Takes one byte through three states: 1 gathers the four header bytes, 2 reads bytes 5 and 6 of
// kinds that carry their length in the payload, and 3 gathers the rest up to mParserExpected.
// Returns MORE while the message is open, DONE once it has been handled or queued, and a negative
// code after a failure, which has already reset the parser.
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
            // Each byte enters at the top and pushes the earlier ones down, so after four bytes
            // the first is lowest: 0D 01 02 03 becomes 0x0302010D.
            mParserHeader = (mParserHeader >> 8) | static_cast<uint32_t> (inByte) << 24;
            return mParserCount < 4 ? kKernelParse_MORE : FinishHeader();

        case 2:
            mParserWord = (mParserWord >> 8) | static_cast<uint32_t> (inByte) << 24;
            --mParserBytesLeft;
            if (mParserCount < 6)
                return kKernelParse_MORE;
            // Byte 6 holds half of the total length, header included: 10 means 20 bytes. A value
            // below 3 would end the message before this byte and is refused; exactly 3 ends it
            // here. Bytes 5 and 6 stay in mParserWord, and state 3 adds bytes 7 and 8 to the same
            // word.
            mParserExpected = 2 * inByte;
            if (mParserExpected < mParserCount)
                return FailParse (kKernelParse_MALFORMED, kKernelPanicSub_PARSER_MALFORMED_KIND);
            mParserState = 3;
            return mParserCount == mParserExpected ? FinishMessage() : kKernelParse_MORE;

        default:
            mParserWord = (mParserWord >> 8) | static_cast<uint32_t> (inByte) << 24;
            if (--mParserBytesLeft == 0)
            {
                // A word is staged the moment its fourth byte arrives, and the counter goes back
                // to 4 before the end test. A payload of whole words therefore leaves no remainder
                // for FinishMessage to stage.
                if (! StageParsedWord (mParserWord))
                    return FailParse (kKernelParse_OVERSIZE, kKernelPanicSub_PARSER_OVERSIZE);
                mParserWord = 0;
                mParserBytesLeft = 4;
            }
            return mParserCount >= mParserExpected ? FinishMessage() : kKernelParse_MORE;
    }
}

// Decides the message's path once its header is complete. A long kind goes on collecting payload,
// with its length either known now or read from byte 6; a short one is handled or queued here and
// the parser is reset.
int KernelBase::FinishHeader()
{
    const uint32_t header = mParserHeader;
    if (IsLongKernelMessage (header))
    {
        // The first byte emptied the staging buffer, so the header always lands in slot 0, where
        // FinishMessage looks for it.
        StageParsedWord (header);
        if (KernelMessageLengthInPayload (header))
        {
            mParserState = 2;
            return kKernelParse_MORE;
        }
        mParserExpected = KernelMessageTotalLength (header, 0);
        if (mParserExpected < 4)
            return FailParse (kKernelParse_MALFORMED, kKernelPanicSub_PARSER_MALFORMED_KIND);
        // A long kind of just four bytes must finish now: state 3 would wait for another byte and
        // take it from the next message.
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
        // HandleMidiInput has first refusal. When it returns true the message is used up;
        // otherwise notes are routed below and other statuses go on to the event ring as a short
        // event.
        if (HandleMidiInput (status, data1, data2, kind))
        {
            ResetParser();
            return kKernelParse_DONE;
        }
        // Note offs and ons are played or deferred right here, ahead of events already waiting in
        // the ring. A note that no track takes is dropped and still counts as DONE.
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
    // Dispatch works from the committed count, so the pushed header becomes an event only at this
    // point.
    mEventRing.Commit();
    ResetParser();
    return kKernelParse_DONE;
}

int KernelBase::FinishMessage()
{
    // Fewer than four bytes wait in the upper end of mParserWord. The shift moves them down and
    // leaves zeros above: bytes AA BB stand as 0xBBAA0000 with two bytes left, and are staged as
    // 0x0000BBAA.
    if (mParserBytesLeft < 4)
    {
        if (! StageParsedWord (mParserWord >> (8 * mParserBytesLeft)))
            return FailParse (kKernelParse_OVERSIZE, kKernelPanicSub_PARSER_OVERSIZE);
    }

    // The staged header is used for the arguments, while the kind still comes from mParserKind;
    // both are valid until ResetParser, so the reset comes last on each path.
    const uint32_t header = mStaging[0];
    if (mParserKind == 81)
    {
        // A weighted note on: plays at once, the weight goes to its track.
        const int channel = ArgumentOf (header, 1) & 0xF;
        // The weight is stored only if some track took the note and a payload word came with it.
        // Its low 16 bits are shifted up by eight, as for kind 82: 0x0100 becomes 0x10000.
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

// Lets the kernel queue events without the parser, including the kinds that the parser refuses.
// The caller must pass exactly the number of words EventWordCount finds for the header. On false
// nothing was committed, and the caller decides whether to try again.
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
    // While any loading bit is set notes are dropped, offs included, and false tells the caller
    // that no track took them.
    if (mLoadingFlag != 0)
        return false;

    // A note on with velocity 0 is a note off by MIDI convention, so it can be deferred like one.
    const bool on = inStatusNibble == 9 && inVelocity > 0;
    const uint32_t word = MakeTrackNoteWord (inStatusNibble, inChannel, inNote, inVelocity);
    bool taken = false;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        if (! IsTrackActiveAndLoaded (t) || ! ProgramTakesNote (t, inChannel, inNote))
            continue;
        taken = true;
        TrackState& track = mTracks[t];
        // Holding a track delays only its note offs. When the queue has no room, Push hands back a
        // word that is played at once, so a release comes early instead of being lost.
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

bool KernelBase::ReplayDeferredNotes()
{
    // The loop walks a copy of the mask, so bits of mDeferredTracks can be cleared on the way.
    // Each turn takes the lowest set bit: mask 0b1010 visits track 1, then track 3.
    bool replayed = false;
    for (uint32_t tracks = mDeferredTracks; tracks != 0; tracks &= tracks - 1)
    {
        const int t = __builtin_ctz (tracks);
        TrackState& track = mTracks[t];
        // RequestTrackReload clears the pending flag but not the mask bit, so a bit without its
        // flag is removed here.
        if (! track.mDeferredPending)
            mDeferredTracks &= static_cast<uint16_t> (~(1u << t));
        // A track still on hold, or not ready to play, keeps its flag and bit and is looked at
        // again on a later call.
        if (! IsTrackActiveAndLoaded (t) || ! track.mDeferredPending || track.mHold)
            continue;
        // True is returned for each track released from hold, even if its queue turns out to be
        // empty.
        track.mDeferredPending = false;
        mDeferredTracks &= static_cast<uint16_t> (~(1u << t));
        replayed = true;
        uint32_t word = 0;
        while (track.mNotes.Pop (&word))
            PlayTrackNote (t, word);
    }
    return replayed;
}

// ---------------------------------------------------------------- dispatch

int KernelBase::DispatchKernelEvents()
{
    // Runs events until no committed words remain and returns the result of the last one executed.
    // A negative result from one event does not stop those behind it.
    int result = 0;
    while (mEventRing.GetCommittedCount() > 0)
    {
        uint32_t header = 0;
        mEventRing.PeekWord (0, &header);
        // The hook is asked before the event is read out, so on -2 the event stays at the front of
        // the ring and the next call meets it again.
        if (EventHook (header) < 0)
            return -2;

        // For a one-word event this may be the next event's header. EventWordCount uses the value
        // only for long kinds, whose length may stand there.
        uint32_t firstPayload = 0;
        mEventRing.PeekWord (1, &firstPayload);
        const int count = EventWordCount (header, firstPayload);
        if (count > mEventRing.GetCommittedCount() || count > kMaxKernelEventWords)
        {
            // Events are committed whole, so this means the ring was written
            // past the rules: drop everything rather than read it skewed.
            KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_RING_CORRUPT);
            // The drain goes in pieces of at most kMaxKernelEventWords because mEventWords
            // receives each of them.
            while (mEventRing.GetCommittedCount() > 0)
                mEventRing.Read (mEventWords, std::min (mEventRing.GetCommittedCount(), kMaxKernelEventWords), false);
            break;
        }
        // The event is copied out before it runs, so a handler may queue new ones. OnProgramLoaded
        // does so with kind 89, and this same loop picks it up.
        mEventRing.Read (mEventWords, count, false);
        result = ExecuteEvent (mEventWords[0], mEventWords + 1, count - 1);
    }
    return result;
}

// The header's three arguments mean something different for each kind, track numbering included.
// Kinds 13 to 16, 35, 44, 74 and 77 count programs from 1, and 33 and 35 take 0 as all of them;
// kinds 20, 21, 82 and 85 count tracks from 0; kinds 26, 27, 51 and 78 pack kernel and track into
// one byte.
int KernelBase::ExecuteEvent (uint32_t inHeader, const uint32_t* inPayload, int inPayloadWords)
{
    const int kind = KindOf (inHeader);
    const int a1 = ArgumentOf (inHeader, 1);
    const int a2 = ArgumentOf (inHeader, 2);
    const int a3 = ArgumentOf (inHeader, 3);

    // An event with too little payload raises a panic and is skipped, so the cases may read
    // inPayload[0] after this test.
    auto needs = [inPayloadWords] (int inWords) {
        if (inPayloadWords >= inWords)
            return true;
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return false;
    };
    // Tracks carried as kernel index (low nibble) and track 0-15 (high).
    const int indexedTrack = a1 >> 4;
    // With a1 = 0x32 the event is for kernel 2 and track 3; any other kernel ignores it.
    const bool forThisKernel = (a1 & 0xF) == mKernelIndex;

    int result = 0;
    bool snapshot = false;
    switch (kind)
    {
        case 12:
            // The parameter id is split with its low byte in a1: 0x34 and 0x12 give 0x1234. The
            // five flag bits of a3 are passed in the order 4, 1, 2, 8, 16, not by rising value.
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
            // Bit 7 of a1 is the flag, so the program number has seven bits. The value is split
            // over two bytes: a2 = 2 and a3 = 1 give 258.
            ReloadPrograms (a1 & 0x7F, (a1 & 0x80) != 0, a2 + 256 * a3);
            break;

        // These kinds are accepted and do nothing here. Without the list they would fall to
        // HandleCommand, where a negative result raises a panic. Kind 81, for one, is already
        // played by the parser.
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
                // One payload word carries two values: the low half goes to slot a1 and the high
                // half to slot a2. If both name the same slot, the high half stays.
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
            // The value asked for is always remembered, but handed to the program only while the
            // track runs. Until then mKeyTriggerAsked and mKeyTriggerHanded may differ.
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
            // Here the kernel index and the track have a byte each, unlike the packed form of
            // kinds 26, 27, 51 and 78.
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
                // Both switching hold on and switching it off mark the track as pending.
                // ReplayDeferredNotes passes over it while mHold is set, so the queued offs play
                // only after the release; repeating the current state marks nothing.
                if (hold != track.mHold)
                {
                    track.mDeferredPending = true;
                    mDeferredTracks |= static_cast<uint16_t> (1u << a1);
                }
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

    // Taken after the handler, because load and unload measure their usage against the previous
    // snapshot. It is taken even if the case's own checks skipped the work.
    if (snapshot)
        TakeUsageSnapshot();
    return result;
}

// The low status nibble is a mask over tracks 0 to 3 here, not a channel: status 0xB5 sends a
// controller to tracks 0 and 2.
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
                // Data 0 to 127 becomes -0.5 to 0.5. This case asks for an active and loaded
                // track, the others for a running one.
                if (IsTrackActiveAndLoaded (t))
                    SendProgramPolyPressure (t, inData1, static_cast<float> (inData2) / 127.0f - 0.5f);
                break;
            case 0xB:
                if (! IsTrackRunning (t))
                    break;
                // Controllers 33 and 36 are the fine halves of 1 and 4 in MIDI. Numbers 120 and
                // 123, all sound off and all notes off, reset the program, and other controllers
                // are ignored.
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
                // The two 7-bit halves form 0 to 16383 with the centre at 8192: data 0 and 64 give
                // 0, 0 and 0 give -0.5, and 127 and 127 give 8191 / 16384, just under 0.5.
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
    // Removal (16) needs no payload, an added connection (15) needs four words for its eight
    // fields, and the single-value kinds need one.
    const int needed = inKind == 16 ? 0 : (inKind == 15 ? 4 : 1);
    if (inPayloadWords < needed)
    {
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_SHORT_PAYLOAD);
        return;
    }
    // Programs count from 1, so 0 becomes track -1 and is turned away. A track that is not ready
    // is passed over without a panic.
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
                // Each word holds two fields, the low half first: 0x00020001 in word 0 gives
                // fields[0] = 1 and fields[1] = 2.
                fields[2 * k] = static_cast<uint16_t> (inPayload[k] & 0xFFFFu);
                fields[2 * k + 1] = static_cast<uint16_t> (inPayload[k] >> 16);
            }
            Connection entry;
            // The entry is inserted only if its fields could be packed; otherwise the list stays
            // as it was and the panic below reports it.
            applied = entry.PackFromFields (fields, 0) && AddProgramConnection (track, inIndex, entry);
            break;
        }
        default: applied = RemoveProgramConnection (track, inIndex); break;
    }
    if (! applied)
        KernelPanic (kKernelPanicCode_EVENT, kKernelPanicSub_EVENT_BAD_CONNECTION);
    // Adding or removing a connection can change which inserts the program uses, so its current
    // flags are compared with those the track holds buffers for.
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

} // namespace CORVANE_ZELKO_NUVO

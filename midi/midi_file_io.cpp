/*
 * Turns step patterns into Standard MIDI Files and back. On import the bytes pass through a
 * bounds-checked parser into one event list per track, and the first list that reaches past tick 0
 * is used. Its hit spacing and time signature choose resolution and length, then each note-on is
 * given a pattern track through the drum map and rounded to a step. The pattern is reset after the
 * parser has accepted the data, so a refusal leaves it alone. Export walks the cells the other way
 * into a single JUCE sequence. Nothing is kept between calls; the note-to-track table lives for
 * one import.
 */
#include "midi/midi_file_io.h"

#include "midi/corvane_midi_manager_interface.h"
#include "patterns/step_resolution.h"
#include "platform/files/safe_file_stream.h"
#include "platform/system/float_to_int.h"
#include "platform/system/system_folders.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr size_t kMaxMidiFileBytes = 8u * 1024u * 1024u; // drum grooves are a few kilobytes
constexpr int kMaxTracks = 256;
// One budget for the whole file: ParseMidiFile passes the same counter to every ParseTrack call.
constexpr size_t kMaxEvents = 1u << 20;
// Limits the absolute tick, not one delta. A delta stays below 2^28, so the 64-bit sum is refused
// long before it could wrap.
constexpr uint64_t kMaxTick = 1u << 30;

// ---------------------------------------------------------------- drum maps

int ZelkoTrack (int n) { return n >= 60 && n <= 75 ? n - 59 : (n == 76 ? 3 : 0); }

// The table is indexed by n - 35, so note 38 reads entry 3 and gives track 2. Above it, blocks of
// six notes alternate between 13 and 14. 0 means no entry, which TrackAssigner answers with a free
// track.
int GeneralMidiTrack (int n)
{
    static const int kTracks[] = {
        1, 1, 10, 2, 9, 2, 7, 3, 5, 3, 7, 4, 7, 6, 8, 5, 11, 12, 11, 11, 12, 11, 12, 15, 11 // 35 to 59
    };
    if (n >= 35 && n <= 59) return kTracks[n - 35];
    if (n >= 60 && n <= 65) return 13;
    if (n >= 66 && n <= 71) return 14;
    if (n >= 72 && n <= 77) return 13;
    if (n >= 78 && n <= 83) return 14;
    return 0;
}

// The switch holds the scattered notes and the ranges around it fill the gaps, so together they
// cover 36 to 83. Tracks 9, 15 and 16 are never returned, which leaves them to the fallbacks of
// TrackAssigner.
int AddictiveTrack (int n)
{
    if (n == 36) return 1;
    if (n >= 37 && n <= 41) return 2;
    switch (n)
    {
        case 42: return 10; case 43: return 11; case 44: return 2; case 45: return 10;
        case 46: return 8;  case 47: return 12; case 58: return 12; case 59: return 4;
        case 75: return 10; case 76: return 13; case 77: return 8; case 78: return 14;
        case 79: return 8;  case 80: return 14; case 81: return 8;
        default: break;
    }
    if (n >= 48 && n <= 52) return 3;
    if (n >= 53 && n <= 57) return 4;
    if (n == 60 || n == 61) return 11;
    if (n >= 62 && n <= 64) return 12;
    if (n >= 65 && n <= 67) return 7;
    if (n >= 68 && n <= 70) return 6;
    if (n == 71 || n == 72) return 5;
    if (n == 73 || n == 74) return 13;
    if (n == 82 || n == 83) return 14;
    return 0;
}

// ---------------------------------------------------------------- the bounded reader

struct FileEvent
{
    // Absolute, counted from the start of the track; the deltas are already summed.
    uint64_t tick = 0;
    uint8_t status = 0;  // 0xFF for a meta event
    uint8_t data1 = 0;   // meta: its type
    uint8_t data2 = 0;
    uint8_t meta[2] = { 0, 0 }; // time signature: numerator, denominator power
    // Set for a time signature with at least two payload bytes. Without it the zeros in meta are
    // defaults, not file content.
    bool metaComplete = false;
};

struct ParsedFile
{
    // The raw header word: ticks per quarter note, or SMPTE time when bit 15 is set.
    int division = 0;
    std::vector<std::vector<FileEvent>> tracks;
};

// Big-endian, as the file format demands. The casts come before the shifts so that a high first
// byte does not shift into the sign of an int. The caller must have checked that four bytes are
// there.
uint32_t Read32 (const uint8_t* p) { return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]; }
uint16_t Read16 (const uint8_t* p) { return (uint16_t) (p[0] << 8 | p[1]); }

// A variable-length quantity of at most four bytes inside [ioPos, inEnd).
bool ReadVarLen (const uint8_t* inData, size_t& ioPos, size_t inEnd, uint32_t& outValue)
{
    outValue = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (ioPos >= inEnd)
            return false;
        const uint8_t byte = inData[ioPos++];
        // Seven bits per byte, highest first: 0x81 0x48 gives 1 * 128 + 72 = 200.
        outValue = (outValue << 7) | (byte & 0x7Fu);
        if ((byte & 0x80) == 0)
            return true;
    }
    // A fourth byte that still has its continuation bit set is refused, which caps the value at
    // 2^28 - 1.
    return false;
}

// Expects a channel status, 0x80 to 0xEF; ParseTrack has dealt with 0xF0 and above before it asks.
int DataBytesOf (uint8_t inStatus)
{
    switch (inStatus & 0xF0)
    {
        case 0xC0: case 0xD0: return 1;
        default: return 2;
    }
}

// Reads delta and event in turn, and succeeds at an end-of-track event or when the bytes run out
// exactly between two events. Deltas are unsigned, so stored ticks never decrease and the last
// event has the latest one; the import relies on that. On failure outEvents keeps what was read so
// far.
bool ParseTrack (const uint8_t* inData, size_t inBegin, size_t inEnd, std::vector<FileEvent>& outEvents,
                 size_t& ioEventCount, juce::String& outError)
{
    size_t pos = inBegin;
    uint64_t tick = 0;
    uint8_t running = 0;
    while (pos < inEnd)
    {
        uint32_t delta = 0;
        if (! ReadVarLen (inData, pos, inEnd, delta))
        {
            outError = "an event time runs past its track";
            return false;
        }
        tick += delta;
        if (tick > kMaxTick)
        {
            outError = "the events lie too far in time";
            return false;
        }
        if (pos >= inEnd)
        {
            outError = "a track ends inside an event";
            return false;
        }
        // Counted before the event is classified, so system-exclusive blocks, which store nothing,
        // use up the budget too.
        if (++ioEventCount > kMaxEvents)
        {
            outError = "the file holds too many events";
            return false;
        }

        FileEvent event;
        event.tick = tick;
        uint8_t status = inData[pos];
        if (status == 0xFF)
        {
            ++pos;
            if (pos >= inEnd)
            {
                outError = "a meta event is cut short";
                return false;
            }
            const uint8_t type = inData[pos++];
            uint32_t length = 0;
            // The length is compared with the bytes left instead of being added to pos, so a huge
            // value cannot wrap. ReadVarLen never moves pos beyond inEnd, which keeps the
            // subtraction from going below zero.
            if (! ReadVarLen (inData, pos, inEnd, length) || length > inEnd - pos)
            {
                outError = "a meta event runs past its track";
                return false;
            }
            event.status = 0xFF;
            event.data1 = type;
            if (type == 0x58 && length >= 2)
            {
                event.meta[0] = inData[pos];
                event.meta[1] = inData[pos + 1];
                event.metaComplete = true;
            }
            pos += length;
            // End of track is stored as well, because its tick sets the clip length. With a last
            // note at 1440, an end at 1920 and division 480, the clip lasts 4 quarters, not 3.
            outEvents.push_back (event);
            if (type == 0x2F)
                return true; // end of track; anything after it is ignored
            continue;
        }
        if (status == 0xF0 || status == 0xF7)
        {
            ++pos;
            uint32_t length = 0;
            if (! ReadVarLen (inData, pos, inEnd, length) || length > inEnd - pos)
            {
                outError = "a system-exclusive block runs past its track";
                return false;
            }
            pos += length;
            // System-exclusive data cancels running status, so the next channel event must bring
            // its own status byte.
            running = 0;
            continue;
        }
        // Without the high bit the byte is already data and the previous status applies, so pos
        // stays put. After 90 24 64, a delta followed by 24 00 is another 0x90 event.
        if (status & 0x80)
        {
            if (status >= 0xF1)
            {
                outError = "an unknown system message in a track";
                return false;
            }
            running = status;
            ++pos;
        }
        else if (running == 0)
        {
            outError = "a data byte without a status";
            return false;
        }
        status = running;
        const int count = DataBytesOf (status);
        if (count > (int) (inEnd - pos))
        {
            outError = "a track ends inside an event";
            return false;
        }
        event.status = status;
        // The mask keeps data bytes within 0 to 127 even if the file sets their high bit.
        event.data1 = inData[pos] & 0x7F;
        event.data2 = count > 1 ? (inData[pos + 1] & 0x7F) : 0;
        pos += (size_t) count;
        outEvents.push_back (event);
    }
    return true;
}

// False with outError for anything but a well-formed file within the bounds.
bool ParseMidiFile (const uint8_t* inData, size_t inSize, ParsedFile& outFile, juce::String& outError)
{
    if (inSize > kMaxMidiFileBytes)
    {
        outError = "the file is too large for a pattern";
        return false;
    }
    // The size test must come first: the fixed header reads below reach up to byte 13.
    if (inSize < 14 || std::memcmp (inData, "MThd", 4) != 0)
    {
        outError = "it is not a Standard MIDI File";
        return false;
    }
    const uint32_t headerLength = Read32 (inData + 4);
    // At least 6 covers the three 16-bit fields. The upper limit keeps the first chunk position
    // inside the data, and inSize - 8 cannot wrap after the test for 14 bytes.
    if (headerLength < 6 || headerLength > inSize - 8)
    {
        outError = "its header is damaged";
        return false;
    }
    const int format = Read16 (inData + 8);
    const int declaredTracks = Read16 (inData + 10);
    const int division = Read16 (inData + 12);
    if (format > 2 || declaredTracks > kMaxTracks)
    {
        outError = "its header is damaged";
        return false;
    }
    outFile.division = division;
    // Succeeds with no tracks read; division was stored just before so that the caller can see the
    // bit.
    if ((division & 0x8000) != 0)
        return true; // SMPTE: the caller refuses it
    if (division == 0)
    {
        outError = "its time division is 0";
        return false;
    }

    // Uses the declared length, so a header longer than six bytes is stepped over correctly.
    size_t pos = 8 + (size_t) headerLength;
    size_t events = 0;
    // Stops once the declared number of tracks is read; bytes after that are ignored. A chunk
    // needs eight bytes for its name and length.
    while (pos + 8 <= inSize && (int) outFile.tracks.size() < declaredTracks)
    {
        const uint32_t length = Read32 (inData + pos + 4);
        if (length > inSize - pos - 8)
        {
            outError = "a track is longer than the file";
            return false;
        }
        const size_t begin = pos + 8;
        if (std::memcmp (inData + pos, "MTrk", 4) == 0)
        {
            // Added before parsing, so a track without events still counts towards the declared
            // number.
            outFile.tracks.emplace_back();
            if (! ParseTrack (inData, begin, begin + length, outFile.tracks.back(), events, outError))
                return false;
        }
        pos = begin + length; // other chunks are skipped
    }
    if ((int) outFile.tracks.size() < declaredTracks)
    {
        outError = "the file ends before its last track";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- import

struct TrackAssigner
{
    // The note that first claimed each track. Entry 0 is unused, since 0 stands for no track.
    int firstNote[17]; // one-based tracks; -1 free
    int mapCode;

    explicit TrackAssigner (int inMapCode) : mapCode (inMapCode) { std::fill (std::begin (firstNote), std::end (firstNote), -1); }

    bool IsFree (int t) const { return firstNote[t] < 0; }

    int FirstFree() const
    {
        // Tracks 6 to 16 are handed out before 1 to 5, which keeps the low tracks open longer for
        // notes the map sends there.
        for (int t = 6; t <= 16; ++t)
            if (IsFree (t)) return t;
        for (int t = 1; t <= 5; ++t)
            if (IsFree (t)) return t;
        return 0;
    }

    int FirstFreeOf (std::initializer_list<int> inTracks) const
    {
        for (int t : inTracks)
            if (IsFree (t)) return t;
        return 0;
    }

    int Take (int t, int n)
    {
        if (t > 0 && IsFree (t))
            firstNote[t] = n;
        return t;
    }

    // Track 1-16 of note n, 0 when it gets none.
    int Assign (int n)
    {
        // A note keeps the track it got first, so the result depends on the order in which notes
        // appear in the file.
        for (int t = 1; t <= 16; ++t)
            if (firstNote[t] == n)
                return t;
        const int k = GetDrumMapTrack (n, mapCode);
        if (k == 0)
            return Take (FirstFree(), n);
        if (IsFree (k))
            return Take (k, n);
        int t = 0;
        // The mapped track is taken by another note, so a related one is tried. In General MIDI 42
        // and 44 both map to 3: if 42 came first, 44 gets 12 when that is free.
        if (k == 3 || k == 4 || k == 8 || k == 11 || k == 12)
            t = FirstFreeOf ({ 12, 11, 8 });
        else if (k == 5 || k == 6 || k == 7 || k == 13 || k == 14)
            t = FirstFreeOf ({ 13, 14, 7, 6, 5 });
        else
            t = FirstFree();
        if (t == 0)
            t = FirstFreeOf ({ 15, 16 });
        // Last resort, any free track. Only with all 16 taken does this give 0, so a seventeenth
        // distinct note is left out.
        if (t == 0)
            t = FirstFree();
        return Take (t, n);
    }
};

// A note-on with velocity 0 is a note-off in MIDI.
bool IsNoteOn (const FileEvent& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }

// The smallest spacing of repeated hits, in whole quarter notes; -1 none.
double EstimateSpacing (const std::vector<FileEvent>& inEvents, int inDivision)
{
    // A note's three latest hit times, in quarters and oldest first; count stops at 3.
    struct Slot { int note = -1; int count = 0; long long times[3] = { 0, 0, 0 }; };
    Slot slots[16];
    double estimate = -1.0;
    for (const auto& e : inEvents)
    {
        if (! IsNoteOn (e))
            continue;
        // Integer division drops the fraction, so two hits inside the same quarter are 0 apart. At
        // division 480, ticks 0, 240, 480 and 720 become 0, 0, 1 and 1.
        const long long quarter = (long long) (e.tick / (uint64_t) inDivision);
        Slot* slot = nullptr;
        for (auto& s : slots)
            if (s.note == e.data1) { slot = &s; break; }
        if (slot == nullptr)
        {
            static const int kOrder[16] = { 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4 };
            for (int i : kOrder)
                if (slots[i].note < 0) { slot = &slots[i]; slot->note = e.data1; break; }
            if (slot == nullptr)
                continue; // beyond 16 distinct notes
        }
        // A gap is measured when a further hit finds three stored, and it is the gap between the
        // two oldest. A note with fewer than four hits therefore adds nothing, and the eighth
        // notes 0, 0, 1, 1 give 0.
        if (slot->count == 3)
        {
            const double difference = (double) (slot->times[1] - slot->times[0]);
            if (estimate < 0.0 || estimate > difference)
                estimate = difference;
            slot->times[0] = slot->times[1];
            slot->times[1] = slot->times[2];
            slot->times[2] = quarter;
        }
        else
        {
            slot->times[slot->count++] = quarter;
        }
    }
    return estimate;
}

} // namespace

// ---------------------------------------------------------------- public

void ClearMidiImportInfo (MidiImportInfo& outInfo) noexcept { outInfo = MidiImportInfo(); }

void GetMidiImportInfo (const MidiImportInfo& inInfo, int& outNumerator, int& outDenominator, int& outBars) noexcept
{
    outNumerator = inInfo.numerator;
    outDenominator = inInfo.denominator;
    outBars = inInfo.bars;
}

// An unknown map code gives 0 for every note, so an import with such a code still places notes, on
// free tracks in order.
int GetDrumMapTrack (int inNote, int inMapCode) noexcept
{
    switch (inMapCode)
    {
        case kDrumMap_ZELKO: return ZelkoTrack (inNote);
        case kDrumMap_GENERAL_MIDI: return GeneralMidiTrack (inNote);
        case kDrumMap_ADDICTIVE: return AddictiveTrack (inNote);
        default: return 0;
    }
}

// Channels 0 to 11 have a block of 16 parameters each, one per track; later channels have 12 per
// track side by side. Channel 2 of track 3 is 39 + 3 = 42, and channel 14 of track 3 is 335 + 36 +
// 2 = 373. The blocks must not overlap: the second group ends at 335 + 180 + 11 = 526, right
// before 527.
int GetMotionChannelParameter (int inTrack, int inChannel) noexcept
{
    if (inTrack < 0 || inTrack > 15 || inChannel < 0 || inChannel > 35)
        return -1;
    static const int kBase[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    if (inChannel < 12)
        return kBase[inChannel] + inTrack;
    if (inChannel < 24)
        return 335 + 12 * inTrack + (inChannel - 12);
    return 527 + 12 * inTrack + (inChannel - 24);
}

juce::File GetMidiExportFolder()
{
    // The user's renders stay after the instance closes (a host's session
    // may point at them); only when that folder is refused does a render go
    // to the process's temporary folder.
    std::string path = GetRenderFolderPath();
    if (path.empty())
        path = GetTempFolderPath();
    return juce::File (juce::String (path));
}

juce::File ExportPatternToMidi (CorvaneMidiManagerInterface* inMidi, const RecallPattern& inPattern,
                                const juce::String& inPath, int inTrack, juce::String* outError)
{
    // The common exit for failures: reports the reason, logs it and yields the empty File that
    // callers test for.
    auto fail = [&] (const juce::String& inWhy) {
        if (outError != nullptr)
            *outError = inWhy;
        std::printf ("ExportPatternToMidi (%s)\n", inWhy.toRawUTF8());
        return juce::File();
    };
    if (inTrack < -1 || inTrack >= kPatternTrackCount)
        return fail ("no such track");

    juce::MidiMessageSequence sequence;
    // A later import of the file finds this signature and derives bars, length and resolution from
    // it.
    sequence.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

    const double stepsPerQuarter = GetStepsPerQuarter (inPattern.mResolution);
    const double stepTicks = kMidiExportTicksPerQuarter / stepsPerQuarter;
    const int length = BoundPatternLength (inPattern.mLength);
    const int firstTrack = inTrack < 0 ? 0 : inTrack;
    const int lastTrack = inTrack < 0 ? kPatternTrackCount - 1 : inTrack;

    for (int t = firstTrack; t <= lastTrack; ++t)
        for (int s = 0; s < length; ++s)
        {
            const RecallCell& cell = inPattern.mTracks[t].mSteps[s];
            if (cell.mVelocity != 0)
            {
                // A shift of 128 lies on the grid. With 120 ticks per step, 255 moves the hit
                // about 59.8 ticks later and 0 about 60.2 earlier; the maximum stops step 0 from
                // starting before the sequence does.
                const double time = std::max (0.0, (cell.mShift - 128) / 255.0 * stepTicks + s * stepTicks);
                const int note = kMidiExportFirstNote + t;
                sequence.addEvent (juce::MidiMessage::noteOn (kMidiExportChannel, note, (juce::uint8) std::min<int> (cell.mVelocity, 127)), time);
                sequence.addEvent (juce::MidiMessage::noteOff (kMidiExportChannel, note, (juce::uint8) 0), time + stepTicks);
            }
            // Reached for silent steps too, so motion is exported where no note sounds.
            if (inMidi == nullptr)
                continue;
            // Motion: Volume, Resonance, Cutoff first, then the others in order.
            for (int order = 0; order < kMotionFloatChannelCount; ++order)
            {
                const int c = order == 0 ? 2 : order == 1 ? 1 : order == 2 ? 0 : order;
                if ((cell.mChannelMask & (uint64_t {1} << c)) == 0)
                    continue;
                const int cc = inMidi->GetCCForParameter (GetMotionChannelParameter (t, c));
                if (cc < 0 || cc > 127)
                    continue;
                for (int j = 0; j < kMotionSubStepCount; ++j)
                {
                    const float x = cell.mMotion[c][j];
                    // A NaN would pass through the clamp, and converting it to an integer is
                    // undefined.
                    if (x == kMotionNoValue || ! std::isfinite (x))
                        continue;
                    // Truncates, so 0.5 becomes 63 and only a full 1.0 reaches 127.
                    const int value = (int) (std::clamp (x, 0.0f, 1.0f) * 127.0f);
                    sequence.addEvent (juce::MidiMessage::controllerEvent (kMidiExportChannel, cc, value),
                                       s * stepTicks + j * stepTicks / 4.0);
                }
            }
        }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (kMidiExportTicksPerQuarter);
    file.addTrack (sequence);

    juce::File target = inPath.isEmpty() ? GetMidiExportFolder().getChildFile ("VekExport.mid") : juce::File (inPath);
    // Tested before anything is written, since an empty folder would leave the default name
    // without a place.
    if (inPath.isEmpty() && GetMidiExportFolder() == juce::File())
        return fail ("no export folder");
    // Appended, not substituted: "beat.v2" becomes "beat.v2.mid", while "loop.MID" stays as it is.
    if (! target.getFileName().endsWithIgnoreCase (".mid"))
        target = target.getSiblingFile (target.getFileName() + ".mid");
    // An old file of that name stays until the whole new one is written.
    if (! WriteFileSafely (target, [&] (juce::OutputStream& stream) { return file.writeTo (stream, 1); }))
        return fail ("cannot write " + target.getFullPathName());
    return target;
}

bool ReadDroppedMidiFile (MidiImportInfo& outInfo, RecallPattern& ioPattern, const juce::File& inFile,
                          int inMapCode, juce::String* outError)
{
    // Checked before loading, so an oversized file is never brought into memory. The parser
    // repeats the test for bytes that arrive directly.
    if (inFile.getSize() > (juce::int64) kMaxMidiFileBytes)
    {
        if (outError != nullptr)
            *outError = "The MIDI file " + inFile.getFileName() + " cannot be imported: the file is too large for a pattern.";
        return false;
    }
    juce::MemoryBlock bytes;
    if (! inFile.existsAsFile() || ! inFile.loadFileAsData (bytes))
    {
        if (outError != nullptr)
            *outError = "The MIDI file " + inFile.getFileName() + " cannot be read.";
        return false;
    }
    juce::String why;
    const bool ok = ReadDroppedMidiData (outInfo, ioPattern, bytes.getData(), bytes.getSize(), inMapCode, &why);
    if (! ok && outError != nullptr)
        *outError = "The MIDI file " + inFile.getFileName() + " cannot be imported: " + why;
    return ok;
}

bool ReadDroppedMidiData (MidiImportInfo& outInfo, RecallPattern& ioPattern, const void* inData, size_t inSize,
                          int inMapCode, juce::String* outError)
{
    ParsedFile parsed;
    juce::String why;
    if (inData == nullptr || ! ParseMidiFile (static_cast<const uint8_t*> (inData), inSize, parsed, why))
    {
        if (outError != nullptr)
            *outError = why.isEmpty() ? juce::String ("it is not a Standard MIDI File") : why;
        std::printf ("ReadDroppedMidiFile (refused: %s)\n", why.toRawUTF8());
        return false; // the pattern is left as it was
    }
    if ((parsed.division & 0x8000) != 0)
    {
        if (outError != nullptr)
            *outError = "its time is counted in SMPTE frames, not in beats";
        return false;
    }

    // Every refusal lies above this point; from here on the caller's pattern is overwritten.
    ClearMidiImportInfo (outInfo);
    InitRecallPattern (ioPattern);
    const int division = parsed.division;

    const std::vector<FileEvent>* track = nullptr;
    // Ticks never decrease within a track, so the last event tells whether it has any duration.
    // Tracks with everything at tick 0 are passed over.
    for (const auto& events : parsed.tracks)
        if (! events.empty() && events.back().tick > 0)
        {
            track = &events;
            break;
        }
    // A file with no timed events counts as a success and leaves a freshly reset pattern and
    // cleared info.
    if (track == nullptr)
        return true;

    const double lengthInQuarters = (double) track->back().tick / division;
    const double spacing = EstimateSpacing (*track, division);

    // The signature of the notes' track, else that of a conductor track at its start.
    const FileEvent* signature = nullptr;
    // A numerator of 0 is passed over because applySignature divides by it.
    for (const auto& e : *track)
        if (e.status == 0xFF && e.data1 == 0x58 && e.metaComplete && e.meta[0] >= 1)
        {
            signature = &e;
            break;
        }
    if (signature == nullptr)
        for (const auto& events : parsed.tracks)
            for (const auto& e : events)
                if (e.status == 0xFF && e.data1 == 0x58 && e.metaComplete && e.meta[0] >= 1 && e.tick == 0 && signature == nullptr)
                    signature = &e;

    double stepsPerQuarter = GetStepsPerQuarter (kDefaultPatternResolution);
    bool headerSet = false;
    // Rounds the clip up to whole bars and picks resolution and length from the result. For 6/8
    // over 3 quarters: denominator 8, 6 beats, 1 bar, 3 quarters again.
    auto applySignature = [&] (const FileEvent& e) {
        const int numerator = e.meta[0];
        const int power = std::min<int> (e.meta[1], 6); // denominators up to 64
        const int denominator = 1 << power;
        const double quartersPerBeat = 4.0 / denominator;
        int beats = TruncatedInt (denominator / 4.0 * lengthInQuarters, 0, 65536, 0);
        // Integer rounding up to a full bar: 5 beats in 4/4 become (5 + 3) / 4 * 4 = 8, two bars.
        // The next line gives a clip shorter than one beat a whole bar.
        beats = ((beats + numerator - 1) / numerator) * numerator;
        beats = std::max (beats, numerator);
        const int bars = beats / numerator;
        const double quarters = beats * quartersPerBeat;
        int resolution = 5;
        const bool spaced = spacing >= 0.0;
        if (quarters > 16 || (spaced && spacing < 0.5))
            resolution = 7;
        // May override the choice just made, whose step size the last comparison uses. Repeated
        // hits within one quarter have spacing 0, which passes both tests and ends at 9.
        if (quarters > 32 || (spaced && spacing < 0.25) || quarters > 64
            || (spaced && spacing < 2.0 / GetStepsPerQuarter (resolution)))
            resolution = 9;
        stepsPerQuarter = GetStepsPerQuarter (resolution);
        const int length = std::min (64, (int) ((int) (quarters + 0.5) * stepsPerQuarter));
        ioPattern.mResolution = (uint8_t) resolution;
        // At most 64 from the line above and at least 1 here, so the length fits the byte and is
        // never empty.
        ioPattern.mLength = (uint8_t) std::max (1, length);
        outInfo.denominator = denominator;
        outInfo.numerator = numerator;
        outInfo.bars = bars;
        headerSet = true;
    };
    if (signature != nullptr)
        applySignature (*signature);

    TrackAssigner assigner (inMapCode);
    for (const auto& e : *track)
    {
        if (! IsNoteOn (e))
            continue;
        // Without a signature the first note-on sets the defaults, and outInfo keeps its zeros.
        // Without any note-on either, the pattern stays as the reset left it.
        if (! headerSet)
        {
            ioPattern.mResolution = kDefaultPatternResolution;
            ioPattern.mLength = 64;
            stepsPerQuarter = GetStepsPerQuarter (kDefaultPatternResolution);
            headerSet = true;
        }
        // Comes before the step test, so a note that first sounds beyond the pattern still claims
        // a track.
        const int t = assigner.Assign (e.data1);
        if (t == 0)
            continue;
        // Ticks reach 2^30 and the division may be 1: the step is clamped
        // before it becomes an integer.
        const double position = stepsPerQuarter * ((double) e.tick / division);
        const int step = TruncatedInt (position + 0.5, 0, 65536, 65536);
        // The length is at most 64, so this also keeps the step index within 0 to 63.
        if (step >= ioPattern.mLength)
            continue; // beyond the pattern
        RecallCell& cell = ioPattern.mTracks[t - 1].mSteps[step];
        // Two hits of one note on the same step share a cell; the later one replaces velocity and
        // shift.
        cell.mVelocity = e.data2;
        // The shift is the note's offset from its rounded step (-0.5 to 0.5 of
        // a step) in 255ths, rounded to nearest, so export and import meet:
        // an on-grid note gives 128, and truncating would pull notes early.
        const double offset = position - step;
        // Position 3.6 goes to step 4 with offset -0.4, stored as -102 + 128 = 26; export turns 26
        // back into -0.4 of a step.
        cell.mShift = (uint8_t) RoundedInt (offset * 255.0 + 128.0, 0, 255, 128);
    }
    return true;
}

// Takes the lowest unused note that the map sends to the pad, else the highest unused one from the
// end of the range down. In General MIDI pad 1 gets 35, or 36 if 35 is used; pad 16 has no entry
// and gets 83.
int DefaultPadNote (int inPad, const int* inUsedNotes, int inMapCode) noexcept
{
    int first = 0, end = 0;
    switch (inMapCode)
    {
        case kDrumMap_ZELKO: first = 60; end = 76; break;
        case kDrumMap_GENERAL_MIDI: first = 35; end = 83; break;
        case kDrumMap_ADDICTIVE: first = 36; end = 83; break;
        default: return -1;
    }
    auto used = [&] (int n) {
        // A null list means nothing is used. Entries of -1 never match, because the candidates are
        // 0 or higher.
        if (inUsedNotes != nullptr)
            for (int i = 0; i < 16; ++i)
                if (inUsedNotes[i] == n)
                    return true;
        return false;
    };
    for (int n = first; n < end; ++n)
        if (GetDrumMapTrack (n, inMapCode) == inPad && ! used (n))
            return n;
    for (int n = end; n >= 0; --n)
        if (! used (n))
            return n;
    return -1;
}

// The order must match DrumMapCode, so that an index can serve as the map code.
juce::StringArray GetImportDrumMapNames() { return { "Zelko", "General Midi", "Addictive" }; }
// Starts with "Custom", so an index here is one higher than the DrumMapCode of the same name.
juce::StringArray GetPadNoteMapNames() { return { "Custom", "Zelko", "General Midi" }; }

} // namespace CORVANE_ZELKO_NUVO

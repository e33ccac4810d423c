#pragma once
// What the six assignable knobs of each program drive, in the form the
// parameter display resolves a knob's targets from: the program's 24
// assignment entries of fifteen words, the cached current value of each
// entry's target (a relative entry moves from there) and the two matrix
// sizes of the program's first sample zone (a zone-group target shows them).
//
// AssignmentSnapshots keeps one published record per instrument, so that the
// audio thread resolves knobs without reading the stored programs, which
// only the message and loading threads touch under the project lock.
//
// Thread contract:
// - Publish and ReadLatest: any thread but the audio thread. They take a lock
//   of their own that the audio thread never takes; a publisher holds no
//   other lock of ours inside it.
// - ReadForAudio: one reader at a time, the audio thread (or any thread
//   while no block renders). Wait-free: no allocation, no lock. It sees the
//   last record published before the call (or one published during it).
// - GetPublishCount: any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

struct AssignmentRecord
{
    static constexpr int kEntryCount = 24;   // 6 knobs x 4 entries, knob-major
    static constexpr int kEntryWords = 15;

    int16_t words[kEntryCount][kEntryWords] {};
    float values[kEntryCount] {};           // target's current value / 16256
    uint8_t zoneMatrix[2] {};                // bytes 13 and 14 of the first zone's stored record
    bool present = false;                    // false: the knobs drive nothing
};

class AssignmentSnapshots
{
public:
    static constexpr int kInstrumentCount = 16;

    AssignmentSnapshots();
    ~AssignmentSnapshots();
    AssignmentSnapshots (const AssignmentSnapshots&) = delete;
    AssignmentSnapshots& operator= (const AssignmentSnapshots&) = delete;

    // Instrument 0-15; others are refused (false).
    bool Publish (int inInstrument, const AssignmentRecord& inRecord);
    // The last record published; false (and an empty record) out of range.
    bool ReadLatest (int inInstrument, AssignmentRecord& outRecord) const;
    // Null out of range.
    const AssignmentRecord* ReadForAudio (int inInstrument);
    // Records published for the instrument so far (0 out of range).
    uint32_t GetPublishCount (int inInstrument) const;

private:
    struct Slot;
    std::unique_ptr<std::array<Slot, kInstrumentCount>> mSlots;
    mutable std::mutex mPublishLock;
};

} // namespace CORVANE_ZELKO_NUVO

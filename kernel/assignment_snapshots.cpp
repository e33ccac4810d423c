#include "kernel/assignment_snapshots.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr uint8_t kIndexMask = 3;
constexpr uint8_t kFresh = 4;   // the middle buffer holds a record the reader has not taken
} // namespace

// Three buffers per instrument: the publisher fills its back buffer and
// swaps it with the middle one; the reader swaps the middle one with its
// front buffer when it is fresh. Neither ever writes a buffer the other holds.
struct AssignmentSnapshots::Slot
{
    AssignmentRecord buffers[3];
    std::atomic<uint8_t> middle { 1 };
    uint8_t back = 2;             // the publisher's, under the publish lock
    uint8_t front = 0;            // the reader's
    AssignmentRecord latest;      // the publisher's copy, under the publish lock
    std::atomic<uint32_t> published { 0 };
};

AssignmentSnapshots::AssignmentSnapshots() : mSlots (std::make_unique<std::array<Slot, kInstrumentCount>>()) {}

AssignmentSnapshots::~AssignmentSnapshots() = default;

bool AssignmentSnapshots::Publish (int inInstrument, const AssignmentRecord& inRecord)
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return false;
    const std::lock_guard<std::mutex> lock (mPublishLock);
    Slot& slot = (*mSlots)[static_cast<size_t> (inInstrument)];
    slot.latest = inRecord;
    slot.buffers[slot.back] = inRecord;
    const uint8_t previous = slot.middle.exchange (static_cast<uint8_t> (slot.back | kFresh), std::memory_order_acq_rel);
    slot.back = previous & kIndexMask;
    slot.published.fetch_add (1, std::memory_order_release);
    return true;
}

bool AssignmentSnapshots::ReadLatest (int inInstrument, AssignmentRecord& outRecord) const
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
    {
        outRecord = AssignmentRecord {};
        return false;
    }
    const std::lock_guard<std::mutex> lock (mPublishLock);
    outRecord = (*mSlots)[static_cast<size_t> (inInstrument)].latest;
    return true;
}

const AssignmentRecord* AssignmentSnapshots::ReadForAudio (int inInstrument)
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return nullptr;
    Slot& slot = (*mSlots)[static_cast<size_t> (inInstrument)];
    if ((slot.middle.load (std::memory_order_acquire) & kFresh) != 0)
        slot.front = slot.middle.exchange (slot.front, std::memory_order_acq_rel) & kIndexMask;
    return &slot.buffers[slot.front];
}

uint32_t AssignmentSnapshots::GetPublishCount (int inInstrument) const
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return 0;
    return (*mSlots)[static_cast<size_t> (inInstrument)].published.load (std::memory_order_acquire);
}

} // namespace CORVANE_ZELKO_NUVO

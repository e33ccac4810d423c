/*
 * Turns the stored assignment block of a program into an AssignmentRecord and places it in
 * mSnapshots. A change already made is published at once by the program's observer; an edit still
 * to come sets a bit in mEdited and is published later from handleAsyncUpdate. The constructor
 * attaches the observers and the destructor detaches them, so the program section must outlive
 * this object.
 */
#include "plugin/assignment_publisher.h"

#include "core/block_map.h"
#include "store/program_section.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kFirstEntryByte = 8;   // after the assignment block's header
constexpr int kEntryBytes = AssignmentRecord::kEntryWords * 2;
} // namespace

AssignmentPublisher::AssignmentPublisher (VekProgramSection& inPrograms, juce::CriticalSection& inProjectLock)
    : mPrograms (inPrograms), mProjectLock (inProjectLock)
{
    for (int i = 0; i < AssignmentSnapshots::kInstrumentCount; ++i)
    {
        mObservers[static_cast<size_t> (i)].owner = this;
        mObservers[static_cast<size_t> (i)].instrument = i;
        // Instruments count from 0 and programs from 1: instrument 0 watches program 1.
        if (VekProgramPreset* program = mPrograms.GetProgram (i + 1))
            program->SetAssignmentObserver (&mObservers[static_cast<size_t> (i)]);
    }
}

AssignmentPublisher::~AssignmentPublisher()
{
    cancelPendingUpdate();
    for (int i = 0; i < AssignmentSnapshots::kInstrumentCount; ++i)
        if (VekProgramPreset* program = mPrograms.GetProgram (i + 1))
            program->SetAssignmentObserver (nullptr);
}

AssignmentRecord AssignmentPublisher::MakeRecord (const VekProgramPreset& inProgram)
{
    AssignmentRecord record;
    const uint8_t* const block = inProgram.GetStoredBlock (kVekProgSpecBlock);
    if (block == nullptr)
        return record;
    const int bytes = inProgram.GetStoredPlaceBytes (kVekProgSpecBlock);
    for (int entry = 0; entry < AssignmentRecord::kEntryCount; ++entry)
    {
        const int offset = kFirstEntryByte + entry * kEntryBytes;
        // An entry that does not lie wholly within the stored bytes is not copied and keeps the
        // record's initial words.
        if (offset + kEntryBytes <= bytes)
            std::memcpy (record.words[entry], block + offset, kEntryBytes);
        record.values[entry] = inProgram.GetAssignValue (entry / kAssignEntriesPerSlot, entry % kAssignEntriesPerSlot);
    }
    // Byte 14 is the last one read, so at least 15 must be stored.
    if (const uint8_t* zone = inProgram.GetStoredBlock (kFirstSampleZoneBlock);
        zone != nullptr && inProgram.GetStoredPlaceBytes (kFirstSampleZoneBlock) > 14)
    {
        record.zoneMatrix[0] = zone[13];
        record.zoneMatrix[1] = zone[14];
    }
    record.present = true;
    return record;
}

void AssignmentPublisher::Publish (int inInstrument)
{
    // The lock is re-entrant, so PublishAll can hold it across its calls to this method.
    const juce::ScopedLock lock (mProjectLock);
    if (const VekProgramPreset* program = mPrograms.GetProgramPreset (inInstrument + 1))
        mSnapshots.Publish (inInstrument, MakeRecord (*program));
}

void AssignmentPublisher::PublishAll()
{
    const juce::ScopedLock lock (mProjectLock);
    for (int i = 0; i < AssignmentSnapshots::kInstrumentCount; ++i)
        Publish (i);
}

void AssignmentPublisher::SlotObserver::AssignmentsChanged (VekProgramPreset& inProgram, bool inEditToCome)
{
    if (! inEditToCome)
    {
        owner->mSnapshots.Publish (instrument, MakeRecord (inProgram));
        return;
    }
    // The entry is written after this call: its record goes once the
    // message thread has finished the edit's turn.
    owner->mEdited.fetch_or (1u << instrument, std::memory_order_acq_rel);
    // The bit is set before the trigger so that the handler finds it. Edits made before the
    // handler runs share one publication.
    owner->triggerAsyncUpdate();
}

void AssignmentPublisher::handleAsyncUpdate()
{
    // Reads and clears in one step, so an edit arriving during the loop sets its bit anew. A value
    // of 9 publishes instruments 0 and 3.
    const uint32_t edited = mEdited.exchange (0, std::memory_order_acq_rel);
    for (int i = 0; i < AssignmentSnapshots::kInstrumentCount; ++i)
        if ((edited >> i) & 1u)
            Publish (i);
}

} // namespace CORVANE_ZELKO_NUVO

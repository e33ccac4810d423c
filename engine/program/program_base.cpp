/*
 * Runs the life of one program: it lays out the record image, takes modules and pin buffers from
 * the kernel's pools on start, processes the program-level modules each block and gives everything
 * back on stop. The connection list determines a process order, and an instance's slot is its
 * position in that order less the first program-level position. Editing a connection while the
 * program runs therefore moves instances and buffers to match the new order. Controller values are
 * stored as targets on the inputs module and smoothed during processing. Init comes before Start,
 * and a connection list can be loaded only while stopped.
 */
#include "engine/program/program_base.h"

#include "engine/program/program_records.h"
#include "core/module_dispatch.h"
#include "platform/system/resident_pages.h"

#include <cstring>
#include <new>
#include <thread>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Program: life cycle

Program::Program(KernelGlobals* inOwner) : mGlobals(inOwner), mConnections(this)
{
    // The globals answer their look-ups through programs once one exists.
    InstallProgramGlobalsLookups();
    // Comes before any record is used, because GetModuleRecord follows mImage without testing it.
    BuildImage();
    mConnections.SetOwner(GetProgramIndex(), 1);
    // A fresh manager's order tables are all zero: build the empty order so
    // that no block looks ordered.
    mConnections.RebuildProcessOrder(nullptr);
}

Program::~Program() = default;

// Prefers a reserved address range in which the parted records become resident part by part, one
// part per page. If that cannot be set up, the whole image goes on the heap and counts as prepared
// from the start.
void Program::BuildImage()
{
    const size_t page = ReservedRegion::GetPageBytes();
    const int firstParted = GetModuleBlockRecordOffset(kFirstPartedRecordBlock);
    const int pastParted = GetModuleBlockRecordOffset(kLastPartedRecordBlock + 1);
    // Falls back when the block map gives no usable range, the reservation fails, or the image
    // spans more pages than there are part bits. The division rounds up: with 4096-byte pages, an
    // image of 8193 bytes needs 3 parts.
    if (firstParted < 0 || pastParted < firstParted || ! mImageMemory.Reserve(sizeof(ProgramImage))
        || (sizeof(ProgramImage) + page - 1) / page > kMaxRecordParts)
    {
        mImageMemory.Release();
        mHeapImage.reset(new ProgramImage());
        BuildProgramImageLayout(*mHeapImage);
        mImage = mHeapImage.get();
        // With all bits set, PreparePart returns at its first test and the heap image is never
        // treated as parted.
        mPreparedParts.store(~0u, std::memory_order_release);
        return;
    }
    mImage = static_cast<ProgramImage*>(mImageMemory.GetData());
    // A fresh mapping reads zero, as a cleared image; everything outside the
    // parted records is resident from the start, in one call each.
    mImageMemory.Commit(0, static_cast<size_t>(firstParted));
    mImageMemory.Commit(static_cast<size_t>(pastParted), sizeof(ProgramImage) - static_cast<size_t>(pastParted));
    uint8_t* const base = reinterpret_cast<uint8_t*>(mImage);
    // Every record gets its address now, including those in parts not yet prepared: the
    // reservation has already fixed where they lie.
    for (int block = 0; block <= kLastProgramBlock; ++block)
        mImage->mRecords[block] = base + GetModuleBlockRecordOffset(block);
    // A record belongs to the page its first byte is in. With 4096-byte pages, a record at offset
    // 8190 is in part 1 even if its tail runs into the next page.
    for (int block = kFirstPartedRecordBlock; block <= kLastPartedRecordBlock; ++block)
        mPartOfRecord[block - kFirstPartedRecordBlock] =
            static_cast<int8_t>(static_cast<size_t>(GetModuleBlockRecordOffset(block)) / page);
}

// Makes one part's records ready exactly once, whichever thread asks first. One mask records who
// has claimed a part, the other which parts are finished. The caller states whether system calls
// are allowed, which also decides whether it may wait for another thread.
void Program::PreparePart(int inPart, bool inMayCallSystem)
{
    if (inPart < 0 || inPart >= kMaxRecordParts)
        return;
    const uint32_t bit = 1u << inPart;
    // The acquire pairs with the release at the end: a thread that sees the bit also sees the
    // defaults written before it.
    if ((mPreparedParts.load(std::memory_order_acquire) & bit) != 0)
        return;
    // fetch_or returns the mask as it was, so just one caller finds the bit clear and goes on to
    // do the work.
    if ((mClaimedParts.fetch_or(bit, std::memory_order_acq_rel) & bit) != 0)
    {
        // Another thread writes it: a posting thread waits for it (the audio
        // thread never does; it reaches no part a post has not prepared).
        if (inMayCallSystem)
            while ((mPreparedParts.load(std::memory_order_acquire) & bit) == 0)
                std::this_thread::yield();
        return;
    }
    // Finds the first and last block that begin in this part. Both stay -1 if none does, and the
    // part is then simply marked prepared.
    int first = -1, last = -1;
    for (int block = kFirstPartedRecordBlock; block <= kLastPartedRecordBlock; ++block)
        if (mPartOfRecord[block - kFirstPartedRecordBlock] == inPart)
        {
            first = first < 0 ? block : first;
            last = block;
        }
    if (first >= 0)
    {
        const int from = GetModuleBlockRecordOffset(first);
        // Runs to the end of the last record and not to the page end, so a record that crosses
        // into the next page is covered in full.
        const int to = GetModuleBlockRecordOffset(last) + GetModuleBlockRecordSize(last);
        if (inMayCallSystem && to > from)
            MakePagesResident(reinterpret_cast<uint8_t*>(mImage) + from, static_cast<size_t>(to - from));
        // Must finish before the prepared bit is published, or another thread could read records
        // without their defaults.
        WriteRecordDefaults(first, last);
    }
    mPreparedParts.fetch_or(bit, std::memory_order_release);
}

// Attaches the program to its voices, pools and globals and sets its note limits, but takes
// nothing from the pools; Start does that.
void Program::Init(int32_t inIndex, Voice* inVoices, int inVoiceCount, KernelGlobals* inGlobals,
                   ModuleInstancePools* inPools, int inKernelMode)
{
    const int32_t index = inIndex & static_cast<int32_t>(kProgramFlagIndexMask);
    // Replaces the index and clears the channel bits too, so the program is on MIDI channel 0
    // until SetMidiChannel is called.
    mFlags = (mFlags & ~(kProgramFlagIndexMask | kProgramFlagChannelMask)) | static_cast<uint32_t>(index);
    mVoices = inVoices;
    // Keeps the count within 0 to kKernelVoiceCount, and at 0 without a voice array, so the loops
    // over mVoices need no null test of their own.
    mVoiceCount = inVoices == nullptr ? 0 : (inVoiceCount < kKernelVoiceCount ? (inVoiceCount > 0 ? inVoiceCount : 0) : kKernelVoiceCount);
    mGlobals = inGlobals;
    mPools = inPools;
    mKernelMode = inKernelMode == 1;
    mNotes.Init(index);
    mLowestNote = 0;
    mHighestNote = 127;
    mPolyphony = kProgramMaxPolyphony;
    mConnections.SetOwner(index, inKernelMode);
    Configure(index);
}

// Takes the program-level modules, then their connection buffers, and then binds each module to
// its record. If either of the first two steps fails, it gives back what was taken, raises a panic
// and returns -1.
int32_t Program::AcquireProgramLevel()
{
    // Cleared first, so that after a partial allocation the release below finds null in the slots
    // that were never filled.
    std::memset(static_cast<void*>(mProgramInstances), 0, sizeof(mProgramInstances));
    if (AllocateLevelModules(mConnections, mPools, mGlobals, mKernelMode, mProgramInstances, kModuleLevel_PROGRAM) != 0)
    {
        ReleaseLevelModules(mConnections, mPools, mGlobals, mKernelMode, mProgramInstances, kModuleLevel_PROGRAM, 0);
        KernelPanic(kKernelPanicCode_PROGRAM_START, kKernelPanicSub_PROGRAM_START_MODULES);
        return -1;
    }
    PlaceProgramModules(mConnections, mInstanceList, mProgramInstances);

    PinBufferPool* const pinPool = mGlobals != nullptr ? mGlobals->mPinBufferPool : nullptr;
    PinBuffer** const buffers = mConnectionBuffers;
    // A missing buffer array is handled like a failed allocation; ReleaseConnectionReaders accepts
    // the null.
    if (buffers == nullptr
        || AllocateConnectionBuffers(mConnections, pinPool, true, nullptr, mProgramInstances, buffers) != 0)
    {
        ReleaseConnectionReaders(buffers);
        ReleaseLevelModules(mConnections, mPools, mGlobals, mKernelMode, mProgramInstances, kModuleLevel_PROGRAM, 1);
        KernelPanic(kKernelPanicCode_PROGRAM_START, kKernelPanicSub_PROGRAM_START_BUFFERS);
        return -1;
    }

    const LevelSlotRange range = GetLevelSlotRange(mConnections, kModuleLevel_PROGRAM);
    for (int slot = 0; slot < range.mCount; ++slot)
    {
        ModuleInstance* const instance = mProgramInstances[slot];
        if (instance == nullptr)
            continue;
        const int block = GetLevelSlotBlock(mConnections, kModuleLevel_PROGRAM, slot);
        const int32_t type = GetModuleBlockType(block);
        if (type == kModuleTypeId_EFFECT)
        {
            // Outside kernel mode the effects are the insert slots, which Start binds through
            // BindInsertSlots, so they are passed over here.
            if (!mKernelMode)
                continue;
            if (EffectSlotState* const state = GetEffectSlotState(instance))
                state->mCounter = 0;
        }
        // The flag is cleared before binding, as on every path here that binds a newly taken
        // instance.
        instance->mFlags &= ~kModuleKeepStateFlag;
        BindModuleByType(instance, type, GetModuleRecord(block), 0, mGlobals);
    }
    return 0;
}

void Program::ReleaseConnectionReaders(PinBuffer** ioBuffers)
{
    if (ioBuffers == nullptr)
        return;
    for (int i = 0; i < kMaxConnections; ++i)
    {
        if (ioBuffers[i] != nullptr)
            RemovePinBufferReader(ioBuffers[i]);
        // Emptying the entry keeps a second release from counting the same reader off twice.
        ioBuffers[i] = nullptr;
    }
}

// Goes from users to owners: first the voices, then the program's readers on the pin buffers, and
// last the modules.
void Program::ReleaseProgramLevel()
{
    FreeHeldVoices();
    ReleaseConnectionReaders(mConnectionBuffers);
    ReleaseLevelModules(mConnections, mPools, mGlobals, mKernelMode, mProgramInstances, kModuleLevel_PROGRAM, 1);
}

// Brings the program from stopped to running and reports what binding the insert slots cost. The
// running flag is set only near the end, so a failed start leaves IsRunning false.
int32_t Program::Start(ModuleInstance* const* inInstanceList, PinBuffer** inBuffers, PoolUnitCounts* outResources)
{
    // A restart goes through a full stop first; otherwise the modules and readers still held would
    // be lost when the instance table is cleared.
    if (IsRunning())
        Stop(0, 0);
    mFlags &= ~kProgramFlagFadeOut;
    mOutputGain = 1.0f;
    mSecondGain = 1.0f;
    mPitchBend = 0.0f;
    // The bend is kept both in a member and in the header record, so both are set back to centre.
    if (uint8_t* const header = GetModuleRecord(kProgramHeaderBlock))
        SetRecordFloat(header, kProgramHeaderField_BEND_VALUE, 0.0f);
    mModWheelMsb = mModWheelLsb = 0;
    // Both pointers have to be in place before AcquireProgramLevel, which reads them from the
    // members.
    mInstanceList = inInstanceList;
    mConnectionBuffers = inBuffers;
    if (AcquireProgramLevel() != 0)
    {
        // The start has failed, so the caller's buffer array is no longer referred to.
        mConnectionBuffers = nullptr;
        return -1;
    }

    // What binding the insert slots takes from the pools.
    if (mGlobals != nullptr)
        CollectKernelUsageCounters(mGlobals);
    const KernelUsageCounters before = mGlobals != nullptr ? mGlobals->mUsage : KernelUsageCounters();
    BindInsertSlots();
    if (mGlobals != nullptr)
        CollectKernelUsageCounters(mGlobals);
    const KernelUsageCounters after = mGlobals != nullptr ? mGlobals->mUsage : KernelUsageCounters();
    // The cost is the fall in free units across BindInsertSlots: 10 free before and 8 after is a
    // cost of 2. Without globals both snapshots are defaults and the cost is zero.
    mStartResources.mAudioBuffers = before.mFreeAudioPinBuffers - after.mFreeAudioPinBuffers;
    mStartResources.mControlBuffers = before.mFreeControlPinBuffers - after.mFreeControlPinBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        mStartResources.mPoolBlocks[pool] = before.mFreeModuleBlocks[pool] - after.mFreeModuleBlocks[pool];
    if (outResources != nullptr)
        *outResources = mStartResources;

    mFlags = (mFlags & ~kProgramFlagStopped) | kProgramFlagRunning;
    mNotes.Init(GetProgramIndex());
    return 0;
}

// Has to be called before the connection list changes: the old slot ranges are needed to interpret
// the old positions, and they cannot be read from the new order.
Program::OrderSlots Program::CaptureOrderSlots() const
{
    const LevelSlotRange voices = GetLevelSlotRange(mConnections, kModuleLevel_VOICE);
    const LevelSlotRange programs = GetLevelSlotRange(mConnections, kModuleLevel_PROGRAM);
    return {voices.mCount, programs.mFirst, programs.mCount};
}

void Program::ReturnProgramInstance(ModuleInstance* ioInstance)
{
    // Outside kernel mode an insert slot belongs to the product program.
    if (GetModuleInstanceType(ioInstance) == kModuleTypeId_EFFECT && !mKernelMode)
        return;
    // Resetting receives only the instance, so one without globals is given the program's before
    // it is reset and returned to the pool.
    if (ioInstance->mGlobals == nullptr)
        ioInstance->mGlobals = mGlobals;
    ResetModuleByType(ioInstance);
    ReleaseModuleBlock(mPools, ioInstance);
}

// Makes instances follow a new process order. The caller passes the remap table from the list
// change and the slot ranges captured before it.
void Program::FollowOrderChange(const OrderRemapTable& inRemap, const OrderSlots& inOld)
{
    // Program level: instances move to their new slots; a block that left
    // the order gives its instance back, a new one is taken and bound.
    const LevelSlotRange range = GetLevelSlotRange(mConnections, kModuleLevel_PROGRAM);
    // Collects the result separately, since writing into the live table could overwrite an
    // instance that has not been moved yet.
    ModuleInstance* moved[kProgramModuleSlotCount] = {};
    for (int slot = 0; slot < inOld.mProgramSlots && slot < kProgramModuleSlotCount; ++slot)
    {
        ModuleInstance* const instance = mProgramInstances[slot];
        if (instance == nullptr)
            continue;
        // Slot numbers are relative, so the old one becomes a position, is remapped and is made
        // relative again. If the program range moves from 10 to 11, slot 2 goes from position 12
        // to 13 and is slot 2 again.
        const int oldPosition = inOld.mProgramFirst + slot;
        const int position = oldPosition < kOrderRemapTableSize ? inRemap.mNewPosition[oldPosition] : kNotOrdered;
        const int newSlot = position == kNotOrdered ? -1 : position - range.mFirst;
        if (newSlot >= 0 && newSlot < range.mCount)
            moved[newSlot] = instance;
        else
            ReturnProgramInstance(instance);
    }
    std::memcpy(static_cast<void*>(mProgramInstances), moved, sizeof(moved));
    PlaceProgramModules(mConnections, mInstanceList, mProgramInstances);
    for (int slot = 0; slot < range.mCount; ++slot)
    {
        // An instance that was kept stays as it is, without a new bind, so its running state is
        // not disturbed; only empty slots are filled.
        if (mProgramInstances[slot] != nullptr)
            continue;
        const int block = GetLevelSlotBlock(mConnections, kModuleLevel_PROGRAM, slot);
        const int32_t type = GetModuleBlockType(block);
        if (type == kModuleTypeId_EFFECT && !mKernelMode)
            continue;
        ModuleInstance* const instance =
            GetModuleInstancePoolIndex(type) >= 0 ? AllocateModuleInstance(mPools, type) : nullptr;
        // Reached when the type has no pool or its pool is exhausted. The slot stays null and the
        // others are still filled.
        if (instance == nullptr)
        {
            KernelPanic(kKernelPanicCode_RUNTIME_MODULE, kKernelPanicSub_RUNTIME_MODULE);
            continue;
        }
        instance->mGlobals = mGlobals;
        instance->mFlags &= ~kModuleKeepStateFlag;
        if (type == kModuleTypeId_EFFECT)
        {
            if (EffectSlotState* const state = GetEffectSlotState(instance))
                state->mCounter = 0;
        }
        BindModuleByType(instance, type, GetModuleRecord(block), 0, mGlobals);
        mProgramInstances[slot] = instance;
    }

    for (int v = 0; v < mVoiceCount; ++v)
    {
        Voice* const voice = &mVoices[v];
        // Voices holding modules need the same move for their own tables, based on the old number
        // of voice slots.
        if (voice->mProgram == this && VoiceHoldsModules(voice))
            RemapVoiceModules(voice, inRemap, inOld.mVoiceSlots);
    }
}

// Inserts a connection at a position and returns 0, or -1 if the list refuses it. A stopped
// program changes just its list and record counts, as Start builds the rest.
int32_t Program::AddRuntimeConnection(int inPosition, const Connection& inConnection)
{
    if (!IsRunning())
    {
        if (!mConnections.InsertConnectionAt(inPosition, inConnection, nullptr))
            return -1;
        CountRecordConnections();
        return 0;
    }
    // The sounding voices keep their modules: the instances follow the new
    // order, blocks new to the program join them, and the new connection's
    // buffer is opened at its position in every array.
    const OrderSlots old = CaptureOrderSlots();
    OrderRemapTable remap;
    // A refusal comes before any module or buffer has been touched, so returning here leaves the
    // voices as they were.
    if (!mConnections.InsertConnectionAt(inPosition, inConnection, &remap))
        return -1;
    CountRecordConnections();
    FollowOrderChange(remap, old);
    PinBufferPool* const pool = mGlobals != nullptr ? mGlobals->mPinBufferPool : nullptr;
    // The instances have to be in their new slots by now, because the buffer is opened for the
    // modules the new order names.
    InsertConnectionBuffer(mConnections, pool, true, nullptr, mProgramInstances, inPosition, mConnectionBuffers);
    for (int v = 0; v < mVoiceCount; ++v)
    {
        Voice* const voice = &mVoices[v];
        if (voice->mProgram == this && VoiceHoldsModules(voice))
        {
            InsertConnectionBuffer(mConnections, pool, false, voice->mModules, mProgramInstances, inPosition,
                                   voice->mBuffers);
            // The voice may already be sounding when the Keyboard gains this connection, so its
            // gate is refreshed now and not left to the next note.
            if (inConnection.GetSourceBlock() == kKeyboardBlock)
                RefreshVoiceKeyboardGate(voice);
        }
    }
    return 0;
}

// Takes a connection out in the reverse order of adding one: buffers first, then the list, then
// the modules. A position outside the list changes nothing and also returns 0.
int32_t Program::RemoveRuntimeConnection(int inPosition)
{
    if (inPosition < 0 || inPosition >= mConnections.GetConnectionCount() || inPosition >= kMaxConnections)
        return 0;
    if (!IsRunning())
    {
        mConnections.RemoveConnectionAt(inPosition, nullptr);
        CountRecordConnections();
        return 0;
    }
    // Readers are counted off while the old order still names the source;
    // then the instances follow the new order.
    PinBufferPool* const pool = mGlobals != nullptr ? mGlobals->mPinBufferPool : nullptr;
    for (int v = 0; v < mVoiceCount; ++v)
    {
        Voice* const voice = &mVoices[v];
        if (voice->mProgram == this && VoiceHoldsModules(voice))
            RemoveConnectionBuffer(mConnections, pool, voice->mModules, mProgramInstances, inPosition,
                                   voice->mBuffers);
    }
    RemoveConnectionBuffer(mConnections, pool, nullptr, mProgramInstances, inPosition, mConnectionBuffers);
    // Captured before the removal, while the order still describes the slots the instances are in.
    const OrderSlots old = CaptureOrderSlots();
    OrderRemapTable remap;
    mConnections.RemoveConnectionAt(inPosition, &remap);
    CountRecordConnections();
    FollowOrderChange(remap, old);
    return 0;
}

void Program::FreeHeldVoices()
{
    // Voices keep modules bound to this program's records and readers on its
    // pin buffers: none may outlive the program-level modules.
    for (int v = 0; v < mVoiceCount; ++v)
    {
        Voice* const voice = &mVoices[v];
        if (voice->mProgram == this)
            VoiceFree(voice, true);
    }
}

// Stopping a program that is not running does nothing. Otherwise the voices go first, Reset then
// clears the modules while they are still held, and only after that are the program-level modules
// and buffers released.
int32_t Program::Stop(int32_t inPass, int32_t inArgument)
{
    if (!IsRunning())
        return 0;
    FreeHeldVoices();
    Reset();
    ReleaseProgramLevel();
    mNotes.Init(GetProgramIndex());
    mFlags = (mFlags & ~(kProgramFlagRunning | kProgramFlagFadeOut)) | kProgramFlagStopped;
    return 0;
}

// ---------------------------------------------------------------------------
// Records, modes, ranges

bool Program::SetMidiChannel(int inChannel)
{
    if (inChannel < 0 || inChannel > 15)
        return false;
    mFlags = (mFlags & ~kProgramFlagChannelMask) | (static_cast<uint32_t>(inChannel) << kProgramFlagChannelShift);
    return true;
}

uint8_t* Program::GetModuleRecord(int32_t inBlock) const
{
    return inBlock >= 0 && inBlock < kProgramBlockCount ? mImage->mRecords[inBlock] : nullptr;
}

// Converts the block's position in the process order into a program-level slot. A block that is
// not ordered, or that lies in the voice range, falls outside the slots and gives null.
ModuleInstance* Program::GetModuleInstance(int32_t inBlock)
{
    const int position = mConnections.GetBlockPosition(inBlock);
    const LevelSlotRange range = GetLevelSlotRange(mConnections, kModuleLevel_PROGRAM);
    const int slot = position - range.mFirst;
    if (position == kNotOrdered || slot < 0 || slot >= range.mCount)
        return nullptr;
    return mProgramInstances[slot];
}

uint32_t Program::GetModeWord() const
{
    const uint8_t* const header = GetModuleRecord(kProgramHeaderBlock);
    return header != nullptr ? static_cast<uint32_t>(GetRecordInt(header, kProgramHeaderField_PACKED)) : 0u;
}

void Program::SetModeWord(uint32_t inWord)
{
    if (uint8_t* const header = GetModuleRecord(kProgramHeaderBlock))
        SetRecordInt(header, kProgramHeaderField_PACKED, static_cast<int32_t>(inWord));
}

int Program::GetVoicesPerNote() const
{
    // The field comes from the header record, so it is limited here: 0, including that from a
    // missing header, means one voice per note.
    const int count = static_cast<int>(GetBitField(GetModeWord(), kProgramModeVoicesPerNote));
    return count < 1 ? 1 : (count > kVoiceSetMaxVoices ? kVoiceSetMaxVoices : count);
}

void Program::SetNoteRange(int inLowest, int inHighest)
{
    // Limits the value before narrowing it to a byte; a plain cast would turn -1 into 255.
    const auto clampNote = [](int inNote) { return static_cast<uint8_t>(inNote < 0 ? 0 : (inNote > 127 ? 127 : inNote)); };
    mLowestNote = clampNote(inLowest);
    mHighestNote = clampNote(inHighest);
}

void Program::SetPolyphony(int inPolyphony)
{
    // Limited before the cast for the same reason: 256 would otherwise be stored as 0, not as the
    // maximum.
    mPolyphony = static_cast<uint8_t>(inPolyphony < 1 ? 1 : (inPolyphony > kProgramMaxPolyphony ? kProgramMaxPolyphony : inPolyphony));
}

void Program::GetVoiceCost(PoolUnitCounts* outCost) const
{
    if (outCost == nullptr)
        return;
    // The cost is read from the process order, so it changes with the connection list and should
    // be asked for again after an edit.
    const ProcessOrder& order = mConnections.GetProcessOrder();
    outCost->mAudioBuffers = order.mVoiceAudioOutputsUsed;
    outCost->mControlBuffers = order.mVoiceControlOutputsUsed;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        outCost->mPoolBlocks[pool] = order.mVoiceBlocksPerGroup[pool];
}

Voice* Program::GetVoice(int inIndex) const
{
    return mVoices != nullptr && inIndex >= 0 && inIndex < mVoiceCount ? &mVoices[inIndex] : nullptr;
}

bool IsLegatoMode(const Program* inProgram)
{
    // Besides the option bit, the mode must be kVoiceMode_MONO_LOW or a later one, so this test
    // depends on the order of the voice modes.
    return inProgram != nullptr && inProgram->IsLegatoOption() && inProgram->GetVoiceMode() >= kVoiceMode_MONO_LOW;
}

// ---------------------------------------------------------------------------
// Processing

void Program::ProcessProgramSlots(int32_t inPass, PinBuffer** inBuffers)
{
    // Without an array from the caller, the one given to Start is used.
    PinBuffer** const buffers = inBuffers != nullptr ? inBuffers : mConnectionBuffers;
    const LevelSlotRange range = GetLevelSlotRange(mConnections, kModuleLevel_PROGRAM);
    const ProcessOrder& order = mConnections.GetProcessOrder();
    for (int slot = 0; slot < range.mCount; ++slot)
    {
        const int position = range.mFirst + slot;
        const int block = position < kMaxOrderedBlocks ? order.mOrder[position] : -1;
        if (GetModuleBlockType(block) == kModuleTypeId_EFFECT && !mKernelMode)
            continue;
        ModuleInstance* const instance = mProgramInstances[slot];
        if (instance == nullptr)
        {
            // An empty slot raises a panic but does not end the pass; the remaining modules still
            // run.
            KernelPanic(kKernelPanicCode_PROGRAM_PROCESS, kKernelPanicSub_PROGRAM_NO_INSTANCE);
            continue;
        }
        const RuntimeRecordHeader* const header = GetRecordHeader(block);
        // The pass number is in the module's record, so a module runs only in the pass its record
        // names.
        if (header == nullptr || header->mPass != inPass)
            continue;
        const int32_t* counts = nullptr;
        const Connection* first = nullptr;
        const int index = GetConnectionInputs(mConnections, block, &counts, &first);
        // The buffer array runs parallel to the connection list. The block's sources therefore
        // begin at the index of its first input connection, and first and counts describe the same
        // run.
        PinBuffer* const* const sources = buffers != nullptr && index < kMaxConnections ? buffers + index : nullptr;
        ProcessModuleByType(instance, first, sources, counts);
    }
}

// Lowers one gain in a straight line, frame by frame, and applies it to both channels. The gain is
// a member, so the next block carries on from where this one ended, and it stays at 0 once it gets
// there.
void Program::FadeOutputBlock()
{
    PinBuffer* const left = GetOutputBuffer(0);
    PinBuffer* const right = GetOutputBuffer(1);
    for (int frame = 0; frame < kKernelBlockFrames; ++frame)
    {
        mOutputGain -= kProgramFadeStep;
        if (mOutputGain < 0.0f)
            mOutputGain = 0.0f;
        // The shared zero buffer may be connected elsewhere, so it is never written; scaling it
        // would change nothing anyway.
        if (left != nullptr && !IsSharedZeroPinBuffer(left))
            left->mValues[frame] *= mOutputGain;
        if (right != nullptr && !IsSharedZeroPinBuffer(right))
            right->mValues[frame] *= mOutputGain;
    }
}

void Program::ProcessModules(int32_t inPass, PinBuffer** inBuffers)
{
    // Most programs have no program-level modules: the pass then only steps
    // the fade (and there is no inputs instance to smooth).
    const bool hasSlots = mConnections.GetProcessOrder().mProgramBlockCount > 0;
    if (hasSlots)
        ProcessProgramSlots(inPass, inBuffers);
    // Restricted to pass 1, so the gain moves once per block even if other passes are run.
    if (inPass == 1 && IsFadingOut())
        FadeOutputBlock();
    mSecondGain = kProgramFadeStep;
    if (!hasSlots)
        return;
    // The inputs block is a program-level block (no override places it
    // elsewhere): found in the program's slot range.
    const LevelSlotRange range = GetLevelSlotRange(mConnections, kModuleLevel_PROGRAM);
    const int inputsPosition = mConnections.GetBlockPosition(kProgInputsBlock);
    const int inputsSlot = inputsPosition - range.mFirst;
    if (inputsPosition != kNotOrdered && inputsSlot >= 0 && inputsSlot < range.mCount)
        if (ModuleInstance* const inputs = mProgramInstances[inputsSlot])
            SmoothProgramMacros(inputs);
}

void Program::SetKeyTrigger(int32_t inOn, int32_t inArgument)
{
    ModuleInstance* const trigger = GetModuleInstance(kKeyTriggerBlock);
    if (trigger == nullptr)
        return;
    PinBuffer* const pin = GetModulePin(trigger, 0);
    // Writes just the first value of the pin, 1 for on and 0 for off. The shared zero buffer is
    // excluded because its other readers would see the trigger as well.
    if (pin != nullptr && !IsSharedZeroPinBuffer(pin))
        pin->mValues[0] = inOn != 0 ? 1.0f : 0.0f;
}

// ---------------------------------------------------------------------------
// Controller inputs

float PitchBendToValue(int inBend14)
{
    // Limits the input to 14 bits and centres it on 8192: 0 gives -0.5, 8192 gives 0 and 16383
    // gives about 0.49994.
    const int bend = inBend14 < 0 ? 0 : (inBend14 > 16383 ? 16383 : inBend14);
    return static_cast<float>(bend - 8192) * (1.0f / 16384.0f);
}

float ChannelPressureToValue(int inValue)
{
    const int value = inValue < 0 ? 0 : (inValue > 127 ? 127 : inValue);
    // Maps 0 to -0.5 and 127 to 0.5. No whole number hits the centre exactly: 64 gives about
    // 0.0039.
    return static_cast<float>(value) * (1.0f / 127.0f) - 0.5f;
}

// Leaves the value as a target that ProcessModules smooths towards. If the inputs block is not in
// the process order, nothing is stored here. The index is not checked, so callers must pass a
// valid macro number.
void Program::ProgramInputTarget(int inMacro, float inValue)
{
    if (ProgInputsMacroState* const state = GetProgInputsMacroState(GetModuleInstance(kProgInputsBlock)))
        state->mTargets[inMacro] = inValue;
}

float Program::GetModWheel() const
{
    // Joins the two 7-bit halves into 14 bits. MSB 64 with LSB 0 is 8192 and gives 0; 127 with 127
    // is 16383 and gives about 0.49994.
    return static_cast<float>(mModWheelLsb + 128 * mModWheelMsb) * (1.0f / 16384.0f) - 0.5f;
}

float Program::GetController4() const
{
    return static_cast<float>(mController4Lsb + 128 * mController4Msb) * (1.0f / 16384.0f) - 0.5f;
}

void Program::SetModWheelMsb(int inValue)
{
    // Each half is stored by itself and the target is computed from both, so the two messages may
    // arrive in either order and the value is updated after each.
    mModWheelMsb = static_cast<uint8_t>(inValue & 0x7F);
    ProgramInputTarget(kProgramMacro_MOD_WHEEL, GetModWheel());
}

void Program::SetModWheelLsb(int inValue)
{
    mModWheelLsb = static_cast<uint8_t>(inValue & 0x7F);
    ProgramInputTarget(kProgramMacro_MOD_WHEEL, GetModWheel());
}

void Program::SetController4Msb(int inValue)
{
    mController4Msb = static_cast<uint8_t>(inValue & 0x7F);
    ProgramInputTarget(kProgramMacro_EXPRESSION, GetController4());
}

void Program::SetController4Lsb(int inValue)
{
    mController4Lsb = static_cast<uint8_t>(inValue & 0x7F);
    ProgramInputTarget(kProgramMacro_EXPRESSION, GetController4());
}

// Limits the bend, turning NaN into 0, and writes it to three places: the member, the header
// record and the smoothed macro target.
void Program::SetPitchBend(float inValue)
{
    // -0.5..0.5 of the full bend; the Keyboard reads it from the header.
    inValue = inValue == inValue ? (inValue < -0.5f ? -0.5f : (inValue > 0.5f ? 0.5f : inValue)) : 0.0f;
    mPitchBend = inValue;
    if (uint8_t* const header = GetModuleRecord(kProgramHeaderBlock))
        SetRecordFloat(header, kProgramHeaderField_BEND_VALUE, inValue);
    ProgramInputTarget(kProgramMacro_PITCH_BEND, inValue);
}

void Program::SetChannelPressure(float inValue)
{
    mChannelPressure = inValue;
    ProgramInputTarget(kProgramMacro_PRESSURE, inValue);
}

void Program::SetPolyPressure(int inNote, float inValue)
{
    if (mGlobals == nullptr || mGlobals->mVoiceValueTables[0] == nullptr)
        return;
    // The voice index also selects the entry in the value table, so the loop stops at the smaller
    // of the two counts.
    const int count = mGlobals->mVoiceCount < mVoiceCount ? mGlobals->mVoiceCount : mVoiceCount;
    for (int v = 0; v < count; ++v)
    {
        const Voice* const voice = &mVoices[v];
        // Only this program's voices: another program's note is not ours.
        if (voice->mProgram == this && GetVoiceNote(voice) == inNote)
            mGlobals->mVoiceValueTables[0][v] = inValue;
    }
}

// ---------------------------------------------------------------------------
// Connections

bool Program::ReceiveConnectionWords(const uint32_t* inWords, int inCount, bool inFirst, bool inLast)
{
    mConnections.SetOwner(GetProgramIndex(), mKernelMode ? 1 : 0);
    // The list may arrive in several pieces. The first one restarts the write position and clears
    // an earlier refusal, which otherwise makes the later pieces of the load be ignored.
    if (inFirst)
    {
        mConnectionWritePosition = 0;
        mConnectionLoadRefused = false;
    }
    uint8_t* const record = GetModuleRecord(kConnectionsBlock);
    const int recordSize = GetModuleBlockRecordSize(kConnectionsBlock);
    if (IsRunning())
    {
        // The voices play the list in place: never write under them.
        KernelPanic(kKernelPanicCode_PROGRAM_CONNECTIONS, kKernelPanicSub_PROGRAM_CONNECTION_RUNNING);
        mConnectionLoadRefused = true;
        return false;
    }
    if (!mConnectionLoadRefused)
    {
        // Compares the bytes of this piece with the room left in the record. In a record of 100
        // bytes with 96 written, one word fits and two do not.
        const bool fits = record != nullptr && inCount >= 0 && (inCount == 0 || inWords != nullptr)
                          && static_cast<size_t>(inCount) * sizeof(uint32_t)
                                 <= static_cast<size_t>(recordSize) - mConnectionWritePosition;
        if (fits)
        {
            std::memcpy(record + mConnectionWritePosition, inWords, static_cast<size_t>(inCount) * sizeof(uint32_t));
            mConnectionWritePosition += static_cast<size_t>(inCount) * sizeof(uint32_t);
        }
        else
        {
            KernelPanic(kKernelPanicCode_PROGRAM_CONNECTIONS, kKernelPanicSub_PROGRAM_CONNECTION_WORDS);
            mConnectionLoadRefused = true;
        }
    }
    if (!inLast)
        return !mConnectionLoadRefused;

    bool adopted = false;
    uint8_t* const entries = record != nullptr ? record + kConnectionsRecordEntryOffset : nullptr;
    // The words are used in place as Connection objects, so the entries must have that type's
    // alignment.
    const bool aligned = entries != nullptr && reinterpret_cast<uintptr_t>(entries) % alignof(Connection) == 0;
    // The position must have reached the entries; otherwise the unsigned subtraction below would
    // wrap to a huge size.
    if (!mConnectionLoadRefused && aligned && mConnectionWritePosition >= kConnectionsRecordEntryOffset)
    {
        // The list keeps working on the record's own memory, which is why a running program must
        // not receive new words.
        adopted = mConnections.AdoptConnections(reinterpret_cast<Connection*>(entries),
                                                mConnectionWritePosition - kConnectionsRecordEntryOffset);
    }
    if (!adopted)
    {
        KernelPanic(kKernelPanicCode_PROGRAM_CONNECTIONS, kKernelPanicSub_PROGRAM_CONNECTION_LIST);
        // The record was written over: the program keeps no connections.
        mConnections.Clear();
        mConnections.SetOwner(GetProgramIndex(), mKernelMode ? 1 : 0);
        mConnections.RebuildProcessOrder(nullptr);
    }
    mConnectionWritePosition = 0;
    mConnectionLoadRefused = false;
    // Also needed after a failed load: with the list empty, this sets the counts in the records
    // back to zero.
    CountRecordConnections();
    return adopted;
}

RuntimeRecordHeader* Program::GetRecordHeader(int32_t inBlock) const
{
    uint8_t* const record = GetModuleRecord(inBlock);
    // A record smaller than the header gives null, so callers cannot read or write past its end.
    if (record == nullptr || GetModuleBlockRecordSize(inBlock) < static_cast<int>(sizeof(RuntimeRecordHeader)))
        return nullptr;
    return GetRuntimeRecordHeader(record);
}

// Recounts from the whole list and does not adjust single counts, so it can be called after any
// edit and gives the same result when repeated.
void Program::CountRecordConnections()
{
    // Every record a connection can name starts from zero, so that a block
    // dropped from the list loses its old counts.
    for (int block = 0; block <= kLastConnectableBlock; ++block)
    {
        if (RuntimeRecordHeader* const header = GetRecordHeader(block))
        {
            header->mInputConnectionCount = 0;
            header->mOutputConnectionCount = 0;
        }
    }
    const int count = mConnections.GetConnectionCount();
    const Connection* const connections = mConnections.GetConnections();
    for (int i = 0; i < count && i < kMaxConnections; ++i)
    {
        const int source = connections[i].GetSourceBlock();
        const int destination = connections[i].GetDestinationBlock();
        if (!IsValidModuleBlockId(source) || !IsValidModuleBlockId(destination))
        {
            // A connection naming an invalid block is left out of the counts, and the rest of the
            // list is still counted.
            KernelPanic(kKernelPanicCode_PROGRAM_CONNECTIONS, kKernelPanicSub_PROGRAM_BAD_BLOCK);
            continue;
        }
        if (RuntimeRecordHeader* const header = GetRecordHeader(destination))
        {
            // The count stops at 255; one more would wrap the byte to 0 and make a connected block
            // look unconnected.
            if (header->mInputConnectionCount < 0xFF)
                ++header->mInputConnectionCount;
        }
        if (RuntimeRecordHeader* const header = GetRecordHeader(source))
        {
            if (header->mOutputConnectionCount < 0xFF)
                ++header->mOutputConnectionCount;
        }
    }
}

// Returns the connection's position so that the caller can find it in the list. An unknown key and
// a refused amount both give -1.
int Program::SetConnectionAmountByKey(uint32_t inKey, int inValue)
{
    const int index = mConnections.IndexOfKey(inKey);
    if (index < 0 || !mConnections.SetAmountAt(index, inValue))
        return -1;
    return index;
}

} // namespace CORVANE_ZELKO_NUVO

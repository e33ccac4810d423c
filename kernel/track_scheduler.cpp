#include "kernel/track_scheduler.h"

namespace CORVANE_ZELKO_NUVO
{

namespace
{

// Why an entry was taken during one allocation.
enum VoiceMark : uint8_t
{
    kMark_NONE = 0,
    kMark_REUSED,
    kMark_FREE,
    kMark_EXCLUDED,
    kMark_CACHED_NOTE,
    kMark_CACHED_SURPLUS,
    kMark_STOLEN_NOTE,
    kMark_STOLEN_SURPLUS
};

bool Covers(const PoolUnitCounts& inAvailable, const PoolUnitCounts& inRequired)
{
    if (inAvailable.mAudioBuffers < inRequired.mAudioBuffers || inAvailable.mControlBuffers < inRequired.mControlBuffers)
        return false;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
    {
        if (inAvailable.mPoolBlocks[pool] < inRequired.mPoolBlocks[pool])
            return false;
    }
    return true;
}

void Subtract(PoolUnitCounts& ioCounts, const PoolUnitCounts& inOther)
{
    ioCounts.mAudioBuffers -= inOther.mAudioBuffers;
    ioCounts.mControlBuffers -= inOther.mControlBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        ioCounts.mPoolBlocks[pool] -= inOther.mPoolBlocks[pool];
}

int ClampVoicesPerNote(int inCount)
{
    return inCount < 1 ? 1 : (inCount > kVoiceSetMaxVoices ? kVoiceSetMaxVoices : inCount);
}

} // namespace

void TrackScheduler::Init(KernelGlobals* inGlobals, VoiceArea* inVoices, KernelEventRing* inRing)
{
    mGlobals = inGlobals;
    mVoices = inVoices;
    mRing = inRing;
    mAvailable = PoolUnitCounts();
    mWeightSum = 0;
    for (int32_t& weight : mTrackWeights)
        weight = 0;
}



void TrackScheduler::AddCost(PoolUnitCounts& ioCounts, int inProgram, int inTimes) const
{
    const Program* const program = GetProgram(inProgram);
    if (program == nullptr)
        return;
    PoolUnitCounts cost;
    program->GetVoiceCost(&cost);
    ioCounts.mAudioBuffers += cost.mAudioBuffers * inTimes;
    ioCounts.mControlBuffers += cost.mControlBuffers * inTimes;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        ioCounts.mPoolBlocks[pool] += cost.mPoolBlocks[pool] * inTimes;
}

void TrackScheduler::TakeAvailabilitySnapshot()
{
    if (mGlobals == nullptr)
        return;
    CollectKernelUsageCounters(mGlobals);
    TakeCollectedAvailability(mGlobals);
}

void TrackScheduler::TakeCollectedAvailability(const KernelGlobals* inGlobals)
{
    if (mGlobals == nullptr)
        return;
    if (inGlobals != mGlobals)
        CollectKernelUsageCounters(mGlobals);
    mAvailable.mAudioBuffers = mGlobals->mUsage.mFreeAudioPinBuffers;
    mAvailable.mControlBuffers = mGlobals->mUsage.mFreeControlPinBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        mAvailable.mPoolBlocks[pool] = mGlobals->mUsage.mFreeModuleBlocks[pool];
}

bool TrackScheduler::QueueEvent(uint32_t inHeader, const uint32_t* inPayload, int inPayloadCount)
{
    if (mRing == nullptr || mRing->GetFreeCount() < 1 + inPayloadCount)
        return false;
    mRing->PushWord(inHeader);
    for (int i = 0; i < inPayloadCount; ++i)
        mRing->PushWord(inPayload[i]);
    mRing->Commit();
    return true;
}

void TrackScheduler::DetachVoice(int inProgram, int inVoice)
{
    Program* const program = GetProgram(inProgram);
    if (program == nullptr)
        return;
    NoteEventList& list = program->GetNoteEvents();
    if (program->GetVoiceMode() <= kVoiceMode_POLY_SAME_NOTE)
    {
        list.RemoveByVoice(kSchedulerKernelIndex, inVoice);
        return;
    }
    // One set per track: the next start must allocate again rather than
    // play a voice that has gone.
    if (VoiceSetContains(list.mSharedVoiceSet, inVoice))
    {
        list.mSharedVoiceSet = RemoveVoiceFromSet(list.mSharedVoiceSet, inVoice);
        if (GetVoiceSetCount(list.mSharedVoiceSet) == 0)
            list.mSharedVoiceSet = 0;
    }
    // A one-shot entry holds no key (note-offs pass it by): once its voice
    // has gone it is done with, as a released one is, and the next hit
    // makes it again. Kept, it would hold the block's walks awake.
    const bool keyless = program->GetVoiceMode() == kVoiceMode_ONE_SHOT;
    NoteEventEntry* entry = list.Head();
    while (entry != nullptr)
    {
        NoteEventEntry* const next = list.Next(entry);
        if (VoiceSetContains(entry->mVoiceSet, inVoice))
        {
            entry->mVoiceSet = RemoveVoiceFromSet(entry->mVoiceSet, inVoice);
            if (GetVoiceSetCount(entry->mVoiceSet) == 0)
            {
                entry->mVoiceSet = 0;
                if ((keyless || GetNoteEntryState(entry) == kNoteEntryState_RELEASED) && !IsNoteEntryChanged(entry))
                    list.RemoveEntry(entry);
            }
        }
        entry = next;
    }
}

// ---------------------------------------------------------------------------
// Scheduling

int TrackScheduler::ScheduleProgramEvents(Program& ioProgram)
{
    return ScheduleTrackEvents(ioProgram.GetVoicesPerNote(), ioProgram.GetVoiceMode(), ioProgram.GetNoteEvents());
}

int TrackScheduler::ScheduleTrackEvents(int inVoicesPerNote, int inVoiceMode, NoteEventList& ioList)
{
    if (HasNothingToSchedule(ioList))
        return 0;
    const int track = ioList.GetProgramIndex() & 0xF;
    const int count = ClampVoicesPerNote(inVoicesPerNote);
    const int trackArgument = track << 4 | kSchedulerKernelIndex;
    const auto hasKernelMarker = [](uint32_t inSet) {
        return inSet != 0 && GetVoiceSetMarker(inSet) == kSchedulerKernelIndex;
    };

    if (inVoiceMode == kVoiceMode_POLY || inVoiceMode == kVoiceMode_POLY_SAME_NOTE)
    {
        NoteEventEntry* entry = ioList.Head();
        while (entry != nullptr)
        {
            NoteEventEntry* const next = ioList.Next(entry);
            if (!IsNoteEntryChanged(entry))
            {
                entry = next;
                continue;
            }
            // Act only when the event can be queued: an action without its
            // event would leave voices assigned that never start.
            if (mRing == nullptr || mRing->GetFreeCount() < 2)
                return -1;
            ioList.ClearChanged(entry);
            entry->mFlags &= ~kNoteEntryFirstBit;
            int state = GetNoteEntryState(entry);
            uint32_t set = 0;
            uint32_t header = 0;
            // A retrigger whose voices have all gone needs new ones.
            if (state == kNoteEntryState_RETRIGGER && GetVoiceSetCount(entry->mVoiceSet) == 0)
                state = kNoteEntryState_START;
            switch (state)
            {
            case kNoteEntryState_START:
                if (AllocateNoteVoices(0, track, count, GetTrackWeight(track), &set, entry->mNote, false) == 0)
                    set = SetVoiceSetMarker(set, kSchedulerKernelIndex);
                else
                    set = 0;
                entry->mVoiceSet = set;
                header = MakeKernelEventHeader(kTrackEvent_START, trackArgument, entry->mNote, entry->mVelocity);
                break;
            case kNoteEntryState_RETRIGGER:
                set = entry->mVoiceSet;
                header = MakeKernelEventHeader(kTrackEvent_LEGATO, trackArgument, entry->mNote, entry->mVelocity);
                RequeueVoices(set, kVoiceEntryKind_FREED, entry->mNote, false);
                break;
            case kNoteEntryState_RELEASED:
                set = entry->mVoiceSet;
                header = MakeKernelEventHeader(kTrackEvent_RELEASE, trackArgument, entry->mNote, 0);
                RequeueVoices(set, kVoiceEntryKind_DONE, entry->mNote, false);
                break;
            default:
                KernelPanic(kKernelPanicCode_SCHEDULER_ACTION, kKernelPanicSub_SCHEDULER_ACTION);
                entry = next;
                continue;
            }
            if (hasKernelMarker(set))
                QueueEvent(header, &set, 1);
            entry = next;
        }
    }
    else if (inVoiceMode >= kVoiceMode_MONO_LOW && inVoiceMode <= kVoiceMode_ONE_SHOT)
    {
        const bool fromHead = inVoiceMode == kVoiceMode_MONO_LOW;
        NoteEventEntry* entry = fromHead ? ioList.Head() : ioList.Last();
        while (entry != nullptr && !IsNoteEntryChanged(entry))
            entry = fromHead ? ioList.Next(entry) : ioList.Previous(entry);
        if (entry != nullptr)
        {
            if (mRing == nullptr || mRing->GetFreeCount() < 2)
                return -1;
            ioList.ClearChanged(entry);
            entry->mFlags &= ~kNoteEntryFirstBit;
            uint32_t set = 0;
            uint32_t header = 0;
            switch (GetNoteEntryState(entry))
            {
            case kNoteEntryState_START:
                if (GetVoiceSetCount(ioList.mSharedVoiceSet) == 0)
                {
                    uint32_t allocated = 0;
                    ioList.mSharedVoiceSet =
                        AllocateNoteVoices(0, track, count, GetTrackWeight(track), &allocated, entry->mNote, true) == 0
                            ? SetVoiceSetMarker(allocated, kSchedulerKernelIndex)
                            : 0;
                    header = MakeKernelEventHeader(kTrackEvent_START, trackArgument, entry->mNote, entry->mVelocity);
                }
                else
                {
                    header = MakeKernelEventHeader(kTrackEvent_LEGATO, trackArgument, entry->mNote, entry->mVelocity);
                    RequeueVoices(ioList.mSharedVoiceSet, kVoiceEntryKind_FREED, entry->mNote, true);
                }
                entry->mVoiceSet = ioList.mSharedVoiceSet;
                set = ioList.mSharedVoiceSet;
                break;
            case kNoteEntryState_RELEASED:
                entry->mVoiceSet = ioList.mSharedVoiceSet;
                set = ioList.mSharedVoiceSet;
                RequeueVoices(set, kVoiceEntryKind_DONE, entry->mNote, true);
                header = MakeKernelEventHeader(kTrackEvent_RELEASE, trackArgument, entry->mNote, entry->mVelocity);
                break;
            default:
                break;
            }
            if (hasKernelMarker(set))
                QueueEvent(header, &set, 1);
        }
    }

    if (ioList.mKeyTriggerRequest == kKeyTriggerRequest_ON || ioList.mKeyTriggerRequest == kKeyTriggerRequest_OFF)
    {
        const int on = ioList.mKeyTriggerRequest == kKeyTriggerRequest_ON ? 1 : 0;
        if (!QueueEvent(MakeKernelEventHeader(kTrackEvent_KEY_TRIGGER, track, on, 0), nullptr, 0))
            return -1;
        ioList.mKeyTriggerRequest = kKeyTriggerRequest_NONE;
    }
    return 0;
}

int TrackScheduler::AllocateNoteVoices(int inKernel, int inProgram, int inCount, int32_t inWeight, uint32_t* outSet,
                                       int inNote, bool inFlag)
{
    if (mVoices == nullptr || GetProgram(inProgram) == nullptr || outSet == nullptr)
        return -1;
    VoiceList& list = mVoices->mList;
    const int capacity = list.GetCapacity();
    const int count = ClampVoicesPerNote(inCount);
    uint8_t marks[kVoiceListCapacity] = {};

    const int32_t need = count * inWeight;
    const bool weightFits = need <= kVoiceWeightBudget;
    int reused = 0;
    if (weightFits)
    {
        for (int i = 0; i < capacity && reused < count; ++i)
        {
            const VoiceListEntry* const entry = list.GetEntry(i);
            if (!list.IsListed(i) && entry->mKind == kVoiceEntryKind_CACHED && entry->mGroup == inProgram)
            {
                marks[i] = kMark_REUSED;
                ++reused;
            }
        }
    }

    int wanted = count - reused;
    PoolUnitCounts required;
    AddCost(required, inProgram, wanted);
    PoolUnitCounts available = mAvailable;
    bool done = wanted == 0;

    if (!done)
    {
        int found = 0;
        for (int i = 0; i < capacity && found < wanted; ++i)
        {
            if (marks[i] == kMark_NONE && !list.IsListed(i) && list.GetEntry(i)->mKind == kVoiceEntryKind_NEVER_USED)
            {
                marks[i] = kMark_FREE;
                ++found;
            }
        }
        if (found == wanted && Covers(available, required))
        {
            wanted = 0;
            done = true;
        }
        else
        {
            for (uint8_t& mark : marks)
            {
                if (mark == kMark_FREE)
                    mark = kMark_EXCLUDED;
            }
        }
    }

    // Takes an entry for the note while voices are missing, then only for
    // what its program holds.
    const auto take = [&](int inEntry, uint8_t inNoteMark, uint8_t inSurplusMark) {
        const VoiceListEntry* const entry = list.GetEntry(inEntry);
        if (wanted > 0)
        {
            marks[inEntry] = inNoteMark;
            --wanted;
        }
        else
        {
            marks[inEntry] = inSurplusMark;
        }
        AddCost(available, entry->mGroup, 1);
        return wanted == 0 && Covers(available, required);
    };

    if (!done)
    {
        for (int i = 0; i < capacity && !done; ++i)
        {
            const VoiceListEntry* const entry = list.GetEntry(i);
            if (marks[i] != kMark_NONE || (entry->mBits & kVoiceListEntryBit_PROTECTED) != 0)
                continue;
            if (entry->mKind == kVoiceEntryKind_CACHED || entry->mKind == kVoiceEntryKind_DONE)
                done = take(i, kMark_CACHED_NOTE, kMark_CACHED_SURPLUS);
        }
    }
    if (!done)
    {
        int steps = 0;
        for (int i = list.GetTail(); i != kVoiceListNone && !done && steps < capacity; i = list.GetPrevious(i), ++steps)
        {
            const VoiceListEntry* const entry = list.GetEntry(i);
            if (entry == nullptr)
                break;
            if (marks[i] != kMark_NONE || (entry->mBits & kVoiceListEntryBit_PROTECTED) != 0
                || entry->mKind == kVoiceEntryKind_TAKEN)
                continue;
            done = take(i, kMark_STOLEN_NOTE, kMark_STOLEN_SURPLUS);
        }
    }
    if (!done)
        return -1;

    // Assign.
    (void)inKernel;
    int32_t weightSum = mWeightSum + need;
    for (int i = 0; i < capacity; ++i)
    {
        VoiceListEntry* const entry = list.GetEntry(i);
        const bool taken = marks[i] == kMark_CACHED_NOTE || marks[i] == kMark_CACHED_SURPLUS
                           || marks[i] == kMark_STOLEN_NOTE || marks[i] == kMark_STOLEN_SURPLUS;
        if (taken && entry->mGroup != inProgram && (entry->mFlags & kVoiceEntryFlag_WEIGHT) != 0)
        {
            weightSum -= GetTrackWeight(entry->mGroup);
            entry->mFlags = static_cast<uint8_t>(entry->mFlags & ~kVoiceEntryFlag_WEIGHT);
        }
    }
    mWeightSum = weightSum > 0 ? weightSum : 0;
    Subtract(available, required);
    mAvailable = available;

    for (int i = 0; i < capacity; ++i)
    {
        if (marks[i] != kMark_CACHED_SURPLUS && marks[i] != kMark_STOLEN_SURPLUS)
            continue;
        VoiceListEntry* const entry = list.GetEntry(i);
        if (marks[i] == kMark_STOLEN_SURPLUS)
            DetachVoice(entry->mGroup, i);
        entry->mKind = kVoiceEntryKind_TAKEN;
        entry->mFlags = 0;
        if (!QueueEvent(MakeKernelEventHeader(kTrackEvent_FREE_VOICE, kSchedulerKernelIndex, i, 0), nullptr, 0))
        {
            KernelPanic(kKernelPanicCode_SCHEDULER_FREE_EVENT, i);
            // Without its event the voice would stay taken for good: free it
            // now; the tail passes put its entry back.
            VoiceFree(&mVoices->mVoices[i], true);
        }
    }

    uint32_t set = 0;
    const uint8_t order[] = {kMark_FREE, kMark_REUSED, kMark_CACHED_NOTE, kMark_STOLEN_NOTE};
    const uint32_t time = mGlobals != nullptr ? mGlobals->mBlockCounter : 0u;
    for (const uint8_t kind : order)
    {
        for (int i = 0; i < capacity; ++i)
        {
            if (marks[i] != kind)
                continue;
            VoiceListEntry* const entry = list.GetEntry(i);
            if (kind == kMark_STOLEN_NOTE)
            {
                if (!list.IsListed(i))
                {
                    KernelPanic(kKernelPanicCode_SCHEDULER_LIST, kKernelPanicSub_SCHEDULER_NOT_LISTED);
                    continue;
                }
                DetachVoice(entry->mGroup, i);
                list.Remove(i);
            }
            else if (list.IsListed(i))
            {
                // A finished voice still listed is taken out first; anything
                // else listed is in the wrong state.
                if (entry->mKind != kVoiceEntryKind_DONE)
                {
                    KernelPanic(kKernelPanicCode_SCHEDULER_LIST, kKernelPanicSub_SCHEDULER_NOT_FREE);
                    continue;
                }
                list.Remove(i);
            }
            list.Insert(i, inProgram, kVoiceEntryKind_ASSIGNED, true, inNote, inFlag, time);
            list.GetEntry(i)->mFlags = kVoiceEntryFlag_WEIGHT | kVoiceEntryFlag_RESOURCES;
            set = AddVoiceToSet(set, i);
        }
    }
    *outSet = set;
    return 0;
}

void TrackScheduler::RequeueVoices(uint32_t inSet, int inKind, int inNote, bool inFlag)
{
    if (mVoices == nullptr)
        return;
    if (inKind != kVoiceEntryKind_FREED && inKind != kVoiceEntryKind_DONE)
    {
        KernelPanic(kKernelPanicCode_SCHEDULER_REQUEUE, kKernelPanicSub_SCHEDULER_REQUEUE);
        return;
    }
    VoiceList& list = mVoices->mList;
    const uint32_t time = mGlobals != nullptr ? mGlobals->mBlockCounter : 0u;
    const int count = GetVoiceSetCount(inSet);
    for (int k = 0; k < count; ++k)
    {
        const int voice = GetVoiceSetVoice(inSet, k);
        VoiceListEntry* const entry = list.GetEntry(voice);
        if (entry == nullptr)
            continue;
        int group = entry->mGroup;
        if (group >= kKernelProgramCount)
            group = GetVoiceProgramIndex(&mVoices->mVoices[voice]);
        if (group >= kKernelProgramCount)
            continue;
        const uint8_t flags = entry->mFlags;
        if (list.IsListed(voice))
            list.Remove(voice);
        const bool reused = inKind == kVoiceEntryKind_FREED;
        list.Insert(voice, group, reused ? kVoiceEntryKind_PLAYING : kVoiceEntryKind_ENDED, reused, inNote, inFlag, time);
        entry->mFlags = flags;
    }
}

void TrackScheduler::ReleaseProtectedVoices(int inProgram)
{
    if (mVoices == nullptr)
        return;
    VoiceList& list = mVoices->mList;
    for (int i = 0; i < list.GetCapacity(); ++i)
    {
        VoiceListEntry* const entry = list.GetEntry(i);
        if (entry->mGroup == inProgram && list.IsListed(i))
            entry->mBits = static_cast<uint8_t>(entry->mBits & ~kVoiceListEntryBit_PROTECTED);
    }
}

// ---------------------------------------------------------------------------
// Tail passes

void TrackScheduler::SyncVoiceStates()
{
    if (mVoices == nullptr)
        return;
    VoiceList& list = mVoices->mList;
    for (int v = 0; v < list.GetCapacity(); ++v)
    {
        Voice* const voice = &mVoices->mVoices[v];
        VoiceListEntry* const entry = list.GetEntry(v);
        const int state = GetVoiceState(voice);
        const int kind = entry->mKind;
        if (state != kVoiceState_FREE)
        {
            if (state == kVoiceState_DONE)
            {
                SetVoiceState(voice, kVoiceState_READY);
                voice->mStateWord = SetBitField(voice->mStateWord, 0, kVoiceWordNote);
                entry->mKind = kVoiceEntryKind_DONE;
            }
            else if ((kind == kVoiceEntryKind_ASSIGNED && state == kVoiceState_GATE_ON)
                     || (kind == kVoiceEntryKind_GATE_ON && state == kVoiceState_PLAYING)
                     || (kind == kVoiceEntryKind_ENDED && state == kVoiceState_RELEASING))
            {
                entry->mKind = static_cast<uint8_t>(state);
            }
            continue;
        }
        SetVoiceState(voice, kVoiceState_SETUP);
        SetVoiceProgramIndex(voice, kVoiceProgramNone);
        voice->mStateWord = SetBitField(voice->mStateWord, 0, kVoiceWordNote);
        entry->mKind = kVoiceEntryKind_FREED;
    }
}

bool TrackScheduler::RunVoicePasses(uint32_t inActiveLoadedTracks)
{
    if (mVoices == nullptr)
        return false;
    // The steps SyncVoiceStates takes: a free or done voice, or one of the
    // three kind and state pairs it moves on; ReclaimVoices acts on freed and
    // done entries only. Without any, both leave every voice as it is.
    constexpr uint32_t kStepStates = 1u << kVoiceState_FREE | 1u << kVoiceState_DONE;
    constexpr uint32_t kStepKinds = 1u << kVoiceEntryKind_FREED | 1u << kVoiceEntryKind_DONE;
    // Kinds that take a step with one state: most entries at rest have none
    // of these, and are passed by two bit tests.
    constexpr uint32_t kPairKinds = 1u << kVoiceEntryKind_ASSIGNED | 1u << kVoiceEntryKind_GATE_ON | 1u << kVoiceEntryKind_ENDED;
    const VoiceList& list = mVoices->mList;
    bool anyStep = false;
    for (int v = 0; v < list.GetCapacity() && !anyStep; ++v)
    {
        const uint32_t state = static_cast<uint32_t>(GetVoiceState(&mVoices->mVoices[v])); // 5 bits
        const uint32_t kind = list.GetEntry(v)->mKind;
        if (((kStepStates >> state) & 1u) != 0)
            anyStep = true;
        else if (kind < 32 && (((kStepKinds | kPairKinds) >> kind) & 1u) != 0)
            anyStep = ((kStepKinds >> kind) & 1u) != 0 || (kind == kVoiceEntryKind_ASSIGNED && state == kVoiceState_GATE_ON)
                      || (kind == kVoiceEntryKind_GATE_ON && state == kVoiceState_PLAYING)
                      || (kind == kVoiceEntryKind_ENDED && state == kVoiceState_RELEASING);
    }
    if (anyStep)
    {
        SyncVoiceStates();
        ReclaimVoices(inActiveLoadedTracks);
        return true;
    }
    DropReleasedNotes(inActiveLoadedTracks);
    return false;
}

void TrackScheduler::DropReleasedNotes(uint32_t inActiveLoadedTracks)
{
    for (uint32_t tracks = inActiveLoadedTracks; tracks != 0; tracks &= tracks - 1)
    {
        const int track = __builtin_ctz(tracks);
        if (track >= kKernelProgramCount)
            break;
        Program* const program = GetProgram(track);
        if (program != nullptr && program->GetNoteEvents().GetUsedCount() > 0)
            program->GetNoteEvents().DropReleased();
    }
}

void TrackScheduler::ReclaimVoices(uint32_t inActiveLoadedTracks)
{
    if (mVoices == nullptr)
        return;
    VoiceList& list = mVoices->mList;
    for (int i = 0; i < list.GetCapacity(); ++i)
    {
        VoiceListEntry* const entry = list.GetEntry(i);
        const int group = entry->mGroup;
        if (entry->mKind == kVoiceEntryKind_FREED)
        {
            const uint8_t flags = entry->mFlags;
            if (group < kKernelProgramCount)
            {
                if ((flags & kVoiceEntryFlag_WEIGHT) != 0)
                {
                    mWeightSum -= GetTrackWeight(group);
                    if (mWeightSum < 0)
                        mWeightSum = 0;
                }
                if ((flags & kVoiceEntryFlag_RESOURCES) != 0)
                    AddCost(mAvailable, group, 1);
            }
            if (list.IsListed(i))
                list.Remove(i);
            else
            {
                list.ResetEntry(i);
                entry->mFlags = 0;
            }
            if ((flags & kVoiceEntryFlag_SKIP_NOTES) == 0)
                DetachVoice(group, i);
        }
        else if (entry->mKind == kVoiceEntryKind_DONE)
        {
            int program = group;
            if (program >= kKernelProgramCount)
                program = GetVoiceProgramIndex(&mVoices->mVoices[i]);
            if ((entry->mFlags & kVoiceEntryFlag_WEIGHT) != 0 && program < kKernelProgramCount)
            {
                mWeightSum -= GetTrackWeight(program);
                if (mWeightSum < 0)
                    mWeightSum = 0;
            }
            if (list.IsListed(i))
                list.Remove(i);
            entry->mFlags = 0;
            entry->mGroup = static_cast<uint8_t>(program < kKernelProgramCount ? program : kVoiceListGroupNone);
            entry->mKind = kVoiceEntryKind_CACHED;
            DetachVoice(program, i);
        }
    }
    DropReleasedNotes(inActiveLoadedTracks);
}

} // namespace CORVANE_ZELKO_NUVO

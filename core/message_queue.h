#pragma once
// Single-producer single-consumer ring of fixed N-word slots.
//
// A slot is free when every word equals Marker and filled when none does; the
// ring keeps no count and the two sides share no index. Word 0 hands a slot
// over: the producer writes words 1..N-1 and then word 0 with release; the
// consumer reads word 0 with acquire first, copies the slot, refills words
// 1..N-1 with the marker and word 0 last with release. A message holding the
// marker in any word is refused.
//
// Each word is kept XOR the marker, so a free slot holds zeros: the slots
// come from a fresh zero mapping made resident in one call, instead of
// writing the marker over every word of a new ring page by page (the page
// faults of that dominated an instance's rings).
//
// A ring neither of whose sides is the audio thread can be made without
// committing its slots: its pages then cost nothing until the ring first
// reaches them.
// A ring whose consumer is the audio thread and whose producer is not can
// have the producer commit its slots as it reaches them: each push first
// makes resident the slot after the one it fills, which is the furthest the
// consumer can look once it has taken this one, so the consumer never meets
// an untouched page, and the ring holds resident what it has used.
//
// Thread contract: Push and HasFreeSlots on the producer side, one thread at a
// time; Pop on the consumer side, one thread at a time; IsSlotFree and the
// getters on any thread. Nothing here allocates, locks or waits after the
// constructor, which maps the slot buffer once. A ring made without resident
// slots takes page faults on both sides: never the audio thread's. One that
// commits ahead of its producer makes a system call in a push that reaches a
// new page: its producer is never the audio thread.

#include "platform/system/reserved_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

// The slot memory, indices and free test both rings share: S words a slot,
// a free word kept as 0.
template <int S>
class RingSlotsT
{
public:
    bool IsAllocated() const { return mSlots != nullptr; }
    const void* GetSlotMemory() const { return mSlots; }
    size_t GetSlotMemoryBytes() const { return static_cast<size_t> (mSlotCount) * S * sizeof (int32_t); }
    int GetSlotCount() const { return mSlotCount; }

    // Every word of slot inSlot is free (out of range: false).
    bool IsSlotFree (int inSlot) const
    {
        if (inSlot < 0 || inSlot >= mSlotCount)
            return false;
        return IsFree (SlotAt (inSlot));
    }

protected:
    static constexpr int32_t kFreeWord = 0;

    RingSlotsT() = default;
    ~RingSlotsT() = default;
    RingSlotsT (const RingSlotsT&) = delete;
    RingSlotsT& operator= (const RingSlotsT&) = delete;

    // Reserves inSlotCount slots and makes the first inResidentBytes of them
    // resident; false (and no slots) when the memory cannot be had.
    bool MapSlots (int inSlotCount, size_t inResidentBytes)
    {
        static_assert (sizeof (std::atomic<int32_t>) == sizeof (int32_t) && std::atomic<int32_t>::is_always_lock_free,
                       "a zero-filled mapping reads as free atomic words");
        const size_t bytes = static_cast<size_t> (inSlotCount > 0 ? inSlotCount : 0) * S * sizeof (int32_t);
        if (bytes == 0 || ! mMemory.Reserve (bytes))
            return false;
        mMemory.CommitPrefix (inResidentBytes < bytes ? inResidentBytes : bytes);
        mSlots = static_cast<std::atomic<int32_t>*> (mMemory.GetData());
        mSlotCount = mSlots != nullptr ? inSlotCount : 0;
        return mSlots != nullptr;
    }

    static constexpr size_t SlotBytes() { return static_cast<size_t> (S) * sizeof (int32_t); }
    std::atomic<int32_t>* SlotAt (int inSlot) const { return mSlots + static_cast<size_t> (inSlot) * S; }
    int Next (int inIndex, int inStep) const { return (inIndex + inStep) % mSlotCount; }

    // The slot is free when word 0 and the OR of the others are: one pass
    // without a branch per word.
    static bool IsFree (const std::atomic<int32_t>* inSlot)
    {
        static_assert (kFreeWord == 0, "the free test ORs the words");
        if (inSlot[0].load (std::memory_order_acquire) != kFreeWord)
            return false; // a filled slot usually shows it in word 0
        int32_t any = kFreeWord;
#pragma GCC unroll 8
        for (int k = 1; k < S; ++k)
            any |= inSlot[k].load (std::memory_order_relaxed);
        return any == kFreeWord;
    }

    ReservedRegion mMemory;
    int mSlotCount = 0;
    std::atomic<int32_t>* mSlots = nullptr;
    int mReadIndex = 0;    // consumer only
    char mIndexGap[60] {}; // keeps the two sides' indices off one cache line
    int mWriteIndex = 0;   // producer only
};

template <int N, int32_t Marker>
class MessageQueueT : public RingSlotsT<N>
{
    using Base = RingSlotsT<N>;
    using Base::kFreeWord;
    using Base::SlotBytes;
    using Base::SlotAt;
    using Base::Next;
    using Base::IsFree;
    using Base::mMemory;
    using Base::mSlotCount;
    using Base::mReadIndex;
    using Base::mWriteIndex;

public:
    static_assert (N > 0, "a slot holds at least one word");
    static constexpr int kSlotWords = N;
    static constexpr int32_t kEmptyMarker = Marker;

    enum class Slots { kResident, kOnFirstUse, kAheadOfProducer };

    explicit MessageQueueT (int inSlotCount, Slots inSlots = Slots::kResident)
    {
        // Ahead of its producer: resident as far as the consumer's first look.
        const size_t resident = inSlots == Slots::kResident         ? static_cast<size_t> (-1)
                                : inSlots == Slots::kAheadOfProducer ? SlotBytes()
                                                                     : 0;
        if (! this->MapSlots (inSlotCount, resident))
        {
            if (inSlotCount != 0)
                std::printf ("MessageQueueT::MessageQueueT (cannot allocate %d slots)\n", inSlotCount);
            return;
        }
        mCommitAhead = inSlots == Slots::kAheadOfProducer;
    }

    virtual ~MessageQueueT() = default;

    MessageQueueT (const MessageQueueT&) = delete;
    MessageQueueT& operator= (const MessageQueueT&) = delete;

    static bool HoldsMarker (const int32_t* inWords)
    {
        // No early exit: the compiler folds the whole slot in a few vector
        // compares, cheaper than a branch per word for a 67-word slot.
        int holds = 0;
        for (int k = 0; k < N; ++k)
            holds |= inWords[k] == Marker ? 1 : 0;
        return holds != 0;
    }

    // Producer. False when the message holds the marker or the next slot is
    // not free; the ring is then unchanged.
    bool Push (const int32_t* inWords)
    {
        if (mSlotCount == 0 || inWords == nullptr || HoldsMarker (inWords))
            return false;

        // Before the slot is handed over: the consumer looks at the next one then.
        if (mCommitAhead)
            mMemory.CommitPrefix (static_cast<size_t> (mWriteIndex + 2) * SlotBytes());
        std::atomic<int32_t>* slot = SlotAt (mWriteIndex);
        if (! IsFree (slot))
            return false;

#pragma GCC unroll 8
        for (int k = 1; k < N; ++k)
            slot[k].store (inWords[k] ^ Marker, std::memory_order_relaxed);
        slot[0].store (inWords[0] ^ Marker, std::memory_order_release);

        mWriteIndex = Next (mWriteIndex, 1);
        return true;
    }

    // Producer. True when the next inCount slots are all free. Only the
    // producer fills slots, so the answer stays true until it pushes.
    bool HasFreeSlots (int inCount) const
    {
        if (inCount < 0 || inCount > mSlotCount)
            return false;
        for (int i = 0; i < inCount; ++i)
            if (! IsFree (SlotAt (Next (mWriteIndex, i))))
                return false;
        return true;
    }

    // Consumer. False when the slot at the read index is not filled; the
    // destination is then untouched.
    bool Pop (int32_t* outWords)
    {
        if (mSlotCount == 0 || outWords == nullptr)
            return false;

        std::atomic<int32_t>* slot = SlotAt (mReadIndex);
        const int32_t first = slot[0].load (std::memory_order_acquire);
        if (first == kFreeWord)
            return false;
        for (int k = 1; k < N; ++k)
            if (slot[k].load (std::memory_order_relaxed) == kFreeWord)
                return false;

        outWords[0] = first ^ Marker;
        for (int k = 1; k < N; ++k)
        {
            outWords[k] = slot[k].load (std::memory_order_relaxed) ^ Marker;
            slot[k].store (kFreeWord, std::memory_order_relaxed);
        }
        slot[0].store (kFreeWord, std::memory_order_release);

        mReadIndex = Next (mReadIndex, 1);
        return true;
    }

private:
    bool mCommitAhead = false;
};

// Single-producer single-consumer ring of records of up to N words in which
// a record takes only the slots of S words it needs: its words up to the last
// one that is not zero, S - 1 to a slot (the words after them come out zero).
// Most records are a few words long; a ring of whole records would hold every
// short one in a slot of N words.
//
// Word 0 of a slot is its control word: for the first slot of a record the
// number of slots the record takes, for each further slot the flag
// kFollowing; zero while the slot is free. The other words are kept XOR the
// marker like MessageQueueT's, a word past the record's own as the marker, so
// every word of a taken slot differs from a free one. A record's slots follow
// each other around the ring. The producer writes the further slots whole and
// the first slot's payload, then its control word with release; the consumer
// reads that word with acquire, copies the record, frees the further slots and
// then the first one, its control word last with release. The producer looks
// for free slots from its write index on, so the first taken slot it meets is
// the first slot of the oldest record still held, which is freed last: once
// that reads free, the whole record has been read and freed.
//
// Thread contract as MessageQueueT's (the slots are resident from the start).
template <int N, int S, int32_t Marker>
class SpannedMessageQueueT : public RingSlotsT<S>
{
    using Base = RingSlotsT<S>;
    using Base::kFreeWord;
    using Base::SlotAt;
    using Base::Next;
    using Base::IsFree;
    using Base::mSlotCount;
    using Base::mReadIndex;
    using Base::mWriteIndex;

public:
    static_assert (S >= 2 && N > 0, "a slot holds a control word and at least one record word");
    static constexpr int kRecordWords = N;
    static constexpr int kSlotWords = S;
    static constexpr int kSlotPayloadWords = S - 1;
    static constexpr int kMaxSlotsPerRecord = (N + S - 2) / (S - 1);

    explicit SpannedMessageQueueT (int inSlotCount)
    {
        if (! this->MapSlots (inSlotCount, static_cast<size_t> (-1)) && inSlotCount != 0)
            std::printf ("SpannedMessageQueueT::SpannedMessageQueueT (cannot allocate %d slots)\n", inSlotCount);
    }

    static bool HoldsMarker (const int32_t* inWords) { return MessageQueueT<N, Marker>::HoldsMarker (inWords); }

    // The slots a record takes.
    static int SlotsFor (const int32_t* inWords)
    {
        int used = 1;
        for (int k = 1; k < N; ++k)
            used = inWords[k] != 0 ? k + 1 : used;
        return (used + kSlotPayloadWords - 1) / kSlotPayloadWords;
    }

    // Producer. False when the record holds the marker in any of its N words
    // or its slots are not all free; the ring is then unchanged.
    bool Push (const int32_t* inWords)
    {
        if (mSlotCount == 0 || inWords == nullptr || HoldsMarker (inWords))
            return false;
        const int slots = SlotsFor (inWords);
        if (slots > mSlotCount)
            return false;
        for (int i = 0; i < slots; ++i)
            if (! IsFree (SlotAt (Next (mWriteIndex, i))))
                return false;

        for (int i = slots - 1; i >= 0; --i)
        {
            std::atomic<int32_t>* slot = SlotAt (Next (mWriteIndex, i));
            const int first = i * kSlotPayloadWords;
#pragma GCC unroll 8
            for (int k = 1; k < S; ++k)
            {
                const int word = first + k - 1;
                slot[k].store ((word < N ? inWords[word] : 0) ^ Marker, std::memory_order_relaxed);
            }
            if (i > 0)
                slot[0].store (kFollowing, std::memory_order_relaxed);
        }
        SlotAt (mWriteIndex)[0].store (slots, std::memory_order_release);

        mWriteIndex = Next (mWriteIndex, slots);
        return true;
    }

    // Consumer. False when no whole record is at the read index; the
    // destination (N words) is then untouched.
    bool Pop (int32_t* outWords)
    {
        if (mSlotCount == 0 || outWords == nullptr)
            return false;

        std::atomic<int32_t>* head = SlotAt (mReadIndex);
        const int32_t slots = head[0].load (std::memory_order_acquire);
        if (slots < 1 || slots > kMaxSlotsPerRecord || slots > mSlotCount)
            return false;
        for (int i = 0; i < slots; ++i)
        {
            const std::atomic<int32_t>* slot = SlotAt (Next (mReadIndex, i));
            if (i > 0 && slot[0].load (std::memory_order_relaxed) != kFollowing)
                return false;
            for (int k = 1; k < S; ++k)
                if (slot[k].load (std::memory_order_relaxed) == kFreeWord)
                    return false;
        }

        for (int i = 0; i < slots; ++i)
        {
            const std::atomic<int32_t>* slot = SlotAt (Next (mReadIndex, i));
            const int first = i * kSlotPayloadWords;
            for (int k = 1; k < S && first + k - 1 < N; ++k)
                outWords[first + k - 1] = slot[k].load (std::memory_order_relaxed) ^ Marker;
        }
        for (int word = slots * kSlotPayloadWords; word < N; ++word)
            outWords[word] = 0;

        for (int i = slots - 1; i >= 1; --i)
        {
            std::atomic<int32_t>* slot = SlotAt (Next (mReadIndex, i));
            for (int k = 0; k < S; ++k)
                slot[k].store (kFreeWord, std::memory_order_relaxed);
        }
        for (int k = 1; k < S; ++k)
            head[k].store (kFreeWord, std::memory_order_relaxed);
        head[0].store (kFreeWord, std::memory_order_release);

        mReadIndex = Next (mReadIndex, slots);
        return true;
    }

private:
    // The control word of a record's further slots: no slot count.
    static constexpr int32_t kFollowing = -1;
};

} // namespace CORVANE_ZELKO_NUVO

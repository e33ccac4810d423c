#pragma once
// Fixed-size ring for one producer thread and one consumer thread.
//
// Thread contract: Push from the producer only, Pop and Clear from the
// consumer only, GetSize from either. None of them locks, allocates or waits,
// so either side may be the audio thread.

#include <array>
#include <atomic>
#include <cstddef>

namespace CORVANE_ZELKO_NUVO {

template <typename T, std::size_t Capacity>
class VekSpscRing
{
public:
    static_assert (Capacity > 0, "a ring needs at least one slot");

    // False when the ring is full: the record is dropped.
    bool Push (const T& inRecord) noexcept
    {
        const std::size_t t = tail.load (std::memory_order_relaxed);
        if (t - head.load (std::memory_order_acquire) >= Capacity)
            return false;
        slots[t % Capacity] = inRecord;
        tail.store (t + 1, std::memory_order_release);
        return true;
    }

    bool Pop (T& outRecord) noexcept
    {
        const std::size_t h = head.load (std::memory_order_relaxed);
        if (h == tail.load (std::memory_order_acquire))
            return false;
        outRecord = slots[h % Capacity];
        head.store (h + 1, std::memory_order_release);
        return true;
    }

    void Clear() noexcept
    {
        head.store (tail.load (std::memory_order_acquire), std::memory_order_release);
    }

    std::size_t GetSize() const noexcept
    {
        return tail.load (std::memory_order_acquire) - head.load (std::memory_order_acquire);
    }

    static constexpr std::size_t GetCapacity() noexcept { return Capacity; }

private:
    std::array<T, Capacity> slots {};
    std::atomic<std::size_t> head { 0 };
    std::atomic<std::size_t> tail { 0 };
};

} // namespace CORVANE_ZELKO_NUVO

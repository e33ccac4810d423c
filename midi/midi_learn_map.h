#pragma once
// The MIDI-learn maps in two copies, so the audio thread can read them without
// a lock while the message thread edits them.
//
// Thread contract:
// - Edit and ReadLive: any thread but the audio thread (the message thread in
//   practice). One lock serialises them; Edit may sleep in 1 ms steps while a
//   reader still holds the copy it is about to overwrite.
// - ScopedRead: the audio thread (or any thread). It never locks, allocates or
//   waits on the writer; reads may nest and may run on several threads at once.
//
// How it holds: the writer only ever changes the idle copy and publishes it by
// switching the live index. A reader counts itself into the copy it found live
// and checks that the copy is still live before using it; the writer overwrites
// (and frees nodes of) a copy only once no reader is counted in it.

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

struct MidiLearnMap
{
    std::multimap<int, int> ccMap;   // controller number -> parameter id
    std::multimap<int, int> noteMap; // note number -> parameter id
    int ccLearnTarget = -1;          // parameter waiting to learn a controller; -1 none
    int noteLearnTarget = -1;        // parameter waiting to learn a note; -1 none
};

class MidiLearnMapBuffer
{
public:
    MidiLearnMapBuffer() noexcept
    {
        copyReaders[0].store (0);
        copyReaders[1].store (0);
    }

    MidiLearnMapBuffer (const MidiLearnMapBuffer&) = delete;
    MidiLearnMapBuffer& operator= (const MidiLearnMapBuffer&) = delete;

    class ScopedRead
    {
    public:
        explicit ScopedRead (const MidiLearnMapBuffer& inBuffer) noexcept
            : buffer (inBuffer)
        {
            for (;;)
            {
                const int candidate = buffer.liveCopy.load();
                buffer.copyReaders[candidate].fetch_add (1);
                // A publish between the two loads means the writer may already be
                // waiting to reuse this copy: back off and take the new live one.
                if (buffer.liveCopy.load() == candidate)
                {
                    copyIndex = candidate;
                    break;
                }
                buffer.copyReaders[candidate].fetch_sub (1);
            }
        }

        ~ScopedRead() { buffer.copyReaders[copyIndex].fetch_sub (1); }

        ScopedRead (const ScopedRead&) = delete;
        ScopedRead& operator= (const ScopedRead&) = delete;

        const MidiLearnMap& Get() const noexcept { return buffer.copies[copyIndex]; }

    private:
        const MidiLearnMapBuffer& buffer;
        int copyIndex = 0;
    };

    // Writer step: mirror the live copy into the idle one, apply inEdit to it
    // (a callable taking MidiLearnMap&), then publish it.
    template <typename EditFunction>
    void Edit (EditFunction&& inEdit)
    {
        std::lock_guard<std::mutex> guard (writerLock);
        const int live = liveCopy.load();
        const int idle = 1 - live;
        while (copyReaders[idle].load() != 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        copies[idle] = copies[live];
        inEdit (copies[idle]);
        liveCopy.store (idle);
    }

    // Writer-side lookup in the live copy (which no writer changes).
    template <typename ReadFunction>
    auto ReadLive (ReadFunction&& inRead) const
    {
        std::lock_guard<std::mutex> guard (writerLock);
        return inRead (static_cast<const MidiLearnMap&> (copies[liveCopy.load()]));
    }

private:
    std::array<MidiLearnMap, 2> copies;
    std::atomic<int> liveCopy { 0 };
    mutable std::array<std::atomic<int>, 2> copyReaders;
    mutable std::mutex writerLock;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// A render thread for tests that work on a processor while it plays: blocks
// back to back with no lock held, as a VST 2.4 host runs them. One short MIDI
// message at a time is handed to the next block.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {

class RenderThread
{
public:
    ~RenderThread() { Stop(); }

    // inBlock renders one block; its argument is the message for that block
    // (status << 16 | data1 << 8 | data2) or 0. inWhileWaiting, if given,
    // runs while a test waits for blocks (a message queue to keep turning).
    void Start (std::function<void (int)> inBlock, std::function<void()> inWhileWaiting = {})
    {
        mWhileWaiting = std::move (inWhileWaiting);
        mThread = std::thread ([this, block = std::move (inBlock)] {
            while (! mStop.load())
            {
                block (mPending.exchange (0));
                mBlocks.fetch_add (1);
            }
        });
    }

    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }

    void Send (int inStatus, int inData1, int inData2)
    {
        while (mPending.load() != 0)
            std::this_thread::yield();
        mPending = (inStatus << 16) | (inData1 << 8) | inData2;
    }

    void WaitBlocks (int inCount)
    {
        const int target = mBlocks.load() + inCount;
        while (mBlocks.load() < target)
        {
            if (mWhileWaiting)
                mWhileWaiting();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // Waits block by block until inCondition holds, for at most inMaxBlocks.
    template <typename Condition>
    bool WaitFor (Condition&& inCondition, int inMaxBlocks)
    {
        for (int i = 0; i < inMaxBlocks && ! inCondition(); ++i)
            WaitBlocks (1);
        return inCondition();
    }

private:
    std::thread mThread;
    std::atomic<bool> mStop { false };
    std::atomic<int> mBlocks { 0 };
    std::atomic<int> mPending { 0 };
    std::function<void()> mWhileWaiting;
};

} // namespace CORVANE_ZELKO_NUVO::test

#pragma once
// A file system for the library walk whose calls on one path do not come
// back until the test lets them, as a dead network mount holds a call in
// the kernel: its stat (a mount that answers nothing), or only its reads (a
// mount that answers a stat from its cache but stalls on read). Installed
// for its lifetime; it waits for every call left stuck in it before it goes.

#include "store/library_walk.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class StallingFileSystem : public LibraryWalkFileSystem
{
public:
    enum class Stalls { stat, read };

    explicit StallingFileSystem (std::string inStalled, Stalls inWhat = Stalls::stat)
        : stalled (std::move (inStalled)), what (inWhat)
    {
        SetLibraryWalkFileSystem (this);
    }
    ~StallingFileSystem() override
    {
        Release();
        WaitForStuckWalks();
        SetLibraryWalkFileSystem (nullptr);
    }
    static void WaitForStuckWalks()
    {
        while (CountStuckLibraryWalks() != 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    int Stat (const std::string& inPath, struct stat& outInfo) override
    {
        if (what == Stalls::stat)
            HoldIfStalled (inPath);
        return GetPosixLibraryWalkFileSystem().Stat (inPath, outInfo);
    }
    bool ListFolder (const std::string& inPath, std::vector<std::string>& outNames) override
    {
        return GetPosixLibraryWalkFileSystem().ListFolder (inPath, outNames);
    }
    bool ReadBytes (const std::string& inPath, std::int64_t inOffset, std::size_t inCount, std::vector<char>& outBytes) override
    {
        if (what == Stalls::read)
            HoldIfStalled (inPath);
        return GetPosixLibraryWalkFileSystem().ReadBytes (inPath, inOffset, inCount, outBytes);
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        open = true;
        released.notify_all();
    }
    int StalledCalls()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return stalledCalls;
    }

private:
    void HoldIfStalled (const std::string& inPath)
    {
        if (inPath != stalled)
            return;
        std::unique_lock<std::mutex> lock (mutex);
        ++stalledCalls;
        released.wait (lock, [this] { return open; });
    }

    const std::string stalled;
    const Stalls what;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    int stalledCalls = 0;
};

} // namespace CORVANE_ZELKO_NUVO

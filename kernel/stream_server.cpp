#include "kernel/stream_server.h"
#include <atomic>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {
std::mutex gCreationMutex;
std::atomic<StreamServer*> gServer { nullptr };
} // namespace

StreamServer* StreamServer::GetInstance()
{
    return gServer.load (std::memory_order_acquire);
}

void StartStreamingService()
{
    std::lock_guard<std::mutex> lock (gCreationMutex);
    if (gServer.load() == nullptr)
        gServer.store (new StreamServer());
}

void StopStreamingService()
{
    std::lock_guard<std::mutex> lock (gCreationMutex);
    delete gServer.exchange (nullptr);
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The process-wide disk streaming server. One server serves at most four
// processor instances (its client slots).
//
// Thread contract: StartStreamingService and StopStreamingService run under
// the server's creation mutex and may be called from any thread; GetInstance
// from any thread.

namespace CORVANE_ZELKO_NUVO {

constexpr int kStreamServerClientSlots = 4;

class StreamServer
{
public:
    static StreamServer* GetInstance();

private:
    friend void StartStreamingService();
    friend void StopStreamingService();
    StreamServer() = default;
};

// Creates the server when absent.
void StartStreamingService();
// Deletes the server.
void StopStreamingService();

} // namespace CORVANE_ZELKO_NUVO

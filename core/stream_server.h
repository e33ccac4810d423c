#pragma once
// The process-wide disk streaming service. Sample objects are audio files
// opened for playback, with their play region and its first 32768 frames
// held in memory; a stream is one playback of a sample object, which reads
// that first block directly and has the worker load each following block
// one block ahead. One server serves at most four clients (processor
// instances), each with its own command FIFO.
//
// Thread contract:
// - StartStreamingService / StopStreamingService (and the CreateServer /
//   DestroyServer entry points) run under the creation mutex, on any thread
//   but the audio thread. The server must outlive its clients.
// - Register/UnregisterClient, the sample-object entry points and the file
//   helpers: message side (never the audio thread; they may lock).
// - OpenStream, ReadStream, CloseStream: the client's audio thread (one
//   thread per client). They never allocate, lock, block or touch a file.
// - Listener callbacks run on the worker thread.

#include "core/audio_file_helper.h"
#include <cstdint>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

class HostRenderWatch;

constexpr int kStreamServerClientSlots = 4;
constexpr int kMaxSampleObjectNb = 576;
constexpr int kMaxAudioHelperNb = kMaxSampleObjectNb * 2;
constexpr int kStreamSlotCount = 1024;
constexpr int kStreamBlockFrames = 32768;
constexpr int kStreamBlockPoolBlocks = 3200;
constexpr int kStreamFifoCapacity = 1152;
constexpr uint32_t kNoSampleObject = 0xFFFF;
constexpr int kStreamRegionMode_REVERSE = 2;

// Handle: stream slot index in bits 0-15, sample-object uid in bits 16-31.
using StreamHandle = int32_t;

struct StreamRegion
{
    int32_t mMode = 0;           // 2 = reverse, any other value forward
    int32_t mStartPercent = 0;   // 0..100
    int32_t mEndPercent = 100;
};

namespace StreamingService {
class Listener
{
public:
    virtual ~Listener() = default;
    virtual void SampleObjectLoaded (int inUid) = 0;
    virtual void SampleObjectSwapped (int inUid) = 0;
    virtual void SampleObjectReleased (int inUid) = 0;
};
} // namespace StreamingService

// The server singleton; its state lives in the implementation.
class StreamServer
{
public:
    // The server, or null before StartStreamingService.
    static StreamServer* GetInstance();
    virtual ~StreamServer() = default;

protected:
    StreamServer() = default;
};

// Kept for the processor's process-wide set-up and teardown.
void StartStreamingService();
void StopStreamingService();

// --- server life
void StreamingService_CreateServer();
void StreamingService_DestroyServer();

// --- clients: 0-3, or -1 when four are registered / the client is not 0-3
int StreamingService_RegisterClient (StreamingService::Listener* inListener);
int StreamingService_UnregisterClient (int inClient);
// Message side: the client's host has suspended rendering (or resumed it).
// While every registered client is suspended no audio thread can give the
// worker anything, and its idle look backs off to a few a second; a resume
// wakes it at once. A new client renders.
void StreamingService_SetClientSuspended (int inClient, bool inSuspended);
// Message side: the host the client renders for. While every client's host
// renders nothing for a while the worker's look backs off the same way, and
// the client's first block after such a pause wakes it (null: not watched).
void StreamingService_WatchClientHost (int inClient, HostRenderWatch* inWatch);

// --- streams (the client's audio thread)
StreamHandle StreamingService_OpenStream (int inClient, uint32_t inUid);
// -1 (zeros) for a bad handle or a sample object without a file, 0 (zeros)
// at or past the region's end, 1 when frames were read. Frames of a block
// that has not arrived read as 0.0, never as an older block.
int StreamingService_ReadStream (int inClient, StreamHandle inHandle, float* const outChannels[2], int inFrames,
                                 int inRestart, int* outChannelCount, uint8_t* outRefill);
void StreamingService_CloseStream (int inClient, int inSlot);

// --- sample objects (message side). The file is owned by the service from
// a successful create/add on, and closed when the object or helper goes.
uint32_t StreamingService_CreateSampleObject (int inClient, FILE* inFile, const StreamRegion& inRegion,
                                              const AudioFileInfo& inInfo);
int StreamingService_AddSampleObject (int inClient, uint32_t inUid, FILE* inFile, const AudioFileInfo& inInfo);
void StreamingService_SetSampleObjectInfo (uint32_t inUid, const StreamRegion& inRegion);
void StreamingService_ReleaseSampleObject (int inClient, uint32_t inUid);
void StreamingService_CheckSampleObject (uint32_t inUid);
int StreamingService_ReadAudioFileInfo (FILE* inFile, AudioFileInfo* outInfo);
int StreamingService_FillAifHeader (FILE* inSource, const AudioFileInfo& inSourceInfo, FILE* inDestination,
                                    AudioFileInfo* outInfo, float inTargetRate);

// --- observation for tests and the benchmark
struct StreamServerStats
{
    int mFreeBlocks = 0;
    int mOpenStreams = 0;
    int mUsedSampleObjects = 0;
    uint64_t mDroppedCommands = 0;
    uint64_t mMissedBlocks = 0;   // block reads that found their block not yet loaded
    uint64_t mBlocksLoaded = 0;
    uint64_t mStreamWaits = 0;    // WaitForStreams calls that had to wait
};
StreamServerStats StreamingService_GetStats();
// Frames of the play region of a sample object (0 when none).
int64_t StreamingService_GetRegionLength (uint32_t inUid);
// Whether the worker has read the first block of a sample object (message
// side: a project load waits for its samples with it).
bool StreamingService_IsSampleObjectReady (uint32_t inUid);
// Blocks until the worker has emptied every FIFO and finished one more pass
// (tests and the benchmark only); false after inTimeoutMs.
bool StreamingService_WaitIdle (int inTimeoutMs);

// Whether every open stream of the client has loaded the blocks its next
// inReachFrames frames lie in, so they play whole, and the worker has carried
// out every change of its object's file or region asked so far (true without
// a server). With the default, the block it reads now and the one after it.
// Audio thread safe: it reads atomics only.
bool StreamingService_AreStreamsReady (int inClient, int inReachFrames = kStreamBlockFrames);
// Rendering faster than real time (offline): until the client's streams are
// ready for their next inReachFrames frames (as far as the reads before the
// next wait can go) or inBudgetNs has passed, wakes the worker and sleeps in
// short steps. Returns the nanoseconds waited, 0 when they were ready at
// once; then it makes no system call but a wake of a sleeping worker when a
// stream lacks the block after the one it reads. Never called for a
// real-time host.
int64_t StreamingService_WaitForStreams (int inClient, int64_t inBudgetNs, int inReachFrames = kStreamBlockFrames);

} // namespace CORVANE_ZELKO_NUVO

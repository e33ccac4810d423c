// Streams read per 32-frame block: voices streaming from disk (10 s files,
// every block past the first loaded by the worker) and voices playing from
// memory (samples inside the first block each sample object keeps). The
// real-time factor is the block period at 44.1 kHz over the time per block;
// "missed" counts block reads that found their block not yet loaded (the
// worker falling behind), which must stay 0.

#include "core/stream_server.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

constexpr double kBlockSeconds = 32.0 / 44100.0;

std::string WriteFloatWav (const std::string& inPath, int inFrames)
{
    std::vector<uint8_t> b;
    auto put32 = [&] (uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back (uint8_t (v >> (8 * i))); };
    auto put16 = [&] (uint32_t v) { b.push_back (uint8_t (v)); b.push_back (uint8_t (v >> 8)); };
    const uint32_t dataBytes = uint32_t (inFrames) * 8;
    b.insert (b.end(), { 'R', 'I', 'F', 'F' });
    put32 (36 + dataBytes);
    b.insert (b.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put32 (16); put16 (3); put16 (2); put32 (44100); put32 (44100 * 8); put16 (8); put16 (32);
    b.insert (b.end(), { 'd', 'a', 't', 'a' });
    put32 (dataBytes);
    for (int i = 0; i < inFrames * 2; ++i)
    {
        const float x = 0.5f * std::sin (0.01f * float (i));
        uint32_t u;
        std::memcpy (&u, &x, 4);
        put32 (u);
    }
    FILE* f = std::fopen (inPath.c_str(), "wb");
    std::fwrite (b.data(), 1, b.size(), f);
    std::fclose (f);
    return inPath;
}

struct NullListener : StreamingService::Listener
{
    void SampleObjectLoaded (int) override {}
    void SampleObjectSwapped (int) override {}
    void SampleObjectReleased (int) override {}
};

void RunStreams (benchmark::State& state, int inFrames)
{
    const int voices = int (state.range (0));
    const auto folder = std::filesystem::temp_directory_path() / ("vek_bench_stream_" + std::to_string (getpid()));
    std::filesystem::create_directories (folder);
    StreamingService_CreateServer();
    NullListener listener;
    const int client = StreamingService_RegisterClient (&listener);
    std::vector<uint32_t> uids;
    for (int i = 0; i < std::min (voices, 16); ++i)
    {
        const std::string path = WriteFloatWav ((folder / ("s" + std::to_string (i) + ".wav")).string(), inFrames);
        FILE* f = OpenCountedFile (path.c_str(), "rb");
        AudioFileInfo info;
        ReadAudioFileInfo (f, &info);
        uids.push_back (StreamingService_CreateSampleObject (client, f, StreamRegion(), info));
    }
    StreamingService_WaitIdle (10000);
    std::vector<StreamHandle> handles;
    for (int v = 0; v < voices; ++v)
        handles.push_back (StreamingService_OpenStream (client, uids[size_t (v) % uids.size()]));
    StreamingService_WaitIdle (10000);
    const uint64_t missedBefore = StreamingService_GetStats().mMissedBlocks;

    float l[131], r[131];
    float* o[2] = { l, r };
    int64_t position = 0;
    const bool paced = state.range (1) != 0;
    auto deadline = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        if (paced)
        {
            // Real-time pace: the worker has as long per block as a host would give it.
            deadline += std::chrono::microseconds (726);
            std::this_thread::sleep_until (deadline);
        }
        // A voice reads 32 frames per block at its own pitch; 131 is the most a reader takes.
        const int restart = position + 32 > inFrames ? 1 : 0;
        for (StreamHandle h : handles)
        {
            int channels = 0;
            uint8_t refill = 0;
            StreamingService_ReadStream (client, h, o, 32, restart, &channels, &refill);
        }
        position = restart ? 32 : position + 32;
        benchmark::DoNotOptimize (l[0]);
    }
    state.counters["missed"] = double (StreamingService_GetStats().mMissedBlocks - missedBefore);
    state.counters["rt_factor"] = benchmark::Counter (double (state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
    for (StreamHandle h : handles)
        StreamingService_CloseStream (client, h & 0xFFFF);
    StreamingService_UnregisterClient (client);
    StreamingService_DestroyServer();
    std::filesystem::remove_all (folder);
}

// Disk: 10 s files; memory: 0.5 s samples that live in the first block.
void BM_StreamFromDisk (benchmark::State& state) { RunStreams (state, 441000); }
void BM_PlayFromMemory (benchmark::State& state) { RunStreams (state, 22050); }

} // namespace

// 16 voices: one instance; 128: eight instances' worth, paced by real time
// so the worker's loads are measured against the audio they feed.
BENCHMARK (BM_StreamFromDisk)->Args ({ 16, 0 })->Args ({ 128, 0 })->UseRealTime();
BENCHMARK (BM_StreamFromDisk)->Args ({ 128, 1 })->Iterations (8268)->UseRealTime();   // 6 s of audio
BENCHMARK (BM_PlayFromMemory)->Args ({ 16, 0 })->UseRealTime();

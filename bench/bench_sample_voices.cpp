// Sixteen sample voices through the product kernel's whole path (one pad per
// track, each hit once and hit again every 4096 blocks): sample oscillators
// playing from memory (samples loaded by the sample loader through the
// assign command) and sample players streaming from disk (the worker filling
// the stream slots). Prints the cost per 32-frame block, the real-time factor
// and, for the streams, the blocks that had not arrived in time (the
// benchmark renders faster than real time, so this counts what a worker
// paced by real time would never miss).

#include "tests/kernel/wired_program.h"
#include "tests/core/audio_file_fixture.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/sample_slot_bank.h"
#include "kernel/parameter_mirror.h"
#include "engine/program/program_base.h"
#include "core/stream_server.h"
#include "kernel/vek_software_kernel.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Measures sixteen pads playing one long WAV file, either from memory or streamed from disk.
// RunSixteenVoices writes the file; MakeKernel loads a three-module program on every track and
// attaches the file to it, by a queued command for the oscillator or by filling the sample, zone
// and group records directly for the player. It then renders while waiting for the data, strikes
// all pads and returns, so this setup stays out of the timed loop. The records are filled after
// the load, which supplies the program they belong to.
constexpr double kRate = 44100.0;
// 20 seconds, 882000 frames. Hits come 4096 blocks apart, 131072 frames or about 3 seconds, so a
// voice playing at the file's own speed is struck again long before the end.
constexpr int kSampleFrames = 44100 * 20;

class SampleBenchKernel : public VekSoftwareKernel
{
public:
    void Render (int inBlocks)
    {
        for (int b = 0; b < inBlocks; ++b)
        {
            RenderBlock (0, nullptr, kKernelMaxOutputs, out, kKernelFrames);
            // Messages for the GUI are taken out and dropped after each block, as nothing else
            // here empties that queue.
            KernelMessage drained;
            while (GetProxy().PopToGui (drained))
                ;
        }
    }
    void HitAll()
    {
        for (int t = 0; t < kKernelTrackCount; ++t)
            GetProxy().PostHostMidi (0x90, kTrackNoteBase + t, 100);
    }
    ParameterMirror parameters;
    float out[kKernelMaxOutputs * kKernelFrames] = {};
};

std::string WriteBenchSample()
{
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("vek-bench-sample-" + std::to_string (getpid()) + ".wav")).string();
    std::vector<float> frames (static_cast<size_t> (kSampleFrames));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.3f * std::sin (0.01f * static_cast<float> (i));
    test::WavSpec spec;
    // WAV format tag 3 is IEEE float, here with 4 bytes a sample.
    spec.tag = 3;
    spec.bytes = 4;
    test::WriteBytes (path, test::MakeWav (spec, frames));
    return path;
}

test::WiredProgram PadProgram (int inSourceType)
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, source { inSourceType, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, source, vca }, { { source, 0, vca, 0 } } };
}

std::unique_ptr<SampleBenchKernel> MakeKernel (benchmark::State& ioState, int inSourceType, const std::string& inPath)
{
    StreamingService_CreateServer();
    auto kernel = std::make_unique<SampleBenchKernel>();
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    kernel->Render (2);
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        // Tracks count from 0 but programs from 1, hence t + 1.
        if (! test::LoadVoiceProgram (*kernel, t + 1, [&] (int inBlocks) { kernel->Render (inBlocks); },
                                      PadProgram (inSourceType)))
        {
            ioState.SkipWithError ("the program did not load");
            return nullptr;
        }
        Program* program = kernel->GetProgram (t);
        if (inSourceType == kModuleTypeId_SAMPLE_OSCILLATOR)
        {
            SetRecordInt (program->GetModuleRecord (41), 7, 0);
            // The ticket stands for the queued file: it travels in word 4 of the message, with the
            // track in word 2, to tie the two together.
            const uint32_t ticket = kernel->QueueSampleAssignment (OpenCountedFile (inPath.c_str(), "rb"), inPath.c_str(), nullptr);
            KernelMessage message;
            message.Clear();
            message.words[0] = 28;
            // Three values share this word: the message type in the low bits, the command from bit
            // 8 and 28 from bit 16, the same 28 as in word 0.
            message.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (kCommand_AssignSample << 8) | (28 << 16));
            message.words[2] = t;
            message.words[4] = static_cast<int32_t> (ticket);
            kernel->GetProxy().PostToKernelRaw (message);
        }
        else
        {
            FILE* file = OpenCountedFile (inPath.c_str(), "rb");
            AudioFileInfo info;
            ReadAudioFileInfo (file, &info, nullptr, true);
            const uint32_t uid = StreamingService_CreateSampleObject (kernel->GetStreamingClient(), file, StreamRegion(), info);
            uint8_t* sample = program->GetModuleRecord (kFirstSampleBlock) + 24;
            // The record's id field is two bytes wide, so the id is narrowed first; copying two
            // bytes of uid itself would depend on byte order.
            const uint16_t id = static_cast<uint16_t> (uid);
            const float root = 0.0f, gain = 1.0f;
            std::memcpy (sample, &id, 2);
            std::memcpy (sample + 4, &root, 4);
            sample[8] = 1;
            std::memcpy (sample + 40, &gain, 4);
            uint8_t* zone = program->GetModuleRecord (kFirstSampleZoneBlock) + 24;
            // Both ranges run from 0 to 127, all of MIDI's data values, so each pad's note and its
            // velocity of 100 fall inside.
            zone[0] = 0; zone[1] = 127; zone[2] = 0; zone[3] = 127; zone[4] = 2;
            // All 72 bytes become 0xFF, then the first two 0: read as 16-bit entries, that is 0
            // followed by 35 times -1. The group's 64 entries below follow the same pattern.
            std::memset (zone + 44, 0xFF, 72);
            zone[44] = 0; zone[45] = 0;
            uint8_t* group = program->GetModuleRecord (kFirstSampleZoneGroupBlock) + 24;
            for (int slot = 0; slot < 64; ++slot)
            {
                const int16_t entry = static_cast<int16_t> (slot == 0 ? 0 : -1);
                std::memcpy (group + 40 + 2 * slot, &entry, 2);
            }
        }
    }
    kernel->Render (4);
    // Wait for the loader (memory) or the worker's first blocks (disk).
    for (int i = 0; i < 2000; ++i)
    {
        bool ready = true;
        if (inSourceType == kModuleTypeId_SAMPLE_OSCILLATOR)
            for (int t = 0; t < kKernelTrackCount; ++t)
                ready = ready && kernel->GetSampleBank()->GetLoader()->GetSample (SampleSlotIndex (t, 0, 0, 0)) != nullptr;
        else
            ready = StreamingService_WaitIdle (100);
        if (ready)
            break;
        // Blocks keep running between checks, so the kernel can go on handling what was posted.
        // With 5 ms of sleep a try, 2000 tries allow at least 10 seconds.
        kernel->Render (1);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    kernel->HitAll();
    kernel->Render (4);
    return kernel;
}

void RunSixteenVoices (benchmark::State& ioState, int inSourceType)
{
    const std::string path = WriteBenchSample();
    {
        // The inner scope destroys the kernel before the file it plays is removed.
        auto kernel = MakeKernel (ioState, inSourceType, path);
        if (kernel == nullptr)
            return;
        // The service's count is cumulative, so its value before the loop is subtracted later;
        // misses during setup are left out.
        const uint64_t missedBefore = StreamingService_GetStats().mMissedBlocks;
        int block = 0;
        for (auto _ : ioState)
        {
            // The increment comes first, so the first repeat falls on iteration 4096 rather than
            // at once; MakeKernel has already struck the pads.
            if (++block % 4096 == 0)
                kernel->HitAll();
            kernel->Render (1);
        }
        const double blockSeconds = kKernelFrames / kRate;
        // A rate counter is divided by the measured time: 1000 iterations are 1000 * 32 / 44100 =
        // 0.726 s of sound, so a run of 0.0726 s prints a factor of 10.
        ioState.counters["realtime_factor"] = benchmark::Counter (
            blockSeconds * static_cast<double> (ioState.iterations()), benchmark::Counter::kIsRate);
        ioState.counters["missed_blocks"] = static_cast<double> (StreamingService_GetStats().mMissedBlocks - missedBefore);
    }
    std::filesystem::remove (path);
}

void BM_SixteenSampleOscillatorVoices (benchmark::State& ioState)
{
    RunSixteenVoices (ioState, kModuleTypeId_SAMPLE_OSCILLATOR);
}
BENCHMARK (BM_SixteenSampleOscillatorVoices)->Unit (benchmark::kMicrosecond);

void BM_SixteenSamplePlayerVoices (benchmark::State& ioState)
{
    RunSixteenVoices (ioState, kModuleTypeId_SAMPLE_PLAYER);
}
BENCHMARK (BM_SixteenSamplePlayerVoices)->Unit (benchmark::kMicrosecond);

} // namespace
} // namespace CORVANE_ZELKO_NUVO

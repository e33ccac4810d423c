// A kit of our own one-shots reaches an instance the way a host gives it
// one: as a project in the state chunk. The project's sample paths become
// streams of the instruments' sample players (through the built VST 2.4
// library), files at another rate play from their converted copy in the
// per-user cache, and missing or unreadable files leave only their
// instrument silent and are reported once, on the message thread.

#include "sample_kit_fixture.h"
#include "store/default_programs.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"
#include "tools/vekhost/vst_host.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = 2, kOtherTrack = 3; // both play the kit
constexpr int kHitFrames = 6000; // inside the block the streaming service keeps in memory
constexpr int kSoft = 0, kLoudA = 1, kLoudB = 2;

std::filesystem::path KitFolder()
{
    const auto folder = std::filesystem::path (std::getenv ("VEK_LIBRARY_DIR")) / "Kit Test";
    std::filesystem::create_directories (folder);
    return folder;
}

std::string WriteKitFile (const std::string& inName, const std::vector<float>& inFrames, uint32_t inRate = 44100)
{
    const std::string path = (KitFolder() / (inName + ".wav")).string();
    WavSpec spec;
    spec.tag = 3;
    spec.bytes = 4;
    spec.rate = inRate;
    WriteBytes (path, MakeWav (spec, inFrames));
    return path;
}

// Sample record n plays file n: a soft layer (velocities 0-63) and a loud
// one whose two samples take turns.
struct KitFiles
{
    std::vector<std::string> paths;
    explicit KitFiles (uint32_t inRate = 44100, const std::string& inSuffix = "")
    {
        paths = { WriteKitFile ("soft" + inSuffix, SeededOneShot (21u, kHitFrames, 0.1f), inRate),
                  WriteKitFile ("loudA" + inSuffix, SeededOneShot (31u, kHitFrames, 0.3f), inRate),
                  WriteKitFile ("loudB" + inSuffix, SeededOneShot (41u, kHitFrames, 0.3f), inRate) };
    }
};

// The project chunk a host would hold: instrument kTrack + 1 the kit.
juce::MemoryBlock KitProject (const std::vector<std::string>& inPaths)
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, 64);
    for (int track : { kTrack, kOtherTrack })
    {
        VekProgramPreset* const program = processor->GetProgramSection()->EditProgram (track + 1);
        EXPECT_TRUE (MakeSamplePlayerKitProgram (*program, { SampleZoneLayout { 0, 63, 3, { kSoft } },
                                                             SampleZoneLayout { 64, 127, 1, { kLoudA, kLoudB } } }));
        SamplePathMap map;
        for (size_t i = 0; i < inPaths.size(); ++i)
            map[kFirstSampleBlockId + static_cast<int> (i)] = { -1, juce::String (inPaths[i]), false, false, true };
        processor->GetChunkManager()->SetSamplePaths (track, map);
        // The strip at 0 dB, its filter open.
        for (int id : { 39 + track, 191 + track, 3187 + track })
            processor->GetUIEventManager()->SetParameter (id, id == 39 + track ? 90.0f / 114.0f : 1.0f, true);
    }
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return state;
}

std::vector<uint8_t> ToBytes (const juce::MemoryBlock& inBlock)
{
    const auto* data = static_cast<const uint8_t*> (inBlock.getData());
    return std::vector<uint8_t> (data, data + inBlock.getSize());
}

struct Note
{
    int frame, velocity;
    int track = kTrack;
};

// Channel 0 of inFrames rendered in host calls of inCall frames (64 by
// default), with the notes (pad kTrack) at absolute frames.
std::vector<float> Play (VstHostedPlugin& ioPlugin, int inFrames, const std::vector<Note>& inNotes, int inCall = 64)
{
    const int kCall = inCall;
    std::vector<std::vector<float>> channels (34, std::vector<float> (kCall, 0.0f));
    std::vector<float*> outs;
    for (auto& c : channels)
        outs.push_back (c.data());
    std::vector<float> left;
    for (int done = 0; done < inFrames; done += kCall)
    {
        std::vector<VstHostMidiEvent> events;
        for (const Note& n : inNotes)
            if (n.frame >= done && n.frame < done + kCall)
            {
                VstHostMidiEvent e;
                e.sampleOffset = n.frame - done;
                e.bytes[0] = n.velocity > 0 ? 0x90 : 0x80;
                e.bytes[1] = static_cast<uint8_t> (60 + n.track);
                e.bytes[2] = static_cast<uint8_t> (std::max (n.velocity, 0));
                events.push_back (e);
            }
        ioPlugin.Process (kCall, nullptr, outs.data(), events.data(), static_cast<int> (events.size()));
        left.insert (left.end(), channels[0].begin(), channels[0].end());
    }
    return left;
}

float Peak (const std::vector<float>& inFrames, size_t inFrom = 0)
{
    float peak = 0.0f;
    for (size_t i = inFrom; i < inFrames.size(); ++i)
        peak = std::max (peak, std::fabs (inFrames[i]));
    return peak;
}

float Distance (const std::vector<float>& inA, const std::vector<float>& inB)
{
    float d = 0.0f;
    for (size_t i = 0; i < inA.size() && i < inB.size(); ++i)
        d = std::max (d, std::fabs (inA[i] - inB[i]));
    return d;
}

std::unique_ptr<VstHostedPlugin> Instance (const std::vector<uint8_t>& inChunk, VstProcessLevelAnswer inAnswer)
{
    auto plugin = std::make_unique<VstHostedPlugin>();
    plugin->SetProcessLevelAnswer (inAnswer);
    EXPECT_TRUE (plugin->Load (std::getenv ("VEK_VST_PATH"))) << plugin->GetError();
    EXPECT_TRUE (plugin->Open (44100.0, 512));
    EXPECT_TRUE (plugin->SetChunk (inChunk));
    Play (*plugin, 64 * 20, {});
    return plugin;
}

std::unique_ptr<VstHostedPlugin> Instance (const std::vector<uint8_t>& inChunk, bool inOffline = false)
{
    return Instance (inChunk, inOffline ? VstProcessLevelAnswer::kOffline : VstProcessLevelAnswer::kByCall);
}

// A hit, its note-off, and the frames until it has died away.
std::vector<float> HitAndSettle (VstHostedPlugin& ioPlugin, int inVelocity, int inWindow = 64 * 200)
{
    std::vector<float> taken = Play (ioPlugin, inWindow, { { 64 * 2, inVelocity }, { 64 * 4, 0 } });
    Play (ioPlugin, 64 * 400, {});
    return taken;
}

} // namespace

TEST (SampleKitThroughTheVstEntry, TheProjectsKitPlaysFromDiskWithLayersRoundRobinAndOverlappingHits)
{
    const KitFiles files;
    const auto chunk = ToBytes (KitProject (files.paths));
    auto plugin = Instance (chunk);

    const std::vector<float> softHit = HitAndSettle (*plugin, 30);
    const float soft = Peak (softHit);
    const std::vector<float> loud1 = HitAndSettle (*plugin, 110);
    const std::vector<float> loud2 = HitAndSettle (*plugin, 110);
    const std::vector<float> loud3 = HitAndSettle (*plugin, 110);
    EXPECT_GT (soft, 1.0e-3f) << "the soft layer sounds";
    EXPECT_GT (Peak (loud1), 2.0f * soft) << "the loud layer";
    EXPECT_GT (Distance (loud1, loud2), 1.0e-2f) << "round robin: the second loud hit plays the other sample";
    EXPECT_LT (Distance (loud1, loud3), 1.0e-5f) << "and the third the first again";

    // Two hits, the second while the first still sounds, on the two
    // instruments that play the kit (a project's instrument is a one-shot:
    // its own next hit restarts it): the sum of the solo hits, so no voice
    // reads another's stream buffers.
    const int first = 64 * 2, second = 64 * 2 + 32 * 40, window = 64 * 220;
    auto settle = [&plugin] { Play (*plugin, 64 * 400, { { 0, 0, kTrack }, { 0, 0, kOtherTrack } }); };
    // Each instrument's one voice is still releasing its last hit in every case.
    Play (*plugin, window, { { first, 40, kOtherTrack } });
    settle();
    const std::vector<float> soloA = Play (*plugin, window, { { first, 40, kTrack } });
    settle();
    const std::vector<float> soloB = Play (*plugin, window, { { second, 40, kOtherTrack } });
    settle();
    const std::vector<float> both = Play (*plugin, window, { { first, 40, kTrack }, { second, 40, kOtherTrack } });
    ASSERT_GT (Peak (soloA), 1.0e-3f);
    ASSERT_GT (Peak (soloB), 1.0e-3f);
    float worst = 0.0f;
    for (size_t i = 0; i < both.size(); ++i)
        worst = std::max (worst, std::fabs (both[i] - (soloA[i] + soloB[i])));
    EXPECT_LT (worst, 1.0e-5f) << "overlapping hits are the sum of the solo hits";
}

TEST (SampleKitThroughTheVstEntry, ARestoredInstanceRendersBitIdentically)
{
    const KitFiles files;
    auto original = Instance (ToBytes (KitProject (files.paths)));
    std::vector<uint8_t> saved;
    ASSERT_TRUE (original->GetChunk (saved));
    auto restored = Instance (saved);

    const std::vector<Note> notes = { { 64 * 2, 30 }, { 64 * 60, 110 }, { 64 * 90, 110 }, { 64 * 91, 0 }, { 64 * 140, 70 } };
    const std::vector<float> a = Play (*original, 64 * 300, notes);
    const std::vector<float> b = Play (*restored, 64 * 300, notes);
    ASSERT_GT (Peak (a), 1.0e-2f);
    ASSERT_EQ (a.size(), b.size());
    EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0);
}

TEST (SampleKitThroughTheVstEntry, AnOfflineRenderPlaysEveryStreamedBlockAndRepeatsBitIdentically)
{
    // Longer than the block the streaming service keeps in memory: its later
    // blocks come from the worker while the hit plays. Rendered offline as
    // fast as the machine goes, each render waits for them.
    constexpr int kLongFrames = 4 * 32768;
    const std::string path = WriteKitFile ("long", SeededOneShot (61u, kLongFrames, 0.3f));
    const auto chunk = ToBytes (KitProject ({ path, path, path }));
    const std::vector<Note> notes = { { 64 * 2, 110 } };
    const int frames = kLongFrames + 512 * 4;

    std::vector<std::vector<float>> renders;
    for (int run = 0; run < 2; ++run)
    {
        auto plugin = Instance (chunk, true);
        renders.push_back (Play (*plugin, frames, notes, 512));
    }
    const std::vector<float>& first = renders[0];
    ASSERT_EQ (first.size(), renders[1].size());
    for (int block = 0; block < 4; ++block)
    {
        const size_t from = 64 * 2 + static_cast<size_t> (block) * 32768 + 64;
        const std::vector<float> part (first.begin() + static_cast<long> (from), first.begin() + static_cast<long> (from + 30000));
        EXPECT_GT (Peak (part), 1.0e-3f) << "stream block " << block << " plays";
    }
    EXPECT_EQ (std::memcmp (first.data(), renders[1].data(), first.size() * sizeof (float)), 0) << "the same bytes twice";
}

TEST (SampleKitThroughTheVstEntry, AnExportFasterThanRealTimeThatIsNotDeclaredLosesNoStreamedAudio)
{
    // A pad playing a six-second sample, rendered as fast as the machine
    // goes by a host that answers the process level request with "unknown"
    // (or "real time") while it exports: the plug-in tells from the pace of
    // the calls that this is no device, and the render equals the one the
    // host declared offline, at any host block size.
    constexpr int kSampleFrames = 6 * 44100;
    const std::string path = WriteKitFile ("pad", SeededOneShot (71u, kSampleFrames, 0.3f));
    const auto chunk = ToBytes (KitProject ({ path, path, path }));
    const std::vector<Note> notes = { { 64 * 2, 110 } };
    const int frames = 7680 * 35; // the sample and a little more, in whole calls of every size below

    const std::vector<float> offline = Play (*Instance (chunk, VstProcessLevelAnswer::kOffline), frames, notes, 512);
    ASSERT_EQ (offline.size(), static_cast<size_t> (frames));
    // No 10 ms window of the sample comes out silent.
    for (size_t from = 64 * 2 + 64; from + 441 < 64 * 2 + kSampleFrames; from += 441)
    {
        const std::vector<float> window (offline.begin() + static_cast<long> (from), offline.begin() + static_cast<long> (from + 441));
        ASSERT_GT (Peak (window), 0.0f) << "silence at " << from << " of the declared render";
    }

    const struct
    {
        VstProcessLevelAnswer answer;
        int call;
        const char* name;
    } renders[] = {
        { VstProcessLevelAnswer::kUnknown, 512, "answers unknown, 512-frame calls" },
        { VstProcessLevelAnswer::kUnknown, 64, "answers unknown, 64-frame calls" },
        { VstProcessLevelAnswer::kByCall, 480, "answers real time, 480-frame calls" },
    };
    for (const auto& render : renders)
    {
        auto plugin = Instance (chunk, render.answer);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<float> fast = Play (*plugin, frames, notes, render.call);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // How fast is the machine's business; reported, not asserted.
        std::printf ("%s: %.1f times real time\n", render.name, frames / 44100.0 / std::max (seconds, 1.0e-6));
        ASSERT_EQ (fast.size(), offline.size()) << render.name;
        size_t firstDifference = 0;
        while (firstDifference < fast.size() && std::memcmp (&fast[firstDifference], &offline[firstDifference], sizeof (float)) == 0)
            ++firstDifference;
        EXPECT_EQ (firstDifference, fast.size()) << render.name << ": differs from frame " << firstDifference;
    }
}

namespace {

struct RecordingListener : MissingSampleListener
{
    std::vector<std::vector<MissingSample>> reports;
    void OnMissingSamples (const std::vector<MissingSample>& inMissing) override { reports.push_back (inMissing); }
};

} // namespace

TEST (SampleKitFromAProject, AFileAtAnotherRatePlaysFromItsCachedCopyNeverBesideTheSample)
{
    const auto cache = std::filesystem::path (std::getenv ("VEK_LIBRARY_DIR")).parent_path() / "cache";
    setenv ("VEK_CACHE_DIR", cache.c_str(), 1);
    const KitFiles files (44100, "-44k");
    const juce::MemoryBlock chunk = KitProject (files.paths);

    SampleKit kit;
    ASSERT_TRUE (kit.Prepare (48000.0));
    kit.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_EQ (kit.processor->GetProjectSampleObjects().size(), 6u) << "three samples on each of two instruments";
    for (uint32_t uid : kit.processor->GetProjectSampleObjects())
        EXPECT_EQ (StreamingService_GetRegionLength (uid), static_cast<int64_t> (double (kHitFrames) * (48000.0 / 44100.0)))
            << "the converted length";

    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator (cache))
        copies += entry.path().extension() == ".48000" ? 1 : 0;
    EXPECT_EQ (copies, 3) << "one copy per file, made once";
    for (const auto& entry : std::filesystem::directory_iterator (KitFolder()))
        EXPECT_EQ (entry.path().string().find (".wav."), std::string::npos) << "nothing beside the samples";

    std::vector<std::vector<float>> frames (1);
    kit.Render (32 * 100, 32, { { 64, Hit (kTrack, 110) } }, &frames);
    EXPECT_GT (Peak (frames[0]), 1.0e-2f);
    unsetenv ("VEK_CACHE_DIR");
}

TEST (SampleKitFromAProject, MissingAndUnreadableFilesStaySilentAndAreReportedOnce)
{
    const KitFiles files (44100, "-report");
    std::vector<std::string> paths = files.paths;
    const std::string broken = (KitFolder() / "broken.wav").string();
    WriteBytes (broken, Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' });
    paths[kSoft] = broken;
    const std::string gone = (KitFolder() / "gone.wav").string();
    paths[kLoudB] = gone;
    const juce::MemoryBlock chunk = KitProject (paths);

    SampleKit kit;
    ASSERT_TRUE (kit.Prepare());
    RecordingListener listener;
    std::vector<std::function<void()>> posted;
    VekPresetChunkManager* chunks = kit.processor->GetChunkManager();
    chunks->SetMissingSampleListener (&listener);
    chunks->SetMessageThreadPoster ([&posted] (std::function<void()> inJob) { posted.push_back (std::move (inJob)); });
    kit.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_TRUE (listener.reports.empty()) << "nothing is told on the loading thread";
    for (auto& job : posted)
        job();

    std::vector<std::string> told;
    for (const auto& report : listener.reports)
        for (const auto& missing : report)
            told.push_back (missing.path.toStdString());
    std::sort (told.begin(), told.end());
    std::vector<std::string> expected = { broken, broken, gone, gone }; // on both instruments
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (told, expected) << "each once";
    EXPECT_EQ (kit.processor->GetProjectSampleObjects().size(), 2u) << "the readable sample still plays";

    // The soft layer (the broken file) is silent, the loud layer sounds.
    std::vector<std::vector<float>> soft (1), loud (1);
    kit.Render (32 * 100, 32, { { 64, Hit (kTrack, 30) } }, &soft);
    kit.Render (32 * 1400, 32, { { 0, juce::MidiMessage::noteOff (1, 60 + kTrack) } });
    kit.Render (32 * 100, 32, { { 64, Hit (kTrack, 110) } }, &loud);
    EXPECT_EQ (Peak (soft[0]), 0.0f);
    EXPECT_GT (Peak (loud[0]), 1.0e-2f);
    chunks->SetMissingSampleListener (nullptr);
}

TEST (SampleKitFromAProject, AnOscillatorInstrumentLoadsItsSampleIntoTheSlotBank)
{
    // Instrument 1 plays from memory: its Sample record 0 is server 0 of the
    // bank position its oscillator's selectors name (0, 0).
    const std::string path = WriteKitFile ("memory", SeededOneShot (51u, kHitFrames, 0.3f));
    juce::MemoryBlock chunk;
    {
        ProcessorPtr source (VekAudioProcessor::Create());
        source->prepareToPlay (44100.0, 64);
        VekProgramPreset* const program = source->GetProgramSection()->EditProgram (1);
        ASSERT_TRUE (program->LoadDefaultProgram (kDefaultProgram_SAMPLE_OSCILLATOR));
        uint8_t* const record = program->GetStoredBlock (kFirstSampleBlockId);
        ASSERT_NE (record, nullptr);
        record[3] |= 0x80; // in use
        SamplePathMap map;
        map[kFirstSampleBlockId] = { -1, juce::String (path), false, false, true };
        source->GetChunkManager()->SetSamplePaths (0, map);
        source->GetUIEventManager()->SetParameter (39, 90.0f / 114.0f, true);
        source->getStateInformation (chunk);
    }
    SampleKit kit;
    ASSERT_TRUE (kit.Prepare());
    kit.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    const LoadedSample* loaded = kit.processor->GetKernel()->GetSampleBank()->GetLoader()->GetSample (SampleSlotIndex (0, 0, 0, 0));
    ASSERT_NE (loaded, nullptr) << "loaded by the time the project is";
    EXPECT_EQ (loaded->mPath, path);
    EXPECT_TRUE (kit.processor->GetProjectSampleObjects().empty()) << "nothing streams";
    std::vector<std::vector<float>> frames (1);
    kit.Render (32 * 100, 32, { { 64, Hit (0, 110) } }, &frames);
    EXPECT_GT (Peak (frames[0]), 1.0e-2f);
}

TEST (SampleKitFromAProject, AStoredSampleIdIsNeverTrusted)
{
    // A saved instance's chunk names its own sample objects; restored where
    // that file is gone, the instrument stays silent instead of playing the
    // object the id names in this process (the saving instance's, alive).
    const KitFiles files (44100, "-ids");
    SampleKit saving;
    ASSERT_TRUE (saving.Prepare());
    const juce::MemoryBlock kit = KitProject (files.paths);
    saving.processor->setStateInformation (kit.getData(), static_cast<int> (kit.getSize()));
    ASSERT_EQ (saving.processor->GetProjectSampleObjects().size(), 6u);
    juce::MemoryBlock saved;
    saving.processor->getStateInformation (saved);
    std::filesystem::remove (files.paths[kSoft]);

    SampleKit restored;
    ASSERT_TRUE (restored.Prepare());
    restored.processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (restored.processor->GetProjectSampleObjects().size(), 4u);
    std::vector<std::vector<float>> soft (1), loud (1);
    restored.Render (32 * 100, 32, { { 64, Hit (kTrack, 30) } }, &soft);
    restored.Render (32 * 1400, 32, { { 0, juce::MidiMessage::noteOff (1, 60 + kTrack) } });
    restored.Render (32 * 100, 32, { { 64, Hit (kTrack, 110) } }, &loud);
    EXPECT_EQ (Peak (soft[0]), 0.0f) << "the missing file's instrument layer is silent";
    EXPECT_GT (Peak (loud[0]), 1.0e-2f);
}

} // namespace CORVANE_ZELKO_NUVO::test

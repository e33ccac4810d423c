// Host writes through the built VST 2.4 library, as a host makes them: the
// state chunk taken after them brings back the project that was played. A
// fresh instance given the chunk renders the same samples, saving it again
// gives the same bytes, and two saves in a row give the same bytes.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"
#include "support/inflate_chunk.h"
#include "plugin_test_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include "store/program_section.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kFrames = 64;
constexpr int kValueCount = 4483;

std::vector<uint8_t> Inflate (const std::vector<uint8_t>& inChunk) { return test::InflateChunk (inChunk); }

// What differs between two plain chunks, for the failure message: the
// values by id, else the first differing byte of the project that follows.
std::string Difference (const std::vector<uint8_t>& inA, const std::vector<uint8_t>& inB)
{
    size_t values = std::strlen ("ZelkoNuvoHostState") + 1 + 4;
    while (values < inA.size() && inA[values] != 0)
        ++values;
    values += 1 + 4;
    std::string text;
    if (inA.size() >= values + 4 * kValueCount && inB.size() >= values + 4 * kValueCount)
        for (int id = 0; id < kValueCount; ++id)
        {
            float a, b;
            std::memcpy (&a, &inA[values + 4 * static_cast<size_t> (id)], 4);
            std::memcpy (&b, &inB[values + 4 * static_cast<size_t> (id)], 4);
            if (std::memcmp (&a, &b, 4) != 0)
                text += " value " + std::to_string (id) + ": " + std::to_string (a) + " / " + std::to_string (b) + ";";
        }
    const size_t n = std::min (inA.size(), inB.size());
    for (size_t i = 0; i < n && text.empty(); ++i)
        if (inA[i] != inB[i])
            text = " byte " + std::to_string (i) + " of the project";
    if (text.empty() && inA.size() != inB.size())
        text = " sizes " + std::to_string (inA.size()) + " / " + std::to_string (inB.size());
    return text;
}

// Points every root at a fresh folder so no test touches the user's own.
void UseFreshFolders()
{
    const auto root = std::filesystem::temp_directory_path() / ("vek-host-writes-" + std::to_string (getpid()));
    std::filesystem::create_directories (root);
    setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
    setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
    setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
}

class HostWritesRestore : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { UseFreshFolders(); }

    static std::unique_ptr<VstHostedPlugin> Open()
    {
        auto plugin = std::make_unique<VstHostedPlugin>();
        EXPECT_TRUE (plugin->Load (std::getenv ("VEK_VST_PATH"))) << plugin->GetError();
        EXPECT_TRUE (plugin->Open (44100.0, kFrames));
        return plugin;
    }

    // inBlocks blocks, every output channel appended; notes 60 (track 0), 62
    // (track 2) and 63 (track 3, which no write touches) at the start of the
    // first block when inNotes.
    static std::vector<float> Render (VstHostedPlugin& ioPlugin, int inBlocks, bool inNotes = false)
    {
        std::vector<float> out;
        std::vector<std::vector<float>> channels (34, std::vector<float> (kFrames));
        std::vector<float*> outs;
        for (auto& c : channels)
            outs.push_back (c.data());
        constexpr uint8_t kNotes[] = { 60, 62, 63 };
        VstHostMidiEvent notes[3];
        for (int i = 0; i < 3; ++i)
            notes[i].bytes[0] = 0x90, notes[i].bytes[1] = kNotes[i], notes[i].bytes[2] = 110;
        for (int b = 0; b < inBlocks; ++b)
        {
            ioPlugin.Process (kFrames, nullptr, outs.data(), notes, inNotes && b == 0 ? 3 : 0);
            for (auto& c : channels)
                out.insert (out.end(), c.begin(), c.end());
        }
        return out;
    }

    static std::vector<uint8_t> Chunk (VstHostedPlugin& inPlugin)
    {
        std::vector<uint8_t> chunk;
        EXPECT_TRUE (inPlugin.GetChunk (chunk)) << inPlugin.GetError();
        return chunk;
    }
};

struct HostWrite
{
    int id;
    float value;
};

// One write of each kind a host can automate, on the tracks the notes play
// (0 and 2) where the kind is per track.
const HostWrite kWrites[] = {
    { 0, 0.3f },     // main volume (the levels record)
    { 2, 0.6f },     // shuffle amount
    { 3, 0.55f },    // master filter cut-off
    { 4, 0.4f },     // master filter resonance
    { 6, 1.0f },     // master filter on
    { 39, 0.5f },    // strip volume, track 0 (the first mixer record)
    { 41, 0.9f },    // strip volume, track 2
    { 57, 0.2f },    // pan, track 0 (the voice's amplifiers)
    { 59, 0.85f },   // pan, track 2
    { 8, 1.0f },     // mute, track 1
    { 73, 0.8f },    // send 1, track 0
    { 91, 0.7f },    // send 2, track 2
    { 55, 0.6f },    // return 1 level
    { 56, 0.35f },   // return 2 level
    { 191, 0.45f },  // cutoff, track 0
    { 223, 0.5f },   // filter type, track 0
    { 143, 0.3f },   // macro 1, track 0
    { 110, 1.0f },   // slicer bypass
    { 719, 0.4f },   // return 1 effect parameter
    { 743, 0.65f },  // master insert 1 parameter
    { 753, 1.0f },   // master insert 1 bypass
    { 335, 0.6f },   // insert 1 parameter, track 0
};

TEST_F (HostWritesRestore, TheRestoredProjectIsTheProjectThatWasSaved)
{
    auto source = Open();
    auto restored = Open();
    Render (*source, 2);
    Render (*restored, 2);

    // An automation ramp on the main volume first, written block by block,
    // then the table, then blocks enough for every glide to settle.
    for (int b = 0; b < 30; ++b)
    {
        source->SetParameter (0, 0.88f - 0.02f * static_cast<float> (b));
        Render (*source, 1);
    }
    for (const HostWrite& w : kWrites)
        source->SetParameter (w.id, w.value);
    Render (*source, 300);

    const auto chunk = Chunk (*source);
    const auto plain = Inflate (chunk);
    ASSERT_FALSE (plain.empty());
    const auto twice = Inflate (Chunk (*source));
    EXPECT_TRUE (plain == twice) << "a second save differs:" << Difference (plain, twice);

    ASSERT_TRUE (restored->SetChunk (chunk));
    for (const HostWrite& w : kWrites)
        EXPECT_FLOAT_EQ (restored->GetParameter (w.id), w.value) << "parameter " << w.id;
    const auto again = Inflate (Chunk (*restored));
    EXPECT_TRUE (plain == again) << "save, restore, save differs:" << Difference (plain, again);

    Render (*restored, 300);
    const auto expected = Render (*source, 120, true);
    const auto heard = Render (*restored, 120, true);
    double energy = 0.0, heardEnergy = 0.0, difference = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        energy += static_cast<double> (expected[i]) * expected[i];
        heardEnergy += static_cast<double> (heard[i]) * heard[i];
        difference += std::fabs (static_cast<double> (expected[i]) - heard[i]);
    }
    ASSERT_GT (energy, 1.0e-4) << "the notes sound";
    EXPECT_EQ (difference, 0.0) << "the restored instance renders other samples (level ratio "
                                << std::sqrt (heardEnergy / energy) << ")";
}


// The same round trip in a processor of this process, with the message
// thread's round after every block (the command layer's timer, which
// brings each write the engine took into the stored image, effect records
// and a loaded program's records included). The slots carry effects of
// several kinds, so each write lands on a real effect parameter.
class HostWritesWithMessageLoop : public ::testing::Test
{
public:
    static void SetUpTestSuite() { UseFreshFolders(); }
    void SetUp() override { mGui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { mGui.reset(); }

    struct Instance
    {
        Instance() { processor->prepareToPlay (44100.0, kFrames); }

        // inBlocks host blocks, every channel appended. Notes 60 and 62 at
        // the start of the first block when inNotes.
        std::vector<float> Render (int inBlocks, bool inNotes = false)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> buffer (34, kFrames);
            for (int b = 0; b < inBlocks; ++b)
            {
                buffer.clear();
                juce::MidiBuffer midi;
                if (inNotes && b == 0)
                    for (int note : { 60, 62 })
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (110)), 0);
                processor->processBlock (buffer, midi);
                processor->GetUIEventManager()->ApplyFunnelChanges();
                for (int c = 0; c < 34; ++c)
                    out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kFrames);
            }
            return out;
        }

        std::vector<uint8_t> Chunk()
        {
            juce::MemoryBlock chunk;
            processor->getStateInformation (chunk);
            return std::vector<uint8_t> (static_cast<const uint8_t*> (chunk.getData()),
                                         static_cast<const uint8_t*> (chunk.getData()) + chunk.getSize());
        }

        int StoredProjectWord (int inBlock, int inWord)
        {
            const juce::ScopedLock lock (processor->GetChunkManager()->GetProjectLock());
            return processor->GetChunkManager()->GetProject().GetRecords().GetProjectBlockWord (inBlock, inWord);
        }

        test::ProcessorPtr processor { VekAudioProcessor::Create() };
    };

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mGui;
};

struct Slot { int instrument, slot, kind; };
// Each slot's first host id and its kind's user parameter count: track t
// insert 1 from 335 + 12 t, insert 2 from 527 + 12 t, the returns from 719
// and 731, master 1 from 743.
using ParameterRange = std::pair<int, int>;

// The command layer puts inSlots' effects in, the host writes inParameters
// (each user parameter its own value) and inValues; after the settle the
// chunk is saved twice, restored, saved again, and both instances play two
// notes.
void ExpectTheRoundTripKeepsEffects (const std::vector<Slot>& inSlots, const std::vector<ParameterRange>& inParameters,
                                     const std::vector<std::pair<int, float>>& inValues)
{
    using Instance = HostWritesWithMessageLoop::Instance;
    auto value = [] (int inParameter) { return 0.2f + 0.07f * static_cast<float> (inParameter); };
    // A new effect fades in, and a dry/wet amount glides, by 0.2% of the
    // way per 32 frames: blocks enough for both to land.
    constexpr int kSettle = 2600;
    constexpr int kReturn1Block = 1166, kDelayTime1Word = 10 + 9, kDelayTime1 = 3;

    Instance source;
    Instance restored;
    source.Render (2);
    restored.Render (2);

    VekUIEventManager& commands = *source.processor->GetUIEventManager();
    bool delayOnReturn1 = false;
    for (const Slot& s : inSlots)
    {
        ASSERT_TRUE (commands.SetEffectKind (s.instrument, s.slot, true, true, s.kind)) << s.kind;
        delayOnReturn1 = delayOnReturn1 || (s.instrument == 0 && s.slot == 2 && s.kind == 28);
    }
    source.Render (20);
    ASSERT_EQ (commands.GetOutboxSize(), 0);

    auto& parameters = source.processor->getParameters();
    for (const auto& [base, count] : inParameters)
        for (int p = 0; p < count; ++p)
            parameters[base + p]->setValue (value (p));
    for (const auto& [id, v] : inValues)
        parameters[id]->setValue (v);
    source.Render (kSettle);
    if (delayOnReturn1 && ! inParameters.empty() && inParameters[0].first == 719)
        EXPECT_EQ (source.StoredProjectWord (kReturn1Block, kDelayTime1Word),
                   static_cast<int> (16256 * static_cast<double> (value (kDelayTime1))))
            << "the message thread brought the delay's time into its record";

    const auto chunk = source.Chunk();
    const auto plain = Inflate (chunk);
    ASSERT_FALSE (plain.empty());
    const auto twice = Inflate (source.Chunk());
    EXPECT_TRUE (plain == twice) << "a second save differs:" << Difference (plain, twice);

    restored.processor->setStateInformation (chunk.data(), static_cast<int> (chunk.size()));
    const auto again = Inflate (restored.Chunk());
    EXPECT_TRUE (plain == again) << "save, restore, save differs:" << Difference (plain, again);
    // Every slot holds its own effect again (a return's record names its own block).
    for (const Slot& s : inSlots)
        if (s.instrument == 0)
            EXPECT_EQ ((restored.StoredProjectWord (1164 + s.slot, 11) >> 8) & 0xFF, s.kind) << "project slot " << s.slot;

    restored.Render (kSettle);
    const auto expected = source.Render (200, true);
    const auto heard = restored.Render (200, true);
    double energy = 0.0, difference = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        energy += static_cast<double> (expected[i]) * expected[i];
        difference += std::fabs (static_cast<double> (expected[i]) - heard[i]);
    }
    ASSERT_GT (energy, 1.0e-4) << "the notes sound";
    EXPECT_EQ (difference, 0.0) << "the restored instance renders other samples";
}

// Both returns and master 1 carry effects, the returns' parameters, a
// return's and an insert's dry/wet and two pans are written by the host.
TEST_F (HostWritesWithMessageLoop, ProjectEffectSlotsAndTheirWritesComeBackWithTheChunk)
{
    ExpectTheRoundTripKeepsEffects ({ { 0, 2, 28 }, { 0, 3, 95 }, { 0, 0, 63 } }, { { 719, 8 }, { 731, 6 } },
                                    { { 57, 0.2f }, { 59, 0.8f }, { 730, 0.6f }, { 370, 0.5f } });
}

// Track 2 plays the kit's voice when the command layer puts an insert on it:
// the program that edit makes (and the chunk carries) is that voice with the
// insert, not the empty instrument, and it comes back so from the chunk.
TEST_F (HostWritesWithMessageLoop, AnEditOfAKitVoiceTrackStoresTheVoice)
{
    Instance source;
    Instance restored;
    source.Render (2);
    restored.Render (2);
    ASSERT_TRUE (source.processor->GetUIEventManager()->SetEffectKind (3, 0, true, true, 34));
    source.Render (20);
    const auto chunk = source.Chunk();
    restored.processor->setStateInformation (chunk.data(), static_cast<int> (chunk.size()));
    for (Instance* instance : { &source, &restored })
    {
        const juce::ScopedLock lock (instance->processor->GetChunkManager()->GetProjectLock());
        VekProgramSection& programs = *instance->processor->GetProgramSection();
        ASSERT_FALSE (programs.IsDefaultProgram (3));
        const VekProgramPreset& program = *programs.GetProgram (3);
        EXPECT_EQ (programs.GetInsertEffectKind (3, 0), 34);
        EXPECT_EQ (program.GetModuleCount(), 4) << "keyboard, oscillator, envelope, amplifier";
        EXPECT_EQ (instance->processor->GetKernel()->GetProgram (2)->GetVoiceMode(), kVoiceMode_POLY)
            << "the voice stays gated";
        EXPECT_EQ (program.GetConnectionCount(), 3);
        for (int type : { kModuleTypeId_KEYBOARD, kModuleTypeId_OSCILLATOR, kModuleTypeId_ENVELOPE, kModuleTypeId_VCA })
        {
            int16_t present = -1;
            EXPECT_TRUE (program.GetStoredWord (GetModuleBlockId (kModuleLevel_VOICE, type, 0), 3, &present));
            EXPECT_NE (present, -1) << "module type " << type;
        }
    }
}

// Both returns and both masters carry effects and the host writes every
// parameter of each, the compressor on master 1 among them. A restore
// applies the values before the slots' kinds, so a value read for the kind
// a slot had before must not reach the record of the effect it now carries.
TEST_F (HostWritesWithMessageLoop, ProjectEffectRecordWritesComeBackWithTheChunk)
{
    ExpectTheRoundTripKeepsEffects ({ { 0, 2, 28 }, { 0, 3, 95 }, { 0, 0, 63 } },
                                    { { 719, 8 }, { 731, 6 }, { 743, 6 }, { 755, 2 } },
                                    { { 57, 0.2f }, { 59, 0.8f }, { 730, 0.6f }, { 370, 0.5f } });
}

// The command layer puts effects on a track that plays the kit's voice: the
// stored program is that voice with its inserts, and the restored instance
// plays it as the source does (gated, not one-shot as other programs read
// from an image play), whichever effect the slot carries and whether or
// not the host writes its parameters.
TEST_F (HostWritesWithMessageLoop, KitVoiceTrackInsertsComeBackWithTheChunk)
{
    // Track 2's two inserts (its program becomes an edited, loaded one).
    ExpectTheRoundTripKeepsEffects ({ { 3, 0, 34 }, { 3, 1, 32 } }, { { 335 + 24, 10 }, { 527 + 24, 3 } },
                                    { { 59, 0.8f }, { 370, 0.5f } });
}

// The factory kit a user installs, in instances that have rendered, with the
// message thread's round run where the test says: its programs' records do
// not all agree with the project's values (an amplifier's words against the
// strip's level), so a round that wrote a restore's own values into them
// would change a restored state, and a save before a round that brings a
// host write into them would differ from one after.
class FactoryKitRestoreWithMessageLoop : public HostWritesWithMessageLoop
{
public:
    void SetUp() override
    {
        HostWritesWithMessageLoop::SetUp();
        mLibrary = std::getenv ("VEK_LIBRARY_DIR");
        const char* build = std::getenv ("VEK_BUILD_DIR");
        ASSERT_NE (build, nullptr);
        const auto factory = std::filesystem::path (build) / "factory-library";
        ASSERT_TRUE (std::filesystem::exists (factory / "prefered_preset_0.prefs")) << "the build writes the library";
        setenv ("VEK_LIBRARY_DIR", factory.c_str(), 1);
    }
    void TearDown() override
    {
        setenv ("VEK_LIBRARY_DIR", mLibrary.c_str(), 1);
        HostWritesWithMessageLoop::TearDown();
    }

    // Blocks without the message thread's round.
    static void RenderWithoutRound (Instance& ioInstance, int inBlocks)
    {
        juce::AudioBuffer<float> buffer (34, kFrames);
        juce::MidiBuffer midi;
        for (int b = 0; b < inBlocks; ++b)
            ioInstance.processor->processBlock (buffer, midi);
    }

    std::string mLibrary;
};

TEST_F (FactoryKitRestoreWithMessageLoop, SaveRestoreIntoARunningInstanceSaveGivesTheSameBytes)
{
    // Track levels and pans of the first two tracks, as a host automates them.
    const std::vector<std::pair<int, float>> levels = { { 39, 0.45f }, { 40, 0.7f }, { 57, 0.3f }, { 58, 0.8f } };
    for (const bool writes : { false, true })
    {
        SCOPED_TRACE (writes ? "after host writes" : "no host write");
        Instance source;
        Instance running;
        source.Render (20, true);
        running.Render (20, true);
        if (writes)
        {
            auto& parameters = source.processor->getParameters();
            for (const auto& [id, value] : levels)
                parameters[id]->setValue (value);
            // The engine takes the writes; the round that brings them into
            // the records has not run when the host saves.
            RenderWithoutRound (source, 2);
        }
        const auto plain = Inflate (source.Chunk());
        ASSERT_FALSE (plain.empty());
        source.Render (2);
        const auto afterRound = Inflate (source.Chunk());
        EXPECT_TRUE (plain == afterRound) << "a save before the message thread's round and one after differ:"
                                          << Difference (plain, afterRound);

        for (Instance* into : { &running, &source })
        {
            const char* which = into == &source ? "into its own instance" : "into another running instance";
            const auto chunk = source.Chunk();
            into->processor->setStateInformation (chunk.data(), static_cast<int> (chunk.size()));
            const auto restored = Inflate (into->Chunk());
            EXPECT_TRUE (plain == restored) << which << ": save, restore, save differs:" << Difference (plain, restored);
            into->Render (20, true);
            const auto rendered = Inflate (into->Chunk());
            EXPECT_TRUE (plain == rendered) << which << ": after the round and blocks the save differs:"
                                            << Difference (plain, rendered);
        }
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

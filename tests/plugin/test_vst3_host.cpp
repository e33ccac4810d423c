// The built VST3 binary loaded in process, as a VST3 host loads it: the
// module entry, the factory, components with their audio processors, state
// through IBStream. Only the SDK's interface headers are used.

#include "vst3_test_host.h"

#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace vst3_test;

class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto root = std::filesystem::temp_directory_path() / ("vek-vst3-host-" + std::to_string (getpid()));
        std::filesystem::create_directories (root);
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }

    void SetUp() override
    {
        const char* path = std::getenv ("VEK_VST3_PATH");
        ASSERT_NE (path, nullptr);
        ASSERT_TRUE (module.Load (path)) << path << ": " << (dlerror() != nullptr ? dlerror() : "");
    }

    std::unique_ptr<Vst3Instance> MakeInstance()
    {
        auto instance = std::make_unique<Vst3Instance>();
        EXPECT_TRUE (instance->Create (module, host));
        return instance;
    }

    TestHostApplication host;
    Vst3Module module;
};

double Energy (const std::vector<float>& inSamples)
{
    double sum = 0.0;
    for (float s : inSamples)
        sum += double (s) * s;
    return sum;
}

// Whether some thread of the process is blocked in poll with the message
// thread's idle bound (1000 ms): only that wait polls so; the GUI library's
// own loop looks with no timeout and sleeps 1 ms between looks.
bool AThreadWaitsForAnEvent()
{
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream in (entry.path() / "syscall");
        long number = -1;
        std::string fds, count, timeout;
        if (in >> number >> fds >> count >> timeout && number == 7 /* poll */ && timeout == "0x3e8")
            return true;
    }
    return false;
}

// The GUI library's message thread starts with the first instance the
// factory makes, not with the factory: from then on it sleeps until an event
// comes instead of looking every millisecond. The instances still close.
TEST_F (Vst3Host, TheMessageThreadSleepsUntilAnEventOnceAnInstanceExists)
{
    auto instance = MakeInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    bool waiting = AThreadWaitsForAnEvent();
    while (! waiting && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        waiting = AThreadWaitsForAnEvent();
    }
    EXPECT_TRUE (waiting);
    auto second = MakeInstance();
    second.reset();
    instance.reset();
}

TEST_F (Vst3Host, FifthInstanceIsSilentWithAudioOnItsInputs)
{
    std::vector<std::unique_ptr<Vst3Instance>> instances;
    for (int i = 0; i < 5; ++i)
        instances.push_back (MakeInstance());
    ASSERT_EQ (instances[4]->InputChannelCount(), 2);
    ASSERT_EQ (instances[4]->OutputChannelCount(), 34);

    // A pad note and audio on the inputs: the first instance plays it, the
    // fifth sends nothing at all, whatever its output buffers held.
    std::vector<float> first, fifth;
    for (int block = 0; block < 40; ++block)
    {
        NoteList notes;
        if (block == 2)
            notes.AddNoteOn (60, 0.9f);
        instances[0]->Run (0.5f, 0.25f, &notes, false, first);
        instances[4]->Run (0.5f, 0.25f, &notes, false, fifth);
    }
    EXPECT_GT (Energy (first), 1e-3);
    for (size_t i = 0; i < fifth.size(); ++i)
        ASSERT_EQ (fifth[i], 0.0f) << "sample " << i % kBlock << " of channel " << (i / kBlock) % 34;
}

// The processor's chunk inside a VST3 state: the host state chunk (zlib)
// first, then the wrapper's own data.
std::vector<uint8_t> InflateChunk (const std::vector<uint8_t>& inState)
{
    std::vector<uint8_t> plain (64u << 20);
    uLongf size = static_cast<uLongf> (plain.size());
    uLong used = static_cast<uLong> (inState.size());
    if (uncompress2 (plain.data(), &size, inState.data(), &used) != Z_OK)
        return {};
    plain.resize (size);
    return plain;
}

TEST_F (Vst3Host, AStateLoadedIntoAFreshInstanceRendersBitIdentically)
{
    auto original = MakeInstance();
    auto restored = MakeInstance();
    auto fresh = MakeInstance();
    for (auto* p : { original.get(), restored.get(), fresh.get() })
        p->Render (2);

    // A project as a host would load it: the original's values with six of
    // them changed, and a pattern section with track 0 on every other step
    // and track 3 off the beat (the chunk layout with a bare pattern section).
    std::vector<uint8_t> state;
    ASSERT_TRUE (original->GetState (state));
    std::vector<uint8_t> plain = InflateChunk (state);
    ASSERT_FALSE (plain.empty());
    const size_t keyAt = std::strlen ("ZelkoNuvoHostState") + 1 + 4;
    size_t valuesAt = keyAt;
    while (valuesAt < plain.size() && plain[valuesAt] != 0)
        ++valuesAt;
    valuesAt += 1 + 4;
    const size_t valuesEnd = valuesAt + 4 * 4483;
    ASSERT_LT (valuesEnd, plain.size());
    for (const auto& [id, value] : std::vector<std::pair<int, float>> { { 0, 0.7f }, { 39, 0.95f }, { 57, 0.1f },
                                                                        { 42, 0.6f }, { 60, 0.9f }, { 3, 0.4f } })
        std::memcpy (plain.data() + valuesAt + 4 * static_cast<size_t> (id), &value, 4);
    plain.resize (valuesEnd);
    plain[std::strlen ("ZelkoNuvoHostState") + 1] = 2;
    auto patterns = CreatePatternStore();
    for (int step = 0; step < 16; step += 2)
        SetStepVelocity (*patterns, 0, 0, step, 0, 110);
    for (int step = 1; step < 16; step += 4)
        SetStepVelocity (*patterns, 0, 0, step, 3, 90);
    std::vector<uint8_t> section (kPatternSectionSizeV7);
    uint32_t position = 0;
    ASSERT_TRUE (WritePatternStore (*patterns, section.data(), section.size(), position));
    for (uint32_t word : { static_cast<uint32_t> (kPatternStreamVersion), static_cast<uint32_t> (section.size()) })
        for (int b = 0; b < 4; ++b)
            plain.push_back (static_cast<uint8_t> (word >> (8 * b)));
    plain.insert (plain.end(), section.begin(), section.end());
    ASSERT_TRUE (original->SetState (plain));

    // The original's own state, as the host saves it, into the other.
    ASSERT_TRUE (original->GetState (state));
    ASSERT_TRUE (restored->SetState (state));

    std::vector<float> out[3];
    for (int i = 0; i < 3; ++i)
    {
        Vst3Instance& p = i == 0 ? *original : i == 1 ? *restored : *fresh;
        out[i] = p.Render (8);
        const auto playing = p.Render (400, true);
        out[i].insert (out[i].end(), playing.begin(), playing.end());
    }
    float peak = 0.0f;
    for (float v : out[0])
        peak = std::max (peak, std::fabs (v));
    ASSERT_GT (peak, 1.0e-3f) << "the groove sounds";
    ASSERT_EQ (out[0].size(), out[1].size());
    EXPECT_TRUE (std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)) == 0);
    // The state is what made the difference.
    EXPECT_FALSE (std::memcmp (out[0].data(), out[2].data(), out[0].size() * sizeof (float)) == 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

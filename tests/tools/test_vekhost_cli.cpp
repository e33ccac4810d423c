/*
 * Starts the command-line host as a child process on fake plug-ins and judges it from outside: by
 * exit code, printed text and the WAV file it leaves. The fixture gives each test its own
 * temporary folder, which is the child's working directory and also receives its captured output.
 * Tests call Run first, then match whole lines of the summary and reopen the WAV to check single
 * samples. The exit codes told apart are 0 for success, 1 for a plug-in that can't be loaded, 2
 * for bad options and 3 for non-finite audio.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

// Handed to posix_spawn so the child inherits this process's environment. POSIX leaves the
// declaration to the program.
extern char** environ;

namespace CORVANE_ZELKO_NUVO {
namespace {

// An exit code of -1 means the host did not start or did not exit normally. A real exit status
// lies between 0 and 255, so the two can't be confused.
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that can't be opened yields an empty string, the same as an empty file.
std::string ReadText(const std::string& inPath)
{
    std::ifstream stream(inPath);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

class VekhostCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would land in the file system's
        // root.
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vekhost-test-XXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer with
        // its own terminating zero. mDir is set only after it succeeds.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        mDir = buffer.data();
    }

    void TearDown() override
    {
        // An empty mDir means SetUp got no folder, and there is nothing of ours to delete.
        if (!mDir.empty())
            juce::File(juce::String(mDir)).deleteRecursively();
    }

    std::string PathIn(const std::string& inName) const { return mDir + "/" + inName; }

    // Blocks until the host has ended. Output goes to files and not to pipes, so a long summary
    // can't fill a pipe and hang both sides.
    RunResult Run(const std::vector<std::string>& inArgs) const
    {
        RunResult result;
        const std::string outPath = PathIn("stdout.txt");
        const std::string errPath = PathIn("stderr.txt");
        std::vector<std::string> args = {VEKHOST_PATH};
        args.insert(args.end(), inArgs.begin(), inArgs.end());
        // These pointers refer into the strings of args, so args must be complete before the loop
        // and must not change until the spawn is done.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Truncating lets a test call Run several times and see just the latest output.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Relative paths, such as that of a default output file, resolve inside the test's folder
        // and vanish with it.
        posix_spawn_file_actions_addchdir_np(&actions, mDir.c_str());
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return result;
        int status = 0;
        // A host killed by a signal keeps exit code -1, but what it printed until then is still
        // collected below.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        result.out = ReadText(outPath);
        result.err = ReadText(errPath);
        return result;
    }

    std::unique_ptr<juce::AudioFormatReader> OpenWav(const std::string& inPath) const
    {
        juce::WavAudioFormat format;
        auto stream = std::make_unique<juce::FileInputStream>(juce::File(juce::String(inPath)));
        if (!stream->openedOk())
            return nullptr;
        // The reader takes over the stream, and the flag has the stream deleted if the format is
        // not recognised. The result is null in that case too, so callers assert on it before use.
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
        return reader;
    }

    std::string mDir;
};

// The pattern is a regular expression that has to cover a complete line, so "programs: 0" at the
// end of one doesn't match "programs: 01". Literal dots and brackets in it need escaping.
bool HasLine(const std::string& inText, const std::string& inPattern)
{
    return std::regex_search(inText, std::regex("(^|\n)" + inPattern + "(\n|$)"));
}

// Matches text like "-6.02 dBFS (0.500000)". A silent output prints -inf, which this doesn't
// match, so using it also demands sound.
const char* const kLevel = "-?[0-9]+\\.[0-9]{2} dBFS \\([0-9]+\\.[0-9]{6}\\)";

TEST_F(VekhostCli, RendersTheGrooveAndPrintsTheSummary)
{
    const std::string wav = PathIn("groove.wav");
    const RunResult run =
        Run({"--plugin", VEK_FAKE_VST_PATH, "--out", wav, "--seconds", "1", "--rate", "48000", "--block", "300"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    EXPECT_TRUE(HasLine(run.out, "plug-in: Fake Vek Synth")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "channels: 2 in, 34 out")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "parameters: 4, programs: 0")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "rate: 48000 Hz, block: 300")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "rendered: 48000 frames, 1\\.000 s")) << run.out;
    for (const char* pair : {"1-2", "5-6", "33-34"})
        EXPECT_TRUE(HasLine(run.out, std::string("out ") + pair + ": peak " + kLevel + ", rms " + kLevel))
            << pair << "\n" << run.out;
    // Outputs 3-4 echo the silent inputs.
    EXPECT_TRUE(HasLine(run.out, "out 3-4: peak -inf dBFS \\(0\\.000000\\), rms -inf dBFS \\(0\\.000000\\)"))
        << run.out;
    // 160 calls of 300 frames: Active Sensing after calls 50, 100 and 150;
    // the rest are the echoed note-ons of the groove.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match,
                                  std::regex("midi from plug-in: ([0-9]+) events, 3 active sensing")))
        << run.out;
    // The count includes the three Active Sensing messages, so more than 10 leaves at least eight
    // notes.
    EXPECT_GT(std::stoi(match[1].str()), 10);
    EXPECT_EQ(run.out.find("non-finite"), std::string::npos);

    auto reader = OpenWav(wav);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 34u);
    EXPECT_EQ(reader->lengthInSamples, 48000);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_TRUE(reader->usesFloatingPointData);

    juce::AudioBuffer<float> audio(34, 48000);
    ASSERT_TRUE(reader->read(&audio, 0, 48000, 0, true, true));
    EXPECT_GT(audio.getMagnitude(0, 0, 48000), 0.4f);             // notes played
    EXPECT_EQ(audio.getSample(4, 0), 0.0f);                        // transport from 0 ...
    // Output 4 holds the beat position at the start of the block. The last of the 160 blocks
    // starts at 159 * 300 = 47700, which is 1.9875 beats at two beats a second, and its final
    // frame still shows that value.
    EXPECT_FLOAT_EQ(audio.getSample(4, 47999), float(47700 / 48000.0 * 2.0));   // ... playing at 120
    EXPECT_FLOAT_EQ(audio.getSample(33, 100), 0.033f);
}

TEST_F(VekhostCli, MainChannelsOnly)
{
    const std::string wav = PathIn("main.wav");
    // Mixes the "--name=value" and "--name value" forms on purpose, as both must work. Rate and
    // block size are left out, so the line checked below shows the defaults.
    const RunResult run = Run({"--plugin", VEK_FAKE_VST_PATH, "--out=" + wav, "--seconds=0.5", "--channels", "main"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    auto reader = OpenWav(wav);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    // Half a second is 43 blocks of 512 and 34 frames more; the length must not be rounded to
    // whole blocks.
    EXPECT_EQ(reader->lengthInSamples, 22050);
    EXPECT_TRUE(HasLine(run.out, "rate: 44100 Hz, block: 512")) << run.out;
    // The summary still covers every output.
    EXPECT_TRUE(HasLine(run.out, std::string("out 33-34: peak ") + kLevel + ", rms " + kLevel)) << run.out;
}

TEST_F(VekhostCli, MidiFileBeatsFollowTheHostTempoAndNonFiniteFails)
{
    // 480 ticks per quarter at 120 BPM and 48 kHz: 50 frames a tick. The
    // file's own tempo (60 BPM) does not move the notes.
    juce::MidiMessageSequence track;
    // 1000000 microseconds per quarter is 60 BPM. If the host obeyed it, the note at tick 240
    // would sound at frame 24000 and not at 12000.
    track.addEvent(juce::MidiMessage::tempoMetaEvent(1000000), 0);
    track.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(100)), 240);
    track.addEvent(juce::MidiMessage::noteOff(1, 60), 480);
    // Tick 720 falls on frame 36000, where the fake answers this note with a single NaN.
    track.addEvent(juce::MidiMessage::noteOn(1, 126, juce::uint8(100)), 720);
    const juce::uint8 sysex[] = {0x7E, 0x7F, 0x09, 0x01};
    track.addEvent(juce::MidiMessage::createSysExMessage(sysex, 4), 100);
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(track);
    const std::string midiPath = PathIn("notes.mid");
    {
        // The inner scope closes the stream, so the file is complete on disk before the host opens
        // it.
        juce::FileOutputStream stream{juce::File(juce::String(midiPath))};
        ASSERT_TRUE(stream.openedOk());
        ASSERT_TRUE(file.writeTo(stream));
    }

    const std::string wav = PathIn("notes.wav");
    const RunResult run = Run({"--plugin", VEK_FAKE_VST_PATH, "--out", wav, "--midi", midiPath, "--seconds", "1",
                               "--rate", "48000", "--block", "512"});
    // The audio is still written in this case, which is why the WAV can be examined below.
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_TRUE(HasLine(run.out, "non-finite samples: 1")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "midi file events skipped: 1 \\(system exclusive or long\\)")) << run.out;
    // One second takes 94 calls of 512 frames, enough for one Active Sensing after call 50. The
    // other two events are the echoed note-ons.
    EXPECT_TRUE(HasLine(run.out, "midi from plug-in: 3 events, 1 active sensing")) << run.out;
    EXPECT_NE(run.err.find("vekhost: the plug-in produced 1 non-finite samples"), std::string::npos) << run.err;

    auto reader = OpenWav(wav);
    ASSERT_NE(reader, nullptr);
    juce::AudioBuffer<float> audio(34, 48000);
    ASSERT_TRUE(reader->read(&audio, 0, 48000, 0, true, true));
    EXPECT_EQ(audio.getSample(0, 11999), 0.0f);
    // The level is note / 128, here 0.46875, which a float holds exactly. Frame 12000 lies 224
    // frames into its block, so this also shows that notes are not moved to block starts.
    EXPECT_EQ(audio.getSample(0, 12000), 60.0f / 128.0f);
    EXPECT_EQ(audio.getSample(0, 23999), 60.0f / 128.0f);
    EXPECT_EQ(audio.getSample(0, 24000), 0.0f);
    EXPECT_TRUE(std::isnan(audio.getSample(0, 36000)));
}

TEST_F(VekhostCli, LoadFailuresExitWithTheReason)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // The first message stops after "dlopen failed: " because the rest is the system loader's own
    // wording.
    const std::vector<Case> cases = {
        {{"--plugin", "/nonexistent/none.so"},
         "vekhost: cannot load plug-in '/nonexistent/none.so': dlopen failed: "},
        {{"--plugin", VEK_FAKE_VST_PATH, "--version-answer", "0"},
         std::string("vekhost: cannot load plug-in '") + VEK_FAKE_VST_PATH +
             "': VSTPluginMain returned no plug-in (host version answer 0)"},
        {{"--plugin", VEK_FAKE_VST_NO_ENTRY_PATH},
         std::string("vekhost: cannot load plug-in '") + VEK_FAKE_VST_NO_ENTRY_PATH +
             "': no VSTPluginMain entry point"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[1]);
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The name checked is the one in the working directory when no --out is given; a failed
        // load must not leave a file there.
        EXPECT_FALSE(juce::File(juce::String(PathIn("vekhost.wav"))).exists());
    }
}

TEST_F(VekhostCli, BadOptionsAreUsageErrors)
{
    // From the third case on the plug-in is valid, so the option after it is what gets refused.
    // "44.1k" shows that a number with trailing text is an error and is not read as 44.1.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--plugin"},
        {"--plugin", VEK_FAKE_VST_PATH, "--block", "0"},
        {"--plugin", VEK_FAKE_VST_PATH, "--rate", "44.1k"},
        {"--plugin", VEK_FAKE_VST_PATH, "--seconds", "0"},
        {"--plugin", VEK_FAKE_VST_PATH, "--channels", "some"},
        {"--plugin", VEK_FAKE_VST_PATH, "--process-level", "sometimes"},
        {"--plugin", VEK_FAKE_VST_PATH, "--bogus", "1"},
    };
    for (const auto& args : cases)
    {
        const RunResult run = Run(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("vekhost: "), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace CORVANE_ZELKO_NUVO

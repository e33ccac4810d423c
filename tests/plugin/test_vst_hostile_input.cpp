// The built VST 2.4 library under input a careless host or a damaged disk
// gives it: damaged settings files at creation, non-finite and huge
// parameter values while rendering, malformed SysEx events.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"

namespace Vst2
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

namespace fs = std::filesystem;

std::string PluginPath() { return std::getenv ("VEK_VST_PATH"); }

fs::path gRoot;
fs::path Settings() { return gRoot / "settings"; }

// The damaged files found so far: one made the GUI library's parser loop for
// good, the other made it read past the end of the text.
const char* const kEndlessXml = "<o><??>\"";
const char* const kTruncatedReference = "<CorvaneMidiMapping channel=\"&#x";

void WriteFile (const fs::path& inPath, const std::string& inText)
{
    std::ofstream out (inPath, std::ios::binary);
    out << inText;
}

std::string ReadFile (const fs::path& inPath)
{
    std::ifstream in (inPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ends the process if a step does not return in time, so a hang fails the
// test instead of stalling the suite.
class Watchdog
{
public:
    explicit Watchdog (int inSeconds)
        : mThread ([this, inSeconds] {
              for (int i = 0; i < inSeconds * 10 && ! mDone; ++i)
                  std::this_thread::sleep_for (std::chrono::milliseconds (100));
              if (! mDone)
              {
                  std::fprintf (stderr, "a step did not return within %d s\n", inSeconds);
                  std::_Exit (3);
              }
          })
    {
    }
    ~Watchdog() { mDone = true; mThread.join(); }

private:
    std::atomic<bool> mDone { false };
    std::thread mThread;
};

// Sends what the process writes to stdout and stderr into a file meanwhile.
class CapturedOutput
{
public:
    CapturedOutput() : mPath (gRoot / "output.txt")
    {
        std::fflush (stdout);
        std::fflush (stderr);
        mOut = dup (1);
        mErr = dup (2);
        FILE* file = std::fopen (mPath.c_str(), "w");
        dup2 (fileno (file), 1);
        dup2 (fileno (file), 2);
        std::fclose (file);
    }
    std::string Stop()
    {
        std::fflush (stdout);
        std::fflush (stderr);
        dup2 (mOut, 1);
        dup2 (mErr, 2);
        close (mOut);
        close (mErr);
        const std::string text = ReadFile (mPath);
        std::fwrite (text.data(), 1, text.size(), stderr);
        return text;
    }

private:
    fs::path mPath;
    int mOut = -1, mErr = -1;
};

struct Block
{
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>> (34, std::vector<float> (64, 0.0f));
    std::vector<float*> outs;
    std::vector<float> in = std::vector<float> (64, 0.0f);
    const float* ins[2];
    Block()
    {
        for (auto& c : channels)
            outs.push_back (c.data());
        ins[0] = ins[1] = in.data();
    }
    bool AllFinite() const
    {
        for (const auto& c : channels)
            for (float s : c)
                if (! std::isfinite (s))
                    return false;
        return true;
    }
    float Peak() const
    {
        float peak = 0.0f;
        for (const auto& c : channels)
            for (float s : c)
                peak = std::max (peak, std::fabs (s));
        return peak;
    }
};

class VstHostileInput : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        gRoot = fs::temp_directory_path() / ("vek-vst-hostile-" + std::to_string (getpid()));
        fs::remove_all (gRoot);
        fs::create_directories (Settings());
        setenv ("VEK_SETTINGS_DIR", Settings().c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (gRoot / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (gRoot / "temp").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all (gRoot); }

    static std::unique_ptr<VstHostedPlugin> LoadOne()
    {
        auto plugin = std::make_unique<VstHostedPlugin>();
        EXPECT_TRUE (plugin->Load (PluginPath())) << plugin->GetError();
        return plugin;
    }
};

// Runs first: the settings folder is read when the first instance is made.
TEST_F (VstHostileInput, DamagedSettingsFilesGiveDefaultsPromptlyWithAMessage)
{
    const char* const files[] = { "library_path.prefs", "last_controller.prefs", "last_preset.prefs",
                                  "registry.prefs", "midi.prefs" };
    for (int round = 0; round < 2; ++round)
    {
        for (int f = 0; f < 5; ++f)
        {
            fs::remove (Settings() / (std::string (files[f]) + ".damaged"));
            WriteFile (Settings() / files[f], (f + round) % 2 == 0 ? kEndlessXml : kTruncatedReference);
        }

        CapturedOutput output;
        std::unique_ptr<VstHostedPlugin> plugin;
        {
            Watchdog watchdog (60);
            plugin = LoadOne();
            ASSERT_TRUE (plugin->Open (44100.0, 64));
            Block block;
            ASSERT_TRUE (plugin->Process (64, block.ins, block.outs.data(), nullptr, 0));
        }
        const std::string text = output.Stop();
        SCOPED_TRACE ("round " + std::to_string (round));

        EXPECT_NE (text.find ("LoadMapping (file refused, current mapping kept"), std::string::npos);
        for (const char* name : { "library_path.prefs", "last_controller.prefs", "last_preset.prefs" })
        {
            if (round == 1 && std::string (name) == "library_path.prefs")
                continue; // read once per process, when the folder locator is made
            EXPECT_NE (text.find (std::string ("Settings file refused, defaults used: ") + (Settings() / name).string()),
                       std::string::npos) << name;
            EXPECT_TRUE (fs::exists (Settings() / (std::string (name) + ".damaged"))) << name;
        }

        // Defaults, and the pads play from the default notes.
        EXPECT_EQ (plugin->GetParameter (12), 0.0f);
        VstHostMidiEvent note;
        note.bytes[0] = 0x90;
        note.bytes[1] = 60;
        note.bytes[2] = 120;
        float peak = 0.0f;
        for (int i = 0; i < 40; ++i)
        {
            Block block;
            ASSERT_TRUE (plugin->Process (64, block.ins, block.outs.data(), i == 0 ? &note : nullptr, i == 0 ? 1 : 0));
            peak = std::max (peak, block.Peak());
        }
        EXPECT_GT (peak, 0.0f);
    }
}

// A preset file as the library holds it: "XML" NUL, the header's stored
// length (its text and a NUL), the header, then the body tag and what follows.
std::string PresetFileBytes (const std::string& inHeader, const std::string& inAfterHeader, int32_t inLength = -1)
{
    const int32_t length = inLength >= 0 ? inLength : int32_t (inHeader.size() + 1);
    std::string bytes ("XML", 4);
    for (int b = 0; b < 4; ++b)
        bytes += static_cast<char> ((static_cast<uint32_t> (length) >> (8 * b)) & 0xFF);
    return bytes + inHeader + (inLength >= 0 ? std::string() : std::string (1, '\0')) + inAfterHeader;
}

// A new instance starts with the library's preferred project: damaged
// project files there leave it with the built-in kit, promptly.
TEST_F (VstHostileInput, DamagedProjectFilesInTheLibraryGiveTheDefaultProjectPromptly)
{
    const fs::path library = gRoot / "library";
    const fs::path folder = library / "Factory" / "Broken";
    fs::create_directories (folder);
    WriteFile (library / "prefered_preset_0.prefs", std::string ("\0\0\0\0F_Broken\0", 13));
    // Of this edition, so the library's scan takes it and its body is read.
    const std::string goodHeader = "<VekProject><PresetId ids=\"F_Broken\" name=\"Broken\" version=\"2\"/>"
                                   "<PresetAttributes ZelkoByGenreVersion=\"NUVO\"/></VekProject>";
    const std::string body = std::string ("DATA\0\1\0\0\0", 9) + "\x78\xda not a zlib stream";
    struct Case { const char* name; std::string bytes; const char* message; };
    const Case cases[] = {
        { "endless header", PresetFileBytes (kEndlessXml, body), "CorvanePreset (header of" },
        { "truncated reference", PresetFileBytes (kTruncatedReference, body), "CorvanePreset (header of" },
        { "header ends in a lead byte", PresetFileBytes ("<a>\xF0\x80", "", 5), "CorvanePreset (header of" },
        { "header length past the end", PresetFileBytes (goodHeader, body, 1 << 30), nullptr },
        { "damaged body", PresetFileBytes (goodHeader, body), "cannot load" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        WriteFile (folder / "Broken.dat", c.bytes);
        fs::remove (Settings() / "last_preset.prefs"); // else the last instance's project is looked up
        CapturedOutput output;
        std::unique_ptr<VstHostedPlugin> plugin;
        {
            Watchdog watchdog (60);
            plugin = LoadOne();
            ASSERT_TRUE (plugin->Open (44100.0, 64));
        }
        const std::string text = output.Stop();
        if (c.message != nullptr)
            EXPECT_NE (text.find (c.message), std::string::npos) << text;

        // The built-in kit plays from the default notes.
        VstHostMidiEvent note;
        note.bytes[0] = 0x90;
        note.bytes[1] = 60;
        note.bytes[2] = 120;
        float peak = 0.0f;
        for (int i = 0; i < 40; ++i)
        {
            Block block;
            ASSERT_TRUE (plugin->Process (64, block.ins, block.outs.data(), i == 0 ? &note : nullptr, i == 0 ? 1 : 0));
            EXPECT_TRUE (block.AllFinite());
            peak = std::max (peak, block.Peak());
        }
        EXPECT_GT (peak, 0.0f);
        plugin->Close();
    }
    fs::remove_all (library / "Factory");
    fs::remove (library / "prefered_preset_0.prefs");
}

TEST_F (VstHostileInput, EdgeValuesOnEveryHostParameterWhileRendering)
{
    auto plugin = LoadOne();
    ASSERT_TRUE (plugin->Open (48000.0, 64));
    constexpr int kHostParameters = 769;

    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float refused[] = { kNaN, -kNaN, kInf, -kInf };
    const float finite[] = { 1.0e30f, -1.0e30f, -0.0f, 0.0f, 1.0f, std::nextafter (1.0f, 2.0f), 0.5f };

    Block block;
    for (int id = 0; id < kHostParameters; ++id)
    {
        for (float value : finite)
        {
            plugin->SetParameter (id, value);
            ASSERT_TRUE (plugin->Process (64, block.ins, block.outs.data(), nullptr, 0));
            ASSERT_TRUE (block.AllFinite()) << "parameter " << id << " at " << value;
            ASSERT_TRUE (std::isfinite (plugin->GetParameter (id))) << "parameter " << id << " at " << value;
        }
        const float before = plugin->GetParameter (id);
        for (float value : refused)
        {
            plugin->SetParameter (id, value);
            ASSERT_TRUE (plugin->Process (64, block.ins, block.outs.data(), nullptr, 0));
            ASSERT_TRUE (block.AllFinite()) << "parameter " << id << " at " << value;
            // Refused: the value before stays.
            ASSERT_EQ (plugin->GetParameter (id), before) << "parameter " << id << " at " << value;
        }
    }

    // Still rendering, and its state restores in a fresh instance.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (plugin->Process (64, block.ins, block.outs.data(), nullptr, 0));
        ASSERT_TRUE (block.AllFinite());
    }
    std::vector<uint8_t> chunk;
    ASSERT_TRUE (plugin->GetChunk (chunk));
    auto fresh = LoadOne();
    ASSERT_TRUE (fresh->Open (48000.0, 64));
    ASSERT_TRUE (fresh->SetChunk (chunk));
    ASSERT_TRUE (fresh->Process (64, block.ins, block.outs.data(), nullptr, 0));
    // The sequencer's loop switch is a session state: a restored project
    // ends it once the library's message thread has told the command layer
    // (when depends on that thread), so it is left out here.
    constexpr int kLoopOn = 105;
    for (int id = 0; id < kHostParameters; ++id)
        if (id != kLoopOn)
            EXPECT_EQ (fresh->GetParameter (id), plugin->GetParameter (id)) << "parameter " << id;
    // What the fresh instance saves restores in turn: the same host values
    // again (the instance's own values and the global settings are not part
    // of a restore, so the chunk bytes themselves may differ).
    std::vector<uint8_t> again;
    ASSERT_TRUE (fresh->GetChunk (again));
    auto third = LoadOne();
    ASSERT_TRUE (third->Open (48000.0, 64));
    ASSERT_TRUE (third->SetChunk (again));
    ASSERT_TRUE (third->Process (64, block.ins, block.outs.data(), nullptr, 0));
    for (int id = 0; id < kHostParameters; ++id)
        if (id != kLoopOn)
            EXPECT_EQ (third->GetParameter (id), plugin->GetParameter (id)) << "parameter " << id;
}

TEST_F (VstHostileInput, MalformedSysexEventsAreDroppedAndTheRestPlays)
{
    auto plugin = LoadOne();
    ASSERT_TRUE (plugin->Open (44100.0, 64));

    Vst2::VstMidiSysexEvent empty {};
    empty.type = Vst2::kVstSysExType;
    empty.byteSize = sizeof (empty);
    Vst2::VstMidiSysexEvent negative = empty;
    char bytes[3] = { char (0xF0), 0x7E, char (0xF7) };
    negative.sysexDump = bytes;
    negative.dumpBytes = -4;
    Vst2::VstMidiSysexEvent good = empty;
    good.sysexDump = bytes;
    good.dumpBytes = 3;
    Vst2::VstMidiEvent note {};
    note.type = Vst2::kVstMidiType;
    note.byteSize = sizeof (note);
    note.midiData[0] = char (0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 120;

    // More events than the filter passes on in one piece.
    constexpr int kCount = 600;
    std::vector<char> storage (sizeof (Vst2::VstEvents) + kCount * sizeof (Vst2::VstEvent*));
    auto* list = reinterpret_cast<Vst2::VstEvents*> (storage.data());
    list->numEvents = kCount;
    for (int i = 0; i < kCount; ++i)
    {
        Vst2::VstEvent* e = nullptr;
        switch (i % 5)
        {
            case 0: e = reinterpret_cast<Vst2::VstEvent*> (&empty); break;
            case 1: e = reinterpret_cast<Vst2::VstEvent*> (&negative); break;
            case 2: e = nullptr; break;
            case 3: e = reinterpret_cast<Vst2::VstEvent*> (&good); break;
            default: e = i == kCount - 1 ? reinterpret_cast<Vst2::VstEvent*> (&note) : reinterpret_cast<Vst2::VstEvent*> (&good); break;
        }
        list->events[i] = e;
    }
    plugin->DispatchRaw (Vst2::effProcessEvents, 0, 0, list);
    plugin->DispatchRaw (Vst2::effProcessEvents, 0, 0, nullptr);

    float peak = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        Block block;
        ASSERT_TRUE (plugin->Process (64, block.ins, block.outs.data(), nullptr, 0));
        ASSERT_TRUE (block.AllFinite());
        peak = std::max (peak, block.Peak());
    }
    EXPECT_GT (peak, 0.0f); // the note among them played
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

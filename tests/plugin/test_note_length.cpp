// What a pad note's length does, the same in every binding: a new instance
// starts with the factory "Init Kit", whose sample instruments are one-shots
// (a hit plays to its sample's end however long the pad is held). Without a
// library (the run with VEK_NOTE_LENGTH_BUILT_IN set) every pad is the
// built-in synthesised voice, a gated instrument (it sounds while the note
// is held and then releases). A short and a long note on each go through the
// VST 2.4 entry, the VST3 and LV2 builds (all three rendering offline, as a
// host's export does) and the internal sequencer's own step note.

#include "lv2_test_host.h"
#include "plugin_test_support.h"
#include "vst3_test_host.h"

#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "tools/vekhost/vst_host.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kCall = 64;           // frames per host call in every binding
constexpr int kKickPad = 60;        // pad 1: the kit's 0.6 s kick sample
constexpr int kGatedPad = 72;       // pad 13, with the built-in voice
constexpr int kVelocity = 100;
constexpr int kKickSampleFrames = 26460;
// A pad controller's hit: the sequencer's own note length (31 kernel blocks).
constexpr int kShortNote = 31 * 32;
constexpr int kKickWindow = 64 * 512;          // 0.74 s: the whole sample and after
constexpr int kLongKickNote = 64 * 448;        // released after the sample ended
constexpr int kGatedWindow = 64 * 192;
constexpr int kLongGatedNote = 64 * 128;
constexpr int kGap = 64 * 16;
constexpr int kSettle = 64 * 4000;             // before the first take

struct Take
{
    int note, length, window;
};
const Take kTakes[] = { { kKickPad, kShortNote, kKickWindow }, { kKickPad, kLongKickNote, kKickWindow },
                        { kGatedPad, kShortNote, kGatedWindow }, { kGatedPad, kLongGatedNote, kGatedWindow } };
enum { kKickShort, kKickLong, kGatedShort, kGatedLong, kKickTwice };
constexpr int kSecondHit = 64 * 140; // while the first still sounds

struct Note
{
    int frame;
    uint8_t status, note, velocity;
};

// One binding: renders inFrames in host calls of kCall frames, with the notes
// at frames counted from the first one rendered, and gives back channel 0
// of the main pair.
class Binding
{
public:
    virtual ~Binding() = default;
    virtual std::vector<float> Play (int inFrames, const std::vector<Note>& inNotes) = 0;

    // Every take in order, each followed by a short pause.
    std::vector<std::vector<float>> PlayTakes()
    {
        // The factory kit's strips stand above 0 dB: their gains glide up
        // from the default level for a while after the project loads.
        Play (kSettle, {});
        std::vector<std::vector<float>> takes;
        for (const Take& take : kTakes)
        {
            takes.push_back (Play (take.window, { { 0, 0x90, static_cast<uint8_t> (take.note), kVelocity },
                                                  { take.length, 0x80, static_cast<uint8_t> (take.note), 0 } }));
            Play (kGap, {});
        }
        return takes;
    }
};

class VstBinding : public Binding
{
public:
    VstBinding()
    {
        mPlugin.SetOfflineRender (true);
        EXPECT_TRUE (mPlugin.Load (std::getenv ("VEK_VST_PATH"))) << mPlugin.GetError();
        EXPECT_TRUE (mPlugin.Open (vst3_test::kRate, kCall));
    }
    std::vector<float> Play (int inFrames, const std::vector<Note>& inNotes) override
    {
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
                    e.bytes[0] = n.status, e.bytes[1] = n.note, e.bytes[2] = n.velocity;
                    events.push_back (e);
                }
            mPlugin.Process (kCall, nullptr, outs.data(), events.data(), static_cast<int> (events.size()));
            left.insert (left.end(), channels[0].begin(), channels[0].end());
        }
        return left;
    }

private:
    VstHostedPlugin mPlugin;
};

class Vst3Binding : public Binding
{
public:
    Vst3Binding()
    {
        EXPECT_TRUE (mModule.Load (std::getenv ("VEK_VST3_PATH")));
        EXPECT_TRUE (mInstance.Create (mModule, mHost, Steinberg::Vst::kOffline));
    }
    std::vector<float> Play (int inFrames, const std::vector<Note>& inNotes) override
    {
        static_assert (vst3_test::kBlock == kCall);
        std::vector<float> left;
        for (int done = 0; done < inFrames; done += kCall)
        {
            vst3_test::NoteList notes;
            for (const Note& n : inNotes)
                if (n.frame >= done && n.frame < done + kCall)
                {
                    if (n.status == 0x90)
                        notes.AddNoteOn (n.note, n.velocity / 127.0f, n.frame - done);
                    else
                        notes.AddNoteOff (n.note, n.frame - done);
                }
            std::vector<float> all;
            mInstance.Run (0.0f, 0.0f, &notes, false, all);
            left.insert (left.end(), all.begin(), all.begin() + kCall);
        }
        return left;
    }

private:
    vst3_test::TestHostApplication mHost;
    vst3_test::Vst3Module mModule;
    vst3_test::Vst3Instance mInstance;
};

class Lv2Binding : public Binding
{
public:
    Lv2Binding()
    {
        EXPECT_NE (mWorld.plugin, nullptr) << "bundle not found (VEK_LV2_BUNDLE)";
        if (mWorld.plugin != nullptr)
            EXPECT_TRUE (mInstance.Create (mWorld, true));
    }
    std::vector<float> Play (int inFrames, const std::vector<Note>& inNotes) override
    {
        static_assert (lv2_test::kBlock == kCall);
        std::vector<float> left;
        for (int done = 0; done < inFrames; done += kCall)
        {
            std::vector<lv2_test::Lv2MidiEvent> events;
            for (const Note& n : inNotes)
                if (n.frame >= done && n.frame < done + kCall)
                    events.push_back ({ n.frame - done, { n.status, n.note, n.velocity } });
            std::vector<float> all;
            mInstance.Run (0.0f, 0.0f, events, all);
            left.insert (left.end(), all.begin(), all.begin() + kCall);
        }
        return left;
    }

private:
    lv2_test::Lv2World mWorld;
    lv2_test::Lv2Instance mInstance;
};

float Peak (const std::vector<float>& inFrames, size_t inFrom, size_t inTo)
{
    float peak = 0.0f;
    for (size_t i = inFrom; i < inTo && i < inFrames.size(); ++i)
        peak = std::max (peak, std::fabs (inFrames[i]));
    return peak;
}

// The frames from the first one that sounds: the hits of two renders line
// up whatever block their note arrived in.
std::vector<float> FromOnset (const std::vector<float>& inFrames)
{
    size_t onset = 0;
    while (onset < inFrames.size() && std::fabs (inFrames[onset]) < 1.0e-6f)
        ++onset;
    return std::vector<float> (inFrames.begin() + static_cast<long> (onset), inFrames.end());
}

float Distance (const std::vector<float>& inA, const std::vector<float>& inB, size_t inFrames)
{
    float d = inA.size() < inFrames || inB.size() < inFrames ? 1.0f : 0.0f;
    for (size_t i = 0; i < inFrames && i < inA.size() && i < inB.size(); ++i)
        d = std::max (d, std::fabs (inA[i] - inB[i]));
    return d;
}

// Every pad plays the built-in voice: no library.
bool BuiltInKit() { return std::getenv ("VEK_NOTE_LENGTH_BUILT_IN") != nullptr; }

class NoteLength : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // New instances start with the factory library the build wrote, or
        // with none (a folder that does not exist).
        const juce::File build (juce::String (std::getenv ("VEK_BUILD_DIR")));
        const juce::File library = BuiltInKit() ? build.getChildFile ("note-length-no-library-" + juce::String (getpid()))
                                                : build.getChildFile ("factory-library");
        setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
    }

    // The VST 2.4 entry's takes, the reference of every other binding.
    static const std::vector<std::vector<float>>& VstTakes()
    {
        static const std::vector<std::vector<float>> takes = [] {
            VstBinding binding;
            std::vector<std::vector<float>> played = binding.PlayTakes();
            // And the kick hit again while it sounds.
            played.push_back (binding.Play (kSecondHit + kKickWindow, { { 0, 0x90, kKickPad, kVelocity },
                                                                        { kShortNote, 0x80, kKickPad, 0 },
                                                                        { kSecondHit, 0x90, kKickPad, kVelocity },
                                                                        { kSecondHit + kShortNote, 0x80, kKickPad, 0 } }));
            return played;
        }();
        return takes;
    }
};

TEST_F (NoteLength, AOneShotPadPlaysToItsEndAndAGatedOneFollowsTheNoteInEveryBinding)
{
    const std::vector<std::vector<float>>& vst = VstTakes();
    std::vector<std::vector<float>> vst3, lv2;
    {
        Vst3Binding binding;
        vst3 = binding.PlayTakes();
    }
    {
        Lv2Binding binding;
        lv2 = binding.PlayTakes();
    }

    if (! BuiltInKit())
    {
    // The kick: a 22 ms hit and one held past the sample's end sound alike,
    // the whole sample, and nothing after it.
    const std::vector<float>& kickShort = vst[kKickShort];
    const std::vector<float>& kickLong = vst[kKickLong];
    ASSERT_GT (Peak (kickShort, 0, 2048), 1.0e-2f) << "the kit's kick sounds";
    EXPECT_GT (Peak (kickShort, kKickSampleFrames - 8000, kKickSampleFrames - 2000), 1.0e-3f)
        << "a short hit plays on to the sample's end";
    const float kickPeak = Peak (kickShort, 0, kKickWindow);
    EXPECT_LT (Peak (kickShort, kKickSampleFrames + 2048, kKickWindow), 0.01f * kickPeak) << "and stops there";
    EXPECT_LT (Distance (FromOnset (kickShort), FromOnset (kickLong), kKickSampleFrames), 1.0e-6f)
        << "the note's length changes nothing";

    // The pad's own next hit restarts it: the sounding hit fades over one
    // kernel block, then the sample plays from its start again, one block
    // later than a hit on a silent pad.
    const std::vector<float>& twice = vst[kKickTwice];
    const std::vector<float> restarted (twice.begin() + kSecondHit + 64, twice.end());
    const std::vector<float> fresh (kickShort.begin() + 32, kickShort.end());
    EXPECT_GT (Peak (twice, kSecondHit + 32, kSecondHit + 48), 1.0e-3f) << "the first hit fades";
    // (Within rounding of the kick's level: the fade of the first hit leaves
    // its last float bits in the sum.)
    EXPECT_LT (Distance (restarted, fresh, kKickSampleFrames - 64), 1.0e-5f * kickPeak) << "the second hit is a new one";
    }
    else
    {
    // The built-in voice sounds while its note is held and then releases.
    const std::vector<float>& gatedShort = vst[kGatedShort];
    const std::vector<float>& gatedLong = vst[kGatedLong];
    ASSERT_GT (Peak (gatedShort, 0, kShortNote), 1.0e-2f) << "the built-in voice sounds";
    const float gatedPeak = Peak (gatedLong, 0, kGatedWindow);
    EXPECT_LT (Peak (gatedShort, kShortNote + 4096, kShortNote + 6144), 0.01f * gatedPeak) << "a short note has ended";
    EXPECT_GT (Peak (gatedLong, kShortNote + 4096, kShortNote + 6144), 0.3f * gatedPeak) << "a held one still sounds";
    EXPECT_LT (Peak (gatedLong, kGatedWindow - 512, kGatedWindow), 0.01f * gatedPeak) << "and ends after its release";
    }

    // The other bindings give the same sound for every take.
    for (int take = kKickShort; take <= kGatedLong; ++take)
    {
        EXPECT_EQ (Distance (vst[take], vst3[take], vst[take].size()), 0.0f) << "VST3, take " << take;
        EXPECT_EQ (Distance (vst[take], lv2[take], vst[take].size()), 0.0f) << "LV2, take " << take;
    }
}

TEST_F (NoteLength, TheSequencersStepNotesSoundAsAHostsShortNotes)
{
    const std::vector<std::vector<float>>& host = VstTakes();

    ProcessorPtr processor (VekAudioProcessor::Create());
    ASSERT_NE (processor, nullptr);
    const auto* preset = dynamic_cast<const VekPreset*> (processor->GetCurrentPreset());
    ASSERT_NE (preset, nullptr);
    ASSERT_EQ (preset->GetName() == "Init Kit", ! BuiltInKit());
    processor->setNonRealtime (true);
    QuarterNoteHead head;
    head.playing = false;
    processor->setPlayHead (&head);
    processor->prepareToPlay (vst3_test::kRate, kCall);
    // The kit's sample instruments are one-shots; the built-in voice is not.
    if (BuiltInKit())
        EXPECT_NE (processor->GetKernel()->GetProgram (kGatedPad - 60)->GetVoiceMode(), kVoiceMode_ONE_SHOT);
    else
        EXPECT_EQ (processor->GetKernel()->GetProgram (kKickPad - 60)->GetVoiceMode(), kVoiceMode_ONE_SHOT);

    PatternStore& patterns = *processor->GetPatternStore();
    auto setStep = [&patterns] (int inPad, int inVelocity) {
        for (int track = 0; track < 16; ++track)
            for (int step = 0; step < 16; ++step)
                SetStepVelocity (patterns, 0, 0, step, track, 0);
        if (inPad >= 0)
            SetStepVelocity (patterns, 0, 0, 0, inPad - 60, static_cast<uint8_t> (inVelocity));
    };
    juce::AudioBuffer<float> buffer (34, kCall);
    auto play = [&] (int inFrames, bool inPlaying) {
        std::vector<float> left;
        head.playing = inPlaying;
        for (int done = 0; done < inFrames; done += kCall)
        {
            head.ppq = done / vst3_test::kRate * 2.0;
            juce::MidiBuffer midi;
            buffer.clear();
            processor->processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kCall);
        }
        return left;
    };
    setStep (-1, 0);
    play (kSettle, false);

    for (const int take : { BuiltInKit() ? kGatedShort : kKickShort })
    {
        const Take& t = kTakes[take];
        setStep (t.note, kVelocity);
        const std::vector<float> stepped = play (t.window, true);
        setStep (-1, 0);
        play (kGap, false);
        ASSERT_GT (Peak (stepped, 0, 2048), 1.0e-2f) << "the step sounds, take " << take;
        const size_t frames = static_cast<size_t> (take == kKickShort ? kKickSampleFrames : kGatedWindow - 2048);
        EXPECT_LT (Distance (FromOnset (stepped), FromOnset (host[take]), frames), 1.0e-6f) << "take " << take;
    }
    processor->setPlayHead (nullptr);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

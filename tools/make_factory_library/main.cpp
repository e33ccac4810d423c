// Writes the small factory library of our own into the given folder:
//
//   Factory/<Project>/<Project>.dat     projects written with the store's code
//   Factory/<Project>/Audio/DrumN/Layer0/<sound>.wav   their one-shots, which
//                                       the projects' sample players play
//   Factory/Demo/Demo Song/...          a project whose song chains its patterns
//   Factory/<Project>/<Project>.png     its cover (drawn here), its author image
//   prefered_preset_0.prefs             the project a new instance starts with
//
// Every sound is synthesised here from a seeded generator, so the output is
// the same bytes on every run. Nothing comes from anywhere else.
//
// Usage: make_factory_library <library folder>

#include "cover_art.h"

#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "store/default_programs.h"
#include "patterns/pattern_store.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include "services/vek_parameter_handler.h"
#include "platform/settings/settings_store.h"
#include "platform/system/millisecond_clock.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kDefaultProjectName = "Init Kit";

// The generator the sounds share: a 32-bit LCG, seeded per sound.
struct Noise
{
    uint32_t state;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double> (state >> 8) / 8388608.0 - 1.0;
    }
};

struct Sound
{
    const char* file;      // file name
    const char* drum;      // "Drum" category text
    const char* drumName;  // display name
    const char* icon;      // its icon in the resources' Icons folder
    double seconds;
    int level;             // its strip's level in dB against the kit's loudest (the kick)
    uint32_t seed;
    double (*voice) (double t, Noise& noise, double& state);
};

double Kick (double t, Noise&, double& phase)
{
    const double frequency = 45.0 + 105.0 * std::exp (-t / 0.045);
    phase += 2.0 * kPi * frequency / kRate;
    return std::sin (phase) * std::exp (-t / 0.32) * std::min (1.0, t / 0.001);
}

double Snare (double t, Noise& noise, double& phase)
{
    phase += 2.0 * kPi * 185.0 / kRate;
    return 0.55 * std::sin (phase) * std::exp (-t / 0.08) + 0.6 * noise.Next() * std::exp (-t / 0.16);
}

double HighPassNoise (Noise& noise, double& last)
{
    const double x = noise.Next();
    const double y = x - last;
    last = x;
    return 0.5 * y;
}

double ClosedHat (double t, Noise& noise, double& last) { return HighPassNoise (noise, last) * std::exp (-t / 0.025); }
double OpenHat (double t, Noise& noise, double& last) { return HighPassNoise (noise, last) * std::exp (-t / 0.22); }

double Tom (double t, double inBase, double& phase)
{
    const double frequency = inBase * (1.0 + 0.6 * std::exp (-t / 0.06));
    phase += 2.0 * kPi * frequency / kRate;
    return std::sin (phase) * std::exp (-t / 0.25);
}
double HighTom (double t, Noise&, double& phase) { return Tom (t, 220.0, phase); }
double MidTom (double t, Noise&, double& phase) { return Tom (t, 160.0, phase); }
double LowTom (double t, Noise&, double& phase) { return Tom (t, 110.0, phase); }

// A resonant bank: the noise excites a few fixed partials.
double Cymbal (double t, Noise& noise, double inDecay)
{
    double sum = 0.0;
    static const double kPartials[] = { 3150.0, 4270.0, 5530.0, 6910.0, 8230.0 };
    for (double partial : kPartials)
        sum += std::sin (2.0 * kPi * partial * t + partial);
    return (0.35 * sum / 5.0 + 0.45 * noise.Next()) * std::exp (-t / inDecay);
}
double Crash (double t, Noise& noise, double&) { return Cymbal (t, noise, 0.6); }
double Ride (double t, Noise& noise, double&) { return 0.7 * Cymbal (t, noise, 0.45); }

double Clap (double t, Noise& noise, double&)
{
    // Four short bursts, the last one long.
    double envelope = 0.0;
    for (int burst = 0; burst < 4; ++burst)
    {
        const double start = burst * 0.011;
        if (t >= start)
            envelope += std::exp (-(t - start) / (burst == 3 ? 0.09 : 0.006));
    }
    return 0.5 * noise.Next() * std::min (1.0, envelope);
}

double Rim (double t, Noise& noise, double& phase)
{
    phase += 2.0 * kPi * 1700.0 / kRate;
    return (0.7 * std::sin (phase) + 0.3 * noise.Next()) * std::exp (-t / 0.012);
}

double Perc (double t, Noise&, double& phase)
{
    phase += 2.0 * kPi * (620.0 + 200.0 * std::exp (-t / 0.02)) / kRate;
    return std::sin (phase) * std::exp (-t / 0.09);
}

// A bell of two detuned square waves, each built from its first odd
// harmonics so nothing aliases.
double Cowbell (double t, Noise&, double&)
{
    double sum = 0.0;
    for (double base : { 562.0, 845.0 })
        for (int h = 1; h <= 7; h += 2)
            sum += std::sin (2.0 * kPi * base * h * t) / h;
    const double envelope = 0.65 * std::exp (-t / 0.012) + 0.35 * std::exp (-t / 0.16);
    return 0.5 * sum * envelope * std::min (1.0, t / 0.0005);
}

// Brushed noise that swells in and dies fast: a shaker's grains.
double Shaker (double t, Noise& noise, double& last)
{
    const double swell = std::min (1.0, t / 0.012);
    return HighPassNoise (noise, last) * swell * std::exp (-std::max (0.0, t - 0.012) / 0.05);
}

double Conga (double t, Noise& noise, double& phase)
{
    const double frequency = 196.0 * (1.0 + 0.25 * std::exp (-t / 0.015));
    phase += 2.0 * kPi * frequency / kRate;
    const double slap = 0.25 * noise.Next() * std::exp (-t / 0.004);
    return std::sin (phase) * std::exp (-t / 0.2) + slap;
}

// A laser zap: a sine falling from 2.4 kHz to 90 Hz.
double Zap (double t, Noise&, double& phase)
{
    const double frequency = 90.0 + 2310.0 * std::exp (-t / 0.035);
    phase += 2.0 * kPi * frequency / kRate;
    return std::sin (phase) * std::exp (-t / 0.18) * std::min (1.0, t / 0.0005);
}

// Slot order = sequencer track order.
const Sound kSounds[] = {
    { "kick.wav", "Bass Drum", "Kick", "default/BD", 0.6, 0, 11, Kick },
    { "snare.wav", "Snare Drum", "Snare", "default/SD", 0.45, -1, 12, Snare },
    { "closed_hat.wav", "Closed Hi-Hat", "Closed Hat", "default/CH", 0.15, -6, 13, ClosedHat },
    { "open_hat.wav", "Open Hi-Hat", "Open Hat", "default/OH", 0.7, -7, 14, OpenHat },
    { "high_tom.wav", "Hi-Tom", "High Tom", "default/HT", 0.6, -2, 15, HighTom },
    { "mid_tom.wav", "Mid-Tom", "Mid Tom", "default/MT", 0.6, -2, 16, MidTom },
    { "low_tom.wav", "Low-Tom", "Low Tom", "default/LT", 0.7, -2, 17, LowTom },
    { "crash.wav", "Crash", "Crash", "default/CR", 1.5, -6, 18, Crash },
    { "clap.wav", "Clap", "Clap", "default/CP", 0.4, -2, 19, Clap },
    { "rim.wav", "Rimshot", "Rim", "default/RS", 0.1, -3, 20, Rim },
    { "ride.wav", "Ride", "Ride", "default/RD", 1.2, -7, 21, Ride },
    { "perc.wav", "Perc", "Perc", "default/PERC", 0.3, -4, 22, Perc },
    { "cowbell.wav", "Perc", "Cowbell", "default/PERC", 0.5, -6, 23, Cowbell },
    { "shaker.wav", "Perc", "Shaker", "default/PERC", 0.2, -6, 24, Shaker },
    { "conga.wav", "Perc", "Conga", "default/PERC", 0.6, -3, 25, Conga },
    { "zap.wav", "Fx", "Zap", "default/FX", 0.5, -5, 26, Zap },
};
constexpr int kSoundCount = static_cast<int> (sizeof (kSounds) / sizeof (kSounds[0]));

enum Track { kKick, kSnare, kClosedHat, kOpenHat, kHighTom, kMidTom, kLowTom, kCrash, kClap, kRim, kRide, kPerc,
             kCowbell, kShaker, kConga, kZap };
static_assert (kZap + 1 == kSoundCount && kSoundCount == 16, "one sound per pad");

juce::MemoryBlock SynthesiseWav (const Sound& inSound)
{
    const int frames = static_cast<int> (inSound.seconds * kRate);
    Noise noise { inSound.seed * 2654435761u };
    double state = 0.0;
    std::vector<double> raw (static_cast<size_t> (frames));
    double peak = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / kRate;
        // A short fade at the end, so no sound stops with a click.
        const double fade = std::min (1.0, (frames - i) / (0.005 * kRate));
        raw[static_cast<size_t> (i)] = inSound.voice (t, noise, state) * fade;
        peak = std::max (peak, std::abs (raw[static_cast<size_t> (i)]));
    }
    // Every sound peaks at the same level, below full scale.
    const double gain = peak > 0.0 ? 0.85 / peak : 0.0;
    std::vector<int16_t> samples (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t> (i)] = static_cast<int16_t> (std::lround (raw[static_cast<size_t> (i)] * gain * 32767.0));
    // RIFF/WAVE, PCM 16-bit mono.
    juce::MemoryOutputStream out;
    const int dataBytes = frames * 2;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (kRate);
    out.writeInt (kRate * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int16_t s : samples)
        out.writeShort (s);
    return out.getMemoryBlock();
}

struct Hit
{
    int track;
    int step;
    int velocity;
};

struct PatternPlan
{
    int bank;
    int pattern;
    std::vector<Hit> hits;
};

std::vector<Hit> Every (int inTrack, int inFirst, int inSpacing, int inVelocity, int inAccentEvery = 0, int inAccent = 0)
{
    std::vector<Hit> hits;
    int n = 0;
    for (int step = inFirst; step < 16; step += inSpacing, ++n)
        hits.push_back ({ inTrack, step, inAccentEvery > 0 && n % inAccentEvery == 0 ? inAccent : inVelocity });
    return hits;
}

std::vector<Hit> Join (std::initializer_list<std::vector<Hit>> inParts)
{
    std::vector<Hit> all;
    for (const auto& part : inParts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

struct ProjectPlan
{
    const char* name;
    const char* folder; // below the library
    const char* style;
    const char* characteristics;
    int bpm;
    std::vector<PatternPlan> patterns;
    std::vector<int> songChain; // bank * 16 + pattern
};

std::vector<ProjectPlan> Plans()
{
    const auto groove = Join ({ Every (kKick, 0, 4, 120), Every (kSnare, 4, 8, 110), Every (kClosedHat, 0, 2, 80, 2, 100) });
    const auto fourOnTheFloor = Join ({ Every (kKick, 0, 4, 127), Every (kClap, 4, 8, 100), Every (kOpenHat, 2, 4, 90) });
    const auto backbeat = Join ({ { { kKick, 0, 120 }, { kKick, 7, 90 }, { kKick, 10, 110 } }, Every (kSnare, 4, 8, 120),
                                  Every (kClosedHat, 0, 2, 85), { { kRim, 14, 70 } } });
    const auto sixteenths = Join ({ Every (kClosedHat, 0, 1, 70, 4, 110), Every (kKick, 0, 8, 120), { { kSnare, 4, 110 }, { kSnare, 12, 110 } } });
    const auto fill = Join ({ Every (kKick, 0, 4, 120), { { kHighTom, 8, 110 }, { kHighTom, 9, 100 }, { kMidTom, 10, 105 }, { kMidTom, 11, 100 },
                                                         { kLowTom, 12, 115 }, { kLowTom, 13, 105 }, { kCrash, 0, 100 }, { kPerc, 6, 80 } } });
    const auto ride = Join ({ Every (kKick, 0, 4, 115), Every (kSnare, 4, 8, 110), Every (kRide, 0, 2, 90) });
    return {
        { kDefaultProjectName, "Factory", "Electronic", "Punchy", 120, { { 0, 0, groove } }, {} },
        { "Four On The Floor", "Factory", "House", "Driving", 124, { { 0, 0, fourOnTheFloor } }, {} },
        { "Backbeat", "Factory", "Rock", "Groovy", 96, { { 0, 0, backbeat } }, {} },
        { "Sixteenth Hats", "Factory", "Hip Hop", "Busy", 90, { { 0, 0, sixteenths } }, {} },
        { "Demo Song", "Factory/Demo", "Electronic", "Song", 120,
          { { 0, 0, groove }, { 0, 1, ride }, { 0, 2, sixteenths }, { 0, 3, fill } }, { 0, 0, 1, 1, 2, 3 } },
    };
}

// The project values: the defaults, every strip at its sound's level with
// its low-pass open, and the project tempo. A strip's level moves 1 dB a
// step of 114 (90 is 0 dB); the kick at +11 dB lets the factory groove peak
// between -6 and -3 dBFS at the default main volume.
constexpr int kKickLevelStep = 101;
void SetProjectValues (VekPresetChunkManager& ioChunks, VekParameterHandler& inHandler, int inBpm)
{
    ProjectParameterValues values {};
    for (int id = 0; id < kProjectParameterCount; ++id)
        values[static_cast<size_t> (id)] = inHandler.GetDefaultValue (id);
    ioChunks.SetParameterDefaults (values);
    for (int t = 0; t < 16; ++t)
    {
        values[static_cast<size_t> (39 + t)] = static_cast<float> (kKickLevelStep + kSounds[t].level) / 114.0f;
        values[static_cast<size_t> (191 + t)] = 1.0f;
        values[static_cast<size_t> (3187 + t)] = 1.0f;
    }
    // Tempo 10..300 BPM normalised.
    values[3114] = static_cast<float> (inBpm - 10) / 290.0f;
    ioChunks.GetProject().SetParameterValues (values);
}

// The cover the library page and the browser show for the project.
bool WriteCover (const ProjectPlan& inPlan, const juce::File& inFolder, VekPreset& ioPreset)
{
    std::vector<factory::CoverStep> steps;
    if (! inPlan.patterns.empty())
        for (const Hit& hit : inPlan.patterns.front().hits)
            steps.push_back ({ hit.track, hit.step, hit.velocity });
    const juce::MemoryBlock png = factory::DrawProjectCover (inPlan.style, inPlan.name, steps);
    const juce::File file = inFolder.getChildFile (juce::String (inPlan.name) + ".png");
    if (png.isEmpty() || ! inFolder.createDirectory() || ! ReplaceFileAtomically (file, png.getData(), png.getSize()))
        return false;
    ioPreset.SetAttribute ("PresetAuthorImage", file.getFileName());
    return true;
}

bool WriteProject (const ProjectPlan& inPlan, const juce::File& inLibrary, VekParameterHandler& inHandler,
                   int64_t inIdTime, juce::String& outId)
{
    const juce::File folder = inLibrary.getChildFile (inPlan.folder).getChildFile (inPlan.name);
    VekPresetChunkManager chunks (nullptr);
    VekProgramSection programs;
    chunks.SetProgramImageSection (&programs);
    chunks.SetLibraryFolder (inLibrary);
    SetProjectValues (chunks, inHandler, inPlan.bpm);

    PatternStore& store = *chunks.GetPatternStore();
    for (const auto& pattern : inPlan.patterns)
    {
        SetPatternLength (store, pattern.bank, pattern.pattern, 16);
        for (const Hit& hit : pattern.hits)
            SetStepVelocity (store, pattern.bank, pattern.pattern, hit.step, hit.track, static_cast<uint8_t> (hit.velocity));
    }
    if (! inPlan.songChain.empty())
    {
        for (size_t i = 0; i < inPlan.songChain.size(); ++i)
            store.mSongChain.mEntries[i] = static_cast<uint8_t> (inPlan.songChain[i]);
        store.mSongChain.mLength = static_cast<uint8_t> (inPlan.songChain.size());
    }

    ScriptedMillisecondClock clock (inIdTime);
    VekPreset preset (nullptr, "VekProject", ".dat", inLibrary, clock);
    preset.SetName (inPlan.name);
    preset.SetAttribute ("Fact_User", "Factory");
    preset.SetAttribute ("Demo", juce::String (inPlan.folder).endsWith ("Demo") ? "True" : "False");
    preset.SetAttribute ("ZelkoByGenreVersion", kProductEditionCode);
    preset.SetAttribute ("Bank", "Factory");
    preset.SetAttribute ("Style", inPlan.style);
    preset.SetAttribute ("Characteristics", inPlan.characteristics);
    preset.SetAttribute ("ProjectBPM", juce::String (inPlan.bpm));
    preset.SetFile (folder.getChildFile (juce::String (inPlan.name) + ".dat"));
    if (! WriteCover (inPlan, folder, preset))
        return false;

    for (int slot = 0; slot < kSoundCount; ++slot)
    {
        const Sound& sound = kSounds[slot];
        const juce::File wav = folder.getChildFile ("Audio/Drum" + juce::String (slot + 1) + "/Layer0").getChildFile (sound.file);
        const juce::MemoryBlock bytes = SynthesiseWav (sound);
        if (! wav.getParentDirectory().createDirectory()
            || ! ReplaceFileAtomically (wav, bytes.getData(), bytes.getSize()))
            return false;
        // Each instrument is a sample player whose one zone plays Sample
        // record 0: the one-shot.
        VekProgramPreset* const program = programs.EditProgram (slot + 1);
        if (program == nullptr || ! MakeSamplePlayerKitProgram (*program, { SampleZoneLayout { 0, 127, 3, { 0 } } }))
            return false;
        SamplePathMap map;
        map[kFirstSampleBlockId] = { -1, wav.getFullPathName(), true, true, true };
        chunks.SetSamplePaths (slot, map);
        preset.SetInstrumentAttribute (slot, "Generator", "Sample");
        preset.SetInstrumentAttribute (slot, "Drum", sound.drum);
        preset.SetInstrumentAttribute (slot, "Drum_name", sound.drumName);
        preset.SetInstrumentAttribute (slot, "Drum_icon", sound.icon);
        // The knobs name what they play with, as a kit the editor builds does.
        for (int k = 0; k < 6; ++k)
            preset.SetInstrumentAttribute (slot, "AssignParameter_" + juce::String (k), kSamplePlayerAssignNames[k]);
    }

    // The file goes where the folder above says; Save would put it by name.
    juce::MemoryOutputStream out;
    if (! preset.WriteToStream (chunks, out) || ! ReplaceFileAtomically (preset.GetFile(), out.getData(), out.getDataSize()))
        return false;
    outId = preset.GetId();
    return true;
}

} // namespace

int main (int inArgc, char** inArgv)
{
    if (inArgc != 2)
    {
        std::fprintf (stderr, "usage: make_factory_library <library folder>\n");
        return 2;
    }
    const juce::File library = juce::File::getCurrentWorkingDirectory().getChildFile (inArgv[1]);

    // The parameter defaults come from a handler that must not read or
    // write anybody's settings: it gets a scratch settings folder.
    const juce::File scratch = library.getSiblingFile (library.getFileName() + ".settings");
    setenv ("VEK_SETTINGS_DIR", scratch.getFullPathName().toRawUTF8(), 1);
    setenv ("VEK_TEMP_DIR", scratch.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        VekParameterHandler handler (0);
        juce::String defaultId;
        // Fixed ids, so every run writes the same bytes.
        int64_t idTime = 1700000000000;
        for (const auto& plan : Plans())
        {
            juce::String id;
            if (! WriteProject (plan, library, handler, idTime++, id))
            {
                std::fprintf (stderr, "make_factory_library (cannot write %s)\n", plan.name);
                result = 1;
                break;
            }
            if (juce::String (plan.name) == kDefaultProjectName)
                defaultId = id;
        }
        if (result == 0)
        {
            // (int32 position, id NUL): the project a new instance starts with.
            juce::MemoryOutputStream preferred;
            preferred.writeInt (0);
            preferred.writeString (defaultId);
            if (! ReplaceFileAtomically (library.getChildFile ("prefered_preset_0.prefs"), preferred.getData(),
                                         preferred.getDataSize()))
                result = 1;
        }
    }
    CorvaneFindFolder::DeleteInstance();
    scratch.deleteRecursively();
    if (result == 0)
        std::printf ("make_factory_library: %d projects in %s\n", static_cast<int> (Plans().size()),
                     library.getFullPathName().toRawUTF8());
    return result;
}

// vekhost: loads a VST 2.4 plug-in through VSTPluginMain, plays a MIDI file or
// a built-in drum groove into it with the host transport running from 0,
// renders to a 32-bit float WAV file and prints a summary.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "tools/vekhost/editor_window.h"
#include "tools/vekhost/vst_host.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

// Process exit statuses, which PrintUsage lists as numbers, so both must change together.
// ParseOptions also returns -1, outside this list, when it has printed the help; Run turns that
// into kExitCode_OK.
enum ExitCode
{
    kExitCode_OK = 0,
    kExitCode_FAILURE = 1,
    kExitCode_USAGE = 2,
    kExitCode_NON_FINITE = 3
};

// The defaults are what a run with only --plugin uses; PrintUsage repeats several of them as text,
// so a change here may need one there.
struct HostOptions
{
    std::string pluginPath;
    std::string outPath = "vekhost.wav";
    double sampleRate = 44100.0;
    int blockSize = 512;
    double seconds = 4.0;
    double tempo = 120.0;
    std::string midiPath;
    bool mainOnly = false;
    long long versionAnswer = 2400;
    VstProcessLevelAnswer processLevel = VstProcessLevelAnswer::kOffline;
    double editorSeconds = 0.0;
    std::string screenshotPath;
};

// One short MIDI message at an absolute frame counted from the start of the render. Messages of
// one or two bytes leave the rest at 0.
struct TimedMidi
{
    int64_t sample = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// Running totals for two neighbouring outputs taken together. count is in samples, not frames, so
// the RMS averages over both channels: one at a steady 1.0 beside a silent one gives sqrt(0.5),
// about 0.707.
struct PairStats
{
    double peak = 0.0;
    double sumSquares = 0.0;
    int64_t count = 0;
};

constexpr uint8_t kActiveSensing = 0xFE;

void PrintUsage(FILE* inStream)
{
    std::fprintf(inStream,
                 "usage: vekhost --plugin PATH [options]\n"
                 "  --plugin PATH          VST 2.4 plug-in shared library (required)\n"
                 "  --out FILE.wav         output file (default vekhost.wav)\n"
                 "  --rate HZ              sample rate (default 44100)\n"
                 "  --block N              host block size (default 512)\n"
                 "  --seconds S            length to render (default 4)\n"
                 "  --tempo BPM            host tempo (default 120)\n"
                 "  --midi FILE.mid        Standard MIDI File to play (beats follow the host tempo);\n"
                 "                         without it a two-bar drum groove on channel 10 plays\n"
                 "  --channels main|all    write outputs 1-2 only, or every output (default all)\n"
                 "  --version-answer N     answer to the plug-in's host version request (default 2400)\n"
                 "  --editor S             before rendering, open the plug-in's editor in an X window\n"
                 "                         for S seconds while the engine runs (needs a display)\n"
                 "  --screenshot FILE.png  with --editor: save the window's pixels before it closes\n"
                 "  --process-level L      offline, realtime or unknown: the answer to the plug-in's\n"
                 "                         process level request (default offline; the render runs\n"
                 "                         as fast as the machine goes whatever the answer)\n"
                 "exit status: 0 done, 1 load or render failure, 2 bad options, 3 non-finite samples\n");
}

// Accepts the text only if it is one number up to its end and within the closed range: "44100Hz"
// stops at H and fails, and so does an empty string. The finite test is needed for "nan", which
// would pass both range comparisons. outValue is written only on success.
bool ParseDouble(const char* inText, double inMin, double inMax, double& outValue)
{
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(inText, &end);
    if (end == inText || *end != 0 || errno != 0 || !std::isfinite(value) || value < inMin || value > inMax)
        return false;
    outValue = value;
    return true;
}

// Base 10 throughout, so "0x200" stops at the x and "512.5" at the point, and both are refused.
// strtoll reports overflow through errno, which is why it is cleared first.
bool ParseInteger(const char* inText, long long inMin, long long inMax, long long& outValue)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(inText, &end, 10);
    if (end == inText || *end != 0 || errno != 0 || value < inMin || value > inMax)
        return false;
    outValue = value;
    return true;
}

// Returns kExitCode_OK to go on, or the code to exit with.
int ParseOptions(int inArgc, char** inArgv, HostOptions& outOptions)
{
    // Options may come as "--rate 48000" or "--rate=48000", in any order; a repeated one
    // overwrites the earlier value.
    for (int i = 1; i < inArgc; ++i)
    {
        std::string name = inArgv[i];
        std::string value;
        bool hasValue = false;
        // Only the first equals sign splits, so --out=a=b.wav names the file a=b.wav.
        const size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos)
        {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        if (name == "--help" || name == "-h")
        {
            PrintUsage(stdout);
            return -1;
        }
        if (!hasValue)
        {
            if (i + 1 >= inArgc)
            {
                std::fprintf(stderr, "vekhost: option '%s' needs a value\n", name.c_str());
                return kExitCode_USAGE;
            }
            value = inArgv[++i];
        }

        bool ok = true;
        double number = 0.0;
        long long integer = 0;
        if (name == "--plugin")
            outOptions.pluginPath = value;
        else if (name == "--out")
            outOptions.outPath = value;
        else if (name == "--midi")
            outOptions.midiPath = value;
        else if (name == "--rate")
            ok = ParseDouble(value.c_str(), 8000.0, 384000.0, outOptions.sampleRate);
        else if (name == "--block")
        {
            ok = ParseInteger(value.c_str(), 1, 8192, integer);
            outOptions.blockSize = int(integer);
        }
        else if (name == "--seconds")
        {
            ok = ParseDouble(value.c_str(), 0.0, 3600.0, number) && number > 0.0;
            outOptions.seconds = number;
        }
        else if (name == "--tempo")
            ok = ParseDouble(value.c_str(), 20.0, 999.0, outOptions.tempo);
        else if (name == "--channels")
        {
            ok = value == "main" || value == "all";
            outOptions.mainOnly = value == "main";
        }
        else if (name == "--editor")
        {
            char* end = nullptr;
            errno = 0;
            const double number = std::strtod(value.c_str(), &end);
            // Written as !(number > 0.0) so that NaN, for which the comparison is false, is
            // refused too.
            if (errno != 0 || end == value.c_str() || *end != 0 || !(number > 0.0) || number > 3600.0)
            {
                std::fprintf(stderr, "vekhost: --editor needs a number of seconds above 0 (at most 3600)\n");
                return kExitCode_USAGE;
            }
            outOptions.editorSeconds = number;
        }
        else if (name == "--screenshot")
            outOptions.screenshotPath = value;
        else if (name == "--process-level")
        {
            ok = value == "offline" || value == "realtime" || value == "unknown";
            outOptions.processLevel = value == "offline"    ? VstProcessLevelAnswer::kOffline
                                      : value == "realtime" ? VstProcessLevelAnswer::kByCall
                                                            : VstProcessLevelAnswer::kUnknown;
        }
        else if (name == "--version-answer")
            ok = ParseInteger(value.c_str(), -2147483648LL, 2147483647LL, outOptions.versionAnswer);
        else
        {
            std::fprintf(stderr, "vekhost: unknown option '%s'\n", name.c_str());
            PrintUsage(stderr);
            return kExitCode_USAGE;
        }
        if (!ok)
        {
            std::fprintf(stderr, "vekhost: bad value '%s' for %s\n", value.c_str(), name.c_str());
            return kExitCode_USAGE;
        }
    }
    // Tested after the loop because --plugin may stand anywhere on the command line; an empty
    // value counts as none.
    if (outOptions.pluginPath.empty())
    {
        std::fprintf(stderr, "vekhost: --plugin PATH is required\n");
        PrintUsage(stderr);
        return kExitCode_USAGE;
    }
    return kExitCode_OK;
}

// Relative paths start at the working directory; getChildFile takes an absolute path as it is.
juce::File ResolvePath(const std::string& inPath)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(inPath));
}

// Two bars of 16ths on channel 10 for the factory kit's pads (notes 60 to
// 75: kick, snare, closed and open hat, three toms, crash, clap, rim, ride
// and five percussion sounds), with accents on the beats and ghost notes
// between.
void BuildGroove(const HostOptions& inOptions, int64_t inTotalFrames, std::vector<TimedMidi>& outEvents)
{
    // step counts 16ths from the start of the two bars, 0 to 31. The table needs no order, as each
    // step scans all of it.
    struct Hit
    {
        int step;
        uint8_t note;
        uint8_t velocity;
    };
    static const Hit kGroove[] = {
        {0, 60, 124}, {0, 67, 100}, {3, 60, 70}, {8, 60, 118}, {10, 60, 96},
        {16, 60, 124}, {24, 60, 118}, {27, 60, 80}, {29, 60, 90},
        {4, 61, 120}, {12, 61, 120}, {15, 61, 42}, {20, 61, 120}, {23, 61, 40},
        {28, 61, 124}, {31, 61, 48}, {28, 68, 96},
        {14, 63, 92}, {30, 63, 96}, {22, 73, 64}, {6, 73, 60},
        {18, 71, 70}, {26, 71, 84}, {21, 74, 50}, {25, 74, 54},
        {9, 70, 66}, {11, 75, 58}, {29, 64, 88}, {30, 65, 84}, {31, 66, 80},
        {13, 69, 52}, {19, 72, 60},
    };
    constexpr int kStepsPerLoop = 32;
    constexpr uint8_t kNoteOn = 0x99;    // channel 10
    constexpr uint8_t kNoteOff = 0x89;

    // A 16th in frames, kept fractional: 44100 Hz at 120 BPM gives 5512.5, and 32 steps make
    // 176400 frames, 4 seconds.
    const double stepFrames = inOptions.sampleRate * 60.0 / inOptions.tempo / 4.0;
    // Rounded up plus one spare pass; the onset test below drops the surplus. With the default
    // options that is 2 passes, and the second adds nothing because it starts at frame 176400, the
    // end.
    const int64_t loops = int64_t(std::ceil(double(inTotalFrames) / (stepFrames * kStepsPerLoop))) + 1;
    for (int64_t loop = 0; loop < loops; ++loop)
    {
        for (int step = 0; step < kStepsPerLoop; ++step)
        {
            const int64_t globalStep = loop * kStepsPerLoop + step;
            // Computed from the global step, not by adding up rounded step lengths, so rounding
            // errors don't pile up: at 5512.5 frames a step, step 1 starts at 5513 and step 2 at
            // 11025.
            const int64_t onAt = int64_t(std::llround(double(globalStep) * stepFrames));
            // Half a step later: with the same numbers the notes of step 0 end at frame 2756,
            // before step 1 can strike the same pad again.
            const int64_t offAt = int64_t(std::llround((double(globalStep) + 0.5) * stepFrames));
            if (onAt >= inTotalFrames)
                continue;
            // Closed hat on every 16th: loud on the beat, medium on 8ths.
            const bool openHat = step == 14 || step == 30;
            // On steps 14 and 30 the table's note 63 sounds instead, so the two hats never start
            // together.
            if (!openHat)
            {
                const uint8_t velocity = step % 4 == 0 ? 112 : (step % 2 == 0 ? 84 : 56);
                outEvents.push_back({onAt, {kNoteOn, 62, velocity}});
                outEvents.push_back({offAt, {kNoteOff, 62, 0}});
            }
            for (const Hit& hit : kGroove)
            {
                if (hit.step != step)
                    continue;
                outEvents.push_back({onAt, {kNoteOn, hit.note, hit.velocity}});
                outEvents.push_back({offAt, {kNoteOff, hit.note, 0}});
            }
        }
    }
}

// Turns the file's tracks into one list in track order, not time order; Run sorts it afterwards.
// outSkipped counts system exclusive and long messages, but not meta events or events outside the
// render.
bool ReadMidiFile(const HostOptions& inOptions, int64_t inTotalFrames, std::vector<TimedMidi>& outEvents,
                  int& outSkipped)
{
    const juce::File file = ResolvePath(inOptions.midiPath);
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
    {
        std::fprintf(stderr, "vekhost: cannot open MIDI file '%s'\n", inOptions.midiPath.c_str());
        return false;
    }
    juce::MidiFile midiFile;
    if (!midiFile.readFrom(stream))
    {
        std::fprintf(stderr, "vekhost: '%s' is not a Standard MIDI File\n", inOptions.midiPath.c_str());
        return false;
    }
    const short timeFormat = midiFile.getTimeFormat();
    // A positive format is ticks per quarter note; a negative one marks SMPTE time, which JUCE
    // converts to seconds here.
    const bool ticksPerQuarter = timeFormat > 0;
    if (!ticksPerQuarter)
        midiFile.convertTimestampTicksToSeconds();
    // Ticks use the host's tempo, and the file's own tempo events are dropped with the other meta
    // events. With 480 ticks per quarter, 44100 Hz and 120 BPM a tick is 45.9375 frames, so tick
    // 960 lands at frame 44100.
    const double framesPerTick = ticksPerQuarter ? inOptions.sampleRate * 60.0 / inOptions.tempo / double(timeFormat)
                                                 : 0.0;

    outSkipped = 0;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const juce::MidiMessageSequence* track = midiFile.getTrack(t);
        if (track == nullptr)
            continue;
        for (int e = 0; e < track->getNumEvents(); ++e)
        {
            const juce::MidiMessage& message = track->getEventPointer(e)->message;
            if (message.isMetaEvent())
                continue;
            const int size = message.getRawDataSize();
            // TimedMidi holds three bytes, so the size test also guards the copy below.
            if (message.isSysEx() || size < 1 || size > 3)
            {
                ++outSkipped;
                continue;
            }
            const double stamp = message.getTimeStamp();
            const double frames = ticksPerQuarter ? stamp * framesPerTick : stamp * inOptions.sampleRate;
            // The render covers frames 0 to inTotalFrames - 1. The negated test also drops NaN.
            if (!(frames >= 0.0) || frames >= double(inTotalFrames))
                continue;
            TimedMidi timed;
            timed.sample = int64_t(std::floor(frames));
            const juce::uint8* raw = message.getRawData();
            for (int b = 0; b < size; ++b)
                timed.bytes[b] = raw[b];
            outEvents.push_back(timed);
        }
    }
    return true;
}

// The logarithm of 0 is minus infinity, so silence has its own text. 0.5 prints as -6.02 dBFS
// (0.500000).
void FormatLevel(double inLinear, char* outText, size_t inSize)
{
    if (inLinear > 0.0)
        std::snprintf(outText, inSize, "%.2f dBFS (%.6f)", 20.0 * std::log10(inLinear), inLinear);
    else
        std::snprintf(outText, inSize, "-inf dBFS (%.6f)", inLinear);
}

// Runs the job in a fixed order: options, load, open, the editor if asked for, events, output
// file, render, summary. A failed step returns at once with a message on stderr; non-finite
// samples are only counted during the render and become an exit status after the summary.
int Run(int inArgc, char** inArgv)
{
    HostOptions options;
    const int parsed = ParseOptions(inArgc, inArgv, options);
    if (parsed < 0)
        return kExitCode_OK;
    if (parsed != kExitCode_OK)
        return parsed;

    VstHostedPlugin plugin;
    // Both answers are set before Load, as a plug-in may ask for the host's version while its
    // entry point runs.
    plugin.SetVersionAnswer(intptr_t(options.versionAnswer));
    // A file render: by default the plug-in is told so, and may take the
    // time its streamed samples need.
    plugin.SetProcessLevelAnswer(options.processLevel);
    if (!plugin.Load(options.pluginPath))
    {
        std::fprintf(stderr, "vekhost: cannot load plug-in '%s': %s\n", options.pluginPath.c_str(),
                     plugin.GetError().c_str());
        return kExitCode_FAILURE;
    }
    const VstPluginInfo info = plugin.GetInfo();
    if (info.numOutputs < 1)
    {
        std::fprintf(stderr, "vekhost: cannot load plug-in '%s': it has no outputs\n", options.pluginPath.c_str());
        return kExitCode_FAILURE;
    }
    // Kept as a string because the summary prints it after the plug-in has been closed.
    const std::string name = plugin.GetEffectName();
    if (!plugin.Open(options.sampleRate, options.blockSize))
    {
        std::fprintf(stderr, "vekhost: cannot load plug-in '%s': %s\n", options.pluginPath.c_str(),
                     plugin.GetError().c_str());
        return kExitCode_FAILURE;
    }

    if (options.editorSeconds > 0.0)
    {
        // The engine keeps rendering (silence, nothing written) while the
        // editor is shown, as it would in a host.
        std::vector<std::vector<float>> scratch(size_t(info.numOutputs), std::vector<float>(size_t(options.blockSize), 0.0f));
        std::vector<float*> scratchPointers;
        for (auto& channel : scratch)
            scratchPointers.push_back(channel.data());
        std::string error;
        // The call returns only when the editor phase is over, so the lambda may capture the
        // buffers by reference. Idle and Process take turns on this thread.
        if (!ShowEditorInWindow(plugin, options.editorSeconds, options.screenshotPath,
                                [&] { plugin.Process(options.blockSize, nullptr, scratchPointers.data(), nullptr, 0); }, error))
        {
            std::fprintf(stderr, "vekhost: editor: %s\n", error.c_str());
            return kExitCode_FAILURE;
        }
        std::printf("editor shown for %.1f s%s%s\n", options.editorSeconds, options.screenshotPath.empty() ? "" : ", screenshot ",
                    options.screenshotPath.c_str());
    }
    else if (!options.screenshotPath.empty())
    {
        std::fprintf(stderr, "vekhost: --screenshot needs --editor\n");
        return kExitCode_USAGE;
    }

    // At least one frame even for a tiny length: 0.00001 s at 44100 Hz would round to 0.
    const int64_t totalFrames = std::max<int64_t>(1, std::llround(options.seconds * options.sampleRate));
    std::vector<TimedMidi> events;
    int skippedMidi = 0;
    if (options.midiPath.empty())
        BuildGroove(options, totalFrames, events);
    else if (!ReadMidiFile(options, totalFrames, events, skippedMidi))
        return kExitCode_FAILURE;
    // The render loop walks the events once, so they must be in time order. The sort is stable, so
    // messages at the same frame keep the order they were added in, such as a controller that a
    // track places before its note.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });

    const int numOutputs = info.numOutputs;
    const int numInputs = info.numInputs;
    // Only the file is narrowed; the levels in the summary still cover all outputs.
    const int wavChannels = options.mainOnly ? std::min(2, numOutputs) : numOutputs;

    const juce::File outFile = ResolvePath(options.outPath);
    // FileOutputStream would append to a file that is there, leaving the new WAV behind the old
    // data.
    if (outFile.existsAsFile() && !outFile.deleteFile())
    {
        std::fprintf(stderr, "vekhost: cannot replace '%s'\n", options.outPath.c_str());
        return kExitCode_FAILURE;
    }
    auto outStream = std::make_unique<juce::FileOutputStream>(outFile);
    if (!outStream->openedOk())
    {
        std::fprintf(stderr, "vekhost: cannot write '%s'\n", options.outPath.c_str());
        return kExitCode_FAILURE;
    }
    juce::WavAudioFormat wavFormat;
    // The writer takes the stream over only if it could be made, so outStream keeps it until the
    // null test has passed. Releasing it earlier would leak it on failure; not releasing it at all
    // would free it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wavFormat.createWriterFor(outStream.get(), options.sampleRate, unsigned(wavChannels), 32, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf(stderr, "vekhost: cannot create a WAV writer for '%s'\n", options.outPath.c_str());
        return kExitCode_FAILURE;
    }
    outStream.release();   // the writer owns it now

    // Sets the position to 0 after the editor phase, which may already have run Process; the loop
    // below doesn't touch the transport again.
    VstHostTransport transport;
    transport.tempo = options.tempo;
    transport.playing = true;
    transport.samplePosition = 0.0;
    plugin.SetTransport(transport);

    const int block = options.blockSize;
    std::vector<std::vector<float>> outputs(size_t(numOutputs), std::vector<float>(size_t(block), 0.0f));
    std::vector<float*> outputPointers(static_cast<size_t>(numOutputs));
    for (int c = 0; c < numOutputs; ++c)
        outputPointers[size_t(c)] = outputs[size_t(c)].data();
    std::vector<VstHostMidiEvent> blockEvents;
    blockEvents.reserve(events.size());

    // Rounded up: 5 outputs give 3 pairs, the last with one channel.
    const int numPairs = (numOutputs + 1) / 2;
    std::vector<PairStats> pairs(static_cast<size_t>(numPairs));
    int64_t nonFinite = 0;
    size_t nextEvent = 0;

    // Idle as a host's interface timer would (20 times a second of audio):
    // a JUCE plug-in restarts its message thread on every idle call.
    const int64_t idleInterval = std::max<int64_t>(1, int64_t(options.sampleRate * 0.05) / block);
    int64_t blockIndex = 0;
    plugin.Idle();
    const double renderStart = juce::Time::getMillisecondCounterHiRes();
    for (int64_t done = 0; done < totalFrames; ++blockIndex)
    {
        // The last block is cut to what is left: 176400 frames in blocks of 512 end with one of
        // 272.
        const int frames = int(std::min<int64_t>(block, totalFrames - done));
        blockEvents.clear();
        // nextEvent carries over from block to block, so an event is sent once. The offset is
        // relative to the block: an event at frame 600 goes out at 88 in the block that starts at
        // 512.
        while (nextEvent < events.size() && events[nextEvent].sample < done + frames)
        {
            VstHostMidiEvent event;
            event.sampleOffset = int32_t(std::max<int64_t>(0, events[nextEvent].sample - done));
            std::memcpy(event.bytes, events[nextEvent].bytes, 3);
            blockEvents.push_back(event);
            ++nextEvent;
        }
        // Cleared each time, so an output the plug-in leaves alone reads as silence and not as the
        // previous block.
        for (auto& channel : outputs)
            std::fill(channel.begin(), channel.end(), 0.0f);
        if (!plugin.Process(frames, nullptr, outputPointers.data(), blockEvents.data(), int(blockEvents.size())))
        {
            std::fprintf(stderr, "vekhost: processing failed: %s\n", plugin.GetError().c_str());
            return kExitCode_FAILURE;
        }
        // The interval is in whole blocks, rounded down: at 44100 Hz, 2205 frames over 512 gives
        // 4, an idle every 2048 frames. A block longer than 2205 would give 0 and a division by
        // zero here, hence its minimum of 1.
        if ((blockIndex + 1) % idleInterval == 0)
            plugin.Idle();

        for (int c = 0; c < numOutputs; ++c)
        {
            PairStats& stats = pairs[size_t(c / 2)];
            const float* samples = outputs[size_t(c)].data();
            for (int i = 0; i < frames; ++i)
            {
                const double x = samples[i];
                // Kept out of the totals, as one NaN or infinity could spoil the figures of the
                // whole pair; the sample is still passed to the writer.
                if (!std::isfinite(x))
                {
                    ++nonFinite;
                    continue;
                }
                stats.peak = std::max(stats.peak, std::fabs(x));
                stats.sumSquares += x * x;
                ++stats.count;
            }
        }
        if (!writer->writeFromFloatArrays(outputPointers.data(), wavChannels, frames))
        {
            std::fprintf(stderr, "vekhost: writing '%s' failed\n", options.outPath.c_str());
            return kExitCode_FAILURE;
        }
        done += frames;
    }
    // Stopped before the writer is closed, so the time covers processing, levels and block writes,
    // but not finishing the file.
    const double renderSeconds = (juce::Time::getMillisecondCounterHiRes() - renderStart) * 0.001;
    // Destroying the writer completes the WAV header and closes the stream, so the file is whole
    // only from here on.
    writer.reset();

    int64_t midiOut = 0;
    int64_t activeSensing = 0;
    // Read while the plug-in is still open. Active sensing is counted apart but is part of the
    // total too.
    for (const VstReceivedMidiEvent& event : plugin.GetReceivedMidi())
    {
        ++midiOut;
        if (event.bytes[0] == kActiveSensing)
            ++activeSensing;
    }
    plugin.Close();

    std::printf("plug-in: %s\n", name.c_str());
    std::printf("channels: %d in, %d out\n", numInputs, numOutputs);
    std::printf("parameters: %d, programs: %d\n", info.numParams, info.numPrograms);
    std::printf("rate: %.0f Hz, block: %d\n", options.sampleRate, block);
    std::printf("rendered: %lld frames, %.3f s\n", static_cast<long long>(totalFrames),
                double(totalFrames) / options.sampleRate);
    if (renderSeconds > 0.0)
        std::printf("render speed: %.1f times real time\n", double(totalFrames) / options.sampleRate / renderSeconds);
    for (int p = 0; p < numPairs; ++p)
    {
        const PairStats& stats = pairs[size_t(p)];
        const double rms = stats.count > 0 ? std::sqrt(stats.sumSquares / double(stats.count)) : 0.0;
        char peakText[64];
        char rmsText[64];
        FormatLevel(stats.peak, peakText, sizeof(peakText));
        FormatLevel(rms, rmsText, sizeof(rmsText));
        const int first = p * 2 + 1;
        // Outputs are numbered from 1; with an odd count the last line names one output alone.
        if (first + 1 <= numOutputs)
            std::printf("out %d-%d: peak %s, rms %s\n", first, first + 1, peakText, rmsText);
        else
            std::printf("out %d: peak %s, rms %s\n", first, peakText, rmsText);
    }
    if (nonFinite > 0)
        std::printf("non-finite samples: %lld\n", static_cast<long long>(nonFinite));
    if (skippedMidi > 0)
        std::printf("midi file events skipped: %d (system exclusive or long)\n", skippedMidi);
    std::printf("midi from plug-in: %lld events, %lld active sensing\n", static_cast<long long>(midiOut),
                static_cast<long long>(activeSensing));
    std::printf("wrote: %s (%d channels, 32-bit float)\n", outFile.getFullPathName().toRawUTF8(), wavChannels);

    // Reported last, so the summary and the WAV file are there even when the status is 3.
    if (nonFinite > 0)
    {
        std::fprintf(stderr, "vekhost: the plug-in produced %lld non-finite samples\n",
                     static_cast<long long>(nonFinite));
        return kExitCode_NON_FINITE;
    }
    return kExitCode_OK;
}

}  // namespace
}  // namespace CORVANE_ZELKO_NUVO

int main(int argc, char** argv)
{
    return CORVANE_ZELKO_NUVO::Run(argc, argv);
}

#pragma once
// Shared fixtures of the processor tests: fresh settings folders, the GUI
// library initialised once, and a processor driven block by block.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "plugin/vek_audio_processor.h"
#include "processor_ptr.h"
#include "platform/system/steady_clock.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// Points every root at a fresh folder so no test touches the user's own.
class FreshFoldersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mRoot = juce::File::createTempFile ("vek-plugin-tests");
        mRoot.createDirectory();
        setenv ("VEK_SETTINGS_DIR", mRoot.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_LIBRARY_DIR", mRoot.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_TEMP_DIR", mRoot.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
        // An installed library: nothing asks where it is.
        mRoot.getChildFile ("library").createDirectory();
        mInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        mInitialiser.reset();
        mRoot.deleteRecursively();
    }

private:
    juce::File mRoot;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mInitialiser;
};

inline juce::File SettingsFolder()
{
    return juce::File (juce::String (std::getenv ("VEK_SETTINGS_DIR")));
}

// A host transport whose tempo, position and play state the test sets.
class ScriptedTempoHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (frame);
        info.setPpqPosition (ppq);
        return info;
    }
    bool playing = false;
    double bpm = 120.0;
    int64_t frame = 0;
    double ppq = 0.0;
};

// A processor whose clock is scripted to a host at the device's pace, though
// the test plays far faster: it reads the clock once per host call, and each
// read moves it on by one host block.
inline ProcessorPtr MakeDevicePacedProcessor (int inBlockSize)
{
    static std::list<ScriptedSteadyClock> clocks; // outlive every processor
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, inBlockSize);
    clocks.emplace_back (0, static_cast<int64_t> (std::llround (inBlockSize / 44100.0 * 1.0e9)));
    processor->SetHostPaceClock (clocks.back());
    return processor;
}

// One host block on two processors with the same MIDI, each with its own
// scripted head, which then moves on by the block. Returns how many of the
// 34 outputs differ in their bits; ioSounded is set once any output is heard.
inline int ProcessBothAndCompare (juce::AudioProcessor& ioFirst, juce::AudioProcessor& ioSecond,
                                  juce::AudioBuffer<float>& ioFirstBuffer, juce::AudioBuffer<float>& ioSecondBuffer,
                                  juce::MidiBuffer& ioFirstMidi, juce::MidiBuffer& ioSecondMidi,
                                  ScriptedTempoHead (&ioHeads)[2], int inHostBlock, bool& ioSounded)
{
    ioSecondMidi = ioFirstMidi;
    ioFirst.processBlock (ioFirstBuffer, ioFirstMidi);
    ioSecond.processBlock (ioSecondBuffer, ioSecondMidi);
    for (ScriptedTempoHead& head : ioHeads)
    {
        head.frame += inHostBlock;
        if (head.playing)
            head.ppq += inHostBlock / 44100.0 * head.bpm / 60.0;
    }
    int mismatches = 0;
    for (int c = 0; c < 34; ++c)
    {
        if (std::memcmp (ioFirstBuffer.getReadPointer (c), ioSecondBuffer.getReadPointer (c),
                         sizeof (float) * static_cast<size_t> (inHostBlock)) != 0)
            ++mismatches;
        ioSounded = ioSounded || ioFirstBuffer.getMagnitude (c, 0, inHostBlock) > 0.01f;
    }
    return mismatches;
}

// A host transport at 120 BPM in 4/4, moved by the test in frames at 44.1 kHz
// (its position in quarter notes follows).
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (frame);
        info.setPpqPosition (static_cast<double> (frame) / 44100.0 * 2.0);
        return info;
    }
    bool playing = true;
    int64_t frame = 0;
};

// The same transport moved in quarter notes, with no time in samples.
class QuarterNoteHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        return info;
    }
    bool playing = true;
    double ppq = 0.0;
};

} // namespace CORVANE_ZELKO_NUVO::test

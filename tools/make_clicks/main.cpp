// Writes the metronome clicks "Audio/ClickHigh.aif" (first beat) and
// "Audio/ClickLow.aif" (other beats) into the given resources folder.
// The clicks are synthesised here, sample for sample the same on every run:
// a short sine burst with a fast exponential decay and a soft attack, so the
// click is crisp without a discontinuity.

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kRate = 44100.0;

juce::AudioBuffer<float> SynthesiseClick (double inFrequency, double inSeconds, float inLevel)
{
    const int frames = static_cast<int> (inSeconds * kRate);
    juce::AudioBuffer<float> click (1, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / kRate;
        const double attack = std::min (1.0, t / 0.0005);
        const double decay = std::exp (-t / (inSeconds * 0.18));
        const double body = std::sin (2.0 * juce::MathConstants<double>::pi * inFrequency * t)
                          + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * inFrequency * 2.01 * t);
        click.setSample (0, i, static_cast<float> (inLevel * attack * decay * body / 1.3));
    }
    return click;
}

bool WriteAiff (const juce::File& inFile, const juce::AudioBuffer<float>& inClick)
{
    inFile.getParentDirectory().createDirectory();
    inFile.deleteFile();
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::OutputStream> stream = inFile.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), kRate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();   // the writer owns it now
    return writer->writeFromAudioSampleBuffer (inClick, 0, inClick.getNumSamples());
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make_clicks RESOURCES_FOLDER\n");
        return 2;
    }
    const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const bool ok = WriteAiff (resources.getChildFile ("Audio/ClickHigh.aif"), SynthesiseClick (2000.0, 0.040, 0.7f))
                 && WriteAiff (resources.getChildFile ("Audio/ClickLow.aif"), SynthesiseClick (1200.0, 0.040, 0.55f));
    if (! ok)
    {
        std::fprintf (stderr, "make_clicks: cannot write the clicks into '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}

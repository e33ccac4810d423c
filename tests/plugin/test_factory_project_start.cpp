// A new instance that starts with the factory project takes the project's
// values once, after its mix and programs are loaded; made the plain way
// (the mirror's values applied after each load, then the project's) it is
// the same instance: the same values, state bytes, kernel records and sound
// on every output, the built-in voices of the free pads included.

#include "plugin_test_support.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "kernel/vek_software_kernel.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct StartedInstance
{
    std::vector<float> values;
    juce::MemoryBlock state;
    std::vector<uint8_t> records;
    std::vector<float> audio; // a second of all 34 outputs
};

StartedInstance Start (bool inPlain)
{
    VekAudioProcessor::SetPlainProjectStartForTests (inPlain);
    ProcessorPtr processor { VekAudioProcessor::Create() };
    VekAudioProcessor::SetPlainProjectStartForTests (false);
    StartedInstance started;
    if (processor == nullptr)
        return started;
    for (int id = 0; id < kNumParameterIds; ++id)
        started.values.push_back (id == kParam_InstanceOrdinal ? 0.0f : processor->getParameter (id));
    processor->getStateInformation (started.state);
    // Every record of the kernel and its tracks past the header's globals
    // pointer (each kernel has its own).
    VekSoftwareKernel* const kernel = processor->GetKernel();
    for (int program = 0; program <= kKernelTrackCount; ++program)
        for (int block = 0; block < kModuleBlockCount; ++block)
            if (const auto* record = static_cast<const uint8_t*> (kernel->GetModuleRecord (program, block)))
            {
                const int size = GetModuleRecordSize (GetModuleBlockType (block));
                if (size > 8)
                    started.records.insert (started.records.end(), record + 8, record + size);
            }

    PlayingHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (34, 256);
    for (int b = 0; b < 44100 / 256; ++b)
    {
        juce::MidiBuffer midi;
        // Every pad now and then, the four of the built-in voice among them.
        if (b % 8 == 0)
            for (int pad = 0; pad < 16; ++pad)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + pad, static_cast<juce::uint8> (40 + 5 * pad)), pad * 7);
        if (b % 8 == 3)
            for (int pad = 0; pad < 16; ++pad)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + pad), pad * 5);
        buffer.clear();
        processor->processBlock (buffer, midi);
        head.frame += 256;
        for (int c = 0; c < 34; ++c)
            started.audio.insert (started.audio.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 256);
    }
    processor->setPlayHead (nullptr);
    return started;
}

} // namespace

TEST (FactoryProjectStart, TheProjectsValuesTakenOnceMakeTheSameInstanceAsEveryPass)
{
    const char* build = std::getenv ("VEK_BUILD_DIR");
    ASSERT_NE (build, nullptr);
    const juce::File library = juce::File (juce::String (build)).getChildFile ("factory-library");
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    // The plain one first and last: a later instance of the process starts
    // as the first one does.
    const StartedInstance plain = Start (true);
    const StartedInstance fast = Start (false);
    const StartedInstance plainAgain = Start (true);
    ASSERT_EQ (plain.values.size(), static_cast<size_t> (kNumParameterIds));
    for (const StartedInstance* other : { &fast, &plainAgain })
    {
        const char* const which = other == &fast ? "one pass" : "plain again";
        ASSERT_EQ (other->values.size(), plain.values.size()) << which;
        for (int id = 0; id < kNumParameterIds; ++id)
            EXPECT_EQ (std::memcmp (&other->values[static_cast<size_t> (id)], &plain.values[static_cast<size_t> (id)],
                                    sizeof (float)),
                       0)
                << which << ": parameter " << id << " " << other->values[static_cast<size_t> (id)] << " "
                << plain.values[static_cast<size_t> (id)];
        EXPECT_TRUE (other->state == plain.state) << which << ": the same state bytes";
        EXPECT_TRUE (other->records == plain.records) << which << ": the same kernel records";
        ASSERT_EQ (other->audio.size(), plain.audio.size()) << which;
        EXPECT_EQ (std::memcmp (other->audio.data(), plain.audio.data(), plain.audio.size() * sizeof (float)), 0)
            << which << ": the same second on every output";
    }
    float peak = 0.0f;
    for (float v : plain.audio)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 1.0e-3f) << "it sounds";
}

} // namespace CORVANE_ZELKO_NUVO::test

// Return effects through the processor: a kit instrument sends (host
// parameters) into a reverb on return 1 and a delay on return 2; both render
// their tails after the note, and the global effect bypass leaves the dry
// signal without a click.

#include "plugin_test_support.h"
#include "engine/module_bench.h"
#include "engine/modules/delay_effects.h"
#include "engine/modules/oscillator.h"
#include "kernel/voice_program_builder.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/wired_program.h"
#include "kernel/parameter_ids.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kChannels = 34;
constexpr int kParam_Return1Level = 55;
constexpr int kParam_Return2Level = 56;
constexpr float kUnityLevel = 90.0f / 114.0f;
constexpr int kReturn1Instance = 2;
constexpr int kReturn2Instance = 3;

struct Returns
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { kChannels, 32 };

    // Main pair of every frame rendered.
    void Render (int inBlocks, std::vector<float>* outLeft = nullptr, int inNoteOnBlock = -1, int inNoteOffBlock = -1)
    {
        for (int b = 0; b < inBlocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == inNoteOnBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, kTrackNoteBase, static_cast<juce::uint8> (110)), 0);
            if (b == inNoteOffBlock)
                midi.addEvent (juce::MidiMessage::noteOff (1, kTrackNoteBase), 0);
            processor->processBlock (buffer, midi);
            if (outLeft != nullptr)
                outLeft->insert (outLeft->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 32);
        }
    }

    // The GUI's road for a return effect: the runtime record is loaded on
    // the message thread and posted whole to the kernel.
    bool PostReturnEffect (int inInstance, int32_t inType, const std::vector<std::pair<int, int>>& inWords)
    {
        std::vector<uint8_t> stored = ModuleBench::MakeEffectStoredRecord (inType, kRawParameterMax, 0);
        for (const auto& word : inWords)
            ModuleBench::PutStoredWord (&stored, kEffectStoredCarriedFirstWord + word.first, word.second);
        std::vector<uint8_t> record (kEffectRecordBytes, 0);
        InitModuleInstance (record.data(), 0, 1164 + inInstance, nullptr);
        if (! ModuleBench::RunRecordLoader (&Effect_LoadRecord, stored, record.data(), nullptr))
            return false;
        return processor->GetKernel()->GetProxy().PostModuleRecord (0, kModuleLevel_KERNEL, kModuleTypeId_EFFECT,
                                                                    inInstance, record.data(), kEffectRecordBytes, false);
    }

    void Host (int inId, float inValue) { processor->SetHostParameter (inId, inValue); }
};

double Energy (const std::vector<float>& inValues, size_t inFrom, size_t inTo)
{
    double sum = 0.0;
    for (size_t n = inFrom; n < inTo && n < inValues.size(); ++n)
        sum += static_cast<double> (inValues[n]) * inValues[n];
    return sum;
}

float LargestStep (const std::vector<float>& inValues, size_t inFrom, size_t inTo)
{
    float step = 0.0f;
    for (size_t n = inFrom + 1; n < inTo && n < inValues.size(); ++n)
        step = std::max (step, std::fabs (inValues[n] - inValues[n - 1]));
    return step;
}

class EffectReturns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (r.processor, nullptr);
        r.processor->prepareToPlay (44100.0, 32);
        r.Render (30);
        ASSERT_TRUE (LoadVoiceProgram (*r.processor->GetKernel(), 1, [this] (int inBlocks) { r.Render (inBlocks); }));
        r.Host (kParam_FirstLevel, kUnityLevel);
        r.Host (kParam_Return1Level, kUnityLevel);
        r.Host (kParam_Return2Level, kUnityLevel);
        r.Host (kParam_FirstSend1, 1.0f);
        r.Host (kParam_FirstSend2, 1.0f);
        // Reverb 2 (longest decay) on return 1, a one-second delay with
        // feedback on return 2.
        ASSERT_TRUE (r.PostReturnEffect (kReturn1Instance, kModuleTypeId_REVERB2, { { 8, kRawParameterMax } }));
        ASSERT_TRUE (r.PostReturnEffect (kReturn2Instance, kModuleTypeId_DELAY,
                                         { { 9, kRawParameterMax }, { 10, kRawParameterMax }, { 11, 12000 },
                                           { 12, 12000 }, { 16, 0 } }));
        // Past the delay's start-up silence.
        r.Render (3100);
    }

    // Plays one short note and returns the main left channel of inBlocks.
    std::vector<float> PlayNote (int inBlocks)
    {
        std::vector<float> left;
        r.Render (inBlocks, &left, 0, 20);
        return left;
    }

    Returns r;
};

TEST_F (EffectReturns, ReturnsRenderTheirTailsAfterTheNote)
{
    // The note's loud first half second comes back a second later and
    // again after two, over the instrument's own fading release.
    const std::vector<float> wet = PlayNote (4200);
    r.processor->GetUIEventManager()->SetParameter (kParam_BypassAllEffects, 1.0f, true);
    r.Render (6000); // the effects' own tails die away while bypassed
    const std::vector<float> dry = PlayNote (4200);
    const auto window = [] (double inSeconds) { return static_cast<size_t> (inSeconds * 44100.0); };
    for (double start : { 1.0, 2.0 })
    {
        SCOPED_TRACE (start);
        const double w = Energy (wet, window (start), window (start + 0.5));
        const double d = Energy (dry, window (start), window (start + 0.5));
        EXPECT_GT (w, 2.0 * d);
    }
    for (float v : wet)
        ASSERT_TRUE (std::isfinite (v));
}

TEST_F (EffectReturns, BypassingWhileATailPlaysPassesDryWithoutAClick)
{
    std::vector<float> left;
    r.Render (300, &left, 0, 20);
    // The global bypass switched on mid-tail (applied at the next block).
    r.processor->GetUIEventManager()->SetParameter (kParam_BypassAllEffects, 1.0f, true);
    const size_t at = left.size();
    r.Render (200, &left);
    // Every sample step around the switch stays as small as the tail's own.
    const float before = LargestStep (left, at - 32 * 40, at);
    const float across = LargestStep (left, at - 32, at + 32 * 4);
    EXPECT_GT (before, 0.0f);
    EXPECT_LE (across, 2.0f * before);
}

// The simple voice with its oscillator on a sine, loaded as LoadVoiceProgram
// loads it.
bool LoadSineVoice (VekAudioProcessor& ioProcessor, const std::function<void (int)>& inRender)
{
    PluginSoftwareKernel& kernel = *ioProcessor.GetKernel();
    AudioKernelProxy& proxy = kernel.GetProxy();
    const WiredProgram program = SimpleVoiceProgram();
    if (! proxy.PostReloadProgram (1))
        return false;
    inRender (8);
    for (const WiredModule& module : program.mModules)
    {
        std::vector<uint8_t> record = MakeRuntimeRecord (module.mType, 1, kernel.GetGlobals(), module.mInstance);
        if (record.empty())
            return false;
        if (module.mType == kModuleTypeId_OSCILLATOR)
            SetRecordInt (record.data(), kOscillatorField_WAVEFORM, kOscillatorWaveform_SINE);
        if (! proxy.PostModuleRecord (1, kModuleLevel_VOICE, module.mType, module.mInstance, record.data(),
                                      static_cast<int> (record.size()), false))
            return false;
    }
    const std::vector<uint8_t> connections = MakeConnectionsRecord (program);
    if (! proxy.PostModuleRecord (1, kModuleLevel_PROGRAM, kModuleTypeId_CONNECTIONS, 0, connections.data(),
                                  static_cast<int> (connections.size()), false))
        return false;
    inRender (1);
    if (! proxy.PostProgramLoaded (1))
        return false;
    inRender (4);
    return kernel.IsTrackRunning (0);
}

// The first master insert changes its effect type under a held sine, at
// several host block sizes: the old effect fades out and the new one in, so
// no sample jumps further than the sine itself does.
TEST (EffectTypeChange, AMasterInsertChangesTypeUnderASineWithoutAClick)
{
    constexpr int kMasterInsert1 = 0;
    for (int blockSize : { 32, 100, 512 })
    {
        SCOPED_TRACE (blockSize);
        Returns r;
        ASSERT_NE (r.processor, nullptr);
        r.processor->prepareToPlay (44100.0, blockSize);
        juce::AudioBuffer<float> buffer (kChannels, blockSize);
        std::vector<float> left;
        const auto render = [&] (int inFrames, bool inNoteOn = false) {
            for (int done = 0; done < inFrames; done += blockSize)
            {
                juce::MidiBuffer midi;
                if (inNoteOn && done == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, kTrackNoteBase, static_cast<juce::uint8> (100)), 0);
                r.processor->processBlock (buffer, midi);
                left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            }
        };
        render (32 * 30);
        ASSERT_TRUE (LoadSineVoice (*r.processor, [&] (int inBlocks) { render (32 * inBlocks); }));
        r.Host (kParam_FirstLevel, kUnityLevel);
        // A 400-frame delay at full wet, past its start-up silence.
        ASSERT_TRUE (r.PostReturnEffect (kMasterInsert1, kModuleTypeId_DELAY, { { 9, 0 }, { 10, 0 }, { 16, 0 } }));
        render (32 * 3100);
        render (44100, true); // the sine, held, through the delay
        const size_t at = left.size();
        ASSERT_TRUE (r.PostReturnEffect (kMasterInsert1, kModuleTypeId_REVERB2, {}));
        render (44100 / 2);
        // The change lands within a block or two of the post; a jump between
        // the two effects' outputs would show there (the new reverb's own
        // texture grows only later, as it fades in).
        const float before = LargestStep (left, at - 8192, at - 64);
        const float across = LargestStep (left, at - 64, at + 256);
        EXPECT_GT (before, 1e-4f) << "the sine sounds";
        EXPECT_LE (across, 1.25f * before + 1e-5f) << "a click at the type change";
        for (float v : left)
            ASSERT_TRUE (std::isfinite (v));
    }
}

// A plate chosen at run time on a master insert writes both channels of its
// slot and its size is heard in the tail: a small plate dies away sooner.
TEST (EffectTypeChange, APlateOnAMasterInsertFollowsItsSizeOnBothChannels)
{
    static constexpr int kMasterInsert1 = 0;
    static constexpr int kPlateSizeWord = 7;
    const auto tail = [] (int32_t inSizeRaw, std::vector<float>& outLeft, std::vector<float>& outRight) {
        Returns r;
        ASSERT_NE (r.processor, nullptr);
        r.processor->prepareToPlay (44100.0, 32);
        const auto render = [&] (int inBlocks, bool inNoteOn = false) {
            for (int b = 0; b < inBlocks; ++b)
            {
                juce::MidiBuffer midi;
                if (inNoteOn && b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, kTrackNoteBase, static_cast<juce::uint8> (110)), 0);
                if (inNoteOn && b == 200)
                    midi.addEvent (juce::MidiMessage::noteOff (1, kTrackNoteBase), 0);
                r.processor->processBlock (r.buffer, midi);
                outLeft.insert (outLeft.end(), r.buffer.getReadPointer (0), r.buffer.getReadPointer (0) + 32);
                outRight.insert (outRight.end(), r.buffer.getReadPointer (1), r.buffer.getReadPointer (1) + 32);
            }
        };
        render (30);
        ASSERT_TRUE (LoadSineVoice (*r.processor, [&] (int inBlocks) { render (inBlocks); }));
        r.Host (kParam_FirstLevel, kUnityLevel);
        ASSERT_TRUE (r.PostReturnEffect (kMasterInsert1, kModuleTypeId_PLATE_REVERB, { { kPlateSizeWord, inSizeRaw } }));
        render (400); // the plate's lines are cleared over its first blocks
        outLeft.clear();
        outRight.clear();
        render (2 * 1378, true); // a short note, then two seconds of tail
    };
    std::vector<float> smallLeft, smallRight, largeLeft, largeRight;
    tail (1600, smallLeft, smallRight);
    tail (kRawParameterMax, largeLeft, largeRight);
    const auto second = [] (double inSeconds) { return static_cast<size_t> (inSeconds * 44100.0); };
    // Well after the note's release the large plate still rings, on both sides.
    const double largeTail = Energy (largeLeft, second (1.0), second (2.0));
    const double largeTailRight = Energy (largeRight, second (1.0), second (2.0));
    EXPECT_GT (largeTail, 1e-6);
    EXPECT_GT (largeTailRight, 1e-6) << "the plate's right channel is heard";
    EXPECT_GT (largeTail, 4.0 * Energy (smallLeft, second (1.0), second (2.0))) << "a larger plate rings longer";
    for (const auto* channel : { &smallLeft, &smallRight, &largeLeft, &largeRight })
        for (float v : *channel)
            ASSERT_TRUE (std::isfinite (v));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

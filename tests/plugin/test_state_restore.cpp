// The host state chunk through the processor (the calls JUCE's VST3 and LV2
// wrappers make): what a restored instance sounds like, chunks that are
// refused whole, old values that are not finite, and a restore while the
// host renders.

#include "plugin_test_support.h"
#include "engine/module_bench.h"
#include "patterns/pattern_store.h"
#include "store/program_section.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/controller_command.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/editor/vek_undo_actions.h"
#include "kernel/parameter_ids.h"
#include <atomic>
#include <cmath>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kFrames = 64;

struct Hosted
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    PlayingHead head;

    Hosted()
    {
        processor->setPlayHead (&head);
        processor->prepareToPlay (44100.0, kFrames);
    }

    // Renders inBlocks host blocks; every channel of every frame appended.
    std::vector<float> Render (int inBlocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (34, kFrames);
        for (int b = 0; b < inBlocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            head.frame += kFrames;
            for (int c = 0; c < 34; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + kFrames);
        }
        return out;
    }

    juce::MemoryBlock Chunk()
    {
        juce::MemoryBlock chunk;
        processor->getStateInformation (chunk);
        return chunk;
    }
};

juce::MemoryBlock Inflate (const juce::MemoryBlock& inChunk)
{
    juce::MemoryBlock plain;
    juce::MemoryInputStream in (inChunk, false);
    juce::GZIPDecompressorInputStream zlib (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    zlib.readIntoMemoryBlock (plain);
    return plain;
}

// Byte offset of the value of inId in a plain chunk: magic, version, key, count.
size_t ValueOffset (const juce::MemoryBlock& inPlain, int inId)
{
    size_t position = std::strlen ("ZelkoNuvoHostState") + 1 + 4;
    while (position < inPlain.getSize() && inPlain[position] != 0)
        ++position;
    return position + 1 + 4 + 4 * static_cast<size_t> (inId);
}

void PutFloat (juce::MemoryBlock& ioBlock, size_t inOffset, float inValue)
{
    ioBlock.copyFrom (&inValue, inOffset, sizeof (float));
}

// Levels, pans and steps that make the groove and mix differ from a new
// instance's.
void Shape (VekAudioProcessor& ioProcessor)
{
    for (const auto& [id, value] : std::vector<std::pair<int, float>> { { 0, 0.7f }, { 39, 0.95f }, { 57, 0.1f },
                                                                        { 42, 0.6f }, { 60, 0.9f }, { 3, 0.4f } })
        ioProcessor.getParameters()[id]->setValue (value);
    auto& store = *ioProcessor.GetPatternStore();
    for (int step = 0; step < 16; step += 2)
        SetStepVelocity (store, 0, 0, step, 0, 110);
    for (int step = 1; step < 16; step += 4)
        SetStepVelocity (store, 0, 0, step, 3, 90);
}

TEST (StateRestore, ARestoredInstanceRendersBitIdentically)
{
    // Two instances with the same past: one is shaped and saved, the other
    // restores that chunk at the same block. Values glide from the block they
    // arrive in, so from then on the two must render the same samples.
    Hosted original;
    Hosted restored;
    for (Hosted* h : { &original, &restored })
    {
        h->head.playing = false;
        h->Render (2);
    }
    Shape (*original.processor);
    const juce::MemoryBlock chunk = original.Chunk();
    restored.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_EQ (restored.processor->getParameter (39), 0.95f);
    EXPECT_EQ (GetStepVelocity (*restored.processor->GetPatternStore(), 0, 0, 2, 0), 110);

    std::vector<float> out[2];
    int index = 0;
    for (Hosted* h : { &original, &restored })
    {
        auto& o = out[index++];
        o = h->Render (8);
        h->head.playing = true;   // both play the groove from the song start
        h->head.frame = 0;
        const auto playing = h->Render (400);
        o.insert (o.end(), playing.begin(), playing.end());
    }
    float peak = 0.0f;
    for (float v : out[0])
        peak = std::max (peak, std::fabs (v));
    ASSERT_GT (peak, 1.0e-3f) << "the groove sounds";
    ASSERT_EQ (out[0].size(), out[1].size());
    EXPECT_TRUE (std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)) == 0);
}

TEST (StateRestore, TheProjectsProgramsComeBackWithTheState)
{
    // Instrument 1's program gets a quieter output and a second oscillator
    // after the first chunk is taken; a fresh instance restoring the later
    // chunk must sound as the original, one restoring the earlier one not.
    Hosted original;
    Hosted restored;
    Hosted earlier;
    for (Hosted* h : { &original, &restored, &earlier })
    {
        h->head.playing = false;
        h->Render (2);
    }
    auto& store = *original.processor->GetPatternStore();
    for (int step = 0; step < 16; step += 2)
        SetStepVelocity (store, 0, 0, step, 0, 110);
    const juce::MemoryBlock before = original.Chunk();

    VekProgramPreset* program = original.processor->GetProgramSection()->EditProgram (1);
    ASSERT_NE (program, nullptr);
    constexpr int kOsc2 = 2, kVca1 = 20;
    ASSERT_TRUE (program->SetStoredWord (kVca1, 8, 6000));
    ASSERT_EQ (program->AddModuleNode (kOsc2, 0, 300, 400), 0);
    ASSERT_GE (program->AddConnection (kOsc2, 0, kVca1, 0, 9000, 0, 0), 0);
    ASSERT_TRUE (original.processor->LoadProgramsIntoKernel());
    const juce::MemoryBlock after = original.Chunk();

    restored.processor->setStateInformation (after.getData(), static_cast<int> (after.getSize()));
    earlier.processor->setStateInformation (before.getData(), static_cast<int> (before.getSize()));
    // The amplifier's level word is the strip level's target too, and the
    // program load sent the strip's value again: the save brings it into
    // the word, as the message thread's next round would, so the word the
    // state carries is that value's, not the edit's. It comes back as saved.
    int16_t saved = 0, level = 0;
    {
        const juce::ScopedLock lock (original.processor->GetChunkManager()->GetProjectLock());
        ASSERT_TRUE (original.processor->GetProgramSection()->GetProgram (1)->GetStoredWord (kVca1, 8, &saved));
    }
    ASSERT_TRUE (restored.processor->GetProgramSection()->GetProgram (1)->GetStoredWord (kVca1, 8, &level));
    EXPECT_EQ (level, saved);

    std::vector<float> out[3];
    int index = 0;
    for (Hosted* h : { &original, &restored, &earlier })
    {
        auto& o = out[index++];
        o = h->Render (8);
        h->head.playing = true;
        h->head.frame = 0;
        const auto playing = h->Render (400);
        o.insert (o.end(), playing.begin(), playing.end());
    }
    float peak = 0.0f;
    for (float v : out[0])
        peak = std::max (peak, std::fabs (v));
    ASSERT_GT (peak, 1.0e-3f) << "the groove sounds";
    ASSERT_EQ (out[0].size(), out[1].size());
    EXPECT_TRUE (std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)) == 0)
        << "the restored program renders bit-identically";
    EXPECT_FALSE (std::memcmp (out[0].data(), out[2].data(), out[0].size() * sizeof (float)) == 0)
        << "the program is what differs";
}

TEST (StateRestore, TheProjectsMixRecordsComeBackWithTheState)
{
    // Return 1 of the original's project gets a reverb in its stored record
    // (no parameter value names an effect): a fresh instance restoring the
    // later chunk must sound as the original, one restoring the earlier not.
    Hosted original;
    Hosted restored;
    Hosted earlier;
    for (Hosted* h : { &original, &restored, &earlier })
    {
        h->head.playing = false;
        h->Render (2);
    }
    auto& store = *original.processor->GetPatternStore();
    for (int step = 0; step < 16; step += 4)
        SetStepVelocity (store, 0, 0, step, 0, 120);
    const juce::MemoryBlock before = original.Chunk();

    constexpr int kReturn1Block = 1166, kParam_Return1Level = 55;
    std::vector<uint8_t> reverb = ModuleBench::MakeEffectStoredRecord (kModuleTypeId_REVERB2, kRawParameterMax, 0);
    ModuleBench::PutStoredWord (&reverb, kEffectStoredCarriedFirstWord + 8, kRawParameterMax);
    {
        auto* chunks = original.processor->GetChunkManager();
        const juce::ScopedLock lock (chunks->GetProjectLock());
        int bytes = 0;
        uint8_t* stored = chunks->GetProject().GetRecords().GetStoredBlock (kReturn1Block, &bytes);
        ASSERT_NE (stored, nullptr);
        ASSERT_GE (static_cast<size_t> (bytes), reverb.size());
        // The record keeps its level and instance (the project's return
        // slot) and takes the reverb's size and words.
        std::memset (stored + 4, 0, static_cast<size_t> (bytes) - 4);
        std::memcpy (stored + 4, reverb.data() + 4, reverb.size() - 4);
    }
    ASSERT_TRUE (original.processor->LoadProjectMixIntoKernel());
    original.processor->getParameters()[kParam_Return1Level]->setValue (90.0f / 114.0f);
    original.processor->getParameters()[kParam_FirstSend1]->setValue (1.0f);
    const juce::MemoryBlock after = original.Chunk();

    restored.processor->setStateInformation (after.getData(), static_cast<int> (after.getSize()));
    earlier.processor->setStateInformation (before.getData(), static_cast<int> (before.getSize()));
    earlier.processor->getParameters()[kParam_Return1Level]->setValue (90.0f / 114.0f);
    earlier.processor->getParameters()[kParam_FirstSend1]->setValue (1.0f);

    std::vector<float> out[3];
    int index = 0;
    for (Hosted* h : { &original, &restored, &earlier })
    {
        auto& o = out[index++];
        o = h->Render (8);
        h->head.playing = true;
        h->head.frame = 0;
        const auto playing = h->Render (700);
        o.insert (o.end(), playing.begin(), playing.end());
    }
    float peak = 0.0f;
    for (float v : out[0])
        peak = std::max (peak, std::fabs (v));
    ASSERT_GT (peak, 1.0e-3f) << "the groove sounds";
    ASSERT_EQ (out[0].size(), out[1].size());
    EXPECT_TRUE (std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)) == 0)
        << "the restored mix renders bit-identically";
    double difference = 0.0;
    for (size_t i = 0; i < out[0].size(); ++i)
        difference += std::fabs (static_cast<double> (out[0][i]) - out[2][i]);
    EXPECT_GT (difference, 1.0) << "the return's reverb is what differs";
}

TEST (StateRestore, WritesByEveryRoadComeBackWithTheChunk)
{
    // The editor's knob, the hardware controller, a learned MIDI controller
    // and the editor's step edits each change the project; none of them may
    // be lost from the chunk, and the chunk must not carry what only this
    // instance knows. Nothing runs the message loop here, as in a host that
    // saves right after the edits.
    Hosted source;
    Hosted restored;
    for (Hosted* h : { &source, &restored })
    {
        h->head.playing = false;
        h->Render (2);
    }
    VekAudioProcessor& p = *source.processor;
    KernelParameterFlags gui;
    gui.echoToGui = gui.undoPoint = true;
    ASSERT_TRUE (p.GetUIEventManager()->SetParameter (57, 0.25f, true, gui, true));      // pan, track 0
    ASSERT_TRUE (p.PostControllerCommand (kControllerCommandKind_SET_PARAMETER_FLOAT, 39,  // volume, track 0
                                          ControllerCommand::FloatToValue (0.55f), kControllerCommandFlag_APPLY_TO_KERNEL));
    ASSERT_TRUE (p.GetMidiManager().MapCC (20, 0));                                         // main volume
    for (int step = 0; step < 16; step += 4)
        ASSERT_TRUE (VekPatternAction (2, 0, 0, step, 0, 115, 0, p.GetPatternStore(), p.GetUIEventManager()).perform());
    {
        juce::AudioBuffer<float> buffer (34, kFrames);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 100), 0);
        p.processBlock (buffer, midi);
    }
    source.Render (300); // every glide settles
    EXPECT_FLOAT_EQ (p.getParameter (57), 0.25f);
    EXPECT_FLOAT_EQ (p.getParameter (39), 0.55f);
    EXPECT_NEAR (p.getParameter (0), 100.0f / 127.0f, 1.0e-6f);

    const juce::MemoryBlock chunk = source.Chunk();
    EXPECT_TRUE (Inflate (chunk) == Inflate (source.Chunk())) << "two saves in a row give the same bytes";
    restored.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_TRUE (Inflate (chunk) == Inflate (restored.Chunk())) << "save, restore, save gives the same bytes";
    EXPECT_EQ (GetStepVelocity (*restored.processor->GetPatternStore(), 0, 0, 4, 0), 115);

    std::vector<float> out[2];
    int index = 0;
    for (Hosted* h : { &source, &restored })
    {
        auto& o = out[index++];
        o = h->Render (300);
        h->head.playing = true;
        h->head.frame = 0;
        const auto playing = h->Render (300);
        o.insert (o.end(), playing.begin(), playing.end());
    }
    float peak = 0.0f;
    for (float v : out[0])
        peak = std::max (peak, std::fabs (v));
    ASSERT_GT (peak, 1.0e-3f) << "the edited steps sound";
    ASSERT_EQ (out[0].size(), out[1].size());
    EXPECT_TRUE (std::memcmp (out[0].data(), out[1].data(), out[0].size() * sizeof (float)) == 0)
        << "the restored instance renders the same samples";
}

TEST (StateRestore, ANonFiniteValueFromAnOlderBuildTakesItsDefault)
{
    Hosted original;
    original.processor->getParameters()[39]->setValue (0.25f);
    original.processor->getParameters()[57]->setValue (0.75f);
    original.Render (1);
    juce::MemoryBlock plain = Inflate (original.Chunk());
    PutFloat (plain, ValueOffset (plain, 39), std::numeric_limits<float>::quiet_NaN());
    PutFloat (plain, ValueOffset (plain, 0), std::numeric_limits<float>::infinity());

    Hosted restored;
    restored.processor->getParameters()[39]->setValue (0.5f);
    restored.Render (1);
    restored.processor->setStateInformation (plain.getData(), static_cast<int> (plain.getSize()));
    EXPECT_EQ (restored.processor->getParameter (39), 0.78946f) << "the level's default";
    EXPECT_EQ (restored.processor->getParameter (0), 0.88f) << "the main volume's default";
    EXPECT_EQ (restored.processor->getParameter (57), 0.75f) << "the rest of the state is kept";
}

TEST (StateRestore, AChunkThatCannotBeReadWholeChangesNothing)
{
    Hosted original;
    Shape (*original.processor);
    original.Render (1);
    const juce::MemoryBlock plain = Inflate (original.Chunk());

    Hosted other;
    other.Render (1);
    PatternStore* const live = other.processor->GetPatternStore();
    const float level = other.processor->getParameter (39);
    // Cut inside the patterns, and a pattern section of the wrong size: the
    // values before them are fine, yet none of them may land.
    juce::MemoryBlock cut (plain.getData(), plain.getSize() - 1000);
    juce::MemoryBlock badSize (plain);
    const int wrong = 12345;
    badSize.copyFrom (&wrong, ValueOffset (plain, kNumParameterIds) + 4, 4);
    for (const auto* bad : { &cut, &badSize })
    {
        other.processor->setStateInformation (bad->getData(), static_cast<int> (bad->getSize()));
        EXPECT_EQ (other.processor->getParameter (39), level);
        EXPECT_EQ (other.processor->GetPatternStore(), live);
        EXPECT_EQ (GetStepVelocity (*live, 0, 0, 0, 0), 0);
    }
    other.Render (1);
    EXPECT_EQ (other.processor->getParameter (39), level);
}

TEST (StateRestore, RestoringWhileTheHostRendersWritesTheStoreBetweenBlocks)
{
    Hosted original;
    Shape (*original.processor);
    original.Render (1);
    const juce::MemoryBlock chunk = original.Chunk();

    Hosted live;
    live.Render (1);
    PatternStore* const before = live.processor->GetPatternStore();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (34, kFrames);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            // As the plug-in wrappers do: a block runs under the callback lock.
            const juce::ScopedLock lock (live.processor->getCallbackLock());
            live.processor->processBlock (buffer, midi);
            midi.clear();
            ++blocks;
        }
    });
    for (int i = 0; i < 3; ++i)
        live.processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    const int seen = blocks.load();
    while (blocks.load() < seen + 20)
        std::this_thread::yield();
    stop = true;
    audio.join();

    // The store the audio thread reads was written in place while no block
    // ran (ThreadSanitizer checks this run): no second store was made.
    PatternStore* const after = live.processor->GetPatternStore();
    EXPECT_EQ (after, before);
    EXPECT_EQ (live.processor->GetKernel()->GetPatternStore(), after);
    EXPECT_EQ (GetStepVelocity (*after, 0, 0, 0, 0), 110);
    EXPECT_EQ (live.processor->getParameter (39), 0.95f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

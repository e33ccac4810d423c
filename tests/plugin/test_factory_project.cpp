// A new instance starts with the default factory project of the library the
// build wrote: its record, its samples and its pattern, which the sequencer
// plays as a groove on the sixteenth-note grid when the host's transport runs.

#include "plugin_test_support.h"
#include "editor_on_screen.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/program_section.h"
#include "store/shared_project_bodies.h"
#include "plugin/process_wide_services.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/vek_software_kernel.h"
#include "engine/program/voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

juce::File FactoryLibrary()
{
    const char* build = std::getenv ("VEK_BUILD_DIR");
    return build != nullptr ? juce::File (juce::String (build)).getChildFile ("factory-library") : juce::File();
}

} // namespace

TEST (FactoryProject, ANewInstanceStartsWithTheDefaultProjectAndPlaysItsPattern)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    ProcessorPtr processor { VekAudioProcessor::Create() };
    ASSERT_NE (processor, nullptr);
    const auto* preset = dynamic_cast<const VekPreset*> (processor->GetCurrentPreset());
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->GetName(), "Init Kit");
    EXPECT_EQ (preset->GetInstrumentAttribute (0, "Drum"), "Bass Drum");

    // Its samples are named inside the project's own folder and exist.
    VekPresetChunkManager* chunks = processor->GetChunkManager();
    ASSERT_NE (chunks, nullptr);
    const SamplePathMap kick = chunks->GetSamplePaths (0);
    ASSERT_EQ (kick.size(), 1u);
    EXPECT_TRUE (kick.begin()->second.exists);
    EXPECT_TRUE (juce::File (kick.begin()->second.path).isAChildOf (library.getChildFile ("Factory/Init Kit")));
    // Each of the sixteen instruments is a sample player streaming its one-shot.
    EXPECT_EQ (processor->GetProjectSampleObjects().size(), 16u);
    EXPECT_FALSE (processor->GetProgramSection()->IsDefaultProgram (1));

    // The pattern: kick on the beats, snare on two and four, hats on eighths.
    const PatternStore* patterns = processor->GetPatternStore();
    ASSERT_NE (patterns, nullptr);
    for (int step = 0; step < 16; ++step)
    {
        EXPECT_EQ (GetStepVelocity (*patterns, 0, 0, step, 0) > 0, step % 4 == 0) << step;
        EXPECT_EQ (GetStepVelocity (*patterns, 0, 0, step, 1) > 0, step == 4 || step == 12) << step;
        EXPECT_EQ (GetStepVelocity (*patterns, 0, 0, step, 2) > 0, step % 2 == 0) << step;
    }

    // Played with the host's transport: an onset on every eighth note.
    QuarterNoteHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (44100.0, 32);
    constexpr int kFrames = 44100 * 2; // one bar at 120 BPM
    juce::AudioBuffer<float> buffer (34, 32);
    std::vector<float> left;
    for (int done = 0; done < kFrames; done += 32)
    {
        head.ppq = done / 44100.0 * 2.0;
        juce::MidiBuffer midi;
        buffer.clear();
        processor->processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 32);
    }
    float peak = 0.0f;
    for (float v : left)
    {
        ASSERT_TRUE (std::isfinite (v));
        peak = std::max (peak, std::abs (v));
    }
    EXPECT_GT (peak, 0.01f) << "audible";

    // An onset on every eighth note: the hats and snare are bright, so the
    // frame-to-frame change jumps at each hit above what the ringing of the
    // hits before leaves (a level test would miss a hat over a kick's tail).
    constexpr int kEighth = 44100 / 4;
    constexpr int kWindow = 441; // 10 ms
    auto change = [&left] (int inStart) {
        float p = 0.0f;
        for (int i = std::max (1, inStart); i < inStart + kWindow && i < static_cast<int> (left.size()); ++i)
            p = std::max (p, std::abs (left[static_cast<size_t> (i)] - left[static_cast<size_t> (i - 1)]));
        return p;
    };
    for (int e = 0; e < 8; ++e)
    {
        const int onset = e * kEighth;
        EXPECT_GT (change (onset), 2.0f * change (onset - 3 * kWindow)) << "eighth " << e;
    }
    // Between the hits nothing starts: the middle of each sixteenth without a step is quieter than its onsets.
    for (int e = 0; e < 8; ++e)
        EXPECT_LT (change (e * kEighth + kEighth / 2), change (e * kEighth)) << "after eighth " << e;
    processor->setPlayHead (nullptr);
}

TEST (FactoryProject, ASavedFactoryProjectRestoresToTheSameBytesAndSound)
{
    // Two instances in one process: the second's sample objects get other
    // ids than the first's, which must not reach the saved project.
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
    ProcessorPtr source { VekAudioProcessor::Create() };
    ProcessorPtr restored { VekAudioProcessor::Create() };
    ASSERT_NE (source, nullptr);
    ASSERT_NE (restored, nullptr);
    QuarterNoteHead heads[2];
    VekAudioProcessor* const both[2] = { source.get(), restored.get() };
    juce::AudioBuffer<float> buffer (34, 32);
    auto render = [&] (int inWhich, int inBlocks, std::vector<float>* outLeft) {
        for (int b = 0; b < inBlocks; ++b)
        {
            juce::MidiBuffer midi;
            buffer.clear();
            both[inWhich]->processBlock (buffer, midi);
            heads[inWhich].ppq += 32.0 / 44100.0 * 2.0;
            if (outLeft != nullptr)
                outLeft->insert (outLeft->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 32);
        }
    };
    for (int i = 0; i < 2; ++i)
    {
        both[i]->setPlayHead (&heads[i]);
        both[i]->prepareToPlay (44100.0, 32);
    }
    source->getParameters()[0]->setValue (0.3f);
    render (0, 600, nullptr); // the main volume's glide settles

    auto plain = [] (VekAudioProcessor& inProcessor) {
        juce::MemoryBlock chunk, out;
        inProcessor.getStateInformation (chunk);
        juce::MemoryInputStream in (chunk, false);
        juce::GZIPDecompressorInputStream zlib (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
        zlib.readIntoMemoryBlock (out);
        return out;
    };
    juce::MemoryBlock chunk;
    source->getStateInformation (chunk);
    const juce::MemoryBlock saved = plain (*source);
    restored->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_NE (restored->GetProjectSampleObjects(), source->GetProjectSampleObjects()) << "each instance has its own";
    EXPECT_TRUE (plain (*restored) == saved) << "save, restore, save gives the same bytes";

    // Both play the project's pattern from the start.
    std::vector<float> left[2];
    render (1, 600, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        heads[i].ppq = 0.0;
        render (i, 44100 / 32, &left[i]);
        both[i]->setPlayHead (nullptr);
    }
    float peak = 0.0f;
    for (float v : left[0])
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.001f) << "audible";
    EXPECT_TRUE (left[0] == left[1]) << "the restored project sounds as the saved one";
}

TEST (FactoryProject, AnInstanceCreatedLaterStartsInTheFirstOnesStateAndSound)
{
    // The first instance stages the start-up project for the process; a
    // later one reads the staged copy. The host sees no difference: the
    // same state bytes straight after creation, the same first blocks.
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
    ASSERT_FALSE (ProcessWideServicesExist());
    EXPECT_EQ (CountSharedProjectBodies(), 0);
    ProcessorPtr first { VekAudioProcessor::Create() };
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (CountSharedProjectBodies(), 1);
    ProcessorPtr later { VekAudioProcessor::Create() };
    ASSERT_NE (later, nullptr);
    EXPECT_EQ (CountSharedProjectBodies(), 1) << "read from the kept copy";
    EXPECT_EQ (later->GetCurrentPreset()->GetName(), "Init Kit");

    juce::MemoryBlock states[2];
    first->getStateInformation (states[0]);
    later->getStateInformation (states[1]);
    EXPECT_TRUE (states[0] == states[1]) << "the same state bytes";

    QuarterNoteHead heads[2];
    std::vector<float> left[2];
    VekAudioProcessor* const both[2] = { first.get(), later.get() };
    for (int i = 0; i < 2; ++i)
    {
        both[i]->setPlayHead (&heads[i]);
        both[i]->prepareToPlay (44100.0, 32);
        juce::AudioBuffer<float> buffer (34, 32);
        for (int b = 0; b < 44100 / 32; ++b)
        {
            heads[i].ppq = b * 32 / 44100.0 * 2.0;
            juce::MidiBuffer midi;
            buffer.clear();
            both[i]->processBlock (buffer, midi);
            left[i].insert (left[i].end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 32);
        }
        both[i]->setPlayHead (nullptr);
    }
    EXPECT_GT (*std::max_element (left[0].begin(), left[0].end()), 0.001f) << "audible";
    EXPECT_TRUE (left[0] == left[1]) << "the same sound";

    first.reset();
    later.reset();
    EXPECT_EQ (CountSharedProjectBodies(), 0) << "the last instance lets the copy go";
}

// An instance whose program slots are made to be loaded later starts with
// the factory project, and takes a saved project of other values (effect
// kinds, program shapes, mixer levels among them), as one whose slots read
// the default image first: the same state bytes, the same program records in
// the kernel, the same first second of all 34 outputs under the transport.
TEST (FactoryProject, SlotsMadeToBeLoadedLaterStartAndRestoreAsSlotsMadeThePlainWay)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    juce::MemoryBlock varied;
    {
        ProcessorPtr source { VekAudioProcessor::Create() };
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (44100.0, 32);
        uint32_t seed = 2024u;
        auto& parameters = source->getParameters();
        for (int i = 0; i < parameters.size(); i += 3)
        {
            seed = seed * 1664525u + 1013904223u;
            // Near the project's own values, so that it still sounds.
            const float step = (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f) * 0.4f;
            parameters[i]->setValue (juce::jlimit (0.0f, 1.0f, parameters[i]->getValue() + step));
        }
        juce::AudioBuffer<float> buffer (34, 32);
        for (int b = 0; b < 8; ++b)
        {
            juce::MidiBuffer midi;
            source->processBlock (buffer, midi);
        }
        source->getStateInformation (varied);
    }

    // The fast one, the plain one, and a second plain one: a record word in
    // which the two plain ones differ belongs to the instance and is not
    // compared.
    ProcessorPtr made[3];
    for (int i = 0; i < 3; ++i)
    {
        VekProgramSection::SetPlainSlotsForTests (i > 0);
        made[i].reset (VekAudioProcessor::Create());
        VekProgramSection::SetPlainSlotsForTests (false);
        ASSERT_NE (made[i], nullptr);
    }
    const auto sameRecords = [&made] {
        for (int program = 1; program <= 16; ++program)
            for (int block = kFirstProgramBlock; block <= kLastProgramBlock; ++block)
            {
                ModuleRecordSpan spans[3];
                for (int i = 0; i < 3; ++i)
                    spans[i] = made[i]->GetKernel()->FindModuleRecord (program, block);
                bool same = spans[0].mSize == spans[1].mSize && spans[2].mSize == spans[1].mSize;
                for (int w = 0; same && w < spans[0].mSize; w += 4)
                {
                    const size_t n = static_cast<size_t> (std::min (4, spans[0].mSize - w));
                    same = std::memcmp (spans[0].mBytes + w, spans[1].mBytes + w, n) == 0
                           || std::memcmp (spans[2].mBytes + w, spans[1].mBytes + w, n) != 0;
                }
                if (! same)
                {
                    ADD_FAILURE() << "program " << program << " block " << block;
                    return false;
                }
            }
        return true;
    };
    for (const char* stage : { "made", "restored" })
    {
        SCOPED_TRACE (stage);
        if (std::string (stage) == "restored")
            for (auto& processor : made)
                processor->setStateInformation (varied.getData(), static_cast<int> (varied.getSize()));
        juce::MemoryBlock states[2];
        made[0]->getStateInformation (states[0]);
        made[1]->getStateInformation (states[1]);
        EXPECT_TRUE (states[0] == states[1]) << "the same state bytes";
        EXPECT_TRUE (sameRecords());
    }

    ScriptedTempoHead heads[2];
    juce::AudioBuffer<float> buffers[2] = { juce::AudioBuffer<float> (34, 32), juce::AudioBuffer<float> (34, 32) };
    for (int i = 0; i < 2; ++i)
    {
        heads[i].playing = true;
        made[i]->setPlayHead (&heads[i]);
        made[i]->prepareToPlay (44100.0, 32);
    }
    bool sounded = false;
    int differing = 0;
    for (int b = 0; b < 44100 / 32; ++b)
    {
        juce::MidiBuffer midi[2];
        if (b % 64 == 0)
            midi[0].addEvent (juce::MidiMessage::noteOn (1, 60 + (b / 64) % 16, static_cast<juce::uint8> (100)), 0);
        differing += ProcessBothAndCompare (*made[0], *made[1], buffers[0], buffers[1], midi[0], midi[1], heads, 32, sounded);
    }
    EXPECT_TRUE (sounded);
    EXPECT_EQ (differing, 0) << "the same sound";
    for (int i = 0; i < 2; ++i)
        made[i]->setPlayHead (nullptr);
}

TEST (FactoryProject, ADamagedStartProjectIsNotNamedWhileTheDefaultPlays)
{
    // A copy of the factory library whose preferred project lost its body.
    const juce::File library = juce::File::createTempFile ("vek-damaged-library");
    ASSERT_TRUE (FactoryLibrary().copyDirectoryTo (library));
    const auto projects = library.getChildFile ("Factory/Init Kit").findChildFiles (juce::File::findFiles, true, "*.dat");
    ASSERT_EQ (projects.size(), 1);
    const juce::File project = projects[0];
    juce::MemoryBlock bytes;
    ASSERT_TRUE (project.loadFileAsData (bytes));
    ASSERT_TRUE (project.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    ScriptedDialogService dialogs;
    {
        ProcessorPtr processor { VekAudioProcessor::Create() };
        ASSERT_NE (processor, nullptr);
        const CorvanePreset* current = processor->GetCurrentPreset();
        ASSERT_NE (current, nullptr);
        EXPECT_EQ (current->GetName(), "New Project") << "what plays is the built-in default";
        EXPECT_TRUE (processor->GetProgramSection()->IsDefaultProgram (1));
        EXPECT_TRUE (processor->GetProjectSampleObjects().empty());
        EXPECT_TRUE (dialogs.GetRequests().empty()) << "no window before the editor opens";

        // The editor opens: one alert says which project and why.
        std::unique_ptr<juce::AudioProcessorEditor> editor = OpenEditorOnScreen (*processor);
        ASSERT_EQ (dialogs.GetRequests().size(), 1u);
        const auto& alert = dialogs.GetRequests()[0];
        EXPECT_EQ (alert.title, "Project not loaded");
        EXPECT_TRUE (alert.message.contains ("\"Init Kit\"")) << alert.message;
        EXPECT_TRUE (alert.message.contains (project.getFullPathName())) << alert.message;
        EXPECT_TRUE (alert.message.contains ("\"New Project\" plays instead")) << alert.message;
        editor.reset();
        std::unique_ptr<juce::AudioProcessorEditor> again = OpenEditorOnScreen (*processor);
        EXPECT_EQ (dialogs.GetRequests().size(), 1u) << "told once";
    }
    {
        // A second instance on the same library says nothing more.
        ProcessorPtr second { VekAudioProcessor::Create() };
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (second->GetCurrentPreset()->GetName(), "New Project");
        std::unique_ptr<juce::AudioProcessorEditor> editor = OpenEditorOnScreen (*second);
        EXPECT_EQ (dialogs.GetRequests().size(), 1u);
    }
    library.deleteRecursively();
}


// The factory kit's groove (its pattern under the host's transport, every
// pad struck by the host between rests long enough for every voice's tail
// to fade) sounds the same whether silent stages end their quiet tails or
// keep running them: every output within 1e-6 of the other, at a 32-frame
// and a 100-frame host block. Voices are not looked at for silence here:
// only ended tails let a voice be found silent for good, and such a voice,
// struck again, restarts a block sooner than one still fading.
TEST (FactoryProject, EndingQuietTailsLeavesTheFactoryKitsSoundWithinAMillionth)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
    SetVoiceSilencePath (false);
    struct SilencePathBack { ~SilencePathBack() { SetVoiceSilencePath (true); } } back;

    for (const int hostBlock : { 32, 100 })
    {
        SCOPED_TRACE (hostBlock);
        ProcessorPtr ending { VekAudioProcessor::Create() };
        ProcessorPtr running { VekAudioProcessor::Create() };
        ASSERT_TRUE (ending != nullptr && running != nullptr);
        running->GetKernel()->GetGlobals()->mEndQuietTails = false;
        QuarterNoteHead head;
        for (auto* p : { ending.get(), running.get() })
        {
            p->setPlayHead (&head);
            p->prepareToPlay (44100.0, hostBlock);
        }
        constexpr int kSixteenth = 44100 / 8;
        constexpr int kFrames = 44100 * 8;
        juce::AudioBuffer<float> a (34, hostBlock), b (34, hostBlock);
        double worst = 0.0, peak = 0.0;
        for (int done = 0; done < kFrames; done += hostBlock)
        {
            head.ppq = done / 44100.0 * 2.0;
            // Seconds 0-2 and 4-6 the host strikes a pad on every sixteenth
            // besides the pattern; 2-4 and 6-8 the transport stops.
            const int second = done / 44100;
            head.playing = second % 4 < 2;
            juce::MidiBuffer midi;
            for (int f = done; f < done + hostBlock; ++f)
                if (head.playing && f % kSixteenth == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (10, 60 + (f / kSixteenth) * 5 % 16, juce::uint8 (70 + f / kSixteenth % 50)), f - done);
            juce::MidiBuffer midiB = midi;
            a.clear();
            b.clear();
            ending->processBlock (a, midi);
            running->processBlock (b, midiB);
            for (int c = 0; c < 34; ++c)
                for (int i = 0; i < hostBlock; ++i)
                {
                    worst = std::max (worst, std::abs (double (a.getSample (c, i)) - double (b.getSample (c, i))));
                    peak = std::max (peak, std::abs (double (a.getSample (c, i))));
                }
        }
        EXPECT_GT (peak, 0.05) << "audible";
        EXPECT_LE (worst, 1e-6);
        for (auto* p : { ending.get(), running.get() })
            p->setPlayHead (nullptr);
    }
}

} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {

// The factory kit's groove (its pattern, and every pad struck by the host)
// sounds the same bit for bit whether steady stages take their shortcuts or
// their full paths.
TEST (FactoryProject, SteadyStageShortcutsLeaveTheFactoryKitsSoundBitIdentical)
{
    const juce::File library = FactoryLibrary();
    ASSERT_TRUE (library.getChildFile ("prefered_preset_0.prefs").existsAsFile()) << "the build writes the library";
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
    constexpr int kBlock = 32;
    ProcessorPtr fast { VekAudioProcessor::Create() };
    ProcessorPtr full { VekAudioProcessor::Create() };
    ASSERT_TRUE (fast != nullptr && full != nullptr);
    full->GetKernel()->GetGlobals()->mSteadyShortcuts = false;
    QuarterNoteHead head;
    for (auto* p : { fast.get(), full.get() })
    {
        p->setPlayHead (&head);
        p->prepareToPlay (44100.0, kBlock);
    }
    constexpr int kSixteenth = 44100 / 8;
    juce::AudioBuffer<float> a (34, kBlock), b (34, kBlock);
    int mismatches = 0;
    double peak = 0.0;
    for (int done = 0; done < 44100 * 4; done += kBlock)
    {
        head.ppq = done / 44100.0 * 2.0;
        juce::MidiBuffer midi;
        for (int f = done; f < done + kBlock; ++f)
            if (f % kSixteenth == 0)
                midi.addEvent (juce::MidiMessage::noteOn (10, 60 + (f / kSixteenth) * 7 % 16, juce::uint8 (60 + f / kSixteenth % 60)), f - done);
        juce::MidiBuffer midiB = midi;
        a.clear();
        b.clear();
        fast->processBlock (a, midi);
        full->processBlock (b, midiB);
        for (int c = 0; c < 34; ++c)
        {
            mismatches += std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * kBlock) != 0 ? 1 : 0;
            peak = std::max (peak, double (a.getMagnitude (c, 0, kBlock)));
        }
    }
    EXPECT_GT (peak, 0.05) << "audible";
    EXPECT_EQ (mismatches, 0);
    for (auto* p : { fast.get(), full.get() })
        p->setPlayHead (nullptr);
}

} // namespace CORVANE_ZELKO_NUVO::test

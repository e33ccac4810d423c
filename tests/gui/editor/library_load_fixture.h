#pragma once
// What the library load tests share: a library holding a project to load
// and a damaged one (saved by an instance of their own), and the render that
// tells whether an instance plays exactly as a fresh one given its project.

#include "../../plugin/plugin_test_support.h"
#include "../../plugin/sample_kit_fixture.h"
#include "editor_test_support.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/block_header.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_undo_actions.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "patterns/pattern_store.h"
#include "services/sample_copy_question.h"
#include "services/zu_gui_message.h"
#include "store/corvane_find_folder.h"
#include "store/corvane_preset.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "gui/editor/vek_editor_command_handler.h"
#include "gui/editor/vek_editor_core.h"
#include "kernel/vek_software_kernel.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "plugin/vek_editor_services.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "engine/program/sample_slot_bank.h"
#include "kernel/parameter_ids.h"

#include <functional>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace library_loads {

inline constexpr int kBlock = 64;

// The source project's sample player instrument (slot 0-15).
inline constexpr int kSampleSlot = 4;

// The source project's sample oscillator instrument, which plays its sample
// from memory (slot bank position 0, 0 of server 0).
inline constexpr int kMemorySlot = 7;

// Whether the engine's slot bank holds slot inSlot's memory sample: the
// engine loads it on its own thread after the hand-over, so the instance
// runs (bounded) until it does.
inline bool MemorySampleArrives (VekAudioProcessor& ioProcessor, int inSlot, const std::function<void (int)>& inRun)
{
    SampleSlotBank* bank = ioProcessor.GetKernel()->GetSampleBank();
    for (int i = 0; i < 300; ++i)
    {
        if (bank->GetLoader()->GetSample (SampleSlotIndex (inSlot, 0, 0, 0)) != nullptr)
            return true;
        inRun (10);
    }
    return false;
}

// Whether slot inSlot plays its first sample from an object of this instance.
inline bool PlaysItsSample (VekAudioProcessor& inProcessor, int inSlot)
{
    const SamplePathMap map = inProcessor.GetChunkManager()->GetSamplePaths (inSlot);
    const auto found = map.find (kFirstSampleBlockId);
    return found != map.end() && found->second.sampleId >= 0;
}

inline int FilterBlock() { return GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_FILTER, 0); }

inline bool HasFilter (VekAudioProcessor& inProcessor, int inInstrument)
{
    const uint8_t* block = inProcessor.GetProgramSection()->GetProgram (inInstrument)->GetStoredBlock (FilterBlock());
    return block != nullptr && BlockHeader::GetWord3 (block) != -1;
}

// What the instance plays from where it stands: the glides land first, then
// one bar of the current pattern runs with the host's transport while every
// pad is hit in turn. Both channels of the main output, every frame.
// Rendered as a host renders offline: each block waits for the stream
// blocks it plays, however slowly the streaming worker gets its turns (a
// loaded machine may also render no faster than real time, which a host
// that does not say so would be taken for).
inline std::vector<float> Play (VekAudioProcessor& ioProcessor)
{
    const bool wasOffline = ioProcessor.isNonRealtime();
    ioProcessor.setNonRealtime (true);
    juce::AudioBuffer<float> block (34, kBlock);
    for (int b = 0; b < 700; ++b)
    {
        juce::MidiBuffer none;
        ioProcessor.processBlock (block, none);
    }
    QuarterNoteHead head;
    ioProcessor.setPlayHead (&head);
    std::vector<float> frames;
    constexpr int kBarBlocks = 44100 * 2 / kBlock;
    for (int b = 0; b < kBarBlocks; ++b)
    {
        head.ppq = b * kBlock / 44100.0 * 2.0;
        juce::MidiBuffer midi;
        const int pad = (b / 40) % 16;
        if (b % 40 == 3)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + pad, static_cast<juce::uint8> (100)), 0);
        if (b % 40 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + pad), 0);
        block.clear();
        ioProcessor.processBlock (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            frames.insert (frames.end(), block.getReadPointer (channel), block.getReadPointer (channel) + kBlock);
    }
    head.playing = false;
    for (int b = 0; b < 200; ++b)
    {
        juce::MidiBuffer none;
        ioProcessor.processBlock (block, none);
    }
    ioProcessor.setPlayHead (nullptr);
    ioProcessor.setNonRealtime (wasOffline);
    return frames;
}

// An instance that starts from the built-in default project, whatever the
// instances before made current.
inline ProcessorPtr NewInstance()
{
    CorvaneFindFolder::GetInstance()->GetLastPresetFile().deleteFile();
    return ProcessorPtr { VekAudioProcessor::Create() };
}

inline juce::MemoryBlock StateOf (VekAudioProcessor& inProcessor)
{
    juce::MemoryBlock state;
    inProcessor.getStateInformation (state);
    return state;
}

// A new instance given the project the state holds, and what it plays.
inline std::vector<float> PlayFresh (const juce::MemoryBlock& inState)
{
    ProcessorPtr fresh = NewInstance();
    fresh->prepareToPlay (44100.0, kBlock);
    fresh->setStateInformation (inState.getData(), static_cast<int> (inState.getSize()));
    return Play (*fresh);
}

// Another instance saves two projects into the library: "Source" with its own
// instruments (a Filter in slots 1 and 3, a sample player in slot 5, a sample
// oscillator in slot 8), mix levels and a pattern in bank A, and a copy of it
// whose file is then cut in half.
struct Library
{
    Library()
    {
        ProcessorPtr maker = NewInstance();
        maker->prepareToPlay (44100.0, kBlock);
        VekUIEventManager& commands = *maker->GetUIEventManager();
        for (int instrument : { 1, 3 })
            commands.AddModuleNode (instrument, FilterBlock(), 0, 7, 7);
        {
            // Its file lies in the library, where a project's samples are read from.
            const juce::File sample = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("User/Samples/Load Source.wav");
            const juce::File written (WriteOneShot ("load-source", SeededOneShot (31u, 6000, 0.3f)));
            sample.getParentDirectory().createDirectory();
            written.moveFileTo (sample);
            maker->GetSampleLayers().AssignSample (kSampleSlot, 0, 3, sample, true, true);
            // Another one for the sample oscillator, which reads it into memory.
            const juce::File memory = sample.getSiblingFile ("Load Source Memory.wav");
            juce::File (WriteOneShot ("load-memory", SeededOneShot (47u, 5000, 0.3f))).moveFileTo (memory);
            VekProgramPreset* program = maker->GetProgramSection()->EditProgram (kMemorySlot + 1);
            program->LoadDefaultProgram (kDefaultProgram_SAMPLE_OSCILLATOR);
            program->GetStoredBlock (kFirstSampleBlockId)[3] |= 0x80; // in use
            SamplePathMap map;
            map[kFirstSampleBlockId] = { -1, memory.getFullPathName(), false, false, true };
            maker->GetChunkManager()->SetSamplePaths (kMemorySlot, map);
        }
        ParameterSourceFlags flags;
        flags.applyToKernel = true;
        for (int track = 0; track < 4; ++track)
            maker->SetParameterFromSource (39 + track, 0.35f + 0.15f * static_cast<float> (track), flags);
        PatternStore& store = *maker->GetPatternStore();
        for (int step = 0; step < 16; step += 2)
            for (int track = 0; track < 3; ++track)
                if ((step / 2 + track) % 3 != 1)
                    SetStepVelocity (store, 0, 0, step, track, static_cast<uint8_t> (60 + 10 * track + step));
        juce::AudioBuffer<float> block (34, kBlock);
        // The values reach the stored project through the message loop.
        for (int b = 0; b < 100; ++b)
        {
            juce::MidiBuffer none;
            maker->processBlock (block, none);
            PumpMessages();
            juce::Thread::sleep (1);
        }
        // Saved as the editor saves (the values the instance plays go in).
        commands.SetParameter (kParam_SaveSampleCopies, 0.0f);
        juce::String loaded;
        commands.SetLoaderFinishedCallback ([&] (VekPresetLoader& inLoader) { loaded = inLoader.GetTitle(); });
        auto save = [&] (const juce::String& inName) -> CorvanePreset* {
            // Saved, then loaded back as the project.
            if (! commands.SaveProjectAsAsync (inName))
                return nullptr;
            const auto start = juce::Time::getMillisecondCounter();
            do
            {
                juce::MidiBuffer none;
                maker->processBlock (block, none);
                PumpMessages();
                juce::Thread::sleep (1);
            } while ((loaded != "Loading Preset " + inName || commands.IsBusy()) && juce::Time::getMillisecondCounter() - start < 20000);
            // The library's own record of it (the instance keeps a current copy).
            CorvanePreset* current = maker->GetFilterManager (0)->GetCurrentPreset();
            return current != nullptr && current->GetName() == inName ? VekPresetManager::GetInstance()->FindPresetByKey (current->GetId())
                                                                      : nullptr;
        };
        if (CorvanePreset* saved = save ("Load Source"))
            sourceId = saved->GetId();
        if (CorvanePreset* saved = save ("Load Damaged"))
        {
            damagedId = saved->GetId();
            damagedFile = saved->GetFile();
            juce::MemoryBlock bytes;
            damagedFile.loadFileAsData (bytes);
            damagedFile.replaceWithData (bytes.getData(), bytes.getSize() / 2);
        }
        commands.SetLoaderFinishedCallback ({});
    }
    // The library's records may be made anew by a later scan: looked up by id.
    // (The library lives while an instance does.)
    static CorvanePreset* Find (const juce::String& inId)
    {
        VekPresetManager* library = VekPresetManager::GetInstance();
        return library != nullptr && inId.isNotEmpty() ? library->FindPresetByKey (inId) : nullptr;
    }
    CorvanePreset* Source() const { return Find (sourceId); }
    CorvanePreset* Damaged() const { return Find (damagedId); }
    juce::String sourceId, damagedId;
    juce::File damagedFile;
};

// The progress the workers show (GUI message 40): value and text.
struct ProgressLog : ZuGuiMessageListener
{
    void HandleGuiMessage (int, ZuGuiMessage* inMessage) override
    {
        if (auto* progress = dynamic_cast<ZuGuiMessageWithMultipleString*> (inMessage))
            shown.emplace_back (progress->GetFloat (0), progress->GetTexts()[0].toStdString());
    }
    std::vector<std::pair<float, std::string>> shown;
};

// The one library of the test program, made on first use.
inline Library& Projects()
{
    static Library library;
    return library;
}

// The editor window's part in the commands: nothing here needs a window.
struct HeadlessHost : EditorCommandHost
{
    void OpenTopPanel (bool, int) override {}
    void OpenBottomPanel (bool, int) override {}
    void CloseBottomPanel() override {}
    void RefreshContent() override {}
    void SetControllerItemState (int, int) override {}
    void ResendGroupParameter (int, int) override {}
    juce::String GetInstrumentName (int inSlot) override { return "Drum " + juce::String (inSlot + 1); }
    bool LoadSample (const ZuGuiMessageWithFile&) override { return false; }
    void RenderAudio (const juce::File&, int, int) override {}
    void SetRenderHold (bool) override {}
};


// An instance with its editor core and command handler, driven headless
// through the bus as the editor drives it.
struct LibraryLoads : ::testing::Test
{
    LibraryLoads() { Open(); }
    ~LibraryLoads() override { Close(); }

    void Open()
    {
        processor->prepareToPlay (44100.0, kBlock);
        services = std::make_unique<VekEditorServices> (*processor);
        editor = std::make_unique<VekEditorCore> (*services, &bubbles, Commands(), processor->GetChunkManager(),
                                                  processor->GetFilterManager (0));
        processor->GetKernel()->SetEditorOpen (true);
        processor->GetKernelEventDispatcher()->SetGuiInterface (editor.get());
        editor->AddGuiMessageListener (kGuiMessage_PROGRESS, &progress);
        handler = std::make_unique<VekEditorCommandHandler> (*editor, Commands(), host);
        Run (40);
    }
    void Close()
    {
        handler.reset();
        editor->RemoveGuiMessageListener (kGuiMessage_PROGRESS, &progress);
        processor->GetKernelEventDispatcher()->SetGuiInterface (nullptr);
        editor.reset();
        services.reset();
    }
    // A new instance with its editor core in place of this one.
    void Reopen()
    {
        Close();
        processor = NewInstance();
        progress.shown.clear();
        Open();
    }

    VekUIEventManager& Commands() { return *processor->GetUIEventManager(); }
    juce::UndoManager& Undo() { return processor->GetUndoManager(); }
    VekPresetFilterManager& Library0() { return *processor->GetFilterManager (0); }

    void Run (int inMs)
    {
        juce::AudioBuffer<float> block (34, kBlock);
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (inMs);
        do
        {
            juce::MidiBuffer none;
            processor->processBlock (block, none);
            PumpMessages();
            juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() < end);
    }
    // Until no worker runs, nothing is busy and no reload waits.
    void RunUntilIdle()
    {
        const auto start = juce::Time::getMillisecondCounter();
        do
            Run (10);
        while (((Commands().GetLoader() != nullptr && Commands().GetLoader()->isThreadRunning()) || Commands().IsBusy()
                || Commands().GetQueuedReloadCount() > 0)
               && juce::Time::getMillisecondCounter() - start < 20000);
        Run (30);
    }

    // Until no parameter edit waits to settle as well: an undo while one
    // does changes its value, and the edit's late step would drop the redo.
    void RunUntilEditsSettle()
    {
        RunUntilIdle();
        const VekKernelEventDispatcher* dispatcher = processor->GetKernelEventDispatcher();
        auto settling = [dispatcher] {
            for (int id = 0; id < kNumParameterIds; ++id)
                if (dispatcher->GetEditStartValue (id) != -1.0f)
                    return true;
            return false;
        };
        const auto start = juce::Time::getMillisecondCounter();
        while (settling() && juce::Time::getMillisecondCounter() - start < 20000)
            Run (10);
    }

    // GUI message 15 as the library view posts it: the load kind, the
    // preset's index in filter manager 0's list, then the kind's bytes.
    void PostLibraryLoad (int inKind, CorvanePreset* inSource, std::vector<int> inMore = {})
    {
        Library0().MarkListDirty();
        const int index = Library0().IndexOfPreset (inSource);
        ASSERT_GE (index, 0) << "the library lists the stored project";
        auto* message = new ZuGuiMessageWithFilterManager (0, 2 + static_cast<int> (inMore.size()), &Library0());
        message->GetInts()[0] = inKind;
        message->GetInts()[1] = index;
        for (size_t i = 0; i < inMore.size(); ++i)
            message->GetInts()[2 + i] = inMore[i];
        editor->PostGuiMessage (kGuiMessage_LIBRARY_ACTION, message, false);
    }
    void Post (int inType, std::initializer_list<int> inInts)
    {
        auto* message = new ZuGuiMessage (0, static_cast<int> (inInts.size()));
        int i = 0;
        for (int value : inInts)
            message->GetInts()[i++] = value;
        editor->PostGuiMessage (inType, message, false);
    }

    // The texts shown while the display runs (a worker that starts further
    // on opens it without one).
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const auto& [value, title] : progress.shown)
            if (value >= 0.0f && ! title.empty() && (titles.empty() || titles.back() != title))
                titles.push_back (title);
        return titles;
    }


    ScriptedDialogService dialogs;
    ProcessorPtr processor = NewInstance();
    std::unique_ptr<VekEditorServices> services;
    FakeBubbles bubbles;
    std::unique_ptr<VekEditorCore> editor;
    HeadlessHost host;
    std::unique_ptr<VekEditorCommandHandler> handler;
    ProgressLog progress;
};

} // namespace library_loads
} // namespace CORVANE_ZELKO_NUVO::test

#include "plugin/vek_audio_processor.h"

#include "gui/editors/vek_editor_windows.h"
#include "gui/browser/vek_browser_window.h"
#include "plugin/vek_editor_services.h"
#include "store/library_author_images.h"
#include "store/corvane_find_folder.h"
#include "plugin/vek_audio_exporter.h"
#include "plugin/vek_sample_preview.h"
#include "plugin/vek_kernel_event_host.h"
#include "plugin/default_kit.h"
#include "plugin/missing_sample_reporter.h"
#include "plugin/sample_layers.h"
#include "kernel/parameter_display.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "plugin/process_wide_services.h"
#include "plugin/vek_host_parameter.h"
#include "platform/system/float_to_int.h"
#include "platform/system/resident_pages.h"
#include "plugin/vek_editor_component.h"
#include "gui/editor/ui_to_ui_cmd_sender.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "services/building_thread.h"
#include "hardware/controller_mode_state.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"
#include "hardware/hw_updater.h"
#include "core/lock_free_queue.h"
#include "kernel/controller_command.h"
#include "kernel/vek_software_kernel.h"
#include "core/stream_server.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "services/vek_midi_record_manager.h"
#include "services/vek_parameter_handler.h"
#include "midi/blink_timer.h"
#include "midi/midi_clock.h"
#include "store/settings_file.h"
#include "platform/system/aligned_memory.h"
#include "platform/system/steady_clock.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "patterns/pattern_store.h"
#include "store/engine_image_loader.h"
#include "store/program_section.h"
#include "store/shared_project_bodies.h"
#include "engine/program/sample_slot_bank.h"
#include "kernel/parameter_ids.h"
#include <cstdio>
#include <vector>
#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kMaxUndoUnits = 100;
constexpr int kMinUndoTransactions = 10;
constexpr int kMaxRenderingInstances = 4;

constexpr int kPadCount = 16;
constexpr int kPadNoteBase = 60;
} // namespace

juce::AudioProcessor::BusesProperties VekAudioProcessor::MakeBuses()
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Main", juce::AudioChannelSet::stereo(), true);
    for (int i = 1; i <= 16; ++i)
        buses = buses.withOutput ("Aux " + juce::String (i), juce::AudioChannelSet::stereo(), true);
    return buses;
}

//==============================================================================
VekAudioProcessor::VekAudioProcessor()
    : CorvaneAudioFilter (kNumHostParameters, MakeBuses())
{
    mControllerCommands = std::make_unique<ControllerCommandQueue>();
    mUndoManager = std::make_unique<juce::UndoManager> (kMaxUndoUnits, kMinUndoTransactions);
    mMidiRecordManager = std::make_unique<VekMidiRecordManager>();
    mTimeOrigin = GetHighResolutionCounter();
    mMidiClockOutManager = std::make_unique<VekMidiClockOutManager>();
    mRenders = true;

    // The streaming server has four client slots: an instance counted while
    // four others live never renders, for its whole life.
    AcquireProcessWideServices();
    mProcessWideServicesHeld = true;
    if (mInstanceOrdinal > kMaxRenderingInstances)
        mRenders = false;

    mEditorState = MakeEditorStateDefault();
    for (int id = 7; id <= 38; ++id)
        mEchoToController[id] = 1;
    mEchoToController[105] = 1;
    mControllerModeState = std::make_unique<ControllerModeState> (this);

    AddHostParameters();
}

VekAudioProcessor::~VekAudioProcessor()
{
    // A host may destroy the instance on any thread: no message-thread
    // callback of ours may be under way while its objects go.
    ParkMessageThreadForTeardown();
    // With the message thread parked, the tearing-down thread stands in for
    // it, as the building thread did.
    const thread_contract::ScopedBuildingThread tearingDown;
    // A running export renders through everything below: it ends first.
    if (mUIEventManager != nullptr)
        mUIEventManager->StopAudioExporter();
    // The clicks die with this object; the kernel (deleted by the base) must
    // not keep pointing at them.
    if (mKernel != nullptr)
    {
        for (int i = 0; i < kClickCount; ++i)
            mKernel->SetClickSamples (i, nullptr, 0, 0);
        mKernel->SetMidiOutputs (nullptr, nullptr);
        mKernel->DetachPreviewSources();
    }
    mSamplePreview.reset();
    // An update still running is cancelled while the link is still there.
    mFirmwareUpdate.reset();
    mFirmwareUpdateUi.reset();
    mMidiClockInManager.reset();
    if (mInitialised)
        StoreCurrentPreset();

    mControllerModeState.reset();
    mTimer.reset();
    mHWMsgManager.reset();
    mParameterDisplay.reset();
    mKernelEventDispatcher.reset();   // its thread reads the UI event manager
    if (mKernel != nullptr && mKernel->GetStreamListener() != nullptr)
        mKernel->GetStreamListener()->SetForward (nullptr);
    mUIEventManager.reset();
    mMemorySamples.reset(); // it posts to the kernel
    if (mChunkManager != nullptr)
        mChunkManager->SetMissingSampleListener (nullptr);
    // A running export or import job uses the chunk manager and is only
    // waited for when its filter manager is destroyed.
    mFilterManager0.reset();
    mFilterManager1.reset();
    if (mKernel != nullptr)
        mKernel->SetPatternStore (nullptr); // its memory keeper lets go of the store
    mChunkManager.reset();
    mMissingSampleReporter.reset();
    mCommandSender.reset();
    mParameterHandler.reset();
    mLastPresetFile.reset();

    if (mProcessWideServicesHeld)
        ReleaseProcessWideServices();

    mMidiClockOutManager.reset();
    mMidiRecordManager.reset();
    mUndoManager.reset();
    mControllerCommands.reset();
}

VekAudioProcessor* VekAudioProcessor::Create()
{
    auto* processor = new (std::nothrow) VekAudioProcessor();
    if (processor == nullptr)
        return nullptr;
    if (! processor->initialise())
    {
        delete processor;
        return nullptr;
    }
    return processor;
}

void VekAudioProcessor::AddHostParameters()
{
    for (int i = 0; i < kNumHostParameters; ++i)
        addParameter (new VekHostParameter (*this, i));
}

VekSoftwareKernel* VekAudioProcessor::createKernel()
{
    void* block = AlignedAlloc16 (sizeof (VekSoftwareKernel));
    if (block == nullptr)
        return nullptr;
    // Half a megabyte the constructor writes all over: resident in one call.
    MakePagesResident (block, sizeof (VekSoftwareKernel));
    auto* kernel = new (block) VekSoftwareKernel();
    if (! kernel->IsValid())
    {
        DestroyKernel (kernel);
        return nullptr;
    }
    kernel->Init();
    return kernel;
}

// What the parameter display reads of the running project: the kernel's
// live records (message thread; the display copies them before use). The
// stored blocks and assignments come with the project store.
class VekAudioProcessor::LiveRecordSource final : public ParameterTargetSource
{
public:
    explicit LiveRecordSource (VekSoftwareKernel* inKernel) : mKernel (inKernel) {}

    const uint8_t* GetStoredBlock (int, int, int& outSize) const override
    {
        outSize = 0;
        return nullptr;
    }
    int GetStoredEffectType (int, int) const override { return -1; }
    float GetAssignmentValue (int, int, int) const override { return 0.0f; }

    const uint8_t* GetLiveRecord (int inProgram, int inBlock, int& outSize) const override
    {
        outSize = 0;
        if (mKernel == nullptr || inProgram < 0 || inProgram > kKernelTrackCount)
            return nullptr;
        const auto* record = static_cast<const uint8_t*> (mKernel->GetModuleRecord (inProgram, inBlock));
        if (record != nullptr)
            outSize = GetModuleRecordSize (GetModuleBlockType (inBlock));
        return record;
    }

    int GetPatternLength (int, int) const override { return 0; }

private:
    VekSoftwareKernel* mKernel;
};

bool VekAudioProcessor::initialise()
{
    // The host may make the instance on a thread of its own.
    const thread_contract::ScopedBuildingThread building;
    if (! CorvaneAudioFilter::initialise())
        return false;

    mMidiRecordManager->Bind (this, mKernel);
    mMidiRecordManager->SetNoteSource (&mMidiManager);

    mParameterHandler = std::make_unique<VekParameterHandler> (mInstanceOrdinal);
    mParameterDisplay = std::make_unique<ParameterDisplay> (mParameterHandler.get());
    mPresetManager = VekPresetManager::GetInstance();
    mChunkManager = std::make_unique<VekPresetChunkManager> (mParameterHandler.get());
    // The start-up kit gives every slot its default program first thing
    // (LoadStartupKit), and nothing reads them before: built once, there.
    mProgramSection = std::make_unique<VekProgramSection> (false);
    mChunkManager->SetProgramImageSection (mProgramSection.get());
    mMissingSampleReporter = std::make_unique<MissingSampleReporter>();
    mMissingSampleReporter->SetRelocator ([this] (const MissingSample& inMissing, const juce::File& inChosen) {
        return RelocateMissingSample (inMissing.path, inChosen);
    });
    mChunkManager->SetMissingSampleListener (mMissingSampleReporter.get());
    {
        auto defaults = std::make_unique<ProjectParameterValues>();
        for (int id = 0; id < kProjectParameterCount; ++id)
            (*defaults)[static_cast<size_t> (id)] = mParameterHandler->GetDefaultValue (id);
        mChunkManager->SetParameterDefaults (*defaults);
        mChunkManager->GetProject().SetParameterValues (*defaults);
    }

    mFilterManager0 = std::make_unique<VekPresetFilterManager>();
    mFilterManager0->Attach (mChunkManager.get(), mPresetManager, kFilterManagerMode_MAIN);
    mFilterManager1 = std::make_unique<VekPresetFilterManager>();
    mFilterManager1->Attach (mChunkManager.get(), mPresetManager, kFilterManagerMode_BROWSER);

    mCommandSender = std::make_unique<UIToUICmdSender>();
    VekUIEventManager::Collaborators collaborators;
    collaborators.processor = this;
    collaborators.proxy = &mKernel->GetProxy();
    collaborators.chunkManager = mChunkManager.get();
    collaborators.presetManager = mPresetManager;
    collaborators.filterManager0 = mFilterManager0.get();
    collaborators.filterManager1 = mFilterManager1.get();
    collaborators.commandSender = mCommandSender.get();
    collaborators.parameterDisplay = mParameterDisplay.get();
    collaborators.programs = mProgramSection.get();
    collaborators.engineContext = mKernel->GetGlobals();
    collaborators.undoManager = mUndoManager.get();
    collaborators.patternStore = [this] { return GetPatternStore(); };
    collaborators.writeBetweenBlocks = [this] (const std::function<void()>& inWrite) { WritePatternStoreBetweenBlocks (inWrite); };
    collaborators.borrowSpareStore = [this] { return BorrowSpareStore(); };
    collaborators.returnSpareStore = [this] (std::unique_ptr<PatternStore> inStore) { ReturnSpareStore (std::move (inStore)); };
    collaborators.midiManager = &mMidiManager;
    collaborators.parameterHandler = mParameterHandler.get();
    collaborators.sampleLayers = &GetSampleLayers();
    collaborators.bringProjectToValues = [this] { BringProjectToValues (nullptr); };
    collaborators.reapplyValuesToEngine = [this] {
        // What a restore applies, on the ring in order after the programs.
        KernelParameterFlags flags;
        flags.followUpItem = true;
        for (int id = 0; id < kNumParameterIds; ++id)
            if (IsRestoredParameter (id) && IsAppliedToKernel (id))
                mUIEventManager->SetParameter (id, getParameter (id), true, flags, false);
    };
    collaborators.prepareProgramForEngine = [this] (int inInstrument) {
        // As a restore loads it: an empty slot plays the kit's voice, and the
        // track remembers which it holds for the next restore.
        VekProgramPreset* const program = mProgramSection->GetProgram (inInstrument);
        if (program == nullptr)
            return;
        const juce::ScopedLock lock (mChunkManager->GetProjectLock());
        const bool empty = mProgramSection->IsDefaultProgram (inInstrument);
        mTrackHoldsKitVoice[static_cast<size_t> (inInstrument - 1)] = empty && MakeDefaultKitVoiceProgram (*program);
    };
    collaborators.openReplacedSlotSamples = [this] (const std::vector<int>& inSlots) { return OpenReplacedSlotSamples (inSlots); };
    collaborators.handMemorySamplesToEngine = [this] (const std::vector<int>& inSlots) { HandMemorySamplesToEngine (inSlots); };
    collaborators.loadStagedProject = [this] (StagedProjectChunk& ioChunk, CorvanePreset& inReader) {
        return LoadStagedProject (ioChunk, inReader);
    };
    collaborators.makeAudioExporter = [this] (const juce::File& inFile, int inBank, int inPattern) -> std::unique_ptr<AudioExportJob> {
        return std::make_unique<VekAudioExporter> (*this, inFile, inBank, inPattern);
    };
    collaborators.makeBrowserWindow = [this] (int inMode, int inTab) -> std::unique_ptr<WheelBrowserWindow> {
        VekBrowserWindowServices services;
        services.commands = mUIEventManager.get();
        services.filterManager0 = mFilterManager0.get();
        services.filterManager1 = mFilterManager1.get();
        services.previewEngine = MakeSamplePreviewEngine (*this);
        auto images = std::make_shared<AuthorImageCache> (CorvaneFindFolder::GetInstance(), nullptr);
        services.authorImage = [images] (CorvanePreset* inPreset) { return images->GetPresetAuthorImage (inPreset, false); };
        return MakeBrowserWindow (services, inMode, inTab);
    };
    InstallEditorWindows (collaborators);
    mUIEventManager = std::make_unique<VekUIEventManager> (collaborators);
    // The message thread takes no funnel marks until the start-up project is
    // in: a round in between would store a value of the defaults or the kit
    // over its twin the project set already, so the instance would start
    // with another project whenever the message thread runs (a further
    // instance of the process) instead of the one on disk. The marks are
    // taken in one round after, as when no message thread runs yet.
    mUIEventManager->HoldFunnelChanges();
    if (KernelStreamListener* streams = mKernel->GetStreamListener())
        streams->SetForward (mUIEventManager->GetSampleLoadListener());
    mKernel->SetParameterReader (&mUIEventManager->GetMirror());

    mParameterDisplay->SetParameterReader (&mUIEventManager->GetMirror());
    mParameterDisplay->SetKernelGlobals (mKernel->GetGlobals());
    mLiveRecords = std::make_unique<LiveRecordSource> (mKernel);
    mParameterDisplay->SetTargetSource (mLiveRecords.get());
    mKernel->SetParameterDisplay (mParameterDisplay.get());
    mKernel->SetPatternStore (mChunkManager->GetPatternStore());
    mKernel->SetProcessor (this);

    {
        // A new instance starts from the cache: the project defaults and the
        // global settings read from the settings file.
        std::vector<float> values (static_cast<size_t> (kNumParameterIds));
        for (int id = 0; id < kNumParameterIds; ++id)
            values[static_cast<size_t> (id)] = mParameterHandler->GetParameterValue (id);
        ApplyParameterValues (values.data(), false);
    }
    SetParameterFromSource (kParam_InstanceOrdinal, static_cast<float> (mInstanceOrdinal), ParameterSourceFlags {});
    SetParameterFromSource (kParam_SampleRate, static_cast<float> (mKernel->GetSampleRate()), ParameterSourceFlags {});

    mKernelEventHost = std::make_unique<VekKernelEventHost> (*this);
    mKernelEventDispatcher = std::make_unique<VekKernelEventDispatcher> (&mKernel->GetProxy(), mCommandSender.get(),
                                                                         mUIEventManager.get(), this,
                                                                         mKernelEventHost.get());
    mKernelEventDispatcher->SetMidiManager (&mMidiManager);
    RestoreControllerLayout();
    LoadMetronomeClicks();

    mHWMsgManager = std::make_unique<VekHWMsgManager> (this, VekHWMapper::GetInstance(), &mKernel->GetProxy().GetRenderWatch());
    mTimer = std::make_unique<VekTimer>();
    mMidiClockInManager = std::make_unique<VekMidiClockInManager>();
    mMidiClockInManager->SetParameterSource (&mUIEventManager->GetMirror());
    mMidiClockOutManager->Init (this, mKernel->GetGlobals());
    mKernel->SetMidiOutputs (mMidiClockOutManager.get(), mMidiRecordManager.get());

    // The built-in kit first: the project then puts its own programs (and
    // values) over it, and its default slots keep the kit's voice.
    if (! LoadStartupKit())
        std::fprintf (stderr, "VekAudioProcessor::initialise (the built-in kit did not load completely)\n");
    RestoreCurrentPreset();
    // Taken here, before the host has the instance (nothing else reads its
    // manager yet), so its first state is the same however the message
    // thread's timers fall.
    mUIEventManager->ReleaseFunnelChanges();
    mUIEventManager->ApplyFunnelChanges();

    mTimeOrigin = GetHighResolutionCounter();
    mInitialised = true;
    return true;
}

void VekAudioProcessor::RestoreControllerLayout()
{
    const auto file = OpenSettingsPropertiesFile (CorvaneFindFolder::GetInstance()->GetLastControllerFile());
    const int stored = file != nullptr ? file->getIntValue ("last_controller", 0) : 0;
    const int preference = TruncatedInt (getParameter (kParam_ControllerLayoutPreference), 0, 2, 0);
    const int layout = preference == 2 ? stored : preference;

    ParameterSourceFlags flags;
    flags.notifyGui = true;
    flags.capturable = true;
    flags.itemFollowUp = true;
    flags.undoable = true;
    SetParameterFromSource (kParam_ControllerLayout, static_cast<float> (juce::jlimit (0, 1, layout)), flags);
}

void VekAudioProcessor::LoadMetronomeClicks()
{
    // The kernel reads no files: the clicks are decoded here and lent to it.
    LoadClickSamples (CorvaneFindFolder::GetInstance()->GetResourcesFolder(), mClicks);
    for (int i = 0; i < kClickCount; ++i)
    {
        const float* channels[2] = { nullptr, nullptr };
        const int count = juce::jmin (2, static_cast<int> (mClicks[i].channels.size()));
        for (int c = 0; c < count; ++c)
            channels[c] = mClicks[i].channels[static_cast<size_t> (c)].data();
        mKernel->SetClickSamples (i, channels, count, mClicks[i].GetLength());
    }
}

void VekAudioProcessor::RestoreCurrentPreset()
{
    mLastPresetFile = OpenSettingsPropertiesFile (CorvaneFindFolder::GetInstance()->GetLastPresetFile());
    const juce::String stored = mLastPresetFile != nullptr ? mLastPresetFile->getValue ("filterState") : juce::String();

    juce::MemoryBlock block;
    if (stored.isNotEmpty() && block.fromBase64Encoding (stored) && block.getSize() > 0)
    {
        juce::MemoryInputStream in (block, false);
        const juce::String key = in.readString();
        auto* preset = mFilterManager0->FindPreset (key);
        if (preset != nullptr && preset->GetFile().existsAsFile())
        {
            StartWithPreset (*preset);
            return;
        }
        // A project the library no longer holds (or none was stored, only
        // the empty default): the library's preferred project instead.
    }

    // A new instance starts with the library's preferred project (the
    // default factory project).
    if (mPresetManager != nullptr)
        if (auto* preset = mPresetManager->GetInitialPreset (mChunkManager->GetChunkInterface()))
            StartWithPreset (*preset);
}

void VekAudioProcessor::StartWithPreset (CorvanePreset& inPreset)
{
    if (LoadPresetIntoEngine (inPreset) || mPresetManager == nullptr)
    {
        mUIEventManager->SetCurrentPreset (&inPreset);
        return;
    }
    // The built-in default plays: it is the one named current, and the user
    // is told once why the chosen project is not there.
    CorvanePreset* const fallback = mPresetManager->GetNewProjectPreset();
    mUIEventManager->SetCurrentPreset (fallback);
    if (mMissingSampleReporter != nullptr)
        mMissingSampleReporter->OnProjectNotLoaded (inPreset.GetName(), inPreset.GetFile().getFullPathName(),
                                                    fallback != nullptr ? fallback->GetName() : juce::String());
}

bool VekAudioProcessor::LoadPresetIntoEngine (const CorvanePreset& inPreset)
{
    // Runs while no block renders (initialise): the project's patterns go
    // straight into the store the kernel reads. A preset without a file is
    // the built-in default, which already plays.
    if (inPreset.GetFile() == juce::File())
        return true;
    if (! inPreset.GetFile().existsAsFile())
        return false;
    mChunkManager->SetLibraryFolder (CorvaneFindFolder::GetInstance()->GetLibraryFolder());
    // Every instance starts from the same project: its body is staged once
    // for the process and each instance writes its own store from it.
    auto record = inPreset.Clone();
    VekPresetChunkManager* const chunks = mChunkManager.get();
    const bool read = record->LoadWithStoredBody ([chunks] (const PresetFileParts& inParts, CorvanePreset& ioRecord) {
        const auto body = FindOrStageSharedProjectBody (inParts.storedBody, inParts.storedBodySize,
                                                        inParts.storedBodyCompressed);
        return body != nullptr && chunks->ReadSharedProjectChunk (*body, ioRecord);
    });
    if (! read)
    {
        std::fprintf (stderr, "VekAudioProcessor::LoadPresetIntoEngine (cannot load %s; the default project stays)\n",
                      inPreset.GetFile().getFullPathName().toRawUTF8());
        return false;
    }
    if (! LoadProjectMixIntoKernel())
        std::fprintf (stderr, "VekAudioProcessor::LoadPresetIntoEngine (the mix of %s did not reach the engine)\n",
                      inPreset.GetFile().getFullPathName().toRawUTF8());
    if (! LoadProgramsIntoKernel())
        std::fprintf (stderr, "VekAudioProcessor::LoadPresetIntoEngine (a program of %s did not reach the engine)\n",
                      inPreset.GetFile().getFullPathName().toRawUTF8());
    auto values = std::make_unique<ProjectParameterValues>();
    mChunkManager->GetProject().CopyParameterValues (*values);
    ApplyParameterValues (values->data(), true);
    return true;
}

void VekAudioProcessor::RenderKernelInline (int inBlocks)
{
    if (mKernel == nullptr)
        return;
    std::vector<float> scratch (static_cast<size_t> (kKernelMaxOutputs * kKernelFrames));
    for (int b = 0; b < inBlocks; ++b)
        mKernel->RenderBlock (0, nullptr, 2, scratch.data(), kKernelFrames);
}

bool VekAudioProcessor::LoadProgramsIntoKernel()
{
    if (mKernel == nullptr || mProgramSection == nullptr || mChunkManager == nullptr)
        return false;
    const juce::ScopedLock lock (mChunkManager->GetProjectLock());
    auto render = [this] (int inBlocks) { RenderKernelInline (inBlocks); };
    // The samples first: their ids go into the programs' Sample records.
    const std::vector<OscillatorSampleAssignment> assignments = OpenProjectSamples();
    bool all = true;
    for (int slot = 0; slot < kKernelTrackCount; ++slot)
    {
        auto& holdsKitVoice = mTrackHoldsKitVoice[static_cast<size_t> (slot)];
        if (mProgramSection->IsDefaultProgram (slot + 1))
        {
            // The slot holds the kit's voice again (a load gives it the empty
            // default); a track that already plays it keeps it (and its voices' state).
            VekProgramPreset& program = *mProgramSection->GetPrograms()[slot];
            if (! holdsKitVoice)
                holdsKitVoice = LoadDefaultKitVoice (*mKernel, slot, program, render);
            else
                holdsKitVoice = MakeDefaultKitVoiceProgram (program);
            all = holdsKitVoice && all;
            continue;
        }
        holdsKitVoice = false;
        all = LoadProgramIntoKernel (*mKernel, slot + 1, *mProgramSection->GetPrograms()[slot], render) && all;
    }
    // A reloaded track starts from its records: the project's values that act
    // on it (strip, filter, motion) go to the kernel again.
    std::vector<float> values (static_cast<size_t> (kNumParameterIds));
    for (int id = 0; id < kNumParameterIds; ++id)
        values[static_cast<size_t> (id)] = getParameter (id);
    ApplyParameterValues (values.data(), true);
    AssignProjectSamples (assignments);
    return all;
}

bool VekAudioProcessor::LoadProjectMixIntoKernel (const float* inValuesToCome)
{
    if (mKernel == nullptr || mChunkManager == nullptr)
        return false;
    if (inValuesToCome != nullptr && mUIEventManager != nullptr)
        mUIEventManager->BringProjectRecordsToValues (inValuesToCome);
    bool all = false;
    {
        const juce::ScopedLock lock (mChunkManager->GetProjectLock());
        auto render = [this] (int inBlocks) { RenderKernelInline (inBlocks); };
        all = CORVANE_ZELKO_NUVO::LoadProjectMixIntoKernel (*mKernel, mChunkManager->GetProject().GetRecords(), render);
    }
    // The records start from what the project stored: the values that act
    // on them (levels, sends, effect parameters) go to the kernel again.
    std::vector<float> values (static_cast<size_t> (kNumParameterIds));
    for (int id = 0; id < kNumParameterIds; ++id)
        values[static_cast<size_t> (id)] = getParameter (id);
    ApplyParameterValues (values.data(), true);
    return all;
}

void VekAudioProcessor::StoreCurrentPreset()
{
    if (mLastPresetFile == nullptr || mFilterManager0 == nullptr)
        return;
    juce::MemoryOutputStream out;
    const auto* preset = mFilterManager0->GetCurrentOrDefaultPreset();
    out.writeString (preset != nullptr ? preset->GetId() : juce::String());
    mLastPresetFile->setValue ("filterState", out.getMemoryBlock().toBase64Encoding());
    mLastPresetFile->saveIfNeeded();
}

VekPresetFilterManager* VekAudioProcessor::GetFilterManager (int inIndex) const
{
    return inIndex == 0 ? mFilterManager0.get() : inIndex == 1 ? mFilterManager1.get() : nullptr;
}

CorvanePreset* VekAudioProcessor::GetCurrentPreset() const
{
    return mFilterManager0 != nullptr ? mFilterManager0->GetCurrentPreset() : nullptr;
}

//==============================================================================
bool VekAudioProcessor::isBusesLayoutSupported (const BusesLayout& inLayouts) const
{
    if (inLayouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    for (const auto& set : inLayouts.inputBuses)
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    for (const auto& set : inLayouts.outputBuses)
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    return true;
}

bool VekAudioProcessor::LoadStartupKit()
{
    // The kernel mixes as the project's stored records say, so a saved and a
    // restored instance start from the same mix.
    if (! LoadProjectMixIntoKernel())
        std::fprintf (stderr, "VekAudioProcessor::LoadStartupKit (the project's mix did not reach the engine)\n");
    const bool loaded = LoadDefaultKit (*this);
    mTrackHoldsKitVoice.fill (loaded);
    // The mix's values reached the kernel before the kit's voices were
    // there (a program not yet loaded takes none): the values that act on
    // the voices (pan, macros) go again, as after any program load, so a
    // fresh instance plays as the same project restored does.
    std::vector<float> values (static_cast<size_t> (kNumParameterIds));
    for (int id = 0; id < kNumParameterIds; ++id)
        values[static_cast<size_t> (id)] = getParameter (id);
    ApplyParameterValues (values.data(), true);
    return loaded;
}

void VekAudioProcessor::NoMidiLearnFile()
{
    for (int pad = 0; pad < kPadCount; ++pad)
        mMidiManager.MapNote (kPadNoteBase + pad, kParam_FirstPad + pad);
}

void VekAudioProcessor::UpdateControllerMode()
{
    if (mControllerModeState != nullptr)
        mControllerModeState->Update();
    ProcessControllerInput();
}

void VekAudioProcessor::SetControllerCopyEraseMode (int inMode)
{
    if (mControllerModeState != nullptr)
        mControllerModeState->SetCopyEraseMode (inMode);
}

void VekAudioProcessor::ToggleControllerPatternLengthMode (float inValue)
{
    if (mControllerModeState != nullptr)
        mControllerModeState->TogglePatternLengthMode (inValue);
}

void VekAudioProcessor::ShowControllerPatternLength (int inLength)
{
    if (mControllerModeState != nullptr)
        mControllerModeState->ShowPatternLengthEdit (inLength);
}

PatternStore* VekAudioProcessor::GetPatternStore() const
{
    return mChunkManager != nullptr ? mChunkManager->GetPatternStore() : nullptr;
}

void VekAudioProcessor::Undo()
{
    if (mUndoManager->canUndo())
        mUndoManager->undo();
    else if (mUIEventManager != nullptr)
        mUIEventManager->ShowStatusText ("Nothing to undo");
}

void VekAudioProcessor::Redo()
{
    if (mUndoManager->canRedo())
        mUndoManager->redo();
    else if (mUIEventManager != nullptr)
        mUIEventManager->ShowStatusText ("Nothing to redo");
}

//==============================================================================
juce::AudioProcessorEditor* VekAudioProcessor::createEditor()
{
    auto* editor = new VekEditorComponent (*this, mRenders);
    mEditor = editor;
    if (mKernel != nullptr)
        mKernel->SetEditorOpen (true);
    if (GetCurrentPreset() == nullptr && mPresetManager != nullptr && mUIEventManager != nullptr)
        if (auto* preset = mPresetManager->GetInitialPreset (mChunkManager->GetChunkInterface()))
            mUIEventManager->SetCurrentPreset (preset);
    return editor;
}

void VekAudioProcessor::EditorShown()
{
    // A missing library is asked for first (samples live in it), then what
    // the loads so far could not find, now that someone looks. Not at
    // createEditor: a host may make an editor only to ask whether there is
    // one, and a question it never shows would stand alone on the desktop.
    if (mMissingSampleReporter != nullptr)
    {
        MissingSampleReporter* reporter = mMissingSampleReporter.get();
        std::weak_ptr<MissingSampleReporter*> alive = reporter->GetAliveToken();
        CorvaneFindFolder::GetInstance()->LocateLibraryFolder ([this, alive, reporter] (const juce::File& inFolder, bool inChanged) {
            const auto live = alive.lock();
            if (live == nullptr || *live == nullptr)
                return;
            if (inChanged)
            {
                mChunkManager->SetLibraryFolder (inFolder);
                if (mPresetManager != nullptr)
                    mPresetManager->RescanLibrary();
            }
            reporter->SetEditorOpen (mEditor != nullptr);
        });
    }
}

void VekAudioProcessor::EditorClosed()
{
    mEditor = nullptr;
    if (mMissingSampleReporter != nullptr)
        mMissingSampleReporter->SetEditorOpen (false);
    CorvaneAudioFilter::EditorClosed();
}

void VekAudioProcessor::ShowLoadedText (int inKind)
{
    static constexpr const char* kLoaded[] = { "Project Loaded", "Kit Loaded", "Drum Loaded",
                                               "Seq Loaded", "Pattern Loaded", "Bank Loaded" };
    if (inKind < 1 || inKind > 6)
        return;
    if (inKind == 1 && mHWMsgManager != nullptr)
        mHWMsgManager->RefreshAllLights();
    const char* const text = kLoaded[inKind - 1];
    SendControllerDisplay (text, static_cast<int> (std::strlen (text)), true, true, false, false, 0, 0);
}

} // namespace CORVANE_ZELKO_NUVO

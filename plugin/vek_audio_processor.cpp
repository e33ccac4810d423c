#include "plugin/vek_audio_processor.h"
#include <limits>
#include "plugin/vek_sample_preview.h"
#include "plugin/vek_kernel_event_host.h"
#include "plugin/default_kit.h"
#include "plugin/missing_sample_reporter.h"
#include "plugin/sample_layers.h"
#include "kernel/parameter_display.h"
#include "engine/program/block_map.h"
#include "engine/program/module_type_registry.h"
#include "plugin/process_wide_services.h"
#include "plugin/vek_host_parameter.h"
#include "platform/system/float_to_int.h"
#include "plugin/vek_editor_stand_in.h"
#include "gui/editor/ui_to_ui_cmd_sender.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "hardware/controller_mode_state.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"
#include "kernel/lock_free_queue.h"
#include "kernel/controller_command.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/audio_file_helper.h"
#include "kernel/stream_server.h"
#include "kernel/services/parameter_display.h"
#include "kernel/services/vek_kernel_event_dispatcher.h"
#include "kernel/services/vek_midi_record_manager.h"
#include "kernel/services/vek_parameter_handler.h"
#include "midi/blink_timer.h"
#include "midi/midi_clock.h"
#include "store/settings_file.h"
#include "platform/system/aligned_memory.h"
#include "platform/system/steady_clock.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "store/host_state_chunk.h"
#include "store/pattern_store.h"
#include "store/engine_image_loader.h"
#include "store/program_section.h"
#include "engine/program/sample_slot_bank.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>
#include <cstring>
#include <new>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kMaxUndoUnits = 100;
constexpr int kMinUndoTransactions = 10;
constexpr int kMaxRenderingInstances = 4;
// How long one host call rendered offline waits at most for the streaming worker.
constexpr int64_t kOfflineStreamWaitNs = 1000 * 1000 * 1000;

constexpr int kKernelEvent_ParameterEdit = 34;
constexpr int kPadCount = 16;
constexpr int kPadNoteBase = 60;
constexpr int kFirstPadParameter = 3040;
constexpr int kKernelEvent_MidiLearn = 24;
constexpr uint32_t kParameterEditHeader = 83u | (static_cast<uint32_t> (kKernelEvent_ParameterEdit) << 8); // 8787

uint32_t WordOfFloat (float inValue)
{
    uint32_t bits;
    std::memcpy (&bits, &inValue, sizeof (bits));
    return bits;
}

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

namespace {
bool InRange (int inId, int inLow, int inHigh) { return inId >= inLow && inId <= inHigh; }
} // namespace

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
    mMidiClockInManager.reset();
    if (mUIEventManager != nullptr)
        mUIEventManager->StopAudioExporter();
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
    if (! CorvaneAudioFilter::initialise())
        return false;

    mMidiRecordManager->Bind (this, mKernel);
    mMidiRecordManager->SetNoteSource (&mMidiManager);

    mParameterHandler = std::make_unique<VekParameterHandler> (mInstanceOrdinal);
    mParameterDisplay = std::make_unique<ParameterDisplay> (mParameterHandler.get());
    mPresetManager = VekPresetManager::GetInstance();
    mChunkManager = std::make_unique<VekPresetChunkManager> (mParameterHandler.get());
    mProgramSection = std::make_unique<VekProgramSection>();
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
    collaborators.loadStagedProject = [this] (StagedProjectChunk& ioChunk, CorvanePreset& inReader) {
        return LoadStagedProject (ioChunk, inReader);
    };
    mUIEventManager = std::make_unique<VekUIEventManager> (collaborators);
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

    mHWMsgManager = std::make_unique<VekHWMsgManager> (this, VekHWMapper::GetInstance());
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
    auto record = inPreset.Clone();
    if (! record->Load (mChunkManager.get(), nullptr))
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
            // A track that already plays the kit's voice keeps it (and its voices' state).
            if (! holdsKitVoice)
                holdsKitVoice = LoadDefaultKitVoice (*mKernel, slot, render);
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

//==============================================================================
float VekAudioProcessor::getParameter (int inId)
{
    float pending = 0.0f;
    if (mHostInbox.Peek (inId, pending))
        return pending;
    return mUIEventManager != nullptr ? mUIEventManager->GetParameter (inId) : 0.0f;
}

float VekAudioProcessor::GetParameterDefault (int inId) const
{
    return mParameterHandler != nullptr ? mParameterHandler->GetDefaultValue (inId) : 0.0f;
}

juce::String VekAudioProcessor::GetParameterName (int inId)
{
    return mParameterDisplay != nullptr ? mParameterDisplay->GetParameterName (inId) : juce::String();
}

juce::String VekAudioProcessor::GetParameterTextForValue (int inId, float inValue)
{
    if (mParameterDisplay == nullptr)
        return {};
    juce::String text = mParameterDisplay->GetParameterTextForValue (inId, inValue);
    // Values whose text no record decides: the stored display of the current
    // value, else the plain number, so a host never shows an empty field.
    if (text.isEmpty() && inValue == getParameter (inId))
        text = mParameterDisplay->GetParameterText (inId);
    if (text.isEmpty())
        text = juce::String (inValue, 3);
    return text;
}

void VekAudioProcessor::SetHostParameter (int inIndex, float inValue)
{
    // A NaN or infinite host value is refused: stored, it would be read back
    // by the host and written into the state chunk, which then fails to load.
    if (! std::isfinite (inValue))
        return;
    if (inIndex >= 0 && inIndex < kNumHostParameters)
    {
        // Whatever thread the host writes on, the funnel runs at the start of
        // the next kernel block on the audio thread.
        mHostInbox.Post (inIndex, inValue);
        return;
    }

    if (inIndex == kParam_HostBinding)
    {
        ParameterSourceFlags flags;
        flags.notifyGui = flags.applyToKernel = flags.echoToController = true;
        flags.capturable = flags.itemFollowUp = flags.undoable = true;
        SetParameterFromSource (kParam_HostBinding, inValue, flags);
    }
}

void VekAudioProcessor::ApplyQueuedHostWrites()
{
    const bool editorOpen = mKernel != nullptr && mKernel->IsEditorOpen();
    mHostInbox.Drain ([this, editorOpen] (int inId, float inValue)
    {
        ParameterSourceFlags flags;
        flags.notifyGui = editorOpen;
        flags.applyToKernel = true;
        flags.echoToController = mEchoToController[inId] != 0;
        flags.capturable = flags.itemFollowUp = flags.undoable = true;
        SetParameterFromSource (inId, inValue, flags);
    });
}

bool VekAudioProcessor::IsUndoableParameter (int inId)
{
    return InRange (inId, 0, 2) || InRange (inId, 7, 104) || inId == 110 || InRange (inId, 143, 238)
        || InRange (inId, 287, 768) || InRange (inId, 770, 817) || InRange (inId, 834, 869)
        || InRange (inId, 1635, 1637) || InRange (inId, 1735, 1750) || InRange (inId, 2984, 3037)
        || InRange (inId, 3039, 3078) || inId == 3798 || inId == 3806;
}

bool VekAudioProcessor::IsControllerItemParameter (int inId)
{
    return InRange (inId, 39, 54) || InRange (inId, 57, 104) || InRange (inId, 143, 222)
        || InRange (inId, 287, 718) || InRange (inId, 3117, 3122);
}

bool VekAudioProcessor::SetParameterFromSource (int inId, float inValue, const ParameterSourceFlags& inFlags)
{
    if (! IsValidParameterId (inId) || mUIEventManager == nullptr || ! std::isfinite (inValue))
        return false;

    if (getParameter (kParam_AutomationCapture) == 1.0f && IsControllerItemParameter (inId) && inFlags.capturable)
    {
        if (mControllerModeState != nullptr)
            mControllerModeState->AddSelectedItem (1, ControllerSelectionItem { 4, inId });
        return true;
    }

    // The project's value, not the mirror: a GUI edit has already put its
    // new value into the mirror when the kernel applies it here.
    const float oldValue = mParameterHandler != nullptr ? mParameterHandler->GetParameterValue (inId)
                                                        : mUIEventManager->GetParameter (inId);
    mUIEventManager->SetParameter (inId, inValue, false, false);
    if (mParameterHandler != nullptr)
        mParameterHandler->SetParameterValue (inId, inValue);

    if (inFlags.echoToController && mHWMsgManager != nullptr)
        mHWMsgManager->EchoParameter (inId, inValue);

    if (inFlags.applyToKernel && mKernel != nullptr)
        mKernel->SetParameter (inId, inValue, inFlags.itemFollowUp);

    if (inFlags.recordMotion && mKernel != nullptr)
        mKernel->RecordParameterMotion (inId, inValue);

    const bool host = inFlags.notifyHost && inId < kNumHostParameters;

    if (mPendingUndoPoint[inId] == 0 && (host || (inFlags.undoable && IsUndoableParameter (inId))))
        if (StageParameterEditEvent (inId, oldValue, inValue, host))
            mPendingUndoPoint[inId] = 1;

    if ((inFlags.notifyGui || host) && mKernel != nullptr)
    {
        const uint32_t noticeFlags = (inFlags.notifyGui ? kParameterNotice_GUI : 0u) | (host ? kParameterNotice_HOST : 0u)
                                     | (inFlags.fromController || mControllerOriginDepth > 0 ? kParameterNotice_CONTROLLER : 0u);
        const uint32_t now = mKernel->GetBlockCounter();
        const uint32_t window = mKernel->GetBlocksPer20ms();
        if (inFlags.force || now > mLastNoticeStamp[inId] + window)
        {
            mLastNoticeStamp[inId] = now;
            StageParameterNotice (inId, inValue, noticeFlags);
        }
        else
        {
            // Inside the window the notice waits: the burst's last value is
            // told once the window has passed (FlushDeferredNotices).
            if (mDeferredNotice[inId] == 0 && mDeferredNoticeCount < kNumParameterIds)
                mDeferredNoticeIds[mDeferredNoticeCount++] = static_cast<uint16_t> (inId);
            mDeferredNotice[inId] |= static_cast<uint8_t> (noticeFlags);
        }
    }
    return true;
}

void VekAudioProcessor::FlushDeferredNotices()
{
    if (mKernel == nullptr || mDeferredNoticeCount == 0)
        return;
    const uint32_t now = mKernel->GetBlockCounter();
    const uint32_t window = mKernel->GetBlocksPer20ms();
    int kept = 0;
    for (int i = 0; i < mDeferredNoticeCount; ++i)
    {
        const int id = mDeferredNoticeIds[i];
        const uint8_t bits = mDeferredNotice[id];
        if (bits != 0 && now <= mLastNoticeStamp[id] + window)
        {
            mDeferredNoticeIds[kept++] = static_cast<uint16_t> (id);
            continue;
        }
        if (bits != 0)
        {
            mLastNoticeStamp[id] = now;
            StageParameterNotice (id, mUIEventManager->GetParameter (id), bits);
        }
        mDeferredNotice[id] = 0;
    }
    mDeferredNoticeCount = kept;
}

void VekAudioProcessor::StageParameterNotice (int inId, float inValue, uint32_t inNoticeFlags)
{
    KernelMessage* record = mKernel->StageMessage (12);
    if (record == nullptr)
        return;
    const uint32_t flagByte = inNoticeFlags & 0xFFu;
    record->words[0] = 12;
    record->words[1] = static_cast<int32_t> (12u | ((static_cast<uint32_t> (inId) & 0xFFFFu) << 8) | (flagByte << 24));
    record->words[2] = static_cast<int32_t> (WordOfFloat (inValue));
}

bool VekAudioProcessor::StageParameterEditEvent (int inId, float inOld, float inNew, bool inHost)
{
    if (mKernel == nullptr)
        return false;
    KernelMessage* record = mKernel->StageMessage (24);
    if (record == nullptr)
        return false;
    record->words[0] = 24;
    record->words[1] = static_cast<int32_t> (kParameterEditHeader);
    record->words[2] = inId;
    record->words[3] = static_cast<int32_t> (WordOfFloat (inOld));
    record->words[4] = static_cast<int32_t> (WordOfFloat (inNew));
    record->words[5] = inHost ? 1 : 0;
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
        mMidiManager.MapNote (kPadNoteBase + pad, kFirstPadParameter + pad);
}

void VekAudioProcessor::ClearPendingEdit (int inId)
{
    if (IsValidParameterId (inId))
        mPendingUndoPoint[inId] = 0;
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

bool VekAudioProcessor::IsEditPending (int inId) const
{
    return IsValidParameterId (inId) && mPendingUndoPoint[inId] != 0;
}

PatternStore* VekAudioProcessor::GetPatternStore() const
{
    return mChunkManager != nullptr ? mChunkManager->GetPatternStore() : nullptr;
}

//==============================================================================
void VekAudioProcessor::prepareToPlay (double inSampleRate, int inBlockSize)
{
    const double rateBefore = mKernel != nullptr ? mKernel->GetSampleRate() : 0.0;
    // The new rate is in force before anything reloads, so every
    // coefficient computed while reloading uses it.
    CorvaneAudioFilter::prepareToPlay (inSampleRate, inBlockSize);
    mHostPace.Reset (inSampleRate);
    if (mInitialised && mKernel != nullptr && mKernel->GetSampleRate() != rateBefore)
        ReloadStateForSampleRate();
    if (mParameterHandler != nullptr && mKernel != nullptr)
    {
        mParameterHandler->SetSampleRate (mKernel->GetSampleRate());
        SetParameterFromSource (kParam_SampleRate, static_cast<float> (mKernel->GetSampleRate()), ParameterSourceFlags {});
    }
    // No block renders during a prepare: writes queued before the first block
    // are applied now, so a host that reads them back sees them.
    ApplyQueuedHostWrites();
    // Last: the workers, woken here, find the state the first block will use.
    if (mKernel != nullptr)
        mKernel->GetProxy().GetRenderWatch().SetHostSuspended (false);
}

void VekAudioProcessor::releaseResources()
{
    CorvaneAudioFilter::releaseResources();
    if (mKernel != nullptr)
        mKernel->GetProxy().GetRenderWatch().SetHostSuspended (true);
}

void VekAudioProcessor::ReloadStateForSampleRate()
{
    SuspendKernelProcessing (true);
    juce::MemoryBlock state;
    getStateInformation (state);
    if (state.getSize() > 0)
        setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    SuspendKernelProcessing (false);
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

void VekAudioProcessor::SuspendKernelProcessing (bool inSuspend)
{
    // The audio thread never takes this lock: it reads the flag only.
    const std::lock_guard<std::mutex> lock (mSuspendLock);
    if (inSuspend)
    {
        if (mKernelSuspenders++ == 0)
        {
            mKernelSuspended.store (true, std::memory_order_seq_cst);
            suspendProcessing (true);
        }
        // Held while waiting: a second suspender returns only once the
        // running block has ended too.
        while (mInCallback.load (std::memory_order_seq_cst))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return;
    }
    jassert (mKernelSuspenders > 0);
    if (mKernelSuspenders > 0 && --mKernelSuspenders == 0)
    {
        suspendProcessing (false);
        mKernelSuspended.store (false, std::memory_order_seq_cst);
    }
}

void VekAudioProcessor::processBlock (juce::AudioBuffer<float>& ioBuffer, juce::MidiBuffer& ioMidi)
{
    // Rendering offline, faster than real time, each kernel block waits
    // (bounded) for the stream blocks its voices read next, so a streamed
    // sample plays as it would in real time. Not every host says it renders
    // offline (a VST 2.4 host may answer "unknown" while it exports): calls
    // that render clearly more audio than time passes tell it too. A host
    // at the device's pace never waits.
    const bool fasterThanRealTime = mHostPace.OnHostCall (ioBuffer.getNumSamples());
    const bool offline = isNonRealtime() || fasterThanRealTime;
    mRendersOffline.store (offline, std::memory_order_relaxed);

    // The flag goes up before the suspend test, so a thread that suspends and
    // then waits for the flag to drop can never share the kernel with us.
    // Every suspension raises our own flag first: the library's flag is not
    // read here, since it belongs to a callback lock the VST 2.4 calls never
    // take.
    mInCallback.store (true, std::memory_order_seq_cst);
    if (mKernelSuspended.load (std::memory_order_seq_cst) || mKernel == nullptr)
    {
        // The audio is left as the host gave it; the host's MIDI is dropped,
        // since whatever stays in this buffer goes back out to the host.
        ioMidi.clear();
        mInCallback.store (false, std::memory_order_seq_cst);
        return;
    }

    // Offline, a switch to a pattern not resident yet does not wait for the
    // memory keeper's timer (it lands as it always did); what the last
    // blocks asked for is made resident now, so few pages fault in.
    if (offline)
        mKernel->GetMemoryKeeper().KeepWantedPatternsNow();
    if (SequencerPlayer* const player = mKernel->GetSequencer())
        player->SetSwitchesWaitForResidency (! offline);

    ++mHostCallbackCount;
    mKernel->SetCallbackCount (mHostCallbackCount);
    mAudioThreadId.store (static_cast<uint64_t> (reinterpret_cast<uintptr_t> (juce::Thread::getCurrentThreadId())),
                          std::memory_order_relaxed);

    ApplyQueuedHostWrites();
    FlushDeferredNotices();
    const int transportChange = ProcessPlayPos();

    const uint32_t blockCounter = mKernel->GetBlockCounter();
    const uint32_t carriedFrames = GetCarriedFrames();

    const bool midiOut = getParameter (kParam_SendMidiFromSequencer) != 0.0f || getParameter (kParam_SendMidiFromPads) != 0.0f;
    if (midiOut)
        mMidiRecordManager->PreStep (transportChange);

    if (mRenders)
    {
        SetStreamWait (offline, kOfflineStreamWaitNs);
        CorvaneAudioFilter::processBlock (ioBuffer, ioMidi);
        SetStreamWait (false, 0);
        mHostPace.AddOwnWait (GetStreamWaitNs());
    }
    else
    {
        // Wrappers hand the host's inputs over in the output channels: an
        // instance that does not render must not pass them through.
        ioBuffer.clear();
        ioMidi.clear();   // never echo the host's own MIDI back to it
    }

    mMidiClockOutManager->NotifyThread();

    if (midiOut)
        mMidiRecordManager->PostStep (blockCounter, carriedFrames, ioMidi, ioBuffer.getNumSamples());

    if (auto* probe = mBlockProbe.load (std::memory_order_acquire))
        probe (mBlockProbeContext.load (std::memory_order_relaxed));
    mInCallback.store (false, std::memory_order_seq_cst);
}

int VekAudioProcessor::ProcessPlayPos()
{
    if (getParameter (kParam_HostBinding) == kHostBinding_StandAlone)
    {
        // Only the stand-alone binding follows an external MIDI clock; neither
        // deliverable reaches this road.
        int result = 0;
        if (mOfflineExport.load() || mMidiClockInManager == nullptr)
        {
            if (mMidiClockInManager != nullptr)
                mMidiClockInManager->FlushClockQueue();
        }
        else if (getParameter (kParam_ClockSource) != 1.0f)
        {
            result = mKernel->IsTransportPlaying() ? 2 : 4;
        }
        else
        {
            int kind = 0;
            double position = 0.0, tempo = 0.0;
            bool beatBoundary = false, restart = false;
            while (mMidiClockInManager->GetClockPlayPos (kind, position, tempo, beatBoundary, restart))
            {
                switch (kind)
                {
                    case kClockRecordKind_TICK:
                        mKernel->SetTempo (static_cast<float> (tempo));
                        mKernel->Locate (position, beatBoundary ? 1 : 0);
                        if (beatBoundary)
                            mKernel->GetProxy().PostToGui (83u | (46u << 8), 0, nullptr);
                        break;
                    case kClockRecordKind_START:
                        mKernel->StopTransport (true);
                        mKernel->StartTransport (-0.000001);
                        result = 2;
                        break;
                    case kClockRecordKind_STOP:
                        mKernel->StopTransport (false);
                        result = 4;
                        break;
                    case kClockRecordKind_CONTINUE:
                        mKernel->StartTransport (position);
                        result = 2;
                        break;
                    default:
                        break;
                }
            }
        }
        juce::AudioPlayHead::PositionInfo cleared;
        cleared.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        cleared.setBpm (mKernel->GetTempo());
        mLastPosition = cleared;
        return result;
    }

    int result = 0;
    auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (position.hasValue() && ! (*position == mLastPosition))
    {
        if (getParameter (kParam_FollowHostStartStop) == 0.0f)
        {
            mLastPosition = *position;
        }
        else
        {
            bool playing = position->getIsPlaying();
            const double ppq = position->getPpqPosition().orFallback (0.0);
            const double lastPpq = mLastPosition.getPpqPosition().orFallback (0.0);
            const bool wasPlaying = mLastPosition.getIsPlaying();
            const bool followTempo = getParameter (kParam_FollowHostTempo) != 0.0f;

            // Pre-roll before the song start is not played.
            if (playing && ppq < 0.0 && followTempo)
                playing = false;

            if (playing && ! wasPlaying)
            {
                mKernel->StartTransport (ppq);
                result = 2;
            }
            else if (! playing)
            {
                const bool jumpedToZero = ppq != lastPpq && ppq == 0.0;
                if (wasPlaying || jumpedToZero)
                {
                    mKernel->StopTransport (jumpedToZero);
                    result = 4;
                }
            }

            if (! mOfflineExport.load() && (playing != wasPlaying || followTempo) && (ppq != lastPpq || playing))
                mKernel->Locate (ppq, 0);

            mLastPosition = *position;
            mLastPosition.setIsPlaying (playing);
        }
    }

    if (! mOfflineExport.load() && getParameter (kParam_FollowHostTempo) != 0.0f)
        mKernel->SetTempo (static_cast<float> (mLastPosition.getBpm().orFallback (120.0)));
    return result;
}

void VekAudioProcessor::HandleMidiEvent (const juce::MidiMessage& inMessage, int inSamplePosition, int inBlockStart)
{
    const bool editorOpen = mKernel->IsEditorOpen();

    if (inMessage.isController() && (inMessage.getControllerNumber() == 120 || inMessage.getControllerNumber() == 123))
    {
        // All sound off, all notes off: no voice is left hanging, whatever
        // is learned.
        mKernel->AllNotesOff();
        return;
    }
    if (inMessage.isController())
    {
        if (mMidiManager.GetCCLearnTarget() < 0)
        {
            mMidiLearnControllerLatch = false;
            mMidiManager.DispatchControlChange (this, inMessage.getControllerNumber(), inMessage.getControllerValue());
        }
        else if (editorOpen && ! mMidiLearnControllerLatch)
        {
            mMidiLearnControllerLatch = mKernel->GetProxy().PostKernelEventToGui (kKernelEvent_MidiLearn, 0, inMessage.getControllerNumber());
        }
    }
    else if (inMessage.isNoteOnOrOff())
    {
        if (mMidiManager.GetNoteLearnTarget() < 0)
        {
            mMidiLearnNoteLatch = false;
            mMidiManager.DispatchNote (this, inMessage, inSamplePosition, inBlockStart);
        }
        else if (editorOpen && ! mMidiLearnNoteLatch)
        {
            mMidiLearnNoteLatch = mKernel->GetProxy().PostKernelEventToGui (kKernelEvent_MidiLearn, 1, inMessage.getNoteNumber());
        }
    }

    const auto* data = inMessage.getRawData();
    const int status = data[0];
    const bool transport = status == 0xFA || status == 0xFB || status == 0xFC;
    if (transport || inMessage.isChannelPressure() || inMessage.isAftertouch())
    {
        SendMidiToKernel (inMessage, inSamplePosition - inBlockStart);
        if (transport)
            EchoMidiToGui (inMessage);
    }
}

void VekAudioProcessor::SendMidiToKernel (const juce::MidiMessage& inMessage, int inOffset)
{
    if (inMessage.isAftertouch() || inMessage.isChannelPressure())
    {
        const auto* data = inMessage.getRawData();
        const int size = inMessage.getRawDataSize();
        mKernel->GetProxy().PostHostMidi (data[0], size > 1 ? data[1] : 0, size > 2 ? data[2] : 0);
        return;
    }
    CorvaneAudioFilter::SendMidiToKernel (inMessage, inOffset);
}

//==============================================================================
juce::AudioProcessorEditor* VekAudioProcessor::createEditor()
{
    auto* editor = new VekEditorStandIn (*this, mRenders);
    mEditor = editor;
    if (mKernel != nullptr)
        mKernel->SetEditorOpen (true);
    if (GetCurrentPreset() == nullptr && mPresetManager != nullptr && mUIEventManager != nullptr)
        if (auto* preset = mPresetManager->GetInitialPreset (mChunkManager->GetChunkInterface()))
            mUIEventManager->SetCurrentPreset (preset);
    // A missing library is asked for first (samples live in it), then what
    // the loads so far could not find, now that someone looks.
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
    return editor;
}

void VekAudioProcessor::EditorClosed()
{
    mEditor = nullptr;
    if (mMissingSampleReporter != nullptr)
        mMissingSampleReporter->SetEditorOpen (false);
    CorvaneAudioFilter::EditorClosed();
}

//==============================================================================
void VekAudioProcessor::getStateInformation (juce::MemoryBlock& outData)
{
    if (mFilterManager0 == nullptr || mChunkManager == nullptr)
        return;
    {
        // A restore kept for the end of an export is the state the host set.
        const std::lock_guard<std::mutex> guard (mRestoreLock);
        if (! mDeferredState.isEmpty())
        {
            outData = mDeferredState;
            return;
        }
    }

    // The stored project takes the mirror's values under the project lock, so
    // a chunk is never torn by a parameter change. The chunk carries only
    // what a restore takes: the instance's own values (ordinal, sample rate,
    // binding, transport) and the shared settings are written as 0, so a
    // saved, restored and saved again project gives the same bytes.
    auto values = std::make_unique<ProjectParameterValues>();
    auto saved = std::make_unique<ProjectParameterValues>();
    for (int id = 0; id < kNumParameterIds; ++id)
    {
        const float value = getParameter (id);
        (*values)[static_cast<size_t> (id)] = value;
        (*saved)[static_cast<size_t> (id)] = IsRestoredParameter (id) ? value : 0.0f;
    }
    mChunkManager->GetProject().SetParameterValues (*values);
    // The project's records are what its values make of them, as a restore
    // makes them: a write that reached the engine by the funnel (host, MIDI
    // learn, controller) reaches the image only on the message thread's next
    // round, which a host that saves right after its writes, or runs no
    // message loop, never sees; and an alias or motion id the engine took
    // last must not leave a record behind that the values contradict.
    if (mUIEventManager != nullptr)
    {
        std::vector<float> restored (static_cast<size_t> (kNumParameterIds), std::numeric_limits<float>::quiet_NaN());
        for (int id = 0; id < kNumParameterIds; ++id)
            if (IsRestoredParameter (id))
                restored[static_cast<size_t> (id)] = (*values)[static_cast<size_t> (id)];
        mUIEventManager->BringProjectRecordsToValues (restored.data());
    }

    juce::MemoryOutputStream compressed (outData, false);
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        mFilterManager0->SaveHostState (zlib, saved.get());
        zlib.flush();
    }
    outData.setSize (compressed.getDataSize());
}

void VekAudioProcessor::setStateInformation (const void* inData, int inSize)
{
    if (inData == nullptr || inSize <= 0)
        return;
    // The exporter owns the kernel until its render ends: the restore waits
    // for that, kept here, and the host's thread is not held up meanwhile.
    const std::lock_guard<std::mutex> guard (mRestoreLock);
    if (mOfflineExport.load())
    {
        mDeferredState.replaceAll (inData, static_cast<size_t> (inSize));
        return;
    }
    RestoreState (inData, inSize);
}

void VekAudioProcessor::RestoreState (const void* inData, int inSize)
{
    if (inData == nullptr || inSize <= 0 || mFilterManager0 == nullptr || mChunkManager == nullptr
        || mParameterHandler == nullptr || mKernel == nullptr)
        return;

    auto defaults = std::make_unique<ProjectParameterValues>();
    for (int id = 0; id < kProjectParameterCount; ++id)
        (*defaults)[static_cast<size_t> (id)] = mParameterHandler->GetDefaultValue (id);

    // The whole chunk is read and checked first, kept in a compact form;
    // nothing the instance uses changes until it is found whole. The reader
    // takes only the bytes the format has, so a compressed chunk is inflated
    // as far as that and no further.
    auto contents = std::make_unique<HostStateContents>();
    CorvanePreset* preset = nullptr;
    bool read = false;
    {
        // A compressed chunk is told by its zlib header, never by guessing;
        // it is inflated to the end of its zlib stream and no further.
        juce::MemoryBlock inflated;
        const bool compressed = IsZlibHeader (inData, static_cast<size_t> (inSize));
        // Its project body is deflated inside it already: it inflates to
        // not much more than its own size.
        constexpr std::size_t kHostStateLikelyRatio = 4;
        if (compressed && ! InflateZlib (inData, static_cast<size_t> (inSize), kHostStateMaxPresetFileBytes * 2, inflated,
                                         nullptr, kHostStateLikelyRatio))
        {
            std::fprintf (stderr, "VekAudioProcessor::setStateInformation (damaged compressed state; nothing changed)\n");
            return;
        }
        juce::MemoryInputStream raw (compressed ? inflated.getData() : inData,
                                     compressed ? inflated.getSize() : static_cast<size_t> (inSize), false);
        read = mFilterManager0->ReadHostState (raw, *contents, *defaults, preset);
    }
    if (! read)
        return;
    if (contents->defaultedValueCount > 0)
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (%d values were not finite and take their defaults)\n",
                      contents->defaultedValueCount);

    // No block renders from here to the end: the restored patterns are
    // written into the store the kernel plays from while no block runs, and
    // the values go through the funnel, which belongs to the audio thread
    // otherwise.
    SuspendKernelProcessing (true);

    // The recording snapshot may still be copied from the store: it is
    // written once that copy is done (no new one starts while suspended).
    if (contents->patternsRead && ! WaitForPatternCopy())
    {
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (the pattern copy did not finish; nothing changed)\n");
        SuspendKernelProcessing (false);
        return;
    }
    mFilterManager0->CommitHostState (*contents, preset);
    if (contents->patternsRead)
        mKernel->SetPatternStore (mChunkManager->GetPatternStore());
    // The mix first: the program loads end with the values, and no kernel
    // block may pass between them and the host's next block.
    // The values keep their road to the kernel (an instance that reached
    // them by host automation glided there too); a record goes only for
    // what they cannot bring.
    // Only the values the restore takes shape the records: an id it leaves
    // alone (an alias of the current instrument's strip, a motion mirror)
    // would write this instance's own value over a record the chunk set.
    std::vector<float> valuesToCome (static_cast<size_t> (kNumParameterIds), std::numeric_limits<float>::quiet_NaN());
    for (int id = 0; id < kNumParameterIds; ++id)
        if (IsRestoredParameter (id))
            valuesToCome[static_cast<size_t> (id)] = std::isfinite (contents->parameterValues[static_cast<size_t> (id)])
                                                         ? contents->parameterValues[static_cast<size_t> (id)]
                                                         : getParameter (id);
    if (contents->presetFile.getSize() > 0 && ! LoadProjectMixIntoKernel (valuesToCome.data()))
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (the restored mix did not reach the engine)\n");
    if (contents->presetFile.getSize() > 0 && ! LoadProgramsIntoKernel())
        std::fprintf (stderr, "VekAudioProcessor::setStateInformation (a restored program did not reach the engine)\n");
    ApplyParameterValues (contents->parameterValues.data(), true);

    SuspendKernelProcessing (false);

    NotifyHostOfRestoredValues();
}

void VekAudioProcessor::WritePatternStoreBetweenBlocks (const std::function<void()>& inWrite)
{
    // The same road as a restored host state: the running block ends, the
    // write runs while none starts, so every block reads one store whole.
    SuspendKernelProcessing (true);
    inWrite();
    SuspendKernelProcessing (false);
}

bool VekAudioProcessor::WaitForPatternCopy()
{
    // A copy of the whole store takes well under a second.
    constexpr int kMaxWaitMs = 5000;
    auto& copier = mKernel->GetPatternInfoCopier();
    for (int waited = 0; copier.IsPending(); ++waited)
    {
        if (waited >= kMaxWaitMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

std::unique_ptr<PatternStore> VekAudioProcessor::BorrowSpareStore()
{
    // A restore writes the store in place: a load from another project
    // reads into a store of its own.
    return CreatePatternStore();
}

void VekAudioProcessor::ReturnSpareStore (std::unique_ptr<PatternStore> inStore)
{
    // Kept, it would hold 38 MB that nothing reads.
    inStore.reset();
}

void VekAudioProcessor::NotifyHostOfRestoredValues()
{
    // The VST 2.4 and VST3 wrappers read every value back after a restore;
    // the LV2 wrapper only learns of values it is told of.
    if (wrapperType != wrapperType_LV2)
        return;
    const auto& parameters = getParameters();
    for (auto* parameter : parameters)
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool VekAudioProcessor::IsRestoredParameter (int inId)
{
    // The project's parameter values, and the system values that decide what
    // plays: tempo, current instrument, bank, pattern, song mode. Global
    // settings, the instance's own values (binding, ordinal, sample rate,
    // editor, controller) and the transport's passing state are not the
    // project's.
    if (inId >= 0 && inId <= 2982)
        return true;
    switch (inId)
    {
        case 3114: case 3116: case 3133: case 3134: case 3144: case 3824: case 3827:
            return true;
        default:
            return false;
    }
}

bool VekAudioProcessor::IsAppliedToKernel (int inId)
{
    return IsRestoredParameter (inId) || (inId >= VekParameterHandler::kFirstGlobalSettingId
                                          && inId < VekParameterHandler::kFirstGlobalSettingId + VekParameterHandler::kGlobalSettingCount);
}

void VekAudioProcessor::ApplyParameterValues (const float* inValues, bool inRestoring)
{
    for (int id = 0; id < kNumParameterIds; ++id)
    {
        if (inRestoring && ! IsRestoredParameter (id))
            continue;
        const float value = inValues[id];
        if (! std::isfinite (value))
            continue;
        ParameterSourceFlags flags;
        flags.applyToKernel = IsAppliedToKernel (id);
        flags.itemFollowUp = true;
        SetParameterFromSource (id, value, flags);
    }
}

} // namespace CORVANE_ZELKO_NUVO

namespace CORVANE_ZELKO_NUVO {

bool VekAudioProcessor::AssignSample (int inInstrument, int inServer, int inRow, int inColumn, const std::string& inPath)
{
    VekSoftwareKernel* const kernel = GetKernel();
    if (kernel == nullptr || inInstrument < 0 || inInstrument > 15 || inServer < 0 || inServer > 5 || inRow < 0
        || inRow > 5 || inColumn < 0 || inColumn > 5)
        return false;
    FILE* file = nullptr;
    if (! inPath.empty() && (file = OpenCountedFile (inPath.c_str(), "rb")) == nullptr)
        return false;
    // The kernel takes the file through a ticket; the command names it.
    const uint32_t ticket = kernel->QueueSampleAssignment (file, inPath.c_str(), nullptr);
    if (ticket == 0)
        return false;
    KernelMessage message;
    message.Clear();
    constexpr int kLength = 4 + 6 * 4;
    message.words[0] = kLength;
    message.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (kCommand_AssignSample << 8)
                                             | (kLength << 16));
    message.words[2] = static_cast<int32_t> (static_cast<uint32_t> (inInstrument) | static_cast<uint32_t> (inServer) << 8
                                             | static_cast<uint32_t> (inRow) << 16 | static_cast<uint32_t> (inColumn) << 24);
    message.words[4] = static_cast<int32_t> (ticket);
    if (! kernel->GetProxy().PostToKernelRaw (message))
    {
        kernel->CancelSampleAssignment (ticket);
        return false;
    }
    return true;
}

int VekAudioProcessor::CreateStreamSample (const std::string& inPath, std::string* outMessage)
{
    VekSoftwareKernel* const kernel = GetKernel();
    const int client = kernel != nullptr ? kernel->GetStreamingClient() : -1;
    if (client < 0)
    {
        if (outMessage != nullptr)
            *outMessage = "no streaming service";
        return -1;
    }
    // A file at another rate streams from its converted copy.
    AudioFileInfo info;
    FILE* const file = OpenSampleFileAtRate (inPath, kernel->GetSampleRate(), &info, nullptr, outMessage);
    if (file == nullptr)
        return -1;
    const uint32_t uid = StreamingService_CreateSampleObject (client, file, StreamRegion(), info);
    if (uid == kNoSampleObject)
    {
        StdioFileClose (file);
        if (outMessage != nullptr)
            *outMessage = "no free sample object";
        return -1;
    }
    return static_cast<int> (uid);
}

} // namespace CORVANE_ZELKO_NUVO

namespace CORVANE_ZELKO_NUVO {

const std::vector<uint32_t>& VekAudioProcessor::GetProjectSampleObjects() const
{
    static const std::vector<uint32_t> kNone;
    return mProjectSamples != nullptr ? mProjectSamples->GetCurrentSampleObjects() : kNone;
}

std::vector<OscillatorSampleAssignment> VekAudioProcessor::OpenProjectSamples()
{
    // Under the project lock, before the programs go to the kernel.
    std::vector<OscillatorSampleAssignment> assignments;
    if (mKernel == nullptr || mProgramSection == nullptr || mChunkManager == nullptr)
        return assignments;
    if (mProjectSamples == nullptr)
        mProjectSamples = std::make_unique<ProjectSampleSet>();
    SamplePathMaps maps;
    std::array<bool, 16> defaults {};
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
    {
        maps[static_cast<size_t> (slot)] = mChunkManager->GetSamplePaths (slot);
        defaults[static_cast<size_t> (slot)] = mProgramSection->IsDefaultProgram (slot + 1);
    }
    std::vector<MissingSample> refused;
    const int created = mProjectSamples->Open (mKernel->GetStreamingClient(), mKernel->GetSampleRate(),
                                               mProgramSection->GetPrograms(), defaults, maps, assignments, refused);
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
        mChunkManager->SetSamplePaths (slot, maps[static_cast<size_t> (slot)]);
    // The first block of each sample is read by the streaming worker: a hit
    // right after the load plays it, not silence (bounded: two seconds).
    if (created > 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        const auto& objects = mProjectSamples->GetCurrentSampleObjects();
        auto ready = [&objects] {
            return std::all_of (objects.begin(), objects.end(), [] (uint32_t inUid) { return StreamingService_IsSampleObjectReady (inUid); });
        };
        while (! ready() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (! ready())
            std::fprintf (stderr, "VekAudioProcessor (the streaming worker is still loading the project's samples)\n");
    }
    mChunkManager->ReportMissingSamples (std::move (refused));
    return assignments;
}

bool VekAudioProcessor::LoadStagedProject (StagedProjectChunk& ioChunk, CorvanePreset& inReader)
{
    if (mChunkManager == nullptr || mKernel == nullptr)
        return false;
    // As a restore does: the project's own store is written while no block
    // renders, then the mix, the programs with their samples and the values.
    const bool suspendedHere = ! mKernelSuspended.load (std::memory_order_seq_cst);
    if (suspendedHere)
        SuspendKernelProcessing (true);
    if (! WaitForPatternCopy())
    {
        std::fprintf (stderr, "VekAudioProcessor::LoadStagedProject (the pattern copy did not finish; nothing changed)\n");
        if (suspendedHere)
            SuspendKernelProcessing (false);
        return false;
    }
    mChunkManager->ApplyStagedProjectChunk (ioChunk, inReader);
    mKernel->SetPatternStore (mChunkManager->GetPatternStore());
    auto project = std::make_unique<ProjectParameterValues>();
    mChunkManager->GetProject().CopyParameterValues (*project);
    std::vector<float> values (static_cast<size_t> (kNumParameterIds));
    for (int id = 0; id < kNumParameterIds; ++id)
        values[static_cast<size_t> (id)] = id < kProjectParameterCount && IsRestoredParameter (id)
                                                   && std::isfinite ((*project)[static_cast<size_t> (id)])
                                               ? (*project)[static_cast<size_t> (id)]
                                               : getParameter (id);
    bool loaded = LoadProjectMixIntoKernel (values.data());
    loaded = LoadProgramsIntoKernel() && loaded;
    ApplyParameterValues (values.data(), true);
    if (suspendedHere)
        SuspendKernelProcessing (false);
    NotifyHostOfRestoredValues();
    return loaded;
}

bool VekAudioProcessor::RelocateMissingSample (const juce::String& inMissingPath, const juce::File& inChosen)
{
    if (mChunkManager == nullptr || mKernel == nullptr || ! inChosen.existsAsFile())
        return false;
    {
        // Only a file the engine can play takes the place.
        AudioFileInfo info;
        std::string message;
        FILE* const file = OpenSampleFileAtRate (inChosen.getFullPathName().toStdString(), mKernel->GetSampleRate(), &info,
                                                 nullptr, &message);
        if (file == nullptr)
        {
            std::fprintf (stderr, "VekAudioProcessor::RelocateMissingSample (%s: %s)\n",
                          inChosen.getFullPathName().toRawUTF8(), message.c_str());
            return false;
        }
        StdioFileClose (file);
    }
    const juce::File library = CorvaneFindFolder::GetInstance()->GetLibraryFolder();
    const CorvanePreset* preset = GetCurrentPreset();
    const juce::File presetFolder = preset != nullptr && preset->GetFile() != juce::File() ? preset->GetFile().getParentDirectory()
                                                                                           : juce::File();
    juce::File target = inChosen;
    if (! inChosen.isAChildOf (library))
    {
        // The project's own folder when it lies in the library, else the
        // library's user samples.
        const juce::File folder = presetFolder.isAChildOf (library) ? presetFolder.getChildFile ("Samples")
                                                                     : library.getChildFile ("User").getChildFile ("Samples");
        target = folder.getChildFile (juce::File::createLegalFileName (inChosen.getFileName()));
        if (target.existsAsFile() && ! target.hasIdenticalContentTo (inChosen))
            target = folder.getNonexistentChildFile (target.getFileNameWithoutExtension(), target.getFileExtension(), false);
        if (! folder.createDirectory() || (! target.existsAsFile() && ! inChosen.copyFileTo (target)))
        {
            std::fprintf (stderr, "VekAudioProcessor::RelocateMissingSample (cannot copy %s into the library)\n",
                          inChosen.getFullPathName().toRawUTF8());
            return false;
        }
    }

    bool changed = false;
    {
        const juce::ScopedLock lock (mChunkManager->GetProjectLock());
        for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
        {
            SamplePathMap map = mChunkManager->GetSamplePaths (slot);
            bool slotChanged = false;
            for (auto& [blockId, entry] : map)
                if (entry.path == inMissingPath)
                {
                    entry.path = target.getFullPathName();
                    entry.exists = true;
                    entry.relative = presetFolder != juce::File() && target.isAChildOf (presetFolder);
                    entry.factory = target.isAChildOf (library.getChildFile ("Factory"));
                    slotChanged = true;
                }
            if (slotChanged)
                mChunkManager->SetSamplePaths (slot, map);
            changed = changed || slotChanged;
        }
    }
    if (! changed)
        return false;
    if (! ReloadProgramsWithSamples())
        std::fprintf (stderr, "VekAudioProcessor::RelocateMissingSample (a program did not reach the engine)\n");
    return true;
}

bool VekAudioProcessor::ReloadProgramsWithSamples()
{
    const bool suspendedHere = ! mKernelSuspended.load (std::memory_order_seq_cst);
    if (suspendedHere)
        SuspendKernelProcessing (true);
    const bool loaded = LoadProgramsIntoKernel();
    if (suspendedHere)
        SuspendKernelProcessing (false);
    return loaded;
}

SampleLayerEditor& VekAudioProcessor::GetSampleLayers()
{
    if (mSampleLayers == nullptr)
        mSampleLayers = std::make_unique<ProcessorSampleLayers> (*this);
    return *mSampleLayers;
}

void VekAudioProcessor::AssignProjectSamples (const std::vector<OscillatorSampleAssignment>& inAssignments)
{
    // The programs now play the new sample objects: the previous ones go.
    if (mProjectSamples != nullptr)
        mProjectSamples->ReleasePrevious();
    if (mKernel == nullptr || inAssignments.empty())
        return;
    std::vector<int> pending;
    for (const auto& a : inAssignments)
    {
        // A full ring or loader queue: let a block drain it and try again.
        bool queued = false;
        for (int attempt = 0; attempt < 50 && ! (queued = AssignSample (a.instrument, a.server, a.row, a.column, a.path)); ++attempt)
            RenderKernelInline (1);
        if (queued)
            pending.push_back (SampleSlotIndex (a.instrument, a.server, a.row, a.column));
        else
            std::fprintf (stderr, "VekAudioProcessor (cannot load %s)\n", a.path.c_str());
    }
    // The loader thread reads them; the blocks rendered here let the kernel
    // take each command and publish each sample (bounded: about a second).
    SampleSlotBank* const bank = mKernel->GetSampleBank();
    for (int i = 0; i < 500 && bank != nullptr && ! pending.empty(); ++i)
    {
        RenderKernelInline (1);
        pending.erase (std::remove_if (pending.begin(), pending.end(),
                                       [bank] (int inSlot) { return bank->GetLoader()->GetSample (inSlot) != nullptr; }),
                       pending.end());
        if (! pending.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

} // namespace CORVANE_ZELKO_NUVO

namespace CORVANE_ZELKO_NUVO {

bool VekAudioProcessor::PreviewSampleFile (const std::string& inPath, std::string* outMessage)
{
    VekSoftwareKernel* const kernel = GetKernel();
    if (kernel == nullptr)
    {
        if (outMessage != nullptr)
            *outMessage = "no engine for the preview";
        return false;
    }
    if (mSamplePreview == nullptr)
        mSamplePreview = std::make_unique<VekSamplePreview> (*kernel);
    return mSamplePreview->Play (inPath, kernel->GetSampleRate(), outMessage);
}

void VekAudioProcessor::StopSamplePreview()
{
    if (mSamplePreview != nullptr)
        mSamplePreview->Stop();
}

bool VekAudioProcessor::IsSamplePreviewPlaying() const
{
    return mSamplePreview != nullptr && mSamplePreview->IsPlaying();
}

void VekAudioProcessor::OpenHostGesture (int inId)
{
    const auto& parameters = getParameters();
    if (inId < 0 || inId >= kNumHostParameters || inId >= parameters.size())
        return;
    if (mHostGestureHolders[inId]++ == 0)
        parameters[inId]->beginChangeGesture();
}

void VekAudioProcessor::CloseHostGesture (int inId)
{
    const auto& parameters = getParameters();
    if (inId < 0 || inId >= kNumHostParameters || inId >= parameters.size() || mHostGestureHolders[inId] == 0)
        return;
    if (--mHostGestureHolders[inId] == 0)
        parameters[inId]->endChangeGesture();
}

void VekAudioProcessor::SetSamplePreviewGain (float inGain)
{
    VekSoftwareKernel* const kernel = GetKernel();
    if (mSamplePreview == nullptr && kernel != nullptr)
        mSamplePreview = std::make_unique<VekSamplePreview> (*kernel);
    if (mSamplePreview != nullptr)
        mSamplePreview->SetGain (inGain);
}

double VekAudioProcessor::GetSamplePreviewProgress() const
{
    return mSamplePreview != nullptr ? mSamplePreview->GetProgress() : 0.0;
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

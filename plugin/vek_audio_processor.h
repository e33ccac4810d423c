#pragma once
#include <string>
// The processor a host creates for each plug-in instance.
//
// Thread contract:
// - construction, initialise, destruction, createEditor, EditorShown (the
//   editor's call), EditorClosed, getStateInformation, setStateInformation
//   and prepareToPlay: the thread the
//   host creates plug-ins on (the message thread in practice), never while a
//   block renders unless stated; a restore that arrives during an offline
//   export is kept and applied by the exporter as the render ends (the call
//   returns at once, and getStateInformation hands the kept state back);
// - processBlock: the host's audio thread; allocates nothing, takes no lock;
//   only when the host renders offline (it says so, or its calls run clearly
//   faster than real time) each kernel block first waits, bounded, for the
//   stream blocks its voices read next;
// - SetHostParameter / the host parameter objects: any thread (the write is
//   queued and applied at the start of the next kernel block);
// - SetParameterFromSource (the funnel): the audio thread, or while no kernel
//   block renders;
// - getParameter: any thread.

#include "plugin/corvane_audio_filter.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include "kernel/audio_processor_interface.h"
#include "plugin/host_parameter_inbox.h"
#include "plugin/host_pace_monitor.h"
#include "kernel/parameter_ids.h"
#include "gui/editor/editor_globals.h"
#include "services/click_samples.h"
#include "plugin/project_samples.h"
#include "store/settings_file.h"
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

class VekMidiRecordManager;
class VekMidiClockOutManager;
class VekMidiClockInManager;
class ControllerModeState;
class ControllerCommandQueue;
class ParameterDisplay;
class VekKernelEventHost;
struct PatternStore;
class VekParameterHandler;
class VekPresetChunkManager;
class VekProgramSection;
class MissingSampleReporter;
class ProcessorSampleLayers;
class SampleLayerEditor;
class FirmwareUpdateSession;
class FirmwareUpdateUi;
struct StagedProjectChunk;
class VekPresetFilterManager;
class VekPresetManager;
class CorvanePreset;
class UIToUICmdSender;
class VekUIEventManager;
class VekKernelEventDispatcher;
class VekHWMsgManager;
class VekTimer;
class VekTimerListenerHook;
class VekSamplePreview;

class VekAudioProcessor : public CorvaneAudioFilter,
                          public AudioProcessorInterface
{
public:
    VekAudioProcessor();
    ~VekAudioProcessor() override;

    bool initialise() override;

    // The factory: constructs and initialises a processor; null when
    // initialise fails (the processor is deleted again).
    static VekAudioProcessor* Create();

    //==========================================================================
    // Host-visible description
    const juce::String getName() const override { return "Zelko Nuvo"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool isBusesLayoutSupported (const BusesLayout& inLayouts) const override;
    void reset() override {}
    // Pins by number: inputs "1" and "2", outputs "-1" to "32".
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int inIndex) const override { return juce::String (inIndex + 1); }
    const juce::String getOutputChannelName (int inIndex) const override { return juce::String (inIndex - 1); }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    // The editor is on screen for the first time: what the loads could not
    // find is asked now.
    void EditorShown();
    void EditorClosed() override;

    void getStateInformation (juce::MemoryBlock& outData) override;
    void setStateInformation (const void* inData, int inSize) override;

    void prepareToPlay (double inSampleRate, int inBlockSize) override;
    // The host stops rendering: the instance's polling workers may sleep
    // until the next prepare wakes them.
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& ioBuffer, juce::MidiBuffer& ioMidi) override;
    using CorvaneAudioFilter::processBlock;

    //==========================================================================
    // Parameters
    // The host's write road for any id (host parameters are queued; 3780 is
    // applied at once and only while no block renders).
    void SetHostParameter (int inIndex, float inValue);
    float getParameter (int inId);
    // The value a new project gives an id.
    float GetParameterDefault (int inId) const;
    juce::String GetParameterName (int inId) override;
    juce::String GetParameterTextForValue (int inId, float inValue) override;
    bool IsParameterLearnable (int inId) override { return inId != 3124; }

    bool SetParameterFromSource (int inId, float inValue, const ParameterSourceFlags& inFlags) override;
    bool HandleControllerEvent (int inId, int inStatus, int inNote, int inVelocity,
                                int inSamplePosition, int inBlockStart, int inSource) override;
    float GetParameter (int inId) override { return getParameter (inId); }
    bool GetParameterGeneration (uint32_t& outGeneration) override;
    void ClearPendingEdit (int inId) override;
    void UpdateControllerMode() override;
    void SetControllerCopyEraseMode (int inMode) override;
    void ToggleControllerPatternLengthMode (float inValue) override;
    void ShowControllerPatternLength (int inLength) override;

    // Controller road (the controller link posts; the kernel block drains).
    bool PostControllerCommand (int inKind, int inId, int inValue, int inFlags) override;
    // Once per kernel block: the commands, the message thread's tick, the display mirror.
    void ProcessControllerInput();
    void SendControllerDisplay (const char* inText, int inLength, bool inMirrorToGui, bool inMarkTime, bool inForce,
                                bool inRequestRefresh, int inPrefix1, int inPrefix2) override;
    void SetControllerItemLight (int inItem, int inState, bool inMirrorToGui, bool inWake) override;
    bool StageControllerEvent (int inSubCode, const int* inWords, int inCount) override;
    void ShowControllerRestingText() override;
    void SendControllerDisplayWithNames (const char* inText, const int* inParameterIds, int inCount) override;
    int GetControllerRestingText (char* outText, int inCapacity) override;
    int GetCurrentPatternLength() override;
    void SetCurrentPatternLength (int inLength) override;
    void MarkControllerDisplayTime() override;
    bool GetControllerParameterDisplay (int inId, char* outName, char* outText, int inCapacity) override;
    bool IsControllerStepLit (int inStep) override;
    // 1 for the smaller controller (or its layout), else 3.
    int GetControllerKind();
    void ControllerPresenceCommand() override;
    void ControllerBeatPulse() override;
    // Kind 1 (a project) refreshes every light first; other kinds send nothing.
    void ShowLoadedText (int inKind) override;
    // Sends the note-offs deferred before the current kernel block.
    void ReleaseDeferredNoteOffs();
    VekHWMsgManager* GetHWMsgManager() const { return mHWMsgManager.get(); }

    // Offline render of one pattern (or the whole bank for -1) into a WAV
    // file while the host's processing is suspended ("Audio Exporter" thread).
    // inShouldStop is asked between blocks. False when nothing was written.
    bool ExportAudio (const juce::File& inFile, int inBank, int inPattern, const std::function<bool()>& inShouldStop = {});
    bool IsOfflineExport() const { return mOfflineExport.load(); }
    // Whether the last host call rendered as offline: the host said so, or
    // its calls ran faster than real time.
    bool RendersOffline() const { return mRendersOffline.load (std::memory_order_relaxed); }
    // Tests (between blocks): false walks the pads for deferred note-offs
    // every block instead of only when one waits.
    void SetDeferredNoteOffMask (bool inOn) { mDeferredNoteOffMask = inOn; }
    // Tests (between blocks): false walks the held notices every block
    // instead of only once one can be due.
    void SetDeferredNoticeBounds (bool inOn) { mDeferredNoticeBounds = inOn; }
    // Tests: the clock that measures the host's pace (while no block renders).
    void SetHostPaceClock (SteadyClock& inClock) { mHostPace.SetClock (inClock); }
    bool IsEditPending (int inId) const;
    // Message thread: a host gesture on a host parameter, opened by any of
    // its holders (the editor's drags, the engine's edits); the host hears
    // the begin when the first opens and the end when the last closes, so
    // the two never cut one another's gesture. A close without an open is
    // ignored.
    void OpenHostGesture (int inId);
    void CloseHostGesture (int inId);
    PatternStore* GetPatternStore() const;
    // Message thread: runs a pattern store write while no block renders.
    void WritePatternStoreBetweenBlocks (const std::function<void()>& inWrite);
    // Any thread: a store of its own for a pattern load from another
    // project (a restore writes the project's store in place and keeps no
    // spare); given back when the load is over, it is freed.
    std::unique_ptr<PatternStore> BorrowSpareStore();
    void ReturnSpareStore (std::unique_ptr<PatternStore> inStore);
    // Waits (bounded) until no copy of the pattern store for the recording
    // snapshot is running; false when one still is.
    bool WaitForPatternCopy();
    // Tests: a function the audio thread calls at the end of each rendered
    // block, still inside it (null for none). Must not allocate or lock.
    void SetBlockProbe (void (*inProbe) (void*), void* inContext)
    {
        mBlockProbeContext.store (inContext, std::memory_order_relaxed);
        mBlockProbe.store (inProbe, std::memory_order_release);
    }
    VekMidiClockOutManager* GetMidiClockOutManager() const { return mMidiClockOutManager.get(); }
    VekMidiClockInManager* GetMidiClockInManager() const { return mMidiClockInManager.get(); }
    VekMidiRecordManager* GetMidiRecordManager() const { return mMidiRecordManager.get(); }
    VekPresetChunkManager* GetChunkManager() const { return mChunkManager.get(); }
    // The project's 16 programs, which the project chunk carries.
    VekProgramSection* GetProgramSection() const { return mProgramSection.get(); }
    // Rebuilds the kernel's programs from the project's (all 16; a default
    // slot plays the startup kit's voice) with the project's samples opened
    // for them (see plugin/project_samples.h; files it cannot play are
    // reported to the missing-sample listener), rendering
    // the kernel blocks the hand-over needs itself: only while no host block
    // renders (initialise, or with kernel processing suspended). False when a
    // program did not reach its track.
    bool LoadProgramsIntoKernel();
    // The project's stored mix records (pair filters, mixers, return and
    // master effects, beat repeater) to the kernel, then the values that act
    // on them again; message thread, while no block renders or between blocks.
    // With inValuesToCome (a restore), the records are first brought to those
    // values, so only what the values cannot bring goes as a record (an id
    // whose value is not finite brings none).
    bool LoadProjectMixIntoKernel (const float* inValuesToCome = nullptr);
    void RenderKernelInline (int inBlocks);

    static bool IsUndoableParameter (int inId);
    static bool IsControllerItemParameter (int inId);

    //==========================================================================
    VekSoftwareKernel* createKernel() override;
    // Without a learn file the pads answer notes 60-75 (pad i: note 60 + i),
    // so a fresh installation plays from the host's MIDI at once.
    void NoMidiLearnFile() override;
    // The kit a new instance starts with and the project's mix (renders the
    // kernel blocks the loading needs); test processors that count blocks
    // load none.
    virtual bool LoadStartupKit();
    void HandleMidiEvent (const juce::MidiMessage& inMessage, int inSamplePosition, int inBlockStart) override;
    void SendMidiToKernel (const juce::MidiMessage& inMessage, int inOffset) override;
    int ProcessPlayPos() override;

    // Samples (message thread). AssignSample opens the file and hands it to
    // the kernel's sample loader for a slot bank position (instrument 0-15,
    // server, row, column 0-5; an empty path empties the position); false
    // when the file cannot be opened or the kernel cannot take it now.
    // CreateStreamSample makes a streaming sample object of a file for the
    // sample players and returns its id (the Sample record's sample id), -1
    // with outMessage when the file is refused or no stream service runs.
    bool AssignSample (int inInstrument, int inServer, int inRow, int inColumn, const std::string& inPath);
    int CreateStreamSample (const std::string& inPath, std::string* outMessage = nullptr);
    // The streaming sample objects the loaded project's instruments play.
    const std::vector<uint32_t>& GetProjectSampleObjects() const;
    // A missing sample found elsewhere by the user: every entry of the
    // project that names inMissingPath names inChosen (a copy of it in the
    // library when it lies outside, since a project only keeps samples that
    // lie inside), and the engine plays it. False when the file cannot be
    // played or copied (nothing then changes). Message thread.
    bool RelocateMissingSample (const juce::String& inMissingPath, const juce::File& inChosen);
    // A project read and checked on a loader thread becomes the project: the
    // engine takes its mix, programs, samples and values while no block
    // renders (message thread). False when a part did not reach the engine.
    bool LoadStagedProject (StagedProjectChunk& ioChunk, CorvanePreset& inReader);
    // The engine takes the stored programs and their samples again, while
    // no block renders (message thread). False when a program did not reach it.
    bool ReloadProgramsWithSamples();
    // On a kit or instrument load's worker, before the slots it replaced go
    // to the engine: their streamed samples get objects of their own, and
    // files that cannot be played are reported as a project load reports
    // them. Returns what the message thread does next: the sample layers keep
    // the new objects (and let the old ones go once no hit reads them).
    std::function<void()> OpenReplacedSlotSamples (const std::vector<int>& inSlots);
    // The sample loads of the instruments' layers (the sample load undo step's target).
    SampleLayerEditor& GetSampleLayers();

    // Starts the firmware update of the connected controller through the
    // controller link: the newest update file of the resources' "update"
    // folder, or one the user chooses, after the user's confirmation (all
    // through the dialog service, nothing waits). It outlives the editor
    // that asked for it. False while an update runs or without a link.
    bool StartControllerFirmwareUpdate();
    // The update started last (finished or not), or null.
    FirmwareUpdateSession* GetControllerFirmwareUpdate() const { return mFirmwareUpdate.get(); }

    // The editor's sample preview (message thread). PreviewSampleFile plays
    // the file's first channel once on the main outputs (unscaled by the
    // master volume, through the limiter or clip), replacing a preview that
    // sounds; false with outMessage when the file is refused or no engine
    // runs. StopSamplePreview silences it at once. Neither waits for the
    // audio thread.
    bool PreviewSampleFile (const std::string& inPath, std::string* outMessage = nullptr);
    void StopSamplePreview();
    // The preview started last still sounds (it has not reached its end).
    bool IsSamplePreviewPlaying() const;
    // The preview's level (0 to 2, 1 unchanged), for this preview and the
    // next; its read position / length, 0 when none sounds.
    void SetSamplePreviewGain (float inGain);
    double GetSamplePreviewProgress() const;

    // Processing suspension that reloads and exports use: sets the flag, then
    // waits until the audio thread has left its callback. Nested and from any
    // thread: every true is paired with a false, and processing resumes when
    // the last suspender lets go.
    void SuspendKernelProcessing (bool inSuspend);
    // Raised before processing is suspended, dropped before it resumes; any
    // thread may read it without a lock.
    const std::atomic<bool>& GetKernelSuspendedFlag() const noexcept { return mKernelSuspended; }
    // The whole state saved and loaded again after a change of sample rate.
    void ReloadStateForSampleRate();

    bool Renders() const { return mRenders; }
    bool IsInCallback() const { return mInCallback.load(); }
    uint32_t GetHostCallbackCount() const { return mHostCallbackCount; }
    VekUIEventManager* GetUIEventManager() const { return mUIEventManager.get(); }
    VekKernelEventDispatcher* GetKernelEventDispatcher() const { return mKernelEventDispatcher.get(); }
    ParameterDisplay* GetParameterDisplay() const { return mParameterDisplay.get(); }
    VekPresetFilterManager* GetFilterManager (int inIndex) const;
    CorvanePreset* GetCurrentPreset() const;
    juce::UndoManager& GetUndoManager() { return *mUndoManager; }
    // Message thread: one step back or forward; with none, the status text
    // says "Nothing to undo" or "Nothing to redo".
    void Undo();
    void Redo();
    juce::AudioProcessorEditor* GetEditor() const { return mEditor; }
    // The views' blink timer (lives as long as the processor).
    VekTimer* GetBlinkTimer() const { return mTimer.get(); }
    // The editor window's last size (message thread).
    void SetLastEditorSize (int inWidth, int inHeight) { mLastEditorWidth = inWidth; mLastEditorHeight = inHeight; }
    juce::Point<int> GetLastEditorSize() const { return { mLastEditorWidth, mLastEditorHeight }; }

private:
    static BusesProperties MakeBuses();
    bool HandlePadEvent (int inPad, int inStatus, int inVelocity, int inSamplePosition, int inBlockStart, int inSource);
    void PlayPadMessage (const juce::MidiMessage& inMessage, int inLearnedPad, int inSource, int inOffset);
    uint32_t PadClockFrames (int inOffsetInBlock) const;
    bool HandleStepButton (int inStep, bool inNoteOn);
    void HandlePerformanceMode (int inMode, bool inPressed);
    void ToggleStepFromController (int inButton);
    void ApplyPadPressure (int inPad, int inPressure);
    void EditHeldStepVelocity (int inInstrument, int inValue);
    void EditHeldStepMotion (int inTarget, int inValue);
    bool MapControllerItemLane (int inItem, int& outTrack, int& outLane);
    void RestoreState (const void* inData, int inSize);
    // Ends an export: a restore kept during it is applied, then the flag drops.
    void EndOfflineExport();
    // Tells the user (on the message thread) that the export's file cannot be created.
    static void ReportExportFileError (const juce::File& inFile);
    bool RenderExportPattern (juce::AudioFormatWriter& ioWriter, int inBank, int inPattern, bool inFirst, bool inLast,
                              const std::function<bool()>& inShouldStop);
    void ApplyQueuedHostWrites();
    bool StageParameterNotice (int inId, float inValue, uint32_t inNoticeFlags);
    void HoldParameterNotice (int inId, uint32_t inBits);
    bool DispatchControllerEvent (int inId, int inStatus, int inNote, int inVelocity, int inSamplePosition,
                                  int inBlockStart, int inSource);
    void FlushDeferredNotices();
    bool StageParameterEditEvent (int inId, float inOld, float inNew, bool inHost);
    void HoldParameterEditEvent (int inId, float inOld, bool inHost);
    void FlushHeldEditEvents();
    void RestoreControllerLayout();
    void LoadMetronomeClicks();
    // False when the preset's file is missing or cannot be loaded (the
    // engine keeps what it played).
    bool LoadPresetIntoEngine (const CorvanePreset& inPreset);
    // Loads the start-up preset and names current what then plays.
    void StartWithPreset (CorvanePreset& inPreset);
    void RestoreCurrentPreset();
    void StoreCurrentPreset();
    void AddHostParameters();
    // Every value through the funnel into the mirror, the cache and (where
    // the id has an engine side) the kernel; inRestoring leaves the values a
    // project does not carry as they are.
    void ApplyParameterValues (const float* inValues, bool inRestoring);
    static bool IsRestoredParameter (int inId);
    // The stored project takes the instance's values and the records they
    // make, as a restore makes them, before any save of it (host state or
    // library); outSaved (kNumParameterIds values, may be null) gets the
    // values a state chunk carries.
    void BringProjectToValues (float* outSaved);
    static bool IsAppliedToKernel (int inId);
    void NotifyHostOfRestoredValues();

    // Owned from construction.
    std::unique_ptr<ControllerCommandQueue> mControllerCommands;
    std::unique_ptr<juce::UndoManager> mUndoManager;
    std::unique_ptr<VekMidiRecordManager> mMidiRecordManager;
    std::unique_ptr<VekMidiClockOutManager> mMidiClockOutManager;
    std::unique_ptr<ControllerModeState> mControllerModeState;

    // Owned from initialise.
    class LiveRecordSource;
    std::unique_ptr<LiveRecordSource> mLiveRecords;
    std::unique_ptr<ParameterDisplay> mParameterDisplay;
    std::unique_ptr<VekParameterHandler> mParameterHandler;
    std::unique_ptr<VekPresetChunkManager> mChunkManager;
    std::unique_ptr<VekProgramSection> mProgramSection;
    std::unique_ptr<VekPresetFilterManager> mFilterManager0;
    std::unique_ptr<VekPresetFilterManager> mFilterManager1;
    std::unique_ptr<UIToUICmdSender> mCommandSender;
    std::unique_ptr<VekUIEventManager> mUIEventManager;
    std::unique_ptr<VekKernelEventHost> mKernelEventHost;
    std::unique_ptr<VekKernelEventDispatcher> mKernelEventDispatcher;
    std::unique_ptr<VekHWMsgManager> mHWMsgManager;
    std::unique_ptr<VekTimer> mTimer;
    std::unique_ptr<VekMidiClockInManager> mMidiClockInManager;
    std::unique_ptr<SettingsPropertiesFile> mLastPresetFile;
    ClickSample mClicks[kClickCount];   // decoded here, borrowed by the kernel
    std::unique_ptr<VekSamplePreview> mSamplePreview; // its sources are borrowed by the kernel
    // A restore decodes its patterns here, then swaps it with the live store
    // between two blocks; the store it replaced is kept, its pages given
    // back, for the next one.
    // Shows the samples a load missed, once the editor is open.
    std::unique_ptr<MissingSampleReporter> mMissingSampleReporter;

    VekPresetManager* mPresetManager = nullptr;       // borrowed singleton
    juce::AudioProcessorEditor* mEditor = nullptr;     // owned by the host binding
    int mLastEditorWidth = 0, mLastEditorHeight = 0;
    EditorState mEditorState = MakeEditorStateDefault();

    // Per-id mirrors of what was staged for the GUI.
    uint32_t mLastNoticeStamp[kNumParameterIds] {};
    uint8_t mPendingUndoPoint[kNumParameterIds] {};
    uint8_t mHostGestureHolders[kNumHostParameters] {};
    // Notices held back inside their 20 ms window or for want of staging
    // room (their notice flags; one entry per id, told with its latest value).
    uint8_t mDeferredNotice[kNumParameterIds] {};
    // Audio thread: above 0 while a controller's input is handled, so every
    // change it makes is marked as coming from the controller.
    int mControllerOriginDepth = 0;
    uint16_t mDeferredNoticeIds[kNumParameterIds] {};
    int mDeferredNoticeCount = 0;
    // The lowest and highest stamp among the held notices: while the lowest
    // window has not passed (and the highest does not wrap), none is due.
    uint32_t mDeferredStampLow = 0, mDeferredStampHigh = 0;
    bool mDeferredNoticeBounds = true;
    // A held notice waits for room: the walk runs at every block until told.
    bool mNoticesHeldForRoom = false;
    // Edit events that found no room in their block, one per id in the order
    // they came: each keeps the value its edit started from (and whether the
    // host's gesture opens) and leaves at the next block with room.
    float mHeldEditStart[kNumParameterIds] {};
    uint16_t mHeldEditIds[kNumParameterIds] {};
    uint8_t mHeldEdit[kNumParameterIds] {};
    int mHeldEditCount = 0;
    int32_t mEchoToController[kNumParameterIds] {};

    HostParameterInbox mHostInbox;

    // Positions are frames on the kernel's block clock (block counter x 32 +
    // the offset inside the block), one time base for host MIDI and for
    // controller pads, which arrive at no host sample position. A deferred
    // note-off leaves by the road its note-on took (source, learned pad).
    struct PadNote
    {
        int note = 0;
        uint32_t position = 0;
        bool hasNoteOn = false;
        bool noteOff = false;
        int source = 0;
        int learnedPad = 0;
    };
    std::array<PadNote, 16> mPadNotes {};
    // One bit per pad whose note-off waits (its noteOff flag): a block with
    // none skips the walk.
    uint32_t mDeferredNoteOffPads = 0;
    bool mDeferredNoteOffMask = true;
    // Tracks the startup kit's voice was loaded into and no program since.
    std::array<bool, 16> mTrackHoldsKitVoice {};
    // The loaded project's samples (see LoadProgramsIntoKernel).
    std::unique_ptr<ProjectSampleSet> mProjectSamples;
    std::unique_ptr<ProcessorSampleLayers> mSampleLayers;
    std::unique_ptr<FirmwareUpdateUi> mFirmwareUpdateUi;
    std::unique_ptr<FirmwareUpdateSession> mFirmwareUpdate;
    std::vector<OscillatorSampleAssignment> OpenProjectSamples();
    void AssignProjectSamples (const std::vector<OscillatorSampleAssignment>& inAssignments);
    // Once a hand-over of the command layer has these slots' (0-15) programs
    // running: their sample oscillators' memory samples go to the slot bank
    // (the reload emptied it), without the message thread waiting.
    void HandMemorySamplesToEngine (const std::vector<int>& inSlots);
    std::unique_ptr<MemorySampleFeed> mMemorySamples;
    int64_t mHeldStepHoldOff = 0;
    uint32_t mExportBlocks = 0;
    int64_t mHeldStepDecrease[16] {};

    bool mRenders = true;
    bool mProcessWideServicesHeld = false;
    bool mMidiLearnControllerLatch = false;
    bool mMidiLearnNoteLatch = false;
    std::atomic<bool> mInCallback { false };
    std::atomic<void (*) (void*)> mBlockProbe { nullptr };
    std::atomic<void*> mBlockProbeContext { nullptr };
    std::atomic<bool> mKernelSuspended { false };
    // The suspenders' count, changed under the lock with the flag, so that
    // one thread's resume can never drop the flag another has just raised.
    std::mutex mSuspendLock;
    int mKernelSuspenders = 0;
    std::atomic<bool> mOfflineExport { false };
    HostPaceMonitor mHostPace;
    std::atomic<bool> mRendersOffline { false };
    // Guards the export flag's changes against restores, and the restore
    // kept while an export renders (empty when none).
    std::mutex mRestoreLock;
    juce::MemoryBlock mDeferredState;
    uint32_t mHostCallbackCount = 0;
    std::atomic<uint64_t> mAudioThreadId { 0 };
    int64_t mTimeOrigin = 0;
    bool mInitialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VekAudioProcessor)
};

} // namespace CORVANE_ZELKO_NUVO

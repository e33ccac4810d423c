#pragma once
// The GUI command layer: the one object through which the GUI changes the
// engine. It keeps the GUI-side parameter mirror (which the kernel and the
// host read), writes GUI edits into the stored project image, and reaches the
// kernel only through KernelMessages on the GUI-to-kernel ring: parameters,
// module graph edits, module records, pads, controller texts and the
// reload hand-over that makes the engine take loaded programs over.
//
// Thread contract:
// - GetParameter: any thread (the mirror is atomic).
// - SetParameter with send and fromGui both false (the parameter funnel):
//   any thread, the audio thread included. It writes only the mirror and
//   marks the id; the message thread then brings the display table and the
//   stored image up to date (ApplyFunnelChanges, from the layer's timer).
//   It never allocates, locks or makes a system call.
// - Everything else: the message thread. It is the only producer of the
//   GUI-to-kernel ring here: SendLoadFinished called from another thread
//   hands its post to the message thread.

#include "gui/editor/audio_export_job.h"
#include "gui/editor/sample_editor_listener.h"
#include "gui/editor/ui_event_manager_interface.h"
#include "gui/toolkit/wheel_handler.h"
#include "store/vek_preset_filter_manager.h"
#include "core/idle_backoff.h"
#include "kernel/parameter_mirror.h"
#include "services/kernel_undo_actions.h"
#include "platform/timers/quiet_timer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace StreamingService { class Listener; }
class ConnectionManager;

// A sound designer's editor window the command layer opens on an instrument.
class VekInstrumentEditorWindow
{
public:
    virtual ~VekInstrumentEditorWindow() = default;
    // Re-targets the window on an instrument (0-15) and shows it.
    virtual void ShowInstrument (int inInstrumentIndex) = 0;
};
class AudioKernelProxy;
class CorvaneMidiManagerInterface;
class AudioProcessorInterface;
class CorvanePreset;
class KernelGlobals;
class ParameterDisplay;
class ValueVariant;
class VekProjectPreset;
struct EngineTarget;
class SampleLayerEditor;
class UIToUICmdSender;
class VekParameterHandler;
class VekPresetChunkManager;
class VekPresetFilterManager;
class VekPresetManager;
class VekProgramPreset;
class VekProgramSection;
class ZuGuiInterface;
class ZuGuiMessage;
struct KernelMessage;
struct PatternStore;
struct StagedProjectChunk;

// Told of parameter changes the kernel reports (message thread).
class ParameterChangeListener
{
public:
    virtual ~ParameterChangeListener() = default;
    virtual void ParameterChanged (int inId, float inValue) = 0;
};

class VekPresetLoader;

// A failed save's alert text: what failed, then why (a full disk, a folder
// that cannot be made) when the store said.
juce::String DescribeSaveFailure (const juce::String& inWhat, const juce::String& inCause);

class VekUIEventManager : public UIEventManagerInterface,
                          public CorvanePresetFilterManagerListener,
                          public KernelUndoTargetInterface,
                          public SampleEditorListener,
                          private QuietMultiTimer
{
public:
    struct Collaborators
    {
        AudioProcessorInterface* processor = nullptr;
        AudioKernelProxy* proxy = nullptr;
        VekPresetChunkManager* chunkManager = nullptr;
        VekPresetManager* presetManager = nullptr;
        VekPresetFilterManager* filterManager0 = nullptr;
        VekPresetFilterManager* filterManager1 = nullptr;
        UIToUICmdSender* commandSender = nullptr;
        // The parameter display (targets of an id, display values).
        ParameterDisplay* parameterDisplay = nullptr;
        // The 16 programs the stored image holds (instrument 1-16).
        VekProgramSection* programs = nullptr;
        // The kernel's module context handed to record loaders.
        KernelGlobals* engineContext = nullptr;
        // The processor's undo manager (100 units, 10 transactions).
        juce::UndoManager* undoManager = nullptr;
        // The pattern store the kernel plays (the chunk manager's when null).
        std::function<PatternStore*()> patternStore;
        // Runs a pattern store write while no block renders (runs it at once when null).
        std::function<void (const std::function<void()>&)> writeBetweenBlocks;
        // Lend and take back the spare store loads read into while the
        // engine plays the live one (a fresh store, freed after, when null).
        std::function<std::unique_ptr<PatternStore>()> borrowSpareStore;
        std::function<void (std::unique_ptr<PatternStore>)> returnSpareStore;
        // The MIDI-learn manager: the wheel handler hears the controller's
        // wheel changes through it (none: only the layer's own edits).
        CorvaneMidiManagerInterface* midiManager = nullptr;
        // The parameter handler, which names the ids and learns of filter
        // manager 0 here.
        VekParameterHandler* parameterHandler = nullptr;
        // Makes the browser window (mode, initial tab) once the editor has
        // one to offer; without it no window opens.
        std::function<std::unique_ptr<WheelBrowserWindow> (int inMode, int inTab)> makeBrowserWindow;
        // Opens the assignment window of (instrument 0-15, knob 0-5), or
        // leaves the one already open; without it no window opens.
        std::function<void (ZuGuiInterface& inGui, int inInstrument, int inKnob)> openAssignmentWindow;
        // Make the sound designer's module-graph and sample-instrument
        // editors (each once, kept while the layer lives); without them the
        // edit messages open nothing.
        std::function<std::unique_ptr<VekInstrumentEditorWindow> (ZuGuiInterface& inGui, VekUIEventManager& inCommands)> makeModuleGraphEditor;
        std::function<std::unique_ptr<VekInstrumentEditorWindow> (ZuGuiInterface& inGui, VekUIEventManager& inCommands)> makeSampleInstrumentEditor;
        // Makes the export of (bank, pattern; -1 the whole bank) into a WAV
        // file; without it no export starts.
        std::function<std::unique_ptr<AudioExportJob> (const juce::File& inFile, int inBank, int inPattern)> makeAudioExporter;
        // The instance's sample layers (the slot's sample paths, its stored
        // program and the engine's samples): every file put on or taken off
        // a layer goes there; without it no layer changes.
        SampleLayerEditor* sampleLayers = nullptr;
        // Makes a project read and checked on a worker the project and hands
        // it to the engine (with its samples), while no block renders;
        // inReader is the preset it was read as. Project loads are refused
        // without it.
        std::function<bool (StagedProjectChunk& ioChunk, CorvanePreset& inReader)> loadStagedProject;
        // On a kit or instrument load's worker, once its slots (0-15) are
        // replaced: the samples they play are opened; what it returns runs
        // on the message thread before the hand-over.
        std::function<std::function<void()> (const std::vector<int>& inSlots)> openReplacedSlotSamples;
        // Makes the stored program of instrument 1-16 what the engine is to
        // play, right before a hand-over sends its records (an empty slot
        // becomes the voice the instance plays for it); without it the
        // stored program goes as it is.
        std::function<void (int inInstrument)> prepareProgramForEngine;
        // Once a hand-over has the programs of these slots (0-15) running
        // (the reload emptied their slot bank positions): the memory samples
        // their sample oscillators play go to the engine; without it those
        // instruments play silent until the next project load.
        std::function<void (const std::vector<int>& inSlots)> handMemorySamplesToEngine;
        // Sends again every project value that acts on the engine, once a
        // hand-over has the new programs running (a program takes no value
        // before it runs); without it only the tracks' own re-applied ids go.
        std::function<void()> reapplyValuesToEngine;
        // Brings the stored project to the instance's current values (and
        // the records they make) before a save writes it; without it a save
        // writes the values the project was last loaded or restored with.
        std::function<void()> bringProjectToValues;
    };

    // Timers of the layer.
    enum TimerId
    {
        kTimer_BROWSER = 0,
        kTimer_PENDING_STEP = 1,
        kTimer_PREVIEW_RELEASE = 2,
        kTimer_OUTBOX = 3,        // re-posts what found the ring full
        kTimer_FUNNEL = 4,        // brings the image up to the funnel's changes
        kTimer_PAD_NOTE_OFF = 5,  // the note off of PlayPadNote
        kTimer_QUEUED_RELOAD = 6, // reloads an undo asked for while another ran
        kTimer_WAIT_IDLE = 7,     // WaitUntilIdle looks at the busy flag
    };
    static constexpr int kWaitIdleMs = 100;

    static constexpr int kPendingStepMs = 50;
    static constexpr int kOutboxRetryMs = 5;
    static constexpr int kFunnelPollMs = 20;
    static constexpr int kFunnelIdlePollCapMs = 500;
    static constexpr int kPadNoteMs = 10;

    explicit VekUIEventManager (const Collaborators& inCollaborators);
    ~VekUIEventManager() override;

    // ---- parameters (UIEventManagerInterface)
    juce::String& GetParameterName (juce::String& outName, int inId) override;
    float GetParameter (int inId) override;
    bool SetParameter (int inId, float inValue, const ParameterRoute& inRoute) override;
    // The funnel's road (send false, fromGui false) and the plain GUI road.
    void SetParameter (int inId, float inValue, bool inPostToKernel = false, bool inFromGui = false);
    void ShowStatusText (const juce::String& inText);

    // The whole road: with fromGui or without send the mirror, the display
    // table and the stored image take the value; with send, kernel message
    // 140 carries it and the flags. False only when the message was refused
    // (ring full, id above 65535).
    bool SetParameter (int inId, float inValue, bool inSend, const KernelParameterFlags& inFlags, bool inFromGui);
    juce::String GetParameterName (int inId);

    const ParameterMirror& GetMirror() const { return mMirror; }

    // The funnel's marked ids into the display table and the stored image
    // (message thread; the layer's timer calls it every 20 ms).
    void ApplyFunnelChanges();

    // While held, ApplyFunnelChanges leaves the marks for its next round. A
    // restore on another thread holds it across its writes: the two ids of
    // an effect slot's switch or mix follow each other there, and taken
    // halfway (one written, its twin not yet) the stale one would be copied
    // over the new. Hold waits for a round already running to end; any
    // thread but the message thread inside that round; never the audio thread.
    void HoldFunnelChanges();
    void ReleaseFunnelChanges();

    // A restore, while it holds the funnel, after its own values went
    // through it: the ids marked so far keep their round for the display,
    // the twins and the motion lanes, but their values are not written into
    // the stored records, which the restore set from the state itself. So a
    // restored state saves back as it came, whatever its records and values
    // say of each other. A change the funnel takes later marks its id anew.
    // Any thread but the audio thread.
    void KeepRecordsOfMarkedChanges();

    // A save taken before the message thread's next round: each id the
    // funnel changed carries its value to its effect switch or mix twin in
    // ioValues (one value per parameter id), as that round will make it, so
    // two saves with no write between them give the same bytes. Reads the
    // marks only (atomics); any thread but the audio thread.
    void CarryPendingTwinsInto (float* ioValues) const;

    // Writes each value into the project's own records (stored words and
    // live fields) as the kernel will have them once it applies the value,
    // so that a project load sends a record only for what the values cannot
    // bring (an effect kind, a routing) and the values keep their own road
    // (glides included). While no block renders, before the values go out;
    // any thread but the audio thread (a restore runs it on the host's).
    void BringProjectRecordsToValues (const float* inValues);

    // ---- controller display
    // Long kernel command 3: up to 252 bytes of text, padded to 4.
    bool ShowStatusText (const juce::String& inText, bool inWake, bool inRefresh, int inDisplayA, int inDisplayB) override;
    juce::String GetLastStatusText() const;

    // ---- pads (track 0-15 plays note 60 + track)
    bool PlayPadNote (int inTrack) override;
    bool PadNoteOn (int inTrack) override;
    bool PressPad (int inTrack, int inVelocity);
    bool ReleasePad (int inTrack, int inVelocity) override;
    bool SendPadPressure (int inTrack, int inValue);

    // ---- kernel commands
    bool SendKernelIndexedValue (int inId, float inValue);
    bool SendPatternRefresh (int inTrack, int inGroup);
    bool RequestControllerCheck();
    // Kernel command 17: a load or save of the given kind (1-6) has ended.
    // Any thread: off the message thread the post is handed to it.
    bool PostLoadedNotice (int inKind);
    void SendLoadFinished (int inKind) { PostLoadedNotice (inKind); }

    // ---- module graph (instrument 1-16)
    // Re-sends the module only when the program took it; false otherwise.
    bool AddModuleNode (int inInstrument, int inBlock, int inVariant, int inX, int inY) override;
    bool RemoveModuleNode (int inInstrument, int inBlock, int inInstance) override;
    // The new connection's index, or the program's negative answer (then nothing is posted).
    int AddConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin) override;
    bool RemoveConnection (int inInstrument, int inSourceBlock, int inSourcePin, int inDestinationBlock,
                           int inDestinationPin) override;
    bool SetConnectionAmount (int inInstrument, uint32_t inKey, int inRawAmount) override;
    bool SetConnectionPolarity (int inInstrument, uint32_t inKey, int inPolarity) override;
    float GetConnectionAmount (int inInstrument, uint32_t inKey) override;
    int GetConnectionAmountRaw (int inInstrument, uint32_t inKey) override;
    int GetConnectionPolarity (int inInstrument, uint32_t inKey) override;
    // The sample instrument's one-shot play: the keyboard's pin 5 into pin 5
    // of track 0-15's amplitude envelope (the first of Envelope blocks 14-19
    // that feeds a Vca from its pin-kind-0 output). Add: true when the link
    // was made; remove: true when one was removed. Without an amplitude
    // envelope nothing changes (false).
    bool AddKeyboardToEnvelopeLink (int inTrack);
    bool RemoveKeyboardToEnvelopeLink (int inTrack);
    int FindAmplitudeEnvelope (int inInstrument) const;
    // Instrument 0 the project, 1-16 a program; the raw value 0-16256.
    bool SetModuleParameter (int inInstrument, int inBlock, int inParameterIndex, int inRawValue, bool inSend) override;
    // The effect of slot 0-1 of a program (blocks 49-50) or 0-3 of the
    // project (blocks 1164-1167), by its raw value.
    bool SetEffectParameter (int inInstrument, int inSlot, int inParameterIndex, int inRawValue) override;
    // Switches the effect of slot 0-1 of a program (instrument 1-16) or 0-3
    // of the project (instrument 0) to another kind: with inApplyDefaults
    // the stored record becomes inKind's default (kKeepEffectKind: its own
    // kind's), the kind's default tweaks applied; the kind parameter and the
    // slot's effect values in the mirror (and the project's values) follow
    // the record, and with inSend the record goes to the engine, which
    // resets the slot and plays the new effect. False for a slot that does
    // not exist, a kind that slot does not offer, or a refused post.
    static constexpr int kKeepEffectKind = 0xFFFF;
    bool SetEffectKind (int inInstrument, int inSlot, bool inSend, bool inApplyDefaults, int inKind);
    // The whole stored record of insert 0-1 of instrument 1-16: its kind and
    // settings.
    static constexpr int kInsertEffectRecordBytes = 80;
    bool GetInsertEffectRecord (int inInstrument, int inSlot, uint8_t* outRecord);
    // That insert takes the record (one read there before, of any program):
    // stored, mirrored, told to the views and posted whole to the engine.
    // False for a slot that does not exist, a kind it does not offer, or a
    // refused post.
    bool SetInsertEffectRecord (int inInstrument, int inSlot, const uint8_t* inRecord);
    // The record of an insert holding no effect.
    static void BuildFreshInsertEffectRecord (int inInstrument, int inSlot, uint8_t* outRecord);
    // The stored record of a block to the engine (kernel records 199).
    bool ResendModule (int inInstrument, int inBlock);
    // Every present module and in-use record of a program, then its connections.
    bool SendProgramModules (int inInstrument);
    bool SendProjectModules();

    // ---- reload hand-over
    bool BeginProjectLoad() override;
    bool ReloadInstrumentSlot (int inTrack);
    bool ReloadKit();
    bool LoadDefaultProgram (int inTrack, int inProgramKind);
    void SetBusy() { mBusy = 1; }
    void ClearBusy() { mBusy = 0; }
    bool IsBusy() const { return mBusy > 0; }
    void OnKernelTracksLoaded (int inTrackMask);
    void OnKernelAllTracksState (int inRunningMask);
    void RunPendingStep();
    int GetPendingReloadStep() const { return mPendingStep; }
    // Kernel messages waiting for room in the ring.
    int GetOutboxSize() const { return static_cast<int> (mOutbox.size()); }
    // Waits until no load or save runs (looked at every 100 ms; the message
    // thread goes on meanwhile, nothing blocks it), then, when filter
    // manager 0 holds a preview's snapshot, puts the instrument the preview
    // replaced back into slot inTarget (0-15; -1 the current instrument).
    // A second call while waiting only changes the target.
    void WaitUntilIdle (int inTarget = -1);
    bool IsWaitingUntilIdle() const { return isTimerRunning (kTimer_WAIT_IDLE); }
    // The controller's save (kernel event 83/43): the current project is
    // saved as the tool bar saves it (a user project in place, a factory one
    // as a user copy). False when a load or save runs.
    bool ReloadCurrentPreset();
    // A new project of that name (a unique form of it) from the "New
    // Project" template becomes the current one: the stored project takes
    // it while no block renders, the engine takes it over as after a kit
    // load, and the history starts anew. inThen (may be empty) runs once the
    // engine plays it. Its library record, or null when none could be
    // written (the engine still plays the template then). Null and nothing
    // changed while a load or save runs or for an empty name. With
    // inReplace the user project of that name is written over instead.
    CorvanePreset* CreateNewProject (const juce::String& inName, std::function<void (CorvanePreset*)> inThen = {},
                                     bool inReplace = false);
    // Told when a project, kit or instrument hand-over has finished.
    void SetHandOverFinishedCallback (std::function<void (int inPendingStep)> inCallback) { mOnHandOverFinished = std::move (inCallback); }

    // ---- undo
    // Through the processor's undo manager. While the sequencer records only
    // pattern actions (joining the running transaction) and record actions
    // (a new one) are taken; anything else is refused and dropped.
    bool PerformUndoableAction (std::unique_ptr<VekUndoableAction> inAction);
    bool PerformUndoableAction (VekUndoableAction* inAction) override;
    // Whether an action of the kind would be kept now (a change whose step
    // is refused is made without one).
    bool TakesUndoStep (VekUndoableActionKind inKind);
    // The value step the engine is still to report for parameter inId is
    // not taken (message thread): an edit that keeps no undo step of its
    // own changed the value, and a step back would act on what it moved.
    // Only for a value that did change, so that a step does come.
    void TakeNoValueStepFor (int inId);
    juce::UndoManager* GetUndoManager() const { return mCollaborators.undoManager; }
    PatternStore* GetPatternStoreMemory();
    // An undo step's announcement: the text on the controller display (wake
    // set) and, with an editor open, GUI message 0 for inTrack (0-15, 16 all)
    // or message 1 for kAnnounceSongChain; -1 refreshes nothing.
    static constexpr int kAnnounceSongChain = 17;
    void Announce (const juce::String& inText, bool inRefresh, int inTrack);
    // Hands a track (0-15; -1 the whole kit) to the engine again as soon as
    // no other load runs (retried every 50 ms; the message loop never waits).
    void QueueReload (int inTrack);
    // Message thread: slots (0-15) whose programs were put back (an undo or
    // redo of a load) get objects for their samples before they reload.
    void ReopenSlotSamples (const std::vector<int>& inSlots);
    int GetQueuedReloadCount() const { return static_cast<int> (mQueuedReloads.size()); }
    // A value an undo puts back: the mirror and the project's stored value.
    void RestoreParameterValue (int inId, float inValue);
    VekPresetChunkManager* GetChunkManager() const { return mCollaborators.chunkManager; }
    VekProgramSection* GetProgramSection() const { return mCollaborators.programs; }
    CorvanePreset* GetCurrentPresetOfProject() const; // filter manager 0's: any thread but the audio thread
    // Filter manager 0: the library the project comes from (may be null).
    VekPresetFilterManager* GetLibrary() const { return mCollaborators.filterManager0; }

    // The undo actions' road back (KernelUndoTargetInterface).
    void SetParameterFromUndo (int inId, float inValue) override;
    void OnPatternStoreChanged() override { SendPatternRefresh (16, 39); }
    void AnnounceUndoStep (const juce::String& inText, bool inRefresh, int inTrack) override { Announce (inText, inRefresh, inTrack); }
    void WritePatternStoreBetweenBlocks (const std::function<void()>& inWrite) override
    {
        if (mCollaborators.writeBetweenBlocks)
            mCollaborators.writeBetweenBlocks (inWrite);
        else
            inWrite();
    }

    // ---- loader threads (one at a time)
    // Stops the running worker and starts this one at priority 5; false while
    // busy (the worker is then deleted unstarted).
    bool StartLoader (std::unique_ptr<VekPresetLoader> inLoader, bool inIgnoreBusy = false);
    // Ends the running worker: marks it done, tells the engine to abandon
    // sample loading and joins it (it polls every 200 ms at most).
    void StopLoader();
    VekPresetLoader* GetLoader() const { return mLoader.get(); }
    // Called on the message thread when a worker has ended.
    void SetLoaderFinishedCallback (std::function<void (VekPresetLoader&)> inCallback) { mOnLoaderFinished = std::move (inCallback); }
    void LoaderEnded (uint64_t inSerial);
    // Pattern loads from another stored project into the current one, on a
    // worker, each one undo step ("Load Bank", "Load Pattern"); the kernel
    // re-applies the tracks' values once the patterns changed.
    // The worker reads into a spare store; the loaded patterns reach the
    // live store between two blocks on the message thread once it is done
    // (a stopped load changes nothing).
    bool LoadBank (CorvanePreset* inSource, int inSourceBank, int inDestinationBank);
    bool LoadPattern (CorvanePreset* inSource, int inSourceBank, int inDestinationBank, int inSourcePattern,
                      int inDestinationPattern);
    // Library loads from a stored project on the worker, one at a time
    // (false while busy or for a source that is not a stored project). Each
    // shows its progress, and once the engine has taken the loaded programs
    // over, the load's notice and its undo step.
    // A kit: the 16 instruments and the mix ("Loading Kit from <name>", one
    // step "Load Kit"); inResetPatterns empties the four banks, between two
    // blocks.
    bool LoadKit (CorvanePreset* inSource, bool inResetPatterns);
    // Every pattern and the song ("Loading Patterns from <name>"): read into
    // the spare store, brought in between two blocks; no undo step.
    bool LoadPatterns (CorvanePreset* inSource);
    // Instrument slots 0-15 ("Loading Drum"): from a stored project's slot,
    // a copy and a swap are one step "Load Instrument" (a swap restores
    // both), a move none. With inPreview the loaded pad is heard once.
    enum InstrumentLoadMode
    {
        kInstrumentLoad_FROM_PROJECT = 1,
        kInstrumentLoad_COPY = 2,
        kInstrumentLoad_MOVE = 3,
        kInstrumentLoad_SWAP = 4,
    };
    bool LoadInstrument (int inMode, CorvanePreset* inSource, int inSourceSlot, int inDestinationSlot, bool inPreview = false);
    // A stored project becomes the project ("Loading Preset <name>"): the
    // worker reads and checks the whole file, changing nothing; then the
    // engine takes it over on the message thread (collaborator
    // loadStagedProject) and the display says "Project Loaded". No undo
    // step. False while busy or for a preset without a file; a file that
    // cannot be read leaves the project as it was.
    bool LoadProject (CorvanePreset* inPreset);
    // The streaming service's notices, forwarded by the kernel's listener
    // (on the streaming worker): each loaded sample counts for the running
    // worker's progress; dropped when no worker runs.
    StreamingService::Listener* GetSampleLoadListener();
    // The project's values the loads brought, into the mirror (message thread).
    void TakeProjectValuesIntoMirror();
    // Only each slot's generator kind (3096 + slot), read from the project.
    void TakeGeneratorKindsIntoMirror();
    static constexpr int kPreviewNoteMs = 50;

    // The save path's asynchronous front: asks whether the samples are
    // copied as parameter 2987 says (the question never blocks), then saves
    // on a worker titled "Saving ...". inSave runs on that worker with the
    // answer; without one filter manager 0 saves its current project. False
    // (nothing asked, nothing saved) while a load or save runs or the
    // question of an earlier save is still open.
    using SaveJob = std::function<void (bool inCopySamples)>;
    bool SavePresetAsync (SaveJob inSave = {});
    // The save of inLibrary's current project with the answer: the samples
    // copied into its folder when asked; a save that fails, or samples that
    // could not be copied, are told to the user (one alert, message thread).
    static SaveJob MakeProjectSaveJob (VekPresetFilterManager& inLibrary);
    // Save under another project: the project is saved as a new user
    // project named inName (a unique form of it), with the copy question as
    // above; the saved file then becomes the project, loaded as LoadProject
    // loads one ("Loading Preset <name>"), so what plays is what was saved.
    // A save that fails is told to the user and loads nothing. False as
    // SavePresetAsync, or for an empty name.
    bool SaveProjectAsAsync (const juce::String& inName);
    bool IsSaveQuestionOpen() const { return mSaveQuestionOpen; }
    // Any thread: a GUI message to the open editor, posted not at once on the
    // message thread (dropped when no editor is open then).
    void PostToEditor (int inType, std::unique_ptr<ZuGuiMessage> inMessage);
    std::weak_ptr<VekUIEventManager*> GetAliveToken() const { return mAlive; }

    // ---- editor
    // The open editor's interface (null when it closes): announcements and
    // progress go to it.
    // The instrument editors live with the editor they were opened from.
    void AttachEditor (ZuGuiInterface* inEditor)
    {
        if (inEditor != mEditor)
            CloseInstrumentEditors();
        mEditor = inEditor;
    }
    void CloseInstrumentEditors();
    ZuGuiInterface* GetEditor() const { return mEditor; }

    // Marks a preset change pending and hands the preset to filter manager 0.
    void SetCurrentPreset (CorvanePreset* inPreset);
    // The one audio export: a running one is stopped (waited for up to a
    // second, and on until it ends: never killed) and dropped; bank -1 only
    // does that, any other starts the export of (bank, pattern). The export
    // outlives the editor that asked for it.
    void RenderAudio (const juce::File& inFile, int inBank, int inPattern);
    void StopAudioExporter();
    // The kept export, running or ended (null before the first or after a stop).
    AudioExportJob* GetAudioExporter() const { return mAudioExporter.get(); }
    UIToUICmdSender* GetCmdSender() override { return mCollaborators.commandSender; }
    // The instance's sample layers (null when it has none).
    SampleLayerEditor* GetSampleLayers() const { return mCollaborators.sampleLayers; }
    VekProgramPreset* GetProgramPreset (int inInstrument) const;

    // ---- sample instruments (tracks 0-15; layers 0-5 of the first zone)
    bool ClearSample (int inTrack, int inLayer) override;
    bool AssignSample (int inTrack, int inLayer, int inUnused0, int inUnused1, int inGeneratorKind, const juce::String& inPath,
                       bool inSetUp, bool inApply, int& outResult) override;
    void ResetAllSampleMaps() override;
    void ResetSampleMap (int inInstrument) override;
    // The track's default program of the generator kind; a sample player
    // (kind 3) also gets its strip values and its six knob names.
    void SetUpSampleInstrument (int inTrack, int inGeneratorKind);
    // The macro knobs on the attack or decay time of the envelope that drives
    // the track's amplifier reach a sound of inLengthMs at full (scaled by
    // the played part of layer inLayer; -1 the whole sound); a decay knob's
    // release reaches 1.5 times that, and the knob also drives the stage's
    // slope. With inResend the engine takes the track's values again. False
    // when no knob drives those times.
    bool FitEnvelopeMacro (int inTrack, int inLengthMs, int inLayer, bool inResend);
    // In-patch preview, on the current instrument (parameter 3116) and
    // layer (3867): the previewed file takes the layer, whose own sample is
    // kept to be put back. FlushPendingSamples puts every layer a preview
    // replaced back as it was (an empty layer empty again).
    void LoadPreviewSampleIntoInstrument (const juce::String& inPath);
    void FlushPendingSamples();
    bool IsSamplePending (int inTrack, int inLayer) const;
    // A kit of slice files (GUI message 26): six to an instrument, entry
    // 6 * i + layer (an empty entry leaves that layer empty), at most 16
    // instruments. Every instrument reached becomes a fresh sample
    // instrument (generator kind 3) whose zone plays its files one-shot,
    // split by velocity; the engine takes them all at once. False while a
    // load or save runs, when a file cannot play (after the alert of
    // RefuseSampleKit) or without sample layers; then nothing changes.
    bool LoadSampleKit (const juce::StringArray& inPaths);
    // Checks every non-empty path of a kit; when one cannot play, shows
    // "File not supported" with its name and why and answers true.
    bool RefuseSampleKit (const juce::StringArray& inPaths);
    // Items of the sample-instrument tree.
    enum SampleItemType
    {
        kSampleItem_INSTRUMENT = 1,
        kSampleItem_GROUP = 2,
        kSampleItem_ZONE = 3,
        kSampleItem_SAMPLE = 4,
    };
    // Properties of a zone item: the play mode is property 4.
    static constexpr int kZonePlayModeProperty = 4;
    // A numbered value of track 0-15's group (properties 0-1), zone (0-6)
    // or sample (2-10) block: its stored field is written and
    // the block goes to the engine again. False for another item type,
    // property or block kind, or a value the field cannot hold.
    bool SetSampleInstrumentValue (int inItemType, int inTrack, int inBlock, int inProperty, const ValueVariant& inValue);
    // The play mode of track 0-15's first zone (its type byte); -1 when
    // the program has no such zone.
    int GetFirstZonePlayMode (int inTrack) const;

    // ---- the sample-instrument tree (instrument 1-16 in the block
    // commands, the item's 0-15 in the listener's). Each command that
    // changes the tree is one undo step; the engine takes the changed
    // records between two blocks (Sample records before the zones that name
    // them, and let go of after), and a sample object no record names any
    // more is released once no sounding hit can still be reading it. An
    // instrument that plays the kit's own voice has no tree: refused.
    // The file on slot 0-35 of the zone as a new Sample record: its block,
    // -1 when no Sample record is left, -2 for a file the engine cannot
    // play (both said in an alert; nothing changes). With inRenormalise the
    // zone's velocity splits follow its samples.
    int LoadSampleIntoZone (const juce::String& inPath, int inInstrument, int inZoneBlock, int inSlot, bool inRenormalise);
    // Empties the slot and the Sample record it names (an empty slot still
    // rebuilds the splits); false for a slot that names another record.
    bool RemoveSample (int inInstrument, int inZoneBlock, int inSampleBlock, int inSlot, bool inRenormalise);
    // Asks for a file ("Please choose a sample file") and loads it into the
    // item's zone at inSlot: the new block once chosen (-1 while the
    // question is open, or when nothing was chosen).
    int ChooseAndLoadSample (const SampleInstrumentItem& inItem, int inSlot);
    int AddSampleInstrumentItem (int inParentType, const SampleInstrumentItem& inParent, int inPosition) override;
    void RemoveSampleInstrumentItem (int inItemType, const SampleInstrumentItem& inItem) override;
    // Only says what was asked (the tree keeps its order).
    void MoveSampleInstrumentItem (int inParentLevel, const SampleInstrumentItem& inSourceParent,
                                   const std::array<int, 2>& inSourceChildren,
                                   const SampleInstrumentItem& inDestinationParent, int inDestinationChild) override;
    void SetSampleInstrumentValue (int inItemType, const SampleInstrumentItem& inItem, int inProperty,
                                   ValueVariant& ioValue) override;
    // The pad of the current instrument (parameter 3116) pressed at the
    // preview velocity of inType (2: 3868, 3: 3869) and released 50 ms
    // later; inStart false releases it at once.
    void TriggerInstrumentPreview (bool inStart, int inType);
    // Stored sample records of the instrument (1-16) the engine is to take
    // again, as the tree commands hand theirs over, and the sample objects
    // none of them names any more.
    void HandSampleRecordsToEngine (int inInstrument, const std::vector<int>& inBlocks, const std::vector<int>& inRetiredObjects)
    {
        HandSampleTreeToEngine (inInstrument, inBlocks, inRetiredObjects);
    }
    // The file on the current instrument (parameter 3116) and layer (3867)
    // as one undo step; a file neither WAV nor AIFF reads is refused with an
    // alert. False when nothing was loaded.
    virtual bool LoadSampleFile (const juce::String& inPath);
    static constexpr int kSampleLayers = 6;
    // The folder the sample views' file choosers open first (the user's
    // documents folder until one is chosen).
    virtual void SetSampleFolder (const juce::String& inFolder) { mSampleFolder = inFolder; }
    virtual juce::String GetSampleFolder() { return mSampleFolder; }
    // The process-wide audio formats (WAV and AIFF) the sample commands read with.
    juce::AudioFormatManager& GetAudioFormats() { return *mAudioFormats; }

    // ---- browser window
    // The open browser window, or null. With inOpenRequest a missing window
    // is opened 10 ms later, once no preset change is pending (null is
    // returned for this call).
    WheelBrowserWindow* GetBrowserWindow (bool inOpenRequest);
    // Nothing while a window is open: the mirror's 3805 becomes 1 and 3801 the tab.
    void OpenBrowser (int inMode, int inTab);
    void OpenAssignmentWindow (ZuGuiInterface& inGui, int inInstrument, int inKnob)
    {
        if (mCollaborators.openAssignmentWindow)
            mCollaborators.openAssignmentWindow (inGui, inInstrument, inKnob);
    }
    void CloseBrowserWindow();
    // Opens (making it the first time) the module-graph or the
    // sample-instrument editor on an instrument (0-15).
    void OpenModuleGraphEditor (ZuGuiInterface& inGui, int inInstrumentIndex);
    void OpenSampleInstrumentEditor (ZuGuiInterface& inGui, int inInstrumentIndex);
    VekInstrumentEditorWindow* GetModuleGraphEditor() const { return mModuleGraphEditor.get(); }
    VekInstrumentEditorWindow* GetSampleInstrumentEditor() const { return mSampleInstrumentEditor.get(); }
    VekWheelHandler* GetWheelHandler() const { return mWheelHandler.get(); }
    bool IsPresetChangePending() const { return mPresetChangePending.load(); }
    void SetPresetChangePending (bool inPending) { mPresetChangePending = inPending; }

    // Filter manager 0's events. 9, a new current preset, ends a pending
    // preset change; when another project became current, the states a
    // session leaves running (loop, recording, the controller's modes, the
    // held pad, the effects bypass) end, the editor shows every track anew
    // and the history starts anew. 13, instruments copied or replaced: an
    // armed reload runs (or waits for the engine) and the editor shows
    // those tracks anew.
    void HandleFilterManagerEvent (int inCode, int inA, int inB, void* inPointer) override;

    // Message thread.
    void AddParameterListener (ParameterChangeListener* inListener) { mParameterListeners.add (inListener); }
    void RemoveParameterListener (ParameterChangeListener* inListener) { mParameterListeners.remove (inListener); }
    void NotifyParameterListeners (int inId, float inValue)
    {
        mParameterListeners.call ([inId, inValue] (ParameterChangeListener& l) { l.ParameterChanged (inId, inValue); });
    }

private:
    // A ready kernel message, or a module record to cut into parts, waiting
    // for the ring.
    struct OutboxEntry
    {
        enum Kind { kRaw, kRecord, kCallback } kind = kRaw;
        std::vector<int32_t> words;   // kRaw: the 67 words
        std::vector<uint8_t> bytes;   // kRecord: the record
        int prog = 0, level = 0, type = 0, instance = 0;
        bool copyOnly = false;
        std::function<void()> callback; // kCallback: runs once what came before is posted
    };

    void timerCallback (int inTimerId) override;

    bool PostOrQueue (const KernelMessage& inMessage);
    bool PostRecordOrQueue (int inProg, int inLevel, int inType, int inInstance, const void* inBytes, int inCount, bool inCopyOnly);
    void QueueCallback (std::function<void()> inCallback);
    void FlushOutbox();
    bool PostShortCommand (int inSubCode, int inA2, int inA3);

    // inRecords false: everything but the stored records.
    void StoreInImage (int inId, float inValue, bool inUpdateDisplay, bool inProjectValue, bool inRecords = true);
    // A program's record or connection the target names, to inTarget's raw
    // value (a default program is left alone); under the project lock.
    void StoreProgramTarget (const EngineTarget& inTarget, VekProjectPreset& ioProject);
    // The connection of the key in the instrument's edited program, for an edit and its post.
    bool EditConnection (int inInstrument, uint32_t inKey, const std::function<bool (ConnectionManager&, int)>& inEdit);
    bool PostRecordOfBlock (VekProgramPreset& ioProgram, int inInstrument, int inBlock);
    // The sequencer records (its steps are the session's own).
    bool IsRecordingSession();
    // The project's stored record of a block, loaded into its live record and posted.
    bool PostProjectRecordOfBlock (int inBlock);
    void MirrorEffectParameters (int inTrack, int inSlot, int inKind, const uint8_t* inRecord);
    bool SendInstrument (int inInstrument);
    bool SendNextInstrument();
    void SendWholeProject();
    void ReapplyTrackParameters (int inTrack);
    void StartStep (int inStep);
    void FinishHandOver (int inStep);

    Collaborators mCollaborators;
    ParameterMirror mMirror;
    // Ids the funnel changed since the message thread last looked: 1 a
    // change, 2 one a restore made (its records came with the state).
    static constexpr uint8_t kFunnelMark_CHANGED = 1, kFunnelMark_RESTORED = 2;
    std::unique_ptr<std::atomic<uint8_t>[]> mFunnelMarks;
    std::atomic<bool> mFunnelPending { false };
    std::atomic<int> mFunnelHolds { 0 };
    std::atomic<bool> mFunnelApplying { false };
    bool mFunnelWatched = false; // the resume waker is set
    IdleBackoff mFunnelBackoff { std::chrono::milliseconds (kFunnelPollMs), std::chrono::milliseconds (kFunnelIdlePollCapMs) };
    static void ResumeFunnelPoll (void* inManager);

    ZuGuiInterface* mEditor = nullptr;
    std::deque<OutboxEntry> mOutbox;

    // Hand-over state.
    std::array<bool, 16> mTrackAcknowledged {};
    std::vector<int> mHandedSlots; // the slots (0-15) the running hand-over sent
    bool mAllTracksIdle = true; // the processor starts with every track running
    int mPendingStep = 0;
    struct PendingRequest
    {
        int kind = -1, item = -1, source = -1, destination = -1, programKind = 0;
        // A default program already in the stored image: the deferred step
        // only hands it over (edits made meanwhile stay).
        bool imageLoaded = false;
    } mRequest;
    int mBusy = 0;
    bool mSaveQuestionOpen = false;
    std::function<void (int)> mOnHandOverFinished;
    std::function<void()> mAfterHandOver; // once: the step a new project waits with
    int mIdleWaitTarget = -1;
    void FinishWaitUntilIdle();
    void ResetSessionStates();
    void RefreshEditorTrack (int inTrack);

    std::unique_ptr<VekPresetLoader> mLoader;
    uint64_t mLoaderSerial = 0;
    std::function<void (VekPresetLoader&)> mOnLoaderFinished;
    std::deque<int> mQueuedReloads;
    void RunQueuedReloads();
    struct SampleLoadReports;
    std::unique_ptr<SampleLoadReports> mSampleLoadReports;
    void SetSampleLoadTarget (VekPresetLoader* inLoader);
    bool StartPatternLoad (CorvanePreset* inSource, int inSourceBank, int inDestinationBank, int inSourcePattern,
                           int inDestinationPattern);

    // The worker a hand-over reports its progress to: the one whose load
    // armed it. A newer load that stopped that worker gets none of it.
    uint64_t mHandOverSerial = 0;
    VekPresetLoader* HandOverLoader() const;
    void ArmRequest (const PendingRequest& inRequest);
    // The step a worker's job left for the message thread, until it runs
    // (posted) or the worker is stopped (then StopLoader runs it, so a load
    // that changed the project still reaches the engine and ends).
    juce::CriticalSection mAfterJobLock;
    uint64_t mAfterJobSerial = 0;
    std::function<void()> mAfterJobStep;
    std::function<void()> TakeAfterJobStep (uint64_t inSerial);
    bool mClosing = false; // the layer is going: a stopped worker's results are dropped
    // A load that could not read its source: the user is told which and why
    // (message thread); the project plays on as it was.
    void ReportLoadFailure (const juce::String& inWhat, const CorvanePreset& inSource);

    int mPadNoteOffTrack = -1;
    int mPreviewReleaseTrack = -1;
    // Runs on the message thread once the worker's job is done (a load hands
    // the engine its programs from there).
    void AfterJob (std::function<void()> inStep);
    bool StartPatternsLoad (CorvanePreset* inSource);
    int mPadNoteOffVelocity = 0;

    std::atomic<bool> mPresetChangePending { false };
    juce::String mSampleFolder;
    // What a layer held before an in-patch preview replaced it.
    struct PendingSample
    {
        bool pending = false;
        juce::String path;
    };
    std::array<PendingSample, 16 * kSampleLayers> mPendingSamples;
    int CurrentTrack();
    // The sample-tree commands' road: the program's tree before an edit,
    // then the edit handed to the engine and kept as one undo step.
    struct SampleTreeState;
    class SampleTreeAction;
    std::unique_ptr<SampleTreeState> CaptureSampleTree (int inInstrument);
    bool CommitSampleTree (int inInstrument, std::unique_ptr<SampleTreeState> inBefore, const juce::String& inDescription);
    void RestoreSampleTree (int inInstrument, const SampleTreeState& inState);
    void HandSampleTreeToEngine (int inInstrument, const std::vector<int>& inBlocks, const std::vector<int>& inRetiredObjects);
    bool CanEditSampleTree (int inInstrument) const;
    void EmptyZoneAndItsSamples (int inInstrument, int inZoneBlock);
    // RemoveSample, the list closing up behind the slot with inCloseUp.
    bool TakeSampleOutOfZone (int inInstrument, int inZoneBlock, int inSampleBlock, int inSlot, bool inRenormalise, bool inCloseUp);
    void RemoveSampleItem (int inInstrument, const SampleInstrumentItem& inItem);
    std::shared_ptr<juce::AudioFormatManager> mAudioFormats;
    // The wheel handler reaches the layer through this (its parameter
    // writes go as GUI changes that notify the views).
    class WheelHost;
    std::unique_ptr<WheelHost> mWheelHost;
    std::unique_ptr<VekWheelHandler> mWheelHandler;
    std::unique_ptr<WheelBrowserWindow> mBrowserWindow;
    std::unique_ptr<VekInstrumentEditorWindow> mModuleGraphEditor, mSampleInstrumentEditor;
    std::unique_ptr<AudioExportJob> mAudioExporter;
    mutable juce::CriticalSection mStatusLock;
    juce::String mLastStatusText;
    juce::ListenerList<ParameterChangeListener> mParameterListeners;
    std::vector<int> mValuesWithoutStep; // see TakeNoValueStepFor
    std::shared_ptr<VekUIEventManager*> mAlive; // async hand-offs check it before they run
};

} // namespace CORVANE_ZELKO_NUVO

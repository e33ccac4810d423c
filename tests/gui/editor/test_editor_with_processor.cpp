// The headless editor on a real processor and kernel: a view's edit reaches
// the mirror, the stored image and the kernel, which applies it at its next
// block; what the kernel reports comes back to the views; graph edits and a
// reload reach the running program and the stored program alike.

#include "../../plugin/plugin_test_support.h"
#include "editor_test_support.h"
#include "../../core/audio_file_fixture.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "core/curve_map.h"
#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_preset_loader.h"
#include "gui/editor/vek_sample_preview_host.h"
#include "gui/editor/vek_undo_actions.h"
#include "platform/dialogs/scripted_dialog_service.h"
#include "kernel/parameter_display.h"
#include "engine/program/program_base.h"
#include "services/kernel_undo_actions.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "services/vek_parameter_handler.h"
#include "kernel/vek_software_kernel.h"
#include "plugin/vek_editor_services.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/program_section.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "engine/program/sample_slot_bank.h"
#include "services/sample_copy_question.h"
#include "store/corvane_find_folder.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <sys/stat.h>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Keeps each notification in arrival order instead of just the latest, so a test can check the
// first value a view heard and the last one separately. Tests register it by address and take it
// off again before it leaves scope.
struct ValueLog : ZuParameterListener
{
    std::vector<std::pair<int, float>> heard;
    void ParameterChanged (int inId, float inValue) override { heard.emplace_back (inId, inValue); }
};

// The value callback appends and the gesture callback is left empty; JUCE declares both pure
// virtual, so the empty one has to be there for the type to be usable.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    void parameterValueChanged (int, float inValue) override { values.push_back (inValue); }
    void parameterGestureChanged (int, bool) override {}
};

// The test thread plays two parts here: it is the host that calls processBlock and also the
// message thread that dispatches posted work. Nothing advances between two statements of a test
// unless Render or Run is called, which is what lets tests check the state right after an edit and
// before the kernel has seen it.
struct EditorOnProcessor : ::testing::Test
{
    // The processor is prepared before the editor is attached, and the closing Run gives the
    // start-up values time to travel. At one dispatcher poll every 20 ms, 60 ms leaves room for
    // about three polls, so tests begin after that first traffic.
    EditorOnProcessor()
    {
        processor->prepareToPlay (44100.0, 64);
        services = std::make_unique<VekEditorServices> (*processor);
        editor = std::make_unique<VekEditorCore> (*services, &bubbles, *processor->GetUIEventManager(),
                                                  processor->GetChunkManager(), processor->GetFilterManager (0));
        processor->GetKernel()->SetEditorOpen (true);
        // The dispatcher is handed a plain pointer, so from here on the editor must stay alive
        // until the destructor passes nullptr.
        processor->GetKernelEventDispatcher()->SetGuiInterface (editor.get());
        Run (60);
    }
    // The order matters: the dispatcher is detached first and the editor is destroyed second. The
    // other way round, the dispatcher would still hold the address of a deleted editor.
    ~EditorOnProcessor() override
    {
        processor->GetKernelEventDispatcher()->SetGuiInterface (nullptr);
        editor.reset();
    }

    // Renders blocks of 64 frames, about 1.45 ms of audio each at 44100 Hz, with no MIDI. The
    // shared buffer is not cleared here; a caller that measures levels clears it before each
    // block, as PeakOver does.
    void Render (int inBlocks = 1)
    {
        for (int i = 0; i < inBlocks; ++i)
        {
            juce::MidiBuffer none;
            processor->processBlock (buffer, none);
        }
    }
    // Renders and runs the message loop for a while (the dispatcher thread
    // polls every 20 ms).
    void Run (int inMs)
    {
        // The elapsed time is taken as an unsigned difference, which stays right even if the
        // 32-bit millisecond counter wraps during the wait.
        const auto start = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inMs))
        {
            Render();
            PumpMessages();
            // The pause yields the processor to the dispatcher thread. Without it this loop would
            // render far more blocks between two of the dispatcher's polls.
            juce::Thread::sleep (1);
        }
    }
    // Runs as above (at least once) until the condition holds: how long the
    // engine takes depends on the build's pace. Returns the condition.
    bool RunUntil (const std::function<bool()>& inCondition, int inBoundMs = 20000)
    {
        // The condition is first tested after one Run, and the time limit is looked at between
        // turns, so a slow condition can overrun it.
        const auto start = juce::Time::getMillisecondCounter();
        do
            Run (2);
        while (! inCondition() && juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (inBoundMs));
        // The condition is evaluated again for the return value. One that renders, such as those
        // calling HitPeak, therefore hits its pad once more on the way out, and the answer
        // returned is that of the last hit.
        return inCondition();
    }

    VekUIEventManager& Commands() { return *processor->GetUIEventManager(); }
    VekProgramSection& Programs() { return *processor->GetProgramSection(); }

    // Declared before the services and the editor, which are built from it. Members are destroyed
    // in reverse order, so the processor outlives both.
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, 64 };
    std::unique_ptr<VekEditorServices> services;
    FakeBubbles bubbles;
    std::unique_ptr<VekEditorCore> editor;
};

// The stored word each record target of an id would hold.
// The stored words of the id's record targets, and what the value makes of them.
std::vector<std::pair<int, int>> ImageWords (VekAudioProcessor& ioProcessor, int inId, float inValue)
{
    // ResolveTargetsOnly turns the id and value into up to kEngineTargetCount engine targets, each
    // with the raw word it wants at its place. The function then reads what is stored at those
    // places, so each pair it returns is the word found and the word wanted.
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = -1;
    float shown = 0.0f;
    ParameterUnitCode unit = 0;
    ioProcessor.GetParameterDisplay()->ResolveTargetsOnly (inId, inValue, targets, displayIndex, shown, unit);
    std::vector<std::pair<int, int>> words;
    for (const EngineTarget& target : targets)
    {
        // Slots of the array that hold no usable target are passed over, and so are targets of
        // other kinds, which have no stored word to compare.
        if (! IsEngineTargetUsable (target) || target.mKind != kEngineTargetKind_RECORD)
            continue;
        int16_t word = 0;
        // Program 0 stands for the project's own records, reached through the chunk manager; other
        // numbers name a stored program in the program section.
        if (target.mProgram == 0)
            word = static_cast<int16_t> (ioProcessor.GetChunkManager()->GetProject().GetRecords().GetProjectBlockWord (target.mBlock, target.mIndex));
        else
            ioProcessor.GetProgramSection()->GetProgram (target.mProgram)->GetStoredWord (target.mBlock, target.mIndex, &word);
        // The wanted raw value is narrowed to 16 signed bits like the stored word. A raw 40000,
        // for example, is compared as -25536, which is how the same bits read back from the image.
        words.emplace_back (word, static_cast<int16_t> (target.mRaw));
    }
    return words;
}
// The quiet form of the check, meant for polling inside RunUntil: it returns false instead of
// recording a failure. The test for an empty list is needed because all_of is true for an empty
// range, so an id without record targets would otherwise count as stored.
bool ImageHolds (VekAudioProcessor& ioProcessor, int inId, float inValue)
{
    const auto words = ImageWords (ioProcessor, inId, inValue);
    return ! words.empty() && std::all_of (words.begin(), words.end(), [] (const auto& w) { return w.first == w.second; });
}

// The reporting form of ImageHolds: it names the id and the target that differ. An ASSERT in a
// helper like this leaves the helper, not the test that called it, so the caller goes on after a
// failure.
void ExpectImageHolds (VekAudioProcessor& ioProcessor, int inId, float inValue)
{
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = -1;
    float shown = 0.0f;
    ParameterUnitCode unit = 0;
    ioProcessor.GetParameterDisplay()->ResolveTargetsOnly (inId, inValue, targets, displayIndex, shown, unit);
    // Counts the record targets compared, so that an id which resolves to none fails at the end
    // instead of passing without a single comparison.
    int checked = 0;
    for (const EngineTarget& target : targets)
    {
        if (! IsEngineTargetUsable (target) || target.mKind != kEngineTargetKind_RECORD)
            continue;
        int stored = 0;
        if (target.mProgram == 0)
            stored = ioProcessor.GetChunkManager()->GetProject().GetRecords().GetProjectBlockWord (target.mBlock, target.mIndex);
        else
        {
            int16_t word = 0;
            ASSERT_TRUE (ioProcessor.GetProgramSection()->GetProgram (target.mProgram)->GetStoredWord (target.mBlock, target.mIndex, &word));
            stored = word;
        }
        EXPECT_EQ (stored, static_cast<int16_t> (target.mRaw)) << "id " << inId << " target " << checked;
        ++checked;
    }
    EXPECT_GT (checked, 0) << "id " << inId << " has a record target";
}

TEST_F (EditorOnProcessor, AViewsEditReachesMirrorImageAndKernelAndComesBackToTheViews)
{
    // Strip levels start at id 39 for the first instrument, so the third has id 41.
    constexpr int kStrip = 39 + 2; // instrument 3's strip level: a host parameter with a record target
    ValueLog view;
    editor->AddParameterListener (kStrip, &view);
    HostLog host;
    processor->getParameters()[kStrip]->addListener (&host);

    // The first argument is 2 for an edit that stands by itself; a drag uses 0 at its press and 1
    // at its release.
    editor->SetParameter (2, kStrip, 0.42f, true);
    EXPECT_FLOAT_EQ (editor->GetParameter (kStrip), 0.42f) << "the mirror at once";
    ExpectImageHolds (*processor, kStrip, 0.42f);
    // Neither a block nor the message loop has run since the edit. An entry in either log at this
    // point would mean that the view was called from inside SetParameter, or that the host was
    // told before the kernel applied the value.
    EXPECT_TRUE (view.heard.empty()) << "the view hears it on a later turn of the loop";
    EXPECT_TRUE (host.values.empty()) << "nothing applied before the kernel's block";

    // The wait covers both listeners, since view and host may hear the value on different turns.
    // Its result is dropped on purpose: the assertions that follow tell which of the two is
    // missing.
    RunUntil ([&] { return ! view.heard.empty() && ! host.values.empty() && host.values.back() == 0.42f; });
    ASSERT_FALSE (view.heard.empty());
    EXPECT_EQ (view.heard.front(), std::make_pair (kStrip, 0.42f));
    ASSERT_FALSE (host.values.empty()) << "the kernel applied it and told the host";
    EXPECT_FLOAT_EQ (host.values.back(), 0.42f);
    EXPECT_FLOAT_EQ (processor->GetChunkManager()->GetParameterHandler()->GetParameterValue (kStrip), 0.42f)
        << "the project's stored value";

    // A change from the host side: the kernel applies it, the views and the image follow.
    view.heard.clear();
    // The log was emptied just before, so the last entry now has to come from the host's change
    // and not from the earlier 0.42.
    processor->SetHostParameter (kStrip, 0.61f);
    RunUntil ([&] { return ! view.heard.empty() && view.heard.back().second == 0.61f && ImageHolds (*processor, kStrip, 0.61f); });
    ASSERT_FALSE (view.heard.empty()) << "the echo returns to the views";
    EXPECT_FLOAT_EQ (view.heard.back().second, 0.61f);
    ExpectImageHolds (*processor, kStrip, 0.61f);

    // Both logs are locals, while the parameter and the editor live on in the fixture. They have
    // to be taken off before the test returns, or the next change would call into a dead object.
    processor->getParameters()[kStrip]->removeListener (&host);
    editor->RemoveParameterListener (kStrip, &view);
}

// A project's values arrive in one block, more notices and edit reports than
// a block can stage: every view and the host still end on each value.
TEST_F (EditorOnProcessor, AllOfABurstLargerThanABlockReachesTheViewsAndTheHost)
{
    // A map of last values suits this test better than a log: intermediate notices may be merged
    // or repeated, and what counts is the value each listener ends on.
    struct LastValues : ZuParameterListener
    {
        std::map<int, float> last;
        void ParameterChanged (int inId, float inValue) override { last[inId] = inValue; }
    } views;
    struct HostLast : juce::AudioProcessorParameter::Listener
    {
        std::map<int, float> last;
        void parameterValueChanged (int inIndex, float inValue) override { last[inIndex] = inValue; }
        void parameterGestureChanged (int, bool) override {}
    } host;
    // The ranges are inclusive and add up to 98 + 96 + 482 + 48 + 36 + 600 = 1360 ids, so the two
    // passes make 2720 changes for two rendered blocks.
    std::vector<int> ids;
    // Host parameters and others the GUI alone hears.
    for (const auto& range : { std::make_pair (7, 104), std::make_pair (143, 238), std::make_pair (287, 768),
                               std::make_pair (770, 817), std::make_pair (834, 869), std::make_pair (1000, 1599) })
        for (int id = range.first; id <= range.second; ++id)
            ids.push_back (id);
    for (const int id : ids)
    {
        // One listener object serves every id, since the callback carries the id. The host's
        // listener goes on ids below kNumHostParameters, because the processor's parameter list is
        // indexed by host id.
        editor->AddParameterListener (id, &views);
        if (id < kNumHostParameters)
            processor->getParameters()[id]->addListener (&host);
    }

    // The changes ask for the GUI and the host to be told and for an undo record, so each one puts
    // load on all three kinds of report.
    ParameterSourceFlags flags;
    flags.notifyGui = flags.notifyHost = flags.undoable = true;
    // Two passes in two blocks, the second inside the first's 20 ms.
    for (const float base : { 0.125f, 0.25f })
    {
        // Neighbouring ids get different values, so a notice delivered under the wrong id shows
        // up. Id 7 has 7 % 5 = 2 and gets 0.25 in the first pass and 0.375 in the second. The
        // values are multiples of 1/16, which a float holds exactly, so the comparisons with ==
        // below are sound.
        for (const int id : ids)
            processor->SetParameterFromSource (id, base + static_cast<float> (id % 5) * 0.0625f, flags);
        // A single block follows each pass, so the second wave arrives while reports of the first
        // may still be waiting.
        Render();
    }
    // Compares the listeners with the mirror's present value, not with the expected number. It
    // therefore says when everyone agrees; whether they agree on the second pass's value is
    // checked in the loop after the wait.
    const auto allTold = [&] {
        for (const int id : ids)
        {
            const float value = Commands().GetParameter (id);
            const auto view = views.last.find (id), told = host.last.find (id);
            if (view == views.last.end() || view->second != value
                || (id < kNumHostParameters && (told == host.last.end() || told->second != value)))
                return false;
        }
        return true;
    };
    RunUntil (allTold, 5000);
    // Each id that is out of date is counted, but the first three alone are printed, since a
    // general failure would otherwise write over a thousand messages.
    int stale = 0;
    for (const int id : ids)
    {
        const float value = 0.25f + static_cast<float> (id % 5) * 0.0625f;
        EXPECT_FLOAT_EQ (Commands().GetParameter (id), value) << id;
        const bool viewOk = views.last.count (id) != 0 && views.last[id] == value;
        const bool hostOk = id >= kNumHostParameters || (host.last.count (id) != 0 && host.last[id] == value);
        if ((! viewOk || ! hostOk) && stale++ < 3)
            ADD_FAILURE() << "id " << id << " view " << (viewOk ? "ok" : "stale") << " host " << (hostOk ? "ok" : "stale");
    }
    EXPECT_EQ (stale, 0) << "of " << ids.size();

    for (const int id : ids)
    {
        // The listeners are removed in the same pairing as they were added; both are locals of
        // this test.
        editor->RemoveParameterListener (id, &views);
        if (id < kNumHostParameters)
            processor->getParameters()[id]->removeListener (&host);
    }
}

// Two numberings meet here. ReloadInstrumentSlot and the kernel count tracks from 0, while the
// graph commands and the stored programs count instruments from 1, so slot 1, kernel program 1 and
// stored program 2 are the same instrument.
TEST_F (EditorOnProcessor, GraphEditsReachTheRunningProgramAndTheStoredOneAfterAReload)
{
    // Instrument 2 plays its stored program once the hand-over ran.
    ASSERT_TRUE (Commands().ReloadInstrumentSlot (1));
    // The reload has to be over before the graph is edited. An edit sent in the middle of the
    // hand-over could meet a program that is about to be replaced.
    ASSERT_TRUE (RunUntil ([&] { return ! Commands().IsBusy(); })) << "the kernel answered the reload and took the program";
    ASSERT_TRUE (RunUntil ([&] { return processor->GetKernel()->IsTrackRunning (1); }));

    const int oscillator = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_OSCILLATOR, 1);
    const int filter = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_FILTER, 1);
    ASSERT_TRUE (Commands().AddModuleNode (2, oscillator, 0, 5, 5));
    ASSERT_TRUE (Commands().AddModuleNode (2, filter, 0, 6, 6));
    // AddConnection returns the index of the new connection, or a negative number if it was
    // refused. The test goes on with the key instead, because the key finds the same connection in
    // the running program and in the stored one.
    const int index = Commands().AddConnection (2, oscillator, 0, filter, 1);
    ASSERT_GE (index, 0);
    const uint32_t key = Connection::MakeKey (oscillator, 0, 0, filter, 1);
    ASSERT_TRUE (Commands().SetConnectionAmount (2, key, 9000));
    ASSERT_TRUE (Commands().SetConnectionPolarity (2, key, 1));
    // Amount and polarity are sent as separate edits, so the wait asks for both. Finding the
    // connection alone would let the checks run between the two. The kernel's program is looked up
    // afresh on each turn and may be null.
    RunUntil ([&] {
        const Program* program = processor->GetKernel()->GetProgram (1);
        const Connection* c = program != nullptr ? program->GetConnectionManager().FindByKey (key) : nullptr;
        return c != nullptr && c->GetAmount() == 9000 && c->GetPolarity() == 1;
    });

    Program* running = processor->GetKernel()->GetProgram (1);
    ASSERT_NE (running, nullptr);
    const Connection* live = running->GetConnectionManager().FindByKey (key);
    ASSERT_NE (live, nullptr) << "the running program has the connection";
    EXPECT_EQ (live->GetAmount(), 9000);
    EXPECT_EQ (live->GetPolarity(), 1);
    const Connection* stored = Programs().GetProgram (2)->GetConnectionManager().FindByKey (key);
    ASSERT_NE (stored, nullptr) << "and so has the stored one";
    EXPECT_EQ (stored->GetAmount(), 9000);
    EXPECT_EQ (stored->GetPolarity(), 1);

    // The removal names the two ends instead of the key, and both copies of the program have to
    // lose the connection, the running one after the kernel has handled the edit.
    ASSERT_TRUE (Commands().RemoveConnection (2, oscillator, 0, filter, 1));
    RunUntil ([&] { return running->GetConnectionManager().FindByKey (key) == nullptr; });
    EXPECT_EQ (running->GetConnectionManager().FindByKey (key), nullptr);
    EXPECT_EQ (Programs().GetProgram (2)->GetConnectionManager().FindByKey (key), nullptr);
}

TEST_F (EditorOnProcessor, AProjectLoadReloadsSendsAndReappliesTheLiveValues)
{
    // A value the project holds: it must be live again after the reload.
    constexpr int kStrip = 39 + 5;
    editor->SetParameterInternal (kStrip, 0.33f, false, true, false, false);
    // The load re-applies what the project holds, so the value must have reached the project
    // before the load begins. Starting earlier would test a value that was never stored.
    RunUntil ([&] { return processor->GetChunkManager()->GetParameterHandler()->GetParameterValue (kStrip) == 0.33f; });
    ASSERT_TRUE (Commands().BeginProjectLoad());
    ASSERT_TRUE (RunUntil ([&] { return ! Commands().IsBusy(); })) << "every track acknowledged, every program went over";
    // The last "loaded" is on the ring; the kernel settles the track within a few blocks.
    RunUntil ([&] { return processor->GetKernel()->IsTrackRunning (15); });
    // The wait above looks at the last track alone, so each of the 16 tracks is checked by itself
    // here.
    for (int t = 0; t < 16; ++t)
        EXPECT_TRUE (processor->GetKernel()->IsTrackRunning (t)) << "track " << t;
    EXPECT_FLOAT_EQ (editor->GetParameter (kStrip), 0.33f);
}

TEST_F (EditorOnProcessor, AViewsEditIsOneUndoStepThatAnnouncesItself)
{
    constexpr int kStrip = 39 + 4;
    const float before = editor->GetParameter (kStrip);
    juce::UndoManager& undo = processor->GetUndoManager();
    // With the history emptied, canUndo can turn true again only when a new step arrives, which
    // makes it a usable signal that the edit has settled.
    undo.clearUndoHistory();
    // The two edits lie about 50 ms apart, well inside the 500 ms settling time, so they have to
    // merge. That is why the undo below is expected to go back to the value before both of them
    // and not to 0.25, and the redo to go to 0.3.
    editor->SetParameter (2, kStrip, 0.25f, true);
    Run (50);
    editor->SetParameter (2, kStrip, 0.3f, true);
    // The edit settles 500 ms after its last change and becomes one step.
    ASSERT_TRUE (RunUntil ([&] { return undo.canUndo(); }));

    ASSERT_TRUE (undo.undo());
    RunUntil ([&] { return editor->GetParameter (kStrip) == before; });
    EXPECT_FLOAT_EQ (editor->GetParameter (kStrip), before) << "the kernel took the old value back";
    EXPECT_EQ (Commands().GetLastStatusText(), "Undo Change\n" + processor->GetParameterName (kStrip));
    ASSERT_TRUE (undo.redo());
    RunUntil ([&] { return editor->GetParameter (kStrip) == 0.3f; });
    EXPECT_FLOAT_EQ (editor->GetParameter (kStrip), 0.3f);
    EXPECT_EQ (Commands().GetLastStatusText(), "Redo Change\n" + processor->GetParameterName (kStrip));
}

// Reads a whole bank inside each rendered block: every sampled byte must come
// from one store, the one before the undo or the one after it.
// The host's audio thread: renders block after block until stopped, inside
// the processor's callback lock as JUCE's wrappers do (a suspend waits for
// the block under way).
struct HostAudioThread
{
    // The thread starts in the initialiser list and begins to render at once, so whatever it uses,
    // such as a block probe, has to be set up before an object of this type is made.
    explicit HostAudioThread (VekAudioProcessor& ioProcessor)
        : thread ([this, &ioProcessor] {
              juce::AudioBuffer<float> block (34, 64);
              while (rendering.load())
              {
                  juce::MidiBuffer none;
                  // The lock is taken anew for each block and let go between blocks. That gap is
                  // where a suspend on another thread can get in.
                  const juce::ScopedLock lock (ioProcessor.getCallbackLock());
                  ioProcessor.processBlock (block, none);
              }
          })
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so the destructor stops it
    // too. Stop may be called twice: the second call finds nothing to join.
    ~HostAudioThread() { Stop(); }
    void Stop()
    {
        rendering = false;
        if (thread.joinable())
            thread.join();
    }

    // Declared before the thread on purpose. Members are initialised in order of declaration, so
    // the flag is already true when the thread's loop first reads it.
    std::atomic<bool> rendering { true };
    std::thread thread;
};

// Runs on the audio thread inside the processor's block, while the test thread reads the counters;
// hence the atomics. The test fills the bank with one repeated byte, so a single differing byte is
// proof of a mixture.
struct BankReader
{
    const uint8_t* bank = nullptr;
    std::atomic<int> blocks { 0 };
    std::atomic<int> mixed { 0 };

    // A static function with a void pointer fits the callback that SetBlockProbe takes; the
    // pointer is the reader itself.
    static void Probe (void* inSelf)
    {
        auto& self = *static_cast<BankReader*> (inSelf);
        const uint8_t first = self.bank[0];
        // Samples one byte in 509 to keep the probe short: offsets 0, 509, 1018 and so on. The
        // step is odd, so the samples do not keep falling on the same place inside power-of-two
        // sized records.
        for (std::size_t offset = 0; offset < kRecallBankSize; offset += 509)
            if (self.bank[offset] != first)
            {
                self.mixed.fetch_add (1);
                // One difference is enough, and leaving here makes the counter a number of blocks,
                // not of bytes.
                break;
            }
        // Counted last, so when the test sees the number grow, the check of that block, including
        // any mark in mixed, has been made.
        self.blocks.fetch_add (1);
    }
};

TEST_F (EditorOnProcessor, UndoAndRedoOfABankLoadNeverShowARenderingBlockAMixedStore)
{
    PatternStore& store = *processor->GetPatternStore();
    // The banks lie one after another from the start of the store, so bank 2 begins two bank sizes
    // in.
    auto* bank = reinterpret_cast<uint8_t*> (&store) + 2 * kRecallBankSize;
    std::memset (bank, 0xA0, kRecallBankSize);
    std::vector<uint8_t> before (reinterpret_cast<uint8_t*> (&store), reinterpret_cast<uint8_t*> (&store) + kPatternStoreSize);

    juce::UndoManager& undo = processor->GetUndoManager();
    undo.beginNewTransaction ("Load Bank");
    // The snapshot is made while the bank still holds 0xA0, and the 0xB1 bytes are written
    // afterwards. The redo can bring those back only if the undo keeps the store as it finds it.
    // JUCE's UndoManager takes ownership of the action, hence the release.
    undo.perform (VekMemoryBlockAction::CreateSnapshot (Commands(), store, "Load Bank").release());
    std::memset (bank, 0xB1, kRecallBankSize); // what the load wrote
    std::vector<uint8_t> after (reinterpret_cast<uint8_t*> (&store), reinterpret_cast<uint8_t*> (&store) + kPatternStoreSize);

    BankReader reader;
    reader.bank = bank;
    processor->SetBlockProbe (&BankReader::Probe, &reader);
    // Made after the probe is installed and after the test's own writes to the bank, so neither
    // overlaps a block. Being declared after the reader, it is also destroyed first, which joins
    // the thread before the reader goes away on an early return.
    HostAudioThread audio (*processor);
    // Waits for real blocks, so that the first undo meets a thread that is already rendering.
    while (reader.blocks.load() < 5)
        std::this_thread::yield();

    // Four rounds give eight swaps of the whole store under a running thread. The comparisons
    // happen while blocks are still being rendered, so they also require that rendering leaves the
    // store's bytes alone.
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (std::memcmp (before.data(), &store, kPatternStoreSize), 0) << "undo puts back the store byte for byte";
        ASSERT_TRUE (undo.redo());
        EXPECT_EQ (std::memcmp (after.data(), &store, kPatternStoreSize), 0) << "redo brings the load back byte for byte";
    }
    // Five more blocks after the last redo make sure that its result has been seen by the probe as
    // well.
    const int seen = reader.blocks.load();
    while (reader.blocks.load() < seen + 5)
        std::this_thread::yield();
    // The thread is joined before the probe is taken away, so no block can be inside the probe
    // when the pointer changes.
    audio.Stop();
    processor->SetBlockProbe (nullptr, nullptr);

    EXPECT_EQ (reader.mixed.load(), 0) << "a block read part of one store and part of the other";
}

// The source project's bank 1 holds its own velocity in every track's
// first step (1-120); the current project's bank 2 holds 125 there.
uint8_t SourceVelocity (int inPattern, int inTrack) { return static_cast<uint8_t> (1 + (inPattern * 16 + inTrack) % 120); }

// Reads bank 2's first steps inside each rendered block: a block must find
// all of them as they were or all of them loaded.
struct LoadedBankReader
{
    // Reads through the store it is pointed at and owns nothing; the test sets this before it
    // installs the probe.
    const PatternStore* store = nullptr;
    std::atomic<int> blocks { 0 };
    std::atomic<int> mixed { 0 };

    static void Probe (void* inSelf)
    {
        auto& self = *static_cast<LoadedBankReader*> (inSelf);
        bool old = false, loaded = false;
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            for (int track = 0; track < kPatternTrackCount; ++track)
            {
                const int velocity = GetStepVelocity (*self.store, 2, pattern, 0, track);
                // Loaded velocities lie between 1 and 120 and the old ones are 125, so no value
                // can count as both. Pattern 4, track 5 loads as 1 + 69 = 70. Pattern 7, track 8
                // wraps round to 1 + 120 % 120 = 1, still apart from 125.
                old = old || velocity == 125;
                loaded = loaded || velocity == SourceVelocity (pattern, track);
            }
        if (old && loaded)
            self.mixed.fetch_add (1);
        self.blocks.fetch_add (1);
    }
};

struct PatternLoadOnProcessor : EditorOnProcessor
{
    // The order is what makes the two projects differ. Bank 1's velocities and the single 77 in
    // bank 0 are written before the copy is saved and so belong to the source. The 125s in bank 2
    // come after it and exist in the current project alone.
    PatternLoadOnProcessor()
    {
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            for (int track = 0; track < kPatternTrackCount; ++track)
                SetStepVelocity (Store(), 1, pattern, 0, track, SourceVelocity (pattern, track));
        SetStepVelocity (Store(), 0, 3, 5, 2, 77);
        source = processor->GetFilterManager (0)->SaveCurrentProjectAsCopy ("Source");
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            for (int track = 0; track < kPatternTrackCount; ++track)
                SetStepVelocity (Store(), 2, pattern, 0, track, 125);
    }
    PatternStore& Store() { return *processor->GetPatternStore(); }
    // Returns a copy of the whole store, so a later load or undo cannot change what a test
    // compares with.
    std::vector<uint8_t> Bytes() { return { Base(), Base() + kPatternStoreSize }; }
    uint8_t* Base() { return reinterpret_cast<uint8_t*> (&Store()); }
    // Runs the message loop until the worker has ended and, when named, its
    // undo step has come (a later turn of the loop).
    void WaitForTheLoader (const juce::String& inUndoStep = {})
    {
        // Dispatches messages but renders nothing. The bank test has its own audio thread running,
        // and a processBlock call from here would put two threads into the processor. Without a
        // step name the wait ends with the worker; with one it also needs the undo description to
        // match.
        const auto start = juce::Time::getMillisecondCounter();
        while (((Commands().GetLoader() != nullptr && Commands().GetLoader()->isThreadRunning())
                || (inUndoStep.isNotEmpty() && processor->GetUndoManager().getUndoDescription() != inUndoStep))
               && juce::Time::getMillisecondCounter() - start < 20000)
        {
            PumpMessages();
            juce::Thread::sleep (1);
        }
        // A last short pause and turn of the loop pick up what the worker posted just as it ended.
        juce::Thread::sleep (5);
        PumpMessages();
    }
    // Compares the bytes from inFrom up to but not including inTo, so ranges that share a limit
    // neither overlap nor leave a gap.
    bool SameRange (const std::vector<uint8_t>& inBytes, std::size_t inFrom, std::size_t inTo)
    {
        return std::memcmp (inBytes.data() + inFrom, Base() + inFrom, inTo - inFrom) == 0;
    }

    // Points at a preset this fixture does not delete. It stays null if the copy could not be
    // saved, which is why each test asserts it first.
    CorvanePreset* source = nullptr;
};

TEST_F (PatternLoadOnProcessor, ABankLoadReachesARenderingEngineWholeAndIsOneUndoStep)
{
    ASSERT_NE (source, nullptr);
    const std::vector<uint8_t> before = Bytes();
    LoadedBankReader reader;
    reader.store = &Store();
    processor->SetBlockProbe (&LoadedBankReader::Probe, &reader);
    HostAudioThread audio (*processor);
    while (reader.blocks.load() < 5)
        std::this_thread::yield();

    // Source bank 1 goes into bank 2 of the current project while the other thread renders. Load,
    // undo and redo each change the bank under the same probe, so one counter judges all three.
    ASSERT_TRUE (Commands().LoadBank (source, 1, 2));
    WaitForTheLoader ("Load Bank");
    const std::vector<uint8_t> after = Bytes();
    juce::UndoManager& undo = processor->GetUndoManager();
    EXPECT_EQ (undo.getUndoDescription(), "Load Bank");
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (SameRange (before, 0, kPatternStoreSize)) << "the undo puts the store back byte for byte";
    ASSERT_TRUE (undo.redo());
    EXPECT_TRUE (SameRange (after, 0, kPatternStoreSize));

    const int seen = reader.blocks.load();
    while (reader.blocks.load() < seen + 5)
        std::this_thread::yield();
    audio.Stop();
    processor->SetBlockProbe (nullptr, nullptr);
    EXPECT_EQ (reader.mixed.load(), 0) << "a block read a bank half loaded";

    // The redo was the last step, so the store is in its loaded state and bank 2 has to match the
    // source in every pattern and track.
    for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        for (int track = 0; track < kPatternTrackCount; ++track)
            ASSERT_EQ (GetStepVelocity (Store(), 2, pattern, 0, track), SourceVelocity (pattern, track));
    // The limits leave out exactly bank 2: the first range ends at two bank sizes and the second
    // starts at three.
    EXPECT_TRUE (SameRange (before, 0, 2 * kRecallBankSize)) << "banks 0 and 1 untouched";
    EXPECT_TRUE (SameRange (before, 3 * kRecallBankSize, kPatternStoreSize)) << "bank 3 and the song untouched";
}

TEST_F (PatternLoadOnProcessor, APatternLoadChangesThatPatternOnlyAndIsOneUndoStep)
{
    ASSERT_NE (source, nullptr);
    const std::vector<uint8_t> before = Bytes();
    // The arguments are the source's bank and pattern, then the target's. A bank holds patterns 0
    // to 15, so 16 is refused before a worker starts, and the valid load that follows is not held
    // up by it.
    ASSERT_FALSE (Commands().LoadPattern (source, 0, 3, 3, 16)) << "no pattern 16";
    ASSERT_TRUE (Commands().LoadPattern (source, 0, 3, 3, 9));
    WaitForTheLoader ("Load Pattern");
    EXPECT_EQ (processor->GetUndoManager().getUndoDescription(), "Load Pattern");
    // The fixture wrote 77 to bank 0, pattern 3, step 5, track 2 of the source. Finding it at
    // pattern 9 of bank 3, on the same step and track, shows that the pattern moved whole.
    EXPECT_EQ (GetStepVelocity (Store(), 3, 9, 5, 2), 77);
    // The byte offset of pattern 9 in bank 3: three whole banks, then nine patterns. The
    // comparisons before and after this one pattern leave no other byte of the store unchecked.
    const std::size_t pattern = 3 * kRecallBankSize + 9 * kRecallPatternSize;
    EXPECT_TRUE (SameRange (before, 0, pattern));
    EXPECT_TRUE (SameRange (before, pattern + kRecallPatternSize, kPatternStoreSize)) << "only the one pattern changed";
    ASSERT_TRUE (processor->GetUndoManager().undo());
    EXPECT_TRUE (SameRange (before, 0, kPatternStoreSize));
}

// Whether an instrument's stored graph holds the first Filter module (what
// these tests add to tell one instrument from another).
bool HasFilter (VekProgramSection& ioPrograms, int inInstrument)
{
    // A module can have a stored block without being in the graph: a missing block and a -1 in
    // header word 3 both count as not placed.
    const uint8_t* block = ioPrograms.GetProgram (inInstrument)->GetStoredBlock (GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_FILTER, 0));
    return block != nullptr && BlockHeader::GetWord3 (block) != -1;
}

// The instrument is counted from 1 here, as in HasFilter, while LoadInstrument takes slots from 0.
// A filter added to instrument 1 is therefore moved about as slot 0.
bool AddFilter (VekUIEventManager& ioCommands, int inInstrument)
{
    return ioCommands.AddModuleNode (inInstrument, GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_FILTER, 0), 0, 7, 7);
}

// Renders and runs the message loop until the worker has ended and the
// engine has the programs (at most 5 s).
void RunUntilLoaded (EditorOnProcessor& ioTest)
{
    // The wait is bounded at 20000 ms and does not report running out; the expectations after the
    // call show it. Unlike WaitForTheLoader it renders as well, because the engine has to take
    // over the programs before the load is complete.
    const auto start = juce::Time::getMillisecondCounter();
    do
        ioTest.Run (10);
    // Three things have to be over: the worker thread, the command in progress, and reloads that
    // are still queued behind it. Between the first two there can be a moment when the thread has
    // ended and the engine is not done.
    while (((ioTest.Commands().GetLoader() != nullptr && ioTest.Commands().GetLoader()->isThreadRunning())
            || ioTest.Commands().IsBusy() || ioTest.Commands().GetQueuedReloadCount() > 0)
           && juce::Time::getMillisecondCounter() - start < 20000);
    ioTest.Run (20);
}

TEST_F (EditorOnProcessor, InstrumentSlotsAreCopiedMovedAndSwappedOnTheWorkerWithTheirUndoSteps)
{
    // The filter serves as a mark. Instrument 1 has it and instrument 2 does not, so where it
    // turns up afterwards tells which program went where.
    ASSERT_TRUE (AddFilter (Commands(), 1));
    ASSERT_FALSE (HasFilter (Programs(), 2));
    juce::UndoManager& undo = processor->GetUndoManager();
    undo.clearUndoHistory();

    ASSERT_TRUE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_SWAP, nullptr, 0, 1));
    // This call comes before any wait, so the swap is still under way. Its refusal must leave the
    // swap itself undisturbed, which the checks below confirm.
    EXPECT_FALSE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_COPY, nullptr, 0, 2)) << "one load at a time";
    RunUntilLoaded (*this);
    EXPECT_FALSE (HasFilter (Programs(), 1));
    EXPECT_TRUE (HasFilter (Programs(), 2));
    EXPECT_EQ (undo.getUndoDescription(), "Load Instrument");
    // Undoing a load hands programs to the engine again, so it needs the same wait as the load
    // itself.
    ASSERT_TRUE (undo.undo());
    RunUntilLoaded (*this);
    EXPECT_TRUE (HasFilter (Programs(), 1)) << "the swap's undo restores both slots";
    EXPECT_FALSE (HasFilter (Programs(), 2));

    // Slot 0 to slot 5 is instrument 1 to instrument 6. After a copy both have the filter; the
    // move that follows takes it from instrument 6 to instrument 8 and leaves a fresh program
    // behind.
    ASSERT_TRUE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_COPY, nullptr, 0, 5));
    RunUntilLoaded (*this);
    EXPECT_TRUE (HasFilter (Programs(), 6));
    EXPECT_TRUE (HasFilter (Programs(), 1));
    ASSERT_TRUE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_MOVE, nullptr, 5, 7));
    RunUntilLoaded (*this);
    EXPECT_TRUE (HasFilter (Programs(), 8));
    EXPECT_FALSE (HasFilter (Programs(), 6)) << "the moved slot holds a fresh instrument";
    // The move's step puts both slots back. (Values the hand-over
    // re-applied are steps of their own after a load.)
    while (undo.canUndo() && undo.getUndoDescription() != "Load Instrument")
        undo.undo();
    ASSERT_TRUE (undo.undo());
    RunUntilLoaded (*this);
    EXPECT_TRUE (HasFilter (Programs(), 6));
    EXPECT_FALSE (HasFilter (Programs(), 8));

    // Refused: a slot outside 0-15, a copy onto itself, an unknown mode, no source project.
    EXPECT_FALSE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_COPY, nullptr, 0, 16));
    EXPECT_FALSE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_COPY, nullptr, 3, 3));
    EXPECT_FALSE (Commands().LoadInstrument (5, nullptr, 0, 1));
    EXPECT_FALSE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, nullptr, 0, 1));
    // A refused request must not leave the manager marked as busy, or each later load would be
    // turned down as well.
    EXPECT_FALSE (Commands().IsBusy());
}

TEST_F (PatternLoadOnProcessor, AKitAndAnInstrumentComeFromAStoredProjectAndTheirUndoPutsTheOldOnesBack)
{
    ASSERT_NE (source, nullptr); // its instruments have no Filter
    // The marks are added after the source was saved, so a filter means the current project's
    // instrument and its absence means the stored one.
    ASSERT_TRUE (AddFilter (Commands(), 3));
    ASSERT_TRUE (AddFilter (Commands(), 10));
    const std::vector<uint8_t> before = Bytes();
    juce::UndoManager& undo = processor->GetUndoManager();

    // The instrument of slot 2 of the stored project into slot 9.
    ASSERT_TRUE (Commands().LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, source, 2, 9));
    RunUntilLoaded (*this);
    EXPECT_FALSE (HasFilter (Programs(), 10));
    EXPECT_TRUE (HasFilter (Programs(), 3));
    EXPECT_EQ (undo.getUndoDescription(), "Load Instrument");

    // The kit with its patterns emptied.
    ASSERT_TRUE (Commands().LoadKit (source, true));
    RunUntilLoaded (*this);
    EXPECT_FALSE (HasFilter (Programs(), 3)) << "the stored project's instrument";
    EXPECT_EQ (GetStepVelocity (Store(), 1, 4, 0, 5), GetStepVelocity (*CreatePatternStore(), 1, 4, 0, 5)) << "banks emptied";
    // The kit's mix values the hand-over re-applied are steps of their own after it.
    while (undo.canUndo() && undo.getUndoDescription() != "Load Kit")
        undo.undo();
    // Asserted after the loop, because the loop also ends when the history runs out. Without this
    // the next undo could be applied to nothing.
    ASSERT_EQ (undo.getUndoDescription(), "Load Kit");
    ASSERT_TRUE (undo.undo());
    RunUntilLoaded (*this);
    EXPECT_TRUE (HasFilter (Programs(), 3));
    EXPECT_TRUE (SameRange (before, 0, kPatternStoreSize)) << "the patterns come back with the kit's undo";

    // Every pattern: read into the spare store; no undo step of its own.
    ASSERT_TRUE (Commands().LoadPatterns (source));
    RunUntilLoaded (*this);
    // Three banks tell the source from what was here before: the single 77 in bank 0, a 0 in bank
    // 2 where the current project had 125, and in bank 1 the velocity 1 + (4 * 16 + 5) % 120 = 70.
    EXPECT_EQ (GetStepVelocity (Store(), 0, 3, 5, 2), 77);
    EXPECT_EQ (GetStepVelocity (Store(), 2, 0, 0, 3), 0) << "bank 2 as the stored project had it";
    EXPECT_EQ (GetStepVelocity (Store(), 1, 4, 0, 5), SourceVelocity (4, 5));
}

// Channel 0's peak of a hit on pad inTrack, rendered and released.
float HitPeak (VekAudioProcessor& ioProcessor, int inTrack)
{
    // Works on any processor with a buffer of its own, so it also serves the second instances. The
    // note starts in block 1 and ends in block 100, which holds it for 99 * 64 = 6336 frames, a
    // little longer than the 6000-frame files some tests play.
    juce::AudioBuffer<float> block (34, 64);
    float peak = 0.0f;
    for (int b = 0; b < 120; ++b)
    {
        // A new MIDI buffer for each block, so an event is delivered once and not again in the
        // next block.
        juce::MidiBuffer midi;
        if (b == 1)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + inTrack, static_cast<juce::uint8> (110)), 0);
        if (b == 100)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + inTrack), 0);
        ioProcessor.processBlock (block, midi);
        peak = std::max (peak, block.getMagnitude (0, 0, 64));
    }
    return peak;
}

// Blocks enough for a level's glide to land.
void Settle (VekAudioProcessor& ioProcessor)
{
    // 3000 blocks of 64 frames are 192000 frames, about 4.35 s of audio, rendered as fast as the
    // machine can. The message loop does not run meanwhile, so this settles the engine and nothing
    // that waits for a dispatch.
    juce::AudioBuffer<float> block (34, 64);
    for (int b = 0; b < 3000; ++b)
    {
        juce::MidiBuffer none;
        ioProcessor.processBlock (block, none);
    }
}

TEST_F (EditorOnProcessor, ASaveThatCopiesTheSamplesAndAProjectLoadOnTheWorkerPlayTheCopies)
{
    // Instrument 1 plays a file of the library from memory.
    const juce::File kick = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("Elsewhere/kick.wav");
    kick.getParentDirectory().createDirectory();
    WavSpec format;
    // Format tag 3 with four bytes per sample is 32-bit floating point in a WAV file.
    format.tag = 3;
    format.bytes = 4;
    format.rate = 44100;
    std::vector<float> frames (6000);
    // A sine that fades linearly to zero over its 6000 frames, about 136 ms, so the file ends
    // without a step.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.3f * std::sin (0.05f * static_cast<float> (i)) * (1.0f - static_cast<float> (i) / 6000.0f);
    ASSERT_TRUE (WriteBytes (kick.getFullPathName().toStdString(), MakeWav (format, frames)));
    // The stored program is set up directly, not through a load command. Program 1 here and track
    // 0 in SetSamplePaths below are the same instrument.
    VekProgramPreset* const program = Programs().EditProgram (1);
    ASSERT_TRUE (program->LoadDefaultProgram (kDefaultProgram_SAMPLE_OSCILLATOR));
    program->GetStoredBlock (kFirstSampleBlockId)[3] |= 0x80; // in use
    SamplePathMap map;
    map[kFirstSampleBlockId] = { -1, kick.getFullPathName(), false, false, true };
    processor->GetChunkManager()->SetSamplePaths (0, map);
    Commands().SetParameter (39, 90.0f / 114.0f, true);

    // "Always" copy: the save on its worker leaves the copy in the project's folder.
    Commands().SetParameter (kParam_SaveSampleCopies, 1.0f);
    // The save runs on a worker, so the copy's existence can be checked only after the wait.
    ASSERT_TRUE (Commands().SavePresetAsync());
    RunUntilLoaded (*this);
    CorvanePreset* current = processor->GetFilterManager (0)->GetCurrentPreset();
    ASSERT_NE (current, nullptr);
    const juce::File copy = current->GetFolder().getChildFile ("Audio/Drum1/Layer1/kick.wav");
    ASSERT_TRUE (copy.existsAsFile()) << copy.getFullPathName();
    EXPECT_TRUE (copy.hasIdenticalContentTo (kick));
    // With the original gone, any sound the second instance makes from this layer has to come from
    // the copy in the project's folder.
    ASSERT_TRUE (kick.deleteFile());

    // Another instance loads the saved project from the library on its worker.
    CorvanePreset* stored = VekPresetManager::GetInstance()->FindPresetByKey (current->GetId());
    // The preset manager is one object for the whole process, so the second instance can be given
    // the very preset that the first one saved.
    ASSERT_NE (stored, nullptr);
    ProcessorPtr other (VekAudioProcessor::Create());
    other->prepareToPlay (44100.0, 64);
    VekUIEventManager& commands = *other->GetUIEventManager();
    int ended = 0;
    // Counts the ends instead of setting a flag, so that a load reported twice would fail the
    // check as well.
    commands.SetLoaderFinishedCallback ([&] (VekPresetLoader& inLoader) {
        EXPECT_EQ (inLoader.GetTitle(), "Loading Preset " + stored->GetName());
        ++ended;
    });
    ASSERT_TRUE (commands.LoadProject (stored));
    EXPECT_FALSE (commands.LoadProject (stored)) << "one load at a time";
    juce::AudioBuffer<float> block (34, 64);
    const auto start = juce::Time::getMillisecondCounter();
    // Run would render the fixture's own processor. The load belongs to the other one, which
    // therefore needs its blocks from this loop while the message loop is kept going.
    while (ended == 0 && juce::Time::getMillisecondCounter() - start < 20000)
    {
        juce::MidiBuffer none;
        other->processBlock (block, none);
        PumpMessages();
        juce::Thread::sleep (1);
    }
    ASSERT_EQ (ended, 1);
    EXPECT_FALSE (commands.IsBusy());
    EXPECT_EQ (other->GetFilterManager (0)->GetCurrentPreset()->GetId(), stored->GetId());
    EXPECT_EQ (other->GetChunkManager()->GetSamplePaths (0).at (kFirstSampleBlockId).path, copy.getFullPathName());
    // The path check shows what the project names; this one shows that the engine's sample bank
    // really holds data for the first slot.
    EXPECT_NE (other->GetKernel()->GetSampleBank()->GetLoader()->GetSample (SampleSlotIndex (0, 0, 0, 0)), nullptr);
    EXPECT_GT (HitPeak (*other, 0), 1.0e-2f) << "the copy plays";
    EXPECT_FALSE (commands.LoadProject (nullptr));
    // Later instances start from their default kit, not from this project.
    stored->GetFolder().deleteRecursively();
}

// Save under another project: the copy is written with its sample, then
// loaded from its file as the project; the instrument plays the copy as it
// played the original.
TEST_F (EditorOnProcessor, ASaveUnderAnotherProjectLoadsTheSavedFileAsTheProject)
{
    const juce::File snare = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("Elsewhere/snare.wav");
    snare.getParentDirectory().createDirectory();
    WavSpec format;
    format.tag = 3;
    format.bytes = 4;
    format.rate = 44100;
    std::vector<float> frames (6000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.25f * std::sin (0.09f * static_cast<float> (i));
    ASSERT_TRUE (WriteBytes (snare.getFullPathName().toStdString(), MakeWav (format, frames)));
    SampleLayerEditor& layers = processor->GetSampleLayers();
    Commands().SetParameter (39 + 2, 90.0f / 114.0f, true);
    // Slot 2 and layer 0 count from 0, so they appear as Drum3 and Layer1 in the folder names of
    // the saved project.
    ASSERT_TRUE (layers.AssignSample (2, 0, 3, snare, true, true));
    // Taken from the original file before the save; it is the level the loaded project has to
    // reproduce.
    const float before = HitPeak (*processor, 2);
    ASSERT_GT (before, 1.0e-2f);

    std::vector<juce::String> ended;
    Commands().SetLoaderFinishedCallback ([&] (VekPresetLoader& inLoader) { ended.push_back (inLoader.GetTitle()); });
    EXPECT_FALSE (Commands().SaveProjectAsAsync ("  ")) << "a project needs a name";
    Commands().SetParameter (kParam_SaveSampleCopies, 1.0f);
    ASSERT_TRUE (Commands().SaveProjectAsAsync ("Saved Elsewhere"));
    const auto start = juce::Time::getMillisecondCounter();
    // Both conditions are needed: the callback reports that the worker has ended, and IsBusy
    // covers the hand-over to the engine that may still be going on.
    while ((ended.empty() || Commands().IsBusy()) && juce::Time::getMillisecondCounter() - start < 20000)
        Run (10);
    // The callback writes to a local vector by reference, so it is replaced with an empty one
    // before that vector goes out of scope.
    Commands().SetLoaderFinishedCallback ({});
    // The load takes over from the saver as soon as the file is written.
    ASSERT_EQ (ended, std::vector<juce::String> { "Loading Preset Saved Elsewhere" }) << "the saved file is loaded as the project";

    CorvanePreset* current = processor->GetFilterManager (0)->GetCurrentPreset();
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->GetName(), "Saved Elsewhere");
    ASSERT_NE (VekPresetManager::GetInstance()->FindPresetByKey (current->GetId()), nullptr) << "the library lists it";
    const juce::File copy = current->GetFolder().getChildFile ("Audio/Drum3/Layer1/snare.wav");
    ASSERT_TRUE (copy.existsAsFile()) << copy.getFullPathName();
    EXPECT_EQ (processor->GetChunkManager()->GetSamplePaths (2).at (kFirstSampleBlockId).path, copy.getFullPathName());
    // The file is removed before the hit, so a project that still pointed at the original could
    // not pass the level check that follows.
    ASSERT_TRUE (snare.deleteFile());
    EXPECT_NEAR (HitPeak (*processor, 2), before, 0.02f * before) << "the loaded project plays the copy";
    current->GetFolder().deleteRecursively();
}

// A strip level set from the editor, saved to the library as a project and
// loaded in another instance: the host sees the level and the pad sounds at
// it, as in the instance that saved it.
TEST_F (EditorOnProcessor, AStripLevelSavedToTheLibraryComesBackInAnotherInstance)
{
    constexpr float kLevel = 0.7f;
    Commands().SetParameter (39, kLevel, true);
    Run (40);
    // Asks the processor for the value as the host would read it, so the level has come through
    // the engine and is not just the editor's mirror.
    ASSERT_FLOAT_EQ (processor->getParameter (39), kLevel);
    // The level glides to its new value. A hit measured on the way would give a peak that neither
    // the save nor the load could reproduce.
    Settle (*processor);
    const float saved = HitPeak (*processor, 0);
    ASSERT_GT (saved, 1.0e-3f);

    std::vector<juce::String> ended;
    Commands().SetLoaderFinishedCallback ([&] (VekPresetLoader& inLoader) { ended.push_back (inLoader.GetTitle()); });
    ASSERT_TRUE (Commands().SaveProjectAsAsync ("Level Kept"));
    const auto start = juce::Time::getMillisecondCounter();
    while ((ended.empty() || Commands().IsBusy()) && juce::Time::getMillisecondCounter() - start < 20000)
        Run (10);
    Commands().SetLoaderFinishedCallback ({});
    CorvanePreset* current = processor->GetFilterManager (0)->GetCurrentPreset();
    ASSERT_NE (current, nullptr);
    EXPECT_FLOAT_EQ (processor->getParameter (39), kLevel) << "the saving instance keeps its level";
    Settle (*processor);
    // The 1 % tolerance is relative to the earlier peak. The save also loads the written file as
    // the project, so this already tests one reload, before the second instance tests another.
    EXPECT_NEAR (HitPeak (*processor, 0), saved, 0.01f * saved) << "and plays at it";
    CorvanePreset* stored = VekPresetManager::GetInstance()->FindPresetByKey (current->GetId());
    ASSERT_NE (stored, nullptr);

    ProcessorPtr other (VekAudioProcessor::Create());
    other->prepareToPlay (44100.0, 64);
    VekUIEventManager& commands = *other->GetUIEventManager();
    int loaded = 0;
    commands.SetLoaderFinishedCallback ([&] (VekPresetLoader&) { ++loaded; });
    ASSERT_TRUE (commands.LoadProject (stored));
    juce::AudioBuffer<float> block (34, 64);
    const auto begin = juce::Time::getMillisecondCounter();
    // The project is loaded on a worker and then handed over, so the loop waits for the callback
    // and for the manager to be idle before the level is read.
    while ((loaded == 0 || commands.IsBusy()) && juce::Time::getMillisecondCounter() - begin < 20000)
    {
        juce::MidiBuffer none;
        other->processBlock (block, none);
        PumpMessages();
        juce::Thread::sleep (1);
    }
    ASSERT_EQ (loaded, 1);
    EXPECT_FLOAT_EQ (other->getParameter (39), kLevel) << "the host sees the saved level";
    Settle (*other);
    EXPECT_NEAR (HitPeak (*other, 0), saved, 0.01f * saved) << "the pad sounds at the saved level";
    current->GetFolder().deleteRecursively();
}

TEST_F (EditorOnProcessor, ASampleLoadIsHeardAndItsUndoAndRedoPutTheLayersFilesBack)
{
    // Two one-shots of the library at clearly different levels.
    const juce::File folder = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("Layer Test");
    folder.createDirectory();
    // Writes a steady sine of 6000 frames. Frequency and length are the same for each file and the
    // level alone differs, so a peak tells which file was played.
    auto write = [&] (const juce::String& inName, float inLevel) {
        WavSpec format;
        format.tag = 3;
        format.bytes = 4;
        format.rate = 44100;
        std::vector<float> frames (6000);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = inLevel * std::sin (0.07f * static_cast<float> (i));
        const juce::File file = folder.getChildFile (inName);
        EXPECT_TRUE (WriteBytes (file.getFullPathName().toStdString(), MakeWav (format, frames)));
        return file;
    };
    const juce::File loud = write ("loud.wav", 0.4f), soft = write ("soft.wav", 0.05f), gone = write ("gone.wav", 0.2f);
    // Slots 2 to 5 get the same three settings. That makes their peaks comparable: the level
    // measured for the loud file on slot 4 serves below as the reference for slot 2.
    for (int slot = 2; slot <= 5; ++slot)
        for (int id : { 39 + slot, 191 + slot, 3187 + slot })
            Commands().SetParameter (id, id == 39 + slot ? 90.0f / 114.0f : 1.0f, true);
    SampleLayerEditor& layers = processor->GetSampleLayers();
    juce::UndoManager& undo = processor->GetUndoManager();
    // Builds the message the load action reads: integer 0 is the slot, 1 the layer, 2 whether to
    // set the slot up as a sample instrument, and the last one is 1 throughout. An empty file name
    // makes it an unload.
    auto load = [&] (int inSlot, const juce::File& inFile, int inLayer, bool inSetUp) {
        ZuGuiMessageWithFile message (0, 4, inFile.getFullPathName());
        const int ints[] = { inSlot, inLayer, inSetUp ? 1 : 0, 1 };
        for (int i = 0; i < 4; ++i)
            message.SetInt (i, ints[i]);
        return Commands().PerformUndoableAction (std::make_unique<VekSampleLoadAction> (&Commands(), layers, message));
    };

    // A load sets the slot up as a sample instrument and plays the file.
    ASSERT_TRUE (load (4, loud, 0, true));
    EXPECT_EQ (undo.getUndoDescription(), "Load sample");
    // JUCE calls the same perform method for an action's first run and for its redo, so the first
    // load is announced with the redo's wording too.
    EXPECT_EQ (Commands().GetLastStatusText(), "Redo Load sample");
    EXPECT_EQ (layers.GetLayerSampleFile (4, 0), loud);
    const float loudPeak = HitPeak (*processor, 4);
    EXPECT_GT (loudPeak, 1.0e-2f);
    ASSERT_TRUE (load (3, soft, 0, true));
    const float softPeak = HitPeak (*processor, 3);
    EXPECT_GT (softPeak, 1.0e-3f);
    // The files differ by a factor of eight, 0.4 against 0.05. Asking for less than half leaves
    // ample room for what the instrument does to the level.
    EXPECT_LT (softPeak, 0.5f * loudPeak);

    // Another file on a layer; the undo puts the first back, the redo the
    // second; what is heard is the file the layer names.
    ASSERT_TRUE (load (2, loud, 0, true));
    ASSERT_TRUE (load (2, soft, 0, false));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (Commands().GetLastStatusText(), "Undo Load sample");
    EXPECT_EQ (layers.GetLayerSampleFile (2, 0), loud);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (layers.GetLayerSampleFile (2, 0), soft);
    ASSERT_TRUE (undo.undo());
    // Checks the sound as well as the file name: after undo, redo and undo the layer names the
    // loud file, and its peak has to match the one measured on slot 4.
    EXPECT_NEAR (HitPeak (*processor, 2), loudPeak, 0.05f * loudPeak);
    // A track whose voice still sounds takes its new sample all the same.
    ASSERT_TRUE (undo.redo());
    // No pause is made after the hit before, so the new sample is taken over while the earlier
    // voice may still be sounding.
    EXPECT_NEAR (HitPeak (*processor, 2), softPeak, 0.05f * softPeak);

    // An unload empties the layer: the instrument is silent.
    ASSERT_TRUE (load (5, loud, 0, true));
    ASSERT_TRUE (load (5, juce::File(), 0, false));
    EXPECT_EQ (undo.getUndoDescription(), "Unload sample");
    EXPECT_EQ (layers.GetLayerSampleFile (5, 0), juce::File());
    EXPECT_LT (HitPeak (*processor, 5), 1.0e-4f);

    // The undo of a load whose earlier file is gone says so and keeps the layer.
    ASSERT_TRUE (load (5, gone, 1, false));
    // Puts a second file over the first on layer 1, so that this step's undo needs the file that
    // is deleted next.
    ASSERT_TRUE (load (5, loud, 1, false));
    ASSERT_TRUE (gone.deleteFile());
    // Created only now, so its list of requests starts with the message from the undo. The undo
    // still reports success to the manager; that nothing changed shows in the layer's file.
    ScriptedDialogService dialogs;
    ASSERT_TRUE (undo.undo());
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    EXPECT_EQ (dialogs.GetRequests()[0].title, "Error");
    EXPECT_EQ (dialogs.GetRequests()[0].message, "Can not find file");
    EXPECT_EQ (layers.GetLayerSampleFile (5, 1), loud);
    EXPECT_EQ (Commands().GetLastStatusText(), "Undo Load sample");
    folder.deleteRecursively();
}

// The knobs on the amplitude envelope's attack and decay reach the length of
// the longest sample at full (its played part), the decay's release 1.5
// times that, and each knob also drives its stage's slope.
TEST_F (EditorOnProcessor, ALoadedSampleFitsTheEnvelopeKnobsToItsLength)
{
    const juce::File folder = CorvaneFindFolder::GetInstance()->GetLibraryFolder().getChildFile ("Fit Test");
    folder.createDirectory();
    auto write = [&] (const juce::String& inName, int inFrames) {
        WavSpec format;
        format.tag = 3;
        format.bytes = 4;
        format.rate = 44100;
        std::vector<float> frames (static_cast<size_t> (inFrames));
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.3f * std::sin (0.05f * static_cast<float> (i));
        const juce::File file = folder.getChildFile (inName);
        EXPECT_TRUE (WriteBytes (file.getFullPathName().toStdString(), MakeWav (format, frames)));
        return file;
    };
    constexpr int kSlot = 6;
    SampleLayerEditor& layers = processor->GetSampleLayers();
    // The long file is assigned second, between two uses of the short one. A fit that simply took
    // the first or the latest layer would give the short file's time and fail.
    ASSERT_TRUE (layers.AssignSample (kSlot, 0, 3, write ("short.wav", 6000), true, true));
    ASSERT_TRUE (layers.AssignSample (kSlot, 1, 3, write ("long.wav", 44100), false, true));
    ASSERT_TRUE (layers.AssignSample (kSlot, 2, 3, folder.getChildFile ("short.wav"), false, true));
    layers.RefreshInstrumentSampleInfo (kSlot);

    auto entryWord = [&] (int inKnob, int inEntry, int inWord) {
        int16_t word = 0;
        // Word addresses within the block: 4 words at the front, then 15 words for each entry and
        // 4 entries for each knob. The decay knob is 2, so word 8 of its entry 0 is 4 + 15 * 8 + 8
        // = 132, and the same word of its entry 1 is 147.
        EXPECT_TRUE (Programs().GetProgram (kSlot + 1)->GetStoredWord (kVekProgSpecBlock, 4 + 15 * (4 * inKnob + inEntry) + inWord, &word));
        return static_cast<int> (word);
    };
    // The time is taken as a share of 13800 ms, limited to 1, and sent through the inverse of the
    // curve that turns knob positions into times. One second is a share of about 0.0725 before the
    // curve.
    auto fitted = [] (double inMs) { return CurveMapInverse (static_cast<float> (std::min (inMs / 13800.0, 1.0))); };
    auto expectFit = [&] (double inMs, const char* inWhat) {
        SCOPED_TRACE (inWhat);
        const float x = fitted (inMs);
        constexpr int kAttackKnob = 1, kDecayKnob = 2;
        // The cast cuts the fraction off, and the stored word must match exactly, so the expected
        // value has to be computed with the same steps as the stored one.
        EXPECT_EQ (entryWord (kDecayKnob, 0, 8), static_cast<int16_t> (x * 16256)) << "the decay knob's full reach";
        EXPECT_EQ (entryWord (kDecayKnob, 0, 14), 81);
        // The release is 1.5 times the knob position after the curve, not 1.5 times the
        // milliseconds before it, and it stops at full range.
        EXPECT_EQ (entryWord (kDecayKnob, 1, 8), static_cast<int16_t> (std::min (x * 1.5f, 1.0f) * 16256)) << "its release";
        EXPECT_EQ (entryWord (kAttackKnob, 0, 8), static_cast<int16_t> (x * 16256)) << "the attack knob's full reach";
        // The free sub-entries become the slopes' links, across their whole range.
        const std::pair<int, int> links[] = { { kDecayKnob, 16 }, { kAttackKnob, 12 } };
        for (const auto& [knob, slope] : links)
        {
            // The decay knob already uses entry 1 for its release, so its slope link sits in entry
            // 2. The attack knob has entry 1 free and uses that.
            const int entry = knob == kDecayKnob ? 2 : 1;
            EXPECT_EQ (entryWord (knob, entry, 0), 1);
            EXPECT_EQ (entryWord (knob, entry, 3), kModuleTypeId_ENVELOPE);
            EXPECT_EQ (entryWord (knob, entry, 5), slope);
            EXPECT_EQ (entryWord (knob, entry, 7), 0);
            EXPECT_EQ (entryWord (knob, entry, 8), 16256);
        }
    };
    // The longest file (1 s, layer 1) sets the times, whatever the order of the loads.
    expectFit (1000.0, "whole sample");
    EXPECT_EQ (entryWord (2, 3, 0), 0) << "the last sub-entry stays free";

    // Half of layer 1 played: half the time. A layer that is gone counts no more.
    Commands().SetParameter (1394 + 6 * kSlot + 1, 0.5f, true);
    layers.RefreshInstrumentSampleInfo (kSlot);
    expectFit (500.0, "half played");
    ASSERT_TRUE (layers.ClearSample (kSlot, 1));
    layers.RefreshInstrumentSampleInfo (kSlot);
    // 6000 frames at 44100 Hz are 136.05 ms, given here as 136. Layers 0 and 2 remain, and both
    // hold the short file.
    expectFit (136.0, "the short ones left (6000 frames)");
    folder.deleteRecursively();
}

TEST_F (EditorOnProcessor, ValuesTheEngineAppliesLeaveDefaultSlotsDefault)
{
    // The fixture has run the message loop: the start-up values went
    // through the funnel into the image, and a view edits a track's value;
    // no default slot became an edited program (its chunk block stays
    // empty and the instance keeps playing its own voice there).
    editor->SetParameter (2, 39 + 9, 0.5f, false);
    // Waits until the value has reached the project's store. The check on the default programs
    // means something only once the write it guards against could have happened.
    RunUntil ([&] { return processor->GetChunkManager()->GetParameterHandler()->GetParameterValue (39 + 9) == 0.5f; });
    for (int i = 1; i <= 16; ++i)
        EXPECT_TRUE (Programs().IsDefaultProgram (i)) << "instrument " << i;
}

TEST_F (EditorOnProcessor, EffectTypeValuesNeverOverwriteTheStoredEffectKinds)
{
    // The effect records keep their kind in word 11; the effect type values
    // are not that word (a value written there made every effect another
    // kind on the next load).
    auto storedWord = [this] (int inBlock) {
        // The project's records are read under the project lock, since they can be written from
        // elsewhere while a test looks at them.
        const juce::ScopedLock lock (processor->GetChunkManager()->GetProjectLock());
        return processor->GetChunkManager()->GetProject().GetRecords().GetProjectBlockWord (inBlock, 11);
    };
    int before[4] = {};
    for (int k = 0; k < 4; ++k)
        before[k] = storedWord (1164 + k);
    // Two routes are tried because each ends in the records by its own way: one value comes from
    // the host's side, the other from a view. The whole word is compared afterwards, so a change
    // in either of its bytes would show.
    processor->SetHostParameter (834, 6.0f);          // through the funnel
    editor->SetParameter (2, 836, 10.0f, true);       // a view's edit
    Run (80);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (storedWord (1164 + k), before[k]) << "effect record " << 1164 + k;
}

// Plays track 0's note and returns the main pair's energy from inFrom
// blocks after the note on to inTo.
double TailEnergy (VekAudioProcessor& ioProcessor, int inFrom, int inTo)
{
    // Sums the squares of both main channels. Starting at a late block leaves out the hit itself:
    // from block 600 to 900 is about 0.87 s to 1.31 s after the note on, where a dry pad has
    // mostly faded and a reverb still rings.
    juce::AudioBuffer<float> block (34, 64);
    double energy = 0.0;
    for (int b = 0; b < inTo; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, kTrackNoteBase, static_cast<juce::uint8> (120)), 0);
        if (b == 4)
            midi.addEvent (juce::MidiMessage::noteOff (1, kTrackNoteBase), 0);
        // The buffer is cleared before each block, so the sum cannot contain what an earlier block
        // left in it.
        block.clear();
        ioProcessor.processBlock (block, midi);
        if (b >= inFrom)
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < block.getNumSamples(); ++n)
                    energy += static_cast<double> (block.getSample (c, n)) * block.getSample (c, n);
    }
    return energy;
}

int StoredEffectKind (VekAudioProcessor& ioProcessor, int inBlock)
{
    const juce::ScopedLock lock (ioProcessor.GetChunkManager()->GetProjectLock());
    // The kind is the upper byte of word 11: a word of 0x0A00 gives 10. The mask removes the sign
    // bits that the shift of a negative word would bring down.
    return (ioProcessor.GetChunkManager()->GetProject().GetRecords().GetProjectBlockWord (inBlock, 11) >> 8) & 0xFF;
}

TEST_F (EditorOnProcessor, AnEffectKindChangeIsStoredMirroredHeardAndRestored)
{
    constexpr int kReverb = 10, kBitCrusher = 23;
    constexpr int kMaster1DryWet = 743 + 11;
    ASSERT_EQ (StoredEffectKind (*processor, 1164), 22) << "master 1 starts as Bypass";
    const double dry = TailEnergy (*processor, 600, 900);

    ASSERT_TRUE (Commands().SetEffectKind (0, 0, true, true, kReverb));
    EXPECT_EQ (StoredEffectKind (*processor, 1164), kReverb);
    // The parameter holds the kind relative to 22, the bypass: the reverb's 10 is stored as -12,
    // and the bit crusher's 23 as 1.
    EXPECT_FLOAT_EQ (Commands().GetParameter (834), static_cast<float> (kReverb - 22));
    EXPECT_FLOAT_EQ (Commands().GetParameter (kMaster1DryWet), 4876.0f / 16256.0f) << "the reverb's own dry/wet";
    // TailEnergy renders without running the message loop, so what is queued for the kernel has to
    // be sent before the measurement starts.
    RunUntil ([&] { return Commands().GetOutboxSize() == 0; });
    const double wet = TailEnergy (*processor, 600, 900);
    // The small constant keeps the check strict if the dry tail is exactly zero; four times zero
    // would otherwise be beaten by the faintest rounding noise.
    EXPECT_GT (wet, 4.0 * dry + 1e-9) << "the engine plays the reverb's tail";

    // Its own kind's defaults again, after an edit of its dry/wet.
    ASSERT_TRUE (Commands().SetEffectParameter (0, 0, 9, 16256));
    EXPECT_FALSE (Commands().SetEffectParameter (0, 0, 11, 16256)) << "the kind's word is not a parameter";
    // Choosing the kind again with kKeepEffectKind resets its parameters: word 9 was just set to
    // full scale and has to return to the reverb's own 4876, in the record and in the mirror.
    ASSERT_TRUE (Commands().SetEffectKind (0, 0, true, true, VekUIEventManager::kKeepEffectKind));
    EXPECT_EQ (StoredEffectKind (*processor, 1164), kReverb);
    EXPECT_EQ (processor->GetChunkManager()->GetProject().GetRecords().GetProjectBlockWord (1164, 9), 4876);
    EXPECT_FLOAT_EQ (Commands().GetParameter (kMaster1DryWet), 4876.0f / 16256.0f);

    // Refused: slots that do not exist, a kind the slot does not offer.
    struct Refused { int instrument, slot, kind; };
    // Slot 4 and slot -1 lie on either side of the valid range, and instrument 17 is one past the
    // last. Kind 300 does not fit the byte the kind is stored in: cut to 8 bits it would turn into
    // 44.
    for (const Refused& r : { Refused { 0, 4, kReverb }, Refused { 17, 0, kReverb }, Refused { 0, -1, kReverb },
                              Refused { 1, 2, kBitCrusher }, Refused { 1, 0, kReverb }, Refused { 0, 0, 300 } })
        EXPECT_FALSE (Commands().SetEffectKind (r.instrument, r.slot, true, true, r.kind))
            << r.instrument << "/" << r.slot << " kind " << r.kind;
    EXPECT_EQ (Programs().GetInsertEffectKind (1, 0), 22) << "a refused kind leaves the insert as it was";
    // The refusal has to come before the program is opened for editing, or the instrument would
    // stop being a default program although nothing was changed in it.
    EXPECT_TRUE (Programs().IsDefaultProgram (1));

    // An insert of an instrument: the program's record.
    ASSERT_TRUE (Commands().SetEffectKind (1, 1, true, true, kBitCrusher));
    EXPECT_EQ (Programs().GetInsertEffectKind (1, 1), kBitCrusher);
    EXPECT_FLOAT_EQ (Commands().GetParameter (854), static_cast<float> (kBitCrusher - 22));

    // The host's copy brings the kinds back into a fresh instance.
    Run (40);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    ProcessorPtr restored { VekAudioProcessor::Create() };
    restored->prepareToPlay (44100.0, 64);
    // The new instance has rendered nothing and had no editor, so the kinds it reports below come
    // from the saved state alone: one from the project's records, one from an instrument's
    // program.
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (StoredEffectKind (*restored, 1164), kReverb);
    EXPECT_FLOAT_EQ (restored->getParameter (834), static_cast<float> (kReverb - 22));
    EXPECT_EQ (restored->GetProgramSection()->GetInsertEffectKind (1, 1), kBitCrusher);
}

// The main pair's peak over a number of cleared blocks.
float PeakOver (EditorOnProcessor& ioTest, int inBlocks)
{
    // Clears the fixture's buffer before each block and renders without the message loop, so
    // posted work waits until the next Run.
    float peak = 0.0f;
    for (int b = 0; b < inBlocks; ++b)
    {
        ioTest.buffer.clear();
        ioTest.Render();
        peak = std::max ({ peak, ioTest.buffer.getMagnitude (0, 0, ioTest.buffer.getNumSamples()),
                           ioTest.buffer.getMagnitude (1, 0, ioTest.buffer.getNumSamples()) });
    }
    return peak;
}

TEST_F (EditorOnProcessor, APreviewStartedThroughTheHostIsHeardAndStops)
{
    // createTempFile returns an unused name and does not create a file, so the name can be turned
    // into a folder.
    const juce::File folder = juce::File::createTempFile ("vek-host-preview");
    folder.createDirectory();
    // A constant 0.5 has no zero crossings, so any block that contains the preview shows its level
    // at once.
    std::vector<float> samples (44100, 0.5f);
    WavSpec spec;
    spec.tag = 3;
    spec.bytes = 4;
    spec.rate = 44100;
    spec.channels = 1;
    const Bytes bytes = MakeWav (spec, samples);
    const juce::File wav = folder.getChildFile ("hit.wav");
    wav.replaceWithData (bytes.data(), bytes.size());
    const juce::File damaged = folder.getChildFile ("damaged.wav");
    damaged.replaceWithText ("RIFF not a wave");

    VekSamplePreviewHost host (Commands(), MakeSamplePreviewEngine (*processor));
    EXPECT_EQ (PeakOver (*this, 4), 0.0f);

    ASSERT_TRUE (host.StartPreview (wav, 1.0f)) << host.GetLastRefusal();
    EXPECT_TRUE (host.IsPreviewPlaying());
    // 20 blocks are 1280 frames, about 29 ms, a small part of the one-second file; the preview is
    // therefore still playing when it is stopped below.
    EXPECT_GT (PeakOver (*this, 20), 0.1f);

    host.StopPreview();
    EXPECT_FALSE (host.IsPreviewPlaying());
    PeakOver (*this, 1); // the block the stop lands in
    EXPECT_EQ (PeakOver (*this, 20), 0.0f);

    // A refusal has to leave a reason behind and must not mark the host as playing, although the
    // earlier preview succeeded on the same object.
    EXPECT_FALSE (host.StartPreview (damaged, 1.0f));
    EXPECT_TRUE (host.GetLastRefusal().isNotEmpty());
    EXPECT_FALSE (host.IsPreviewPlaying());

    // The panel's settings reach the mirror and come back.
    for (auto [id, value] : { std::pair { 3116, 0.9375f }, { 3865, 1.0f }, { 3866, 0.0f }, { 3867, 2.0f }, { 3869, 1.0f } })
    {
        host.SetParameter (id, value);
        EXPECT_FLOAT_EQ (host.GetParameter (id), value) << id;
    }
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// The pad's peak over a hit of a number of blocks, with a fresh press.
float HitPeak (EditorOnProcessor& ioTest, int inTrack, int inBlocks)
{
    // Uses the press and release commands where the other HitPeak sends MIDI notes. Releasing
    // first ends a press left over from before, and the 40 blocks, about 58 ms, let its sound fade
    // so that it does not count towards the new peak.
    ioTest.Commands().ReleasePad (inTrack, 0);
    PeakOver (ioTest, 40); // what sounded before dies away
    ioTest.Commands().PressPad (inTrack, 127);
    const float peak = PeakOver (ioTest, inBlocks);
    ioTest.Commands().ReleasePad (inTrack, 0);
    return peak;
}

// A second of a 220 Hz tone as a float WAV file.
juce::File WriteToneWav (const juce::File& inFile)
{
    // A pitched tone is used because it keeps its level for the whole second, so the moment of
    // measuring hardly matters.
    std::vector<float> tone (44100);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.6f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * static_cast<float> (n) / 44100.0f);
    WavSpec spec;
    spec.tag = 3;
    spec.bytes = 4;
    const Bytes bytes = MakeWav (spec, tone);
    inFile.replaceWithData (bytes.data(), bytes.size());
    return inFile;
}

TEST_F (EditorOnProcessor, AnInPatchPreviewPlaysTheFileOnTheInstrumentAndTheLayerComesBack)
{
    const juce::File folder = juce::File::createTempFile ("vek-in-patch");
    folder.createDirectory();
    const juce::File wav = WriteToneWav (folder.getChildFile ("tone.wav"));

    VekSamplePreviewHost host (Commands(), MakeSamplePreviewEngine (*processor));
    constexpr int kTrack = 9, kLayer = 1;
    // The panel's instrument and layer: the engine reads track / 15.
    host.SetParameter (3116, kTrack / 15.0f);
    host.SetParameter (3867, static_cast<float> (kLayer));
    Run (20);
    const auto layerPath = [this] {
        const SamplePathMap map = processor->GetChunkManager()->GetSamplePaths (kTrack);
        const auto found = map.find (kFirstSampleBlock + kLayer);
        // A visible word stands for a layer without a path, so a failed comparison is readable and
        // the last check can tell whether the layer was empty at the start.
        return found != map.end() ? found->second.path : juce::String ("(none)");
    };
    const juce::String before = layerPath();

    host.LoadPreviewSampleIntoInstrument (wav);
    EXPECT_EQ (layerPath(), wav.getFullPathName());
    // The pending mark is what tells the manager that this layer is borrowed and still has to be
    // given back.
    EXPECT_TRUE (Commands().IsSamplePending (kTrack, kLayer));
    EXPECT_FLOAT_EQ (Commands().GetParameter (3096 + kTrack), 3.0f) << "the instrument is a sample player now";
    // The change of instrument type goes through a reload. A pad pressed before it is over could
    // still play the old instrument.
    ASSERT_TRUE (RunUntil ([this] { return Commands().GetPendingReloadStep() == 0 && ! Commands().IsBusy(); }));
    Run (40);

    // The pad plays the previewed file.
    float heard = 0.0f;
    // A hit is repeated until the file is heard. The peak is kept in a variable so that a failure
    // can print the last value measured.
    EXPECT_TRUE (RunUntil ([&] { return (heard = HitPeak (*this, kTrack, 30)) > 0.05f; })) << heard;

    // A second file on the same layer keeps what the layer held first.
    host.LoadPreviewSampleIntoInstrument (wav);
    // If the second load recorded the layer's present content, it would remember the first preview
    // as the original, and the flush below would put the preview back instead of the user's file.
    EXPECT_TRUE (Commands().IsSamplePending (kTrack, kLayer));

    // The browsing ends: the layer is as it was, and the pad no longer plays the file.
    host.FlushPendingSamples();
    EXPECT_FALSE (Commands().IsSamplePending (kTrack, kLayer));
    EXPECT_EQ (layerPath(), before);
    Run (40);
    // The hit heard last plays out (a second of tone): the layer changed under it without cutting it.
    PeakOver (*this, 800);
    // Silence can be expected only of a layer that was empty before; one that held a sample plays
    // that sample again.
    if (before == "(none)")
        EXPECT_LT (HitPeak (*this, kTrack, 30), 0.001f) << "an empty layer is empty again (" << heard << " while previewed)";
    folder.deleteRecursively();
}

TEST_F (EditorOnProcessor, ALoadedSampleFilePlaysOnTheCurrentLayerUntilItsUndo)
{
    const juce::File folder = juce::File::createTempFile ("vek-load-file");
    folder.createDirectory();
    const juce::File wav = WriteToneWav (folder.getChildFile ("tone.wav"));
    const juce::File text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");

    constexpr int kTrack = 11, kLayer = 2;
    // Instrument and layer are chosen through the same two parameters the browser's panel uses,
    // since LoadSampleFile is given a file name and no target.
    Commands().SetParameter (3116, kTrack / 15.0f, true);
    Commands().SetParameter (3867, static_cast<float> (kLayer), true);
    Run (20);
    const auto layerPath = [this] {
        const SamplePathMap map = processor->GetChunkManager()->GetSamplePaths (kTrack);
        const auto found = map.find (kFirstSampleBlock + kLayer);
        return found != map.end() ? found->second.path : juce::String();
    };
    juce::UndoManager& undo = processor->GetUndoManager();
    undo.clearUndoHistory();

    // What neither WAV nor AIFF reads is refused, and nothing can be undone.
    {
        // The scripted dialogs live in their own block, so they answer the refused load and are
        // gone before the successful one.
        ScriptedDialogService dialogs;
        EXPECT_FALSE (Commands().LoadSampleFile (text.getFullPathName()));
        ASSERT_EQ (dialogs.GetRequests().size(), 1u);
        EXPECT_EQ (dialogs.GetRequests()[0].title, "File not supported");
        EXPECT_EQ (dialogs.GetRequests()[0].message, "The file you selected is not supported by the application");
        // A refused file must add no undo step, or the user's next undo would appear to do
        // nothing.
        EXPECT_FALSE (undo.canUndo());
    }

    ASSERT_TRUE (Commands().LoadSampleFile (wav.getFullPathName()));
    EXPECT_EQ (layerPath(), wav.getFullPathName());
    EXPECT_FLOAT_EQ (Commands().GetParameter (3096 + kTrack), 3.0f) << "the instrument is a sample player now";
    EXPECT_EQ (undo.getUndoDescription(), "Load sample");
    ASSERT_TRUE (RunUntil ([this] { return Commands().GetPendingReloadStep() == 0 && ! Commands().IsBusy(); }));
    float heard = 0.0f;
    EXPECT_TRUE (RunUntil ([&] { return (heard = HitPeak (*this, kTrack, 30)) > 0.05f; })) << heard;

    // The undo empties the layer it found empty: the pad is silent again.
    ASSERT_TRUE (undo.undo());
    // The layer was empty before the load, so the undo has to remove the path altogether and not
    // just stop the sound.
    EXPECT_EQ (layerPath(), juce::String());
    Run (40);
    PeakOver (*this, 800); // the hit heard while loaded plays out, uncut
    EXPECT_LT (HitPeak (*this, kTrack, 30), 0.001f) << heard << " while loaded";
    folder.deleteRecursively();
}

TEST_F (EditorOnProcessor, ADamagedSoundFileIsRefusedWithItsReasonBeforeTheInstrumentChanges)
{
    const juce::File folder = juce::File::createTempFile ("vek-damaged-sample");
    folder.createDirectory();
    // Returns the bytes as a std::string, which can hold zeros and be cut with substr. At least
    // one channel's worth of samples is written even when the header says 0, so the file is wrong
    // in its channel count and not also short of data.
    auto wavWith = [] (WavSpec inSpec, size_t inFrames) {
        const Bytes bytes = MakeWav (inSpec, std::vector<float> (inFrames * static_cast<size_t> (std::max (1, inSpec.channels)), 0.5f));
        return std::string (bytes.begin(), bytes.end());
    };
    WavSpec noChannels;
    noChannels.channels = 0;
    WavSpec eightBit;
    eightBit.bytes = 1;
    const std::string good = wavWith (WavSpec(), 4410);
    struct Case { const char* name; std::string bytes; const char* reason; };
    // Each case breaks one thing, and the last text is the reason the dialog has to give. The cut
    // at 30 bytes falls inside the fmt chunk, whose 16 bytes begin at offset 20 in a plain WAV
    // file; the cut at 44 keeps the whole header and drops every sample.
    const Case cases[] = {
        { "no channels", wavWith (noChannels, 100), "no channels" },
        { "a text file", "these are my notes, not a sound", "neither WAV nor AIFF" },
        { "not a WAVE riff", "RIFF1234AVI LIST", "RIFF is not WAVE" },
        { "a cut header", good.substr (0, 30), "truncated fmt chunk" },
        { "8-bit samples", wavWith (eightBit, 100), "sample size not 16, 24 or 32 bits" },
        { "no frames", good.substr (0, 44), "no sound data" },
        { "empty", "", "file shorter than a header" },
    };

    constexpr int kTrack = 6, kLayer = 0;
    Commands().SetParameter (3116, kTrack / 15.0f, true);
    Commands().SetParameter (3867, static_cast<float> (kLayer), true);
    // The choice of instrument and layer may itself cause work in the engine. It has to be over
    // before the type and the peak are recorded as the state to compare with.
    ASSERT_TRUE (RunUntil ([this] { return Commands().GetPendingReloadStep() == 0 && ! Commands().IsBusy(); }));
    const float typeBefore = Commands().GetParameter (3096 + kTrack);
    ASSERT_NE (typeBefore, 3.0f) << "the pad must not play samples yet for the test to show the switch";
    // Measured once before the first case; since no case may change anything, the same reference
    // holds for the whole loop.
    const float heardBefore = HitPeak (*this, kTrack, 30);
    juce::UndoManager& undo = processor->GetUndoManager();
    undo.clearUndoHistory();

    // Looks at the type, the layer's path, the undo history and the sound, because a load that
    // failed halfway could leave any one of them changed while the others look right. The
    // tolerance adds a small fixed amount to the 2 %, so a nearly silent pad does not fail on
    // rounding.
    auto expectNothingChanged = [&] {
        EXPECT_FLOAT_EQ (Commands().GetParameter (3096 + kTrack), typeBefore) << "the instrument type stayed";
        EXPECT_EQ (processor->GetChunkManager()->GetSamplePaths (kTrack).count (kFirstSampleBlock + kLayer), 0u);
        EXPECT_FALSE (undo.canUndo());
        Run (20);
        EXPECT_NEAR (HitPeak (*this, kTrack, 30), heardBefore, 0.02f * heardBefore + 1.0e-4f) << "the pad plays as before";
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::File file = folder.getChildFile ("damaged.wav");
        file.deleteFile();
        // JUCE's replaceWithData deletes the file when it is given zero bytes, so the empty case
        // has to be made with create; otherwise it would test a missing file instead.
        ASSERT_TRUE (c.bytes.empty() ? file.create().wasOk() : file.replaceWithData (c.bytes.data(), c.bytes.size()));
        ScriptedDialogService dialogs;
        EXPECT_FALSE (Commands().LoadSampleFile (file.getFullPathName()));
        ASSERT_EQ (dialogs.GetRequests().size(), 1u);
        EXPECT_EQ (dialogs.GetRequests()[0].title, "File not supported");
        // The dialog's text is the general sentence, an empty line, then the file's own name and
        // the specific reason. Each case uses the same name, so the reason is the part that
        // varies.
        EXPECT_EQ (dialogs.GetRequests()[0].message,
                   juce::String ("The file you selected is not supported by the application\n\ndamaged.wav: ") + c.reason);
        // A browser preview of it changes nothing either, and says nothing.
        Commands().LoadPreviewSampleIntoInstrument (file.getFullPathName());
        EXPECT_FALSE (Commands().IsSamplePending (kTrack, kLayer));
        // Still one request: the browser's preview refuses the same file without a dialog, since a
        // message for each file clicked would get in the way of browsing.
        EXPECT_EQ (dialogs.GetRequests().size(), 1u);
        expectNothingChanged();
    }

    // A FIFO named like a sound is refused without being opened (which would
    // wait for a writer for ever).
    const juce::File fifo = folder.getChildFile ("pipe.wav");
    // Mode 0600 gives the test's own user permission to read the pipe, so it cannot be refused for
    // lack of access; the expected reason is that it is not a regular file.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    {
        ScriptedDialogService dialogs;
        EXPECT_FALSE (Commands().LoadSampleFile (fifo.getFullPathName()));
        ASSERT_EQ (dialogs.GetRequests().size(), 1u);
        EXPECT_TRUE (dialogs.GetRequests()[0].message.endsWith ("pipe.wav: not a regular file"));
    }
    expectNothingChanged();
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

// Host parameters, the parameter funnel and the state chunk.

#include "plugin_test_support.h"
#include "test_kernel.h"
#include "kernel/vek_software_kernel.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/parameter_ids.h"
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace juce {
// The platform message pump (modal loops are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct Fixture : ::testing::Test
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, 32 };
    juce::MidiBuffer midi;

    void RenderBlocks (int inBlocks)
    {
        for (int i = 0; i < inBlocks; ++i)
            processor->processBlock (buffer, midi);
    }

    std::vector<KernelMessage> Staged() const
    {
        std::vector<KernelMessage> out;
        auto* kernel = processor->GetKernel();
        for (int i = 0; i < kernel->GetStagedCount(); ++i)
            out.push_back (*kernel->GetStagedMessage (i));
        return out;
    }

    void SetUp() override
    {
        ASSERT_TRUE (processor != nullptr);
        processor->prepareToPlay (44100.0, 32);
        RenderBlocks (30);   // past the first 20 ms window
    }
};

int CountOfType (const std::vector<KernelMessage>& inMessages, uint32_t inHeaderLowBits, uint32_t inMask)
{
    int n = 0;
    for (const auto& m : inMessages)
        if ((static_cast<uint32_t> (m.words[1]) & inMask) == inHeaderLowBits)
            ++n;
    return n;
}

TEST_F (Fixture, HostWritesAreReadBackAtOnceAndAppliedAtTheNextBlock)
{
    auto* param = processor->getParameters()[5];
    param->setValue (0.25f);
    EXPECT_EQ (param->getValue(), 0.25f);
    EXPECT_EQ (processor->getParameter (5), 0.25f);
    RenderBlocks (1);
    EXPECT_EQ (processor->GetUIEventManager()->GetParameter (5), 0.25f);

    // Ids from 769 up are not host parameters; 3780 alone is the binding.
    const float before = processor->getParameter (800);
    processor->SetHostParameter (800, 0.5f);
    RenderBlocks (1);
    EXPECT_EQ (processor->getParameter (800), before);
}

TEST_F (Fixture, NoticesAreCoalescedInsideTwentyMilliseconds)
{
    processor->GetKernel()->SetEditorOpen (true);
    ParameterSourceFlags flags;
    flags.notifyGui = true;
    flags.applyToKernel = true;

    ASSERT_TRUE (processor->SetParameterFromSource (5, 0.4f, flags));
    auto staged = Staged();
    ASSERT_EQ (CountOfType (staged, 12u | (5u << 8), 0x00FFFFFFu), 1);
    const auto& notice = staged.back();
    EXPECT_EQ (notice.words[0], 12);
    EXPECT_EQ ((static_cast<uint32_t> (notice.words[1]) >> 24) & 3u, 1u);   // GUI bit, not host
    float value;
    std::memcpy (&value, &notice.words[2], 4);
    EXPECT_EQ (value, 0.4f);

    processor->SetParameterFromSource (5, 0.5f, flags);
    EXPECT_EQ (CountOfType (Staged(), 12u | (5u << 8), 0x00FFFFFFu), 1);

    flags.force = true;
    processor->SetParameterFromSource (5, 0.6f, flags);
    EXPECT_EQ (CountOfType (Staged(), 12u | (5u << 8), 0x00FFFFFFu), 2);
}

// A processor past its start-up blocks, with the editor open so notices are told.
std::unique_ptr<AudibleTestProcessor> MakeSettledWithEditorOpen()
{
    std::unique_ptr<AudibleTestProcessor> processor (AudibleTestProcessor::Make());
    if (processor == nullptr)
        return processor;
    processor->prepareToPlay (44100.0, 32);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    for (int i = 0; i < 30; ++i)
        processor->processBlock (buffer, midi);
    processor->GetKernel()->SetEditorOpen (true);
    return processor;
}

TEST (DeferredNotices, TheLastValueOfABurstIsToldAfterTheWindow)
{
    std::unique_ptr<AudibleTestProcessor> processor = MakeSettledWithEditorOpen();
    ASSERT_NE (processor, nullptr);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;

    ParameterSourceFlags flags;
    flags.notifyGui = flags.applyToKernel = true;
    auto& notices = processor->GetTestKernel().notices;
    notices.clear();
    processor->SetParameterFromSource (5, 0.4f, flags);
    processor->SetParameterFromSource (5, 0.5f, flags);
    processor->SetParameterFromSource (5, 0.7f, flags); // the burst's last value
    for (int i = 0; i < 30; ++i)
        processor->processBlock (buffer, midi);
    ASSERT_EQ (notices.size(), 2u);
    EXPECT_EQ (notices[0], std::make_pair (5, 0.4f));
    EXPECT_EQ (notices[1], std::make_pair (5, 0.7f)) << "told once the window passed";
}

// The held notices are walked only once the lowest stamp's window can have
// passed: an instance that walks them every block tells the same notices in
// the same blocks through bursts on ids told at different blocks (a later
// burst on an earlier-told id comes due first), a forced notice on a held
// id, a burst of many ids and idle stretches between them.
TEST (DeferredNotices, HeldNoticesLeaveInTheSameBlocksAsWithAWalkEveryBlock)
{
    std::unique_ptr<AudibleTestProcessor> fast (AudibleTestProcessor::Make());
    std::unique_ptr<AudibleTestProcessor> full (AudibleTestProcessor::Make());
    ASSERT_NE (fast, nullptr);
    ASSERT_NE (full, nullptr);
    full->SetDeferredNoticeBounds (false);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    for (auto* p : { fast.get(), full.get() })
    {
        p->prepareToPlay (44100.0, 32);
        for (int i = 0; i < 30; ++i)
            p->processBlock (buffer, midi);
        p->GetKernel()->SetEditorOpen (true);
        p->GetTestKernel().notices.clear();
    }

    struct Write { int block; int id; float value; bool force; };
    std::vector<Write> writes = { { 5, 7, 0.1f, false },   { 10, 8, 0.1f, false },  { 20, 8, 0.2f, false },
                                  { 21, 7, 0.2f, false },  { 22, 7, 0.3f, false },  { 25, 8, 0.3f, true },
                                  { 26, 8, 0.4f, false },  { 90, 9, 0.5f, false },  { 91, 9, 0.6f, false },
                                  { 140, 7, 0.7f, true },  { 141, 7, 0.8f, false } };
    for (int id = 300; id < 340; ++id)
    {
        writes.push_back ({ 200, id, 0.25f, false });
        writes.push_back ({ 200 + (id - 300) / 4, id, 0.5f, false });
    }
    std::sort (writes.begin(), writes.end(), [] (const Write& a, const Write& b) { return a.block < b.block; });

    ParameterSourceFlags flags;
    flags.notifyGui = flags.applyToKernel = true;
    size_t next = 0;
    int mismatches = 0;
    for (int block = 0; block < 320; ++block)
    {
        for (; next < writes.size() && writes[next].block == block; ++next)
            for (auto* p : { fast.get(), full.get() })
            {
                ParameterSourceFlags write = flags;
                write.force = writes[next].force;
                p->SetParameterFromSource (writes[next].id, writes[next].value, write);
            }
        fast->processBlock (buffer, midi);
        full->processBlock (buffer, midi);
        if (fast->GetTestKernel().notices != full->GetTestKernel().notices && mismatches++ == 0)
            ADD_FAILURE() << "block " << block;
    }
    EXPECT_EQ (mismatches, 0);
    // Every burst's last value was told.
    const auto& told = fast->GetTestKernel().notices;
    for (const auto& last : { std::make_pair (7, 0.8f), std::make_pair (8, 0.4f), std::make_pair (9, 0.6f),
                              std::make_pair (339, 0.5f) })
        EXPECT_NE (std::find (told.begin(), told.end(), last), told.end()) << last.first;
}

// More notices than a block stages: those without room wait, one per id, and
// leave with the id's latest value; no id's older value comes after a newer.
TEST (DeferredNotices, ABurstPastTheStagingRoomIsToldWholeAndInOrder)
{
    std::unique_ptr<AudibleTestProcessor> processor = MakeSettledWithEditorOpen();
    ASSERT_NE (processor, nullptr);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    auto& notices = processor->GetTestKernel().notices;
    notices.clear();
    notices.reserve (16384);

    ParameterSourceFlags flags;
    flags.notifyGui = flags.applyToKernel = true;
    constexpr int kFirst = 1000, kCount = 1500;
    for (int id = kFirst; id < kFirst + kCount; ++id)
        processor->SetParameterFromSource (id, 0.25f, flags);
    // Newer values for ids told at once (they wait for their window) and for
    // ids still waiting for room.
    for (int id = kFirst; id < kFirst + 100; ++id)
        processor->SetParameterFromSource (id, 0.5f, flags);
    for (int id = kFirst + kCount - 100; id < kFirst + kCount; ++id)
        processor->SetParameterFromSource (id, 0.5f, flags);
    for (int i = 0; i < 60; ++i)
        processor->processBlock (buffer, midi);

    std::map<int, std::vector<float>> told;
    for (const auto& notice : notices)
        told[notice.first].push_back (notice.second);
    int wrong = 0;
    for (int id = kFirst; id < kFirst + kCount; ++id)
    {
        const bool changed = id < kFirst + 100 || id >= kFirst + kCount - 100;
        const auto& values = told[id];
        const bool ok = ! values.empty() && values.back() == (changed ? 0.5f : 0.25f)
                        && std::is_sorted (values.begin(), values.end());
        if (! ok && wrong++ < 3)
            ADD_FAILURE() << "id " << id << ": " << values.size() << " notices";
    }
    EXPECT_EQ (wrong, 0);
}

TEST_F (Fixture, UndoPointOncePerIdUntilAcknowledged)
{
    ParameterSourceFlags flags;
    flags.undoable = true;
    processor->SetParameterFromSource (40, 0.1f, flags);
    processor->SetParameterFromSource (40, 0.2f, flags);
    const auto staged = Staged();
    ASSERT_EQ (CountOfType (staged, 8787u, 0xFFFFFFFFu), 1);
    for (const auto& m : staged)
        if (static_cast<uint32_t> (m.words[1]) == 8787u)
        {
            EXPECT_EQ (m.words[0], 24);
            EXPECT_EQ (m.words[2], 40);
            EXPECT_EQ (m.words[5], 0);
        }

    // Not undoable: no edit event.
    processor->SetParameterFromSource (4000, 0.2f, flags);
    EXPECT_EQ (CountOfType (Staged(), 8787u, 0xFFFFFFFFu), 1);
}

// Host gestures by parameter index.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    std::map<int, int> begins, ends;
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int inIndex, bool inStarting) override { ++(inStarting ? begins : ends)[inIndex]; }
};

// Renders blocks and runs the message loop (the dispatcher's timers) until
// the condition holds; false after the bound.
bool RenderAndPumpUntil (VekAudioProcessor& ioProcessor, const std::function<bool()>& inCondition, int inBoundMs)
{
    juce::AudioBuffer<float> buffer (34, 32);
    const auto start = juce::Time::getMillisecondCounter();
    while (! inCondition())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<juce::uint32> (inBoundMs))
            return false;
        juce::MidiBuffer midi;
        ioProcessor.processBlock (buffer, midi);
        while (juce::dispatchNextMessageOnSystemQueue (true))
            ;
        juce::Thread::sleep (1);
    }
    return true;
}

// More undoable edits in one block than its staging holds (the host ones
// with their notices), each id changed twice: every edit still reaches the
// dispatcher, so every id gets one undo step back to the value it started
// from, and every host gesture opened is closed.
TEST_F (Fixture, ABurstOfEditsPastTheStagingRoomIsOneUndoStepPerId)
{
    auto& undo = processor->GetUndoManager();
    undo.setMaxNumberOfStoredUnits (1 << 24, 4096);
    struct Range { int first, last; bool host; };
    std::vector<std::pair<int, bool>> ids;
    for (const Range r : { Range { 7, 104, true }, Range { 143, 238, true }, Range { 287, 768, true },
                           Range { 770, 817, false }, Range { 834, 869, false }, Range { 1735, 1750, false },
                           Range { 2984, 3037, false }, Range { 3039, 3078, false } })
        for (int id = r.first; id <= r.last; ++id)
            ids.emplace_back (id, r.host);

    RenderBlocks (30); // every notice's window has passed
    GestureLog gestures;
    const auto& parameters = processor->getParameters();
    for (const auto& [id, host] : ids)
        if (host)
            parameters[id]->addListener (&gestures);

    std::map<int, float> original, last;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& [id, host] : ids)
        {
            if (pass == 0)
                original[id] = processor->getParameter (id);
            float value = 0.25f;
            for (float candidate : { 0.25f, 0.5f, 0.75f })
                if (candidate != original[id] && (pass == 0 || candidate != last[id]))
                {
                    value = candidate;
                    break;
                }
            last[id] = value;
            ParameterSourceFlags flags;
            flags.undoable = flags.notifyGui = true;
            flags.notifyHost = host;
            ASSERT_TRUE (processor->SetParameterFromSource (id, value, flags));
        }

    const int stepsBefore = undo.getUndoDescriptions().size();
    const int expected = stepsBefore + static_cast<int> (ids.size());
    EXPECT_TRUE (RenderAndPumpUntil (*processor, [&] { return undo.getUndoDescriptions().size() >= expected; }, 10000));
    RenderAndPumpUntil (*processor, [] { return false; }, 200);
    EXPECT_EQ (undo.getUndoDescriptions().size(), expected) << "one step per id";
    int open = 0;
    for (const auto& [id, host] : ids)
        if (host && (gestures.begins[id] != 1 || gestures.ends[id] != 1) && open++ < 3)
            ADD_FAILURE() << "id " << id << ": " << gestures.begins[id] << " gestures opened, " << gestures.ends[id] << " closed";
    EXPECT_EQ (open, 0);

    // Undone a few steps a block (the kernel's ring takes them), each id is
    // back where it started.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        processor->Undo();
        if (i % 64 == 63)
            RenderBlocks (2);
    }
    RenderBlocks (4);
    int wrong = 0;
    for (const auto& [id, host] : ids)
        if (processor->getParameter (id) != original[id] && wrong++ < 3)
            ADD_FAILURE() << "id " << id << " undone to " << processor->getParameter (id) << ", started at " << original[id];
    EXPECT_EQ (wrong, 0);
    for (const auto& [id, host] : ids)
        if (host)
            parameters[id]->removeListener (&gestures);
}

// Fills the block's staging to its last record with records nobody acts on.
void FillStaging (VekSoftwareKernel& ioKernel)
{
    while (KernelMessage* record = ioKernel.StageMessage (8))
    {
        record->words[0] = 8;
        record->words[1] = static_cast<int32_t> (83u | (99u << 8));
    }
}

// A settle check that comes while the block's staging is full is still
// answered, at the next block with room and from the value then: "settled"
// clears the edit's mark (later changes make undo steps again), "still
// moving" keeps it.
TEST (SettleAnswers, ACheckThatFindsTheStagingFullIsStillAnswered)
{
    std::unique_ptr<AudibleTestProcessor> processor = MakeSettledWithEditorOpen();
    ASSERT_NE (processor, nullptr);
    juce::AudioBuffer<float> buffer (34, 32);
    juce::MidiBuffer midi;
    AudibleTestKernel& kernel = processor->GetTestKernel();

    struct Case { const char* what; int id; float asked; int bytes; uint32_t header; bool pending; };
    const Case cases[] = { { "the value holds", 40, 0.3f, 16, 9043u, false },
                           { "the value moved on", 41, 0.7f, 20, 8787u, true } };
    ParameterSourceFlags flags;
    flags.undoable = true;
    for (const Case& c : cases)
        processor->SetParameterFromSource (c.id, 0.3f, flags);
    processor->processBlock (buffer, midi); // the edit events leave
    kernel.edits.clear();

    FillStaging (kernel);
    for (const Case& c : cases)
    {
        KernelMessage check;
        check.Clear();
        check.words[0] = 12;
        check.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (36u << 8) | (12u << 16));
        check.words[2] = c.id;
        std::memcpy (&check.words[3], &c.asked, sizeof (float));
        ASSERT_TRUE (kernel.GetProxy().PostToKernelRaw (check));
    }
    for (int i = 0; i < 4; ++i)
        processor->processBlock (buffer, midi);

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<AudibleTestKernel::EditRecord> answers;
        for (const auto& record : kernel.edits)
            if (record.id == c.id)
                answers.push_back (record);
        ASSERT_EQ (answers.size(), 1u);
        EXPECT_EQ (answers[0].bytes, c.bytes);
        EXPECT_EQ (answers[0].header, c.header);
        EXPECT_EQ (answers[0].value, 0.3f);
        EXPECT_EQ (processor->IsEditPending (c.id), c.pending);
    }
}

TEST_F (Fixture, AutomationCaptureTakesControllerItemsInsteadOfApplyingThem)
{
    ParameterSourceFlags plain;
    processor->SetParameterFromSource (kParam_CopyEraseMode, 1.0f, plain);
    ParameterSourceFlags capturable;
    capturable.capturable = true;
    capturable.applyToKernel = true;
    const float pan = processor->getParameter (60);
    processor->SetParameterFromSource (60, 0.9f, capturable);
    EXPECT_EQ (processor->getParameter (60), pan);
    processor->SetParameterFromSource (5, 0.9f, capturable);   // not a controller item
    EXPECT_EQ (processor->getParameter (5), 0.9f);
}

TEST_F (Fixture, StateChunkRoundTripsThroughAFreshInstance)
{
    processor->getParameters()[3]->setValue (0.75f);
    processor->getParameters()[700]->setValue (0.125f);
    RenderBlocks (1);

    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 0u);
    EXPECT_EQ (static_cast<uint8_t> (chunk[0]), 0x78);   // zlib header

    ProcessorPtr fresh (VekAudioProcessor::Create());
    fresh->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_EQ (fresh->getParameter (3), 0.75f);
    EXPECT_EQ (fresh->getParameter (700), 0.125f);

    // The same state without compression is accepted too.
    juce::MemoryBlock plain;
    {
        juce::MemoryInputStream in (chunk, false);
        juce::GZIPDecompressorInputStream zlib (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
        zlib.readIntoMemoryBlock (plain);
    }
    ProcessorPtr fromPlain (VekAudioProcessor::Create());
    fromPlain->setStateInformation (plain.getData(), static_cast<int> (plain.getSize()));
    EXPECT_EQ (fromPlain->getParameter (3), 0.75f);
}

TEST_F (Fixture, BadChunksAreRefusedAndRenderingGoesOn)
{
    processor->getParameters()[3]->setValue (0.75f);
    RenderBlocks (1);
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);

    juce::Random random (1234);
    std::vector<uint8_t> junk (4096);
    for (auto& b : junk)
        b = static_cast<uint8_t> (random.nextInt (256));
    processor->setStateInformation (junk.data(), static_cast<int> (junk.size()));
    processor->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize() / 2));
    processor->setStateInformation (nullptr, 0);
    EXPECT_EQ (processor->getParameter (3), 0.75f);
    RenderBlocks (4);
    EXPECT_EQ (processor->getParameter (3), 0.75f);
}

TEST_F (Fixture, DescriptionForTheHost)
{
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_TRUE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    // Every parameter that controls something is offered for automation.
    for (auto* p : processor->getParameters())
        EXPECT_EQ (p->isAutomatable(), ! p->getName (64).startsWith ("Unused ")) << p->getParameterIndex();

    // Stable string ids, one per parameter (the VST3 ids and LV2 symbols
    // come from them), and the defaults of a new project.
    std::set<juce::String> ids;
    for (auto* p : processor->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), "p" + juce::String (p->getParameterIndex()));
        ids.insert (withId->getParameterID());
    }
    EXPECT_EQ (static_cast<int> (ids.size()), kNumHostParameters);
    // A further instance names its parameters the same (the strings are made once per process).
    ProcessorPtr further { VekAudioProcessor::Create() };
    ASSERT_NE (further, nullptr);
    ASSERT_EQ (further->getParameters().size(), processor->getParameters().size());
    for (auto* p : further->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), "p" + juce::String (p->getParameterIndex()));
        EXPECT_EQ (withId->name, "p" + juce::String (p->getParameterIndex()));
    }
    struct Default { int id; float value; };
    for (const Default& d : { Default { 0, 0.88f }, Default { 6, 1.0f }, Default { 110, 1.0f }, Default { 39, 0.78946f },
                              Default { 57, 0.5f }, Default { 175, 1.0f }, Default { 5, 0.0f }, Default { 768, 0.0f } })
        EXPECT_EQ (processor->getParameters()[d.id]->getDefaultValue(), d.value) << d.id;

    EXPECT_EQ (processor->getInputChannelName (0), "1");
    EXPECT_EQ (processor->getInputChannelName (1), "2");
    EXPECT_EQ (processor->getOutputChannelName (0), "-1");
    EXPECT_EQ (processor->getOutputChannelName (33), "32");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

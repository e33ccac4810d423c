// Controller mapper, controller message thread and the copy/erase state machine.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "hardware/controller_mode_state.h"
#include "hardware/hw_mapper.h"
#include "hardware/hw_msg_manager.h"
#include "midi/fake_audio_processor.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Waits for something another thread does, looking every 5 ms for about 2.5 seconds (500 * 5 ms).
// It returns as soon as the condition holds, so the limit costs time only on failure.
template <typename Condition>
bool Eventually (Condition&& inCondition)
{
    for (int i = 0; i < 500; ++i)
    {
        if (inCondition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // One last look, for a condition that came true during the final sleep.
    return inCondition();
}

class HardwareServices : public ::testing::Test
{
protected:
    // Each test gets a mapper of its own with default arguments, so pending and owner state does
    // not carry over.
    void SetUp() override { mapper = VekHWMapper::CreateInstance(); }
    void TearDown() override { VekHWMapper::DeleteInstance(); }

    VekHWMapper* mapper = nullptr;
};

} // namespace

TEST_F (HardwareServices, MapperIsOneProcessWideInstance)
{
    ASSERT_NE (mapper, nullptr);
    EXPECT_EQ (VekHWMapper::CreateInstance(), mapper);
    EXPECT_EQ (VekHWMapper::GetInstance(), mapper);
    EXPECT_EQ (mapper->GetOwner(), nullptr);
    EXPECT_FALSE (mapper->IsControllerScanRunning());

    FakeAudioProcessor a, b;
    mapper->AttachProcessor (&a); // no controller: a waits as the pending instance
    EXPECT_EQ (mapper->GetPending(), &a);
    EXPECT_FALSE (mapper->IsOwner (&a));
    // Forgetting goes by the pointer given: b was never pending, so a keeps its place until it is
    // forgotten itself.
    mapper->ForgetProcessor (&b); // another instance going away leaves a alone
    EXPECT_EQ (mapper->GetPending(), &a);
    mapper->ForgetProcessor (&a);
    EXPECT_EQ (mapper->GetPending(), nullptr);

    VekHWMapper::DeleteInstance();
    EXPECT_EQ (VekHWMapper::GetInstance(), nullptr);
    // The member must not keep pointing at the deleted instance, and TearDown again has one to
    // delete.
    mapper = VekHWMapper::CreateInstance();
}

TEST_F (HardwareServices, MessageThreadRebindsDrainsAndForgetsItsInstance)
{
    // Declared outside the inner block so that it outlives the message manager, which uses it
    // until its destructor has run.
    FakeAudioProcessor processor;
    {
        VekHWMsgManager messages (&processor, mapper);
        EXPECT_TRUE (messages.isThreadRunning());
        EXPECT_EQ (messages.getThreadName(), "VekMidiSend");

        std::int32_t record[VekHWMsgManager::kProcessorEventWords] = {};
        // An empty queue gives false, so a caller must check the result before it reads the
        // record.
        EXPECT_FALSE (messages.PopProcessorEvent (record));
        EXPECT_FALSE (messages.IsControllerScanRunning());

        // Not the owner: lights are taken off the queue and dropped.
        for (int item = 0; item < 100; ++item)
            EXPECT_TRUE (messages.PostLight (item, 1));
        messages.Tick();
        // The sending thread empties the queue, so the count reaches 0 some time after Tick and
        // has to be waited for.
        EXPECT_TRUE (Eventually ([&] { return messages.GetQueuedLightCount() == 0; }));

        messages.RequestProcessorRebind();
        // The rebind is a request that is carried out later. Without a controller the processor
        // ends up pending, not as owner.
        EXPECT_TRUE (Eventually ([&] { return mapper->GetPending() == &processor; }));
        EXPECT_TRUE (Eventually ([&] { return messages.IsLightRefreshDue(); }));
        // Not the owner: the refresh stays due until the instance owns the controller.
        messages.RefreshAllLights();
        EXPECT_TRUE (messages.IsLightRefreshDue());

        // Calls the audio thread makes must be harmless without a controller.
        messages.SetPulseFlag();
        messages.Tick();
        messages.ParameterChanged (105, 1.0f);
        messages.PostDisplayText ("Kit Loaded", 10, 0, 0);
        messages.PostDisplayValue (3);
        // Detaching while the thread still runs must leave the manager usable: the pop after it
        // finds nothing and does not fail.
        messages.DetachProcessor();
        EXPECT_FALSE (messages.PopProcessorEvent (record));
    }
    // The instance is gone: the mapper must not keep it as pending.
    EXPECT_EQ (mapper->GetPending(), nullptr);
}

TEST_F (HardwareServices, ManyMessageThreadsStartAndStopCleanly)
{
    FakeAudioProcessor processor;
    for (int i = 0; i < 20; ++i)
    {
        VekHWMsgManager messages (&processor, mapper);
        // Waking the thread just before the destructor makes the stop meet a thread that may be
        // starting, waking or working; twenty rounds vary the timing.
        messages.Wake();
    }
    // Both pointers may be null; the calls below then have nothing to act on and must simply
    // return.
    VekHWMsgManager withoutMapper (nullptr, nullptr);
    withoutMapper.RequestProcessorRebind();
    withoutMapper.DetachProcessor();
    // There is no value to compare: the test passes by getting here without a crash or a hang.
    SUCCEED();
}

TEST (ControllerModeState, EraseTakesTheFirstSelectionAndReturnsToIdle)
{
    FakeAudioProcessor processor;
    ControllerModeState mode (&processor);
    // Starting erase returns false, while starting copy in the next test returns true.
    EXPECT_FALSE (mode.SetCopyEraseMode (1));
    // Every slot light goes to 0, kernel only.
    ASSERT_EQ (processor.parameterChanges.size(), 8u);
    for (int slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ (processor.parameterChanges[(size_t) slot].id, 3782 + slot);
        EXPECT_EQ (processor.parameterChanges[(size_t) slot].value, 0.0f);
        EXPECT_TRUE (processor.parameterChanges[(size_t) slot].flags.applyToKernel);
        EXPECT_FALSE (processor.parameterChanges[(size_t) slot].flags.notifyGui);
    }
    // SetCopyEraseMode only sets the next state, and each Update makes one step: 0 to 1, then 1 to
    // 2. State 2 waits for a selection, so the third Update changes nothing.
    mode.Update();
    EXPECT_EQ (mode.GetState(), 1);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 2);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 2);

    // Drops the eight slot changes from the start, so the count below is of the selection's change
    // alone.
    processor.Clear();
    mode.AddSelectedItem (1, { kControllerSelectionKind_PAD, 2 });
    ASSERT_EQ (processor.parameterChanges.size(), 1u);
    EXPECT_EQ (processor.parameterChanges[0].id, 3782);
    EXPECT_EQ (processor.parameterChanges[0].value, 55.0f); // the third pad's light
    mode.Update();
    EXPECT_EQ (mode.GetState(), 3);
    EXPECT_TRUE (mode.IsBusy());
    mode.AddSelectedItem (1, { kControllerSelectionKind_PAD, 4 }); // ignored while busy
    // Slot 1 is still empty, which shows that the second pad was not queued for later either.
    EXPECT_EQ (mode.GetSelectedItem (1).kind, kControllerSelectionKind_EMPTY);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 5);
    // The slots are emptied on the step from 3 to 5, before the machine returns to idle.
    EXPECT_EQ (mode.GetSelectedItem (0).kind, kControllerSelectionKind_EMPTY);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 0);
}

TEST (ControllerModeState, CopyWaitsForACompleteSelection)
{
    FakeAudioProcessor processor;
    ControllerModeState mode (&processor);
    EXPECT_TRUE (mode.SetCopyEraseMode (2));
    mode.Update();
    mode.Update();
    EXPECT_EQ (mode.GetState(), 2);

    mode.AddSelectedItem (2, { kControllerSelectionKind_PAD, 1 }); // pads do not copy
    // The next state is still the waiting one, so a rejected pad does not move the copy on.
    EXPECT_EQ (mode.GetNextState(), 2);
    mode.AddSelectedItem (2, { kControllerSelectionKind_PATTERN, 1 });
    mode.Update();
    // State 8 is passed twice. After the first pattern it leads to 4, which waits for the target;
    // after the second it leads to 9 and then back to 0.
    EXPECT_EQ (mode.GetState(), 8);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 4);
    mode.AddSelectedItem (2, { kControllerSelectionKind_PATTERN, 4 });
    mode.Update();
    EXPECT_EQ (mode.GetState(), 8);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 9);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 0);
}

TEST (ControllerModeState, NinthSelectionIsDroppedAndCancelEmptiesTheSlots)
{
    // The machine also runs without a processor; it then has no lights to set.
    ControllerModeState mode (nullptr);
    mode.SetCopyEraseMode (1);
    mode.Update();
    mode.Update();
    // Nine adds with no Update between them, so the machine doesn't turn busy and ignore the later
    // ones. Items 0 to 7 fill the eight slots and item 8 finds no room.
    for (int i = 0; i < 9; ++i)
        mode.AddSelectedItem (1, { kControllerSelectionKind_PATTERN, i });
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ (mode.GetSelectedItem (slot).index, slot);

    mode.SetCopyEraseMode (0);
    // Cancelling only sets the next state to 6. The slots are emptied by the Update that follows,
    // and one more Update returns to 0.
    EXPECT_EQ (mode.GetNextState(), 6);
    mode.Update();
    EXPECT_EQ (mode.GetSelectedItem (0).kind, kControllerSelectionKind_EMPTY);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 0);

    mode.TogglePatternLengthMode (1.0f);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 12);
    // Switching the mode off goes through state 16, so it takes two Updates to be idle again.
    mode.TogglePatternLengthMode (0.0f);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 16);
    mode.Update();
    EXPECT_EQ (mode.GetState(), 0);
}

namespace {

// A processor with settable values; an id that was never set reads as 0. counts chooses whether it
// reports a write count, so both ways of noticing a change can be tested.
struct ValuedProcessor : FakeAudioProcessor
{
    float GetParameter (int inId) override
    {
        const auto found = values.find (inId);
        return found != values.end() ? found->second : 0.0f;
    }
    bool GetParameterGeneration (uint32_t& outGeneration) override
    {
        outGeneration = generation;
        return counts;
    }
    void Set (int inId, float inValue)
    {
        values[inId] = inValue;
        // The count rises even when the value stays the same, so it tells of writes and not of
        // changes.
        ++generation;
    }
    std::map<int, float> values;
    bool counts = false;
    uint32_t generation = 0;
};

} // namespace

// Not the owner, a refresh that repeats the last one with the same values is
// skipped (with a processor that counts its parameter writes, without
// reading them while the count stays): through stretches of refreshes broken
// by a change of each value it reads, by a write of another parameter and by
// parameter changes told to the lights (which move the same state), the
// state stays that of a manager that runs every refresh.
TEST_F (HardwareServices, RepeatedRefreshWhileNotTheOwnerEndsInTheFullState)
{
    // With a count the skip can rely on the number alone; without one it has to compare the values
    // it reads. Both must give the same lights.
    for (const bool counts : { false, true })
    {
        SCOPED_TRACE (counts ? "with a write count" : "without a write count");
        ValuedProcessor processor;
        processor.counts = counts;
        // Without a mapper neither manager can be the owner. They share one processor and so see
        // the same values; the only difference between them is the skip.
        VekHWMsgManager fast (&processor, nullptr);
        VekHWMsgManager full (&processor, nullptr);
        full.SetRefreshRepeatSkip (false);
        processor.values = { { 3134, 5.0f }, { 3133, 2.0f }, { 3139, 0.0f } };

        struct Step { int id; float value; bool told; };
        // Many ids come first as a silent write and then as a told one. The second 3136 step
        // repeats the value 5.0, so there only the told change is new.
        const Step steps[] = {
            { 3136, 5.0f, false }, { 3136, 5.0f, true },  { 3135, 2.0f, false }, { 3135, 2.0f, true },
            { 3781, 1.0f, false }, { 3781, 2.0f, true },  { 3116, 0.4f, false }, { 3116, 0.8f, true },
            { 3144, 1.0f, false }, { 3144, 0.0f, true },  { 3145, 9.0f, false }, { 3147, 1.0f, false },
            { 3147, 2.0f, false }, { 3134, 7.0f, true },  { 3133, 1.0f, true },  { 3147, 0.0f, false },
            { 3000, 1.0f, false }, { 3781, 0.0f, false },
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE (step.id);
            processor.Set (step.id, step.value);
            if (step.told)
            {
                fast.ParameterChanged (step.id, step.value);
                full.ParameterChanged (step.id, step.value);
                // Compared before any refresh, since a refresh could cover up a difference made by
                // the told change.
                EXPECT_EQ (fast.GetLightState(), full.GetLightState());
            }
            // The first refresh after a write has something new to read and the three after it
            // repeat, so each step tests both noticing a change and skipping.
            for (int i = 0; i < 4; ++i)
            {
                fast.RefreshAllLights();
                full.RefreshAllLights();
                EXPECT_EQ (fast.GetLightState(), full.GetLightState()) << "refresh " << i;
            }
        }
    }
}

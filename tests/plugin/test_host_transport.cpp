// The host's transport as the processor follows it: start, stop, the jump
// back to the song start, locate, tempo, pre-roll and the two switches
// (3016 start and stop, 3017 tempo and position).

#include "plugin_test_support.h"
#include "plugin/play_position.h"
#include "kernel/vek_software_kernel.h"
#include "platform/system/aligned_memory.h"
#include <cmath>
#include <new>
#include <string>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Notes each transport call as text and then passes it to the real kernel, so a test can check the
// order of the calls as well as the state they leave, such as IsTransportPlaying.
class RecordingKernel : public VekSoftwareKernel
{
public:
    std::vector<std::string> calls;

    // Clearing the list keeps this capacity, so the vector itself doesn't regrow during a block
    // unless more than 256 calls pile up.
    RecordingKernel() { calls.reserve (256); }
    void StartTransport (double inPpq) override
    {
        // std::to_string writes six decimals, so 4.0 is recorded as "start 4.000000" and expected
        // strings must be spelled that way.
        calls.push_back ("start " + std::to_string (inPpq));
        VekSoftwareKernel::StartTransport (inPpq);
    }
    void StopTransport (bool inStop) override
    {
        // The flag reaches the list only as a word: true is "stop", false is "pause".
        calls.push_back (inStop ? "stop" : "pause");
        VekSoftwareKernel::StopTransport (inStop);
    }
    void Locate (double inPpq, int inFlags) override
    {
        // Only the position is recorded; a change in inFlags would not show in these tests.
        calls.push_back ("locate " + std::to_string (inPpq));
        VekSoftwareKernel::Locate (inPpq, inFlags);
    }
};

class RecordingProcessor : public VekAudioProcessor
{
public:
    // Builds the kernel by placement new in a 16-byte aligned block. The size must be that of
    // RecordingKernel, since the derived class adds the call list. A failed allocation returns
    // null before anything is constructed.
    VekSoftwareKernel* createKernel() override
    {
        void* block = AlignedAlloc16 (sizeof (RecordingKernel));
        if (block == nullptr)
            return nullptr;
        auto* kernel = new (block) RecordingKernel();
        kernel->Init();
        return kernel;
    }
    // Reports success without loading anything, so these tests need no kit.
    bool LoadStartupKit() override { return true; }
    // The cast is unchecked and holds only because createKernel makes a RecordingKernel; the
    // kernel must exist before this is called.
    std::vector<std::string>& Calls() { return static_cast<RecordingKernel*> (GetKernel())->calls; }
};

// A play head whose answer is built from the public fields at the moment it is asked, so a test
// plays the host by changing them between blocks.
class ScriptedHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty Optional is how a host says it has no position to give.
        if (! present)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        return info;
    }
    bool present = true;
    bool playing = false;
    double ppq = 0.0;
    double bpm = 120.0;
};

// Each test edits the head, runs one block through Call and compares the kernel calls that block
// caused. State carries over from block to block, so the order of steps within a test matters.
struct Transport : ::testing::Test
{
    std::unique_ptr<RecordingProcessor> processor;
    ScriptedHead head;

    void SetUp() override
    {
        processor.reset (new RecordingProcessor());
        ASSERT_TRUE (processor->initialise());
        processor->setPlayHead (&head);
        processor->prepareToPlay (44100.0, 32);
        // This block runs with the head stopped at 0, so a test's first Call shows only what
        // differs from that state.
        Call();
        processor->Calls().clear();
    }

    // One host call at the head's position; the calls it made.
    std::vector<std::string> Call()
    {
        // Clearing first limits the result to this block's calls; the list is returned as a copy,
        // so the next clear leaves it intact.
        processor->Calls().clear();
        juce::AudioBuffer<float> buffer (34, 32);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return processor->Calls();
    }

    // Writes a parameter with only applyToKernel raised here; the other source flags keep their
    // defaults.
    void Set (int inId, float inValue)
    {
        ParameterSourceFlags apply;
        apply.applyToKernel = true;
        processor->SetParameterFromSource (inId, inValue, apply);
    }
};

using Calls = std::vector<std::string>;

TEST_F (Transport, StartStopAndTheJumpBackToTheStart)
{
    head.playing = true;
    head.ppq = 4.0;
    EXPECT_EQ (Call(), (Calls { "start 4.000000", "locate 4.000000" }));
    EXPECT_TRUE (processor->GetKernel()->IsTransportPlaying());
    // Only the position changes while the head keeps playing, so a locate is expected and no
    // second start.
    head.ppq = 4.5;
    EXPECT_EQ (Call(), (Calls { "locate 4.500000" })) << "position followed while playing";
    EXPECT_EQ (Call(), Calls {}) << "an unchanged position changes nothing";
    head.bpm = 90.0;
    Call();
    EXPECT_FLOAT_EQ (processor->GetKernel()->GetTempo(), 90.0f) << "the host's tempo";

    // The position stays at 4.5, so the halt gives a pause with no locate beside it.
    head.playing = false;
    EXPECT_EQ (Call(), (Calls { "pause" })) << "a halt elsewhere pauses, where it is";
    head.ppq = 2.0;
    EXPECT_EQ (Call(), (Calls { "locate 2.000000" }));
    // Moving from 2.0 to 0.0 while already stopped must give a full stop, and the stop must come
    // before the locate.
    head.ppq = 0.0;
    EXPECT_EQ (Call(), (Calls { "stop", "locate 0.000000" })) << "back to the start while stopped stops";
}

TEST_F (Transport, PreRollBeforeTheSongStartIsNotPlayed)
{
    head.playing = true;
    head.ppq = -2.0;
    EXPECT_EQ (Call(), (Calls { "locate -2.000000" }));
    EXPECT_FALSE (processor->GetKernel()->IsTransportPlaying());
    // The head has been playing since the previous block, so this start comes from the position
    // reaching 0, not from a change of the playing flag.
    head.ppq = 0.0;
    EXPECT_EQ (Call(), (Calls { "start 0.000000", "locate 0.000000" }));

    // Without following the host's position the pre-roll plays.
    Set (kParam_FollowHostTempo, 0.0f);
    // A stopped block comes first, so that the next one brings a change of play state; without
    // following, only such a change locates.
    head.playing = false;
    head.ppq = 8.0;
    Call();
    head.playing = true;
    head.ppq = -2.0;
    EXPECT_EQ (Call(), (Calls { "start -2.000000", "locate -2.000000" }));
}

TEST_F (Transport, TheTwoSwitches)
{
    // 3016 off: the host's start and stop never reach the kernel.
    Set (kParam_FollowHostStartStop, 0.0f);
    head.playing = true;
    head.ppq = 1.0;
    // Not even a locate is expected, although the head moved from 0 to 1 and 3017 has not been
    // switched off.
    EXPECT_EQ (Call(), Calls {});
    EXPECT_FALSE (processor->GetKernel()->IsTransportPlaying());

    // 3017 off: no tempo, and a locate only when the play state changes.
    Set (kParam_FollowHostStartStop, 1.0f);
    Set (kParam_FollowHostTempo, 0.0f);
    // Settles on a stopped head, so the move to 3.0 below is tested without a change of play
    // state.
    head.playing = false;
    Call();
    head.bpm = 140.0;
    head.ppq = 3.0;
    EXPECT_EQ (Call(), Calls {}) << "a stopped host moving is not followed";
    EXPECT_NE (processor->GetKernel()->GetTempo(), 140.0f);
    // The move to 3.0 was ignored a block earlier; the change to playing now brings it in, as a
    // start and a locate.
    head.playing = true;
    EXPECT_EQ (Call(), (Calls { "start 3.000000", "locate 3.000000" }));
    head.ppq = 3.5;
    EXPECT_EQ (Call(), Calls {}) << "while playing, only a change of play state locates";

    // A host without a position changes nothing.
    head.present = false;
    EXPECT_EQ (Call(), Calls {});
}

TEST_F (Transport, TheStandAloneBindingIgnoresTheHostsPlayHead)
{
    // Neither switch is touched here, so the binding alone has to keep out start, position and
    // tempo.
    Set (kParam_HostBinding, kHostBinding_StandAlone);
    head.playing = true;
    head.ppq = 2.0;
    head.bpm = 150.0;
    EXPECT_EQ (Call(), Calls {});
    EXPECT_FALSE (processor->GetKernel()->IsTransportPlaying());
    EXPECT_NE (processor->GetKernel()->GetTempo(), 150.0f);
}

// The field-by-field comparison of two positions answers as the play head's
// own operator== does: for each field set on one side only, set to another
// value, a NaN on both sides, and signed zeros.
TEST (PlayPosition, FieldByFieldAnswersAsTheOperator)
{
    using Info = juce::AudioPlayHead::PositionInfo;
    Info full;
    full.setTimeInSamples (4410);
    full.setTimeInSeconds (0.1);
    full.setPpqPosition (0.2);
    full.setEditOriginTime (1.5);
    // Zero is chosen so that the "bar start -0" change sets 0.0 against -0.0, which compare equal
    // although their bits differ.
    full.setPpqPositionOfLastBarStart (0.0);
    full.setFrameRate (juce::AudioPlayHead::fps25);
    full.setBarCount (3);
    full.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    full.setBpm (120.0);
    full.setLoopPoints (juce::AudioPlayHead::LoopPoints { 1.0, 5.0 });
    full.setHostTimeNs (123456789u);
    full.setIsPlaying (true);
    full.setIsRecording (true);
    full.setIsLooping (true);

    // Plain function pointers suffice because the lambdas capture nothing.
    struct Change { const char* name; void (*apply) (Info&); };
    const Change changes[] = {
        { "nothing", [] (Info&) {} },
        { "samples", [] (Info& i) { i.setTimeInSamples (4411); } },
        { "no samples", [] (Info& i) { i.setTimeInSamples ({}); } },
        { "seconds", [] (Info& i) { i.setTimeInSeconds (0.2); } },
        { "no seconds", [] (Info& i) { i.setTimeInSeconds ({}); } },
        { "ppq", [] (Info& i) { i.setPpqPosition (0.25); } },
        { "no ppq", [] (Info& i) { i.setPpqPosition ({}); } },
        { "ppq NaN", [] (Info& i) { i.setPpqPosition (std::nan ("")); } },
        { "ppq -0", [] (Info& i) { i.setPpqPosition (-0.0); } },
        { "edit origin", [] (Info& i) { i.setEditOriginTime (2.0); } },
        { "no edit origin", [] (Info& i) { i.setEditOriginTime ({}); } },
        { "bar start -0", [] (Info& i) { i.setPpqPositionOfLastBarStart (-0.0); } },
        { "bar start", [] (Info& i) { i.setPpqPositionOfLastBarStart (4.0); } },
        { "no bar start", [] (Info& i) { i.setPpqPositionOfLastBarStart ({}); } },
        { "frame rate", [] (Info& i) { i.setFrameRate (juce::AudioPlayHead::fps30drop); } },
        { "no frame rate", [] (Info& i) { i.setFrameRate ({}); } },
        { "bars", [] (Info& i) { i.setBarCount (4); } },
        { "no bars", [] (Info& i) { i.setBarCount ({}); } },
        { "signature", [] (Info& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 }); } },
        { "no signature", [] (Info& i) { i.setTimeSignature ({}); } },
        { "bpm", [] (Info& i) { i.setBpm (121.0); } },
        { "no bpm", [] (Info& i) { i.setBpm ({}); } },
        { "bpm NaN", [] (Info& i) { i.setBpm (std::nan ("")); } },
        { "loop end", [] (Info& i) { i.setLoopPoints (juce::AudioPlayHead::LoopPoints { 1.0, 6.0 }); } },
        { "no loop", [] (Info& i) { i.setLoopPoints ({}); } },
        { "host time", [] (Info& i) { i.setHostTimeNs (123456790u); } },
        { "no host time", [] (Info& i) { i.setHostTimeNs ({}); } },
        { "stopped", [] (Info& i) { i.setIsPlaying (false); } },
        { "not recording", [] (Info& i) { i.setIsRecording (false); } },
        { "not looping", [] (Info& i) { i.setIsLooping (false); } },
    };
    // The same changes run on a filled and on a default position. A setter then also covers a
    // field present on one side only, while a "no ..." change does so on the filled base and
    // alters nothing on the default one.
    for (const Info& base : { full, Info() })
        for (const Change& c : changes)
        {
            Info changed = base;
            c.apply (changed);
            // Compares all four pairings, so both argument orders and each position against itself
            // are covered. The NaN changes need the last: a NaN is unequal even to itself, so a
            // bytewise comparison would answer differently from the operator.
            for (const Info& a : { base, changed })
                for (const Info& b : { base, changed })
                    EXPECT_EQ (SamePlayPosition (a, b), a == b) << c.name;
        }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

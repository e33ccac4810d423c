// When motion stops overriding a channel, the channel's base parameter is
// applied again: a pattern change to a pattern without that motion, the
// transport stopping, its motion flag cleared, a controller item let go,
// and kernel command 44. A full reload recomputes the loop divide.

#include "kernel/sequencer_player.h"
#include "patterns/pattern_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "mix_kernel.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = 3;
// The item ids run one per track, so track 3 has cutoff id 191 + 3 = 194 and volume id 39 + 3 =
// 42.
constexpr int kCutoffItem = 191 + kTrack; // channel 0
constexpr int kVolumeItem = 39 + kTrack;  // channel 2
constexpr int kPattern = 3134;
constexpr int kPlayState = 3147;

// Kernel command 44 as the GUI posts it.
bool PostResendCommand (MixKernel& ioKernel, int inTrack, int inChannel)
{
    KernelMessage message;
    message.Clear();
    message.words[0] = 4;
    // Four bytes from low to high: 83, 44, track, channel. Track 3 with channel 0 gives
    // 0x00032C53.
    message.words[1] = static_cast<int32_t> (83u | 44u << 8 | static_cast<uint32_t> (inTrack) << 16
                                             | static_cast<uint32_t> (inChannel) << 24);
    return ioKernel.GetProxy().PostToKernelRaw (message);
}

// Each track owns 39 consecutive flags, channels 0 to 38. Track 3, channel 0 is 1751 + 117 = 1868;
// track 15, channel 30 is 2366.
int MotionFlag (int inTrack, int inChannel) { return 1751 + 39 * inTrack + inChannel; }

// Tests change parameters through Set or post a command, then read what the kernel published.
// Resent picks the restored base values out of that list, and Published looks for one exact entry.
class KernelMotionRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = CreatePatternStore();
        ASSERT_NE (store, nullptr);
        // Pattern 0: cutoff and volume motion; pattern 1: volume only.
        SetStepChannelValue (*store, kMotionChannel_CUTOFF, 0, 0, kTrack, 5, 0, 0.9f);
        SetStepChannelValue (*store, kMotionChannel_VOLUME, 0, 0, kTrack, 1, 0, 0.2f);
        // The volume motion sits on another step than in pattern 0, so going from 0 to 1 shows
        // that a channel's presence in the pattern counts, not its step.
        SetStepChannelValue (*store, kMotionChannel_VOLUME, 0, 1, kTrack, 9, 0, 0.3f);
        kernel = std::make_unique<MixKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Reset();
        kernel->SetParameterReader (&kernel->parameters);
        kernel->SetPatternStore (store.get());
        kernel->Render (2);
        kernel->parameters.Set (kCutoffItem, 0.4f);
        kernel->parameters.Set (kVolumeItem, 0.7f);
        Set (kPattern, 0.0f);
        // What the setup itself published must not count in a test.
        kernel->published.clear();
    }

    // Stores the value before telling the kernel, so anything SetParameter reads back through the
    // parameter reader is already the new value.
    void Set (int inId, float inValue, bool inItemFollowUp = false)
    {
        kernel->parameters.Set (inId, inValue);
        kernel->SetParameter (inId, inValue, inItemFollowUp);
    }

    // Base values applied again (notifyGui and applyToKernel only), in order.
    std::vector<std::pair<int, float>> Resent() const
    {
        std::vector<std::pair<int, float>> resent;
        for (size_t i = 0; i < kernel->published.size(); ++i)
        {
            const ParameterSourceFlags& f = kernel->publishedFlags[i];
            // The flag combination tells a restored base value from other publications, such as a
            // motion flag switched off, which is also capturable and undoable. The force flag is
            // not looked at.
            if (f.notifyGui && f.applyToKernel && ! f.echoToController && ! f.notifyHost && ! f.recordMotion
                && ! f.capturable && ! f.itemFollowUp && ! f.undoable)
                resent.push_back (kernel->published[i]);
        }
        return resent;
    }

    // Drops order, values and duplicates, for tests where several channels are restored and their
    // order does not matter.
    std::set<int> ResentIds() const
    {
        std::set<int> ids;
        for (const auto& entry : Resent())
            ids.insert (entry.first);
        return ids;
    }

    // Compares the float exactly, which holds because the expected values are passed on without
    // arithmetic.
    bool Published (int inId, float inValue) const
    {
        return std::find (kernel->published.begin(), kernel->published.end(), std::make_pair (inId, inValue))
               != kernel->published.end();
    }

    std::unique_ptr<PatternStore> store;
    std::unique_ptr<MixKernel> kernel;
};

TEST_F (KernelMotionRestore, APatternChangeRestoresTheChannelsWhoseMotionItLeavesBehind)
{
    Set (kPattern, 1.0f);
    EXPECT_EQ (Resent(), (std::vector<std::pair<int, float>> { { kCutoffItem, 0.4f } }))
        << "the cutoff motion is gone, the volume motion goes on";

    // Into a pattern that has every channel the old one had: nothing.
    kernel->published.clear();
    Set (kPattern, 0.0f);
    EXPECT_TRUE (Resent().empty());
    // The same pattern again: nothing.
    Set (kPattern, 0.0f);
    EXPECT_TRUE (Resent().empty());
    // Another bank's empty pattern leaves both.
    kernel->parameters.Set (3133, 2.0f);
    Set (kPattern, 0.0f);
    EXPECT_EQ (ResentIds(), (std::set<int> { kCutoffItem, kVolumeItem }));
}

TEST_F (KernelMotionRestore, StoppingRestoresEveryChannelWithMotionInThePattern)
{
    Set (kPlayState, 1.0f);
    EXPECT_TRUE (Resent().empty());
    Set (kPlayState, 0.0f);
    EXPECT_EQ (ResentIds(), (std::set<int> { kCutoffItem, kVolumeItem }));
    EXPECT_TRUE (Published (kCutoffItem, 0.4f));
    EXPECT_TRUE (Published (kVolumeItem, 0.7f));
}

TEST_F (KernelMotionRestore, ClearingAMotionFlagRestoresItsChannel)
{
    Set (MotionFlag (kTrack, 0), 1.0f);
    EXPECT_TRUE (Resent().empty());
    Set (MotionFlag (kTrack, 0), 0.0f);
    // Only the cleared flag's channel comes back, although the pattern also holds volume motion.
    EXPECT_EQ (Resent(), (std::vector<std::pair<int, float>> { { kCutoffItem, 0.4f } }));
    // Repeat, shift and velocity have no base parameter.
    kernel->published.clear();
    for (int channel = 36; channel < 39; ++channel)
        Set (MotionFlag (kTrack, channel), 0.0f);
    EXPECT_TRUE (Resent().empty());
    // An effect channel of the last track: its base is effect 2's parameter.
    Set (MotionFlag (15, 30), 0.0f);
    EXPECT_EQ (ResentIds(), (std::set<int> { 527 + 12 * 15 + 6 }));
}

TEST_F (KernelMotionRestore, AControllerItemThatIsOnLetsGoWhenItsParameterFollowsUp)
{
    const int flag = MotionFlag (kTrack, kMotionChannel_VOLUME);
    // Set in the mirror only, so raising the flag publishes nothing that the checks below could
    // pick up.
    kernel->parameters.Set (flag, 1.0f);
    // Without the follow-up flag the item stays on.
    Set (kVolumeItem, 0.5f, false);
    EXPECT_FALSE (Published (flag, 0.0f));

    Set (kVolumeItem, 0.6f, true);
    ASSERT_TRUE (Published (flag, 0.0f));
    // The assertion above guarantees a match; without one this index would lie past the end of the
    // list.
    const size_t at = std::find (kernel->published.begin(), kernel->published.end(), std::make_pair (flag, 0.0f))
                      - kernel->published.begin();
    const ParameterSourceFlags& f = kernel->publishedFlags[at];
    EXPECT_TRUE (f.notifyGui && f.applyToKernel && f.capturable && f.itemFollowUp && f.undoable);
    EXPECT_FALSE (f.echoToController || f.notifyHost || f.recordMotion || f.force);
    EXPECT_EQ (kernel->parameters.Get (flag), 0.0f);
    // The flag going off applies the item's value, the one just set.
    EXPECT_EQ (Resent(), (std::vector<std::pair<int, float>> { { kVolumeItem, 0.6f } }));

    // Off already: nothing more.
    kernel->published.clear();
    Set (kVolumeItem, 0.65f, true);
    EXPECT_TRUE (kernel->published.empty());

    // The current instrument's items (3117-3122) follow 3116.
    kernel->parameters.Set (kParam_CurrentInstrument, kTrack / 15.0f);
    kernel->parameters.Set (MotionFlag (kTrack, kMotionChannel_CUTOFF), 1.0f);
    Set (3119, 0.3f, true); // the current instrument's cutoff
    EXPECT_TRUE (Published (MotionFlag (kTrack, kMotionChannel_CUTOFF), 0.0f));
}

TEST_F (KernelMotionRestore, CommandFortyFourResendsTheGroupsItNames)
{
    struct Case
    {
        int track;
        int channel;
        size_t resent;
    };
    // Channel 39 means all 36 channels with a base parameter; 36 to 38 have none and 40 is out of
    // range. Track 16 means all 16 tracks, but only together with channel 39, giving 576 entries;
    // track 17 is ignored.
    const Case cases[] = { { kTrack, 0, 1 }, { kTrack, 39, 36 }, { kTrack, 37, 0 }, { kTrack, 40, 0 },
                           { 16, 5, 0 }, { 16, 39, 16 * 36 }, { 17, 39, 0 } };
    for (const Case& c : cases)
    {
        kernel->published.clear();
        ASSERT_TRUE (PostResendCommand (*kernel, c.track, c.channel));
        // The posted command waits until a block is rendered, so the resends appear only after
        // this.
        kernel->Render (1);
        EXPECT_EQ (Resent().size(), c.resent) << "track " << c.track << ", channel " << c.channel;
    }
    kernel->published.clear();
    ASSERT_TRUE (PostResendCommand (*kernel, kTrack, 0));
    kernel->Render (1);
    EXPECT_EQ (Resent(), (std::vector<std::pair<int, float>> { { kCutoffItem, 0.4f } }));
}

TEST_F (KernelMotionRestore, AFullReloadRecomputesTheLoopDivideAndKeepsIt)
{
    SetPatternLength (*store, 0, 0, 32);
    // Starts at 3 so that the recomputed 4 shows as a change; with 32 steps, each divide step
    // covers 8.
    kernel->parameters.Set (3140, 3.0f);
    kernel->parameters.Set (106, 0.5f);
    kernel->OnProgramsReloaded (1, false, 0);
    // This check has to come before the full reload, which fills the same list.
    EXPECT_TRUE (kernel->published.empty()) << "one track's reload leaves the loop alone";
    kernel->OnProgramsReloaded (0, false, 0);
    EXPECT_TRUE (Published (3140, 4.0f)) << "32 steps: four divide steps";
    // Searches for the id with whatever value, so even publishing the unchanged 0.5 again would
    // fail.
    EXPECT_FALSE (std::any_of (kernel->published.begin(), kernel->published.end(),
                               [] (const std::pair<int, float>& inEntry) { return inEntry.first == 106; }))
        << "the divide itself is kept";
    EXPECT_TRUE (std::any_of (kernel->published.begin(), kernel->published.end(),
                              [] (const std::pair<int, float>& inEntry) { return inEntry.first == 108; }))
        << "the loop position follows";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

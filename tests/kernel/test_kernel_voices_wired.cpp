// A kernel whose program is loaded the way the GUI loads one (reload, module
// records, connection list, loaded) plays its track's note through the host
// ring: the voice sounds into the track's bus buffers, falls silent after
// the note off and its release, and gives its resources back; after a reset
// of every track a note finds a voice though all were taken. Rendering with
// a sounding program allocates nothing and takes no lock.

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "engine/program/record_upgrade.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "kernel/plugin_software_kernel.h"
#include "engine/program/program_base.h"
#include "engine/program/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "support/realtime_counters.h"
#include "wired_program.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = 1;          // track index; the GUI calls it program 2
constexpr int kProg = kTrack + 1;
constexpr int kTrackNote = kTrackNoteBase + kTrack;

// The GUI's event that releases every track's voices and forgets its notes.
KernelMessage ResetAllTracks()
{
    KernelMessage message;
    message.Clear();
    message.words[0] = 4;
    message.words[1] = static_cast<int32_t> (MakeKernelMessageHeader (45, 0, 0, 0));
    return message;
}

class VoiceKernel : public PluginSoftwareKernel
{
public:
    VoiceKernel() : PluginSoftwareKernel (new (std::nothrow) KernelGlobals()) {}

    using PluginSoftwareKernel::GetBusBuffer;
    using PluginSoftwareKernel::GetListedVoiceCount;

    void Render (int inBlocks)
    {
        for (int b = 0; b < inBlocks; ++b)
        {
            RenderBlock (0, nullptr, 2, out, kKernelFrames);
            KernelMessage drained;
            while (GetProxy().PopToGui (drained))
                ;
        }
    }

    // Peak of the track's first bus pair in the last block.
    float TrackPeak() const
    {
        float peak = 0.0f;
        for (int b = 0; b < 2; ++b)
        {
            const float* bus = GetBusBuffer (kTrack * kBusBuffersPerTrack + b);
            for (int i = 0; i < kKernelFrames; ++i)
                peak = std::max (peak, std::fabs (bus[i]));
        }
        return peak;
    }

    float out[2 * kKernelFrames] = {};
};

class KernelVoicesWired : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<VoiceKernel>();
        ASSERT_TRUE (kernel->IsValid());
        kernel->Init();
        kernel->Render (2);
    }

    void LoadProgram()
    {
        ASSERT_TRUE (LoadVoiceProgram (*kernel, kProg, [this] (int inBlocks) { kernel->Render (inBlocks); }));
        ASSERT_TRUE (kernel->IsTrackRunning (kTrack));
        ASSERT_TRUE (kernel->GetProgram (kTrack)->IsRunning());
        ASSERT_EQ (kernel->GetProgram (kTrack)->GetConnectionManager().GetConnectionCount(), 3);
    }

    int SoundingVoices() { return kernel->GetProgram (kTrack)->CountSoundingVoices(); }

    // Renders until the track is silent and no voice sounds; the blocks taken, or -1.
    int RenderUntilSilent (int inMaxBlocks)
    {
        for (int b = 1; b <= inMaxBlocks; ++b)
        {
            kernel->Render (1);
            if (kernel->TrackPeak() == 0.0f && SoundingVoices() == 0)
                return b;
        }
        return -1;
    }

    std::unique_ptr<VoiceKernel> kernel;
};

TEST_F (KernelVoicesWired, TheTracksNoteSoundsInItsBusesAndEndsAfterItsRelease)
{
    LoadProgram();
    const KernelUsageSnapshot before = kernel->GetAvailability();

    // Only the track's own note is taken.
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNote + 1, 100));
    kernel->Render (4);
    EXPECT_EQ (SoundingVoices(), 0);

    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNote, 100));
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        kernel->Render (1);
        peak = std::max (peak, kernel->TrackPeak());
    }
    EXPECT_GT (peak, 1.0e-3f);
    EXPECT_EQ (SoundingVoices(), 1);
    EXPECT_GT (kernel->TrackPeak(), 0.0f) << "a held note keeps sounding";
    // Nothing leaks into the other tracks' buses.
    for (int bus = 0; bus < kKernelBusBufferCount; ++bus)
    {
        if (bus / kBusBuffersPerTrack == kTrack)
            continue;
        for (int i = 0; i < kKernelFrames; ++i)
            ASSERT_EQ (kernel->GetBusBuffer (bus)[i], 0.0f) << bus;
    }
    // The voice holds pool resources while it plays.
    const KernelUsageSnapshot playing = kernel->GetAvailability();
    EXPECT_LT (playing.mAudioPinBuffers + playing.mControlPinBuffers,
               before.mAudioPinBuffers + before.mControlPinBuffers);

    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x80, kTrackNote, 0));
    const int blocks = RenderUntilSilent (44100 * 20 / kKernelFrames);
    ASSERT_GT (blocks, 0) << "the voice never ended";
    kernel->Render (4);
    EXPECT_EQ (kernel->TrackPeak(), 0.0f);

    // A second note sounds again on the reclaimed voice.
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNote, 90));
    peak = 0.0f;
    for (int b = 0; b < 40; ++b)
    {
        kernel->Render (1);
        peak = std::max (peak, kernel->TrackPeak());
    }
    EXPECT_GT (peak, 1.0e-3f);
}

TEST_F (KernelVoicesWired, NotesReachOnlyTheProgramsListeningOnTheirChannel)
{
    LoadProgram();
    Program* const program = kernel->GetProgram (kTrack);
    EXPECT_EQ (program->GetMidiChannel(), 0) << "MIDI channel 1 after a load";
    EXPECT_FALSE (program->SetMidiChannel (16));
    EXPECT_FALSE (program->SetMidiChannel (-1));
    struct Case { int listen; int channel; bool sounds; };
    const Case cases[] = { { 0, 0, true }, { 0, 1, false }, { 0, 9, false }, { 9, 9, true }, { 9, 0, false },
                           { 15, 15, true } };
    for (const Case& c : cases)
    {
        ASSERT_TRUE (program->SetMidiChannel (c.listen));
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90 | c.channel, kTrackNote, 100));
        kernel->Render (4);
        EXPECT_EQ (SoundingVoices(), c.sounds ? 1 : 0) << "listening on " << c.listen << ", note on " << c.channel;
        // The note off on the same channel ends it.
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x80 | c.channel, kTrackNote, 0));
        EXPECT_GT (RenderUntilSilent (4000), 0);
    }
    // A note off on another channel leaves the note sounding.
    ASSERT_TRUE (program->SetMidiChannel (3));
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x93, kTrackNote, 100));
    kernel->Render (4);
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x84, kTrackNote, 0));
    kernel->Render (400);
    EXPECT_EQ (SoundingVoices(), 1);
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x83, kTrackNote, 0));
    EXPECT_GT (RenderUntilSilent (4000), 0);
}

TEST_F (KernelVoicesWired, AReloadEndsTheVoicesAndGivesTheirResourcesBack)
{
    LoadProgram();
    const KernelUsageSnapshot idle = kernel->GetAvailability();
    ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNote, 100));
    kernel->Render (10);
    ASSERT_EQ (SoundingVoices(), 1);

    ASSERT_TRUE (kernel->GetProxy().PostReloadProgram (kProg));
    for (int b = 0; b < 44100 * 20 / kKernelFrames
                    && kernel->GetLoadState (kTrack) != kProgramLoadState_WAITING_FOR_LOAD; ++b)
        kernel->Render (1);
    ASSERT_EQ (kernel->GetLoadState (kTrack), kProgramLoadState_WAITING_FOR_LOAD);
    EXPECT_TRUE (kernel->GetProgram (kTrack)->IsStopped());
    EXPECT_EQ (SoundingVoices(), 0);
    kernel->Render (1);
    EXPECT_EQ (kernel->TrackPeak(), 0.0f);
    // Stopped, the program holds nothing: more is free than while it idled.
    const KernelUsageSnapshot stopped = kernel->GetAvailability();
    EXPECT_GE (stopped.mAudioPinBuffers, idle.mAudioPinBuffers);
    EXPECT_GE (stopped.mControlPinBuffers, idle.mControlPinBuffers);
}

// Every track holds a note, so every voice is taken; a reset of every
// track (as a transport stop makes) comes while those voices still sound.
// A note played just after it gets a voice in every voice mode: in the
// single-voice modes the voices kept for the notes the reset forgot may be
// taken again.
TEST_F (KernelVoicesWired, ANoteAfterAResetWithEveryVoiceTakenStillStarts)
{
    for (int prog = 1; prog <= kKernelTrackCount; ++prog)
        ASSERT_TRUE (LoadVoiceProgram (*kernel, prog, [this] (int inBlocks) { kernel->Render (inBlocks); })) << prog;
    VoiceArea& voices = *kernel->GetVoiceArea();
    // A voice of track 0 sounding the note of velocity inVelocity.
    const auto playsOnTrack0 = [&] (int inVelocity) {
        for (const Voice& voice : voices.mVoices)
            if (GetVoiceProgramIndex (&voice) == 0 && GetVoiceVelocity (&voice) == inVelocity
                && IsSoundingVoiceState (GetVoiceState (&voice)))
                return true;
        return false;
    };
    for (const int mode : { kVoiceMode_POLY, kVoiceMode_MONO_LOW, kVoiceMode_MONO_HIGH, kVoiceMode_MONO_LAST,
                            kVoiceMode_ONE_SHOT })
    {
        SCOPED_TRACE ("voice mode " + std::to_string (mode));
        for (int t = 0; t < kKernelTrackCount; ++t)
        {
            Program& program = *kernel->GetProgram (t);
            program.SetModeWord (SetBitField (program.GetModeWord(), static_cast<uint32_t> (mode), kProgramModeVoiceMode));
            ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase + t, 100));
        }
        kernel->Render (8);
        int sounding = 0;
        for (int t = 0; t < kKernelTrackCount; ++t)
            sounding += kernel->GetProgram (t)->CountSoundingVoices();
        ASSERT_EQ (sounding, kKernelVoiceCount) << "every voice is taken";

        ASSERT_TRUE (kernel->GetProxy().PostToKernelRaw (ResetAllTracks()));
        kernel->Render (1);
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNoteBase, 77));
        kernel->Render (4);
        EXPECT_TRUE (playsOnTrack0 (77));

        // Every voice ends before the next mode.
        ASSERT_TRUE (kernel->GetProxy().PostToKernelRaw (ResetAllTracks()));
        for (int b = 0; b < 44100 * 20 / kKernelFrames && kernel->GetListedVoiceCount() > 0; ++b)
            kernel->Render (1);
        ASSERT_EQ (kernel->GetListedVoiceCount(), 0);
    }
}

TEST_F (KernelVoicesWired, PlayingNotesAllocatesNothingAndTakesNoLock)
{
    LoadProgram();
    long allocations = 0, frees = 0, locks = 0;
    bool sounded = false;
    for (int round = 0; round < 6; ++round)
    {
        // The host side posts outside the counted span (its writer may lock).
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNote, 100));
        for (int b = 0; b < 230; ++b)
        {
            if (b == 30)
            {
                ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x80, kTrackNote, 0));
            }
            {
                RealtimeCounting counting;
                kernel->RenderBlock (0, nullptr, 2, kernel->out, kKernelFrames);
                allocations += gAllocations;
                frees += gFrees;
                locks += gLocks;
            }
            sounded = sounded || kernel->TrackPeak() > 0.0f;
            KernelMessage drained;
            while (kernel->GetProxy().PopToGui (drained))
                ;
        }
    }
    EXPECT_TRUE (sounded);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

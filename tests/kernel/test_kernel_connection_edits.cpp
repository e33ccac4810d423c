// Connection edits from the GUI (add and remove on a running program) carry
// a sounding voice across: it keeps its modules and their state, so a held
// note goes on sounding without a break, and the edit is heard from the next
// block. Two kernels play the same note; one is edited, the other is the
// reference the edited one must match where the edit changes nothing.

#include "core/block_map.h"
#include "engine/program/connection.h"
#include "core/module_type_registry.h"
#include "core/kernel_globals.h"
#include "kernel/plugin_software_kernel.h"
#include "engine/program/program_base.h"
#include "engine/program/voice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "support/realtime_counters.h"
#include "wired_program.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kTrack = 2;
constexpr int kProg = kTrack + 1;
constexpr int kTrackNote = kTrackNoteBase + kTrack;

using Block = std::array<float, 2 * kKernelFrames>;

class EditKernel : public PluginSoftwareKernel
{
public:
    EditKernel() : PluginSoftwareKernel (new (std::nothrow) KernelGlobals()) {}

    // One block; the track's first bus pair as it sounded.
    Block Render()
    {
        RenderBlock (0, nullptr, 2, out, kKernelFrames);
        KernelMessage drained;
        while (GetProxy().PopToGui (drained))
            ;
        Block block;
        for (int b = 0; b < 2; ++b)
            std::memcpy (block.data() + b * kKernelFrames, GetBusBuffer (kTrack * kBusBuffersPerTrack + b),
                         sizeof (float) * kKernelFrames);
        return block;
    }

    void Render (int inBlocks)
    {
        for (int b = 0; b < inBlocks; ++b)
            Render();
    }

    Program& TrackProgram() { return *GetProgram (kTrack); }

    // The sounding voice of the track (the test plays one note).
    Voice* SoundingVoice()
    {
        Program& program = TrackProgram();
        for (int v = 0; v < program.GetVoiceCount(); ++v)
        {
            Voice* const voice = program.GetVoice (v);
            if (voice->mProgram == &program && IsSoundingVoiceState (GetVoiceState (voice)))
                return voice;
        }
        return nullptr;
    }

    float out[2 * kKernelFrames] = {};
};

float Peak (const Block& inBlock)
{
    float peak = 0.0f;
    for (float v : inBlock)
        peak = std::max (peak, std::fabs (v));
    return peak;
}

float LargestDifference (const Block& inA, const Block& inB)
{
    float largest = 0.0f;
    for (size_t i = 0; i < inA.size(); ++i)
        largest = std::max (largest, std::fabs (inA[i] - inB[i]));
    return largest;
}

bool SameUsage (const KernelUsageSnapshot& inA, const KernelUsageSnapshot& inB)
{
    return inA.mAudioPinBuffers == inB.mAudioPinBuffers && inA.mControlPinBuffers == inB.mControlPinBuffers
           && std::memcmp (inA.mModuleBlocks, inB.mModuleBlocks, sizeof (inA.mModuleBlocks)) == 0;
}

// What one voice of the program takes from the pools.
KernelUsageSnapshot VoiceCost (const Program& inProgram)
{
    PoolUnitCounts cost;
    inProgram.GetVoiceCost (&cost);
    KernelUsageSnapshot snapshot;
    snapshot.mAudioPinBuffers = cost.mAudioBuffers;
    snapshot.mControlPinBuffers = cost.mControlBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        snapshot.mModuleBlocks[pool] = cost.mPoolBlocks[pool];
    return snapshot;
}

int BlockOf (int inType, int inInstance)
{
    return GetModuleBlockId (kModuleLevel_VOICE, inType, inInstance);
}

const WiredModule kKb { kModuleTypeId_KEYBOARD, 0 }, kOsc { kModuleTypeId_OSCILLATOR, 0 },
    kEnv { kModuleTypeId_ENVELOPE, 0 }, kVca { kModuleTypeId_VCA, 0 }, kLfo { kModuleTypeId_LFO, 0 };
constexpr int kVcaAmPin = 2;

// Keyboard -> envelope -> Vca level, oscillator -> Vca audio; with
// inTremoloAmount the LFO reaches the Vca's AM input at that amount. The
// LFO's record is loaded either way, as the GUI loads a program's modules.
WiredProgram TremoloProgram (int inTremoloAmount = -1)
{
    WiredProgram program { { kKb, kOsc, kEnv, kVca, kLfo },
                           { { kKb, 0, kEnv, 0 }, { kEnv, 0, kVca, 1 }, { kOsc, 0, kVca, 0 } } };
    if (inTremoloAmount >= 0)
        program.mConnections.push_back ({ kLfo, 0, kVca, kVcaAmPin, inTremoloAmount });
    return program;
}

Connection Wire (const WiredModule& inFrom, int inFromPin, const WiredModule& inTo, int inToPin, int inAmount)
{
    return Connection::Make (GetModuleOutputPinKind (inFrom.mType, inFromPin), BlockOf (inFrom.mType, inFrom.mInstance),
                             inFromPin, kConnectionPolarity_ADD, BlockOf (inTo.mType, inTo.mInstance), inToPin, 0,
                             inAmount, 0);
}

// The index the entry takes in the program's sorted list.
int SortedIndex (const ConnectionManager& inManager, const Connection& inEntry)
{
    int index = 0;
    while (index < inManager.GetConnectionCount() && inManager.GetConnectionAt (index).GetKey() < inEntry.GetKey())
        ++index;
    return index;
}

int IndexOf (const ConnectionManager& inManager, const Connection& inEntry)
{
    return inManager.IndexOfKey (inEntry.GetKey());
}

bool PostAdd (EditKernel& ioKernel, const Connection& inEntry)
{
    uint16_t fields[kConnectionFieldCount];
    inEntry.UnpackToFields (fields, 0);
    return ioKernel.GetProxy().PostAddConnection (kProg, SortedIndex (ioKernel.TrackProgram().GetConnectionManager(), inEntry),
                                                  fields);
}

class KernelConnectionEdits : public ::testing::Test
{
protected:
    // Loads the programs into the two kernels and starts the same note in each.
    void Start (const WiredProgram& inEdited, const WiredProgram& inReference)
    {
        for (int k = 0; k < 2; ++k)
        {
            std::unique_ptr<EditKernel>& kernel = k == 0 ? edited : reference;
            kernel = std::make_unique<EditKernel>();
            ASSERT_TRUE (kernel->IsValid());
            kernel->Init();
            kernel->Render (2);
            EditKernel* const raw = kernel.get();
            ASSERT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*raw, kProg, [raw] (int inBlocks) { raw->Render (inBlocks); },
                                                           k == 0 ? inEdited : inReference));
        }
        idle = edited->GetAvailability();
        for (EditKernel* kernel : { edited.get(), reference.get() })
        {
            ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNote, 100));
            kernel->Render (40);
            ASSERT_NE (kernel->SoundingVoice(), nullptr);
        }
        voice = edited->SoundingVoice();
        ASSERT_NE (voice, nullptr);
        envelope = GetVoiceModule (voice, BlockOf (kModuleTypeId_ENVELOPE, 0));
        amplifier = GetVoiceModule (voice, BlockOf (kModuleTypeId_VCA, 0));
        ASSERT_NE (envelope, nullptr);
        ASSERT_NE (amplifier, nullptr);
    }

    // The voice is the one that sounded before the edit, with its modules.
    void ExpectSameVoice()
    {
        EXPECT_EQ (edited->SoundingVoice(), voice);
        EXPECT_EQ (GetVoiceState (voice), kVoiceState_PLAYING);
        EXPECT_EQ (GetVoiceModule (voice, BlockOf (kModuleTypeId_ENVELOPE, 0)), envelope);
        EXPECT_EQ (GetVoiceModule (voice, BlockOf (kModuleTypeId_VCA, 0)), amplifier);
        EXPECT_EQ (edited->TrackProgram().CountSoundingVoices(), 1);
    }

    ModuleInstance* Lfo() { return GetVoiceModule (voice, BlockOf (kModuleTypeId_LFO, 0)); }

    // The largest difference between the two kernels over a few blocks.
    float Difference (int inBlocks)
    {
        float difference = 0.0f;
        for (int b = 0; b < inBlocks; ++b)
            difference = std::max (difference, LargestDifference (edited->Render(), reference->Render()));
        return difference;
    }

    // Ends the note in the edited kernel: the voice falls silent and every
    // resource it held is back.
    void ExpectTheVoiceEnds()
    {
        ASSERT_TRUE (edited->GetProxy().PostHostMidi (0x80, kTrackNote, 0));
        bool ended = false;
        for (int b = 0; b < 44100 * 20 / kKernelFrames && ! ended; ++b)
            ended = Peak (edited->Render()) == 0.0f && edited->TrackProgram().CountSoundingVoices() == 0;
        EXPECT_TRUE (ended) << "the voice never ended";
        edited->Render (4);
        EXPECT_EQ (Peak (edited->Render()), 0.0f);
        // The ended voice keeps one voice's worth of the program as it now
        // is, ready for the next note; nothing more is missing.
        EXPECT_TRUE (SameUsage (edited->GetAvailability(), idle - VoiceCost (edited->TrackProgram())))
            << "the voice holds what its program's voice needs, no more";
    }

    std::unique_ptr<EditKernel> edited, reference;
    KernelUsageSnapshot idle {};
    Voice* voice = nullptr;
    ModuleInstance* envelope = nullptr;
    ModuleInstance* amplifier = nullptr;
};

TEST_F (KernelConnectionEdits, AConnectionAddedAtAmountZeroLeavesTheHeldNoteUntouchedUntilItsAmountRises)
{
    Start (TremoloProgram(), TremoloProgram());
    const Connection tremolo = Wire (kLfo, 0, kVca, kVcaAmPin, 0);
    ASSERT_TRUE (PostAdd (*edited, tremolo));

    long allocations = 0, locks = 0;
    for (int b = 0; b < 20; ++b)
    {
        Block editedBlock;
        {
            RealtimeCounting counting;
            editedBlock = edited->Render();
            allocations += gAllocations + gFrees;
            locks += gLocks;
        }
        const Block referenceBlock = reference->Render();
        ASSERT_GT (Peak (referenceBlock), 1.0e-3f);
        ASSERT_EQ (LargestDifference (editedBlock, referenceBlock), 0.0f) << "block " << b << " after the edit";
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    ExpectSameVoice();
    EXPECT_NE (Lfo(), nullptr) << "the new source joined the sounding voice";
    EXPECT_EQ (edited->TrackProgram().GetConnectionManager().GetConnectionCount(), 4);

    // The amount rises: the tremolo is heard.
    const int index = IndexOf (edited->TrackProgram().GetConnectionManager(), tremolo);
    ASSERT_GE (index, 0);
    ASSERT_TRUE (edited->GetProxy().PostSetConnectionAmount (kProg, index, kRawParameterMax));
    EXPECT_GT (Difference (40), 1.0e-3f);
    ExpectSameVoice();
    ExpectTheVoiceEnds();
}

TEST_F (KernelConnectionEdits, ANewSourceIsHeardFromTheNextBlockAndItsRemovalGivesItBack)
{
    Start (TremoloProgram(), TremoloProgram());
    const KernelUsageSnapshot playing = edited->GetAvailability();
    const Connection tremolo = Wire (kLfo, 0, kVca, kVcaAmPin, kRawParameterMax);
    ASSERT_TRUE (PostAdd (*edited, tremolo));
    EXPECT_EQ (Difference (1), 0.0f) << "edits apply at the end of the block";
    EXPECT_GT (Difference (40), 1.0e-3f) << "the tremolo sounds";
    ExpectSameVoice();
    EXPECT_NE (Lfo(), nullptr);
    EXPECT_FALSE (SameUsage (edited->GetAvailability(), playing));

    // Taken away again: the LFO's instance and buffer go back to their pools
    // while the note goes on sounding.
    const int index = IndexOf (edited->TrackProgram().GetConnectionManager(), tremolo);
    ASSERT_GE (index, 0);
    ASSERT_TRUE (edited->GetProxy().PostRemoveConnection (kProg, index));
    edited->Render (2);
    EXPECT_EQ (Lfo(), nullptr);
    EXPECT_TRUE (SameUsage (edited->GetAvailability(), playing));
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
        peak = std::max (peak, Peak (edited->Render()));
    EXPECT_GT (peak, 1.0e-3f);
    ExpectSameVoice();
    ExpectTheVoiceEnds();
}

TEST_F (KernelConnectionEdits, RemovingAConnectionOfTheLoadedListKeepsTheVoiceAndIsHeard)
{
    // A tremolo at amount 0 sounds as no tremolo: removing it changes nothing.
    Start (TremoloProgram (0), TremoloProgram());
    ASSERT_EQ (Difference (4), 0.0f);
    ASSERT_NE (Lfo(), nullptr);
    const ConnectionManager& connections = edited->TrackProgram().GetConnectionManager();
    ASSERT_TRUE (edited->GetProxy().PostRemoveConnection (kProg, IndexOf (connections, Wire (kLfo, 0, kVca, kVcaAmPin, 0))));
    ASSERT_EQ (Difference (10), 0.0f);
    EXPECT_EQ (Lfo(), nullptr);
    ExpectSameVoice();

    // The only audio source taken away: silent from the next block on, the
    // voice still held. Put back, the oscillator sounds again in that voice.
    const Connection audio = Wire (kOsc, 0, kVca, 0, kRawParameterMax);
    ASSERT_TRUE (edited->GetProxy().PostRemoveConnection (kProg, IndexOf (connections, audio)));
    edited->Render();
    EXPECT_EQ (Peak (edited->Render()), 0.0f);
    EXPECT_EQ (GetVoiceModule (voice, BlockOf (kModuleTypeId_OSCILLATOR, 0)), nullptr);
    ExpectSameVoice();
    ASSERT_TRUE (PostAdd (*edited, audio));
    edited->Render();
    EXPECT_GT (Peak (edited->Render()), 1.0e-3f);
    EXPECT_NE (GetVoiceModule (voice, BlockOf (kModuleTypeId_OSCILLATOR, 0)), nullptr);
    ExpectSameVoice();
    ExpectTheVoiceEnds();
}

TEST_F (KernelConnectionEdits, AKeyboardThatRejoinsASoundingVoiceTakesItsNoteAndOpenGate)
{
    Start (TremoloProgram(), TremoloProgram());
    // Keyboard -> envelope taken away: the keyboard leaves the order and the
    // envelope loses its gate; the note off still ends the voice later.
    const ConnectionManager& connections = edited->TrackProgram().GetConnectionManager();
    const Connection gate = Wire (kKb, 0, kEnv, 0, kRawParameterMax);
    ASSERT_TRUE (edited->GetProxy().PostRemoveConnection (kProg, IndexOf (connections, gate)));
    edited->Render (2);
    EXPECT_EQ (GetVoiceModule (voice, kKeyboardBlock), nullptr);
    ExpectSameVoice();
    ASSERT_TRUE (PostAdd (*edited, gate));
    edited->Render (2);
    EXPECT_NE (GetVoiceModule (voice, kKeyboardBlock), nullptr);
    EXPECT_EQ (GetVoiceSlotValue (voice), 1.0f) << "the new keyboard's gate is open";
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
        peak = std::max (peak, Peak (edited->Render()));
    EXPECT_GT (peak, 1.0e-3f);
    ExpectSameVoice();
    ExpectTheVoiceEnds();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Many edits while several notes sound: every connection of a larger
// program is taken away and put back in turn, some while their blocks leave
// the order. The output stays finite, the notes still end, and once the
// program is unloaded every module and buffer is back in its pool.
TEST (KernelConnectionEditStress, EditsWhileNotesSoundLeaveNothingBehind)
{
    auto kernel = std::make_unique<EditKernel>();
    ASSERT_TRUE (kernel->IsValid());
    kernel->Init();
    kernel->Render (2);
    const KernelUsageSnapshot empty = kernel->GetAvailability();
    EditKernel* const raw = kernel.get();
    WiredProgram program = HeavyFilterProgram();
    ASSERT_TRUE (CORVANE_ZELKO_NUVO::LoadVoiceProgram (*raw, kProg, [raw] (int inBlocks) { raw->Render (inBlocks); },
                                                   program));
    Program& track = kernel->TrackProgram();
    const int count = track.GetConnectionManager().GetConnectionCount();
    ASSERT_GT (count, 6);
    track.SetPolyphony (4);
    for (int note = 0; note < 3; ++note)
    {
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x90, kTrackNote, 100));
        kernel->Render (5);
    }
    ASSERT_GE (track.CountSoundingVoices(), 1);

    uint32_t seed = 12345;
    for (int round = 0; round < 60; ++round)
    {
        seed = seed * 196314165u + 907633515u;
        const int index = static_cast<int> ((seed >> 8) % static_cast<uint32_t> (track.GetConnectionManager().GetConnectionCount()));
        const Connection taken = track.GetConnectionManager().GetConnectionAt (index);
        ASSERT_TRUE (kernel->GetProxy().PostRemoveConnection (kProg, index));
        const Block removed = kernel->Render();
        ASSERT_TRUE (PostAdd (*kernel, taken));
        const Block added = kernel->Render();
        for (float v : removed)
            ASSERT_TRUE (std::isfinite (v));
        for (float v : added)
            ASSERT_TRUE (std::isfinite (v));
        ASSERT_EQ (track.GetConnectionManager().GetConnectionCount(), count) << "round " << round;
    }
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
        peak = std::max (peak, Peak (kernel->Render()));
    EXPECT_GT (peak, 1.0e-3f) << "the notes still sound with the whole list back";

    for (int note = 0; note < 3; ++note)
    {
        ASSERT_TRUE (kernel->GetProxy().PostHostMidi (0x80, kTrackNote, 0));
        kernel->Render();
    }
    bool ended = false;
    for (int b = 0; b < 44100 * 20 / kKernelFrames && ! ended; ++b)
        ended = Peak (kernel->Render()) == 0.0f && track.CountSoundingVoices() == 0;
    EXPECT_TRUE (ended) << track.CountSoundingVoices() << " voices still sound";

    ASSERT_TRUE (kernel->GetProxy().PostReloadProgram (kProg));
    for (int b = 0; b < 44100 * 20 / kKernelFrames && kernel->GetLoadState (kTrack) != kProgramLoadState_WAITING_FOR_LOAD;
         ++b)
        kernel->Render();
    ASSERT_EQ (kernel->GetLoadState (kTrack), kProgramLoadState_WAITING_FOR_LOAD);
    kernel->Render (2);
    EXPECT_TRUE (SameUsage (kernel->GetAvailability(), empty)) << "everything the edits took is back";
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

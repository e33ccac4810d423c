// The voice-level kernels of the SampleOscillator (samples in memory, through
// the kernel's sample slot bank) and the SamplePlayer (disk streams through
// the kernel's streaming client and the zone lookup).

#include "engine/modules/sample_modules.h"
#include "engine/modules/dsp/sample_reader.h"
#include "engine/program/module_glue.h"
#include "engine/program/program.h"
#include "engine/program/sample_slot_bank.h"
#include "engine/modules/voice_program_context.h"
#include "core/module_dispatch.h"
#include "core/pin_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kFrames = kKernelBlockFrames;
constexpr size_t kPinsOffset = sizeof (ModuleInstance);
// The state follows the instance and its two output pin pointers, rounded up to a multiple of 16:
// an end at 100 becomes (100 + 15) & ~15 = 112. Pins, OscillatorState and PlayerState all depend
// on this layout.
constexpr size_t kStateOffset = (sizeof (ModuleInstance) + 2 * sizeof (PinBuffer*) + 15) & ~size_t (15);

PinBuffer** Pins (ModuleInstance* inInstance)
{
    return reinterpret_cast<PinBuffer**> (reinterpret_cast<uint8_t*> (inInstance) + kPinsOffset);
}

// Pins that are not writable are skipped, so a module with one output connected can be cleared
// like any other.
void ClearOutputs (ModuleInstance* ioInstance)
{
    PinBuffer** const pins = Pins (ioInstance);
    for (int c = 0; c < 2; ++c)
        if (IsWritablePin (pins[c]))
            std::fill (pins[c]->mValues, pins[c]->mValues + kFrames, 0.0f);
}

// Null stands for an output that cannot be written; callers test for it or use a scratch buffer.
float* OutputValues (ModuleInstance* ioInstance, int inChannel)
{
    PinBuffer* const pin = Pins (ioInstance)[inChannel];
    return IsWritablePin (pin) ? pin->mValues : nullptr;
}

// The program (0-15) that owns the instance's record, -1 for none.
int OwnerProgram (const ModuleInstance* inInstance)
{
    return GetRecordOwnerProgram (inInstance->mRecord);
}

// Keeps NaN and infinity from the inputs out of the pitch and velocity maths, where std::clamp
// would let a NaN through.
float FiniteOr (float inValue, float inFallback)
{
    return std::isfinite (inValue) ? inValue : inFallback;
}

// ------------------------------------------------------------- oscillator

struct SampleOscillatorState
{
    int32_t mSlot;             // player slot in the bank, -1 none
    int32_t mProgram;
    // Output frames per source frame: 32 divided by this gives mSourceFrames, so a higher pitch
    // means a smaller ratio.
    float mRatio;
    // Last ratio accepted by Process, after its limits; a bind starts it at 4.
    float mLastRatio;
    float mSourceFrames;       // source frames per 32 output frames
    float mVelocity;
    uint8_t mRetrigger;
    uint8_t mPendingRetrigger;
    uint8_t mReserved[2];
};

// The state sits inside the voice block behind the instance, so new fields have to fit in what is
// left of it.
static_assert (kStateOffset + sizeof (SampleOscillatorState) <= 256, "fits the smallest voice block");

SampleOscillatorState* OscillatorState (ModuleInstance* inInstance)
{
    // The type check keeps the bytes from being read as the wrong module's state; callers take
    // null as nothing to do.
    if (inInstance == nullptr || GetModuleInstanceType (inInstance) != kModuleTypeId_SAMPLE_OSCILLATOR)
        return nullptr;
    return reinterpret_cast<SampleOscillatorState*> (reinterpret_cast<uint8_t*> (inInstance) + kStateOffset);
}

// The bank's slot is still this instance's (a bank reset frees every slot).
bool OwnsSlot (const ModuleInstance* inInstance, const SampleOscillatorState* inState)
{
    // mSlot is just a number and the bank may have given it to another instance since, so the bank
    // is asked who holds it now.
    const SampleSlotBank* const bank = inInstance->mGlobals != nullptr ? inInstance->mGlobals->mSampleBank : nullptr;
    return bank != nullptr && inState->mSlot >= 0 && bank->GetPlayerInstance (inState->mSlot) == inInstance;
}

// ------------------------------------------------------------- player

struct SamplePlayerState
{
    float mNote;
    float mVelocity;
    // Entries at or beyond this count hold handle -1 and a null sample after a bind.
    int32_t mCount;                            // open streams, 0-8
    int32_t mHandles[kSamplePlayerStreamsPerProgram];
    const uint8_t* mSamples[kSamplePlayerStreamsPerProgram];
    // Each reader works in buffers lent by the kernel's slices for this voice; Bind sets the
    // pointers and the state does not own them.
    SampleReader mReaders[kSamplePlayerStreamsPerProgram];
    // Set by Bind and cleared at the end of the first Process, so the readers are told to restart
    // in that block only.
    uint8_t mFirstBlock;
    uint8_t mEnded;            // every stream past its end with silence held: the note plays no more
    uint8_t mReserved[2];
};

static_assert (kStateOffset + sizeof (SamplePlayerState) <= 512, "fits the smallest voice block");

SamplePlayerState* PlayerState (ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType (inInstance) != kModuleTypeId_SAMPLE_PLAYER)
        return nullptr;
    return reinterpret_cast<SamplePlayerState*> (reinterpret_cast<uint8_t*> (inInstance) + kStateOffset);
}

// Without a streaming client there is nobody to close the streams with, so the handles are only
// forgotten. All eight are reset, not just the counted ones, and a second call finds a count of 0.
void CloseStreams (ModuleInstance* inInstance, SamplePlayerState* ioState)
{
    const int client = inInstance->mGlobals != nullptr ? inInstance->mGlobals->mStreamingClient : -1;
    const int count = std::clamp (ioState->mCount, 0, kSamplePlayerStreamsPerProgram);
    if (client >= 0)
        SamplePlayer_CloseStreams (client, count, ioState->mHandles);
    for (int32_t& handle : ioState->mHandles)
        handle = -1;
    ioState->mCount = 0;
}

// The program's sample instrument as the zone lookup reads it.
bool InstrumentView (const KernelGlobals* inGlobals, int inProgram, SampleInstrumentView* outView)
{
    if (inGlobals == nullptr || inProgram < 0 || inProgram >= kKernelProgramCount)
        return false;
    // The view borrows the program's tables and stays valid only as long as they do, so it is
    // built for one lookup and not kept.
    void* const* pointers = inGlobals->mProgramPointers[inProgram];
    outView->mGroups = static_cast<const uint8_t*> (pointers[kProgramPointer_ZONE_GROUPS]);
    outView->mZones = static_cast<uint8_t*> (pointers[kProgramPointer_ZONES]);
    outView->mSamples = static_cast<const uint8_t*> (pointers[kProgramPointer_SAMPLES]);
    outView->mGroupStride = GetModuleRecordSize (kModuleTypeId_SAMPLE_ZONE_GROUP);
    outView->mZoneStride = GetModuleRecordSize (kModuleTypeId_SAMPLE_ZONE);
    outView->mSampleStride = GetModuleRecordSize (kModuleTypeId_SAMPLE);
    // A program lacking any of the three tables has no usable instrument, and Bind then opens no
    // streams.
    return outView->mGroups != nullptr && outView->mZones != nullptr && outView->mSamples != nullptr;
}

} // namespace

// ===================================================================== oscillator

void SampleOscillator_Reset (ModuleInstance* ioInstance)
{
    SampleOscillatorState* const s = OscillatorState (ioInstance);
    if (s == nullptr)
        return;
    // Only a slot the bank still assigns to this instance is unregistered. mSlot becomes -1 in
    // either case, so a repeated reset does nothing.
    if (ioInstance->mGlobals != nullptr && ioInstance->mGlobals->mSampleBank != nullptr && OwnsSlot (ioInstance, s))
        ioInstance->mGlobals->mSampleBank->UnregisterPlayer (ioInstance);
    s->mSlot = -1;
}

void SampleOscillator_ClearOutputs (ModuleInstance* ioInstance)
{
    if (ioInstance != nullptr)
        ClearOutputs (ioInstance);
}

float SampleOscillator_Interpolate (float t, float y0, float y1, float y2, float y3)
{
    return SampleInterpolate (t, y0, y1, y2, y3);
}

int32_t SampleOscillator_Bind (ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                               KernelGlobals* inGlobals)
{
    if (BindModuleCommon (ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr || inRecord == nullptr)
        return -1;
    SampleOscillatorState* const s = OscillatorState (ioInstance);
    if (s == nullptr)
        return -1;
    // Gate bits left from the previous binding are dropped together with the retrigger flags, so
    // the new note starts with none of them set.
    ioInstance->mPackedWord &= ~kModuleGateAnyBit;
    s->mRetrigger = 0;
    s->mPendingRetrigger = 0;
    SampleSlotBank* const bank = inGlobals != nullptr ? inGlobals->mSampleBank : nullptr;
    s->mProgram = OwnerProgram (ioInstance);
    // A kept state holds on to its slot and ratio, but only while the bank still agrees on the
    // owner. After a bank reset even a kept oscillator registers anew.
    if ((ioInstance->mFlags & kModuleKeepStateFlag) == 0 || ! OwnsSlot (ioInstance, s))
    {
        // Starting values only: Process works out mRatio and mSourceFrames again before it renders
        // from them.
        s->mRatio = 4.0f;
        s->mLastRatio = 4.0f;
        s->mSourceFrames = 128.0f;
        // A record without an owning program registers under program 0, as the bank is given no
        // negative index.
        s->mSlot = bank != nullptr ? bank->RegisterPlayer (ioInstance, std::max (0, s->mProgram)) : -1;
    }
    int note = 0, velocity = 0;
    GetVoiceNoteVelocity (inGlobals, inVoiceIndex, &note, &velocity);
    s->mVelocity = float (velocity);
    // The layers are chosen here, once per bind, from the voice's velocity, so a later edit of
    // mode or selectors is heard from the next bind on. Only the low byte of the mode counts, and
    // the selectors are clamped because the record stores them raw.
    if (s->mSlot >= 0 && bank != nullptr)
        bank->SelectZones (s->mSlot, GetRecordInt (inRecord, kSampleOscillatorField_PLAY_MODE) & 0xFF, velocity,
                           ClampSampleSelector (GetRecordInt (inRecord, kSampleOscillatorField_SELECTOR_1)),
                           ClampSampleSelector (GetRecordInt (inRecord, kSampleOscillatorField_SELECTOR_2)));
    ClearOutputs (ioInstance);
    return 0;
}

int32_t SampleOscillator_Process (ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                                  const int32_t* inPinCounts)
{
    SampleOscillatorState* const s = OscillatorState (ioInstance);
    if (s == nullptr || ioInstance->mRecord == nullptr)
        return 0;
    SampleSlotBank* const bank = ioInstance->mGlobals != nullptr ? ioInstance->mGlobals->mSampleBank : nullptr;
    // After a bank reset the slot may serve another voice, so the oscillator goes silent until it
    // is bound again.
    if (bank == nullptr || ! OwnsSlot (ioInstance, s))
    {
        ClearOutputs (ioInstance);
        return 0;
    }
    // An oscillator with no input connections still plays its sample.
    int32_t counts[4];
    BoundPinCounts (inConnections != nullptr && inSources != nullptr ? inPinCounts : nullptr, 4, counts);

    // A rising gate restarts the sample.
    if (counts[0] > 0)
    {
        s->mRetrigger = s->mPendingRetrigger;
        s->mPendingRetrigger = 0;
        if (DetectGateChange (ioInstance, inSources, counts[0]) == kGateChange_OPENED)
            s->mRetrigger = 1;
    }
    else
        s->mRetrigger = 0;

    // Without a pitch connection the offset stays 0 and the sample plays at the record's pitch.
    float semitones = 0.0f;
    if (counts[1] > 0)
    {
        PinFrame frames[4];
        GatherModuleInputs (ioInstance, inConnections, inSources, counts, 4, frames);
        // A value that is not finite keeps the previous velocity.
        s->mVelocity = std::clamp (FiniteOr (frames[3].mValues[0], s->mVelocity), 0.0f, 127.0f);
        // Only the first frame of the pin is used, so pitch changes once per block. An input of 1
        // adds 24 semitones.
        semitones = FiniteOr (frames[1].mValues[0], 0.0f) * 24.0f;
    }
    const float pitch = float (GetRecordInt (ioInstance->mRecord, kSampleOscillatorField_PITCH));
    // The sign is turned because the ratio counts output per source frame: +12 semitones gives
    // 0.5, and 32 / 0.5 = 64 source frames per block.
    float ratio = SemitonesToRatio (-(semitones + pitch));
    // mLastRatio has already been limited, so an equal ratio needs no second pass. A NaN differs
    // from everything, enters the branch and becomes 1.
    if (ratio != s->mLastRatio)
    {
        // Bounds the source frames per block between 8 and 128. A record at +24 with an input of 1
        // asks for 0.0625 and gets 0.25.
        ratio = std::clamp (FiniteOr (ratio, 1.0f), 0.25f, 4.0f);
        s->mLastRatio = ratio;
    }
    s->mRatio = s->mLastRatio;
    s->mSourceFrames = float (kFrames) / s->mRatio;

    const float* left = nullptr;
    const float* right = nullptr;
    bool silent = true;
    bank->RenderPlayerSource (s->mSlot, s->mSourceFrames, s->mRetrigger != 0, &left, &right, &silent);
    float* const outLeft = OutputValues (ioInstance, 0);
    float* const outRight = OutputValues (ioInstance, 1);
    // The pins still hold the last block, so silence has to be written rather than skipped.
    if (silent || left == nullptr || right == nullptr)
    {
        ClearOutputs (ioInstance);
        return 0;
    }
    // The buffers start kSampleBankHistoryFrames before the play position.
    const float p = bank->GetRenderPosition (s->mSlot);
    // Only the fraction of the play position matters here; the whole frames are already accounted
    // for by where the buffers start.
    float t = std::isfinite (p) ? p - std::floor (p) : 0.0f;
    const float step = s->mSourceFrames / float (kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        // Interpolation reads from n - 1 to n + 2, so capping n at the length minus 3 keeps the
        // last read inside the buffer. With t = 2.75, n lies 2 frames after the history and f is
        // 0.75.
        const int n = std::min (kSampleBankHistoryFrames + int (t), kSampleBankRenderFrames - 3);
        const float f = t - std::floor (t);
        if (outLeft != nullptr)
            outLeft[i] = SampleInterpolate (f, left[n - 1], left[n], left[n + 1], left[n + 2]);
        if (outRight != nullptr)
            outRight[i] = SampleInterpolate (f, right[n - 1], right[n], right[n + 1], right[n + 2]);
        // The step is the source distance per output frame: 64 source frames give 2.
        t += step;
    }
    return 0;
}

// ===================================================================== player

void SamplePlayer_Reset (ModuleInstance* ioInstance)
{
    if (SamplePlayerState* const s = PlayerState (ioInstance))
        CloseStreams (ioInstance, s);
}

int32_t SamplePlayer_Bind (ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                           KernelGlobals* inGlobals)
{
    // The mode byte is 1 for an instance just taken from the pool: its state
    // is not ours to close.
    const bool fresh = ioInstance != nullptr && (ioInstance->mPackedWord & kModuleModeMask) != 0;
    if (BindModuleCommon (ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr || inRecord == nullptr)
        return -1;
    SamplePlayerState* const s = PlayerState (ioInstance);
    if (s == nullptr)
        return -1;
    // A reused instance hands back the streams of its last note before the handles are overwritten
    // below; after that nothing could close them.
    if (! fresh)
        CloseStreams (ioInstance, s);
    int note = 0, velocity = 0;
    GetVoiceNoteVelocity (inGlobals, inVoiceIndex, &note, &velocity);
    s->mNote = float (note);
    s->mVelocity = float (velocity);
    s->mCount = 0;
    // All eight entries are reset, so those the lookup leaves unused are skipped when rendering.
    for (int i = 0; i < kSamplePlayerStreamsPerProgram; ++i)
    {
        s->mHandles[i] = -1;
        s->mSamples[i] = nullptr;
        SampleReader_Init (&s->mReaders[i]);
    }
    s->mFirstBlock = 1;
    s->mEnded = 0;

    // Each voice has its own eight slices, so overlapping hits never share buffers.
    const int voice = inVoiceIndex;
    SampleInstrumentView view;
    // The voice number is checked because it indexes the slices below. Leaving here still counts
    // as a successful bind: the count is 0 and the note is silent.
    if (inGlobals == nullptr || inGlobals->mStreamingClient < 0 || voice < 0 || voice >= kKernelVoiceCount
        || ! InstrumentView (inGlobals, OwnerProgram (ioInstance), &view))
        return 0;
    // Fills handles and samples from the front and returns how many it opened; the random state is
    // shared through the globals, so picks go on from note to note.
    s->mCount = SelectInstrumentSamples (inGlobals->mStreamingClient, note, velocity, view, kSamplePlayerStreamsPerProgram,
                                         s->mHandles, s->mSamples, &inGlobals->mSampleRandom);
    for (int i = 0; i < s->mCount; ++i)
    {
        // Eight slices per voice in a row: stream 2 of voice 3 uses slice 3 x 8 + 2 = 26.
        SamplePlayerSlice& slice = inGlobals->mSamplePlayerSlices[voice * kSamplePlayerStreamsPerProgram + i];
        s->mReaders[i].mLeft = slice.mLeft;
        s->mReaders[i].mRight = slice.mRight;
    }
    return 0;
}

namespace {

// The open streams' frames added to the outputs, or with inOverwrite written
// over them as if they held +0: the first stream whose frames +0 plus each
// gives back unchanged goes straight into them, and without one they are
// cleared before the first stream is added.
void RenderStreams (ModuleInstance* ioInstance, float inPitchMod, float* outLeft, float* outRight, bool inOverwrite)
{
    SamplePlayerState* const s = PlayerState (ioInstance);
    KernelGlobals* const globals = ioInstance->mGlobals;
    // While this is true the outputs still hold old data. Whichever path first writes or zeroes
    // them sets it to false, and from then on streams may only be added.
    bool clear = inOverwrite;
    if (s != nullptr && globals != nullptr && globals->mStreamingClient >= 0)
    {
        const int restart = s->mFirstBlock != 0 ? 1 : 0;
        const float tune = float (GetRecordInt (ioInstance->mRecord, kSamplePlayerField_TUNE));
        const int count = std::clamp (s->mCount, 0, kSamplePlayerStreamsPerProgram);
        // Stays true only if every stream rendered in this block read nothing. With no streams at
        // all it is true from the start, so an empty player is marked as ended in its first block.
        bool pastEnds = true;
        for (int i = 0; i < count; ++i)
        {
            if (s->mHandles[i] == -1 || s->mSamples[i] == nullptr || s->mReaders[i].mLeft == nullptr)
                continue;
            // Rendering straight into the outputs saves the scratch buffers and the sum, but only
            // for the first stream: later on it would wipe out what is already there.
            if (clear && SampleReader_GainGivesPlainFrames (SampleReader_Gain (s->mSamples[i])))
            {
                const int read = SampleReader_Render (&s->mReaders[i], outLeft, outRight, globals->mStreamingClient,
                                                      s->mHandles[i], s->mSamples[i], s->mNote, tune, inPitchMod,
                                                      restart, &globals->mSampleRefillQueued);
                pastEnds = pastEnds && read == 0;
                clear = false;
                continue;
            }
            if (clear)
            {
                // This stream has to be added, so the outputs need a zero base first. A second
                // stream finds clear false and is added on top.
                std::fill (outLeft, outLeft + kFrames, 0.0f);
                std::fill (outRight, outRight + kFrames, 0.0f);
                clear = false;
            }
            float left[kFrames];
            float right[kFrames];
            const int read = SampleReader_Render (&s->mReaders[i], left, right, globals->mStreamingClient, s->mHandles[i],
                                                  s->mSamples[i], s->mNote, tune, inPitchMod, restart,
                                                  &globals->mSampleRefillQueued);
            pastEnds = pastEnds && read == 0;
            for (int f = 0; f < kFrames; ++f)
            {
                outLeft[f] += left[f];
                outRight[f] += right[f];
            }
        }
        // Past every end, a reader holding only zeros gives gain x 0 for good, and
        // the sum of those is +0, what the process writes without reading: a
        // region lengthened from here on plays from the next note.
        if (pastEnds)
        {
            // Being past the end is not enough, as a reader may still hold sounding frames. Each
            // open one has to hold silence; unused entries count as silent.
            bool silent = true;
            for (int i = 0; i < count && silent; ++i)
                silent = s->mHandles[i] == -1 || s->mSamples[i] == nullptr || SampleReader_HoldsSilence (&s->mReaders[i]);
            s->mEnded = silent ? 1 : 0;
        }
    }
    // Reached with clear still true when no stream touched the outputs, for instance without a
    // client or with a count of 0. The overwrite mode must not leave the last block's samples
    // behind.
    if (clear)
    {
        std::fill (outLeft, outLeft + kFrames, 0.0f);
        std::fill (outRight, outRight + kFrames, 0.0f);
    }
}

} // namespace

void SamplePlayer_Render (ModuleInstance* ioInstance, float inPitchMod, float* outLeft, float* outRight)
{
    // Adds to what the buffers hold, so the caller fills them beforehand, and both have to be
    // valid. The first-block flag is left alone; only Process clears it.
    RenderStreams (ioInstance, inPitchMod, outLeft, outRight, false);
}

int32_t SamplePlayer_Process (ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                              const int32_t* inPinCounts)
{
    SamplePlayerState* const s = PlayerState (ioInstance);
    if (s == nullptr || ioInstance->mRecord == nullptr)
        return 0;
    // Stays 0 without a pitch connection, which leaves the record's tune alone in charge.
    float pitchMod = 0.0f;
    if (inConnections != nullptr && inSources != nullptr)
    {
        int32_t counts[3];
        BoundPinCounts (inPinCounts, 3, counts);
        // Only the pitch input is read.
        if (counts[1] > 0)
        {
            PinFrame frame;
            // Connections lie pin after pin, so those of pin 0 are stepped over. With counts of 2
            // and 1 the gather starts at the third connection and reads one pin.
            GatherModuleInputs (ioInstance, inConnections + counts[0], inSources + counts[0], counts + 1, 1, &frame);
            pitchMod = std::clamp (FiniteOr (frame.mValues[0], 0.0f), -1.0f, 1.0f);
        }
        // The gate bits are kept; a new gate does not restart the streams.
        if (counts[0] > 0)
            DetectGateChange (ioInstance, inSources, counts[0]);
    }
    // Stands in for an output that cannot be written: the streams still have to render, or they
    // would fall behind and never reach their end.
    float scratch[2][kFrames];
    float* const outLeft = OutputValues (ioInstance, 0) != nullptr ? OutputValues (ioInstance, 0) : scratch[0];
    float* const outRight = OutputValues (ioInstance, 1) != nullptr ? OutputValues (ioInstance, 1) : scratch[1];
    // Once ended, the note costs only this fill. The flag holds until the next bind.
    if (s->mEnded != 0)
    {
        std::fill (outLeft, outLeft + kFrames, 0.0f);
        std::fill (outRight, outRight + kFrames, 0.0f);
    }
    else
        RenderStreams (ioInstance, pitchMod, outLeft, outRight, true);
    // Cleared after rendering, since RenderStreams reads it to decide on the restart.
    s->mFirstBlock = 0;
    return 0;
}

bool SamplePlayer_HasEnded (const ModuleInstance* inInstance)
{
    // The cast is needed only because PlayerState takes a mutable instance; nothing is written
    // through it.
    const SamplePlayerState* const s = PlayerState (const_cast<ModuleInstance*> (inInstance));
    return s != nullptr && s->mEnded != 0;
}

int SamplePlayer_GetOpenStreamCount (ModuleInstance* inInstance)
{
    const SamplePlayerState* const s = PlayerState (inInstance);
    return s != nullptr ? std::clamp (s->mCount, 0, kSamplePlayerStreamsPerProgram) : 0;
}

int SampleOscillator_GetPlayerSlot (ModuleInstance* inInstance)
{
    // Gives the slot stored at bind, without asking the bank whether it is still held.
    const SampleOscillatorState* const s = OscillatorState (inInstance);
    return s != nullptr ? s->mSlot : -1;
}

// Ties the two module types to their reset, bind and process functions, so it has to run before
// voices with these modules are dispatched.
void RegisterSampleModuleKernels()
{
    ModuleOperations oscillator;
    oscillator.mReset = &SampleOscillator_Reset;
    oscillator.mBind = &SampleOscillator_Bind;
    oscillator.mProcess = &SampleOscillator_Process;
    RegisterModuleOperations (kModuleTypeId_SAMPLE_OSCILLATOR, oscillator);
    ModuleOperations player;
    player.mReset = &SamplePlayer_Reset;
    player.mBind = &SamplePlayer_Bind;
    player.mProcess = &SamplePlayer_Process;
    RegisterModuleOperations (kModuleTypeId_SAMPLE_PLAYER, player);
}

} // namespace CORVANE_ZELKO_NUVO

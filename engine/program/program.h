#pragma once

// The engine program of one instrument slot (VekProgram): its two insert
// slots (blocks 49 and 50) run in series through four buffers of its own, an
// idle flag silences them while nothing plays, and the reset of the
// program's sample-instrument records. Also two numeric helpers used across
// the engine: SemitonesToRatio and FastTanh.
//
// Thread contract: a VekProgram is constructed on the thread that builds the
// kernel; from then on it is used on the audio thread only (ResetSampleRecords
// writes 1097 records and belongs to the kernel's reset, not to a block).
// Nothing here allocates, locks or logs. SemitonesToRatio and FastTanh are
// pure table look-ups, safe on any thread.

#include "engine/program/program_base.h"
#include "engine/program/voice.h"
#include "core/block_map.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class KernelGlobals;

// ---------------------------------------------------------------------------
// Numeric helpers

constexpr int kSemitoneTableSize = 313; // -120 .. +192 semitones
constexpr int kSemitoneTableZero = 120;
constexpr int kFastTanhTableSize = 51;  // tanh(i / 10) for i = 0..49, then 0

extern const std::array<float, kSemitoneTableSize> kSemitoneRatioTable;
extern const std::array<float, kFastTanhTableSize> kFastTanhTable;

// The frequency ratio of a transposition, linearly interpolated in the
// table: above +192 the last entry, below -120 (or NaN) the first.
float SemitonesToRatio(float inSemitones);

// tanh by table and linear interpolation; |x| beyond 4.9 gives about
// 0.99989 with the sign of x; NaN gives 0.
float FastTanh(float inValue);

// ---------------------------------------------------------------------------
// Program

constexpr int kInsertSlotCount = 2;
constexpr int kProgramInsertBufferCount = 4; // slot 1 left, right; slot 2 left, right

// An Effect instance with its slot state, as the pools would hold it: one
// cache line each (the mix checks both slots of every sounding program).
struct alignas(64) InsertSlotStorage
{
    ModuleInstance mInstance;
    EffectSlotState mState;
};

static_assert(offsetof(InsertSlotStorage, mState) == sizeof(ModuleInstance),
              "the slot state follows the instance header");
static_assert(sizeof(InsertSlotStorage) == 64, "a slot fills one cache line");

// The program object of the base kernel with the product's slots: binding
// the inserts on start, resetting them on stop, slot 2's buffers as the
// output, the note hook that wakes the program and the lookup of blocks 49
// and 50. The program-level pass stays the base's: the kernel runs the
// inserts itself once the program's buses are summed (ProcessInserts).
class VekProgram : public Program
{
public:
    explicit VekProgram(KernelGlobals* inGlobals);
    ~VekProgram() override;

    VekProgram(const VekProgram&) = delete;
    VekProgram& operator=(const VekProgram&) = delete;

    // The program's place in the kernel and its records (the program image
    // the block map lays out); a program without an image has no records.
    void SetProgramIndex(int32_t inIndex);
    int32_t GetProgramIndex() const { return mProgramIndex; }
    void SetProgramImage(ProgramImage* inImage) { mImage = inImage; }
    ProgramImage* GetProgramImage() const { return mImage; }
    uint8_t* GetModuleRecord(int32_t inBlock) const;
    KernelGlobals* GetGlobals() const { return mGlobals; }

    // Binds slot i (block 48 + i) on the record of its block. Returns 0.
    int32_t BindInsertSlots() override;
    // Resets both slots and silences the four buffers (the program stops;
    // real-time safe). The sample records are the kernel's reset's
    // (ResetSampleRecords). Returns 0.
    int32_t Reset() override;

    // The program's output: slot 2's two buffers.
    PinBuffer* GetOutputBuffer(int32_t inChannel) override;
    const float* GetOutputValues(int32_t inChannel) const;
    PinBuffer* GetInsertBuffer(int32_t inIndex);

    // Note hook: a note-on wakes the program. Returns 0.
    int32_t Wake(int32_t inNote, int32_t inVelocity, int32_t inOn) override;
    void MarkIdle() { mIdle = 1; }
    bool IsIdle() const { return mIdle != 0; }

    // Runs the two slots in series on a 32-frame stereo input (pass 1 only).
    // Idle: slot 2's buffers are cleared and the effects do not run.
    void ProcessInserts(int32_t inPass, int32_t inUnused, const StereoBlock* inInput);

    // Slot 1 for block 49, slot 2 for block 50, null otherwise. Inline: the
    // mix asks for both of every sounding program on every block.
    ModuleInstance* GetInsertSlot(int32_t inBlock)
    {
        if (inBlock == kFirstInsertSlotBlock)
            return &mSlots[0].mInstance;
        if (inBlock == kSecondInsertSlotBlock)
            return &mSlots[1].mInstance;
        return nullptr;
    }
    // The insert slots for blocks 49 and 50, the base's program-level
    // instances for any other block.
    ModuleInstance* GetModuleInstance(int32_t inBlock) override;

    // The keyboard gate (GetVoiceSlotValue) of the first of the kernel's
    // voices that plays note inNote for this program; 0 when none does.
    float FindVoiceByNote(int32_t inNote) const;

    // Default bodies of the SampleInstrument, 1024 Sample, 64 SampleZone and
    // 8 SampleZoneGroup records: every zone answers keys and velocities 0-127
    // and has no layer. Nothing without an image. On the program's own
    // image the parted sample records not prepared yet are left out: they
    // get these defaults when prepared.
    void ResetSampleRecords();

protected:
    void WriteRecordDefaults(int32_t inFirstBlock, int32_t inLastBlock) override;

private:
    void WriteSampleRecordDefaults(int32_t inFirstBlock, int32_t inLastBlock, int32_t inOwner, bool inPartedOnly);

    KernelGlobals* mGlobals = nullptr;
    ProgramImage* mImage = nullptr;
    int32_t mProgramIndex = 0;
    InsertSlotStorage mSlots[kInsertSlotCount];
    PinBuffer mBuffers[kProgramInsertBufferCount];
    uint8_t mIdle = 1;
    std::atomic<int32_t> mResetOwner{-1}; // the owner byte of the last reset of the own image, -1 before it
};

// Inline: the voices live in the kernel library, which links after this one.
inline float VekProgram::FindVoiceByNote(int32_t inNote) const
{
    // The voices are the kernel's: reached through the base program the
    // globals hold for this index.
    if (mGlobals == nullptr || mProgramIndex < 0 || mProgramIndex >= kKernelProgramCount)
        return 0.0f;
    const Program* const base = mGlobals->mPrograms[mProgramIndex];
    if (base == nullptr)
        return 0.0f;
    const int count = base->GetVoiceCount() < kKernelVoiceCount ? base->GetVoiceCount() : kKernelVoiceCount;
    for (int v = 0; v < count; ++v)
    {
        const Voice* const voice = base->GetVoice(v);
        if (voice != nullptr && GetVoiceProgramIndex(voice) == mProgramIndex && GetVoiceNote(voice) == (inNote & 0x7F))
            return GetVoiceSlotValue(voice);
    }
    return 0.0f;
}

} // namespace CORVANE_ZELKO_NUVO

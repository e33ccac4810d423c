#pragma once

// The plucked string KarplusStrong (module type 82, up to two per voice at
// blocks 42 and 43): a delay line one period long, excited by the samples on
// "Audio IN" and fed back through a damping tap (0, 1 or 2 poles), an
// envelope-scaled noise term and a saturating loop. "FM" transposes (x 192
// semitones), "DAMP" adds twice its value to the damping.
//
// The line of each instance is one 8192-float slice of the kernel's 1 MiB
// block (KernelGlobals::mScratchArena, once it is resident; before, the
// string binds without a line and is silent): slice = voice * 2 +
// (block - 42). The
// delay read accounts for the loop's own sample of delay and the phase delay
// of the damping tap at the played pitch, so the string sounds at the set
// frequency; delays are kept inside the line (at 192 kHz the lowest notes
// stop at about 23 Hz instead of wrapping round the line).
//
// Thread contract: reset, bind and process run on the audio thread (or any
// thread owning the instance) and never allocate, lock or log. The setter
// may run on any thread and touches only the runtime record it is given; the
// loader runs on the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// Runtime fields (32-bit words) of the record.
enum KarplusStrongField
{
    kKarplusStrongField_NOISE = 6,     // float, 0..about 2
    kKarplusStrongField_DAMPING = 7,   // float, 0..0.99
    kKarplusStrongField_FREQUENCY = 8, // float, Hz
    kKarplusStrongField_POLES = 9      // integer 0..2
};

enum KarplusStrongParam
{
    kKarplusStrongParam_DAMPING = 7,
    kKarplusStrongParam_NOISE = 8,
    kKarplusStrongParam_FREQUENCY = 9,
    kKarplusStrongParam_POLES = 10
};

enum KarplusStrongPin
{
    kKarplusStrongInput_AUDIO = 0,
    kKarplusStrongInput_FM = 1,
    kKarplusStrongInput_DAMP = 2,
    kKarplusStrongOutput_OUT = 0
};

constexpr int kKarplusStrongInputCount = 3;
constexpr int kKarplusStrongFirstBlock = 42;
constexpr float kKarplusStrongMinFrequency = 11.76f;
constexpr float kKarplusStrongMaxFrequency = 20000.0f;
constexpr float kKarplusStrongMaxDamping = 0.999f;
constexpr int32_t kKarplusStrongMaxPoles = 2;

constexpr int32_t kStringLineLength = 8192;
constexpr int32_t kStringLineMask = kStringLineLength - 1;
// Two lines per voice.
constexpr int32_t kStringLineCount = 2 * kKernelVoiceCount;
static_assert(static_cast<size_t>(kStringLineCount) * kStringLineLength <= kKernelScratchFloats,
              "every string line fits the kernel block");
// The cubic read needs one sample newer than its base and two older.
constexpr float kStringLineMinDelay = 1.0f;
constexpr float kStringLineMaxDelay = static_cast<float>(kStringLineLength - 3);

struct StringLine
{
    int32_t mWriteIndex;
    int32_t mMask;
    int32_t mLength;
    float* mBuffer; // null when the instance has no line
};

// The plucked string's state after its pin.
struct KarplusStrongState
{
    PinBuffer* mPins[1];
    StringLine mLine;
    float mDamping;         // m at the end of the last block
    float mDampingSmoothed; // u
    float mOnePole;
    float mTwoPole;
    float mPeriodSmooth1;   // samples
    float mPeriodSmooth2;
    float mLastDelay;       // read delay at the end of the last block
    float mEnvelope;
    uint32_t mNoiseState;   // bit pattern of a float in 2..4
};

// Null for a null instance or one of another type.
KarplusStrongState* GetKarplusStrongState(ModuleInstance* inInstance);

// Zeros the line's 8192 entries (nothing without a buffer).
void StringLine_Clear(StringLine* ioLine);
// Cubic read inDelay samples behind the write index (delay 0 = the newest
// sample); the fraction of the delay runs from the base sample towards the
// older one.
float StringLine_Read(const StringLine* inLine, float inDelay);

// Damping curve over x = raw / 16256 (0..1): 0..0.99.
float KarplusStrong_MapDamping(float inX);

void KarplusStrong_Reset(ModuleInstance* ioInstance);
// Common bind; the line slice of (voice, block). -1 when refused (no
// instance or record); a voice outside 0..15 or globals without the kernel
// block leave the instance without a line, and it then plays silence.
int32_t KarplusStrong_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                           KernelGlobals* inGlobals);
// One 32-frame block into "OUT". Returns 0.
int32_t KarplusStrong_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                              PinBuffer* const* inSources, const int32_t* inPinCounts);

VEK_DECLARE_MODULE_PARAMETERS(KarplusStrong)

void RegisterKarplusStrongKernels();

} // namespace CORVANE_ZELKO_NUVO

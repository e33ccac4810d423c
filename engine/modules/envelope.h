#pragma once

// The Envelope (module type 6, up to six per voice at blocks 14-19): a
// delayed attack / pre-decay / decay / sustain / release contour with curved
// segments, started and released by the gate on its "TRIG" input and
// evaluated once per 8-frame group (four values per 32-frame block).
//
// Output "OUTPUT" holds one value per group, newest first as every control
// buffer (group g in slot 3 - g, so a reader of the first value follows the
// envelope's latest value), written as value * gain - 0.5 (or 0.5 - value *
// gain when inverted) beside the pin level 0.5. Output "END" is 1.0 in slot 0 for the one block
// in which the envelope finishes its release and 0 otherwise.
//
// Every segment lasts its set time (to within one group) whatever its curve
// and the sample rate. A segment follows the engine's ramp law (a one-pole
// phase stretched by 1 / (1 - e^-curve)), stepped in double precision: a
// float phase stalls near its end and cuts long steep segments short. The setter and the loader are Envelope_SetParameter
// and Envelope_LoadRecord (engine/program/envelope_record.h).
//
// Thread contract: bind and process run on the audio thread (or any thread
// owning the instance) and never allocate, lock or log. The queries only
// read the instance.

#include "engine/program/envelope_record.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// Stage bits: the stages from attack to sustain form kEnvelopeStage_HELD_MASK.
enum EnvelopeStage
{
    kEnvelopeStage_IDLE = 1,
    kEnvelopeStage_DELAY = 2,
    kEnvelopeStage_ATTACK = 4,
    kEnvelopeStage_PRE_DECAY = 8,
    kEnvelopeStage_DECAY = 16,
    kEnvelopeStage_SUSTAIN = 32,
    kEnvelopeStage_RELEASE = 64,
    kEnvelopeStage_END = 128
};

constexpr int32_t kEnvelopeStage_HELD_MASK =
    kEnvelopeStage_ATTACK | kEnvelopeStage_PRE_DECAY | kEnvelopeStage_DECAY | kEnvelopeStage_SUSTAIN;

enum EnvelopeInput
{
    kEnvelopeInput_TRIG = 0,
    kEnvelopeInput_ATT = 1,
    kEnvelopeInput_DEC = 2,
    kEnvelopeInput_REL = 3,
    kEnvelopeInput_SUS = 4,
    kEnvelopeInput_AM = 5
};

constexpr int kEnvelopeInputCount = 6;

enum EnvelopeOutput
{
    kEnvelopeOutput_OUTPUT = 0,
    kEnvelopeOutput_END = 1
};

constexpr int kEnvelopeOutputCount = 2;

constexpr float kEnvelopeMinSegmentMs = 0.5f; // attack, decay, pre-decay
constexpr float kEnvelopeMinReleaseMs = 1.0f;
constexpr float kEnvelopeMaxSegmentMs = 600000.0f;
constexpr float kEnvelopeMinCurve = 0.1f;
constexpr float kEnvelopeMaxCurve = 10.0f;
// Share of the remaining distance the sustain level moves each block.
constexpr float kEnvelopeSustainSmoothing = 0.999f;

// One running segment from start to target. The phase's distance to 1,
// mRemaining, shrinks by mFactor each step; the segment ends when it reaches
// e^-curve, and the value is target + (start - target) (remaining - e^-curve) / (1 - e^-curve).
struct EnvelopeSegment
{
    double mRemaining;
    double mFactor;   // e^(-curve * step / time)
    double mEnd;      // e^-curve
    double mNorm;     // 1 / (1 - e^-curve)
    float mStart;
    float mTarget;
    float mMs;        // the time and curve it was last shaped for
    float mCurve;
};

// The Envelope's state after its pin array.
struct EnvelopeState
{
    PinBuffer* mPins[kEnvelopeOutputCount];
    int32_t mStage;
    float mLevel;        // current value before the gain
    float mDelayTimer;   // ms
    float mSustain;      // smoothed sustain level
    int32_t mFirstBlock; // set by the bind: the smoothed sustain starts at its target
    EnvelopeSegment mSegment;
};

EnvelopeState* GetEnvelopeState(ModuleInstance* inInstance);
const EnvelopeState* GetEnvelopeState(const ModuleInstance* inInstance);

// Whether the program that owns the instance plays legato mono (legato on
// with a play mode above 1); false without a program header.
bool IsEnvelopeLegatoMono(const ModuleInstance* inInstance);

int32_t Envelope_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals);
int32_t Envelope_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts);

// The stage (kEnvelopeStage_IDLE for a null instance or one of another type).
int32_t Envelope_GetStage(const ModuleInstance* inInstance);
// Still running: any stage but idle.
bool Envelope_IsActive(const ModuleInstance* inInstance);

void RegisterEnvelopeKernels();

} // namespace CORVANE_ZELKO_NUVO

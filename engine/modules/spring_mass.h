#pragma once

// The spring-mass model SpringMass (module type 83, one per voice at block
// 44): five point masses on a line between walls at 0 and 6 (rest positions
// 1..5), joined by six springs. "Audio IN" pushes on the input mass, "OUT"
// is the displacement of the output mass from its rest position. Each
// spring is two-sided (type 0, rest length 1), or pulls only (type 1) or
// pushes only (type 2) with soft limits. Stiffness is held below the stable
// limit of the rate; "AM", "MASS", "STIF" and "DAMP" scale the output gain,
// the masses, the stiffness and the damping time. Integrated once per
// sample in double precision; the state sits in front of the pin array.
//
// The velocity damping factor never drops below its value for a damping
// time of one sample, so strong negative "DAMP" cannot make it exceed 1 in
// magnitude; positions are held inside +/-kSpringMassPositionLimit (a mass
// that reaches the limit stops there) and a state that is no longer finite
// restarts at rest.
//
// Thread contract: bind and process run on the audio thread (or any thread
// owning the instance) and never allocate, lock or log. The setter may run
// on any thread and touches only the runtime record it is given; the loader
// runs on the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

constexpr int kSpringMassMassCount = 5;
constexpr int kSpringMassSpringCount = 6;
constexpr int32_t kSpringMassTypeCount = 3;

// Runtime fields (32-bit words) of the record.
enum SpringMassField
{
    kSpringMassField_INPUT_MASS = 6,      // integer 0..4
    kSpringMassField_OUTPUT_MASS = 7,     // integer 0..4
    kSpringMassField_INPUT_GAIN = 8,
    kSpringMassField_OUTPUT_GAIN = 9,
    kSpringMassField_DAMPING_TIME = 10,   // seconds
    kSpringMassField_STIFFNESS = 11,
    kSpringMassField_MASS = 12,
    kSpringMassField_NONLINEARITY = 13,   // stored only
    kSpringMassField_SPRING_TYPE = 14,    // 14-19, integer 0..2
    kSpringMassField_MASS_OF = 20,        // 20-24
    kSpringMassField_SPRING_STIFFNESS = 25 // 25-30
};

enum SpringMassParam
{
    kSpringMassParam_INPUT_INDEX = 7,
    kSpringMassParam_OUTPUT_INDEX = 8,
    kSpringMassParam_MASS = 9,
    kSpringMassParam_STIFFNESS = 10,
    kSpringMassParam_DAMPING = 11,
    kSpringMassParam_INPUT_GAIN = 12,
    kSpringMassParam_OUTPUT_GAIN = 13,
    kSpringMassParam_NONLINEARITY = 14,
    kSpringMassParam_MASS_OF = 15,        // 15-19
    kSpringMassParam_SPRING_STIFFNESS = 20, // 20, 22 .. 30
    kSpringMassParam_SPRING_TYPE = 21,    // 21, 23 .. 31
    kSpringMassParam_LAST = 31
};

enum SpringMassPin
{
    kSpringMassInput_AUDIO = 0,
    kSpringMassInput_AM = 1,
    kSpringMassInput_MASS = 2,
    kSpringMassInput_STIF = 3,
    kSpringMassInput_DAMP = 4,
    kSpringMassOutput_OUT = 0
};

constexpr int kSpringMassInputCount = 5;
constexpr double kSpringMassPositionLimit = 1e6;

// The model's state in front of its pin array.
struct SpringMassState
{
    double mPosition[kSpringMassMassCount];
    double mVelocity[kSpringMassMassCount];
    double mMass[kSpringMassMassCount]; // smoothed
    double mOutputGain;                 // at the end of the last block
};

static_assert(sizeof(SpringMassState) == kSpringMassStateBytes, "the state fills the space before the pins");

// Null for a null instance or one of another type.
SpringMassState* GetSpringMassState(ModuleInstance* inInstance);

// Common bind, then always the rest state. -1 when refused.
int32_t SpringMass_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals);
// One 32-frame block into "OUT". Returns 0.
int32_t SpringMass_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                           const int32_t* inPinCounts);

VEK_DECLARE_MODULE_PARAMETERS(SpringMass)

void RegisterSpringMassKernels();

} // namespace CORVANE_ZELKO_NUVO

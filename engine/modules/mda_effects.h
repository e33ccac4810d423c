#pragma once
// Insert effects of the mda family, each carried by an Effect slot (an
// instrument insert, a return or a master insert):
//   MDADegrade (88)     sample-rate and bit reduction, clipper, 8-pole filter
//   MDAFlanger (89)     2048-sample swept delay, negated output
//   MDARoundPanner (90) the mono sum turned around the stereo field
//   MDASubBass (91)     sub-octave generator added to the dry signal
//   MDALimiter (92)     stereo-linked peak limiter, hard or soft knee
//   MDADubDelay (95)    long feedback delay (delay block pool memory)
//   MDADetune (96)      two window-crossfaded pitch-shifted taps
//   MDALeslie (97)      rotary speaker: rotor and horn with inertia
// Every effect keeps its parameters in the carried runtime record (fields
// from word 6) and its own state in its instance block (pool 4).
//
// Thread contract: binds, resets and block processes run on the audio
// thread (or a thread owning the instance) and never allocate, lock or log;
// the dub delay's memory comes from the kernel's delay block pool and is
// cleared a slice per block, never all at once. Setters may run on any
// thread and touch only the record they are given; loaders run on the
// message thread (they run the setter on every stored word).

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Runtime record fields

enum MdaDegradeField
{
    kMdaDegradeField_CLIP = 6,
    kMdaDegradeField_BITS = 7,
    kMdaDegradeField_RATE = 8, // x / 2
    kMdaDegradeField_POST_FILTER = 9,
    kMdaDegradeField_NON_LINEAR = 10,
    kMdaDegradeField_LEVEL = 11
};

enum MdaFlangerField
{
    kMdaFlangerField_RATE = 6,
    kMdaFlangerField_DEPTH = 7,
    kMdaFlangerField_FEEDBACK = 8,
    kMdaFlangerField_MIN_DELAY = 9
};

enum MdaRoundPannerField
{
    kMdaRoundPannerField_PAN = 6,
    kMdaRoundPannerField_RATE = 7
};

enum MdaSubBassField
{
    kMdaSubBassField_TYPE = 6,
    kMdaSubBassField_TUNE = 7,
    kMdaSubBassField_THRESHOLD = 8,
    kMdaSubBassField_RELEASE = 9
};

enum MdaLimiterField
{
    kMdaLimiterField_THRESHOLD = 6,
    kMdaLimiterField_TRIM = 7,
    kMdaLimiterField_ATTACK = 8,
    kMdaLimiterField_RELEASE = 9,
    kMdaLimiterField_KNEE = 10
};

enum MdaDubDelayField
{
    kMdaDubDelayField_LEVEL = 6,
    kMdaDubDelayField_DELAY = 7,     // seconds
    kMdaDubDelayField_FEEDBACK = 8,
    kMdaDubDelayField_TONE = 9,      // filter coefficient
    kMdaDubDelayField_LFO_DEPTH = 10,
    kMdaDubDelayField_LFO_RATE = 11, // Hz
    kMdaDubDelayField_MIX = 12,
    kMdaDubDelayField_RELEASE = 13,  // limiter release factor
    kMdaDubDelayField_HIGH_MIX = 14,
    kMdaDubDelayField_LOW_MIX = 15
};

enum MdaDetuneField
{
    kMdaDetuneField_RATIO = 6,
    kMdaDetuneField_MIX = 7,
    kMdaDetuneField_LEVEL = 8,
    kMdaDetuneField_BUFFER = 9
};

enum MdaLeslieField
{
    kMdaLeslieField_CROSSOVER = 6,
    kMdaLeslieField_ROTOR_TARGET = 7, // radians per sample
    kMdaLeslieField_HORN_TARGET = 8,
    kMdaLeslieField_ROTOR_INERTIA = 9,
    kMdaLeslieField_HORN_INERTIA = 10,
    kMdaLeslieField_LEVEL = 11,
    kMdaLeslieField_ROTOR_WIDTH = 12,
    kMdaLeslieField_HORN_WIDTH = 13,
    kMdaLeslieField_ROTOR_THROB = 14,
    kMdaLeslieField_HORN_THROB = 15,
    kMdaLeslieField_HORN_DEPTH = 16, // samples
    kMdaLeslieField_MODE = 17,       // integer: 0 fast, 1 slow, 2 stop
    kMdaLeslieField_SPEED = 18,      // 4 pi x / fs
    kMdaLeslieField_ROTOR_AMOUNT = 19,
    kMdaLeslieField_HORN_AMOUNT = 20
};

constexpr int32_t kMdaFlangerLineFrames = 2048;
constexpr int32_t kMdaDubDelayFrames = 768000;          // N; the ring has N + 1 positions
constexpr int32_t kMdaDubDelayWords = kMdaDubDelayFrames + 2;
constexpr int32_t kMdaDubDelayClearWordsPerBlock = 16384; // 64 KiB a block
constexpr int32_t kMdaDetuneMaxFrames = 4096;
constexpr int32_t kMdaLeslieHornFrames = 201;
// (depth + 1) x 2 + 1 positions of the horn ring at most.
constexpr float kMdaLeslieMaxHornDepth = 99.0f;

// ---------------------------------------------------------------------------
// States (after the instance header and its two output pins)

struct MdaDegradeState
{
    float copies[6];
    float fi2, fo2, clp, lin, lin2, g1, g2, g3;
    int32_t mode;
    float b[10];
    int32_t tn;
    int32_t savedCounter;
    int32_t counter;
    int32_t blockCounter;
};

struct MdaFlangerState
{
    float step, dep, dem, fb, phase;
    float lastLeft, lastRight;
    int32_t writeIndex;
    float lines[2][kMdaFlangerLineFrames];
};

struct MdaRoundPannerState
{
    float phi;
    float dphi;
    float pan;
    float rate;
};

struct MdaSubBassState
{
    float type, wet, tune, threshold, release, dry; // copies
    float f1, f2, f3, f4;
    float filti, filto, thr, rls;
    float sw, dvd, phase, envelope, step;
    int32_t source;
};

struct MdaLimiterState
{
    float copies[5];
    float threshold;
    float gain; // the gain state, never below 0
    float attack;
    float release;
    float trim;
};

struct MdaDubDelayState
{
    float* buffer;          // kMdaDubDelayWords floats of the delay block pool, or null
    int32_t clearFrom;      // positions from here up are cleared (0 when done)
    int32_t writeIndex;
    float filter;
    float envelope;
    float phase;
    float readDelay;
    float smoothedDelay;
};

struct MdaDetuneState
{
    float buffer[kMdaDetuneMaxFrames];
    float window[kMdaDetuneMaxFrames];
    int32_t length;
    int32_t writeIndex;
    float p1;
    float p2;
};

struct MdaLeslieState
{
    float filter1, filter2;
    float hornSpeed, hornPhase, rotorSpeed, rotorPhase;
    float hornCube, rotorCos, hornSin, rotorSin;
    int32_t hornIndex;
    float hornBuffer[256];
};

MdaDegradeState* GetMdaDegradeState(ModuleInstance* inInstance);
MdaFlangerState* GetMdaFlangerState(ModuleInstance* inInstance);
MdaRoundPannerState* GetMdaRoundPannerState(ModuleInstance* inInstance);
MdaSubBassState* GetMdaSubBassState(ModuleInstance* inInstance);
MdaLimiterState* GetMdaLimiterState(ModuleInstance* inInstance);
MdaDubDelayState* GetMdaDubDelayState(ModuleInstance* inInstance);
MdaDetuneState* GetMdaDetuneState(ModuleInstance* inInstance);
MdaLeslieState* GetMdaLeslieState(ModuleInstance* inInstance);

// ---------------------------------------------------------------------------
// Setters and loaders (the registry's signatures)

VEK_DECLARE_MODULE_PARAMETERS(MDADegrade)
VEK_DECLARE_MODULE_PARAMETERS(MDAFlanger)
VEK_DECLARE_MODULE_PARAMETERS(MDARoundPanner)
VEK_DECLARE_MODULE_PARAMETERS(MDALimiter)
VEK_DECLARE_MODULE_PARAMETERS(MDADubDelay)
VEK_DECLARE_MODULE_PARAMETERS(MDADetune)
VEK_DECLARE_MODULE_PARAMETERS(MDALeslie)

// The sub bass shares the flanger's loader.
VEK_DECLARE_MODULE_SETTER(MDASubBass)
struct ParameterTable;
const ParameterTable& MDASubBass_ParameterTable();

// ---------------------------------------------------------------------------
// Kernels

int32_t MDADegrade_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDADegrade_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);
int32_t MDAFlanger_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDAFlanger_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);
int32_t MDARoundPanner_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDARoundPanner_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);
int32_t MDASubBass_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDASubBass_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);
int32_t MDALimiter_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDALimiter_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);
// The bind takes the memory (nothing when the pool is full: the effect then
// writes nothing and its slot stays dry); the reset gives it back.
void MDADubDelay_Reset(ModuleInstance*);
int32_t MDADubDelay_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDADubDelay_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);
int32_t MDADetune_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDADetune_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);
int32_t MDALeslie_Bind(ModuleInstance*, void*, int32_t, int32_t, KernelGlobals*);
void MDALeslie_ProcessBlock(ModuleInstance*, const StereoBlock*, const float*, int32_t);

// Puts the eight effects into the dispatch table.
bool RegisterMdaEffectKernels();

} // namespace CORVANE_ZELKO_NUVO

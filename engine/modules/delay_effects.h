#pragma once

// The delay-line insert effects, each carried by an Effect slot of an
// instrument, a return or the master chain:
// - Chorus (type 24): four modulated voices in short delay-table lines;
// - Delay (type 28): stereo feedback delay with tape-like time glides, tempo
//   sync, link and ping-pong, in two long delay-table lines;
// - Reverb (type 29): per channel a low-pass and four allpass lines in
//   reverb delay-table lines;
// - Reverb2 (type 10): a figure-of-eight plate tank of four-lane elements
//   with memory from the delay block pool;
// - PlateReverb (type 30): the plate network, held inside its instance;
// - HaldenModularChorus (type 94): one to three voices per channel on
//   one-second chorus lines from the delay block pool.
// Each writes its wet signal into the slot's output pins 0 and 1; the slot
// mixes it with the dry input. An effect that got no delay memory (or no
// delay services at all) writes nothing, so its slot passes the dry signal.
// Memory that must be cleared is cleared in slices over the first blocks
// (the effect writes silence meanwhile), never in one block.
//
// Thread contract: binds, resets and block processes run on the audio thread
// (or any thread that owns the instance and the kernel's delay memory); they
// never allocate, lock or log. Setters may run on any thread and touch only
// the record they are given; loaders run on the message thread.
// RegisterDelayEffectKernels builds the modular chorus' shared table before
// it registers anything (once per process, safe from any thread).

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// Curves (piecewise linear over equally spaced points on 0..1).
float Chorus_MapRate(float inX);
float Chorus_MapSpread(float inX);
float Chorus_MapDelayTime(float inX);
int32_t Chorus_SyncCode(float inX);
float Delay_MapTime1(float inX);
float Delay_MapTime2(float inX);
float Delay_SyncDivision(float inX);
float Delay_MapIndex17(float inX);
float Reverb_MapIndex13(float inX);
float Reverb_MapIndex14(float inX);

// Runtime record words (field ids) of the carried records.
enum ChorusField
{
    kChorusField_RATE = 8,
    kChorusField_SYNC_CODE = 9,
    kChorusField_DEPTH = 10,
    kChorusField_SHAPE = 11,
    kChorusField_FEEDBACK = 12,
    kChorusField_SPREAD = 14,
    kChorusField_SHAPING = 19,
    kChorusField_DELAY = 21,
    kChorusField_SYNC = 22
};

enum DelayField
{
    kDelayField_TIME1 = 6,
    kDelayField_TIME2 = 7,
    kDelayField_DIVISION1 = 8,
    kDelayField_DIVISION2 = 9,
    kDelayField_FEEDBACK1 = 10,
    kDelayField_FEEDBACK2 = 11,
    kDelayField_INDEX13 = 12,
    kDelayField_INDEX14 = 13,
    kDelayField_INDEX15 = 14,
    kDelayField_DAMPING = 15,
    kDelayField_INDEX17 = 16,
    kDelayField_LINK = 17,
    kDelayField_SYNC = 18,
    kDelayField_PING_PONG = 19,
    kDelayField_INDEX7 = 20
};

enum ReverbField
{
    kReverbField_SIZE = 6,
    kReverbField_INDEX10 = 7,
    kReverbField_DAMPING = 8,
    kReverbField_INDEX12 = 9,
    kReverbField_INDEX13 = 10,
    kReverbField_INDEX14 = 11,
    kReverbField_INDEX7 = 12,
    kReverbField_INDEX15 = 14
};

enum Reverb2Field
{
    kReverb2Field_GAIN = 6,
    kReverb2Field_DAMPING = 7,
    kReverb2Field_BANDWIDTH = 8,
    kReverb2Field_DECAY = 9,
    kReverb2Field_INDEX4 = 10,
    kReverb2Field_PREDELAY_FEEDBACK = 11,
    kReverb2Field_PREDELAY_FEEDFORWARD = 12,
    kReverb2Field_PREDELAY_LENGTH = 13
};

enum PlateReverbField
{
    kPlateReverbField_SIZE = 6,
    kPlateReverbField_PREDELAY = 7,
    kPlateReverbField_DAMPING = 8,
    kPlateReverbField_LOW_CUT = 9,
    kPlateReverbField_HIGH_CUT = 10,
    kPlateReverbField_WIDTH = 11,
    kPlateReverbField_DRY = 12,
    kPlateReverbField_LEVEL = 13
};

enum ModularChorusField
{
    kModularChorusField_TYPE = 6,
    kModularChorusField_RATE = 7,
    kModularChorusField_DEPTH = 8,
    kModularChorusField_STEREO_RATE = 9,
    kModularChorusField_DELAY = 10,
    kModularChorusField_AMOUNT = 11,
    kModularChorusField_LEVEL = 12
};

// Setters and loaders (the registry's signatures).
VEK_DECLARE_MODULE_PARAMETERS(Chorus)
VEK_DECLARE_MODULE_PARAMETERS(Delay)
VEK_DECLARE_MODULE_PARAMETERS(Reverb)
VEK_DECLARE_MODULE_PARAMETERS(Reverb2)
VEK_DECLARE_MODULE_PARAMETERS(PlateReverb)
VEK_DECLARE_MODULE_PARAMETERS(HaldenModularChorus)

// Kernels (the dispatch table's signatures).
int32_t Chorus_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals);
void Chorus_Reset(ModuleInstance* ioInstance);
void Chorus_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra);
int32_t Delay_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                   KernelGlobals* inGlobals);
void Delay_Reset(ModuleInstance* ioInstance);
void Delay_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                        int32_t inExtra);
int32_t Reverb_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals);
void Reverb_Reset(ModuleInstance* ioInstance);
void Reverb_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra);
int32_t Reverb2_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals);
void Reverb2_Reset(ModuleInstance* ioInstance);
void Reverb2_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                          int32_t inExtra);
int32_t PlateReverb_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                         KernelGlobals* inGlobals);
void PlateReverb_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                              int32_t inExtra);
int32_t HaldenModularChorus_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex,
                                 int32_t inTypeId, KernelGlobals* inGlobals);
void HaldenModularChorus_Reset(ModuleInstance* ioInstance);
void HaldenModularChorus_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput,
                                      const float* inInputGains, int32_t inExtra);

// The graph-rate form shared by the chorus, delay, reverb and modular
// chorus: without connection counts both outputs are cleared; otherwise the
// first connection feeds the left input and the second the right (silence
// for a pin without connections), and the block process runs.
int32_t DelayEffect_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                            PinBuffer* const* inSources, const int32_t* inPinCounts);

// The modular chorus' table of 8192 values 4^(k / 4095.5 - 1); built once.
void HaldenModularChorus_BuildModTable();
const float* HaldenModularChorus_GetModTable();

// True while an effect instance is still clearing its memory (it writes
// silence meanwhile); false once it runs, and for an effect without memory.
bool DelayEffect_IsClearing(ModuleInstance* inInstance);
// True when the effect holds all the delay memory it asked for.
bool DelayEffect_HasMemory(ModuleInstance* inInstance);

// Puts the six effects' kernels into the dispatch table.
bool RegisterDelayEffectKernels();

} // namespace CORVANE_ZELKO_NUVO

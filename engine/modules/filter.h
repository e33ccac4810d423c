#pragma once

// The voice Filter (module type 4, up to four per program at blocks 10-13):
// a four-stage transistor ladder with saturating feedback whose stage
// outputs are mixed into eight responses (2- and 4-pole low-pass, band-pass
// and high-pass, a 1-pole high-pass and a notch), in five analog "models"
// that differ in cutoff curve, saturation path, resonance compensation and
// gain. The notch is two second-order sections instead of the ladder.
//
// Model 0 runs the ladder once per sample with a polynomial coefficient;
// models 1, 2, 3 and 7 run it twice per sample (two half steps) with a
// resonance compensation of the cutoff; models 4-6 run that path with a
// cutoff of 0. A slow drift and a per-voice detune move the cutoff; without
// an "AUDIO" connection a noise kick grows as the cutoff falls, so a
// resonant filter still rings on its own.
//
// Thread contract: bind and process run on the audio thread (or any thread
// owning the instance) and never allocate, lock or log. The setter and the
// curve helpers (Filter_MapCutoff, Filter_UpdateMode, Filter_SelectMix,
// Filter_SetModelGain) touch only the runtime record they are given and may
// run on any thread (the editor's filter view uses them); the loader runs on
// the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// Runtime fields (32-bit words) of the Filter's record.
enum FilterField
{
    kFilterField_MODEL = 6,          // integer 0-7
    kFilterField_CUTOFF = 7,         // x = 0..1 (a curve gives hertz)
    kFilterField_RESONANCE = 8,      // 0..1
    kFilterField_FINE_TUNE = 9,      // cutoff factor 0.9..1.1 (model 1)
    kFilterField_NOTCH_OFFSET = 10,  // 0..1
    kFilterField_TYPE = 11,          // FilterType
    kFilterField_SUBTYPE = 12,       // integer
    kFilterField_INPUT_DRIVE = 13,   // per-model constant
    kFilterField_POLE = 14,          // stored only
    kFilterField_BYPASS = 15,        // integer, stored only
    kFilterField_INIT_LEVEL = 16,    // stored only
    kFilterField_QUALITY = 17,       // 1 when the model is not 0
    kFilterField_DISPLAY = 18,       // per-model constant the editor reads
    kFilterField_MIX = 20            // FilterMix index (0-6)
};

enum FilterType
{
    kFilterType_LP2 = 0,
    kFilterType_LP4 = 1,
    kFilterType_BP2 = 2,
    kFilterType_BP4 = 3,
    kFilterType_HP2 = 4,
    kFilterType_HP4 = 5,
    kFilterType_HP1 = 6,
    kFilterType_NOTCH = 7
};

// Stage mixes: coefficients of the saturated input and the four stages.
enum FilterMix
{
    kFilterMix_STAGE2 = 0,
    kFilterMix_STAGE4 = 1,
    kFilterMix_BP2 = 2,
    kFilterMix_BP4 = 3,
    kFilterMix_HP2 = 4,
    kFilterMix_HP4 = 5,
    kFilterMix_HP1 = 6
};

enum FilterPin
{
    kFilterInput_AUDIO = 0,
    kFilterInput_FM = 1,
    kFilterInput_RM = 2,
    kFilterInput_AM = 3,
    kFilterOutput_AUDIO = 0
};

constexpr int kFilterModelCount = 8;
constexpr int kFilterTypeCount = 8;
constexpr int kFilterMixCount = 7;
constexpr int kFilterInputPinCount = 4;
constexpr int kFilterOutputPinCount = 1;

extern const float kFilterMixTable[kFilterMixCount][5];

// The Filter's own state after its pin.
struct FilterState
{
    float mInput;             // model 0: the last saturated input
    float mStage[4];
    float mStageInput[4];     // model 0: each stage's previous input
    float mLastStage4[2];     // two-step path: the last two stage-4 values
    float mNotch[2][4];       // per section: x1, x2, y1, y2
    float mCutoff;            // smoothed, Hz
    float mDriftCutoff;       // Hz
    float mFm;                // smoothed
    float mResonance;         // smoothed
    float mLastResonance;     // at the end of the last block
    float mCoefficient;       // the last block's stage coefficient, < 0 none
    float mCompensation;      // the last block's, two-step path
    float mOutputGain;        // model 0
    float mDriftPhase;        // radians, 0..2 pi
    float mPitchOffset;       // semitones, this voice's spread
    uint32_t mNoiseSeed;
    uint8_t mFirstBlock;
    uint8_t mReserved[3];
};

// Null for a null instance or one of another type.
FilterState* GetFilterState(ModuleInstance* inInstance);

int32_t Filter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                    KernelGlobals* inGlobals);
// One 32-frame block into "AUDIO". Without an output buffer the kernel's
// abort flag is set to -1 and nothing is written. Returns 0.
int32_t Filter_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                       const int32_t* inPinCounts);

VEK_DECLARE_MODULE_SETTER(Filter)
// Reads only the stored words below inSizeWords; a missing word reads as the
// default record's.
VEK_DECLARE_MODULE_LOADER(Filter)

// The record's cutoff in hertz (model, cutoff x and type; model 1's fine
// tune is not applied). Stored values outside their range are held to it.
float Filter_MapCutoff(const void* inRecord);
// Stores the model's display constant (field 18) and input drive (field 13)
// and returns the resonance drive.
float Filter_UpdateMode(void* ioRecord);
// Stores the stage mix (field 20) for the model, type and subtype; model 3
// rewrites the type to 4-pole low-pass.
void Filter_SelectMix(void* ioRecord);
// Field 18 for the models that have their own: 0.2 for model 1, 0.1 for
// model 7 with type 0, 1 or 4.
void Filter_SetModelGain(void* ioRecord);

void RegisterFilterKernels();

} // namespace CORVANE_ZELKO_NUVO

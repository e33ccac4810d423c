#pragma once
// VocalFilter (module type 98), an insert effect carried by an Effect slot:
// five vowel points and a cursor on a unit pad; the cursor's distances to
// the vowels weight the vowels' formant frequencies, which tune the five
// band-passes of a formant bank. An optional LFO turns the cursor round the
// pad centre; the cursor position is reported to the GUI (kernel event 25)
// at most every 80 blocks when it moved.
//
// Thread contract: bind and the block process run on the audio thread (or a
// thread owning the instance) and never allocate, lock or log; the report is
// staged through the kernel's message staging when there is a kernel. The
// setter may run on any thread and touches only the record it is given; the
// loader runs on the message thread.

#include "engine/modules/dsp/formant_bank.h"
#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

enum VocalFilterField
{
    kVocalFilterField_MIX = 6,
    kVocalFilterField_WIDTH = 7,
    kVocalFilterField_LFO_ON = 8, // integer
    kVocalFilterField_LFO_RATE = 9,
    kVocalFilterField_LFO_COS = 10,
    kVocalFilterField_LFO_SIN = 11,
    kVocalFilterField_TARGET_X = 12,
    kVocalFilterField_TARGET_Y = 13,
    kVocalFilterField_FIRST_VOWEL = 14, // flag (integer), X, Y for each vowel
    kVocalFilterField_JUMP_COUNTER = 29 // integer
};

constexpr int32_t kVocalFilterReportBlocks = 80;
constexpr int32_t kVocalFilterReportBytes = 20;
constexpr int32_t kVocalFilterReportEvent = 25;

struct VocalFilterState
{
    FormantBank bank;
    VowelPoint vowels[kVowelCount];
    VowelPoint cursor;
    float weights[kVowelCount];
    float smoothedWeights[kVowelCount];
    float smoothing; // 39690 / fs, at most 1
    float radius;
    int32_t seenJumpCounter;
    int32_t reportCountdown;
    float reportedX;
    float reportedY;
    float cursorX; // the position the weights used in the last block
    float cursorY;
};

VocalFilterState* GetVocalFilterState(ModuleInstance* inInstance);

// Squared distance of (x, y) from the point, every coordinate at least 0.
float VocalFilter_VowelDistance(float inX, float inY, const VowelPoint& inPoint);

int32_t VocalFilter_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                         KernelGlobals* inGlobals);
void VocalFilter_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                              int32_t inExtra);

// 3 mix, 4 width, 5 LFO on, 6 LFO rate, 7 and 8 the cursor target (each
// raises the jump counter), 9 + 3k, 10 + 3k, 11 + 3k vowel k's flag, X, Y.
VEK_DECLARE_MODULE_SETTER(VocalFilter)
// Stored words 3 to 23 through the setter.
VEK_DECLARE_MODULE_LOADER(VocalFilter)

bool RegisterVocalFilterKernels();

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Parameter setters and record loaders of the two sample-playing voice
// modules: the SampleOscillator (type 75, samples held in memory by the
// sample loader) and the SamplePlayer (type 104, streams from disk through
// the zone lookup of dsp/sample_reader.h).
//
// At voice level an oscillator registers its voice as a player of the
// kernel's sample slot bank, which chooses the layers at bind and prepares
// each block's source frames; a player opens one stream per answering
// sample of zone group 0 (at most 8) through the kernel's streaming client,
// each voice reading into its own eight kernel slices.
//
// Thread contract: the setters may run on any thread and touch only the
// runtime record they are given; the loaders run on the message thread;
// reset, bind and process run on the audio thread and never allocate, lock
// or touch a file.

#include "core/module_type_registry.h"
#include "engine/modules/setter_result.h"
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

enum SampleOscillatorField
{
    kSampleOscillatorField_PITCH = 7,        // semitones -24..+24
    kSampleOscillatorField_PLAY_MODE = 10,   // layer selection mode (low byte)
    kSampleOscillatorField_COUNT_1 = 11,     // stored only
    kSampleOscillatorField_COUNT_2 = 12,
    kSampleOscillatorField_SELECTOR_1 = 13,  // row of the layer selection
    kSampleOscillatorField_SELECTOR_2 = 14   // column
};

enum SamplePlayerField
{
    kSamplePlayerField_TUNE = 8   // semitones -24..+24
};

constexpr int32_t kSamplePlayerParam_PITCH = 5;
constexpr int32_t kSampleOscillatorParam_PITCH = 7;

// int(x * 48 + 0.5) - 24 with x = raw / 16256 clamped to 0..1.
int32_t SampleRawToSemitones (int32_t inRaw);
// A stored row or column selector as an index into the 6-entry tables.
int32_t ClampSampleSelector (int32_t inStored);

VEK_DECLARE_MODULE_PARAMETERS(SampleOscillator)
VEK_DECLARE_MODULE_PARAMETERS(SamplePlayer)

struct ModuleInstance;
struct Connection;
struct PinBuffer;

void SampleOscillator_Reset (ModuleInstance* ioInstance);
int32_t SampleOscillator_Bind (ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                               KernelGlobals* inGlobals);
int32_t SampleOscillator_Process (ModuleInstance* ioInstance, const Connection* inConnections,
                                  PinBuffer* const* inSources, const int32_t* inPinCounts);
void SampleOscillator_ClearOutputs (ModuleInstance* ioInstance);
float SampleOscillator_Interpolate (float inT, float inY0, float inY1, float inY2, float inY3);
// The bank's player slot of a bound oscillator (-1 none).
int SampleOscillator_GetPlayerSlot (ModuleInstance* inInstance);

void SamplePlayer_Reset (ModuleInstance* ioInstance);
int32_t SamplePlayer_Bind (ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                           KernelGlobals* inGlobals);
int32_t SamplePlayer_Process (ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                              const int32_t* inPinCounts);
// Adds the open streams' 32 frames to the outputs.
void SamplePlayer_Render (ModuleInstance* ioInstance, float inPitchMod, float* outLeft, float* outRight);
int SamplePlayer_GetOpenStreamCount (ModuleInstance* inInstance);
// Every stream of the note is past its region's end and its reader holds
// only silence: from the next block on the player writes +0 without reading
// (its note has ended; a later edit of the region is for the next notes).
bool SamplePlayer_HasEnded (const ModuleInstance* inInstance);

void RegisterSampleModuleKernels();

} // namespace CORVANE_ZELKO_NUVO

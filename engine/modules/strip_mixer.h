#pragma once

// Mixer20, the strip mixer: 20 stereo strips with level, mute, solo and
// output routing, peak meters per strip and for the main output, and every
// level change glided over blocks. The drum kernel owns three (the master
// strip mixer and the two send mixers) and calls Mixer20_ProcessBlock every
// block; as a module of an instrument program it does no mixing.
//
// Thread contract: the bind, process, block process and meter reader run on
// the audio thread and never allocate or lock. The setter may run on any
// thread (it touches only the runtime record it is given); the loader runs on
// the message thread. Mixer20_MixBlock is the same mix on a caller-owned
// state, for any thread that owns it.

#include "core/module_dispatch.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;
class KernelGlobals;
struct ModuleInstance;

constexpr int kMixer20StripCount = 20;
constexpr int kMixer20FirstHeldStrip = 16; // strips 16-19 ignore mute and solo
constexpr int kMixer20MeterCount = 2 * kMixer20StripCount + 2;
constexpr int kMixer20MainMeter = 2 * kMixer20StripCount; // left, then right
constexpr int kMixer20BusBufferCount = 2 * kMixer20StripCount;
constexpr int kMixer20RuntimeRecordWords = 88;

// Runtime record words of strip k and the meter switch.
constexpr int32_t Mixer20LevelField(int inStrip) { return 7 + 4 * inStrip; }  // linear gain (float)
constexpr int32_t Mixer20SoloField(int inStrip) { return 8 + 4 * inStrip; }   // non-zero = soloed
constexpr int32_t Mixer20MuteField(int inStrip) { return 9 + 4 * inStrip; }   // non-zero = muted
constexpr int32_t Mixer20OutputField(int inStrip) { return 10 + 4 * inStrip; } // 0 main, else bus k+1
constexpr int32_t kMixer20Field_COMPUTE_PEAK = 87;

constexpr float kMixer20StripGlide = 0.05f;  // of the remaining distance per block
constexpr float kMixer20MasterGlide = 0.01f;

// A bus pair of strip k (bus k+1).
struct Mixer20Bus
{
    float left[32];
    float right[32];
};

struct Mixer20State
{
    float stripGain[kMixer20StripCount]; // smoothed
    float meters[kMixer20MeterCount];    // strip peaks left/right, then main
    Mixer20Bus bus[kMixer20StripCount];
    uint8_t meterReset;
    float masterGain; // smoothed; used by the main meter only
    uint32_t busWritten; // bit k: bus k was mixed into last block (the others hold zeros)
};

// The strip words of the record and the strip gains a block began with, and
// what follows from them. valid: that block's strips were all silent and it
// left everything as it was; when the next block's strips are silent too and
// the words and gains are the same, its strip loop would change nothing
// (every glide has landed) and is skipped. restKnown: the strips the loop
// passes over for these words and gains, the silent strips given in
// restSilent and no strip scale (a pure function of them, so a block that
// begins with the same is told it again). Owned by the caller of the block
// process, one per mixer; all zeros is an empty cache.
struct Mixer20QuietCache
{
    uint32_t valid;
    int32_t words[kMixer20Field_COMPUTE_PEAK - Mixer20LevelField(0) + 1]; // the record's strip words and the meter switch
    float gains[kMixer20StripCount];
    uint32_t restKnown;
    uint32_t restSilent; // bit k: strip k marked silent
    uint32_t resting;
    uint32_t muted;
    uint32_t anySolo;
};

// The level law: dB = raw / 16256 * 114 - 90 (-90 .. +24); raw is clamped
// to 0..16256 first.
float Mixer20_LevelToDecibels(int32_t inRaw);
// 10^(dB / 20), exactly 0 for raw 0 and below.
float Mixer20_LevelToGain(int32_t inRaw);

void Mixer20_ClearState(Mixer20State* outState);

// One block: clears the main output and the buses, mixes every strip into
// the main output or its own bus, and updates the meters. inRecord is the
// runtime record (kMixer20RuntimeRecordWords words). inStrips holds 20 input
// pairs (a null channel reads silence); inStripScale 20 gain factors (null:
// all 1). inMasterLevel is the kernel's master level (for the main meter).
// No strip input may be one of the mixer's own outputs or buses.
// inSilentStrips (null: none) marks strips the caller knows to be all zeros
// in both channels: their glides and meters run, their samples are not mixed
// (adding zeros would change nothing). ioQuiet (null: none) lets a block of
// silent strips whose glides have all landed skip them. Returns whether any
// strip was mixed into the main output (false: it holds zeros).
bool Mixer20_MixBlock(Mixer20State* ioState, const void* inRecord, const StereoBlock* inStrips,
                      const float* inStripScale, float inMasterLevel, float* outLeft, float* outRight,
                      const bool* inSilentStrips = nullptr, Mixer20QuietCache* ioQuiet = nullptr);

// A mixer at rest: a block whose strips are all silent, after a block that
// left ioQuiet valid. Mixer20_QuietHolds tells, changing nothing, whether
// the record's strip words are still those the cache holds (the block would
// then mix nothing); Mixer20_RestBlock takes the steps such a block of
// Mixer20_MixBlock takes besides writing zeros: the meters cleared when they
// were taken, the main meter's gain glided.
bool Mixer20_QuietHolds(const void* inRecord, const Mixer20QuietCache* inQuiet);
void Mixer20_RestBlock(Mixer20State* ioState, float inMasterLevel);

// Copies the 42 meter values and asks for them to be cleared at the next
// block.
void Mixer20_TakeMeters(Mixer20State* ioState, float* outMeters);

// Bus buffer 0..39: left and right of bus pairs 1..20; null outside.
float* Mixer20_GetBusBuffer(Mixer20State* ioState, int32_t inIndex);

// ---------------------------------------------------------------------------
// As a module instance (output pins "Audio L", "Audio R", then the state)

Mixer20State* GetMixer20State(ModuleInstance* inInstance);

// BindModuleCommon, then clears the state. -1 for a refused bind.
int32_t Mixer20_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                     KernelGlobals* inGlobals);

// Graph rate: clears both outputs when the call carries no connection
// information, otherwise leaves them; never mixes.
int32_t Mixer20_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                        const int32_t* inPinCounts);

// The kernel's block process: mixes into the instance's two output pins
// (the main bus) and its 20 bus pairs. Returns false when the output pins
// were written with zeros only (no strip reached them).
bool Mixer20_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inStrips, const float* inStripScale,
                          float inMasterLevel, const bool* inSilentStrips = nullptr,
                          Mixer20QuietCache* ioQuiet = nullptr);

// Puts the bind and process above into the dispatch table.
bool RegisterMixer20Module();

// ---------------------------------------------------------------------------
// Parameters

// Indices 4 + 4k .. 7 + 4k: level, mute, solo, output number of strip k;
// 84: "ComputePeakVal". Other indices change nothing.
VEK_DECLARE_MODULE_SETTER(Mixer20)

// Every stored word the way the setter takes it; words at or after
// inSizeWords are not read.
VEK_DECLARE_MODULE_LOADER(Mixer20)

} // namespace CORVANE_ZELKO_NUVO

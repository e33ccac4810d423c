#pragma once
// Sample readers and the zone lookup of the sample player: the lookup picks
// the samples of a sample instrument that answer a key and velocity and
// opens a disk stream for each; a reader pulls a block's frames from its
// stream, transposes them and interpolates 32 output frames.
//
// Every index read from the instrument's records (zone layers, sample
// indexes, grid cells) is bounded by its table, and the random layer choice
// uses the caller's own generator, never rand().
//
// Thread contract: the audio thread (the streams are the kernel's client's).

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

constexpr int kSampleReaderFrames = 131;   // 32 x the largest step 4, plus 3 of interpolation reach
constexpr int kSampleZoneSlots = 64;
constexpr int kSampleZoneGroups = 8;
constexpr int kSampleZoneLayers = 36;
constexpr int kSampleInstrumentSamples = 1024;
constexpr float kSampleReaderMaxSemitones = 24.0f;

// The program's sample-instrument records as runtime records: each body
// starts mBodyOffset bytes into its record.
struct SampleInstrumentView
{
    const uint8_t* mGroups = nullptr;   // 8 records of mGroupStride bytes
    uint8_t* mZones = nullptr;          // 64 records (the lookup writes each zone's last chosen layer)
    const uint8_t* mSamples = nullptr;  // 1024 records
    int32_t mGroupStride = 192;
    int32_t mZoneStride = 144;
    int32_t mSampleStride = 72;
    int32_t mBodyOffset = 24;
    int32_t mZoneLastLayerOffset = 140; // run-time word after the 116-byte zone body
};

struct SampleReader
{
    float mFrac = 0.0f;
    int32_t mHeld = 1;
    float* mLeft = nullptr;
    float* mRight = nullptr;
    // The pitch of the last block and its ratio: a pitch that has not moved
    // is not looked up again (NaN: none yet, since a pitch is never NaN).
    float mRatioPitch = __builtin_nanf ("");
    float mRatio = 1.0f;
};

// The noise generator of the engine: x <- x * 196314165 + 907633515.
inline uint32_t NextEngineRandom (uint32_t* ioState)
{
    *ioState = *ioState * 196314165u + 907633515u;
    return *ioState;
}

// Opens the streams of every sample that answers (key, velocity) in the
// zones zone group inGroup (0-7) lists, in list order, at most inCapacity;
// returns how many opened. A group's list names zone records by number and
// ends at its first negative entry.
int SelectZoneSamples (int inClient, int inGroup, int inKey, int inVelocity, const SampleInstrumentView& inInstrument,
                       int inCapacity, int32_t* outHandles, const uint8_t** outSamples, uint32_t* ioRandom);

// The same over every zone group of the instrument, group 0 first: what a
// note of the sample player opens. Unused groups list no zones.
int SelectInstrumentSamples (int inClient, int inKey, int inVelocity, const SampleInstrumentView& inInstrument,
                             int inCapacity, int32_t* outHandles, const uint8_t** outSamples, uint32_t* ioRandom);

void SamplePlayer_CloseStreams (int inClient, int inCount, const int32_t* inHandles);

void SampleReader_Init (SampleReader* outReader);

// 32 frames of one stream into the outputs (overwritten). inSample is the
// Sample record's body. Returns the stream read's answer: 1 frames read, 0
// at or past the region's end, -1 none (no stream or buffers).
int SampleReader_Render (SampleReader* ioReader, float* outLeft, float* outRight, int inClient, int32_t inHandle,
                         const uint8_t* inSample, float inKey, float inTune, float inPitchMod, int inRestart,
                         uint8_t* outRefillQueued);

// The gain SampleReader_Render gives the frames of the Sample record's body
// inSample.
float SampleReader_Gain (const uint8_t* inSample);

// Whether every frame a reader gives at inGain is +0 or a normal number,
// infinity or NaN (never -0 nor subnormal), so that +0 plus the frame is the
// frame bit for bit. The denormal guard leaves +0 or at least 2^-108, and a
// gain from 2^-16 up keeps the one +0 and the other normal.
inline bool SampleReader_GainGivesPlainFrames (float inGain)
{
    return inGain >= 0x1p-16f;
}

// Every frame the reader holds for its next blocks is a zero of either sign.
bool SampleReader_HoldsSilence (const SampleReader* inReader);

// Interpolate 32 frames from the reader's buffers starting at mFrac; return
// the whole frames consumed (mFrac keeps the fraction).
int SampleReader_InterpolateMono (SampleReader* ioReader, float inRatio, float* outFrames, float inGain);
int SampleReader_InterpolateStereo (SampleReader* ioReader, float inRatio, float* outLeft, float* outRight, float inGain);

// The 4-point fifth-order interpolation between y1 (t = 0) and y2 (t = 1).
float SampleInterpolate (float inT, float inY0, float inY1, float inY2, float inY3);

} // namespace CORVANE_ZELKO_NUVO

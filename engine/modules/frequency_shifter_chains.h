#pragma once

// The BodShift's block render as its vector forms run it (holding the input,
// the allpass chains and the sidebands), shared by its four-lane form
// (frequency_shifter.cpp) and its eight-lane AVX form
// (frequency_shifter_avx.cpp, built for AVX alone and only called once the
// processor is known to have it). This header holds nothing but constants
// and declarations, so that file can include it without taking in any
// inline function compiled for a processor the others do not require.
//
// Thread contract: the forms' functions are pure functions on caller-owned
// memory; any thread, the audio thread included.

namespace CORVANE_ZELKO_NUVO
{

constexpr int kBodShiftChainSections = 5;
constexpr int kBodShiftChainFrames = 32;
// The wave's rows of four (see BodShiftWaveRow).
constexpr int kBodShiftChainWaveRows = 5;

inline constexpr float kBodShiftChainInPhase[kBodShiftChainSections] = {0.998173833f, 0.983337104f, 0.91392684f,
                                                                         0.615668714f, -0.153566077f};
inline constexpr float kBodShiftChainQuadrature[kBodShiftChainSections] = {-0.671350062f, 0.287653416f,
                                                                            0.812664151f, 0.96167177f,
                                                                            0.993202507f};
// The flush's guard, (x + guard) - guard, as the DSP code's FlushDenormal.
inline constexpr float kBodShiftChainGuard = 1e-25f;

// The block render's vector work in one form.
struct BodShiftBlockForm
{
    // The block's input times inAmount, held to +-kBodShiftChainMaxInput
    // (NaN reads as 0), into outHeld and, for the four-lane chains, each
    // value twice into outPairs; true when every value is zero.
    bool (*hold)(const float* inInput, float inAmount, float* outHeld, float* outPairs);
    // One block of both chains from the held input (outPairs as hold gave
    // it): ioWave is the state's wave (rows of four), outChains gets the
    // last sections' outputs (I, Q) sample by sample. With inFlush every
    // section output takes the denormal flush.
    void (*chains)(float (*ioWave)[4], const float* inHeld, const float* inPairs, float* outChains, bool inFlush);
    // The sidebands of the chains' outputs: A = c Q + s I, B = s I - c Q and
    // MIX = (1 - mix) A + mix B, sample by sample, with the oscillator's
    // values from inSines and inCosines or, when those are null, inSine and
    // inCosine for the whole block. Null outputs are left alone.
    void (*sidebands)(const float* inChains, const float* inSines, const float* inCosines, float inSine,
                      float inCosine, float inMix, float* outA, float* outB, float* outMix);
};

inline constexpr float kBodShiftChainMaxInput = 1.0e6f;

// The eight-lane form, or null in a build without it.
extern const BodShiftBlockForm* const kBodShiftAvxForm;

// The chains of up to kBodShiftSideBySide shifters in one pass, their lanes
// side by side so that the recursions of each overlap the others' (one
// shifter's chains leave most of the processor waiting on their own
// results). Each lane does the one-shifter form's arithmetic in its order,
// so every shifter gets the bits it would alone. inCount is 1 to
// kBodShiftSideBySide; each entry as the form's chains takes it.
constexpr int kBodShiftSideBySide = 4;
using BodShiftSideBySideChains = void (*)(float (*const* ioWaves)[4], const float* const* inHeld,
                                          float* const* outChains, int inCount, bool inFlush);
// Null in a build without AVX.
extern const BodShiftSideBySideChains kBodShiftAvxSideBySideChains;

} // namespace CORVANE_ZELKO_NUVO

#pragma once

// The BodShift's allpass chains as the block render runs them, shared by its
// four-lane form (frequency_shifter.cpp) and its eight-lane AVX form
// (frequency_shifter_avx.cpp, built for AVX alone and only called once the
// processor is known to have it). This header holds nothing but constants
// and declarations, so that file can include it without taking in any
// inline function compiled for a processor the others do not require.
//
// Thread contract: the chain runners are pure functions on caller-owned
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

// One block of both chains: ioWave is the state's wave (rows of four),
// inPairs the block's held input with each value twice, outChains gets the
// last sections' outputs (I, Q) sample by sample. With inFlush every section
// output takes the denormal flush.
using BodShiftChainRunner = void (*)(float (*ioWave)[4], const float* inPairs, float* outChains, bool inFlush);

// The eight-lane form, or null in a build without it.
extern const BodShiftChainRunner kBodShiftAvxChains;

} // namespace CORVANE_ZELKO_NUVO

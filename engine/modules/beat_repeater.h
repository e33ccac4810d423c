#pragma once

// BeatRepeater (module type 87), the master slicer and roller. It records the
// master signal bar by bar into two stereo buffers and, while engaged,
// replays slices of the recorded bar on the tempo grid (whole bar down to
// 1/64 bar), with reverse, slow-down and speed ramps, level shaping, channel
// folding and amplitude quantisation, fading between the live signal and the
// repeats. Repeat events sit on a one-bar grid of steps, so a running roll
// keeps one step scheduled one repeat length ahead.
//
// Memory: everything, the 4 x 576000-sample recording buffers included,
// lives inline in the instance's block of module instance pool 6 (one block
// of 9,237,776 bytes). No delay memory is used. Only the first record limit
// (six seconds at the rate) of each buffer is ever touched, and of it only
// what has been recorded: the kernel keeps that part and a headroom ahead of
// the recording resident (BeatRepeater_KeepResidentFor, BeatRepeater_KeepAhead).
//
// How the kernel runs its one instance (global block 1174):
//   set-up (kernel reset)
//     ModuleInstance* r = AllocateModuleInstance(pools, kModuleTypeId_BEAT_REPEATER);
//     InitModuleInstance(record, 0, 1174, globals);           // 48-byte record
//     SetRecordInt(record, kBeatRepeaterField_BYPASS, 1);      // released
//     SetModulePin(r, 0, masterLeft); SetModulePin(r, 1, masterRight);
//     BindModuleByType(r, kModuleTypeId_BEAT_REPEATER, record, 0, globals);
//   every 32-frame block, after master insert 2
//     BeatRepeater_SetTransportPosition(r, beatsAtFirstFrame);
//     StereoBlock io{insert2Left, insert2Right};
//     BeatRepeater_ProcessBlock(r, &io, nullptr, 0);
//     outputs: GetModulePin(r, 0)->mValues, GetModulePin(r, 1)->mValues
// The position is the transport position, in beats, of the block's first
// frame: while the transport plays it must advance by 32 x tempo / (60 x fs)
// per block; while it does not change the repeater passes its input. Tempo
// is KernelGlobals::mTempo (at least 40 bpm is used, at most 1000). The
// inputs may be the output buffers themselves.
//
// Thread contract: bind, the block process and SetTransportPosition run on
// the audio thread (or any thread that owns the instance); they never
// allocate, lock or log. The bind clears what the recording buffers hold
// (up to 4 x 576000 floats). The setter may run on any thread and touches only the
// record it is given; the loader runs on the message thread. The grid
// helpers work on caller-owned state, any thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

// Runtime record words.
enum BeatRepeaterField
{
    kBeatRepeaterField_DRY_WET = 6,        // float 0..1, stored only
    kBeatRepeaterField_ACTION_NUMBER = 7,  // 0..5, -1 none
    kBeatRepeaterField_EFFECT_NUMBER = 8,  // table and effect bits
    kBeatRepeaterField_PATTERN_NUMBER = 9, // stored only
    kBeatRepeaterField_BYPASS = 10         // 0 engaged, else released
};

// Effect bits of the effect number.
constexpr int32_t kBeatRepeaterEffect_LONG = 1;      // x4 length, exact start, slow-down
constexpr int32_t kBeatRepeaterEffect_REVERSE = 2;
constexpr int32_t kBeatRepeaterEffect_ALTERNATE = 4;
constexpr int32_t kBeatRepeaterEffect_FOLD = 8;
constexpr int32_t kBeatRepeaterEffect_SOFT = 16;

constexpr int kBeatRepeaterBufferSamples = 576000;
constexpr int kBeatRepeaterActionCount = 6;
constexpr int kBeatRepeaterTableCount = 5;      // A .. E
constexpr int kBeatRepeaterMaxPageSteps = 64;
constexpr int kBeatRepeaterSlotsPerStep = 4;
constexpr int kBeatRepeaterMaxPageSlots = kBeatRepeaterMaxPageSteps * kBeatRepeaterSlotsPerStep;
constexpr int kBeatRepeaterPageCount = 1;
constexpr int kBeatRepeaterDefaultPageSteps = 16;
constexpr int kBeatRepeaterGridCodes = 64;      // 1/64 bar
constexpr float kBeatRepeaterMinTempo = 40.0f;
constexpr float kBeatRepeaterMaxTempo = 1000.0f;
constexpr int kBeatRepeaterEdgeFrames = 200;    // slice edge fade
constexpr int kBeatRepeaterIndexUnset = -1;

// One repeat action; also one slot of the step grid (32 bytes).
struct RepeatAction
{
    int32_t mStepCode;     // grid code 0..63, -1 empty
    int32_t mStartCode;    // grid code of the slice start
    int32_t mLength;       // in 1/64 bar
    uint8_t mReverse;
    uint8_t mLong;
    uint8_t mAlternate;
    uint8_t mReserved0;
    int32_t mFoldMode;     // -1 none, 0 right into left, 1 left into right
    float mSpare;          // -1.0
    uint8_t mSoft;
    uint8_t mReserved1[3];
    int32_t mQuantSteps;   // 0 none
};

static_assert(sizeof(RepeatAction) == 32, "an action is one 32-byte grid slot");

struct RepeatPage
{
    int32_t mStepCount; // S; S x 4 slots in use
    RepeatAction mSlots[kBeatRepeaterMaxPageSlots];
};

// A grid position: beat 0..3, sixteenth 0..3, 64th 0..3 (-1 unset counts 0).
struct RepeatGridPosition
{
    int32_t mBeat;
    int32_t mSixteenth;
    int32_t mSixtyFourth;
};

struct BeatRepeaterState
{
    // transport
    double mTransportBeats;      // set by the kernel each block
    double mFramePosition;       // beats
    double mPreviousFramePosition;
    double mPreviousBlockPosition;

    // recording
    int32_t mBufferIndex;        // buffer being written (0 or 1)
    int32_t mRecordPosition;
    int32_t mRecordLimit;
    float mPeaks[2];

    // grid
    RepeatGridPosition mGrid;
    int32_t mPageCount;
    int32_t mPageCounter;
    RepeatPage mPages[kBeatRepeaterPageCount];
    RepeatAction mTables[kBeatRepeaterTableCount][kBeatRepeaterActionCount];

    // current repeat
    RepeatAction mCurrent;
    uint8_t mHasCurrent;
    uint8_t mNewRepeat;
    uint8_t mSpeedReset;
    uint8_t mAlternateToggle;
    uint8_t mFoldToggle;
    uint8_t mReleased;           // previous block released
    uint8_t mPendingSwitch;
    uint8_t mHold[2];
    uint8_t mSetUp;
    uint8_t mPageCleared;        // page 0 cleared by a released block since the last other one
    double mRepeatStartTime;     // beats
    int32_t mRepeatSamples;      // X
    double mReadPosition;        // D
    float mLevel;                // c
    float mSpeed;                // m
    float mSpeedTarget;          // t
    int32_t mLastAction;         // A, -1 none
    int32_t mLastEffect;
    int32_t mLastLength;
    int32_t mRememberedStart;
    int32_t mStoredAction;       // a and e of the last engaged block
    int32_t mStoredEffect;
    int32_t mFadeCounter;
    int32_t mFadeLength;

    // Silence already in the recording buffers, so that recording silence
    // writes nothing: below the record limit every sample of all four
    // buffers at or past mZeroFrom holds zero bits, and so does every sample
    // of [mZeroRunStart, mZeroRunEnd), the silence recorded last (start -1:
    // none). mZeroFrom past the buffer knows nothing: every block is written.
    int32_t mZeroFrom;
    int32_t mZeroRunStart;
    int32_t mZeroRunEnd;

    // Samples at the start of each buffer that a write since the set-up may
    // have reached (raised before the write, by the audio thread): the rest
    // holds zero bits and is never read or written, so only this part and a
    // headroom ahead of it need be resident. Samples of each buffer made
    // resident so far (by the threads that commit them).
    int32_t mRecordedEnd;
    int32_t mResidentSamples;

    // recording buffers [buffer][channel]
    float mBuffers[2][2][kBeatRepeaterBufferSamples];
};

// ---------------------------------------------------------------------------
// Module

BeatRepeaterState* GetBeatRepeaterState(ModuleInstance* inInstance);

// BindModuleCommon, then the whole set-up (skipped when the instance keeps
// its state and was set up before). -1 for a refused bind.
int32_t BeatRepeater_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                          KernelGlobals* inGlobals);

// The transport position in beats of the next block's first frame.
void BeatRepeater_SetTransportPosition(ModuleInstance* ioInstance, double inBeats);

// One 32-frame stereo block into output pins 0 and 1 (a missing or shared
// right pin is skipped; without a left pin the state still runs). A null
// input channel reads silence. The gains and the extra value are not used.
void BeatRepeater_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                               int32_t inExtra);

// True when the next block will take the released path (bypassed with its
// fade ended, and a position): it records and passes its input on unchanged,
// so its output pins then hold a copy of the input.
bool BeatRepeater_WillPassInput(ModuleInstance* inInstance);

// Memory by use: of the instance's block only the state and, in each of the
// four recording buffers, the samples recorded since the set-up are ever
// read or written, never past the record limit. This makes resident, in the
// instance's pool, what has been recorded plus the headroom for what
// inSampleRate records next (within the limit of that rate and of the
// set-up), and gives back the rest of each buffer. Off the audio thread,
// while the instance is not processed (the kernel: when the rate is set).
void BeatRepeater_KeepResidentFor(ModuleInstancePools* ioPools, ModuleInstance* ioInstance, float inSampleRate);
// Keeps the headroom resident ahead of the recording while the instance
// plays: false, with no system call, while a quarter of it is still ahead
// (more than the keeper's period and a long host block). Any thread but the
// audio thread (the kernel's memory keeper; before each host block of a
// render faster than real time).
bool BeatRepeater_KeepAhead(ModuleInstancePools* ioPools, ModuleInstance* ioInstance);
// Samples ahead of the recording kept resident: a second and a half at the
// rate, so that a render faster than real time seldom has to wait for more.
int32_t BeatRepeater_GetHeadroomSamples(int32_t inRecordLimit);

// Samples recorded at most per bar: six seconds, at most the buffer.
int32_t BeatRepeater_GetRecordLimit(float inSampleRate);

// Puts the bind and the block process into the dispatch table.
bool RegisterBeatRepeaterKernels();

// ---------------------------------------------------------------------------
// Tempo grid

// Tempo in force: NaN or below 40 gives 40, above 1000 gives 1000.
float BeatRepeater_ClampTempo(float inTempo);
// Samples per bar of four beats, at least 1.
int32_t BeatRepeater_GetBarSamples(float inSampleRate, float inTempo);
// Samples of a repeat of inLength 64ths of a bar (x4 when long), at least 1.
int32_t BeatRepeater_GetRepeatSamples(int32_t inLength, bool inLong, int32_t inBarSamples);

// 1 when a in [1,2) and b in [0,1); 2 when a in [2,3) and b in (1,2); 3 when
// a >= 3 and b in (2,3); 0 when a in [0,1) and b > 3; else -1.
int32_t BeatRepeater_GridCrossing(double inCurrent, double inPrevious);

// Four-point blend of u, t0, r, v (positions i-1 .. i+2) at fraction x.
float BeatRepeater_ReadInterpolated(float inU, float inT0, float inR, float inV, float inX);

// ---------------------------------------------------------------------------
// Step grid and action tables

// Page 0 with 16 empty steps, page count 1, counter 0, the five tables.
void BeatRepeater_InitPatterns(BeatRepeaterState* ioState);
// Action inAction (0..5) of table inTable (0..4 = A..E); null outside.
const RepeatAction* BeatRepeater_GetAction(const BeatRepeaterState* inState, int32_t inTable, int32_t inAction);
// The table an effect number selects (0 A .. 4 E).
int32_t BeatRepeater_SelectTable(int32_t inEffect);
// Code 16 beat + 4 sixteenth + 64th (unset counts 0, each clamped to 0..3).
int32_t BeatRepeater_GridCode(const RepeatGridPosition& inPosition);
// Slot index of a grid position on a page, or -1 outside the page.
int32_t BeatRepeater_SlotIndex(const RepeatPage& inPage, const RepeatGridPosition& inPosition);
RepeatAction* BeatRepeater_FindStep(RepeatPage* ioPage, const RepeatGridPosition& inPosition);
// False when the slot lies outside the page; ioAction takes the code.
bool BeatRepeater_StoreStep(RepeatPage* ioPage, RepeatAction* ioAction, const RepeatGridPosition& inPosition);
void BeatRepeater_ClearStep(RepeatPage* ioPage, const RepeatGridPosition& inPosition);
// Grows page inIndex to inSteps (at most 64), spreading its steps; a page
// that does not exist or already has as many steps is left alone.
void BeatRepeater_ResizePage(BeatRepeaterState* ioState, int32_t inIndex, int32_t inSteps);
// Page inFrom's steps into page inTo at inSteps steps (spread or gathered).
void BeatRepeater_CopyPage(BeatRepeaterState* ioState, int32_t inFrom, int32_t inTo, int32_t inSteps);
// Resize, then every slot empty.
void BeatRepeater_ClearPage(BeatRepeaterState* ioState, int32_t inIndex, int32_t inSteps);
bool BeatRepeater_HasLongStep(const BeatRepeaterState* inState);
// Fills the action's bytes from the effect bits (flipping the toggles) and
// stores it at the current grid position of the current page.
bool BeatRepeater_StartRepeat(BeatRepeaterState* ioState, RepeatAction* ioAction, int32_t inEffect, bool inCarry);
// The same, one action length ahead; past the bar end it wraps (into the
// next page when inCarry is set).
bool BeatRepeater_NextRepeat(BeatRepeaterState* ioState, RepeatAction* ioAction, int32_t inEffect, bool inCarry);

// ---------------------------------------------------------------------------
// Parameters

// 7 "dry wet" (raw / 16256), 8 "action number", 9 "effect number",
// 10 "pattern number", 11 "bypass"; other indices change nothing.
VEK_DECLARE_MODULE_SETTER(BeatRepeater)

// Stored words 7 to 11 the way the setter takes them; words at or after
// inSizeWords are not read.
VEK_DECLARE_MODULE_LOADER(BeatRepeater)

} // namespace CORVANE_ZELKO_NUVO

#pragma once

// The kernel's 16 voices: the voice record and its states, the ordered voice
// list the kernel renders and reuses voices through, voice sets (up to four
// voices that play one note), the operations that start, restart, gate,
// render and free a voice, and the allocation of a program level's module
// instances and of the pin buffers its connections read.
//
// Thread contract: VoiceArea::Init and RegisterVoiceModuleHooks run while no
// block renders (kernel construction, process set-up). Everything else runs
// on the audio thread inside the kernel's block, never allocates, locks or
// logs. Numbers taken from voice sets, list entries and state words are
// range-checked before they index anything.

#include "engine/program/connection.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

class Program;

// ---------------------------------------------------------------------------
// Voice record

constexpr int kVoiceModuleSlotCount = 20;
constexpr int kVoiceConnectionBufferCount = kMaxConnections;

enum VoiceState
{
    kVoiceState_SETUP = 1,
    kVoiceState_FREE = 2,
    kVoiceState_READY = 3,
    kVoiceState_DONE = 4,
    kVoiceState_GATE_ON = 5,
    kVoiceState_PLAYING = 6,
    kVoiceState_GATE_OFF = 7,
    kVoiceState_FAST_RELEASE = 8,
    kVoiceState_FAST_RELEASING = 9,
    kVoiceState_RELEASING = 10
};

// State word: bits 0-4 voice index, 5-11 note, 12-18 velocity, 19-23
// program (31 none), 24 no modules held, 25-29 state, 31 never render.
constexpr BitFieldSpec kVoiceWordIndex = MakeBitFieldSpec(5, 0);
constexpr BitFieldSpec kVoiceWordNote = MakeBitFieldSpec(7, 5);
constexpr BitFieldSpec kVoiceWordVelocity = MakeBitFieldSpec(7, 12);
constexpr BitFieldSpec kVoiceWordProgram = MakeBitFieldSpec(5, 19);
constexpr BitFieldSpec kVoiceWordState = MakeBitFieldSpec(5, 25);
constexpr uint32_t kVoiceNoModulesBit = 1u << 24;
constexpr uint32_t kVoiceNoRenderBit = 1u << 31;

// Flags word: bytes 0 and 1 the pending note and velocity of a fast
// release, bit 16 one-shot.
constexpr uint32_t kVoiceOneShotFlag = 1u << 16;

// Codes raised by the voice code.
constexpr int32_t kKernelPanicCode_VOICE = 16;
constexpr int32_t kKernelPanicSub_VOICE_NO_INSTANCE = 11;   // restart found a slot without instance
constexpr int32_t kKernelPanicSub_VOICE_NOTE_IN_FAST_RELEASE = 12;
constexpr int32_t kKernelPanicSub_VOICE_BAD_INDEX = 13;     // a voice set named a voice the kernel lacks
constexpr int32_t kKernelPanicSub_VOICE_SLOTS = 14;         // more voice modules than a voice holds
constexpr int32_t kKernelPanicCode_VOICE_START = static_cast<int32_t>(0xFEDCBA98u);
constexpr int32_t kKernelPanicSub_VOICE_START = static_cast<int32_t>(0xEDCBA987u);
constexpr int32_t kKernelPanicCode_EFFECT_SOURCE = -14;     // an insert slot named as a source
constexpr int32_t kKernelPanicSub_EFFECT_SOURCE = 15;

// The passes the modules after the amplifiers run in: modulators, sources,
// filters, the rest.
constexpr int kVoicePassCount = 4;

// What a slot runs with, as its voice's connection list gives it: the
// block, its pin counts and first connection, where its sources start in the
// voice's buffers (which stay the voice's for good), and its type's process (looked up while the registered
// processes stand).
struct VoiceSlotPlan
{
    ModuleProcessFunction mRun;
    const int32_t* mPinCounts;
    const Connection* mFirst;
    PinBuffer* const* mSources; // in the voice's buffers; null for none
    int16_t mType;
    int16_t mBlock;
    // The block's record in the program's table when it is large enough for
    // a header, else null. The table is laid out once for the program's
    // life, and the plan is redone for any other program's list.
    uint8_t* mRecord;
};

struct Voice
{
    KernelGlobals* mGlobals;
    ModuleInstancePools* mPools;
    uint32_t mStateWord;
    uint32_t mFlags;
    Program* mProgram;
    ModuleInstance** mModules; // kVoiceModuleSlotCount, in processing order
    PinBuffer** mBuffers;      // kVoiceConnectionBufferCount, by connection index
    uint32_t mRenderedBlocks;
    // The program's voice modules are only a keyboard, envelopes, sample
    // players, frequency shifters and amplifiers, the audio running from the
    // players through shifters into the amplifiers alone (decided from the
    // connection list at start, restart and whenever the list's revision
    // moves, and kept while the list stands): once the players have ended and the rest
    // has settled, the voice can never add to the mix again.
    uint8_t mMayFallSilent;
    // That point is reached: only the keyboard and the envelopes run, and
    // the amplifiers' gains (and moving shifters) follow. A one-shot or
    // released voice ends there when its program lets it; a re-hit restarts
    // it at once (a fade of silence is silence). Cleared by a start or
    // restart, and by a change of the connection list, from which block the
    // voice runs in full again.
    uint8_t mSilent;
    // With mMayFallSilent, the slots of the players and of the shifters and
    // amplifiers.
    uint32_t mPlayerSlots;
    uint32_t mRestingSlots;
    // 7 while the voice may fall silent and has not (it is looked for when
    // the rendered blocks have these bits clear), else all bits.
    uint32_t mSilenceLook;
    // Whether the last rendered block ran the amplifiers into the mix
    // buffers (a silent voice's block adds nothing to them).
    uint8_t mAddedToMix;
    // The connection list (and its revision) the decision was made from.
    const ConnectionManager* mSilenceManager;
    uint32_t mSilenceRevision;
    // The slots after the amplifiers in their passes, sorted from that list.
    uint8_t mPassOrder[kVoiceModuleSlotCount];
    uint8_t mPassOrderCount;
    // Each slot's plan from that list, and the registrations' generation its
    // processes were looked up in.
    uint32_t mPlanGeneration;
    VoiceSlotPlan mSlotPlans[kVoiceModuleSlotCount];
    // A block rendered side by side with other voices' (VoiceRenderBegin):
    // how far it has come, the next of its passes, and what its end needs.
    uint8_t mBlockStage;
    uint8_t mNextPass;
    uint8_t mBlockEnvelopeActive;
    uint8_t mBlockState;
    // The block's amplifier slots (from, to).
    uint8_t mBlockVcaFirst;
    uint8_t mBlockVcaEnd;
    // Storage for the shifter block the voice waits on (the voice area's),
    // or null, when the voice renders each block alone.
    uint8_t* mShifterPending;
};

inline int GetVoiceIndex(const Voice* inVoice) { return static_cast<int>(GetBitField(inVoice->mStateWord, kVoiceWordIndex)); }
inline int GetVoiceNote(const Voice* inVoice) { return static_cast<int>(GetBitField(inVoice->mStateWord, kVoiceWordNote)); }
inline int GetVoiceVelocity(const Voice* inVoice) { return static_cast<int>(GetBitField(inVoice->mStateWord, kVoiceWordVelocity)); }
inline int GetVoiceProgramIndex(const Voice* inVoice) { return static_cast<int>(GetBitField(inVoice->mStateWord, kVoiceWordProgram)); }
inline int GetVoiceState(const Voice* inVoice) { return static_cast<int>(GetBitField(inVoice->mStateWord, kVoiceWordState)); }
inline bool VoiceHoldsModules(const Voice* inVoice) { return (inVoice->mStateWord & kVoiceNoModulesBit) == 0; }
inline bool IsVoiceOneShot(const Voice* inVoice) { return (inVoice->mFlags & kVoiceOneShotFlag) != 0; }
inline int GetVoicePendingNote(const Voice* inVoice) { return static_cast<int>(inVoice->mFlags & 0x7Fu); }
inline int GetVoicePendingVelocity(const Voice* inVoice) { return static_cast<int>((inVoice->mFlags >> 8) & 0x7Fu); }
// States 5 to 10: the only ones rendered.
inline bool IsSoundingVoiceState(int inState) { return inState >= kVoiceState_GATE_ON && inState <= kVoiceState_RELEASING; }

void SetVoiceState(Voice* ioVoice, int inState);
// Writes the program field of the state word and the globals' voice table.
void SetVoiceProgramIndex(Voice* ioVoice, int inProgram);

// ---------------------------------------------------------------------------
// Voice sets: bits 28-31 the count (at most 4), bits 24-27 the kernel index
// marker, one 6-bit voice index per voice, the most recently added in bits
// 0-5.

constexpr int kVoiceSetMaxVoices = 4;
constexpr uint32_t kVoiceSetMarkerShift = 24;
constexpr uint32_t kVoiceSetCountShift = 28;
constexpr uint32_t kVoiceSetIndexMask = 0x00FFFFFFu;

// The count, limited to 4 whatever the word holds.
int GetVoiceSetCount(uint32_t inSet);
int GetVoiceSetVoice(uint32_t inSet, int inPosition);
inline int GetVoiceSetMarker(uint32_t inSet) { return static_cast<int>((inSet >> kVoiceSetMarkerShift) & 0xFu); }
inline uint32_t SetVoiceSetMarker(uint32_t inSet, int inMarker)
{
    return (inSet & ~(0xFu << kVoiceSetMarkerShift)) | ((static_cast<uint32_t>(inMarker) & 0xFu) << kVoiceSetMarkerShift);
}
// Adds a voice in bits 0-5, shifting the others up; a full set is unchanged.
uint32_t AddVoiceToSet(uint32_t inSet, int inVoice);
bool VoiceSetContains(uint32_t inSet, int inVoice);
// The set without that voice (marker kept); unchanged when absent.
uint32_t RemoveVoiceFromSet(uint32_t inSet, int inVoice);

// ---------------------------------------------------------------------------
// Voice list

constexpr int kVoiceListCapacity = kKernelVoiceCount;
constexpr int8_t kVoiceListNone = -1;
constexpr uint8_t kVoiceListGroupNone = kVoiceProgramNone;
constexpr uint8_t kVoiceListEntryBit_URGENT = 1u;
constexpr uint8_t kVoiceListEntryBit_FREE = 2u;
constexpr uint8_t kVoiceListEntryBit_PROTECTED = 4u;
constexpr uint8_t kVoiceListKind_NEVER_USED = 1;

constexpr int32_t kKernelPanicCode_VOICE_LIST_RANGE = 40;
constexpr int32_t kKernelPanicCode_VOICE_LIST = 41;
constexpr int32_t kKernelPanicSub_VOICE_LIST_INSERT_RANGE = 44;
constexpr int32_t kKernelPanicSub_VOICE_LIST_REMOVE_RANGE = 45;
constexpr int32_t kKernelPanicSub_VOICE_LIST_INSERT_USED = 46;
constexpr int32_t kKernelPanicSub_VOICE_LIST_REMOVE_FREE = 47;
constexpr int32_t kKernelPanicSub_VOICE_LIST_LINKS = 48;

struct VoiceListEntry
{
    int8_t mPrevious;
    int8_t mNext;
    uint8_t mValue; // the note
    uint8_t mKind;  // the scheduler's entry kind
    uint8_t mFlags; // owned by the scheduler
    uint8_t mGroup; // the program, 31 when free
    uint8_t mBits;  // urgent, free, protected
    uint8_t mReserved;
    uint32_t mTime;
};

static_assert(sizeof(VoiceListEntry) == 12, "a list entry is 12 bytes");

// Urgent entries first, newest first; then normal entries, newest first. The
// tail is the oldest normal entry (or the oldest urgent one when there is no
// normal entry).
class VoiceList
{
public:
    VoiceList() { Init(0, kVoiceListCapacity); }

    // Every entry free, the list empty; the capacity is limited to 1..16.
    void Init(int inIdentifier, int inCapacity);
    // False (KernelPanic, nothing changed) for an index outside the list or
    // an entry already in it.
    bool Insert(int inEntry, int inGroup, int inKind, bool inUrgent, int inValue, bool inFlag, uint32_t inTime);
    // False (KernelPanic, nothing changed) for a bad index or a free entry.
    bool Remove(int inEntry);
    // Puts an unlinked entry back to its free form.
    void ResetEntry(int inEntry);

    int GetHead() const { return mHead; }
    int GetFirstNormal() const { return mFirstNormal; }
    int GetTail() const { return mTail; }
    int GetCount() const { return mCount; }
    int GetNormalCount() const { return mNormalCount; }
    int GetCapacity() const { return mCapacity; }
    int GetIdentifier() const { return mIdentifier; }
    uint32_t GetGroupMask(int inGroup) const;

    bool IsValidEntry(int inEntry) const { return inEntry >= 0 && inEntry < mCapacity; }
    // Null for an index outside the list.
    // Inline: the scheduler walks every entry each block.
    VoiceListEntry* GetEntry(int inEntry) { return IsValidEntry(inEntry) ? &mEntries[inEntry] : nullptr; }
    const VoiceListEntry* GetEntry(int inEntry) const { return IsValidEntry(inEntry) ? &mEntries[inEntry] : nullptr; }
    bool IsListed(int inEntry) const;
    // -1 at the ends or for a bad index.
    int GetNext(int inEntry) const;
    int GetPrevious(int inEntry) const;

private:
    int8_t mHead = kVoiceListNone;
    int8_t mFirstNormal = kVoiceListNone;
    int8_t mTail = kVoiceListNone;
    int8_t mCount = 0;
    int8_t mNormalCount = 0;
    uint8_t mIdentifier = 0;
    uint16_t mGroupMasks[kKernelProgramCount] = {};
    int32_t mCapacity = kVoiceListCapacity;
    VoiceListEntry mEntries[kVoiceListCapacity];
};

// ---------------------------------------------------------------------------
// What the voice code needs of the Keyboard, Envelope and Vca kernels. The
// sound modules register their functions; until then the keyboard gate is
// written into the first value of its "TRIG" pin, no envelope counts as
// active and the amplifiers get no mix buffers.

struct VoiceModuleHooks
{
    void (*mKeyboardNoteOn)(ModuleInstance* ioInstance, int32_t inNote, int32_t inVelocity) = nullptr;
    void (*mKeyboardSetGates)(ModuleInstance* ioInstance, int32_t inNote, float inValue) = nullptr;
    // True while the envelope's stage is not its idle stage.
    bool (*mIsEnvelopeActive)(const ModuleInstance* inInstance) = nullptr;
    // The two mix buffers (32 frames each) the amplifier adds its signal to.
    void (*mSetAmplifierMixBuffers)(ModuleInstance* ioInstance, float* inLeft, float* inRight) = nullptr;
    // What lets a voice fall silent: a sample player whose note has ended
    // for good, a frequency shifter and an amplifier at rest (a silent input
    // keeps each so and gives silence). Without all three no voice does.
    bool (*mHasPlayerEnded)(const ModuleInstance* inInstance) = nullptr;
    bool (*mIsShifterAtRest)(const ModuleInstance* inInstance) = nullptr;
    bool (*mIsAmplifierAtRest)(const ModuleInstance* inInstance) = nullptr;
    // While a voice is silent: an amplifier's block on its zeros (its gains
    // move on, nothing is added), and whether a shifter's block on zeros
    // with these inputs would leave its state as it is (one that would not
    // is run). So the voice woken by an edit sounds as if it had never
    // fallen silent. Without the first no voice falls silent; without the
    // second every shifter is run.
    int32_t (*mFollowSilentAmplifier)(ModuleInstance* ioInstance, const Connection* inConnections,
                                      PinBuffer* const* inSources, const int32_t* inPinCounts) = nullptr;
    bool (*mIsShifterStill)(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                            const int32_t* inPinCounts) = nullptr;
    // Voices side by side: a shifter's block up to its chains (true when
    // they wait in ioPending, storage of kVoiceShifterPendingBytes), the
    // waiting chains of several voices run together, each block then
    // ended, and the storage cleared once. Without the first two every
    // shifter's block runs whole where its voice reaches it.
    // (the process the shifter's slots run, which the two stand for)
    ModuleProcessFunction mShifterProcess = nullptr;
    bool (*mBeginShifterBlock)(ModuleInstance* ioInstance, const Connection* inConnections,
                               PinBuffer* const* inSources, const int32_t* inPinCounts, void* ioPending) = nullptr;
    void (*mRunWaitingShifters)(void* const* ioPending, int inCount) = nullptr;
    void (*mClearShifterPending)(void* outPending) = nullptr;
};

constexpr int kVoiceShifterPendingBytes = 1536;

// Null members keep what was registered before.
void RegisterVoiceModuleHooks(const VoiceModuleHooks& inHooks);

// The voice's mix buffers, one pair per amplifier instance (first amplifier
// the first pair). A null buffer leaves that amplifier without output.
struct VoiceOutputPairs
{
    float* mLeft[2];
    float* mRight[2];
};

// ---------------------------------------------------------------------------
// Voice operations

void VoiceInit(Voice* outVoice, int inIndex, ModuleInstance** inModules, PinBuffer** inBuffers,
               KernelGlobals* inGlobals, ModuleInstancePools* inPools);
// 0; -1 when the module pools are short, -2 when the pin buffers are (the
// voice is then FREE with program 31).
int32_t VoiceStart(Voice* ioVoice, Program* inProgram, int inNote, int inVelocity, int inProgramIndex,
                   bool inOneShot, bool inReuse);
// Re-binds the voice's modules for a new note; 0, or -1 when a slot has no
// instance (KernelPanic).
int32_t VoiceRestart(Voice* ioVoice, int inNote, int inVelocity, int inProgramIndex, bool inOneShot);
// Gives every module and the pin buffers it owns back; with inReset the
// modules' own resets run first. Returns 0.
int32_t VoiceFree(Voice* ioVoice, bool inReset);
void VoiceGate(Voice* ioVoice, int inNote, float inGate);
// One 32-frame block of a sounding voice; 0, or -1 when a module aborted.
int32_t VoiceRender(Voice* ioVoice, const VoiceOutputPairs* inOutputs);

// The same block of several voices side by side, so that their shifters'
// chains run together: VoiceRenderBegin for each voice (in the list's
// order), then rounds of VoiceRenderPasses for every voice that still has
// passes (true: it waits on a shifter block) with VoiceRunWaitingShifters on
// the voices that wait, until none does, then VoiceRenderEnd for each voice
// in the order they began (the amplifiers add to the mix in that order).
// Each voice gets the bits VoiceRender gives it; a voice without shifter
// storage never waits. Begin and End return as VoiceRender does.
int32_t VoiceRenderBegin(Voice* ioVoice, const VoiceOutputPairs* inOutputs);
bool VoiceRenderPasses(Voice* ioVoice);
void VoiceRunWaitingShifters(Voice* const* ioVoices, int inCount);
int32_t VoiceRenderEnd(Voice* ioVoice, const VoiceOutputPairs* inOutputs);
// Tests and benches: whether voices may fall silent (on by default; a voice
// already silent stays so), and how many voice blocks ran silent in this
// process.
void SetVoiceSilencePath(bool inEnabled);
// Tests: whether voices rendered side by side let their shifters wait for
// one another's (on by default); off, each shifter's block runs whole where
// its voice reaches it. Never while a block renders.
void SetVoiceShiftersSideBySide(bool inEnabled);
// Tests and benches: shifter blocks whose chains ran side by side with
// another voice's, in this process.
uint64_t GetSideBySideShifterBlockCount();
uint64_t GetSilentVoiceBlockCount();
// Tests: what a voice found silent for good does. kEnd (the default): its
// audio modules rest, and a one-shot or released voice ends there.
// kRenderOn: it renders in full and runs its envelopes out as a voice never
// found silent does; only a re-hit knows it silent (and restarts it at once,
// as it would an ended voice). The two sound the same.
enum class SilentVoiceUse
{
    kEnd,
    kRenderOn
};
void SetSilentVoiceUse(SilentVoiceUse inUse);
// Voices that ended silent for good in this process.
uint64_t GetSilentEndedVoiceCount();
// First value of the keyboard's "TRIG" output (0 without a keyboard).
float GetVoiceSlotValue(const Voice* inVoice);
// The voice's keyboard takes a note and velocity (nothing without one).
void SetVoiceKeyboardNote(Voice* ioVoice, int inNote, int inVelocity);
// The voice's instance of a block, or null.
ModuleInstance* GetVoiceModule(const Voice* inVoice, int inBlock);

// ---------------------------------------------------------------------------
// Level modules. Slots of a level are a contiguous range of the program's
// processing order: voice slots first (at most kVoiceModuleSlotCount), then
// the program slots (at most kProgramModuleSlotCount). Level 2 (kernel
// modules) has no slot in a program's order.

constexpr int kProgramModuleSlotCount = 16;

struct LevelSlotRange
{
    int mFirst; // position in the processing order
    int mCount;
};

LevelSlotRange GetLevelSlotRange(const ConnectionManager& inManager, int inLevel);
// The block at a slot of a level, or -1.
int GetLevelSlotBlock(const ConnectionManager& inManager, int inLevel, int inSlot);

// 0, or -1 when a type has no pool or its pool is empty (what was allocated
// stays in outInstances for ReleaseLevelModules).
int32_t AllocateLevelModules(const ConnectionManager& inManager, ModuleInstancePools* ioPools, KernelGlobals* inGlobals,
                             bool inKernelMode, ModuleInstance** outInstances, int inLevel);
// Returns every instance of the level (inReset 1: the type's reset first)
// together with the pool pin buffers of its pins, and clears the pointers.
void ReleaseLevelModules(const ConnectionManager& inManager, ModuleInstancePools* ioPools, KernelGlobals* inGlobals,
                         bool inKernelMode, ModuleInstance** ioInstances, int inLevel, int inReset);
// Gives each connection its source buffer (a pin without one gets one from
// the pool) and counts a reader: 0, or -2 when the pool is empty. The program
// pass covers program-level sources only; the voice pass every source.
int32_t AllocateConnectionBuffers(const ConnectionManager& inManager, PinBufferPool* ioPool, bool inProgramPass,
                                  ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                                  PinBuffer** outBuffers);
void ClearVoiceSourceBuffers(const ConnectionManager& inManager, int inLevel, ModuleInstance* const* inVoiceInstances,
                             ModuleInstance* const* inProgramInstances);
// Writes each instance of a null-terminated list at the program slot of its
// record's block (instances without a record or slot are skipped).
void PlaceProgramModules(const ConnectionManager& inManager, ModuleInstance* const* inList, ModuleInstance** outArray);
// The block's first connection index (255 none) and its per-pin counts (null
// when it has no input pins).
int GetConnectionInputs(const ConnectionManager& inManager, int inBlock, const int32_t** outPinCounts,
                        const Connection** outFirst);

// ---------------------------------------------------------------------------
// Connection edits on a running program. A sounding voice keeps its modules
// and their state across an edit: only what the edit adds or takes away
// changes.

constexpr int32_t kKernelPanicCode_RUNTIME_MODULE = 12; // no instance for a block new to a voice
constexpr int32_t kKernelPanicSub_RUNTIME_MODULE = 12;
constexpr int32_t kKernelPanicCode_RUNTIME_BUFFER = 13; // no buffer for a new connection's source
constexpr int32_t kKernelPanicSub_RUNTIME_BUFFER = 15;

// After connection inIndex was inserted into the manager's list: opens entry
// inIndex of ioBuffers (the later ones move up one) and gives it the
// connection's source buffer as AllocateConnectionBuffers does. 0, or -2
// (KernelPanic, the entry stays null) when the pool is empty.
int32_t InsertConnectionBuffer(const ConnectionManager& inManager, PinBufferPool* ioPool, bool inProgramPass,
                               ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                               int inIndex, PinBuffer** ioBuffers);
// Before connection inIndex leaves the manager's list: its entry counts one
// reader less (a buffer nobody reads goes back to the pool and its pin
// idles) and the later entries move down one.
void RemoveConnectionBuffer(const ConnectionManager& inManager, PinBufferPool* ioPool,
                            ModuleInstance* const* inVoiceInstances, ModuleInstance* const* inProgramInstances,
                            int inIndex, PinBuffer** ioBuffers);
// After the program's order changed (inRemap from the manager, inOldSlotCount
// the voice slots before): moves the voice's instances to their new slots,
// resets and returns those whose block left the order, and takes and binds
// an instance for each block new to the voice (a keyboard takes the voice's
// note). Returns how many blocks were left without an instance (pool empty,
// KernelPanic).
int RemapVoiceModules(Voice* ioVoice, const OrderRemapTable& inRemap, int inOldSlotCount);
// Writes the open gate of a gated voice into its keyboard's gate pins again
// (a pin that just got its buffer reads the gate from the next block).
void RefreshVoiceKeyboardGate(Voice* ioVoice);

// ---------------------------------------------------------------------------
// The kernel's voice area: 16 voices, their module and buffer arrays, and
// the voice list.

struct VoiceArea
{
    Voice mVoices[kKernelVoiceCount];
    ModuleInstance* mModules[kKernelVoiceCount][kVoiceModuleSlotCount];
    PinBuffer* mBuffers[kKernelVoiceCount][kVoiceConnectionBufferCount];
    VoiceList mList;
    // Each voice's shifter block while it waits for its chains.
    alignas(16) uint8_t mShifterPending[kKernelVoiceCount][kVoiceShifterPendingBytes];

    // Initialises the list and every voice and registers the list and the
    // voice count in the globals.
    void Init(KernelGlobals* ioGlobals, ModuleInstancePools* inPools);
};

} // namespace CORVANE_ZELKO_NUVO

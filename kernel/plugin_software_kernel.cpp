/*
 * Renders the sound of all tracks one fixed-size block at a time and owns the programs, voices,
 * scheduler and instance pools this takes. The constructor allocates, Init points the shared
 * globals at this object's tables and pools, and only then does RenderBlock have what it needs. In
 * a block, queued messages become kernel events, the scheduler turns notes into voice work,
 * program modules and voices fill the track buses, and the mix goes out before events are
 * dispatched and reports sent. Memory is prepared ahead of that by two observers that see records
 * and messages as they are posted. An activity counter and a mask of written buses tell
 * RenderBlock which walks and mixes it can leave out.
 */
#include "kernel/plugin_software_kernel.h"

#include "core/block_denormal_mode.h"
#include "core/kernel_globals.h"
#include "engine/modules/module_registration.h"
#include "engine/modules/dsp/sample_reader.h"
#include "core/module_instance.h"
#include "engine/program/program_base.h"
#include "kernel/track_scheduler.h"
#include "engine/program/voice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CORVANE_ZELKO_NUVO {

namespace {

// The position in this table is the index a rate block carries, so the order matters as much as
// the values.
constexpr float kKnownRates[kKernelRateCount] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f };

// Works out every conversion once per rate change, so rendering only multiplies. At 50000 Hz a
// millisecond has 50 samples and a sample lasts 0.02 ms; the block period and its inverse follow
// from the block length. The values are given by position, so they must stay in the order of
// KernelRateBlock's fields, and inRate must not be zero.
KernelRateBlock MakeRateBlock (float inRate, int32_t inIndex)
{
    const float period = static_cast<float> (kKernelBlockFrames) / inRate;
    const float rate = 1.0f / period;
    return KernelRateBlock { inRate,           1.0f / inRate,     inIndex, 2.0f * inRate, 1.0f / (2.0f * inRate),
                             inRate / 1000.0f, 1000.0f / inRate,  period,  rate,          period * 1000.0f,
                             rate * 0.001f };
}

// Which connectable blocks (0-127, a bit each) come from each pool, voice
// blocks and program blocks apart: filled from the block map and the type
// registry at first use (the registry's groups are not ready at load), then
// read-only.
struct PoolBlockMasks
{
    // Indexed by pool, then by word: word 0 has blocks 0-63 and word 1 blocks 64-127, so block 70
    // is bit 6 of word 1.
    uint64_t voice[kModuleInstancePoolCount][2] = {};
    uint64_t program[kModuleInstancePoolCount][2] = {};

    PoolBlockMasks()
    {
        for (int block = 0; block <= kLastConnectableBlock; ++block)
        {
            // A block whose type belongs to no pool gets no bit anywhere and therefore never adds
            // to a count.
            const int pool = GetModuleInstancePoolIndex (GetModuleBlockType (block));
            if (pool < 0 || pool >= kModuleInstancePoolCount)
                continue;
            // Block ids run voice blocks first, so one comparison with the last voice block picks
            // the table.
            uint64_t (&masks)[kModuleInstancePoolCount][2] = block <= kLastVoiceBlock ? voice : program;
            masks[pool][block / 64] |= uint64_t { 1 } << (block % 64);
        }
    }
};

const PoolBlockMasks& GetPoolBlockMasks()
{
    // A local static is built once even when two threads arrive together. The masks keep what the
    // registry answered at that first call, so module types have to be registered before it.
    static const PoolBlockMasks masks;
    return masks;
}

// The comparison is strict, so on a tie the earlier, lower rate stays. 50000 Hz is 5900 away from
// 44100 and 2000 from 48000, which gives index 1; 46050 Hz is 1950 from both and gives 0.
int NearestRateIndex (float inRate)
{
    int best = 0;
    for (int i = 1; i < kKernelRateCount; ++i)
        if (std::fabs (kKnownRates[i] - inRate) < std::fabs (kKnownRates[best] - inRate))
            best = i;
    return best;
}

// Insert slots are the product kernel's own, not ordinary program modules.
constexpr int kProgramKernelMode = 0;

// A track's four bus blocks in vector stores: a memset of this size becomes
// a string store, whose start-up costs more than the stores themselves.
void ClearTrackBuses (float* outBuses)
{
    // The vector loop stores sixteen floats a turn, so this count has to be a multiple of 16:
    // otherwise the last turn would write past the track's buses.
    constexpr int kCount = kBusBuffersPerTrack * kKernelFrames;
#if defined(__SSE2__) && defined(__GNUC__)
    // The stores are the unaligned kind, so the buses need no special alignment here.
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < kCount; i += 16)
    {
        _mm_storeu_ps (outBuses + i, zero);
        _mm_storeu_ps (outBuses + i + 4, zero);
        _mm_storeu_ps (outBuses + i + 8, zero);
        _mm_storeu_ps (outBuses + i + 12, zero);
        // An empty statement that names the place keeps the compiler from
        // turning the stores back into that memset.
        __asm__ ("" : : "r" (outBuses + i));
    }
#else
    std::memset (outBuses, 0, sizeof (float) * kCount);
#endif
}

} // namespace

// Takes ownership of inGlobals, which the destructor deletes. The allocations here do not throw: a
// failed one leaves a null pointer or a false flag, and the steps after it are skipped or handed
// null. The caller has to ask IsValid before using the kernel.
PluginSoftwareKernel::PluginSoftwareKernel (KernelGlobals* inGlobals, ProgramFactory inMakeProgram)
    : KernelBase (kKernelIndex, inGlobals, nullptr),
      mProxy (AudioKernelProxy::kHostToKernelSlots, AudioKernelProxy::kGuiToKernelSlots,
              AudioKernelProxy::kKernelToGuiSlots),
      mOwnedGlobals (inGlobals)
{
    std::memset (mOutgoing, 0, sizeof (mOutgoing));
    mDrained.Clear();

    InitPinBufferPools (&mPinBuffers);
    mModulePools = new (std::nothrow) ModuleInstancePools();
    if (mModulePools != nullptr)
        mPoolsCreated = CreateModuleInstancePools (mModulePools, true); // every record is announced before it binds
    // Pools that were only partly created are not handed on: the module area stays null, and
    // RenderBlock puts out silence while mPoolsCreated is false.
    SetModuleArea (mPoolsCreated ? mModulePools : nullptr);
    mMemoryKeeper.Start (mPoolsCreated ? mModulePools : nullptr, &mDelayBlocks, &mDelaySlots, &mProxy.GetRenderWatch());
    // Both observers are static functions that get this kernel back as an untyped pointer, so the
    // kernel has to stay at one address for as long as the proxy may call them.
    mProxy.SetRecordObserver (&PluginSoftwareKernel::PrepareMemoryForRecord, this);
    mProxy.SetMessageObserver (&PluginSoftwareKernel::PrepareRecordsForMessage, this);
    mEditorOpen.store (false, std::memory_order_relaxed);

    static_assert (kKernelTrackCount == kKernelVoiceCount, "one value per voice in the voice value tables");
    RegisterSoundModules();
    mVoiceArea = new (std::nothrow) VoiceArea();
    mScheduler = new (std::nothrow) TrackScheduler();
    if (mVoiceArea != nullptr)
        mVoiceArea->Init (inGlobals, GetModuleArea());
    if (mScheduler != nullptr)
        mScheduler->Init (inGlobals, mVoiceArea, &GetEventRing());
    // Without globals or a voice area no program is made, and the slots are expected to be null
    // then. A factory may also return null for a track; HasAllPrograms finds either case.
    if (inGlobals != nullptr && mVoiceArea != nullptr)
        for (Program*& program : mPrograms)
            program = inMakeProgram != nullptr ? inMakeProgram (inGlobals) : new (std::nothrow) Program (inGlobals);
}

PluginSoftwareKernel::~PluginSoftwareKernel()
{
    // The keeper holds pointers to the pools and the delay memory, so it stops before any of them
    // is destroyed.
    mMemoryKeeper.Stop();
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        // The globals' entry is cleared only while it still names this program; an entry that was
        // pointed elsewhere is not ours to reset.
        if (mOwnedGlobals != nullptr && mOwnedGlobals->mPrograms[t] == mPrograms[t])
            mOwnedGlobals->mPrograms[t] = nullptr;
        delete mPrograms[t];
    }
    // Programs, scheduler and voices were all given the globals and the module area, so they go
    // first, then the pools, and the globals last of all.
    delete mScheduler;
    delete mVoiceArea;
    if (mModulePools != nullptr)
    {
        DestroyModuleInstancePools (mModulePools);
        delete mModulePools;
    }
    delete mOwnedGlobals;
}

// Gathers the outcome of the constructor's allocations, which reports no failure itself: a single
// missing program or memory block makes the whole kernel invalid.
bool PluginSoftwareKernel::IsValid() const
{
    return mOwnedGlobals != nullptr && mOwnedGlobals->IsValid() && mProxy.IsAllocated() && mPoolsCreated
        && mDelaySlots.HasMemory() && mDelayBlocks.HasMemory() && HasAllPrograms();
}

// Counts by masking: the posted bits and the pool's bits are joined with AND and the remaining
// ones counted. Posted blocks 1011 against a voice mask of 0110 leave 0010, so one voice block.
// The results are zeroed first, so an unknown pool gives zero for both.
void CountPostedPoolBlocks (const uint64_t (&inPosted)[2], int inPool, int32_t& outVoiceBlocks,
                            int32_t& outProgramBlocks)
{
    outVoiceBlocks = 0;
    outProgramBlocks = 0;
    if (inPool < 0 || inPool >= kModuleInstancePoolCount)
        return;
    const PoolBlockMasks& masks = GetPoolBlockMasks();
    for (int word = 0; word < 2; ++word)
    {
        outVoiceBlocks += __builtin_popcountll (inPosted[word] & masks.voice[inPool][word]);
        outProgramBlocks += __builtin_popcountll (inPosted[word] & masks.program[inPool][word]);
    }
}

// Keeps a bounded pool large enough for the modules posted so far. The caller holds mAnnounceLock
// and has checked that the pools exist and that inBlock is connectable, since neither is tested
// here.
void PluginSoftwareKernel::NotePostedModule (int inProg, int inBlock)
{
    const int pool = GetModuleInstancePoolIndex (GetModuleBlockType (inBlock));
    // Program numbers start at 1 and 0 stands for the kernel itself, so the upper limit is
    // inclusive and the posted table needs one row more than there are tracks.
    if (! IsBoundedModulePool (pool) || inProg < 0 || inProg > kKernelTrackCount)
        return;
    // On the first post that gets this far, the blocks each pool has handed out are noted as the
    // kernel's own. This has to come before the first request below, because the figure is the
    // base of every later one.
    if (! mKernelOwnNoted)
    {
        for (int p = 0; p < kModuleInstancePoolCount; ++p)
            mKernelOwnBlocks[p] = mModulePools->mPools[p] != nullptr ? mModulePools->mPools[p]->GetHighWater() : 0;
        mKernelOwnNoted = true;
    }
    uint64_t& word = mPostedBlocks[inProg][inBlock / 64];
    const uint64_t bit = uint64_t { 1 } << (inBlock % 64);
    // A block posted again adds nothing to the demand, so the walk over all programs runs only for
    // a newly set bit.
    if ((word & bit) != 0)
        return;
    word |= bit;
    // At most every voice plays the program with the most voice blocks of
    // this pool, while every program holds its program blocks.
    int32_t mostVoiceBlocks = 0, programBlocks = 0;
    for (const auto& posted : mPostedBlocks)
    {
        int32_t voiceBlocks = 0, ownProgramBlocks = 0;
        CountPostedPoolBlocks (posted, pool, voiceBlocks, ownProgramBlocks);
        mostVoiceBlocks = std::max (mostVoiceBlocks, voiceBlocks);
        programBlocks += ownProgramBlocks;
    }
    // Voice blocks count once per voice, for the neediest program alone, while program blocks add
    // up. With 3 blocks of the kernel's own, two programs with one program block each, voice block
    // counts of 2 and 1, and sixteen voices, the request is 3 + 2 + 16 * 2 = 37. Adding both
    // programs' voice blocks would ask for more than the voices can use at once.
    PrepareModulePoolBlocks (mModulePools, pool,
                             mKernelOwnBlocks[pool] + programBlocks + kKernelVoiceCount * mostVoiceBlocks);
}

// Works in three steps: the program's record storage, then the instance pools, then the delay or
// scratch memory that the module's type calls for. An Effect record counts as the effect inside it
// for the last two of these decisions, but its own block is what gets noted as posted.
void PluginSoftwareKernel::PrepareMemoryForRecord (void* inKernel, int inProg, int inLevel, int inModuleTypeId,
                                                   int inInstance, const uint8_t* inBytes, int inByteCount)
{
    auto* const kernel = static_cast<PluginSoftwareKernel*> (inKernel);
    if (kernel == nullptr || inBytes == nullptr)
        return;
    const int block = GetModuleBlockId (inLevel, inModuleTypeId, inInstance);
    // The record arrives whole from its first byte, hence offset 0.
    kernel->PrepareProgramRecord (inProg, block, inBytes, inByteCount, 0, false);
    if (kernel->mPoolsCreated && block >= 0 && block <= kLastConnectableBlock)
    {
        // Guards the posted-block table against two posts at once. The guard ends with this scope,
        // and it has to: the plate reverb case below takes the same mutex, which a thread must not
        // lock twice.
        const std::lock_guard<std::mutex> guard (kernel->mAnnounceLock);
        kernel->NotePostedModule (inProg, block);
    }
    // An Effect slot binds the effect its record carries.
    int type = inModuleTypeId;
    // A record too short to reach this byte gives type -1, which matches none of the cases below,
    // so nothing past its end is read.
    constexpr int kCarriedTypeByte = static_cast<int> (kEffectCarriedRecordOffset + offsetof (RuntimeRecordHeader, mTypeId));
    if (type == kModuleTypeId_EFFECT)
        type = inByteCount > kCarriedTypeByte ? (inBytes[kCarriedTypeByte] & kModuleTypeIdMask) : -1;
    // Any block of the insert effect pool may take it.
    if (kernel->mPoolsCreated && GetModuleInstancePoolIndex (type) == kInsertEffectInstancePool)
        PrepareModuleInstances (kernel->mModulePools, type, 1);
    // The delay group is the record's owner: program + 1, 0 for the kernel's.
    switch (type)
    {
        case kModuleTypeId_DELAY: kernel->mDelaySlots.PrepareFor (inProg, 2, 0, 0); break;
        case kModuleTypeId_CHORUS: kernel->mDelaySlots.PrepareFor (inProg, 0, 4, 0); break;
        case kModuleTypeId_REVERB: kernel->mDelaySlots.PrepareFor (inProg, 0, 0, 8); break;
        case kModuleTypeId_REVERB2:
        case kModuleTypeId_HALDEN_MODULAR_CHORUS:
        case kModuleTypeId_MDA_DUB_DELAY: kernel->mDelayBlocks.Prepare (DelayBlockPool::kEffectAnnounceBlocks); break;
        case kModuleTypeId_KARPLUS_STRONG:
            if (kernel->mOwnedGlobals != nullptr)
                kernel->mOwnedGlobals->MakeScratchResident(); // the strings' lines
            break;
        case kModuleTypeId_PLATE_REVERB:
        {
            if (! kernel->mPoolsCreated)
                break;
            const std::lock_guard<std::mutex> guard (kernel->mAnnounceLock);
            const auto now = std::chrono::steady_clock::now();
            // Each post inside the window asks for one instance more: three in quick succession
            // ask for 1, 2 and 3, so plates announced together each find one. The time is renewed
            // at every post, so the window runs from the latest one, and a longer pause starts the
            // count at 1 again.
            if (now - kernel->mAnnouncedPlatesSince > std::chrono::milliseconds (DelaySlotTable::kAnnounceWindowMs))
                kernel->mAnnouncedPlates = 0;
            kernel->mAnnouncedPlatesSince = now;
            PrepareModuleInstances (kernel->mModulePools, type, ++kernel->mAnnouncedPlates);
            break;
        }
        default: break;
    }
}

namespace {

// A zone's 36 layer entries (16-bit sample numbers, negative for none) from
// this byte of its runtime record on.
constexpr int kZoneFirstLayerByte = static_cast<int> (sizeof (RuntimeRecordHeader)) + 44;

} // namespace

// Prepares the record of one block and, for a sample zone, the records of the samples it names.
// inProg counts from 1, so 0, the kernel's own, returns at once. inBytes may be just a part of the
// record; inRecordOffset says which byte of the record it starts at. Null bytes prepare the block
// alone.
void PluginSoftwareKernel::PrepareProgramRecord (int inProg, int inBlock, const uint8_t* inBytes, int inByteCount,
                                                 int inRecordOffset, bool inInPlace)
{
    Program* const program = inProg >= 1 && inProg <= kKernelTrackCount ? mPrograms[inProg - 1] : nullptr;
    if (program == nullptr || inBlock < 0 || inBlock > kLastProgramBlock)
        return;
    // A record that is already prepared is left as it is, so repeated posts cost one test.
    // inInPlace chooses between the program's two ways of preparing, for the zone and its samples
    // alike.
    auto prepare = [&] (int inRecord) {
        if (program->IsRecordPrepared (inRecord))
            return;
        if (inInPlace)
            program->PrepareRecordInPlace (inRecord);
        else
            program->PrepareRecord (inRecord);
    };
    prepare (inBlock);
    if (inBytes == nullptr || GetModuleBlockType (inBlock) != kModuleTypeId_SAMPLE_ZONE)
        return;
    // The samples the zone will name are read when it plays.
    for (int layer = 0; layer < kSampleZoneLayers; ++layer)
    {
        // Turns a place in the record into a place in the given bytes. Layer 3's number lies 44 +
        // 6 = 50 bytes after the header; in a part that starts 40 bytes after the header it is at
        // byte 10. A part of only 11 bytes cuts the number in half, so that layer is skipped.
        const int at = kZoneFirstLayerByte + 2 * layer - inRecordOffset;
        if (at < 0 || at + 2 > inByteCount)
            continue;
        // Copied out byte by byte because nothing promises that a message's bytes are aligned for
        // a 16-bit read.
        int16_t sample = 0;
        std::memcpy (&sample, inBytes + at, sizeof (sample));
        // Negative numbers mean no sample, and numbers beyond the instrument's samples would name
        // a block of something else; both are passed over.
        if (sample >= 0 && sample < kSampleInstrumentSamples)
            prepare (kFirstSampleBlock + sample);
    }
}

// Looks into a posted message only as far as needed to find the records it will write, and changes
// nothing in the message. Its field positions must agree with those of the handlers that later
// carry it out; if one side changes alone, the wrong record is prepared.
void PluginSoftwareKernel::PrepareRecordsForMessage (void* inKernel, const KernelMessage& inMessage)
{
    auto* const kernel = static_cast<PluginSoftwareKernel*> (inKernel);
    if (kernel == nullptr)
        return;
    // One header word packs four values: the kind in the low 7 bits, then program, a2 and a3 in a
    // byte each from bit 8 up. 0x00120354 is kind 84 for program 3 with a2 = 18, which prepares
    // the record of block 18.
    const uint32_t header = static_cast<uint32_t> (inMessage.words[1]);
    const int prog = static_cast<int> ((header >> 8) & 0xFFu);
    const int a2 = static_cast<int> ((header >> 16) & 0xFFu);
    const int a3 = static_cast<int> ((header >> 24) & 0xFFu);
    const uint32_t first = static_cast<uint32_t> (inMessage.words[2]);
    const uint8_t* const rest = reinterpret_cast<const uint8_t*> (&inMessage.words[3]);
    constexpr int kRestBytes = KernelMessage::kByteCount - 3 * 4;
    // The kinds that write a program's records, read as their handlers read
    // them.
    switch (header & 0x7Fu)
    {
        case 71: case 72:
        {
            // The second byte of this word counts 16-bit units, 8 bytes of which are not payload:
            // 20 gives 2 * 20 - 8 = 32 bytes. A count under 4 would go negative and becomes 0, and
            // one larger than the message is cut to what it holds. The top byte is the part's
            // place in the record in steps of 256 bytes.
            const int bytes = std::clamp (2 * static_cast<int> ((first >> 8) & 0xFFu) - 8, 0, kRestBytes);
            kernel->PrepareProgramRecord (prog, GetModuleBlockId (a2, a3, static_cast<int> (first & 0xFFu)), rest, bytes,
                                          256 * static_cast<int> (first >> 24), false);
            break;
        }
        // These kinds name the block directly in a2. No record bytes are passed on, so no samples
        // are looked up.
        case 84: case 86:
            kernel->PrepareProgramRecord (prog, a2, nullptr, 0, 0, false);
            break;
        case 94:
        {
            // The low half of the word is the block and the high half the field, whose descriptor
            // gives size and offset.
            const int block = static_cast<int> (first & 0xFFFFu);
            const uint16_t* const descriptor =
                GetModuleFieldKind (kernel->GetModuleFieldTable (GetModuleBlockType (block)), static_cast<int> (first >> 16));
            // The shortest of three lengths wins: the field's size, the length in the header less
            // 8, and the room in the message. A header length of 24 leaves 16, but a field of 4
            // bytes takes 4.
            const int bytes =
                descriptor != nullptr ? std::clamp (std::min<int> (descriptor[1], (a2 | a3 << 8) - 8), 0, kRestBytes) : 0;
            const int offset = descriptor != nullptr ? static_cast<int> (sizeof (RuntimeRecordHeader)) + descriptor[2] : 0;
            // An unknown field has no descriptor: the block's record is still prepared, but no
            // bytes are read as sample numbers.
            kernel->PrepareProgramRecord (prog, block, descriptor != nullptr ? rest : nullptr, bytes, offset, false);
            break;
        }
        default: break;
    }
}

void PluginSoftwareKernel::OnSampleRecordWritten (int inProg, int inBlock)
{
    // Every post prepared what its zone names: this only catches a write
    // that came another way.
    if (inProg < 1 || inProg > kKernelTrackCount || GetModuleBlockType (inBlock) != kModuleTypeId_SAMPLE_ZONE)
        return;
    // Reads back the whole stored record, so the offset below is 0. Programs count from 1 and
    // tracks from 0, hence the subtraction.
    const ModuleRecordSpan record = GetProgramModuleRecord (inProg - 1, inBlock);
    if (record.mBytes != nullptr)
        PrepareProgramRecord (inProg, inBlock, record.mBytes, record.mSize, 0, true);
}

bool PluginSoftwareKernel::HasAllPrograms() const
{
    if (mVoiceArea == nullptr || mScheduler == nullptr)
        return false;
    for (const Program* program : mPrograms)
        if (program == nullptr)
            return false;
    return true;
}

Program* PluginSoftwareKernel::GetProgram (int inTrack) const
{
    return inTrack >= 0 && inTrack < kKernelTrackCount ? mPrograms[inTrack] : nullptr;
}

// Points the globals at members of this kernel, so they are good only while it lives. The delay
// memory is set up afresh here, which cuts off whatever was using it: this is a start from
// scratch, not something to call between blocks of running sound.
void PluginSoftwareKernel::Init()
{
    KernelGlobals* const globals = GetGlobals();
    if (globals == nullptr)
        return;

    ClearVoiceProgramTable (globals);
    if (mVoiceArea != nullptr)
        mVoiceArea->Init (globals, GetModuleArea());
    SetVoiceValueTables (globals, mVoiceValues[0], mVoiceValues[1]);
    globals->mMessenger = this;
    globals->mModuleInstancePools = GetModuleArea();
    globals->mPinBufferPool = &mPinBuffers;
    globals->mDelaySlotTable = &mDelaySlots;
    globals->mDelayBlockPool = &mDelayBlocks;
    // A start from scratch frees every delay block below: fades of effects
    // bound before are forgotten with them.
    mEffectCrossfades = EffectCrossfadeTable {};
    globals->mEffectCrossfades = &mEffectCrossfades;
    globals->mVoiceCount = kKernelVoiceCount;
    if (mDelaySlots.HasMemory())
        mDelaySlots.Setup (globals);
    mDelayBlocks.Construct();

    globals->mEnableFlag = 1;
    globals->mBlockDurationMicros = 0;
    // A starting rate, so that the rate block is filled before anything is rendered; a later
    // SetSampleRate replaces it.
    SetSampleRate (44100.0);
    globals->mTempo = kKernelDefaultTempo;

    InitKernelBase();
    CacheProgramPointers (globals);
}

// A rate that is not finite or lies outside the kernel's limits is refused with false, and the
// earlier rate stays in force.
bool PluginSoftwareKernel::SetSampleRate (double inRate)
{
    KernelGlobals* const globals = GetGlobals();
    if (globals == nullptr || ! std::isfinite (inRate) || inRate < kKernelMinSampleRate
        || inRate > kKernelMaxSampleRate)
        return false;

    // Set here as well as in Init, so the set-up below finds the pool even when Init has not run
    // yet.
    globals->mPinBufferPool = &mPinBuffers;
    const float rate = static_cast<float> (inRate);
    // At 50000 Hz the set-up leaves another rate in the globals, so the comparison fails and a
    // block made for 50000 takes its place, with index 1 for the nearest known rate, 48000. The
    // comparison may be exact because both sides are meant to hold the very same float.
    SetKernelSampleRate (globals, rate);
    // The globals' set-up knows only the five rates; any other keeps its own
    // pitch instead of playing as 44100.
    if (globals->mRate.mSampleRate != rate)
        globals->mRate = MakeRateBlock (rate, NearestRateIndex (rate));
    return true;
}

uint32_t PluginSoftwareKernel::GetBlockCounter() const
{
    return GetGlobals() != nullptr ? GetGlobals()->mBlockCounter : 0;
}


// Always produces kKernelFrames frames, whatever frame count is passed, with the channels one
// after another in outChannels. The order of the steps carries meaning: messages come before
// scheduling so that they count in this block, and voices come after the program modules.
void PluginSoftwareKernel::RenderBlock (int /*inA*/, const float* /*inB*/, int inNumChannels, float* outChannels,
                                        int /*inFrames*/)
{
    if (inNumChannels > kKernelMaxOutputs)
        inNumChannels = kKernelMaxOutputs;
    KernelGlobals* const globals = GetGlobals();
    if (globals == nullptr || ! mPoolsCreated)
    {
        if (outChannels != nullptr && inNumChannels > 0)
            std::memset (outChannels, 0, sizeof (float) * static_cast<size_t> (inNumChannels) * kKernelFrames);
        return;
    }

    // Stays in force until this function returns, so it covers everything rendered below.
    const ScopedBlockDenormalMode denormalMode (globals);

    ++globals->mBlockCounter;
    mProxy.GetRenderWatch().NoteBlockRendered();
    // The fraction is dropped: a block of 64 frames at 48000 Hz would give 1333.
    globals->mBlockDurationMicros =
        static_cast<int32_t> (static_cast<float> (kKernelFrames) * globals->mRate.mMillisecondsPerSample * 1000.0f);

    // 2-4
    if (ReplayDeferredNotes())
        ++mActivity;
    // The host's messages go first, so when the event ring runs short of room it is the editor's
    // that wait for the next block.
    DrainRing (true);
    DrainRing (false);

    // 5-7: at rest, each walk would find what the last one found, nothing.
    const uint32_t activity = mActivity;
    // Read after the messages were drained, so a message of this block already counts as activity
    // and wakes the walks.
    const uint32_t wakes = mWalkWakes.load (std::memory_order_relaxed);
    const bool walksRest = mWalksMayRest && mWalksQuiet && activity == mQuietActivity && wakes == mQuietWakes
                           && GetEventRing().GetCommittedCount() == 0 && GetListedVoiceCount() == 0;
    if (! walksRest)
    {
        for (int t = 0; t < kKernelTrackCount; ++t)
            if (IsTrackActiveAndLoaded (t))
                ScheduleTrackEvents (t);
        // Runs after every track is scheduled and before any program is processed, so it sees the
        // whole block's scheduling.
        BeforeProgramsRender();
        for (int t = 0; t < kKernelTrackCount; ++t)
        {
            if (! IsTrackActiveAndLoaded (t))
                continue;
            float* buses[kBusBuffersPerTrack];
            for (int b = 0; b < kBusBuffersPerTrack; ++b)
                buses[b] = mBusBuffers[t * kBusBuffersPerTrack + b];
            ProcessProgramBlock (t, GetTrackWorkArea (t), buses);
        }
    }

    // 8-9. The mix may rest behind voices that have all fallen silent: they
    // render on (their envelopes run out as they would), and when none of
    // them added to a bus the settled mix would only pass silence on.
    bool rested = false;
    bool voicesRendered = false;
    if (mBusTracksWritten == 0)
    {
        if (GetListedVoiceCount() == 0)
            rested = RenderMixAtRest (inNumChannels, outChannels);
        else if (MixRestsBehindVoices())
        {
            // The buses are not cleared first: an empty written mask means they still hold
            // silence.
            RenderVoices (mBusBuffers);
            voicesRendered = true;
            rested = mBusTracksWritten == 0 && RenderMixAtRest (inNumChannels, outChannels);
        }
    }
    if (! rested)
    {
        // If the voices already rendered above, the buses hold this block's sound: clearing them
        // would lose it, and rendering again would advance the voices twice.
        if (! voicesRendered)
        {
            // Only the buses of tracks whose voices added to them last block hold sound.
            for (uint32_t written = mBusTracksWritten; written != 0; written &= written - 1)
                ClearTrackBuses (mBusBuffers[__builtin_ctz (written) * kBusBuffersPerTrack]);
            // Has to be reset between clearing and rendering, because RenderVoices sets the bits
            // of the tracks it adds to, and the next block clears by them.
            mBusTracksWritten = 0;
            RenderVoices (mBusBuffers);
        }
        ProcessInstrumentFilters();
        MixPrograms();
        if (outChannels != nullptr && inNumChannels > 0)
            WriteOutputs (inNumChannels, outChannels);
    }

    // 10-11
    bool loadStatesChanged[kKernelTrackCount] = {};
    AdvanceProgramStates (loadStatesChanged);
    for (const bool changed : loadStatesChanged)
        if (changed)
        {
            ++mActivity;
            break;
        }
    // Counted before the dispatch, which takes the events out: afterwards the block would look
    // idle.
    if (GetEventRing().GetCommittedCount() > 0)
        ++mActivity;
    if (DispatchKernelEvents() == -2)
        KernelPanic (kKernelPanicCode_DISPATCH, kKernelPanicSub_DISPATCH_REFUSED);

    // 12-15 (an event dispatched in a resting block wakes the tail)
    if (walksRest && mActivity == activity)
        ++mRestingWalkBlocks;
    else
    {
        RunSchedulerTail();
        // The walks may rest next time only if nothing moved in this whole block, the tail had no
        // step to make and a direct look finds no work waiting.
        mWalksQuiet = mWalksMayRest && mActivity == activity && ! mTailStepped && WalksFindNothing();
        mQuietActivity = mActivity;
        // Stores the count read at the start of the block, not a fresh one: a wake that arrived
        // meanwhile then differs next time and is not lost.
        mQuietWakes = wakes;
    }
    // Comes after the voices and the tail, so the figures show what this block left free. The
    // messages go last, so reports staged anywhere in the block leave with it.
    TakeAvailabilitySnapshot();
    AdvanceDelayMemory();
    FlushMessages();
}

// Tells whether the scheduling and program walks would have nothing to do next block. It leans to
// false, which costs only one more walk; a wrong true would leave notes unplayed.
bool PluginSoftwareKernel::WalksFindNothing()
{
    KernelGlobals* const globals = GetGlobals();
    if (mScheduler == nullptr || mVoiceArea == nullptr || GetListedVoiceCount() != 0
        || GetEventRing().GetCommittedCount() != 0)
        return false;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        Program* const program = mPrograms[t];
        if (! IsTrackActiveAndLoaded (t) || program == nullptr)
            continue;
        // The scheduler plays the globals' programs; the passes, ours.
        if (globals->mPrograms[t] != program)
            return false;
        // Any used or changed note event, a key trigger request, or a voice weight the scheduler
        // has not been given yet is work for the next walk.
        const NoteEventList& list = program->GetNoteEvents();
        if (list.GetUsedCount() != 0 || list.GetChangedCount() != 0 || list.mKeyTriggerRequest != kKeyTriggerRequest_NONE
            || mScheduler->GetTrackWeight (t) != GetVoiceWeight (t))
            return false;
        // Without program-level modules a program's pass only sets what it
        // set last block.
        if (program->IsRunning() && program->GetConnectionManager().GetProcessOrder().mProgramBlockCount > 0)
            return false;
    }
    return true;
}

void PluginSoftwareKernel::DrainRing (bool inFromHost)
{
    // A popped message cannot be put back, so one is taken only while the ring has room for the
    // largest event. The rest stay queued for a later block.
    while (GetEventRing().GetFreeCount() >= kMaxKernelEventWords)
    {
        const bool popped = inFromHost ? mProxy.PopFromHost (mDrained) : mProxy.PopFromGui (mDrained);
        if (! popped)
            return;
        ++mActivity;
        if (ParseRingMessage (mDrained) == kKernelParse_RING_FULL)
            return;
    }
}

int PluginSoftwareKernel::GetListedVoiceCount() const
{
    return mVoiceArea != nullptr ? mVoiceArea->mList.GetCount() : 0;
}

// Writes plain silence to inNumOutputs channels that lie one after another; nothing of the mix is
// read here.
void PluginSoftwareKernel::WriteOutputs (int inNumOutputs, float* outOutputs)
{
    std::memset (outOutputs, 0, sizeof (float) * static_cast<size_t> (inNumOutputs) * kKernelFrames);
}

void PluginSoftwareKernel::TakeAvailabilitySnapshot()
{
    KernelGlobals* const globals = GetGlobals();
    // Has to come first: it refreshes the counters that the copies below read.
    CollectKernelUsageCounters (globals);
    mAvailability.mAudioPinBuffers = globals->mUsage.mFreeAudioPinBuffers;
    mAvailability.mControlPinBuffers = globals->mUsage.mFreeControlPinBuffers;
    for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
        mAvailability.mModuleBlocks[pool] = globals->mUsage.mFreeModuleBlocks[pool];
    if (mScheduler != nullptr)
        mScheduler->TakeCollectedAvailability (globals);
}

void PluginSoftwareKernel::AdvanceDelayMemory()
{
    if (mDelaySlots.IsReady())
        mDelaySlots.RunTransfers();
}

// Hands out the next free place in the outgoing table for the caller to fill in place. The record
// counts as staged at once, and the pointer is good only until FlushMessages, which sends and
// moves records. Null means the message is too large or the table full, so callers have to test
// for it.
KernelMessage* PluginSoftwareKernel::StageMessage (unsigned inSize)
{
    if (inSize > sizeof (KernelMessage) || mStagedCount >= kMaxStagedMessages)
        return nullptr;
    KernelMessage* record = &mOutgoing[mStagedCount++];
    // The place may still hold a record sent earlier, so a field the caller leaves alone reads as
    // cleared.
    record->Clear();
    return record;
}

// With A, B, C and D staged and the ring refusing C, A and B are gone, C moves to place 0 and D to
// place 1, and two stay staged. They go out ahead of the next block's reports.
void PluginSoftwareKernel::FlushMessages()
{
    int kept = 0;
    bool refused = false;
    for (int i = 0; i < mStagedCount; ++i)
    {
        const KernelMessage& record = mOutgoing[i];
        // Once the ring has refused one, the later records wait behind it
        // untried: they keep their order and cost no push that must fail.
        if (! refused && mProxy.PushToGui (record))
            continue;
        // A record holding the ring's marker can never be sent: drop it rather
        // than let it block every later report.
        if (KernelMessageQueue::HoldsMarker (record.words))
            continue;
        refused = true;
        // kept never runs ahead of i, so this overwrites only places whose records were sent,
        // dropped or already moved.
        if (kept != i)
            mOutgoing[kept] = record;
        ++kept;
    }
    mStagedCount = kept;
}

// ---------------------------------------------------------------- programs

void PluginSoftwareKernel::InitPrograms()
{
    KernelGlobals* const globals = GetGlobals();
    if (globals == nullptr || mVoiceArea == nullptr)
        return;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        Program* const program = mPrograms[t];
        if (program == nullptr)
            continue;
        program->Init (t, mVoiceArea->mVoices, kKernelVoiceCount, globals, GetModuleArea(), kProgramKernelMode);
        program->SetTrackNoteRange();
        // The scheduler finds its programs through the globals, so this entry has to match
        // mPrograms: WalksFindNothing never lets the walks rest while a loaded track's differ.
        globals->mPrograms[t] = program;
    }
}

// The channel is cut to four bits, so 17 is taken as 1, and both ends of the note range belong to
// it: a program set to 36-51 takes note 51 but not 52.
bool PluginSoftwareKernel::ProgramTakesNote (int inTrack, int inChannel, int inNote)
{
    const Program* const program = GetProgram (inTrack);
    return program != nullptr && program->GetMidiChannel() == (inChannel & 0xF) && inNote >= program->GetLowestNote()
           && inNote <= program->GetHighestNote();
}

void PluginSoftwareKernel::PlayTrackNote (int inTrack, uint32_t inNoteWord)
{
    if (Program* const program = GetProgram (inTrack))
        program->HandleTrackNote (inNoteWord);
}

ConnectionManager* PluginSoftwareKernel::GetProgramConnections (int inTrack)
{
    Program* const program = GetProgram (inTrack);
    return program != nullptr ? &program->GetConnectionManager() : nullptr;
}

// A kernel that serves another list for the track than its program's edits
// that list alone.
Program* PluginSoftwareKernel::GetEditedProgram (int inTrack)
{
    Program* const program = GetProgram (inTrack);
    return program != nullptr && GetProgramConnections (inTrack) == &program->GetConnectionManager() ? program : nullptr;
}

// The program's own call reports success as 0, which is turned into true here. Without an edited
// program the base class does the work on the list that is served.
bool PluginSoftwareKernel::AddProgramConnection (int inTrack, int inIndex, const Connection& inEntry)
{
    Program* const program = GetEditedProgram (inTrack);
    if (program == nullptr)
        return KernelBase::AddProgramConnection (inTrack, inIndex, inEntry);
    return program->AddRuntimeConnection (inIndex, inEntry) == 0;
}

bool PluginSoftwareKernel::RemoveProgramConnection (int inTrack, int inIndex)
{
    Program* const program = GetEditedProgram (inTrack);
    if (program == nullptr)
        return KernelBase::RemoveProgramConnection (inTrack, inIndex);
    // The index is checked against the present number of connections, so a stale one is refused
    // and not passed on.
    if (inIndex < 0 || inIndex >= program->GetConnectionManager().GetConnectionCount())
        return false;
    return program->RemoveRuntimeConnection (inIndex) == 0;
}

void PluginSoftwareKernel::ReceiveProgramConnectionWords (int inTrack, const uint32_t* inWords, int inCount,
                                                          bool inFirst, bool inLast)
{
    if (Program* const program = GetProgram (inTrack))
        program->ReceiveConnectionWords (inWords, inCount, inFirst, inLast);
}

void PluginSoftwareKernel::SendProgramPolyPressure (int inTrack, int inNote, float inValue)
{
    if (Program* const program = GetProgram (inTrack))
        program->SetPolyPressure (inNote, inValue);
}

void PluginSoftwareKernel::SendProgramController (int inTrack, int inController, int inValue)
{
    Program* const program = GetProgram (inTrack);
    if (program == nullptr)
        return;
    // MIDI sends a fine controller value under the coarse number plus 32, so 33 belongs to 1 and
    // 36 to 4. Other controllers are ignored.
    switch (inController)
    {
        case 1: program->SetModWheelMsb (inValue); break;
        case 33: program->SetModWheelLsb (inValue); break;
        case 4: program->SetController4Msb (inValue); break;
        case 36: program->SetController4Lsb (inValue); break;
        default: break;
    }
}

void PluginSoftwareKernel::SendProgramChannelPressure (int inTrack, float inValue)
{
    if (Program* const program = GetProgram (inTrack))
        program->SetChannelPressure (inValue);
}

void PluginSoftwareKernel::SendProgramPitchBend (int inTrack, float inValue)
{
    if (Program* const program = GetProgram (inTrack))
        program->SetPitchBend (inValue);
}

void PluginSoftwareKernel::StartProgramVoices (int inTrack, int inNote, int inVelocity, uint32_t inPayload,
                                               bool inPending)
{
    if (Program* const program = GetProgram (inTrack))
        program->NoteOnVoices (inNote, inVelocity, inPayload, inPending);
}

void PluginSoftwareKernel::RestartProgramVoice (int inTrack, int inArgument, uint32_t inPayload)
{
    if (Program* const program = GetProgram (inTrack))
        program->NoteOffVoices (inArgument, inPayload);
}

void PluginSoftwareKernel::SetProgramKeyTrigger (int inTrack, int inOn, int inArgument)
{
    if (Program* const program = GetProgram (inTrack))
        program->SetKeyTrigger (inOn, inArgument);
}

void PluginSoftwareKernel::ResetProgramNotes (int inTrack)
{
    Program* const program = GetProgram (inTrack);
    if (program == nullptr)
        return;
    // The scheduler lets go of the track's protected voices before the note list is started anew.
    if (mScheduler != nullptr)
        mScheduler->ReleaseProtectedVoices (inTrack);
    program->GetNoteEvents().Init (inTrack);
    program->SetTrackNoteRange();
}

// Borrows the track's work area as the array of buffer pointers that Start needs, the same memory
// ProcessProgramBlock uses, so the two must not overlap in time. outUsed may be null and is
// written only when the start succeeded.
bool PluginSoftwareKernel::BindProgram (int inTrack, uint8_t* ioWorkArea, KernelUsageSnapshot* outUsed)
{
    Program* const program = GetProgram (inTrack);
    if (program == nullptr || ioWorkArea == nullptr)
        return false;
    static_assert (kTrackWorkAreaBytes >= static_cast<int> (sizeof (PinBuffer*)) * kMaxConnections,
                   "a track's work area holds one buffer pointer per connection");
    PoolUnitCounts counts;
    if (program->Start (nullptr, reinterpret_cast<PinBuffer**> (ioWorkArea), &counts) != 0)
        return false;
    if (outUsed != nullptr)
    {
        outUsed->mAudioPinBuffers = counts.mAudioBuffers;
        outUsed->mControlPinBuffers = counts.mControlBuffers;
        for (int pool = 0; pool < kKernelModuleInstancePoolCount; ++pool)
            outUsed->mModuleBlocks[pool] = counts.mPoolBlocks[pool];
    }
    return true;
}

void PluginSoftwareKernel::StopProgram (int inTrack)
{
    if (Program* const program = GetProgram (inTrack))
        program->Stop (0, 0);
}

bool PluginSoftwareKernel::IsProgramStopped (int inTrack)
{
    const Program* const program = GetProgram (inTrack);
    // A track without a program counts as stopped, so whoever waits for the stop is not held up by
    // it.
    return program == nullptr || program->IsStopped();
}

void PluginSoftwareKernel::ReleaseTrackVoices (int inTrack)
{
    if (Program* const program = GetProgram (inTrack))
        program->ReleaseVoices();
}

void PluginSoftwareKernel::StopTrackVoices (int inTrack)
{
    if (Program* const program = GetProgram (inTrack))
        program->StopVoices();
}

int PluginSoftwareKernel::CountSoundingVoices (int inTrack)
{
    const Program* const program = GetProgram (inTrack);
    return program != nullptr ? program->CountSoundingVoices() : 0;
}

// Without inMarkVoiceList the voice is freed whatever its state, and its list entry is left to the
// caller. With it, a voice being set up or already free is left alone, and the entry gets a new
// kind.
void PluginSoftwareKernel::ReleaseVoice (int inVoice, bool inMarkVoiceList)
{
    if (inVoice < 0 || inVoice >= kKernelVoiceCount || mVoiceArea == nullptr)
        return;
    Voice& voice = mVoiceArea->mVoices[inVoice];
    if (! inMarkVoiceList)
    {
        VoiceFree (&voice, true);
        return;
    }
    // Read before the voice is freed, since the entry's kind below depends on the state it had
    // until then.
    const int state = GetVoiceState (&voice);
    if (state == kVoiceState_SETUP || state == kVoiceState_FREE)
        return;
    VoiceFree (&voice, true);
    if (VoiceListEntry* const entry = mVoiceArea->mList.GetEntry (inVoice))
        entry->mKind = static_cast<uint8_t> (state == kVoiceState_READY ? kVoiceEntryKind_PLAYING
                                                                        : kVoiceEntryKind_ENDED);
}

ModuleRecordSpan PluginSoftwareKernel::GetProgramModuleRecord (int inTrack, int inBlock)
{
    Program* const program = GetProgram (inTrack);
    if (program == nullptr)
        return {};
    // A record no post reached (the posts prepare theirs) is prepared where
    // it is first looked up, so that it reads its defaults.
    if (! program->IsRecordPrepared (inBlock))
        program->PrepareRecordInPlace (inBlock);
    // The span points into the program's own storage and is no copy. A size of 0 goes with null
    // bytes.
    ModuleRecordSpan span;
    span.mBytes = program->GetModuleRecord (inBlock);
    span.mSize = span.mBytes != nullptr ? GetModuleBlockRecordSize (inBlock) : 0;
    return span;
}

ModuleInstance* PluginSoftwareKernel::GetProgramModuleInstance (int inTrack, int inBlock)
{
    Program* const program = GetProgram (inTrack);
    return program != nullptr ? program->GetModuleInstance (inBlock) : nullptr;
}

void PluginSoftwareKernel::ScheduleTrackEvents (int inTrack)
{
    if (GetProgram (inTrack) == nullptr || mScheduler == nullptr)
        return;
    // The weight goes in first so that this very walk schedules with the present value.
    mScheduler->SetTrackWeight (inTrack, GetVoiceWeight (inTrack));
    mScheduler->ScheduleTrackEvents (inTrack);
}

// Runs the program-level modules only. The buses are not touched here; the voices add to them
// later in the block.
void PluginSoftwareKernel::ProcessProgramBlock (int inTrack, uint8_t* ioWorkArea, float* const* /*inBuses*/)
{
    Program* const program = GetProgram (inTrack);
    if (program != nullptr && program->IsRunning())
        program->ProcessModules (0, reinterpret_cast<PinBuffer**> (ioWorkArea));
}

// Works in three passes: it collects the sounding voices of running programs, renders them in
// rounds, then adds them to the buses. The arrays below are parallel, so one index means the same
// voice in each.
void PluginSoftwareKernel::RenderVoices (float (*ioBuses)[kKernelFrames])
{
    if (mVoiceArea == nullptr)
        return;
    VoiceList& list = mVoiceArea->mList;
    // The voices render side by side: each runs to its next shifter whose
    // chains must run, the waiting chains then run together, and so on; the
    // amplifiers add to the buses in the list's order at the end.
    Voice* voices[kKernelVoiceCount];
    VoiceOutputPairs pairs[kKernelVoiceCount];
    int tracks[kKernelVoiceCount];
    int indices[kKernelVoiceCount];
    bool fastReleases[kKernelVoiceCount];
    int count = 0;
    // The list has at most 16 entries; the count bounds the walk even if a
    // link were damaged.
    int walked = 0;
    for (int i = list.GetHead(); i != kVoiceListNone && walked < kKernelVoiceCount; i = list.GetNext (i), ++walked)
    {
        if (i < 0 || i >= kKernelVoiceCount)
            break;
        Voice& voice = mVoiceArea->mVoices[i];
        const int state = GetVoiceState (&voice);
        if (! IsSoundingVoiceState (state) || voice.mProgram == nullptr || ! voice.mProgram->IsRunning())
            continue;
        const int track = voice.mProgram->GetProgramIndex();
        if (track < 0 || track >= kKernelTrackCount)
            continue;
        float (*const buses)[kKernelFrames] = ioBuses + track * kBusBuffersPerTrack;
        // Pairs every other bus: track 2 starts at bus 8, so its first pair is buses 8 and 10 and
        // its second 9 and 11.
        pairs[count] = { { buses[0], buses[2] }, { buses[1], buses[3] } };
        voices[count] = &voice;
        tracks[count] = track;
        indices[count] = i;
        // Noted before the rendering, which may move the voice on to another state.
        fastReleases[count] = state == kVoiceState_FAST_RELEASE;
        VoiceRenderBegin (&voice, &pairs[count]);
        ++count;
    }
    Voice* waiting[kKernelVoiceCount];
    // A voice with two shifters to wait for and one with a single shifter wait together in round
    // 0; round 1 has only the first, and round 2 finds none and ends. The limit keeps the loop
    // finite even if a voice went on reporting that it waits.
    for (int round = 0; round <= kVoiceModuleSlotCount; ++round)
    {
        int waitingCount = 0;
        for (int v = 0; v < count; ++v)
            if (VoiceRenderPasses (voices[v]))
                waiting[waitingCount++] = voices[v];
        if (waitingCount == 0)
            break;
        VoiceRunWaitingShifters (waiting, waitingCount);
    }
    for (int v = 0; v < count; ++v)
    {
        Voice& voice = *voices[v];
        VoiceRenderEnd (&voice, &pairs[v]);
        // A voice fallen silent leaves its track's buses as they were.
        if (voice.mAddedToMix != 0)
            mBusTracksWritten |= 1u << tracks[v];
        if (! fastReleases[v])
            continue;
        // The note that waited for this voice to fade starts on it now.
        const uint32_t event[2] = {
            MakeKernelEventHeader (kTrackEvent_LEGATO, tracks[v] << 4 | kSchedulerKernelIndex,
                                   GetVoicePendingNote (&voice), GetVoicePendingVelocity (&voice)),
            AddVoiceToSet (SetVoiceSetMarker (0, kSchedulerKernelIndex), indices[v])
        };
        // RenderBlock dispatches the ring after the voices, so the waiting note is handled in this
        // same block. The voice set names this one voice, so the note lands on the voice that just
        // faded.
        QueueKernelEvent (event, 2);
    }
}

void PluginSoftwareKernel::RunSchedulerTail()
{
    if (mScheduler == nullptr)
        return;
    uint32_t activeLoaded = 0;
    for (int t = 0; t < kKernelTrackCount; ++t)
        if (IsTrackActiveAndLoaded (t))
            activeLoaded |= 1u << t;
    // The mask has a bit per track, so tracks 0 and 3 give 9. The result tells RenderBlock whether
    // a pass still had something to do, which keeps the walks awake for another block.
    mTailStepped = mScheduler->RunVoicePasses (activeLoaded);
}

} // namespace CORVANE_ZELKO_NUVO

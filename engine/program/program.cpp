/*
 * Turns semitone offsets into frequency ratios and approximates tanh, both by interpolating in
 * small tables, and runs a program's two insert effects. The base program's start binds the slots
 * and its stop resets them; in between, each block passes through them in series, the first slot's
 * buffers feeding the second, whose buffers are the output. A note-on clears an idle flag, and
 * while that flag is set the output is zeroed instead. Sample record defaults take two routes: a
 * reset writes the prepared records at once, and the others are filled when their part is
 * prepared, with the owner that reset stored.
 */
#include "engine/program/program.h"

#include "engine/program/module_glue.h"
#include "core/kernel_globals.h"

#include <array>
#include <algorithm>
#include <cstring>

namespace CORVANE_ZELKO_NUVO
{

// ---------------------------------------------------------------------------
// Numeric helpers

namespace
{

// The table's semitone step as the engine has always stored it (six
// digits), so that +12 gives 1.999998 and +192 gives 65534.88.
constexpr double kSemitoneStep = 1.059463;

// Works outwards from entry 120, which is exactly 1.0, multiplying upwards and dividing downwards.
// The running product stays in double and is rounded only when stored, so float rounding does not
// build up over the 192 upward steps. Entry 121 is 1.059463 and entry 119 about 0.94387.
constexpr std::array<float, kSemitoneTableSize> MakeSemitoneTable()
{
    std::array<float, kSemitoneTableSize> table{};
    double up = 1.0;
    for (int i = kSemitoneTableZero; i < kSemitoneTableSize; ++i)
    {
        table[i] = static_cast<float>(up);
        up *= kSemitoneStep;
    }
    double down = 1.0;
    for (int i = kSemitoneTableZero - 1; i >= 0; --i)
    {
        down /= kSemitoneStep;
        table[i] = static_cast<float>(down);
    }
    return table;
}

constexpr float kSemitoneMin = -static_cast<float>(kSemitoneTableZero);
constexpr float kSemitoneMax = static_cast<float>(kSemitoneTableSize - 1 - kSemitoneTableZero);
// Just under 49, so that truncation gives index 48 at most and the interpolation reads entries 48
// and 49. With 49 or more it would blend in the closing 0 of the table and the curve would fall
// back.
constexpr float kFastTanhReach = 48.99999f;

} // namespace

constexpr std::array<float, kSemitoneTableSize> kSemitoneRatioTable = MakeSemitoneTable();

constexpr std::array<float, kFastTanhTableSize> kFastTanhTable = {
    0.0f,       0.09966799f, 0.1973753f, 0.2913126f, 0.379949f,  0.4621172f, 0.5370496f, 0.6043678f, 0.6640368f,
    0.7162979f, 0.7615942f,  0.800499f,  0.8336546f, 0.8617232f, 0.8853516f, 0.9051483f, 0.9216686f, 0.9354091f,
    0.946806f,  0.9562375f,  0.9640276f, 0.9704519f, 0.9757431f, 0.9800964f, 0.9836749f, 0.9866143f, 0.9890274f,
    0.9910075f, 0.9926315f,  0.9939632f, 0.9950548f, 0.9959494f, 0.9966824f, 0.997283f,  0.9977749f, 0.9981779f,
    0.9985079f, 0.9987782f,  0.9989996f, 0.9991809f, 0.9993293f, 0.9994508f, 0.9995504f, 0.9996319f, 0.9996986f,
    0.9997532f, 0.9997979f,  0.9998346f, 0.9998646f, 0.9998891f, 0.0f};

float SemitonesToRatio(float inSemitones)
{
    if (inSemitones > kSemitoneMax)
        return kSemitoneRatioTable[kSemitoneTableSize - 1];
    // Written as a negated comparison because NaN fails every ordering test: it ends here instead
    // of reaching the integer cast below.
    if (!(inSemitones >= kSemitoneMin))
        return kSemitoneRatioTable[0];
    // Shifts the range to start at zero, so truncation is a floor. For 0.5 semitones u is 120.5, i
    // is 120 and f is 0.5, which gives the mean of 1.0 and 1.059463, about 1.02973.
    const float u = inSemitones - kSemitoneMin;
    const int i = static_cast<int>(u);
    // +192 itself lands on the last entry; never read past it.
    if (i >= kSemitoneTableSize - 1)
        return kSemitoneRatioTable[kSemitoneTableSize - 1];
    const float f = u - static_cast<float>(i);
    return (1.0f - f) * kSemitoneRatioTable[i] + f * kSemitoneRatioTable[i + 1];
}

// Looks up the magnitude and puts the sign back at the end, as tanh is odd. For -0.25, a is 2.5,
// so entries 2 and 3 are averaged to about 0.24434 and the result is -0.24434.
float FastTanh(float inValue)
{
    float a = inValue * 10.0f;
    if (a < 0.0f)
        a = -a;
    // Catches large values, infinities and NaN together; the self-comparison inside then separates
    // NaN, the one value that differs from itself.
    if (!(a < kFastTanhReach))
    {
        if (a != a)
            return 0.0f;
        a = kFastTanhReach;
    }
    const int i = static_cast<int>(a);
    const float f = a - static_cast<float>(i);
    const float t = (1.0f - f) * kFastTanhTable[i] + f * kFastTanhTable[i + 1];
    return inValue < 0.0f ? -t : t;
}

// ---------------------------------------------------------------------------
// Program

namespace
{

constexpr float kUnitGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};

void PutBytes(uint8_t* ioRecord, size_t inOffset, int inValue, size_t inCount)
{
    std::memset(ioRecord + inOffset, inValue, inCount);
}

void PutFloat(uint8_t* ioRecord, size_t inOffset, float inValue)
{
    std::memcpy(ioRecord + inOffset, &inValue, sizeof(float));
}

// Byte offset of a record's first field after its header. The offsets in the reset code below
// count from here.
constexpr size_t kBody = kFirstModuleFieldId * sizeof(uint32_t);
// These counts are differences between first blocks, so they hold only while samples, zones, zone
// groups and the instrument record follow each other in the block map.
constexpr int kSampleRecordCount = kFirstSampleZoneBlock - kFirstSampleBlock;
constexpr int kSampleZoneRecordCount = kFirstSampleZoneGroupBlock - kFirstSampleZoneBlock;
constexpr int kSampleZoneGroupRecordCount = kSampleInstrumentBlock - kFirstSampleZoneGroupBlock;

} // namespace

VekProgram::VekProgram(KernelGlobals* inGlobals) : Program(inGlobals), mGlobals(inGlobals)
{
    std::memset(static_cast<void*>(mSlots), 0, sizeof(mSlots));
    for (InsertSlotStorage& slot : mSlots)
    {
        InitModulePins(&slot.mInstance, kModuleTypeId_EFFECT);
        slot.mInstance.mGlobals = inGlobals;
        // Clearing the storage left 0 here, so the -1 has to be written afterwards.
        slot.mState.mCarriedType = -1;
    }
    for (PinBuffer& buffer : mBuffers)
        buffer = InitSilentPinBuffer();
}

VekProgram::~VekProgram() = default;

void VekProgram::SetProgramIndex(int32_t inIndex)
{
    mProgramIndex = inIndex >= 0 && inIndex < kKernelProgramCount ? inIndex : 0;
}

// Looks in the image set by SetProgramImage, which need not be the one the base built for itself.
uint8_t* VekProgram::GetModuleRecord(int32_t inBlock) const
{
    return mImage != nullptr ? GetProgramImageRecord(*mImage, inBlock) : nullptr;
}

// Called from the base's Start, which measures what this takes from the pools. Slot 0 gets buffers
// 0 and 1, slot 1 gets buffers 2 and 3. Without a record a slot keeps its pins but is not bound.
int32_t VekProgram::BindInsertSlots()
{
    for (int i = 0; i < kInsertSlotCount; ++i)
    {
        ModuleInstance* const slot = &mSlots[i].mInstance;
        InitModulePins(slot, kModuleTypeId_EFFECT);
        // The slot's own buffers rather than the shared silent one: a carried
        // bind that touches its pins must never write into a shared buffer.
        SetModulePin(slot, 0, &mBuffers[2 * i]);
        SetModulePin(slot, 1, &mBuffers[2 * i + 1]);
        slot->mFlags &= ~kModuleKeepStateFlag;
        void* const record = GetModuleRecord(kFirstInsertSlotBlock + i);
        if (record != nullptr)
            BindModuleByType(slot, kModuleTypeId_EFFECT, record, 0, mGlobals);
    }
    return 0;
}

int32_t VekProgram::Reset()
{
    for (InsertSlotStorage& slot : mSlots)
        ResetModuleByType(&slot.mInstance);
    for (PinBuffer& buffer : mBuffers)
        buffer = kSilentPinBuffer;
    return 0;
}

PinBuffer* VekProgram::GetInsertBuffer(int32_t inIndex)
{
    return inIndex >= 0 && inIndex < kProgramInsertBufferCount ? &mBuffers[inIndex] : nullptr;
}

PinBuffer* VekProgram::GetOutputBuffer(int32_t inChannel)
{
    return inChannel == 0 || inChannel == 1 ? &mBuffers[2 + inChannel] : nullptr;
}

const float* VekProgram::GetOutputValues(int32_t inChannel) const
{
    return inChannel == 0 || inChannel == 1 ? mBuffers[2 + inChannel].mValues : nullptr;
}

// Only a note-on has an effect: a note-off leaves the flag as it is, and MarkIdle is what sets it
// again.
int32_t VekProgram::Wake(int32_t inNote, int32_t inVelocity, int32_t inOn)
{
    if (inOn != 0)
        mIdle = 0;
    return 0;
}

void VekProgram::ProcessInserts(int32_t inPass, int32_t inUnused, const StereoBlock* inInput)
{
    if (inPass != 1)
        return;
    if (mIdle != 0)
    {
        // Clearing the second slot's pair is enough, since that pair is the output; the first
        // slot's buffers keep their old values.
        std::memset(mBuffers[2].mValues, 0, sizeof(mBuffers[2].mValues));
        std::memset(mBuffers[3].mValues, 0, sizeof(mBuffers[3].mValues));
        return;
    }

    // A local copy, because the loop redirects it to each slot's output. A null input becomes a
    // pair of null channels.
    StereoBlock input = inInput != nullptr ? *inInput : StereoBlock{nullptr, nullptr};
    for (int i = 0; i < kInsertSlotCount; ++i)
    {
        ModuleInstance* const slot = &mSlots[i].mInstance;
        PinBuffer* const left = &mBuffers[2 * i];
        PinBuffer* const right = &mBuffers[2 * i + 1];
        SetModulePin(slot, 0, left);
        SetModulePin(slot, 1, right);
        // A carried instance has pins of its own, so it must be pointed at the same two buffers
        // before the slot is processed.
        if (ModuleInstance* const carried = mSlots[i].mState.mCarried)
        {
            SetCarriedEffectPins(carried, left, right);
        }
        Effect_ProcessBlock(slot, &input, kUnitGains, 0);
        input = StereoBlock{left->mValues, right->mValues};
    }
}

// The insert slots are asked first, so blocks 49 and 50 resolve to this object's storage and not
// to the base's instance table.
ModuleInstance* VekProgram::GetModuleInstance(int32_t inBlock)
{
    ModuleInstance* const slot = GetInsertSlot(inBlock);
    return slot != nullptr ? slot : Program::GetModuleInstance(inBlock);
}

void VekProgram::WriteSampleRecordDefaults(int32_t inFirstBlock, int32_t inLastBlock, int32_t inOwner, bool inPartedOnly)
{
    // The range is cut to the sample blocks because PreparePart hands over whatever blocks begin
    // in a part.
    const int first = std::max<int>(inFirstBlock, kFirstSampleBlock);
    const int last = std::min<int>(inLastBlock, kFirstSampleBlock + kSampleRecordCount - 1);
    for (int block = first; block <= last; ++block)
    {
        // A part not prepared reads as this reset leaves it once it is.
        if (inPartedOnly && ! IsRecordPrepared(block))
            continue;
        uint8_t* const record = GetModuleRecord(block);
        if (record == nullptr || InitModuleInstance(record, inOwner, block, mGlobals) < 0)
            continue;
        PutBytes(record, kBody, 0, 4);
        PutFloat(record, kBody + 4, 60.0f);
        record[kBody + 8] = 1;
        record[kBody + 9] = 1;
        record[kBody + 10] = 0;
        PutBytes(record, kBody + 16, 0, 20); // bytes 16-35
        PutFloat(record, kBody + 36, 100.0f);
        PutFloat(record, kBody + 40, 1.0f);
    }
}

// The hook PreparePart calls for a part's records. An owner of -1 means no reset has happened yet,
// and the records are left alone. It passes false for the prepared-only filter, as the part is
// marked prepared only after this returns.
void VekProgram::WriteRecordDefaults(int32_t inFirstBlock, int32_t inLastBlock)
{
    const int32_t owner = mResetOwner.load(std::memory_order_acquire);
    if (owner >= 0 && mImage == &GetImage())
        WriteSampleRecordDefaults(inFirstBlock, inLastBlock, owner, false);
}

void VekProgram::ResetSampleRecords()
{
    if (mImage == nullptr)
        return;
    // The index is at least 0, so the owner is at least 1 and cannot be mistaken for the -1 that
    // means no reset.
    const int32_t owner = mProgramIndex + 1;
    // On the program's own image the parts not prepared yet get these
    // defaults when they are.
    const bool parted = mImage == &GetImage();
    // Stored before the sample records are walked, so that a part prepared later finds the owner
    // and fills its own records.
    if (parted)
        mResetOwner.store(owner, std::memory_order_release);

    if (uint8_t* const record = GetModuleRecord(kSampleInstrumentBlock))
    {
        InitModuleInstance(record, owner, kSampleInstrumentBlock, mGlobals);
        PutBytes(record, kBody, 0xFF, 16); // eight -1 entries
    }
    WriteSampleRecordDefaults(kFirstSampleBlock, kFirstSampleBlock + kSampleRecordCount - 1, owner, parted);
    for (int i = 0; i < kSampleZoneRecordCount; ++i)
    {
        uint8_t* const record = GetModuleRecord(kFirstSampleZoneBlock + i);
        if (record == nullptr || InitModuleInstance(record, owner, kFirstSampleZoneBlock + i, mGlobals) < 0)
            continue;
        // The first four bytes are two full 0-127 ranges, the zone's keys and velocities.
        const uint8_t ranges[8] = {0, 127, 0, 127, 0, 6, 6, 6};
        std::memcpy(record + kBody, ranges, sizeof(ranges));
        PutBytes(record, kBody + 8, 0xFF, 35);  // bytes 8-42
        // Each layer takes two bytes: 36 of them fill bytes 44 to 115. Byte 43 is not written
        // here.
        PutBytes(record, kBody + 44, 0xFF, 72); // 36 empty layers
    }
    for (int i = 0; i < kSampleZoneGroupRecordCount; ++i)
    {
        uint8_t* const record = GetModuleRecord(kFirstSampleZoneGroupBlock + i);
        if (record == nullptr || InitModuleInstance(record, owner, kFirstSampleZoneGroupBlock + i, mGlobals) < 0)
            continue;
        PutBytes(record, kBody, 0, 40);
        PutBytes(record, kBody + 40, 0xFF, 128); // 64 empty zone entries
    }
}

} // namespace CORVANE_ZELKO_NUVO

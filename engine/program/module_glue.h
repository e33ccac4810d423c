#pragma once

// The helpers every module kernel shares: the common first step of a bind
// and the idle pins (BindModuleCommon and InitModulePins, kept beside the
// instance layout in core/module_instance.h), the control-rate input sum
// of a module's connections, gate edge detection, pin attachment, and the
// block process of the insert slot Effect (type 49), which runs the carried
// effect and crossfades its wet result with the dry input.
//
// Thread contract: audio thread (or any thread that owns the instances and
// buffers it is given). Nothing here allocates, locks or logs. The shared
// zero buffers (kSilentPinBuffer, kNullPinBuffer) are never written.

#include "engine/program/connection.h"
#include "engine/program/program_records.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;

// A pin buffer a module may write: not null and not a shared zero buffer.
inline bool IsWritablePin(const PinBuffer* inPin)
{
    return inPin != nullptr && !IsSharedZeroPinBuffer(inPin);
}

// Connection counts per input, negatives as 0, cut so that all of them
// together never walk past the connection list. Null counts give zeros.
inline void BoundPinCounts(const int32_t* inCounts, int inPins, int32_t* outCounts)
{
    // The usual list: every count and their sum within bounds, taken as it is
    // (a negative count reads as a huge unsigned one and goes the long way).
    if (inCounts != nullptr)
    {
        uint32_t sum = 0;
        bool each = true;
        for (int pin = 0; pin < inPins; ++pin)
        {
            const uint32_t count = static_cast<uint32_t>(inCounts[pin]);
            each = each & (count <= static_cast<uint32_t>(kMaxConnections));
            sum += count;
        }
        if (each && sum <= static_cast<uint32_t>(kMaxConnections))
        {
            for (int pin = 0; pin < inPins; ++pin)
                outCounts[pin] = inCounts[pin];
            return;
        }
    }
    int32_t total = 0;
    for (int pin = 0; pin < inPins; ++pin)
    {
        int32_t count = inCounts != nullptr && inCounts[pin] > 0 ? inCounts[pin] : 0;
        if (count > kMaxConnections - total)
            count = kMaxConnections - total;
        outCounts[pin] = count;
        total += count;
    }
}

// A null trigger input handed to the gate detection.
constexpr int32_t kKernelPanicCode_GATE = 22;
constexpr int32_t kKernelPanicSub_GATE_NULL_INPUT = 14;

constexpr int kPinFrameValues = 4;
constexpr int kPinFrameGroupFrames = kKernelBlockFrames / kPinFrameValues;

// The control-rate value of an input pin: one value per 8-frame group.
struct PinFrame
{
    float mValues[kPinFrameValues];
};

// Sums the connections of each input pin into its frame. The connections and
// their source buffers are walked together: pin j takes the next
// inPinCounts[j] entries. Frames of all inPinCount pins are cleared first, so
// an unconnected pin reads 0. Polarity 0 adds source + level, 1 the bare
// source, 2 the inverted source (1 - value - level); the amount is the
// connection's signed amount as a fraction. A pressure connection (program
// input block, pin 1) into a voice module also adds the voice's per-voice
// value. Returns the number of connections consumed (0 for null counts).
// Negative counts read as 0, at most kMaxConnections entries are walked, and
// a null source buffer is skipped.
// A control source's frame is its four values as stored (newest first); an
// audio source's frame is the mean of each group, in group order.
int32_t GatherModuleInputs(const ModuleInstance* inInstance, const Connection* inConnections,
                           PinBuffer* const* inSources, const int32_t* inPinCounts, int32_t inPinCount,
                           PinFrame* outFrames);

// The same sums with every frame in group order (value g = group g, 0 the
// oldest) whatever its sources' kinds: for readers that follow the four
// groups through the block in time.
int32_t GatherModuleInputsByGroup(const ModuleInstance* inInstance, const Connection* inConnections,
                                  PinBuffer* const* inSources, const int32_t* inPinCounts, int32_t inPinCount,
                                  PinFrame* outFrames);

enum GateChange
{
    kGateChange_NONE = 0,
    kGateChange_OPENED = 1,
    kGateChange_CLOSED = 2
};

// An input is high when its first value is above 0. Opened when "some input
// high" or "all inputs high" rose since the last call, else closed when one
// of them fell; the two states live in bits 24 and 25 of the packed word. A
// null input is KernelPanic(22, 14): no change is reported and the stored
// states stay as they were.
int32_t DetectGateChangeGeneral(ModuleInstance* ioInstance, const PinBuffer* const* inTriggers, int32_t inCount);

// DetectGateChangeGeneral, answered in place for the usual call: one input
// standing where the stored states say (with one input "some" and "all"
// are the same), so nothing changes and nothing is stored.
inline int32_t DetectGateChange(ModuleInstance* ioInstance, const PinBuffer* const* inTriggers, int32_t inCount)
{
    if (ioInstance != nullptr && inCount == 1 && inTriggers != nullptr && inTriggers[0] != nullptr)
    {
        const uint32_t both = kModuleGateAnyBit | kModuleGateAllBit;
        const uint32_t stands = inTriggers[0]->mValues[0] > 0.0f ? both : 0u;
        if ((ioInstance->mPackedWord & both) == stands)
            return kGateChange_NONE;
    }
    return DetectGateChangeGeneral(ioInstance, inTriggers, inCount);
}

// Stores the buffer in pin slot inPin of the instance's pin array. 0, or -1
// (nothing stored) for a null instance, a type without pins, or a slot
// outside the type's output pins.
int32_t SetModulePin(ModuleInstance* ioInstance, int32_t inPin, PinBuffer* inBuffer);
// Points an effect a slot carries at the slot's two output pins. Every
// carried effect writes a stereo pair, also a type whose registry entry names
// one output (the plate reverb), so both entries are set whatever the count.
void SetCarriedEffectPins(ModuleInstance* ioCarried, PinBuffer* inLeft, PinBuffer* inRight);

// One 32-frame stereo block of an insert slot. Bypassed, empty, or carrying
// a type without a block kernel (or one that wrote nothing): output pins 0
// and 1 get the input unchanged. Otherwise the carried effect writes its wet
// result into the pins, the wet amount (record word 7, 0..1) is smoothed by
// 0.002 per block (it starts at its target on the first block after a
// bind), and out = in (1 - s^2) + wet (2s - s^2). A bypass switched on or
// off while the slot runs crosses between that mix and the dry input over
// one block. A null input channel reads silence; null or shared output pins
// are left alone.
void Effect_ProcessBlock(ModuleInstance* ioInstance, const StereoBlock* inInput, const float* inInputGains,
                         int32_t inExtra);

// True when this block of the slot, at unit input gains, would give its
// input unchanged: empty, a carried type without a block kernel, bypassed
// (its fade done), or the pass-through effect at no or full wet with its
// glide settled and a finite input. The slot's state then takes the block's step,
// so a caller that skips the block process on true passes the input on and
// later blocks sound as if it had run. Both channels must be given; a caller
// that knows them finite (silence) says so and saves the check.
bool Effect_PassesInput(ModuleInstance* ioInstance, const StereoBlock& inInput, bool inInputKnownFinite = false);

// outSum = inFirst + inSecond over one block, frame by frame. Returns true
// only when every sum is finite, which a caller can hand on as the input
// known finite; a false answer may also come from sums too large to add up
// (near the float limit), where the caller just takes the checked path.
bool SumBlocksKnownFinite(const float* inFirst, const float* inSecond, float* outSum);

} // namespace CORVANE_ZELKO_NUVO

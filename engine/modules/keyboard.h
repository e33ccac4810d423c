#pragma once

// The Keyboard (module type 2, one per voice at block 0) turns the voice's
// note into control signals: a gate, four key-tracking values over four key
// ranges, the velocity and four range gates. The voice code pushes the note,
// the velocity and the gates in; once per block the module glides its note
// (by the program header's portamento) and writes the key tracking. The
// KeyTrigg (type 1, one per program) only binds here.
//
// Thread contract: reset, bind, process, the note and gate calls run on the
// audio thread (or on any thread owning the instance) and never allocate or
// lock. The setter may run on any thread and touches only the runtime record
// it is given; the loader runs on the message thread.

#include "core/module_type_registry.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "engine/modules/setter_result.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO
{

struct Connection;
struct PinBuffer;

// Runtime fields (32-bit words) of the Keyboard's record.
enum KeyboardField
{
    kKeyboardField_GLIDE_TIME = 6,        // ms
    kKeyboardField_GLIDE_COEFFICIENT = 7, // one-pole coefficient 0..1
    kKeyboardField_TRIG_STATE = 8,        // fraction, stored only
    kKeyboardField_FIRST_RANGE = 9        // range k: 9 + 3k packed, 10 + 3k high slope, 11 + 3k low slope
};

constexpr int kKeyboardRangeCount = 4;
constexpr int kKeyboardRangeFieldStride = 3;

// Packed range word: byte 0 low note, byte 1 high note, byte 2 pivot note,
// bit 24 bend on, bit 25 curve mode.
constexpr BitFieldSpec kKeyboardRangeLow = MakeBitFieldSpec(8, 0);
constexpr BitFieldSpec kKeyboardRangeHigh = MakeBitFieldSpec(8, 8);
constexpr BitFieldSpec kKeyboardRangePivot = MakeBitFieldSpec(8, 16);
constexpr BitFieldSpec kKeyboardRangeBend = MakeBitFieldSpec(1, 24);
constexpr BitFieldSpec kKeyboardRangeCurve = MakeBitFieldSpec(1, 25);

inline int32_t GetKeyboardRangePackedField(int inRange)
{
    return kKeyboardField_FIRST_RANGE + kKeyboardRangeFieldStride * inRange;
}
inline int32_t GetKeyboardRangeHighSlopeField(int inRange)
{
    return GetKeyboardRangePackedField(inRange) + 1;
}
inline int32_t GetKeyboardRangeLowSlopeField(int inRange)
{
    return GetKeyboardRangePackedField(inRange) + 2;
}

enum KeyboardPin
{
    kKeyboardPin_TRIG = 0,
    kKeyboardPin_FIRST_KEY_FOLLOW = 1, // "KF 1" .. "KF 4"
    kKeyboardPin_VELOCITY = 5,
    kKeyboardPin_FIRST_RANGE_GATE = 6  // "Trig 1" .. "Trig 4"
};

constexpr int kKeyboardPinCount = 10;
// One unit of a key-tracking output is 48 semitones.
constexpr float kKeyFollowScale = 0.020833334f;
constexpr float kVelocityScale = 0.007874f;

// The Keyboard's state after its pin array.
struct KeyboardState
{
    float mTargetNote;
    float mCurrentNote;
    float mGlideElapsed;     // ms
    float mGlideAccumulator; // whole-semitone glide
    int32_t mVelocity;       // 0..127
};

// Null for a null instance or one of another type.
KeyboardState* GetKeyboardState(ModuleInstance* inInstance);

// Gates ("TRIG", "Trig 1" .. "Trig 4") back to 0.
void Keyboard_Reset(ModuleInstance* ioInstance);
// Common bind; a fresh instance starts at note 0.
int32_t Keyboard_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals);
// Glides, then writes the key tracking and the velocity to the outputs that
// have readers. Returns 0.
int32_t Keyboard_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                         const int32_t* inPinCounts);

// A new note: the glide restarts from the current note. Notes are limited to
// 0..127 and velocities to 0..127.
void Keyboard_NoteOn(ModuleInstance* ioInstance, int32_t inNote);
void Keyboard_NoteOnVelocity(ModuleInstance* ioInstance, int32_t inNote, int32_t inVelocity);

// Writes the gate value into "TRIG" and, on a Keyboard, into the gate of
// every range whose low note <= note <= high note.
void KeyTrigg_SetRangeGates(ModuleInstance* ioInstance, int32_t inNote, float inValue);

// Fields 6 and 7 from the glide parameter (x = 0..1).
void Keyboard_UpdateGlide(void* ioRecord, float inX);

VEK_DECLARE_MODULE_SETTER(Keyboard)
// Reads only the stored words below inSizeWords; fields without a stored
// word keep their value.
VEK_DECLARE_MODULE_LOADER(Keyboard)

// ---------------------------------------------------------------------------
// KeyTrigg (type 1)

constexpr int32_t kKeyTriggField_TRIG_STATE = 6;

// The instance's copy of its record's trig state, after its pin.
struct KeyTriggState
{
    int32_t mTrigState;
};

KeyTriggState* GetKeyTriggState(ModuleInstance* inInstance);

int32_t KeyTrigg_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                      KernelGlobals* inGlobals);

// ---------------------------------------------------------------------------
// ProgInputs (type 47, block 48): pitch bend, pressure, mod wheel and
// expression as the program's controller inputs set them.

// An input at rest, written as value - 0.5 beside the pin level: reads 0.
constexpr float kProgInputsRestValue = -0.5f;

// Common bind; a fresh instance also sets both per-voice value tables to
// rest. Always: the four outputs and the smoothed values at rest (the bend
// at its centre).
int32_t ProgInputs_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals);

// Registers the Keyboard's reset, bind and process, the KeyTrigg's bind and
// the ProgInputs' bind.
void RegisterKeyboardKernels();

} // namespace CORVANE_ZELKO_NUVO

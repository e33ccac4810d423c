#pragma once
// ParameterDisplay: turns a ParameterId and its normalised value into the
// engine records it changes (up to four EngineTargets), and keeps, per id,
// the value to show and its unit code.
//
// The class is split over two libraries. This header and parameter_display.cpp
// (vek_kernel, plain C++) hold the resolution and the display table. The
// members returning juce::String (names and texts) are defined in
// services/parameter_display.cpp (vek_services); include
// services/parameter_display.h to call them.
//
// Thread contract:
// - ResolveTargets, StoreValue, SetCurrentInstrument: the audio thread (the
//   kernel's parameter application), or while no block renders. They never
//   allocate, lock or log.
// - GetStoredValue: any thread (table entries are relaxed atomics; a reader
//   may see the value of one write and the unit of another).
// - GetDisplayValue and the text members: the message thread or the host's
//   threads. GetDisplayValue runs a module setter on a scratch copy of the
//   live record, never on the record itself.
// - SetParameterReader, SetTargetSource, SetKernelGlobals: while no block
//   renders.

#include "engine/program/effect_catalogue.h"
#include "core/kernel_globals.h"
#include "kernel/parameter_ids.h"

#include <atomic>
#include <cstdint>

namespace juce { class String; }

namespace CORVANE_ZELKO_NUVO {

class ParameterMirror;
class VekParameterHandler;

// The display unit a module setter returns (as the module registry declares it).
using ParameterUnitCode = int32_t;

//==============================================================================
// Engine targets

enum EngineTargetKind
{
    kEngineTargetKind_CONNECTION = 0,   // a connection's amount
    kEngineTargetKind_RECORD = 1,       // a record word through the module's setter
    kEngineTargetKind_FIELD = 2,        // a typed field written as bytes
};

constexpr int kEngineTargetCount = 4;
constexpr int kNoDisplayTarget = -1;

struct EngineTarget
{
    int32_t mKind = kEngineTargetKind_RECORD;
    int16_t mProgram = -1;   // 0 the global records (blocks 1153-1174), 1-16 a program
    // The RawParameterValue or connection amount. Wider than the stored 16-bit
    // word so that a choke word with bit 15 set stays positive.
    int32_t mRaw = -1;
    int16_t mBlock = -1;     // ModuleBlockId (connection: source block)
    int16_t mIndex = -1;     // parameter index (field: field number; connection: source pin)
    int16_t mExtra1 = -1;    // connection: destination block; effect parameter: the kind its index is read for
    int16_t mExtra2 = -1;    // connection: destination pin
    TypedValue mValue;       // field: the value (kind 0 byte or kind 8 float)
};

void ClearEngineTarget (EngineTarget& outTarget);
// False for an empty target: the kernel stops at the first one.
bool IsEngineTargetUsable (const EngineTarget& inTarget);

//==============================================================================
// Unit codes the display and every module setter share.
enum ParameterUnit
{
    kParameterUnit_DECIBEL = 0,
    kParameterUnit_FREQUENCY = 1,
    kParameterUnit_TEMPO = 2,
    kParameterUnit_SYNC_RATE = 3,
    kParameterUnit_MILLISECONDS = 5,
    kParameterUnit_SEMITONES = 6,
    kParameterUnit_ON_OFF = 9,
    kParameterUnit_PERCENT = 11,
    kParameterUnit_DEGREES = 12,
    kParameterUnit_PLAIN = 13,
    kParameterUnit_FREQUENCY_2 = 15,
    kParameterUnit_BALANCE = 16,
    kParameterUnit_RATIO = 19,
};

//==============================================================================
// What the display reads of the stored project. Implemented over the
// project's chunk manager; while none is attached, macro ids resolve no
// targets and effect types come from the effect type parameters (834-869).
class ParameterTargetSource
{
public:
    virtual ~ParameterTargetSource() = default;

    // Audio thread: lock-free, no allocation.
    // A stored block, header included (instrument 0 the project, 1-16 an
    // instrument); null when absent. outSize gets its size in bytes.
    virtual const uint8_t* GetStoredBlock (int inInstrument, int inBlock, int& outSize) const = 0;
    // ModuleTypeId of a stored effect record (owner 0-15 an instrument's insert
    // slot 0 or 1, 16 and 17 the returns, 18 the master pair); -1 when unknown.
    virtual int GetStoredEffectType (int inOwner, int inSlot) const = 0;
    // Current normalised value of assignment entry (macro 0-5, entry 0-3) of
    // instrument 0-15, for relative assignments.
    virtual float GetAssignmentValue (int inInstrument, int inMacro, int inEntry) const = 0;

    // Message thread.
    // The live record of (program 0-16, block); null when absent.
    virtual const uint8_t* GetLiveRecord (int inProgram, int inBlock, int& outSize) const = 0;
    // Length in steps of a pattern (bank 0-3, pattern 0-15); 0 when unknown.
    virtual int GetPatternLength (int inBank, int inPattern) const = 0;
};


//==============================================================================
class ParameterDisplay
{
public:
    static constexpr int kScratchRecordBytes = 1024;
    static constexpr int kMacroCount = 6;
    static constexpr int kMacroEntryCount = 4;

    explicit ParameterDisplay (VekParameterHandler* inHandler = nullptr);
    ~ParameterDisplay();

    ParameterDisplay (const ParameterDisplay&) = delete;
    ParameterDisplay& operator= (const ParameterDisplay&) = delete;

    // Borrowed; null detaches.
    void SetParameterReader (const ParameterMirror* inReader) { mReader = inReader; }
    void SetTargetSource (const ParameterTargetSource* inSource) { mSource = inSource; }
    void SetKernelGlobals (KernelGlobals* inGlobals) { mGlobals = inGlobals; }
    VekParameterHandler* GetHandler() const { return mHandler; }
    const ParameterTargetSource* GetTargetSource() const { return mSource; }

    // The instrument 0-15 the ids 3117-3122 address; other values are refused.
    void SetCurrentInstrument (int inInstrument);
    int GetCurrentInstrument() const { return mCurrentInstrument.load (std::memory_order_relaxed); }

    // Fills the four targets (unused ones empty). outDisplay starts as the
    // value and outUnit as 13; outDisplayIndex names the target whose
    // application gives the display value, or -1 when the value and unit were
    // decided here (they are then stored in the table at once).
    void ResolveTargets (int inId, float inValue, EngineTarget (&outTargets)[kEngineTargetCount],
                         int& outDisplayIndex, float& outDisplay, ParameterUnitCode& outUnit);

    // What ResolveTargets decides, without storing anything.
    void ResolveTargetsOnly (int inId, float inValue, EngineTarget (&outTargets)[kEngineTargetCount],
                             int& outDisplayIndex, float& outDisplay, ParameterUnitCode& outUnit) const;
    // From here on an id's range is found by testing the ranges in turn, as
    // before the table made once per id: the tests resolve each way and
    // compare.
    static void SetPlainRangeLookupForTests (bool inPlain);

    // Display value and unit a value would get: resolves into scratch targets
    // and runs the module setter of the display target on a copy of the live
    // record. False when the display is decided without a record target, the
    // target is not a usable record target, or the record is absent.
    bool GetDisplayValue (int inId, float inValue, float& outDisplay, ParameterUnitCode& outUnit) const;

    // Ids outside 0-4482 are refused.
    void StoreValue (int inId, float inDisplay, ParameterUnitCode inUnit);
    bool GetStoredValue (int inId, float& outDisplay, ParameterUnitCode& outUnit) const;

    // Names and texts (defined with the GUI library's strings).
    juce::String GetParameterName (int inId) const;
    juce::String GetParameterText (int inId) const;
    juce::String GetParameterTextForValue (int inId, float inValue) const;
    // Same as GetParameterTextForValue (the shell's older call).
    juce::String GetParameterText (int inId, float inValue) const;
    static juce::String FormatValue (ParameterUnitCode inUnit, float inValue);

    // A parameter value through the reader (0 without one, or for a bad id).
    float ReadParameter (int inId) const;

private:
    void MakeEffectTarget (int inOwner, int inSlot, int inParameter, float inValue, bool inHostNumbering,
                           EngineTarget& outTarget) const;
    void MakeMacroTargets (int inInstrument, int inMacro, float inValue, EngineTarget (&outTargets)[kEngineTargetCount],
                           int inDisplayIndex, float& ioDisplay) const;
    int GetEffectType (int inOwner, int inSlot) const;
    // Value for the texts: the reader when attached, else the handler's cache.
    float ReadValueForText (int inId) const;
    bool GetPerIdText (int inId, float inStored, juce::String& outText) const;
    juce::String PerIdText (int inId, float inStored) const;

    VekParameterHandler* mHandler = nullptr;
    const ParameterMirror* mReader = nullptr;
    const ParameterTargetSource* mSource = nullptr;
    KernelGlobals* mGlobals = nullptr;
    std::atomic<int> mCurrentInstrument { 0 };

    std::atomic<float> mDisplayValues[kNumParameterIds];
    std::atomic<int32_t> mDisplayUnits[kNumParameterIds];
};

} // namespace CORVANE_ZELKO_NUVO

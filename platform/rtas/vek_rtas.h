#ifndef VEK_RTAS_H
#define VEK_RTAS_H
/*
 * VekRtas: our stand-in of the RTAS host binding. No Pro Tools library exists
 * on this platform, so the calls below are our own; they keep the shape of the
 * real binding (a library that is opened and closed, a process group that
 * registers one effect type, processes that take audio and MIDI, a master
 * bypass control and one control per host parameter) so a host of ours can
 * drive the processor the way Pro Tools would.
 *
 * The library exports exactly four symbols:
 *
 *   int32_t       WinPlugInOpen (void* inModule);
 *       Called once when the host has loaded the library. Initialises the GUI
 *       library; its calling thread becomes the message thread. May be nested:
 *       every successful open needs one close. Returns 1.
 *
 *   int32_t       WinPlugInClose (void* inModule);
 *       Undoes one open. The last close deletes the process group and shuts
 *       the GUI library down; it is refused (returns 0, nothing released)
 *       while instances live. Returns 0 when the library is not open.
 *
 *   VekRtasGroup* NewPlugIn (void);
 *       The process group (one per loaded library; the same pointer on every
 *       call until the last close). Null while the library is not open.
 *
 *   VekRtasRoutine _PI_GetRoutineDescriptor (int32_t inRoutineId);
 *       The routine for one VekRtasRoutineId, to be cast to the matching
 *       VekRtas...Proc type below; null for an unknown id.
 *
 * Layout of a process's channels (the processor's own order): input 0 and 1
 * are the stereo input; output 0 and 1 the main stereo output; outputs
 * 2 + 2k and 3 + 2k the stereo auxiliary output k + 1 ("<name> Aux <k + 1>").
 *
 * Controls: index 0 is the master bypass (on/off); index 1 + i is host
 * parameter i (0 to 768), normalised 0 to 1.
 *
 * Bypass: while the master bypass is on, the processor is not run at all (no
 * MIDI reaches it, its block counters do not advance, no MIDI comes out); the
 * main output carries the input and the auxiliary outputs carry silence.
 *
 * Thread contract:
 * - WinPlugInOpen, WinPlugInClose, NewPlugIn, _PI_GetRoutineDescriptor and the
 *   group, type, instance life, Prepare, control info and chunk routines: the
 *   message thread (the one that opened the library);
 * - Process: the host's audio thread, one call at a time per instance, never
 *   while the same instance is prepared, destroyed or given a chunk. It
 *   allocates nothing and takes no lock;
 * - SetControlValue, GetControlValue, GetParameterValue: any thread (parameter
 *   writes are queued and reach the engine at the start of the next block).
 * Handles must be live: the binding cannot tell a stale pointer from a live one.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEK_RTAS_INTERFACE_VERSION 1

typedef struct VekRtasGroup VekRtasGroup;
typedef struct VekRtasType VekRtasType;
typedef struct VekRtasInstance VekRtasInstance;

typedef void (*VekRtasRoutine) (void);

enum
{
    kVekRtasNameLength = 64,          /* bytes of a name field, NUL included */
    kVekRtasMaxMidiBytes = 3,         /* short messages only */
    kVekRtasMaxMidiInPerBlock = 1024, /* further events of one block are dropped */
    kVekRtasMaxChannels = 34
};

/* One short MIDI message at a sample offset of the current block. */
typedef struct VekRtasMidiEvent
{
    int32_t sampleOffset; /* 0 to frames - 1 */
    int32_t size;         /* 1 to kVekRtasMaxMidiBytes */
    uint8_t data[4];
} VekRtasMidiEvent;

typedef struct VekRtasTypeInfo
{
    char name[kVekRtasNameLength];  /* the plug-in's name */
    int32_t numInputChannels;       /* 2 */
    int32_t numMainOutputChannels;  /* 2 */
    int32_t numAuxOutputs;          /* 16, each stereo */
    int32_t numControls;            /* 1 + 769 */
    int32_t bypassControlIndex;     /* 0 */
} VekRtasTypeInfo;

enum
{
    kVekRtasControl_OnOff = 1,
    kVekRtasControl_Continuous = 2
};

typedef struct VekRtasControlInfo
{
    char name[kVekRtasNameLength];
    int32_t kind;          /* kVekRtasControl_... */
    int32_t parameterId;   /* host parameter id, -1 for the bypass */
    float defaultValue;
} VekRtasControlInfo;

typedef struct VekRtasProcessData
{
    const float* const* inputs;  /* numInputs channels (0 to 2); may alias outputs */
    int32_t numInputs;
    float* const* outputs;       /* numOutputs channels (2 to 34); missing ones are not written */
    int32_t numOutputs;
    int32_t frames;              /* 0 to the prepared maximum */
    const VekRtasMidiEvent* midiIn;
    int32_t numMidiIn;
    VekRtasMidiEvent* midiOut;   /* filled up to midiOutCapacity; the rest is dropped */
    int32_t midiOutCapacity;
    int32_t numMidiOut;          /* set by Process */
} VekRtasProcessData;

enum VekRtasRoutineId
{
    kVekRtasRoutine_GetInterfaceVersion = 1,
    kVekRtasRoutine_GetTypeCount,
    kVekRtasRoutine_GetType,
    kVekRtasRoutine_GetTypeInfo,
    kVekRtasRoutine_GetAuxOutputName,
    kVekRtasRoutine_CreateInstance,
    kVekRtasRoutine_DestroyInstance,
    kVekRtasRoutine_Prepare,
    kVekRtasRoutine_GetControlInfo,
    kVekRtasRoutine_SetControlValue,
    kVekRtasRoutine_GetControlValue,
    kVekRtasRoutine_GetParameterValue,
    kVekRtasRoutine_Process,
    kVekRtasRoutine_GetChunkSize,
    kVekRtasRoutine_GetChunk,
    kVekRtasRoutine_SetChunk
};

/* Entry points. */
typedef int32_t (*VekRtasWinPlugInOpenProc) (void* inModule);
typedef int32_t (*VekRtasWinPlugInCloseProc) (void* inModule);
typedef VekRtasGroup* (*VekRtasNewPlugInProc) (void);
typedef VekRtasRoutine (*VekRtasGetRoutineDescriptorProc) (int32_t inRoutineId);

/* Routines. Those returning int32_t return 1 on success and 0 when refused
   (null handle, index or argument out of range), unless stated. */
typedef int32_t (*VekRtasGetInterfaceVersionProc) (void);                 /* VEK_RTAS_INTERFACE_VERSION */
typedef int32_t (*VekRtasGetTypeCountProc) (VekRtasGroup* inGroup);       /* 1 */
typedef VekRtasType* (*VekRtasGetTypeProc) (VekRtasGroup* inGroup, int32_t inIndex);
typedef int32_t (*VekRtasGetTypeInfoProc) (VekRtasType* inType, VekRtasTypeInfo* outInfo);
/* Name of auxiliary output inAuxIndex (0 to 15), NUL-terminated, cut to inCapacity. */
typedef int32_t (*VekRtasGetAuxOutputNameProc) (VekRtasType* inType, int32_t inAuxIndex, char* outName, int32_t inCapacity);

/* Builds and initialises a processor; null when that fails. The new instance
   has parameter 3780 (host binding) at 4.0 and must be prepared before it
   processes. */
typedef VekRtasInstance* (*VekRtasCreateInstanceProc) (VekRtasType* inType);
typedef void (*VekRtasDestroyInstanceProc) (VekRtasInstance* inInstance);
/* inSampleRate > 0, inMaxFrames 1 to 65536. */
typedef int32_t (*VekRtasPrepareProc) (VekRtasInstance* inInstance, double inSampleRate, int32_t inMaxFrames);

typedef int32_t (*VekRtasGetControlInfoProc) (VekRtasInstance* inInstance, int32_t inControlIndex, VekRtasControlInfo* outInfo);
/* Non-finite values are refused; others are clamped to 0 to 1. The bypass is on at 0.5 or more. */
typedef int32_t (*VekRtasSetControlValueProc) (VekRtasInstance* inInstance, int32_t inControlIndex, float inValue);
typedef int32_t (*VekRtasGetControlValueProc) (VekRtasInstance* inInstance, int32_t inControlIndex, float* outValue);
/* Any engine parameter id (0 to 4482), host-visible or not. */
typedef int32_t (*VekRtasGetParameterValueProc) (VekRtasInstance* inInstance, int32_t inParameterId, float* outValue);

/* Renders one block. Returns 1 when rendered or bypassed; 0 when refused (not
   prepared, frames above the prepared maximum, bad channel counts), in which
   case the given outputs are cleared where possible and no MIDI comes out. */
typedef int32_t (*VekRtasProcessProc) (VekRtasInstance* inInstance, VekRtasProcessData* ioData);

/* The state chunk: GetChunkSize builds it, keeps it and returns its size (0
   when there is none). GetChunk copies the kept chunk (building one first when
   none is kept), forgets it and returns its size; it returns 0 and keeps the
   chunk when inCapacity is too small. SetChunk hands a chunk to the processor,
   which ignores one it cannot read; it refuses null, empty and chunks over
   64 MiB. */
typedef int32_t (*VekRtasGetChunkSizeProc) (VekRtasInstance* inInstance);
typedef int32_t (*VekRtasGetChunkProc) (VekRtasInstance* inInstance, void* outData, int32_t inCapacity);
typedef int32_t (*VekRtasSetChunkProc) (VekRtasInstance* inInstance, const void* inData, int32_t inSize);

#ifdef __cplusplus
}
#endif

#endif
